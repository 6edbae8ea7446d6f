#include "foundation/xml_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "os/quit_signal.h"

namespace {

// A read-only file over a string that behaves like an operating-system file:
// a read that delivers fewer bytes than asked answers "EOF". It can fail a
// chosen read, or deliver more than asked, to show how the reader copes.
class StringFile : public CFile {
 public:
  explicit StringFile(std::string bytes) : m_bytes(std::move(bytes)) { m_open = 1; }
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    ++reads;
    if (reads == failRead) return ERR_READFAIL;
    const size_t left = m_bytes.size() - m_pos;
    const size_t n = count < left ? count : left;
    std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (countOut) *countOut = overDeliver ? count + 1 : uint32_t(n);
    return n < count ? ERR_EOF : nullptr;
  }
  uint32_t GetSize() override { return uint32_t(m_bytes.size()); }
  uint32_t Tell() override { return uint32_t(m_pos); }

  int reads = 0;
  int failRead = 0;
  bool overDeliver = false;

 private:
  std::string m_bytes;
  size_t m_pos = 0;
};

// A file service holding files in memory, mounted under the empty prefix.
class StringFileService : public CFileService {
 public:
  CFile* Open(const char* path, uint16_t, const char** errorOut) override {
    auto it = files.find(path);
    if (it == files.end()) {
      if (errorOut) *errorOut = ERR_FILENOTFOUND;
      return nullptr;
    }
    return new StringFile(it->second);
  }
  std::map<std::string, std::string> files;
};

// Records every handler call as one line.
class Recorder : public CXmlHandler {
 public:
  explicit Recorder(const char* tag = "") : m_tag(tag) {}
  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    log += m_tag + "<" + e->name;
    for (uint32_t i = 0; i < e->attributeCount; ++i) {
      log += std::string(" ") + e->attributes[i].name + "=" + e->attributes[i].value;
    }
    log += e->textLength == 0 ? ">" : ">!";  // text must be empty at the start
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    log += m_tag + "</" + e->name + "|" + std::string(e->text ? e->text : "", e->textLength) + ">";
    return 0;
  }
  std::string log;

 private:
  std::string m_tag;
};

const char* Parse(const std::string& doc, uint32_t chunk, CXmlHandler* handler) {
  StringFile file(doc);
  CXmlReader reader(handler, CMemAllocator::Get());
  return reader.ParseFile(&file, chunk);
}

