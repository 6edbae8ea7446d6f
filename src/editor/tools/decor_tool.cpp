#include "editor/tools/decor_tool.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "editor/tools/edit_undo.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/tool_items.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tree_browser.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/shell/basic_game.h"
#include "game/view/outlines.h"
#include "game/view/view.h"
#include "ui/text_w.h"

DM_DEFINE_CLASS(CZNDecorToolWnd)

namespace {
constexpr uint32_t kDensityControl = 17;
constexpr uintptr_t kDeleteKey = 46;
}  // namespace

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
}

CZNDecorToolWnd::~CZNDecorToolWnd() = default;

CRandomBase* CZNDecorToolWnd::Random() {
  if (CZNBasicGame* game = GetGame()) return &game->GetLocalRandom();
  static CRandom fallback;
  return &fallback;
}

void CZNDecorToolWnd::DrawNextType() {
  if (m_types.empty()) return;
  m_current = m_types[static_cast<size_t>(Random()->Range(0, static_cast<int32_t>(m_types.size()) - 1))];
}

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
  }
}

void CZNDecorToolWnd::PutDecor() {
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  if (IsSingleMode()) {
    if (m_current == 0) return;
    PutDecorSingle(map, m_cell, m_index, m_current);
    DrawNextType();
  } else {
    PutDecorBrush(map, m_cell, m_brushSize, m_types, m_density, Random());
  }
}

void CZNDecorToolWnd::OnLeftDown(int32_t x, int32_t y) {
  CZNBrushToolWnd::Activate();
  Follow(x, y);
  if (CZNEditUndo* undo = GetEditUndo())
    undo->PushSquare(m_cell.x, m_cell.y, UndoHalf(GetBrushSize()), 1, kUndoDecor | kUndoPass);
  if (CZNMap* map = GetCurrentMap(); map && m_delete) DeleteDecors(map, m_cell, m_brushSize);
  else PutDecor();
  SetEditorModified();
}

void CZNDecorToolWnd::OnLeftDrag(int32_t x, int32_t y) {
  const TPoint old = m_cell;
  if (!Follow(x, y) || (old.x == m_cell.x && old.y == m_cell.y)) return;
  RedrawBrushArea(old);
  RedrawBrushArea(m_cell);
  if (CZNEditUndo* undo = GetEditUndo())
    undo->PushSquare(m_cell.x, m_cell.y, UndoHalf(GetBrushSize()), 0, kUndoDecor | kUndoPass);
  if (CZNMap* map = GetCurrentMap(); map && m_delete) DeleteDecors(map, m_cell, m_brushSize);
  else PutDecor();
}

void CZNDecorToolWnd::OnRightDown(int32_t, int32_t) {
  if (m_delete) {
    UpdateToolStatus();
    return;
  }
  CZNBrushToolWnd::Activate();
  if (IsSingleMode() && !m_types.empty()) {
    auto it = std::find(m_types.begin(), m_types.end(), m_current);
    m_current = (it == m_types.end() || it + 1 == m_types.end()) ? m_types.front() : *(it + 1);
  }
}

bool CZNDecorToolWnd::DeleteDecorUnderPointer() {
  CZNMap* map = GetCurrentMap();
  if (!map || !IsSingleMode() || m_cell.x < 0 || m_cell.y < 0) return false;
  const uint32_t value = map->decor.Get(uint32_t(m_cell.x / 64), uint32_t(m_cell.y / 64));
  if ((value & 0xFF) == 0) return false;
  if (CZNEditUndo* undo = GetEditUndo()) undo->PushSquare(m_cell.x, m_cell.y, 320, 1, kUndoDecor | kUndoPass);
  DeleteDecors(map, m_cell, 0);
  return true;
}

void CZNDecorToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (!IsToolKeyCode(code) || IsButtonHeld()) return;
  ReadSettings(GetCurrentToolPanel());
  RedrawBrushArea(m_cell);
  BrushOnKey(code, value1, value2);
  // The Delete key acts on its release, like every editor action.
  if (code == 0x202 && value1 == kDeleteKey && DeleteDecorUnderPointer()) SetEditorModified();
  RedrawBrushArea(m_cell);
  WriteSettings(GetCurrentToolPanel());
  UpdateStatusText();
}

// Stand-in: the decoration about to be placed is not shown under the
// pointer in single mode, and the decorations under the brush are not
// tinted; the outline circle alone shows where a stroke lands. The Delete
// key takes the decoration of the cell under the pointer.
void CZNDecorToolWnd::DrawOnMap(CDC* dc) {
  if (IsSingleMode()) return;
  const int32_t s = GetBrushSize();
  DrawMapCircleOutline(dc, m_cell.x, m_cell.y, 64 * s + 32, 0x7FFF);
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
    SetDensity(std::atoi(text));
  }
  if (const int32_t size = ReadBrushSizeControl(panel); size >= 0) {
    const int32_t index = size == 5 ? 4 : size;
    if (index != m_brushSize) {
      RedrawBrushArea(m_cell);
      SetBrushSize(index);
      Follow(m_pointerX, m_pointerY);
      RedrawBrushArea(m_cell);
    }
  }
  WriteSettings(panel);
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
