/*
 * Drives the system object and its main windows through injected os events and checks what the
 * program would see: sent events, window notifications, error values and captured pixels. Injected
 * events wait until `Pump`, which delivers them and then runs the idle step, so tests inject
 * first, pump, and only then look. A queue filter copies the main windows' events into the global
 * `g_sent`, which tests clear after a first pump to drop the events of window creation. Headless
 * fixtures restart the video layer for each test, two tests use the neutral classes without any os
 * layer, and the last fixture repeats the scene checks over SDL. Calls that return an error report
 * success as a null pointer.
 */
#include "gfx/system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/cursor.h"
#include "os/display.h"
#include "os/env.h"
#include "os/events.h"
#include "os/process.h"
#include "os/time.h"
#include "os/window.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/os_window.h"
#include "gfx/win_cursor.h"
#include "gfx/window.h"

// The leak checker's switch, present only in sanitized builds: SDL's
// input-method support opens a D-Bus connection whose buffers the D-Bus
// library keeps until the process ends.
extern "C" void __lsan_disable() __attribute__((weak));
// Both functions are weak, so their addresses are null when no leak checker is linked; callers
// must test the name before calling it.
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

// Right and bottom are inclusive: (0, 0, 639, 479) covers 640 x 480 pixels. Coordinates are
// narrowed to 16 bits, so they must fit the int16_t range.
TShortRect SystemR(int l, int t, int r, int b) {
  return {int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
}

// A window that fills its area with one 5-5-5 colour and logs mouse and
// keyboard notifications.
class PaintedWindow : public CWindow {
 public:
  PaintedWindow(CWindow* parent, const TShortRect& r, uint32_t color)
      : CWindow(parent, &r, kWsVisible), color(color) {}
  // The colour is a 5-5-5 value, so 0x7C00 (all five red bits set) appears as 0xFF0000 in a
  // captured frame.
  void Paint(CDC* dc, const TShortRect& clip) override { dc->FillRect(clip, color); }
  // `mouse` and `points` grow together: the entries with the same index belong to one
  // notification.
  void OnMouseNotify(uint32_t code, TShortPoint p) override {
    mouse.push_back(code);
    points.push_back(p);
  }
  void OnNotify(uint32_t code, uintptr_t v1, uintptr_t v2) override {
    notes.push_back({code, v1, v2});
  }
  struct Note {
    uint32_t code;
    uintptr_t v1, v2;
  };
  uint32_t color;
  std::vector<uint32_t> mouse;
  std::vector<TShortPoint> points;
  std::vector<Note> notes;
  // Searches everything logged since the vector was last cleared, so a test that cares about one
  // phase must clear `mouse` before it.
  bool Got(uint32_t code) const {
    for (uint32_t c : mouse)
      if (c == code) return true;
    return false;
  }
};

// The events main windows sent, as a queue filter sees them.
struct Sent {
  uint32_t id;
  uintptr_t p1, p2;
};
// The filter is a plain function without a context pointer, so it shares its log and its two
// answers with the tests through globals. Scene's constructor resets all three; a second Scene in
// the same test would wipe the first one's log.
std::vector<Sent> g_sent;
// Answer to a close event: 0 refuses, 1 lets the os window be destroyed.
int32_t g_closeAnswer = 0;
uint8_t g_acceptComposition = 0;

// Returning 1 lets a message go on; returning 0 stops it with `*result` as the sender's answer.
// Messages whose sender is not a main window pass unrecorded, so counts in `g_sent` are not mixed
// with the queue's other traffic.
int32_t RecordFilter(HeapMessage* msg, int32_t* result) {
  if (msg->sender.kind != kMsgAddrMainWindow) return 1;
  g_sent.push_back({msg->id, msg->param1, msg->param2});
  if (msg->id == kEvClose) {
    *result = g_closeAnswer;
    return 0;
  }
  // Here param1 is the address of a one-byte answer, not a value, so the reply is written through
  // it while the event is being sent.
  if (msg->id == kEvCompositionStart) *reinterpret_cast<uint8_t*>(msg->param1) = g_acceptComposition;
  return 1;
}

size_t CountSent(uint32_t id) {
  size_t n = 0;
  for (const Sent& s : g_sent) n += s.id == id;
  return n;
}

// A 640 x 480 main window with a desktop and a red child at (100, 50) -
// (299, 149), as the application shell builds it.
struct Scene {
  // A member, so it outlives the system object: the destructor body deletes `system` first, and
  // that deletion still cancels addresses in this queue.
  CMessageQueue queue{CMessageQueue::kCapacity, CMessageQueue::kFilters};
  COSSystem* system = nullptr;
  COSWindow* main = nullptr;
  CDesktop* desktop = nullptr;
  PaintedWindow* child = nullptr;

  // The filter goes in before the system object exists, so events sent while the window is being
  // set up are logged too. The area is set before `Create`, and the pixel type, which brings the
  // back buffer, before the desktop and child are attached.
  explicit Scene(const TShortRect& childRect = SystemR(100, 50, 299, 149)) {
    g_sent.clear();
    g_closeAnswer = 0;
    g_acceptComposition = 0;
    queue.AddFilter(RecordFilter, 0);
    system = new COSSystem(&queue);
    main = KindOf<COSWindow>(system->CreateMainWindow());
    main->SetFullScreenFlag(false);
    // The last argument picks the rectangle: 1 is the drawing area, 0 the window on the screen.
    // They differ in full screen, where the drawing area is scaled.
    EXPECT_EQ(main->SetArea(SystemR(0, 0, 639, 479), 1), nullptr);
    EXPECT_EQ(main->Create(), nullptr);
    EXPECT_EQ(main->SetPixelType(PIXEL_TYPE_555), nullptr);
    desktop = new CDesktop(main);
    child = new PaintedWindow(desktop, childRect, 0x7C00);
    // Something else on the screen first, so the repaint must replace it.
    int32_t w, h;
    // The screen image is filled with 5-5-5 white, a colour that neither the desktop nor the child
    // uses, so any white left in a later frame is a spot the repaint missed.
    uint16_t* image = main->ScreenImage(&w, &h);
    for (int32_t i = 0; i < w * h; ++i) image[i] = 0x7FFF;
    main->PresentScreenImage(nullptr, 0);
    desktop->Invalidate(nullptr, true);
  }
  ~Scene() { delete system; }  // the main window takes its desktop along
  uint32_t WindowId() const { return main->GetOsWindow()->Id(); }
  // Only queues a press and a release; nothing reaches the window before the next `Pump`. A click
  // count of 2 in the press would turn it into a double-click event.
  void Click(int32_t x, int32_t y, uint8_t button = os::kButtonLeft) {
    os::Event ev;
    ev.window = WindowId();
    ev.x = x;
    ev.y = y;
    ev.button = button;
    ev.clicks = 1;
    ev.type = os::EventType::MouseDown;
    os::InjectEvent(ev);
    ev.type = os::EventType::MouseUp;
    os::InjectEvent(ev);
  }
  // A failed capture marks the test as failed but still returns the frame, so callers that probe
  // many pixels assert its size first.
  os::Frame Capture() const {
    os::Frame f;
    EXPECT_TRUE(main->GetOsWindow()->CaptureFrame(&f));
    return f;
  }
};

// The frame holds the child's colour inside its rectangle and the desktop's
// black outside; the click reached the child.
void CheckPaintedScene(Scene& s) {
  // The click is queued before the pump, so one pass has to deliver input and also repaint in its
  // idle step.
  s.Click(150, 100);
  ASSERT_EQ(s.system->Pump(), 1);
  EXPECT_TRUE(s.child->Got(kEvLButtonDown));
  EXPECT_TRUE(s.child->Got(kEvLButtonUp));
  ASSERT_FALSE(s.child->points.empty());
  // The child starts at (100, 50), yet the point arrives as (150, 100) and not (50, 50):
  // notifications carry drawing-area coordinates, not child-relative ones.
  EXPECT_EQ(s.child->points.back().x, 150);
  EXPECT_EQ(s.child->points.back().y, 100);
  os::Frame f = s.Capture();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  // The probes sit on both sides of the child's edges: columns 100 and 299 are its first and last,
  // 99 and 300 already belong to the desktop. A rectangle treated as exclusive, or shifted by one
  // pixel, fails here.
  const struct {
    int32_t x, y;
    uint32_t rgb;
  } probes[] = {{100, 50, 0xFF0000}, {299, 149, 0xFF0000}, {200, 100, 0xFF0000},
                {99, 50, 0},         {300, 149, 0},        {100, 49, 0},
                {299, 150, 0},       {0, 0, 0},            {639, 479, 0}};
  for (const auto& p : probes) EXPECT_EQ(f.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shutting down first gives a fresh headless start even if video is still up, so window,
    // cursor and display mode state does not leak between tests.
    os::VideoShutdown();
    ASSERT_TRUE(os::VideoInit(os::VideoBackend::Headless));
  }
  void TearDown() override { os::VideoShutdown(); }
};

TEST_F(SystemTest, ChildIsPaintedAndClickedThroughOnePumpPass) {
  Scene s;
  CheckPaintedScene(s);
}

// A quit is reported by one pass only: that pass returns 0 and skips the idle step, and the next
// runs normally again. With a single main window, a normal pass sends exactly one idle event.
TEST_F(SystemTest, QuitEndsThePassBeforeTheIdleStep) {
  Scene s;
  s.system->Pump();
  g_sent.clear();
  s.system->Quit();
  EXPECT_EQ(s.system->Pump(), 0);
  EXPECT_EQ(CountSent(kEvIdle), 0u);
  EXPECT_EQ(s.system->Pump(), 1);
  EXPECT_EQ(CountSent(kEvIdle), 1u);
}

TEST_F(SystemTest, KeysAndTextBecomeWindowEvents) {
  Scene s;
  s.system->Pump();
  g_sent.clear();
  os::Event ev;
  ev.window = s.WindowId();
  ev.type = os::EventType::KeyDown;
  ev.vk = os::kVkNumpad0 + 5;
  ev.ch = '5';
  ev.mods = os::kModShift | os::kModCtrl;
  os::InjectEvent(ev);
  os::Event text;
  text.window = s.WindowId();
  text.type = os::EventType::TextInput;
  std::strcpy(text.text, "\xC3\xA9\xF0\x9F\x98\x80");  // U+00E9 and U+1F600
  text.mods = os::kModShift;
  os::InjectEvent(text);
  // The modifiers still hold Shift from the event before, so the zero expected for this text shows
  // that input-method text drops them.
  text.fromInputMethod = true;
  std::strcpy(text.text, "x");
  os::InjectEvent(text);
  s.system->Pump();
  std::vector<Sent> keys;
  for (const Sent& e : g_sent)
    if (e.id == kEvKeyDown || e.id == kEvChar) keys.push_back(e);
  // One key press, one unit for U+00E9, two for U+1F600 and one for 'x' make five events.
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].id, kEvKeyDown);
  // param1 packs the virtual key into the high 16 bits and the character into the low 16: key 0x65
  // with '5' (0x35) gives 0x650035.
  EXPECT_EQ(keys[0].p1, (uintptr_t(0x65) << 16) | '5');
  EXPECT_EQ(keys[0].p2, uintptr_t(kEvModShift | kEvModCtrl));
  EXPECT_EQ(keys[1].p1, 0xE9u);
  EXPECT_EQ(keys[1].p2, uintptr_t(kEvModShift));
  // Characters above U+FFFF arrive as a UTF-16 surrogate pair. 0x1F600 - 0x10000 = 0xF600; its
  // upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
  EXPECT_EQ(keys[2].p1, 0xD83Du);
  EXPECT_EQ(keys[3].p1, 0xDE00u);
  EXPECT_EQ(keys[4].p1, uintptr_t('x'));
  EXPECT_EQ(keys[4].p2, 0u);  // text of the input method carries no modifiers
}

