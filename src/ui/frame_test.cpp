/*
 * Checks the frame, background, dark-frame and image-button controls by painting them on a
 * headless desktop and reading back single 5-5-5 pixels. A test makes a host, adds controls to its
 * desktop, gives them a rectangle and an image or colours, repaints and compares; where one
 * control lies over another, the lower one is created first. Rectangles include their right and
 * bottom edges, so R(0, 0, 63, 47) fills a 64 x 48 desktop. Colours go in as 0xRRGGBB and come
 * back with five bits a channel, so 0xFF0000 reads as 0x7C00.
 */
#include "ui/frame.h"

#include <gtest/gtest.h>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "text/image.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::R;

namespace {

TEST(UIFrame, EmptyRectTakesTheStripAndRowsWrap) {
  CUIHeadlessHost host(320, 240);
  auto bitmap = uitest::MakeBitmap(30, 90, [](int, int y) { return 0x1000 + y / 30; });
  auto* f = new CUIFrame(host.Desktop(), nullptr, kUiVisible, 1, 0);
  // Right and bottom lie one short of left and top, which makes the rectangle empty. SetImage then
  // sizes it from one row of the strip: 90 / 3 rows = 30 pixels, so the last column is 10 + 30 - 1
  // = 39.
  f->SetRect(R(10, 10, 9, 9), false, false);
  EXPECT_EQ(f->SetImage(bitmap.get(), -1, -1, 3, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(f->Rect().right, 39);
  EXPECT_EQ(f->Rect().bottom, 39);
  EXPECT_EQ(f->GetKeyColor(), -1);
  f->SetRow(4, false);
  EXPECT_EQ(f->GetRow(), 0);  // without redraw nothing changes
  // The row wraps at the row count: 4 % 3 = 1, and strip row 1 holds 0x1001.
  f->SetRow(4, true);
  EXPECT_EQ(f->GetRow(), 1);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(20, 20), 0x1001);
}

TEST(UIFrame, DividersAreClippedToTheStrip) {
  CUIHeadlessHost host(64, 48);
  auto bitmap = uitest::MakeBitmap(30, 30, [](int, int) { return 1; });
  auto* f = new CUIFrame(host.Desktop(), nullptr, kUiVisible, 1, 0);
  int16_t d[4];
  // A pair of dividers must fit in the 30-pixel strip: 10 leaves 20, so 50 becomes 20, and 8
  // leaves 22, so 100 becomes 22.
  f->SetImage(bitmap.get(), 0, 0, 1, 10, 50, 8, 100);
  f->GetDividers(d);
  EXPECT_EQ(d[0], 10);
  EXPECT_EQ(d[1], 20);
  EXPECT_EQ(d[2], 8);
  EXPECT_EQ(d[3], 22);
  EXPECT_EQ(f->GetKeyColor(), 1);
  // Here the first divider is itself too large: 40 is cut to 30, which leaves 0 for the second.
  // One negative key coordinate is enough to drop the key colour.
  f->SetImage(bitmap.get(), -1, 0, 1, 40, 5, 0, 0);
  f->GetDividers(d);
  EXPECT_EQ(d[0], 30);
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(f->GetKeyColor(), -1);
}

// A frame with a key colour over a panel (a menu's frame over its
// background): its keyed pixels show the panel whether the whole screen is
// repainted (the frame covers most of it) or a small area at its corner
// (the frame covers little of it), so each repaint starts at another window.
TEST(UIFrame, KeyedPixelsShowWhatLiesBelowInEveryRepaint) {
  CUIHeadlessHost host(64, 48);
  auto* back = new CUIBkgnd(host.Desktop(), nullptr, kUiVisible, 1, 0);
  back->SetRect(R(0, 0, 63, 47), false, false);
  const uint32_t fill = 0x282018, light = 0x967850, dark = 0x14100C;
  back->SetColors(&fill, &light, &dark, nullptr, nullptr);
  // A 3 x 3 nine-part image: a keyed ring around a solid centre.
  auto bitmap = uitest::MakeBitmap(3, 3, [](int x, int y) { return x == 1 && y == 1 ? 0x0200 : 0x7C1F; });
  auto* f = new CUIFrame(host.Desktop(), nullptr, kUiVisible, 2, 0);
  f->SetRect(R(4, 4, 59, 43), false, false);
  // The key is read from pixel (0, 0), 0x7C1F, so the ring drops out and the 0x0200 centre stays.
  ASSERT_EQ(f->SetImage(bitmap.get(), 0, 0, 1, 1, 1, 1, 1), nullptr);
  EXPECT_TRUE(f->GetStyle() & kUiTransparent);
  host.RepaintAll();
  const int32_t panel = host.Pixel(2, 2);
  EXPECT_EQ(host.Pixel(20, 4), panel);
  EXPECT_EQ(host.Pixel(4, 20), panel);
  EXPECT_EQ(host.Pixel(20, 20), 0x0200);
  // The frame covers 4 x 4 of these 8 x 8 pixels, against 56 x 40 of 64 x 48 in a full repaint.
  host.Desktop()->AddDirtyRect(R(0, 0, 7, 7), host.Desktop(), true);
  host.Idle();
  EXPECT_EQ(host.Pixel(5, 4), panel);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(5, 4), panel);
  // A frame without a key colour hides what is below.
  f->SetImage(bitmap.get(), -1, -1, 1, 1, 1, 1, 1);
  EXPECT_FALSE(f->GetStyle() & kUiTransparent);
}

TEST(UIFrame, NeverTakesTheMouse) {
  CUIHeadlessHost host(64, 48);
  auto* below = new CUIControl(host.Desktop(), nullptr, kUiVisible, 2, 0, nullptr);
  below->SetRect(R(0, 0, 63, 47), false, false);
  auto* f = new CUIFrame(host.Desktop(), nullptr, kUiVisible, 1, 0);
  f->SetRect(R(0, 0, 63, 47), false, false);
  EXPECT_FALSE(f->HitTest({5, 5}));
  EXPECT_EQ(host.Desktop()->WindowFromPoint({5, 5}), below);
}

TEST(UIBkgnd, WithoutFillItIsTransparentAndDrawsOnlyBorders) {
  CUIHeadlessHost host(64, 48);
  auto* under = new CUIBkgnd(host.Desktop(), nullptr, kUiVisible, 1, 0);
  under->SetRect(R(0, 0, 63, 47), false, false);
  const uint32_t green = 0x00FF00;
  under->SetColors(&green, nullptr, nullptr, nullptr, nullptr);
  auto* b = new CUIBkgnd(host.Desktop(), nullptr, kUiVisible, 2, 0);
  b->SetRect(R(10, 10, 29, 29), false, false);
  const uint32_t white = 0xFFFFFF, red = 0xFF0000, blue = 0x0000FF;
  // The inner bottom-right colour is null and falls back to the inner top-left one, so (28, 28) is
  // blue too.
  b->SetColors(nullptr, &white, &red, &blue, nullptr);
  EXPECT_TRUE(b->GetStyle() & kUiTransparent);
  EXPECT_FALSE(b->HasFill());
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(10, 10), 0x7FFF);  // outer top-left
  EXPECT_EQ(host.Pixel(29, 29), 0x7C00);  // outer bottom-right
  EXPECT_EQ(host.Pixel(11, 11), 0x001F);  // inner, both sides in colour 3
  EXPECT_EQ(host.Pixel(28, 28), 0x001F);
  EXPECT_EQ(host.Pixel(20, 20), 0x03E0);  // what lies below
}

