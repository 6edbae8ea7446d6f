// The terrain renderer: draws the terrain of a screen rectangle into a 16-bit
// 5-5-5 image (the terrain cache of the map's terrain object).
//
// Two stages per 32-pixel column. First the flat picture: 64-unit terrain
// cells composed from the textures of their corner types and the transition
// masks, in flat space (x = map x, row = map y * 181 / 256). Then the column
// renderer lifts each 32-unit band of that picture by the terrain heights
// (a band is the trapezoid between its projected top and bottom edges) and
// shades it by the terrain light through two tables. Bands are drawn north
// to south, so nearer terrain covers farther terrain; bands that face away
// draw nothing. A flat, evenly lit band is copied instead of resampled.
//
// Every flat pixel is a function of its map x and flat row alone (the map
// row is the first one projecting to that flat row), so rendering a
// rectangle in pieces gives the same pixels as rendering it whole.
//
// The renderer reads the terrain grids through TerrainCells (types per
// 64-unit cell, heights and light per 32-unit vertex); indices are clamped
// into the grids, so the map's last column and row stand in for their
// missing neighbours. Light values above 31 read 31.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNTerrainType;
class TransitionMasks;

// shade(v, L) = clamp(v + v * (L - 16) / 20, 0, 31) for 5-bit v and light L
// (0 to 31); light 16 keeps the colour.
struct ShadeTables {
  uint16_t red[32][32];          // shade(r, L) << 10
  uint16_t greenBlue[32][1024];  // shade(g, L) << 5 | shade(b, L)

  void Build();
  static int32_t Shade(int32_t v, int32_t light);
  uint16_t Apply(uint16_t pixel, int32_t light) const {
    return static_cast<uint16_t>(red[light][pixel >> 10 & 31] | greenBlue[light][pixel & 0x3FF]);
  }
};

// What the renderer reads of the terrain grids.
class TerrainCells {
 public:
  virtual ~TerrainCells() = default;
  // Type index (0 to 15) of the 64-unit cell; column and row lie inside
  // TypeColumns() x TypeRows().
  virtual int32_t TypeCell(int32_t column, int32_t row) const = 0;
  // Height (0 to 255) and light (0 to 31) of the 32-unit grid cell.
  virtual int32_t HeightCell(int32_t column, int32_t row) const = 0;
  virtual int32_t LightCell(int32_t column, int32_t row) const = 0;
  virtual int32_t TypeColumns() const = 0;
  virtual int32_t TypeRows() const = 0;
  virtual int32_t VertexColumns() const = 0;
  virtual int32_t VertexRows() const = 0;
  // The map rectangle in map units.
  virtual TRect MapRect() const = 0;
};

// Plain arrays as grids: tests, tools and benchmarks.
class ArrayTerrainCells : public TerrainCells {
 public:
  // A map of width x height units (cells rounded up).
  ArrayTerrainCells(int32_t width, int32_t height);
  int32_t TypeCell(int32_t c, int32_t r) const override { return types[size_t(r) * typeColumns + c]; }
  int32_t HeightCell(int32_t c, int32_t r) const override {
    return heights[size_t(r) * vertexColumns + c];
  }
  int32_t LightCell(int32_t c, int32_t r) const override {
    return light[size_t(r) * vertexColumns + c];
  }
  int32_t TypeColumns() const override { return typeColumns; }
  int32_t TypeRows() const override { return typeRows; }
  int32_t VertexColumns() const override { return vertexColumns; }
  int32_t VertexRows() const override { return vertexRows; }
  TRect MapRect() const override { return TRect{0, 0, width - 1, height - 1}; }

  void SetType(int32_t c, int32_t r, uint8_t v) { types[size_t(r) * typeColumns + c] = v; }
  void SetHeight(int32_t c, int32_t r, uint8_t v) { heights[size_t(r) * vertexColumns + c] = v; }
  void SetLight(int32_t c, int32_t r, uint8_t v) { light[size_t(r) * vertexColumns + c] = v; }

  int32_t width, height;
  int32_t typeColumns, typeRows, vertexColumns, vertexRows;
  std::vector<uint8_t> types, heights, light;  // light starts at 16
};

class TerrainRenderer {
 public:
  // Nothing is owned; `types` points at CZNTerrainType::kTableSize records.
  TerrainRenderer(const TerrainCells* cells, const CZNTerrainType* types,
                  const TransitionMasks* masks, const ShadeTables* shades);

  // The terrain's animation step count (animated transitions).
  void SetAnimationStep(int32_t step) { m_animationStep = step; }

  // Composes the flat picture of the map rectangle (left..right,
  // top..bottom) into `target` (`pitch` pixels per row): pixel column =
  // map x - left, row = flat y - top * 181 / 256. The terrain overlays
  // (highlights.h) are drawn over it.
  void RenderFlatStrip(uint16_t* target, int32_t pitch, int32_t left, int32_t top,
                       int32_t right, int32_t bottom) const;
  // The terrain overlays over a composed flat strip.
  void DrawOverlaysOnStrip(uint16_t* target, int32_t pitch, int32_t left, int32_t top, int32_t right,
                           int32_t bottom) const;

  // Renders screen rectangle (left..right, top..bottom) into the image that
  // shows `imageRect` (screen space; pixel (0, 0) = its top-left). Left and
  // right widen to multiples of 4, then everything is cut to imageRect.
  // Pixels no band reaches (above the map's top edge) become black.
  void RenderRect(uint16_t* image, int32_t pitch, const TRect& imageRect, int32_t left,
                  int32_t top, int32_t right, int32_t bottom) const;

  // One column: pixel columns xa..xb (screen = map x) of the 32-unit column
  // at columnLeft, bands firstBand..lastBand (their top map rows), drawn
  // from the flat strip (32 pixels wide, row 0 = flat row of firstBand)
  // into the image, rows clipped to clipTop..clipBottom.
  void RenderColumn(const uint16_t* strip, int32_t columnLeft, int32_t xa, int32_t xb,
                    int32_t firstBand, int32_t lastBand, uint16_t* image, int32_t pitch,
                    const TRect& imageRect, int32_t clipTop, int32_t clipBottom) const;

  // Height and light at a 32-unit vertex, clamped into the grid.
  int32_t HeightAt(int32_t column, int32_t row) const;
  int32_t LightAt(int32_t column, int32_t row) const;

 private:
  int32_t TypeAt(int32_t column, int32_t row) const;
  void ComposeRow(uint16_t* out, int32_t flatY, int32_t mapY, int32_t left, int32_t right) const;
  void Blend(uint16_t* out, int32_t count, const uint16_t* texture, const uint8_t* mask) const;

  const TerrainCells* m_cells;
  const CZNTerrainType* m_types;
  const TransitionMasks* m_masks;
  const ShadeTables* m_shades;
  int32_t m_animationStep = 0;
};
