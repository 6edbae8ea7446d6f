// The Query methods that act on every object of a set, or ask about it as a
// whole: delete, owner, damage and healing, orders (plain, offset, default,
// area), experience, nearest object, groups, facing, food, holders, average
// direction, party, messenger and feeding bits. Rows of
// script_api_table.cpp; the methods that only read a set (IsValid, count,
// IsEmpty, Contains, GetObjList) are in query_functions.cpp.
//
// Protocol of every handler: pop the arguments (the Query value last);
// when the query does not resolve, report "The function 'X' called for an
// uninitialized or invalid object." and push the default result, releasing
// nothing. Otherwise compact where the method says so, walk the result in
// order (handles that name no object are skipped), release the strings and
// give the value's reference on the query back, on every path.
//
// The order methods do nothing in the editor (the reference still goes
// back). They act through each object's own queue, so a script's order
// needs no player; every machine runs them alike inside script slices.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/geometry.h"

class CZNAQuery;
class CZNGroupQuery;
class CZNHolder;
class CZNMapObj;
struct ScriptStack;

#define DM_QUERY_METHOD_HANDLERS(X)                                                                           \
  X(Erase) X(SetPlayer) X(Damage) X(Heal) X(AddDefCmd) X(ClearCommands) X(KillCommand) X(AddCommand0)          \
  X(AddCommand1) X(AddCommand2) X(AddCommandOffset) X(SetCommand0) X(SetCommand1) X(SetCommand2)               \
  X(SetCommandOffset) X(DistributeExperience) X(AttackArea) X(MoveToArea) X(NearestObjPoint) X(NearestObjObj) \
  X(AddToGroup) X(RemoveFromGroup) X(RemoveFromAllGroups) X(Face) X(SetFood) X(InHolder) X(AddToHolder)         \
  X(GetAverageDirection) X(SetParty) X(SetMessengerStatus) X(SetFeeding)

#define DM_DECLARE_QUERY_METHOD(name) int32_t name(ScriptStack* s, const uint8_t* arg);
namespace query_method {
DM_QUERY_METHOD_HANDLERS(DM_DECLARE_QUERY_METHOD)
}  // namespace query_method
#undef DM_DECLARE_QUERY_METHOD

// The group of a name: the first entry of the groups registry, or null.
CZNGroupQuery* FindGroup(const char* name);
// The holder of the first settlement of the name, or null (reported with
// `format`, which takes the name). A settlement without a holder names no
// holder, so that units outside every holder never count as inside it.
CZNHolder* SettlementHolder(const char* name, const char* format);

// The no-object value of NearestObject.
constexpr uint16_t kNoNearestObject = 0xFFFF;

// The handle of the map object of `handles` nearest to (x, y) by edge
// distance (distance to its centre less its class radius), or to `other`
// when it is not null (distance between the centres less both radii). The
// first of equal distances wins; an object at 10000000 or farther is never
// chosen; handles that name no map object are skipped. kNoNearestObject
// when none qualifies. The result equals a plain walk computing every edge
// distance; the walk skips the square root of objects that cannot win.
uint16_t NearestObject(const std::deque<uint16_t>& handles, int32_t x, int32_t y, const CZNMapObj* other);

// The integer mean of the effective positions of the objects that exist
// among `handles` (dead ones included; handles naming none do not count),
// (0, 0) when none exists. The centre the offset orders keep their shape
// around.
TPoint MeanEffectivePosition(const std::deque<uint16_t>& handles);

// The offset order's point of an object at `p` for the target `t` and the
// set's centre `m`: p + (t - m), clamped into the current map's rectangle
// (both ends included, lower bound first) when `clamp`.
TPoint OffsetOrderPoint(const TPoint& p, const TPoint& t, const TPoint& m, bool clamp);
