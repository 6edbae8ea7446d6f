// The pathfinder test window and statistics, a developer tool comparing the
// smart pathfinder with the game's global pathfinder on the running map.
//
// "pfd" opens the window (or closes it). The window owns a smart pathfinder
// built at once for the current map and shows the picture "areas_ex.bmp"
// (one pixel per 16-unit pass cell; `dmtool map spf --areas` makes one). A
// left press sets a route's start, the release its destination: the route
// is measured with both pathfinders, drawn on the picture and the lengths
// printed ("Pathlen: %d/%d (+%d)"). A right click reloads the picture and
// prints the clicked cell's area ("Area: (%d)").
//
// "testpf" (window open) routes 950 short samples (destination at most 499
// units away on each axis) with both pathfinders and 900 long ones (more
// than 500 units away) with the window's, and prints four console lines:
//   "*** Short (<500) path stats ***"
//   "Deviation (avg/max): A/M"   own length sum x 100 / global sum, and
//                                the largest own x 100 / global of a sample
//   "*** Long (>500) path stats ***"
//   "Deviation (avg/max): A/M"   own length sum x 100 / 900, and the
//                                largest own length x 100
// Samples are drawn from a local CLcgRandom seeded 12345, so the game's
// random generators are untouched and two runs print the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/window.h"

class CBitmap;
class CZNPathfinder;
class CZNSmartPathfinder;
class ScriptHost;

// The length MeasureRoute gives a route that does not end on its
// destination.
constexpr int32_t kUnreachedRoute = 1000000000;

// Routes from the start to the destination (map units) with `pf`, a
// one-sample destination of radius 0 and no unit. With `canvas` and a
// colour other than 0 (0xRRGGBB) the route is drawn on it, a pixel a cell.
// The route's length in whole map units when its last point is the
// destination, else kUnreachedRoute.
int32_t MeasureRoute(CZNPathfinder* pf, int32_t startX, int32_t startY, int32_t destX, int32_t destY,
                     uint32_t colour, CBitmap* canvas);

// The statistics' four numbers; `error` is set (and the numbers 0) when the
// map has no free cell or no sample can be drawn.
struct PathStatistics {
  int64_t shortAverage = 0;
  int64_t shortMaximum = 0;
  int64_t longAverage = 0;
  int64_t longMaximum = 0;
  const char* error = nullptr;
};
// The statistics of `own` against `global` on the current map.
PathStatistics ComputePathStatistics(CZNPathfinder* global, CZNPathfinder* own);
// The four lines (or the one error line "testpf: no free cells"), without
// line ends.
std::vector<std::string> PathStatisticsLines(const PathStatistics& stats);

class CZNPathTestWindow : public CWindow {
  DM_DECLARE_CLASS(CZNPathTestWindow, CWindow)

 public:
  // Under `parent` (the desktop) with style 2 at (256, 0)-(1280, 1024); its
  // smart pathfinder is built at once from the current map.
  explicit CZNPathTestWindow(CWindow* parent);
  ~CZNPathTestWindow() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  // Left press (0x111), left release (0x112), right press (0x121).
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  int32_t startX = 0, startY = 0;
  int32_t destX = 0, destY = 0;
  CZNSmartPathfinder* pathfinder = nullptr;  // owned
};

// The open test window, or null.
CZNPathTestWindow* GetPathTestWindow();
// The picture shared by every test window (null until loaded).
CBitmap* GetPathTestBitmap();
// (Re)loads "areas_ex.bmp"; null or the loader's error name.
const char* ReloadPathTestBitmap();
// Frees the picture (the game's end and tests).
void FreePathTestBitmap();

// "pfd": closes the open window, else opens one on the program's desktop
// (nothing without a desktop or a map) and re-renders the map view.
void TogglePathTestWindow();
// "testpf": with the window open, prints the statistics on the console.
void RunPathTestStatistics();

// Registers "pfd" then "testpf".
int32_t RegisterPathTestFunctions(ScriptHost* host);
