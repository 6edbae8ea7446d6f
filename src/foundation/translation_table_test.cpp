/*
 * Runs translation tables and the recorder on an in-memory file service that the fixture mounts
 * before each test. Tests put XML text into that service, load it through the ordinary file
 * functions and compare the translations. Recorder tests go the other way: they let Save or a
 * destructor write, then look at the stored text or read it back with a new object. Inner blocks
 * in some tests therefore matter, since they end the recorder, or the table owning it, before its
 * file is examined.
 */
#include "foundation/translation_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/xml_reader.h"

namespace {

// A file over a shared string, read like an operating-system file (a short
// read answers "EOF"); writes go straight into the string.
class MemFile : public CFile {
 public:
  // The shared pointer keeps the text alive even if the service drops or replaces the path. The
  // flag is held by address, so a change also reaches files already open; it must outlive the
  // file.
  MemFile(std::shared_ptr<std::string> bytes, const bool* failWrites)
      : m_bytes(std::move(bytes)), m_failWrites(failWrites) {
    m_open = 1;
  }
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    // The comparison keeps the subtraction from wrapping when the position is past the end.
    const size_t left = m_pos < m_bytes->size() ? m_bytes->size() - m_pos : 0;
    const size_t n = count < left ? count : left;
    std::memcpy(buffer, m_bytes->data() + m_pos, n);
    m_pos += n;
    if (countOut) *countOut = uint32_t(n);
    // Data and error can come together: asking for 4096 bytes with 10 left copies 10, reports 10
    // and answers ERR_EOF. A read that gets exactly what it asked for answers null, even at the
    // end.
    return n < count ? ERR_EOF : nullptr;
  }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    // Tested before anything else, so a failed write changes neither the text nor the position.
    if (*m_failWrites) return ERR_WRITEFAIL;
    // Grows the text only when the write passes its end; otherwise existing bytes are overwritten
    // in place.
    if (m_bytes->size() < m_pos + count) m_bytes->resize(m_pos + count);
    std::memcpy(m_bytes->data() + m_pos, buffer, count);
    m_pos += count;
    if (countOut) *countOut = count;
    return nullptr;
  }
  uint32_t GetSize() override { return uint32_t(m_bytes->size()); }
  uint32_t Tell() override { return uint32_t(m_pos); }

 private:
  std::shared_ptr<std::string> m_bytes;
  const bool* m_failWrites;
  size_t m_pos = 0;
};

class MemFileService : public CFileService {
 public:
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    auto it = files.find(path);
    // With FILE_MODE_ALWAYS an existing path gets a new empty text, while files opened earlier
    // keep the old one. Without it, an existing path is an error.
    if (mode & FILE_MODE_CREATE) {
      if (it != files.end() && !(mode & FILE_MODE_ALWAYS)) {
        if (errorOut) *errorOut = ERR_FILEEXIST;
        return nullptr;
      }
      auto bytes = std::make_shared<std::string>();
      files[path] = bytes;
      return new MemFile(bytes, &failWrites);
    }
    if (it == files.end()) {
      if (errorOut) *errorOut = ERR_FILENOTFOUND;
      return nullptr;
    }
    return new MemFile(it->second, &failWrites);
  }
  bool Exists(const char* path) override { return files.count(path) != 0; }
  const char* Delete(const char* path) override {
    return files.erase(path) ? nullptr : ERR_FILENOTFOUND;
  }
  const char* Rename(const char* oldPath, const char* newPath) override {
    auto it = files.find(oldPath);
    if (it == files.end()) return ERR_FILENOTFOUND;
    // An existing target is refused, so saving over an old file works here only if that file was
    // deleted first.
    if (files.count(newPath)) return ERR_ALREADYEXISTS;
    // Both names share one text for a moment; no bytes are copied.
    files[newPath] = it->second;
    files.erase(oldPath);
    return nullptr;
  }
  // A missing path gives an empty string just like an empty file, so tests that care about the
  // difference use Exists.
  std::string Text(const char* path) const {
    auto it = files.find(path);
    return it == files.end() ? std::string() : *it->second;
  }
  void Put(const char* path, const std::string& bytes) {
    files[path] = std::make_shared<std::string>(bytes);
  }

  std::map<std::string, std::shared_ptr<std::string>> files;
  bool failWrites = false;
};

