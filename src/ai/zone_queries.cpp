// The global AI during play: zone and area lookups, the zones' squad lists,
// the presence and relation classes behind every zone count, the view
// refresh of the computer players' LAIKA records and the route memory.
#include <algorithm>

#include "ai/ai.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "foundation/int_math.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/basic_game.h"

namespace {

// Removes the first entry of the list whose low 16 bits are the
// reference's; deletes an emptied list.
void RemoveRef(TGAIKA* zone, uint32_t ref) {
  if (!zone || !zone->squads) return;
  auto& list = *zone->squads;
  for (auto it = list.begin(); it != list.end(); ++it) {
    // Only the low 16 bits are compared, so an entry is found even if its upper bits differ from
    // the caller's reference.
    if ((*it & 0xFFFF) == (ref & 0xFFFF)) {
      list.erase(it);
      break;
    }
  }
  // A zone without squads has a null list, which is why readers test the pointer before walking
  // it.
  if (list.empty()) zone->squads.reset();
}

void AppendRef(TGAIKA* zone, uint32_t ref) {
  if (!zone) return;
  if (!zone->squads) zone->squads.reset(new std::deque<uint32_t>);
  // Nothing here checks for duplicates. ChangeSquadTarget and ChangeSquadZone keep the list unique
  // by skipping the zone where the squad is already entered in its other role.
  zone->squads->push_back(ref);
}

// The owner sits in the low four bits, so the result is 0 to 15 and can index a player table or
// shift a bit without a range check.
int32_t RefPlayer(uint32_t ref) { return static_cast<int32_t>(ref & 0xF); }

CZNPlayer* PlayerRecord(int32_t p) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetPlayer(p) : nullptr;
}

// The look-ahead distance of a difficulty, in map units.
uint32_t LookAhead(uint16_t difficulty) {
  switch (difficulty) {
    case 1:
      return 1000;
    case 2:
      return 6000;
    default:
      return 32000;
  }
}

// Walks zone z's squad list applying the filters of CollectZoneSquads;
// `visit` gets each matching reference and its squad.
template <class Visit>
void ForMatchingSquads(uint16_t zone, int32_t presenceMask, int32_t player, int32_t relationMask,
                       bool includeFlagged, Visit visit) {
  TGAIKA* z = g_globalAI ? g_globalAI->GetGAIKA(zone) : nullptr;
  if (!z || !z->squads) return;
  // A copy: nothing here changes the list, but the visit may reach scripts.
  const std::deque<uint32_t> refs = *z->squads;
  for (uint32_t ref : refs) {
    TZNSquad* squad = GetSquadByRef(ref);
    // With player -1 there is no viewer: each squad counts as kRelationSame, so the relation mask
    // must include that bit. An out-of-range player gets class 0, which passes no mask.
    const int32_t e = player == -1 ? kRelationSame : GetPlayerRelationClass(player, RefPlayer(ref));
    if ((e & relationMask) == 0) continue;
    int32_t c = GetSquadZoneRelation(squad, zone, includeFlagged);
    if (player != -1 && e == kRelationEnemy) c = AdjustEnemySquadRelation(c, squad, zone, player);
    if (c & presenceMask) visit(ref, squad);
  }
}

}  // namespace

uint16_t CZNGlobalAI::GetGAIKAAt(int32_t x, int32_t y) const {
  // Negative coordinates are rejected before the shift, which would otherwise turn them into
  // negative slot numbers. Zone 0 means no zone.
  if (x < 0 || y < 0) return 0;
  return GetSlot(x >> kGAIKASlotShift, y >> kGAIKASlotShift);
}

uint16_t CZNGlobalAI::GetObjectGAIKA(const CZNScriptObj* object) const {
  if (!object) return 0;
  auto* o = const_cast<CZNScriptObj*>(object);
  TPoint p = o->GetPos();
  // A negative x means the object has no usable position of its own. Only a unit gets a second try
  // through its effective position; if that is negative too, GetGAIKAAt answers 0.
  if (p.x < 0) {
    if (!KindOf<CZNUnit>(o)) return 0;
    p = o->GetEffectivePos();
  }
  return GetGAIKAAt(p.x, p.y);
}

