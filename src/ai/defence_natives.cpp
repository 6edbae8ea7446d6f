// Defence functions: walks over a settlement's buildings in building order
// that tell towers (by script class), barracks and gates (by object kind)
// apart.
#include "ai/defence_natives.h"

#include <string>
#include <vector>

#include "ai/ai_kinds.h"
#include "ai/siege.h"
#include "foundation/format.h"
#include "foundation/int_math.h"
#include "game/objects/building.h"
#include "game/objects/gate.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/group_dispatch.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"

namespace {


// The settlement's buildings (a copy: orders may change the list).
std::vector<uint16_t> Buildings(const CZNSettlement* st) {
  return st ? std::vector<uint16_t>(st->buildinglist.handles.begin(), st->buildinglist.handles.end())
            : std::vector<uint16_t>();
}

// Null without a script class registry, or when it has no class of that name. IsTower then answers
// false for every building, so the counts are 0 and the score has no tower part.
const CZNScriptClass* TowerClass() { return g_scRegistry ? g_scRegistry->FindClass("Tower") : nullptr; }

bool IsTower(const CZNBuilding* b, const CZNScriptClass* tower) {
  const CZNScriptClass* c = b ? b->GetScriptClass() : nullptr;
  return c && tower && c->DerivesFrom(tower);
}

CZNGate* GateOf(uint16_t h) { return KindOf<CZNGate>(GetObjectByHandle(h)); }

// What a gate has left to break through.
int32_t GateHealth(const CZNGate& g) { return g.health; }

// The differences are taken in 64 bits, because subtracting two far-apart 32-bit coordinates could
// overflow.
uint32_t Distance(TPoint a, TPoint b) {
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  return static_cast<uint32_t>(IntDistance(dx, dy));
}

// After reporting a missing settlement it carries on: Buildings(null) is empty, the walk does
// nothing and 0 is still pushed. Returning early would leave the script without its result.
int32_t CountTowers(ScriptStack* s, bool broken, const char* function) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) {
    char text[160];
    Format(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
    ReportScriptError(text);
  }
  const CZNScriptClass* tower = TowerClass();
  int32_t n = 0;
  for (uint16_t h : Buildings(st)) {
    const auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
    if (IsTower(b, tower) && (!broken || b->IsBroken())) ++n;
  }
  s->PushInt(n);
  return 0;
}

// Works like CountTowers, but a missing settlement gives 0 without a report, and a gate counts as
// broken by its damagestate of 3 rather than through IsBroken.
int32_t CountGates(ScriptStack* s, bool broken) {
  const CZNSettlement* st = PopSettlement(s);
  int32_t n = 0;
  for (uint16_t h : Buildings(st)) {
    const CZNGate* g = GateOf(h);
    if (g && (!broken || g->damagestate == 3)) ++n;
  }
  s->PushInt(n);
  return 0;
}

}  // namespace

int32_t AISettlementNumTowers(ScriptStack* s, const uint8_t*) {
  return CountTowers(s, false, "Settlement::NumTowers");
}
int32_t AISettlementNumTowersBroken(ScriptStack* s, const uint8_t*) {
  return CountTowers(s, true, "Settlement::NumTowersBroken");
}
int32_t AISettlementNumGates(ScriptStack* s, const uint8_t*) { return CountGates(s, false); }
int32_t AISettlementNumGatesBroken(ScriptStack* s, const uint8_t*) { return CountGates(s, true); }

int32_t EvalSettlementDefences(const CZNSettlement* st) {
  if (!st) return 0;
  const CZNHolder* holder = st->GetHolder();
  bool garrisoned = holder && !holder->Units().empty();
  bool tower = false, gate = false;
  const CZNScriptClass* towerClass = TowerClass();
  for (uint16_t h : Buildings(st)) {
    const auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
    if (!garrisoned && IsBuildingOfKind(b, kKindBarrack)) garrisoned = true;
    if (IsTower(b, towerClass)) tower = true;
    if (GateOf(h)) gate = true;
  }
  // The garrison matters only beside a tower: a garrison alone scores 0, a gate alone 4000, a bare
  // tower with a gate 4300, a garrisoned one with a gate 5000. Further towers or gates add
  // nothing.
  return (tower ? (garrisoned ? 1000 : 300) : 0) + (gate ? 4000 : 0);
}

int32_t AISettlementEvalDefences(ScriptStack* s, const uint8_t*) {
  s->PushInt(EvalSettlementDefences(PopSettlement(s)));
  return 0;
}

int32_t AIBuildingIsVeryBroken(ScriptStack* s, const uint8_t*) {
  const auto* b = PopBuilding(s);
  // The division drops the remainder and the comparison is strict: with a maxhealth of 1000 the
  // limit is 50, so 49 is very broken and 50 is not.
  s->PushBool(b && b->health < b->maxhealth / 20);
  return 0;
}

int32_t AISettlementBestGate(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  const CZNSettlement* st = PopSettlement(s);
  const CZNGate* best = nullptr;
  int64_t bestCost = 0;
  for (uint16_t h : Buildings(st)) {
    const CZNGate* g = GateOf(h);
    if (!g) continue;
    // Five points of gate health weigh as much as one unit of distance. A gate 300 away with 500
    // health costs 400 and beats one 350 away with 300 health, which costs 410.
    const int64_t cost = static_cast<int64_t>(Distance(g->GetPos(), TPoint{pt.x, pt.y})) + GateHealth(*g) / 5;
    // The strict comparison keeps the earlier gate in building order when two cost the same.
    if (!best || cost < bestCost) {
      best = g;
      bestCost = cost;
    }
  }
  s->PushRef(ScriptRef{best ? best->handle : kScriptNullHandle, 0});
  return 0;
}

int32_t AISettlementFindCatapultSpot(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  CZNSettlement* st = PopSettlement(s);
  const TPoint spot = st ? FindCatapultSpot(st, pt.x, pt.y, 0xFFFF) : TPoint{-1, -1};
  s->PushPoint(ScriptPoint{spot.x, spot.y});
  return 0;
}

int32_t AISettlementOpenAllGates(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  for (uint16_t h : Buildings(st)) {
    CZNGate* g = GateOf(h);
    // A gate in state 1 is passed over before the command is looked up, so a settlement whose
    // gates are all in that state never reports a missing command.
    if (!g || g->state == 1) continue;
    TUCmdInfo* info = g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName("opengate") : nullptr;
    if (!info) {
      ReportScriptError("No such command: opengate");
      // Leaving the loop gives one report per call instead of one for each remaining gate.
      break;
    }
    // Older orders, the running one included, are dropped before the new one is issued. The
    // settlement can't be null here, since a null one has no buildings to walk.
    g->ClearCommands(true);
    IssueGroupCommand(g->handle, info, TPoint{0, 0}, 0xFFFF, 1, 0, st->GetPlayerNumber());
  }
  return 0;
}

int32_t AISettlementIdleAllGates(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  for (uint16_t h : Buildings(st)) {
    CZNGate* g = GateOf(h);
    // Clearing aborts the running command; the gate then falls back to
    // "idle" by itself.
    if (g && g->CommandMethod() != "idle") g->ClearCommands(true);
  }
  return 0;
}
