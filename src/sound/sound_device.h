// The sound device layer: channels that each play one sound at a time, the
// sounds they play, and the output they play into.
//
// `CSoundDevice` owns the output (os::AudioDevice), the software mixer
// (sound_mixer.h), a table of up to 100 channels and the stream thread that
// keeps streamed sounds decoded ahead of the mixer. Each channel owns one
// mixer path (its volume and pan) and its current sound. It knows nothing of
// sound types, priorities or map positions: the sound manager derives from
// it, creates the channels and decides what plays where.
//
// A `CSound` is created by its caller, opened (CSound::Open loads the file
// as a segment), handed to CSoundChannel::Play and from then on owned by the
// channel; when Play fails it stays the caller's. A channel is busy while it
// has a current sound: from Play until the sound's end has been delivered,
// until CSoundDevice::StopChannel, or until the next Play replaces it.
//
// Ends: the mixer reports voices that played to their end; the main thread
// delivers them in ProcessNotifications (the message pump calls
// SoundDevicePump), which calls OnSegmentNotification and then releases the
// ended sound from its channel. Nothing is delivered on another thread.
//
// Failures return error names that are the names of sound_result.h codes
// ("E_FAIL", ...) and are logged as "DirectMusic error: %s".
//
// Threads and locks: every operation below runs inside the sound lock
// (SoundLock, re-entrant); the stream thread takes it for each refill pass.
// The audio thread takes neither (the mixer has its own short lock).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/object.h"
#include "os/audio_device.h"

struct CritSec;
class CSoundChannel;
class CSound;
class CSoundDevice;
class CSoundMixer;
class CSoundSegment;
class CPcmStreamSource;
struct SoundDeviceThread;

// The device while it exists (set by its constructor, cleared at the end of
// its destructor).
extern CSoundDevice* g_soundDevice;

// The sound lock, usable from static initialisers until exit.
CritSec& SoundLock();

// Delivers the device's pending sound ends, when there is a device. The
// message pump calls this on every pass.
void SoundDevicePump();

class CSoundDevice : public CObject {
  DM_DECLARE_CLASS(CSoundDevice, CObject)

 public:
  static constexpr uint16_t kMaxChannels = 100;
  static constexpr int32_t kSampleRate = 44100;
  static constexpr uint32_t kStreamFillFrames = 8192;  // per stream and pass

  // Notification options of OnSegmentNotification.
  enum : uint32_t { kSegStart = 0, kSegEnd = 1, kSegAlmostEnd = 2, kSegLoop = 3, kSegAbort = 4 };
  // Play flags: bit 0x80 plays a primary sound (CSoundChannel::Play inverts
  // it), 0x100 queues a primary sound behind the one playing, bit 31 loops.
  enum : uint32_t { kPlaySecondaryBit = 0x80, kPlayQueue = 0x100, kPlayLoop = 0x80000000u };

  CSoundDevice();
  // Stops the stream thread, deletes every channel (stopping what plays),
  // closes the output and clears g_soundDevice.
  ~CSoundDevice() override;
  CSoundDevice(const CSoundDevice&) = delete;
  CSoundDevice& operator=(const CSoundDevice&) = delete;

  // Opens the output at kSampleRate (the null device under DM_HEADLESS=1,
  // when no audio device opens, or when asked), makes the mixer and, for a
  // real output, starts the stream thread. Null on success; "E_FAIL" when
  // the output cannot be opened (Sdl asked for), "E_INVALIDARG" on a second
  // call. Without a successful Init nothing plays.
  const char* Init(os::AudioBackend backend = os::AudioBackend::Auto);
  bool IsReady() const { return m_mixer != nullptr; }
  bool IsNullOutput() const;

  // A new idle channel without a path; this class makes a CSoundChannel.
  virtual CSoundChannel* CreateChannelObject(uint16_t type);
  // Appends `count` channels of the type, each with a mixer path of the
  // type's path code (GetPathType). Errors: "DMUS_E_NOT_INIT" before Init,
  // "E_INVALIDARG" for a path code that names no standard path, and
  // "E_OUTOFMEMORY" when the table is full (the channels that do not fit
  // are logged and not created). Channels made before a failure stay.
  virtual const char* CreateChannels(uint16_t type, int32_t count);
  // The first channel of the type (table order) without a current sound.
  virtual CSoundChannel* FindIdleChannel(uint16_t type);
  // The first channel whose current sound holds the segment.
  virtual CSoundChannel* FindChannelBySegment(const CSoundSegment* segment);
  // Stops and releases the current sound of the channel in slot `index`
  // (0..100; slot 100 is the closing empty entry), if there is one.
  virtual void StopChannel(uint32_t index);
  // StopChannel for every slot whose channel has the type.
  virtual void StopChannelsOfType(uint16_t type);
  // Called for every delivered end (option kSegEnd) before the ended sound
  // is released. Channel and sound are null when the sound that ended is no
  // channel's current sound any more. Empty in this class.
  virtual void OnSegmentNotification(uint32_t option, CSoundChannel* channel, CSound* sound);
  // The channel whose current sound plays as the mixer voice `voice`, and
  // that sound; both null when there is none.
  void FindChannelAndSound(uint32_t voice, CSoundChannel** channelOut, CSound** soundOut);

