// The smart pathfinder's graph from the pass grid: the area partition, the
// direction and lookup grids, the links of touching areas and the shortcuts.
#include "game/movement/smart_graph_build.h"

#include <algorithm>

#include "foundation/int_math.h"
#include "game/map/map.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/tile_pathfinder.h"


namespace {

uint16_t AreaOf(int32_t v) { return v == kNoCell ? kNoArea : uint16_t(uint32_t(v) & 0xFFFF); }
// For kNoCell this gives 65535, so a cell without area compares as farther than any distance
// within a fill's limit and Fill's nearer-wins test takes it without a special case.
uint32_t DistOf(int32_t v) { return uint32_t(v) >> 16; }

}  // namespace

int32_t SmartGridSide() {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return 0;
  const uint32_t cells = std::max(map->pass.CellsX(), map->pass.CellsY());
  // Rounded up to a multiple of 16: a longer side of 100 cells gives 112. The square can therefore
  // stick out past the map, and Passable answers false for those cells.
  return int32_t((cells + 15) / 16 * 16);
}

TAreaBuilder::TAreaBuilder() : TAreaBuilder(SmartGridSide()) {}

TAreaBuilder::TAreaBuilder(int32_t w) : W(w < 0 ? 0 : w) {
  grid.assign(size_t(W) * size_t(W), kNoCell);
}

bool TAreaBuilder::Passable(int32_t x, int32_t y) const {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData() || x < 0 || y < 0 || uint32_t(x) > uint32_t(map->pass.lastCellX) ||
      uint32_t(y) > uint32_t(map->pass.lastCellY))
    return false;
  return map->pass.Get(uint32_t(x), uint32_t(y)) == 0;
}

void TAreaBuilder::Take(int32_t x, int32_t y, int32_t d, int32_t area) {
  // The distance goes above the area number: 0x00050003 is five steps from the seed of area 3.
  // Writing it before the cell leaves the queue lets later visits compare against it.
  grid[size_t(y) * size_t(W) + size_t(x)] = int32_t(uint32_t(d) << 16 | uint32_t(area));
  queue.push_back(x);
  queue.push_back(y);
  queue.push_back(d);
}

void TAreaBuilder::Fill(TPoint seed, int32_t a, int32_t limit) {
  queue.clear();
  Take(seed.x, seed.y, 0, a);
  static constexpr int32_t kSteps[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
  for (size_t head = 0; head < queue.size(); head += 3) {
    // The queue is read by a moving head and never shortened during the fill, so cells come out in
    // the order they were taken.
    const int32_t x = queue[head], y = queue[head + 1], nd = queue[head + 2] + 1;
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t cx = x + kSteps[k][0], cy = y + kSteps[k][1];
      // The outer rings join no area (an open border stays outside).
      if (!Inside(cx, cy) || !Passable(cx, cy)) continue;
      // Blocks of 4 x 4 begin at coordinates 2, 6, 10 and so on. Going from y = 5 to 6 enters a
      // new block since 6 % 4 == 2; going from 6 to 5 leaves one, so there the old coordinate is
      // tested.
      bool crosses;
      switch (k) {
        case 0: crosses = (y + 1) % 4 == 2; break;
        case 1: crosses = y % 4 == 2; break;
        case 2: crosses = (x + 1) % 4 == 2; break;
        default: crosses = x % 4 == 2; break;
      }
      const int32_t v = Cell(cx, cy);
      const uint16_t ca = AreaOf(v);
      const uint32_t cd = DistOf(v);
      // Another area's seed keeps its area: its centre must stay its own.
      const bool otherSeed = ca != kNoArea && ca != a && cd == 0;
      bool take = false;
      // Inside a block the fill takes cells even at a greater distance or past the limit, which
      // keeps the number of areas sharing one block low.
      if (!crosses && ca != a) {
        take = !otherSeed;
      } else if (nd <= limit && uint32_t(nd) < cd) {
        take = true;
      } else if (ca != a && ca != kNoArea && !otherSeed) {
        // The value a neighbour must hold to be this cell's next step toward its own seed. If no
        // neighbour holds it any more, this fill has cut the cell off and takes it over, whatever
        // the distance. cd is at least 1 here, as otherSeed covers 0.
        const int32_t pred = int32_t((cd - 1) << 16 | ca);
        take = Cell(cx, cy + 1) != pred && Cell(cx, cy - 1) != pred && Cell(cx + 1, cy) != pred &&
               Cell(cx - 1, cy) != pred;
      }
      if (take)
        Take(cx, cy, nd, a);
      else if (nd > limit)
        openTiles.push_back(TPoint{cx, cy});
    }
  }
  queue.clear();
}

