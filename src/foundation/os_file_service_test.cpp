/*
 * Runs COsFileService against real temporary folders, first by direct calls and then mounted
 * behind the file hooks. The tests lay out files with TempDir and mostly enter that folder with
 * ScopedChdir, because the service takes relative paths only. Effects are confirmed through
 * TempDir or std::filesystem rather than by asking the service again. EXPECT_EQ on two C strings
 * compares addresses, so the service has to return the shared ERR_ constants themselves, not equal
 * text.
 */
#include "foundation/os_file_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "os/file.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class OsFileServiceTest : public ::testing::Test {
 protected:
  // Tests enter different folders but reuse relative names such as "data", so a lookup remembered
  // from an earlier test must not answer for this one.
  void SetUp() override { os::ForgetPathCache(); }
  TempDir tmp;
  COsFileService svc;
};

// Takes ownership of the raw pointer that Open returns, so resetting the result deletes the file.
// A failed open gives an empty pointer, which the tests check directly.
std::unique_ptr<CFile> OpenVia(CFileService& s, const char* path, uint16_t mode, const char** err) {
  return std::unique_ptr<CFile>(s.Open(path, mode, err));
}

// The create modes 0x06 and 0x0E differ only in bit 0x08, which turns "must not exist yet" into
// "create or empty". Paths are spelled in other cases and with both separators throughout.
TEST_F(OsFileServiceTest, OpenModes) {
  tmp.Write("Data/log.txt", "old contents");
  ScopedChdir cd(tmp.Path());
  // Starts non-null so that the null check below proves a successful open clears it.
  const char* err = ERR_UNKNOWN;
  auto f = OpenVia(svc, "data\\LOG.TXT", 0x41, &err);  // read, shared
  ASSERT_TRUE(f);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(f->GetClassName(), CFile::s_className);
  EXPECT_TRUE(f->IsOpen());
  EXPECT_EQ(f->GetOpenMode(), 0x41);
  EXPECT_EQ(f->GetSize(), 12u);
  f.reset();

  f = OpenVia(svc, "data/log.txt", 0x0E, &err);  // write, create always: emptied
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetSize(), 0u);
  EXPECT_EQ(f->Write("new", 3, nullptr), nullptr);
  f.reset();
  // Read back under the spelling on disk: the open as "data/log.txt" reached the existing file
  // instead of creating a second one beside it.
  EXPECT_EQ(tmp.Read("Data/log.txt"), "new");

  // The different letter case must still count as the same file, or create-new would succeed here.
  EXPECT_FALSE(OpenVia(svc, "DATA/Log.txt", 0x06, &err));  // write, create new
  EXPECT_EQ(err, ERR_FILEEXIST);
  f = OpenVia(svc, "data/Fresh.txt", 0x06, &err);
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_TRUE(tmp.Exists("Data/Fresh.txt"));

  // Three failures that must stay distinct: the last element is missing, a folder on the way is
  // missing, and the path names a folder instead of a file.
  const struct {
    const char* path;
    const char* err;
  } failures[] = {{"data/none.txt", ERR_FILENOTFOUND}, {"nodir/x.txt", ERR_PATHNOTFOUND}, {"Data", ERR_ACCESSDENIED}};
  for (const auto& c : failures) {
    // Cleared for each row so that an error left by the row before cannot satisfy the check.
    err = nullptr;
    EXPECT_FALSE(OpenVia(svc, c.path, 0x41, &err)) << c.path;
    EXPECT_EQ(err, c.err) << c.path;
  }
  EXPECT_FALSE(svc.Open("data/none.txt", 0x41, nullptr));  // no error-out: no crash
}

TEST_F(OsFileServiceTest, ReadingPastTheEndGivesEofWithTheCount) {
  tmp.Write("sixty.bin", std::string(60, 'x'));
  ScopedChdir cd(tmp.Path());
  auto f = OpenVia(svc, "sixty.bin", 0x41, nullptr);
  ASSERT_TRUE(f);
  char buf[100];
  uint32_t got = 0;
  // Asking for 100 of 60 bytes is not a plain failure: the 60 bytes are delivered and counted
  // along with the error.
  EXPECT_EQ(f->Read(buf, 100, &got), ERR_EOF);
  EXPECT_EQ(got, 60u);
  // The first read left the position at 60, so nothing remains; the count must be overwritten with
  // 0, not left at 60.
  EXPECT_EQ(f->Read(buf, 100, &got), ERR_EOF);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(f->ReadAt(buf, 10, 100, nullptr), ERR_EOF);  // also without a count-out
  // Offset 10 plus 50 bytes ends exactly at 60. Reaching the end is no error; only asking beyond
  // it is.
  EXPECT_EQ(f->ReadAt(buf, 10, 50, &got), nullptr);
  EXPECT_EQ(got, 50u);
}

