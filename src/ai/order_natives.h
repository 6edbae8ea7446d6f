// The AI script functions that queue orders in the running AI's order
// queue: AIO_SendSquad (a send order for one of the running player's
// squads) and AIO_Train (a training order). Both act for the player of the
// running AI script and do nothing outside one; AIO_Train also nothing for
// a settlement index beyond the map's table. AIGetPlayer answers that
// player's number counted from 1 (0 outside an AI script, or when the
// player has no AI).
#pragma once

#include <cstdint>

struct ScriptStack;

// "void, int nSquad, int nGAIKA, int nWeight"
int32_t AIOSendSquadScript(ScriptStack* stack, const uint8_t* arg);
// "void, int nSetIdx, str UnitType, int nCount, int nWeight"
int32_t AIOTrainScript(ScriptStack* stack, const uint8_t* arg);

// "int"
int32_t AIGetPlayerScript(ScriptStack* stack, const uint8_t* arg);

// Gives the three rows of the AI script table their handlers.
void InstallOrderNatives();
