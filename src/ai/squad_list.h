// The squad-list registry: the program-wide table of 1024 lists of squad
// references behind the script type SquadList. A SquadList value is only a
// slot index (0 to 1023, -1 none), so script variables copy it cheaply and a
// list lives as long as its slot is in use.
//
// A slot holds its list (null until the first entry since it was last
// freed), a cursor for the scripts' walks (an entry position; it may equal
// the list's length, the end) and the in-use flag. The registry belongs to
// the program, not to a game: nothing clears it between games, and loading a
// saved game replaces all 1024 slots.
#pragma once

#include <cstdint>
#include <deque>

class CZNPersistStream;

constexpr int32_t kSquadListSlots = 1024;

struct TZNSquadListSlot {
  std::deque<uint32_t>* list = nullptr;  // owned; null while it has no entry
  uint32_t cursor = 0;                   // entries in front of the cursor
  int32_t inUse = 0;                     // 1 while a script value or the order queue owns it
};

// Takes the first free slot in index order with its cursor at the front;
// -1 when all 1024 are in use.
int32_t AllocSquadList();
// The slot of an index, or null for an index outside 0..1023.
TZNSquadListSlot* GetSquadList(int32_t index);
// Deletes the slot's list and frees the slot; nothing for an invalid index.
void FreeSquadList(int32_t index);
// Appends the reference at the back, creating the list when absent; nothing
// for an invalid index.
void AppendSquad(int32_t index, uint32_t squadRef);
// Saves or loads all 1024 slots (section "squadlists"). Loading checks every
// count against the bytes left and clamps a cursor to its list
// ("INVALIDFORMAT" through CZNPersistException for a count too large).
void PersistSquadLists(CZNPersistStream* stream);
// Frees every slot and its list (the AI's shutdown, after its AIs are gone).
void FreeAllSquadLists();
// Number of slots in use (tests, the headless summary).
int32_t CountSquadListsInUse();
