/*
 * Exercises the os layer on the headless backend, where frames go to memory and the desktop is
 * 1024 x 768. The picture tests present a 5-5-5 frame and read the result back with CaptureFrame
 * or from a saved BMP. The input tests queue events and take them out by polling, which is also
 * the moment the key and mouse state changes. Focus, display modes, cursors and clipboard are
 * checked through their own calls. Every fixture test starts its own backend and stops it
 * afterwards, so window ids, queue and modes do not carry over.
 */
#include "os/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "os/clipboard.h"
#include "os/cursor.h"
#include "os/display.h"
#include "os/events.h"
#include "os/file.h"
#include "testsupport/temp_dir.h"

namespace os {
namespace {

// Windows held in a test body's locals are destroyed when the body returns, before TearDown stops
// the backend.
class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops a backend that may already be running, so that the Headless choice below takes effect
    // from a clean start.
    VideoShutdown();
    ASSERT_TRUE(VideoInit(VideoBackend::Headless));
  }
  void TearDown() override { VideoShutdown(); }

  // The caller owns the window; the pointer is empty when Create fails.
  static std::unique_ptr<Window> Make(int32_t w, int32_t h, bool fullScreen = false) {
    WindowDesc d;
    d.title = "test";
    d.width = w;
    d.height = h;
    d.fullScreen = fullScreen;
    return std::unique_ptr<Window>(Window::Create(d));
  }
  // Empties the queue, because creating the first window already queues a focus event. Taking
  // events also applies them to the input state, so this is more than discarding.
  static void Drain() {
    Event ev;
    while (PollEvent(&ev)) {
    }
  }
};

// The same seed gives the same frame. Values cover all 16 bits, so bit 15 is set at random too and
// has to be ignored by the conversion.
std::vector<uint16_t> RandomFrame(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> f(size_t(w) * size_t(h));
  for (auto& v : f) v = uint16_t(rng());
  return f;
}

