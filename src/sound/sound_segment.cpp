/*
 * Turns a wave image into something a mixer voice can play. Load reads the header, then either
 * decodes all samples into a buffer source or, above the preload limit, wraps the stream in a ring
 * that Fill tops up in pieces. The rest of the segment passes calls on to whichever source Load
 * made.
 */
#include "sound/sound_segment.h"

#include <vector>

#include "foundation/object.h"
#include "sound/sound_result.h"
#include "sound/sound_stream.h"

DM_DEFINE_CLASS(CSoundSegment)

namespace {

constexpr uint32_t kScratchBytes = 16384;

}  // namespace

CPcmStreamSource::CPcmStreamSource(ISoundStream* stream, const WavInfo& info, uint32_t ringFrames)
    : CPcmRing(info.channels, info.sampleRate, ringFrames), m_stream(stream), m_info(info) {
  m_stream->AddRef();
  m_scratch = new uint8_t[kScratchBytes];
}

CPcmStreamSource::~CPcmStreamSource() {
  m_stream->Release();
  delete[] m_scratch;
}

void CPcmStreamSource::SetLooping(bool loop) {
  m_loop = loop;
  // A failed stream stays ended, and so does an empty one, which has nothing to repeat.
  if (loop && IsEnded() && !m_failed && m_info.dataSize > 0) {
    // Reached the end while prefilling; the voice has not seen that yet.
    m_readPos = 0;
    m_needSeek = true;
    ResetEnded();
  }
}

uint32_t CPcmStreamSource::Fill(uint32_t maxFrames) {
  const uint32_t align = m_info.blockAlign;
  uint32_t total = 0;
  while (total < maxFrames && !IsEnded()) {
    if (m_readPos >= m_info.dataSize) {
      if (!m_loop || m_info.dataSize == 0) {
        MarkEnded();
        break;
      }
      m_readPos = 0;
      m_needSeek = true;
    }
    uint32_t room = 0;
    int16_t* dst = WritePointer(&room);
    uint32_t frames = room < maxFrames - total ? room : maxFrames - total;
    // The scratch buffer limits one pass: with 4-byte blocks that is 4096 frames, so a quarter of
    // a 65536-frame ring takes four passes.
    if (frames > kScratchBytes / align) frames = kScratchBytes / align;
    const uint32_t left = (m_info.dataSize - m_readPos) / align;
    if (frames > left) frames = left;
    if (frames == 0) break;
    if (m_needSeek) {
      uint64_t at = 0;
      const uint32_t target = m_info.dataOffset + m_readPos;
      // Seek can answer SOUND_OK and still stand elsewhere, so the position it reports is checked
      // too.
      if (m_stream->Seek(target, SOUND_SEEK_SET, &at) != SOUND_OK || at != target) {
        m_failed = true;
        MarkEnded();
        break;
      }
      m_needSeek = false;
    }
    uint32_t got = 0;
    // The result is ignored because the byte count decides: 10 bytes at 4 bytes a block still give
    // 2 whole frames.
    m_stream->Read(m_scratch, frames * align, &got);
    const uint32_t gotFrames = got / align;
    ConvertWavSamples(m_info, m_scratch, gotFrames, dst);
    // Commit comes after the conversion, since it makes the frames visible to the audio thread. It
    // also precedes MarkEnded below, so the last frames play before the end is seen.
    Commit(gotFrames);
    m_readPos += gotFrames * align;
    total += gotFrames;
    if (gotFrames < frames) {
      m_failed = true;
      MarkEnded();
      break;
    }
  }
  return total;
}

int32_t CSoundSegment::Load(ISoundStream* stream, uint32_t preloadLimit, CSoundSegment** out) {
  if (!out) return SOUND_E_POINTER;
  *out = nullptr;
  if (!stream) return SOUND_E_POINTER;
  WavInfo info;
  if (const char* err = ReadWavInfo(stream, &info)) {
    // The names are compared by address, not by text.
    return err == ERR_BADFILEFORMAT ? SOUND_DMUS_E_UNSUPPORTED_STREAM : SOUND_DMUS_E_INVALIDFILE;
  }
  auto* segment = new CSoundSegment();
  segment->m_info = info;
  const uint64_t decoded = uint64_t(info.FrameCount()) * info.channels * 2;
  // Decoded samples take 2 bytes each whatever the file's encoding. At the default limit of 524288
  // bytes, a stereo sound of 131072 frames still fits in memory.
  if (decoded > preloadLimit) {
    segment->m_stream = std::make_shared<CPcmStreamSource>(stream, info, kStreamRingFrames);
    *out = segment;
    return SOUND_OK;
  }
  // Decode the whole sound through a ring-less pass over the stream.
  std::vector<int16_t> samples(size_t(info.FrameCount()) * info.channels);
  std::vector<uint8_t> bytes(kScratchBytes);
  uint32_t frames = 0;
  uint64_t at = 0;
  if (stream->Seek(info.dataOffset, SOUND_SEEK_SET, &at) == SOUND_OK && at == info.dataOffset) {
    const uint32_t chunkFrames = kScratchBytes / info.blockAlign;
    while (frames < info.FrameCount()) {
      const uint32_t left = info.FrameCount() - frames;
      const uint32_t want = left < chunkFrames ? left : chunkFrames;
      uint32_t got = 0;
      stream->Read(bytes.data(), want * info.blockAlign, &got);
      const uint32_t gotFrames = got / info.blockAlign;
      ConvertWavSamples(info, bytes.data(), gotFrames, samples.data() + size_t(frames) * info.channels);
      frames += gotFrames;
      if (gotFrames < want) break;
    }
  }
  // Drops the unread tail after a short read, which would otherwise play as silence.
  samples.resize(size_t(frames) * info.channels);
  segment->m_buffer =
      std::make_shared<CPcmBufferSource>(info.channels, info.sampleRate, std::move(samples));
  *out = segment;
  return SOUND_OK;
}

CSoundSegment::~CSoundSegment() = default;

// Load sets exactly one of the two pointers.
std::shared_ptr<CPcmSource> CSoundSegment::GetSource() const {
  if (m_stream) return m_stream;
  return m_buffer;
}

void CSoundSegment::SetLooping(bool loop) {
  if (m_stream) m_stream->SetLooping(loop);
  if (m_buffer) m_buffer->SetLooping(loop);
}

void CSoundSegment::Prefill() {
  if (m_stream) m_stream->Fill(m_stream->GetCapacity() / 4);
}
