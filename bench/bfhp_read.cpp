// Reading a map tree (about 20 MB in a few hundred files) from a block file
// mounted through its directory service, against reading the same files
// loose through the operating-system file service, in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "storage/bfhp.h"
#include "foundation/file_service.h"
#include "storage/hpfs.h"
#include "foundation/os_file_service.h"

namespace fs = std::filesystem;

namespace {

// The tree is written once into a temporary folder (the working folder
// while the benchmarks run) and removed at exit.
class MapTree {
 public:
  MapTree() {
    std::random_device seed;
    m_dir = fs::temp_directory_path() / ("dm_bfhp_bench_" + std::to_string(seed()));
    fs::create_directories(m_dir / "loose");
    m_old = fs::current_path();
    fs::current_path(m_dir);
    FileMountTableInit(8);
    MountWin32FileService();
    std::mt19937 rng(1);
    CBFHP* pool = new CBFHP;
    pool->Create("maps.bfhp", 4096, kBfhpNoLimit);
    CHPFS* service = new CHPFS(pool);
    for (int map = 0; map < 12; ++map) {
      std::string folder = "map" + std::to_string(map);
      fs::create_directories(m_dir / "loose" / folder);
      service->MakeDir("", folder.c_str());
      for (int i = 0; i < 25; ++i) {
        std::string rel = folder + "/part" + std::to_string(i) + ".dat";
        std::string bytes(1000 + rng() % 130000, '\0');
        for (char& c : bytes) c = char(rng());
        std::ofstream(m_dir / "loose" / rel, std::ios::binary) << bytes;
        CFile* file = service->Open(rel.c_str(), 0x0F, nullptr);
        file->Write(bytes.data(), uint32_t(bytes.size()), nullptr);
        delete file;
        m_files.push_back(rel);
        m_bytes += bytes.size();
      }
    }
    delete service;  // writes the block file
    MountHpfsFile("box/", "maps.bfhp");
  }

  ~MapTree() {
    FileMountTableFree();
    fs::current_path(m_old);
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  const std::vector<std::string>& Files() const { return m_files; }
  int64_t Bytes() const { return int64_t(m_bytes); }

 private:
  fs::path m_dir, m_old;
  std::vector<std::string> m_files;
  size_t m_bytes = 0;
};

MapTree& Tree() {
  static MapTree tree;
  return tree;
}

void ReadTree(benchmark::State& state, const std::string& prefix) {
  MapTree& tree = Tree();
  std::vector<char> buffer;
  for (auto _ : state) {
    for (const std::string& rel : tree.Files()) {
      CFile* file = FileOpen((prefix + rel).c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
      if (!file) {
        state.SkipWithError("open failed");
        return;
      }
      buffer.resize(file->GetSize());
      if (file->Read(buffer.data(), uint32_t(buffer.size()), nullptr)) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(buffer.data());
      delete file;
    }
  }
  state.SetBytesProcessed(state.iterations() * tree.Bytes());
  state.SetItemsProcessed(state.iterations() * int64_t(tree.Files().size()));
}

void BM_ReadLooseFiles(benchmark::State& state) { ReadTree(state, "loose/"); }
void BM_ReadBlockFile(benchmark::State& state) { ReadTree(state, "box/"); }

BENCHMARK(BM_ReadLooseFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBlockFile)->Unit(benchmark::kMillisecond);

}  // namespace
