/*
 * Runs script-driven map objects: a queue of commands whose front one has its script in slot 0,
 * behaviour scripts in the slots above, and around them health, ownership, combat checks,
 * inventory, saving and class registration. When the slot 0 script ends or is killed,
 * OnScriptFinished drops the front command and starts the next, or a fresh idle one if the queue
 * is empty. New orders therefore take over by being queued first and killing the slot afterwards.
 * Death passes from Die to OnAnimEnd, which shows the animation and then deletes. Delete waits
 * while the object's own script or animation handler is still running.
 */
#include "game/objects/script_obj.h"

#include "game/objects/decor_obj.h"
#include "game/objects/druid.h"
#include "game/objects/flying_unit.h"
#include "game/objects/ghost.h"
#include "game/objects/hero.h"
#include "game/gameplay/sacrifice.h"
#include "game/objects/item_holder.h"
#include "game/objects/building.h"
#include "game/objects/catapult.h"
#include "game/objects/settlement.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/log.h"
#include "foundation/text_convert.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/removal_hooks.h"
#include "game/objects/object_controls.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/map_object_factory.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/scriptapi/group_query.h"
#include "game/map/map_objects_file.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/store_bin.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "game/map/xml_out.h"
#include "game/view/entity.h"
#include "game/view/object_visuals.h"
#include "game/view/visible_entity.h"
#include "game/view/fog.h"
#include "game/view/highlights.h"
#include "foundation/file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "script/script_arg.h"

DM_DEFINE_CLASS(CZNScriptObj)

namespace {

// SetDebug marks an object by storing the current number, so one increment outdates the marks it
// stored before, without a walk over the objects.
uint32_t g_debugGeneration = 1;
// Set by Delete while the object's own script slice runs; the slice's end
// deletes the object.
bool g_deleteAtSliceEnd = false;

// Delay before the first rescue scan and between later ones; RescueThread reschedules itself with
// it while the owner stays a rescue player.
constexpr uint32_t kRescueInterval = 998;

// Scripts receive their object as a handle reference, not as a pointer.
ScriptArg SelfArg(const CHandleObject* o) { return ScriptArg::Ref(ScriptRef{o->handle, 0}); }

// A missing class reads as 0, so callers need no null test of their own. What GetInt answers is
// passed on unchanged, kUnsetInt included.
int32_t ClassInt(const CZNScriptClass* c, ClassIntProp p) { return c ? c->GetInt(p) : 0; }

// Decides whether a command is paid for and refunded; one without a description costs nothing.
bool HasCost(const TUCmdInfo* d) { return d && (d->costgold || d->costfood || d->costpop); }

}  // namespace

uint32_t GetDebugGeneration() { return g_debugGeneration; }
void ClearDebug() { ++g_debugGeneration; }

// The combat values are the object's own copies and may drift from the class later; without a
// class they are all 0. A class with maxhealth 75 gives an object with health 75 of 75.
CZNScriptObj::CZNScriptObj(CZNScriptClass* c, ThreadManager* manager, bool sync)
    : CZNMapObj(c, true, sync, manager) {
  health = maxhealth = ClassInt(c, kClassPropMaxHealth);
  sight = ClassInt(c, kClassPropSight);
  range = ClassInt(c, kClassPropRange);
  minrange = ClassInt(c, kClassPropMinRange);
  minattack = ClassInt(c, kClassPropMinAttack);
  maxattack = ClassInt(c, kClassPropMaxAttack);
  defensemelee = ClassInt(c, kClassPropDefenseSlash);
  defenserange = ClassInt(c, kClassPropDefensePierce);
  CZNBasicGame* game = GetGame();
  // Without a game object, as in tools, the progress clock starts at 0.
  m_progressStart = game ? game->GetGameTimeValue() : 0;
}

// The items go with their owner: each leaves the inventory first, so that
// its destruction does not look for itself there.
CZNScriptObj::~CZNScriptObj() {
  // A kept object that goes leaves the store bin at once: its handle may be
  // reused by a new object before the next sweep.
  if (handle != 0xFFFF) ScriptObjStoreBin::RemoveHandle(handle);
  // The queue owns its commands. They are freed directly here, without the refund and the
  // end-of-command script that KillCommand brings.
  for (CZNCmd* c : m_queue) delete c;
  m_queue.clear();
  std::vector<CZNItem*> items;
  items.swap(m_items);
  for (CZNItem* item : items) {
    item->owner = nullptr;
    delete item;
  }
}

// The owner record decides when there is one. Otherwise the lowest set bit of the low 16 flags
// counts: 0x0008 gives player 3. The answer -1 means no player, so it has to be tested before it
// is used as an index into relations.
int32_t CZNScriptObj::GetPlayerNumber() const {
  if (m_owner) return m_owner->ID();
  // Without a player record (tests, tools) the owner bit of dwFlags holds.
  for (int32_t i = 0; i < 16; ++i)
    if (dwFlags & (1u << i)) return i;
  return -1;
}

// --- Threads and scripts ---

uint32_t CZNScriptObj::GetThreadCount() { return CZNScriptable::GetThreadCount() + 2; }

// The animation and rescue threads are handled here; other valid ids go to the base class, which
// runs the script slots.
void CZNScriptObj::OnThread(ThreadRecord* record) {
  const uint32_t id = record->threadId;
  if (id == kThreadMapObjAnim) {
    // Delete looks at this count and, while it is above zero, only notes the request, so that
    // AnimThread does not return into a freed object. It is a count rather than a flag so that
    // nested calls wait for the outermost one.
    ++m_inAnimThread;
    AnimThread(record);
    --m_inAnimThread;
    // A Delete from inside the handler waits until it has returned.
    if (m_deleteAfterAnim && !m_inAnimThread) {
      m_deleteAfterAnim = 0;
      // Frees this object: after it the method may only return, without touching a member.
      DeleteNow();
    }
    return;
  }
  if (id == kThreadScriptObjRescue) {
    RescueThread(record);
    return;
  }
  if (id == kInvalidThreadId) {
    ReportInvalidThreadId(id);
    return;
  }
  CZNScriptable::OnThread(record);
}

void CZNScriptObj::Init() {
  CZNMapObj::Init();
  // While a game loads or in the editor no script starts here; StartBehaviorScript repeats the
  // start when it is called later.
  if (g_shell.loading || g_shell.editor) return;
  // Acts as if slot 0 had just finished. The queue of a new object is empty, so this ends in
  // StartNextCommand creating and running the idle command.
  OnScriptFinished(0, false);
  StartBehaviors();
}

