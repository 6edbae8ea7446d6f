/*
 * Runs CLog against an in-memory file service and checks what lands in the files, which errors
 * come back and what becomes of an older log. Tests set failure switches in MemFs; the service and
 * the files it opens read them through a shared pointer, so a change takes effect on the next
 * call, even while a log is open. The global log and the trace text are tested without a mount,
 * and the last test repeats the main path on real files.
 */
#include "foundation/log.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

// In-memory files with injectable failures, mounted under "" for each test.
struct MemFs {
  // Content by file name. Writes land here at once, so a test can read the text without a flush or
  // close.
  std::map<std::string, std::string> files;
  std::vector<std::string> existsQueries;
  int flushes = 0;
  const char* writeError = nullptr;
  bool shortWrite = false;
  const char* flushError = nullptr;
  bool failOpen = false;
  int renameRaces = 0;  // renames that find their target created meanwhile
  const char* renameError = nullptr;
  bool everyCandidateExists = false;
};

// Holds a name, not the content: each write looks the entry up in the map again.
class MemFile : public CFile {
 public:
  MemFile(MemFs* fs, std::string name) : m_fs(fs), m_name(std::move(name)) {}
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    if (m_fs->writeError) return m_fs->writeError;
    // Half the bytes are stored and the call still reports success, so the count is the sole sign
    // of the loss: "abcd" stores 2 of 4.
    if (m_fs->shortWrite) count /= 2;
    m_fs->files[m_name].append(static_cast<const char*>(buffer), count);
    if (countOut) *countOut = count;
    return nullptr;
  }
  const char* Flush() override {
    ++m_fs->flushes;
    return m_fs->flushError;
  }

 private:
  MemFs* m_fs;
  std::string m_name;
};

class MemService : public CFileService {
 public:
  explicit MemService(MemFs* fs) : m_fs(fs) {}
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    if (m_fs->failOpen) {
      if (errorOut) *errorOut = ERR_ACCESSDENIED;
      return nullptr;
    }
    // Creating empties an existing entry, so an old log that was not moved aside first would lose
    // its text.
    if (mode & FILE_MODE_CREATE) m_fs->files[path] = "";
    return new MemFile(m_fs, path);
  }
  bool Exists(const char* path) override {
    m_fs->existsQueries.push_back(path);
    // An underscore anywhere marks a candidate name; "dm.log" has none and is still answered from
    // the map.
    bool candidate = std::string(path).find('_') != std::string::npos;
    if (candidate && m_fs->everyCandidateExists) return true;
    return m_fs->files.count(path) != 0;
  }
  const char* Rename(const char* from, const char* to) override {
    if (m_fs->renameError) return m_fs->renameError;
    if (m_fs->renameRaces > 0) {
      --m_fs->renameRaces;
      // The target appears after Exists called it free, and the source stays in place, so the log
      // has to draw another name.
      m_fs->files[to] = "raced";
      return ERR_FILEEXIST;
    }
    if (m_fs->files.count(to)) return ERR_FILEEXIST;
    m_fs->files[to] = m_fs->files[from];
    m_fs->files.erase(from);
    return nullptr;
  }

 private:
  MemFs* m_fs;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(4);
    ASSERT_EQ(FileMount("", new MemService(&fs), 0), nullptr);
    log = std::make_unique<CLog>();
  }
  void TearDown() override {
    // The log goes first because deleting it also deletes a file object that came from the mounted
    // service.
    log.reset();
    FileMountTableFree();
  }
  std::string Content(const char* name = "dm.log") {
    auto it = fs.files.find(name);
    return it == fs.files.end() ? "<none>" : it->second;
  }
  // Names "dm.log_NNNN" (a 4-digit number from 1000 to 9999).
  static bool IsCandidate(const std::string& name) {
    // Seven characters of prefix plus four digits make 11; checking this first means stoi gets
    // exactly four characters.
    if (name.size() != 11 || name.compare(0, 7, "dm.log_") != 0) return false;
    int n = std::stoi(name.substr(7));
    return n >= 1000 && n <= 9999;
  }

  MemFs fs;
  std::unique_ptr<CLog> log;
};

}  // namespace

TEST_F(LogTest, WritesFormattedTextAndLines) {
  ASSERT_EQ(log->Open("dm.log"), nullptr);
  EXPECT_TRUE(log->HasFile());
  log->Write("x=%d %s|", 5, "y");
  log->WriteRaw("%d raw|");
  EXPECT_EQ(Content(), "x=5 y|%d raw|");
}

