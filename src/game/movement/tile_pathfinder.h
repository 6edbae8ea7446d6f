// The tile pathfinder: the default global pathfinder. A best-first search
// over the 16-unit tiles of the pass grid from the start tile toward the
// destination samples of the destination map (pathfinder.h), at most 8000
// expansions, whose tile chain is pulled into a few corner points
// (tile_path.h).
//
// Nodes live in 8 x 8 tile blocks allocated on first use, reset between
// searches and all released every 16th search, so memory follows the area
// actually searched. Ties in the open heap follow the heap's own order and
// nothing depends on addresses, so routes agree on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/movement/pathfinder.h"

// One tile of a search, 20 bytes: a block of 64 takes 1280.
struct TileNode {
  int32_t x;
  int32_t y;
  uint32_t h;       // estimate; 0 never estimated, 0xFFFFFFFF closed
  uint32_t g;       // cost from the start, 0x20000 a step; 0xFFFFFFFF none
  uint32_t parent;  // the parent's tile index (y * W + x), 0xFFFFFFFF none
};

class CZNTilePathfinder : public CZNPathfinder {
  DM_DECLARE_CLASS(CZNTilePathfinder, CZNPathfinder)

 public:
  static constexpr int32_t kBudget = 8000;
  static constexpr uint32_t kStepCost = 0x20000;

  // Sized for the current map (none: sized at the first search).
  CZNTilePathfinder();
  ~CZNTilePathfinder() override;
  CZNTilePathfinder(const CZNTilePathfinder&) = delete;
  CZNTilePathfinder& operator=(const CZNTilePathfinder&) = delete;

  int32_t FindPath(const PathRequest& request) override;
  void OnGateOpened(CZNGate* gate) override;
  void OnGateClosed(CZNGate* gate) override;
  // int32 "SafeLinearize"; loading resets the search count.
  void Persist(CZNPersistStream* stream) override;

  // The search from the start point's tile; fills the tile chain (start
  // first). Sets LastResult (0 a sample reached, 2 none) and LastEnd.
  void TileSearch(int32_t startX, int32_t startY, int32_t size, int32_t size2, CZNUnit* unit,
                  std::vector<TPoint>* tiles);

  int32_t LastResult() const { return result; }
  TPoint LastEnd() const { return endPoint; }
  int32_t LastPops() const { return pops; }
  int32_t SearchCount() const { return searchCount; }
  // Bytes of the node blocks allocated now.
  size_t BlockBytes() const { return allocated.size() * 64 * sizeof(TileNode); }

  int32_t safeLinearize = 0;

 private:
  // Sizes the block table for the current map when its width changed.
  void FitMap();
  void ReleaseBlocks();
  // The node of a tile inside the map; its block is allocated on first use
  // and reset to fresh nodes on its first use in a search.
  TileNode* Node(int32_t x, int32_t y);
  bool Blocked(int32_t x, int32_t y) const {
    return (passData[uint32_t(y) * passWords + (uint32_t(x) >> 5)] >> (x & 31)) & 1;
  }
  TileNode* NodeOf(uint32_t index) { return Node(int32_t(index % uint32_t(width)), int32_t(index / uint32_t(width))); }
  uint32_t Estimate(int32_t x, int32_t y) const;
  void Push(TileNode* node);
  TileNode* Pop();
  // An open node's key fell: its heap entry takes the new key in place.
  void LowerKey(TileNode* node, uint32_t key);

  // A heap entry keeps the key of its node, kept equal to g + h whenever g
  // changes, so that comparisons read memory next to the entry.
  struct HeapEntry {
    uint32_t key;
    TileNode* node;
  };

  struct BlockSlot {
    TileNode* block;
    uint32_t stamp;  // the search that last reset the block
  };
  std::vector<BlockSlot> table;  // (W / 8) x (W / 8) blocks
  std::vector<int32_t> allocated;  // table entries in allocation order
  int32_t width = 0;   // map width in tiles
  int32_t height = 0;  // map height in tiles
  int32_t shift = 0;   // log2(W / 8)
  int32_t searchCount = 0;
  std::vector<HeapEntry> heap;
  const uint32_t* passData = nullptr;  // the pass grid during a search
  uint32_t passWords = 0;
  // The search's module state.
  TPoint target{0, 0};
  TPoint targetTile{0, 0};
  int32_t result = 2;
  TPoint endPoint{0, 0};
  int32_t pops = 0;
};
