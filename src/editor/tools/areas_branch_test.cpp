/*
 * Drives the Areas branch and the area panel through an explorer on a small map and checks what
 * reaches the areas, the tree and the editor's modified flag. The fixture points the tool hooks at
 * functions that only write to one global log, so a test can read which requests the panel made.
 * Areas built before the explorer opens are listed by the branch builder; later ones need
 * OnAreaCreated or PlaceAdventureArea. Typed text shows in the tree at once, while the area itself
 * changes only when the host's clock is advanced.
 */
#include "editor/tools/areas_branch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/panel_test_support.h"
#include "editor/tools/area_fill.h"
#include "editor/tools/area_geometry.h"
#include "game/map/map.h"
#include "game/objects/area.h"
#include "game/scriptapi/name_registry.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "ui/button.h"

namespace {

using paneltest::PanelTest;
using Names = std::vector<std::string>;

// The hooks are plain function pointers, so their lambdas cannot capture and the log has to be
// global. The current flag is also the answer to editToolCurrent, so a test sets it to choose who
// deletes.
struct ToolLog {
  int activated = 0;
  bool current = false;
  std::vector<CZNArea*> selected;
  std::vector<CZNArea*> reshaped;
  std::vector<std::string> status;
  int deletes = 0;
};
ToolLog g_tool;

class AreasBranchTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    dir.Write("EditorIni/AdvArea.ini", paneltest::Source("EditorIni/AdvArea.ini"));
    ResetHandles();
    SetGameThreadManagers(&sync, &real, &local);
    map = new CZNMap(4096, 4096);
    // The map is made current before any test builds areas or opens the explorer, whose branch
    // hangs under the current map.
    SetCurrentMap(map);
    CreateNameRegistries();
    InstallAreasBranch();
    // The log outlives a test, so counts of the previous one are dropped here.
    g_tool = ToolLog();
    AreaToolHooks& hooks = GetAreaToolHooks();
    // Activation also sets the current flag, so the next editToolCurrent answers as it would after
    // a real switch.
    hooks.activateEditTool = [] {
      ++g_tool.activated;
      g_tool.current = true;
    };
    hooks.editToolCurrent = [] { return g_tool.current; };
    hooks.selectInEditTool = [](CZNArea* a) { g_tool.selected.push_back(a); };
    hooks.areaReshaped = [](CZNArea* a) { g_tool.reshaped.push_back(a); };
    // The hook deleteSelectedArea stays null; the one test that needs it sets its own.
    hooks.showStatus = [](const char* t) { g_tool.status.push_back(t); };
  }
  void TearDown() override {
    // The hooks are cleared first, so the explorers closing below no longer reach the log.
    GetAreaToolHooks() = AreaToolHooks();
    SetExplorerBranchBuilder(kBranchAreas, nullptr);
    CloseAllExplorerDlgs();
    host->Flush();
    ClearAreaList();
    DestroyAllQueries();
    // The current map is cleared before the map is deleted, so no dangling pointer remains
    // current.
    SetCurrentMap(nullptr);
    delete map;
    PanelTest::TearDown();
    // The managers are members of the fixture and die after this function, so they are detached
    // last.
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
  // A null name leaves the area without one, as the "Unnamed" cases need.
  CZNAdvArea* Circle(const char* name, int32_t x, int32_t y, int32_t r) {
    auto* a = new CZNAdvArea(nullptr);
    a->SetCircle(x, y, r);
    if (name) a->SetName(name);
    return a;
  }
  // The path uses the low 16 bits of the handle, the width that the item and the panel keep.
  static std::string Path(const CZNArea* a) { return FormatItemPath("CurMap/Areas", uint16_t(a->handle)); }
  CUIAdvAreaPanel* Open(const CZNArea* a) { return Select<CUIAdvAreaPanel>(Path(a).c_str()); }
  // The captions under "Area properties" in tree order.
  Names Captions() {
    // A missing branch gives an empty list, the same as a branch without areas.
    Names out;
    CBrowseable* node = FindExplorerItem(explorer->GetBrowser(), "CurMap/Areas");
    for (CBrowseable* c = node ? node->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      out.push_back(static_cast<CUITreeBrowseable*>(c)->GetCaption());
    return out;
  }
  std::string CaptionOf(const CZNArea* a) {
    auto* item = static_cast<CUITreeBrowseable*>(FindExplorerItem(explorer->GetBrowser(), Path(a).c_str()));
    return item ? item->GetCaption() : "<none>";
  }
  void Click(CWindow* panel, uint32_t id) {
    UIDeliver(panel, kUiMsgNotify, id, 0);
    host->Flush();
  }
  ThreadManager sync{1000, 32};
  ThreadManager real{1000, 32};
  ThreadManager local{1000, 32};
  CZNMap* map = nullptr;
};

TEST_F(AreasBranchTest, AreasAreListedByNameIgnoringCaseAndUnnamedOnesGetAName) {
  // The order tells both rules apart: creation order would start with "b", and a case-sensitive
  // sort would put "Unnamed" before "b".
  Circle("b", 500, 500, 100);
  Circle("A", 900, 900, 100);
  CZNAdvArea* plain = Circle(nullptr, 1500, 1500, 100);
  explorer = OpenExplorerDlg(0, 0);
  ASSERT_NE(explorer, nullptr);
  EXPECT_EQ(Captions(), (Names{"A", "b", "Unnamed"}));
  // The builder stores the text as the area's own name, not just as the caption.
  EXPECT_EQ(plain->GetName(), "Unnamed");
}

TEST_F(AreasBranchTest, OpeningAPanelHandsTheAreaToTheEditTool) {
  CZNAdvArea* a = Circle("Ford", 1000, 1000, 300);
  CUIAdvAreaPanel* panel = Open(a);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(g_tool.activated, 1) << "another tool was current";
  EXPECT_EQ(g_tool.selected, std::vector<CZNArea*>{a});
  EXPECT_EQ(TextOf(panel, kAreaName), "Ford");
  EXPECT_EQ(TextOf(panel, kAreaCentre), "1000,1000");
  // This is longer than the 500 the other tests allow for an apply, so an edit caused by filling
  // the fields would have shown.
  host->Advance(600);
  EXPECT_FALSE(panel->IsDirty()) << "filling the panel is no edit";
  EXPECT_FALSE(game->IsModified());
  CUIButton* circle = KindOf<CUIButton>(panel->FindChild(kAreaCircular));
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->GetCheck(), 1);
  // The exit controls must exist in the panel yet be hidden.
  for (uint32_t id : {kAreaNextMap, kAreaExitField, kAreaExitBack, kAreaExitField2, kAreaExitField3}) {
    CWindow* w = panel->FindChild(static_cast<int32_t>(id));
    ASSERT_NE(w, nullptr) << std::hex << id;
    EXPECT_FALSE(w->GetStyle() & kUiVisible) << std::hex << id;
  }
}

