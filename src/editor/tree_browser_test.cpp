#include "editor/tree_browser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::R;

namespace {

// An item that logs its panel calls together with what the tree had
// selected at that moment.
class LogItem : public CUITreeBrowseable {
 public:
  LogItem(const char* caption, std::vector<std::string>* log) : CUITreeBrowseable(caption, false), log(log) {}
  void OpenPanel() override { Log("open"); }
  void ClosePanel() override { Log("close"); }
  void Expand() override { ++expands; }
  void Collapse() override { ++collapses; }
  void Log(const char* what) {
    std::string selected = "-";
    if (GetBrowser())
      if (auto* s = static_cast<CUITreeBrowseable*>(GetBrowser()->GetSelectedItem()))
        selected = s->GetCaption();
    log->push_back(std::string(what) + " " + GetCaption() + " sel=" + selected);
  }
  std::vector<std::string>* log;
  int expands = 0, collapses = 0;
};

// a (a1, a2 (a21), a3), b. Each item is created unlinked and inserted
// through the browser, as the editor does.
struct BrowserScene {
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  std::vector<std::string> log;
  uitest::LogDialog* dlg;
  std::unique_ptr<CBitmap> arrows;
  CUITreeBrowser* tree;
  std::vector<std::unique_ptr<LogItem>> items;
  LogItem* Make(const char* caption) {
    items.push_back(std::make_unique<LogItem>(caption, &log));
    return items.back().get();
  }
  LogItem *a, *a1, *a2, *a21, *a3, *b;
  BrowserScene() {
    dlg = new uitest::LogDialog(host.Desktop(), nullptr);
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    arrows = uitest::MakeBitmap(16, 8, [](int x, int) { return 0x100 * (x / 8 + 1); });
    tree = new CUITreeBrowser(dlg, nullptr, kUiVisible);
    tree->SetRect(R(0, 0, 199, 199), false, false);
    EXPECT_EQ(tree->InitTree(&box.font, nullptr, arrows.get(), -1, 16, 8, 2), nullptr);
    a = Make("a"), a1 = Make("a1"), a2 = Make("a2"), a21 = Make("a21"), a3 = Make("a3"), b = Make("b");
    tree->InsertItem(a, nullptr, kInsertLastChild);
    tree->InsertItem(b, a, kInsertAfter);
    tree->InsertItem(a1, a, kInsertLastChild);
    tree->InsertItem(a3, a1, kInsertAfter);
    tree->InsertItem(a2, a3, kInsertBefore);
    tree->InsertItem(a21, a2, kInsertLastChild);
    host.Flush();
    log.clear();
  }
  ~BrowserScene() {
    delete dlg;  // the browser goes first and clears the items' browser pointers
  }
  std::vector<std::string> Children(CBrowseable* parent) {
    std::vector<std::string> out;
    CBrowseable* c = parent ? parent->GetFirstChild() : tree->GetRootItem();
    for (; c; c = c->GetNextSibling()) out.push_back(static_cast<CUITreeBrowseable*>(c)->GetCaption());
    return out;
  }
};

using Names = std::vector<std::string>;

TEST(TreeBrowser, InsertionModesBuildTheExpectedShape) {
  BrowserScene s;
  EXPECT_EQ(s.Children(nullptr), (Names{"a", "b"}));
  EXPECT_EQ(s.Children(s.a), (Names{"a1", "a2", "a3"}));
  EXPECT_EQ(s.Children(s.a2), (Names{"a21"}));
  EXPECT_EQ(s.a21->GetParent(), s.a2);
  EXPECT_EQ(s.a21->GetBrowser(), s.tree);
  // Mode 3 under a childless item marked it collapsed with children.
  EXPECT_EQ(s.a2->Node()->flags & (kTreeCollapsed | kTreeExpanded), kTreeCollapsed);
  EXPECT_FALSE(s.b->Node()->flags & kTreeCollapsed);
  // Mode 2 puts the new item first.
  LogItem* first = s.Make("a0");
  s.tree->InsertItem(first, s.a, kInsertFirstChild);
  EXPECT_EQ(s.Children(s.a), (Names{"a0", "a1", "a2", "a3"}));
  s.tree->InsertItem(nullptr, s.a, kInsertFirstChild);  // ignored
  EXPECT_EQ(s.Children(s.a).size(), 4u);
}

TEST(TreeBrowser, ItemPathsRoundTripAndStopPastTheChildren) {
  BrowserScene s;
  struct Case {
    std::vector<int32_t> path;
    const char* caption;  // null: no item
  } cases[] = {
      {{1, 2, 0}, "a2"}, {{1, 2, 1, 0}, "a21"}, {{2, 0}, "b"},  {{1, 0}, "a"},
      {{1, 4, 0}, nullptr}, {{3, 0}, nullptr}, {{0}, nullptr}, {{1, -1, 0}, nullptr},
  };
  for (const Case& c : cases) {
    CBrowseable* found = s.tree->FindItemByPath(c.path.data(), false);
    if (!c.caption) {
      EXPECT_EQ(found, nullptr) << c.path[0];
      continue;
    }
    ASSERT_NE(found, nullptr) << c.caption;
    EXPECT_STREQ(static_cast<CUITreeBrowseable*>(found)->GetCaption(), c.caption);
    int32_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    int32_t* cursor = buf;
    s.tree->GetItemPath(&cursor, found);
    EXPECT_EQ(std::vector<int32_t>(buf, cursor), c.path) << c.caption;
  }
  // The temporary root is gone again: top-level items have no parent.
  EXPECT_EQ(s.a->GetParent(), nullptr);
  EXPECT_EQ(s.b->GetParent(), nullptr);
}

TEST(TreeBrowser, FindWithExpandAsksChildlessItemsForChildren) {
  BrowserScene s;
  const int32_t path[] = {2, 1, 0};
  EXPECT_EQ(s.tree->FindItemByPath(path, true), nullptr);
  EXPECT_EQ(s.b->expands, 1);
  EXPECT_EQ(s.tree->FindItemByPath(path, false), nullptr);
  EXPECT_EQ(s.b->expands, 1);
}

TEST(TreeBrowser, SelectingMovesThePanelAfterTheSelection) {
  BrowserScene s;
  s.tree->SelectItem(s.a1->Node());
  EXPECT_EQ(s.log, (Names{"open a1 sel=a1"}));
  s.log.clear();
  s.tree->SelectItem(s.a3->Node());
  // The old panel closes once the selection already moved.
  EXPECT_EQ(s.log, (Names{"close a1 sel=a3", "open a3 sel=a3"}));
  s.log.clear();
  s.tree->SelectItem(s.a3->Node());  // the selected item again: a new panel
  EXPECT_EQ(s.log, (Names{"close a3 sel=a3", "open a3 sel=a3"}));
  EXPECT_EQ(s.tree->GetSelectedItem(), s.a3);
  EXPECT_EQ(s.tree->GetSelectionPath(), "a/a3");
  s.log.clear();
  s.tree->SelectItemOnly(s.b->Node());
  EXPECT_TRUE(s.log.empty());
  EXPECT_EQ(s.tree->GetSelectionPath(), "b");
}

TEST(TreeBrowser, RemovingItems) {
  BrowserScene s;
  s.tree->SelectItem(s.a21->Node());
  s.log.clear();
  // The selected item: its panel closes and nothing is selected.
  s.tree->RemoveItem(s.a21);
  EXPECT_EQ(s.log, (Names{"close a21 sel=-"}));
  s.log.clear();
  EXPECT_EQ(s.tree->GetSelectedItem(), nullptr);
  EXPECT_FALSE(s.a21->Node()->flags & kTreeSelected);
  EXPECT_EQ(s.a21->GetBrowser(), nullptr);
  // It was the last child: the parent shows no expander any more.
  EXPECT_EQ(s.a2->Node()->flags & (kTreeCollapsed | kTreeExpanded), 0u);
  EXPECT_EQ(s.Children(s.a2), Names{});
  // The item lives on and can go back in.
  s.tree->InsertItem(s.a21, s.b, kInsertLastChild);
  EXPECT_EQ(s.Children(s.b), (Names{"a21"}));
  // An item outside the tree: nothing happens.
  LogItem* loose = s.Make("loose");
  s.tree->RemoveItem(loose);
  s.tree->RemoveItem(nullptr);
  EXPECT_TRUE(s.log.empty());
  // A removed item's selected descendant loses its panel and selection too.
  s.tree->SelectItem(s.a1->Node());
  s.log.clear();
  s.tree->RemoveItem(s.a);
  EXPECT_EQ(s.log, (Names{"close a1 sel=-"}));
  EXPECT_FALSE(s.a1->Node()->flags & kTreeSelected);
  s.tree->InsertItem(s.a, s.b, kInsertBefore);
  s.log.clear();
  // An expanded item is told to collapse before it goes.
  s.tree->ExpandItem(s.a->Node(), false, false);
  s.tree->RemoveItem(s.a);
  EXPECT_EQ(s.a->collapses, 1);
  EXPECT_EQ(s.Children(nullptr), (Names{"b"}));
}

TEST(TreeBrowser, ClickOnAnItemWithChildrenTogglesItAndSelects) {
  BrowserScene s;
  // Row 0 is "a" (rows of 16 pixels); a click on its caption expands it.
  s.host.LDown(60, 5);
  s.host.LUp(60, 5);
  s.host.Flush();
  EXPECT_TRUE(s.a->Node()->flags & kTreeExpanded);
  EXPECT_EQ(s.tree->GetSelectedItem(), s.a);
  s.host.LDown(60, 5);
  s.host.LUp(60, 5);
  s.host.Flush();
  EXPECT_FALSE(s.a->Node()->flags & kTreeExpanded);
}

TEST(TreeBrowser, BrowserGoesItemsStay) {
  std::vector<std::string> log;
  auto item = std::make_unique<LogItem>("x", &log);
  {
    CUIHeadlessHost host{100, 100};
    auto arrows = uitest::MakeBitmap(16, 8, [](int, int) { return 1; });
    auto* dlg = new uitest::LogDialog(host.Desktop(), nullptr);
    auto* tree = new CUITreeBrowser(dlg, nullptr, kUiVisible);
    tree->SetRect(R(0, 0, 99, 99), false, false);
    ASSERT_EQ(tree->InitTree(nullptr, item->Node(), arrows.get(), -1, 16, 8, 2), nullptr);
    EXPECT_EQ(item->GetBrowser(), tree);
    EXPECT_TRUE(tree->IsKindOf(CBrowser::s_className));
    EXPECT_TRUE(tree->IsKindOf(CCommonTreeBox::s_className));
    delete dlg;
  }
  EXPECT_EQ(item->GetBrowser(), nullptr);
  // The tree control's set-up refuses a missing arrows image.
  CUIHeadlessHost host{100, 100};
  auto* dlg = new uitest::LogDialog(host.Desktop(), nullptr);
  auto* tree = new CUITreeBrowser(dlg, nullptr, kUiVisible);
  EXPECT_EQ(tree->InitTree(nullptr, nullptr, nullptr, -1, 16, 8, 2), ERR_UNKNOWN);
  delete dlg;
}

TEST(TreeBrowser, CaptionsAndIdentity) {
  CUITreeBrowseable plain("Players", true);  // no translation loaded: the caption itself
  EXPECT_STREQ(plain.GetCaption(), "Players");
  CUITreeBrowseable none(nullptr, true);
  EXPECT_EQ(none.GetCaption(), nullptr);
  EXPECT_STREQ(plain.GetClassName(), "CUITreeBrowseable");
  EXPECT_TRUE(plain.IsKindOf(CBrowseable::s_className));
  CUIPanelBrowseable panel("p", std::string(200, 'x').c_str(), false);
  EXPECT_STREQ(panel.GetClassName(), "CUITreeBrowseable");
  EXPECT_EQ(std::string(panel.GetLayout()).size(), 127u);
  // Not in a tree: opening its panel does nothing.
  panel.OpenPanel();
  EXPECT_EQ(panel.GetPanel(), nullptr);
}

TEST(TreeBrowser, RegisteredItemsAreDeletedTogether) {
  DeleteEditorTreeItems();
  EXPECT_EQ(RegisterEditorTreeItem(nullptr), nullptr);
  EXPECT_EQ(EditorTreeItemCount(), 0u);
  CBrowseable* item = new CUITreeBrowseable("a", false);
  EXPECT_EQ(RegisterEditorTreeItem(item), item);
  RegisterEditorTreeItem(new CUIPanelBrowseable("b", "x.ini", false));
  EXPECT_EQ(EditorTreeItemCount(), 2u);
  DeleteEditorTreeItems();  // the sanitizer reports a leak or a double delete
  EXPECT_EQ(EditorTreeItemCount(), 0u);
}

TEST(BrowseablePanel, DocksOnThePlaceholderAndFollowsItsWeights) {
  CUIHeadlessHost host{320, 240};
  auto* dlg = new uitest::LogDialog(host.Desktop(), nullptr);
  dlg->SetRect(R(0, 0, 199, 99), false, false);
  const TShortRect place = R(100, 10, 189, 89);
  auto* placeholder = new CUIControl(dlg, &place, kUiVisible, 0x1007F, 0, nullptr);
  placeholder->SetHAlign(0, 1, 0);
  placeholder->SetVAlign(0, 1, 0);
  LogItem owner("o", nullptr);
  auto* panel = new CUIBrowseablePanel(dlg, &owner, 0x1007F, 3);
  EXPECT_EQ(panel->DockAt(0x4242), ERR_UNKNOWN);  // no such placeholder
  ASSERT_EQ(panel->DockAt(0x1007F), nullptr);
  EXPECT_EQ(panel->Rect().left, 100);
  EXPECT_EQ(panel->Rect().bottom, 89);
  EXPECT_NE(dlg->FindChild(0x1007F), nullptr);  // the placeholder stays
  // The parent grows by 40 x 20: the panel widens by the placeholder's weights.
  TShortRect grown = R(0, 0, 239, 119), layout = R(0, 0, 199, 99);
  HeapMessage msg;
  msg.id = kUiMsgParentResized;
  msg.param1 = reinterpret_cast<uintptr_t>(&grown);
  msg.param2 = reinterpret_cast<uintptr_t>(&layout);
  EXPECT_EQ(panel->OnMessage(&msg), 1);
  EXPECT_EQ(panel->Rect().left, 100);
  EXPECT_EQ(panel->Rect().right, 229);
  EXPECT_EQ(panel->Rect().bottom, 109);
  // The control query is answered, but no control pointer is made of a dialog.
  CUIControl* answer = nullptr;
  msg.id = kUiMsgControlQuery;
  msg.param1 = reinterpret_cast<uintptr_t>(&answer);
  EXPECT_EQ(panel->OnMessage(&msg), 1);
  EXPECT_EQ(answer, nullptr);
  delete dlg;
}

}  // namespace
