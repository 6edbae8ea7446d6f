// Squad forming (see squad_forming.h). Every walk over a squad's members
// works on a copy: a member's re-assignment can move further members.
#include "ai/squad_forming.h"

#include <algorithm>
#include <vector>

#include "ai/ai.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_hooks.h"
#include "ai/squad_list.h"
#include "game/gameplay/player.h"
#include "game/objects/druid.h"
#include "game/objects/hero.h"
#include "game/objects/map_obj.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"
#include "persist/object_handles.h"

namespace {

// Unit flag of a unit whose squad the AI does not command.
constexpr uint32_t kUnitNoAISquad = 0x40000;

struct SquadKey {
  uint16_t state = SS_IDLE;
  uint16_t flags = 0;
  uint16_t orderDest = 0;
  int16_t orderWeight = 0;
  uint16_t src = 0;  // carried over from the current squad
  int32_t lastFight = 0;
};

CZNUnit* SquadFormingUnitOf(uint16_t handle) { return handle == 0xFFFF ? nullptr : KindOf<CZNUnit>(GetObjectByHandle(handle)); }

bool SquadFormingIsHero(const CZNScriptObj* o) { return (o->dwFlags & kMapObjHero) != 0; }
bool IsShip(const CZNScriptObj* o) { return KindOf<CZNShip>(const_cast<CZNScriptObj*>(o)) != nullptr; }
bool IsDruid(const CZNScriptObj* o) { return KindOf<CZNDruid>(const_cast<CZNScriptObj*>(o)) != nullptr; }

CZNArmy* ArmyOf(const CZNUnit* u) {
  const CZNPlayer* owner = u->GetOwner();
  return owner ? GetPlayerArmy(owner->id) : nullptr;
}

bool WithinJoinDistance(TPoint p, TPoint q) {
  const int64_t dx = int64_t{p.x} - q.x;
  const int64_t dy = int64_t{p.y} - q.y;
  // floor(sqrt(d2)) <= D exactly when d2 < (D + 1)^2: no root needed.
  const uint64_t limit = uint64_t(kSquadJoinDistance) + 1;
  return static_cast<uint64_t>(dx * dx + dy * dy) < limit * limit;
}

bool WithinJoinDistance(const CZNScriptObj* a, const CZNScriptObj* b) {
  return WithinJoinDistance(a->GetEffectivePos(), b->GetEffectivePos());
}

// The order queue of the squad's player, null without a computer AI.
CExecutionAI* QueueOf(const TZNSquad* squad) {
  const CZNAI* ai = GetPlayerAI(squad->id & 15);
  return ai ? ai->GetExecution() : nullptr;
}

// The pending send order's destination and weight (0, 0 without one).
void PendingOrder(const TZNSquad* squad, uint16_t* dest, int16_t* weight) {
  *dest = 0;
  *weight = 0;
  const CExecutionAI* queue = squad->order >= 0 ? QueueOf(squad) : nullptr;
  const AIOrder* o = queue ? queue->GetOrder(squad->order) : nullptr;
  if (!o || o->kind != kOrderSendSquad) return;
  *dest = static_cast<uint16_t>(o->second);
  *weight = o->weight;
}

SquadKey KeyOf(CZNUnit* u, const TZNSquad* current) {
  SquadKey k;
  if (current) {
    k.state = current->state;
    k.flags = current->flags;
    PendingOrder(current, &k.orderDest, &k.orderWeight);
    k.src = current->SrcGAIKA;
    k.lastFight = current->LastFight;
  } else {
    k.flags = IsCivilUnit(u) ? SF_PEACEFUL : 0;
  }
  if (u->TestUnitFlags(kUnitNoAISquad)) k.flags |= SF_NOAI;
  return k;
}

// What the walk over the army's squads asks of the unit, read once: the
// unit does not change while the walk looks for a squad.
struct Joiner {
  CZNUnit* unit;
  TPoint pos;
  bool druid;
  bool freedom;
};

Joiner JoinerOf(CZNUnit* u) { return Joiner{u, u->GetEffectivePos(), IsDruid(u), u->TestUnitFlags(kUnitFreedom)}; }

// The tests are independent, so the cheap ones go first: the squad's own
// fields, then the leader's distance (most squads stand elsewhere), and
// the class tests, which walk class chains, last.
bool Compatible(const TZNSquad* t, const Joiner& j, const SquadKey& k, uint16_t zone) {
  if (t->DestGAIKA != zone || t->state != k.state || t->flags != k.flags) return false;
  if (t->Units.handles.empty() || t->Units.Count() >= kMaxSquadMembers) return false;
  const auto* leader = SquadFormingUnitOf(t->Units.handles.front());
  if (!leader || leader == j.unit || !WithinJoinDistance(leader->GetEffectivePos(), j.pos)) return false;
  if (SquadFormingIsHero(leader) || leader->TestUnitFlags(kUnitFreedom) != j.freedom) return false;
  if (t->GetOrderDest() != k.orderDest) return false;
  return !IsShip(leader) && IsDruid(leader) == j.druid;
}

void SetDest(TZNSquad* squad, uint16_t zone) {
  if (squad->DestGAIKA != zone) AIOnSquadDestChanged(squad->id, squad->DestGAIKA, zone);
}

// Queues a send order for the squad in its player's queue.
void CopyOrder(TZNSquad* squad, uint16_t dest, int16_t weight) {
  if (CExecutionAI* queue = QueueOf(squad)) queue->AddOrder(weight, kOrderSendSquad, squad->id >> 4, dest);
}

// The members of a squad in order, `skip` left out.
std::vector<uint16_t> MembersOf(const TZNSquad* squad, uint16_t skip = 0xFFFF) {
  std::vector<uint16_t> out;
  for (uint16_t h : squad->Units.handles)
    if (h != skip) out.push_back(h);
  return out;
}

void Reassign(const std::vector<uint16_t>& members, uint16_t zone) {
  for (uint16_t h : members)
    if (CZNUnit* m = SquadFormingUnitOf(h)) AssignSquad(m, zone);
}

// The hero's army in joining order (empty for any other unit).
std::vector<uint16_t> HeroArmy(const CZNUnit* u) {
  const CZNHero* h = KindOf<CZNHero>(const_cast<CZNUnit*>(u));
  if (!h) return {};
  return std::vector<uint16_t>(h->army.handles.begin(), h->army.handles.end());
}

TZNSquad* AssignHero(CZNUnit* u, CZNArmy* army, uint16_t zone) {
  if (TZNSquad* s = GetUnitSquad(u)) {
    SetDest(s, zone);
    return s;
  }
  TZNSquad* t = army->NewSquad();
  if (!t) return nullptr;
  t->state = SS_IDLE;
  t->LastFight = 0;
  t->SrcGAIKA = 0;
  t->GAIKAIn = 0;
  t->DestGAIKA = 0;
  t->flags = u->TestUnitFlags(kUnitNoAISquad) ? SF_NOAI : 0;
  SetDest(t, zone);
  t->AddUnit(u->handle);
  for (uint16_t h : HeroArmy(u))
    if (SquadFormingUnitOf(h)) t->AddUnit(h);
  return t;
}

}  // namespace

