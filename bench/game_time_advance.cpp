// Game time: game-time units advanced per second by GameTime::Advance with
// 5,000 synchronised objects that each reschedule a thread every 1,000
// units (start times spread), both thread managers walked unit by unit as
// the game does. The goal is at least 200,000 units a second: twice the
// highest game speed (100,000 units per real second).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/shell/game_time.h"
#include "persist/object_handles.h"
#include "persist/threadable.h"

namespace {

class Rescheduler : public CZNThreadable {
 public:
  Rescheduler(ThreadManager* manager, uint32_t first) : CZNThreadable(manager, true, true) {
    AllocThreadSlots();
    ScheduleAt(1, first);
  }
  void OnThread(ThreadRecord* record) override { RescheduleThread(record, 1000); }
};

void BM_AdvanceWith5000Objects(benchmark::State& state) {
  ResetHandles();
  ThreadManager local(1000, 32), sync(1000, 32);
  uint32_t checksum = 0;
  sync.SetChecksumSlot(&checksum);
  std::vector<std::unique_ptr<Rescheduler>> objects;
  for (uint32_t i = 0; i < 5000; ++i)
    objects.push_back(std::make_unique<Rescheduler>(&sync, 1 + (i * 7919) % 1000));
  GameTime time;
  time.SetThreadManagers(&local, &sync);
  uint32_t target = 0;
  for (auto _ : state) {
    target += 10000;
    time.Advance(target);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
  objects.clear();
  ResetHandles();
}
BENCHMARK(BM_AdvanceWith5000Objects);

}  // namespace
