/*
 * Posts, delivers and cancels timed messages. Each call goes through NetTimerQueue() and
 * NetTimerNow(), so a queue and clock set by SetNetTimerQueue serve all of them from then on;
 * messages posted earlier stay in the queue they were posted to.
 */
#include "net/net_timer.h"

#include <memory>

#include "foundation/message_heap.h"
#include "os/time.h"

namespace {

CMessageHeap* g_queue = nullptr;
NetTimerClockFn g_clock = nullptr;
uint32_t g_sequence = 0;

CMessageHeap* OwnQueue() {
  static std::unique_ptr<CMessageHeap> own(new CMessageHeap(64, 1));
  return own.get();
}

}  // namespace

void SetNetTimerQueue(CMessageHeap* queue, NetTimerClockFn clock) {
  g_queue = queue;
  g_clock = clock;
}

CMessageHeap* NetTimerQueue() { return g_queue ? g_queue : OwnQueue(); }

uint32_t NetTimerNow() { return g_clock ? g_clock() : os::TickCountMs(); }

void NetRunTimers() { NetTimerQueue()->ProcessUntil(NetTimerNow(), -1); }

const char* NetPostTimer(CMsgHandler* handler, uint32_t id, uint32_t delayMs) {
  HeapMessage m;
  m.target.kind = kMsgAddrHandler;
  m.target.ptr = reinterpret_cast<uintptr_t>(handler);
  m.id = id;
  m.sentTime = NetTimerNow();
  // The unsigned sum wraps with the clock: 32 ms after 0xFFFFFFF0 is 0x10.
  m.dueTime = m.sentTime + delayMs;
  m.sequence = ++g_sequence;
  return NetTimerQueue()->Post(m);
}

void NetCancelTimer(CMsgHandler* handler, uint32_t id) {
  NetTimerQueue()->CancelByHandler(reinterpret_cast<uintptr_t>(handler), id);
}
