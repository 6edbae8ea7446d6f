// The sound output: 16-bit stereo frames pulled from a render function.
//
// Two backends: SDL2 audio, which calls the render function on its own audio
// thread whenever the device wants more frames, and the null device, which
// plays nothing and calls the render function only when the program steps it
// by hand (Render), on the calling thread. The null device serves headless
// runs and tests, where time advances only when a test says so.
//
// The render function runs on the audio thread of an SDL device: it must not
// wait on locks that other threads hold for long, and must not allocate.
#pragma once

#include <cstdint>

namespace os {

// Fills `frames` interleaved stereo frames (left, right; signed 16-bit in
// native byte order) at `out`.
typedef void (*AudioRenderFn)(void* user, int16_t* out, uint32_t frames);

enum class AudioBackend : uint8_t {
  Auto,  // the null device when DM_HEADLESS=1 or no SDL device opens, else SDL
  Sdl,   // SDL only; Open fails when no device opens
  Null,  // the null device
};

class AudioDevice {
 public:
  // Opens an output of `sampleRate` frames per second (the SDL device
  // converts when the hardware runs at another rate) with about
  // `bufferFrames` frames per render call. The device starts paused: Start
  // begins the calls. Null only when Sdl was asked for and cannot open, or
  // for a sample rate outside 8000..192000 or a null render function.
  static AudioDevice* Open(AudioBackend backend, int32_t sampleRate, uint32_t bufferFrames,
                           AudioRenderFn render, void* user);
  // Stops and closes the output; once it returns, the render function is
  // not called again.
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  bool IsNull() const { return m_sdlId == 0; }
  int32_t SampleRate() const { return m_sampleRate; }
  void Start();
  // The null device: calls the render function for `frames` frames into
  // `out` (which needs room for frames * 2 samples). False on an SDL device,
  // whose audio thread does the rendering.
  bool Render(int16_t* out, uint32_t frames);

 private:
  AudioDevice(uint32_t sdlId, int32_t sampleRate, AudioRenderFn render, void* user)
      : m_sdlId(sdlId), m_sampleRate(sampleRate), m_render(render), m_user(user) {}
  static void SdlCallback(void* self, uint8_t* stream, int len);

  uint32_t m_sdlId;  // SDL device id; 0 for the null device
  int32_t m_sampleRate;
  AudioRenderFn m_render;
  void* m_user;
};

}  // namespace os
