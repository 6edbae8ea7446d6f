// The placement functions that make a new object of a script class for a
// player:
// - Place (at a map point, or nowhere at (-1, -1)) and PlaceInHolder (into
//   the garrison of a settlement named by its map name) check their player
//   (1..16) and arguments first and report through the script error report;
// - _PlaceEx (one object, its point clamped 48 map units inside the map)
//   reports on the in-game console, _PlaceBlockEx (a block of nx by ny
//   objects, optionally added to a group) in the log;
// - _Summon queues a CZNCmdSummonObject for the local player, so every
//   machine makes the object at the command's tick through SummonObject.
// All but _Summon act at once, in the calling script's slice, on every
// machine alike. An Obj result is the new object's handle, or the invalid
// object (0xFFFF) when no script object results.
// A player number outside 1..16 never reaches the player records: every
// function refuses it with the text "Function "NAME": Player number should
// be between 1 and 16", and SummonObject makes nothing for an id outside
// 0..15 (a command from a peer carries any id).
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptStack;
struct TPoint;

namespace place_fn {
// "Place": str cls, point pt, int player (1..16) -> Obj.
int32_t Place(ScriptStack* s, const uint8_t*);
// "PlaceInHolder": str cls, str settlement, int player (1..16) -> Obj.
int32_t PlaceInHolder(ScriptStack* s, const uint8_t*);
// "_PlaceEx": "Obj, str cls, int x, int y, int player".
int32_t PlaceEx(ScriptStack* s, const uint8_t*);
// "_PlaceBlockEx": "void, str cls, int player, int x, int y, int nx, int ny,
// int deltax, int deltay", and the same with a last "str group".
int32_t PlaceBlockEx(ScriptStack* s, const uint8_t*);
int32_t PlaceBlockExGroup(ScriptStack* s, const uint8_t*);
// "_Summon": "void, str cls, int x, int y, int player".
int32_t Summon(ScriptStack* s, const uint8_t*);
}  // namespace place_fn

// Makes an object of the script class `cls` for player id `id` (0..15) at
// `pt`: a script object is owned, placed and announced to the computer
// opponent, and its handle returned; another kind of object is put at the
// point and 0xFFFF returned. No object (unknown class, id outside 0..15):
// 0xFFFF. The summon command's Execute.
uint16_t SummonObject(const char* cls, int32_t id, const TPoint& pt);
