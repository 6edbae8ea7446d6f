/*
 * Places map objects through previews that follow the mouse. Activate creates the current preview,
 * a drag with a unit class replaces it with a grid, and releasing the button checks each preview
 * and turns the accepted ones into map objects. Buildings also found or join a settlement, and
 * caves are placed in two halves that are linked by the second. The player and the grid gaps are
 * static, so they pass from one placing tool to the next, with the panel read before a check and
 * written after it.
 */
#include "editor/tools/obj_place_tool.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "editor/edit_game.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/tool_hooks.h"
#include "editor/tools/tools_dialog.h"
#include "editor/tree_browser.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/item_holder.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/passability.h"
#include "game/view/view.h"
#include "persist/object_handles.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/text_w.h"

DM_DEFINE_CLASS(CZNObjPlaceTool)

int32_t CZNObjPlaceTool::s_placementPlayer = 0;
// The gaps are free space in map units between neighbours in a grid; OnLeftDrag adds twice the
// object's radius.
int32_t CZNObjPlaceTool::s_gapX = 10;
int32_t CZNObjPlaceTool::s_gapY = 10;

namespace {

// The feedback part of the tool: its check is the tool's.
class PlaceFeedback : public CZNObjectFeedback {
 public:
  explicit PlaceFeedback(CZNObjPlaceTool* tool) : m_tool(tool) {}
  // Sends the feedback's own checks through the tool, so previews are judged by the tool's extra
  // rules as well.
  int32_t CheckPlacement(CZNMapObj* o) override { return m_tool->CheckPlacement(o); }
  // The qualified call goes past the override above. Calling CheckPlacement here instead would
  // return to the tool and recurse without end.
  int32_t BaseCheck(CZNMapObj* o) { return CZNObjectFeedback::CheckPlacement(o); }
  void SetAdopted(int32_t p) { m_adoptedPlayer = p; }

 private:
  CZNObjPlaceTool* m_tool;
};

void ShowControl(CWindow* w, bool show) {
  if (w) w->ModifyStyle(show ? uint32_t(kWsVisible) : 0u, show ? 0u : uint32_t(kWsVisible), true);
}

void DeleteObject(CZNMapObj* o) {
  if (!o) return;
  EditorOnObjectRemoved(o);
}

}  // namespace

void SetEditorModified() {
  if (CZNEditGame* game = GetEditGame()) game->SetModified();
}

// Returns the new settlement's index, or -1 without a map, for an object that is not a building,
// or when the map gives no settlement for that index.
int32_t FoundSettlementFor(CZNMapObj* object, int32_t player) {
  CZNMap* map = GetCurrentMap();
  auto* b = KindOf<CZNBuilding>(object);
  if (!map || !b) return -1;
  const int32_t id = CZNSettlement::FirstFreeIndex(map);
  if (!map->GetSettlement(id, player, b->GetScriptClass())) return -1;
  b->AddToSettlement(id);
  return id;
}

CZNObjPlaceTool::CZNObjPlaceTool(CZNScriptClass* scriptClass, CWindow* parent)
    : CZNToolWnd(parent), m_feedback(std::make_unique<PlaceFeedback>(this)), m_class(scriptClass) {}

CZNObjPlaceTool::~CZNObjPlaceTool() {
  if (m_current) m_feedback->RemovePreview(m_current, 1);
  m_current = nullptr;
  // A first cave side without its partner is removed with the tool, unless OnToolChange has passed
  // it to the next one.
  if (!m_handedOver) DeleteObject(GetPendingCaveSide());
  m_pendingCave = 0xFFFF;
  // The feedback goes last because the preview removal above still needs it.
  m_feedback.reset();
}

TPoint CZNObjPlaceTool::ViewToMap(int32_t x, int32_t y) const {
  TPoint p{x, y};
  if (g_view) p.ClampToRect(g_view->GetViewport());
  return ScreenToMap(p);
}

void CZNObjPlaceTool::ShowStatus(const char* message) {
  // A null message leaves the present status text standing.
  if (message) SetToolStatusText(ToolTranslate(message, "editor").substr(0, 256));
}

