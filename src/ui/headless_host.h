// A headless window system for the toolkit's tests and tools: the window
// message queue, a system object whose clock and held keys are set by the
// caller, a main window drawing into a 16-bit 5-5-5 back buffer, and its
// desktop. Input is injected as the platform would deliver it; Advance runs
// the clock to each due message in turn, so timed behaviour (repeats,
// blinks) is exact and never waits on wall time.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/geometry.h"

class CBitmap;
class CDesktop;
class CMessageQueue;
class CSystem;
class CSystemWindow;

class CUIHeadlessHost {
 public:
  // A desktop of width x height pixels on a clock that starts at `startTime`.
  CUIHeadlessHost(int16_t width, int16_t height, uint32_t startTime = 0);
  // Destroys the main window (and with it the desktop and every window).
  ~CUIHeadlessHost();
  CUIHeadlessHost(const CUIHeadlessHost&) = delete;
  CUIHeadlessHost& operator=(const CUIHeadlessHost&) = delete;

  CDesktop* Desktop() const { return m_desktop; }
  CSystem* System() const;
  CMessageQueue* Queue() const { return m_queue.get(); }
  CSystemWindow* MainWindow() const { return m_main; }

  // Mouse events at a desktop point (the pointer moves there first).
  void Move(int32_t x, int32_t y);
  void LDown(int32_t x, int32_t y);
  void LUp(int32_t x, int32_t y);
  void LDouble(int32_t x, int32_t y);
  // Key events with a virtual-key number; Char sends one UTF-16 unit.
  void KeyDown(uint32_t vk);
  void KeyUp(uint32_t vk);
  void Char(char16_t unit);
  // The wheel at a point, in notches (the focus window receives it).
  void Wheel(int32_t x, int32_t y, int32_t notches);
  // Held keys as IsKeyDown reports them (16 shift, 17 ctrl, 18 alt).
  void Hold(uint32_t vk, bool down);

  uint32_t Now() const;
  // Sets the clock (messages are not delivered; Flush does that), as a
  // program that pumps its queue once per frame sees it.
  void SetTime(uint32_t now);
  // Delivers the messages due by now, in at most 64 passes of 100 messages
  // as a platform pump would (a message that reposts itself for the same
  // moment stays queued once they are spent).
  void Flush();
  // Runs the clock forward by `ms`, stopping at each due message in turn;
  // messages still due after a flush run again one millisecond later, so
  // the call always returns after at most `ms` steps.
  void Advance(uint32_t ms);
  // The system pump answers "quit" from now on.
  void Quit();
  // Hover, region and repaint, as one idle pass.
  void Idle();
  // Repaints everything into the back buffer.
  void RepaintAll();
  // The back buffer; null when it could not be allocated.
  CBitmap* Surface() const;
  // A back-buffer pixel; -1 without a back buffer.
  int32_t Pixel(int32_t x, int32_t y) const;

 private:
  static constexpr int kFlushPasses = 64;
  static constexpr int32_t kMessagesPerPass = 100;

  void Event(uint32_t code, uintptr_t p1, uintptr_t p2);

  std::unique_ptr<CMessageQueue> m_queue;
  std::unique_ptr<CSystem> m_system;
  CSystemWindow* m_main = nullptr;
  CDesktop* m_desktop = nullptr;
};
