// Z-bins and draw items: the depth order in which the map view draws.
//
// Everything drawn on the view is a visible (visible.h) that owns one draw
// item per thing it draws at its own depth. An item is linked into the bin
// whose depth range holds its depth; the bins come from "data/zbins.xml"
// (LoadZBins) and are drawn in ascending start depth. Inside a sorted bin
// items are kept in ascending key (the depth), then ascending screen y, then
// descending screen x; an unsorted bin keeps the order of linking, the most
// recently linked item first. An unsorted bin's items carry the negated
// depth as key, and Resort leaves every item with a negative key in place.
//
// The table of bin definitions is global (read once, freed with the view);
// each view copies it into its own ZBinSet with one list head per bin.
// Draw items are embedded in their visibles: linking allocates nothing.
// Main thread only; none of this is game state.
#pragma once

#include <cstdint>
#include <vector>

class CZNVisible;
class CZNDrawItem;

// The bin definitions of "data/zbins.xml", by ascending start depth.
struct ZBinTable {
  std::vector<int32_t> startDepths;
  std::vector<int32_t> sortFlags;  // 0 or 1
};

// The table read by the view's constructor, or null.
extern ZBinTable* g_zbinTable;

// Reads "data/zbins.xml" into a new g_zbinTable (replacing an existing one).
// A missing or unreadable file (any reader error) leaves exactly one bin:
// start depth 0, sorted. Returns the reader's error or null.
const char* LoadZBins();
// Reads a bin table from `path`; the same rules as LoadZBins.
const char* LoadZBinTable(const char* path, ZBinTable* table);
// Deletes g_zbinTable.
void FreeZBins();

// One bin's list: first and last item, null when empty.
struct ZBinHead {
  CZNDrawItem* first = nullptr;
  CZNDrawItem* last = nullptr;
};

// A view's bins: start depths, sort flags and a head per bin, all `count`
// long (at least one once copied from a table).
struct ZBinSet {
  std::vector<int32_t> startDepths;
  std::vector<int32_t> sortFlags;
  std::vector<ZBinHead*> heads;

  ZBinSet() = default;
  ~ZBinSet() { Free(); }
  ZBinSet(const ZBinSet&) = delete;
  ZBinSet& operator=(const ZBinSet&) = delete;

  int32_t Count() const { return static_cast<int32_t>(heads.size()); }
  // Copies the table (one empty head per row). An empty table gives the
  // single bin (0, sorted).
  void CopyFrom(const ZBinTable& table);
  // Deletes the heads (the caller has emptied them).
  void Free();
  // The last bin whose start depth is not greater than `depth`; a depth
  // below every start depth goes into the first bin.
  int32_t FindBin(int32_t depth) const;
  // The index of a head, or -1.
  int32_t IndexOf(const ZBinHead* head) const;
};

class CZNDrawItem {
 public:
  CZNDrawItem() = default;
  // Unlinks the item.
  ~CZNDrawItem() { Unlink(); }
  CZNDrawItem(const CZNDrawItem&) = delete;
  CZNDrawItem& operator=(const CZNDrawItem&) = delete;

  // Links the item at the front of the bin of `depth` in `bins` and sorts it
  // in: key = depth in a sorted bin, -depth in an unsorted one; x and y from
  // the visible's position. An item already linked is unlinked first.
  void Insert(ZBinSet* bins, CZNVisible* visible, int32_t depth, int32_t layer);
  // The same into the bins of the global view (nothing without a view).
  void Insert(CZNVisible* visible, int32_t depth, int32_t layer);
  // Removes the item from its bin (nothing when not linked).
  void Unlink();
  // Moves the item to its place in its sorted bin after x or y changed;
  // nothing for a negative key. Equal items keep their order.
  void Resort();

  bool IsLinked() const { return bin != nullptr; }

  CZNDrawItem* next = nullptr;
  CZNDrawItem* previous = nullptr;
  CZNVisible* visible = nullptr;
  int32_t layer = 0;  // index among the visible's items, -1 for an extra item
  ZBinHead* bin = nullptr;
  int32_t x = 0;
  int32_t y = 0;
  int32_t key = 0;

 private:
  // True when `other` is drawn before this item in a sorted bin.
  bool Precedes(const CZNDrawItem* other) const;
  bool Follows(const CZNDrawItem* other) const;
  void LinkAfter(CZNDrawItem* predecessor);
};
