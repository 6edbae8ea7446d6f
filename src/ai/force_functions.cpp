// Each function is a thin query over records other parts keep: the armies
// (MilUnits, squad evaluations, class counts), the map's settlements, the
// global AI's areas and zones and each computer player's zone view. The
// handlers pop their arguments (the last parameter first), check every
// number and push a neutral value for anything out of range.
#include "ai/force_functions.h"

#include <string>

#include "ai/ai.h"
#include "ai/ai_kinds.h"
#include "ai/area_route.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/native_args.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Turns script questions about players, areas and zones into lookups and pushes the answers. Small
// templates do the stack work: they pop the arguments, turn a player number (1 to 16) into an
// index (0 to 15) and call the counting function given as template argument. Side totals pass
// through SumArmies, which asks OnSide about each of the 16 players, and settlement counts apply
// the same test to each owner. Zone questions read the global AI's records, while the control flag
// lives in the asking player's own AI.
bool ValidPlayer(int32_t p) { return p >= 0 && p <= 15; }

// Whether player q belongs to p's side.
bool OnSide(int32_t p, int32_t q, AISide side) {
  // The relation is asked from p towards q. The ally side includes p itself, and a player of any
  // other relation class belongs to none of the three sides.
  const int32_t rel = GetPlayerRelationClass(p, q);
  switch (side) {
    case kSideOwn:
      return rel == kRelationSame;
    case kSideAlly:
      return rel == kRelationSame || rel == kRelationAlly;
    case kSideEnemy:
      return rel == kRelationEnemy;
  }
  return false;
}

// Adds value(army) over the players on the chosen side. A player without an army adds nothing, and
// an index outside 0..15 gives 0 before any relation is asked.
template <class F>
int32_t SumArmies(int32_t p, AISide side, F value) {
  if (!ValidPlayer(p)) return 0;
  int32_t sum = 0;
  for (int32_t q = 0; q < 16; ++q) {
    if (!OnSide(p, q, side)) continue;
    if (const CZNArmy* army = GetPlayerArmy(q)) sum += value(*army);
  }
  return sum;
}

// "int, int idPlayer"
template <int32_t (*Count)(int32_t)>
int32_t PlayerCount(ScriptStack* s) {
  const int32_t player = s->PopInt();
  // Scripts count players from 1 and the records from 0, so script player 3 is index 2.
  s->PushInt(Count(PlayerIndexOf(player)));
  return 0;
}

// "int, int idPlayer, str class"
int32_t ClassCountRow(ScriptStack* s, AISide side) {
  // The class name is the last parameter, so it has to be popped before the player; swapping these
  // two lines would read the wrong stack entries.
  PoppedText name(s);
  const int32_t player = s->PopInt();
  s->PushInt(SideClassCount(PlayerIndexOf(player), side, name.Text()));
  return 0;
}

// "int, int idPlayer, int lsa" with the player index and area.
template <int32_t (*Count)(int32_t, uint32_t)>
int32_t AreaCount(ScriptStack* s) {
  const int32_t lsa = s->PopInt();
  const int32_t player = s->PopInt();
  // The sign is tested before the cast, because -1 would turn into area 4294967295. Both arguments
  // are already popped by then, so the stack stays balanced either way.
  s->PushInt(lsa > 0 ? Count(PlayerIndexOf(player), static_cast<uint32_t>(lsa)) : 0);
  return 0;
}

// The counterpart of AreaCount for rows without a result: it pushes nothing, even when the area is
// refused.
template <void (*Change)(int32_t, uint32_t)>
int32_t AreaChange(ScriptStack* s) {
  const int32_t lsa = s->PopInt();
  const int32_t player = s->PopInt();
  if (lsa > 0) Change(PlayerIndexOf(player), static_cast<uint32_t>(lsa));
  return 0;
}

// Gives null when there is no global AI or the number is not positive; callers test the result
// before using it.
const TGAIKA* Zone(int32_t g) {
  return g_globalAI && g > 0 ? g_globalAI->GetGAIKA(static_cast<uint32_t>(g)) : nullptr;
}