const char kDoc[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<root a=\"1\" b=\"x&amp;y\">\n"
    "  <item name=\"first\">hello <b>bold</b> world</item>\n"
    "  <item name=\"second\" empty=\"\"/><![CDATA[<raw>]]>\n"
    "</root>\n";
const char kDocEvents[] =
    "<root a=1 b=x&y><item name=first><b></b|bold></item|hello  world>"
    "<item name=second empty=></item|></root|\n  \n  <raw>\n>";

TEST(XmlReader, SameEventsForEveryChunkSize) {
  const std::string doc = kDoc;
  for (uint32_t chunk : {1u, 2u, 3u, 7u, 64u, uint32_t(doc.size()), uint32_t(doc.size() + 1), 2048u}) {
    Recorder rec;
    EXPECT_EQ(Parse(doc, chunk, &rec), nullptr) << chunk;
    EXPECT_EQ(rec.log, kDocEvents) << "chunk " << chunk;
  }
  // A buffer file delivers its last bytes without "EOF" and then 0 bytes.
  std::string copy = doc;
  for (uint32_t chunk : {1u, 5u, 2048u}) {
    CBufFile file(copy.data(), int32_t(copy.size()));
    Recorder rec;
    CXmlReader reader(&rec, CMemAllocator::Get());
    EXPECT_EQ(reader.ParseFile(&file, chunk), nullptr);
    EXPECT_EQ(rec.log, kDocEvents) << "chunk " << chunk;
  }
}

TEST(XmlReader, TextIsDirectCharacterDataOnly) {
  struct Case {
    const char* doc;
    const char* events;
  } cases[] = {
      {"<a>x<b>y</b>z</a>", "<a><b></b|y></a|xz>"},
      {"<a>\n  <b/>\n</a>", "<a><b></b|></a|\n  \n>"},
      // A child's text is overwritten by its parent's later text; the next
      // child starts behind the parent's text again.
      {"<a>12<b>345</b>6<c>7</c>8</a>", "<a><b></b|345><c></c|7></a|1268>"},
      {"<a><b><c>deep</c></b>top</a>", "<a><b><c></c|deep></b|></a|top>"},
      {"<a>&lt;&#65;&gt;</a>", "<a></a|<A>>"},
  };
  for (const Case& c : cases) {
    for (uint32_t chunk : {1u, 2048u}) {
      Recorder rec;
      EXPECT_EQ(Parse(c.doc, chunk, &rec), nullptr) << c.doc;
      EXPECT_EQ(rec.log, c.events) << c.doc << " chunk " << chunk;
    }
  }
}

// Seeded random documents against the events they must give: names,
// attribute names and values, and runs of character data of every length
// from empty to well past a chunk, split by entities and line feeds, in
// elements nested deep enough that the open ones fill several blocks of the
// reader's element storage. Each document is read whole, in 2,048-byte
// chunks and in odd small chunks.
class RandomDocument {
 public:
  explicit RandomDocument(uint32_t seed) : m_random(seed) {}

  void Build(uint32_t elements) {
    m_left = elements;
    Element(0);
  }
  std::string doc;
  std::string events;

 private:
  uint32_t Below(uint32_t n) { return uint32_t(m_random() % n); }
  // A length: mostly short, sometimes around the sizes the copies switch at,
  // now and then long.
  uint32_t Length(uint32_t shortMax) {
    const uint32_t kind = Below(10);
    if (kind < 6) return Below(shortMax + 1);
    if (kind < 9) return 1 + Below(24);
    return 100 + Below(3000);
  }
  std::string Name(uint32_t salt) {
    std::string name(1, char('a' + salt % 26));
    for (uint32_t n = Length(12); n > 0; --n) name += char('a' + Below(26));
    return name;
  }
  // Appends a run to both the document (as written) and the expected text
  // (as read).
  void Run(std::string* expected, uint32_t length, bool text) {
    for (uint32_t i = 0; i < length; ++i) {
      switch (Below(12)) {
        case 0: doc += "&amp;"; *expected += '&'; break;
        case 1: doc += "&lt;"; *expected += '<'; break;
        case 2:
          doc += text ? '\n' : ' ';
          *expected += text ? '\n' : ' ';
          break;
        default: {
          const char c = char('0' + Below(75));  // '0'..'z'
          if (c == '<' || c == '&' || c == '>') continue;
          doc += c;
          *expected += c;
        }
      }
    }
  }
  void Element(uint32_t depth) {
    --m_left;
    const std::string name = Name(depth);
    doc += "<" + name;
    events += "<" + name;
    const uint32_t count = Below(7);
    for (uint32_t i = 0; i < count; ++i) {
      const std::string attr = Name(i) + char('0' + i);  // distinct within the element
      std::string value;
      doc += " " + attr + "=\"";
      Run(&value, Length(20), false);
      doc += "\"";
      events += " " + attr + "=" + value;
    }
    doc += ">";
    events += ">";
    std::string text;
    while (m_left > 0 && Below(4) != 0) {
      if (depth < 40 && Below(3) == 0) {
        Element(depth + 1);
      } else {
        Run(&text, Length(20), true);
      }
    }
    doc += "</" + name + ">";
    events += "</" + name + "|" + text + ">";
  }

  std::mt19937 m_random;
  uint32_t m_left = 0;
};

TEST(XmlReader, RandomDocumentsGiveTheirEvents) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    RandomDocument gen(seed);
    gen.Build(300);
    for (uint32_t chunk : {uint32_t(gen.doc.size()), 2048u, 13u}) {
      Recorder rec;
      ASSERT_EQ(Parse(gen.doc, chunk, &rec), nullptr) << "seed " << seed << " chunk " << chunk;
      ASSERT_EQ(rec.log, gen.events) << "seed " << seed << " chunk " << chunk;
    }
  }
}

