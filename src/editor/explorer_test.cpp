/*
 * Checks the editor's explorer windows, their trees and their property panels on a headless
 * desktop. The fixture writes the files the windows load, installs global makers for plain root
 * and map items, and undoes this afterwards. The tests open windows or bare panels, change trees
 * through path-based calls, and compare captions, rectangles or a shared log of panel events.
 * Delayed applies and posted messages take effect when the host is advanced or flushed, so such
 * expectations follow one of those calls. Windows, registered items and branch builders are shared
 * by the whole process, which makes the clean-up order matter.
 */
#include "editor/explorer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

using Names = std::vector<std::string>;

// Reads in binary mode so that line ends reach the copy unchanged. A file that can't be opened
// gives an empty string, which SetUp turns into a failure.
std::string ExplorerSource(const std::string& rel) {
  std::ifstream in(std::string(DM_TESTDATA) + "/../gamedata/folder/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A panel that logs its Apply and the change texts it receives.
class LogPanel : public CUIAdvPropertyPanel {
 public:
  // The log is borrowed, not owned, so it must outlive the panel. Several panels write to one log,
  // which lets a test compare the order of events across them.
  LogPanel(CWindow* parent, CBrowseable* owner, uint32_t interval, std::string name, Names* log)
      : CUIAdvPropertyPanel(parent, owner, interval), name(std::move(name)), log(log) {}
  void OnChange(const std::string& text) override { log->push_back(name + " got " + text); }
  // The entry goes in before the base class does the real apply, and the base result is handed
  // back unchanged.
  const char* Apply() override {
    log->push_back(name + " apply");
    return CUIAdvPropertyPanel::Apply();
  }
  std::string name;
  Names* log;
};

// An explorer item whose panel is a LogPanel on the delete-all layout.
class PanelItem : public CUIAdvBrowseable {
 public:
  // The layout named here is one of the files SetUp copies, so selecting the item can build a real
  // panel.
  PanelItem(const char* caption, const char* id, Names* log)
      : CUIAdvBrowseable(caption, "EditorIni/AdvDeleteAll.ini", id, true), log(log) {}
  // The interval of 500 keeps an edit pending until a tick or a forced apply. The caption becomes
  // the panel's log name, so item "a" logs "a apply".
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override {
    return new LogPanel(parent, this, 500, GetCaption(), log);
  }
  Names* log;
};

class ExplorerTest : public uitest::UiFiles {
 protected:
  // The base SetUp comes first because everything below writes into its directory.
  void SetUp() override {
    uitest::UiFiles::SetUp();
    for (const char* f : {"menuini/std.ini", "EditorIni/AdvExplorerDlg.ini", "EditorIni/AdvDeleteAll.ini"}) {
      const std::string bytes = ExplorerSource(f);
      // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
      // therefore has to cope with a host that was not created.
      ASSERT_FALSE(bytes.empty()) << f;
      dir.Write(f, bytes);
    }
    // One generated font is stored under four names, so the layouts find each font file they ask
    // for.
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf",
                          "fonts/DejaVuSans13b.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    // The empty keep files put both folders in place before bitmaps are saved into them.
    dir.Write("interface/keep", "");
    dir.Write("EditorRes/keep", "");
    auto frame = uitest::MakeBitmap(48, 48, [](int x, int y) { return (x + y) & 0x7FFF; });
    SaveBmp("interface/stdframe.bmp", frame.get());
    auto button = uitest::MakeBitmap(192, 40, [](int x, int y) { return (x * y) & 0x7FFF; });
    SaveBmp("interface/stdbutton.bmp", button.get());
    // The two 8-pixel halves get different colours, so the bitmap holds two distinguishable 8 by 8
    // pictures.
    auto arrows = uitest::MakeBitmap(16, 8, [](int x, int) { return x < 8 ? 0x1F : 0x3E0; });
    SaveBmp("EditorRes/TreeArrows.bmp", arrows.get());
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    // The explorer finds its desktop through this global, so it is set before a test opens a
    // window.
    SetAppDesktop(host->Desktop());
    // The cascade position carries over from one test to the next. Without the reset, the first
    // window of a test would open at an offset that depends on the tests run before it.
    ResetExplorerCascade();
    // The tree and panel mechanics are driven with the tests' own items:
    // here the root and the map item are plain items that open no panel.
    SetExplorerRootMaker([](int32_t kind) {
      return kind == 0 ? new CUIAdvBrowseable("Adventure", "EditorIni/AdvAdventure.ini", "Adventure", false)
                       : new CUIAdvBrowseable("Scenario", "EditorIni/AdvScenario.ini", "Scenario", false);
    });
    SetExplorerMapItemMaker([](int32_t kind) {
      // Both kinds use the key "CurMap", so the same path finds the map item in either tree
      // although the captions differ.
      return kind == 0 ? new CUIAdvBrowseable("Current map", "EditorIni/AdvCurMap.ini", "CurMap", false)
                       : new CUIAdvBrowseable("Map", "", "CurMap", false);
    });
  }
  // Windows close first, while the items in their trees still exist, and then the items are
  // deleted. The desktop pointer is cleared before the host goes, so the global does not point
  // into a destroyed host.
  void TearDown() override {
    CloseAllExplorerDlgs();
    // Builders are global: one left installed would add its branch to the trees of later tests.
    for (int b = 0; b < kBranchCount; ++b) SetExplorerBranchBuilder(ExplorerBranch(b), nullptr);
    DeleteEditorTreeItems();
    SetExplorerRootMaker(nullptr);
    SetExplorerMapItemMaker(nullptr);
    SetAppDesktop(nullptr);
    host.reset();
    uitest::UiFiles::TearDown();
  }
  // Collects the captions of the direct children in sibling order, without descending. The cast
  // requires each child to be a CUITreeBrowseable, which holds for the items these tests insert.
  static Names Children(CBrowseable* parent) {
    Names out;
    for (CBrowseable* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
      out.push_back(static_cast<CUITreeBrowseable*>(c)->GetCaption());
    return out;
  }
  static CUITreeBrowseable* Tree(CBrowseable* item) { return static_cast<CUITreeBrowseable*>(item); }
  std::unique_ptr<CUIHeadlessHost> host;
  Names log;
};

TEST_F(ExplorerTest, EqualTextsInOneIntervalApplyOnceAndReachTheOthersAfter) {
  auto* dlg = new uitest::LogDialog(host->Desktop(), nullptr);
  // The owner lives on the stack and the panels point to it, so the dialog with its panels is
  // deleted before the function ends.
  CUIAdvBrowseable owner("o", "", nullptr, true);
  auto* a = new LogPanel(dlg, &owner, 500, "A", &log);
  auto* b = new LogPanel(dlg, &owner, 500, "B", &log);
  auto* c = new LogPanel(dlg, &owner, 500, "C", &log);
  // Two equal texts and a different one fall into one interval. They are kept as two pending
  // texts, and nothing is applied or sent before the tick.
  a->NotifyChange("GameProps");
  a->NotifyChange("GameProps");
  a->NotifyChange("Players");
  EXPECT_TRUE(a->IsDirty());
  EXPECT_TRUE(log.empty());
  host->Advance(500);
  // One apply covers all three notifications. The texts then go out in the order they were first
  // reported, each to every other panel before the next text starts.
  EXPECT_EQ(log, (Names{"A apply", "B got GameProps", "C got GameProps", "B got Players", "C got Players"}));
  EXPECT_FALSE(a->IsDirty());
  log.clear();
  host->Advance(500);  // nothing pending: the next tick applies nothing
  EXPECT_TRUE(log.empty());
  // The sender hears its own text only through the broadcast to all.
  BroadcastChange(a, "MapsList");
  EXPECT_EQ(log, (Names{"B got MapsList", "C got MapsList"}));
  log.clear();
  BroadcastToPropertyDialogs("MapsList");
  EXPECT_EQ(log, (Names{"A got MapsList", "B got MapsList", "C got MapsList"}));
  log.clear();
  // Applying all runs only the dirty ones.
  b->NotifyChange("x");
  ApplyAllExplorerPanels();
  // The apply sends "x" at once, without waiting for a tick. A and C were not dirty, so they
  // receive the text but log no apply.
  EXPECT_EQ(log, (Names{"B apply", "A got x", "C got x"}));
  log.clear();
  // A deleted panel leaves the list of receivers, so C is missing from the next expected log.
  delete c;
  // Interval 0: each change is applied and sent at once.
  auto* now = new LogPanel(dlg, &owner, 0, "N", &log);
  now->NotifyChange("ObjProps");
  EXPECT_EQ(log, (Names{"N apply", "A got ObjProps", "B got ObjProps"}));
  // The three are A, B and N. Deleting the dialog then takes its remaining panels out of the list.
  EXPECT_EQ(OpenPropertyPanels().size(), 3u);
  delete dlg;
  EXPECT_TRUE(OpenPropertyPanels().empty());
}

TEST_F(ExplorerTest, LongChangeTextsAreSentWhole) {
  auto* dlg = new uitest::LogDialog(host->Desktop(), nullptr);
  CUIAdvBrowseable owner("o", "", nullptr, true);
  auto* a = new LogPanel(dlg, &owner, 0, "A", &log);
  new LogPanel(dlg, &owner, 0, "B", &log);
  // The formatted text is 300 characters plus "/7", 302 in all, so a fixed buffer of 256 would cut
  // it.
  const std::string path(300, 'p');
  a->NotifyChangeF("%s/%d", path.c_str(), 7);
  // With interval 0 the first entry is A's apply and the second is the text B received. The count
  // is fatal because the next line indexes the log.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "B got " + path + "/7");
  delete dlg;
}

TEST(ExplorerHandles, HandleTexts) {
  // The value alone can't tell a rejected text from a handle: "65535" is accepted and gives 65535,
  // while "65536", "-1" and "12a" are rejected and give the same 0xFFFF. The empty text counts as
  // a handle of value 0.
  struct Case {
    const char* text;
    bool handle;
    uint16_t value;
  } cases[] = {{"65535", true, 65535}, {"", true, 0},     {"0", true, 0},        {"65536", false, 0xFFFF},
               {"-1", false, 0xFFFF},  {"12a", false, 0xFFFF}, {"99999999999", false, 0xFFFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsHandleText(c.text), c.handle) << c.text;
    EXPECT_EQ(ParseHandleText(c.text), c.value) << c.text;
  }
  EXPECT_FALSE(IsHandleText(nullptr));
}

TEST_F(ExplorerTest, ObjectListPanelsHearOnlyTheirHandles) {
  // The base class gets the handles 3 and 9, and the override logs the ones it decides to pass on.
  struct ObjPanel : CUIAdvObjListPanel {
    ObjPanel(CWindow* p, CBrowseable* o, Names* log) : CUIAdvObjListPanel(p, o, {3, 9}, 0, 0), log(log) {}
    void OnObjectChanged(uint16_t h) override { log->push_back("changed " + std::to_string(h)); }
    Names* log;
  };
  auto* dlg = new uitest::LogDialog(host->Desktop(), nullptr);
  CUIAdvBrowseable owner("o", "", nullptr, true);
  auto* panel = new ObjPanel(dlg, &owner, &log);
  // "4" is a proper handle but not in the list, "Players" and "x9" are not numbers, and "65535" is
  // not a listed object. That leaves two log entries from six texts.
  for (const char* t : {"3", "4", "9", "Players", "65535", "x9"}) panel->OnChange(t);
  EXPECT_EQ(log, (Names{"changed 3", "changed 9"}));
  EXPECT_FALSE(panel->ContainsObject(0xFFFF));
  panel->NotifyAllObjectsChanged();
  // Each listed handle is queued as its decimal text, in list order.
  EXPECT_EQ(panel->Pending(), (Names{"3", "9"}));
  delete dlg;
}

TEST_F(ExplorerTest, PathLookupByIdTextOrCaption) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  ASSERT_NE(dlg, nullptr);
  CUITreeBrowser* browser = dlg->GetBrowser();
  CBrowseable* map = FindExplorerItem(browser, "CurMap");
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(Tree(map)->GetCaption(), "Current map");
  // The three items cover the ways a name can match: a key that differs from the caption by case,
  // no key at all, and a key unrelated to the caption. Registered items are deleted by
  // DeleteEditorTreeItems, not by this test.
  auto* players = RegisterEditorTreeItem(new CUIAdvBrowseable("Players", "", "players", false));
  auto* plain = RegisterEditorTreeItem(new CUITreeBrowseable("Plain", false));
  auto* keyed = RegisterEditorTreeItem(new CUIAdvBrowseable("Plain2", "", "other", false));
  browser->InsertItem(players, map, kInsertLastChild);
  browser->InsertItem(plain, map, kInsertLastChild);
  browser->InsertItem(keyed, map, kInsertLastChild);
  // An item with a key is found by that key alone, so "Plain2" fails where "other" succeeds. An
  // item without one is found by its caption. A name must match whole, a trailing slash is
  // ignored, and an empty or null path means the root.
  struct Case {
    const char* path;
    CBrowseable* found;
  } cases[] = {{"CurMap/players", players}, {"CurMap/play", nullptr}, {"CurMap/players/", players},
               {"CurMap/Plain", plain},     {"CurMap/Plain2", nullptr}, {"CurMap/other", keyed},
               {"Current map", nullptr},    {"", browser->GetRootItem()}, {nullptr, browser->GetRootItem()}};
  for (const Case& c : cases) EXPECT_EQ(FindExplorerItem(browser, c.path), c.found) << (c.path ? c.path : "null");
}

TEST_F(ExplorerTest, RemovalChoosesTheNextSelection) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  CUITreeBrowser* browser = dlg->GetBrowser();
  CBrowseable* map = FindExplorerItem(browser, "CurMap");
  for (const char* id : {"1", "2", "3"})
    InsertExplorerItem("CurMap", [id](CBrowseable*) {
      // The maker builds a fresh item each time it is called, since a tree needs an item of its
      // own. Mode 1 appends, which gives the order 1, 2, 3.
      return RegisterEditorTreeItem(new CUIAdvBrowseable(id, "", id, true));
    }, 1);
  EXPECT_EQ(Children(map), (Names{"1", "2", "3"}));
  // The cases run in turn on one shrinking list. Removing 2 from 1, 2, 3 selects the previous
  // sibling 1. Removing 1 then leaves no previous sibling, so the parent is selected although 3
  // still follows. The last case asks for the parent directly.
  struct Case {
    const char* select;
    const char* remove;
    bool selectParent;
    const char* expected;  // caption of the new selection
  } cases[] = {{"CurMap/2", "CurMap/2", false, "1"}, {"CurMap/1", "CurMap/1", false, "Current map"},
               {"CurMap/3", "CurMap/3", true, "Current map"}};
  for (const Case& c : cases) {
    browser->SelectItem(Tree(FindExplorerItem(browser, c.select))->Node());
    RemoveExplorerItem(c.remove, c.selectParent);
    ASSERT_NE(browser->GetSelectedItem(), nullptr) << c.remove;
    EXPECT_STREQ(Tree(browser->GetSelectedItem())->GetCaption(), c.expected) << c.remove;
    EXPECT_EQ(FindExplorerItem(browser, c.remove), nullptr);
  }
  // An unselected item goes without moving the selection.
  InsertExplorerItem("CurMap", [](CBrowseable*) {
    return RegisterEditorTreeItem(new CUIAdvBrowseable("4", "", "4", true));
  }, 1);
  // The numeric id 4 matches the item whose key is the text "4". The selection is still the map
  // item left by the last case above.
  RemoveExplorerItemById("CurMap", 4, false);
  EXPECT_STREQ(Tree(browser->GetSelectedItem())->GetCaption(), "Current map");
}

TEST_F(ExplorerTest, InsertRenameSortAndClearActOnEveryWindow) {
  CUIAdvExplorerDlg* one = OpenExplorerDlg(-1, -1);
  CUIAdvExplorerDlg* two = OpenExplorerDlg(-1, -1);
  auto make = [](const char* caption) {
    // Returns a maker that remembers the caption and creates a new item per call, so each of the
    // two windows gets its own copy.
    return [caption](CBrowseable*) {
      return RegisterEditorTreeItem(new CUIAdvBrowseable(caption, "", nullptr, true));
    };
  };
  InsertExplorerItem("CurMap", make("New..."), 1);
  // Mode 3 inserts before the last child, which keeps "New..." at the end. With "only" and
  // "New..." present, "gamma" goes between them, then "Beta" between "gamma" and "New...".
  InsertExplorerItem("CurMap", make("only"), 3);  // one child: goes first
  InsertExplorerItem("CurMap", make("gamma"), 3);
  InsertExplorerItem("CurMap", make("Beta"), 3);
  InsertExplorerItem("CurMap", make("alpha"), 3);
  // A maker that returns null and an unknown mode both leave the trees as they were, which the
  // next comparison shows by the missing "bad mode".
  InsertExplorerItem("CurMap", [](CBrowseable*) { return nullptr; }, 1);
  InsertExplorerItem("CurMap", make("bad mode"), 4);
  for (CUIAdvExplorerDlg* w : {one, two}) {
    CBrowseable* map = FindExplorerItem(w->GetBrowser(), "CurMap");
    EXPECT_EQ(Children(map), (Names{"only", "gamma", "Beta", "alpha", "New..."}));
  }
  // The sort ignores case, so "alpha" comes before "Beta", and it leaves "New..." last. The rename
  // afterwards changes the caption where the item stands: "only" is fourth, and so is "zeta".
  SortExplorerItemsByPath("CurMap", true);
  RenameExplorerItem("CurMap/only", "zeta");
  for (CUIAdvExplorerDlg* w : {one, two}) {
    CBrowseable* map = FindExplorerItem(w->GetBrowser(), "CurMap");
    EXPECT_EQ(Children(map), (Names{"alpha", "Beta", "gamma", "zeta", "New..."}));
  }
  int visits = 0;
  // The path exists in both windows, yet the visitor runs once: its result 0 ends the walk after
  // the first item.
  VisitExplorerItems("CurMap", [&visits](CBrowseable*) { return ++visits, 0; });
  EXPECT_EQ(visits, 1);
  // Clearing acts on the one tree it is given. The other window keeps its items because the trees
  // do not share them.
  ClearExplorerTree(one->GetBrowser());
  EXPECT_EQ(one->GetBrowser()->GetRootItem()->GetFirstChild(), nullptr);
  EXPECT_NE(FindExplorerItem(two->GetBrowser(), "CurMap/alpha"), nullptr);
}

TEST_F(ExplorerTest, WindowsCascadeFromTheCentredPosition) {
  // Integer division gives 285 / 2 = 142 and 115 / 2 = 57, so the first window is expected at 162,
  // 77.
  const int centreX = (1024 - 739) / 2, centreY = (768 - 653) / 2;
  // Each window opens 10 further along on both axes. After 60 the sequence starts again at 20, so
  // the sixth window lands on the first.
  const int offsets[] = {20, 30, 40, 50, 60, 20};
  for (int expected : offsets) {
    CUIAdvExplorerDlg* dlg = OpenExplorerDlg(-1, -1);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->Rect().left, centreX + expected);
    EXPECT_EQ(dlg->Rect().top, centreY + expected);
  }
  EXPECT_EQ(OpenExplorerDlgs().size(), 6u);
  CUIAdvExplorerDlg* dlg = static_cast<CUIAdvExplorerDlg*>(OpenExplorerDlgs().back());
  EXPECT_TRUE(dlg->IsKindOf(CUIAdvPropertyDlg::s_className));
  CUITextW* title = dlg->FindChildAs<CUITextW>(0x100BB);
  ASSERT_NE(title, nullptr);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the title free.
  EXPECT_EQ(title->GetTextUtf8().rfind("Adventure - ", 0), 0u);
  CloseAllExplorerDlgs();
  EXPECT_TRUE(OpenExplorerDlgs().empty());
}