TEST_F(LogTest, WriteLinesIndentsContinuationLines) {
  struct {
    const char* message;
    const char* written;
  } cases[] = {
      {"a\nb\nc", "a\r\n b\r\n c"},
      {"a\nb\n", "a\r\n b"},  // the final line feed after several lines is dropped
      {"a\n", "a\n"},         // a single trailing line feed stays a lone line feed
      {"abc", "abc"},
      {"\n", "\n"},
      {"a\n\nb", "a\r\n \r\n b"},
  };
  for (const auto& c : cases) {
    // Reopening moves the previous case's file aside, so Content holds the text of the current
    // case alone.
    ASSERT_EQ(log->Open("dm.log"), nullptr);
    log->WriteLines("%s", c.message);
    EXPECT_EQ(Content(), c.written) << c.message;
  }
}

TEST_F(LogTest, ErrorLineCarriesTheCallContext) {
  ASSERT_EQ(log->Open("dm.log"), nullptr);
  CCallTrace trace(64);
  {
    CallContextScope scope("Map.Load");
    // The first line gets its blank from the "\r\n " prefix, the second from the indent text.
    log->Error("Cannot load %s\nin context %s", "forest.map", CallContextText());
  }
  EXPECT_EQ(Content(), "\r\n Cannot load forest.map\r\n in context BrkMain  :: Map.Load ");
  log->SetErrorsEnabled(false);
  log->Error("hidden");
  EXPECT_EQ(Content().find("hidden"), std::string::npos);
}

TEST_F(LogTest, FlushesAfterEveryTenthOutput) {
  ASSERT_EQ(log->Open("dm.log"), nullptr);
  for (int i = 0; i < 9; ++i) log->WriteRaw("x");
  EXPECT_EQ(fs.flushes, 0);
  log->WriteRaw("x");
  EXPECT_EQ(fs.flushes, 1);
  // The countdown restarts at 10 after a flush, so the next one comes at output 20.
  for (int i = 0; i < 10; ++i) log->WriteRaw("x");
  EXPECT_EQ(fs.flushes, 2);
}

TEST_F(LogTest, WriteErrorsDropTheFileAndAreKept) {
  struct {
    const char* writeError;
    bool shortWrite;
    const char* flushError;
    const char* reported;
  } cases[] = {
      {ERR_DISKFULL, false, nullptr, ERR_DISKFULL},
      {nullptr, true, nullptr, ERR_WRITEFAIL},  // a short write is a failure
      {nullptr, false, ERR_FLUSHFAIL, ERR_FLUSHFAIL},
  };
  for (const auto& c : cases) {
    // Assigning in place keeps the address that MemService holds valid.
    fs = MemFs();
    log = std::make_unique<CLog>();
    ASSERT_EQ(log->Open("dm.log"), nullptr);
    fs.writeError = c.writeError;
    fs.shortWrite = c.shortWrite;
    fs.flushError = c.flushError;
    // Ten outputs are needed for the flush case, as the first flush comes with the tenth; the
    // write cases drop the file on the first.
    for (int i = 0; i < 10; ++i) log->WriteRaw("abcd");
    EXPECT_FALSE(log->HasFile());
    // Both sides are const char*, so this compares pointers: the log must pass on the very error
    // name it received.
    EXPECT_EQ(log->GetWriteError(), c.reported);
    log->Write("still %s", "fine");  // debugger output only
  }
}

TEST_F(LogTest, LongMessagesAreCut) {
  ASSERT_EQ(log->Open("dm.log"), nullptr);
  std::string big(40000, 'q');
  log->Write("%s%s", big.c_str(), "tail");
  // The 40000 characters are cut to 16383, so "tail" never shows.
  EXPECT_EQ(Content(), std::string(CLog::kTextSize - 1, 'q'));
}

TEST_F(LogTest, OpenMovesAnOldLogAside) {
  fs.files["dm.log"] = "old";
  ASSERT_EQ(log->Open("dm.log"), nullptr);
  ASSERT_EQ(fs.files.size(), 2u);
  std::string moved;
  for (const auto& [name, text] : fs.files)
    if (name != "dm.log") moved = name;
  EXPECT_TRUE(IsCandidate(moved)) << moved;
  EXPECT_EQ(fs.files[moved], "old");
  EXPECT_EQ(Content(), "");
}

