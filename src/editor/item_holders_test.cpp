// Item holder entries and panels and the items locator, over holders and
// units of a small class tree.
#include "editor/item_holders.h"

#include <gtest/gtest.h>

#include "editor/obj_props_test_support.h"
#include "game/gameplay/item.h"
#include "ui/list.h"

namespace {

using objprops::Child;
using objprops_test::ObjPropsTest;

// Loads two item types whose use counts differ, 3 for the whetstone and 2 for the flask. In the
// slot boxes they take rows 1 and 2, with row 0 for no item.
class ItemHoldersTest : public ObjPropsTest {
 protected:
  void SetUp() override {
    ObjPropsTest::SetUp();
    LoadItemTypes("<items><item id='whetstone' usecount='3'/><item id='flask' usecount='2'/></items>");
  }
  // Sets a use count of its own so a test can tell this item from one newly made by Apply. An item
  // the carrier refuses is deleted here, as nobody else owns it, and the caller gets null.
  CZNItem* Give(CZNScriptObj* o, const char* type, int32_t uses) {
    CZNItem* item = CreateItemByType(type);
    if (!item) return nullptr;
    item->usecount = uses;
    if (!o->AddItem(item)) {
      delete item;
      return nullptr;
    }
    return item;
  }
  CUIAdvExplorerDlg* Explorer() { return OpenExplorerDlg(0, 0); }
  // Selects the entry as a user would and flushes the host before asking for the panel. Null means
  // that the path does not exist or that a panel of another class opened.
  template <class T>
  T* SelectIn(CUIAdvExplorerDlg* e, const std::string& path) {
    auto* item = KindOf<CUITreeBrowseable>(FindExplorerItem(e->GetBrowser(), path.c_str()));
    if (!item) return nullptr;
    e->GetBrowser()->SelectItem(item->Node());
    host->Flush();
    return dynamic_cast<T*>(e->GetPanel());
  }
  // Captions come in tree order; a missing folder gives an empty list, the same result as a folder
  // without entries.
  std::vector<std::string> Children(CUIAdvExplorerDlg* e, const char* path) {
    std::vector<std::string> out;
    CBrowseable* folder = FindExplorerItem(e->GetBrowser(), path);
    for (CBrowseable* c = folder ? folder->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      out.push_back(KindOf<CUITreeBrowseable>(c)->GetCaption());
    return out;
  }
};

// Starts with a whetstone and a flask, clears the first slot, and expects the flask to move up to
// slot 0.
TEST_F(ItemHoldersTest, FolderListsHoldersAndNoneSlotClosesTheGap) {
  CZNItemHolder* chest = Chest(500, 500);
  chest->SetName("Hoard");
  Give(chest, "whetstone", 1);
  Give(chest, "flask", 1);
  Chest(900, 500);
  CUIAdvExplorerDlg* e = Explorer();
  EXPECT_EQ(Children(e, kItemHoldersPath).size(), 2u);
  auto* panel = SelectIn<CUIAdvItemHolderPanel>(e, FormatItemPath(kItemHoldersPath, chest->handle));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, kHolderName), "Hoard");
  EXPECT_EQ(TextOf(panel, kHolderPos), "500,500");
  EXPECT_EQ(Child<CUIComboBox>(panel, kHolderSlot0)->GetCurSel(), 1);
  EXPECT_EQ(Child<CUIComboBox>(panel, kHolderSlot0 + 1)->GetCurSel(), 2);
  // Row 0 is the empty choice, so Apply skips this slot and adds just the flask from the next one.
  Child<CUIComboBox>(panel, kHolderSlot0)->SetCurSel(0, true);
  host->Flush();
  panel->ApplyNow();
  ASSERT_EQ(chest->GetItemCount(), 1);
  EXPECT_EQ(chest->GetItem(0)->type->id, "flask");
  // New items: the use count starts again from the type's.
  EXPECT_EQ(chest->GetItem(0)->usecount, 2);
  // A cleared name: "Unnamed" in the tree, no name on the object.
  Type(panel, kHolderName, "");
  panel->ApplyNow();
  EXPECT_EQ(chest->GetName(), "");
  auto* item = KindOf<CUITreeBrowseable>(
      FindExplorerItem(e->GetBrowser(), FormatItemPath(kItemHoldersPath, chest->handle).c_str()));
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->GetCaption(), "Unnamed");
  EXPECT_TRUE(game->IsModified());
}