TEST_F(ExplorerTest, SizeLimitsWithoutAPanelAndWithAZeroWeightPlaceholder) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  TShortRect r = dlg->Rect();
  // Right and bottom edges are inclusive, which is why the widths below add 1. This rectangle is
  // 101 by 51, under both minimums, and is raised to 320 by 200.
  r.right = static_cast<int16_t>(r.left + 100), r.bottom = static_cast<int16_t>(r.top + 50);
  dlg->SetRect(r, false, true);
  dlg->UpdateSizeLimits();
  EXPECT_EQ(dlg->Rect().right - dlg->Rect().left + 1, 320);
  EXPECT_EQ(dlg->Rect().bottom - dlg->Rect().top + 1, 200);
  // A panel over a placeholder that does not stretch: the no-panel limits.
  auto* place = KindOf<CUIControl>(dlg->FindChild(0x1007F));
  ASSERT_NE(place, nullptr);
  place->SetHAlign(1, 0, 0);
  // The item is on the stack and is not registered, so it must be taken out of the tree before it
  // goes out of scope. The last line of the test does that.
  PanelItem item("p", "p", &log);
  dlg->GetBrowser()->InsertItem(&item, dlg->GetBrowser()->GetRootItem(), kInsertLastChild);
  dlg->GetBrowser()->SelectItem(item.Node());
  ASSERT_NE(dlg->GetPanel(), nullptr);
  r = dlg->Rect();
  // Asks for a width of 2001, which is brought down to 1024, the width of the headless screen.
  r.right = static_cast<int16_t>(r.left + 2000);
  dlg->SetRect(r, false, true);
  dlg->UpdateSizeLimits();
  EXPECT_EQ(dlg->Rect().right - dlg->Rect().left + 1, 1024);
  dlg->GetBrowser()->RemoveItem(&item);
}

