// Projection between map units and screen space (see projection.h).
#include "game/map/projection.h"

#include <algorithm>
#include <cstdint>

#include "game/map/map.h"

namespace {

int32_t HeightAt(int32_t x, int32_t y) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return 0;
  return map->GetHeight(TPoint{x, y});
}

// Computed in 64 bits and saturated: a point far outside the map (a damaged
// file, a script's argument) projects to the edge of the 32-bit range
// instead of overflowing.
int32_t Project(int32_t x, int32_t y) {
  const int64_t v = ((int64_t(y) * 181) >> 8) - HeightAt(x, y);
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The first and last 32-unit rows of the current map.
void MapRows(int32_t* first, int32_t* last) {
  const CZNMap* map = GetCurrentMap();
  *first = map ? (map->rect.top + 31) & ~31 : 0;
  *last = map ? std::max(map->rect.bottom & ~31, *first) : 32768 - 32;
}

}  // namespace

TPoint MapToScreen(const TPoint& p) { return TPoint{p.x, Project(p.x, p.y)}; }

TPoint ScreenToMap(const TPoint& s) {
  int32_t first, last;
  MapRows(&first, &last);
  int32_t y = int32_t(std::clamp<int64_t>(((int64_t(s.y) * 362) >> 8) & ~int64_t(31), first, last));
  int32_t previous = -10000;
  int32_t d = Project(s.x, y);
  while (s.y >= d) {
    if (y + 32 > last) return TPoint{s.x, y};  // below the map's last row
    previous = d;
    y += 32;
    d = Project(s.x, y);
  }
  if (previous == -10000) {
    if (y - 32 < first) return TPoint{s.x, y};
    previous = Project(s.x, y - 32);
  }
  if (d - previous <= 0) return TPoint{s.x, y};
  return TPoint{s.x, std::clamp((y - 32) + ((s.y - previous) * 32) / (d - previous), first, last + 31)};
}

TPoint ScreenToMapNear(const TPoint& s, const TPoint& start) {
  int32_t first, last;
  MapRows(&first, &last);
  const int32_t x = start.x;
  int32_t r = std::clamp(start.y & ~31, first, last);
  if (s.y < Project(x, r)) {
    while (r - 32 >= first && Project(x, r) > s.y) r -= 32;
  } else {
    while (r + 32 <= last && Project(x, r + 32) <= s.y) r += 32;
  }
  const int32_t top = Project(x, r), below = Project(x, r + 32);
  if (below - top <= 0) return TPoint{x, r};
  // Past the first or last row the line through them would leave the map.
  const int64_t y = r + ((int64_t(s.y) - top) * 32) / (below - top);
  return TPoint{x, int32_t(std::clamp<int64_t>(y, first, last + 31))};
}

TRect ScreenRectToMap(const TRect& r) {
  const int32_t top = std::min(ScreenToMap(TPoint{r.left, r.top}).y, ScreenToMap(TPoint{r.right, r.top}).y);
  const int32_t bottom =
      std::max(ScreenToMap(TPoint{r.left, r.bottom}).y, ScreenToMap(TPoint{r.right, r.bottom}).y);
  return TRect{r.left, top, r.right, bottom};
}