// Two windows are open, but only the first has a holder selected, so both the plain removal and
// the move of the selection are covered.
TEST_F(ItemHoldersTest, DeleteAllWithAHolderSelectedOpensTheFolderPanel) {
  CZNItemHolder* a = Chest(500, 500);
  Chest(900, 500);
  CZNUnit* u = Unit(100, 100);
  CUIAdvExplorerDlg* e = Explorer();
  CUIAdvExplorerDlg* other = OpenExplorerDlg(40, 40);
  ASSERT_NE(SelectIn<CUIAdvItemHolderPanel>(e, FormatItemPath(kItemHoldersPath, a->handle)), nullptr);
  // Null is allowed because the function ignores its argument.
  DeleteAllItemHolders(nullptr);
  host->Flush();
  for (CUIAdvExplorerDlg* w : {e, other}) EXPECT_TRUE(Children(w, kItemHoldersPath).empty());
  EXPECT_EQ(e->GetBrowser()->GetSelectedItem(), FindExplorerItem(e->GetBrowser(), kItemHoldersPath));
  // The unit has to survive, since only holders are collected for deletion.
  EXPECT_EQ(GetObjectByHandle(u->handle), static_cast<CHandleObject*>(u));
  EXPECT_TRUE(game->IsModified());
}

// Calls the map tools' hooks directly and checks that both windows gain and lose the entry.
TEST_F(ItemHoldersTest, PlacedAndDeletedHoldersFollowInEveryWindow) {
  CUIAdvExplorerDlg* e = Explorer();
  CUIAdvExplorerDlg* other = OpenExplorerDlg(40, 40);
  CZNItemHolder* chest = Chest(300, 300);
  OnItemHolderPlaced(chest);
  for (CUIAdvExplorerDlg* w : {e, other}) EXPECT_EQ(Children(w, kItemHoldersPath), (std::vector<std::string>{"Unnamed"}));
  OnItemHolderPlaced(Unit(10, 10));  // not a holder: nothing
  // The chest itself still exists here; the hook only reads its handle to find the entries.
  OnItemHolderDeleted(chest);
  for (CUIAdvExplorerDlg* w : {e, other}) EXPECT_TRUE(Children(w, kItemHoldersPath).empty());
}

// Three items on two carriers must give three rows; taking one has to update the map, the locator
// and an open properties dialog.
TEST_F(ItemHoldersTest, LocatorListsEveryItemAndTakesOneAway) {
  CZNUnit* u = Unit(100, 100);
  u->SetName("Brann");
  CZNItem* first = Give(u, "whetstone", 1);
  Give(u, "flask", 1);
  CZNItemHolder* chest = Chest(500, 500);
  Give(chest, "flask", 1);
  CUIAdvExplorerDlg* e = Explorer();
  CObjPropsDlg* props = nullptr;
  // The unit's dialog is opened before the item is taken, so the test can see its item list follow
  // the change.
  ASSERT_EQ(OpenObjPropsDlg({u->handle}, nullptr, 7), nullptr);
  props = ObjPropsFrames().back()->GetDlg();
  ASSERT_NE(props, nullptr);
  auto* locator = SelectIn<CUIAdvItemsLocatorPanel>(e, "CurMap/ItemsLocator");
  ASSERT_NE(locator, nullptr);
  CUISList* list = Child<CUISList>(locator, kLocatorList);
  ASSERT_EQ(list->GetCount(), 3u);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < 3; ++i) rows.push_back(list->GetItem(i)->text);
  // Row order depends on the map walk, so the texts are sorted before they are compared.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"flask\tBrann", "flask\tChest", "whetstone\tBrann"}));
  // Take the unit's whetstone away: it goes for good and the dialog follows.
  int32_t row = -1;
  for (uint32_t i = 0; i < 3; ++i)
    if (std::string(list->GetItem(i)->text) == "whetstone\tBrann") row = int32_t(i);
  list->SelectOnly(row, false, false);
  // The handle is copied beforehand because the item is freed by the click and first may not be
  // used after it.
  const uint16_t itemHandle = first->handle;
  ASSERT_TRUE(locator->ClickButton(kLocatorTake));
  host->Flush();
  EXPECT_EQ(u->GetItemCount(), 1);
  EXPECT_EQ(GetObjectByHandle(itemHandle), nullptr);
  EXPECT_EQ(list->GetCount(), 2u);
  EXPECT_EQ(Child<CUISList>(props, kObjPropsItems)->GetCount(), 1u);
  EXPECT_TRUE(game->IsModified());
  // Without a selected row the buttons do nothing.
  list->SelectOnly(-1, false, false);
  // The click itself still succeeds, but with no row selected the list keeps its two rows.
  ASSERT_TRUE(locator->ClickButton(kLocatorTake));
  host->Flush();
  EXPECT_EQ(list->GetCount(), 2u);
}

}  // namespace
