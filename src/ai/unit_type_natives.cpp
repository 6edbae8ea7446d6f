// Unit type names, the trainable-type mask, strength around a point or in
// a group, the aim point of area attacks and the training check.
#include "ai/unit_type_natives.h"

#include <algorithm>
#include <deque>

#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "game/map/area_shapes.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/objects/map_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/query_methods.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "foundation/int_math.h"

namespace {

// An empty research name is a valid entry: type 0 has one for both races, as does the first race's
// type 1. Scripts then get the same empty text as for a type out of range, so the research name
// alone does not tell the two apart.
struct UnitTypeNames {
  const char* unitClass;
  const char* research;
  const char* trainCommand;
};

// [type][race]: race 0 the first race, 1 the second (bRome).
constexpr UnitTypeNames kUnitTypes[kUnitTypeCount][2] = {
    {{"GSwordsman", "", "trainGSwordsman"}, {"RHastatus", "", "trainRSwordsman"}},
    {{"GArcher", "", "trainGArcher"}, {"RArcher", "Roman Archers", "trainRArcher"}},
    {{"GAxeman", "Gaul Axeman", "trainGAxeman"}, {"RGladiator", "Roman Gladiator", "trainRGladiator"}},
    {{"GSpearman", "Gaul Spearman", "trainGSpearman"}, {"RPrinciple", "Roman Principle", "trainRSpearman"}},
    {{"GHorseman", "Gaul Horseman", "trainGHorseman"}, {"RScout", "Roman Horseman", "trainRHorseman"}},
    {{"GWFighter", "Gaul Woman Warrior", "trainGWFighter"}, {"RPraetorian", "Roman Pretorian", "trainRPretorian"}},
};

// Holds the one range check on the type. CheckUnitEnabled relies on the null result to reject a
// bad nType before it shifts 1 by it.
const UnitTypeNames* TypeNames(int32_t nType, bool bRome) {
  return nType >= 0 && nType < kUnitTypeCount ? &kUnitTypes[nType][bRome ? 1 : 0] : nullptr;
}

// The coordinates are widened to 64 bits before the subtraction, so points far apart cannot
// overflow the differences.
int64_t Distance(TPoint a, TPoint b) {
  const int64_t dx = int64_t{a.x} - b.x, dy = int64_t{a.y} - b.y;
  return static_cast<int64_t>(IntDistance(dx, dy));
}

int32_t Strength(const CZNUnit* u) { return EvalUnitStrength(u) & 0xFFFF; }

// Sums strength (or counts units) around a point by the relation class of
// the units' owners to `viewer` (0-15; -1 relates to nobody).
struct RelationSums {
  int32_t viewer = -1;
  // Switches Visit from adding strength to adding 1 per unit; BestMDPosFor sets it to compare head
  // counts.
  bool count = false;
  uint32_t sum[3] = {0, 0, 0};  // own, cease-fire partners, enemies

  // Callback for ScanAICircle; `user` must point to a RelationSums. The cast to CZNUnit drops
  // objects of other kinds, since the scan itself filters by flag bits and not by type.
  static void Visit(MapSlotObj* object, void* user) {
    auto* self = static_cast<RelationSums*>(user);
    const auto* u = dynamic_cast<const CZNUnit*>(object);
    if (!u) return;
    const int32_t r = GetPlayerRelationClass(self->viewer, u->GetPlayerNumber());
    // Turns the relation class into an index of `sum`. A class that is none of the three gives -1,
    // and the unit is left out.
    const int32_t slot = r == kRelationSame ? 0 : r == kRelationAlly ? 1 : r == kRelationEnemy ? 2 : -1;
    if (slot >= 0) self->sum[slot] += self->count ? 1u : static_cast<uint32_t>(Strength(u));
  }
};

// The level sample of one army for the training check: the first 8 living
// members of each squad of strength, with at least 8 members, that is not
// peaceful. `maxLevel` (from 1) leaves heroes out.
struct LevelSample {
  // The sums run on over several Add calls, so one sample can cover all enemy armies. Heroes count
  // here and in `count`, though not in maxLevel.
  int64_t sum = 0;
  int64_t count = 0;
  int32_t maxLevel = 1;

