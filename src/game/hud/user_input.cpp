/*
 * Turns mouse events, timer messages and menu requests for the map window into selections and
 * queued commands of the local player. Clicks and drags edit two lists, primary for what is kept
 * and secondary for the box being drawn; UpdateSelection joins them into current, which drives the
 * marks, the command list and the hover hints. The committed list remembers what the queued
 * selection commands have announced, so CommitSelection has to run before an order is queued. A
 * command that waits for a target is owned through m_pending until it is queued, replaced or
 * cancelled. Refreshes may be done at once or through a posted message.
 */
#include "game/hud/user_input.h"

#include <algorithm>
#include <cstdlib>

#include "game/gameplay/conv_wait_list.h"
#include "game/gameplay/feedback.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/player.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/cmd_interface.h"
#include "game/hud/console.h"
#include "game/hud/empty_selection_menu.h"
#include "ui/control.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/hero.h"
#include "game/objects/object_controls.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_time.h"
#include "game/view/entity.h"
#include "game/view/game_wnd.h"
#include "game/view/passability.h"
#include "game/view/slot_scan.h"
#include "game/view/view.h"
#include "game/view/visible_entity.h"
#include "game/view/zoom_map.h"
#include "game/view/fog.h"
#include "game/view/highlights.h"
#include "game/objects/item_holder.h"
#include "gfx/cursor_manager.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_stack.h"
#include "sound/sound_manager.h"
#include "text/language.h"

namespace {

// Not owned. SetUserInput stores it and the destructor takes it out again; the free functions that
// forward to it do nothing while it is null.
UserInput* g_userInput = nullptr;

// Takes the command over from the caller: without a game it is deleted on the spot, so a caller
// must not touch the pointer after this call.
void Queue(CZNCmdBase* command) {
  CZNBasicGame* game = GetGame();
  if (game) {
    game->QueueCommand(command);
  } else {
    delete command;
  }
}

int32_t LocalId(const CZNPlayer* p) { return p ? p->ID() : -1; }

// Templates are refused even when visible. A null viewer skips the visibility test, so without a
// player whatever exists and is no template passes.
bool Selectable(CZNScriptObj* o, const CZNPlayer* viewer) {
  return o && !(o->dwFlags & kMapObjTemplate) && (!viewer || o->IsVisibleTo(viewer));
}

// The object's owner lets the local player command it.
bool Controls(const CZNScriptObj* o, const CZNPlayer* local) {
  // The relation is read from the owner's table at the local player's ID, not the other way round:
  // what counts is what the owner grants. An object without an owner is controlled by nobody.
  const CZNPlayer* owner = o ? o->GetOwner() : nullptr;
  return owner && local && (owner->relations[local->ID()] & kRelShareControl);
}

CZNScriptObj* ScriptObjOf(CZNVisualOwner* owner) {
  MapSlotObj* slot = owner ? owner->GetSlotObj() : nullptr;
  return slot ? KindOf<CZNScriptObj>(slot->AsPersistent()) : nullptr;
}

// Units, buildings and item holders that live; never a unit kept from
// selection.
bool IsPickableObject(CZNScriptObj* o) {
  if (!o || o->IsDead() || !o->GetScriptClass()) return false;
  if ((o->dwFlags & kMapObjUnit) && (o->GetUnitFlags() & kUnitNoSelect)) return false;
  if (o->dwFlags & (kMapObjUnit | kMapObjBuilding)) return true;
  // Reached just by objects that are neither unit nor building; they pass if Categorize succeeds
  // and reports the holder kind.
  int32_t type = 0, kind = 0;
  return CZNSelection::Categorize(o, &type, &kind) && kind == CZNSelection::kKindHolder;
}

bool AcceptPick(CZNVisualOwner* owner, void*) { return IsPickableObject(ScriptObjOf(owner)); }

// A shown visual; while the fog's exploration display is on, the ground
// under the pointer must be explored by the local player too.
bool IsTargetShown(CZNScriptObj* o, const TPoint& screen) {
  if (!o || !o->visual || o->visual->IsHidden()) return false;
  CZNFog* fog = GetFog();
  CZNMap* map = GetCurrentMap();
  if (!fog || !fog->IsExplVisible() || !map || !map->exploration) return true;
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!local) return true;
  TPoint p = ScreenToMap(screen);
  // A pointer beyond the map's edge maps to a point outside the map; it is pulled to the nearest
  // point of the map rectangle before the exploration lookup.
  p.x = std::clamp(p.x, map->rect.left, map->rect.right);
  p.y = std::clamp(p.y, map->rect.top, map->rect.bottom);
  return map->exploration->IsExplored(p, local->ID());
}

// The class or one of its parents has the id.
bool ClassIsNamed(const CZNScriptClass* cls, const char* id) {
  // The step limit ends the walk even if the parent links form a loop; the answer is then false.
  for (uint32_t steps = 0; cls && steps < 1000; cls = cls->GetParent(), ++steps)
    if (cls->GetId() == id) return true;
  return false;
}

bool IsOwnLivingHero(const CZNScriptObj* o, const CZNPlayer* local) {
  return o && (o->dwFlags & kMapObjHero) && o->health > 0 && local && o->GetOwner() == local;
}

// The hint of a command for a target class, walking up the parents; the
// ground has the hint of the null class.
bool HintFor(const TUCmdInfo* info, const CZNScriptClass* cls, std::string* text) {
  if (!info) return false;
  // The loop body runs once even for a null class, which is how the ground's entry is found. A
  // real class whose parents run out ends the loop instead, so an object never falls back to the
  // ground's hint.
  do {
    auto it = info->textsByClass.find(cls);
    // The entry holds two texts: the first wins unless it is empty, then the second is used.
    if (it != info->textsByClass.end()) {
      *text = it->second.first.empty() ? it->second.second : it->second.first;
      return true;
    }
    cls = cls ? cls->GetParent() : nullptr;
  } while (cls);
  return false;
}

std::string Translated(const std::string& text) {
  return g_gameTranslation && !text.empty() ? g_gameTranslation->Translate(text.c_str(), "") : text;
}

// 0xFFFF is the handle value for "no object" throughout this code, and the ground is passed as a
// target in the same way.
CHandleObject* UserInputObjectOf(uint16_t handle) { return handle == 0xFFFF ? nullptr : GetObjectByHandle(handle); }

// The selected object the command sound speaks for, drawn locally.
CZNScriptObj* RandomSelected(const CZNSelection& s) {
  if (s.Count() == 0) return nullptr;
  CZNBasicGame* game = GetGame();
  // The local generator is used because the draw only picks a sound on this machine. With 3
  // objects the range is 0 to 2; without a game the first object speaks.
  const int32_t i = game ? game->GetLocalRandom().Range(0, s.Count() - 1) : 0;
  return KindOf<CZNScriptObj>(GetObjectByHandle(s.handles[static_cast<size_t>(i)]));
}

void PlayClassSound(CZNScriptObj* o, const std::string& name, uint16_t priority, uint16_t type) {
  if (!o || name.empty()) return;
  if (g_soundManager) g_soundManager->PlaySound(name.c_str(), priority, type, o->x, o->y, 0, 100);
}

// The running game's map window, or null (tools and tests have none).
CZNGameWnd* MapWindow() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetMapWindow() : nullptr;
}

