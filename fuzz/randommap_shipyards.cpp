// Fuzz entry point: shipyards on random terrain. The bytes paint the water
// of a 4096 x 4096 map (one bit per 64-unit cell, a byte per run of a row)
// and give the lake size and the two distances; two shipyard classes (one
// facing south, one facing east) are placed through a recording seam. The
// placement ends, and every shipyard stands away from the edge, with each
// water point of its class on water and each land point on land.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/setup_records.h"
#include "game/view/entity.h"
#include "mem_files.h"
#include "persist/thread_manager.h"
#include "randommap/random_map_phases.h"
#include "randommap/shipyards.h"
#include "randommap/template_reader.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  int32_t Next() { return at < size ? data[at++] : 0; }
};

std::vector<std::pair<int32_t, int32_t>> g_placed;

const char* Record(TemplateReader*, const char*, int32_t x, int32_t y, int32_t player) {
  if (player != 16) std::abort();
  g_placed.emplace_back(x, y);
  return nullptr;
}

CZNSCRegistry* Classes() {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  static CZNEntity south, east;
  static CZNSCRegistry registry;
  files->Put("b.sc.xml", "<class id='BaseShipyard' cpp_class='CZNTownHall'/>");
  files->Put("g.sc.xml", "<class id='GaulShipyard' parent='BaseShipyard' cpp_class='CZNTownHall'/>");
  files->Put("r.sc.xml", "<class id='RomanShipyard' parent='BaseShipyard' cpp_class='CZNTownHall'/>");
  for (const char* f : {"b.sc.xml", "g.sc.xml", "r.sc.xml"})
    if (registry.AddClass(f)) std::abort();
  if (registry.LinkParents()) std::abort();
  south.pointCount = 2;
  south.points[0] = TZNEntityPoint{0, 192, 5};
  south.points[1] = TZNEntityPoint{0, -128, 6};
  east.pointCount = 2;
  east.points[0] = TZNEntityPoint{192, 0, 5};
  east.points[1] = TZNEntityPoint{-128, 0, 6};
  registry.FindClass("GaulShipyard")->SetEntity(&south);
  registry.FindClass("RomanShipyard")->SetEntity(&east);
  return &registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  static CZNMap* map = [] {
    SetGameThreadManagers(&sync, &local, &real);
    auto* m = new CZNMap(4096, 4096);
    SetCurrentMap(m);
    return m;
  }();
  static CZNSCRegistry* registry = Classes();
  g_scRegistry = registry;
  Bytes in{data, size};
  TZNRandomMapSettings settings;
  settings.templ = "t.rm.xml";
  settings.mapsize = 4096;
  for (int i = 0; i < 8; ++i) settings.teams[i] = i < 2 ? static_cast<int8_t>(i + 1) : -1;
  CLcgRandom rng;
  rng.SetSeed(7);
  TemplateReader state(map, &settings, &rng);
  state.TerrainKeys.minLakeIslandArea = in.Next() % 64;
  state.TerrainKeys.shipyardMinDistSame = in.Next() % 48;
  state.TerrainKeys.shipyardMinDistDiff = in.Next() % 48;
  state.ShipyardPlacer = Record;
  // Runs of water and land along each row, lengths from the bytes.
  ZNGrid64x4& types = map->terrain->types;
  bool water = false;
  int32_t run = in.Next() % 16;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      while (run == 0) {
        water = !water;
        run = in.at < in.size ? in.Next() % 16 : 64;  // past the input: long runs
      }
      --run;
      types.Set(x, y, water ? 13 : 0);
    }
  g_placed.clear();
  if (PlaceShipyards(&state)) std::abort();
  if (g_placed.size() != state.PlacedShipyards.size()) std::abort();
  for (const RmShipyardPlacement& p : state.PlacedShipyards) {
    const int32_t x = p.column * 64, y = p.row * 64;
    if (x < 768 || y < 768 || x > 4095 - 768 || y > 4095 - 768) std::abort();
    CZNScriptClass* cls = registry->FindClass(p.className.c_str());
    if (!cls || !ShipyardFitsAt(&state, cls, x, y)) std::abort();
  }
  g_scRegistry = nullptr;
  return 0;
}
