// Squad functions: thin readers over TZNSquad and its members, the three
// command forms (which report members whose class lacks the command before
// the squad's common command runs), the send order through the player's
// order queue, and the food supply search.
#include "ai/squad_natives.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/siege.h"
#include "ai/squad.h"
#include "foundation/int_math.h"
#include "foundation/format.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Script values are cut to the 16 bits of a reference, so 0x10035 and 0x35 both name squad 3 of
// player 5 (counted from 0).
TZNSquad* SquadNativesSquadOf(int32_t value) { return GetSquadByRef(static_cast<uint32_t>(value) & 0xFFFF); }

CZNScriptObj* SquadNativesObjOf(uint16_t handle) {
  return handle == 0xFFFF ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(handle));
}
CZNUnit* SquadNativesUnitOf(uint16_t handle) { return handle == 0xFFFF ? nullptr : KindOf<CZNUnit>(GetObjectByHandle(handle)); }

// A copy of the member list: commands and orders may change the membership.
std::vector<uint16_t> SquadNativesMembers(const TZNSquad* squad) {
  return std::vector<uint16_t>(squad->Units.handles.begin(), squad->Units.handles.end());
}

// The differences are taken in 64 bits so that far-apart coordinates cannot overflow an int, and
// the step through uint32_t keeps the result non-negative for the comparisons with a distance
// limit.
int64_t SquadNativesDistance(TPoint a, TPoint b) {
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  return static_cast<uint32_t>(IntDistance(dx, dy));
}

// `parameter` counts the script method's arguments from 1, without the squad or list it is called
// on.
void ReportInvalidObject(const char* function, int32_t parameter) {
  char text[128];
  Format(text, sizeof text, "Parameter #%d in function '%s' is uninitialized or invalid object.", parameter, function);
  ReportScriptError(text);
}

// A reading function: the squad's value, 0 for no squad.
template <int32_t (*Read)(const TZNSquad&)>
int32_t ReadSquad(ScriptStack* s) {
  const TZNSquad* squad = SquadNativesSquadOf(s->PopInt());
  s->PushInt(squad ? Read(*squad) : 0);
  return 0;
}

template <bool (*Test)(const TZNSquad&)>
int32_t TestSquad(ScriptStack* s) {
  const TZNSquad* squad = SquadNativesSquadOf(s->PopInt());
  // A missing squad answers false, whereas an existing squad without members passes through
  // AllMembers and answers true.
  s->PushBool(squad && Test(*squad));
  return 0;
}

// Sum of a value over the existing members.
template <int32_t (*Value)(const CZNUnit&)>
int32_t SumMembers(const TZNSquad& squad) {
  int32_t sum = 0;
  for (uint16_t h : squad.Units.handles)
    if (const CZNUnit* u = SquadNativesUnitOf(h)) sum += Value(*u);
  return sum;
}

// The small readers below are template arguments: those on a squad go to ReadSquad, those on a
// unit to SumMembers. A new one needs exactly this signature to fit.
int32_t Eval(const TZNSquad& q) { return q.eval; }
int32_t State(const TZNSquad& q) { return q.state; }
int32_t Size(const TZNSquad& q) { return q.Units.Count(); }
int32_t Src(const TZNSquad& q) { return q.SrcGAIKA; }
int32_t Dest(const TZNSquad& q) { return q.DestGAIKA; }
int32_t In(const TZNSquad& q) { return q.GAIKAIn; }
int32_t AIDest(const TZNSquad& q) { return q.GetAIDest(); }
int32_t OrderDest(const TZNSquad& q) { return q.GetOrderDest(); }
int32_t Flags(const TZNSquad& q) { return q.flags; }
int32_t LastFight(const TZNSquad& q) { return q.LastFight; }
int32_t Health(const CZNUnit& u) { return u.health; }
int32_t MaxHealth(const CZNUnit& u) { return u.maxhealth; }
int32_t SquadNativesFood(const CZNUnit& u) { return u.food; }

