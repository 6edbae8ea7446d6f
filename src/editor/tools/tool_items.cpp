/*
 * Opens the settings panel of each palette item and makes the matching map tool current with that
 * panel. Decoration, terrain and height tools come from registered makers, while the placing,
 * selection and wall tools are built here directly. Decoration and terrain items fill their
 * controls from the shared settings memory on opening and store them again before the panel
 * closes. An id-list item without ids acts as a folder: opening or closing it touches neither the
 * tool nor the memory.
 */
#include "editor/tools/tool_items.h"

#include <algorithm>
#include <cstdlib>

#include "editor/tools/default_tool.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tools/wall_place_tool.h"
#include "game/hud/small_controls.h"
#include "ui/combo_box.h"
#include "ui/text_w.h"

// The table is built on the first call, so a maker can be registered at any point of start-up.
BrushToolFactories& GetBrushToolFactories() {
  static BrushToolFactories factories;
  return factories;
}

CZNToolItem::CZNToolItem(const char* caption, const char* layout)
    : CUIPanelBrowseable(caption, layout, true), m_english(caption ? caption : "") {}

void CZNToolItem::TakePanelFrom(CZNToolItem* other) {
  // Taking from itself must be refused, because the hand-over ends by clearing the other item's
  // pointer and would lose the panel.
  if (!other || other == this) return;
  m_panel = other->m_panel;
  other->m_panel = nullptr;
  if (m_panel) m_panel->SetOwner(this);
}

// The selector may be a brush-size strip or a combo box. Callers test for a result of at least 0,
// so a missing control or an empty selection leaves their stored size unchanged.
int32_t ReadBrushSizeControl(CUIBrowseablePanel* panel) {
  if (!panel) return -1;
  CWindow* w = panel->CWindow::FindChild(16);
  int32_t index = -1;
  if (auto* brush = KindOf<CZNUIBrushSize>(w)) index = brush->Selected();
  else if (auto* combo = KindOf<CUIComboBox>(w)) index = combo->GetCurSel();
  if (index < 0) return -1;
  return index == 4 ? 5 : index;
}

void WriteBrushSizeControl(CUIBrowseablePanel* panel, int32_t size) {
  if (!panel) return;
  CWindow* w = panel->CWindow::FindChild(16);
  // Reverses the mapping of ReadBrushSizeControl: a stored 5 shows as index 4, 3 stays 3, and a
  // negative size shows as 0.
  const int32_t index = size >= 5 ? 4 : std::max(size, 0);
  if (auto* brush = KindOf<CZNUIBrushSize>(w)) {
    // A strip with fewer cells shows its last one: with three cells, index 4 becomes 2. The inner
    // max keeps the limit at 0 for a strip without cells.
    brush->SetSelected(std::min(index, std::max(brush->CellCount() - 1, 0)));
    brush->Invalidate(nullptr, true);
  } else if (auto* combo = KindOf<CUIComboBox>(w)) {
    combo->SetCurSel(index, false);
  }
}

// --- Object classes ---

void CZNPlaceObjItem::OpenPanel() {
  CUIPanelBrowseable::OpenPanel();
  // Without a class the call is left out, so the tool and panel that were current stay so.
  if (m_class) SetCurrentMapTool(m_panel, new CZNObjPlaceTool(m_class));
}

CZNToolItem* CZNPlaceObjItem::Clone(const char* caption) {
  // The clone has no class and starts no tool until SetClass gives it one.
  return new CZNPlaceObjItem(caption, "EditorIni/PlaceObj.ini", nullptr);
}

// Duplicates are kept; the 81st id is refused.
bool CZNIdListItem::AddId(int32_t id) {
  if (m_ids.size() >= kMaxIds) return false;
  m_ids.push_back(id);
  return true;
}

// --- Decorations ---

void CZNDecorItem::OpenPanel() {
  if (m_ids.empty()) return;
  CUIPanelBrowseable::OpenPanel();
  // Without a registered maker (tools not installed) no tool stays current,
  // so no other tool acts on this item's panel.
  auto make = GetBrushToolFactories().decoration;
  // A null tool still removes the previous one and makes this panel current.
  SetCurrentMapTool(m_panel, make ? make(m_ids) : nullptr);
  const ToolSettingsMemory& mem = GetToolSettingsMemory();
  if (m_panel) {
    if (auto* density = KindOf<CUITextW>(m_panel->CWindow::FindChild(17)))
      density->SetText(std::to_string(mem.decorDensity).c_str(), true);
    WriteBrushSizeControl(m_panel, mem.decorBrushSize);
  }
}

