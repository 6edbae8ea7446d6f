// Fuzz entry point: any bytes loaded as the pathfinder part of a saved game
// ("pathfinder" with a smart or tile pathfinder and its graph, then
// "delayed" and the time-sliced build's "spfdelayed" record) on a 1024-unit
// map. A load either fails with an error name or leaves a pathfinder that
// routes, and a build that runs to its end and installs its graph; every
// route point lies on the map.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/pathfinder.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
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
    SetCurrentMap(new CZNMap(1024, 1024));
    for (uint32_t y = 0; y < 64; ++y)
      if (y != 10) GetCurrentMap()->pass.Set(32, y, 1);
    CreatePathfinder(false);
  }
};

// The saved pathfinder part as the game's state persists it.
class Root : public CZNPersistent {
 public:
  void Persist(CZNPersistStream* stream) override { PersistPathfinder(stream); }
};

void Route(int32_t sx, int32_t sy, int32_t dx, int32_t dy) {
  if (!g_pathfinder) return;
  CZNSPath path(20);
  g_localTileMap.SetupCircle(dx, dy, 0, nullptr);
  g_localTileMap.AddSample(dx, dy);
  PathRequest req;
  req.startX = sx;
  req.startY = sy;
  req.path = &path;
  g_pathfinder->FindPath(req);
  for (const TPoint& p : path.points)
    if (p.x < 0 || p.y < 0 || p.x >= 1024 || p.y >= 1024) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup();
  (void)setup;
  if (size > 65536) return 0;
  fuzz::FreshHandles();
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(std::string(reinterpret_cast<const char*>(data), size)), true);
    try {
      Root root;
      load.PersistObjectRef(root, "root");
    } catch (const CZNPersistException&) {
      // As a failed game load: the game lets go of its pathfinder, then
      // the stream frees what no owner took.
      DestroyPathfinder();
      load.DestroyCreatedObjects();
      CreatePathfinder(false);
    }
  }
  Route(100, 500, 900, 500);
  Route(900, 160, 40, 980);
  // A loaded build runs to its end (each step is bounded by the map).
  for (int guard = 0; GetPathfinderInit() && guard < 100000; ++guard) {
    if (SPFFindAreasQuant()) continue;
    SPFInitData();
    SPFInitDirectionData();
    SPFInitPointToAreaData();
    if (!GetPathfinderInit()) break;
    if (GetPathfinderInit()->ly == 0) SPFInitConnectData();
    while (SPFCalcConnectHighResQuant()) {
    }
    if (GetPathfinderInit() && GetPathfinderInit()->newLinks.empty()) SPFIncreaseConnect();
    while (SPFIncreaseConnectQuant()) {
    }
    SPFDone();
    break;
  }
  Route(100, 500, 900, 500);
  // Back to the tile pathfinder without a build.
  CreatePathfinder(false);
  g_localTileMap.SetupCircle(0, 0, 0, nullptr);
  return 0;
}
