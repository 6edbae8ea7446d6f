#include "os/quit_signal.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "os/display.h"
#include "os/events.h"
#include "os/time.h"

namespace os {
namespace {

class QuitSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VideoShutdown();
    ASSERT_TRUE(VideoInit(VideoBackend::Headless));
    InstallQuitSignals();
    ResetQuitSignalForTest();
  }
  void TearDown() override {
    ResetQuitSignalForTest();
    VideoShutdown();
  }
};

// Each signal is caught (the process lives on) and makes every later poll
// answer Quit, before the events that were already waiting: a loop that took
// the first Quit and returned to an outer loop ends that one too.
TEST_F(QuitSignalTest, ASignalMakesEveryLaterPollAQuitBeforeWaitingEvents) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(QuitSignalName(sig));
    ResetQuitSignalForTest();
    Event key;
    key.type = EventType::KeyDown;
    key.vk = kVkSpace;
    InjectEvent(key);
    ASSERT_EQ(raise(sig), 0);
    EXPECT_EQ(QuitSignal(), sig);
    Event ev;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(PollEvent(&ev));
      EXPECT_EQ(ev.type, EventType::Quit);
    }
    EXPECT_EQ(QuitSignal(), sig);  // the record stays for the exit status
    ResetQuitSignalForTest();
    ASSERT_TRUE(PollEvent(&ev));
    EXPECT_EQ(ev.type, EventType::KeyDown);
    EXPECT_FALSE(PollEvent(&ev));
  }
}

// The first signal is the one recorded.
TEST_F(QuitSignalTest, TheFirstSignalIsKept) {
  ASSERT_EQ(raise(SIGINT), 0);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(QuitSignal(), SIGINT);
  Event ev;
  ASSERT_TRUE(PollEvent(&ev));
  EXPECT_EQ(ev.type, EventType::Quit);
}

TEST(OsSleepUntilTick, SleepsUntilTheDueTickAndNotForAPastOne) {
  const uint32_t due = TickCountMs() + 30;
  SleepUntilTick(due);
  EXPECT_GE(static_cast<int32_t>(TickCountMs() - due), 0);
  // A due tick in the past (also across the wrap) returns at once.
  const uint64_t before = MonotonicNs();
  SleepUntilTick(TickCountMs() - 5);
  SleepUntilTick(TickCountMs() - 0x7FFFFFF0u);
  EXPECT_LT(MonotonicNs() - before, 20'000'000u);
}

// A quit signal ends a long sleep early.
TEST_F(QuitSignalTest, AQuitSignalEndsASleepEarly) {
  const pthread_t sleeper = pthread_self();
  std::thread sender([sleeper] {
    SleepMs(50);
    pthread_kill(sleeper, SIGTERM);
  });
  const uint64_t before = MonotonicNs();
  SleepUntilTick(TickCountMs() + 20'000);
  const uint64_t took = MonotonicNs() - before;
  sender.join();
  EXPECT_EQ(QuitSignal(), SIGTERM);
  EXPECT_GE(took, 40'000'000u);
  EXPECT_LT(took, 5'000'000'000u);
}

}  // namespace
}  // namespace os
