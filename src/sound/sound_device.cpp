// The sound device layer (see sound_device.h).
//
// Design: the system's sound interfaces become three parts. The os layer's
// AudioDevice pulls frames on its audio thread; the mixer turns voices into
// frames under its own short lock; this layer keeps the channel table, the
// sounds and the stream thread under the sound lock. Sound files are read
// through sound streams (a ".wav" file, or an ".ogg" file decoded into the
// image of one) into segments: short sounds decoded whole, long ones through
// a ring that the stream thread refills every 20 ms. The audio thread never
// touches a file, an allocator or the sound lock; the ends it finds are
// queued in the mixer and delivered here on the main thread.
#include "sound/sound_device.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/crit_sec.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "sound/sound_mixer.h"
#include "sound/sound_result.h"
#include "sound/sound_segment.h"
#include "sound/sound_stream.h"

DM_DEFINE_CLASS(CSoundDevice)
DM_DEFINE_CLASS(CSoundChannel)
DM_DEFINE_CLASS(CSound)

CSoundDevice* g_soundDevice = nullptr;

// A function-local static is built on first use, so a caller that runs during static
// initialisation still finds a constructed lock.
CritSec& SoundLock() {
  static CritSec lock;
  return lock;
}

void SoundDevicePump() {
  if (g_soundDevice) g_soundDevice->ProcessNotifications();
}

// Two locks share this struct: `mutex` guards `stop` and pairs with `wake`, while `streams`
// belongs to the sound lock. The stream thread lets go of `mutex` before it takes the sound lock,
// so it never holds both.
struct SoundDeviceThread {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  // Streams being filled; touched only inside the sound lock.
  std::vector<std::shared_ptr<CPcmStreamSource>> streams;
};

namespace {

constexpr uint32_t kStepFrames = 1024;
constexpr uint32_t kStreamPassMs = 20;

// `user` is the mixer that Init hands to AudioDevice::Open. A real output calls this on its audio
// thread, so it must not take the sound lock: a refill pass can hold that lock while it decodes.
void RenderMixer(void* user, int16_t* out, uint32_t frames) {
  static_cast<CSoundMixer*>(user)->Mix(out, frames);
}

void StreamThreadMain(CSoundDevice* device, SoundDeviceThread* t) {
  std::unique_lock<std::mutex> lock(t->mutex);
  while (!t->stop) {
    // A timeout and an early wake are treated alike: unless `stop` is set, either one leads to a
    // refill pass.
    t->wake.wait_for(lock, std::chrono::milliseconds(kStreamPassMs));
    if (t->stop) break;
    // The mutex is free during the pass, so the destructor can set `stop` at any time. If its
    // notify comes while no one is waiting, nothing is lost, because the loop tests `stop` again
    // once the mutex is retaken.
    lock.unlock();
    {
      CritSecGuard guard(SoundLock());
      device->FeedStreams();
    }
    lock.lock();
  }
}

// Standard path types the mixer offers: shared stereo with reverb, dynamic
// 3D, dynamic mono, dynamic stereo. They all mix alike here.
bool IsStandardPath(uint16_t code) { return code == 1 || code == 6 || code == 7 || code == 8; }

}  // namespace

CSoundDevice::CSoundDevice() : m_preloadLimit(CSoundSegment::kDefaultPreloadLimit) {
  // The newest device takes the global. The destructor clears it only if it still points to that
  // same device.
  g_soundDevice = this;
  m_thread = new SoundDeviceThread();
}

