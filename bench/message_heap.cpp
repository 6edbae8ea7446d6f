// Message heap throughput: messages posted and delivered per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/message_heap.h"

namespace {

int32_t Sink(HeapMessage* msg) { return static_cast<int32_t>(msg->id); }

int32_t PassFilter(HeapMessage*, int32_t*) { return 1; }

// Posts `range(0)` messages with scattered due times, then delivers them all
// through two filters. One item is one message posted and delivered.
void BM_PostAndDispatch(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  CMessageHeap heap(1024, 10);
  heap.AddFilter(PassFilter, 5);
  heap.AddFilter(PassFilter, 1);
  HeapMessage msg;
  msg.target = {kMsgAddrCallback, reinterpret_cast<uintptr_t>(&Sink)};
  uint32_t seq = 0, lcg = 1;
  for (auto _ : state) {
    for (uint32_t i = 0; i < count; ++i) {
      lcg = lcg * 1664525u + 1013904223u;
      msg.dueTime = (lcg >> 20) & 1023;
      msg.sequence = seq++;
      msg.id = i;
      heap.Post(msg);
    }
    heap.ProcessUntil(0xFFFFFFFFu, -1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_PostAndDispatch)->Arg(16)->Arg(1024)->Arg(16384);

// Steady state: one post and one delivery per step over a queue of range(0)
// pending messages, as a message pump with timers sees it.
void BM_SteadyState(benchmark::State& state) {
  const uint32_t pending = static_cast<uint32_t>(state.range(0));
  CMessageHeap heap(1024, 10);
  HeapMessage msg;
  msg.target = {kMsgAddrCallback, reinterpret_cast<uintptr_t>(&Sink)};
  uint32_t now = 0, seq = 0;
  for (uint32_t i = 0; i < pending; ++i) {
    msg.dueTime = now + 1 + i % 64;
    msg.sequence = seq++;
    heap.Post(msg);
  }
  for (auto _ : state) {
    msg.dueTime = now + 64;
    msg.sequence = seq++;
    heap.Post(msg);
    benchmark::DoNotOptimize(heap.ProcessUntil(++now, 1));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SteadyState)->Arg(64)->Arg(4096);

}  // namespace
