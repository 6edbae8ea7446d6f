/*
 * Loads dialogs from INI layouts with the basic control types and checks which sections are
 * refused and what state the accepted controls end up in. Each test hands Load an object list and
 * its sections, compares the returned error, then looks controls up by Id. A refused section does
 * not stop the ones after it, and its error still comes back when later sections succeed. Tests of
 * drawing repaint the headless host before they read colours.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/resource_cache.h"
#include "gfx/desktop.h"
#include "text/image.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/combo_box.h"
#include "ui/list.h"
#include "ui/scroll.h"
#include "ui/text_w.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"
#include "ui/ui_test_support.h"

namespace {

// Every test gets two bitmaps and a font on disk. The host is a fixture member, so it exists
// before SetUp and outlives the dialog that TearDown deletes.
class UILoaders : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    // A grid of 30 x 30 cells, three across and two down, each in its own colour: x = 65, y = 40
    // gives 0x100 * 3 + 1 = 0x301. The 2 x 2 corner has a colour no cell uses, so pixel 0,0 can
    // serve as the transparent key.
    auto strip = uitest::MakeBitmap(90, 60, [](int x, int y) {
      return (x < 2 && y < 2) ? 0x7C1F : 0x100 * (x / 30 + 1) + (y / 30);
    });
    SaveBmp("strip.bmp", strip.get());
    // Three stacked 30 x 30 cells, coloured 0x20, 0x21 and 0x22 from the top.
    auto frame = uitest::MakeBitmap(30, 90, [](int, int y) { return 0x20 + y / 30; });
    SaveBmp("frame.bmp", frame.get());
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("box.apf", std::string(font.begin(), font.end()));
  }
  // Loads `body` (sections after the root) into a dialog on a 320 x 240 desktop.
  const char* Load(const std::string& objects, const std::string& body) {
    // `objects` lands directly under [t Objects], so it must hold only Name= lines; `body` then
    // opens its own sections.
    dir.Write("t.ini", "[t]\nType=Dialog\nRectWH=0,0,320,240\n[t Objects]\n" + objects + body);
    // An earlier pointer is overwritten without being deleted, so call Load once per test.
    dlg = new CUITemplateDlg(host.Desktop());
    return dlg->LoadLayout("t.ini", nullptr, nullptr, g_uiBasicControlTypes);
  }
  void TearDown() override {
    delete dlg;  // gives its resources back while the cache exists
    uitest::UiFiles::TearDown();
  }
  CUIHeadlessHost host{320, 240};
  CUITemplateDlg* dlg = nullptr;
};

TEST_F(UILoaders, ButtonsNeedAnImageType) {
  EXPECT_EQ(Load("A=\nB=\n",
                 "[A]\nType=Button\nImage=strip.bmp\nId=1\n"
                 "[B]\nType=Button\nImage=strip.bmp, 0, 0\nImageType=AABBC\nRows=2\nId=2\n"
                 "InitialRow=1\nRectWH=10,10,0,0\n"),
            ERR_INVALIDFORMAT);
  EXPECT_EQ(dlg->FindChild(1), nullptr);
  auto* b = dlg->FindChildAs<CUIButton>(2);
  ASSERT_NE(b, nullptr);
  // AABBC reaches column 2, so a frame is 90 / 3 = 30 wide; Rows=2 makes it 60 / 2 = 30 high.
  EXPECT_EQ(b->GetFrameWidth(), 30);
  EXPECT_EQ(b->GetFrameHeight(), 30);
  EXPECT_EQ(b->GetCheck(), 1);
  EXPECT_EQ(b->GetTransparent(), 0x7C1F);
  // A width of 0 puts right at 10 - 1 = 9, which SetImage takes as a request for the frame size:
  // 10 + 30 - 1 = 39.
  EXPECT_EQ(b->Rect().right, 39);
  // The bitmap is shared through the cache and given back with the button.
  EXPECT_EQ(KindOf<CRLCache>(g_resourceLocator)->GetLockCount(RES_TYPE_BITMAP, "strip.bmp"), 1);
  delete dlg;
  // TearDown deletes dlg as well, so it must be null by then.
  dlg = nullptr;
  EXPECT_EQ(KindOf<CRLCache>(g_resourceLocator)->GetLockCount(RES_TYPE_BITMAP, "strip.bmp"), 0);
}

TEST_F(UILoaders, FramesNeedAnImage) {
  EXPECT_EQ(Load("A=\nB=\n",
                 "[A]\nType=Frame\nId=1\n"
                 "[B]\nType=Frame\nImage=frame.bmp\nRows=3\nInitialRow=2\nDividers=10,50,8,100\n"
                 "Id=2\nRectWH=0,0,0,0\n"),
            ERR_INVALIDFORMAT);
  EXPECT_EQ(dlg->FindChild(1), nullptr);
  auto* f = dlg->FindChildAs<CUIFrame>(2);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetRow(), 2);
  // Rows=3 cuts the bitmap into 30 x 30 cells, and the zero size is filled in from one cell: 0 +
  // 30 - 1 = 29.
  EXPECT_EQ(f->Rect().right, 29);
  int16_t d[4];
  f->GetDividers(d);
  // The divider given as 50 lies outside the 30 pixel cell and has to come back as 20.
  EXPECT_EQ(d[1], 20);
}

TEST_F(UILoaders, BackgroundsAndDarkFrames) {
  EXPECT_EQ(Load("A=\nB=\nC=\n",
                 "[A]\nType=Background\nId=1\nBkColor=255,0,0\nFrameColor1=0,0,255\n"
                 "[B]\nType=Background\nId=2\nFrameColor1=1,2,3\n[C]\nType=DarkFrame\nId=3\n"),
            nullptr);
  auto* a = dlg->FindChildAs<CUIBkgnd>(1);
  auto* b = dlg->FindChildAs<CUIBkgnd>(2);
  ASSERT_TRUE(a && b);
  // BkColor gives the first background a fill, so it is not transparent; the second has only a
  // frame colour and stays see-through.
  EXPECT_TRUE(a->HasFill());
  EXPECT_FALSE(a->GetStyle() & kUiTransparent);
  EXPECT_TRUE(a->GetStyle() & kUiColorAware);
  EXPECT_FALSE(b->HasFill());
  EXPECT_TRUE(b->GetStyle() & kUiTransparent);
  EXPECT_NE(dlg->FindChildAs<CUIDarkFrame>(3), nullptr);
}

TEST_F(UILoaders, ImageButtonsDrawAFaceWithoutImage) {
  EXPECT_EQ(Load("A=\nB=\nC=\n",
                 "[A]\nType=ImageButton\nImageType=AABBC\nRectWH=10,10,20,20\nId=1\nXFrames=3\n"
                 "ColorLeft=255,255,255\nColorRight=0,0,0\nColorFill=0,0,255\n"
                 "ColorLeft1=0,0,0\nColorRight1=255,255,255\nColorFill1=255,0,0\nFont=box.apf\n"
                 "[B]\nType=ImageButton\nImageType=AABBC\nRectWH=40,10,20,20\nId=2\n"
                 "[C]\nType=ImageButton\nImage=strip.bmp\nImageType=AABBC\nXFrames=3\nYFrames=2\n"
                 "RectWH=80,10,30,30\nId=3\nFont=box.apf\nText=Ok\nFontColor=255,255,255\n"),
            ERR_INVALIDFORMAT);  // B has no font
  EXPECT_EQ(dlg->FindChild(2), nullptr);
  auto* a = dlg->FindChildAs<CUIImgButton>(1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->GetStyle() & kBtnAutoTextOffset);
  host.RepaintAll();
  // Pixels hold five bits per channel, so ColorFill=0,0,255 reads as 0x001F.
  EXPECT_EQ(host.Pixel(20, 20), 0x001F);  // face, column 0
  EXPECT_EQ(host.Pixel(10, 10), 0x7FFF);  // light edge
  // A held button uses the third or fourth letter of AABBC, both B, hence column 1 and the keys
  // ending in 1: ColorFill1=255,0,0 reads as 0x7C00.
  host.LDown(20, 20);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(20, 20), 0x7C00);  // pressed: column 1's own colours
  EXPECT_EQ(host.Pixel(10, 10), 0x0000);
  host.LUp(20, 20);
  auto* c = dlg->FindChildAs<CUIImgButton>(3);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(KindOf<CTextImage>(c->GetImage()), nullptr);
  EXPECT_EQ(c->GetFrameWidth(), 30);
  host.RepaintAll();
  EXPECT_FALSE(c->GetStyle() & kBtnAutoTextOffset);  // centred on the first paint
}

TEST_F(UILoaders, ScrollBarsNeedAThumbAndItsImageType) {
  // When several sections fail, the last error is the one returned; C and Back load after B
  // without clearing it.
  EXPECT_EQ(Load("A=\nB=\nC=\nBack=\n",
                 "[A]\nType=Scroll\nId=1\nThumb=strip.bmp\n"
                 "[B]\nType=Scroll\nId=2\nImageType=AABBC\n"
                 "[C]\nType=Scroll\nId=3\nStyle=VSCROLL, HSCROLL, AUTOHIDE\nThumb=strip.bmp, 0, 0\n"
                 "ImageType=AABBC\nRectWH=0,0,30,200\nBackID=7\nForwardID=8\nBackgroundID=Back\n"
                 "[Back]\nType=Control\nId=9\n"),
            ERR_BADPARAMS);  // B: no thumb image (A's NOTFOUND came earlier)
  EXPECT_EQ(dlg->FindChild(1), nullptr);
  EXPECT_EQ(dlg->FindChild(2), nullptr);
  auto* c = dlg->FindChildAs<CUIScroll>(3);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->GetStyle() & kScrollVertical);
  EXPECT_TRUE(c->GetStyle() & kUiTransparent);
  // RectWH=0,0,30,200 puts bottom at 199 and the thumb is the whole 60 high strip: 199 - 60 + 1 =
  // 140.
  EXPECT_EQ(c->GetTrackEnd(), 200 - 60);  // bottom - thumb height + 1
  // With both ends at 5 there is nothing to scroll, so AUTOHIDE hides the bar together with the
  // control named by BackgroundID, whose Id is 9.
  c->SetRange(5, 5, 1, 1, true);
  EXPECT_FALSE(dlg->FindChild(9)->GetStyle() & kUiVisible);
  EXPECT_FALSE(c->GetStyle() & kUiVisible);
}

TEST_F(UILoaders, ListsNeedAFont) {
  EXPECT_EQ(Load("A=\nB=\n",
                 "[A]\nType=List\nId=1\n"
                 "[B]\nType=List\nId=2\nFont=box.apf\nStyle=SINGLE, ROWS\nRectWH=0,0,100,100\n"),
            ERR_INVALIDFORMAT);
  EXPECT_EQ(dlg->FindChild(1), nullptr);
  auto* b = dlg->FindChildAs<CUISList>(2);
  ASSERT_NE(b, nullptr);
  // Style names neither icons nor text, and then both bits are expected together.
  EXPECT_EQ(b->GetStyle() & (kListIconOnly | kListTextOnly), kListIconOnly | kListTextOnly);
  EXPECT_TRUE(b->GetStyle() & kUiTransparent);
  // Two pixels less than the list's width of 100.
  EXPECT_EQ(b->GetItemWidth(), 98);
  b->InsertItem("x", nullptr, 0, 0, 0, true);
  b->Select(0, true, false, false);
  host.RepaintAll();
  EXPECT_EQ(b->TextPixel(4), 0x7FFF);  // selected: white on black
  EXPECT_EQ(b->BackPixel(4), 0x0000);
  EXPECT_EQ(b->BackPixel(0), -1);
}

TEST_F(UILoaders, ComboBoxesNeedTheirFontAndImages) {
  EXPECT_EQ(Load("A=\nB=\n",
                 "[A]\nType=Combobox\nId=1\nFont=box.apf\n"
                 "[B]\nType=Combobox\nId=2\nFont=box.apf\nButtonImage=strip.bmp\n"
                 "ScrollUpImage=strip.bmp\nScrollDownImage=strip.bmp\nScrollBack=frame.bmp\n"
                 "ThumbImage=strip.bmp\nTileY1=4\nTileY2=20\nRectWH=10,10,200,150\n"),
            ERR_INVALIDFORMAT);  // A: no ButtonImage
  auto* b = dlg->FindChildAs<CUIComboBox>(2);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b->GetEdit(), nullptr);
  EXPECT_NE(b->GetScroll(), nullptr);
  EXPECT_EQ(b->Rect().bottom - b->Rect().top + 1, 60 / 1 + 4);  // the button image is 60 high
  // The layout height of 150 goes to the drop-down, while the closed box is sized from its button
  // image.
  EXPECT_EQ(b->GetDropHeight(), 150);
  // The drop-down is a child of the dialog rather than of the combo box, and it must come first in
  // the child list.
  EXPECT_EQ(dlg->FirstChild(), b->GetDropDown());
}

TEST_F(UILoaders, TextControlsNeedAFontAndABuffer) {
  EXPECT_EQ(Load("A=\nB=\nC=\nD=\n",
                 "[A]\nType=TextW\nId=1\n"
                 "[B]\nType=EditW\nId=2\nFont=box.apf\nBufSize=0\n"
                 "[C]\nType=EditW\nId=3\nFont=box.apf\nText=hello\nMinNumber=-5\nMaxNumber=5\n"
                 "[D]\nType=TextW\nId=4\nFont=box.apf\nText=hello\nStyle=ALIGN_CENTER\n"),
            ERR_INVALIDFORMAT);
  EXPECT_EQ(dlg->FindChild(1), nullptr);  // no font
  EXPECT_EQ(dlg->FindChild(2), nullptr);  // a buffer below one character
  auto* edit = dlg->FindChildAs<CUITextW>(3);
  auto* label = dlg->FindChildAs<CUITextW>(4);
  ASSERT_TRUE(edit && label);
  EXPECT_EQ(edit->GetStyle() & kTextEdit, kTextEdit);  // EditW gets EDIT
  EXPECT_EQ(label->GetStyle() & kTextEditBit, 0u);     // TextW stays read-only
  EXPECT_TRUE(label->GetStyle() & kTextAutoWidth);      // ALIGN without Width
  // MinNumber and MaxNumber do not reject the initial text, though it is no number at all.
  EXPECT_EQ(edit->GetTextUtf8(), "hello");
  EXPECT_TRUE(edit->GetStyle() & kUiColorAware);
}

TEST_F(UILoaders, UnknownTypesAreNotFound) {
  EXPECT_EQ(Load("A=\nB=\n", "[A]\nType=Gadget\nId=1\n[B]\nType=Control\nId=2\n"),
            ERR_NOTFOUND);
  // Gadget is not among the control types Load passes in; the plain Control after it still loads.
  EXPECT_EQ(dlg->FindChild(1), nullptr);
  EXPECT_NE(dlg->FindChild(2), nullptr);
}

}  // namespace
