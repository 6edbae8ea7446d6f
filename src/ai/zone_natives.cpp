// Zone functions: thin readers over the global AI's zone records and the
// computer players' LAIKA records, the destination point and exploration
// tests, distances to strongholds and strong squads, and the walks over a
// zone's squad list that sum strength, count units or list squads.
#include "ai/zone_natives.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_kinds.h"
#include "ai/ai_runners.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_list.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/gate.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Relation mask for queries without a viewpoint. WalkZone then reports kRelationSame for each
// squad, which this mask lets through, so nothing is dropped by relation.
constexpr int32_t kAll = 0xFFFF;
// Answer of AIZoneGetDistToArmies when no squad qualifies. It is also the upper limit of that
// answer, because the search starts from it and can only go down.
constexpr int32_t kNoArmyNear = 32000;

// Squared differences in 64 bits: no coordinate pair overflows.
int32_t ZoneNativesDistance(TPoint a, TPoint b) {
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  const uint32_t d = static_cast<uint32_t>(IntDistance(dx, dy));
  // The cap keeps the result from turning negative as a signed number, which would otherwise win
  // each search for the smallest distance.
  return static_cast<int32_t>(std::min<uint32_t>(d, 0x7FFFFFFF));
}

// The zone record of a script value; null for zone 0, beyond the list or
// without global AI.
TGAIKA* Zone(int32_t g) { return g_globalAI && g > 0 ? g_globalAI->GetGAIKA(static_cast<uint32_t>(g)) : nullptr; }

// Turns the script's player number from 1 into the index from 0; the result is null for a bad
// number.
CZNAI* PlayerAI(int32_t idPlayer) { return IsScriptPlayerNumber(idPlayer) ? GetPlayerAI(idPlayer - 1) : nullptr; }

// The player's LAIKA record of zone g, or null when it is not found.
LAIKA* Record(int32_t g, int32_t idPlayer) {
  // Goes in two steps: GAIKAMap turns the zone number into a position, and LAIKAs holds the record
  // there. Position 0 stands for no record. The pointer returned leads into the player's own list,
  // so changes through it take effect directly.
  CZNAI* ai = g > 0 ? PlayerAI(idPlayer) : nullptr;
  if (!ai || static_cast<uint32_t>(g) >= ai->GAIKAMap.size()) return nullptr;
  const uint16_t position = ai->GAIKAMap[static_cast<uint32_t>(g)];
  if (position == 0 || position >= ai->LAIKAs.size()) return nullptr;
  return &ai->LAIKAs[position];
}

// A negative settlement number marks a zone without a settlement.
CZNSettlement* ZoneSettlement(const TGAIKA* z) { return z && z->settlement >= 0 ? GetSettlementById(z->settlement) : nullptr; }

// The static empty list lets callers loop without a test when there is no map. With a map, the
// reference is to the live list, not to a copy.
const std::vector<CZNSettlement*>& MapSettlements() {
  static const std::vector<CZNSettlement*> none;
  const CZNMap* map = GetCurrentMap();
  return map ? map->settlements : none;
}

bool IsStronghold(const CZNSettlement* st) { return IsSettlementOfKind(st, kKindStronghold); }

// --- readers and setters of the LAIKA record: (g, idPlayer[, value]) ---

template <bool (*Test)(const LAIKA&)>
int32_t RecordTest(ScriptStack* s) {
  // Arguments come off the stack last first, here and in the other handlers. A missing record
  // answers false, so a false result does not prove that the record exists.
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  const LAIKA* r = Record(g, player);
  s->PushBool(r && Test(*r));
  return 0;
}

template <uint16_t Flag>
bool HasFlag(const LAIKA& r) {
  return (r.flags & Flag) != 0;
}

// Sets or clears one bit and leaves the rest of the flag word alone. Without a record nothing
// changes, though the arguments are still popped.
template <uint16_t Flag>
int32_t RecordSetFlag(ScriptStack* s) {
  const bool on = s->PopBool();
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  if (LAIKA* r = Record(g, player)) r->flags = on ? (r->flags | Flag) : (r->flags & ~Flag);
  return 0;
}

// Looks the settlement up by its exact name. The search ends at the first match, even if that
// settlement's zone has no record for the player, so later settlements of the same name are not
// touched.
template <uint16_t Flag>
int32_t SetFlagByName(ScriptStack* s) {
  const bool on = s->PopBool();
  const int32_t player = s->PopInt();
  PoppedText name(s);
  const std::string wanted = name.Text();
  for (const CZNSettlement* st : MapSettlements()) {
    if (!st || st->name != wanted) continue;
    // The settlement's own zone, whatever zones earlier settlements got.
    const uint16_t zone = g_globalAI ? g_globalAI->GetSettlementGAIKA(st) : 0;
    if (LAIKA* r = Record(zone, player)) r->flags = on ? (r->flags | Flag) : (r->flags & ~Flag);
    break;
  }
  return 0;
}

// --- the zone squad filter ---