bool TAreaBuilder::FindAreaStep() {
  if (tooMany || W < 6) return false;
  bool haveSeed = false;
  TPoint seed{0, 0};
  size_t keep = 0;
  // Later fills may have changed a noted cell, so the list is filtered again on each step. A used
  // seed drops out by itself, because its distance is now 0.
  for (const TPoint& c : openTiles)
    if (DistOf(Cell(c.x, c.y)) == uint32_t(kAreaFillLimit) && AreaOf(Cell(c.x, c.y)) != kNoArea)
      openTiles[keep++] = c;
  openTiles.resize(keep);
  if (!openTiles.empty()) {
    seed = openTiles.front();
    haveSeed = true;
  } else {
    for (int32_t y = scanY; y < W && !haveSeed; y += 4) {
      // Only the row where the last scan stopped resumes at scanX; later rows start at 3. Cells
      // already passed need no second look, since a fill changes a cell's area but never clears
      // it.
      for (int32_t x = y == scanY ? scanX : 3; x < W; x += 4) {
        if (Inside(x, y) && Passable(x, y) && Cell(x, y) == kNoCell) {
          scanX = x;
          scanY = y;
          seed = TPoint{x, y};
          haveSeed = true;
          break;
        }
      }
    }
  }
  if (!haveSeed) {
    CZNMap* map = GetCurrentMap();
    // After this every passable cell from 2 to W - 3 has an area. Without a map Passable is false
    // throughout, so the pointer is not used.
    for (int32_t y = 2; y <= W - 3; ++y)
      for (int32_t x = 2; x <= W - 3; ++x)
        if (Cell(x, y) == kNoCell && Passable(x, y)) map->pass.Set(uint32_t(x), uint32_t(y), 1);
    return false;
  }
  // Tested only once a seed is found, so a map needing exactly kMaxSmartAreas areas still
  // completes.
  if (areaCount >= kMaxSmartAreas) {
    tooMany = true;
    return false;
  }
  Fill(seed, areaCount, kAreaFillLimit);
  // The seed lands at index areaCount, so a centre's position in the list is its area number.
  areaCenters.push_back(seed);
  ++areaCount;
  return true;
}

// ---------------------------------------------------------------------------
// The graph's construction and steps

TSmartPathData::TSmartPathData(int32_t areaCount, const std::vector<int32_t>& grid, int32_t w,
                               const std::vector<TPoint>& centers, bool buildNow)
    : W(w) {
  // The areas must exist before any link is made, because AddLink ignores numbers beyond
  // areas.size().
  areas.resize(size_t(areaCount));
  for (int32_t i = 0; i < areaCount; ++i) {
    TSmartArea& a = areas[size_t(i)];
    // From cell to map units at the middle of the cell: cell 3 becomes 3 * 16 + 8 = 56.
    a.center = TPoint{centers[size_t(i)].x * 16 + 8, centers[size_t(i)].y * 16 + 8};
    a.idx = uint16_t(i);
  }
  tilePathfinder = NewGraphTilePathfinder();
  tilePathfinder->safeLinearize = 1;
  directionGrid.Create(uint32_t(W), uint32_t(W));
  areaGrid.Create(uint32_t(W), uint32_t(W));
  if (!buildNow) return;
  InitDirectionData(grid);
  if (!InitPointToAreaData(grid)) {
    abandoned = true;
    return;
  }
  // Shortcuts compare the lengths of existing links, so all rows are connected before
  // CollectShortcuts runs.
  for (int32_t row = 2; row <= W - 3; ++row) ConnectRow(row, 2, W - 3, grid);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  CollectShortcuts(areaCount, &pairs, true);
}

void TSmartPathData::InitDirectionData(const std::vector<int32_t>& grid) {
  if (!directionGrid.HasData() || grid.size() != size_t(W) * size_t(W)) return;
  auto at = [&](int32_t x, int32_t y) { return grid[size_t(y) * size_t(W) + size_t(x)]; };
  for (int32_t y = 2; y <= W - 3; ++y) {
    for (int32_t x = 2; x <= W - 3; ++x) {
      // The value of a neighbour one step nearer in the same area: 0x00050003 looks for
      // 0x00040003. Unsigned arithmetic lets a seed's distance 0 wrap to a value that no neighbour
      // holds.
      const int32_t p = int32_t(uint32_t(at(x, y)) - 0x10000u);
      // Direction 3 (y + 1) is what remains when the other three do not match, so seeds and cells
      // without area carry it too. TraceToCenter stops at the centre before reading the seed's
      // entry.
      uint32_t dir = 3;
      if (at(x - 1, y) == p)
        dir = 0;
      else if (at(x + 1, y) == p)
        dir = 1;
      else if (at(x, y - 1) == p)
        dir = 2;
      directionGrid.Set(uint32_t(x), uint32_t(y), dir);
    }
  }
}

