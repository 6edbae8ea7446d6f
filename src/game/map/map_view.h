// What the map and the path search ask of the view drawn above them: they
// include only this header, the view (src/game/view/) defines the
// functions. The refresh
// and the repaint do nothing while there is no map view; the pass grid and
// the decor cells change with or without one.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CZNEntity;
class CZNVisibleEntity;

// The map's grids were read again: the view's terrain and the decor
// visuals around it follow.
void RefreshViewAfterGridLoad();
// The map view draws its terrain anew (a developer picture changed).
void RebuildViewTerrain();
// Repaints a screen box of the map view.
void InvalidateMapView(const TRect& box);
// The screen box a visual covers.
TRect VisualScreenRect(const CZNVisibleEntity* visual);
// Recomputes the pass grid under an entity's footprint at (px, py).
void RebuildPassabilityForEntity(CZNEntity* entity, int32_t px, int32_t py);
// Zeroes the decor cells of the rectangle and rebuilds passability there.
void ClearDecorArea(int32_t left, int32_t top, int32_t right, int32_t bottom);