// The player's LAIKA record of zone g, or null.
LAIKA* ControlRecord(int32_t zone, int32_t player) {
  if (zone <= 0 || !IsScriptPlayerNumber(player)) return nullptr;
  CZNAI* ai = GetPlayerAI(PlayerIndexOf(player));
  // The zone must lie inside the player's map before it is used as an index into it.
  if (!ai || static_cast<uint32_t>(zone) >= ai->GAIKAMap.size()) return nullptr;
  // The lookup has two stages: the map gives a position in LAIKAs, and the record is there. If
  // GAIKAMap[7] is 3, zone 7 is described by LAIKAs[3].
  const uint16_t position = ai->GAIKAMap[static_cast<uint32_t>(zone)];
  // Position 0 means that the player keeps no record of the zone, so element 0 is never handed
  // out.
  if (position == 0 || position >= ai->LAIKAs.size()) return nullptr;
  // The pointer leads into the vector's storage, so use it at once and do not keep it across a
  // change to LAIKAs.
  return &ai->LAIKAs[position];
}

// The area stored in a shipyard's central building (0xFFFF: not set).
int32_t ShipyardArea(ScriptStack* s, bool water) {
  const auto* st = PopSettlement(s);
  const CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
  int32_t area = 0;
  // The central building may be null here. The kind test has to fail for null, since the building
  // is dereferenced right after it.
  if (IsBuildingOfKind(central, kKindShipyard)) {
    const uint16_t v = water ? central->lsaWater : central->lsaGround;
    // Scripts know 0 as "no area", so the stored marker 0xFFFF must not reach them as area 65535.
    area = v == 0xFFFF ? 0 : v;
  }
  s->PushInt(area);
  return 0;
}

// PlayerCount accepts only functions of a single player index, so these wrappers fix the side in
// advance.
int32_t OwnMilUnits(int32_t p) { return SideMilUnits(p, kSideOwn); }
int32_t AllyMilUnitsOf(int32_t p) { return SideMilUnits(p, kSideAlly); }
int32_t EnemyMilUnitsOf(int32_t p) { return SideMilUnits(p, kSideEnemy); }
int32_t OwnMilEval(int32_t p) { return SideMilEval(p, kSideOwn); }
int32_t AllyMilEvalOf(int32_t p) { return SideMilEval(p, kSideAlly); }
int32_t EnemyMilEvalOf(int32_t p) { return SideMilEval(p, kSideEnemy); }
// Fixes side and kind at compile time, so that one template serves all nine settlement rows.
template <AISide side, AIKind kind>
int32_t SettlementsOf(int32_t p) {
  return SideSettlements(p, side, kind);
}

}  // namespace

int32_t SideMilUnits(int32_t p, AISide side) {
  return SumArmies(p, side, [](const CZNArmy& a) { return a.MilUnits; });
}

int32_t SideMilEval(int32_t p, AISide side) {
  return SumArmies(p, side, [](const CZNArmy& a) { return a.SumSquadEval(); });
}

int32_t SideClassCount(int32_t p, AISide side, const char* className) {
  // A null name becomes an empty string here, because building a std::string from a null pointer
  // is undefined.
  const std::string name = className ? className : "";
  // Capturing by reference is enough, as SumArmies makes all its calls before it returns.
  return SumArmies(p, side, [&name](const CZNArmy& a) { return a.GetClassCount(name.c_str()); });
}

// Walks all settlements of the map and counts those whose owner is on the side and whose kind
// matches. Without a map the answer is 0.
int32_t SideSettlements(int32_t p, AISide side, int32_t kind) {
  const CZNMap* map = GetCurrentMap();
  if (!ValidPlayer(p) || !map) return 0;
  int32_t count = 0;
  for (const CZNSettlement* st : map->settlements) {
    if (!st) continue;
    const int32_t owner = st->GetPlayerNumber();
    // GetPlayerNumber is used as an index from 0 to 15 here. Owners outside that range are dropped
    // before the relation is asked.
    if (!ValidPlayer(owner) || !OnSide(p, owner, side)) continue;
    // Player number 15 is never counted as an enemy's.
    if (side == kSideEnemy && owner == 14) continue;
    if (IsSettlementOfKind(st, static_cast<AIKind>(kind))) ++count;
  }
  return count;
}

