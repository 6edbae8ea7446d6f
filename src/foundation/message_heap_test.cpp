/*
 * Checks the message queue from posting to destruction, and then the pointer heap it is built on.
 * Targets and filters append what they see to global logs, which the tests compare with the exact
 * expected order; the fixture empties these logs before each test. Answers are chosen so that a
 * target's result, a filter's result and a skipped delivery can be told apart. The allocator's
 * failure switch and block count serve to check the error paths and ownership.
 */
#include "foundation/message_heap.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/mem_allocator.h"
#include "foundation/object.h"

namespace {

// What the targets and filters saw, in order.
std::vector<std::pair<uint32_t, uint32_t>> g_delivered;  // (due time, sequence)
std::vector<int> g_filterCalls;

// The offset of 1000 keeps this answer distinct from the 0 of an undelivered message and the -7 of
// the consuming filter.
int32_t Record(HeapMessage* msg) {
  g_delivered.emplace_back(msg->dueTime, msg->sequence);
  return static_cast<int32_t>(msg->sequence) + 1000;
}

// Builds a message that Record will log. The sender, parameters and sent time keep their zero
// defaults, since delivery order does not depend on them.
HeapMessage Msg(uint32_t due, uint32_t seq, uint32_t id = 1) {
  HeapMessage m;
  m.target = {kMsgAddrCallback, reinterpret_cast<uintptr_t>(&Record)};
  m.id = id;
  m.dueTime = due;
  m.sequence = seq;
  return m;
}

class MessageHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_delivered.clear();
    g_filterCalls.clear();
  }
};

using Seq = std::vector<std::pair<uint32_t, uint32_t>>;

}  // namespace

TEST_F(MessageHeapTest, DeliversByDueTimeThenSequence) {
  CMessageHeap heap(16, 4);
  // The sequence numbers are deliberately out of posting order: ties at due time 10 must be
  // settled by the number in the message, not by the order of the calls.
  for (const HeapMessage& m : {Msg(10, 5), Msg(10, 3), Msg(10, 4), Msg(5, 9)})
    ASSERT_EQ(heap.Post(m), nullptr);
  EXPECT_EQ(heap.NextTime(), 5u);
  EXPECT_EQ(heap.ProcessUntil(100, -1), 4u);
  EXPECT_EQ(g_delivered, (Seq{{5, 9}, {10, 3}, {10, 4}, {10, 5}}));
  EXPECT_EQ(heap.NextTime(), 0u);
}

TEST_F(MessageHeapTest, ProcessUntilStopsAtTimeAndCount) {
  CMessageHeap heap(16, 4);
  for (const HeapMessage& m : {Msg(11, 1), Msg(10, 2), Msg(9, 3), Msg(10, 4)}) heap.Post(m);
  // Three messages are due by 10, at 9, 10 and 10, but the count stops the call after two. The
  // next call takes the remaining one and leaves the message due at 11.
  EXPECT_EQ(heap.ProcessUntil(10, 2), 2u);
  EXPECT_EQ(g_delivered, (Seq{{9, 3}, {10, 2}}));
  EXPECT_EQ(heap.ProcessUntil(10, -1), 1u);
  EXPECT_EQ(g_delivered.back(), (std::pair<uint32_t, uint32_t>{10, 4}));
  EXPECT_EQ(heap.GetCount(), 1u);  // the one due at 11
  EXPECT_EQ(heap.ProcessUntil(10, -1), 0u);
}

