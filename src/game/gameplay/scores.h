// The four scores of a player and the averages of its team.
//
// Military, development and overall scores come from the statistics record
// (player_stats.h); the power score rates what the player owns on the map
// now (units with their strength, wagon cargo, settlements with their
// stores, units garrisoned anywhere) and is cached in the record's
// power_score, which stands for the player once it no longer takes part.
#pragma once

#include <cstdint>

#include "game/scriptapi/script_rules.h"

class CZNMap;
class CZNScriptObj;
class ScriptHost;

// The accumulator of one power score computation.
struct PowerTally {
  uint32_t playerbit = 0;
  uint32_t gold = 0;
  uint32_t food = 0;
  uint32_t unitstrength = 0;
  uint32_t garrisonstrength = 0;
  uint32_t settlementbonus = 0;
  uint32_t playerbit2 = 0;

  explicit PowerTally(int32_t player)
      : playerbit(1u << (player & 15)), playerbit2(1u << (player & 15)) {}
  // Walks the map's slot cells (skipping cells whose flag union lacks the
  // player's bit) and adds every counted unit.
  void ScanMap(CZNMap* map);
  // One object of the player: a unit not marked never-selectable adds the
  // low 16 bits of its strength; a wagon's cargo goes to gold (kind 0) or
  // food.
  void AddObject(CZNScriptObj* object);
  // The player's settlements (stores and bonus) and every garrison.
  void AddSettlements(CZNMap* map);
  // settlement bonus + (units + food / 2 + garrisons + gold) / 100.
  int32_t Power() const;
};

// The power score of player 0..15 on the current map (0 without a map).
int32_t ComputePowerScoreOf(int32_t player);

// The team averages (TeamMilitaryScore, TeamPowerScore,
// TeamDevelopmentScore, TeamOverallScore): game/scriptapi/script_rules.h.
