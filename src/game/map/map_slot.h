// The slot grid: square cells of 256 x 256 map units, 128 to a row whatever
// the map's width, each with a doubly linked list of the map objects that
// stand in it and the union (OR) of their flag words.
//
// MapSlotObj holds the fields of a map object the grid works with (position,
// flags, cell and the two links); the map objects derive from it. The
// linking rules:
// - SetPos relinks only when the object crosses a cell border: it leaves its
//   old cell and is appended last in the new one, whose union takes its flags.
//   A cell's list therefore runs from the longest-standing object to the
//   newest. (-1, -1) is "no position": the object is in no cell.
// - RemoveFromMap joins the neighbours. The union is recomputed when the
//   cell empties (it becomes 0) and otherwise once as many objects have left
//   since the last recomputation as the cell still holds: a crowded cell
//   whose objects come and go every step would otherwise be walked on every
//   removal. Meanwhile the union may keep bits of objects that left.
// - AddFlags ORs into the union; RemoveFlags takes out of it the cleared
//   bits that no object of the cell still holds. The union is a filter that
//   can let a cell through, never proof that an object matches.
// - Every change of a cell's union or of its being empty is reported to the
//   map's SlotSummary, which walks over many cells read to pass over rows
//   and runs of cells that hold nothing they want.
//
// Positions must lie in the slot grid: x from 0 to 32767 and y below
// rows * 256; other positions except (-1, -1) are refused and logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "persist/persistent.h"

class CZNMap;
class CZNVisualOwner;
class MapSlot;
class MapSlotObj;
class CZNScriptObj;

// Flag bits of dwFlags the grid and its queries test.
enum : uint32_t {
  kMapObjHidden = 0x200000,    // visible only to players seeing its owner
  kMapObjUnit = 0x400000,
  kMapObjBuilding = 0x800000,
  kMapObjTemplate = 0x8000000,
};

// What the movement code's crowded scans need to know of an object's
// dynamic type (a unit, a destination lock or another object); kUnknown
// until a scan first asks (path_scan.h fills it in).
enum class SlotKind : uint8_t { kOther, kUnit, kLock, kUnknown };

// One object of a cell's entry array: its position and flag word (both kept
// equal to the object's own) and kind. Crowded scans filter on the copies
// without reading the objects, which lie all over the heap.
struct SlotListEntry {
  int32_t x, y;
  MapSlotObj* obj;
  SlotKind kind;
  uint32_t flags;
};

class MapSlotObj {
 public:
  MapSlotObj() = default;
  MapSlotObj(const MapSlotObj&) = delete;
  MapSlotObj& operator=(const MapSlotObj&) = delete;
  // Leaves its cell.
  virtual ~MapSlotObj();

  // Moves the object on the current map and relinks it when it crosses a
  // cell border. False (nothing changes, a log line) for a position outside
  // the slot grid other than (-1, -1), or when no map exists and the
  // position is not (-1, -1).
  bool SetPos(int32_t newX, int32_t newY);
  // Leaves the cell; the position stays.
  void RemoveFromMap();
  void AddFlags(uint32_t bits);
  void RemoveFlags(uint32_t bits);
  // Sets the whole flag word (set-up and loading); the union takes the new
  // bits and may keep the cleared ones. Every write of dwFlags goes through
  // these three, which keep the cell entry's copy equal.
  void SetFlagWord(uint32_t flags);
  TPoint GetPos() const { return TPoint{x, y}; }

  // The object as the persistent the slot cells save and load, or null.
  virtual CZNPersistent* AsPersistent() { return nullptr; }
  // The object as a script object, or null: what the searches of the map
  // ask of every object they meet, without a cast through the hierarchy.
  virtual CZNScriptObj* AsScriptObj() { return nullptr; }
  const CZNScriptObj* AsScriptObj() const { return const_cast<MapSlotObj*>(this)->AsScriptObj(); }
  // The sight test of IsPointInSight: a live script object whose sight
  // reaches the point. Plain slot objects see nothing.
  virtual bool SeesPoint(int32_t px, int32_t py) const {
    (void)px;
    (void)py;
    return false;
  }

  // The object as the map view sees it (game/view/visual_owner.h), or null
  // for an object the view does not draw.
  virtual CZNVisualOwner* AsVisualOwner() { return nullptr; }

