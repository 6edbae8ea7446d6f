/*
 * Carries a ranged hit from launch to landing. The constructor fixes the damage and the statistics
 * player and keeps both parties as handles; Init, which must follow it, chooses the aim point and
 * starts the animation. Against a flying target a repeating thread also adjusts the drawn height.
 * OnAnimEnd runs Hit, which looks the handles up again, applies the damage and books statistics
 * and experience, and then the arrow deletes itself, so an arrow has to be allocated with new.
 */
#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/player_stats.h"

#include <algorithm>
#include <new>

#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/objects/building.h"
#include "game/objects/flying_unit.h"
#include "game/map/map.h"
#include "persist/thread_dispatch.h"
#include "game/objects/hit.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"
#include "game/view/visible_entity.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNArrowShot)

namespace {

bool IsUnitObject(const CZNScriptObj* o) { return o && (o->dwFlags & kMapObjUnit); }

// Default-constructs the object so that Persist can fill it in; a failed allocation gives null
// instead of throwing.
template <class T>
CZNPersistent* ArrowShotMakeForLoading() {
  return new (std::nothrow) T();
}

// Each call advances the game's synchronised generator, so the number and order of draws matter to
// whatever draws next. Without a game it returns lo.
int32_t Draw(int32_t lo, int32_t hi) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSyncRandom().Range(lo, hi) : lo;
}

// A hit building catches fire where the arrow struck.
void SetFireAt(CZNScriptObj* target, int32_t x, int32_t y, int32_t amount) {
  if (auto* b = KindOf<CZNBuilding>(target)) b->SetFireAt(TPoint{x, y}, amount);
}

// A training hit moves the shooter's experience by the target's health lost.
void OnTrainingHit(CZNScriptObj* shooter, CZNScriptObj* target, int32_t amount) {
  CZNUnit* u = KindOf<CZNUnit>(shooter);
  if (u && target) u->SetExperience(TrainingExperience(u, target->health, target->maxhealth, -amount), true);
}

// Only numbers 0 to 15 are looked up, so a target with no such player simply adds nothing. The two
// sides are booked independently.
void CountDamage(int32_t player, int32_t targetPlayer, int32_t amount) {
  if (CZNPlayer* p = player >= 0 && player < 16 ? GetGamePlayer(player) : nullptr)
    GetPlayerStats(p->id).damage_inflicted += amount;
  if (CZNPlayer* p = targetPlayer >= 0 && targetPlayer < 16 ? GetGamePlayer(targetPlayer) : nullptr)
    GetPlayerStats(p->id).damage_taken += amount;
}

// Weighs the kill by the maximum health of the target's class, or the object's own when it has no
// class. A shooter that is gone earns nothing, but the target's owner is still charged the loss.
void CountKill(CZNScriptObj* shooter, CZNScriptObj* target) {
  const CZNScriptClass* c = target->GetScriptClass();
  const int32_t m = c ? c->GetInt(kClassPropMaxHealth) : target->maxhealth;
  if (CZNPlayer* p = shooter ? shooter->GetOwner() : nullptr) {
    ++GetPlayerStats(p->id).units_killed;
    GetPlayerStats(p->id).kill_healths += m;
  }
  if (CZNPlayer* p = target->GetOwner()) GetPlayerStats(p->id).die_healths += m;
}

// Objects that are not a CZNUnit count as level 0. The const_cast is there for KindOf only;
// nothing is modified.
int32_t LevelOf(const CZNScriptObj* o) {
  const CZNUnit* u = KindOf<CZNUnit>(const_cast<CZNScriptObj*>(o));
  return u ? u->GetLevel() : 0;
}
int32_t ExperienceOf(const CZNScriptObj* o) {
  const CZNUnit* u = KindOf<CZNUnit>(const_cast<CZNScriptObj*>(o));
  return u ? u->experience : 0;
}
// The level-gap rule is the adventure game's.
bool ExperienceGapRuleOn() {
  CZNBasicGame* game = GetGame();
  return game && game->IsAdventure();
}

}  // namespace

