// The in-game panels: one paint of a 1024 x 80 upper bar whose four value
// texts run their class's value scripts (goal: under 0.2 ms), and the fade
// of a 1024 x 80 bar at level 128 against the toolkit's dark frame over the
// same area (goal: at least half its speed).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "foundation/resource_cache.h"
#include "game/hud/info_controls.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "game/objects/script_obj.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "text/abcf_font.h"
#include "text/font.h"
#include "ui/frame.h"
#include "ui/headless_host.h"

namespace {

// A one-face font of the printable characters (6 x 10 glyphs, advance 8).
std::string FontBytes() {
  AbcfFontSource src;
  src.defaultChar = '?';
  AbcfFaceSource face;
  face.key1 = 12;
  face.key2 = 400;
  face.metrics[0] = 10;
  face.metrics[4] = 2;
  for (uint32_t c = 0x20; c < 0x7F; ++c) {
    AbcfGlyphSource g;
    g.code = c;
    g.a = 0, g.b = 8, g.c = 0;
    g.left = 1, g.right = 6, g.top = 1, g.bottom = 10;
    g.levels.assign(60, 7);
    face.glyphs.push_back(g);
  }
  src.faces.push_back(face);
  std::vector<uint8_t> bytes;
  BuildABCFontData(src, &bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A class with four value scripts, one selected unit of it, a controller
// and an upper bar of four value texts on a 1024 x 80 desktop.
struct Bar {
  explicit Bar(const char* folder) : base(folder) {
    base.Write("data/commands.xml", "<commands><cmd name='Move'/></commands>");
    base.Write("classes/U.sc.xml",
               "<class id='U' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
               "<value0 script='return \"Health \" + 120 + \"/\" + 200;'/>"
               "<value1 script='return \"Attack \" + 12 + \"-\" + 18;'/>"
               "<value2 script='return \"Armour \" + (3 * 4);'/>"
               "<value3 script='return \"Level \" + 7;'/></class>");
    base.Write("f.apf", FontBytes());
    std::string layout = "[bar]\nType=Dialog\nRectWH=0, 0, 1024, 80\n[bar Objects]\nV0=\nV1=\nV2=\nV3=\n";
    for (int i = 0; i < 4; ++i)
      layout += "[V" + std::to_string(i) + "]\nType=InfobarText\nFont=f.apf\nShowAll=yes\nValue=" +
                std::to_string(i) + "\nRectWH=" + std::to_string(20 + 250 * i) + ", 30, 200, 14\n";
    base.Write("gameini/bar.ini", layout);
    base.Start(4096);
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    unit = base.Unit("U", 100, 100);
    input.SetPlayer(nullptr);
    input.current.Add(unit->handle);
    SetUserInput(&input);
    panel = new CZNInterfaceWnd(host.Desktop(), "gameini/bar.ini");
    panel->SetRect(TShortRect{0, 0, 1023, 79}, false, true);
    panel->OnCreate();
  }
  ~Bar() {
    delete panel;
    SetUserInput(nullptr);
    input.current.Clear();
    delete unit;
    DestroyResourceLocator();
  }
  // The texts the controls show after a paint.
  std::string Texts() {
    std::string all;
    for (CWindow* c = panel->FirstChild(); c; c = c->Next())
      if (auto* t = dynamic_cast<CZNUIInfobarText*>(c)) all += t->GetTextUtf8() + ";";
    return all;
  }

  CUIHeadlessHost host{1024, 80};
  UserInput input;
  CZNInterfaceWnd* panel = nullptr;
  CZNScriptObj* unit = nullptr;
  bench::BenchOrdersGame base;  // last: taken down first
};

void BM_UpperBarPaintFourValueScripts(benchmark::State& state) {
  Bar bar("dm_panels_bench_bar");
  for (auto _ : state) {
    bar.panel->Invalidate(nullptr, true);
    bar.host.Desktop()->Repaint();
  }
  const std::string texts = bar.Texts();
  if (texts.find("Health 120/200") == std::string::npos || texts.find("Level 7") == std::string::npos)
    state.SkipWithError(("the value texts are not shown: " + texts).c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpperBarPaintFourValueScripts)->Unit(benchmark::kMicrosecond);

struct Strip {
  Strip() {
    bitmap.Create(1024, 80, PIXEL_TYPE_555, nullptr, 1, 0);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 1024; ++x) bitmap.SetPixel(x, y, static_cast<uint32_t>((x * 37 + y * 11) & 0x7FFF));
  }
  CBitmap bitmap;
};

void BM_PanelFade1024x80(benchmark::State& state) {
  Strip s;
  for (auto _ : state) FadeRect555(&s.bitmap, {0, 0, 1023, 79}, 128);
  state.SetItemsProcessed(state.iterations() * 1024 * 80);
}
BENCHMARK(BM_PanelFade1024x80)->Unit(benchmark::kMicrosecond);

// The anchor: the dark frame's halving over the same area.
void BM_DarkFrame1024x80(benchmark::State& state) {
  Strip s;
  for (auto _ : state) DarkenRect555(&s.bitmap, {0, 0, 1023, 79});
  state.SetItemsProcessed(state.iterations() * 1024 * 80);
}
BENCHMARK(BM_DarkFrame1024x80)->Unit(benchmark::kMicrosecond);

}  // namespace