void CZNScriptObj::StartBehaviors() {
  if (!m_class) return;
  for (uint32_t i = 0; i < m_class->GetBehaviorCount(); ++i) {
    std::string name;
    // A behaviour without a script leaves its slot unused; the later ones keep their numbers,
    // because RestartBehaviorScript computes the index back from the slot.
    if (!m_class->GetBehaviorScript(i, &name)) continue;
    const ScriptArg self = SelfArg(this);
    // Slot 0 belongs to the orders, so behaviour i runs in slot i + 1: a class with three
    // behaviours fills slots 1, 2 and 3. One that fails to start is logged and the rest still
    // start.
    if (StartScript(static_cast<int32_t>(i) + 1, name.c_str(), 0, 100, &self, 1))
      GetLog()->Error("Error starting Behavior Script");
  }
}

void CZNScriptObj::StartBehaviorScript() {
  if (!g_shell.loading && !g_shell.editor) {
    OnScriptFinished(0, false);
    StartBehaviors();
  }
  // Each item takes a new synchronised handle.
  for (CZNItem* item : m_items) {
    // The old handle is given back before the new one is taken; 0xFFFF means the item has none.
    if (item->handle != 0xFFFF) FreeHandle(item->handle);
    item->handle = AllocSyncHandle(item);
  }
}

// Does two jobs. For slot 1 and up it starts the behaviour again, since behaviours go on for as
// long as the object lives: slot 3 looks up behaviour 2. For slot 0 it restarts nothing, but runs
// the end-of-command script of the front order and stops the animation that order was using.
void CZNScriptObj::RestartBehaviorScript(int32_t slot, bool killed) {
  if (slot >= 1) {
    std::string name;
    if (!m_class || !m_class->GetBehaviorScript(static_cast<uint32_t>(slot - 1), &name)) return;
    if (killed) GetLog()->Error("Restarting behavior script: %s", name.c_str());
    const ScriptArg self = SelfArg(this);
    // One ms later rather than at once: a behaviour script that returns
    // without waiting would otherwise run again within the same game time
    // forever.
    if (StartScript(slot, name.c_str(), 1, 100, &self, 1))
      GetLog()->Error("Can't Run behavior script: %s", name.c_str());
    return;
  }
  // The finished command is still at the front here; OnScriptFinished removes it after this call,
  // so its script can still be looked up by method.
  if (!m_queue.empty()) FinishFrontCommand();
  // Dying and dead are left out on purpose of the order of events in OnAnimEnd: it kills the last
  // command right after starting the death animation, and stopping animations for those actions
  // would cut it off.
  switch (m_action) {
    case kActionAttacking: case kActionIdleAnim: case kActionTaunt: case kActionPlayAnim: case kActionCatapultTurn:
      StopAnim();
      m_action = kActionNone;
      break;
    default:
      break;
  }
}

// The queue must not be empty.
void CZNScriptObj::FinishFrontCommand() {
  CZNCmd* front = m_queue.front();
  CmdTextScope texts(front->description);
  // m_cancelling becomes the script's bCanceled: KillCommand sets it around the kill of the front
  // command, and it is false when the order's script ended by itself.
  if (m_class) m_class->RunOnFinish(front->method.c_str(), this, m_cancelling);
}

// The finishing step of every script slot. Behaviours are done after the restart; for slot 0 the
// order matters: end-of-command script first, then the command leaves the queue and is freed, then
// the next one starts.
void CZNScriptObj::OnScriptFinished(int32_t slot, bool killed) {
  RestartBehaviorScript(slot, killed);
  if (slot != 0) return;
  bool idleReturned = false;
  if (!m_queue.empty()) {
    CZNCmd* front = m_queue.front();
    // A killed idle does not count, because it ended to make room for an order, and that order
    // should start without the extra delay.
    idleReturned = !killed && front->method == "idle";
    m_queue.pop_front();
    delete front;
  }
  m_idleReturned = idleReturned;
  // A dead object takes up no further order, not even idle, so the commands still queued stay
  // where they are until it is deleted.
  if (!IsDead()) StartNextCommand();
  m_idleReturned = false;
}

// Answers 1 when it has freed the object, which must not be touched after that, and 0 when the
// object lives on. The flag is shared by all objects, so it is cleared before the deletion; left
// set, it would delete the next object whose slice ends.
int32_t CZNScriptObj::OnScriptSliceEnd(int32_t, uint32_t) {
  if (!g_deleteAtSliceEnd) return 0;
  g_deleteAtSliceEnd = false;
  DeleteNow();
  return 1;
}

// --- Orders ---

void CZNScriptObj::StartNextCommand() {
  // m_method still names the previous order at this point. Leaving stand_position clears it before
  // RecalcStats, so the recalculation already sees the order gone; entering it recalculates again
  // after Execute, when the new method is in place.
  const bool unit = (dwFlags & kMapObjUnit) != 0;
  if (unit && m_method == "stand_position") {
    m_method.clear();
    RecalcStats();
  }
  if (m_queue.empty()) {
    // Idle is a real queued command, made here whenever nothing else waits, so the code that ends
    // orders needs no special case for it.
    CZNCmd* idle = CreateCommand(this, "idle", 0, CmdArgs());
    if (!idle) {
      // The class should have one; without it the slot stays empty.
      GetLog()->Error("No idle method for script class %s", m_class ? m_class->GetId().c_str() : "");
      m_method.clear();
      return;
    }
    // An idle script such as { Note(5); } returns without waiting. Started again with no delay it
    // would end and restart without game time moving on; the delay of 1 prevents that.
    if (m_idleReturned) idle->minStartDelay = 1;
    // Queued and named before Execute, so whatever the script does at its start finds the command
    // at the front and m_method set.
    m_queue.push_back(idle);
    m_method = "idle";
    idle->Execute();
    return;
  }
  CZNCmd* front = m_queue.front();
  m_method = front->method;
  front->Execute();
  if (unit && m_method == "stand_position") RecalcStats();
}

// On true the queue owns c; on false nothing was queued or freed and c still belongs to the
// caller. With replace, a queue of walk, work, carry given gather shrinks to walk, becomes walk,
// gather, and the kill of walk then starts gather.
bool CZNScriptObj::GiveCommand(CZNCmd* c, bool replace) {
  if (!c || !OnCommandAdd(c)) return false;
  c->owner = this;
  if (replace) {
    ClearCommands(false);
    m_queue.push_back(c);
    // The new command must be queued before the kill: the finishing step looks for a successor at
    // once and would otherwise create an idle command.
    KillCommand(0);
  } else {
    m_queue.push_back(c);
    // An idle script may loop forever, so it is killed to let the new order begin; any other
    // running order is left to finish first.
    if (m_method == "idle") KillCommand(0);
  }
  return true;
}

// Queues without starting or killing anything, even while the object idles. At the front means
// behind the running command: a, b with c at the front becomes a, c, b. On false c stays with the
// caller.
bool CZNScriptObj::AddCommand(CZNCmd* c, bool atFront) {
  if (!c || !OnCommandAdd(c)) return false;
  c->owner = this;
  if (atFront && !m_queue.empty()) {
    m_queue.insert(m_queue.begin() + 1, c);
  } else {
    m_queue.push_back(c);
  }
  return true;
}

