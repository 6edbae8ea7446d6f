/*
 * Tests the zoom map from its colour and scale arithmetic up to key handling, clicks, object dots
 * and painting. The first two tests need no game state; the others use a fixture that builds a
 * map, a view, three object classes and a desktop. A typical test creates the zoom map, drives it
 * with key events or Show, moves the fake clock gameplay_test::g_now by hand, and then reads the
 * state, the dots or the pixels. Much of the state is global (current map, view, constants, log,
 * AI hooks), so the fixture and the tests that change it put it back in a fixed order.
 */
#include "game/view/zoom_map.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/gameplay/team_status.h"
#include "game/hud/user_input.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/unit.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_base.h"
#include "game/shell/edge_scroll.h"
#include "game/view/view.h"
#include "game/view/visual_test_support.h"
#include "game/view/zoom_picture.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/dc.h"
#include "gfx/desktop_test_support.h"
#include "gfx/message_queue.h"
#include "testsupport/temp_dir.h"
#include "text/font.h"
#include "ui/ui_test_support.h"

namespace {

using gameplay_test::GameplayTest;

TEST(ZoomMapColours, OwnerColoursAreLightenedAndSelectionIsWhiteOrWinterGreen) {
  EXPECT_EQ(LightenZoomMapColour(0x7FFF), 0x7FFF);
  // Colours hold five bits per channel, red at bit 10, green at bit 5 and blue at bit 0, so black
  // must come out as 5 in each channel.
  EXPECT_EQ(LightenZoomMapColour(0x0000), (5 << 10) | (5 << 5) | 5) << "black becomes a dark grey";
  const uint16_t red = LightenZoomMapColour(0x7C00);
  EXPECT_EQ((red >> 10) & 31, 31);
  EXPECT_GT(red & 31, 0) << "lighter: blue and green rise";
  EXPECT_EQ((red >> 5) & 31, red & 31) << "the hue stays red";
  EXPECT_EQ(ZoomMapSelectedColour(0), 0x7FFF);
  // Split into channels, 0x2FEF is red 11, green 31 and blue 15: a light green rather than the
  // white used for index 0.
  EXPECT_EQ(ZoomMapSelectedColour(3), 0x2FEF);
}

TEST(ZoomMapScaleTest, WorldScreenPointsMapToImagePixelsAndBack) {
  ZoomMapScale s;
  s.imageWidth = 1016, s.imageHeight = 653;
  s.worldWidth = 4064, s.worldHeight = 2609;
  // Last pixel maps to last pixel: 2032 * 1015 / 4063 is 507.6, cut to 507. The plain ratio 1016 /
  // 4064 would give 508, and this line tells the two apart.
  EXPECT_EQ(s.WorldToZoom(TPoint{2032, 1304}).x, 507);
  EXPECT_EQ(s.WorldToZoom(TPoint{2032, 1304}).y, 326);
  EXPECT_EQ(s.WorldToZoom(TPoint{4063, 2608}).x, 1015);
  const TPoint back = s.ZoomToWorld(TPoint{507, 326});
  // Cutting to whole pixels loses up to one image pixel, about four world units here, hence the
  // tolerance. Pixel 507 goes back to about 2029, not 2032.
  EXPECT_NEAR(back.x, 2032, 4);
  EXPECT_NEAR(back.y, 1304, 4);
  ZoomMapScale empty;
  EXPECT_EQ(empty.WorldToZoom(TPoint{5, 5}).x, 0) << "no picture yet: no division by zero";
}

// Fixture that owns the map, the entity and a temporary working directory, and reaches the view
// through g_view and the zoom map through its create and destroy functions. The object classes and
// objects come from GameplayTest.
class ZoomMapTest : public GameplayTest {
 protected:
  ZoomMapTest() : queue(CMessageQueue::kCapacity, CMessageQueue::kFilters), system(&queue) {}
  void SetUp() override {
    GameplayTest::SetUp();
    // The file service has to be mounted in the table before the log and the class files are
    // opened by name.
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    ASSERT_EQ(GetLog()->Open("zoom.log"), nullptr);
    main = new wtest::TestMainWindow(&system, 1024, 768);
    desktop = new CDesktop(main);
    SetAppDesktop(desktop);
    const char* ids[3] = {"Footman", "Scout", "Keep"};
    // Only the second class is always visible on the minimap, and it has no sight value. The first
    // sees 400 units, the distance that the visibility tests are built around.
    const char* props[3] = {"radius='20' sight='400'", "radius='20' always_visible_on_minimap='1'",
                            "radius='40' sight='600'"};
    for (int32_t i = 0; i < 3; ++i) {
      const std::string name = "c" + std::to_string(i) + ".sc.xml";
      dir.Write(name, std::string("<class id='") + ids[i] + "' cpp_class='CZNScriptObj'><properties " + props[i] +
                          "/></class>");
      ASSERT_EQ(m_classes[i].Load(name.c_str()), nullptr);
    }
    m_entity = visualtest::MakeEntity(visualtest::MakeImage(16, 60, 1, 1, TRect{0, 0, 15, 59}), TPoint{-8, -60}, 0);
    // The classes get a bare pointer while m_entity keeps ownership, so TearDown has to reset them
    // before the entity goes away with the fixture.
    for (auto& c : m_classes) c.SetEntity(m_entity.get());
    m_map = new CZNMap(4096, 4096);
    SetCurrentMap(m_map);
    // The pointer is not kept here: the next lines reach the view through g_view, and TearDown
    // removes it with DestroyMapView.
    new CZNView();
    g_view->SetScrollBoundsFromRect(m_map->rect);
    // Edges are inclusive, so the viewport is 1024 by 634, the same size as the picture rectangle
    // that Make sets.
    g_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
    P(0)->status = kPlayerPlaying;
    // Presses are judged against these 300 ms: the tests use 20 to 100 ms for a tap and 400 ms or
    // more for a hold.
    g_constIni->SetInt("zoommap", "ToggleTreshold", 300);
    // One step in each channel, almost black yet different from the background's 0, so a pixel
    // test can tell unexplored ground from explored ground.
    g_constIni->SetInt("zoommap", "MinimapEmptyColor", 0x0421);
    input = m_game->GetInput();
    ASSERT_NE(input, nullptr);
  }
  void TearDown() override {
    // The zoom map goes first, while the desktop, view and map it was built on still exist.
    // Objects are cleared before the map is deleted, and the log is closed before the file mounts
    // are freed.
    DestroyZoomMap();
    SetAppDesktop(nullptr);
    input->SetPendingCommand(nullptr);
    m_objects.clear();
    DestroyMapView();
    SetCurrentMap(nullptr);
    delete m_map;
    for (auto& c : m_classes) c.ResetEntity();
    DeleteLog();
    FileMountTableFree();
    GameplayTest::TearDown();
  }
  // Creates the zoom map and gives it a rectangle of 1024 by 634 starting at row 80. With no
  // background bitmap, explored ground is black. This name hides GameplayTest::Make, which Obj
  // therefore has to call with its class name.
  CZNZoomMap* Make(uint16_t key = kZoomMapSpaceKey) {
    CZNZoomMap* z = CreateZoomMap(desktop, key);
    z->SetBackground(TShortRect{0, 80, 1023, 713}, nullptr);
    return z;
  }
  CZNScriptObj* Obj(int32_t player, int32_t x, int32_t y, int32_t cls, uint32_t flags) {
    CZNScriptObj* o = GameplayTest::Make(&m_classes[cls], flags, player);
    // A class without a sight property, such as the second one, gives its objects a sight of 0
    // instead of a negative value.
    o->sight = m_classes[cls].GetInt(kClassPropSight) > 0 ? m_classes[cls].GetInt(kClassPropSight) : 0;
    o->SetPos(TPoint{x, y}, true, false);
    return o;
  }
  // Collects the dots as player 0 sees them and returns the sorted handles, so that tests do not
  // depend on the order of the walk. It uses the scale of the live zoom map, so Make has to run
  // first.
  std::vector<uint16_t> Dotted(bool fog) {
    std::vector<ZoomMapDot> dots;
    CollectZoomMapDots(*m_map, GetZoomMap()->GetScale(), 0, fog, &dots);
    std::vector<uint16_t> handles;
    for (const ZoomMapDot& d : dots) handles.push_back(d.handle);
    std::sort(handles.begin(), handles.end());
    return handles;
  }
  // Class names of the commands waiting in the first local queue, in queue order; the commands
  // stay queued.
  std::vector<std::string> Queued() {
    std::vector<std::string> names;
    for (CZNCmdBase* c : m_game->GetPump().GetLocalQueues().lists[0]) names.push_back(c->GetClassName());
    return names;
  }
  std::string LogText() {
    // The log is closed so that its whole text can be read back, then opened under a second name
    // so that later messages and TearDown still find an open log. After one call the first file
    // gets no more text.
    GetLog()->Close();
    std::string text = dir.Read("zoom.log");
    EXPECT_EQ(GetLog()->Open("zoom2.log"), nullptr);
    return text;
  }

