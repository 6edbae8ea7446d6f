/*
 * Walks the chunks of a RIFF WAVE file to fill a WavInfo, and widens PCM samples to signed 16
 * bits. Both public readers wrap their input in a ByteSource and hand it to ReadInfo, so a stream
 * and a memory block go through the same parsing and limits. ReadInfo gathers the format fields
 * and the data range in locals, has CheckFormat judge them, and only then writes to the caller's
 * record. ConvertWavSamples runs separately and takes the channels and sample width from the
 * WavInfo as they stand.
 */
#include "sound/wav_reader.h"

#include "foundation/mem_str.h"
#include "foundation/object.h"
#include "sound/sound_stream.h"

namespace {

// Reads exactly `count` bytes at `position`; false when they are not there.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint32_t Size() = 0;
  virtual bool ReadAt(uint32_t position, void* buffer, uint32_t count) = 0;
};

class StreamSource : public ByteSource {
 public:
  explicit StreamSource(ISoundStream* stream) : m_stream(stream) {}
  uint32_t Size() override { return m_stream->GetSize(); }
  bool ReadAt(uint32_t position, void* buffer, uint32_t count) override {
    uint64_t at = 0;
    // A seek that reports success but lands elsewhere counts as a failed read, so bytes from a
    // wrong offset are not parsed.
    if (m_stream->Seek(position, SOUND_SEEK_SET, &at) != 0 || at != position) return false;
    uint32_t got = 0;
    return m_stream->Read(buffer, count, &got) == 0 && got == count;
  }

 private:
  ISoundStream* m_stream;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size) {}
  uint32_t Size() override { return m_size; }
  bool ReadAt(uint32_t position, void* buffer, uint32_t count) override {
    // Subtracting only after position is known to be within m_size avoids the 32-bit wrap that
    // position + count could have.
    if (position > m_size || count > m_size - position) return false;
    MemCopy(buffer, m_bytes + position, count);
    return true;
  }

 private:
  const uint8_t* m_bytes;
  uint32_t m_size;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
bool Tag(const uint8_t* p, const char* tag) { return MemCompare(p, tag, 4) == 0; }

struct FmtChunk {
  uint16_t tag, channels, blockAlign, bits;
  uint32_t rate;
};

// The encoding tests come first, so a 24-bit file reports ERR_BADFILEFORMAT even if its rate is
// off too. Passing also means blockAlign is 1, 2 or 4, which ReadInfo needs when it divides by it.
const char* CheckFormat(const FmtChunk& fmt) {
  if (fmt.tag != 1) return ERR_BADFILEFORMAT;
  if (fmt.channels != 1 && fmt.channels != 2) return ERR_BADFILEFORMAT;
  if (fmt.bits != 8 && fmt.bits != 16) return ERR_BADFILEFORMAT;
  if (fmt.blockAlign != fmt.channels * (fmt.bits / 8)) return ERR_INVALIDFORMAT;
  if (fmt.rate < 1000 || fmt.rate > 192000) return ERR_INVALIDFORMAT;
  return nullptr;
}

const char* ReadInfo(ByteSource& src, WavInfo* info) {
  uint8_t head[16];
  const uint32_t size = src.Size();
  if (size < 12) return ERR_EOF;
  if (!src.ReadAt(0, head, 12)) return ERR_READFAIL;
  if (!Tag(head, "RIFF") || !Tag(head + 8, "WAVE")) return ERR_INVALIDFORMAT;
  // Everything is measured in 64 bits, so no size can wrap.
  const uint64_t riffEnd = 8 + uint64_t(U32(head + 4));
  const uint64_t end = riffEnd < size ? riffEnd : size;
  bool haveFmt = false, haveData = false;
  FmtChunk fmt = {};
  uint64_t dataOffset = 0, dataSize = 0;
  uint64_t pos = 12;
  // Since end is at most the 32-bit file size, the casts of pos and body to 32 bits lose nothing.
  while (pos + 8 <= end && !(haveFmt && haveData)) {
    if (!src.ReadAt(static_cast<uint32_t>(pos), head, 8)) return ERR_READFAIL;
    const uint64_t chunkSize = U32(head + 4);
    const uint64_t body = pos + 8;
    if (Tag(head, "fmt ") && !haveFmt) {
      if (chunkSize < 16 || body + 16 > end) return ERR_INVALIDFORMAT;
      if (!src.ReadAt(static_cast<uint32_t>(body), head, 16)) return ERR_READFAIL;
      // Bytes 8 to 11, the byte rate, are skipped. The body has overwritten the chunk header in
      // head, which is why chunkSize was taken out before.
      fmt = {U16(head), U16(head + 2), U16(head + 12), U16(head + 14), U32(head + 4)};
      haveFmt = true;
    } else if (Tag(head, "data") && !haveData) {
      dataOffset = body;
      dataSize = body + chunkSize <= end ? chunkSize : end - body;
      haveData = true;
    }
    // An odd chunk's size leaves out its pad byte: a 3-byte body at 20 puts the next header at 24.
    pos = body + chunkSize + (chunkSize & 1);
  }
  if (!haveFmt || !haveData) return ERR_INVALIDFORMAT;
  if (const char* err = CheckFormat(fmt)) return err;
  info->channels = fmt.channels;
  info->sampleRate = fmt.rate;
  info->bitsPerSample = fmt.bits;
  info->blockAlign = fmt.blockAlign;
  info->dataOffset = static_cast<uint32_t>(dataOffset);
  info->dataSize = static_cast<uint32_t>(dataSize - dataSize % fmt.blockAlign);
  return nullptr;
}

}  // namespace

const char* ReadWavInfo(ISoundStream* stream, WavInfo* info) {
  if (!stream || !info) return ERR_BADPARAMS;
  StreamSource src(stream);
  return ReadInfo(src, info);
}

const char* ReadWavInfoFromMemory(const uint8_t* bytes, uint32_t size, WavInfo* info) {
  if ((!bytes && size) || !info) return ERR_BADPARAMS;
  MemorySource src(bytes, size);
  return ReadInfo(src, info);
}

void ConvertWavSamples(const WavInfo& info, const uint8_t* bytes, uint32_t frames, int16_t* out) {
  const uint32_t samples = frames * info.channels;
  if (info.bitsPerSample == 8) {
    for (uint32_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((bytes[i] - 128) * 256);
    return;
  }
  for (uint32_t i = 0; i < samples; ++i) {
    out[i] = static_cast<int16_t>(U16(bytes + 2 * i));
  }
}
