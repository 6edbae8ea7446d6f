/*
 * Drives the save and load menus on a headless desktop over a scratch game folder, with no game
 * running. The first tests call the free functions directly; the rest open a menu, click its
 * controls, then read the list, the files on disk, the recorded error sentences and
 * g_shell.requests. Selection changes travel as queued messages, so a test calls host.Flush()
 * before it reads what depends on them. The desktop, the current profile, the error box and the
 * requests are global, so the fixture sets them before each test and resets them afterwards.
 */
#include "frontend/saved_games_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "frontend/game_menus.h"
#include "frontend/profile.h"
#include "game/shell/game_loop.h"
#include "gfx/desktop.h"
#include "frontend/menu_frame.h"
#include "ui/combo_box.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

using uitest::ReadSource;

// The weekday is the third field of SystemTime but comes after the seconds here, so that most
// callers can leave it and the milliseconds at 0.
SystemTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second,
              uint16_t dayOfWeek = 0, uint16_t ms = 0) {
  return SystemTime{year, month, dayOfWeek, day, hour, minute, second, ms};
}

TEST(SavedGameNames, PathsOutOfTheFolderAreRefused) {
  // Only a whole ".." element is refused: "..a" and "a..b" merely contain the dots and pass.
  // "tab\there" is a tab followed by "here".
  const struct {
    const char* name;
    bool ok;
  } table[] = {{"", true},        {"game 1", true},  {"a-b", true},    {"..a", true},   {"a..b", true},
               {".", true},       {"..", false},     {"a/b", false},   {"a\\b", false}, {"../x", false},
               {"x\x01y", false}, {"tab\there", false}, {"del\x7F", false}, {"/", false}};
  for (const auto& t : table)
    EXPECT_EQ(CheckSavedGameName(t.name) == nullptr, t.ok) << '"' << t.name << '"';
  // This compares pointers, not text. The refusal has to be the file layer's own constant, because
  // FileErrorSentence looks names up by address.
  EXPECT_EQ(CheckSavedGameName("a/b"), ERR_BADPARAMS);
}

TEST(SavedGameNames, ExtensionsByKind) {
  const struct {
    int32_t kind;
    const char* extension;
  } table[] = {{1, "adv"}, {2, "snr"}, {3, "dmo"}, {0, "xxx"}, {4, "xxx"}, {-1, "xxx"}};
  for (const auto& t : table) EXPECT_STREQ(SavedGameExtension(t.kind), t.extension) << t.kind;
}

TEST(FileErrorMessages, SentencesByErrorName) {
  const struct {
    const char* error;
    const char* sentence;
  } table[] = {
      {ERR_NOTENOUGHMEM, "Not enough memory to complete the operation."},
      {ERR_EOF, "Operation passed the end of file."},
      {ERR_SEEKFAIL, "Seek fail. This may be caused by a corrupt savegame file."},
      {ERR_FILENOTFOUND, "The specified file cannot be found. Check the spelling."},
      {ERR_DISKFULL, "The specified disk is full. Free more space and try again."},
      {ERR_BADPARAMS, "The specified file name and/or path is invalid."},
      {ERR_UNKNOWN, "Error (\"Unknown error\")."},
      {ERR_WHATAMESS, "Error (WHATAMESS)."},
  };
  for (const auto& t : table) EXPECT_EQ(FileErrorSentence(t.error), t.sentence) << t.error;
  // Names are compared by identity: an equal text from elsewhere is not
  // the file layer's name.
  static const char copy[] = "BADPARAMS";
  // The copy has the right text at another address, so it falls through to the general "Error
  // (NAME)." form instead of the BADPARAMS sentence.
  EXPECT_EQ(FileErrorSentence(copy), "Error (BADPARAMS).");
  EXPECT_EQ(FileErrorSentence(nullptr), "");
}