CZNArrowShot::CZNArrowShot(CZNScriptClass* scriptClass, CZNScriptObj* shooter, CZNScriptObj* target, int32_t sx,
                           int32_t sy, int32_t dx, int32_t dy)
    : CZNMapObj(scriptClass, true, true, nullptr) {
  targethandle = target ? target->handle : 0xFFFF;
  archerhandle = shooter ? shooter->handle : 0xFFFF;
  // Also guards the dereferences below: when it is true, both pointers are non-null. With a
  // building on either side player stays -1, and Hit then leaves the damage totals alone.
  const bool units = IsUnitObject(shooter) && IsUnitObject(target);
  player = units ? shooter->GetPlayerNumber() : -1;
  int32_t own = 0, change = 0;
  // The hit is settled at launch, so later changes to the shooter do not alter it. The change is a
  // health difference, negative for a loss, and is stored with its sign turned: -20 becomes damage
  // 20.
  ComputeHitDamage(shooter, target, &own, &change);
  damage = -change;
  srcx = sx;
  srcy = sy;
  destx = dx;
  desty = dy;
  train = units && (shooter->dwFlags & kMapObjTraining) && (target->dwFlags & kMapObjTraining) ? 1 : 0;
  draw_it = 0;
  const auto* flying = KindOf<CZNFlyingUnit>(target);
  // -1 marks a target that does not fly; Init and UpdateVisual test for it before doing any height
  // work.
  targetz = flying ? flying->GetZ() : -1;
  SetPos(TPoint{srcx, srcy}, true, false);
}

void CZNArrowShot::Init() {
  CZNMapObj::Init();
  TPoint aim{destx, desty};
  CZNScriptObj* target = KindOf<CZNScriptObj>(GetObjectByHandle(targethandle));
  if (target && (target->dwFlags & kMapObjBuilding)) {
    const int32_t r2 = Draw(0, 100);  // the y offset is drawn first
    const int32_t r1 = Draw(0, 100);
    // Moves the aim by up to 50 either way: a draw of 30 gives +20, a draw of 80 gives -30.
    aim.x += 50 - r1;
    aim.y += 50 - r2;
  }
  const CZNEntity* entity = GetEntity();
  // The draw stands first in the condition so that it is taken even when the entity is absent or
  // has too few animations. Moving it behind those tests would make the generator's state depend
  // on the entity.
  const int32_t anim = Draw(0, 100) >= 50 && entity && entity->animCount > 2 ? 2 : 0;
  StartAnim(anim, aim, kNowhere, 0, 0);
  if (targetz != -1) Schedule(kThreadArrowShotFlight, 50);
}

uint32_t CZNArrowShot::GetThreadCount() { return CZNMapObj::GetThreadCount() + 1; }

void CZNArrowShot::OnThread(ThreadRecord* record) {
  if (record->threadId != kThreadArrowShotFlight) {
    CZNMapObj::OnThread(record);
    return;
  }
  // The height is set before the first unhiding below, so the arrow does not appear at an
  // unadjusted height.
  UpdateFlightHeight();
  Schedule(kThreadArrowShotFlight, 50);
  if (draw_it == 0) {
    draw_it = 1;
    if (visual) visual->SetHidden(0);
  }
}

