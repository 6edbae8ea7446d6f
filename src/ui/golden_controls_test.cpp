// Golden frames of the scroll bar, the list in its colour states, the
// pressed spin button, a tree with lines and buttons, an open combo box and
// a message box: in-code bitmaps and the box font on a 320 x 240 desktop,
// pixels asserted first, then the FNV-1a 64 hash of the frame.
#include <gtest/gtest.h>

#include "gfx/desktop.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/frame.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/scroll.h"
#include "ui/spin_button.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"
#include "ui/tree.h"
#include "ui/ui_test_support.h"

using uitest::R;

namespace {

// Adds a background that covers the whole 320 x 240 area, to be called before the parent's other
// controls so that it lies below them. The grey has 0x40 in each channel, which is 8 in five bits,
// so wherever a test expects 0x2108 it is this ground showing through.
CUIBkgnd* Ground(CWindow* parent) {
  auto* back = new CUIBkgnd(parent, nullptr, kUiVisible, 0, 0);
  back->SetRect(R(0, 0, 319, 239), false, false);
  const uint32_t grey = 0x404040;
  back->SetColors(&grey, nullptr, nullptr, nullptr, nullptr);
  return back;
}

TEST(UIGolden, ScrollBar) {
  CUIHeadlessHost host(320, 240);
  Ground(host.Desktop());
  // Three frames of 20 x 12 pixels, each with a keyed left column and top row. The inside is
  // 0x0410, 0x0810 or 0x0C10, so a pixel tells which frame was drawn.
  auto thumb = uitest::MakeBitmap(60, 12, [](int x, int y) {
    return (x % 20 == 0 || y == 0) ? 0x7C1F : 0x0400 * (x / 20 + 1) + 0x10;
  });
  auto* h = new CUIScroll(host.Desktop(), nullptr, kUiVisible | kScrollAutoMove, 1, 0);
  h->SetRect(R(10, 10, 209, 21), false, false);
  // In "AABBC" the last letter serves the disabled state, so the disabled bar below draws the
  // third frame.
  h->SetThumb(0, 0, thumb.get(), 0, 0, "AABBC");
  h->SetRange(0, 100, 10, 1, false);
  h->SetPos(50, true);
  auto* v = new CUIScroll(host.Desktop(), nullptr, kUiVisible | kScrollVertical | kUiDisabled, 2, 0);
  v->SetRect(R(250, 10, 269, 209), false, false);
  v->SetThumb(0, 0, thumb.get(), 0, 0, "AABBC");
  v->SetRange(0, 10, 1, 1, false);
  v->SetPos(10, true);
  host.RepaintAll();
  // The thumb's left edge runs from 10 to 209 - 20 + 1 = 190, a travel of 180 pixels. Position 50
  // of 100 gives 10 + 90 = 100.
  const int thumbX = 10 + (209 - 20 + 1 - 10) * 50 / 100;
  EXPECT_EQ(h->GetThumbPos(), thumbX);
  EXPECT_EQ(host.Pixel(thumbX + 5, 15), 0x0410);   // normal frame
  EXPECT_EQ(host.Pixel(thumbX, 15), 0x2108);       // key colour: the ground shows
  // Position 10 is the end of the range, so the 12-pixel thumb starts at 209 - 12 + 1 = 198 and
  // the probe reads y = 203.
  EXPECT_EQ(host.Pixel(255, 209 - 12 + 1 + 5), 0x0C10);  // disabled frame at the end
  uitest::ExpectFrameHash(host.Surface(), 0x7833fb8f126879bdull, "golden_scroll");
}

TEST(UIGolden, ListInItsColourStates) {
  CUIHeadlessHost host(320, 240);
  uitest::BoxFont box;
  Ground(host.Desktop());
  auto* list = new CUISList(host.Desktop(), nullptr,
                            kUiVisible | kUiTransparent | kListRows | kListSingle | kListTextOnly, 1, 0,
                            0, 100, 12);
  list->SetRect(R(20, 20, 141, 119), false, false);
  list->SetFonts(&box.font, nullptr);
  const uint32_t texts[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x000000, 0x00FF00, 0xFF0000, 0x0000FF};
  const int64_t backs[8] = {-1, 0x000080, 0x008000, 0x800000, 0x808000, 0x800080, 0x008080, 0x808080};
  // The state index is a sum of bits: 1 for current, 2 for hover and 4 for selected. A current,
  // selected row therefore uses entry 5. The background -1 of state 0 draws none.
  for (int st = 0; st < 8; ++st) list->SetStateColors(st, texts[st], backs[st]);
  for (const char* t : {"plain", "current", "hover", "picked", "last"})
    list->InsertItem(t, nullptr, 0, 0, 100, true);
  list->SetCurrent(1, false, false);
  list->Select(1, true, false, true);
  // Row 1 stays selected after this call, as its state 5 colours below show, so the frame holds
  // states 0, 2, 4 and 5 at once.
  list->Select(3, true, false, true);
  // Rows are 14 pixels apart and the first starts at y = 21, so y = 54 falls in row 2. The move
  // has to come before the repaint, which then draws that row in its hover colours.
  host.Move(30, 21 + 2 * 14 + 5);
  host.RepaintAll();
  EXPECT_EQ(list->GetHover(), 2);
  EXPECT_EQ(host.Pixel(135, 21 + 5), 0x2108);           // state 0: no background
  EXPECT_EQ(host.Pixel(135, 21 + 14 + 5), 0x4010);      // current and selected
  EXPECT_EQ(host.Pixel(135, 21 + 28 + 5), 0x0200);      // hover
  EXPECT_EQ(host.Pixel(135, 21 + 42 + 5), 0x4200);      // selected
  EXPECT_EQ(host.Pixel(30, 21 + 14 + 5), 0x03E0);       // the text of state 5
  uitest::ExpectFrameHash(host.Surface(), 0x8e0a34bb2cda8d25ull, "golden_list");
}

TEST(UIGolden, SpinPressed) {
  CUIHeadlessHost host(320, 240);
  Ground(host.Desktop());
  auto base = uitest::MakeBitmap(10, 20, [](int x, int) { return x == 0 ? 0x7C1F : 0x0100; });
  // The up image is keyed in its lower half and the down image in its upper half, so either one
  // covers only its own half of the base.
  auto up = uitest::MakeBitmap(10, 20, [](int x, int y) { return x == 0 || y >= 10 ? 0x7C1F : 0x0200; });
  auto down = uitest::MakeBitmap(10, 20, [](int x, int y) { return x == 0 || y < 10 ? 0x7C1F : 0x0300; });
  auto* spin = new CUISpinButton(host.Desktop());
  // The rectangle is empty, so the button gets its 10 x 20 size from the images.
  spin->SetRect(R(100, 100, 99, 99), false, false);
  spin->SetImages(base.get(), up.get(), down.get(), 0x7C1F);
  // The point is (5, 5) inside the button, in the upper half. The button is held down until the
  // frame has been compared, because a release would end the pressed look.
  host.LDown(105, 105);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(105, 105), 0x0200);  // the up image over the base
  // At (5, 15) the up image is keyed, so the base shows. The value 0x0300 here would mean that the
  // down image was drawn as well.
  EXPECT_EQ(host.Pixel(105, 115), 0x0100);
  EXPECT_EQ(host.Pixel(100, 105), 0x2108);  // key colour
  uitest::ExpectFrameHash(host.Surface(), 0xb270a6e40b0fe225ull, "golden_spin");
  host.LUp(105, 105);
}

