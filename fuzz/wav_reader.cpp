// Fuzz entry point for the WAV reader and the sound loader: arbitrary bytes
// are read as a ".wav" file, from memory and through a sound stream; both
// readers must agree, an accepted header must lie inside the input, and the
// sound decoded whole must equal the sound streamed through its ring.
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

constexpr uint32_t kMaxFrames = 1u << 18;

std::vector<int16_t> Drain(CSoundSegment* segment) {
  return soundtest::DrainSegment(segment, kMaxFrames, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  WavInfo fromMemory;
  const char* err = ReadWavInfoFromMemory(data, static_cast<uint32_t>(size), &fromMemory);
  auto* stream = new CFileSoundStream(
      new soundtest::CMemReadFile(std::string(reinterpret_cast<const char*>(data), size)), "f.wav");
  stream->AddRef();
  WavInfo fromStream;
  const char* streamErr = ReadWavInfo(stream, &fromStream);
  if ((err == nullptr) != (streamErr == nullptr)) std::abort();
  if (!err) {
    if (fromMemory.dataOffset != fromStream.dataOffset ||
        fromMemory.dataSize != fromStream.dataSize ||
        uint64_t(fromMemory.dataOffset) + fromMemory.dataSize > size ||
        fromMemory.dataSize % fromMemory.blockAlign != 0) {
      std::abort();
    }
    CSoundSegment* whole = nullptr;
    CSoundSegment* streamed = nullptr;
    if (CSoundSegment::Load(stream, 1u << 30, &whole) != 0) std::abort();
    if (CSoundSegment::Load(stream, 0, &streamed) != 0) std::abort();
    if (Drain(whole) != Drain(streamed)) std::abort();
    delete whole;
    delete streamed;
  }
  stream->Release();
  return 0;
}
