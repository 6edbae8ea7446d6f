/*
 * Makes a catapult that is a building with a settlement of its own, whose units are its crew:
 * their number sets the rate of fire, and the catapult dies when the last one leaves. Scripts
 * drive it through the natives at the end. A turn or an attack sets the action and parks the
 * calling script, then animation ends advance it until a step clears the action and resumes the
 * script. Attack and Rotate keep the goal points between steps, and the first-run flags tell the
 * start of an action from its later steps.
 */
#include "game/objects/catapult.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "foundation/direction.h"
#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/gameplay/catapult_shot.h"
#include "game/objects/object_controls.h"
#include "game/map/map.h"
#include "game/map/slot_circle.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/inventory_natives.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/view/entity.h"
#include "game/view/passability.h"
#include "game/view/visible_entity.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_host.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(CZNCatapult)

namespace {

constexpr int32_t kAnimAttack = 4;      // standard attack animation (variants 4 to 7)
constexpr int32_t kAnimTurnLeft = 17;   // a step of positive turn
constexpr int32_t kAnimTurnRight = 18;  // a step of negative turn, and the last one
constexpr int32_t kStateBuilt = 1;      // class animation of a built catapult

int32_t GamePlayInt(const char* key, int32_t fallback) {
  int32_t v = fallback;
  if (g_constIni) g_constIni->GetInt("GamePlay", key, &v);
  return v;
}

// A class value of 0 is kept; the fallback serves only for a missing class or an unset property.
int32_t ClassIntOr(const CZNScriptClass* c, ClassIntProp p, int32_t fallback) {
  const int32_t v = c ? c->GetInt(p) : CZNScriptClass::kUnsetInt;
  return v == CZNScriptClass::kUnsetInt ? fallback : v;
}

// Widens to 64 bits before subtracting, so that far apart points cannot overflow. The result is
// squared; callers take the root themselves.
int64_t Dist2(const TPoint& a, const TPoint& b) {
  const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return dx * dx + dy * dy;
}

void RebuildLocalCommandBar() {
  RebuildSelectionCommands();
}

}  // namespace

// --- Construction ---

CZNCatapult::CZNCatapult(CZNScriptClass* c, ThreadManager* manager) : CZNBuilding(c, manager) {
  ReadFireRates();
  SetFlagWord(dwFlags | kMapObjUnbuilt);
}

// The settlement goes with its catapult. The id is read before the building is taken out, and the
// map slot must still hold this very settlement, so that another one which took over the index is
// not deleted.
CZNCatapult::~CZNCatapult() {
  CZNSettlement* st = GetSettlement();
  CZNMap* map = GetCurrentMap();
  if (!st) return;
  const int32_t id = st->id;
  st->RemoveBuilding(handle);
  if (map && id >= 0 && size_t(id) < map->settlements.size() && map->settlements[id] == st) map->DeleteSettlement(id);
}

void CZNCatapult::ReadFireRates() {
  baseFireRate = GamePlayInt("CatapultBaseFireRate", 20);
  addFireRate = GamePlayInt("CatapultAddFireRate", 10);
}

// Takes a player from 0 to 15; messages and scripts count from 1. Returns null on failure, and an
// object already made by then is deleted, so that no catapult stays behind without a settlement.
CZNCatapult* CZNCatapult::Place(int32_t x, int32_t y, int32_t player) {
  if (player < 0 || player > 15) {
    GetLog()->Error("A catapult cannot be placed for player %d", player + 1);
    return nullptr;
  }
  CZNMap* map = GetCurrentMap();
  CZNScriptClass* cls = g_scRegistry ? g_scRegistry->FindClass("Catapult") : nullptr;
  if (!cls || !map) {
    GetLog()->Error("A catapult cannot be placed: no \"Catapult\" class or no map");
    return nullptr;
  }
  CZNScriptable* made = nullptr;
  if (g_scRegistry->CreateInstance("Catapult", &made) || !made) return nullptr;
  auto* c = KindOf<CZNCatapult>(made);
  if (!c) {
    GetLog()->Error("The class \"Catapult\" does not make catapults");
    if (auto* o = KindOf<CZNScriptObj>(made)) o->Delete();
    return nullptr;
  }
  c->SetPlayer(player);
  // The build sight holds only while SetPos puts the catapult on the map. The field then takes the
  // class sight, which the target and tower searches use later.
  c->sight = GamePlayInt("CatapultBuildSight", 600);
  c->SetPos(TPoint{x, y}, true, true);
  c->sight = ClassIntOr(cls, kClassPropSight, 0);
  CZNSettlement* st = map->GetSettlement(CZNSettlement::FirstFreeIndex(map), player, cls);
  if (!st) {
    GetLog()->Error("No settlement is free for a catapult");
    c->Delete();
    return nullptr;
  }
  st->AddBuilding(c->handle);
  st->deletebuildings = 0;
  st->KillThread(kSettlementThreadRepair);
  // The new footprint can block paths that were found earlier, so the smart pathfinder has to drop
  // those that cross it. An empty footprint blocks nothing.
  if (dynamic_cast<CZNSmartPathfinder*>(g_pathfinder)) {
    const TRect r = FootprintMapRect(c->GetEntity(), x, y);
    if (!r.IsEmpty()) InvalidatePathsThroughRect(r.left, r.top, r.right, r.bottom);
  }
  c->SetHealth(1);
  return c;
}

