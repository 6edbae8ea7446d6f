// The software mixer (see sound_mixer.h).
//
// Resampling: a voice keeps two source frames, f0 at its position and f1
// after it, and a 16.16 fraction between them; each output frame is the
// linear blend, then the fraction advances by source rate / output rate and
// every whole step shifts in the next source frame. A new voice starts two
// steps before its first frame, so the same shifting loads f0 and f1. When
// the source has ended, f1 repeats f0 for the last step and the next shift
// ends the voice. A stream that is late (its ring is empty but not ended)
// leaves the voice silent for the rest of the pass, exactly where it was.
#include "sound/sound_mixer.h"

#include <cmath>

namespace {

constexpr uint32_t kChunkFrames = 512;
constexpr uint32_t kOne = 0x10000;

enum class Fetch : uint8_t { kGot, kLate, kEnd };

}  // namespace

CPcmBufferSource::CPcmBufferSource(uint16_t channels, uint32_t rate, std::vector<int16_t> samples)
    : CPcmSource(channels, rate), m_samples(std::move(samples)) {
  m_frames = channels ? static_cast<uint32_t>(m_samples.size() / channels) : 0;
}

const int16_t* CPcmBufferSource::Peek(uint32_t* frames, bool* ended) {
  if (m_position >= m_frames && m_loop.load(std::memory_order_relaxed) && m_frames > 0) {
    m_position = 0;
  }
  if (m_position >= m_frames) {
    *frames = 0;
    *ended = true;
    return nullptr;
  }
  *frames = m_frames - m_position;
  *ended = false;
  return m_samples.data() + size_t(m_position) * GetChannels();
}

void CPcmBufferSource::Advance(uint32_t frames) {
  m_position = frames > m_frames - m_position ? m_frames : m_position + frames;
}

CPcmRing::CPcmRing(uint16_t channels, uint32_t rate, uint32_t capacityFrames)
    : CPcmSource(channels, rate) {
  m_capacity = 16;
  while (m_capacity < capacityFrames && m_capacity < (1u << 24)) m_capacity <<= 1;
  m_samples.assign(size_t(m_capacity) * channels, 0);
}

uint32_t CPcmRing::FreeFrames() const {
  return m_capacity - BufferedFrames();
}

uint32_t CPcmRing::BufferedFrames() const {
  const uint64_t written = m_written.load(std::memory_order_acquire);
  const uint64_t read = m_read.load(std::memory_order_acquire);
  return static_cast<uint32_t>(written - read);
}

int16_t* CPcmRing::WritePointer(uint32_t* frames) {
  const uint64_t written = m_written.load(std::memory_order_relaxed);
  const uint32_t at = static_cast<uint32_t>(written & (m_capacity - 1));
  const uint32_t free = FreeFrames();
  const uint32_t untilWrap = m_capacity - at;
  *frames = free < untilWrap ? free : untilWrap;
  return m_samples.data() + size_t(at) * GetChannels();
}

void CPcmRing::Commit(uint32_t frames) {
  m_written.fetch_add(frames, std::memory_order_release);
}

const int16_t* CPcmRing::Peek(uint32_t* frames, bool* ended) {
  const uint64_t read = m_read.load(std::memory_order_relaxed);
  // The end mark is read before the count, so frames written before the
  // mark are always seen.
  const bool endMarked = m_ended.load(std::memory_order_acquire);
  const uint32_t available =
      static_cast<uint32_t>(m_written.load(std::memory_order_acquire) - read);
  if (available == 0) {
    *frames = 0;
    *ended = endMarked;
    return nullptr;
  }
  const uint32_t at = static_cast<uint32_t>(read & (m_capacity - 1));
  const uint32_t untilWrap = m_capacity - at;
  *frames = available < untilWrap ? available : untilWrap;
  *ended = false;
  return m_samples.data() + size_t(at) * GetChannels();
}

void CPcmRing::Advance(uint32_t frames) {
  m_read.fetch_add(frames, std::memory_order_release);
}

enum class VoiceState : uint8_t { kFree, kWaiting, kPlaying, kEnded, kStopped };