uint16_t CZNGlobalAI::GetSettlementGAIKA(const CZNSettlement* settlement) const {
  if (!settlement || settlement->id < 0 || static_cast<uint32_t>(settlement->id) >= setgaika.size()) return 0;
  return static_cast<uint16_t>(setgaika[settlement->id]);
}

uint16_t CZNGlobalAI::GetLSAAt(int32_t x, int32_t y) const {
  const TGAIKA* z = GetGAIKA(GetGAIKAAt(x, y));
  return z ? z->LSA : 0;
}

int32_t CZNGlobalAI::GetShipCount(int32_t player, uint32_t area) const {
  const TLSA* a = GetLSA(area);
  return a && player >= 0 && player < 16 ? a->shipcount[player] : 0;
}

void CZNGlobalAI::SetShipCount(int32_t player, uint32_t area, int32_t value) {
  TLSA* a = GetLSA(area);
  if (a && player >= 0 && player < 16) a->shipcount[player] = value;
}

void CZNGlobalAI::AddShip(uint16_t shipHandle, uint32_t area) {
  if (TLSA* a = GetLSA(area)) a->ships->handles.push_back(shipHandle);
}

ObjList* CZNGlobalAI::GetLSAShips(uint32_t area) const {
  const TLSA* a = GetLSA(area);
  return a ? a->ships.get() : nullptr;
}

// A squad is listed in the zone it stands in and in the zone it is bound for, once if they are the
// same. Standing in 1 and redirected from 2 to 3, it leaves list 2 and joins list 3; redirected
// from 2 to 1, it only leaves list 2. The new destination itself is not stored here.
void CZNGlobalAI::ChangeSquadTarget(uint32_t ref, uint16_t oldZone, uint16_t newZone) {
  if (oldZone == newZone) return;
  const TZNSquad* squad = GetSquadByRef(ref);
  const uint16_t in = squad ? squad->GAIKAIn : 0;
  if (oldZone != 0 && oldZone != in) RemoveRef(GetGAIKA(oldZone), ref);
  if (newZone != 0 && newZone != in) AppendRef(GetGAIKA(newZone), ref);
}

// The mirror of ChangeSquadTarget: here the destination's entry is the one left untouched. This
// method also records the new zone in the squad, after both lists are settled.
void CZNGlobalAI::ChangeSquadZone(uint32_t ref, uint16_t oldZone, uint16_t newZone) {
  if (oldZone == newZone) return;
  TZNSquad* squad = GetSquadByRef(ref);
  const uint16_t target = squad ? squad->GetAIDest() : 0;
  if (oldZone != 0 && oldZone != target) RemoveRef(GetGAIKA(oldZone), ref);
  if (newZone != 0 && newZone != target) AppendRef(GetGAIKA(newZone), ref);
  if (squad) squad->GAIKAIn = newZone;
}

void CZNGlobalAI::SetMAIKA(uint16_t src, uint16_t dst, uint16_t maika) {
  auto it = std::find_if(MAIKAs.begin(), MAIKAs.end(), [&](const TMAIKA& m) { return m.src == src && m.dst == dst; });
  // Each pair of source and destination has one entry, the newest in front. Replacing a pair frees
  // its own place, so the entry at the back is dropped only when a new pair meets a full list.
  if (it != MAIKAs.end())
    MAIKAs.erase(it);
  else if (MAIKAs.size() >= kMaxMAIKAs)
    MAIKAs.pop_back();
  MAIKAs.push_front(TMAIKA{src, dst, maika});
}

