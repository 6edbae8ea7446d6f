#include <gtest/gtest.h>

#include <string>

#include "foundation/resource_cache.h"
#include "gfx/desktop.h"
#include "text/image.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/frame.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"
#include "ui/ui_test_support.h"

namespace {

class UILoaders : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    auto strip = uitest::MakeBitmap(90, 60, [](int x, int y) {
      return (x < 2 && y < 2) ? 0x7C1F : 0x100 * (x / 30 + 1) + (y / 30);
    });
    SaveBmp("strip.bmp", strip.get());
    auto frame = uitest::MakeBitmap(30, 90, [](int, int y) { return 0x20 + y / 30; });
    SaveBmp("frame.bmp", frame.get());
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("box.apf", std::string(font.begin(), font.end()));
  }
  // Loads `body` (sections after the root) into a dialog on a 320 x 240 desktop.
  const char* Load(const std::string& objects, const std::string& body) {
    dir.Write("t.ini", "[t]\nType=Dialog\nRectWH=0,0,320,240\n[t Objects]\n" + objects + body);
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
  EXPECT_EQ(b->GetFrameWidth(), 30);
  EXPECT_EQ(b->GetFrameHeight(), 30);
  EXPECT_EQ(b->GetCheck(), 1);
  EXPECT_EQ(b->GetTransparent(), 0x7C1F);
  EXPECT_EQ(b->Rect().right, 39);
  // The bitmap is shared through the cache and given back with the button.
  EXPECT_EQ(KindOf<CRLCache>(g_resourceLocator)->GetLockCount(RES_TYPE_BITMAP, "strip.bmp"), 1);
  delete dlg;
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
  EXPECT_EQ(f->Rect().right, 29);
  int16_t d[4];
  f->GetDividers(d);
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
  EXPECT_EQ(host.Pixel(20, 20), 0x001F);  // face, column 0
  EXPECT_EQ(host.Pixel(10, 10), 0x7FFF);  // light edge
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

TEST_F(UILoaders, OtherTypesWaitForTheirControls) {
  EXPECT_EQ(Load("A=\nB=\n", "[A]\nType=Scroll\nId=1\n[B]\nType=Control\nId=2\n"), ERR_NOTFOUND);
  EXPECT_EQ(dlg->FindChild(1), nullptr);
  EXPECT_NE(dlg->FindChild(2), nullptr);
}

}  // namespace
