/*
 * Exercises orders through the queue of a scripted object: creation, start times, replacing,
 * paying and refunding, idling, and saving and loading. The test scripts record numbers in
 * g_notes, so the sequence of notes shows which script ran and when. Tests move a simulated clock
 * with RunUntil and then compare the notes, the queue and the current method. A placed object
 * already has its idle order at the front, which is why the expected counts and positions include
 * it.
 */
#include "game/objects/cmd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "game/objects/objects_test_support.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/cmd_registry.h"
#include "persist/persist_stream_binary.h"
#include "script/script_interpreter.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

// Counts what it is charged and refunded.
class PayingObj : public CZNScriptObj {
 public:
  // Init runs in the constructor body, after the counters below have their initial values.
  explicit PayingObj(CZNScriptClass* c) : CZNScriptObj(c) { Init(); }
  // Counts every request, also the ones it turns down through canPay.
  bool PayCommand(CZNCmd*) override {
    ++paid;
    return canPay;
  }
  void RefundCommand(CZNCmd*) override { ++refunded; }
  int32_t paid = 0;
  int32_t refunded = 0;
  bool canPay = true;
};

class CmdTest : public objects_test::ObjectsTest {
 protected:
  // Adds two verifiers to the base fixture: "refuse" notes 300 and returns false, "allow" notes
  // 301 when an order is added and 302 when it is removed, and returns true. A null result from
  // the compile call means success.
  void SetUp() override {
    ObjectsTest::SetUp();
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("refuse", "{ Note(300); return false; }",
                                                         "bool, Obj This, bool bAdd", false),
              nullptr);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("allow", "{ if (bAdd) Note(301); else Note(302); return true; }",
                                                         "bool, Obj This, bool bAdd", false),
              nullptr);
  }
  CZNScriptObj* Placed() {
    CZNScriptObj* o = New("Dummy");
    o->SetPlayer(0);
    o->SetPos(TPoint{300, 300}, true, true);
    return o;
  }
  // Uses EXPECT because ASSERT macros cannot be used in a function that returns a value; a failed
  // creation is reported and null is still returned.
  CZNCmd* Make(CZNScriptObj* o, const char* method, int32_t kind = 0, CmdArgs args = CmdArgs()) {
    CZNCmd* c = CreateCommand(o, method, kind, args);
    EXPECT_NE(c, nullptr) << method;
    return c;
  }
  // Runs whatever is due at the present moment without moving the clock forward.
  void Now() { RunUntil(Sync()->GetCurrentTime()); }
  // Descriptions cannot be copied (they own their button images).
  static void Describe(TUCmdInfo* d, int32_t cost, const char* verifier) {
    d->name = "Order";
    d->costgold = cost;
    d->onAddRemoveScript = verifier ? verifier : "";
  }
};

TEST_F(CmdTest, CreateCommandChecksKindAndMethod) {
  CZNScriptObj* o = Placed();
  EXPECT_EQ(CreateCommand(o, "work", -1, CmdArgs()), nullptr);
  // 6 equals kCmdKindCount, the first value past the valid kinds.
  EXPECT_EQ(CreateCommand(o, "work", 6, CmdArgs()), nullptr);
  EXPECT_EQ(CreateCommand(o, "nosuch", 0, CmdArgs()), nullptr);
  EXPECT_EQ(CreateCommand(o, "work", 1, CmdArgs()), nullptr);  // no such signature
  EXPECT_EQ(CreateCommand(nullptr, "work", 0, CmdArgs()), nullptr);
  CZNCmd* c = Make(o, "walk", 1, CmdArgs{TPoint{5, 6}});
  EXPECT_EQ(c->GetKind(), 1);
  // The prefix is 17 characters long and stops before the id, which depends on how many orders
  // were made earlier.
  EXPECT_EQ(c->DumpText().substr(0, 17), "script=s/walk.vs ");
  // The line forms of the dump follow one another without a blank.
  EXPECT_NE(c->DumpText().find("cmd=Nonepoint = (5,6)\n"), std::string::npos);
  delete c;
  o->Delete();
}

