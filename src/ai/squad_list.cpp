/*
 * Hands out slots of one static table by index and lets callers fill, walk, free and persist the
 * lists behind them. AllocSquadList marks a slot, AppendSquad creates its deque on the first
 * entry, and FreeSquadList deletes the deque so the slot can be taken again. Saving and loading
 * share PersistSlot, so both directions follow one field order.
 */
#include "ai/squad_list.h"

#include "persist/persist_stream.h"

namespace {

// The registry lives for the program; its destructor frees what is left at exit.
struct SquadListRegistry {
  TZNSquadListSlot slots[kSquadListSlots];
  ~SquadListRegistry() {
    for (TZNSquadListSlot& slot : slots) delete slot.list;
  }
};

SquadListRegistry g_registry;

void PersistSlot(CZNPersistStream* s, TZNSquadListSlot* slot) {
  TPersistSection section(s, "squadlist");
  s->PersistInt(&slot->inUse, "valid");
  if (s->IsLoading()) {
    delete slot->list;
    slot->list = nullptr;
    slot->cursor = 0;
    uint32_t count = 0;
    s->PersistDword(&count, "count");
    // Each entry takes 2 bytes; checking first keeps a bad count from driving the loop.
    s->CheckCount(count, 2);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t ref = 0;
      s->PersistWord(&ref, "squad");
      if (!slot->list) slot->list = new std::deque<uint32_t>;
      slot->list->push_back(ref);
    }
  } else {
    uint32_t count = slot->list ? static_cast<uint32_t>(slot->list->size()) : 0;
    s->PersistDword(&count, "count");
    if (slot->list) {
      for (uint32_t ref : *slot->list) {
        // 16 bits hold a whole reference, 4 for the player and 12 for the index.
        uint16_t word = static_cast<uint16_t>(ref);
        s->PersistWord(&word, "squad");
      }
    }
  }
  // The cursor is present only for an in-use slot with a list, so flag and list must be known
  // before this test.
  if (slot->inUse && slot->list) {
    TPersistXmlSection iter(s, "iter");
    const uint32_t length = static_cast<uint32_t>(slot->list->size());
    // When saving 3 entries, a cursor of 5 is written as 3.
    uint32_t index = slot->cursor < length ? slot->cursor : length;
    s->PersistDword(&index, "index");
    // A cursor beyond the list's end stops at the end.
    if (s->IsLoading()) slot->cursor = index < length ? index : length;
  }
}

}  // namespace

int32_t AllocSquadList() {
  for (int32_t i = 0; i < kSquadListSlots; ++i) {
    TZNSquadListSlot& slot = g_registry.slots[i];
    if (slot.inUse) continue;
    slot.inUse = 1;
    // FreeSquadList leaves the old cursor, so it is reset here.
    slot.cursor = 0;
    return i;
  }
  return -1;
}

TZNSquadListSlot* GetSquadList(int32_t index) {
  if (index < 0 || index >= kSquadListSlots) return nullptr;
  return &g_registry.slots[index];
}

void FreeSquadList(int32_t index) {
  TZNSquadListSlot* slot = GetSquadList(index);
  if (!slot) return;
  delete slot->list;
  slot->list = nullptr;
  slot->inUse = 0;
}

void AppendSquad(int32_t index, uint32_t squadRef) {
  TZNSquadListSlot* slot = GetSquadList(index);
  if (!slot) return;
  if (!slot->list) slot->list = new std::deque<uint32_t>;
  slot->list->push_back(squadRef);
}

void PersistSquadLists(CZNPersistStream* stream) {
  TPersistSection section(stream, "squadlists");
  for (TZNSquadListSlot& slot : g_registry.slots) PersistSlot(stream, &slot);
}

void FreeAllSquadLists() {
  for (int32_t i = 0; i < kSquadListSlots; ++i) {
    FreeSquadList(i);
    g_registry.slots[i].cursor = 0;
  }
}

int32_t CountSquadListsInUse() {
  int32_t n = 0;
  for (const TZNSquadListSlot& slot : g_registry.slots) n += slot.inUse != 0;
  return n;
}
