// Group dispatch: a player's (or a script's) order reaches many objects at
// once. ExecuteGroupCommand splits a selection into subgroups of units that
// stand together (SubdivideGroup), splits each by script class, resolves
// the default command per class and dispatches it; DispatchGroupCommand
// gives one described command to every object of a group (or runs the
// description's group dispatch script once), keeping the group's shape when
// the description asks for it, unloading a ship first, letting a research
// command interrupt what an object does and running immediate commands at
// once.
//
// Runs inside a command at a tick or inside a script function: the only
// chance is the game's sync generator, drawn in object order. Class groups
// go in byte order of the class names. Handles that do not resolve are
// skipped.
//
// Every entry takes the issuing player's number (-1: none, an order of the
// game's own scripts). A player's order reaches only the objects that
// player may order (PlayerMayOrder); the others are dropped from the list
// before anything is drawn or dispatched, so a selection of another
// player's units (which a player may hold to look at them) obeys nobody,
// and every machine drops the same objects.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNScriptObj;
struct TUCmdInfo;

// The centre of the group being dispatched (set by the callers).
extern TPoint g_groupCentre;

// True when `player` may order the object: no issuing player (-1), the
// object's owner, a player the owner shares control with (relation bit
// 0x20, mirrored in the owner's control mask), or anybody for a building of
// the "Stonehenge" class (a spell site every player may use). False for a
// null object.
bool PlayerMayOrder(int32_t player, const CZNScriptObj* object);
// The handles of `list` that `player` may order, in list order.
std::vector<uint16_t> OrderableBy(const std::vector<uint16_t>& list, int32_t player);

// The subgroups, the one created last first. The spread is [GamePlay]
// SubdivDelta, or 45 * IntSqrt(n - 1) when larger.
void SubdivideGroup(const std::vector<uint16_t>& list, std::vector<std::vector<uint16_t>>* out);
int32_t SubdivideSpread(uint32_t count);
// The member's target when the description keeps offsets: a unit in a
// holder scatters by up to `spread`; others keep their offset from the
// group centre; clamped into the map rectangle of the view's scroll bounds.
void ComputeMemberTarget(uint16_t object, TPoint* point, int32_t spread);
void DispatchGroupCommand(const std::vector<uint16_t>& group, TUCmdInfo* info, const TPoint& point,
                          uint16_t target, int32_t replace, uint8_t modifier, int32_t player);
void IssueGroupCommand(uint16_t object, TUCmdInfo* info, const TPoint& point, uint16_t target,
                       int32_t replace, uint8_t modifier, int32_t player);
// Whether a target suits a group in the ship (*unboard: the ship unloads
// first).
bool CheckUnboardTarget(uint16_t ship, int32_t kind, uint16_t target, int32_t x, int32_t y, bool* unboard);
void IssueUnboard(const std::vector<uint16_t>& group, int32_t x, int32_t y, int32_t replace);
// The default order of a list of objects.
void ExecuteGroupCommand(const std::vector<uint16_t>& list, const TPoint& point, uint16_t target,
                         int32_t replace, uint8_t modifier, int32_t player);
// The integer mean of the effective positions of the objects that exist.
TPoint GroupCentreOf(const std::vector<uint16_t>& list);
