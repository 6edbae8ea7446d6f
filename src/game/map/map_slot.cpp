/*
 * Keeps the map objects in their grid cells. An object's SetPos and flag methods change its own
 * fields first and then tell its cell, which updates the linked list, the entry array with its
 * copies, the flag union and the version number. Changes of the union or of a cell being empty go
 * on to the summary. List and entry array hold the same objects in the same order, and scans rely
 * on that.
 */
#include "game/map/map_slot.h"

#include <algorithm>
#include <vector>

#include "foundation/log.h"
#include "game/map/map.h"
#include "persist/persist_stream.h"
#include "game/map/map_rules.h"

namespace {

uint32_t g_seeFlags[16] = {1 << 0,  1 << 1,  1 << 2,  1 << 3,  1 << 4,  1 << 5,  1 << 6,  1 << 7,
                           1 << 8,  1 << 9,  1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 14, 1 << 15};

}  // namespace

uint32_t GetPlayerSeeFlags(int32_t player) {
  if (uint32_t flags = 0; GetGamePlayerSeeFlags(player, &flags)) return flags;
  return player >= 0 && player < 16 ? g_seeFlags[player] : 0;
}

void SetPlayerSeeFlags(int32_t player, uint32_t mask) {
  if (player >= 0 && player < 16) g_seeFlags[player] = mask;
}

void ObjFilter::Init(int32_t player, uint32_t mask) {
  classMask = mask;
  seeMask = GetPlayerSeeFlags(player);
}

MapSlotObj::~MapSlotObj() { RemoveFromMap(); }

bool MapSlotObj::SetPos(int32_t newX, int32_t newY) {
  MapSlot* newCell = nullptr;
  // Only the pair (-1, -1) means no position. A point such as (-1, 50) goes to the lookup and is
  // refused if no cell is found.
  if (!(newX == -1 && newY == -1)) {
    CZNMap* map = GetCurrentMap();
    newCell = map ? map->SlotAt(newX, newY) : nullptr;
    if (!newCell) {
      GetLog()->Error("Position (%d, %d) is outside the slot grid", newX, newY);
      return false;
    }
  }
  // Written before relinking, because Append copies the position into the entry. From x 100 to 200
  // the object stays in column 0 and keeps its place in the list; from 100 to 300 it crosses the
  // border at 256 and goes last in the next cell.
  x = newX;
  y = newY;
  if (newCell == cell) {
    if (cell) cell->Moved(this);
    return true;
  }
  RemoveFromMap();
  if (newCell) newCell->Append(this);
  return true;
}

void MapSlotObj::RemoveFromMap() {
  if (cell) cell->Unlink(this);
}

void MapSlotObj::AddFlags(uint32_t bits) {
  const uint32_t was = dwFlags;
  dwFlags |= bits;
  if (!cell) return;
  cell->UniteFlags(bits);
  if (dwFlags != was) cell->FlagsChanged(this);
}

void MapSlotObj::RemoveFlags(uint32_t bits) {
  const uint32_t cleared = dwFlags & bits;
  // The word must change before the cell is told: FlagsCleared reads the flags of every listed
  // object until all bits are accounted for, and this object would otherwise still seem to hold
  // them.
  dwFlags &= ~bits;
  if (!cell || !cleared) return;
  cell->FlagsChanged(this);
  cell->FlagsCleared(cleared);
}

void MapSlotObj::SetFlagWord(uint32_t flags) {
  const uint32_t was = dwFlags;
  dwFlags = flags;
  if (!cell || dwFlags == was) return;
  cell->UniteFlags(flags);
  cell->FlagsChanged(this);
}

// One counter serves all cells, so no two changes get the same number. The first is 1, which
// leaves 0 free of any cell state.
uint64_t NextSlotVersion() {
  static uint64_t last = 0;
  return ++last;
}

void MapSlot::Changed() { version = NextSlotVersion(); }

