// The combat side of units: one blow (ResolveHit) and the steps of the
// attack animation cycle.

#include "game/gameplay/player.h"
#include "game/objects/hit.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "foundation/determinism_guard.h"

bool CZNUnit::ResolveHit(CZNScriptObj* t) {
  if (!t || !CanAttack(t)) return false;
  if (EdgeDistanceTo(t) > range + 150) return false;
  // Stand-in: arrow shots of classes with a "projectile_class" (issue 26's
  // CZNArrowShot) resolve their hit when they land; until this unit creates
  // them, every blow is resolved at once as a melee blow.
  int32_t s = 0, d = 0;
  ComputeHitDamage(this, t, &s, &d);
  CZNUnit* tu = KindOf<CZNUnit>(t);
  CZNPlayer* mine = GetOwner();
  CZNPlayer* theirs = t->GetOwner();
  if (tu) {
    if ((dwFlags & kMapObjTraining) && (t->dwFlags & kMapObjTraining)) {
      SetExperience(TrainingExperience(this, t->health, t->maxhealth, d), true);
    } else if (d < 0) {
      if (mine) mine->stats.damage_inflicted += static_cast<uint32_t>(-d);
      if (theirs) theirs->stats.damage_taken += static_cast<uint32_t>(-d);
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
      ++mine->stats.units_killed;
      mine->stats.kill_healths += static_cast<uint32_t>(m);
    }
    if (theirs) theirs->stats.die_healths += static_cast<uint32_t>(m);
    if (tu) GrantKillExperience(this, tu);
  }
  ChangeHealth(s);
  return true;
}

void CZNUnit::AttackAnimStart() {
  CZNScriptObj* t = GetTarget();
  if (attackState == 0) {
    if (!t) {
      attackState = 2;
    } else {
      const int32_t anim = PickAnimVariant(GetEntity(), 4);
      const CZNAnim* a = AnimOf(anim);
      int32_t duration = a ? static_cast<int32_t>(a->duration) : 0;
      // A speed factor of 0 or below never divides: the animation keeps
      // its own duration.
      if (speedfactor > 0) duration = static_cast<int32_t>(int64_t(duration) * 100 / speedfactor);
      StartAnim(anim, GetPos(), t->GetPos(), 0, static_cast<uint32_t>(duration > 0 ? duration : 1));
      t->OnAttacked(this);
      return;
    }
  }
  // Stand-in: the latent Unit::Attack (the unit natives) reads the answer
  // from attackState and resumes the command script; until it exists the
  // cycle ends here.
  SetActionValue(kActionNone);
}

int32_t CZNUnit::AttackHit() {
  attackState = ResolveHit(GetTarget()) ? 1 : 2;
  ++attacks;
  lastattack = static_cast<int32_t>(GetNow());
  return attackState;
}

void CZNUnit::OnAttacked(CZNScriptObj* attacker) {
  // Stand-in: the computer opponent (AIOnUnitAttacked), heroes' attack
  // records, the flinch of non-combatants, the "unit attacked" notice
  // (issue 29) and the capture abort come with their owners.
  CZNScriptObj::OnAttacked(attacker);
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
  CZNScriptObj::PlayAnimSound();
}