TEST_F(HeadlessTest, PresentConvertsFiveFiveFive) {
  auto w = Make(4, 1);
  ASSERT_TRUE(w);
  // Bit 15 is ignored; channels widen by repeating their top bits.
  const uint16_t frame[4] = {0x7FFF, 0x7C00, 0x83E0 /* bit 15 + green */, 0x0010};
  w->Present(frame, 8, 4, 1, nullptr, 0);
  Frame shown;
  ASSERT_TRUE(w->CaptureFrame(&shown));
  ASSERT_EQ(shown.width, 4);
  ASSERT_EQ(shown.height, 1);
  EXPECT_EQ(shown.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(shown.At(1, 0), 0xFF0000u);
  EXPECT_EQ(shown.At(2, 0), 0x00FF00u);
  EXPECT_EQ(shown.At(3, 0), 0x000084u);  // 16 -> 128 | 4
}

// Presenting rectangles one by one gives exactly the picture of one whole
// present, at 1:1 and scaled.
TEST_F(HeadlessTest, DirtyRectanglesMatchWholePresent) {
  struct Case {
    int32_t w, h;
    bool fullScreen;
  } cases[] = {{64, 48, false}, {640, 400, true}, {300, 300, true}, {37, 23, true}};
  // On the 1024 x 768 desktop, 640 x 400 scales by 1.6 to 1024 x 640 (bars above and below), 300 x
  // 300 by 2.56 to 768 x 768 (bars left and right), and 37 x 23 by the uneven factor 1024 / 37.
  for (const Case& c : cases) {
    auto whole = Make(c.w, c.h, c.fullScreen);
    auto parts = Make(c.w, c.h, c.fullScreen);
    std::vector<uint16_t> a = RandomFrame(c.w, c.h, 1), b = RandomFrame(c.w, c.h, 2);
    whole->Present(b.data(), c.w * 2, c.w, c.h, nullptr, 0);
    // A different picture goes in first, so a pixel the rectangles miss keeps its old colour and
    // shows up in the comparison. It also settles the sizes: a first present would convert the
    // whole frame whatever the rectangles say.
    parts->Present(a.data(), c.w * 2, c.w, c.h, nullptr, 0);
    // Split the frame into a grid of uneven rectangles.
    std::vector<FrameRect> rects;
    // The rectangles tile the frame without gaps or overlap. Width follows the row: y = 0 gives
    // columns 0-4, 5-9; y = 7 gives 0-5, 6-11; y = 14 gives 0-6. The last ones are cut at the
    // frame's edge, as right and bottom are inclusive.
    for (int32_t y = 0; y < c.h; y += 7)
      for (int32_t x = 0; x < c.w; x += 5 + (y % 3))
        rects.push_back({x, y, std::min(x + 4 + (y % 3), c.w - 1), std::min(y + 6, c.h - 1)});
    parts->Present(b.data(), c.w * 2, c.w, c.h, rects.data(), int32_t(rects.size()));
    Frame fw, fp;
    ASSERT_TRUE(whole->CaptureFrame(&fw));
    ASSERT_TRUE(parts->CaptureFrame(&fp));
    EXPECT_EQ(fw.width, fp.width);
    EXPECT_TRUE(fw.pixels == fp.pixels) << c.w << "x" << c.h;
  }
}

TEST_F(HeadlessTest, FullScreenScalesWithAspectKept) {
  // The headless desktop is 1024 x 768: a 320 x 120 frame scales by 3.2 to
  // 1024 x 384, with black bars of 192 rows above and below.
  auto w = Make(320, 120, true);
  std::vector<uint16_t> frame(320 * 120, 0x001F);
  // One red pixel among blue ones marks where frame pixel (0, 0) lands: real columns 0-3, since 3
  // / 3.2 is still 0 and 4 / 3.2 is already 1.
  frame[0] = 0x7C00;
  w->Present(frame.data(), 640, 320, 120, nullptr, 0);
  Frame shown;
  ASSERT_TRUE(w->CaptureFrame(&shown));
  ASSERT_EQ(shown.width, 1024);
  ASSERT_EQ(shown.height, 768);
  EXPECT_EQ(shown.At(0, 191), 0u);
  EXPECT_EQ(shown.At(0, 192), 0xFF0000u);
  EXPECT_EQ(shown.At(3, 194), 0xFF0000u);
  EXPECT_EQ(shown.At(4, 192), 0x0000FFu);
  EXPECT_EQ(shown.At(1023, 575), 0x0000FFu);
  EXPECT_EQ(shown.At(1023, 576), 0u);
  // Mouse positions map back to frame pixels.
  int32_t x = 4, y = 195;
  // x: 4 / 3.2 = 1.25 gives 1; y: (195 - 192) / 3.2 = 0.94 gives 0.
  w->RealToLogical(&x, &y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 0);
  x = 0, y = 0;
  // A point in the upper bar maps above the frame, to a negative y, instead of being clamped to
  // row 0.
  w->RealToLogical(&x, &y);
  EXPECT_LT(y, 0);
  int32_t cx, cy, cw, ch;
  w->GetClientRect(&cx, &cy, &cw, &ch);
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 120);
}

TEST_F(HeadlessTest, PresentIgnoresBadInput) {
  auto w = Make(8, 8);
  uint16_t px[64] = {};
  w->Present(nullptr, 16, 8, 8, nullptr, 0);
  w->Present(px, 16, 0, 8, nullptr, 0);
  Frame f;
  EXPECT_FALSE(w->CaptureFrame(&f));  // nothing presented yet
  // Rectangles outside the frame are clipped away.
  w->Present(px, 16, 8, 8, nullptr, 0);
  // The second rectangle starts at column 8, one past the last column of an 8-wide frame.
  const FrameRect outside[2] = {{-50, -50, -1, -1}, {8, 0, 100, 100}};
  w->Present(px, 16, 8, 8, outside, 2);
  EXPECT_TRUE(w->CaptureFrame(&f));
}

