/*
 * Plants trees on the decor grid and reworks the terrain's height and type grids. PlaceTrees marks
 * cells where the noise is high and the influence low, gives the marks a group and sub-group taken
 * from nearby trees or drawn by weight, and writes them as decorations while counting them in the
 * rules, the state and the terrain summary. Its draws come from the state's generator in row
 * order, so an added or dropped draw changes what follows. SmoothHeights averages heights in
 * place, and MarkFlatTerrain derives terrain types from equal neighbouring heights.
 */
#include "randommap/trees.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/view/decor_types.h"
#include "randommap/influence.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_phases.h"
#include "randommap/rm_util.h"
#include "randommap/template_reader.h"
#include "randommap/terrain_summary.h"

namespace {

// Mask value of a cell that is marked but has no type yet; 0 means no tree. TypeTrees replaces it
// before WriteTrees reads the mask.
constexpr uint8_t kUntyped = 255;

// A draw in 0 .. n - 1 from the synchronised generator (none for n < 1).
int32_t Draw(TemplateReader* state, int32_t n) { return n >= 1 ? state->rng->Range(0, n - 1) : 0; }

// Index of the candidate chosen by weight: r in 0 .. sum - 1, the first one
// whose weight exceeds what is left of r.
template <class Weight>
int32_t ChooseByWeight(TemplateReader* state, int32_t first, int32_t count, Weight weight) {
  int32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += weight(first + i);
  // With weights 3, 0, 2 the draw is 0 to 4: 0 to 2 take the first, 3 and 4 the third, and a
  // weight of 0 is passed over.
  int32_t r = Draw(state, sum);
  for (int32_t i = 0; i < count; ++i) {
    if (weight(first + i) > r) return first + i;
    r -= weight(first + i);
  }
  // Reached when there are no candidates or the weights are all 0; no number is drawn then.
  return first;
}

int32_t ChooseSubGroup(TemplateReader* state, int32_t group) {
  const TreeGroupRule& g = state->TreeGroupRules[group];
  // The rule readers keep a group's sub-groups inside the table; the bound
  // holds for rules set up any other way too.
  const int32_t count = std::min<int32_t>(g.subGroupCount, TemplateReader::kMaxTreeGroups - g.firstSubGroup);
  // An empty group gives its first index without a draw.
  if (count <= 0) return g.firstSubGroup;
  return ChooseByWeight(state, g.firstSubGroup, count,
                        [&](int32_t i) { return static_cast<int32_t>(state->TreeSubGroupRules[i].weight); });
}

// Packs group + 1 in the high four bits, so group 0 does not read as an empty cell, and the
// sub-group in the low four. Group 2 with sub-group 5 gives 3 * 16 + 5 = 53; back again, 53 / 16 -
// 1 = 2 and 53 & 15 = 5.
uint8_t TreeValue(int32_t group, int32_t subGroup) { return static_cast<uint8_t>(((group + 1) << 4) | (subGroup & 15)); }

// How trees got their type: near copied a neighbour's value, fresh kept its group but drew the
// sub-group again, anew drew both.
struct TypingCounts {
  int32_t near = 0, fresh = 0, anew = 0;
};

// The first typed tree at growing distance 1 .. r2 above and left of the
// cell; 0 when none, with its distance in *dist.
uint8_t FindNeighbour(const std::vector<uint8_t>& mask, int32_t n, int32_t row, int32_t col, int32_t r2, int32_t* dist) {
  // Beyond row + n every candidate lies off the mask: a huge radius from a
  // command file ends there.
  const int32_t reach = std::min(r2, row + n);
  for (int32_t i = 1; i <= reach; ++i) {
    // Walks the upper half of a diamond, f rows up and i - f columns to either side. For i = 2 it
    // visits the cell two to the left, the two diagonal ones above, then the one two rows up.
    for (int32_t f = 0; f <= std::min(i, row); ++f) {
      const size_t base = static_cast<size_t>(row - f) * n;
      const int32_t left = col - i + f, right = col + i - f;
      if (left >= 0 && mask[base + left]) return *dist = i, mask[base + left];
      // On the cell's own row the right side is left out, since the scan has not typed those cells
      // yet and they may still hold the 255 mark.
      if (f > 0 && right < n && mask[base + right]) return *dist = i, mask[base + right];
    }
  }
  return 0;
}

// Goes row by row from the left, which FindNeighbour relies on: whatever it looks at has already
// been typed. This makes types spread right and down in patches.
void TypeTrees(TemplateReader* state, std::vector<uint8_t>& mask, int32_t n, int32_t r1, int32_t r2, TypingCounts* counts) {
  for (int32_t row = 0; row < n; ++row) {
    for (int32_t col = 0; col < n; ++col) {
      uint8_t& cell = mask[static_cast<size_t>(row) * n + col];
      if (cell != kUntyped) continue;
      int32_t dist = 0;
      const uint8_t near = FindNeighbour(mask, n, row, col, r2, &dist);
      // With r1 = 2 and r2 = 5, a neighbour at distance 2 is copied whole, one at 4 passes on just
      // its group, and without one within 5 a new group is drawn.
      if (near && dist <= r1) {
        cell = near;
        ++counts->near;
      } else if (near) {
        const int32_t group = near / 16 - 1;
        cell = TreeValue(group, ChooseSubGroup(state, group));
        ++counts->fresh;
      } else {
        const int32_t group =
            state->TreeGroupCount == 0
                ? 0
                : ChooseByWeight(state, 0, state->TreeGroupCount,
                                 [&](int32_t i) { return static_cast<int32_t>(state->TreeGroupRules[i].weight); });
        cell = TreeValue(group, ChooseSubGroup(state, group));
        ++counts->anew;
      }
    }
  }
}

// Writes the trees as decorations; trees whose cell lies off the decor grid
// are skipped. Answers the number written.
int32_t WriteTrees(TemplateReader* state, const std::vector<uint8_t>& mask, int32_t n) {
  ZNGrid64x16& decor = state->Map->decor;
  int32_t written = 0;
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const uint8_t v = mask[static_cast<size_t>(r) * n + c];
      if (!v) continue;
      const int32_t group = v / 16 - 1, sub = v & 15;
      uint32_t type = kDefaultTreeDecor;
      // The sub-group number indexes the rule table directly, not relative to its group. A tree
      // with no matching rule, or with a rule lacking entries, keeps the default type.
      if (state->TreeGroupCount > 0 && group >= 0 && group < state->TreeGroupCount && sub < state->TreeSubGroupCount) {
        TreeSubGroupRule& s = state->TreeSubGroupRules[sub];
        ++state->TreeGroupRules[group].placed;
        ++s.placed;
        if (s.entryCount > 0) {
          const int32_t at = s.firstEntry + Draw(state, s.entryCount);
          if (at < TemplateReader::kMaxTreeTypes) type = state->TreeTypeList[at];
        }
      }
      // Drawn before the grid test, so the number of draws does not depend on the size of the
      // decor grid.
      const uint32_t pos = static_cast<uint32_t>(Draw(state, 256));
      if (!decor.HasData() || static_cast<uint32_t>(c) >= decor.CellsX() || static_cast<uint32_t>(r) >= decor.CellsY())
        continue;
      // The drawn value fills the high byte and the type the low one: 3 and type 20 give 788.
      decor.Set(static_cast<uint32_t>(c), static_cast<uint32_t>(r), pos * 256 + (type & 255));
      ++written;
    }
  }
  return written;
}

