/*
 * Fills the hub menu's texts, adjusts the places its layout gives, and turns button presses into
 * menu switches or game starts. OnCreate posts the first update refresh; from then on each refresh
 * posts the next and sets the update button from the description file and the player options.
 * Button notifications go through OnMessage to RunCommand, whose consumed flag keeps a message
 * from the dialog's own handler. The global menu frame may be null, so each use of it is guarded.
 */
#include "frontend/main_menu.h"

#include <cstdio>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "frontend/adventure_menu.h"
#include "frontend/credits_menu.h"
#include "frontend/frontend_internal.h"
#include "frontend/menu_back.h"
#include "frontend/multiplayer_lobby.h"
#include "frontend/player_options.h"
#include "frontend/setup_menu.h"
#include "frontend/profile_menu.h"
#include "frontend/saved_games_menu.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "net/update_check.h"
#include "sprites/color_routines.h"
#include "ui/button.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char CZNUIMainMenu::s_className[] = "CZNUIMainMenu";

// For example, 0x00010203 gives "1.02.03" and 0x00010200 gives "1.02"; minor and build are padded
// to two digits, major is not.
std::string FormatVersion(uint32_t version) {
  const int major = static_cast<int>(version >> 16), minor = static_cast<int>((version >> 8) & 0xFF);
  const int build = static_cast<int>(version & 0xFF);
  char text[40];
  if (build != 0) std::snprintf(text, sizeof text, "%d.%02d.%02d", major, minor, build);
  else std::snprintf(text, sizeof text, "%d.%02d", major, minor);
  return text;
}

namespace {

// The button offsets of the menu's layout, top to bottom.
constexpr struct {
  uint32_t id;
  // Added to the place the layout gives: the first button moves down 20 and the next 18, so the
  // gap between two neighbours shrinks by 2.
  int32_t down;
} kButtonOffsets[] = {{kMainProfile, 20}, {kMainQuickStart, 18}, {kMainAdventures, 16},
                      {kMainSingleSetup, 14}, {kMainLobby, 12}, {kMainLoadGame, 10},
                      {kMainEditor, 8}, {kMainOptions, 6}, {kMainCredits, 4}, {kMainQuit, 2}};

}  // namespace

const char* CZNUIMainMenu::LoadMenuLayout() {
  return LoadLayout(FixedMenuBackground ? "menuini/mainmenu_fixed.ini" : "menuini/mainmenu.ini", nullptr,
                    nullptr, GameControlRegistry);
}

void CZNUIMainMenu::OnCreate() {
  std::string copyright;
  // The current language's text wins; the data folder is tried only when that read fails. With the
  // fixed background the text is read but not shown.
  if (frontend::ReadGameFile("CurrentLang/copyrights.txt", &copyright) ||
      frontend::ReadGameFile("data/copyrights.txt", &copyright)) {
    if (!FixedMenuBackground) {
      for (uint32_t id : {kMainCopyright1, kMainCopyright2})
        if (auto* t = FindChildAs<CUITextW>(id)) t->SetText(copyright.c_str(), true);
    }
  }
  const std::string version = FormatVersion(kBuildNumber);
  if (auto* t = FindChildAs<CUITextW>(kMainVersion1)) {
    t->SetText(version.c_str(), true);
    if (FixedMenuBackground) {
      const uint32_t colour = (142u << 16) | (127u << 8) | 32u;
      t->SetColors(&colour, nullptr, nullptr);
      t->ModifyStyle(kUiColorUpdate, 0, true);
    }
  }
  if (auto* t = FindChildAs<CUITextW>(kMainVersion2)) {
    // With the fixed background only the first version text is used, so this one loses its visible
    // style instead of getting a text.
    if (FixedMenuBackground) t->ModifyStyle(0, kUiVisible, true);
    else t->SetText(version.c_str(), true);
  }
  ShowProfileStatistics(FindChildAs<CUISList>(kMainProfileStats), FindChildAs<CUITextW>(kMainProfileName),
                        GetCurrentProfile());
  if (auto* back = FindChildAs<CZNUIMenuBack>(kMainBack)) back->PlaceBullets();
  for (const auto& o : kButtonOffsets)
    if (CWindow* b = FindChild(static_cast<int32_t>(o.id))) frontend::MoveBy(b, 0, o.down);
  CWindow* profile = FindChild(static_cast<int32_t>(kMainProfile));
  CWindow* update = FindChild(static_cast<int32_t>(kMainUpdate));
  auto* back = FindChildAs<CZNUIMenuBack>(kMainBack);
  if (profile && update && back) {
    // Read after the loop above, so the profile button's rectangle already includes its move of
    // 20.
    const TShortRect p = profile->Rect(), u = update->Rect();
    const TShortRect f = back->Frame() ? back->Frame()->Rect() : back->Rect();
    const int32_t cx = (p.left + p.right) / 2;
    // Halfway between the frame's bottom and the profile button's top: with 100 and 140 the centre
    // is 120, so an update button spanning 10 to 25, centre 17, moves down by 103.
    const int32_t cy = f.bottom + (p.top - f.bottom) / 2;
    frontend::MoveBy(update, cx - (u.left + u.right) / 2, cy - (u.top + u.bottom) / 2);
    // Its place may lie under the profile name's field: it stays clickable.
    BringToFront(update, false);
  }
  // Posted rather than called, so the first refresh arrives through OnMessage like the later ones
  // and starts the chain.
  PostWindowMessage(this, kMainMsgUpdateRefresh, 0, 0, 0);
  CUITemplateDlg::OnCreate();
}

