// Zoom-map pictures, entity icons and outlines.
//
// MakeZoomMapPicture works on plain 24-bit canvases (three bytes per pixel,
// blue, green, red): A the terrain from tiles and masks at twice the
// picture's size, B that terrain raised by the heights and shaded by the
// light, C B halved, with the icons of every non-unit object and decoration
// blended in; then D, C dithered to 5-5-5, and E, D placed under the view's
// scroll bounds. Every file it reads may be missing: what is missing stays
// undrawn.
#include "game/view/zoom_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/map/app_config.h"
#include "game/map/game_paths.h"
#include "game/view/bitmap_lock.h"
#include "game/view/view_game.h"
#include "game/view/view_objects.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/entity_cache.h"
#include "game/view/map_window_input.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "game/view/zoom_map.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "sprites/color_routines.h"
#include "sprites/zn_image.h"

namespace {

// Owned here: SetMapZoomPicture deletes the old picture when another replaces it. Null means none
// is waiting, and GiveZoomMapItsPicture then builds one.
CBitmap* g_mapZoomPicture = nullptr;

// A 24-bit canvas, rows top-down, no padding.
struct Canvas24 {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;
  // px is sized from w and h, so those two must stay declared before it. Negative sizes become an
  // empty canvas, and the zero fill makes whatever no step paints black.
  Canvas24(int32_t width, int32_t height) : w(std::max(width, 0)), h(std::max(height, 0)), px(size_t(w) * h * 3, 0) {}
  // No range check: callers clip x and y to the canvas first.
  uint8_t* At(int32_t x, int32_t y) { return &px[(size_t(y) * w + x) * 3]; }
};

int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A loaded 24-bit tile or 8-bit mask, kept as plain bytes.
struct Raster {
  int32_t w = 0, h = 0, bytes = 0;
  std::vector<uint8_t> px;
  // A failed load leaves the sizes at zero, so this is the test for a missing file. The painters
  // call it before they take a remainder by w or h.
  bool ok() const { return w > 0 && h > 0; }
};

// The grey level of each index of an 8-bit bitmap: its palette entry's
// (an identity grey palette, or none, gives the index itself).
void GreyLevels(CBitmap* b, uint8_t level[256]) {
  // GetEntry returns zero on success, hence the negation. An entry of 30, 60, 90 gives level 60;
  // an index past the palette's count stands for itself.
  CPalette* palette = b->GetPalette();
  for (uint32_t i = 0; i < 256; ++i) {
    TColor c{};
    if (palette && i < palette->GetCount() && !palette->GetEntry(i, &c))
      level[i] = static_cast<uint8_t>((c.red + c.green + c.blue) / 3);
    else
      level[i] = static_cast<uint8_t>(i);
  }
}

// Returns an empty Raster when the file does not load, has another pixel size or cannot be locked.
// Nothing is reported; callers test ok() and skip the drawing.
Raster LoadRaster(const std::string& path, int32_t bytesPerPixel) {
  Raster r;
  const char* err = nullptr;
  std::unique_ptr<CBitmap> b(LoadBitmapFile(path.c_str(), &err, false));
  if (!b || b->GetBytesPerPixel() != bytesPerPixel) return r;
  BitmapLock lock(b.get());
  if (!lock.ok()) return r;
  r.w = b->GetWidth(), r.h = b->GetHeight(), r.bytes = bytesPerPixel;
  r.px.resize(size_t(r.w) * r.h * bytesPerPixel);
  // Copied row by row through PixelAddress, so the result is tightly packed whatever the bitmap's
  // own row spacing is.
  for (int32_t y = 0; y < r.h; ++y)
    std::memcpy(&r.px[size_t(y) * r.w * bytesPerPixel], b->PixelAddress(0, y), size_t(r.w) * bytesPerPixel);
  // Masks are turned from palette indices into grey levels here, so PaintTerrain can use the bytes
  // directly as blend weights.
  if (bytesPerPixel == 1) {
    uint8_t level[256];
    GreyLevels(b.get(), level);
    for (uint8_t& v : r.px) v = level[v];
  }
  return r;
}

// Strips the directories, with either kind of slash, and changes a two-letter "vq" extension in
// any case to ".bmp". Other names pass unchanged.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A difference of 3 means the dot and exactly two characters, so ext[0] and ext[1] exist. In
  // "grass.vq" the size is 8 and the dot is at 5.
  if (dot != std::string::npos && name.size() - dot == 3) {
    std::string ext = name.substr(dot + 1);
    // Setting bit 0x20 turns an ASCII capital into its small letter, so both cases match.
    if ((ext[0] | 0x20) == 'v' && (ext[1] | 0x20) == 'q') name = name.substr(0, dot) + ".bmp";
  }
  return name;
}

struct TerrainSources {
  Raster tiles[CZNTerrainType::kTableSize];
  // Slots 0 and 15 stay empty: a layer blended over a lower one covers at least one corner of the
  // cell and not all four.
  Raster masks[2][16];  // [odd row][mask number]
};

void LoadTerrainSources(const ZoomPictureInput& in, int32_t zoom, TerrainSources* out) {
  for (int32_t t = 0; t < in.terrainTypeCount && t < CZNTerrainType::kTableSize; ++t) {
    const std::string& image = in.terrainTypes[t].imageName;
    if (image.empty()) continue;
    // Outside a season (0: none) the name is taken as it is.
    std::string seasonal = image;
    // A failed translation puts the plain name back, so the result does not depend on what the
    // call left in the string.
    if (in.season >= 1 && in.season <= 3 && !TranslateSeason(image.c_str(), in.season, &seasonal)) seasonal = image;
    out->tiles[t] = LoadRaster("assets/minimap/zoom" + std::to_string(zoom) + "/terrain/" + BaseName(seasonal), 3);
  }
  for (int32_t odd = 0; odd < 2; ++odd)
    for (int32_t m = 1; m <= 14; ++m) out->masks[odd][m] = LoadRaster(ZoomMaskFileName(zoom, odd != 0, m), 1);
}

// Canvas row of a map row at `scale` map units per canvas pixel.
int32_t CanvasRow(int32_t y, int32_t shift) {
  // Multiplies by 181/256 (about 0.707, the vertical foreshortening) and divides by 2^shift,
  // rounding to nearest by adding half the divisor. Row 64 at shift 2 gives (11584 + 512) >> 10 =
  // 11. The 64-bit product keeps large rows from overflowing.
  const int64_t v = int64_t(y) * 181;
  return static_cast<int32_t>((v + (int64_t(1) << (7 + shift))) >> (8 + shift));
}

