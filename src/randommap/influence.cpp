/*
 * Builds a coarse grid of influence values and a finer water mask for a map, and answers queries
 * on both. ReadTerrainConstants fills in the seeds and fades; BuildInfluenceMap then sizes the
 * grid, seeds it and lets Propagate spread the seeds. After that StampInfluence raises values
 * around single points, while InfluenceAt and DescendInfluence read them. They share the packed
 * cells in state->InfluenceMap, and while that is empty, no influence is assumed anywhere.
 */
#include "randommap/influence.h"

#include <algorithm>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "game/map/map.h"
#include "randommap/noise_layer.h"
#include "foundation/int_math.h"
#include "randommap/random_map_phases.h"
#include "randommap/rm_util.h"
#include "randommap/template_reader.h"
#include "randommap/terrain_summary.h"

namespace {

TerrainSummary g_summary;

constexpr int32_t kCell = 128;

// A cell's 11-bit value and 4-bit fade, both two's complement.
int32_t ValueOf(uint32_t cell) {
  // Bit 10 is the sign, so values run from -1024 to 1023: 0x7FE reads as 0x7FE - 0x800 = -2.
  const int32_t v = static_cast<int32_t>((cell >> 4) & 0x7FF);
  return v & 0x400 ? v - 0x800 : v;
}
int32_t FadeOf(uint32_t cell) {
  const int32_t f = static_cast<int32_t>(cell & 0xF);
  return f & 0x8 ? f - 0x10 : f;
}
// The value is cut to 11 bits, not clamped, so 1024 would read back as -1024. Bits above the lower
// 15 are kept.
void SetCell(uint32_t* cell, int32_t value, int32_t fade) {
  *cell = (*cell & ~0x7FFFu) | ((static_cast<uint32_t>(value) & 0x7FF) << 4) | (static_cast<uint32_t>(fade) & 0xF);
}

struct Grid {
  uint32_t* cells;
  int32_t w, h;
  bool Inside(int32_t cx, int32_t cy) const { return cx >= 0 && cy >= 0 && cx < w && cy < h; }
  uint32_t* At(int32_t cx, int32_t cy) const { return cells + static_cast<size_t>(cy) * w + cx; }
  // The cell under a map point, or null off the grid.
  uint32_t* Under(int32_t x, int32_t y) const {
    // Division rounds toward zero, so without this test x = -1 would land in cell 0.
    if (x < 0 || y < 0) return nullptr;
    return Inside(x / kCell, y / kCell) ? At(x / kCell, y / kCell) : nullptr;
  }
};

Grid GridOf(TemplateReader* state) {
  return Grid{state->InfluenceMap.data(), state->InfluenceW, state->InfluenceH};
}

void SeedBorder(const Grid& g, int32_t seed, int32_t fade) {
  for (int32_t x = 0; x < g.w; ++x) {
    // Top and bottom rows, corners included, start two fades above the sides. With the largest
    // constants that is 1000 + 2 * 7 = 1014, still within a cell's range.
    SetCell(g.At(x, 0), seed + 2 * fade, fade);
    SetCell(g.At(x, g.h - 1), seed + 2 * fade, fade);
  }
  for (int32_t y = 1; y <= g.h - 2; ++y) {
    SetCell(g.At(0, y), seed, fade);
    SetCell(g.At(g.w - 1, y), seed, fade);
  }
}

void SeedWater(TemplateReader* state, const Grid& g, const NoiseLayer* heights) {
  const TemplateReader::TerrainConstants& k = state->TerrainKeys;
  // One height sample stands for a whole influence cell: every fourth one, as 128 / 32 = 4.
  for (int32_t y = 0; y < g.h; ++y)
    for (int32_t x = 0; x < g.w; ++x)
      if (4 * y < heights->size && 4 * x < heights->size && heights->At(4 * x, 4 * y) <= state->WaterLevel)
        SetCell(g.At(x, y), k.waterSeed, k.waterFade);
}

void BuildWaterMask(TemplateReader* state, const NoiseLayer* heights) {
  CZNMap* map = state->Map;
  const int64_t w = map->Width(), h = map->Height();
  const int32_t w32 = static_cast<int32_t>(w / 32);
  state->WaterMaskW32 = w32;
  state->WaterMask.assign(static_cast<size_t>((w * h) >> 10), 0);
  if (w32 <= 0) return;
  const int64_t n = heights->size;
  for (size_t j = 0; j < state->WaterMask.size(); ++j) {
    const int64_t r = static_cast<int64_t>(j) / w32, c = static_cast<int64_t>(j) % w32;
    // Scales mask cells to layer samples: with 512 cells and a layer of 1024, cell 7 reads sample
    // 14. Only exactly 0.0 counts, so a height of 0.05 under a water level of 0.1 seeds influence
    // but stays land here.
    const int64_t lr = r * n / w32, lc = c * n / w32;
    if (lr < n && lc < n) state->WaterMask[j] = heights->At(static_cast<int32_t>(lc), static_cast<int32_t>(lr)) == 0.0f;
  }
}

void SeedMountains(TemplateReader* state, const Grid& g) {
  const TemplateReader::TerrainConstants& k = state->TerrainKeys;
  for (const RmSegment& s : state->Bitmaps.ridges) {
    if (uint32_t* c = g.Under(s.x1, s.y1)) SetCell(c, k.mountainSeed, k.mountainFade);
    if (uint32_t* c = g.Under(s.x2, s.y2)) SetCell(c, k.mountainSeed, k.mountainFade);
    const int64_t dx = static_cast<int64_t>(s.x2) - s.x1, dy = static_cast<int64_t>(s.y2) - s.y1;
    // A ridge from x = 1000 to 1300 seeds cells 7 and 10 with its ends and cell 8 with its middle
    // at 1150.
    if (static_cast<int64_t>(IntDistance(dx, dy)) > kCell) {
      const int64_t mx = (static_cast<int64_t>(s.x1) + s.x2) / 2, my = (static_cast<int64_t>(s.y1) + s.y2) / 2;
      if (uint32_t* c = g.Under(static_cast<int32_t>(mx), static_cast<int32_t>(my)))
        SetCell(c, k.mountainSeed, k.mountainFade);
    }
  }
}

// Sweeps until nothing changes. Fades are at least 1 (ReadTerrainConstants),
// so every change raises a value and the sweeps end.
void Propagate(const Grid& g) {
  int32_t passes = 0, smallest = 256;
  bool changed = true;
  while (changed) {
    changed = false;
    ++passes;
    for (int32_t y = 0; y < g.h; ++y) {
      for (int32_t x = 0; x < g.w; ++x) {
        const uint32_t cell = *g.At(x, y);
        const int32_t f = FadeOf(cell), n = ValueOf(cell) - f;
        // n is what the cell offers its neighbours. At 0 or below it spreads nothing, so a seed of
        // 2 with a fade of 2 stays alone.
        if (n <= 0) continue;
        smallest = std::min(smallest, n);
        const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
        for (int32_t i = 0; i < 4; ++i) {
          if (!g.Inside(nx[i], ny[i])) continue;
          uint32_t* c = g.At(nx[i], ny[i]);
          if (ValueOf(*c) < n) {
            // The fade travels with the value, so an area keeps the slope of its seed. Neighbours
            // to the right and below pass it on within the same pass, those to the left and above
            // only in the next.
            SetCell(c, n, f);
            changed = true;
          }
        }
      }
    }
  }
  RmTrace("\nInfluence map built for %d passes, max dist: %d\n", passes, smallest);
}

}  // namespace