TEST_F(AreasBranchTest, TheShapeSwitchesBetweenCircleAndSquare) {
  CZNAdvArea* a = Circle("Ford", 1000, 1000, 300);
  CUIAdvAreaPanel* panel = Open(a);
  ASSERT_NE(panel, nullptr);
  Click(panel, kAreaRectangular);
  host->Advance(500);
  ASSERT_FALSE(a->IsCircular());
  const TRect r = a->GetBoundingRect();
  // Both edges belong to the rectangle: 1000 - 300 + 1 = 701 and 1000 + 300 = 1300, which is 600
  // wide. Half of that gives back the radius 300 below.
  EXPECT_EQ(r, (TRect{701, 701, 1300, 1300}));
  EXPECT_EQ(g_tool.reshaped, std::vector<CZNArea*>{a});
  Click(panel, kAreaCircular);
  host->Advance(500);
  ASSERT_TRUE(a->IsCircular());
  EXPECT_EQ(a->Circle().x, 1000);
  EXPECT_EQ(a->Circle().y, 1000);
  EXPECT_EQ(a->Circle().radius, 300);
}

TEST_F(AreasBranchTest, AnEmptiedNameShowsUnnamedAndTheApplyRemovesTheName) {
  CZNAdvArea* a = Circle("Ford", 1000, 1000, 300);
  // The exit is set beforehand so that an apply which wrote the hidden exit fields would be
  // noticed.
  a->SetExit("m2", "Landing");
  CUIAdvAreaPanel* panel = Open(a);
  ASSERT_NE(panel, nullptr);
  Type(panel, kAreaName, "");
  EXPECT_EQ(CaptionOf(a), "Unnamed") << "at once";
  EXPECT_EQ(a->GetName(), "Ford") << "until the apply tick";
  host->Advance(500);
  // Here "Unnamed" is only the caption; the stored name becomes empty.
  EXPECT_EQ(a->GetName(), "");
  EXPECT_EQ(a->GetNextMap(), "m2") << "the exit stays";
  EXPECT_EQ(a->GetTargetArea(), "Landing");
  Type(panel, kAreaName, "Bridge");
  host->Advance(500);
  EXPECT_EQ(a->GetName(), "Bridge");
  EXPECT_EQ(CaptionOf(a), "Bridge");
  EXPECT_EQ(GetAreaByName("Bridge"), a);
}

