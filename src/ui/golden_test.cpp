// Golden frames: one scene per family of controls, drawn on a 320 x 240
// headless desktop from bitmaps and the box font made in code. Each test
// asserts pixels first, then compares the FNV-1a 64 hash of the frame with
// its constant; a mismatch saves the frame and prints the new hash.
#include <gtest/gtest.h>

#include <memory>

#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "text/image.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"
#include "ui/ui_test_support.h"
#include "ui/wrapped_text.h"

using uitest::R;

namespace {

// A nine-part source: 8-pixel corners (red), edges (green), centre (blue);
// the key colour magenta sits in the top-left corner's first pixel.
std::unique_ptr<CBitmap> NinePart() {
  return uitest::MakeBitmap(24, 24, [](int x, int y) {
    if (x == 0 && y == 0) return 0x7C1F;
    const bool midX = x >= 8 && x < 16, midY = y >= 8 && y < 16;
    if (midX && midY) return 0x0010;
    if (midX || midY) return 0x0200;
    return 0x4000;
  });
}

// Strip "AABBC", 2 rows: column c, row r filled with a colour of its own,
// with a one-pixel frame line in white.
std::unique_ptr<CBitmap> ButtonStrip() {
  return uitest::MakeBitmap(90, 60, [](int x, int y) {
    const int fx = x % 30, fy = y % 30;
    if (fx == 0 || fy == 0 || fx == 29 || fy == 29) return 0x7FFF;
    return 0x0400 * (x / 30 + 1) + 0x0008 * (y / 30 + 1);
  });
}

TEST(UIGolden, FramesAndBackgrounds) {
  CUIHeadlessHost host(320, 240);
  auto nine = NinePart();
  auto* back = new CUIBkgnd(host.Desktop(), nullptr, kUiVisible, 1, 0);
  back->SetRect(R(0, 0, 319, 239), false, false);
  const uint32_t grey = 0x808080, white = 0xFFFFFF, black = 0, yellow = 0xFFFF00;
  back->SetColors(&grey, nullptr, nullptr, nullptr, nullptr);
  auto* frame = new CUIFrame(host.Desktop(), nullptr, kUiVisible, 2, 0);
  frame->SetRect(R(10, 10, 109, 69), false, false);
  frame->SetImage(nine.get(), 0, 0, 1, 8, 8, 8, 8);
  auto* filled = new CUIBkgnd(host.Desktop(), nullptr, kUiVisible, 3, 0);
  filled->SetRect(R(120, 10, 199, 69), false, false);
  filled->SetColors(&yellow, &white, &black, &black, &white);
  auto* borders = new CUIBkgnd(host.Desktop(), nullptr, kUiVisible, 4, 0);
  borders->SetRect(R(210, 10, 299, 69), false, false);
  borders->SetColors(nullptr, &white, &black, nullptr, nullptr);
  auto* dark = new CUIDarkFrame(host.Desktop(), nullptr, kUiVisible, 5, 0);
  dark->SetRect(R(150, 40, 249, 119), false, false);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(10, 10), 0x4210);   // key colour: the grey below shows
  EXPECT_EQ(host.Pixel(11, 10), 0x4000);   // corner
  EXPECT_EQ(host.Pixel(50, 10), 0x0200);   // tiled top edge
  EXPECT_EQ(host.Pixel(50, 40), 0x0010);   // tiled centre
  EXPECT_EQ(host.Pixel(109, 69), 0x4000);  // bottom-right corner
  EXPECT_EQ(host.Pixel(120, 10), 0x7FFF);  // outer top-left
  EXPECT_EQ(host.Pixel(199, 69), 0x0000);  // outer bottom-right
  EXPECT_EQ(host.Pixel(121, 11), 0x0000);  // inner top-left
  EXPECT_EQ(host.Pixel(130, 30), 0x7FE0);  // fill
  EXPECT_EQ(host.Pixel(160, 30), 0x7FE0);
  EXPECT_EQ(host.Pixel(160, 50), 0x3DE0);  // darkened fill
  EXPECT_EQ(host.Pixel(250, 30), 0x4210);  // a border-only background shows what is below
  EXPECT_EQ(host.Pixel(220, 50), 0x2108);  // darkened grey
  uitest::ExpectFrameHash(host.Surface(), 0xe5387c615f6eff80ull, "golden_frames");
}

