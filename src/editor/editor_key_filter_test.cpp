// The editor's key filter: the toggle key's timing, the window groups,
// tree actions, typing, and cycling the explorer and property windows.
#include "editor/editor_key_filter.h"

#include <gtest/gtest.h>

#include "foundation/message_heap.h"
#include "game/hud/action_shortcuts.h"
#include "game/shell/app_main.h"
#include "game/shell/game_time.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "ui/control.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

uint32_t g_now = 0;
uint32_t Clock() { return g_now; }
CWindow* g_tools = nullptr;
CWindow* Tools() { return g_tools; }
std::vector<int32_t> g_treeActions;
bool TreeAction(int32_t action) {
  g_treeActions.push_back(action);
  return true;
}

// F5 togglewnd, F6 nextwnd, T tool3, F7 toolnext.
const char kActions[] =
    "<table><shortcut key='F5' action='togglewnd'/><shortcut key='F6' action='nextwnd'/>"
    "<shortcut key='T' action='tool3'/><shortcut key='F7' action='toolnext'/></table>";

class EditorKeyFilterTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    dir.Write("data/znAction.xml", kActions);
    ASSERT_EQ(GetActionShortcuts().Load("data/znAction.xml"), nullptr);
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    SetAppDesktop(host->Desktop());
    SetRealTimeClock(Clock);
    g_now = 0;
    g_treeActions.clear();
    g_tools = Window(0);
    GetEditorWindowHooks().mapToolsDialog = Tools;
    InstallEditorKeyFilter(nullptr);
  }
  void TearDown() override {
    for (CWindow* w : std::vector<CWindow*>(ExplorerWindows())) RemoveExplorerWindow(w);
    for (CWindow* w : std::vector<CWindow*>(PropertyDialogs())) RemovePropertyDialog(w);
    GetEditorWindowHooks() = EditorWindowHooks();
    RemoveEditorKeyFilter(nullptr);
    SetRealTimeClock(nullptr);
    SetAppDesktop(nullptr);
    host.reset();
    GetActionShortcuts().Clear();
    uitest::UiFiles::TearDown();
  }
  CWindow* Window(int i) {
    const TShortRect r = uitest::R(10 * i, 10 * i, 10 * i + 50, 10 * i + 50);
    return new CWindow(host->Desktop(), &r, kUiVisible);
  }
  int32_t Key(uint32_t id, uint32_t vk, uint32_t ch = 0) {
    HeapMessage msg;
    msg.id = id;
    msg.param1 = (static_cast<uintptr_t>(vk) << 16) | ch;
    return EditorKeyFilter(&msg);
  }
  static bool Visible(CWindow* w) { return (w->GetStyle() & kUiVisible) != 0; }
  static void SetVisible(CWindow* w, bool v) { v ? w->ModifyStyle(kUiVisible, 0, false) : w->ModifyStyle(0, kUiVisible, false); }
  std::unique_ptr<CUIHeadlessHost> host;
};

TEST_F(EditorKeyFilterTest, ToggleKeyTiming) {
  CWindow* explorer = Window(1);
  AddExplorerWindow(explorer);
  struct Step {
    uint32_t down, up;
    bool visibleAfterDown, visibleAfterUp;
  } steps[] = {
      {1000, 1050, true, false},  // a tap hides
      {2000, 2050, true, true},   // the next tap shows (the press switches back)
      {3000, 3900, false, true},  // a hold hides while held and shows on release
  };
  // Between the steps the windows are back where the step expects them.
  bool expected = true;
  for (const Step& s : steps) {
    ASSERT_EQ(Visible(explorer), expected);
    g_now = s.down;
    EXPECT_EQ(Key(0x201, 0x74), 0);
    EXPECT_EQ(Visible(explorer), s.visibleAfterDown) << s.down;
    g_now = s.up;
    EXPECT_EQ(Key(0x202, 0x74), 0);
    EXPECT_EQ(Visible(explorer), s.visibleAfterUp) << s.up;
    EXPECT_EQ(Visible(g_tools), s.visibleAfterUp) << s.up;
    expected = s.visibleAfterUp;
  }
}

