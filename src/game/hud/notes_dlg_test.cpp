/*
 * Tests the notes window on a headless desktop with a real single-player game, a two-entry map
 * list and a quest log. The fixture writes layout, fonts and map descriptions into the test's
 * directory and fills the globals the window reads; TearDown takes them down again. Tests give
 * notes through the log, open the window and inspect its list, details and control styles. Details
 * arrive through a posted selection message, so the helpers flush the host before a test reads
 * them. Other tests cover the view, the markers and the shared pause count.
 */
#include "game/hud/notes_dlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/hash_ini.h"
#include "foundation/translation_table.h"
#include "game/gameplay/quest_log.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/hover_description.h"
#include "game/hud/quick_save.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/view/view.h"
#include "game/view/visual_test_support.h"
#include "game/view/zoom_map.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

// Nothing here writes it, so the real-time clock stands at 0 for the whole run.
uint32_t g_clock = 0;
uint32_t Clock() { return g_clock; }

// A single-player game whose map list the test fills.
class NotesGame : public CZNGameSingle {
 public:
  // Opens the base class's map list to the tests, which can then fill it without scanning folders.
  MapList& Maps() { return m_mapList; }
};

using uitest::ReadSource;

// Ignores the path and makes an 8 by 8 image, so a marker needs no icon file.
CZNImage* MarkerImage(const char*) { return visualtest::MakeImage(8, 8, 2, 1, TRect{0, 0, 7, 7}); }

class NotesDialogTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    const std::string layout = ReadSource(DM_GAMEDATA "/folder/menuini/Notes.ini");
    ASSERT_FALSE(layout.empty());
    dir.Write("menuini/Notes.ini", layout);
    dir.Write("menuini/std.ini", ReadSource(DM_GAMEDATA "/folder/menuini/std.ini"));
    // The same generated font bytes serve under all four names.
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf",
                          "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    // Folder and map name differ on purpose: a heading is found only by going through the map
    // list.
    dir.Write("CurrentGame/Maps/h/map.xml", "<map name='hills' displayname='The Hills'/>");
    dir.Write("CurrentGame/Maps/v/map.xml", "<map name='vale' displayname='The Vale'/>");

    SetRealTimeClock(Clock);
    // The previous settings pointer is kept so that TearDown can restore it for other tests.
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    CreateCommandRegistry("data/commands.xml");
    game = new NotesGame();
    g_shell.game = game;
    settings = new TZNGameSingleSettings();
    g_shell.settings = settings;
    ASSERT_EQ(game->Start(settings), nullptr);
    game->Resume(0);
    game->SetLocalPlayer(0);
    // Makes "vale" the current map, so notes b and c belong here and a belongs elsewhere.
    game->MountMap("vale");
    game->Maps() = {{"h", "hills"}, {"v", "vale"}};
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    // Must be set before a test opens the window, because OpenNotesWindow returns without creating
    // one when there is no desktop.
    SetAppDesktop(host.Desktop());
    CreateQuestLog();
    // The four notes cover the cases: b has a place on the current map, a lies on another map, c
    // is on the current map without a place, and d names no map.
    Define("b", "vale", 1000, 2000, "On this map");
    Define("a", "hills", 500, 500, "Over the hills");
    Define("c", "vale", -1, -1, "Somewhere here");
    Define("d", "", -1, -1, "Anywhere");
    // The count is a global, so a value left by another test would change which pause the window
    // believes it holds.
    PauseHoldCount = 0;
  }
  void TearDown() override {
    // The window goes first, because its destructor still uses the pause count, the game and the
    // desktop.
    CloseNotesWindow();
    DestroyZoomMap();
    DestroyMapView();
    SetNoteImageOpener(nullptr);
    DestroyQuestLog();
    SetCurrentMap(nullptr);
    delete map;
    SetAppDesktop(nullptr);
    // The global is cleared before the object is deleted, so it never points at a freed game.
    g_shell.game = nullptr;
    delete game;
    g_shell.settings = nullptr;
    delete settings;
    DestroyCommandRegistry();
    delete g_constIni;
    g_constIni = savedIni;
    SetRealTimeClock(nullptr);
    PauseHoldCount = 0;
    uitest::UiFiles::TearDown();
  }
  // Writes the definition straight into the map notes. Defining an id again overwrites these four
  // fields and leaves the others, such as the icon, alone. It does not give the note to the
  // player.
  void Define(const char* id, const char* mapname, int32_t x, int32_t y, const char* text) {
    CZNNote& n = g_mapNotes->map[id];
    n.mapname = mapname;
    n.x = x;
    n.y = y;
    n.text = text;
  }
  CZNNotesDlg* Dlg() { return GetNotesDlg(); }
  CUISList* List() { return Dlg()->FindChildAs<CUISList>(0x1002); }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < List()->GetCount(); ++i) {
      const UIListItem* item = List()->GetItem(i);
      // The suffix shows the other-map mark, so a single comparison checks titles, order and marks
      // together.
      items.push_back(std::string(item->text) + (item->userData ? " (other map)" : ""));
    }
    return items;
  }
  std::string Details() { return Dlg()->FindChildAs<CUITextW>(0x1003)->GetTextUtf8(); }
  bool Visible(uint32_t id) {
    CWindow* w = Dlg()->FindChild(static_cast<int32_t>(id));
    return w && (w->GetStyle() & kUiVisible);
  }
  bool Enabled(uint32_t id) {
    CWindow* w = Dlg()->FindChild(static_cast<int32_t>(id));
    // A control that does not exist counts as not enabled, just as Visible reports it as not
    // visible.
    return w && !(w->GetStyle() & kUiDisabled);
  }
  void Select(int32_t index) {
    // Flushing delivers the selection message, without which the details would still show the
    // previous note.
    List()->SelectOnly(index, true, true);
    host.Flush();
  }
  // Opens the window and delivers its posted notifications (the list's
  // selection brings the details).
  void Open(const char* id = "") {
    OpenNotesWindow(id);
    host.Flush();
  }
  void Give(const char* id) {
    // The log refreshes an open window, which posts a new selection; the flush lets its details
    // arrive.
    g_questLog->GiveNote(id, true);
    host.Flush();
  }
  void Click(uint32_t id) {
    ASSERT_TRUE(Dlg()->ClickButton(id)) << id;
    host.Flush();
  }

  CUIHeadlessHost host{1024, 768};
  NotesGame* game = nullptr;
  TZNGameSingleSettings* settings = nullptr;
  CHashIni* savedIni = nullptr;
  CZNMap* map = nullptr;
};

