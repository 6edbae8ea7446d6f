// The fighting `Unit` natives: the three attack latents that start one
// attack cycle (unit_combat.cpp runs it) and the target searches.
//
// A parked attack call leaves its arguments above the stack top: unit +0,
// target +6, state +12 (an i32), where the unit's attack cycle reads them.

#include <algorithm>

#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/map/slot_circle.h"
#include "game/movement/path_scan.h"
#include "game/objects/ship.h"
#include "game/objects/hero.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/ai_hooks.h"
#include "persist/object_handles.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/class_generation.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace unit_natives {

namespace {

// The layout of an attack latent: flag 1, state 4, target 6, unit 6.
struct AttackArgs {
  uint8_t* base;
  uint8_t* state;
  bool first;
};

AttackArgs ReadAttack(ScriptStack* s) {
  uint8_t* p = s->sp;
  return AttackArgs{p - 17, p - 5, p[-1] != 0};
}

int32_t Park(ScriptStack* s, CZNUnit* u, uint8_t* base) {
  CZNScriptObj* t = ObjAt(base + 6);
  s->sp = base;
  u->StartAttackCycle(t);
  return 3;
}

// Calls visit(object) for the script objects of the slot-grid cells around
// the circle, rows top to bottom, cells left to right, each cell's list in
// order, whose dwFlags meet `mask` and which lie in the circle; a false
// answer ends the walk. The visitor only reads: it moves no object.
// The walk is slot_circle::ForEach's, with shortcuts that change nothing it
// visits: a destination lock (no script object) is passed over, the flag
// word is read from the entry's copy, and a unit is told by its entry's
// kind instead of a checked cast. In a fighting crowd most entries are
// units of the searching side and their locks: none of them is read.
template <class Visit>
void ForEachInCircle(TPoint centre, int32_t radius, uint32_t mask, Visit visit) {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->slots || !mask) return;
  const int64_t r = std::max(radius, 0);
  const slot_circle::CellRange cells = slot_circle::CellsAround(centre, r, map->SlotRows());
  constexpr uint32_t kBatch = 32;
  for (int64_t cy = cells.y0; cy <= cells.y1; ++cy)
    for (int64_t cx = cells.x0; cx <= cells.x1; ++cx) {
      const MapSlot& cell = map->slots[cy * 128 + cx];
      if (!cell.first || !(cell.flagUnion & mask)) continue;
      // A corner cell of the square around the circle may lie wholly
      // outside it: none of its entries would pass.
      if (!SlotCellReaches(int32_t(cx), int32_t(cy), centre, r)) continue;
      const SlotListEntry* e = cell.Entries();
      const uint32_t n = cell.EntryCount();
      for (uint32_t i = 0; i < n;) {
        const SlotListEntry* inside[kBatch];
        uint32_t k = 0;
        // Without branches on the entries (in a crowd each test is a coin
        // toss): every entry is written, the matches kept.
        for (; i < n && k < kBatch; ++i) {
          const int64_t dx = int64_t(e[i].x) - centre.x, dy = int64_t(e[i].y) - centre.y;
          inside[k] = &e[i];
          k += uint32_t(e[i].kind != SlotKind::kLock) & uint32_t((e[i].flags & mask) != 0) &
               uint32_t(dx * dx + dy * dy <= r * r);
        }
        for (uint32_t j = 0; j < k; ++j) __builtin_prefetch(inside[j]->obj);
        for (uint32_t j = 0; j < k; ++j) {
          CZNScriptObj* c = SlotEntryAsUnit(*inside[j]);
          if (!c) c = dynamic_cast<CZNScriptObj*>(inside[j]->obj);
          if (c && !visit(c)) return;
        }
      }
    }
}

uint32_t EnemyMask(const CZNUnit* u) {
  const CZNPlayer* owner = u->GetOwner();
  return owner ? owner->enemyflags & 0xFFFF : 0;
}

// The owner's enemies in the circle, scored by one search. With
// `seenOnly`, hidden objects count only when the owner sees them.
CZNScriptObj* SearchCircle(CZNUnit* u, TPoint centre, int32_t radius, bool rangeOnly, const char* className,
                           bool seenOnly) {
  TargetSearch search(u, rangeOnly, className);
  const uint32_t see = u->GetOwner() ? u->GetOwner()->seeflags & 0xFFFF : 0;
  ForEachInCircle(centre, radius, EnemyMask(u), [&](CZNScriptObj* c) {
    if (seenOnly && (c->dwFlags & kMapObjHidden) && !(c->dwFlags & see)) return true;
    return search.Consider(c);
  });
  return search.Finish();
}

