// The pathfinder test window and its statistics.
#include "game/movement/path_test_window.h"

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "game/map/app_desktop.h"
#include "game/map/console_print.h"
#include "game/map/map.h"
#include "game/map/map_view.h"
#include "game/movement/path.h"
#include "game/movement/smart_pathfinder.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "script/script_host.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(CZNPathTestWindow)

namespace {

constexpr const char* kAreasPicture = "areas_ex.bmp";
// Route colours as 0xRRGGBB. None may be 0, which MeasureRoute takes as a request not to draw.
constexpr uint32_t kOwnColour = 0xFFFF00;
constexpr uint32_t kLastSmartColour = 0xFF2F2F;
constexpr uint32_t kGlobalColour = 0x20FF20;
constexpr int32_t kShortSamples = 950;
constexpr int32_t kLongSamples = 900;
// Serves both passes of the statistics: short destinations lie less than this from the start on
// each axis, long ones farther than this in a straight line.
constexpr int32_t kShortReach = 500;
// A short-route sample whose global route is this long or longer stays out
// of the sums.
constexpr int32_t kShortSumLimit = 10000000;
// Draws allowed for one start or destination before the statistics give
// up: a map whose free cells are this rare is not worth sampling.
constexpr int32_t kMaxDraws = 1 << 20;

CZNPathTestWindow* g_testWindow = nullptr;
// Outlives the window: closing it keeps the picture with the routes drawn so far, until
// FreePathTestBitmap or a reload.
CBitmap* g_areasBitmap = nullptr;

// Pixel value of a 0xRRGGBB colour on the canvas.
uint32_t CanvasValue(CDC* dc, uint32_t colour) {
  TColor c;
  c.red = uint8_t(colour >> 16);
  c.green = uint8_t(colour >> 8);
  c.blue = uint8_t(colour);
  uint32_t value = 0;
  dc->ColorFromRGB(c, &value);
  return value;
}

// A line from each point to the next, a pixel a cell.
void DrawPoints(CBitmap* canvas, const std::vector<TPoint>& points, uint32_t colour) {
  if (!canvas || points.size() < 2) return;
  CMemoryDC dc(canvas);
  const uint32_t value = CanvasValue(&dc, colour);
  for (size_t i = 0; i + 1 < points.size(); ++i)
    dc.DrawLine(points[i].x / 16, points[i].y / 16, points[i + 1].x / 16, points[i + 1].y / 16, value, 0xFFFF);
}

// A point whose cell lies on the map and is passable.
bool PathTestWindowIsFree(const CZNMap* map, int32_t x, int32_t y) {
  if (x < map->rect.left || y < map->rect.top || x > map->rect.right || y > map->rect.bottom) return false;
  // As unsigned, a negative coordinate turns into a huge cell number, -16 into 268435455, which
  // the next check refuses.
  const uint32_t cx = uint32_t(x) / 16, cy = uint32_t(y) / 16;
  if (cx >= map->pass.CellsX() || cy >= map->pass.CellsY()) return false;
  return map->pass.Get(cx, cy) == 0;
}

bool HasFreeCell(const CZNMap* map) {
  for (uint32_t cy = 0; cy < map->pass.CellsY(); ++cy)
    for (uint32_t cx = 0; cx < map->pass.CellsX(); ++cx)
      if (map->pass.Get(cx, cy) == 0) return true;
  return false;
}

// The C library's rand() range.
int32_t Draw(CLcgRandom* random) { return random->Range(0, 32767); }

// A free start: r1 gives y, r2 gives x. False after kMaxDraws draws.
bool DrawStart(CLcgRandom* random, const CZNMap* map, int32_t w, int32_t* x, int32_t* y) {
  for (int32_t i = 0; i < kMaxDraws; ++i) {
    // The order of the two draws is part of the sample sequence; swapping them would pick other
    // routes and change the statistics.
    const int32_t r1 = Draw(random), r2 = Draw(random);
    *y = r1 % w;
    *x = r2 % w;
    if (PathTestWindowIsFree(map, *x, *y)) return true;
  }
  return false;
}

}  // namespace

// The request carries only the start and the path to fill. The destination goes through the shared
// g_localTileMap, set up as a circle of radius 0 with one sample, so each call replaces what was
// set up there before. A route counts only when its last point is exactly the destination;
// otherwise, or without a pathfinder, the result is kUnreachedRoute.
int32_t MeasureRoute(CZNPathfinder* pf, int32_t startX, int32_t startY, int32_t destX, int32_t destY,
                     uint32_t colour, CBitmap* canvas) {
  if (!pf) return kUnreachedRoute;
  CZNSPath path;
  g_localTileMap.SetupCircle(destX, destY, 0, nullptr);
  g_localTileMap.AddSample(destX, destY);
  PathRequest request;
  request.startX = startX;
  request.startY = startY;
  request.path = &path;
  pf->FindPath(request);
  // Drawn before the check below, so a route that stops short is shown too.
  if (colour != 0) DrawPoints(canvas, path.points, colour);
  if (path.points.empty() || path.points.back().x != destX || path.points.back().y != destY)
    return kUnreachedRoute;
  // pathleft is 16.16 fixed point; the shift leaves whole map units.
  return path.pathleft >> 16;
}