TEST(XmlReader, ElementsOfEverySizeAroundAStorageBlock) {
  // Open elements are kept in blocks of 16 KB: an element after its parent
  // whose texts end anywhere from well inside the rest of a block to past
  // its end, and another behind it, arrive whole.
  for (uint32_t length = 16000; length <= 16400; ++length) {
    const std::string value(length, 'v');
    const std::string doc = "<root a=\"1\"><big k=\"" + value + "\" n=\"x\">t<small s=\"abc\"/></big></root>";
    Recorder rec;
    ASSERT_EQ(Parse(doc, 2048, &rec), nullptr) << length;
    ASSERT_EQ(rec.log, "<root a=1><big k=" + value + " n=x><small s=abc></small|></big|t></root|>") << length;
  }
}

// Hands the subtree of every element named `at` to `next`.
class Switcher : public Recorder {
 public:
  Switcher(const char* tag, const char* at, CXmlHandler* next) : Recorder(tag), m_at(at), m_next(next) {}
  int32_t OnElementStart(CXmlReader* reader, XmlElement* e) override {
    Recorder::OnElementStart(reader, e);
    if (std::strcmp(e->name, m_at) == 0) reader->SetElementHandler(m_next);
    return 0;
  }

 private:
  const char* m_at;
  CXmlHandler* m_next;
};

TEST(XmlReader, HandlerReplacedForSubtreeAndRestoredAfter) {
  const char doc[] = "<r><a/><b><c/><d><e/></d><g/></b><f/></r>";
  Recorder inner("C:");
  Switcher middle("B:", "d", &inner);
  Switcher outer("A:", "b", &middle);
  for (uint32_t chunk : {1u, 3u, 2048u}) {
    inner.log.clear();
    middle.log.clear();
    outer.log.clear();
    ASSERT_EQ(Parse(doc, chunk, &outer), nullptr);
    EXPECT_EQ(outer.log, "A:<r>A:<a>A:</a|>A:<b>A:<f>A:</f|>A:</r|>");
    EXPECT_EQ(middle.log, "B:<c>B:</c|>B:<d>B:<g>B:</g|>B:</b|>");
    EXPECT_EQ(inner.log, "C:<e>C:</e|>C:</d|>");
  }
}

std::string g_callbackLog;
int32_t LogCallback(CXmlReader*, XmlElement* e, int32_t isStart) {
  g_callbackLog += std::string(isStart ? "+" : "-") + e->name;
  return 0;
}
class ToCallback : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader* reader, XmlElement* e) override {
    if (std::strcmp(e->name, "b") == 0) reader->SetElementCallback(LogCallback);
    if (std::strcmp(e->name, "q") == 0) reader->SetElementHandler(nullptr);
    seen += std::string("+") + e->name;
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    seen += std::string("-") + e->name;
    return 0;
  }
  std::string seen;
};

TEST(XmlReader, CallbackHandlersAndSilencedSubtrees) {
  g_callbackLog.clear();
  ToCallback h;
  ASSERT_EQ(Parse("<r><b><c/></b><q><x/></q><z/></r>", 4, &h), nullptr);
  EXPECT_EQ(h.seen, "+r+b+q+z-z-r");
  EXPECT_EQ(g_callbackLog, "+c-c-b");

  g_callbackLog.clear();
  StringFile file("<r><s/></r>");
  CXmlReader reader(LogCallback, CMemAllocator::Get());
  EXPECT_EQ(reader.ParseFile(&file, 2048), nullptr);
  EXPECT_EQ(g_callbackLog, "+r+s-s-r");
}