TEST_F(SystemTest, MouseEventsCarryDrawingAreaPoints) {
  Scene s;
  s.system->Pump();
  g_sent.clear();
  os::Event ev;
  ev.window = s.WindowId();
  ev.x = 7;
  ev.y = 300;
  ev.type = os::EventType::MouseDown;
  ev.button = os::kButtonRight;
  ev.clicks = 2;
  os::InjectEvent(ev);
  // The event object is reused, so the click count of 2 stays set for the wheel and the middle
  // button below.
  ev.type = os::EventType::MouseWheel;
  ev.wheel = -2;
  os::InjectEvent(ev);
  ev.type = os::EventType::MouseDown;
  ev.button = os::kButtonMiddle;
  os::InjectEvent(ev);
  s.system->Pump();
  ASSERT_EQ(CountSent(kEvRButtonDouble), 1u);
  for (const Sent& e : g_sent) {
    if (e.id == kEvRButtonDouble) {
      // The point is packed with y in the high 16 bits and x in the low 16: (7, 300) becomes
      // 0x012C0007.
      EXPECT_EQ(e.p1, (uintptr_t(300) << 16) | 7);
    }
    if (e.id == kEvMouseWheel) {
      // The wheel step is signed but travels in an unsigned parameter, so it must be cast back
      // before it is compared.
      EXPECT_EQ(intptr_t(e.p2), -2);
    }
  }
  EXPECT_EQ(CountSent(kEvMButtonDown), 1u);  // a middle double click is a press
}