TEST_F(AreasBranchTest, ARefusedNameIsPutBack) {
  // This area already holds the name that the other one will ask for.
  Circle("A", 500, 500, 100);
  CZNAdvArea* b = Circle("b", 1500, 1500, 100);
  CUIAdvAreaPanel* panel = Open(b);
  ASSERT_NE(panel, nullptr);
  Type(panel, kAreaName, "A");
  EXPECT_EQ(CaptionOf(b), "A");
  host->Advance(500);
  EXPECT_EQ(b->GetName(), "b");
  EXPECT_EQ(TextOf(panel, kAreaName), "b");
  EXPECT_EQ(CaptionOf(b), "b");
  EXPECT_EQ(g_tool.status, Names{"WHATAMESS"});
  EXPECT_FALSE(panel->IsDirty()) << "putting the name back is no new edit";
}

TEST_F(AreasBranchTest, NewAndDeletedAreasFollowInTheBranch) {
  Circle("m", 500, 500, 100);
  explorer = OpenExplorerDlg(0, 0);
  CZNAdvArea* fresh = Circle("temporary", 1500, 1500, 100);
  OnAreaCreated(fresh);
  // The name "temporary" shows that OnAreaCreated clears whatever name the area came with.
  EXPECT_EQ(fresh->GetName(), "");
  EXPECT_EQ(Captions(), (Names{"m", "Unnamed"}));
  OnAreaDeleted(fresh);
  EXPECT_EQ(Captions(), (Names{"m"}));
  // OnAreaDeleted only removes the item; deleting the area is left to the caller.
  delete fresh;
}

TEST_F(AreasBranchTest, TheDeleteButtonDeletesTheArea) {
  CZNAdvArea* a = Circle("Gone", 1000, 1000, 100);
  // The handle is kept because the pointer may not be used once the area is deleted.
  const uint16_t handle = uint16_t(a->handle);
  RebuildAreaList();
  CUIAdvAreaPanel* panel = Open(a);
  ASSERT_NE(panel, nullptr);
  // Opening the panel set this flag through the activation hook.
  g_tool.current = false;  // no edit tool: the panel deletes it itself
  Click(panel, kAreaDelete);
  host->Flush();
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
  EXPECT_TRUE(GetAreaList().empty());
  EXPECT_TRUE(Captions().empty());
  EXPECT_TRUE(game->IsModified());
}

