// The keyboard stays in the program when its focus window closes: the
// program's message filter hands the focus on to the front-most window shown
// (no game running here), unless someone took it meanwhile or a modal window
// decides.
#include <gtest/gtest.h>

#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/window.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"

namespace {


class FocusFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAppDesktop(host.Desktop());
    host.Queue()->AddFilter(ShellFocusFilter, 0);
  }
  void TearDown() override {
    host.Queue()->RemoveFilter(ShellFocusFilter);
    SetAppDesktop(nullptr);
  }
  CDesktop* Desktop() { return host.Desktop(); }
  CUIHeadlessHost host{640, 480};
};

TEST_F(FocusFilterTest, AClosedDialogHandsTheKeyboardToTheWindowShownBeneath) {
  auto* menu = new CWindow(Desktop(), nullptr, kWsVisible);
  auto* hidden = new CWindow(Desktop(), nullptr, 0);  // in front, but not shown
  auto* dialog = new CWindow(Desktop(), nullptr, kWsVisible);
  Desktop()->SetFocus(dialog);
  delete dialog;
  EXPECT_EQ(Desktop()->GetFocus(), nullptr);
  host.Flush();
  EXPECT_EQ(Desktop()->GetFocus(), menu);
  delete hidden;
  delete menu;
}

// In the menus' frame the menu it shows gets the keyboard, not the frame.
TEST_F(FocusFilterTest, TheMenuInsideTheFrameGetsTheKeyboard) {
  auto* frame = new CUIDialog(Desktop(), nullptr, kWsVisible);
  new CUIDialog(frame, nullptr, 0);  // an older menu, hidden
  auto* menu = new CUIDialog(frame, nullptr, kWsVisible);
  new CWindow(menu, nullptr, kWsVisible);  // a control of the menu
  auto* options = new CUIDialog(Desktop(), nullptr, kWsVisible);
  Desktop()->SetFocus(options);
  delete options;
  host.Flush();
  EXPECT_EQ(Desktop()->GetFocus(), menu);
  delete frame;
}

TEST_F(FocusFilterTest, AFocusTakenMeanwhileOrAModalWindowIsLeftAlone) {
  auto* menu = new CWindow(Desktop(), nullptr, kWsVisible);
  auto* other = new CWindow(Desktop(), nullptr, kWsVisible);
  auto* dialog = new CWindow(Desktop(), nullptr, kWsVisible);
  Desktop()->SetFocus(dialog);
  delete dialog;
  Desktop()->SetFocus(menu);
  host.Flush();
  EXPECT_EQ(Desktop()->GetFocus(), menu);

  // A modal box decides where keys go: nothing is given the focus.
  auto* box = new CWindow(Desktop(), nullptr, kWsVisible);
  Desktop()->SetModalWindow(box);
  auto* field = new CWindow(box, nullptr, kWsVisible);
  Desktop()->SetFocus(field);
  delete field;
  host.Flush();
  EXPECT_EQ(Desktop()->GetFocus(), nullptr);
  delete box;
  delete other;
  delete menu;

}

}  // namespace