TEST_F(CmdTest, GiveCommandStartsAtOnceOnlyOverIdle) {
  CZNScriptObj* o = Placed();
  RunUntil(1000);
  ASSERT_TRUE(o->GiveCommand(Make(o, "work"), false));
  // Still one order: the work took the place of idle instead of queuing behind it.
  EXPECT_EQ(o->GetCommandCount(), 1);
  EXPECT_EQ(o->GetMethod(), "work");
  Now();
  EXPECT_EQ(g_notes, std::vector<int32_t>{10});
  // The same call on a busy object only appends, so the count rises to 2 and the work goes on.
  ASSERT_TRUE(o->GiveCommand(Make(o, "walk", 1, CmdArgs{TPoint{77, 0}}), false));
  EXPECT_EQ(o->GetCommandCount(), 2);
  RunUntil(1400);
  EXPECT_EQ(g_notes, std::vector<int32_t>{10});  // the walk waits
  RunUntil(1500);
  // The work notes 11 on its second run, its finish notes -2, and only then does the walk note its
  // x of 77. The finish of an aborted order notes -1 instead, as the next test shows.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{10, 11, -2, 77}));
  EXPECT_EQ(o->GetMethod(), "walk");
  RunUntil(2100);
  // With the queue used up, the object goes back to idle by itself.
  EXPECT_EQ(o->GetMethod(), "idle");
  o->Delete();
}

TEST_F(CmdTest, ReplaceAbortsTheRunningOrder) {
  CZNScriptObj* o = Placed();
  RunUntil(1000);
  ASSERT_TRUE(o->GiveCommand(Make(o, "work"), false));
  ASSERT_TRUE(o->AddCommand(Make(o, "walk", 1, CmdArgs{TPoint{1, 0}}), false));
  ASSERT_TRUE(o->AddCommand(Make(o, "walk", 1, CmdArgs{TPoint{2, 0}}), false));
  Now();
  CZNCmd* c = Make(o, "walk", 1, CmdArgs{TPoint{3, 0}});
  // Passing true drops the running order and both waiting walks, which leaves the new one alone in
  // the queue.
  ASSERT_TRUE(o->GiveCommand(c, true));
  EXPECT_EQ(o->GetCommandCount(), 1);
  EXPECT_EQ(o->GetCommand(0), c);
  Now();
  // The points 1 and 2 are absent, so the dropped walks never ran.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{10, -1, 3}));  // the finish saw bCanceled
  o->Delete();
}

