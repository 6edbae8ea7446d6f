#include "os/audio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Counter {
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> frames{0};
};

void CountingRender(void* user, int16_t* out, uint32_t frames) {
  auto* counter = static_cast<Counter*>(user);
  for (uint32_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(i);
  counter->frames += frames;
  ++counter->calls;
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
  for (int i = 0; i < 1000 && counter.calls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(counter.calls.load(), 0u);
  delete device;
  const uint32_t calls = counter.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(counter.calls.load(), calls);
}

}  // namespace