TZNSquad* AssignSquad(CZNUnit* u, uint16_t zone) {
  if (!u || u->TestUnitFlags(kUnitNoSelect)) return nullptr;
  CZNArmy* army = ArmyOf(u);
  if (!army) return nullptr;
  if (SquadFormingIsHero(u)) return AssignHero(u, army, zone);
  if (const auto* hero = SquadFormingUnitOf(u->hero)) {
    TZNSquad* hs = GetUnitSquad(hero);
    if (hs && !hs->Units.Contains(u->handle)) hs->AddUnit(u->handle);
    return hs;
  }
  TZNSquad* s = GetUnitSquad(u);
  const CZNScriptObj* leader = s ? s->GetLeader() : nullptr;
  const bool leads = leader == u;
  const bool locked = s && (s->flags & SF_LOCK);
  if (!leads && locked) return s;
  // A member near its leader stays; the key is needed only past that.
  if (s && zone == s->DestGAIKA && !leads && leader && !SquadFormingIsHero(leader) && WithinJoinDistance(leader, u)) return s;
  const SquadKey key = KeyOf(u, s);
  if (!IsShip(u) && !locked) {
    const Joiner joiner = JoinerOf(u);
    // Nothing joins or leaves the table during the walk: it ends at the
    // first compatible squad.
    const std::vector<TZNSquad*>& table = army->squads;
    for (size_t i = 1; i < table.size(); ++i) {
      TZNSquad* t = table[i];
      if (!Compatible(t, joiner, key, zone)) continue;
      if (t == s) return s;
      t->AddUnit(u->handle);
      t->LastFight = static_cast<int32_t>(
          std::max(static_cast<uint32_t>(t->LastFight), static_cast<uint32_t>(key.lastFight)));
      // The former members follow their leader when they can.
      if (leads) Reassign(MembersOf(s), s->DestGAIKA);
      return GetUnitSquad(u);
    }
  }
  if (leads) {
    const uint16_t previous = s->DestGAIKA;
    SetDest(s, zone);
    if (!locked) Reassign(MembersOf(s, u->handle), previous);
    return s;
  }
  TZNSquad* t = army->NewSquad();
  if (!t) return s;
  t->state = key.state;
  t->flags = key.flags;
  t->SrcGAIKA = key.src;
  t->LastFight = key.lastFight;
  SetDest(t, zone);
  const bool samePlayer = s && u->GetOwner() && (s->id & 15) == (u->GetOwner()->id & 15);
  t->AddUnit(u->handle);
  // A unit carried over from a squad with a send order takes a copy of it.
  if (key.orderDest != 0 && samePlayer) CopyOrder(t, key.orderDest, key.orderWeight);
  return t;
}

