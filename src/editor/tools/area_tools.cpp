/*
 * Provides the map tools that place and edit adventure areas, and connects them to the palette and
 * the area panel. A click with the placing tool creates an area and posts its handle back to the
 * same tool; handling that message makes the edit tool current, which destroys the placing tool,
 * and selects the area. The edit tool draws the outlines and handles but leaves pointer logic to
 * its AreaEditState. g_editTool is shared by the activation code and the panel hooks, which look
 * it up anew on each call, so they keep working as tools come and go.
 */
#include "editor/tools/area_tools.h"

#include <algorithm>
#include <vector>

#include "editor/explorer.h"
#include "editor/tools/area_fill.h"
#include "editor/tools/area_geometry.h"
#include "editor/tools/areas_branch.h"
#include "editor/tools/tool_items.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tree_browser.h"
#include "foundation/message_heap.h"
#include "game/hud/action_shortcuts.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/area.h"
#include "game/view/outlines.h"
#include "game/view/view.h"
#include "persist/object_handles.h"

DM_DEFINE_CLASS(CZNPlaceAreaToolWnd)
DM_DEFINE_CLASS(CZNEditAreaToolWnd)

namespace {

// Not an owner: the constructor of the edit tool sets it and the destructor clears it, so a
// non-null value does not prove that the tool is the current one.
CZNEditAreaToolWnd* g_editTool = nullptr;

constexpr uint32_t kPlaceCursorColour = 0x7FE0;
constexpr int32_t kActionDelete = 20;
constexpr int32_t kActionProps = 21;

// The pointer is clamped to the viewport before projection, so a position outside the view yields
// a map point at its edge. Without a view the raw position is projected.
TPoint ViewPointToMap(int32_t x, int32_t y) {
  TPoint v{x, y};
  if (g_view) v.ClampToRect(g_view->GetViewport());
  return ScreenToMap(v);
}

TRect Viewport() {
  if (g_view) return g_view->GetViewport();
  return TRect{-0x10000, -0x10000, 0x10000, 0x10000};
}

// The new area's shape under the pointer: a circle of radius 300 or the
// 400 x 400 square, clamped to the map.
void CursorShape(bool circular, const TPoint& m, std::vector<OutlineSegment>* segments) {
  if (circular) {
    MapCircleOutlineSegments(m.x, m.y, 300, segments);
    return;
  }
  // Both edges belong to the square, hence 199 on one side and 200 on the other: m.x = 1000 gives
  // 801 to 1200, which is 400 units. The square is clipped to the map here, while the circle is
  // passed on unclipped.
  TRect r{m.x - 199, m.y - 199, m.x + 200, m.y + 200};
  if (const CZNMap* map = GetCurrentMap())
    r = TRect{std::max(r.left, map->rect.left), std::max(r.top, map->rect.top), std::min(r.right, map->rect.right),
              std::min(r.bottom, map->rect.bottom)};
  MapRectOutlineSegments(r.left, r.top, r.right, r.bottom, segments);
}

void DrawOutline(CDC* dc, const CZNArea* area, uint32_t colour) {
  if (!area) return;
  std::vector<TPoint> points;
  AreaOutlinePoints(area, &points);
  DrawPolygon(dc, &points, colour);
}

// A screen-space square of the half side, or a 16-sided ring of the
// radius, through DrawPolygon.
void DrawHandle(CDC* dc, const AreaHandle& h) {
  std::vector<TPoint> points;
  // The offsets are fixed pixels around the handle: a square handle at x = 100 runs from 94 to
  // 107, a ring from 93 to 107.
  if (h.kind == 1) {
    static const int32_t ring[16][2] = {{7, 0}, {6, 3}, {5, 5}, {3, 6}, {0, 7}, {-3, 6}, {-5, 5}, {-6, 3},
                                        {-7, 0}, {-6, -3}, {-5, -5}, {-3, -6}, {0, -7}, {3, -6}, {5, -5}, {6, -3}};
    for (const auto& p : ring) points.push_back(TPoint{h.x + p[0], h.y + p[1]});
  } else {
    points = {TPoint{h.x - 6, h.y - 6}, TPoint{h.x + 7, h.y - 6}, TPoint{h.x + 7, h.y + 7}, TPoint{h.x - 6, h.y + 7}};
  }
  DrawPolygon(dc, &points, h.colour);
}

// Whether an explorer window shows an area's panel.
bool AreaPanelOpen() {
  // A window without a panel does not count, because dynamic_cast of a null pointer gives null.
  for (const CUIAdvPropertyDlg* dlg : OpenExplorerDlgs())
    if (dlg && dynamic_cast<CUIAdvAreaPanel*>(dlg->GetPanel())) return true;
  return false;
}

// A palette entry that stands for a tool: opening it builds a new tool of its kind and makes that
// the current one.
class AreaToolItem : public CZNToolItem {
 public:
  // Kind 0 edit, 1 place a circle, 2 place a rectangle.
  AreaToolItem(const char* caption, int32_t kind) : CZNToolItem(caption, ""), m_kind(kind) {}
  void OpenPanel() override {
    CUIPanelBrowseable::OpenPanel();
    // The two branches have unrelated pointer types, so one is cast to the common base for the
    // conditional to compile. Kind 1 passes true for a circle; kind 2 passes false.
    CZNToolWnd* tool = m_kind == 0 ? static_cast<CZNToolWnd*>(new CZNEditAreaToolWnd())
                                   : new CZNPlaceAreaToolWnd(m_kind == 1);
    SetCurrentMapTool(m_panel, tool);
  }
  CZNToolItem* Clone(const char*) override { return nullptr; }

