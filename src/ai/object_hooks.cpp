// The computer opponent's object hooks (see object_hooks.h).
#include "ai/object_hooks.h"

#include "game/shell/ai_hooks.h"
#include "foundation/determinism_guard.h"

void AIRegisterObject(CZNUnit*) {}
void AIUnregisterObject(CZNUnit*) {}
void AIOnObjectPlaced(CZNUnit*) {}
void AIOnUnitAttacked(CZNUnit*, uint16_t) {}
void AIOnUnitPositionChanged(CZNUnit*, int32_t, int32_t, int32_t, int32_t) {}
void AIOnUnitMoved(CZNUnit*, int32_t, int32_t) {}
void AIRefreshUnitZone(CZNUnit*) {}
void AISubtractUnitStrength(CZNUnit*) {}
void AIAddUnitStrength(CZNUnit*) {}
void AIRefreshObjectGAIKA(CZNSettlement*) {}

void InstallAIObjectHooks() {}
