/*
 * Drives the os file calls against real temporary folders and checks three things: the content
 * reached, the names left on disk and the error code stored. Helpers open, read and create files
 * through the layer, while the TempDir object and std::filesystem prepare and inspect the disk
 * without it, so a stale path cache can be provoked and told apart from a right answer. The cache
 * outlives a single test, so the fixture empties it before each one. Most tests first change the
 * working folder to their temporary one, because relative paths are resolved from there. Several
 * build names that differ only in case and so need a case-sensitive file system.
 */
#include "os/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads a whole file through the os layer; "<err N>" when it cannot be opened.
std::string ReadVia(const std::string& path) {
  // Starting at -1, which is no OsError value, makes an open that fails without storing a code
  // show up as "<err -1>".
  int32_t err = -1;
  std::unique_ptr<os::File> f(os::File::Open(path.c_str(), os::kAccessRead, os::Create::OpenExisting, 0, &err));
  if (!f) return "<err " + std::to_string(err) + ">";
  // One read is enough for the short texts used here; content past 256 bytes would be cut off
  // without notice.
  char buf[256];
  uint32_t done = 0;
  EXPECT_TRUE(f->Read(buf, sizeof buf, &done, &err));
  return std::string(buf, done);
}

// Creates a file and writes all the bytes, returning false with the code in err when either step
// fails. The file is closed on return, so callers may look at the disk straight away.
bool CreateVia(const std::string& path, os::Create create, const std::string& bytes, int32_t* err) {
  std::unique_ptr<os::File> f(os::File::Open(path.c_str(), os::kAccessWrite, create, 0, err));
  if (!f) return false;
  uint32_t done = 0;
  return f->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &done, err);
}

// Names in a folder as they are on disk, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  // Goes through std::filesystem so that the answer comes from the disk and not from the path
  // cache. The iterator gives no fixed order, hence the sort; it goes by bytes, so capitals come
  // first: "NewGame.SAV" before "old.sav".
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Fixture with a temporary folder of its own for each test. The cache belongs to the process, not
// to the test, so listings read by an earlier test are dropped in SetUp before the body runs.
class OsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { os::ForgetPathCache(); }
  TempDir tmp;
};

TEST_F(OsFileTest, ResolvesEveryElementIgnoringCaseWithEitherSeparator) {
  tmp.Write("Data/Sub Dir/File.txt", "hello");
  ScopedChdir cd(tmp.Path());
  // Five spellings of one file. The last goes through "x", which does not exist under Data, and
  // must still resolve: ".." removes the element before it from the text without asking the disk
  // about it.
  for (const char* path : {"Data/Sub Dir/File.txt", "data\\sub dir\\file.TXT", "DATA/SUB DIR\\FILE.txt",
                           "./data//Sub Dir/./file.txt", "data/x/../SUB DIR/File.txt"}) {
    EXPECT_EQ(ReadVia(path), "hello") << path;
    EXPECT_EQ(os::ResolvePath(path), "Data/Sub Dir/File.txt") << path;
  }
  EXPECT_EQ(ReadVia(tmp.Path() + "\\DATA\\sub dir\\file.txt"), "hello");
  // The expected prefix is made canonical because the temporary folder may itself be reached
  // through a symbolic link, while the working folder is reported with links resolved.
  EXPECT_EQ(os::FullPath("data\\sub dir\\FILE.TXT"), fs::canonical(tmp.Path()).string() + "/Data/Sub Dir/File.txt");
  // Elements that do not exist keep the case given, also below a missing one.
  EXPECT_EQ(os::ResolvePath("DATA/Missing/MORE.txt"), "Data/Missing/MORE.txt");
}

TEST_F(OsFileTest, TempFoldersAreNewAndDistinct) {
  // b is copied before the first call, since the call overwrites the X's in place and a later copy
  // would no longer hold a pattern.
  std::string a = tmp.Path() + "/run-XXXXXX", b = a;
  ASSERT_TRUE(os::MakeTempFolder(&a));
  ASSERT_TRUE(os::MakeTempFolder(&b));
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_TRUE(fs::is_directory(b));
  // Without the "XXXXXX" ending nothing can be made, and the caller's string must come back
  // unchanged.
  std::string bad = tmp.Path() + "/no-pattern";
  EXPECT_FALSE(os::MakeTempFolder(&bad));
  EXPECT_EQ(bad, tmp.Path() + "/no-pattern");
}

