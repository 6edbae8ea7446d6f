// The combat side of units: one blow (ResolveHit) and the steps of the
// attack animation cycle.

#include <algorithm>
#include <new>

#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/notifications.h"
#include "game/shell/basic_game.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/map/scriptable.h"
#include "persist/object_handles.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "game/objects/building.h"
#include "game/objects/catapult.h"
#include "game/objects/cmd.h"
#include "game/objects/hit.h"
#include "game/objects/ship.h"
#include "game/objects/hero.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/view/draw_item.h"
#include "game/view/entity.h"
#include "game/view/visible_entity.h"
#include "game/shell/ai_hooks.h"

bool CZNUnit::ResolveHit(CZNScriptObj* t) {
  if (!t || !CanAttack(t)) return false;
  if (EdgeDistanceTo(t) > range + 150) return false;
  // A ranged unit shoots: the arrow resolves its hit when it lands.
  if (const CZNScriptClass* c = GetScriptClass()) {
    const auto isSet = [](const std::string& v) { return !v.empty() && v != "**Invalid**"; };
    std::string projectile;
    if (((t->dwFlags & kMapObjBuilding) || KindOf<CZNShip>(t)) && isSet(c->GetText(kClassPropBuildingProjectileClass)))
      projectile = c->GetText(kClassPropBuildingProjectileClass);
    else if (isSet(c->GetText(kClassPropProjectileClass)))
      projectile = c->GetText(kClassPropProjectileClass);
    if (!projectile.empty()) {
      CZNScriptClass* pc = g_scRegistry ? g_scRegistry->FindClass(projectile.c_str()) : nullptr;
      TPoint from, to;
      FindClosestAttackPoints(this, t, &from, &to);
      auto* shot = new (std::nothrow) CZNArrowShot(pc, this, t, from.x, from.y, to.x, to.y);
      if (shot) shot->Init();
      return true;
    }
  }
  int32_t s = 0, d = 0;
  ComputeHitDamage(this, t, &s, &d);
  CZNUnit* tu = KindOf<CZNUnit>(t);
  CZNPlayer* mine = GetOwner();
  CZNPlayer* theirs = t->GetOwner();
  if (tu) {
    if ((dwFlags & kMapObjTraining) && (t->dwFlags & kMapObjTraining)) {
      SetExperience(TrainingExperience(this, t->health, t->maxhealth, d), true);
    } else if (d < 0) {
      if (mine) GetPlayerStats(mine->id).damage_inflicted += -d;
      if (theirs) GetPlayerStats(theirs->id).damage_taken += -d;
    }
  }
  const CZNScriptClass* tc = t->GetScriptClass();
  const int32_t m = tc ? tc->GetInt(kClassPropMaxHealth) : t->maxhealth;
  // The target's own record outlives its death animation: read it first.
  const int32_t targetLevel = tu ? tu->GetLevel() : 0;
  const int32_t targetExperience = tu ? tu->experience : 0;
  (void)targetLevel;
  (void)targetExperience;
  if (t->ChangeHealth(d)) {
    if (mine) {
      ++GetPlayerStats(mine->id).units_killed;
      GetPlayerStats(mine->id).kill_healths += m;
    }
    if (theirs) GetPlayerStats(theirs->id).die_healths += m;
    if (tu) GrantKillExperience(this, tu);
  }
  ChangeHealth(s);
  return true;
}

namespace {

// The stack of the parked command script: the attack latent's arguments lie
// above its top (unit +0, target handle +6 and offset +8, state +12).
ScriptStack* ParkedStack(CZNUnit* u) {
  ScriptThreadRecord* t = u->GetScriptThread(0);
  return t && t->interpreter ? t->interpreter->GetStack() : nullptr;
}

bool HasParkedArgs(ScriptStack* s) { return s && s->end - s->sp >= 16; }

}  // namespace

void CZNUnit::StartAttackCycle(CZNScriptObj* t) {
  attackTarget = t ? t->handle : 0xFFFF;
  attackState = 0;
  SetAction(kActionAttacking);
}

void CZNUnit::AttackAnimStart() {
  ScriptStack* st = ParkedStack(this);
  if (!st || st->sp >= st->end) {
    SetActionValue(kActionNone);
    return;
  }
  CZNScriptObj* t = KindOf<CZNScriptObj>(GetObjectByHandle(attackTarget));
  if (attackState == 0) {
    if (t) {
      const int32_t anim = PickAnimVariant(GetEntity(), 4);
      const CZNAnim* a = AnimOf(anim);
      int32_t duration = a ? a->duration : 0;
      // A speed factor of 0 or below never divides: the animation keeps
      // its own duration.
      if (speedfactor > 0) duration = static_cast<int32_t>(int64_t(duration) * 100 / speedfactor);
      if (a && StartAnim(anim, kNowhere, t->GetPos(), 0, static_cast<uint32_t>(duration > 0 ? duration : 1)) != 0) {
        t->OnAttacked(this);
        return;
      }
      // Without an attack animation the blow is resolved at once.
      t->OnAttacked(this);
      AttackHit();
    } else {
      attackState = 2;
    }
  }
  const bool answer = attackState == 1 && !IsDeadOrNull(KindOf<CZNScriptObj>(GetObjectByHandle(attackTarget)));
  st->PushBool(answer);
  SetActionValue(kActionNone);
  ResumeScript(0);
}

