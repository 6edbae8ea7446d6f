/*
 * Paints heights into work arrays shared with the height-edit code, then carries a changed
 * rectangle over to the map. HeightStroke::Begin clears the marks and takes a base copy, Step ages
 * the marks and walks the brush along a line, and both go through ApplyAtCell, which picks the
 * pixel operation by mode. They return a rectangle in map units, and the caller hands it to
 * ApplyHeightEdits. Until that call the map's own heights stay as they were.
 */
#include "editor/tools/height_ops.h"

#include <algorithm>
#include <cstdlib>

#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/view/fog.h"
#include "game/view/object_visuals.h"
#include "game/view/passability.h"
#include "game/view/view.h"
#include "foundation/translation_table.h"
#include "text/language.h"

namespace {

constexpr int32_t kSide = 1024;

// Cell edges are inclusive, hence the + 31: cell 3 covers units 96 to 127.
void Widen(TRect* r, int32_t cx, int32_t cy) {
  r->left = std::min(r->left, cx * 32);
  r->top = std::min(r->top, cy * 32);
  r->right = std::max(r->right, cx * 32 + 31);
  r->bottom = std::max(r->bottom, cy * 32 + 31);
}

// A start for Widen: the cell's top-left corner with no extent. A stroke that changes no cell
// returns just this point.
TRect PointRect(int32_t cx, int32_t cy) {
  TRect r;
  r.Set(cx * 32, cy * 32, cx * 32, cy * 32);
  return r;
}

}  // namespace

// Integer division leaves the scale slightly uneven: -100 gives -64, 0 gives 127 / 2 - 64 = -1, 1
// gives 0 and 100 gives 254 / 2 - 64 = 63.
int32_t RaiseDelta(int32_t amount) {
  const int32_t u = (amount + 100) * 256 / 201;
  return std::clamp(u / 2 - 64, -64, 64);
}

int32_t LevelHeight(int32_t level) { return level * 256 / 101; }

// Both conversions round down, so a picked level can be one below the level that was set: level
// 100 sets 253, and 253 * 101 / 256 picks 99.
int32_t PickLevel(int32_t height) { return height * 101 / 256; }

int32_t DragAmount(int32_t mode, int32_t amount, int32_t dx, int32_t dy) {
  const int32_t low = mode == kHeightSet ? 0 : -100;
  return std::clamp(amount - (dx + dy) / 2, low, 100);
}

// The shared buffers are 1024 rows of 1024 cells whatever the map; a stroke
// reads and writes only the map's own cells (Inside), so the base holds,
// and a press clears and copies, only the rows the map has.
HeightStroke::HeightStroke(CZNMap* map) : m_map(map) {
  SnapshotHeights(map, &m_work, &m_marks);
  const ZNGrid32x8& h = map->terrain->heights;
  m_cols = std::min<int32_t>(int32_t(h.CellsX()), kSide);
  m_rows = std::min<int32_t>(int32_t(h.CellsY()), kSide);
  // The base keeps the 1024-cell row length of the shared buffers, so one Index serves work
  // heights, marks and base alike.
  m_base.assign(m_work, m_work + MapRowsSize());
}

size_t HeightStroke::MapRowsSize() const { return size_t(std::max(m_rows, 0)) * kSide; }

// Cells further off the map than the largest brush reaches touch nothing;
// holding them there keeps the line walk of a drag short whatever point
// the pointer gave.
void HeightStroke::HoldNearMap(int32_t* cx, int32_t* cy) const {
  *cx = std::clamp(*cx, -10, m_cols + 9);
  *cy = std::clamp(*cy, -10, m_rows + 9);
}

TRect HeightStroke::Begin(int32_t cellX, int32_t cellY) {
  HoldNearMap(&cellX, &cellY);
  std::fill(m_marks, m_marks + MapRowsSize(), uint8_t(0));
  // The base comes from the work heights, not the map, and must be taken before the brush is
  // applied because RaisePixel adds to it.
  std::copy(m_work, m_work + MapRowsSize(), m_base.begin());
  TRect changed = PointRect(cellX, cellY);
  ApplyAtCell(cellX, cellY, &changed);
  m_last = TPoint{cellX, cellY};
  return changed;
}