TEST_F(NotesDialogTest, AnEmptyLogShowsTheEmptyLine) {
  OpenNotesWindow("");
  ASSERT_NE(Dlg(), nullptr);
  EXPECT_EQ(List()->GetCount(), 0u);
  EXPECT_TRUE(Visible(0x1010));
  EXPECT_EQ(Details(), "");
  // With no selection ShowDetails returns before it touches the button, so the disabled state
  // comes from the layout.
  EXPECT_FALSE(Enabled(0x1000)) << "the go-to button keeps its template state";
  // Centred on the desktop, modal.
  const TShortRect r = Dlg()->Rect();
  const TShortRect d = host.Desktop()->Rect();
  // Exact equality holds for odd sizes too: moving both edges by dx adds 2 * dx to their sum, and
  // halving gives back dx.
  EXPECT_EQ((r.left + r.right) / 2, (d.left + d.right) / 2);
  EXPECT_EQ((r.top + r.bottom) / 2, (d.top + d.bottom) / 2);
  EXPECT_NE(Dlg()->GetStyle() & kUiModal, 0u);
  EXPECT_TRUE(IsHoverDescriptionBound(Dlg()));
}

TEST_F(NotesDialogTest, NotesAreListedByIdWithTheFirstSelected) {
  // Given out of order to show that the list follows the ids and not the order of giving.
  for (const char* id : {"b", "a", "c"}) g_questLog->GiveNote(id, true);
  Open();
  ASSERT_NE(Dlg(), nullptr);
  EXPECT_EQ(Items(), (std::vector<std::string>{"a (other map)", "b", "c"}));
  EXPECT_EQ(List()->GetFirstSelected(), 0);
  EXPECT_FALSE(Visible(0x1010));
  EXPECT_EQ(Details(), "The Hills\n\nOver the hills") << "another map: its name heads the text";
  EXPECT_FALSE(Enabled(0x1000));
  Select(1);
  EXPECT_EQ(Details(), "The Vale\n\nOn this map");
  // Of the three notes only b has both a place and the current map's name, which the button
  // requires.
  EXPECT_TRUE(Enabled(0x1000));
  Select(2);
  EXPECT_EQ(Details(), "The Vale\n\nSomewhere here");
  EXPECT_FALSE(Enabled(0x1000)) << "no place on the map";
}

