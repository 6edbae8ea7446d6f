// Adventure areas as the area tools see them: the process-wide list of the
// map's areas, and their drawing over the terrain as darkened, outlined
// shapes.
//
// The darkening is a scan-line fill over the area's projected outline. Its
// edges are single-precision x values stepped one row at a time (the pixels
// at the edges depend on that accumulation, so it is kept exactly); the
// fill touches only the rows and columns inside its clip rectangle and the
// surface it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CDC;
class CZNArea;

// A 16-bit 5-5-5 surface: pixel (x, y) of the surface lies at
// row0 + y * pitch + 2 * x; logical point (x, y) is surface pixel
// (x + originX, y + originY).
struct FillSurface {
  uint8_t* row0 = nullptr;
  int32_t pitch = 0;  // bytes, negative for bottom-up storage
  int32_t width = 0;
  int32_t height = 0;
  int32_t originX = 0;
  int32_t originY = 0;
};

// The darkened value of a 5-5-5 pixel: each channel * 25 / 32.
inline uint16_t DarkenPixel555(uint16_t p) {
  return static_cast<uint16_t>((((p & 0x3E0u) * 25u >> 5) & 0x3E0u) | (((p & 0x7C1Fu) * 25u >> 5) & 0x7C1Fu));
}

// Darkens the inside of the closed polygon (the last point joins the first)
// in logical coordinates, limited to `clip` (logical, inclusive) and to the
// surface. Horizontal edges are skipped; a row is filled between pairs of
// edges sorted by x, both ends included, with x truncated toward zero. Any
// vertex values are accepted (huge or negative ones only cost the rows
// inside the clip).
void FillPolygon(const TPoint* points, size_t count, const TRect& clip, const FillSurface& surface);

// The map's areas (not owned), slot cell by slot cell over the whole map:
// rows top to bottom, cells left to right, objects in cell order. An area
// deleted since the list was built has left it by the next call.
std::vector<CZNArea*>& GetAreaList();
void RebuildAreaList();
// Takes one area out of the list (it is about to be deleted).
void RemoveFromAreaList(const CZNArea* area);
// Drops the list (an area deleted outside the tools must not stay in it).
void ClearAreaList();

// Every area of the list whose screen box meets `viewport` (view
// coordinates) is darkened, within the context's clip, and outlined in grey
// (0x6318). The context draws in view coordinates.
void DrawAreas(CDC* dc, const TRect& viewport);

// The screen box of an area's shape (MapCircleScreenBox / MapRectScreenBox).
TRect AreaScreenBox(const CZNArea* area);
// The outline points of an area's shape under the projection.
void AreaOutlinePoints(const CZNArea* area, std::vector<TPoint>* points);

constexpr uint32_t kAreaOutlineColour = 0x6318;
