// The order queue: ranking and the tie-break toward the top-left corner,
// gathering send orders to one zone, the slot-0 decay, slot reuse, a busy
// order slot, refused orders, training orders with their unit type, and the
// saved form with its checks.
#include <string>

#include "ai/ai_records_test_support.h"
#include "ai/order_natives.h"
#include "script/compiled_script_registry.h"
#include "ai/squad_test_support.h"

namespace {

using ai_test::SquadTest;

// Drives the order queue of player 1's started AI by hand and judges each Step by what it leaves
// behind: slot weights, the squad list handed to the order script, and the numbers that script
// notes. SetUp starts the AI and empties the notes; a test then makes squads with SquadAt, queues
// orders and calls Step. Step only starts a script, so a test that reads notes also calls Run to
// let game time pass. The persistence tests send a queue through a byte string and compare or
// spoil the saved data.
class OrderTest : public SquadTest {
 protected:
  void SetUp() override {
    SquadTest::SetUp();
    ai = GiveAI(1);
    ai->Start();
    queue = ai->GetExecution();
    Run(1);  // Main.vs notes its start
    // The notes are global and already hold the one from Main.vs, which would otherwise come first
    // in every comparison with the order scripts' notes.
    scriptapi_test::g_notes.clear();
  }
  // A squad of player 1 led by a new soldier at (x, y), bound for `zone`.
  TZNSquad* SquadAt(int32_t x, int32_t y, uint16_t zone = 1) { return AssignSquad(Make("Soldier", 1, x, y), zone); }
  // The squads of the one squad list in use.
  static std::vector<uint32_t> ListInUse() {
    // Only the first list in use is returned, so a test with several rounds must stop the earlier
    // order script first, or it could read that script's list.
    for (int32_t i = 0; i < kSquadListSlots; ++i)
      if (GetSquadList(i)->inUse) return ListOf(i);
    return {};
  }
  void Run(uint32_t ms) { RunUntil(Sync()->GetCurrentTime() + ms); }
  std::string Save() { return ai_test::SaveBytes([&](CZNPersistStream* s) { queue->Persist(s); }); }