TEST_F(CmdTest, AddCommandAtFrontGoesBehindTheRunningOrder) {
  CZNScriptObj* o = Placed();
  ASSERT_TRUE(o->GiveCommand(Make(o, "work"), false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(o->AddCommand(Make(o, "work"), false));
  CZNCmd* c = Make(o, "work");
  ASSERT_TRUE(o->AddCommand(c, true));
  // Position 0 belongs to the running order, so the front of the queue means position 1.
  EXPECT_EQ(o->GetCommand(1), c);
  EXPECT_EQ(o->FindCommand(c->id), 1);
  // One running, three appended and one put at the front make five.
  EXPECT_EQ(o->GetCommandCount(), 5);
  EXPECT_EQ(o->GetMethod(), "work");
  // An order added at the front of an idle object does not abort idle.
  CZNScriptObj* idle = Placed();
  CZNCmd* d = Make(idle, "work");
  ASSERT_TRUE(idle->AddCommand(d, true));
  EXPECT_EQ(idle->GetMethod(), "idle");
  EXPECT_EQ(idle->GetCommand(1), d);
  EXPECT_EQ(idle->KillCommand(9), 2);
  o->Delete();
  idle->Delete();
}

TEST_F(CmdTest, DescribedOrdersOfOneMomentStartEightApart) {
  TUCmdInfo d;
  Describe(&d, 0, nullptr);
  CZNScriptObj* a = Placed();
  CZNScriptObj* b = Placed();
  CZNScriptObj* c = Placed();
  RunUntil(1000);
  CZNCmd* ca = Make(a, "work");
  ca->description = &d;
  CZNCmd* cb = Make(b, "work");
  cb->description = &d;
  ASSERT_TRUE(a->GiveCommand(ca, false));
  ASSERT_TRUE(b->GiveCommand(cb, false));
  ASSERT_TRUE(c->GiveCommand(Make(c, "work"), false));  // no description: at once
  // The first described order finds 1000 free and starts without delay. The second gets max(1000 +
  // 8, 1000) = 1008. The third has no description, so it neither waits for nor advances the shared
  // start time.
  EXPECT_EQ(a->FindThread(kScriptThreadBase)->targetTime, 1000u);
  EXPECT_EQ(b->FindThread(kScriptThreadBase)->targetTime, 1008u);
  EXPECT_EQ(c->FindThread(kScriptThreadBase)->targetTime, 1000u);
  // The orders point at the local description, so the objects that own them are deleted before it
  // goes out of scope.
  a->Delete();
  b->Delete();
  c->Delete();
}

TEST_F(CmdTest, RefusedOrdersAreRefundedAndNeverQueued) {
  PayingObj o(Class("Dummy"));
  TUCmdInfo refusing;
  Describe(&refusing, 5, "refuse");
  CZNCmd* c = Make(&o, "work");
  c->description = &refusing;
  // On refusal the order stays with the caller, hence the delete below.
  EXPECT_FALSE(o.GiveCommand(c, false));
  EXPECT_EQ(o.paid, 1);
  EXPECT_EQ(o.refunded, 1);
  // The one order left is idle, which the refused order did not displace.
  EXPECT_EQ(o.GetCommandCount(), 1);
  // A single 300 shows that the verifier ran for the attempt to add and not again for a removal.
  EXPECT_EQ(g_notes, std::vector<int32_t>{300});
  delete c;
  // An order that cannot be paid is not verified.
  TUCmdInfo allowing;
  Describe(&allowing, 5, "allow");
  o.canPay = false;
  CZNCmd* c2 = Make(&o, "work");
  c2->description = &allowing;
  EXPECT_FALSE(o.AddCommand(c2, false));
  // Still 1 from the first half: nothing was paid for the second order, so nothing is given back.
  EXPECT_EQ(o.refunded, 1);
  delete c2;
}

TEST_F(CmdTest, KilledOrdersWithACostAreRefunded) {
  PayingObj o(Class("Dummy"));
  TUCmdInfo costly;
  Describe(&costly, 5, "allow");
  CZNCmd* c1 = Make(&o, "work");
  c1->description = &costly;
  CZNCmd* c2 = Make(&o, "work");
  c2->description = &costly;
  ASSERT_TRUE(o.GiveCommand(c1, false));
  ASSERT_TRUE(o.AddCommand(c2, false));
  EXPECT_EQ(o.paid, 2);
  // Clearing also removes the orders that point at the local description, which matters because
  // the object was declared first and outlives it.
  o.ClearCommands(true);
  EXPECT_EQ(o.refunded, 2);
  // Two 301 for adding, two 302 for removing, then -1 from the finish of the aborted work. There
  // is no 10, because the clock never ran and the work did not get to its first step.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{301, 301, 302, 302, -1}));
  EXPECT_EQ(o.GetMethod(), "idle");
  EXPECT_EQ(o.GetCommandCount(), 1);
}

TEST_F(CmdTest, WithoutIdleTheCommandSlotStaysEmpty) {
  // An object without a script class has no methods at all, so no idle order can be made for it.
  CZNScriptObj bare(nullptr);
  bare.health = bare.maxhealth = 10;  // alive, so that it wants an order
  bare.Init();
  EXPECT_EQ(bare.GetCommandCount(), 0);
  EXPECT_EQ(bare.GetScriptThread(0), nullptr);
  EXPECT_EQ(bare.GetMethod(), "");
  // The failure is logged once, not again for each of the queries above.
  EXPECT_EQ(Count(LogText(), "No idle method for script class"), 1u);
}

TEST_F(CmdTest, AnIdleThatReturnsStartsAgainOneMillisecondLater) {
  RunUntil(1000);
  CZNScriptObj* o = New("Quick");
  RunUntil(1009);
  // Both ends count: 1000 through 1009 is ten starts. The 1 ms minimum delay keeps a returning
  // idle from being due again within the same millisecond.
  EXPECT_EQ(g_notes.size(), 10u);  // 1000 to 1009, once each
  o->Delete();
}

TEST_F(CmdTest, KindFiveFreesItsListWhenDeletedUnrun) {
  CZNScriptObj* o = Placed();
  const std::deque<uint16_t> handles = {1, 2, 3};
  CmdArgs args;
  args.pt = TPoint{9, 9};
  args.list = &handles;
  // The cast is valid because CreateCommand builds this class for kind 5.
  auto* c = static_cast<CZNCmdObjListPoint*>(Make(o, "gather", 5, args));
  ASSERT_NE(c->list, nullptr);
  EXPECT_EQ(c->list->handles, handles);
  delete c;  // the sanitizer reports a leaked list
  o->Delete();
}

// Kinds 4 and 5 and a loaded "cmdidx" outside the registry.
TEST_F(CmdTest, OrdersSurviveSaveAndLoadWithTheirOwnSignatures) {
  CreateCommandRegistry("nosuch.xml");
  TUCmdInfo* info = new TUCmdInfo();
  info->name = "Carry";
  g_cmdRegistry->AddCommandInfo(info);
  CZNScriptObj* o = Placed();
  const std::deque<uint16_t> handles = {4, 5};
  CmdArgs list;
  list.pt = TPoint{31, 32};
  list.list = &handles;
  // The braces follow the member order of CmdArgs: point, target, item. The target stays at 0xFFFF
  // because kind 4 does not use it, and 7 is the item.
  CZNCmd* carry = Make(o, "carry", 4, CmdArgs{TPoint{21, 22}, 0xFFFF, 7});
  carry->description = info;
  ASSERT_TRUE(o->AddCommand(carry, false));
  ASSERT_TRUE(o->AddCommand(Make(o, "gather", 5, list), false));
  // Taken before saving, as the reference for the loaded object.
  const std::string dump = o->DumpText();
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    save.PersistObject(o, "obj");
    save.Close();
  }
  o->Delete();
  CZNPersistent* p = nullptr;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_EQ(load.LoadObject(&p, "obj"), nullptr);
  }
  CZNScriptObj* l = KindOf<CZNScriptObj>(p);
  // Idle, carry and gather, in the order they were queued.
  ASSERT_EQ(l->GetCommandCount(), 3);
  EXPECT_EQ(l->DumpText(), dump);
  EXPECT_EQ(l->GetCommand(1)->script, "s/carry.vs");
  // The same pointer comes back because the saved index leads to the same registry entry.
  EXPECT_EQ(l->GetCommand(1)->description, info);
  auto* g = KindOf<CZNCmdObjListPoint>(l->GetCommand(2));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->script, "s/gather.vs");
  ASSERT_NE(g->list, nullptr);
  EXPECT_EQ(g->list->handles, handles);
  // Both run in turn with their arguments.
  l->KillCommand(0);
  RunUntil(Sync()->GetCurrentTime() + 600);
  // 22 is the y of the carry point and 31 the x of the gather point, so both scripts received
  // their own restored arguments.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{22, 31}));
  l->Delete();

  // Without the description in the registry the order loads without one.
  DestroyCommandRegistry();
  // The new registry lacks the description added by hand above, so the index in the same saved
  // bytes finds nothing.
  CreateCommandRegistry("nosuch.xml");
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_EQ(load.LoadObject(&p, "obj"), nullptr);
  }
  l = KindOf<CZNScriptObj>(p);
  EXPECT_EQ(l->GetCommand(1)->description, nullptr);
  l->Delete();
  DestroyCommandRegistry();
}