  void Add(const CZNArmy* army) {
    if (!army) return;
    for (const TZNSquad* squad : army->squads) {
      // The size test is also what makes the fixed indices 0 to 7 below valid.
      if (!squad || squad->eval == 0 || squad->Units.handles.size() < 8 || (squad->flags & SF_PEACEFUL)) continue;
      for (size_t i = 0; i < 8; ++i) {
        const auto* u = KindOf<CZNUnit>(GetObjectByHandle(squad->Units.handles[i]));
        // A dead or vanished member is skipped and not replaced by a later one: a squad of ten
        // with two dead among its first eight adds six levels.
        if (!u || u->IsDead()) continue;
        const int32_t level = u->GetLevel();
        sum += level;
        ++count;
        if (!(u->dwFlags & kMapObjHero)) maxLevel = std::max(maxLevel, level);
      }
    }
  }
};

// The name function is a template argument, so the three name handlers share this body. The race
// is popped before the type because it is the last script argument.
template <const char* (*Name)(int32_t, bool)>
int32_t PushTypeName(ScriptStack* s) {
  const bool bRome = s->PopBool();
  const int32_t nType = s->PopInt();
  s->PushStr(MakeScriptString(Name(nType, bRome)));
  return 0;
}

}  // namespace

// Works cell by cell so that cells off the circle or without a wanted flag are dropped before
// their object chains are walked. The visitor gets `user` back unchanged and keeps its results
// there.
void ScanAICircle(TPoint centre, int32_t range, uint32_t classMask, void (*visit)(MapSlotObj*, void*), void* user) {
  const CZNMap* map = GetCurrentMap();
  if (!map || range < 0) return;
  constexpr int32_t kCell = 256, kColumns = 128;
  const TCircleArea circle(centre.x, centre.y, range);
  TRect bound = circle.GetBoundRect();
  bound.IntersectWith(map->rect);
  if (bound.IsEmpty()) return;
  // The clamp matters when the clipped rectangle ends on the map's edge: a bottom of 2048 divides
  // to row 8, and with eight slot rows it must come back to 7.
  const int32_t lastRow = std::min(bound.bottom / kCell, static_cast<int32_t>(map->SlotRows()) - 1);
  const int32_t lastColumn = std::min(bound.right / kCell, kColumns - 1);
  for (int32_t row = bound.top / kCell; row <= lastRow; ++row) {
    for (int32_t col = bound.left / kCell; col <= lastColumn; ++col) {
      // SlotAt takes map coordinates, so the cell indices are scaled back by the cell size.
      const MapSlot* cell = map->SlotAt(col * kCell, row * kCell);
      if (!cell || (classMask && !(cell->flagUnion & classMask))) continue;
      const TRect rc{col * kCell, row * kCell, col * kCell + kCell, row * kCell + kCell};
      // A result of 0 skips the cell and 2 accepts its objects without a test of their own; with
      // another value each object's position is tested.
      const int32_t how = circle.TestRect(rc);
      if (how == 0) continue;
      // The link to the next object is read after the visit, which is why a visitor must leave the
      // chain as it is.
      for (MapSlotObj* o = cell->first; o; o = o->next) {
        if (classMask && !(o->dwFlags & classMask)) continue;
        if (how == 2 || circle.TestPoint(o->GetPos())) visit(o, user);
      }
    }
  }
}

// The three lookups return pointers to constant text and never null, so a caller may use the
// result directly and must not free it.
const char* UnitTypeClass(int32_t nType, bool bRome) {
  const UnitTypeNames* n = TypeNames(nType, bRome);
  return n ? n->unitClass : "";
}

const char* UnitTypeResearch(int32_t nType, bool bRome) {
  const UnitTypeNames* n = TypeNames(nType, bRome);
  return n ? n->research : "";
}

const char* UnitTypeTrainCommand(int32_t nType, bool bRome) {
  const UnitTypeNames* n = TypeNames(nType, bRome);
  return n ? n->trainCommand : "";
}

// Example: with two RArcher in the army, type 1 of the second race has bit value 2. A max of 2
// clears that bit, since 2 < 2 fails, and a max of 3 sets it. The other bits of the mask stay as
// they were.
bool CheckUnitEnabled(int32_t* mask, int32_t idPlayer, int32_t max, int32_t nType, bool bRome) {
  if (!TypeNames(nType, bRome) || !IsScriptPlayerNumber(idPlayer)) return false;
  const int32_t g = 1 << nType;
  bool enabled = max < 0;
  // A max of 0 skips this block and stays disabled. A player without an army counts as having no
  // units, so a positive max then enables the type.
  if (max > 0) {
    const CZNArmy* army = GetPlayerArmy(idPlayer - 1);
    enabled = (army ? army->GetClassCount(UnitTypeClass(nType, bRome)) : 0) < max;
  }
  *mask = enabled ? (*mask | g) : (*mask & ~g);
  return enabled;
}