// The map window takes (or gives back) the mouse while a button is held.
void CaptureMouse(bool on) {
  CZNGameWnd* w = MapWindow();
  CDesktop* desktop = w ? w->Desktop() : nullptr;
  if (!desktop) return;
  if (on) {
    // Release is conditional, see below: the capture is given up only if the map window holds it,
    // so a capture taken by another window stays in place.
    desktop->SetCapture(w);
  } else if (desktop->GetCapture() == w) {
    desktop->SetCapture(nullptr);
  }
}

}  // namespace

UserInput* GetUserInput() { return g_userInput; }
void SetUserInput(UserInput* input) { g_userInput = input; }

void RebuildSelectionCommands() {
  if (g_userInput) g_userInput->RebuildCommandList();
}

void RefreshSelectionOwner() {
  if (g_userInput) g_userInput->RequestOwnerRefresh();
}

UserInputSoundCounts& GetUserInputSoundCounts() {
  static UserInputSoundCounts counts;
  return counts;
}

void PlaySelectSound(CZNScriptObj* o) {
  if (!o || !o->GetScriptClass()) return;
  // Counted before the sound is looked up, so the number rises even if the class has no sound name
  // or there is no sound manager.
  ++GetUserInputSoundCounts().select;
  PlayClassSound(o, o->GetScriptClass()->GetSelectSound(), 4500, 7);
}

void PlayCommandSound(CZNScriptObj* o) {
  if (!o || !o->GetScriptClass()) return;
  ++GetUserInputSoundCounts().command;
  // A hero speaks through a unit of its army now and then, at its own
  // position.
  CZNBasicGame* game = GetGame();
  const CZNScriptObj* speaker = ArmySpeaker(o, game ? &game->GetLocalRandom() : nullptr);
  if (!speaker->GetScriptClass()) return;
  PlayClassSound(o, speaker->GetScriptClass()->GetCommandSound(), 3000, 3);
}

// Works with squared distances, so callers compare against a squared range. start is the limit to
// beat: it comes back unchanged, and nearest stays unwritten, if no object is closer. An object at
// (3, 4) seen from (0, 0) gives 25. On a tie the earlier handle wins.
int64_t NearestObjectDistance(const std::vector<uint16_t>& handles, const TPoint& point, int64_t start,
                              TPoint* nearest) {
  int64_t best = start;
  for (uint16_t h : handles) {
    const auto* o = KindOf<CZNMapObj>(GetObjectByHandle(h));
    if (!o) continue;
    // Map coordinates reach 2^15 and more: the squares need 64 bits.
    const int64_t dx = static_cast<int64_t>(o->x) - point.x, dy = static_cast<int64_t>(o->y) - point.y;
    const int64_t d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      if (nearest) *nearest = o->GetPos();
    }
  }
  return best;
}

// Asks one object per selected class, the one FindByClass returns, whether it has a default
// command on the ground (null target). The first yes ends the search.
bool CanDefaultCommandAt(const CZNSelection& s, const TPoint& point, bool ctrl) {
  if (!g_cmdRegistry) return false;
  for (const CZNScriptClass* cls : s.classes) {
    const uint16_t first = s.FindByClass(cls);
    CHandleObject* o = UserInputObjectOf(first);
    if (o && g_cmdRegistry->ResolveDefaultCommand(o, nullptr, point, ctrl).info) return true;
  }
  return false;
}

// --- Life, messages ---

UserInput::UserInput() = default;

UserInput::~UserInput() {
  CSystem* system = GetAppSystem();
  CMessageHeap* queue = m_queue ? m_queue : system ? system->GetQueue() : nullptr;
  // Queued messages hold this object's raw address, so they must go before it does. The key has to
  // be the same CMsgHandler pointer that Post stores, because the cast may shift the address.
  if (queue) queue->CancelByKey(reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(this)));
  delete m_pending;
  delete m_gameMenu;
  m_gameMenu = nullptr;
  // The marker is found again by its handle, so nothing is deleted if it is already gone.
  delete GetCatapultMarker();
  DestroyBars();
  // Another controller may have been installed in the meantime; its registration is left alone.
  if (g_userInput == this) g_userInput = nullptr;
}

void UserInput::SetPlayer(CZNPlayer* player) {
  m_player = player;
  for (CZNSelection* s : {&primary, &secondary, &committed, &current}) s->SetOwner(player);
}

// The clock follows the queue: with a queue of its own the controller uses RealTimeNow, otherwise
// the system's time. Due times given to Post are built from this value, so the two choices belong
// together.
uint32_t UserInput::Now() const {
  CSystem* system = m_queue ? nullptr : GetAppSystem();
  return system ? system->GetTime() : RealTimeNow();
}

CMessageHeap* UserInput::MessageQueue() const {
  CSystem* system = GetAppSystem();
  return m_queue ? m_queue : system ? system->GetQueue() : nullptr;
}

// Without a queue the message is dropped silently. ProcessPending makes up for that in the case of
// the deferred refresh.
void UserInput::Post(uint32_t id, uint32_t due, uint32_t sent) {
  CSystem* system = GetAppSystem();
  CMessageHeap* queue = m_queue ? m_queue : system ? system->GetQueue() : nullptr;
  if (!queue) return;
  HeapMessage msg;
  msg.target.kind = kMsgAddrHandler;
  msg.target.ptr = reinterpret_cast<uintptr_t>(static_cast<CMsgHandler*>(this));
  msg.id = id;
  msg.sentTime = sent;
  msg.dueTime = due;
  queue->Post(msg);
}

int32_t UserInput::OnHeapMessage(HeapMessage* msg) { return msg ? OnMessage(msg->id, msg) : 0; }

int32_t UserInput::OnMessage(uint32_t id, const HeapMessage* msg) {
  switch (id) {
    case kUserInputMsgSelectionWatch:
    case kUserInputMsgHoverRefresh: {
      // The message id itself is passed on as the event code. The zero coordinates are not used,
      // as timer events keep the last known mouse position.
      OnMapMouseEvent(static_cast<int32_t>(id), 0, 0, 0, ShiftHeld(), CtrlHeld());
      // The next one is due 200 ms after this one was: a late delivery never
      // makes the timer repeat at one instant.
      const uint32_t at = msg ? msg->dueTime : Now();
      // A message due at 1000 but delivered at 1050 posts the next one for 1200, not 1250, so
      // delays do not add up.
      Post(id, at + 200, at);
      break;
    }
    case kUserInputMsgHideGameMenu: {
      m_menuOpen = 0;
      CWindow* menu = m_gameMenu;
      // The member is cleared before the window is deleted, so code that runs during the deletion
      // finds no menu to use or delete again.
      m_gameMenu = nullptr;
      delete menu;
      if (g_view && GetCurrentMap()) g_view->RebuildTerrain();
      break;
    }
    case kUserInputMsgShowGameMenu: {
      if (m_menuOpen) break;
      // The game menu while the local player plays, else the end-game menu;
      // without a front end the request is only logged and counted.
      const GameMenuHooks& hooks = GetGameMenuHooks();
      CWindow* (*make)() = LocalPlaying() ? hooks.makeGameMenu : hooks.makeEndGameMenu;
      if (make) m_gameMenu = make();
      else
        GetLog()->WriteLines("Game menu asked for (%s); no front end is registered",
                             LocalPlaying() ? "game" : "end of game");
      // Set even if no window was made, so that the next toggle asks for hiding and not for a
      // second show.
      m_menuOpen = 1;
      ++m_menuShows;
      break;
    }
    case kUserInputMsgRefresh:
      // Cleared before the rebuild, so a selection change made while it runs can post a refresh of
      // its own.
      m_refreshPosted = 0;
      RebuildCommandList();
      RefreshBars();
      break;
    case kUserInputMsgShowBars:
      ShowHideBars(true);
      break;
    case kUserInputMsgHideBars:
      ShowHideBars(false);
      break;
    default:
      break;
  }
  return 0;
}

