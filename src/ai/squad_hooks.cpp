#include "ai/squad_hooks.h"

#include "ai/squad.h"
#include "foundation/determinism_guard.h"

void AIOnSquadZoneChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone) {
  (void)oldZone;
  TZNSquad* squad = GetSquadByRef(squadRef);
  if (!squad) return;
  squad->GAIKAIn = newZone;
  if (squad->SrcGAIKA == 0) squad->SrcGAIKA = newZone;
}

void AIOnSquadDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone) {
  (void)oldZone;
  if (TZNSquad* squad = GetSquadByRef(squadRef)) squad->DestGAIKA = newZone;
}

void AIRemoveSquadOrder(uint32_t squadRef) {
  if (TZNSquad* squad = GetSquadByRef(squadRef)) squad->order = -1;
}