TEST(UIGolden, TreeWithLinesAndButtons) {
  CUIHeadlessHost host(320, 240);
  uitest::BoxFont box;
  Ground(host.Desktop());
  auto buttons = uitest::MakeBitmap(24, 8, [](int x, int) { return 0x100 * (x / 8 + 1); });
  UITreeItem items[6];
  const char* names[6] = {"a", "a1", "b", "b1", "b2", "b21"};
  for (int i = 0; i < 6; ++i) items[i].caption = names[i];
  // The items are linked by hand: a holds a1, b holds b1 and b2, and b2 holds b21. Only b and b2
  // are expanded, so the visible rows are a, b, b1, b2 and b21, while a1 stays hidden.
  items[0].firstChild = &items[1], items[1].parent = &items[0];
  items[0].next = &items[2];
  items[2].firstChild = &items[3], items[3].parent = &items[2], items[3].next = &items[4];
  items[4].parent = &items[2], items[4].firstChild = &items[5], items[5].parent = &items[4];
  items[2].flags = kTreeExpanded;
  items[4].flags = kTreeExpanded;
  auto* tree = new CCommonTreeBox(host.Desktop(), nullptr, kUiVisible | kTreeLines | kTreeBand, 1, 0);
  tree->SetRect(R(10, 10, 209, 109), false, false);
  tree->SetCaptionColor(0xFFFFFF);
  ASSERT_EQ(tree->Init(&box.font, &items[0], buttons.get(), -1, 12, 10, 3, 0, nullptr, nullptr, 0),
            nullptr);
  tree->SelectItem(&items[3]);
  host.RepaintAll();
  // Rows are 12 pixels high from y = 10, so 15, 27 and 39 fall in the rows of a, b and b1. The
  // button strip has three 8-pixel frames, 0x0100 to 0x0300.
  EXPECT_EQ(host.Pixel(14, 15), 0x0100);  // "a" collapsed: frame 0
  EXPECT_EQ(host.Pixel(14, 27), 0x0300);  // "b" expanded: the last frame
  EXPECT_EQ(host.Pixel(25, 15), 0x7FFF);  // the caption of "a"
  // One level deeper moves the caption 10 pixels to the right, from x = 25 to 35.
  EXPECT_EQ(host.Pixel(35, 39), 0x7FFF);  // "b1" (depth 2) caption, on its band
  uitest::ExpectFrameHash(host.Surface(), 0xdf01eb14519ca77aull, "golden_tree");
}

