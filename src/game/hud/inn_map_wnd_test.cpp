#include "game/hud/inn_map_wnd.h"

#include <gtest/gtest.h>

#include "game/hud/game_menu_hooks.h"
#include "game/hud/hud_windows_test_support.h"
#include "game/objects/building_kinds.h"
#include "game/objects/inn.h"
#include "game/scriptapi/environment.h"
#include "game/shell/game_adv.h"
#include "gfx/system_window.h"

namespace {

class InnMapTest : public hud_windows_test::WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    saved = g_environment;
    g_environment = &env;
    UseGame(adv = new CZNGameAdv());
    adv->Resume(0);
    PauseHoldCount = 0;
    g_shell.requests = ShellRequests();
    for (const char* m : {"inn_enabled", "inn_disabled", "inn_this", "inn_selected"})
      WritePicture(std::string("assets/interface/") + m + ".bmp", 16, 16);
    // Slots: 0 Boar (here, open), 1 Owl (here, closed), 2 Eagle (map b,
    // open), 3 Crow (map b, hidden).
    Inn("a", "Boar", kInnOpen, 100, 50);
    Inn("a", "Owl", kInnClosed, 140, 50);
    Inn("b", "Eagle", kInnOpen, 200, 120);
    Inn("b", "Crow", kInnHidden, 220, 120);
    hall.data = 0;
  }
  void TearDown() override {
    CloseTransportationMap();
    PauseHoldCount = 0;
    WindowsTest::TearDown();
    g_environment = saved;
  }
  void Inn(const char* folder, const char* name, int32_t state, int32_t x, int32_t y) {
    const std::string path = GetInnPath(AddInnRecord(folder));
    WriteInnName(path, name);
    WriteInnDisplayName(path, std::string("The ") + name);
    WriteInnState(path, state);
    WriteInnPosition(path, TPoint{x, y});
  }
  // Opens the map and moves it so that its map area's top-left is (200, 100).
  void Open(CZNTownHall* from) {
    OpenTransportationMap(from);
    host->Flush();
    ASSERT_NE(Map(), nullptr);
    const TShortRect area = Map()->FindChild(0x1002)->Rect();
    TShortRect r = Map()->Rect();
    const int16_t dx = static_cast<int16_t>(200 - area.left), dy = static_cast<int16_t>(100 - area.top);
    Map()->SetRect(TShortRect{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx), int16_t(r.bottom + dy)},
                   true, true);
  }
  CZNUITransportationMap* Map() { return GetTransportationMap(); }
  void Move(int32_t x, int32_t y) {
    host->Move(x, y);
    host->Flush();
  }
  void Click(int32_t x, int32_t y) {
    host->Move(x, y);
    host->LDown(x, y);
    host->LUp(x, y);
    host->Flush();
  }
  std::string Name(int32_t index) { return index < 0 ? "-" : Map()->Inns()[static_cast<size_t>(index)].name; }

  CZNEnvironment env;
  CZNEnvironment* saved = nullptr;
  CZNGameAdv* adv = nullptr;
  CZNTownHall hall;
};

TEST_F(InnMapTest, OpeningReadsTheInnsAndPausesTheGame) {
  Open(&hall);
  ASSERT_EQ(Map()->Inns().size(), 4u);
  EXPECT_EQ(Map()->Inns()[2].mapFolder, "b");
  EXPECT_EQ(Map()->Inns()[2].displayName, "The Eagle");
  EXPECT_EQ(Map()->ThisInn(), 0);
  EXPECT_EQ(Map()->HoveredInn(), -1);
  EXPECT_EQ(Map()->StatusText(), "Select an inn to visit or rightclick to cancel.");
  EXPECT_EQ(Map()->FindChild(0x1002)->GetStyle() & kUiVisible, 0u) << "the map area itself stays hidden";
  EXPECT_EQ(host->Desktop()->GetFocus(), Map());
  EXPECT_TRUE(adv->IsPaused());
  EXPECT_EQ(PauseHoldCount, 1);
  CZNUITransportationMap* first = Map();
  OpenTransportationMap(&hall);
  EXPECT_EQ(Map(), first) << "one map at most";
  // Esc closes on release, not on press.
  host->KeyDown(27);
  host->Flush();
  EXPECT_NE(Map(), nullptr);
  host->KeyUp(27);
  host->Flush();
  EXPECT_EQ(Map(), nullptr);
  EXPECT_FALSE(adv->IsPaused());
  EXPECT_EQ(PauseHoldCount, 0);
}

