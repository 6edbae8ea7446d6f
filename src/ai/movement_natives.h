// The AI script functions that move a squad past what the order queue does
// by itself: a detour through a neighbouring zone (Squad::CalcGoAround), a
// short trip of the squad's hero to the nearest items (TakeNearbyItems),
// items used without a target, the choice and use of a teleport, an
// assault through a broken gate and the readying of a transport ship. All
// of them give orders as ordinary object commands in the members' queues.
//
// A detour keeps what a unit was doing: the detour command runs at once
// and a copy of the interrupted command follows it; commands queued behind
// the interrupted one are dropped. While the functions re-order a squad
// its lock bit (SF_LOCK) is set, and the squad's previous flag word is
// back when they return.
//
// Missing squads, leaders, objects or global AI give false, no object or
// nothing, without side effects. Each handler pops its arguments (the last
// first), releases its strings and pushes one result of the row's type.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

struct ScriptStack;
class CZNScriptObj;
class CZNShip;
class TZNSquad;
struct TBoardFilter;

// The point c map units beyond P on the ray from Q through P (a negative c
// gives a point before P): with d the integer root of the squared distance
// from Q to P, Q + (P - Q) * (c + d) / d per axis, in 64 bits and truncated
// toward zero. P itself when P equals Q (there is no ray).
TPoint PointBeyond(TPoint p, TPoint q, int32_t c);

// --- the natives' work, for native callers and tests ---

// Squad::CalcGoAround: sends the members to the centre of the neighbour
// zone chosen as a detour and makes it the squad's SrcGAIKA; false when
// nothing was chosen (no squad, leader, global AI or neighbour; already in
// the destination; "CheckMAIKA.vs" refused every candidate).
bool SquadCalcGoAround(TZNSquad* squad);
// Squad::TakeNearbyItems: the hero leader fetches the items of the nearest
// item holder within `range` first; true when ordered.
bool SquadTakeNearbyItems(TZNSquad* squad, int32_t range);
// Obj::UseItem: uses the object's item of that type when it needs no
// target; true when the use succeeded.
bool ObjUseItemByName(CZNScriptObj* object, const char* name);
// FindTeleport: the teleport handle that shortens the way from src to dst
// most (0xFFFF none). `player` is the index 0..15 (the script function
// takes the number 1-16 and finds nothing for another number); a zone the
// player's AI keeps a record of must be explored.
uint16_t FindTeleportFor(int32_t player, TPoint src, TPoint dst);
// Squad::UseTeleport: every member to the teleport's approach point (for
// "move", "advance" or "sneak"), through it, then `cmd` to pt.
bool SquadUseTeleport(TZNSquad* squad, uint16_t teleport, uint16_t state, const char* cmd, TPoint pt);
// Squad::InvadeThroughGate: for a gate below a twentieth of its health,
// every member advances to it and captures its settlement's central
// building.
void SquadInvadeThroughGate(TZNSquad* squad, uint16_t gate, uint16_t state);
// PrepareAiTransportShip: the player's (1-16) ship over the one sea area
// between two land areas, given the transport order; null when none.
CZNShip* PrepareTransportShip(uint32_t lsaSrc, uint32_t lsaDst, int32_t idPlayer, const char* cmd, TPoint pt);

// --- handlers of the script rows ---
int32_t AISquadCalcGoAround(ScriptStack* s, const uint8_t* arg);
int32_t AISquadTakeNearbyItems(ScriptStack* s, const uint8_t* arg);
int32_t AIObjHasItem(ScriptStack* s, const uint8_t* arg);
int32_t AIObjUseItem(ScriptStack* s, const uint8_t* arg);
int32_t AIFindTeleport(ScriptStack* s, const uint8_t* arg);
int32_t AISquadUseTeleport(ScriptStack* s, const uint8_t* arg);
int32_t AISquadInvadeThroughGate(ScriptStack* s, const uint8_t* arg);
int32_t AIPrepareAiTransportShip(ScriptStack* s, const uint8_t* arg);