  CMessageQueue queue;
  wtest::TestSystem system;
  wtest::TestMainWindow* main = nullptr;
  CDesktop* desktop = nullptr;
  // Must stay declared before cd, which is built from its path. Members are destroyed in reverse
  // order, so the working directory is left before the directory object goes.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
  CZNMap* m_map = nullptr;
  UserInput* input = nullptr;
  std::unique_ptr<CZNEntity> m_entity;
};

TEST_F(ZoomMapTest, ATapLeavesItShownAndTheNextPressAndReleaseHides) {
  CZNZoomMap* z = Make();
  EXPECT_FALSE(z->IsShown());
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);
  EXPECT_TRUE(z->IsShown());
  gameplay_test::g_now += 100;
  z->OnKey(kUiKeyUp, kZoomMapSpaceKey);
  EXPECT_TRUE(z->IsShown()) << "a tap under the threshold";
  gameplay_test::g_now += 2000;
  // This press finds the map already shown, so its release hides the map after only 50 ms,
  // although the first tap, at 100 ms, left it open. The repeated key-down must not count as a new
  // press.
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);  // auto-repeat
  gameplay_test::g_now += 50;
  z->OnKey(kUiKeyUp, kZoomMapSpaceKey);
  EXPECT_FALSE(z->IsShown());
}

