// What the map asks of the game's rules, which stand above it: the map
// includes only this header, the rules (src/game/gameplay/) define the
// functions.
#pragma once

#include <cstdint>

class CZNFeeder;
class CZNPersistStream;

// The map's food chain: made with the map, stored with it, deleted with it.
CZNFeeder* NewMapFeeder();
void PersistMapFeeder(CZNFeeder* feeder, CZNPersistStream* stream);
void DeleteMapFeeder(CZNFeeder* feeder);

// Creates both conversation registries (replacing earlier ones) and loads
// them from the game's and the map's conversation folders (null folders:
// both stay empty). Both are loaded whatever the first gives; returns null
// or the first listing error ("global conversations load error" or "local
// conversations load error" is logged).
const char* CreateConvRegistries(const char* gameFolder, const char* mapFolder);
void DeleteConvRegistries();

// The see flags of the running game's record of a player; false without a
// running game or such a record.
bool GetGamePlayerSeeFlags(int32_t player, uint32_t* flags);
