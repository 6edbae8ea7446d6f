/*
 * Connects mouse, keys and the settings panel to a HeightStroke. A left press or drag reads the
 * panel, passes the settings to the stroke and commits the rectangle it returns, with an undo
 * record pushed on the way. The right button and the keypad change the shared amount and write it
 * back to the panel. After an undo or redo the stroke reloads the restored heights, so its buffers
 * follow the map.
 */
#include "editor/tools/height_tool.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "editor/tools/edit_undo.h"
#include "editor/tools/height_ops.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/template_library.h"
#include "editor/tools/tool_items.h"
#include "editor/tree_browser.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/view.h"
#include "ui/text_w.h"

int32_t CZNHeightToolWnd::s_amount = 0;
int32_t CZNHeightToolWnd::s_brushSize = 0;

namespace {
constexpr uint32_t kAmountControl = 0x6662;
// Covers the reach described in Commit: 288 + 128 = 416 units, with some room left.
constexpr int32_t kCommitReach = 512;
constexpr uintptr_t kKeyMultiply = 0x6A;
constexpr uintptr_t kKeyDivide = 0x6F;
}  // namespace

CZNHeightToolWnd::CZNHeightToolWnd(int32_t mode, CWindow* parent) : CZNBrushToolWnd(parent), m_mode(mode) {
  // A negative amount left by a raise/lower tool becomes 0 here. Values above 100 pass and are
  // held to 100 when the panel's field is next read.
  s_amount = std::clamp(s_amount, 0, 255);
  SetBrushSize(s_brushSize);
  // Without a current map there is no stroke, and the left-button handlers then return at once.
  if (CZNMap* map = GetCurrentMap()) m_stroke = std::make_unique<HeightStroke>(map);
  SetUndoEnabled(true);
  UpdateStatusText();
}

CZNHeightToolWnd::~CZNHeightToolWnd() { s_brushSize = m_brushSize; }

TPoint CZNHeightToolWnd::CellAt(int32_t x, int32_t y) const {
  TPoint v{x, y};
  // Holding the point to the viewport keeps a drag that leaves the window on the visible ground.
  if (g_view) v.ClampToRect(g_view->GetViewport());
  const TPoint m = ScreenToMap(v);
  return TPoint{std::clamp(m.x / 32, 0, 1023), std::clamp(m.y / 32, 0, 1023)};
}

void CZNHeightToolWnd::Commit(const TRect& changed, int32_t newGroup) {
  CZNMap* map = GetCurrentMap();
  // Just reversed rectangles are turned away. The single point of a stroke that changed nothing
  // still goes on to ApplyHeightEdits.
  if (!map || changed.right < changed.left || changed.bottom < changed.top) return;
  // The commit changes more than the adjusted rectangle: the water fix-up
  // turns water into shore up to 288 units beyond it, and passability is
  // rebuilt 128 units beyond that. The record covers all of it.
  ApplyHeightEdits(map, changed, GetEditorTemplateLibrary(), [newGroup](const TRect& r) {
    if (CZNEditUndo* undo = GetEditUndo())
      undo->Push(r.left - kCommitReach, r.top - kCommitReach, r.right + kCommitReach, r.bottom + kCommitReach, newGroup,
                 kUndoTerrain | kUndoHeights | kUndoPass);
  });
}

// The mode is handed over here and not during the drag. A newGroup of 1 opens the undo group, and
// the drags that follow pass 0 to stay in it.
void CZNHeightToolWnd::OnLeftDown(int32_t x, int32_t y) {
  if (!m_stroke) return;
  ReadSettings(GetCurrentToolPanel());
  m_stroke->SetMode(m_mode);
  m_stroke->SetAmount(s_amount);
  m_stroke->SetBrushSize(m_brushSize);
  const TPoint cell = CellAt(x, y);
  Commit(m_stroke->Begin(cell.x, cell.y), 1);
  SetEditorModified();
}

void CZNHeightToolWnd::OnLeftDrag(int32_t x, int32_t y) {
  if (!m_stroke) return;
  // The panel is read again on each drag, so a new amount or size takes effect in the middle of a
  // stroke.
  ReadSettings(GetCurrentToolPanel());
  m_stroke->SetAmount(s_amount);
  m_stroke->SetBrushSize(m_brushSize);
  const TPoint cell = CellAt(x, y);
  Commit(m_stroke->Step(cell.x, cell.y), 0);
}