 private:
  int32_t m_kind;
};

}  // namespace

// --- Placing ---

CZNPlaceAreaToolWnd::CZNPlaceAreaToolWnd(bool circular, CWindow* parent) : CZNToolWnd(parent), m_circular(circular) {
  RebuildAreaList();
}

CZNPlaceAreaToolWnd::~CZNPlaceAreaToolWnd() = default;

// Resolved from the handle on each call instead of from a kept pointer, so an area deleted since
// the click gives null and not a dangling pointer.
CZNArea* CZNPlaceAreaToolWnd::LastPlaced() const { return KindOf<CZNArea>(GetObjectByHandle(m_placed)); }

void CZNPlaceAreaToolWnd::InvalidateCursor() const {
  std::vector<OutlineSegment> segments;
  CursorShape(m_circular, m_point, &segments);
  // Invalidates the box of each outline segment, not the whole shape, so the interior is not
  // redrawn. A segment may run in either direction, so min and max put its corners in order first.
  for (const OutlineSegment& s : segments)
    InvalidateMapArea(TRect{std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)});
}

void CZNPlaceAreaToolWnd::DrawOnMap(CDC* dc) {
  DrawAreas(dc, Viewport());
  if (m_circular) {
    std::vector<TPoint> points;
    MapCircleOutlinePoints(m_point.x, m_point.y, 300, &points);
    DrawPolygon(dc, &points, kPlaceCursorColour);
    return;
  }
  // Size and clipping must match CursorShape, which decides what InvalidateCursor repaints; if
  // they differed, parts of the moving outline could stay on the screen.
  TRect r{m_point.x - 199, m_point.y - 199, m_point.x + 200, m_point.y + 200};
  if (const CZNMap* map = GetCurrentMap())
    r = TRect{std::max(r.left, map->rect.left), std::max(r.top, map->rect.top), std::min(r.right, map->rect.right),
              std::min(r.bottom, map->rect.bottom)};
  DrawMapRectOutline(dc, r.left, r.top, r.right, r.bottom, kPlaceCursorColour);
}

void CZNPlaceAreaToolWnd::OnMouseMove(int32_t x, int32_t y) {
  // Called once for the old position and once for the new one: the first erases the outline, the
  // second gets it drawn where the pointer is now.
  InvalidateCursor();
  m_point = ViewPointToMap(x, y);
  InvalidateCursor();
}

void CZNPlaceAreaToolWnd::OnLeftDown(int32_t x, int32_t y) {
  // Projected from the press itself and not taken from m_point, so a click works even when no
  // mouse move came before it.
  const TPoint m = ViewPointToMap(x, y);
  CZNArea* area = PlaceAdventureArea(m, m_circular);
  if (!area) return;
  InvalidateAllAreas(InvalidateMapArea, true);
  m_placed = area->handle;
  // The hand-over replaces (deletes) this tool, so it waits for the queue.
  PostWindowMessage(this, kPlacedAreaMsg, area->handle, 0, 0);
}

int32_t CZNPlaceAreaToolWnd::OnMessage(HeapMessage* msg) {
  if (!msg || msg->id != kPlacedAreaMsg) return 0;
  // Looked up before the switch and kept in a local, because the tool is gone afterwards. It is
  // null when the area was deleted while the message waited; the edit tool still becomes current,
  // since the activation runs in the initialiser of the if.
  CZNArea* area = KindOf<CZNArea>(GetObjectByHandle(static_cast<uint32_t>(msg->param1)));
  // This tool is deleted below: nothing of it is touched afterwards.
  if (CZNEditAreaToolWnd* edit = ActivateEditAreaTool(); edit && area) edit->SelectArea(area);
  return 0;
}

// --- Editing ---

CZNEditAreaToolWnd::CZNEditAreaToolWnd(CWindow* parent)
    : CZNToolWnd(parent), m_state(std::make_unique<AreaEditState>(InvalidateMapArea)) {
  g_editTool = this;
  RebuildAreaList();
  // An open area panel follows the area a press selects.
  m_state->SetSelectionListener([](CZNArea* area) {
    // A null area, meaning no selection, is ignored, and without an open area panel the explorer
    // is left alone.
    if (area && AreaPanelOpen()) SelectAreaItem(area);
  });
}

CZNEditAreaToolWnd::~CZNEditAreaToolWnd() {
  m_state->Leave();
  // When one edit tool replaces another, the new one is constructed first and has already stored
  // itself here; clearing without this test would lose it.
  if (g_editTool == this) g_editTool = nullptr;
}