void CZNGlobalAI::RefreshGAIKA(TGAIKA* zone) {
  if (!zone || GAIKAs.size() < 2 || zone == GAIKAs[0].get()) return;
  uint16_t index = 0;
  // Squads and the AIs' maps refer to zones by number, so the pointer is turned back into its
  // index. A record outside the table is ignored.
  for (uint32_t i = 1; i < GAIKAs.size() && !index; ++i)
    if (GAIKAs[i].get() == zone) index = static_cast<uint16_t>(i);
  if (!index) return;
  // 1. Who stands in the zone (or owns its settlement).
  uint32_t present = 0;
  if (zone->squads) {
    for (uint32_t ref : *zone->squads) {
      const TZNSquad* squad = GetSquadByRef(ref);
      // One bit per player: squads of players 1 and 3 give binary 1010. Squads merely bound for
      // the zone are listed too but reveal nothing.
      if (squad && squad->GAIKAIn == index) present |= 1u << RefPlayer(ref);
    }
  }
  if (zone->settlement >= 0) {
    CZNMap* map = GetCurrentMap();
    const CZNSettlement* s = map && static_cast<size_t>(zone->settlement) < map->settlements.size()
                                 ? map->settlements[zone->settlement]
                                 : nullptr;
    const int32_t owner = s ? s->GetPlayerNumber() : -1;
    if (owner >= 0 && owner < 16) present |= 1u << owner;
  }
  // 2. Every computer player's view.
  for (int32_t i = 0; i < 16; ++i) {
    CZNAI* ai = GetPlayerAI(i);
    if (!ai || index >= ai->GAIKAMap.size()) continue;
    const uint16_t position = ai->GAIKAMap[index];
    if (position >= ai->LAIKAs.size()) continue;
    LAIKA& view = ai->LAIKAs[position];
    uint32_t viewers = 1u << i;
    if (const CZNPlayer* record = PlayerRecord(i)) {
      // Bit 0x10 is read from player i's own record, so j's presence can count for i without the
      // reverse being true.
      for (int32_t j = 0; j < 16; ++j)
        if (j != i && (record->relations[j] & 0x10)) viewers |= 1u << j;
    }
    if (viewers & present) {
      view.flags |= LAIKA::kExplored | LAIKA::kRevealed;
    } else if (view.flags & LAIKA::kRevealed) {
      // This branch runs once, when sight is lost. Clearing the flag freezes LastSeen and the
      // enemy sum until the zone is revealed again; kExplored stays set.
      view.flags &= static_cast<uint16_t>(~LAIKA::kRevealed);
      CZNBasicGame* game = GetGame();
      view.LastSeen = game ? static_cast<int32_t>(game->GetGameTimeValue()) : 0;
      int32_t sum = 0;
      if (zone->squads) {
        for (uint32_t ref : *zone->squads) {
          if (GetPlayerRelationClass(i, RefPlayer(ref)) != kRelationEnemy) continue;
          const TZNSquad* squad = GetSquadByRef(ref);
          int32_t c = GetSquadZoneRelation(squad, index, false);
          c = AdjustEnemySquadRelation(c, squad, index, i);
          // A reference without a squad was classed kPresenceNone above, so eval is read only from
          // an existing squad.
          if (c == kPresenceStaying) sum += squad->eval;
        }
      }
      view.enemies = sum;
    }
  }
}

void CZNGlobalAI::RefreshAllGAIKAs() {
  for (uint32_t i = 1; i < GAIKAs.size(); ++i) RefreshGAIKA(GAIKAs[i].get());
}

// For a squad standing in zone 1 and bound for 2, the answer is leaving for zone 1, bound for zone
// 2 and none for zone 3.
int32_t GetSquadZoneRelation(const TZNSquad* squad, uint16_t zone, bool includeFlagged) {
  if (!squad || (!includeFlagged && (squad->flags & SF_PEACEFUL))) return kPresenceNone;
  const uint16_t target = squad->GetAIDest();
  if (zone == target) return zone == squad->GAIKAIn ? kPresenceStaying : kPresenceBound;
  return zone == squad->GAIKAIn ? kPresenceLeaving : kPresenceNone;
}

