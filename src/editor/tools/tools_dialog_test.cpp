/*
 * Checks the map tools dialog on a headless desktop: which items the tree gets from class scripts,
 * decoration tables and wall sets, and what selecting them does to the current tool. The fixture
 * writes extra class scripts and an arrows picture before a test builds the dialog, and restores
 * the global decoration tables afterwards. Tests drive the dialog by caption path, tree key
 * action, raw notification or simulated mouse, then read the tree, the current tool and its panel.
 * Brush tool factories and terrain types are global too, so a test that installs them clears them
 * itself.
 */
#include "editor/tools/tools_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/tools/default_tool.h"
#include "editor/tools/height_ops.h"
#include "editor/tools/height_tool.h"
#include "editor/tools/terrain_tool.h"
#include "editor/tools/obj_place_tool.h"
#include "editor/tools/tool_items.h"
#include "editor/tools/tools_test_support.h"
#include "editor/tree_browser.h"
#include "game/shell/app_main.h"
#include "game/hud/small_controls.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/decor_types.h"
#include "game/view/terrain_type.h"
#include "gfx/desktop.h"
#include "foundation/message_heap.h"
#include "ui/control.h"
#include "ui/headless_host.h"
#include "ui/scroll.h"
#include "ui/ui_test_support.h"

namespace {

// Takes direct children only, in sibling order, and skips those that are not tool items. A null
// parent gives an empty list, so a folder missing from the tree shows as a failed comparison and
// not as a crash.
std::vector<std::string> Captions(CBrowseable* parent) {
  std::vector<std::string> out;
  for (CBrowseable* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
    if (auto* t = dynamic_cast<CZNToolItem*>(c)) out.push_back(t->EnglishCaption());
  return out;
}

// Returns the first match or null and accepts a null parent, so nested calls that walk down a path
// give null as soon as one step is missing.
CBrowseable* Child(CBrowseable* parent, const std::string& caption) {
  for (CBrowseable* c = parent ? parent->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
    if (auto* t = dynamic_cast<CZNToolItem*>(c); t && t->EnglishCaption() == caption) return c;
  return nullptr;
}

class ToolsDialogTest : public toolstest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // The tree needs its arrows picture.
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    // Columns 0 to 7 get one colour and 8 to 15 another, so the picture has two distinct 8 by 8
    // halves.
    auto arrows = uitest::MakeBitmap(16, 8, [](int x, int) { return x < 8 ? 0x1F : 0x3E0; });
    // A file goes into EditorRes first so that the folder exists when the bitmap is saved into it.
    dir.Write("EditorRes/keep", "");
    ASSERT_EQ(SaveBitmapFile("EditorRes/TreeArrows.bmp", arrows.get(), -1), nullptr);
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    SetAppDesktop(host->Desktop());
    saved = std::make_unique<DecorTypeTables>();
    *saved = g_decorTypes;
  }
  void TearDown() override {
    // The dialog and its items go while the desktop still exists, and the desktop pointer is
    // cleared before its host is destroyed, so nothing is left pointing at a dead desktop.
    CloseToolsDialog();
    DeleteEditorTreeItems();
    g_decorTypes = *saved;
    SetAppDesktop(nullptr);
    host.reset();
    DestroyResourceLocator();
    ToolsTest::TearDown();
  }
  void WriteScripts() override {
    // The base scripts come along because they define Soldier and GaulHouse, the parents of the
    // classes added here.
    ToolsTest::WriteScripts();
    dir.Write("classes/t_pos1.sc.xml",
              "<class id='PosA' parent='Soldier' cpp_class='CZNUnit'><properties edittree_pos='Units/Gaul/Swordsman'/></class>");
    // Same path as PosA, which lets the tree test see what two classes on one path turn into.
    dir.Write("classes/t_pos2.sc.xml",
              "<class id='PosB' parent='Soldier' cpp_class='CZNUnit'><properties edittree_pos='Units/Gaul/Swordsman'/></class>");
    // The leading slash must not create a folder level of its own: Archer is expected beside
    // Swordsman under Units>Gaul.
    dir.Write("classes/t_pos4.sc.xml",
              "<class id='PosD' parent='Soldier' cpp_class='CZNUnit'><properties edittree_pos='/Units/Gaul/Archer'/></class>");
    dir.Write("classes/t_pos3.sc.xml",
              "<class id='PosC' parent='GaulHouse' cpp_class='CZNBuilding'>"
              "<properties edittree_pos='Structures/Stronghold (Gaul)/House'/></class>");
  }
  std::unique_ptr<CUIHeadlessHost> host;
  std::unique_ptr<DecorTypeTables> saved;
};

TEST_F(ToolsDialogTest, TheTreeHoldsEveryToolInItsPlace) {
  g_decorTypes = DecorTypeTables();
  // 81 decorations of one group, one without a group.
  for (int32_t id = 1; id <= 82; ++id) {
    // The list is filled by appending, while names and groups are indexed by the decoration id
    // itself.
    g_decorTypes.list[g_decorTypes.listCount++] = id;
    g_decorTypes.names[id] = "Bush " + std::to_string(id);
    g_decorTypes.groups[id] = id == 82 ? "" : "Plants";
  }
  ASSERT_NE(CreateMapToolsDlg(), nullptr);
  CBrowseable* root = GetToolTreeRoot();
  EXPECT_EQ(Captions(root),
            (std::vector<std::string>{"Terrains", "Height", "Decorations", "Units", "Structures", "Area", "Edit objects"}))
      << "class folders in path order (\"/Units\" sorts first, its slash skipped)";
  EXPECT_EQ(Captions(Child(Child(root, "Units"), "Gaul")), (std::vector<std::string>{"Archer", "Swordsman"}));
  EXPECT_EQ(Captions(Child(root, "Height")), (std::vector<std::string>{"Set height", "Smooth", "Raise/lower"}));
  auto* plants = dynamic_cast<CZNIdListItem*>(Child(Child(root, "Decorations"), "Plants"));
  ASSERT_NE(plants, nullptr);
  EXPECT_EQ(Captions(plants).size(), 81u);
  // The folder has 81 child items, yet its own id list is expected to stop at 80.
  EXPECT_EQ(plants->Ids().size(), 80u);
  EXPECT_EQ(Captions(Child(root, "Decorations")).back(), "Delete decorations");
  // Two classes on one path: one item, placing the later.
  auto* sword = dynamic_cast<CZNPlaceObjItem*>(Child(Child(Child(root, "Units"), "Gaul"), "Swordsman"));
  ASSERT_NE(sword, nullptr);
  EXPECT_EQ(sword->GetClass(), Class("PosB"));
  // Wall sets under the Gaul stronghold, before its classes.
  EXPECT_EQ(Captions(Child(Child(root, "Structures"), "Stronghold (Gaul)")),
            (std::vector<std::string>{"Wooden palisade", "House"}));
}

// The bundled layout gives the tree a vertical scroll bar: with a folder of
// 81 decorations open the rows run far past the dialog, and the bar reaches
// them.
TEST_F(ToolsDialogTest, ALongTreeScrollsByItsBar) {
  // The real layout files are copied in, because the scroll bar under test comes from the layout.
  // Fonts and frame pictures are replaced by generated ones.
  for (const char* f : {"EditorIni/MapToolsDlg.ini", "menuini/std.ini"}) {
    const std::string text = uitest::ReadSource(std::string(DM_TESTDATA) + "/../gamedata/folder/" + f);
    ASSERT_FALSE(text.empty()) << f;
    dir.Write(f, text);
  }
  const std::vector<uint8_t> font = uitest::BoxFontBytes();
  for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSansBold12.apf"})
    dir.Write(f, std::string(font.begin(), font.end()));
  // The top left pixel differs in colour from all the others.
  const auto keyed = [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; };
  dir.Write("interface/keep", "");
  for (const char* f : {"interface/stdframe.bmp", "interface/stdbutton.bmp", "interface/scrollgrip.bmp"})
    ASSERT_EQ(SaveBitmapFile(f, uitest::MakeBitmap(48, 16, keyed).get(), -1), nullptr) << f;
  g_decorTypes = DecorTypeTables();
  for (int32_t id = 1; id <= 81; ++id) {
    g_decorTypes.list[g_decorTypes.listCount++] = id;
    g_decorTypes.names[id] = "Bush " + std::to_string(id);
    g_decorTypes.groups[id] = "Plants";
  }
  ASSERT_NE(CreateMapToolsDlg(), nullptr);
  CUITreeBrowser* tree = GetToolTree();
  ASSERT_NE(tree, nullptr);
  auto* bar = KindOf<CUIScroll>(GetMapToolsDlg()->FindChild(0x4004));
  ASSERT_NE(bar, nullptr);
  // Selecting an item inside Plants is what opens the long folder; the row counts below depend on
  // it being open.
  ASSERT_TRUE(SelectToolByPath("Decorations>Plants>Bush 40"));
  host->Flush();
  ASSERT_GT(tree->GetVisibleRows(), tree->GetRowsInView());
  // With 100 rows and 20 in view the maximum would be 81, one more than the 80 that just brings
  // the last row into view.
  EXPECT_EQ(bar->GetMax(), tree->GetVisibleRows() - tree->GetRowsInView() + 1);
  EXPECT_FALSE(bar->GetStyle() & kUiDisabled);
  // A drag of the thumb to the bar's end shows the last rows.
  const int32_t x = bar->Rect().left + 8;
  // The press lands 8 pixels past the thumb's start, so it grabs the thumb and not the track.
  host->Move(x, bar->GetThumbPos() + 8);
  host->LDown(x, bar->GetThumbPos() + 8);
  // The pointer goes 50 pixels beyond the bar, so the thumb has to stop at its maximum.
  host->Move(x, bar->Rect().bottom + 50);
  host->LUp(x, bar->Rect().bottom + 50);
  host->Flush();
  EXPECT_EQ(tree->GetTopRow(), bar->GetMax());
  EXPECT_GE(tree->GetTopRow() + tree->GetRowsInView(), tree->GetVisibleRows());
}

TEST_F(ToolsDialogTest, ItemsMakeTheirToolsCurrent) {
  ASSERT_NE(CreateMapToolsDlg(), nullptr);
  // The result only says that the item was found. The height item below also returns true although
  // no tool comes of it.
  EXPECT_TRUE(SelectToolByPath("Units>Gaul>Swordsman"));
  EXPECT_NE(KindOf<CZNObjPlaceTool>(GetCurrentMapTool()), nullptr);
  EXPECT_TRUE(SelectToolByPath("Height>Raise/lower"));
  EXPECT_EQ(GetCurrentMapTool(), nullptr) << "no height tool is installed";
  InstallHeightTool();
  EXPECT_TRUE(SelectToolByPath("Height>Smooth"));
  auto* height = dynamic_cast<CZNHeightToolWnd*>(GetCurrentMapTool());
  ASSERT_NE(height, nullptr);
  EXPECT_EQ(height->Mode(), kHeightSmooth);
  // Empties the global factories again so the height tool does not carry over into other tests.
  GetBrushToolFactories() = BrushToolFactories();
  EXPECT_FALSE(SelectToolByPath("Height>Nothing"));
  UpdateToolStatus();
  EXPECT_NE(KindOf<CZNDefaultToolWnd>(GetCurrentMapTool()), nullptr);
  // The tree keys: the next sibling wraps to the first.
  EXPECT_TRUE(ToolTreeAction(6));
  // UpdateToolStatus left "Edit objects" selected, the last top level item, so the step to the
  // next one comes round to the first.
  EXPECT_EQ(dynamic_cast<CZNToolItem*>(GetToolTree()->GetSelectedItem())->EnglishCaption(), "Terrains");
  EXPECT_TRUE(ToolTreeAction(19));
  EXPECT_NE(KindOf<CZNDefaultToolWnd>(GetCurrentMapTool()), nullptr);
}

TEST_F(ToolsDialogTest, ARightClickMovesThePalettesHighlightToTheLayer) {
  // One terrain type per layer index. Layer 2 has type 1, which the path below finds under Grass;
  // layer 13 has type 4, and layer 15 has type 7, which gets no palette entry.
  const int32_t types[16] = {1, 1, 1, 1, 2, 2, 3, 5, 6, 6, 5, 3, 4, 4, 7, 7};
  for (int32_t i = 0; i < 16; ++i) {
    g_terrainTypes[i].type = types[i];
    g_terrainTypes[i].displayName = "Layer " + std::to_string(i);
  }
  FillTerrain(1);
  // Only this cell differs from the fill, so a pick of layer 13 proves that the clicked cell was
  // read.
  map->terrain->types.Set(20, 20, 13);
  InstallTerrainTool();
  ASSERT_NE(CreateMapToolsDlg(), nullptr);
  ASSERT_TRUE(SelectToolByPath("Terrains>Grass>Layer 2"));
  auto* tool = dynamic_cast<CZNTerrainToolWnd*>(GetCurrentMapTool());
  ASSERT_NE(tool, nullptr);
  CUIBrowseablePanel* panel = GetCurrentToolPanel();
  // Cells are 64 units wide, so cell 20 has its centre at 20 * 64 + 32 = 1312, well away from the
  // neighbouring cells.
  const TPoint v = MapToScreen(TPoint{20 * 64 + 32, 20 * 64 + 32});
  tool->OnRightDown(v.x, v.y);
  EXPECT_EQ(tool->ChosenPaint().layer, 13);
  EXPECT_EQ(GetCurrentMapTool(), tool) << "the tool stays";
  auto* selected = dynamic_cast<CZNToolItem*>(GetToolTree()->GetSelectedItem());
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->EnglishCaption(), "Layer 13");
  EXPECT_EQ(dynamic_cast<CUIPanelBrowseable*>(selected)->GetPanel(), panel) << "the panel goes with the highlight";
  // A right click on a layer no entry lists leaves the palette alone.
  map->terrain->types.Set(21, 21, 15);
  const TPoint w = MapToScreen(TPoint{21 * 64 + 32, 21 * 64 + 32});
  tool->OnRightDown(w.x, w.y);
  EXPECT_EQ(GetToolTree()->GetSelectedItem(), selected);
  // Closed here and not left to TearDown, so that the dialog goes before the terrain types are
  // freed. TearDown closes again, which must be harmless without a dialog.
  CloseToolsDialog();
  GetBrushToolFactories() = BrushToolFactories();
  FreeGameTerrainTypes();
}

