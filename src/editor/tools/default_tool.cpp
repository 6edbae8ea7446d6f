/*
 * Turns pointer and key events on the editor map into a selection that can be moved, copied,
 * turned, deleted or handed to the property panels. A press finds an object, SelectObject files
 * its handle, and StartMove or a rubber band takes over; OnLeftDrag then repeats until OnLeftUp
 * judges the previews, settles the lists and resets the press state. Handles are looked up again
 * at each use, while the kMapObjSelected flag on the objects mirrors the lists. Clearing a list
 * strips that flag, so OnLeftUp and SelectInRect highlight the selection again after clearing the
 * pending set.
 */
#include "editor/tools/default_tool.h"

#include <algorithm>
#include <string>
#include <vector>

#include "editor/edit_game.h"
#include "editor/explorer.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/object_feedback.h"
#include "editor/tools/tool_hooks.h"
#include "editor/tools/tools_dialog.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/hud/action_shortcuts.h"
#include "game/hud/game_control_registry.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/area.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/inn.h"
#include "game/objects/item_holder.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/view/passability.h"
#include "game/view/slot_scan.h"
#include "game/view/view.h"
#include "game/view/visual_owner.h"
#include "persist/object_handles.h"
#include "text/language.h"
#include "ui/message_box.h"

DM_DEFINE_CLASS(CZNDefaultToolWnd)

namespace {

// The yes/no question of the delete rule: 0x1000 is yes.
int32_t AskYesNo(const std::string& text) {
  CDesktop* desktop = GetAppDesktop();
  // Without a desktop the answer is 0, which DeleteSelection takes as a no, so nothing that needs
  // a question is deleted unasked.
  if (!desktop) return 0;
  return RunModalMessageBox(desktop, "EditorIni/yesnomsgbox.ini", text.c_str(), 0x1002,
                            [](void*) { EditorMessageBoxIdle(); }, nullptr, GameControlRegistry, nullptr);
}

// DeleteSelection asks through this pointer. It is never null, because SetDeleteQuestion puts
// AskYesNo in place of a null.
int32_t (*g_ask)(const std::string& text) = AskYesNo;

bool ClassIsObject(const CZNScriptClass* c) { return IsOfClass(c, "Object"); }

// The largest of the selection radius, the plain radius and 16, so an object without either
// property can still be hit in ObjectAt. Values of 0 and 40 give 40; 0 and 0 give 16.
int32_t Radius(const CZNMapObj* o) {
  const CZNScriptClass* c = o->GetScriptClass();
  return std::max({ClassValue(c, kClassPropSelectionRadius, 0), ClassValue(c, kClassPropRadius, 0), 16});
}

// Every map object of a map rectangle, by slot cell rows and columns.
template <class F>
void ForEachMapObjIn(const TRect& mapRect, F f) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return;
  // Collects first and calls f after the scan has ended, so f may change objects without
  // disturbing the walk over the slots. The list holds plain pointers, so f must not delete an
  // object that is still to come.
  std::vector<CZNMapObj*> found;
  ForEachSlotObjInRect(*map, mapRect, 0xFFFFFFFFu, [&](MapSlotObj* s) {
    if (auto* o = dynamic_cast<CZNMapObj*>(s)) found.push_back(o);
  });
  for (CZNMapObj* o : found) f(o);
}

}  // namespace

void SetDeleteQuestion(int32_t (*ask)(const std::string& text)) { g_ask = ask ? ask : AskYesNo; }

CZNDefaultToolWnd* GetSelectionTool() { return KindOf<CZNDefaultToolWnd>(GetCurrentMapTool()); }

std::vector<uint16_t> GetToolSelection() {
  CZNDefaultToolWnd* tool = GetSelectionTool();
  if (!tool) return {};
  return std::vector<uint16_t>(tool->Selection().handles.begin(), tool->Selection().handles.end());
}

CZNMapObj* MapObjectOf(uint16_t handle) { return KindOf<CZNMapObj>(GetObjectByHandle(handle)); }