TEST(XmlReader, ParseErrorsHaveNames) {
  struct Case {
    const char* doc;
    const char* error;
  } cases[] = {
      {"<a><b></a>", ERR_EXPAT_TAG_MISMATCH},
      {"<a>", ERR_EXPAT_NO_ELEMENTS},
      {"<a><b>text", ERR_EXPAT_NO_ELEMENTS},
      {"<a x=\"1", ERR_EXPAT_UNCLOSED_TOKEN},
      {"<a x=\"1\" x=\"2\"/>", ERR_EXPAT_DUPLICATE_ATTRIBUTE},
      {"<a/><b/>", ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT},
      {"<a>&foo;</a>", ERR_EXPAT_UNDEFINED_ENTITY},
      {"<a>&#0;</a>", ERR_EXPAT_BAD_CHAR_REF},
      {"<a>\xff</a>", ERR_EXPAT_INVALID_TOKEN},
      {"<a>\xc3", ERR_EXPAT_PARTIAL_CHAR},
      {"<?xml version=\"1.0\" encoding=\"klingon\"?><a/>", ERR_EXPAT_UNKNOWN_ENCODING},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", ERR_EXPAT_INCORRECT_ENCODING},
      {"<a><![CDATA[open", ERR_EXPAT_UNCLOSED_CDATA_SECTION},
      {"<a><?xml version=\"1.0\"?></a>", ERR_EXPAT_MISPLACED_XML_PI},
      {"   ", ERR_EXPAT_NO_ELEMENTS},
      {"<a></a", ERR_EXPAT_UNCLOSED_TOKEN},
      {"<>", ERR_EXPAT_INVALID_TOKEN},
  };
  for (const Case& c : cases) {
    for (uint32_t chunk : {1u, 3u, 2048u}) {
      Recorder rec;
      EXPECT_EQ(Parse(c.doc, chunk, &rec), c.error) << c.doc << " chunk " << chunk;
    }
  }
}

TEST(XmlReader, InputEndingOnChunkBorderIsCheckedForCompleteness) {
  Recorder rec;
  EXPECT_EQ(Parse("<ab>", 4, &rec), ERR_EXPAT_NO_ELEMENTS);
  EXPECT_EQ(Parse("<ab>", 2, &rec), ERR_EXPAT_NO_ELEMENTS);
  StringFile file("<a/>");
  Recorder ok;
  CXmlReader reader(&ok, CMemAllocator::Get());
  EXPECT_EQ(reader.ParseFile(&file, 2), nullptr);
  EXPECT_EQ(file.reads, 3);  // two full chunks, then one empty read
  EXPECT_EQ(ok.log, "<a></a|>");
}

TEST(XmlReader, EmptyInputIsAnEmptyDocument) {
  Recorder rec;
  EXPECT_EQ(Parse("", 2048, &rec), nullptr);
  EXPECT_EQ(rec.log, "");
}

TEST(XmlReader, ExpatCodesMapToNames) {
  EXPECT_EQ(ExpatErrorName(0), nullptr);
  EXPECT_EQ(ExpatErrorName(1), ERR_ALLOCFAIL);
  const char* const names[] = {
      "EXPAT_SYNTAX", "EXPAT_NO_ELEMENTS", "EXPAT_INVALID_TOKEN", "EXPAT_UNCLOSED_TOKEN",
      "EXPAT_PARTIAL_CHAR", "EXPAT_TAG_MISMATCH", "EXPAT_DUPLICATE_ATTRIBUTE",
      "EXPAT_JUNK_AFTER_DOC_ELEMENT", "EXPAT_PARAM_ENTITY_REF", "EXPAT_UNDEFINED_ENTITY",
      "EXPAT_RECURSIVE_ENTITY_REF", "EXPAT_ASYNC_ENTITY", "EXPAT_BAD_CHAR_REF",
      "EXPAT_BINARY_ENTITY_REF", "EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF", "EXPAT_MISPLACED_XML_PI",
      "EXPAT_UNKNOWN_ENCODING", "EXPAT_INCORRECT_ENCODING", "EXPAT_UNCLOSED_CDATA_SECTION",
      "EXPAT_EXTERNAL_ENTITY_HANDLING", "EXPAT_NOT_STANDALONE"};
  for (int32_t code = 2; code <= 22; ++code) {
    ASSERT_NE(ExpatErrorName(code), nullptr);
    EXPECT_STREQ(ExpatErrorName(code), names[code - 2]);
  }
  EXPECT_EQ(ExpatErrorName(11), ERR_EXPAT_UNDEFINED_ENTITY);
  // Codes the table does not name still report a failure.
  for (int32_t code : {-1, 23, 35, 43, 1000}) EXPECT_EQ(ExpatErrorName(code), ERR_UNKNOWN) << code;
  EXPECT_STREQ(ERR_XML_FEWATTRIBUTES, "\"Not enaugh atributes to convert\"");
}

