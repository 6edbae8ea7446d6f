// The AI debugging functions: tools for whoever writes or tunes an AI
// profile. They print zones, squads, squad lists, AI variables, armies and
// strategies to the in-game console (CZNConsole::Printf, data names passed
// as arguments, never as formats), turn state and strategy numbers into
// names, and select squads, centre the view on a zone or mark an AI's most
// important zones on this machine's screen.
//
// The screen helpers (SelSquad, SelSquadLeader, ViewGAIKA, vg, dp, IsAIShow,
// GetMouseXY) read or change only this machine's view, mouse and selection:
// without a view or input controller they answer 0 or (0, 0) and change
// nothing. No function here changes game state except SendSquadToLsaX, a
// test that queues an order for the selected unit's squad.
#pragma once

#include <cstdint>
#include <string>

struct ScriptStack;
class TZNSquad;

// "void"
int32_t AISelSquadNative(ScriptStack* stack, const uint8_t* arg);
// "void, int nPlayerID, int nSquad"
int32_t AISelSquadOfNative(ScriptStack* stack, const uint8_t* arg);
// "void"
int32_t AISelSquadLeaderNative(ScriptStack* stack, const uint8_t* arg);
// "void (GAIKA)"
int32_t AIZoneDumpNative(ScriptStack* stack, const uint8_t* arg);
// "void (Squad)"
int32_t AISquadDumpNative(ScriptStack* stack, const uint8_t* arg);
// "void (SquadList)"
int32_t AISquadListDumpNative(ScriptStack* stack, const uint8_t* arg);
// "void ()"
int32_t AIBreakpointNative(ScriptStack* stack, const uint8_t* arg);
// "void (GAIKA, int)"
int32_t AIPrGAIKAStratNative(ScriptStack* stack, const uint8_t* arg);
// "GAIKA ()"
int32_t AIViewGAIKANative(ScriptStack* stack, const uint8_t* arg);
// "void, int gaika"
int32_t AIvgNative(ScriptStack* stack, const uint8_t* arg);
// "str, int state"
int32_t AISSStrNative(ScriptStack* stack, const uint8_t* arg);
// "str, int strat"
int32_t AIGSStrNative(ScriptStack* stack, const uint8_t* arg);
// "bool (Settlement)"
int32_t AISettlementIsTeutonTentNative(ScriptStack* stack, const uint8_t* arg);
// "void (int)" and "void (int, str)"
int32_t AIVNative(ScriptStack* stack, const uint8_t* arg);
int32_t AIVPrefixNative(ScriptStack* stack, const uint8_t* arg);
// "void, int idPlayer"
int32_t AIDbgAINative(ScriptStack* stack, const uint8_t* arg);
int32_t AIDbgArmyNative(ScriptStack* stack, const uint8_t* arg);
// "void, int n"
int32_t AIdpNative(ScriptStack* stack, const uint8_t* arg);
// "str, int lsa"
int32_t AILsaStrNative(ScriptStack* stack, const uint8_t* arg);
// "bool ()"
int32_t AIIsAIShowNative(ScriptStack* stack, const uint8_t* arg);
// "void ()"
int32_t AICheckLPNative(ScriptStack* stack, const uint8_t* arg);
int32_t AISendSquadToLsaXNative(ScriptStack* stack, const uint8_t* arg);
int32_t AIGetMouseXYNative(ScriptStack* stack, const uint8_t* arg);

// --- Native forms (each prints through the game's console) ---
// "SS_IDLE" for state < 1, else the state's name ("?!?" unknown).
const char* SquadStateName(int32_t state);
// "GS_NONE" for strat < 1, else the state's name.
const char* StrategyName(int32_t strat);
// The squad line of a squad (see the .cpp for its format).
std::string SquadDumpLine(const TZNSquad& squad);
// The zone line and a line per player whose AI runs a strategy in it;
// nothing for a missing zone or global AI.
void DumpZone(int32_t zone);
// The AI variables of player idPlayer (1..16) whose names begin with the
// prefix (ASCII case folded); "No AI for player %d" without an AI.
void DumpAIVars(int32_t idPlayer, const char* prefix);
// "Player %d AI: \"%s\", difficulty: %d" or "No AI for player %d".
void DumpAIPlayer(int32_t idPlayer);
// True when the running script belongs to the local player's AI.
bool IsAIShow();