bool TSmartPathData::InitPointToAreaData(const std::vector<int32_t>& grid) {
  if (!areaGrid.HasData() || grid.size() != size_t(W) * size_t(W)) return false;
  for (int32_t j = 0; 2 + 4 * j <= W - 3; ++j)
    for (int32_t i = 0; 2 + 4 * i <= W - 3; ++i) areaGrid.Set(uint32_t(i), uint32_t(j), 0xFFFF);
  auto area = [&](int32_t x, int32_t y) { return AreaOf(grid[size_t(y) * size_t(W) + size_t(x)]); };
  for (int32_t y = 2; y <= W - 3; ++y) {
    for (int32_t x = 2; x <= W - 3; ++x) {
      const uint32_t bi = uint32_t(x - 2) / 4, bj = uint32_t(y - 2) / 4;
      const uint32_t gv = areaGrid.Get(bi, bj);
      const uint16_t l = area(x, y);
      // A block holds 0xFFFF for no area, a plain area number below 0x8000, or 0x8000 plus an
      // index into complexAreas. Cells without area do not make a block complex, so a blocked cell
      // can answer with its block's area.
      if (gv == 0xFFFF) {
        areaGrid.Set(bi, bj, l);
      } else if (l != kNoArea && l != gv && gv < 0x8000) {
        if (complexAreas.size() >= size_t(kMaxComplexBlocks)) return false;
        const int32_t x0 = 2 + int32_t(bi) * 4, y0 = 2 + int32_t(bj) * 4;
        TComplexArea c;
        // All 16 cells are copied at once, column by column, and GetAreaAt must index them the
        // same way. Cell (7, 9) lies in the block from (6, 6) and is entry 1 * 4 + 3 = 7.
        for (int32_t dx = 0; dx < 4; ++dx)
          for (int32_t dy = 0; dy < 4; ++dy) {
            const int32_t px = x0 + dx, py = y0 + dy;
            c.cells[dx * 4 + dy] = px <= W - 3 && py <= W - 3 ? area(px, py) : kNoArea;
          }
        areaGrid.Set(bi, bj, 0x8000 + uint32_t(complexAreas.size()));
        complexAreas.push_back(c);
      }
    }
  }
  return true;
}

void TSmartPathData::ConnectRow(int32_t row, int32_t left, int32_t right, const std::vector<int32_t>& grid) {
  if (row < 2 || row > W - 3 || grid.size() != size_t(W) * size_t(W)) return;
  if (left < 2) left = 2;
  if (right > W - 3) right = W - 3;
  auto area = [&](int32_t x, int32_t y) { return AreaOf(grid[size_t(y) * size_t(W) + size_t(x)]); };
  for (int32_t x = left; x <= right; ++x) {
    const uint16_t b = area(x, row);
    if (b == kNoArea) continue;
    // AddLink drops equal areas, missing areas and pairs already linked, so only the first contact
    // of two areas costs a path search.
    AddLink(b, area(x - 1, row));
    AddLink(b, area(x, row - 1));
    AddLink(b, area(x + 1, row));
    AddLink(b, area(x, row + 1));
  }
}

void TSmartPathData::CollectShortcuts(int32_t areaCount, std::vector<std::pair<int32_t, int32_t>>* pairs,
                                      bool addNow) {
  const size_t n = std::min(size_t(areaCount < 0 ? 0 : areaCount), areas.size());
  for (size_t i = 0; i < n; ++i) {
    for (const TSmartAreaLink& li : areas[i].links) {
      const int32_t H = links[li.link].length;
      // Two links away from i. This includes i itself, whose distance 0 passes the test below;
      // AddLink then drops the pair.
      for (const TSmartAreaLink& lm : areas[li.area].links) {
        const int32_t B = links[lm.link].length;
        const TPoint a = areas[i].center, c = areas[lm.area].center;
        const int64_t dx = int64_t(a.x) - c.x, dy = int64_t(a.y) - c.y;
        const uint64_t d2 = uint64_t(dx * dx + dy * dy);
        const uint32_t d = IntSqrt(d2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d2));
        // A shortcut is worth having when the way over the middle area is more than 1.3 times the
        // straight line: at distance 100 a way of 140 qualifies and one of 128 does not.
        if (double(d) * 1.3 < double(B + H)) pairs->emplace_back(int32_t(i), int32_t(lm.area));
      }
    }
  }
  // Added only after the loops, since AddLink grows the very lists being walked, and new shortcuts
  // would otherwise breed further ones.
  if (addNow)
    for (const auto& p : *pairs) AddLink(uint16_t(p.first), uint16_t(p.second));
}
