/*
 * Compares script line texts and the crash report's script section with exact strings. The fixture
 * enters a temporary folder, mounts an OS file service under the empty prefix and writes scripts
 * with different line ends, so FormatScriptLine can find the table's relative names there. The
 * report tests fill or clear the program-wide record themselves, then begin a new report and dump
 * into it.
 */
#include "script/script_debug.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/crash_report.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

class ScriptDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_chdir = std::make_unique<ScopedChdir>(m_dir.Path());
    FileMountTableInit(4);
    ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
    m_dir.Write("s.vs", "first\r\nsecond\tx\r\n\r\nfourth");
    m_dir.Write("lf.vs", "a\nb\n\tc\n");
    m_dir.Write("lfcr.vs", "a\n\rb");
    m_dir.Write("cr.vs", "a\rb\rc");
  }
  void TearDown() override {
    FileMountTableFree();
    // Leaves the folder while m_dir still stands, since members are destroyed only after TearDown.
    m_chdir.reset();
  }
  TempDir m_dir;
  std::unique_ptr<ScopedChdir> m_chdir;
};

TEST_F(ScriptDebugTest, FormatScriptLineFindsLinesOfEveryLineEnd) {
  struct Case {
    const char* name;
    int32_t line;
    const char* expected;
  };
  const Case cases[] = {
      {"s.vs", 1, "s.vs(  1): first"},
      // A CR LF pair is one line end; a tab shows as two spaces.
      {"s.vs", 2, "s.vs(  2): second  x"},
      {"s.vs", 3, "s.vs(  3): "},
      {"s.vs", 4, "s.vs(  4): fourth"},
      {"s.vs", 5, "s.vs(  5): <can't find line ?!?>"},
      {"s.vs", 0, "s.vs(  0): <can't find line ?!?>"},
      {"s.vs", -3, "s.vs( -3): <can't find line ?!?>"},
      {"lf.vs", 3, "lf.vs(  3):   c"},
      // The file ends with a line end: there is no fourth line.
      {"lf.vs", 4, "lf.vs(  4): <can't find line ?!?>"},
      {"lfcr.vs", 2, "lfcr.vs(  2): b"},
      {"cr.vs", 3, "cr.vs(  3): c"},
      {"s.vs", 1234, "s.vs(1234): <can't find line ?!?>"},
      {"missing.vs", 1, "missing.vs(  1): <cannot open file>"},
      // Names that leave the game folders are never opened.
      {"../s.vs", 1, "../s.vs(  1): <cannot open file>"},
      {"/etc/passwd", 1, "/etc/passwd(  1): <cannot open file>"},
      {"c:\\x.vs", 1, "c:\\x.vs(  1): <cannot open file>"},
      {"", 1, "(  1): <cannot open file>"},
  };
  // Each answer is compared before the next call overwrites the static text.
  for (const Case& c : cases) EXPECT_STREQ(FormatScriptLine(c.name, c.line), c.expected) << c.name << " " << c.line;
  EXPECT_STREQ(FormatScriptLine(nullptr, 1), "<ID is NULL>");
}

TEST_F(ScriptDebugTest, CrashReportSectionOfTheEmptyRecordIsItsHeader) {
  LastScriptLines().clear();
  CrashReportBegin();
  DumpLastScriptLines(100);
  EXPECT_STREQ(CrashReportText(), "\r\n--- [ Last 0 script lines executed] ---\r\n");
}

TEST_F(ScriptDebugTest, CrashReportSectionPrintsTheLastEntriesOldestFirst) {
  // Code no registry knows prints as a null name.
  static const uint8_t code[1] = {};
  // A count of 2 against three entries gives a header naming 2 and two lines.
  LastScriptLines() = {{code, 1}, {code, 2}, {code, 3}};
  CrashReportBegin();
  DumpLastScriptLines(2);
  EXPECT_STREQ(CrashReportText(),
               "\r\n--- [ Last 2 script lines executed] ---\r\n<ID is NULL>\r\n<ID is NULL>\r\n");
  // The record outlives the test, so its entries are removed for whatever runs next.
  LastScriptLines().clear();
}

TEST(ScriptDebugName, NoRunningInterpreterHasNoName) { EXPECT_EQ(GetCurrentScriptName(), nullptr); }

}  // namespace
