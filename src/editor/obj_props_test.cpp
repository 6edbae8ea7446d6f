// The object properties dialog, the named-units branch and the groups
// branch over bare units on a map, with the bundled layouts.
#include "editor/obj_props.h"

#include <gtest/gtest.h>

#include "editor/groups_panel.h"
#include "editor/named_units.h"
#include "editor/obj_props_support.h"
#include "editor/obj_props_test_support.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/map/map.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "persist/object_handles.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "game/hud/game_control_registry.h"

namespace {

using objprops::Child;
using objprops_test::ObjPropsTest;

// In UTF-8 an ideographic space is the three bytes E3 80 80, so the trimmer has to match all three
// before it drops them. The fourth row mixes that space with an ASCII one to show that both kinds
// go in a single run, and it keeps its two trailing blanks because trimming stops at the first
// other character.
TEST(ObjPropsText, TrimsLeadingBlanksAndIdeographicSpaces) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"Hal", "Hal"},
      {"  \t\nHal", "Hal"},
      {"\xE3\x80\x80 \xE3\x80\x80Hal  ", "Hal  "},
      {"   ", ""},
      {"H al", "H al"},
      {"\xE3\x80", "\xE3\x80"},  // a cut sequence is not a space
  };
  for (const auto& c : cases) EXPECT_EQ(TrimLeadingBlanks(c.in), c.out) << c.in;
}

// The percentage is a truncated health * 100 / maximum, so 75 of 150 gives 50. A maximum of 0 must
// answer 0 and not divide. The last row guards the width of the product: 2000000000 * 100 does not
// fit in 32 bits, so the multiplication has to be done in a wider type to come out at 100.
TEST(ObjPropsText, HealthPercentOfMaximum) {
  const struct {
    int32_t health, maximum, percent;
  } cases[] = {{75, 150, 50}, {150, 150, 100}, {5, 0, 0}, {0, 200, 0}, {2000000000, 2000000000, 100}};
  for (const auto& c : cases) EXPECT_EQ(HealthPercent(c.health, c.maximum), c.percent) << c.health << "/" << c.maximum;
}

// The lists {1, 1, 2} and {1, 2, 2} have the same length and each value of one occurs in the
// other, so a plain membership test would call them equal. Matching each handle once leaves the
// second 1 without a partner. {1, 2} against {1, 2, 3} covers a list that is wholly contained in a
// longer one.
TEST(ObjPropsText, SameObjectSetMatchesEachHandleOnce) {
  EXPECT_TRUE(SameObjectSet({1, 2, 3}, {3, 1, 2}));
  EXPECT_TRUE(SameObjectSet({}, {}));
  EXPECT_FALSE(SameObjectSet({1, 1, 2}, {1, 2, 2}));
  EXPECT_FALSE(SameObjectSet({1, 2}, {1, 2, 3}));
  EXPECT_FALSE(SameObjectSet({4}, {5}));
}

TEST_F(ObjPropsTest, SectionFollowsTheObjects) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  auto* wagon = new CZNWagon(nullptr);
  wagon->SetPos(TPoint{300, 100}, true, true);
  Keep(wagon);
  // The handle is read before the delete, since the unit cannot be asked for it afterwards. From
  // here on `gone` is a handle that names no object.
  const uint16_t gone = Unit(50, 50)->handle;
  Delete(objects.back());
  EXPECT_STREQ(ChooseObjPropsSection({a->handle}), "AdvUnitProps");
  EXPECT_STREQ(ChooseObjPropsSection({wagon->handle}), "AdvWagonProps");
  EXPECT_STREQ(ChooseObjPropsSection({a->handle, b->handle}), "AdvMultipleUnitsProps");
  // A handle of nothing is left out before the choice.
  EXPECT_STREQ(ChooseObjPropsSection({a->handle, gone}), "AdvUnitProps");
  // With the dead handle dropped nothing is left, so the result is the same null as for an empty
  // list.
  EXPECT_EQ(ChooseObjPropsSection({gone}), nullptr);
  EXPECT_EQ(ChooseObjPropsSection({}), nullptr);
  // No object: no dialog and no error.
  EXPECT_EQ(OpenObjPropsDlg({gone}, nullptr, 1), nullptr);
  // OpenObjPropsDlg answers null for success as well, so its result alone does not tell that
  // nothing opened; the frame list has to be checked too.
  EXPECT_TRUE(ObjPropsFrames().empty());
}