TEST_F(OsFileTest, ExactNameWinsOverOtherCases) {
  // Two separate files are needed here; where case is ignored by the file system, the second write
  // would land on the first.
  tmp.Write("d/a.txt", "lower");
  tmp.Write("d/A.txt", "upper");
  ScopedChdir cd(tmp.Path());
  EXPECT_EQ(ReadVia("D/a.txt"), "lower");
  EXPECT_EQ(ReadVia("D/A.txt"), "upper");
  // No exact match: the smallest name by bytes, independent of listing order.
  EXPECT_EQ(ReadVia("D/A.TXT"), "upper");
}

TEST_F(OsFileTest, NewFilesKeepTheirCaseInsideResolvedFolders) {
  tmp.Write("Saves/old.sav", "x");
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  ASSERT_TRUE(CreateVia("SAVES\\NewGame.SAV", os::Create::CreateNew, "abc", &err)) << err;
  EXPECT_EQ(NamesIn(tmp.Sub("Saves")), (std::vector<std::string>{"NewGame.SAV", "old.sav"}));
  // A name that exists in another case is that file: create-new fails,
  // create-always replaces it instead of making a second file.
  EXPECT_FALSE(CreateVia("saves/newgame.sav", os::Create::CreateNew, "zz", &err));
  // The create-new refusal is kErrFileExists (80), not the kErrAlreadyExists (183) that Rename and
  // MakeDir give.
  EXPECT_EQ(err, os::kErrFileExists);
  ASSERT_TRUE(CreateVia("saves/newgame.sav", os::Create::CreateAlways, "zz", &err));
  EXPECT_EQ(NamesIn(tmp.Sub("Saves")), (std::vector<std::string>{"NewGame.SAV", "old.sav"}));
  EXPECT_EQ(tmp.Read("Saves/NewGame.SAV"), "zz");
}

// The cache trusts its listings until this program changes the folder. A file
// made by someone else in the exact case asked for is therefore found once
// the program's own create, delete or rename in that folder refreshed it.
TEST_F(OsFileTest, OwnChangesRefreshTheCachedFolder) {
  // Each entry makes one change that has to refresh folder d, and the loop gives each a fresh
  // folder so that no entry profits from the refresh of another. "D/spare.txt" also checks that a
  // change named in another case refreshes the same listing.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"create", [] { int32_t e; delete os::File::Open("d/made.txt", os::kAccessWrite, os::Create::CreateNew, 0, &e); }},
      {"delete", [] { int32_t e; EXPECT_TRUE(os::Delete("D/spare.txt", &e)); }},
      {"rename", [] { int32_t e; EXPECT_TRUE(os::Rename("d/spare.txt", "d/spare2.txt", &e)); }},
      {"mkdir", [] { int32_t e; EXPECT_TRUE(os::MakeDir("d/NewDir", &e)); }},
      {"forget", [] { os::ForgetPathCache(); }},
  };
  for (const auto& [what, change] : changes) {
    TempDir t;
    t.Write("d/Foo.txt", "upper");
    t.Write("d/spare.txt", "");
    ScopedChdir cd(t.Path());
    os::ForgetPathCache();
    // Only Foo.txt exists, so finding it takes a listing of d, which is now cached. Without this
    // read there would be nothing stale for the change to refresh.
    EXPECT_EQ(ReadVia("d/foo.txt"), "upper") << what;
    t.Write("d/foo.txt", "lower");  // behind the program's back
    change();
    // With the old listing the answer would still be Foo.txt and "upper"; a fresh one holds the
    // exact name, which wins.
    EXPECT_EQ(ReadVia("d/foo.txt"), "lower") << what;
  }
}

