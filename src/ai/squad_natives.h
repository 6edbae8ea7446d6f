// The AI script functions on squads: reading a squad's fields and its
// members' sums, commanding its members, queueing its send order, finding
// its food supply and weighing it for a hero.
//
// A Squad value is a 16-bit reference (bits 0-3 the player index, bits 4-15
// the index in that player's army table; 0 none). A value that names no
// squad (no army, an index past the table) makes every reading function
// answer 0 (Squad::Leader no object, Squad::pos (-1, -1), Squad::Units an
// empty list) and every changing or commanding function do nothing. Members
// whose objects are gone are skipped by every sum and walk. Player numbers
// of the script interface are 1 to 16.
//
// Each handler pops its arguments (the last first), releases the strings and
// lists among them, and pushes one result of the row's type (none for void).
#pragma once

#include <cstdint>

struct ScriptStack;

// int (int): entries of the player's squad table, placeholder included.
int32_t AINumSquads(ScriptStack* s, const uint8_t* arg);
// Squad (int, int): ((player - 1) AND 15) OR (index << 4), cut to 16 bits.
int32_t AIGetSquad(ScriptStack* s, const uint8_t* arg);
int32_t AIUnitGetSquad(ScriptStack* s, const uint8_t* arg);
int32_t AISquadPlayer(ScriptStack* s, const uint8_t* arg);
int32_t AISquadNo(ScriptStack* s, const uint8_t* arg);
int32_t AISquadEval(ScriptStack* s, const uint8_t* arg);
int32_t AISquadState(ScriptStack* s, const uint8_t* arg);
// void (Squad, int)
int32_t AISquadSetState(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSize(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSrcGAIKA(ScriptStack* s, const uint8_t* arg);
int32_t AISquadDestGAIKA(ScriptStack* s, const uint8_t* arg);
int32_t AISquadGAIKAIn(ScriptStack* s, const uint8_t* arg);
int32_t AISquadLeader(ScriptStack* s, const uint8_t* arg);
int32_t AISquadUnits(ScriptStack* s, const uint8_t* arg);
// "void, Squad sq, int nState, int nSetFlags, int nClrFlags": state and
// flags, also for an SF_NOAI squad.
int32_t AISquadSetStateFlags(ScriptStack* s, const uint8_t* arg);
int32_t AISquadClrCmd(ScriptStack* s, const uint8_t* arg);
// The three Squad::SetCmd forms: no argument, a point, an object.
int32_t AISquadSetCmd(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSetCmdPoint(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSetCmdObj(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSiege(ScriptStack* s, const uint8_t* arg);
int32_t AIObjListSiege(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSendTo(ScriptStack* s, const uint8_t* arg);
int32_t AISquadAIDest(ScriptStack* s, const uint8_t* arg);
int32_t AISquadOrderDest(ScriptStack* s, const uint8_t* arg);
int32_t AISquadDelOrder(ScriptStack* s, const uint8_t* arg);
int32_t AISquadGetFlags(ScriptStack* s, const uint8_t* arg);
int32_t AISquadTestFlags(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSetFlags(ScriptStack* s, const uint8_t* arg);
int32_t AISquadLock(ScriptStack* s, const uint8_t* arg);
int32_t AISquadUnlock(ScriptStack* s, const uint8_t* arg);
int32_t AISquadLastFightTime(ScriptStack* s, const uint8_t* arg);
int32_t AISquadInHolder(ScriptStack* s, const uint8_t* arg);
int32_t AISquadPos(ScriptStack* s, const uint8_t* arg);
int32_t AISquadHealth(ScriptStack* s, const uint8_t* arg);
int32_t AISquadMaxHealth(ScriptStack* s, const uint8_t* arg);
int32_t AISquadFood(ScriptStack* s, const uint8_t* arg);
int32_t AISquadFoodComing(ScriptStack* s, const uint8_t* arg);
int32_t AISquadSendFoodWagon(ScriptStack* s, const uint8_t* arg);
int32_t AISquadEvalAttach(ScriptStack* s, const uint8_t* arg);
int32_t AISquadCount(ScriptStack* s, const uint8_t* arg);
int32_t AISquadHasFreedom(ScriptStack* s, const uint8_t* arg);

// The squad's last attacker for Squad::GetLastAttacker (the game's late
// script functions reach it through its AI hooks): 0xFFFF for none or for a
// value that names no squad.
uint16_t GetSquadLastAttacker(int32_t squadRef);

// The food on its way to the squad: the loads of the food wagons of the
// player's peaceful squads whose running order is an object order aimed at
// a unit of this squad. 0 for no squad.
int32_t SquadFoodComing(uint32_t squadRef);
// Sends a food wagon (a free one of the player's peaceful squads, or a new
// one from the nearest settlement with food) to follow the squad's leader;
// true when a wagon was given the order.
bool SendSquadFoodWagon(uint32_t squadRef, int32_t maxAmount, int32_t maxDistance);
// Score for attaching a hero's squad to the squad (0 when `hero` is no
// hero with a squad of at most 50 members).
int32_t EvalSquadAttach(uint32_t squadRef, uint16_t hero, int32_t n);
