// What the players' rules tell the interface above them (the input
// controller and the console of the HUD), without including it: the HUD
// defines these calls (hud/interface_events.cpp). Each does nothing while
// that part of the interface does not exist (no game screen, a headless
// run). Main thread only.
#pragma once

#include <cstdint>

// A player's selection or group changed: the input controller re-adds its
// selections at its next refresh.
void RefreshInputSelections();
// The object left the game: the input controller drops it from what it
// holds (selection, pointed-at object).
void ForgetInputObject(uint16_t handle);
// One message line on the game's console (UTF-8, printed as given).
void PrintOnGameConsole(const char* text);
// An item entered (0x17050003) or left (0x17050004) an inventory of the
// local selection: posted to the upper bar with the object's and the
// item's handles, which the bar resolves when it handles the message.
// False when there is no upper bar.
bool PostToUpperBar(uint32_t message, uint16_t object, uint16_t item);
// A unit joined (0x17050005) or left (0x17050006) the army of a selected
// hero: sent at once to the upper bar with the unit's handle. False when
// there is no upper bar.
bool SendToUpperBar(uint32_t message, uint16_t unit);
// An item was used: the inventory of the upper bar (its child 0xA000)
// makes the item's icon glow. False when there is no such control.
bool GlowUsedItem(uint16_t item);