TEST_F(HeadlessTest, SaveFrameBmpWritesBottomUp24Bit) {
  TempDir dir;
  auto w = Make(3, 2);
  const uint16_t frame[6] = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 0x7FFF};
  w->Present(frame, 6, 3, 2, nullptr, 0);
  std::string path = dir.Path() + "/frame.bmp";
  ASSERT_TRUE(w->SaveFrameBmp(path.c_str()));
  int32_t err = 0;
  std::unique_ptr<File> f(File::Open(path.c_str(), kAccessRead, Create::OpenExisting, 0, &err));
  ASSERT_TRUE(f);
  uint8_t buf[100];
  uint32_t done = 0;
  ASSERT_TRUE(f->Read(buf, sizeof buf, &done, &err));
  // 54 bytes of headers, then two rows of 3 * 3 = 9 bytes, each padded to 12 because BMP rows are
  // multiples of four: 78 in all. The buffer is larger, so surplus bytes in the file would be
  // noticed.
  ASSERT_EQ(done, 54u + 2 * 12);
  // Little-endian fields: file size 78, pixel offset 54, info header size 40, width 3, height 2
  // (positive means bottom-up), one plane, 24 bits. Later header fields are not compared.
  const uint8_t header[30] = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40,
                              0,   0,   0,  3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  EXPECT_EQ(std::memcmp(buf, header, 30), 0);
  // Bottom row first: white, black, white; then red, green, blue (as B, G, R).
  const uint8_t pixels[24] = {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0,
                              0,   0,   255, 0, 255, 0, 255, 0,   0,   0, 0, 0};
  EXPECT_EQ(std::memcmp(buf + 54, pixels, 24), 0);
}

TEST_F(HeadlessTest, InjectedEventsComeInOrderAndSetTheInputState) {
  auto w = Make(100, 100);
  Drain();
  Event ev;
  // The same event object is reused, so fields set for one event stay set in the following ones.
  ev.window = w->Id();
  ev.type = EventType::MouseMove;
  ev.x = 10;
  ev.y = 20;
  InjectEvent(ev);
  ev.type = EventType::KeyDown;
  ev.vk = kVkShift;
  ev.right = true;
  InjectEvent(ev);
  ev.type = EventType::MouseDown;
  ev.button = kButtonLeft;
  InjectEvent(ev);
  Event got[8];
  // Takes only two of the three events, leaving the button press queued to show that state follows
  // taking, not injecting.
  ASSERT_EQ(PollEvents(got, 2), 2);
  EXPECT_EQ(got[0].type, EventType::MouseMove);
  EXPECT_EQ(got[1].type, EventType::KeyDown);
  EXPECT_NE(got[0].time, 0u);
  EXPECT_TRUE(IsKeyDown(kVkShift));
  EXPECT_TRUE(IsKeyDown(kVkRShift));
  EXPECT_FALSE(IsKeyDown(kVkLShift));
  EXPECT_EQ(CurrentModifiers(), kModShift);
  EXPECT_FALSE(IsKeyDown(kVkLButton));  // not taken yet
  ASSERT_EQ(PollEvents(got, 8), 1);
  EXPECT_TRUE(IsKeyDown(kVkLButton));
  uint32_t id;
  int32_t x, y;
  ASSERT_TRUE(GetMouseState(&id, &x, &y));
  EXPECT_EQ(id, w->Id());
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  ev.type = EventType::MouseLeave;
  InjectEvent(ev);
  Drain();
  EXPECT_FALSE(GetMouseState(&id, &x, &y));
  EXPECT_EQ(id, 0u);
}

TEST_F(HeadlessTest, ShowingTheFirstWindowGivesItTheFocus) {
  auto a = Make(10, 10);
  auto b = Make(10, 10);
  EXPECT_EQ(KeyboardFocusWindow(), a->Id());
  b->Raise();
  EXPECT_TRUE(b->HasKeyboardFocus());
  Event got[8];
  int32_t n = PollEvents(got, 8);
  // The queue was not drained: one gain from showing the first window, then a loss and a gain from
  // Raise. Showing the second window adds nothing.
  ASSERT_EQ(n, 3);
  EXPECT_EQ(got[0].type, EventType::FocusGained);
  EXPECT_EQ(got[1].type, EventType::FocusLost);
  EXPECT_EQ(got[1].window, a->Id());
  EXPECT_EQ(got[2].type, EventType::FocusGained);
  EXPECT_EQ(got[2].window, b->Id());
  // Destroying the focused window leaves no focus; it does not pass back to the other window.
  b.reset();
  EXPECT_EQ(KeyboardFocusWindow(), 0u);
}

