// Small services the AI script functions share: what kind of settlement or
// building an object is, the land or sea area (LSA) of a zone, a point or
// an object, the per-player ship counts and ship needs of an area, and the
// check that a command could be given before the AI gives it.
//
// The kind tests decide by script class: a settlement is tested by the
// script class of its central building, a building by its own; a test is
// true when that class is the named class or derives from it, so data can
// add derived classes freely. Each test remembers its class once the class
// registry has it; while the registry lacks the name the test answers false
// and looks again on the next call. A missing settlement or building is
// false.
//
// The lookups and counts answer 0 without a global AI, for a zone or area
// beyond its records and for a player index outside 0..15. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZNBuilding;
class CZNScriptObj;
class CZNSettlement;
struct TUCmdInfo;

// The kinds, each with its class name(s): stronghold "BaseTownhall", Gaul
// "Townhall", Roman "RTownhall"; village "BaseVillage", Gaul "Village",
// Roman "RVillage"; outpost "Outpost", Gaul "GOutpost", Roman "ROutpost";
// shipyard "BaseShipyard"; barracks "Barrack" or "RBarracks", Gaul
// "Barrack", Roman "RBarracks".
enum AIKind : int32_t {
  kKindStronghold,
  kKindGaulStronghold,
  kKindRomeStronghold,
  kKindVillage,
  kKindGaulVillage,
  kKindRomeVillage,
  kKindOutpost,
  kKindGaulOutpost,
  kKindRomeOutpost,
  kKindShipyard,
  kKindBarrack,
  kKindGaulBarrack,
  kKindRomeBarrack,
  kKindCount
};

// The settlement's central building is of the kind (false for null).
bool IsSettlementOfKind(const CZNSettlement* settlement, AIKind kind);
// The building is of the kind (false for null).
bool IsBuildingOfKind(const CZNBuilding* building, AIKind kind);
// Forgets the remembered classes (a new class registry was loaded).
void ResetKindClasses();

// The zone's area; 0 for zone 0 and beyond the zone records.
uint16_t GetZoneLSA(uint32_t zone);
// The area of the zone at the map point (0 where there is no zone).
uint16_t GetLSAAtPoint(int32_t x, int32_t y);
// GetLSAAtPoint at the object's stored position (not its effective one);
// 0 for null.
uint16_t GetObjectLSA(const CZNScriptObj* object);

// Player p's (0..15) `shipcount` in area a.
int32_t GetPlayerShipCount(int32_t p, uint32_t a);
// The sum of `shipcount` over the players that are p's cease-fire partners
// (relation class 2; p itself is not counted).
int32_t GetAllyShipCount(int32_t p, uint32_t a);
// The same over p's enemies (relation class 4).
int32_t GetEnemyShipCount(int32_t p, uint32_t a);
// Player p's `shipneed` in area a.
int32_t GetPlayerShipNeed(int32_t p, uint32_t a);
// Sets, respectively raises by one, that `shipneed`; nothing for an area
// beyond the records, the placeholder or a player outside 0..15.
void ClearPlayerShipNeed(int32_t p, uint32_t a);
void IncPlayerShipNeed(int32_t p, uint32_t a);

// Whether the command may be given to the units (handles, in order). With
// a player-level verifier: its answer for the player owning the first of
// the units that exists and has an owner (false when none has one), so
// every machine answers alike. Otherwise true without an object-level
// verifier; else that verifier's answer for the units, run with the
// command-parameter text set to the command's "param" (cleared afterwards)
// and the rollover text set to its "rollover" (kept). A refusal may set
// *reason (null: not wanted). False for a null command.
bool CheckAICommand(const TUCmdInfo* command, const std::vector<uint16_t>& units, std::string* reason);