void CZNObjPlaceTool::Activate() {
  m_feedback->StartPreviewRefresh();
  CZNToolWnd::Activate();
  // The panel opens with its layout's values: the shared settings go into
  // it first, or the preview's check would read them back over the ones the
  // last placing tool kept.
  CUIBrowseablePanel* panel = GetCurrentToolPanel();
  WriteSettings(panel);
  // (-1, -1) stands for a hidden preview; it appears at the first mouse move.
  m_current = m_feedback->CreatePreview(TPoint{-1, -1}, m_class, s_placementPlayer);
  if (panel) {
    const bool unit = m_current && (m_current->dwFlags & kMapObjUnit);
    const bool building = m_current && (m_current->dwFlags & kMapObjBuilding);
    for (uint32_t id = 0x6660; id <= 0x6669; ++id) ShowControl(KindOf<CUIControl>(panel->CWindow::FindChild(id)), unit);
    auto* combo = KindOf<CUIComboBox>(panel->CWindow::FindChild(0x6000));
    if (combo) {
      ShowControl(combo->GetEdit(), unit || building);
      ShowControl(reinterpret_cast<CWindow*>(combo->GetDropButton()), unit || building);
      // A building that is not central takes its settlement from a nearby one, so the player list
      // itself is shown for units and central buildings.
      const bool central = ClassValue(m_class, kClassPropIsCentralBuilding, 0) != 0;
      ShowControl(combo, unit || (building && central));
    }
  }
  WriteSettings(panel);
}

void CZNObjPlaceTool::ReadSettings(CUIBrowseablePanel* panel) {
  if (!panel) return;
  if (auto* combo = KindOf<CUIComboBox>(panel->CWindow::FindChild(0x6000))) s_placementPlayer = combo->GetCurSel();
  auto* gx = KindOf<CUITextW>(panel->CWindow::FindChild(0x6662));
  auto* gy = KindOf<CUITextW>(panel->CWindow::FindChild(0x6663));
  // The gaps are read just when both fields exist, so a panel without them leaves the shared
  // values alone. Text that is not a number reads as 0.
  if (gx && gy) {
    s_gapX = std::atoi(gx->GetTextUtf8().c_str());
    s_gapY = std::atoi(gy->GetTextUtf8().c_str());
  }
}

void CZNObjPlaceTool::WriteSettings(CUIBrowseablePanel* panel) {
  if (!panel) return;
  // Every check writes the panel (the refresh checks every preview five
  // times a second): only what differs is set, so nothing redraws for
  // nothing.
  auto* combo = KindOf<CUIComboBox>(panel->CWindow::FindChild(0x6000));
  if (combo && combo->GetCurSel() != s_placementPlayer) combo->SetCurSel(s_placementPlayer, false);
  auto show = [](CUITextW* field, int32_t value) {
    const std::string text = std::to_string(value);
    if (field && field->GetTextUtf8() != text) field->SetText(text.c_str(), true);
  };
  show(KindOf<CUITextW>(panel->CWindow::FindChild(0x6662)), s_gapX);
  show(KindOf<CUITextW>(panel->CWindow::FindChild(0x6663)), s_gapY);
}

void CZNObjPlaceTool::OnMouseMove(int32_t x, int32_t y) {
  // The player is read first so that the previews belong to the chosen player before one is moved
  // and checked.
  ReadSettings(GetCurrentToolPanel());
  m_feedback->SetPreviewsPlayer(s_placementPlayer);
  if (m_current) m_feedback->MovePreview(m_current, ViewToMap(x, y));
  ShowStatus(m_feedback->GetMessage());
}

void CZNObjPlaceTool::UpdateStatusText() {
  if (GetPendingCaveSide()) SetToolStatusText(ToolTranslate("Place the other side of the cave", "editor"));
}

void CZNObjPlaceTool::OnLeftDown(int32_t x, int32_t y) {
  m_grid.clear();
  m_press = ViewToMap(x, y);
}

