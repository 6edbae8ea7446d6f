// The projection between map points and screen space: x is unchanged, screen
// y = (map y * 181) >> 8 minus the terrain height at the point. The map,
// its objects, the view and scripts use it; it reads the current map's
// heights (flat ground when there is no map).
//
// Screen space is the space of the viewport and of every visible's
// rectangle; the scroll bounds keep the viewport inside the map's
// projection.
#pragma once

#include "foundation/geometry.h"

// x unchanged; y = ((y * 181) >> 8) - height (arithmetic shift).
TPoint MapToScreen(const TPoint& map);
// The map point that projects onto the screen point: x unchanged, y found
// by walking down the 32-unit rows until one projects below it, then
// interpolating between the two rows around the crossing.
TPoint ScreenToMap(const TPoint& screen);
// The same, searching up or down from a start map point's row (x of the
// start point).
TPoint ScreenToMapNear(const TPoint& screen, const TPoint& start);
// left and right unchanged; top and bottom the smaller and larger map y of
// the two top and the two bottom corners.
TRect ScreenRectToMap(const TRect& screen);
// Scroll bounds of a map rectangle: (left, (top * 181) >> 8, right - 32,
// ((bottom * 181) >> 8) - 287).
TRect MapScrollBounds(const TRect& mapRect);