void UserInput::PostShowGameMenu() {
  const uint32_t now = Now();
  // Due one millisecond later, while a hide is due at once: if both are asked for at the same
  // moment, the hide has the earlier due time.
  Post(kUserInputMsgShowGameMenu, now + 1, now);
}

void UserInput::PostHideGameMenu() {
  const uint32_t now = Now();
  Post(kUserInputMsgHideGameMenu, now, now);
}

void UserInput::ToggleGameMenu() {
  // A one-shot flag: it eats exactly one toggle and is reset by doing so.
  if (s_swallowMenuToggle) {
    s_swallowMenuToggle = 0;
    return;
  }
  if (m_menuOpen) {
    PostHideGameMenu();
  } else {
    PostShowGameMenu();
  }
}

// With a system the key state is read live; otherwise the flag remembered from the last mouse
// event stands in. CtrlHeld works the same way.
bool UserInput::ShiftHeld() const {
  CSystem* system = GetAppSystem();
  return system ? system->IsKeyDown(16) : m_shift;
}

bool UserInput::CtrlHeld() const {
  CSystem* system = GetAppSystem();
  return system ? system->IsKeyDown(17) : m_ctrl;
}

bool UserInput::LocalPlaying() const { return m_player && m_player->status == kPlayerPlaying; }

void UserInput::SetCursor(const char* name) {
  m_cursor = name;
  if (g_cursorManager) CursorManager::SetCursor(name);
}

void UserInput::SetHint(const char* text) {
  // The hover timer sets the hint again and again; an unchanged text leaves the help line
  // untouched.
  if (m_hint == text) return;
  m_hint = text;
  if (CZNTextLine* line = GetGameHelpLine()) line->SetText(text);
}

const char* UserInput::GetHint() const { return m_hint.c_str(); }

// --- Selections ---

void UserInput::Mark(const std::vector<uint16_t>& handles, bool on) {
  for (uint16_t h : handles) {
    CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    // Handles may outlive their objects, so one that no longer resolves is passed over.
    if (!o) continue;
    if (on) {
      o->AddFlags(kMapObjSelected);
    } else {
      o->RemoveFlags(kMapObjSelected);
    }
    // The marker reaches beyond the images: its area is redrawn.
    o->UpdateVisualPos();
  }
}

// Rebuilds current as the union of primary and secondary, moves the selection marks along, and
// returns whether the set of handles changed. Code that edits primary or secondary has to call
// this before current, the marks and the command list agree with them.
bool UserInput::UpdateSelection(bool refreshNow) {
  const std::vector<uint16_t> old = current.handles;
  Mark(old, false);
  current.Clear();
  current.AddAll(primary);
  current.AddAll(secondary);
  Mark(current.handles, true);
  // Sorted copies make the comparison independent of order: {5, 2} and {2, 5} count as the same
  // selection, and no list or bar is rebuilt.
  std::vector<uint16_t> a = old, b = current.handles;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a == b) return false;
  // The first handle new to the set flashes when it is a selected building
  // or item holder.
  for (uint16_t h : current.handles) {
    // The loop stops at the first new handle whatever it is: if that is a unit, a building further
    // down the list does not flash.
    if (std::find(old.begin(), old.end(), h) != old.end()) continue;
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (o && (o->dwFlags & 0x10000) && ((o->dwFlags & kMapObjBuilding) || KindOf<CZNItemHolder>(o)))
      AddSelectionHighlight(o);
    break;
  }
  m_selectionChanged = 1;
  if (refreshNow) {
    RebuildCommandList();
    RefreshBars();
  } else if (!m_refreshPosted) {
    // Several changes before the message arrives share one refresh; the flag is cleared when the
    // message is handled.
    m_refreshPosted = 1;
    const uint32_t now = Now();
    Post(kUserInputMsgRefresh, now, now);
  }
  return true;
}

// Adds to the selection and does not replace it; a caller that wants a fresh one runs
// ClearSelection first. Null, templates and objects the player can't see are refused, and the
// sound is kept for objects the player controls.
void UserInput::Select(CZNScriptObj* o, bool refreshNow) {
  if (!Selectable(o, m_player)) return;
  if (Controls(o, m_player)) PlaySelectSound(o);
  primary.Add(o->handle);
  UpdateSelection(refreshNow);
}

void UserInput::Deselect(uint16_t handle, bool refreshNow) {
  // The handle can be in either list or in both, and one left behind would bring the object back
  // into current.
  primary.Remove(handle);
  secondary.Remove(handle);
  UpdateSelection(refreshNow);
}

void UserInput::ClearSelection(bool refreshNow) {
  primary.Clear();
  secondary.Clear();
  // Emptied here as well because UpdateSelection skips the rebuild if nothing was selected, and
  // with refreshNow off it would come later.
  m_commands.clear();
  UpdateSelection(refreshNow);
}

void UserInput::RefreshSelections(bool refreshNow) {
  primary.Refresh();
  secondary.Refresh();
  UpdateSelection(refreshNow);
}

void UserInput::ProcessPending() {
  // Without a message queue (headless runs) the deferred refresh runs here.
  if (m_refreshPosted && !(m_queue || (GetAppSystem() && GetAppSystem()->GetQueue())))
    OnMessage(kUserInputMsgRefresh, nullptr);
  if (!m_ownerRefresh) return;
  // Cleared before the work, so a request made during the refresh is kept for the next call.
  m_ownerRefresh = 0;
  ++m_ownerRefreshes;
  RefreshSelections(false);
  // A change of owner leaves the handles the same, and UpdateSelection then reports no change and
  // rebuilds nothing. The change flag, the command list and the bars are therefore updated here
  // regardless.
  m_selectionChanged = 1;
  RebuildCommandList();
  RefreshBars();
}

void UserInput::OnObjectRemoved(uint16_t handle) {
  const bool listed = primary.Contains(handle) || secondary.Contains(handle) || current.Contains(handle) ||
                      committed.Contains(handle);
  if (!listed) return;
  // Among several selected objects the removed one leaves the current
  // selection (and its mark) at once; the only selected object stays there
  // so that the rebuild below sees the change and drops its commands.
  if (current.Contains(handle) && current.Count() > 1) {
    current.handles.erase(std::remove(current.handles.begin(), current.handles.end(), handle),
                          current.handles.end());
    Mark({handle}, false);
  }
  // The handle leaves committed without a command being queued, so the next CommitSelection does
  // not announce the removal of an object that is already gone.
  committed.handles.erase(std::remove(committed.handles.begin(), committed.handles.end(), handle),
                          committed.handles.end());
  primary.Remove(handle);
  secondary.Remove(handle);
  UpdateSelection(true);
}

