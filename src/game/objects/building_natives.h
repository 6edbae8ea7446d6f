// The Building script type: accessors, the defensive shot and the global
// spells' effects on the map.
//
// BestTarget picks the unit a defensive building shoots at; Attack fires one
// shot paced by the building's "attack_delay" and its settlement's fire
// rate; the spell-site functions (town halls of "Stonehenge" classes) start
// and stop global spells and carry out their effects, which reach every
// player's objects on the whole map and in every holder.
// Main thread only.
#pragma once

#include <cstdint>

class CZNBuilding;
class CZNScriptObj;
class ScriptHost;

// The target choice of Building::BestTarget: null when none; the chosen
// unit's danger rises by one.
CZNScriptObj* BuildingBestTarget(CZNBuilding* building);
// GoldenRain's reward: 300 / n gold to each rewarded building's store; n
// below 1 is reported and gives nothing. Returns the number rewarded.
int32_t GoldenRain(int32_t n, bool give);
void WindOfWisdom(int32_t levels);
void FinalSacrifice(CZNBuilding* site);
void Starvation();
// The Teuton level at game time t ms when "/TeutonDisasterLevel" is 0.
int32_t TeutonLevelAt(uint32_t t);
void TeutonDisaster();
int32_t CountMages(CZNBuilding* building);

// The Building functions (building methods) and the teleport functions
// (Obj::AsTeleport, Teleport::destination, Teleport::exit_vector).
int32_t RegisterBuildingFunctions(ScriptHost* host);
int32_t RegisterTeleportFunctions(ScriptHost* host);
