// Opening the game set-up menu in a game folder with 20 scenarios (goal:
// under 50 ms): the menu's layout loaded and its rows, combo boxes and
// summary filled (the fixed map's summary builds that map's settings); and
// the same followed by the game settings dialog, whose scenario list builds
// the settings of all 20 scenarios.
//
// The game folder is a temporary folder linking the built one's files, with
// "Scenarios/" holding 20 links to the built duel scenario.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "frontend/frontend_install.h"
#include "frontend/game_settings_dlg.h"
#include "frontend/menu_frame.h"
#include "frontend/setup_lists.h"
#include "frontend/setup_menu.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_settings.h"
#include "foundation/translation_table.h"
#include "text/font.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/headless_host.h"

namespace fs = std::filesystem;

namespace {

constexpr int kScenarios = 20;

struct Fixture {
  Fixture() {
    const fs::path game(DM_BENCH_GAME_DIR);
    if (!fs::exists(game / "Scenarios" / "duel.bfhp")) {
      error = "build the game folder (dm_game_duel) first";
      return;
    }
    folder = fs::temp_directory_path() / ("dm_bench_setup_" + std::to_string(std::rand()));
    fs::create_directories(folder / "Scenarios");
    for (const auto& entry : fs::directory_iterator(game))
      if (entry.path().filename() != "Scenarios" && entry.path().filename() != "znSettings.ini")
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    for (int i = 0; i < kScenarios; ++i)
      fs::create_symlink(game / "Scenarios" / "duel.bfhp", folder / "Scenarios" / ("s" + std::to_string(i) + ".bfhp"));
    old = fs::current_path();
    fs::current_path(folder);
    FileMountTableInit(32);
    MountWin32FileService();
    g_constIni = new CHashIni(32, 128, nullptr, false);
    g_constIni->Load("data/znConst.ini");
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    CreateGlyphBlendCache();
    // The language's fonts and translation table, as the program finds them.
    ScanLanguages();
    if (!g_languageSettings.languages.empty()) {
      g_gameTranslation = new CTranslationTable();
      FindLanguageFonts(g_languageSettings.languages[0].c_str());
    }
    InstallFrontEnd();
    RegisterSetupListLookups();
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 0);
    SetFrontEndDesktop(host->Desktop());
    g_display.screenWidth = 1024, g_display.screenHeight = 768;
    LoadMenuBackground(&settings);
    if (!g_menuFrame) error = "no menu frame";
  }
  ~Fixture() {
    if (folder.empty()) return;
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    host.reset();
    delete settings;
    ResetSetupLists();
    ReleaseLanguageFolders();
    DestroyGlyphBlendCache();
    DestroyResourceLocator();
    delete g_constIni;
    g_constIni = nullptr;
    FileMountTableFree();
    fs::current_path(old);
    fs::remove_all(folder);
  }
  // Shows a new set-up menu whose record names the first scenario.
  CZNUIMultiplayerGame* OpenMenu() {
    auto* menu = new CZNUIMultiplayerGame(1, g_menuFrame);
    CZNUIMultiplayerGame::SetDefaultSettings(&menu->Setup(), 1);
    menu->Setup().randommap = 0;
    CopySetupText(menu->Setup().mapname, sizeof menu->Setup().mapname, "Scenarios/s0");
    g_menuFrame->SwitchMenu(menu);
    host->Flush();
    if (!menu->FindChild(static_cast<int32_t>(kSetupSummary))) error = "the set-up menu's layout did not load";
    return menu;
  }

  fs::path folder, old;
  std::unique_ptr<CUIHeadlessHost> host;
  TZNBasicGameSettings* settings = nullptr;
  const char* error = nullptr;
};

void BM_OpenSetupMenu(benchmark::State& state) {
  Fixture f;
  if (f.error) {
    state.SkipWithError(f.error);
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.OpenMenu());
    if (f.error) {
      state.SkipWithError(f.error);
      break;
    }
  }
}
BENCHMARK(BM_OpenSetupMenu)->Unit(benchmark::kMillisecond);

void BM_OpenSetupMenuAndSettings(benchmark::State& state) {
  Fixture f;
  if (f.error) {
    state.SkipWithError(f.error);
    return;
  }
  for (auto _ : state) {
    CZNUIMultiplayerGame* menu = f.OpenMenu();
    OpenGameSettings(menu);
    CZNUIGameSettings* dialog = GetOpenGameSettings();
    if (!dialog) {
      state.SkipWithError("the settings dialog did not open");
      break;
    }
    f.host->Flush();
    delete dialog;
  }
}
BENCHMARK(BM_OpenSetupMenuAndSettings)->Unit(benchmark::kMillisecond);

}  // namespace
