/*
 * Keeps a single end-of-game dialog, tracked by a file-level pointer that the constructor sets and
 * the destructor clears. Opening creates and centres it if needed and then queues the local
 * player's departure; a click on a control deletes the dialog and only then quits the game.
 */
#include "game/hud/end_multiplayer.h"

#include "foundation/log.h"
#include "game/gameplay/player.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "gfx/desktop.h"
#include "ui/control.h"

const char CZNUIEndMultiplayer::s_className[] = "CZNUIEndMultiplayer";

namespace {
CZNUIEndMultiplayer* g_endDialog = nullptr;
}  // namespace

CZNUIEndMultiplayer::CZNUIEndMultiplayer(CWindow* parent) : CUITemplateDlg(parent) { g_endDialog = this; }

CZNUIEndMultiplayer::~CZNUIEndMultiplayer() {
  // A dialog built later may have taken the pointer over, so only the registered one clears it.
  if (g_endDialog == this) g_endDialog = nullptr;
}

int32_t CZNUIEndMultiplayer::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) {
    // The dialog goes first: the network game's Quit closes it too.
    CZNBasicGame* game = GetGame();
    Invalidate(nullptr, true);
    delete this;
    if (game) game->Quit();
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void OpenEndMultiplayerDialog() {
  CZNBasicGame* game = GetGame();
  CDesktop* desktop = GetAppDesktop();
  if (!game) return;
  // Only the window depends on this test. With no desktop, or with the dialog already open, the
  // departure below is still queued.
  if (desktop && !g_endDialog) {
    auto* dialog = new CZNUIEndMultiplayer(desktop);
    if (const char* err = dialog->LoadLayout("MenuIni/EndMultiplayer.ini", nullptr, nullptr, GameControlRegistry))
      GetLog()->Error("MenuIni/EndMultiplayer.ini: %s", err);
    dialog->OnCreate();
    // Centred on the desktop: both centres as the halves of left + right
    // and top + bottom, rounded toward zero.
    const TShortRect d = desktop->Rect(), r = dialog->Rect();
    // A desktop from 0 to 1023 has its centre at 511 and a dialog from 100 to 299 at 199, so dx is
    // 312 and the dialog lands on 412 to 611, its size unchanged.
    const int32_t dx = (d.left + d.right) / 2 - (r.left + r.right) / 2;
    const int32_t dy = (d.top + d.bottom) / 2 - (r.top + r.bottom) / 2;
    dialog->SetRect(TShortRect{int16_t(r.left + dx), int16_t(r.top + dy), int16_t(r.right + dx),
                               int16_t(r.bottom + dy)},
                    true, true);
  }
  if (CZNPlayer* local = game->GetLocalPlayer()) {
    auto* quit = new CZNPlayerWantsToQuit();
    quit->SetPlayer(local);
    quit->quitPlayer = local->id;
    quit->playerToQuit = local->id;
    game->QueueCommand(quit);
  }
}

void CloseEndMultiplayerDialog() {
  if (!g_endDialog) return;
  g_endDialog->Invalidate(nullptr, true);
  // The destructor clears the pointer, so a second call returns at the test above.
  delete g_endDialog;
}

CZNUIEndMultiplayer* GetEndMultiplayerDialog() { return g_endDialog; }