TRect HeightStroke::Step(int32_t cellX, int32_t cellY) {
  HoldNearMap(&cellX, &cellY);
  // Ageing runs once per step, before the walk. Overlapping discs along one line therefore find a
  // fresh mark and raise a cell no more than once per step.
  AgeMarks();
  TRect changed = PointRect(m_last.x, m_last.y);
  const int32_t dx = cellX - m_last.x, dy = cellY - m_last.y;
  if (dx == 0 && dy == 0) {
    ApplyAtCell(cellX, cellY, &changed);
  } else {
    // The longer axis moves one cell at a time so the line has no gaps; a tie walks along y. At
    // least one difference is nonzero here, so n is never zero in the divisions below.
    const bool alongX = std::abs(dx) > std::abs(dy);
    const int32_t n = alongX ? std::abs(dx) : std::abs(dy);
    // Starting at 0 applies the brush to the previous cell again. Raising is held back there by
    // its mark, setting gives the cell a fresh mark 1, and smoothing acts a second time.
    for (int32_t i = 0; i <= n; ++i) {
      int32_t x, y;
      if (alongX) {
        x = m_last.x + (dx > 0 ? i : -i);
        y = static_cast<int32_t>(m_last.y + double(dy) * i / n);
      } else {
        y = m_last.y + (dy > 0 ? i : -i);
        x = static_cast<int32_t>(m_last.x + double(dx) * i / n);
      }
      ApplyAtCell(x, y, &changed);
    }
  }
  m_last = TPoint{cellX, cellY};
  return changed;
}

void HeightStroke::ApplyAtCell(int32_t cellX, int32_t cellY, TRect* changed) {
  const int32_t r = HeightBrushRadius(m_size);
  for (int32_t dx = -r; dx <= r; ++dx) {
    for (int32_t dy = -r; dy <= r; ++dy) {
      if (RoundedDistance(dx, dy) > r) continue;
      const int32_t cx = cellX + dx, cy = cellY + dy;
      // This test must come before any Index call: an x of -1 would otherwise address the end of
      // the row above.
      if (!Inside(cx, cy)) continue;
      switch (m_mode) {
        case kHeightRaise: RaisePixel(cx, cy, changed); break;
        case kHeightSet: SetHFPixel(cx, cy, changed); break;
        case kHeightSmooth: SmoothPixel(cx, cy, changed); break;
        default: break;
      }
    }
  }
}

void HeightStroke::RaisePixel(int32_t cx, int32_t cy, TRect* changed) {
  const uint32_t i = Index(cx, cy);
  // Marks 1 to 8 block another raise. A cell marked 1 on the press reaches 9 at the eighth step
  // and can then rise again.
  if (m_marks[i] >= 1 && m_marks[i] <= 8) return;
  const uint8_t h = static_cast<uint8_t>(std::clamp(m_base[i] + RaiseDelta(m_amount), 0, 255));
  // Base and work height both take the result, so the next raise builds on it: at amount 100, 0
  // becomes 63 and later 126.
  m_work[i] = m_base[i] = h;
  m_marks[i] = 1;
  Widen(changed, cx, cy);
}

// Needs no check of the mark, since setting the same level twice gives the same height. The base
// keeps its old value until the next press or Reload.
void HeightStroke::SetHFPixel(int32_t cx, int32_t cy, TRect* changed) {
  const uint32_t i = Index(cx, cy);
  m_work[i] = static_cast<uint8_t>(std::clamp(LevelHeight(m_amount), 0, 255));
  m_marks[i] = 1;
  Widen(changed, cx, cy);
}

void HeightStroke::SmoothPixel(int32_t cx, int32_t cy, TRect* changed) {
  const uint32_t i = Index(cx, cy);
  int32_t sum = 0, count = 0;
  const int32_t nx[4] = {cx - 1, cx + 1, cx, cx}, ny[4] = {cy, cy, cy - 1, cy + 1};
  for (int32_t k = 0; k < 4; ++k) {
    if (!Inside(nx[k], ny[k])) continue;
    sum += m_work[Index(nx[k], ny[k])];
    ++count;
  }
  // A weighted mean of bytes, so it stays within 0 to 255. The divisor counts just the neighbours
  // on the map: 168 inside, 142 on an edge, 116 in a corner.
  m_work[i] = static_cast<uint8_t>((64 * m_work[i] + 26 * sum) / (64 + 26 * count));
  m_marks[i] = 2;
  Widen(changed, cx, cy);
}