  int32_t x = -1;
  int32_t y = -1;
  uint32_t dwFlags = 0;  // low 16 bits: the owner's player bit
  MapSlot* cell = nullptr;
  MapSlotObj* next = nullptr;
  MapSlotObj* previous = nullptr;
  // At or above the object's index in its cell's entry array (entries
  // only ever move down, when an earlier one leaves).
  uint32_t entryHint = 0;
};

// The next number of the program-wide sequence behind MapSlot::Version.
uint64_t NextSlotVersion();

// The columns of one slot-grid row as a 128-bit set: bit c of word c / 64.
struct SlotColumns {
  uint64_t word[2] = {0, 0};

  bool Empty() const { return (word[0] | word[1]) == 0; }
  // Keeps the columns from c0 to c1 (both inclusive; outside 0..127 they
  // are clamped).
  void Clip(int32_t c0, int32_t c1) {
    if (c0 > c1 || c1 < 0 || c0 > 127) {
      word[0] = word[1] = 0;
      return;
    }
    c0 = c0 < 0 ? 0 : c0;
    c1 = c1 > 127 ? 127 : c1;
    const uint64_t all = ~uint64_t(0);
    word[0] &= (c0 < 64 ? all << c0 : 0) & (c1 < 64 ? (uint64_t(2) << c1) - 1 : all);
    word[1] &= (c0 < 64 ? all : all << (c0 - 64)) & (c1 < 64 ? 0 : (uint64_t(2) << (c1 - 64)) - 1);
  }
};

// Which cells of each row hold which flag bits: for every row and every bit
// of the flag word, the set of columns whose cell's flag union has that bit,
// per row the union of its cells' unions, and the set of columns whose cell
// holds any object. MapSlot reports every change of a cell's union and of
// its being empty here, so the summary always equals the cells (tests check
// it with Matches). A walk over many cells that wants objects sharing a bit
// with a mask visits exactly the cells a test of each cell's union would let
// through, in the same order, without reading the others: a whole-map
// search for one player's objects reads only the rows and cells where that
// player stands.
class SlotSummary {
 public:
  // Sized for `rows` rows of empty cells.
  void Reset(uint32_t rows);
  // The union of the cell at (row, col) went from `was` to `now`.
  void UnionChanged(uint32_t row, uint32_t col, uint32_t was, uint32_t now) {
    uint32_t changed = was ^ now;
    if (!changed) return;
    ++changes;
    uint64_t* rowPlanes = &planes[size_t(row) * 64];
    const uint64_t bit = uint64_t(1) << (col & 63);
    const uint32_t w = col >> 6;
    uint32_t& bits = rowBits[row];
    do {
      const uint32_t b = uint32_t(__builtin_ctz(changed));
      uint64_t* plane = rowPlanes + b * 2;
      plane[w] ^= bit;
      if (plane[0] | plane[1]) {
        bits |= 1u << b;
      } else {
        bits &= ~(1u << b);
      }
      changed &= changed - 1;
    } while (changed);
  }
  // The cell at (row, col) became occupied (it holds an object) or empty.
  void OccupancyChanged(uint32_t row, uint32_t col, bool occupied) {
    uint64_t& word = occupiedCols[size_t(row) * 2 + (col >> 6)];
    const uint64_t bit = uint64_t(1) << (col & 63);
    if (((word & bit) != 0) == occupied) return;
    word ^= bit;
    ++changes;
  }
  // The columns of the row whose cell holds an object.
  SlotColumns Occupied(uint32_t row) const {
    SlotColumns out;
    out.word[0] = occupiedCols[size_t(row) * 2];
    out.word[1] = occupiedCols[size_t(row) * 2 + 1];
    return out;
  }
  // A count that grows with every change of a cell's union or occupancy.
  uint64_t Changes() const { return changes; }
  // The union of the flag unions of the row's cells.
  uint32_t RowBits(uint32_t row) const { return rowBits[row]; }
  // The columns of the row whose cell's union shares a bit with the mask.
  SlotColumns Columns(uint32_t row, uint32_t mask) const {
    SlotColumns out;
    uint32_t m = mask & rowBits[row];
    const uint64_t* rowPlanes = &planes[size_t(row) * 64];
    while (m) {
      const uint64_t* plane = rowPlanes + __builtin_ctz(m) * 2;
      out.word[0] |= plane[0];
      out.word[1] |= plane[1];
      m &= m - 1;
    }
    return out;
  }
  // Whether the summary equals the unions and the occupancy of the cells
  // (rows x 128, row major): a check for tests.
  bool Matches(const MapSlot* cells, uint32_t rows) const;

