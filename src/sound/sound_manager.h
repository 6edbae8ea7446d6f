// The sound manager: the one object through which the game plays sounds.
//
// `CZNSoundManager` derives from the sound device (sound_device.h). It reads
// [SoundConfig] and [SoundChannels] of "Config.ini", creates the channels of
// each sound type, loads the sound entities of "data/sound entities"
// (sound_entity.h) and plays a sound file or entity by name on a channel of
// its type, with a volume and pan that follow the sound's map position
// relative to the visible part of the map.
//
// Sound types index per-type tables of 20 entries (type volumes, enabled
// flags); a type of 20 or more is taken as type 0, which no channel has.
// Volumes are hundredths of a decibel (0 full, -1000 the quietest a
// position or type volume gives); pans run from -10000 to 10000.
//
// Main thread only. PlaySound holds the sound lock for the whole call.
#pragma once

#include <cstdint>

#include "foundation/random.h"
#include "sound/sound_device.h"

struct TRect;
class CZNSoundEntity;

extern const char ERR_UNKNOWNSOUNDFILEEXT[];  // "UNKNOWNSOUNDFILEEXT"
extern const char ERR_INVALIDSOUND[];         // "INVALIDSOUND"

// The map view as sound sees it. The map view registers its implementation
// with SetSoundView when it exists and removes it (null) when it goes;
// without one, sounds play as if centred and ambient sounds rest.
class CSoundView {
 public:
  // The view's rectangle in screen coordinates (inclusive edges); false
  // when there is no map view.
  virtual bool GetViewRect(TRect* rect) = 0;
  // Converts a screen rectangle into map coordinates; x stays as it is.
  virtual void ScreenRectToMap(TRect* rect) = 0;

 protected:
  CSoundView() = default;
  ~CSoundView() = default;
};
void SetSoundView(CSoundView* view);
CSoundView* GetSoundView();

// Channels of type 1 (music) get the shared stereo path with reverb (path
// code 30001), all others the dynamic stereo path (30008).
class CZNSoundChannel : public CSoundChannel {
  DM_DECLARE_CLASS(CZNSoundChannel, CSoundChannel)

 public:
  uint16_t GetPathType(uint16_t type) override;
};

// A sound with what the manager records about it.
class CZNSound : public CSound {
  DM_DECLARE_CLASS(CZNSound, CSound)

 public:
  // Records the flag, then loops the segment.
  const char* SetLooping(bool loop) override;
  // x = -1 means not positional.
  void SetPosition(int32_t x, int32_t y);
  void SetPriority(uint16_t priority) { m_priority = priority; }
  void SetType(uint16_t type) { m_type = type; }
  void SetChannelIndex(uint16_t index) { m_channelIndex = index; }

  bool IsPositional() const { return m_positional != 0; }
  int32_t GetX() const { return m_x; }
  int32_t GetY() const { return m_y; }
  uint16_t GetPriority() const { return m_priority; }
  uint16_t GetType() const { return m_type; }
  uint16_t GetChannelIndex() const { return m_channelIndex; }
  bool IsLooping() const { return m_looping != 0; }

 private:
  int32_t m_positional = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  uint16_t m_channelIndex = 0xFFFF;
  uint16_t m_priority = 0xFFFF;
  uint16_t m_type = 0;
  int32_t m_looping = 0;
};

class CZNSoundManager;
// The manager while it exists (set by its constructor, cleared by its
// destructor).
extern CZNSoundManager* g_soundManager;

class CZNSoundManager : public CSoundDevice {
  DM_DECLARE_CLASS(CZNSoundManager, CSoundDevice)

 public:
  static constexpr uint32_t kTypeSlots = 20;
  static constexpr uint32_t kMaxEntities = 1000;
  static constexpr uint16_t kNoChannel = 0xFFFF;
  // PlaySound flags besides those of CSoundDevice.
  static constexpr uint32_t kPlayMusicQueue = 0x100;  // type 1: first music channel, queued

  // Reads "Config.ini" and, unless [SoundConfig] Sound is 0, opens the
  // output (`backend`) and sets everything up; otherwise sound stays off.
  explicit CZNSoundManager(os::AudioBackend backend = os::AudioBackend::Auto);
  // Deletes the entities; the device then stops and releases everything.
  ~CZNSoundManager() override;