CSoundDevice::~CSoundDevice() {
  // Joinable only after Init opened a real output. The join is done without the sound lock,
  // because the stream thread may be waiting for that lock to finish its last pass and would then
  // never end.
  if (m_thread->thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_thread->mutex);
      m_thread->stop = true;
    }
    m_thread->wake.notify_all();
    m_thread->thread.join();
  }
  {
    CritSecGuard guard(SoundLock());
    // Channels go while the mixer still exists. Deleting a channel releases its sound but stops no
    // voice, so StopAll follows for whatever still plays.
    for (uint32_t i = 0; i < kMaxChannels; ++i) {
      delete m_channels[i];
      m_channels[i] = nullptr;
    }
    if (m_mixer) m_mixer->StopAll();
  }
  // The output must go before the mixer, because its callback holds a bare pointer to the mixer.
  delete m_output;  // the audio thread has stopped once this returns
  m_output = nullptr;
  {
    CritSecGuard guard(SoundLock());
    m_thread->streams.clear();
    delete m_mixer;
    m_mixer = nullptr;
  }
  delete m_thread;
  if (g_soundDevice == this) g_soundDevice = nullptr;
}

const char* CSoundDevice::Init(os::AudioBackend backend) {
  CritSecGuard guard(SoundLock());
  // The mixer pointer marks a finished Init. It is set only once the output has opened, so after a
  // failed Init the call can be made again.
  if (m_mixer) return LogSoundError(ERR_E_INVALIDARG);
  auto* mixer = new CSoundMixer(kSampleRate);
  m_output = os::AudioDevice::Open(backend, kSampleRate, 1024, &RenderMixer, mixer);
  if (!m_output) {
    delete mixer;
    return LogSoundError(ERR_E_FAIL);
  }
  m_mixer = mixer;
  // A null output gets no thread of either kind; Step does the refilling and rendering in the
  // caller's thread. For a real one, the new thread's first refill has to wait until Init gives up
  // the sound lock.
  if (!m_output->IsNull()) {
    m_thread->thread = std::thread(&StreamThreadMain, this, m_thread);
    m_output->Start();
  }
  return nullptr;
}

bool CSoundDevice::IsNullOutput() const { return m_output && m_output->IsNull(); }

CSoundChannel* CSoundDevice::CreateChannelObject(uint16_t) { return new CSoundChannel(); }

// CreateChannels fills the slots without gaps, so the index of the first empty slot is also the
// count. The lookups below stop at that slot for the same reason.
uint16_t CSoundDevice::GetChannelTableCount() const {
  uint16_t n = 0;
  while (n < kMaxChannels && m_channels[n]) ++n;
  return n;
}

CSoundChannel* CSoundDevice::GetChannel(uint32_t index) const {
  // `<=` is right here: the table has kMaxChannels + 1 entries, and CreateChannels never fills the
  // last one, so index 100 reads as null.
  return index <= kMaxChannels ? m_channels[index] : nullptr;
}

const char* CSoundDevice::CreateChannels(uint16_t type, int32_t count) {
  CritSecGuard guard(SoundLock());
  if (!m_mixer) return LogSoundError(ERR_DMUS_E_NOT_INIT);
  // `n` is the slot and the mixer path number at once, so the channel in slot 59 plays on path 59.
  uint16_t n = GetChannelTableCount();
  for (int32_t i = 0; i < count; ++i) {
    // With 60 channels present and 50 asked for, 40 are made (slots 60 to 99). The loop stops at i
    // = 40 and logs 50 - 40 = 10 as not created.
    if (n >= kMaxChannels) {
      GetLog()->Error("DirectMusic: channel table full, %d channels of type %u not created",
                      count - i, type);
      return LogSoundError(ERR_E_OUTOFMEMORY);
    }
    CSoundChannel* channel = CreateChannelObject(type);
    const uint16_t code = channel->GetPathType(type);
    // Type 8 and type 30008 both come to standard code 8 here, but the channel keeps the type as
    // given, so FindIdleChannel treats them as different types.
    const uint16_t standard = code >= 30000 ? static_cast<uint16_t>(code - 30000) : code;
    if (!IsStandardPath(standard)) {
      LogSoundError(ERR_E_INVALIDARG);
      delete channel;
      GetLog()->Error("DirectMusic: Error creating channel");
      return ERR_E_INVALIDARG;
    }
    // The slot's path starts at full volume, centred.
    m_mixer->SetPathVolume(n, 0);
    m_mixer->SetPathPan(n, 0);
    channel->m_type = type;
    channel->m_path = n;
    m_channels[n++] = channel;
  }
  return nullptr;
}

