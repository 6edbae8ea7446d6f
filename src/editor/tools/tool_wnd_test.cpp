/*
 * Drives map tools on a headless 640 by 480 desktop and checks what comes out: handler calls, keys
 * passed on, mouse capture, focus, status text and undo counts. One brush writes its handler calls
 * into a string log, so a test can compare their order as well as their content; a plainer one
 * keeps the base's outline code. Events are fed straight to the tool's notify methods, not through
 * the desktop's routing. Each test hands its tool to SetCurrentMapTool, which deletes it once
 * another tool, or none, becomes current.
 */
#include "editor/tools/tool_wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/tools/edit_undo.h"
#include "game/hud/action_shortcuts.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "gfx/system_window.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

// A brush that writes what reaches it.
class LogBrush : public CZNBrushToolWnd {
 public:
  LogBrush(CWindow* parent, std::vector<std::string>* log) : CZNBrushToolWnd(parent), log(log) {}
  // The destructor writes to the log as well, so the vector must outlive the tool.
  ~LogBrush() override { log->push_back("deleted"); }
  void OnMouseMove(int32_t x, int32_t y) override { Add("move", x, y); }
  void OnLeftDown(int32_t x, int32_t y) override { Add("ldown", x, y); }
  void OnLeftDrag(int32_t x, int32_t y) override { Add("ldrag", x, y); }
  void OnLeftUp(int32_t x, int32_t y) override { Add("lup", x, y); }
  void OnRightDrag(int32_t x, int32_t y) override { Add("rdrag", x, y); }
  void OnLeftDoubleClick(int32_t x, int32_t y) override { Add("ldbl", x, y); }
  void OnToolChange(CZNToolWnd*) override { log->push_back("change"); }
  // Both repaint hooks are replaced. The base's OnRedone calls OnUndone, so with this override
  // alone a redo would also be logged as "undone".
  void OnUndone() override { log->push_back("undone"); }
  void OnRedone() override { log->push_back("redone"); }
  int32_t GetCellSize() override { return 64; }
  // Ends the key's way here instead of at the game map window: code 0x202 with key 107 is logged
  // as "map 514 107".
  void PassKeyToMap(uint32_t code, uintptr_t key, uintptr_t) override {
    log->push_back("map " + std::to_string(code) + " " + std::to_string(key));
  }
  void Add(const char* what, int32_t x, int32_t y) {
    log->push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  std::vector<std::string>* log;
};

class ToolWndTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    // The key tests depend on these codes: 90 undoes, 89 redoes, 109 shrinks the brush and 107
    // grows it.
    dir.Write("data/znAction.xml",
              "<table><shortcut key='90' action='undo'/><shortcut key='89' action='redo'/>"
              "<shortcut key='109' action='brushminus'/><shortcut key='107' action='brushplus'/></table>");
    ASSERT_EQ(GetActionShortcuts().Load("data/znAction.xml"), nullptr);
    host = std::make_unique<CUIHeadlessHost>(640, 480);
    SetAppDesktop(host->Desktop());
  }
  void TearDown() override {
    // Comes first, while the desktop and the log still exist: the tool is a child window of that
    // desktop and logs its own deletion.
    DeleteCurrentMapTool();
    SetEditUndo(nullptr);
    GetActionShortcuts().Clear();
    SetAppDesktop(nullptr);
    host.reset();
    uitest::UiFiles::TearDown();
  }
  // The caller must pass the brush to SetCurrentMapTool, which then owns it; nothing else here
  // deletes it.
  LogBrush* NewBrush() { return new LogBrush(host->Desktop(), &log); }
  std::unique_ptr<CUIHeadlessHost> host;
  std::vector<std::string> log;
};

TEST_F(ToolWndTest, OneMovePerFrameAndButtonsRouteToTheirHandlers) {
  LogBrush* tool = NewBrush();
  SetCurrentMapTool(nullptr, tool);
  tool->OnMouseNotify(kEvMouseMove, TShortPoint{10, 20});
  tool->OnMouseNotify(kEvMouseMove, TShortPoint{11, 21});  // same frame: dropped
  tool->OnMouseNotify(kEvLButtonDown, TShortPoint{12, 22});
  EXPECT_TRUE(tool->IsLeftHeld());
  EXPECT_EQ(host->Desktop()->GetCapture(), tool);
  tool->OnMouseNotify(kEvLButtonUp, TShortPoint{13, 23});
  EXPECT_FALSE(tool->IsLeftHeld());
  EXPECT_NE(host->Desktop()->GetCapture(), tool);
  tool->OnMouseNotify(kEvLButtonDouble, TShortPoint{14, 24});
  EXPECT_EQ(log, (std::vector<std::string>{"move 10,20", "ldown 12,22", "lup 13,23", "ldbl 14,24"}));
}

TEST_F(ToolWndTest, ScrollingWhileTheLeftButtonIsHeldDragsAtTheMovedPointer) {
  LogBrush* tool = NewBrush();
  SetCurrentMapTool(nullptr, tool);
  tool->OnMouseNotify(kEvMouseMove, TShortPoint{100, 100});
  tool->OnMouseNotify(kEvLButtonDown, TShortPoint{100, 100});
  // Drops the move and button lines so that the drags stand alone in the log.
  log.clear();
  tool->OnViewScrolled(8, -4);
  tool->OnViewScrolled(8, -4);
  // The shifts add up because each scroll moves the stored pointer: 100 + 8 = 108, then 116; 100 -
  // 4 = 96, then 92.
  EXPECT_EQ(log, (std::vector<std::string>{"ldrag 108,96", "ldrag 116,92"}));
}