// Builds one entry with escaped values. Entry("T", "R", nullptr, "tr") puts "R" into an attribute
// named "tr", as LoadAs needs it.
std::string Entry(const char* text, const char* result, const char* justText = nullptr,
                  const char* resultName = "result") {
  std::string e = "<translationtableentry text=\"" + XmlEscape(text) + "\" " + resultName + "=\"" +
                  XmlEscape(result) + "\"";
  if (justText) e += " justtext=\"" + XmlEscape(justText) + "\"";
  return e + "/>\n";
}

// The entries are inserted as they are, so a test can also pass hand-written elements.
std::string Table(const std::vector<std::string>& entries) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<translationtable>\n";
  for (const std::string& e : entries) doc += e;
  return doc + "</translationtable>\n";
}

// "dd/mm/yyyy" with a plausible day and month.
bool IsDate(const std::string& s) {
  if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
  // With all eight places known to be digits, std::stoi below cannot throw. Day and month are
  // checked on their own, so "31/02/2024" passes.
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  const int day = std::stoi(s.substr(0, 2));
  const int month = std::stoi(s.substr(3, 2));
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

class TranslationTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(8);
    fs = new MemFileService;
    // A fatal failure here keeps the test body from running without a mounted service.
    ASSERT_EQ(FileMount("", fs, 0), nullptr);
  }
  // Runs after the locals of the test body are gone, so recorders that save in their destructors
  // still find the service mounted.
  void TearDown() override { FileMountTableFree(); }

  MemFileService* fs = nullptr;
};