// The working folder is remembered between opens; every way this program
// changes it moves relative paths to the new folder at once, and a change
// that fails leaves them where they were.
TEST_F(OsFileTest, RelativePathsFollowEveryChangeOfWorkingFolder) {
  // In b the name asked for exists as given and also as a's spelling, so a
  // resolution made against a stale working folder opens the wrong file.
  TempDir a, b;
  a.Write("Data/File.txt", "first");
  b.Write("DATA/file.txt", "second");
  b.Write("Data/File.txt", "not this");
  // Each way returns whether the change worked, so the loop can also try a folder that does not
  // exist.
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> ways = {
      {"filesystem", [](const std::string& d) {
         std::error_code ec;
         fs::current_path(d, ec);
         return !ec;
       }},
      {"chdir", [](const std::string& d) { return ::chdir(d.c_str()) == 0; }},
      {"fchdir", [](const std::string& d) {
         const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY);
         // A failed open gives -1, and the test on fd keeps fchdir and close from being called
         // with it.
         const bool ok = fd >= 0 && ::fchdir(fd) == 0;
         if (fd >= 0) ::close(fd);
         return ok;
       }},
  };
  for (const auto& [how, change] : ways) {
    ScopedChdir cd(a.Path());
    EXPECT_EQ(ReadVia("DATA\\file.txt"), "first") << how;
    ASSERT_TRUE(change(b.Path())) << how;
    // Taking the folder's names from a would turn the path into Data/File.txt and read "not this";
    // a fresh resolution finds DATA/file.txt exactly as asked.
    EXPECT_EQ(ReadVia("DATA\\file.txt"), "second") << how;
    EXPECT_EQ(os::CurrentDir(), fs::canonical(b.Path()).string()) << how;
    // The failed change must not move the remembered folder: the same path has to read "second"
    // again afterwards.
    EXPECT_FALSE(change(b.Path() + "/missing")) << how;
    EXPECT_EQ(ReadVia("DATA\\file.txt"), "second") << how;
    ASSERT_TRUE(change(a.Path())) << how;
    // Back in a, a spelling that matches nothing exactly shows that resolution works there again
    // and does not hold on to names from b.
    EXPECT_EQ(ReadVia("data/FILE.TXT"), "first") << how;
  }
}

TEST_F(OsFileTest, ReplaceFileMovesOverTheTargetInOneStep) {
  ScopedChdir cd(tmp.Path());
  tmp.Write("r/Old.sav", "old");
  tmp.Write("r/new.tmp", "new");
  int32_t e = 0;
  EXPECT_TRUE(os::ReplaceFile("r/new.tmp", "r/old.sav", &e));
  // The target was given as "r/old.sav" while Old.sav was on disk. Had a second file been made,
  // the exact name read here would still hold "old".
  EXPECT_EQ(ReadVia("r/Old.sav"), "new");
  EXPECT_FALSE(os::Exists("r/new.tmp"));
  tmp.Write("r/second.tmp", "2");
  EXPECT_TRUE(os::ReplaceFile("r/second.tmp", "r/fresh.sav", &e));  // no target yet
  EXPECT_EQ(ReadVia("r/fresh.sav"), "2");
  // A source that does not exist must fail before the target is touched, so fresh.sav keeps its
  // "2".
  EXPECT_FALSE(os::ReplaceFile("r/absent.tmp", "r/fresh.sav", &e));
  EXPECT_EQ(ReadVia("r/fresh.sav"), "2");
  ASSERT_TRUE(os::MakeDir("r/dir", &e));
  tmp.Write("r/third.tmp", "3");
  EXPECT_FALSE(os::ReplaceFile("r/third.tmp", "r/dir", &e));
  EXPECT_EQ(e, os::kErrAccessDenied);
}

TEST_F(OsFileTest, ChangesByOthersAreFoundWhenTheCacheMisses) {
  ScopedChdir cd(tmp.Path());
  // Code 3, not 2, because the folder itself is absent. The walk may leave behind knowledge of the
  // working folder without "Late", which the next step makes out of date.
  EXPECT_EQ(ReadVia("late/FILE.txt"), "<err 3>");
  tmp.Write("Late/file.TXT", "here");
  EXPECT_EQ(ReadVia("late/FILE.txt"), "here");
  // The name the cache may hold for this file now leads nowhere, and a new file matches the
  // request in yet another case. The open has to look at the disk again instead of answering "<err
  // 2>".
  fs::rename(tmp.Sub("Late/file.TXT"), tmp.Sub("Late/other.txt"));
  tmp.Write("Late/FiLe.txt", "again");
  EXPECT_EQ(ReadVia("late/FILE.txt"), "again");
}