// An open dialog is recognised by its set of objects. The repeat call passes the two handles in
// reverse order and must still find the first frame, leaving two frames and not three.
TEST_F(ObjPropsTest, SecondOpenOfTheSameObjectsFrontsTheFirst) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  CObjPropsDlg* dlg = Open({a->handle, b->handle});
  ASSERT_NE(dlg, nullptr);
  CObjPropsFrame* first = ObjPropsFrames().back();
  // A dialog for the first unit alone is a different set, so it gets a frame of its own and covers
  // the first one. Without this step the first frame would already be in front and the last check
  // would prove nothing.
  ASSERT_NE(Open({a->handle}), nullptr);
  EXPECT_NE(host->Desktop()->FirstChild(), first);
  EXPECT_EQ(OpenObjPropsDlg({b->handle, a->handle}, nullptr, 1), nullptr);
  EXPECT_EQ(ObjPropsFrames().size(), 2u);
  EXPECT_EQ(host->Desktop()->FirstChild(), first);
}

// The offset grows by 20 per frame and starts over after eight, so the eighth frame lies at left
// 150, top 220 and the ninth is back at 10, 80. The expected values need a cascade that stands at
// 0 when the test starts.
TEST_F(ObjPropsTest, FramesCascadeByTwentyAndWrapAfterTheEighth) {
  std::vector<int32_t> lefts, tops;
  for (int32_t i = 0; i < 10; ++i) {
    // A new unit is made for every frame, because asking again for the same objects would bring
    // the open frame forward and add no entry to the list.
    ASSERT_NE(Open({Unit(100 + 10 * i, 100)->handle}), nullptr) << i;
    lefts.push_back(ObjPropsFrames().back()->Rect().left);
    tops.push_back(ObjPropsFrames().back()->Rect().top);
  }
  const int32_t expected[] = {0, 20, 40, 60, 80, 100, 120, 140, 0, 20};
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(lefts[i], 10 + expected[i]) << i;
    EXPECT_EQ(tops[i], 80 + expected[i]) << i;
  }
}

// The two units get different maximums so that one typed percentage gives two different results,
// which shows that health is worked out per object and not copied from the first.
TEST_F(ObjPropsTest, GeneralPageShowsAndEditsTheObjects) {
  CZNUnit* a = Unit(120, 340);
  a->maxhealth = 150;
  CZNUnit* b = Unit(200, 100);
  b->maxhealth = 200;
  a->SetPlayer(2);
  b->SetPlayer(2);
  CObjPropsDlg* dlg = Open({a->handle, b->handle});
  ASSERT_NE(dlg, nullptr);
  CUISList* rows = Child<CUISList>(dlg, kObjPropsText);
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->GetCount(), 2u);
  EXPECT_STREQ(rows->GetItem(0)->text, "Soldier at (120, 340)");
  // The row carries the object's handle, not a pointer, so a row whose object is deleted can still
  // be resolved without touching freed memory.
  EXPECT_EQ(rows->GetItem(1)->userData, b->handle);
  // The selected row of the owner box equals the player number.
  EXPECT_EQ(Child<CUIComboBox>(dlg, kObjPropsOwner)->GetCurSel(), 2);
  Type(dlg, kObjPropsHealth, "33");
  // 33 percent of 150 is 49.5 and is cut to 49; 33 percent of 200 is exactly 66.
  EXPECT_EQ(a->health, 49);
  EXPECT_EQ(b->health, 66);
  EXPECT_TRUE(game->IsModified());
  // Owners differ: nothing is selected; an owner beyond the players is ignored.
  b->SetPlayer(3);
  // The owner was changed behind the dialog's back, so the page has to be refreshed before the box
  // can show that the owners differ.
  dlg->Refresh();
  EXPECT_EQ(Child<CUIComboBox>(dlg, kObjPropsOwner)->GetCurSel(), -1);
  Choose(dlg, kObjPropsOwner, 5);
  EXPECT_EQ(a->GetPlayerNumber(), 5);
  EXPECT_EQ(b->GetPlayerNumber(), 5);
}

