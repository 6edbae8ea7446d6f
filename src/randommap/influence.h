// The influence map and the water mask of a random map.
//
// The influence map keeps placed things apart: a coarse grid (one cell per
// 128 x 128 map units) where every seed - the border, the players' towns and
// villages, water, mountains, each object placed so far - radiates a value
// that drops by its fade per cell. A spot suits an object when the value
// there is at or below the object's limit. The water mask says, per 32-unit
// cell, whether the height layer lies exactly at the bottom (0.0).
//
// BuildInfluenceMap, StampInfluence, DescendInfluence and IsWaterCell are
// declared with the other generation phases (random_map_phases.h); this
// header adds what the generator and the tree placement need besides.
#pragma once

#include <cstdint>

class TemplateReader;

// Reads the [RandomMap] keys of the influence map and the shipyards from the
// constants ini into state->TerrainKeys. A missing key (or no constants ini)
// is logged by name and answered "NOTFOUND"; fades below 1 read 1 and above
// 7 read 7 (a cell holds a 4-bit signed fade), seeds are kept within 0 ..
// 1000 (a cell holds an 11-bit signed value). A null state only checks
// that every key is there.
const char* ReadTerrainConstants(TemplateReader* state);

// The influence value of the cell holding the map point; 0 without an
// influence map or off its grid.
int32_t InfluenceAt(const TemplateReader* state, int32_t x, int32_t y);
