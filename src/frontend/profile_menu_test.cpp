/*
 * Checks the statistics text of a profile and the behaviour of the profile menu without layout
 * files or a real window. The statistics tests fill a profile by hand and compare the lines of
 * FormatProfileStatistics. The menu tests write profiles to a test folder, open a menu with
 * handmade controls on a headless desktop, feed it the messages its controls would send, and then
 * compare the list, the buttons and the player.ini files. They share global state, namely the menu
 * frame, the front-end desktop and the current profile, which the fixture sets up and takes down
 * in a fixed order.
 */
#include "frontend/profile_menu.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "frontend/main_menu.h"
#include "frontend/profile.h"
#include "frontend/profile_store.h"
#include "frontend/profile_test_support.h"
#include "game/shell/game_settings.h"
#include "gfx/desktop.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

// --- the statistics lines ---

TEST(ProfileStatistics, LinesOfAProfileWithoutGames) {
  CZNPlayerProfile p;
  CHashIni empty(4, 4, nullptr, false);
  ASSERT_EQ(p.summary.Compute(&empty), nullptr);  // no games
  const std::vector<std::string> lines = FormatProfileStatistics(p);
  ASSERT_EQ(lines.size(), 12u);
  // The rank name is empty here, so the space after the colon and the one before the bracket stand
  // side by side.
  EXPECT_EQ(lines[0], "Rank:  (military rating 0)");  // divided by 1
  // Without games the bracket with the percentage is left out; a played but lost game shows "(0%
  // won)" instead, as the next test expects.
  EXPECT_EQ(lines[1], "Single player games: 0");
  EXPECT_EQ(lines[2], "Multiplayer games: 0");
  EXPECT_EQ(lines[3], "Game time: 0 hours");
  EXPECT_EQ(lines[4], "Favorite nation: unknown");
  EXPECT_EQ(lines[5], "Favorite unit: unknown");
  EXPECT_EQ(lines[6], "Resources spent: 0 gold, 0 food");
  EXPECT_EQ(lines[7], "Units eliminated: 0");
  EXPECT_EQ(lines[8], "Units lost: 0");
  EXPECT_EQ(lines[9], "Health spent for rituals: 0");
  EXPECT_EQ(lines[10], "Most experienced unit: Unknown");
  EXPECT_EQ(lines[11], "Maximum number of units: 0");
}

TEST(ProfileStatistics, LinesOfAPlayedProfile) {
  CZNPlayerProfile p;
  CareerSummary& s = p.summary;
  s.rankName = "Veteran";
  s.singleGames = 3;
  s.singleWinPercent = 66;
  s.multiGames = 1;
  s.multiWinPercent = 0;
  // The divisor is the 3 single plus 1 multiplayer games; -22.5 is cut toward zero to -22.
  s.militarySum = -90;  // a signed division: -90 / 4
  // Two hours are 7200000 units, so one less must still show 1: the hours are cut, not rounded.
  s.gameTime = 7199999;  // just short of two hours
  s.favouriteRace = 1;
  s.favouriteRacePercent = 75;
  // Cut to 32 bits this sum would show as 705032704.
  s.goldSum = 5000000000ull;  // beyond 32 bits
  s.foodSum = 12;
  s.unitsKilledSum = 7;
  s.unitsLostSum = 8;
  s.healthSum = 9;
  s.mostExperiencedUnit = "Druid";
  s.highestLevel = 4;
  s.mostUnits = 31;
  p.favouriteUnit = "Axeman";
  // The 400 appears in none of the expected lines; the resources line takes goldSum from the
  // summary.
  p.favouriteGold = 400;
  const std::vector<std::string> lines = FormatProfileStatistics(p);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "Rank: Veteran (military rating -22)");
  EXPECT_EQ(lines[1], "Single player games: 3 (66% won)");
  EXPECT_EQ(lines[2], "Multiplayer games: 1 (0% won)");
  EXPECT_EQ(lines[3], "Game time: 1 hours");
  EXPECT_EQ(lines[4], "Favorite nation: Roman (75%)");
  EXPECT_EQ(lines[5], "Favorite unit: Axeman");
  EXPECT_EQ(lines[6], "Resources spent: 5000000000 gold, 12 food");
  EXPECT_EQ(lines[7], "Units eliminated: 7");
  EXPECT_EQ(lines[8], "Units lost: 8");
  EXPECT_EQ(lines[9], "Health spent for rituals: 9");
  EXPECT_EQ(lines[10], "Most experienced unit: Druid (Level 4)");
  EXPECT_EQ(lines[11], "Maximum number of units: 31");
}

