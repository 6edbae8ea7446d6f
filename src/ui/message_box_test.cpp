/*
 * Runs the modal message box against a template written to a test directory, and checks its
 * result, its position and its cleanup. RunModalMessageBox blocks until the box ends, so a test
 * acts from inside the loop: it sets step, which the idle callback calls before a pass of the
 * pump. The keys pressed there are then dispatched by that pump. The last test runs no loop and
 * checks the placing of title ornaments on a plain dialog.
 */
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

class UIMessageBox : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    // Three bands of 30 pixels, one for each of the letters A, B and C in the button's ImageType.
    auto strip = uitest::MakeBitmap(90, 20, [](int x, int) { return 0x100 * (x / 30 + 1); });
    SaveBmp("strip.bmp", strip.get());
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("box.apf", std::string(font.begin(), font.end()));
    // Enter and Esc both lead to the Ok button, whose Id=1 becomes the box's result.
    dir.Write("menuini/okmsgbox.ini",
              "[okmsgbox]\nType=Dialog\nRectWH=0,0,200,100\nEnter=Ok\nEsc=Ok\n"
              "[okmsgbox Objects]\nText=\nOk=\n"
              "[Text]\nType=TextW\nId=4098\nRectWH=10,10,180,40\nFont=box.apf\n"
              "[Ok]\nType=Button\nImage=strip.bmp\nImageType=AABBC\nId=1\nRectWH=85,70,0,0\n");
  }
  CUIHeadlessHost host{640, 480};
  std::function<void()> step;
  static void Idle(void* self) {
    auto* t = static_cast<UIMessageBox*>(self);
    if (t->step) t->step();
  }
  int32_t Run(UIMessageBoxKeyFn keys = nullptr, const char* path = "menuini/okmsgbox.ini") {
    return RunModalMessageBox(host.Desktop(), path, "Saved", 4098, Idle, this,
                              g_uiBasicControlTypes, keys);
  }
};

TEST_F(UIMessageBox, EnterClicksOk) {
  int pass = 0;
  std::string shown;
  step = [&] {
    // Idle runs again before later passes, so the keys are sent on the first one only.
    if (++pass == 1) {
      CWindow* box = host.Desktop()->FirstChild();
      auto* text = KindOf<CUITextW>(box ? box->FindChild(4098) : nullptr);
      if (text) shown = text->GetTextUtf8();
      // The box is 200 wide on a 640 desktop: 319 - 99 = 220 from the two integer midpoints.
      EXPECT_EQ(box->Rect().left, 220);  // centred on the desktop
      host.KeyDown(13);
      host.KeyUp(13);
    }
  };
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(shown, "Saved");
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr);  // the box is gone
  EXPECT_EQ(g_uiModalMessageBox, 0);
}

TEST_F(UIMessageBox, AKeyCallbackAnswersForEsc) {
  step = [&] {
    host.KeyDown(27);
    host.KeyUp(27);
  };
  // By the template Esc would click Ok and answer 1; 27 shows that the callback, asked on key up,
  // came first.
  EXPECT_EQ(Run([](uint32_t key, uintptr_t) { return key == 27 ? 27 : -1; }), 27);
}

TEST_F(UIMessageBox, QuittingAnswersMinusOne) {
  // The loop ends with no result stored, so the initial -1 is returned.
  step = [&] { host.Quit(); };
  EXPECT_EQ(Run(), -1);
}

TEST_F(UIMessageBox, AMissingTemplateAnswersAtOnce) {
  int passes = 0;
  step = [&] { ++passes; };
  EXPECT_EQ(Run(nullptr, "MenuIni/TransErr.ini"), -1);
  // The failed load returns before the loop starts, so idle never runs.
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr);
}

TEST_F(UIMessageBox, TitleOrnamentsSitBesideTheText) {
  uitest::BoxFont box;
  struct Case {
    const char* text;
    int leftRight, rightLeft;
  };
  // Edges relative to the title's left. Both pairs add up to 299, so the ornaments lie evenly
  // about the 300 pixel title; the long text takes the full width, with 20 clear pixels on either
  // side.
  const Case cases[] = {{"Options", 101, 198}, {"A much longer title than ever fits in the bar", -21, 320}};
  for (const Case& c : cases) {
    auto* dlg = new CUITemplateDlg(host.Desktop());
    std::vector<char16_t> buffer(64);
    auto* title = new CUITextW(dlg, nullptr, kUiVisible | kTextAlignCenter | kTextAutoWidth,
                               kUiIdTitle, 0);
    const int L = 50;
    title->SetRect({int16_t(L), 10, int16_t(L + 299), 21}, false, false);
    title->SetBuffer(buffer.data(), 64, &box.font, nullptr, 0);
    title->SetText(c.text, false);
    auto* left = new CUIControl(dlg, nullptr, kUiVisible, kUiIdLeftOrnament, 0, nullptr);
    left->SetRect({0, 0, 15, 7}, false, false);
    auto* right = new CUIControl(dlg, nullptr, kUiVisible, kUiIdRightOrnament, 0, nullptr);
    right->SetRect({0, 0, 15, 7}, false, false);
    EXPECT_TRUE(ArrangeTitleOrnaments(dlg, kUiIdTitle, kUiIdLeftOrnament, kUiIdRightOrnament));
    EXPECT_EQ(left->Rect().right, L + c.leftRight) << c.text;
    EXPECT_EQ(right->Rect().left, L + c.rightLeft) << c.text;
    // The title's rows 10 to 21 are 12 high and the ornament is 8, so centring puts its top at 12.
    EXPECT_EQ(left->Rect().top, 10 + (12 - 8) / 2);
    EXPECT_EQ(left->GetAnchorRect().left, left->Rect().left);
    EXPECT_FALSE(ArrangeTitleOrnaments(dlg, kUiIdTitle, 0x9999, 0));
    delete dlg;
  }
}

}  // namespace