TEST(XmlReader, EntityExpansionBombIsRefused) {
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxx\">";
  for (int i = 1; i < 10; ++i) {
    doc += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&e" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]><r>&e9;</r>";
  Recorder rec;
  // expat stops the amplification with a code the table does not name.
  EXPECT_EQ(Parse(doc, 2048, &rec), ERR_UNKNOWN);
  EXPECT_EQ(rec.log, "<r>");
}

TEST(XmlReader, ErrorsNameTheirPlaceAndTheParsersWords) {
  struct Case {
    const char* doc;
    const char* error;
    uint32_t line, column;
    const char* text;
  } cases[] = {
      {"<a>\n <b>\n  <\xff/>\n</b></a>", ERR_EXPAT_INVALID_TOKEN, 3, 4,
       "doc.xml, line 3, column 4: not well-formed (invalid token)"},
      {"<a>\n<b></a>", ERR_EXPAT_TAG_MISMATCH, 2, 6,
       "doc.xml, line 2, column 6: mismatched tag"},
      {"   ", ERR_EXPAT_NO_ELEMENTS, 1, 4, "doc.xml, line 1, column 4: no element found"},
  };
  for (const Case& c : cases) {
    for (uint32_t chunk : {1u, 2048u}) {
      Recorder rec;
      StringFile file(c.doc);
      CXmlReader reader(&rec, CMemAllocator::Get());
      const char* err = reader.ParseFile(&file, chunk);
      EXPECT_EQ(err, c.error) << c.doc;
      EXPECT_EQ(reader.ErrorLine(), c.line) << c.doc;
      EXPECT_EQ(reader.ErrorColumn(), c.column) << c.doc;
      EXPECT_EQ(reader.DescribeError("doc.xml"), c.text) << c.doc;
    }
  }
  // A code the name table does not hold still gets the parser's words.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxx\">";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&e" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><r>&e9;</r>";
  Recorder rec;
  StringFile file(bomb);
  CXmlReader reader(&rec, CMemAllocator::Get());
  EXPECT_EQ(reader.ParseFile(&file, 2048), ERR_UNKNOWN);
  EXPECT_NE(reader.ErrorMessage().find("amplification"), std::string::npos) << reader.ErrorMessage();
  // A failed read is named as such.
  StringFile failing("<a>0123456789</a>");
  failing.failRead = 2;
  CXmlReader cut(&rec, CMemAllocator::Get());
  EXPECT_EQ(cut.ParseFile(&failing, 4), ERR_READFAIL);
  EXPECT_EQ(cut.ErrorMessage(), "the file could not be read to its end");
}

TEST(XmlReader, OneLongTokenIsReadInAFewGrowingChunks) {
  // The parser scans an unfinished token again at every chunk: read in
  // chunks of the caller's size, a token of n bytes would cost n / chunk
  // scans of it. Chunks that grow with what was read keep it to a few.
  const std::string token(4 << 20, 'w');
  for (const std::string& doc : {"<map name=\"" + token + "\"/>", "<map>" + token + "</map>"}) {
    struct Sizes : CXmlHandler {
      int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
        if (e->attributeCount) attr = std::strlen(e->attributes[0].value);
        return 0;
      }
      int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
        text = e->textLength;
        return 0;
      }
      size_t attr = 0, text = 0;
    } sizes;
    StringFile file(doc);
    CXmlReader reader(&sizes, CMemAllocator::Get());
    ASSERT_EQ(reader.ParseFile(&file, 2048), nullptr);
    EXPECT_EQ(sizes.attr + sizes.text, token.size());
    EXPECT_LE(file.reads, 40) << "a 4 MB document read in 2 KB chunks";
  }
}

TEST(XmlReader, ARequestToEndTheProgramStopsALongRead) {
  std::string doc = "<a>";
  for (int i = 0; i < 2000; ++i) doc += "<b n=\"" + std::to_string(i) + "\"/>";
  doc += "</a>";
  os::RecordQuitSignalForTest(SIGTERM);
  Recorder rec;
  StringFile file(doc);
  CXmlReader reader(&rec, CMemAllocator::Get());
  const char* err = reader.ParseFile(&file, 64);
  os::ResetQuitSignalForTest();
  EXPECT_EQ(err, ERR_READFAIL);
  EXPECT_EQ(file.reads, 1);
  // Without the request the same document reads to its end.
  Recorder all;
  EXPECT_EQ(Parse(doc, 64, &all), nullptr);
}