// The millisecond tick and the posting sequence are 32-bit counters that
// wrap around: a message due just past the wrap comes after those due just
// before it, and is not due until the clock has wrapped too.
TEST_F(MessageHeapTest, OrderAndDueTimesFollowTheClockAcrossItsWrap) {
  CMessageHeap heap(16, 4);
  for (const HeapMessage& m : {Msg(0x10, 1), Msg(0xFFFFFFF0u, 2), Msg(0, 0xFFFFFFFFu), Msg(0, 0), Msg(0xFFFFFFFFu, 3)})
    ASSERT_EQ(heap.Post(m), nullptr);
  EXPECT_EQ(heap.NextTime(), 0xFFFFFFF0u);
  // At 0xFFFFFFFE only the message due at 0xFFFFFFF0 is ready. Those due at 0 and 0x10 are
  // numerically smaller but lie ahead of the clock, so a plain unsigned comparison would deliver
  // them too soon.
  EXPECT_EQ(heap.ProcessUntil(0xFFFFFFFEu, -1), 1u);
  EXPECT_EQ(heap.ProcessUntil(0xFFFFFFFFu, -1), 1u);
  EXPECT_EQ(g_delivered, (Seq{{0xFFFFFFF0u, 2}, {0xFFFFFFFFu, 3}}));
  // Here 0 is a real due time, not the answer of an empty heap: three messages are still pending.
  EXPECT_EQ(heap.NextTime(), 0u);
  EXPECT_EQ(heap.ProcessUntil(0xF, -1), 2u);
  EXPECT_EQ(heap.ProcessUntil(0x10, -1), 1u);
  // At due time 0 the sequence 0xFFFFFFFF comes before 0, since the sequence wraps by the same
  // rule as the clock.
  EXPECT_EQ(g_delivered, (Seq{{0xFFFFFFF0u, 2}, {0xFFFFFFFFu, 3}, {0, 0xFFFFFFFFu}, {0, 0}, {0x10, 1}}));
}

// Many messages in a scrambled order come out sorted, also when delivery
// posts new messages into the heap.
TEST_F(MessageHeapTest, ScrambledPostsComeOutSorted) {
  CMessageHeap heap(4, 0);  // small: the heap grows on the way
  uint32_t s = 12345;
  Seq expected;
  for (uint32_t i = 0; i < 500; ++i) {
    s = s * 1103515245u + 12345u;
    // Only 50 due times for 500 messages, so many ties have to be settled by sequence. The largest
    // is 49, which is why processing up to 49 empties the heap.
    const uint32_t due = (s >> 16) % 50;
    ASSERT_EQ(heap.Post(Msg(due, i)), nullptr);
    expected.emplace_back(due, i);
  }
  // Plain pair ordering matches the heap's order here because none of these values comes near the
  // wrap.
  std::sort(expected.begin(), expected.end());
  heap.ProcessUntil(49, -1);
  EXPECT_EQ(g_delivered, expected);
}

namespace {

// The comma expression logs the call and then answers 1, which passes the message on. The two
// filters of priority 5 log different numbers so that their relative order shows.
int32_t PassAndLog5a(HeapMessage*, int32_t*) { return g_filterCalls.push_back(51), 1; }
int32_t PassAndLog5b(HeapMessage*, int32_t*) { return g_filterCalls.push_back(52), 1; }
int32_t PassAndLog9(HeapMessage*, int32_t*) { return g_filterCalls.push_back(9), 1; }
// Logs the call even when it passes the message on, so the log shows that it was reached.
int32_t ConsumeOdd(HeapMessage* m, int32_t* result) {
  g_filterCalls.push_back(1);
  if (m->sequence % 2 == 0) return 1;
  *result = -7;
  return 0;
}

}  // namespace

