/*
 * Turns a blow into health changes, spreads splash damage over nearby objects and picks strike
 * points. A direct hit runs from levels and defences through BaseDamage; unit against unit then
 * passes through SpecialBlows and a final floor or minimum, and the caller receives the numbers.
 * Splash damage instead calls Damage on each object itself. The ability strengths and the
 * maximum-damage flag are file-wide state, so a change to them affects each later hit.
 */
#include "game/objects/hit.h"

#include "game/objects/building.h"

#include <algorithm>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "game/gameplay/combat_bonus.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "persist/object_handles.h"

namespace {

THitConstants g_hit;
// Set by the first read or by SetHitConstants; after that the ini is not consulted again, so it
// has to be loaded before the first hit.
bool g_hitRead = false;
bool g_maximumDamage = false;

int32_t IniInt(const char* key) {
  int32_t v = 0;
  if (g_constIni) g_constIni->GetInt("GamePlay", key, &v);
  return v;
}

CZNUnit* UnitOf(CZNScriptObj* o) { return dynamic_cast<CZNUnit*>(o); }

// The target's defence against the attacker class's damage type: "slash"
// (0) and "pierce" (1) have one each; other types meet no defence.
int32_t DefenceAgainst(const CZNScriptObj* target, const CZNScriptClass* attackerClass) {
  const int32_t type = attackerClass->GetInt(kClassPropDamageType);
  if (type == 0) return target->defensemelee;
  if (type == 1) return target->defenserange;
  return 0;
}

// A percentage: without a table, 100 leaves the damage unchanged.
int32_t Bonus(const CZNScriptObj* a, const CZNScriptObj* t) {
  return g_combatBonus ? g_combatBonus->GetBonus(a->GetScriptClass(), t->GetScriptClass()) : 100;
}

// The base damage (negative) of a blow with the attack and defence levels.
int32_t BaseDamage(const CZNScriptObj* a, int32_t atk, int32_t def, int32_t bonus, bool maximum) {
  int64_t dmg;
  if (maximum) {
    dmg = a->maxattack;
  } else {
    // Equal levels already give the full maxattack, and 20 levels below gives minattack. With
    // attack 1, defence 11 and a range of 3 to 9, f is 10 and the damage 3 + 6 x 10 / 20 = 6.
    const int64_t f = std::clamp<int64_t>(int64_t(atk) - def + 20, 0, 20);
    dmg = a->minattack + (int64_t(a->maxattack) - a->minattack) * f / 20;
  }
  return static_cast<int32_t>(-(dmg * bonus / 100));
}

// Reads only the attacker's side of the relation; a player number outside 0 to 15 means no
// cease-fire.
bool CeaseFire(const CZNScriptObj* a, const CZNScriptObj* t) {
  const CZNPlayer* owner = a->GetOwner();
  const int32_t p = t->GetPlayerNumber();
  return owner && p >= 0 && p < 16 && (owner->relations[p] & 1);
}

// The special blows of a unit against a unit (steps a to i).
void SpecialBlows(CZNUnit* a, CZNUnit* t, int64_t* dOut, int64_t* attackerOut) {
  const THitConstants& k = HitConstants();
  const uint32_t s = a->dwUnitFlags;
  const uint32_t u = t->dwUnitFlags;
  // Damage is negative throughout, and each step works on the result of the one before, so their
  // order changes the outcome.
  int64_t d = *dOut;
  int64_t ac = 0;
  // Subtracting the negative d raises the limit, so the test is on the health left after the blow.
  // With maxhealth 100, 20 percent and d = -10, a target at 28 is within 20 + 10 and dies.
  if ((s & kUnitDeathBlow) && t->health <= int64_t(t->maxhealth) * k.deathBlowPerc / 100 - d) d = -t->health;
  // Adds damage in proportion to the attacker's lost health: at 50 of 100 with 100 percent, -10
  // becomes -15.
  if ((s & kUnitBerserk) && a->maxhealth != 0)
    d += (int64_t(a->maxhealth) - a->health) * d * k.berserkPerc / (int64_t(a->maxhealth) * 100);
  // Weakens the blow as the target loses health, down towards spreadPerc of it: at 50 of 100 with
  // 40 percent, -10 becomes -7.
  if ((s & kUnitSpread) && t->maxhealth != 0)
    d -= (int64_t(t->maxhealth) - t->health) * (100 - k.spreadPerc) * d / (int64_t(t->maxhealth) * 100);
  if ((s & kUnitCharge) && static_cast<uint32_t>(a->lastattack + k.chargeTime) < a->GetNow())
    d += d * k.chargeBonusPerc / 100;
  // Capped before the attacker's share is worked out, so spikes, vampire and sacrifice count only
  // health the target really had.
  if (d < -int64_t(t->health)) d = -t->health;
  const CZNScriptClass* ac_class = a->GetScriptClass();
  // Spikes strike back only at an attacker whose class names no projectile; the text "**Invalid**"
  // counts as none.
  if ((u & kUnitSpikes) && !(ac_class && !ac_class->GetText(kClassPropProjectileClass).empty() &&
                             ac_class->GetText(kClassPropProjectileClass) != "**Invalid**"))
    ac += d * k.spikePerc / 100;
  // The target strikes back with the roles swapped, provided the attacker's edge lies within its
  // own range, both ends included. It uses its level alone, without attack rating, and ignores the
  // maximum-damage flag.
  if ((u & kUnitTrample) && t->CanAttack(a) && !(a->dwFlags & kMapObjHidden)) {
    const int32_t dist = t->EdgeDistanceTo(a);
    if (t->minrange <= dist && dist <= t->range && t->GetScriptClass()) {
      const int32_t def = a->GetLevel() + DefenceAgainst(a, t->GetScriptClass());
      ac += int64_t(BaseDamage(t, t->GetLevel(), def, Bonus(t, a), false)) * k.tramplePerc / 100;
    }
  }
  // The minus sign turns damage into a gain: -20 at 25 percent heals the attacker by 5. Sacrifice
  // keeps the sign and costs health.
  if (s & kUnitVampire) ac += -(d * k.vampireBlowPerc / 100);
  if (s & kUnitSacrifice) ac += d * k.sacraficeBlowPerc / 100;
  *dOut = d;
  *attackerOut = ac;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

const THitConstants& HitConstants() {
  if (!g_hitRead) {
    g_hitRead = true;
    g_hit.deathBlowPerc = IniInt("DeathBlowPerc");
    g_hit.berserkPerc = IniInt("BerserkPerc");
    g_hit.spreadPerc = IniInt("SpreadPerc");
    g_hit.chargeTime = IniInt("ChargeTime");
    g_hit.chargeBonusPerc = IniInt("ChargeBonusPerc");
    g_hit.spikePerc = IniInt("SpikePerc");
    g_hit.tramplePerc = IniInt("TramplePerc");
    g_hit.vampireBlowPerc = IniInt("VampireBlowPerc");
    g_hit.sacraficeBlowPerc = IniInt("SacraficeBlowPerc");
  }
  return g_hit;
}

void SetHitConstants(const THitConstants& values) {
  g_hit = values;
  g_hitRead = true;
}

void SetMaximumDamage(bool on) { g_maximumDamage = on; }
bool IsMaximumDamage() { return g_maximumDamage; }

void ComputeHitDamage(CZNScriptObj* attacker, CZNScriptObj* target, int32_t* attackerChange, int32_t* targetChange) {
  *attackerChange = 0;
  *targetChange = 0;
  if (!attacker || !target) return;
  CZNUnit* a = UnitOf(attacker);
  CZNUnit* t = UnitOf(target);
  // An attacker that is no unit strikes at level 1; likewise, a target that is no unit defends at
  // 1.
  int64_t atk = a ? int64_t(a->GetLevel()) + a->GetAttackRating() : 1;
  int64_t def = 1;
  if (t && attacker->GetScriptClass()) def = int64_t(t->GetLevel()) + DefenceAgainst(t, attacker->GetScriptClass());
  if (a && t) {
    // Both changes are still 0 here, so the blow has no effect at all.
    if ((t->dwUnitFlags & kUnitDefensiveStand) && a->attacks == 0) return;
    // Both skills read the attacker's counter, so when both units have theirs the additions cancel
    // out in BaseDamage.
    if (t->dwUnitFlags & kUnitDefenseSkill) def += a->attacks;
    if (a->dwUnitFlags & kUnitAttackSkill) atk += a->attacks;
  }
  const int32_t bonus = Bonus(attacker, target);
  int64_t d = BaseDamage(attacker, Clamp32(atk), Clamp32(def), bonus, g_maximumDamage);
  int64_t ac = 0;
  // With a non-unit on either side the base damage stands, even 0, and the attacker's change stays
  // 0.
  if (!a || !t) {
    *targetChange = Clamp32(d);
    return;
  }
  SpecialBlows(a, t, &d, &ac);
  if (((attacker->dwFlags | target->dwFlags) & kMapObjTraining) && CeaseFire(attacker, target)) {
    const int64_t h = target->maxhealth / 10;
    // Stops the target at a tenth of its maximum: with maxhealth 50 and health 8, -6 becomes -3. A
    // target already below that takes 0 and is not healed.
    if (target->health + d < h) d = std::min<int64_t>(h - target->health, 0);
    const int64_t h2 = attacker->maxhealth / 10;
    if (attacker->health + ac < h2) ac = h2 - attacker->health;
  } else if (d >= 0) {
    // Outside a training cease-fire, a blow between units costs at least 1 health.
    d = -1;
  }
  *targetChange = Clamp32(d);
  *attackerChange = Clamp32(ac);
}

namespace {

// The map's bounds in screen units.
TRect ScreenBounds() {
  CZNMap* map = GetCurrentMap();
  // Without a map the bounds are wide enough to leave ordinary coordinates alone.
  if (!map) return TRect{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
  const TRect& r = map->rect;
  return TRect{r.left, (r.top * 181) >> 8, r.right, (r.bottom * 181) >> 8};
}

TPoint ClipToScreen(TPoint p, const TRect& b) {
  p.x = std::clamp(p.x, b.left, b.right);
  p.y = std::clamp(p.y, b.top, b.bottom);
  return p;
}

// Fills out, which must hold 64 points, and returns at least 1, so callers may read the first
// point unchecked.
int32_t Candidates(const CZNMapObj* o, int32_t type, TPoint* out) {
  const CZNEntity* e = o->GetEntity();
  int32_t n = e ? e->GetPoints(type, out, 64) : 0;
  if (n <= 0) {
    out[0] = o->GetPos();
    return 1;
  }
  const TPoint s = MapToScreen(o->GetPos());
  const TRect b = ScreenBounds();
  // The offsets are in screen units, so they are added and clipped there before the conversion
  // back to the map.
  for (int32_t i = 0; i < n; ++i) out[i] = ScreenToMap(ClipToScreen(TPoint{s.x + out[i].x, s.y + out[i].y}, b));
  return n;
}

int64_t DistSq(const TPoint& a, const TPoint& b) {
  const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  return dx * dx + dy * dy;
}

// The square is capped to fit 32 bits, so larger distances all count as just under 65536.
uint32_t RootOf(int64_t sq) { return IntSqrt(sq > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(sq)); }

}  // namespace

void ProjectEntityPoints(TPoint* points, int32_t count, const TPoint& position) {
  CZNMap* map = GetCurrentMap();
  const int32_t height = map ? map->GetHeight(position) : 0;
  const TRect b = ScreenBounds();
  for (int32_t i = 0; i < count; ++i) {
    // The height is taken once, at the position, and lifts all points by the same amount.
    TPoint s{position.x + points[i].x, position.y * 181 / 256 - height + points[i].y};
    points[i] = ScreenToMap(ClipToScreen(s, b));
  }
}

void FindClosestAttackPoints(const CZNMapObj* attacker, const CZNMapObj* target, TPoint* p, TPoint* q) {
  TPoint a[64], t[64];
  const int32_t na = Candidates(attacker, 3, a);
  const int32_t nt = Candidates(target, 4, t);
  *p = a[0];
  *q = t[0];
  int64_t best = DistSq(a[0], t[0]);
  for (int32_t i = 0; i < na; ++i)
    for (int32_t j = 0; j < nt; ++j) {
      const int64_t d = DistSq(a[i], t[j]);
      // Strictly less, so on a tie the earlier pair stays.
      if (d < best) {
        best = d;
        *p = a[i];
        *q = t[j];
      }
    }
}

void ApplySplashDamage(const CZNScriptClass* c, int32_t x, int32_t y) {
  CZNMap* map = GetCurrentMap();
  if (!map || !c) return;
  const int64_t a = c->GetInt(kClassPropSplashRadius);
  if (a <= 0) return;
  // Falloff is measured from an object's edge, so its centre may lie beyond the splash radius; the
  // margin of 512 still collects it.
  const int64_t reach = a + 512;
  // Collect first: a blow may end an object's life while the cells are read.
  std::vector<uint16_t> hit;
  const int64_t rows = map->SlotRows();
  // Cells are 256 units wide, 128 to a row. For x = 2000 and reach 612 the columns are 5 to 10.
  const int64_t cx0 = std::max<int64_t>(0, (x - reach) / 256), cx1 = std::min<int64_t>(127, (x + reach) / 256);
  const int64_t cy0 = std::max<int64_t>(0, (y - reach) / 256), cy1 = std::min<int64_t>(rows - 1, (y + reach) / 256);
  for (int64_t cy = cy0; cy <= cy1; ++cy)
    for (int64_t cx = cx0; cx <= cx1; ++cx)
      for (MapSlotObj* o = map->slots[cy * 128 + cx].first; o; o = o->next) {
        if (!(o->dwFlags & (kMapObjUnit | kMapObjBuilding))) continue;
        if (DistSq(TPoint{o->x, o->y}, TPoint{x, y}) > reach * reach) continue;
        if (auto* s = dynamic_cast<CZNScriptObj*>(o)) hit.push_back(s->handle);
      }
  for (uint16_t h : hit) {
    // Looked up again by handle, because an earlier blow in this loop may have ended the object.
    auto* s = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!s || s->IsDead()) continue;
    auto* b = KindOf<CZNBuilding>(s);
    if (b && !b->CanBeAttacked()) continue;
    const CZNScriptClass* oc = s->GetScriptClass();
    const int64_t d = int64_t(RootOf(DistSq(s->GetPos(), TPoint{x, y}))) - (oc ? oc->GetInt(kClassPropRadius) : 0);
    if (d >= a) continue;
    const int64_t max = c->GetInt(kClassPropMaxAttack);
    // Full damage up to the edge, then a square falloff: radius 100, maxattack 40 and d = 30 give
    // 40 x 70 x 70 / 10000 = 19.
    const int64_t dmg = d <= 0 ? max : max * (a - d) * (a - d) / (a * a);
    const int32_t bonus = g_combatBonus ? g_combatBonus->GetBonus(c, oc) : 100;
    // Damage takes a positive amount here, unlike the negative changes of ComputeHitDamage.
    s->Damage(Clamp32(dmg * bonus / 100));
    // A building catches fire at its fire points near the blow.
    if (b) {
      for (const TPoint& p : b->EntityMapPoints(kPointFire, 64, false)) {
        const int64_t g = int64_t(RootOf(DistSq(p, TPoint{x, y})));
        // Fire reaches points up to 212 units away, with a value falling from 90 at the impact to
        // 20 there.
        if (g / 3 < 71) b->SetFireAt(p, static_cast<int32_t>(90 - g / 3));
      }
    }
  }
}

bool IsDeadOrNull(const CZNScriptObj* object) { return !object || object->IsDead(); }

bool IsDeadOrNull(const CHandleObject* object) {
  if (!object) return true;
  const auto* s = dynamic_cast<const CZNScriptObj*>(object);
  // An object that is no script object has no death state and counts as alive.
  return s && s->IsDead();
}
