/*
 * Turns pointer moves, presses and keys into decoration edits, and keeps the preview and the tints
 * in step with them. Follow converts a view point into the current cell and place, which the
 * edits, the undo squares and the drawing then share. An edit records its undo square first,
 * changes the grid next and ends by renewing the feedback, because changing the grid replaces the
 * visuals that carried the tints. Settings travel both ways between the tool and the panel, with
 * the brush size translated between index and radius.
 */
#include "editor/tools/decor_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "editor/tools/edit_undo.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/tool_items.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tree_browser.h"
#include "foundation/random.h"
#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/shell/basic_game.h"
#include "game/view/object_visuals.h"
#include "game/view/outlines.h"
#include "game/view/view.h"
#include "gfx/dc.h"
#include "sprites/palette_shader_cache.h"
#include "ui/text_w.h"

DM_DEFINE_CLASS(CZNDecorToolWnd)

namespace {
constexpr uint32_t kDensityControl = 17;
constexpr uintptr_t kDeleteKey = 46;
constexpr int32_t kTintStrength = 7;
constexpr uint32_t kWhite = 0x7FFF;

ShaderOpList DecorToolTint(uint32_t op) {
  ShaderOpList ops;
  ops.Add(op, kTintStrength);
  return ops;
}

// Values past count are left out of the comparison. UpdateHighlights uses this to recognise the
// tool's own dark tint on a visual.
bool SameOps(const ShaderOpList& a, const ShaderOpList& b) {
  if (a.count != b.count || a.mask != b.mask) return false;
  for (int32_t i = 0; i < a.count; ++i)
    if (a.values[i] != b.values[i]) return false;
  return true;
}

// Grid decorations only: decoration objects and the feedback keep their
// own tints.
template <class Visit>
void ForEachGridDecor(Visit visit) {
  if (!g_view) return;
  // The visuals are gathered first and visited after the walk, so a visitor that changes them does
  // not run inside ForEachItem.
  std::vector<CZNVisibleDecorObj*> decors;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != 0) return;
    auto* d = dynamic_cast<CZNVisibleDecorObj*>(item->visible);
    if (d && !d->GetOwner() && !d->IsFeedback()) decors.push_back(d);
  });
  for (CZNVisibleDecorObj* d : decors) visit(d);
}

// Clamps in map units, before the projection, so the parts of the circle beyond the map run along
// its border.
TPoint ClampedToScreen(int32_t x, int32_t y) {
  TPoint p{x, y};
  if (const CZNMap* map = GetCurrentMap()) p.ClampToRect(map->rect);
  return MapToScreen(p);
}

void Line(CDC* dc, TPoint a, TPoint b) {
  dc->DrawLine(int16_t(a.x), int16_t(a.y), int16_t(b.x), int16_t(b.y), kWhite, 0xFFFF);
}
}  // namespace

// Whether ids are given settles the delete mode for the tool's whole life. The first type is drawn
// before the feedback is built, since type 0 gives no feedback. Until the pointer moves, the
// centre of the view stands in for it.
CZNDecorToolWnd::CZNDecorToolWnd(const std::vector<int32_t>& ids, CWindow* parent)
    : CZNBrushToolWnd(parent), m_delete(ids.empty()) {
  for (int32_t id : ids) m_types.push_back(static_cast<uint16_t>(id & 0xFFFF));
  SetUndoEnabled(true);
  DrawNextType();
  if (g_view) {
    const TRect v = g_view->GetViewport();
    m_pointerX = v.left + (v.right - v.left) / 2;
    m_pointerY = v.top + (v.bottom - v.top) / 2;
  }
  Follow(m_pointerX, m_pointerY);
  RebuildFeedback();
}

// Refreshing makes every grid decoration again, untinted.
CZNDecorToolWnd::~CZNDecorToolWnd() {
  // The visual holds the address of m_feedback, so it has to go while that member still exists.
  delete m_feedback;
  RefreshViewDecors();
}

// Single mode compares cell corners, other modes use the disc. At radius 2 the offset (2, 1) has
// length 2.24, rounded up to 3, and so lies outside. The delete tool at size 0 takes the disc path
// with radius 0, which leaves just the cell itself.
bool CZNDecorToolWnd::IsUnderBrush(const CZNVisibleDecorObj* visual) const {
  const TPoint c = visual->GetCell();
  if (IsSingleMode()) return (c.x & ~63) == m_cell.x && (c.y & ~63) == m_cell.y;
  const int32_t r = DecorBrushRadius(m_brushSize);
  const int32_t dx = (c.x >> 6) - (m_cell.x >> 6), dy = (c.y >> 6) - (m_cell.y >> 6);
  return std::abs(dx) <= r && std::abs(dy) <= r && RoundedDistance(dx, dy) <= r;
}