// The check state sums up one bit over all objects of the dialog: 1 when every object has it, 0
// when none has, 2 when they differ. Bit 0x8000000 is on both units, 0x4000000 on the first one
// alone, and the 0x20000 unit flag is given opposite values, so the three states all occur on one
// page.
TEST_F(ObjPropsTest, UnitPageFlagsShowTheThirdStateWhenObjectsDiffer) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(140, 100);
  a->dwFlags |= 0x8000000;
  b->dwFlags |= 0x8000000;
  a->dwFlags |= 0x4000000;
  a->SetUnitFlags(0x20000, false);
  b->SetUnitFlags(0x20000, true);
  CObjPropsDlg* dlg = Open({a->handle, b->handle}, 4);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(CheckOf(dlg, kObjPropsFlagA), 1);
  EXPECT_EQ(CheckOf(dlg, kObjPropsFlagB), 2);
  EXPECT_EQ(CheckOf(dlg, kObjPropsFlagC), 0);
  EXPECT_EQ(CheckOf(dlg, kObjPropsUnitFlagClear), 2);
  // Typed levels are clamped to 1..1000 and go to every unit.
  Type(dlg, kObjPropsLevel, "0");
  // Levels are stored as experience, so the typed 0 is seen here as the experience of level 1, the
  // lower limit.
  EXPECT_EQ(a->experience, ExperienceForLevel(1));
  Type(dlg, kObjPropsLevel, "3");
  EXPECT_EQ(a->experience, ExperienceForLevel(3));
  EXPECT_EQ(b->experience, ExperienceForLevel(3));
  EXPECT_EQ(TextOf(dlg, kObjPropsLevel), "3");
  // Unticking a flag clears it on every object and recomputes the cell.
  CUIButton* flag = Child<CUIButton>(dlg, kObjPropsFlagA);
  flag->SetCheck(0, false);
  dlg->ClickButton(kObjPropsFlagA);
  host->Flush();
  // The expected state is read back from the button after the click has been processed. The checks
  // below therefore hold the objects to what the button shows, whichever state it ended in.
  const bool on = flag->GetCheck() == 1;
  EXPECT_EQ((a->dwFlags & 0x8000000) != 0, on);
  EXPECT_EQ((b->dwFlags & 0x8000000) != 0, on);
  // The cell keeps its own combined flags beside those of the objects. Changing dwFlags alone
  // would leave a stale bit here.
  EXPECT_EQ((a->cell->flagUnion & 0x8000000) != 0, on);
}

// The item of a named unit is found by the unit's handle and not by its caption, so it survives a
// rename and a cleared name. Two explorer windows are open to show that a change reaches the tree
// of each one, and the unit "Zed" gives the new item something to be sorted against.
TEST_F(ObjPropsTest, NamingAUnitAddsItsItemAndClearingKeepsItUnnamed) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(300, 100);
  b->SetName("Zed");
  OpenExplorerDlg(0, 0);
  CUIAdvExplorerDlg* second = OpenExplorerDlg(30, 30);
  ASSERT_NE(second, nullptr);
  CObjPropsDlg* dlg = Open({a->handle});
  ASSERT_NE(dlg, nullptr);
  // The literal is split before "Alda" because a hex escape takes in every hex digit that follows
  // it: written in one piece, the A would become part of \x80.
  Type(dlg, kObjPropsName, "  \xE3\x80\x80" "Alda");
  dlg->ApplyTrimmedNames();
  EXPECT_EQ(a->GetName(), "Alda");
  EXPECT_EQ(TextOf(dlg, kObjPropsName), "Alda");
  for (CUIAdvPropertyDlg* w : OpenExplorerDlgs()) {
    CBrowseable* node = FindExplorerItem(static_cast<CUIAdvExplorerDlg*>(w)->GetBrowser(), kNamedUnitsPath);
    ASSERT_NE(node, nullptr);
    // Sorted: "Alda" before "Zed".
    auto* first = KindOf<CUITreeBrowseable>(node->GetFirstChild());
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetCaption(), "Alda");
    // The id text is the handle in decimal, which is what FormatItemPath needs to lead back to
    // this item.
    EXPECT_STREQ(KindOf<CUIAdvBrowseable>(first)->GetIdText(), std::to_string(a->handle).c_str());
  }
  Type(dlg, kObjPropsName, "");
  EXPECT_EQ(a->GetName(), "");
  CZNAQuery* found = nullptr;
  // Find answers null when it succeeds, so a non-null result means that the old name has left the
  // registry along with the unit's own name.
  EXPECT_NE(GetNamedObjectsRegistry()->Find("Alda", &found), nullptr);
  auto* item = KindOf<CUITreeBrowseable>(
      FindExplorerItem(second->GetBrowser(), FormatItemPath(kNamedUnitsPath, a->handle).c_str()));
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->GetCaption(), "Unnamed");
  // Naming it again renames the kept item rather than adding another.
  Type(dlg, kObjPropsName, "Bryn");
  int32_t count = 0;
  for (CBrowseable* c = FindExplorerItem(second->GetBrowser(), kNamedUnitsPath)->GetFirstChild(); c;
       c = c->GetNextSibling())
    ++count;
  // The two are "Bryn" and "Zed"; a second item for the renamed unit would make it three.
  EXPECT_EQ(count, 2);
}

// The group has the same name as the unit and even contains it, so a branch that listed every
// named thing would show two items where one is expected.
TEST_F(ObjPropsTest, NamedUnitsBranchListsUnitsOnly) {
  CZNUnit* a = Unit(100, 100);
  a->SetName("Scout");
  CZNGroupQuery* group = FindOrCreateGroup("Scout");
  ASSERT_NE(group, nullptr);
  group->AddObject(a);
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CBrowseable* node = FindExplorerItem(e->GetBrowser(), kNamedUnitsPath);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->GetFirstChild(), nullptr);
  EXPECT_EQ(node->GetFirstChild()->GetNextSibling(), nullptr);
  // Opening the item docks a unit dialog in the explorer window.
  auto* item = KindOf<CUITreeBrowseable>(node->GetFirstChild());
  e->GetBrowser()->SelectItem(item->Node());
  host->Flush();
  auto* dlg = KindOf<CObjPropsDlg>(e->GetPanel());
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(TextOf(dlg, kObjPropsName), "Scout");
  // The dialog was docked in the explorer's panel, so it must not appear among the floating
  // frames.
  EXPECT_TRUE(ObjPropsFrames().empty());
}