TEST_F(ToolsDialogTest, TheCloseButtonHidesTheDialogAndReturnsToSelecting) {
  CZNMapToolsDlg* dlg = CreateMapToolsDlg();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(SelectToolByPath("Units>Gaul>Swordsman"));
  HeapMessage msg{};
  msg.id = kUiMsgNotify;
  msg.param1 = 0x10080;
  dlg->OnMessage(&msg);
  // Closing only hides the window; the same object is used further down.
  EXPECT_FALSE(dlg->HasStyle(kWsVisible));
  EXPECT_NE(KindOf<CZNDefaultToolWnd>(GetCurrentMapTool()), nullptr);
  // The fold button folds to 172 rows and back to the full height.
  const int32_t height = dlg->Rect().bottom - dlg->Rect().top + 1;
  // One notification serves both directions: the dialog folds or unfolds depending on its present
  // state.
  msg.param1 = 0x5000;
  dlg->OnMessage(&msg);
  EXPECT_TRUE(dlg->IsCollapsed());
  EXPECT_EQ(dlg->Rect().bottom - dlg->Rect().top, 172);
  dlg->OnMessage(&msg);
  EXPECT_FALSE(dlg->IsCollapsed());
  EXPECT_EQ(dlg->Rect().bottom - dlg->Rect().top + 1, height);
}