void TraceTrees(TemplateReader* state, int32_t marked, const TypingCounts& counts) {
  RmTrace("\n--- Trees placed: %d (N: %d F: %d A: %d)\n", marked, counts.near, counts.fresh, counts.anew);
  for (int32_t g = 0; g < state->TreeGroupCount; ++g) {
    const TreeGroupRule& group = state->TreeGroupRules[g];
    RmTrace("%s (w%d): %d\n", g_decorTypes.groups[group.type & 255].c_str(), static_cast<int32_t>(group.weight),
            group.placed);
  }
  for (int32_t s = 0; s < state->TreeSubGroupCount; ++s) {
    const TreeSubGroupRule& sub = state->TreeSubGroupRules[s];
    std::string line;
    for (int32_t e = 0; e < sub.entryCount && sub.firstEntry + e < TemplateReader::kMaxTreeTypes; ++e)
      line += std::to_string(state->TreeTypeList[sub.firstEntry + e]) + " ";
    RmTrace("  %s (w%d): %d\n    %s\n", g_decorTypes.subgroups[sub.type & 255].c_str(), static_cast<int32_t>(sub.weight),
            sub.placed, line.c_str());
  }
  RmTrace("---\n");
}

}  // namespace

void PlaceTrees(TemplateReader* state, NoiseLayer* layer, float threshold, float density, int32_t infMax, int32_t r1,
                int32_t r2) {
  const int32_t n = layer->size;
  std::vector<uint8_t> mask(static_cast<size_t>(n) * n, 0);
  int32_t marked = 0;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const int32_t g = InfluenceAt(state, 64 * j, 64 * i);
      // Cells refused here use no draw, so a change in the influence or noise also shifts the
      // draws of the cells after them.
      if (g > infMax || layer->At(j, i) < threshold) continue;
      const int32_t h = Draw(state, 10000);
      // At influence 0 a cell becomes a tree with probability `density`, at
      // the limit with half of it; without a positive limit, half of it.
      const float t = infMax > 0 ? static_cast<float>(infMax - g) * density / static_cast<float>(2 * infMax) + density * 0.5f
                                 : density / 2;
      if (static_cast<float>(h) * 0.0001f <= t) {
        mask[static_cast<size_t>(i) * n + j] = kUntyped;
        ++marked;
      }
    }
  }
  TypingCounts counts;
  TypeTrees(state, mask, n, r1, r2, &counts);
  const int32_t written = WriteTrees(state, mask, n);
  // Added rather than set, so several calls within one generation sum up. The trace shows the
  // marked number instead, which can be higher when cells lie off the decor grid.
  state->treesPlaced += written;
  LastTerrainSummary().trees += written;
  TraceTrees(state, marked, counts);
}