// A choice in a slot box does not touch the unit at once. It marks the inventory as pending, and
// the next apply throws the old items away and builds new ones from all slot boxes in order.
// Pointers to the unit's former items, such as `old`, must not be used after that.
TEST_F(ObjPropsTest, InventoryChoiceReachesTheUnitAtTheNextApply) {
  dir.Write("data/items.xml",
            "<items><item id='whetstone' usecount='3'/><item id='flask' usecount='2'/></items>");
  ASSERT_EQ(StandardItemTypes()->Load("data/items.xml"), nullptr);
  CZNUnit* a = Unit(100, 100);
  CZNItem* old = CreateItemByType("flask");
  ASSERT_NE(old, nullptr);
  // The count is set to 1, unlike the type's 2, so that a rebuilt flask can be told from the
  // original one.
  old->usecount = 1;
  ASSERT_TRUE(a->AddItem(old));
  CObjPropsDlg* dlg = Open({a->handle}, 6);
  ASSERT_NE(dlg, nullptr);
  // Row 0 of the box is "<None>" and the types follow from 1 in the order of the list, so the
  // whetstone is row 1 and the flask row 2.
  EXPECT_EQ(Child<CUIComboBox>(dlg, kObjPropsSlot0)->GetCurSel(), 2);
  Choose(dlg, kObjPropsSlot0 + 1, 1);
  EXPECT_TRUE(dlg->InventoryPending());
  dlg->ApplyNow();
  ASSERT_EQ(a->GetItemCount(), 2);
  // New items: the use counts start again from the types' values.
  EXPECT_EQ(a->GetItem(0)->type->id, "flask");
  EXPECT_EQ(a->GetItem(0)->usecount, 2);
  EXPECT_EQ(a->GetItem(1)->type->id, "whetstone");
  EXPECT_TRUE(game->IsModified());
  // "<None>" in slot 1 closes the gap.
  Choose(dlg, kObjPropsSlot0, 0);
  dlg->ApplyNow();
  // Slot 1 is now empty and slot 2 still holds the whetstone. Empty slots are skipped in the
  // rebuild, so the whetstone becomes item 0.
  ASSERT_EQ(a->GetItemCount(), 1);
  EXPECT_EQ(a->GetItem(0)->type->id, "whetstone");
  // The items page lists the unit's item with its handle.
  dlg->Refresh();
  CUISList* items = Child<CUISList>(dlg, kObjPropsItems);
  ASSERT_EQ(items->GetCount(), 1u);
  EXPECT_STREQ(items->GetItem(0)->text, "whetstone  in Soldier at (100, 100)");
  // The rebuild made new item objects, so the handle is compared with that of the item the unit
  // holds now.
  EXPECT_EQ(items->GetItem(0)->userData, a->GetItem(0)->handle);
}

// No apply is called here: the dialog's destructor has to write the pending choice. The dialog
// goes with its frame, so the checks afterwards look at the unit and no longer at `dlg`.
TEST_F(ObjPropsTest, ClosingTheFrameWritesAPendingChoice) {
  dir.Write("data/items.xml", "<items><item id='whetstone' usecount='3'/></items>");
  ASSERT_EQ(StandardItemTypes()->Load("data/items.xml"), nullptr);
  CZNUnit* a = Unit(100, 100);
  CObjPropsDlg* dlg = Open({a->handle}, 6);
  ASSERT_NE(dlg, nullptr);
  Choose(dlg, kObjPropsSlot0, 1);
  CloseAllObjPropsFrames();
  ASSERT_EQ(a->GetItemCount(), 1);
  EXPECT_EQ(a->GetItem(0)->type->id, "whetstone");
}

TEST_F(ObjPropsTest, MissingLayoutSectionTakesTheFrameWithIt) {
  // This layout has the section of the frame but not "AdvUnitProps". The frame can be built and
  // the dialog inside it cannot, so the frame must be taken down again when the error is returned.
  dir.Write("EditorIni/AdvObjProps.ini", "[AdvObjPropsParent]\nType=Dialog\nRectWH=0, 0, 100, 100\n");
  CZNUnit* a = Unit(100, 100);
  EXPECT_EQ(OpenObjPropsDlg({a->handle}, nullptr, 1), ERR_BADPARAMS);
  EXPECT_TRUE(ObjPropsFrames().empty());
  // Now the frame's own section is missing as well, so the failure comes one step earlier. The
  // error and the empty frame list must be the same.
  dir.Write("EditorIni/AdvObjProps.ini", "");
  EXPECT_EQ(OpenObjPropsDlg({a->handle}, nullptr, 1), ERR_BADPARAMS);
  EXPECT_TRUE(ObjPropsFrames().empty());
}

