// SDL2 audio and the null device (see audio_device.h).
#include "os/audio_device.h"

#include <SDL.h>

#include "os/env.h"

namespace os {

namespace {

// Each successful open holds one SDL_InitSubSystem reference, which the destructor gives back; a
// failed open gives it back here. The result 0 means failure, and AudioDevice reads it as the null
// device.
uint32_t OpenSdl(int32_t sampleRate, uint32_t bufferFrames, void* self,
                 SDL_AudioCallback callback) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = sampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  // SDL wants a power of two here.
  uint32_t samples = 256;
  while (samples < bufferFrames && samples < 16384) samples <<= 1;
  // Doubling from 256 gives the first power of two that holds bufferFrames: 441 becomes 512, 1024
  // stays 1024, and larger requests stop at 16384, which fits the Uint16 field.
  want.samples = static_cast<Uint16>(samples);
  want.callback = callback;
  want.userdata = self;
  SDL_AudioSpec have;
  // No changes allowed: SDL converts to the hardware's format and rate.
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  return id;
}

}  // namespace

AudioDevice* AudioDevice::Open(AudioBackend backend, int32_t sampleRate, uint32_t bufferFrames,
                               AudioRenderFn render, void* user) {
  if (!render || sampleRate < 8000 || sampleRate > 192000) return nullptr;
  AudioDevice* device = new AudioDevice(0, sampleRate, render, user);
  const bool wantSdl = backend == AudioBackend::Sdl ||
                       (backend == AudioBackend::Auto && GetEnv("DM_HEADLESS") != "1");
  if (!wantSdl) return device;
  // The object must exist first, since SDL keeps its address as callback data. SDL opens devices
  // paused, so m_sdlId is stored before the callback can run. With Auto a failed open leaves 0,
  // and the object serves as the null device.
  device->m_sdlId = OpenSdl(sampleRate, bufferFrames, device, &AudioDevice::SdlCallback);
  if (device->m_sdlId == 0 && backend == AudioBackend::Sdl) {
    delete device;
    return nullptr;
  }
  return device;
}

AudioDevice::~AudioDevice() {
  if (m_sdlId == 0) return;
  // Closing waits for a running callback to return.
  SDL_CloseAudioDevice(m_sdlId);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioDevice::Start() {
  if (m_sdlId != 0) SDL_PauseAudioDevice(m_sdlId, 0);
}

bool AudioDevice::Render(int16_t* out, uint32_t frames) {
  if (m_sdlId != 0) return false;
  if (frames > 0) m_render(m_user, out, frames);
  return true;
}

void AudioDevice::SdlCallback(void* self, uint8_t* stream, int len) {
  auto* device = static_cast<AudioDevice*>(self);
  // A frame is two 16-bit samples, 4 bytes, so a len of 4096 is 1024 frames.
  const uint32_t frames = static_cast<uint32_t>(len) / 4;
  device->m_render(device->m_user, reinterpret_cast<int16_t*>(stream), frames);
}

}  // namespace os
