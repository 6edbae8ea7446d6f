#include "game/objects/settlement_natives.h"

#include "foundation/geometry.h"

#include "foundation/determinism_guard.h"

int32_t RegisterSettlementFunctions(ScriptHost*) { return 0; }
TPoint RandomEntityPoint(CZNBuilding*, int32_t) { return TPoint{-1, -1}; }
CZNBuilding* RandomBuildingWithPoints(CZNSettlement*, int32_t) { return nullptr; }
CZNBuilding* MostDamagedBuilding(CZNSettlement*) { return nullptr; }
TPoint FindNearEnterExit(CZNSettlement*, const TPoint&) { return TPoint{-1, -1}; }
