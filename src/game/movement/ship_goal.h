// Where a ship sent to a point sails.
//
// A ship moves on the pass grid like every unit, so it reaches only the
// tiles joined to its own by free tiles: its sea. On a random map the seas
// are cut by the map's blocked border and by bands of shallow water (whose
// cells are blocked at every edge but toward deep water), so a point on
// land, in the shallows before a shipyard or on another sea is out of its
// reach, and the reached tile nearest to such a point often lies farther
// than its passengers can step ashore. A ship sent there therefore sails to
// a landing place instead: a tile of its sea with land within
// kShipLandingReach tiles, the one nearest to the point. Passengers are put
// ashore, and taken aboard, within 192 map units of the ship along either
// axis (the unboarding square), so a ship that stops within
// kShipLandingRange of a landing place has that land in its square, and a
// unit standing anywhere on a tile of it too.
//
// Coordinates are map units; tiles are 16 units (tile centre tile * 16 + 8).
// Everything here reads the current map's pass grid and terrain, as they
// are at the call, and keeps no state.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"


// Land within this many tiles (either axis) of a landing place.
constexpr int32_t kShipLandingReach = 10;
// A ship within this distance (map units) of its landing place is there.
constexpr int32_t kShipLandingRange = 16;

// Ground where a passenger can be put ashore: a free pass cell whose
// terrain is neither deep nor shallow water (a free cell in the shallows is
// a pocket closed on every side).
bool IsLandingGround(const TPoint& p);
// Whether landing ground lies within kShipLandingReach tiles (either axis)
// of p's tile.
bool NearLandingGround(const TPoint& p);

// The goal of a ship at `ship` (map units) sent to `d`:
//  - d itself when d's tile is free and joined to the ship's tile (`*landing`
//    false): the ship sails there;
//  - otherwise the centre of the landing place nearest to d (`*landing`
//    true), the first in row order of equally near ones;
//  - when its sea has no landing place, the centre of the reached tile
//    nearest to d (`*landing` true);
//  - d itself without a map (`*landing` false).
// The ship's own tile counts as free; a ship on blocked ground reaches what
// its way out (FindWayOut) leads to, though no goal lies on that way. Costs
// one pass over the map's tiles.
TPoint ShipGoal(const TPoint& ship, const TPoint& d, bool* landing);
