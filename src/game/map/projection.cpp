#include "game/map/projection.h"

#include <algorithm>

#include "game/map/map.h"
#include "foundation/determinism_guard.h"

namespace {

int32_t HeightAt(int32_t x, int32_t y) {
  CZNMap* map = GetCurrentMap();
  if (!map) return 0;
  // Heights are read inside the map only; rows searched past an edge use the
  // nearest edge's height.
  x = std::clamp(x, map->rect.left, map->rect.right);
  y = std::clamp(y, map->rect.top, map->rect.bottom);
  return map->GetHeight(TPoint{x, y});
}

int32_t Project(int32_t x, int32_t y) { return ((y * 181) >> 8) - HeightAt(x, y); }

int32_t FloorTo32(int32_t v) { return v & ~31; }

}  // namespace

TPoint MapToScreen(const TPoint& p) { return TPoint{p.x, Project(p.x, p.y)}; }

TPoint ScreenToMap(const TPoint& s) {
  int32_t y = FloorTo32((s.y * 362) >> 8);
  int32_t previous = -10000;
  int32_t d = 0;
  // A ground height is at most 255, so the crossing lies within a bounded
  // number of rows below the start.
  for (int32_t guard = 0; guard < 4096; ++guard) {
    d = Project(s.x, y);
    if (s.y < d) break;
    previous = d;
    y += 32;
  }
  if (previous == -10000) previous = Project(s.x, y - 32);
  // When the row above projects at or below the first row (steep rise), the
  // first row is the answer.
  if (d - previous <= 0) return TPoint{s.x, y};
  return TPoint{s.x, (y - 32) + ((s.y - previous) * 32) / (d - previous)};
}

TPoint ScreenToMapNear(const TPoint& s, const TPoint& start) {
  const int32_t x = start.x;
  int32_t r = FloorTo32(start.y);
  if (s.y < Project(x, r)) {
    for (int32_t guard = 0; guard < 4096 && Project(x, r) > s.y; ++guard) r -= 32;
  } else {
    for (int32_t guard = 0; guard < 4096 && Project(x, r + 32) <= s.y; ++guard) r += 32;
  }
  const int32_t a = Project(x, r), b = Project(x, r + 32);
  if (b - a <= 0) return TPoint{x, r};
  return TPoint{x, r + ((s.y - a) * 32) / (b - a)};
}

TRect ScreenRectToMap(const TRect& s) {
  TPoint tl = ScreenToMap(TPoint{s.left, s.top}), tr = ScreenToMap(TPoint{s.right, s.top});
  TPoint bl = ScreenToMap(TPoint{s.left, s.bottom}), br = ScreenToMap(TPoint{s.right, s.bottom});
  return TRect{s.left, std::min(tl.y, tr.y), s.right, std::max(bl.y, br.y)};
}

TRect MapScrollBounds(const TRect& m) {
  return TRect{m.left, (m.top * 181) >> 8, m.right - 32, ((m.bottom * 181) >> 8) - 287};
}