int32_t SelectObjectsOnMap(const std::vector<uint16_t>& handles, bool centre) {
  if (!GetSelectionTool()) UpdateToolStatus();
  // Reached when UpdateToolStatus did not bring up a selection tool; the result is looked up once
  // more below rather than taken for granted.
  if (!GetSelectionTool()) SetCurrentMapTool(nullptr, new CZNDefaultToolWnd());
  CZNDefaultToolWnd* tool = GetSelectionTool();
  if (!tool) return 0;
  CZNDefaultToolWnd::ClearObjectHighlights(&tool->Pending());
  CZNDefaultToolWnd::ClearObjectHighlights(&tool->Selection());
  tool->Pending().handles.clear();
  tool->Selection().handles.clear();
  for (uint16_t h : handles) {
    CZNMapObj* o = MapObjectOf(h);
    // Handles go straight into the selection, past the exclusive rule of SelectObject, so
    // buildings and other objects may stand in it together. A handle given twice counts once: 5,
    // 5, 7 answers 2 if both objects exist and are not areas.
    if (o && !KindOf<CZNArea>(o)) tool->Selection().AddUnique(h);
  }
  CZNDefaultToolWnd::HighlightObjects(&tool->Selection());
  if (centre) tool->CenterOnSelection();
  tool->UpdateStatusText();
  return static_cast<int32_t>(tool->Selection().handles.size());
}

// Worked example: y = 512 with a height of 30 gives 512 * 181 / 256 - 30 = 332. Without a map the
// height counts as 0.
TPoint ObjectScreenPoint(const TPoint& m) {
  const CZNMap* map = GetCurrentMap();
  return TPoint{m.x, m.y * 181 / 256 - (map ? map->GetHeight(m) : 0)};
}

bool IsExclusiveObject(const CZNMapObj* o) {
  return o && ((o->dwFlags & kMapObjBuilding) || KindOf<CZNItemHolder>(const_cast<CZNMapObj*>(o)));
}

void EditorMessageBoxIdle() {
  CZNEditGame* game = GetEditGame();
  // A non-zero answer from Frame is the failed case; zero passes silently.
  if (game && game->Frame()) {
    GetLog()->Write("\r\n");
    GetLog()->WriteLines("An error occured during play");
  }
}

CZNDefaultToolWnd::CZNDefaultToolWnd(CWindow* parent)
    : CZNToolWnd(parent), m_feedback(std::make_unique<CZNObjectFeedback>()) {
  m_shift = ToolKeyDown(16) ? 1 : 0;
  m_feedback->StartPreviewRefresh();
  SetToolStatusText("");
  SetBrushStatusText("");
}

// Order matters here: the move is put back while m_grabbed, the selection and the previews still
// exist, and the previews are released before the selection is emptied, since ReleaseFromFeedback
// finds them through its handles.
CZNDefaultToolWnd::~CZNDefaultToolWnd() {
  if (m_moving) {
    // The press point minus the grab offset is the screen point the grabbed object had when the
    // move began, so this aims the selection back at its start.
    MoveSelection(m_clickX, m_clickY);
    for (uint16_t h : m_selection.handles)
      if (CZNMapObj* o = MapObjectOf(h)) GetObjectMapRect(o);
  }
  ClearList(&m_pending);
  ReleaseFromFeedback();
  ClearList(&m_selection);
  m_feedback.reset();
}

// The flag is more than decoration: OnLeftDown and OnRightDown read it to decide whether the
// object under the pointer is already selected, so it has to change together with the lists.
void CZNDefaultToolWnd::Highlight(CZNMapObj* o, bool on) {
  if (!o) return;
  if (on) o->AddFlags(kMapObjSelected);
  else o->RemoveFlags(kMapObjSelected);
  o->UpdateVisualPos();
}

void CZNDefaultToolWnd::ClearList(ObjList* list) { ClearObjectHighlights(list); }

// Takes the flag off every object that still exists and then empties the list, dead handles
// included. An object that is also in the other list loses its highlight too, so a caller that
// clears the pending set has to highlight the selection again.
void CZNDefaultToolWnd::ClearObjectHighlights(ObjList* list) {
  if (!list) return;
  for (uint16_t h : list->handles)
    if (CZNMapObj* o = MapObjectOf(h)) {
      o->RemoveFlags(kMapObjSelected);
      o->UpdateVisualPos();
    }
  list->handles.clear();
}