// Goes from the back so that the remaining indices stay valid and the running command falls last,
// when no waiting order is left for the finishing step to start. With includingRunning a living
// object therefore ends up on a new idle command, not with an empty queue.
void CZNScriptObj::ClearCommands(bool includingRunning) {
  const int32_t last = includingRunning ? 0 : 1;
  for (int32_t i = static_cast<int32_t>(m_queue.size()) - 1; i >= last; --i) KillCommand(static_cast<uint32_t>(i));
}

// Answers how many commands are left, counting one that started because of the kill: killing the
// only order of a living object that has an idle method gives 1.
int32_t CZNScriptObj::KillCommand(uint32_t i) {
  if (i >= m_queue.size()) return static_cast<int32_t>(m_queue.size());
  // Without a script in slot 0 the queue is not touched and the answer is 0, for waiting commands
  // too.
  if (!GetScriptThread(0)) return 0;
  CZNCmd* c = m_queue[i];
  // The refund comes first, while c still exists; both ways below end with c freed.
  if (HasCost(c->description)) OnCommandRemove(c);
  if (i > 0) {
    m_queue.erase(m_queue.begin() + i);
    delete c;
    return static_cast<int32_t>(m_queue.size());
  }
  // The front command is not erased here. Stopping the script runs OnScriptFinished, which calls
  // the end-of-command script with the cancel flag, removes and frees the command and starts the
  // next. c must not be used after StopScript.
  m_cancelling = true;
  StopScript(0, true, true);
  m_cancelling = false;
  return static_cast<int32_t>(m_queue.size());
}

// Puts a command in front of the running one, which starts anew later: walk, work interrupted by
// carry becomes carry, walk, work. The queue must not be empty. Unlike GiveCommand it does not go
// through OnCommandAdd, so nothing is paid or verified.
void CZNScriptObj::InterruptFrontCommand(CZNCmd* command) {
  CZNCmd* front = m_queue.front();
  // The running order's script stops without its slot's finishing step, so
  // it stays queued; its end-of-command script sees bCanceled 1.
  StopScript(0, false, false);
  m_cancelling = true;
  {
    CmdTextScope texts(front->description);
    if (m_class) m_class->RunOnFinish(front->method.c_str(), this, true);
  }
  InsertFrontCommand(command);
  StartNextCommand();
  m_cancelling = false;
}

// Takes the true front place, unlike AddCommand, and starts nothing; starting it is the caller's
// part.
void CZNScriptObj::InsertFrontCommand(CZNCmd* c) {
  if (!c) return;
  c->owner = this;
  m_queue.push_front(c);
}

// The answer is the queue position KillCommand takes, 0 being the running order and -1 none; with
// several of the same id the earliest is found.
int32_t CZNScriptObj::FindCommand(int32_t id) const {
  for (size_t i = 0; i < m_queue.size(); ++i)
    if (m_queue[i]->id == id) return static_cast<int32_t>(i);
  return -1;
}

// Payment comes before the verifier, and a refusal by the verifier refunds it, so a refused
// command costs nothing. RefundCommand is reached for free commands as well.
bool CZNScriptObj::OnCommandAdd(CZNCmd* c) {
  const TUCmdInfo* d = c->description;
  if (!d) return true;
  if (HasCost(d) && !PayCommand(c)) return false;
  if (RunAddRemoveVerifier(d, this, true)) return true;
  RefundCommand(c);
  return false;
}

// Mirror of OnCommandAdd: the refund happens whatever the verifier answers.
bool CZNScriptObj::OnCommandRemove(CZNCmd* c) {
  const TUCmdInfo* d = c->description;
  if (!d) return true;
  RefundCommand(c);
  return RunAddRemoveVerifier(d, this, false);
}

int32_t CZNScriptObj::GetCommandDelay(const TUCmdInfo* d) const { return d ? d->execdelay : 0; }
// This class has nothing to pay with; answering true lets OnCommandAdd go on to the verifier.
bool CZNScriptObj::PayCommand(CZNCmd*) { return true; }
void CZNScriptObj::RefundCommand(CZNCmd*) {}

// m_cmdEnabled at 0 switches off all commands at once and leaves the list of single disabled ones
// as it is.
bool CZNScriptObj::IsCommandEnabled(int32_t id) const {
  return m_cmdEnabled != 0 && std::find(m_disabled.begin(), m_disabled.end(), id) == m_disabled.end();
}

// Both rebuild the interface's command list (local presentation only).
void CZNScriptObj::DisableCommand(int32_t id) {
  // Keeps an id from entering the list twice.
  if (!IsCommandEnabled(id)) return;
  m_disabled.push_back(id);
  RebuildSelectionCommands();
}

void CZNScriptObj::EnableCommand(int32_t id) {
  m_disabled.erase(std::remove(m_disabled.begin(), m_disabled.end(), id), m_disabled.end());
  RebuildSelectionCommands();
}

// --- Deletion ---

void CZNScriptObj::Delete() {
  // The interpreter is still working for this object, so freeing it now would pull it away
  // underneath. OnScriptSliceEnd carries the deletion out.
  if (CurrentScriptable == this) {
    g_deleteAtSliceEnd = true;
    return;
  }
  // OnThread picks this up once the handler has returned; until then the object remains valid.
  if (m_inAnimThread) {
    m_deleteAfterAnim = 1;
    return;
  }
  DeleteNow();
}

// The object leaves every player's selection and control groups and the
// interface's selections first.
void CZNScriptObj::DeleteNow() {
  RemoveObjectFromSelections(this);
  // The threads go before the memory does, or a scheduled one would later fire on a freed object.
  KillAllThreads();
  delete this;
}

// Takes the object out of the game without freeing it; the memory stays with the caller. The
// handle is given back last and set to 0xFFFF, which also tells the destructor that there is no
// store bin entry to remove.
void CZNScriptObj::Remove() {
  RemoveObjectFromSelections(this);
  KillAllThreads();
  RemoveFromRegistryQueries(this);
  CZNMapObj::RemoveFromMap();
  if (handle != 0xFFFF) {
    FreeHandle(handle);
    handle = 0xFFFF;
  }
}

// --- Health and death ---

void CZNScriptObj::SetHealth(int32_t value) { health = value; }

// Answers whether the object is dead afterwards. Messengers take no damage, and one already dead
// answers true without a second Die.
bool CZNScriptObj::Damage(int32_t amount) {
  if (dwFlags & kMapObjMessenger) return false;
  if (IsDead()) return true;
  // The loss is capped at the health left: 50 damage against health 30 gives 0, so the test for
  // exactly 0 below catches every overkill.
  SetHealth(health - std::min(health, amount));
  if (health == 0) {
    // Die may delete the object at once (a unit in a garrison stands on no
    // map and has no death to show): it is not touched again.
    Die();
    return true;
  }
  return IsDead();
}

