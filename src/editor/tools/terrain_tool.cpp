/*
 * Handles the mouse and keys of the terrain brush and keeps the palette highlight in step with the
 * layer being painted. A left press opens an undo group, and both the press and each accepted drag
 * step record their square before painting it. The right button reads the layer under the pointer
 * into the same paint state that the left button uses. Both buttons share one stroke point, from
 * which drags measure their distance. Brush size lives in the base class and passes to and from
 * the settings panel through ReadSettings and WriteSettings.
 */
#include "editor/tools/terrain_tool.h"

#include <algorithm>

#include "editor/tools/edit_undo.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/template_library.h"
#include "editor/tools/tool_items.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tree_browser.h"
#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/shell/basic_game.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"

namespace {
constexpr uint32_t kShiftKey = 16;

// Returns a pointer into the item's own list, so it is valid only while the item lives. Items that
// hold no id list give null, which lets the palette searches take this function as a callback.
const std::vector<int32_t>* LayersOfItem(CBrowseable* item) {
  auto* list = dynamic_cast<CZNIdListItem*>(item);
  return list ? &list->Ids() : nullptr;
}
}  // namespace

CZNTerrainToolWnd::CZNTerrainToolWnd(const std::vector<int32_t>& ids, CWindow* parent) : CZNBrushToolWnd(parent) {
  m_paint = TerrainPaintFromList(ids.data(), static_cast<int32_t>(ids.size()), TerrainTypeTable());
  SetBrushSize(2);
  // The undo and redo keys in BrushOnKey do nothing unless this is on.
  SetUndoEnabled(true);
}

TPoint CZNTerrainToolWnd::MapPoint(int32_t x, int32_t y) const {
  TPoint v{x, y};
  // Clamping to the viewport keeps a drag that leaves the window on visible map. Without a view
  // the point is projected as it came.
  if (g_view) v.ClampToRect(g_view->GetViewport());
  return ScreenToMap(v);
}

// Random layer choices draw from the running game's synchronised generator. The fallback is
// static, so its sequence carries on between calls instead of starting again at each step.
CRandomBase* CZNTerrainToolWnd::Random() {
  if (CZNBasicGame* game = GetGame()) return &game->GetSyncRandom();
  static CRandom fallback;
  return &fallback;
}

// Must run before the step paints, since it saves the state to return to. A newGroup of 1 starts
// an undo group and 0 adds to the current one. With a radius of 3 cells the half side is (3 + 10)
// * 64 = 832 map units.
void CZNTerrainToolWnd::RecordStep(const TPoint& p, int32_t newGroup) {
  if (CZNEditUndo* undo = GetEditUndo())
    undo->PushSquare(p.x, p.y, UndoHalf(GetBrushSize()), newGroup, kUndoTerrain | kUndoHeights | kUndoDecor | kUndoPass);
}

// Shift is read at each step, so pressing or releasing it during a stroke affects the steps that
// follow. The free function of the same name gets the size index, not the radius that GetBrushSize
// returns.
void CZNTerrainToolWnd::PutTerrainPixel(int32_t x, int32_t y) {
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  ::PutTerrainPixel(map, m_paint, m_brushSize, x, y, ToolKeyDown(kShiftKey), Random(), GetEditorTemplateLibrary());
}

void CZNTerrainToolWnd::OnLeftDown(int32_t x, int32_t y) {
  const TPoint p = MapPoint(x, y);
  m_stroke = TPoint{RoundToTerrainCell(p.x), RoundToTerrainCell(p.y)};
  RecordStep(m_stroke, 1);
  PutTerrainPixel(m_stroke.x, m_stroke.y);
  SetEditorModified();
}

void CZNTerrainToolWnd::OnLeftDrag(int32_t x, int32_t y) {
  const TPoint p = MapPoint(x, y);
  const int64_t dx = p.x - m_stroke.x, dy = p.y - m_stroke.y;
  // Steps closer than 33 units to the last stroke point are skipped, so small movements don't
  // repaint the same place. A move of (32, 0) is ignored, while (24, 24) has a length of about
  // 33.9 and paints.
  if (IntSqrt64(static_cast<uint64_t>(dx * dx + dy * dy)) < 33) return;
  RecordStep(p, 0);
  PutTerrainPixel(p.x, p.y);
  // The step paints at the exact point, but the next distance is measured from the rounded one, as
  // after a press.
  m_stroke = TPoint{RoundToTerrainCell(p.x), RoundToTerrainCell(p.y)};
  RedrawOutline();
}