void CZNDefaultToolWnd::HighlightObjects(ObjList* list) {
  if (!list) return;
  for (uint16_t h : list->handles)
    if (CZNMapObj* o = MapObjectOf(h)) {
      o->AddFlags(kMapObjSelected);
      o->UpdateVisualPos();
    }
}

void CZNDefaultToolWnd::HighlightSelection() { HighlightObjects(&m_selection); }

// Walks the selection to find the previews, so it must run before the selection is emptied or its
// objects are deleted.
void CZNDefaultToolWnd::ReleaseFromFeedback() {
  for (uint16_t h : m_selection.handles)
    if (CZNMapObj* o = MapObjectOf(h)) m_feedback->RemovePreview(o, 0);
}

// Must be called while the object still exists, as its handle and its preview are reached through
// the pointer. Resetting m_grabbed makes MoveSelection return early if the grabbed object itself
// goes during a move.
void CZNDefaultToolWnd::ForgetObject(const CZNMapObj* o) {
  if (!o) return;
  const uint16_t h = static_cast<uint16_t>(o->handle);
  while (m_selection.RemoveFirst(h)) {}
  while (m_pending.RemoveFirst(h)) {}
  if (m_grabbed == h) m_grabbed = 0xFFFF;
  m_feedback->RemovePreview(const_cast<CZNMapObj*>(o), 0);
}

CZNMapObj* CZNDefaultToolWnd::ObjectAt(int32_t x, int32_t y) const {
  if (g_view) {
    // The picture under the pointer wins over the radius search below; areas are filtered out in
    // both.
    CZNVisualOwner* owner = g_view->PickObjectAt(
        TPoint{x, y}, [](CZNVisualOwner* v, void*) { return !KindOf<CZNArea>(dynamic_cast<CZNMapObj*>(v)); },
        nullptr);
    if (auto* o = owner ? dynamic_cast<CZNMapObj*>(owner) : nullptr) return o;
  }
  // No picture under the point (a headless run draws none): the nearest
  // object whose radius holds the map point.
  const TPoint m = ScreenToMap(TPoint{x, y});
  CZNMapObj* best = nullptr;
  int64_t bestD = 0;
  ForEachMapObjIn(TRect{m.x - 256, m.y - 256, m.x + 256, m.y + 256}, [&](CZNMapObj* o) {
    if (KindOf<CZNArea>(o)) return;
    // Squared distances are compared in 64 bits, so no root is needed and the products cannot
    // overflow. With a radius of 16, an offset of (10, 12) gives 244 <= 256 and hits, while (12,
    // 12) gives 288 and misses. On equal distances the object found first stays.
    const int64_t dx = o->x - m.x, dy = o->y - m.y, d = dx * dx + dy * dy;
    const int64_t r = Radius(o);
    if (d <= r * r && (!best || d < bestD)) {
      best = o;
      bestD = d;
    }
  });
  return best;
}