TEST_F(AreasBranchTest, WithTheEditToolTheToolDeletes) {
  CZNAdvArea* a = Circle("Kept", 1000, 1000, 100);
  CUIAdvAreaPanel* panel = Open(a);
  ASSERT_NE(panel, nullptr);
  // The hook only counts, so an area that survives proves the panel left the deletion to the tool.
  GetAreaToolHooks().deleteSelectedArea = [] { ++g_tool.deletes; };
  Click(panel, kAreaDelete);
  EXPECT_EQ(g_tool.deletes, 1);
  EXPECT_NE(GetObjectByHandle(uint16_t(a->handle)), nullptr);
}

TEST_F(AreasBranchTest, APlacedAreaIsShapedListedAndUnnamed) {
  explorer = OpenExplorerDlg(0, 0);
  // The cast gives the lambda the exact return type that the function pointer parameter needs.
  CZNArea* ring = PlaceAdventureArea(TPoint{1000, 1000}, true, [] { return static_cast<CZNArea*>(new CZNAdvArea(nullptr)); });
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(ring->IsCircular());
  EXPECT_EQ(ring->Circle().radius, 300);
  EXPECT_EQ(ring->GetCenter().x, 1000);
  EXPECT_EQ(Captions(), Names{"Unnamed"});
  EXPECT_EQ(GetAreaList(), std::vector<CZNArea*>{ring});
  EXPECT_TRUE(game->IsModified());
  CZNArea* box = PlaceAdventureArea(TPoint{1000, 1000}, false, [] { return static_cast<CZNArea*>(new CZNAdvArea(nullptr)); });
  ASSERT_NE(box, nullptr);
  // The square runs from 1000 - 199 = 801 to 1000 + 200 = 1200, 400 units with both edges counted.
  EXPECT_EQ(box->GetBoundingRect(), (TRect{801, 801, 1200, 1200}));
  EXPECT_EQ(GetAreaList().size(), 2u);
  EXPECT_EQ(PlaceAdventureArea(TPoint{5, 5}, true, [] { return static_cast<CZNArea*>(nullptr); }), nullptr);
  EXPECT_EQ(PlaceAdventureArea(TPoint{5, 5}, true), nullptr) << "no class registry: nothing placed";
  EXPECT_EQ(GetAreaList().size(), 2u);
}

TEST_F(AreasBranchTest, TheEditToolsDeleteKeyTakesTheSelectedArea) {
  // A second area shows that only the selected one leaves the list and the tree.
  CZNAdvArea* keep = Circle("Keep", 500, 500, 100);
  CZNAdvArea* gone = Circle("Gone", 1500, 1500, 100);
  const uint16_t handle = uint16_t(gone->handle);
  explorer = OpenExplorerDlg(0, 0);
  AreaEditState state;
  EXPECT_FALSE(DeleteSelectedArea(&state)) << "nothing selected";
  state.SelectArea(gone);
  EXPECT_TRUE(DeleteSelectedArea(&state));
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
  EXPECT_EQ(state.Selected(), nullptr);
  EXPECT_EQ(GetAreaList(), std::vector<CZNArea*>{keep});
  EXPECT_EQ(Captions(), Names{"Keep"});
  EXPECT_TRUE(game->IsModified());
}

TEST(AreaShapes, SquareAndCircleConvert) {
  EXPECT_EQ(SquareOfCircle(1000, 1000, 300), (TRect{701, 701, 1300, 1300}));
  // The smallest circle gives 0 - 1 + 1 = 0 to 0 + 1 = 1, a square two units wide.
  EXPECT_EQ(SquareOfCircle(0, 0, 1), (TRect{0, 0, 1, 1}));
  int32_t cx, cy, r;
  CircleOfRect(TRect{701, 701, 1300, 1300}, &cx, &cy, &r);
  EXPECT_EQ(cx, 1000);
  EXPECT_EQ(cy, 1000);
  EXPECT_EQ(r, 300);
  // The width is 1200 - 801 + 1 = 400, hence the radius 200.
  CircleOfRect(TRect{801, 801, 1200, 1200}, &cx, &cy, &r);
  EXPECT_EQ(r, 200);
}

}  // namespace