TEST_F(OsFileServiceTest, PositionedAccessSeeksAndTransfers) {
  ScopedChdir cd(tmp.Path());
  auto f = OpenVia(svc, "io.bin", 0xCF, nullptr);  // read, write, create always, shared
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Write("0123456789AB", 12, nullptr), nullptr);
  // The file holds 12 bytes, so writing two at offset 20 leaves a gap from 12 to 19 and makes the
  // size 22.
  EXPECT_EQ(f->WriteAt("xy", 20, 2, nullptr), nullptr);
  EXPECT_EQ(f->Tell(), 22u);  // the transfer moved the position
  EXPECT_EQ(f->GetSize(), 22u);
  char buf[8] = {};
  EXPECT_EQ(f->ReadAt(buf, 2, 3, nullptr), nullptr);
  EXPECT_EQ(std::string(buf, 3), "234");
  // ReadAt moves the position too: offset 2 plus 3 bytes gives 5. Callers that mix it with plain
  // Read must allow for that.
  EXPECT_EQ(f->Tell(), 5u);
  // A range copy through the base class, overlapping backwards.
  EXPECT_EQ(f->CopyRange(4, 0, 8, 3, nullptr), nullptr);
  // Offsets 4 to 7 now hold what stood at 0 to 3, and 0 to 3 themselves are unchanged.
  EXPECT_EQ(f->ReadAt(buf, 0, 8, nullptr), nullptr);
  EXPECT_EQ(std::string(buf, 8), "01230123");
  EXPECT_EQ(f->Seek(-1, FILE_SEEK_SET), ERR_SEEKFAIL);
  // 7 is not one of the seek origins, and is reported like an impossible position.
  EXPECT_EQ(f->Seek(0, 7), ERR_SEEKFAIL);
  // One more than the largest signed 32-bit offset. The seek fails first, so the answer is its
  // error and not "EOF".
  EXPECT_EQ(f->ReadAt(buf, 0x80000000u, 1, nullptr), ERR_SEEKFAIL);
  EXPECT_EQ(f->Seek(-2, FILE_SEEK_END), nullptr);
  EXPECT_EQ(f->Tell(), 20u);
  // Cuts at the current position: the size was 22, the seek went to 2 before the end, so 20 bytes
  // remain and the "xy" written earlier is gone.
  EXPECT_EQ(f->Truncate(), nullptr);
  EXPECT_EQ(f->Flush(), nullptr);
  EXPECT_EQ(f->GetSize(), 20u);
  auto r = OpenVia(svc, "io.bin", 0x41, nullptr);
  ASSERT_TRUE(r);
  // The file was opened without write access, which is told apart from a write that fails for
  // another reason ("WRITEFAIL").
  EXPECT_EQ(r->Write("z", 1, nullptr), ERR_ACCESSDENIED);
}

TEST_F(OsFileServiceTest, PropertyChannelGivesTheHandle) {
  tmp.Write("a", "1");
  tmp.Write("b", "2");
  ScopedChdir cd(tmp.Path());
  auto a = OpenVia(svc, "a", 0x41, nullptr);
  auto b = OpenVia(svc, "b", 0x41, nullptr);
  ASSERT_TRUE(a && b);
  uintptr_t ha = 0, hb = 0;
  EXPECT_EQ(a->GetProperty(FILE_PROP_OSHANDLE, &ha, 0), nullptr);
  EXPECT_EQ(b->GetProperty(FILE_PROP_OSHANDLE, &hb, 0), nullptr);
  // Two files open at once cannot share a descriptor, so different values show that each file
  // reports its own.
  EXPECT_NE(ha, hb);
  // -1 is what the system gives in place of a descriptor when an open fails.
  EXPECT_NE(ha, static_cast<uintptr_t>(-1));
  // A marker value: an unknown id must leave the output alone.
  uintptr_t v = 77;
  EXPECT_EQ(a->GetProperty(1, &v, 0), ERR_UNKNOWNPID);
  EXPECT_EQ(v, 77u);
  // The handle can only be read; setting it is refused with the same error as an id nobody knows.
  EXPECT_EQ(a->SetProperty(FILE_PROP_OSHANDLE, 5, 0), ERR_UNKNOWNPID);
}

