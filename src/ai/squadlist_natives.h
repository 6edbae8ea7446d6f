// The AI script functions on squad lists (script type SquadList): walking a
// list with its cursor, its size and summed strength, locking its squads,
// adding to it, selecting its units, and Squadize, which re-forms a set of
// units into fresh squads and hands them back as a list.
//
// A SquadList value is an index into the squad-list registry (squad_list.h),
// -1 none. An index is in range when it names a registry slot; a list is
// live when its slot is in use and its cursor is not at the end. IsValid,
// Rewind, Next, Lock, Unlock and Add test the range only; the others test
// liveness (or the parts of it that they name). A slot that is in range but
// no longer in use (its list released) is no list: it has no entries.
//
// Each handler pops its arguments (the last first) and pushes one result of
// the row's type (none for void).
#pragma once

#include <cstdint>

struct ScriptStack;

int32_t AISquadListIsValid(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListEOL(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListRewind(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListNext(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListCur(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListSize(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListEval(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListLock(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListUnlock(ScriptStack* s, const uint8_t* arg);
// void (SquadList*, Squad): a variable that names no slot gets a new list.
int32_t AISquadListAdd(ScriptStack* s, const uint8_t* arg);
int32_t AISquadListSelect(ScriptStack* s, const uint8_t* arg);
// "void, ObjList ol, SquadList *sl, int nState"
int32_t AISquadize(ScriptStack* s, const uint8_t* arg);

// Squadize's work: releases the list `*listId` names, takes a new one,
// re-forms the existing units of `handles` into fresh squads with `state`
// and stores the new list's id (-1 when the registry is full: nothing is
// re-formed).
void SquadizeIntoList(const uint16_t* handles, uint32_t count, int32_t* listId, uint16_t state);