TEST_F(OsFileTest, CreateRenameDeleteSeenThroughAnyCase) {
  tmp.Write("Data/Sub/File.txt", "v");
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  EXPECT_TRUE(os::Exists("data/sub/file.txt"));
  // Renaming a folder changes the path of everything below it, so listings kept for Data and
  // Data/Sub must not answer afterwards.
  ASSERT_TRUE(os::Rename("DATA", "Stuff", &err)) << err;
  EXPECT_EQ(ReadVia("stuff/SUB/file.txt"), "v");
  // The first element is gone, which gives kErrPathNotFound (3). Further down only the last
  // element is absent, which gives kErrFileNotFound (2).
  EXPECT_EQ(ReadVia("data/sub/file.txt"), "<err 3>");
  ASSERT_TRUE(os::Delete("STUFF/sub/FILE.TXT", &err)) << err;
  EXPECT_FALSE(os::Exists("stuff/sub/file.txt"));
  EXPECT_EQ(ReadVia("stuff/sub/file.txt"), "<err 2>");
  ASSERT_TRUE(CreateVia("STUFF/sub/Again.txt", os::Create::CreateNew, "w", &err));
  EXPECT_EQ(ReadVia("stuff/sub/again.TXT"), "w");
  // Again.txt, created just above, is what keeps the folder from being removed.
  ASSERT_TRUE(os::RemoveDir("stuff/SUB", &err) == false);
  EXPECT_EQ(err, os::kErrDirNotEmpty);
}

TEST_F(OsFileTest, RenameNeverReplaces) {
  tmp.Write("a.txt", "A");
  tmp.Write("B.txt", "B");
  tmp.Write("dir1/x", "");
  tmp.Write("dir2/y", "");
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  EXPECT_FALSE(os::Rename("a.txt", "B.txt", &err));
  EXPECT_EQ(err, os::kErrAlreadyExists);
  EXPECT_FALSE(os::Rename("a.txt", "b.TXT", &err));  // the same name in another case
  EXPECT_EQ(err, os::kErrAlreadyExists);
  // Folders follow the same rule as files: the target exists, so nothing is moved or merged.
  EXPECT_FALSE(os::Rename("DIR1", "dir2", &err));
  EXPECT_EQ(err, os::kErrAlreadyExists);
  EXPECT_EQ(tmp.Read("a.txt"), "A");
  EXPECT_EQ(tmp.Read("B.txt"), "B");
  // An absent source gives code 2, while an absent folder on the target side gives code 3.
  EXPECT_FALSE(os::Rename("missing.txt", "c.txt", &err));
  EXPECT_EQ(err, os::kErrFileNotFound);
  EXPECT_FALSE(os::Rename("a.txt", "nowhere/c.txt", &err));
  EXPECT_EQ(err, os::kErrPathNotFound);
  // Changing only the case of a name renames the file itself.
  ASSERT_TRUE(os::Rename("a.txt", "A.TXT", &err)) << err;
  EXPECT_EQ(NamesIn(tmp.Path()), (std::vector<std::string>{"A.TXT", "B.txt", "dir1", "dir2"}));
  // The file is now A.TXT; the source is found in another case, and the new name keeps the case
  // given.
  ASSERT_TRUE(os::Rename("a.txt", "dir1\\Moved.txt", &err)) << err;
  EXPECT_EQ(tmp.Read("dir1/Moved.txt"), "A");
}