 private:
  std::vector<uint64_t> planes;   // per row: 32 planes of two words
  std::vector<uint32_t> rowBits;  // per row
  std::vector<uint64_t> occupiedCols;  // per row: two words
  uint64_t changes = 0;
};

class MapSlot : public CZNPersistent {
 public:
  MapSlot() = default;
  MapSlot(const MapSlot&) = delete;
  MapSlot& operator=(const MapSlot&) = delete;
  // Deletes every object still standing in the cell.
  ~MapSlot() override;
  // union = OR of the flags of the listed objects.
  void RecalcFlags();
  // An object of the cell cleared `bits` of its flags: the bits that no
  // listed object holds leave the union.
  void FlagsCleared(uint32_t bits);
  // Appends the object last; it must stand in no cell.
  void Append(MapSlotObj* obj);
  // Takes the object out of the list; nothing when it stands in another
  // cell. Constant time (see the union rule above).
  void Unlink(MapSlotObj* obj);
  // Deletes every object of the cell and resets it.
  void DeleteObjects();
  uint32_t Count() const { return count; }
  // Section "Slot": "list" with "count", then each object as "mapobj". On
  // load the objects link themselves when their own Persist runs, and the
  // cell then puts its listed objects back in the saved order (one met
  // earlier through another object's pointer linked itself out of turn); a
  // count beyond the bytes left, or an object that is no slot object,
  // throws "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;

  // An object of the cell moved within it (SetPos and CZNMapObj::MoveTo):
  // its entry takes the new position.
  void Moved(MapSlotObj* obj);
  // An object of the cell changed its flag word: its entry takes the copy.
  void FlagsChanged(MapSlotObj* obj);
  // Whether every entry's copies (position, flags) equal its object's: a
  // check for tests.
  bool EntriesMatchObjects() const;

  // The cell's objects in list order with their positions, side by side in
  // memory: the crowded scans of the movement code read them here instead
  // of following the list through objects spread over the heap. Append,
  // Unlink and Moved keep it equal to the list; it stays valid until the
  // cell's list changes (a move within the cell only rewrites a position).
  const SlotListEntry* Entries() const { return entries.data(); }
  uint32_t EntryCount() const { return uint32_t(entries.size()); }
  // The entries with kinds the scans may fill in (kUnknown ones only).
  SlotListEntry* MutableEntries() { return entries.data(); }
  // A number that changes whenever the entries change (an object arrives,
  // leaves, moves or changes its flag word) and that no other cell's
  // state has had, this map's or an earlier one's: a scan may keep what it
  // derived from the entries while the number stays. Kinds filled in by the
  // scans do not change it.
  uint64_t Version() const { return version; }
  // True when an entry was appended since ClearKindsPending.
  bool KindsPending() const { return kindsPending; }
  void ClearKindsPending() { kindsPending = false; }

  // The summary the cell reports the changes of its union and of its being
  // empty to, and the cell's row and column there (the map sets them; a
  // cell without one reports nothing).
  void AttachSummary(SlotSummary* s, uint32_t row, uint32_t col) {
    summary = s;
    summaryRow = row;
    summaryCol = col;
  }
  // ORs bits into the union.
  void UniteFlags(uint32_t bits) { SetUnion(flagUnion | bits); }

  MapSlotObj* first = nullptr;
  MapSlotObj* last = nullptr;
  // Read-only outside MapSlot: every write goes through SetUnion, which
  // keeps the summary in step.
  uint32_t flagUnion = 0;

 private:
  void SetUnion(uint32_t u) {
    if (u == flagUnion) return;
    if (summary) summary->UnionChanged(summaryRow, summaryCol, flagUnion, u);
    flagUnion = u;
  }
  void ReportOccupancy() {
    if (summary) summary->OccupancyChanged(summaryRow, summaryCol, first != nullptr);
  }

