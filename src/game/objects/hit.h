// Hit resolution: one melee blow or arrow hit between two objects, splash
// damage around a point, and where an attacker strikes its target.
//
// ComputeHitDamage fills two health changes (negative values are damage):
// the target's, from levels, attack values, defences and the bonus table,
// shaped by the units' special abilities; and the attacker's (spikes,
// trample, vampire and sacrifice blows). The callers apply them. The nine
// strengths of the abilities are read once from section GamePlay of
// g_constIni. Every product that can leave 32 bits is formed in 64 bits;
// a maximum health of 0 makes berserk and spread add nothing.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CZNMapObj;
class CZNScriptClass;
class CZNScriptObj;

// The strengths of the special blows (percentages; ChargeTime in game ms).
struct THitConstants {
  int32_t deathBlowPerc = 0;
  int32_t berserkPerc = 0;
  int32_t spreadPerc = 0;
  int32_t chargeTime = 0;
  int32_t chargeBonusPerc = 0;
  int32_t spikePerc = 0;
  int32_t tramplePerc = 0;
  int32_t vampireBlowPerc = 0;
  int32_t sacraficeBlowPerc = 0;
};
// Read from g_constIni on first use (a missing key is 0).
const THitConstants& HitConstants();
// Replaces the values (tests); a later HitConstants keeps them.
void SetHitConstants(const THitConstants& values);
// The program-wide maximum-damage flag the global spells set.
void SetMaximumDamage(bool on);
bool IsMaximumDamage();

void ComputeHitDamage(CZNScriptObj* attacker, CZNScriptObj* target, int32_t* attackerChange, int32_t* targetChange);
// Damages every unit and building near (x, y) with the class's
// "splash_radius" and "maxattack".
void ApplySplashDamage(const CZNScriptClass* scriptClass, int32_t x, int32_t y);
// Entity point offsets to map points around a map position, in place,
// limited to the map's bounds in screen units.
void ProjectEntityPoints(TPoint* points, int32_t count, const TPoint& position);
void FindClosestAttackPoints(const CZNMapObj* attacker, const CZNMapObj* target, TPoint* attackerPoint,
                             TPoint* targetPoint);
