// Fuzz entry: druids, ghosts and flying units from outside data. The first
// byte chooses:
//   0, 1, 2: the rest is an attribute list ("name\0value\0...", as the map
//     objects file hands it over) read by the LoadProperties of a druid (0),
//     a ghost (1) or a flying unit (2) on a small map; the object is then
//     saved and must load again as its own class;
//   any other: the rest is a binary load stream whose root may be any of the
//     three (or any unit); what loads is saved again.
// Every object created is destroyed again, through the stream when it made
// it. With DM_FUZZ_WRITE_SEEDS=FOLDER the first call writes the seed
// corpus (one file a form) into FOLDER instead.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file.h"
#include "fresh_handles.h"
#include "object_entry.h"
#include "game/objects/druid.h"
#include "game/objects/flying_unit.h"
#include "game/objects/ghost.h"
#include "game/objects/unit.h"
#include "persist/persist_stream_binary.h"

namespace {

struct World : fuzz::ObjectWorld {
  World() : fuzz::ObjectWorld({RegisterUnitClasses, RegisterDruidClasses, RegisterGhostClasses,
                               RegisterFlyingUnitClasses}) {}
};

using fuzz::DestroyObject;
using fuzz::SaveRoot;

CZNUnit* NewOfKind(uint8_t kind) {
  if (kind == 0) return new CZNDruid(nullptr);
  if (kind == 1) return new CZNGhost(nullptr);
  return new CZNFlyingUnit(nullptr);
}

void LoadProperties(uint8_t kind, const uint8_t* data, size_t size) {
  const PropertyList list = fuzz::ReadPropertyList(data, size);
  CZNUnit* o = NewOfKind(kind);
  o->SetPos(TPoint{100, 100}, true, true);
  fuzz::PropertiesRoundTrip(o, list);
}

void LoadStream(const uint8_t* data, size_t size) {
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(const_cast<uint8_t*>(data), static_cast<int32_t>(size)), true);
  CZNPersistent* root = nullptr;
  const char* error = load.LoadObject(&root, "root");
  if (!error && root) fuzz::SaveAgain(root);
  load.DestroyCreatedObjects();
}

// The seed corpus: attribute lists of each class, and each class saved with
// its own state set (a druid serving a site and marked attackers, a ghost
// with a drained victim, a bird in the air on a landing flight).
void WriteSeeds(const char* folder) {
  auto write = [folder](const std::string& name, const std::string& bytes) { fuzz::WriteSeed(folder, name, bytes); };
  const std::vector<std::pair<std::string, std::string>> attrs = {
      {"healthperc", "40"}, {"player", "2"}, {"Level", "3"}, {"UnitFlags", "0x400000"}};
  write("druid_properties", fuzz::AttributeSeed('\0', attrs));
  write("ghost_properties", fuzz::AttributeSeed('\1', attrs));
  write("flying_properties", fuzz::AttributeSeed('\2', attrs));
  write("flying_bad_properties",
        fuzz::AttributeSeed('\2', {{"healthperc", "-9"}, {"player", "99"}, {"UnitFlags", "x"}}));
  std::vector<std::pair<std::string, std::string>> saved;
  {
    auto* druid = new CZNDruid(nullptr);
    druid->SetPos(TPoint{300, 300}, true, true);
    druid->sacrifice_handle = 7;
    druid->stonehenge_handle = 9;
    druid->last_attacker = 11;
    saved.emplace_back("stream_druid", SaveRoot(druid));
    DestroyObject(druid);
  }
  {
    auto* ghost = new CZNGhost(nullptr);
    ghost->SetPos(TPoint{400, 400}, true, true);
    auto* victim = new CZNUnit();
    victim->SetPos(TPoint{450, 400}, true, true);
    victim->damage_magic = uint16_t(ghost->handle);
    saved.emplace_back("stream_ghost", SaveRoot(ghost));
    saved.emplace_back("stream_ghost_victim", SaveRoot(victim));
    DestroyObject(ghost);
    DestroyObject(victim);
  }
  {
    auto* bird = new CZNFlyingUnit(nullptr);
    bird->SetPos(TPoint{500, 500}, true, true);
    bird->z = 120;
    bird->targetz = 0;
    bird->targetonground = 1;
    bird->SetUnitFlags(kUnitFlying, true);
    saved.emplace_back("stream_bird_landing", SaveRoot(bird));
    bird->targetonground = 0;
    bird->targetz = 1024;
    saved.emplace_back("stream_bird_climbing", SaveRoot(bird));
    DestroyObject(bird);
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
  if (data[0] <= 2) LoadProperties(data[0], data + 1, size - 1);
  else LoadStream(data + 1, size - 1);
  fuzz::FreshHandles();
  return 0;
}
