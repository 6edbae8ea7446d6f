// The software mixer behind the sound device: up to 100 voices mixed into
// 16-bit stereo frames at the output rate.
//
// A voice plays one `CPcmSource` (mono or stereo 16-bit frames at the
// source's own rate, resampled linearly) on a path. A path is what a sound
// channel owns: its volume in hundredths of a decibel (0 full, -10000 and
// below silent) and its pan from -10000 (left) to 10000 (right), where the
// side away from the pan loses the pan's hundredths of a decibel. Every
// voice of a path sounds with the path's current gains.
//
// Primary voices: at most one primary voice plays at a time. A new primary
// voice replaces the one playing; a queued one waits until no primary voice
// plays any more and then starts. Starting any voice stops what else plays
// or waits on its path.
//
// Threads: Mix runs on the audio thread; everything else on the main thread
// (the sound device's lock serialises its callers). One mutex guards the
// voice table; the main thread holds it only for a few table operations, the
// audio thread for one mixing pass. The audio thread never allocates and
// never releases a source: voices that end or are stopped there keep their
// source until the main thread collects them (TakeEnded, Play).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Frames for a voice. The consumer side (Peek, Advance) belongs to the audio
// thread once the source plays.
class CPcmSource {
 public:
  CPcmSource(uint16_t channels, uint32_t rate) : m_channels(channels), m_rate(rate) {}
  virtual ~CPcmSource() = default;
  CPcmSource(const CPcmSource&) = delete;
  CPcmSource& operator=(const CPcmSource&) = delete;

  uint16_t GetChannels() const { return m_channels; }
  uint32_t GetRate() const { return m_rate; }
  // The frames from the read position on: a pointer to *frames (at least 1)
  // interleaved frames that stays valid until Advance. Null with *frames 0
  // when none is there; then *ended tells whether more will ever come.
  virtual const int16_t* Peek(uint32_t* frames, bool* ended) = 0;
  // Consumes frames that Peek delivered.
  virtual void Advance(uint32_t frames) = 0;

 private:
  uint16_t m_channels;
  uint32_t m_rate;
};

// A whole sound in memory, optionally looping from its end to its start.
class CPcmBufferSource : public CPcmSource {
 public:
  // `samples` holds frames * channels interleaved samples.
  CPcmBufferSource(uint16_t channels, uint32_t rate, std::vector<int16_t> samples);
  void SetLooping(bool loop) { m_loop.store(loop); }
  uint32_t GetFrameCount() const { return m_frames; }
  const int16_t* Peek(uint32_t* frames, bool* ended) override;
  void Advance(uint32_t frames) override;

 private:
  std::vector<int16_t> m_samples;
  uint32_t m_frames;
  uint32_t m_position = 0;
  std::atomic<bool> m_loop{false};
};

// A ring of frames with one producer (the thread that decodes a stream) and
// one consumer (the voice), without locks. Once the producer marks the end,
// the consumer sees "ended" after the last frame.
class CPcmRing : public CPcmSource {
 public:
  // The capacity is rounded up to a power of two (at least 16 frames).
  CPcmRing(uint16_t channels, uint32_t rate, uint32_t capacityFrames);

  uint32_t GetCapacity() const { return m_capacity; }
  // Producer: frames that can be written now.
  uint32_t FreeFrames() const;
  // Producer: room for up to *frames contiguous frames at the write
  // position (*frames gets how many); commit what was written.
  int16_t* WritePointer(uint32_t* frames);
  void Commit(uint32_t frames);
  void MarkEnded() { m_ended.store(true, std::memory_order_release); }
  // Producer, before the consumer has started: takes the end mark back.
  void ResetEnded() { m_ended.store(false, std::memory_order_release); }
  bool IsEnded() const { return m_ended.load(std::memory_order_acquire); }
  // Frames written and not yet consumed.
  uint32_t BufferedFrames() const;

  const int16_t* Peek(uint32_t* frames, bool* ended) override;
  void Advance(uint32_t frames) override;

 private:
  std::vector<int16_t> m_samples;
  uint32_t m_capacity;
  std::atomic<uint64_t> m_written{0};
  std::atomic<uint64_t> m_read{0};
  std::atomic<bool> m_ended{false};
};

class CSoundMixer {
 public:
  static constexpr uint32_t kMaxVoices = 100;
  static constexpr uint16_t kMaxPaths = 100;
  static constexpr int32_t kSilentVolume = -10000;
  static constexpr uint32_t kUnityGain = 65536;  // gains are 16.16 fixed point

  // Play flags.
  enum : uint32_t { kPlayPrimary = 1, kPlayQueue = 2 };

  explicit CSoundMixer(uint32_t outputRate);
  ~CSoundMixer();
  CSoundMixer(const CSoundMixer&) = delete;
  CSoundMixer& operator=(const CSoundMixer&) = delete;

  uint32_t GetOutputRate() const { return m_outputRate; }

  // Path settings; paths outside 0..99 are ignored (getters answer 0).
  // Volumes above 0 count as 0; pans are limited to -10000..10000.
  void SetPathVolume(uint16_t path, int32_t volume);
  void SetPathPan(uint16_t path, int32_t pan);
  int32_t GetPathVolume(uint16_t path) const;
  int32_t GetPathPan(uint16_t path) const;

  // Starts a voice (kPlayPrimary, kPlayQueue: see above). Answers its id
  // (never 0), or 0 for a null source, a source that is not mono or stereo
  // or has no rate, a path outside 0..99, or when all voices are in use.
  uint32_t Play(std::shared_ptr<CPcmSource> source, uint16_t path, uint32_t flags);
  // Stops a waiting or playing voice; no end is reported for it.
  void Stop(uint32_t id);
  void StopAll();
  // Whether the voice plays or waits to play.
  bool IsActive(uint32_t id) const;
  bool IsWaiting(uint32_t id) const;
  uint32_t ActiveVoiceCount() const;

  // Audio thread: mixes `frames` stereo frames into `out` (overwriting it).
  void Mix(int16_t* out, uint32_t frames);
  // Writes the ids of voices that played to their end since the last call,
  // in the order they ended, up to `max`, and frees the table slots of ended
  // and stopped voices. Answers the count.
  uint32_t TakeEnded(uint32_t* ids, uint32_t max);

  // 16.16 gain of a volume in hundredths of a decibel: 10^(volume / 2000),
  // 0 at kSilentVolume and below, kUnityGain at 0 and above.
  static uint32_t GainFromVolume(int32_t volume);

 private:
  struct Voice;
  struct Path {
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t gainLeft = kUnityGain;
    uint32_t gainRight = kUnityGain;
  };

  void UpdatePathGains(Path* path);
  void StopLocked(Voice& voice);
  void StopPathLocked(uint16_t path, const Voice* except);
  void StartLocked(Voice& voice);
  void PromoteWaitingLocked();
  bool PrimaryBusyLocked() const;
  Voice* FindLocked(uint32_t id) const;
  void CollectLocked(std::vector<std::shared_ptr<CPcmSource>>* released);
  void MixVoice(Voice& voice, int32_t* acc, uint32_t frames);
  void FinishVoice(Voice& voice);

  uint32_t m_outputRate;
  mutable std::mutex m_lock;
  Voice* m_voices;  // kMaxVoices
  Path m_paths[kMaxPaths];
  uint32_t m_nextId = 1;
  uint64_t m_nextOrder = 1;
  uint32_t m_ended[kMaxVoices];
  uint32_t m_endedCount = 0;
  int32_t* m_acc;  // mixing accumulator of one chunk
};
