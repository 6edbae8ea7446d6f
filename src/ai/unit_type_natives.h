// The AI script functions on unit types and strength: the race-specific
// names of the six basic unit types (class, research, training command),
// the per-type mask of types that may still be trained, the summed unit
// strength around a point (Eval) or in a named group (EvalGroup), the best
// aim point of an area attack (Unit::BestMDPos) and whether a player's
// troops lag so far behind its enemies' in level that they need training.
//
// Strengths are the low 16 bits of EvalUnitStrength, summed over objects
// with the unit bit. Player numbers are the scripts' 1-16. Each handler
// pops its arguments (the last first), releases its strings and pushes one
// result of the row's type.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class MapSlotObj;
struct ScriptStack;

// The AI's circle query over the map's slot cells: the cells that the
// circle's bounding rectangle (clipped to the map) covers, row by row from
// the top left; a cell wholly inside the circle gives all its objects, the
// others those whose position lies inside. A `classMask` other than 0
// keeps only objects with one of its bits in their flag word (and skips
// cells whose flag union has none). `visit` must not move or delete
// objects.
// Nothing without a current map or for a negative range.
void ScanAICircle(TPoint centre, int32_t range, uint32_t classMask, void (*visit)(MapSlotObj* object, void* user),
                  void* user);

// The unit types 0..kUnitTypeCount - 1, each with a class per race.
constexpr int32_t kUnitTypeCount = 6;
// The names of type 0..5 for the race (bRome: the second race); "" outside.
const char* UnitTypeClass(int32_t nType, bool bRome);
const char* UnitTypeResearch(int32_t nType, bool bRome);
const char* UnitTypeTrainCommand(int32_t nType, bool bRome);

// CheckUEnabled: updates bit nType of *mask for the player (1-16) and
// answers it; max < 0 no limit, 0 never, else fewer than max units of the
// type's class in the army. A bad type or player leaves the mask alone and
// answers false.
bool CheckUnitEnabled(int32_t* mask, int32_t idPlayer, int32_t max, int32_t nType, bool bRome);

// Eval: the strength of the units within `range` of pt by the relation of
// their owner to the player (1-16): own, cease-fire partners, enemies. A
// player outside 1-16 sums nothing.
void EvalAround(int32_t idPlayer, TPoint pt, int32_t range, int32_t* own, int32_t* ally, int32_t* enemy);

// EvalGroup: the strength of the units of the named group; 0 without one.
int32_t EvalNamedGroup(const char* group);

// Unit::BestMDPos for the unit's handle; (-1, -1) when no squad scores
// above 3.
TPoint BestMDPosFor(uint16_t unit, int32_t mdRange, int32_t minRange, int32_t maxRange, int32_t minEval,
                    bool protectFriendly);

// NeedTraining for the player (1-16; others false).
bool PlayerNeedsTraining(int32_t idPlayer);

// --- handlers of the script rows ---
int32_t AIUType(ScriptStack* s, const uint8_t* arg);
int32_t AIUTech(ScriptStack* s, const uint8_t* arg);
int32_t AIUTrainCmd(ScriptStack* s, const uint8_t* arg);
int32_t AIUEnabled(ScriptStack* s, const uint8_t* arg);
int32_t AICheckUEnabled(ScriptStack* s, const uint8_t* arg);
int32_t AIEval(ScriptStack* s, const uint8_t* arg);
int32_t AIEvalGroup(ScriptStack* s, const uint8_t* arg);
int32_t AIUnitBestMDPos(ScriptStack* s, const uint8_t* arg);
int32_t AINeedTraining(ScriptStack* s, const uint8_t* arg);
