// The end-of-multiplayer dialog: shown when the local player leaves a
// network game that still has peers. Opening it announces the departure to
// every machine (a CZNPlayerWantsToQuit of the local player for the local
// player, queued through the command pump); any of its buttons then ends
// the game. Layout "MenuIni/EndMultiplayer.ini". At most one exists. Main
// thread only.
#pragma once

#include "game/shell/game_screen.h"
#include "ui/dialog.h"

class CZNUIEndMultiplayer : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUIEndMultiplayer, CUITemplateDlg)

  explicit CZNUIEndMultiplayer(CWindow* parent);
  ~CZNUIEndMultiplayer() override;
  // Any control notification deletes the dialog and quits the game.
  int32_t OnMessage(HeapMessage* msg) override;
};

// OpenEndMultiplayerDialog (a layout that does not load is logged and
// leaves an empty dialog whose announcement still goes),
// CloseEndMultiplayerDialog and GetEndMultiplayerDialog:
// game/shell/game_screen.h.
