/*
 * Keeps a row of command buttons in step with the command list it was given. Rebuild is the
 * centre: a timer, a refresh message and SetMaxButtons all lead to it, and it throws the old
 * buttons away and makes new ones, or shows the cancel button while a command is pending. Slot i
 * of m_buttons and of m_commands belong together, and a button's id is kCmdButtonFirst plus its
 * slot, which is how a click finds its command. Clicks and hotkeys check availability again before
 * Hand passes a new command to the user input.
 */
#include "game/hud/cmd_interface.h"

#include <algorithm>

#include "foundation/hash_ini.h"
#include "foundation/text_convert.h"
#include "game/gameplay/player.h"
#include "game/hud/console.h"
#include "game/hud/help.h"
#include "game/hud/user_input.h"
#include "game/objects/cmd.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_registry.h"
#include "gfx/desktop.h"
#include "gfx/shared_bitmap.h"
#include "gfx/system.h"
#include "ui/button.h"

const char CZNCmdInterface::s_className[] = "CZNCmdInterface";

namespace {

constexpr uint32_t kRightUpOnControl = 0x8122;
constexpr uint32_t kRightUpOnBar = 0x122;
constexpr uint32_t kEnteredControl = 0x8001;
constexpr uint32_t kLeftControl = 0x8002;
constexpr int16_t kButtonGap = 4;

// Without the application's system the desktop's is asked; with neither, Ctrl counts as up. 17 is
// the virtual key code of Ctrl.
bool CtrlDown(const CWindow* bar) {
  CSystem* system = GetAppSystem();
  if (!system && bar->Desktop()) system = bar->Desktop()->GetSystem();
  return system && system->IsKeyDown(17);
}

// Null for a missing command as well as for one without a picture, so the one test in Rebuild also
// guards its later uses of info.
CBitmap* ButtonImage(const TUCmdInfo* info) {
  return info && info->buttonBitmap ? info->buttonBitmap->bitmap : nullptr;
}

// Folds ASCII letters only; any other character matches just itself.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Rect edges are inclusive, hence the + 1: left 10 and right 41 make a width of 32.
int16_t Width(const TShortRect& r) { return static_cast<int16_t>(r.right - r.left + 1); }
int16_t Height(const TShortRect& r) { return static_cast<int16_t>(r.bottom - r.top + 1); }

}  // namespace

// When a command has both verifiers, only the player-level one runs. Without a local player it
// gets id 0; without user input the group verifier gets an empty handle list.
bool IsCommandAvailable(const TUCmdInfo* info, std::string* refusal) {
  if (!info) return false;
  UserInput* input = GetUserInput();
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!info->researchVerifier.empty()) return info->RunPlayerVerifier(local ? local->ID() : 0, refusal);
  if (info->groupVerifier.empty()) return true;
  const std::vector<uint16_t> handles = input ? input->current.CopyHandles() : std::vector<uint16_t>();
  return info->RunGroupVerifier(handles, refusal);
}

// The list is kept by pointer and read at every rebuild, so it must outlive the bar.
CZNCmdInterface::CZNCmdInterface(CWindow* parent, const std::vector<int32_t>* commandList, const char* file)
    : CZNInterfaceWnd(parent, file), m_commandList(commandList) {
  m_buttons.assign(16, nullptr);
  m_commands.assign(16, nullptr);
}

CZNCmdInterface::~CZNCmdInterface() { DeleteButtons(); }

// Starts the timer chain. OnMessage posts the next message after each one, so a second post
// elsewhere would start a second chain.
void CZNCmdInterface::OnCreate() {
  PostWindowMessage(this, kCmdBarRebuildMsg, 0, 0, kCmdBarRebuildPeriod);
  CZNInterfaceWnd::OnCreate();
}

// Both arrays keep their size, so the capacity survives; only the slots are emptied.
void CZNCmdInterface::DeleteButtons() {
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    if (CUIButton* b = m_buttons[i]) {
      RemoveChild(b, true);
      delete b;
    }
    m_buttons[i] = nullptr;
    m_commands[i] = nullptr;
  }
  m_count = 0;
}

// The old buttons must go before assign overwrites the only pointers this class keeps to them.
void CZNCmdInterface::SetMaxButtons(uint32_t n) {
  DeleteButtons();
  m_buttons.assign(n, nullptr);
  m_commands.assign(n, nullptr);
  Rebuild();
}

void CZNCmdInterface::SetInputDisabled(int32_t flag) {
  // Stored because the loop reaches only the buttons that exist now; Rebuild reads the flag for
  // those it makes later.
  m_inputDisabled = flag ? 1 : 0;
  for (uint32_t i = 0; i < m_count; ++i) {
    if (!m_buttons[i]) continue;
    if (flag) {
      m_buttons[i]->ModifyStyle(kUiDisabled, 0, true);
    } else {
      m_buttons[i]->ModifyStyle(0, kUiDisabled, true);
    }
  }
}

