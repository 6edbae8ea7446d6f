// Loading the class tree: 50 ".sc.xml" files (a root and 49 classes in
// chains below it) naming 60 method scripts, read, compiled, linked and
// resolved by CZNSCRegistry::LoadAll from a folder on disk. Goal: under
// 100 ms a load.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_game_support.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "script/compiled_script_registry.h"

namespace {

void WriteTree(const bench::BenchFolder& dir) {
  for (int s = 0; s < 60; ++s) {
    dir.Write("scripts/m" + std::to_string(s) + ".vs",
              "// void, Obj this\n{ int i; for (i = 0; i < " + std::to_string(s + 1) +
                  "; i = i + 1) { Sleep(100); } }\n");
  }
  for (int c = 0; c < 50; ++c) {
    std::string xml = "<class id='C" + std::to_string(c) + "' cpp_class='CZNScriptObj'";
    if (c) xml += " parent='C" + std::to_string((c - 1) / 3) + "'";
    xml += " entity='e" + std::to_string(c) + "'>";
    if (c == 0) xml += "<method sig='idle' vs='scripts/m0.vs'/>";
    // 59 further scripts spread over the classes, some shared.
    for (int m = 1 + c * 59 / 50; m <= (c + 1) * 59 / 50; ++m) {
      xml += "<method sig='cmd" + std::to_string(m) + "' vs='scripts/m" + std::to_string(m) + ".vs'/>";
    }
    xml += "<properties maxhealth='" + std::to_string(100 + c) + "' speciality='berserk,charge' interface='items'/>";
    xml += "<sounds walk='w' die='d'/></class>";
    dir.Write("classes/c" + std::to_string(c) + ".sc.xml", xml);
  }
}

void BM_LoadClassTree(benchmark::State& state) {
  bench::BenchFolder dir("dm_class_load_bench");
  WriteTree(dir);
  static const ScriptRegistration routines[] = {RegisterScriptTypes};
  dir.Enter(routines, 1);
  for (auto _ : state) {
    CompiledScriptRegistry scripts;
    g_scriptRegistry = &scripts;
    CZNSCRegistry classes;
    if (const char* error = classes.LoadAll("classes")) state.SkipWithError(error);
    benchmark::DoNotOptimize(classes.FindClass("C49"));
    g_scriptRegistry = nullptr;
  }
}
BENCHMARK(BM_LoadClassTree)->Unit(benchmark::kMillisecond);

}  // namespace
