// Save and load of 20,000 small handle objects (a few values, a short name
// and a reference to a neighbour) through the binary streams: objects per
// second and bytes per second, into a plain memory file and through the LZIS
// compressed file that saved games use.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "storage/hpfs_test_file.h"
#include "storage/lzis_file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/persistent.h"

namespace {

constexpr uint32_t kObjects = 20000;

class BenchObj : public CHandleObject {
  DM_DECLARE_CLASS(BenchObj, CHandleObject)

 public:
  void Persist(CZNPersistStream* stream) override {
    CHandleObject::Persist(stream);
    stream->PersistLong(&x, "x");
    stream->PersistLong(&y, "y");
    stream->PersistWord(&kind, "kind");
    stream->PersistByte(&flags, "flags");
    stream->PersistString(&name, "name");
    next = stream->PersistObject(next, "next");
  }
  int32_t x = 0, y = 0;
  uint16_t kind = 0;
  uint8_t flags = 0;
  std::string name;
  CZNPersistent* next = nullptr;  // not owned
};
DM_DEFINE_CLASS(BenchObj)

CZNPersistent* NewBenchObj() { return new BenchObj(); }

// The objects in a flat list; each refers to the one before it (a back
// reference, so nesting stays flat).
struct World {
  std::vector<BenchObj*> objects;
  World() {
    objects.resize(kObjects);
    for (auto*& o : objects) o = new BenchObj();
    for (uint32_t i = 0; i < kObjects; ++i) {
      BenchObj* o = objects[i];
      o->handle = AllocSyncHandle(o);
      o->x = static_cast<int32_t>(i * 37 % 4096);
      o->y = static_cast<int32_t>(i * 91 % 4096);
      o->kind = static_cast<uint16_t>(i % 40);
      o->name = "unit" + std::to_string(i % 100);
      o->next = i > 0 ? objects[i - 1] : nullptr;
    }
  }
  ~World() {
    for (auto* o : objects) delete o;
  }
  void Save(CZNPersistStream* stream) {
    uint32_t count = kObjects;
    stream->PersistDword(&count, "count");
    for (BenchObj* o : objects) stream->PersistObject(o, "obj");
  }
};

void Setup() {
  ResetHandles();
  if (!g_classRegistry) RegisterPersistentClasses();
  g_classRegistry->Register(1000, BenchObj::s_className, NewBenchObj);
}

CFile* Sink(bool lzis, std::string* bytes) {
  auto* mem = new CTestMemFile();
  mem->SaveOnClose(bytes);
  if (!lzis) return mem;
  return new CLzisFile(mem, kLzisSaveBlockSize, kLzisSaveLevel, true);
}

std::string SaveWorld(bool lzis) {
  World world;
  std::string bytes;
  CZNPersistStreamSave save;
  save.Attach(Sink(lzis, &bytes), true);
  world.Save(&save);
  save.Close();
  return bytes;
}

void BM_Save(benchmark::State& state) {
  Setup();
  const bool lzis = state.range(0) != 0;
  World world;
  size_t produced = 0;
  for (auto _ : state) {
    std::string bytes;
    CZNPersistStreamSave save;
    save.Attach(Sink(lzis, &bytes), true);
    world.Save(&save);
    save.Close();
    produced = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

void BM_Load(benchmark::State& state) {
  Setup();
  const bool lzis = state.range(0) != 0;
  const std::string bytes = SaveWorld(lzis);  // the saved objects are gone again
  for (auto _ : state) {
    CFile* in = new CTestMemFile(bytes);
    if (lzis) in = new CLzisFile(in, true);
    CZNPersistStreamLoad load;
    load.Attach(in, true);
    uint32_t count = 0;
    load.PersistDword(&count, "count");
    for (uint32_t i = 0; i < count; ++i) load.PersistObject(nullptr, "obj");
    state.PauseTiming();
    load.DestroyCreatedObjects();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_Save)->Arg(0)->Arg(1)->ArgName("lzis")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->ArgName("lzis")->Unit(benchmark::kMillisecond);
