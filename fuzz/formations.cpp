// Fuzz entry point, by the first byte:
// - even: the rest is a saved "formations" section preceded by its units (a
//   count and the units by pointer, as a game's map writes them before
//   it). A load fails with an error name or gives formations that place a
//   sample, take a movement slice, save again and go with their units.
// - odd: the rest draws a formation: the class's grid, offsets and weights
//   for four unit classes of different sizes and priorities, spacing,
//   jitter, members of each class, a pass grid, a point and a direction.
//   After RebuildShape and PlaceSample every sample lies on the map and
//   every member holds exactly one lock of the formation.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/mem_allocator.h"
#include "foundation/random.h"
#include "foundation/xml_reader.h"
#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/movement/path.h"
#include "game/movement/path_coop.h"
#include "game/movement/pathfinder.h"
#include "game/objects/hero.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

constexpr int32_t kMapSize = 1024;  // 64 x 64 cells

struct Setup {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  CZNScriptClass classes[4];
  CLcgRandom random;
  Setup() {
    SetGameThreadManagers(&sync, &real, &local);
    RegisterPersistentClasses();
    RegisterMovementClasses();
    RegisterUnitClasses();
    RegisterHeroClasses();
    SetCurrentMap(new CZNMap(kMapSize, kMapSize));
    CreatePathfinder(false);
    SetPathRandom(&random);
    // Sizes 6, 12, 20 and a negative formation size (the selection size 9).
    static const char* const kClasses[4] = {
        "<class id='A' cpp_class='CZNUnit'><properties radius='8' formation_radius='6' formation_priority='0'/></class>",
        "<class id='B' cpp_class='CZNUnit'><properties radius='12' formation_radius='12' formation_priority='3'/></class>",
        "<class id='C' cpp_class='CZNUnit'><properties radius='20' formation_radius='20' formation_priority='1'/></class>",
        "<class id='D' cpp_class='CZNUnit'><properties radius='9' formation_radius='-1' selection_radius='9' "
        "formation_priority='3'/></class>",
    };
    for (int i = 0; i < 4; ++i) {
      CXmlReader reader(&classes[i], CMemAllocator::Get());
      CTestMemFile file(kClasses[i]);
      reader.ParseFile(&file, 2048);
    }
  }
};

Setup* g_setup = nullptr;

struct Bytes {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint32_t Next() { return at < n ? p[at++] : 0; }
  int32_t Signed(int32_t range) { return int32_t(Next() % uint32_t(2 * range + 1)) - range; }
};

void Fail() { __builtin_trap(); }

std::string SaveAll(const std::vector<CZNUnit*>& units) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  try {
    int32_t n = int32_t(units.size());
    save.PersistLong(&n, "n");
    for (CZNUnit* u : units) save.PersistObject(u, "unit");
    PersistFormations(&save);
  } catch (const CZNPersistException&) {
    Fail();  // what loaded must save
  }
  save.Close();
  return bytes;
}

void LoadSection(const uint8_t* data, size_t size) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(std::string(reinterpret_cast<const char*>(data), size)), true);
  std::vector<CZNUnit*> units;
  try {
    int32_t n = 0;
    load.PersistLong(&n, "n");
    if (n < 0 || n > 64) throw CZNPersistException(ERR_INVALIDFORMAT);
    for (int32_t i = 0; i < n; ++i) {
      CZNUnit* u = KindOf<CZNUnit>(load.PersistObject(nullptr, "unit"));
      if (!u) throw CZNPersistException(ERR_INVALIDFORMAT);
      units.push_back(u);
    }
    PersistFormations(&load);
  } catch (const CZNPersistException&) {
    load.DestroyCreatedObjects();
    if (!GetFormationList().empty()) Fail();
    return;
  }
  for (CZNFormObj* f : GetFormationList()) {
    if (f->sampleNum > 0) f->PlaceSample(f->sampleCenter, f->sampleDir);
    f->UpdateMove();
    f->GetArmyCentroid();
    f->UpdateSampleTime();
  }
  SaveAll(units);
  load.DestroyCreatedObjects();
  if (!GetFormationList().empty()) Fail();
}

void DrawShape(Bytes* in) {
  Setup& s = *g_setup;
  CZNMap* map = GetCurrentMap();
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) map->pass.Set(x, y, 0);
  CZNFormationClass cls;
  cls.name = "F";
  cls.width = in->Signed(6);
  cls.height = in->Signed(6);
  if (cls.width == 0) cls.width = 1;
  if (cls.height == 0) cls.height = 1;
  cls.offsetFrontLineByY = in->Signed(60);
  cls.offsetWingsByX = in->Signed(60);
  cls.offsetWingsByY = in->Signed(60);
  for (int i = 0; i < 4; ++i) {
    TZNFormClassEntry e;
    e.scriptClass = &s.classes[i];
    e.centralBlock = int32_t(in->Next() % 4);
    e.frontLine = int32_t(in->Next() % 4);
    e.wings = int32_t(in->Next() % 4);
    // Every class has a block to go to, so that every member is placed.
    if (!e.centralBlock && !e.frontLine && !e.wings) e.centralBlock = 1;
    cls.InsertEntry(e);
  }
  const int32_t dist = in->Signed(20);
  const int32_t chaos = int32_t(in->Next() % 30);
  s.random.SetSeed(in->Next());
  auto* hero = new CZNUnit();
  hero->classRadius = int32_t(in->Next() % 40);
  hero->SetPos(int32_t(in->Next() * 4), int32_t(in->Next() * 4));
  std::vector<CZNUnit*> members;
  auto* f = new CZNFormObj(hero, nullptr, dist, chaos);
  f->cls = &cls;
  for (int i = 0; i < 4; ++i) {
    const uint32_t count = in->Next() % 60;
    for (uint32_t k = 0; k < count; ++k) {
      auto* u = new CZNUnit(&s.classes[i]);
      u->SetPos(int32_t(in->Next() * 4), int32_t(in->Next() * 4));
      members.push_back(u);
      f->AddUnit(u);
    }
  }
  // Walls from the rest of the bytes: each pair marks a cell.
  const uint32_t walls = in->Next() * 4;
  const TPoint p{int32_t(in->Next() * 4), int32_t(in->Next() * 4)};
  const TPoint d{in->Signed(100), in->Signed(100)};
  for (uint32_t i = 0; i < walls; ++i) map->pass.Set(in->Next() % 64, in->Next() % 64, 1);
  f->RebuildShape();
  f->PlaceSample(p, d.x || d.y ? d : TPoint{0, -1});
  size_t held = 0;
  for (const TZNFormLock* l : f->locks) {
    if (!l->unit || l->unit->formLock != l) Fail();
    if (l->sample.x < 0 || l->sample.y < 0 || l->sample.x >= kMapSize || l->sample.y >= kMapSize) Fail();
    ++held;
  }
  if (held != members.size()) Fail();
  for (CZNUnit* u : members)
    if (!u->formLock || u->formLock->formation != f) Fail();
  delete f;
  for (CZNUnit* u : members) delete u;
  delete hero;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_setup) g_setup = new Setup();
  if (size < 1 || size > 4096) return 0;
  fuzz::FreshHandles();
  if (data[0] % 2 == 0) {
    LoadSection(data + 1, size - 1);
  } else {
    Bytes in{data + 1, size - 1};
    DrawShape(&in);
  }
  return 0;
}