void SquadizeUnits(const ObjList& units, int32_t* out, uint16_t state) {
  FreeSquadList(*out);
  *out = -1;
  const std::vector<uint16_t> handles(units.handles.begin(), units.handles.end());
  for (uint16_t h : handles) {
    CZNUnit* u = SquadFormingUnitOf(h);
    CZNArmy* army = u ? ArmyOf(u) : nullptr;
    if (!army) continue;
    TZNSquad* c = GetUnitSquad(u);
    uint16_t flags = c ? c->flags : (IsCivilUnit(u) ? SF_PEACEFUL : 0);
    uint16_t orderDest = 0;
    int16_t orderWeight = 0;
    if (c) PendingOrder(c, &orderDest, &orderWeight);
    const uint16_t dest = c ? c->DestGAIKA : (g_globalAI ? g_globalAI->GetObjectGAIKA(u) : 0);
    TZNSquad* t = army->NewSquad();
    if (!t) continue;
    if (u->TestUnitFlags(kUnitNoAISquad)) flags |= SF_NOAI;
    t->flags = static_cast<uint16_t>(flags & ~SF_LOCK);
    t->state = kSquadReforming;
    t->LastFight = c ? c->LastFight : 0;
    t->SrcGAIKA = c ? c->SrcGAIKA : 0;
    SetDest(t, dest);
    t->AddUnit(u->handle);
    if (orderDest != 0) CopyOrder(t, orderDest, orderWeight);
    // Only squads founded earlier in this call share the re-forming state.
    AssignSquad(u, dest);
    TZNSquad* now = GetUnitSquad(u);
    if (now && now->Units.Count() == 1) {
      if (*out < 0) *out = AllocSquadList();
      AppendSquad(*out, now->id);
    }
  }
  const TZNSquadListSlot* slot = GetSquadList(*out);
  if (!slot || !slot->list) return;
  for (uint32_t ref : *slot->list)
    if (TZNSquad* squad = GetSquadByRef(ref)) squad->state = state;
}

void CollectUnitSquads(const ObjList& units, int32_t* out) {
  FreeSquadList(*out);
  *out = -1;
  for (uint16_t h : units.handles) {
    const TZNSquad* squad = GetUnitSquad(SquadFormingUnitOf(h));
    if (!squad) continue;
    if (*out < 0) *out = AllocSquadList();
    const TZNSquadListSlot* slot = GetSquadList(*out);
    if (!slot) return;
    if (slot->list && std::find(slot->list->begin(), slot->list->end(), squad->id) != slot->list->end()) continue;
    AppendSquad(*out, squad->id);
  }
}
