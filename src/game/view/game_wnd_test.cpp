/*
 * Builds a game window over a 4096 by 4096 test map inside a test main window, then checks pixels,
 * presented rectangles, screenshot files and health bar globals after updates and key messages.
 * The fixture creates desktop, view and window in that order, because each takes the one before
 * it, and registers one small blue sprite as decor type 1 so that a test can make a known spot
 * dirty. Time and the Ctrl key come from the test system, which lets a test give a key press an
 * exact length. The dirty rectangle merge is tested apart from the window, on plain arrays.
 */
#include "game/view/game_wnd.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/file_service.h"
#include "game/map/map_test_support.h"
#include "game/view/decor_types.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "game/view/visual_test_support.h"
#include "gfx/desktop_test_support.h"
#include "persist/object_handles.h"

namespace {

using namespace visualtest;

class KeySystem : public wtest::TestSystem {
 public:
  using TestSystem::TestSystem;
  // Ctrl, key 0x11, follows the flag, and other keys read as up, so the real keyboard cannot
  // influence a test.
  bool IsKeyDown(uint32_t key) override { return key == 0x11 ? ctrl : false; }
  bool ctrl = false;
};

class GameWndTest : public MapTest {
 protected:
  GameWndTest() : queue(CMessageQueue::kCapacity, CMessageQueue::kFilters), system(&queue) {}
  void SetUp() override {
    MapTest::SetUp();
    ResetHandles();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    NewMap(4096, 4096);
    main = new wtest::TestMainWindow(&system, 1024, 768);
    desktop = new CDesktop(main);
    view = new CZNView;
    wnd = new CZNGameWnd(desktop, view, wtest::R(0, 0, 1023, 767));
    // The 8 by 8 image hangs at offset (-4, -8). A decor at map (256, 256) projects to screen y
    // 256 * 181 >> 8 = 181, so its pixels span x 252 to 259 and y 173 to 180, which the pixel
    // checks below rely on.
    sprite = MakeEntity(MakeImage(8, 8, 1, 1, TRect{0, 0, 7, 7}, 0x001F), TPoint{-4, -8}, 0);
    g_decorTypes.entities[1] = sprite.get();
    g_healthBarMode = 0;
    g_lastHealthBarMode = 1;
    g_screenshotCounter = 0;
  }
  // The decor table holds a raw pointer to the sprite, which the fixture frees after this runs.
  // The table is therefore emptied here, once the map view that draws from it is gone.
  void TearDown() override {
    DestroyMapView();
    g_decorTypes = DecorTypeTables();
    g_healthBarMode = 0;
    g_decorAnimCount = 0;
    ResetHandles();
    MapTest::TearDown();
  }
  void Key(uint32_t message, uint32_t key) { wnd->OnNotify(message, key, 0); }
  // The argument is how long the key is held: 100 ms counts as a tap, 600 ms as a hold. The extra
  // 1000 ms after the release keeps one tap clear of the next.
  void Tap(uint32_t advance = 100) {
    Key(kKeyDownMsg, 0xC0);
    system.now += advance;
    Key(kKeyUpMsg, 0xC0);
    system.now += 1000;
  }

