// The area route search: a chain of land and sea areas (LSAs) from one area
// to another in which every sea area holds a ship the player can use, found
// breadth first over the areas' adjacency lists in index order.
//
// A sea area's ship verdict is taken once per search (FindShipInArea) and
// cached; a land area is entered only from a sea area, a sea area only when
// it has a usable ship. When the destination stays out of reach, the sea
// area nearest the start that the search met without any ship of the player
// (the first met among equals) gets one more unit of the player's
// `shipneed`: the scripts read it as "a ship is wanted here".
//
// The search trusts nothing: area indices beyond the records, the
// placeholder area and players outside 0..15 give 0, no ship and no demand.
// Without a global AI every answer is 0 or no ship. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZNShip;

// A ship whose stored transport order equals the filter (command name and
// point) counts as usable even while it is boarding ("boardunit").
struct TBoardFilter {
  std::string command;
  int32_t x = -1;
  int32_t y = -1;
};

// The number of areas on the route found, both ends counted: 1 when source
// equals destination (any type), 0 when the types differ or there is no
// route. With a route list, the list is emptied first and receives the
// areas from source to destination.
int32_t FindAreaRoute(uint32_t source, uint32_t destination, int32_t player, const TBoardFilter& filter,
                      std::vector<uint16_t>* route);

// The first usable ship of the player in the area's ship list, or null.
// Ships that no longer exist or are dead leave the list on the way. A ship
// is usable when its running command is "idle"; "advance" when it carries
// no squad, or its squad's AI destination holds no enemy squad strength of
// the player's view; "boardunit" when its transport order equals the
// filter. No running command or any other command: not usable.
CZNShip* FindShipInArea(uint32_t area, const TBoardFilter& filter, int32_t player);