TEST(UIGolden, OpenComboBox) {
  CUIHeadlessHost host(320, 240);
  uitest::BoxFont box;
  auto* dlg = new CUITemplateDlg(host.Desktop());
  dlg->SetRect(R(0, 0, 319, 239), false, false);
  Ground(dlg);
  auto button = uitest::MakeBitmap(48, 16, [](int x, int) { return x == 0 ? 0x7C1F : 0x0200; });
  auto arrow = uitest::MakeBitmap(30, 10, [](int, int) { return 0x0300; });
  auto thumb = uitest::MakeBitmap(30, 10, [](int, int) { return 0x0400; });
  auto back = uitest::MakeBitmap(10, 30, [](int, int) { return 0x0010; });
  auto* combo = new CUIComboBox(dlg);
  // The rectangle is that of the open box, with the list included, which is why y = 105 can be
  // probed as list background.
  combo->SetRect(R(10, 10, 129, 109), false, false);
  UIComboLook look;
  look.font = &box.font;
  look.button = button.get();
  look.scrollUp = arrow.get();
  look.scrollDown = arrow.get();
  look.thumb = thumb.get();
  look.scrollBack = back.get();
  look.text = 0xFFFFFF;
  // BuildParts makes the list that GetList hands out, so it must succeed before the items are
  // inserted. It returns null on success.
  ASSERT_EQ(combo->BuildParts(look), nullptr);
  for (const char* t : {"one", "two", "three", "four", "five"})
    combo->GetList()->InsertItem(t, nullptr, 0, 0, 100, true);
  // The dialog is put together in code, not loaded from a template, so the test calls OnCreate
  // itself once the parts exist.
  dlg->OnCreate();
  // The index counts from zero, so 2 selects "three".
  combo->SetCurSel(2, false);
  combo->SetDropped(true);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(125, 15), 0x0200);  // the drop button
  // None of the bitmaps or colours given above is 0x1483, so this background is a default of the
  // combo box.
  EXPECT_EQ(host.Pixel(60, 105), 0x1483);  // the list background
  EXPECT_EQ(host.Pixel(14, 15), 0x7FFF);   // "three" in the edit field
  uitest::ExpectFrameHash(host.Surface(), 0x4c1c32224fe3e5c5ull, "golden_combo");
}