void CZNEditAreaToolWnd::SelectArea(CZNArea* area) { m_state->SelectArea(area); }

// The leading :: reaches the free function; without it the name would find this member, which
// takes no argument.
bool CZNEditAreaToolWnd::DeleteSelectedArea() { return ::DeleteSelectedArea(m_state.get()); }

void CZNEditAreaToolWnd::DrawOnMap(CDC* dc) {
  DrawAreas(dc, Viewport());
  // Later drawing lies on top: an area both hovered and selected shows the selected colour, and
  // the handles cover the outlines.
  DrawOutline(dc, m_state->Hovered(), kAreaHoveredColour);
  if (CZNArea* selected = m_state->Selected()) {
    DrawOutline(dc, selected, kAreaSelectedColour);
    for (const AreaHandle& h : m_state->Handles()) DrawHandle(dc, h);
  }
}

// These four pass on unclamped view coordinates; unlike the placing tool, no projection to the map
// happens here.
void CZNEditAreaToolWnd::OnMouseMove(int32_t x, int32_t y) { m_state->OnMouseMove(TPoint{x, y}); }
void CZNEditAreaToolWnd::OnLeftDown(int32_t x, int32_t y) { m_state->OnLeftDown(TPoint{x, y}); }
void CZNEditAreaToolWnd::OnLeftDrag(int32_t x, int32_t y) { m_state->OnLeftDrag(TPoint{x, y}); }
void CZNEditAreaToolWnd::OnLeftUp(int32_t x, int32_t y) { m_state->OnLeftUp(TPoint{x, y}); }

void CZNEditAreaToolWnd::OnRightDown(int32_t x, int32_t y) {
  if (CZNArea* area = m_state->AreaForRightClick(TPoint{x, y})) SelectAreaItem(area);
  else UpdateToolStatus();
}

void CZNEditAreaToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (IsToolKeyCode(code)) {
    const int32_t action =
        GetActionShortcuts().GetAction(code, static_cast<uint32_t>(value1), static_cast<uint32_t>(value2));
    if (action == kActionDelete) DeleteSelectedArea();
    else if (action == kActionProps && m_state->Selected()) SelectAreaItem(m_state->Selected());
  }
  // The base class gets every notification, including keys that have just run an action.
  CZNToolWnd::OnNotify(code, value1, value2);
}

CZNEditAreaToolWnd* GetEditAreaTool() { return g_editTool; }

CZNEditAreaToolWnd* ActivateEditAreaTool() {
  if (g_editTool && GetCurrentMapTool() == g_editTool) return g_editTool;
  SelectToolByPath("Area>Edit areas");
  // Covers the case where the palette did not supply the tool, for example because there is none.
  // The constructor sets g_editTool, so the return value below is valid on this route too.
  if (!g_editTool || GetCurrentMapTool() != g_editTool) SetCurrentMapTool(nullptr, new CZNEditAreaToolWnd());
  return g_editTool;
}

void AddAreaToolItems(CBrowseable* areaFolder, CUITreeBrowser* tree) {
  if (!areaFolder || !tree) return;
  // The caption "Edit areas" must equal the last part of the path in ActivateEditAreaTool, or the
  // lookup there misses the item.
  const std::pair<const char*, int32_t> items[] = {
      {"Place circular area", 1}, {"Place rectangular area", 2}, {"Edit areas", 0}};
  for (const auto& [caption, kind] : items) {
    auto* item = new AreaToolItem(caption, kind);
    RegisterEditorTreeItem(item);
    tree->InsertItem(item, areaFolder, kInsertFirstChild);
  }
}

void InstallAreaTools() {
  SetAreaItemsBuilder(AddAreaToolItems);
  AreaToolHooks& hooks = GetAreaToolHooks();
  hooks.activateEditTool = []() { ActivateEditAreaTool(); };
  hooks.editToolCurrent = []() { return g_editTool && GetCurrentMapTool() == g_editTool; };
  hooks.selectInEditTool = [](CZNArea* area) {
    if (g_editTool && area) g_editTool->SelectArea(area);
  };
  hooks.areaReshaped = [](CZNArea* area) {
    // Handles exist for the selected area alone, so a reshape of another area changes nothing
    // here.
    if (!g_editTool || !area || g_editTool->State().Selected() != area) return;
    // A circle uses its own centre, a rectangle the midpoint of its bounds: 1000 to 1100 gives
    // 1000 + 100 / 2 = 1050. The result is projected, as BuildHandles is given a screen point.
    const TPoint centre = MapToScreen(area->IsCircular() ? TPoint{area->Circle().x, area->Circle().y}
                                                         : TPoint{area->GetBoundingRect().left + (area->GetBoundingRect().right - area->GetBoundingRect().left) / 2,
                                                                  area->GetBoundingRect().top + (area->GetBoundingRect().bottom - area->GetBoundingRect().top) / 2});
    g_editTool->State().BuildHandles(centre, true);
  };
  hooks.deleteSelectedArea = []() {
    if (g_editTool) g_editTool->DeleteSelectedArea();
  };
  hooks.showStatus = [](const char* text) { SetToolStatusText(text ? text : ""); };
}
