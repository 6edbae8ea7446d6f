// CZNUIEmptySelectionMenu: the bar that takes the command bar's place while
// nothing is selected. Its template's buttons open the game menu (0x1001),
// the notes (0x1002), quick save (0x1003) and quick load (0x1004), the
// diplomacy dialog (0x1005), the chat (0x1006), the zoom map (0x1007), help
// (0x1008) and select the adventure party (0x1009). OnCreate disables what
// the game does not allow now (a replay, a scenario without party and
// notes, a network game with peers, a finished game); the controller runs
// it each time it shows the bar. While input is blocked the bar takes no
// message at all.
#pragma once

#include <cstdint>

#include "game/hud/interface_wnd.h"
#include "game/hud/quick_save.h"

// The bar's button ids.
enum : uint32_t {
  kEmptyBarMenu = 0x1001,
  kEmptyBarNotes = 0x1002,
  kEmptyBarQuickSave = 0x1003,
  kEmptyBarQuickLoad = 0x1004,
  kEmptyBarDiplomacy = 0x1005,
  kEmptyBarChat = 0x1006,
  kEmptyBarZoomMap = 0x1007,
  kEmptyBarHelp = 0x1008,
  kEmptyBarParty = 0x1009,
};

class CZNUIEmptySelectionMenu : public CZNInterfaceWnd {
 public:
  DM_DECLARE_CLASS(CZNUIEmptySelectionMenu, CZNInterfaceWnd)

  CZNUIEmptySelectionMenu(CWindow* parent, const char* file);

  void OnCreate() override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // The help key of a button id, or null.
  static const char* HelpKeyOf(uint32_t id);
};