// A press that shows the map is timed from the map's first paint: a tap
// whose release is taken only after a slow first frame leaves the map
// shown, and a hold is as long as the map has been on screen.
TEST_F(ZoomMapTest, APressIsTimedFromTheMapsFirstPaint) {
  CZNZoomMap* z = Make();
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CMemoryDC dc(&frame);
  const TShortRect whole{0, 0, 1023, 767};
  dc.SetClipRect(whole);
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);
  gameplay_test::g_now += 1000;  // the frame that draws the map
  z->Paint(&dc, whole);
  gameplay_test::g_now += 20;
  // Counted from the key press this would be 1020 ms, a hold; counted from the first paint it is
  // 20 ms, a tap under the 300 ms threshold.
  z->OnKey(kUiKeyUp, kZoomMapSpaceKey);
  EXPECT_TRUE(z->IsShown()) << "a tap taken after a slow first frame";
  // Later paints of the shown map do not restart the timing: the next
  // press and release hide it.
  gameplay_test::g_now += 500;
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);
  z->Paint(&dc, whole);
  gameplay_test::g_now += 20;
  z->OnKey(kUiKeyUp, kZoomMapSpaceKey);
  EXPECT_FALSE(z->IsShown());
  // Held on screen past the threshold, the release hides it.
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);
  gameplay_test::g_now += 50;
  z->Paint(&dc, whole);
  gameplay_test::g_now += 400;
  z->OnKey(kUiKeyUp, kZoomMapSpaceKey);
  EXPECT_FALSE(z->IsShown()) << "a hold of 400 ms on screen";
}

