// Notifications between squads, zones and the order queue.
//
// A zone change moves the squad between the zones' squad lists and sets
// `GAIKAIn` (and `SrcGAIKA` when it is 0); a destination change moves it
// between the lists of its old and new target and sets `DestGAIKA`.
// Without a global AI only the fields change.
//
// Stand-in: until the order queue exists, removing a squad's order only
// clears `order`.
#pragma once

#include <cstdint>

void AIOnSquadZoneChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
void AIOnSquadDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
void AIRemoveSquadOrder(uint32_t squadRef);
