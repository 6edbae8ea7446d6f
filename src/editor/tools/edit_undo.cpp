/*
 * Snapshots rectangles of the map grids and moves between them for undo and redo. m_undo runs
 * newest first and keeps undone records at its front, with m_undoneCount marking the next one to
 * undo. Undo saves the current state at the front of m_redo before writing an old one back, so
 * m_redo holds exactly m_undoneCount records. A new push first discards the undone part of both
 * lists.
 */
#include "editor/tools/edit_undo.h"

#include <algorithm>

#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/view/passability.h"
#include "game/view/slot_scan.h"
#include "game/view/visual_owner.h"

namespace {

// The cell range of a rectangle on a grid of cell size s, clipped to the
// grid's cells.
struct Cells {
  // The defaults describe an empty range: the last cell lies before the first, so Count gives 0
  // and loops over it do not run.
  int32_t cx0 = 0, cy0 = 0, cx1 = -1, cy1 = -1;
  int32_t Count() const { return cx1 < cx0 || cy1 < cy0 ? 0 : (cx1 - cx0 + 1) * (cy1 - cy0 + 1); }
};

template <class Grid>
Cells CellsOf(const Grid& g, const TZNUndoRecord& r) {
  Cells c;
  if (!g.HasData() || r.right < r.left || r.bottom < r.top) return c;
  const int32_t s = static_cast<int32_t>(Grid::kCellSize);
  // The record's constructor clamps left and top to 0 or more, so plain division finds the cell.
  // With 64-unit cells, 63 to 128 gives cells 0 to 2, because both edges are inclusive.
  c.cx0 = r.left / s;
  c.cy0 = r.top / s;
  c.cx1 = std::min(r.right / s, g.lastCellX);
  c.cy1 = std::min(r.bottom / s, g.lastCellY);
  return c;
}

// Stores the cells row by row. WriteBack consumes them by a running index, so both loops must keep
// the same order.
template <class Grid, class T>
void Copy(const Grid& g, const TZNUndoRecord& r, std::vector<T>* out) {
  const Cells c = CellsOf(g, r);
  out->clear();
  out->reserve(static_cast<size_t>(c.Count()));
  for (int32_t cy = c.cy0; cy <= c.cy1; ++cy)
    for (int32_t cx = c.cx0; cx <= c.cx1; ++cx)
      out->push_back(static_cast<T>(g.Get(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy))));
}

template <class Grid, class T>
void WriteBack(Grid* g, const TZNUndoRecord& r, const std::vector<T>& in) {
  const Cells c = CellsOf(*g, r);
  if (static_cast<size_t>(c.Count()) != in.size()) return;  // the grid changed size since
  size_t i = 0;
  for (int32_t cy = c.cy0; cy <= c.cy1; ++cy)
    for (int32_t cx = c.cx0; cx <= c.cx1; ++cx) g->Set(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), in[i++]);
}

}  // namespace

TZNUndoRecord::TZNUndoRecord(CZNMap* map, int32_t l, int32_t t, int32_t r, int32_t b, int32_t f, int32_t g)
    : left(std::max(l, 0)), top(std::max(t, 0)), right(r), bottom(b), flags(f), group(g) {
  if (!map) return;
  // Falls back to the map's own rectangle when terrain is absent or its rectangle is empty. The
  // clamping must precede the copies, which read the limits from this record.
  const TRect bounds = map->terrain && map->terrain->mapRect.right >= 0 ? map->terrain->mapRect : map->rect;
  right = std::min(right, bounds.right);
  bottom = std::min(bottom, bounds.bottom);
  if (map->terrain) {
    if (flags & kUndoTerrain) Copy(map->terrain->types, *this, &terrain);
    if (flags & kUndoHeights) Copy(map->terrain->heights, *this, &heights);
  }
  if (flags & kUndoDecor) Copy(map->decor, *this, &decor);
  if (flags & kUndoPass) Copy(map->pass, *this, &pass);
}

// The vectors keep their size after construction, so the amount added to m_memory equals the
// amount subtracted when the record goes.
int32_t TZNUndoRecord::GetSize() const {
  return static_cast<int32_t>(terrain.size() + heights.size() + pass.size() + 2 * decor.size());
}

void TZNUndoRecord::Restore(CZNMap* map) const {
  if (!map || right < left || bottom < top) return;
  // Types and heights go back first because light and recomputed passability are derived from
  // them.
  if (map->terrain && (flags & kUndoTerrain)) WriteBack(&map->terrain->types, *this, terrain);
  if (map->terrain && (flags & kUndoHeights)) WriteBack(&map->terrain->heights, *this, heights);
  if (flags & kUndoDecor) WriteBack(&map->decor, *this, decor);
  // A cell's light depends on its right and lower neighbours, so the cells
  // one to the left and one above change with the heights too.
  if (map->terrain && (flags & kUndoHeights))
    ComputeLight(map->terrain->heights, &map->terrain->light, left - 32, top - 32, right, bottom);
  if ((flags & kUndoTerrain) && !(flags & kUndoPass)) {
    RebuildPassability(left, top, right, bottom);  // stamps the objects itself
    return;
  }
  if (!(flags & kUndoPass)) return;
  WriteBack(&map->pass, *this, pass);
  // Objects placed after the snapshot would otherwise become walkable.
  const TRect clip{left, top, right, bottom};
  // Finds objects standing up to 1024 units outside whose footprints may reach in; clip keeps the
  // stamping inside the restored rectangle.
  const TRect wide{left - 1024, top - 1024, right + 1024, bottom + 1024};
  ForEachSlotObjInRect(*map, wide, 0xFFFFFFFFu, [&](MapSlotObj* o) {
    if (CZNVisualOwner* owner = o->AsVisualOwner()) StampEntityFootprint(owner->GetEntity(), o->x, o->y, clip);
  });
}

