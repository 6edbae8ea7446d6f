// Ini lookups per second: GetString and GetInt on a file of a few hundred
// keys in twenty sections, loaded once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/hash_ini.h"

namespace {

// Measures hits and misses in a CHashIni filled once from generated text. All three benchmarks
// share one fixture, built on first use outside the timed loops, so parsing never counts. The hit
// benchmarks ask for names in a different letter case from the text and so depend on lookups that
// ignore case.
constexpr int kSections = 20;
constexpr int kKeysPerSection = 20;

std::string IniText() {
  std::string text;
  for (int s = 0; s < kSections; ++s) {
    text += "[Section" + std::to_string(s) + "] ;settings group\r\n";
    for (int k = 0; k < kKeysPerSection; ++k) {
      // Values are distinct across the file: key 7 of section 3 holds 3007. The trailing note
      // makes the parser deal with comments after values.
      text += "Key" + std::to_string(k) + "Name = " + std::to_string(s * 1000 + k) + " ;note\r\n";
    }
    text += "\r\n";
  }
  return text;
}

struct Fixture {
  Fixture() : ini(32, 128, nullptr, false) {
    std::string text = IniText();
    // The text is declared before the file reading it, so it outlives the load.
    CBufFile file(text.data(), static_cast<int32_t>(text.size()));
    ini.LoadFromFile(&file);
    for (int s = 0; s < kSections; ++s) {
      for (int k = 0; k < kKeysPerSection; ++k) {
        names.push_back({"section" + std::to_string(s), "KEY" + std::to_string(k) + "NAME"});
      }
    }
  }
  CHashIni ini;
  std::vector<std::pair<std::string, std::string>> names;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_IniGetString(benchmark::State& state) {
  Fixture& f = Shared();
  size_t i = 0;
  // Probes the last pair, section19 and KEY19NAME, which is found only if loading reached the end
  // of the text and case is ignored.
  if (!f.ini.GetString(f.names.back().first.c_str(), f.names.back().second.c_str())) {
    state.SkipWithError("the ini text did not load");
    return;
  }
  for (auto _ : state) {
    const auto& n = f.names[i++ % f.names.size()];
    benchmark::DoNotOptimize(f.ini.GetString(n.first.c_str(), n.second.c_str()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniGetString);

void BM_IniGetInt(benchmark::State& state) {
  Fixture& f = Shared();
  size_t i = 0;
  int32_t value = 0;
  for (auto _ : state) {
    const auto& n = f.names[i++ % f.names.size()];
    benchmark::DoNotOptimize(f.ini.GetInt(n.first.c_str(), n.second.c_str(), &value));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniGetInt);

void BM_IniMissingKey(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    // Section7 exists, so the miss comes from the key alone.
    benchmark::DoNotOptimize(f.ini.GetString("Section7", "NoSuchKey"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IniMissingKey);

}  // namespace
