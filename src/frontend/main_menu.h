// The main menu: the front end's first menu and the hub every other menu
// returns to (quick start, single game set-up, adventures, lobby, load game,
// editor, options, credits, profile, update information, quit). It shows the
// copyright text, the program version and an update button that refreshes
// itself every 15 seconds.
//
// Layout "menuini/mainmenu.ini" ("menuini/mainmenu_fixed.ini" with the fixed
// background); controls by their decimal ids (MainMenuId). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/menu_frame.h"

enum MainMenuId : uint32_t {
  kMainQuickStart = 4098,
  kMainLobby = 4099,
  kMainLoadGame = 4100,
  kMainOptions = 4101,
  kMainCredits = 4102,
  kMainQuit = 4103,
  kMainEditor = 4104,
  kMainAdventures = 4105,
  kMainSingleSetup = 4112,
  kMainProfile = 4113,
  kMainUpdate = 4161,
  kMainCopyright1 = 4128,
  kMainCopyright2 = 4129,
  kMainVersion1 = 4144,
  kMainVersion2 = 4145,
  kMainBack = 8208,
  kMainProfileName = 8209,
  kMainProfileStats = 8215,
};

// The update button's refresh message and its period.
constexpr uint32_t kMainMsgUpdateRefresh = 0x1934F937;
constexpr uint32_t kMainUpdateRefreshMs = 15000;

// "%d.%02d.%02d" (major, minor, build) of a version number (major in bits
// 16 and up, minor in 8-15, build in 0-7), or "%d.%02d" when the build is 0.
std::string FormatVersion(uint32_t version);

class CZNUIMainMenu : public CZNUIMenu {
 public:
  DM_DECLARE_CLASS(CZNUIMainMenu, CZNUIMenu)

  explicit CZNUIMainMenu(CZNUIMenuFrame* frame = nullptr) : CZNUIMenu(frame) {}

  const char* LoadMenuLayout() override;
  // Copyright, version, profile statistics, bullets, button offsets, the
  // update button's place and first refresh, then the dialog's OnCreate.
  void OnCreate() override;
  // The update refresh and the commands (ignored while busy).
  int32_t OnMessage(HeapMessage* msg) override;

  // Set while a window opened from the menu (the load window) is open.
  int32_t busy = 0;

 private:
  void RefreshUpdateButton();
  void RunCommand(uint32_t id, bool* consumed);
  void QuickStart(bool* consumed);
  void StartEditor(bool* consumed);
};
