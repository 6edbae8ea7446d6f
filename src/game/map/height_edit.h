// Height editing and terrain light.
//
// Heights (0..255) and light (0..31, 16 neutral) are 8-bit values per
// 32-unit cell in the terrain's grids. An edit copies the heights into a
// process-wide work buffer (1024 x 1024 cells, the largest map), writes the
// wanted heights and marks (0 untouched, 1 fixed, 255 changed or released),
// lets AdjustHeights limit every slope between neighbouring cells to 20 and
// commits the result, with the water fix-up of terrain types around raised
// ground (types 12 and 13 are water, 13 deep; raised water becomes 11).
// Light is then derived from the heights: ComputeLight is the standard
// model, PreLit and RayOfLight the directional ones of the script functions.
//
// Rectangles are map units, inclusive, and are clamped to the map.
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "game/map/zn_grid.h"

class CZNMap;

// Copies the map's heights into the work buffer and zeroes the marks.
void SnapshotHeights(CZNMap* map, uint8_t** heightsOut, uint8_t** marksOut);
// The smoothing pass; the rectangle grows to everything it changed.
void AdjustHeights(CZNMap* map, TRect* rect);
void ProcessQueue(CZNMap* map, TRect* rect);
// Writes the work buffer back over the rectangle; with water, fixes the
// terrain types around raised ground (and the rectangle grows to them).
void CommitHeightEdits(CZNMap* map, TRect* rect, bool withWater);
// Sets the rectangle to one height and runs the whole chain, light included.
void FlattenTerrain(CZNMap* map, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    int32_t height, TRect* rectOut);

// Standard light over a rectangle: 16 on the last column and row, else
// min(max(h - (right + lower) / 2 + 16, 0), 21).
void ComputeLight(const ZNGrid32x8& heights, ZNGrid32x8* light, int32_t left, int32_t top,
                  int32_t right, int32_t bottom);
// Directional light models; a zero direction changes nothing and answers
// "BADPARAMS" (the script function reports it as a script error).
const char* PreLit(const ZNGrid32x8& heights, ZNGrid32x8* light, const TRect& rect,
                   int32_t ambient, int32_t dx, int32_t dy, int32_t dz);
const char* RayOfLight(const ZNGrid32x8& heights, ZNGrid32x8* light, const TRect& rect,
                       int32_t ambient, int32_t dx, int32_t dy, int32_t dz);

// Terrain tests on 64-unit cells of the map's terrain types.
bool IsWaterSurrounded(const CZNMap* map, int32_t x, int32_t y);
bool NearDeepWater(const CZNMap* map, int32_t x, int32_t y);