TEST_F(MessageHeapTest, FiltersRunByPriorityNewestFirstAndMayConsume) {
  CMessageHeap heap(8, 4);
  // The array grows as 5a; 5a, 1; 9, 5a, 1; and finally 9, 5b, 5a, 1, because the second filter of
  // priority 5 goes in front of the first.
  ASSERT_EQ(heap.AddFilter(PassAndLog5a, 5), nullptr);
  ASSERT_EQ(heap.AddFilter(ConsumeOdd, 1), nullptr);
  ASSERT_EQ(heap.AddFilter(PassAndLog9, 9), nullptr);
  ASSERT_EQ(heap.AddFilter(PassAndLog5b, 5), nullptr);

  HeapMessage even = Msg(0, 2);
  EXPECT_EQ(heap.FilterAndDispatch(&even), 1002);  // the target's answer
  EXPECT_EQ(g_filterCalls, (std::vector<int>{9, 52, 51, 1}));
  HeapMessage odd = Msg(0, 3);
  g_filterCalls.clear();
  EXPECT_EQ(heap.FilterAndDispatch(&odd), -7);  // consumed: the filter's result
  // Only the even message reached its target; consuming the odd one kept Dispatch from running.
  EXPECT_EQ(g_delivered, (Seq{{0, 2}}));

  // The array holds four filters; removal finds the first with that function.
  EXPECT_EQ(heap.AddFilter(PassAndLog9, 0), ERR_UNKNOWN);
  EXPECT_EQ(heap.AddFilter(nullptr, 0), ERR_BADPARAMS);
  EXPECT_EQ(heap.RemoveFilter(ConsumeOdd), nullptr);
  EXPECT_EQ(heap.RemoveFilter(ConsumeOdd), ERR_UNKNOWN);
  g_filterCalls.clear();
  // With the consuming filter gone, the same odd message reaches Record and answers 3 + 1000.
  EXPECT_EQ(heap.FilterAndDispatch(&odd), 1003);
  EXPECT_EQ(g_filterCalls, (std::vector<int>{9, 52, 51}));
}

TEST_F(MessageHeapTest, CancelledMessagesAreSkippedUnfiltered) {
  CMessageHeap heap(8, 2);
  heap.AddFilter(PassAndLog9, 9);
  heap.Post(Msg(3, 1));
  heap.Post(Msg(4, 2));
  ASSERT_EQ(heap.GetAt(1)->sequence, 1u);
  heap.Cancel(1);
  heap.Cancel(0);   // outside: nothing
  heap.Cancel(99);  // outside: nothing
  EXPECT_EQ(heap.NextTime(), 3u);  // still there until popped
  // Both messages count as taken from the heap, although only the one due at 4 is delivered.
  EXPECT_EQ(heap.ProcessUntil(10, -1), 2u);
  EXPECT_EQ(g_delivered, (Seq{{4, 2}}));
  // One entry, not two: the filter never saw the cancelled message.
  EXPECT_EQ(g_filterCalls, (std::vector<int>{9}));
  HeapMessage cancelled = Msg(0, 0);
  cancelled.target = {};
  EXPECT_EQ(heap.FilterAndDispatch(&cancelled), 0);
  // Posting a message of target kind 0 adds nothing.
  EXPECT_EQ(heap.Post(cancelled), nullptr);
  EXPECT_EQ(heap.GetCount(), 0u);
}

TEST_F(MessageHeapTest, CancelByKeyAndByHandler) {
  CMessageHeap heap(8, 0);
  int windowA = 0, windowB = 0;
  const uintptr_t a = reinterpret_cast<uintptr_t>(&windowA);
  const uintptr_t b = reinterpret_cast<uintptr_t>(&windowB);
  // The addresses of two local integers stand for windows. Cancelling compares only pointer values
  // and never follows them.
  auto windowMsg = [](uintptr_t target, uintptr_t sender, uint32_t id, uint32_t seq) {
    HeapMessage m;
    m.target = {kMsgAddrWindow, target};
    m.sender = {kMsgAddrWindow, sender};
    m.id = id;
    m.sequence = seq;
    return m;
  };
  heap.Post(windowMsg(a, b, 1, 0));
  heap.Post(windowMsg(b, a, 1, 1));
  heap.Post(windowMsg(b, b, 2, 2));
  heap.Post(windowMsg(a, a, 2, 3));

  // Sequence 3 is the only message with id 2 and target a. Sequence 1 names a as its sender but
  // has id 1, so that sender is kept.
  EXPECT_EQ(heap.CancelByHandler(a, 2), 1u);  // only (a, id 2)
  EXPECT_EQ(heap.CancelByKey(b), 2u);         // targets b: sequences 1 and 2
  EXPECT_EQ(heap.CancelByKey(0), 0u);
  // Cancelled messages still occupy their slots, so the walk meets all four. It switches on the
  // sequence because slot order is only partly sorted.
  for (uint32_t i = 1; i <= heap.GetCount(); ++i) {
    const HeapMessage* m = heap.GetAt(i);
    switch (m->sequence) {
      case 0:  // still for a, its sender b cleared
        EXPECT_EQ(m->target.kind, kMsgAddrWindow);
        EXPECT_EQ(m->sender.kind, kMsgAddrCancelled);
        EXPECT_EQ(m->sender.ptr, 0u);
        break;
      case 1:  // cancelled; sender a untouched
        EXPECT_EQ(m->target.kind, kMsgAddrCancelled);
        EXPECT_EQ(m->target.ptr, 0u);
        EXPECT_EQ(m->sender.ptr, a);
        break;
      default:
        EXPECT_EQ(m->target.kind, kMsgAddrCancelled);
    }
  }
}

