// Fuzz entry point: the influence map and the water mask of a 4096 x 4096
// random map built from random constants (fades and seeds of any value,
// as a constants file may hold them), a random height layer and random
// mountain segments, then stamped and descended at random points. The build
// and every call end, and a descent lands on the grid.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/hash_ini.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/shell/setup_records.h"
#include "persist/thread_manager.h"
#include "randommap/influence.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_phases.h"
#include "randommap/template_reader.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  int32_t Next() { return at < size ? data[at++] : 0; }
  int32_t Signed() { return static_cast<int8_t>(Next()); }
  int32_t Wide() { return static_cast<int16_t>(Next() | Next() << 8); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  static CZNMap* map = [] {
    SetGameThreadManagers(&sync, &local, &real);
    auto* m = new CZNMap(4096, 4096);
    SetCurrentMap(m);
    return m;
  }();
  Bytes in{data, size};
  CHashIni ini(8, 64, nullptr, false);
  g_constIni = &ini;
  for (const char* key : {"BuildingInfSeed", "BuildingInfFade", "WaterInfSeed", "WaterInfFade", "BorderInfSeed",
                          "BorderInfFade", "MountainInfSeed", "MountainInfFade", "MinLakeIslandArea",
                          "SYMinDistSameBound", "SYMinDistDiffBound"})
    if (in.Next() != 0xFF) ini.SetInt("RandomMap", key, in.Wide());
  TZNRandomMapSettings settings;
  settings.templ = "t.rm.xml";
  settings.mapsize = 4096;
  for (int i = 0; i < 8; ++i) settings.teams[i] = i < 2 ? static_cast<int8_t>(i + 1) : -1;
  CLcgRandom rng;
  rng.SetSeed(7);
  TemplateReader state(map, &settings, &rng);
  const bool read = ReadTerrainConstants(&state) == nullptr;
  std::unique_ptr<NoiseLayer> heights(NoiseLayer::Create(128));
  if (!heights) std::abort();
  for (int32_t i = 0; i < heights->Cells(); ++i) heights->data[i] = static_cast<float>(in.Next() % 4) / 3.0f;
  for (int s = in.Next() % 8; s > 0; --s) state.Bitmaps.ridges.push_back({in.Wide(), in.Wide(), in.Wide(), in.Wide()});
  state.WaterLevel = 0.3f;
  if (read) BuildInfluenceMap(&state, heights.get());
  for (int k = in.Next() % 16; k > 0; --k) {
    int32_t x = in.Wide(), y = in.Wide();
    StampInfluence(&state, x, y, in.Signed() * 4, in.Signed());
    const int32_t limit = in.Signed();
    if (DescendInfluence(&state, &x, &y, limit) && !state.InfluenceMap.empty()) {
      if (x < 0 || y < 0 || x >= 4096 || y >= 4096) std::abort();
      if (InfluenceAt(&state, x, y) > static_cast<int16_t>(limit)) std::abort();
    }
    const int32_t w = IsWaterCell(&state, in.Wide(), in.Wide());
    if (w != 0 && w != 1) std::abort();
  }
  g_constIni = nullptr;
  return 0;
}
