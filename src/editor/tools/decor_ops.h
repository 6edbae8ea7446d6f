// The decoration brush's cell operations, apart from the tool window:
// sprinkling decorations over a round brush with a density, placing one
// decoration at an exact place inside its cell, and deleting every
// decoration under the brush.
//
// A decor cell (64 map units, 16 bits) holds the type in its low byte (0
// empty) and the place inside the cell (0..255, the offset
// (4 * (i mod 16), 4 * (i / 16)) from the cell's corner) in its high byte.
// The brush is the disc of the cells at rounded-up distance at most S
// (size index 4 gives 5) around the cell point. Random draws come from the
// editor's own generator (decorations are no game state while editing).
//
// Each operation answers the screen area it changed (empty when nothing)
// and, with a view, refreshes the decoration visuals and repaints it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CRandomBase;
class CZNMap;

inline int32_t DecorBrushRadius(int32_t size) { return size == 4 ? 5 : size; }
// The brush's cell point of a map point: (p + 32) rounded down to 64.
TPoint DecorBrushCell(const TPoint& map);
// Single mode: the cell corner below the point and the place inside it, h +
// 16 l with h the x offset / 4 rounded half up (16 moves to the next cell's
// 0 when that cell lies inside the map), l likewise for y.
void DecorSingleCell(const CZNMap* map, const TPoint& point, TPoint* cell, int32_t* index);

// Brush mode: each empty cell of the disc gets, when density > r (r drawn in
// 0..99), a decoration of a type drawn from `types` at a place drawn in
// 0..255; one that leaves a unit (within (S + 1) * 64 of the cell point)
// standing on blocked ground is taken away again. Density 0 places none,
// 100 every empty cell that blocks no unit. Nothing without types.
TRect PutDecorBrush(CZNMap* map, const TPoint& cell, int32_t size, const std::vector<uint16_t>& types,
                    int32_t density, CRandomBase* random);
// Single mode: the cell's old decoration goes (its passability restored),
// then type `type` at place `index` is written and stamped.
TRect PutDecorSingle(CZNMap* map, const TPoint& cell, int32_t index, uint16_t type);
// Clears every cell of the disc (the cell alone at size 0), restoring the
// passability of what stood there.
TRect DeleteDecors(CZNMap* map, const TPoint& cell, int32_t size);