  CZNAI* ai = nullptr;
  CExecutionAI* queue = nullptr;
};

// Each row is traced by integer quotients. In the first, 9 / 5 and 5 / 5 are both 1, so the leader
// at 500 beats the one at 2000; slot 1 runs and drops to 0, while slot 0 decays from 9 to 8. In
// the last, 0 / 5 equals 4 / 5 and slot 0's leader is nearer, yet slot 1 runs because weight 0 is
// barred.
TEST_F(OrderTest, WeightsOfOneRankRunTheLeaderNearerTheTopLeftCornerFirst) {
  struct Case {
    int32_t w0, x0;  // slot 0: weight, leader's x (y = x)
    int32_t w1, x1;  // slot 1
    int32_t runs;    // the slot that runs
    int32_t slot0After;
  } cases[] = {
      {9, 2000, 5, 500, 1, 8},   // 9 / 5 == 5 / 5: the nearer leader
      {5, 500, 9, 2000, 0, 0},   // the same the other way round; slot 0 ran and stays 0
      {9, 800, 5, 800, 0, 0},    // equal distance: the earlier slot
      {9, 2000, 10, 3000, 1, 8}, // a higher quotient wins
      {1, 100, 20, 3000, 1, 1},  // slot 0 never drops below 1
      {0, 100, 4, 3000, 1, 0},   // weight 0 never runs
  };
  for (const Case& c : cases) {
    // The script started by the previous row still holds the order slot, and no order runs while
    // that slot is taken.
    ai->StopScript(CZNAI::kOrderSlot, false, true);
    // Releasing comes before clearing, so that the old squads let go of slot numbers that are
    // about to vanish.
    queue->ReleaseAll();
    queue->orders.clear();
    // The list head must be reset along with the table, or it would name a slot that no longer
    // exists. With both empty, the next two orders get slots 0 and 1, as the asserts demand.
    queue->FirstFree = -1;
    TZNSquad* s0 = SquadAt(c.x0, c.x0, 2);
    TZNSquad* s1 = SquadAt(c.x1, c.x1, 3);
    // The two orders go to different zones, 7 and 8. In the row where both leaders stand at 800, a
    // shared zone would gather them into one group and hide which order won.
    ASSERT_EQ(queue->AddOrder(c.w0, kOrderSendSquad, Index(s0), 7), 0);
    ASSERT_EQ(queue->AddOrder(c.w1, kOrderSendSquad, Index(s1), 8), 1);
    queue->Step();
    const int32_t other = 1 - c.runs;
    EXPECT_EQ(queue->orders[c.runs].weight, 0) << c.w0 << " " << c.w1;
    EXPECT_EQ(queue->orders[0].weight, c.slot0After) << c.w0 << " " << c.w1;
    // A losing slot 1 must keep its weight. A losing slot 0 decays, which the slot0After column
    // has already checked.
    if (other != 0) {
      EXPECT_EQ(queue->orders[other].weight, c.w1);
    }
    ASSERT_NE(ai->GetScriptThread(CZNAI::kOrderSlot), nullptr);
    // The list is filled during Step itself, so it can be read without letting the script run.
    EXPECT_EQ(ListInUse(), std::vector<uint32_t>{(c.runs ? s1 : s0)->id});
  }
}

TEST_F(OrderTest, SendOrdersToOneZoneWhoseLeadersStandCloseRunAsOne) {
  struct Case {
    int32_t dx;
    // The limit is exclusive: leaders 239 apart march together, leaders 240 apart do not.
    size_t squads;
  } cases[] = {{239, 2}, {240, 1}};
  int32_t y = 500;
  for (const Case& c : cases) {
    ai->StopScript(CZNAI::kOrderSlot, false, true);
    TZNSquad* a = SquadAt(1000, y, 2);
    TZNSquad* b = SquadAt(1000 + c.dx, y, 3);
    TZNSquad* far = SquadAt(3500, y, 4);
    y += 1000;
    // Different starting zones show later that each squad sent gets its own GAIKAIn as SrcGAIKA,
    // not the leading squad's.
    a->GAIKAIn = 5;
    b->GAIKAIn = 6;
    const int32_t sa = queue->AddOrder(20, kOrderSendSquad, Index(a), 9);
    const int32_t sf = queue->AddOrder(20, kOrderSendSquad, Index(far), 10);
    // The lower weight, 15 / 5 = 3 against 20 / 5 = 4, means b can only leave in this step by
    // being gathered with a. Between the two orders of weight 20, a wins because its leader stands
    // nearer to the corner than far's.
    const int32_t sb = queue->AddOrder(15, kOrderSendSquad, Index(b), 9);
    scriptapi_test::g_notes.clear();
    queue->Step();
    Run(1);
    // The single note is the destination zone, so one script ran for the whole group.
    EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{9});
    const std::vector<uint32_t> sent = ListInUse();
    ASSERT_EQ(sent.size(), c.squads) << c.dx;
    EXPECT_EQ(sent[0], a->id);
    // Slot 0 decays by one after the step.
    EXPECT_EQ(queue->orders[sb].weight, c.squads == 2 ? 0 : 15 - (sb == 0));
    // The second round may hand out freed slots in another order, so the expected decay follows
    // whichever order sits in slot 0.
    EXPECT_EQ(queue->orders[sf].weight, 20 - (sf == 0));
    EXPECT_EQ(a->SrcGAIKA, 5);
    EXPECT_EQ(b->SrcGAIKA, c.squads == 2 ? 6 : 0);
    // Run orders keep their slots until they are removed.
    EXPECT_EQ(queue->orders[sa].kind, kOrderSendSquad);
    // Orders that ran still occupy slots, and far's order still has its weight. Removing all three
    // keeps them out of the next round.
    for (TZNSquad* s : {a, b, far}) queue->DeleteSquadOrder(Index(s));
  }
}