TEST_F(NotesDialogTest, DetailsWithoutAMapOrWithAnUnknownOne) {
  // The map "nowhere" is missing from the game's map list, so MapHeading runs through the list and
  // returns an empty string.
  Define("e", "nowhere", 10, 10, "Lost map");
  g_questLog->GiveNote("d", true);
  g_questLog->GiveNote("e", true);
  Open();
  EXPECT_EQ(Details(), "Anywhere");
  Select(1);
  EXPECT_EQ(Details(), "Lost map") << "a map no list entry names gives no heading";
  // A map whose description cannot be read gives none either.
  dir.Write("CurrentGame/Maps/h/map.xml", "<map name='hills'");
  // MapHeading reads the description anew on each call, so the truncated file takes effect at
  // once. The id a sorts before d and e, which makes it item 0 below.
  Give("a");
  Select(0);
  EXPECT_EQ(Details(), "Over the hills");
}

TEST_F(NotesDialogTest, TitlesComeFromTheTitleTables) {
  dir.Write("titles.xml",
            "<translationtable><translationtableentry text='b' result='The Well'/>"
            "<translationtableentry text='g' result='The Journey'/></translationtable>");
  ASSERT_EQ(g_mapNotes->LoadTranslations("titles.xml", true), nullptr);
  // The map notes' table has a title for g, but the game notes define g and therefore decide: the
  // result is the id, not "The Journey".
  g_gameNotes->map["g"].text = "Game note";
  EXPECT_EQ(GetNoteTitle("b"), "The Well");
  EXPECT_EQ(GetNoteTitle("a"), "a");
  EXPECT_EQ(GetNoteTitle("g"), "g") << "the game notes define it and have no table";
  g_questLog->GiveNote("b", true);
  g_questLog->GiveNote("a", true);
  OpenNotesWindow("");
  EXPECT_EQ(Items(), (std::vector<std::string>{"a (other map)", "The Well"})) << "listed by id, shown by title";
}