using UIGoldenBox = uitest::UiFiles;

TEST_F(UIGoldenBox, MessageBox) {
  auto strip = uitest::MakeBitmap(90, 20, [](int x, int) { return 0x100 * (x / 30 + 1); });
  SaveBmp("strip.bmp", strip.get());
  const std::vector<uint8_t> font = uitest::BoxFontBytes();
  dir.Write("box.apf", std::string(font.begin(), font.end()));
  // The template ties the parts together by number: the text has the id 4098 that is passed to
  // RunModalMessageBox, and Enter=Ok names the button whose id 1 becomes the result. The button's
  // zero width and height make it take the size of one strip frame, 90 / 3 = 30 by 20 pixels.
  dir.Write("box.ini",
            "[box]\nType=Dialog\nRectWH=0,0,200,100\nEnter=Ok\n[box Objects]\nBack=\nText=\nOk=\n"
            "[Back]\nType=Background\nStyle=INACTIVE\nRectWH=0,0,200,100\nBkColor=0,0,128\n"
            "FrameColor1=255,255,255\n"
            "[Text]\nType=TextW\nId=4098\nRectWH=10,10,180,40\nStyle=MULTILINE, ALIGN_CENTER\n"
            "Width=180\nFont=box.apf\nTextColor=255,255,0\n"
            "[Ok]\nType=Button\nImage=strip.bmp\nImageType=AABBC\nId=1\nRectWH=85,70,0,0\n");
  CUIHeadlessHost host(320, 240);
  // The callback is a lambda without captures, so what it needs travels through its void pointer.
  struct Context {
    CUIHeadlessHost* host;
    bool checked;
  } ctx{&host, false};
  const int32_t result = RunModalMessageBox(
      host.Desktop(), "box.ini", "Saved", 4098,
      [](void* p) {
        auto* c = static_cast<Context*>(p);
        // The callback may run more than once while the box is open, so the frame is compared on
        // the first run only.
        if (!c->checked) {
          c->host->RepaintAll();
          // The 200 x 100 box is centred on the desktop: (320 - 200) / 2 = 60 and (240 - 100) / 2
          // = 70. The probes below add template coordinates to this corner.
          EXPECT_EQ(c->host->Pixel(60, 70), 0x7FFF);   // the box's light edge
          EXPECT_EQ(c->host->Pixel(70, 80), 0x0010);   // its fill
          EXPECT_EQ(c->host->Pixel(60 + 85 + 5, 70 + 70 + 5), 0x0100);  // OK
          // "Saved" (40 pixels) centred in 180: from 70 + 10 + 70.
          EXPECT_EQ(c->host->Pixel(60 + 10 + 70 + 3, 70 + 10 + 5), 0x7FE0);
          uitest::ExpectFrameHash(c->host->Surface(), 0x17b9a2dccd3abfedull, "golden_msgbox");
          c->checked = true;
        }
        // Key 13 is Enter, which presses the OK button. Without it the modal call would have
        // nothing here to end it.
        c->host->KeyDown(13);
        c->host->KeyUp(13);
      },
      &ctx, g_uiBasicControlTypes, nullptr);
  // Shows that the callback ran, since otherwise its pixel checks would be skipped without notice.
  EXPECT_TRUE(ctx.checked);
  EXPECT_EQ(result, 1);
}

}  // namespace