// Losses take the whole path through Damage, including death. Gains stop at the maximum: 70 plus
// 10 with maxhealth 75 gives 75.
bool CZNScriptObj::ChangeHealth(int32_t delta) {
  if (delta < 0) return Damage(-delta);
  SetHealth(std::min(health + delta, maxhealth));
  return false;
}

void CZNScriptObj::OnAttacked(CZNScriptObj*) {}

void CZNScriptObj::Die() {
  SetHealth(0);
  RemoveObjectFromSelections(this);
  // Runs before the animation and the order are touched, so the script still finds the object's
  // last order in place.
  if (m_class) m_class->RunOnDie(this);
  StopAnim();
  SetClassAnim(0, false);
  ScheduleAnimThread(1);
  // The order is only parked here; OnAnimEnd ends it once the death animation has started.
  if (IsScriptRunning(0)) SuspendScript(0);
  m_action = kActionDying;
  m_method.clear();
}

void CZNScriptObj::SetAction(int32_t action) {
  m_action = action;
  // With no animation playing there would be no end to act on the new action, so the step is taken
  // at once.
  if (IsAnimDone()) OnAnimEnd();
}

void CZNScriptObj::OnAnimEnd() {
  // Scripts may have changed the action since Die, so a dead object is forced back on the path to
  // deletion: dying when it has animation 8 to show, else dead at once.
  if (IsDead() && m_action != kActionDead) m_action = AnimOf(8) ? kActionDying : kActionDead;
  switch (m_action) {
    case kActionDying: {
      const int32_t anim = PickAnimVariant(GetEntity(), 8);
      StartAnim(anim, kNowhere, kNowhere, 0, 0);
      // Ended while the action is still dying, so that the finishing step leaves the new animation
      // alone; since the object is dead, no next order starts. The action then becomes dead, and
      // the end of this animation deletes the object.
      if (GetScriptThread(0)) KillCommand(0);
      m_action = kActionDead;
      break;
    }
    case kActionPlayAnim:
      // Passed twice: the end of the earlier animation starts the requested one, and the end of
      // that one finds -1 and resumes the script. Numbers are one above the index, so 1 starts
      // animation 0.
      if (m_playAnimNumber >= 0) {
        const int32_t number = m_playAnimNumber;
        m_playAnimNumber = -1;
        // An animation that cannot start would leave the script parked
        // for good: it resumes at once instead.
        if (StartAnim(number - 1, kNowhere, m_playAnimLook, 0, 0) != 0) break;
      }
      ResumeScript(0);
      m_action = kActionNone;
      break;
    case kActionDead:
      Delete();
      break;
    default:
      break;
  }
}

// --- Owner ---

void CZNScriptObj::ExploreAt(const TPoint& p) {
  CZNMap* map = GetCurrentMap();
  if (!m_owner || !map || !map->exploration) return;
  map->exploration->ExploreAround(p.x, p.y, sight, m_owner->viewflags);
}

// Numbers outside 0 to 15 are ignored. The order of steps matters: flags and owner must be new
// before the visuals and the exploration are brought up to date.
void CZNScriptObj::SetPlayer(int32_t p) {
  if (p < 0 || p > 15) return;
  // The orders are cancelled while m_owner is still the old player, so refunds and end-of-command
  // scripts run under the one who gave them.
  if (m_owner && !(dwFlags & kMapObjTemplate)) ClearCommands(true);
  m_owner = GetGamePlayer(p);
  if (m_owner && m_owner->status == kPlayerNotPlaying) m_owner->status = kPlayerPlaying;
  // The low 16 flags hold one bit per player and exactly one may be set: player 3 leaves 0x0008.
  RemoveFlags(0xFFFF);
  AddFlags(1u << p);
  // A selected object asks the interface for one deferred re-evaluation.
  if (dwFlags & kMapObjSelected) RefreshSelectionOwner();
  UpdateVisual();
  // The owner's colours (and the selection ring) are redrawn where it stands.
  UpdateVisualPos();
  if (IsOnMap() && !(dwFlags & kMapObjTemplate)) ExploreAt(GetPos());
  // A rescue player's object starts looking for a unit to join, except for the three classes named
  // here.
  if (m_owner && m_owner->control == kControlRescue && m_class) {
    const std::string& name = m_class->GetId();
    if (name != "WatchEye" && name != "WatchEyeSmall" && name != "FakeTower")
      Schedule(kThreadScriptObjRescue, kRescueInterval);
  }
}

// Explores only on a real change of place, and not for templates or blind objects; being put
// nowhere reveals nothing.
void CZNScriptObj::SetPos(const TPoint& p, bool markDirty, bool updateVisual) {
  if (m_owner && (p.x != x || p.y != y) && !IsNowhere(p) && !(dwFlags & (kMapObjTemplate | kMapObjBlind)))
    ExploreAt(p);
  CZNMapObj::SetPos(p, markDirty, updateVisual);
}

// The values are copied after SetPlayer and the base copy, so they have the last word. Orders,
// items and disabled commands are not copied here.
CZNMapObj* CZNScriptObj::CopyTo(CZNMapObj* other) {
  CZNScriptObj* o = KindOf<CZNScriptObj>(other);
  if (!o) return CZNMapObj::CopyTo(other);
  if (m_owner) o->SetPlayer(m_owner->ID());
  CZNMapObj::CopyTo(o);
  o->health = health;
  o->maxhealth = maxhealth;
  o->sight = sight;
  o->range = range;
  o->minrange = minrange;
  o->minattack = minattack;
  o->maxattack = maxattack;
  o->defensemelee = defensemelee;
  o->defenserange = defenserange;
  return o;
}

void CZNScriptObj::RescueThread(ThreadRecord* record) {
  // Returning without a reschedule ends the thread, for instance when the object has changed hands
  // by other means.
  if (g_shell.editor || !m_owner || m_owner->control != kControlRescue) return;
  CZNMap* map = GetCurrentMap();
  if (map && IsOnMap()) {
    MapObjList list;
    map->ForEachObjInCircle(&list, GetPos(), sight, 0xFFFFFFFFu, nullptr, 0, GetPlayerNumber());
    for (MapSlotObj* slotObj : list) {
      CZNScriptObj* o = dynamic_cast<CZNScriptObj*>(slotObj);
      // What can take the object over is a living unit of another player that is no template;
      // player 14, the fallback owner in LoadProperties, and animals are passed over. The first
      // match in the list wins.
      if (!o || o == this || !(o->dwFlags & kMapObjUnit) || o->IsDead() || (o->dwFlags & kMapObjTemplate)) continue;
      const int32_t p = o->GetPlayerNumber();
      if (p < 0 || p == GetPlayerNumber() || p == 14) continue;
      if (IsOfClass(o->GetScriptClass(), "Animal")) continue;
      // No reschedule is needed after this: SetPlayer starts the thread again itself if the new
      // owner is a rescue player too.
      SetPlayer(p);
      return;
    }
  }
  RescheduleThread(record, kRescueInterval);
}