TEST_F(OsFileTest, ErrorCodes) {
  tmp.Write("dir/file.txt", "abc");
  tmp.Write("full/x", "");
  ScopedChdir cd(tmp.Path());
  // One failing call and the code it must store. The call returns true for success, so the Open
  // entries turn their pointer into a bool.
  struct Case {
    const char* what;
    std::function<bool(int32_t*)> call;
    int32_t code;
  };
  // 300 bytes is above the 255-byte limit for one name on common Linux file systems. The string is
  // captured by reference and so must be declared before the table that uses it.
  const std::string longName(300, 'n');
  const std::vector<Case> cases = {
      {"open missing file", [](int32_t* e) { return os::File::Open("dir/none", os::kAccessRead, os::Create::OpenExisting, 0, e) != nullptr; }, os::kErrFileNotFound},
      {"open in missing folder", [](int32_t* e) { return os::File::Open("nodir/none", os::kAccessRead, os::Create::OpenExisting, 0, e) != nullptr; }, os::kErrPathNotFound},
      {"create in missing folder", [](int32_t* e) { return os::File::Open("nodir/new", os::kAccessWrite, os::Create::CreateAlways, 0, e) != nullptr; }, os::kErrPathNotFound},
      {"file used as folder", [](int32_t* e) { return os::File::Open("dir/file.txt/x", os::kAccessRead, os::Create::OpenExisting, 0, e) != nullptr; }, os::kErrPathNotFound},
      {"open a folder", [](int32_t* e) { return os::File::Open("DIR", os::kAccessRead, os::Create::OpenExisting, 0, e) != nullptr; }, os::kErrAccessDenied},
      {"open a folder for writing", [](int32_t* e) { return os::File::Open("dir", os::kAccessWrite, os::Create::OpenExisting, 0, e) != nullptr; }, os::kErrAccessDenied},
      {"create new over a file", [](int32_t* e) { return os::File::Open("dir/file.txt", os::kAccessWrite, os::Create::CreateNew, 0, e) != nullptr; }, os::kErrFileExists},
      {"empty path", [](int32_t* e) { return os::File::Open("", os::kAccessRead, os::Create::OpenExisting, 0, e) != nullptr; }, os::kErrPathNotFound},
      {"name too long", [&](int32_t* e) { return os::File::Open(longName.c_str(), os::kAccessRead, os::Create::OpenExisting, 0, e) != nullptr; }, os::kErrFilenameTooLong},
      {"make existing folder", [](int32_t* e) { return os::MakeDir("Dir", e); }, os::kErrAlreadyExists},
      {"make folder over file", [](int32_t* e) { return os::MakeDir("dir/FILE.TXT", e); }, os::kErrAlreadyExists},
      {"make in missing folder", [](int32_t* e) { return os::MakeDir("a/b", e); }, os::kErrPathNotFound},
      {"remove non-empty folder", [](int32_t* e) { return os::RemoveDir("FULL", e); }, os::kErrDirNotEmpty},
      {"remove missing folder", [](int32_t* e) { return os::RemoveDir("gone", e); }, os::kErrFileNotFound},
      {"delete missing", [](int32_t* e) { return os::Delete("dir/gone", e); }, os::kErrFileNotFound},
      {"delete a folder", [](int32_t* e) { return os::Delete("dir", e); }, os::kErrAccessDenied},
      {"stat missing", [](int32_t* e) { os::DirEntry d; return os::Stat("x/y", &d, e); }, os::kErrPathNotFound},
      {"list missing", [](int32_t* e) { return os::DirList::Open("nodir", e) != nullptr; }, os::kErrPathNotFound},
      {"list a file", [](int32_t* e) { return os::DirList::Open("dir/file.txt", e) != nullptr; }, os::kErrPathNotFound},
  };
  // The calls share one set of files and run in table order. That works because each of them is
  // expected to fail and leave the disk as it was.
  for (const Case& c : cases) {
    int32_t err = -1;
    EXPECT_FALSE(c.call(&err)) << c.what;
    EXPECT_EQ(err, c.code) << c.what;
  }
  // The create-new and make-folder attempts aimed at this file must not have emptied or replaced
  // it.
  EXPECT_EQ(tmp.Read("dir/file.txt"), "abc");
}

// The in-place open answers as the allocating one does, leaves the file
// closed when it fails, and opens after opens of longer and shorter names
// (the resolution's text is reused from one open to the next).
TEST_F(OsFileTest, OpenIntoAnswersAsOpenDoes) {
  tmp.Write("Dir/File.txt", "abc");
  tmp.Write("Dir/A Rather Long Folder Name/Deeper Still/Long Name Of A File.dat", "long");
  ScopedChdir cd(tmp.Path());
  struct Case {
    const char* path;
    const char* content;  // null when the open fails
    int32_t code;
  };
  // The longest path comes first and shorter ones follow, so text left over from a longer name
  // would show as a wrong path.
  const Case cases[] = {
      {"dir/a rather long folder name/DEEPER STILL/long name of a file.DAT", "long", os::kErrNone},
      {"DIR\\file.TXT", "abc", os::kErrNone},
      {"dir/none", nullptr, os::kErrFileNotFound},
      {"nodir/none", nullptr, os::kErrPathNotFound},
      {"dir", nullptr, os::kErrAccessDenied},
      {"", nullptr, os::kErrPathNotFound},
      {"d/../DIR/./File.txt", "abc", os::kErrNone},
  };
  // The second round opens the long path after short ones and repeats the failures with a cache
  // that is already filled.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      // Both start at -1 and the table expects kErrNone (0) for successes, so a successful open
      // must store its code too, not only a failing one.
      int32_t viaOpen = -1, viaInto = -1;
      std::unique_ptr<os::File> opened(os::File::Open(c.path, os::kAccessRead, os::Create::OpenExisting, 0, &viaOpen));
      // A new object each time, since OpenInto requires a closed one.
      os::File into;
      const bool ok = os::File::OpenInto(&into, c.path, os::kAccessRead, os::Create::OpenExisting, 0, &viaInto);
      EXPECT_EQ(ok, c.content != nullptr) << c.path;
      EXPECT_EQ(opened != nullptr, ok) << c.path;
      EXPECT_EQ(into.IsOpen(), ok) << c.path;
      EXPECT_EQ(viaInto, c.code) << c.path;
      EXPECT_EQ(viaOpen, c.code) << c.path;
      // Failing entries have a null content, which must not reach the string comparison below.
      if (!ok) continue;
      char buf[16];
      uint32_t done = 0;
      int32_t err = -1;
      EXPECT_TRUE(into.Read(buf, sizeof buf, &done, &err));
      EXPECT_EQ(std::string(buf, done), c.content) << c.path;
    }
  }
}