// Walks zone z's squad list in order with viewpoint `idPlayer` (1-16; 0 or
// less: none, relation 1 for every squad; above 16: no squad relates).
// `visit` gets the relation class, the (corrected) presence and the squad.
template <class Visit>
void WalkZone(uint32_t zone, int32_t idPlayer, Visit visit) {
  // Zone 0 is refused here, so callers may pass a lookup result of 0.
  const TGAIKA* z = g_globalAI && zone ? g_globalAI->GetGAIKA(zone) : nullptr;
  if (!z || !z->squads) return;
  const int32_t viewer = idPlayer <= 0 ? -1 : idPlayer - 1;
  // A copy: the visits may reach scripts.
  const std::deque<uint32_t> refs = *z->squads;
  for (uint32_t ref : refs) {
    // The squad is handed on as found, so a visitor that reads it must first test it for null.
    TZNSquad* squad = GetSquadByRef(ref);
    // The low four bits of a squad reference are the index of its owner, which gives the relation
    // without reading the squad.
    const int32_t r = viewer < 0 ? kRelationSame : GetPlayerRelationClass(viewer, static_cast<int32_t>(ref & 0xF));
    int32_t p = GetSquadZoneRelation(squad, static_cast<uint16_t>(zone), false);
    // Only enemies seen by a real viewpoint get their presence corrected; own and partner squads,
    // and walks without a viewpoint, keep the plain relation.
    if (viewer >= 0 && r == kRelationEnemy) p = AdjustEnemySquadRelation(p, squad, static_cast<uint16_t>(zone), viewer);
    visit(ref, r, p, squad);
  }
}

// The remembered-enemies exchange of an unrevealed zone: the staying enemy
// strength seen now gives way to the strength last seen there. False when
// it does not apply.
bool RememberedEnemies(uint32_t zone, int32_t presence, int32_t idPlayer, int32_t* seen, int32_t* remembered) {
  // The exchange concerns staying enemies alone, so it is refused when the caller did not ask for
  // staying squads.
  if (!(presence & kPresenceStaying) || !IsScriptPlayerNumber(idPlayer) || zone == 0) return false;
  const LAIKA* r = Record(static_cast<int32_t>(zone), idPlayer);
  // In a revealed zone the live figures stand, and without a record there is nothing remembered to
  // put in their place.
  if (!r || LAIKA::IsRevealed(*r)) return false;
  int32_t e = 0;
  // Sums just the share that is to be swapped. Enemies with another presence stay in the caller's
  // total.
  SumZoneSquadStrength(static_cast<uint16_t>(zone), &e, kPresenceStaying, idPlayer - 1, kRelationEnemy, false);
  *seen = e;
  *remembered = r->enemies;
  return true;
}

// Sums eval (or unit counts) per class into the three outputs.
void SumClasses(uint32_t zone, int32_t presence, int32_t idPlayer, bool units, int32_t out[3]) {
  // Adds to `out` without clearing it, so the caller must pass zeros. A squad is added once, even
  // if several of its presence bits match the mask.
  WalkZone(zone, idPlayer, [&](uint32_t, int32_t r, int32_t p, const TZNSquad* squad) {
    if (!squad || !(p & presence)) return;
    // Counts the handles listed in the squad without looking up the units behind them.
    const int32_t v = units ? static_cast<int32_t>(squad->Units.handles.size()) : squad->eval;
    if (r == kRelationSame) out[0] += v;
    else if (r == kRelationAlly) out[1] += v;
    else if (r == kRelationEnemy) out[2] += v;
  });
}

// Pops (..., &own, &ally, &enemy): the three outputs, first to last.
struct ClassOuts {
  explicit ClassOuts(ScriptStack* s) : enemy(s), ally(s), own(s) {}
  void Set(const int32_t v[3]) const {
    own.Set(v[0]);
    ally.Set(v[1]);
    enemy.Set(v[2]);
  }
  // Fields are initialised in the order they are declared here, whatever the initialiser list
  // says, and each one pops its reference. Enemy must stay first and own last, or the script's
  // outputs would be swapped.
  IntOut enemy, ally, own;
};

// Replaces sl's list by a new one holding `refs` with its cursor on the
// first entry; -1 when there is none or the registry is full.
void StoreList(uint8_t* variable, const std::deque<uint32_t>* refs) {
  // Without a variable to write to, nothing is freed or allocated.
  if (!variable) return;
  // The old list is released before a new one is requested, so a script that refills the same
  // variable does not hold two lists at once.
  FreeSquadList(static_cast<int32_t>(GetLE32(variable)));
  int32_t id = -1;
  if (refs && !refs->empty()) {
    id = AllocSquadList();
    if (id >= 0) {
      for (uint32_t ref : *refs) AppendSquad(id, ref);
      GetSquadList(id)->cursor = 0;
    }
  }
  // Written on failure too, so the variable does not keep the number of the list just freed.
  PutLE32(variable, static_cast<uint32_t>(id));
}

