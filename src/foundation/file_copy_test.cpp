/*
 * Checks the tree and file copying of file_copy.h against real folders in a temporary directory
 * and against a fake service that can list any entries it is given. The fixture makes the
 * temporary directory current and mounts the system's files beside the fake under "fake/", so a
 * test picks its service by the path alone. Expected results come from the std::filesystem view
 * that Tree gives, not from the file hooks under test. Most errors are checked with EXPECT_EQ,
 * which compares the addresses of C strings, so the very error constant has to come back through
 * every layer.
 */
#include "foundation/file_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A read-only file over a text, read from its position on.
class TextFile : public CFile {
 public:
  explicit TextFile(const std::string& text) : m_text(text) { m_open = 1; }
  // Gives what is left when less than `count` remains, and reports ERR_EOF for it. With 4 bytes of
  // text, a read of 3 succeeds, and a second read of 3 delivers 1 byte together with ERR_EOF.
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, m_text.size() - m_position));
    std::memcpy(buffer, m_text.data() + m_position, n);
    m_position += n;
    if (countOut) *countOut = n;
    return n == count ? nullptr : ERR_EOF;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(m_text.size()); }
  uint32_t Tell() override { return m_position; }

 private:
  std::string m_text;
  uint32_t m_position = 0;
};

// A service whose one folder lists the entries given, whose files all read
// as `content` and which records the folders it is asked to make.
class FakeTreeService : public CFileService {
 public:
  struct Entry {
    std::string name;
    uint32_t attributes;
  };
  std::vector<Entry> entries;
  std::string content = "fake";
  std::vector<std::string> madeDirs;
  int openListings = 0;

  // The path is ignored, so every name under "fake/" exists for reading. Write modes fail, which
  // lets a test see a destination that can't be opened.
  CFile* Open(const char*, uint16_t mode, const char** errorOut) override {
    if (mode & FILE_MODE_WRITE) {
      *errorOut = ERR_WRITEPROTECTED;
      return nullptr;
    }
    return new TextFile(content);
  }
  const char* MakeDir(const char* dirPath, const char* name) override {
    madeDirs.push_back(std::string(dirPath) + "|" + name);
    return nullptr;
  }
  // Every folder path lists the same entries, so a walk that descends into a listed directory
  // meets that directory again one level deeper.
  const char* FindFirst(FileFindData* record, const char*) override {
    record->service = this;
    record->data = 0;
    // FindClose takes this back, so a count of 0 after a walk shows that its listings were closed,
    // also when the walk ended with an error.
    ++openListings;
    return Fill(record);
  }
  const char* FindNext(FileFindData* record) override {
    ++record->data;
    return Fill(record);
  }
  const char* FindClose(FileFindData*) override {
    --openListings;
    return nullptr;
  }

 private:
  // record->data is the index of the current entry. The name points into `entries`, so the vector
  // must not change while a listing is open.
  const char* Fill(FileFindData* record) {
    if (record->data >= entries.size()) return ERR_NOMOREFILES;
    record->name = entries[record->data].name.c_str();
    record->attributes = entries[record->data].attributes;
    return nullptr;
  }
};

class FileCopyTest : public ::testing::Test {
 protected:
  // The table has room for 4 mounts, of which two are used here. "fake/" is longer than the empty
  // prefix of the system's service, so it wins for paths that begin with it.
  FileCopyTest() : m_chdir(m_dir.Path()) {
    FileMountTableInit(4);
    EXPECT_EQ(MountWin32FileService(), nullptr);
    m_fake = new FakeTreeService();
    EXPECT_EQ(FileMount("fake/", m_fake, 0), nullptr);
  }
  ~FileCopyTest() override {
    // Switches off a failure that a test left armed, before the table and its services are torn
    // down.
    CMemAllocator::FailAllocation(0);
    FileMountTableFree();
  }

