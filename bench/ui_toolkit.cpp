// UI toolkit speeds: opening a 40-control template whose images are already
// in the resource cache (goal: under 2 ms); the dark frame over a 1024 x 768
// 5-5-5 area against a plain 5-5-5 copy of the same area (goal: at least
// half the copy's speed); a keystroke with its repaint in a 30 KB
// multi-line text (goal: under 1 ms); SetTopIndex over 500 icon-above list
// items (goal: under 2 ms); expanding a tree item with 1000 children
// (reported).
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
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/tree.h"
#include "foundation/file.h"
#include "text/abcf_font.h"

namespace {

namespace fs = std::filesystem;

// A folder with a 40-control template and its two pictures, mounted as the
// game folder for the whole run.
struct TemplateFolder {
  // Member initialisers run before the constructor body, so this saves the working directory
  // before the body changes it.
  fs::path old = fs::current_path();
  // The process id keeps benchmark processes that run at the same time in separate folders.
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
    // Control sections collect here while t takes the names, because the name list under [big
    // Objects] must not be interrupted by another section header.
    std::string body;
    for (int i = 0; i < 40; ++i) {
      std::string n = "C";
      n += std::to_string(i);
      t += n + "=\n";
      // Eight controls to a row, five rows: control 9 sits at x = 70, y = 80.
      const int x = (i % 8) * 70, y = (i / 8) * 80;
      body += "[" + n + "]\n";
      // The four kinds take turns, so the 40 controls are ten of each.
      switch (i % 4) {
        case 0: body += "Type=Button\nImage=strip.bmp,0,0\nImageType=AABBC\nRows=2\n"; break;
        case 1: body += "Type=Frame\nImage=nine.bmp,0,0\nDividers=16,16,16,16\n"; break;
        case 2: body += "Type=Background\nBkColor=10,20,30\nFrameColor1=1,2,3\n"; break;
        default: body += "Type=Control\nStyle=INACTIVE, TABSTOP\n"; break;
      }
      // The width is written with the parameter W from [big Params] instead of a plain number, so
      // loading has that text to deal with for each control.
      body += "RectWH=" + std::to_string(x) + "," + std::to_string(y) + ",#%W%+20#,30\n";
      body += "Id=" + std::to_string(100 + i) + "\nHAlign=1,1,1\n";
    }
    // The temporary stream closes at the end of this statement, so the template is completely
    // written before a benchmark loads it.
    std::ofstream("big.ini") << t << body;
  }
  // Undoes the constructor: the locator goes before the mount table, and the working directory is
  // restored before the folder is deleted, so the process isn't left in a removed directory. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~TemplateFolder() {
    DestroyResourceLocator();
    FileMountTableFree();
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_OpenTemplate(benchmark::State& state) {
  // Declared before the host, so it is destroyed after it: the host shuts down while the locator
  // and mounts still exist.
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
    // Deletion is inside the timed loop, so the result covers loading, OnCreate and teardown
    // together.
    delete dlg;
  }
  delete warm;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenTemplate)->Unit(benchmark::kMicrosecond);

// Two bitmaps of equal size and format shared by the dark frame and copy benchmarks, so that their
// speeds compare fairly. The fill 0x5A5A is red 22, green 18, blue 26 in 5-5-5.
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
  // The rectangle has inclusive edges, and each pass works on the pixels the previous pass left in
  // the target.
  for (auto _ : state) DarkenRect555(&s.target, {0, 0, 1023, 767});
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_DarkFrame1024x768)->Unit(benchmark::kMicrosecond);

void BM_Copy555_1024x768(benchmark::State& state) {
  Surface s;
  CMemoryDC dc(&s.target);
  for (auto _ : state) dc.Blit(&s.source, 0, 0, 1024, 768, 0, 0, -1, nullptr);
  // Items are pixels here and in the dark frame benchmark, so the two item rates can be set
  // against each other for the goal of half the copy's speed.
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
}
BENCHMARK(BM_Copy555_1024x768)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Glyphs of 6 x 10 pixels, advance 8, line height 12.
struct BoxFont {
  // Declared before font, and therefore destroyed after it, because the file given to font.Load is
  // built over this memory.
  std::vector<uint8_t> bytes;
  CABCFont font;
  BoxFont() {
    AbcfFontSource src;
    src.defaultChar = '?';
    AbcfFaceSource face;
    face.metrics[0] = 10;
    face.metrics[4] = 2;
    for (uint32_t c = 0x20; c < 0x7F; ++c) {
      AbcfGlyphSource g;
      g.code = c;
      g.b = 8;
      // The comma operators make this one statement, so a space skips all of it and keeps just its
      // advance. The inclusive box 1 to 6 by 1 to 10 covers 6 x 10 pixels, matching the 60 levels.
      if (c != ' ') g.left = 1, g.right = 6, g.top = 1, g.bottom = 10, g.levels.assign(60, 7);
      face.glyphs.push_back(g);
    }
    src.faces.push_back(face);
    BuildABCFontData(src, &bytes);
    font.Load(new CBufFile(bytes.data(), int32_t(bytes.size())), true);
    font.SetRenderer(g_glyphRenderer);
  }
};

