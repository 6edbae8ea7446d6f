#include "game/hud/user_input.h"

#include <algorithm>
#include <cstdlib>

#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/script_obj.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "game/view/view.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

namespace {

UserInput* g_userInput = nullptr;

constexpr int32_t kPickRadius = 48;    // map units around the click
constexpr int32_t kDragThreshold = 4;  // pixels before a press becomes a box

void Queue(CZNCmdBase* command) {
  CZNBasicGame* game = GetGame();
  if (game) {
    game->QueueCommand(command);
  } else {
    delete command;
  }
}

bool Selectable(CZNScriptObj* o, const CZNPlayer* viewer) {
  return o && !(o->dwFlags & kMapObjTemplate) && (!viewer || o->IsVisibleTo(viewer));
}

}  // namespace

UserInput* GetUserInput() { return g_userInput; }
void SetUserInput(UserInput* input) { g_userInput = input; }

UserInput::UserInput() = default;

UserInput::~UserInput() {
  if (g_userInput == this) g_userInput = nullptr;
}

void UserInput::SetPlayer(CZNPlayer* player) {
  m_player = player;
  for (CZNSelection* s : {&primary, &secondary, &committed, &current}) s->SetOwner(player);
}

void UserInput::Mark(const std::vector<uint16_t>& handles, bool on) {
  for (uint16_t h : handles) {
    CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!o) continue;
    if (on) {
      o->AddFlags(kMapObjSelected);
    } else {
      o->RemoveFlags(kMapObjSelected);
    }
    o->UpdateVisual();
  }
}

bool UserInput::UpdateSelection(bool) {
  const std::vector<uint16_t> old = current.handles;
  Mark(old, false);
  current.Clear();
  current.AddAll(primary);
  current.AddAll(secondary);
  Mark(current.handles, true);
  std::vector<uint16_t> a = old, b = current.handles;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  // Stand-in: the command list and the bars (13.104, 13.108; a later
  // milestone) are rebuilt here when the selection changed.
  return a != b;
}

void UserInput::Select(CZNScriptObj* o, bool refreshNow) {
  if (!Selectable(o, m_player)) return;
  primary.Add(o->handle);
  UpdateSelection(refreshNow);
}

void UserInput::Deselect(uint16_t handle, bool refreshNow) {
  primary.Remove(handle);
  secondary.Remove(handle);
  UpdateSelection(refreshNow);
}

void UserInput::ClearSelection(bool refreshNow) {
  primary.Clear();
  secondary.Clear();
  UpdateSelection(refreshNow);
}

void UserInput::RefreshSelections(bool refreshNow) {
  primary.Refresh();
  secondary.Refresh();
  UpdateSelection(refreshNow);
}

void UserInput::ProcessPending() {
  if (!m_ownerRefresh) return;
  m_ownerRefresh = 0;
  ++m_ownerRefreshes;
  RefreshSelections(false);
}

void UserInput::OnObjectRemoved(uint16_t handle) {
  const bool listed = primary.Contains(handle) || secondary.Contains(handle) || current.Contains(handle) ||
                      committed.Contains(handle);
  if (!listed) return;
  // The removed object must not stay marked or listed: take it out of the
  // current selection before the rebuild so that it is never touched again.
  current.handles.erase(std::remove(current.handles.begin(), current.handles.end(), handle), current.handles.end());
  committed.handles.erase(std::remove(committed.handles.begin(), committed.handles.end(), handle),
                          committed.handles.end());
  primary.Remove(handle);
  secondary.Remove(handle);
  UpdateSelection(true);
}

void UserInput::CommitSelection() {
  if (!m_player) return;
  committed.Refresh();
  primary.Refresh();
  primary.AddAll(secondary);
  secondary.Clear();
  auto* filter = new CZNCmdSelFilter();
  filter->SetPlayer(m_player);
  Queue(filter);
  auto* remove = new CZNCmdSelRemove();
  remove->SetPlayer(m_player);
  for (uint16_t h : std::vector<uint16_t>(committed.handles))
    if (!primary.Contains(h)) {
      remove->handles.push_back(h);
      committed.Remove(h);
    }
  if (remove->handles.empty()) {
    delete remove;
  } else {
    Queue(remove);
  }
  auto* add = new CZNCmdSelAdd();
  add->SetPlayer(m_player);
  for (uint16_t h : primary.handles)
    if (!committed.Contains(h)) {
      add->handles.push_back(h);
      committed.Add(h);
    }
  if (add->handles.empty()) {
    delete add;
  } else {
    Queue(add);
  }
}

void UserInput::RestoreSelectionFromPlayer() {
  ClearSelection(true);
  if (!m_player) return;
  // The controller takes the record as it is; control of shared units moves
  // only through the selection command at a tick, never from here.
  for (uint16_t h : std::vector<uint16_t>(m_player->selection.handles))
    Select(KindOf<CZNScriptObj>(GetObjectByHandle(h)), false);
  committed.Assign(m_player->selection);
  UpdateSelection(true);
}

TPoint UserInput::WindowToMap(int32_t x, int32_t y) const {
  // Stand-in: the map window's pick through the view's pixels and depths
  // (PickObjectAt, issue 24); until it is merged a window point maps to the
  // flat ground under it.
  const TRect v = g_view ? g_view->GetViewport() : TRect{0, 0, -1, -1};
  const int32_t sx = v.left + x, sy = v.top + y;
  return TPoint{sx, static_cast<int32_t>(static_cast<int64_t>(sy) * 256 / 181)};
}

