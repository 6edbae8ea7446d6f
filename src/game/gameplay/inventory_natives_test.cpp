/*
 * Runs small compiled scripts against objects with two inventory slots and compares the values
 * they pass to Note, in call order, with the expected list. The C++ side then checks which object
 * owns an item or at which index it stands, because a returned 0 or 1 does not show where the item
 * went.
 */
#include "game/scriptapi/inventory_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/objects/objects_test_support.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"

namespace {

using scriptapi_test::g_notes;

class InventoryNativesTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    dir.Write("items.xml", "<items><item id='ring'/><item id='sword'/><item id='axe'/></items>");
    ASSERT_EQ(StandardItemTypes()->Load("items.xml"), nullptr);
  }
  void TearDown() override {
    FreeItemTypeLists();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/bag.sc.xml",
              "<class id='Bag' parent='Dummy' cpp_class='CZNScriptObj'><properties inventory_size='2'/></class>");
  }
  // Runs a script body with two objects as a and b.
  void RunWith(const std::string& body, CZNScriptObj* a, CZNScriptObj* b) {
    // Each call compiles its body under the same name t, so a test can run several bodies in turn.
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("t", body.c_str(), "void, Obj a, Obj b", true), nullptr)
        << LogText();
    // A null object goes in as handle 0xFFFF, which resolves to nothing; that is how the tests
    // call a function on an invalid object.
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(
                  "t", {ScriptArg::Ref(ScriptRef{a ? a->handle : uint16_t(0xFFFF), 0}),
                        ScriptArg::Ref(ScriptRef{b ? b->handle : uint16_t(0xFFFF), 0})}),
              nullptr);
  }
};

TEST_F(InventoryNativesTest, AddFindCountAndRemove) {
  CZNScriptObj* a = New("Bag");
  RunWith("{ Note(a.AddItem(\"ring\")); Note(a.AddItem(\"nothing\")); Note(a.AddItem(\"sword\"));"
          "  Note(a.AddItem(\"axe\")); Note(a.item_count); Note(a.max_items);"
          "  a.RemoveItem(\"ring\"); Note(a.item_count); a.RemoveItem(\"axe\"); Note(a.item_count); }",
          a, nullptr);
  // The unknown type gives 0 and so does the axe, as ring and sword fill both slots; removing the
  // ring leaves 1, and removing an axe that is not there changes nothing.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 0, 1, 0, 2, 2, 1, 1}));
  EXPECT_EQ(a->GetItem(0)->type->id, "sword");
  a->Delete();
}

TEST_F(InventoryNativesTest, GiveRefusesForeignItemsAndFullReceivers) {
  CZNScriptObj* a = New("Bag");
  CZNScriptObj* b = New("Bag");
  CZNItem* ring = CreateItemByType("ring");
  CZNItem* sword = CreateItemByType("sword");
  ASSERT_TRUE(a->AddItem(ring));
  ASSERT_TRUE(a->AddItem(sword));
  // One of b's two slots is taken, so it has room for the ring but not for the sword after it.
  ASSERT_TRUE(b->AddItem(CreateItemByType("axe")));
  // An item b does not hold: false, no report, nothing moves.
  RunWith("{ Note(b.GiveItem(a.FindItem(\"ring\"), a)); }", a, b);
  EXPECT_EQ(a->GetItemCount(), 2);
  EXPECT_EQ(LogText().find("GiveItem"), std::string::npos);
  RunWith("{ Note(a.GiveItem(a.FindItem(\"ring\"), b)); }", a, b);
  EXPECT_EQ(ring->owner, b);
  // b is full now: the sword stays with a.
  RunWith("{ Note(a.GiveItem(a.FindItem(\"sword\"), b)); }", a, b);
  EXPECT_EQ(sword->owner, a);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(a->GetItemCount(), 1);
  EXPECT_EQ(b->GetItemCount(), 2);
  a->Delete();
  b->Delete();
}

TEST_F(InventoryNativesTest, ExchangeKeepsTheIndexAndDropAnswersFalse) {
  CZNScriptObj* a = New("Bag");
  ASSERT_TRUE(a->AddItem(CreateItemByType("ring")));
  CZNItem* sword = CreateItemByType("sword");
  ASSERT_TRUE(a->AddItem(sword));
  // Kept now because the exchange destroys the sword, after which its pointer must not be read.
  const uint16_t swordHandle = sword->handle;
  RunWith("{ Note(a.ExchangeItem(a.FindItem(\"sword\"), \"axe\")); Note(a.ExchangeItem(a.FindItem(\"ring\"), \"none\"));"
          "  Note(a.DropItem(a.FindItem(\"axe\"), Point(10, 10))); }",
          a, nullptr);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 0, 0}));
  // The axe took the sword's index and is still there after DropItem.
  EXPECT_EQ(a->GetItem(1)->type->id, "axe");
  EXPECT_EQ(GetObjectByHandle(swordHandle), nullptr);
  a->Delete();
}

TEST_F(InventoryNativesTest, InvalidObjectsReportInOrder) {
  CZNScriptObj* a = New("Bag");
  RunWith("{ Note(b.AddItem(\"ring\")); Note(b.item_count); Note(a.GiveItem(b.FindItem(\"x\"), a));"
          "  Note(b.ExchangeItem(a.FindItem(\"x\"), \"ring\")); }",
          a, nullptr);
  // b is null: its own calls give 0, and the null item that FindItem returns for it makes
  // a.GiveItem fail on parameter 1.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 0, 0, 0}));
  a->Delete();
}

}  // namespace