TEST_F(ExplorerTest, PanelsDockFoldAndUnfoldWhenTheyClose) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  CUITreeBrowser* browser = dlg->GetBrowser();
  auto* a = static_cast<PanelItem*>(RegisterEditorTreeItem(new PanelItem("a", "a", &log)));
  browser->InsertItem(a, browser->GetRootItem(), kInsertLastChild);
  browser->SelectItem(a->Node());
  CUIAdvPropertyPanel* panel = dlg->GetPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Rect().left, dlg->FindChild(0x1007F)->Rect().left);
  const int16_t normalLeft = dlg->Rect().left;
  // The fold button switches to the panel alone.
  dlg->ClickButton(0x5000);
  // The button click is handled when messages are flushed, so the folded state can't be checked
  // earlier.
  host->Flush();
  EXPECT_TRUE(dlg->IsCompact());
  EXPECT_FALSE(browser->GetStyle() & kUiVisible);
  // Folding leaves 739 - 451 = 288 pixels of the window outside the panel's width. A window 588
  // wide therefore gives the panel 300.
  EXPECT_EQ(dlg->Rect().right - dlg->Rect().left + 1 - (739 - 451), 300);  // the panel's minimum width
  // Folded and unfolded windows dock the panel over different placeholders, 0x1007E here and
  // 0x1007F before.
  EXPECT_EQ(panel->Rect().left, dlg->FindChild(0x1007E)->Rect().left);
  const int16_t compactPanelLeft = panel->Rect().left;
  // An edit waits; selecting another item applies and sends it before the
  // panel goes, and the window unfolds first.
  panel->NotifyChange("GameProps");
  browser->SelectItem(Tree(browser->GetRootItem())->Node());
  // The log holds no received text because this was the only open panel.
  EXPECT_EQ(log, (Names{"a apply"}));
  EXPECT_EQ(dlg->GetPanel(), nullptr);
  EXPECT_FALSE(dlg->IsCompact());
  EXPECT_TRUE(browser->GetStyle() & kUiVisible);
  // Unfolded, the normal place is where the folded panel was.
  EXPECT_EQ(dlg->FindChild(0x1007F)->Rect().left, compactPanelLeft);
  // The panel keeps its place on the screen while the tree reappears to its left, so the window's
  // left edge moves further left than it was at the start.
  EXPECT_LT(dlg->Rect().left, normalLeft);
}