TEST_F(EditorKeyFilterTest, GroupsHideTogetherAndShowOnlyWhatWasHidden) {
  CWindow* dialog = Window(2);
  AddPropertyDialog(dialog);
  SetVisible(g_tools, false);
  ToggleEditorWindows(kEditorGroupAll, true);
  EXPECT_EQ(EditorHiddenGroups(), kEditorGroupExplorers) << "the hidden tools dialog is not taken";
  EXPECT_FALSE(Visible(dialog));
  ToggleEditorWindows(kEditorGroupAll, true);
  EXPECT_EQ(EditorHiddenGroups(), 0u);
  EXPECT_TRUE(Visible(dialog));
  EXPECT_FALSE(Visible(g_tools));
  // Apart: the tools dialog flips, the explorer group stays.
  ToggleEditorWindows(kEditorGroupMapTools | kEditorGroupExplorers, false);
  EXPECT_TRUE(Visible(g_tools));
  EXPECT_TRUE(Visible(dialog));
  ToggleEditorWindows(kEditorGroupAll, true);
  ShowEditorWindows(kEditorGroupExplorers, true);
  EXPECT_TRUE(Visible(dialog));
  EXPECT_FALSE(Visible(g_tools));
  EXPECT_EQ(EditorHiddenGroups(), static_cast<uint32_t>(kEditorGroupMapTools));
  // A new property dialog brings back the explorer group only, a new
  // explorer window everything.
  ToggleEditorWindows(kEditorGroupAll, true);  // shows the tools dialog again
  ToggleEditorWindows(kEditorGroupAll, true);  // hides both groups
  EXPECT_EQ(EditorHiddenGroups(), static_cast<uint32_t>(kEditorGroupMapTools | kEditorGroupExplorers));
  AddPropertyDialog(Window(6));
  EXPECT_TRUE(Visible(dialog));
  EXPECT_FALSE(Visible(g_tools));
  AddExplorerWindow(Window(7));
  EXPECT_TRUE(Visible(g_tools));
  EXPECT_EQ(EditorHiddenGroups(), 0u);
}

TEST_F(EditorKeyFilterTest, TreeActionsOnReleaseAndTypingPasses) {
  GetEditorWindowHooks().toolTreeAction = TreeAction;
  EXPECT_EQ(Key(0x201, 'T', 'T'), 1) << "presses of tree keys pass";
  EXPECT_EQ(Key(0x202, 'T', 'T'), 0);
  EXPECT_EQ(Key(0x202, 0x76), 0);
  EXPECT_EQ(g_treeActions, (std::vector<int32_t>{11, 6}));
  // A focused text field types the key instead.
  const TShortRect r = uitest::R(0, 0, 100, 20);
  auto* text = new CUITextW(host->Desktop(), &r, kUiVisible, 1, 0);
  host->Desktop()->SetFocus(text);
  EXPECT_EQ(Key(0x202, 'T', 'T'), 1);
  EXPECT_EQ(Key(0x202, 0x74), 1) << "the toggle key too";
  EXPECT_EQ(g_treeActions.size(), 2u);
  host->Desktop()->SetFocus(nullptr);
  // Unbound keys and other messages pass; a disabled filter passes all.
  EXPECT_EQ(Key(0x202, 'Q'), 1);
  EXPECT_EQ(Key(0x203, 'T', 'T'), 1);
  SetEditorKeyFilterDisabled(true);
  EXPECT_EQ(Key(0x202, 'T', 'T'), 1);
  SetEditorKeyFilterDisabled(false);
  // Without a tree the tool keys pass.
  GetEditorWindowHooks().toolTreeAction = nullptr;
  EXPECT_EQ(Key(0x202, 'T', 'T'), 1);
}

TEST_F(EditorKeyFilterTest, NextWindowCycles) {
  CWindow* d1 = Window(3);
  CWindow* d2 = Window(4);
  AddPropertyDialog(d1);
  AddPropertyDialog(d2);
  EXPECT_EQ(Key(0x201, 0x75), 0);
  EXPECT_EQ(host->Desktop()->FirstChild(), d1) << "the front window was in no list";
  EXPECT_EQ(Key(0x202, 0x75), 1) << "only the press acts";
  Key(0x201, 0x75);
  EXPECT_EQ(host->Desktop()->FirstChild(), d2);
  Key(0x201, 0x75);
  EXPECT_EQ(host->Desktop()->FirstChild(), d1) << "only property dialogs: they cycle";
  CWindow* e1 = Window(5);  // made in front
  AddExplorerWindow(e1);
  Key(0x201, 0x75);
  EXPECT_EQ(host->Desktop()->FirstChild(), d1) << "after the last explorer the first dialog";
  Key(0x201, 0x75);
  EXPECT_EQ(host->Desktop()->FirstChild(), d2);
  Key(0x201, 0x75);
  EXPECT_EQ(host->Desktop()->FirstChild(), e1) << "after the last dialog the first explorer";
  Key(0x201, 0x75);
  EXPECT_EQ(host->Desktop()->FirstChild(), d1);
}

// Installed on the queue, the filter takes the platform's key events
// before any window.
TEST_F(EditorKeyFilterTest, TheQueueFilterSeesKeyEvents) {
  CWindow* explorer = Window(1);
  AddExplorerWindow(explorer);
  InstallEditorKeyFilter(host->System()->GetQueue());
  g_now = 1000;
  host->KeyDown(0x74);
  g_now = 1050;
  host->KeyUp(0x74);
  host->Flush();
  EXPECT_FALSE(Visible(explorer));
  RemoveEditorKeyFilter(host->System()->GetQueue());
  g_now = 2000;
  host->KeyDown(0x74);
  host->KeyUp(0x74);
  host->Flush();
  EXPECT_FALSE(Visible(explorer)) << "removed: the keys go to the windows";
}

}  // namespace
