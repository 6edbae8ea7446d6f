// Tile chains into routes, and the geometric tests on finished routes.
//
// LinearizeTilePath pulls a chain of adjacent tiles (start first) into a
// few corner points between which the straight tile line is free; the
// tests below measure where a route crosses a segment (a gate's passage
// line) and whether it crosses a rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNSPath;

// Appends corner points (tile centres) to out; the caller appends the exact
// end point. `safe` also requires the line from the corner to the candidate
// to be free. Bounded: after as many corner restarts as the chain has tiles,
// the remaining tile centres are appended as they are.
void LinearizeTilePath(const std::vector<TPoint>& tiles, std::vector<TPoint>* out, int32_t safe);

struct LineBoxWalk {
  int32_t hit = 0;
  TPoint tile{0, 0};
  TRect box;  // tile coordinates, inclusive
};
// Walks the tile line from (x0, y0) to (x1, y1) and stops at the first tile
// inside the box: hit := 1 and the tile stored.
void WalkLineToBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, LineBoxWalk* walk);

// Integer test of two segments, end points included; the crossing point in
// *at. Parallel segments cross only when they lie on one line and overlap;
// the point is then the end of the second segment lying inside the first.
bool SegmentsIntersect(const TPoint& p1, const TPoint& p2, const TPoint& q1, const TPoint& q2,
                       TPoint* at);
// True at the route's first crossing of the segment; *length is the route
// length up to it.
bool PathCrossesSegment(const CZNSPath& path, const TPoint& a, const TPoint& b, int32_t* length);
// True when the route crosses the rectangle's top, bottom, left or right side.
bool PathCrossesRect(const CZNSPath& path, const TRect& rect);