TEST_F(NotesDialogTest, GivingAndClearingWhileOpen) {
  g_questLog->GiveNote("c", true);
  Open();
  Select(0);
  // The id b sorts before c, so the new note takes position 0, and the rebuilt list selects it
  // instead of c.
  g_questLog->GiveNote("b", false);
  host.Flush();
  EXPECT_EQ(Items(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(List()->GetFirstSelected(), 0) << "rebuilt with item 0 selected";
  EXPECT_EQ(Details(), "The Vale\n\nOn this map");
  g_questLog->Clear();
  EXPECT_EQ(Items(), (std::vector<std::string>{"b", "c"})) << "ClearNotes does not refresh the window";
  // Item 1 is c, but the log no longer holds it. ShowDetails returns early and the text of b
  // stays.
  Select(1);
  EXPECT_EQ(Details(), "The Vale\n\nOn this map") << "a note gone from the log shows nothing new";
  // The item is still listed but its note is gone, so GoToNote stops after selecting.
  Click(0x1000);
  // Giving a note rebuilds the list from the log, which drops the stale items b and c.
  g_questLog->GiveNote("a", true);
  EXPECT_EQ(Items(), (std::vector<std::string>{"a (other map)"}));
  g_questLog->RemoveNote("a");
  EXPECT_TRUE(Visible(0x1010));
}

TEST_F(NotesDialogTest, GoingToANoteCentresTheViewAndShowsTheZoomMap) {
  // The result is not kept; the test and the window both reach the view through g_view.
  new CZNView();
  g_view->SetScrollBoundsFromRect(map->rect);
  g_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  CreateZoomMap(host.Desktop(), kZoomMapSpaceKey);
  ASSERT_NE(GetZoomMapInterface(), nullptr);
  for (const char* id : {"a", "b", "c"}) g_questLog->GiveNote(id, true);
  Open("b");
  // Refresh selects item 0 first; opening with an id then moves the selection to b at index 1.
  EXPECT_EQ(List()->GetFirstSelected(), 1);
  const TRect& v = g_view->GetViewport();
  const TPoint want = MapToScreen(TPoint{1000, 2000});
  EXPECT_NEAR((v.left + v.right) / 2, want.x, 4);
  EXPECT_NEAR((v.top + v.bottom) / 2, want.y, 4);
  EXPECT_TRUE(GetZoomMapInterface()->IsShown());
  // Another map's note: selected, the view stays.
  const TRect before = g_view->GetViewport();
  // Its place, 500 by 500, would fit on this 4096 by 4096 map too, so it is the map name that
  // keeps the view still.
  Dlg()->GoToNote("a");
  EXPECT_EQ(List()->GetFirstSelected(), 0);
  EXPECT_EQ(g_view->GetViewport().left, before.left);
  EXPECT_EQ(g_view->GetViewport().top, before.top);
  Dlg()->GoToNote("unknown");
  EXPECT_EQ(List()->GetFirstSelected(), 0);
  // The go-to button goes to the selected note.
  g_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  // Selecting alone only fills the details; the click is what moves the view.
  Select(1);
  Click(0x1000);
  EXPECT_NEAR((g_view->GetViewport().left + g_view->GetViewport().right) / 2, want.x, 4);
}

TEST_F(NotesDialogTest, MarkersFollowTheLog) {
  new CZNView();
  g_view->SetScrollBoundsFromRect(map->rect);
  CreateZoomMap(host.Desktop(), kZoomMapSpaceKey);
  SetNoteImageOpener(MarkerImage);
  Define("b", "vale", 1000, 2000, "On this map");
  map->exploration->ExploreAll();
  g_mapNotes->map["b"].icon = "note.rle";
  // Both notes get an icon, so the missing marker for a comes from its map and not from a missing
  // image.
  g_mapNotes->map["a"].icon = "note.rle";
  g_questLog->GiveNote("b", true);
  g_questLog->GiveNote("a", true);
  EXPECT_EQ(GetNoteMarkerIds(), std::vector<std::string>{"b"});
  host.Advance(250);
  EXPECT_EQ(GetNoteMarkerIds(), std::vector<std::string>{"b"}) << "it ticks on while the note is active";
  g_questLog->RemoveNote("b");
  // The test advances the clock because the marker disappears on a later tick, not within
  // RemoveNote.
  host.Advance(100);
  EXPECT_TRUE(GetNoteMarkerIds().empty()) << "gone within 100 ms";
  // The zoom map takes its markers with it.
  g_questLog->GiveNote("b", true);
  EXPECT_EQ(GetNoteMarkerIds().size(), 1u);
  DestroyZoomMap();
  EXPECT_TRUE(GetNoteMarkerIds().empty());
}

TEST_F(NotesDialogTest, TheWindowHoldsThePauseWithTheOtherMenus) {
  ASSERT_FALSE(game->IsPaused());
  OpenNotesWindow("");
  EXPECT_TRUE(game->IsPaused());
  EXPECT_EQ(PauseHoldCount, 1);
  CZNNotesDlg* first = Dlg();
  OpenNotesWindow("");
  EXPECT_EQ(Dlg(), first) << "one window at most";
  // The second call reuses the window, and the hold is taken only in OnCreate, so the count stays
  // at 1.
  EXPECT_EQ(PauseHoldCount, 1);
  Click(0x1001);
  EXPECT_EQ(Dlg(), nullptr);
  EXPECT_FALSE(game->IsPaused());
  EXPECT_EQ(PauseHoldCount, 0);
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr);
  // Esc closes it as the close button does.
  Open();
  ASSERT_NE(Dlg(), nullptr);
  host.KeyDown(27);
  host.KeyUp(27);
  host.Flush();
  EXPECT_EQ(Dlg(), nullptr);
  EXPECT_FALSE(game->IsPaused());
  // The player paused first: closing the window keeps the game paused.
  game->Pause(0);
  OpenNotesWindow("");
  Click(0x1001);
  EXPECT_TRUE(game->IsPaused());
  // Another holder open beside it: the game resumes when the last closes.
  game->Resume(0);
  // The player's pause left a count of 1 behind, so it is reset by hand before the next case.
  PauseHoldCount = 0;
  // This hold makes the count 1 and the window makes it 2. Closing returns it to 1, so the game
  // resumes only at the final release.
  ASSERT_TRUE(HoldGamePause());
  OpenNotesWindow("");
  Click(0x1001);
  EXPECT_TRUE(game->IsPaused());
  ReleaseGamePause();
  EXPECT_FALSE(game->IsPaused());
}

}  // namespace
