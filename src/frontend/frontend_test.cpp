/*
 * Tests the front end around its menus: version text, player options and their file, the menu
 * frame, questions, the adventure list and the translations of the bundled layouts. FrontEndFiles
 * gives each test a temporary current folder reached through the file hooks, and MenuFrame adds a
 * headless desktop with a menu frame on it. Much of the state is global (options, display,
 * constants, frame), so the fixtures reset it or the test puts it back. Menu switches and answers
 * travel as messages, so a test flushes the host before it looks at their effect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/translation_table.h"
#include "frontend/adventure_menu.h"
#include "frontend/game_menus.h"
#include "frontend/main_menu.h"
#include "frontend/menu_frame.h"
#include "frontend/player_options.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_description.h"
#include "game/shell/game_settings.h"
#include "gfx/desktop.h"
#include "testsupport/temp_dir.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"

namespace {

// The upper 16 bits are the first part, the next byte the second and the low byte the third:
// 0x00011005 is 1, 0x10 = 16 and 5. A third part of zero is left out, otherwise it takes two
// digits.
TEST(FrontEndVersion, FormatsTwoOrThreeParts) {
  EXPECT_EQ(FormatVersion(0x00011000), "1.16");
  EXPECT_EQ(FormatVersion(0x00011005), "1.16.05");
  EXPECT_EQ(FormatVersion(0x00020A00), "2.10");
}

TEST(PlayerOptions, GameSpeedConvertsBothWays) {
  const struct {
    // The speeds rise by 23 an option from 700: 14 gives 700 + 322 = 1022 and 50 gives 1850.
    // Option 100 gives 3001, one more than that line would.
    int32_t option, speed;
  } table[] = {{0, 700}, {100, 3001}, {14, 1022}, {50, 1850}};
  for (const auto& t : table) EXPECT_EQ(GameSpeedFromOption(t.option), t.speed) << t.option;
  EXPECT_EQ(OptionFromGameSpeed(3000), 99);  // no option gives 3000: the one below
  EXPECT_EQ(OptionFromGameSpeed(700), 0);
  // One above option 14's 1022 still reads as 14, since a speed between two options goes to the
  // lower one.
  EXPECT_EQ(OptionFromGameSpeed(1023), 14);
  // Every option's speed reads back as that option, never the one below.
  for (int32_t option = 0; option <= 100; ++option)
    EXPECT_EQ(OptionFromGameSpeed(GameSpeedFromOption(option)), option) << option;
}

TEST(PlayerOptions, KeysAreInTheTablesOrder) {
  const char* keys[] = {"ReverseSpeakers", "NoObjectAnimations", "NoWaterAnimation", "Music", "SoundFX",
                        "NatureSounds", "Speech", "Conversations", "GameSpeed", "ScrollSpeed", "SoundVolume",
                        "MusicVolume", "SpeechVolume", "Resolution"};
  TZNOptions o;
  for (int32_t i = 0; i < TZNOptions::kCount; ++i) EXPECT_STREQ(TZNOptions::Key(i), keys[i]);
  // Fields are addressed by the same index as the keys, so 8 is GameSpeed with its default 14 and
  // 13 is Resolution, where -1 means none chosen.
  EXPECT_EQ(o.Field(8), 14);
  EXPECT_EQ(o.Field(13), -1);
}

// A folder reached through the file hooks, for "znSettings.ini".
class FrontEndFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes the temporary folder current first, so that relative names such as "znSettings.ini"
    // land there and not in the folder the tests were started from.
    chdir = std::make_unique<ScopedChdir>(dir.Path());
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    // The options are global and would otherwise carry over from the test before.
    g_options = TZNOptions();
  }
  void TearDown() override {
    // Closing the frame writes the settings file, so it comes first, while the file hooks are
    // mounted and the temporary folder is still current.
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    FileMountTableFree();
    chdir.reset();
  }
  void Write(const char* name, const std::string& text) { std::ofstream(dir.Path() + "/" + name) << text; }
  std::string Read(const char* name) {
    std::ifstream in(dir.Path() + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir dir;
  std::unique_ptr<ScopedChdir> chdir;
};

TEST_F(FrontEndFiles, OptionsWithoutReverseSpeakersAreIgnored) {
  // Without ReverseSpeakers the whole section is skipped: GameSpeed stays at 14 although the file
  // says 40. In the second file the key is present, and each value is then judged on its own.
  Write("znSettings.ini", "[Options]\nGameSpeed=40\nMusic=0\n");
  TZNOptions o;
  LoadOptions(&o);
  EXPECT_EQ(o.GameSpeed, 14);
  EXPECT_EQ(o.Music, 1);
  Write("znSettings.ini", "[Options]\nReverseSpeakers=1\nGameSpeed=40\nMusic=loud\nResolution=2\n");
  LoadOptions(&o);
  EXPECT_EQ(o.ReverseSpeakers, 1);
  EXPECT_EQ(o.GameSpeed, 40);
  EXPECT_EQ(o.Music, 1);  // not a number: unchanged
  EXPECT_EQ(o.Resolution, 2);
}

TEST_F(FrontEndFiles, SavedOptionsRoundTrip) {
  TZNOptions o;
  o.SoundVolume = 7;
  o.Resolution = 1;
  SaveOptions(o);
  const std::string text = Read("znSettings.ini");
  EXPECT_NE(text.find("SoundVolume=7"), std::string::npos) << text;
  TZNOptions back;
  // Starts from a value that differs from the saved one, so the comparison below can only hold if
  // loading overwrote it.
  back.SoundVolume = 99;
  LoadOptions(&back);
  EXPECT_TRUE(back == o);
}

TEST_F(FrontEndFiles, TheActiveResolutionChosenAgainSwitchesNothing) {
  // Res3 is missing, so the list ends after two entries and Res4_x is never reached.
  Write("consts.ini", "[Resolutions]\nRes1_x=800\nRes1_y=600\nRes2_x=1024\nRes2_y=768\nRes4_x=1\n");
  CHashIni consts(16, 64, nullptr, false);
  ASSERT_EQ(consts.Load("consts.ini"), nullptr);
  CHashIni* old = g_constIni;
  g_constIni = &consts;
  ForgetResolutions();
  ASSERT_TRUE(ReadResolutions());
  EXPECT_EQ(Resolutions().size(), 2u);  // up to the first missing Res%d_x
  const DisplayState display = g_display;
  // The screen already has the size of the second entry, index 1, while the option still says 0.
  // Choosing 1 must store the index without a reload, so what counts is the actual screen size and
  // not the old index.
  g_display.screenWidth = 1024, g_display.screenHeight = 768;
  g_menuReload = false;
  g_options.Resolution = 0;
  TZNOptions chosen = g_options;
  chosen.Resolution = 1;
  EXPECT_TRUE(ApplyOptions(&chosen));
  EXPECT_FALSE(g_menuReload);
  EXPECT_EQ(g_options.Resolution, 1);
  int32_t w = 0, h = 0;
  GetConfiguredResolution(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  // None cannot be chosen: the current index stays.
  chosen.Resolution = -1;
  ApplyOptions(&chosen);
  EXPECT_EQ(g_options.Resolution, 1);
  // Puts the globals back: consts is local to this test, so g_constIni must not go on pointing to
  // it, and the list read from it is dropped.
  g_display = display;
  g_constIni = old;
  ForgetResolutions();
}

// Constructed minus destroyed test menus, which shows whether a replaced menu was deleted.
int g_liveMenus = 0;

// A menu with no layout; message 0x4000 asks it to switch twice.
class TestMenu : public CZNUIMenu {
 public:
  explicit TestMenu(int32_t tag, bool focusText = false) : tag(tag), focusText(focusText) { ++g_liveMenus; }
  ~TestMenu() override { --g_liveMenus; }
  const char* LoadMenuLayout() override { return nullptr; }
  void OnCreate() override {
    TShortRect r{0, 0, 199, 99};
    SetRect(r, false, false);
    if (focusText) {
      TShortRect t{10, 10, 60, 30};
      auto* text = new CUITextW(this, &t, kUiVisible, 77, 0);
      if (Desktop()) Desktop()->SetFocus(text);
    }
    CUITemplateDlg::OnCreate();
  }
  int32_t OnMessage(HeapMessage* msg) override {
    // Both switches are requested while this menu is still running its own handler, so it has to
    // survive until the handler returns.
    if (msg->id == 0x4000) {
      g_menuFrame->SwitchMenu(new TestMenu(2));
      g_menuFrame->SwitchMenu(new TestMenu(3));
      return 0;
    }
    if (msg->id == 0x4001) {
      g_menuFrame->StartGame(new TZNGameSingleSettings());
      g_menuFrame->Quit();
      return 0;
    }
    return CZNUIMenu::OnMessage(msg);
  }
  int32_t tag;
  bool focusText;
};

class MenuFrame : public FrontEndFiles {
 protected:
  void SetUp() override {
    FrontEndFiles::SetUp();
    host = std::make_unique<CUIHeadlessHost>(640, 480);
    SetFrontEndDesktop(host->Desktop());
    LoadMenuBackground(&settings);
    ASSERT_NE(g_menuFrame, nullptr);
  }
  void TearDown() override {
    // The base class closes the frame and detaches the desktop first; only then may the settings
    // and the host that provides the desktop go.
    FrontEndFiles::TearDown();
    delete settings;
    host.reset();
  }
  TestMenu* Current() { return dynamic_cast<TestMenu*>(g_menuFrame->GetCurrentMenu()); }
  std::unique_ptr<CUIHeadlessHost> host;
  TZNBasicGameSettings* settings = nullptr;
};

TEST_F(MenuFrame, TwoSwitchesInOneHandlerShowTheSecond) {
  g_menuFrame->SwitchMenu(new TestMenu(1));
  EXPECT_EQ(g_menuFrame->GetCurrentMenu(), nullptr);  // deferred
  host->Flush();
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->tag, 1);
  // Centred on the desktop, shown.
  EXPECT_EQ(Current()->Rect().left, 220);
  EXPECT_EQ(Current()->Rect().top, 190);
  EXPECT_TRUE(Current()->GetStyle() & kUiVisible);
  g_menuFrame->PostWindowMessage(Current(), 0x4000, 0, 0, 0);
  host->Flush();
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->tag, 3);
  // One live menu means that both the replaced menu 1 and the overtaken menu 2 were deleted.
  EXPECT_EQ(g_liveMenus, 1);
  EXPECT_EQ(host->Desktop()->GetFocus(), Current());
}

TEST_F(MenuFrame, StartGameThenQuitEndsWithoutAGame) {
  g_menuFrame->SwitchMenu(new TestMenu(1));
  host->Flush();
  g_menuFrame->PostWindowMessage(Current(), 0x4001, 0, 0, 0);
  host->Flush();
  // The later Quit wins over the game start, so the result is 0. The settings given to StartGame
  // have still arrived in the fixture's pointer, and TearDown deletes them.
  EXPECT_EQ(g_menuFrame->GetResult(), 0);
  EXPECT_NE(settings, nullptr);  // stored already
}

// A new menu normally receives the focus itself, as the test of two switches shows; a text control
// focused during OnCreate must not lose it to the menu.
TEST_F(MenuFrame, ATextFieldFocusedInOnCreateKeepsTheFocus) {
  g_menuFrame->SwitchMenu(new TestMenu(1, true));
  host->Flush();
  ASSERT_NE(Current(), nullptr);
  CWindow* focus = host->Desktop()->GetFocus();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->GetId(), 77);
}

TEST_F(MenuFrame, ClosingTheFrameWritesTheSettingsFile) {
  g_menuFrame->GetOptionsIni()->SetString("Editor", "LastMap", "packs/x");
  g_menuFrame->Quit();
  CloseMenuFrame();
  // The whole file is compared, so the CRLF line ends and the blank line after the section are
  // part of the expectation.
  EXPECT_EQ(Read("znSettings.ini"), "[Editor]\r\nLastMap=packs/x\r\n\r\n");
}

// The asking window of a question: records the answer and whether it was
// shown again.
class Asker : public CUITemplateDlg {
 public:
  explicit Asker(CWindow* parent) : CUITemplateDlg(parent) {}
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id == kMenuMsgAnswer) {
      answer = static_cast<int32_t>(msg->param1);
      ModifyStyle(kUiVisible, 0, true);
      return 0;
    }
    return CUITemplateDlg::OnMessage(msg);
  }
  // -1 stands for no answer yet, so it cannot be confused with the 1 expected for "no".
  int32_t answer = -1;
};

// The temporary folder holds no layout for the question, so it cannot be shown and answers by
// itself. The answer comes as a message, hence the flush, and the asker must be visible
// afterwards.
TEST_F(MenuFrame, AQuestionWithoutItsLayoutAnswersNo) {
  auto* asker = new Asker(host->Desktop());
  AskQuestion(asker, "Do you really want to quit?");
  host->Flush();
  EXPECT_EQ(asker->answer, 1);
  EXPECT_TRUE(asker->GetStyle() & kUiVisible);
  delete asker;
}

// Titles by game path; a path it does not know cannot be read.
const char* FakeDescriptions(const char* gamePath, CZNGameData* game, CZNPlayerData*, CZNMapData*) {
  const std::string path = gamePath;
  const struct {
    const char* path;
    const char* title;
  } known[] = {{"adventures/b", "beta"}, {"adventures/a", "Alpha"}, {"adventures/UP", "Upper"},
               {"adventures/sub", "Folder"}, {"adventures/c", "Gamma"}};
  for (const auto& k : known) {
    if (path == k.path) {
      game->name = k.title;
      game->adventure = 1;
      return nullptr;
    }
  }
  return ERR_FILENOTFOUND;
}

TEST_F(FrontEndFiles, AdventuresAreListedByTitleWithoutFoldersOrUnreadableFiles) {
  SetGameDescriptionLoader(FakeDescriptions);
  // "sub" and "c" have titles in the fake loader, so their absence from the list can only come
  // from being a folder and from the .txt extension. "broken" has the right extension but no
  // title. UP.BFHP checks that the extension's case does not matter.
  for (const char* f : {"adventures/b.bfhp", "adventures/a.bfhp", "adventures/UP.BFHP", "adventures/c.txt",
                        "adventures/broken.bfhp"})
    dir.Write(f, "x");
  dir.Write("adventures/sub.bfhp/inner", "x");
  std::vector<AdventureEntry> list;
  EXPECT_EQ(ListAdventures(&list), nullptr);
  // The loader is global, so it is reset before the assertions, one of which could end the test
  // early.
  SetGameDescriptionLoader(nullptr);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].title, "Alpha");
  EXPECT_EQ(list[0].file, "a");
  // "beta" comes before "Upper", so titles are sorted without regard to case; a plain byte
  // comparison would put the capital U first.
  EXPECT_EQ(list[1].title, "beta");
  EXPECT_EQ(list[2].title, "Upper");
  EXPECT_EQ(list[2].file, "UP");
}

}  // namespace

namespace {

// Every text a layout of the menus, the editor or the game screen shows
// (its Text and HelpText keys that hold a word; the credits' file name is
// not shown).
std::vector<std::string> BundledLayoutTexts() {
  std::vector<std::string> texts;
  const std::filesystem::path folder = std::string(DM_GAMEDATA) + "/folder";
  // Both spellings of the menu folder are tried because file systems differ in whether case
  // matters; where it does not, the same texts are collected twice.
  for (const char* sub : {"menuini", "MenuIni", "EditorIni", "Commonini", "gameini"}) {
    if (!std::filesystem::exists(folder / sub)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder / sub)) {
      if (e.path().extension() != ".ini") continue;
      std::ifstream in(e.path());
      std::string line;
      // The value must contain at least one letter, so empty texts and bare numbers or symbols
      // need no entry.
      const std::regex key("^(Text|HelpText)=(.*[A-Za-z].*)$");
      while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file, which would otherwise become part of
        // the text and match no entry.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, key) && m[2].str().find(".txt") == std::string::npos) texts.push_back(m[2]);
      }
    }
  }
  return texts;
}

}  // namespace

// The English table has an entry for every text of the bundled layouts: a
// table that records the texts it lacks (as the program does into
// logs/game.loc.xml) records none of them.
TEST_F(FrontEndFiles, EveryLayoutTextHasAnEnglishEntry) {
  std::ifstream table(std::string(DM_GAMEDATA) + "/folder/local/english/game.loc.xml", std::ios::binary);
  std::stringstream bytes;
  bytes << table.rdbuf();
  // The table is copied into the temporary folder because Load opens it by a relative name.
  Write("game.loc.xml", bytes.str());
  const std::vector<std::string> texts = BundledLayoutTexts();
  // Guards against passing on an empty list, for example when the data folder is not found.
  ASSERT_GT(texts.size(), 300u);
  {
    // Lives in an inner block so that it is destroyed before missed.xml is read, and anything
    // written as late as that is included.
    CTranslationTable english("missed.xml");
    ASSERT_EQ(english.Load("game.loc.xml"), nullptr);
    for (const std::string& t : texts) english.Translate(t.c_str(), ":Layout");
  }
  // If the file was never created, the stream yields an empty string, which counts as nothing
  // recorded.
  std::ifstream missed("missed.xml");
  std::stringstream recorded;
  recorded << missed.rdbuf();
  EXPECT_EQ(recorded.str().find("translationtableentry"), std::string::npos) << recorded.str().substr(0, 2000);
}