CZNVisibleDecorObj* CZNDecorToolWnd::FindHighlightedDecor() const {
  if (!IsSingleMode()) return nullptr;
  CZNVisibleDecorObj* found = nullptr;
  ForEachGridDecor([&](CZNVisibleDecorObj* d) {
    if (!found && IsUnderBrush(d)) found = d;
  });
  return found;
}

// The visual's own op list is the record of whether it is lit. A visual whose state already fits
// is skipped, so repeated calls repaint nothing new.
void CZNDecorToolWnd::UpdateHighlights() {
  const ShaderOpList dark = DecorToolTint(SHADER_OP_REDDEN);
  ForEachGridDecor([&](CZNVisibleDecorObj* d) {
    ShaderOpList& ops = d->GetDrawParams()->image.ops;
    const bool lit = SameOps(ops, dark);
    if (IsUnderBrush(d) == lit) return;
    if (lit) ops.Clear();
    else ops = dark;
    d->MarkDirty();
  });
}

// The old visual goes before a new one is made, so at most one exists. Nothing here sets
// m_feedback to null after the delete: the address passed to SetFeedbackRef serves for that, also
// when the view deletes the visual itself.
void CZNDecorToolWnd::RebuildFeedback() {
  delete m_feedback;
  const CZNMap* map = GetCurrentMap();
  if (g_view && map && IsSingleMode() && m_current != 0 && m_cell.x >= map->rect.left &&
      m_cell.y >= map->rect.top && m_cell.x <= map->rect.right && m_cell.y <= map->rect.bottom) {
    // Same layout as a grid cell: place 98 with type 7 gives 0x6207.
    m_feedback = new CZNVisibleDecorObj(m_cell, uint32_t(m_index) << 8 | m_current);
    m_feedback->SetFeedbackRef(&m_feedback);
    m_feedback->Start();
    m_feedback->GetDrawParams()->image.ops = DecorToolTint(SHADER_OP_LIGHTEN);
    m_feedback->MarkDirty();
  }
  UpdateHighlights();
}

// Placing in single mode also draws a new type, so the feedback is rebuilt even if the pointer has
// not moved.
void CZNDecorToolWnd::AfterEdit() {
  if (IsSingleMode()) RebuildFeedback();
  else UpdateHighlights();
}

void CZNDecorToolWnd::OnViewScrolled(int32_t dx, int32_t dy) {
  CZNBrushToolWnd::OnViewScrolled(dx, dy);
  // A feedback that survived the scroll is kept; just the tints need another pass then.
  if (IsSingleMode() && !m_feedback) RebuildFeedback();
  else UpdateHighlights();
}

void CZNDecorToolWnd::OnUndone() {
  CZNBrushToolWnd::OnUndone();
  RebuildFeedback();
}

CRandomBase* CZNDecorToolWnd::Random() {
  if (CZNBasicGame* game = GetGame()) return &game->GetLocalRandom();
  // Serves when there is no game. It is shared by the tool windows, and callers do not own the
  // result.
  static CRandom fallback;
  return &fallback;
}

void CZNDecorToolWnd::DrawNextType() {
  // The delete tool has no types, so m_current stays 0, which the other methods read as nothing to
  // place.
  if (m_types.empty()) return;
  m_current = m_types[static_cast<size_t>(Random()->Range(0, static_cast<int32_t>(m_types.size()) - 1))];
}

// In brush mode the index is left as it was, so the result then depends on the cell alone. Without
// a map, single mode keeps its old cell.
bool CZNDecorToolWnd::Follow(int32_t x, int32_t y) {
  TPoint v{x, y};
  if (g_view) v.ClampToRect(g_view->GetViewport());
  const TPoint m = ScreenToMap(v);
  const TPoint oldCell = m_cell;
  const int32_t oldIndex = m_index;
  if (IsSingleMode()) {
    if (const CZNMap* map = GetCurrentMap()) DecorSingleCell(map, m, &m_cell, &m_index);
  } else {
    m_cell = DecorBrushCell(m);
  }
  return oldCell.x != m_cell.x || oldCell.y != m_cell.y || oldIndex != m_index;
}