CZNMapObj* CZNCatapult::Clone() {
  auto* copy = new (std::nothrow) CZNCatapult(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

// --- Persistence ---

void CZNCatapult::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Catapult");
  PersistBuilding(stream);
  stream->PersistLong(&Built, "Built");
  stream->PersistLong(&BuildFrame, "BuildFrame");
  stream->PersistPoint(&Attack, "Attack");
  stream->PersistPoint(&Rotate, "Rotate");
  stream->PersistLong(&RotateFirstRun, "RotateFirstRun");
  stream->PersistLong(&AttackFirstRun, "AttackFirstRun");
  stream->PersistHandle(&target, "target");
  // Saved, unlike the crew's other timing, so that a loaded game's crews
  // search for food at the same times as the original's.
  stream->PersistDword(&lastfoodsearch, "lastfoodsearch");
  // Everything below runs on loading only. Built must be 0 or 1, and BuildFrame -1 (no build
  // frame) or higher; other values reject the save. The fire rates are not in the stream, so they
  // are read from the settings again.
  if (!stream->IsLoading()) return;
  if (Built < 0 || Built > 1 || BuildFrame < -1) throw CZNPersistException(ERR_INVALIDFORMAT);
  ReadFireRates();
}

// --- Building and the crew ---

void CZNCatapult::SetUnbuiltFlag(bool on) {
  if (on) AddFlags(kMapObjUnbuilt);
  else RemoveFlags(kMapObjUnbuilt);
}

// Ends the build state. BuildFrame has to be -1 before UpdateVisual runs, or the old build frame
// would be forced onto the built picture. Die also comes through here, so a catapult killed while
// unbuilt drops its build frame too.
void CZNCatapult::ShowBuilt() {
  Built = 1;
  SetUnbuiltFlag(false);
  BuildFrame = -1;
  StopAnim();
  SetClassAnim(kStateBuilt, false);
  UpdateVisual();
  RebuildLocalCommandBar();
}

void CZNCatapult::SetBuilt() {
  ShowBuilt();
  SetDir(1, 0);
  UpdateVisual();
}

// Maps n onto the build frames, counting down: the larger n, the lower the frame. With 12 frames
// and a maximum health of 101, n = 0 gives 10 * 100 / 100 + 1 = 11, the last frame; n = 1 gives 10
// * 99 / 100 + 1 = 10; n = 101 gives 1. Frame 0 is not used in this range.
void CZNCatapult::SetBuildFrame(int32_t n) {
  const int32_t m = ClassIntOr(m_class, kClassPropMaxHealth, 0);
  const CZNAnim* a = AnimOf(GetStdAnim() >= 0 ? GetStdAnim() : 0);
  const int64_t f = a ? a->frames : 0;
  // A maximum health of 1 would divide by zero below, and an unset one counts as 0.
  if (m <= 1) BuildFrame = 1;
  else BuildFrame = static_cast<int32_t>((f - 2) * (int64_t(m) - n - 1) / (m - 1) + 1);
  UpdateVisual();
}

// The crew is whatever the holder of the catapult's settlement counts; without a settlement or a
// holder it is 0, which also disables the commands and the attack wait.
int32_t CZNCatapult::CrewCount() const {
  const CZNSettlement* st = GetSettlement();
  const CZNHolder* h = st ? st->GetHolder() : nullptr;
  return h ? h->units : 0;
}

// True from 500 time units after the last MarkFoodSearch on; the caller has to mark the search
// itself.
bool CZNCatapult::CanSearchFood() const { return GetNow() - lastfoodsearch > 499; }

void CZNCatapult::MarkFoodSearch() { lastfoodsearch = GetNow(); }

// The handle of the leaving unit does not matter, only whether anyone is left. Die calls this
// indirectly when it kills the crew, and its m_dying test stops the second round.
void CZNCatapult::OnUnitLeftSettlement(uint16_t) {
  if (CrewCount() == 0) Die();
}

// --- Visual ---

void CZNCatapult::UpdateVisual() {
  CZNBuilding::UpdateVisual();
  if (BuildFrame >= 0 && visual) visual->ShowFrame(BuildFrame);
}

int32_t CZNCatapult::GetDirection() { return Facing(); }

// --- Life and death ---

void CZNCatapult::Delete() {
  if (IsOnMap()) {
    const TPoint at = GetPos();
    RemoveFromMap();
    RebuildPassabilityForEntity(GetEntity(), at.x, at.y);
  }
  CZNScriptObj::Delete();
}

// Calls the CZNScriptObj version directly, passing over the one of CZNBuilding; Delete and Die end
// the same way.
bool CZNCatapult::Damage(int32_t amount) { return CZNScriptObj::Damage(amount); }

void CZNCatapult::Die() {
  // The crew's deaths leave the settlement and report an empty garrison:
  // that must not start a second death.
  if (m_dying || GetAction() == kActionDying || GetAction() == kActionDead) return;
  m_dying = true;
  ShowBuilt();
  const CZNSettlement* st = GetSettlement();
  const CZNHolder* h = st ? st->GetHolder() : nullptr;
  // Works on a copy of the handles, since each death can take a unit out of the holder's list
  // during the loop. Each handle is looked up just before use, so a unit that is already gone is
  // skipped.
  std::vector<uint16_t> crew;
  if (h) crew.assign(h->list.handles.begin(), h->list.handles.end());
  for (uint16_t u : crew)
    if (auto* unit = KindOf<CZNScriptObj>(GetObjectByHandle(u))) unit->Die();
  CZNScriptObj::Die();
}

// No command works during building or without a crew. Of the pair "autofire" and "stop" only one
// is offered: the first while the running method is not "autofire", the second while it is.
bool CZNCatapult::IsCommandEnabled(int32_t id) const {
  if (BuildFrame >= 0 || CrewCount() == 0) return false;
  const TUCmdInfo* d = g_cmdRegistry ? g_cmdRegistry->GetCommandInfo(id) : nullptr;
  if (d) {
    const bool autofire = GetMethod() == "autofire";
    if (autofire && d->GetName() == "autofire") return false;
    if (!autofire && d->GetName() == "stop") return false;
  }
  return CZNBuilding::IsCommandEnabled(id);
}

// --- Facing ---

int32_t CZNCatapult::FacingToward(const TPoint& p) const {
  const CZNEntity* e = GetEntity();
  const int32_t k = e ? std::min(e->variations, kMaxDirectionCount) : 0;
  if (k < kMinDirectionCount) return 0;
  // The clamp keeps both parts within 16 bits, so that the casts below keep the sign. The y part
  // is negated here, and RotationStep negates it again when it sets the direction.
  const int32_t dx = std::clamp(p.x - x, -32767, 32767), dy = std::clamp(-(p.y - y), -32767, 32767);
  const uint32_t packed = uint32_t(uint16_t(int16_t(dx))) | (uint32_t(uint16_t(int16_t(dy))) << 16);
  const int32_t q = k / 4 * 4;
  return (DirectionFromVector(k, packed) + q / 2) % q;
}

// Uses a point one direction vector away, so that current and wanted facing come from the same
// calculation and can be compared.
int32_t CZNCatapult::Facing() const { return FacingToward(TPoint{x + GetDirX(), y + GetDirY()}); }

// --- Rotation ---

bool CZNCatapult::StartRotation(const TPoint& p) {
  if (p.x == x && p.y == y) return false;
  Rotate = p;
  RotateFirstRun = 1;
  SetAction(kActionCatapultTurn);
  return Rotate.x == p.x && Rotate.y == p.y;
}

// Takes one step of the turn; OnAnimEnd calls it again after each animation. A negative turn
// changes the facing before its animation, a positive one after it. If TurnToward moves one facing
// at a time, 4 to 2 sets 3 and plays, sets 2 and plays, then finds nothing left to do; 2 to 4
// plays, sets 3 and plays, then sets 4 and ends. Both play two animations.
void CZNCatapult::RotationStep() {
  const CZNEntity* e = GetEntity();
  const int32_t k = e ? std::min(e->variations, kMaxDirectionCount) / 4 * 4 : 0;
  // A step whose animation is missing runs the next one at once; the facing
  // moves each time, so this ends within a turn.
  for (int32_t guard = 0; guard <= k + 2; ++guard) {
    const int32_t cur = Facing(), tgt = FacingToward(Rotate);
    int32_t s = 0;
    const int32_t next = TurnToward(cur, tgt, k, &s);
    TPoint unit{0, 0};
    if (next == cur) {
      // Already facing: the first run tells the caller not to park (and
      // leaves no turn action behind); a later one resumes the script.
      if (RotateFirstRun) {
        Rotate = kNowhere;
        SetActionValue(kActionNone);
      } else {
        SetActionValue(kActionNone);
        ResumeScript(0);
      }
      return;
    }
    int32_t anim;
    if (RotateFirstRun) {
      RotateFirstRun = 0;
      // A positive turn leaves the facing alone here; the next run applies it once the animation
      // has ended.
      if (s < 0 && DirectionOffset(next, &unit)) SetDir(unit.x, -unit.y);
      PlaySoundAt(this, "CatapultRotate");
      anim = s < 1 ? kAnimTurnRight : kAnimTurnLeft;
    } else {
      if (DirectionOffset(next, &unit)) SetDir(unit.x, -unit.y);
      // In a positive turn the animation for this facing has already played, so the turn is over.
      // A negative turn still has to play its last one below.
      if (next == tgt && s >= 0) {
        SetActionValue(kActionNone);
        ResumeScript(0);
        return;
      }
      anim = (next == tgt || s < 1) ? kAnimTurnRight : kAnimTurnLeft;
    }
    // A started animation ends this run, and its end brings the next. Zero means that it did not
    // start, so the loop goes on.
    if (StartAnim(anim, kNowhere, kNowhere, 0, 0) != 0) return;
  }
  SetActionValue(kActionNone);
  ResumeScript(0);
}

// --- Attack ---

bool CZNCatapult::StartAttack(const TPoint& p) {
  if (p.x == x && p.y == y) return false;
  Attack = p;
  AttackFirstRun = 1;
  SetAction(kActionAttacking);
  return true;
}

// Runs twice for each attack. The first run starts the animation, during which PlayAnimSound fires
// the shot; the second, from OnAnimEnd, clears the action and resumes the script.
void CZNCatapult::AttackStep() {
  if (AttackFirstRun) {
    AttackFirstRun = 0;
    const int32_t anim = PickAnimVariant(GetEntity(), kAnimAttack);
    if (StartAnim(anim, kNowhere, kNowhere, 0, 0) != 0) return;
    // Without an attack animation the stone leaves at once.
    FireShot();
  }
  SetActionValue(kActionNone);
  ResumeScript(0);
}

// The action decides whose step comes next. A dead catapult takes none, so its end of animation
// neither turns it nor resumes a script from here.
void CZNCatapult::OnAnimEnd() {
  if (!IsDead()) {
    if (GetAction() == kActionCatapultTurn) RotationStep();
    else if (GetAction() == kActionAttacking) AttackStep();
  }
  CZNBuilding::OnAnimEnd();
}

// The stone leaves at the moment the attack animation plays its sound, not at its start or end.
void CZNCatapult::PlayAnimSound() {
  if (GetAction() == kActionAttacking && !IsDead()) FireShot();
  CZNBuilding::PlayAnimSound();
}

// The launch point is chosen by the facing toward the target point, not by the current facing, so
// the script should turn the catapult first. If the entity has no launch point for that facing,
// the shot starts at the catapult's position.
void CZNCatapult::FireShot() {
  if (IsNowhere(Attack) || !IsOnMap()) return;
  TPoint from = GetPos();
  if (const CZNEntity* e = GetEntity()) {
    TPoint launch[CZNEntity::kMaxPoints];
    const int32_t n = e->GetPoints(kPointLaunch, launch, CZNEntity::kMaxPoints);
    const int32_t i = FacingToward(Attack);
    if (i < n) from = TPoint{x + launch[i].x, y + launch[i].y};
  }
  if (auto* shot = new (std::nothrow) CZNCatapultShot(from.x, from.y, 150, Attack.x, Attack.y, m_class)) shot->Init();
}

// Tells how long to wait before the next attack. With a base rate of 20, 10 for each further unit
// and a crew of 3, the rate is 40 and the interval 600000 / 40 = 15000; an animation of 2000
// leaves a wait of 13000. Without a crew, or with a rate of 0 or less, the wait is 0.
int32_t CZNCatapult::AttackWait() const {
  const int32_t n = CrewCount();
  if (n <= 0) return 0;
  const int64_t rate = int64_t(baseFireRate) + int64_t(n - 1) * addFireRate;
  if (rate <= 0) return 0;
  const CZNAnim* a = AnimOf(kAnimAttack);
  int64_t w = 600000 / rate - (a ? a->duration : 0);
  if (w < 0) w = 0;
  const int32_t playing = GetTargetAnim();
  // If an attack variant is still playing, its remaining time is added, because the wait above
  // counts from the end of the animation.
  if (playing >= kAnimAttack && playing <= kAnimAttack + 3) {
    TAnimTiming t;
    GetAnimTiming(&t);
    const uint32_t now = GetNow();
    if (t.end != 0xFFFFFFFFu && t.end > now) w += t.end - now;
  }
  return static_cast<int32_t>(std::min<int64_t>(w, 0x7FFFFFFF));
}

// --- Targets ---

CZNBuilding* CZNCatapult::BestTarget() const {
  CZNMap* map = GetCurrentMap();
  const CZNPlayer* owner = GetOwner();
  if (!map || !owner || !IsOnMap()) return nullptr;
  const uint32_t enemies = owner->enemyflags & 0xFFFF, see = owner->seeflags & 0xFFFF;
  auto* self = const_cast<CZNCatapult*>(this);
  CZNBuilding* best = nullptr;
  int32_t bestPriority = 0;
  // The search circle is wider than the sight, as the test below measures to the edge of a
  // building, which can be in sight while its position is not. A sight of 600 searches 1112.
  const int32_t radius = int32_t(std::min<int64_t>(int64_t(sight) + 512, 0x7FFFFFFF));
  slot_circle::ForEach(*map, GetPos(), std::max(radius, 0), enemies, [&](MapSlotObj* o) {
    if (!(o->dwFlags & kMapObjBuilding)) return true;
    if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & see)) return true;
    auto* b = dynamic_cast<CZNBuilding*>(o);
    if (!b || b == this) return true;
    const int32_t d = EdgeDistanceTo(b);
    if (d > sight || d < minrange || d > range) return true;
    // The cheap tests first: a candidate that cannot beat the best so far
    // needs no class or attack test (the choice is the same).
    const int32_t priority = ClassIntOr(b->GetScriptClass(), kClassPropTargetPriority, 0);
    if (best && priority <= bestPriority) return true;
    if (IsOfClass(b->GetScriptClass(), "Wall") || !self->CanAttack(b)) return true;
    best = b;
    bestPriority = priority;
    return true;
  });
  return best;
}

