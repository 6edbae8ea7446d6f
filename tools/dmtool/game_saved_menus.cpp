/*
 * Connects the front end's menus to the running game through the GameMenuHooks table. The save and
 * load hooks go through EnsureProfile before opening their menu. InstallToolSavedMenus and
 * RemoveToolSavedMenus are a pair, and g_profileLoaded tells the second whether the profile was
 * set here.
 */
#include "game_saved_menus.h"

#include <cstdio>
#include <memory>

#include "frontend/game_menus.h"
#include "frontend/profile.h"
#include "frontend/profile_store.h"
#include "frontend/saved_games_menu.h"
#include "game/hud/game_menu_hooks.h"

namespace {

bool g_profileLoaded = false;

void EnsureProfile() {
  if (g_profileLoaded || GetCurrentProfile()) return;
  // Set before loading, so a failed load is not tried again by the next menu.
  g_profileLoaded = true;
  std::unique_ptr<CZNPlayerProfile> profile;
  if (const char* err = LoadProfiles(&profile, DefaultPlayerName())) std::printf("profile: %s\n", err);
  SetCurrentProfile(profile.release());
}

void PrintFileError(const char* sentence) { std::printf("message %s\n", sentence); }

void OpenSave() {
  EnsureProfile();
  OpenSaveMenuInGame();
}

void OpenLoad() {
  EnsureProfile();
  OpenLoadMenuInGame();
}

}  // namespace

void InstallToolSavedMenus() {
  GameMenuHooks& hooks = GetGameMenuHooks();
  hooks.openSaveMenuInGame = OpenSave;
  hooks.openLoadMenuInGame = OpenLoad;
  hooks.makeGameMenu = MakeGameMenu;
  hooks.makeEndGameMenu = MakeEndGameMenu;
  SetFileErrorBox(PrintFileError);
}

void RemoveToolSavedMenus() {
  delete GetSaveGameMenu();
  delete GetLoadGameMenu();
  GameMenuHooks& hooks = GetGameMenuHooks();
  hooks.openSaveMenuInGame = nullptr;
  hooks.openLoadMenuInGame = nullptr;
  hooks.makeGameMenu = nullptr;
  hooks.makeEndGameMenu = nullptr;
  SetFileErrorBox(nullptr);
  // A profile that was already current before EnsureProfile ran is left alone.
  if (g_profileLoaded) SetCurrentProfile(nullptr);
  g_profileLoaded = false;
}
