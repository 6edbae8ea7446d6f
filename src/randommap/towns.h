// The players' towns and villages of a random map, and the race areas.
//
// Every player slot gets a town template of its race on its stronghold
// point and a village template on a free spot found by drawing points on a
// ring around the town whose radius grows by one unit a candidate. The town
// points, listed per race, decide which race owns any point of the map
// (the nearer town's); neutral settlements placed later take the race of
// their area and get their starting stores from AdjustGeneratedSettlement.
#pragma once

#include <cstdint>
#include <string>

class CZNSettlement;
class TemplateReader;

// A neutral town hall's settlement: half its max population, population 5,
// an empty store; a village's: population 10.
void AdjustGeneratedSettlement(CZNSettlement* settlement);

// The most candidates the village search of one slot draws.
constexpr int32_t kMaxVillageCandidates = 100000;

// What the last generation of this process gave each slot, for tools.
struct SettlementSummary {
  struct Slot {
    bool used = false;
    int32_t race = 0;
    int32_t townX = -1, townY = -1, villageX = -1, villageY = -1;
    std::string town, village;  // record names, empty for none
  };
  Slot slots[8];
};
const SettlementSummary& LastSettlementSummary();
