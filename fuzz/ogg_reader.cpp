// Fuzz entry point for the Ogg path: arbitrary bytes are opened as an ".ogg"
// sound stream. A stream the decoder accepts must present a wave image that
// the WAV reader accepts, must read and seek within it, and must give the
// same samples decoded whole as streamed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/sound_mixer.h"
#include "sound/sound_segment.h"
#include "sound/sound_stream.h"
#include "sound/sound_test_support.h"
#include "sound/wav_reader.h"

namespace {

constexpr uint32_t kMaxFrames = 1u << 17;

std::vector<int16_t> Drain(CSoundSegment* segment) {
  return soundtest::DrainSegment(segment, kMaxFrames, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  auto* stream = new COggSoundStream(
      new soundtest::CMemReadFile(std::string(reinterpret_cast<const char*>(data), size)), "f.ogg");
  stream->AddRef();
  if (stream->IsOpen()) {
    WavInfo info;
    const char* err = ReadWavInfo(stream, &info);
    // Only formats the mixer does not play are refused: many channels, or a
    // rate outside what the WAV reader accepts.
    const uint8_t* h = stream->GetHeader();
    const uint32_t rate = uint32_t(h[24]) | (uint32_t(h[25]) << 8) | (uint32_t(h[26]) << 16) |
                          (uint32_t(h[27]) << 24);
    const bool playable = stream->GetChannels() <= 2 && rate >= 1000 && rate <= 192000;
    if ((err == nullptr) != playable) std::abort();
    uint8_t buffer[512];
    uint32_t got = 0;
    stream->Seek(0, SOUND_SEEK_SET, nullptr);
    stream->Read(buffer, sizeof(buffer), &got);
    if (got > sizeof(buffer)) std::abort();
    stream->Seek(7, SOUND_SEEK_END, nullptr);
    stream->Read(buffer, sizeof(buffer), &got);
    if (!err) {
      // Decoded whole only when small; the rest is compared in its first part.
      CSoundSegment* whole = nullptr;
      CSoundSegment* streamed = nullptr;
      if (CSoundSegment::Load(stream, kMaxFrames * 4, &whole) != 0) std::abort();
      if (CSoundSegment::Load(stream, 0, &streamed) != 0) std::abort();
      if (Drain(whole) != Drain(streamed)) std::abort();
      delete whole;
      delete streamed;
    }
  }
  stream->Release();
  return 0;
}