TEST(XmlReader, ReadErrorsAndBadArguments) {
  Recorder rec;
  CXmlReader reader(&rec, CMemAllocator::Get());
  StringFile failing("<a>0123456789</a>");
  failing.failRead = 2;
  EXPECT_EQ(reader.ParseFile(&failing, 4), ERR_READFAIL);
  EXPECT_EQ(rec.log, "<a>");  // reported elements stay reported; no end for open ones

  CXmlReader second(&rec, CMemAllocator::Get());
  StringFile greedy("<a/>");
  greedy.overDeliver = true;
  EXPECT_EQ(second.ParseFile(&greedy, 2), ERR_READFAIL);

  CXmlReader third(&rec, CMemAllocator::Get());
  StringFile file("<a/>");
  EXPECT_EQ(third.ParseFile(&file, 0), ERR_BADPARAMS);
  EXPECT_EQ(third.ParseFile(nullptr, 16), ERR_BADPARAMS);
  EXPECT_EQ(third.ParseFile(&file, 16), nullptr);
  StringFile another("<b/>");
  EXPECT_NE(third.ParseFile(&another, 16), nullptr);  // one document per reader
}

// A file that reports fewer bytes than it holds (one still being written).
class ShortSizedFile : public StringFile {
 public:
  ShortSizedFile(std::string bytes, uint32_t shown) : StringFile(std::move(bytes)), m_shown(shown) {}
  uint32_t GetSize() override { return m_shown; }

 private:
  uint32_t m_shown;
};

TEST(XmlReader, EndOfInputIsConfirmedPastTheFileSize) {
  const std::string doc = kDoc;
  const uint32_t size = uint32_t(doc.size());
  for (uint32_t chunk : {1u, 4u, 7u, size - 1, size, 2048u}) {
    for (uint32_t shown : {0u, 5u, size - 1, size}) {
      Recorder rec;
      ShortSizedFile file(doc, shown);
      CXmlReader reader(&rec, CMemAllocator::Get());
      EXPECT_EQ(reader.ParseFile(&file, chunk), nullptr) << chunk << " " << shown;
      EXPECT_EQ(rec.log, kDocEvents) << chunk << " " << shown;
    }
  }
  // A read that fails where the input should end is reported after the
  // chunk before it has been parsed.
  Recorder rec;
  StringFile failing("<a>0123</a>");
  failing.failRead = 2;  // the check after the first, whole read
  CXmlReader reader(&rec, CMemAllocator::Get());
  EXPECT_EQ(reader.ParseFile(&failing, 11), ERR_READFAIL);
  EXPECT_EQ(rec.log, "<a></a|0123>");
}

TEST(XmlReader, HandlerCannotStartANestedParse) {
  struct Nested : CXmlHandler {
    int32_t OnElementStart(CXmlReader* reader, XmlElement*) override {
      StringFile inner("<x/>");
      result = reader->ParseFile(&inner, 16);
      return 0;
    }
    int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
    const char* result = nullptr;
  } nested;
  EXPECT_EQ(Parse("<a/>", 16, &nested), nullptr);
  EXPECT_EQ(nested.result, ERR_BADPARAMS);
}

TEST(XmlReader, LoadFileOpensThroughTheFileHooks) {
  FileMountTableInit(4);
  auto* service = new StringFileService;
  service->files["data/doc.xml"] = "<a>hi</a>";
  ASSERT_EQ(FileMount("", service, 0), nullptr);
  Recorder rec;
  {
    CXmlReader reader(&rec, CMemAllocator::Get());
    EXPECT_EQ(reader.LoadFile("data/doc.xml", 2048), nullptr);
  }
  EXPECT_EQ(rec.log, "<a></a|hi>");
  CXmlReader missing(&rec, CMemAllocator::Get());
  EXPECT_EQ(missing.LoadFile("data/none.xml", 2048), ERR_FILENOTFOUND);
  FileMountTableFree();
}