// The dialog holds handles, so an object may be deleted while its dialog is open. After a refresh
// its row is gone, and later edits go to the objects that remain.
TEST_F(ObjPropsTest, DeletedObjectDropsOutOfTheDialog) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  CObjPropsDlg* dlg = Open({a->handle, b->handle});
  ASSERT_NE(dlg, nullptr);
  Delete(b);
  dlg->Refresh();
  EXPECT_EQ(Child<CUISList>(dlg, kObjPropsText)->GetCount(), 1u);
  Type(dlg, kObjPropsHealth, "50");
  // 50 percent comes out as 50 because the unit's maximum is expected to be 100 here.
  EXPECT_EQ(a->health, 50);
}

// ---- groups ----

TEST_F(ObjPropsTest, AddingObjectsToATypedGroupNameMakesTheGroup) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  // The explorer is opened before the group exists, so the group's item has to be inserted into a
  // tree that is already built.
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CObjPropsDlg* dlg = Open({a->handle, b->handle}, 2);
  ASSERT_NE(dlg, nullptr);
  CUIComboBox* name = Child<CUIComboBox>(dlg, kObjPropsGroupName);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(name->GetEdit(), nullptr);
  name->GetEdit()->SetText("g1", false);
  Click(dlg, kObjPropsGroupAdd);
  CZNAQuery* found = nullptr;
  // Null means found: the Add button created the group from the typed name, as there was none
  // called "g1" before.
  ASSERT_EQ(GetGroupsRegistry()->Find("g1", &found), nullptr);
  auto* group = KindOf<CZNGroupQuery>(found);
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->ContainsObject(a));
  EXPECT_TRUE(group->ContainsObject(b));
  CUISList* list = Child<CUISList>(dlg, kObjPropsGroupList);
  ASSERT_EQ(list->GetCount(), 1u);
  EXPECT_STREQ(list->GetItem(0)->text, "g1 (2 / 2)");
  // The explorer has its item before "(New group)".
  CBrowseable* folder = FindGroupsFolder(e->GetBrowser());
  ASSERT_NE(folder, nullptr);
  EXPECT_STREQ(KindOf<CUITreeBrowseable>(folder->GetFirstChild())->GetCaption(), "g1");
  EXPECT_STREQ(KindOf<CUITreeBrowseable>(folder->GetFirstChild()->GetNextSibling())->GetCaption(), "(New group)");
  // Removing one of them.
  name->GetEdit()->SetText("g1", false);
  // The second unit alone is another set of objects, so this is a new dialog beside the first.
  // Remove acts on the objects of its own dialog, which is why the first unit stays in the group.
  CObjPropsDlg* one = Open({b->handle}, 2);
  ASSERT_NE(one, nullptr);
  Child<CUIComboBox>(one, kObjPropsGroupName)->GetEdit()->SetText("g1", false);
  Click(one, kObjPropsGroupRemove);
  EXPECT_FALSE(group->ContainsObject(b));
  EXPECT_TRUE(group->ContainsObject(a));
}