// --- Visibility, names, debug ---

void CZNScriptObj::UpdateVisual() {
  CZNMapObj::UpdateVisual();
  // Colour layer 0: player-colour images take the owner's ramp (number + 1);
  // a living soldier that is no hero is tinted by its level.
  if (visual) {
    ShaderOpList& ops = visual->GetDrawParams()->image.ops;
    // Built from nothing on each call, so repeated updates do not pile up layers. Ramp 0 results
    // for an object without a player, since -1 + 1 is 0.
    ops.Clear();
    ops.Add(SHADER_OP_PLAYER_RAMP, GetPlayerNumber() + 1);
    const auto* unit = KindOf<CZNUnit>(this);
    if (unit && !IsDead() && (dwFlags & kMapObjUnit) && !(dwFlags & kMapObjHero) && IsOfClass(m_class, "Military"))
      ops.Add(SHADER_OP_GREY_TINT, unit->GetLevel());
  }
  auto* v = dynamic_cast<CZNVisibleObj*>(visual);
  if (!v) return;
  if (!g_shell.editor && (dwFlags & kMapObjTemplate)) {
    v->SetHidden(1);
    return;
  }
  v->SetMarkerColour(GetSelectionColor());
  ApplyFogAndHighlight(v);
  if (m_class && m_class->GetInt(kClassPropCanBeInvisible) > 0) v->SetOpacity((dwFlags & kMapObjHidden) ? 50 : 100);
  // The bar is switched off first, so each return below leaves the object without one.
  v->SetBar(-1, 0, 0);
  if (g_healthBarMode == 0 || g_shell.editor || IsDead() || maxhealth <= 0 || !IsOfClass(m_class, "Unit") ||
      IsOfClass(m_class, "PeasantAmbient") || IsOfClass(m_class, "ShipL") || IsOfClass(m_class, "ShipS"))
    return;
  const int64_t radius = std::max(ClassInt(m_class, kClassPropRadius), 0);
  // The full bar is twice the radius long. With radius 16 and maxhealth 75, health 75 gives 32
  // (green, 992), health 30 gives 12 (above a quarter, 32736) and health 15 gives 6 (red, 0x7C00).
  // The 64-bit type keeps the product from overflowing.
  const int64_t t = radius * health * 2 / maxhealth;
  int32_t colour = radius < t ? 992 : radius / 2 < t ? 32736 : 0x7C00;
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  const int32_t p = GetPlayerNumber();
  if (local && p >= 0 && (g_healthBarMode == 2 || g_healthBarMode == 3)) {
    const bool hostile = (local->relations[p] & 1) == 0 && m_owner != local;
    // Mode 2 gives hostile objects the fixed colour 16912, mode 3 gives it to the others, the
    // local player's own included.
    if (hostile == (g_healthBarMode == 2)) colour = 16912;
  }
  const int32_t offset = m_class->GetInt(kClassPropHealthBarOffset);
  // The bar takes 16-bit values, hence the clamps; an unset offset counts as 0.
  v->SetBar(colour, static_cast<int16_t>(std::clamp<int64_t>(t, 0, 0x7FFF)),
            static_cast<int16_t>(offset == CZNScriptClass::kUnsetInt ? 0 : std::clamp(offset, -0x8000, 0x7FFF)));
}

bool CZNScriptObj::IsVisibleTo(const CZNPlayer* player) {
  if (m_class && m_class->GetId() == "DefItemHolder") return true;
  // Tested before the hidden flag, so players whose seeflags cover the owner see its hidden
  // objects while the rest do not.
  if (player && (dwFlags & player->seeflags & 0xFFFF)) return true;
  if (dwFlags & kMapObjHidden) return false;
  return CZNMapObj::IsVisibleTo(player);
}

void CZNScriptObj::SetUserName(const char*) {}

std::string CZNScriptObj::GetName() const { return GetObjectName(this); }

void CZNScriptObj::SetName(const char* name) { SetObjectName(this, name ? name : ""); }

std::string CZNScriptObj::GetUserName() const { return m_class ? m_class->GetText(kClassPropDisplayName) : ""; }

// Hidden while the fog hides it; outside the editor, the flash of its
// selection highlight: enemies and friends show their marker in red or
// green on odd counts, buildings brighten (brightness layer 1).
void CZNScriptObj::ApplyFogAndHighlight(CZNVisibleObj* v) {
  CZNBasicGame* game = GetGame();
  if (CZNFog* fog = GetFog(); fog && game && game->IsFogOfWarOn() && fog->IsObjShown(v)) v->SetHidden(1);
  if (g_shell.editor) return;
  int32_t kind = 0, count = -1;
  ShaderOpList& ops = v->GetDrawParams()->image.ops;
  const int32_t bright = ReadHighlightRates().buildingSelBright;
  const bool selected = (dwFlags & kMapObjSelected) != 0;
  if (GetSelectionHighlight(static_cast<uint16_t>(handle), &kind, &count)) {
    const bool odd = (count & 1) != 0;
    if (kind == kHighlightEnemy && odd) v->SetMarkerColour(0x7C00);
    if (kind == kHighlightFriend && odd) v->SetMarkerColour(992);
    if (kind == kHighlightBuilding) ops.Add(SHADER_OP_LIGHTEN, odd ? bright : 0);
    // Climbs from 0 to bright and starts over: with bright 3, count 5 gives 5 % 4 = 1. The inner
    // test keeps the divisor at 1 or more.
    if (kind == kHighlightSelectedBuilding && selected) ops.Add(SHADER_OP_LIGHTEN, count % (bright + 1 > 0 ? bright + 1 : 1));
  } else if (selected && ((dwFlags & kMapObjBuilding) || KindOf<CZNItemHolder>(this))) {
    ops.Add(SHADER_OP_LIGHTEN, bright);
  }
}

// Answers -1 for no ring. In the game, selected buildings and item holders are shown by brightness
// in ApplyFogAndHighlight instead, so they get a ring only in the editor.
int32_t CZNScriptObj::GetSelectionColor() const {
  if (!m_class || m_class->GetInt(kClassPropSelectionRadius) == CZNScriptClass::kUnsetInt) return -1;
  if (!(dwFlags & kMapObjSelected)) return -1;
  if ((dwFlags & kMapObjBuilding) || KindOf<CZNItemHolder>(const_cast<CZNScriptObj*>(this)))
    return g_shell.editor ? GameSelectionColor() : -1;
  return GameSelectionColor();
}

int32_t GameSelectionColor() {
  const CZNBasicGame* game = GetGame();
  return game && game->IsReplayPlayback() ? 12271 : 0x7FFF;
}

