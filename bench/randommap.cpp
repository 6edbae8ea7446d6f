// The random map generator: noise generation, the blur of blur-perlin at a
// small and a large window (running sums keep them alike), and whole maps
// from a template of ten places (16384 units for four players, 32768 for
// eight) in a temporary folder with the file service on it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/shell/setup_records.h"
#include "persist/thread_manager.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map.h"
#include "randommap/terrain_test_support.h"

namespace {

void BM_Generate1024(benchmark::State& state) {
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(1024));
  layer->SetOctaveRange(1, 9, 0.6f);
  for (auto _ : state) {
    layer->Generate(12345);
    benchmark::DoNotOptimize(layer->data[77]);
  }
}
BENCHMARK(BM_Generate1024)->Unit(benchmark::kMillisecond);

void BM_Blur(benchmark::State& state) {
  std::unique_ptr<NoiseLayer> src(NoiseLayer::Create(512)), out(NoiseLayer::Create(512));
  src->SetOctaveRange(1, 8, 0.6f);
  src->Generate(3);
  for (auto _ : state) {
    out->BlurFrom(*src, static_cast<int32_t>(state.range(0)));
    benchmark::DoNotOptimize(out->data[1000]);
  }
}
BENCHMARK(BM_Blur)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);

// A folder with a template, its bitmap (land with ten places on a ring,
// chains of mountains) and a command file, as the bundled content has.
class MapFolder {
 public:
  MapFolder() {
    root = std::filesystem::temp_directory_path() / ("dm_bench_randommap_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "data" / "randommap");
    std::filesystem::current_path(root);
    WriteBitmap("t.bmp");
    std::ofstream("t.rm.xml") << "<t><bitmap file=\"t.bmp\"/><transform allow-rotate=\"1\" allow-mirror=\"1\"/>"
                                 "<distortion amp=\"0.04\" first-oct=\"2\" number-octs=\"3\"/>"
                                 "<color-code meaning=\"sea\" red=\"0\" green=\"0\" blue=\"255\"/>"
                                 "<color-code meaning=\"land\" red=\"0\" green=\"160\" blue=\"0\"/>"
                                 "<color-code meaning=\"player-stronghold\" red=\"255\" green=\"0\" blue=\"0\"/>"
                                 "<color-code meaning=\"mountain\" red=\"128\" green=\"128\" blue=\"128\"/></t>";
    std::ofstream("data/randommap/placeobjects.xml")
        << "<p><new-perlin id=\"f\" first-major-oct=\"2\" oct-count=\"4\" persistence=\"0.6\"/>"
           "<blur-perlin id=\"g\" src=\"f\" MatSize=\"2\"/><cut-perlin id=\"g\" low-surface=\"0.6\" norm=\"1\"/></p>";
    FileMountTableInit(32);
    MountWin32FileService();
    SetGameThreadManagers(&sync, &local, &real);
    g_constIni = &constants;
    SetTerrainTestConstants(&constants);
  }
  ~MapFolder() {
    g_constIni = nullptr;
    delete GetCurrentMap();
    SetCurrentMap(nullptr);
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    UnmountWin32FileService();
    FileMountTableFree();
    std::error_code ec;
    std::filesystem::current_path(root.parent_path(), ec);
    std::filesystem::remove_all(root, ec);
  }

 private:
  static void WriteBitmap(const char* path) {
    const int side = 512, pitch = side * 3;
    std::vector<uint8_t> b(54 + static_cast<size_t>(pitch) * side, 0);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, static_cast<uint32_t>(b.size()));
    put(10, 54);
    put(14, 40);
    put(18, side);
    put(22, side);
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const double dx = x - 256, dy = y - 256, r = std::sqrt(dx * dx + dy * dy);
        uint8_t red = 0, green = 0, blue = 255;
        if (r < 228) red = 0, green = 160, blue = 0;
        for (int k = 0; k < 10; ++k) {
          const double a = 2 * M_PI * k / 10;
          if (std::abs(x - (256 + 180 * std::cos(a))) <= 4 && std::abs(y - (256 + 180 * std::sin(a))) <= 4)
            red = 255, green = 0, blue = 0;
        }
        for (int k = 0; k < 24; ++k) {
          const double a = 2 * M_PI * k / 24 + 0.1;
          if (k % 6 != 5 && std::abs(x - (256 + 120 * std::cos(a))) <= 2 && std::abs(y - (256 + 120 * std::sin(a))) <= 2)
            red = 128, green = 128, blue = 128;
        }
        uint8_t* p = &b[54 + static_cast<size_t>(side - 1 - y) * pitch + x * 3];
        p[0] = blue, p[1] = green, p[2] = red;
      }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::filesystem::path root;
  CHashIni constants{8, 64, nullptr, false};
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
};

void BM_GenerateMap(benchmark::State& state) {
  MapFolder folder;
  const int32_t size = static_cast<int32_t>(state.range(0));
  const int players = static_cast<int>(state.range(1));
  CZNMap* map = nullptr;
  for (auto _ : state) {
    TZNRandomMapSettings s;
    s.templ = "t.rm.xml";
    s.mapsize = size;
    for (int i = 0; i < 8; ++i) {
      s.teams[i] = i < players ? static_cast<int8_t>(i + 1) : -1;
      s.race[i] = i < players ? 0 : 0xFF;
    }
    CLcgRandom rng;
    rng.SetSeed(111);
    if (const char* err = GenerateRandomMap(&s, &map, &rng)) {
      state.SkipWithError(err);
      break;
    }
  }
}
BENCHMARK(BM_GenerateMap)->Args({16384, 4})->Args({32768, 8})->Unit(benchmark::kMillisecond);

}  // namespace