TEST(XmlReader, LargeTextsAttributesAndDepth) {
  // Texts and attribute values far beyond a chunk arrive whole.
  const std::string big(300000, 'v');
  std::string doc = "<a k=\"" + big + "\"><b>" + big + "</b>" + big + "</a>";
  struct Sizes : CXmlHandler {
    int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
      if (e->attributeCount) attr = std::strlen(e->attributes[0].value);
      return 0;
    }
    int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
      texts.push_back(std::string(e->text, e->textLength));
      return 0;
    }
    size_t attr = 0;
    std::vector<std::string> texts;
  } sizes;
  ASSERT_EQ(Parse(doc, 2048, &sizes), nullptr);
  EXPECT_EQ(sizes.attr, big.size());
  ASSERT_EQ(sizes.texts.size(), 2u);
  EXPECT_EQ(sizes.texts[0], big);
  EXPECT_EQ(sizes.texts[1], big);

  // Deep nesting, each level with text before and after its child.
  const int depth = 5000;
  std::string deep;
  for (int i = 0; i < depth; ++i) deep += "<e n=\"" + std::to_string(i) + "\">t";
  for (int i = 0; i < depth; ++i) deep += "u</e>";
  struct Texts : CXmlHandler {
    int32_t OnElementStart(CXmlReader*, XmlElement*) override { return 0; }
    int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
      ok += std::string(e->text, e->textLength) == "tu";
      return 0;
    }
    int ok = 0;
  } texts;
  ASSERT_EQ(Parse(deep, 2048, &texts), nullptr);
  EXPECT_EQ(texts.ok, depth);
}

TEST(XmlReader, AllocationFailuresAreReportedAndLeakNothing) {
  std::string doc = "<r a=\"1\">";
  for (int i = 0; i < 300; ++i) doc += "<e x=\"" + std::string(100, 'q') + "\">" + std::string(50, 't');
  for (int i = 0; i < 300; ++i) doc += "</e>";
  doc += "</r>";
  const uint64_t before = CMemAllocator::BlocksInUse();
  bool succeeded = false;
  for (uint32_t n = 1; n < 100 && !succeeded; ++n) {
    Recorder rec;
    const char* err;
    {
      CXmlReader reader(&rec, CMemAllocator::Get());
      StringFile file(doc);
      CMemAllocator::FailAllocation(n);
      err = reader.ParseFile(&file, 512);
      CMemAllocator::FailAllocation(0);
    }
    EXPECT_EQ(CMemAllocator::BlocksInUse(), before) << "failure at allocation " << n;
    if (!err) {
      succeeded = true;
    } else {
      EXPECT_TRUE(err == ERR_ALLOCFAIL || err == ERR_REALLOCFAIL) << err;
    }
  }
  EXPECT_TRUE(succeeded);
}

TEST(XmlEscape, EscapesEachSpecialByte) {
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"a<b&c\\d", "a\\lb\\ac\\\\d"},
      {"\"", "\\'"},
      {"'", "'"},
      {"\n\r<>", "\\n\\r\\l\\g"},
      {"", ""},
      {"plain \xc3\xa9", "plain \xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlEscape(c.text), c.escaped) << c.text;
    EXPECT_EQ(XmlUnescape(c.escaped), c.text) << c.escaped;
  }
  EXPECT_EQ(XmlEscape(nullptr), "");
}

TEST(XmlEscape, RoundTripOverEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  all += "\\\\\"\"\n\r<>&&'";
  const std::string escaped = XmlEscape(all.c_str());
  for (char c : {'\n', '\r', '"', '<', '>', '&'}) EXPECT_EQ(escaped.find(c), std::string::npos);
  EXPECT_EQ(XmlUnescape(escaped.c_str()), all);
}

TEST(XmlEscape, UnescapeDropsUnknownAndTrailingBackslashes) {
  EXPECT_EQ(XmlUnescape("a\\xb"), "ab");
  EXPECT_EQ(XmlUnescape("ab\\"), "ab");
  EXPECT_EQ(XmlUnescape("\\"), "");
  EXPECT_EQ(XmlUnescape("\\'\\l\\g\\a\\n\\r\\\\"), "\"<>&\n\r\\");
  EXPECT_EQ(XmlUnescape(nullptr), "");
}

