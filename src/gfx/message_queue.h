// CMessageQueue: the program's one timed window message queue.
//
// A CMessageHeap (message_heap.h) that also delivers records addressed to
// windows (kind kMsgAddrWindow) to the target window's OnMessage. The
// application shell creates it with 1,024 slots and room for 10 filters
// before the system object, which drives it (ProcessUntil at most 100 due
// messages per pump pass). Times are milliseconds of the platform tick, not
// game time. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/message_heap.h"

class CMessageQueue : public CMessageHeap {
 public:
  static constexpr uint32_t kCapacity = 1024;
  static constexpr uint16_t kFilters = 10;

  CMessageQueue(uint32_t capacity, uint16_t filters) : CMessageHeap(capacity, filters) {}
  ~CMessageQueue() override;

  // Kind kMsgAddrWindow: the target window's OnMessage answer (0 for a null
  // target); every other kind is delivered as CMessageHeap does.
  int32_t Dispatch(HeapMessage* msg) override;
};
