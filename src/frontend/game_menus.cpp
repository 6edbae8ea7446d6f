/*
 * Runs the in-game menus as template dialogs that turn button notifications into actions on the
 * running game. A button either acts at once, after asking the controller to close the menu, or
 * stores a pending number and asks a yes/no question. The confirmation posts its answer back to
 * the asking window and deletes itself; the asker's handler then carries out or drops the pending
 * action. The quit question for a window close takes the same path, with a small hidden target in
 * place of a menu. The game menu and that target also take part in a shared pause count, so each
 * hold has to be matched by a release.
 */
#include "frontend/game_menus.h"

#include "foundation/log.h"
#include "frontend/frontend_internal.h"
#include "frontend/menu_frame.h"
#include "frontend/player_options.h"
#include "frontend/saved_games_menu.h"
#include "game/gameplay/player.h"
#include "game/hud/chat_wnd.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/end_multiplayer.h"
#include "game/hud/game_menu_hooks.h"
#include "game/hud/hover_description.h"
#include "game/hud/quick_save.h"
#include "game/hud/statistics_screen.h"
#include "game/hud/user_input.h"
#include "game/scriptapi/game_functions.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_multiplayer.h"
#include "game/view/game_wnd.h"
#include "gfx/desktop.h"
#include "text/wide_font.h"
#include "ui/button.h"
#include "ui/text_w.h"
#include "game/gameplay/conv_window.h"

const char CZNUIConfirm::s_className[] = "CZNUIConfirm";
const char CZNUIGameMenu::s_className[] = "CZNUIGameMenu";
const char CZNUIEndGameMenu::s_className[] = "CZNUIEndGameMenu";

namespace {

// The lock-step transport has connected peers (its remote mask has a bit).
bool RemotePeers() {
  CNetTransport* t = GetNetTransport();
  return t && t->GetPeerMask() != 0;
}

// A conversation window exists (shown or waiting): no saving from the menu.
bool ConversationRunning() { return IsConversationShown(); }

// The third argument of ChildStyle adds style bits and the fourth removes them, so exactly one of
// the two carries kUiDisabled here.
void Enable(CUIDialog* d, uint32_t id, bool on) {
  frontend::ChildStyle(d, id, on ? 0 : kUiDisabled, on ? kUiDisabled : 0);
}

// Asks the in-game controller to close the game menu (it deletes it).
void CloseGameMenu() {
  // The menus' OnMessage goes on to the base handler after this call, so the menu must not be
  // deleted inside it.
  CZNBasicGame* game = GetGame();
  if (game && game->GetInput()) game->GetInput()->PostHideGameMenu();
}

void FocusMapWindow(CDesktop* desktop) {
  CZNBasicGame* game = GetGame();
  if (desktop && game && game->GetMapWindow()) desktop->SetFocus(game->GetMapWindow());
}

// The save kind of the running game: adventure 1, single or multiplayer 2.
int32_t SaveKind() {
  // Without a game the result is 2, the same as for a game that is not an adventure.
  CZNBasicGame* game = GetGame();
  return game && game->IsAdventure() ? 1 : 2;
}

// The save and load menus of the running game; a menu that cannot open
// (no profile) is logged by its opener.
void OpenLoadWindow(int32_t kind, int32_t origin) { OpenLoadGameMenu(kind, origin); }
void OpenSaveWindow(int32_t kind, int32_t origin) { OpenSaveGameMenu(kind, origin); }

// Quit from the end of a menu: back to the editor during test play, the
// end-of-multiplayer window with peers, else the program's quit.
void QuitFromMenu() {
  // The order decides: test play wins over connected peers, and the plain quit is reached only
  // when neither applies. With no game either, nothing happens.
  if (g_shell.testPlay) {
    RequestTestPlayToggle();
  } else if (RemotePeers()) {
    OpenEndMultiplayerDialog();
  } else if (CZNBasicGame* game = GetGame()) {
    game->Quit();
  }
}

// Receives the answer to the close request's question; lives while the
// question is up and holds the game paused meanwhile.
class CloseQuestionTarget : public CWindow {
 public:
  CloseQuestionTarget() : CWindow(FrontEndDesktop(), nullptr, 0), m_held(HoldGamePause()) {}
  ~CloseQuestionTarget() override;
  int32_t OnMessage(HeapMessage* msg) override;

