// The terrain renderer (see terrain_render.h).
#include "game/view/terrain_render.h"

#include <algorithm>
#include <cstring>

#include "game/view/highlights.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_type.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"

// Light 16 leaves a component unchanged. For v = 20, light 0 gives 20 - 16 = 4, while light 31
// gives 20 + 15 = 35, clamped to 31 so that it still fits five bits.
int32_t ShadeTables::Shade(int32_t v, int32_t light) {
  return std::clamp(v + (v * (light - 16)) / 20, 0, 31);
}

// Splitting a 555 pixel into red and green-blue needs 32 and 1024 entries per light level instead
// of 32768. Results are stored already shifted into place, so the two halves can be combined
// directly.
void ShadeTables::Build() {
  for (int32_t light = 0; light < 32; ++light) {
    int32_t shade[32];
    for (int32_t v = 0; v < 32; ++v) shade[v] = Shade(v, light);
    for (int32_t r = 0; r < 32; ++r) red[light][r] = static_cast<uint16_t>(shade[r] << 10);
    for (int32_t gb = 0; gb < 1024; ++gb)
      greenBlue[light][gb] = static_cast<uint16_t>(shade[gb >> 5] << 5 | shade[gb & 31]);
  }
}

// Sizes round up: a width of 100 gives 2 type columns and 4 vertex columns. Members are
// initialised in declaration order, so the counts must be declared before the vectors sized from
// them. Light starts at 16, the neutral level.
ArrayTerrainCells::ArrayTerrainCells(int32_t w, int32_t h)
    : width(std::max(w, 1)),
      height(std::max(h, 1)),
      typeColumns((width + 63) / 64),
      typeRows((height + 63) / 64),
      vertexColumns((width + 31) / 32),
      vertexRows((height + 31) / 32),
      types(size_t(typeColumns) * typeRows, 0),
      heights(size_t(vertexColumns) * vertexRows, 0),
      light(size_t(vertexColumns) * vertexRows, 16) {}

// The arguments are kept as pointers, not copied, so they must outlive the renderer.
TerrainRenderer::TerrainRenderer(const TerrainCells* cells, const CZNTerrainType* types,
                                 const TransitionMasks* masks, const ShadeTables* shades)
    : m_cells(cells), m_types(types), m_masks(masks), m_shades(shades) {}

// Positions outside the grid repeat the nearest edge cell, which lets callers ask for the right
// and lower neighbours of the last cell. The mask keeps the result within the 16 bits ComposeRow
// uses for types.
int32_t TerrainRenderer::TypeAt(int32_t column, int32_t row) const {
  column = std::clamp(column, 0, m_cells->TypeColumns() - 1);
  row = std::clamp(row, 0, m_cells->TypeRows() - 1);
  return m_cells->TypeCell(column, row) & 15;
}

int32_t TerrainRenderer::HeightAt(int32_t column, int32_t row) const {
  column = std::clamp(column, 0, m_cells->VertexColumns() - 1);
  row = std::clamp(row, 0, m_cells->VertexRows() - 1);
  return m_cells->HeightCell(column, row) & 255;
}

// Clamping to 0..31 keeps the value a valid light index for the shade tables.
int32_t TerrainRenderer::LightAt(int32_t column, int32_t row) const {
  column = std::clamp(column, 0, m_cells->VertexColumns() - 1);
  row = std::clamp(row, 0, m_cells->VertexRows() - 1);
  return std::clamp(m_cells->LightCell(column, row), 0, 31);
}

// Per 5-bit component: c = T * m + D * (31 - m) + 16, result (c + (c >> 5)) >> 5.
void TerrainRenderer::Blend(uint16_t* out, int32_t count, const uint16_t* texture,
                            const uint8_t* mask) const {
  // ConvertMask writes a marker across the whole row, so the first byte tells it whatever column
  // the run starts at.
  if (mask[0] == TerrainMask::kTransparentRow) return;
  if (mask[0] == TerrainMask::kOpaqueRow) {
    std::memcpy(out, texture, size_t(count) * 2);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t m = mask[i], n = 31 - m;
    const uint32_t t = texture[i], d = out[i];
    // The added c >> 5 makes division by 31 come out right. With m = 0 and D = 20, c is 636: a
    // plain shift would give 19, while (636 + 19) >> 5 gives 20, leaving the target unchanged.
    const uint32_t r = ((t >> 10) & 31) * m + ((d >> 10) & 31) * n + 16;
    const uint32_t g = ((t >> 5) & 31) * m + ((d >> 5) & 31) * n + 16;
    const uint32_t b = (t & 31) * m + (d & 31) * n + 16;
    out[i] = static_cast<uint16_t>(((r + (r >> 5)) >> 5) << 10 | ((g + (g >> 5)) >> 5) << 5 |
                                   ((b + (b >> 5)) >> 5));
  }
}