// Step 2: the terrain from tiles, blended through the masks.
void PaintTerrain(const CZNMap& map, const TerrainSources& src, int32_t shift, Canvas24* a) {
  const CZNTerrain* terrain = map.terrain;
  // Without terrain types the canvas stays black and the later steps still run.
  if (!terrain || !terrain->types.HasData()) return;
  const int32_t cellsX = static_cast<int32_t>(terrain->types.CellsX());
  const int32_t cellsY = static_cast<int32_t>(terrain->types.CellsY());
  for (int32_t cy = 0; cy < cellsY; ++cy) {
    // Both edges of a cell come from the same rounding function, so the end of one row of cells is
    // the start of the next, without gaps or overlaps.
    const int32_t y0 = std::clamp(CanvasRow(cy * 64, shift), 0, a->h);
    const int32_t y1 = std::clamp(CanvasRow((cy + 1) * 64, shift), 0, a->h);
    // A cell that shrinks to no rows is skipped; this also keeps the divisor y1 - y0 below above
    // zero.
    if (y1 <= y0) continue;
    // The last row and column have no neighbour, so they repeat their own type as the far corners.
    const int32_t nextRow = std::min(cy + 1, cellsY - 1);
    for (int32_t cx = 0; cx < cellsX; ++cx) {
      const int32_t nextCol = std::min(cx + 1, cellsX - 1);
      // Clockwise from the top left. ZoomMaskNumber gives its bits in this same order, so the two
      // must change together.
      const uint8_t corners[4] = {static_cast<uint8_t>(terrain->types.Get(cx, cy)),
                                  static_cast<uint8_t>(terrain->types.Get(nextCol, cy)),
                                  static_cast<uint8_t>(terrain->types.Get(nextCol, nextRow)),
                                  static_cast<uint8_t>(terrain->types.Get(cx, nextRow))};
      const int32_t x0 = std::clamp((cx * 64) >> shift, 0, a->w), x1 = std::clamp(((cx + 1) * 64) >> shift, 0, a->w);
      if (x1 <= x0) continue;
      // The lowest type is laid down opaque as the ground; the higher ones are then blended over
      // it in rising order.
      uint8_t lowest = std::min({corners[0], corners[1], corners[2], corners[3]});
      // The tile is indexed by canvas position, not by position in the cell, so its pattern runs
      // on unbroken across neighbouring cells of one type.
      if (const Raster& tile = src.tiles[lowest]; tile.ok())
        for (int32_t y = y0; y < y1; ++y)
          for (int32_t x = x0; x < x1; ++x) std::memcpy(a->At(x, y), &tile.px[(size_t(y % tile.h) * tile.w + x % tile.w) * 3], 3);
      uint8_t done = lowest;
      // Each pass picks the smallest corner type above the last one done. Corners 3, 5, 3, 7 give
      // ground 3, then layers 5 and 7. 0xFF marks the end, so a type of that value cannot be a
      // layer.
      for (;;) {
        uint8_t next = 0xFF;
        for (uint8_t c : corners)
          if (c > done && c < next) next = c;
        if (next == 0xFF) break;
        // Must be set before the continue below, or a type with a missing tile or mask would be
        // picked again without end.
        done = next;
        const Raster& tile = src.tiles[next];
        // Inverted, so the set bits name the corners that do not have this type. Corners 3, 5, 5,
        // 3 with type 5 give number 6, and 6 ^ 15 = 9, the file ending in 1001.
        const int32_t m = ZoomMaskNumber(corners, next) ^ 15;
        const Raster& mask = src.masks[cy & 1][m];
        if (!tile.ok() || !mask.ok() || m < 1 || m > 14) continue;
        for (int32_t y = y0; y < y1; ++y) {
          // The mask is stretched over the cell by nearest sample, whatever its size: with 32 mask
          // rows over 11 canvas rows, row 5 reads mask row 14.
          const int32_t my = (y - y0) * mask.h / (y1 - y0);
          for (int32_t x = x0; x < x1; ++x) {
            const int32_t w = mask.px[size_t(my) * mask.w + (x - x0) * mask.w / (x1 - x0)];
            if (w <= 0) continue;
            uint8_t* d = a->At(x, y);
            const uint8_t* s = &tile.px[(size_t(y % tile.h) * tile.w + x % tile.w) * 3];
            // The weight is at most 255 of 256, so a trace of the layer below remains. Source 200
            // over 100 at weight 128 gives (25600 + 12800) >> 8 = 150.
            for (int32_t c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * w + d[c] * (256 - w)) >> 8);
          }
        }
      }
    }
  }
}

// Step 3: each canvas column raised by the heights and shaded by the light
// of the 32-unit vertices, values interpolated between them.
void WarpAndShade(const CZNMap& map, const Canvas24& a, int32_t shift, Canvas24* b) {
  const CZNTerrain* terrain = map.terrain;
  const bool lit = terrain && terrain->light.HasData();
  const int32_t rows = map.Height() / 32;
  for (int32_t x = 0; x < b->w; ++x) {
    // Canvas column back to map units, held inside the map because heights and light are looked up
    // there.
    const int32_t mx = std::min(x << shift, map.rect.right);
    // Canvas row where vertex j lands: its flat row less its height in canvas pixels. At shift 2,
    // vertex 2 with height 20 lies at 11 - 5 = 6. The lookup is clamped because the last vertex
    // can lie just past the map's bottom edge.
    auto top = [&](int32_t j) {
      const int32_t my = std::min(j * 32, map.rect.bottom);
      const int32_t h = terrain ? terrain->GetHeight(mx, my) : 0;
      return CanvasRow(j * 32, shift) - (h >> shift);
    };
    // 16 is the neutral level, at which the shading below adds nothing; it stands in when the map
    // has no light data. Values are capped at 31.
    auto light = [&](int32_t j) {
      if (!lit) return 16;
      const uint32_t my = static_cast<uint32_t>(std::min(j * 32, map.rect.bottom));
      return std::min<int32_t>(terrain->light.GetAt(static_cast<uint32_t>(mx), my), 31);
    };
    int32_t t0 = top(0), l0 = light(0);
    for (int32_t j = 0; j < rows; ++j) {
      const int32_t t1 = top(j + 1), l1 = light(j + 1);
      const int32_t s0 = CanvasRow(j * 32, shift), s1 = CanvasRow((j + 1) * 32, shift);
      const int32_t span = t1 - t0;
      // A band whose lower vertex is not below its upper one has no visible rows, and the span
      // test also keeps the divisions from meeting zero. Bands go from top to bottom, so a nearer
      // slope paints over the farther ground it hides.
      for (int32_t r = std::max(t0, 0); span > 0 && r < t1 && r < b->h; ++r) {
        const int32_t k = r - t0;
        // Stretches or squeezes the flat band s0 to s1 onto t0 to t1. A flat band of 11 rows
        // raised to 22 reads its sixth row (offset 5) at k = 10.
        const int32_t sy = std::clamp(s0 + (s1 - s0) * k / span, 0, a.h - 1);
        const int32_t l = l0 + (l1 - l0) * k / span;
        // At has no const form; the source canvas is only read here.
        const uint8_t* s = const_cast<Canvas24&>(a).At(x, sy);
        uint8_t* d = b->At(x, r);
        // Light moves the colour by (l - 16) twentieths of itself: 100 becomes 150 at light 26 and
        // 20 at light 0. Bright colours can pass 255, hence the clamp.
        for (int32_t c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Clamp255(s[c] + s[c] * (l - 16) / 20));
      }
      // The lower vertex of this band is the upper one of the next, so each vertex is looked up
      // once per column.
      t0 = t1, l0 = l1;
    }
  }
}