TEST(SavedGameList, NewestFirstIgnoringWeekdayAndMilliseconds) {
  auto entry = [](const char* name, SystemTime t, bool has = true) {
    SavedGameEntry e;
    e.name = name, e.time = t, e.hasTime = has;
    return e;
  };
  // Each pair pins one rule. "old" has the largest month, day and hour but an earlier year;
  // "month" has a smaller day than "min" but a later month. "a" and "b" tie down to the second, so
  // the name puts "a" first, although "b" has 900 ms against 10.
  std::vector<SavedGameEntry> list = {
      entry("old", At(2025, 12, 31, 23, 59, 59)),   entry("none", {}, false),
      entry("b", At(2026, 1, 2, 10, 0, 0, 5, 900)), entry("a", At(2026, 1, 2, 10, 0, 0, 1, 10)),
      entry("min", At(2026, 1, 2, 10, 1, 0)),       entry("month", At(2026, 2, 1, 0, 0, 0)),
  };
  std::sort(list.begin(), list.end(), SavedGameNewer);
  std::string order;
  for (const auto& e : list) order += e.name + " ";
  EXPECT_EQ(order, "month min a b old none ");
}

TEST(SavedGameList, TheTimeSuffixIsShortDateAndHoursMinutes) {
  // The C locale fixes the short date as month/day/year with two digits each, so 4 March 2026 at
  // 07:05:09 gives 03/04/26 and 07:05, the seconds dropped.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(SavedGameTimeSuffix(At(2026, 3, 4, 7, 5, 9)), "|03/04/26 (07:05)");
}

// Ignores the sentence. Having a function set is enough to keep the modal box away; the tests read
// the last sentence and the count that ShowFileErrorMessage keeps.
void RecordBox(const char*) {}