int32_t SquadSight(ScriptStack* s, CZNUnit* u, const char* className) {
  if (u && u->IsDead()) {
    ReportDead("Unit::GetBestTargetInSquadSight");
    u = nullptr;
  }
  // A unit in a squad searches only what its squad saw at its last look:
  // on the map, or in a holder while the squad has flag 2.
  AIUnitSquadView view;
  const auto lookup = GetAIHooks().getUnitSquad;
  if (u && u->squad != 0 && lookup && lookup(u, &view) && view.enemies &&
      (u->IsOnMap() || (u->holder != 0xFFFF && (view.flags & 2)))) {
    TargetSearch search(u, false, className);
    for (uint16_t h : view.enemies->handles) {
      auto* c = h == 0xFFFF ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(h));
      if (c && !search.Consider(c)) break;
    }
    PushObj(s, search.Finish());
    return 0;
  }
  if (!u || u->holder != 0xFFFF || !u->IsOnMap()) {
    PushObj(s, nullptr);
    return 0;
  }
  // An army unit searches the circle of its hero's sight.
  const CZNUnit* centre = GetHeroOf(u);
  if (!centre) centre = u;
  PushObj(s, SearchCircle(u, centre->GetPos(), centre->sight, false, className, true));
  return 0;
}

}  // namespace

void ScriptObjsInCircle(TPoint centre, int32_t radius, uint32_t mask, std::vector<CZNScriptObj*>* out) {
  out->clear();
  ForEachInCircle(centre, radius, mask, [out](CZNScriptObj* c) {
    out->push_back(c);
    return true;
  });
}

// Unit::TrainAttack: a training blow; the hit itself tests range and
// relations.
int32_t TrainAttack(ScriptStack* s, const uint8_t*) {
  AttackArgs a = ReadAttack(s);
  PutLE32(a.state, 0);
  CZNUnit* u = UnitAt(a.base);
  if (!u) {
    ReportInvalid("TrainAttack");
    return Done(s, a.base, false);
  }
  CZNScriptObj* t = ObjAt(a.base + 6);
  if (!t) {
    ReportScriptError("Parameter #\"Target\" in function 'TrainAttack' is uninitialized or invalid object.");
    return Done(s, a.base, false);
  }
  if (!u->IsOnMap() || t->health <= 1) return Done(s, a.base, false);
  return Park(s, u, a.base);
}

// Unit::Attack: one attack cycle when the target can be attacked in range.
int32_t Attack(ScriptStack* s, const uint8_t*) {
  AttackArgs a = ReadAttack(s);
  if (a.first) PutLE32(a.state, 0);
  CZNUnit* u = UnitAt(a.base);
  if (!u) {
    ReportInvalid("Unit::Attack");
    return Done(s, a.base, false);
  }
  if (!a.first && GetLE32(a.state) == 0) {
    u->SetActionValue(kActionNone);
    return Done(s, a.base, true);
  }
  CZNScriptObj* t = ObjAt(a.base + 6);
  if (!u->IsOnMap() || !t) return Done(s, a.base, false);
  u->SetTarget(t->handle);
  const int32_t d = u->EdgeDistanceTo(t);
  if (!u->CanAttack(t) || (t->dwFlags & kMapObjHidden) || d < u->minrange || d > u->range)
    return Done(s, a.base, false);
  // A ship fires its volley on a timer: the call waits for the step's
  // answer; state 1 comes back into the volley, state 0 answers true.
  if (auto* ship = KindOf<CZNShip>(u)) {
    int32_t state = 0;
    const int32_t wait = ship->VolleyStep(t, &state);
    PutLE32(a.state, static_cast<uint32_t>(state));
    return Retry(wait);
  }
  return Park(s, u, a.base);
}

// Unit::AttackEveryone: as Unit::Attack without the owners' relations.
int32_t AttackEveryone(ScriptStack* s, const uint8_t*) {
  AttackArgs a = ReadAttack(s);
  if (a.first) PutLE32(a.state, 0);
  CZNUnit* u = UnitAt(a.base);
  if (!u) {
    ReportInvalid("Unit::AttackEveryone");
    return Done(s, a.base, false);
  }
  if (!a.first) {
    u->SetActionValue(kActionNone);
    return Done(s, a.base, true);
  }
  CZNScriptObj* t = ObjAt(a.base + 6);
  if (!t) {
    ReportParam("Unit::AttackEveryone");
    return Done(s, a.base, false);
  }
  if (!u->IsOnMap()) return Done(s, a.base, false);
  u->SetTarget(t->handle);
  const int32_t d = u->EdgeDistanceTo(t);
  if (d < u->minrange || d > u->range || !CZNUnit::CanAttackTarget(u, t)) return Done(s, a.base, false);
  // A ship resolves one hit at once and answers after its attack pause.
  if (auto* ship = KindOf<CZNShip>(u)) {
    ship->SetAction(kActionAttacking);
    ship->ResolveHit(t);
    return Retry(std::max(0, ship->AttackWait()));
  }
  return Park(s, u, a.base);
}