void BM_KeystrokeIn30KText(benchmark::State& state) {
  // Comes before the host so that the font outlives the controls that use it.
  BoxFont box;
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  dlg->SetRect({0, 0, 639, 479}, false, false);
  std::vector<char16_t> buffer(40000);
  auto* text = new CUITextW(dlg, nullptr, kUiVisible | kTextEdit | kTextMultiline | kTextUndo, 1, 0);
  text->SetRect({10, 10, 629, 469}, false, false);
  text->SetBuffer(buffer.data(), 40000, &box.font, nullptr, 4096);
  std::string content;
  while (content.size() < 30000) content += "The quick brown fox jumps over the lazy dog, line after line.\n";
  // The loop above stops at 484 lines of 62 characters, 30008 in all, which leaves room in the
  // 40000-character buffer.
  text->SetText(content.c_str(), false);
  host.Desktop()->SetFocus(text);
  // Puts the caret near the middle, so an edit has about half the text after it.
  text->SetCaretPos(15000, false, false);
  bool typed = false;
  for (auto _ : state) {
    // Backspace (8) takes back the x typed in the pass before, so the text doesn't grow with the
    // number of iterations. The result averages insertions and deletions, each with its repaint.
    if (typed) host.KeyDown(8);
    else host.Char(u'x');
    typed = !typed;
    host.Desktop()->Repaint();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeystrokeIn30KText)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

void BM_ListSetTopIndex500(benchmark::State& state) {
  BoxFont box;
  CUIHeadlessHost host(640, 480);
  CBitmap icon;
  icon.Create(32, 32, PIXEL_TYPE_555, nullptr, 1, 0);
  auto* list = new CUISList(host.Desktop(), nullptr,
                            kUiVisible | kListRows | kListIconOnly | kListTextOnly, 1, 0, 0, 80, 60);
  list->SetRect({0, 0, 599, 439}, false, false);
  list->SetFonts(&box.font, nullptr);
  list->SetCallbacks(DrawItemIconAbove, MeasureItemIconAbove);
  for (int i = 0; i < 500; ++i) list->InsertItem("an item with a caption", &icon, 0, 0, 1000, false);
  list->SetItemCount(500, false);
  uint32_t top = 0;
  for (auto _ : state) {
    list->SetTopIndex(top, true, false, true);
    // 37 shares no factor with 500, so the top index visits all 500 items before repeating: 0, 37,
    // and so on to 481, then 18.
    top = (top + 37) % 500;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListSetTopIndex500)->Unit(benchmark::kMicrosecond);

void BM_TreeExpand1000(benchmark::State& state) {
  BoxFont box;
  CUIHeadlessHost host(640, 480);
  CBitmap buttons;
  buttons.Create(24, 8, PIXEL_TYPE_555, nullptr, 1, 0);
  // Sized once up front: the items point at each other, and growing the vector later would leave
  // those pointers dangling.
  std::vector<UITreeItem> items(1001);
  for (int i = 1; i <= 1000; ++i) {
    items[i].parent = &items[0];
    // The children form a singly linked list through next; a null ends it at item 1000.
    items[i].next = i < 1000 ? &items[i + 1] : nullptr;
    items[i].caption = "child";
  }
  items[0].firstChild = &items[1];
  items[0].caption = "root";
  auto* tree = new CCommonTreeBox(host.Desktop(), nullptr, kUiVisible, 1, 0);
  tree->SetRect({0, 0, 299, 399}, false, false);
  tree->Init(&box.font, &items[0], &buttons, -1, 12, 10, 3, 0, nullptr, nullptr, 0);
  for (auto _ : state) {
    tree->ExpandItem(&items[0], false, true);
    // Collapsing puts the root back for the next pass, so the reported time is one expansion plus
    // one collapse.
    tree->CollapseItem(&items[0], false, true);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeExpand1000)->Unit(benchmark::kMicrosecond);

}  // namespace