// The load-stream seed of the object fuzzing (a scripted object with one
// order of every kind) loads whole, the list of its kind-5 order included.
TEST_F(CmdTest, TheFuzzSeedOfOrdersLoadsWhole) {
  std::FILE* f = std::fopen(DM_GAMEDATA "/../fuzz/corpus/game_objects/scriptobj_with_orders", "rb");
  ASSERT_TRUE(f);
  std::string seed(4096, '\0');
  // Shrinks the 4096-byte buffer to what was actually read.
  seed.resize(std::fread(seed.data(), 1, seed.size(), f));
  std::fclose(f);
  ASSERT_GT(seed.size(), 1u);
  CZNPersistent* p = nullptr;
  {
    CZNPersistStreamLoad load;
    // The first byte of the seed is not part of the stream and is skipped; the size check above
    // makes sure something remains after it.
    load.Attach(new CTestMemFile(seed.substr(1)), true);
    ASSERT_EQ(load.LoadObject(&p, "root"), nullptr);
  }
  auto* o = KindOf<CZNScriptObj>(p);
  ASSERT_NE(o, nullptr);
  CZNCmdObjListPoint* g = nullptr;
  // Searches by type, so the test does not depend on the position of the kind-5 order.
  for (int32_t i = 0; i < o->GetCommandCount(); ++i)
    if (auto* k = KindOf<CZNCmdObjListPoint>(o->GetCommand(static_cast<uint32_t>(i)))) g = k;
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->list, nullptr);
  EXPECT_EQ(g->list->handles, (std::deque<uint16_t>{1, 2}));
  EXPECT_EQ(g->pt.x, 1);
  o->Delete();
}

}  // namespace