void CZNDecorItem::ClosePanel() {
  if (m_ids.empty()) return;
  ToolSettingsMemory& mem = GetToolSettingsMemory();
  if (m_panel) {
    if (auto* density = KindOf<CUITextW>(m_panel->CWindow::FindChild(17))) {
      char text[128] = {};
      density->GetText(text, sizeof text);
      // Text that doesn't start with a number is stored as density 0, and "12abc" as 12.
      mem.decorDensity = std::atoi(text);
    }
    if (const int32_t size = ReadBrushSizeControl(m_panel); size >= 0) mem.decorBrushSize = size;
  }
  CUIPanelBrowseable::ClosePanel();
}

void CZNDecorDeleteItem::OpenPanel() {
  CUIPanelBrowseable::OpenPanel();
  auto make = GetBrushToolFactories().decoration;
  // The empty list is what tells the decoration maker to build a deleting tool.
  SetCurrentMapTool(m_panel, make ? make(std::vector<int32_t>()) : nullptr);
  // The size is shared with the decoration items, so it carries over between painting and
  // deleting.
  WriteBrushSizeControl(m_panel, GetToolSettingsMemory().decorBrushSize);
}

void CZNDecorDeleteItem::ClosePanel() {
  if (const int32_t size = ReadBrushSizeControl(m_panel); size >= 0) GetToolSettingsMemory().decorBrushSize = size;
  CUIPanelBrowseable::ClosePanel();
}

namespace {
// The clone of "Delete decorations": the same layout, a plain panel item.
class PlainPanelItem : public CZNToolItem {
 public:
  PlainPanelItem(const char* caption, const char* layout) : CZNToolItem(caption, layout) {}
  CZNToolItem* Clone(const char*) override { return nullptr; }
};
}  // namespace

// The clone shows the same layout but starts no tool when opened.
CZNToolItem* CZNDecorDeleteItem::Clone(const char* caption) { return new PlainPanelItem(caption, GetLayout()); }

// --- Terrain and heights ---

void CZNTerrainItem::OpenPanel() {
  if (m_ids.empty()) return;
  CUIPanelBrowseable::OpenPanel();
  auto make = GetBrushToolFactories().terrain;
  SetCurrentMapTool(m_panel, make ? make(m_ids) : nullptr);
  // This sets only the control. The terrain tool starts at size 2 and takes over the shown size at
  // its next ReadSettings call, for example on a mouse move.
  WriteBrushSizeControl(m_panel, GetToolSettingsMemory().terrainBrushSize);
}

void CZNTerrainItem::ClosePanel() {
  if (m_ids.empty()) return;
  if (const int32_t size = ReadBrushSizeControl(m_panel); size >= 0) GetToolSettingsMemory().terrainBrushSize = size;
  CUIPanelBrowseable::ClosePanel();
}

namespace {
// Every mode other than 3 and 4 gets the paint layout. The constructor passes the mode in directly
// because the base class needs the layout before m_mode is set.
const char* HeightLayout(int32_t mode) {
  return mode == 3 ? "EditorIni/HeightBlurSettings.ini"
         : mode == 4 ? "EditorIni/HeightSetSettings.ini"
                     : "EditorIni/HeightPaintSettings.ini";
}
}  // namespace

CZNHeightItem::CZNHeightItem(const char* caption, int32_t mode) : CZNToolItem(caption, HeightLayout(mode)), m_mode(mode) {}

// Nothing is restored from the settings memory here, and the height item stores nothing on
// closing.
void CZNHeightItem::OpenPanel() {
  CUIPanelBrowseable::OpenPanel();
  auto make = GetBrushToolFactories().height;
  SetCurrentMapTool(m_panel, make ? make(m_mode) : nullptr);
}

// --- Selection and walls ---

void CZNDefaultToolItem::OpenPanel() {
  CUIPanelBrowseable::OpenPanel();
  SetCurrentMapTool(m_panel, new CZNDefaultToolWnd());
}

void CZNDefenceItem::OpenPanel() {
  CUIPanelBrowseable::OpenPanel();
  // The wall set was fixed when the item was made; for a clone it is the clone's caption.
  SetCurrentMapTool(m_panel, new CZNWallPlaceTool(m_wallSet.c_str()));
}
