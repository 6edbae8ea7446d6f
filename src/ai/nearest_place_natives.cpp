// Nearest places and settlement-wide orders for the AI scripts. Searches
// walk the zones from 1 upwards or the map's settlements in map order and
// keep the first best candidate, so equal scores resolve by that order on
// every machine. Orders go through IssueGroupCommand on behalf of the
// owner, like a player's.
#include "ai/nearest_place_natives.h"

#include <string>
#include <vector>

#include "ai/ai_reports.h"
#include "ai/ai.h"
#include "ai/ai_kinds.h"
#include "ai/ai_runners.h"
#include "ai/area_route.h"
#include "ai/economy_natives.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "foundation/int_math.h"
#include "foundation/format.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/cmd.h"
#include "game/objects/gate.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/group_dispatch.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Bridges between script calls and the game world: each handler takes its arguments off the
// ScriptStack, lets a shared helper do the search, test or order, and puts back a result where the
// script expects one. The nearest-settlement searches share one template and differ only in the
// kind test they pass in. Candidates are read afresh from the current map, the zones of g_globalAI
// and the command registry on each call, so no result is kept between calls. Any of those three
// may be absent, which ends in an empty answer or no order.
CZNGate* PopGate(ScriptStack* s) { return PopObjectOf<CZNGate>(s); }
// Only the low 16 bits of the script's integer name the squad, so 0x00020001 and 1 reach the same
// one.
TZNSquad* PopSquad(ScriptStack* s) { return GetSquadByRef(static_cast<uint32_t>(s->PopInt()) & 0xFFFF); }

// A null settlement still pushes a reference, the null handle, so the script's stack stays
// balanced when a search finds nothing.
void PushSettlement(ScriptStack* s, const CZNSettlement* st) {
  s->PushRef(ScriptRef{st ? st->handle : kScriptNullHandle, 0});
}

const std::vector<CZNSettlement*>& MapSettlements() {
  // Static because the function returns a reference: without a map, callers still iterate over a
  // vector that outlives the call.
  static const std::vector<CZNSettlement*> none;
  const CZNMap* map = GetCurrentMap();
  return map ? map->settlements : none;
}

int64_t NearestPlaceNativesDistance(TPoint a, TPoint b) {
  // Widened before subtracting, so coordinates of opposite sign far apart cannot overflow 32 bits.
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  // Going through uint32_t keeps the value from 0 upwards once widened, so the comparisons of the
  // searches never see a negative distance.
  return static_cast<uint32_t>(IntDistance(dx, dy));
}

// May be null even for a valid settlement, so callers test the result as well.
CZNBuilding* Central(const CZNSettlement* st) { return st ? st->GetCentralBuilding() : nullptr; }

// The side filter: idPlayer 0 lets every owner pass; otherwise the
// relation class of the owner from idPlayer's side must meet `filter`.
bool PassesSide(const CZNSettlement* st, int32_t idPlayer, int32_t filter) {
  if (idPlayer == 0) return true;
  // The filter is a bit mask of relation classes: 3 lets the classes 1 and 2 through. The script's
  // player number is turned into an index before the lookup.
  return (filter & GetPlayerRelationClass(PlayerIndexOf(idPlayer), st->GetPlayerNumber())) != 0;
}

// The first nearest settlement passing the kind test and the side filter.
template <class Kind>
const CZNSettlement* NearestSettlement(TPoint pt, int32_t idPlayer, int32_t filter, Kind kind) {
  const CZNSettlement* best = nullptr;
  int64_t bestDist = 0;
  for (const CZNSettlement* st : MapSettlements()) {
    if (!st || !kind(st) || !PassesSide(st, idPlayer, filter)) continue;
    const int64_t d = NearestPlaceNativesDistance(pt, st->GetPos());
    // The test for `best` makes the first match win whatever its distance, since bestDist means
    // nothing until then. The strict comparison leaves an equal later settlement out.
    if (!best || d < bestDist) {
      best = st;
      bestDist = d;
    }
  }
  return best;
}

int32_t NearestStronghold(ScriptStack* s, TPoint pt, int32_t idPlayer, int32_t filter) {
  PushSettlement(s, NearestSettlement(pt, idPlayer, filter, [](const CZNSettlement* st) {
                   return IsSettlementOfKind(st, kKindStronghold);
                 }));
  return 0;
}

int32_t NearestSet(ScriptStack* s, TPoint pt, const char* type, int32_t idPlayer, int32_t filter) {
  // The class test is made on the central building, so a settlement without one never matches. The
  // lambda keeps only the pointer `type`; the caller's text must live until the search returns.
  PushSettlement(s, NearestSettlement(pt, idPlayer, filter, [type](const CZNSettlement* st) {
                   const CZNBuilding* c = Central(st);
                   return c && IsOfClass(c->GetScriptClass(), type);
                 }));
  return 0;
}

