// Notifications between squads, zones and the order queue.
//
// Stand-in: until the zone bookkeeping and the order queue exist, the
// notifications only set the squad's fields: a zone change sets `GAIKAIn`
// (and `SrcGAIKA` when it is 0), a destination change sets `DestGAIKA`, and
// removing a squad's order clears `order`.
#pragma once

#include <cstdint>

void AIOnSquadZoneChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
void AIOnSquadDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
void AIRemoveSquadOrder(uint32_t squadRef);