void CZNArrowShot::UpdateFlightHeight() {
  TAnimTiming t;
  GetAnimTiming(&t);
  // A start of 0xFFFFFFFF means there is no timing to measure the flight against.
  if (!visual || t.start == 0xFFFFFFFFu) return;
  const uint32_t now = GetNow();
  const uint32_t duration = t.end - t.start;
  // A start still ahead counts as 0 elapsed; the unsigned difference would wrap otherwise.
  const int64_t elapsed = now > t.start ? int64_t(now - t.start) : 0;
  // The climb is proportional to time: 100 ms into a 300 ms flight to height 600 gives 200. The
  // product is taken in 64 bits, and a zero duration goes straight to targetz.
  const int64_t b = duration == 0 ? targetz : elapsed * targetz / int64_t(duration);
  const CZNMap* map = GetCurrentMap();
  const int64_t g = map ? map->GetHeight(GetSmoothPos()) : 0;
  const CZNEntity* e = visual->GetEntity();
  // Bounds the index for both the visual and the entity; without an entity the count is 0, so e is
  // not dereferenced in the loop.
  const int32_t layers = std::min(visual->GetLayerCount(), e ? e->layerCount : 0);
  for (int32_t i = 0; i < layers; ++i) {
    const int32_t dy = e->layers[i].offsetY;
    if (dy > 800 || dy < -800) visual->SetLayerOffset(i, 0, int32_t(g - b));
  }
}

void CZNArrowShot::UpdateVisual() {
  CZNMapObj::UpdateVisual();
  if (targetz != -1) UpdateFlightHeight();
  // Only arrows at flying targets are drawn, from their first height
  // update on; the others carry only the hit.
  if (visual) visual->SetHidden(draw_it == 0 ? 1 : 0);
}

void CZNArrowShot::OnAnimEnd() {
  if (visual) visual->SetHidden(1);
  Hit();
  // The threads go before the object so that no flight record is left for a deleted arrow. No
  // member may be touched after the delete.
  KillAllThreads();
  delete this;
}

void CZNArrowShot::Hit() {
  CZNScriptObj* shooter = KindOf<CZNScriptObj>(GetObjectByHandle(archerhandle));
  CZNScriptObj* target = KindOf<CZNScriptObj>(GetObjectByHandle(targethandle));
  if (!target || target->IsDead()) return;
  if (target->dwFlags & kMapObjBuilding) SetFireAt(target, destx, desty, 5);
  int32_t amount = damage;
  if (train) {
    // Caps the loss at what lies above a tenth of full health. With maximum 100 and damage 20,
    // health 15 loses 5, while health 5 loses 0 because the negative room is raised to 0.
    amount = std::min(amount, std::max(0, target->health - target->maxhealth / 10));
    // Has to precede Damage, because the experience is worked out from the health before the hit.
    OnTrainingHit(shooter, target, amount);
  } else if (player >= 0) {
    CountDamage(player, target->GetPlayerNumber(), amount);
  }
  int32_t value = 0;
  // In an adventure a shooter 20 or more levels above its target earns nothing; a gap of 19 still
  // pays. A shooter gone by now fails the unit test, leaving value at 0, yet the damage below
  // still lands.
  if (IsUnitObject(shooter) && IsUnitObject(target) &&
      !(ExperienceGapRuleOn() && LevelFromExperience(ExperienceOf(shooter)) - LevelFromExperience(ExperienceOf(target)) > 19))
    value = KillExperience(LevelOf(target));
  if (target->Damage(amount)) {
    CountKill(shooter, target);
    if (CZNUnit* u = KindOf<CZNUnit>(shooter); u && value > 0) GrantExperienceReward(u, value);
  }
}

// The fields are named and ordered the same for saving and loading, so a change here affects both.
// draw_it is kept so that an arrow already shown stays shown after loading.
void CZNArrowShot::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "ArrowShot");
  CZNMapObj::Persist(stream);
  TPersistXmlSection properties(stream, "properties");
  stream->PersistHandle(&targethandle, "targethandle");
  stream->PersistHandle(&archerhandle, "archerhandle");
  stream->PersistLong(&draw_it, "draw_it");
  stream->PersistLong(&damage, "damage");
  stream->PersistLong(&train, "train");
  stream->PersistLong(&player, "player");
  stream->PersistLong(&srcx, "srcx");
  stream->PersistLong(&srcy, "srcy");
  stream->PersistLong(&destx, "destx");
  stream->PersistLong(&desty, "desty");
  stream->PersistLong(&targetz, "targetz");
}

void RegisterArrowShotClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(36, CZNArrowShot::s_className, ArrowShotMakeForLoading<CZNArrowShot>);
}
