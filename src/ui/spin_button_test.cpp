/*
 * Drives a spin button through a headless host and reads the effect from a number field that
 * starts at 100. Mouse calls feed the button, Flush and Advance let its posted messages run, and
 * the field's text then shows the sum of the steps received. Holding, dragging and pressing a
 * transparent point are each checked on a fresh scene.
 */
#include "ui/spin_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

using uitest::R;

namespace {

// A 10 x 20 spin at (100, 100): the up image is opaque on rows 0-9, the
// down image on rows 10-19, both transparent (key 0x7C1F) in column 0.
struct SpinScene {
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  CUITemplateDlg* dlg;
  std::vector<char16_t> buffer = std::vector<char16_t>(32);
  CUITextW* field;
  CUISpinButton* spin;
  std::unique_ptr<CBitmap> base, up, down;
  SpinScene() {
    dlg = new CUITemplateDlg(host.Desktop());
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    field = new CUITextW(dlg, nullptr, kUiVisible | kTextEdit | kTextNumber, 7, 0);
    field->SetRect(R(10, 100, 89, 119), false, false);
    field->SetBuffer(buffer.data(), 32, &box.font, nullptr, 0);
    field->SetNumberRange(-100000, 100000);
    field->SetText("100", false);
    spin = new CUISpinButton(dlg);
    // 7 is the id given to the field above, so the steps land there.
    spin->SetTargetId(7);
    // The inverted rectangle makes SetImages derive the size, 10 x 20, from the base image.
    spin->SetRect(R(100, 100, 99, 99), false, false);
    // Each image has its own colour, so a pixel read back tells which one was drawn last.
    base = uitest::MakeBitmap(10, 20, [](int x, int) { return x == 0 ? 0x7C1F : 0x0100; });
    up = uitest::MakeBitmap(10, 20, [](int x, int y) { return x == 0 || y >= 10 ? 0x7C1F : 0x0200; });
    down = uitest::MakeBitmap(10, 20, [](int x, int y) { return x == 0 || y < 10 ? 0x7C1F : 0x0300; });
    spin->SetImages(base.get(), up.get(), down.get(), 0x7C1F);
  }
  int Value() { return std::stoi(field->GetTextUtf8()); }
};

TEST(UISpinButton, TheLowerHalfHeldCountsDownWithGrowingSteps) {
  SpinScene s;
  EXPECT_EQ(s.spin->Rect().bottom, 119);
  s.host.LDown(105, 115);
  s.host.Flush();
  EXPECT_EQ(s.Value(), 99);
  std::vector<int> values;
  for (int i = 0; i < 11; ++i) {
    s.host.Advance(200);
    values.push_back(s.Value());
  }
  // Seven ticks send -1 while the step grows from -1 to -64, then -128, -256, -512 and -1024 send
  // -2, -3, -6 and -11.
  EXPECT_EQ(values, (std::vector<int>{98, 97, 96, 95, 94, 93, 92, 90, 87, 81, 70}));
  s.host.RepaintAll();
  EXPECT_EQ(s.host.Pixel(105, 115), 0x0300);  // the down image is shown
  s.host.LUp(105, 115);
  // The tick still pending at the release finds the button up and sends nothing.
  s.host.Advance(1000);
  EXPECT_EQ(s.Value(), 70);
}

TEST(UISpinButton, TheUpperHalfCountsUpAndTheStepStopsDoubling) {
  SpinScene s;
  s.host.LDown(105, 105);
  std::vector<int> steps;
  s.host.Flush();
  EXPECT_EQ(s.Value(), 101);  // +1 at the press
  int last = s.Value();
  for (int i = 0; i < 14; ++i) {
    s.host.Advance(200);
    steps.push_back(s.Value() - last);
    last = s.Value();
  }
  // The last step here is 8192, which sends 8192 / 100 + 1 = 82.
  EXPECT_EQ(steps, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 2, 3, 6, 11, 21, 41, 82}));
  s.host.Advance(200 * 40);  // far beyond 32 doublings
  EXPECT_GT(s.spin->GetStep(), 0);
  // Thirty doublings of 1 reach the limit, and 54 ticks have passed by now.
  EXPECT_EQ(s.spin->GetStep(), CUISpinButton::kMaxStep);
  s.host.LUp(105, 105);
}

TEST(UISpinButton, DraggingUpSendsTheDistance) {
  SpinScene s;
  s.host.LDown(105, 105);
  s.host.Move(105, 100);
  s.host.Move(105, 95);
  s.host.LUp(105, 95);
  s.host.Flush();
  // The press adds 1 and the two moves add 5 each; the second ends above the button.
  EXPECT_EQ(s.Value(), 100 + 1 + 10);
}

TEST(UISpinButton, ATransparentPointOnlyRedraws) {
  SpinScene s;
  s.host.LDown(100, 105);  // column 0: transparent in both images
  s.host.Flush();
  s.host.Advance(1000);
  EXPECT_EQ(s.Value(), 100);
  EXPECT_EQ(s.spin->GetShown(), 0);
  EXPECT_EQ(s.host.Desktop()->GetCapture(), nullptr);
  EXPECT_STREQ(s.spin->GetClassName(), "CUIControl");
}

}  // namespace