// Builds one unshaded, unraised row of ground. flatY picks the texture row, while mapY picks the
// cell and the mask row.
void TerrainRenderer::ComposeRow(uint16_t* out, int32_t flatY, int32_t mapY, int32_t left,
                                 int32_t right) const {
  // Runs stop at cell edges, so 64 pixels are enough.
  uint16_t texture[64];
  const int32_t cellRow = mapY >> 6;
  const int32_t parity = cellRow & 1;
  // Scales the 64 map rows of a cell to mask rows 0 to 44, which is why masks need at least 45
  // rows.
  const int32_t maskRow = ((mapY & 63) * 181) >> 8;
  for (int32_t x0 = left; x0 <= right;) {
    const int32_t cellColumn = x0 >> 6;
    const int32_t x1 = std::min(right, (cellColumn << 6) + 63);
    const int32_t n = x1 - x0 + 1;
    uint16_t* dst = out + (x0 - left);
    const int32_t corner[4] = {TypeAt(cellColumn, cellRow), TypeAt(cellColumn + 1, cellRow),
                               TypeAt(cellColumn + 1, cellRow + 1),
                               TypeAt(cellColumn, cellRow + 1)};
    // The lowest corner type fills the run opaquely; higher types are then blended over it in
    // ascending order, so the order decides what ends up on top.
    const int32_t base = std::min({corner[0], corner[1], corner[2], corner[3]});
    m_types[base].Fetch(flatY, x0, n, dst);
    // The higher types present, ascending.
    uint32_t present = 0;
    for (int32_t c : corner)
      if (c > base) present |= 1u << c;
    for (int32_t j = base + 1; j < 16; ++j) {
      if (!(present & (1u << j))) continue;
      // One bit per corner holding type j. Corners {2, 5, 5, 2} give 0110 for j = 5, and the mask
      // column is the complement, 9. Since j is at one corner at least and the base at another,
      // the column stays within 1 to 14.
      const int32_t code = (corner[0] == j) << 3 | (corner[1] == j) << 2 |
                           (corner[2] == j) << 1 | (corner[3] == j);
      const CZNTerrainType& type = m_types[j];
      if (const TerrainMask* mask = m_masks->Get(type.transition + parity, code ^ 15)) {
        type.Fetch(flatY, x0, n, texture);
        Blend(dst, n, texture, mask->Row(maskRow) + (x0 & 63));
      }
      const int32_t edge = type.transitionTerrain;
      if (edge < 0 || edge >= CZNTerrainType::kTableSize) continue;
      // An animated edge uses the computed rows: step 17 is frame 3, and with parity 1 that is row
      // 4 + 6 + 1 = 11. Otherwise the edge terrain's own mask row is used.
      const int32_t row = type.animateTransition ? 4 + 2 * (m_animationStep % 14) + parity
                                                 : m_types[edge].transition + parity;
      if (const TerrainMask* mask = m_masks->Get(row, code ^ 15)) {
        m_types[edge].Fetch(flatY, x0, n, texture);
        Blend(dst, n, texture, mask->Row(maskRow) + (x0 & 63));
      }
    }
    x0 = x1 + 1;
  }
}

void TerrainRenderer::RenderFlatStrip(uint16_t* target, int32_t pitch, int32_t left, int32_t top,
                                      int32_t right, int32_t bottom) const {
  if (right < left || bottom < top) return;
  const int32_t flatTop = (top * 181) / 256;
  const int32_t flatBottom = (bottom * 181) / 256;
  // Rounding up finds where a flat row begins: row 45 gives (11520 + 180) / 181 = 64, the first
  // map row of the next cell.
  for (int32_t f = flatTop; f <= flatBottom; ++f) {
    // The first map row that projects to this flat row.
    const int32_t mapY = f >= 0 ? (f * 256 + 180) / 181 : 0;
    ComposeRow(target + size_t(f - flatTop) * pitch, f, mapY, left, right);
  }
  // Overlays go in before RenderColumn samples the strip, so they follow the heights and shading
  // of the ground.
  if (GetTerrainOverlayCount()) DrawOverlaysOnStrip(target, pitch, left, top, right, bottom);
}

