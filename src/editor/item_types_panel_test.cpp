// The item types folder and panel: customizing, creating, restoring and
// deleting types, and compiling use scripts.
#include "editor/item_types_panel.h"

#include <gtest/gtest.h>

#include "editor/item_holders.h"
#include "editor/obj_props_test_support.h"
#include "game/gameplay/item.h"
#include "game/hud/action_shortcuts.h"
#include "script/script_compiler.h"
#include "ui/list.h"
#include "ui/text_w.h"

namespace {

using objprops::Child;
using objprops_test::ObjPropsTest;

// Each test starts with the same two standard types: whetstone is loaded first and flask second,
// so they get the numbers 1 and 2. Ids in the tests, such as sitemtype1 for whetstone, rest on
// that order, so a type added in front would shift them.
class ItemTypesTest : public ObjPropsTest {
 protected:
  void SetUp() override {
    ObjPropsTest::SetUp();
    dir.Write("EditorIni/AdvItems.ini", paneltest::Source("EditorIni/AdvItems.ini"));
    LoadItemTypes("<items><item id='whetstone' usecount='3'><bonus attack='2'/></item>"
                  "<item id='flask' usecount='2'/></items>");
  }
  // The custom list is reached through a global function and outlives a test. It is emptied here
  // because the tests expect exact counts and numbers, such as one custom type with index 1.
  void TearDown() override {
    CustomItemTypes()->Clear();
    ObjPropsTest::TearDown();
  }
  // Returns null when the type is unknown or the carrier refuses the item. A refused item still
  // belongs to this method and is deleted here; an accepted one is left to the carrier.
  CZNItem* Give(CZNScriptObj* o, const char* type) {
    CZNItem* item = CreateItemByType(type);
    if (item && !o->AddItem(item)) {
      delete item;
      return nullptr;
    }
    return item;
  }
  // Goes the way a user does: finds the entry under the items folder, selects its tree node and
  // takes the panel the window then shows. The result is null when there is no such entry or the
  // panel is of another class.
  CUIAdvItemTypePanel* SelectType(CUIAdvExplorerDlg* e, const std::string& id) {
    auto* item = KindOf<CUITreeBrowseable>(FindExplorerItem(e->GetBrowser(), ("items/" + id).c_str()));
    if (!item) return nullptr;
    e->GetBrowser()->SelectItem(item->Node());
    // The panel is read only after the queued messages have run.
    host->Flush();
    return dynamic_cast<CUIAdvItemTypePanel*>(e->GetPanel());
  }
  // Gives "id text caption" strings in sibling order, so comparing the vectors checks the order of
  // the entries as well as their names. A window without the folder gives an empty vector.
  std::vector<std::string> Entries(CUIAdvExplorerDlg* e) {
    std::vector<std::string> out;
    CBrowseable* folder = FindExplorerItem(e->GetBrowser(), kItemTypesPath);
    for (CBrowseable* c = folder ? folder->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      out.push_back(std::string(KindOf<CUIAdvBrowseable>(c)->GetIdText()) + " " + KindOf<CUITreeBrowseable>(c)->GetCaption());
    return out;
  }
};

TEST_F(ItemTypesTest, FolderListsTypesWithNewItemTypeLast) {
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  // The entries go by caption, not number: flask (2) stands before whetstone (1). "New item type"
  // would fall between them by its letters, so its last place is a rule of its own.
  EXPECT_EQ(Entries(e), (std::vector<std::string>{"sitemtype2 flask (Standard)", "sitemtype1 whetstone (Standard)",
                                                  "citemtype0 New item type"}));
  EXPECT_EQ(FormatItemTypeId(1, 7), "citemtype7");
  EXPECT_EQ(FormatItemTypeId(0, 12), "sitemtype12");
}

TEST_F(ItemTypesTest, TypingIntoAStandardTypeCustomizesItAndMovesTheItems) {
  CZNUnit* u = Unit(100, 100);
  // A unit and a chest both carry the type, so the move to the copy is checked for two sorts of
  // carrier.
  CZNItemHolder* chest = Chest(400, 400);
  CZNItem* a = Give(u, "whetstone");
  CZNItem* b = Give(chest, "whetstone");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Taken before the edit, because after the restore the items must point at this very object
  // again and not at an equal one.
  CZNItemType* standard = StandardItemTypes()->FindByName("whetstone");
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  // Nothing is edited in this second window; it shows that a change made in one explorer reaches
  // the trees of the others.
  CUIAdvExplorerDlg* other = OpenExplorerDlg(40, 40);
  CUIAdvItemTypePanel* panel = SelectType(e, "sitemtype1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, kItemBonusAttack), "2");
  Type(panel, kItemBonusAttack, "7");
  ASSERT_EQ(CustomItemTypes()->Count(), 1);
  CZNItemType* copy = CustomItemTypes()->GetAt(0);
  EXPECT_EQ(copy->id, "whetstone");
  // GetAt counts from 0 but index counts from 1, so the first custom type is the one listed as
  // citemtype1.
  EXPECT_EQ(copy->index, 1);
  EXPECT_EQ(copy->listed, 0);
  EXPECT_EQ(copy->bonusAttack, 7);
  EXPECT_EQ(standard->bonusAttack, 2);  // the standard list is left alone
  EXPECT_EQ(a->type, copy);
  EXPECT_EQ(b->type, copy);
  // The same panel object goes on after the edit: its kind turned from 0 to 1 instead of a new
  // panel taking its place.
  EXPECT_EQ(panel->GetKind(), 1);
  for (CUIAdvExplorerDlg* w : {e, other})
    EXPECT_EQ(Entries(w), (std::vector<std::string>{"sitemtype2 flask (Standard)", "citemtype1 whetstone (Customized)",
                                                    "citemtype0 New item type"}));
  EXPECT_TRUE(game->IsModified());
  // Restore: the entry, its id and the items go back.
  CWindow* restore = panel->FindChild(static_cast<int32_t>(kItemRestore));
  ASSERT_NE(restore, nullptr);
  EXPECT_NE(restore->GetStyle() & kUiVisible, 0u);
  EXPECT_TRUE(panel->RestoreStandardItemType());
  EXPECT_EQ(CustomItemTypes()->Count(), 0);
  EXPECT_EQ(a->type, standard);
  EXPECT_EQ(b->type, standard);
  // The field shows the standard value again, so the restore also refilled the open panel and not
  // just the items.
  EXPECT_EQ(TextOf(panel, kItemBonusAttack), "2");
  for (CUIAdvExplorerDlg* w : {e, other})
    EXPECT_EQ(Entries(w), (std::vector<std::string>{"sitemtype2 flask (Standard)", "sitemtype1 whetstone (Standard)",
                                                    "citemtype0 New item type"}));
}

TEST_F(ItemTypesTest, TypingIntoNewItemTypeCreatesACustomType) {
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvExplorerDlg* other = OpenExplorerDlg(40, 40);
  CUIAdvItemTypePanel* panel = SelectType(e, "citemtype0");
  ASSERT_NE(panel, nullptr);
  Type(panel, kItemId, "amulet");
  ASSERT_EQ(CustomItemTypes()->Count(), 1);
  EXPECT_EQ(CustomItemTypes()->GetAt(0)->id, "amulet");
  for (CUIAdvExplorerDlg* w : {e, other})
    EXPECT_EQ(Entries(w), (std::vector<std::string>{"citemtype1 amulet (Custom)", "sitemtype2 flask (Standard)",
                                                    "sitemtype1 whetstone (Standard)", "citemtype0 New item type"}));
  // Deleting it takes every item of it out of every inventory.
  CZNUnit* u = Unit(100, 100);
  // The flask sits between two amulets, so the deletion has to find both while the inventory
  // shrinks, and must leave the item in the middle.
  Give(u, "amulet");
  Give(u, "flask");
  Give(u, "amulet");
  ASSERT_EQ(u->GetItemCount(), 3);
  CWindow* del = panel->FindChild(static_cast<int32_t>(kItemDelete));
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->GetStyle() & 0x200, 0u);
  panel->DeleteItemType();
  host->Flush();
  EXPECT_EQ(CustomItemTypes()->Count(), 0);
  ASSERT_EQ(u->GetItemCount(), 1);
  EXPECT_EQ(u->GetItem(0)->type->id, "flask");
  for (CUIAdvExplorerDlg* w : {e, other})
    EXPECT_EQ(Entries(w), (std::vector<std::string>{"sitemtype2 flask (Standard)", "sitemtype1 whetstone (Standard)",
                                                    "citemtype0 New item type"}));
}

// The type is marked as a replacement (listed is 0), yet no standard type is called relic. The
// refusal must also leave the type in the custom list.
TEST_F(ItemTypesTest, RestoreWithoutAStandardTypeIsRefused) {
  CZNItemType* lone = new CZNItemType();
  lone->id = "relic";
  lone->listed = 0;
  CustomItemTypes()->Append(lone);
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvItemTypePanel* panel = SelectType(e, "citemtype1");
  ASSERT_NE(panel, nullptr);
  // Loaded without a standard twin, the mark is cleared: a custom type.
  EXPECT_EQ(panel->GetKind(), 2);
  EXPECT_FALSE(panel->RestoreStandardItemType());
  EXPECT_EQ(CustomItemTypes()->Count(), 1);
}

TEST_F(ItemTypesTest, CompileShowsTheMessageWithoutItsPrefixAndMovesTheCaret) {
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvItemTypePanel* panel = SelectType(e, "citemtype0");
  ASSERT_NE(panel, nullptr);
  Type(panel, kItemId, "charm");
  // Typing the id turned the new entry into a real type, so the panel is asked for again instead
  // of relying on the earlier pointer.
  panel = dynamic_cast<CUIAdvItemTypePanel*>(e->GetPanel());
  ASSERT_NE(panel, nullptr);
  Type(panel, kItemUseScript, "{\n  int x;\n  x = ;\n}\n");
  const char* message = panel->CompileItemScript();
  ASSERT_NE(message, nullptr);
  const std::string shown = TextOf(panel, kItemCompileResult);
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown, message);
  // The compiler's text ends with the shown one, after its "...: " prefix.
  const std::string full = GetScriptCompiler()->LastMessage();
  // Makes sure there is room for the two characters of ": " before the shown text, so that the
  // positions computed below can't go under zero.
  ASSERT_GT(full.size(), shown.size() + 2);
  EXPECT_EQ(full.substr(full.size() - shown.size()), shown);
  EXPECT_EQ(full.substr(full.size() - shown.size() - 2, 2), ": ");
  // The first colon of the whole text is the one right before the shown part, so the prefix ends
  // at the first colon.
  EXPECT_EQ(full.find(':'), full.size() - shown.size() - 2);
  int32_t x = 0, line = 0, column = 0;
  CUITextW* script = Child<CUITextW>(panel, kItemUseScript);
  script->GetCharPos(script->GetCaret(), &x, &line, &column);
  // Lines count from 0: "{" is 0, "int x;" is 1 and the faulty "x = ;" is 2.
  EXPECT_EQ(line, 2);
  Type(panel, kItemUseScript, "{\n  int x;\n  x = 1;\n}\n");
  EXPECT_EQ(panel->CompileItemScript(), nullptr);
  EXPECT_EQ(TextOf(panel, kItemCompileResult), "Compiled successfully");
}

TEST_F(ItemTypesTest, AnOpenHolderPanelRefillsWhenATypeChanges) {
  CZNItemHolder* chest = Chest(400, 400);
  Give(chest, "flask");
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvExplorerDlg* other = OpenExplorerDlg(40, 40);
  auto* holderItem = KindOf<CUITreeBrowseable>(
      FindExplorerItem(other->GetBrowser(), FormatItemPath(kItemHoldersPath, chest->handle).c_str()));
  ASSERT_NE(holderItem, nullptr);
  other->GetBrowser()->SelectItem(holderItem->Node());
  host->Flush();
  auto* holder = dynamic_cast<CUIAdvItemHolderPanel*>(other->GetPanel());
  ASSERT_NE(holder, nullptr);
  CUIComboBox* slot = Child<CUIComboBox>(holder, kHolderSlot0 + 1);
  // Only the difference counts, so the test doesn't depend on how many rows the list has to begin
  // with.
  const uint32_t before = slot->GetList()->GetCount();
  CUIAdvItemTypePanel* panel = SelectType(e, "citemtype0");
  ASSERT_NE(panel, nullptr);
  Type(panel, kItemId, "amulet");
  host->Flush();
  EXPECT_EQ(slot->GetList()->GetCount(), before + 1);
}

}  // namespace

