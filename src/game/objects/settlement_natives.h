// The Settlement script type's functions (==, =, GetSettlement and the
// Settlement:: and Building:: entity-point functions), registered by type
// ids. Invalid settlements report "The function '%s' called for an
// uninitialized or invalid object." with each function's label and push
// its default; an invalid second object argument reports "Parameter #1 in
// function '%s' is uninitialized or invalid object." and is tested first.
#pragma once

#include <cstdint>

class CZNBuilding;
class CZNSettlement;
class ScriptHost;
struct TPoint;

int32_t RegisterSettlementFunctions(ScriptHost* host);

// A random entity point of type t of the building as a map point (points
// outside the map's view rectangle or the map are dropped); (-1, -1) when
// it has none.
TPoint RandomEntityPoint(CZNBuilding* building, int32_t type);
// A random building of the settlement whose entity has points of type t.
CZNBuilding* RandomBuildingWithPoints(CZNSettlement* settlement, int32_t type);
// Among buildings with exit or launch points, the one with the largest
// damage taken above 0 (the first on ties), or null.
CZNBuilding* MostDamagedBuilding(CZNSettlement* settlement);
// The nearest enter and exit point (entity point type 12, the type of
// Building::GetEnterExit) of the settlement's buildings to p, the first
// found winning ties; (-1, -1) when none.
TPoint FindNearEnterExit(CZNSettlement* settlement, const TPoint& p);
