// Projection between map units and screen space (the map view's space):
// screen x = map x, screen y = map y * 181 / 256 minus the terrain height at
// the point. The map, its objects, scripts and the view all use it.
//
// Searches look only at the current map's rows and never divide by a zero or
// negative difference: where the terrain is too steep to interpolate they
// answer the row they reached. Without a current map heights read 0.
#pragma once

#include "foundation/geometry.h"

// (x, ((y * 181) >> 8) - height(x, y)); the shift rounds towards minus
// infinity.
TPoint MapToScreen(const TPoint& point);
// The map point under a screen point: x unchanged, y by a downward search
// in 32-unit rows from ((sy * 362) >> 8) rounded down to 32, interpolated
// between the two rows around the crossing.
TPoint ScreenToMap(const TPoint& screen);
// The same, x of `start` and a search up or down from start's row (the fog
// of war uses it).
TPoint ScreenToMapNear(const TPoint& screen, const TPoint& start);
// left and right unchanged; top the smaller map y of the top corners,
// bottom the larger of the bottom corners.
TRect ScreenRectToMap(const TRect& rect);