// The margins grow with the radius: size index 4 gives s = 5 and a box reaching 480 to each side
// and 832 up and down. Callers invalidate the old and the new cell, as the outline must vanish
// from one and appear at the other.
void CZNDecorToolWnd::RedrawBrushArea(const TPoint& cell) {
  const int32_t s = GetBrushSize();
  const TPoint p = MapToScreen(cell);
  InvalidateMapArea(TRect{p.x - 64 * s - 160, p.y - 128 * s - 192, p.x + 64 * s + 160, p.y + 128 * s + 192});
}

void CZNDecorToolWnd::OnMouseMove(int32_t x, int32_t y) {
  CZNBrushToolWnd::OnMouseMove(x, y);
  const TPoint old = m_cell;
  if (Follow(x, y)) {
    RedrawBrushArea(old);
    RedrawBrushArea(m_cell);
    AfterEdit();
  }
}

void CZNDecorToolWnd::PutDecor() {
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  if (IsSingleMode()) {
    if (m_current == 0) return;
    PutDecorSingle(map, m_cell, m_index, m_current);
    // Drawn after the placement, so what lands on the map is the type the feedback showed.
    DrawNextType();
  } else {
    PutDecorBrush(map, m_cell, m_brushSize, m_types, m_density, Random());
  }
}

void CZNDecorToolWnd::OnLeftDown(int32_t x, int32_t y) {
  // The base version is named on purpose: this class's Activate would also read the panel again.
  CZNBrushToolWnd::Activate();
  Follow(x, y);
  // Recorded before the grid changes, so that undo has the old contents. The 1 opens a new group,
  // while drag steps pass 0 to join it. At radius 5 the half side is (5 + 6) * 64 = 704.
  if (CZNEditUndo* undo = GetEditUndo())
    undo->PushSquare(m_cell.x, m_cell.y, UndoHalf(GetBrushSize()), 1, kUndoDecor | kUndoPass);
  // The operations take the size index and convert it themselves, unlike UndoHalf, which takes the
  // radius. With no map this falls to PutDecor, which returns at once.
  if (CZNMap* map = GetCurrentMap(); map && m_delete) DeleteDecors(map, m_cell, m_brushSize);
  else PutDecor();
  AfterEdit();
  SetEditorModified();
}

void CZNDecorToolWnd::OnLeftDrag(int32_t x, int32_t y) {
  const TPoint old = m_cell;
  // Moves inside one cell do nothing, so holding the brush over a cell does not sprinkle it again
  // and again.
  if (!Follow(x, y) || (old.x == m_cell.x && old.y == m_cell.y)) return;
  RedrawBrushArea(old);
  RedrawBrushArea(m_cell);
  if (CZNEditUndo* undo = GetEditUndo())
    undo->PushSquare(m_cell.x, m_cell.y, UndoHalf(GetBrushSize()), 0, kUndoDecor | kUndoPass);
  if (CZNMap* map = GetCurrentMap(); map && m_delete) DeleteDecors(map, m_cell, m_brushSize);
  else PutDecor();
  AfterEdit();
}

void CZNDecorToolWnd::OnRightDown(int32_t, int32_t) {
  if (m_delete) {
    UpdateToolStatus();
    return;
  }
  CZNBrushToolWnd::Activate();
  if (IsSingleMode() && !m_types.empty()) {
    auto it = std::find(m_types.begin(), m_types.end(), m_current);
    // Steps through the list in order and wraps: with types {2, 3}, 2 leads to 3 and 3 back to 2.
    m_current = (it == m_types.end() || it + 1 == m_types.end()) ? m_types.front() : *(it + 1);
    RebuildFeedback();
  }
}

bool CZNDecorToolWnd::DeleteDecorUnderPointer() {
  CZNMap* map = GetCurrentMap();
  if (!map || !IsSingleMode() || m_cell.x < 0 || m_cell.y < 0) return false;
  const uint32_t value = map->decor.Get(uint32_t(m_cell.x / 64), uint32_t(m_cell.y / 64));
  // Leaving before the undo push keeps an empty cell from adding an undo group that changes
  // nothing.
  if ((value & 0xFF) == 0) return false;
  if (CZNEditUndo* undo = GetEditUndo()) undo->PushSquare(m_cell.x, m_cell.y, 320, 1, kUndoDecor | kUndoPass);
  DeleteDecors(map, m_cell, 0);
  return true;
}

void CZNDecorToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // Keys are ignored during a stroke, so size and settings cannot change halfway through one.
  if (!IsToolKeyCode(code) || IsButtonHeld()) return;
  ReadSettings(GetCurrentToolPanel());
  // The area is invalidated before and after the key, since the key may change the size and with
  // it the outline.
  RedrawBrushArea(m_cell);
  BrushOnKey(code, value1, value2);
  // The Delete key acts on its release, like every editor action.
  if (code == 0x202 && value1 == kDeleteKey && DeleteDecorUnderPointer()) SetEditorModified();
  RebuildFeedback();
  RedrawBrushArea(m_cell);
  WriteSettings(GetCurrentToolPanel());
  UpdateStatusText();
}

// Single mode shows the feedback decoration instead.
void CZNDecorToolWnd::DrawOnMap(CDC* dc) {
  const CZNMap* map = GetCurrentMap();
  if (IsSingleMode() || !dc || !map) return;
  const int32_t s = GetBrushSize();
  // Half a cell beyond the outermost corners: size 1 gives 96.
  const float radius = float(64 * s + 32);
  TPoint prev{};
  for (int32_t i = 0; i <= 32; ++i) {
    // 32 steps of 0.19625 make 6.28, just short of a full turn, so the last point practically
    // meets the first.
    const float a = float(i) * 0.19625f;
    const TPoint p =
        ClampedToScreen(m_cell.x + int32_t(radius * std::cos(a)), m_cell.y + int32_t(radius * std::sin(a)));
    if (i > 0) Line(dc, prev, p);
    prev = p;
  }
  for (int32_t dx = -s; dx <= s; ++dx)
    for (int32_t dy = -s; dy <= s; ++dy) {
      if (RoundedDistance(dx, dy) > s) continue;
      const int32_t x = m_cell.x + 64 * dx, y = m_cell.y + 64 * dy;
      if (x < map->rect.left || y < map->rect.top || x > map->rect.right || y > map->rect.bottom) continue;
      Line(dc, MapToScreen(TPoint{x, y - 5}), MapToScreen(TPoint{x, y + 5}));
      Line(dc, MapToScreen(TPoint{x - 5, y}), MapToScreen(TPoint{x + 5, y}));
    }
}

void CZNDecorToolWnd::UpdateStatusText() {
  CZNBrushToolWnd::UpdateStatusText();
  if (m_delete) {
    SetToolStatusText(ToolTranslate("Delete decorations", "editor"));
    return;
  }
  CUITreeBrowser* tree = GetToolTree();
  SetToolStatusText(tree ? ToolTranslate(tree->GetSelectionPath().c_str(), "editor") : std::string());
}

void CZNDecorToolWnd::Activate() {
  CZNBrushToolWnd::Activate();
  ReadSettings(GetCurrentToolPanel());
}

void CZNDecorToolWnd::ReadSettings(CUIBrowseablePanel* panel) {
  if (!panel) return;
  if (auto* density = KindOf<CUITextW>(panel->CWindow::FindChild(kDensityControl)); density && !m_delete) {
    char text[64] = {};
    density->GetText(text, sizeof text);
    // Text that is no number reads as 0, and values are held to 0..100; the WriteSettings call
    // below then shows the value really used.
    SetDensity(std::atoi(text));
  }
  if (const int32_t size = ReadBrushSizeControl(panel); size >= 0) {
    // The panel speaks in radii, the tool in indices, so 5 stands for index 4.
    const int32_t index = size == 5 ? 4 : size;
    if (index != m_brushSize) {
      RedrawBrushArea(m_cell);
      SetBrushSize(index);
      // Size 0 rounds the pointer down to a cell and larger sizes round to the nearest corner, so
      // the cell is worked out again after a size change.
      Follow(m_pointerX, m_pointerY);
      RedrawBrushArea(m_cell);
    }
  }
  WriteSettings(panel);
  RebuildFeedback();
}

void CZNDecorToolWnd::WriteSettings(CUIBrowseablePanel* panel) {
  if (!panel) return;
  if (auto* density = KindOf<CUITextW>(panel->CWindow::FindChild(kDensityControl)); density && !m_delete)
    density->SetText(std::to_string(m_density).c_str(), true);
  WriteBrushSizeControl(panel, m_brushSize == 4 ? 5 : m_brushSize);
}

void InstallDecorTool() {
  GetBrushToolFactories().decoration = [](const std::vector<int32_t>& ids) -> CZNToolWnd* {
    return new CZNDecorToolWnd(ids);
  };
}