TEST_F(ZoomMapTest, AHoldHidesOnReleaseAndCentresOnTheLastClickedPoint) {
  CZNZoomMap* z = Make();
  // The map was created with the space key, but End shows and hides it too.
  z->OnKey(kUiKeyDown, kZoomMapEndKey);
  ASSERT_TRUE(z->IsShown());
  const TRect before = g_view->GetViewport();
  gameplay_test::g_now += 1000;
  z->OnKey(kUiKeyUp, kZoomMapEndKey);
  EXPECT_FALSE(z->IsShown());
  EXPECT_EQ(g_view->GetViewport().left, before.left) << "nothing clicked: back to the view's centre";
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);
  // A left click on the picture centres there and hides; held, the release
  // centres on that point again.
  z->OnPictureClick(kZoomMapLDownMsg, TPoint{3000, 3000}, 0xFFFF);
  EXPECT_FALSE(z->IsShown());
  // Clicks arrive in map coordinates, while the view and the zoom map's centre use screen
  // coordinates, so the expected point is converted first.
  const TPoint centre = MapToScreen(TPoint{3000, 3000});
  // Centring the view resets the zoom map's centre to the view's own,
  // within the viewport's rounding.
  EXPECT_NEAR(z->GetCentre().x, centre.x, 1);
  const TRect& v = g_view->GetViewport();
  // The viewport's edges are inclusive and the halving drops a fraction, which is why one unit of
  // difference is accepted.
  EXPECT_NEAR((v.left + v.right) / 2, centre.x, 1);
  gameplay_test::g_now += 1000;
  // The click has already hidden the map, yet the key is still down. Its release after 1000 ms
  // counts as a hold and must not throw the view back to an older centre.
  z->OnKey(kUiKeyUp, kZoomMapSpaceKey);
  EXPECT_NEAR((g_view->GetViewport().left + g_view->GetViewport().right) / 2, centre.x, 1);
}

// Esc closes a shown zoom map and goes no further (both its press and its
// release are used up, so the game menu stays closed); with the zoom map
// hidden Esc is the game's.
TEST_F(ZoomMapTest, EscClosesTheShownZoomMapAndIsUsedUp) {
  CZNZoomMap* z = Make();
  z->Show();
  ASSERT_TRUE(z->IsShown());
  EXPECT_TRUE(z->OnKey(kUiKeyDown, kZoomMapEscKey));
  EXPECT_TRUE(z->IsShown()) << "it closes on the release";
  EXPECT_TRUE(z->OnKey(kUiKeyUp, kZoomMapEscKey));
  EXPECT_FALSE(z->IsShown());
  EXPECT_FALSE(z->OnKey(kUiKeyDown, kZoomMapEscKey));
  EXPECT_FALSE(z->OnKey(kUiKeyUp, kZoomMapEscKey));
  // Closed by a click while Esc was held: its release is still used up.
  z->Show();
  EXPECT_TRUE(z->OnKey(kUiKeyDown, kZoomMapEscKey));
  // Hide stands in for the click. The release must be claimed because its press was, even though
  // the map is no longer shown.
  z->Hide();
  EXPECT_TRUE(z->OnKey(kUiKeyUp, kZoomMapEscKey));
  // The toggle keys are never used up: the map window passes them on.
  EXPECT_FALSE(z->OnKey(kUiKeyDown, kZoomMapSpaceKey));
  EXPECT_TRUE(z->IsShown());
  z->SetLocked(true);
  EXPECT_FALSE(z->OnKey(kUiKeyUp, kZoomMapEscKey)) << "locked: Esc is the game's";
  EXPECT_TRUE(z->IsShown());
}

