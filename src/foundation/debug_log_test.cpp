/*
 * Checks the debug log's indentation, section braces and file handling. Most tests collect the
 * output in a string through a small subclass, which leaves only the base class's formatting and
 * section logic under test. The last test runs the file-backed log in a temporary directory, where
 * relative names resolve after the change of directory. Logs start disabled, so each test that
 * expects output enables its log first.
 */
#include "foundation/debug_log.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/temp_dir.h"

namespace {

class MemoryLog : public CDebugLogBase {
 public:
  void RemoveFile() override { text.clear(); }
  void WriteText(const char* t) override {
    if (t) text += t;
  }
  std::string text;
};

TEST(DebugLog, DisabledLogWritesNothing) {
  MemoryLog log;
  log.Printf("hidden\n");
  {
    CDebugLogSection a(&log);
    { CDebugLogSection b(&log); }
  }  // would write a brace
  log.LeaveSection();  // would write the mismatch line
  EXPECT_EQ(log.text, "");
  // The level is still counted while the log is disabled; only the output is held back.
  EXPECT_EQ(log.Level(), -1);
}

TEST(DebugLog, SectionsIndentAndClose) {
  struct Case {
    const char* name;
    void (*run)(MemoryLog& log);
    const char* expected;
  };
  const Case cases[] = {
      {"messages only", [](MemoryLog& log) {
         CDebugLogSection a(&log);
         log.Printf("x\n");
       }, "  x\n"},
      {"nested closes with a brace", [](MemoryLog& log) {
         CDebugLogSection a(&log);
         {
           CDebugLogSection b(&log);
           log.Printf("in b\n");
         }
       }, "    in b\n  }\n"},
      {"only the innermost completed nesting", [](MemoryLog& log) {
         CDebugLogSection a(&log);
         {
           CDebugLogSection b(&log);
           { CDebugLogSection c(&log); }
           // Closing c left level 2 with a brace pending, so this message and b's brace get four
           // blanks, and a's brace gets two.
           log.Printf("after c\n");
         }
       }, "    after c\n    }\n  }\n"},
      {"a new section clears the pending brace", [](MemoryLog& log) {
         CDebugLogSection a(&log);
         { CDebugLogSection b(&log); }
         { CDebugLogSection c(&log); }
         log.Printf("top\n");
       }, "  top\n  }\n"},
      {"leave without enter", [](MemoryLog& log) {
         log.LeaveSection();
         log.Printf("still negative\n");
       }, "** error-debug_log : section sequence mismatch! **\nstill negative\n"},
  };
  for (const Case& c : cases) {
    MemoryLog log;
    log.Enable(true);
    c.run(log);
    EXPECT_EQ(log.text, c.expected) << c.name;
  }
}

TEST(DebugLog, MessagesAreFormattedWithABound) {
  MemoryLog log;
  log.Enable(true);
  log.Printf("%s = %d%%\n", "100% sure", 5);
  EXPECT_EQ(log.text, "100% sure = 5%\n");
  log.text.clear();
  const std::string big(5000, 'y');
  CDebugLogSection a(&log);
  log.Printf("%s\n", big.c_str());
  // The 1024-byte buffer holds 2 blanks, 1021 characters and the terminator, so the line end is
  // cut off too.
  EXPECT_EQ(log.text, "  " + std::string(1021, 'y'));
}

TEST(DebugLog, FileIsAppendedAndRemoved) {
  TempDir dir;
  ScopedChdir chdir(dir.Path());
  {
    CDebugLog log("logs\\hero 7.txt");  // a folder that does not exist: the text is lost
    log.Enable(true);
    log.Printf("lost\n");
    EXPECT_STREQ(log.FileName(), "logs/hero 7.txt");
  }
  // Appending creates a missing file but not its folder, so the folder has to exist before the
  // next log writes.
  dir.Write("logs/keep.txt", "");
  {
    CDebugLog log("logs\\hero 7.txt");
    log.Enable(true);
    log.Printf("first %d\n", 1);
  }
  {
    CDebugLog log("logs/hero 7.txt");  // the constructor does not empty the file
    log.Enable(true);
    CDebugLogSection s(&log);
    log.Printf("second\n");
  }
  EXPECT_EQ(dir.Read("logs/hero 7.txt"), "first 1\n  second\n");
  CDebugLog log("logs/hero 7.txt");
  log.RemoveFile();
  EXPECT_FALSE(dir.Exists("logs/hero 7.txt"));
  // A name too long for the log leaves it without a file.
  CDebugLog longName(std::string(300, 'n').c_str());
  longName.Enable(true);
  // The message is formatted, then dropped by WriteText because the stored name is empty.
  longName.Printf("x\n");
  EXPECT_STREQ(longName.FileName(), "");
}

}  // namespace
