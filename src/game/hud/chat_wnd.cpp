/*
 * Builds the in-game chat dialog, turns the typed line and the chosen recipient into a queued
 * CZNChatMessage, and carries the window's state from one opening to the next. OpenChatWindow
 * creates the dialog and publishes it in g_chat; keys and buttons arrive in OnMessage, which calls
 * SendChatMessage and then CloseRemembering. That order matters, because sending reads the text,
 * radio and combo box out of the live window, and closing deletes it. The location flag, the
 * history and its position, and the remembered state are static, so they survive the window.
 */
#include "game/hud/chat_wnd.h"

#include <cstdlib>
#include <cstring>

#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "game/gameplay/player.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/hover_description.h"
#include "game/hud/quick_save.h"
#include "game/map/projection.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/view/game_wnd.h"
#include "game/view/view.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/control.h"
#include "ui/list.h"
#include "ui/text_w.h"

const char CZNUIIngameChat::s_className[] = "CZNUIIngameChat";

namespace {

constexpr uint32_t kIdSend = 0x1001;
constexpr uint32_t kIdClose = 0x1002;
constexpr uint32_t kIdText = 0x1004;
constexpr uint32_t kIdSendLocation = 0x1007;
constexpr uint32_t kIdPlayers = 0x2009;
constexpr uint32_t kRadioGroup = 0x20100;  // radio buttons 0x20101 to 0x20103
constexpr uint32_t kIdDescription = 0x1007F;
constexpr uint32_t kIdLeftOrnament = 30190;
constexpr uint32_t kIdRightOrnament = 30191;
constexpr uint32_t kVkTab = 9, kVkControl = 17;
constexpr size_t kMaxLineBytes = 511;

enum : int32_t { kToAll = 1, kToAllies = 2, kToOne = 3 };

// Set once the dialog is loaded and filled, and cleared by the destructor, so each way of deleting
// the window leaves it null.
CZNUIIngameChat* g_chat = nullptr;
// Rewritten by each OpenChatWindow call and raised by the send-location button; SendChatMessage
// reads it.
bool g_chatLocation = false;
// Index of the line recalled last. A send puts it back to 0, from where Up wraps to the newest
// line.
int32_t g_historyPos = 0;

// Releases the strdup copies that FillPlayers stores in the list; free is the counterpart of that
// allocation. Nulling the pointer leaves no dangling text in the item.
void FreeItemText(CUISList*, UIListItem* item) {
  std::free(const_cast<char*>(item->text));
  item->text = nullptr;
}

// Falls back to the application's desktop and system when the window has none; without a system
// the key counts as not held.
bool CtrlHeld(CWindow* w) {
  CDesktop* desktop = w ? w->Desktop() : GetAppDesktop();
  CSystem* system = desktop ? desktop->GetSystem() : GetAppSystem();
  return system && system->IsKeyDown(kVkControl);
}

CUITextW* TextField() { return g_chat ? g_chat->FindChildAs<CUITextW>(kIdText) : nullptr; }

// The typed line as it fits 512 bytes with its terminator: a longer one
// (wide characters take up to three bytes each) is cut at a character
// boundary rather than lost.
std::string LineOf(const CUITextW* field) {
  std::string text = field->GetTextUtf8();
  if (text.size() > kMaxLineBytes) {
    // text[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx)
    // the cut moves back, until it stands on a lead byte and that whole character goes. With 600
    // bytes of two-byte characters, byte 511 is a second half, so the cut moves to 510.
    size_t cut = kMaxLineBytes;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

}  // namespace

CZNUIIngameChat* GetChatWindow() { return g_chat; }

std::vector<std::string>& ChatHistory() {
  static std::vector<std::string> history;
  return history;
}

ChatWindowState& GetChatWindowState() {
  static ChatWindowState state;
  return state;
}

std::vector<int32_t> ChatPlayerList() {
  std::vector<int32_t> players;
  CZNBasicGame* game = GetGame();
  if (!game) return players;
  const CZNPlayer* local = game->GetLocalPlayer();
  for (int32_t n = 0; n < 8; ++n) {
    const CZNPlayer* p = game->GetPlayer(n);
    if (p && p != local && p->control == 0) players.push_back(n);
  }
  return players;
}

CZNUIIngameChat::CZNUIIngameChat(CWindow* parent) : CUITemplateDlg(parent) {}

CZNUIIngameChat::~CZNUIIngameChat() {
  // The comparison below keeps the destruction of one instance from clearing g_chat while it
  // points to another.
  UnbindHoverDescription(this);
  if (g_chat == this) g_chat = nullptr;
}

void CZNUIIngameChat::FillPlayers() {
  // A snapshot taken at opening. SendChatMessage uses the combo box's entry as an index into it,
  // so both must keep the same order and length.
  m_players = ChatPlayerList();
  if (auto* combo = FindChildAs<CUIComboBox>(kIdPlayers); combo && combo->GetList()) {
    CUISList* list = combo->GetList();
    list->SetFreeCallback(FreeItemText);
    list->DeleteItems(0, list->GetCount(), false);
    CZNBasicGame* game = GetGame();
    for (int32_t n : m_players) {
      const CZNPlayer* p = game ? game->GetPlayer(n) : nullptr;
      // Each item owns its copy of the name. A missing player still gets an entry, with an empty
      // name, because skipping it would shift the later entries against m_players.
      list->InsertItem(strdup(p ? p->playername.c_str() : ""), nullptr, 0, 0, list->GetCount(), false);
    }
    list->SetItemCount(list->GetCount(), false);
    combo->SetCurSel(0, false);
  }
  SetRadioValue(kRadioGroup, kToAll);
}

void CZNUIIngameChat::CloseRemembering() {
  // Marked for redrawing while still shown, so that its place is repainted.
  Invalidate(nullptr, true);
  ModifyStyle(0, kUiVisible, false);
  ChatWindowState& state = GetChatWindowState();
  // The controls are read here while they still exist; OpenChatWindow puts these values back.
  state.recipient = GetRadioValue(kRadioGroup);
  if (auto* combo = FindChildAs<CUIComboBox>(kIdPlayers)) state.entry = combo->GetCurSel();
  state.rect = Rect();
  if (CDesktop* desktop = Desktop()) state.desktop = desktop->Rect();
  state.remembered = 1;
  CZNBasicGame* game = GetGame();
  if (Desktop() && game && game->GetMapWindow()) Desktop()->SetFocus(game->GetMapWindow());
  // The window must have come from new, and callers must return without touching a member after
  // this.
  delete this;
}

void CZNUIIngameChat::RecallHistory(bool up) {
  const std::vector<std::string>& history = ChatHistory();
  if (history.empty()) return;
  const int32_t last = static_cast<int32_t>(history.size()) - 1;
  // Both directions wrap. With three lines and position 0, Up gives 2, 1, 0, 2 and Down gives 1,
  // 2, 0.
  if (up) g_historyPos = g_historyPos == 0 ? last : g_historyPos - 1;
  else g_historyPos = g_historyPos >= last ? 0 : g_historyPos + 1;
  // ChatHistory hands out a mutable reference, so the position is brought back into range before
  // it is used as an index.
  if (g_historyPos < 0 || g_historyPos > last) g_historyPos = 0;
  if (CUITextW* field = FindChildAs<CUITextW>(kIdText)) {
    field->SetText(history[static_cast<size_t>(g_historyPos)].c_str(), true);
    field->SetCaretPos(field->GetLength(), true, false);
  }
}

int32_t CZNUIIngameChat::OnMessage(HeapMessage* msg) {
  const uint32_t id = msg->id;
  const uint32_t control = static_cast<uint32_t>(msg->param1);
  // The window is gone after a send or a close: nothing of it is touched.
  if (id == kTextMsgEnter || (id == kUiMsgNotify && control == kIdSend)) {
    SendChatMessage();
    CloseRemembering();
    return 0;
  }
  if (id == kTextMsgEsc || (id == kUiMsgNotify && control == kIdClose)) {
    CloseRemembering();
    return 0;
  }
  if (id == kUiMsgNotify && control == kIdSendLocation) {
    g_chatLocation = true;
    SendChatMessage();
    CloseRemembering();
    return 0;
  }
  // These leave the window alive, so the message goes on to the base class. Picking a name in the
  // combo box also switches the recipient to that one player.
  if (id == kTextMsgUp || id == kTextMsgDown) RecallHistory(id == kTextMsgUp);
  else if (id == kComboMsgSelection) SetRadioValue(kRadioGroup, kToOne);
  return CUITemplateDlg::OnMessage(msg);
}

void CZNUIIngameChat::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  // The press steps the recipient; its release is swallowed too, so that
  // the dialog does not move the focus on to the next control.
  if (code == kUiKeyUp + kUiPassedOn && (value1 & 0xFFFF) == kVkTab) return;
  if (code == kUiKeyDown + kUiPassedOn && (value1 & 0xFFFF) == kVkTab) {
    const int32_t choice = GetRadioValue(kRadioGroup);
    // Steps 1 to 2 to 3 and back to 1. With no radio checked the value is -1, which fails the
    // range test and stays as it is.
    if (choice >= kToAll && choice <= kToOne) SetRadioValue(kRadioGroup, choice == kToOne ? kToAll : choice + 1);
    return;
  }
  CUITemplateDlg::OnNotify(code, value1, value2);
}

void CZNUIIngameChat::OnMouseNotify(uint32_t code, TShortPoint point) {
  // A release on the window itself (not one passed on by a control, which
  // keeps its own focus, the combo box's list for one) gives the line the
  // keyboard.
  if (code == kUiLUp && Desktop())
    if (CUITextW* field = FindChildAs<CUITextW>(kIdText)) Desktop()->SetFocus(field);
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

void OpenChatWindow(bool location) {
  ++GetGameScreenRequests().chat;
  // Stored before the early returns, so a call made while the window is open changes whether the
  // line being typed carries a location.
  g_chatLocation = location;
  CDesktop* desktop = GetAppDesktop();
  if (g_chat) {
    if (desktop) desktop->SetFocus(g_chat);
    return;
  }
  if (!desktop) return;
  auto* chat = new CZNUIIngameChat(desktop);
  if (const char* err = chat->LoadLayout("menuini/IngameChat.ini", nullptr, nullptr, GameControlRegistry))
    GetLog()->Error("menuini/IngameChat.ini: %s", err);
  chat->ModifyStyle(kUiTransparent, 0, false);
  // Sets the defaults, everybody and entry 0, which a first opening keeps because it returns
  // before the restoring steps below.
  chat->FillPlayers();
  g_chat = chat;
  if (CUITextW* field = chat->FindChildAs<CUITextW>(kIdText)) desktop->SetFocus(field);
  BindHoverDescription(chat, kIdDescription, kIdLeftOrnament, kIdRightOrnament);
  chat->OnCreate();

  ChatWindowState& state = GetChatWindowState();
  const TShortRect d = desktop->Rect();
  const TShortPoint centre{static_cast<int16_t>((d.left + d.right) / 2), static_cast<int16_t>((d.top + d.bottom) / 2)};
  TShortRect rect = chat->Rect();
  if (state.remembered && state.desktop == d) rect = state.rect;
  else rect.CenterOn(centre);
  chat->SetRect(rect, true, true);
  if (!state.remembered) return;
  // Values outside the range are corrected in the stored state too, not just in the controls.
  if (state.recipient < kToAll || state.recipient > kToOne) state.recipient = kToAll;
  chat->SetRadioValue(kRadioGroup, static_cast<uint32_t>(state.recipient));
  if (state.entry < 0 || state.entry > 7) state.entry = 0;
  if (auto* combo = chat->FindChildAs<CUIComboBox>(kIdPlayers)) {
    // The list may be shorter than when the entry was stored. Entry 5 with two names passes the 0
    // to 7 check but selects nothing (-1).
    const bool listed = combo->GetList() && static_cast<uint32_t>(state.entry) < combo->GetList()->GetCount();
    // Selecting with false leaves the radio restored above alone; with true, the resulting
    // kComboMsgSelection would check the one-player radio.
    combo->SetCurSel(listed ? state.entry : -1, false);
  }
}

void SendChatMessage() {
  CZNBasicGame* game = GetGame();
  CUITextW* field = TextField();
  if (!game || !g_chat || !field) return;
  const std::string text = LineOf(field);
  if (!IsNetworkGameWithPeers() && !text.empty()) game->Prompt(text.c_str());
  CZNPlayer* local = game->GetLocalPlayer();
  // Without a local player nothing is queued and the line does not enter the history.
  if (!local) return;
  auto* message = new CZNChatMessage();
  message->SetPlayer(local);
  message->message = text;
  // Ctrl is tested at the moment of sending, so it works however the window was opened. If no
  // location is asked for, the message keeps its initial one.
  if ((g_chatLocation || CtrlHeld(g_chat)) && g_view) {
    // The viewport is in screen space; the message carries the map point
    // under its centre, where the recipients' notification shows it.
    const TRect view = g_view->GetViewport();
    message->location = ScreenToMap(TPoint{(view.left + view.right) / 2, (view.top + view.bottom) / 2});
  }
  // Bit n stands for player n.
  uint32_t mask = 0;
  switch (g_chat->GetRadioValue(kRadioGroup)) {
    case kToAll: mask = 0xFFFF; break;
    // Takes in each player whose enemy bit is clear: enemyflags 0x0006 gives 0xFFF9.
    case kToAllies: mask = ~local->enemyflags & 0xFFFF; break;
    case kToOne: {
      auto* combo = g_chat->FindChildAs<CUIComboBox>(kIdPlayers);
      const int32_t entry = combo ? combo->GetCurSel() : -1;
      const std::vector<int32_t>& players = g_chat->ListedPlayers();
      if (entry >= 0 && static_cast<size_t>(entry) < players.size()) {
        // The entry must still name a human player: a seat handed to the
        // computer meanwhile gets nothing.
        const CZNPlayer* p = game->GetPlayer(players[static_cast<size_t>(entry)]);
        if (p && p->control == 0) mask = 1u << players[static_cast<size_t>(entry)];
      }
      break;
    }
    default: break;
  }
  // The sender's own bit is added whatever the choice. Player 0 writing to player 3 gives 0x0008 |
  // 0x0001 = 0x0009, and with no valid recipient just the sender's bit remains.
  if (local->ID() >= 0 && local->ID() < 16) mask |= 1u << local->ID();
  message->playersMask = static_cast<uint16_t>(mask);
  game->QueueCommand(message);
  // Keeps the line as it was cut for sending, empty lines and repeats included.
  ChatHistory().push_back(text);
  g_historyPos = 0;
}

void CloseChatWindow() {
  if (g_chat) g_chat->CloseRemembering();
}

void DestroyChatWindow() {
  if (g_chat) {
    // Unlike CloseRemembering, this path stores no window state and does not hand the focus to the
    // map window.
    g_chat->Invalidate(nullptr, true);
    delete g_chat;
  }
  ChatHistory().clear();
  g_historyPos = 0;
}