  CMessageQueue queue;
  KeySystem system;
  wtest::TestMainWindow* main = nullptr;
  CDesktop* desktop = nullptr;
  CZNView* view = nullptr;
  CZNGameWnd* wnd = nullptr;
  std::unique_ptr<CZNEntity> sprite;
};

// Waste is the area of the joined rectangle minus the areas of its parts, with both edges
// inclusive. For the second case the union is 16 * 416 = 6656 and the parts are 512, which leaves
// 6144. The third and fourth cases pin the limit between 5360 and 5376.
TEST(MergeDirtyRects, MergesNeighboursThatWasteLittle) {
  struct Case {
    std::vector<TRect> in;
    int32_t count;
    TRect first;
  } cases[] = {
      {{{0, 0, 15, 15}, {16, 0, 31, 15}}, 1, {0, 0, 31, 15}},                 // waste 0
      {{{0, 0, 15, 15}, {0, 400, 15, 415}}, 2, {0, 0, 15, 15}},               // waste 6144
      {{{0, 0, 15, 15}, {0, 351, 15, 366}}, 1, {0, 0, 15, 366}},              // waste 5360
      {{{0, 0, 15, 15}, {0, 352, 15, 367}}, 2, {0, 0, 15, 15}},               // waste 5376
      {{{0, 0, 15, 15}, {16, 0, 31, 15}, {32, 0, 47, 15}}, 1, {0, 0, 47, 15}},  // a chain
      {{{0, 0, 15, 15}}, 1, {0, 0, 15, 15}},
  };
  for (Case& c : cases) {
    // The merge works in place, so the first element can be compared after the call.
    EXPECT_EQ(MergeDirtyRects(c.in.data(), static_cast<int32_t>(c.in.size())), c.count);
    EXPECT_EQ(c.in[0], c.first);
  }
}

TEST_F(GameWndTest, UpdateDrawsTheDirtAndPresentsOnlyWhatItDrew) {
  EXPECT_TRUE(wnd->Update());  // the first viewport is all dirty
  // With nothing dirty the call still counts as an update but not as a paint, hence two updates
  // and one paint.
  EXPECT_FALSE(wnd->Update());
  EXPECT_EQ(wnd->GetUpdateCount(), 2u);
  EXPECT_EQ(wnd->GetPaintCount(), 1u);
  GetCurrentMap()->decor.SetAt(256, 256, 0x0001);
  RefreshViewDecors();
  EXPECT_TRUE(wnd->Update());
  EXPECT_EQ(main->Pixel(253, 173), 0x001F);  // (252, 173) is the key
  EXPECT_EQ(main->Pixel(259, 180), 0x001F);
  ASSERT_EQ(main->copied.size(), 1u);
  const TShortRect& c = main->copied[0];
  EXPECT_LE(c.left, 252);
  EXPECT_GE(c.right, 259);
  EXPECT_LT(c.right - c.left, 100);  // not the whole viewport
}

TEST_F(GameWndTest, ACoveredWindowDrawsThroughTheTree) {
  wnd->Update();
  // The menu lies far from the sprite near (252, 173), so covering the window anywhere is enough
  // to send the drawing through the desktop, even where the dirt itself is uncovered.
  new wtest::LogWindow(desktop, wtest::R(600, 600, 700, 700), "menu", nullptr);
  GetCurrentMap()->decor.SetAt(256, 256, 0x0001);
  RefreshViewDecors();
  const int begins = main->beginCount;
  EXPECT_TRUE(wnd->Update());
  EXPECT_EQ(main->beginCount, begins);  // nothing drawn directly
  EXPECT_GT(desktop->GetDirtyCount(), 0);
  desktop->Repaint();
  EXPECT_EQ(main->Pixel(255, 176), 0x001F);
}

TEST_F(GameWndTest, ScreenshotsTakeTheFirstFreeName) {
  Key(kKeyUpMsg, 0x2C);
  EXPECT_TRUE(FileExists("screen00.bmp"));
  // A file placed ahead of the counter must be stepped over and not overwritten: the next two
  // shots become 01 and 03.
  dir.Write("screen02.bmp", "earlier");
  Key(kKeyUpMsg, 0x2C);
  Key(kKeyUpMsg, 0x2C);
  EXPECT_TRUE(FileExists("screen01.bmp"));
  EXPECT_TRUE(FileExists("screen03.bmp"));
  EXPECT_EQ(dir.Read("screen02.bmp"), "earlier");
  const char* err = nullptr;
  std::unique_ptr<CBitmap> shot(LoadBitmapFile("screen00.bmp", &err, false));
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->GetWidth(), 1024);
  EXPECT_EQ(shot->GetHeight(), 768);
}

// The game screen takes the keyboard when no window has it: none at all, or
// the desktop itself (where a closed front end leaves it); a window that
// has it keeps it.
TEST_F(GameWndTest, TheGameScreenTakesTheKeyboardThatNoWindowHas) {
  delete wnd;
  struct Case {
    const char* what;
    bool desktopHasIt;
    bool otherHasIt;
    bool takes;
  } cases[] = {
      {"no focus", false, false, true},
      {"the desktop's own", true, false, true},
      {"a dialog's", false, true, false},
  };
  for (const Case& c : cases) {
    // This window exists in each case but has the focus only in the last, so its mere presence
    // must not stop the game screen from taking the keyboard.
    auto* other = new CWindow(desktop, nullptr, kWsVisible);
    desktop->SetFocus(c.desktopHasIt ? static_cast<CWindow*>(desktop) : c.otherHasIt ? other : nullptr);
    auto* screen = new CZNGameWnd(desktop, view, wtest::R(0, 0, 1023, 767));
    EXPECT_EQ(desktop->GetFocus() == screen, c.takes) << c.what;
    delete screen;
    delete other;
  }
  wnd = new CZNGameWnd(desktop, view, wtest::R(0, 0, 1023, 767));
}

TEST_F(GameWndTest, HealthBarKeyTapsAndHolds) {
  Tap();
  EXPECT_EQ(g_healthBarMode, 1);
  Tap();
  EXPECT_EQ(g_healthBarMode, 0);
  Tap(600);  // held over 500 ms: shown only while held
  EXPECT_EQ(g_healthBarMode, 0);
  // Key repeat while held changes nothing.
  Key(kKeyDownMsg, 0xC0);
  Key(kKeyDownMsg, 0xC0);
  EXPECT_EQ(g_healthBarMode, 1);
  Key(kKeyUpMsg, 0xC0);
}

TEST_F(GameWndTest, CtrlCyclesTheModes) {
  system.ctrl = true;
  std::vector<int32_t> modes;
  for (int i = 0; i < 6; ++i) {
    Tap();
    modes.push_back(g_healthBarMode);
  }
  // Starting from mode 0, the cycle runs 2, 1, 3 and repeats; mode 0 does not come up again.
  EXPECT_EQ(modes, (std::vector<int32_t>{2, 1, 3, 2, 1, 3}));
}

TEST_F(GameWndTest, SuspendedDrawingKeepsTheDirt) {
  desktop->SetStyle(desktop->GetStyle() | kDsPaintSuspended, false);
  // The call reports true while painting is suspended, yet the view stays dirty, so the same dirt
  // is drawn once the style bit is cleared.
  EXPECT_TRUE(wnd->Update());
  EXPECT_TRUE(view->IsDirty());
  desktop->SetStyle(desktop->GetStyle() & ~kDsPaintSuspended, false);
  EXPECT_TRUE(wnd->Update());
  EXPECT_FALSE(view->IsDirty());
}

}  // namespace
