/*
 * Turns a chain of tiles into a few corner points, and tests finished routes against segments and
 * rectangles. The linearisation works in tile coordinates and converts to centres on output: it
 * looks from the chain's end backwards for a tile in sight of the current corner, then uses
 * WalkLineToBox to bend close to the obstacle. The route tests work on the path's own points, with
 * PathCrossesRect asking PathCrossesSegment, which runs SegmentsIntersect leg by leg.
 */
#include "game/movement/tile_path.h"

#include "foundation/int_math.h"
#include "game/movement/path.h"
#include "game/movement/path_scan.h"
#include "game/movement/pathfinder.h"
#include <algorithm>
#include <cstdlib>


namespace {

TPoint Centre(const TPoint& t) { return TPoint{t.x * 16 + 8, t.y * 16 + 8}; }
bool TilePathSame(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }

uint32_t TilePathDist(const TPoint& a, const TPoint& b) {
  int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  int64_t d2 = dx * dx + dy * dy;
  // Clamped before the cast, which would otherwise wrap a huge squared distance into a small one.
  return IntSqrt(d2 > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(d2));
}

bool LineClear(const TPoint& from, const TPoint& to) {
  TileTrace trace;
  TraceTileLine(from.x, from.y, to.x, to.y, &trace);
  return trace.clear != 0;
}

// Appends a point unless it repeats the last one (a zero-length segment
// would end the walk there).
void AppendDistinct(std::vector<TPoint>* out, size_t base, const TPoint& p) {
  if (out->size() > base && TilePathSame(out->back(), p)) return;
  out->push_back(p);
}

}  // namespace

void LinearizeTilePath(const std::vector<TPoint>& tiles, std::vector<TPoint>* out, int32_t safe) {
  const int32_t n = int32_t(tiles.size());
  if (n == 0) return;
  if (TilePathSame(tiles[0], tiles[n - 1])) {
    out->push_back(Centre(tiles[0]));
    return;
  }
  // The vector may already hold points; only those added after base may be compared or popped.
  const size_t base = out->size();
  TPoint cur = tiles[0];
  // anchor is the chain index the scan may not pass, threshold the distance from which it skips
  // tiles.
  int32_t anchor = 0, threshold = 50, rounds = 0;
  for (;;) {
    int32_t f = n - 1;
    bool found = false;
    while (f >= anchor) {
      // A tile equal to cur would be accepted as its own next corner and bring no progress.
      if (f != n - 1 && TilePathSame(tiles[f], cur)) {
        f -= 1;
        continue;
      }
      if (LineClear(tiles[f], cur) && (!safe || LineClear(cur, tiles[f]))) {
        found = true;
        break;
      }
      int32_t d = int32_t(TilePathDist(cur, tiles[f]));
      // Far candidates are thinned out: at distance 70 with threshold 50, f drops by 1 + 10 = 11.
      f = f - 1 - (d >= threshold ? d / 7 : 0);
    }
    if (found && f == n - 1) {
      out->push_back(Centre(cur));
      return;
    }
    if (!found) {
      // A failed scan is repeated once at 300, which tests tiles the first one skipped; the next
      // step, 550, gives up.
      threshold += 250;
      if (threshold <= 500) continue;
    }
    // A new corner or a restart from the anchor: at most one per chain tile;
    // beyond that the rest of the chain is kept tile by tile.
    if (++rounds > n) {
      AppendDistinct(out, base, Centre(cur));
      for (int32_t k = anchor + 1; k < n; ++k) AppendDistinct(out, base, Centre(tiles[k]));
      return;
    }
    if (!found) {
      if (out->size() > base) out->pop_back();
      out->push_back(Centre(tiles[anchor]));
      cur = tiles[anchor];
      threshold = 50;
      continue;
    }
    if (safe) {
      out->push_back(Centre(cur));
      cur = tiles[f];
      continue;
    }
    // Tiles after f may still see cur, so go forward to the first whose line is blocked.
    TPoint m = tiles[f];
    int32_t i = f + 1;
    TileTrace trace;
    for (; i < n; ++i) {
      TraceTileLine(tiles[i].x, tiles[i].y, cur.x, cur.y, &trace);
      if (!trace.clear) break;
    }
    if (i < n) {
      LineBoxWalk walk;
      // The corner is the first tile within two of the blocking one, on the way from the last tile
      // with a free line to cur. Blocked at (10, 12), the box spans (8, 10) to (12, 14), so a walk
      // from (10, 14) hits at once.
      walk.box = TRect{trace.blocked.x - 2, trace.blocked.y - 2, trace.blocked.x + 2,
                       trace.blocked.y + 2};
      WalkLineToBox(tiles[i - 1].x, tiles[i - 1].y, cur.x, cur.y, &walk);
      if (walk.hit) m = walk.tile;
    }
    out->push_back(Centre(cur));
    cur = m;
    threshold = 50;
    // cur may now lie off the chain, so the index is kept separately for restarts and the tile by
    // tile ending.
    anchor = f;
  }
}

void WalkLineToBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, LineBoxWalk* walk) {
  // Without a hit, tile keeps its old value, so callers must check hit first.
  walk->hit = 0;
  const TRect& b = walk->box;
  WalkTileLine(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
    if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) {
      walk->hit = 1;
      walk->tile = TPoint{x, y};
      return false;
    }
    return true;
  });
}

namespace {

int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

// Tests only the bounding box, so q must already be known to lie on the line through p1 and p2.
bool OnSegment(const TPoint& p1, const TPoint& p2, const TPoint& q) {
  return q.x >= std::min(p1.x, p2.x) && q.x <= std::max(p1.x, p2.x) && q.y >= std::min(p1.y, p2.y) &&
         q.y <= std::max(p1.y, p2.y);
}

}  // namespace

bool SegmentsIntersect(const TPoint& p1, const TPoint& p2, const TPoint& q1, const TPoint& q2,
                       TPoint* at) {
  const int64_t ex = int64_t(p2.x) - p1.x, ey = int64_t(p2.y) - p1.y;
  const int64_t dx = int64_t(q1.x) - q2.x, dy = int64_t(q1.y) - q2.y;
  const int64_t wx = int64_t(p1.x) - q2.x, wy = int64_t(p1.y) - q2.y;
  int64_t l = Cross(dx, dy, ex, ey);
  if (l == 0) {
    // Parallel: only segments on one line that overlap cross.
    if (Cross(ex, ey, int64_t(q2.x) - p1.x, int64_t(q2.y) - p1.y) != 0 ||
        Cross(ex, ey, int64_t(q1.x) - p1.x, int64_t(q1.y) - p1.y) != 0)
      return false;
    // The order decides the point reported: q2 wins when both ends of the second segment lie
    // inside the first.
    if (OnSegment(p1, p2, q2)) {
      *at = q2;
      return true;
    }
    if (OnSegment(p1, p2, q1)) {
      *at = q1;
      return true;
    }
    if (OnSegment(q1, q2, p1)) {
      *at = p1;
      return true;
    }
    return false;
  }
  int64_t m = Cross(wx, wy, ex, ey);  // t = m / l along Q2 -> Q1
  int64_t u = Cross(wx, wy, dx, dy);  // u = u / l along P1 -> P2
  // With l positive, both fractions can be range-checked against 0 and l without dividing.
  if (l < 0) {
    l = -l;
    m = -m;
    u = -u;
  }
  if (m < 0 || m > l || u < 0 || u > l) return false;
  // Multiplying first keeps the fraction: q2.x = 3, dx = -3, m = 21, l = 42 gives 3 + (-63 / 42) =
  // 2.
  at->x = int32_t(q2.x + dx * m / l);
  at->y = int32_t(q2.y + dy * m / l);
  return true;
}

bool PathCrossesSegment(const CZNSPath& path, const TPoint& a, const TPoint& b, int32_t* length) {
  int64_t sum = 0;
  for (size_t i = 1; i < path.points.size(); ++i) {
    TPoint at;
    if (SegmentsIntersect(path.points[i - 1], path.points[i], a, b, &at)) {
      // Whole legs before the crossing plus part of this one: 100 + 50 = 150 for a crossing
      // halfway along a second leg of 100.
      sum += TilePathDist(path.points[i - 1], at);
      *length = sum > INT32_MAX ? INT32_MAX : int32_t(sum);
      return true;
    }
    sum += TilePathDist(path.points[i - 1], path.points[i]);
  }
  return false;
}

// Only the sides count, so a route lying wholly inside the rectangle gives false.
bool PathCrossesRect(const CZNSPath& path, const TRect& r) {
  int32_t len = 0;
  const TPoint tl{r.left, r.top}, tr{r.right, r.top}, bl{r.left, r.bottom}, br{r.right, r.bottom};
  return PathCrossesSegment(path, tl, tr, &len) || PathCrossesSegment(path, bl, br, &len) ||
         PathCrossesSegment(path, tl, bl, &len) || PathCrossesSegment(path, tr, br, &len);
}