struct CSoundMixer::Voice {
  std::shared_ptr<CPcmSource> source;
  uint32_t id = 0;
  uint16_t path = 0;
  VoiceState state = VoiceState::kFree;
  bool primary = false;
  bool endReached = false;
  uint64_t order = 0;  // start order of waiting primaries
  uint16_t channels = 0;
  uint32_t step = 0;  // source frames per output frame, 16.16
  uint32_t frac = 0;
  int32_t f0[2] = {0, 0};
  int32_t f1[2] = {0, 0};
  // The run of frames last peeked: runLength frames, runUsed of them used.
  const int16_t* run = nullptr;
  uint32_t runLength = 0;
  uint32_t runUsed = 0;

  Fetch Next(int32_t* left, int32_t* right) {
    if (runUsed == runLength) {
      if (runLength) source->Advance(runLength);
      bool ended = false;
      run = source->Peek(&runLength, &ended);
      runUsed = 0;
      if (!run || runLength == 0) {
        run = nullptr;
        runLength = 0;
        return ended ? Fetch::kEnd : Fetch::kLate;
      }
    }
    const int16_t* frame = run + size_t(runUsed) * channels;
    ++runUsed;
    *left = frame[0];
    *right = channels == 2 ? frame[1] : frame[0];
    return Fetch::kGot;
  }

  // Hands the used part of the run back to the source, so that a stream's
  // producer can refill it while the voice goes on.
  void ReturnUsed() {
    if (runUsed == 0) return;
    source->Advance(runUsed);
    run += size_t(runUsed) * channels;
    runLength -= runUsed;
    runUsed = 0;
    if (runLength == 0) run = nullptr;
  }
};

CSoundMixer::CSoundMixer(uint32_t outputRate) : m_outputRate(outputRate ? outputRate : 44100) {
  m_voices = new Voice[kMaxVoices];
  m_acc = new int32_t[kChunkFrames * 2];
}

CSoundMixer::~CSoundMixer() {
  delete[] m_voices;
  delete[] m_acc;
}

uint32_t CSoundMixer::GainFromVolume(int32_t volume) {
  if (volume <= kSilentVolume) return 0;
  if (volume >= 0) return kUnityGain;
  const double gain = std::pow(10.0, volume / 2000.0);
  return static_cast<uint32_t>(std::lround(gain * kUnityGain));
}

void CSoundMixer::UpdatePathGains(Path* path) {
  const int32_t leftLoss = path->pan > 0 ? path->pan : 0;
  const int32_t rightLoss = path->pan < 0 ? -path->pan : 0;
  path->gainLeft = GainFromVolume(path->volume - leftLoss);
  path->gainRight = GainFromVolume(path->volume - rightLoss);
}

void CSoundMixer::SetPathVolume(uint16_t path, int32_t volume) {
  if (path >= kMaxPaths) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_paths[path].volume = volume > 0 ? 0 : volume;
  UpdatePathGains(&m_paths[path]);
}

void CSoundMixer::SetPathPan(uint16_t path, int32_t pan) {
  if (path >= kMaxPaths) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_paths[path].pan = pan < -10000 ? -10000 : (pan > 10000 ? 10000 : pan);
  UpdatePathGains(&m_paths[path]);
}

int32_t CSoundMixer::GetPathVolume(uint16_t path) const {
  if (path >= kMaxPaths) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  return m_paths[path].volume;
}

int32_t CSoundMixer::GetPathPan(uint16_t path) const {
  if (path >= kMaxPaths) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  return m_paths[path].pan;
}

CSoundMixer::Voice* CSoundMixer::FindLocked(uint32_t id) const {
  if (id == 0) return nullptr;
  for (uint32_t i = 0; i < kMaxVoices; ++i) {
    if (m_voices[i].id == id && m_voices[i].state != VoiceState::kFree) return &m_voices[i];
  }
  return nullptr;
}

bool CSoundMixer::PrimaryBusyLocked() const {
  for (uint32_t i = 0; i < kMaxVoices; ++i) {
    if (m_voices[i].primary && m_voices[i].state == VoiceState::kPlaying) return true;
  }
  return false;
}

