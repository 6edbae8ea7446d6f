#include "game/shell/config_ini.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "storage/pack_writer.h"
#include "game/shell/display_mode.h"
#include "testsupport/temp_dir.h"

namespace {

std::string PackOf(const std::vector<std::pair<std::string, std::string>>& files) {
  CPackWriter writer;
  for (const auto& f : files) writer.Add(f.first.c_str(), f.second.data(), uint32_t(f.second.size()));
  std::vector<uint8_t> bytes;
  EXPECT_EQ(writer.Build(&bytes), nullptr);
  return std::string(bytes.begin(), bytes.end());
}

std::string ReadThrough(const char* path) {
  const char* err = nullptr;
  uint32_t size = 0;
  char* data = FileReadAll(path, &err, &size);
  if (!data) return std::string("<") + (err ? err : "?") + ">";
  std::string text(data, size);
  CMemAllocator::Get()->Free(data);
  return text;
}

class ConfigIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    g_config = AppConfig();
  }
  void TearDown() override {
    UnmountConfigPacks("Config.ini");
    FileMountTableFree();
    FileHooksReset();
  }
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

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
  EXPECT_TRUE(g_config.splash);
  EXPECT_EQ(g_config.mainMenu, 1);
  EXPECT_EQ(g_config.debugKeys, 0);
  EXPECT_EQ(g_config.console, 0);
  EXPECT_EQ(g_config.aiEnabled, 1);
  EXPECT_EQ(g_config.defaultPlayerName, "Mira");
  EXPECT_EQ(g_config.singleplayerMap.size(), 255u);
  EXPECT_FALSE(g_config.profileSmart);  // a trigger of 0 turns smart mode off
  EXPECT_EQ(g_config.profileStart, 0);
  EXPECT_EQ(MountedPatchCount(), 2u);
  EXPECT_EQ(ReadThrough("assets/data/a.txt"), "patch1-a");  // first patch wins
  EXPECT_EQ(ReadThrough("assets/data/c.txt"), "patch2-c");
  EXPECT_EQ(ReadThrough("assets/DATA\\B.TXT"), "assets-b");
  EXPECT_EQ(ReadThrough("update/u.txt"), "update");
  EXPECT_EQ(ReadThrough("extra/x.txt"), "loose");
  UnmountConfigPacks("Config.ini");
  EXPECT_EQ(MountedPatchCount(), 0u);
  EXPECT_FALSE(FileExists("assets/data/b.txt"));
  EXPECT_FALSE(FileExists("extra/x.txt"));
}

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

TEST_F(ConfigIniTest, ProfileSmartModeAndPlainStart) {
  dir.Write("Config.ini",
            "[profile]\r\nStart=SMART\r\nFrameTimeTriggerOn=50\r\nFrameTimeTriggerOff=20\r\n"
            "FrameTimeTriggerOffStreak=5\r\nFile=prof.xml\r\n");
  ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
  EXPECT_TRUE(g_config.profileSmart);
  EXPECT_EQ(g_config.frameTimeTriggerOffStreak, 5);
  EXPECT_EQ(g_config.profileFile, "prof.xml");
  dir.Write("Config.ini", "[profile]\r\nStart=3\r\n");
  ASSERT_EQ(ReadConfigIni("Config.ini"), nullptr);
  EXPECT_FALSE(g_config.profileSmart);
  EXPECT_EQ(g_config.profileStart, 3);
}

TEST_F(ConfigIniTest, MissingFileShowsFatalErrorAndFails) {
  testing::internal::CaptureStderr();
  const char* err = ReadConfigIni("Config.ini");
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(err, nullptr);
  EXPECT_NE(text.find("MessageBox [Fatal Error] Error reading Config.ini file"), std::string::npos)
      << text;
  EXPECT_EQ(MountedPatchCount(), 0u);
}

TEST_F(ConfigIniTest, GameAreaStaysWithinTheScreenAndTheViewLimit) {
  SetVideoMode(false, 5000, 4000);
  EXPECT_LE(g_display.gameArea.right + 1, g_display.screenWidth);
  EXPECT_LE(g_display.gameArea.right + 1, kMaxGameAreaWidth);
  EXPECT_LE(g_display.gameArea.bottom + 1, kMaxGameAreaHeight);
  int32_t w = 0, h = 0;
  LargestSupportedMode(&w, &h);
  EXPECT_GT(w, 0);
  EXPECT_LE(w, kMaxGameAreaWidth);
  EXPECT_LE(h, kMaxGameAreaHeight);
  EXPECT_EQ(SetVideoMode(true, 123, 45), kNoDisplayMode);  // no such mode
  EXPECT_EQ(ChangeDisplayResolution(123, 45, 0), ERR_WHATAMESS);
}

}  // namespace

namespace {

TEST_F(ConfigIniTest, CheckIniFileTellsIniFilesFromOthers) {
  struct Case {
    const char* name;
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
    EXPECT_EQ(err ? std::string(err) : "null", c.error ? std::string(c.error) : "null") << c.name;
  }
  EXPECT_EQ(CheckIniFile("missing.ini"), ERR_FILENOTFOUND);
}

TEST_F(ConfigIniTest, ConfigThatIsNoIniFileIsFatal) {
  dir.Write("Config.ini", "[system]\nLogFile=x.log\n[mou");
  EXPECT_EQ(ReadConfigIni("Config.ini"), ERR_INVALIDFORMAT);
  EXPECT_TRUE(g_config.logFile.empty());  // nothing was stored
}

}  // namespace