// The zoom map covers the map between the game screen's bars, so that the
// bars (and the button that closes it) stay in sight and usable.
TEST_F(ZoomMapTest, ThePictureFillsTheMapBetweenTheBars) {
  // Make is not used here because it sets a rectangle itself; this test needs the one worked out
  // from the covered rows.
  CZNZoomMap* z = CreateZoomMap(desktop, kZoomMapSpaceKey);
  g_view->SetCoveredRows(80, 54);
  GiveZoomMapItsPicture(TShortRect{0, 0, 1023, 767});
  // With 80 rows covered at the top and 54 at the bottom, rows 80 to 767 - 54 = 713 remain, which
  // is 634 rows.
  EXPECT_EQ(z->Rect(), (TShortRect{0, 80, 1023, 713}));
  EXPECT_EQ(z->GetScale().imageWidth, 1024);
  EXPECT_EQ(z->GetScale().imageHeight, 634);
  g_view->SetCoveredRows(0, 0);
  GiveZoomMapItsPicture(TShortRect{0, 0, 1023, 767});
  EXPECT_EQ(z->Rect(), (TShortRect{0, 0, 1023, 767}));
}

TEST_F(ZoomMapTest, LockedOrAltKeysAndOtherKeys) {
  CZNZoomMap* z = Make();
  z->SetLocked(true);
  z->OnKey(kUiKeyDown, kZoomMapSpaceKey);
  EXPECT_FALSE(z->IsShown()) << "locked";
  z->SetLocked(false);
  z->OnKey(kUiKeyDown, 'A');
  EXPECT_FALSE(z->IsShown());
  // The starting value is read rather than assumed, so the test checks only that releasing Alt
  // flips it.
  const bool routes = z->RoutesShown();
  z->OnKey(kUiKeyUp, kZoomMapAltKey);
  EXPECT_NE(z->RoutesShown(), routes);
}

TEST_F(ZoomMapTest, MissingConstantsAreLoggedAndTheEmptyColourDefaults) {
  // The constants are swapped for an empty set before the zoom map is created, so neither value
  // from SetUp can be found.
  delete g_constIni;
  g_constIni = new CHashIni(8, 64, nullptr, false);
  CZNZoomMap* z = Make();
  EXPECT_EQ(z->GetEmptyColour(), 0x3DC9);
  const std::string log = LogText();
  // These searches match the logged text letter for letter, so their spelling follows the messages
  // and not the constant names used in SetUp.
  EXPECT_NE(log.find("Can't load required param : ToggleTresshold"), std::string::npos) << log;
  EXPECT_NE(log.find("Missing 'MinimapEmptyColor' in Const.ini"), std::string::npos) << log;
  EXPECT_NE(log.find("Can't load required file: ZoomMap.ini"), std::string::npos) << log;
}

TEST_F(ZoomMapTest, ARightClickOrdersTheSelectionThereAndStaysOpen) {
  CZNScriptObj* own = Obj(0, 1000, 1000, 0, kMapObjUnit);
  CZNZoomMap* z = Make();
  z->Show();
  input->Select(own, true);
  ASSERT_EQ(input->GetSelectionCount(), 1);
  // The order is not carried out at once: it shows up as a CZNCmdDefault in the local queue.
  // Unlike a left click, it leaves the map open.
  EXPECT_EQ(z->OnPictureClick(kZoomMapRDownMsg, TPoint{2000, 2000}, 0xFFFF), 1);
  const std::vector<std::string> q = Queued();
  EXPECT_NE(std::find(q.begin(), q.end(), "CZNCmdDefault"), q.end());
  EXPECT_TRUE(z->IsShown());
}

