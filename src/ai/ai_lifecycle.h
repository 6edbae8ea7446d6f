// The AI's life in a game.
//
// AIEnabled (Config.ini [system] AIEnabled, overwritten by a loaded save)
// switches the whole opponent: while it is 0 nothing is compiled or built.
// At a game's Start the AI scripts are compiled (StartAIOnGameStart); the
// data initialisation of a new game builds the global AI and gives every
// computer player with a profile a started CZNAI (InitGlobalAI); scripts and
// the replay's hand-overs start and stop player AIs (StartPlayerAI, AIStart,
// AIStop, AIAssist); the data teardown deletes them (ShutdownAI); the saved
// state is "AIInitted", "AIEnabled", then with AI the global AI (with the
// squad-list registry) and the 16 players' AI objects (ZNAIPersist).
#pragma once

#include <cstdint>
#include <vector>

#include "script/script_host.h"

class CZNPersistStream;
class TZNBasicGameSettings;

// 1 while the AI of the running game is set up.
extern int32_t AIInitted;

void InitGlobalAI(TZNBasicGameSettings* settings);
// The pending object list: handles of owned units that asked to be
// registered while no global AI existed, in request order. InitGlobalAI
// registers and clears it; ShutdownAI clears it.
void AddPendingAIObject(uint16_t handle);
const std::vector<uint16_t>& PendingAIObjects();
void StartAIOnGameStart();
// Player 0..15 gets a fresh, started CZNAI (profile upper-cased when given;
// difficulty when not 0). Nothing without a global AI or outside 0..15.
void StartPlayerAI(int32_t player, const char* profile, int32_t difficulty);
// Deletes player p's AI (nothing outside 0..15 or without one).
void StopPlayerAI(int32_t player);
// Deletes every player's AI and the global AI and frees every squad list.
void ShutdownAI();
// The AI state; loading replaces it (throws CZNPersistException).
void ZNAIPersist(CZNPersistStream* stream);

// Script functions (player numbers 1..16).
int32_t AIStartPlayer(ScriptStack* stack, const uint8_t* arg);
int32_t AIStartProfile(ScriptStack* stack, const uint8_t* arg);
int32_t AIStartDifficulty(ScriptStack* stack, const uint8_t* arg);
int32_t AIStopScript(ScriptStack* stack, const uint8_t* arg);
int32_t AIAssistScript(ScriptStack* stack, const uint8_t* arg);
