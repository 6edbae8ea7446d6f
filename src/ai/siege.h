// Sieges: how a group of one player's units takes an enemy building.
//
// `SiegeRun` decides whether the group can take the target by plain attack
// or needs catapults; with catapults it hands the nearest military units to
// the player's catapults that aim at the target (existing ones first, then
// new sites at prepared spots, up to a maximum), sends them to build and man
// them (regrouped into squads of the siege state) and orders the rest either
// to attack or to wait 200 map units behind the spots.
//
// Catapult spots are computed once per settlement, on first use, into a
// table with one slot per map settlement: eight points on a circle around an
// outpost's central building and nine points along the outer side of each
// gate, at the catapult's "range" less 128. The table is not saved: it is
// reset at game start and map load (ResetSettlementSiegeLists) and rebuilt
// on demand.
//
// Orders are commands queued at the back of each unit's queue with the
// running one aborted, so they start at once. Main thread only, inside AI
// script functions; positions and distances are integer, in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNBuilding;
class CZNScriptObj;
class CZNSettlement;

// A spot where a catapult may stand, and the building (an outpost's central
// building or a gate) whose siege it serves.
struct TCatapultSpot {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t owner = 0xFFFF;
};

// The catapult services a siege uses. A catapult is the central building of
// a settlement of its own, whose holder's `units` and `maxunits` are its
// current and full crew.
struct TSiegeCatapults {
  // The handle of the building the catapult aims at; 0xFFFF when the
  // building is no catapult.
  uint16_t (*targetOf)(const CZNBuilding* building) = nullptr;
  // A new catapult site of class "Catapult" for the player (0..15) at the
  // point, aiming at `target`; null when it cannot be placed.
  CZNBuilding* (*place)(int32_t x, int32_t y, int32_t player, uint16_t target) = nullptr;
};
// The services in use (tests may replace them; ResetSiegeCatapults restores
// the game's own).
TSiegeCatapults& SiegeCatapults();
void ResetSiegeCatapults();

// One siege's assignment of workers to catapults.
class CSiegePlan {
 public:
  struct Entry {
    CZNScriptObj* worker = nullptr;
    CZNBuilding* catapult = nullptr;
    int64_t dist2 = 0;  // squared distance to the catapult last assigned
  };
  // Room for `units` workers and the empty end entry.
  explicit CSiegePlan(size_t units);
  // A free worker (no catapult yet).
  void AddWorker(CZNScriptObj* worker);
  int32_t FreeWorkers() const { return free; }
  int32_t Filled() const { return filled; }
  const std::vector<Entry>& Entries() const { return entries; }
  // Gives the nearest free workers (at most `wanted`) to the catapult;
  // true when free workers remain.
  bool AssignCatapult(CZNBuilding* catapult, int32_t wanted);
  // Sends each assigned worker to build its catapult ("build_catapult",
  // reported per unit whose class lacks it) and re-forms each catapult's
  // workers into squads of `siegeState`; appends the free workers to
  // `leftovers`. The number of build commands given.
  int32_t Execute(uint16_t siegeState, std::vector<uint16_t>* leftovers);

 private:
  void Sort();
  std::vector<Entry> entries;
  int32_t filled = 0;
  int32_t free = 0;
};

// The siege operation: `units` (handles, in order; missing objects are
// skipped) against the object `target`. Nothing for an empty list or a
// missing first unit or target.
void SiegeRun(const std::vector<uint16_t>& units, uint16_t target, int32_t maxCats, int32_t siegeState);

// Frees every spot list and leaves `count` empty slots.
void ResetSettlementSiegeLists(uint32_t count);
// The settlement's spots, built on first use (a settlement beyond the table,
// such as a catapult site made after the reset, gets its slot then); null
// for a missing settlement.
const std::vector<TCatapultSpot>* BuildCatapultSpots(CZNSettlement* settlement);
// Inside the map and the "Catapult" class's entity can be placed there.
bool IsCatapultSpotValid(int32_t x, int32_t y);
// Among the settlement's spots owned by `owner` (0xFFFF: any) whose owner
// is not broken and which are valid now, the one nearest to (x, y), the
// earliest of equals; (-1, -1) when there is none.
TPoint FindCatapultSpot(CZNSettlement* settlement, int32_t x, int32_t y, uint16_t owner);
