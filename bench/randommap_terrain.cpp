// The terrain side of the random map generator on a 32768-unit map: the
// influence map's build, shipyards along the shores of many islands, and
// height smoothing at a small and a large radius (running sums keep the
// two alike).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/setup_records.h"
#include "game/view/entity.h"
#include "persist/thread_manager.h"
#include "randommap/influence.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_phases.h"
#include "randommap/template_reader.h"
#include "randommap/terrain_test_support.h"
#include "randommap/trees.h"

namespace {

// The noise layers below take their side from this: 32768 / 32 = 1024 for heights and 32768 / 64 =
// 512 for terrain types. They are read at the cell coordinates of the map's grids, so a divisor
// has to change together with the cell size of its grid.
constexpr int32_t kSize = 32768;

// A 32768 map with the game's constants and a generator state over it.
struct Fixture {
  // Installs its own members and map through process-wide setters and g_constIni, so only one
  // Fixture can be live at a time and it must stay where it was built. The constants are filled in
  // before ReadTerrainConstants runs, which also needs the finished state.
  Fixture() {
    SetGameThreadManagers(&sync, &local, &real);
    map = new CZNMap(kSize, kSize);
    SetCurrentMap(map);
    g_constIni = &ini;
    SetTerrainTestConstants(&ini);
    settings.templ = "t.rm.xml";
    settings.mapsize = kSize;
    // Slot 0 gets team 1 and slot 7 gets team 8, so no two players share a team.
    for (int i = 0; i < 8; ++i) settings.teams[i] = static_cast<int8_t>(i + 1);
    rng.SetSeed(111);
    state = std::make_unique<TemplateReader>(map, &settings, &rng);
    ReadTerrainConstants(state.get());
  }
  // Undoes the set-up by hand because `map` is a raw pointer: the state built over the map goes
  // first, then the map. The thread managers are members and outlive this body, so they are still
  // installed while the map is deleted.
  ~Fixture() {
    state.reset();
    g_constIni = nullptr;
    delete map;
    SetCurrentMap(nullptr);
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  CHashIni ini{8, 64, nullptr, false};
  CZNMap* map = nullptr;
  TZNRandomMapSettings settings;
  CLcgRandom rng;
  std::unique_ptr<TemplateReader> state;
};

// Land where the noise is above `level`.
std::unique_ptr<NoiseLayer> Terrain(int32_t side, uint32_t seed) {
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(side));
  layer->SetOctaveRange(2, 6, 0.6f);
  layer->Generate(seed);
  // Callers use the samples as fractions, against a water level of 0.35 or scaled by 255 into
  // 8-bit cells, so the raw sum of octaves has to be rescaled first.
  layer->Normalize();
  return layer;
}

void BM_BuildInfluenceMap(benchmark::State& state) {
  Fixture f;
  std::unique_ptr<NoiseLayer> heights = Terrain(kSize / 32, 5);
  f.state->WaterLevel = 0.35f;
  // Towns step 3000 units in x, from 4000 to 25000, and alternate between y = 16000 and 22000, so
  // all eight lie inside the map.
  for (int32_t s = 0; s < 8; ++s) {
    f.state->RaceSlots[s].player = static_cast<int16_t>(s);
    f.state->RaceSlots[s].townX = 4000 + 3000 * s;
    f.state->RaceSlots[s].townY = 16000 + (s % 2) * 6000;
  }
  // Sixty ridges in one row: the first spans x 2000 to 2300, the last 28550 to 28850, with 150
  // units free between neighbours.
  for (int32_t k = 0; k < 60; ++k) f.state->Bitmaps.ridges.push_back({2000 + 450 * k, 9000, 2300 + 450 * k, 9400});
  for (auto _ : state) {
    BuildInfluenceMap(f.state.get(), heights.get());
    benchmark::DoNotOptimize(f.state->InfluenceMap.data());
  }
}
BENCHMARK(BM_BuildInfluenceMap)->Unit(benchmark::kMillisecond);

void BM_PlaceShipyardsIslands(benchmark::State& state) {
  Fixture f;
  // Islands: land where a fine noise is high.
  std::unique_ptr<NoiseLayer> land(NoiseLayer::Create(kSize / 64));
  // The first and last octave are the same, so a single scale of noise shapes the islands.
  land->SetOctaveRange(4, 4, 0.5f);
  land->Generate(9);
  land->Normalize();
  ZNGrid64x4& types = f.map->terrain->types;
  // The comparison is strict: a sample of 0.7 becomes type 0 (land), while one of exactly 0.6
  // becomes 13.
  for (uint32_t y = 0; y < types.CellsY(); ++y)
    for (uint32_t x = 0; x < types.CellsX(); ++x) types.Set(x, y, land->At(x, y) > 0.6f ? 0 : 13);
  // Two shipyard classes facing south, from class files in a folder.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("dm_bench_shipyards_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "classes");
  std::ofstream(root / "classes" / "b.sc.xml") << "<class id='BaseShipyard' cpp_class='CZNTownHall'/>";
  std::ofstream(root / "classes" / "g.sc.xml") << "<class id='GaulShipyard' parent='BaseShipyard' cpp_class='CZNTownHall'/>";
  std::ofstream(root / "classes" / "r.sc.xml") << "<class id='RomanShipyard' parent='BaseShipyard' cpp_class='CZNTownHall'/>";
  // The registry loads "classes" by a relative path, so the working directory moves to the
  // temporary root and is put back at the end.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(root);
  FileMountTableInit(32);
  MountWin32FileService();
  CZNSCRegistry registry;
  registry.Load("classes");
  // Both shipyards name BaseShipyard as their parent from separate files, so linking waits until
  // every file is loaded.
  registry.LinkParents();
  // Both classes are given the address of this local, so it has to stay alive for the whole timed
  // loop.
  CZNEntity south;
  south.pointCount = 2;
  south.points[0] = TZNEntityPoint{0, 192, 5};
  south.points[1] = TZNEntityPoint{0, -128, 6};
  for (const char* name : {"GaulShipyard", "RomanShipyard"})
    if (CZNScriptClass* cls = registry.FindClass(name)) cls->SetEntity(&south);
  g_scRegistry = &registry;
  // The stub creates nothing and returns null for "no error", so the loop times the search for
  // sites and not the building of objects.
  f.state->ShipyardPlacer = [](TemplateReader*, const char*, int32_t, int32_t, int32_t) -> const char* { return nullptr; };
  for (auto _ : state) {
    PlaceShipyards(f.state.get());
    benchmark::DoNotOptimize(f.state->RegionGrid.data());
  }
  state.counters["shipyards"] = static_cast<double>(f.state->PlacedShipyards.size());
  // The global points at a local registry, so it is cleared before that registry goes out of
  // scope.
  g_scRegistry = nullptr;
  UnmountWin32FileService();
  FileMountTableFree();
  std::error_code ec;
  // Leaves the folder before deleting it. The error_code overloads keep a failed clean-up from
  // throwing.
  std::filesystem::current_path(was, ec);
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_PlaceShipyardsIslands)->Unit(benchmark::kMillisecond);

void BM_SmoothHeights(benchmark::State& state) {
  Fixture f;
  std::unique_ptr<NoiseLayer> heights = Terrain(kSize / 32, 3);
  ZNGrid32x8& g = f.map->terrain->heights;
  for (auto _ : state) {
    // Smoothing changes the grid in place, so the same heights are written back before each call;
    // otherwise later iterations would smooth an already flattened map. The pause keeps this
    // refill out of the time. Samples are truncated: 0.5 * 255 = 127.5 is stored as 127.
    state.PauseTiming();
    for (uint32_t y = 0; y < g.CellsY(); ++y)
      for (uint32_t x = 0; x < g.CellsX(); ++x) g.Set(x, y, static_cast<uint32_t>(heights->At(x, y) * 255));
    state.ResumeTiming();
    SmoothAllHeights(f.map, static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(g.Get(5, 5));
  }
}
BENCHMARK(BM_SmoothHeights)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
