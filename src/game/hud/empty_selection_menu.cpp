/*
 * Runs the buttons shown while nothing is selected. OnCreate settles which of them are disabled
 * from the state of the current game, OnMessage turns a click's control id into a call on the user
 * input or a game-wide action, and OnMouseNotify turns a right click into a help topic. Clicks and
 * help use separate lists, the switch in OnMessage and the kButtons table, so a new button needs
 * an entry in both.
 */
#include "game/hud/empty_selection_menu.h"

#include "game/hud/chat_wnd.h"
#include "game/hud/diplomacy_dlg.h"
#include "game/hud/help.h"
#include "game/hud/user_input.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "ui/control.h"

const char CZNUIEmptySelectionMenu::s_className[] = "CZNUIEmptySelectionMenu";

namespace {

constexpr uint32_t kEmptySelectionMenuRightUpOnControl = 0x8122;

const struct {
  uint32_t id;
  const char* helpKey;
} kButtons[] = {
    {kEmptyBarMenu, "MainMenuHelp"},   {kEmptyBarNotes, "NotesHelp"},     {kEmptyBarQuickSave, "QSaveHelp"},
    {kEmptyBarQuickLoad, "QLoadHelp"}, {kEmptyBarDiplomacy, "DiplomacyHelp"}, {kEmptyBarChat, "ChatHelp"},
    {kEmptyBarZoomMap, "MiniMapHelp"}, {kEmptyBarHelp, "HelpHelp"},       {kEmptyBarParty, "PartyHelp"},
};

// Prefers the application's system and falls back to the one behind the bar's desktop; with
// neither, the key counts as up.
bool EmptySelectionMenuCtrlDown(const CWindow* bar) {
  CSystem* system = GetAppSystem();
  if (!system && bar->Desktop()) system = bar->Desktop()->GetSystem();
  return system && system->IsKeyDown(17);
}

}  // namespace

CZNUIEmptySelectionMenu::CZNUIEmptySelectionMenu(CWindow* parent, const char* file) : CZNInterfaceWnd(parent, file) {}

const char* CZNUIEmptySelectionMenu::HelpKeyOf(uint32_t id) {
  for (const auto& b : kButtons)
    if (b.id == id) return b.helpKey;
  return nullptr;
}

// The rules below only add kUiDisabled and none of them clears it, so their order matters only for
// the early return of a replay.
void CZNUIEmptySelectionMenu::OnCreate() {
  CZNInterfaceWnd::OnCreate();
  CZNBasicGame* game = GetGame();
  // A button that is not among the children is skipped.
  auto disable = [this](uint32_t id) {
    if (CWindow* w = CWindow::FindChild(static_cast<int32_t>(id))) w->ModifyStyle(kUiDisabled, 0, true);
  };
  // Quick load and party stay enabled in a replay, because the return skips the rules for the game
  // kind and for peers.
  if (game && game->IsReplayPlayback()) {
    for (uint32_t id : {kEmptyBarNotes, kEmptyBarQuickSave, kEmptyBarDiplomacy, kEmptyBarChat}) disable(id);
    return;
  }
  // The game's party-and-notes flag is the adventure flag.
  if (!game || !game->IsAdventure()) {
    disable(kEmptyBarNotes);
    disable(kEmptyBarParty);
  }
  if (IsNetworkGameWithPeers()) {
    disable(kEmptyBarQuickSave);
    disable(kEmptyBarQuickLoad);
  } else {
    disable(kEmptyBarDiplomacy);
  }
  if (game && game->IsGameOver()) disable(kEmptyBarQuickSave);
}

// A click runs its action and then still goes to the base class. The blocked case returns before
// that call, which is what stops the update chain.
int32_t CZNUIEmptySelectionMenu::OnMessage(HeapMessage* msg) {
  UserInput* input = GetUserInput();
  if (!input) return 0;
  // A cut scene: nothing, not even the update chain, until the next
  // OnCreate starts it again; only the game menu stays in reach, so that a
  // player in a conversation can still save, load or leave.
  if (input->IsInputBlocked()) {
    if (msg && msg->id == kUiMsgNotify && static_cast<uint32_t>(msg->param1) == kEmptyBarMenu) input->ToggleGameMenu();
    return 0;
  }
  if (msg && msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      case kEmptyBarMenu: input->ToggleGameMenu(); break;
      case kEmptyBarNotes: OpenNotesWindow(""); break;
      case kEmptyBarQuickSave: QuickSave(); break;
      case kEmptyBarQuickLoad: QuickLoad(); break;
      case kEmptyBarDiplomacy: OpenDiplomacyDialog(); break;
      case kEmptyBarChat: OpenChatWindow(EmptySelectionMenuCtrlDown(this)); break;
      case kEmptyBarZoomMap: ToggleGameZoomMap(); break;
      case kEmptyBarHelp: OpenHelp(nullptr); break;
      case kEmptyBarParty: SelectParty(); break;
      default: break;
    }
  }
  return CZNInterfaceWnd::OnMessage(msg);
}

void CZNUIEmptySelectionMenu::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (code == kEmptySelectionMenuRightUpOnControl) {
    CWindow* child = ChildFromPoint(point);
    const char* key = child ? HelpKeyOf(static_cast<uint32_t>(child->GetId())) : nullptr;
    // An empty topic covers three cases: no child under the point, a child whose id has no key,
    // and a key without a topic.
    const std::string topic = key ? ReadHelpTopicKey(key) : std::string();
    if (!topic.empty() && IsHelpReady()) OpenHelp(topic.c_str());
  }
  CZNInterfaceWnd::OnMouseNotify(code, point);
}
