// Settlement and building functions for the AI scripts: kind tests through
// the shared class lookups, relations from the player records, walks over
// the map's settlements in map order and over a settlement's buildings in
// building order.
#include "ai/settlement_ai_natives.h"

#include <string>

#include "ai/ai_reports.h"
#include "ai/ai_kinds.h"
#include "ai/army.h"
#include "ai/economy_natives.h"
#include "ai/global_ai.h"
#include "foundation/format.h"
#include "foundation/int_math.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {


// Answers the AI scripts' questions about settlements and buildings. A handler pops its arguments,
// resolves them to objects, and pushes its answer even when something is missing, so the script
// stack stays balanced. The kind tests share two templates, the player relations share one
// function, and the searches walk the map's settlement table, whose positions are the indices that
// scripts use. Objects go back as handles, with the null handle for none. The ruin search also
// draws from the game's synchronized random numbers, so its order of tests affects later draws.
void PushHandle(ScriptStack* s, const CHandleObject* obj) { s->PushRef(ScriptRef{obj ? obj->handle : kScriptNullHandle, 0}); }

const std::vector<CZNSettlement*>& SettlementAiNativesMapSettlements() {
  // A lasting empty vector lets the function return a reference without a map, so callers loop
  // over nothing instead of testing for null.
  static const std::vector<CZNSettlement*> none;
  const CZNMap* map = GetCurrentMap();
  return map ? map->settlements : none;
}

// Distances in 64 bits; the integer square root of the squared distance.
uint32_t SettlementAiNativesDistance(TPoint a, TPoint b) {
  // Widening before the subtraction keeps the difference from overflowing: 2000000000 minus
  // -2000000000 is 4000000000, which does not fit in 32 bits.
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  return static_cast<uint32_t>(IntDistance(dx, dy));
}

bool SettlementAiNativesIsOfClass(const CZNScriptObj* obj, const CZNScriptClass* cls) {
  // A missing object, an object without a script class and an unknown class name all answer false,
  // so callers pass lookups on untested.
  const CZNScriptClass* c = obj ? obj->GetScriptClass() : nullptr;
  return c && cls && c->DerivesFrom(cls);
}

const CZNScriptClass* ClassNamed(const char* name) { return g_scRegistry ? g_scRegistry->FindClass(name) : nullptr; }

template <AIKind Kind>
int32_t SettlementKind(ScriptStack* s) {
  s->PushBool(IsSettlementOfKind(PopSettlement(s), Kind));
  return 0;
}

template <AIKind Kind>
int32_t BuildingKind(ScriptStack* s) {
  s->PushBool(IsBuildingOfKind(PopBuilding(s), Kind));
  return 0;
}

// Player idPlayer's relation toward the settlement's owner: 1 own, 2
// cease fire, 4 enemy; 0 for a missing settlement, an ownerless one or a
// player number outside 1-16.
int32_t Relation(const CZNSettlement* st, int32_t idPlayer) {
  const int32_t owner = st ? st->GetPlayerNumber() : -1;
  CZNBasicGame* game = GetGame();
  // Scripts count players from 1 and the game counts from 0, so script player 3 is read with
  // GetPlayer(2).
  const CZNPlayer* viewer = game && IsScriptPlayerNumber(idPlayer) ? game->GetPlayer(idPlayer - 1) : nullptr;
  // This range test protects the index into relations below.
  if (owner < 0 || owner > 15 || !viewer) return 0;
  if (owner == idPlayer - 1) return kRelationSame;
  // Only the viewer's own record is read, not the owner's record of the viewer. Without the cease
  // fire bit the owner counts as an enemy.
  return (viewer->relations[owner] & kRelCeaseFire) ? kRelationAlly : kRelationEnemy;
}

}  // namespace

int32_t AISettlementIsStronghold(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindStronghold>(s); }
int32_t AISettlementIsGaulStronghold(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindGaulStronghold>(s); }
int32_t AISettlementIsRomeStronghold(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindRomeStronghold>(s); }
int32_t AISettlementIsVillage(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindVillage>(s); }
int32_t AISettlementIsGaulVillage(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindGaulVillage>(s); }
int32_t AISettlementIsRomeVillage(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindRomeVillage>(s); }
int32_t AISettlementIsOutpost(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindOutpost>(s); }
int32_t AISettlementIsGaulOutpost(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindGaulOutpost>(s); }
int32_t AISettlementIsRomeOutpost(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindRomeOutpost>(s); }
int32_t AISettlementIsShipyard(ScriptStack* s, const uint8_t*) { return SettlementKind<kKindShipyard>(s); }
int32_t AIBuildingIsBarrack(ScriptStack* s, const uint8_t*) { return BuildingKind<kKindBarrack>(s); }
int32_t AIBuildingIsGaulBarrack(ScriptStack* s, const uint8_t*) { return BuildingKind<kKindGaulBarrack>(s); }
int32_t AIBuildingIsRomeBarrack(ScriptStack* s, const uint8_t*) { return BuildingKind<kKindRomeBarrack>(s); }

