// Test doubles for the window system tests: a system object with a clock the
// test sets, a main window that draws into a plain 555 bitmap and records what
// it is asked to copy, and windows that log every notification.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "gfx/window.h"

namespace wtest {

inline TShortRect R(int l, int t, int r, int b) {
  return {static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
          static_cast<int16_t>(b)};
}
inline TShortPoint P(int x, int y) { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }
inline uintptr_t Packed(int x, int y) { return P(x, y).Pack(); }

// A system object whose clock is `now` and that records the calls the
// desktop makes on it.
class TestSystem : public CSystem {
 public:
  explicit TestSystem(CMessageHeap* queue) : CSystem(queue) {}
  uint32_t GetTime() override { return now; }
  CSystemWindow* SetCapture(CSystemWindow* window) override {
    CSystemWindow* old = captured;
    captured = window;
    ++captureCalls;
    return old;
  }
  void SetModalWindow(CSystemWindow* window) override { m_modalWindow = window; }
  void SetFocusWindow(CSystemWindow* window) override { focused = window; }

  uint32_t now = 1000;
  CSystemWindow* captured = nullptr;
  CSystemWindow* focused = nullptr;
  int captureCalls = 0;
};

// A main window of a fixed drawing size. With `backBuffer` it owns a 555
// back buffer (as a real main window does); otherwise it draws into `canvas`,
// which the desktop then treats as "no back buffer".
class TestMainWindow : public CSystemWindow {
 public:
  TestMainWindow(CSystem* system, int width, int height, bool backBuffer = true)
      : CSystemWindow(system), m_width(width), m_height(height) {
    CBitmap* bitmap = backBuffer ? new CBitmap() : &canvas;
    EXPECT_EQ(nullptr, bitmap->Create(static_cast<int16_t>(width), static_cast<int16_t>(height),
                                      PIXEL_TYPE_555, nullptr, 1, 0));
    if (backBuffer) m_backBuffer = bitmap;
  }
  // The window rectangle and the drawing area are the same here.
  void GetArea(TShortRect* out, int32_t) override { *out = R(0, 0, m_width - 1, m_height - 1); }
  void Resize(int width, int height) {
    m_width = width;
    m_height = height;
  }
  CDC* BeginDraw(bool) override {
    ++beginCount;
    return new CMemoryDC(m_backBuffer ? m_backBuffer : &canvas);
  }
  void EndDraw(CDC* context, const TShortRect* rects, int32_t count) override {
    copied.assign(rects, rects + count);
    delete context;
  }
  const char* SetScreenRegion(const TShortRect* rects, int32_t count) override {
    region.assign(rects, rects + count);
    ++regionCalls;
    return nullptr;
  }
  CBitmap* Surface() { return m_backBuffer ? m_backBuffer : &canvas; }
  int32_t Pixel(int x, int y) { return Surface()->GetPixel(x, y); }

  CBitmap canvas;
  std::vector<TShortRect> copied;
  std::vector<TShortRect> region;
  int regionCalls = 0;
  int beginCount = 0;

 private:
  int m_width;
  int m_height;
};

// A window that fills its area with one colour and logs its notifications
// as "name:code" (hex) into a shared log.
class LogWindow : public CWindow {
 public:
  LogWindow(CWindow* parent, const TShortRect& rect, const char* name,
            std::vector<std::string>* log, uint32_t colour = 0x1234,
            uint32_t style = kWsVisible)
      : CWindow(parent, &rect, style), name(name), log(log), colour(colour) {}

  void Paint(CDC* dc, const TShortRect& clip) override {
    ++paints;
    lastClip = clip;
    dc->FillRect(clip, colour);
  }
  int32_t OnMessage(HeapMessage* msg) override {
    Add("msg", msg->id);
    lastMessage = *msg;
    return static_cast<int32_t>(msg->param1) + 1;
  }
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override {
    Add("key", code);
    lastValue1 = value1;
    lastValue2 = value2;
  }
  void OnMouseNotify(uint32_t code, TShortPoint point) override {
    Add("mouse", code);
    lastPoint = point;
  }
  void Add(const char* what, uint32_t code) {
    char text[64];
    snprintf(text, sizeof text, "%s:%s:%x", name, what, code);
    if (log) log->push_back(text);
  }

  const char* name;
  std::vector<std::string>* log;
  uint32_t colour;
  int paints = 0;
  TShortRect lastClip{1, 1, 0, 0};
  HeapMessage lastMessage;
  uintptr_t lastValue1 = 0, lastValue2 = 0;
  TShortPoint lastPoint{-99, -99};
};

// The queue, the system object, one main window and its desktop. The system
// object destroys the main window at the end, whose announcement destroys
// the desktop.
class DesktopFixture : public ::testing::Test {
 protected:
  DesktopFixture() : queue(CMessageQueue::kCapacity, CMessageQueue::kFilters), system(&queue) {
    main = new TestMainWindow(&system, 64, 48);
    desktop = new CDesktop(main);
  }
  // Sends an event from the main window to the desktop, as the platform does.
  int32_t Event(uint32_t code, uintptr_t param1 = 0, uintptr_t param2 = 0) {
    return main->SendEvent(code, param1, param2, nullptr);
  }
  // The idle tick: hover, region and repaint.
  void Tick() { Event(kEvIdle); }
  // Fills the surface with a value no window paints, to see what a repaint wrote.
  void FillSurface(uint32_t value = 0x5555) {
    CBitmap* s = main->Surface();
    for (int y = 0; y < s->GetHeight(); ++y)
      for (int x = 0; x < s->GetWidth(); ++x) s->SetPixel(x, y, value);
  }

  std::vector<std::string> log;  // outlives the windows that write to it
  CMessageQueue queue;
  TestSystem system;
  TestMainWindow* main;
  CDesktop* desktop;
};

}  // namespace wtest
