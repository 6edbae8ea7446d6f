// Opens per second of loose files, as a game's load opens its data: every
// pass goes over 200 different files of a game-like folder, each opened once
// with a cold path cache (the cached folder listings and resolutions are
// dropped before the pass, off the clock), as when the program starts and
// loads.
//
// Rows, each over the same 200 files in the same order:
// - BareOpenFstatClose: open+fstat+close system calls on the exact names,
//   the anchor;
// - DirectOpenExactPath: the os layer's own open of the exact names;
// - HookOpenExactPath: the file hooks (the operating-system service mounted
//   under the empty prefix) with the exact names, what a load of the game's
//   own data does;
// - HookOpenMixedCasePath: the hooks with the names in mixed case with
//   either separator, as players' files and old scripts name them;
// - HookReopenMixedCasePath: the mixed-case names again with the cache
//   warm from the pass before (a file the game opens a second time);
// - BareOpenAndListFolders: the anchor plus reading the listing of every
//   folder a pass walks (the working folder, Data, Data/Maps, Data/Scripts),
//   once per pass, with the system calls the path cache uses: what a
//   case-insensitive open of names in another case than the disk's cannot
//   go below, the floor of HookOpenMixedCasePath. Names already in the
//   disk's case need no listing: an open tries them as given first.
// Every cold row reports what the path cache did per pass, and stops with an
// error when that shows the cache was not cold at the start of the pass:
// "listings", the folder listings read (the mixed-case row must list every
// folder it walks, the exact rows none), and "as_given", the opens that met
// no cached listing of their folder and took the names as given (the exact
// rows: every open).
// Each row but the anchor also reports "x_anchor": its time per open over the
// anchor's, both timed in the same run in alternating rounds of one pass
// each (the median of the rounds), so that load from elsewhere on the
// machine falls on both.
// Goal: HookOpenExactPath at most 1.2 x_anchor; HookOpenMixedCasePath near
// BareOpenAndListFolders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "os/file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 200;