TEST_F(ExplorerTest, ClosingTheWindowsLeavesNoPanelBehindInTheItems) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  auto* a = static_cast<PanelItem*>(RegisterEditorTreeItem(new PanelItem("a", "a", &log)));
  dlg->GetBrowser()->InsertItem(a, dlg->GetBrowser()->GetRootItem(), kInsertLastChild);
  dlg->GetBrowser()->SelectItem(a->Node());
  // The item and the window both refer to the panel, so closing the window has to clear the item's
  // pointer too. The registered item outlives the window, and the checks below can still read it.
  ASSERT_NE(a->GetPanel(), nullptr);
  CloseAllExplorerDlgs();
  EXPECT_EQ(a->GetPanel(), nullptr);
  EXPECT_EQ(a->GetBrowser(), nullptr);
  EXPECT_TRUE(OpenPropertyPanels().empty());
  DeleteEditorTreeItems();  // the sanitizer reports a panel touched after it went
}

TEST_F(ExplorerTest, ADeleteAllPanelMayRemoveItsOwnItem) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  // A static counter can be used by a lambda without a capture. It is set to 0 by hand because it
  // keeps its value when the test runs again in the same process.
  static int runs;
  runs = 0;
  InsertExplorerItem("", [](CBrowseable*) {
    return RegisterEditorTreeItem(new CUIAdvDeleteAllBrowseable("Notes", "notes", [](CUIAdvBrowseable*) {
      ++runs;
      // The item is removed from inside the click handler of its own panel, so the panel has to
      // stay alive until that handler returns.
      RemoveExplorerItem("notes", false);
    }));
  }, 1);
  CUITreeBrowser* browser = dlg->GetBrowser();
  auto* item = static_cast<CUIAdvDeleteAllBrowseable*>(FindExplorerItem(browser, "notes"));
  ASSERT_NE(item, nullptr);
  browser->SelectItem(item->Node());
  CUIBrowseablePanel* panel = item->GetPanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->ClickButton(0x4001));
  host->Flush();  // the click, then the panel's deletion after its handler
  host->Flush();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(FindExplorerItem(browser, "notes"), nullptr);
  // Removal takes the item out of the tree without deleting it, so the pointer is still valid
  // here. TearDown deletes it.
  EXPECT_EQ(item->GetPanel(), nullptr);
  EXPECT_TRUE(OpenPropertyPanels().empty());
  EXPECT_EQ(dlg->GetPanel(), nullptr);
}

