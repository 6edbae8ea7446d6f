// The squad-list registry: slot reuse, the exact saved form of a slot, the
// empty registry's size, the round trip and the clean-up at shutdown.

#include <string>

#include <gtest/gtest.h>

#include "ai/ai_lifecycle.h"
#include "ai/ai_records_test_support.h"
#include "ai/squad_list.h"

namespace {

class SquadListTest : public ::testing::Test {
 protected:
  // The registry outlives each test, so leftovers would shift the slot numbers the tests expect to
  // start at 0.
  void SetUp() override { FreeAllSquadLists(); }
  void TearDown() override { FreeAllSquadLists(); }
};

std::string Hex(const std::string& bytes, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n && i < bytes.size(); ++i) {
    // The cast keeps a byte such as 0xFF from being sign-extended to FFFFFFFF; four chars hold two
    // digits, the space and the terminator.
    snprintf(buf, sizeof buf, "%02X ", static_cast<uint8_t>(bytes[i]));
    out += buf;
  }
  return out;
}

TEST_F(SquadListTest, FreedSlotIsTakenAgainEmpty) {
  const int32_t a = AllocSquadList(), b = AllocSquadList(), c = AllocSquadList();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  AppendSquad(b, 0x21);
  AppendSquad(b, 0x31);
  GetSquadList(b)->cursor = 2;
  FreeSquadList(b);
  // Slots 0 and 2 are still taken, so the lowest free one is 1 again; the next call after this
  // gets 3.
  EXPECT_EQ(AllocSquadList(), b);
  EXPECT_EQ(GetSquadList(b)->list, nullptr);
  EXPECT_EQ(GetSquadList(b)->cursor, 0u);
  EXPECT_EQ(AllocSquadList(), 3);
}

TEST_F(SquadListTest, InvalidIndicesAreIgnored) {
  for (int32_t index : {-1, 1024, 5000}) {
    EXPECT_EQ(GetSquadList(index), nullptr);
    // Both calls must return without touching a slot.
    FreeSquadList(index);
    AppendSquad(index, 0x11);
  }
  EXPECT_EQ(CountSquadListsInUse(), 0);
}

TEST_F(SquadListTest, FullRegistryAnswersMinusOneAndShutdownFreesEverySlot) {
  for (int32_t i = 0; i < kSquadListSlots; ++i) {
    ASSERT_EQ(AllocSquadList(), i);
    // Squad 1 of players 0 to 15 in turn; each slot gets a list, so the shutdown has memory to
    // free in all of them.
    AppendSquad(i, 0x10 | (i & 15));
  }
  EXPECT_EQ(AllocSquadList(), -1);
  // The AI's shutdown gives every slot back, so the next game starts with all 1024.
  ShutdownAI();
  EXPECT_EQ(CountSquadListsInUse(), 0);
  EXPECT_EQ(GetSquadList(1023)->list, nullptr);
  EXPECT_EQ(AllocSquadList(), 0);
}

TEST_F(SquadListTest, SlotInUseSavesItsEntriesAndCursorExactly) {
  const int32_t i = AllocSquadList();
  ASSERT_EQ(i, 0);
  for (uint32_t ref : {0x11u, 0x21u, 0x31u}) AppendSquad(i, ref);
  GetSquadList(i)->cursor = 2;  // on the third entry
  const std::string bytes = ai_test::SaveBytes(PersistSquadLists);
  // In-use flag 1, count 3, three 2-byte references and cursor 2, low byte first: 4 + 4 + 6 + 4 =
  // 18 bytes.
  const std::string expected("\x01\0\0\0\x03\0\0\0\x11\0\x21\0\x31\0\x02\0\0\0", 18);
  // The other 1023 slots write a zero flag and a zero count, 8 bytes each.
  ASSERT_EQ(bytes.size(), 18u + 1023u * 8u);
  EXPECT_EQ(bytes.substr(0, 18), expected) << Hex(bytes, 18);

  FreeAllSquadLists();
  AllocSquadList();  // replaced by the load
  // Slot 5 is empty in the saved bytes, so the load has to delete this entry.
  AppendSquad(5, 0x99);
  const ai_test::LoadResult r = ai_test::LoadBytes(bytes, PersistSquadLists);
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.left, 0u);
  const TZNSquadListSlot* slot = GetSquadList(0);
  ASSERT_NE(slot->list, nullptr);
  EXPECT_EQ(*slot->list, (std::deque<uint32_t>{0x11, 0x21, 0x31}));
  EXPECT_EQ(slot->cursor, 2u);
  EXPECT_EQ(slot->inUse, 1);
  EXPECT_EQ(GetSquadList(5)->list, nullptr);
  EXPECT_EQ(CountSquadListsInUse(), 1);
  EXPECT_EQ(ai_test::SaveBytes(PersistSquadLists), bytes);
}

