#include "frontend/frontend_install.h"

#include "frontend/game_menus.h"
#include "frontend/menu_back.h"
#include "frontend/menu_frame.h"
#include "frontend/player_options.h"
#include "game/hud/game_menu_hooks.h"
#include "game/shell/shell_services.h"

namespace {

void LoadCurrentOptions() {
  LoadOptions(&g_options);
  PublishViewOptions();
}

bool ConfiguredResolution(int32_t* width, int32_t* height) {
  GetConfiguredResolution(width, height);
  return *width != -1;
}

void ApplyCurrentSoundOptions() { ApplySoundOptions(g_options); }

}  // namespace

void InstallFrontEnd() {
  ShellHooks& hooks = GetShellHooks();
  hooks.runMainMenu = RunMainMenu;
  hooks.loadOptions = LoadCurrentOptions;
  hooks.getConfiguredResolution = ConfiguredResolution;
  hooks.applySoundOptions = ApplyCurrentSoundOptions;
  hooks.setGameSpeedOption = SetGameSpeedOption;
  GameMenuHooks& menus = GetGameMenuHooks();
  menus.makeGameMenu = MakeGameMenu;
  menus.makeEndGameMenu = MakeEndGameMenu;
  menus.openSaveMenuInGame = OpenSaveMenuInGame;
  menus.openLoadMenuInGame = OpenLoadMenuInGame;
  RegisterMenuBack();
}
