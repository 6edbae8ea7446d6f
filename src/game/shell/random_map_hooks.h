// What the game reaches of the random map generator (src/randommap/), through
// one registration point that the generator's install call
// (InstallRandomMap) fills at start-up in the program and in dmtool.
//
// Unfilled, a request for a random map is logged and answered "NOTIMPL", so
// a program built without the generator refuses random maps cleanly.
#pragma once

#include <cstdint>

class CRandomBase;
class CZNMap;
class TZNRandomMapSettings;

struct RandomMapHooks {
  // Builds a new map from the settings with draws of `random` (the game's
  // synchronised generator), replacing *map (which may be null) and making
  // the new map current; null or an error name. On failure *map holds the
  // new, partly generated map.
  const char* (*generate)(TZNRandomMapSettings* settings, CZNMap** map, CRandomBase* random) = nullptr;
  // The height operations of the script functions "BlurTerrain" (the mean
  // of the cells within the radius, in 32-unit cells) and "ShowFlatTerrain"
  // (terrain type 11 on flat ground, 0 elsewhere), on the map's grids.
  void (*smoothAllHeights)(CZNMap* map, int32_t radius) = nullptr;
  void (*markFlatTerrain)(CZNMap* map) = nullptr;
};

void SetRandomMapHooks(const RandomMapHooks& hooks);
const RandomMapHooks& GetRandomMapHooks();

// The hook's generation, or "NOTIMPL" (logged) without a generator.
const char* GenerateRandomMapThroughHook(TZNRandomMapSettings* settings, CZNMap** map, CRandomBase* random);
// A map from a template with the fixed settings of the script hook: size
// 16384, teams 1 and 2 in slots 0 and 1 (race 0), no other slots, every
// kind of object present.
const char* RandomTerrainFromTemplate(const char* templateName, CZNMap** map, CRandomBase* random);

class ScriptHost;
// The map's script functions: GetMapSize and _RandomTerrain2. A new terrain
// asked for by a script is generated after the calling slice has returned
// (the map running the script is replaced), at the same game time on every
// machine.
int32_t RegisterMapSizeFunctions(ScriptHost* host);
