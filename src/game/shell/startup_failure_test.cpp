#include "game/shell/startup_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file.h"
#include "foundation/file_failure.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

class StartupFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    dir.Write("data/present.xml", "<x/>");
    WatchMissingFiles();
    ForgetMissingFile();
  }
  void TearDown() override {
    ForgetMissingFile();
    FileMountTableFree();
    FileHooksReset();
  }
  static bool Opens(const char* path, uint16_t mode = FILE_MODE_READ) {
    const char* err = nullptr;
    CFile* f = FileOpen(path, mode, &err);
    delete f;
    return f != nullptr;
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

// The kept path is the last one an open for reading did not find: a missing
// file, a file in a missing folder, a path no mount serves. Files found and
// files created leave it as it was.
TEST_F(StartupFailureTest, KeepsTheLastPathNotFound) {
  EXPECT_FALSE(Opens("data/absent.xml"));
  EXPECT_EQ(LastMissingFile(), "data/absent.xml");
  EXPECT_TRUE(Opens("data/present.xml"));
  EXPECT_TRUE(Opens("data/made.xml", FILE_MODE_WRITE | FILE_MODE_CREATE));
  EXPECT_EQ(LastMissingFile(), "data/absent.xml");
  EXPECT_FALSE(Opens("nofolder/inside.xml"));
  EXPECT_EQ(LastMissingFile(), "nofolder/inside.xml");
  // The open's own error still reaches its caller through the watcher.
  const char* err = nullptr;
  EXPECT_EQ(FileOpen("data/absent.xml", FILE_MODE_READ, &err), nullptr);
  EXPECT_STREQ(err, ERR_FILENOTFOUND);
  ForgetMissingFile();
  EXPECT_EQ(LastMissingFile(), "");
  FileMountTableFree();  // no mount serves any path now
  FileMountTableInit(32);
  EXPECT_FALSE(Opens("assets/terrain/terrains.xml"));
  EXPECT_EQ(LastMissingFile(), "assets/terrain/terrains.xml");
}

// Watching twice keeps one watcher (each open is seen once, not looped).
TEST_F(StartupFailureTest, WatchingTwiceKeepsOneWatcher) {
  const FileOpenFn watcher = FileOpen;
  WatchMissingFiles();
  EXPECT_EQ(FileOpen, watcher);
  EXPECT_FALSE(Opens("data/absent.xml"));
  EXPECT_EQ(LastMissingFile(), "data/absent.xml");
}

// The message names the file only for a not-found error: another error
// after a harmless missing file must not blame that file.
TEST_F(StartupFailureTest, TheMessageNamesTheFileOnlyForANotFoundError) {
  EXPECT_EQ(GameCannotStartText(ERR_FILENOTFOUND), "the game cannot start: FILENOTFOUND");
  EXPECT_FALSE(Opens("packs/skirmish.BFHP"));
  EXPECT_EQ(GameCannotStartText(ERR_FILENOTFOUND),
            "the game cannot start: packs/skirmish.BFHP is missing (FILENOTFOUND)");
  EXPECT_EQ(GameCannotStartText(ERR_PATHNOTFOUND),
            "the game cannot start: packs/skirmish.BFHP is missing (PATHNOTFOUND)");
  EXPECT_EQ(GameCannotStartText(ERR_INVALIDFORMAT), "the game cannot start: INVALIDFORMAT");
  EXPECT_EQ(GameCannotStartText(nullptr), "the game cannot start: UNKNOWN");
}

TEST_F(StartupFailureTest, AReportLastsUntilAGameStarts) {
  GameStarted();
  EXPECT_FALSE(GameCouldNotStart());
  ReportGameCannotStart(ERR_FILENOTFOUND);
  EXPECT_TRUE(GameCouldNotStart());
  GameStarted();
  EXPECT_FALSE(GameCouldNotStart());
}

// A service whose files are there but cannot be opened (a damaged
// directory), for the message that names such a file.
class BrokenService : public CFileService {
 public:
  CFile* Open(const char*, uint16_t, const char** errorOut) override {
    if (errorOut) *errorOut = ERR_INVALIDFORMAT;
    return nullptr;
  }
};

// A file that cannot be opened for another reason than its absence is named
// with that reason, for the error it failed with only; an open for writing
// (which some callers try before reading) is not noted.
TEST_F(StartupFailureTest, AFileThatCannotBeOpenedIsNamedForItsOwnError) {
  auto* broken = new BrokenService;
  ASSERT_EQ(FileMount("broken/", broken, 0), nullptr);
  EXPECT_FALSE(Opens("broken/w.xml", FILE_MODE_READ | FILE_MODE_WRITE));
  EXPECT_EQ(GameCannotStartText(ERR_INVALIDFORMAT), "the game cannot start: INVALIDFORMAT");
  EXPECT_FALSE(Opens("broken/game.xml"));
  EXPECT_EQ(LastMissingFile(), "");
  EXPECT_EQ(GameCannotStartText(ERR_INVALIDFORMAT),
            "the game cannot start: broken/game.xml cannot be opened (INVALIDFORMAT)");
  EXPECT_EQ(GameCannotStartText(ERR_READFAIL), "the game cannot start: READFAIL");
  ForgetMissingFile();
  EXPECT_EQ(GameCannotStartText(ERR_INVALIDFORMAT), "the game cannot start: INVALIDFORMAT");
  FileUnmount("broken/");
  delete broken;
}

// A read that failed inside a pack's file names that file, for that error.
TEST_F(StartupFailureTest, AFailedReadIsNamedForItsOwnError) {
  NoteFileReadFailure("data/objects.xml", ERR_READFAIL);
  EXPECT_EQ(GameCannotStartText(ERR_READFAIL), "the game cannot start: data/objects.xml cannot be read (READFAIL)");
  // A file that ended before a whole value says so, whatever its error.
  NoteFileReadFailure("data/env.42", ERR_READFAIL, true);
  EXPECT_EQ(GameCannotStartText(ERR_READFAIL), "the game cannot start: data/env.42 ends too early (READFAIL)");
  NoteFileReadFailure("data/env.42", ERR_EOF, true);
  EXPECT_EQ(GameCannotStartText(ERR_EOF), "the game cannot start: data/env.42 ends too early (EOF)");
  EXPECT_EQ(GameCannotStartText(ERR_INVALIDFORMAT), "the game cannot start: INVALIDFORMAT");
  ForgetMissingFile();
  EXPECT_EQ(GameCannotStartText(ERR_READFAIL), "the game cannot start: READFAIL");
}

// Names from data can be megabytes long: a message gives their first 200
// bytes (whole characters) and "...".
TEST_F(StartupFailureTest, LongNamesAreCutInTheMessage) {
  std::string name = "packs";
  for (int i = 0; i < 2000; ++i) name += "/" + std::string(200, 'g');
  EXPECT_FALSE(Opens((name + ".BFHP").c_str()));
  EXPECT_EQ(GameCannotStartText(ERR_PATHNOTFOUND),
            "the game cannot start: " + name.substr(0, 200) + "... is missing (PATHNOTFOUND)");
  // A cut never splits a character of UTF-8 text.
  const std::string wide = std::string(199, 'a') + "\xC3\xA9" + std::string(100, 'b');
  EXPECT_EQ(CutName(wide), std::string(199, 'a') + "...");
  EXPECT_EQ(CutName("short"), "short");
}

}  // namespace
