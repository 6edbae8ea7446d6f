/*
 * Runs the device layer on the null output, where no thread plays or refills and sound moves on
 * only when a test calls Step or mixes by hand. That makes each end fall in a known step, so the
 * tests can compare exact samples, voices and notifications. The fixture writes its sound files
 * into a temporary directory and makes it the working directory, so tests open them by bare name.
 * A sound that was played belongs to its channel, and the fixture deletes the device, which
 * releases whatever is left.
 */
#include "sound/sound_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "sound/sound_mixer.h"
#include "sound/sound_result.h"
#include "sound/sound_segment.h"
#include "sound/sound_test_support.h"
#include "testsupport/temp_dir.h"

namespace {

// Type 8 has a standard path code of its own (dynamic stereo), type 1 too.
constexpr uint16_t kType = 8;

// Keeps every notification for later checks. The voice number is copied at once because the device
// deletes the ended sound right after the handler returns; from then on the `sound` pointer in a
// note may only be compared, not followed.
class RecordingDevice : public CSoundDevice {
 public:
  struct Note {
    uint32_t option;
    CSoundChannel* channel;
    CSound* sound;
    uint32_t voice;
  };
  void OnSegmentNotification(uint32_t option, CSoundChannel* channel, CSound* sound) override {
    notes.push_back({option, channel, sound, sound ? sound->GetVoice() : 0});
  }
  std::vector<Note> notes;
};

class SoundDeviceTest : public ::testing::Test {
 protected:
  SoundDeviceTest() : m_chdir(m_dir.Path()) {
    FileMountTableInit(4);
    EXPECT_EQ(MountWin32FileService(), nullptr);
    // 3000 mono frames at the device's own rate, each sample 1000, so the end falls after exactly
    // 3000 output frames and the level is easy to check. The noise file has half the device's rate
    // and lasts twice as many output frames as it holds.
    m_dir.Write("short.wav", soundtest::MakeWav(1, 44100, 16, std::vector<int16_t>(3000, 1000)));
    m_dir.Write("noise.wav", soundtest::MakeWav(2, 22050, 16, soundtest::Noise(2, 100000, 9)));
  }
  ~SoundDeviceTest() override {
    // The device goes before the mount table, so its sounds are closed while the file services
    // still exist. A test that deletes the device itself sets m_device to null, which makes this
    // delete harmless.
    delete m_device;
    FileMountTableFree();
  }
  RecordingDevice* Start() {
    m_device = new RecordingDevice();
    EXPECT_EQ(m_device->Init(os::AudioBackend::Null), nullptr);
    return m_device;
  }
  // A new opened sound, or null.
  static CSound* Opened(const char* name) {
    auto* sound = new CSound();
    // Open answers null on success, so a true value here is an error name.
    if (sound->Open(name)) {
      delete sound;
      return nullptr;
    }
    return sound;
  }
  // Plays a file on the channel in slot 0 and renders it whole.
  std::vector<int16_t> Render(const char* name, uint32_t frames, uint32_t flags = 0) {
    CSound* sound = Opened(name);
    EXPECT_NE(sound, nullptr);
    if (!sound) return {};
    // From here the channel owns the sound, and the device deletes it if its end falls within the
    // rendered frames. Callers must therefore look at the channel afterwards, not at the sound.
    EXPECT_EQ(m_device->GetChannel(0)->Play(sound, flags), nullptr);
    std::vector<int16_t> out(frames * 2);
    m_device->Step(frames, out.data());
    return out;
  }

