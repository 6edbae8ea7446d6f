// The terrain object's cached image (the view's half of CZNTerrain, see
// game/map/terrain.h): the cache follows the viewport, renders through the
// terrain renderer (terrain_render.h) over the terrain's grids, and the
// terrain animation (thread 55) steps animated types and re-renders the
// rows that show them once the map window has drawn since the last step.
#include "game/map/terrain.h"

#include <algorithm>

#include "foundation/tile_grid.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_render.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "sprites/color_routines.h"

// Animate compares this with lastPaintCount for equality, so any change counts as a new paint and
// the size of the step is irrelevant.
uint32_t g_mapWindowPaintCount = 0;
bool g_noWaterAnimation = false;

namespace {

// The terrain's grids as the renderer reads them; terrain types through the
// byte view of the 4-bit grid.
class GridCells final : public TerrainCells {
 public:
  // The type grid is read as bytes, so its row length in 32-bit words is multiplied by 4. The
  // terrain is held by reference and must outlive this adapter.
  explicit GridCells(const CZNTerrain& t)
      : m_t(t), m_types{reinterpret_cast<uint8_t*>(t.types.data), t.types.wordsPerRow * 4} {}
  int32_t TypeCell(int32_t c, int32_t r) const override {
    // ValueAt takes map positions, not cell numbers: type cell 2 is read at map position 128.
    return static_cast<int32_t>(m_types.ValueAt(uint32_t(c) * 64, uint32_t(r) * 64));
  }
  int32_t HeightCell(int32_t c, int32_t r) const override {
    return static_cast<int32_t>(m_t.heights.Get(uint32_t(c), uint32_t(r)));
  }
  int32_t LightCell(int32_t c, int32_t r) const override {
    return static_cast<int32_t>(m_t.light.Get(uint32_t(c), uint32_t(r)));
  }
  int32_t TypeColumns() const override { return m_t.types.lastCellX + 1; }
  int32_t TypeRows() const override { return m_t.types.lastCellY + 1; }
  int32_t VertexColumns() const override { return m_t.heights.lastCellX + 1; }
  int32_t VertexRows() const override { return m_t.heights.lastCellY + 1; }
  TRect MapRect() const override { return m_t.mapRect; }

 private:
  const CZNTerrain& m_t;
  TileGrid m_types;
};

// Light must match heights in size because VertexColumns and VertexRows come from the heights
// grid, and the renderer clamps lookups in both grids by them.
bool GridsReady(const CZNTerrain& t) {
  return t.types.HasData() && t.heights.HasData() && t.light.HasData() &&
         t.types.lastCellX >= 0 && t.heights.lastCellX >= 0 && t.light.width == t.heights.width &&
         t.light.height == t.heights.height;
}

}  // namespace

// Clearing the pointers matters as much as deleting: SetViewRect and RenderRect test them for null
// to decide what to build again.
void CZNTerrain::FreeRendering() {
  delete cacheImage;
  cacheImage = nullptr;
  delete masks;
  masks = nullptr;
  delete shades;
  shades = nullptr;
}

void CZNTerrain::LoadTransitionMasks() {
  if (!masks) masks = new TransitionMasks;
  masks->Load();
}

void CZNTerrain::RenderRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!cacheImage || !GridsReady(*this)) return;
  if (!shades) {
    shades = new ShadeTables;
    shades->Build();
  }
  // A table created here has empty slots, so until LoadTransitionMasks fills it the blends are
  // skipped and each cell shows just its lowest terrain type.
  if (!masks) masks = new TransitionMasks;
  // The lock has to last until rendering ends, since the renderer writes through a raw pixel
  // pointer.
  ScopedMemLock lock(cacheImage->GetPixelBlock());
  if (!lock) return;
  GridCells cells(*this);
  TerrainRenderer renderer(&cells, TerrainTypeTable(), masks, shades);
  renderer.SetAnimationStep(static_cast<int32_t>(frame));
  auto* pixels = static_cast<uint16_t*>(cacheImage->PixelAddress(0, 0));
  // The renderer counts pitch in 16-bit pixels, hence the halved byte pitch.
  renderer.RenderRect(pixels, cacheImage->GetPitch() / 2, cacheRect, left, top, right, bottom);
}

