// The editor's object panels over large maps: opening a properties dialog
// over 500 units (goal at most 30 ms), one items locator refresh over 5000
// units carrying an item each (goal at most 5 ms) and customizing a
// standard item type whose items 5000 units carry (goal at most 5 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/edit_game.h"
#include "editor/item_holders.h"
#include "editor/item_types_panel.h"
#include "editor/obj_props.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/map/map.h"
#include "game/objects/unit.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "text/abcf_font.h"
#include "text/font.h"
#include "ui/headless_host.h"
#include "ui/list.h"

namespace {

// Builds a one-face font in memory, so the bench needs no font file. Codes 0x20 to 0x7E all get
// the same box glyph; other characters have no glyph here, and '?' is set as the default
// character. A build failure aborts, since the dialog layout names this font.
std::vector<uint8_t> BoxFont() {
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
    // One level per pixel of the box, whose bounds are inclusive: columns 1 to 6 and rows 1 to 10
    // give 6 * 10 = 60. Changing the bounds means changing this count.
    g.levels.assign(60, 7);
    face.glyphs.push_back(g);
  }
  src.faces.push_back(face);
  std::vector<uint8_t> bytes;
  if (BuildABCFontData(src, &bytes)) std::abort();
  return bytes;
}

// A game folder in a temporary directory: a font, a unit class with four
// inventory slots, two item types and a multiple-objects dialog layout
// with the rows list, the name and health fields and the items list.
struct World {
  World() {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X's in place, so the pattern must be a mutable string
    // and is read again only after success. On failure a fixed folder name is used instead.
    std::string pattern = (fs::temp_directory_path() / "dm_bench_objects_XXXXXX").string();
    folder = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::temp_directory_path() / "dm_bench_objects";
    // The folders must exist before the first Write, because an ofstream does not create
    // directories.
    for (const char* d : {"fonts", "EditorIni", "classes", "s", "data"}) fs::create_directories(folder / d);
    // Later paths such as "classes" and "data/items.xml" are relative, so the working directory
    // has to change before anything is loaded.
    fs::current_path(folder);
    const std::vector<uint8_t> font = BoxFont();
    Write("fonts/f.apf", std::string(font.begin(), font.end()));
    // Each name listed in an Objects section has a section of its own further down, so a new
    // control needs both entries. The Font lines must match the file written just above.
    Write("EditorIni/AdvObjProps.ini",
          "[AdvObjPropsParent]\nType=Dialog\nRectWH=0, 0, 480, 300\n\n[AdvObjPropsParent Objects]\nP=\n\n"
          "[P]\nType=Control\nId=0x1007F\nRectWH=0, 0, 470, 290\n\n"
          "[AdvMultipleUnitsProps]\nType=Dialog\nRectWH=0, 0, 460, 280\n\n[AdvMultipleUnitsProps Objects]\n"
          "T1=\nT2=\nT4=\nT7=\nRows=\nName=\nHealth=\nItems=\n\n"
          "[T1]\nType=Control\nId=0x30001\nRectWH=0, 0, 10, 10\n\n[T2]\nType=Control\nId=0x30002\nRectWH=0, 0, 10, 10\n\n"
          "[T4]\nType=Control\nId=0x30004\nRectWH=0, 0, 10, 10\n\n[T7]\nType=Control\nId=0x30007\nRectWH=0, 0, 10, 10\n\n"
          "[Rows]\nType=List\nFont=fonts/f.apf\nStyle=SINGLE, ROWS\nId=0x1000002\nRectWH=0, 20, 400, 100\n\n"
          "[Name]\nType=EditW\nFont=fonts/f.apf\nId=0x1000007\nRectWH=0, 130, 200, 18\nWidth=200\nBufSize=511\nText=\n\n"
          "[Health]\nType=EditW\nFont=fonts/f.apf\nStyle=NUMBER\nId=0x100000A\nRectWH=0, 150, 200, 18\nWidth=200\n"
          "BufSize=64\nText=\n\n"
          "[Items]\nType=List\nFont=fonts/f.apf\nStyle=SINGLE, ROWS\nId=0x7000002\nRectWH=0, 170, 400, 100\n");
    Write("s/idle.vs", "// void, Obj this\n{ }\n");
    Write("classes/unit.sc.xml", "<class id='Unit' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
                                 "<properties maxhealth='100' inventory_size='4'/></class>");
    Write("data/items.xml", "<items><item id='whetstone' usecount='3'/><item id='flask' usecount='2'/></items>");
    FileMountTableInit(8);
    MountWin32FileService();
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    if (InitScriptHost(routines, 1, nullptr) || ParseRunnerSignatures()) std::abort();
    // The globals point at members of this World, which therefore has to outlive every use of
    // them. They are set before the classes are loaded.
    g_scriptRegistry = &scripts;
    g_scRegistry = &classes;
    if (classes.LoadAll("classes")) std::abort();
    StandardItemTypes()->Load("data/items.xml");
    host = new CUIHeadlessHost(1024, 768);
    SetAppDesktop(host->Desktop());
    g_shell.game = new CZNEditGame();
    ResetHandles();
    CreateNameRegistries();
    // Large enough for the grid Populate lays out: unit 4999 stands at x = 200 + 99 * 300 = 29900,
    // y = 200 + 49 * 300 = 14900.
    map = new CZNMap(32768, 32768);
    SetCurrentMap(map);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
  }
  // `count` units spread over the map, each carrying one whetstone.
  void Populate(size_t count) {
    // The count is a total, not an addition: after 500 units, a call for 5000 adds 4500, and a
    // repeated call adds none. Units are only appended, so an index keeps naming the same unit.
    while (units.size() < count) {
      auto* u = new CZNUnit(classes.FindClass("Unit"), nullptr);
      const int32_t i = int32_t(units.size());
      u->SetPos(200 + (i % 100) * 300, 200 + (i / 100) * 300);
      // A unit that accepts the item takes it over; a refused item still belongs to this loop and
      // is deleted here.
      if (CZNItem* item = CreateItemByType("whetstone"))
        if (!u->AddItem(item)) delete item;
      units.push_back(u);
    }
  }
  std::filesystem::path folder;
  CUIHeadlessHost* host = nullptr;
  CZNMap* map = nullptr;
  CZNSCRegistry classes;
  CompiledScriptRegistry scripts;
  std::vector<CZNUnit*> units;
};