  // Must be declared before m_chdir, which is built from its path; members are constructed in this
  // order and destroyed in the reverse one.
  TempDir m_dir;
  ScopedChdir m_chdir;
  RecordingDevice* m_device = nullptr;
};

TEST_F(SoundDeviceTest, InitOpensTheNullOutputOnce) {
  RecordingDevice* device = new RecordingDevice();
  // Stored in the fixture at once, so that a failing ASSERT below still gets the device deleted.
  m_device = device;
  EXPECT_EQ(g_soundDevice, device);
  // Without a mixer Step answers false and CreateChannels reports that Init is missing.
  EXPECT_FALSE(device->Step(10));
  EXPECT_EQ(device->CreateChannels(kType, 1), ERR_DMUS_E_NOT_INIT);
  ASSERT_EQ(device->Init(os::AudioBackend::Null), nullptr);
  EXPECT_TRUE(device->IsNullOutput());
  EXPECT_EQ(device->Init(os::AudioBackend::Null), ERR_E_INVALIDARG);
  EXPECT_TRUE(device->Step(10));
  delete device;
  m_device = nullptr;
  EXPECT_EQ(g_soundDevice, nullptr);
}

TEST_F(SoundDeviceTest, ChannelTableStopsAtAHundred) {
  Start();
  EXPECT_EQ(m_device->CreateChannels(kType, 60), nullptr);
  // Only 40 of the 50 fit beside the first 60. They stay in slots 60 to 99 although the call
  // reports an error.
  EXPECT_EQ(m_device->CreateChannels(1, 50), ERR_E_OUTOFMEMORY);
  EXPECT_EQ(m_device->GetChannelTableCount(), 100);
  EXPECT_EQ(m_device->GetChannel(59)->GetType(), kType);
  EXPECT_EQ(m_device->GetChannel(60)->GetType(), 1);
  EXPECT_EQ(m_device->GetChannel(99)->GetPath(), 99);
  EXPECT_EQ(m_device->GetChannel(100), nullptr);
  EXPECT_EQ(m_device->GetChannel(5000), nullptr);
}

TEST_F(SoundDeviceTest, AChannelNeedsAStandardPath) {
  Start();
  // The path code is checked before a channel enters the table, so the first of the two fails the
  // call and the count stays 0.
  EXPECT_EQ(m_device->CreateChannels(4, 2), ERR_E_INVALIDARG);  // path code 4 names no path
  EXPECT_EQ(m_device->GetChannelTableCount(), 0);
  EXPECT_EQ(m_device->CreateChannels(7, 2), nullptr);
  // Both channels of type 7 are idle, and the search takes the lower slot.
  EXPECT_EQ(m_device->FindIdleChannel(7), m_device->GetChannel(0));
  EXPECT_EQ(m_device->FindIdleChannel(8), nullptr);
}

TEST_F(SoundDeviceTest, OpenChoosesTheStreamByExtensionInAnyCase) {
  Start();
  m_dir.Write("UP.WAV", soundtest::MakeWav(1, 8000, 8, {1, 2, 3}));
  m_dir.Write("tone.OGG", soundtest::EncodeOgg(1, 8000, soundtest::Tone(1, 8000, 800, 300)));
  m_dir.Write("bad.wav", "RIFF....WAVE");
  m_dir.Write("deep.wav", "RIFF" + std::string("\x24\0\0\0", 4) + "WAVEfmt " +
                              std::string("\x10\0\0\0\1\0\1\0\x40\x1f\0\0\0\0\0\0\3\0\x18\0", 20) +
                              "data" + std::string(4, '\0'));
  m_dir.Write("sound.mp3", "ID3");
  ASSERT_EQ(GetLog()->Open("log.txt"), nullptr);
  // Two kinds of failure are told apart: a name without a usable stream gives E_FAIL, while a file
  // that opens but is refused by the loader gives the loader's own result name.
  struct Case {
    const char* name;
    const char* error;
  } cases[] = {
      {"UP.WAV", nullptr},
      {"tone.OGG", nullptr},
      {"sound.mp3", ERR_E_FAIL},
      {"missing.wav", ERR_E_FAIL},
      {"missing.ogg", ERR_E_FAIL},
      {"bad.wav", ERR_DMUS_E_INVALIDFILE},
      {"deep.wav", ERR_DMUS_E_UNSUPPORTED_STREAM},
      {"", ERR_E_FAIL},
  };
  for (const Case& c : cases) {
    // A new sound for each case, so the segment check below cannot see one left by an earlier
    // case. It may live on the stack because it is never played and so never handed to a channel.
    CSound sound;
    EXPECT_EQ(sound.Open(c.name), c.error) << c.name;
    EXPECT_EQ(sound.GetSegment() != nullptr, c.error == nullptr) << c.name;
  }
  GetLog()->Close();
  // The log is read back only after Close.
  const std::string log = m_dir.Read("log.txt");
  EXPECT_NE(log.find("DirectMusic error: Cannot create stream: sound.mp3"), std::string::npos);
  EXPECT_NE(log.find("DirectMusic error: E_FAIL"), std::string::npos);
  EXPECT_NE(log.find("DirectMusic error: DMUS_E_INVALIDFILE"), std::string::npos);
  // A sound without a segment cannot be readied.
  CSound empty;
  EXPECT_EQ(empty.Download(nullptr), ERR_E_POINTER);
  EXPECT_EQ(empty.SetLooping(true), ERR_E_POINTER);
}

TEST_F(SoundDeviceTest, LongNamesAreCut) {
  Start();
  const std::string folder(240, 'f');
  m_dir.Write(folder + "/a.wav", soundtest::MakeWav(1, 8000, 16, {1}));
  CSound sound;
  ASSERT_EQ(sound.Open((folder + "/a.wav").c_str()), nullptr);
  EXPECT_EQ(std::string(sound.GetName()), (folder + "/a.wav").substr(0, 249));
}

TEST_F(SoundDeviceTest, AnEndedSoundIsDeliveredAndReleasedOnTheMainThread) {
  Start();
  ASSERT_EQ(m_device->CreateChannels(kType, 2), nullptr);
  CSoundChannel* channel = m_device->GetChannel(0);
  CSound* sound = Opened("short.wav");
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(channel->Play(sound, 0), nullptr);
  EXPECT_EQ(channel->GetCurrentSound(), sound);
  EXPECT_EQ(m_device->FindIdleChannel(kType), m_device->GetChannel(1));
  EXPECT_EQ(m_device->FindChannelBySegment(sound->GetSegment()), channel);
  const uint32_t voice = sound->GetVoice();
  std::vector<int16_t> out(2000 * 2);
  // Runs as steps of 1024 and 976 frames, which leaves 1000 of the sound's 3000 frames to play, so
  // no end may be noted yet.
  m_device->Step(2000, out.data());
  EXPECT_EQ(out[0], 1000);
  EXPECT_TRUE(m_device->notes.empty());
  // The end comes in a later step; the mixer alone does not release it.
  m_device->GetMixer()->Mix(out.data(), 2000);
  EXPECT_EQ(channel->GetCurrentSound(), sound);
  m_device->ProcessNotifications();
  ASSERT_EQ(m_device->notes.size(), 1u);
  EXPECT_EQ(m_device->notes[0].option, CSoundDevice::kSegEnd);
  EXPECT_EQ(m_device->notes[0].channel, channel);
  // The note's own copy of the number is compared, since the sound has been deleted by now.
  EXPECT_EQ(m_device->notes[0].voice, voice);
  EXPECT_EQ(channel->GetCurrentSound(), nullptr);
}

TEST_F(SoundDeviceTest, AnEndOfASoundNoChannelHoldsIsDeliveredWithoutChannel) {
  Start();
  ASSERT_EQ(m_device->CreateChannels(1, 1), nullptr);
  CSoundChannel* channel = m_device->GetChannel(0);
  CSound* first = Opened("short.wav");
  CSound* queued = Opened("short.wav");
  // Primary (bit 0x80), then a queued primary: the first goes on playing
  // although the channel now holds the queued one.
  ASSERT_EQ(channel->Play(first, 0x80), nullptr);
  const uint32_t firstVoice = first->GetVoice();
  // The second Play deletes the CSound of the first, but the voice goes on to its end. `first`
  // must not be used after this line, which is why its voice number was saved above.
  ASSERT_EQ(channel->Play(queued, 0x80 | CSoundDevice::kPlayQueue), nullptr);
  EXPECT_EQ(channel->GetCurrentSound(), queued);
  EXPECT_TRUE(m_device->GetMixer()->IsActive(firstVoice));
  EXPECT_TRUE(m_device->GetMixer()->IsWaiting(queued->GetVoice()));
  // Three steps of 1024 frames pass the end of the first sound at 3000. Its voice is no longer
  // that of the current sound, so the note carries two nulls and the queued sound is kept.
  m_device->Step(3072);
  ASSERT_EQ(m_device->notes.size(), 1u);
  EXPECT_EQ(m_device->notes[0].channel, nullptr);
  EXPECT_EQ(m_device->notes[0].sound, nullptr);
  EXPECT_EQ(channel->GetCurrentSound(), queued);  // nothing released
  // 4096 more frames are enough for the queued sound's 3000. Its voice is the channel's current
  // one, so this end names the channel and frees it.
  m_device->Step(4096);
  ASSERT_EQ(m_device->notes.size(), 2u);
  EXPECT_EQ(m_device->notes[1].channel, channel);
  EXPECT_EQ(channel->GetCurrentSound(), nullptr);
}

TEST_F(SoundDeviceTest, StopChannelReleasesWithoutAnEnd) {
  Start();
  ASSERT_EQ(m_device->CreateChannels(kType, 2), nullptr);
  // Three calls that must do nothing: a channel without a sound, the empty closing slot and an
  // index beyond the table.
  m_device->StopChannel(1);    // idle
  m_device->StopChannel(100);  // the closing empty slot
  m_device->StopChannel(7000);
  CSound* sound = Opened("short.wav");
  ASSERT_EQ(m_device->GetChannel(1)->Play(sound, 0), nullptr);
  m_device->StopChannelsOfType(kType);
  EXPECT_EQ(m_device->GetChannel(1)->GetCurrentSound(), nullptr);
  EXPECT_EQ(m_device->GetMixer()->ActiveVoiceCount(), 0u);
  // Far more than the 3000 frames the sound would have lasted, so an end that was still on its way
  // would show up in the notes.
  m_device->Step(8192);
  EXPECT_TRUE(m_device->notes.empty());
}

TEST_F(SoundDeviceTest, PlayingReplacesTheChannelsSoundAndVolumeAndPanReachTheMix) {
  Start();
  ASSERT_EQ(m_device->CreateChannels(kType, 1), nullptr);
  CSoundChannel* channel = m_device->GetChannel(0);
  // Set while the channel is idle; the path keeps both values for the sounds played afterwards.
  ASSERT_EQ(channel->SetVolume(-600), nullptr);
  ASSERT_EQ(channel->SetPan(-10000), nullptr);  // full left: the right side is silent
  CSound* a = Opened("short.wav");
  ASSERT_EQ(channel->Play(a, 0), nullptr);
  // Saved before the next Play, which deletes `a`.
  const uint32_t voiceA = a->GetVoice();
  CSound* b = Opened("short.wav");
  ASSERT_EQ(channel->Play(b, 0), nullptr);  // a is released and its voice stopped
  EXPECT_FALSE(m_device->GetMixer()->IsActive(voiceA));
  EXPECT_EQ(channel->GetCurrentSound(), b);
  std::vector<int16_t> out(2);
  m_device->Step(1, out.data());
  // The gain is a fraction of 65536, so a gain of 65536 would leave the sample at 1000; the shift
  // by 16 brings the product back to sample range.
  EXPECT_EQ(out[0], (1000 * int32_t(CSoundMixer::GainFromVolume(-600))) >> 16);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(channel->Play(nullptr, 0), ERR_E_POINTER);
  // Never given a path by CreateChannels, so the call fails even though a device exists.
  CSoundChannel loose;
  EXPECT_EQ(loose.SetVolume(0), ERR_DMUS_E_AUDIOPATHS_NOT_VALID);
}

TEST_F(SoundDeviceTest, StreamedSoundsPlayLikeSoundsInMemory) {
  Start();
  ASSERT_EQ(m_device->CreateChannels(kType, 1), nullptr);
  // 100000 frames at 22050 Hz become 200000 at 44100 Hz, which leaves 10000 frames of silence. The
  // comparison thus covers the end of the sound as well.
  const uint32_t frames = 210000;  // the noise at twice its rate, and silence
  const std::vector<int16_t> inMemory = Render("noise.wav", frames);
  EXPECT_EQ(m_device->GetStreamCount(), 0u);
  // A limit of 0 makes the same file stream, so the two renders differ only in how the samples
  // reach the mixer.
  m_device->SetPreloadLimit(0);
  const std::vector<int16_t> streamed = Render("noise.wav", frames);
  EXPECT_EQ(streamed, inMemory);
  EXPECT_EQ(m_device->GetChannel(0)->GetCurrentSound(), nullptr);  // ended, released
  // The list drops a stream only during a refill pass, so one is run after the sound has been
  // released.
  m_device->FeedStreams();
  EXPECT_EQ(m_device->GetStreamCount(), 0u);  // forgotten once nothing holds it
}

TEST_F(SoundDeviceTest, StreamedOggLoopsThroughItsRing) {
  Start();
  ASSERT_EQ(m_device->CreateChannels(kType, 1), nullptr);
  m_dir.Write("loop.ogg", soundtest::EncodeOgg(1, 44100, soundtest::Tone(1, 44100, 5000, 441)));
  const std::vector<int16_t> once = Render("loop.ogg", 5000);
  // Frees the channel whether or not the end of the 5000 frames has been delivered yet.
  m_device->StopChannel(0);
  m_device->SetPreloadLimit(0);
  // 12000 frames are two full rounds of 5000 and 2000 frames of a third, so the join is crossed
  // twice.
  const std::vector<int16_t> looped = Render("loop.ogg", 12000, CSoundDevice::kPlayLoop);
  EXPECT_EQ(m_device->GetStreamCount(), 1u);
  for (uint32_t i = 0; i < 12000; ++i) {
    // Compares left samples: output frame 7000, for example, must equal frame 2000 of the single
    // play.
    ASSERT_EQ(looped[2 * i], once[2 * (i % 5000)]) << i;
  }
  EXPECT_NE(m_device->GetChannel(0)->GetCurrentSound(), nullptr);  // still looping
}

TEST_F(SoundDeviceTest, DestroyingTheDeviceStopsWhatPlays) {
  Start();
  ASSERT_EQ(m_device->CreateChannels(kType, 3), nullptr);
  m_device->SetPreloadLimit(0);
  for (uint32_t i = 0; i < 3; ++i) {
    // Looping sounds never end by themselves, so all three still play when the device is deleted.
    // The channels own them, and the test has nothing else to free.
    ASSERT_EQ(m_device->GetChannel(i)->Play(Opened("noise.wav"), CSoundDevice::kPlayLoop), nullptr);
  }
  m_device->Step(4096);
  delete m_device;
  m_device = nullptr;
  EXPECT_EQ(g_soundDevice, nullptr);
}

}  // namespace
