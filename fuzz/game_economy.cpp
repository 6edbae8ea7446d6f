// Fuzz entry: buildings, settlements and their economy from outside data.
// The first byte chooses:
//   0 to 3: the rest is an attribute list ("name\0value\0...", as the map
//     objects file hands it over) read by the LoadProperties of a building
//     (0), a town hall (1), a teleport (2) or a wagon (3) on a small map;
//     the object is then saved and must load again as the same class;
//   any other: the rest is a binary load stream whose root may be any of the
//     classes of buildings and the economy (buildings and their kinds, fire
//     and smoke and their points, holders, settlements, warehouses and their
//     supply records, wagons, item holders); what loads is saved again.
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
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/fire_smoke.h"
#include "game/objects/holder.h"
#include "game/objects/item_holder.h"
#include "game/objects/settlement.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/movement/path.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/query.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World : fuzz::ObjectWorld {
  World()
      : fuzz::ObjectWorld({RegisterUnitClasses, RegisterBuildingClasses, RegisterFireSmokeClasses,
                           RegisterHolderClass, RegisterSettlementClasses, RegisterWarehouseClasses,
                           RegisterWagonClasses, RegisterItemHolderClasses}) {}
};

CZNScriptObj* NewOfKind(uint8_t kind) {
  switch (kind) {
    case 0: return new CZNBuilding(nullptr);
    case 1: return new CZNTownHall(nullptr);
    case 2: return new CZNTeleport(nullptr);
    default: return new CZNWagon(nullptr);
  }
}

using fuzz::DestroyObject;
using fuzz::SaveRoot;

void LoadProperties(uint8_t kind, const uint8_t* data, size_t size) {
  const PropertyList list = fuzz::ReadPropertyList(data, size);
  CZNScriptObj* o = NewOfKind(kind);
  o->SetPos(TPoint{100, 100}, true, true);
  fuzz::PropertiesRoundTrip(o, list);
}

void LoadStream(const uint8_t* data, size_t size) {
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size)), true);
  CZNPersistent* root = nullptr;
  const char* error = load.LoadObject(&root, "root");
  // What loaded must save again. Queries are the exception here: a group
  // or named-object query saves only through its name registry, which this
  // entry does not set up (fuzz/name_registries covers them with theirs).
  if (!error && root && !KindOf<CZNAQuery>(root)) {
    fuzz::SaveAgain(root);
  }
  load.DestroyCreatedObjects();
}

// The seed corpus: attribute lists of each kind, and each class saved.
void WriteSeeds(const char* folder) {
  auto write = [folder](const std::string& name, const std::string& bytes) { fuzz::WriteSeed(folder, name, bytes); };
  auto attrs = [](uint8_t kind, const std::vector<std::pair<std::string, std::string>>& pairs) {
    return fuzz::AttributeSeed(static_cast<char>(kind), pairs);
  };
  write("building_properties", attrs(0, {{"healthperc", "40"}, {"display_name", "Mill"}, {"player", "2"}}));
  write("townhall_properties", attrs(1, {{"data", "7"}, {"healthperc", "100"}, {"display_name", ""}}));
  write("teleport_properties", attrs(2, {{"destination_set", "3"}, {"healthperc", "10"}}));
  write("wagon_properties", attrs(3, {{"amount", "60"}, {"type", "1"}, {"Level", "2"}}));
  write("wagon_bad_properties", attrs(3, {{"amount", "-5"}, {"type", "9"}, {"AMOUNT", "x"}}));
  std::vector<std::pair<std::string, CZNPersistent*>> roots;
  for (uint8_t kind = 0; kind < 4; ++kind) {
    CZNScriptObj* o = NewOfKind(kind);
    o->SetPos(TPoint{200 + 40 * kind, 300}, true, true);
    roots.emplace_back(std::string("stream_") + o->GetClassName(), o);
  }
  roots.emplace_back("stream_CZNBarrack", new CZNBarrack(nullptr));
  roots.emplace_back("stream_CZNOutpost", new CZNOutpost(nullptr));
  roots.emplace_back("stream_CZNHolder", new CZNHolder(0xFFFF, 4));
  roots.emplace_back("stream_CZNWarehouse", new CZNWarehouse(0xFFFF, 500, 400, 120, 80));
  roots.emplace_back("stream_CZNItemHolder", new CZNItemHolder(nullptr));
  auto* settlement = new CZNSettlement(3, 1, kSettlementTownhall, 20, 8, 12, 500, 500, 100, 50, "");
  roots.emplace_back("stream_CZNSettlement", settlement);
  std::vector<std::pair<std::string, std::string>> saved;
  for (auto& [name, object] : roots) saved.emplace_back(name, SaveRoot(object));
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyObject(it->second);
  // The byte that chooses the binary stream, then the stream, which must
  // load again into a fresh handle table.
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
  if (data[0] < 4) {
    LoadProperties(data[0], data + 1, size - 1);
  } else {
    LoadStream(data + 1, size - 1);
  }
  fuzz::FreshHandles();
  return 0;
}
