// Start-up time of the program to its first presented frame, headless: the
// built program runs as a child process in a copy of the built game folder
// and reports its first frame on standard output (DM_STARTUP_MARKER).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "os/process.h"
#include "os/program.h"

namespace fs = std::filesystem;

namespace {

// The build tree holds bench/bench_startup, src/app/dunmarrow and game/.
fs::path BuildTree() { return fs::path(os::ProgramPath()).parent_path().parent_path(); }

void StartupToFirstFrame(benchmark::State& state) {
  const std::string program = (BuildTree() / "src/app/dunmarrow").string();
  const fs::path gameFolder = BuildTree() / "game";
  if (!fs::exists(program) || !fs::exists(gameFolder)) {
    state.SkipWithError("build the dunmarrow program and its game folder first");
    return;
  }
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path work = fs::temp_directory_path() / ("dm_startup_bench_" + std::to_string(stamp));
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(gameFolder, work / "game", fs::copy_options::recursive);
  fs::create_directories(work / "config");
  os::SetEnvVar("DM_HEADLESS", "1");
  os::SetEnvVar("DM_STARTUP_MARKER", "1");
  os::SetEnvVar("XDG_CONFIG_HOME", (work / "config").c_str());
  fs::path old = fs::current_path();
  fs::current_path(work / "game");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    os::ChildProcess* child = os::ChildProcess::Start({program}, true);
    if (!child) {
      state.SkipWithError("cannot start the program");
      break;
    }
    std::string line;
    bool seen = false;
    while (child->ReadLine(&line, 10000))
      if (line == "dunmarrow: first frame") {
        seen = true;
        break;
      }
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    while (child->IsRunning() && child->ReadLine(&line, 1000)) {
    }
    delete child;
    if (!seen) {
      state.SkipWithError("no first frame reported");
      break;
    }
    state.SetIterationTime(ms.count() / 1000.0);
    state.counters["ms_to_first_frame"] = ms.count();
  }
  fs::current_path(old);
  fs::remove_all(work);
}
BENCHMARK(StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