void CZNTerrainToolWnd::OnRightDown(int32_t x, int32_t y) {
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->terrain) return;
  const TPoint p = MapPoint(x, y);
  // Negative coordinates must stop here: -64 / 64 is -1, which the unsigned cast would turn into a
  // huge cell index. A valid x of 130 gives cell 2.
  if (p.x < 0 || p.y < 0) return;
  m_paint.layer = static_cast<int32_t>(map->terrain->types.Get(uint32_t(p.x / 64), uint32_t(p.y / 64)));
  SelectTerrainInPalette();
}

void CZNTerrainToolWnd::OnRightDrag(int32_t x, int32_t y) {
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->terrain) return;
  const TPoint p = MapPoint(x, y);
  const int64_t dx = p.x - m_stroke.x, dy = p.y - m_stroke.y;
  if (IntSqrt64(static_cast<uint64_t>(dx * dx + dy * dy)) < 65 || p.x < 0 || p.y < 0) return;
  m_stroke = p;
  m_paint.layer = static_cast<int32_t>(map->terrain->types.Get(uint32_t(p.x / 64), uint32_t(p.y / 64)));
  if (m_paint.groupType != 0) {
    // The clamp guards only the table lookup; m_paint.layer keeps the value read from the map.
    const int32_t layer = std::clamp(m_paint.layer, 0, kMaxPaintLayers - 1);
    m_paint.groupType = TerrainTypeTable()[layer].type;
    SelectTerrainGroup();
  } else {
    SelectTerrainInPalette();
  }
  UpdateStatusText();
  RedrawOutline();
}

// OnRightDown highlights a single layer. When a type group is being painted, releasing the button
// rebuilds the group's layers and moves the highlight back to the group.
void CZNTerrainToolWnd::OnRightUp(int32_t, int32_t) {
  if (m_paint.groupType != 0) SelectTerrainGroup();
}

void CZNTerrainToolWnd::SelectTerrainInPalette() {
  CBrowseable* terrains = GetTerrainsToolItem();
  if (!terrains) return;
  const PaletteMatch match = FindTerrainInPalette(terrains, m_paint.layer, LayersOfItem);
  if (!match.group || !match.entry) return;
  // The folder is expanded first so that the highlighted entry can be seen.
  if (CUITreeBrowser* tree = GetToolTree())
    if (auto* group = dynamic_cast<CUITreeBrowseable*>(match.group)) tree->ExpandItem(group->Node(), false, true);
  HighlightToolItem(match.entry);
}

void CZNTerrainToolWnd::SelectTerrainGroup() {
  // The layer list is rebuilt before the palette is looked up, so painting uses the new type even
  // when no palette item matches.
  m_paint.layers = LayersOfType(TerrainTypeTable(), m_paint.groupType);
  if (m_paint.layers.size() > static_cast<size_t>(kMaxPaintLayers)) m_paint.layers.resize(kMaxPaintLayers);
  CBrowseable* terrains = GetTerrainsToolItem();
  if (!terrains) return;
  CBrowseable* group = FindTerrainGroupInPalette(terrains, m_paint.groupType, LayersOfItem, TerrainTypeTable());
  if (!group) return;
  HighlightToolItem(group);
  if (CUITreeBrowser* tree = GetToolTree())
    if (auto* item = dynamic_cast<CUITreeBrowseable*>(group)) tree->CollapseItem(item->Node(), false, true);
}

void CZNTerrainToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // Keys are dropped while a button is held, so undo or a size change can't cut into a stroke.
  if (!IsToolKeyCode(code) || IsButtonHeld()) return;
  CZNBrushToolWnd::OnNotify(code, value1, value2);
}

void CZNTerrainToolWnd::UpdateStatusText() {
  CZNBrushToolWnd::UpdateStatusText();
  SetToolStatusText(TerrainStatusText(m_paint, TerrainTypeTable()));
}

void CZNTerrainToolWnd::ReadSettings(CUIBrowseablePanel* panel) {
  if (!panel) return;
  // The control reports its fifth size as 5, while the tool counts sizes 0 to 4. WriteSettings
  // maps 4 back to 5. A negative result means nothing could be read and leaves the size alone.
  if (const int32_t size = ReadBrushSizeControl(panel); size >= 0) SetBrushSize(size == 5 ? 4 : size);
  WriteSettings(panel);
}

void CZNTerrainToolWnd::WriteSettings(CUIBrowseablePanel* panel) {
  if (panel) WriteBrushSizeControl(panel, m_brushSize == 4 ? 5 : m_brushSize);
}

void InstallTerrainTool() {
  // The caller takes ownership; SetCurrentMapTool later deletes the tool when another replaces it.
  GetBrushToolFactories().terrain = [](const std::vector<int32_t>& layers) -> CZNToolWnd* {
    return new CZNTerrainToolWnd(layers);
  };
}