// The three outputs are written on every path, so a caller need not clear them first.
void EvalAround(int32_t idPlayer, TPoint pt, int32_t range, int32_t* own, int32_t* ally, int32_t* enemy) {
  RelationSums sums;
  // A player above 16 relates to nobody (every sum stays 0); 0 or less
  // likewise.
  sums.viewer = PlayerIndexOf(idPlayer);
  if (sums.viewer >= 0) ScanAICircle(pt, range, kMapObjUnit, RelationSums::Visit, &sums);
  *own = static_cast<int32_t>(sums.sum[0]);
  *ally = static_cast<int32_t>(sums.sum[1]);
  *enemy = static_cast<int32_t>(sums.sum[2]);
}

int32_t EvalNamedGroup(const char* group) {
  CZNGroupQuery* query = group ? FindGroup(group) : nullptr;
  if (!query) return 0;
  uint32_t sum = 0;
  // The loop runs over its own copy of the handles and does not depend on the query's result
  // staying unchanged.
  const std::deque<uint16_t> handles = query->GetResult().handles;
  for (uint16_t h : handles) {
    const auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    // A group may also hold buildings or handles that no longer lead to a unit; these add nothing.
    if (u && (u->dwFlags & kMapObjUnit)) sum += static_cast<uint32_t>(Strength(u));
  }
  return static_cast<int32_t>(sum);
}

// Rates the enemy squads in the shooter's zone by the units around each leader plus a bonus for
// nearness. With maxRange 1000 and both leaders 600 away, five lone enemies score 5 + 400 = 405.
// Seven enemies among four of the shooter's units score 407, or 403 with protectFriendly, which
// turns the choice round.
TPoint BestMDPosFor(uint16_t unit, int32_t mdRange, int32_t minRange, int32_t maxRange, int32_t minEval,
                    bool protectFriendly) {
  const TPoint none{-1, -1};
  const auto* u = KindOf<CZNUnit>(GetObjectByHandle(unit));
  const TZNSquad* own = u ? GetUnitSquad(u) : nullptr;
  // The search is tied to the zone the shooter's squad is in, so a unit without a squad or a squad
  // in no zone has no target.
  if (!own || own->GAIKAIn == 0) return none;
  const int32_t owner = u->GetPlayerNumber();
  std::deque<uint32_t>* found = nullptr;
  // The list comes back through a pointer that may stay null. This function owns it, hence the
  // copy and the delete.
  CollectZoneSquads(own->GAIKAIn, &found, kPresenceLeaving | kPresenceStaying, owner, kRelationEnemy, false);
  const std::deque<uint32_t> refs = found ? *found : std::deque<uint32_t>();
  delete found;
  const TPoint from = u->GetEffectivePos();
  // Starting one below minEval lets a squad win that scores exactly minEval and, at a distance of
  // maxRange, gets no bonus.
  int64_t bestScore = int64_t{minEval} - 1;
  const CZNScriptObj* bestLeader = nullptr;
  for (uint32_t ref : refs) {
    const TZNSquad* squad = GetSquadByRef(ref);
    const CZNScriptObj* leader = squad ? squad->GetLeader() : nullptr;
    if (!leader) continue;
    const TPoint at = leader->GetEffectivePos();
    const int64_t dist = Distance(at, from);
    if (dist < minRange || dist > maxRange) continue;
    RelationSums counts;
    counts.viewer = owner;
    counts.count = true;
    ScanAICircle(at, mdRange, kMapObjUnit, RelationSums::Visit, &counts);
    int64_t score = counts.sum[2];
    if (protectFriendly) score -= int64_t{counts.sum[0]} + counts.sum[1];
    // The minimum is tested on the unit count alone, before the distance bonus could lift a weak
    // target over it.
    if (score < minEval) continue;
    // The bonus is one point per unit of distance, so a target 10 nearer weighs as much as ten
    // more enemies. It cannot be negative, as farther leaders were skipped above.
    score += maxRange - dist;
    // With equal scores the squad found first stays the choice.
    if (score > bestScore) {
      bestScore = score;
      bestLeader = leader;
    }
  }
  return bestLeader && bestScore > 3 ? bestLeader->GetEffectivePos() : none;
}

