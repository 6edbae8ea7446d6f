// Starting the game of the set-up menu: the set-up record and the eight rows
// become the settings object the game starts from.
//
// BuildGameSettings works on a copy of what it needs (the record, the rows
// as GetSlot reads them, the own row, the AI profile list), so that the
// same record and rows give the same settings on every machine, and tests
// and the fuzzer can build settings without a menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/setup_menu.h"
#include "game/gameplay/game_setup.h"

class TZNBasicGameSettings;

// The game folder of a random-map game.
extern const char kRandomMapGameFolder[];  // "Packs/RandomMap"

// One row as the settings see it; an absent row counts as closed, with no
// name, colour 0, race and team 0xFF and bonus -1.
struct SetupStartRow {
  bool present = false;
  std::string name;
  int32_t type = kSetupSlotClosed;
  int32_t colour = 0;
  int32_t race = 0xFF;
  int32_t team = 0xFF;
  int32_t bonus = -1;
  uint32_t address = 0;  // network: the IPv4 address of the slot's player (host order)
};

struct SetupStartInput {
  TZNGameSetup setup;
  SetupStartRow rows[8];
  int32_t ownRow = 0;
  bool network = false;
  uint32_t ownAddress = 0;  // network: the address the session reaches this machine's seat at
  std::vector<std::string> aiProfiles;  // the full AI profile list
};

// The rows, own row and profile list of a set-up menu.
void CollectSetupStartInput(const CZNUIMultiplayerGame& menu, SetupStartInput* out);

// False when two human seats of a network game would share an address, or
// another seat than the own one is an address of this machine: no datagram
// could reach one of them (UnreachableSeats), so the game must not start.
bool SetupSeatsReachable(const SetupStartInput& in);

// The 15-bit colour (red >> 3 << 10 | green >> 3 << 5 | blue >> 3) of a
// player colour index; an index above 12 (or below 0) takes entry 0.
int32_t SetupPlayerColour(int32_t index);

// The settings object of the set-up's game in *out (owned by the caller):
// single-player settings (multiplayer with a session shell) for the map or,
// for a random map, "Packs/RandomMap". Null, or CreateGameSettings' error
// (*out is then null).
const char* BuildGameSettings(const SetupStartInput& in, TZNBasicGameSettings** out);

// "You don't have the map file '<name>.bfhp' and can't participate in this
// game." (translated).
std::string MissingMapMessage(const std::string& name);

// Shows a message to the player and waits for its OK. The default runs the
// modal box "menuini/okmsgbox.ini" (text control 4098); tests and tools
// replace it (null restores the default).
typedef void (*SetupMessageBoxFn)(const char* text);
void SetSetupMessageBox(SetupMessageBoxFn fn);
// Shows the text through the message box above.
void ShowSetupMessage(const char* text);

// Starts the menu's game: a fixed map this machine lacks, or settings that
// cannot be built, show the missing-map message (naming the map, or the
// game folder) and switch to a new main menu; seats that share an address
// (SetupSeatsReachable) show SeatAddressMessage and give
// NET_ERR_SEATADDRESS; otherwise the frame starts the game and the menu's
// starting flag is set. Null, or the error that stopped the start.
const char* StartSetupGame(CZNUIMultiplayerGame* menu);