  // Plays a sound file (".wav", ".ogg") or entity (a name without
  // extension, or with ".xml") on a channel of its type. Priority and type
  // 0 take the entity's; x = -1 is not positional; flags: bit 31 loops,
  // bit 8 with type 1 queues the music on the first music channel; volume
  // in percent. Null when the sound plays and also when it is skipped (sound
  // off, type disabled, no channel, silence picked); otherwise
  // "UNKNOWNSOUNDFILEEXT", "INVALIDSOUND" (logged "Error creating sound:
  // %s") or CSoundChannel::Play's error.
  const char* PlaySound(const char* name, uint16_t priority, uint16_t type, int32_t x, int32_t y,
                        uint32_t flags, uint16_t volumePercent);
  // CSoundDevice::StopChannel for slots 0 to 100.
  void StopAllChannels();
  // Percentage for the type; reaches playing sounds at the next recalc.
  void SetTypeVolume(uint16_t type, uint16_t percent);
  // Clearing stops every channel of the type; later requests of a disabled
  // type are skipped.
  void EnableType(uint16_t type, bool enabled);
  void SetReverseSpeakers(bool reverse);
  // Recomputes the volume and pan of the playing sounds (the map view calls
  // it after every move).
  void RecalcVolumeAndPan();
  // Channels of the type that have a current sound.
  virtual uint16_t CountPlaying(uint16_t type);
  // Volume and pan of a map position for the current view (always true).
  bool GetPositionalVolumePan(int32_t x, int32_t y, int32_t* volumeOut, int32_t* panOut);
  // A table slot for a sound of the type, or kNoChannel. When every channel
  // of a configured type is busy, `steal` gives the type's last channel.
  // The priority is not used.
  uint16_t FindFreeChannel(uint16_t priority, uint16_t type, bool steal);
  void LoadSoundEntities();

  // "Highest", "UI", ... (any case), a decimal number, or a name or number
  // followed by "+ n" / "- n"; null or unknown names give 0xFFFF (-1).
  static uint16_t ParsePriority(const char* text);
  // A type name (any case) or a decimal number; 0 otherwise.
  static uint16_t ParseType(const char* text);
  // Leading blanks, an optional sign and decimal digits, as the C library's
  // atol but saturating at the 32-bit limits; 0 without digits.
  static int32_t ParseDecimal(const char* text);

  bool IsSoundOn() const { return m_entities != nullptr; }
  bool GetMusicFlag() const { return m_music != 0; }
  bool GetReverseSpeakers() const { return m_reverseSpeakers != 0; }
  uint16_t GetChannelCount() const { return m_channelCount; }
  uint32_t GetEntityCount() const { return m_entityCount; }
  CZNSoundEntity* GetEntity(uint32_t index) const;
  CZNSoundEntity* FindEntity(const char* name) const;
  uint16_t GetTypeVolume(uint16_t type) const;
  bool IsTypeEnabled(uint16_t type) const;
  // Configured channels of a type (0 for types not in the type table).
  int32_t GetTypeChannelCount(uint16_t type) const;
  // The local generator of entity picks (never the game's).
  CRandom& GetRandom() { return m_random; }

 protected:
  CSoundChannel* CreateChannelObject(uint16_t type) override;
  void OnSegmentNotification(uint32_t option, CSoundChannel* channel, CSound* sound) override;

 private:
  void ReadChannelConfig(class CHashIni* ini);
  uint16_t FirstChannelOfType(uint16_t type) const;

  uint32_t m_entityCount = 0;
  CZNSoundEntity** m_entities = nullptr;  // kMaxEntities pointers; null while sound is off
  uint16_t m_channelCount = 0;
  int32_t m_reverseSpeakers = 0;
  int32_t m_music = 0;
  uint16_t m_typeVolume[kTypeSlots];
  int32_t m_typeEnabled[kTypeSlots];
  int32_t m_typeChannels[kTypeSlots];  // configured channels per type
  CRandom m_random;
};