class SavedGamesMenu : public uitest::UiFiles {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    uitest::UiFiles::SetUp();
    // The real layouts of the game are copied in, so the control ids used below are checked
    // against them. confirm.ini serves the overwrite and delete questions.
    for (const char* f : {"menuini/SaveGame.ini", "menuini/LoadGame.ini", "menuini/std.ini", "menuini/confirm.ini"})
      dir.Write(f, ReadSource(std::string(DM_GAMEDATA "/folder/") + f));
    // One generated box font stands under all three font names.
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf", "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    std::filesystem::create_directories(dir.Path() + "/interface");
    std::filesystem::create_directories(dir.Path() + "/profiles/p");
    const auto plain = [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; };
    SaveBmp("interface/stdframe.bmp", uitest::MakeBitmap(48, 48, plain).get());
    SaveBmp("interface/thumb.bmp", uitest::MakeBitmap(48, 16, plain).get());
    for (const char* f : {"interface/scrollup.bmp", "interface/scrollgrip.bmp", "interface/scrolltrack.bmp"})
      SaveBmp(f, uitest::MakeBitmap(48, 16, plain).get());
    // A menu becomes a child of this desktop and takes its folder from the current profile, so
    // both must be set before a test opens one.
    SetFrontEndDesktop(host.Desktop());
    auto* profile = new CZNPlayerProfile();
    profile->folder = "profiles/p";
    SetCurrentProfile(profile);
    SetFileErrorBox(RecordBox);
    // The error count and the requests outlive a test, and the tests compare exact values, so both
    // start from zero.
    ResetFileErrorMessages();
    g_shell.requests = ShellRequests();
  }
  void TearDown() override {
    // The getters give null for a menu that is already closed, also when a test deleted it itself,
    // and deleting null does nothing.
    delete GetSaveGameMenu();
    delete GetLoadGameMenu();
    // Swept after the menus, because a menu opened from the game can bring the game menu back as
    // it is destroyed. Open questions go here too.
    for (CWindow* c = host.Desktop()->FirstChild(); c;) {
      // The next sibling is read first, since c is gone after the delete.
      CWindow* n = c->Next();
      delete c;
      c = n;
    }
    SetCurrentProfile(nullptr);
    SetFileErrorBox(nullptr);
    SetFrontEndDesktop(nullptr);
    g_shell.requests = ShellRequests();
    uitest::UiFiles::TearDown();
  }
  // A saved game with its modification time `minutesAgo` before now (and
  // its thumbnail when asked).
  void Game(const std::string& file, int minutesAgo, bool thumbnail = false) {
    // The content repeats the file name, so a test can tell that a game was not overwritten.
    dir.Write("profiles/p/" + file, "game " + file);
    // The age is set explicitly because files written one after another could share a second, and
    // equal times are listed by name.
    const auto when = std::chrono::file_clock::now() - std::chrono::minutes(minutesAgo);
    std::filesystem::last_write_time(dir.Path() + "/profiles/p/" + file, when);
    // A single-colour picture of thumbnail size, whose 0x7C00 pixels tell it from the picture of
    // the view.
    if (thumbnail) SaveBmp(("profiles/p/" + file + ".bmp").c_str(), uitest::MakeBitmap(200, 150, Red).get());
  }
  static uint16_t Red(int, int) { return 0x7C00; }
  bool Exists(const std::string& file) { return std::filesystem::exists(dir.Path() + "/profiles/p/" + file); }
  CWindow* Child(CUIDialog* d, uint32_t id) { return d->FindChild(static_cast<int32_t>(id)); }
  // False for a missing control as well, so a true result also proves that the control exists.
  bool Disabled(CUIDialog* d, uint32_t id) { return Child(d, id) && (Child(d, id)->GetStyle() & kUiDisabled); }
  // Returns display texts such as "b|01/02/26 (10:00)", not bare names; empty when there is no
  // list.
  std::vector<std::string> Items(CUIDialog* d) {
    std::vector<std::string> out;
    auto* list = d->FindChildAs<CUISList>(kSgList);
    for (uint32_t i = 0; list && i < list->GetCount(); ++i) out.push_back(list->GetItem(i)->text);
    return out;
  }
  // "(none)" keeps a missing field apart from an empty one.
  std::string Name(CUIDialog* d) {
    auto* field = d->FindChildAs<CUITextW>(kSgName);
    return field ? field->GetTextUtf8() : "(none)";
  }
  // Presses and releases at the centre of the control, flushing after each so that the press is
  // handled before the release arrives. A null control records a failure and leaves only this
  // helper; the calling test goes on.
  void Click(CWindow* w) {
    ASSERT_NE(w, nullptr);
    const TShortRect r = w->Rect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    host.Move(x, y);
    host.LDown(x, y);
    host.Flush();
    host.LUp(x, y);
    host.Flush();
  }
  // The question is a child of the desktop beside the menu, not inside it. Null once it has been
  // answered.
  CZNUIConfirm* Question() {
    for (CWindow* c = host.Desktop()->FirstChild(); c; c = c->Next())
      if (auto* q = KindOf<CZNUIConfirm>(c)) return q;
    return nullptr;
  }
  CUIHeadlessHost host{800, 600};
};

TEST_F(SavedGamesMenu, OpeningNeedsAKindAndAProfile) {
  EXPECT_EQ(OpenSaveGameMenu(0, kSavedFromGame), ERR_BADPARAMS);
  EXPECT_EQ(OpenLoadGameMenu(0, kSavedFromGame), ERR_BADPARAMS);
  EXPECT_EQ(GetSaveGameMenu(), nullptr);
  SetCurrentProfile(nullptr);
  // Kind 2 is valid, so the missing profile alone causes the error.
  EXPECT_EQ(OpenSaveGameMenu(2, kSavedFromGame), ERR_NOTFOUND);
  EXPECT_EQ(OpenLoadGameMenu(2, kSavedFromGame), ERR_NOTFOUND);
  EXPECT_EQ(GetLoadGameMenu(), nullptr);
}

