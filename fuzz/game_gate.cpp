// Fuzz entry: gates from outside data. The first byte chooses:
//   0: the rest is an attribute list ("name\0value\0...", as the map
//     objects file hands it over) read by a gate's LoadProperties on a
//     small map; the gate is then saved and must load again as a gate;
//   any other: the rest is a binary load stream whose root may be any
//     persistent class (gates among them, with their grille, move and saved
//     pass line); a gate that loads has its line closed and opened again,
//     which must leave the pass grid as it was, and is saved again.
// Every object created is destroyed again, through the stream when it made
// it. With DM_FUZZ_WRITE_SEEDS=FOLDER the first call writes the seed
// corpus (one file a form) into FOLDER instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fresh_handles.h"
#include "object_entry.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/objects/building.h"
#include "game/objects/gate.h"
#include "game/objects/script_obj.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World : fuzz::ObjectWorld {
  World() {
    // A few blocked cells for the lines to save and restore.
    for (uint32_t i = 0; i < 40; ++i) map->pass.Set(10 + i, 12 + (i % 3), 1);
  }
};

World* g_world = nullptr;

using fuzz::DestroyObject;
using fuzz::SaveRoot;

std::vector<uint8_t> PassBits() {
  std::vector<uint8_t> bits;
  const ZNGrid16x1& pass = g_world->map->pass;
  for (uint32_t y = 0; y < pass.CellsY(); ++y)
    for (uint32_t x = 0; x < pass.CellsX(); ++x) bits.push_back(uint8_t(pass.Get(x, y)));
  return bits;
}

void LoadProperties(const uint8_t* data, size_t size) {
  const PropertyList list = fuzz::ReadPropertyList(data, size);
  auto* g = new CZNGate(TPoint{150, 200}, TPoint{260, 230});
  g->SetPos(TPoint{200, 210}, true, true);
  fuzz::PropertiesRoundTrip(g, list);
}

void LoadStream(const uint8_t* data, size_t size) {
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size)), true);
  CZNPersistent* root = nullptr;
  const char* error = load.LoadObject(&root, "root");
  if (!error && root) {
    if (CZNGate* g = KindOf<CZNGate>(root)) {
      const std::vector<uint8_t> before = PassBits();
      g->ClosePassLine();
      g->OpenPassLine();
      if (PassBits() != before) __builtin_trap();
    }
    fuzz::SaveAgain(root);
  }
  load.DestroyCreatedObjects();
}

void WriteSeeds(const char* folder) {
  auto write = [folder](const std::string& name, const std::string& bytes) { fuzz::WriteSeed(folder, name, bytes); };
  auto attrs = [](const std::vector<std::pair<std::string, std::string>>& pairs) {
    return fuzz::AttributeSeed('\0', pairs);
  };
  write("gate_properties", attrs({{"healthperc", "40"}, {"display_name", "North gate"}, {"player", "2"}}));
  write("gate_bad_properties", attrs({{"healthperc", "-9"}, {"player", "99"}, {"flags", "zz"}}));
  struct Form {
    const char* name;
    int32_t state, grilley, moving, movetime;
    std::vector<uint8_t> saved;
  };
  const Form forms[] = {
      {"stream_gate_closed", 0, 0, 0, 0, {}},
      {"stream_gate_opening", 1, 33, 1, 2000, {1, 0}},
      {"stream_gate_line_too_long", 0, 50, 1, 1428, {0, 0, 1, 1, 0, 0, 0, 1}},
  };
  for (const Form& f : forms) {
    auto* g = new CZNGate(TPoint{150, 200}, TPoint{260, 230});
    g->SetPos(TPoint{200, 210}, true, true);
    g->state = f.state;
    g->grilley = f.grilley;
    g->bmovestarted = f.moving;
    g->vtmovetime = f.movetime;
    g->savedpass = f.saved;
    const std::string bytes = SaveRoot(g);
    DestroyObject(g);
    write(f.name, std::string(1, '\x10') + bytes);
    fuzz::FreshHandles();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  g_world = world;
  if (const char* folder = std::getenv("DM_FUZZ_WRITE_SEEDS")) {
    static bool written = false;
    fuzz::FreshHandles();
    if (!written) WriteSeeds(folder);
    written = true;
    return 0;
  }
  if (size < 1 || size > 8192) return 0;
  fuzz::FreshHandles();
  if (data[0] == 0) {
    LoadProperties(data + 1, size - 1);
  } else {
    LoadStream(data + 1, size - 1);
  }
  fuzz::FreshHandles();
  return 0;
}