int32_t CZNUnit::AttackHit() {
  CZNScriptObj* t = KindOf<CZNScriptObj>(GetObjectByHandle(attackTarget));
  attackState = ResolveHit(t) ? 1 : 2;
  // The parked attack call's state word (after the unit and the target, 12
  // bytes above the stack pointer) takes the answer.
  ScriptStack* st = ParkedStack(this);
  if (HasParkedArgs(st)) PutLE32(st->sp + 12, static_cast<uint32_t>(attackState));
  ++attacks;
  lastattack = static_cast<int32_t>(GetNow());
  return attackState;
}

void CZNUnit::OnAttacked(CZNScriptObj* attacker) {
  // The army's last-attack record: an army unit's hero, or the hero itself.
  if (auto* self = KindOf<CZNHero>(this)) self->RecordAttack(this);
  else if (CZNHero* h = GetHeroOf(this)) h->RecordAttack(this);
  AIHookUnitAttacked(this, attacker ? attacker->handle : 0xFFFF);
  const CZNScriptClass* c = GetScriptClass();
  // A non-combatant at rest flinches when the blow arrives: the action
  // moment of the attacker's animation, plus the projectile's flight.
  if (attacker && c && c->GetInt(kClassPropDamageType) == 3 && GetAction() == kActionIdleAnim && AnimOf(4)) {
    TAnimTiming t;
    attacker->GetAnimTiming(&t);
    int64_t hit = t.action;
    const CZNScriptClass* ac = attacker->GetScriptClass();
    const std::string projectile = ac ? ac->GetText(kClassPropProjectileClass) : std::string();
    if (!projectile.empty() && projectile != CZNScriptClass::kUnsetText) {
      const CZNScriptClass* pc = g_scRegistry ? g_scRegistry->FindClass(projectile.c_str()) : nullptr;
      const CZNEntity* pe = pc ? const_cast<CZNScriptClass*>(pc)->GetEntity() : nullptr;
      if (pe && pe->AnimAt(0)) hit += pe->AnimAt(0)->duration;
    }
    const int32_t anim = PickAnimVariant(GetEntity(), 4);
    const CZNAnim* a = AnimOf(anim);
    const int64_t delay = a ? std::max<int64_t>(0, hit - int64_t(GetNow()) - a->actionTime) : 0;
    const int32_t length =
        static_cast<int32_t>(StartAnim(anim, kNowhere, kNowhere, static_cast<uint32_t>(std::min<int64_t>(delay, 0x7FFFFFFF)), 0));
    idleLeft = std::max(0, idleLeft - length);
  }
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (attacker && local && GetOwner() == local && attacker->GetOwner() != local)
    ShowUserNotificationAtObject("unit attacked", "", handle);
  // A unit attacked while capturing a building close by gives up the
  // capture and stands idle.
  if (GetMethod() == "capture") {
    const auto* c = KindOf<CZNCmdObject>(GetCommand(0));
    const auto* b = c ? KindOf<CZNBuilding>(GetObjectByHandle(c->target)) : nullptr;
    if (b && EdgeDistanceTo(b) < 1000) {
      if (CZNCmd* idle = CreateCommand(this, "idle", 0, CmdArgs{})) AddCommand(idle, false);
      KillCommand(0);
    }
  }
  CZNScriptObj::OnAttacked(attacker);
}