// Walks one listing from FindFirst to FindClose and returns the names in the order given. The
// result of FindFirst goes out through firstErr, so a caller can tell a failed listing from an
// empty one. Names are copied into strings at once because the next FindNext reuses the record.
std::vector<std::string> OsFileServiceListAll(CFileService& s, const char* dir, const char** firstErr,
                                 std::vector<uint32_t>* attrs = nullptr) {
  FileFindData rec;
  std::vector<std::string> names;
  const char* err = s.FindFirst(&rec, dir);
  *firstErr = err;
  while (!err) {
    names.push_back(rec.name);
    if (attrs) attrs->push_back(rec.attributes);
    err = s.FindNext(&rec);
  }
  // Once a name was listed, the walk may end only with "NOMOREFILES". With no names, the error of
  // FindFirst itself, such as a missing folder, is accepted.
  EXPECT_TRUE(err == ERR_NOMOREFILES || names.empty()) << err;
  // A non-null service marks a record that is open and must be closed. A FindFirst that fails
  // outright leaves it null, and there is nothing to close.
  if (rec.service) {
    EXPECT_EQ(rec.service, &s);
    EXPECT_EQ(s.FindClose(&rec), nullptr);
  }
  // Holds on both ways here: closing clears the record, and a failed FindFirst leaves it cleared.
  EXPECT_EQ(rec.service, nullptr);
  EXPECT_EQ(rec.data, 0u);
  return names;
}

TEST_F(OsFileServiceTest, Listings) {
  tmp.Write("Maps/b.map", "bb");
  tmp.Write("Maps/A.map", "a");
  tmp.Write("Maps/Sub/x", "");
  fs::create_directory(tmp.Sub("Empty"));
  ScopedChdir cd(tmp.Path());
  const char* err = nullptr;
  std::vector<uint32_t> attrs;
  // Ignoring case puts "b.map" before "Sub"; by byte value 'S' (0x53) would come before 'b'
  // (0x62). The trailing separator is accepted, and the file inside Sub is not listed.
  EXPECT_EQ(OsFileServiceListAll(svc, "maps/", &err, &attrs), (std::vector<std::string>{"A.map", "b.map", "Sub"}));
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(attrs, (std::vector<uint32_t>{FILE_ATTR_ARCHIVE, FILE_ATTR_ARCHIVE, FILE_ATTR_DIRECTORY}));

  // An empty folder ends at once; the record is open until closed.
  FileFindData rec;
  EXPECT_EQ(svc.FindFirst(&rec, "EMPTY"), ERR_NOMOREFILES);
  EXPECT_EQ(rec.service, &svc);
  // Asking again after the end repeats the answer instead of failing, as long as the record is
  // open.
  EXPECT_EQ(svc.FindNext(&rec), ERR_NOMOREFILES);
  EXPECT_EQ(svc.FindClose(&rec), nullptr);
  EXPECT_EQ(rec.service, nullptr);
  // After the close the record belongs to no service, so further use is a caller's error and no
  // longer the end of a list.
  EXPECT_EQ(svc.FindNext(&rec), ERR_BADPARAMS);
  EXPECT_EQ(svc.FindClose(&rec), ERR_BADPARAMS);

  // A missing folder leaves a cleared record.
  rec.service = &svc;
  // Leftover values are planted so that the null checks below prove FindFirst clears the record
  // even when it fails.
  rec.name = "stale";
  EXPECT_EQ(svc.FindFirst(&rec, "nowhere"), ERR_PATHNOTFOUND);
  EXPECT_EQ(rec.service, nullptr);
  EXPECT_EQ(rec.name, nullptr);
  EXPECT_EQ(svc.FindFirst(nullptr, "maps"), ERR_BADPARAMS);
  EXPECT_EQ(svc.FindFirst(&rec, nullptr), ERR_BADPARAMS);
}

