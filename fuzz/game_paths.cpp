// Fuzz entry point: any bytes loaded as an object of the movement classes
// (a unit with its retrying, cooperative and stepping paths, a destination
// lock, a gate, the tile pathfinder) on a small map. A load either fails
// with an error name or gives an object that walks a few steps and is
// deleted without touching freed memory.
#include <cstdint>
#include <string>

#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/pathfinder.h"
#include "game/objects/unit.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct Setup {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  Setup() {
    SetGameThreadManagers(&sync, &real, &local);
    RegisterPersistentClasses();
    RegisterMovementClasses();
    RegisterUnitClasses();
    SetCurrentMap(new CZNMap(1024, 1024));
    for (uint32_t y = 0; y < 64; ++y)
      if (y != 10) GetCurrentMap()->pass.Set(32, y, 1);
    CreatePathfinder(false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  (void)setup;
  if (size > 4096) return 0;
  fuzz::FreshHandles();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(std::string(reinterpret_cast<const char*>(data), size)), true);
  CZNPersistent* obj = nullptr;
  if (load.LoadObject(&obj, "root") || !obj) return 0;
  CZNPath* path = KindOf<CZNPath>(obj);
  if (CZNUnit* unit = KindOf<CZNUnit>(obj)) path = unit->GetPath();
  if (CZNPathfinder* pf = KindOf<CZNPathfinder>(obj)) {
    CZNSPath route(20);
    g_localTileMap.SetupCircle(900, 500, 40, nullptr);
    g_localTileMap.AddRing(900, 500, 40);
    PathRequest req;
    req.startX = 100;
    req.startY = 500;
    req.path = &route;
    pf->FindPath(req);
  }
  for (int i = 0; path && i < 64; ++i) {
    TPoint p;
    int32_t d = 200;
    if (!path->NextPoint(&p, &d)) break;
    path->Advance();
    path->GetRemaining();
    path->GetEndPoint(&p);
  }
  // A path owned by its unit goes with the unit.
  delete obj;
  g_localTileMap.SetupCircle(0, 0, 0, nullptr);
  return 0;
}