  // Every file below `root` with its bytes, and every folder (as "name/").
  std::map<std::string, std::string> Tree(const std::string& root) const {
    // Folders get a trailing '/' and empty content, so an empty folder and an empty file of the
    // same name stay different keys. A missing root gives an empty map, just as an empty folder
    // does, so tests that need the folder itself check it separately.
    std::map<std::string, std::string> out;
    const fs::path base = m_dir.Sub(root);
    if (!fs::exists(base)) return out;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      const std::string rel = fs::relative(e.path(), base).generic_string();
      out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : m_dir.Read(root + "/" + rel);
    }
    return out;
  }

  // m_chdir is built from this directory's path, so m_dir has to be declared before it.
  // Destruction runs the other way round.
  TempDir m_dir;
  ScopedChdir m_chdir;
  FakeTreeService* m_fake;  // owned by the mount table
};

TEST_F(FileCopyTest, CopiesFilesThroughBuffersOfAnySize) {
  // With a buffer of 0x100000 bytes this makes three full buffers and a tail of 5 bytes.
  std::string data(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
  m_dir.Write("big.bin", data);
  EXPECT_EQ(FileCopy("big.bin", "copy1.bin", 0x100000), nullptr);
  EXPECT_EQ(m_dir.Read("copy1.bin"), data);
  m_dir.Write("small.txt", "one hundred bytes? no, thirty-three");
  // The text is 35 bytes long, exactly five buffers of 7, so the copy has to end without a partial
  // last piece.
  EXPECT_EQ(FileCopy("small.txt", "copy2.txt", 7), nullptr);
  EXPECT_EQ(m_dir.Read("copy2.txt"), "one hundred bytes? no, thirty-three");
  // The destination is replaced, not appended to.
  EXPECT_EQ(FileCopy("small.txt", "copy1.bin", 0x100000), nullptr);
  // copy1.bin held 3145733 bytes before, so any old bytes left behind the 35 new ones would show
  // up here.
  EXPECT_EQ(m_dir.Read("copy1.bin"), "one hundred bytes? no, thirty-three");
}

TEST_F(FileCopyTest, EmptyFileNeedsNoBuffer) {
  m_dir.Write("empty", "");
  m_dir.Write("target", "old");
  CMemAllocator::FailAllocation(1);  // any allocation of the copy would fail
  EXPECT_EQ(FileCopy("empty", "target", 0x100000), nullptr);
  CMemAllocator::FailAllocation(0);
  EXPECT_TRUE(m_dir.Exists("target"));
  EXPECT_EQ(m_dir.Read("target"), "");
}

TEST_F(FileCopyTest, AllocationFailuresAreCleanErrors) {
  m_dir.Write("src", "some bytes to copy");
  const uint64_t blocks = CMemAllocator::BlocksInUse();
  const char* err = ERR_ALLOCFAIL;
  uint32_t failures = 0;
  // Fails the first allocation, then the second, and so on until a copy gets through. If a copy
  // makes two allocations, rounds 1 and 2 fail and round 3 succeeds. The bound of 50 ends the loop
  // should the error never go away.
  for (uint32_t n = 1; err == ERR_ALLOCFAIL && n < 50; ++n) {
    CMemAllocator::FailAllocation(n);
    err = FileCopy("src", "dst", 4096);
    if (err == ERR_ALLOCFAIL) ++failures;
    // Checked after every round, the successful one included, so a block leaked on any one error
    // path is pinned to its n.
    EXPECT_EQ(CMemAllocator::BlocksInUse(), blocks) << n;
  }
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(err, nullptr);
  // Without this the test would also pass if the copy never used CMemAllocator, since the first
  // round would then succeed at once.
  EXPECT_GE(failures, 1u);
  EXPECT_EQ(m_dir.Read("dst"), "some bytes to copy");
}

TEST_F(FileCopyTest, OpenErrorsAndBadArguments) {
  m_dir.Write("src", "x");
  EXPECT_EQ(FileCopy("missing", "dst", 16), ERR_FILENOTFOUND);
  // A source that can't be opened must not leave an empty destination behind, so the source has to
  // be opened first.
  EXPECT_FALSE(m_dir.Exists("dst"));
  EXPECT_EQ(FileCopy("src", "no/such/folder/dst", 16), ERR_PATHNOTFOUND);
  EXPECT_EQ(FileCopy("src", "fake/dst", 16), ERR_WRITEPROTECTED);
  EXPECT_EQ(FileCopy("src", "dst", 0), ERR_BADPARAMS);
  EXPECT_EQ(FileCopy(nullptr, "dst", 16), ERR_BADPARAMS);
  // Four bytes through a buffer of 3 leave a tail of 1. TextFile answers ERR_EOF to a read that
  // asks for more than is left.
  EXPECT_EQ(FileCopy("fake/any", "fromfake", 3), nullptr);
  EXPECT_EQ(m_dir.Read("fromfake"), "fake");
}

// Builds four files and four folders, two of the folders empty. b.bin begins with a zero byte, so
// its length is given explicitly; a plain C string would end up empty.
void MakeSampleTree(const TempDir& dir) {
  dir.Write("src/a.txt", "A");
  dir.Write("src/b.bin", std::string("\0\1\2", 3));
  dir.Write("src/sub/c.txt", "C");
  dir.Write("src/sub/deeper/d.txt", "D");
  fs::create_directories(dir.Sub("src/sub/empty"));
  fs::create_directories(dir.Sub("src/lonely"));
}

TEST_F(FileCopyTest, RecursiveTreeCopyMatchesTheSource) {
  MakeSampleTree(m_dir);
  // Only the last part of the destination path is created by the copy, so "out" has to exist
  // beforehand.
  fs::create_directories(m_dir.Sub("out"));
  EXPECT_EQ(CopyDirectoryTree("src", "out/dst", true), nullptr);
  EXPECT_EQ(Tree("out/dst"), Tree("src"));
  // Guards the comparison above, which would also hold if both trees came back empty. The eight
  // entries are four files and four folders.
  EXPECT_EQ(Tree("out/dst").size(), 8u);
  // Copying again into existing subfolders reuses them once the root is new.
  EXPECT_EQ(CopyDirectoryTree("src", "again", true), nullptr);
  EXPECT_EQ(CopyDirectoryTree("src/sub", "again/sub2", true), nullptr);
  EXPECT_EQ(Tree("again/sub2"), Tree("src/sub"));
}

TEST_F(FileCopyTest, FlatTreeCopyTakesOnlyTheTopFiles) {
  MakeSampleTree(m_dir);
  EXPECT_EQ(CopyDirectoryTree("src", "flat", false), nullptr);
  const std::map<std::string, std::string> expected = {{"a.txt", "A"}, {"b.bin", std::string("\0\1\2", 3)}};
  EXPECT_EQ(Tree("flat"), expected);
}

TEST_F(FileCopyTest, EmptyOrMissingSourceStillCreatesTheDestination) {
  fs::create_directories(m_dir.Sub("empty"));
  EXPECT_EQ(CopyDirectoryTree("empty", "d1", true), nullptr);
  EXPECT_TRUE(fs::is_directory(m_dir.Sub("d1")));
  // The destination is made before the source is listed, so a missing source still leaves an empty
  // folder.
  EXPECT_EQ(CopyDirectoryTree("missing", "d2", true), nullptr);
  EXPECT_TRUE(fs::is_directory(m_dir.Sub("d2")));
}

TEST_F(FileCopyTest, DestinationThatCannotBeMadeCopiesNothing) {
  MakeSampleTree(m_dir);
  fs::create_directories(m_dir.Sub("exists"));
  // Unlike subfolders, the root of the destination must be new: an existing one is an error, and
  // nothing is copied into it.
  const char* err = CopyDirectoryTree("src", "exists", true);
  EXPECT_NE(err, nullptr);
  EXPECT_TRUE(Tree("exists").empty());
  EXPECT_NE(CopyDirectoryTree("src", "no/parent/here", true), nullptr);
}

// A damaged pack can nest directories without end: walks stop at a fixed
// depth with an error instead of running out of stack.
TEST_F(FileCopyTest, TreesDeeperThanTheWalkLimitFailCleanly) {
  // Tries the deepest tree allowed and one level more. The longest path at 64 levels is "deep64",
  // 64 times "/d" and "/f.txt", 140 bytes in all, far below the path limit, so the error at 65
  // levels comes from the depth alone.
  for (const uint32_t levels : {kCopyDepthMax, kCopyDepthMax + 1}) {
    SCOPED_TRACE(levels);
    std::string path = "deep" + std::to_string(levels);
    for (uint32_t n = 0; n < levels; ++n) path += "/d";
    m_dir.Write(path + "/f.txt", "x");
    const std::string copy = "copy" + std::to_string(levels);
    const char* err = CopyDirectoryTree(("deep" + std::to_string(levels)).c_str(), copy.c_str(), true);
    const char* gone = DeleteDirectoryTree(("deep" + std::to_string(levels)).c_str(), true, true);
    if (levels <= kCopyDepthMax) {
      EXPECT_EQ(err, nullptr);
      // Cutting the path at its first '/' drops the name of the source root, which leaves the part
      // that has to reappear below the copy.
      EXPECT_TRUE(fs::exists(m_dir.Sub(copy + path.substr(path.find('/')) + "/f.txt")));
      EXPECT_EQ(gone, nullptr);
      EXPECT_FALSE(fs::exists(m_dir.Sub("deep" + std::to_string(levels))));
    } else {
      EXPECT_STREQ(err, ERR_BUFFERTOOSMALL);
      EXPECT_STREQ(gone, ERR_BUFFERTOOSMALL);
    }
  }
}

TEST_F(FileCopyTest, AFailureDeepInsideEndsTheWholeCopy) {
  MakeSampleTree(m_dir);
  // A folder where the deepest file should go: that one copy fails.
  m_dir.Write("dst/sub/deeper/d.txt/blocker", "");
  // Removing the blocker leaves d.txt behind as an empty folder, which can't be opened as a file
  // for writing.
  fs::remove(m_dir.Sub("dst/sub/deeper/d.txt/blocker"));
  // Calls the level walk directly because CopyDirectoryTree refuses a root that exists already,
  // and "dst" has to exist here to hold the obstacle. Both root lengths are 3, for "src" and
  // "dst", and the full mask lets every entry through.
  ASSERT_EQ(CopyDirectoryLevel("src", [] {
              DirectoryCopyTarget t;
              t.sourceRootLength = 3;
              std::snprintf(t.destination, sizeof t.destination, "dst");
              t.destinationRootLength = 3;
              return t;
            }(), true, 0xFFFFFFFFu),
            ERR_ACCESSDENIED);
  // This relies on the listing of src/sub giving c.txt before "deeper".
  EXPECT_EQ(m_dir.Read("dst/sub/c.txt"), "C");  // done before the error stays
}

TEST_F(FileCopyTest, DeleteTreeRemovesEverything) {
  MakeSampleTree(m_dir);
  EXPECT_EQ(DeleteDirectoryTree("src", true, true), nullptr);
  EXPECT_FALSE(fs::exists(m_dir.Sub("src")));
  // Keeping the folder itself empties it.
  MakeSampleTree(m_dir);
  EXPECT_EQ(DeleteDirectoryTree("src", false, true), nullptr);
  EXPECT_TRUE(fs::is_directory(m_dir.Sub("src")));
  EXPECT_TRUE(Tree("src").empty());
  // A missing folder has nothing to delete.
  EXPECT_EQ(DeleteDirectoryTree("missing", false, true), nullptr);
  // With removeItself set, the result is that of removing the folder itself, and that fails for a
  // folder that doesn't exist.
  EXPECT_NE(DeleteDirectoryTree("missing", true, true), nullptr);
}

TEST_F(FileCopyTest, FlatDeleteKeepsSubfoldersAndReportsTheRemoval) {
  MakeSampleTree(m_dir);
  // The files directly in src go first; removing src then fails because its subfolders are still
  // there.
  const char* err = DeleteDirectoryTree("src", true, false);
  EXPECT_NE(err, nullptr);  // the folder is not empty
  const std::map<std::string, std::string> left = {{"lonely/", ""},      {"sub/", ""},
                                                   {"sub/c.txt", "C"},   {"sub/deeper/", ""},
                                                   {"sub/deeper/d.txt", "D"}, {"sub/empty/", ""}};
  EXPECT_EQ(Tree("src"), left);
}

TEST_F(FileCopyTest, PathsThatDoNotFitAreRefused) {
  // A source directory path of 1023 bytes: the destination is already made.
  const std::string longSource(1023, 's');
  // 1023 bytes is one more than a path may hold. The source is measured only after the destination
  // has been created, which the next check shows.
  EXPECT_EQ(CopyDirectoryTree(longSource.c_str(), "made", true), ERR_BUFFERTOOSMALL);
  EXPECT_TRUE(fs::is_directory(m_dir.Sub("made")));
  EXPECT_EQ(DeleteDirectoryTree(longSource.c_str(), true, true), ERR_BUFFERTOOSMALL);
  // A destination root that does not fit: nothing is made.
  const std::string longDestination = "fake/" + std::string(1018, 'd');
  // "fake/" and 1018 more bytes make 1023. The path leads to the fake service, so madeDirs would
  // record an attempt to create the folder.
  EXPECT_EQ(CopyDirectoryTree("src", longDestination.c_str(), true), ERR_BUFFERTOOSMALL);
  EXPECT_TRUE(m_fake->madeDirs.empty());
}

TEST_F(FileCopyTest, EntryPathsAreMeasuredAfterEarlierEntriesWereDone) {
  // "fake/d/" + name + 1 reaches 1023 with a name of 1015 bytes.
  m_fake->entries = {{"first.txt", FILE_ATTR_ARCHIVE}, {std::string(1015, 'n'), FILE_ATTR_ARCHIVE}};
  EXPECT_EQ(CopyDirectoryTree("fake/d", "dst", true), ERR_BUFFERTOOSMALL);
  // The first entry was copied before the second was measured, and it stays in place after the
  // error.
  EXPECT_EQ(m_dir.Read("dst/first.txt"), "fake");
  EXPECT_EQ(m_fake->openListings, 0);
  m_fake->entries.back().name.pop_back();  // 1014 fits the source path ...
  DirectoryCopyTarget target;
  target.sourceRootLength = 6;  // "fake/d"
  const std::string root(1000, 'r');  // ... but not behind a long destination root
  std::snprintf(target.destination, sizeof target.destination, "%s", root.c_str());
  target.destinationRootLength = 1000;
  // Only the long name is left, so the error can come from no other entry. Its source path has 7 +
  // 1014 = 1021 bytes, while the destination would need 1000 + 1 + 1014 = 2015.
  m_fake->entries.erase(m_fake->entries.begin());
  EXPECT_EQ(CopyDirectoryLevel("fake/d", target, true, 0xFFFFFFFFu), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(m_fake->openListings, 0);
}

TEST_F(FileCopyTest, DestinationPathsGetOneSeparator) {
  m_fake->entries = {{"x.txt", FILE_ATTR_ARCHIVE}, {"dir", FILE_ATTR_DIRECTORY}};
  fs::create_directories(m_dir.Sub("t"));
  DirectoryCopyTarget target;
  // What follows the root here is "x.txt", where a root of "fake/d" would leave "/x.txt". The copy
  // must put in the missing '/' to reach "t/x.txt" instead of "tx.txt".
  target.sourceRootLength = 5;  // "fake/" as the root: entries follow without a '/'
  std::snprintf(target.destination, sizeof target.destination, "t");
  target.destinationRootLength = 1;
  // The full mask lets the directory entry through although the walk isn't recursive, so "t/dir"
  // is created but not entered.
  EXPECT_EQ(CopyDirectoryLevel("fake/", target, false, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(m_dir.Read("t/x.txt"), "fake");
  EXPECT_TRUE(fs::is_directory(m_dir.Sub("t/dir")));
}

}  // namespace