// Every existing member passes the test (true for an empty squad).
template <bool (*Test)(const CZNUnit&)>
bool AllMembers(const TZNSquad& squad) {
  for (uint16_t h : squad.Units.handles) {
    const CZNUnit* u = SquadNativesUnitOf(h);
    // A handle that gives no unit is skipped, so a vanished member cannot make the answer false.
    if (u && !Test(*u)) return false;
  }
  return true;
}
bool InHolder(const CZNUnit& u) { return u.holder != 0xFFFF; }
bool HasFreedom(const CZNUnit& u) { return (u.dwUnitFlags & kUnitFreedom) != 0; }

// The state and flags of a command; null for an SF_NOAI squad or none.
TZNSquad* CommandedSquad(int32_t value) {
  // The command natives go through here and return quietly on null, while the plain state and flag
  // setters use SquadNativesSquadOf and reach SF_NOAI squads too.
  TZNSquad* squad = SquadNativesSquadOf(value);
  return squad && !(squad->flags & SF_NOAI) ? squad : nullptr;
}

uint16_t CommandFlags(const TZNSquad& squad, int32_t set, int32_t clear) {
  // Clearing comes last and wins over setting: flags 0x1 with set 0x6 and clear 0x2 give 0x7, then
  // 0x5.
  return static_cast<uint16_t>((squad.flags | set) & ~clear);
}

// Reports each member whose class has no method `command` for the argument
// kind, walking as the squad's command does (it stops after a hero).
void ReportMissingCommand(const TZNSquad& squad, const char* command, int32_t kind, const char* function) {
  for (uint16_t h : SquadNativesMembers(&squad)) {
    const CZNScriptObj* m = SquadNativesObjOf(h);
    if (!m) continue;
    const CZNScriptClass* c = m->GetScriptClass();
    // The signature is part of the lookup, so a class that has the command only for another
    // argument kind is reported as well. Kind 0 stands for no argument, 1 for a point and 2 for an
    // object.
    if (!c || !c->FindMethod(command, GetCommandSignature(kind))) {
      char text[160];
      Format(text, sizeof text, "%s - Command %s not found", function, command);
      ReportScriptError(text);
    }
    if (m->dwFlags & kMapObjHero) break;
  }
}

// The player's order queue, or null (no AI context).
CExecutionAI* ExecutionOf(uint32_t squadRef) {
  // The low four bits pick the player, counted from 0: 0x52 asks for player 2's queue.
  CZNAI* ai = GetPlayerAI(static_cast<int32_t>(squadRef & 15));
  return ai ? ai->GetExecution() : nullptr;
}

// --- Food wagons ---

CZNWagon* FoodWagonOf(CZNScriptObj* o) {
  auto* w = dynamic_cast<CZNWagon*>(o);
  return w && w->type == kResourceFood ? w : nullptr;
}

// The running order when it is an object order, else null.
const CZNCmdObject* RunningObjectOrder(const CZNScriptObj& o) {
  return dynamic_cast<const CZNCmdObject*>(o.GetCommand(0));
}

// Calls visit(wagon) for every food wagon among the members of the player's
// peaceful squads (index 1 up, members in order).
template <class F>
void ForEachPeacefulFoodWagon(int32_t player, F visit) {
  const CZNArmy* army = GetPlayerArmy(player);
  if (!army) return;
  for (int32_t i = 1; i < army->SquadCount(); ++i) {
    const TZNSquad* q = army->GetSquad(i);
    if (!q || !(q->flags & SF_PEACEFUL)) continue;
    for (uint16_t h : SquadNativesMembers(q))
      if (CZNWagon* w = FoodWagonOf(SquadNativesObjOf(h))) visit(w);
  }
}

bool IsTownhallSettlementBuilding(const CZNBuilding* b) {
  const CZNSettlement* st = b ? b->GetSettlement() : nullptr;
  const CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
  return central && IsOfClass(central->GetScriptClass(), "BaseTownhall");
}