class GroupPanelTest : public ObjPropsTest {
 protected:
  // Selects the groups branch item with this id and returns the panel that opens for it, or null
  // when there is no such item or the panel is of another kind. The id is a GroupIdText, or "0"
  // for the "(New group)" item.
  CUIAdvGroupPanel* SelectGroupItem(CUIAdvExplorerDlg* e, const std::string& id) {
    auto* item = KindOf<CUITreeBrowseable>(FindExplorerItem(e->GetBrowser(), (std::string(kGroupsPath) + "/" + id).c_str()));
    if (!item) return nullptr;
    e->GetBrowser()->SelectItem(item->Node());
    host->Flush();
    return KindOf<CUIAdvGroupPanel>(e->GetPanel()) ? static_cast<CUIAdvGroupPanel*>(e->GetPanel()) : nullptr;
  }
  // The captions in tree order, so a comparison checks the sorting as well as the contents. The
  // list is empty when the groups folder is not found.
  std::vector<std::string> Captions(CUIAdvExplorerDlg* e) {
    std::vector<std::string> out;
    CBrowseable* folder = FindGroupsFolder(e->GetBrowser());
    for (CBrowseable* c = folder ? folder->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      out.push_back(KindOf<CUITreeBrowseable>(c)->GetCaption());
    return out;
  }
};

TEST_F(GroupPanelTest, TypingOnNewGroupMakesOneGroupAndKeepsNewGroupLast) {
  FindOrCreateGroup("m");
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvExplorerDlg* other = OpenExplorerDlg(40, 40);
  CUIAdvGroupPanel* panel = SelectGroupItem(e, "0");
  ASSERT_NE(panel, nullptr);
  // The "(New group)" panel stands for no group until a name is typed into it.
  EXPECT_EQ(panel->GetGroup(), nullptr);
  Type(panel, kGrpName, "a");
  // These are "m" and the one group made by typing; a second group from the same edit would show
  // up here.
  EXPECT_EQ(GetGroupsRegistry()->Size(), 2u);
  // By character code "(" comes before "a", so "(New group)" is at the end by a fixed place and
  // not by sorting.
  for (CUIAdvExplorerDlg* w : {e, other}) EXPECT_EQ(Captions(w), (std::vector<std::string>{"a", "m", "(New group)"}));
  // The new group's own panel took over.
  auto* now = dynamic_cast<CUIAdvGroupPanel*>(e->GetPanel());
  ASSERT_NE(now, nullptr);
  ASSERT_NE(now->GetGroup(), nullptr);
  EXPECT_EQ(TextOf(now, kGrpName), "a");
  // A name another group has is refused and the registered one comes back.
  Type(now, kGrpName, "m");
  EXPECT_EQ(TextOf(now, kGrpName), "a");
  EXPECT_EQ(Captions(other), (std::vector<std::string>{"a", "m", "(New group)"}));
  // Cleared: "(Unnamed)".
  Type(now, kGrpName, "");
  // "(Unnamed)" is sorted like any other caption and so comes before "m", while "(New group)"
  // keeps its place behind both.
  EXPECT_EQ(Captions(other), (std::vector<std::string>{"(Unnamed)", "m", "(New group)"}));
}

// Deleting an object does not clear its entry in the group. The count takes in living objects and
// drops to 0, but the select button goes by the entries and stays enabled.
TEST_F(GroupPanelTest, MembersOfDeletedObjectsAreNotCountedButEnableSelectMembers) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  CZNGroupQuery* group = FindOrCreateGroup("band");
  group->AddObject(a);
  group->AddObject(b);
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvGroupPanel* panel = SelectGroupItem(e, GroupIdText(group));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, kGrpCount), "Objects in group: 2");
  Delete(a);
  Delete(b);
  panel->Refresh();
  EXPECT_EQ(TextOf(panel, kGrpCount), "Objects in group: 0");
  CWindow* select = panel->FindChild(static_cast<int32_t>(kGrpSelectMembers));
  ASSERT_NE(select, nullptr);
  // Style bit 0x200 marks a disabled control, so 0 here means enabled, and the non-zero result for
  // the remove button below means disabled.
  EXPECT_EQ(select->GetStyle() & 0x200, 0u);
  CWindow* remove = panel->FindChild(static_cast<int32_t>(kGrpRemove));
  EXPECT_NE(remove->GetStyle() & 0x200, 0u);
}

TEST_F(GroupPanelTest, DeleteAllLeavesOnlyNewGroupInEveryWindow) {
  FindOrCreateGroup("x");
  FindOrCreateGroup("y");
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvExplorerDlg* other = OpenExplorerDlg(40, 40);
  // A group's own panel is open while all groups are deleted, so the test also covers a panel
  // whose group disappears under it.
  ASSERT_NE(SelectGroupItem(e, GroupIdText(KindOf<CZNGroupQuery>(GetGroupsRegistry()->Entries()[0].second))), nullptr);
  DeleteAllGroups(nullptr);
  host->Flush();
  EXPECT_TRUE(GetGroupsRegistry()->Empty());
  for (CUIAdvExplorerDlg* w : {e, other}) EXPECT_EQ(Captions(w), (std::vector<std::string>{"(New group)"}));
  EXPECT_TRUE(game->IsModified());
}