TEST(ProfileStatistics, RaceNamesAndLongTextsAreCutAtACharacter) {
  CZNPlayerProfile p;
  const struct {
    int32_t race;
    const char* line;
  } races[] = {{0, "Favorite nation: Gaul (100%)"}, {2, "Favorite nation: random (100%)"},
               {7, "Favorite nation:  (100%)"}};
  // Race 7 has no name: the line keeps its percentage and leaves the name empty, where a profile
  // without games says "unknown".
  for (const auto& r : races) {
    p.summary.favouriteRace = r.race;
    EXPECT_EQ(FormatProfileStatistics(p)[4], r.line) << r.race;
  }
  // 49 ASCII bytes then a two-byte character: at most 50 bytes, no half
  // character.
  p.summary.rankName = std::string(49, 'a') + "\xC3\xA9" + "tail";
  // The two-byte character would fill bytes 50 and 51, so the cut falls before it and "tail" goes
  // as well.
  EXPECT_EQ(FormatProfileStatistics(p)[0], "Rank: " + std::string(49, 'a') + " (military rating 0)");
}

// --- the menu ---

// The profile menu with its controls made by hand (no layout files).
class HandMadeProfileMenu : public CZNUIProfile {
 public:
  using CZNUIProfile::CZNUIProfile;
  // Stands in for the layout loader and returns null for success. The ids must be the ones the
  // menu looks up, since the menu and the tests find the controls by id.
  const char* LoadControls() override {
    TShortRect r{0, 0, 599, 439};
    SetRect(r, false, false);
    // Right and bottom are inclusive, hence the minus 1: left 20 with width 220 gives right 239.
    auto rect = [](int16_t l, int16_t t, int16_t w, int16_t h) {
      return TShortRect{l, t, static_cast<int16_t>(l + w - 1), static_cast<int16_t>(t + h - 1)};
    };
    TShortRect rl = rect(20, 60, 220, 300), rs = rect(260, 90, 320, 280), rn = rect(260, 60, 320, 20);
    new CUISList(this, &rl, kUiVisible | kListSingle | kListRows, kProfileList, 0, 0, 216, 16);
    new CUISList(this, &rs, kUiVisible | kListSingle | kListRows, kProfileStats, 0, 0, 316, 16);
    auto* name = new CUITextW(this, &rn, kUiVisible, kProfileName, 0);
    name->SetBuffer(nameBuffer, 256, nullptr, nullptr, 0);
    // The offset relies on the four ids being consecutive: the buttons start at 20, 150, 280 and
    // 410, each 120 wide with a gap of 10.
    for (uint32_t id : {kProfileNew, kProfileRename, kProfileDelete, kProfileUse}) {
      TShortRect b = rect(static_cast<int16_t>(20 + (id - kProfileNew) * 130), 390, 120, 24);
      new CUIButton(this, &b, kUiVisible, id, 0);
    }
    TShortRect rf = rect(0, 0, 216, 26), re = rect(0, 0, 200, 18);
    // The frame is made without kUiVisible because it must stay hidden until a rename starts; the
    // tests read that flag to see whether it shows.
    new CUIFrame(this, &rf, 0, kProfileRenameFrame, 0);
    auto* field = new CUITextW(this, &re, kTextEdit, kProfileRenameField, 0);
    field->SetBuffer(fieldBuffer, 256, nullptr, nullptr, 0);
    return nullptr;
  }
  // The length of both arrays must match the 256 passed to SetBuffer.
  char16_t nameBuffer[256];
  char16_t fieldBuffer[256];
};

