// Building the smart pathfinder's graph (smart_pathfinder.h) from the pass
// grid of the current map.
//
// The partition: FindAreaStep makes one area at a time by a breadth-first
// fill of at most 48 cell steps from a seed; seeds come first from the
// frontier that earlier fills left (cells just beyond their limit that lie
// exactly 48 steps from their own seed), then from a scan of every fourth
// cell of every fourth row. A fill takes the cells of its own 4 x 4 block
// whatever their area, and elsewhere the cells it reaches in fewer steps
// than their area did. Cells that no area reaches become impassable when
// the partition ends.
//
// Fills and per-cell steps stay on the cells 2 to W - 3: the outer rings
// join no area and keep their pass bits, so a map with an open border is
// safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNPersistStream;

constexpr int32_t kAreaFillLimit = 48;
constexpr int32_t kNoCell = -1;  // 0xFFFFFFFF: a cell without area yet

// The side W of the per-cell arrays for the current map (0 without a map).
int32_t SmartGridSide();

class TAreaBuilder {
 public:
  // W from the current map, every cell without area, scan at (3, 3).
  TAreaBuilder();
  // An explicit side (loading, tests).
  explicit TAreaBuilder(int32_t w);

  // Makes one area; false when no seed is left: the cells without area
  // then get their pass bits set. Also false once the area count reached
  // kMaxSmartAreas (abandoned() then answers true).
  bool FindAreaStep();
  // The fill of one area from a seed.
  void Fill(TPoint seed, int32_t area, int32_t limit);

  int32_t Cell(int32_t x, int32_t y) const { return grid[size_t(y) * size_t(W) + size_t(x)]; }
  // True while (x, y) lies on the cells 2 to W - 3.
  bool Inside(int32_t x, int32_t y) const { return x >= 2 && y >= 2 && x <= W - 3 && y <= W - 3; }
  bool abandoned() const { return tooMany; }

  // Section "smartpathfinderinit" as the time-sliced build saves it.
  void Persist(CZNPersistStream* stream);

  int32_t W = 0;
  std::vector<TPoint> openTiles;
  int32_t scanX = 3;
  int32_t scanY = 3;
  int32_t areaCount = 0;
  std::vector<int32_t> grid;  // distance << 16 | area, -1 none
  std::vector<TPoint> areaCenters;

 private:
  bool Passable(int32_t x, int32_t y) const;
  void Take(int32_t x, int32_t y, int32_t d, int32_t area);
  std::vector<int32_t> queue;  // x, y, d triples (scratch)
  bool tooMany = false;
};
