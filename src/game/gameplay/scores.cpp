/*
 * Computes power scores from the live map, and military, development and overall scores from a
 * player's statistics record. A power score gathers its sums in one PowerTally, first from the
 * map's slot cells and then from the settlements, and Power folds them into a number. The overall
 * score scales power by the military score as a percentage and adds development. The team
 * functions run one of these per member and average the results. Asking for power or overall
 * scores also refreshes the cached power_score of a player still playing.
 */
#include "game/gameplay/scores.h"

#include <algorithm>
#include <vector>

#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"

namespace {

// The low 16 bits of the opponent's strength of a unit; 0 in programs
// without the computer opponent.
uint32_t StrengthOf(const CZNUnit* unit) {
  auto eval = GetAIHooks().evalUnitStrength;
  return eval ? static_cast<uint32_t>(eval(unit)) & 0xFFFF : 0;
}

}  // namespace

// Player bits and object kind bits share dwFlags, so most objects are turned away before any cast.
// A wagon counts twice: for its strength as a unit and for its cargo.
void PowerTally::AddObject(CZNScriptObj* object) {
  if (!object) return;
  const uint32_t f = object->dwFlags;
  if (!(f & playerbit) || !(f & kMapObjUnit) || (f & kMapObjTemplate)) return;
  auto* unit = KindOf<CZNUnit>(object);
  if (!unit) return;
  unitstrength += StrengthOf(unit);
  if (auto* wagon = KindOf<CZNWagon>(object)) {
    if (wagon->type == 0)
      gold += static_cast<uint32_t>(wagon->amount);
    else
      food += static_cast<uint32_t>(wagon->amount);
  }
}

// Visits the cells of 256 by 256 units that touch the map rectangle, whose edges are inclusive;
// rows are 128 cells apart in the array. The cell range is clamped to the grid, so a rectangle
// reaching beyond it cannot index outside.
void PowerTally::ScanMap(CZNMap* map) {
  if (!map || !map->slots) return;
  const TRect& r = map->rect;
  if (r.right < r.left || r.bottom < r.top) return;
  const int32_t firstRow = r.top > 0 ? r.top / 256 : 0;
  const int32_t lastRow = std::min<int32_t>(r.bottom / 256, static_cast<int32_t>(map->SlotRows()) - 1);
  const int32_t firstCol = r.left > 0 ? r.left / 256 : 0;
  const int32_t lastCol = std::min<int32_t>(r.right / 256, 127);
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    for (int32_t col = firstCol; col <= lastCol; ++col) {
      const MapSlot& cell = map->slots[row * 128 + col];
      // The union lets whole cells without the player's objects be skipped.
      if (!(cell.flagUnion & playerbit)) continue;
      // Only border cells need a test per object. With left 300 and right 1000, columns 1 to 3 are
      // visited: column 2 (512..767) lies inside, while 1 (256..511) and 3 (768..1023) are checked
      // object by object.
      const bool inside = col * 256 >= r.left && col * 256 + 255 <= r.right && row * 256 >= r.top &&
                          row * 256 + 255 <= r.bottom;
      for (MapSlotObj* o = cell.first; o; o = o->next) {
        if (!inside && (o->x < r.left || o->x > r.right || o->y < r.top || o->y > r.bottom)) continue;
        // A slot object that is no script object becomes null here, which AddObject ignores.
        AddObject(dynamic_cast<CZNScriptObj*>(o));
      }
    }
  }
}

void PowerTally::AddSettlements(CZNMap* map) {
  if (!map) return;
  for (CZNSettlement* s : map->settlements) {
    if (!s) continue;
    const int32_t owner = s->GetPlayerNumber();
    // The range test comes first because shifting by a negative or too large owner number is
    // undefined.
    if (owner >= 0 && owner < 16 && (1u << owner) == playerbit) {
      if (CZNWarehouse* w = s->GetWarehouse()) {
        gold += static_cast<uint32_t>(w->cur_gold);
        food += static_cast<uint32_t>(w->cur_food);
      }
      CZNBuilding* main = s->GetCentralBuilding();
      // The condition covers both parts before the choice: a settlement without a central building
      // earns 3, like one whose building is no town hall.
      settlementbonus += main && IsOfClass(main->GetScriptClass(), "BaseTownhall") ? 20 : 3;
    }
    // Outside the owner test on purpose of the count: the player's units add strength in anybody's
    // holder.
    if (CZNHolder* h = s->GetHolder()) {
      for (CZNUnit* u : h->Units()) {
        if (u && (u->dwFlags & playerbit) && !(u->dwFlags & kMapObjTemplate)) garrisonstrength += StrengthOf(u);
      }
    }
  }
}

