// The editor's terrain undo: snapshots of map rectangles taken before a
// brush tool changes them, grouped per mouse stroke.
//
// A record keeps, for the grids named by its flags, one byte (decorations:
// one 16-bit value) per grid cell that the rectangle touches: every cell
// from the one holding the left/top corner to the one holding the
// right/bottom corner, so an unaligned rectangle still covers its last
// column and row. Undo writes the records of the newest group back and
// keeps the state it replaced on the redo list; redo writes that back.
//
// Memory: the snapshots of both lists count; when a push takes the total
// above the limit, whole groups are dropped from the oldest end, never the
// group being pushed into. Passability is either restored from the record
// or recomputed from the terrain; either way the footprints of the objects
// standing in the rectangle are stamped again, since objects are not part of
// the undo history and may have been placed after the snapshot.
//
// Rectangles are map units, inclusive. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/geometry.h"

class CZNMap;

enum : int32_t {
  kUndoTerrain = 1,
  kUndoHeights = 2,
  kUndoDecor = 4,
  kUndoPass = 8,
};

class TZNUndoRecord {
 public:
  // Snapshots the grids of `flags` over the rectangle, clamped to the map's
  // terrain rectangle (nothing is stored without a map).
  TZNUndoRecord(CZNMap* map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags,
                int32_t group);
  // Bytes of the snapshots (decorations count twice).
  int32_t GetSize() const;
  // Writes the snapshots back: terrain types, heights, decorations; light
  // after heights; passability recomputed (terrain without pass) or
  // restored; then the objects' footprints stamped again.
  void Restore(CZNMap* map) const;

  int32_t left, top, right, bottom;
  int32_t flags;
  int32_t group;
  std::vector<uint8_t> terrain, heights, pass;
  std::vector<uint16_t> decor;
};

class CZNEditUndo {
 public:
  explicit CZNEditUndo(int32_t memoryLimit);
  ~CZNEditUndo();
  CZNEditUndo(const CZNEditUndo&) = delete;
  CZNEditUndo& operator=(const CZNEditUndo&) = delete;

  // Records the rectangle before it changes; newGroup 0 joins the newest
  // record's group. Discards whatever was undone.
  void Push(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t newGroup, int32_t flags);
  void PushSquare(int32_t x, int32_t y, int32_t half, int32_t newGroup, int32_t flags) {
    Push(x - half, y - half, x + half, y + half, newGroup, flags);
  }
  // One group (all != 0) or one record back; 1 when something was restored.
  int32_t Undo(int32_t all);
  int32_t Redo(int32_t all);

  // Union of the rectangles of the last undo or redo ({0,0,0,0}: none).
  TRect GetChangedRect() const { return m_changed; }
  int32_t GetRecordCount() const { return m_recordCount; }
  int32_t GetUndoneCount() const { return m_undoneCount; }
  int32_t GetMemoryInUse() const { return m_memory; }
  int32_t GetMemoryLimit() const { return m_limit; }
  // The records, newest first (tests).
  const std::deque<TZNUndoRecord*>& UndoList() const { return m_undo; }
  const std::deque<TZNUndoRecord*>& RedoList() const { return m_redo; }

 private:
  void DiscardUndone();
  void AddChanged(const TZNUndoRecord& r);

  std::deque<TZNUndoRecord*> m_undo;
  std::deque<TZNUndoRecord*> m_redo;
  int32_t m_memory = 0;
  int32_t m_limit;
  int32_t m_undoneCount = 0;
  int32_t m_recordCount = 0;
  TRect m_changed{0, 0, 0, 0};
};