TEST_F(SavedGamesMenu, AnEmptyFolderShowsAnEmptyNameTheViewAndNoDelete) {
  ASSERT_EQ(OpenSaveGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  CZNUISaveGameMenu* save = GetSaveGameMenu();
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(Items(save).empty());
  EXPECT_EQ(Name(save), "");
  EXPECT_TRUE(Disabled(save, kSgDelete));
  // With no game to select, the save menu shows the picture of the view it took on opening.
  EXPECT_TRUE(save->ShowingView());
  ASSERT_NE(save->Thumbnail(), nullptr);  // the desktop's picture, 200 x 150
  EXPECT_EQ(save->Thumbnail()->GetWidth(), 200);
  EXPECT_EQ(save->Thumbnail()->GetHeight(), 150);
  delete save;
  ASSERT_EQ(OpenLoadGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  CZNUILoadGameMenu* load = GetLoadGameMenu();
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(Items(load).empty());
  EXPECT_TRUE(Disabled(load, kSgAccept));
  EXPECT_TRUE(Disabled(load, kSgDelete));
}

TEST_F(SavedGamesMenu, ListsTheKindsFilesNewestFirstWhateverTheirCase) {
  Game("a.SNR", 30);
  // b.snr and a.SNR alone should be listed: the last extension of c.snr.bmp is "bmp", d.adv is the
  // newest but of another kind, and e.snr is a folder.
  Game("b.snr", 10);
  Game("c.snr.bmp", 5);
  Game("d.adv", 1);
  std::filesystem::create_directories(dir.Path() + "/profiles/p/e.snr");
  ASSERT_EQ(OpenLoadGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  const std::vector<std::string> items = Items(GetLoadGameMenu());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].substr(0, 2), "b|");
  EXPECT_EQ(items[1].substr(0, 2), "a|");
  // "|" date " (" hours:minutes ")"
  EXPECT_EQ(items[0].size(), std::string("b|01/02/26 (10:00)").size()) << items[0];
  EXPECT_EQ(items[0].back(), ')');
}

TEST_F(SavedGamesMenu, TheSaveMenuOffersTheNewestNameAndItsPicture) {
  Game("older.snr", 20, true);
  Game("newer.snr", 2, true);
  ASSERT_EQ(OpenSaveGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  CZNUISaveGameMenu* save = GetSaveGameMenu();
  // The name is filled in while the menu opens, before any message is handled; Delete and the
  // picture wait for the flush.
  EXPECT_EQ(Name(save), "newer");
  EXPECT_TRUE(Disabled(save, kSgDelete));  // until the selection notification arrives
  host.Flush();
  EXPECT_FALSE(Disabled(save, kSgDelete));
  EXPECT_FALSE(save->ShowingView());
  ASSERT_NE(save->Thumbnail(), nullptr);
  EXPECT_EQ(save->Thumbnail()->GetPixel(100, 75), 0x7C00);
}

TEST_F(SavedGamesMenu, TheNameFieldRefusesTypedPathCharacters) {
  ASSERT_EQ(OpenSaveGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  CZNUISaveGameMenu* save = GetSaveGameMenu();
  ASSERT_EQ(host.Desktop()->GetFocus(), Child(save, kSgName));
  // The literal's terminating null is part of the range, so it is skipped. Of the rest, the filter
  // drops nine characters and keeps "a", "-" and "b".
  for (char16_t c : u"a<>:\"/\\|?*-b")
    if (c) host.Char(c);
  host.Flush();
  EXPECT_EQ(Name(save), "a-b");
}

TEST_F(SavedGamesMenu, OverwritingAsksAndNoLeavesEverything) {
  Game("mine.snr", 3);
  ASSERT_EQ(OpenSaveGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  CZNUISaveGameMenu* save = GetSaveGameMenu();
  ASSERT_EQ(Name(save), "mine");
  Click(Child(save, kSgAccept));
  CZNUIConfirm* question = Question();
  ASSERT_NE(question, nullptr);
  // The menu hides while its question is open and must show again after No.
  EXPECT_FALSE(save->GetStyle() & kUiVisible);
  EXPECT_EQ(question->FindChildAs<CUITextW>(kCfQuestion)->GetTextUtf8(), "Overwrite this file?");
  Click(question->FindChild(static_cast<int32_t>(kCfNo)));
  EXPECT_EQ(Question(), nullptr);
  EXPECT_EQ(GetSaveGameMenu(), save);
  EXPECT_TRUE(save->GetStyle() & kUiVisible);
  EXPECT_EQ(dir.Read("profiles/p/mine.snr"), "game mine.snr");
  EXPECT_EQ(GetFileErrorMessageCount(), 0u);
}

TEST_F(SavedGamesMenu, AFailedSaveKeepsTheMenuAndWritesNoPicture) {
  const struct {
    const char* name;
    const char* message;
  } table[] = {
      {"../up", "The specified file name and/or path is invalid."},
      {"tab\tname", "The specified file name and/or path is invalid."},
      // No game runs here: the save itself fails.
      {"fine", "Error (WHATAMESS)."},
  };
  ASSERT_EQ(OpenSaveGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  CZNUISaveGameMenu* save = GetSaveGameMenu();
  ASSERT_NE(save->Thumbnail(), nullptr);
  for (const auto& t : table) {
    ResetFileErrorMessages();
    // Setting the text directly bypasses the typing filter, as pasting does, so the refusal has to
    // come from the save itself. The same menu serves every row, so each failure must leave it
    // usable.
    save->FindChildAs<CUITextW>(kSgName)->SetText(t.name, true);
    Click(Child(save, kSgAccept));
    EXPECT_EQ(GetFileErrorMessageCount(), 1u) << t.name;
    EXPECT_EQ(GetLastFileErrorMessage(), t.message) << t.name;
    EXPECT_EQ(GetSaveGameMenu(), save);
  }
  EXPECT_FALSE(Exists("fine.snr.bmp"));
  // "../up" would resolve from profiles/p to profiles/up, outside the profile's folder.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/profiles/up.snr.bmp"));
}

TEST_F(SavedGamesMenu, DeletingTheLastItemSelectsTheNewLastEvenWithoutAPicture) {
  Game("one.snr", 30, true);
  Game("two.snr", 20);
  Game("three.snr", 10, true);
  ASSERT_EQ(OpenLoadGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  CZNUILoadGameMenu* load = GetLoadGameMenu();
  auto* list = load->FindChildAs<CUISList>(kSgList);
  ASSERT_EQ(list->GetCount(), 3u);
  // Newest first, the list is three, two, one, so the oldest has index 2.
  list->SelectOnly(2, true, true);  // "one", the oldest
  host.Flush();
  ASSERT_NE(load->Thumbnail(), nullptr);
  Click(Child(load, kSgDelete));
  ASSERT_NE(Question(), nullptr);
  Click(Question()->FindChild(static_cast<int32_t>(kCfYes)));
  EXPECT_FALSE(Exists("one.snr"));
  EXPECT_FALSE(Exists("one.snr.bmp"));
  ASSERT_EQ(list->GetCount(), 2u);
  // Old index 2 no longer exists among two items, so the last one, index 1, is selected.
  EXPECT_EQ(list->GetFirstSelected(), 1);  // "two", whose picture is missing
  EXPECT_EQ(load->Thumbnail(), nullptr);
  EXPECT_FALSE(Disabled(load, kSgAccept));
  // Its game is deleted all the same.
  Click(Child(load, kSgDelete));
  // The same rule again: index 1 is gone from a list of one, which leaves index 0.
  Click(Question()->FindChild(static_cast<int32_t>(kCfYes)));
  EXPECT_FALSE(Exists("two.snr"));
  EXPECT_TRUE(Exists("three.snr"));
  EXPECT_EQ(list->GetFirstSelected(), 0);
  // A missing picture counts as no error, neither when it is shown nor when it is deleted.
  EXPECT_EQ(GetFileErrorMessageCount(), 0u);
  EXPECT_TRUE(load->GetStyle() & kUiVisible);
}

TEST_F(SavedGamesMenu, FromTheMainMenuTheNewestSaveChoosesTheKind) {
  const struct {
    int adventureAge, scenarioAge;  // minutes; -1 none
    int32_t kind;
  } table[] = {{5, 50, kSavedGameAdventure}, {50, 5, kSavedGameScenario}, {-1, -1, kSavedGameScenario},
               {5, -1, kSavedGameAdventure}, {-1, 5, kSavedGameScenario}};
  // Every row asks for scenarios, so an adventure result shows the newest save overriding the
  // request. With no saves at all the requested kind stays.
  for (const auto& t : table) {
    // Files of the previous row would otherwise take part in the choice.
    std::filesystem::remove_all(dir.Path() + "/profiles/p");
    std::filesystem::create_directories(dir.Path() + "/profiles/p");
    if (t.adventureAge >= 0) Game("quest.adv", t.adventureAge);
    if (t.scenarioAge >= 0) Game("battle.snr", t.scenarioAge);
    ASSERT_EQ(OpenLoadGameMenu(kSavedGameScenario, kSavedFromMainMenu), nullptr);
    CZNUILoadGameMenu* load = GetLoadGameMenu();
    host.Flush();
    EXPECT_EQ(load->Kind(), t.kind) << t.adventureAge << " " << t.scenarioAge;
    EXPECT_EQ(load->FindChildAs<CUIComboBox>(kSgKind)->GetCurSel(), t.kind - 1);
    const bool any = t.adventureAge >= 0 || t.scenarioAge >= 0;
    EXPECT_EQ(Items(load).size(), any ? 1u : 0u);
    EXPECT_EQ(Disabled(load, kSgAccept), !any);
    // One load menu is held at a time, so it goes before the next row opens another.
    delete load;
  }
}

TEST_F(SavedGamesMenu, LoadingFilesARequestAndChangingTheKindRefills) {
  Game("quest.adv", 5);
  Game("battle.snr", 10);
  Game("film.dmo", 15);
  ASSERT_EQ(OpenLoadGameMenu(kSavedGameScenario, kSavedFromGame), nullptr);
  host.Flush();
  CZNUILoadGameMenu* load = GetLoadGameMenu();
  ASSERT_EQ(Items(load).size(), 1u);
  // quest.adv is newer, yet from a running game the requested kind is kept.
  EXPECT_EQ(Items(load)[0].substr(0, 7), "battle|");
  // Combo indices start at 0 and kinds at 1, so index 2 is the replay kind 3.
  load->FindChildAs<CUIComboBox>(kSgKind)->SetCurSel(2, true);
  host.Flush();
  EXPECT_EQ(load->Kind(), kSavedGameReplay);
  ASSERT_EQ(Items(load).size(), 1u);
  EXPECT_EQ(Items(load)[0].substr(0, 5), "film|");
  EXPECT_FALSE(Disabled(load, kSgAccept));
  Click(Child(load, kSgAccept));
  EXPECT_EQ(GetLoadGameMenu(), nullptr);
  // Accepting only files the request and closes the menu; nothing is loaded here. The path is
  // built from the bare name, without the date shown in the list.
  EXPECT_EQ(g_shell.requests.replay, 1);
  EXPECT_EQ(g_shell.requests.path, "profiles/p/film.dmo");
  EXPECT_EQ(GetFileErrorMessageCount(), 0u);
}

TEST_F(SavedGamesMenu, CancelClosesAndLoadingNothingIsAnError) {
  ASSERT_EQ(OpenLoadGameMenu(kSavedGameAdventure, kSavedFromGame), nullptr);
  host.Flush();
  CZNUILoadGameMenu* load = GetLoadGameMenu();
  // Called directly because the Load button is disabled without a selection. It must fail without
  // filing a request.
  EXPECT_EQ(load->LoadSelected(), ERR_UNKNOWN);
  EXPECT_EQ(g_shell.requests.load, 0);
  Click(Child(load, kSgCancel));
  EXPECT_EQ(GetLoadGameMenu(), nullptr);
}

}  // namespace