 private:
  // Whether the constructor's hold succeeded; the destructor releases only then, so the pause
  // count stays balanced.
  bool m_held;
};

// Set by AskQuitOnClose and cleared by the target's own destructor; non-null means that a question
// is already up.
CloseQuestionTarget* g_closeQuestion = nullptr;

CloseQuestionTarget::~CloseQuestionTarget() {
  if (g_closeQuestion == this) g_closeQuestion = nullptr;
  if (m_held) ReleaseGamePause();
}

int32_t CloseQuestionTarget::OnMessage(HeapMessage* msg) {
  if (msg->id != kMenuMsgAnswer) return CWindow::OnMessage(msg);
  const bool yes = msg->param1 == kAnswerYes;
  // Deleting first releases the pause and clears g_closeQuestion before any quit starts. The
  // answer was copied to a local because no member may be touched from here on.
  delete this;
  if (yes) QuitFromMenu();
  return 0;
}

}  // namespace

bool AskQuitOnClose() {
  // Returning true reports the request as handled, so a repeated close neither stacks a second
  // question nor takes a second hold on the pause.
  if (g_closeQuestion) return true;
  if (!GetGame() || !FrontEndDesktop()) return false;
  auto* confirm = new CZNUIConfirm(0);
  if (const char* err = confirm->LoadMenuLayout()) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("menuini/confirm.ini: %s; the close request quits at once", err);
    delete confirm;
    return false;
  }
  // Created only once the layout has loaded, because its constructor pauses the game; the failure
  // path above therefore has no pause to undo.
  g_closeQuestion = new CloseQuestionTarget();
  confirm->Show(frontend::Translate("Do you really want to quit?", "").c_str(), g_closeQuestion);
  return true;
}

CWindow* GetCloseQuestion() { return g_closeQuestion; }

// ---- confirmation ----

CZNUIConfirm::CZNUIConfirm(uintptr_t callerValue) : CUITemplateDlg(FrontEndDesktop()), m_value(callerValue) {}

CZNUIConfirm::~CZNUIConfirm() {
  UnbindHoverDescription(this);
  FocusMapWindow(Desktop());
}

void CZNUIConfirm::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

const char* CZNUIConfirm::LoadMenuLayout() {
  return LoadLayout("menuini/confirm.ini", nullptr, nullptr, GameControlRegistry);
}

void CZNUIConfirm::Show(const char* question, CWindow* target) {
  ModifyStyle(kUiModal, 0, false);
  // The text arrives already translated; both callers run it through Translate first.
  if (auto* t = FindChildAs<CUITextW>(kCfQuestion)) t->SetText(question, true);
  BindHoverDescription(this, kCfQuestion, kTitleOrnamentLeft, kTitleOrnamentRight);
  OnCreate();
  if (Desktop()) Desktop()->SetFocus(this);
  frontend::CentreOnDesktop(this);
  m_target = target;
}

int32_t CZNUIConfirm::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify && (msg->param1 == kCfYes || msg->param1 == kCfNo)) {
    const uintptr_t answer = msg->param1 == kCfYes ? kAnswerYes : kAnswerNo;
    // The answer is posted with the value given to the constructor, so one asker can tell its
    // questions apart. Without a target the window just closes.
    if (m_target) PostWindowMessage(m_target, kMenuMsgAnswer, answer, m_value, 0);
    Invalidate(nullptr, true);
    delete this;
    // Returns without the base handler, since the object no longer exists.
    return 0;
  }
  return CUITemplateDlg::OnMessage(msg);
}