TEST_F(LogTest, OpenDrawsAnotherNameWhenTheFirstIsTaken) {
  fs.files["dm.log"] = "old";
  fs.renameRaces = 1;  // the first free-looking candidate is taken before the rename
  // The first candidate is lost to the race and the loop draws again, leaving three files: the
  // raced one, the old log and the new one.
  ASSERT_EQ(log->Open("dm.log"), nullptr);
  int raced = 0, moved = 0;
  for (const auto& [name, text] : fs.files) {
    if (name == "dm.log") continue;
    EXPECT_TRUE(IsCandidate(name)) << name;
    raced += text == "raced";
    moved += text == "old";
  }
  EXPECT_EQ(raced, 1);
  EXPECT_EQ(moved, 1);
}

TEST_F(LogTest, OpenGivesUpAfterBoundedTries) {
  fs.files["dm.log"] = "old";
  fs.everyCandidateExists = true;
  EXPECT_EQ(log->Open("dm.log"), ERR_OPENFAIL);
  EXPECT_FALSE(log->HasFile());
  int candidates = 0;
  for (const std::string& q : fs.existsQueries) candidates += IsCandidate(q);
  // The query for "dm.log" itself is recorded too, but IsCandidate leaves it out of the 100.
  EXPECT_EQ(candidates, static_cast<int>(CLog::kMaxRenameTries));
  EXPECT_EQ(Content(), "old");
}

TEST_F(LogTest, OpenFailures) {
  fs.files["dm.log"] = "old";
  fs.renameError = ERR_ACCESSDENIED;
  EXPECT_EQ(log->Open("dm.log"), ERR_OPENFAIL);
  EXPECT_EQ(Content(), "old");

  fs.renameError = nullptr;
  // With no buffer for the new name, MoveAside returns before any rename, so the old log keeps its
  // name and text.
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(log->Open("dm.log"), ERR_OPENFAIL);
  // Disarms the countdown so that it cannot reach later allocations.
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(Content(), "old");

  // Without an old log, Open skips MoveAside and the failure comes from opening the file.
  fs.files.clear();
  fs.failOpen = true;
  EXPECT_EQ(log->Open("dm.log"), ERR_OPENFAIL);
  EXPECT_FALSE(log->HasFile());
  EXPECT_EQ(log->Open(nullptr), ERR_OPENFAIL);
  log->Write("no file: %d", 1);  // must not crash
}

TEST_F(LogTest, CloseFlushesAndReportsItsError) {
  ASSERT_EQ(log->Open("dm.log"), nullptr);
  fs.flushError = ERR_DISKFULL;
  EXPECT_EQ(log->Close(), ERR_DISKFULL);
  EXPECT_FALSE(log->HasFile());
  // The flush error is still set, but with no file left Close returns null before flushing.
  EXPECT_EQ(log->Close(), nullptr);
}

TEST(GlobalLog, CreatedOnFirstUseAndDeleted) {
  CLog* a = GetLog();
  EXPECT_EQ(GetLog(), a);
  EXPECT_TRUE(a->ErrorsEnabled());
  DeleteLog();
  // Compared with null and not with the old pointer, since the heap may hand out the same address
  // again. This call creates a new log, hence the second DeleteLog.
  EXPECT_NE(GetLog(), nullptr);
  DeleteLog();
}

TEST(DebugTrace, FormatsIntoScratchOnly) {
  DebugTrace("FSPtrPool %p, block size %d\n", nullptr, 16);
  EXPECT_STREQ(DebugTraceText(), "FSPtrPool 0000000000000000, block size 16\n");
  DebugTrace("plain");
  EXPECT_STREQ(DebugTraceText(), "plain");
}

TEST(LogOnDisk, WritesThroughTheOsFileServiceAndKeepsTheOldLog) {
  TempDir dir;
  ScopedChdir chdir(dir.Path());
  dir.Write("game.log", "previous run");
  FileMountTableInit(4);
  ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
  {
    // The inner block ends the log's life before the mount table is freed.
    CLog log;
    ASSERT_EQ(log.Open("game.log"), nullptr);
    CCallTrace trace(256);
    CallContextScope scope("View");
    log.Error("Missing image %s (%d)", "tree.img", 3);
    log.Write("\r\n context: %s", CallContextText());
    // Closing explicitly exposes the flush result, which the destructor would not report.
    EXPECT_EQ(log.Close(), nullptr);
  }
  FileMountTableFree();
  EXPECT_EQ(dir.Read("game.log"), "\r\n Missing image tree.img (3)\r\n context: BrkMain  :: View ");
  int moved = 0;
  // The suffix is random, so the whole range is searched; exactly one file may turn up.
  for (int n = 1000; n <= 9999; ++n)
    if (dir.Exists("game.log_" + std::to_string(n))) {
      ++moved;
      EXPECT_EQ(dir.Read("game.log_" + std::to_string(n)), "previous run");
    }
  EXPECT_EQ(moved, 1);
}