// Gives each menu test its own game folder, headless desktop and menu frame. The usual order is
// MakeProfiles, then Open, because the menu reads the profile folders while its layout loads.
class ProfileMenuTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    ASSERT_EQ(FileMakeDir("", kProfilesFolder), nullptr);
    host = std::make_unique<CUIHeadlessHost>(800, 600);
    SetFrontEndDesktop(host->Desktop());
  }
  // The menu has to close first: its destructor gives the focus back and records the current
  // profile, so the desktop, the current profile and the game folder must still be there. The host
  // goes after the front end has dropped its desktop pointer.
  void TearDown() override {
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    SetCurrentProfile(nullptr);
    // Stays null when a test never opened the menu, and deleting null does nothing.
    delete settings;
    host.reset();
    GameFolderTest::TearDown();
  }
  // Profiles on disk, in creation order; `current` becomes the current one.
  void MakeProfiles(const std::vector<std::string>& names, int32_t current = -1) {
    // The list starts empty on each call, so CreateProfile sees just the folders made by this
    // call; a second call in the same test must use other names. Profiles that do not become
    // current are freed with the list, while their folders stay for the menu to find.
    ProfileList list;
    for (const std::string& n : names) ASSERT_EQ(CreateProfile(&list, n), nullptr) << n;
    // Positions count from 0 in creation order. release() hands the profile over to the global
    // current profile, which TearDown clears.
    if (current >= 0) SetCurrentProfile(DetachProfileAt(&list, current).release());
  }
  HandMadeProfileMenu* Open() {
    // The background comes first because it provides the g_menuFrame that the next line uses.
    LoadMenuBackground(&settings);
    g_menuFrame->SwitchMenu(new HandMadeProfileMenu(g_menuFrame));
    host->Flush();
    return Menu();
  }
  // Gives null once another menu has taken over, for instance the main menu after a profile was
  // used.
  HandMadeProfileMenu* Menu() { return dynamic_cast<HandMadeProfileMenu*>(g_menuFrame->GetCurrentMenu()); }
  template <class T>
  T* Child(uint32_t id) {
    return Menu() ? Menu()->FindChildAs<T>(id) : nullptr;
  }
  // Unlike Child, this and the two style checks below need the profile menu to be open and the
  // control to exist.
  CWindow* Window(uint32_t id) { return Menu()->FindChild(static_cast<int32_t>(id)); }
  bool Disabled(uint32_t id) { return Window(id)->GetStyle() & kUiDisabled; }
  bool Visible(uint32_t id) { return Window(id)->GetStyle() & kUiVisible; }
  // Reads the texts shown in the list control, not the names of the profiles behind them, so an
  // item being renamed shows up as an empty text.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    CUISList* list = Child<CUISList>(kProfileList);
    for (uint32_t i = 0; list && i < list->GetCount(); ++i) out.push_back(list->GetItem(i)->text);
    return out;
  }
  // Hands the menu the message a button sends when pressed, with the button's id in param1. It
  // bypasses the button itself, so a disabled button's command reaches the menu too.
  void Click(uint32_t id) {
    HeapMessage m;
    m.id = kUiMsgNotify;
    m.param1 = id;
    Menu()->OnMessage(&m);
    host->Flush();
  }
  // For messages of the rename field the code is the message id itself, and the sender pointer
  // tells the menu which control it came from.
  void FromField(uint32_t code) {
    HeapMessage m;
    m.id = code;
    m.sender.ptr = reinterpret_cast<uintptr_t>(Window(kProfileRenameField));
    Menu()->OnMessage(&m);
    host->Flush();
  }
  // Refresh is called directly so that Selected(), the name, the statistics and the buttons match
  // the new selection before the next check. An index of -1 clears the selection.
  void Select(int32_t index) {
    Child<CUISList>(kProfileList)->SelectOnly(index, false, true);
    Menu()->Refresh();
  }
  // Reads the name back from disk, so a test can tell a stored change from one made in the list
  // alone. The texts in angle brackets mark a file that did not load and a missing key, and match
  // none of the profile names used here.
  std::string ProfileNameInFile(const std::string& folder) {
    CHashIni ini(16, 16, nullptr, false);
    if (ini.Load((folder + "/player.ini").c_str())) return "<unreadable>";
    const char* name = ini.GetString("Player", "name");
    return name ? name : "<none>";
  }

  std::unique_ptr<CUIHeadlessHost> host;
  TZNBasicGameSettings* settings = nullptr;
};