// Files one picked object under the exclusive rule. Starting from empty lists, a band that meets
// building A, building B, a unit and building C goes like this: A is pending, B replaces A, the
// unit replaces B and clears m_pendingExclusive, and C is then ignored. Ordinary objects therefore
// win over exclusive ones, and among exclusive ones the last visited stays.
void CZNDefaultToolWnd::SelectObject(CZNMapObj* o) {
  if (!o || KindOf<CZNArea>(o)) return;
  const uint16_t h = static_cast<uint16_t>(o->handle);
  const bool exclusive = IsExclusiveObject(o);
  // The first object sets m_pendingExclusive. The flag outlives the pending set: after the merge
  // it still tells later picks what kind of selection they meet.
  if (m_selection.handles.empty() && m_pending.handles.empty()) {
    m_pending.handles.push_back(h);
    m_pendingExclusive = exclusive ? 1 : 0;
    Highlight(o, true);
    return;
  }
  if (exclusive) {
    if (!m_pendingExclusive) return;
    if (m_shift && !m_pending.handles.empty() && m_pending.handles.front() == h) {
      m_pending.handles.clear();
      return;
    }
    ClearList(&m_pending);
    ClearList(&m_selection);
    m_pending.handles.push_back(h);
    Highlight(o, true);
    return;
  }
  if (m_pendingExclusive) {
    ClearList(&m_pending);
    m_pendingExclusive = 0;
    m_pending.handles.push_back(h);
    Highlight(o, true);
    return;
  }
  // A Shift click toggles the object directly in the selection. During a band or a double click
  // m_dragging is set, so Shift skips this branch and the object goes through the pending set
  // instead.
  if (!m_dragging && m_shift) {
    if (m_selection.RemoveFirst(h)) {
      Highlight(o, false);
    } else {
      m_selection.handles.push_back(h);
      Highlight(o, true);
    }
    return;
  }
  if (m_pending.Contains(h)) {
    if (m_shift) {
      m_pending.RemoveFirst(h);
      Highlight(o, false);
    }
    return;
  }
  m_pending.handles.push_back(h);
  Highlight(o, true);
}

// Leaves the pending set filled; callers clear it themselves. AddUnique keeps an object that was
// already selected from being listed twice.
void CZNDefaultToolWnd::MergePendingSelection() {
  for (uint16_t h : m_pending.handles) m_selection.AddUnique(h);
}

// Centres on the mean position of the objects that still exist; with none left it returns before
// the division. Objects at (100, 200) and (300, 400) give (200, 300), which is screen y 212 minus
// the ground height.
void CZNDefaultToolWnd::CenterOnSelection() {
  int64_t sx = 0, sy = 0, n = 0;
  for (uint16_t h : m_selection.handles)
    if (CZNMapObj* o = MapObjectOf(h)) sx += o->x, sy += o->y, ++n;
  if (!n || !g_view) return;
  const TPoint s = ObjectScreenPoint(TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)});
  g_view->CenterOn(s.x, s.y, nullptr);
}

// The states are tested in order of precedence: a move shows the message of the feedback, a drag
// without a move shows the selecting text, and only an idle pointer looks up the object under it.
void CZNDefaultToolWnd::UpdateStatusText() {
  std::string text;
  if (m_moving) {
    text = ToolTranslate(m_feedback->GetMessage() ? m_feedback->GetMessage() : "", "");
  } else if (m_dragging) {
    text = ToolTranslate("Selecting object(s)", "editor");
  } else if (CZNMapObj* o = ObjectAt(m_pointerX, m_pointerY)) {
    const CZNScriptClass* c = o->GetScriptClass();
    const std::string name = c ? c->GetText(kClassPropDisplayName) : std::string();
    // A class without a display name is shown by its id, and an object without a class by an empty
    // name.
    const std::string shown = name == CZNScriptClass::kUnsetText || name.empty() ? (c ? c->GetId() : "") : name;
    char buffer[1000];
    const std::string pattern = ToolTranslate("Object: [ %s1 ]", "editor");
    if (g_gameTranslation) {
      g_gameTranslation->Format(buffer, sizeof buffer, pattern.c_str(), shown.c_str());
      text = buffer;
    } else {
      text = "Object: [ " + shown + " ]";
    }
  } else {
    text = ToolTranslate("Object: [ None ]", "editor");
  }
  SetToolStatusText(text);
}

void CZNDefaultToolWnd::OnMouseMove(int32_t x, int32_t y) {
  // Remembered because the press, drag and release handlers also refresh the status text, which
  // looks up the object at this point.
  m_pointerX = x;
  m_pointerY = y;
  UpdateStatusText();
}