TEST_F(OsFileServiceTest, MakeAndRemoveFolders) {
  tmp.Write("Data/keep", "");
  ScopedChdir cd(tmp.Path());
  EXPECT_EQ(svc.MakeDir("data", "a\\b"), ERR_BADPARAMS);
  EXPECT_EQ(svc.MakeDir("data", "c:"), ERR_BADPARAMS);
  EXPECT_EQ(svc.MakeDir(nullptr, "x"), ERR_BADPARAMS);
  EXPECT_EQ(svc.MakeDir("data", nullptr), ERR_BADPARAMS);
  EXPECT_FALSE(tmp.Exists("Data/a")) << "a refused name must not touch the disk";
  // The parent already ends in a separator; joining it with the name must still give a usable
  // path.
  EXPECT_EQ(svc.MakeDir("DATA\\", "New"), nullptr);
  EXPECT_TRUE(fs::is_directory(tmp.Sub("Data/New")));
  // "New" was made above, and a name differing only in case counts as taken even where the disk
  // itself would allow both.
  EXPECT_EQ(svc.MakeDir("data", "NEW"), ERR_ALREADYEXISTS);
  // An empty parent stands for the working folder.
  EXPECT_EQ(svc.MakeDir("", "Top"), nullptr);
  EXPECT_TRUE(fs::is_directory(tmp.Sub("Top")));
  EXPECT_EQ(svc.MakeDir("missing", "x"), ERR_PATHNOTFOUND);
  // "Data" still holds a file and a folder. This failure has no name of its own, so the general
  // one for folder operations is given.
  EXPECT_EQ(svc.RemoveDir("", "data"), ERR_FILE);  // not empty
  EXPECT_EQ(svc.RemoveDir("data", "new"), nullptr);
  EXPECT_FALSE(tmp.Exists("Data/New"));
  EXPECT_EQ(svc.RemoveDir("data", "new"), ERR_FILENOTFOUND);
  EXPECT_EQ(svc.RemoveDir("data", "x\\y"), ERR_BADPARAMS);
}

TEST_F(OsFileServiceTest, DeleteRenameExists) {
  tmp.Write("Saves/One.sav", "1");
  tmp.Write("Saves/Two.sav", "2");
  ScopedChdir cd(tmp.Path());
  EXPECT_TRUE(svc.Exists("saves\\one.SAV"));
  EXPECT_FALSE(svc.Exists("saves"));
  EXPECT_FALSE(svc.Exists("saves/three.sav"));
  // The target is spelled differently from the file on disk but must be recognised as existing;
  // the next check shows that its contents were kept.
  EXPECT_EQ(svc.Rename("saves/one.sav", "SAVES/two.sav"), ERR_ALREADYEXISTS);
  EXPECT_EQ(tmp.Read("Saves/Two.sav"), "2");
  EXPECT_EQ(svc.Rename("saves/one.sav", "saves/Three.sav"), nullptr);
  EXPECT_EQ(tmp.Read("Saves/Three.sav"), "1");
  EXPECT_EQ(svc.Rename("saves/one.sav", "saves/four.sav"), ERR_FILENOTFOUND);
  EXPECT_EQ(svc.Delete("SAVES/three.sav"), nullptr);
  EXPECT_FALSE(svc.Exists("saves/three.sav"));
  EXPECT_EQ(svc.Delete("saves/three.sav"), ERR_FILENOTFOUND);
  // Here the folder is missing, not just the file, so the answer differs from the line above.
  EXPECT_EQ(svc.Delete("nodir/three.sav"), ERR_PATHNOTFOUND);
  // Delete is for files; a folder has to go through RemoveDir.
  EXPECT_EQ(svc.Delete("saves"), ERR_ACCESSDENIED);
}

