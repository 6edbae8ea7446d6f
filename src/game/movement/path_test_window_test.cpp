#include "game/movement/path_test_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/map/app_desktop.h"
#include "game/movement/movement_test_support.h"
#include "game/movement/smart_pathfinder.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "ui/headless_host.h"

class PathTestWindowTest : public MovementTest {
 protected:
  void TearDown() override {
    if (GetPathTestWindow()) TogglePathTestWindow();
    FreePathTestBitmap();
    SetAppDesktop(nullptr);
    MovementTest::TearDown();
  }
  // A 24-bit canvas of n x n cells, black.
  static std::unique_ptr<CBitmap> Canvas(int16_t n) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(n, n, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
    CMemoryDC dc(b.get());
    dc.FillRect(TShortRect{0, 0, int16_t(n - 1), int16_t(n - 1)}, 0);
    return b;
  }
  static uint32_t RGBAt(CBitmap* b, int32_t x, int32_t y) {
    CMemoryDC dc(b);
    TColor c;
    dc.RGBFromColor(uint32_t(dc.GetPixel(x, y)), &c);
    return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
  }
};

// The measure of a route with both pathfinders: its length when it ends on
// the destination, else the unreached count.
TEST_F(PathTestWindowTest, MeasureRouteLengthsAndMisses) {
  // A wall across x = 20 with no gap closes the right side.
  std::vector<std::string> rows(64, std::string(64, '.'));
  for (auto& r : rows) r[20] = '#';
  DrawMap(1024, rows);
  CZNTilePathfinder tiles;
  CZNSmartPathfinder smart(true);
  ASSERT_NE(smart.data, nullptr);
  struct Case {
    const char* what;
    CZNPathfinder* pf;
    TPoint from, to;
    int32_t length;
  } cases[] = {
      {"tiles straight", &tiles, {40, 40}, {240, 40}, 200},
      {"smart straight", &smart, {40, 40}, {240, 40}, 200},
      {"tiles same point", &tiles, {72, 72}, {72, 72}, 0},
      {"smart same point", &smart, {72, 72}, {72, 72}, 0},
      {"tiles behind the wall", &tiles, {40, 40}, {600, 40}, kUnreachedRoute},
      {"smart behind the wall", &smart, {40, 40}, {600, 40}, kUnreachedRoute},
      {"no pathfinder", nullptr, {40, 40}, {240, 40}, kUnreachedRoute},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeasureRoute(c.pf, c.from.x, c.from.y, c.to.x, c.to.y, 0, nullptr), c.length) << c.what;
}

TEST_F(PathTestWindowTest, MeasureRouteDrawsACellAPixel) {
  DrawMap(1024, {});
  CZNTilePathfinder tiles;
  auto canvas = Canvas(64);
  EXPECT_EQ(MeasureRoute(&tiles, 8 * 16 + 8, 10 * 16 + 8, 30 * 16 + 8, 10 * 16 + 8, 0xFFFF00, canvas.get()), 352);
  for (int32_t x = 8; x <= 30; ++x) EXPECT_EQ(RGBAt(canvas.get(), x, 10), 0xFFFF00u) << x;
  EXPECT_EQ(RGBAt(canvas.get(), 31, 10), 0u);
  EXPECT_EQ(RGBAt(canvas.get(), 8, 11), 0u);
  // Colour 0 draws nothing.
  auto clean = Canvas(64);
  MeasureRoute(&tiles, 8 * 16 + 8, 12 * 16 + 8, 30 * 16 + 8, 12 * 16 + 8, 0, clean.get());
  EXPECT_EQ(RGBAt(clean.get(), 20, 12), 0u);
}

// On an open map both pathfinders go straight: every short sample deviates
// by exactly 100. Two runs draw the same samples.
TEST_F(PathTestWindowTest, StatisticsOnAnOpenMap) {
  DrawMap(2048, {});
  CZNTilePathfinder tiles;
  CZNSmartPathfinder smart(true);
  const PathStatistics a = ComputePathStatistics(&tiles, &smart);
  ASSERT_EQ(a.error, nullptr);
  EXPECT_EQ(a.shortAverage, 100);
  EXPECT_EQ(a.shortMaximum, 100);
  EXPECT_GT(a.longAverage, 500 * 100);
  EXPECT_GE(a.longMaximum, a.longAverage);
  const PathStatistics b = ComputePathStatistics(&tiles, &smart);
  EXPECT_EQ(b.longAverage, a.longAverage);
  EXPECT_EQ(b.longMaximum, a.longMaximum);
  const std::vector<std::string> lines = PathStatisticsLines(a);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "*** Short (<500) path stats ***");
  EXPECT_EQ(lines[1], "Deviation (avg/max): 100/100");
  EXPECT_EQ(lines[2], "*** Long (>500) path stats ***");
  EXPECT_EQ(lines[3], "Deviation (avg/max): " + std::to_string(a.longAverage) + "/" +
                          std::to_string(a.longMaximum));
}

