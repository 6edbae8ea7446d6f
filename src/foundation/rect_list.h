// Lists of 16-bit rectangles: the window system keeps its dirty and visible
// regions in them.
//
// A list is a caller's array of `TShortRect` with a 16-bit count and a 16-bit
// capacity. Lists built by `ShortRectListAdd` hold pairwise disjoint, non-empty
// rectangles. Everything works in place without allocation.
//
// Error names: ERR_BUFFERTOOSMALL when the area given is too small for the
// result, ERR_BADPARAMS for a missing array or a count above the room.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

// The area of `a` outside `b` as four pieces (any of which may be empty):
// top = a's rows above b; bottom = a's rows below b; left and right = a's
// columns left and right of b within the rows that b spans. An empty piece is
// written as (0, 0, -1, -1).
void ShortRectSubtract(const TShortRect& a, const TShortRect& b, TShortRect* left,
                       TShortRect* top, TShortRect* right, TShortRect* bottom);

// True when `a` lies inside `b`.
bool ShortRectInside(const TShortRect& a, const TShortRect& b);

// Shifts `a`, keeping its size, so that its left is not left of bounds.left,
// then its right not right of bounds.right, then likewise top and bottom: a
// rectangle larger than the bounds ends flush with the right or bottom edge.
// True when `a` did not move.
bool ShortRectMoveInside(TShortRect* a, const TShortRect& bounds);

// Clips every rectangle to `clip`, removing the empty ones and keeping the
// order of the rest; `*count` becomes the number kept.
void ShortRectListClip(TShortRect* list, uint16_t* count, const TShortRect& clip);

// Adds `number` rectangles to a disjoint list: each is reduced by every
// rectangle already in the list and its remaining pieces are appended. Empty
// rectangles add nothing.
// ERR_BUFFERTOOSMALL when a rectangle's pieces do not fit: the list then
// holds the rectangles added before it (still disjoint, `*count` updated) and
// the failing rectangle and those after it are not recorded.
const char* ShortRectListAdd(TShortRect* list, uint16_t* count, uint16_t capacity,
                             const TShortRect* add, uint16_t number);

// Removes the area of every cutter (last to first) from the pieces, which
// occupy the start of an area of `room` rectangles; `*pieceCount` is updated.
// A piece hit by a cutter is replaced by its non-empty left, top, right and
// bottom parts, in that order. Empty pieces are dropped.
// ERR_BUFFERTOOSMALL when the results do not fit in the room: no area is lost —
// the pieces not yet cut are kept whole (they may then overlap cutters) and
// `*pieceCount` covers them.
const char* ShortRectListSubtract(TShortRect* pieces, uint16_t* pieceCount, uint16_t room,
                                  const TShortRect* cutters, uint16_t cutterCount);

// Converts any set of rectangles (they may overlap; empty ones are ignored)
// into disjoint rectangles covering exactly their union, joining rectangles
// of equal columns in consecutive bands and adjacent spans in one band.
// `*outputCount` is the output's capacity on entry and the number written on
// return. The input array is reordered and overwritten.
// ERR_BUFFERTOOSMALL when the output is full (`*outputCount` is then 0).
const char* ShortRectListMerge(TShortRect* rects, uint16_t number, TShortRect* output,
                               uint16_t* outputCount);