void CZNScriptObj::SetDebug(bool on) { m_debugMark = on ? g_debugGeneration : g_debugGeneration - 1; }

// A plain object's values do not depend on its items or order; this is the hook that inventory and
// stand_position changes call.
void CZNScriptObj::RecalcStats() {}

// Rounds down: health 37 of 75 gives 49. The product is taken in 64 bits, and a maxhealth of 0
// answers 0 instead of dividing.
int32_t CZNScriptObj::GetHealthPercent() const {
  return maxhealth > 0 ? static_cast<int32_t>(static_cast<int64_t>(health) * 100 / maxhealth) : 0;
}

// --- Combat queries ---

bool CZNScriptObj::IsHostileTo(const CZNScriptObj* other) const {
  const int32_t p = other ? other->GetPlayerNumber() : -1;
  // Without a player on either side there is no relation to look up, and the two count as hostile.
  if (!m_owner || p < 0) return true;
  // Bit 0 set means not hostile. This looks at the relation from this object's owner alone; the
  // other direction is stored separately.
  return !(m_owner->relations[p] & 1);
}

// Measured between edges, with both limits included: minrange 100 and range 400 accept 100 as well
// as 400.
bool CZNScriptObj::IsInRange(const CZNMapObj* other) const {
  const int32_t d = EdgeDistanceTo(other);
  return minrange <= d && d <= range;
}

// Sight 0 means blind, even to something touching the object.
bool CZNScriptObj::IsInSightRange(const CZNMapObj* other) const { return sight != 0 && EdgeDistanceTo(other) <= sight; }

// CanAttack goes first because it also rejects null. Hidden targets are refused here outright,
// even those CanAttack lets pass through seeflags.
bool CZNScriptObj::CanAttackInRange(CZNScriptObj* target) {
  return CanAttack(target) && !(target->dwFlags & kMapObjHidden) && IsInRange(target);
}

// A melee attacker (no projectile) without the hero bit attacks units and
// catapults only; a wolf never attacks a catapult.
bool CZNScriptObj::CanAttack(CZNScriptObj* target) {
  if (!target || target->IsDead()) return false;
  const uint32_t see = m_owner ? m_owner->seeflags : 0;
  if ((target->dwFlags & kMapObjHidden) && !(target->dwFlags & see & 0xFFFF)) return false;
  const int32_t tp = target->GetPlayerNumber();
  const auto* self = KindOf<CZNUnit>(this);
  const bool wolf = self && self->TestUnitFlags(kUnitWolf);
  // Against a player at peace, only training objects and standing buildings remain open to attack;
  // wolves pay no heed to relations.
  if (!wolf && m_owner && tp >= 0 && (m_owner->relations[tp] & 1)) {
    const bool training = (target->dwFlags & kMapObjTraining) != 0;
    const bool building = (target->dwFlags & kMapObjBuilding) && target->health > 0;
    if (!training && !building) return false;
  }
  const bool ranged = IsOfClass(m_class, "Ranged");
  const auto* tu = KindOf<CZNUnit>(target);
  if (tu && tu->TestUnitFlags(kUnitFlying) && !ranged) return false;
  const CZNScriptClass* tc = target->GetScriptClass();
  if (tc && tc->GetId() == "Fish") return false;
  // An object that is no water unit needs the Ranged class to attack one that is.
  if (m_class && tc && ClassInt(m_class, kClassPropWaterUnit) == 0 && ClassInt(tc, kClassPropWaterUnit) > 0 && !ranged)
    return false;
  if ((dwFlags | target->dwFlags) & kMapObjMessenger) return false;
  if (target->dwFlags & kMapObjBuilding) {
    if (IsOfClass(tc, "FakeTower")) return false;
    const auto* b = KindOf<CZNBuilding>(target);
    if (b && !b->CanBeAttacked()) return false;
  }
  if (!(target->dwFlags & (kMapObjUnit | kMapObjBuilding))) return false;
  // For damage types 0 and 1 a projectile class opens every target still left, while melee depends
  // on hero, unit and catapult. Type 2 has no further limit, and any other value cannot attack.
  switch (ClassInt(m_class, kClassPropDamageType)) {
    case 0:
    case 1:
      if (m_class && m_class->GetText(kClassPropProjectileClass) != CZNScriptClass::kUnsetText &&
          !m_class->GetText(kClassPropProjectileClass).empty())
        return true;
      if ((dwFlags & kMapObjHero) || (target->dwFlags & kMapObjUnit)) return true;
      return KindOf<CZNCatapult>(target) && !IsOfClass(m_class, "Wolf");
    case 2:
      return true;
    default:
      return false;
  }
}

// --- Inventory ---

int32_t CZNScriptObj::GetInventorySize() const { return ClassInt(m_class, kClassPropInventorySize); }

// On false, for a full inventory or null, the item still belongs to the caller; a class with
// inventory_size 0 takes none.
bool CZNScriptObj::AddItem(CZNItem* item) {
  if (!item || GetItemCount() >= GetInventorySize()) return false;
  m_items.push_back(item);
  item->owner = this;
  NotifyItemAdded(this, item);
  RecalcStats();
  return true;
}

// The last item fills the gap: a, b, c without index 0 becomes c, b, so indices held from before
// are stale. Without deleteItem the item passes to the caller.
int32_t CZNScriptObj::RemoveItem(uint32_t index, bool deleteItem) {
  if (index >= m_items.size()) return GetItemCount();
  CZNItem* item = m_items[index];
  m_items[index] = m_items.back();
  m_items.pop_back();
  item->owner = nullptr;
  // Comes before the delete, since the hook is handed the item.
  NotifyItemRemoved(this, item);
  if (deleteItem) delete item;
  // A dead owner skips the recalculation, and the 1 is then not a count.
  if (IsDead()) return 1;
  RecalcStats();
  return GetItemCount();
}

CZNItem* CZNScriptObj::GetItem(uint32_t index) const { return index < m_items.size() ? m_items[index] : nullptr; }

int32_t CZNScriptObj::FindItem(const CZNItem* item) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i] == item) return static_cast<int32_t>(i);
  return -1;
}

int32_t CZNScriptObj::FindItemByName(const char* typeName) const {
  if (!typeName) return -1;
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i]->type && m_items[i]->type->id == typeName) return static_cast<int32_t>(i);
  return -1;
}

// Exchanges the item in a filled place and frees the old one; it cannot append, and the inventory
// hooks are not called.
bool CZNScriptObj::SetItem(uint32_t index, CZNItem* item) {
  if (index >= m_items.size() || !item) return false;
  CZNItem* old = m_items[index];
  m_items[index] = item;
  item->owner = this;
  old->owner = nullptr;
  delete old;
  RecalcStats();
  return true;
}

