// The keyboard stays in the program when its focus window closes: the
// program's message filter hands the focus on to the front-most window shown
// (no game running here), unless someone took it meanwhile or a modal window
// decides.
#include <gtest/gtest.h>

#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/window.h"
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
