// Fuzz entry point: the settlement template library of random maps. The
// input is the library's XML, a zero byte, then its terrain grid file; the
// library is read into a fresh importer and each record is stamped at
// points drawn from the input, by the generator's import (on a height
// layer) and on the finished map (levelling only). Reading and stamping
// either work or fail with an error name; nothing is written outside the
// map, the layer or the importer's buffers.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/random.h"
#include "game/map/map.h"
#include "mem_files.h"
#include "object_entry.h"
#include "randommap/noise_layer.h"
#include "randommap/rnd_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFiles* files = fuzz::MountMemFiles();
  static fuzz::ObjectWorld world;
  CZNMap* map = world.map;
  fuzz::FreshHandles();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  files->Put("lib.xml", input.substr(0, cut));
  files->Put("lib.grid", cut == std::string::npos ? std::string() : input.substr(cut + 1));
  CZNRndMap library;
  library.ImportSettlements("lib.xml", "lib.grid");
  if (library.records.size() > size) std::abort();
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(128));
  if (!layer) std::abort();
  for (int32_t i = 0; i < layer->Cells(); ++i) layer->data[i] = 0.25f;
  CLcgRandom rng;
  rng.SetSeed(static_cast<uint32_t>(size));
  const int32_t records = static_cast<int32_t>(library.records.size());
  for (int32_t k = 0; k < 8 && size > 0; ++k) {
    const int32_t index = rng.Range(-1, records);
    const int32_t x = rng.Range(-600, 4700), y = rng.Range(-600, 4700), player = rng.Range(0, 17);
    CZNScriptObj* last = nullptr;
    int32_t settlement = 0;
    library.ImportMapObjects(map, layer.get(), 0.1f, index, x, y, player, &last, nullptr, &settlement);
    library.PlaceSettlement(map, index, "", x, y, player, false, false);
    if (last) std::abort();  // no class exists here: nothing can have been made
  }
  for (int32_t i = 0; i < layer->Cells(); ++i)
    if (!(layer->data[i] >= 0.1f && layer->data[i] <= 0.25f)) std::abort();
  map->DeleteSettlements();
  if (records > 0 && library.PickSettlementRecord("", &rng) >= records) std::abort();
  return 0;
}
