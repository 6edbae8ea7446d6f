// Which parts of the map each of the players 0 to 7 has explored.
//
// Two resolutions: a state per 1024 x 1024-unit cell and player in
// `slotGrid` (2 bits per player: 0 unexplored, 2 partly explored, 3 fully
// explored), and for partly explored cells a detail grid of 32-unit cells
// with levels 0 (unseen) to 15 (fully explored). A player has a detail grid
// for a cell exactly when the cell's state for that player is 2. Detail
// grids are kept in one ordered map per player, keyed by the cell's left and
// top edge and ordered by x, then y (never by hash), so lookups and saves
// run in the same order on every machine.
//
// Explore operations mark ground explored (levels only grow); the tidying
// thread (id 13, every 129 ms of game time on the synchronised manager)
// completes nearly explored cells one (cell, player) pair per run and drops
// detail grids that became full. The exploration covers size x size units
// (the map's width); the map's height limits nothing else.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/circle_mask_cache.h"
#include "foundation/geometry.h"
#include "game/map/zn_grid.h"
#include "persist/threadable.h"

using ZNGridExplState = ZNGrid<1024, 16>;

// A view of a fog buffer: 16-bit values on a 16-unit lattice; entry (i, j)
// stands for the map point (originX + 16 i, originY + 16 j).
struct FogBufferView {
  uint16_t* values = nullptr;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  int32_t stride = 0;  // entries per row
};

class CZNExploration : public CZNThreadable {
 public:
  static constexpr int32_t kCell = 1024;
  static constexpr int32_t kDetailCell = 32;
  static constexpr uint32_t kTidyDelay = 129;

  // Zeroed grids over size x size units (size: a multiple of 2048 up to
  // 32768). `bounds` (the map rectangle, inclusive) limits the cells the
  // explore operations touch; null means the size x size square. The
  // bounds object must outlive the exploration.
  CZNExploration(uint32_t size, const TRect* bounds);
  ~CZNExploration() override;

  // Schedules the tidying thread with delay 0.
  virtual void Start();
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  // One tidying step; the thread reschedules itself after it.
  virtual void Tidy();

  // Marks ground explored around a moving object (3 x 3 cells at most).
  void ExploreAround(int32_t x, int32_t y, int32_t radius, uint32_t playerMask);
  // Marks a circle explored, whole cells at once where the circle covers
  // them.
  void ExploreArea(int32_t x, int32_t y, int32_t radius, uint32_t playerMask);
  // Players above 7 always answer true; points outside the exploration false.
  bool IsExplored(const TPoint& p, int32_t player) const;
  void ExploreAll();
  // Lowers the fog values where the player has not explored: 0 for
  // unexplored cells, the interpolated level x 1024 in partly explored ones.
  void FeedFog(FogBufferView* fog, int32_t left, int32_t top, int32_t right, int32_t bottom,
               int32_t player) const;

  // Section "Exploration": the threadable part, "dwsize" (must equal the
  // size this object was made for), "slotgrid", then every detail grid
  // ("explslot") for x, then y, then player, of the cells in state 2.
  // Throws "INVALIDFORMAT" for sizes that do not match.
  void Persist(CZNPersistStream* stream) override;

  // State of a cell (by its map units) for a player; 0 outside.
  uint32_t GetState(int32_t x, int32_t y, int32_t player) const;
  // The player's detail grid of the cell holding the point, or null.
  const ZNGrid32x4* FindDetail(int32_t x, int32_t y, int32_t player) const;
  size_t DetailCount(int32_t player) const { return partGrids[player].size(); }
  uint32_t GetPending(int32_t x, int32_t y) const;
  uint32_t GetSize() const { return size; }

  // The detail grids are added and dropped only through this class, which
  // keeps an index of them by cell beside the ordered maps.
  using Key = std::pair<int16_t, int16_t>;  // left, top
  using DetailMap = std::map<Key, std::unique_ptr<ZNGrid32x4>>;

  uint32_t size = 0;
  ZNGridExplState slotGrid;
  DetailMap partGrids[8];
  ZNGridExplState pendingGrid;
  int32_t scanX = 0;
  int32_t scanY = 0;
  int32_t scanPlayer = 0;
  CircleMaskCache masks{96};
  uint32_t allExplored = 0;

 private:
  bool CellInside(int32_t cx, int32_t cy) const;
  ZNGrid32x4* Detail(int32_t cx, int32_t cy, int32_t player, bool create);
  void DropDetail(int32_t cx, int32_t cy, int32_t player);
  void DropAllDetails();
  // The index entry of the cell at (cx, cy) for a player; null outside.
  ZNGrid32x4** IndexSlot(int32_t cx, int32_t cy, int32_t player);
  const uint8_t* LevelMask(int32_t R);
  void PaintMask(ZNGrid32x4* grid, int32_t cx, int32_t cy, int32_t x, int32_t y, int32_t R);
  void PaintDistance(ZNGrid32x4* grid, int32_t cx, int32_t cy, int32_t x, int32_t y, int32_t R);
  void WorkCell(int32_t p);
  const TRect* m_bounds;
  TRect m_ownBounds;
  // The masks as bytes of levels, by mask size (see LevelMask).
  struct LevelMaskEntry {
    bool built = false;
    std::unique_ptr<uint8_t[]> levels;
  };
  LevelMaskEntry m_levelMasks[CircleMaskCache::kMaxSize + 1];
  // What PaintMask found for the radius it painted last (radius -1: none).
  struct PaintMasks {
    int32_t radius = -1;
    int32_t last = 0;
    const int32_t* mask = nullptr;
    const int8_t* reach = nullptr;
    const uint8_t* levels = nullptr;
  };
  PaintMasks m_paint;
  // Per player, the detail grid of each cell (row by row) or null: the same
  // grids as partGrids, found without a search.
  std::vector<ZNGrid32x4*> m_detailIndex[8];
};

// -1 the circle's bounding square misses the rectangle; 1 the farthest
// corner is within r; 0 partly covered; -1 otherwise.
int32_t ClassifyCellInCircle(const TRect& rect, int32_t cx, int32_t cy, int32_t r);
