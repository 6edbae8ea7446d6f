// The random map generator's entry: a TZNRandomMapSettings record and the
// game's synchronised generator become a new map in memory.
//
// Design: one generation is one call. It checks the record before touching
// anything, resolves random races, replaces the current map by an empty one
// of the requested size and runs the phases of TemplateReader in a fixed
// order; every draw that shapes the map comes from the synchronised
// generator, in that order, so every peer builds the same map. Noise layers
// draw from seeds of their own, themselves drawn from the generator. The
// generator writes no file.
#pragma once

#include <cstdint>

class CRandomBase;
class CZNMap;
class TZNRandomMapSettings;
class TemplateReader;

// Null or an error name. "BADPARAMS" (a size the game does not load, a
// player with a race other than 0-2, no player at all) and "ACCESSDENIED"
// (a template path outside the game folder) leave *map untouched; any later
// error leaves the new, partly generated map in *map.
const char* GenerateRandomMap(TZNRandomMapSettings* settings, CZNMap** map, CRandomBase* random);

// The checks GenerateRandomMap makes before it touches anything: null,
// "BADPARAMS" or "ACCESSDENIED".
const char* CheckRandomMapSettings(const TZNRandomMapSettings& settings);

// Deletes the units that cannot stand where they are: on a blocked pass
// cell without an "initial_z" in their class, or water units off deep water.
void RemoveMisplacedObjects(CZNMap* map);

// What the last generation in this process did, for tools.
struct RandomMapSummary {
  int32_t ridges = 0;
  int32_t decors = 0;
  int32_t strongholdX[8] = {};
  int32_t strongholdY[8] = {};
  bool hasStronghold[8] = {};
  char bitmap[256] = {};
  int32_t transform = 0;
};
const RandomMapSummary& LastRandomMapSummary();

// Fills the game's registration point.
void InstallRandomMap();