struct IconRecord {
  // Picture pixels of the icon's centre, not its corner. The entity is borrowed and also serves as
  // the key into the icon cache.
  int32_t x, y;
  const CZNEntity* entity;
};

// Step 5: icons of non-unit objects and decorations, sorted by y then x.
void CollectIcons(const CZNMap& map, int32_t k, int32_t projectedTop, std::vector<IconRecord>* out) {
  MapObjList list;
  map.ForEachObjInRect(&list, map.rect, 0xFFFFFFFFu, nullptr, 0, -1);
  for (MapSlotObj* s : list) {
    if (!IsMapObject(s) || (s->dwFlags & kMapObjUnit)) continue;
    const CZNEntity* e = MapObjectEntity(s);
    if (!e) continue;
    // Projected position less the map's projected top, so row 0 of the picture is the top of the
    // map; the shift then brings it to picture scale.
    const TPoint p = MapToScreen(s->GetPos());
    out->push_back(IconRecord{p.x >> k, (p.y - projectedTop) >> k, e});
  }
  if (map.decor.HasData()) {
    for (uint32_t cy = 0; cy < map.decor.CellsY(); ++cy)
      for (uint32_t cx = 0; cx < map.decor.CellsX(); ++cx) {
        // The low byte is the decoration type and the next byte picks its offset inside the
        // 64-unit cell: 0x0503 is type 3 at offset 5. Zero is an empty cell.
        const uint32_t v = map.decor.Get(cx, cy);
        if (!v || !g_decorTypes.entities[v & 0xFF]) continue;
        const TPoint d = SubcellOffsets[(v >> 8) & 0xFF];
        const TPoint p = MapToScreen(TPoint{int32_t(cx * 64) + d.x, int32_t(cy * 64) + d.y});
        out->push_back(IconRecord{p.x >> k, (p.y - projectedTop) >> k, g_decorTypes.entities[v & 0xFF]});
      }
  }
  // Painter's order: icons lower on the picture are drawn later and cover those above them. Being
  // stable, the sort keeps objects before decorations at an equal position.
  std::stable_sort(out->begin(), out->end(),
                   [](const IconRecord& a, const IconRecord& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

// Blends the icon centred on (cx, cy) and clips it at all four edges. A null icon or one that is
// not 32-bit draws nothing, so callers can pass a failed lookup straight in.
void BlendIconInto(Canvas24* c, int32_t cx, int32_t cy, CBitmap* icon) {
  if (!icon || icon->GetBitsPerPixel() != 32) return;
  BitmapLock lock(icon);
  if (!lock.ok()) return;
  const int32_t w = icon->GetWidth(), h = icon->GetHeight();
  const int32_t left = cx - w / 2, top = cy - h / 2;
  // Starts at the first row on the canvas: with top at -3, icon rows 0 to 2 are skipped.
  for (int32_t y = std::max(0, -top); y < h && top + y < c->h; ++y) {
    const auto* row = static_cast<const uint32_t*>(icon->PixelAddress(0, y));
    for (int32_t x = std::max(0, -left); x < w && left + x < c->w; ++x) {
      const uint32_t p = row[x];
      const int32_t alpha = int32_t(p >> 24);
      if (alpha <= 0) continue;
      uint8_t* d = c->At(left + x, top + y);
      const int32_t src[3] = {int32_t(p & 0xFF), int32_t((p >> 8) & 0xFF), int32_t((p >> 16) & 0xFF)};
      // The icon's colours are taken as not premultiplied: alpha weighs them here and the rest of
      // 256 goes to the canvas.
      for (int32_t i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>((src[i] * alpha + d[i] * (256 - alpha)) >> 8);
    }
  }
}

// Sizes, icon positions and the final placement all subtract this same value; a different rounding
// in one of them would shift it against the others.
int32_t ProjectedTop(const CZNMap& map) { return (map.rect.top * 181) / 256; }

}  // namespace

// Smallest power of two above (width + 1) / 1024. A scroll width of 8159 gives 7, so zoom 8 and k
// = 3; one of 8191 gives 8 and already moves to 16. Below 1023 the zoom is 1 and k is 0.
int32_t ZoomPictureZoom(int32_t scrollWidth, int32_t* kOut) {
  const int32_t q = (std::max(scrollWidth, 0) + 1) / 1024;
  int32_t k = 0;
  while ((1 << k) <= q && k < 30) ++k;
  if (kOut) *kOut = k;
  return 1 << k;
}

// The argument is the inclusive right edge, so 8191 is a map 8192 wide. 0 means there are no
// outlines for that size, and LoadEntityOutline then returns null.
int32_t OutlineZoomOfMap(int32_t right) {
  return right == 8191 ? 8 : right == 16383 ? 16 : right == 32767 ? 32 : 0;
}

// One bit per corner that holds type t, the first corner highest. Corners 3, 5, 5, 3 give 6 for
// type 5 and 9 for type 3.
int32_t ZoomMaskNumber(const uint8_t c[4], int32_t t) {
  return 8 * (c[0] == t) + 4 * (c[1] == t) + 2 * (c[2] == t) + (c[3] == t);
}

// The mask is spelt as four binary digits, highest bit first, after a letter for the row's parity:
// 9 in an odd row ends in "d1001.bmp". PaintTerrain looks these up by the inverted corner number.
std::string ZoomMaskFileName(int32_t zoom, bool oddRow, int32_t mask) {
  std::string name = "assets/minimap/zoom" + std::to_string(zoom) + "/terrain/transitions/";
  name += oddRow ? 'd' : 'c';
  for (int32_t bit = 3; bit >= 0; --bit) name += (mask >> bit) & 1 ? '1' : '0';
  return name + ".bmp";
}

// --- Icons ---

ZoomIconCache::~ZoomIconCache() { Clear(); }

// The cache owns its bitmaps, so pointers from GetEntityIcon end here. Entries for failed loads
// are null, which delete accepts.
void ZoomIconCache::Clear() {
  for (auto& e : icons) delete e.second;
  icons.clear();
}

// The icon stays the cache's; callers must not delete it. Entries are keyed by the entity's
// address, so entities must outlive them, and the zoom is not part of the key, so set it before
// the first lookup and clear the cache when it changes.
CBitmap* GetEntityIcon(ZoomIconCache* cache, const CZNEntity* entity) {
  if (!cache || !entity) return nullptr;
  auto it = cache->icons.find(entity);
  if (it != cache->icons.end()) return it->second;
  CBitmap* icon = nullptr;
  if (const char* path = EntityPath(entity)) {
    const std::string file = "assets/minimap/zoom" + std::to_string(cache->zoom) + "/entities/" +
                             EntityIconName(path) + ".bmp";
    const char* err = nullptr;
    icon = LoadBitmapFile(file.c_str(), &err, false);
    // The blending reads 32-bit pixels with alpha, so a file of another depth counts as missing.
    if (icon && icon->GetBitsPerPixel() != 32) {
      delete icon;
      icon = nullptr;
    }
  }
  // Failures are stored as null too, so a missing file is tried once and not again for every
  // object of that kind.
  cache->icons.emplace(entity, icon);
  return icon;
}

// Copies the whole picture into a canvas and back for one icon, which is costly for many.
// MakeZoomMapPicture therefore blends into its own canvas through BlendIconInto.
void BlendIcon(CBitmap* picture24, int32_t x, int32_t y, CBitmap* icon32) {
  if (!picture24 || picture24->GetBitsPerPixel() != 24) return;
  BitmapLock lock(picture24);
  if (!lock.ok()) return;
  Canvas24 c(picture24->GetWidth(), picture24->GetHeight());
  for (int32_t r = 0; r < c.h; ++r) std::memcpy(c.At(0, r), picture24->PixelAddress(0, r), size_t(c.w) * 3);
  BlendIconInto(&c, x, y, icon32);
  for (int32_t r = 0; r < c.h; ++r) std::memcpy(picture24->PixelAddress(0, r), c.At(0, r), size_t(c.w) * 3);
}

void DrawEntityIcon(CBitmap* picture, int32_t x, int32_t y, ZoomIconCache* cache, const CZNEntity* entity) {
  BlendIcon(picture, x, y, GetEntityIcon(cache, entity));
}

// --- The picture ---

ZoomPictureSizes ZoomPictureSizesFor(const CZNMap& map, const TRect& b) {
  ZoomPictureSizes s;
  s.zoom = ZoomPictureZoom(b.right - b.left, &s.k);
  s.width = map.Width() >> s.k;
  s.height = ((map.rect.bottom * 181) / 256 - ProjectedTop(map) + 1) >> s.k;
  s.finalWidth = b.right / s.zoom - b.left / s.zoom + 1;
  s.finalHeight = b.bottom / s.zoom - b.top / s.zoom + 1;
  return s;
}

// Returns null on success, with *out owned by the caller, or an error text with *out null.
const char* MakeZoomMapPicture(const ZoomPictureInput& in, CBitmap** out) {
  *out = nullptr;
  if (!in.map) return "BADPARAMS";
  const CZNMap& map = *in.map;
  const ZoomPictureSizes s = ZoomPictureSizesFor(map, in.scrollBounds);
  // The upper limit bounds the memory, since canvases A and B are up to twice as large each way
  // (8192 x 8192 x 3 bytes), and keeps the later int16_t casts in range.
  if (s.width < 1 || s.height < 1 || s.finalWidth < 1 || s.finalHeight < 1 || s.width > 4096 || s.height > 4096 ||
      s.finalWidth > 4096 || s.finalHeight > 4096)
    return "BADPARAMS";
  // At k = 0 there is no finer scale to work at, so all canvases keep one unit per pixel and the
  // halving becomes a plain copy.
  const int32_t shift = std::max(s.k - 1, 0);  // canvas A and B: z / 2 units per pixel
  const int32_t scale = s.k >= 1 ? 2 : 1;
  TerrainSources sources;
  LoadTerrainSources(in, s.zoom, &sources);
  Canvas24 a(s.width * scale, s.height * scale);
  PaintTerrain(map, sources, shift, &a);
  Canvas24 b(a.w, a.h);
  WarpAndShade(map, a, shift, &b);
  // Drops A's pixels, no longer needed, before C is allocated.
  a = Canvas24(0, 0);
  Canvas24 c(s.width, s.height);
  for (int32_t y = 0; y < c.h; ++y)
    for (int32_t x = 0; x < c.w; ++x) {
      uint8_t* d = c.At(x, y);
      if (scale == 1) {
        std::memcpy(d, b.At(x, y), 3);
        continue;
      }
      // B is exactly twice C in both directions, so these four pixels exist for each x and y.
      const uint8_t *p0 = b.At(2 * x, 2 * y), *p1 = b.At(2 * x + 1, 2 * y), *p2 = b.At(2 * x, 2 * y + 1),
                    *p3 = b.At(2 * x + 1, 2 * y + 1);
      for (int32_t i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>((p0[i] + p1[i] + p2[i] + p3[i]) >> 2);
    }
  if (in.icons) {
    std::vector<IconRecord> records;
    CollectIcons(map, s.k, ProjectedTop(map), &records);
    // Lives for this block only: the icons are freed once all records are blended.
    ZoomIconCache cache;
    cache.zoom = s.zoom;
    for (const IconRecord& r : records) BlendIconInto(&c, r.x, r.y, GetEntityIcon(&cache, r.entity));
  }
  // D: C dithered to 5-5-5.
  std::vector<uint8_t> d(size_t(c.w) * c.h * 2);
  int8_t matrix[64];
  BuildDitherMatrix(matrix, 9);
  // A nonzero result is a failure. Both buffers are unpadded, so the strides are three and two
  // bytes times the width.
  if (DitherTo555(c.px.data(), d.data(), c.w * 3, c.w * 2, c.w, c.h, -1, matrix)) return "BADPARAMS";
  // E: D under the scroll bounds.
  auto* e = new CBitmap;
  if (const char* err = e->Create(static_cast<int16_t>(s.finalWidth), static_cast<int16_t>(s.finalHeight),
                                  PIXEL_TYPE_555, nullptr, 1, 0)) {
    delete e;
    return err;
  }
  {
    BitmapLock lock(e);
    if (!lock.ok()) {
      delete e;
      return "ALLOCFAIL";
    }
    // Offset of the bounds within C. Each edge is divided before subtracting, as in
    // ZoomPictureSizesFor, so both round alike. Pixels of E that fall outside C become black.
    const int32_t ox = in.scrollBounds.left / s.zoom - map.rect.left / s.zoom;
    const int32_t oy = in.scrollBounds.top / s.zoom - ProjectedTop(map) / s.zoom;
    for (int32_t y = 0; y < s.finalHeight; ++y) {
      auto* row = static_cast<uint16_t*>(e->PixelAddress(0, y));
      for (int32_t x = 0; x < s.finalWidth; ++x) {
        const int32_t sx = x + ox, sy = y + oy;
        row[x] = sx >= 0 && sy >= 0 && sx < c.w && sy < c.h
                     ? static_cast<uint16_t>(d[(size_t(sy) * c.w + sx) * 2] | d[(size_t(sy) * c.w + sx) * 2 + 1] << 8)
                     : 0;
      }
    }
  }
  *out = e;
  return nullptr;
}

// With an empty name the picture is kept for the zoom map; otherwise it is saved to the file and
// freed. Returns null or an error text.
const char* BuildZoomMapPicture(const char* fileName) {
  CZNMap* map = GetCurrentMap();
  if (!map) return "BADPARAMS";
  ZoomPictureInput in;
  in.map = map;
  in.terrainTypes = GetGameTerrainTypes();
  in.terrainTypeCount = in.terrainTypes ? GetGameTerrainTypeCount() : 0;
  in.season = GetGameSeason();
  if (g_view) {
    in.scrollBounds = g_view->GetScrollBounds();
  } else {
    // Without a view the bounds are derived from the map: a right edge of 8191 gives 8159, which
    // still picks zoom 8.
    in.scrollBounds = TRect{map->rect.left, (map->rect.top * 181) >> 8, map->rect.right - 32,
                            ((map->rect.bottom * 181) >> 8) - 287};
  }
  CBitmap* picture = nullptr;
  if (const char* err = MakeZoomMapPicture(in, &picture)) return err;
  if (!fileName || !*fileName) {
    // Ownership passes to the stored picture here. The zeroed rectangle makes
    // GiveZoomMapItsPicture fall back to the map window's rectangle.
    SetMapZoomPicture(picture);
    map->zoomPictureRect = TShortRect{0, 0, 0, 0};
    return nullptr;
  }
  const char* err = SaveBitmapFile(fileName, picture, -1);
  delete picture;
  return err;
}

CBitmap* GetMapZoomPicture() { return g_mapZoomPicture; }

void SetMapZoomPicture(CBitmap* picture) {
  // Setting the same picture again must not delete it, hence the comparison.
  if (picture != g_mapZoomPicture) delete g_mapZoomPicture;
  g_mapZoomPicture = picture;
}

void ClearMapZoomPicture() { SetMapZoomPicture(nullptr); }

// Builds the picture if none is stored, hands it to the zoom map and then drops it, so the next
// call builds afresh. A failed build is logged and passes a null background.
void GiveZoomMapItsPicture(const TShortRect& mapWindowRect) {
  CZNZoomMap* zoom = GetZoomMap();
  CZNMap* map = GetCurrentMap();
  if (!zoom || !map) return;
  if (!g_mapZoomPicture) {
    if (const char* err = BuildZoomMapPicture("")) GetLog()->Error("Zoom map picture: %s", err);
  }
  const TShortRect& stored = map->zoomPictureRect;
  // A stored rectangle counts as set when its right edge lies more than one pixel beyond its left;
  // the zeroed one does not.
  TShortRect rect = stored.right - stored.left > 1 ? stored : mapWindowRect;
  // The zoom map covers the map between the game screen's bars: the bars,
  // with the button that closes it, stay usable over it.
  if (g_view && rect.bottom - rect.top + 1 > g_view->GetCoveredTop() + g_view->GetCoveredBottom()) {
    // Reached when the rectangle is taller than both bars together, so at least one row is left.
    // Rows 0 to 767 with bars of 20 and 150 become 20 to 617.
    rect.top = static_cast<int16_t>(rect.top + g_view->GetCoveredTop());
    rect.bottom = static_cast<int16_t>(rect.bottom - g_view->GetCoveredBottom());
  }
  // The stored picture is deleted right after this call, so the zoom map must not rely on this
  // pointer afterwards.
  zoom->SetBackground(rect, g_mapZoomPicture);
  ClearMapZoomPicture();
}

// --- Outlines ---

CBitmap* LoadEntityOutline(const CZNEntity* entity, const char* kind) {
  CZNMap* map = GetCurrentMap();
  CZNZoomMap* zoom = GetZoomMap();
  const char* path = entity ? EntityPath(entity) : nullptr;
  if (!map || !zoom || !path || !kind) return nullptr;
  const int32_t mapZoom = OutlineZoomOfMap(map->rect.right);
  const ZoomMapScale& s = zoom->GetScale();
  if (mapZoom == 0 || s.worldWidth <= 0 || s.worldHeight <= 0 || s.imageWidth <= 0) return nullptr;
  const std::string file = "assets/outlines/zoom" + std::to_string(mapZoom) + "/" + kind + "_" +
                           EntityOutlineName(path) + ".bmp";
  const char* err = nullptr;
  std::unique_ptr<CBitmap> src(LoadBitmapFile(file.c_str(), &err, false));
  if (!src || (src->GetBitsPerPixel() != 16 && src->GetBitsPerPixel() != 8)) return nullptr;
  // 16-bit files hold the weights (0 to 4096); 8-bit files (grey masks as
  // the build draws them) hold 0 to 255, scaled to the same range.
  const bool grey = src->GetBitsPerPixel() == 8;
  uint8_t level[256];
  if (grey) GreyLevels(src.get(), level);
  // The outline is drawn at the map's zoom; the picture has its own scale.
  const int32_t w = std::max(1, static_cast<int32_t>(int64_t(src->GetWidth()) * mapZoom * s.imageWidth / s.worldWidth));
  const int32_t h = std::max(1, static_cast<int32_t>(int64_t(src->GetHeight()) * mapZoom * s.imageHeight / s.worldHeight));
  if (w > 2048 || h > 2048) return nullptr;
  auto* out = new CBitmap;
  if (out->Create(static_cast<int16_t>(w), static_cast<int16_t>(h), PIXEL_TYPE_555, nullptr, 1, 0)) {
    delete out;
    return nullptr;
  }
  // The values are weights (up to 4096), so the box filter averages them
  // as numbers rather than as colour channels.
  BitmapLock ls(src.get()), ld(out);
  if (!ls.ok() || !ld.ok()) {
    delete out;
    return nullptr;
  }
  const int32_t sw = src->GetWidth(), sh = src->GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    // Source rows averaged into output row y: 100 rows shrunk to 40 give rows 2 to 4 for y = 1.
    // When the outline is enlarged the range could be empty, so it is widened to one row, which
    // also keeps the divisor above zero.
    const int32_t y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
      // Grey 255 counts as 4096 and grey 128 as 2056; 16-bit values above 4096 are cut to it, so
      // the average cannot leave the range.
      int64_t sum = 0;
      for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx)
          sum += grey ? level[*static_cast<const uint8_t*>(src->PixelAddress(sx, sy))] * 4096 / 255
                      : std::min<int32_t>(*static_cast<const uint16_t*>(src->PixelAddress(sx, sy)), 4096);
      *static_cast<uint16_t*>(out->PixelAddress(x, y)) = static_cast<uint16_t>(sum / ((y1 - y0) * (x1 - x0)));
    }
  }
  return out;
}

// --- Entity icons ---

CBitmap* ShrinkEntityDrawing(CBitmap* d, int32_t z) {
  if (!d || d->GetBitsPerPixel() != 32 || z < 1) return nullptr;
  BitmapLock lock(d);
  if (!lock.ok()) return nullptr;
  const int32_t W = d->GetWidth(), H = d->GetHeight();
  const int32_t ox = W / 2, oy = H / 2;
  // Starts inside out, so a drawing without a nonzero pixel leaves maxX at -1.
  int32_t minX = W, minY = H, maxX = -1, maxY = -1;
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint32_t*>(d->PixelAddress(0, y));
    for (int32_t x = 0; x < W; ++x)
      if (row[x]) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  if (maxX < 0) return nullptr;
  int32_t hw = std::max(maxX - ox, ox - minX);
  // Rounds up to a multiple of z strictly above the value: at z = 8, 20 becomes 24 and 16 also
  // becomes 24. The extra keeps the outermost pixel inside, and a half width of 24 gives an icon 6
  // wide.
  hw += z - hw % z;
  int32_t hh = std::max(maxY - oy, oy - minY);
  hh += z - hh % z;
  const int32_t iw = (2 * hw + 1) / z, ih = (2 * hh + 1) / z;
  if (iw < 1 || ih < 1) return nullptr;
  auto* icon = new CBitmap;
  if (icon->Create(static_cast<int16_t>(iw), static_cast<int16_t>(ih), PIXEL_TYPE_32, nullptr, 1, 0)) {
    delete icon;
    return nullptr;
  }
  BitmapLock il(icon);
  for (int32_t i = 0; i < ih; ++i)
    for (int32_t j = 0; j < iw; ++j) {
      int64_t alpha = 0, r = 0, g = 0, b = 0, n = 0;
      for (int32_t y = oy - hh + i * z; y < oy - hh + (i + 1) * z; ++y)
        for (int32_t x = ox - hw + j * z; x < ox - hw + (j + 1) * z; ++x) {
          // Pixels beyond the drawing count as transparent: they add nothing to alpha, but the
          // divisor stays z * z.
          if (x < 0 || y < 0 || x >= W || y >= H) continue;
          const uint32_t p = static_cast<const uint32_t*>(d->PixelAddress(0, y))[x];
          const uint32_t a = p >> 24;
          alpha += a;
          // Colour is averaged over the clearly visible pixels alone, so empty ones do not darken
          // the icon's edges. With 16 opaque red pixels among 64, the result is full red at alpha
          // 63.
          if (a > 0x10) r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF, ++n;
        }
      const uint32_t pa = static_cast<uint32_t>(alpha / (int64_t(z) * z));
      const uint32_t pr = n ? uint32_t(r / n) : 0, pg = n ? uint32_t(g / n) : 0, pb = n ? uint32_t(b / n) : 0;
      static_cast<uint32_t*>(icon->PixelAddress(0, i))[j] = pa << 24 | pr << 16 | pg << 8 | pb;
    }
  return icon;
}

namespace {

constexpr int32_t kShrinkCanvas = 1536;
// Half the canvas, because ShrinkEntityDrawing takes the middle of the drawing as the entity's
// origin.
constexpr int32_t kShrinkOrigin = 768;

// Draws the entity's first state into a 555 canvas (see ShrinkEntities).
void DrawFirstState(const CZNEntity& e, CBitmap* canvas, bool shadows) {
  if (e.stateCount < 1) return;
  const TZNEntityState& st = e.states[0];
  const CZNAnim* anim = st.animIndex != 0xFFFF ? e.AnimAt(st.animIndex) : nullptr;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < e.layerCount && i < CZNEntity::kMaxLayers; ++i) order.push_back(i);
  // Layers are drawn in rising z; equal ones keep their order in the entity.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return e.layers[a].z < e.layers[b].z; });
  for (size_t pos = 0; pos < order.size(); ++pos) {
    const TZNEntityLayer& layer = e.layers[order[pos]];
    // An unused layer is skipped but still takes up its position, because replaceImage below is
    // indexed by place in the sorted order and not by layer number.
    if (!layer.name[0] && layer.image < 0) continue;
    CZNImage* image = nullptr;
    int32_t row = 0, x = 0, y = 0;
    // The image comes from the state's animation if it has one, else from the state's own image,
    // else from the layer. Row and offsets follow the same choice.
    if (anim) {
      image = e.ImageAt(anim->replaceImage[pos]);
      row = st.animFrame != 0xFFFF ? st.animFrame : 0;
      x = st.offsetX, y = st.offsetY;
    } else if (st.image >= 0) {
      image = e.ImageAt(st.image);
      row = st.imageRow > 0 ? st.imageRow : 0;
      x = st.offsetX, y = st.offsetY;
    } else if (layer.name[0]) {
      image = e.ImageAt(layer.image);
      x = layer.offsetX, y = layer.offsetY;
    }
    if (!image) continue;
    if (image->GetKind() == ZN_KIND_SHADOW && !shadows) continue;
    // A row the image does not have falls back to the first.
    if (row >= image->GetRows()) row = 0;
    image->SetFrame(0, row);
    ImageDrawParams params;
    image->BlitFrameToBitmap(canvas, kShrinkOrigin + x, kShrinkOrigin + y, &params);
  }
}

// Makes a working canvas filled with one value, owned by the caller, or null if it cannot be
// created. ShrinkEntities later recognises untouched pixels by that fill.
CBitmap* NewCanvas(int16_t type, uint32_t fill) {
  auto* b = new CBitmap;
  if (b->Create(kShrinkCanvas, kShrinkCanvas, type, nullptr, 1, 0)) {
    delete b;
    return nullptr;
  }
  BitmapLock lock(b);
  for (int32_t y = 0; y < kShrinkCanvas; ++y)
    for (int32_t x = 0; x < kShrinkCanvas; ++x) {
      if (type == PIXEL_TYPE_32)
        static_cast<uint32_t*>(b->PixelAddress(0, y))[x] = fill;
      else
        static_cast<uint16_t*>(b->PixelAddress(0, y))[x] = static_cast<uint16_t>(fill);
    }
  return b;
}

// Collects the paths of all entity files under "assets", level by level. Names are sorted within
// each directory, so the order does not depend on how the file system lists them. A directory that
// cannot be opened is passed over.
void WalkEntities(std::vector<std::string>* files) {
  std::deque<std::string> dirs{"assets"};
  while (!dirs.empty()) {
    const std::string dir = dirs.front();
    dirs.pop_front();
    FileFindData find;
    if (FileFindFirst(&find, dir.c_str())) continue;
    std::vector<std::string> names, subdirs;
    do {
      if (!find.name || !strcmp(find.name, ".") || !strcmp(find.name, "..")) continue;
      const std::string path = dir + "/" + find.name;
      if (find.attributes & FILE_ATTR_DIRECTORY) {
        subdirs.push_back(path);
        continue;
      }
      const std::string lower = [&] {
        std::string l = find.name;
        for (char& c : l) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return l;
      }();
      // The suffix is matched on a lower-case copy while the stored path keeps its case. The
      // length must exceed 8, so a file named just ".ent.xml" is not taken.
      if (lower.size() > 8 && lower.compare(lower.size() - 8, 8, ".ent.xml") == 0) names.push_back(path);
    } while (!FileFindNext(&find));
    FileFindClose(&find);
    std::sort(names.begin(), names.end());
    std::sort(subdirs.begin(), subdirs.end());
    files->insert(files->end(), names.begin(), names.end());
    dirs.insert(dirs.end(), subdirs.begin(), subdirs.end());
  }
}

// Creates each parent directory of the file, outermost first, since each must exist before the
// next is made inside it. The part after the last slash is the file and is not created. Results
// are ignored; a directory that could not be made shows up when the file is saved.
void MakeDirs(const std::string& file) {
  for (size_t at = file.find('/'); at != std::string::npos; at = file.find('/', at + 1)) {
    const std::string dir = file.substr(0, at);
    const size_t cut = dir.find_last_of('/');
    if (cut == std::string::npos)
      FileMakeDir("", dir.c_str());
    else
      FileMakeDir(dir.substr(0, cut).c_str(), dir.substr(cut + 1).c_str());
  }
}

}  // namespace

