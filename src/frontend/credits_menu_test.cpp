/*
 * Runs the credits menu on a headless desktop with simulated time and input, after one direct
 * check of the speed arithmetic. The fixture writes a layout and a text to disk, hands a new menu
 * to the global menu frame and flushes the host, because the switch only happens when messages
 * run. The tests then move the clock with host.Advance and compare window rectangles, the picture
 * and the typing field with what the elapsed time should give. The expected positions follow from
 * the step number: text top = clip bottom - pixels per step * n - 1.
 */
#include "frontend/credits_menu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "frontend/main_menu.h"
#include "game/shell/game_settings.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

TEST(CreditsTiming, IntervalAndStepFollowTheSpeed) {
  // Worked rows: 300 pixels a second over 25 ms is 7.5, cut to 7; 30 gives 1000 / 30 = 33 ms at
  // one pixel a step; 1 would need 1000 ms and is held at 500. 0 and -3 behave as 1, and 5000 as
  // 800.
  const struct {
    int32_t pixPerSec, interval, step;
  } table[] = {{40, 25, 1}, {800, 25, 20}, {1, 500, 1}, {0, 500, 1}, {-3, 500, 1},
               {5000, 25, 20}, {300, 25, 7}, {30, 33, 1}};
  for (const auto& t : table) {
    int32_t interval = 0, step = 0;
    CreditsTiming(t.pixPerSec, &interval, &step);
    EXPECT_EQ(interval, t.interval) << t.pixPerSec;
    EXPECT_EQ(step, t.step) << t.pixPerSec;
  }
}

// The three picture sections cover one good case and two failures: "oak" is complete, "bad" has a
// Transparent value that is no pair of numbers, and "gone" names a file the fixture never writes.
// The ids 4099 and 4100 must equal kCreditsText and kCreditsInput, since the menu and the tests
// find the controls by them.
std::string Layout(int32_t pixPerSec, const char* text = "credits.txt", int32_t unicode = 0) {
  char head[256];
  std::snprintf(head, sizeof head, "[CreditsDescription]\nText=%s\nUniCode=%d\nPixPerSec=%d\n", text, int(unicode),
                int(pixPerSec));
  return std::string(head) +
         "[IMG_oak]\nFile=oak.bmp\nTransparent=0,0\n"
         "[IMG_bad]\nFile=oak.bmp\nTransparent=zz\n"
         "[IMG_gone]\nFile=gone.bmp\n"
         "[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 400, 300\n"
         "[CreditsMenu Objects]\nCredits=\nWord=\n"
         "[Credits]\nType=TextW\nId=4099\nRectWH=50, 50, 300, 120\nWidth=300\nFont=fonts/box.apf\n"
         "Style=MULTILINE\nBufSize=65536\n"
         "[Word]\nType=EditW\nId=4100\nRectWH=50, 250, 200, 14\nWidth=200\nFont=fonts/box.apf\nBufSize=520\n";
}

std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// The credits menu in a menu frame on a 640 x 480 headless desktop, with
// the box font (line height 12) and a 40 x 30 picture.
class Credits : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("fonts/box.apf", std::string(font.begin(), font.end()));
    // The left 20 columns have one colour and the right 20 another, so Transparent=0,0 makes
    // exactly the left half vanish.
    SaveBmp("oak.bmp", uitest::MakeBitmap(40, 30, [](int x, int) { return x < 20 ? 0x7C00 : 0x03E0; }).get());
    SetFrontEndDesktop(host.Desktop());
    LoadMenuBackground(&settings);
    ASSERT_NE(g_menuFrame, nullptr);
  }
  // The frame is closed while its desktop is still set, and the settings go last, because the
  // frame was given the address of this pointer.
  void TearDown() override {
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    delete settings;
    uitest::UiFiles::TearDown();
  }
  // Writes the layout and text and switches to the menu.
  CZNUICreditsMenu* Open(const std::string& layout, const std::string& text) {
    dir.Write("menuini/CreditsMenu.ini", layout);
    dir.Write("credits.txt", text);
    // The switch is deferred, so Menu() would still see the old menu without the flush that
    // follows.
    g_menuFrame->SwitchMenu(new CZNUICreditsMenu(g_menuFrame));
    host.Flush();
    return Menu();
  }
  // Null when another kind of menu is current, which is how Open reports that the credits sent the
  // player back.
  CZNUICreditsMenu* Menu() { return KindOf<CZNUICreditsMenu>(g_menuFrame->GetCurrentMenu()); }
  CUITextW* Text() { return KindOf<CUITextW>(Menu()->TextControl()); }
  CUITextW* Field() { return Menu()->FindChildAs<CUITextW>(kCreditsInput); }
  int32_t ClipBottom() { return Menu()->Clip()->Rect().bottom; }
  // A key press carries the upper-case key code ('o' 111 becomes 79), while the character message
  // carries the letter itself. The flush after each letter lets the menu handle it before the next
  // arrives.
  void Type(const std::string& word) {
    for (char c : word) {
      host.KeyDown(uint32_t(c >= 'a' && c <= 'z' ? c - 32 : c));
      host.Char(char16_t(c));
      host.KeyUp(uint32_t(c >= 'a' && c <= 'z' ? c - 32 : c));
      host.Flush();
    }
  }
  void Key(uint32_t vk) {
    host.KeyDown(vk);
    host.KeyUp(vk);
    host.Flush();
  }
  void ClickClip() {
    const TShortRect r = Menu()->Clip()->Rect();
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    host.Move(x, y);
    host.LDown(x, y);
    host.LUp(x, y);
    host.Flush();
  }
  CUIHeadlessHost host{640, 480, 0};
  TZNBasicGameSettings* settings = nullptr;
};