TEST_F(ZoomMapTest, TheObjectWalkShowsAlliesSightAndAlwaysVisibleClassesOnly) {
  Make();
  m_map->exploration->ExploreArea(1000, 1000, 1500, 1);
  CZNScriptObj* own = Obj(0, 1000, 1000, 0, kMapObjUnit);
  // At 300 units from own this enemy is inside its sight of 400. The next one, at 1000, is on
  // explored ground but out of sight, so it appears only without fog.
  CZNScriptObj* seen = Obj(1, 1300, 1000, 0, kMapObjUnit);
  CZNScriptObj* far = Obj(1, 2000, 1000, 0, kMapObjUnit);
  // About 943 units from own, it is out of sight but on explored ground, which is enough for an
  // always visible class. The same class at 3800, 3800 is on unexplored ground and stays out of
  // both lists.
  CZNScriptObj* scoutExplored = Obj(1, 1800, 1500, 1, kMapObjUnit);
  CZNScriptObj* scoutDark = Obj(1, 3800, 3800, 1, kMapObjUnit);
  CZNScriptObj* hidden = Obj(1, 1200, 1000, 0, kMapObjUnit | kMapObjHidden);
  (void)scoutDark, (void)hidden;
  // Units with the minimap flag (a word of the unit record), own and enemy.
  auto flaggedOwn = std::make_unique<CZNUnit>(&m_classes[0]);
  flaggedOwn->SetPlayer(0);
  flaggedOwn->SetUnitFlags(kUnitMinimap, true);
  flaggedOwn->SetPos(TPoint{1100, 1100}, true, false);
  auto flaggedEnemy = std::make_unique<CZNUnit>(&m_classes[1]);
  flaggedEnemy->SetPlayer(1);
  flaggedEnemy->SetUnitFlags(kUnitMinimap, true);
  flaggedEnemy->SetPos(TPoint{1150, 1100}, true, false);
  // The walk may mark objects in dwFlags while it works; the copy proves that each word is back to
  // its old value afterwards.
  std::vector<uint32_t> flagsBefore;
  for (auto& o : m_objects) flagsBefore.push_back(o->dwFlags);
  std::vector<uint16_t> expect = {own->handle, seen->handle, scoutExplored->handle};
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(Dotted(true), expect);
  for (size_t i = 0; i < m_objects.size(); ++i) EXPECT_EQ(m_objects[i]->dwFlags, flagsBefore[i]) << "no mark left";
  // Without fog: every explored unit but the hidden enemy.
  std::vector<uint16_t> noFog = {own->handle, seen->handle, far->handle, scoutExplored->handle};
  std::sort(noFog.begin(), noFog.end());
  EXPECT_EQ(Dotted(false), noFog);
}

// The army units of players sharing their view with the local player are
// plotted even out of its own units' sight; other players' are not.
TEST_F(ZoomMapTest, ArmyUnitsOfPlayersSharingTheirViewAreShownThroughTheAIHooks) {
  Make();
  m_map->exploration->ExploreArea(1000, 1000, 1500, 1);
  Obj(0, 1000, 1000, 0, kMapObjUnit);
  // Both enemies stand 1000 units or more from the local unit, beyond its sight of 400, so a dot
  // for either can come only from the hook.
  CZNScriptObj* sharing = Obj(1, 2000, 1000, 0, kMapObjUnit);
  CZNScriptObj* other = Obj(2, 2100, 1000, 0, kMapObjUnit);
  // The direction matters: player 1 grants its view to player 0. Player 2 grants nothing, so its
  // army unit must stay out although the hook offers it.
  P(1)->relations[0] |= kRelShareView;
  // Static because the hook is a plain function pointer: the lambda cannot capture, but it can
  // still use a static local.
  static std::vector<std::pair<int32_t, uint16_t>> armies;
  armies = {{1, sharing->handle}, {2, other->handle}};
  AIHooks& hooks = GetAIHooks();
  const auto saved = hooks.forEachArmyUnit;
  hooks.forEachArmyUnit = [](int32_t player, void (*visit)(uint16_t, void*), void* context) {
    for (const auto& [p, h] : armies)
      if (p == player) visit(h, context);
  };
  const std::vector<uint16_t> dots = Dotted(true);
  // The hooks are global, so the old one returns before the checks. The second collection below
  // then shows that sharing the view alone plots nothing here.
  hooks.forEachArmyUnit = saved;
  EXPECT_NE(std::find(dots.begin(), dots.end(), sharing->handle), dots.end());
  EXPECT_EQ(std::find(dots.begin(), dots.end(), other->handle), dots.end());
  // Without the hooks only what the walk saw.
  const std::vector<uint16_t> plain = Dotted(true);
  EXPECT_EQ(std::find(plain.begin(), plain.end(), sharing->handle), plain.end());
}