TPoint PopPointValue(ScriptStack* s) {
  const ScriptPoint p = s->PopPoint();
  return TPoint{p.x, p.y};
}

// Issues the description to the object alone, with no target, for
// `player`: queued behind what the object does (a barrack keeps its
// trainings), or with `replace` in place of it.
void IssueAlone(uint16_t object, TUCmdInfo* info, int32_t player, bool replace = false) {
  IssueGroupCommand(object, info, TPoint{0, 0}, 0xFFFF, replace ? 1 : 0, 0, player);
}

// The commands of a building's queue, the running one included; the idle
// command a building runs while it has nothing to do counts as none.
int32_t QueueLength(const CZNScriptObj& o) {
  const CZNCmd* running = o.GetCommand(0);
  // An idle command alone gives 1 - 1 = 0, and a running drill with one more behind it gives 2. In
  // an empty queue `running` is null and nothing is subtracted.
  return o.GetCommandCount() - (running && running->method == "idle" ? 1 : 0);
}

// The upgrade a barrack would get now, or null.
TUCmdInfo* BarrackUpgrade(const CZNBuilding& barrack) {
  if (!g_cmdRegistry) return nullptr;
  const std::vector<uint16_t> alone{barrack.handle};
  // A command counts only if it is registered and CheckAICommand accepts it for this barrack
  // alone, so a missing level falls through to the next one tried.
  auto allowed = [&](const char* name) -> TUCmdInfo* {
    TUCmdInfo* info = g_cmdRegistry->GetCommandInfoByName(name);
    return info && CheckAICommand(info, alone, nullptr) ? info : nullptr;
  };
  if (TUCmdInfo* info = allowed("Barrack Level 1")) return info;
  if (TUCmdInfo* info = allowed("Barrack Level 2")) return info;
  const CZNScriptClass* c = barrack.GetScriptClass();
  if (!c) return nullptr;
  // Compares the class's own two names exactly; a class merely derived from one of these gets no
  // third level here.
  auto named = [c](const char* id) { return c->GetId() == id || c->GetAltId() == id; };
  const char* third = nullptr;
  if (named("Barrack")) third = "GBarrack Level 3";
  if (named("RBarracks")) third = "RBarrack Level 3";
  return third ? allowed(third) : nullptr;
}

// The first "repair" of the building's class command list, or null.
// Whether the object's queue, the running command included, holds a
// command running `method`.
bool HasOrder(const CZNScriptObj& o, const std::string& method) {
  for (int32_t i = 0; i < o.GetCommandCount(); ++i) {
    const CZNCmd* c = o.GetCommand(static_cast<uint32_t>(i));
    if (c && c->method == method) return true;
  }
  return false;
}

// Goes by the class's own list, since several registered commands may be named "repair" with
// different costs. It matches the name, while HasOrder compares the method, so callers must take
// the method from the result.
const TUCmdInfo* RepairCommand(const CZNBuilding& b) {
  const CZNScriptClass* c = b.GetScriptClass();
  if (!c || !g_cmdRegistry) return nullptr;
  for (uint32_t id : c->Commands()) {
    const TUCmdInfo* info = g_cmdRegistry->GetCommandInfo(static_cast<int32_t>(id));
    if (info && info->name == "repair") return info;
  }
  return nullptr;
}

bool CanPay(const CZNSettlement& st, const TUCmdInfo& info) {
  const CZNWarehouse* store = st.GetWarehouse();
  const int32_t food = store ? store->cur_food : 0;
  int64_t gold = store ? store->cur_gold : 0;
  // The reserve is held back only from commands that cost gold. With 0 gold and a reserve of 500,
  // a repair without a gold price still passes as 0 >= 0; subtracting regardless would refuse it
  // at -500.
  if (info.costgold > 0) gold -= SettlementReserveAmount(&st);
  // Exact amounts suffice: 20 food pays a cost of 20. This only checks and takes nothing from the
  // store.
  return st.population >= info.costpop && food >= info.costfood && gold >= info.costgold;
}

