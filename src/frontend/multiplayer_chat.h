// The chat panel of a network set-up: an output of chat lines (0x9002) and
// a line input (0x9003), laid out from "MenuIni/MPChat.ini" on the desktop
// beside the set-up menu. Enter sends the typed text to the other players
// and shows it as "NAME: TEXT"; lines of other players arrive through the
// set-up menu. The output keeps at least 1024 characters free by dropping
// its oldest lines whole.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog.h"

class CNGameShell;
class CZNUIMultiplayerGame;

enum : uint32_t { kChatOutput = 0x9002, kChatInput = 0x9003 };
// The output's room in characters.
constexpr size_t kChatMaxLength = 8192;

// Adds `text` to the chat text `out` (whose room is `maxLength`): without
// `allowRepeat` a text equal to the end of `out` (its first character
// aside) is not added again; old lines are dropped whole while fewer than
// 1024 characters would stay free; at most 1000 characters are added.
void AppendChatText(std::string* out, const std::string& text, bool allowRepeat, size_t maxLength);
// The line of a sender: "NAME: TEXT", with a line break before it when the
// chat already has text.
std::string ChatLine(const std::string& chat, const std::string& name, const std::string& text);

class CZNUIMultiplayerChat : public CUITemplateDlg {
 public:
  CZNUIMultiplayerChat(CNGameShell* shell, CZNUIMultiplayerGame* menu);
  const char* LoadMenuLayout();
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  // A click into the panel gives the input the keyboard again.
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Escape in the input: the open settings dialog, else the current menu,
  // clicks its escape button.
  void Escape();
  // Sends and shows a typed line (what Enter in the input does).
  void SendLine(const std::string& text);
  // Shows the chat text of the menu.
  void ShowText(const std::string& text);

 private:
  CNGameShell* m_shell;
  CZNUIMultiplayerGame* m_menu;
};
