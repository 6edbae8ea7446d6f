// Fuzz entry point: the random map generator's command file, read by a fresh
// generator state of a prepared 8192 x 8192 map (two players, a height
// layer). Every command either works or fails on its own; reading never
// crashes, hangs or grows without bound.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/random.h"
#include "mem_files.h"
#include "game/map/map.h"
#include "game/shell/setup_records.h"
#include "persist/thread_manager.h"
#include "randommap/noise_layer.h"
#include "randommap/template_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  static ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  static CZNMap* map = [] {
    SetGameThreadManagers(&sync, &local, &real);
    auto* m = new CZNMap(8192, 8192);
    SetCurrentMap(m);
    return m;
  }();
  files->Put("cmd.xml", std::string(reinterpret_cast<const char*>(data), size));
  TZNRandomMapSettings settings;
  settings.templ = "t.rm.xml";
  settings.mapsize = 8192;
  for (int i = 0; i < 8; ++i) settings.teams[i] = i < 2 ? static_cast<int8_t>(i + 1) : -1;
  CLcgRandom rng;
  rng.SetSeed(111);
  TemplateReader state(map, &settings, &rng);
  state.HeightGrid = NoiseLayer::Create(256);
  if (!state.HeightGrid) std::abort();
  for (int32_t i = 0; i < state.HeightGrid->Cells(); ++i) state.HeightGrid->data[i] = 0.5f;
  state.ReadCommandFile("cmd.xml");
  if (state.GameObjRuleCount > TemplateReader::kMaxGameObjRules) std::abort();
  if (state.TreeGroupCount > TemplateReader::kMaxTreeGroups) std::abort();
  if (state.TreeSubGroupCount > TemplateReader::kMaxTreeGroups) std::abort();
  if (state.TreeTypeCount > TemplateReader::kMaxTreeTypes) std::abort();
  return 0;
}
