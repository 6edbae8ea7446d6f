// Opens per second of a loose file: through the file hooks with a mixed-case
// path (the operating-system service mounted under the empty prefix) against
// two anchors: the os layer's own open of the exact path (working folder,
// cached lookup, open, fstat, close) and a bare open+fstat+close system call
// sequence, the fair anchor. The goal is that the hooks, the case-insensitive
// lookup included, cost at most 1.5 times the bare open.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "os/file.h"

namespace fs = std::filesystem;

namespace {

// A working folder with a game-like tree: a few folders and a couple of
// hundred files next to the one opened.
class Tree {
 public:
  Tree() {
    m_dir = fs::temp_directory_path() / ("dm-bench-open-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(m_dir / "Data" / "Maps");
    fs::create_directories(m_dir / "Data" / "Sounds");
    for (int i = 0; i < 200; ++i) std::ofstream(m_dir / "Data" / "Maps" / ("Map" + std::to_string(i) + ".map")) << i;
    std::ofstream(m_dir / "Data" / "Maps" / "Valley.map") << "valley";
    m_old = fs::current_path();
    fs::current_path(m_dir);
    FileMountTableInit(32);
    MountWin32FileService();
  }
  ~Tree() {
    FileMountTableFree();
    std::error_code ec;
    fs::current_path(m_old, ec);
    fs::remove_all(m_dir, ec);
  }

 private:
  fs::path m_dir, m_old;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_DirectOpenExactPath(benchmark::State& state) {
  TheTree();
  for (auto _ : state) {
    int32_t err = 0;
    os::File* f = os::File::Open("Data/Maps/Valley.map", os::kAccessRead, os::Create::OpenExisting, 0, &err);
    if (!f) state.SkipWithError("direct open failed");
    benchmark::DoNotOptimize(f);
    delete f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectOpenExactPath);

void BM_BareOpenFstatClose(benchmark::State& state) {
  TheTree();
  for (auto _ : state) {
    const int fd = ::open("Data/Maps/Valley.map", O_RDONLY | O_CLOEXEC);
    if (fd < 0) state.SkipWithError("bare open failed");
    struct stat st;
    benchmark::DoNotOptimize(::fstat(fd, &st));
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareOpenFstatClose);

void BM_HookOpenMixedCasePath(benchmark::State& state) {
  TheTree();
  for (auto _ : state) {
    const char* err = nullptr;
    CFile* f = FileOpen("DATA\\maps\\VALLEY.MAP", FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
    if (!f) state.SkipWithError("hook open failed");
    benchmark::DoNotOptimize(f);
    delete f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookOpenMixedCasePath);

// For reference: the hooks with the exact path.
void BM_HookOpenExactPath(benchmark::State& state) {
  TheTree();
  for (auto _ : state) {
    const char* err = nullptr;
    CFile* f = FileOpen("Data/Maps/Valley.map", FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
    if (!f) state.SkipWithError("hook open failed");
    benchmark::DoNotOptimize(f);
    delete f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookOpenExactPath);

}  // namespace