TEST_F(TranslationTableTest, LookupsFallBackToBareTextAndIgnoredCase) {
  fs->Put("fr.xml", Table({Entry("Yes", "Oui"), Entry("Save@menu", "Sauver (menu)"),
                           Entry("Save", "Sauver"), Entry("open", "ouvrir"),
                           Entry("\xc3\x89TAT", "state")}));
  CTranslationTable table;
  EXPECT_EQ(table.Translate("Yes"), "Yes");  // not loaded yet
  ASSERT_EQ(table.Load("fr.xml"), nullptr);
  EXPECT_TRUE(table.IsLoaded());
  // "SAVE" with "MENU" has no exact entry, but its folded key "save@menu" is found before the bare
  // text is tried. "Yes" with "menu" has no entry of its own and falls back to "Yes".
  struct Case {
    const char* text;
    const char* context;
    const char* expected;
  } cases[] = {
      {"Yes", nullptr, "Oui"},          {"yes", nullptr, "Oui"},
      {"Yes", "menu", "Oui"},           {"YES", "menu", "Oui"},
      {"Save", "menu", "Sauver (menu)"}, {"SAVE", "MENU", "Sauver (menu)"},
      {"Save", "other", "Sauver"},      {"Save", "", "Sauver"},
      {"OPEN", nullptr, "ouvrir"},      {"Unknown", nullptr, "Unknown"},
      {"", nullptr, ""},                {nullptr, nullptr, ""},
      // Only ASCII letters fold: the first two bytes stay as they are.
      {"\xc3\x89tat", nullptr, "state"}, {"\xc3\xa9tat", nullptr, "\xc3\xa9tat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.Translate(c.text, c.context), c.expected)
        << (c.text ? c.text : "(null)") << " @ " << (c.context ? c.context : "(null)");
    EXPECT_EQ(table.GetLastStatus(), TRANSLATE_OK);
  }
}

TEST_F(TranslationTableTest, EntriesUnescapeAliasAndUseTheNamedResultAttribute) {
  // The hand-written elements show that element and attribute names match in any case and that an
  // element with another name adds nothing.
  fs->Put("a.xml", Table({Entry("a<b\"c", "x\ny", "Alias"),
                          "<TranslationTableEntry TEXT=\"Upper\" Result=\"case\"/>\n",
                          "<other text=\"Ignored\" result=\"no\"/>\n"}));
  fs->Put("b.xml", Table({Entry("T", "R", nullptr, "tr")}));
  CTranslationTable table;
  ASSERT_EQ(table.Load("a.xml"), nullptr);
  EXPECT_EQ(table.Translate("a<b\"c"), "x\ny");
  EXPECT_EQ(table.Translate("alias"), "x\ny");
  EXPECT_EQ(table.Translate("upper"), "case");
  EXPECT_EQ(table.Translate("Ignored"), "Ignored");
  // The entry in b.xml has no "result" attribute, so "R" can only come from "tr".
  ASSERT_EQ(table.LoadAs("b.xml", "tr"), nullptr);
  EXPECT_EQ(table.Translate("T"), "R");
  EXPECT_EQ(table.Translate("alias"), "x\ny");  // loads add to the table
}

TEST_F(TranslationTableTest, EmptyTranslationCountsAsMissingAndIsRecorded) {
  // The key is in the table but its translation is empty, which has to count as a miss.
  fs->Put("t.xml", Table({Entry("Blank", "")}));
  CTranslationTable table("missed.xml");
  ASSERT_EQ(table.Load("t.xml"), nullptr);
  EXPECT_EQ(table.Translate("Blank"), "Blank");
  EXPECT_EQ(table.Translate("Gone", "menu"), "Gone");
  const auto& entries = table.GetRecorder()->GetEntries();
  ASSERT_EQ(entries.size(), 2u);
  // The map is ordered by key, so "Blank" is first and "Gone@menu", stored with its context, is
  // last.
  EXPECT_EQ(entries.begin()->first, "Blank");
  EXPECT_EQ(entries.rbegin()->first, "Gone@menu");
  // The date comes from the clock, so only its form can be checked.
  EXPECT_TRUE(IsDate(entries.begin()->second)) << entries.begin()->second;
}

TEST_F(TranslationTableTest, DuplicateKeyTakesTheLaterTranslationAndIsLogged) {
  fs->Put("d.xml", Table({Entry("Key", "first"), Entry("Key", "second")}));
  // The log is opened through the mounted service, which lets the test read it back as a text.
  ASSERT_EQ(GetLog()->Open("log.txt"), nullptr);
  CTranslationTable table;
  ASSERT_EQ(table.Load("d.xml"), nullptr);
  GetLog()->Close();
  DeleteLog();
  EXPECT_EQ(table.Translate("Key"), "second");
  // Has no exact entry, so it shows that the folded map took the later translation as well.
  EXPECT_EQ(table.Translate("KEY"), "second");
  EXPECT_NE(fs->Text("log.txt").find("\r\n KeyTextIsAlreadyInTheTable"), std::string::npos);
}

TEST_F(TranslationTableTest, FailedLoadEmptiesTheTable) {
  fs->Put("one.xml", Table({Entry("Apple", "Pomme")}));
  // The stray element stands after the end of the root, so the Pear entry comes before the error
  // in the file.
  fs->Put("bad.xml", Table({Entry("Pear", "Poire")}) + "<junk/>");
  CTranslationTable table;
  ASSERT_EQ(table.Load("one.xml"), nullptr);
  EXPECT_EQ(table.Load("none.xml"), ERR_FILENOTFOUND);
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_EQ(table.GetLastStatus(), TRANSLATE_LOADFAILED);
  EXPECT_EQ(table.GetEntryCount(), 0u);

  ASSERT_EQ(table.Load("one.xml"), nullptr);
  EXPECT_EQ(table.Load("bad.xml"), ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT);
  // This would hold for any table that is not loaded, so loading another file below is what makes
  // leftover entries visible.
  EXPECT_EQ(table.Translate("Pear"), "Pear");
  // Neither the exact nor the case-folded entries of earlier loads survive.
  fs->Put("other.xml", Table({Entry("Kiwi", "Kiwi!")}));
  ASSERT_EQ(table.Load("other.xml"), nullptr);
  EXPECT_EQ(table.Translate("apple"), "apple");
  EXPECT_EQ(table.Translate("kiwi"), "Kiwi!");
  table.Clear();
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_EQ(table.Translate("Kiwi"), "Kiwi");
}

TEST_F(TranslationTableTest, FormatSubstitutesNumberedParameters) {
  // The entry "Score: 7" is no pattern but a finished message, there to be translated once more
  // after the expansion.
  fs->Put("f.xml", Table({Entry("Yes", "Oui"), Entry("Hello %s1", "Bonjour %s1"),
                          Entry("Score: 7", "Sept points")}));
  CTranslationTable table;
  ASSERT_EQ(table.Load("f.xml"), nullptr);
  // Makes the null a text argument; Translate turns it into an empty string, hence "[]".
  const char* const nullText = nullptr;
  // Positions count from 0 and point just behind the fault. In "Value %x1" the '%' is at 6, so 8
  // is reported; in "Value %s0" the digit is read first, giving 9. The 20 digits of the overlong
  // number end at 2 + 20 = 22. The last case fails after a good placeholder, and nothing of the
  // text before it may remain.
  struct Case {
    const char* pattern;
    std::vector<FmtArg> args;
    const char* expected;
    int32_t status;
  } cases[] = {
      {"Player %s1 has %d2 gold (%%)", {"Anna", 40}, "Player Anna has 40 gold (%)", TRANSLATE_OK},
      {"%d1%D1 %S2%s2", {-7, "Yes"}, "-7-7 OuiOui", TRANSLATE_OK},
      {"Hello %s1", {"Yes"}, "Bonjour Oui", TRANSLATE_OK},
      {"Score: %d1", {7}, "Sept points", TRANSLATE_OK},
      {"Score: %d1", {8}, "Score: 8", TRANSLATE_OK},
      {"%d10/%d2", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "10/2", TRANSLATE_OK},
      {"%d1 %d2 %d3", {4000000000u, int64_t(-5), uint64_t(18446744073709551615ull)},
       "4000000000 -5 18446744073709551615", TRANSLATE_OK},
      {"[%s1]", {nullText}, "[]", TRANSLATE_OK},
      {"Value %x1", {1}, "Bad parameter at pos 8", TRANSLATE_BADPATTERN},
      {"Value %s", {"a"}, "Bad parameter at pos 8", TRANSLATE_BADPATTERN},
      {"Value %s0", {"a"}, "Bad parameter at pos 9", TRANSLATE_BADPATTERN},
      {"abc%", {}, "Bad parameter at pos 5", TRANSLATE_BADPATTERN},
      {"%d3", {1, 2}, "Bad parameter at pos 3", TRANSLATE_BADPATTERN},
      {"%d99999999999999999999", {1}, "Bad parameter at pos 22", TRANSLATE_BADPATTERN},
      {"%s1", {5}, "Bad parameter at pos 3", TRANSLATE_BADPATTERN},
      {"%d1", {"x"}, "Bad parameter at pos 3", TRANSLATE_BADPATTERN},
      {"%d1", {2.5}, "Bad parameter at pos 3", TRANSLATE_BADPATTERN},
      {"ok %d1 then %q", {1}, "Bad parameter at pos 14", TRANSLATE_BADPATTERN},
  };
  for (const Case& c : cases) {
    char buffer[128];
    EXPECT_EQ(table.FormatV(buffer, sizeof(buffer), c.pattern, c.args.data(), uint32_t(c.args.size())),
              buffer);
    EXPECT_STREQ(buffer, c.expected) << c.pattern;
    EXPECT_EQ(table.GetLastStatus(), c.status) << c.pattern;
  }
  char buffer[64];
  // Goes through the template, which packs plain values into the argument list.
  EXPECT_STREQ(table.Format(buffer, sizeof(buffer), "%s1 is %d2", "Yes", 3), "Oui is 3");
}

TEST_F(TranslationTableTest, FormatNeverWritesPastItsCapacity) {
  // Nothing is loaded, so the pattern and the arguments come back as they are and only the bounds
  // matter.
  CTranslationTable table;
  char buffer[32];
  // The filler shows any write past the capacity. With 10 there is room for nine characters,
  // "Player An", and the terminator, so buffer[10] must still be '#'.
  std::memset(buffer, '#', sizeof(buffer));
  table.Format(buffer, 10, "Player %s1 has %d2 gold", "Anna", 40);
  EXPECT_STREQ(buffer, "Player An");
  EXPECT_EQ(buffer[10], '#');

  std::memset(buffer, '#', sizeof(buffer));
  // The error message has to obey the capacity too: seven characters and the terminator.
  table.Format(buffer, 8, "Value %x1", 1);
  EXPECT_STREQ(buffer, "Bad par");
  EXPECT_EQ(buffer[8], '#');

  std::memset(buffer, '#', sizeof(buffer));
  // With capacity 0 not even a terminator may be written.
  EXPECT_EQ(table.Format(buffer, 0, "abc"), buffer);
  EXPECT_EQ(buffer[0], '#');

  // Full expansion would give 1000 * 5000 = 5,000,000 bytes; only the first 63 may arrive.
  const std::string longText(5000, 'L');
  std::string pattern;
  for (int i = 0; i < 1000; ++i) pattern += "%s1";
  char small[64];
  table.Format(small, sizeof(small), pattern.c_str(), longText.c_str());
  EXPECT_EQ(std::string(small), std::string(63, 'L'));
}

TEST_F(TranslationTableTest, TranslateInPlaceCopiesOnlyWhatFits) {
  fs->Put("p.xml", Table({Entry("Hello", "Salut")}));
  CTranslationTable table;
  ASSERT_EQ(table.Load("p.xml"), nullptr);
  // "Salut" needs six bytes with its terminator, so 5 is the largest size that must leave the
  // buffer alone and 6 the smallest that works.
  struct Case {
    int32_t size;
    const char* expected;
  } cases[] = {{5, "Hello"}, {6, "Salut"}, {64, "Salut"}, {0, "Hello"}, {-1, "Hello"}};
  for (const Case& c : cases) {
    char buffer[64] = "Hello";
    EXPECT_EQ(table.TranslateInPlace(buffer, c.size), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.size;
  }
}

TEST_F(TranslationTableTest, RecorderWritesExactBytesInKeyOrderAndReadsThemBack) {
  {
    // The file is written when this block ends the recorder.
    CTextRecorder recorder("rec.xml");
    // "B" is recorded first but must come second in the file, as entries are written in key order.
    EXPECT_TRUE(recorder.RecordOn("B", "02/01/2024"));
    EXPECT_TRUE(recorder.RecordOn("A\"<&>\n\\", "01/01/2024"));
  }
  const std::string expected =
      "\t<translationtable>\r\n"
      "\t\t<translationtableentry\r\n"
      "\t\t\tdate=\"01/01/2024\"\r\n"
      "\t\t\ttext=\"A\\'\\l\\a\\g\\n\\\\\"/>\r\n"
      "\t\t<translationtableentry\r\n"
      "\t\t\tdate=\"02/01/2024\"\r\n"
      "\t\t\ttext=\"B\"/>\r\n"
      "\t</translationtable>\r\n";
  EXPECT_EQ(fs->Text("rec.xml"), expected);
  EXPECT_FALSE(fs->Exists("rec.xml.tmp"));

  CTextRecorder again("rec.xml");
  const std::map<std::string, std::string> entries = {{"A\"<&>\n\\", "01/01/2024"},
                                                      {"B", "02/01/2024"}};
  EXPECT_EQ(again.GetEntries(), entries);
}

TEST_F(TranslationTableTest, TableRecordsMissesOnlyWhileLoaded) {
  fs->Put("t.xml", Table({Entry("Known", "Connu")}));
  {
    // The block destroys the table, whose recorder then writes missed.xml.
    CTranslationTable table("missed.xml");
    EXPECT_EQ(table.Translate("Early"), "Early");  // not loaded: nothing recorded
    ASSERT_EQ(table.Load("t.xml"), nullptr);
    EXPECT_EQ(table.Translate("Known"), "Connu");
    EXPECT_EQ(table.Translate("Zeta"), "Zeta");
    EXPECT_EQ(table.Translate("Alpha", "menu"), "Alpha");
  }
  const std::string file = fs->Text("missed.xml");
  EXPECT_EQ(file.find("Early"), std::string::npos);
  EXPECT_EQ(file.find("Known"), std::string::npos);
  // "Alpha@menu" was missed after "Zeta" but sorts before it.
  const size_t alpha = file.find("text=\"Alpha@menu\"");
  const size_t zeta = file.find("text=\"Zeta\"");
  ASSERT_NE(alpha, std::string::npos);
  ASSERT_NE(zeta, std::string::npos);
  EXPECT_LT(alpha, zeta);
  // The next run starts with the recorded entries.
  CTranslationTable next("missed.xml");
  // The recorder reads its file on construction, so no table has to be loaded for this.
  EXPECT_EQ(next.GetRecorder()->GetEntries().size(), 2u);
}

TEST_F(TranslationTableTest, RecorderLinesAreBounded) {
  CTextRecorder recorder("bound.xml");
  // The line adds 14 bytes to the escaped key: 2014 is below the limit of 2048, while 2100 + 14 =
  // 2114 is not.
  EXPECT_TRUE(recorder.RecordOn(std::string(2000, 'k').c_str(), "01/01/2024"));
  EXPECT_FALSE(recorder.RecordOn(std::string(2100, 'k').c_str(), "01/01/2024"));
  // Escaping doubles '<': 1100 of them no longer fit on one line.
  EXPECT_TRUE(recorder.RecordOn(std::string(1000, '<').c_str(), "01/01/2024"));
  // 1100 signs become 2200 bytes, although the key itself would have fitted.
  EXPECT_FALSE(recorder.RecordOn(std::string(1100, '<').c_str(), "01/01/2024"));
  // The date has a line of its own: 2100 + 12 = 2112 bytes is too long, however short the key.
  EXPECT_FALSE(recorder.RecordOn("k", std::string(2100, 'd').c_str()));
  EXPECT_FALSE(recorder.RecordOn(nullptr, "01/01/2024"));
  // Only the two accepted keys are there; a refused one leaves no trace.
  EXPECT_EQ(recorder.GetEntries().size(), 2u);
}

TEST_F(TranslationTableTest, FailedRecorderSaveKeepsTheOldFile) {
  const std::string old = "\t<translationtable>\r\n\t</translationtable>\r\n";
  fs->Put("keep.xml", old);
  CTextRecorder recorder("keep.xml");
  recorder.RecordOn("New", "01/01/2024");
  // Opening still works, so the failure comes with the first line written to the temporary file.
  fs->failWrites = true;
  EXPECT_EQ(recorder.Save(), ERR_WRITEFAIL);
  EXPECT_EQ(fs->Text("keep.xml"), old);
  EXPECT_FALSE(fs->Exists("keep.xml.tmp"));
  fs->failWrites = false;
  // The entry is still in memory after the failed save, so a second try can write it.
  EXPECT_EQ(recorder.Save(), nullptr);
  EXPECT_NE(fs->Text("keep.xml").find("text=\"New\""), std::string::npos);
}

}  // namespace
