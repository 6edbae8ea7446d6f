/*
 * Turns the thread id table into a name lookup and logs ids that a dispatcher rejects.
 */
#include "persist/thread_dispatch.h"

#include "foundation/log.h"

const char* GetThreadIdName(uint32_t id) {
  switch (id) {
// Each table entry becomes one case: 27 returns "MapObjAnim".
#define DM_THREAD_ID_NAME(name, value) \
  case value:                          \
    return #name;
    DM_THREAD_IDS(DM_THREAD_ID_NAME)
#undef DM_THREAD_ID_NAME
    default:
      return nullptr;
  }
}

void ReportInvalidThreadId(uint32_t id) {
  GetLog()->Error("Invalid thread ID: %d", static_cast<int32_t>(id));
}
