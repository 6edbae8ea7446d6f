// Passability: the map's pass grid (16-unit cells, a set bit is blocked)
// kept in line with the terrain, the map objects and the decorations, and
// the placement test of an entity.
//
// Footprints are 1-bit grids of 16-unit cells over 2048 x 2048 units of an
// entity's image space, whose (1016, 1032) stands on the entity's position.
// A footprint cell (cx, cy) of an entity at map point P lies at the screen
// point MapToScreen(P) + (cx - 1016, ((1032 - cy) * 181) >> 8); the pass
// cell it blocks is the map point under it. Screen points are clamped into
// the map's scroll rectangle first (computed from the map, never from a
// view: game state, so a run without a view blocks the same cells). Each column
// of a footprint is filled between successive projected rows, so a tall
// footprint leaves no gaps where the projection stretches it.
//
// The decor grid holds v per 64-unit cell: type v & 0xFF, and the sub-cell
// offset SubcellOffsets[v >> 8] from the cell's corner.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "game/map/map_view.h"

class CZNEntity;
class CZNMap;
class MapSlotObj;
template <uint32_t C, uint32_t B>
class ZNGrid;

// The 256 sub-cell offsets: (4 * (k mod 16), 4 * (k div 16)); filled at
// start-up and only read afterwards.
extern TPoint SubcellOffsets[256];

// Computes an entity's footprint bounds when not yet done: the smallest and
// greatest set cell, widened by 16 (2047, 2047, 0, 0 without footprint).
void UpdateFootprintBounds(CZNEntity* entity);
// Sets the pass bits under the footprint of `entity` at (px, py), only for
// map points inside the clip rectangle.
void StampEntityFootprint(CZNEntity* entity, int32_t px, int32_t py, const TRect& clip);
// The footprint of decor type v & 0xFF at (x, y) + the offset of v >> 8,
// into `pass` (the current map's, or another of its size), clipped to the
// map.
void StampDecorFootprint(uint32_t value, int32_t x, int32_t y, ZNGrid<16, 1>* pass = nullptr);
// Recomputes the pass grid over a map rectangle (clamped to the map).
void RebuildPassability(int32_t left, int32_t top, int32_t right, int32_t bottom);
// RebuildPassabilityForEntity: game/map/map_view.h.
// The map rectangle a footprint can cover at (px, py).
TRect FootprintMapRect(CZNEntity* entity, int32_t px, int32_t py);
// Stamps the footprint of the object's entity at its position into the
// pass grid, clipped to the rectangle its footprint bounds give, and
// returns that rectangle; {0, 0, -1, -1} (nothing stamped) for an object
// without a footprint.
TRect GetObjectMapRect(MapSlotObj* object);
// ClearDecorArea: game/map/map_view.h.
// 1 when the entity may stand at (px, py), else 0. `editor` selects the
// editor's blocking mask (units only; buildings too during play).
int32_t TestEntityPlacement(CZNEntity* entity, int32_t px, int32_t py, bool editor = false);