// The debug overlays draw through a context on a copy of the composed
// strip (origin at its top-left), which then goes back into the strip.
void TerrainRenderer::DrawOverlaysOnStrip(uint16_t* target, int32_t pitch, int32_t left, int32_t top,
                                          int32_t right, int32_t bottom) const {
  const int32_t width = right - left + 1;
  const int32_t rows = ((bottom * 181) / 256) - ((top * 181) / 256) + 1;
  // The size must fit CBitmap's 16-bit dimensions, and a row must fit the strip's pitch. On this
  // or a later failure the strip simply keeps its ground without overlays.
  if (width < 1 || rows < 1 || width > 32767 || rows > 32767 || width > pitch) return;
  CBitmap bitmap;
  if (bitmap.Create(static_cast<int16_t>(width), static_cast<int16_t>(rows), PIXEL_TYPE_555, nullptr, 1, 0)) return;
  ScopedMemLock lock(bitmap.GetPixelBlock());
  if (!lock) return;
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(bitmap.PixelAddress(0, y), target + size_t(y) * pitch, size_t(width) * 2);
  {
    // The inner scope ends the context before the pixels are copied back.
    CMemoryDC dc(&bitmap);
    DrawTerrainOverlays(&dc, TRect{left, top, right, bottom});
  }
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(target + size_t(y) * pitch, bitmap.PixelAddress(0, y), size_t(width) * 2);
}

// Stretches one 32-pixel column of the flat strip over the height grid, band by band. xa to xb
// must lie within the column that starts at columnLeft, and the strip must start at firstBand.
void TerrainRenderer::RenderColumn(const uint16_t* strip, int32_t columnLeft, int32_t xa,
                                   int32_t xb, int32_t firstBand, int32_t lastBand,
                                   uint16_t* image, int32_t pitch, const TRect& imageRect,
                                   int32_t clipTop, int32_t clipBottom) const {
  const int32_t stripFlatTop = (firstBand * 181) >> 8;
  const int32_t vc = columnLeft >> 5;
  for (int32_t y = firstBand; y <= lastBand; y += 32) {
    const int32_t vr = y >> 5;
    const int32_t ht = HeightAt(vc, vr), htr = HeightAt(vc + 1, vr);
    const int32_t hb = HeightAt(vc, vr + 1), hbr = HeightAt(vc + 1, vr + 1);
    const int32_t lt = LightAt(vc, vr), ltr = LightAt(vc + 1, vr);
    const int32_t lb = LightAt(vc, vr + 1), lbr = LightAt(vc + 1, vr + 1);
    // Band edges are rounded to whole flat rows in 8.8 fixed point. One band's bottom is computed
    // as the next one's top, so they meet without a gap: the band at y = 32 covers flat rows 22 to
    // 44.
    const int32_t topFixed = (y * 181) & ~0xFF;
    const int32_t bottomFixed = ((y + 32) * 181) & ~0xFF;
    const int32_t bandRow = (topFixed >> 8) - stripFlatTop;  // strip row of the band's top
    const int32_t flatHeight = bottomFixed - topFixed;       // 8.8
    // With equal heights and light 16 at all four corners there is nothing to stretch or shade, so
    // rows can be copied.
    if (ht == htr && ht == hb && ht == hbr && lt == 16 && ltr == 16 && lb == 16 && lbr == 16) {
      // Flat and evenly lit: the flat rows moved up by the height.
      const int32_t first = std::max((topFixed >> 8) - ht, clipTop);
      const int32_t last = std::min((bottomFixed >> 8) - ht - 1, clipBottom);
      for (int32_t row = first; row <= last; ++row) {
        const uint16_t* src = strip + size_t(bandRow + row - ((topFixed >> 8) - ht)) * 32;
        uint16_t* dst = image + size_t(row - imageRect.top) * pitch;
        std::memcpy(dst + (xa - imageRect.left), src + (xa - columnLeft), size_t(xb - xa + 1) * 2);
      }
      continue;
    }
    for (int32_t x = xa; x <= xb; ++x) {
      const int32_t k = x - columnLeft;
      // Interpolates between the vertices: 256 / 32 is 8 per pixel. Heights 10 and 42 at k = 16
      // subtract 2560 + 4096, which is 26 rows.
      const int32_t top = topFixed - ht * 256 + (ht - htr) * 8 * k;
      const int32_t bottom = bottomFixed - hb * 256 + (hb - hbr) * 8 * k;
      const int32_t lightTop = lt * 256 + (ltr - lt) * 8 * k;
      const int32_t lightBottom = lb * 256 + (lbr - lb) * 8 * k;
      const int32_t i0 = top >> 8, n = bottom >> 8;
      if (i0 >= n) continue;  // the band faces away from the viewer here
      // Strip rows advanced per screen row, in 8.8: 23 flat rows stretched over 46 screen rows
      // give 128, so each is shown twice.
      const int32_t step = flatHeight / (n - i0);
      const int32_t lightStep = (lightBottom - lightTop) / (n - i0);
      int32_t source = bandRow * 256;
      int32_t light = lightTop;
      int32_t row = i0;
      // Rows cut off at the top still have to advance source and light, or the visible part would
      // start with the wrong texture row.
      if (row < clipTop) {
        source += step * (clipTop - row);
        light += lightStep * (clipTop - row);
        row = clipTop;
      }
      const int32_t end = std::min(n - 1, clipBottom);
      const uint16_t* column = strip + k;
      uint16_t* dst = image + size_t(row - imageRect.top) * pitch + (x - imageRect.left);
      for (; row <= end; ++row) {
        const uint16_t p = column[size_t(source >> 8) * 32];
        *dst = m_shades->Apply(p, light >> 8);
        dst += pitch;
        source += step;
        light += lightStep;
      }
    }
  }
}

