// Name lookups in a pack of 20,000 entries: exact lookups of stored names in
// random order, of absent names, and existence tests through the service.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "storage/pack_fs.h"
#include "storage/pack_writer.h"

namespace {

// One pack is built in memory on first use and shared by the three benchmarks, which cycle through
// prepared names so that only the lookup and the index step are timed. Two of them ask the pack's
// directory directly, while the third goes through the pack's own Exists.
constexpr int kEntries = 20000;

// Entry 41 gives RACE1, UNIT00001 and SPRITE287. Names are unique: the 40 entries of a unit have
// sprite numbers that differ by at most 273, so the modulo cannot make two equal.
std::string EntryName(int i) {
  char name[64];
  std::snprintf(name, sizeof(name), "DATA\\UNITS\\RACE%d\\UNIT%05d\\SPRITE%03d.RLE", i % 4,
                i / 40, (i * 7) % 1000);
  return name;
}

struct Fixture {
  Fixture() {
    CPackWriter writer;
    for (int i = 0; i < kEntries; i++) {
      names.push_back(EntryName(i));
      writer.Add(names.back().c_str(), "x", 1);
    }
    writer.Build(&bytes);
    // The file is opened on the memory of bytes, which is declared before pack and therefore
    // destroyed after it.
    pack.OpenFile(new CBufFile(bytes.data(), int32_t(bytes.size())));
    // Shuffled only after the build, with a fixed seed, so lookups do not follow insertion order.
    std::shuffle(names.begin(), names.end(), std::mt19937(1));
  }
  std::vector<uint8_t> bytes;
  std::vector<std::string> names;
  CPackFS pack;
};

Fixture& Pack() {
  static Fixture fixture;
  return fixture;
}

void BM_FindStored(benchmark::State& state) {
  Fixture& f = Pack();
  size_t i = 0;
  uint32_t offset, size;
  for (auto _ : state) {
    bool found = f.pack.GetDirectory()->Find(f.names[i].c_str(), &offset, &size);
    benchmark::DoNotOptimize(found);
    if (++i == f.names.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindStored);

void BM_FindAbsent(benchmark::State& state) {
  Fixture& f = Pack();
  std::vector<std::string> absent;
  // Stored names all end in .RLE, so the added X makes a name that cannot be stored yet shares its
  // whole beginning with one that is.
  for (size_t k = 0; k < 1000; k++) absent.push_back(f.names[k] + "X");
  size_t i = 0;
  uint32_t offset, size;
  for (auto _ : state) {
    bool found = f.pack.GetDirectory()->Find(absent[i].c_str(), &offset, &size);
    benchmark::DoNotOptimize(found);
    if (++i == absent.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindAbsent);

void BM_ExistsLowerCasePath(benchmark::State& state) {
  Fixture& f = Pack();
  std::vector<std::string> paths;
  for (size_t k = 0; k < 1000; k++) {
    std::string p = f.names[k];
    // The cast keeps a negative char from reaching tolower, where it would be undefined.
    for (char& c : p) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    paths.push_back(p);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.pack.Exists(paths[i].c_str()));
    if (++i == paths.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExistsLowerCasePath);

}  // namespace