// A wagon that serves nobody: no running object order, or one whose target
// is gone, or aimed at something that is neither a unit nor a building of
// a settlement other than a town hall's.
bool IsFreeWagon(const CZNWagon& w) {
  const CZNCmdObject* order = RunningObjectOrder(w);
  if (!order) return true;
  const CZNMapObj* target = KindOf<CZNMapObj>(GetObjectByHandle(order->target));
  if (!target) return true;
  // A wagon heading for any unit is taken as busy, whichever squad that unit is in.
  if (target->dwFlags & kMapObjUnit) return false;
  const auto* building = dynamic_cast<const CZNBuilding*>(target);
  // A building without a settlement or central building also counts as being served, since the
  // helper answers false for it; a target that is no building leaves the wagon free.
  return !building || IsTownhallSettlementBuilding(building);
}

}  // namespace

int32_t AINumSquads(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  // Scripts count players from 1 and the armies from 0, so player 1 reads army 0; a number that
  // IsScriptPlayerNumber rejects gives 0 squads.
  const CZNArmy* army = IsScriptPlayerNumber(player) ? GetPlayerArmy(player - 1) : nullptr;
  s->PushInt(army ? army->SquadCount() : 0);
  return 0;
}

// Builds a reference without looking the squad up, so the result may name no squad; the readers
// then answer 0. Player 3 and index 5 give 2 | 0x50 = 0x52. Index 4096 shifts out of the 16 bits
// and wraps to 0.
int32_t AIGetSquad(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack last one first, so the player is popped after the index.
  const uint32_t index = static_cast<uint32_t>(s->PopInt());
  const uint32_t player = static_cast<uint32_t>(s->PopInt());
  s->PushInt(static_cast<int32_t>(((player - 1) & 15) | ((index << 4) & 0xFFFF)));
  return 0;
}

int32_t AIUnitGetSquad(ScriptStack* s, const uint8_t*) {
  const CZNUnit* u = PopObjectOf<CZNUnit>(s);
  s->PushInt(u ? u->squad : 0);
  return 0;
}

int32_t AISquadPlayer(ScriptStack* s, const uint8_t*) {
  // Undoes the reference's packing: 0x52 & 15 is 2, which the script sees as player 3. No squad
  // has to exist.
  s->PushInt((s->PopInt() & 15) + 1);
  return 0;
}

int32_t AISquadNo(ScriptStack* s, const uint8_t*) {
  // 0x52 >> 4 is 5; the mask first drops bits above the 16 of the reference.
  s->PushInt((s->PopInt() & 0xFFFF) >> 4);
  return 0;
}

int32_t AISquadEval(ScriptStack* s, const uint8_t*) { return ReadSquad<Eval>(s); }
int32_t AISquadState(ScriptStack* s, const uint8_t*) { return ReadSquad<State>(s); }

int32_t AISquadSetState(ScriptStack* s, const uint8_t*) {
  const int32_t value = s->PopInt();
  if (TZNSquad* squad = SquadNativesSquadOf(s->PopInt())) squad->state = static_cast<uint16_t>(value);
  return 0;
}

int32_t AISquadSize(ScriptStack* s, const uint8_t*) { return ReadSquad<Size>(s); }
int32_t AISquadSrcGAIKA(ScriptStack* s, const uint8_t*) { return ReadSquad<Src>(s); }
int32_t AISquadDestGAIKA(ScriptStack* s, const uint8_t*) { return ReadSquad<Dest>(s); }
int32_t AISquadGAIKAIn(ScriptStack* s, const uint8_t*) { return ReadSquad<In>(s); }

int32_t AISquadLeader(ScriptStack* s, const uint8_t*) {
  const TZNSquad* squad = SquadNativesSquadOf(s->PopInt());
  const CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  // A missing squad and a squad without a leader both give the null handle, so the script has a
  // single case to test.
  s->PushRef(ScriptRef{leader ? leader->handle : kScriptNullHandle, 0});
  return 0;
}

int32_t AISquadUnits(ScriptStack* s, const uint8_t*) {
  const TZNSquad* squad = SquadNativesSquadOf(s->PopInt());
  PushNewObjList(s, squad ? &squad->Units.handles : nullptr);
  return 0;
}