TEST_F(ZoomMapTest, SelectedObjectsAreWhiteAndUnexploredGroundIsBlanked) {
  CZNZoomMap* z = Make();
  m_map->exploration->ExploreArea(1024, 1024, 600, 1);
  CZNScriptObj* own = Obj(0, 1024, 1024, 0, kMapObjUnit);
  // Exploration and selection are set before Show, so the picture it prepares already contains
  // them.
  input->Select(own, true);
  z->Show();
  ASSERT_NE(z->GetImage(), nullptr);
  ASSERT_EQ(z->GetDots().size(), 1u);
  const ZoomMapDot d = z->GetDots()[0];
  EXPECT_EQ(d.colour, 0x7FFF);
  EXPECT_EQ(z->GetImage()->GetPixel(d.x, d.y), 0x7FFF);
  // The dot covers more than one pixel, so its diagonal neighbour has the selection colour too.
  EXPECT_EQ(z->GetImage()->GetPixel(d.x + 1, d.y + 1), 0x7FFF);
  // MapToZoom takes map coordinates, unlike WorldToZoom, which takes screen ones. This point lies
  // far outside the explored 600 units; the one below is 276 units from the centre.
  const TPoint dark = z->GetScale().MapToZoom(TPoint{3500, 3500});
  EXPECT_EQ(z->GetImage()->GetPixel(dark.x, dark.y), 0x0421) << "unexplored: the empty colour";
  const TPoint lit = z->GetScale().MapToZoom(TPoint{1300, 1024});
  EXPECT_EQ(z->GetImage()->GetPixel(lit.x, lit.y), 0) << "explored: the (black) background";
}

TEST_F(ZoomMapTest, ScriptFunctionsShowHideAndToggle) {
  CZNZoomMap* z = Make();
  z->Toggle();
  EXPECT_TRUE(z->IsShown());
  EXPECT_TRUE(input->OnIconMouseEvent(kInputRDown, TPoint{10, 10}, 0xFFFF) == 1) << "icon clicks while shown";
  z->Toggle();
  EXPECT_FALSE(z->IsShown());
  // The same click at the same point now returns 0, so only the visibility decides whether it is
  // taken.
  EXPECT_EQ(input->OnIconMouseEvent(kInputRDown, TPoint{10, 10}, 0xFFFF), 0);
}

