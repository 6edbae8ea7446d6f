#include "game/movement/ship_goal.h"

#include <algorithm>
#include <vector>

#include "game/map/map.h"
#include "game/movement/path_coop.h"
#include "game/movement/pathfinder.h"

namespace {

// Marks, per tile of a w x h grid, whether a marked tile lies within r tiles
// along both axes (a square of side 2r + 1 around it).
std::vector<uint8_t> Widen(const std::vector<uint8_t>& marks, int32_t w, int32_t h, int32_t r) {
  std::vector<uint8_t> rows(marks.size(), 0), out(marks.size(), 0);
  std::vector<int32_t> sum(size_t(std::max(w, h)) + 1);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) sum[size_t(x) + 1] = sum[size_t(x)] + marks[size_t(y) * w + x];
    for (int32_t x = 0; x < w; ++x)
      rows[size_t(y) * w + x] = sum[size_t(std::min(x + r, w - 1)) + 1] - sum[size_t(std::max(x - r, 0))] > 0;
  }
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y) sum[size_t(y) + 1] = sum[size_t(y)] + rows[size_t(y) * w + x];
    for (int32_t y = 0; y < h; ++y)
      out[size_t(y) * w + x] = sum[size_t(std::min(y + r, h - 1)) + 1] - sum[size_t(std::max(y - r, 0))] > 0;
  }
  return out;
}

int64_t Dist2(int32_t tx, int32_t ty, const TPoint& d) {
  const int64_t dx = int64_t(tx) * 16 + 8 - d.x, dy = int64_t(ty) * 16 + 8 - d.y;
  return dx * dx + dy * dy;
}

}  // namespace

bool IsLandingGround(const TPoint& p) {
  if (PassBitAt(p.x, p.y)) return false;
  const uint32_t t = TerrainTypeAt(p.x + 32, p.y + 32);
  return t != kTerrainWater && t != kTerrainShallowWater;
}

bool NearLandingGround(const TPoint& p) {
  const int32_t tx = p.x >> 4, ty = p.y >> 4;
  for (int32_t y = ty - kShipLandingReach; y <= ty + kShipLandingReach; ++y)
    for (int32_t x = tx - kShipLandingReach; x <= tx + kShipLandingReach; ++x)
      if (x >= 0 && y >= 0 && IsLandingGround(TPoint{x * 16 + 8, y * 16 + 8})) return true;
  return false;
}

TPoint ShipGoal(const TPoint& ship, const TPoint& d, bool* landing) {
  *landing = false;
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return d;
  const int32_t w = int32_t(map->pass.CellsX()), h = int32_t(map->pass.CellsY());
  const int32_t sx = ship.x >> 4, sy = ship.y >> 4;
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0 || sx >= w || sy >= h) return d;
  // The ship's sea: the free tiles joined to its own along the four axes,
  // as the tile search steps.
  std::vector<uint8_t> sea(size_t(w) * h, 0);
  std::vector<int32_t> queue;
  queue.reserve(4096);
  sea[size_t(sy) * w + sx] = 1;
  queue.push_back(sy * w + sx);
  // A ship on blocked ground leaves it the way its route will (the blocked
  // tiles of its way out, marked 2, are passed through but never a goal).
  std::vector<TPoint> out;
  FindWayOut(WalkGround::kWater, sx, sy, &out);
  for (size_t i = 1; out.size() > 2 && i + 1 < out.size(); ++i) {
    sea[size_t(out[i].y) * w + out[i].x] = 2;
    queue.push_back(out[i].y * w + out[i].x);
  }
  for (size_t i = 0; i < queue.size(); ++i) {
    const int32_t x = queue[i] % w, y = queue[i] / w;
    static const int32_t kSteps[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (const auto& s : kSteps) {
      const int32_t nx = x + s[0], ny = y + s[1];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      uint8_t& m = sea[size_t(ny) * w + nx];
      if (m || TileBlocked(nx, ny)) continue;
      m = 1;
      queue.push_back(ny * w + nx);
    }
  }
  const int32_t dx = d.x >> 4, dy = d.y >> 4;
  if (d.x >= 0 && d.y >= 0 && dx < w && dy < h && sea[size_t(dy) * w + dx] == 1) return d;
  // Landing places: tiles of the sea with landing ground off the sea near.
  std::vector<uint8_t> ground(sea.size(), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      ground[size_t(y) * w + x] = !sea[size_t(y) * w + x] && IsLandingGround(TPoint{x * 16 + 8, y * 16 + 8});
  const std::vector<uint8_t> shore = Widen(ground, w, h, kShipLandingReach);
  int32_t best = -1, nearest = -1;
  int64_t bestD = 0, nearestD = 0;
  for (int32_t i = 0; i < w * h; ++i) {
    if (sea[size_t(i)] != 1) continue;
    const int64_t e = Dist2(i % w, i / w, d);
    if (nearest < 0 || e < nearestD) {
      nearest = i;
      nearestD = e;
    }
    if (shore[size_t(i)] && (best < 0 || e < bestD)) {
      best = i;
      bestD = e;
    }
  }
  const int32_t pick = best >= 0 ? best : nearest;
  *landing = true;
  return TPoint{(pick % w) * 16 + 8, (pick / w) * 16 + 8};
}
