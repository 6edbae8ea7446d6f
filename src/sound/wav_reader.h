// The RIFF WAVE header reader and the conversion of its PCM samples.
//
// Accepted: uncompressed PCM (format tag 1), 1 or 2 channels, 8-bit
// (unsigned) or 16-bit (signed little-endian) samples, 1000 to 192000 frames
// per second. Chunks may come in any order; chunks are padded to even sizes.
// A RIFF size larger than the file, and a "data" chunk that runs past the end
// of the RIFF or the file, are cut to what is there (whole frames only); any
// other size that does not fit is refused.
//
// Errors: "EOF" (fewer than the 12 bytes of the RIFF header), "INVALIDFORMAT"
// (wrong magic, a missing or short "fmt " chunk, no "data" chunk, a block
// alignment that does not match, a rate outside the range), "BADFILEFORMAT"
// (a well-formed file in an encoding not accepted above), "READFAIL".
#pragma once

#include <cstdint>

class ISoundStream;

struct WavInfo {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  uint16_t blockAlign = 0;   // bytes per frame
  uint32_t dataOffset = 0;   // of the first sample byte in the stream
  uint32_t dataSize = 0;     // bytes of whole frames
  uint32_t FrameCount() const { return blockAlign ? dataSize / blockAlign : 0; }
};

// Reads the header of the stream (from its start). On failure `info` is
// left unchanged. The stream position afterwards is unspecified.
const char* ReadWavInfo(ISoundStream* stream, WavInfo* info);
// The same over bytes in memory.
const char* ReadWavInfoFromMemory(const uint8_t* bytes, uint32_t size, WavInfo* info);

// Converts `frames` frames of the file's sample bytes into interleaved
// signed 16-bit samples (8-bit samples become (b - 128) * 256).
void ConvertWavSamples(const WavInfo& info, const uint8_t* bytes, uint32_t frames, int16_t* out);