void TerrainRenderer::RenderRect(uint16_t* image, int32_t pitch, const TRect& imageRect,
                                 int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  TRect r{left & ~3, top, right | 3, bottom};
  r.IntersectWith(imageRect);
  if (r.IsEmpty()) return;
  // Clears the area first, so pixels that no band covers end up 0 instead of keeping old content.
  for (int32_t y = r.top; y <= r.bottom; ++y)
    std::fill_n(image + size_t(y - imageRect.top) * pitch + (r.left - imageRect.left),
                r.right - r.left + 1, uint16_t{0});
  const TRect map = m_cells->MapRect();
  const int32_t lastMapBand = std::max(map.bottom, 0) & ~31;
  auto proj = [this](int32_t row, int32_t vertexColumn) {
    return (row * 181) / 256 - HeightAt(vertexColumn, row >> 5);
  };
  std::vector<uint16_t> strip;
  for (int32_t x = r.left; x <= r.right;) {
    const int32_t columnLeft = x & ~31;
    const int32_t xb = std::min(r.right, columnLeft + 31);
    const int32_t vc = columnLeft >> 5;
    // The inverse projection at height 0. Heights move ground upwards, so what shows at the top
    // edge comes from this band or one further down; bands whose lower edge lies above the area at
    // both corners are then skipped.
    int32_t first = std::clamp(((r.top * 362) >> 8) & ~31, 0, lastMapBand);
    while (first + 32 <= lastMapBand && proj(first + 32, vc) < r.top &&
           proj(first + 32, vc + 1) < r.top)
      first += 32;
    // Starts low enough for the greatest height, 255 rows or about 360 map units, then drops bands
    // whose upper edge is below the area at both corners.
    int32_t last = std::clamp((((r.bottom * 362) >> 8) & ~31) + 384, 0, lastMapBand);
    while (last > first && proj(last, vc) > r.bottom && proj(last, vc + 1) > r.bottom) last -= 32;
    const int32_t flatTop = (first * 181) >> 8;
    const int32_t flatRows = (((last + 31) * 181) >> 8) - flatTop + 1;
    strip.resize(size_t(flatRows) * 32);
    // The strip spans the full 32 columns even when x to xb is narrower, because RenderColumn
    // indexes it from columnLeft.
    RenderFlatStrip(strip.data(), 32, columnLeft, first, columnLeft + 31, last + 31);
    RenderColumn(strip.data(), columnLeft, x, xb, first, last, image, pitch, imageRect, r.top,
                 r.bottom);
    x = xb + 1;
  }
}