// Prepares a drag: records where in the object it was grabbed, replaces the selection with copies
// if Ctrl is down, and registers a preview for each object that will move. The grabbed object must
// already be in the selection.
void CZNDefaultToolWnd::StartMove(CZNMapObj* grabbed, int32_t x, int32_t y) {
  m_grabbed = static_cast<uint16_t>(grabbed->handle);
  m_moving = 1;
  const TPoint s = ObjectScreenPoint(grabbed->GetPos());
  // Keeps the object from jumping to the pointer: pressed at x = 110 on an object at screen x =
  // 100, the offset is 10, so a drag to 150 puts it at 140.
  m_grabX = x - s.x;
  m_grabY = y - s.y;
  m_clickX = x;
  m_clickY = y;
  if (ToolKeyDown(17)) {
    m_copying = 1;
    ClearList(&m_pending);
    NameRegistry* groups = GetGroupsRegistry();
    std::vector<CZNGroupQuery*> groupList;
    if (groups)
      for (const auto& [name, q] : groups->Entries())
        if (auto* g = KindOf<CZNGroupQuery>(q)) groupList.push_back(g);
    // One query may be registered under several names; sorting and removing repeats makes each
    // group take a copy only once.
    std::sort(groupList.begin(), groupList.end());
    groupList.erase(std::unique(groupList.begin(), groupList.end()), groupList.end());
    const std::deque<uint16_t> sources = m_selection.handles;
    uint16_t newGrabbed = 0xFFFF;
    for (uint16_t h : sources) {
      CZNMapObj* src = MapObjectOf(h);
      if (!src || ClassValue(src->GetScriptClass(), kClassPropCanBeCloned, 0) == 0) continue;
      CZNMapObj* copy = src->Clone();
      if (!copy) continue;
      m_pending.handles.push_back(static_cast<uint16_t>(copy->handle));
      if (h == m_grabbed) newGrabbed = static_cast<uint16_t>(copy->handle);
      if (KindOf<CZNScriptObj>(src))
        for (CZNGroupQuery* g : groupList)
          if (g->ContainsObject(src)) g->AddObject(copy);
      if (auto* b = KindOf<CZNBuilding>(copy))
        if (CZNSettlement* st = b->GetSettlement())
          st->maxpop += std::max(ClassValue(copy->GetScriptClass(), kClassPropHousePopBonus, 0), 0);
    }
    // A grabbed object that cannot be copied leaves the first copy as the
    // reference; with no copy at all nothing moves.
    if (newGrabbed == 0xFFFF && !m_pending.handles.empty()) newGrabbed = m_pending.handles.front();
    m_grabbed = newGrabbed;
    if (newGrabbed == 0xFFFF) m_moving = 0;
    // The copies take the place of the originals as the selection, so the rest of the drag moves
    // only them. Clearing the pending set afterwards strips their highlight, which OnLeftUp
    // restores.
    ClearList(&m_selection);
    MergePendingSelection();
    ClearList(&m_pending);
  } else {
    m_copying = 0;
    for (uint16_t h : m_selection.handles)
      if (CZNMapObj* o = MapObjectOf(h)) {
        const TPoint old = o->GetPos();
        // The object is taken off the map while passability is rebuilt at its old place, so the
        // rebuild does not count the object itself; only then is it put back.
        o->SetPos(TPoint{-1, -1}, true, true);
        RebuildPassabilityForEntity(o->GetEntity(), old.x, old.y);
        o->SetPos(old, true, true);
      }
  }
  for (uint16_t h : m_selection.handles)
    if (CZNMapObj* o = MapObjectOf(h)) {
      o->SetDir(o->GetDirX(), o->GetDirY());
      m_feedback->AddPreview(o);
    }
}

