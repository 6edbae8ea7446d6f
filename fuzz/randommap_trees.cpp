// Fuzz entry point: the tree rules of a random map. Tree groups and
// sub-groups with random weights, entry ranges and decor types, a random
// noise layer (of any side up to twice the map) and random placement values
// (threshold, density, influence limit, radii) plant a forest on an 8192 x
// 8192 map. Planting ends, and every decor written lies on the map.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/random.h"
#include "game/map/map.h"
#include "game/shell/setup_records.h"
#include "persist/thread_manager.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_phases.h"
#include "randommap/template_reader.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size, at = 0;
  int32_t Next() { return at < size ? data[at++] : 0; }
  int32_t Signed() { return static_cast<int8_t>(Next()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  static CZNMap* map = [] {
    SetGameThreadManagers(&sync, &local, &real);
    auto* m = new CZNMap(8192, 8192);
    SetCurrentMap(m);
    return m;
  }();
  Bytes in{data, size};
  TZNRandomMapSettings settings;
  settings.templ = "t.rm.xml";
  settings.mapsize = 8192;
  for (int i = 0; i < 8; ++i) settings.teams[i] = i < 2 ? static_cast<int8_t>(i + 1) : -1;
  CLcgRandom rng;
  rng.SetSeed(7);
  TemplateReader state(map, &settings, &rng);
  // The rules as the command file's readers leave them: counts within their
  // tables, entries anywhere in the type list.
  state.TreeGroupCount = static_cast<uint16_t>(in.Next() % (TemplateReader::kMaxTreeGroups + 1));
  state.TreeSubGroupCount = static_cast<uint16_t>(in.Next() % (TemplateReader::kMaxTreeGroups + 1));
  state.TreeTypeCount = static_cast<uint16_t>(in.Next());
  for (int g = 0; g < state.TreeGroupCount; ++g)
    state.TreeGroupRules[g] = TreeGroupRule{0, static_cast<uint16_t>(in.Next()), static_cast<uint16_t>(in.Next() % 15),
                                            static_cast<uint16_t>(in.Next() % 4), 0};
  for (int s = 0; s < state.TreeSubGroupCount; ++s) {
    const uint16_t first = static_cast<uint16_t>(in.Next());
    const uint16_t count = static_cast<uint16_t>(in.Next() % (TemplateReader::kMaxTreeTypes - first + 1));
    state.TreeSubGroupRules[s] = TreeSubGroupRule{0, static_cast<uint16_t>(in.Next()), first, count, 0};
  }
  for (int t = 0; t < TemplateReader::kMaxTreeTypes; ++t) state.TreeTypeList[t] = static_cast<uint16_t>(in.Next());
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(1 + in.Next()));
  if (!layer) std::abort();
  for (int32_t i = 0; i < layer->Cells(); ++i) layer->data[i] = static_cast<float>(in.Next()) / 255.0f;
  const float thres = static_cast<float>(in.Next()) / 255.0f, dens = static_cast<float>(in.Next()) / 128.0f;
  // Radii mostly small, now and then of any size a command file may give.
  const int32_t infMax = in.Signed(), r1 = in.Signed() % 12;
  const int32_t r2 = in.Next() == 0xFF ? INT32_MAX : in.Signed() % 12;
  map->decor.Clear();
  PlaceTrees(&state, layer.get(), thres, dens, infMax, r1, r2);
  for (int g = 0; g < state.TreeGroupCount; ++g)
    if (state.TreeGroupRules[g].placed < 0) std::abort();
  return 0;
}
