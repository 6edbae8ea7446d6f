// Experience and levels of units: one threshold table shared by all units,
// the level functions over it, RecalcStats and the two combat rewards.
//
// T[i] is the experience needed for level i + 1 (T[0] = 0). Every index into
// the table is clamped to 0..1000, so that neither a constant nor an editor
// "Level" can read outside it.

#include <algorithm>
#include <cstdint>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/unit_bonuses.h"
#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/objects/hero.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/editor_hooks.h"

namespace {

constexpr int32_t kTableSize = 1001;
int32_t g_table[kTableSize];
bool g_tableBuilt = false;
TUnitConstants g_unitExperienceConstants;
bool g_trainWarned = false;

int32_t IniInt(const char* key, int32_t fallback) {
  int32_t v = fallback;
  if (g_constIni) g_constIni->GetInt("GamePlay", key, &v);
  return v;
}

int32_t Clamp(int32_t i) { return std::clamp<int32_t>(i, 0, kTableSize - 1); }

void EnsureTable() {
  if (!g_tableBuilt) BuildExperienceTable();
}

}  // namespace

const TUnitConstants& UnitConstants() {
  if (g_unitExperienceConstants.maxTrain1Level == -1) {
    g_unitExperienceConstants.maxTrain1Level = IniInt("MaxTrain1Level", -1);
    g_unitExperienceConstants.levelExpDivider = IniInt("LevelExpDivider", g_unitExperienceConstants.levelExpDivider);
    g_unitExperienceConstants.healthPerLevel = IniInt("HealthPerLevel", g_unitExperienceConstants.healthPerLevel);
    g_unitExperienceConstants.heroHealthPerLevel = IniInt("HeroHealthPerLevel", g_unitExperienceConstants.heroHealthPerLevel);
  }
  return g_unitExperienceConstants;
}

void SetUnitConstants(const TUnitConstants& values) {
  g_unitExperienceConstants = values;
  g_trainWarned = false;
}

void BuildExperienceTable() {
  const int64_t a = IniInt("ExpA", 100);
  const int64_t b = IniInt("ExpB", 180);
  const int64_t t0 = IniInt("ExpT", 10);
  // The accumulation is formed in 64 bits and divided once at the end; a
  // sum beyond 32 bits (hostile constants) saturates.
  int64_t sum = 0;
  g_table[0] = 0;
  for (int32_t i = 1; i < kTableSize; ++i) {
    sum += b + (i > t0 ? a * (i - t0) : 0);
    const int64_t v = sum / 100;
    g_table[i] = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  }
  g_tableBuilt = true;
}

int32_t ExperienceThreshold(int32_t i) {
  EnsureTable();
  return g_table[Clamp(i)];
}

int32_t LevelFromExperience(int32_t e) {
  EnsureTable();
  if (e == 0) return 1;
  if (e > 0) {
    int32_t level = 1;
    for (int32_t i = 1; i < kTableSize && e >= g_table[i]; ++i) ++level;
    return level;
  }
  int32_t level = 1;
  for (int32_t i = 0; i >= 0 && g_table[i] > e; --i) --level;
  return level;
}

int32_t ExperienceForLevel(int32_t level) { return ExperienceThreshold(level - 1); }

int32_t LevelFromExperienceFrom(int32_t e0, int32_t level0, int32_t e1) {
  EnsureTable();
  int32_t level = std::clamp<int32_t>(level0, 0, kTableSize);
  if (e0 < e1) {
    while (level < kTableSize && level >= 1 && e1 >= g_table[level]) ++level;
    if (level < 1) return LevelFromExperience(e1);
  } else if (e1 < e0) {
    while (level > 1 && e1 < g_table[level - 1]) --level;
    if (e1 < 0) return LevelFromExperience(e1);
  }
  return level;
}

int32_t KillExperience(int32_t targetLevel) {
  int32_t divider = UnitConstants().levelExpDivider;
  if (divider == 0) divider = 8;  // never divides by 0: the initial value
  return targetLevel / divider + 1;
}

int32_t KillExperience(const CZNUnit* target) { return target ? KillExperience(target->GetLevel()) : 0; }

int32_t TrainingExperience(const CZNUnit* attacker, int32_t h, int32_t m, int32_t change) {
  const int32_t band1 = UnitConstants().maxTrain1Level;
  const int32_t e = attacker->experience;
  if (band1 < 1) {
    // A band width below 1 has no meaning: nothing is granted.
    if (!g_trainWarned) {
      g_trainWarned = true;
      if (CLog* log = GetLog()) log->Error("MaxTrain1Level %d: training grants no experience", band1);
    }
    return e;
  }
  if (m == 0) return e;
  const int32_t level = LevelFromExperience(e);
  const int32_t band = (level / band1) * band1;
  const int32_t top = band > 0 ? band + band1 : band1 - 1;
  const int64_t width = int64_t(ExperienceThreshold(top)) - ExperienceThreshold(band);
  const uint32_t um = static_cast<uint32_t>(m);
  const int64_t before = static_cast<uint32_t>(width * h) / um;
  const int64_t after = static_cast<uint32_t>(width * (h + change)) / um;
  return static_cast<int32_t>(e + before - after);
}

