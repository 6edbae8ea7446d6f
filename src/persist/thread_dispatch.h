// Thread ids of the persistent classes and the shared pieces of their
// OnThread dispatchers.
//
// Thread ids are small integers per class; they are part of saved games,
// since thread records are saved with their ids. Every dispatcher compares
// the record's id with its class's ids and runs the matching operation.
// Other ids either pass on to the base class's dispatcher (the script
// threads of CZNScriptable, or nothing at a CZNThreadable base) or are
// reported as invalid. kInvalidThreadId is never scheduled; every dispatcher
// reports it, so it cannot reach a base class.
//
// A class writes its dispatcher as a table and one call:
//
//   const ThreadHandler<CZNUnit> kUnitThreads[] = {
//       {kThreadMapObjAnim, &CZNUnit::AnimThread}, {kThreadUnitFeed, &CZNUnit::FeedThread}, ...};
//   void CZNUnit::OnThread(ThreadRecord* r) {
//     if (!DispatchThread(this, r, kUnitThreads, OtherThreads::PassOn)) ScriptThreadProcess(r);
//   }
//
// Handlers that are virtual operations are reached through the member
// pointer's virtual call, so a derived class may replace them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "persist/thread_manager.h"

// The reserved invalid id (305419896).
constexpr uint32_t kInvalidThreadId = 0x12345678;

// Every thread id of the persistent classes: name and id. Ids are distinct
// across classes.
#define DM_THREAD_IDS(X)                                                                   \
  X(AIOrder, 1) X(SettlementProduction, 3) X(SettlementRepair, 4) X(SettlementGrowth, 5)  \
  X(SettlementDecline, 7) X(SettlementMarker, 8) X(SettlementMilitary, 9)                 \
  X(SettlementLoyalty, 10) X(ExplorationUpdate, 13) X(FogTick, 17) X(FeedbackHide, 18)    \
  X(FeedbackFollow, 19) X(ConvFeedbackFollow, 22) X(ConvFeedbackExpire, 23)               \
  X(CFBManUpdate, 24) X(MapObjAnim, 27) X(HeroLevelUp, 28) X(UnitFeed, 31)                \
  X(DecorAnim, 56) X(VisualAnim, 57) X(WaterSteps, 66)                                    \
  X(GhostScan, 33) X(SquadLook, 40) X(ItemHolderRegenerate, 44) X(AdvAreaPartyExit, 50)   \
  X(CatapultShotFlight, 51) X(GateMove, 52) X(ShipRepair, 53) X(BuildingFireSmoke, 58)    \
  X(FireSmokePointBurn, 59) X(OutpostPlaceTowers, 61) X(QueryCompact, 62)                 \
  X(ScriptObjRescue, 63) X(TeamStatusUpdate, 64) X(SelectionHighlight, 65)                \
  X(WagonRefresh, 71)                                                                     \
  X(ArrowShotFlight, 255) X(FlyingUnitAltitude, 256) X(UnitClearMagicDamage, 371)         \
  X(GlobalSpellsUpdate, 388)

#define DM_THREAD_ID_CONSTANT(name, id) kThread##name = id,
enum ThreadIds : uint32_t { DM_THREAD_IDS(DM_THREAD_ID_CONSTANT) };
#undef DM_THREAD_ID_CONSTANT

// The table name of a thread id ("MapObjAnim"), or null for an id outside
// the table (script slots, the invalid id).
const char* GetThreadIdName(uint32_t id);

// When the log's errors are on: "\r\n " and "Invalid thread ID: %d" with the
// id. Nothing else happens; the manager then frees the record like any
// finished one unless something rescheduled it.
void ReportInvalidThreadId(uint32_t id);

// What a dispatcher does with an id that is not its class's.
enum class OtherThreads {
  PassOn,  // to the base dispatcher (the invalid id is still reported)
  Report,  // reported as invalid
};

template <class T>
struct ThreadHandler {
  uint32_t id;
  void (T::*run)(ThreadRecord* record);
};

// Runs the handler whose id is the record's and answers true. Otherwise
// reports the id (under Report, or when it is kInvalidThreadId) and answers
// true, or answers false: the caller passes the record to its base
// dispatcher.
template <class T, size_t N>
bool DispatchThread(T* object, ThreadRecord* record, const ThreadHandler<T> (&table)[N],
                    OtherThreads other) {
  for (const ThreadHandler<T>& handler : table) {
    if (handler.id == record->threadId) {
      (object->*handler.run)(record);
      return true;
    }
  }
  if (other == OtherThreads::Report || record->threadId == kInvalidThreadId) {
    ReportInvalidThreadId(record->threadId);
    return true;
  }
  return false;
}
