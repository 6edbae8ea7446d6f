// Notifications between squads, zones and the order queue.
//
// A zone change moves the squad between the zones' squad lists and sets
// `GAIKAIn` (and `SrcGAIKA` when it is 0); a destination change moves it
// between the lists of its old and new target and sets `DestGAIKA`.
// Without a global AI only the fields change. Each takes a squad reference
// (bits 0-3 the player, 4-15 the index) and does nothing for a reference
// that names no squad.
#pragma once

#include <cstdint>

void AIOnSquadZoneChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
// Files the squad under its new target unless a pending send order's
// destination is its target (then nothing changes but DestGAIKA).
void AIOnSquadDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
// An old or new zone of 0 stands for the squad's DestGAIKA; the squad is
// re-filed when the two then differ.
void AIOnOrderDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
// The owner's order queue (when the player has a computer AI) cancels the
// squad's pending send order; `order` is -1 afterwards.
void AIRemoveSquadOrder(uint32_t squadRef);