namespace {

TEST_F(ItemTypesTest, TheNextPanelOpensOnThePageTheLastOneShowed) {
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvItemTypePanel* panel = SelectType(e, "sitemtype1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetCurrentPage(), 1u);
  panel->SelectPage(3);
  CUIAdvItemTypePanel* next = SelectType(e, "sitemtype2");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->GetCurrentPage(), 3u);
}

}  // namespace

namespace {

TEST_F(ItemTypesTest, TheCompileShortcutShowsTheScriptPageAndCompiles) {
  dir.Write("data/znAction.xml", "<table><shortcut key=\"f7\" action=\"compilescript\"/></table>");
  ASSERT_EQ(GetActionShortcuts().Load("data/znAction.xml"), nullptr);
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvItemTypePanel* panel = SelectType(e, "sitemtype1");
  ASSERT_NE(panel, nullptr);
  // The type is still a standard one and was loaded without a use script: compiling needs no
  // customized copy, and an empty script passes.
  panel->OnNotify(kUiKeyUp, 0x76, 0);  // F7
  EXPECT_EQ(panel->GetCurrentPage(), 3u);
  EXPECT_EQ(TextOf(panel, kItemCompileResult), "Compiled successfully");
  // The shortcut table is global too, so the binding is dropped before other tests run.
  GetActionShortcuts().Clear();
}

}  // namespace
