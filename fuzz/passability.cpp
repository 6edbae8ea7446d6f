// Fuzz entry point for passability and streaming: the bytes give a 4096
// map's terrain types, decor values, blocked pass cells and three
// footprints, then rectangles to rebuild, placements to test and viewports
// to stream through.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/passability.h"
#include "game/view/view.h"
#include "game/view/draw_item.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Coord(int32_t range) { return static_cast<int32_t>((Byte() << 8 | Byte()) % range) - 256; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  static bool once = [] {
    ResetHandles();
    SetGameThreadManagers(&sync, &local, &real);
    g_zbinTable = new ZBinTable;
    return true;
  }();
  (void)once;
  Reader r{data, size};
  auto* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  CZNEntity entities[3];
  for (int32_t e = 0; e < 3; ++e) {
    entities[e].footprint = new ZNGrid16x1(2048, 2048);
    const uint32_t n = r.Byte() % 24;
    for (uint32_t i = 0; i < n; ++i)
      entities[e].footprint->Set(r.Byte() % 128, r.Byte() % 128, 1);
    g_decorTypes.entities[e + 1] = &entities[e];
  }
  for (uint32_t i = 0, n = r.Byte() * 4; i < n; ++i)
    map->terrain->types.Set(r.Byte() % 64, r.Byte() % 64, r.Byte());
  for (uint32_t i = 0, n = r.Byte(); i < n; ++i)
    map->decor.Set(r.Byte() % 64, r.Byte() % 64, r.Byte() << 8 | r.Byte() % 5);
  // Pass cells blocked before any rebuild: placement tests read them where
  // no rebuild reaches.
  for (uint32_t i = 0, n = r.Byte() * 2; i < n; ++i) map->pass.Set(r.Byte() % 256, r.Byte() % 256, 1);
  // The first rectangle may cover the whole map; the others stay small, so
  // that an input costs a few milliseconds and the fuzzer runs hundreds a
  // second.
  for (uint32_t i = 0, n = r.Byte() % 4 + 1; i < n; ++i) {
    const int32_t x = r.Coord(4608), y = r.Coord(4608), extent = i == 0 ? 5000 : 1280;
    RebuildPassability(x, y, x + r.Coord(extent), y + r.Coord(extent));
  }
  for (uint32_t i = 0, n = r.Byte() % 8; i < n; ++i)
    TestEntityPlacement(&entities[r.Byte() % 3], r.Coord(4608), r.Coord(4608), r.Byte() & 1);
  {
    // The terrain picture has an entry of its own (terrain_render). Drawing
    // a whole 1024 x 634 terrain cache for each viewport kept this entry at
    // a few inputs a second, so the view streams here without the terrain.
    CZNTerrain* terrain = map->terrain;
    map->terrain = nullptr;
    CZNView view;
    for (uint32_t i = 0, n = r.Byte() % 4 + 1; i < n; ++i) {
      const int32_t x = r.Coord(4608), y = r.Coord(4608);
      view.SetViewport(TRect{x, y, x + 1023, y + 633}, nullptr);
    }
    map->terrain = terrain;
  }
  for (int32_t e = 0; e < 3; ++e) g_decorTypes.entities[e + 1] = nullptr;
  SetCurrentMap(nullptr);
  map->KillAllThreads();
  delete map;
  return 0;
}
