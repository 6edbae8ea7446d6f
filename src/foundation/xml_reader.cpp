// XML reader over expat.
//
// Design: expat drives three callbacks (element start, element end, character
// data). Open elements form a stack linked through `parent`; each element,
// its attribute pairs, its name and its attribute texts are placed in one
// block of a LIFO arena, so opening an element costs one bump of a pointer and
// closing it one reset (elements end in the reverse order they start). The
// arena's blocks come from the caller's allocator and are kept for reuse
// until the reader dies, so memory follows the document's depth, not its
// length. Character data of all open elements shares one text buffer: an
// element's text starts where the text of its nearest ancestor with text ends,
// so a parent's later text overwrites the texts of its ended children.
//
// Any failure inside a callback (no memory, a limit passed) is kept, the
// reader is marked finished and expat is stopped, so the stack never goes out
// of step with the document and ParseFile reports the kept error.
#include "foundation/xml_reader.h"

#include <expat.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "os/quit_signal.h"

DM_DEFINE_CLASS(CXmlReader)

const char ERR_XML_NOTINT[] = "\"Can not convert to int\"";
const char ERR_XML_NOTBYTE[] = "\"Can not convert to BYTE\"";
const char ERR_XML_NOTSHORT[] = "\"Can not convert to SHORT\"";
const char ERR_XML_FEWATTRIBUTES[] = "\"Not enaugh atributes to convert\"";

#define DM_DEFINE_EXPAT_ERROR(code, name) const char ERR_EXPAT_##name[] = "EXPAT_" #name;
DM_EXPAT_ERRORS(DM_DEFINE_EXPAT_ERROR)
#undef DM_DEFINE_EXPAT_ERROR

namespace {

constexpr uint32_t kTextStep = 2048;             // text buffer grows in multiples of this
constexpr uint32_t kMaxTextBuffer = 0x7FFFF800;  // a multiple of kTextStep
constexpr uint32_t kArenaBlockSize = 16384;
constexpr uint64_t kMaxElementBytes = 0x7FFFF000;  // one element with all its texts
constexpr uint64_t kMaxChunk = 0x40000000;         // the largest chunk read at once

}  // namespace

// One block of the element arena; its data follows the header.
struct CXmlReader::ArenaBlock {
  ArenaBlock* next;
  uint32_t size;  // usable bytes behind the header
  uint32_t pad;

  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// An element as the reader keeps it: the public record plus what is needed
// to pop it and to place its text.
struct CXmlReader::OpenElement : XmlElement {
  ArenaBlock* markBlock;  // arena state before this element was allocated
  uint32_t markUsed;
  uint32_t textStart;  // offset of `text` in the text buffer, once text arrived
  uint32_t textBase;   // where this element's text will start
};

struct CXmlReader::Impl {
  static_assert(sizeof(ArenaBlock) == 16, "arena data must stay 16-byte aligned");

  CXmlReader* owner = nullptr;
  CPtrPool* allocator = nullptr;
  XML_Parser parser = nullptr;
  OpenElement* current = nullptr;
  XmlHandlerKind defaultKind = XML_HANDLER_OBJECT;
  XmlElementCallback defaultCallback = nullptr;
  CXmlHandler* defaultObject = nullptr;
  bool finished = false;
  bool parsing = false;  // inside ParseFile: a handler may not start another parse
  const char* error = nullptr;  // failure met inside a callback
  char* text = nullptr;
  uint32_t textCapacity = 0;
  ArenaBlock* firstBlock = nullptr;
  ArenaBlock* curBlock = nullptr;  // null: before the first block
  uint32_t curUsed = 0;

  // Where and why the parse failed, for messages that name the place.
  uint32_t errorLine = 0;
  uint32_t errorColumn = 0;
  std::string errorMessage;