// A stopped voice keeps its source until the main thread frees the slot in
// CollectLocked: the audio thread never releases a source.
void CSoundMixer::StopLocked(Voice& voice) {
  if (voice.state == VoiceState::kWaiting || voice.state == VoiceState::kPlaying) {
    voice.state = VoiceState::kStopped;
  }
}

void CSoundMixer::StopPathLocked(uint16_t path, const Voice* except) {
  for (uint32_t i = 0; i < kMaxVoices; ++i) {
    Voice& v = m_voices[i];
    if (&v != except && v.path == path) StopLocked(v);
  }
}

void CSoundMixer::StartLocked(Voice& voice) {
  StopPathLocked(voice.path, &voice);
  voice.state = VoiceState::kPlaying;
}

void CSoundMixer::PromoteWaitingLocked() {
  if (PrimaryBusyLocked()) return;
  Voice* first = nullptr;
  for (uint32_t i = 0; i < kMaxVoices; ++i) {
    Voice& v = m_voices[i];
    if (v.state == VoiceState::kWaiting && (!first || v.order < first->order)) first = &v;
  }
  if (first) StartLocked(*first);
}

void CSoundMixer::CollectLocked(std::vector<std::shared_ptr<CPcmSource>>* released) {
  for (uint32_t i = 0; i < kMaxVoices; ++i) {
    Voice& v = m_voices[i];
    if (v.state != VoiceState::kStopped && v.state != VoiceState::kEnded) continue;
    if (v.state == VoiceState::kEnded) {
      // An end not yet taken keeps its slot until TakeEnded reports it.
      bool reported = true;
      for (uint32_t e = 0; e < m_endedCount; ++e) reported = reported && m_ended[e] != v.id;
      if (!reported) continue;
    }
    released->push_back(std::move(v.source));
    v = Voice();
  }
}

uint32_t CSoundMixer::Play(std::shared_ptr<CPcmSource> source, uint16_t path, uint32_t flags) {
  if (!source || path >= kMaxPaths || source->GetRate() == 0) return 0;
  const uint16_t channels = source->GetChannels();
  if (channels != 1 && channels != 2) return 0;
  std::vector<std::shared_ptr<CPcmSource>> released;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    CollectLocked(&released);
    Voice* slot = nullptr;
    for (uint32_t i = 0; i < kMaxVoices && !slot; ++i) {
      if (m_voices[i].state == VoiceState::kFree) slot = &m_voices[i];
    }
    if (slot) {
      id = m_nextId++;
      if (m_nextId == 0) m_nextId = 1;
      Voice& v = *slot;
      v = Voice();
      v.id = id;
      v.source = std::move(source);
      v.path = path;
      v.channels = channels;
      v.primary = (flags & kPlayPrimary) != 0;
      v.order = m_nextOrder++;
      const uint64_t step = (uint64_t(v.source->GetRate()) << 16) / m_outputRate;
      v.step = step ? static_cast<uint32_t>(step) : 1;
      v.frac = 2 * kOne;
      if (v.primary && (flags & kPlayQueue) && PrimaryBusyLocked()) {
        v.state = VoiceState::kWaiting;
      } else {
        if (v.primary) {
          for (uint32_t i = 0; i < kMaxVoices; ++i) {
            Voice& other = m_voices[i];
            if (&other != &v && other.primary && other.state == VoiceState::kPlaying) {
              StopLocked(other);
            }
          }
        }
        StartLocked(v);
        // The path rule may have stopped the playing primary.
        PromoteWaitingLocked();
      }
      CollectLocked(&released);
    }
  }
  return id;  // `released` drops its sources here, outside the lock
}

void CSoundMixer::Stop(uint32_t id) {
  std::vector<std::shared_ptr<CPcmSource>> released;
  std::lock_guard<std::mutex> lock(m_lock);
  Voice* v = FindLocked(id);
  if (!v) return;
  const bool wasPrimary = v->primary && v->state == VoiceState::kPlaying;
  StopLocked(*v);
  if (wasPrimary) PromoteWaitingLocked();
  CollectLocked(&released);
}