TEST_F(ZoomMapTest, TheTeamPanesLieOverTheZoomMapWhereTheyLieOverTheMapWindow) {
  // The game's font is the box font: every character a full block.
  const std::vector<uint8_t> font = uitest::BoxFontBytes();
  // The font file and the resource locator have to be in place before the team status is created,
  // since it needs its font from them.
  dir.Write("fonts/DejaVuSans12.apf", std::string(font.begin(), font.end()));
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  P(0)->color = 0x03E0;
  CZNTeamStatus* status = CreateTeamStatus();
  ASSERT_NE(status, nullptr);
  ASSERT_NE(status->GetFont(), nullptr);
  CZNZoomMap* z = Make();
  z->Show();
  const TShortRect whole{0, 0, 1023, 767};
  // Paints the zoom map into a fresh frame prefilled with one colour, so pixels nobody draws are
  // equal in both frames. The lambda returns nothing, as ASSERT_EQ requires.
  auto paint = [&](CBitmap* frame) {
    ASSERT_EQ(frame->Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    CMemoryDC dc(frame);
    dc.FillRect(whole, 0x1234);
    dc.SetClipRect(whole);
    z->Paint(&dc, whole);
  };
  CBitmap without, with;
  paint(&without);
  // The only change between the two paints, so each differing pixel comes from the panes.
  status->SetScoreMode(1);
  ASSERT_FALSE(status->GetStatusPane()->IsHidden());
  ASSERT_FALSE(status->GetScorePane()->IsHidden());
  paint(&with);
  // Screen rectangles of the panes moved from the viewport to the window.
  const TRect& v = g_view->GetViewport();
  // The panes' rectangles are relative to the view. The viewport starts at 0, 0 and the zoom map
  // at row 80, so they move down by 80.
  const int32_t dx = z->Rect().left - v.left, dy = z->Rect().top - v.top;
  TRect statusRect = status->GetStatusPane()->GetRect(), scoreRect = status->GetScorePane()->GetRect();
  statusRect.OffsetBy(dx, dy);
  scoreRect.OffsetBy(dx, dy);
  const auto inside = [](const TRect& r, int32_t x, int32_t y) {
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
  };
  int32_t changedInStatus = 0, changedInScore = 0, changedElsewhere = 0;
  for (int32_t y = 0; y < 768; ++y)
    for (int32_t x = 0; x < 1024; ++x) {
      if (with.GetPixel(x, y) == without.GetPixel(x, y)) continue;
      if (inside(statusRect, x, y)) ++changedInStatus;
      else if (inside(scoreRect, x, y)) ++changedInScore;
      else ++changedElsewhere;
    }
  EXPECT_GT(changedInStatus, 0) << "the game time line";
  EXPECT_GT(changedInScore, 0) << "the score title and rows";
  EXPECT_EQ(changedElsewhere, 0);
  // Player 0's colour box: the first row, two frames in from the pane's left.
  const int32_t h = static_cast<int32_t>(FontLineHeight(status->GetFont()));
  // The title takes the first line, so the first row starts one line height lower; three pixels in
  // lands inside the colour box, pure green as set above.
  EXPECT_EQ(with.GetPixel(scoreRect.left + 3, scoreRect.top + h + 3), 0x03E0);
  // The status goes before the resource locator, the reverse of their creation, because it still
  // holds a font.
  DestroyTeamStatus();
  DestroyResourceLocator();
}

// Hand-driven time for edge scrolling, separate from gameplay_test::g_now. ScrollClock is a plain
// function so that it can be installed as the clock.
uint32_t g_scrollNow = 0;
uint32_t ScrollClock() { return g_scrollNow; }

TEST_F(ZoomMapTest, EdgeScrollingRestsWhileTheZoomMapIsShown) {
  GetEdgeScrollSettings() = EdgeScrollSettings();
  LoadScrollSettings();
  GetEdgeScrollState() = EdgeScrollState();
  SetEdgeScrollClock(ScrollClock);
  SetScrollSpeedOption(50);
  g_scrollNow = 0;
  // Away from the map's left edge, so there is room to scroll left once scrolling is allowed.
  g_view->SetViewport(TRect{2000, 1000, 3023, 1633}, nullptr);
  CZNZoomMap* z = Make();
  z->Show();
  // The mouse on the left border, then the timed step messages.
  HeapMessage move;
  move.id = kEvMouseMove;
  move.param1 = TShortPoint{0, 300}.Pack();
  EdgeScrollFilter(&move);
  // Sets the clock and sends one timed step with the generation read at that moment. The result is
  // 0 when the step is passed over and 1 when it scrolls.
  auto step = [](uint32_t t) {
    g_scrollNow = t;
    HeapMessage m;
    m.id = kEdgeScrollMsg;
    m.param1 = GetEdgeScrollState().generation;
    return EdgeScrollFilter(&m);
  };
  const TRect before = g_view->GetViewport();
  EXPECT_EQ(step(50), 0);
  EXPECT_EQ(g_view->GetViewport(), before) << "shown: no scrolling";
  z->Hide();
  EXPECT_EQ(step(60), 1);
  EXPECT_LT(g_view->GetViewport().left, before.left) << "hidden: the left border scrolls";
  // Clock, speed option, settings and state are global and outlive the fixture, so they are reset
  // here for the tests that follow.
  SetEdgeScrollClock(nullptr);
  SetScrollSpeedOption(-1);
  GetEdgeScrollSettings() = EdgeScrollSettings();
  GetEdgeScrollState() = EdgeScrollState();
}

}  // namespace
