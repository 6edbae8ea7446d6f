// What the objects ask of the player's controls, which stand above them:
// the objects include only this header, the controls (src/game/hud/)
// define the functions.
#pragma once

#include <cstdint>

class CZNScriptObj;
class CZNTownHall;

// The selection's command bar is built again (an object's commands, costs
// or queue changed); nothing while the game has no user input.
void RebuildSelectionCommands();
// The panels of the selection read their objects' owners again (a
// selected object changed hands); nothing while the game has no user input.
void RefreshSelectionOwner();
// Opens the travel map for the town hall when none is open.
void OpenTransportationMap(CZNTownHall* townHall);
// The unit's talk sound: its class's command sound at its position
// (priority 3000, type 3, volume 100); a hero with an army speaks, more
// than four times in ten, through a unit of its army drawn from the local
// generator. Answers 1 when the sound manager took the sound, else 0 (the
// manager hands out no handles).
uint32_t PlayUnitTalkSound(CZNScriptObj* unit);