void CZNCmdInterface::PlaceCancelButton() {
  auto* cancel = FindChildAs<CUIButton>(kCmdCancelButton);
  if (!cancel) return;
  const TShortRect& bar = Rect();
  const TShortRect& b = cancel->Rect();
  const int16_t w = Width(b), h = Height(b);
  // Centres with inclusive edges: in a bar from 0 to 799 a button 100 wide gets left 350 and right
  // 449.
  const int16_t left = static_cast<int16_t>(bar.left + (Width(bar) - w) / 2);
  const int16_t top = static_cast<int16_t>(bar.top + (Height(bar) - h) / 2);
  cancel->SetRect(TShortRect{left, top, static_cast<int16_t>(left + w - 1), static_cast<int16_t>(top + h - 1)}, true,
                  true);
  if (m_shown) {
    cancel->ModifyStyle(kUiVisible, 0, true);
  } else {
    cancel->ModifyStyle(0, kUiVisible, true);
  }
}

// Leaving early for a held button loses nothing lasting: the timer message is posted again
// regardless, so a later one retries.
void CZNCmdInterface::Rebuild() {
  CDesktop* desktop = Desktop();
  // The button under the user's press is never deleted.
  if (desktop && IsChild(desktop->GetCapture())) return;
  // Whether the pointer was on one of the buttons about to go: their help
  // text leaves the help line with them unless a new button takes over.
  bool hoveredButton = false;
  for (uint32_t i = 0; i < m_count && desktop; ++i) hoveredButton |= desktop->GetHoverWindow() == m_buttons[i];
  // Must follow the hover check above, which compares against these pointers.
  DeleteButtons();
  UserInput* input = GetUserInput();
  if (input && input->GetPendingCommand()) {
    PlaceCancelButton();
  } else {
    const uint32_t visible = m_shown ? kUiVisible : 0;
    const bool ctrl = CtrlDown(this);
    int16_t rowWidth = 0, rowHeight = 0;
    const uint32_t capacity = GetCapacity();
    if (m_commandList && g_cmdRegistry) {
      for (int32_t index : *m_commandList) {
        // Skipped commands use up no slot, so the limit counts buttons made, not list entries.
        if (m_count >= capacity) break;
        const TUCmdInfo* info = g_cmdRegistry->GetCommandInfo(index);
        CBitmap* image = ButtonImage(info);
        if (!image) continue;
        // mod 0 shows only while Ctrl is up, mod 1 only while it is down; other values show in
        // both cases.
        if ((info->mod == 0 && ctrl) || (info->mod == 1 && !ctrl)) continue;
        std::string refusal;
        const bool available = IsCommandAvailable(info, &refusal);
        // A refusal without a reason gives no button at all; one with a reason goes on to a greyed
        // button.
        if (!available && refusal.empty()) continue;
        auto* button = new CUIButton(this, nullptr, visible, kCmdButtonFirst + m_count, 0);
        button->SetImage(image, 0, 0, "ABAAC", 1);
        if (available) {
          button->SetHelpText(info->rolloverText.c_str());
        } else {
          button->SetHelpText(refusal.c_str());
        }
        // Buttons built while the player cannot give orders stay greyed.
        if (!available || m_inputDisabled) button->ModifyStyle(kUiDisabled, 0, false);
        m_buttons[m_count] = button;
        m_commands[m_count] = info;
        // Each button adds its width and one gap, the last one too: three buttons 32 wide give
        // 108.
        rowWidth = static_cast<int16_t>(rowWidth + button->GetFrameWidth() + kButtonGap);
        rowHeight = std::max(rowHeight, button->GetFrameHeight());
        ++m_count;
      }
    }
    if (auto* cancel = FindChildAs<CUIButton>(kCmdCancelButton)) cancel->ModifyStyle(0, kUiVisible, true);
    const TShortRect& bar = Rect();
    // With that row of 108 in a bar 800 wide, x starts 346 from the bar's left and goes on to 382
    // and 418.
    int16_t x = static_cast<int16_t>(bar.left + (Width(bar) - rowWidth) / 2);
    for (uint32_t i = 0; i < m_count; ++i) {
      CUIButton* b = m_buttons[i];
      const int16_t w = Width(b->Rect()), h = Height(b->Rect());
      // Shorter buttons are centred against the tallest: 32 high beside 40 starts 4 below the
      // bar's top.
      const int16_t top = static_cast<int16_t>(bar.top + (rowHeight - h) / 2);
      b->SetRect(TShortRect{x, top, static_cast<int16_t>(x + w - 1), static_cast<int16_t>(top + h - 1)}, true, true);
      x = static_cast<int16_t>(x + w + kButtonGap);
    }
  }
  ++m_rebuilds;
  // The pointer may rest where a new button now stands, so the hover window is found again before
  // the loop below compares it.
  if (desktop) desktop->UpdateHover(true);
  bool stillHovered = false;
  for (uint32_t i = 0; i < m_count; ++i) {
    RefreshHoverHelp(m_buttons[i]);
    stillHovered |= desktop && desktop->GetHoverWindow() == m_buttons[i];
  }
  // Cleared only if a hovered button went and none took its place; otherwise text from elsewhere
  // would be wiped at every rebuild.
  if (hoveredButton && !stillHovered) ShowHelpText(nullptr);
}