void SlotSummary::Reset(uint32_t rows) {
  // A row takes 32 flag bits times two words of 64 columns. Row 1, bit 5, column 70 is in word 64
  // + 10 + 1 = 75, at bit 6.
  planes.assign(size_t(rows) * 64, 0);
  rowBits.assign(rows, 0);
  occupiedCols.assign(size_t(rows) * 2, 0);
}

bool SlotSummary::Matches(const MapSlot* cells, uint32_t rows) const {
  // Checked first, since the loops below index the arrays by `rows`.
  if (rowBits.size() != rows) return false;
  for (uint32_t row = 0; row < rows; ++row) {
    uint32_t rowUnion = 0;
    for (uint32_t col = 0; col < 128; ++col) {
      const uint32_t u = cells[row * 128 + col].flagUnion;
      rowUnion |= u;
      const bool occupied = (occupiedCols[size_t(row) * 2 + col / 64] >> (col % 64)) & 1;
      if (occupied != (cells[row * 128 + col].first != nullptr)) return false;
      for (uint32_t b = 0; b < 32; ++b) {
        const bool inPlane = (planes[size_t(row) * 64 + b * 2 + col / 64] >> (col % 64)) & 1;
        if (inPlane != (((u >> b) & 1) != 0)) return false;
      }
    }
    if (rowUnion != rowBits[row]) return false;
  }
  return true;
}

MapSlot::~MapSlot() { DeleteObjects(); }

void MapSlot::DeleteObjects() {
  entries.clear();  // the removals below need not shift them one by one
  while (first) {
    MapSlotObj* obj = first;
    // Deleting the object unlinks it; unlink first so a class whose
    // destructor forgets it cannot loop here.
    Unlink(obj);
    delete obj;
  }
  first = last = nullptr;
  SetUnion(0);
  ReportOccupancy();
  count = 0;
  departed = 0;
  entries.clear();
  Changed();
}

void MapSlot::RecalcFlags() {
  uint32_t u = 0;
  for (MapSlotObj* o = first; o; o = o->next) u |= o->dwFlags;
  SetUnion(u);
  departed = 0;
}

// Only the cleared bits can leave the union, and only those no other object
// holds: in a crowd the first object of the same player or kind ends the
// walk, where recomputing the whole union would read every object.
void MapSlot::FlagsCleared(uint32_t bits) {
  uint32_t unheld = bits & flagUnion;
  // Example: one object clears 0x400000 while another holds 0x400002. The bit drops out of
  // `unheld` at that other object, the walk ends there and the union keeps it.
  for (MapSlotObj* o = first; o && unheld; o = o->next) unheld &= ~o->dwFlags;
  SetUnion(flagUnion & ~unheld);
}

void MapSlot::Append(MapSlotObj* obj) {
  obj->previous = last;
  obj->next = nullptr;
  if (last) {
    last->next = obj;
  } else {
    first = obj;
  }
  last = obj;
  ++count;
  // The new entry's index, so the hint is exact here. It may become too high when earlier entries
  // leave, but not too low.
  obj->entryHint = uint32_t(entries.size());
  entries.push_back(SlotListEntry{obj->x, obj->y, obj, SlotKind::kUnknown, obj->dwFlags});
  Changed();
  kindsPending = true;
  SetUnion(flagUnion | obj->dwFlags);
  // Only the first object turns an empty cell into an occupied one; later ones change nothing for
  // the summary.
  if (first == obj) ReportOccupancy();
  obj->cell = this;
}

int32_t MapSlot::EntryOf(MapSlotObj* obj) const {
  if (entries.empty()) return -1;
  // Searches downwards from the hint. With A, B, C, D in the cell, C has hint 2; once A leaves, C
  // is at index 1 and the second step finds it. The minimum keeps a hint past the shortened array
  // inside it.
  for (int32_t i = int32_t(std::min<size_t>(obj->entryHint, entries.size() - 1)); i >= 0; --i)
    if (entries[size_t(i)].obj == obj) return i;
  return -1;
}

