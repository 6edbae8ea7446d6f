// What the players' rules tell the interface above them (the input
// controller and the console of the HUD), without including it: the HUD
// defines these calls (hud/interface_events.cpp). Each does nothing while
// that part of the interface does not exist (no game screen, a headless
// run). Main thread only.
#pragma once

#include <cstdint>

#include "game/map/console_print.h"

class CZNNotesDlg;

// In-game message codes that pass from a panel to its controls.
enum : uint32_t {
  kPanelMsgUpdate = 0x17050001,         // periodic refresh
  kPanelMsgRefresh = 0x17050002,        // p1 0: the selection changed, 1: same selection
  kPanelMsgItemAdded = 0x17050003,      // an item entered an inventory of the selection
  kPanelMsgItemRemoved = 0x17050004,    // an item left it
  kPanelMsgArmyJoined = 0x17050005,     // p1 the unit
  kPanelMsgArmyLeft = 0x17050006,       // p1 the unit
  kPanelMsgFirst = 0x17050000,
  kPanelMsgLast = 0x170500FF,
  kCmdBarMsgRebuildTimer = 0x17070000,  // the command bar's own 500 ms timer
};

// A player's selection or group changed: the input controller re-adds its
// selections at its next refresh.
void RefreshInputSelections();
// The object left the game: the input controller drops it from what it
// holds (selection, pointed-at object).
void ForgetInputObject(uint16_t handle);
// PrintOnGameConsole: game/map/console_print.h.
// An item entered (0x17050003) or left (0x17050004) an inventory of the
// local selection: posted to the upper bar with the object's and the
// item's handles, which the bar resolves when it handles the message.
// False when there is no upper bar.
bool PostToUpperBar(uint32_t message, uint16_t object, uint16_t item);
// A unit joined (0x17050005) or left (0x17050006) the army of a selected
// hero: sent at once to the upper bar with the unit's handle. False when
// there is no upper bar.
bool SendToUpperBar(uint32_t message, uint16_t unit);
// Opens the notes window with an initial note (empty: none); without a
// desktop the request is only counted (hud/notes_dlg.cpp).
void OpenNotesWindow(const char* note);
// The open notes window, or null.
CZNNotesDlg* GetNotesDlg();
// Refreshes the notes window when it is open.
void RefreshNotesWindow();
// What the game screen asked of windows that answer elsewhere (tests,
// tools): counts of each request.
struct GameScreenRequests {
  uint32_t notes = 0;
  uint32_t diplomacy = 0;
  uint32_t chat = 0;
  uint32_t zoomMap = 0;
  uint32_t nextScore = 0;
  uint32_t prevScore = 0;
  uint32_t statusOnly = 0;
};
GameScreenRequests& GetGameScreenRequests();
// An item was used: the inventory of the upper bar (its child 0xA000)
// makes the item's icon glow. False when there is no such control.
bool GlowUsedItem(uint16_t item);