void ResetTerrainSummary() { g_summary = TerrainSummary(); }
TerrainSummary& LastTerrainSummary() { return g_summary; }

const char* ReadTerrainConstants(TemplateReader* state) {
  // Read into a local copy first, so that a missing key leaves the state's constants as they were.
  TemplateReader::TerrainConstants k;
  struct Key {
    const char* name;
    int32_t* out;
  } keys[] = {
      {"BuildingInfSeed", &k.buildingSeed}, {"BuildingInfFade", &k.buildingFade},
      {"WaterInfSeed", &k.waterSeed},       {"WaterInfFade", &k.waterFade},
      {"BorderInfSeed", &k.borderSeed},     {"BorderInfFade", &k.borderFade},
      {"MountainInfSeed", &k.mountainSeed}, {"MountainInfFade", &k.mountainFade},
      {"MinLakeIslandArea", &k.minLakeIslandArea}, {"SYMinDistSameBound", &k.shipyardMinDistSame},
      {"SYMinDistDiffBound", &k.shipyardMinDistDiff},
  };
  for (const Key& key : keys) {
    if (!g_constIni || g_constIni->GetInt("RandomMap", key.name, key.out) == ERR_NOTFOUND) {
      GetLog()->Error("Random map: [RandomMap] %s is missing from the constants", key.name);
      return ERR_NOTFOUND;
    }
  }
  // With a negative fade each neighbour would end up higher than its source, and Propagate would
  // keep climbing. A fade of 8 would read back from its 4 bits as -8.
  for (int32_t* fade : {&k.buildingFade, &k.waterFade, &k.borderFade, &k.mountainFade}) *fade = std::clamp(*fade, 1, 7);
  for (int32_t* seed : {&k.buildingSeed, &k.waterSeed, &k.borderSeed, &k.mountainSeed}) *seed = std::clamp(*seed, 0, 1000);
  if (state) state->TerrainKeys = k;
  return nullptr;
}

int32_t InfluenceAt(const TemplateReader* state, int32_t x, int32_t y) {
  if (state->InfluenceMap.empty() || x < 0 || y < 0) return 0;
  const int32_t cx = x / kCell, cy = y / kCell;
  if (cx >= state->InfluenceW || cy >= state->InfluenceH) return 0;
  return ValueOf(state->InfluenceMap[static_cast<size_t>(cy) * state->InfluenceW + cx]);
}