void AskQuestion(CUITemplateDlg* asker, const char* question, uintptr_t value) {
  const std::string text = frontend::Translate(question, "");
  auto* confirm = new CZNUIConfirm(value);
  if (const char* err = confirm->LoadMenuLayout()) {
    // A question that cannot be shown answers "no" at once, so the asker
    // comes back instead of leaving the game paused with nothing to click.
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("menuini/confirm.ini: %s; \"%s\" answered no", err, text.c_str());
    delete confirm;
    // Posted instead of handled on the spot, so the asker gets it through OnMessage just like a
    // clicked No. The asker has not been hidden at this point, and showing it again does no harm.
    asker->PostWindowMessage(asker, kMenuMsgAnswer, kAnswerNo, value, 0);
    return;
  }
  confirm->Show(text.c_str(), asker);
  // Hidden only after the confirmation is up; the asker's Answer(false) sets kUiVisible again.
  asker->ModifyStyle(0, kUiVisible, true);
}

// ---- game menu ----

CZNUIGameMenu::CZNUIGameMenu() : CUITemplateDlg(FrontEndDesktop()) {
  CZNBasicGame* game = GetGame();
  // Has to be read before HoldGamePause, which would itself make the game look paused. Starting at
  // 1 stands for the player's own pause: the release in the destructor then leaves the game
  // paused, while a start at 0 lets it run again.
  PauseHoldCount = game && game->IsPaused() ? 1 : 0;
  HoldGamePause();
}

CZNUIGameMenu::~CZNUIGameMenu() {
  UnbindHoverDescription(this);
  ReleaseGamePause();
}

void CZNUIGameMenu::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

const char* CZNUIGameMenu::LoadMenuLayout() {
  return LoadLayout("menuini/gamemenu.ini", nullptr, nullptr, GameControlRegistry);
}

void CZNUIGameMenu::OnCreate() {
  BindHoverDescription(this, kGmDescription, kTitleOrnamentLeft, kTitleOrnamentRight);
  CUITemplateDlg::OnCreate();
  CZNBasicGame* game = GetGame();
  Enable(this, kGmSurrender, !(game && game->IsAdventure()));
  Enable(this, kGmSave, !ConversationRunning() && !(game && game->IsReplayPlayback()));
  // Comes after the Save rule above so that it overrides it: with peers connected, Save is off
  // even when no conversation or replay forbids it.
  if (RemotePeers()) {
    Enable(this, kGmSave, false);
    Enable(this, kGmLoad, false);
    Enable(this, kGmRestart, false);
  } else {
    Enable(this, kGmRestart, true);
  }
  frontend::CentreOnDesktop(this);
}