void CZNDefaultToolWnd::OnLeftDown(int32_t x, int32_t y) {
  // Shift may have gone down while another window had the keys.
  m_shift = ToolKeyDown(16) ? 1 : 0;
  CZNMapObj* o = ObjectAt(x, y);
  if (!o) {
    if (!m_shift) ClearList(&m_selection);
    if (g_view) {
      g_view->SetSelectionFrame(TRect{x, y, x, y});
      g_view->InvalidateFrame(TRect{x, y, x, y});
    }
    m_bandX = x;
    m_bandY = y;
    UpdateStatusText();
    return;
  }
  // Marks that no band is under way, so OnLeftDrag does nothing when the press hit an object that
  // does not start a move.
  m_bandX = m_bandY = -1;
  // Pressing an object that is already selected keeps the whole selection, so that a group can be
  // dragged by any of its members.
  if (!m_shift && !(o->dwFlags & kMapObjSelected)) ClearList(&m_selection);
  SelectObject(o);
  MergePendingSelection();
  const CZNScriptClass* c = o->GetScriptClass();
  const std::string tmpl = c ? c->GetText(kClassPropImportSettlement) : std::string();
  const bool fromTemplate = !tmpl.empty() && tmpl != CZNScriptClass::kUnsetText;
  // The flag is read again because a Shift click may just have deselected the object. Objects
  // whose class names a settlement to import can be selected but not dragged.
  if ((o->dwFlags & kMapObjSelected) && !fromTemplate) StartMove(o, x, y);
  UpdateStatusText();
}

void CZNDefaultToolWnd::OnLeftDrag(int32_t x, int32_t y) {
  m_dragging = 1;
  UpdateStatusText();
  if (m_moving) {
    MoveSelection(x, y);
    return;
  }
  if (m_bandX == -1 && m_bandY == -1) return;
  // Puts the corners in order whichever way the band is drawn: from (200, 150) to (120, 180) gives
  // 120, 150, 200, 180.
  const TRect r{std::min(m_bandX, x), std::min(m_bandY, y), std::max(m_bandX, x), std::max(m_bandY, y)};
  if (g_view) {
    // The old frame is invalidated before it is overwritten and the new one after, so both areas
    // are redrawn as the band grows or shrinks.
    g_view->InvalidateFrame(g_view->GetSelectionFrame());
    g_view->SetSelectionFrame(r);
    g_view->InvalidateFrame(r);
  }
  SelectInRect(r);
}

void CZNDefaultToolWnd::MoveSelection(int32_t x, int32_t y) {
  CZNMapObj* grabbed = MapObjectOf(m_grabbed);
  const CZNMap* map = GetCurrentMap();
  if (!grabbed || !map) return;
  TPoint target{x - m_grabX, y - m_grabY};
  // Limits apply in screen space, so the map's top and bottom are scaled by 181 / 256 first: a
  // bottom of 8192 becomes 5792, less 287 is 5505.
  target.ClampToRect(TRect{map->rect.left, (map->rect.top * 181) >> 8, map->rect.right - 32,
                           ((map->rect.bottom * 181) >> 8) - 287});
  const TPoint m = ScreenToMap(target);
  // Read once before the loop. The grabbed object is itself in the selection, and a position read
  // again inside the loop could shift the offset for the objects after it.
  const TPoint from = grabbed->GetPos();
  for (uint16_t h : m_selection.handles)
    if (CZNMapObj* o = MapObjectOf(h)) {
      TPoint p{o->x + m.x - from.x, o->y + m.y - from.y};
      p.ClampToRect(map->rect);
      m_feedback->MovePreview(o, p);
    }
  SetEditorModified();
}

// Rebuilds the pending set from nothing on every drag step, so objects the band no longer spans
// drop out, while the earlier selection stays lit.
void CZNDefaultToolWnd::SelectInRect(const TRect& viewRect) {
  ClearList(&m_pending);
  HighlightSelection();
  const TRect mapRect = ScreenRectToMap(viewRect);
  ForEachMapObjIn(mapRect, [&](CZNMapObj* o) {
    if (ClassIsObject(o->GetScriptClass())) SelectObject(o);
  });
}