// Target for messages that exist only to take up room in the queue.
int32_t Ignore(HeapMessage*) { return 0; }

TEST_F(SystemTest, MovesAreDroppedWhileTheQueueIsHalfFullButButtonsAreNot) {
  Scene s;
  s.system->Pump();
  HeapMessage far;
  far.target = TMsgAddress{kMsgAddrCallback, reinterpret_cast<uintptr_t>(&Ignore)};
  far.dueTime = 0xFFFFFFF0u;
  // Waiting messages in half of the slots are already enough for moves to be dropped; the queue
  // need not be full.
  for (uint32_t i = 0; i < s.queue.GetCapacity() / 2; ++i) ASSERT_EQ(s.queue.Post(far), nullptr);
  g_sent.clear();
  os::Event ev;
  ev.window = s.WindowId();
  ev.x = 150;
  ev.y = 100;
  ev.type = os::EventType::MouseMove;
  os::InjectEvent(ev);
  ev.type = os::EventType::MouseDown;
  ev.button = os::kButtonLeft;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_EQ(CountSent(kEvMouseMove), 0u);
  EXPECT_EQ(CountSent(kEvLButtonDown), 1u);
  s.queue.Clear();
  // `ev` is still the left button press here, so a press and then a move go through the emptied
  // queue. The log was not cleared, but no move was in it, so the count of 1 below comes from this
  // pass.
  os::InjectEvent(ev);
  ev.type = os::EventType::MouseMove;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_EQ(CountSent(kEvMouseMove), 1u);
}

TEST_F(SystemTest, ModalMainWindowTakesTheMouseButNotTheKeyboardOfOthers) {
  Scene a;
  // A second main window with its own desktop over the same system object.
  COSWindow* other = KindOf<COSWindow>(a.system->CreateMainWindow());
  other->SetFullScreenFlag(false);
  other->SetArea(SystemR(0, 0, 199, 199), 1);
  ASSERT_EQ(other->Create(), nullptr);
  ASSERT_EQ(other->SetPixelType(PIXEL_TYPE_555), nullptr);
  auto* desk = new CDesktop(other);
  auto* target = new PaintedWindow(desk, SystemR(0, 0, 199, 199), 0x001F);
  a.system->SetModalWindow(a.main);
  EXPECT_EQ(a.system->GetModalWindow(), a.main);
  // Key notifications go to the desktop's focus window, so without this the child would not get
  // the key press checked below.
  desk->SetFocus(target);
  a.system->Pump();
  // Drops what setup and the focus change logged, so the checks below see only the two injected
  // events.
  target->mouse.clear();
  target->notes.clear();
  os::Event ev;
  ev.window = other->GetOsWindow()->Id();
  ev.x = ev.y = 10;
  ev.type = os::EventType::MouseDown;
  ev.button = os::kButtonLeft;
  os::InjectEvent(ev);
  ev.type = os::EventType::KeyDown;
  ev.vk = 'K';
  ev.ch = 'K';
  os::InjectEvent(ev);
  a.system->Pump();
  EXPECT_FALSE(target->Got(kEvLButtonDown));
  ASSERT_FALSE(target->notes.empty());
  EXPECT_EQ(target->notes.back().code, kEvKeyDown);
  // The child window gets plain 'K' as its first value, not the packed key and character pair of
  // the main window's event.
  EXPECT_EQ(target->notes.back().v1, uintptr_t('K'));
  a.system->SetModalWindow(nullptr);
  // Resets `ev` and queues an event with default fields ahead of the click; the click behind it
  // must still arrive.
  os::InjectEvent(ev = os::Event{});
  os::Event click;
  click.window = other->GetOsWindow()->Id();
  click.type = os::EventType::MouseDown;
  click.button = os::kButtonLeft;
  os::InjectEvent(click);
  a.system->Pump();
  EXPECT_TRUE(target->Got(kEvLButtonDown));
  // Destroying the main window also takes its desktop, so `desk` and `target` are dangling from
  // here on. New windows are linked at the front of the list, so `other` was first until now.
  a.system->DestroyMainWindow(other);
  EXPECT_EQ(a.system->GetFirstMainWindow(), a.main);
}

