#include "os/audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <vector>

namespace {

struct Counter {
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> frames{0};
  std::atomic<int32_t> running{0};      // render calls in progress
  std::atomic<bool> closed{false};      // set once the device is deleted
  std::atomic<uint32_t> callsAfterClose{0};
  std::mutex mutex;
  std::condition_variable called;
};

void CountingRender(void* user, int16_t* out, uint32_t frames) {
  auto* counter = static_cast<Counter*>(user);
  ++counter->running;
  if (counter->closed) ++counter->callsAfterClose;
  for (uint32_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(i);
  counter->frames += frames;
  {
    std::lock_guard<std::mutex> lock(counter->mutex);
    ++counter->calls;
  }
  counter->called.notify_all();
  --counter->running;
}

TEST(AudioDevice, NullDeviceRendersOnlyWhenStepped) {
  Counter counter;
  os::AudioDevice* null =
      os::AudioDevice::Open(os::AudioBackend::Null, 44100, 512, &CountingRender, &counter);
  ASSERT_NE(null, nullptr);
  EXPECT_TRUE(null->IsNull());
  EXPECT_EQ(null->SampleRate(), 44100);
  null->Start();
  EXPECT_EQ(counter.calls.load(), 0u);
  std::vector<int16_t> out(200, -1);
  EXPECT_TRUE(null->Render(out.data(), 100));
  EXPECT_EQ(counter.calls.load(), 1u);
  EXPECT_EQ(counter.frames.load(), 100u);
  EXPECT_EQ(out[199], 199);
  EXPECT_TRUE(null->Render(out.data(), 0));  // nothing to render: no call
  EXPECT_EQ(counter.calls.load(), 1u);
  delete null;
}

TEST(AudioDevice, HeadlessAutoChoosesTheNullDevice) {
  // The tests run with DM_HEADLESS=1.
  ASSERT_EQ(setenv("DM_HEADLESS", "1", 1), 0);
  Counter counter;
  os::AudioDevice* device =
      os::AudioDevice::Open(os::AudioBackend::Auto, 22050, 512, &CountingRender, &counter);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->IsNull());
  delete device;
}

TEST(AudioDevice, RefusesBadArguments) {
  Counter counter;
  EXPECT_EQ(os::AudioDevice::Open(os::AudioBackend::Null, 44100, 512, nullptr, &counter), nullptr);
  EXPECT_EQ(os::AudioDevice::Open(os::AudioBackend::Null, 100, 512, &CountingRender, &counter),
            nullptr);
  EXPECT_EQ(os::AudioDevice::Open(os::AudioBackend::Null, 400000, 512, &CountingRender, &counter),
            nullptr);
}

// SDL's dummy driver runs a real audio thread without hardware: the render
// function is called there, and closing the device ends the calls.
TEST(AudioDevice, SdlDeviceCallsTheRenderFunctionOnItsThread) {
  ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
  Counter counter;
  os::AudioDevice* device =
      os::AudioDevice::Open(os::AudioBackend::Sdl, 44100, 1024, &CountingRender, &counter);
  if (!device) GTEST_SKIP() << "no SDL dummy audio driver";
  EXPECT_FALSE(device->IsNull());
  std::vector<int16_t> out(8);
  EXPECT_FALSE(device->Render(out.data(), 4));
  device->Start();
  {
    // The audio thread's first call; the deadline only bounds a broken run.
    std::unique_lock<std::mutex> lock(counter.mutex);
    EXPECT_TRUE(counter.called.wait_for(lock, std::chrono::seconds(30), [&] { return counter.calls > 0; }));
  }
  delete device;
  // Closing waits for a render in progress and stops the thread: nothing
  // runs now, and nothing starts later.
  counter.closed = true;
  EXPECT_EQ(counter.running.load(), 0);
  const uint32_t calls = counter.calls.load();
  EXPECT_GT(calls, 0u);
  EXPECT_EQ(counter.callsAfterClose.load(), 0u);
  EXPECT_EQ(counter.calls.load(), calls);
}

}  // namespace
