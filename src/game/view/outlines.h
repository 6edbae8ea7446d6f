// Outlines of map rectangles and circles as they appear on the screen under
// the projection (projection.h), and the screen boxes that contain them (for
// invalidation). Every point is clamped into the current map's rectangle
// before it is projected; without a map points are projected as they are.
// Rectangle outlines have 36 points: the vertical edges one segment each,
// the horizontal edges 16 steps that follow the terrain. Circles have 16
// segments below radius 40, 32 below 150, else 64, placed at angles
// k * 6.28 / n (6.28, not 2 pi: circles drawn in screen space stop just
// short of their start).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CDC;

struct OutlineSegment {
  int32_t x1, y1, x2, y2;
};

int32_t CircleSegmentCount(int32_t radius);

void MapRectOutlinePoints(int32_t left, int32_t top, int32_t right, int32_t bottom,
                          std::vector<TPoint>* points);
void MapCircleOutlinePoints(int32_t cx, int32_t cy, int32_t r, std::vector<TPoint>* points);
// Closed: the last segment returns to the first point.
void MapRectOutlineSegments(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            std::vector<OutlineSegment>* segments);
void MapCircleOutlineSegments(int32_t cx, int32_t cy, int32_t r,
                              std::vector<OutlineSegment>* segments);
void DrawMapRectOutline(CDC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        uint32_t colour);
void DrawMapCircleOutline(CDC* dc, int32_t cx, int32_t cy, int32_t r, uint32_t colour);
// A closed polyline through the points; empties the vector.
void DrawPolygon(CDC* dc, std::vector<TPoint>* points, uint32_t colour);
TRect MapRectScreenBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
TRect MapCircleScreenBox(int32_t cx, int32_t cy, int32_t r);
// A circle in screen space, the vertical axis scaled by 181 / 256.
void DrawIsoCircle(CDC* dc, int32_t x, int32_t y, int32_t r, uint32_t colour);