// Paths that leave the working folder are refused before the disk is touched.
TEST_F(OsFileServiceTest, RefusesPathsOutsideTheWorkingFolder) {
  tmp.Write("victim.txt", "v");
  tmp.Write("game/data/x.txt", "x");
  // Names the system itself would open as they stand.
  tmp.Write("game/C:victim.txt", "v");
  // With these files in place, a service that took "C:victim.txt" or "c:\victim.txt" as ordinary
  // names would succeed. The refusals below therefore come from the rule and not from a missing
  // file.
  tmp.Write("game/c:/victim.txt", "v");
  ScopedChdir cd(tmp.Sub("game"));
  const std::string outside = tmp.Sub("victim.txt");
  // The list includes "data\..\x.txt" and "data/..", which would stay inside the working folder: a
  // ".." element is refused wherever it would lead.
  const std::vector<std::string> refused = {outside, "\\victim.txt", "C:victim.txt", "c:\\victim.txt", "..",
                                            "../victim.txt", "..\\victim.txt", "data/../../victim.txt",
                                            "data\\..\\x.txt", "data/.."};
  for (const std::string& p : refused) {
    const char* path = p.c_str();
    const char* err = nullptr;
    EXPECT_FALSE(OpenVia(svc, path, 0x41, &err)) << p;
    EXPECT_EQ(err, ERR_ACCESSDENIED) << p;
    // Mode 0x0E would empty or create the file if the path got through, which the content checks
    // after the loop would show.
    EXPECT_FALSE(OpenVia(svc, path, 0x0E, &err)) << p;
    EXPECT_FALSE(svc.Exists(path)) << p;
    EXPECT_EQ(svc.Delete(path), ERR_ACCESSDENIED) << p;
    EXPECT_EQ(svc.Rename(path, "data/y.txt"), ERR_ACCESSDENIED) << p;
    // Rename is tried with the bad path on either side, since both arguments need the check.
    EXPECT_EQ(svc.Rename("data/x.txt", path), ERR_ACCESSDENIED) << p;
    EXPECT_EQ(svc.MakeDir(path, "d"), ERR_ACCESSDENIED) << p;
    EXPECT_EQ(svc.RemoveDir(path, "d"), ERR_ACCESSDENIED) << p;
    FileFindData rec;
    EXPECT_EQ(svc.FindFirst(&rec, path), ERR_ACCESSDENIED) << p;
    char out[256];
    EXPECT_EQ(svc.GetInfo(path, FILE_INFO_FULLPATH, out), ERR_ACCESSDENIED) << p;
  }
  // ".." holds neither '\' nor ':', so it passes the test on names and is caught by the path rule
  // instead: hence "ACCESSDENIED" and not "BADPARAMS".
  EXPECT_EQ(svc.MakeDir("data", ".."), ERR_ACCESSDENIED);
  EXPECT_EQ(tmp.Read("victim.txt"), "v");
  EXPECT_EQ(tmp.Read("game/data/x.txt"), "x");
  // Names that merely contain dots are ordinary.
  for (const char* ok : {"data/..x", "data/x..", "data/a..b"}) {
    const char* err = nullptr;
    // Create-always makes the file if needed, so a failure here can only come from the name being
    // refused.
    auto f = OpenVia(svc, ok, 0x0E, &err);
    EXPECT_TRUE(f) << ok << " " << (err ? err : "");
  }
}

// The refusals on random paths of dots, separators, colons and letters, held
// to the rule as written: a path starting with a separator, a drive letter,
// or any element that is exactly ".." is refused; else one of kOsPathMax
// bytes or more is not found. (An unknown information id answers "Not
// implemented yet" for an accepted path without touching the disk.)
TEST_F(OsFileServiceTest, RefusalsFollowTheRuleOnRandomPaths) {
  // Pieces run together: "." followed by "." makes "..", while ".." followed by "x." makes the
  // harmless "..x.". The expected answer is therefore worked out from the finished path, not from
  // the pieces.
  static const char* const kPieces[] = {"a", "B", ".", "..", "...", "/", "\\", ":", "x.", ".y", "//", "a..b"};
  // A fixed seed gives the same paths on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string path;
    const int pieces = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < pieces; ++k) path += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
    // About one path in ten gets 250 to 269 extra letters, which puts lengths on both sides of the
    // 260-byte limit.
    if (rng() % 10 == 0) path.insert(rng() % (path.size() + 1), std::string(250 + rng() % 20, 'z'));
    // At least one piece was added, so path[0] exists. Any first character followed by ':' counts
    // as a drive, not only a letter.
    bool refused = path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':');
    std::string element;
    // Runs one step past the last character so that the final element, which no separator ends, is
    // tested too: in "a/.." the ".." is only seen at k = 4.
    for (size_t k = 0; k <= path.size(); ++k) {
      if (k < path.size() && path[k] != '/' && path[k] != '\\') {
        element += path[k];
        continue;
      }
      if (element == "..") refused = true;
      element.clear();
    }
    // The order matters: a path both forbidden and too long answers "ACCESSDENIED".
    const char* want = refused ? ERR_ACCESSDENIED : path.size() >= kOsPathMax ? ERR_PATHNOTFOUND : ERR_NOTIMPL;
    char out[256];
    ASSERT_EQ(svc.GetInfo(path.c_str(), 999, out), want) << path;
  }
}

