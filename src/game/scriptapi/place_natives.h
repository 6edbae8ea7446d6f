// The placement functions that make a new object of a script class for a
// player: Place (at a map point, or nowhere at (-1, -1)) and PlaceInHolder
// (into the garrison of a settlement named by its map name). Both act at
// once, in the calling script's slice, on every machine alike; errors go to
// the script error report and the result is the invalid object.
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptStack;

namespace place_fn {
// "Place": str cls, point pt, int player (1..16) -> Obj.
int32_t Place(ScriptStack* s, const uint8_t*);
// "PlaceInHolder": str cls, str settlement, int player (1..16) -> Obj.
int32_t PlaceInHolder(ScriptStack* s, const uint8_t*);
}  // namespace place_fn
