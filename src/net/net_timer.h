// Timed callbacks of the network set-up (session shell pings, search
// time-outs, listing waits): a message heap and a millisecond clock. The
// program points them at the system's timed message queue and its tick;
// without that they use a queue of their own on the platform tick, which
// NetRunTimers delivers. Tests and tools step the clock to run time-outs
// exactly. Main thread only.
#pragma once

#include <cstdint>

class CMessageHeap;
class CMsgHandler;

typedef uint32_t (*NetTimerClockFn)();

// Null queue: the built-in one; null clock: the platform tick.
void SetNetTimerQueue(CMessageHeap* queue, NetTimerClockFn clock);
CMessageHeap* NetTimerQueue();
uint32_t NetTimerNow();
// Delivers the messages of the timer queue due now.
void NetRunTimers();
// Posts message `id` to `handler`, due `delayMs` from now. Null or an error
// name.
const char* NetPostTimer(CMsgHandler* handler, uint32_t id, uint32_t delayMs);
// Cancels the handler's pending messages of that id.
void NetCancelTimer(CMsgHandler* handler, uint32_t id);
