// The in-game chat window: one line typed by the player goes to every
// player, to the allies or to one chosen human player, optionally with the
// centre of the sender's view as a map location. The line travels as a
// CZNChatMessage through the command pump, so every machine of a network
// game shows it at the same tick; outside network games with peers it is
// also run as a script line (the game's prompt).
//
// At most one chat window exists. What outlives it: the recipient choice,
// the chosen player entry and the window rectangle (with the desktop
// rectangle it was remembered under, so a change of display mode centres
// the window again), and the history of sent lines that Up and Down recall.
// The history lasts until the game object is done (DestroyChatWindow).
//
// Layout "menuini/IngameChat.ini": radio buttons 0x20101 (all players),
// 0x20102 (allies), 0x20103 (one player), the combo box 0x2009 with the
// other human players' names, the text field 0x1004, the buttons 0x1001
// (send), 0x1002 (close), 0x1007 (send with the location) and the hover
// description 0x1007F. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/scriptapi/input_controls.h"
#include "game/shell/game_screen.h"
#include "ui/dialog.h"

class CZNUIIngameChat final : public CUITemplateDlg {
 public:
  DM_DECLARE_KIND(CZNUIIngameChat, CUITemplateDlg)

  explicit CZNUIIngameChat(CWindow* parent);
  ~CZNUIIngameChat() override;

  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // The player numbers behind the combo box's entries, in entry order.
  const std::vector<int32_t>& ListedPlayers() const { return m_players; }
  // Fills the combo box and checks the all-players radio (opening).
  void FillPlayers();
  // Hides the window, remembers its state, gives the focus back to the game
  // window and deletes the window.
  void CloseRemembering();

 private:
  void RecallHistory(bool up);
  std::vector<int32_t> m_players;
};

// What the chat window remembers between openings.
struct ChatWindowState {
  int32_t recipient = 1;  // 1 all, 2 allies, 3 one player
  int32_t entry = 0;      // index into the player list
  TShortRect rect;
  int32_t remembered = 0;
  TShortRect desktop{0, 0, -1, -1};
};

// Opens the chat window on the application's desktop; `location`: the next
// line carries the sender's view centre. With a window open, only the focus
// moves to it.
void OpenChatWindow(bool location);
// Sends the typed line (see the window's note); nothing without a window or
// a game.
void SendChatMessage();
// CloseChatWindow: game/scriptapi/input_controls.h.
// DestroyChatWindow (the game object is done): game/shell/game_screen.h.

CZNUIIngameChat* GetChatWindow();
std::vector<std::string>& ChatHistory();
ChatWindowState& GetChatWindowState();
// The players the chat can name: records 0 to 7 under human control, the
// local player left out, in player-number order.
std::vector<int32_t> ChatPlayerList();
