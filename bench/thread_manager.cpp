// Game-time threads: records run per second with 10,000 objects that each
// keep three periodic threads (periods 40, 100 and 250 game-time units,
// start times spread), on a synchronised manager that folds every
// reschedule into its checksum. The clock advances one unit per RunUntil,
// as the game advances it.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "persist/object_handles.h"
#include "persist/threadable.h"

namespace {

constexpr uint32_t kPeriods[3] = {40, 100, 250};

class PeriodicObject : public CZNThreadable {
 public:
  PeriodicObject(ThreadManager* manager, uint64_t* runs, uint32_t seed)
      : CZNThreadable(manager, true, true), m_runs(runs) {
    AllocThreadSlots();
    for (uint32_t id = 0; id < 3; ++id) ScheduleAt(id, 1 + (seed * 7 + id * 13) % kPeriods[id]);
  }
  uint32_t GetThreadCount() override { return 3; }
  void OnThread(ThreadRecord* record) override {
    ++*m_runs;
    record->dwParam1 += 1;
    RescheduleThread(record, kPeriods[record->threadId]);
  }

 private:
  uint64_t* m_runs;
};

void BM_PeriodicThreads(benchmark::State& state) {
  ResetHandles();
  ThreadManager manager(1000, 32);
  uint32_t checksum = 0;
  manager.SetChecksumSlot(&checksum);
  uint64_t runs = 0;
  std::vector<std::unique_ptr<PeriodicObject>> objects;
  for (uint32_t i = 0; i < static_cast<uint32_t>(state.range(0)); ++i) {
    objects.push_back(std::make_unique<PeriodicObject>(&manager, &runs, i));
  }
  uint32_t now = 0;
  for (auto _ : state) {
    manager.RunUntil(++now);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(static_cast<int64_t>(runs));
  state.counters["records"] = static_cast<double>(manager.GetScheduledCount());
  objects.clear();
  ResetHandles();
}
BENCHMARK(BM_PeriodicThreads)->Arg(10000);

}  // namespace