TEST_F(Credits, TheTextStartsBelowTheClipAndMovesByTheStep) {
  ASSERT_NE(Open(Layout(300), Lines(20)), nullptr);
  EXPECT_EQ(Menu()->Interval(), 25);
  EXPECT_EQ(Menu()->PixelsPerStep(), 7);
  const int32_t bottom = ClipBottom();
  EXPECT_EQ(Text()->Rect().top, bottom - 1);
  // The rectangle's edges are inclusive, so the height is bottom - top + 1; each line takes 12
  // pixels.
  EXPECT_EQ(Text()->Rect().bottom - Text()->Rect().top + 1, Text()->GetLineCount() * 12);
  host.Advance(100);  // step 1 comes 100 ms after step 0
  EXPECT_EQ(Text()->Rect().top, bottom - 7 - 1);
  host.Advance(25);
  EXPECT_EQ(Text()->Rect().top, bottom - 14 - 1);
  // The text stays inside the clip window.
  EXPECT_EQ(Text()->Parent(), Menu()->Clip());
}

TEST_F(Credits, AClickPausesAndTheNextResumesInPlace) {
  ASSERT_NE(Open(Layout(40), Lines(20)), nullptr);
  host.Advance(500);
  ClickClip();
  EXPECT_TRUE(Menu()->Paused());
  // At 40 pixels a second a step is one pixel every 25 ms, so the 2000 ms pause would be worth 80
  // pixels. After the second click the text may move by one only, because the paused chain kept
  // repeating its step number.
  const int16_t top = Text()->Rect().top;
  host.Advance(2000);
  EXPECT_EQ(Text()->Rect().top, top);
  ClickClip();
  EXPECT_FALSE(Menu()->Paused());
  host.Advance(25);
  EXPECT_EQ(Text()->Rect().top, top - 1);
}

TEST_F(Credits, AfterLeavingTheScreenTheTextComesBackFromBelowInTenSeconds) {
  ASSERT_NE(Open(Layout(800), Lines(2)), nullptr);
  const int32_t bottom = ClipBottom();
  // 20 pixels every 25 ms: the text (24 pixels high) is off the screen
  // within 2 seconds; 10 seconds later it starts again from step 1.
  for (int i = 0; i < 400 && Text()->Rect().bottom >= 1; ++i) host.Advance(5);
  ASSERT_LT(Text()->Rect().bottom, 1);
  const int16_t top = Text()->Rect().top;
  // The loop above advances 5 ms at a time, so at most 5 ms have passed since the step that
  // cleared the screen. After 9990 ms more the restart is therefore still due, and the next 10 ms
  // bring it.
  host.Advance(9990);
  EXPECT_EQ(Text()->Rect().top, top);
  host.Advance(10);
  EXPECT_EQ(Text()->Rect().top, bottom - 20 - 1);
}

TEST_F(Credits, ATallTextIsCutToSixteenBitCoordinatesAndStillLeaves) {
  ASSERT_NE(Open(Layout(800), Lines(4000)), nullptr);  // 48,000 pixels of text
  const int32_t height = Text()->Rect().bottom - Text()->Rect().top + 1;
  EXPECT_EQ(Text()->Rect().top, ClipBottom() - 1);
  // 4000 lines of 12 pixels exceed the 16-bit maximum of 32767, so the height has to be cut, yet
  // most of the range should still be used.
  EXPECT_GT(height, 30000);
  EXPECT_LT(height, 48000);
  // 800 pixels a second: the rectangle keeps its height (no edge wraps
  // round) and within about 42 seconds has passed the top of the screen.
  for (int second = 0; second < 40; ++second) {
    host.Advance(1000);
    ASSERT_EQ(Text()->Rect().bottom - Text()->Rect().top + 1, height) << second;
  }
  // 43 seconds at 800 pixels a second move the text 34,400 pixels.
  host.Advance(3000);
  EXPECT_LT(Text()->Rect().bottom, 1);
}