// Arguments and result travel on the script stack alone, so the handlers leave their second
// parameter unnamed and unused.
int32_t AIMilUnits(ScriptStack* s, const uint8_t*) { return PlayerCount<OwnMilUnits>(s); }
int32_t AIMilEval(ScriptStack* s, const uint8_t*) { return PlayerCount<OwnMilEval>(s); }
int32_t AIAllyMilUnits(ScriptStack* s, const uint8_t*) { return PlayerCount<AllyMilUnitsOf>(s); }
int32_t AIAllyMilEval(ScriptStack* s, const uint8_t*) { return PlayerCount<AllyMilEvalOf>(s); }
int32_t AIEnemyMilUnits(ScriptStack* s, const uint8_t*) { return PlayerCount<EnemyMilUnitsOf>(s); }
int32_t AIEnemyMilEval(ScriptStack* s, const uint8_t*) { return PlayerCount<EnemyMilEvalOf>(s); }
int32_t AIStrongholds(ScriptStack* s, const uint8_t*) {
  return PlayerCount<SettlementsOf<kSideOwn, kKindStronghold>>(s);
}
int32_t AIAllyStrongholds(ScriptStack* s, const uint8_t*) {
  return PlayerCount<SettlementsOf<kSideAlly, kKindStronghold>>(s);
}
int32_t AIEnemyStrongholds(ScriptStack* s, const uint8_t*) {
  return PlayerCount<SettlementsOf<kSideEnemy, kKindStronghold>>(s);
}
int32_t AIVillages(ScriptStack* s, const uint8_t*) { return PlayerCount<SettlementsOf<kSideOwn, kKindVillage>>(s); }
int32_t AIAllyVillages(ScriptStack* s, const uint8_t*) {
  return PlayerCount<SettlementsOf<kSideAlly, kKindVillage>>(s);
}
int32_t AIEnemyVillages(ScriptStack* s, const uint8_t*) {
  return PlayerCount<SettlementsOf<kSideEnemy, kKindVillage>>(s);
}
int32_t AIOutposts(ScriptStack* s, const uint8_t*) { return PlayerCount<SettlementsOf<kSideOwn, kKindOutpost>>(s); }
int32_t AIAllyOutposts(ScriptStack* s, const uint8_t*) {
  return PlayerCount<SettlementsOf<kSideAlly, kKindOutpost>>(s);
}
int32_t AIEnemyOutposts(ScriptStack* s, const uint8_t*) {
  return PlayerCount<SettlementsOf<kSideEnemy, kKindOutpost>>(s);
}
int32_t AICount(ScriptStack* s, const uint8_t*) { return ClassCountRow(s, kSideOwn); }
int32_t AIAllyCount(ScriptStack* s, const uint8_t*) { return ClassCountRow(s, kSideAlly); }
int32_t AIEnemyCount(ScriptStack* s, const uint8_t*) { return ClassCountRow(s, kSideEnemy); }

int32_t AIZoneLSA(ScriptStack* s, const uint8_t*) {
  const int32_t g = s->PopInt();
  s->PushInt(g > 0 ? GetZoneLSA(static_cast<uint32_t>(g)) : 0);
  return 0;
}

int32_t AILSAAtXY(ScriptStack* s, const uint8_t*) {
  // The coordinates come off in reverse, y before x.
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  s->PushInt(GetLSAAtPoint(x, y));
  return 0;
}

int32_t AILSAAtPoint(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  s->PushInt(GetLSAAtPoint(pt.x, pt.y));
  return 0;
}

int32_t AIObjLSA(ScriptStack* s, const uint8_t*) {
  const auto* o = PopScriptObj(s);
  s->PushInt(GetObjectLSA(o));
  return 0;
}

int32_t AICheckLsaPath(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t dst = s->PopInt();
  const int32_t src = s->PopInt();
  // Stays 0 unless both areas are positive, which also keeps negative numbers from being cast to
  // huge area indices.
  int32_t hops = 0;
  if (src > 0 && dst > 0)
    hops = FindAreaRoute(static_cast<uint32_t>(src), static_cast<uint32_t>(dst), PlayerIndexOf(player), TBoardFilter{}, nullptr);
  s->PushInt(hops);
  return 0;
}