// Draws each entity three times and compares the results to recover transparency, which the 5-5-5
// canvases cannot hold, then writes an icon per zoom. Returns the number of files written;
// entities that do not load are skipped.
int32_t ShrinkEntities(std::string* trace) {
  std::vector<std::string> files;
  WalkEntities(&files);
  int32_t written = 0;
  // The 32-bit canvas is shared by all entities, as the comparison below rewrites every pixel of
  // it.
  std::unique_ptr<CBitmap> a, b, c, d(NewCanvas(PIXEL_TYPE_32, 0));
  if (!d) return 0;
  for (const std::string& file : files) {
    CZNEntity* raw = nullptr;
    if (EntityReallyLoad(file.c_str(), &raw) || !raw) continue;
    std::unique_ptr<CZNEntity> e(raw);
    // Two different background colours, because an entity may itself contain either one: a pixel
    // is untouched when both canvases still show their own background. The third canvas leaves the
    // shadows out.
    a.reset(NewCanvas(PIXEL_TYPE_555, 0x7C1F));
    b.reset(NewCanvas(PIXEL_TYPE_555, 0x7FE0));
    c.reset(NewCanvas(PIXEL_TYPE_555, 0x7FE0));
    if (!a || !b || !c) return written;
    {
      BitmapLock la(a.get()), lb(b.get()), lc(c.get());
      DrawFirstState(*e, a.get(), true);
      DrawFirstState(*e, b.get(), true);
      DrawFirstState(*e, c.get(), false);
    }
    {
      BitmapLock la(a.get()), lb(b.get()), lc(c.get()), ld(d.get());
      for (int32_t y = 0; y < kShrinkCanvas; ++y) {
        const auto* ra = static_cast<const uint16_t*>(a->PixelAddress(0, y));
        const auto* rb = static_cast<const uint16_t*>(b->PixelAddress(0, y));
        const auto* rc = static_cast<const uint16_t*>(c->PixelAddress(0, y));
        auto* rd = static_cast<uint32_t*>(d->PixelAddress(0, y));
        for (int32_t x = 0; x < kShrinkCanvas; ++x) {
          // Both backgrounds show through, so nothing was drawn here.
          if (ra[x] == 0x7C1F && rb[x] == 0x7FE0) {
            rd[x] = 0;
          } else if (rc[x] == 0x7FE0 && rb[x] != 0x7FE0) {
            // Something was drawn, but not when shadows are left out, so this is pure shadow:
            // black at half alpha.
            rd[x] = 0x80000000u;
          } else {
            // Anything else is opaque. Each 5-bit channel is scaled to 8 bits, 31 becoming 255 and
            // 16 becoming 131.
            const uint32_t v = ra[x];
            rd[x] = 0xFF000000u | (((v >> 10) & 31) * 255 / 31) << 16 | (((v >> 5) & 31) * 255 / 31) << 8 |
                    ((v & 31) * 255 / 31);
          }
        }
      }
    }
    for (int32_t z : {8, 16, 32}) {
      std::unique_ptr<CBitmap> icon(ShrinkEntityDrawing(d.get(), z));
      if (!icon) continue;
      const std::string out = "assets/minimap/zoom" + std::to_string(z) + "/entities/" + EntityIconName(file) + ".bmp";
      MakeDirs(out);
      // A nonzero result means the save failed; the icon is neither counted nor traced.
      if (SaveBitmapFile(out.c_str(), icon.get(), 1)) continue;
      ++written;
      if (trace) *trace += out + " (" + std::to_string(written) + ")\n";
    }
  }
  if (trace) *trace += "\nEntities shrinked: " + std::to_string(written) + "\n";
  return written;
}