// Unreached routes stay out of the maxima; a global pathfinder that
// reaches nothing leaves both short sums at 0, printed as 0 (no division).
TEST_F(PathTestWindowTest, StatisticsWithUnreachedRoutes) {
  DrawMap(2048, {});
  CZNSmartPathfinder smart(true);
  const PathStatistics s = ComputePathStatistics(nullptr, &smart);
  ASSERT_EQ(s.error, nullptr);
  EXPECT_EQ(s.shortAverage, 0);
  EXPECT_EQ(s.shortMaximum, 0);
  // The own pathfinder reaching nothing: every long sample counts 10^9
  // in the sum (64-bit), none in the maximum.
  const PathStatistics n = ComputePathStatistics(nullptr, nullptr);
  EXPECT_EQ(n.longAverage, int64_t(kUnreachedRoute) * 100);
  EXPECT_EQ(n.longMaximum, 0);
}

TEST_F(PathTestWindowTest, StatisticsWithoutFreeCells) {
  std::vector<std::string> rows(64, std::string(64, '#'));
  DrawMap(1024, rows);
  CZNTilePathfinder tiles;
  const PathStatistics s = ComputePathStatistics(&tiles, &tiles);
  ASSERT_NE(s.error, nullptr);
  EXPECT_EQ(PathStatisticsLines(s), std::vector<std::string>{"testpf: no free cells"});
  // A single free cell in a corner: short destinations still exist (the
  // start itself), long ones never: the draws stop.
  rows[0][0] = '.';
  DrawMap(1024, rows);
  EXPECT_NE(ComputePathStatistics(&tiles, &tiles).error, nullptr);
}

// "pfd" opens the window on the desktop with its own graph and closes it;
// a press and a release measure a route; without a desktop nothing opens.
TEST_F(PathTestWindowTest, WindowOpensMeasuresAndCloses) {
  DrawMap(1024, {});
  TogglePathTestWindow();
  EXPECT_EQ(GetPathTestWindow(), nullptr);  // no desktop

  CUIHeadlessHost host(1024, 768);
  SetAppDesktop(host.Desktop());
  TogglePathTestWindow();
  CZNPathTestWindow* w = GetPathTestWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Parent(), static_cast<CWindow*>(host.Desktop()));
  EXPECT_EQ(w->Rect().left, 256);
  EXPECT_EQ(w->Rect().top, 0);
  ASSERT_NE(w->pathfinder, nullptr);
  EXPECT_NE(w->pathfinder->data, nullptr);

  w->OnMouseNotify(0x111, TShortPoint{256 + 5, 7});
  EXPECT_EQ(w->startX, 5 * 16 + 8);
  EXPECT_EQ(w->startY, 7 * 16 + 8);
  w->OnMouseNotify(0x112, TShortPoint{256 + 20, 9});
  EXPECT_EQ(w->destX, 20 * 16 + 8);
  EXPECT_EQ(w->destY, 9 * 16 + 8);
  // Other codes change nothing.
  w->OnMouseNotify(0x122, TShortPoint{256 + 40, 40});
  EXPECT_EQ(w->destX, 20 * 16 + 8);

  // Through the desktop: the window receives the press at its own cell.
  host.LDown(256 + 11, 12);
  host.LUp(256 + 11, 12);
  EXPECT_EQ(w->startX, 11 * 16 + 8);
  EXPECT_EQ(w->destY, 12 * 16 + 8);

  TogglePathTestWindow();
  EXPECT_EQ(GetPathTestWindow(), nullptr);
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr);
}

// The picture is read from "areas_ex.bmp"; a missing one leaves the window
// without a picture and its routes undrawn.
TEST_F(PathTestWindowTest, PictureLoadsAndRoutesAreDrawn) {
  DrawMap(1024, {});
  const char* missing = ReloadPathTestBitmap();
  EXPECT_NE(missing, nullptr);
  EXPECT_EQ(GetPathTestBitmap(), nullptr);
  CUIHeadlessHost host(1024, 768);
  SetAppDesktop(host.Desktop());
  TogglePathTestWindow();
  CZNPathTestWindow* w = GetPathTestWindow();
  ASSERT_NE(w, nullptr);
  w->OnMouseNotify(0x111, TShortPoint{256 + 5, 5});
  w->OnMouseNotify(0x112, TShortPoint{256 + 30, 5});  // nothing to draw on: no fault
  EXPECT_EQ(GetPathTestBitmap(), nullptr);
}