TEST_F(ExplorerTest, BranchesAppearInTheirOrderAndMissingOnesAreLeftOut) {
  // Each builder inserts a named branch first under its parent.
  static const char* const names[kBranchCount] = {
      "Item types", "Notes", "Conversations", "Sequences", "Groups", "Named units", "Settlements",
      "Items", "Areas", "Players diplomacy", "Players", "Notes", "Conversations", "Sequences"};
  struct Slot {
    // Inserting first means that a branch built later stands above those built earlier under the
    // same parent.
    static void Make(int b, CUITreeBrowser* browser, CBrowseable* parent) {
      browser->InsertItem(RegisterEditorTreeItem(new CUIAdvBrowseable(names[b], "", nullptr, true)), parent,
                          kInsertFirstChild);
    }
  };
// The branch number is written into each lambda as a constant, since a builder is not told which
// branch it serves. No capture is needed because Make and the names are static.
#define DM_BRANCH(b) [](CUITreeBrowser* br, CBrowseable* p, int32_t) { Slot::Make(b, br, p); }
  const ExplorerBranchBuilder builders[kBranchCount] = {
      DM_BRANCH(0), DM_BRANCH(1), DM_BRANCH(2), DM_BRANCH(3),  DM_BRANCH(4),  DM_BRANCH(5),  DM_BRANCH(6),
      DM_BRANCH(7), DM_BRANCH(8), DM_BRANCH(9), DM_BRANCH(10), DM_BRANCH(11), DM_BRANCH(12), DM_BRANCH(13)};
#undef DM_BRANCH
  // The Groups branch gets no builder, so index 4 of the names must not appear in either list.
  for (int b = 0; b < kBranchCount; ++b)
    if (b != kBranchGroups) SetExplorerBranchBuilder(ExplorerBranch(b), builders[b]);
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  CBrowseable* root = dlg->GetBrowser()->GetRootItem();
  EXPECT_STREQ(Tree(root)->GetCaption(), "Adventure");
  // The list reads backwards through the indexes: 13, 12, 11, 10 and 9, then the map item, then 0.
  // Indexes 8 down to 1 without 4 stand under the map item, also in reverse.
  EXPECT_EQ(Children(root), (Names{"Sequences", "Conversations", "Notes", "Players", "Players diplomacy",
                                   "Current map", "Item types"}));
  EXPECT_EQ(Children(FindExplorerItem(dlg->GetBrowser(), "CurMap")),
            (Names{"Areas", "Items", "Settlements", "Named units", "Sequences", "Conversations", "Notes"}));
  // The map item is expanded, and so is the root above it.
  EXPECT_TRUE(Tree(FindExplorerItem(dlg->GetBrowser(), "CurMap"))->Node()->flags & kTreeExpanded);
  EXPECT_TRUE(Tree(root)->Node()->flags & kTreeExpanded);
}

}  // namespace