namespace {

// A new "DefItemHolder" object of the dropping object's owner, placed at p or
// (p nowhere) at the object's position; null when the class is missing or
// its engine object is no item holder.
CZNItemHolder* NewDropHolder(CZNScriptObj* from, const TPoint& p) {
  CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass("DefItemHolder") : nullptr;
  CZNScriptable* made = nullptr;
  if (!c || CreateNativeObject(c, &made) || !made) return nullptr;
  auto* holder = KindOf<CZNItemHolder>(made);
  if (!holder) {
    delete made;
    return nullptr;
  }
  holder->SetPlayer(from->GetPlayerNumber());
  holder->SetPos(IsNowhere(p) ? from->GetPos() : p, true, true);
  return holder;
}

}  // namespace

// False has two meanings: with no such item or no holder everything stays as it was, but when the
// holder refuses the item, it has been removed and freed.
bool CZNScriptObj::DropItem(uint32_t index, const TPoint& p) {
  CZNItem* item = GetItem(index);
  if (!item) return false;
  // Without an item holder to put it in, the item stays where it is.
  CZNItemHolder* holder = NewDropHolder(this, p);
  if (!holder) return false;
  RemoveItem(index, false);
  if (holder->AddItem(item)) return true;
  delete item;
  return false;
}

void CZNScriptObj::DropAllItems(bool importantOnly, const TPoint& p) {
  CZNItemHolder* holder = nullptr;
  // Index 0 is enough, because RemoveItem moves the last item into the gap and each pass shortens
  // the list by one.
  while (CZNItem* item = GetItem(0)) {
    RemoveItem(0, false);
    const bool keep = !importantOnly || (item->type && item->type->important);
    // Made for the first item worth keeping, so an inventory with nothing to drop leaves no empty
    // holder behind; the later items share it. What finds no place there is freed.
    if (keep && !holder) holder = NewDropHolder(this, p);
    if (!keep || !holder || !holder->AddItem(item)) delete item;
  }
}

// --- Persistence, dump, properties ---

void CZNScriptObj::Persist(CZNPersistStream* stream) {
  // One sequence serves both saving and loading, so a field added, dropped or moved here changes
  // the saved layout for both.
  TPersistSection section(stream, "ScriptObj");
  CZNMapObj::Persist(stream);
  m_debugMark = g_debugGeneration + 1;
  const bool loading = stream->IsLoading();
  stream->PersistLong(&maxhealth, "maxhealth");
  stream->PersistLong(&sight, "sight");
  stream->PersistLong(&range, "range");
  stream->PersistLong(&minrange, "minrange");
  stream->PersistLong(&minattack, "minattack");
  stream->PersistLong(&maxattack, "maxattack");
  stream->PersistLong(&defensemelee, "defensemelee");
  stream->PersistLong(&defenserange, "defenserange");
  int32_t player = GetPlayerNumber();
  stream->PersistLong(&player, "player");
  // Set directly rather than through SetPlayer, which would cancel orders, explore and start the
  // rescue thread in the middle of loading.
  if (loading) m_owner = player >= 0 && player <= 15 ? GetGamePlayer(player) : nullptr;
  stream->PersistHandle(&m_nameQuery, "name");
  stream->PersistLong(&health, "health");
  stream->PersistLong(&m_action, "action");
  stream->PersistString(&m_method, "method");
  {
    TPersistSection disabled(stream, "disabled");
    uint32_t count = static_cast<uint32_t>(m_disabled.size());
    {
      TPersistXmlSection properties(stream, "properties");
      stream->PersistDword(&count, "count");
    }
    if (loading) {
      // The count comes from the file, so it is checked before the list is sized by it.
      stream->CheckCount(count, 4);
      m_disabled.assign(count, 0);
    }
    for (int32_t& id : m_disabled) {
      TPersistXmlSection object(stream, "object");
      stream->PersistLong(&id, "cmd");
    }
  }
  {
    TPersistSection inventory(stream, "inventory");
    uint32_t count = static_cast<uint32_t>(m_items.size());
    {
      TPersistXmlSection properties(stream, "properties");
      stream->PersistDword(&count, "count");
    }
    if (loading) {
      stream->CheckCount(count, 2);
      // Items the object already holds are freed before the saved ones take their place.
      for (CZNItem* item : m_items) {
        item->owner = nullptr;
        delete item;
      }
      m_items.clear();
      for (uint32_t i = 0; i < count; ++i) {
        TPersistXmlSection object(stream, "object");
        CZNPersistent* read = stream->PersistObject(nullptr, "item");
        CZNItem* item = KindOf<CZNItem>(read);
        if (!item) throw CZNPersistException(ERR_INVALIDFORMAT);
        item->owner = this;
        m_items.push_back(item);
      }
    } else {
      for (CZNItem* item : m_items) {
        TPersistXmlSection object(stream, "object");
        stream->PersistObject(item, "item");
      }
    }
  }
  // The stream stores signed values; the casts there and back keep every bit of the unsigned
  // times.
  int32_t finish = static_cast<int32_t>(m_progressFinish);
  int32_t start = static_cast<int32_t>(m_progressStart);
  stream->PersistLong(&finish, "progressfinishtime");
  stream->PersistLong(&start, "progressstarttime");
  m_progressFinish = static_cast<uint32_t>(finish);
  m_progressStart = static_cast<uint32_t>(start);
  {
    TPersistSection list(stream, "cmdlist");
    uint32_t count = static_cast<uint32_t>(m_queue.size());
    stream->PersistDword(&count, "count");
    if (loading) {
      stream->CheckCount(count, 2);
      for (CZNCmd* c : m_queue) delete c;
      m_queue.clear();
      for (uint32_t i = 0; i < count; ++i) {
        CZNPersistent* p = stream->PersistObject(nullptr, "cmd");
        CZNCmd* c = dynamic_cast<CZNCmd*>(p);
        // Unlike an item, whose owner is set here, a command must come out of the stream already
        // naming this object as its owner.
        if (!c || c->owner != this) throw CZNPersistException(ERR_INVALIDFORMAT);
        m_queue.push_back(c);
      }
    } else {
      for (CZNCmd* c : m_queue) stream->PersistObject(c, "cmd");
    }
  }
  // Saves before version 112 lack these two values; reading them anyway would shift everything
  // that follows.
  if (loading && GetPersistLoadVersion() < 112) {
    m_cmdEnabled = 1;
    m_attackRating = 0;
  } else {
    stream->PersistLong(&m_cmdEnabled, "cmdenabled");
    stream->PersistLong(&m_attackRating, "attack rating");
  }
  // The latent Obj::PlayAnim's animation and look-at point: a game saved
  // while it waits goes on alike after loading.
  stream->PersistLong(&m_playAnimNumber, "playanim");
  TPoint look = m_playAnimLook;
  stream->PersistPoint(&look, "playanimlook");
  m_playAnimLook = look;
  // An action outside the known range becomes none, so the switches on m_action meet only values
  // they were written for.
  if (loading && (m_action < kActionNone || m_action > kActionDead)) m_action = kActionNone;
}