TEST_F(HeadlessTest, PostQuitQueuesQuit) {
  Drain();
  PostQuit();
  Event ev;
  ASSERT_TRUE(PollEvent(&ev));
  EXPECT_EQ(ev.type, EventType::Quit);
  EXPECT_FALSE(PollEvent(&ev));
}

TEST_F(HeadlessTest, DisplayModesAreSixteenBitAndSwitchingIsEmulated) {
  int32_t n = DisplayModeCount();
  ASSERT_GT(n, 2);
  for (int32_t i = 0; i < n; ++i) {
    DisplayMode m;
    ASSERT_TRUE(GetDisplayMode(i, &m));
    EXPECT_EQ(m.bitsPerPixel, 16);
  }
  DisplayMode m;
  EXPECT_FALSE(GetDisplayMode(n, &m));
  EXPECT_FALSE(GetDisplayMode(-1, &m));
  int32_t w, h;
  ScreenSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  int32_t desktop = CurrentDisplayModeIndex();
  ASSERT_GE(desktop, 0);
  // Clears older events so that the next one polled must come from the mode switch.
  Drain();
  ASSERT_TRUE(SetDisplayMode(0));
  EXPECT_EQ(CurrentDisplayModeIndex(), 0);
  ScreenSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The screen size follows the emulated mode while the desktop keeps its real size.
  DesktopSize(&w, &h);
  EXPECT_EQ(w, 1024);
  Event ev;
  ASSERT_TRUE(PollEvent(&ev));
  EXPECT_EQ(ev.type, EventType::DisplayChanged);
  EXPECT_FALSE(SetDisplayMode(n));
  EXPECT_EQ(CurrentDisplayModeIndex(), 0);
}

TEST_F(HeadlessTest, CursorsKeepTheirPicture) {
  const uint32_t px[4] = {0xFF000000, 0, 0, 0xFFFFFFFF};
  std::unique_ptr<Cursor> c(Cursor::CreateFromPixels(px, 2, 2, 5, -1));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->HotX(), 1);  // clamped into the picture
  EXPECT_EQ(c->HotY(), 0);
  EXPECT_EQ(c->Pixels()[3], 0xFFFFFFFFu);
  EXPECT_EQ(Cursor::CreateFromPixels(px, 0, 2, 0, 0), nullptr);
  EXPECT_EQ(Cursor::CreateFromPixels(nullptr, 2, 2, 0, 0), nullptr);
  SetCursor(c.get());
  EXPECT_EQ(CurrentCursor(), c.get());
  c.reset();  // deleting the cursor shown shows the arrow
  EXPECT_EQ(CurrentCursor(), nullptr);
  std::unique_ptr<Cursor> wait(Cursor::CreateSystem(SystemCursor::Wait));
  EXPECT_TRUE(wait->IsSystem());
  EXPECT_EQ(wait->Kind(), SystemCursor::Wait);
  // The calls return a show counter: hiding takes it from 0 to -1, showing brings it back to 0.
  EXPECT_EQ(HideCursor(), -1);
  EXPECT_EQ(ShowCursor(), 0);
}

TEST_F(HeadlessTest, ClipboardKeepsTextBothWays) {
  EXPECT_FALSE(HasClipboardText());
  ASSERT_TRUE(SetClipboardText("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"));
  EXPECT_EQ(GetClipboardText16(), u"grüß \U0001F600");
  ASSERT_TRUE(SetClipboardText16(u"Åsa\u20AC"));
  EXPECT_EQ(GetClipboardText(), "\xC3\x85sa\xE2\x82\xAC");
  EXPECT_TRUE(HasClipboardText());
  // Bad sequences become U+FFFD; a zero ends the text.
  ASSERT_TRUE(SetClipboardText(std::string("a\xFF\xC0\x80z\0tail", 10)));
  EXPECT_EQ(GetClipboardText(), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
  // A high surrogate without its low half is replaced alone; the y after it is not swallowed.
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  EXPECT_EQ(Utf16ToUtf8(lone, 3), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace os