// Picks the point to fire at. For a building that is its position if in range, otherwise its first
// fire point in range. If none fits, the position is returned all the same, so the result is not
// proof of range.
TPoint CZNCatapult::GetPointOnTarget(const CZNScriptObj* o) const {
  if (!o) return TPoint{0, 0};
  if (o->dwFlags & kMapObjUnit) return o->GetEffectivePos();
  const int64_t radius = ClassIntOr(m_class, kClassPropRadius, 0);
  const auto inBand = [&](const TPoint& p) {
    // The class radius is taken off the distance: with a radius of 50 and a range of 800, a point
    // 840 away counts as 790 and is in range. InRangeNative measures the same way.
    const int64_t d = int64_t(IntSqrt64(uint64_t(Dist2(GetPos(), p)))) - radius;
    return minrange <= d && d <= range;
  };
  if (inBand(o->GetPos())) return o->GetPos();
  if (const auto* b = KindOf<CZNBuilding>(const_cast<CZNScriptObj*>(o)))
    for (const TPoint& p : b->EntityMapPoints(kPointFire, CZNEntity::kMaxPoints, false))
      if (inBand(p)) return p;
  return o->GetPos();
}

// Points away from the nearest tower or outpost in sight whose owner counts this player as an
// enemy, scaled to a length of about 1000. A tower at (100, 100) and a catapult at (400, 500) are
// 500 apart, which gives (600, 800). Without such a tower, or with one at the very same position,
// the direction is random.
TPoint CZNCatapult::CalcEscapeDirection() const {
  CZNMap* map = GetCurrentMap();
  const int32_t me = GetPlayerNumber();
  const CZNBuilding* tower = nullptr;
  int64_t best = 0;
  if (map && me >= 0 && IsOnMap()) {
    const uint32_t bit = 1u << me;
    slot_circle::ForEach(*map, GetPos(), std::max(sight, 0), kMapObjBuilding, [&](MapSlotObj* o) {
      auto* b = dynamic_cast<CZNBuilding*>(o);
      const CZNPlayer* owner = b ? b->GetOwner() : nullptr;
      if (!owner || !(owner->enemyflags & bit)) return true;
      if (!IsOfClass(b->GetScriptClass(), "Tower") && !IsOfClass(b->GetScriptClass(), "Outpost")) return true;
      const int64_t d2 = Dist2(GetPos(), b->GetPos());
      if (!tower || d2 < best) {
        tower = b;
        best = d2;
      }
      return true;
    });
  }
  const int64_t len = tower ? int64_t(IntSqrt64(uint64_t(best))) : 0;
  if (len > 0)
    return TPoint{static_cast<int32_t>((int64_t(x) - tower->x) * 1000 / len),
                  static_cast<int32_t>((int64_t(y) - tower->y) * 1000 / len)};
  CZNBasicGame* game = GetGame();
  if (!game) return TPoint{0, 0};
  // Draws on the game's shared generator, so even this const method changes game state; the number
  // and order of the draws are part of the result.
  const int64_t rx = game->GetSyncRandom().Range(0, 1000), ry = game->GetSyncRandom().Range(0, 1000);
  const int64_t div = IntSqrt64(IntSqrt64(uint64_t(rx * rx + ry * ry)));
  if (div == 0) return TPoint{0, 0};
  return TPoint{static_cast<int32_t>(rx / div), static_cast<int32_t>(ry / div)};
}

