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
//
// Units that cannot get near a far destination ask the same long search
// again and again from the tile they stand on. The last 256 long searches
// are remembered with everything they read: the start and target tiles, the
// destination samples, and the pass bits around the tiles they expanded. A
// search whose inputs all match takes the remembered tile chain instead of
// searching again; only the check for room along the chain, which depends on
// where the units stand now, runs again. The answer is the search's own.
//
// Far targets: with the straight-line estimate and steps along the four
// axes, a search toward a target far off on a diagonal expands a wide lens
// of tiles whose estimate undervalues their true cost, and a computer squad
// sent 150 tiles away used the whole budget for a route ending half-way,
// again for every member and again at the end of each partial route. A
// search whose start lies more than kFarTiles from the target therefore
// weighs the estimate by 3/2: it runs nearly straight to the target in a
// few hundred expansions, and its route is at most half again as long as the
// shortest (in practice a few tiles more around obstacles). Nearer
// searches, the fights and the walks around a crowd among them, keep the
// plain estimate and the exact shortest routes.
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
  // A search starting farther than this many tiles (straight line) from its
  // target weighs its estimate by 3/2.
  static constexpr int32_t kFarTiles = 48;

  // Sized for the current map (none: sized at the first search).
  CZNTilePathfinder();
  ~CZNTilePathfinder() override;
  CZNTilePathfinder(const CZNTilePathfinder&) = delete;
  CZNTilePathfinder& operator=(const CZNTilePathfinder&) = delete;

  int32_t FindPath(const PathRequest& request) override;
  void OnGateOpened(CZNGate* gate) override;
  void OnGateClosed(CZNGate* gate) override;
  // int32 "SafeLinearize"; loading resets the search count and lets go of
  // the node blocks and the remembered searches.
  void Persist(CZNPersistStream* stream) override;

  // The search from the start point's tile; fills the tile chain (start
  // first). Sets LastResult (0 a sample reached, 2 none) and LastEnd.
  void TileSearch(int32_t startX, int32_t startY, int32_t size, int32_t size2, CZNUnit* unit,
                  std::vector<TPoint>* tiles);

  // Searches answered from memory since the pathfinder was made.
  int32_t RecalledSearches() const { return recalled; }
  // Whether long searches are remembered (on unless a test compares).
  void SetMemory(bool on);
  // Whether far searches weigh their estimate (on; off gives the plain
  // search everywhere, which the smart pathfinder's own searches keep).
  void SetFarWeighting(bool on);
  bool FarWeighting() const { return farWeighting; }
  // The last search weighed its estimate.
  bool LastSearchWasFar() const { return farSearch; }

  int32_t LastResult() const { return result; }
  TPoint LastEnd() const { return endPoint; }
  int32_t LastPops() const { return pops; }
  int32_t SearchCount() const { return searchCount; }
  // Tiles expanded by the searches run since the pathfinder was made (a
  // search answered from memory expands none).
  int64_t ExpandedTiles() const { return expanded; }
  // Bytes of the node blocks allocated now.
  size_t BlockBytes() const { return allocated.size() * 64 * sizeof(TileNode); }

  int32_t safeLinearize = 0;

 private:
  // Sizes the block table for the current map when its width changed.
  void FitMap();
  void ReleaseBlocks();
  struct BlockSlot {
    TileNode* block;
    uint32_t stamp;  // the search that last reset the block
  };
  // The node of a tile inside the map; its block is allocated on first use
  // and reset to fresh nodes on its first use in a search.
  TileNode* Node(int32_t x, int32_t y) {
    const size_t index = size_t((y >> 3) * (width >> 3) + (x >> 3));
    BlockSlot& slot = table[index];
    if (slot.stamp != uint32_t(searchCount) || !slot.block) FreshBlock(&slot, index);
    return &slot.block[((y & 7) << 3) + (x & 7)];
  }
  // Allocates the block when it has none and resets its nodes.
  void FreshBlock(BlockSlot* slot, size_t index);
  bool Blocked(int32_t x, int32_t y) const {
    return (passData[uint32_t(y) * passWords + (uint32_t(x) >> 5)] >> (x & 31)) & 1;
  }
  TileNode* NodeOf(uint32_t index) { return Node(int32_t(index % uint32_t(width)), int32_t(index / uint32_t(width))); }
  uint32_t Estimate(int32_t x, int32_t y) const;
  void Push(TileNode* node);
  TileNode* Pop();
  // An open node's key fell: its heap entry takes the new key in place.
  void LowerKey(TileNode* node, uint32_t key);
  // A heap entry's name of a node: y in the high half, x in the low one
  // (maps are at most 2048 tiles wide).
  static uint32_t HeapTile(const TileNode* node) { return (uint32_t(node->y) << 16) | uint32_t(node->x); }
  TileNode* HeapNode(uint32_t tile) { return Node(int32_t(tile & 0xFFFF), int32_t(tile >> 16)); }

  // A heap entry keeps the key of its node, kept equal to g + h whenever g
  // changes, so that comparisons read memory next to the entry; the node is
  // named by its tile index, which keeps an entry at 8 bytes (a search of
  // the whole budget sifts through thousands of them).
  // Ties keep the order the heap itself gives them.
  struct HeapEntry {
    uint32_t key;
    uint32_t tile;
  };

  // A long search and the inputs it read.
  struct Memo {
    int32_t sx = 0, sy = 0;
    TPoint targetTile{0, 0};
    bool anySample = false;
    const uint32_t* passData = nullptr;
    uint32_t passWords = 0;
    int32_t width = 0, height = 0;
    std::vector<TPoint> samples;
    // The pass words of rows y0 to y1, words x0 / 32 to x1 / 32: every
    // tile whose bit the search read lies inside.
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    std::vector<uint32_t> bits;
    bool reached = false;
    int32_t pops = 0;
    std::vector<TPoint> chain;  // from the reached or best tile back to the start
  };
  static constexpr int32_t kMemos = 256;
  // A search shorter than this is not remembered: it costs about what the
  // comparison would.
  static constexpr int32_t kMemoMinPops = 256;
  // Nor is one that read more pass words or left a longer chain than this
  // (a budget search is about 150 tiles across: some 900 words), which
  // keeps the memory at a few megabytes whatever the map.
  static constexpr size_t kMemoMaxWords = 8192;
  static constexpr size_t kMemoMaxChain = 4096;
  // The best-first search itself: the reached tile's node (`reached` set)
  // or the one nearest the target; sets pops and readArea.
  TileNode* Search(int32_t sx, int32_t sy, bool anySample, bool* reached);
  const Memo* Recall(int32_t sx, int32_t sy, bool anySample) const;
  void Remember(int32_t sx, int32_t sy, bool anySample, bool reached, const TRect& read,
                const std::vector<TPoint>& chain);
  std::vector<Memo> memos;
  int32_t nextMemo = 0;
  int32_t recalled = 0;
  bool memoryOn = true;
  std::vector<TPoint> chainScratch;
  // The way out (FindWayOut) of the unit of this search when it stands on
  // blocked ground, start first, the free tile last; empty otherwise. Its
  // blocked tiles past the start are open while the search runs.
  std::vector<TPoint> wayOut;
  // Whether the tile is the start or an opened tile of the way out: ground
  // no walk may end on.
  bool OnWayOut(const TPoint& t) const;
  TRect readArea{0, 0, -1, -1};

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
  int64_t expanded = 0;
  bool farWeighting = true;
  bool farSearch = false;  // the running search weighs its estimate
};