CSoundChannel* CSoundDevice::FindIdleChannel(uint16_t type) {
  CritSecGuard guard(SoundLock());
  for (uint32_t i = 0; i < kMaxChannels && m_channels[i]; ++i) {
    if (m_channels[i]->m_type == type && !m_channels[i]->m_current) return m_channels[i];
  }
  return nullptr;
}

CSoundChannel* CSoundDevice::FindChannelBySegment(const CSoundSegment* segment) {
  CritSecGuard guard(SoundLock());
  if (!segment) return nullptr;
  for (uint32_t i = 0; i < kMaxChannels && m_channels[i]; ++i) {
    const CSound* current = m_channels[i]->m_current;
    if (current && current->m_segment == segment) return m_channels[i];
  }
  return nullptr;
}

void CSoundDevice::FindChannelAndSound(uint32_t voice, CSoundChannel** channelOut,
                                       CSound** soundOut) {
  CritSecGuard guard(SoundLock());
  *channelOut = nullptr;
  *soundOut = nullptr;
  // The mixer's Play answers 0 when it has no voice to give, so 0 never names a playing sound.
  if (voice == 0) return;
  for (uint32_t i = 0; i < kMaxChannels && m_channels[i]; ++i) {
    CSound* current = m_channels[i]->m_current;
    if (current && current->m_voice == voice) {
      *channelOut = m_channels[i];
      *soundOut = current;
      return;
    }
  }
}

void CSoundDevice::StopChannel(uint32_t index) {
  CritSecGuard guard(SoundLock());
  CSoundChannel* channel = GetChannel(index);
  if (!channel || !channel->m_current) return;
  CSound* sound = channel->m_current;
  // The voice is stopped first, because its number is stored in the sound that ReleaseSound
  // deletes.
  if (m_mixer) m_mixer->Stop(sound->m_voice);
  if (channel->ReleaseSound(sound)) {
    // Released all the same, so that the channel is free again.
    delete sound;
    channel->m_current = nullptr;
  }
}

void CSoundDevice::StopChannelsOfType(uint16_t type) {
  CritSecGuard guard(SoundLock());
  for (uint32_t i = 0; i < kMaxChannels; ++i) {
    // StopChannel takes the sound lock again, which works because the lock is re-entrant.
    if (m_channels[i] && m_channels[i]->m_type == type) StopChannel(i);
  }
}

void CSoundDevice::OnSegmentNotification(uint32_t, CSoundChannel*, CSound*) {}

void CSoundDevice::ProcessNotifications() {
  if (!m_mixer) return;
  uint32_t ended[CSoundMixer::kMaxVoices];
  // The ended voices are copied out before the sound lock is taken. The lock is then taken anew
  // for each end, which lets the stream thread in between two deliveries.
  const uint32_t count = m_mixer->TakeEnded(ended, CSoundMixer::kMaxVoices);
  for (uint32_t i = 0; i < count; ++i) {
    CritSecGuard guard(SoundLock());
    CSoundChannel* channel = nullptr;
    CSound* sound = nullptr;
    FindChannelAndSound(ended[i], &channel, &sound);
    // The handler runs inside the sound lock, and before the release, so it can still read the
    // sound that ended. It is also called with two nulls when no channel holds that voice.
    OnSegmentNotification(kSegEnd, channel, sound);
    // The handler may have played something new on the channel; only the
    // sound that ended is released.
    if (channel && channel->m_current && channel->m_current->m_voice == ended[i]) {
      channel->ReleaseSound(channel->m_current);
    }
  }
}

void CSoundDevice::AddStream(const std::shared_ptr<CPcmStreamSource>& stream) {
  CritSecGuard guard(SoundLock());
  if (stream) m_thread->streams.push_back(stream);
}

uint32_t CSoundDevice::GetStreamCount() const {
  CritSecGuard guard(SoundLock());
  return static_cast<uint32_t>(m_thread->streams.size());
}

