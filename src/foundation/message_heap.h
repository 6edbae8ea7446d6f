// The time-ordered message queue: fixed records carrying a target, a sender,
// a message id, two parameters and a due time.
//
// Messages are posted with a due time and delivered, earliest first, when the
// owner processes the queue up to the current time; a message can also be
// delivered at once (`FilterAndDispatch`). Order is strictly by (due time,
// sequence number): posters that number their messages from one counter get
// first-posted-first-delivered among equal due times. Both are 32-bit
// counters that wrap around and are compared by their signed difference, so
// a message due just past the wrap of the millisecond tick comes after one
// due just before it (pending times lie within 2^31 ms of each other). Before
// delivery a message passes the filters, highest priority first; any filter
// may consume it.
//
// Cancelling never reorders the heap: it marks a message with target kind 0;
// such a message is skipped at delivery (filters do not see it) and freed when
// popped or when the heap compacts. A post into a full heap first compacts
// (frees cancelled messages) and doubles the capacity only when nothing could
// be freed.
//
// Ownership: the heap owns a message from `Post` until it is freed after
// delivery, by `Compact` or by the destructor. A message given to
// `FilterAndDispatch` directly stays the caller's. Main thread only.
//
// Error names: ERR_MHFULLHEAP (a message record cannot be allocated),
// ERR_ALLOCFAIL (no heap storage), ERR_UNKNOWN (the heap or the filter array
// is full, or a filter to remove is missing), ERR_BADPARAMS (null filter).
#pragma once

#include <cstdint>

#include "foundation/ptr_heap.h"

extern const char ERR_MHFULLHEAP[];

// Kinds of message address.
enum : uint16_t {
  kMsgAddrCancelled = 0,  // cancelled or empty
  kMsgAddrCallback = 2,   // a MsgCallbackFn
  kMsgAddrHandler = 3,    // a CMsgHandler
  kMsgAddrSystem = 8,     // the platform system object (as sender)
  kMsgAddrMainWindow = 9, // a main window (as sender)
  kMsgAddrWindow = 16,    // a window, delivered by the window message queue
};

// A message address: a kind and a pointer-sized value (the callback, handler
// object or window).
struct TMsgAddress {
  uint16_t kind = kMsgAddrCancelled;
  uintptr_t ptr = 0;
};

// One message record. Posters fill in every field; times are milliseconds of
// the platform tick.
struct HeapMessage {
  TMsgAddress target;
  TMsgAddress sender;
  uint32_t id = 0;
  uintptr_t param1 = 0;
  uintptr_t param2 = 0;
  uint32_t sentTime = 0;
  uint32_t dueTime = 0;
  uint32_t sequence = 0;
};

// Target of kind 2: called with the message; its answer is the delivery's.
typedef int32_t (*MsgCallbackFn)(HeapMessage* msg);

// Target of kind 3.
class CMsgHandler {
 public:
  virtual ~CMsgHandler() = default;
  virtual int32_t OnHeapMessage(HeapMessage* msg) = 0;
};

// Filter: answers 0 when it consumed the message (`*result` is then the
// delivery's result), nonzero to pass it on.
typedef int32_t (*MsgFilterFn)(HeapMessage* msg, int32_t* result);

class CMessageHeap {
 public:
  // A heap of `heapCapacity` slots (taken as a 16-bit number) and room for
  // `filterCapacity` filters; no filters.
  CMessageHeap(uint32_t heapCapacity, uint16_t filterCapacity);
  // Frees the pending messages, the filter array and the heap storage. A
  // derived class that overrides AllocMsg/FreeMsg calls Clear() in its own
  // destructor.
  virtual ~CMessageHeap();
  CMessageHeap(const CMessageHeap&) = delete;
  CMessageHeap& operator=(const CMessageHeap&) = delete;

  // Delivers one message to its target: kind 2 calls the callback, kind 3
  // the handler object; their answer is returned. Any other kind answers 0.
  virtual int32_t Dispatch(HeapMessage* msg);
  // Delivers, earliest first, the messages due at or before `time`
  // (wrapping order), at most `maxCount` of them (negative: no limit); each is
  // filtered, dispatched and freed. Answers the number of messages taken from
  // the heap (cancelled ones included).
  virtual uint32_t ProcessUntil(uint32_t time, int32_t maxCount);
  // Due time of the first message (cancelled or not), 0 when empty.
  virtual uint32_t NextTime();
  // Cancels the message in heap slot `index` (1 to GetCount()); an index
  // outside that range does nothing.
  virtual void Cancel(uint32_t index);
  // In every pending message a target equal to `key` cancels the message and
  // a sender equal to it clears the sender. Answers the number of messages
  // cancelled. A key of 0 does nothing.
  virtual uint32_t CancelByKey(uintptr_t key);
  // Inserts the filter before the first one of a priority not higher, so
  // among equal priorities the newest runs first.
  virtual const char* AddFilter(MsgFilterFn filter, int32_t priority);
  // Removes the first filter with that function.
  virtual const char* RemoveFilter(MsgFilterFn filter);
  // Queues a copy of the message. A message of target kind 0 is ignored
  // (success).
  virtual const char* Post(const HeapMessage& msg);
  // Delivers a message at once: a cancelled one answers 0; otherwise each
  // filter in order sees it until one consumes it, else Dispatch delivers it.
  // The message is not freed.
  virtual int32_t FilterAndDispatch(HeapMessage* msg);
  // One message record, or null.
  virtual HeapMessage* AllocMsg();
  virtual void FreeMsg(HeapMessage* msg);
  // Frees every cancelled message and rebuilds the heap; then, when the heap
  // is still full, doubles its capacity.
  virtual void Compact();

  // Like CancelByKey, limited to the messages whose id equals `id`. Answers
  // the number of messages cancelled.
  uint32_t CancelByHandler(uintptr_t handler, uint32_t id);
  // The message in heap slot `index` (1 to GetCount()), or null.
  HeapMessage* GetAt(uint32_t index) const;
  uint32_t GetCount() const { return m_heap.Count(); }
  uint32_t GetCapacity() const { return m_heap.Capacity(); }
  // Frees every pending message.
  void Clear();

  // The delivery order: -1 when `a` comes before `b` (earlier due time, or
  // equal due times and earlier sequence number, both in wrapping order), 1
  // after, 0 equal.
  static int16_t Compare(const HeapMessage* a, const HeapMessage* b);

 private:
  struct Filter {
    int32_t priority;
    MsgFilterFn fn;
  };

  CPtrHeap m_heap;
  Filter* m_filters = nullptr;
  uint16_t m_filterCapacity = 0;
  uint16_t m_filterCount = 0;
};