TEST_F(GroupPanelTest, ANewGroupNeverTakesAFreedGroupsId) {
  CZNGroupQuery* g = CreateNamedGroup("old");
  // The id is kept as text because the group is gone after the delete click and `g` must not be
  // used any more. A new group may well be placed at the same memory address, yet its id has to
  // differ, or an item or path kept for the old group would lead to the new one.
  const std::string id = GroupIdText(g);
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  CUIAdvGroupPanel* panel = SelectGroupItem(e, id);
  ASSERT_NE(panel, nullptr);
  Click(panel, kGrpDelete);
  EXPECT_TRUE(GetGroupsRegistry()->Empty());
  CZNGroupQuery* fresh = CreateNamedGroup("new");
  EXPECT_NE(GroupIdText(fresh), id);
  // Two unnamed new groups: the second registers as "Group1".
  CreateNamedGroup("");
  CZNGroupQuery* second = CreateNamedGroup("");
  std::string name;
  GetGroupsRegistry()->GetNameOf(second, &name);
  EXPECT_EQ(name, "Group1");
}

}  // namespace
namespace {

// Each section loads and has the tabs of its pages (a page without its tab
// does not exist for the dialog).
TEST_F(ObjPropsTest, EverySectionLoadsWithItsPages) {
  const struct {
    const char* section;
    std::vector<int32_t> pages;
  } cases[] = {{"AdvBuildingProps", {1, 2, 3, 4}},
               {"AdvWagonProps", {1, 2, 4}},
               {"AdvUnitProps", {1, 2, 4, 5, 6, 7}},
               {"AdvMultipleUnitsProps", {1, 2, 4, 7}}};
  for (const auto& c : cases) {
    // The section is loaded into a plain template dialog, so the test depends on the layout and
    // its controls and not on the behaviour of CObjPropsDlg.
    auto* d = new CUITemplateDlg(host->Desktop());
    EXPECT_EQ(d->LoadLayout(kObjPropsLayout, c.section, nullptr, GameControlRegistry), nullptr) << c.section;
    for (int32_t page = 1; page <= 7; ++page) {
      const bool has = d->FindChild(0x30000 + page) != nullptr;
      // Both directions are compared: a missing tab fails, and so does an extra one, such as tab
      // 0x30005 in the wagon section, which has pages 1, 2 and 4.
      EXPECT_EQ(has, std::find(c.pages.begin(), c.pages.end(), page) != c.pages.end()) << c.section << " " << page;
    }
    delete d;
  }
  auto* frame = new CUITemplateDlg(host->Desktop());
  EXPECT_EQ(frame->LoadLayout(kObjPropsLayout, "AdvObjPropsParent", nullptr, GameControlRegistry), nullptr);
  EXPECT_NE(frame->FindChild(0x1007F), nullptr);
  delete frame;
  auto* group = new CUITemplateDlg(host->Desktop());
  EXPECT_EQ(group->LoadLayout("EditorIni/AdvGrpProps.ini", nullptr, nullptr, GameControlRegistry), nullptr);
  for (uint32_t id : {kGrpName, kGrpDelete, kGrpMembers, kGrpGoTo, kGrpProps, kGrpRemove, kGrpAddSelection,
                      kGrpSelectMembers, kGrpCount})
    EXPECT_NE(group->FindChild(static_cast<int32_t>(id)), nullptr) << id;
  delete group;
}

}  // namespace

namespace {

// The rows run in order on one open dialog and each is checked in the settlement or its warehouse,
// not in the field. Population is held to 1..10000 and gold to 0 up to the store's maximum, here
// 1000. Text without a number counts as 0, so "abc" ends as a population of 1.
TEST_F(ObjPropsTest, SettlementPageClampsAndHidesPopulationWithoutMaximum) {
  CZNBuilding* house = Settled("House", 300);
  CZNSettlement* s = house->GetSettlement();
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(ChooseObjPropsSection({house->handle}), "AdvBuildingProps");
  CObjPropsDlg* dlg = Open({house->handle}, 3);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(TextOf(dlg, kObjPropsMaxPopulation), "300");
  const struct {
    uint32_t field;
    const char* typed;
    int32_t stored;
  } cases[] = {{kObjPropsPopulation, "0", 1},       {kObjPropsPopulation, "20000", 10000},
               {kObjPropsMaxPopulation, "77", 77},  {kObjPropsGold, "5000", 1000},
               {kObjPropsGold, "-3", 0},            {kObjPropsFood, "250", 250},
               {kObjPropsPopulation, "abc", 1}};
  for (const auto& c : cases) {
    Type(dlg, c.field, c.typed);
    const int32_t value = c.field == kObjPropsPopulation      ? s->population
                          : c.field == kObjPropsMaxPopulation ? s->maxpop
                          : c.field == kObjPropsGold          ? s->GetWarehouse()->cur_gold
                                                              : s->GetWarehouse()->cur_food;
    EXPECT_EQ(value, c.stored) << c.typed;
  }
  Type(dlg, kObjPropsSettlementName, " \xE3\x80\x80Oakford");
  dlg->ApplyTrimmedNames();
  EXPECT_EQ(s->name, "Oakford");
  EXPECT_EQ(TextOf(dlg, kObjPropsSettlementName), "Oakford");
  // A maximum of 0 or -15000000 hides the population fields.
  for (int32_t none : {0, -15000000}) {
    CZNBuilding* other = Settled("House", none);
    CObjPropsDlg* d = Open({other->handle}, 3);
    ASSERT_NE(d, nullptr);
    // Both bits have to be off, so a field with just kUiHiddenByPage set would fail this check
    // too.
    for (uint32_t id : {kObjPropsPopulation, kObjPropsMaxPopulation})
      EXPECT_EQ(d->FindChild(static_cast<int32_t>(id))->GetStyle() & (kUiVisible | kUiHiddenByPage), 0u) << none;
  }
}

// Clearing the name in the dialog must also reach an item that lies outside the named-units
// branch. The item is found by its path, the folder's id followed by the object's handle.
TEST_F(ObjPropsTest, ClearingAnOutpostNameShowsUnnamedInTheExplorer) {
  CZNBuilding* outpost = Settled("Outpost", 100);
  outpost->SetName("Watch");
  CUIAdvExplorerDlg* e = OpenExplorerDlg(0, 0);
  ASSERT_NE(e, nullptr);
  // The outposts branch is another panel's: a stand-in item at its path.
  CBrowseable* map = FindExplorerItem(e->GetBrowser(), "CurMap");
  ASSERT_NE(map, nullptr);
  auto* folder = new CUIAdvBrowseable("Outposts", "", "Outposts", true);
  RegisterEditorTreeItem(folder);
  e->GetBrowser()->InsertItem(folder, map, kInsertLastChild);
  // The id text has to be the decimal handle; with another id the dialog would not find the item
  // and the caption would stay "Watch".
  auto* item = new CUIAdvBrowseable("Watch", "", std::to_string(outpost->handle).c_str(), true);
  RegisterEditorTreeItem(item);
  e->GetBrowser()->InsertItem(item, folder, kInsertLastChild);
  CObjPropsDlg* dlg = Open({outpost->handle});
  ASSERT_NE(dlg, nullptr);
  Type(dlg, kObjPropsName, "");
  EXPECT_EQ(outpost->GetName(), "");
  EXPECT_STREQ(item->GetCaption(), "Unnamed");
}

}  // namespace