namespace {

// Draw items at this depth and above are the interface's overlays over the
// map (team panes, text lines); the whole-map picture leaves them out.
constexpr int32_t kOverlayDepth = 10000;

// The view's drawing of its current viewport into a 1024 x 1024 scratch
// bitmap (scratch pixel (0, 0) is the viewport's top-left).
void RenderViewport(CBitmap* scratch, std::vector<CZNDrawItem*>* items) {
  const TRect v = g_view->GetViewport();
  CMemoryDC dc(scratch);
  // The scratch is reused for each window, so places the view leaves undrawn would otherwise show
  // the window before.
  dc.FillRect(scratch->GetRect(), 0);
  // Moves the origin so that drawing in the view's coordinates lands on the scratch from (0, 0).
  dc.OffsetOrigin(static_cast<int16_t>(-v.left), static_cast<int16_t>(-v.top));
  g_view->CollectDrawItems(items, true);
  // Filters by the size of the key, so items far below zero are dropped as well as those far
  // above.
  items->erase(std::remove_if(items->begin(), items->end(),
                              [](const CZNDrawItem* item) { return std::abs(item->key) >= kOverlayDepth; }),
               items->end());
  g_view->Draw(&dc, v, items->data(), static_cast<int32_t>(items->size()));
}

// Averages the scratch pixels under the output blocks that window `w`
// (screen space) holds: block b x b from `origin`, sampled every `step`.
void ShrinkWindow(CBitmap* scratch, const TRect& viewport, const TRect& w, const TPoint& origin, int32_t block,
                  int32_t step, int32_t sumShift, CBitmap* out) {
  BitmapLock ls(scratch), lo(out);
  if (!ls.ok() || !lo.ok()) return;
  // Output pixels this window fills. With blocks of 4, the window from 1024 to 2047 fills columns
  // 256 to 511. Blocks are powers of two, so up to 1024 they fit the windows without being split.
  const int32_t x0 = (w.left - origin.x) / block, y0 = (w.top - origin.y) / block;
  const int32_t x1 = std::min<int32_t>(out->GetWidth(), (w.right - origin.x + 1) / block);
  const int32_t y1 = std::min<int32_t>(out->GetHeight(), (w.bottom - origin.y + 1) / block);
  const int32_t maxX = scratch->GetWidth() - 1, maxY = scratch->GetHeight() - 1;
  for (int32_t oy = y0; oy < y1; ++oy) {
    auto* row = static_cast<uint16_t*>(out->PixelAddress(0, oy));
    for (int32_t ox = x0; ox < x1; ++ox) {
      uint32_t r = 0, g = 0, b = 0;
      for (int32_t j = 0; j < block; j += step) {
        // Uses the viewport the view really has, which may differ from the window asked for.
        // Samples that fall off the scratch repeat its edge pixel.
        const int32_t sy = std::clamp(origin.y + oy * block + j - viewport.top, 0, maxY);
        const auto* src = static_cast<const uint16_t*>(scratch->PixelAddress(0, sy));
        for (int32_t i = 0; i < block; i += step) {
          const uint16_t p = src[std::clamp(origin.x + ox * block + i - viewport.left, 0, maxX)];
          r += (p >> 10) & 31;
          g += (p >> 5) & 31;
          b += p & 31;
        }
      }
      // sumShift is the base-2 logarithm of the number of samples, so the shift is the average.
      // Blocks of 8 sampled every 2 have 16 samples and shift by 2 * 3 - 2 = 4.
      row[ox] = static_cast<uint16_t>((r >> sumShift) << 10 | (g >> sumShift) << 5 | (b >> sumShift));
    }
  }
}

}  // namespace

