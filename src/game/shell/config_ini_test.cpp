/*
 * These tests run the Config.ini reader on real files in a temporary folder that is also the
 * working directory, so every path is relative. Most write a Config.ini, call ReadConfigIni and
 * then look at g_config, at files read through the mounts, at captured stderr or at the log. The
 * fixture builds the mount table before a test and undoes the mounts after it, since table,
 * settings and log are global to the process. One test leaves the ini file aside and drives
 * SetVideoMode through a table of screen sizes, and another feeds CheckIniFile directly.
 */
#include "game/shell/config_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "storage/pack_writer.h"
#include "game/shell/display_mode.h"
#include "os/display.h"
#include "testsupport/temp_dir.h"

namespace {

// Builds a pack in memory and answers its bytes as a string, so that it can be written like a text
// file. The string is made from a range, not from a C string, so zero bytes in the pack are kept.
// A failed Build marks the test as failed but does not stop it.
std::string PackOf(const std::vector<std::pair<std::string, std::string>>& files) {
  CPackWriter writer;
  for (const auto& f : files) writer.Add(f.first.c_str(), f.second.data(), uint32_t(f.second.size()));
  std::vector<uint8_t> bytes;
  EXPECT_EQ(writer.Build(&bytes), nullptr);
  return std::string(bytes.begin(), bytes.end());
}

// Reads a file through the mount table. A failure comes back as the error name in angle brackets,
// so a failed comparison shows why the file could not be read instead of an empty text.
std::string ReadThrough(const char* path) {
  const char* err = nullptr;
  uint32_t size = 0;
  char* data = FileReadAll(path, &err, &size);
  if (!data) return std::string("<") + (err ? err : "?") + ">";
  std::string text(data, size);
  // The buffer belongs to the caller. The text has been copied with its explicit size by now, so
  // the buffer can go back to the allocator.
  CMemAllocator::Get()->Free(data);
  return text;
}

class ConfigIniTest : public ::testing::Test {
 protected:
  // The mount table must exist before the Win32 service can be mounted in it. The settings are
  // reset because g_config would otherwise carry the values of the test before.
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    g_config = AppConfig();
  }
  // UnmountConfigPacks reads Config.ini again to find its mounts, so it runs while the temporary
  // folder still exists and before the mount table is freed. Some tests have already unmounted or
  // never wrote the file, so the call has to cope with both.
  void TearDown() override {
    UnmountConfigPacks("Config.ini");
    FileMountTableFree();
    FileHooksReset();
  }
  // Must stay declared before `cd`, which is built from its path; members are destroyed in reverse
  // order, so `cd` goes first.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

// Covers one file with every kind of section. Both patches hold data/a.txt, only p2.pak holds
// data/c.txt and only the assets pack holds data/b.txt, so each read below shows which pack
// answered.
TEST_F(ConfigIniTest, SectionsMountsAndPatchOrder) {
  dir.Write("assets.pak", PackOf({{"data/a.txt", "assets-a"}, {"data/b.txt", "assets-b"}}));
  dir.Write("p1.pak", PackOf({{"data/a.txt", "patch1-a"}}));
  dir.Write("p2.pak", PackOf({{"data/a.txt", "patch2-a"}, {"data/c.txt", "patch2-c"}}));
  dir.Write("bad.pak", "not a pack at all, just text");
  dir.Write("update.pak", PackOf({{"u.txt", "update"}}));
  dir.Write("loose/x.txt", "loose");
  dir.Write("Config.ini",
            "[system]\r\nNoSplash=0\r\nMainMenu=1\r\nDebugKeys=0\r\nConsole=0\r\nAIEnabled=1\r\n"
            "DefaultPlayerName=Mira\r\nSinglepalyerMap=" + std::string(300, 'm') + "\r\n"
            "[profile]\r\nStart=smart\r\nFrameTimeTriggerOn=50\r\nFrameTimeTriggerOff=20\r\n"
            "FrameTimeTriggerOffStreak=0\r\n"
            "[mount]\r\nextra/=Trans, loose/\r\n"
            "[Patches]\r\np1.pak=\r\nmissing.pak=\r\nbad.pak=\r\np2.pak=\r\n");
  ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
  // The key is a negative one: NoSplash=0 turns the splash on.
  EXPECT_TRUE(g_config.splash);
  EXPECT_EQ(g_config.mainMenu, 1);
  EXPECT_EQ(g_config.debugKeys, 0);
  EXPECT_EQ(g_config.console, 0);
  EXPECT_EQ(g_config.aiEnabled, 1);
  EXPECT_EQ(g_config.defaultPlayerName, "Mira");
  // The 300 characters written are cut to 255.
  EXPECT_EQ(g_config.singleplayerMap.size(), 255u);
  EXPECT_FALSE(g_config.profileSmart);  // a trigger of 0 turns smart mode off
  // "smart" is a word and not a number, so the numeric start stays 0.
  EXPECT_EQ(g_config.profileStart, 0);
  // Four packs are listed; missing.pak does not exist and bad.pak is no pack, which leaves 4 - 2 =
  // 2.
  EXPECT_EQ(MountedPatchCount(), 2u);
  EXPECT_EQ(ReadThrough("assets/data/a.txt"), "patch1-a");  // first patch wins
  // The first patch lacks this file, so the search has to go on to the next pack.
  EXPECT_EQ(ReadThrough("assets/data/c.txt"), "patch2-c");
  // Names are found whatever their case and with either slash.
  EXPECT_EQ(ReadThrough("assets/DATA\\B.TXT"), "assets-b");
  EXPECT_EQ(ReadThrough("update/u.txt"), "update");
  EXPECT_EQ(ReadThrough("extra/x.txt"), "loose");
  // Called here so that its effect can be checked; TearDown calls it a second time, when nothing
  // of these mounts is left.
  UnmountConfigPacks("Config.ini");
  EXPECT_EQ(MountedPatchCount(), 0u);
  EXPECT_FALSE(FileExists("assets/data/b.txt"));
  EXPECT_FALSE(FileExists("extra/x.txt"));
}

// The patch pack is valid and listed, so the missing assets.pak is the only reason that nothing is
// mounted.
TEST_F(ConfigIniTest, WithoutAssetsPackNoPatchesAreMounted) {
  dir.Write("p1.pak", PackOf({{"data/a.txt", "patch1-a"}}));
  dir.Write("Config.ini", "[system]\r\n[Patches]\r\np1.pak=\r\n");
  ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
  EXPECT_EQ(MountedPatchCount(), 0u);
  EXPECT_FALSE(FileExists("assets/data/a.txt"));
  EXPECT_FALSE(g_config.splash);  // NoSplash absent: no splash
  EXPECT_EQ(g_config.mainMenu, 0);
  EXPECT_EQ(g_config.debugKeys, 1);
}

// "SMART" here and "smart" in the test above show that case does not matter; what differs is the
// streak, 5 instead of 0.
TEST_F(ConfigIniTest, ProfileSmartModeAndPlainStart) {
  dir.Write("Config.ini",
            "[profile]\r\nStart=SMART\r\nFrameTimeTriggerOn=50\r\nFrameTimeTriggerOff=20\r\n"
            "FrameTimeTriggerOffStreak=5\r\nFile=prof.xml\r\n");
  ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
  EXPECT_TRUE(g_config.profileSmart);
  EXPECT_EQ(g_config.frameTimeTriggerOffStreak, 5);
  EXPECT_EQ(g_config.profileFile, "prof.xml");
  dir.Write("Config.ini", "[profile]\r\nStart=3\r\n");
  // g_config is deliberately not reset before this second read: smart mode is still on from the
  // first one, so the check below proves that a plain number switches it off.
  ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
  EXPECT_FALSE(g_config.profileSmart);
  EXPECT_EQ(g_config.profileStart, 3);
}

TEST_F(ConfigIniTest, MissingFileShowsFatalErrorAndFails) {
  testing::internal::CaptureStderr();
  const char* err = ReadConfigIni("Config.ini");
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(err, nullptr);
  // Only the start of the message is compared, because the folder and the reason that follow
  // depend on the machine.
  EXPECT_NE(text.find("MessageBox [Fatal Error] Error reading Config.ini file"), std::string::npos)
      << text;
  EXPECT_EQ(MountedPatchCount(), 0u);
}

// The first name fails because its folder does not exist, the second because of its length of
// 300000 characters, of which the message may show 200 and "...".
TEST_F(ConfigIniTest, ALogFileThatCannotBeOpenedIsReportedWithItsReason) {
  struct Case {
    std::string value;
    std::string shown;  // the name as the message gives it
  } cases[] = {
      {"nofolder/x.log", "nofolder/x.log"},
      {std::string(300000, 'L'), std::string(200, 'L') + "..."},
  };
  for (const Case& c : cases) {
    dir.Write("Config.ini", "[system]\r\nLogFile=" + c.value + "\r\n");
    testing::internal::CaptureStderr();
    // A log that cannot be opened is reported but is not fatal: the read still succeeds.
    EXPECT_EQ(ReadConfigIni("Config.ini"), nullptr);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(GetLog()->HasFile());
    const std::string said = "the log file \"" + c.shown + "\" of Config.ini could not be opened: the file could not be created (";
    EXPECT_NE(text.find(said), std::string::npos) << text.substr(0, 400);
    // Bounds the whole output, so the long name cannot slip in uncut at some other place.
    EXPECT_LT(text.size(), 600u);
    // Each pass unmounts while its own Config.ini is still there, since the next pass overwrites
    // the file that the unmounting reads.
    UnmountConfigPacks("Config.ini");
  }
  // A log that opens says nothing.
  dir.Write("Config.ini", "[system]\r\nLogFile=good.log\r\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadConfigIni("Config.ini"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("could not be opened"), std::string::npos);
  EXPECT_TRUE(GetLog()->HasFile());
  // The log is global and would stay open beyond this test.
  GetLog()->Close();
}

// The game area for a table of screens and requested sizes, on the headless
// display (modes 640 x 480, 800 x 600, 1024 x 768, 1280 x 720, 1280 x 1024,
// 1920 x 1080, indexed from 0): a full-screen request switches the screen's
// mode and answers the index of the mode before; a windowed one keeps the
// screen. The area is cut to the screen, at least 1 x 1, and centred.
TEST_F(ConfigIniTest, GameAreaIsTheRequestCutToTheScreenAndCentred) {
  ASSERT_TRUE(os::VideoInit(os::VideoBackend::Headless)) << "the table is the headless display's";
  // Gives the first rows their known 1024 x 768 screen; the windowed rows do not set one
  // themselves.
  ASSERT_NE(SetVideoMode(true, 1024, 768), kNoDisplayMode);
  struct Case {
    bool fullScreen;
    int32_t width, height;
    uint16_t answer;
    // The state expected after the call. The area is given as a size, not as the inclusive right
    // and bottom edges.
    int32_t areaWidth, areaHeight, screenWidth, screenHeight, offsetX, offsetY;
  };
  const Case cases[] = {
      {false, 800, 600, kNoDisplayMode, 800, 600, 1024, 768, 112, 84},
      {false, 1024, 768, kNoDisplayMode, 1024, 768, 1024, 768, 0, 0},
      {false, 5000, 4000, kNoDisplayMode, 1024, 768, 1024, 768, 0, 0},
      {false, 2000, 300, kNoDisplayMode, 1024, 300, 1024, 768, 0, 234},
      {false, 0, -5, kNoDisplayMode, 1, 1, 1024, 768, 511, 383},
      {true, 1920, 1080, 2, 1920, 1080, 1920, 1080, 0, 0},
      {false, 1500, 1150, kNoDisplayMode, 1500, 1080, 1920, 1080, 210, 0},
      {false, 5000, 4000, kNoDisplayMode, 1920, 1080, 1920, 1080, 0, 0},
      {true, 1280, 1024, 5, 1280, 1024, 1280, 1024, 0, 0},
      {true, 123, 45, kNoDisplayMode, 1280, 1024, 1280, 1024, 0, 0},  // no such mode: unchanged
      {true, 1024, 768, 4, 1024, 768, 1024, 768, 0, 0},
  };
  // The rows depend on their order, because each starts from the screen the row before left.
  // Window 1500 x 1150 comes after the switch to 1920 x 1080, so its height is cut to 1080 and its
  // offset is (1920 - 1500) / 2 = 210. Likewise the full-screen 1280 x 1024 answers 5, the index
  // of 1920 x 1080.
  for (const Case& c : cases) {
    const std::string label = std::string(c.fullScreen ? "full screen " : "window ") + std::to_string(c.width) +
                              " x " + std::to_string(c.height);
    EXPECT_EQ(SetVideoMode(c.fullScreen, c.width, c.height), c.answer) << label;
    const TRect& a = g_display.gameArea;
    EXPECT_EQ(a.left, 0) << label;
    EXPECT_EQ(a.top, 0) << label;
    // The right and bottom edges are inclusive, so the size is one more.
    EXPECT_EQ(a.right + 1, c.areaWidth) << label;
    EXPECT_EQ(a.bottom + 1, c.areaHeight) << label;
    EXPECT_EQ(g_display.screenWidth, c.screenWidth) << label;
    EXPECT_EQ(g_display.screenHeight, c.screenHeight) << label;
    EXPECT_EQ(g_display.offsetX, c.offsetX) << label;
    EXPECT_EQ(g_display.offsetY, c.offsetY) << label;
  }
  // The largest listed mode within 1920 x 1200.
  int32_t w = 0, h = 0;
  LargestSupportedMode(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  // No listed mode has this size; the limit 0 accepts any refresh rate and so cannot be the cause.
  EXPECT_EQ(ChangeDisplayResolution(123, 45, 0), ERR_WHATAMESS);
  EXPECT_EQ(ChangeDisplayResolution(1280, 720, 30), ERR_WHATAMESS) << "60 Hz is above the limit";
  EXPECT_EQ(ChangeDisplayResolution(640, 480, 0), ERR_WHATAMESS) << "mode 0 is never chosen";
}

}  // namespace

namespace {

TEST_F(ConfigIniTest, CheckIniFileTellsIniFilesFromOthers) {
  struct Case {
    const char* name;
    // A std::string, because the row with the NUL byte needs its length: its 10 bytes include the
    // NUL and the "w" after it. As a C string it would end at the NUL and look like a good file.
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"plain", "[system]\r\nLogFile=a.log\r\n", nullptr},
      {"comments and blanks first", ";note\n\n  \t\n[a]\nk=v ;c\n\n", nullptr},
      {"no line end at the end", "[a]\nk=v", nullptr},
      {"value-only lines", "[Patches]\np1.pak\np2.pak\n", nullptr},
      {"header with comment", "[mount] ;prefix=type\n", nullptr},
      {"empty", "", ERR_INVALIDFORMAT},
      {"only comments", ";a\n;b\n", ERR_INVALIDFORMAT},
      {"cut off in a header", "[system]\nA=1\n[pro", ERR_INVALIDFORMAT},
      {"key before any header", "A=1\n[system]\n", ERR_INVALIDFORMAT},
      {"NUL byte", std::string("[a]\nk=v\0w\n", 10), ERR_INVALIDFORMAT},
      {"control byte", "[a]\nk=\x01\n", ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    dir.Write("t.ini", c.text);
    const char* err = CheckIniFile("t.ini");
    // Both sides become std::string so that the text is compared and not the address; null is
    // spelled out, as no string can be built from it.
    EXPECT_EQ(err ? std::string(err) : "null", c.error ? std::string(c.error) : "null") << c.name;
  }
  EXPECT_EQ(CheckIniFile("missing.ini"), ERR_FILENOTFOUND);
}

// The complete [system] section before the cut-off header must not be applied either, so the check
// has to come before any value is stored.
TEST_F(ConfigIniTest, ConfigThatIsNoIniFileIsFatal) {
  dir.Write("Config.ini", "[system]\nLogFile=x.log\n[mou");
  EXPECT_EQ(ReadConfigIni("Config.ini"), ERR_INVALIDFORMAT);
  EXPECT_TRUE(g_config.logFile.empty());  // nothing was stored
}

// The text the global log received while it was open.
class LogText {
 public:
  // Opens the log in the working directory, which is the fixture's folder; create it before the
  // call whose lines are wanted.
  explicit LogText(TempDir* dir) : m_dir(dir) { EXPECT_EQ(GetLog()->Open("capture.log"), nullptr); }
  // Also closes the log when a failed ASSERT leaves the test before Text is called.
  ~LogText() { Stop(); }
  // Closes the log before reading, so that the file is complete; nothing logged later is captured.
  std::string Text() {
    Stop();
    return m_dir->Read("capture.log");
  }

 private:
  // Runs twice when Text was called, once from there and once from the destructor; m_open makes
  // the second run do nothing.
  void Stop() {
    if (!m_open) return;
    GetLog()->Close();
    DeleteLog();
    m_open = false;
  }
  // Not owned: the folder belongs to the fixture and must outlive this object.
  TempDir* m_dir;
  bool m_open = true;
};

// A number key whose value the program cannot use keeps its default, and
// the log says which file, section and key, the value (cut when long) and
// what is used; good values, and absent keys, say nothing.
TEST_F(ConfigIniTest, ValuesThatCannotBeUsedKeepTheDefaultAndAreLogged) {
  struct Case {
    std::string ini;
    // A pointer to member, so that one loop can check a different setting in each row.
    int32_t AppConfig::*field;
    int32_t value;
    std::string line;  // the log line, empty for none
  } cases[] = {
      {"[system]\r\nMainMenu=abc\r\n", &AppConfig::mainMenu, 0,
       "Config.ini [system] MainMenu=abc: not a number; 0 is used"},
      {"[system]\r\nMainMenu=12abc\r\n", &AppConfig::mainMenu, 0,
       "Config.ini [system] MainMenu=12abc: not a number; 0 is used"},
      {"[system]\r\nConsole=99999999999\r\n", &AppConfig::console, 1,
       "Config.ini [system] Console=99999999999: a number of more than 32 bits; 1 is used"},
      {"[system]\r\nDebugKeys=\r\n", &AppConfig::debugKeys, 1, "Config.ini [system] DebugKeys=: not a number; 1 is used"},
      {"[system]\r\nMainMenu=" + std::string(300000, '7') + "\r\n", &AppConfig::mainMenu, 0,
       "Config.ini [system] MainMenu=" + std::string(200, '7') + "...: a number of more than 32 bits; 0 is used"},
      {"[system]\r\nMainMenu=1\r\nConsole=0x10\r\n", &AppConfig::console, 16, ""},
      {"[system]\r\nMainMenu=-7\r\n", &AppConfig::mainMenu, -7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini.substr(0, 60));
    // Without the reset a value kept from the row before could pass for the default.
    g_config = AppConfig();
    dir.Write("Config.ini", c.ini);
    std::string log;
    {
      LogText capture(&dir);
      ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
      log = capture.Text();
    }
    EXPECT_EQ(g_config.*c.field, c.value);
    if (c.line.empty()) {
      // Every line about a rejected value ends in "is used", so its absence shows that the value
      // was accepted, even if the log holds other lines.
      EXPECT_EQ(log.find("is used"), std::string::npos) << log.substr(0, 400);
    } else {
      EXPECT_NE(log.find(c.line), std::string::npos) << log.substr(0, 600);
      // The row with 300000 digits must be logged with 200 of them, which keeps the log below this
      // size.
      EXPECT_LT(log.size(), 1000u);
    }
    UnmountConfigPacks("Config.ini");
  }
}

// A file without [system] runs with every switch at its default (the
// settings file instead of the front end), and says so; [Sound] Volume,
// which nothing reads, is named when its value looks like a setting that
// failed.
TEST_F(ConfigIniTest, NoSystemSectionAndAnUnreadVolumeAreLogged) {
  struct Case {
    const char* ini;
    const char* line;  // null: no line with "Config.ini" but the others
  } cases[] = {
      {"[Sound]\r\nVolume=100\r\n",
       "Config.ini has no [system] section: every [system] setting keeps its default (MainMenu 0: "
       "data/settings.xml is started)"},
      {"[system]\r\nMainMenu=1\r\n[Sound]\r\nVolume=100000\r\n",
       "Config.ini [Sound] Volume=100000: not read by the game, whose volumes are the player's options; nothing is "
       "changed"},
      {"[system]\r\nMainMenu=1\r\n[Sound]\r\nVolume=-100\r\n",
       "Config.ini [Sound] Volume=-100: not read by the game, whose volumes are the player's options; nothing is "
       "changed"},
      {"[system]\r\nMainMenu=1\r\n[Sound]\r\nVolume=100\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    g_config = AppConfig();
    dir.Write("Config.ini", c.ini);
    std::string log;
    {
      LogText capture(&dir);
      ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
      log = capture.Text();
    }
    if (c.line) {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    } else {
      // Stricter than a search for one message: a volume of 100 beside a [system] section must not
      // have Config.ini mentioned at all.
      EXPECT_EQ(log.find("Config.ini"), std::string::npos) << log;
    }
    UnmountConfigPacks("Config.ini");
  }
}

}  // namespace