// Runs two passes over random routes. The short pass measures each route with both pathfinders and
// reports the own length as a percentage of the global one, so 110 means a tenth longer. The long
// pass measures the own pathfinder alone and reports lengths times 100. When no free start or
// destination turns up, all figures are zero and error is set.
PathStatistics ComputePathStatistics(CZNPathfinder* global, CZNPathfinder* own) {
  PathStatistics stats;
  const CZNMap* map = GetCurrentMap();
  if (!map || !HasFreeCell(map)) {
    stats.error = "testpf: no free cells";
    return stats;
  }
  const int32_t w = map->rect.right - map->rect.left + 1;
  CLcgRandom random;

  // A fixed seed makes the figures repeatable on the same map, so that two versions of a
  // pathfinder can be compared.
  random.SetSeed(12345);
  int64_t ownSum = 0, globalSum = 0, maximum = 0;
  for (int32_t i = 0; i < kShortSamples; ++i) {
    int32_t sx = 0, sy = 0, dx = 0, dy = 0;
    if (!DrawStart(&random, map, w, &sx, &sy)) {
      stats.error = "testpf: no free cells";
      return PathStatistics{0, 0, 0, 0, stats.error};
    }
    bool found = false;
    for (int32_t d = 0; d < kMaxDraws && !found; ++d) {
      const int32_t r1 = Draw(&random), r2 = Draw(&random);
      // Offsets run from 0 to 499, so the destination lies right of and below the start or level
      // with it. Points off the map or on blocked cells are drawn again.
      dx = sx + r2 % kShortReach;
      dy = sy + r1 % kShortReach;
      found = PathTestWindowIsFree(map, dx, dy);
    }
    if (!found) return PathStatistics{0, 0, 0, 0, "testpf: no free cells"};
    const int32_t l = MeasureRoute(global, sx, sy, dx, dy, 0, nullptr);
    const int32_t m = MeasureRoute(own, sx, sy, dx, dy, 0, nullptr);
    // A route that missed its destination has no deviation; equal zero
    // lengths deviate by nothing.
    if (l != kUnreachedRoute && m != kUnreachedRoute) {
      // Whole percent, rounded down: 130 against 120 gives 108.
      const int64_t deviation = l > 0 ? int64_t(m) * 100 / l : (m == 0 ? 100 : 0);
      if (deviation > maximum) maximum = deviation;
    }
    // Only the global length decides whether a pair is summed; an own route that missed its
    // destination then adds kUnreachedRoute to ownSum.
    if (l < kShortSumLimit) {
      ownSum += m;
      globalSum += l;
    }
  }
  // A ratio of sums, so long routes weigh more: 100 against 100 and 600 against 400 give 700 / 500
  // = 140, where the mean of the two percentages would be 125.
  stats.shortAverage = globalSum > 0 ? ownSum * 100 / globalSum : 0;
  stats.shortMaximum = maximum;

  // Seeded again, so the long routes do not depend on how many draws the short pass used.
  random.SetSeed(12345);
  int64_t sum = 0;
  maximum = 0;
  for (int32_t i = 0; i < kLongSamples; ++i) {
    int32_t sx = 0, sy = 0, dx = 0, dy = 0;
    if (!DrawStart(&random, map, w, &sx, &sy)) return PathStatistics{0, 0, 0, 0, "testpf: no free cells"};
    bool found = false;
    for (int32_t d = 0; d < kMaxDraws && !found; ++d) {
      const int32_t r1 = Draw(&random), r2 = Draw(&random);
      dy = r1 % w;
      dx = r2 % w;
      const int64_t ex = int64_t(dx) - sx, ey = int64_t(dy) - sy;
      found = PathTestWindowIsFree(map, dx, dy) && IntSqrt64(uint64_t(ex * ex + ey * ey)) > uint64_t(kShortReach);
    }
    if (!found) return PathStatistics{0, 0, 0, 0, "testpf: no free cells"};
    const int32_t l = MeasureRoute(own, sx, sy, dx, dy, 0, nullptr);
    // Missed routes are kept out of the maximum but still count in the sum below.
    if (l != kUnreachedRoute && int64_t(l) * 100 > maximum) maximum = int64_t(l) * 100;
    sum += l;
  }
  stats.longAverage = sum * 100 / kLongSamples;
  stats.longMaximum = maximum;
  return stats;
}

std::vector<std::string> PathStatisticsLines(const PathStatistics& stats) {
  if (stats.error) return {stats.error};
  auto deviation = [](int64_t average, int64_t maximum) {
    return "Deviation (avg/max): " + std::to_string(average) + "/" + std::to_string(maximum);
  };
  return {"*** Short (<500) path stats ***", deviation(stats.shortAverage, stats.shortMaximum),
          "*** Long (>500) path stats ***", deviation(stats.longAverage, stats.longMaximum)};
}

