// The in-game windows of the front end: the game menu (Esc or F10: load,
// save, options, restart, surrender, quit, resume), the end-game menu (win
// or loss, the mission's end message, save replay, statistics, restart,
// quit) and the yes/no confirmation both use. They are template dialogs on
// the desktop; the in-game controller (UserInput) creates and deletes the
// two menus through the makers registered in game_menu_hooks.h.
//
// A question is a CZNUIConfirm whose answer comes back to the asking window
// as message 0x2DFBDFD (first parameter 0 yes, 1 no; second the caller
// value); the asking menu hides until the answer arrives. Main thread only.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

constexpr uint32_t kMenuMsgAnswer = 0x2DFBDFD;
constexpr uintptr_t kAnswerYes = 0, kAnswerNo = 1;

enum GameMenuId : uint32_t {
  kGmLoad = 4097,
  kGmSave = 4098,
  kGmOptions = 4099,
  kGmRestart = 4100,
  kGmSurrender = 4101,
  kGmQuit = 4102,
  kGmResume = 4103,
  kGmDescription = 65663,
  // End-game menu.
  kEgPicture = 4104,
  kEgMessageFrame = 4105,
  kEgMessage = 4106,
  kEgStatistics = 4101,
  kEgQuit = 4102,
  kEgClose = 4103,
  kEgTitle = 65663,
  // Confirmation.
  kCfQuestion = 65663,
  kCfYes = 4098,
  kCfNo = 4099,
};

class CZNUIConfirm : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUIConfirm, CUITemplateDlg)

  explicit CZNUIConfirm(uintptr_t callerValue);
  // Gives the focus back to the game's map window when there is one.
  ~CZNUIConfirm() override;
  // "menuini/confirm.ini" with the game control registry.
  virtual const char* LoadMenuLayout();
  // Modal; the question into 65663; created, focused, centred; the answer
  // goes to `target`.
  virtual void Show(const char* question, CWindow* target);
  // 4098 answers yes, 4099 no; the window then deletes itself.
  int32_t OnMessage(HeapMessage* msg) override;
  // Passes the pointer's moves to the hover description.
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

 private:
  uintptr_t m_value;
  CWindow* m_target = nullptr;
};

// Asks the translated question with `asker` as the target and hides the
// asker; the answer carries `value` as its second parameter. A confirmation
// whose layout cannot be loaded answers "no" at once (posted to the asker,
// which then shows itself again) and logs why.
void AskQuestion(CUITemplateDlg* asker, const char* question, uintptr_t value = 0);

class CZNUIGameMenu : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUIGameMenu, CUITemplateDlg)

  // Holds the game's pause (the count starts at 1 when the game is paused
  // already).
  CZNUIGameMenu();
  ~CZNUIGameMenu() override;
  virtual const char* LoadMenuLayout();
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  int32_t Pending() const { return m_pending; }

 private:
  void Answer(bool yes);
  int32_t m_pending = 0;  // 1 restart, 2 surrender, 3 quit
};

class CZNUIEndGameMenu : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUIEndGameMenu, CUITemplateDlg)

  CZNUIEndGameMenu();
  ~CZNUIEndGameMenu() override;
  virtual const char* LoadMenuLayout();
  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  int32_t Pending() const { return m_pending; }

 private:
  void Answer(bool yes);
  int32_t m_pending = 0;  // 1 restart, 2 quit
};

// The makers the in-game controller calls: a menu loaded, created and shown
// on the game's desktop, or null.
CWindow* MakeGameMenu();
// The window's close request during a game: the quit question of the game
// menu over the game (held paused while it is up); yes quits as the menu's
// Quit does, no goes back to the game. A second request while the question
// is up changes nothing. False when the question cannot be shown.
bool AskQuitOnClose();
// The open close question (tests), or null.
CWindow* GetCloseQuestion();
CWindow* MakeEndGameMenu();
// F2 and F3: close the game menu, then the save or load window of the
// running game's kind (adventure 1, single or multiplayer 2), origin 2.
void OpenSaveMenuInGame();
void OpenLoadMenuInGame();