void CSoundMixer::StopAll() {
  std::vector<std::shared_ptr<CPcmSource>> released;
  std::lock_guard<std::mutex> lock(m_lock);
  for (uint32_t i = 0; i < kMaxVoices; ++i) StopLocked(m_voices[i]);
  CollectLocked(&released);
}

bool CSoundMixer::IsActive(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const Voice* v = FindLocked(id);
  return v && (v->state == VoiceState::kPlaying || v->state == VoiceState::kWaiting);
}

bool CSoundMixer::IsWaiting(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const Voice* v = FindLocked(id);
  return v && v->state == VoiceState::kWaiting;
}

uint32_t CSoundMixer::ActiveVoiceCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  uint32_t count = 0;
  for (uint32_t i = 0; i < kMaxVoices; ++i) {
    const VoiceState s = m_voices[i].state;
    count += (s == VoiceState::kPlaying || s == VoiceState::kWaiting) ? 1 : 0;
  }
  return count;
}

uint32_t CSoundMixer::TakeEnded(uint32_t* ids, uint32_t max) {
  std::vector<std::shared_ptr<CPcmSource>> released;
  std::lock_guard<std::mutex> lock(m_lock);
  const uint32_t count = m_endedCount < max ? m_endedCount : max;
  for (uint32_t i = 0; i < count; ++i) ids[i] = m_ended[i];
  for (uint32_t i = count; i < m_endedCount; ++i) m_ended[i - count] = m_ended[i];
  m_endedCount -= count;
  CollectLocked(&released);
  return count;
}

void CSoundMixer::FinishVoice(Voice& voice) {
  voice.state = VoiceState::kEnded;
  // At most one entry per ended voice, and an ended slot is not reused
  // before its entry is taken, so the array cannot overflow.
  if (m_endedCount < kMaxVoices) m_ended[m_endedCount++] = voice.id;
}

void CSoundMixer::MixVoice(Voice& v, int32_t* acc, uint32_t frames) {
  const Path& path = m_paths[v.path];
  const int32_t gl = static_cast<int32_t>(path.gainLeft);
  const int32_t gr = static_cast<int32_t>(path.gainRight);
  for (uint32_t i = 0; i < frames; ++i) {
    while (v.frac >= kOne) {
      if (v.endReached) {
        FinishVoice(v);
        v.ReturnUsed();
        return;
      }
      int32_t left, right;
      const Fetch got = v.Next(&left, &right);
      if (got == Fetch::kLate) {
        v.ReturnUsed();
        return;
      }
      v.frac -= kOne;
      v.f0[0] = v.f1[0];
      v.f0[1] = v.f1[1];
      if (got == Fetch::kEnd) {
        v.endReached = true;
      } else {
        v.f1[0] = left;
        v.f1[1] = right;
      }
    }
    // (f1 - f0) * 15-bit fraction stays inside 32 bits.
    const int32_t t = static_cast<int32_t>(v.frac >> 1);
    const int32_t l = v.f0[0] + (((v.f1[0] - v.f0[0]) * t) >> 15);
    const int32_t r = v.f0[1] + (((v.f1[1] - v.f0[1]) * t) >> 15);
    acc[2 * i] += (l * gl) >> 16;
    acc[2 * i + 1] += (r * gr) >> 16;
    v.frac += v.step;
  }
  v.ReturnUsed();
}

void CSoundMixer::Mix(int16_t* out, uint32_t frames) {
  std::lock_guard<std::mutex> lock(m_lock);
  while (frames > 0) {
    const uint32_t n = frames < kChunkFrames ? frames : kChunkFrames;
    for (uint32_t i = 0; i < n * 2; ++i) m_acc[i] = 0;
    for (uint32_t i = 0; i < kMaxVoices; ++i) {
      Voice& v = m_voices[i];
      if (v.state != VoiceState::kPlaying) continue;
      const bool wasPrimary = v.primary;
      MixVoice(v, m_acc, n);
      if (v.state == VoiceState::kEnded && wasPrimary) PromoteWaitingLocked();
    }
    for (uint32_t i = 0; i < n * 2; ++i) {
      const int32_t s = m_acc[i];
      out[i] = static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
    }
    out += n * 2;
    frames -= n;
  }
}