namespace {

TEST_F(ExplorerTest, TreeDialogSetUpGivesThePresentationAndFrame) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  CUITreeBrowser* tree = dlg->GetBrowser();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(dlg->FindChild(0x100FA), tree);  // the placeholder was replaced
  EXPECT_EQ(tree->GetRowHeight(), 18);
  EXPECT_EQ(tree->GetIndent(), 11);
  EXPECT_EQ(tree->GetLeftMargin(), 2);
  EXPECT_EQ(tree->GetKeyColor(), -1);
  EXPECT_EQ(tree->GetRootItem()->GetBrowser(), tree);
  // Pixels are read from the last painted picture, so a repaint comes before the checks.
  host->RepaintAll();
  // The right and bottom coordinates belong to the tree itself, so the edge pixels are read at
  // exactly those values. The offset of 40 keeps the samples away from the corners, where two
  // edges meet.
  const TShortRect& r = tree->Rect();
  EXPECT_EQ(host->Pixel(r.left, r.top + 40), 0x5294);     // grey left edge
  EXPECT_EQ(host->Pixel(r.left + 40, r.top), 0x5294);     // grey top edge
  EXPECT_EQ(host->Pixel(r.right, r.top + 40), 0);         // black right edge
  EXPECT_EQ(host->Pixel(r.left + 40, r.bottom), 0);       // black bottom edge
}

}  // namespace