void HeightStroke::AgeMarks() {
  for (int32_t cy = 0; cy < m_rows; ++cy) {
    uint8_t* row = m_marks + size_t(cy) * kSide;
    for (int32_t cx = 0; cx < m_cols; ++cx) {
      uint8_t& m = row[cx];
      if (m_mode == kHeightRaise) {
        // Growth stops at 9, which no longer blocks RaisePixel. In smooth mode neither branch runs
        // and the marks stay as they are.
        if (m >= 1 && m <= 8) ++m;
      } else if (m_mode == kHeightSet) {
        if (m == 1) m = 6;
      }
    }
  }
}

void HeightStroke::Reload(const TRect& rect) {
  const ZNGrid32x8& h = m_map->terrain->heights;
  // The rectangle's right and bottom are inclusive, so 320 to 351 reloads cell 10 alone. Marks are
  // not touched.
  const int32_t i0 = std::max(rect.left / 32, 0), i1 = std::min(rect.right / 32, m_cols - 1);
  const int32_t j0 = std::max(rect.top / 32, 0), j1 = std::min(rect.bottom / 32, m_rows - 1);
  for (int32_t j = j0; j <= j1; ++j) {
    for (int32_t i = i0; i <= i1; ++i) {
      m_work[Index(i, j)] = m_base[Index(i, j)] = static_cast<uint8_t>(h.Get(uint32_t(i), uint32_t(j)));
    }
  }
}

TRect ApplyHeightEdits(CZNMap* map, const TRect& rect, SettlementTemplateLibrary* library,
                       const HeightUndoPush& undoPush) {
  TRect r = rect;
  r.IntersectWith(map->rect);
  if (r.IsEmpty()) return r;
  AdjustHeights(map, &r);
  // The adjust pass may have pushed the rectangle past the map's edge, so it is clipped a second
  // time.
  r.IntersectWith(map->rect);
  if (r.IsEmpty()) return r;
  // The push has to sit here: the rectangle is final, and the map still holds the old heights that
  // an undo needs.
  if (undoPush) undoPush(r);
  TRect committed = r;
  CommitHeightEdits(map, &committed, true);
  // Light is recomputed 96 units, three cells, beyond the committed rectangle. The copy keeps
  // committed unchanged for the return value.
  TRect lit = committed;
  lit.left -= 96;
  lit.top -= 96;
  lit.right += 96;
  lit.bottom += 96;
  ComputeLight(map->terrain->heights, &map->terrain->light, lit.left, lit.top, lit.right, lit.bottom);
  RestampSettlementsNear(map, &lit, library);
  lit.left -= 32;
  lit.top -= 32;
  lit.right += 32;
  lit.bottom += 32;
  lit.IntersectWith(map->rect);
  RebuildPassability(lit.left, lit.top, lit.right, lit.bottom);
  // Without a view the map is still fully updated and just the repaint is left out.
  if (g_view) {
    TRect screen = CZNFog::ProjectMapRect(lit.left, lit.top, lit.right, lit.bottom);
    screen.top -= 255;
    screen.IntersectWith(g_view->GetScrollBounds());
    RefreshViewDecors();
    if (!screen.IsEmpty()) {
      map->terrain->RenderRect(screen.left, screen.top, screen.right, screen.bottom);
      g_view->InvalidateRect(screen);
    }
  }
  return committed;
}

std::string HeightStatusText(int32_t mode, int32_t size, int32_t amount) {
  // Stands in when no game translation is loaded, so the formatting below has a table either way.
  static CTranslationTable none;
  CTranslationTable& table = g_gameTranslation ? *g_gameTranslation : none;
  char buffer[512];
  if (mode == kHeightSmooth) return table.Format(buffer, sizeof buffer, "Mode: %s1, Size: %d2", "Smooth", size);
  const bool set = mode == kHeightSet;
  return table.Format(buffer, sizeof buffer, "Mode: %s1, Size: %d2, %s3: %d4", set ? "Set height" : "Raise/lower",
                      size, set ? "level" : "amount", amount);
}