TEST_F(SquadListTest, EmptyRegistrySavesEightBytesPerSlot) {
  const std::string bytes = ai_test::SaveBytes(PersistSquadLists);
  // 1024 slots times 8 bytes, with no cursor because no slot is in use.
  EXPECT_EQ(bytes, std::string(8192, '\0'));
}

TEST_F(SquadListTest, FreeSlotWithEntriesKeepsThemWithoutCursor) {
  const int32_t i = AllocSquadList();
  FreeSquadList(i);
  AppendSquad(i, 0x12);  // appended after the slot was freed
  const std::string bytes = ai_test::SaveBytes(PersistSquadLists);
  // Flag 0, count 1, then the reference; the cursor is left out because the slot is not in use.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\0\0\0\0\x01\0\0\0\x12\0", 10));
  EXPECT_EQ(bytes.size(), 8192u + 2u);
  FreeAllSquadLists();
  ASSERT_EQ(ai_test::LoadBytes(bytes, PersistSquadLists).error, nullptr);
  ASSERT_NE(GetSquadList(i)->list, nullptr);
  EXPECT_EQ(*GetSquadList(i)->list, std::deque<uint32_t>{0x12});
  EXPECT_EQ(GetSquadList(i)->inUse, 0);
}

TEST_F(SquadListTest, CursorAtTheEndSavesTheLength) {
  const int32_t i = AllocSquadList();
  AppendSquad(i, 0x11);
  AppendSquad(i, 0x21);
  GetSquadList(i)->cursor = 2;
  const std::string bytes = ai_test::SaveBytes(PersistSquadLists);
  // Offset 12 follows the flag, the count and two 2-byte references: 4 + 4 + 4.
  EXPECT_EQ(bytes.substr(12, 4), std::string("\x02\0\0\0", 4));
}

TEST_F(SquadListTest, BadBytesAreRefused) {
  const int32_t i = AllocSquadList();
  AppendSquad(i, 0x11);
  std::string bytes = ai_test::SaveBytes(PersistSquadLists);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string hugeCount = bytes;
  // The count sits at offset 4, after the flag, and becomes 0x7FFFFFFF.
  hugeCount.replace(4, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  const Case cases[] = {
      {"truncated", bytes.substr(0, bytes.size() - 3)},
      {"count beyond the bytes left", hugeCount},
      {"empty", std::string()},
  };
  for (const Case& c : cases) {
    const ai_test::LoadResult r = ai_test::LoadBytes(c.bytes, PersistSquadLists);
    EXPECT_NE(r.error, nullptr) << c.what;
  }
  // A cursor beyond its list stops at the end.
  std::string farCursor = bytes;
  // With one entry the cursor starts at 4 + 4 + 2 = 10; 9 is clamped to the length 1.
  farCursor.replace(10, 4, std::string("\x09\0\0\0", 4));
  ASSERT_EQ(ai_test::LoadBytes(farCursor, PersistSquadLists).error, nullptr);
  EXPECT_EQ(GetSquadList(i)->cursor, 1u);
}

}  // namespace