int32_t AISettlementIsOwn(ScriptStack* s, const uint8_t*) {
  // The player was pushed last and so comes off first. It is popped in a statement of its own
  // because C++ does not fix the order in which the arguments of one call are evaluated.
  const int32_t player = s->PopInt();
  s->PushBool(Relation(PopSettlement(s), player) == kRelationSame);
  return 0;
}

int32_t AISettlementIsAlly(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t r = Relation(PopSettlement(s), player);
  // A player's own settlement also counts as allied, so relations 1 and 2 both give true.
  s->PushBool(r == kRelationSame || r == kRelationAlly);
  return 0;
}

int32_t AISettlementIsEnemy(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  // Relation 0 is not an enemy, so an ownerless settlement is neither own, allied nor hostile.
  s->PushBool(Relation(PopSettlement(s), player) == kRelationEnemy);
  return 0;
}

int32_t AISettlementIsIndependent(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  const int32_t owner = st ? st->GetPlayerNumber() : -1;
  // These numbers count from 0, so they are script players 15 and 16. A missing settlement has -1
  // here and gives false.
  s->PushBool(owner == 14 || owner == 15);
  return 0;
}

int32_t AISettlementGetRel(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  s->PushInt(Relation(PopSettlement(s), player));
  return 0;
}

int32_t AISetToIdx(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  int32_t index = -1;
  const auto& all = SettlementAiNativesMapSettlements();
  // The test of st keeps a missing settlement from matching an empty entry in the table; it
  // answers -1 instead.
  for (size_t i = 0; st && i < all.size(); ++i) {
    if (all[i] == st) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  s->PushInt(index);
  return 0;
}

int32_t AIIdxToSet(ScriptStack* s, const uint8_t*) {
  const int32_t index = s->PopInt();
  const auto& all = SettlementAiNativesMapSettlements();
  // The sign is tested before the cast, which would turn -1 into a huge index. The -1 that
  // AISetToIdx gives for no match therefore comes back as none.
  PushHandle(s, index >= 0 && static_cast<size_t>(index) < all.size() ? all[static_cast<size_t>(index)] : nullptr);
  return 0;
}

int32_t AIMaxSetIdx(ScriptStack* s, const uint8_t*) {
  // This is the number of entries, one more than the last valid index: three settlements give 3,
  // with indices 0 to 2.
  s->PushInt(static_cast<int32_t>(SettlementAiNativesMapSettlements().size()));
  return 0;
}

int32_t AISettlementMaxPopulation(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  // The report does not end the call; 0 is still pushed as the result.
  if (!st) AIReportParameter("Settlement::MaxPopulation");
  s->PushInt(st ? st->maxpop : 0);
  return 0;
}

int32_t AISettlementCanBeCaptured(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  s->PushBool(st && st->canbecaptured != 0);
  return 0;
}

int32_t AISettlementUnitsInHolderEval(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) AIReportSubject("Settlement::UnitsInHolderEval");
  const CZNHolder* holder = st ? st->GetHolder() : nullptr;
  int32_t sum = 0;
  if (holder)
    for (const CZNUnit* u : holder->Units()) sum += EvalUnitStrength(u) & 0xFFFF;
  s->PushInt(sum);
  return 0;
}

int32_t AISettlementBestToSupply(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = PopSettlement(s);
  if (!st) AIReportParameter("Settlement::BestToSupply");
  const CZNSettlement* best = nullptr;
  const uint16_t zone = st && g_globalAI ? g_globalAI->GetSettlementGAIKA(st) : 0;
  const uint16_t area = zone ? GetZoneLSA(zone) : 0;
  // A nonzero area implies that both st and g_globalAI exist, which the loop relies on. Area 0 has
  // to stop here, or settlements without an area would match each other.
  if (area && st->GetPlayer()) {
    uint32_t bestDistance = 0;
    for (const CZNSettlement* c : SettlementAiNativesMapSettlements()) {
      // The settlement itself is not left out, so a stronghold is its own candidate at distance 0.
      if (!c || c->GetPlayer() != st->GetPlayer() || !IsSettlementOfKind(c, kKindStronghold)) continue;
      const uint16_t z = g_globalAI->GetSettlementGAIKA(c);
      if (!z || GetZoneLSA(z) != area) continue;
      const uint32_t d = SettlementAiNativesDistance(c->GetPos(), st->GetPos());
      // The strict comparison keeps the first of two equally distant strongholds in map order.
      if (!best || d < bestDistance) {
        best = c;
        bestDistance = d;
      }
    }
  }
  PushHandle(s, best);
  return 0;
}