TEST_F(ToolsDialogTest, TheFifthBrushSizeIsStoredAsFive) {
  CUIBrowseablePanel panel(host->Desktop(), nullptr, 0, 0);
  EXPECT_EQ(ReadBrushSizeControl(&panel), -1) << "no selector";
  const TShortRect r{0, 0, 99, 19};
  auto* brush = new CZNUIBrushSize(&panel, &r, 3, 16);
  brush->SetFrames("12345");
  // Stored values equal the selected index except for the fifth choice: index 4 is stored as 5,
  // and the value 4 is not used here.
  struct Case {
    int32_t selected, stored;
  } cases[] = {{0, 0}, {3, 3}, {4, 5}};
  for (const Case& c : cases) {
    brush->SetSelected(c.selected);
    EXPECT_EQ(ReadBrushSizeControl(&panel), c.stored);
    // Moves the selection away first, so the check after the write cannot pass on the value set
    // earlier.
    brush->SetSelected(0);
    WriteBrushSizeControl(&panel, c.stored);
    EXPECT_EQ(brush->Selected(), c.selected);
  }
  brush->SetFrames("123");
  // Stored 5 means index 4, but three frames only allow 0 to 2, so the write has to settle on 2.
  WriteBrushSizeControl(&panel, 5);
  EXPECT_EQ(brush->Selected(), 2) << "clamped to the choices";
}

}  // namespace
