/*
 * Keeps the squads' zone and target bookkeeping in step with the global AI and the order queue:
 * the lists move first, then the squad's own fields follow.
 */
#include "ai/squad_hooks.h"

#include "ai/ai.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "ai/squad.h"

void AIOnSquadZoneChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone) {
  TZNSquad* squad = GetSquadByRef(squadRef);
  if (!squad) return;
  if (g_globalAI)
    g_globalAI->ChangeSquadZone(squadRef, oldZone, newZone);
  else
    squad->GAIKAIn = newZone;
  // Only the first zone sticks: from 0, entering 7 sets 7, and a later move to 9 leaves it.
  if (squad->SrcGAIKA == 0) squad->SrcGAIKA = newZone;
}

void AIOnSquadDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone) {
  TZNSquad* squad = GetSquadByRef(squadRef);
  if (!squad) return;
  // A pending send order's destination stays the squad's target.
  if (g_globalAI && squad->GetOrderDest() == 0) g_globalAI->ChangeSquadTarget(squadRef, oldZone, newZone);
  squad->DestGAIKA = newZone;
}

void AIOnOrderDestChanged(uint32_t squadRef, uint16_t oldZone, uint16_t newZone) {
  TZNSquad* squad = GetSquadByRef(squadRef);
  if (!squad) return;
  // With DestGAIKA 12, a change from 0 to 12 becomes 12 to 12 and moves nothing.
  if (oldZone == 0) oldZone = squad->DestGAIKA;
  if (newZone == 0) newZone = squad->DestGAIKA;
  if (g_globalAI && oldZone != newZone) g_globalAI->ChangeSquadTarget(squadRef, oldZone, newZone);
}

void AIRemoveSquadOrder(uint32_t squadRef) {
  TZNSquad* squad = GetSquadByRef(squadRef);
  if (!squad) return;
  const CZNAI* ai = GetPlayerAI(static_cast<int32_t>(squadRef & 15));
  // Reference 0x35 means squad 3 in player 5's queue.
  if (CExecutionAI* queue = ai ? ai->GetExecution() : nullptr) queue->DeleteSquadOrder(static_cast<int32_t>((squadRef & 0xFFFF) >> 4));
  squad->order = -1;
}
