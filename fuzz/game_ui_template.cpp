// Fuzz entry point for in-game templates: arbitrary text is loaded as a
// template ("[t]" the root, "[t Params]" the parameters, "[t Objects]" the
// object list) with the game's control type registry into an in-game panel
// on a fresh headless desktop whose clock starts at 0; the folder holds an
// image "i.bmp", a font "f.apf" and a translation table. The panel is
// created, refreshed, faded out and in, clicked across, painted and
// destroyed. Any result is an error name or success; never a crash, a hang
// or a leak.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/hash_ini.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/interface_wnd.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "mem_files.h"
#include "text/abcf_font.h"
#include "text/font.h"
#include "text/language.h"
#include "ui/control.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"

namespace {

// An 8 x 6 picture with a magenta corner, a one-face font of the printable
// characters and a table translating "OK".
void MakeFolder() {
  fuzz::MemFiles* files = fuzz::MountMemFiles();
  CBitmap b;
  if (!b.Create(8, 6, PIXEL_TYPE_555, nullptr, 1, 0)) {
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) b.SetPixel(x, y, (x + y) == 0 ? 0x7C1F : 0x1234 + x);
    SaveBitmapFile("i.bmp", &b, -1);
  }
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
  std::vector<uint8_t> font;
  if (!BuildABCFontData(src, &font)) files->Put("f.apf", std::string(font.begin(), font.end()));
  files->Put("lang.xml",
             "<translationtable><translationtableentry text=\"OK@t Params:A\" result=\"Fine\"/>"
             "<translationtableentry text=\"OK\" result=\"Plain\"/></translationtable>");
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  static CTranslationTable table;
  table.Load("lang.xml");
  g_gameTranslation = &table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (MakeFolder(), true);
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  CHashIni ini(32, 256, nullptr, false);
  CBufFile file(text.data(), int32_t(text.size()));
  if (ini.LoadFromFile(&file)) return 0;
  // A desktop of its own for every input: a clock shared across inputs would
  // make a run depend on the ones before it (and wrap around in a long run).
  CUIHeadlessHost owned(320, 240);
  CUIHeadlessHost* host = &owned;
  auto* panel = new CZNInterfaceWnd(host->Desktop(), nullptr);
  CUITemplateReader reader;
  reader.Init(&ini, "t Params", "t");
  panel->CreateControls(&reader, GameControlRegistry);
  reader.Release();
  panel->OnCreate();
  UIDeliver(panel, kPanelMsgRefresh, 0, 0);
  host->Advance(250);
  panel->ModifyStyle(kUiInactive, 0, false);
  panel->Hide();
  host->Advance(100);
  host->RepaintAll();
  panel->Show();
  host->Advance(300);
  // Presses and releases across the bar (icon rows, the brush strip).
  for (int16_t x = 6; x < 300; x += 37) {
    host->LDown(x, 24);
    host->LUp(x + (size & 7), 24);
  }
  host->RepaintAll();
  delete panel;
  host->Flush();
  return 0;
}