// Enemy levels 9, 9, 6, 6, 5, 5, 4, 4 have the mean 6; 6 + 4 = 10 is capped by the largest level,
// 9. Own troops of mean level 4 pass, since 4 + 5 is not below 9, while a mean of 3 needs
// training.
bool PlayerNeedsTraining(int32_t idPlayer) {
  if (!IsScriptPlayerNumber(idPlayer)) return false;
  const int32_t p = idPlayer - 1;
  LevelSample enemies;
  // Samples player indices 0 to 7; armies of indices 8 to 15 do not enter the comparison.
  for (int32_t other = 0; other < 8; ++other)
    if (GetPlayerRelationClass(other, p) == kRelationEnemy) enemies.Add(GetPlayerArmy(other));
  // Besides setting the lowest enemy level that matters, this keeps the division below from
  // dividing by zero.
  if (enemies.maxLevel <= 5 || enemies.count == 0) return false;
  const int64_t capped = std::min<int64_t>(enemies.maxLevel, enemies.sum / enemies.count + 4);
  LevelSample own;
  own.Add(GetPlayerArmy(p));
  if (own.count == 0) return false;
  return own.sum / own.count + 5 < capped;
}

// --- handlers ---

int32_t AIUType(ScriptStack* s, const uint8_t*) { return PushTypeName<UnitTypeClass>(s); }
int32_t AIUTech(ScriptStack* s, const uint8_t*) { return PushTypeName<UnitTypeResearch>(s); }
int32_t AIUTrainCmd(ScriptStack* s, const uint8_t*) { return PushTypeName<UnitTypeTrainCommand>(s); }

int32_t AIUEnabled(ScriptStack* s, const uint8_t*) {
  const int32_t bit = s->PopInt();
  const uint32_t mask = static_cast<uint32_t>(s->PopInt());
  // The bit number wraps at 32, which keeps the shift defined: bit 34 reads bit 2. The mask is
  // unsigned so that bit 31 can be read like the others.
  s->PushBool(((mask >> (bit & 31)) & 1u) != 0);
  return 0;
}

int32_t AICheckUEnabled(ScriptStack* s, const uint8_t*) {
  const bool bRome = s->PopBool();
  const int32_t nType = s->PopInt();
  const int32_t max = s->PopInt();
  const int32_t idPlayer = s->PopInt();
  // The mask is both input and output. Its present value is read first so that the other types'
  // bits survive, and it is written back even when the call was rejected.
  const IntOut mask(s);
  int32_t value = mask.Get();
  const bool on = CheckUnitEnabled(&value, idPlayer, max, nType, bRome);
  mask.Set(value);
  s->PushBool(on);
  return 0;
}

int32_t AIEval(ScriptStack* s, const uint8_t*) {
  // Constructing an IntOut takes its reference from the stack, so the order of these declarations
  // is the pop order and must stay the reverse of the script's arguments.
  const IntOut enemy(s);
  const IntOut ally(s);
  const IntOut own(s);
  const int32_t range = s->PopInt();
  const ScriptPoint pt = s->PopPoint();
  const int32_t idPlayer = s->PopInt();
  int32_t sums[3];
  EvalAround(idPlayer, TPoint{pt.x, pt.y}, range, &sums[0], &sums[1], &sums[2]);
  own.Set(sums[0]);
  ally.Set(sums[1]);
  enemy.Set(sums[2]);
  return 0;
}

int32_t AIEvalGroup(ScriptStack* s, const uint8_t*) {
  PoppedText group(s);
  s->PushInt(EvalNamedGroup(group.Text()));
  return 0;
}

int32_t AIUnitBestMDPos(ScriptStack* s, const uint8_t*) {
  const bool protectFriendly = s->PopBool();
  const int32_t minEval = s->PopInt();
  const int32_t maxRange = s->PopInt();
  const int32_t minRange = s->PopInt();
  const int32_t mdRange = s->PopInt();
  const CHandleObject* unit = PopObject(s);
  // A missing unit gives the same (-1, -1) as a search without a target.
  const TPoint p = unit ? BestMDPosFor(static_cast<uint16_t>(unit->handle), mdRange, minRange, maxRange, minEval,
                                       protectFriendly)
                        : TPoint{-1, -1};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t AINeedTraining(ScriptStack* s, const uint8_t*) {
  s->PushBool(PlayerNeedsTraining(s->PopInt()));
  return 0;
}