TEST(UIDarkFrame, HalvesFiveFiveFiveAndLeavesOtherTargets) {
  CUIHeadlessHost host(64, 48);
  auto* white = new CUIBkgnd(host.Desktop(), nullptr, kUiVisible, 1, 0);
  white->SetRect(R(0, 0, 63, 47), false, false);
  const uint32_t w = 0xFFFFFF;
  white->SetColors(&w, nullptr, nullptr, nullptr, nullptr);
  auto* dark = new CUIDarkFrame(host.Desktop(), nullptr, kUiVisible, 2, 0);
  dark->SetRect(R(10, 10, 19, 19), false, false);
  EXPECT_TRUE(dark->GetStyle() & kUiTransparent);
  host.RepaintAll();
  // Each channel is halved on its own: 31 becomes 15, and 15 in all three fields is 0x3DEF.
  EXPECT_EQ(host.Pixel(15, 15), 0x3DEF);
  EXPECT_EQ(host.Pixel(5, 5), 0x7FFF);
  CBitmap b565;
  ASSERT_EQ(b565.Create(16, 16, PIXEL_TYPE_565, nullptr, 1, 0), nullptr);
  b565.SetPixel(3, 3, 0xFFFF);
  CMemoryDC dc(&b565);
  dark->SetRect(R(0, 0, 15, 15), false, false);
  // Painting straight into the bitmap, which the moved rectangle covers, shows that a 5-6-5 target
  // is left as it was.
  dark->Paint(&dc, R(0, 0, 15, 15));
  EXPECT_EQ(b565.GetPixel(3, 3), 0xFFFF);
}

TEST(UIImgButton, DisabledDrawsTheUnsetFifthColumn) {
  CUIHeadlessHost host(64, 48);
  auto bitmap = uitest::MakeBitmap(30, 10, [](int x, int) { return 0x100 * (x / 10 + 1); });
  auto* image = new CBitmapImage();
  image->SetBitmap(bitmap.get(), 3, 1, false);
  auto* b = new CUIImgButton(host.Desktop(), nullptr, kUiVisible | kUiDisabled, 1, 0);
  b->SetRect(R(0, 0, 9, 9), false, false);
  // The digits are one-based columns indexed by state. Disabled would need a fifth digit, and
  // without one column 0 is drawn.
  b->SetImage(image, "1232");
  EXPECT_EQ(b->GetFrameWidth(), 10);
  EXPECT_FALSE(b->GetStyle() & kUiTransparent);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(5, 5), 0x100);  // column 0
  b->ModifyStyle(0, kUiDisabled, true);
  host.Move(5, 5);
  host.LDown(5, 5);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(5, 5), 0x200);  // pressed (state 3): "2", column 1
  host.LUp(5, 5);
}

}  // namespace