void CZNDefaultToolWnd::OnLeftUp(int32_t, int32_t) {
  if (m_moving) {
    // Asked before the previews are released, since the answer depends on them.
    if (!m_feedback->AllPreviewsValid()) {
      // Previews are released before the deletion because DeleteSelection empties the list that
      // ReleaseFromFeedback walks.
      if (m_copying) {
        // Copies that may not stand go at once: nobody asked for them.
        ReleaseFromFeedback();
        DeleteSelection(false);
      } else {
        MoveSelection(m_clickX, m_clickY);
      }
    }
    for (uint16_t h : m_selection.handles)
      if (CZNMapObj* o = MapObjectOf(h)) GetObjectMapRect(o);
  } else {
    MergePendingSelection();
    ClearList(&m_pending);
    HighlightSelection();
    if (g_view) {
      g_view->InvalidateFrame(g_view->GetSelectionFrame());
      g_view->SetSelectionFrame(TRect{0, 0, -1, -1});
    }
  }
  // The pressed object is usually in both lists, so clearing the pending set removes its highlight
  // and the next call restores it.
  ClearList(&m_pending);
  HighlightSelection();
  ReleaseFromFeedback();
  m_dragging = 0;
  m_moving = 0;
  m_copying = 0;
  UpdateStatusText();
}

void CZNDefaultToolWnd::SelectClassInView(CZNMapObj* picked) {
  const CZNScriptClass* pickedClass = picked->GetScriptClass();
  // Objects of classes derived from the picked one are taken as well, through IsBaseOf below.
  const CZNScriptClass* cls = pickedClass && g_scRegistry ? g_scRegistry->FindClass(pickedClass->GetId().c_str()) : nullptr;
  const CZNMap* map = GetCurrentMap();
  if (!cls || !map) return;
  // Without a view the whole map counts as visible.
  TRect area = g_view ? ScreenRectToMap(g_view->GetViewport()) : map->rect;
  area.IntersectWith(map->rect);
  ForEachMapObjIn(area, [&](CZNMapObj* o) {
    if (o->GetScriptClass() && cls->IsBaseOf(o->GetScriptClass())) SelectObject(o);
  });
}

void CZNDefaultToolWnd::OnLeftDoubleClick(int32_t x, int32_t y) {
  CZNMapObj* picked = ObjectAt(x, y);
  if (!picked) return;
  // Set only for the duration of the scan, so that with Shift held SelectObject collects into the
  // pending set instead of toggling the selection. The objects join the selection at the next
  // merge.
  m_dragging = 1;
  SelectClassInView(picked);
  m_dragging = 0;
}

void CZNDefaultToolWnd::OpenSelectionProperties() {
  if (m_selection.handles.empty()) return;
  CZNMapObj* first = MapObjectOf(m_selection.handles.front());
  const EditorToolHooks& hooks = GetEditorToolHooks();
  // The first object decides for the whole selection: an item holder opens its item instead of the
  // general properties. Either hook may be unset, and then nothing opens.
  if (first && KindOf<CZNItemHolder>(first)) {
    if (hooks.selectItemHolderItem) hooks.selectItemHolderItem(first);
    return;
  }
  if (hooks.openObjProps)
    hooks.openObjProps(std::vector<uint16_t>(m_selection.handles.begin(), m_selection.handles.end()), 0, 1);
}

void CZNDefaultToolWnd::OnRightDown(int32_t x, int32_t y) {
  m_shift = ToolKeyDown(16) ? 1 : 0;
  CZNMapObj* o = ObjectAt(x, y);
  if (o && (o->dwFlags & kMapObjSelected)) {
    OpenSelectionProperties();
    return;
  }
  const TPoint m = ScreenToMap(TPoint{x, y});
  for (uint16_t h : m_selection.handles)
    if (CZNMapObj* s = MapObjectOf(h)) {
      // Shift turns the object away from the point: at (100, 100) with a click at (130, 100) the
      // direction is (-30, 0). Without Shift it faces the point.
      if (m_shift) s->SetDir(s->x - m.x, s->y - m.y);
      else s->FaceTo(m);
      SetEditorModified();
    }
}

void CZNDefaultToolWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  m_shift = ToolKeyDown(16) ? 1 : 0;
  // Keys are ignored while a button is held, so the selection cannot be deleted in the middle of a
  // drag; the Shift state is still refreshed above.
  if (!IsToolKeyCode(code) || IsButtonHeld()) return;
  const int32_t action =
      GetActionShortcuts().GetAction(code, static_cast<uint32_t>(value1), static_cast<uint32_t>(value2));
  if (action == 20) DeleteSelection();
  else if (action == 21) OpenSelectionProperties();
  else CZNToolWnd::OnNotify(code, value1, value2);
}

