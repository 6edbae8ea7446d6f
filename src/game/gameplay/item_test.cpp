#include "game/gameplay/item.h"

#include <gtest/gtest.h>

#include <string>

#include "game/gameplay/gameplay_test_support.h"
#include "game/gameplay/item_type.h"
#include "persist/thread_manager.h"

namespace {

using scriptapi_test::g_notes;

// A holder of items as far as item use sees it: an object with a handle.
class Holder : public CHandleObject {
 public:
  Holder() { handle = AllocSyncHandle(this); }
  void Persist(CZNPersistStream*) override {}
};

class ItemTest : public gameplay_test::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    FreeScriptHost();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  RegisterItemFunctions};
    ASSERT_EQ(InitScriptHost(routines, 3, nullptr), nullptr);
    SetGameThreadManagers(&sync, &local, nullptr);
    dir.Write("draught.vs", "{ Note(GetUseCount()); ItemUsed(1); }");
    dir.Write("items.xml",
              "<items><item id='draught' usecount='3' vs_file='draught.vs'/>"
              "<item id='big' usecount='2' usescript='{ ItemUsed(5); Note(GetUseCount()); }'/>"
              "<item id='at' usecount='1' usescript='{ Note(target.x); Note(target.y); }' scripttarget='Location'/>"
              "<item id='on' usecount='1' usescript='{ Note(1); }' scripttarget='Object'/>"
              "<item id='bad' usescript='{ }' scripttarget='Nowhere'/>"
              "<item id='mute' usecount='4'/></items>");
    ASSERT_EQ(StandardItemTypes()->Load("items.xml"), nullptr);
  }
  void TearDown() override {
    sync.KillAll();
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    FreeItemTypeLists();
    RulesTest::TearDown();
  }
  ThreadManager sync{1000, 32};
  ThreadManager local{1000, 32};
};

TEST_F(ItemTest, DraughtIsGoneAfterThreeUses) {
  Holder owner;
  CZNItem* item = CreateItemByType("draught");
  ASSERT_NE(item, nullptr);
  item->owner = &owner;
  const uint16_t handle = item->handle;
  EXPECT_EQ(item->usecount, 3);
  for (int use = 0; use < 3; ++use) {
    ASSERT_EQ(GetObjectByHandle(handle), item);
    ASSERT_EQ(UseItem(item, 0xFFFF, 0, 0), nullptr);
    EXPECT_EQ(ItemUseScripts().size(), 1u);
    sync.RunUntil(sync.GetCurrentTime() + 200);
    EXPECT_TRUE(ItemUseScripts().empty());  // the finished use deleted itself
  }
  EXPECT_EQ(g_notes, (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
}

TEST_F(ItemTest, SpendingMoreThanLeftDeletesAndTheCountReadsAsAnError) {
  Holder owner;
  CZNItem* item = CreateItemByType("big");
  item->owner = &owner;
  const uint16_t handle = item->handle;
  ASSERT_EQ(UseItem(item, 0xFFFF, 0, 0), nullptr);
  sync.RunUntil(200);
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0}));  // the item was gone
}

TEST_F(ItemTest, TargetsReachTheScript) {
  Holder owner, other;
  CZNItem* at = CreateItemByType("at");
  at->owner = &owner;
  ASSERT_EQ(UseItem(at, 0xFFFF, 123, 456), nullptr);
  CZNItem* on = CreateItemByType("on");
  on->owner = &owner;
  // A missing target object: failure, and no script object is left.
  EXPECT_STREQ(UseItem(on, 0x7777, 0, 0), "NOTFOUND");
  EXPECT_EQ(ItemUseScripts().size(), 1u);
  ASSERT_EQ(UseItem(on, other.handle, 0, 0), nullptr);
  sync.RunUntil(200);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{123, 456, 1}));
  delete at;
  delete on;
}

TEST_F(ItemTest, UnusableAndInvalidKinds) {
  CZNItem* mute = CreateItemByType("mute");
  CZNItem* bad = CreateItemByType("bad");
  EXPECT_FALSE(mute->IsUsable());
  EXPECT_EQ(UseItem(mute, 0xFFFF, 0, 0), nullptr);  // nothing happens, success
  EXPECT_TRUE(ItemUseScripts().empty());
  EXPECT_EQ(bad->type->scripttarget, 3);
  EXPECT_FALSE(bad->IsUsable());
  EXPECT_EQ(CreateItemByType("nothing"), nullptr);
  delete mute;
  delete bad;
}

TEST_F(ItemTest, ItemFunctionsOutsideAnItemScriptReportAndGiveZero) {
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("outside", "{ ItemUsed(1); Note(GetUseCount()); }", "void", true),
            nullptr);
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("outside", {}), nullptr);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0}));
}

TEST_F(ItemTest, UseWithoutOwnerIsLoggedAndStillRuns) {
  CZNItem* item = CreateItemByType("draught");
  ASSERT_EQ(UseItem(item, 0xFFFF, 0, 0), nullptr);
  sync.RunUntil(200);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{3}));
  EXPECT_NE(LogText().find("Using Item without owner"), std::string::npos);
  delete item;
}

}  // namespace