  // Main thread: delivers the ends the mixer reported (see above).
  void ProcessNotifications();
  // One refill pass over the streamed sounds (the stream thread's work);
  // forgets streams that nothing plays or holds any more.
  void FeedStreams(uint32_t maxFramesPerStream = kStreamFillFrames);
  // The null output only: advances the sound by `frames` frames in steps of
  // at most 1024 (a refill pass, mixing into `out` when given, which needs
  // room for frames * 2 samples, and ProcessNotifications each). False on a
  // real output or before Init.
  bool Step(uint32_t frames, int16_t* out = nullptr);

  // A streamed sound for the stream thread to keep filled.
  void AddStream(const std::shared_ptr<CPcmStreamSource>& stream);
  uint32_t GetStreamCount() const;
  // Decoded bytes up to which CSound::Open loads a sound whole (larger ones
  // are streamed).
  void SetPreloadLimit(uint32_t bytes) { m_preloadLimit = bytes; }
  uint32_t GetPreloadLimit() const { return m_preloadLimit; }

  CSoundMixer* GetMixer() const { return m_mixer; }
  // The channel in a slot, or null (slots 0..100).
  CSoundChannel* GetChannel(uint32_t index) const;
  uint16_t GetChannelTableCount() const;

 protected:
  CSoundMixer* m_mixer = nullptr;
  os::AudioDevice* m_output = nullptr;
  CSoundChannel* m_channels[kMaxChannels + 1] = {};
  SoundDeviceThread* m_thread = nullptr;
  uint32_t m_preloadLimit;
};

class CSoundChannel : public CObject {
  DM_DECLARE_CLASS(CSoundChannel, CObject)

 public:
  CSoundChannel() = default;
  // Releases the current sound and gives the path back.
  ~CSoundChannel() override;
  CSoundChannel(const CSoundChannel&) = delete;
  CSoundChannel& operator=(const CSoundChannel&) = delete;

  // The path code of a type: a code of 30000 or more stands for standard
  // path code - 30000, a smaller one is the standard path code itself. This
  // class answers the type.
  virtual uint16_t GetPathType(uint16_t type);

  // Plays the opened sound (see the flags of CSoundDevice): the sound
  // becomes the channel's current sound and the one held before is
  // released. Whatever played on the channel's path stops, unless a queued
  // primary sound waits for it. Errors: the sound's Download error,
  // "DMUS_E_NOT_INIT" without a device, "E_OUTOFMEMORY" when every mixer
  // voice is busy; the channel is then unchanged and the sound the caller's.
  const char* Play(CSound* sound, uint32_t flags);
  // Destroys the sound and clears the current sound; null for a null sound.
  const char* ReleaseSound(CSound* sound);
  // Volume of the path in hundredths of a decibel (0 full, negative
  // quieter); pan from -10000 (left) to 10000 (right).
  const char* SetVolume(int32_t volume);
  const char* SetPan(int32_t pan);

  CSound* GetCurrentSound() const { return m_current; }
  uint16_t GetType() const { return m_type; }
  int32_t GetPath() const { return m_path; }

 private:
  friend class CSoundDevice;
  int32_t m_path = -1;  // mixer path, -1 before the device gives one
  CSound* m_current = nullptr;
  uint16_t m_type = 0;
};

class CSound : public CObject {
  DM_DECLARE_CLASS(CSound, CObject)

 public:
  static constexpr uint32_t kNameSize = 250;

  CSound();
  // Releases the segment; a voice that still plays keeps playing to its end.
  ~CSound() override;
  CSound(const CSound&) = delete;
  CSound& operator=(const CSound&) = delete;

  // Loads the file: ".ogg" and ".wav" names (any case) through the matching
  // stream. An unknown extension, a missing file or an Ogg file the decoder
  // refuses logs "DirectMusic error: Cannot create stream: %s" and gives
  // "E_FAIL"; a file the loader refuses gives its result name. Names are cut
  // to 249 characters.
  virtual const char* Open(const char* name);
  // Readies the segment for the channel (a streamed sound decodes its first
  // part). "E_POINTER" without a segment.
  virtual const char* Download(CSoundChannel* channel);
  virtual const char* Unload(CSoundChannel* channel);
  // Loops the segment forever, or not; before Play. "E_POINTER" without a
  // segment.
  virtual const char* SetLooping(bool loop);

  CSoundSegment* GetSegment() const { return m_segment; }
  // The mixer voice of the last Play (0 before).
  uint32_t GetVoice() const { return m_voice; }
  const char* GetName() const { return m_name; }

 private:
  friend class CSoundChannel;
  friend class CSoundDevice;
  CSoundSegment* m_segment = nullptr;
  uint32_t m_voice = 0;
  char m_name[kNameSize];
};