TEST_F(ToolWndTest, BrushSizeKeysStopAtTheEndsButAlwaysReachTheMap) {
  struct Case {
    int32_t start;
    uint32_t key;
    int32_t size;
  } cases[] = {{4, 107, 4}, {0, 109, 0}, {2, 107, 3}, {2, 109, 1}};
  // The first two rows press against the limits 4 and 0; the other two take one step up and one
  // down from 2.
  for (const Case& c : cases) {
    LogBrush* tool = NewBrush();
    SetCurrentMapTool(nullptr, tool);
    tool->SetBrushSize(c.start);
    // From the second row on, the log holds the "deleted" line of the previous row's brush, which
    // was just replaced.
    log.clear();
    tool->OnNotify(0x202, c.key, 0);
    EXPECT_EQ(tool->GetBrushSize(), c.size) << c.start << " " << c.key;
    // An ASSERT, since calling back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "map 514 " + std::to_string(c.key));
    EXPECT_EQ(GetBrushStatusText(), "Size: " + std::to_string(c.size));
  }
}

TEST_F(ToolWndTest, UndoAndRedoKeysActOnlyWithUndoEnabledAndNoButtonHeld) {
  CZNEditUndo undo(1 << 22);
  SetEditUndo(&undo);
  undo.Push(0, 0, 63, 63, 1, kUndoTerrain);  // no map: an empty record, still undoable
  LogBrush* tool = NewBrush();
  SetCurrentMapTool(nullptr, tool);
  // The first press fails for want of the undo flag, the second because the left button is held;
  // the third, after the release, goes through.
  tool->OnNotify(0x202, 90, 0);
  EXPECT_EQ(undo.GetUndoneCount(), 0) << "undo not enabled";
  tool->SetUndoEnabled(true);
  tool->OnMouseNotify(kEvLButtonDown, TShortPoint{5, 5});
  log.clear();
  tool->OnNotify(0x202, 90, 0);
  EXPECT_EQ(undo.GetUndoneCount(), 0);
  EXPECT_EQ(log, std::vector<std::string>{}) << "swallowed, not passed on";
  tool->OnMouseNotify(kEvLButtonUp, TShortPoint{5, 5});
  tool->OnNotify(0x202, 90, 0);
  EXPECT_EQ(undo.GetUndoneCount(), 1);
  tool->OnNotify(0x202, 89, 0);
  EXPECT_EQ(undo.GetUndoneCount(), 0);
  EXPECT_NE(std::find(log.begin(), log.end(), "undone"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "redone"), log.end());
}

TEST_F(ToolWndTest, ReplacingTheToolTellsTheOldOneFirstAndFocusesTheNewOne) {
  // Declared in the test body, so its brush must be gone before the body ends; making the second
  // brush current sees to that.
  std::vector<std::string> first;
  auto* a = new LogBrush(host->Desktop(), &first);
  SetCurrentMapTool(nullptr, a);
  EXPECT_EQ(host->Desktop()->GetFocus(), a);
  LogBrush* b = NewBrush();
  SetCurrentMapTool(nullptr, b);
  EXPECT_EQ(first, (std::vector<std::string>{"change", "deleted"}));
  EXPECT_EQ(GetCurrentMapTool(), b);
  EXPECT_EQ(host->Desktop()->GetFocus(), b);
  SetCurrentMapTool(nullptr, nullptr);
  EXPECT_EQ(GetCurrentMapTool(), nullptr);
  EXPECT_EQ(log.back(), "deleted");
}

// A brush that keeps the base's pointer handling.
class PlainBrush : public CZNBrushToolWnd {
 public:
  explicit PlainBrush(CWindow* parent) : CZNBrushToolWnd(parent) {}
  int32_t GetCellSize() override { return 64; }
  void PassKeyToMap(uint32_t, uintptr_t, uintptr_t) override {}
};

TEST_F(ToolWndTest, TheOutlineFollowsThePointerByWholeCells) {
  auto* brush = new PlainBrush(host->Desktop());
  SetCurrentMapTool(nullptr, brush);
  EXPECT_EQ(brush->GetOutlinePoint().x, -1) << "not drawn yet";
  // With 64 as the cell size, 150 is 50 away from the outline at 100 and leaves it there, while
  // 165 is 65 away and moves it. The last two rows change y alone, so x stays 165 either way.
  struct Step {
    int16_t x, y;
    int32_t outlineX;
  } steps[] = {{100, 100, 100}, {150, 100, 100}, {165, 100, 165}, {165, 40, 165}, {165, 20, 165}};
  // Moves within one cell size keep the outline where it was drawn.
  for (const Step& s : steps) {
    brush->OnMouseNotify(kEvMouseMove, TShortPoint{s.x, s.y});
    SetCurrentMapTool(nullptr, brush);  // a new frame for the next move
    EXPECT_EQ(brush->GetOutlinePoint().x, s.outlineX) << s.x << "," << s.y;
  }
  EXPECT_EQ(GetBrushStatusText(), "Size: 0");
}

}  // namespace
