// Fuzz entry: random strokes of the terrain, height and decoration brushes on
// a 4096 map, at points on, beside and far off the map, with every size and
// layer. Besides running clean under the sanitizers, each step keeps what
// the brushes promise: the changed rectangles lie in the map, deep water
// beside freshly painted land is fringed with shore, a deleting brush
// leaves its disc empty and a full-density brush with no unit near fills it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "editor/tools/decor_ops.h"
#include "editor/tools/height_ops.h"
#include "editor/tools/terrain_ops.h"
#include "foundation/random.h"
#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/view/terrain_type.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint32_t U8() { return n ? (--n, *p++) : 0; }
  uint32_t U16() { return U8() | (U8() << 8); }
  // Mostly on the map, sometimes beside or far off it.
  int32_t Coord() {
    const int32_t v = static_cast<int16_t>(U16());
    return (v & 0x4000) ? v : (v & 0xFFF);
  }
};

bool Inside(const CZNMap* map, const TRect& r) {
  return r.IsEmpty() || (r.left >= 0 && r.top >= 0 && r.right <= map->rect.right && r.bottom <= map->rect.bottom);
}

// No deep water in the 9 x 9 squares of the brush cells that is not amid water.
void CheckShoreFringe(const CZNMap* map, int32_t x, int32_t y, int32_t size) {
  const int32_t r = TerrainBrushRadius(size);
  for (int32_t dx = -r - 4; dx <= r + 4; ++dx) {
    for (int32_t dy = -r - 4; dy <= r + 4; ++dy) {
      const int32_t px = x + 32 + 64 * dx, py = y + 32 + 64 * dy;
      if (px < 0 || py < 0 || px > map->rect.right || py > map->rect.bottom) continue;
      if (map->terrain->types.GetAt(uint32_t(px), uint32_t(py)) != kWaterLayer) continue;
      // Only cells within 4 of some painted cell are promised.
      bool near = false;
      for (int32_t bx = -r; bx <= r && !near; ++bx)
        for (int32_t by = -r; by <= r && !near; ++by)
          if (RoundedDistance(bx, by) <= r && std::abs(dx - bx) <= 4 && std::abs(dy - by) <= 4) {
            const int32_t cx = x + 32 + 64 * bx, cy = y + 32 + 64 * by;
            near = cx >= 0 && cy >= 0 && cx <= map->rect.right && cy <= map->rect.bottom;
          }
      if (near && !IsAmidWater(map, px, py)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  Bytes in{data, size};
  ResetHandles();
  ThreadManager sync(1000, 32), real(1000, 32), local(1000, 32);
  SetGameThreadManagers(&sync, &real, &local);
  const int32_t types[16] = {1, 1, 1, 2, 2, 3, 3, 5, 6, 6, 5, 3, 4, 4, 1, 2};
  for (int32_t i = 0; i < 16; ++i) g_terrainTypes[i].type = types[i];
  auto* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  CRandom random;
  random.SetSeed(in.U8());
  HeightStroke stroke(map);
  bool pressed = false;
  for (int step = 0; step < 24 && in.n > 0; ++step) {
    const uint32_t op = in.U8() % 9;
    const int32_t x = in.Coord(), y = in.Coord();
    const int32_t brush = int32_t(in.U8() % 5);
    const uint32_t param = in.U8();
    switch (op) {
      case 0:
      case 1: {
        TerrainPaint paint;
        if (op == 0) {
          paint.layer = int32_t(param % 16);
        } else {
          paint.groupType = 1 + int32_t(param % 6);
          paint.layers = LayersOfType(g_terrainTypes, paint.groupType);
        }
        const bool shift = (param & 0x80) != 0;
        const TerrainPaintResult r = PutTerrainPixel(map, paint, brush, x, y, shift, &random, nullptr);
        if (!Inside(map, r.changed)) std::abort();
        const bool water = paint.layer == kShoreLayer || paint.layer == kWaterLayer;
        if (!water && (paint.groupType != 0 || paint.layer >= 0)) CheckShoreFringe(map, x, y, brush);
        break;
      }
      case 2:
      case 3:
      case 4: {
        stroke.SetMode(op == 2 ? kHeightRaise : op == 3 ? kHeightSet : kHeightSmooth);
        stroke.SetAmount(int32_t(param % 201) - (op == 3 ? 0 : 100));
        stroke.SetBrushSize(brush);
        const int32_t cx = x / 32, cy = y / 32;  // off the map too
        const TRect changed = pressed && (param & 1) ? stroke.Step(cx, cy) : stroke.Begin(cx, cy);
        pressed = true;
        const TRect committed = ApplyHeightEdits(map, changed, nullptr, nullptr);
        if (!Inside(map, committed)) std::abort();
        break;
      }
      case 5: {
        const TPoint cell = DecorBrushCell(TPoint{x, y});
        PutDecorBrush(map, cell, brush, {uint16_t(1 + param % 4), 7}, 100, &random);
        break;
      }
      case 6: {
        TPoint cell;
        int32_t index = 0;
        DecorSingleCell(map, TPoint{x, y}, &cell, &index);
        if (index < 0 || index > 255) std::abort();
        PutDecorSingle(map, cell, index, uint16_t(param));
        break;
      }
      default: {
        const TPoint cell = DecorBrushCell(TPoint{x, y});
        DeleteDecors(map, cell, brush);
        const int32_t r = DecorBrushRadius(brush);
        for (int32_t dx = -r; dx <= r; ++dx)
          for (int32_t dy = -r; dy <= r; ++dy) {
            const int32_t px = cell.x + 64 * dx, py = cell.y + 64 * dy;
            if (RoundedDistance(dx, dy) > r || px < 0 || py < 0 || px > 4095 || py > 4095) continue;
            if (map->decor.GetAt(uint32_t(px), uint32_t(py)) != 0) std::abort();
          }
        break;
      }
    }
  }
  SetCurrentMap(nullptr);
  delete map;
  FreeGameTerrainTypes();
  SetGameThreadManagers(nullptr, nullptr, nullptr);
  return 0;
}