void CZNHeightToolWnd::OnRightDown(int32_t x, int32_t y) {
  m_right = TPoint{x, y};
  if (m_mode == kHeightSet) {
    const TPoint cell = CellAt(x, y);
    if (const CZNMap* map = GetCurrentMap(); map && map->terrain)
      s_amount = PickLevel(static_cast<int32_t>(map->terrain->heights.Get(uint32_t(cell.x), uint32_t(cell.y))));
  }
  WriteSettings(GetCurrentToolPanel());
  UpdateStatusText();
}

void CZNHeightToolWnd::OnRightDrag(int32_t x, int32_t y) {
  // An x of -1 means that no right press is being held.
  if (m_mode == kHeightSmooth || m_right.x == -1) return;
  s_amount = DragAmount(m_mode, s_amount, x - m_right.x, y - m_right.y);
  // The start point moves along, so each call adds just the latest movement: 10 units right and
  // then 10 more take 0 to -5 and then to -10.
  m_right = TPoint{x, y};
  UpdateStatusText();
  WriteSettings(GetCurrentToolPanel());
}

void CZNHeightToolWnd::OnRightUp(int32_t, int32_t) {
  m_right = TPoint{-1, -1};
  WriteSettings(GetCurrentToolPanel());
  UpdateStatusText();
}

void CZNHeightToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (!IsToolKeyCode(code)) return;
  // The keypad's "*" and "/" act on the release (0x202), like every editor
  // action; the mode's range comes back when the settings control is read.
  if (code == 0x202 && !IsButtonHeld()) {
    if (value1 == kKeyMultiply) s_amount = std::min(s_amount + 20, 255);
    else if (value1 == kKeyDivide) s_amount = std::max(s_amount - 20, 0);
  }
  BrushOnKey(code, value1, value2);
  UpdateStatusText();
  WriteSettings(GetCurrentToolPanel());
}

void CZNHeightToolWnd::UpdateStatusText() {
  SetToolStatusText(HeightStatusText(m_mode, m_brushSize, s_amount));
  CZNBrushToolWnd::UpdateStatusText();
}

void CZNHeightToolWnd::Activate() {
  CZNBrushToolWnd::Activate();
  WriteSettings(GetCurrentToolPanel());
  UpdateStatusText();
}

void CZNHeightToolWnd::ReadSettings(CUIBrowseablePanel* panel) {
  if (!panel) return;
  // The field's text, held to the mode's range (a field without the
  // number style is read the same way).
  if (auto* text = KindOf<CUITextW>(panel->CWindow::FindChild(kAmountControl))) {
    // strtol yields 0 for an empty or non-numeric field, so such text sets the amount to 0.
    const long v = std::strtol(text->GetTextUtf8().c_str(), nullptr, 10);
    s_amount = static_cast<int32_t>(std::clamp<long>(v, m_mode == kHeightSet ? 0 : -100, 100));
  }
  // The control uses 5 for size index 4, and WriteSettings maps it back. A negative answer leaves
  // the size alone.
  if (const int32_t size = ReadBrushSizeControl(panel); size >= 0) SetBrushSize(size == 5 ? 4 : size);
}

void CZNHeightToolWnd::WriteSettings(CUIBrowseablePanel* panel) {
  if (!panel) return;
  WriteBrushSizeControl(panel, m_brushSize == 4 ? 5 : m_brushSize);
  if (auto* text = KindOf<CUITextW>(panel->CWindow::FindChild(kAmountControl))) {
    text->SetNumberRange(m_mode == kHeightSet ? 0 : -100, 100);
    text->SetText(std::to_string(s_amount).c_str(), true);
  }
}

void CZNHeightToolWnd::OnMouseMove(int32_t x, int32_t y) {
  ReadSettings(GetCurrentToolPanel());
  CZNBrushToolWnd::OnMouseMove(x, y);
}

void CZNHeightToolWnd::OnUndone() {
  CZNBrushToolWnd::OnUndone();
  // Without the reload the next stroke would build on the undone heights and commit them again.
  if (CZNEditUndo* undo = GetEditUndo(); undo && m_stroke) m_stroke->Reload(undo->GetChangedRect());
}

void InstallHeightTool() {
  GetBrushToolFactories().height = [](int32_t mode) -> CZNToolWnd* { return new CZNHeightToolWnd(mode); };
}
