/*
 * Drives dialogs through a headless desktop and checks what mouse, keys and messages do to them.
 * Each test builds its own host and dialog, sets rects, limits and styles, adds the controls, and
 * then calls OnCreate where the case needs a live dialog, because that call fixes the layout rect,
 * the first page, modality and focus. Input then goes in through the host, or straight to the
 * dialog with UIDeliver, and the results are read from rects, styles, focus or the string log that
 * LogDialog fills. Posted messages take effect only at Flush, so checks that depend on them come
 * after it.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/button.h"
#include "ui/control.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::LogDialog;
using uitest::R;

namespace {

// The id carries the zone: the low byte is the mask the drag reports, so 0x10002 gives 2 (right
// edge) and 0x10015 gives 21 (move).
CUIControl* Zone(CWindow* dialog, uint32_t id, const TShortRect& r) {
  auto* c = new CUIControl(dialog, &r, kUiVisible | kUiInactive, id, 0, nullptr);
  return c;
}

// No bitmap is needed, since these tests look at check states and messages and not at pixels.
CUIButton* Button(CWindow* parent, uint32_t id, const TShortRect& r, int32_t rows = 2) {
  auto* b = new CUIButton(parent, &r, kUiVisible, id, 0);
  b->SetImage(nullptr, -1, -1, "AABBC", rows);
  return b;
}

// Rects include their right and bottom edges, so 0 to 299 is 300 wide.
int Width(CWindow* w) { return w->Rect().right - w->Rect().left + 1; }

TEST(UIDialog, ResizeDragStopsAtTheLimitsAndWaitsForTheMouse) {
  CUIHeadlessHost host(1024, 768);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  // The size must be set before OnCreate, which takes it as the layout rect that the children
  // anchor to.
  dlg->SetRect(R(0, 0, 299, 199), false, false);
  dlg->SetSizeLimits(200, 100, 400, 300);
  Zone(dlg, 0x10002, R(295, 0, 299, 199))->SetHAlign(1, 0, 0);
  auto* body = new CUIControl(dlg, nullptr, kUiVisible, 9, 0, nullptr);
  body->SetRect(R(10, 10, 99, 49), false, false);
  body->SetHAlign(0, 1, 0);
  dlg->OnCreate();
  host.LDown(297, 50);
  EXPECT_EQ(dlg->GetActiveZone(), 2u);
  host.Move(797, 50);
  EXPECT_EQ(Width(dlg), 400);
  // The body is stretched by what the dialog gained: 90 wide at 300, so 190 at 400.
  EXPECT_EQ(Width(body), 190);
  // At 400 wide the right edge is at 399. The mouse at 600 and at 420 is still beyond it, so
  // moving back changes nothing until the mouse crosses the edge; at 390 the edge sits under the
  // mouse and the width is 391.
  host.Move(600, 50);
  EXPECT_EQ(Width(dlg), 400);  // the edge waits for the mouse
  host.Move(420, 50);
  EXPECT_EQ(Width(dlg), 400);
  host.Move(390, 50);
  EXPECT_EQ(Width(dlg), 391);  // then follows it
  host.Move(0, 50);
  EXPECT_EQ(Width(dlg), 200);  // never under the minimum
  host.LUp(0, 50);
  EXPECT_EQ(dlg->GetActiveZone(), 0u);
  EXPECT_EQ(host.Desktop()->GetCapture(), nullptr);
}

TEST(UIDialog, MoveZoneMovesAndNoZoneDoesNothing) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  dlg->SetRect(R(0, 0, 199, 99), false, false);
  Zone(dlg, 0x10015, R(0, 0, 199, 9));
  dlg->OnCreate();
  host.LDown(50, 50);  // the body: no zone
  host.Move(80, 70);
  host.LUp(80, 70);
  EXPECT_EQ(dlg->Rect().left, 0);
  // This press hits the zone in the top ten rows; the mouse then travels by 10 and 20, and the
  // dialog moves by the same amount with its size unchanged.
  host.LDown(50, 5);
  host.Move(60, 25);
  host.LUp(60, 25);
  EXPECT_EQ(dlg->Rect().left, 10);
  EXPECT_EQ(dlg->Rect().top, 20);
  EXPECT_EQ(Width(dlg), 200);
}

TEST(UIDialog, EscAndEnterClickTheirButtons) {
  CUIHeadlessHost host(640, 480);
  std::vector<std::string> log;
  auto* dlg = new LogDialog(host.Desktop(), &log);
  dlg->SetRect(R(0, 0, 199, 99), false, false);
  Button(dlg, 7, R(10, 10, 19, 19));
  Button(dlg, 8, R(30, 10, 39, 19));
  dlg->OnCreate();
  host.Desktop()->SetFocus(dlg);
  host.KeyDown(27);
  host.KeyUp(27);
  // The click is posted, so without this Flush the log would be empty whether or not a button had
  // been clicked.
  host.Flush();
  EXPECT_TRUE(log.empty());  // Esc id 0: nothing
  dlg->SetEscId(7);
  dlg->SetEnterId(8);
  host.KeyDown(27);
  host.KeyUp(27);
  // Releasing Enter is enough to click. The log must hold exactly two entries, so the Esc press
  // and release together count as one click.
  host.KeyUp(13);
  host.Flush();
  EXPECT_EQ(log, (std::vector<std::string>{"12345604 7 0", "12345604 8 0"}));
}

TEST(UIDialog, CloseButtonClosesUnlessTheParentRefuses) {
  // With refuse 0 the dialog is deleted and its destructor clears the watcher; with 1 it stays and
  // the watcher keeps its 1. That is why alive is compared with refuse itself.
  for (int32_t refuse : {0, 1}) {
    CUIHeadlessHost host(640, 480);
    std::vector<std::string> log;
    auto* outer = new LogDialog(host.Desktop(), &log);
    outer->refuseClose = refuse;
    auto* inner = new CUITemplateDlg(outer);
    int32_t alive = 1;
    inner->SetWatcher(&alive);
    CUIButton* close = Button(inner, 0x10083, R(0, 0, 9, 9), 1);
    inner->OnCreate();
    close->NotifyTarget(kUiMsgNotify, 0x10083, 0);
    // When the parent agrees, inner is gone after this line, so the checks use only the watcher,
    // the log and the outer dialog.
    host.Flush();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "2dfbdfd 3 0");
    EXPECT_EQ(alive, refuse);
    EXPECT_EQ(outer->FirstChild() != nullptr, refuse == 1);
  }
}

TEST(UIDialog, RadioGroupsAndPages) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  CUIButton* r1 = Button(dlg, 0x20101, R(0, 0, 9, 9));
  CUIButton* r2 = Button(dlg, 0x20102, R(10, 0, 19, 9));
  CUIButton* r3 = Button(dlg, 0x20103, R(20, 0, 29, 9));
  // The top byte of an id is its page: 0x1000005 belongs to page 1 and 0x2000006 to page 2.
  auto* p1 = new CUIControl(dlg, nullptr, kUiVisible, 0x1000005, 0, nullptr);
  auto* p2 = new CUIControl(dlg, nullptr, kUiVisible, 0x2000006, 0, nullptr);
  CUIButton* t1 = Button(dlg, 0x30001, R(0, 20, 9, 29));
  CUIButton* t2 = Button(dlg, 0x30002, R(10, 20, 19, 29));
  dlg->OnCreate();
  EXPECT_EQ(dlg->GetCurrentPage(), 1u);
  EXPECT_TRUE(p1->GetStyle() & kUiVisible);
  EXPECT_EQ(p2->GetStyle() & (kUiVisible | kUiHiddenByPage), uint32_t(kUiHiddenByPage));
  // Tab buttons work the other way round from radio buttons: the current page's tab has check 0
  // and the others have 1.
  EXPECT_EQ(t1->GetCheck(), 0);
  EXPECT_EQ(t2->GetCheck(), 1);
  // The checked tab 0x30002 does not count here, because it belongs to another group.
  EXPECT_EQ(dlg->GetRadioValue(0x20101), -1);
  UIDeliver(dlg, kUiMsgNotify, 0x20102, 0);
  EXPECT_EQ(r1->GetCheck(), 0);
  EXPECT_EQ(r2->GetCheck(), 1);
  EXPECT_EQ(r3->GetCheck(), 0);
  // Any id of the group will do for asking; the answer is the low byte of the checked one,
  // 0x20102, hence 2.
  EXPECT_EQ(dlg->GetRadioValue(0x20103), 2);
  // The group id has a zero low byte, and the value 3 picks 0x20103.
  dlg->SetRadioValue(0x20100, 3);
  EXPECT_EQ(dlg->GetRadioValue(0x20101), 3);
  UIDeliver(dlg, kUiMsgNotify, 0x30002, 0);
  EXPECT_EQ(dlg->GetCurrentPage(), 2u);
  EXPECT_FALSE(p1->GetStyle() & kUiVisible);
  EXPECT_TRUE(p2->GetStyle() & kUiVisible);
  EXPECT_EQ(t2->GetCheck(), 0);
  EXPECT_EQ(dlg->FirstChild(), t2);  // the page's tab is brought to the front
}

// A page switch repaints the page's controls with the dialog: the lower half
// of a dialog, covered by the new page's control, is not left as it was.
TEST(UIDialog, APageSwitchRepaintsItsControls) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  dlg->SetRect(R(0, 0, 199, 199), false, false);
  auto* p1 = new CUIControl(dlg, nullptr, kUiVisible, 0x1000005, 0, nullptr);
  auto* p2 = new CUIControl(dlg, nullptr, kUiVisible, 0x2000006, 0, nullptr);
  p1->SetRect(R(0, 100, 199, 199), false, false);
  p2->SetRect(R(0, 100, 199, 199), false, false);
  dlg->OnCreate();
  // Painting first empties the dirty list, so what is found later comes from the page switch
  // alone.
  host.Desktop()->Repaint();
  ASSERT_EQ(host.Desktop()->GetDirtyCount(), 0);
  dlg->SelectPage(2);
  ASSERT_TRUE(p2->GetStyle() & kUiVisible);
  const TShortRect want = p2->Rect();
  bool covered = false;
  for (int32_t i = 0; i < host.Desktop()->GetDirtyCount(); ++i) {
    const TShortRect& d = host.Desktop()->GetDirtyRects()[i];
    // One dirty rect must contain the whole control; several that cover it only together would not
    // pass.
    covered = covered || (d.left <= want.left && d.top <= want.top && d.right >= want.right && d.bottom >= want.bottom);
  }
  EXPECT_TRUE(covered);
}

TEST(UIDialog, TabWrapsAndCtrlTabStays) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  auto* a = new CUIControl(dlg, nullptr, kUiVisible | kUiTabStop, 1, 0, nullptr);
  new CUIControl(dlg, nullptr, kUiVisible, 2, 0, nullptr);
  auto* c = new CUIControl(dlg, nullptr, kUiVisible | kUiTabStop, 3, 0, nullptr);
  // OnCreate shows page 1, so this tab stop is hidden and Tab must pass over it.
  new CUIControl(dlg, nullptr, kUiVisible | kUiTabStop, 0x2000004, 0, nullptr);  // page 2
  dlg->OnCreate();
  host.Desktop()->SetFocus(a);
  host.KeyUp(9);
  // Control 2 lies between the two but is no tab stop, so it is skipped.
  EXPECT_EQ(host.Desktop()->GetFocus(), c);
  host.KeyUp(9);
  EXPECT_EQ(host.Desktop()->GetFocus(), a);  // from the last of the list to the first
  host.Hold(17, true);
  host.KeyUp(9);
  EXPECT_EQ(host.Desktop()->GetFocus(), a);
}

TEST(UIDialog, ClosingHandsModalityToTheNextModalSibling) {
  CUIHeadlessHost host(640, 480);
  auto* first = new CUITemplateDlg(host.Desktop());
  // The modal style has to be there before OnCreate, which is what acts on it.
  first->ModifyStyle(kUiModal, 0, false);
  first->OnCreate();
  auto* second = new CUITemplateDlg(host.Desktop());
  second->ModifyStyle(kUiModal, 0, false);
  second->OnCreate();
  EXPECT_EQ(host.Desktop()->GetModalWindow(), second);
  EXPECT_EQ(host.Desktop()->GetFocus(), second);
  // Close deletes second, so only first may be used from here on.
  EXPECT_EQ(second->Close(0), 0);
  EXPECT_EQ(host.Desktop()->GetModalWindow(), first);
}

TEST(UIDialog, AFailedDetachLeavesTheDialogUnderItsParent) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  EXPECT_EQ(dlg->DetachToOSWindow(nullptr), ERR_BADPARAMS);
  UIOSWindowDesc desc;
  // The second failure comes after the description was accepted, and the dialog must still keep
  // its parent and gain no own-window style.
  desc.system = host.System();  // makes no main window
  EXPECT_EQ(dlg->DetachToOSWindow(&desc), ERR_NOTENOUGHMEM);
  EXPECT_EQ(dlg->Parent(), host.Desktop());
  EXPECT_EQ(dlg->GetStyle() & kUiOwnOSWindow, 0u);
}

TEST(UIDialog, FindChildChecksTheClass) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  Button(dlg, 4, R(0, 0, 9, 9));
  new CUIControl(dlg, nullptr, kUiVisible, 5, 0, nullptr);
  EXPECT_NE(dlg->FindChildAs<CUIButton>(4), nullptr);
  // Child 5 exists but is a plain control, so the class check gives null, as the absent id 6 does.
  EXPECT_EQ(dlg->FindChildAs<CUIButton>(5), nullptr);
  EXPECT_EQ(dlg->FindChildAs<CUIButton>(6), nullptr);
  EXPECT_STREQ(dlg->GetClassName(), "CUIDialog");
}

}  // namespace