// A working folder with a game-like tree: a few folders, the 200 files the
// rows open spread over two of them, and more files beside them.
class Tree {
 public:
  Tree() {
    m_dir = fs::temp_directory_path() /
            ("dm-bench-open-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(m_dir / "Data" / "Maps");
    fs::create_directories(m_dir / "Data" / "Sounds");
    fs::create_directories(m_dir / "Data" / "Scripts");
    for (int i = 0; i < 300; ++i) std::ofstream(m_dir / "Data" / "Sounds" / ("Sound" + std::to_string(i) + ".wav")) << i;
    for (int i = 0; i < kFiles; ++i) {
      const bool map = i % 2 == 0;
      const std::string folder = map ? "Data/Maps/" : "Data/Scripts/";
      const std::string name = (map ? "Map" : "Script") + std::to_string(i) + (map ? ".map" : ".vs");
      std::ofstream(m_dir / folder / name) << name;
      exact.push_back(folder + name);
      mixed.push_back(MixCase(exact.back(), i));
    }
    // The folders a pass walks: the working folder and those of the names.
    folders.push_back(".");
    for (const std::string& path : exact) {
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
      }
    }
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

  std::vector<std::string> exact;  // as on disk, '/' separated
  std::vector<std::string> mixed;  // the same files as the game names them
  std::vector<std::string> folders;  // every folder a pass walks, "." first

 private:
  // One of four spellings: all upper case with '\', all lower case, every
  // other letter upper, or upper-case folders with a lower-case name.
  static std::string MixCase(const std::string& path, int i) {
    std::string out = path;
    const size_t lastSlash = out.rfind('/');
    for (size_t k = 0; k < out.size(); ++k) {
      char& c = out[k];
      const bool upper = i % 4 == 0 || (i % 4 == 2 && k % 2 == 0) || (i % 4 == 3 && k < lastSlash);
      c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (c == '/' && i % 4 == 0) c = '\\';
    }
    return out;
  }

  fs::path m_dir, m_old;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

// One open+fstat+close of each kind; false when it failed.
bool BareOpen(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  benchmark::DoNotOptimize(::fstat(fd, &st));
  ::close(fd);
  return true;
}

bool DirectOpen(const std::string& path) {
  int32_t err = 0;
  os::File* f = os::File::Open(path.c_str(), os::kAccessRead, os::Create::OpenExisting, 0, &err);
  benchmark::DoNotOptimize(f);
  delete f;
  return f != nullptr;
}

bool HookOpen(const std::string& path) {
  const char* err = nullptr;
  CFile* f = FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
  benchmark::DoNotOptimize(f);
  delete f;
  return f != nullptr;
}

// The anchor with the folder listings a cold pass needs: the first open of a
// pass lists every folder the pass walks (open, fstat, read all entries,
// close, as the path cache does).
bool g_listedThisPass = false;

void ListFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  benchmark::DoNotOptimize(::fstat(fd, &st));
  alignas(8) static char buffer[32768];
  while (syscall(SYS_getdents64, fd, buffer, sizeof buffer) > 0) benchmark::ClobberMemory();
  ::close(fd);
}

bool BareOpenAndList(const std::string& path) {
  if (!g_listedThisPass) {
    for (const std::string& folder : TheTree().folders) ListFolder(folder);
    g_listedThisPass = true;
  }
  return BareOpen(path);
}

using OpenFn = bool (*)(const std::string&);

// Empties the path cache (and the listings of the listing row), as a load
// meets it.
void MakeCold() {
  os::ForgetPathCache();
  g_listedThisPass = false;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Whether a row's passes start from a cold path cache.
enum class Cache { Cold, Warm };

// One pass over the names; with a cold cache the cache is dropped first,
// off the clock. The CPU seconds of the opens.
double TimePass(OpenFn open, const std::vector<std::string>& names, Cache cache) {
  if (cache == Cache::Cold) MakeCold();
  const double start = CpuSeconds();
  for (const std::string& n : names) open(n);
  return CpuSeconds() - start;
}

// The row's time over the anchor's: 101 rounds of one pass each, the two
// alternating, the median of the rounds' ratios.
double OverAnchor(OpenFn open, const std::vector<std::string>& names, Cache cache) {
  const Tree& tree = TheTree();
  std::vector<double> ratios;
  for (int round = 0; round < 101; ++round) {
    if (cache == Cache::Warm) TimePass(open, names, Cache::Cold);  // the pass that warms it
    const double anchor = TimePass(BareOpen, tree.exact, Cache::Warm);
    const double row = TimePass(open, names, cache);
    if (anchor > 0) ratios.push_back(row / anchor);
  }
  if (ratios.empty()) return 0;
  std::sort(ratios.begin(), ratios.end());
  return ratios[ratios.size() / 2];
}

// What the path cache must have done in each pass of a cold row.
enum class Expect {
  None,                // the listing row: no path cache
  ListsEveryFolder,    // names in another case: every folder walked is listed
  TakesNamesAsGiven,   // exact names: no listing, every open met none cached
};

void RunRow(benchmark::State& state, OpenFn open, const std::vector<std::string>& names, Cache cache,
            bool anchor, Expect expect = Expect::None) {
  if (cache == Cache::Warm) {
    for (const std::string& n : names) open(n);
  }
  const uint64_t listingsBefore = os::PathCacheListingsRead();
  const uint64_t asGivenBefore = os::PathCacheResolvedAsGiven();
  for (auto _ : state) {
    if (cache == Cache::Cold) {
      state.PauseTiming();
      MakeCold();
      state.ResumeTiming();
    }
    for (const std::string& n : names) {
      if (!open(n)) {
        state.SkipWithError(("cannot open " + n).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
  if (expect != Expect::None && state.iterations() > 0) {
    const double passes = static_cast<double>(state.iterations());
    const double listings = static_cast<double>(os::PathCacheListingsRead() - listingsBefore) / passes;
    const double asGiven = static_cast<double>(os::PathCacheResolvedAsGiven() - asGivenBefore) / passes;
    state.counters["listings"] = listings;
    state.counters["as_given"] = asGiven;
    const bool cold = expect == Expect::ListsEveryFolder
                          ? listings >= static_cast<double>(TheTree().folders.size())
                          : listings == 0 && asGiven == static_cast<double>(names.size());
    if (!cold) {
      state.SkipWithError("the path cache was not cold at the start of a pass");
      return;
    }
  }
  if (!anchor) state.counters["x_anchor"] = OverAnchor(open, names, cache);
}

void BM_BareOpenFstatClose(benchmark::State& state) { RunRow(state, BareOpen, TheTree().exact, Cache::Warm, true); }
void BM_DirectOpenExactPath(benchmark::State& state) {
  RunRow(state, DirectOpen, TheTree().exact, Cache::Cold, false, Expect::TakesNamesAsGiven);
}
void BM_HookOpenMixedCasePath(benchmark::State& state) {
  RunRow(state, HookOpen, TheTree().mixed, Cache::Cold, false, Expect::ListsEveryFolder);
}
void BM_HookOpenExactPath(benchmark::State& state) {
  RunRow(state, HookOpen, TheTree().exact, Cache::Cold, false, Expect::TakesNamesAsGiven);
}
void BM_HookReopenMixedCasePath(benchmark::State& state) {
  RunRow(state, HookOpen, TheTree().mixed, Cache::Warm, false);
}

void BM_BareOpenAndListFolders(benchmark::State& state) {
  RunRow(state, BareOpenAndList, TheTree().exact, Cache::Cold, false);
}

BENCHMARK(BM_BareOpenFstatClose);
BENCHMARK(BM_BareOpenAndListFolders);
BENCHMARK(BM_DirectOpenExactPath);
BENCHMARK(BM_HookOpenMixedCasePath);
BENCHMARK(BM_HookOpenExactPath);
BENCHMARK(BM_HookReopenMixedCasePath);

}  // namespace
