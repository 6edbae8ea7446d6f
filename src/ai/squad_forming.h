// Squad forming: the rules that put a unit into a squad whenever it is
// registered with the computer opponent or moves to another zone, by
// joining a compatible squad near it, by staying where it is, or by founding
// a new squad. The same rules merge squads (the members of a squad whose
// leader joins another follow it when they can) and split them (members
// that no longer fit their squad's destination regroup among themselves).
//
// Squad key of a unit: the destination zone passed in; the state and flags
// of its current squad (else state 0 and flags SF_PEACEFUL for a civil unit,
// 0 otherwise), SF_NOAI added when the unit has unit flag 0x40000; the
// destination of the current squad's pending send order (else 0).
// A squad S is compatible with unit U when S is in U's army at index 1 or
// more, its DestGAIKA, state, flags and order destination equal U's key, it
// has fewer than 10 members, and its leader exists, is neither a hero, U nor
// a ship, is a druid exactly when U is one, has the freedom flag exactly when
// U has it, and stands within 256 map units of U (integer square root of the
// 64-bit squared distance between the effective positions).
//
// The first compatible squad by index wins. The rules recurse over members
// of a squad; every recursion walks a copy of the member list.
// Main thread only, inside the AI's hooks or script functions.
#pragma once

#include <cstdint>

class CZNUnit;
class ObjList;
class TZNSquad;

constexpr int32_t kMaxSquadMembers = 10;
constexpr int32_t kSquadJoinDistance = 256;  // map units, inclusive

// The forming rules for one unit and destination zone; the unit's squad
// afterwards, null when the unit is excluded (no-select, no owner, no army)
// or has none (a hero's follower whose hero has no squad).
TZNSquad* AssignSquad(CZNUnit* unit, uint16_t destZone);

// Re-forms the existing units of `units` (in list order, those with a player
// record) into fresh squads: each unit founds a squad in state 0xFFFF that
// later units of the same call can join when their keys match; a pending
// send order of a unit's old squad is copied to its new one. `*out` (a
// squad-list registry index, -1 none) is freed first and receives the
// founded squads (a list allocated on first use); every one of them gets
// `state` at the end.
void SquadizeUnits(const ObjList& units, int32_t* out, uint16_t state);

// `*out` is freed first, then receives the distinct squads of the existing
// units of `units` in list order (objects that are not units and units
// without a squad are skipped; a list allocated on first use).
void CollectUnitSquads(const ObjList& units, int32_t* out);
