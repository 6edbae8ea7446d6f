// The diplomacy dialog: the local player's own stance towards each other
// player of the game (war or cease fire, shared view, support, control) and
// its allied flag, beside the stance each of those players takes towards
// it. Nothing changes while it is open: OK queues one CZNDiplomacyChange
// per changed relation, so every machine applies the change at the same
// tick, and the executed change refreshes the other players' column here.
//
// Layout "menuini/Diplomacy.ini", rows r = 1 to 7 with ids 16r + k: 16r the
// colour box, 16r + 1 the name, 16r + 2 to 16r + 5 the own stance buttons
// (war, no shared view, no support, no control: a checked button means the
// relation bit is clear), 16r + 6 to 16r + 9 the other player's stance
// (always disabled), 16r + 10 the rest of the row. 4096 OK, 4097 Cancel,
// 4106 the allied flag; 4096 to 4107 move with the height, 4352 and 4353
// stretch with it. At most one dialog exists. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/scriptapi/input_controls.h"
#include "game/shell/game_screen.h"
#include "ui/dialog.h"

class CZNDiplomacyDlg final : public CUITemplateDlg {
 public:
  DM_DECLARE_KIND(CZNDiplomacyDlg, CUITemplateDlg)

  explicit CZNDiplomacyDlg(CWindow* parent);
  ~CZNDiplomacyDlg() override;

  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Lays out the rows after the layout has loaded; answers the row count
  // (0: a game without other players, the opener deletes the dialog).
  int32_t Build();
  // The other players' stance buttons from the current relations.
  void RefreshOthers();
  // Queues the changes the own stance buttons and the allied flag show.
  void Apply();

  // Player numbers of the rows, in row order (at most 7).
  const std::vector<int32_t>& RowPlayers() const { return m_rows; }

  static constexpr int32_t kMaxRows = 7;
  static constexpr int32_t kRowHeight = 40;

 private:
  std::vector<int32_t> m_rows;
};

// OpenDiplomacyDialog: game/scriptapi/input_controls.h.
// RefreshDiplomacyDialog and CloseDiplomacyDialog: game/shell/game_screen.h.
CZNDiplomacyDlg* GetDiplomacyDialog();
// The players the dialog lists: 0 to 15 but the local player, whose set-up
// record takes part in the game, in ascending order, at most 7.
std::vector<int32_t> DiplomacyRowPlayers();