int32_t CZNUIGameMenu::OnMessage(HeapMessage* msg) {
  if (msg->id == kMenuMsgAnswer) {
    Answer(msg->param1 == kAnswerYes);
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    switch (static_cast<uint32_t>(msg->param1)) {
      case kGmLoad: CloseGameMenu(), OpenLoadWindow(SaveKind(), 2); break;
      case kGmSave: CloseGameMenu(), OpenSaveWindow(SaveKind(), 2); break;
      case kGmOptions: CloseGameMenu(), OpenOptionsMenu(kOptionsGameMenu); break;
      // m_pending is set before asking because the answer message does not say which question it
      // belongs to; the caller value stays at its default 0. Answer reads the number back.
      case kGmRestart: m_pending = 1, AskQuestion(this, "Do you really want to restart?"); break;
      case kGmSurrender: m_pending = 2, AskQuestion(this, "Do you really want to surrender?"); break;
      case kGmQuit: m_pending = 3, AskQuestion(this, "Do you really want to quit?"); break;
      case kGmResume: CloseGameMenu(); break;
      default: break;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

void CZNUIGameMenu::Answer(bool yes) {
  const int32_t pending = m_pending;
  // Cleared before acting, so a stray second answer finds 0 and falls through to the default case.
  m_pending = 0;
  if (!yes) {
    ModifyStyle(kUiVisible, 0, true);
    return;
  }
  CZNBasicGame* game = GetGame();
  switch (pending) {
    case 1:
      CloseGameMenu();
      RequestRestart();
      break;
    case 2:
      CloseGameMenu();
      // Surrender goes through the command queue instead of changing the player directly. Without
      // a local player the menu closes and no command is queued.
      if (game && game->GetLocalPlayer()) {
        auto* cmd = new CZNCmdPlayerSurrender();
        cmd->SetPlayer(game->GetLocalPlayer());
        game->QueueCommand(cmd);
      }
      break;
    case 3:
      CloseGameMenu();
      QuitFromMenu();
      break;
    default: break;
  }
}

// ---- end-game menu ----

CZNUIEndGameMenu::CZNUIEndGameMenu() : CUITemplateDlg(FrontEndDesktop()) {}

CZNUIEndGameMenu::~CZNUIEndGameMenu() { UnbindHoverDescription(this); }

void CZNUIEndGameMenu::OnMouseNotify(uint32_t code, TShortPoint point) {
  HoverDescriptionMouse(this, code, point);
  CUITemplateDlg::OnMouseNotify(code, point);
}

const char* CZNUIEndGameMenu::LoadMenuLayout() {
  return LoadLayout("menuini/endgamemenu.ini", nullptr, nullptr, GameControlRegistry);
}

void CZNUIEndGameMenu::OnCreate() {
  CloseChatWindow();
  CZNBasicGame* game = GetGame();
  auto* title = FindChildAs<CUITextW>(kEgTitle);
  // A replay has no result to show, so the title is fixed whatever the local player's status, and
  // picture and message frame are disabled with the buttons.
  if (game && game->IsReplayPlayback()) {
    if (title) title->SetText(frontend::Translate("Replay", "").c_str(), true);
    for (uint32_t id : {kGmSave, kGmOptions, kGmRestart, kEgPicture, kEgMessageFrame}) Enable(this, id, false);
  } else {
    if (game && game->IsAdventure()) {
      Enable(this, kGmSave, false);
      Enable(this, kEgStatistics, false);
    } else if (g_shell.testPlay) {
      Enable(this, kEgStatistics, false);
    }
    CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
    // Only kPlayerLost counts as a loss; a player still marked as playing, or no local player at
    // all, gets "You win".
    const bool lost = local && local->status == kPlayerLost;
    if (title) title->SetText(frontend::Translate(lost ? "You lose" : "You win", "").c_str(), true);
    // Picture states: 2 for a loss whatever the race, 0 for a win with race 1, and 1 for a win
    // with another race or without a local player.
    if (auto* picture = FindChildAs<CUIButton>(kEgPicture))
      picture->SetCheck(lost ? 2 : (local && local->race == 1 ? 0 : 1), true);
    Enable(this, kGmRestart, !KindOf<CZNGameMultiplayer>(game));
  }
  BindHoverDescription(this, kEgTitle, kTitleOrnamentLeft, kTitleOrnamentRight);
  auto* message = FindChildAs<CUITextW>(kEgMessage);
  CWindow* frame = FindChild(static_cast<int32_t>(kEgMessageFrame));
  if (message) {
    // The text must be set before GetLineCount is asked below, as the height depends on it.
    message->SetText(GetEndGameText().c_str(), true);
    if (frame) {
      // Zeroed so that a message without a font gives a line height of 0 instead of garbage.
      float m[14] = {};
      if (CWideFont* font = message->GetFont()) font->GetMetrics(m);
      const int32_t lineHeight = static_cast<int32_t>(m[0] + m[4]);
      TShortRect r = message->Rect();
      r.bottom = static_cast<int16_t>(frame->Rect().bottom - 5);
      // The text grows upwards from a fixed bottom. With a frame bottom of 300 and three lines of
      // 16, the bottom is 295 and the top 300 - 48 - 5 = 247; left and right stay as laid out.
      r.top = static_cast<int16_t>(frame->Rect().bottom - message->GetLineCount() * lineHeight - 5);
      message->SetRect(r, true, false);
      message->SetAnchorRect(r);
    }
  }
  // A game that ended without a message (a surrender, a quit, a rule that
  // gives none) shows no empty frame where the message would stand.
  if (GetEndGameText().empty())
    for (uint32_t id : {kEgMessageFrame, kEgMessage}) frontend::ChildStyle(this, id, 0, kUiVisible);
  CUITemplateDlg::OnCreate();
  frontend::CentreOnDesktop(this);
}

int32_t CZNUIEndGameMenu::OnMessage(HeapMessage* msg) {
  if (msg->id == kMenuMsgAnswer) {
    Answer(msg->param1 == kAnswerYes);
    return 0;
  }
  if (msg->id == kUiMsgNotify) {
    CZNBasicGame* game = GetGame();
    // Some ids share numbers with the game menu: 4101 is Statistics here but Surrender there, so a
    // case cannot be moved between the two switches unchecked.
    switch (static_cast<uint32_t>(msg->param1)) {
      case kGmLoad:
        CloseGameMenu();
        // In a multiplayer game Load closes the menu and opens nothing.
        if (!KindOf<CZNGameMultiplayer>(game)) OpenLoadWindow(SaveKind(), 3);
        break;
      // Saves as kind 3, not the 1 or 2 of SaveKind; origin 3 marks the end-game menu where the
      // game menu passes 2.
      case kGmSave: CloseGameMenu(), OpenSaveWindow(3, 3); break;
      case kGmOptions: CloseGameMenu(), OpenOptionsMenu(kOptionsEndGameMenu); break;
      case kGmRestart: m_pending = 1, AskQuestion(this, "Do you really want to restart?"); break;
      case kEgStatistics:
        CloseGameMenu();
        OpenStatisticsScreen();
        break;
      case kEgQuit: m_pending = 2, AskQuestion(this, "Do you really want to quit?"); break;
      case kEgClose: CloseGameMenu(); break;
      default: break;
    }
  }
  return CUITemplateDlg::OnMessage(msg);
}

// The numbers differ from the game menu's: 2 means quit here and surrender there.
void CZNUIEndGameMenu::Answer(bool yes) {
  const int32_t pending = m_pending;
  m_pending = 0;
  if (!yes) {
    ModifyStyle(kUiVisible, 0, true);
    return;
  }
  if (pending == 1) RequestRestart();
  else if (pending == 2) QuitFromMenu();
}

// ---- makers for the in-game controller ----

namespace {

template <class Menu>
CWindow* MakeMenu() {
  if (!FrontEndDesktop()) return nullptr;
  auto* menu = new Menu();
  if (const char* err = menu->LoadMenuLayout()) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s: %s", Menu::s_className, err);
  }
  // Must follow LoadMenuLayout, because OnCreate looks up and adjusts the layout's child controls.
  menu->OnCreate();
  return menu;
}

}  // namespace

CWindow* MakeGameMenu() { return MakeMenu<CZNUIGameMenu>(); }
CWindow* MakeEndGameMenu() { return MakeMenu<CZNUIEndGameMenu>(); }

void OpenSaveMenuInGame() {
  CZNBasicGame* game = GetGame();
  // Checked first because SaveKind would otherwise answer 2 with no game running.
  if (!game) return;
  CloseGameMenu();
  OpenSaveWindow(SaveKind(), 2);
}

void OpenLoadMenuInGame() {
  CZNBasicGame* game = GetGame();
  if (!game) return;
  CloseGameMenu();
  OpenLoadWindow(SaveKind(), 2);
}