int32_t AISettlementCount(ScriptStack* s, const uint8_t*) {
  PoppedText name(s);
  // A negative distance wraps around: -1 becomes 4294967295, which is in effect no limit.
  const uint32_t dist = static_cast<uint32_t>(s->PopInt());
  const ScriptPoint around = s->PopPoint();
  const CZNScriptClass* cls = ClassNamed(name.Text());
  int32_t count = 0;
  for (const CZNSettlement* st : SettlementAiNativesMapSettlements()) {
    if (!st || !cls) continue;
    // The distance is exclusive: with dist 500 a settlement at 499 counts and one at 500 does not.
    // The class compared is that of the central building.
    if (SettlementAiNativesDistance(st->GetPos(), TPoint{around.x, around.y}) < dist && SettlementAiNativesIsOfClass(st->GetCentralBuilding(), cls)) ++count;
  }
  s->PushInt(count);
  return 0;
}

int32_t AIFindRuins(ScriptStack* s, const uint8_t*) {
  const int32_t level = s->PopInt();
  const uint32_t dist = static_cast<uint32_t>(s->PopInt());
  const ScriptPoint around = s->PopPoint();
  const CZNScriptClass* ruins = ClassNamed("BaseRuins");
  CZNBasicGame* game = GetGame();
  const CZNBuilding* result = nullptr;
  const auto& all = SettlementAiNativesMapSettlements();
  const uint16_t area = GetLSAAtPoint(around.x, around.y);
  // The loop keeps the index because it is part of the key below, so skipped entries must not
  // shift it.
  for (size_t i = 0; ruins && game && i < all.size(); ++i) {
    const CZNSettlement* st = all[i];
    const CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
    if (!central || SettlementAiNativesDistance(st->GetPos(), TPoint{around.x, around.y}) >= dist || !SettlementAiNativesIsOfClass(central, ruins)) continue;
    char key[256];
    // For settlement 4 with central building handle 57 the key ends in Settlement4/Bld57/minlevel.
    Format(key, sizeof key, "/%s/Settlement%d/Bld%d/minlevel", AIEnvironmentRoot().c_str(), static_cast<int32_t>(i),
           static_cast<int32_t>(central->handle));
    const int32_t minlevel = g_environment ? g_environment->ReadInt(key) : 0;
    // A level equal to minlevel is enough. Without an environment minlevel is 0. A central
    // building that holds no items is passed over.
    if (level < minlevel || central->GetItemCount() == 0) continue;
    const TPoint at = central->GetPos();
    if (GetLSAAtPoint(at.x, at.y) != area) continue;
    // Each ruin that passes the tests costs one draw, and a 1 replaces the earlier choice. With
    // two candidates and even odds the second wins in 1/2 of the cases, the first in 1/4, and none
    // is returned in 1/4. Moving the draw ahead of a test would change the number of draws and
    // with it the shared random sequence.
    if (game->GetSyncRandom().Range(0, 1) == 1) result = central;
  }
  PushHandle(s, result);
  return 0;
}

int32_t AISettlementFindBuilding(ScriptStack* s, const uint8_t*) {
  PoppedText name(s);
  const CZNSettlement* st = PopSettlement(s);
  if (!st) AIReportSubject("Settlement::FindBuilding");
  const CZNScriptClass* cls = ClassNamed(name.Text());
  const CZNBuilding* found = nullptr;
  if (st && cls) {
    for (uint16_t h : st->buildinglist.handles) {
      const auto* b = KindOf<CZNBuilding>(GetObjectByHandle(h));
      // A handle that no longer leads to a building gives null, which the class test answers with
      // false. The first match in building order wins.
      if (SettlementAiNativesIsOfClass(b, cls)) {
        found = b;
        break;
      }
    }
  }
  PushHandle(s, found);
  return 0;
}

int32_t AISettlementBestBarrack(ScriptStack* s, const uint8_t*) {
  // The limit doubles as the lowest count so far. With limit 5 and command counts 5, 3, 3 and 2,
  // the first barrack is refused, the second is taken, the third only ties, and the fourth wins.
  int32_t limit = s->PopInt();
  const CZNSettlement* st = PopSettlement(s);
  const CZNBarrack* best = nullptr;
  if (st) {
    for (uint16_t h : st->buildinglist.handles) {
      const auto* b = KindOf<CZNBarrack>(GetObjectByHandle(h));
      if (!b || !IsBuildingOfKind(b, kKindBarrack)) continue;
      const int32_t n = b->GetCommandCount();
      if (n < limit) {
        best = b;
        limit = n;
      }
    }
  }
  PushHandle(s, best);
  return 0;
}