void CSoundDevice::FeedStreams(uint32_t maxFramesPerStream) {
  CritSecGuard guard(SoundLock());
  auto& streams = m_thread->streams;
  for (size_t i = 0; i < streams.size();) {
    // Only this list holds the stream: no sound and no voice needs it.
    if (streams[i].use_count() == 1) {
      streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    streams[i]->Fill(maxFramesPerStream);
    ++i;
  }
}

// For 2000 frames the loop makes steps of 1024 and 976. Each step refills before it renders, so a
// streamed sound has data ready, and delivers ends afterwards, so a handler can start a new sound
// for the next step.
bool CSoundDevice::Step(uint32_t frames, int16_t* out) {
  if (!m_mixer || !IsNullOutput()) return false;
  // Two samples per frame, left and right.
  int16_t scratch[kStepFrames * 2];
  while (frames > 0) {
    const uint32_t n = frames < kStepFrames ? frames : kStepFrames;
    FeedStreams();
    m_output->Render(out ? out : scratch, n);
    if (out) out += n * 2;
    frames -= n;
    ProcessNotifications();
  }
  return true;
}

CSoundChannel::~CSoundChannel() {
  CritSecGuard guard(SoundLock());
  // Without a path Play refuses every sound, so there is nothing to release.
  if (m_path < 0) return;
  // ReleaseSound answers null on success, so the loop goes on until no sound is left or a release
  // fails.
  while (m_current && !ReleaseSound(m_current)) {
  }
  // A sound whose release failed is dropped all the same.
  delete m_current;
  m_current = nullptr;
}

uint16_t CSoundChannel::GetPathType(uint16_t type) { return type; }

const char* CSoundChannel::Play(CSound* sound, uint32_t flags) {
  CritSecGuard guard(SoundLock());
  if (!sound) return LogSoundError(ERR_E_POINTER);
  // Download comes before anything on the channel changes, so an error here leaves nothing to
  // undo.
  if (const char* err = sound->Download(this)) return err;
  if (flags & CSoundDevice::kPlayLoop) sound->SetLooping(true);
  CSoundMixer* mixer = g_soundDevice ? g_soundDevice->GetMixer() : nullptr;
  if (!mixer || m_path < 0) {
    sound->Unload(this);
    return LogSoundError(ERR_DMUS_E_NOT_INIT);
  }
  // The flip makes a plain call secondary: flags 0 become 0x80, so kPlayPrimary is not set. Flags
  // 0x80 become 0, which is primary, and 0x180 becomes 0x100, a queued primary.
  const uint32_t segmentFlags = flags ^ CSoundDevice::kPlaySecondaryBit;
  uint32_t mixFlags = 0;
  if (!(segmentFlags & CSoundDevice::kPlaySecondaryBit)) mixFlags |= CSoundMixer::kPlayPrimary;
  if (segmentFlags & CSoundDevice::kPlayQueue) mixFlags |= CSoundMixer::kPlayQueue;
  const uint32_t voice =
      mixer->Play(sound->m_segment->GetSource(), static_cast<uint16_t>(m_path), mixFlags);
  if (voice == 0) {
    sound->Unload(this);
    return LogSoundError(ERR_E_OUTOFMEMORY);
  }
  sound->m_voice = voice;
  // The old sound is let go only after the new voice exists, so a failed Play leaves it current.
  // Playing the current sound again must not delete it, hence the comparison. A failing Unload is
  // ignored here, since the old sound has to go anyway.
  CSound* previous = m_current;
  m_current = sound;
  if (previous && previous != sound) {
    previous->Unload(this);
    delete previous;
  }
  return nullptr;
}

// When Unload fails the sound is not deleted and stays current, which leaves it to the caller:
// StopChannel and the destructor then delete it themselves.
const char* CSoundChannel::ReleaseSound(CSound* sound) {
  CritSecGuard guard(SoundLock());
  if (!sound) return nullptr;
  const char* err = sound->Unload(this);
  if (!err) {
    delete sound;
    if (m_current == sound) m_current = nullptr;
  }
  return err;
}

// The volume belongs to the mixer path and not to a sound, so it can be set on an idle channel and
// holds for the sounds played later.
const char* CSoundChannel::SetVolume(int32_t volume) {
  CritSecGuard guard(SoundLock());
  CSoundMixer* mixer = g_soundDevice ? g_soundDevice->GetMixer() : nullptr;
  if (!mixer || m_path < 0) return LogSoundError(ERR_DMUS_E_AUDIOPATHS_NOT_VALID);
  mixer->SetPathVolume(static_cast<uint16_t>(m_path), volume);
  return nullptr;
}

const char* CSoundChannel::SetPan(int32_t pan) {
  CritSecGuard guard(SoundLock());
  CSoundMixer* mixer = g_soundDevice ? g_soundDevice->GetMixer() : nullptr;
  if (!mixer || m_path < 0) return LogSoundError(ERR_DMUS_E_AUDIOPATHS_NOT_VALID);
  mixer->SetPathPan(static_cast<uint16_t>(m_path), pan);
  return nullptr;
}

CSound::CSound() { m_name[0] = 0; }

CSound::~CSound() {
  CritSecGuard guard(SoundLock());
  delete m_segment;
}

namespace {

// Compares the last four characters, so `ext` must be four long with its dot. The length test
// keeps the pointer inside names such as "" or "a".
bool HasExtension(const char* name, const char* ext) {
  const uint32_t length = StrLength(name);
  return length >= 4 && StrICompare(name + length - 4, ext) == 0;
}

}  // namespace

// The segment and the name are replaced only after a successful load; a failed Open leaves the
// sound as it was.
const char* CSound::Open(const char* name) {
  CritSecGuard guard(SoundLock());
  if (!name) name = "";
  ISoundStream* stream = nullptr;
  if (HasExtension(name, ".ogg")) {
    stream = new COggSoundStream(name, FILE_MODE_READ | FILE_MODE_SHARE_READ);
  } else if (HasExtension(name, ".wav")) {
    stream = new CFileSoundStream(
        name, FILE_MODE_READ | FILE_MODE_SHARE_READ | FILE_MODE_SHARE_WRITE);
  }
  if (!stream || !stream->IsOpen()) {
    GetLog()->Error("DirectMusic error: Cannot create stream: %s", name);
    if (stream) {
      // Streams are freed through their reference count, so a reference is taken first for Release
      // to drop.
      stream->AddRef();
      stream->Release();
    }
    return LogSoundError(ERR_E_FAIL);
  }
  stream->AddRef();
  CSoundSegment* segment = nullptr;
  const uint32_t limit = g_soundDevice ? g_soundDevice->GetPreloadLimit()
                                       : CSoundSegment::kDefaultPreloadLimit;
  const int32_t result = CSoundSegment::Load(stream, limit, &segment);
  // Given back before the result is tested, so success and failure both drop the reference.
  stream->Release();
  if (result != SOUND_OK) return LogSoundResult(result);
  delete m_segment;
  m_segment = segment;
  StrNCopy(m_name, name, kNameSize - 1);
  m_name[kNameSize - 1] = 0;
  // Registering the stream is what gets it refilled; short sounds decoded whole need no entry.
  if (segment->IsStreamed() && g_soundDevice) g_soundDevice->AddStream(segment->GetStreamSource());
  return nullptr;
}

const char* CSound::Download(CSoundChannel*) {
  CritSecGuard guard(SoundLock());
  if (!m_segment) return LogSoundError(ERR_E_POINTER);
  m_segment->Prefill();
  return nullptr;
}

// Frees nothing: the segment lives until the CSound is deleted. The answer only tells ReleaseSound
// whether it may delete the sound.
const char* CSound::Unload(CSoundChannel*) {
  CritSecGuard guard(SoundLock());
  return m_segment ? nullptr : LogSoundError(ERR_E_POINTER);
}

const char* CSound::SetLooping(bool loop) {
  CritSecGuard guard(SoundLock());
  if (!m_segment) return LogSoundError(ERR_E_POINTER);
  m_segment->SetLooping(loop);
  return nullptr;
}