// Works in two passes. The first removes ordinary objects at once and sorts central buildings into
// marked and kept by the answers; the second deletes the marked ones. Deleting them last matters
// because one settlement can take other selected buildings with it.
void CZNDefaultToolWnd::DeleteSelection(bool ask) {
  std::vector<uint16_t> marked, kept;
  auto mark = [&](uint16_t h) {
    if (std::find(marked.begin(), marked.end(), h) == marked.end()) marked.push_back(h);
  };
  // A copy, because the loop removes handles from m_selection as it goes.
  const std::deque<uint16_t> selection = m_selection.handles;
  const EditorToolHooks& hooks = GetEditorToolHooks();
  for (uint16_t h : selection) {
    CZNMapObj* o = MapObjectOf(h);
    if (!o) continue;
    auto* b = KindOf<CZNBuilding>(o);
    const CZNScriptClass* c = o->GetScriptClass();
    const bool central = b && ClassValue(c, kClassPropIsCentralBuilding, 0) != 0;
    if (!central) {
      if (b) {
        if (CZNSettlement* st = b->GetSettlement()) {
          // The bonus is never negative and the limit never drops below 0: 20 less 5 leaves 15, 3
          // less 5 leaves 0.
          st->maxpop = std::max(st->maxpop - std::max(ClassValue(c, kClassPropHousePopBonus, 0), 0), 0);
          st->RemoveBuilding(static_cast<uint16_t>(b->handle));
        }
      }
      auto* holder = KindOf<CZNItemHolder>(o);
      // The hook and the items broadcast run before the removal, while the object can still be
      // read.
      if (holder && hooks.itemHolderDeleted) hooks.itemHolderDeleted(o);
      auto* so = KindOf<CZNScriptObj>(o);
      const bool hasItems = so && so->GetItemCount() > 0;
      // Whatever carries items shows in the items locator.
      if (hasItems) BroadcastToPropertyDialogs("ItemsLocator");
      m_selection.RemoveFirst(h);
      EditorOnObjectRemoved(o);
      continue;
    }
    // A central building that is also a single building goes without a question; an inn is first
    // taken out under its path.
    if (ClassValue(c, kClassPropIsSingleBuilding, 0) != 0) {
      if (auto* hall = KindOf<CZNTownHall>(o); hall && IsOfClass(c, "Inn")) {
        const std::string path = GetInnPathOf(hall);
        if (!path.empty()) RemoveInn(path, hall);
      }
      mark(h);
      continue;
    }
    const bool cave = KindOf<CZNTeleport>(o) != nullptr;
    const std::string text =
        cave ? ToolTranslate("Do you realy want to delete both sides of this cave?", "editor")
             : ToolTranslate("Do you realy want to delete this townhall and the whole settlement?", "");
    if (ask && g_ask(text) != 0x1000) {
      kept.push_back(h);
      continue;
    }
    mark(h);
    if (cave) {
      const uint16_t other = KindOf<CZNTeleport>(o)->GetDestination();
      if (MapObjectOf(other)) mark(other);
    }
  }
  // A side kept by its own answer still goes with the other side's yes.
  m_selection.handles.clear();
  // Example with cave sides 7 and 9 both selected: yes for 7 marks 7 and 9, no for 9 puts it in
  // kept, and this test leaves it out of the new selection.
  for (uint16_t h : kept)
    if (std::find(marked.begin(), marked.end(), h) == marked.end()) m_selection.handles.push_back(h);
  for (uint16_t h : marked) {
    CZNMapObj* o = MapObjectOf(h);
    if (!o) continue;  // deleted with a settlement before
    auto* b = KindOf<CZNBuilding>(o);
    // A marked building with a settlement takes the whole settlement along; anything else, such as
    // a cave side without one, is removed alone.
    if (CZNSettlement* st = b ? b->GetSettlement() : nullptr) DeleteSettlementWithBuildings(st);
    else EditorOnObjectRemoved(o);
  }
  SetEditorModified();
  BroadcastToPropertyDialogs("Selection");
}