int32_t AISquadSetStateFlags(ScriptStack* s, const uint8_t*) {
  const int32_t clear = s->PopInt();
  const int32_t set = s->PopInt();
  const int32_t state = s->PopInt();
  if (TZNSquad* squad = SquadNativesSquadOf(s->PopInt())) {
    // Both fields change without a command to anyone, and an SF_NOAI squad is accepted, unlike in
    // the SetCmd family.
    squad->state = static_cast<uint16_t>(state);
    squad->flags = CommandFlags(*squad, set, clear);
  }
  return 0;
}

int32_t AISquadClrCmd(ScriptStack* s, const uint8_t*) {
  const int32_t clear = s->PopInt();
  const int32_t set = s->PopInt();
  const int32_t state = s->PopInt();
  TZNSquad* squad = CommandedSquad(s->PopInt());
  if (!squad) return 0;
  squad->state = static_cast<uint16_t>(state);
  const uint16_t flags = CommandFlags(*squad, set, clear);
  // SF_LOCK is held while the members drop their commands. The flags worked out beforehand are
  // written back afterwards, so the lock stays only if they contain it, and any flag change made
  // during the clearing is overwritten.
  squad->flags = flags | SF_LOCK;
  for (uint16_t h : SquadNativesMembers(squad))
    if (CZNScriptObj* m = SquadNativesObjOf(h)) m->ClearCommands(true);
  squad->flags = flags;
  return 0;
}

int32_t AISquadSetCmd(ScriptStack* s, const uint8_t*) {
  PoppedText command(s);
  const int32_t clear = s->PopInt();
  const int32_t set = s->PopInt();
  const int32_t state = s->PopInt();
  TZNSquad* squad = CommandedSquad(s->PopInt());
  // All five arguments are off the stack by now, so leaving early keeps it balanced.
  if (!squad) return 0;
  // This only reports: CommandUnits runs for the squad either way.
  ReportMissingCommand(*squad, command.Text(), 0, "Squad::SetCmd");
  squad->CommandUnits(static_cast<uint16_t>(state), static_cast<uint16_t>(set), static_cast<uint16_t>(clear),
                      command.Text(), 0, TPoint{0, 0}, 0xFFFF);
  return 0;
}

int32_t AISquadSetCmdPoint(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  PoppedText command(s);
  const int32_t clear = s->PopInt();
  const int32_t set = s->PopInt();
  const int32_t state = s->PopInt();
  TZNSquad* squad = CommandedSquad(s->PopInt());
  if (!squad) return 0;
  squad->CommandUnits(static_cast<uint16_t>(state), static_cast<uint16_t>(set), static_cast<uint16_t>(clear),
                      command.Text(), 1, TPoint{pt.x, pt.y}, 0xFFFF);
  return 0;
}

int32_t AISquadSetCmdObj(ScriptStack* s, const uint8_t*) {
  const ScriptRef target = s->PopRef();
  PoppedText command(s);
  const int32_t clear = s->PopInt();
  const int32_t set = s->PopInt();
  const int32_t state = s->PopInt();
  TZNSquad* squad = CommandedSquad(s->PopInt());
  if (!squad) return 0;
  const CHandleObject* object = ResolveScriptObject(target);
  if (!object) {
    // The squad takes its new state and flags; nobody is commanded.
    ReportInvalidObject("Squad::SetCmdObj", 5);
    squad->state = static_cast<uint16_t>(state);
    squad->flags = CommandFlags(*squad, set, clear);
    return 0;
  }
  ReportMissingCommand(*squad, command.Text(), 2, "Squad::SetCmdObj");
  squad->CommandUnits(static_cast<uint16_t>(state), static_cast<uint16_t>(set), static_cast<uint16_t>(clear),
                      command.Text(), 2, TPoint{0, 0}, target.handle);
  return 0;
}