namespace {

class Counter : public CMsgHandler {
 public:
  int32_t OnHeapMessage(HeapMessage* msg) override { return static_cast<int32_t>(msg->param1 * 2); }
};

// Posts one more message the first time it runs.
CMessageHeap* g_heap = nullptr;
// Reposts only for sequence 0; the new message has sequence 1 and goes to Record, so the chain
// ends there.
int32_t Repost(HeapMessage* msg) {
  Record(msg);
  if (msg->sequence == 0) g_heap->Post(Msg(msg->dueTime, 1));
  return 0;
}

}  // namespace

TEST_F(MessageHeapTest, DispatchToHandlerObjectsAndFromInsideDelivery) {
  CMessageHeap heap(2, 0);
  Counter counter;
  HeapMessage m;
  m.target = {kMsgAddrHandler, reinterpret_cast<uintptr_t>(&counter)};
  m.param1 = 21;
  EXPECT_EQ(heap.Dispatch(&m), 42);
  m.target.kind = kMsgAddrWindow;  // not this heap's kind
  EXPECT_EQ(heap.Dispatch(&m), 0);
  m.target = {kMsgAddrHandler, 0};
  // The kind is valid but the pointer is null, so the message counts as having no target.
  EXPECT_EQ(heap.Dispatch(&m), 0);

  g_heap = &heap;
  HeapMessage r = Msg(7, 0);
  // Replaces only the callback pointer; the kind set by Msg stays.
  r.target.ptr = reinterpret_cast<uintptr_t>(&Repost);
  heap.Post(r);
  // The new message is due at the same time 7, and the loop looks at the top again after each
  // delivery, so one call takes both.
  EXPECT_EQ(heap.ProcessUntil(7, -1), 2u);  // the reposted message is due too
  EXPECT_EQ(g_delivered, (Seq{{7, 0}, {7, 1}}));
  g_heap = nullptr;
}

TEST_F(MessageHeapTest, FullHeapReusesCancelledSlotsThenDoubles) {
  CMessageHeap heap(4, 0);
  for (uint32_t i = 0; i < 4; ++i) heap.Post(Msg(i, i));
  heap.Cancel(1);
  // The heap is full, so the post compacts first: the cancelled message due at 0 is freed, three
  // remain, and the new one fills the fourth slot without growth.
  ASSERT_EQ(heap.Post(Msg(9, 9)), nullptr);
  EXPECT_EQ(heap.GetCapacity(), 4u);  // the cancelled message made room
  EXPECT_EQ(heap.GetCount(), 4u);
  // Now nothing is cancelled, so compaction frees no slot and the capacity goes from 4 to 8.
  ASSERT_EQ(heap.Post(Msg(8, 8)), nullptr);
  EXPECT_EQ(heap.GetCapacity(), 8u);
  EXPECT_EQ(heap.GetCount(), 5u);
  heap.ProcessUntil(100, -1);
  EXPECT_EQ(g_delivered, (Seq{{1, 1}, {2, 2}, {3, 3}, {8, 8}, {9, 9}}));
  // A heap of capacity 0 grows on its first post.
  CMessageHeap empty(0x10000, 0);  // taken as 16 bits: 0
  EXPECT_EQ(empty.GetCapacity(), 0u);
  EXPECT_EQ(empty.Post(Msg(1, 1)), nullptr);
  EXPECT_EQ(empty.GetCount(), 1u);
}