// An unknown sequence whose character is written in several UTF-8 bytes
// drops all of them: a lone tail byte would leave a text that no XML file
// can hold, so a file written from it would not load again.
TEST(XmlEscape, UnescapeDropsAWholeMultiByteCharacter) {
  struct Case {
    const char* escaped;
    const char* text;
  };
  const Case cases[] = {
      {"A\\\xDB\x8Bt", "At"},                // U+06CB (2 bytes) after an unknown backslash
      {"x\\\xE2\x82\xACy", "xy"},            // U+20AC (3 bytes)
      {"x\\\xF0\x9F\x99\x82y", "xy"},        // U+1F642 (4 bytes)
      {"x\\\xC3\xA9\xC3\xA9", "x\xC3\xA9"},  // only the first character goes
      {"x\\\x8By", "xy"},                    // a stray tail byte goes alone
      {"x\\\xC3", "x"},                      // a cut character at the end
      {"\\\xC3\\'", "\""},                   // a cut character before a known sequence
  };
  for (const Case& c : cases) EXPECT_EQ(XmlUnescape(c.escaped), c.text) << c.escaped;
}

TEST(XmlConvert, ParseIntIsStrict) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"-12", true, -12},   {"+7", true, 7},    {"0", true, 0},
      {"2147483647", true, 2147483647},        {"-2147483648", true, INT32_MIN},
      {" 12", false, 0},    {"12 ", false, 0},  {"", false, 0},
      {"1x", false, 0},     {"-", false, 0},    {"+-1", false, 0},
      {"2147483648", false, 0},                {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int32_t out = 12345;
    const char* err = XmlParseInt(c.text, &out);
    if (c.ok) {
      EXPECT_EQ(err, nullptr) << c.text;
      EXPECT_EQ(out, c.value) << c.text;
    } else {
      EXPECT_EQ(err, ERR_XML_NOTINT) << c.text;
      EXPECT_EQ(out, 12345) << c.text;
    }
  }
  int32_t out = 0;
  EXPECT_EQ(XmlParseInt(nullptr, &out), ERR_XML_NOTINT);
}

TEST(XmlConvert, TrimRemovesBlanksAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{" \t\r\n a b \n", "a b"}, {"x", "x"}, {"   ", ""}, {"", ""}, {"a \t", "a"}};
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_STREQ(XmlTrim(buf), c.out);
  }
}

struct ColourReader : CXmlHandler {
  int32_t OnElementStart(CXmlReader* reader, XmlElement* e) override {
    if (std::strcmp(e->name, "colour") != 0) return 0;
    error = XmlReadColor(reader, e, bytes);
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    ends += e->name;
    return 0;
  }
  const char* error = ERR_UNKNOWN;
  uint8_t bytes[4] = {9, 9, 9, 9};
  std::string ends;
};

TEST(XmlConvert, ReadColor) {
  struct Case {
    const char* attrs;
    const char* error;
    uint8_t bytes[4];
  } cases[] = {
      {"red=\"255\" green=\" 128 \" blue=\"0\"", nullptr, {0, 128, 255, 0}},
      {"dummy=\"7\" blue=\"1\" green=\"2\" red=\"3\" other=\"x\"", nullptr, {1, 2, 3, 7}},
      {"red=\"1\" green=\"2\" dummy=\"3\"", ERR_XML_NOTBYTE, {9, 9, 9, 9}},
      {"red=\"1\" green=\"2\"", ERR_XML_FEWATTRIBUTES, {9, 9, 9, 9}},
      {"red=\"256\" green=\"2\" blue=\"3\"", ERR_XML_NOTBYTE, {9, 9, 9, 9}},
      {"red=\"-1\" green=\"2\" blue=\"3\"", ERR_XML_NOTBYTE, {9, 9, 9, 9}},
      {"red=\"1x\" green=\"2\" blue=\"3\"", ERR_XML_NOTBYTE, {9, 9, 9, 9}},
      {"Red=\"1\" green=\"2\" blue=\"3\"", ERR_XML_NOTBYTE, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    ColourReader h;
    const std::string doc = std::string("<r><colour ") + c.attrs + "><in/></colour></r>";
    ASSERT_EQ(Parse(doc, 2048, &h), nullptr) << doc;
    EXPECT_EQ(h.error, c.error) << c.attrs;
    EXPECT_EQ(std::memcmp(h.bytes, c.bytes, 4), 0) << c.attrs;
    EXPECT_EQ(h.ends, "r");  // nothing inside the colour element reaches a handler
  }
}

}  // namespace