void GrantKillExperience(CZNUnit* attacker, const CZNUnit* target) {
  if (!attacker || !target) return;
  int32_t r = KillExperience(target);
  // The level-gap rule holds in adventures: a much stronger unit learns
  // nothing from a weak one.
  CZNBasicGame* game = GetGame();
  const bool levelGapRule = game && game->IsAdventure();
  if (levelGapRule && LevelFromExperience(attacker->experience) - LevelFromExperience(target->experience) > 19) r = 0;
  GrantExperienceReward(attacker, r);
}

void GrantExperienceReward(CZNUnit* attacker, int32_t r) {
  int32_t reward = r;
  const CZNPlayer* owner = attacker->GetOwner();
  const int32_t u = owner ? owner->expmodifier : 0;
  CZNBasicGame* game = GetGame();
  if (u != 0 && game) {
    const int32_t draw = game->GetSyncRandom().Range(0, 100);
    if (u > 0 && draw < u) reward = 2 * r;
    else if (u < 0 && draw < -u) reward = 0;
  }
  attacker->SetExperience(attacker->experience + reward, true);
  // The army's rewards gather in its hero until thread 28 passes them on.
  if (CZNHero* h = GetHeroOf(attacker)) h->armyexpgained += reward;
}

void CZNUnit::SetExperience(int32_t value, bool recalc) {
  if (value == experience) return;
  const int32_t before = GetLevel();
  experience = value;
  if (recalc) RecalcStats();
  const int32_t after = GetLevel();
  if (after == before) return;
  UpdateVisual();
  CZNPlayer* owner = GetOwner();
  if (owner && IsOfClass(GetScriptClass(), "Military"))
    GetPlayerStats(owner->id).RaiseLevel(after, GetScriptClass()->GetText(kClassPropDisplayName));
}

void CZNUnit::RecalcStats() {
  // The editor leaves the stats it shows and saves as they were set.
  if (IsDead() || IsEditorModeActive()) return;
  // The computer opponent's strength sums drop the old strength now and add
  // the new one at the end.
  AIHookSubtractUnitStrength(this);
  const int32_t oldmax = maxhealth;
  const TUnitConstants& k = UnitConstants();
  const CZNScriptClass* c = GetScriptClass();
  const int32_t n = LevelFromExperience(experience) - 1;
  const int32_t perLevel = (dwFlags & kMapObjHero) ? k.heroHealthPerLevel : k.healthPerLevel;
  if (c) {
    maxhealth = n * perLevel + c->GetInt(kClassPropMaxHealth);
    minattack = c->GetInt(kClassPropMinAttack);
    maxattack = c->GetInt(kClassPropMaxAttack);
    defensemelee = c->GetInt(kClassPropDefenseSlash);
    defenserange = c->GetInt(kClassPropDefensePierce);
    range = c->GetInt(kClassPropRange);
  }
  SetAttackRating(0);
  // The formation bonus: a hero or an army unit holding its position
  // ("stand_position") gains what the class of the hero's formation gives.
  const CZNHero* leader = (dwFlags & kMapObjHero) ? KindOf<CZNHero>(this) : GetHeroOf(this);
  const CZNFormationClass* fc = leader && leader->heroFormation ? leader->heroFormation->cls : nullptr;
  if (fc && GetMethod() == "stand_position") {
    SetAttackRating(GetAttackRating() + fc->bonusAttack);
    defensemelee += static_cast<int32_t>(int64_t(defensemelee) * fc->bonusDefenceSlash / 100);
    defenserange += static_cast<int32_t>(int64_t(defenserange) * fc->bonusDefencePierce / 100);
    range += static_cast<int32_t>(int64_t(range) * fc->bonusRange / 100);
  }
  if (const TZNUnitBonuses* b = g_unitBonuses ? g_unitBonuses->Find(handle) : nullptr) {
    minattack += b->minattack;
    maxattack += b->maxattack;
    maxhealth += b->maxhealth;
    defensemelee += b->defense_slash;
    defenserange += b->defense_pierce;
  }
  int32_t extraExperience = 0;
  int32_t extraLevels = 0;
  std::vector<const CZNItemType*> seen;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    const CZNItem* item = GetItem(static_cast<uint32_t>(i));
    const CZNItemType* t = item ? item->type : nullptr;
    if (!t) continue;
    bool twice = false;
    for (const CZNItemType* s : seen) twice = twice || s->id == t->id;
    if (twice) continue;
    seen.push_back(t);
    minattack += t->bonusAttack;
    maxattack += t->bonusAttack + t->bonusMaxAttack;
    defensemelee += t->bonusDefenseSlash;
    defenserange += t->bonusDefensePierce;
    maxhealth += t->bonusHealth;
    extraExperience += t->bonusExperience;
    extraLevels += t->bonusLevel;
  }
  // An army unit counts its hero's army bonus into its level.
  const CZNHero* myHero = GetHeroOf(this);
  const int64_t e = int64_t(experience) + extraExperience + (myHero ? myHero->lastarmyexpbonus : 0);
  level = extraLevels + LevelFromExperience(static_cast<int32_t>(std::clamp<int64_t>(e, INT32_MIN, INT32_MAX)));
  // Health keeps its share of the maximum; an old maximum of 0 keeps it.
  // Inside the opponent's subtract-add pair already.
  if (oldmax != 0) CZNScriptObj::SetHealth(static_cast<int32_t>(int64_t(health) * maxhealth / oldmax));
  AIHookAddUnitStrength(this);
}