TEST_F(MessageHeapTest, AllocationFailuresAreReportedWithoutLeaks) {
  const uint64_t blocks = CMemAllocator::BlocksInUse();
  {
    CMessageHeap heap(2, 0);
    // The heap still has room, so the first allocation the post makes is the record itself.
    CMemAllocator::FailAllocation(1);  // the message record
    EXPECT_EQ(heap.Post(Msg(1, 1)), ERR_MHFULLHEAP);
    heap.Post(Msg(1, 1));
    heap.Post(Msg(2, 2));
    // In a full heap the growth allocates before the record does, so the failure hits the growth.
    // The record is then allocated, refused by the full heap and freed again.
    CMemAllocator::FailAllocation(1);  // growing the full heap
    EXPECT_EQ(heap.Post(Msg(3, 3)), ERR_UNKNOWN);
    CMemAllocator::FailAllocation(0);
    EXPECT_EQ(heap.GetCount(), 2u);
    heap.Post(Msg(4, 4));  // pending at destruction: freed with the heap
  }
  // Equality covers both the refused messages and the ones still pending when the heap was
  // destroyed.
  EXPECT_EQ(CMemAllocator::BlocksInUse(), blocks);
}

namespace {

int16_t CompareInts(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return static_cast<int16_t>(x < y ? -1 : x > y ? 1 : 0);
}

int g_released = 0;
// Counts a release only when the user value is 0, so the final count also checks what the heap
// passes along when Init was given none.
void Release(void*, uintptr_t user) { g_released += user == 0; }

}  // namespace

TEST(PtrHeap, RebuildAfterNullingKeepsTheRestInOrder) {
  int values[20];
  // Since 7 and 20 share no factor, this yields each value from 0 to 19 once, starting 0, 7, 14,
  // 1.
  for (int i = 0; i < 20; ++i) values[i] = (i * 7) % 20;
  // Both rebuild modes must give the same output. The seven multiples of 3 are nulled, which
  // leaves 13 values.
  for (bool siftDown : {true, false}) {
    CPtrHeap heap;
    ASSERT_EQ(heap.Init(20, CompareInts, nullptr), nullptr);
    for (int& v : values) ASSERT_EQ(heap.Push(&v), nullptr);
    EXPECT_EQ(heap.Push(&values[0]), ERR_UNKNOWN);  // full
    for (uint32_t slot = 1; slot <= heap.Count(); ++slot)
      if (*static_cast<int*>(heap.At(slot)) % 3 == 0) heap.Set(slot, nullptr);
    heap.Rebuild(siftDown);
    std::vector<int> out;
    while (void* p = heap.Pop()) out.push_back(*static_cast<int*>(p));
    EXPECT_EQ(out, (std::vector<int>{1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19}));
  }
}

TEST(PtrHeap, StorageErrorsGrowthAndRelease) {
  CPtrHeap heap;
  int v[3] = {3, 1, 2};
  EXPECT_EQ(heap.Push(&v[0]), ERR_ALLOCFAIL);  // no storage
  ASSERT_EQ(heap.Init(1, CompareInts, Release), nullptr);
  ASSERT_EQ(heap.Push(&v[0]), nullptr);
  // Grow adds to the capacity: 1 + 2 gives 3. The item pushed before it must survive the move to
  // larger storage.
  ASSERT_EQ(heap.Grow(2), nullptr);
  EXPECT_EQ(heap.Capacity(), 3u);
  heap.Push(&v[1]);
  heap.Push(&v[2]);
  EXPECT_EQ(*static_cast<int*>(heap.Top()), 1);
  g_released = 0;
  heap.Free();
  // One release for each item still held, and afterwards the heap answers as empty.
  EXPECT_EQ(g_released, 3);
  EXPECT_EQ(heap.Pop(), nullptr);
}
