// The height brushes' cell operations, apart from the tool window: raise or
// lower by an amount, set to a level, smooth; the stroke over the shared
// work heights (height_edit.h) with its ageing marks; and the commit of a
// step to the map (adjust, heights, water, light, settlements, passability,
// repaint).
//
// Cells are 32 x 32 map units, the brush a disc of R = 2 * size + 1 cells
// visited dx outer, dy inner, from -R to R (smoothing works in place, so
// the order shows in its result). Marks: 0 untouched in this stroke, 1 set
// or raised (held fixed by the adjust pass), 2 smoothed, 2-9 the ageing of
// raised cells (a raised cell is raised again only after eight further
// steps), 6 a set cell of an earlier step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/geometry.h"

class CZNMap;
class SettlementTemplateLibrary;

enum HeightMode : int32_t { kHeightRaise = 1, kHeightSmooth = 3, kHeightSet = 4 };

// Raise/lower: u = (amount + 100) * 256 / 201, delta = u / 2 - 64, held to
// -64..64.
int32_t RaiseDelta(int32_t amount);
// The height a level 0..100 sets: level * 256 / 101.
int32_t LevelHeight(int32_t level);
// The level a right click picks from ground of that height: h * 101 / 256.
int32_t PickLevel(int32_t height);
// The brush radius in cells of a size index 0..4.
inline int32_t HeightBrushRadius(int32_t size) { return 2 * size + 1; }
// The amount after a right drag by (dx, dy): it drops by (dx + dy) / 2,
// held to -100..100 (raise) or 0..100 (set).
int32_t DragAmount(int32_t mode, int32_t amount, int32_t dx, int32_t dy);

// One stroke of a height brush over the shared work heights and marks.
// Taking the buffers copies the map's heights (SnapshotHeights); the stroke
// base is the stroke's own copy, taken when a stroke starts.
class HeightStroke {
 public:
  explicit HeightStroke(CZNMap* map);

  void SetMode(int32_t mode) { m_mode = mode; }
  void SetAmount(int32_t amount) { m_amount = amount; }
  void SetBrushSize(int32_t size) { m_size = size < 0 ? 0 : (size > 4 ? 4 : size); }
  int32_t Mode() const { return m_mode; }
  int32_t Amount() const { return m_amount; }

  // Press on a cell: marks cleared, base copied, the brush applied once.
  // The changed rectangle (map units) is the answer.
  TRect Begin(int32_t cellX, int32_t cellY);
  // A drag to a cell: the marks age, then the brush is applied along the
  // line from the last cell (n + 1 steps, n the longer axis).
  TRect Step(int32_t cellX, int32_t cellY);

  // The brush at one cell; each changed cell widens *changed.
  void ApplyAtCell(int32_t cellX, int32_t cellY, TRect* changed);
  void RaisePixel(int32_t cx, int32_t cy, TRect* changed);
  void SetHFPixel(int32_t cx, int32_t cy, TRect* changed);
  void SmoothPixel(int32_t cx, int32_t cy, TRect* changed);
  // Raise mode: marks 1-8 grow by one; set mode: marks 1 become 6.
  void AgeMarks();

  // Work heights and the stroke base are reloaded from the map over a
  // rectangle (after an undo or redo).
  void Reload(const TRect& rect);

  uint8_t Work(int32_t cx, int32_t cy) const { return m_work[Index(cx, cy)]; }
  uint8_t Mark(int32_t cx, int32_t cy) const { return m_marks[Index(cx, cy)]; }
  TPoint LastCell() const { return m_last; }

 private:
  static uint32_t Index(int32_t cx, int32_t cy) { return uint32_t(cy) * 1024u + uint32_t(cx); }
  // The cells of the buffers' rows that the map has.
  size_t MapRowsSize() const;
  void HoldNearMap(int32_t* cx, int32_t* cy) const;
  bool Inside(int32_t cx, int32_t cy) const { return cx >= 0 && cy >= 0 && cx < m_cols && cy < m_rows; }

  CZNMap* m_map;
  uint8_t* m_work = nullptr;
  uint8_t* m_marks = nullptr;
  std::vector<uint8_t> m_base;
  int32_t m_cols = 0, m_rows = 0;
  int32_t m_mode = kHeightRaise;
  int32_t m_amount = 0;
  int32_t m_size = 0;
  TPoint m_last{0, 0};
};

// Called with the final map rectangle before the heights are written (the
// undo snapshot: terrain types, heights and passability).
using HeightUndoPush = std::function<void(const TRect& rect)>;

// Commits the work heights over `rect` (map units): the adjust pass (which
// may widen it), the undo push, the heights with the water re-derivation,
// light, template settlements stamped again (when a library is given),
// decoration visuals, passability and the repaint of the screen extent.
// Answers the map rectangle committed (empty when nothing).
TRect ApplyHeightEdits(CZNMap* map, const TRect& rect, SettlementTemplateLibrary* library,
                       const HeightUndoPush& undoPush);

// The status line: "Mode: %s1, Size: %d2, %s3: %d4" with "Raise/lower" or
// "Set height", the size and "amount" or "level"; "Mode: %s1, Size: %d2"
// with "Smooth"; through the game's translation.
std::string HeightStatusText(int32_t mode, int32_t size, int32_t amount);