TEST_F(SystemTest, CloseAsksTheProgramFirst) {
  Scene s;
  s.system->Pump();
  os::Event ev;
  ev.window = s.WindowId();
  ev.type = os::EventType::Close;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_EQ(CountSent(kEvClose), 1u);
  ASSERT_NE(s.main->GetOsWindow(), nullptr);  // refused
  g_closeAnswer = 1;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_EQ(s.main->GetOsWindow(), nullptr);
  EXPECT_EQ(CountSent(kEvOsWindowDestroyed), 1u);
  // The close destroys the os window and the back buffer, but the main window object stays alive
  // and in the list until the system object is deleted.
  EXPECT_EQ(s.main->GetBackBuffer(), nullptr);
}

TEST_F(SystemTest, UnacceptedCompositionIsCancelled) {
  Scene s;
  s.system->Pump();
  os::Event ev;
  ev.window = s.WindowId();
  ev.type = os::EventType::CompositionStart;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_EQ(CountSent(kEvCompositionStart), 1u);
  EXPECT_FALSE(s.main->IsComposing());
  g_acceptComposition = 1;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_TRUE(s.main->IsComposing());
  ev.type = os::EventType::CompositionEnd;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_FALSE(s.main->IsComposing());
  // The log spans both rounds, so two compositions started but only one end event was sent: the
  // refused one is dropped without it.
  EXPECT_EQ(CountSent(kEvCompositionEnd), 1u);
}

