// The program's XML reader, over the expat parser.
//
// A CXmlReader reads one document from a CFile in growing chunks,
// keeps the stack of open elements (name, attributes, collected text) and
// hands each element to a handler at its start and at its end. The handler of
// an element is inherited from its parent (the reader's default for the
// root); a handler may hand the rest of the current subtree to another
// handler with SetElementHandler / SetElementCallback.
//
// Also here: the backslash escape scheme of attribute values written by the
// program's own XML writers (XmlEscape / XmlUnescape) and small attribute
// conversions.
//
// Error names returned by the reader: the file layer's names (open and read
// errors, unchanged), "ALLOCFAIL", "REALLOCFAIL", "BADPARAMS", the EXPAT_*
// names below for parse errors, and "Unknown error" for a parse error the
// table does not name.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object.h"
#include "foundation/xml_handler.h"

class CFile;
class CPtrPool;

// The last LoadFile (any reader, any thread) that failed after its file
// opened: its DescribeError text and error name (*error; null and an empty
// text when none since ForgetXmlLoadFailure). Lets a caller far above the
// reader name the document behind an error name it received.
std::string LastXmlLoadFailure(const char** error);
void ForgetXmlLoadFailure();

// Conversion errors; each text carries a double quote at both ends.
extern const char ERR_XML_NOTINT[];        // "\"Can not convert to int\""
extern const char ERR_XML_NOTBYTE[];       // "\"Can not convert to BYTE\""
extern const char ERR_XML_NOTSHORT[];      // "\"Can not convert to SHORT\""
extern const char ERR_XML_FEWATTRIBUTES[]; // "\"Not enaugh atributes to convert\""

// Parse errors: expat's error code and the name reported for it. Code 1 (out
// of memory) is reported as "ALLOCFAIL".
#define DM_EXPAT_ERRORS(X)                                                          \
  X(2, SYNTAX) X(3, NO_ELEMENTS) X(4, INVALID_TOKEN) X(5, UNCLOSED_TOKEN)            \
  X(6, PARTIAL_CHAR) X(7, TAG_MISMATCH) X(8, DUPLICATE_ATTRIBUTE)                    \
  X(9, JUNK_AFTER_DOC_ELEMENT) X(10, PARAM_ENTITY_REF) X(11, UNDEFINED_ENTITY)       \
  X(12, RECURSIVE_ENTITY_REF) X(13, ASYNC_ENTITY) X(14, BAD_CHAR_REF)                \
  X(15, BINARY_ENTITY_REF) X(16, ATTRIBUTE_EXTERNAL_ENTITY_REF) X(17, MISPLACED_XML_PI) \
  X(18, UNKNOWN_ENCODING) X(19, INCORRECT_ENCODING) X(20, UNCLOSED_CDATA_SECTION)    \
  X(21, EXTERNAL_ENTITY_HANDLING) X(22, NOT_STANDALONE)

#define DM_DECLARE_EXPAT_ERROR(code, name) extern const char ERR_EXPAT_##name[];
DM_EXPAT_ERRORS(DM_DECLARE_EXPAT_ERROR)
#undef DM_DECLARE_EXPAT_ERROR

class CXmlReader : public CObject {
  DM_DECLARE_CLASS(CXmlReader, CObject)

 public:
  // The default handler (for the root element) is `handler`, which may be
  // null. `allocator` serves every block the reader needs and must outlive
  // it; callers pass CMemAllocator::Get().
  CXmlReader(CXmlHandler* handler, CPtrPool* allocator);
  // The same with a callback as the default handler.
  CXmlReader(XmlElementCallback callback, CPtrPool* allocator);
  // Frees the elements still open (no handler sees their end).
  ~CXmlReader() override;
  CXmlReader(const CXmlReader&) = delete;
  CXmlReader& operator=(const CXmlReader&) = delete;

  // Opens `path` through FileOpen (read, share read), parses it and closes
  // it. Returns the open's error name, or ParseFile's result.
  const char* LoadFile(const char* path, uint32_t chunkSize);
  // Parses `file` from its current position in chunks of `chunkSize` bytes
  // (1 or more, else "BADPARAMS") at first, growing with the bytes read (to
  // half of them), so that one long token is not scanned over and over. A
  // recorded request to end the program (SIGTERM, SIGINT: os/quit_signal.h)
  // stops the read between chunks with "READFAIL". A reader parses one document: a
  // second call reports the parser's refusal. Null on success. An empty file
  // is an empty document (success, no handler called); any other input must
  // be a complete document. After an error the elements already reported
  // stay reported and no end is sent for the open ones.
  const char* ParseFile(CFile* file, uint32_t chunkSize);
  // After a failed ParseFile or LoadFile: the line and column (both from 1;
  // 0 when the open failed) where the parser stood, and the parser's own
  // words for a parse error ("not well-formed (invalid token)"), "out of
  // memory", or "the file could not be read to its end" (empty for an open
  // failure).
  uint32_t ErrorLine() const;
  uint32_t ErrorColumn() const;
  const std::string& ErrorMessage() const;
  // One line for a message: "PATH, line L, column C: MESSAGE", the place
  // and the message left out where they are not known.
  std::string DescribeError(const char* path) const;

  // Makes the handler the reader's default and, while an element is open,
  // the handler of the current element: called from OnElementStart, it
  // receives that element's end and everything inside it; the parent's own
  // handler applies again after it. Null silences the subtree.
  void SetElementHandler(CXmlHandler* handler);
  void SetElementCallback(XmlElementCallback callback);

  // The innermost open element, or null.
  XmlElement* GetCurrentElement() const;
  // Clears the reader's default callback and the current element's handler,
  // so that nothing sees the rest of the current subtree.
  void SilenceCurrent();

 private:
  struct Impl;
  struct OpenElement;
  struct ArenaBlock;
  void Init(CPtrPool* allocator);
  Impl* m_impl;  // parser, element stack and buffers
};

// Strict decimal: optional '-' or '+', one or more digits, nothing else, and
// a value within 32-bit signed range. "Can not convert to int" otherwise,
// leaving `out` untouched.
const char* XmlParseInt(const char* text, int32_t* out);
// Removes blanks, tabs, carriage returns and line feeds at both ends, in
// place. Returns the text.
char* XmlTrim(char* text);
// Reads the attributes "red", "green", "blue" (and optional "dummy") of an
// element into `colourOut`: 4 bytes blue, green, red, dummy. The rest of the
// element's subtree is silenced (no handler sees it). Errors: "Not enaugh
// atributes to convert" below three attributes, "Can not convert to BYTE" for
// a value that is not an integer 0..255 or a missing colour; `colourOut` is
// then unchanged. The values are trimmed in place.
const char* XmlReadColor(CXmlReader* reader, XmlElement* element, uint8_t* colourOut);

// Attribute escape scheme: line feed, carriage return, double quote,
// backslash, '<', '>' and '&' become "\n", "\r", "\'", "\\", "\l", "\g",
// "\a"; every other byte is kept. A null text counts as empty.
std::string XmlEscape(const char* text);
// Reverses XmlEscape. A backslash before any other byte drops both; a
// backslash at the very end is dropped.
std::string XmlUnescape(const char* text);

// The error name of an expat error code: null for 0 (no error), the table's
// name, or "Unknown error" for a code the table does not list.
const char* ExpatErrorName(int32_t code);