// Gate::Inside (wanted true) and Gate::Outside (wanted false): the walls
// test answers `wanted` for every member; a gone member fails the test.
int32_t GateSide(ScriptStack* s, bool inside, const char* function) {
  // The squad is the last argument and so comes off first; swapping these two lines would read
  // each as the other.
  const TZNSquad* squad = PopSquad(s);
  const CZNGate* gate = PopGate(s);
  if (!gate) {
    AIReportParameter(function);
    s->PushBool(false);
    return 0;
  }
  // Stays true when the squad is missing or has no members; only a missing gate is reported.
  bool answer = true;
  if (squad) {
    const std::vector<uint16_t> members(squad->Units.handles.begin(), squad->Units.handles.end());
    for (uint16_t h : members) {
      CZNUnit* u = h == 0xFFFF ? nullptr : KindOf<CZNUnit>(GetObjectByHandle(h));
      const bool outside = u && gate->IsOutsideWalls(u);
      if (inside ? !outside : outside) {
        answer = false;
        break;
      }
    }
  }
  s->PushBool(answer);
  return 0;
}

}  // namespace

uint16_t NearestHospital(const TZNSquad* squad) {
  const CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
  // Zone 0 can stand for "none" because the search below starts at zone 1.
  if (!leader || !g_globalAI) return 0;
  const TPoint at = leader->GetEffectivePos();
  const int32_t e = squad->eval;
  // The low four bits of a squad's id hold its owner's player index.
  const int32_t p = squad->id & 15;
  const uint16_t fromLSA = GetZoneLSA(squad->GAIKAIn);
  uint16_t kept = 0;
  int64_t keptScore = 0;
  const std::vector<CZNSettlement*>& settlements = MapSettlements();
  for (uint32_t z = 1; z < g_globalAI->GAIKACount(); ++z) {
    const TGAIKA* g = g_globalAI->GetGAIKA(z);
    // The zone stores an index into the map's settlement list; a negative or too large one means
    // there is nothing to look at.
    if (!g || g->settlement < 0 || static_cast<size_t>(g->settlement) >= settlements.size()) continue;
    const CZNSettlement* st = settlements[static_cast<size_t>(g->settlement)];
    if (!st || st->GetPlayerNumber() != p) continue;
    const CZNHolder* holder = st->GetHolder();
    const CZNWarehouse* store = st->GetWarehouse();
    // One free place is enough, however large the squad is, and 300 food is just enough.
    if (!holder || holder->units >= holder->maxunits || !store || store->cur_food < 300) continue;
    int32_t v = 0;
    SumZoneSquadStrength(static_cast<uint16_t>(z), &v, 0xFFFF, p, kRelationEnemy, false);
    // Integer arithmetic: for a squad of eval 100 an enemy strength of 75 passes and 76 rules the
    // zone out.
    if (v > e * 3 / 4) continue;
    int64_t d = NearestPlaceNativesDistance(at, st->GetPos());
    // A village counts as half as far again: 200 becomes 300, and 201 becomes 301 after rounding
    // down.
    if (IsSettlementOfKind(st, kKindVillage)) d = d * 3 / 2;
    // Exactly half the squad's eval does not double: with eval 100, 50 leaves the distance alone
    // and 51 doubles it.
    if (v > e / 2) d *= 2;
    const int32_t h = FindAreaRoute(fromLSA, g->LSA, p, TBoardFilter{}, nullptr);
    // Must come before the score, since a factor of 0 would beat every real candidate.
    if (h == 0) continue;
    const int64_t score = h * d;
    if (!kept || score < keptScore) {
      kept = static_cast<uint16_t>(z);
      keptScore = score;
    }
  }
  return kept;
}

int32_t AINearestHospital(ScriptStack* s, const uint8_t*) {
  s->PushInt(NearestHospital(PopSquad(s)));
  return 0;
}

int32_t AINearestStrongholdFiltered(ScriptStack* s, const uint8_t*) {
  const int32_t filter = s->PopInt();
  const int32_t idPlayer = s->PopInt();
  return NearestStronghold(s, PopPointValue(s), idPlayer, filter);
}

int32_t AINearestStrongholdOwn(ScriptStack* s, const uint8_t*) {
  const int32_t idPlayer = s->PopInt();
  return NearestStronghold(s, PopPointValue(s), idPlayer, kRelationSame);
}

int32_t AINearestStrongholdAny(ScriptStack* s, const uint8_t*) { return NearestStronghold(s, PopPointValue(s), 0, 0); }

int32_t AINearestSetFiltered(ScriptStack* s, const uint8_t*) {
  const int32_t filter = s->PopInt();
  const int32_t idPlayer = s->PopInt();
  // The text is popped here, by the constructor, so the point is next on the stack when the call
  // below takes it. The local also keeps the characters alive during the search.
  PoppedText type(s);
  return NearestSet(s, PopPointValue(s), type.Text(), idPlayer, filter);
}

int32_t AINearestSetOwn(ScriptStack* s, const uint8_t*) {
  const int32_t idPlayer = s->PopInt();
  PoppedText type(s);
  return NearestSet(s, PopPointValue(s), type.Text(), idPlayer, kRelationSame);
}

