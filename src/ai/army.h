// CZNArmy: every player's army record, human or computer: the table of the
// player's squads (entry 0 a placeholder whose reference is the bare player
// index) and running totals of the strength and number of its military and
// civil units, with a count of units per script class.
//
// Strength of one unit (EvalUnitStrength): with A the sum of the attack and
// defence values, L = level + 13 (+3 with unit flag 0x400) and H = health +
// maxhealth / 4, A * L * H / 1000 + 1, the product formed in 64 bits and
// wrapped to 32. Every strength total adds the low 16 bits of these values.
// Civil units are those whose script class is or derives from "Peaceful" or
// "Animal"; all others are military.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "persist/persistent.h"

class CZNUnit;
class TZNSquad;

class CZNArmy : public CZNPersistent {
  DM_DECLARE_CLASS(CZNArmy, CZNPersistent)

 public:
  // The loading form: an empty table (Persist fills it).
  CZNArmy();
  // Empty totals and a table holding the placeholder squad (reference =
  // player AND 15).
  explicit CZNArmy(int32_t player);
  // Deletes every squad of the table.
  ~CZNArmy() override;

  // Section "army", the totals, "Squads" (every squad with its index),
  // "ClassCount" in key order. Loading checks counts against the bytes left
  // and refuses a table that is empty or whose entries are not squads of
  // this army ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream) override;

  // The first free squad from index 1 (returned unchanged), else a new one
  // appended; null when the table is full (4096 entries).
  TZNSquad* NewSquad();
  int32_t GetClassCount(const char* className) const;
  // Sum of `eval` over every squad of the table, placeholder included.
  int32_t SumSquadEval() const;
  // The squad at an index, null outside the table.
  TZNSquad* GetSquad(int32_t index) const;
  int32_t SquadCount() const { return static_cast<int32_t>(squads.size()); }
  // The player index: the placeholder's reference AND 15 (-1 for an empty table).
  int32_t PlayerIndex() const;

  std::vector<TZNSquad*> squads;  // owned
  std::map<std::string, int32_t> ClassCount;  // byte order, as strcmp
  int32_t MilEval = 0;
  int32_t CivEval = 0;
  int32_t MilUnits = 0;
  int32_t CivUnits = 0;
};

constexpr int32_t kMaxSquadsPerArmy = 4096;  // 12 bits of index

int32_t EvalUnitStrength(const CZNUnit* unit);
// 0 when the handle names no unit.
int32_t EvalUnitStrength(uint16_t handle);
// The civil test; false for a missing unit or one without a script class.
bool IsCivilUnit(const CZNUnit* unit);
// Forgets the remembered "Peaceful" and "Animal" classes (a new class registry).
void ResetCivilClasses();

// The player's army record, or null.
CZNArmy* GetPlayerArmy(int32_t player);
// A new army for a player record (the game's data initialisation).
CZNPersistent* NewArmyForPlayer(int32_t player);

// Registers a unit with its owner's army and squads it (AssignSquad with the
// zone of its position); units with kUnitNoSelect are ignored.
void AddUnitToArmy(CZNUnit* unit);
// Unregisters it: leaves its squad, totals and class count drop.
void RemoveUnitFromArmy(CZNUnit* unit);