TEST_F(SystemTest, TitlesAreCutAt127Characters) {
  Scene s;
  std::string t127(127, 'a'), t128(128, 'b');
  EXPECT_EQ(s.main->SetTitle(t127.c_str()), nullptr);
  char buf[200];
  EXPECT_EQ(s.main->GetTitle(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), t127);
  // A title that is too long returns an error but is still stored, cut to 127 characters; the
  // caller must not take the error to mean that the old title was kept.
  EXPECT_EQ(s.main->SetTitle(t128.c_str()), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(s.main->GetTitle(buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), std::string(127, 'b'));
  // Reading follows the same rule: a 4-byte buffer gets three characters and the terminator along
  // with the error. A null buffer or size 0 is rejected with a different error.
  EXPECT_EQ(s.main->GetTitle(buf, 4), ERR_BUFFERTOOSMALL);
  EXPECT_STREQ(buf, "bbb");
  EXPECT_EQ(s.main->GetTitle(nullptr, 4), ERR_UNKNOWN);
  EXPECT_EQ(s.main->GetTitle(buf, 0), ERR_UNKNOWN);
  EXPECT_EQ(s.main->SetTitle(nullptr), ERR_UNKNOWN);
}

TEST_F(SystemTest, ScreenRegionDecidesWhatIsCopied) {
  // With inclusive corners, an empty rectangle needs right and bottom below left and top, here 0
  // against 1.
  Scene s(SystemR(1, 1, 0, 0));  // an empty child: only the back buffer matters
  // Fills the back buffer and asks `EndDraw` to copy the whole area, so what changes on the screen
  // depends only on the region in force.
  auto draw = [&](uint32_t color) {
    CDC* dc = s.main->BeginDraw(true);
    ASSERT_NE(dc, nullptr);
    dc->FillRect(SystemR(0, 0, 639, 479), color);
    TShortRect all = SystemR(0, 0, 639, 479);
    s.main->EndDraw(dc, &all, 1);
  };
  draw(0x001F);
  EXPECT_EQ(s.Capture().At(5, 5), 0x0000FFu);
  // Count 0: nothing is copied until the next region.
  ASSERT_EQ(s.main->SetScreenRegion(nullptr, 0), nullptr);
  // The back buffer is now green while the screen stays blue; the check below reads the screen.
  draw(0x03E0);
  EXPECT_EQ(s.Capture().At(5, 5), 0x0000FFu);
  // A region that is exactly the drawing area is stored as "no list".
  TShortRect whole[2] = {SystemR(0, 0, 639, 239), SystemR(0, 240, 639, 479)};
  ASSERT_EQ(s.main->SetScreenRegion(whole, 2), nullptr);
  int16_t count = -1;
  EXPECT_EQ(s.main->GetScreenRegion(&count), nullptr);
  // Only the region's part of a copy reaches the screen.
  TShortRect part = SystemR(0, 0, 9, 9);
  ASSERT_EQ(s.main->SetScreenRegion(&part, 1), nullptr);
  draw(0x7C00);
  os::Frame f = s.Capture();
  EXPECT_EQ(f.At(9, 9), 0xFF0000u);
  // Column 10 lies just outside the region's last column, 9. It still shows the blue of the first
  // draw, because the green one was not copied.
  EXPECT_EQ(f.At(10, 9), 0x0000FFu);
  // A null list is valid only with count 0.
  EXPECT_EQ(s.main->SetScreenRegion(nullptr, 3), ERR_BADPARAMS);
}

TEST_F(SystemTest, BackBufferFollowsTheDrawingArea) {
  Scene s;
  CBitmap* b = s.main->GetBackBuffer();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetWidth(), 640);
  EXPECT_EQ(b->GetPixelType(), PIXEL_TYPE_555);
  g_sent.clear();
  ASSERT_EQ(s.main->SetArea(SystemR(0, 0, 319, 199), 1), nullptr);
  // The buffer is fetched again because resizing the area may replace it; `b` must not be relied
  // on after `SetArea`.
  EXPECT_EQ(s.main->GetBackBuffer()->GetWidth(), 320);
  EXPECT_EQ(s.main->GetBackBuffer()->GetHeight(), 200);
  EXPECT_EQ(CountSent(kEvMovedOrResized), 1u);
  int32_t w, h;
  s.main->GetOsWindow()->GetClientRect(nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  // -1 takes the display mode's type (16-bit: 555); 0 removes the buffer.
  EXPECT_EQ(s.main->SetPixelType(-1), nullptr);
  EXPECT_EQ(s.main->GetBackBuffer()->GetPixelType(), PIXEL_TYPE_555);
  // An unsupported type does not keep the old buffer: after the error the window has none until a
  // valid type is set.
  EXPECT_EQ(s.main->SetPixelType(2), ERR_BMPBADTYPE);
  EXPECT_EQ(s.main->GetBackBuffer(), nullptr);
  EXPECT_EQ(s.main->SetPixelType(PIXEL_TYPE_8), nullptr);
  EXPECT_NE(s.main->GetBackBuffer()->GetPalette(), nullptr);
  EXPECT_EQ(s.main->SetPixelType(0), nullptr);
  EXPECT_EQ(s.main->GetBackBuffer(), nullptr);
}

TEST_F(SystemTest, FullScreenShowsTheDrawingAreaScaled) {
  Scene s(SystemR(0, 0, 319, 239));
  // The flag is set before `SetArea`, and the os window is full screen once that call returns.
  s.main->SetFullScreenFlag(true);
  ASSERT_EQ(s.main->SetArea(SystemR(0, 0, 639, 479), 1), nullptr);
  EXPECT_TRUE(s.main->GetOsWindow()->IsFullScreen());
  s.system->Pump();
  os::Frame f = s.Capture();
  // The headless desktop is 1024 x 768: 640 x 480 scales by 1.6.
  ASSERT_EQ(f.width, 1024);
  EXPECT_EQ(f.At(0, 0), 0xFF0000u);
  // The child covers 320 x 240, and 320 * 1.6 = 512, 240 * 1.6 = 384, so (511, 383) is its last
  // pixel on the screen. The black probe leaves one pixel of margin beyond the edge.
  EXPECT_EQ(f.At(511, 383), 0xFF0000u);
  EXPECT_EQ(f.At(513, 385), 0u);
  TShortRect window;
  s.main->GetArea(&window, 0);
  EXPECT_EQ(window, SystemR(0, 0, 1023, 767));
}

// Alt+Enter: the press that players expect switches between full screen and
// a window; the drawing area keeps its size (the picture is scaled), and the
// key never reaches the game.
void PressAltEnter(Scene& s) {
  os::Event ev;
  ev.window = s.WindowId();
  // All four events carry the Alt modifier, in the order a keyboard gives: Alt down, Enter down,
  // Enter up, Alt up. They are handled in one pump pass.
  ev.mods = os::kModAlt;
  ev.vk = os::kVkMenu;
  ev.type = os::EventType::KeyDown;
  os::InjectEvent(ev);
  ev.vk = os::kVkReturn;
  os::InjectEvent(ev);
  ev.type = os::EventType::KeyUp;
  os::InjectEvent(ev);
  ev.vk = os::kVkMenu;
  os::InjectEvent(ev);
  s.system->Pump();
  // A real window system answers the switch with new sizes and exposures.
  if (!os::IsHeadless()) {
    const uint32_t end = os::TickCountMs() + 300;
    // The signed difference keeps the loop right when the 32-bit tick wraps: with end at 0x64 and
    // now at 0xFFFFFFF0 it is 116, still above zero.
    while (static_cast<int32_t>(end - os::TickCountMs()) > 0) {
      os::WaitForEvent(10);
      s.system->Pump();
    }
  }
}

// Counts presses and releases alike, so one Enter that reaches the program counts as 2. The
// virtual key is in the high 16 bits of param1.
size_t CountReturnKeys() {
  size_t n = 0;
  for (const Sent& e : g_sent)
    n += (e.id == kEvKeyDown || e.id == kEvKeyUp) && (e.p1 >> 16) == os::kVkReturn;
  return n;
}

void CheckAltEnterRoundTrip(Scene& s) {
  int32_t deskW = 0, deskH = 0;
  os::DesktopSize(&deskW, &deskH);
  s.system->Pump();
  g_sent.clear();
  PressAltEnter(s);
  EXPECT_TRUE(s.main->IsFullScreen());
  EXPECT_TRUE(s.main->GetOsWindow()->IsFullScreen());
  EXPECT_EQ(CountReturnKeys(), 0u);
  TShortRect area;
  s.main->GetArea(&area, 1);
  EXPECT_EQ(area, SystemR(0, 0, 639, 479));
  os::Frame f = s.Capture();
  ASSERT_EQ(f.width, deskW);
  ASSERT_EQ(f.height, deskH);
  // 640 x 480 scaled to the desktop with its aspect: the child's middle is
  // red, the desktop's black around it, nothing left white from before.
  const int32_t scaledW = deskW * 480 <= deskH * 640 ? deskW : 640 * deskH / 480;
  const int32_t scaledH = deskW * 480 <= deskH * 640 ? 480 * deskW / 640 : deskH;
  const int32_t offX = (deskW - scaledW) / 2, offY = (deskH - scaledH) / 2;
  // Maps drawing-area point (200, 100) to the screen; on a 1024 x 768 desktop that is (320, 160).
  EXPECT_EQ(f.At(offX + 200 * scaledW / 640, offY + 100 * scaledH / 480), 0xFF0000u);
  EXPECT_EQ(f.At(offX + 5, offY + 5), 0u);
  EXPECT_EQ(f.At(deskW - 1, deskH - 1), 0u);
  int32_t white = 0;
  for (uint32_t v : f.pixels) white += v == 0xFFFFFFu;
  EXPECT_EQ(white, 0);
  PressAltEnter(s);
  EXPECT_FALSE(s.main->IsFullScreen());
  EXPECT_FALSE(s.main->GetOsWindow()->IsFullScreen());
  // The log was not cleared between the two presses, so this covers both switches.
  EXPECT_EQ(CountReturnKeys(), 0u);
  f = s.Capture();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  EXPECT_EQ(f.At(200, 100), 0xFF0000u);
  EXPECT_EQ(f.At(5, 5), 0u);
  // A plain Enter still reaches the game.
  os::Event ev;
  // A new event object is used so that the Alt modifier is absent; its press and release give the
  // count of 2.
  ev.window = s.WindowId();
  ev.vk = os::kVkReturn;
  ev.type = os::EventType::KeyDown;
  os::InjectEvent(ev);
  ev.type = os::EventType::KeyUp;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_EQ(CountReturnKeys(), 2u);
}

TEST_F(SystemTest, AltEnterSwitchesFullScreenAndKeepsTheDrawingArea) {
  Scene s;
  CheckAltEnterRoundTrip(s);
}

TEST_F(SystemTest, DisplayModesAreNumberedFromOne) {
  Scene s;
  int32_t visited = 0;
  // Mode 0 starts the walk and a returned 0 ends it, so the visited count must equal the os
  // layer's count.
  for (int32_t mode = s.system->NextDisplayMode(0); mode != 0; mode = s.system->NextDisplayMode(mode)) {
    ++visited;
    int32_t w = 0, h = 0;
    int16_t type = 0;
    ASSERT_TRUE(s.system->GetDisplayModeInfo(mode, &w, &h, &type));
    EXPECT_EQ(type, 3);
    // Stops the test if the walk runs in a circle and never returns 0.
    ASSERT_LT(visited, 1000);
  }
  EXPECT_EQ(visited, os::DisplayModeCount());
  EXPECT_FALSE(s.system->GetDisplayModeInfo(0, nullptr, nullptr, nullptr));
  int32_t current = s.system->GetDisplayMode();
  ASSERT_GT(current, 0);
  s.system->Pump();
  g_sent.clear();
  EXPECT_TRUE(s.system->SetDisplayMode(current));  // touches nothing
  s.system->Pump();
  EXPECT_EQ(CountSent(kEvDisplayChanged), 0u);
  // This expects a change event, so it relies on mode 1 not being the current mode at the start.
  EXPECT_TRUE(s.system->SetDisplayMode(1));
  EXPECT_EQ(s.system->GetDisplayMode(), 1);
  s.system->Pump();
  EXPECT_EQ(CountSent(kEvDisplayChanged), 1u);
  // Modes count from 1, so `visited` is the last valid number and one more is the first invalid
  // one.
  EXPECT_FALSE(s.system->SetDisplayMode(visited + 1));
  EXPECT_EQ(PixelTypeFromDepth(8), 1);
  EXPECT_EQ(PixelTypeFromDepth(24), 4);
  EXPECT_EQ(PixelTypeFromDepth(15), 0);
}

// An 8-bit cursor picture: 40 x 40, value 0 on the diagonal, 5 elsewhere, 9
// (transparent) in the first row.
std::unique_ptr<CBitmap> CursorPicture() {
  auto b = std::make_unique<CBitmap>();
  EXPECT_EQ(b->Create(40, 40, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  // The row test comes before the diagonal test, so (0, 0) holds the transparent 9 and not 0.
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) b->SetPixel(x, y, y == 0 ? 9 : x == y ? 0 : 5);
  return b;
}

TEST_F(SystemTest, EightBitCursorsBecomeTwoColourCursorsCutToTheSystemSize) {
  Scene s;
  std::unique_ptr<CBitmap> picture = CursorPicture();
  CCursor cursor;
  cursor.bitmap = picture.get();
  cursor.hotSpotX = 3;
  cursor.hotSpotY = 4;
  cursor.transparentColor = 9;
  s.system->SetCursor(&cursor);
  EXPECT_EQ(s.system->GetCursor(), &cursor);
  os::Cursor* shown = os::CurrentCursor();
  ASSERT_NE(shown, nullptr);
  // The 40 x 40 picture is cut to its top left 32 x 32 pixels, not scaled, so the hot spot and
  // pixel positions stay as they were.
  EXPECT_EQ(shown->Width(), 32);
  EXPECT_EQ(shown->Height(), 32);
  EXPECT_EQ(shown->HotX(), 3);
  EXPECT_EQ(shown->HotY(), 4);
  EXPECT_EQ(shown->Pixels()[0], 0u);                       // transparent
  // Pixels are stored row by row, 32 per row, so this is (5, 5) on the diagonal and the next index
  // is its neighbour (6, 5).
  EXPECT_EQ(shown->Pixels()[32 * 5 + 5], 0xFF000000u);     // value 0: black
  EXPECT_EQ(shown->Pixels()[32 * 5 + 6], 0xFFFFFFFFu);     // others: white
  // The same cursor again is not rebuilt.
  s.system->SetCursor(&cursor);
  EXPECT_EQ(os::CurrentCursor(), shown);
  // A cursor that is neither a CWinCursor nor 8-bit shows the arrow.
  CBitmap wide;
  ASSERT_EQ(wide.Create(4, 4, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CCursor other;
  other.bitmap = &wide;
  s.system->SetCursor(&other);
  // The os layer has no cursor set in this case; null stands for the arrow.
  EXPECT_EQ(os::CurrentCursor(), nullptr);
  CWinCursor wait("IDC_WAIT", true);
  s.main->SetCursor(&wait);
  ASSERT_NE(os::CurrentCursor(), nullptr);
  EXPECT_EQ(os::CurrentCursor()->Kind(), os::SystemCursor::Wait);
  // Cursors are not owned and must live while they are set. The local cursors are destroyed before
  // the Scene, so both the system object and the main window have to let go of them here.
  s.system->SetCursor(nullptr);
  s.main->SetCursor(nullptr);
}

TEST_F(SystemTest, CaptureAndFocusFollowTheMainWindows) {
  Scene s;
  // `SetCapture` answers the previous holder: null the first time, the main window on release. The
  // mouse state is 2 while captured and falls back to 1.
  EXPECT_EQ(s.system->SetCapture(s.main), nullptr);
  EXPECT_EQ(s.main->GetMouseState(), 2);
  EXPECT_EQ(os::MouseCaptureWindow(), s.WindowId());
  EXPECT_EQ(s.system->SetCapture(nullptr), s.main);
  EXPECT_EQ(s.main->GetMouseState(), 1);
  EXPECT_EQ(os::MouseCaptureWindow(), 0u);
  EXPECT_EQ(s.system->GetFocusWindow(), s.main);
  os::Event ev;
  ev.window = s.WindowId();
  ev.type = os::EventType::KeyDown;
  ev.vk = os::kVkShift;
  os::InjectEvent(ev);
  s.system->Pump();
  // Only 0x0010 of 0x10010 counts, which is the Shift key; its state comes from the key press just
  // pumped.
  EXPECT_TRUE(s.system->IsKeyDown(0x10010));  // the low 16 bits name the key
  EXPECT_EQ(s.system->SetProperty(kSysPropBlockScreenSaver, 5), 5);
  EXPECT_TRUE(s.system->IsScreenSaverBlocked());
  EXPECT_EQ(s.system->SetProperty(0x1234, 5), 0);
}

TEST_F(SystemTest, PointerLeavingTheWindowIsReported) {
  Scene s;
  os::Event ev;
  ev.window = s.WindowId();
  ev.type = os::EventType::MouseMove;
  ev.x = 5;
  ev.y = 5;
  os::InjectEvent(ev);
  s.system->Pump();
  EXPECT_EQ(s.main->GetMouseState(), 1);
  TShortPoint p;
  EXPECT_TRUE(s.main->IsMouseOver(&p));
  EXPECT_EQ(p.x, 5);
  ev.type = os::EventType::MouseLeave;
  os::InjectEvent(ev);
  // Clearing after the injection loses nothing, because the leave event is sent only by the pump
  // that follows.
  g_sent.clear();
  s.system->Pump();
  EXPECT_EQ(s.main->GetMouseState(), 0);
  EXPECT_EQ(CountSent(kEvMouseLeft), 1u);
}

// Runs without a fixture, so no video backend is started for it; the base classes must work by
// themselves.
TEST(NeutralSystem, DefaultsNeedNoWindowSystem) {
  CMessageQueue queue(16, 2);
  CSystem system(&queue);
  EXPECT_EQ(system.CreateMainWindow(), nullptr);
  EXPECT_EQ(system.GetTime(), 0u);
  EXPECT_EQ(system.GetDisplayMode(), 0);
  EXPECT_FALSE(system.SetDisplayMode(1));
  EXPECT_EQ(system.NextDisplayMode(0), 0);
  EXPECT_FALSE(system.IsKeyDown('A'));
  EXPECT_EQ(system.Pump(), 1);
  // A neutral main window: drawing area, back buffer and events without os.
  auto* w = new CSystemWindow(&system);
  EXPECT_EQ(system.GetFirstMainWindow(), w);
  EXPECT_EQ(w->SetArea(SystemR(0, 0, 9, 9), 1), nullptr);
  EXPECT_EQ(w->SetPixelType(PIXEL_TYPE_555), nullptr);
  EXPECT_EQ(w->SetScrollRange(100, 100), ERR_NOTIMPL);
  // The neutral window accepts a null buffer of size 0, which the os window rejects with an error.
  EXPECT_EQ(w->GetTitle(nullptr, 0), nullptr);
  CDC* dc = w->BeginDraw(true);
  ASSERT_NE(dc, nullptr);
  w->EndDraw(dc, nullptr, 0);
  // Drawing with `true` works on the back buffer; the neutral window offers nothing to draw on for
  // `false`.
  EXPECT_EQ(w->BeginDraw(false), nullptr);
  HeapMessage record;
  w->SendEvent(0x123, 1, 2, &record);
  EXPECT_EQ(record.sender.kind, kMsgAddrMainWindow);
  EXPECT_EQ(record.id, 0x123u);
  system.DestroyMainWindow(w);
  EXPECT_EQ(system.GetFirstMainWindow(), nullptr);
}

TEST(NeutralSystem, PaletteCopiesAreRangeChecked) {
  CSystem system(nullptr);
  CSystemWindow w(&system);
  w.SetArea(SystemR(0, 0, 3, 3), 1);
  ASSERT_EQ(w.SetPixelType(PIXEL_TYPE_8), nullptr);
  CPalette source;
  ASSERT_EQ(source.SetCount(4), nullptr);
  for (uint32_t i = 0; i < 4; ++i) source.SetEntry(i, TColor{uint8_t(i), 0, 0, 0});
  // The numbers are the first target entry, the first source entry and the count. 256 is past the
  // target's last entry, 255, and source entry 4 is past the last of four.
  EXPECT_EQ(w.SetPalette(&source, 256, 0, 1), ERR_BADPARAMS);
  EXPECT_EQ(w.SetPalette(&source, 0, 4, 1), ERR_BADPARAMS);
  // The count is cut to what fits: the target has 2 entries left from 254 and the source 3 from
  // entry 1. So entry 254 takes source 1 and entry 255 takes source 2, the blue value checked
  // below.
  EXPECT_EQ(w.SetPalette(&source, 254, 1, 100), nullptr);  // copies 2 entries
  CPalette* target = w.GetBackBuffer()->GetPalette();
  TColor c;
  ASSERT_EQ(target->GetEntry(255, &c), nullptr);
  EXPECT_EQ(c.blue, 2);
  CPalette copy;
  EXPECT_EQ(w.ReadScreenPalette(&copy), nullptr);
  EXPECT_EQ(copy.GetCount(), 256u);
  // The window is a local variable, so it must leave the list before the system object's
  // destructor, which destroys every window still listed.
  system.UnlinkMainWindow(&w);
}

// The same program on a real X server (a virtual one): SDL draws the window
// and the frame is read back from the window surface. test.sh runs one
// Xvfb for all tests and names its display in DM_TEST_XDISPLAY; without it
// the test starts its own.
class XServer : public ::testing::Test {
 protected:
  // A missing or unusable X server skips the tests instead of failing them. `DISPLAY` must be set
  // before SDL starts, since SDL reads it to find the server.
  void SetUp() override {
    std::string display = os::GetEnv("DM_TEST_XDISPLAY");
    if (display.empty()) {
      std::string xvfb = os::FindProgram("Xvfb");
      if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed and DM_TEST_XDISPLAY names no X server";
      // With `-displayfd 1`, Xvfb picks a free display number and writes it to its standard output
      // once it is ready. Reading that line therefore also waits for the server; a reply of 99
      // becomes ":99".
      m_server.reset(os::ChildProcess::Start(
          {xvfb, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, true));
      if (!m_server) GTEST_SKIP() << "Xvfb (" << xvfb << ") cannot be started";
      if (!m_server->ReadLine(&display, 20000) || display.empty())
        GTEST_SKIP() << "Xvfb did not report a display within 20 s";
      display = ":" + display;
    }
    m_oldDisplay = os::GetEnv("DISPLAY");
    os::SetEnvVar("DISPLAY", display.c_str());
    os::VideoShutdown();
    if (__lsan_disable) __lsan_disable();
    bool started = os::VideoInit(os::VideoBackend::Sdl);
    // The checker is switched on again before the skip below, so it stays on whichever way setup
    // ends.
    if (__lsan_enable) __lsan_enable();
    if (!started) GTEST_SKIP() << "SDL cannot open display " << display;
    EXPECT_FALSE(os::IsHeadless());
    // The first window and its first events start SDL's input-method helpers.
    if (__lsan_disable) __lsan_disable();
    m_scene = std::make_unique<Scene>();
    m_scene->system->Pump();
    if (__lsan_enable) __lsan_enable();
  }
  // The scene goes first because its windows need the running video layer. An empty saved value is
  // treated as a variable that was not set.
  void TearDown() override {
    m_scene.reset();
    os::VideoShutdown();
    os::SetEnvVar("DISPLAY", m_oldDisplay.empty() ? nullptr : m_oldDisplay.c_str());
  }
  // Declared before the scene and not reset in `TearDown`, so the server object outlasts the
  // windows and the SDL connection that use it.
  std::unique_ptr<os::ChildProcess> m_server;
  std::string m_oldDisplay;
  std::unique_ptr<Scene> m_scene;
};

// The same program on a real X server (a virtual one): SDL draws the window
// and the frame is read back from the window surface. test.sh runs one
// Xvfb for all tests and names its display in DM_TEST_XDISPLAY; without it
// the test starts its own.
TEST_F(XServer, SameSceneUnderXvfb) { CheckPaintedScene(*m_scene); }

// The painted-scene check runs first, so the switch starts from a window known to be drawn. Off
// the headless backend, each Alt+Enter also pumps for 300 ms to take in the window system's
// replies.
TEST_F(XServer, AltEnterUnderXvfb) {
  CheckPaintedScene(*m_scene);
  CheckAltEnterRoundTrip(*m_scene);
}

}  // namespace
