// Unit bonuses: extra combat values that scripts give single units.
//
// `Unit::AddBonus` adds five amounts to a unit and `Unit::RemoveBonus` takes
// them away again. The amounts are summed per unit in one table of the game,
// keyed by the unit's object handle; a unit recomputing its combat values
// (CZNUnit::RecalcStats) adds its entry after level, class and items.
//
// The table is persisted with the game state as section "bonusmap".
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>

#include "persist/persistent.h"

class ScriptHost;

// The five amounts of one unit, in their stored order.
class TZNUnitBonuses : public CZNPersistent {
  DM_DECLARE_CLASS(TZNUnitBonuses, CZNPersistent)

 public:
  TZNUnitBonuses() = default;
  TZNUnitBonuses(int32_t minattack_, int32_t maxattack_, int32_t maxhealth_, int32_t defenseSlash,
                 int32_t defensePierce)
      : minattack(minattack_), maxattack(maxattack_), maxhealth(maxhealth_),
        defense_slash(defenseSlash), defense_pierce(defensePierce) {}
  TZNUnitBonuses(const TZNUnitBonuses& o) : CZNPersistent() { *this = o; }
  TZNUnitBonuses& operator=(const TZNUnitBonuses& o);

  // "minattack", "maxattack", "maxhealth", "defense_slash", "defense_pierce".
  void Persist(CZNPersistStream* stream) override;
  bool AllZero() const;

  int32_t minattack = 0;
  int32_t maxattack = 0;
  int32_t maxhealth = 0;
  int32_t defense_slash = 0;
  int32_t defense_pierce = 0;
};

class CZNUnitBonuses : public CZNPersistent {
  DM_DECLARE_CLASS(CZNUnitBonuses, CZNPersistent)

 public:
  CZNUnitBonuses() = default;

  // A new entry with a copy of the amounts, or each amount added to the
  // entry's (no clamping).
  void Add(uint16_t handle, const TZNUnitBonuses& amounts);
  // Each amount subtracted from the handle's entry. A field that held 0 or
  // more and lost a positive amount stops at 0; other fields keep the exact
  // difference (so a stored negative bonus survives other removals). The
  // entry goes when all five are 0. Nothing without an entry.
  void Subtract(uint16_t handle, const TZNUnitBonuses& amounts);
  // The entry of the handle, or null.
  const TZNUnitBonuses* Find(uint16_t handle) const;
  // Erases the handle's entry (a unit's destructor: a reused handle starts
  // without bonuses).
  void Remove(uint16_t handle);
  void Clear() { m_entries.clear(); }
  size_t Count() const { return m_entries.size(); }

  // Section "bonusmap": "properties" with "count", then per entry in
  // ascending handle order "key"/"unitbonus" (handle) and "value" (the
  // amounts). Loading empties the table first; a negative count or a
  // repeated handle is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;

 private:
  std::map<uint16_t, TZNUnitBonuses> m_entries;
};

// The game's one table; null outside a game.
extern CZNUnitBonuses* g_unitBonuses;
// Creates the table (replacing one that exists) / deletes it.
void CreateUnitBonuses();
void DestroyUnitBonuses();

// `Unit::AddBonus` and `Unit::RemoveBonus`: (Unit, minattack, maxattack,
// defense_slash, defense_pierce, maxhealth) -> void.
int32_t RegisterUnitBonusFunctions(ScriptHost* host);