TEST_F(OrderTest, ABusyOrderSlotLeavesTheOrderForTheNextStep) {
  TZNSquad* s = SquadAt(1000, 1000);
  // This script stays in the order slot, so Step finds the slot taken.
  ASSERT_EQ(ai->RunScript("Sleepy.vs", "void", CZNAI::kOrderSlot, nullptr, 0), CZNAI::kOrderSlot);
  queue->AddOrder(9, kOrderSendSquad, Index(s), 4);
  queue->Step();
  EXPECT_EQ(queue->orders[0].weight, 8) << "not run, but slot 0 decays";
  EXPECT_EQ(CountSquadListsInUse(), 0);
  ai->StopScript(CZNAI::kOrderSlot, false, true);
  queue->Step();
  EXPECT_EQ(queue->orders[0].weight, 0);
  EXPECT_EQ(CountSquadListsInUse(), 1);
}

// Slot 0 is freed and taken again at once by the squad's second order, so the table stays at two
// slots, the free list ends empty and the other squad's slot 1 is untouched.
TEST_F(OrderTest, ASecondSendOrderReplacesTheFirstAndReusesItsSlot) {
  TZNSquad* s = SquadAt(1000, 1000);
  TZNSquad* t = SquadAt(3000, 3000);
  ASSERT_EQ(queue->AddOrder(9, kOrderSendSquad, Index(s), 4), 0);
  ASSERT_EQ(queue->AddOrder(9, kOrderSendSquad, Index(t), 5), 1);
  EXPECT_EQ(queue->AddOrder(6, kOrderSendSquad, Index(s), 6), 0);
  EXPECT_EQ(queue->SlotCount(), 2);
  EXPECT_EQ(s->order, 0);
  EXPECT_EQ(s->GetOrderDest(), 6);
  EXPECT_EQ(queue->FirstFree, -1);
  EXPECT_TRUE(queue->DeleteSquadOrder(Index(t)));
  // The first removal set the squad's order to -1, so there is nothing left to find.
  EXPECT_FALSE(queue->DeleteSquadOrder(Index(t)));
  EXPECT_EQ(t->order, -1);
  EXPECT_EQ(queue->FirstFree, 1);
  EXPECT_EQ(queue->orders[1].kind, kOrderFree);
}

TEST_F(OrderTest, OrdersForNoSquadOrOfNoKindQueueNothing) {
  TZNSquad* s = SquadAt(1000, 1000);
  EXPECT_EQ(queue->AddOrder(9, kOrderSendSquad, 0, 4), -1) << "the placeholder";
  // The test made a single squad, so the index after it lies just past the end of the squad table.
  EXPECT_EQ(queue->AddOrder(9, kOrderSendSquad, Index(s) + 1, 4), -1) << "past the table";
  EXPECT_EQ(queue->AddOrder(9, kOrderSendSquad, -3, 4), -1);
  EXPECT_EQ(queue->AddOrder(9, 6, 1, 1), -1);
  EXPECT_EQ(queue->AddOrder(9, kOrderFree, 1, 1), -1);
  // A refusal must come before a slot is taken, otherwise the table would have grown.
  EXPECT_EQ(queue->SlotCount(), 0);
  EXPECT_FALSE(queue->DeleteSquadOrder(Index(s)));
  EXPECT_FALSE(queue->DeleteSquadOrder(99));
}