// Built on the first call and shared by all three benchmarks. Google Benchmark may call a function
// several times, and the setup changes process-wide state such as the working directory and the
// mount table.
World& TheWorld() {
  static World world;
  return world;
}

// Times only the opening. Closing the frame and resetting the cascade are untimed and make each
// pass start from the same state.
void BM_OpenDialogOver500Units(benchmark::State& state) {
  World& w = TheWorld();
  w.Populate(500);
  std::vector<uint16_t> handles;
  for (size_t i = 0; i < 500; ++i) handles.push_back(w.units[i]->handle);
  for (auto _ : state) {
    if (OpenObjPropsDlg(handles, nullptr, 1)) std::abort();
    state.PauseTiming();
    // Exactly one frame shows that the 500 handles share a single dialog and that the previous
    // pass left none open.
    if (ObjPropsFrames().size() != 1) std::abort();
    CloseAllObjPropsFrames();
    ResetObjPropsCascade();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenDialogOver500Units)->Unit(benchmark::kMillisecond);

void BM_LocatorRefresh5000(benchmark::State& state) {
  World& w = TheWorld();
  w.Populate(5000);
  auto* dlg = new CUITemplateDlg(w.host->Desktop());
  auto* panel = new CUIAdvItemsLocatorPanel(dlg, nullptr);
  const TShortRect rect{0, 0, 399, 299};
  // The panel is given no pointer to this list; the list is tied to it only as its child with the
  // id kLocatorList.
  new CUISList(panel, &rect, kUiVisible | kListSingle | kListRows, kLocatorList, 0, 0, 400, 12);
  for (auto _ : state) {
    panel->Refresh();
    benchmark::DoNotOptimize(panel);
  }
  // Reports the rate per unit scanned, so this number must follow the count passed to Populate.
  state.SetItemsProcessed(int64_t(state.iterations()) * 5000);
  delete dlg;
}
BENCHMARK(BM_LocatorRefresh5000)->Unit(benchmark::kMillisecond);

// Times the switch of one standard type to a customized one while 5000 units carry its items.
// Creating the panel, restoring the type and deleting the panel stay outside the timing.
void BM_CustomizeTypeOver5000(benchmark::State& state) {
  World& w = TheWorld();
  w.Populate(5000);
  CZNItemType* standard = StandardItemTypes()->FindByName("whetstone");
  auto* dlg = new CUITemplateDlg(w.host->Desktop());
  for (auto _ : state) {
    state.PauseTiming();
    auto* panel = new CUIAdvItemTypePanel(dlg, nullptr, uint32_t(standard->index), 0);
    state.ResumeTiming();
    panel->CustomizeItemType();
    state.PauseTiming();
    // Back to the standard type for the next pass.
    if (!panel->RestoreStandardItemType()) std::abort();
    // Deleted in each pass so that panels do not pile up under the dialog, which lives for the
    // whole run.
    delete panel;
    state.ResumeTiming();
  }
  delete dlg;
}
BENCHMARK(BM_CustomizeTypeOver5000)->Unit(benchmark::kMillisecond);

}  // namespace
