// Opening an explorer window on a map of 500 settlements and selecting its
// settlements item: the window, the whole tree (players and diplomacy
// included) and the settlements panel with its 500 rows (goal at most
// 30 ms). The layouts are the bundled ones, read from the source tree, with
// a plain generated font.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "editor/edit_game.h"
#include "editor/explorer.h"
#include "editor/settlements_panel.h"
#include "editor/tree_browser.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "text/abcf_font.h"
#include "text/font.h"
#include "ui/headless_host.h"
#include "ui/list.h"

namespace {

namespace fs = std::filesystem;

// Builds the bytes of a one-face font in which every character from 0x20 to 0x7E is the same solid
// box; the range includes '?', the default character.
std::vector<uint8_t> PlainFont() {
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
    // The box edges are inclusive, so columns 1 to 6 and rows 1 to 10 need 6 x 10 = 60 levels.
    // Changing the box means changing this count with it.
    g.levels.assign(60, 7);
    face.glyphs.push_back(g);
  }
  src.faces.push_back(face);
  std::vector<uint8_t> bytes;
  BuildABCFontData(src, &bytes);
  return bytes;
}

// The path needs a folder part, which is created first. The stream is a temporary, so the file is
// closed and complete on return.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void Picture(const char* path, int16_t w, int16_t h) {
  CBitmap b;
  if (b.Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0)) return;
  // The mask keeps the value within the 15 bits of a 5-5-5 pixel. The widest picture made here,
  // 192 x 40, peaks at 191 * 7 + 39 * 3 = 1454.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, static_cast<uint32_t>((x * 7 + y * 3) & 0x7FFF));
  SaveBitmapFile(path, &b, -1);
}

void BM_OpenExplorerOn500Settlements(benchmark::State& state) {
  // The process id keeps two runs at the same time out of each other's folder.
  const fs::path scratch = fs::temp_directory_path() / ("dm_bench_settlements_" + std::to_string(getpid()));
  fs::create_directories(scratch);
  // Taken before the working folder changes, since the end of the run has to return to it.
  const fs::path home = fs::current_path();
  fs::current_path(scratch);
  // Used after the change of working folder, so a relative path here would be looked up inside the
  // scratch folder.
  const fs::path source = DM_BENCH_GAMEDATA;
  for (const char* f : {"menuini/std.ini", "EditorIni/AdvExplorerDlg.ini", "EditorIni/AdvResources.ini",
                        "EditorIni/AdvCurMap.ini", "EditorIni/AdvAdventure.ini", "EditorIni/AdvPlayer.ini",
                        "EditorIni/AdvDiplomacy.ini"}) {
    std::stringstream s;
    s << std::ifstream(source / f, std::ios::binary).rdbuf();
    Write(f, s.str());
  }
  const std::vector<uint8_t> font = PlainFont();
  for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf",
                        "fonts/DejaVuSans13b.apf"})
    Write(f, std::string(font.begin(), font.end()));
  fs::create_directories("interface");
  fs::create_directories("EditorRes");
  fs::create_directories("CurrentGame/Maps");
  FileMountTableInit(8);
  MountWin32FileService();
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  Picture("interface/stdframe.bmp", 48, 48);
  Picture("interface/stdbutton.bmp", 192, 40);
  Picture("interface/thumb.bmp", 48, 16);
  Picture("interface/checkbox.bmp", 48, 32);
  Picture("EditorRes/TreeArrows.bmp", 18, 9);
  {
    // The host lives only inside this block, so it is gone before the resource locator and the
    // mount table are torn down below.
    CUIHeadlessHost host(1024, 768);
    SetAppDesktop(host.Desktop());
    ResetHandles();
    auto* game = new CZNEditGame();
    g_shell.game = game;
    game->EditGameData().adventure = 1;
    for (int32_t i = 0; i < 16; ++i) game->GetPlayer(i)->SetID(i);
    auto* map = new CZNMap(8192, 8192);
    SetCurrentMap(map);
    const int32_t kinds[] = {kSettlementTownhall, kSettlementVillage, kSettlementOutpost};
    for (int32_t i = 0; i < 500; ++i) {
      auto* s = new CZNSettlement(i, 0, kinds[i % 3], 30, 10, 0, 100000, 100000, i * 3, i * 5, "");
      // Odd settlements get a name and even ones keep the empty one, so the list holds 250 of
      // each.
      if (i % 2) s->name = "Settlement " + std::to_string(i);
      map->settlements.push_back(s);
    }
    InstallExplorerPanels();
    size_t rows = 0;
    for (auto _ : state) {
      CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
      auto* item = dlg ? KindOf<CUITreeBrowseable>(FindExplorerItem(dlg->GetBrowser(), "CurMap/resources")) : nullptr;
      if (!item) {
        state.SkipWithError("no settlements item");
        // Leaves the loop rather than the function, so the cleanup below still runs and the
        // working folder is restored.
        break;
      }
      dlg->GetBrowser()->SelectItem(item->Node());
      // This flush is on the clock, so the work it does for the new window counts; the one after
      // closing does not.
      host.Flush();
      state.PauseTiming();
      auto* panel = dynamic_cast<CUISettlementsPanel*>(dlg->GetPanel());
      // Stays 0 when the selected item brought up another kind of panel, which makes the "rows"
      // counter a check that the list was really built.
      rows = panel ? panel->ListedSettlements().size() : 0;
      CloseAllExplorerDlgs();
      host.Flush();
      // Windows and tree items go off the clock, so that the next pass opens its window without
      // those of this one.
      DeleteEditorTreeItems();
      state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    // Cleared before the delete so that the shell never points at a dead game; the desktop is
    // likewise unset while its host still exists.
    g_shell.game = nullptr;
    delete game;  // deletes the current map and its settlements
    SetAppDesktop(nullptr);
  }
  DestroyResourceLocator();
  FileMountTableFree();
  // Steps out of the scratch folder before removing it.
  fs::current_path(home);
  fs::remove_all(scratch);
}
BENCHMARK(BM_OpenExplorerOn500Settlements)->Unit(benchmark::kMillisecond);

}  // namespace