TEST_F(OsFileServiceTest, OverLongPathsFailCleanly) {
  ScopedChdir cd(tmp.Path());
  // 260 characters is the shortest length refused, because the limit includes the terminator; 259
  // would fit.
  const std::string longPath(kOsPathMax, 'a');
  const char* err = nullptr;
  EXPECT_FALSE(OpenVia(svc, longPath.c_str(), 0x0E, &err));
  EXPECT_EQ(err, ERR_PATHNOTFOUND);
  // Each part fits alone, but joined they take 200 + 1 + 100 = 301 bytes, so the limit has to be
  // applied to the joined path.
  const std::string halfDir(200, 'd'), halfName(100, 'n');
  EXPECT_EQ(svc.MakeDir(halfDir.c_str(), halfName.c_str()), ERR_PATHNOTFOUND);
  EXPECT_EQ(svc.RemoveDir(halfDir.c_str(), halfName.c_str()), ERR_PATHNOTFOUND);
  // A path that fits but whose full form passes 255 bytes.
  std::string deep;
  while (tmp.Path().size() + 1 + deep.size() < 262) deep += "folder/";
  // The loop stops once the folder, a separator and the relative path reach 262 bytes, so with
  // this letter the full form is at least 263, too long for the 256-byte buffer.
  deep += "f";
  // The relative path itself must stay under the limit, or the answer would be "PATHNOTFOUND" and
  // the buffer case would not be reached.
  ASSERT_LT(deep.size(), kOsPathMax);
  char out[256];
  EXPECT_EQ(svc.GetInfo(deep.c_str(), FILE_INFO_FULLPATH, out), ERR_UNKNOWN);
}

TEST_F(OsFileServiceTest, InformationIds) {
  tmp.Write("Data/File.txt", "1");
  ScopedChdir cd(tmp.Path());
  char out[256];
  ASSERT_EQ(svc.GetInfo("data\\file.txt", FILE_INFO_FULLPATH, out), nullptr);
  // The answer has the spelling found on disk and '/' separators, not the form that was asked for.
  EXPECT_EQ(std::string(out), os::CurrentDir() + "/Data/File.txt");

  uint64_t fileTime = 0;
  ASSERT_EQ(svc.GetInfo("DATA/FILE.TXT", FILE_INFO_CREATIONTIME, &fileTime), nullptr);
  os::DirEntry info;
  ASSERT_TRUE(os::Stat("Data/File.txt", &info, nullptr));
  // The start of 1970 counted in 100 ns steps from 1601: 11,644,473,600 seconds times 10,000,000.
  const uint64_t kUnixEpoch = 116444736000000000ull;
  EXPECT_EQ(fileTime, static_cast<uint64_t>(info.creationTime) * 10000000ull + kUnixEpoch +
                          static_cast<uint64_t>(info.creationTimeNs) / 100);
  EXPECT_EQ(svc.GetInfo("data/none", FILE_INFO_CREATIONTIME, &fileTime), ERR_NOTFOUND);
  // A folder exists but cannot be opened for reading as a file, so it has no creation time here.
  EXPECT_EQ(svc.GetInfo("data", FILE_INFO_CREATIONTIME, &fileTime), ERR_NOTFOUND);
  EXPECT_EQ(svc.GetInfo("data/file.txt", 12345, out), ERR_NOTIMPL);
  // The service does not override SetInfo, so this answer comes from the base class, even for an
  // id that GetInfo knows.
  EXPECT_EQ(svc.SetInfo("data/file.txt", FILE_INFO_FULLPATH, out), ERR_NOTIMPL);
}