// Queues the difference between committed and the present selection. With committed {1, 2} and
// primary {2, 3} it queues a filter, a removal of {1} and an addition of {3}, and leaves committed
// as {2, 3}. The box preview in secondary becomes part of primary on the way. Orders queued
// afterwards rely on these commands being ahead of them.
void UserInput::CommitSelection() {
  if (!m_player) return;
  committed.Refresh();
  primary.Refresh();
  primary.AddAll(secondary);
  secondary.Clear();
  // Queued on each commit, even if nothing was added or removed, and ahead of the other two.
  auto* filter = new CZNCmdSelFilter();
  filter->SetPlayer(m_player);
  Queue(filter);
  auto* remove = new CZNCmdSelRemove();
  remove->SetPlayer(m_player);
  // Walks a copy, because Remove changes the list inside the loop.
  for (uint16_t h : std::vector<uint16_t>(committed.handles))
    if (!primary.Contains(h)) {
      remove->handles.push_back(h);
      committed.Remove(h);
    }
  // An empty command is deleted here and never reaches the queue, so Queue does not take it over.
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

// Selects the stored group n, 0 to 9, or joins it to the selection if add is set. Returns 1 on
// success and 0 for a bad number, no player or a group that can't be commanded.
int32_t UserInput::SelectGroup(int32_t n, bool add) {
  if (n < 0 || n > 9 || !m_player) return 0;
  EndDrag();
  SecondarySound();
  if (!add) ClearSelection(true);
  // Announces the state before the group joins, which is empty unless add is set. The shortcut
  // command queued below then builds on a selection that matches this one.
  CommitSelection();
  const CZNSelection& group = m_player->groups[n];
  // A group that can't be commanded ends the call here; the clearing and the commit above have
  // already taken place.
  if (!group.IsCommandable()) return 0;
  primary.AddAll(group);
  PlaySelectSound(KindOf<CZNScriptObj>(primary.GetFirstObject()));
  m_selectionChanged = 1;
  UpdateSelection(true);
  auto* shortcut = new CZNCmdSelShortcut();
  shortcut->SetPlayer(m_player);
  shortcut->number = static_cast<uint8_t>(n);
  shortcut->add = add ? 1 : 0;
  Queue(shortcut);
  // The shortcut command stands for the group's members, so they are taken as announced; otherwise
  // the next CommitSelection would queue them a second time.
  committed.Assign(current);
  return 1;
}

void UserInput::RestoreSelectionFromPlayer() {
  ClearSelection(true);
  if (!m_player) return;
  // The controller takes the record as it is; control of shared units moves
  // only through the selection command at a tick, never from here.
  for (uint16_t h : std::vector<uint16_t>(m_player->selection.handles))
    Select(KindOf<CZNScriptObj>(GetObjectByHandle(h)), true);
  // The player's record becomes the base for later differences, including handles that Select
  // refused: the next commit then queues their removal.
  committed.Assign(m_player->selection);
  UpdateSelection(true);
}

// Fills m_commands for the current selection in two passes. Ordinary commands need one enabled
// object of a class that has them; sticky commands need the consent of the whole selection. The
// result is ordered by priority and the command bar is told to refresh.
void UserInput::RebuildCommandList() {
  m_commands.clear();
  if (!current.IsCommandable()) return;
  auto listed = [&](int32_t id) { return std::find(m_commands.begin(), m_commands.end(), id) != m_commands.end(); };
  auto objectsOf = [&](const CZNScriptClass* cls) {
    std::vector<CZNScriptObj*> out;
    for (uint16_t h : current.handles) {
      auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
      if (o && o->GetScriptClass() == cls) out.push_back(o);
    }
    return out;
  };
  for (const CZNScriptClass* cls : current.classes) {
    if (!cls) continue;
    const std::vector<CZNScriptObj*> objects = objectsOf(cls);
    for (uint32_t c : cls->Commands()) {
      const int32_t id = static_cast<int32_t>(c);
      // Two classes may offer the same command; it is listed once, where it first turned up as
      // enabled.
      if (listed(id)) continue;
      for (CZNScriptObj* o : objects)
        if (o->IsCommandEnabled(id)) {
          m_commands.push_back(id);
          break;
        }
    }
  }
  // The first class is enough as a source of candidates: a sticky command has to be present in the
  // class of each selected object, so one missing here could not qualify anyway.
  const CZNScriptClass* first = current.classes.empty() ? nullptr : current.classes.front();
  if (first) {
    for (uint32_t c : first->StickyCommands()) {
      const int32_t id = static_cast<int32_t>(c);
      if (listed(id)) continue;
      bool all = true;
      for (uint16_t h : current.handles) {
        auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
        if (!o) continue;
        // An object without a class gets an empty list, which rules the command out.
        const auto& common = o->GetScriptClass() ? o->GetScriptClass()->StickyCommands() : std::vector<uint32_t>();
        if (std::find(common.begin(), common.end(), c) == common.end() || !o->IsCommandEnabled(id)) {
          all = false;
          break;
        }
      }
      if (all) m_commands.push_back(id);
    }
  }
  if (m_commands.size() >= 2 && g_cmdRegistry) {
    // Lower numbers come first, and a command without info ranks as 17: priorities 20, none and 5
    // end up as 5, none, 20. The stable sort keeps equal priorities in the order found above.
    std::stable_sort(m_commands.begin(), m_commands.end(), [](int32_t a, int32_t b) {
      const TUCmdInfo* x = g_cmdRegistry->GetCommandInfo(a);
      const TUCmdInfo* y = g_cmdRegistry->GetCommandInfo(b);
      return (x ? x->priority : 17) < (y ? y->priority : 17);
    });
  }
  if (m_cmdBar) UIDeliver(m_cmdBar, kPanelMsgRefresh, 0, 0);
}

// Has no effect unless the local player is still playing. Hiding needs blocking: asking to hide
// without blocking leaves the hidden flag at 0.
void UserInput::BlockInput(bool block, bool hide) {
  if (!LocalPlaying()) return;
  m_blocked = block ? 1 : 0;
  m_hidden = block && hide ? 1 : 0;
  if (m_cmdBar) m_cmdBar->SetInputDisabled(m_blocked);
  if (m_upperBar) m_upperBar->SetInputDisabled(m_blocked);
  if (CZNZoomMapInterface* zoom = GetZoomMapInterface()) zoom->SetLocked(block);
  if (m_dragging) {
    EndDrag();
    SecondarySound();
  }
  // While input is blocked OnMapMouseEvent turns the button release away, so the capture and a
  // running drag have to be ended here.
  CaptureMouse(false);
  RefreshBars();
}

// --- Mouse ---

void UserInput::EndDrag() {
  m_dragging = 0;
  if (g_view) {
    // The old frame is invalidated before it is replaced, as its area can't be read back
    // afterwards. The new rectangle has its right edge left of its left edge, which marks it as
    // empty.
    g_view->InvalidateFrame(g_view->GetSelectionFrame());
    g_view->SetSelectionFrame(TRect{0, 0, -1, -1});
  }
}

// Speaks for the units of a finished box. It reads secondary, so it has to run before
// MergeSecondary empties that list.
void UserInput::SecondarySound() {
  if (secondary.Count() > 0 && secondary.IsCommandable())
    PlaySelectSound(KindOf<CZNScriptObj>(secondary.GetFirstObject()));
}

void UserInput::MergeSecondary() {
  primary.Refresh();
  primary.AddAll(secondary);
  secondary.Clear();
}

// Finds the target without side effects; PickObjectAt does the same search but also remembers the
// result.
CZNScriptObj* UserInput::FindTargetObject(const TPoint& screen) const {
  if (!g_view) return nullptr;
  CZNScriptObj* o = ScriptObjOf(g_view->PickObjectAt(screen, AcceptPick, nullptr));
  return IsTargetShown(o, screen) ? o : nullptr;
}

CZNScriptObj* UserInput::PickObjectAt(const TPoint& screen) {
  CZNScriptObj* o = FindTargetObject(screen);
  // SelectSameClass later starts from this handle. An empty spot stores 0xFFFF, so a double click
  // on bare ground selects nothing by class.
  m_underMouse = o ? o->handle : 0xFFFF;
  return o;
}

// Collects candidates from the map in a generous area, then tests each one in screen coordinates
// against the exact box. It adds to the given selection without clearing it, and an inverted box
// adds nothing.
void UserInput::CollectBox(const TRect& box, CZNSelection* into) const {
  CZNMap* map = GetCurrentMap();
  if (!map || !g_view || box.right < box.left || box.bottom < box.top) return;
  const TRect& b = g_view->GetScrollBounds();
  // The 512 margin lets in units whose map position lies outside the box although their image
  // reaches into it. The scroll bounds limit it: a left edge of 100 with bounds starting at 0
  // gives 0, not -412.
  const TRect wide{std::max(box.left - 512, b.left), std::max(box.top - 512, b.top),
                   std::min(box.right + 512, b.right), std::min(box.bottom + 512, b.bottom)};
  const TRect area = g_view->GetVisibleMapRect(wide);
  ObjFilter filter;
  filter.Init(LocalId(m_player), 0xFFFFFFFFu);
  ForEachSlotObjInRect(*map, area, filter.classMask, [&](MapSlotObj* slot) {
    // Objects without flag bits are skipped, which also keeps out the catapult marker.
    if (!slot->dwFlags || !PlayerMaskAccepts(filter, slot)) return;
    auto* o = KindOf<CZNScriptObj>(slot->AsPersistent());
    if (!o || (o->dwFlags & kMapObjTemplate) || !(o->dwFlags & kMapObjUnit)) return;
    if (o->GetUnitFlags() & kUnitNoSelect) return;
    const CZNEntity* e = o->GetEntity();
    if (!e) return;
    const TPoint s = MapToScreen(o->GetSmoothPos());
    if (s.x < box.left || s.x > box.right) return;
    const int32_t t = e->bounds.top;
    // Tests two heights of the image instead of the foot point. With the foot at y 200 and
    // bounds.top at -70, y1 is 200 - 28 = 172 and y2 is 200 - 20 = 180; either one inside the box
    // is enough.
    const int32_t y1 = s.y + 2 * t / 5, y2 = s.y + 2 * t / 7;
    if ((y1 >= box.top && y1 <= box.bottom) || (y2 >= box.top && y2 <= box.bottom)) into->Add(o->handle);
  });
}

// Fills secondary with units like the one last picked under the pointer, or with the army of its
// hero. The caller runs UpdateSelection to show the result, and MergeSecondary moves it into
// primary.
void UserInput::SelectSameClass() {
  auto* clicked = KindOf<CZNScriptObj>(UserInputObjectOf(m_underMouse));
  if (!clicked || (clicked->dwFlags & kMapObjTemplate) || !(clicked->dwFlags & kMapObjUnit) || clicked->IsDead())
    return;
  const CZNScriptClass* cls = clicked->GetScriptClass();
  secondary.Clear();
  // A unit of a hero's army selects that whole army.
  if (const CZNHero* hero = GetHeroOf(KindOf<CZNUnit>(clicked))) {
    for (uint16_t h : hero->army.handles) secondary.Add(h);
    secondary.Refresh();
    return;
  }
  // The viewport serves as the box, so matching units elsewhere on the map are not taken.
  if (g_view) CollectBox(g_view->GetViewport(), &secondary);
  if (!secondary.IsCommandable()) secondary.Clear();
  // Without a usable class id only the very same class matches; otherwise units of derived classes
  // match too.
  const bool exact = !cls || cls->GetId() == CZNScriptClass::kUnsetText;
  for (uint16_t h : std::vector<uint16_t>(secondary.handles)) {
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    const CZNScriptClass* c = o ? o->GetScriptClass() : nullptr;
    const bool keep = exact ? c == cls : (c && (c == cls || c->DerivesFrom(cls)));
    if (!keep) secondary.Remove(h);
  }
  secondary.Refresh();
}

void UserInput::MoveDrag() {
  // Comes before the drag test because the catapult marker has to follow the pointer without a
  // button held.
  UpdateCatapultPlacement();
  if (!m_dragging || !g_view) return;
  // Puts the corners in order, whichever way the mouse went: a drag from (300, 200) to (100, 250)
  // gives left 100, top 200, right 300, bottom 250.
  const TRect frame{std::min(m_dragStartView.x, m_mouseView.x), std::min(m_dragStartView.y, m_mouseView.y),
                    std::max(m_dragStartView.x, m_mouseView.x), std::max(m_dragStartView.y, m_mouseView.y)};
  g_view->InvalidateFrame(g_view->GetSelectionFrame());
  g_view->SetSelectionFrame(frame);
  g_view->InvalidateFrame(frame);
  // The preview starts from nothing on each move, so units the shrinking box has left drop out.
  secondary.Clear();
  CollectBox(frame, &secondary);
  // A box only ever previews controllable units.
  if (!secondary.IsCommandable()) secondary.Clear();
  UpdateSelection(true);
}

// Steps through the player's living heroes if one of them is the sole selected object, otherwise
// takes the one nearest to the pointer. The chosen hero replaces the selection and the view is
// centred on it.
void UserInput::HeroWheel(int32_t notches) {
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  MapObjList list;
  map->ForEachObjInRect(&list, map->rect, kMapObjHero, nullptr, 0, -1);
  std::vector<CZNScriptObj*> heroes;
  for (MapSlotObj* slot : list) {
    auto* o = KindOf<CZNScriptObj>(slot->AsPersistent());
    if (IsOwnLivingHero(o, m_player)) heroes.push_back(o);
  }
  if (heroes.empty()) return;
  CZNScriptObj* pick = nullptr;
  auto* only = current.Count() == 1 ? KindOf<CZNScriptObj>(current.GetFirstObject()) : nullptr;
  if (only && IsOwnLivingHero(only, m_player) && ClassIsNamed(only->GetScriptClass(), "Hero")) {
    // Sorting by handle, highest first, gives a fixed cycle whatever order the map query returns.
    std::stable_sort(heroes.begin(), heroes.end(),
                     [](const CZNScriptObj* a, const CZNScriptObj* b) { return a->handle > b->handle; });
    const auto at = std::find(heroes.begin(), heroes.end(), only);
    const int32_t n = static_cast<int32_t>(heroes.size());
    const int32_t i = at == heroes.end() ? 0 : static_cast<int32_t>(at - heroes.begin());
    // Only the sign of notches counts. The added n keeps the index from going negative: with 3
    // heroes, stepping back from 0 gives (-1 % 3 + 3) % 3 = 2, and stepping on from 2 gives 0.
    pick = heroes[static_cast<size_t>(((notches > 0 ? i + 1 : i - 1) % n + n) % n)];
  } else {
    int32_t best = 0;
    for (CZNScriptObj* o : heroes) {
      const int32_t d = o->EdgeDistanceToPoint(m_mouseMap.x, m_mouseMap.y);
      if (!pick || d < best) pick = o, best = d;
    }
  }
  ClearSelection(true);
  Select(pick, true);
  if (g_view) {
    const TPoint s = MapToScreen(pick->GetPos());
    g_view->CenterOn(s.x, s.y, nullptr);
  }
}

// Entry point for mouse and timer events of the map window. Returns 1 if the event was taken and 0
// if input is blocked, the zoom map is up, or the event means nothing here.
int32_t UserInput::OnMapMouseEvent(int32_t event, int32_t x, int32_t y, int32_t n, bool shift, bool ctrl) {
  m_shift = shift;
  m_ctrl = ctrl;
  // Handled ahead of the blocking test, so the cursor and the over-map flag are reset even while
  // input is blocked.
  if (event == kInputLeave) {
    SetCursor("default");
    m_mouseOverMap = 0;
    return 1;
  }
  if (m_blocked || !GetCurrentMap() || !g_view) return 0;
  if (m_zoomMapMode && event != kInputWheel) return 0;
  // Timer events carry no coordinates, so the stored position must not be overwritten for them.
  const bool timer = event == kInputSelectionWatch || event == kInputHoverRefresh || event == kInputEdgeScroll;
  if (!timer) {
    const TRect& v = g_view->GetViewport();
    TPoint p = g_view->ViewToScreen(TPoint{x, y});
    if (v.right >= v.left) {
      // With the mouse captured a drag may go beyond the window; clamping keeps the frame and the
      // stored map point inside the visible part.
      p.x = std::clamp(p.x, v.left, v.right);
      p.y = std::clamp(p.y, v.top, v.bottom);
    }
    m_mouseView = p;
    m_mouseMap = ScreenToMap(p);
  }
  switch (event) {
    case kInputEnter:
      m_mouseOverMap = 1;
      return 1;
    case kInputLDown:
      if (!m_pending) {
        m_dragging = 1;
        SetCursor("default");
        m_dragStartView = m_mouseView;
        m_dragStartMap = m_mouseMap;
        // Without shift a click starts a new selection. With shift it toggles: a selected object
        // is taken out, another one is added.
        if (!shift) ClearSelection(true);
        CZNScriptObj* o = PickObjectAt(m_mouseView);
        if (o && o->visual) {
          if (shift && current.Contains(o->handle)) {
            Deselect(o->handle, true);
          } else {
            Select(o, true);
          }
        }
      } else if (LocalPlaying() && current.Count() > 0 && current.IsCommandable()) {
        CZNScriptObj* target = FindTargetObject(m_mouseView);
        // With a command waiting for its target the click gives the order and neither selects nor
        // starts a drag.
        OrderWithPendingCommand(m_mouseMap, target ? target->handle : 0xFFFF);
      }
      CaptureMouse(true);
      return 1;
    case kInputLUp:
      CaptureMouse(false);
      // The order matters: the sound needs secondary as the drag left it, ctrl may then refill it
      // by class, and the merge empties it into primary before current is rebuilt.
      EndDrag();
      SecondarySound();
      if (ctrl) SelectSameClass();
      MergeSecondary();
      UpdateSelection(true);
      return 1;
    case kInputLDouble:
      EndDrag();
      SecondarySound();
      // The result stays in secondary for now; the button release that follows merges it into
      // primary.
      SelectSameClass();
      UpdateSelection(true);
      return 1;
    case kInputRDown:
      if (!LocalPlaying()) return 1;
      // The first right click only cancels a waiting command; it takes another one to give the
      // default order.
      if (m_pending) {
        SetPendingCommand(nullptr);
      } else {
        EndDrag();
        SecondarySound();
        OrderAtPoint();
      }
      return 1;
    case kInputMUp:
      if (CZNZoomMapInterface* zoom = GetZoomMapInterface()) zoom->Toggle();
      return 1;
    case kInputSelectionWatch:
      // Concerns a single object the player can't command: it is dropped once it is gone or out of
      // sight.
      if (!current.IsCommandable() && current.Count() == 1) {
        auto* o = KindOf<CZNScriptObj>(current.GetFirstObject());
        if (!o || (m_player && !o->IsVisibleTo(m_player))) ClearSelection(true);
      }
      MoveDrag();
      return 1;
    case kInputHoverRefresh:
      if (LocalPlaying() && m_mouseOverMap) UpdateHover(CtrlHeld());
      return 1;
    case kInputMove:
      // The window tree reports no entering: a move over the map window
      // means the pointer is over the map.
      m_mouseOverMap = 1;
      MoveDrag();
      return 1;
    case kInputEdgeScroll:
      MoveDrag();
      return 1;
    case kInputWheel:
      if (n == 0) return 0;
      HeroWheel(n);
      return 1;
    default:
      return 0;
  }
}

// --- Zoom map ---

void UserInput::EnterZoomMapMode() {
  EndDrag();
  SecondarySound();
  MergeSecondary();
  m_zoomMapMode = 1;
  CaptureMouse(false);
  SetCursor("default");
}

void UserInput::LeaveZoomMapMode() {
  m_zoomMapMode = 0;
  m_mouseOverMap = 0;
}

// The point is in map coordinates already and goes into the order unconverted, unlike the position
// OnMapMouseEvent receives.
int32_t UserInput::OnIconMouseEvent(int32_t event, const TPoint& point, uint16_t handle) {
  // The zoom-map mode is on exactly while the zoom map is shown (Show and
  // Hide enter and leave it).
  if (!m_zoomMapMode || m_blocked || !GetCurrentMap() || !g_view) return 0;
  if (event == kInputRDown) {
    if (m_pending) {
      SetPendingCommand(nullptr);
    } else if (LocalPlaying()) {
      OrderAtObject(point, handle);
    }
    return 1;
  }
  if (event != kInputLDown) return 0;
  if (m_pending) {
    if (LocalPlaying()) OrderWithPendingCommand(point, handle);
    return 1;
  }
  // A click on an icon replaces the selection, with shift or without; a click that hits no object
  // keeps it.
  if (auto* o = KindOf<CZNScriptObj>(UserInputObjectOf(handle))) {
    ClearSelection(true);
    Select(o, true);
  }
  UpdateSelection(true);
  return 1;
}

// --- Orders ---

void UserInput::CommandFeedback(uint16_t target, const TPoint& point, bool defaultOrder, bool ctrl) {
  auto* t = KindOf<CZNScriptObj>(UserInputObjectOf(target));
  // A living target flashes and a dead one shows nothing. For the ground, a chosen command always
  // gets the marker, while a default order gets it only if some selected class can act there.
  if (t) {
    if (!t->IsDead()) AddSelectionHighlight(t);
  } else if (!defaultOrder || CanDefaultCommandAt(current, point, ctrl)) {
    // The click marker: an object of the class "Feedback" that plays and
    // goes (counted for the tools and tests).
    CreateClickMarker(point);
    ++m_clickMarkers;
  }
  PlayCommandSound(RandomSelected(current));
}

// Queues a default order for the selection; what it turns into is decided when the command runs. A
// target of 0xFFFF means the ground at the point. Returns 0 without queuing anything if there is
// nothing to command.
int32_t UserInput::OrderAtObject(const TPoint& point, uint16_t target) {
  if (current.Count() == 0 || !current.IsCommandable() || !m_player) return 0;
  // Comes first so that the selection commands are in the queue ahead of the order that depends on
  // them.
  CommitSelection();
  auto* order = new CZNCmdDefault();
  order->SetPlayer(m_player);
  order->target = target;
  order->x = point.x;
  order->y = point.y;
  // Shift adds the order behind those already given; without it they are replaced.
  order->replace = m_shift ? 0 : 1;
  order->modifier = m_ctrl ? 1 : 0;
  CommandFeedback(target, point, true, m_ctrl);
  Queue(order);
  return 1;
}

void UserInput::OrderAtPoint() {
  if (current.Count() == 0 || !current.IsCommandable()) return;
  CZNScriptObj* target = FindTargetObject(m_mouseView);
  // A unit with a talk request for the target goes and talks instead: the
  // default order decides that when it runs (CZNCmdDefault).
  OrderAtObject(m_mouseMap, target ? target->handle : 0xFFFF);
}

// Sends the waiting command off without a target, for commands SetPendingCommand finds to need
// none.
void UserInput::QueuePending() {
  CommitSelection();
  ApplyCommandModifiers();
  // Read after ApplyCommandModifiers, which may delete the old command and put another in its
  // place.
  CZNCmdBase* command = m_pending;
  m_pending = nullptr;
  m_pendingUI = nullptr;
  if (command) {
    command->SetPlayer(m_player);
    Queue(command);
  }
}

// Takes ownership of the command and makes it wait for a target; null cancels the one waiting.
// After the game is over a new command is deleted at once. One that needs no target is queued
// right here and does not wait.
void UserInput::SetPendingCommand(CZNCmdBase* command) {
  CZNBasicGame* game = GetGame();
  if (command && game && game->IsGameOver()) {
    delete command;
    return;
  }
  // Setting the same command again must not delete it.
  if (m_pending != command) delete m_pending;
  m_pending = command;
  m_pendingUI = KindOf<CZNCmdUI>(command);
  bool immediate = false;
  if (m_pendingUI && m_pendingUI->info) {
    const TUCmdInfo* info = m_pendingUI->info;
    if (info->hasGroupDispatch && info->voidGroupDispatch) immediate = true;
    // One selected class that has the method with the object-only signature is enough to run the
    // command without asking for a target.
    for (const CZNScriptClass* cls : current.classes)
      if (!immediate && cls && cls->FindMethod(info->method.c_str(), GetRunnerSignature(kRunnerSigVoidObj)))
        immediate = true;
  } else if (auto* use = KindOf<CZNCmdUseItem>(command)) {
    auto* item = KindOf<CZNItem>(UserInputObjectOf(use->item));
    if (item && item->type && item->type->scripttarget == kItemTargetNone) immediate = true;
  }
  if (immediate) {
    QueuePending();
    return;
  }
  if (m_mouseOverMap) {
    UpdateHover(m_ctrl);
  } else {
    SetCursor("default");
  }
  RefreshBars();
  // The new command may start or end catapult placing, so the marker is created or removed to
  // match.
  UpdateCatapultPlacement();
}

// Writes the shift and ctrl state into the waiting command just before it is queued. It may
// replace m_pending, so callers have to read that pointer afterwards.
void UserInput::ApplyCommandModifiers() {
  auto* user = KindOf<CZNCmdUser>(m_pending);
  if (!user) return;
  user->modifier = m_ctrl ? 1 : 0;
  if (!m_pendingUI || !m_pendingUI->info || !m_pendingUI->info->trainCommand) {
    user->replace = m_shift ? 0 : 1;
    return;
  }
  // Ctrl turns a single train order into a multiple one that carries the same info, target and
  // point. A command that is multiple already is left as it is.
  if (m_ctrl && !KindOf<CZNCmdUIMultiple>(m_pending)) {
    auto* multiple = new CZNCmdUIMultiple();
    multiple->SetPlayer(m_player);
    multiple->info = m_pendingUI->info;
    multiple->modifier = m_pendingUI->modifier;
    multiple->target = m_pendingUI->target;
    multiple->x = m_pendingUI->x;
    multiple->y = m_pendingUI->y;
    int32_t count = 0;
    if (g_constIni) g_constIni->GetInt("GamePlay", "TrainMultipleCount", &count);
    // Only the low 8 bits are kept: 5 stays 5, 260 would become 4. Without the setting the count
    // is 0.
    multiple->count = static_cast<uint8_t>(count & 0xFF);
    delete m_pending;
    // Both pointers must move to the new command. The local user pointer refers to the deleted one
    // from here on, so the rest goes through m_pendingUI.
    m_pending = m_pendingUI = multiple;
  }
  // A train order always joins the queue.
  m_pendingUI->replace = 0;
}

int32_t UserInput::OrderWithPendingCommand(const TPoint& point, uint16_t target) {
  if (!m_pending) return 0;
  if (GetCatapultMarker()) {
    // A click on an unsuitable spot counts as handled but gives no order, and the command keeps
    // waiting for a better one.
    if (!m_catapultValid) return 1;
    if (m_zoomMapMode) return 0;
  }
  if (current.Count() == 0 || !current.IsCommandable()) return 0;
  CommitSelection();
  CommandFeedback(target, point, false, m_ctrl);
  if (auto* user = KindOf<CZNCmdUser>(m_pending)) {
    user->target = target;
    user->x = point.x;
    user->y = point.y;
  }
  ApplyCommandModifiers();
  CZNCmdBase* command = m_pending;
  m_pending = nullptr;
  m_pendingUI = nullptr;
  command->SetPlayer(m_player);
  Queue(command);
  // The command has been handed over, so there is nothing left to delete; the call resets the
  // cursor or hover, the bars and the catapult marker.
  SetPendingCommand(nullptr);
  return 1;
}

CZNMapObj* UserInput::GetCatapultMarker() const {
  auto* o = KindOf<CZNMapObj>(UserInputObjectOf(m_catapult));
  const CZNScriptClass* cls = o ? o->GetScriptClass() : nullptr;
  // The class is checked as well as the handle, so that an object which has since received the
  // same handle is not taken for the marker and deleted.
  return cls && cls->GetId() == "catapult_placing" ? o : nullptr;
}

bool UserInput::IsPlacingCatapult() const {
  return m_pendingUI && m_pendingUI->info && m_pendingUI->info->method == "build_catapult";
}

// Keeps the marker alive only while a catapult is being placed with the pointer over the map,
// moves it to the pointer, and works out m_catapultValid, which OrderWithPendingCommand checks
// before it gives the order.
void UserInput::UpdateCatapultPlacement() {
  if (!m_mouseOverMap || !IsPlacingCatapult()) {
    delete GetCatapultMarker();  // its visual goes with it
    m_catapult = 0xFFFF;
    return;
  }
  CZNMapObj* marker = GetCatapultMarker();
  if (!marker) {
    CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass("catapult_placing") : nullptr;
    CZNBasicGame* game = GetGame();
    if (!cls) {
      if (GetLog()->ErrorsEnabled()) GetLog()->Error("Can't find class catapult place feedback class");
      return;
    }
    // A local marker: an asynchronous handle on the local thread manager,
    // so that no machine's game state sees it.
    marker = new CZNMapObj(cls, true, false, game ? game->GetLocalThreadManager() : nullptr);
    marker->Init();
    // No flag bits: no map query of any class mask finds the marker, so the
    // game logic of this machine never meets it.
    marker->RemoveFlags(marker->dwFlags);
    m_catapult = marker->handle;
  }
  marker->SetPos(m_mouseMap, true, true);
  int32_t range = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", "CatapultBuildDistance", &range);
  const int64_t d = NearestObjectDistance(current.handles, m_mouseMap, 0x7FFFFFFF, nullptr);
  // The distance is squared, so the range is squared as well, in 64 bits: a range of 500 allows up
  // to 250000. One selected object near enough will do.
  bool valid = d <= static_cast<int64_t>(range) * range;
  CZNScriptClass* catapult = g_scRegistry ? g_scRegistry->FindClass("Catapult") : nullptr;
  CZNEntity* entity = catapult ? catapult->GetEntity() : nullptr;
  // Placement is tested with the entity of the real catapult, not with the marker's; if there is
  // none, this test is skipped.
  if (valid && entity && !TestEntityPlacement(entity, m_mouseMap.x, m_mouseMap.y)) valid = false;
  CZNMap* map = GetCurrentMap();
  if (valid && map && map->exploration && !map->exploration->IsExplored(m_mouseMap, LocalId(m_player)))
    valid = false;
  m_catapultValid = valid ? 1 : 0;
  marker->SetClassAnim(valid ? 0 : 1, false);
}

void UserInput::UpdateHover(bool ctrl) {
  // Not while a dialog or panel lies over the map window.
  const CZNGameWnd* w = MapWindow();
  const bool open = !w || (!w->FirstChild() && const_cast<CZNGameWnd*>(w)->IsRectUncovered(&w->Rect()));
  if (!open || current.Count() == 0 || !current.IsCommandable()) {
    if (!m_hint.empty()) {
      SetHint("");
      SetCursor("default");
    }
    return;
  }
  // Also refreshes the remembered object under the pointer.
  CZNScriptObj* target = PickObjectAt(m_mouseView);
  // A character some selected unit may talk to: a click sends it there,
  // so the cursor says a click does something.
  if (target && g_convWaitList && !m_pending) {
    std::deque<uint16_t> handles;
    current.CopyHandles(&handles);
    if (g_convWaitList->HasRequest(static_cast<uint16_t>(target->handle), handles)) {
      SetHint("");
      SetCursor("select");
      return;
    }
  }
  OnHover(m_mouseMap, target, ctrl);
}

// Sets hint and cursor for what a click would do now. A waiting command is checked against the
// target, an item asks for its kind of target, and with nothing waiting the default commands of
// the selected classes are compared.
void UserInput::OnHover(const TPoint& point, CZNScriptObj* target, bool ctrl) {
  if (const CZNGameWnd* w = MapWindow(); w && w->FirstChild()) return;
  const CZNScriptClass* targetClass = target ? target->GetScriptClass() : nullptr;
  if (m_pendingUI) {
    const TUCmdInfo* info = m_pendingUI->info;
    std::string text;
    if (info && HintFor(info, targetClass, &text)) {
      for (const CZNScriptClass* cls : current.classes) {
        CHandleObject* o = cls ? UserInputObjectOf(current.FindByClass(cls)) : nullptr;
        if (!o) continue;
        const int32_t verdict = target ? cls->VerifyOnObject(info->method.c_str(), o, target)
                                       : cls->VerifyAtPoint(info->method.c_str(), o, ScriptPoint{point.x, point.y});
        // A verdict of 0 means the command is allowed, and one class that allows it is enough.
        if (verdict == 0) {
          SetHint(text.c_str());
          SetCursor("select");
          return;
        }
      }
    }
    // No class accepted the target or there is no hint for it, so the command's failure text is
    // shown.
    SetHint(info ? Translated(info->failtext).c_str() : "");
    SetCursor("default");
    return;
  }
  if (auto* use = KindOf<CZNCmdUseItem>(m_pending)) {
    auto* item = KindOf<CZNItem>(UserInputObjectOf(use->item));
    const int32_t kind = item && item->type ? item->type->scripttarget : kItemTargetNone;
    if (kind == kItemTargetLocation) {
      SetHint(Translated("Select a location to use the item on").c_str());
    } else if (kind == kItemTargetObject) {
      SetHint(Translated("Select an object to use the item with").c_str());
    } else {
      SetHint("");
    }
    return;
  }
  if (m_pending || !g_cmdRegistry) return;
  TUDefaultCmd found;
  for (const CZNScriptClass* cls : current.classes) {
    CHandleObject* o = cls ? UserInputObjectOf(current.FindByClass(cls)) : nullptr;
    if (!o) continue;
    const TUDefaultCmd r = g_cmdRegistry->ResolveDefaultCommand(o, target, point, ctrl);
    if (!r.info) continue;
    if (!found.info) {
      // The classes disagree on the command: no single hint is right, so it is cleared. The cursor
      // comes from the first command, or from the second if the first has none.
      found = r;
    } else if (found.info != r.info) {
      SetHint("");
      const std::string& name = !found.info->cursor.empty() ? found.info->cursor : r.info->cursor;
      SetCursor(name.empty() ? "default" : name.c_str());
      return;
    } else if (ScriptClassIdLess()(r.targetClass, found.targetClass)) {
      // The same command with different target classes: the one that sorts first by id wins, so
      // the hint does not depend on the order of the selected classes.
      found = r;
    }
  }
  std::string text;
  if (!found.info || !HintFor(found.info, found.targetClass, &text)) {
    SetHint("");
    return;
  }
  SetHint(text.c_str());
  SetCursor(found.info->cursor.empty() ? "default" : found.info->cursor.c_str());
}

// --- Saved state ---

void UserInput::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "UserInput");
  // Takes the marks off the old objects and empties the lists before they are filled from the
  // stream.
  if (s->IsLoading()) ClearSelection(true);
  // Saving and loading share these calls, so their order is part of the saved format. The box
  // preview in secondary is not stored and starts out empty.
  primary.Persist(s);
  current.Persist(s);
  committed.Persist(s);
  int32_t blocked = m_blocked;
  s->PersistInt(&blocked, "blocked");
  if (!s->IsLoading()) return;
  secondary.Clear();
  m_zoomMapMode = 0;
  m_mouseOverMap = 0;
  m_selectionChanged = 1;
  // Has to come before LocalPlaying, which looks at m_player.
  if (primary.owner) m_player = primary.owner;
  // A game saved with input blocked comes back blocked and hidden.
  if (LocalPlaying()) {
    BlockInput(blocked != 0, blocked != 0);
    RefreshBars();
  }
  // The command list and the bars are rebuilt by the posted message, not during loading.
  if (!m_refreshPosted) {
    m_refreshPosted = 1;
    const uint32_t now = Now();
    Post(kUserInputMsgRefresh, now, now);
  }
}