#include "editor/editor_commands.h"

namespace {

TEST_F(ExplorerTest, ATestPlayBringsBackTheWindowsAndTheirSelection) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  // The values are left, top, right and bottom, and differ from the position the window opened at,
  // so finding them again shows that they were restored.
  const TShortRect moved{5, 6, 700, 640};
  dlg->SetRect(moved, false, true);
  CUITreeBrowser* browser = dlg->GetBrowser();
  // Found again by its key "CurMap", not by its caption.
  browser->SelectItem(static_cast<CUITreeBrowseable*>(FindExplorerItem(browser, "CurMap"))->Node());
  host->Desktop()->SetFocus(dlg->FindChild(0x5000));
  OpenExplorerDlg(-1, -1);  // a second window, nothing selected
  // The state is saved while windows and items still exist. Both are then destroyed, so the
  // restore has to build new ones and can't rely on old pointers.
  SaveEditorUIState();
  CloseAllExplorerDlgs();
  DeleteEditorTreeItems();
  RestoreEditorUIState();
  ASSERT_EQ(OpenExplorerDlgs().size(), 2u);
  // Windows come back in their old order, so index 0 is the moved one and index 1 the one without
  // a selection.
  auto* back = static_cast<CUIAdvExplorerDlg*>(OpenExplorerDlgs()[0]);
  EXPECT_EQ(back->Rect().left, 5);
  EXPECT_EQ(back->Rect().bottom, 640);
  CBrowseable* selected = back->GetBrowser()->GetSelectedItem();
  ASSERT_NE(selected, nullptr);
  EXPECT_STREQ(static_cast<CUITreeBrowseable*>(selected)->GetCaption(), "Current map");
  EXPECT_EQ(static_cast<CUIAdvExplorerDlg*>(OpenExplorerDlgs()[1])->GetBrowser()->GetSelectedItem(), nullptr);
  // The focus goes back to the control that had it.
  ASSERT_NE(host->Desktop()->GetFocus(), nullptr);
  EXPECT_EQ(host->Desktop()->GetFocus(), back->FindChild(0x5000));
}

}  // namespace

