// A loaded sound file: the sound loader's product, what a sound plays.
//
// The loader reads the wave image that a sound stream presents (a ".wav"
// file, or the image of a decoded ".ogg" file) with the WAV reader. A sound
// whose decoded samples fit the preload limit is decoded whole into memory
// now; a longer one (music) is streamed: its samples pass through a ring
// that the sound device's stream thread keeps filled, and looping rewinds
// the stream. Either way the segment's source is what a mixer voice plays;
// the voice shares it, so a voice may outlive its segment.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/object.h"
#include "sound/sound_mixer.h"
#include "sound/wav_reader.h"

class ISoundStream;

// The ring of a streamed sound and the stream that fills it. Fill runs on
// one thread at a time (the sound device's lock); the voice consumes.
class CPcmStreamSource : public CPcmRing {
 public:
  // Keeps a reference to the stream.
  CPcmStreamSource(ISoundStream* stream, const WavInfo& info, uint32_t ringFrames);
  ~CPcmStreamSource() override;

  // Decodes up to `maxFrames` frames into the ring, as far as it has room.
  // At the end of the data a looping source rewinds, another one marks the
  // ring ended; a stream that fails or delivers less than it announced ends
  // the ring too. Answers the frames added.
  uint32_t Fill(uint32_t maxFrames);
  // Before the source plays: a looping source that already reached its end
  // while filling goes on from the start again.
  void SetLooping(bool loop);
  bool IsLooping() const { return m_loop; }

 private:
  ISoundStream* m_stream;
  WavInfo m_info;
  uint32_t m_readPos = 0;  // bytes of the data chunk already decoded
  bool m_needSeek = true;
  bool m_loop = false;
  bool m_failed = false;
  uint8_t* m_scratch;
};

class CSoundSegment : public CObject {
  DM_DECLARE_CLASS(CSoundSegment, CObject)

 public:
  static constexpr uint32_t kDefaultPreloadLimit = 512 * 1024;  // decoded bytes
  static constexpr uint32_t kStreamRingFrames = 65536;

  // Loads the stream's wave image. Sounds of at most `preloadLimit` decoded
  // bytes are decoded now (a stream that ends early gives a shorter sound);
  // longer ones keep a reference to the stream. Result code: SOUND_OK, or
  // DMUS_E_INVALIDFILE for a malformed header, DMUS_E_UNSUPPORTED_STREAM for
  // an encoding the mixer does not play; *out is null then.
  static int32_t Load(ISoundStream* stream, uint32_t preloadLimit, CSoundSegment** out);
  ~CSoundSegment() override;

  const WavInfo& GetInfo() const { return m_info; }
  bool IsStreamed() const { return m_stream != nullptr; }
  std::shared_ptr<CPcmSource> GetSource() const;
  // The streamed source, for the stream thread; null for a sound in memory.
  std::shared_ptr<CPcmStreamSource> GetStreamSource() const { return m_stream; }
  void SetLooping(bool loop);
  // Fills a streamed sound's ring with its first part (a quarter of the
  // ring), so that it can start before the stream thread runs.
  void Prefill();

 private:
  CSoundSegment() = default;

  WavInfo m_info;
  std::shared_ptr<CPcmBufferSource> m_buffer;
  std::shared_ptr<CPcmStreamSource> m_stream;
};