const char* BuildInfluenceMap(TemplateReader* state, NoiseLayer* heights) {
  // Cleared before the size check, so a map too small for one cell ends up without a grid instead
  // of keeping an old one.
  state->InfluenceMap.clear();
  state->InfluenceW = state->InfluenceH = 0;
  const TRect& r = state->Map->rect;
  const int32_t w = (r.right - r.left + 1) / kCell, h = (r.bottom - r.top + 1) / kCell;
  if (w <= 0 || h <= 0 || w > INT16_MAX || h > INT16_MAX) return nullptr;
  state->InfluenceMap.assign(static_cast<size_t>(w) * h, 0);
  state->InfluenceW = static_cast<int16_t>(w);
  state->InfluenceH = static_cast<int16_t>(h);
  // Taken only after the assign, because the grid points into the vector's storage.
  const Grid g = GridOf(state);
  const TemplateReader::TerrainConstants& k = state->TerrainKeys;
  // SetCell overwrites, so the order from here on matters: where seeds share a cell, the later
  // kind wins, even with a lower value.
  SeedBorder(g, k.borderSeed, k.borderFade);
  std::vector<RmPoint> buildings;
  CollectSlotBuildingPoints(state, &buildings);
  for (const RmPoint& p : buildings)
    if (uint32_t* c = g.Under(p.x, p.y)) SetCell(c, k.buildingSeed, k.buildingFade);
  if (heights) {
    SeedWater(state, g, heights);
    BuildWaterMask(state, heights);
  }
  SeedMountains(state, g);
  Propagate(g);
  return nullptr;
}

void StampInfluence(TemplateReader* state, int32_t x, int32_t y, int32_t start, int32_t fade) {
  if (state->InfluenceMap.empty()) return;
  const Grid g = GridOf(state);
  if (x < 0 || y < 0) return;
  const int32_t cx = x / kCell, cy = y / kCell;
  fade = std::max(fade, 1);
  int16_t t = static_cast<int16_t>(start);
  // Ring i holds the cells i steps from the centre along rows and columns and gets start - i *
  // fade: 20 with a fade of 5 gives 20, 15, 10, 5. A ring that raises no cell ends the stamp.
  for (int32_t i = 0; i <= start; ++i) {
    bool changed = false;
    auto visit = [&](int32_t px, int32_t py) {
      if (!g.Inside(px, py)) return;
      uint32_t* c = g.At(px, py);
      if (ValueOf(*c) < t) {
        SetCell(c, t, fade);
        changed = true;
      }
    };
    for (int32_t k = 0; k <= i; ++k) {
      visit(cx - k, cy - i + k);
      visit(cx + k, cy - i + k);
      visit(cx - k, cy + i - k);
      visit(cx + k, cy + i - k);
    }
    if (!changed) break;
    t = static_cast<int16_t>(t - fade);
  }
}

bool DescendInfluence(TemplateReader* state, int32_t* x, int32_t* y, int32_t limit) {
  if (state->InfluenceMap.empty()) return true;
  const Grid g = GridOf(state);
  if (*x < 0 || *y < 0) return false;
  int32_t cx = *x / kCell, cy = *y / kCell;
  if (!g.Inside(cx, cy)) return false;
  const int16_t lim = static_cast<int16_t>(limit);
  int32_t e = ValueOf(*g.At(cx, cy));
  if (e <= lim) return true;
  // Every step goes to a strictly lower value, so the walk ends.
  for (;;) {
    int32_t bx = -1, by = -1, best = e;
    const int32_t nx[4] = {cx - 1, cx, cx + 1, cx}, ny[4] = {cy, cy - 1, cy, cy + 1};
    // Only a strictly lower neighbour counts, so ties go to the first in the order left, up,
    // right, down, and a plateau ends the walk.
    for (int32_t i = 0; i < 4; ++i) {
      if (!g.Inside(nx[i], ny[i])) continue;
      const int32_t v = ValueOf(*g.At(nx[i], ny[i]));
      if (v < best) best = v, bx = nx[i], by = ny[i];
    }
    if (bx < 0) return false;
    cx = bx, cy = by, e = best;
    // The point changes only when the walk succeeds, and it then snaps to the cell's corner: x =
    // 64 * 128 + 77 moved two cells left becomes 62 * 128.
    if (e <= lim) {
      *x = cx * kCell;
      *y = cy * kCell;
      return true;
    }
  }
}

int32_t IsWaterCell(TemplateReader* state, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || state->WaterMaskW32 <= 0) return 0;
  const int32_t c = x / 32;
  // Without this test a point past the right edge would read the start of the next row. Rows past
  // the bottom are caught by the size check.
  if (c >= state->WaterMaskW32) return 0;
  const size_t j = static_cast<size_t>(y / 32) * static_cast<size_t>(state->WaterMaskW32) + static_cast<size_t>(c);
  return j < state->WaterMask.size() ? state->WaterMask[j] : 0;
}
