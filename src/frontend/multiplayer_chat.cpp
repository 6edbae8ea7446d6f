/*
 * Shows the chat of a network set-up and sends what the player types. Enter runs from OnMessage to
 * SendLine, which sends the bare text through the set-up menu's shell and appends the named line
 * to the menu's chat text. That text lives in the menu, not in the panel; ShowText replaces the
 * output with whatever it is given.
 */
#include "frontend/multiplayer_chat.h"

#include "frontend/game_settings_dlg.h"
#include "frontend/menu_frame.h"
#include "gfx/desktop.h"
#include "frontend/profile.h"
#include "frontend/profile_store.h"
#include "frontend/setup_menu.h"
#include "game/hud/game_control_registry.h"
#include "net/game_shell.h"
#include "ui/control.h"
#include "ui/text_w.h"

void AppendChatText(std::string* out, const std::string& text, bool allowRepeat, size_t maxLength) {
  // The first character is left out because it may be a line break that the chat's first line
  // lacks: "\nB: yo" counts as a repeat of a chat that is just "B: yo". Texts of one character or
  // none skip the test.
  if (!allowRepeat && text.size() > 1 && out->size() >= text.size() - 1 &&
      out->compare(out->size() - (text.size() - 1), text.size() - 1, text, 1, std::string::npos) == 0)
    return;
  const std::string add = text.substr(0, 1000);
  if (maxLength < out->size() + 1024 && !out->empty()) {
    // Keep the lines that start at or after this character.
    const size_t from = out->size() + 1025 > maxLength ? out->size() + 1025 - maxLength : 0;
    size_t cut = std::string::npos;
    for (size_t i = from; i < out->size(); ++i)
      if (i == 0 || (*out)[i - 1] == '\n') {
        cut = i;
        break;
      }
    // No line starts in the part that may stay, so the whole chat goes instead of leaving half a
    // line.
    if (cut == std::string::npos) {
      out->clear();
    } else {
      // The line breaks before the kept line stay with it.
      while (cut > 0 && (*out)[cut - 1] == '\n') --cut;
      out->erase(0, cut);
    }
  }
  *out += add;
}

std::string ChatLine(const std::string& chat, const std::string& name, const std::string& text) {
  return (chat.empty() ? "" : "\n") + name + ": " + text;
}

CZNUIMultiplayerChat::CZNUIMultiplayerChat(CNGameShell* shell, CZNUIMultiplayerGame* menu)
    : CUITemplateDlg(FrontEndDesktop()), m_shell(shell), m_menu(menu) {}

const char* CZNUIMultiplayerChat::LoadMenuLayout() {
  return LoadLayout("MenuIni/MPChat.ini", nullptr, nullptr, GameControlRegistry);
}

void CZNUIMultiplayerChat::OnCreate() {
  // The panel paints nothing of its own over the set-up menu: it is
  // transparent, so that a repaint of its text controls (a typed character)
  // starts at the desktop and redraws the menu under the old text instead of
  // leaving it on the screen.
  ModifyStyle(kUiTransparent, 0, false);
  if (auto* input = FindChildAs<CUITextW>(kChatInput)) {
    if (Desktop()) Desktop()->SetFocus(input);
    input->SetCaretPos(input->GetLength(), false, false);
  }
  CUITemplateDlg::OnCreate();
}

void CZNUIMultiplayerChat::SendLine(const std::string& typed) {
  // Cut before both uses, so the other players get the same text that is shown here.
  const std::string text = typed.substr(0, 255);
  if (text.empty() || !m_menu) return;
  const CZNPlayerProfile* profile = GetCurrentProfile();
  const std::string name = profile ? profile->name : DefaultPlayerName();
  // Without a shell the line is still shown locally. The name is not part of the data sent.
  if (CNGameShell* shell = m_menu->Shell()) shell->SendData(text.c_str(), -1, 0xFFFF);
  m_menu->AppendChat(ChatLine(m_menu->ChatText(), name, text), true);
}

void CZNUIMultiplayerChat::ShowText(const std::string& text) {
  if (auto* output = FindChildAs<CUITextW>(kChatOutput)) {
    output->SetText(text.c_str(), true);
    output->SetCaretPos(output->GetLength(), true, false);
  }
}

int32_t CZNUIMultiplayerChat::OnMessage(HeapMessage* msg) {
  auto* input = FindChildAs<CUITextW>(kChatInput);
  if (input && msg->sender.ptr == reinterpret_cast<uintptr_t>(input)) {
    if (msg->id == kTextMsgEnter) {
      // Copied before the input is emptied. Enter and Escape answer 0 and do not reach the base
      // dialog.
      const std::string text = input->GetTextUtf8();
      SendLine(text);
      input->SetText("", true);
      return 0;
    }
    if (msg->id == kTextMsgEsc) {
      Escape();
      return 0;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNUIMultiplayerChat::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == (0x112 | kUiPassedOn))
    if (auto* input = FindChildAs<CUITextW>(kChatInput)) {
      if (Desktop()) Desktop()->SetFocus(input);
      input->SetCaretPos(input->GetLength(), true, false);
    }
  CUITemplateDlg::OnMouseNotify(code, point);
}

void CZNUIMultiplayerChat::Escape() {
  // The settings dialog goes first, so Escape does not reach the menu while it is open.
  CUIDialog* target = GetOpenGameSettings();
  if (!target && g_menuFrame) target = g_menuFrame->GetCurrentMenu();
  if (target) target->ClickButton(target->GetEscId());
}
