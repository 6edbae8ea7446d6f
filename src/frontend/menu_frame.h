// The front end's frame and menu base.
//
// Design: the front end is one root window, CZNUIMenuFrame, a template
// dialog covering the desktop that shows exactly one menu at a time. Every
// front-end menu derives from CZNUIMenu and is a child of the frame. A menu
// never deletes itself: it builds the next menu and hands it to SwitchMenu,
// which posts message 0x35430000; the frame deletes the old menu when that
// message arrives, after the handler that asked has returned, so a menu may
// switch away from itself inside its own command handler. A menu ends the
// front end with StartGame (settings of the game to start, ownership to the
// caller) or Quit. The loop that runs the frame (RunMainMenu) pumps the
// platform's messages until the result is decided.
//
// The frame owns the player options ini ("znSettings.ini", loaded when the
// frame is made and saved when it is destroyed); every menu reads and
// writes the player's options through it while a frame exists.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

class CDesktop;
class CHashIni;
class CZNUIMenuFrame;
class TZNBasicGameSettings;
struct LaunchOptions;

// The switch message (first parameter the new menu).
constexpr uint32_t kMenuMsgSwitch = 0x35430000;
// Result of the frame while the front end runs; 1 a game, 0 quit.
constexpr int32_t kMenuResultRunning = -1;

class CZNUIMenu : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUIMenu, CUITemplateDlg)

  // A visible child of the current frame (`frame`, or the global frame when
  // null); its size limits are a copy of the frame's.
  explicit CZNUIMenu(CZNUIMenuFrame* frame = nullptr);
  // Loads the menu's own layout with the game control registry; the
  // layout loader's error name, null for success.
  virtual const char* LoadMenuLayout() = 0;
};

class CZNUIMenuFrame : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNUIMenuFrame, CUITemplateDlg)

  // A child of the desktop; `settingsOut` receives the settings handed to
  // StartGame. Loads "znSettings.ini" (missing or unreadable: empty).
  CZNUIMenuFrame(CDesktop* desktop, TZNBasicGameSettings** settingsOut);
  // Saves "znSettings.ini", gives the focus back to the window that held it
  // when the frame was made, deletes the children (the current menu).
  ~CZNUIMenuFrame() override;

  // Covers the desktop and remembers the desktop's focus window.
  void OnCreate() override;
  // Runs the switch on 0x35430000; every message then goes to the dialog.
  int32_t OnMessage(HeapMessage* msg) override;

  // Posts the switch to `menu` (delivered after the caller returns).
  void SwitchMenu(CZNUIMenu* menu);
  // Stores the settings into the destination and sets the result to 1.
  void StartGame(TZNBasicGameSettings* settings);
  void Quit() { m_result = 0; }
  // Ends the front end with `result` without settings (1: the load menu
  // filed a load request that the main loop serves).
  void SetResult(int32_t result) { m_result = result; }

  int32_t GetResult() const { return m_result; }
  CZNUIMenu* GetCurrentMenu() const { return m_menu; }
  // The player options ini ([Options], [Editor], [Hosts], [Update]).
  CHashIni* GetOptionsIni() const { return m_ini; }

 private:
  void RunSwitch(CZNUIMenu* menu);

  TZNBasicGameSettings** m_settingsOut;
  CWindow* m_savedFocus = nullptr;
  CZNUIMenu* m_menu = nullptr;
  int32_t m_result = kMenuResultRunning;
  CHashIni* m_ini = nullptr;
};

// The current frame (null outside the front end).
extern CZNUIMenuFrame* g_menuFrame;
// The frame was laid out from "menuini/menuback_fixed.ini".
extern bool FixedMenuBackground;
// Set by the options window after a change of resolution: the loop rebuilds
// the front end at the new size.
extern bool g_menuReload;

// The desktop the front end lives on: the application's, unless a tool or
// test set another one (null restores the application's).
CDesktop* FrontEndDesktop();
void SetFrontEndDesktop(CDesktop* desktop);

// Makes the frame writing into `settingsOut`, stores it in g_menuFrame,
// lays it out from "menuini/menuback_fixed.ini" when
// "CurrentLang/FixedBackground.bmp" exists, else "menuini/menuback.ini"
// (a failure is logged as "failed to load menu mainframe" and the front end
// goes on) and creates it. Null; "WHATAMESS" without a desktop.
const char* LoadMenuBackground(TZNBasicGameSettings** settingsOut);
// Deletes the frame (invalidated first) and clears g_menuFrame.
void CloseMenuFrame();
// LoadMenuBackground, then the main menu switched to.
void OpenFrontEnd(TZNBasicGameSettings** settingsOut);
// The pre-game music, when no music plays: "data/znConst.ini" [GamePlay]
// PregameUIMusic, default "music/music10.ogg".
void StartPregameMusic();

// The front end's loop: true when it produced settings in *out. While the
// result is undecided: poll, the pre-game music every 50 passes, one pump of
// the platform's messages (a quit ends it without a game).
bool RunMainMenu(TZNBasicGameSettings** out, LaunchOptions* options);
// The shell's network start: the front end opened on the set-up menu of a
// join ("-join a.b.c.d": the first game found there) or of a new hosted
// session ("-host"); true when it produced settings.
bool StartNetworkFromCommandLine(TZNBasicGameSettings** out, LaunchOptions* options);