TEST_F(OsFileServiceTest, FileWriteTimeInLocalTime) {
  tmp.Write("stamp.txt", "s");
  using namespace std::chrono;
  auto when = sys_days{year{2021} / 3 / 4} + hours{5} + minutes{6} + seconds{7} + milliseconds{89};
  fs::last_write_time(tmp.Sub("stamp.txt"), file_clock::from_sys(when));
  const char* oldTz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string savedTz = oldTz ? oldTz : "";
  // With the zone set to UTC, local time equals the time stamped on the file, whatever zone the
  // machine uses. tzset makes the C library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  SystemTime t = {};
  EXPECT_EQ(GetFileWriteTime(tmp.Sub("stamp.txt").c_str(), &t), nullptr);
  // The zone belongs to the whole process, so it is put back before the checks. A variable that
  // was unset is removed again, not left as an empty one.
  if (oldTz) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(t.year, 2021);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 4);
  EXPECT_EQ(t.dayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.hour, 5);
  EXPECT_EQ(t.minute, 6);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.millisecond, 89);
  // Eight different non-zero values, so a write to any field on the failing path would show in the
  // comparison.
  SystemTime untouched = {1, 2, 3, 4, 5, 6, 7, 8};
  SystemTime copy = untouched;
  EXPECT_EQ(GetFileWriteTime(tmp.Sub("none.txt").c_str(), &copy), ERR_UNKNOWN);
  EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
}

// The service mounted under the empty prefix serves the hooks.
class OsFileServiceHooksTest : public ::testing::Test {
 protected:
  // Hooks and mount table are shared by the whole process, so each test starts from reset hooks
  // and a new table.
  void SetUp() override {
    os::ForgetPathCache();
    FileHooksReset();
    FileMountTableInit(32);
  }
  void TearDown() override { FileMountTableFree(); }
  TempDir tmp;
};

TEST_F(OsFileServiceHooksTest, MixedCasePathsReachFilesThroughTheHooks) {
  tmp.Write("Data/Maps/Valley.map", "valley");
  ScopedChdir cd(tmp.Path());
  ASSERT_EQ(MountWin32FileService(), nullptr);
  EXPECT_EQ(FileMountCount(), 1);
  const char* err = ERR_UNKNOWN;
  std::unique_ptr<CFile> f(FileOpen("DATA\\maps\\VALLEY.MAP", 0x41, &err));
  ASSERT_TRUE(f);
  EXPECT_EQ(err, nullptr);
  char buf[6];
  EXPECT_EQ(f->Read(buf, 6, nullptr), nullptr);
  EXPECT_EQ(std::string(buf, 6), "valley");
  EXPECT_TRUE(FileExists("data/MAPS/valley.map"));
  FileFindData rec;
  ASSERT_EQ(FileFindFirst(&rec, "data/maps/"), nullptr);
  EXPECT_STREQ(rec.name, "Valley.map");
  EXPECT_EQ(FileFindNext(&rec), ERR_NOMOREFILES);
  EXPECT_EQ(FileFindClose(&rec), nullptr);
  // The closed record no longer names a service to pass the call to, so the hook answers itself,
  // with "FILE" where the service called directly gives "BADPARAMS".
  EXPECT_EQ(FileFindNext(&rec), ERR_FILE);
  EXPECT_EQ(FileMakeDir("DATA", "Saves"), nullptr);
  EXPECT_EQ(FileRename("data/maps/valley.map", "data/saves/Moved.map"), nullptr);
  EXPECT_EQ(tmp.Read("Data/Saves/Moved.map"), "valley");
  // The file is still open through f while it is renamed and deleted; POSIX allows this, as an
  // open descriptor does not depend on the name.
  EXPECT_EQ(FileDelete("data/SAVES/moved.MAP"), nullptr);
  EXPECT_EQ(FileRemoveDir("data", "saves"), nullptr);
  // The service's refusal comes back through the hook unchanged.
  EXPECT_EQ(FileOpen("../escape", 0x0E, &err), nullptr);
  EXPECT_EQ(err, ERR_ACCESSDENIED);
  UnmountWin32FileService();
  EXPECT_EQ(FileMountCount(), 0);
}

TEST_F(OsFileServiceHooksTest, MountNeedsATable) {
  // TearDown frees the table once more, so freeing has to tolerate a table that is already gone.
  FileMountTableFree();
  EXPECT_EQ(MountWin32FileService(), ERR_BADPARAMS);
  UnmountWin32FileService();  // nothing mounted: nothing happens
}

}  // namespace