void CZNObjPlaceTool::OnLeftDrag(int32_t x, int32_t y) {
  ReadSettings(GetCurrentToolPanel());
  const TPoint m = ViewToMap(x, y);
  // The grid is rebuilt from nothing on each drag, so the previews of the last one have to go
  // first.
  for (CZNMapObj* o : m_grid) {
    o->UpdateVisualPos();
    m_feedback->RemovePreview(o, 1);
  }
  m_grid.clear();
  if (!m_current) return;
  // Units alone are placed in grids. A building's single preview follows the drag, and other
  // objects stay where they are.
  if (!(m_current->dwFlags & kMapObjUnit)) {
    if (m_current->dwFlags & kMapObjBuilding) m_feedback->MovePreview(m_current, m);
    return;
  }
  // Hides the single preview while the grid stands in for it.
  m_feedback->MovePreview(m_current, TPoint{-1, -1});
  const int32_t r = std::max(ClassValue(m_class, kClassPropRadius, 0), 0);
  // A step below 1 (a negative gap) would divide by zero; the grid is
  // capped so that a map-wide drag stays a few hundred previews.
  const int32_t sx = std::max(s_gapX + 2 * r, 1), sy = std::max(s_gapY + 2 * r, 1);
  // The step takes the sign of the drag, so the quotients below are never negative. With gap 10
  // and radius 20 the step is 50: a drag of 120 gives 120 / 50 + 1 = 3 columns, and -120 / -50 + 1
  // gives 3 as well.
  const int32_t stepX = m_press.x < m.x ? sx : -sx, stepY = m_press.y < m.y ? sy : -sy;
  const int32_t cols = std::min((m.x - m_press.x) / stepX + 1, kMaxGridSide);
  const int32_t rows = std::min((m.y - m_press.y) / stepY + 1, kMaxGridSide);
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t w = 0; w < rows; ++w) {
      const TPoint at{m_press.x + c * stepX, m_press.y + w * stepY};
      if (CZNMapObj* o = m_feedback->CreatePreview(at, m_class, s_placementPlayer)) m_grid.push_back(o);
    }
}

// The object must be a building, as b is used without a test; OnLeftUp calls this just for those.
// A central building founds its own settlement, another one joins that of a building found nearby,
// and with none nearby it stays without.
void CZNObjPlaceTool::PlaceBuilding(CZNMapObj* o) {
  auto* b = KindOf<CZNBuilding>(o);
  GetObjectMapRect(o);
  int32_t id = -1;
  if (ClassValue(m_class, kClassPropIsCentralBuilding, 0) != 0) {
    id = FoundSettlementFor(o, s_placementPlayer);
  } else if (auto* town = KindOf<CZNBuilding>(m_feedback->FindSettlementBuildingNear(o)); town && town->GetSettlement()) {
    id = town->GetSettlement()->id;
    b->AddToSettlement(id);
  }
  // Runs after the settlement is assigned, so the house bonus counts for the new one. A negative
  // bonus counts as 0.
  if (CZNSettlement* st = b->GetSettlement())
    st->maxpop += std::max(ClassValue(m_class, kClassPropHousePopBonus, 0), 0);
}

void CZNObjPlaceTool::OnLeftUp(int32_t x, int32_t y) {
  const TPoint p = ViewToMap(x, y);
  // Each grid object is checked in turn, after those before it have been settled. Passing 0 to
  // RemovePreview keeps the object on the map, and 1 discards it.
  for (CZNMapObj* o : m_grid) {
    o->UpdateVisualPos();
    if (CheckPlacement(o)) {
      GetObjectMapRect(o);
      m_feedback->RemovePreview(o, 0);
    } else {
      m_feedback->RemovePreview(o, 1);
    }
  }
  m_grid.clear();
  if (CZNMapObj* o = m_current) {
    // From here the object is either placed or discarded, so the tool lets go of it; a new preview
    // is made at the end.
    m_current = nullptr;
    const bool ok = CheckPlacement(o) != 0;
    m_feedback->RemovePreview(o, ok ? 0 : 1);
    // Taken out of the list first, so the holder branch sees a placed
    // object and lists it.
    if (ok && KindOf<CZNItemHolder>(o) && GetEditorToolHooks().itemHolderPlaced)
      GetEditorToolHooks().itemHolderPlaced(o);
    if (ok) {
      auto* b = KindOf<CZNBuilding>(o);
      const std::string tmpl = m_class ? m_class->GetText(kClassPropImportSettlement) : std::string();
      auto* so = KindOf<CZNScriptObj>(o);
      // The class may name a settlement template. If the text is empty or unset, or the stamp
      // fails, the object goes on to the ordinary branches below. The player is passed counted
      // from one, so player 0 becomes 1.
      if (b && !tmpl.empty() && tmpl != CZNScriptClass::kUnsetText && GetEditorToolHooks().stampSettlementTemplate &&
          GetEditorToolHooks().stampSettlementTemplate(tmpl, o->x, o->y, (so ? so->GetPlayerNumber() : 0) + 1)) {
        // The template's own buildings stand now; the template building
        // itself stays the preview.
        m_feedback->AddPreview(o);
        m_current = o;
        SetEditorModified();
        return;
      }
      if (auto* cave = KindOf<CZNTeleport>(o)) {
        if (!GetPendingCaveSide()) {
          // Kept as a handle instead of a pointer, so each use looks the object up again.
          m_pendingCave = static_cast<uint16_t>(cave->handle);
          cave->UpdateVisualPos();
        } else {
          // The second side completes the pair: the sides are linked first, then each founds its
          // own settlement for the same player. Clearing the handle afterwards makes the next cave
          // a first side again.
          auto* other = KindOf<CZNTeleport>(GetPendingCaveSide());
          cave->LinkWith(other);
          FoundSettlementFor(cave, s_placementPlayer);
          FoundSettlementFor(other, s_placementPlayer);
          cave->UpdateVisualPos();
          other->UpdateVisualPos();
          m_pendingCave = 0xFFFF;
          GetObjectMapRect(cave);
          GetObjectMapRect(other);
        }
      } else if (b) {
        PlaceBuilding(o);
      } else {
        GetObjectMapRect(o);
      }
    }
  }
  // Made whether or not the placement succeeded, so that the tool can go on placing from the
  // release point.
  m_current = m_feedback->CreatePreview(p, m_class, s_placementPlayer);
  SetEditorModified();
}