CZNEditUndo::CZNEditUndo(int32_t memoryLimit) : m_limit(memoryLimit) {}

// Each list owns its records. Undo builds a new record for m_redo instead of moving one over, so
// nothing is deleted twice.
CZNEditUndo::~CZNEditUndo() {
  for (TZNUndoRecord* r : m_undo) delete r;
  for (TZNUndoRecord* r : m_redo) delete r;
}

void CZNEditUndo::DiscardUndone() {
  // Undone records sit at the front: with five records and two undone, the two newest go and three
  // remain.
  for (int32_t i = 0; i < m_undoneCount && !m_undo.empty(); ++i) {
    m_memory -= m_undo.front()->GetSize();
    delete m_undo.front();
    m_undo.pop_front();
    --m_recordCount;
  }
  m_undoneCount = 0;
  for (TZNUndoRecord* r : m_redo) {
    m_memory -= r->GetSize();
    delete r;
  }
  m_redo.clear();
}

void CZNEditUndo::Push(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t newGroup, int32_t flags) {
  DiscardUndone();
  // Read after the discard, so the number continues from the newest record still in effect.
  const int32_t group = (m_undo.empty() ? 0 : m_undo.front()->group) + (newGroup ? 1 : 0);
  auto* record = new TZNUndoRecord(GetCurrentMap(), left, top, right, bottom, flags, group);
  m_memory += record->GetSize();
  // Whole groups go from the oldest end; the group pushed into stays.
  while (m_memory > m_limit && !m_undo.empty() && m_undo.back()->group != group) {
    const int32_t oldest = m_undo.back()->group;
    while (!m_undo.empty() && m_undo.back()->group == oldest) {
      m_memory -= m_undo.back()->GetSize();
      delete m_undo.back();
      m_undo.pop_back();
      --m_recordCount;
    }
  }
  m_undo.push_front(record);
  ++m_recordCount;
  m_undoneCount = 0;
}

void CZNEditUndo::AddChanged(const TZNUndoRecord& r) {
  // An all-zero rectangle means nothing collected yet; the first record replaces it, as a union
  // would stretch the result to the map's origin.
  const bool empty = m_changed.left == 0 && m_changed.top == 0 && m_changed.right == 0 && m_changed.bottom == 0;
  if (empty) {
    m_changed = TRect{r.left, r.top, r.right, r.bottom};
    return;
  }
  m_changed.left = std::min(m_changed.left, r.left);
  m_changed.top = std::min(m_changed.top, r.top);
  m_changed.right = std::max(m_changed.right, r.right);
  m_changed.bottom = std::max(m_changed.bottom, r.bottom);
}

int32_t CZNEditUndo::Undo(int32_t all) {
  if (m_recordCount == 0 || m_undoneCount >= m_recordCount) return 0;
  m_changed = TRect{0, 0, 0, 0};
  CZNMap* map = GetCurrentMap();
  const int32_t firstGroup = m_undo[static_cast<size_t>(m_undoneCount)]->group;
  for (;;) {
    const TZNUndoRecord* r = m_undo[static_cast<size_t>(m_undoneCount)];
    // With groups 3, 3, 2 from the front, undoing a whole group handles two records and stops here
    // at the third.
    if (r->group != firstGroup) return 1;
    // Must be taken before Restore overwrites the cells. Going record by record also unwinds
    // overlapping steps of one stroke in reverse.
    auto* current = new TZNUndoRecord(map, r->left, r->top, r->right, r->bottom, r->flags, r->group);
    m_redo.push_front(current);
    m_memory += current->GetSize();
    AddChanged(*r);
    r->Restore(map);
    ++m_undoneCount;
    if (m_undoneCount >= m_recordCount || !all) return 1;
  }
}

int32_t CZNEditUndo::Redo(int32_t all) {
  if (m_undoneCount == 0 || m_redo.empty()) return 0;
  CZNMap* map = GetCurrentMap();
  const int32_t firstGroup = m_redo.front()->group;
  for (;;) {
    TZNUndoRecord* r = m_redo.front();
    if (r->group != firstGroup) return 1;
    AddChanged(*r);
    r->Restore(map);
    m_memory -= r->GetSize();
    // No new snapshot is needed: the matching record never left m_undo, and lowering m_undoneCount
    // makes it undoable again.
    delete r;
    m_redo.pop_front();
    --m_undoneCount;
    if (m_undoneCount == 0 || m_redo.empty() || !all) return 1;
  }
}