TEST_F(OrderTest, ATrainingOrderRunsWithItsUnitTypeAndFreesItsSlot) {
  // 258 is 0x102, and its low byte is 2.
  ASSERT_EQ(queue->AddOrder(30, kOrderTrain, 3, 0, 258, "Knight"), 0);
  EXPECT_EQ(queue->orders[0].count, 2) << "the low 8 bits";
  // Saved before it ran and loaded into a fresh queue.
  const std::string bytes = Save();
  queue->orders.clear();
  ASSERT_EQ(ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { queue->Persist(s); }).error, nullptr);
  EXPECT_EQ(queue->orders[0].unitType, "Knight");
  queue->Step();
  Run(1);
  // The script notes the settlement, 3, and then the stored count, 2, which shows that both
  // survived the save and load.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(queue->orders[0].kind, kOrderFree);
  EXPECT_EQ(queue->FirstFree, 0);
  EXPECT_EQ(queue->AddOrder(5, kOrderUpgradeSet, 4, 0), 0) << "the freed slot is reused";
}

TEST_F(OrderTest, TheSavedFormKeepsSlotsTheFreeListAndTheSquadsIndices) {
  TZNSquad* a = SquadAt(1000, 1000);
  TZNSquad* b = SquadAt(3000, 3000);
  queue->AddOrder(9, kOrderSendSquad, Index(a), 0x1234);
  queue->AddOrder(7, kOrderSupplySet, 2, -1);
  queue->AddOrder(8, kOrderSendSquad, Index(b), 5);
  queue->AddOrder(4, kOrderTrain, 6, 0, 3, "Archer");
  // Removing the middle order leaves a free slot between busy ones, so the saved form has to carry
  // the free list as well.
  queue->RemoveOrder(1);
  // FirstFree, View, the count, then each 12-byte record.
  const std::string bytes = Save();
  // The explicit length is needed because the literal contains zero bytes, at which a plain C
  // string would end. The 14 bytes are 2 for FirstFree, 8 for the two View coordinates and 4 for
  // the slot count.
  const std::string head("\x01\x00\xff\xff\xff\xff\xff\xff\xff\xff\x04\x00\x00\x00", 14);
  EXPECT_EQ(bytes.substr(0, 14), head);
  const std::string first("\x01\x00\x01\x00\x34\x12\x00\x00\x00\x00\x09\x00", 12);
  EXPECT_EQ(bytes.substr(14, 12), first);
  // A freed slot is wiped: the second argument -1 and the weight 7 are gone, and its first field
  // holds -1 as the end of the list.
  const std::string freed("\x00\x00\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00", 12);
  EXPECT_EQ(bytes.substr(26, 12), freed);

  CExecutionAI loaded(ai);
  const ai_test::LoadResult r = ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { loaded.Persist(s); });
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(loaded.FirstFree, 1);
  ASSERT_EQ(loaded.SlotCount(), 4);
  EXPECT_EQ(loaded.orders[0].second, 0x1234);
  EXPECT_EQ(loaded.orders[2].first, Index(b));
  EXPECT_EQ(loaded.orders[3].unitType, "Archer");
  EXPECT_EQ(loaded.orders[3].count, 3);
  // Saving the loaded queue must give the same bytes, which also covers fields not compared one by
  // one.
  EXPECT_EQ(ai_test::SaveBytes([&](CZNPersistStream* s) { loaded.Persist(s); }), bytes);
  // A squad whose order names another slot loses it.
  a->order = 2;
  // Slot 2 really is b's send order, so b keeps it while a, given the same number, does not.
  b->order = 2;
  loaded.CheckSquadOrders();
  EXPECT_EQ(a->order, -1);
  EXPECT_EQ(b->order, 2);
  loaded.orders.clear();
}