TEST(UIGolden, ButtonsAndImageButton) {
  CUIHeadlessHost host(320, 240);
  uitest::BoxFont box;
  auto strip = ButtonStrip();
  auto make = [&](int x, uint32_t style, uint32_t id) {
    auto* b = new CUIButton(host.Desktop(), nullptr, kUiVisible | style, id, 0);
    b->SetRect(R(x, 10, x - 1, 9), false, false);
    b->SetImage(strip.get(), -1, -1, "AABBC", 2);
    return b;
  };
  make(10, 0, 1);
  make(50, 0, 2)->SetCheck(1, true);
  make(90, kUiDisabled, 3);
  CUIButton* pressed = make(130, 0, 4);
  auto* face = new CButtonImage();
  face->SetLayout(60, 20, 3, 1);
  const TColor light{0xFF, 0xFF, 0xFF, 0}, darkC{0, 0, 0, 0}, blue{0xC0, 0x40, 0x40, 0};
  face->SetFrameColors(light, darkC, blue);
  auto* caption = new CTextImage();
  caption->SetOwnsFont(false);
  caption->Init("Ok", &box.font, face);
  const TColor yellow{0, 0xFF, 0xFF, 0};
  TColor colors[10];
  for (TColor& c : colors) c = yellow;
  caption->SetTextAndFrames(nullptr, nullptr, 10, nullptr, colors);
  auto* img = new CUIImgButton(host.Desktop(), nullptr, kUiVisible | kBtnAutoTextOffset, 5, 0);
  img->SetRect(R(10, 60, 69, 79), false, false);
  img->SetImage(caption, "AABBC");
  host.LDown(140, 20);
  EXPECT_EQ(pressed->GetState(), 3);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(10, 10), 0x7FFF);            // frame line
  EXPECT_EQ(host.Pixel(20, 20), 0x0400 + 0x0008);   // column 0, row 0
  EXPECT_EQ(host.Pixel(60, 20), 0x0400 + 0x0010);   // check row 1
  EXPECT_EQ(host.Pixel(100, 20), 0x0C00 + 0x0008);  // disabled: column 2
  EXPECT_EQ(host.Pixel(140, 20), 0x0800 + 0x0008);  // pressed: column 1
  EXPECT_EQ(host.Pixel(10, 60), 0x7FFF);            // image button light edge
  EXPECT_EQ(host.Pixel(15, 70), 0x2118);            // its face
  EXPECT_EQ(host.Pixel(33, 66), 0x7FE0);            // the caption's "O" in yellow, centred
  host.LUp(140, 20);
  host.RepaintAll();
  uitest::ExpectFrameHash(host.Surface(), 0x29eca75b36fa5159ull, "golden_buttons");
}

// A window that draws one wrapped text.
class TextWindow : public CWindow {
 public:
  TextWindow(CWindow* parent, const TShortRect& r, CWideFont* font)
      : CWindow(parent, &r, kUiVisible), font(font) {}
  void Paint(CDC* dc, const TShortRect&) override {
    dc->FillRect(Rect(), 0x1084);
    const TShortRect& r = Rect();
    DrawWrappedTextW({int16_t(r.left + 10), int16_t(r.top + 5), int16_t(r.left + 77), r.bottom},
                     nullptr, font, u"one two three", -1, dc, 0x7FFF, 0x001F, true, false, true,
                     true);
    DrawWrappedTextW({int16_t(r.left + 100), int16_t(r.top + 5), int16_t(r.left + 199), r.bottom},
                     nullptr, font, u"right\n\naligned", -1, dc, 0x7C00, -1, false, true, true,
                     true);
  }
  CWideFont* font;
};

