// Template spawning and group levels.
//
// A template is a unit placed on the map with the template flag: a pattern
// that map searches ignore. Spawning clones it into a real unit at the
// template's place (or into a holder) that takes over the template's names,
// group memberships and items. The computer opponent's enabling setting
// (Config.ini [system] AIEnabled) is 0 while a spawn operation runs, given
// back only around the opponent's registration of each new unit, and has its
// saved value again however the operation ends.
//
// ReduceGroup and ModLevel thin out and level a group by the game's
// difficulty (0, 1, 2).
#pragma once

#include <cstdint>

class CZNGroupQuery;
class CZNNamedObjQuery;
class CZNUnit;
class ObjList;

// One unit from the query's first member, which must exist and carry the
// template flag; null otherwise (nothing happens).
CZNUnit* SpawnNamed(CZNNamedObjQuery* query);
// One unit per live template of the group, in template order;
// `justSpawned` holds exactly them afterwards and is returned.
ObjList& SpawnGroup(CZNGroupQuery* group);
// The same, each unit put into the holder instead of the template's place.
ObjList& SpawnGroupInHolder(CZNGroupQuery* group, uint16_t holder);
// Every member carrying the unit flag and every unit template moves by
// `levels` levels (its experience set to the new level's threshold).
void ModGroupLevel(CZNGroupQuery* group, int32_t levels);
// Deletes floor(2n/3) (difficulty 0), floor(n/3) (1) or no (other) units of
// the group's n members, the first non-hero units in member order.
void ReduceGroupByDifficulty(CZNGroupQuery* group, int32_t difficulty);