void CZNUIMainMenu::RefreshUpdateButton() {
  // Each refresh has to post its successor, or the chain ends here. Posting first keeps it going
  // whatever the steps below find.
  PostWindowMessage(this, kMainMsgUpdateRefresh, 0, 0, kMainUpdateRefreshMs);
  // The update check's worker only sets its found flag; a find becomes
  // [Update] NewUpdate here, on the main thread.
  CHashIni* options = g_menuFrame ? g_menuFrame->GetOptionsIni() : nullptr;
  // Must come before the options are read for the check mark, so that a new find shows in this
  // same refresh.
  CopyUpdateFindToOptions(options);
  if (auto* b = FindChildAs<CUIButton>(kMainUpdate)) {
    // Without an update description the button has nothing to show: it is
    // disabled and kept off the screen, not left there as an empty box.
    if (UpdateFileExists()) b->ModifyStyle(kUiVisible, kUiDisabled, true);
    else b->ModifyStyle(kUiDisabled, kUiVisible, true);
    b->SetCheck(IsUpdateAvailable(options) ? 1 : 0, true);
  }
}

int32_t CZNUIMainMenu::OnMessage(HeapMessage* msg) {
  if (msg->id == kMainMsgUpdateRefresh) {
    RefreshUpdateButton();
    return 0;
  }
  // While busy, a notification skips RunCommand but still reaches the dialog's handler.
  if (msg->id == kUiMsgNotify && !busy) {
    bool consumed = false;
    RunCommand(static_cast<uint32_t>(msg->param1), &consumed);
    if (consumed) return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNUIMainMenu::QuickStart(bool* consumed) {
  g_shell.editor = false;
  TZNBasicGameSettings* settings = nullptr;
  // A nonzero result means failure, and null settings count as failure too. The message is then
  // consumed and no game starts.
  if (CreateGameSettings(g_config.singleplayerMap.c_str(), &settings, kGameTypeSingle, nullptr) || !settings) {
    delete settings;
    *consumed = true;
    return;
  }
  // The settings are deleted here only when there is no frame to hand them to.
  if (g_menuFrame) g_menuFrame->StartGame(settings);
  else delete settings;
}

// Tries the last edited map first and then the empty scenario; it gives up only when neither
// yields settings.
void CZNUIMainMenu::StartEditor(bool* consumed) {
  g_shell.editor = true;
  LoadPlayerColors();
  CHashIni* ini = g_menuFrame ? g_menuFrame->GetOptionsIni() : nullptr;
  std::string lastMap;
  // Cut to 511 characters. Without a frame or a stored value it stays empty, which leads straight
  // to the empty scenario.
  if (const char* v = ini ? ini->GetString("Editor", "LastMap") : nullptr) lastMap = std::string(v).substr(0, 511);
  TZNBasicGameSettings* settings = nullptr;
  if (!lastMap.empty() && (CreateGameSettings(lastMap.c_str(), &settings, kGameTypeEdit, nullptr) || !settings)) {
    delete settings;
    settings = nullptr;
    // Forgetting a map that failed keeps the next editor start from trying it again.
    if (ini) ini->SetString("Editor", "LastMap", "");
  }
  if (!settings && (CreateGameSettings("packs/emptyscn", &settings, kGameTypeEdit, nullptr) || !settings)) {
    delete settings;
    *consumed = true;
    return;
  }
  if (g_menuFrame) g_menuFrame->StartGame(settings);
  else delete settings;
}

// An unknown id does nothing. The consumed flag becomes true only when quick start or the editor
// can't create settings; after the other commands the message goes on to the dialog.
void CZNUIMainMenu::RunCommand(uint32_t id, bool* consumed) {
  switch (id) {
    case kMainQuickStart: QuickStart(consumed); break;
    case kMainLobby:
      if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIMultiplayerLobby(g_menuFrame));
      break;
    case kMainLoadGame:
      // The menu ignores its buttons until the load menu is gone.
      if (!OpenLoadGameMenu(kSavedGameScenario, kSavedFromMainMenu)) busy = 1;
      break;
    case kMainOptions: OpenOptionsMenu(kOptionsFrontEnd); break;
    case kMainCredits:
      if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUICreditsMenu(g_menuFrame));
      break;
    case kMainQuit:
      if (g_menuFrame) g_menuFrame->Quit();
      break;
    case kMainEditor: StartEditor(consumed); break;
    case kMainAdventures:
      if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIAdventureMenu(g_menuFrame));
      break;
    case kMainSingleSetup:
      if (g_menuFrame) {
        auto* setup = new CZNUIMultiplayerGame(1, g_menuFrame);
        // The single game set-up is prepared before the frame receives the menu, so the switch
        // already finds it filled in.
        CZNUIMultiplayerGame::PrepareSingleGameSetup(&setup->Setup(), setup->NowMs());
        g_menuFrame->SwitchMenu(setup);
      }
      break;
    case kMainProfile:
      if (g_menuFrame) g_menuFrame->SwitchMenu(new CZNUIProfile(g_menuFrame));
      break;
    case kMainUpdate:
      // Unchecked at once, without waiting up to 15 seconds for the next refresh.
      if (auto* b = FindChildAs<CUIButton>(kMainUpdate)) b->SetCheck(0, true);
      if (const char* err = ShowUpdateInfo(g_menuFrame ? g_menuFrame->GetOptionsIni() : nullptr))
        frontend::Log("The update description was not shown: %s", err);
      break;
    default: break;
  }
}