TEST_F(OsFileTest, ReadOnlyFile) {
  tmp.Write("ro.txt", "r");
  // This replaces the whole mode, leaving the owner's read bit as the only one set.
  fs::permissions(tmp.Sub("ro.txt"), fs::perms::owner_read);
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  os::DirEntry info;
  ASSERT_TRUE(os::Stat("ro.TXT", &info, &err));
  EXPECT_EQ(info.name, "ro.txt");
  // An exact comparison: archive 0x20 with read-only 0x01 gives 0x21 and no other bit. It stands
  // before the skip, so it is checked for the superuser as well.
  EXPECT_EQ(info.attributes, os::kAttrArchive | os::kAttrReadOnly);
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  EXPECT_EQ(os::File::Open("RO.txt", os::kAccessWrite, os::Create::OpenExisting, 0, &err), nullptr);
  EXPECT_EQ(err, os::kErrAccessDenied);
}

TEST_F(OsFileTest, SequentialAndPositionedTransfers) {
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  std::unique_ptr<os::File> f(os::File::Open("io.bin", os::kAccessRead | os::kAccessWrite, os::Create::CreateAlways, os::kHintRandom, &err));
  ASSERT_TRUE(f) << err;
  uint32_t done = 0;
  ASSERT_TRUE(f->Write("0123456789", 10, &done, &err));
  EXPECT_EQ(done, 10u);
  // Two bytes at 20 make the file 22 bytes long, with 10 to 19 never written.
  ASSERT_TRUE(f->WriteAt("XY", 20, 2, &done, &err));  // leaves a gap of zeros
  uint64_t pos = 0, size = 0;
  ASSERT_TRUE(f->Tell(&pos, &err));
  EXPECT_EQ(pos, 10u);  // positioned writes leave the position alone
  ASSERT_TRUE(f->Size(&size, &err));
  EXPECT_EQ(size, 22u);
  char buf[32] = {};
  // Bytes 8 to 21: two digits, ten zeros from the gap, then "XY", 14 in all.
  ASSERT_TRUE(f->ReadAt(buf, 8, 14, &done, &err));
  EXPECT_EQ(done, 14u);
  EXPECT_EQ(std::string(buf, 14), std::string("89") + std::string(10, '\0') + "XY");
  ASSERT_TRUE(f->ReadAt(buf, 21, 10, &done, &err));  // short at the end: no error
  EXPECT_EQ(done, 1u);
  // Starting beyond the end is a success with nothing read, not kErrHandleEof.
  ASSERT_TRUE(f->ReadAt(buf, 100, 10, &done, &err));
  EXPECT_EQ(done, 0u);
  // Four back from the end at 22 gives 18, so the read of 10 that follows gets just the four bytes
  // left.
  ASSERT_TRUE(f->Seek(-4, 2, &pos, &err));
  EXPECT_EQ(pos, 18u);
  ASSERT_TRUE(f->Read(buf, 10, &done, &err));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buf, 4), std::string(2, '\0') + "XY");
  // Truncate takes its length from the current position, so this seek decides the new size of 5.
  ASSERT_TRUE(f->Seek(5, 0, &pos, &err));
  ASSERT_TRUE(f->Truncate(&err));
  ASSERT_TRUE(f->Size(&size, &err));
  EXPECT_EQ(size, 5u);
  // The position is still 5 after the cut, and 5 - 6 is -1.
  EXPECT_FALSE(f->Seek(-6, 1, &pos, &err));
  EXPECT_EQ(err, os::kErrNegativeSeek);
  // whence runs from 0 to 2; 3 is refused even though the offset is harmless.
  EXPECT_FALSE(f->Seek(0, 3, &pos, &err));
  EXPECT_EQ(err, os::kErrInvalidParameter);
  EXPECT_TRUE(f->Flush(&err));
  // Closes the file before its content is checked from outside.
  f.reset();
  EXPECT_EQ(tmp.Read("io.bin"), "01234");
}