int32_t GetPlayerRelationClass(int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a >= 16 || b >= 16) return 0;
  if (a == b) return kRelationSame;
  const CZNPlayer* record = PlayerRecord(a);
  // The cease-fire is looked up in a's record alone. Without a record, any other player is an
  // enemy.
  return record && (record->relations[b] & kRelCeaseFire) ? kRelationAlly : kRelationEnemy;
}

int32_t AdjustEnemySquadRelation(int32_t c, const TZNSquad* squad, uint16_t zone, int32_t viewer) {
  // A staying squad is never reclassified, and a viewer without an AI gets the class unchanged.
  if (c == kPresenceStaying || viewer < 0 || viewer >= 16 || !squad) return c;
  const CZNAI* ai = GetPlayerAI(viewer);
  if (!ai) return c;
  // A squad with a queued order counts toward that order's zone; otherwise
  // its own destination, or the zone it stands in, decides.
  uint16_t target = 0;
  if (squad->order >= 0 && GetPlayerAI(squad->id & 0xF)) target = squad->GetOrderDest();
  if (!target) target = squad->DestGAIKA ? squad->DestGAIKA : squad->GAIKAIn;
  if (c == kPresenceBound) {
    if (target != zone) return kPresenceNone;
    const TGAIKA* z = g_globalAI ? g_globalAI->GetGAIKA(zone) : nullptr;
    const CZNScriptObj* leader = squad->GetLeader();
    if (!z || !leader) return kPresenceNone;
    const TPoint p = leader->GetEffectivePos();
    const int64_t dx = static_cast<int64_t>(p.x) - z->ptm.x, dy = static_cast<int64_t>(p.y) - z->ptm.y;
    const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
    // The 64-bit square cannot overflow, and capping it still leaves a root of about 65535, above
    // the largest look-ahead of 32000, so the cap never changes the outcome.
    const uint32_t dist = IntSqrt(static_cast<uint32_t>(std::min<uint64_t>(d2, 0xFFFFFFFFu)));
    return dist > LookAhead(ai->difficulty) ? kPresenceNone : kPresenceBound;
  }
  // The squad's order or own destination still names this zone, so the viewer counts it as
  // staying.
  if (c == kPresenceLeaving && target == zone) return kPresenceStaying;
  return c;
}

int32_t CollectZoneSquads(uint16_t zone, std::deque<uint32_t>** result, int32_t presenceMask, int32_t player,
                          int32_t relationMask, bool includeFlagged) {
  ForMatchingSquads(zone, presenceMask, player, relationMask, includeFlagged, [&](uint32_t ref, const TZNSquad*) {
    // The list is created at the first match, so a null pointer stays null when nothing matches.
    // An existing list is extended, and the caller owns the result.
    if (!*result) *result = new std::deque<uint32_t>;
    (*result)->push_back(ref);
  });
  return 0;
}

void SumZoneSquadStrength(uint16_t zone, int32_t* sum, int32_t presenceMask, int32_t player, int32_t relationMask,
                          bool includeFlagged) {
  ForMatchingSquads(zone, presenceMask, player, relationMask, includeFlagged, [&](uint32_t, const TZNSquad* squad) {
    // Strength is added to what the caller passes in, so the sum must be initialised beforehand.
    if (squad) *sum += squad->eval;
  });
}

int32_t GetGAIKASettlementIndexAt(int32_t x, int32_t y) {
  const TGAIKA* z = g_globalAI ? g_globalAI->GetGAIKA(g_globalAI->GetGAIKAAt(x, y)) : nullptr;
  return z && z->settlement >= 0 ? z->settlement : -1;
}

int32_t GetObjectGAIKASettlementIndex(const CZNScriptObj* object) {
  const TGAIKA* z = g_globalAI ? g_globalAI->GetGAIKA(g_globalAI->GetObjectGAIKA(object)) : nullptr;
  return z && z->settlement >= 0 ? z->settlement : -1;
}