std::string CZNScriptObj::DumpText() const {
  std::string text = CZNMapObj::DumpText();
  char buf[128];
  text += "method=" + m_method + "\n";
  std::snprintf(buf, sizeof buf, "health=%d\naction=%d\n\ncommand queue\n", health, m_action);
  text += buf;
  for (const CZNCmd* c : m_queue) text += c->DumpText();
  return text;
}

const char* CZNScriptObj::Dump(CFile* file) {
  const std::string text = DumpText();
  return file->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
}

const char* CZNScriptObj::SaveProperties(XmlOut* out) {
  if (const char* err = CZNMapObj::SaveProperties(out)) return err;
  // Players are written from 1, so player 0 becomes 1 and an object without one becomes 0. Health
  // goes out as a whole percentage and can lose a little: 37 of 75 is written as 49 and read back
  // as 36.
  const std::pair<const char*, std::string> lines[] = {{"player", std::to_string(GetPlayerNumber() + 1)},
                                                        {"healthperc", std::to_string(GetHealthPercent())},
                                                        {"inventorysize", std::to_string(GetItemCount())}};
  for (const auto& line : lines) {
    out->Raw("\r\n").Attr(1, line.first, line.second);
    if (out->Error()) return out->Error();
  }
  for (size_t i = 0; i < m_items.size(); ++i) {
    // An item without a type is left out and its slot number is skipped.
    if (!m_items[i]->type) continue;
    const std::string key = "slot" + std::to_string(i);
    out->Raw("\r\n").Attr(1, key.c_str(), m_items[i]->type->id);
    if (out->Error()) return out->Error();
  }
  return nullptr;
}

void CZNScriptObj::LoadProperties(const PropertyList& list) {
  CZNMapObj::LoadProperties(list);
  static const char* const kKeys[] = {"player", "healthperc", "health", "inventorysize", "slot*"};
  int32_t player = 0;
  int32_t percent = 0;
  WalkProperties(list, kKeys, 5, [&](size_t k, const std::string&, const std::string& v) {
    switch (k) {
      case 0: player = StrToLong(v.c_str()); break;
      case 1: percent = StrToLong(v.c_str()); break;
      case 2: health = StrToLong(v.c_str()); break;
      // Known but not used: the count follows from the slot entries themselves.
      case 3: break;
      default:
        if (CZNItem* item = CreateItemByType(v.c_str())) {
          if (!AddItem(item)) delete item;
        }
        break;
    }
  });
  // Applied after the walk, so a percentage wins over a plain health value whichever comes first
  // in the list.
  if (percent > 0) health = static_cast<int32_t>(static_cast<int64_t>(percent) * maxhealth / 100);
  if (health > maxhealth) health = maxhealth;
  // The file counts 1 to 16, SetPlayer 0 to 15. Anything else, a missing entry included, is logged
  // and goes to player 14.
  if (player >= 1 && player <= 16) {
    SetPlayer(player - 1);
  } else {
    GetLog()->Error("Incorrect player number");
    SetPlayer(14);
  }
}

// --- Class registration ---

namespace {

// Makes an empty object for the stream to fill. Init is not called, so no script starts; null
// means there was no memory.
template <class T>
CZNPersistent* MakeForLoading() {
  return new (std::nothrow) T();
}

CZNScriptable* NewMapObj(CZNScriptClass* c) {
  CZNMapObj* o = new (std::nothrow) CZNMapObj(c, true, true, nullptr);
  if (o) o->Init();
  return o;
}

// For objects made during play: the constructor fills the values, then Init starts the idle
// command and the behaviours.
CZNScriptable* NewScriptObj(CZNScriptClass* c) {
  CZNScriptObj* o = new (std::nothrow) CZNScriptObj(c);
  if (o) o->Init();
  return o;
}

}  // namespace

// Fills two tables: the class registry, for objects read from a stream, and the native factories,
// found by the cpp_class name of a script class. The class registry must exist beforehand, or the
// first two entries are skipped.
void RegisterMapObjectClasses() {
  if (g_classRegistry) {
    g_classRegistry->Register(42, CZNMapObj::s_className, MakeForLoading<CZNMapObj>);
    g_classRegistry->Register(18, CZNScriptObj::s_className, MakeForLoading<CZNScriptObj>);
  }
  RegisterCommandClasses();
  RegisterGroupQueryClasses();
  RegisterNativeClassFactory("CZNMapObj", NewMapObj);
  RegisterNativeClassFactory("CZNScriptObj", NewScriptObj);
  RegisterUnitClasses();
  RegisterDecorObjClass();
  RegisterBuildingClasses();
  RegisterEconomyClasses();
  RegisterShipClasses();
  RegisterCatapultClasses();
  RegisterDruidClasses();
  RegisterGhostClasses();
  RegisterFlyingUnitClasses();
  RegisterHeroClasses();
  RegisterSacrificeClasses();
  SetMapObjectFactory(GetGameMapObjectFactory());
}

std::string DumpMapObjectsByHandle(const CZNMap* map) {
  std::vector<const CZNMapObj*> objects;
  if (map) {
    for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
      for (const MapSlotObj* o = map->slots[i].first; o; o = o->next)
        if (const auto* m = dynamic_cast<const CZNMapObj*>(o)) objects.push_back(m);
  }
  // Sorted by handle so that the text does not depend on which map slot an object stands in.
  std::sort(objects.begin(), objects.end(), [](const CZNMapObj* a, const CZNMapObj* b) { return a->handle < b->handle; });
  std::string text;
  for (const CZNMapObj* o : objects) text += o->DumpText();
  return text;
}

std::string MapObjectLine(const MapSlotObj* object) {
  const auto* m = dynamic_cast<const CZNMapObj*>(object);
  const auto* s = dynamic_cast<const CZNScriptObj*>(object);
  const CZNScriptClass* c = m ? m->GetScriptClass() : nullptr;
  // Units add their level after the health.
  const auto* u = dynamic_cast<const CZNUnit*>(object);
  const std::string level = u ? " level " + std::to_string(u->GetLevel()) : std::string();
  char buf[320];
  // Missing parts print as ? or -, and the player as -1. The temporary strings behind the c_str()
  // calls live until snprintf returns, so they have to stay inside this one call. A line over 319
  // characters is cut and loses its line end.
  std::snprintf(buf, sizeof buf, "object %s handle %s player %d at %d,%d health %s%s order %s\n",
                c ? c->GetId().c_str() : "?", m ? std::to_string(m->handle).c_str() : "-",
                s ? s->GetPlayerNumber() : -1, object->x, object->y, s ? std::to_string(s->health).c_str() : "-",
                level.c_str(), s && !s->GetMethod().empty() ? s->GetMethod().c_str() : "-");
  return buf;
}