TEST_F(OsFileTest, TransferAgainstTheAccessGivesAccessDenied) {
  tmp.Write("f.txt", "abc");
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  std::unique_ptr<os::File> w(os::File::Open("f.txt", os::kAccessWrite, os::Create::OpenExisting, 0, &err));
  ASSERT_TRUE(w);
  char buf[4];
  // A non-zero start shows that the failing read itself sets the count to 0.
  uint32_t done = 9;
  EXPECT_FALSE(w->Read(buf, 3, &done, &err));
  // The system reports a transfer against the open mode as a bad descriptor; callers must see
  // kErrAccessDenied, not kErrInvalidHandle.
  EXPECT_EQ(err, os::kErrAccessDenied);
  EXPECT_EQ(done, 0u);
  std::unique_ptr<os::File> r(os::File::Open("f.txt", os::kAccessRead, os::Create::OpenExisting, os::kHintSequential, &err));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->WriteAt("z", 0, 1, &done, &err));
  EXPECT_EQ(err, os::kErrAccessDenied);
}

TEST_F(OsFileTest, ExistsOnlyForFiles) {
  tmp.Write("Folder/File.dat", "1");
  ScopedChdir cd(tmp.Path());
  EXPECT_TRUE(os::Exists("folder\\FILE.DAT"));
  // The folder is on disk, but Exists answers for regular files only; IsDirectory is the call that
  // tells folders.
  EXPECT_FALSE(os::Exists("FOLDER"));
  EXPECT_FALSE(os::Exists("folder/none"));
  EXPECT_FALSE(os::Exists(""));
  EXPECT_TRUE(os::IsDirectory("folder"));
  EXPECT_FALSE(os::IsDirectory("folder/file.dat"));
}

TEST_F(OsFileTest, PipesAreRefusedWithoutWaiting) {
  ScopedChdir cd(tmp.Path());
  // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so an
  // open that waited would hang the test instead of failing it.
  ASSERT_EQ(mkfifo("Pipe", 0666), 0);
  int32_t err = -1;
  EXPECT_EQ(os::File::Open("pipe", os::kAccessRead, os::Create::OpenExisting, 0, &err), nullptr);
  EXPECT_EQ(err, os::kErrAccessDenied);
  // Exists promises a file that can be opened for reading, so it has to refuse the pipe as well,
  // and also without waiting.
  EXPECT_FALSE(os::Exists("PIPE"));
}

TEST_F(OsFileTest, ListingIsSortedWithoutDotEntries) {
  tmp.Write("L/b.txt", "12345");
  tmp.Write("L/A.txt", "1");
  tmp.Write("L/Sub/inner", "");
  fs::create_directory(tmp.Sub("Empty"));
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  std::unique_ptr<os::DirList> list(os::DirList::Open("l", &err));
  ASSERT_TRUE(list) << err;
  std::vector<std::string> names;
  os::DirEntry e;
  while (list->Next(&e, &err)) {
    names.push_back(e.name);
    if (e.name == "b.txt") {
      EXPECT_EQ(e.size, 5u);
      // Compared for equality, so a stray bit fails. The Sub entry likewise must carry the
      // directory bit alone, without the archive bit.
      EXPECT_EQ(e.attributes, os::kAttrArchive);
      // The bound lies in July 2017 and catches a time left at zero or counted from a later epoch.
      EXPECT_GT(e.writeTime, 1500000000);
    }
    if (e.name == "Sub") {
      EXPECT_EQ(e.attributes, os::kAttrDirectory);
    }
  }
  // Next returns false for any stop, so the code is what proves the loop reached the end.
  EXPECT_EQ(err, os::kErrNoMoreFiles);
  // The order ignores case: by bytes "Sub" ('S' is 0x53) would come before "b.txt" ('b' is 0x62).
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "Sub"}));

  list.reset(os::DirList::Open("EMPTY", &err));
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->Next(&e, &err));
  EXPECT_EQ(err, os::kErrNoMoreFiles);

  list.reset(os::DirList::Open("", &err));  // the working folder
  ASSERT_TRUE(list);
  names.clear();
  while (list->Next(&e, &err)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Empty", "L"}));
}