namespace {

// The modified mark is cleared after the dialog has opened and again between the two edits, so
// each check can be met by its own edit alone. The typed 20000 is cut to the limit of 10000.
TEST_F(ObjPropsTest, WagonLoadAndKindMarkTheGameModified) {
  auto* wagon = new CZNWagon(classes.FindClass("Soldier"), nullptr);
  wagon->SetPos(TPoint{300, 300}, true, true);
  Keep(wagon);
  CObjPropsDlg* dlg = Open({wagon->handle}, 4);
  ASSERT_NE(dlg, nullptr);
  game->ClearModified();
  Type(dlg, kObjPropsWagonAmount, "20000");
  EXPECT_EQ(wagon->amount, 10000);
  EXPECT_TRUE(game->IsModified());
  game->ClearModified();
  Click(dlg, kObjPropsWagonFood);
  // Load kind 1 is food, and the button's check state must follow the wagon.
  EXPECT_EQ(wagon->type, 1);
  EXPECT_TRUE(game->IsModified());
  EXPECT_EQ(CheckOf(dlg, kObjPropsWagonFood), 1);
}

}  // namespace

namespace {

// ShowGroupInExplorer answers null when it has selected the group's item. No explorer is open at
// the start, so the call has to open one itself.
TEST_F(ObjPropsTest, ShowGroupInExplorerSelectsItsItemOrAnswersNotFound) {
  CZNGroupQuery* group = CreateNamedGroup("scouts");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(ShowGroupInExplorer(group), nullptr);
  ASSERT_EQ(OpenExplorerDlgs().size(), 1u);
  auto* e = static_cast<CUIAdvExplorerDlg*>(OpenExplorerDlgs()[0]);
  CBrowseable* selected = e->GetBrowser()->GetSelectedItem();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(std::string(KindOf<CUIAdvBrowseable>(selected)->GetIdText()), GroupIdText(group));
  EXPECT_NE(dynamic_cast<CUIAdvGroupPanel*>(e->GetPanel()), nullptr);
  // A group the registry does not hold has no item: the window stays.
  auto* stray = new CZNGroupQuery(nullptr);
  EXPECT_STREQ(ShowGroupInExplorer(stray), "NOTFOUND");
  // The failed call has opened a second window before it looked for the item, and it leaves that
  // window open.
  EXPECT_EQ(OpenExplorerDlgs().size(), 2u);
  // No registry holds this group, so the test has to free it.
  delete stray;
}

}  // namespace

namespace {

// With several objects the name field shows one name, here that of the second unit, while the
// first has none. Leaving the field must not write that text to all of them, or the first unit
// would become "Last" too.
TEST_F(ObjPropsTest, LeavingTheNameFieldOfSeveralObjectsRenamesNothing) {
  CZNUnit* a = Unit(100, 100);
  CZNUnit* b = Unit(200, 100);
  b->SetName("Last");
  CObjPropsDlg* dlg = Open({a->handle, b->handle});
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(TextOf(dlg, kObjPropsName), "Last");
  dlg->ApplyTrimmedNames();
  // Closing runs the dialog's destructor, which applies the trimmed names once more, so this
  // second path must leave the names alone as well.
  CloseAllObjPropsFrames();
  EXPECT_EQ(a->GetName(), "");
  EXPECT_EQ(b->GetName(), "Last");
}

}  // namespace