// Replaces each height in the inclusive rectangle by the mean of its neighbours within the radius,
// leaving out the cell itself. It works in place, so later cells average already smoothed ones.
// Sliding sums keep the cost per cell independent of the radius.
void SmoothHeights(CZNMap* map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius) {
  if (!map || !map->terrain || !map->terrain->heights.HasData() || radius < 1) return;
  ZNGrid32x8& hg = map->terrain->heights;
  const int32_t W = static_cast<int32_t>(hg.CellsX()), H = static_cast<int32_t>(hg.CellsY());
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, W - 1);
  bottom = std::min(bottom, H - 1);
  if (left > right || top > bottom) return;
  // A radius as large as the grid already covers it whole; capping it keeps the index sums below
  // from overflowing.
  const int32_t R = std::min(radius, std::max(W, H));
  auto h = [&](int32_t x, int32_t y) { return static_cast<int64_t>(hg.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y))); };
  // Column sums over the rows of the window, kept equal to the current
  // (partly smoothed) heights, and a running sum of them along the row.
  const int32_t c0 = std::max(0, left - R), c1 = std::min(W - 1, right + R);
  std::vector<int64_t> col(static_cast<size_t>(W), 0);
  for (int32_t c = c0; c <= c1; ++c)
    for (int32_t y = std::max(0, top - R); y <= std::min(H - 1, top + R); ++y) col[c] += h(c, y);
  for (int32_t r = top; r <= bottom; ++r) {
    if (r > top) {
      for (int32_t c = c0; c <= c1; ++c) {
        // Moving down a row takes in the row entering the window and drops the one leaving it. The
        // leaving row may be smoothed by now, and the sums already hold those new values.
        if (r + R <= H - 1) col[c] += h(c, r + R);
        if (r - R - 1 >= 0) col[c] -= h(c, r - R - 1);
      }
    }
    const int64_t rows = std::min(H - 1, r + R) - std::max(0, r - R) + 1;
    int64_t sum = 0;
    for (int32_t c = std::max(0, left - R); c <= std::min(W - 1, left + R); ++c) sum += col[c];
    for (int32_t c = left; c <= right; ++c) {
      if (c > left) {
        if (c + R <= W - 1) sum += col[c + R];
        if (c - R - 1 >= 0) sum -= col[c - R - 1];
      }
      // The window is clipped at the grid's edges and the cell itself is taken off: with radius 1
      // a corner has 2 * 2 - 1 = 3 neighbours, an inner cell 8.
      const int64_t cells = rows * (std::min(W - 1, c + R) - std::max(0, c - R) + 1) - 1;
      // A grid of a single cell has no neighbours, and dividing by 0 must be avoided.
      if (cells < 1) continue;
      const int64_t old = h(c, r), mean = (sum - old) / cells;
      hg.Set(static_cast<uint32_t>(c), static_cast<uint32_t>(r), static_cast<uint32_t>(mean));
      // Both sums must follow the new height, or the value subtracted later would differ from the
      // one they contain. A height going from 20 to 12 takes 8 off each.
      col[c] += mean - old;
      sum += mean - old;
    }
  }
}

// The far corner is clamped to the grid, which covers it whole up to 60001 cells a side.
void SmoothAllHeights(CZNMap* map, int32_t radius) { SmoothHeights(map, 0, 0, 60000, 60000, radius); }

void MarkFlatTerrain(CZNMap* map) {
  if (!map || !map->terrain || !map->terrain->heights.HasData() || !map->terrain->types.HasData()) return;
  const ZNGrid32x8& hg = map->terrain->heights;
  ZNGrid64x4& types = map->terrain->types;
  const uint32_t W = hg.CellsX(), H = hg.CellsY();
  // Starts at 1 because the row above and the column to the left are read. Writing y + 1 < H
  // instead of y < H - 1 keeps an unsigned size of 0 from wrapping.
  for (uint32_t y = 1; y + 1 < H; ++y) {
    for (uint32_t x = 1; x + 1 < W; ++x) {
      const uint32_t v = hg.Get(x, y);
      const bool flat = hg.Get(x - 1, y) == v && hg.Get(x, y - 1) == v && hg.Get(x - 1, y - 1) == v;
      // Two by two height cells share one type cell and the last one visited settles it: heights
      // (2, 2) to (3, 3) write type (1, 1), and (3, 3) decides when it is within the loop.
      if (x / 2 < types.CellsX() && y / 2 < types.CellsY()) types.Set(x / 2, y / 2, flat ? 11 : 0);
    }
  }
}