// Scatters a shot: returns a random point within CatapultVariationRadius of p, kept inside the
// map. With a radius of 64, the offset (50, 40) has an integer root of 64 and is taken, while (60,
// 60) has 84 or more and is drawn again.
TPoint GetCatapultAttackPoint(const TPoint& p) {
  const int32_t r = GamePlayInt("CatapultVariationRadius", 64);
  CZNMap* map = GetCurrentMap();
  const auto clamp = [&](int64_t px, int64_t py) {
    if (!map) return TPoint{int32_t(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX)),
                            int32_t(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX))};
    return TPoint{int32_t(std::clamp<int64_t>(px, map->rect.left, map->rect.right)),
                  int32_t(std::clamp<int64_t>(py, map->rect.top, map->rect.bottom))};
  };
  CZNBasicGame* game = GetGame();
  // A radius below 1 has no point to draw (and a negative one would draw
  // for ever): the point itself.
  if (r < 1 || !game) return clamp(p.x, p.y);
  const int64_t r64 = std::min(r, 1 << 20);
  // Draws until the offset falls inside the circle (about 4 in 5 do); the
  // bound only guards against a generator gone wrong.
  for (int32_t i = 0; i < 1000; ++i) {
    const int64_t dx = game->GetSyncRandom().Range(int32_t(-r64), int32_t(r64));
    const int64_t dy = game->GetSyncRandom().Range(int32_t(-r64), int32_t(r64));
    if (int64_t(IntSqrt64(uint64_t(dx * dx + dy * dy))) <= r64) return clamp(p.x + dx, p.y + dy);
  }
  return clamp(p.x, p.y);
}

