/*
 * Connects the game's shell to the front end by storing function pointers in three hook tables:
 * shell, player profile and in-game menus. The small adapters in the anonymous namespace fit
 * front-end functions to the hooks by supplying the global options or the current profile. That
 * profile is the state they share: LoadCurrentProfile sets it, ReleaseCurrentProfile clears it,
 * and the folder, name and record hooks answer null or an error while there is none.
 */
#include "frontend/frontend_install.h"

#include <memory>
#include <string>

#include "foundation/object.h"
#include "frontend/frontend_internal.h"

#include "frontend/game_menus.h"
#include "frontend/menu_back.h"
#include "frontend/menu_frame.h"
#include "frontend/player_options.h"
#include "frontend/profile.h"
#include "frontend/profile_store.h"
#include "frontend/setup_lists.h"
#include "game/hud/game_menu_hooks.h"
#include "game/shell/launch_options.h"
#include "game/shell/profile_hooks.h"
#include "game/shell/shell_services.h"

namespace {

void LoadCurrentOptions() {
  LoadOptions(&g_options);
  PublishViewOptions();
}

// A width of -1 means that no resolution is configured; the outputs are passed through unchanged,
// so *width then holds -1.
bool ConfiguredResolution(int32_t* width, int32_t* height) {
  GetConfiguredResolution(width, height);
  return *width != -1;
}

void ApplyCurrentSoundOptions() { ApplySoundOptions(g_options); }

// Start-up: the set-up lists' lookups, then the current profile: the named
// player's for a network start with a name, else the default profile (the
// first readable one, or a new one with the default player name).
void LoadCurrentProfile(LaunchOptions* options, const char* defaultName) {
  RegisterSetupListLookups();
  std::unique_ptr<CZNPlayerProfile> profile;
  const char* err = nullptr;
  if (options && options->mode == kLaunchNetwork && !options->playerName.empty())
    err = LoadProfileByName(&profile, options->playerName);
  else
    err = LoadProfiles(&profile, defaultName && *defaultName ? std::string(defaultName) : DefaultPlayerName());
  // A failed load is only logged, so start-up goes on even without a player.
  if (err) frontend::Log("No player profile is current: %s", err);
  // release() hands the profile over, so it outlives this function; an empty pointer leaves no
  // profile current.
  SetCurrentProfile(profile.release());
}

void ReleaseCurrentProfile() { SetCurrentProfile(nullptr); }

// The returned pointer refers to the profile's own string, so it must not be kept once the current
// profile is replaced or released.
const char* ProfileFolderHook() {
  const CZNPlayerProfile* p = GetCurrentProfile();
  return p ? p->folder.c_str() : nullptr;
}

const char* ProfileNameHook() {
  const CZNPlayerProfile* p = GetCurrentProfile();
  return p ? p->name.c_str() : nullptr;
}

const char* RecordFinishedGame(const CZNPlayerStats& record) {
  CZNPlayerProfile* p = GetCurrentProfile();
  if (!p) return ERR_UNKNOWN;
  // The file is written only after the game was added; an error from either step goes back to the
  // caller.
  if (const char* err = p->AddGame(record)) return err;
  return p->WriteIni(nullptr);
}

void SaveCurrentAsDefault() {
  if (const char* err = SaveDefaultProfileName(GetCurrentProfile()))
    frontend::Log("The default profile was not recorded: %s", err);
}

}  // namespace

// Options and profiles are not loaded here, but when the shell calls the hooks, so this must run
// before the shell uses them.
void InstallFrontEnd() {
  ShellHooks& hooks = GetShellHooks();
  hooks.runMainMenu = RunMainMenu;
  hooks.startNetwork = StartNetworkFromCommandLine;
  hooks.loadOptions = LoadCurrentOptions;
  hooks.getConfiguredResolution = ConfiguredResolution;
  hooks.applySoundOptions = ApplyCurrentSoundOptions;
  hooks.setGameSpeedOption = SetGameSpeedOption;
  hooks.loadProfiles = LoadCurrentProfile;
  hooks.releaseProfiles = ReleaseCurrentProfile;
  ProfileHooks& profiles = GetProfileHooks();
  profiles.folder = ProfileFolderHook;
  profiles.name = ProfileNameHook;
  profiles.recordGame = RecordFinishedGame;
  profiles.saveDefault = SaveCurrentAsDefault;
  GameMenuHooks& menus = GetGameMenuHooks();
  menus.makeGameMenu = MakeGameMenu;
  menus.makeEndGameMenu = MakeEndGameMenu;
  menus.openSaveMenuInGame = OpenSaveMenuInGame;
  menus.openLoadMenuInGame = OpenLoadMenuInGame;
  menus.askQuitOnClose = AskQuitOnClose;
  RegisterMenuBack();
}
