#include "ai/squad_hooks.h"

#include "ai/global_ai.h"
#include "ai/squad.h"
#include "foundation/determinism_guard.h"

void AIOnSquadZoneChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone) {
  TZNSquad* squad = GetSquadByRef(squadRef);
  if (!squad) return;
  if (g_globalAI)
    g_globalAI->ChangeSquadZone(squadRef, oldZone, newZone);
  else
    squad->GAIKAIn = newZone;
  if (squad->SrcGAIKA == 0) squad->SrcGAIKA = newZone;
}

void AIOnSquadDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone) {
  TZNSquad* squad = GetSquadByRef(squadRef);
  if (!squad) return;
  if (g_globalAI) g_globalAI->ChangeSquadTarget(squadRef, oldZone, newZone);
  squad->DestGAIKA = newZone;
}

void AIRemoveSquadOrder(uint32_t squadRef) {
  if (TZNSquad* squad = GetSquadByRef(squadRef)) squad->order = -1;
}