TEST_F(Credits, ATypedWordShowsItsPicture) {
  ASSERT_NE(Open(Layout(40), Lines(5)), nullptr);
  Type("oak");
  Key(13);
  ASSERT_NE(Menu()->PictureWindow()->Picture(), nullptr);
  EXPECT_EQ(Field()->GetTextUtf8(), "");
  // Centred over the text's area, the top-left colour transparent.
  host.RepaintAll();
  const TShortRect area = Menu()->PictureWindow()->Rect();
  const int32_t cx = (area.left + area.right + 1) / 2, cy = (area.top + area.bottom + 1) / 2;
  // The picture is 40 pixels wide, so five pixels right of the centre falls in its opaque half and
  // five pixels left in its transparent half.
  EXPECT_EQ(host.Pixel(cx + 5, cy), 0x03E0);
  EXPECT_NE(host.Pixel(cx - 5, cy), 0x7C00);
  // A second word replaces it at once; the first one's time-out then does
  // nothing, its own takes it away.
  host.Advance(10000);
  Type("oak");
  Key(13);
  // The first word's 30 seconds end 20 seconds after the second word, so at 21 seconds only a
  // stale time-out has fired. The second word's own ends before the 31 seconds reached below.
  host.Advance(21000);
  EXPECT_NE(Menu()->PictureWindow()->Picture(), nullptr);
  host.Advance(10000);
  EXPECT_EQ(Menu()->PictureWindow()->Picture(), nullptr);
}

TEST_F(Credits, WordsThatShowNothing) {
  ASSERT_NE(Open(Layout(40), Lines(5)), nullptr);
  // Each round shows the oak first, so a null picture afterwards proves that the word took it
  // away. "bad" and "gone" fail on their sections, "elm" has no section, and the empty word is
  // Enter alone.
  for (const char* word : {"bad", "gone", "elm", ""}) {
    Type("oak");
    Key(13);
    ASSERT_NE(Menu()->PictureWindow()->Picture(), nullptr);
    Type(word);
    Key(13);
    EXPECT_EQ(Menu()->PictureWindow()->Picture(), nullptr) << word;
    EXPECT_EQ(Field()->GetTextUtf8(), "") << word;
  }
}

TEST_F(Credits, ASlowWordLosesItsEarlyLetters) {
  ASSERT_NE(Open(Layout(40), Lines(5)), nullptr);
  Type("o");
  host.Advance(2900);
  Type("a");
  // The time-out posted with "o" is due at 3000 ms but finds a newer key, typed at 2900, and
  // leaves the field alone. The one posted with "a" is due at 5900: at 5800 the field still holds
  // "oa", at 6000 it is empty.
  host.Advance(2900);  // within 3 seconds of each key: the field keeps "oa"
  EXPECT_EQ(Field()->GetTextUtf8(), "oa");
  host.Advance(200);
  EXPECT_EQ(Field()->GetTextUtf8(), "");
  Type("k");
  Key(13);
  EXPECT_EQ(Menu()->PictureWindow()->Picture(), nullptr);
}

TEST_F(Credits, EscAndBackReturnToTheMainMenu) {
  ASSERT_NE(Open(Layout(40), Lines(5)), nullptr);
  Key(27);
  EXPECT_NE(KindOf<CZNUIMainMenu>(g_menuFrame->GetCurrentMenu()), nullptr);
  ASSERT_NE(Open(Layout(40), Lines(5)), nullptr);
  // The test layout has no back button, so its notification is posted directly.
  g_menuFrame->PostWindowMessage(Menu(), kUiMsgNotify, kCreditsBack, 0, 0);
  host.Flush();
  EXPECT_NE(KindOf<CZNUIMainMenu>(g_menuFrame->GetCurrentMenu()), nullptr);
}

TEST_F(Credits, AMissingTextReturnsAtOnce) {
  // Open's result is ignored here because a null menu is the expected outcome.
  Open(Layout(40, "nothing.txt"), "");
  EXPECT_NE(KindOf<CZNUIMainMenu>(g_menuFrame->GetCurrentMenu()), nullptr);
  Open("[CreditsMenu]\nType=Dialog\nRectWH=0, 0, 400, 300\n", "text");  // no text control
  EXPECT_NE(KindOf<CZNUIMainMenu>(g_menuFrame->GetCurrentMenu()), nullptr);
}

TEST_F(Credits, UnicodeTextIsReadAsUtf16) {
  const char16_t text[] = u"\xFEFFone\ntwo \x00E9t\x00E9\n";
  std::string bytes;
  // Writes the low byte first, so the byte-order mark becomes FF FE. The expected UTF-8 text has
  // no mark, and each U+00E9 turns into C3 A9.
  for (const char16_t* p = text; *p; ++p) bytes += char(*p & 0xFF), bytes += char(*p >> 8);
  ASSERT_NE(Open(Layout(40, "credits.txt", 1), bytes), nullptr);
  EXPECT_EQ(Text()->GetTextUtf8(), "one\ntwo \xC3\xA9t\xC3\xA9\n");
}

TEST_F(Credits, TheFieldKeepsTheFocus) {
  ASSERT_NE(Open(Layout(40), Lines(5)), nullptr);
  EXPECT_EQ(host.Desktop()->GetFocus(), Field());
  Type("oa");
  // Takes the focus away in the middle of a word. The next 20 ms focus message gives it back to
  // the field, and the half-typed "oa" is gone by then.
  host.Desktop()->SetFocus(Menu());
  host.Advance(20);
  EXPECT_EQ(host.Desktop()->GetFocus(), Field());
  EXPECT_EQ(Field()->GetTextUtf8(), "");
}

}  // namespace