TEST_F(ProfileMenuTest, TheCurrentProfileIsSelectedAndDeleteNeedsASecondProfile) {
  MakeProfiles({"Ann"});
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(Menu()->Selected(), 0);
  EXPECT_EQ(Child<CUITextW>(kProfileName)->GetTextUtf8(), "Ann");
  EXPECT_EQ(Child<CUISList>(kProfileStats)->GetCount(), 12u);
  EXPECT_TRUE(Disabled(kProfileDelete));  // the only profile
  EXPECT_FALSE(Disabled(kProfileRename));
  EXPECT_FALSE(Disabled(kProfileUse));
  // Closing the menu makes the second Open build a new one, which reads the folders again.
  CloseMenuFrame();

  MakeProfiles({"Bob", "Cid"}, 0);  // Bob is current; its folder is listed too
  ASSERT_NE(Open(), nullptr);
  // Ann is still on disk from the first half, and the folders are listed sorted by name.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
  EXPECT_EQ(Menu()->Selected(), 1);  // by name
  EXPECT_FALSE(Disabled(kProfileDelete));
  // No selection: nothing to rename, use or delete.
  Select(-1);
  EXPECT_TRUE(Disabled(kProfileDelete));
  EXPECT_TRUE(Disabled(kProfileRename));
  EXPECT_TRUE(Disabled(kProfileUse));
  EXPECT_EQ(Child<CUITextW>(kProfileName)->GetTextUtf8(), "");
  EXPECT_EQ(Child<CUISList>(kProfileStats)->GetCount(), 0u);
}

TEST_F(ProfileMenuTest, ANewProfileIsStoredTrimmedAndTheFieldRefusesSemicolons) {
  MakeProfiles({"Ann"});
  ASSERT_NE(Open(), nullptr);
  Click(kProfileNew);
  ASSERT_TRUE(Menu()->Renaming());
  EXPECT_TRUE(Visible(kProfileRenameFrame));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", ""}));
  EXPECT_EQ(Menu()->Selected(), 1);
  // The list shows two items, but just one profile exists until the new name is committed.
  EXPECT_TRUE(Disabled(kProfileDelete));
  auto* field = Child<CUITextW>(kProfileRenameField);
  EXPECT_EQ(host->Desktop()->GetFocus(), field);
  // The characters go in one at a time, as typed: both semicolons are refused, while the blanks
  // stay in the field and are trimmed on commit.
  for (char16_t c : std::u16string(u" B;o;b ")) field->OnNotify(kUiChar, 0, c);
  EXPECT_EQ(field->GetTextUtf8(), " Bob ");
  FromField(kTextMsgEnter);
  EXPECT_FALSE(Menu()->Renaming());
  EXPECT_FALSE(Visible(kProfileRenameFrame));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(Menu()->Selected(), 1);
  EXPECT_EQ(ProfileNameInFile("profiles/Bob"), "Bob");
  EXPECT_FALSE(Disabled(kProfileDelete));
  // Losing the focus afterwards finds no rename running.
  FromField(kTextMsgFocusLost);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob"}));
}

TEST_F(ProfileMenuTest, AnEmptyOrDroppedNameChangesNoProfile) {
  MakeProfiles({"Ann", "Bob"});
  ASSERT_NE(Open(), nullptr);
  // A new item with only blanks goes; the last profile is selected.
  Click(kProfileNew);
  Child<CUITextW>(kProfileRenameField)->SetText("   ", false);
  // The blanks trim to an empty name, so losing the focus ends the rename without creating a
  // profile.
  FromField(kTextMsgFocusLost);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(Menu()->Selected(), 1);
  // Esc drops a rename of an existing profile.
  Select(0);
  Click(kProfileRename);
  ASSERT_TRUE(Menu()->Renaming());
  EXPECT_EQ(Child<CUITextW>(kProfileRenameField)->GetTextUtf8(), "Ann");
  EXPECT_EQ(Names(), (std::vector<std::string>{"", "Bob"}));  // the field covers it
  Child<CUITextW>(kProfileRenameField)->SetText("Zed", false);
  // "Zed" is dropped: the item gets its old text back, and the file check below shows that nothing
  // was written.
  FromField(kTextMsgEsc);
  EXPECT_FALSE(Menu()->Renaming());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(ProfileNameInFile("profiles/Ann"), "Ann");
}