// --- Registration ---

namespace {

// An object made for loading gets no class and no Init here, in contrast to NewCatapult; its state
// comes from the stream.
CZNPersistent* MakeCatapultForLoading() { return new (std::nothrow) CZNCatapult(); }

CZNScriptable* NewCatapult(CZNScriptClass* c) {
  auto* b = new (std::nothrow) CZNCatapult(c);
  if (b) b->Init();
  return b;
}

}  // namespace

void RegisterCatapultClasses() {
  if (g_classRegistry) g_classRegistry->Register(85, CZNCatapult::s_className, MakeCatapultForLoading);
  RegisterNativeClassFactory("CZNCatapult", NewCatapult);
}

// --- Script functions ---
//
// RotateTo and Attack are latent with no state block: their arguments (the
// catapult and the point) and the first-call flag byte lie on the stack.
// Either ends at once, or pops its arguments and parks the command script
// (result 3) until the animation steps resume it.

namespace {

using unit_natives::ReportInvalid;
using unit_natives::ReportParam;

CZNCatapult* CatapultOf(ScriptRef r) { return KindOf<CZNCatapult>(ResolveScriptObject(r)); }

// Reports a reference that is not a catapult and returns null. The natives still push their result
// then, so that the script's stack stays balanced.
CZNCatapult* PopCatapult(ScriptStack* s, const char* function) {
  CZNCatapult* c = CatapultOf(s->PopRef());
  if (!c && function) ReportInvalid(function);
  return c;
}

int32_t PlaceCatapultNative(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack in reverse order, the last one first.
  const int32_t player = s->PopInt(), y = s->PopInt(), x = s->PopInt();
  CZNCatapult* c = nullptr;
  if (player < 1 || player > 16) {
    char text[120];
    std::snprintf(text, sizeof text, "PlaceCatapult: player %d is not one of 1 to 16.", player);
    ReportScriptError(text);
  } else if (!(c = CZNCatapult::Place(x, y, player - 1))) {
    ReportScriptError("PlaceCatapult: no catapult could be placed.");
  }
  PushScriptObject(s, c);
  return 0;
}

int32_t IsBuiltNative(ScriptStack* s, const uint8_t*) {
  CZNCatapult* c = PopCatapult(s, "Catapult::IsBuilt");
  s->PushBool(c && c->IsBuilt());
  return 0;
}

int32_t SetBuiltNative(ScriptStack* s, const uint8_t*) {
  if (CZNCatapult* c = PopCatapult(s, "Catapult::SetBuilt")) c->SetBuilt();
  return 0;
}

int32_t SetBuildFrameNative(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  if (CZNCatapult* c = PopCatapult(s, "Catapult::SetBuildFrame")) c->SetBuildFrame(n);
  return 0;
}

int32_t AttackPointNative(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  const TPoint r = GetCatapultAttackPoint(TPoint{p.x, p.y});
  s->PushPoint(ScriptPoint{r.x, r.y});
  return 0;
}

// The latent pair: base at the catapult reference, the point above it.
int32_t RotateOrAttack(ScriptStack* s, bool attack) {
  // The 15 bytes are the reference (6), the point (two values of 4) and the flag byte, which is
  // not read. Setting sp back to base pops them all before anything can return.
  uint8_t* base = s->sp - 15;
  CZNCatapult* c = CatapultOf(LoadRef(base));
  const TPoint p{static_cast<int32_t>(GetLE32(base + 6)), static_cast<int32_t>(GetLE32(base + 10))};
  s->sp = base;
  if (!c) {
    ReportInvalid(attack ? "Catapult::Attack" : "Catapult::RotateTo");
    return 0;
  }
  const bool park = attack ? c->StartAttack(p) : c->StartRotation(p);
  return park ? 3 : 0;
}

int32_t RotateToNative(ScriptStack* s, const uint8_t*) { return RotateOrAttack(s, false); }
int32_t AttackNative(ScriptStack* s, const uint8_t*) { return RotateOrAttack(s, true); }

int32_t BestTargetNative(ScriptStack* s, const uint8_t*) {
  CZNCatapult* c = PopCatapult(s, "Catapult::BestTarget");
  PushScriptObject(s, c ? c->BestTarget() : nullptr);
  return 0;
}

int32_t PointOnTargetNative(ScriptStack* s, const uint8_t*) {
  auto* o = KindOf<CZNScriptObj>(ResolveScriptObject(s->PopRef()));
  CZNCatapult* c = PopCatapult(s, "Catapult::GetPointOnTarget");
  // A bad catapult has already been reported by PopCatapult, so the bad target is reported only if
  // the catapult is good.
  if (c && !o) ReportParam("Catapult::GetPointOnTarget");
  const TPoint p = c && o ? c->GetPointOnTarget(o) : TPoint{0, 0};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t InRangeNative(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  CZNCatapult* c = PopCatapult(s, "Catapult::InRange");
  bool in = false;
  if (c) {
    const int64_t dx = int64_t(p.x) - c->x, dy = int64_t(p.y) - c->y;
    const int64_t d = int64_t(IntSqrt64(uint64_t(dx * dx + dy * dy))) - ClassIntOr(c->GetScriptClass(), kClassPropRadius, 0);
    in = c->minrange <= d && d <= c->range;
  }
  s->PushBool(in);
  return 0;
}

int32_t AttackWaitNative(ScriptStack* s, const uint8_t*) {
  CZNCatapult* c = PopCatapult(s, "Catapult::AttackWait");
  s->PushInt(c ? c->AttackWait() : 0);
  return 0;
}

int32_t EscapeNative(ScriptStack* s, const uint8_t*) {
  CZNCatapult* c = PopCatapult(s, "Catapult::CalcEscapeDirection");
  const TPoint p = c ? c->CalcEscapeDirection() : TPoint{0, 0};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t GetTargetNative(ScriptStack* s, const uint8_t*) {
  CZNCatapult* c = PopCatapult(s, "Catapult::GetCurrentTarget");
  // The target is kept as a handle and looked up at each call; 0xFFFF stands for no target.
  PushScriptObject(s, c ? KindOf<CZNMapObj>(c->target == 0xFFFF ? nullptr : GetObjectByHandle(c->target)) : nullptr);
  return 0;
}

int32_t SetTargetNative(ScriptStack* s, const uint8_t*) {
  auto* o = KindOf<CZNScriptObj>(ResolveScriptObject(s->PopRef()));
  if (CZNCatapult* c = PopCatapult(s, "Catapult::SetTarget")) c->target = o ? o->handle : 0xFFFF;
  return 0;
}

int32_t ClearTargetNative(ScriptStack* s, const uint8_t*) {
  if (CZNCatapult* c = PopCatapult(s, "Catapult::ClearTarget")) c->target = 0xFFFF;
  return 0;
}

}  // namespace

// The type lists give the arguments in script order, so each must match, read from right to left,
// what its native pops. RotateTo and Attack have to be registered as latent, since they can return
// 3 to park the script.
int32_t RegisterCatapultFunctions(ScriptHost* h) {
  const uint16_t c = kScriptTypeCatapult, obj = kScriptTypeObj;
  const uint16_t I = kScriptInt, B = kScriptBool, P = kScriptPoint, V = kScriptVoid;
  h->RegisterFunction(PlaceCatapultNative, "PlaceCatapult", c, {I, I, I});
  h->RegisterFunction(IsBuiltNative, "Catapult::IsBuilt", B, {c});
  h->RegisterFunction(SetBuiltNative, "Catapult::SetBuilt", V, {c});
  h->RegisterFunction(SetBuildFrameNative, "Catapult::SetBuildFrame", V, {c, I});
  h->RegisterFunction(AttackPointNative, "GetCatapultAttackPoint", P, {P});
  h->RegisterLatentFunction(RotateToNative, "Catapult::RotateTo", 0, V, {c, P});
  h->RegisterLatentFunction(AttackNative, "Catapult::Attack", 0, V, {c, P});
  h->RegisterFunction(BestTargetNative, "Catapult::BestTarget", obj, {c});
  h->RegisterFunction(PointOnTargetNative, "Catapult::GetPointOnTarget", P, {c, obj});
  h->RegisterFunction(InRangeNative, "Catapult::InRange", B, {c, P});
  h->RegisterFunction(AttackWaitNative, "Catapult::AttackWait", I, {c});
  h->RegisterFunction(EscapeNative, "Catapult::CalcEscapeDirection", P, {c});
  h->RegisterFunction(GetTargetNative, "Catapult::GetCurrentTarget", obj, {c});
  h->RegisterFunction(SetTargetNative, "Catapult::SetTarget", V, {c, obj});
  h->RegisterFunction(ClearTargetNative, "Catapult::ClearTarget", V, {c});
  return 0;
}