// `relation` is a bit mask and may combine classes, as may `presence`. The references are
// collected first and stored afterwards; for a bad zone the collection stays empty and the
// variable ends up as -1.
int32_t GetSquadsFiltered(ScriptStack* s, uint8_t* variable, int32_t g, int32_t presence, int32_t idPlayer,
                          int32_t relation) {
  std::deque<uint32_t> refs;
  if (Zone(g)) {
    WalkZone(static_cast<uint32_t>(g), idPlayer, [&](uint32_t ref, int32_t r, int32_t p, const TZNSquad*) {
      if ((r & relation) && (p & presence)) refs.push_back(ref);
    });
  }
  (void)s;
  StoreList(variable, &refs);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- queries

int32_t AIGAIKACount(ScriptStack* s, const uint8_t*) {
  // The count includes the placeholder at index 0, so real zones run from 1 to one less than this
  // number.
  s->PushInt(g_globalAI ? static_cast<int32_t>(g_globalAI->GAIKACount()) : 0);
  return 0;
}

int32_t AIGetGAIKAObj(ScriptStack* s, const uint8_t*) {
  const auto* obj = PopScriptObj(s);
  s->PushInt(g_globalAI && obj ? g_globalAI->GetObjectGAIKA(obj) : 0);
  return 0;
}

int32_t AIGetGAIKAPoint(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  s->PushInt(g_globalAI ? g_globalAI->GetGAIKAAt(p.x, p.y) : 0);
  return 0;
}

int32_t AIGetGAIKAXY(ScriptStack* s, const uint8_t*) {
  const int32_t y = s->PopInt();
  const int32_t x = s->PopInt();
  s->PushInt(g_globalAI ? g_globalAI->GetGAIKAAt(x, y) : 0);
  return 0;
}

int32_t AIZoneEmpty(ScriptStack* s, const uint8_t*) {
  const TGAIKA* z = Zone(s->PopInt());
  // An unknown zone counts as empty, so true does not prove that the zone exists.
  s->PushBool(!z || !z->squads || z->squads->empty());
  return 0;
}

int32_t AIZoneType(ScriptStack* s, const uint8_t*) {
  const TGAIKA* z = Zone(s->PopInt());
  // 1 for a zone with a settlement, 0 for one without; an unknown zone also gives 0.
  s->PushInt(z && z->settlement >= 0 ? 1 : 0);
  return 0;
}

int32_t AIZoneCenter(ScriptStack* s, const uint8_t*) {
  const TGAIKA* z = Zone(s->PopInt());
  s->PushPoint(z ? ScriptPoint{z->ptm.x, z->ptm.y} : ScriptPoint{0, 0});
  return 0;
}

int32_t AIGetGaikaCenter(ScriptStack* s, const uint8_t* arg) { return AIZoneCenter(s, arg); }

int32_t AIZoneSettlement(ScriptStack* s, const uint8_t*) {
  const CZNSettlement* st = ZoneSettlement(Zone(s->PopInt()));
  s->PushRef(ScriptRef{st ? st->handle : kScriptNullHandle, 0});
  return 0;
}

// Starts from the zone's centre. For a stronghold it takes the gate nearest to the unit and moves
// on 450 past it, in the direction from the settlement to the gate. If that point lies outside
// zone g, the gate's own position is the answer, and without a gate the settlement's.
int32_t AIZoneGetDestPoint(ScriptStack* s, const uint8_t*) {
  const auto* unit = PopScriptObj(s);
  const int32_t g = s->PopInt();
  const TGAIKA* z = Zone(g);
  TPoint result{0, 0};
  if (z) {
    result = z->ptm;
    const CZNSettlement* st = ZoneSettlement(z);
    if (IsStronghold(st)) {
      const TPoint home = st->GetPos();
      TPoint best = home;
      // Also acts as a limit: a gate 200000 or more away is not chosen.
      int32_t bestDistance = 200000;
      bool gate = false;
      // Without a unit no gate is nearer than the settlement itself.
      if (unit) {
        const TPoint from = unit->GetPos();
        for (uint16_t h : std::deque<uint16_t>(st->buildinglist.handles)) {
          const CZNGate* g8 = KindOf<CZNGate>(GetObjectByHandle(h));
          if (!g8) continue;
          const int32_t d = ZoneNativesDistance(from, g8->GetPos());
          if (d < bestDistance) {
            best = g8->GetPos();
            bestDistance = d;
            gate = true;
          }
        }
      }
      result = best;
      if (gate) {
        const int64_t d = ZoneNativesDistance(home, best);
        // A gate standing on the settlement's position gives no direction:
        // the gate itself.
        if (d > 0) {
          // Stretches the line from home to the gate from length d to d + 450. With home (1000,
          // 1000) and the gate at (1300, 1400), d is 500, so x = 1000 + 300 * 950 / 500 = 1570 and
          // y = 1000 + 400 * 950 / 500 = 1760. The product is taken in 64 bits and before the
          // division, which keeps the precision.
          const int64_t x = home.x + (static_cast<int64_t>(best.x) - home.x) * (d + 450) / d;
          const int64_t y = home.y + (static_cast<int64_t>(best.y) - home.y) * (d + 450) / d;
          // The range is tested before the values are narrowed to 32 bits for the zone lookup.
          const bool inMap = x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
          if (inMap && g_globalAI->GetGAIKAAt(static_cast<int32_t>(x), static_cast<int32_t>(y)) == g)
            result = TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
        }
      }
    }
  }
  s->PushPoint(ScriptPoint{result.x, result.y});
  return 0;
}

int32_t AISetMAIKA(ScriptStack* s, const uint8_t*) {
  const int32_t maika = s->PopInt();
  const int32_t dst = s->PopInt();
  const int32_t src = s->PopInt();
  // The three zones must be non-zero and all different; otherwise the call does nothing.
  if (!g_globalAI || !src || !dst || !maika || src == dst || src == maika || dst == maika) return 0;
  g_globalAI->SetMAIKA(static_cast<uint16_t>(src), static_cast<uint16_t>(dst), static_cast<uint16_t>(maika));
  return 0;
}

int32_t AIDumpMAIKA(ScriptStack* s, const uint8_t*) {
  const int32_t c = s->PopInt();
  const int32_t b = s->PopInt();
  const int32_t a = s->PopInt();
  CLog* log = GetLog();
  // The arguments are already popped at this point, so leaving early keeps the stack balanced.
  if (!log->ErrorsEnabled()) return 0;
  log->Write("\r\n ");
  log->WriteLines("MAIKA(%d,%d,%d):", a, b, c);
  int32_t count = 0;
  if (g_globalAI) {
    for (const TMAIKA& m : g_globalAI->MAIKAs) {
      // A filter of 0 matches anything. The arguments run source, intermediate, destination,
      // whereas AISetMAIKA takes the intermediate zone last.
      if ((a && m.src != a) || (c && m.dst != c) || (b && m.maika != b)) continue;
      log->Write("\r\n ");
      log->WriteLines("  %d -> %d -> %d", static_cast<int32_t>(m.src), static_cast<int32_t>(m.maika),
                      static_cast<int32_t>(m.dst));
      ++count;
    }
  }
  log->Write("\r\n ");
  log->WriteLines("Count: %d", count);
  return 0;
}

// ------------------------------------------------------- the player's view

int32_t AILAIKA(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const CZNAI* ai = PlayerAI(s->PopInt());
  // Takes a position in the player's record list, not a zone number, and gives the zone of that
  // record; AIZoneGetLAIKA goes the other way.
  s->PushInt(ai && n >= 0 && static_cast<uint32_t>(n) < ai->LAIKAs.size() ? ai->LAIKAs[static_cast<uint32_t>(n)].GAIKA
                                                                         : 0);
  return 0;
}

int32_t AIZoneGetLAIKA(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  const CZNAI* ai = PlayerAI(player);
  // A record found proves that `ai` is not null and that g lies inside GAIKAMap, so neither is
  // tested again.
  s->PushInt(Record(g, player) ? ai->GAIKAMap[static_cast<uint32_t>(g)] : 0);
  return 0;
}

int32_t AIZoneGetPriority(ScriptStack* s, const uint8_t*) {
  // Popped in a statement of its own because the order in which two arguments of one call are
  // evaluated is not fixed.
  const int32_t player = s->PopInt();
  const LAIKA* r = Record(s->PopInt(), player);
  s->PushInt(r ? r->priority : 0);
  return 0;
}

int32_t AIZoneSetPriority(ScriptStack* s, const uint8_t*) {
  const int32_t priority = s->PopInt();
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  // SetLAIKAPriority wants the record's position, hence the second trip through GAIKAMap. The
  // Record test has already shown that the player and the index are valid.
  if (Record(g, player)) PlayerAI(player)->SetLAIKAPriority(PlayerAI(player)->GAIKAMap[static_cast<uint32_t>(g)], priority);
  return 0;
}

int32_t AIZoneCalcPriority(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  // A negative priority is reported as 0, the same answer as for a bad player number.
  s->PushInt(IsScriptPlayerNumber(player) ? std::max(0, AICalcGAIKAPriority(player - 1, static_cast<uint16_t>(g))) : 0);
  return 0;
}

// These rows differ just in the test or flag passed as template argument. Explored and revealed go
// through LAIKA's own predicates, while the other tests read a single bit.
int32_t AIZonePrioritized(ScriptStack* s, const uint8_t*) { return RecordTest<HasFlag<LAIKA::kPrioritized>>(s); }
int32_t AIZoneExplored(ScriptStack* s, const uint8_t*) { return RecordTest<LAIKA::IsExplored>(s); }
int32_t AIZoneExplore(ScriptStack* s, const uint8_t*) { return RecordSetFlag<LAIKA::kExplored>(s); }
int32_t AIZoneRevealed(ScriptStack* s, const uint8_t*) { return RecordTest<LAIKA::IsRevealed>(s); }
int32_t AIZoneNoAttack(ScriptStack* s, const uint8_t*) { return RecordTest<HasFlag<LAIKA::kNoAttack>>(s); }
int32_t AIZoneSetNoAttack(ScriptStack* s, const uint8_t*) { return RecordSetFlag<LAIKA::kNoAttack>(s); }
int32_t AIZoneNoRecruit(ScriptStack* s, const uint8_t*) { return RecordTest<HasFlag<LAIKA::kNoRecruit>>(s); }
int32_t AIZoneSetNoRecruit(ScriptStack* s, const uint8_t*) { return RecordSetFlag<LAIKA::kNoRecruit>(s); }
int32_t AISetNoAttackByName(ScriptStack* s, const uint8_t*) { return SetFlagByName<LAIKA::kNoAttack>(s); }
int32_t AISetNoRecruitByName(ScriptStack* s, const uint8_t*) { return SetFlagByName<LAIKA::kNoRecruit>(s); }

int32_t AIZoneLastSeen(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const LAIKA* r = Record(s->PopInt(), player);
  s->PushInt(r ? r->LastSeen : 0);
  return 0;
}

// A zone can be explored if a neighbouring zone already is, or if a teleport inside it leads to a
// settlement in an explored zone. The second, costlier search runs only when the first finds
// nothing.
int32_t AIZoneCanExplore(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  const TGAIKA* z = Zone(g);
  bool can = false;
  if (z) {
    for (uint16_t n : z->adj) {
      const LAIKA* r = n ? Record(n, player) : nullptr;
      if (r && LAIKA::IsExplored(*r)) {
        can = true;
        break;
      }
    }
  }
  if (z && !can) {
    for (const CZNSettlement* st : MapSettlements()) {
      if (!st) continue;
      const TPoint pos = st->GetPos();
      // Settlements are matched by the zone under their position, not by the zone record's
      // settlement number, so more than one settlement can qualify.
      if (g_globalAI->GetGAIKAAt(pos.x, pos.y) != g) continue;
      const CZNTeleport* teleport = KindOf<CZNTeleport>(st->GetCentralBuilding());
      // A destination of 0xFFFF means the teleport is not linked. A handle that leads to no
      // teleport, or to one without a settlement, is passed over as well.
      const CZNTeleport* dest =
          teleport && teleport->GetDestination() != 0xFFFF
              ? KindOf<CZNTeleport>(GetObjectByHandle(teleport->GetDestination()))
              : nullptr;
      const CZNSettlement* there = dest ? dest->GetSettlement() : nullptr;
      if (!there) continue;
      const TPoint at = there->GetPos();
      const uint16_t zone = g_globalAI->GetGAIKAAt(at.x, at.y);
      const LAIKA* r = zone ? Record(zone, player) : nullptr;
      if (r && LAIKA::IsExplored(*r)) {
        can = true;
        break;
      }
    }
  }
  s->PushBool(can);
  return 0;
}

int32_t AIZoneGetStrat(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  s->PushInt(IsScriptPlayerNumber(player) ? AIGetGAIKAStrat(static_cast<uint16_t>(g), player - 1) : 0);
  return 0;
}

int32_t AIZoneStratRunning(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  CZNAI* ai = PlayerAI(player);
  // The zone test comes before the cast, so a negative number cannot turn into a huge unsigned
  // one.
  s->PushInt(ai && Zone(g) ? ai->StratRunning(static_cast<uint32_t>(g)) : 0);
  return 0;
}

int32_t AIZoneRunStrat(ScriptStack* s, const uint8_t*) {
  const int32_t strat = s->PopInt();
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  CZNAI* ai = PlayerAI(player);
  if (ai && Zone(g)) ai->RunStrat(static_cast<uint32_t>(g), static_cast<uint16_t>(strat));
  return 0;
}

namespace {
// Shared body of the two need handlers; `flag` is 1 for the minimum and 0 for the maximum. The
// three strengths are inputs here, not output variables, so they are popped as plain numbers.
int32_t ArmyNeed(ScriptStack* s, int32_t flag) {
  const int32_t enemy = s->PopInt();
  const int32_t ally = s->PopInt();
  const int32_t own = s->PopInt();
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  s->PushInt(IsScriptPlayerNumber(player) ? AIGetArmyNeed(static_cast<uint16_t>(g), player - 1, flag, own, ally, enemy)
                                       : 0);
  return 0;
}
}  // namespace

int32_t AIZoneMinNeed(ScriptStack* s, const uint8_t*) { return ArmyNeed(s, 1); }
int32_t AIZoneMaxNeed(ScriptStack* s, const uint8_t*) { return ArmyNeed(s, 0); }

// --------------------------------------------------------------- distances

int32_t AIZoneGetDistToPlayers(ScriptStack* s, const uint8_t*) {
  ClassOuts outs(s);
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  // -1 remains for a class that has no stronghold on the map, and for all three when the zone is
  // unknown.
  int32_t best[3] = {-1, -1, -1};
  const TGAIKA* z = Zone(g);
  if (z) {
    for (const CZNSettlement* st : MapSettlements()) {
      if (!IsStronghold(st)) continue;
      int32_t d = ZoneNativesDistance(st->GetPos(), z->ptm);
      const uint16_t homeZone = g_globalAI->GetSettlementGAIKA(st);
      const TGAIKA* home = homeZone ? g_globalAI->GetGAIKA(homeZone) : nullptr;
      // A stronghold in another area than the zone, or in no zone at all, counts as twice as far:
      // 5000 becomes 10000. Above 0x3FFFFFFF doubling would overflow, so the largest value is used
      // instead.
      if (!home || home->LSA != z->LSA) d = d > 0x3FFFFFFF ? 0x7FFFFFFF : d * 2;
      int slot = -1;
      switch (GetPlayerRelationClass(PlayerIndexOf(player), st->GetPlayerNumber())) {
        case kRelationSame: slot = 0; break;
        case kRelationAlly: slot = 1; break;
        case kRelationEnemy: slot = 2; break;
        default: break;
      }
      // The test for -1 must come first, since no real distance is smaller than it.
      if (slot >= 0 && (best[slot] == -1 || d < best[slot])) best[slot] = d;
    }
  }
  outs.Set(best);
  return 0;
}

int32_t AIZoneGetDistToArmies(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const TGAIKA* z = Zone(s->PopInt());
  int32_t best = kNoArmyNear;
  if (z && IsScriptPlayerNumber(player)) {
    for (int32_t q = 0; q < 16; ++q) {
      // Leaves out enemies only, so armies of the player, its partners and players of any other
      // relation are all measured.
      if (GetPlayerRelationClass(player - 1, q) == kRelationEnemy) continue;
      const CZNArmy* army = GetPlayerArmy(q);
      if (!army) continue;
      for (const TZNSquad* squad : army->squads) {
        // Small squads do not count as an army: the strength must be above 4000, and exactly 4000
        // is not enough.
        if (!squad || squad->eval <= 4000) continue;
        const CZNScriptObj* leader = squad->GetLeader();
        // This is the plain distance from the leader to the zone's centre, without the doubling
        // that AIZoneGetDistToPlayers applies across areas.
        if (leader) best = std::min(best, ZoneNativesDistance(leader->GetEffectivePos(), z->ptm));
      }
    }
  }
  s->PushInt(best);
  return 0;
}

// ---------------------------------------------------------------- strength

void EvalZone(uint32_t zone, int32_t presence, int32_t idPlayer, int32_t* own, int32_t* ally, int32_t* enemy) {
  int32_t v[3] = {0, 0, 0};
  SumClasses(zone, presence, idPlayer, false, v);
  int32_t seen = 0, remembered = 0;
  // Swaps the staying enemies for the remembered ones. With 900 enemy strength in all, 600 of it
  // staying, and 250 remembered, the result is 900 - 600 + 250 = 550.
  if (RememberedEnemies(zone, presence, idPlayer, &seen, &remembered)) v[2] = v[2] - seen + remembered;
  *own = v[0];
  *ally = v[1];
  *enemy = v[2];
}

// Gives one sum over all classes in the mask, where EvalZone keeps them apart. The remembered
// strength replaces the live one only if the mask includes enemies, as otherwise none of it is in
// the sum.
int32_t EvalZoneRelation(uint32_t zone, int32_t presence, int32_t idPlayer, int32_t relation) {
  int32_t sum = 0;
  WalkZone(zone, idPlayer, [&](uint32_t, int32_t r, int32_t p, const TZNSquad* squad) {
    if (squad && (r & relation) && (p & presence)) sum += squad->eval;
  });
  int32_t seen = 0, remembered = 0;
  if ((relation & kRelationEnemy) && RememberedEnemies(zone, presence, idPlayer, &seen, &remembered))
    sum = sum - seen + remembered;
  return sum;
}

int32_t AIZoneEvalAll(ScriptStack* s, const uint8_t*) {
  const int32_t presence = s->PopInt();
  const int32_t g = s->PopInt();
  // Player 0 means no viewpoint: live strength of all owners, with no presence correction and no
  // remembered enemies.
  s->PushInt(Zone(g) ? EvalZoneRelation(static_cast<uint32_t>(g), presence, 0, kAll) : 0);
  return 0;
}

int32_t AIZoneEvalOwn(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t presence = s->PopInt();
  const int32_t g = s->PopInt();
  s->PushInt(Zone(g) ? EvalZoneRelation(static_cast<uint32_t>(g), presence, player, kRelationSame) : 0);
  return 0;
}

int32_t AIZoneEvalRelation(ScriptStack* s, const uint8_t*) {
  const int32_t relation = s->PopInt();
  const int32_t player = s->PopInt();
  const int32_t presence = s->PopInt();
  const int32_t g = s->PopInt();
  s->PushInt(Zone(g) ? EvalZoneRelation(static_cast<uint32_t>(g), presence, player, relation) : 0);
  return 0;
}

int32_t AIZoneEvalClasses(ScriptStack* s, const uint8_t*) {
  ClassOuts outs(s);
  const int32_t player = s->PopInt();
  const int32_t presence = s->PopInt();
  const int32_t g = s->PopInt();
  int32_t v[3] = {0, 0, 0};
  if (Zone(g)) EvalZone(static_cast<uint32_t>(g), presence, player, &v[0], &v[1], &v[2]);
  outs.Set(v);
  return 0;
}

int32_t AIZoneEvalNeighbors(ScriptStack* s, const uint8_t*) {
  // This flag is the last script argument, so it must be popped before the three outputs.
  const bool revealedOnly = s->PopBool();
  ClassOuts outs(s);
  const int32_t player = s->PopInt();
  const int32_t presence = s->PopInt();
  const TGAIKA* z = Zone(s->PopInt());
  int32_t v[3] = {0, 0, 0};
  if (z) {
    const CZNScriptClass* tent = g_scRegistry ? g_scRegistry->FindClass("TTent") : nullptr;
    // Walks a copy of the neighbour list, so the loop does not depend on the zone record staying
    // unchanged.
    for (uint16_t n : std::vector<uint16_t>(z->adj)) {
      const TGAIKA* neighbour = Zone(n);
      if (!neighbour) continue;
      if (revealedOnly) {
        // Without a record for the player the neighbour counts as unrevealed and is skipped, so a
        // bad player number gives zeros in this mode.
        const LAIKA* r = Record(n, player);
        if (!r || !LAIKA::IsRevealed(*r)) continue;
      }
      const CZNSettlement* st = ZoneSettlement(neighbour);
      if (st) {
        const CZNBuilding* central = st->GetCentralBuilding();
        const CZNScriptClass* cls = central ? central->GetScriptClass() : nullptr;
        // Neighbours whose settlement is a stronghold or has a central building of the tent class
        // are left out of the sum altogether, squads included.
        if ((cls && cls->DerivesFrom(tent)) || IsStronghold(st)) continue;
      }
      // EvalZone overwrites its outputs, so each neighbour needs its own array before it is added
      // to the total.
      int32_t w[3] = {0, 0, 0};
      EvalZone(n, presence, player, &w[0], &w[1], &w[2]);
      for (int i = 0; i < 3; ++i) v[i] += w[i];
    }
  }
  outs.Set(v);
  return 0;
}

int32_t AIZoneCountClasses(ScriptStack* s, const uint8_t*) {
  ClassOuts outs(s);
  const int32_t player = s->PopInt();
  const int32_t presence = s->PopInt();
  const int32_t g = s->PopInt();
  int32_t v[3] = {0, 0, 0};
  // Counts the listed units as they are now; the exchange for remembered enemies works on strength
  // and is not applied here.
  if (Zone(g)) SumClasses(static_cast<uint32_t>(g), presence, player, true, v);
  outs.Set(v);
  return 0;
}

// Here the relation comes before the player in the script's arguments, unlike in
// AIZoneEvalRelation.
int32_t AIZoneCountOfClass(ScriptStack* s, const uint8_t*) {
  PoppedText name(s);
  const int32_t player = s->PopInt();
  const int32_t relation = s->PopInt();
  const int32_t g = s->PopInt();
  const CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass(name.Text()) : nullptr;
  int32_t count = 0;
  if (cls && Zone(g)) {
    WalkZone(static_cast<uint32_t>(g), player, [&](uint32_t, int32_t r, int32_t p, const TZNSquad* squad) {
      // Only staying squads are looked at; the caller cannot choose another presence.
      if (!squad || !(r & relation) || !(p & kPresenceStaying)) return;
      for (uint16_t h : squad->Units.handles) {
        const auto* unit = KindOf<CZNScriptObj>(GetObjectByHandle(h));
        const CZNScriptClass* c = unit ? unit->GetScriptClass() : nullptr;
        // Tests the class by descent, so objects of classes derived from the named one are counted
        // too.
        if (c && c->DerivesFrom(cls)) ++count;
      }
    });
  }
  s->PushInt(count);
  return 0;
}

int32_t AIZoneMilitaryPresence(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  bool present = false;
  if (Zone(g)) {
    WalkZone(static_cast<uint32_t>(g), player, [&](uint32_t, int32_t r, int32_t p, const TZNSquad* squad) {
      // With a player number of 0 or less WalkZone reports each squad as kRelationSame, so a squad
      // of any owner then makes this true.
      if (squad && (r & kRelationSame) && (p & (kPresenceLeaving | kPresenceStaying))) present = true;
    });
  }
  s->PushBool(present);
  return 0;
}

// False without a settlement, or when its owner is the player or has a cease fire with it.
// Otherwise the answer starts as true and one enemy leader outside a holder makes it false, so a
// zone with no enemy squads also answers true.
int32_t AIZoneAllEnemiesInHolder(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  const CZNSettlement* st = ZoneSettlement(Zone(g));
  bool all = false;
  if (st) {
    const int32_t owner = st->GetPlayerNumber();
    CZNBasicGame* game = GetGame();
    const CZNPlayer* record = game && owner >= 0 && owner < 16 ? game->GetPlayer(owner) : nullptr;
    // The cease fire is read from the owner's record towards the player, not the other way round.
    const bool partner = IsScriptPlayerNumber(player) &&
                         (owner == player - 1 || (record && (record->relations[player - 1] & kRelCeaseFire)));
    if (!partner) {
      all = true;
      WalkZone(static_cast<uint32_t>(g), player, [&](uint32_t, int32_t r, int32_t p, const TZNSquad* squad) {
        if (!squad || r != kRelationEnemy || !(p & (kPresenceLeaving | kPresenceStaying))) return;
        const CZNUnit* leader = KindOf<CZNUnit>(squad->GetLeader());
        // The leader speaks for the whole squad, and 0xFFFF means it is in no holder. A squad
        // without a leader does not change the answer.
        if (leader && leader->holder == 0xFFFF) all = false;
      });
    }
  }
  s->PushBool(all);
  return 0;
}

int32_t AIZoneGetSquadsAll(ScriptStack* s, const uint8_t*) {
  uint8_t* variable = s->Resolve(s->PopRef(), 4);
  const TGAIKA* z = Zone(s->PopInt());
  // Takes the zone's list as it stands, without a walk or a filter. An unknown zone passes null,
  // which stores -1.
  StoreList(variable, z ? z->squads.get() : nullptr);
  return 0;
}

int32_t AIZoneGetSquadsPresence(ScriptStack* s, const uint8_t*) {
  const int32_t presence = s->PopInt();
  uint8_t* variable = s->Resolve(s->PopRef(), 4);
  const int32_t g = s->PopInt();
  // Player 0 switches the relation filter off, so presence alone decides.
  return GetSquadsFiltered(s, variable, g, presence, 0, kAll);
}

int32_t AIZoneGetSquadsOwn(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t presence = s->PopInt();
  uint8_t* variable = s->Resolve(s->PopRef(), 4);
  const int32_t g = s->PopInt();
  return GetSquadsFiltered(s, variable, g, presence, player, kRelationSame);
}

int32_t AIZoneGetSquadsRelation(ScriptStack* s, const uint8_t*) {
  const int32_t relation = s->PopInt();
  const int32_t player = s->PopInt();
  const int32_t presence = s->PopInt();
  uint8_t* variable = s->Resolve(s->PopRef(), 4);
  const int32_t g = s->PopInt();
  return GetSquadsFiltered(s, variable, g, presence, player, relation);
}

// ---------------------------------------------------------------- recruit

int32_t RecruitForZone(uint32_t zone, int32_t idPlayer, int32_t nMin, int32_t nMax, int32_t* nAvail) {
  if (*nAvail < nMin) return 0;
  const CZNArmy* army = IsScriptPlayerNumber(idPlayer) ? GetPlayerArmy(idPlayer - 1) : nullptr;
  // Squad index 0 is not recruited from, so an army needs at least two entries.
  if (!Zone(static_cast<int32_t>(zone)) || !PlayerAI(idPlayer) || !army || army->SquadCount() < 2) return 0;
  const int32_t player = idPlayer - 1;
  const uint16_t g = static_cast<uint16_t>(zone);
  struct Candidate {
    uint16_t index;
    // Above 0 the squad can be sent and a higher value goes first; 0 means not eligible, -1 over
    // its source zone's limit, -2 route closed.
    int32_t value;
    // The zone the squad would be taken from; 0 means that no zone limit applies.
    uint16_t source;
  };
  const uint32_t zones = g_globalAI->GAIKACount();
  // maxTake holds -1 until a source zone is first needed, so the limit is computed when wanted and
  // then kept. taken adds up the strength claimed from each zone.
  std::vector<int64_t> maxTake(zones, -1), taken(zones, 0);
  std::vector<Candidate> candidates;
  int64_t total = 0, shortfall = 0;
  // Looks the squad up again at each call and gives 0 for one that is gone.
  const auto strength = [&](const Candidate& c) -> int64_t {
    const TZNSquad* q = army->GetSquad(c.index);
    return q ? q->eval : 0;
  };
  for (int32_t i = 1; i < army->SquadCount(); ++i) {
    Candidate c{static_cast<uint16_t>(i), 0, 0};
    const TZNSquad* q = army->GetSquad(i);
    if (q && !(q->flags & (SF_NOAI | SF_PEACEFUL))) {
      c.value = std::max(0, AIEvalRecruit(player, c.index, g, &c.source));
      // The source is used as an index into maxTake and taken, so a number beyond the zone list is
      // reset to 0.
      if (c.source >= zones) c.source = 0;
    }
    // The script may have changed the army: read the squad again.
    q = army->GetSquad(i);
    if (c.value > 0 && q) {
      const int64_t o = q->eval;
      if (c.source) {
        if (maxTake[c.source] < 0) maxTake[c.source] = AICalcMaxTake(player, c.source);
        // A squad that alone exceeds what its zone can spare cannot be sent in any combination, so
        // it is ruled out at once.
        if (o > maxTake[c.source]) {
          c.value = 0;
        } else {
          // Example: a zone may spare 1000 and a squad of 600 is already counted. A second one of
          // 700 finds room for 400, which leaves 300 that cannot be used.
          const int64_t room = std::max<int64_t>(0, maxTake[c.source] - taken[c.source]);
          if (room < o) shortfall = o - room;
          taken[c.source] += o;
          total += o;
        }
      } else {
        total += o;
      }
    }
    // Squads of value 0 are kept as well; after sorting they stand behind all eligible ones and
    // mark the end for the later loops.
    candidates.push_back(c);
  }
  if (std::max<int64_t>(0, total - shortfall) < nMin) return 0;
  // Highest value first; equal values keep squad order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.value > b.value; });
  // The first pass went in squad order. This one starts again in order of value, so the best
  // squads use up a zone's limit first: with a limit of 1000, a 600 squad of value 9 stays and a
  // 700 squad of value 5 is marked -1.
  if (shortfall != 0) {
    std::fill(taken.begin(), taken.end(), 0);
    total = 0;
    for (Candidate& c : candidates) {
      if (c.value <= 0) break;
      const int64_t o = strength(c);
      if (c.source && taken[c.source] + o > maxTake[c.source]) {
        // Marked in place without sorting again. That is why the loops below skip negative values
        // and stop only at 0.
        c.value = -1;
        continue;
      }
      if (c.source) taken[c.source] += o;
      total += o;
    }
    if (total < nMin) return 0;
  }
  if (!g_globalAI->MAIKAs.empty()) {
    // Route answers by starting zone: -1 not asked yet, 1 open, 0 closed. Squads standing in the
    // same zone share one search.
    std::vector<int32_t> open(zones, -1);
    int64_t excluded = 0;
    for (Candidate& c : candidates) {
      if (c.value == 0) break;
      if (c.value < 0) continue;
      const TZNSquad* q = army->GetSquad(c.index);
      const uint16_t in = q ? q->GAIKAIn : 0;
      // A squad in no zone, or already in the target zone, needs no route and stays eligible.
      if (in == 0 || in == g || in >= zones) continue;
      if (open[in] < 0) open[in] = AISearchMAIKAs(player, in, g) == 0 ? 1 : 0;
      if (open[in] == 0) {
        c.value = -2;
        excluded += strength(c);
      }
    }
    // The minimum is tested once more before anything is sent, because a squad on its way is not
    // called back here.
    if (total - excluded < nMin) return 0;
  }
  int64_t sent = 0;
  for (const Candidate& c : candidates) {
    if (c.value == 0) break;
    if (c.value < 0) continue;
    const TZNSquad* q = army->GetSquad(c.index);
    if (!q) continue;
    // The strength is read before the squad is sent, so the sum does not depend on what sending
    // does to it.
    const int64_t o = q->eval;
    if (AISendSquad(player, c.index, g)) sent += o;
    // Tested after each squad, so the last one may go past the maximum: with nMax 1000, squads of
    // 700 and 600 are both sent, 1300 in all.
    if (sent >= nMax) break;
  }
  // If more was sent than was available, the rest is 0 and not negative: 1000 available less 1300
  // sent leaves 0.
  const int64_t left = static_cast<int64_t>(*nAvail) - sent;
  *nAvail = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(left, INT32_MAX)));
  return static_cast<int32_t>(std::min<int64_t>(sent, INT32_MAX));
}

int32_t AIZoneRecruit(ScriptStack* s, const uint8_t*) {
  uint8_t* avail = s->Resolve(s->PopRef(), 4);
  const int32_t nMax = s->PopInt();
  const int32_t nMin = s->PopInt();
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  // The variable is the budget going in and the remainder coming out. Without one the budget is 0,
  // so a positive nMin sends nothing.
  int32_t budget = avail ? static_cast<int32_t>(GetLE32(avail)) : 0;
  const int32_t sent = g > 0 ? RecruitForZone(static_cast<uint32_t>(g), player, nMin, nMax, &budget) : 0;
  // Written back even when nothing was sent; the value is then the one read above.
  if (avail) PutLE32(avail, static_cast<uint32_t>(budget));
  s->PushInt(sent);
  return 0;
}