namespace {

TEST_F(ExplorerTest, SelectingByPathOpensAWindowOnlyWhenNoneShowsTheItem) {
  CUIAdvExplorerDlg* first = OpenExplorerDlg(0, 0);
  SelectExplorerItem("CurMap");  // not selected anywhere: a new window selects it
  ASSERT_EQ(OpenExplorerDlgs().size(), 2u);
  auto* second = static_cast<CUIAdvExplorerDlg*>(OpenExplorerDlgs()[1]);
  EXPECT_EQ(second->GetBrowser()->GetSelectedItem(), FindExplorerItem(second->GetBrowser(), "CurMap"));
  EXPECT_EQ(first->GetBrowser()->GetSelectedItem(), nullptr);
  // The first window is raised so that the next call has something to change. Otherwise the second
  // would already be in front.
  host->Desktop()->BringToFront(first, false);
  SelectExplorerItem("CurMap");  // shown: that window comes to the front
  EXPECT_EQ(OpenExplorerDlgs().size(), 2u);
  EXPECT_EQ(host->Desktop()->FirstChild(), second);
  SelectExplorerItem("No/such");  // a window opens with nothing selected
  ASSERT_EQ(OpenExplorerDlgs().size(), 3u);
  EXPECT_EQ(static_cast<CUIAdvExplorerDlg*>(OpenExplorerDlgs()[2])->GetBrowser()->GetSelectedItem(), nullptr);
}

}  // namespace

namespace {

TEST_F(ExplorerTest, RefreshDiscardsTheControlEventsThatFillingLeft) {
  struct SeenPanel : LogPanel {
    using LogPanel::LogPanel;
    // Records each message id except the apply tick, which would add entries that have nothing to
    // do with the posted codes.
    int32_t OnMessage(HeapMessage* msg) override {
      if (msg->id != kExplorerApplyTick) log->push_back("msg " + std::to_string(msg->id));
      return LogPanel::OnMessage(msg);
    }
  };
  auto* dlg = new uitest::LogDialog(host->Desktop(), nullptr);
  CUIAdvBrowseable owner("o", "", nullptr, true);
  auto* panel = new SeenPanel(dlg, &owner, 0, "P", &log);
  // Four messages wait in the queue when Refresh runs. The first three codes are discarded by it,
  // and 0x777 must still arrive.
  for (uint32_t code : {0x2BABDE1u, 0x1A000004u, 0xDu, 0x777u}) panel->PostWindowMessage(panel, code, 0, 0, 0);
  panel->NotifyChange("x");
  // Drops the entry made by the immediate apply, so the log starts empty before Refresh.
  log.clear();
  panel->Refresh();
  host->Flush();
  EXPECT_EQ(log, (Names{"msg " + std::to_string(0x777)}));
  EXPECT_FALSE(panel->IsDirty());
  delete dlg;
}

}  // namespace