int32_t BestTargetInSquadSight(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u) ReportInvalid("Unit::GetBestTargetInSquadSight");
  return SquadSight(s, u, nullptr);
}

int32_t BestTargetInSquadSightOfClass(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u) ReportInvalid("Unit::GetBestTargetInSquadSight");
  const std::string className = ScriptStringText(name);
  ReleaseScriptString(name);
  return SquadSight(s, u, className.c_str());
}

// The circle a range-only search needs: candidates whose edge distance
// exceeds the unit's range are skipped anyway, and an edge distance is the
// centre distance (rounded down) less both class radii, so no candidate
// beyond range + the unit's radius + the largest class radius + 1 can count.
// The sight bounds it as before; in a crowd this scans a few cells, not all
// in sight. The largest class radius is worked out again only when the
// classes changed.
int32_t ReachRadius(const CZNUnit* u) {
  static const CZNSCRegistry* knownRegistry = nullptr;
  static uint32_t knownGeneration = 0;
  static int64_t knownWidest = 0;
  if (g_scRegistry != knownRegistry || ScriptClassGeneration() != knownGeneration) {
    knownWidest = 0;
    if (g_scRegistry)
      for (const auto& entry : g_scRegistry->Classes())
        knownWidest = std::max<int64_t>(knownWidest, entry.second->GetInt(kClassPropRadius));
    knownRegistry = g_scRegistry;
    knownGeneration = ScriptClassGeneration();
  }
  const int64_t widest = knownWidest;
  const CZNScriptClass* own = u->GetScriptClass();
  const int64_t ownRadius = own ? std::max<int64_t>(0, own->GetInt(kClassPropRadius)) : 0;
  const int64_t reach = int64_t(u->range) + ownRadius + widest + 1;
  return reach < 0 ? u->sight : static_cast<int32_t>(std::min<int64_t>(u->sight, reach));
}

int32_t BestTargetForPos(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u) ReportInvalid("Unit::BestTargetForPos");
  if (u && u->IsDead()) {
    ReportDead("Unit::BestTargetForPos");
    u = nullptr;
  }
  PushObj(s, u && u->holder == 0xFFFF ? SearchCircle(u, u->GetPos(), ReachRadius(u), true, nullptr, false) : nullptr);
  return 0;
}

int32_t BestTargetInRange(ScriptStack* s, const uint8_t*) {
  int32_t radius = s->PopInt();
  const ScriptPoint pt = s->PopPoint();
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (u && (radius < 1 || IsOfClass(u->GetScriptClass(), "Ranged"))) radius = u->sight;
  const bool searches = u && !u->IsDead() && u->holder == 0xFFFF;
  PushObj(s, searches ? SearchCircle(u, TPoint{pt.x, pt.y}, radius, false, nullptr, false) : nullptr);
  return 0;
}

// Unit::BestTrainingTarget: a real enemy in sight ends the search at once;
// otherwise the best of the other training units.
int32_t BestTrainingTarget(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u) {
    ReportInvalid("Unit::GetBestTrainigTarget");
    PushObj(s, nullptr);
    return 0;
  }
  CZNUnit* best = nullptr;
  int32_t bestScore = 0x7FFFFFFF;
  ForEachInCircle(u->GetPos(), u->sight, kMapObjUnit, [&](CZNScriptObj* c) {
    auto* cu = KindOf<CZNUnit>(c);
    if (!cu) return true;
    if (u->IsHostileTo(cu) && cu->maxattack != 0) {
      best = cu;
      return false;
    }
    if (cu == u || !(cu->dwFlags & kMapObjTraining)) return true;
    const int32_t dist = u->EdgeDistanceTo(cu);
    int32_t score = dist + ((cu->dwFlags & kMapObjHero) ? 100 : 0) + cu->GetDanger() * 40;
    if (dist < u->minrange) score += 40;
    if (cu->dwFlags & kMapObjWalking) score += 80;
    if (dist <= u->range) {
      if (score < 50) {
        best = cu;
        return false;
      }
      score -= 100;
    }
    if (score <= bestScore) {
      best = cu;
      bestScore = score;
    }
    return true;
  });
  if (best) best->AddDanger(1);
  PushObj(s, best);
  return 0;
}

int32_t EnemiesInSight(ScriptStack* s, const uint8_t*) {
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  bool any = false;
  if (u && !u->IsDead() && u->holder == 0xFFFF) {
    ForEachInCircle(u->GetPos(), u->sight, EnemyMask(u), [&](CZNScriptObj* c) {
      auto* cu = KindOf<CZNUnit>(c);
      any = cu && !cu->IsDead() && cu->maxattack >= 2 && u->CanAttack(cu);
      return !any;
    });
  }
  s->PushBool(any);
  return 0;
}

}  // namespace unit_natives