void MapSlot::Moved(MapSlotObj* obj) {
  if (obj->cell != this) return;
  const int32_t i = EntryOf(obj);
  if (i < 0) return;
  entries[size_t(i)].x = obj->x;
  entries[size_t(i)].y = obj->y;
  obj->entryHint = uint32_t(i);
  Changed();
}

void MapSlot::FlagsChanged(MapSlotObj* obj) {
  if (obj->cell != this) return;
  const int32_t i = EntryOf(obj);
  if (i < 0) return;
  entries[size_t(i)].flags = obj->dwFlags;
  obj->entryHint = uint32_t(i);
  Changed();
}

bool MapSlot::EntriesMatchObjects() const {
  uint32_t i = 0;
  for (const MapSlotObj* o = first; o; o = o->next, ++i) {
    if (i >= entries.size()) return false;
    const SlotListEntry& e = entries[i];
    if (e.obj != o || e.x != o->x || e.y != o->y || e.flags != o->dwFlags) return false;
  }
  return i == entries.size();
}

bool SlotEntriesMatchObjects(const CZNMap& map) {
  if (!map.slots) return true;
  for (uint32_t i = 0; i < map.SlotRows() * 128u; ++i)
    if (!map.slots[i].EntriesMatchObjects()) return false;
  return true;
}

void MapSlot::Unlink(MapSlotObj* obj) {
  if (obj->cell != this) return;
  if (obj->next) {
    obj->next->previous = obj->previous;
  } else {
    last = obj->previous;
  }
  if (obj->previous) {
    obj->previous->next = obj->next;
  } else {
    first = obj->next;
  }
  obj->next = obj->previous = nullptr;
  obj->cell = nullptr;
  --count;
  const int32_t i = EntryOf(obj);
  // Erasing shifts the later entries down and keeps their order, so the array still matches the
  // list. Swapping in the last entry would break that order and the downward search of EntryOf.
  if (i >= 0) entries.erase(entries.begin() + i);
  Changed();
  // The union only filters, so bits of departed objects may stay a while;
  // the walk is paid once per `count` removals.
  if (!first) {
    SetUnion(0);
    ReportOccupancy();
    departed = 0;
  } else if (++departed >= count) {
    // With four objects, the first removal leaves departed 1 and count 3, and the second 2 and 2,
    // which triggers the walk.
    RecalcFlags();
  }
}

void MapSlot::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "Slot");
  // This local count is the number in the stream. The member of the same name is kept by Append
  // and Unlink as the loaded objects link themselves.
  uint32_t count = stream->IsLoading() ? 0 : Count();
  {
    TPersistXmlSection list(stream, "list");
    stream->PersistDword(&count, "count");
  }
  if (!stream->IsLoading()) {
    for (MapSlotObj* o = first; o; o = o->next) {
      CZNPersistent* p = o->AsPersistent();
      // The count is already written, so leaving the object out would make the list shorter than
      // announced; saving stops instead.
      if (!p) throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->PersistObject(p, "mapobj");
    }
    return;
  }
  // An object pointer takes at least two bytes in the stream.
  stream->CheckCount(count, 2);
  std::vector<MapSlotObj*> listed;
  for (uint32_t i = 0; i < count; ++i) {
    CZNPersistent* p = stream->PersistObject(nullptr, "mapobj");
    auto* o = dynamic_cast<MapSlotObj*>(p);
    // A null pointer in the stream is passed over, while an object of another kind is an error.
    if (p && !o) throw CZNPersistException(ERR_INVALIDFORMAT);
    if (o) listed.push_back(o);
  }
  // An object met earlier through another's pointer (a walker's lock, a
  // lock's owner) linked itself then, out of turn: the cell takes back the
  // saved order, which the game's walks through the cell depend on.
  for (MapSlotObj* o : listed) {
    // A listed object that did not end up in this cell is left where it is. For the others, each
    // goes to the end in turn: saved A, B, C but linked B, A, C becomes B, C, A, then C, A, B,
    // then A, B, C.
    if (o->cell != this) continue;
    Unlink(o);
    Append(o);
  }
}