  // The object's index in the entry array, or -1.
  int32_t EntryOf(MapSlotObj* obj) const;

  void Changed();

  std::vector<SlotListEntry> entries;
  uint64_t version = NextSlotVersion();
  uint32_t count = 0;      // objects in the list
  uint32_t departed = 0;   // removals since the union was last recomputed
  bool kindsPending = false;
  SlotSummary* summary = nullptr;
  uint32_t summaryRow = 0;
  uint32_t summaryCol = 0;
};

namespace slot_summary_detail {

// The columns from c0 to c1 that `test` accepts, left to right: tested one
// by one when the range is narrow, else taken from `columns()` (which holds
// exactly the columns `test` accepts) until a visit changes the summary.
template <class Columns, class Test, class Visit>
bool WalkColumns(const SlotSummary& summary, int32_t c0, int32_t c1, Columns&& columns, Test&& test, Visit& visit) {
  auto testEach = [&](int32_t from) {
    for (int32_t col = from; col <= c1; ++col)
      if (test(col) && !visit(col)) return false;
    return true;
  };
  if (c1 - c0 < 8) return testEach(c0);
  SlotColumns cols = columns();
  cols.Clip(c0, c1);
  const uint64_t seen = summary.Changes();
  for (int32_t w = 0; w < 2; ++w)
    for (uint64_t bits = cols.word[w]; bits; bits &= bits - 1) {
      const int32_t col = w * 64 + __builtin_ctzll(bits);
      if (!visit(col)) return false;
      if (summary.Changes() != seen) return testEach(col + 1);
    }
  return true;
}

}  // namespace slot_summary_detail

// Calls visit(column) for each column from c0 to c1 (0 <= c0, c1 <= 127) of
// the row whose cell's flag union shares a bit with the mask, left to right,
// until visit answers false (then false is returned). `rowCells` are the
// row's 128 cells. A narrow range tests the unions themselves; a wide one
// takes its columns from the summary, which gives the same cells. Each
// cell's union is read when the walk reaches it, as a cell-by-cell test
// would: a visit that changes a union (moving or removing objects) sends the
// rest of the row back to testing the cells themselves.
template <class Visit>
bool ForEachCellSharing(const SlotSummary& summary, const MapSlot* rowCells, uint32_t row, int32_t c0, int32_t c1,
                        uint32_t mask, Visit&& visit) {
  if (c0 > c1 || !(summary.RowBits(row) & mask)) return true;
  return slot_summary_detail::WalkColumns(
      summary, c0, c1, [&] { return summary.Columns(row, mask); },
      [&](int32_t col) { return (rowCells[col].flagUnion & mask) != 0; }, visit);
}

// The same for the cells of the row that hold any object (first is set); a
// visit that fills or empties a cell sends the rest of the row back to
// testing the cells.
template <class Visit>
bool ForEachOccupiedCell(const SlotSummary& summary, const MapSlot* rowCells, uint32_t row, int32_t c0, int32_t c1,
                         Visit&& visit) {
  if (c0 > c1 || summary.Occupied(row).Empty()) return true;
  return slot_summary_detail::WalkColumns(
      summary, c0, c1, [&] { return summary.Occupied(row); },
      [&](int32_t col) { return rowCells[col].first != nullptr; }, visit);
}

// MapSlot::EntriesMatchObjects for every cell of the map (true without a
// grid): a check for tests.
bool SlotEntriesMatchObjects(const CZNMap& map);

// The visibility filter of a query: the class mask and the querying
// player's see mask.
struct ObjFilter {
  void Init(int32_t player, uint32_t classMask);
  uint32_t classMask = 0;
  uint32_t seeMask = 0;
};

// True when the object is not hidden, or hidden and its owner's bit is in
// the low 16 bits of the see mask.
inline bool PlayerMaskAccepts(const ObjFilter& f, const MapSlotObj* obj) {
  return !(obj->dwFlags & kMapObjHidden) || (obj->dwFlags & f.seeMask & 0xFFFF) != 0;
}

// The see mask of a player: the running game's player record's seeflags;
// without a game (tests of the grid alone) a table that holds each player's
// own bit until SetPlayerSeeFlags changes it.
uint32_t GetPlayerSeeFlags(int32_t player);
void SetPlayerSeeFlags(int32_t player, uint32_t mask);