int32_t CZNObjPlaceTool::CheckPlacement(CZNMapObj* o) {
  ReadSettings(GetCurrentToolPanel());
  auto* fb = static_cast<PlaceFeedback*>(m_feedback.get());
  // A shipyard must have 1024 units of map on all four sides. With a left edge at 0, an x of 1000
  // is refused and 1024 passes this test.
  if (o && IsOfClass(o->GetScriptClass(), "BaseShipyard")) {
    const CZNMap* map = GetCurrentMap();
    if (!map || o->x - 1024 < map->rect.left || o->y - 1024 < map->rect.top || o->x + 1024 > map->rect.right ||
        o->y + 1024 > map->rect.bottom)
      return 0;
  }
  const int32_t verdict = fb->BaseCheck(o);
  // The base check may adopt a player, with -1 meaning none. It becomes the shared player and must
  // be written to the panel, or the next ReadSettings would bring the old one back.
  if (fb->GetAdoptedPlayer() != -1) s_placementPlayer = fb->GetAdoptedPlayer();
  WriteSettings(GetCurrentToolPanel());
  return verdict;
}

CZNMapObj* CZNObjPlaceTool::GetPendingCaveSide() const {
  return m_pendingCave == 0xFFFF ? nullptr : KindOf<CZNTeleport>(GetObjectByHandle(m_pendingCave));
}

void CZNObjPlaceTool::OnRightDown(int32_t, int32_t) { UpdateToolStatus(); }

void CZNObjPlaceTool::OnToolChange(CZNToolWnd* next) {
  auto* other = KindOf<CZNObjPlaceTool>(next);
  // The waiting side is passed on just to a tool that also places caves. The flag then keeps this
  // tool's destructor from deleting it.
  if (other && GetPendingCaveSide() && IsOfClass(other->m_class, "Teleport")) {
    other->m_pendingCave = m_pendingCave;
    m_handedOver = true;
  }
}

// Saves map positions and not objects, since the previews are discarded. PutBackPreviews must
// follow before the next call: a second call in a row would overwrite the parked point with (-1,
// -1).
void CZNObjPlaceTool::TakeOffPreviews() {
  for (CZNMapObj* o : m_grid) {
    m_parked.push_back(o->GetPos());
    o->UpdateVisualPos();
    m_feedback->RemovePreview(o, 1);
  }
  m_grid.clear();
  m_parkedPoint = m_current ? m_current->GetPos() : TPoint{-1, -1};
  if (m_current) {
    m_current->UpdateVisualPos();
    m_feedback->RemovePreview(m_current, 1);
    m_current = nullptr;
  }
}

void CZNObjPlaceTool::PutBackPreviews() {
  // Grid previews are created anew at their old places with the present player. A position where
  // none can be made is dropped.
  for (const TPoint& p : m_parked)
    if (CZNMapObj* o = m_feedback->CreatePreview(p, m_class, s_placementPlayer)) m_grid.push_back(o);
  // Emptied so that the next take-off does not bring these positions back a second time.
  m_parked.clear();
  // A preview that was hidden off the map comes back hidden: without one
  // the tool would place nothing until it is chosen again.
  m_current = m_feedback->CreatePreview(m_parkedPoint.x >= 0 ? m_parkedPoint : TPoint{-1, -1}, m_class,
                                        s_placementPlayer);
}
