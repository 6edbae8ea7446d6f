// Fuzz entry: catapults from outside data. The first byte chooses:
//   0: the rest is an attribute list ("name\0value\0...", as the map objects
//     file hands it over) read by a catapult's LoadProperties on a small
//     map; the catapult is then saved and must load again as a catapult;
//   any other: the rest is a binary load stream whose root may be a
//     catapult (or any other persistent class); what loads is saved again
//     (queries aside, which save through their name registry).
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
#include "game/objects/catapult.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/query.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World : fuzz::ObjectWorld {
  World() : fuzz::ObjectWorld({RegisterSettlementClasses}) {}
};

using fuzz::DestroyObject;
using fuzz::SaveRoot;

void LoadProperties(const uint8_t* data, size_t size) {
  const PropertyList list = fuzz::ReadPropertyList(data, size);
  auto* c = new CZNCatapult(nullptr);
  c->SetPos(TPoint{100, 100}, true, true);
  fuzz::PropertiesRoundTrip(c, list);
}

void LoadStream(const uint8_t* data, size_t size) {
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size)), true);
  CZNPersistent* root = nullptr;
  const char* error = load.LoadObject(&root, "root");
  // A group or named-object query saves only through its name registry,
  // which this entry does not set up (fuzz/name_registries covers them).
  if (!error && root && !KindOf<CZNAQuery>(root)) {
    fuzz::SaveAgain(root);
  }
  load.DestroyCreatedObjects();
}

void WriteSeeds(const char* folder) {
  auto write = [folder](const std::string& name, const std::string& bytes) { fuzz::WriteSeed(folder, name, bytes); };
  auto attrs = [](const std::vector<std::pair<std::string, std::string>>& pairs) {
    return fuzz::AttributeSeed('\0', pairs);
  };
  write("catapult_properties", attrs({{"healthperc", "40"}, {"player", "2"}, {"dir.x", "1"}, {"dir.y", "0"}}));
  write("catapult_bad_properties", attrs({{"healthperc", "-7"}, {"player", "99"}, {"x", "zz"}}));
  auto* plain = new CZNCatapult(nullptr);
  plain->SetPos(TPoint{300, 300}, true, true);
  auto* busy = new CZNCatapult(nullptr);
  busy->SetPos(TPoint{600, 300}, true, true);
  busy->Built = 1;
  busy->BuildFrame = -1;
  busy->Attack = TPoint{900, 1200};
  busy->Rotate = TPoint{-1, -1};
  busy->AttackFirstRun = 0;
  busy->target = 12;
  busy->lastfoodsearch = 4000;
  const std::vector<std::pair<std::string, std::string>> saved = {{"stream_unbuilt", SaveRoot(plain)},
                                                                   {"stream_firing", SaveRoot(busy)}};
  DestroyObject(busy);
  DestroyObject(plain);
  for (const auto& [name, bytes] : saved) write(name, std::string(1, '\x10') + bytes);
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
  if (data[0] == 0) LoadProperties(data + 1, size - 1);
  else LoadStream(data + 1, size - 1);
  fuzz::FreshHandles();
  return 0;
}