// Moves the cache to a new viewport, reusing the pixels both views share and rendering the rest.
// Edges are inclusive, so 0 to 99 is 100 wide.
void CZNTerrain::SetViewRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  const TRect old = cacheRect;
  cacheRect.Set(l, t, r, b);
  const int32_t width = r - l + 1, height = b - t + 1;
  // CBitmap::Create takes 16-bit sizes, so larger ones stop here before the casts.
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return;
  if (!cacheImage || cacheImage->GetWidth() != width || cacheImage->GetHeight() != height) {
    delete cacheImage;
    cacheImage = new CBitmap;
    if (cacheImage->Create(static_cast<int16_t>(width), static_cast<int16_t>(height),
                           PIXEL_TYPE_555, nullptr, 1, 0)) {
      // With no image, Draw and RenderRect return at once; the next SetViewRect tries to create it
      // again.
      delete cacheImage;
      cacheImage = nullptr;
      return;
    }
    RenderRect(l, t, r, b);
    return;
  }
  TRect kept = old;
  kept.IntersectWith(cacheRect);
  if (kept.IsEmpty()) {
    RenderRect(l, t, r, b);
    return;
  }
  // Scrolling from columns 0..99 to 10..109 keeps 10..99: 90 columns move from image column 10 to
  // image column 0.
  MoveBitmapArea(cacheImage, std::max(kept.left - old.left, 0), std::max(kept.top - old.top, 0),
                 std::max(kept.left - l, 0), std::max(kept.top - t, 0),
                 kept.right - kept.left + 1, kept.bottom - kept.top + 1);
  // Left, top, right and bottom strips. Top and bottom span the full width while the side strips
  // stay within the old rows, so corners are not rendered twice. For the scroll from 0..99 to
  // 10..109 just the right strip, 100..109, is non-empty.
  const TRect strips[4] = {
      {l, std::max(t, old.top), std::min(r, old.left - 1), std::min(b, old.bottom)},
      {l, t, r, std::min(b, old.top - 1)},
      {std::max(l, old.right + 1), std::max(t, old.top), r, std::min(b, old.bottom)},
      {l, std::max(t, old.bottom + 1), r, b}};
  for (const TRect& s : strips)
    if (!s.IsEmpty()) RenderRect(s.left, s.top, s.right, s.bottom);
}

void CZNTerrain::Draw(CDC* dc) {
  if (!cacheImage) return;
  dc->Blit(cacheImage, static_cast<int16_t>(cacheRect.left), static_cast<uint16_t>(cacheRect.top),
           32000, 32000, 0, 0, -1, nullptr);
}

void CZNTerrain::Animate() {
  if (g_noWaterAnimation) return;
  ++frame;
  for (int32_t i = 0; i < CZNTerrainType::kTableSize; ++i) {
    CZNTerrainType& type = TerrainTypeTable()[i];
    // A type with 4 frames runs 0, 1, 2, 3, 0; one with a single frame stays at 0. Counters
    // advance before the paint test, so the animation keeps its pace while nothing is drawn.
    if (++type.currentFrame >= type.frames) type.currentFrame = 0;
  }
  // Only when the map window has drawn since the last step.
  if (g_mapWindowPaintCount == lastPaintCount) return;
  lastPaintCount = g_mapWindowPaintCount;
  if (!g_view || !GridsReady(*this)) return;
  const TRect& v = g_view->GetViewport();
  if (v.IsEmpty()) return;
  auto frames = [this](int32_t x, int32_t y) {
    x = std::clamp(x, 0, static_cast<int32_t>(types.width) - 1);
    y = std::clamp(y, 0, static_cast<int32_t>(types.height) - 1);
    const int32_t t = static_cast<int32_t>(types.GetAt(uint32_t(x), uint32_t(y)));
    return g_terrainTypes[t].frames;
  };
  // Cells past the right or bottom edge are taken 64 units back.
  auto back = [](int32_t value, int32_t limit) { return value > limit ? value - 64 : value; };
  // 362/256 undoes the 181/256 vertical projection: screen row 100 gives map row 141, rounded down
  // to 128.
  const int32_t rowFirst = ((v.top * 362) >> 8) & ~31;
  // The extra rows allow for raised ground: a height of 255 lifts terrain by 255 screen rows,
  // about 360 map units.
  const int32_t rowLast = (((v.bottom * 362) >> 8) & ~31) + 416;
  for (int32_t column = v.left & ~31; column <= ((v.right + 31) & ~31); column += 32) {
    int32_t runStart = -1;
    // One step past rowLast counts as not animated, which closes a run still open at the end.
    for (int32_t y = rowFirst; y <= rowLast + 32; y += 32) {
      bool animated = false;
      if (y <= rowLast) {
        // A cell blends the types of its four corners, 64 units apart, so one animated corner is
        // enough to redraw it.
        const int32_t xr = back(column + 64, mapRect.right), yb = back(y + 64, mapRect.bottom);
        animated = frames(column, y) > 1 || frames(xr, y) > 1 || frames(column, yb) > 1 ||
                   frames(xr, yb) > 1;
      }
      if (animated && runStart < 0) runStart = y;
      if (!animated && runStart >= 0) {
        // Adjacent animated rows merge into one area: with rows 64 and 96 animated and 128 not, it
        // runs from 64 to 128.
        TRect area{std::max({column, v.left, mapRect.left}), runStart,
                   std::min({column + 31, v.right, mapRect.right}), y};
        area.IntersectWith(mapRect);
        runStart = -1;
        if (area.IsEmpty()) continue;
        const TPoint a = MapToScreen(TPoint{area.left, area.top});
        const TPoint c = MapToScreen(TPoint{area.right, area.top});
        const TPoint d = MapToScreen(TPoint{area.left, area.bottom});
        const TPoint e = MapToScreen(TPoint{area.right, area.bottom});
        // Projection changes y but not x here, so the map columns serve as screen columns; the
        // higher top corner and the lower bottom corner bound the rows.
        const TRect screen{area.left, std::min(a.y, c.y), area.right, std::max(d.y, e.y)};
        RenderRect(screen.left, screen.top, screen.right, screen.bottom);
        g_view->InvalidateRect(screen);
      }
    }
  }
}