// The view is moved over its scroll bounds in 1024 x 1024 windows and each
// window is drawn as the map window would draw it; an output pixel is the
// average of the 2^(k-1) x 2^(k-1) screen pixels it covers, sampled every
// pixel up to 8192 wide, every second above and every fourth above 16384.
// A map narrower than 1024 (k = 0) is drawn at full size, as k = 1.
const char* BuildMiniMap(const char* fileName) {
  if (!fileName || !*fileName) return "BADPARAMS";
  if (!GetCurrentMap() || !g_view) return "BADPARAMS";
  const TRect bounds = g_view->GetScrollBounds();
  const int32_t scrollWidth = bounds.right - bounds.left, scrollHeight = bounds.bottom - bounds.top;
  int32_t k = 0;
  ZoomPictureZoom(scrollWidth, &k);
  const int32_t shift = std::max(k - 1, 0), block = 1 << shift;
  // The step may not exceed the block, or sumShift would no longer match the number of samples.
  const int32_t step = std::min(block, scrollWidth > 16384 ? 4 : scrollWidth > 8192 ? 2 : 1);
  const int32_t sumShift = 2 * shift - (step == 4 ? 4 : step == 2 ? 2 : 0);
  // A remainder smaller than one block at the right or bottom is dropped: 8159 at shift 2 gives
  // 2039 pixels.
  const int32_t width = scrollWidth >> shift, height = scrollHeight >> shift;
  // Sizes are passed to Create as int16_t, hence the upper limit.
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return "BADPARAMS";
  std::unique_ptr<CBitmap> out(new CBitmap), scratch(new CBitmap);
  if (out->Create(static_cast<int16_t>(width), static_cast<int16_t>(height), PIXEL_TYPE_555, nullptr, 1, 0) ||
      scratch->Create(1024, 1024, PIXEL_TYPE_555, nullptr, 1, 0))
    return "ALLOCFAIL";

  // Everything is drawn: no console lines, no fog.
  const bool fogWasOn = IsGameFogOfWarOn();
  // From here the game's state is changed. All checks and allocations that can return early come
  // before this point, so no such return leaves the fog off or the view moved. The cleared console
  // lines are not brought back.
  ClearGameConsole();
  SetGameFogOfWar(false);
  const TRect saved = g_view->GetViewport();
  const TPoint origin{bounds.left, bounds.top};
  std::vector<CZNDrawItem*> items;
  for (int32_t wy = 0; wy < height * block; wy += 1024)
    for (int32_t wx = 0; wx < width * block; wx += 1024) {
      const TRect window{origin.x + wx, origin.y + wy, origin.x + wx + 1023, origin.y + wy + 1023};
      // Must come before RenderViewport, which reads the viewport from the view, and before the
      // GetViewport call that tells ShrinkWindow where the scratch lies.
      g_view->SetViewport(window, nullptr);
      RenderViewport(scratch.get(), &items);
      ShrinkWindow(scratch.get(), g_view->GetViewport(), window, origin, block, step, sumShift, out.get());
    }
  // View and fog are put back before the file is written, so a failed save still leaves them as
  // they were.
  g_view->SetViewport(saved, nullptr);
  if (fogWasOn) SetGameFogOfWar(true);
  return SaveBitmapFile(fileName, out.get(), -1);
}

namespace {
// Either setting is enough. Both checked entry points below ask this before anything else.
bool DeveloperFunctionsAllowed() { return g_config.console != 0 || g_config.debugKeys != 0; }
}  // namespace

// Permission is tested first, then the path, and BuildMiniMap runs when both pass. The first error
// text is returned.
const char* BuildMiniMapChecked(const char* fileName) {
  if (!DeveloperFunctionsAllowed()) return "ACCESSDENIED";
  if (const char* err = CheckGamePath(fileName)) return err;
  return BuildMiniMap(fileName);
}

const char* ShrinkEntitiesChecked(int32_t* written) {
  *written = 0;
  // On refusal the count stays 0. Once allowed, the result is null even if no icon was written, so
  // callers must look at the count.
  if (!DeveloperFunctionsAllowed()) return "ACCESSDENIED";
  *written = ShrinkEntities();
  return nullptr;
}