int32_t AISquadSiege(ScriptStack* s, const uint8_t*) {
  const int32_t attackState = s->PopInt();
  const int32_t siegeState = s->PopInt();
  const int32_t maxCats = s->PopInt();
  const ScriptRef target = s->PopRef();
  TZNSquad* squad = CommandedSquad(s->PopInt());
  if (!squad) return 0;
  // The attack state is set before the target is checked, so a squad given an invalid target still
  // changes state. The flags stay as they are.
  squad->state = static_cast<uint16_t>(attackState);
  if (!ResolveScriptObject(target)) {
    ReportInvalidObject("Squad::Siege", 1);
    return 0;
  }
  // SiegeRun gets its own copy of the handles, so changes to the squad during the siege's orders
  // do not disturb its list.
  SiegeRun(SquadNativesMembers(squad), target.handle, maxCats, siegeState);
  return 0;
}

// The list form has no squad behind it: no state is set and SF_NOAI is not consulted.
int32_t AIObjListSiege(ScriptStack* s, const uint8_t*) {
  const int32_t siegeState = s->PopInt();
  const int32_t maxCats = s->PopInt();
  const ScriptRef target = s->PopRef();
  ObjList* list = PopObjListValue(s);
  if (!ResolveScriptObject(target)) {
    ReportInvalidObject("ObjList::Siege", 1);
  } else {
    std::vector<uint16_t> units;
    if (list) units.assign(list->handles.begin(), list->handles.end());
    SiegeRun(units, target.handle, maxCats, siegeState);
  }
  // Reached from both branches, because the popped list has to be released even when the target is
  // invalid.
  ReleaseObjList(list);
  return 0;
}

int32_t AISquadSendTo(ScriptStack* s, const uint8_t*) {
  const int32_t weight = s->PopInt();
  const int32_t zone = s->PopInt();
  // The masked value serves twice: 0x52 selects player 2's queue and, shifted, squad 5. Without
  // the mask, higher bits would end up in the squad number.
  const uint32_t ref = static_cast<uint32_t>(s->PopInt()) & 0xFFFF;
  // An SF_NOAI squad, a missing squad and a player without an AI all end with no order and no
  // error report.
  const TZNSquad* squad = CommandedSquad(static_cast<int32_t>(ref));
  // It replaces the squad's earlier send order.
  if (CExecutionAI* queue = squad ? ExecutionOf(ref) : nullptr)
    queue->AddOrder(weight, kOrderSendSquad, static_cast<int32_t>(ref >> 4), zone & 0xFFFF);
  return 0;
}

int32_t AISquadAIDest(ScriptStack* s, const uint8_t*) { return ReadSquad<AIDest>(s); }
int32_t AISquadOrderDest(ScriptStack* s, const uint8_t*) { return ReadSquad<OrderDest>(s); }

int32_t AISquadDelOrder(ScriptStack* s, const uint8_t*) {
  const uint32_t ref = static_cast<uint32_t>(s->PopInt()) & 0xFFFF;
  // SquadNativesSquadOf is used here, so an order can be deleted for an SF_NOAI squad although
  // AISquadSendTo would not add one.
  CExecutionAI* queue = SquadNativesSquadOf(static_cast<int32_t>(ref)) ? ExecutionOf(ref) : nullptr;
  if (queue) queue->DeleteSquadOrder(static_cast<int32_t>(ref >> 4));
  return 0;
}

int32_t AISquadGetFlags(ScriptStack* s, const uint8_t*) { return ReadSquad<Flags>(s); }

int32_t AISquadTestFlags(ScriptStack* s, const uint8_t*) {
  const uint16_t mask = static_cast<uint16_t>(s->PopInt());
  const TZNSquad* squad = SquadNativesSquadOf(s->PopInt());
  // Every bit of the mask has to be set: flags 0x2 fail a mask of 0x6. A mask of 0 is true for any
  // squad that exists.
  s->PushBool(squad && (squad->flags & mask) == mask);
  return 0;
}

int32_t AISquadSetFlags(ScriptStack* s, const uint8_t*) {
  const int32_t clear = s->PopInt();
  const int32_t set = s->PopInt();
  // SF_NOAI squads are accepted, so a script can switch that flag itself on or off here.
  if (TZNSquad* squad = SquadNativesSquadOf(s->PopInt())) squad->flags = CommandFlags(*squad, set, clear);
  return 0;
}

