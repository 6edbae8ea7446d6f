// Forests and the height operations of the random map.
//
// PlaceTrees (random_map_phases.h) marks the cells of a noise layer where
// trees stand, gives neighbouring trees the same kind so that woods come out
// as patches of one species, and writes each tree into the map's decor grid.
// The height operations below serve the script functions "BlurTerrain" and
// "ShowFlatTerrain" through the random map hooks.
#pragma once

#include <cstdint>

class CZNMap;

// Replaces the height of each 32-unit cell of the rectangle (left, top,
// right, bottom in 32-unit cells, clamped to the map) by the integer mean of
// the cells within `radius` around it that lie on the map, itself excluded.
// Cells are taken row by row; later cells see the smoothed heights. The cost
// does not grow with the radius. A radius below 1 changes nothing.
void SmoothHeights(CZNMap* map, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius);
// SmoothHeights over the whole map.
void SmoothAllHeights(CZNMap* map, int32_t radius);
// Terrain type 11 on each 64-unit cell whose last inner height cell equals
// its left, upper and upper-left neighbours, else type 0.
void MarkFlatTerrain(CZNMap* map);

// The decor type a tree gets when no tree group or sub-group gives one.
constexpr uint16_t kDefaultTreeDecor = 13;
