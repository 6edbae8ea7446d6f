// Fuzz entry point: any bytes loaded as a saved game time. A load either
// fails (a persist error, nothing changed) or leaves game time paused with a
// real-time window of the saved length around the current time, and the
// loaded game time then runs frames without dividing by zero.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/shell/game_time.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {
uint32_t g_now = 0;
uint32_t Clock() { return g_now; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64) return 0;
  g_now = 1000000;
  SetRealTimeClock(Clock);
  GameTime t;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(std::string(reinterpret_cast<const char*>(data), size)), true);
  bool loaded = true;
  try {
    t.Persist(&load);
  } catch (const CZNPersistException&) {
    loaded = false;
  }
  const GameTimeState& s = t.State();
  if (!loaded) {
    if (s.speed != -1 || s.gameTime != 0) std::abort();
    return 0;
  }
  if (!t.IsPaused() || s.tickRealEnd - s.tickRealStart == 0) std::abort();
  if (s.tickRealStart > g_now || s.consumedReal != g_now) std::abort();
  // A few frames and ticks; game time never runs past the tick's end.
  t.Resume();
  for (int i = 0; i < 8; ++i) {
    g_now += 50;
    uint32_t before = t.GetGameTime();
    uint32_t target = t.Update(g_now);
    if (target >= before && t.GetGameTime() != target) std::abort();
    if (t.IsTickDone()) t.StartTick(150, 0);
    if (t.GetGameTime() - before > 100000) break;  // huge saved speeds: stop early
  }
  SetRealTimeClock(nullptr);
  return 0;
}