int32_t AISquadLock(ScriptStack* s, const uint8_t*) {
  if (TZNSquad* squad = SquadNativesSquadOf(s->PopInt())) squad->flags |= SF_LOCK;
  return 0;
}

int32_t AISquadUnlock(ScriptStack* s, const uint8_t*) {
  if (TZNSquad* squad = SquadNativesSquadOf(s->PopInt())) squad->flags = static_cast<uint16_t>(squad->flags & ~SF_LOCK);
  return 0;
}

int32_t AISquadLastFightTime(ScriptStack* s, const uint8_t*) { return ReadSquad<LastFight>(s); }
int32_t AISquadInHolder(ScriptStack* s, const uint8_t*) { return TestSquad<AllMembers<InHolder>>(s); }

int32_t AISquadPos(ScriptStack* s, const uint8_t*) {
  const TZNSquad* squad = SquadNativesSquadOf(s->PopInt());
  const CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  // The leader's position stands for the whole squad; without a leader it is (-1, -1).
  const TPoint p = leader ? leader->GetEffectivePos() : TPoint{-1, -1};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t AISquadHealth(ScriptStack* s, const uint8_t*) { return ReadSquad<SumMembers<Health>>(s); }
int32_t AISquadMaxHealth(ScriptStack* s, const uint8_t*) { return ReadSquad<SumMembers<MaxHealth>>(s); }
int32_t AISquadFood(ScriptStack* s, const uint8_t*) { return ReadSquad<SumMembers<SquadNativesFood>>(s); }

int32_t AISquadFoodComing(ScriptStack* s, const uint8_t*) {
  s->PushInt(SquadFoodComing(static_cast<uint32_t>(s->PopInt())));
  return 0;
}

int32_t AISquadSendFoodWagon(ScriptStack* s, const uint8_t*) {
  const int32_t maxDistance = s->PopInt();
  const int32_t maxAmount = s->PopInt();
  // SendSquadFoodWagon takes the amount before the distance, the reverse of the pops above.
  s->PushBool(SendSquadFoodWagon(static_cast<uint32_t>(s->PopInt()), maxAmount, maxDistance));
  return 0;
}

int32_t AISquadEvalAttach(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const ScriptRef hero = s->PopRef();
  const uint32_t ref = static_cast<uint32_t>(s->PopInt());
  s->PushInt(ResolveScriptObject(hero) ? EvalSquadAttach(ref, hero.handle, n) : 0);
  return 0;
}

int32_t AISquadCount(ScriptStack* s, const uint8_t*) {
  PoppedText name(s);
  const TZNSquad* squad = SquadNativesSquadOf(s->PopInt());
  int32_t count = 0;
  if (squad) {
    for (uint16_t h : squad->Units.handles) {
      const CZNScriptObj* m = SquadNativesObjOf(h);
      if (m && IsOfClass(m->GetScriptClass(), name.Text())) ++count;
    }
  }
  s->PushInt(count);
  return 0;
}

int32_t AISquadHasFreedom(ScriptStack* s, const uint8_t*) { return TestSquad<AllMembers<HasFreedom>>(s); }

uint16_t GetSquadLastAttacker(int32_t squadRef) {
  const TZNSquad* squad = SquadNativesSquadOf(squadRef);
  return squad ? squad->LastAttacker : 0xFFFF;
}

// Adds the loads of the owner's food wagons whose running order aims at a member of this squad.
// Two such wagons with 100 and 250 give 350; a wagon whose order for the squad is only queued adds
// nothing.
int32_t SquadFoodComing(uint32_t squadRef) {
  squadRef &= 0xFFFF;
  if (!GetSquadByRef(squadRef)) return 0;
  int32_t sum = 0;
  ForEachPeacefulFoodWagon(static_cast<int32_t>(squadRef & 15), [&](CZNWagon* w) {
    const CZNCmdObject* order = RunningObjectOrder(*w);
    const CZNUnit* target = order ? SquadNativesUnitOf(order->target) : nullptr;
    if (target && (target->dwFlags & kMapObjUnit) && target->squad == squadRef) sum += w->amount;
  });
  return sum;
}

// Finds or builds one food wagon for the squad and sends it after the leader; true only when the
// follow command was accepted. A wagon at distance 500 loses to a settlement at 700, since 700 <
// 800, and keeps its place against one at 800.
bool SendSquadFoodWagon(uint32_t squadRef, int32_t maxAmount, int32_t maxDistance) {
  squadRef &= 0xFFFF;
  const TZNSquad* squad = GetSquadByRef(squadRef);
  CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  if (!leader) return false;
  const TPoint at = leader->GetEffectivePos();
  const int32_t player = static_cast<int32_t>(squadRef & 15);
  // 1. The nearest free food wagon within reach; the first wins ties.
  CZNWagon* wagon = nullptr;
  int64_t wagonDistance = 0;
  ForEachPeacefulFoodWagon(player, [&](CZNWagon* w) {
    // A wagon carrying more than maxAmount is passed over, not partly used: with a limit of 200,
    // one holding 250 is no candidate.
    if (w->amount > maxAmount || !IsFreeWagon(*w)) return;
    const int64_t d = SquadNativesDistance(w->GetEffectivePos(), at);
    if (d > maxDistance || (wagon && d >= wagonDistance)) return;
    wagon = w;
    wagonDistance = d;
  });
  // 2. The nearest own settlement with food to spare.
  CZNWarehouse* store = nullptr;
  int64_t storeDistance = 0;
  if (const CZNMap* map = GetCurrentMap()) {
    for (CZNSettlement* st : map->settlements) {
      CZNWarehouse* w = st && st->GetPlayerNumber() == player ? st->GetWarehouse() : nullptr;
      // A settlement needs at least 100 food. The wagon built later carries the smaller of
      // maxAmount and the stock, so a request for 500 from a store of 300 asks for 300.
      if (!w || w->cur_food <= 99) continue;
      const int64_t d = SquadNativesDistance(st->GetPos(), at);
      if (d > maxDistance || (store && d >= storeDistance)) continue;
      store = w;
      storeDistance = d;
    }
  }
  // 3. A new wagon when the settlement is nearer than the wagon plus 300.
  if (store && (!wagon || storeDistance < wagonDistance + 300))
    wagon = store->CreateWagon(std::min(maxAmount, store->cur_food), kResourceFood, false);
  if (!wagon) return false;
  // 4. It follows the leader from now on.
  CmdArgs args;
  args.target = leader->handle;
  CZNCmd* follow = CreateCommand(wagon, "follow", 2, args);
  if (!follow) return false;
  if (!wagon->GiveCommand(follow, true)) {
    // A refused command still belongs to this function, so it is deleted here; after acceptance it
    // must not be touched.
    delete follow;
    return false;
  }
  return true;
}

// A score other than 0 needs both squads to have the same AI destination. With n = 20, a hero's
// own squad of 15 scores 95, one of 20 scores 1 and one of 25 scores 6, so here squads below n
// come far ahead; above 50 members the answer is 0.
int32_t EvalSquadAttach(uint32_t squadRef, uint16_t heroHandle, int32_t n) {
  const TZNSquad* squad = GetSquadByRef(squadRef & 0xFFFF);
  const CZNUnit* hero = SquadNativesUnitOf(heroHandle);
  if (!squad || !hero || !(hero->dwFlags & kMapObjHero)) return 0;
  const TZNSquad* own = GetUnitSquad(hero);
  if (!own) return 0;
  const int32_t size = own->Units.Count();
  if (size > 50) return 0;
  int32_t score = 0;
  if (squad->GetAIDest() == own->GetAIDest()) score = size < n ? size - n + 100 : size - n + 1;
  // Integer division makes steps of five levels: level 4 multiplies by 1, level 5 by 2 and level
  // 12 by 3, turning 95 into 285.
  return score * (hero->GetLevel() / 5 + 1);
}