int32_t AIShips(ScriptStack* s, const uint8_t*) { return AreaCount<GetPlayerShipCount>(s); }
int32_t AIEnemyShips(ScriptStack* s, const uint8_t*) { return AreaCount<GetEnemyShipCount>(s); }
int32_t AIAllyShips(ScriptStack* s, const uint8_t*) { return AreaCount<GetAllyShipCount>(s); }
int32_t AIShipNeeds(ScriptStack* s, const uint8_t*) { return AreaCount<GetPlayerShipNeed>(s); }
// The two rows that alter ship needs use AreaChange, as they have no value to push.
int32_t AIClrShipNeeds(ScriptStack* s, const uint8_t*) { return AreaChange<ClearPlayerShipNeed>(s); }
int32_t AIIncShipNeeds(ScriptStack* s, const uint8_t*) { return AreaChange<IncPlayerShipNeed>(s); }

int32_t AIIsWaterLsa(ScriptStack* s, const uint8_t*) {
  const int32_t lsa = s->PopInt();
  const TLSA* area = g_globalAI && lsa > 0 ? g_globalAI->GetLSA(static_cast<uint32_t>(lsa)) : nullptr;
  // Only area type 1 counts as water; an area that is not found gives false.
  s->PushBool(area && area->type == 1);
  return 0;
}

int32_t AIZoneNeighbors(ScriptStack* s, const uint8_t*) {
  const TGAIKA* z = Zone(s->PopInt());
  s->PushInt(z ? static_cast<int32_t>(z->adj.size()) : 0);
  return 0;
}

int32_t AIZoneNeighbor(ScriptStack* s, const uint8_t*) {
  const int32_t idx = s->PopInt();
  const TGAIKA* z = Zone(s->PopInt());
  // Neighbours are numbered from 0: a zone with three of them answers for 0, 1 and 2, and index 3
  // gives 0. The sign test comes before the cast, so a negative index cannot wrap around.
  s->PushInt(z && idx >= 0 && static_cast<size_t>(idx) < z->adj.size() ? z->adj[static_cast<size_t>(idx)] : 0);
  return 0;
}

int32_t AISettlementWaterLsa(ScriptStack* s, const uint8_t*) { return ShipyardArea(s, true); }
int32_t AISettlementLandLsa(ScriptStack* s, const uint8_t*) { return ShipyardArea(s, false); }

// Changes this one player's view of the zone; other players' records keep their own flag.
void SetZoneControlFlag(int32_t zone, int32_t player, bool value) {
  LAIKA* record = ControlRecord(zone, player);
  if (!record) return;
  // Only the control bit changes. Clearing 0x20 from 0x0021 leaves 0x0001; the cast is there
  // because ~ works on a promoted int, not on 16 bits.
  if (value) record->flags |= LAIKA::kControl;
  else record->flags &= static_cast<uint16_t>(~LAIKA::kControl);
}

bool GetZoneControlFlag(int32_t zone, int32_t player) {
  // False can mean a cleared flag or no record at all; callers cannot tell the two apart.
  const LAIKA* record = ControlRecord(zone, player);
  return record && (record->flags & LAIKA::kControl) != 0;
}

// Despite the name, the control flag plays no part: a neighbour counts when its settlement belongs
// to the player.
int32_t ControlledNeighbors(int32_t zone, int32_t player) {
  const TGAIKA* z = Zone(zone);
  if (!z || !IsScriptPlayerNumber(player)) return 0;
  int32_t count = 0;
  for (uint16_t n : z->adj) {
    // g_globalAI needs no test of its own here, because Zone returns null without it and the
    // function has then already left.
    const TGAIKA* neighbour = g_globalAI->GetGAIKA(n);
    // A negative settlement id marks a zone without one, so it is skipped before the lookup.
    if (!neighbour || neighbour->settlement < 0) continue;
    const CZNSettlement* st = GetSettlementById(neighbour->settlement);
    // The owner is an index, so the script's player number is converted before comparing: player 3
    // matches owner 2.
    if (st && st->GetPlayerNumber() == PlayerIndexOf(player)) ++count;
  }
  return count;
}