void CZNCmdInterface::ShowHelpText(const char* text) {
  if (CZNTextLine* help = GetGameHelpLine()) help->SetText(text ? text : "");
}

// The checks come before the allocation, so nothing is created that could not be handed on.
// Without a game the command carries a null player.
void CZNCmdInterface::Hand(const TUCmdInfo* info) {
  UserInput* input = GetUserInput();
  CZNBasicGame* game = GetGame();
  if (!input || !info) return;
  auto* command = new CZNCmdUI();
  command->SetPlayer(game ? game->GetLocalPlayer() : nullptr);
  command->info = const_cast<TUCmdInfo*>(info);
  input->SetPendingCommand(command);
}

void CZNCmdInterface::IssueCommand(uint32_t slot) {
  const TUCmdInfo* info = GetCommand(slot);
  if (!info || !m_commandList) return;
  // A click from a button of an older list does nothing.
  if (std::find(m_commandList->begin(), m_commandList->end(), info->id) == m_commandList->end()) return;
  std::string refusal;
  // Asked again because the button shows the state of the last rebuild, which may have changed
  // since.
  if (IsCommandAvailable(info, &refusal)) Hand(info);
}

// Searches only commands that have a slot on the bar. Each character of a command's key text
// counts, so "AB" answers to both a and b.
void CZNCmdInterface::HandleHotkey(uint32_t character) {
  if (!character) return;
  const char16_t wanted = Upper(static_cast<char16_t>(character));
  for (uint32_t i = 0; i < m_count; ++i) {
    const TUCmdInfo* info = m_commands[i];
    if (!info) continue;
    char16_t wide[33] = {};
    if (!Utf8ToWide(wide, 33, info->key.c_str(), -1)) continue;
    bool match = false;
    for (int32_t k = 0; k < 32 && wide[k] && !match; ++k) match = Upper(wide[k]) == wanted;
    if (!match) continue;
    std::string refusal;
    if (IsCommandAvailable(info, &refusal)) Hand(info);
    // The first match ends the search even when refused, so of two commands sharing a key the one
    // further left wins.
    return;
  }
}

// The base class gets every message too, including those handled here.
int32_t CZNCmdInterface::OnMessage(HeapMessage* msg) {
  if (msg) {
    if (msg->id == kUiMsgNotify) {
      const uint32_t id = static_cast<uint32_t>(msg->param1);
      if (id >= kCmdButtonFirst && id <= kCmdButtonLast) {
        IssueCommand(id - kCmdButtonFirst);
      } else if (id == kCmdCancelButton) {
        if (UserInput* input = GetUserInput()) input->SetPendingCommand(nullptr);
      }
    } else if (msg->id == kPanelMsgRefresh) {
      Rebuild();
    } else if (msg->id == kCmdBarRebuildMsg) {
      Rebuild();
      PostWindowMessage(this, kCmdBarRebuildMsg, 0, 0, kCmdBarRebuildPeriod);
    }
  }
  return CZNInterfaceWnd::OnMessage(msg);
}

void CZNCmdInterface::OnMouseNotify(uint32_t code, TShortPoint point) {
  // The help line shows a button's help text while the pointer is on the
  // button and is cleared when it leaves (the enter time is not recorded:
  // on this bar help topics open without a wait).
  if (code == kEnteredControl) {
    CUIControl* c = KindOf<CUIControl>(ChildFromPoint(point));
    ShowHelpText(c ? c->GetHelpText() : nullptr);
  } else if (code == kLeftControl) {
    ShowHelpText(nullptr);
  } else if (code == kRightUpOnControl) {
    CWindow* child = ChildFromPoint(point);
    const int32_t id = child ? child->GetId() : -1;
    // No child gives -1, which falls below the range; the cancel button's id lies above it.
    if (id < static_cast<int32_t>(kCmdButtonFirst) || id > static_cast<int32_t>(kCmdButtonLast)) return;
    const TUCmdInfo* info = GetCommand(static_cast<uint32_t>(id) - kCmdButtonFirst);
    if (info && !info->help.empty() && IsHelpReady()) OpenHelp(info->help.c_str());
  } else if (code == kRightUpOnBar) {
    const char* topic = g_constIni ? g_constIni->GetString("GamePlay", "LowerInterfaceHelp") : nullptr;
    if (topic && IsHelpReady()) OpenHelp(topic);
  }
}