  void Fail(const char* err);
  void NoteError(const char* err);
  void* ArenaAlloc(uint32_t size);
  void ArenaFreeAll();
  const char* GrowText(uint64_t needed);
  void OnTextGrowing(const char* data, int len, uint64_t needed);
  OpenElement* PlaceElement(const char* name, const char** atts, uint32_t count);
  OpenElement* PlaceInNewBlock(const char* name, const char** atts, uint32_t count);
  void OnStart(const char* name, const char** atts);
  void OnEnd();
  void OnText(const char* data, int len);
  const char* Feed(const char* data, int len, bool final);
  const char* FeedBuffer(int len, bool final);
  const char* Result(XML_Status status);

  static void XMLCALL StartThunk(void* user, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL EndThunk(void* user, const XML_Char* name);
  static void XMLCALL TextThunk(void* user, const XML_Char* data, int len);
};

void CXmlReader::Impl::Fail(const char* err) {
  if (!error) error = err;
  finished = true;
  XML_StopParser(parser, XML_FALSE);
}

// Keeps the parser's position and, for a parse error, its own message (a
// read or memory failure is described by its error name alone).
void CXmlReader::Impl::NoteError(const char* err) {
  errorLine = uint32_t(XML_GetCurrentLineNumber(parser));
  errorColumn = uint32_t(XML_GetCurrentColumnNumber(parser)) + 1;
  const XML_Error code = XML_GetErrorCode(parser);
  const XML_LChar* text = code != XML_ERROR_NONE && !error ? XML_ErrorString(code) : nullptr;
  errorMessage = text ? text : "";
  if (errorMessage.empty()) {
    if (err == ERR_ALLOCFAIL || err == ERR_REALLOCFAIL) errorMessage = "out of memory";
    else if (err == ERR_READFAIL || err == ERR_EOF) errorMessage = "the file could not be read to its end";
  }
}

void* CXmlReader::Impl::ArenaAlloc(uint32_t size) {
  size = (size + 15u) & ~15u;
  if (curBlock && curUsed + size <= curBlock->size) {
    void* p = curBlock->Data() + curUsed;
    curUsed += size;
    return p;
  }
  ArenaBlock* next = curBlock ? curBlock->next : firstBlock;
  if (!next || next->size < size) {
    // Insert a fresh block here; any smaller blocks behind stay for later use.
    const uint32_t usable = size > kArenaBlockSize ? size : kArenaBlockSize;
    auto* block = static_cast<ArenaBlock*>(allocator->Alloc(usable + sizeof(ArenaBlock)));
    if (!block) return nullptr;
    block->size = usable;
    block->next = next;
    if (curBlock) {
      curBlock->next = block;
    } else {
      firstBlock = block;
    }
    next = block;
  }
  curBlock = next;
  curUsed = size;
  return next->Data();
}

void CXmlReader::Impl::ArenaFreeAll() {
  while (firstBlock) {
    ArenaBlock* next = firstBlock->next;
    allocator->Free(firstBlock);
    firstBlock = next;
  }
  curBlock = nullptr;
  curUsed = 0;
  current = nullptr;
}

namespace {

// Copies `len` bytes. Names, values and runs of character data are mostly a
// few bytes long: two overlapping fixed-size moves cover up to 16 bytes
// without a call.
inline void CopyBytes(char* out, const char* data, size_t len) {
  if (len >= 8 && len <= 16) {
    std::memcpy(out, data, 8);
    std::memcpy(out + len - 8, data + len - 8, 8);
  } else if (len >= 4 && len < 8) {
    std::memcpy(out, data, 4);
    std::memcpy(out + len - 4, data + len - 4, 4);
  } else if (len > 0 && len < 4) {
    out[0] = data[0];
    out[len / 2] = data[len / 2];
    out[len - 1] = data[len - 1];
  } else if (len > 16) {
    std::memcpy(out, data, len);
  }
}

// Copies the zero-terminated `src` to `dst`, not past `end`: the byte after
// the copied zero, or null when the text does not fit.
inline char* CopyText(char* dst, const char* src, const char* end) {
  const size_t size = std::strlen(src) + 1;
  if (size > size_t(end - dst)) return nullptr;
  CopyBytes(dst, src, size);
  return dst + size;
}

}  // namespace

// Places the record of an element with `count` attributes at the arena's top
// within the current block, with its attribute pairs, the attribute texts and
// the name behind it, and moves the top past them. Null, with the arena
// unchanged, when they do not fit in the rest of the block.
inline CXmlReader::OpenElement* CXmlReader::Impl::PlaceElement(const char* name, const char** atts,
                                                               uint32_t count) {
  if (!curBlock) return nullptr;
  const uint64_t fixed = sizeof(OpenElement) + uint64_t(count) * sizeof(XmlAttribute);
  if (curUsed + fixed > curBlock->size) return nullptr;
  uint8_t* mem = curBlock->Data() + curUsed;
  const char* end = reinterpret_cast<const char*>(curBlock->Data() + curBlock->size);
  auto* e = new (mem) OpenElement;
  e->attributes = reinterpret_cast<XmlAttribute*>(mem + sizeof(OpenElement));
  e->attributeCount = count;
  char* out = reinterpret_cast<char*>(mem + fixed);
  for (uint32_t i = 0; i < count; ++i) {
    e->attributes[i].name = out;
    if (!(out = CopyText(out, atts[2 * i], end))) return nullptr;
    e->attributes[i].value = out;
    if (!(out = CopyText(out, atts[2 * i + 1], end))) return nullptr;
  }
  e->name = out;
  if (!(out = CopyText(out, name, end))) return nullptr;
  // Blocks hold a multiple of 16 bytes, so the rounded top stays inside.
  curUsed = (uint32_t(reinterpret_cast<uint8_t*>(out) - curBlock->Data()) + 15u) & ~15u;
  return e;
}

// PlaceElement for an element that does not fit in the rest of the current
// block: measures it and gives it a block with room (the parse fails with
// "ALLOCFAIL" when there is none).
[[gnu::noinline]] CXmlReader::OpenElement* CXmlReader::Impl::PlaceInNewBlock(const char* name,
                                                                             const char** atts,
                                                                             uint32_t count) {
  uint64_t bytes = sizeof(OpenElement) + std::strlen(name) + 1;
  for (uint32_t i = 0; i < count && bytes <= kMaxElementBytes; ++i) {
    bytes += sizeof(XmlAttribute) + std::strlen(atts[2 * i]) + std::strlen(atts[2 * i + 1]) + 2;
  }
  auto* room = bytes <= kMaxElementBytes ? static_cast<uint8_t*>(ArenaAlloc(uint32_t(bytes))) : nullptr;
  if (!room) {
    Fail(ERR_ALLOCFAIL);
    return nullptr;
  }
  curUsed = uint32_t(room - curBlock->Data());  // the room is the arena's top again
  OpenElement* e = PlaceElement(name, atts, count);
  if (!e) Fail(ERR_ALLOCFAIL);  // not met: the block has room for it
  return e;
}

// Element start: one arena block holds the record, the attribute pairs, the
// name and every attribute's name and value. The texts are copied straight
// to the arena's top; only an element that does not fit in the rest of the
// current block is measured, to get a block with room for it.
void CXmlReader::Impl::OnStart(const char* name, const char** atts) {
  if (finished) return;
  uint32_t count = 0;
  while (atts[2 * count] && atts[2 * count + 1]) ++count;
  ArenaBlock* markBlock = curBlock;
  const uint32_t markUsed = curUsed;
  OpenElement* e = PlaceElement(name, atts, count);
  if (!e && !(e = PlaceInNewBlock(name, atts, count))) return;
  e->markBlock = markBlock;
  e->markUsed = markUsed;
  e->textLength = 0;
  e->text = nullptr;
  e->textStart = 0;
  OpenElement* parent = current;
  e->parent = parent;
  if (parent) {
    e->handlerKind = parent->handlerKind;
    e->handlerObject = parent->handlerObject;
    e->handlerCallback = parent->handlerCallback;
    e->textBase = parent->text ? parent->textStart + parent->textLength : parent->textBase;
  } else {
    e->handlerKind = defaultKind;
    e->handlerObject = defaultObject;
    e->handlerCallback = defaultCallback;
    e->textBase = 0;
  }
  current = e;
  if (e->handlerKind == XML_HANDLER_OBJECT) {
    if (e->handlerObject) e->handlerObject->OnElementStart(owner, e);
  } else if (e->handlerCallback) {
    e->handlerCallback(owner, e, 1);
  }
}

void CXmlReader::Impl::OnEnd() {
  if (finished || !current) return;
  OpenElement* e = current;
  if (e->handlerKind == XML_HANDLER_OBJECT) {
    if (e->handlerObject) e->handlerObject->OnElementEnd(owner, e);
  } else if (e->handlerCallback) {
    e->handlerCallback(owner, e, 0);
  }
  current = static_cast<OpenElement*>(e->parent);
  curBlock = e->markBlock;
  curUsed = e->markUsed;
}

// Grows the shared text buffer to hold `needed` bytes. The capacity stays a
// multiple of kTextStep and at least doubles, so a long text costs a few
// moves, not one per step; the open elements' text pointers follow the move.
const char* CXmlReader::Impl::GrowText(uint64_t needed) {
  if (needed > kMaxTextBuffer - kTextStep) return text ? ERR_REALLOCFAIL : ERR_ALLOCFAIL;
  uint64_t capacity = kTextStep * (needed / kTextStep + 1);
  if (text && capacity < 2ull * textCapacity) capacity = 2ull * textCapacity;
  if (capacity > kMaxTextBuffer) capacity = kMaxTextBuffer;
  if (!text) {
    text = static_cast<char*>(allocator->Alloc(static_cast<uint32_t>(capacity)));
    if (!text) return ERR_ALLOCFAIL;
  } else {
    char* moved = static_cast<char*>(allocator->Realloc(text, static_cast<uint32_t>(capacity)));
    if (!moved) return ERR_REALLOCFAIL;
    text = moved;
    for (OpenElement* e = current; e; e = static_cast<OpenElement*>(e->parent)) {
      if (e->text) e->text = text + e->textStart;
    }
  }
  textCapacity = static_cast<uint32_t>(capacity);
  return nullptr;
}

// OnText's rare path, kept out of it so that the common one stays short:
// grows the text buffer (or fails the parse), then appends.
[[gnu::noinline]] void CXmlReader::Impl::OnTextGrowing(const char* data, int len, uint64_t needed) {
  if (const char* err = GrowText(needed)) return Fail(err);
  OnText(data, len);
}

// Character data: appended to the current element's text. Expat reports
// text in short runs (each line feed on its own, entities apart), so short
// runs are copied in place rather than through a call.
void CXmlReader::Impl::OnText(const char* data, int len) {
  OpenElement* e = current;
  if (finished || len <= 0 || !e) return;
  const uint32_t start = e->text ? e->textStart : e->textBase;
  const uint64_t needed = uint64_t(start) + e->textLength + uint64_t(len);
  if (needed > textCapacity) return OnTextGrowing(data, len, needed);
  if (!e->text) {
    e->textStart = start;
    e->text = text + start;
  }
  char* out = e->text + e->textLength;
  e->textLength += uint32_t(len);
  CopyBytes(out, data, size_t(len));
}

const char* CXmlReader::Impl::Feed(const char* data, int len, bool final) {
  return Result(XML_Parse(parser, data, len, final ? 1 : 0));
}

// Parses `len` bytes already read into the parser's own buffer (XML_GetBuffer).
const char* CXmlReader::Impl::FeedBuffer(int len, bool final) {
  return Result(XML_ParseBuffer(parser, len, final ? 1 : 0));
}

const char* CXmlReader::Impl::Result(XML_Status status) {
  if (error) return error;
  if (status == XML_STATUS_ERROR) {
    const char* name = ExpatErrorName(int32_t(XML_GetErrorCode(parser)));
    return name ? name : ERR_UNKNOWN;
  }
  return nullptr;
}

void XMLCALL CXmlReader::Impl::StartThunk(void* user, const XML_Char* name, const XML_Char** atts) {
  static_cast<Impl*>(user)->OnStart(name, atts);
}
void XMLCALL CXmlReader::Impl::EndThunk(void* user, const XML_Char*) {
  static_cast<Impl*>(user)->OnEnd();
}
void XMLCALL CXmlReader::Impl::TextThunk(void* user, const XML_Char* data, int len) {
  static_cast<Impl*>(user)->OnText(data, len);
}

void CXmlReader::Init(CPtrPool* allocator) {
  m_impl->owner = this;
  m_impl->allocator = allocator ? allocator : CMemAllocator::Get();
  m_impl->parser = XML_ParserCreate(nullptr);
  if (m_impl->parser) {
    XML_SetUserData(m_impl->parser, m_impl);
    XML_SetElementHandler(m_impl->parser, Impl::StartThunk, Impl::EndThunk);
    XML_SetCharacterDataHandler(m_impl->parser, Impl::TextThunk);
  }
}

CXmlReader::CXmlReader(CXmlHandler* handler, CPtrPool* allocator) : m_impl(new Impl) {
  m_impl->defaultKind = XML_HANDLER_OBJECT;
  m_impl->defaultObject = handler;
  Init(allocator);
}

CXmlReader::CXmlReader(XmlElementCallback callback, CPtrPool* allocator) : m_impl(new Impl) {
  m_impl->defaultKind = XML_HANDLER_CALLBACK;
  m_impl->defaultCallback = callback;
  Init(allocator);
}

CXmlReader::~CXmlReader() {
  m_impl->finished = true;
  m_impl->ArenaFreeAll();
  if (m_impl->text) m_impl->allocator->Free(m_impl->text);
  if (m_impl->parser) XML_ParserFree(m_impl->parser);
  delete m_impl;
}

namespace {

std::mutex g_lastFailureMutex;
std::string g_lastFailure;
const char* g_lastFailureError = nullptr;

}  // namespace

std::string LastXmlLoadFailure(const char** error) {
  std::lock_guard<std::mutex> lock(g_lastFailureMutex);
  if (error) *error = g_lastFailureError;
  return g_lastFailure;
}

void ForgetXmlLoadFailure() {
  std::lock_guard<std::mutex> lock(g_lastFailureMutex);
  g_lastFailure.clear();
  g_lastFailureError = nullptr;
}

const char* CXmlReader::LoadFile(const char* path, uint32_t chunkSize) {
  const char* err = nullptr;
  CFile* file = FileOpen(path, FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
  if (!file) return err ? err : ERR_FILENOTFOUND;
  err = ParseFile(file, chunkSize);
  delete file;
  if (err) {
    std::lock_guard<std::mutex> lock(g_lastFailureMutex);
    g_lastFailure = DescribeError(path);
    g_lastFailureError = err;
  }
  return err;
}

const char* CXmlReader::ParseFile(CFile* file, uint32_t chunkSize) {
  if (!file || chunkSize == 0 || chunkSize > 0x7FFFFFFFu) return ERR_BADPARAMS;
  if (!m_impl->parser) return ERR_ALLOCFAIL;
  if (m_impl->parsing) return ERR_BADPARAMS;
  // Each chunk is read straight into the parser's buffer, so the bytes are
  // copied once (as XML_Parse would copy them from a buffer of ours). The
  // parser does less work when the last bytes come with the final flag, so
  // once the bytes read reach the file's size (taken at the start) a one-byte
  // read checks that the input has ended; a byte found there starts the next
  // chunk.
  //
  // The parser scans a token that is still open again from its start at
  // every chunk, so a fixed chunk makes one long token (a 10 MB attribute)
  // cost the square of its length. The chunks therefore start at the
  // caller's size and grow with the bytes read so far: a token of n bytes is
  // scanned a bounded number of times over, and the buffer stays within a
  // small multiple of the file.
  const uint32_t size = file->GetSize();
  const uint32_t start = file->Tell();
  const uint64_t expected = size > start ? size - start : 0;  // 0: not known
  uint64_t total = 0;
  bool pending = false;
  uint8_t pendingByte = 0;
  const char* result = nullptr;
  bool fedAny = false;
  m_impl->parsing = true;
  for (;;) {
    uint64_t grown = total / 2;
    if (grown > kMaxChunk) grown = kMaxChunk;
    const uint32_t want = grown > chunkSize ? uint32_t(grown) : chunkSize;
    auto* chunk = static_cast<uint8_t*>(XML_GetBuffer(m_impl->parser, int(want)));
    if (!chunk) {  // out of memory, or a parse that already ended
      result = m_impl->Result(XML_STATUS_ERROR);
      break;
    }
    uint32_t got = 0;
    const char* err = nullptr;
    if (pending) {
      chunk[0] = pendingByte;
      pending = false;
      uint32_t more = 0;
      if (want > 1) err = file->Read(chunk + 1, want - 1, &more);
      got = more > want - 1 ? want + 1 : more + 1;  // too many: refused below
    } else {
      err = file->Read(chunk, want, &got);
    }
    bool last = err == ERR_EOF;
    if (err && !last) {
      result = err;
      break;
    }
    if (got > want) {
      result = ERR_READFAIL;
      break;
    }
    if (got == 0) {
      // The input ended on a chunk border: let the parser check that the
      // document is complete (an empty input stays an empty document).
      if (fedAny) result = m_impl->FeedBuffer(0, true);
      break;
    }
    total += got;
    const char* probeError = nullptr;
    if (!last && expected && total >= expected) {
      uint8_t probe = 0;
      uint32_t n = 0;
      const char* e = file->Read(&probe, 1, &n);
      if (n > 1) {
        probeError = ERR_READFAIL;
      } else if (n == 1) {
        pending = true;
        pendingByte = probe;
      } else if (e && e != ERR_EOF) {
        probeError = e;  // reported after this chunk, as the next read would
      } else {
        last = true;
      }
    }
    fedAny = true;
    result = m_impl->FeedBuffer(int(got), last);
    if (!result) result = probeError;
    if (result || last) break;
    // A request to end the program (SIGTERM, SIGINT) is not kept waiting for
    // the rest of a long document: the read ends as failed.
    if (os::QuitSignal() != 0) {
      result = ERR_READFAIL;
      break;
    }
  }
  if (result) m_impl->NoteError(result);
  m_impl->parsing = false;
  return result;
}

uint32_t CXmlReader::ErrorLine() const { return m_impl->errorLine; }
uint32_t CXmlReader::ErrorColumn() const { return m_impl->errorColumn; }
const std::string& CXmlReader::ErrorMessage() const { return m_impl->errorMessage; }

std::string CXmlReader::DescribeError(const char* path) const {
  std::string text = path ? path : "";
  if (m_impl->errorLine) {
    text += ", line " + std::to_string(m_impl->errorLine) + ", column " + std::to_string(m_impl->errorColumn);
  }
  if (!m_impl->errorMessage.empty()) text += ": " + m_impl->errorMessage;
  return text;
}

void CXmlReader::SetElementHandler(CXmlHandler* handler) {
  m_impl->defaultKind = XML_HANDLER_OBJECT;
  m_impl->defaultObject = handler;
  if (OpenElement* e = m_impl->current) {
    e->handlerKind = XML_HANDLER_OBJECT;
    e->handlerObject = handler;
  }
}

void CXmlReader::SetElementCallback(XmlElementCallback callback) {
  m_impl->defaultKind = XML_HANDLER_CALLBACK;
  m_impl->defaultCallback = callback;
  if (OpenElement* e = m_impl->current) {
    e->handlerKind = XML_HANDLER_CALLBACK;
    e->handlerCallback = callback;
  }
}

XmlElement* CXmlReader::GetCurrentElement() const { return m_impl->current; }

void CXmlReader::SilenceCurrent() {
  m_impl->defaultCallback = nullptr;
  if (OpenElement* e = m_impl->current) {
    e->handlerObject = nullptr;
    e->handlerCallback = nullptr;
  }
}

const char* XmlElement::FindAttribute(const char* attrName) const {
  for (uint32_t i = 0; i < attributeCount; ++i) {
    if (StrICompare(attributes[i].name, attrName) == 0) return attributes[i].value;
  }
  return nullptr;
}

const char* XmlParseInt(const char* text, int32_t* out) {
  if (!text) return ERR_XML_NOTINT;
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return ERR_XML_NOTINT;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + uint64_t(*p - '0');
    if (value > 0x80000000ull) return ERR_XML_NOTINT;
  }
  if (*p != 0 || (!negative && value > 0x7FFFFFFFull)) return ERR_XML_NOTINT;
  *out = negative ? int32_t(-int64_t(value)) : int32_t(value);
  return nullptr;
}

namespace {
bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

char* XmlTrim(char* text) {
  if (!text) return text;
  const char* begin = text;
  while (IsXmlBlank(*begin)) ++begin;
  size_t len = std::strlen(begin);
  while (len > 0 && IsXmlBlank(begin[len - 1])) --len;
  std::memmove(text, begin, len);
  text[len] = 0;
  return text;
}

const char* XmlReadColor(CXmlReader* reader, XmlElement* element, uint8_t* colourOut) {
  if (reader) reader->SilenceCurrent();
  if (!element || !colourOut) return ERR_BADPARAMS;
  if (element->attributeCount < 3) return ERR_XML_FEWATTRIBUTES;
  static const char* const kNames[4] = {"blue", "green", "red", "dummy"};
  int32_t value[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0};
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const XmlAttribute& a = element->attributes[i];
    for (int k = 0; k < 4; ++k) {
      if (std::strcmp(a.name, kNames[k]) != 0) continue;
      if (XmlParseInt(XmlTrim(a.value), &value[k])) return ERR_XML_NOTBYTE;
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (value[k] < 0 || value[k] > 255) return ERR_XML_NOTBYTE;
  }
  for (int k = 0; k < 4; ++k) colourOut[k] = uint8_t(value[k]);
  return nullptr;
}

// The escape table: a byte and the letter that follows the backslash.
namespace {
constexpr char kEscapes[][2] = {{'\n', 'n'}, {'\r', 'r'}, {'"', '\''}, {'\\', '\\'},
                                {'<', 'l'},  {'>', 'g'},  {'&', 'a'}};
}  // namespace

std::string XmlEscape(const char* text) {
  std::string out;
  if (!text) return out;
  out.reserve(std::strlen(text) + 8);
  for (const char* p = text; *p; ++p) {
    char letter = 0;
    for (const auto& e : kEscapes) {
      if (e[0] == *p) letter = e[1];
    }
    if (letter) {
      out.push_back('\\');
      out.push_back(letter);
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

std::string XmlUnescape(const char* text) {
  std::string out;
  if (!text) return out;
  out.reserve(std::strlen(text));
  for (const char* p = text; *p; ++p) {
    if (*p != '\\') {
      out.push_back(*p);
      continue;
    }
    if (!p[1]) break;  // a backslash at the very end is dropped
    ++p;
    bool known = false;
    for (const auto& e : kEscapes) {
      if (e[1] == *p) {
        out.push_back(e[0]);
        known = true;
        break;
      }
    }
    // An unknown sequence drops the whole character after the backslash:
    // leaving the tail of a multi-byte UTF-8 character behind would make a
    // text that no XML file written from it can hold.
    if (!known && (static_cast<uint8_t>(*p) & 0xC0) == 0xC0) {
      for (int32_t k = 0; k < 3 && (static_cast<uint8_t>(p[1]) & 0xC0) == 0x80; ++k) ++p;
    }
  }
  return out;
}

const char* ExpatErrorName(int32_t code) {
  switch (code) {
    case 0:
      return nullptr;
    case 1:
      return ERR_ALLOCFAIL;
#define DM_EXPAT_CASE(num, name) \
  case num:                      \
    return ERR_EXPAT_##name;
      DM_EXPAT_ERRORS(DM_EXPAT_CASE)
#undef DM_EXPAT_CASE
    default:
      return ERR_UNKNOWN;
  }
}
