#include "ui/headless_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/message_heap.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/window.h"

namespace {

// A back buffer that cannot be made leaves the host without a surface
// instead of a zero-sized bitmap that reads as a drawn frame; painting and
// reading pixels stay safe.
TEST(HeadlessHost, SurfaceIsNullWhenTheBackBufferCannotBeMade) {
  CUIHeadlessHost bad(-4, 8);
  EXPECT_EQ(bad.Surface(), nullptr);
  bad.RepaintAll();
  EXPECT_EQ(bad.Pixel(0, 0), -1);

  CUIHeadlessHost good(16, 8);
  ASSERT_NE(good.Surface(), nullptr);
  EXPECT_EQ(good.Surface()->GetWidth(), 16);
  EXPECT_EQ(good.Pixel(0, 0), 0);
}

// A window whose timer message reposts itself with a fixed delay from its
// own handler, logging the host clock at each delivery.
class Ticker : public CWindow {
 public:
  static constexpr uint32_t kTick = 0x7A11;
  Ticker(CUIHeadlessHost* host, uint32_t delay)
      : CWindow(host->Desktop(), nullptr, 0), m_host(host), m_delay(delay) {}
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id != kTick) return CWindow::OnMessage(msg);
    at.push_back(m_host->Now());
    PostWindowMessage(this, kTick, 0, 0, m_delay);
    return 0;
  }
  std::vector<uint32_t> at;

 private:
  CUIHeadlessHost* m_host;
  uint32_t m_delay;
};

// A timer that reposts itself for the moment it runs at (no delay) must not
// hold Advance at that moment: the clock reaches the end and the timer keeps
// running on its own period, also across the wrap of the 32-bit clock.
TEST(HeadlessHost, SelfRepostingTimerLetsAdvanceReturn) {
  struct Case {
    const char* name;
    uint32_t start, delay, ms;
    uint32_t end;                  // the clock after Advance
    std::vector<uint32_t> tail;    // the last moments with deliveries
  };
  const Case cases[] = {
      // A plain period keeps its exact times.
      {"period", 0, 10, 35, 35, {10, 20, 30}},
      // No delay: the moment's passes run out, then each following
      // millisecond runs it again.
      {"no delay", 100, 0, 3, 103, {100, 101, 102, 103}},
      {"no delay, no time", 100, 0, 0, 100, {100}},
      // The clock wraps while the timer runs every millisecond.
      {"wrap, 1 ms", 0xFFFFFFFD, 1, 6, 3, {0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2, 3}},
      // A 10 ms period posted across the wrap keeps its period through it.
      {"wrap, 10 ms", 0xFFFFFFF0, 10, 40, 24, {0xFFFFFFFA, 4, 14, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUIHeadlessHost host(64, 48, c.start);
    auto* ticker = new Ticker(&host, c.delay);
    ticker->PostWindowMessage(ticker, Ticker::kTick, 0, 0, c.delay);
    host.Advance(c.ms);
    EXPECT_EQ(host.Now(), c.end);
    std::vector<uint32_t> moments;
    for (uint32_t t : ticker->at)
      if (moments.empty() || moments.back() != t) moments.push_back(t);
    ASSERT_GE(moments.size(), c.tail.size());
    EXPECT_EQ(std::vector<uint32_t>(moments.end() - c.tail.size(), moments.end()), c.tail);
    delete ticker;
  }
}

}  // namespace
