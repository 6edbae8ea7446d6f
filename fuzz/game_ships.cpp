// Fuzz entry: ships from outside data. The first byte chooses:
//   0: the rest is an attribute list ("name\0value\0...", as the map
//     objects file hands it over) read by a ship's LoadProperties on a small
//     map; the ship is then saved and must load again as a ship;
//   any other: the rest is a binary load stream whose root may be a ship
//     (with its passengers' holder, its passengers and its boarding list) or
//     any unit or holder; what loads is saved again.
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
#include "game/objects/holder.h"
#include "game/objects/script_obj.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World : fuzz::ObjectWorld {
  World() : fuzz::ObjectWorld({RegisterUnitClasses, RegisterHolderClass, RegisterShipClasses}) {}
};

using fuzz::DestroyObject;
using fuzz::SaveRoot;

void LoadProperties(const uint8_t* data, size_t size) {
  const PropertyList list = fuzz::ReadPropertyList(data, size);
  auto* o = new CZNShip(nullptr);
  o->SetPos(TPoint{100, 100}, true, true);
  fuzz::PropertiesRoundTrip(o, list);
}

void LoadStream(const uint8_t* data, size_t size) {
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size)), true);
  CZNPersistent* root = nullptr;
  const char* error = load.LoadObject(&root, "root");
  if (!error && root) {
    fuzz::SaveAgain(root);
  }
  load.DestroyCreatedObjects();
}

// The seed corpus: attribute lists, and ships saved empty, with passengers,
// with a boarding list and a transport order, during a launch.
void WriteSeeds(const char* folder) {
  auto write = [folder](const std::string& name, const std::string& bytes) { fuzz::WriteSeed(folder, name, bytes); };
  auto attrs = [](const std::vector<std::pair<std::string, std::string>>& pairs) {
    return fuzz::AttributeSeed('\0', pairs);
  };
  write("ship_properties", attrs({{"healthperc", "40"}, {"player", "2"}, {"Level", "3"}}));
  write("ship_bad_properties", attrs({{"healthperc", "-9"}, {"player", "99"}, {"UnitFlags", "x"}}));
  std::vector<std::pair<std::string, std::string>> saved;
  {
    CZNShip* empty = new CZNShip(nullptr);
    empty->SetPos(TPoint{300, 300}, true, true);
    saved.emplace_back("stream_ship_empty", SaveRoot(empty));
    DestroyObject(empty);
  }
  {
    CZNShip* ship = new CZNShip(nullptr);
    ship->SetPos(TPoint{400, 400}, true, true);
    ship->GetHolder()->maxunits = 4;
    CZNUnit* a = new CZNUnit();
    CZNUnit* b = new CZNUnit();
    a->EnterHolder(ship->GetHolder(), true);
    b->SetPos(TPoint{500, 400}, true, true);
    ship->unitstoboard.AddUnique(b->handle);
    ship->SetAiTransport("advance", TPoint{900, 100});
    ship->volleySize = 8;
    ship->volleyStart = 1234;
    ship->volleyShot = 3;
    saved.emplace_back("stream_ship_passengers", SaveRoot(ship));
    ship->bBuildAnimation = 1;
    ship->bFixVariation = 1;
    ship->BuildFrame = 3;
    saved.emplace_back("stream_ship_launching", SaveRoot(ship));
    DestroyObject(ship);
    DestroyObject(b);
  }
  for (const auto& [name, bytes] : saved) {
    write(name, std::string(1, '\x10') + bytes);
    fuzz::CheckSeedLoads(name, bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  (void)world;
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