TEST_F(InnMapTest, TheMarkerHitBoxIncludesItsFarEdges) {
  Open(&hall);
  // Boar at (100, 50), the map image's origin at (201, 101): its 16 x 16
  // marker is drawn from (293, 143) and hit up to (309, 159).
  EXPECT_EQ(Map()->MarkerRect(Map()->Inns()[0]), (TShortRect{293, 143, 309, 159}));
  hall.data = -1;  // no "this inn": the Boar is an ordinary one
  CloseTransportationMap();
  Open(&hall);
  EXPECT_EQ(Map()->ThisInn(), -1);
  struct Case {
    int32_t x, y;
    const char* hovered;
  } cases[] = {{309, 151, "Boar"}, {310, 151, "-"}, {293, 143, "Boar"}, {292, 143, "-"}, {301, 159, "Boar"},
               {301, 160, "-"}};
  for (const Case& c : cases) {
    Move(c.x, c.y);
    EXPECT_EQ(Name(Map()->HoveredInn()), c.hovered) << c.x << "," << c.y;
  }
  Move(309, 151);
  EXPECT_EQ(Map()->StatusText(), "Click to visit this inn (The Boar).");
  Move(600, 300);
  EXPECT_EQ(Map()->StatusText(), "Select an inn to visit or rightclick to cancel.");
}

TEST_F(InnMapTest, ClosedAndHiddenInns) {
  Open(&hall);
  Move(341, 151);  // the Owl, closed
  EXPECT_EQ(Map()->HoveredInn(), -1);
  EXPECT_EQ(Map()->StatusText(), "This inn (The Owl) is closed.");
  Click(341, 151);
  EXPECT_NE(Map(), nullptr) << "a closed inn does nothing";
  EXPECT_EQ(g_shell.requests.changeMap, 0);
  Move(421, 221);  // the Crow, hidden
  EXPECT_EQ(Map()->HoveredInn(), -1);
  EXPECT_EQ(Map()->StatusText(), "Select an inn to visit or rightclick to cancel.");
  // Overlapping markers: a closed one first shows its text, the next is
  // still hovered.
  WriteInnPosition(GetInnPath(1), TPoint{200, 118});
  CloseTransportationMap();
  Open(&hall);
  Move(401, 220);
  EXPECT_EQ(Name(Map()->HoveredInn()), "Eagle");
  EXPECT_EQ(Map()->StatusText(), "Click to visit this inn (The Eagle).");
}

TEST_F(InnMapTest, ClickingTravels) {
  // This inn: the map closes without travelling.
  Open(&hall);
  Move(301, 151);
  EXPECT_EQ(Map()->StatusText(), "Click this inn (The Boar) to cancel.");
  Click(301, 151);
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(adv->GetEntryPoint(), "");
  EXPECT_EQ(g_shell.requests.changeMap, 0);

  // Another map: the change of map is asked for with the inn as the entry
  // point, and the request closes the map.
  Open(&hall);
  Click(401, 221);
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(g_shell.requests.changeMap, 1);
  EXPECT_EQ(g_shell.requests.changeMapName, "b");
  EXPECT_EQ(adv->GetEntryPoint(), "Eagle");
  g_shell.requests = ShellRequests();
  adv->SetEntryPoint("");

  // The same map: the party moves at once.
  WriteInnState(GetInnPath(1), kInnOpen);
  Open(&hall);
  Click(341, 151);
  EXPECT_EQ(Map(), nullptr);
  EXPECT_EQ(g_shell.requests.changeMap, 0);
  EXPECT_EQ(adv->GetEntryPoint(), "Owl");
  EXPECT_FALSE(adv->IsPaused());
}

TEST_F(InnMapTest, RightClickCancelsAndThePauseIsShared) {
  Open(&hall);
  host->Move(600, 300);
  host->MainWindow()->SendEvent(kEvRButtonDown, (300u << 16) | 600u, 0, nullptr);
  host->MainWindow()->SendEvent(kEvRButtonUp, (300u << 16) | 600u, 0, nullptr);
  host->Flush();
  EXPECT_EQ(Map(), nullptr);
  EXPECT_FALSE(adv->IsPaused());
  // Another window holds the pause: closing the map leaves the game paused.
  ASSERT_TRUE(HoldGamePause());
  Open(&hall);
  EXPECT_EQ(PauseHoldCount, 2);
  CloseTransportationMap();
  EXPECT_TRUE(adv->IsPaused());
  ReleaseGamePause();
  EXPECT_FALSE(adv->IsPaused());
  // The player paused first: the game stays paused.
  adv->Pause(0);
  Open(&hall);
  CloseTransportationMap();
  EXPECT_TRUE(adv->IsPaused());
}

}  // namespace
