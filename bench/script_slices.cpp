// Script threads on objects: slices run per second with 10,000 objects, each
// running one script in a Sleep loop (start times spread over 100 ms), on
// the synchronised manager so every slice also folds the "scriptstate"
// check. Goal: at least 1 million slices a second. The clock advances one
// game-time unit per RunUntil, as the game advances it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/scriptapi/object_types.h"
#include "game/scriptapi/scriptable.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"

namespace {

class CountingScriptable : public CZNScriptable {
 public:
  CountingScriptable(ThreadManager* manager, uint64_t* slices)
      : CZNScriptable(manager, true, true, true), m_slices(slices) {
    SetMaxScripts(4);
  }
  int32_t OnScriptSliceEnd(int32_t, uint32_t) override {
    ++*m_slices;
    return 0;
  }

 private:
  uint64_t* m_slices;
};

void BM_ScriptSlices(benchmark::State& state) {
  ResetHandles();
  static const ScriptRegistration routines[] = {RegisterScriptTypes};
  InitScriptHost(routines, 1, nullptr);
  CompiledScriptRegistry registry;
  g_scriptRegistry = &registry;
  registry.CompileAndRegisterScript("loop", "{ int n = 0; while (true) { n = n + 1; Sleep(100); } }", "void", false);
  ThreadManager manager(1000, 32);
  SetGameThreadManagers(&manager, nullptr, nullptr);
  uint64_t slices = 0;
  std::vector<std::unique_ptr<CountingScriptable>> objects;
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    objects.push_back(std::make_unique<CountingScriptable>(&manager, &slices));
    objects.back()->StartScript(0, "loop", static_cast<uint32_t>(i % 100), 100, nullptr, 0);
  }
  uint32_t now = 0;
  for (auto _ : state) {
    manager.RunUntil(++now);
  }
  state.SetItemsProcessed(static_cast<int64_t>(slices));
  objects.clear();
  SetGameThreadManagers(nullptr, nullptr, nullptr);
  g_scriptRegistry = nullptr;
}
BENCHMARK(BM_ScriptSlices)->Arg(10000);

}  // namespace