TEST_F(OrderTest, LoadingRefusesBadKindsAndBrokenFreeLists) {
  TZNSquad* a = SquadAt(1000, 1000);
  struct Case {
    const char* what;
    void (*spoil)(CExecutionAI*);
  } cases[] = {
      {"kind 6", [](CExecutionAI* q) { q->orders[1].kind = 6; }},
      {"free list loops", [](CExecutionAI* q) { q->orders[0].first = 0; }},
      {"free list names a busy slot", [](CExecutionAI* q) { q->FirstFree = 1; }},
      {"free list leaves the table", [](CExecutionAI* q) { q->orders[0].first = 9; }},
      {"a free slot outside the list", [](CExecutionAI* q) { q->FirstFree = -1; }},
  };
  for (const Case& c : cases) {
    CExecutionAI q(ai);
    q.AddOrder(3, kOrderUpgradeSet, 1, 0);
    q.AddOrder(3, kOrderSendSquad, Index(a), 2);
    // Every case starts from slot 0 free, ending the list, and slot 1 busy. Each spoiler then
    // breaks one rule; setting slot 0's first to 0, for instance, makes it point at itself.
    q.RemoveOrder(0);
    c.spoil(&q);
    const std::string bytes = ai_test::SaveBytes([&](CZNPersistStream* s) { q.Persist(s); });
    q.orders.clear();
    CExecutionAI loaded(ai);
    EXPECT_STREQ(ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { loaded.Persist(s); }).error, ERR_INVALIDFORMAT)
        << c.what;
    loaded.orders.clear();
  }
  // A count beyond the bytes left.
  std::string bytes = Save();
  // Byte 10 is the low byte of the slot count, after 2 bytes of FirstFree and 8 of View. The queue
  // is empty, so the count becomes 127 with no record bytes behind it.
  bytes[10] = '\x7f';
  CExecutionAI loaded(ai);
  EXPECT_STREQ(ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { loaded.Persist(s); }).error, ERR_INVALIDFORMAT);
}

TEST_F(OrderTest, AIScriptsQueueSendAndTrainingOrdersForTheirOwnPlayer) {
  InstallOrderNatives();
  TZNSquad* s = SquadAt(1000, 1000);
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "data/ai/Queue.vs",
                "{ AIO_SendSquad(1, 7, 12); AIO_SendSquad(99, 7, 12); AIO_Train(2, \"Knight\", 260, 5); }", "void",
                false),
            nullptr);
  ASSERT_GE(ai->RunScript("Queue.vs", "void", -1, nullptr, 0), 0);
  // RunScript only starts the thread; the orders are queued once time advances.
  Run(1);
  ASSERT_EQ(queue->SlotCount(), 2) << "squad 99 does not exist";
  EXPECT_EQ(queue->orders[0].kind, kOrderSendSquad);
  EXPECT_EQ(queue->orders[0].first, Index(s));
  EXPECT_EQ(s->GetOrderDest(), 7);
  EXPECT_EQ(queue->orders[0].weight, 12);
  EXPECT_EQ(queue->orders[1].kind, kOrderTrain);
  EXPECT_EQ(queue->orders[1].first, 2);
  EXPECT_EQ(queue->orders[1].unitType, "Knight");
  // 260 is 0x104, so 4 remains of the count.
  EXPECT_EQ(queue->orders[1].count, 4);
  EXPECT_EQ(queue->orders[1].weight, 5);
  // Outside an AI script nothing is queued.
  ScriptStack stack;
  uint8_t buffer[16] = {};
  stack.base = stack.sp = buffer;
  stack.end = buffer + sizeof buffer;
  stack.PushInt(1);
  stack.PushInt(3);
  stack.PushInt(4);
  AIOSendSquadScript(&stack, nullptr);
  // The handler must pop its three arguments even when it refuses, or the caller's stack would be
  // left out of step.
  EXPECT_EQ(stack.sp, buffer);
  EXPECT_EQ(queue->SlotCount(), 2);
  // The handler table outlives this test, so the entries are emptied for the tests that follow.
  SetAIScriptHandler("AIO_SendSquad", nullptr, nullptr);
  SetAIScriptHandler("AIO_Train", nullptr, nullptr);
  SetAIScriptHandler("AIGetPlayer", nullptr, nullptr);
}

}  // namespace