// The listing lookup against the plain rule on seeded random names: each
// name asked for resolves to itself when it is on disk, else to the smallest
// name by bytes of those equal to it ignoring ASCII case, else stays as
// given; names that differ only in case share the folder.
TEST_F(OsFileTest, ResolutionMatchesThePlainRuleOnRandomNames) {
  // A fixed seed gives the same names on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    // The unsigned product wraps modulo 2^32 by design. The upper 16 bits are used because the low
    // bits of such a generator repeat quickly; n must not be zero, and the result lies in 0 to n -
    // 1.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Three letters in both cases make clashes frequent. '_' sorts between 'Z' and 'a', so comparing
  // by bytes and comparing folded names can give different orders.
  const std::string letters = "aAbBzZ_.9";
  auto randomName = [&] {
    std::string name;
    // The length is drawn once, before the characters, and is 1 to 4.
    for (uint32_t i = 0, n = 1 + next(4); i < n; ++i) name.push_back(letters[next(letters.size())]);
    return name;
  };
  std::vector<std::string> onDisk;
  for (int i = 0; i < 300; ++i) {
    const std::string name = randomName();
    // "." and ".." are path steps rather than names. Skipped draws are not repeated, so fewer than
    // 300 files may result.
    if (name == "." || name == ".." || std::find(onDisk.begin(), onDisk.end(), name) != onDisk.end()) continue;
    tmp.Write("R/" + name, name);
    onDisk.push_back(name);
  }
  ScopedChdir cd(tmp.Path());
  auto fold = [](std::string s) {
    // Only A to Z are changed, by adding 32: 'B' (66) becomes 'b' (98).
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  for (int i = 0; i < 2000; ++i) {
    const std::string asked = randomName();
    if (asked == "." || asked == "..") continue;
    std::string expected;
    if (std::find(onDisk.begin(), onDisk.end(), asked) != onDisk.end()) {
      expected = asked;
    } else {
      // The plain rule as a full scan: with "aB" and "AB" on disk, "ab" gives "AB". Names are
      // never empty, so an empty string can stand for no match yet.
      for (const std::string& n : onDisk)
        if (fold(n) == fold(asked) && (expected.empty() || n < expected)) expected = n;
      if (expected.empty()) expected = asked;
    }
    // The folder is asked for as "r" and must come back as "R" even when the last name matches
    // nothing.
    EXPECT_EQ(os::ResolvePath(("r/" + asked).c_str()), "R/" + expected) << asked;
  }
}

// More folders than the cache keeps: the cache is emptied part-way through a
// walk, and the walk goes on to the right file (and touches nothing freed).
TEST_F(OsFileTest, ResolvesOnWhenTheCacheEmptiesDuringAWalk) {
  constexpr int kFolders = 1100;  // above the 1024 folders kept
  for (int i = 0; i < kFolders; ++i) tmp.Write("Top/F" + std::to_string(i) + "/Leaf.txt", std::to_string(i));
  ScopedChdir cd(tmp.Path());
  // The second round begins with whatever listings the first left behind, so folders dropped
  // earlier must be read again.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFolders; ++i) {
      // Each element differs in case from the disk, so the path cannot be opened as given and the
      // walk needs the listings.
      const std::string path = "top\\f" + std::to_string(i) + "\\LEAF.TXT";
      ASSERT_EQ(ReadVia(path), std::to_string(i)) << path;
    }
  }
}

TEST_F(OsFileTest, FileInfoMatchesStat) {
  tmp.Write("i.txt", "1234");
  ScopedChdir cd(tmp.Path());
  int32_t err = -1;
  std::unique_ptr<os::File> f(os::File::Open("I.TXT", os::kAccessRead, os::Create::OpenExisting, 0, &err));
  ASSERT_TRUE(f);
  os::DirEntry a, b;
  // Info works from the open file and leaves the name empty, which is why only Stat's name is
  // checked below.
  ASSERT_TRUE(f->Info(&a, &err));
  ASSERT_TRUE(os::Stat("i.txt", &b, &err));
  EXPECT_EQ(a.size, 4u);
  EXPECT_EQ(a.writeTime, b.writeTime);
  // The sub-second part is compared too, so both calls must fill it from the same source.
  EXPECT_EQ(a.writeTimeNs, b.writeTimeNs);
  EXPECT_EQ(b.name, "i.txt");
  EXPECT_NE(f->NativeHandle(), -1);
}

}  // namespace