CZNScriptObj* UserInput::PickAt(const TPoint& p) const {
  CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  MapObjList list;
  const TRect r{p.x - kPickRadius, p.y - kPickRadius, p.x + kPickRadius, p.y + kPickRadius};
  map->ForEachObjInRect(&list, r, 0xFFFFFFFFu, nullptr, 0, m_player ? m_player->ID() : -1);
  CZNScriptObj* best = nullptr;
  int64_t bestDistance = 0;
  for (MapSlotObj* candidate : list) {
    CZNScriptObj* o = KindOf<CZNScriptObj>(candidate->AsPersistent());
    if (!o || !CZNSelection::SelectableObject(o->handle) || !Selectable(o, m_player)) continue;
    const int64_t dx = o->x - p.x, dy = o->y - p.y, d = dx * dx + dy * dy;
    if (!best || d < bestDistance || (d == bestDistance && o->handle < best->handle)) best = o, bestDistance = d;
  }
  return best;
}

void UserInput::SelectBox(const TPoint& a, const TPoint& b, bool add) {
  CZNMap* map = GetCurrentMap();
  if (!add) primary.Clear();
  secondary.Clear();
  if (!map) return;
  MapObjList list;
  const TRect r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  map->ForEachObjInRect(&list, r, 0xFFFFFFFFu, nullptr, 0, m_player ? m_player->ID() : -1);
  for (MapSlotObj* candidate : list) {
    CZNScriptObj* o = KindOf<CZNScriptObj>(candidate->AsPersistent());
    // A box takes only what the player may command.
    const CZNPlayer* owner = o ? o->GetOwner() : nullptr;
    if (!Selectable(o, m_player) || !owner || !m_player || !(owner->relations[m_player->ID()] & kRelShareControl))
      continue;
    secondary.Add(o->handle);
  }
  primary.AddAll(secondary);
  secondary.Clear();
}

void UserInput::IssueDefault(uint16_t target, const TPoint& point, bool shift, bool ctrl) {
  if (!m_player || !primary.IsCommandable() || primary.Count() == 0) return;
  CommitSelection();
  auto* order = new CZNCmdDefault();
  order->SetPlayer(m_player);
  order->target = target;
  order->x = point.x;
  order->y = point.y;
  order->replace = shift ? 0 : 1;
  order->modifier = ctrl ? 1 : 0;
  Queue(order);
}

int32_t UserInput::OnMapMouseEvent(int32_t event, int32_t x, int32_t y, int32_t n, bool shift, bool ctrl) {
  if (m_blocked) return 0;
  const TPoint p = WindowToMap(x, y);
  switch (event) {
    case kInputLDown:
      m_dragging = 1;
      m_dragStart = TPoint{x, y};
      return 1;
    case kInputLUp: {
      if (!m_dragging) return 0;
      m_dragging = 0;
      if (std::abs(x - m_dragStart.x) > kDragThreshold || std::abs(y - m_dragStart.y) > kDragThreshold) {
        SelectBox(WindowToMap(m_dragStart.x, m_dragStart.y), p, shift);
        UpdateSelection(false);
        return 1;
      }
      CZNScriptObj* o = PickAt(p);
      if (shift && o && primary.Contains(o->handle)) {
        Deselect(o->handle, false);
        return 1;
      }
      if (!shift) primary.Clear();
      if (o) Select(o, false);
      UpdateSelection(false);
      return 1;
    }
    case kInputLDouble: {
      // The same class in view: every selectable object of the picked
      // object's class near it.
      CZNScriptObj* o = PickAt(p);
      if (!o) return 0;
      if (!shift) primary.Clear();
      CZNMap* map = GetCurrentMap();
      MapObjList list;
      const TRect r{p.x - 1024, p.y - 1024, p.x + 1024, p.y + 1024};
      map->ForEachObjInRect(&list, r, 0xFFFFFFFFu, nullptr, 0, m_player ? m_player->ID() : -1);
      for (MapSlotObj* c : list) {
        CZNScriptObj* s = KindOf<CZNScriptObj>(c->AsPersistent());
        if (s && s->GetScriptClass() == o->GetScriptClass() && s->GetOwner() == o->GetOwner()) Select(s, false);
      }
      UpdateSelection(false);
      return 1;
    }
    case kInputRDown: {
      CZNScriptObj* target = PickAt(p);
      IssueDefault(target ? target->handle : 0xFFFF, target ? target->GetPos() : p, shift, ctrl);
      return 1;
    }
    case kInputWheel: {
      // The wheel steps through the selection by descending handle.
      if (primary.Count() < 2 || n == 0) return 0;
      std::vector<uint16_t> sorted = primary.handles;
      std::sort(sorted.rbegin(), sorted.rend());
      m_wheelAt = (m_wheelAt + static_cast<uint32_t>(n < 0 ? -n : n)) % sorted.size();
      if (CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(sorted[m_wheelAt]))) {
        if (g_view) {
          const TPoint s = MapToScreen(o->GetPos());
          g_view->CenterOn(s.x, s.y, nullptr);
        }
      }
      return 1;
    }
    case kInputLeave:
      m_dragging = 0;
      return 1;
    default:
      return 0;
  }
}

void UserInput::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "UserInput");
  primary.Persist(s);
  secondary.Persist(s);
  committed.Persist(s);
  current.Persist(s);
  s->PersistInt(&m_blocked, "blocked");
  if (s->IsLoading()) m_player = primary.owner;
}