int32_t AINearestSetAny(ScriptStack* s, const uint8_t*) { return NearestSet(s, PopPointValue(s), "Building", 0, 0); }

int32_t AISettlementGetEconomyScript(ScriptStack* s, const uint8_t*) {
  const int32_t idPlayer = s->PopInt();
  const CZNSettlement* st = PopSettlement(s);
  // The range check guards the `idPlayer - 1` below, which would turn 0 into index -1.
  const bool known = st && IsScriptPlayerNumber(idPlayer);
  s->PushInt(known ? AIGetEconomyScript(st->handle, idPlayer - 1) : 0);
  return 0;
}

int32_t AISettlementRunEconomyScript(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const CZNSettlement* st = PopSettlement(s);
  // The script runs in the AI of the settlement's owner; an owner without one makes the call do
  // nothing.
  if (CZNAI* ai = st ? GetPlayerAI(st->GetPlayerNumber()) : nullptr)
    ai->RunEconomyScript(static_cast<uint32_t>(st->id), static_cast<uint16_t>(n));
  return 0;
}

int32_t AISettlementEconomyScript(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  CZNAI* ai = st ? GetPlayerAI(st->GetPlayerNumber()) : nullptr;
  s->PushInt(ai ? ai->EconomyScriptRunning(static_cast<uint32_t>(st->id)) : 0);
  return 0;
}

int32_t AISettlementGetGaika(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  s->PushInt(st && g_globalAI ? g_globalAI->GetSettlementGAIKA(st) : 0);
  return 0;
}

int32_t AISettlementCancelSupply(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) {
    AIReportParameter("Settlement::CancelSupply");
    return 0;
  }
  TUCmdInfo* info = g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName("stoptribute") : nullptr;
  if (!info) {
    AIReportNoCommand("stoptribute");
    return 0;
  }
  // Without a central building nothing is ordered and nothing is reported.
  if (const CZNBuilding* central = Central(st)) IssueAlone(central->handle, info, st->GetPlayerNumber());
  return 0;
}

int32_t AIGateInside(ScriptStack* s, const uint8_t*) { return GateSide(s, true, "Gate::Inside( Squad )"); }
int32_t AIGateOutside(ScriptStack* s, const uint8_t*) { return GateSide(s, false, "Gate::Outside( Squad )"); }

int32_t AISettlementUpgradeBestBarrack(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const CZNSettlement* st = PopSettlement(s);
  if (!st) {
    AIReportParameter("Settlement::UpgradeBestBarrack");
    s->PushBool(false);
    return 0;
  }
  const std::vector<uint16_t> buildings(st->buildinglist.handles.begin(), st->buildinglist.handles.end());
  // Starting at n makes it a threshold to be exceeded: n = 2 refuses a queue of 2, n = 0 refuses
  // idle barracks, and a negative n would accept them. Among equal queues the first in the
  // building list stays.
  int32_t bestLength = n;
  const CZNBarrack* best = nullptr;
  TUCmdInfo* bestCommand = nullptr;
  for (uint16_t h : buildings) {
    const CZNBarrack* b = KindOf<CZNBarrack>(GetObjectByHandle(h));
    if (!b || !IsBuildingOfKind(b, kKindBarrack)) continue;
    TUCmdInfo* upgrade = BarrackUpgrade(*b);
    if (upgrade && QueueLength(*b) > bestLength) {
      best = b;
      bestCommand = upgrade;
      bestLength = QueueLength(*b);
    }
  }
  if (best) IssueAlone(best->handle, bestCommand, best->GetPlayerNumber());
  // True says that an order was given, not that the upgrade has been carried out.
  s->PushBool(best != nullptr);
  return 0;
}

int32_t AISettlementRepairAll(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) {
    AIReportParameter("Settlement::RepairAll");
    return 0;
  }
  // A copy of the handles, so the loop does not depend on the settlement's list staying unchanged
  // while orders go out.
  const std::vector<uint16_t> buildings(st->buildinglist.handles.begin(), st->buildinglist.handles.end());
  for (uint16_t h : buildings) {
    const CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
    if (!b || b->damagestate != kDamageBroken) continue;
    // A broken building runs its "broken" order until it is mended, so a
    // repair queued behind that order would be paid for and never run: the
    // repair takes its place. One already given and not yet started is
    // not paid for again.
    const TUCmdInfo* repair = RepairCommand(*b);
    if (repair && !HasOrder(*b, repair->method) && CanPay(*st, *repair))
      IssueAlone(b->handle, const_cast<TUCmdInfo*>(repair), b->GetPlayerNumber(), true);
  }
  return 0;
}