TEST_F(ProfileMenuTest, APressOutsideTheFieldCommitsARename) {
  MakeProfiles({"Ann", "Bob"});
  ASSERT_NE(Open(), nullptr);
  Select(0);
  Click(kProfileRename);
  auto* field = Child<CUITextW>(kProfileRenameField);
  ASSERT_TRUE(Menu()->Renaming());
  // The field lies 4 pixels right of the item's left edge.
  TShortRect item{};
  ASSERT_EQ(Child<CUISList>(kProfileList)->GetItemRect(0, &item), nullptr);
  EXPECT_EQ(field->Rect().left, item.left + 4);
  field->SetText("Anna", false);
  const TShortRect f = field->Rect();
  Menu()->OnMouseNotify(kUiLDown + kUiPassedOn, TShortPoint{static_cast<int16_t>(f.left + 1), f.top});
  EXPECT_TRUE(Menu()->Renaming());  // inside
  // The same height as before but five pixels past the right edge, so just the horizontal position
  // makes this press an outside one.
  Menu()->OnMouseNotify(kUiLDown + kUiPassedOn, TShortPoint{static_cast<int16_t>(f.right + 5), f.top});
  EXPECT_FALSE(Menu()->Renaming());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Anna", "Bob"}));
  EXPECT_EQ(Menu()->Selected(), 0);
  EXPECT_EQ(ProfileNameInFile("profiles/Ann"), "Anna");  // the folder keeps its name
}

TEST_F(ProfileMenuTest, DeletingSelectsTheSameIndexOrTheNewLast) {
  MakeProfiles({"Ann", "Bob", "Cid"});
  ASSERT_NE(Open(), nullptr);
  Select(0);
  Click(kProfileDelete);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Bob", "Cid"}));
  EXPECT_EQ(Menu()->Selected(), 0);
  EXPECT_EQ(ProfileNameInFile("profiles/Ann"), "<unreadable>");  // the folder went
  // Cid is the last item; deleting it leaves index 1 without an item, so the selection falls back
  // to 0. Deleting Ann at index 0 kept the index, which then meant Bob.
  Select(1);
  Click(kProfileDelete);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Bob"}));
  EXPECT_EQ(Menu()->Selected(), 0);
  EXPECT_TRUE(Disabled(kProfileDelete));
  Click(kProfileDelete);  // disabled: the button would not send it; the menu refuses too
  EXPECT_EQ(Names(), (std::vector<std::string>{"Bob"}));
}

TEST_F(ProfileMenuTest, UsingAProfileMakesItCurrentAndTheDefault) {
  MakeProfiles({"Ann", "Bob"});
  ASSERT_NE(Open(), nullptr);
  Select(1);
  Click(kProfileUse);
  ASSERT_NE(GetCurrentProfile(), nullptr);
  EXPECT_EQ(GetCurrentProfile()->name, "Bob");
  EXPECT_EQ(GetCurrentProfile()->folder, "profiles/Bob");
  host->Flush();
  EXPECT_NE(dynamic_cast<CZNUIMainMenu*>(g_menuFrame->GetCurrentMenu()), nullptr);
  // The default is written by the profile menu's destructor, so the file is checked after the main
  // menu has replaced it.
  CHashIni ini(10, 10, nullptr, false);
  ASSERT_EQ(ini.Load(kProfilesIniPath), nullptr);
  ASSERT_NE(ini.GetString("", "default"), nullptr);
  EXPECT_STREQ(ini.GetString("", "default"), "profiles/Bob");
}

TEST_F(ProfileMenuTest, EnterPassedUpFromAControlUsesTheSelectedProfile) {
  MakeProfiles({"Ann", "Bob"});
  ASSERT_NE(Open(), nullptr);
  Select(0);
  // While renaming, Enter belongs to the field.
  Click(kProfileRename);
  // 13 is the Enter key. No profile was made current at the start, so a null current profile
  // proves that the key was ignored during the rename.
  Menu()->OnNotify(kUiKeyDown + kUiPassedOn, 13, 0);
  EXPECT_EQ(GetCurrentProfile(), nullptr);
  FromField(kTextMsgEsc);
  // The same key works once Esc has ended the rename, and it uses Ann, who is still selected.
  Menu()->OnNotify(kUiKeyDown + kUiPassedOn, 13, 0);
  ASSERT_NE(GetCurrentProfile(), nullptr);
  EXPECT_EQ(GetCurrentProfile()->name, "Ann");
}

}  // namespace