TEST(UIGolden, WrappedText) {
  CUIHeadlessHost host(320, 240);
  uitest::BoxFont box;
  new TextWindow(host.Desktop(), R(0, 0, 319, 239), &box.font);
  host.RepaintAll();
  const int left = 10;
  EXPECT_EQ(host.Pixel(left + 3, 5), 0x1084);    // before line 1's band
  EXPECT_EQ(host.Pixel(left + 4, 5), 0x001F);    // line 1 from left + 4
  EXPECT_EQ(host.Pixel(left + 59, 5), 0x001F);   // to left + 59
  EXPECT_EQ(host.Pixel(left + 60, 5), 0x1084);
  EXPECT_EQ(host.Pixel(left + 12, 17), 0x001F);  // line 2 from left + 12
  EXPECT_EQ(host.Pixel(left + 51, 17), 0x001F);  // to left + 51
  EXPECT_EQ(host.Pixel(left + 11, 17), 0x1084);
  EXPECT_EQ(host.Pixel(left + 5, 6), 0x7FFF);    // a glyph
  EXPECT_EQ(host.Pixel(100 + 96 - 40 + 1, 6), 0x7C00);  // "right", right-aligned
  EXPECT_EQ(host.Pixel(100 + 96 - 56 + 1, 30), 0x7C00);  // "aligned" after an empty line
  uitest::ExpectFrameHash(host.Surface(), 0xe8d5f7fba7962c1dull, "golden_text");
}

using UIGoldenFiles = uitest::UiFiles;

TEST_F(UIGoldenFiles, TemplateDialogAfterADragResize) {
  auto nine = NinePart();
  SaveBmp("nine.bmp", nine.get());
  auto strip = ButtonStrip();
  SaveBmp("strip.bmp", strip.get());
  dir.Write("dlg.ini",
            "[dlg]\nType=Dialog\nRectWH=20,20,200,120\nMinSize=150,80\nMaxSize=260,200\n"
            "[dlg Objects]\nBack=\nFrame=\nOk=\nRight=\n"
            "[Back]\nType=Background\nStyle=INACTIVE\nRectWH=0,0,200,120\nBkColor=64,64,64\nHAlign=0,1,0\n"
            "FrameColor1=255,255,255\nFrameColor2=0,0,0\n"
            "[Frame]\nType=Frame\nImage=nine.bmp,0,0\nDividers=8,8,8,8\nRectWH=10,10,#width(Back)-20#,50\n"
            "HAlign=0,1,0\n"
            "[Ok]\nType=Button\nImage=strip.bmp\nImageType=AABBC\nRows=2\nRectWH=#width(Back)-40#,80,0,0\n"
            "HAlign=1,0,0\nId=0x10081\n"
            "[Right]\nType=Control\nStyle=INACTIVE\nRectWH=195,0,5,120\nHAlign=1,0,0\nId=0x10002\n");
  CUIHeadlessHost host(320, 240);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  ASSERT_EQ(dlg->LoadLayout("dlg.ini", nullptr, nullptr, g_uiBasicControlTypes), nullptr);
  dlg->OnCreate();
  host.LDown(217, 60);
  host.Move(257, 60);
  host.LUp(257, 60);
  EXPECT_EQ(dlg->Rect().right, 259);
  CWindow* ok = dlg->FindChild(0x10081);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Rect().left, 20 + 160 + 40);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(20, 20), 0x7FFF);     // background's light edge
  EXPECT_EQ(host.Pixel(259, 139), 0x0000);   // its dark edge, moved with the resize
  EXPECT_EQ(host.Pixel(25, 100), 0x2108);    // fill
  EXPECT_EQ(host.Pixel(31, 30), 0x4000);     // frame corner
  EXPECT_EQ(host.Pixel(150, 30), 0x0200);    // frame top edge, widened
  EXPECT_EQ(host.Pixel(248, 30), 0x4000);    // its right corner at the new width
  EXPECT_EQ(host.Pixel(230, 110), 0x0408);   // the button moved with the right edge
  uitest::ExpectFrameHash(host.Surface(), 0x5b667237bd56d50eull, "golden_dialog");
  delete dlg;
}

}  // namespace