bool CZNUnit::CanAttackTarget(CZNUnit* u, CZNScriptObj* t) {
  if (IsDeadOrNull(u) || IsDeadOrNull(t)) return false;
  const CZNPlayer* owner = u->GetOwner();
  if ((t->dwFlags & kMapObjHidden) && !(owner && (t->dwFlags & owner->seeflags & 0xFFFF))) return false;
  const CZNScriptClass* c = u->GetScriptClass();
  const CZNScriptClass* tc = t->GetScriptClass();
  const bool ranged = IsOfClass(c, "Ranged");
  const auto* tu = KindOf<CZNUnit>(t);
  if (tu && tu->TestUnitFlags(kUnitFlying) && !ranged) return false;
  const auto water = [](const CZNScriptClass* k) { return k && k->GetInt(kClassPropWaterUnit) > 0; };
  if (water(tc) && !water(c) && !ranged) return false;
  if ((u->dwFlags | t->dwFlags) & kMapObjMessenger) return false;
  if (t->dwFlags & kMapObjBuilding) {
    if (IsOfClass(tc, "FakeTower")) return false;
    const auto* b = KindOf<CZNBuilding>(t);
    if (b && !b->CanBeAttacked()) return false;
  }
  const std::string projectile = c ? c->GetText(kClassPropProjectileClass) : std::string();
  const bool shoots = !projectile.empty() && projectile != CZNScriptClass::kUnsetText;
  switch (c ? c->GetInt(kClassPropDamageType) : -1) {
    case 0:
    case 1:
      // Melee blows reach units and catapults, never other buildings.
      if (shoots) return (t->dwFlags & (kMapObjUnit | kMapObjBuilding)) != 0;
      return (t->dwFlags & kMapObjUnit) != 0 || KindOf<CZNCatapult>(t) != nullptr;
    case 2: return (t->dwFlags & (kMapObjUnit | kMapObjBuilding)) != 0;
    default: return false;
  }
}

void CZNUnit::OnAnimEnd() {
  if (holder != 0xFFFF) return;
  if (IsDead() && GetAction() != kActionDead) SetActionValue(kActionDying);
  switch (GetAction()) {
    case kActionAttacking: AttackAnimStart(); break;
    case kActionMoving: MoveStep(); break;
    case kActionIdleAnim:
    case kActionTaunt: IdleStep(); break;
    default: break;
  }
  CZNScriptObj::OnAnimEnd();
}

void CZNUnit::PlayAnimSound() {
  if (GetAction() == kActionAttacking) AttackHit();
  // A corpse on the ground sorts below the living: its draw items go to
  // depth 999 at most.
  const CZNEntity* e = GetEntity();
  if (GetAction() == kActionDead && visual && e && !TestUnitFlags(kUnitFlying)) {
    for (int32_t i = 0; i < visual->GetLayerCount(); ++i) {
      CZNDrawItem* item = visual->GetItem(i);
      if (e->layers[i].z > 999 && item->IsLinked()) item->Insert(visual, 999, i);
    }
  }
  CZNScriptObj::PlayAnimSound();
}

// --- Danger and target searches ---

int32_t CZNUnit::GetDanger() {
  const uint32_t now = GetNow();
  const uint32_t since = now - static_cast<uint32_t>(lastdangertime);
  if (since > 1024) {
    danger = std::max<int32_t>(0, danger - static_cast<int32_t>(since / 1024));
    lastdangertime = static_cast<int32_t>(now);
  }
  return danger;
}

void CZNUnit::AddDanger(int32_t n) {
  GetDanger();
  danger = std::clamp(danger + n, 0, 6);
}

TargetSearch::TargetSearch(CZNUnit* searcher, bool range, const char* name)
    : unit(searcher), pos(searcher ? searcher->GetPos() : kNowhere), className(name), rangeOnly(range) {}

bool TargetSearch::Consider(CZNScriptObj* c) {
  if (!c || !unit) return true;
  const int32_t edge = unit->EdgeDistanceTo(c);
  if (rangeOnly && (edge < unit->minrange || edge > unit->range)) return true;
  if (auto* cu = KindOf<CZNUnit>(c)) {
    const CZNScriptClass* cc = cu->GetScriptClass();
    const int32_t factor = cc ? cc->GetInt(kClassPropTargetFactor) : 0;
    if (!unit->CanAttack(cu) || cu->holder != 0xFFFF || cu->IsDead() || factor < 0) return true;
    // An army unit weighs the target's distance from its hero as well.
    const CZNHero* h = GetHeroOf(unit);
    const int32_t dist = h ? static_cast<int32_t>((int64_t(h->EdgeDistanceTo(c)) + edge) / 2) : edge;
    int32_t s = factor + cu->GetDanger() * 40 + dist;
    if (dist < unit->minrange) s += 40;
    if (cu->dwFlags & kMapObjWalking) s += 80;
    if (className && (!cc || cc->GetId() != className)) {
      s += 200;
    } else if (dist <= unit->range) {
      if (s < 50) {
        best = cu;
        score = s;
        foundUnit = true;
        return false;
      }
      s -= 100;
    }
    if (!(foundUnit && score < s)) {
      best = cu;
      score = s;
    }
    foundUnit = true;
    return true;
  }
  // Other candidates count only while no unit was found: a catapult the
  // unit may attack, scored by its edge distance.
  if (!foundUnit && KindOf<CZNCatapult>(c) && unit->CanAttack(c) && (!best || edge <= score)) {
    best = c;
    score = edge;
  }
  return true;
}

CZNScriptObj* TargetSearch::Finish() {
  if (auto* u = KindOf<CZNUnit>(best)) u->AddDanger(1);
  return best;
}