// ---------------------------------------------------------------------------
// The window

namespace {
constexpr TShortRect kTestWindowRect{256, 0, 1280, 1024};
}  // namespace

CZNPathTestWindow::CZNPathTestWindow(CWindow* parent) : CWindow(parent, &kTestWindowRect, kWsVisible) {
  pathfinder = new CZNSmartPathfinder(true);
  // The picture shows from the start (a right click reloads it).
  if (!g_areasBitmap) ReloadPathTestBitmap();
}

CZNPathTestWindow::~CZNPathTestWindow() {
  delete pathfinder;
  pathfinder = nullptr;
  // Covers a window destroyed by other means than TogglePathTestWindow, after which
  // GetPathTestWindow would hand out a dangling pointer.
  if (g_testWindow == this) g_testWindow = nullptr;
}

void CZNPathTestWindow::Paint(CDC* dc, const TShortRect&) {
  if (!g_areasBitmap) return;
  dc->Blit(g_areasBitmap, Rect().left, Rect().top, g_areasBitmap->GetWidth(), g_areasBitmap->GetHeight(), 0, 0,
           -1, nullptr);
}

void CZNPathTestWindow::OnMouseNotify(uint32_t code, TShortPoint point) {
  const int32_t px = point.x - Rect().left, py = point.y - Rect().top;
  // A picture pixel stands for a cell of 16 map units and a click means its centre: pixel 10 gives
  // 168, which DrawPoints divides back to 10.
  const int32_t x = px * 16 + 8, y = py * 16 + 8;
  switch (code) {
    case 0x111:
      startX = x;
      startY = y;
      break;
    case 0x112: {
      destX = x;
      destY = y;
      const int32_t a = MeasureRoute(pathfinder, startX, startY, destX, destY, kOwnColour, g_areasBitmap);
      DrawPoints(g_areasBitmap, g_lastSmartPath, kLastSmartColour);
      // Measured again only to draw the own route over the lines of g_lastSmartPath; the length is
      // dropped.
      MeasureRoute(pathfinder, startX, startY, destX, destY, kOwnColour, g_areasBitmap);
      const int32_t b = MeasureRoute(g_pathfinder, startX, startY, destX, destY, kGlobalColour, g_areasBitmap);
      Invalidate(nullptr, true);
      // The plus sign is fixed text: 130 against 120 prints (+10), 120 against 130 prints (+-10).
      ConsolePrintf("Pathlen: %d/%d (+%d)", a, b, int32_t(int64_t(a) - b));
      break;
    }
    case 0x121: {
      // Loading the picture afresh also wipes the routes drawn on it.
      ReloadPathTestBitmap();
      Invalidate(nullptr, true);
      const uint16_t area =
          pathfinder && pathfinder->data ? pathfinder->data->GetAreaAt(x, y) : kNoArea;
      ConsolePrintf("Area: (%d)", int32_t(area));
      break;
    }
    default:
      break;
  }
}

CZNPathTestWindow* GetPathTestWindow() { return g_testWindow; }
CBitmap* GetPathTestBitmap() { return g_areasBitmap; }

const char* ReloadPathTestBitmap() {
  // The old picture goes first, so a failed load leaves none; Paint and DrawPoints then do
  // nothing.
  FreePathTestBitmap();
  const char* err = nullptr;
  g_areasBitmap = LoadBitmapFile(kAreasPicture, &err, false);
  if (!g_areasBitmap) GetLog()->Write("%s: %s\n", kAreasPicture, err ? err : "not loaded");
  return g_areasBitmap ? nullptr : err;
}

void FreePathTestBitmap() {
  delete g_areasBitmap;
  g_areasBitmap = nullptr;
}

void TogglePathTestWindow() {
  if (g_testWindow) {
    delete g_testWindow;
    g_testWindow = nullptr;
    return;
  }
  CDesktop* desktop = GetAppDesktop();
  if (!desktop || !GetCurrentMap()) return;
  g_testWindow = new CZNPathTestWindow(desktop);
  RebuildViewTerrain();
}

void RunPathTestStatistics() {
  // The window owns the pathfinder under test, so there is nothing to measure while it is closed.
  if (!g_testWindow) return;
  const PathStatistics stats = ComputePathStatistics(g_pathfinder, g_testWindow->pathfinder);
  for (const std::string& line : PathStatisticsLines(stats)) ConsolePrintf("%s", line.c_str());
}

namespace {

int32_t PfdFunction(ScriptStack*, const uint8_t*) {
  TogglePathTestWindow();
  return 0;
}
int32_t TestpfFunction(ScriptStack*, const uint8_t*) {
  RunPathTestStatistics();
  return 0;
}

}  // namespace

int32_t RegisterPathTestFunctions(ScriptHost* host) {
  const char* err = host->RegisterFunctionBySignature(PfdFunction, "pfd", "void");
  // testpf is registered only if pfd was; a failure here leaves pfd registered and still returns
  // 1.
  if (!err) err = host->RegisterFunctionBySignature(TestpfFunction, "testpf", "void");
  return err ? 1 : 0;
}