int32_t PowerTally::Power() const {
  // The sum is divided once, so small parts can add up to a point. Bonus 23, units 450, food 301,
  // garrison 0 and gold 99 give 23 + 699 / 100 = 29.
  return static_cast<int32_t>(settlementbonus + (unitstrength + food / 2 + garrisonstrength + gold) / 100);
}

int32_t ComputePowerScoreOf(int32_t player) {
  CZNMap* map = GetCurrentMap();
  // PowerTally masks the number to four bits, so without this check player 16 would be scored as
  // player 0.
  if (!map || player < 0 || player > 15) return 0;
  PowerTally tally(player);
  tally.ScanMap(map);
  tally.AddSettlements(map);
  return tally.Power();
}

// A percentage of damage dealt against damage suffered, with constants that damp early results. An
// all-zero record gives 1000 * 100 / 10000 = 10; 4000 kill health and 7000 inflicted without
// losses give 100.
int32_t CZNPlayerStats::MilitaryScore() const {
  const uint32_t num = static_cast<uint32_t>(kill_healths) / 2 + static_cast<uint32_t>(damage_inflicted) + 1000;
  const uint32_t den = static_cast<uint32_t>(die_healths) / 2 + static_cast<uint32_t>(damage_taken) + 10000;
  // A product in 64 bits: large counts must not wrap before the division.
  return den ? static_cast<int32_t>(uint64_t(num) * 100 / den) : 0;
}

int32_t CZNPlayerStats::DevelopmentScore() const { return static_cast<int32_t>(static_cast<uint32_t>(gold) / 500); }

int32_t CZNPlayerStats::ComputePowerScore() {
  CZNPlayer* p = GetGamePlayer(player_id);
  // A player who is missing or no longer playing keeps the last cached score; the map is not
  // scanned.
  if (!p || p->status != kPlayerPlaying) return power_score;
  power_score = ComputePowerScoreOf(player_id);
  return power_score;
}

// Power 50, military 30 and development 4 give 50 * 30 / 100 + 4 = 19. The product is formed in 64
// bits.
int32_t CZNPlayerStats::OverallScore() {
  const int64_t power = ComputePowerScore();
  return static_cast<int32_t>(power * MilitaryScore() / 100) + DevelopmentScore();
}

namespace {

// Applies the score to each member's record and returns the average rounded down. The record is
// passed by reference, so power scores computed here stay cached in it.
template <class F>
int32_t TeamAverage(int32_t player, F score) {
  CZNBasicGame* game = GetGame();
  if (!game || player < 0 || player > 15) return 0;
  std::vector<int32_t> members;
  game->CollectTeamMembers(player, &members);
  if (members.empty()) return 0;
  uint32_t sum = 0;
  for (int32_t m : members) sum += static_cast<uint32_t>(score(GetPlayerStatsRecord(m)));
  return static_cast<int32_t>(sum / static_cast<uint32_t>(members.size()));
}

}  // namespace

int32_t TeamMilitaryScore(int32_t player) {
  return TeamAverage(player, [](CZNPlayerStats& s) { return s.MilitaryScore(); });
}
int32_t TeamPowerScore(int32_t player) {
  return TeamAverage(player, [](CZNPlayerStats& s) { return s.ComputePowerScore(); });
}
int32_t TeamDevelopmentScore(int32_t player) {
  return TeamAverage(player, [](CZNPlayerStats& s) { return s.DevelopmentScore(); });
}
int32_t TeamOverallScore(int32_t player) {
  return TeamAverage(player, [](CZNPlayerStats& s) { return s.OverallScore(); });
}
