// UI toolkit speeds: opening a 40-control template whose images are already
// in the resource cache (goal: under 2 ms), and the dark frame over a
// 1024 x 768 5-5-5 area against a plain 5-5-5 copy of the same area (goal:
// at least half the copy's speed).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "text/font.h"
#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"

namespace {

namespace fs = std::filesystem;

// A folder with a 40-control template and its two pictures, mounted as the
// game folder for the whole run.
struct TemplateFolder {
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("dm_bench_ui_" + std::to_string(::getpid()));
  TemplateFolder() {
    fs::create_directories(dir);
    fs::current_path(dir);
    FileMountTableInit(8);
    MountWin32FileService();
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    CBitmap strip;
    strip.Create(90, 40, PIXEL_TYPE_555, nullptr, 1, 0);
    SaveBitmapFile("strip.bmp", &strip, -1);
    CBitmap nine;
    nine.Create(48, 48, PIXEL_TYPE_555, nullptr, 1, 0);
    SaveBitmapFile("nine.bmp", &nine, -1);
    std::string t = "[big]\nType=Dialog\nRectWH=0,0,600,440\n[big Params]\nW=40\n[big Objects]\n";
    std::string body;
    for (int i = 0; i < 40; ++i) {
      const std::string n = "C" + std::to_string(i);
      t += n + "=\n";
      const int x = (i % 8) * 70, y = (i / 8) * 80;
      body += "[" + n + "]\n";
      switch (i % 4) {
        case 0: body += "Type=Button\nImage=strip.bmp,0,0\nImageType=AABBC\nRows=2\n"; break;
        case 1: body += "Type=Frame\nImage=nine.bmp,0,0\nDividers=16,16,16,16\n"; break;
        case 2: body += "Type=Background\nBkColor=10,20,30\nFrameColor1=1,2,3\n"; break;
        default: body += "Type=Control\nStyle=INACTIVE, TABSTOP\n"; break;
      }
      body += "RectWH=" + std::to_string(x) + "," + std::to_string(y) + ",#%W%+20#,30\n";
      body += "Id=" + std::to_string(100 + i) + "\nHAlign=1,1,1\n";
    }
    std::ofstream("big.ini") << t << body;
  }
  ~TemplateFolder() {
    DestroyResourceLocator();
    FileMountTableFree();
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_OpenTemplate(benchmark::State& state) {
  TemplateFolder folder;
  CUIHeadlessHost host(640, 480);
  // One load first, so that every image is in the cache.
  auto* warm = new CUITemplateDlg(host.Desktop());
  warm->LoadLayout("big.ini", nullptr, nullptr, g_uiBasicControlTypes);
  for (auto _ : state) {
    auto* dlg = new CUITemplateDlg(host.Desktop());
    const char* err = dlg->LoadLayout("big.ini", nullptr, nullptr, g_uiBasicControlTypes);
    dlg->OnCreate();
    benchmark::DoNotOptimize(err);
    delete dlg;
  }
  delete warm;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenTemplate)->Unit(benchmark::kMicrosecond);

struct Surface {
  CBitmap target, source;
  Surface() {
    target.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0);
    source.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0);
    CMemoryDC dc(&source);
    dc.FillRect({0, 0, 1023, 767}, 0x5A5A);
  }
};

void BM_DarkFrame1024x768(benchmark::State& state) {
  Surface s;
  for (auto _ : state) DarkenRect555(&s.target, {0, 0, 1023, 767});
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_DarkFrame1024x768)->Unit(benchmark::kMicrosecond);

void BM_Copy555_1024x768(benchmark::State& state) {
  Surface s;
  CMemoryDC dc(&s.target);
  for (auto _ : state) dc.Blit(&s.source, 0, 0, 1024, 768, 0, 0, -1, nullptr);
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_Copy555_1024x768)->Unit(benchmark::kMicrosecond);

}  // namespace
