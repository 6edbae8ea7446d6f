// Fuzz entry point: the smart pathfinder built on small random maps, then
// asked for routes. The first byte picks the map's side (1024 or 2048
// units) and a pattern laid under the input's bits (none, a checkerboard
// of cells, fences, open or closed borders); the second byte counts the
// byte pairs that follow, each blocking a cell; then each 8 bytes are a
// request (start and destination, 16-bit big-endian, modulo the side). Every route point
// must lie on the map and a route that reports success must end on its
// destination; anything else aborts.
#include <cstdint>
#include <cstdlib>

#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder.h"
#include "persist/class_registry.h"
#include "persist/thread_manager.h"

namespace {

struct Setup {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  Setup() {
    SetGameThreadManagers(&sync, &real, &local);
    RegisterPersistentClasses();
    RegisterMovementClasses();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  (void)setup;
  if (size < 1 || size > 4096) return 0;
  fuzz::FreshHandles();
  const uint8_t mode = data[0];
  const int32_t side = (mode & 1) ? 2048 : 1024;
  const uint32_t cells = uint32_t(side / 16);
  auto* map = new CZNMap(uint32_t(side), uint32_t(side));
  SetCurrentMap(map);
  for (uint32_t y = 0; y < cells; ++y)
    for (uint32_t x = 0; x < cells; ++x) {
      uint32_t bit = 0;
      if ((mode & 6) == 2) bit = (x + y) & 1;                 // checkerboard
      if ((mode & 6) == 4) bit = (x % 3 == 0 && y % 5 != 0);  // fences with gaps
      const bool border = x < 2 || y < 2 || x >= cells - 2 || y >= cells - 2;
      if ((mode & 8) && border) bit = 1;  // closed border; else open
      map->pass.Set(x, y, bit);
    }
  size_t at = 1;
  const size_t pairs = size > 1 ? data[1] : 0;
  for (at = 2; at + 1 < size && at < 2 + pairs * 2; at += 2) map->pass.Set(data[at] % cells, data[at + 1] % cells, 1);
  {
    CZNSmartPathfinder pf(true);
    for (; at + 8 <= size; at += 8) {
      auto coord = [&](size_t k) { return int32_t((uint32_t(data[at + k]) << 8 | data[at + k + 1]) % uint32_t(side)); };
      const int32_t sx = coord(0), sy = coord(2), dx = coord(4), dy = coord(6);
      CZNSPath path(20);
      g_localTileMap.SetupCircle(dx, dy, 0, nullptr);
      g_localTileMap.AddSample(dx, dy);
      PathRequest req;
      req.startX = sx;
      req.startY = sy;
      req.path = &path;
      pf.FindPath(req);
      for (const TPoint& p : path.points)
        if (p.x < 0 || p.y < 0 || p.x >= side || p.y >= side) std::abort();
      if (path.success == kRouteReached &&
          (path.points.empty() || path.points.back().x != dx || path.points.back().y != dy))
        std::abort();
    }
  }
  g_localTileMap.SetupCircle(0, 0, 0, nullptr);
  map->KillAllThreads();
  SetCurrentMap(nullptr);
  delete map;
  return 0;
}
