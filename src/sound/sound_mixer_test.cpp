/*
 * Drives CSoundMixer on a single thread with short hand-made sources and checks exact samples and
 * voice states. Apart from the gain table, each test builds its own mixer, starts voices with
 * Play, pulls frames with Mix and then asks IsActive, IsWaiting and TakeEnded what became of them.
 * The order of calls matters: a voice runs out inside Mix, so its end can be collected only after
 * the Mix call that consumed its last frame.
 */
#include "sound/sound_mixer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Serves as the output rate and as the default source rate, so a voice steps exactly one source
// frame per output frame and the expected samples equal the input.
constexpr uint32_t kRate = 44100;

std::shared_ptr<CPcmBufferSource> Mono(std::vector<int16_t> samples, uint32_t rate = kRate) {
  return std::make_shared<CPcmBufferSource>(1, rate, std::move(samples));
}

// Mixes `frames` frames and answers the left channel (right when asked).
std::vector<int32_t> MixChannel(CSoundMixer& mixer, uint32_t frames, int channel = 0) {
  // The buffer starts with a non-zero pattern, so frames that Mix failed to overwrite would show
  // up as 21845 instead of passing for silence.
  std::vector<int16_t> out(frames * 2, 0x5555);
  mixer.Mix(out.data(), frames);
  std::vector<int32_t> side(frames);
  for (uint32_t i = 0; i < frames; ++i) side[i] = out[2 * i + channel];
  return side;
}

// The gains are rounded to the nearest integer: -600 gives 10^(-0.3) * 65536 = 32845.8, hence
// 32846, and -2000 gives 6553.6, hence 6554. The cases at 500 and -20000 check that values beyond
// both ends are held at full gain and at silence.
TEST(SoundMixer, GainFollowsHundredthsOfADecibel) {
  struct Case {
    int32_t volume;
    uint32_t gain;
  } cases[] = {
      {0, 65536}, {500, 65536}, {-600, 32846}, {-2000, 6554}, {-6000, 66}, {-10000, 0}, {-20000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSoundMixer::GainFromVolume(c.volume), c.gain) << c.volume;
  }
}

TEST(SoundMixer, SameRateMonoPlaysEveryFrameOnBothSidesThenEnds) {
  CSoundMixer mixer(kRate);
  const uint32_t id = mixer.Play(Mono({100, -200, 300, 32767}), 0, 0);
  ASSERT_NE(id, 0u);
  std::vector<int16_t> out(8 * 2);
  // Asks for twice as many frames as the source has, so the same pass must play the last sample,
  // fill the rest with silence and retire the voice.
  mixer.Mix(out.data(), 8);
  const std::vector<int16_t> expected = {100, 100, -200, -200, 300, 300, 32767, 32767,
                                         0,   0,   0,    0,    0,   0,   0,     0};
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(mixer.IsActive(id));
  uint32_t ended[4];
  ASSERT_EQ(mixer.TakeEnded(ended, 4), 1u);
  EXPECT_EQ(ended[0], id);
  EXPECT_EQ(mixer.TakeEnded(ended, 4), 0u);  // reported once
}

TEST(SoundMixer, LowerRatesAreInterpolatedLinearly) {
  CSoundMixer mixer(kRate);
  mixer.Play(Mono({0, 1000, 3000}, kRate / 2), 0, 0);
  // At half the output rate each step moves 0.5 source frames, so the positions are 0, 0.5, 1,
  // 1.5, 2 and 2.5. The value at 1.5 is (1000 + 3000) / 2 = 2000. At 2.5 no next frame exists to
  // blend with, so the last one is held.
  EXPECT_EQ(MixChannel(mixer, 8), (std::vector<int32_t>{0, 500, 1000, 2000, 3000, 3000, 0, 0}));
}

TEST(SoundMixer, VolumeAndPanGainEachSide) {
  CSoundMixer mixer(kRate);
  mixer.SetPathVolume(3, -600);
  mixer.SetPathPan(3, 600);  // right: the left side loses another 6 dB
  mixer.Play(Mono({10000, 10000}), 3, 0);
  std::vector<int16_t> out(4);
  mixer.Mix(out.data(), 2);
  // The expected values repeat the 16.16 multiplication and its truncating shift: 10000 * 32846 >>
  // 16 is 5011. The left side adds volume and pan loss, -600 - 600 = -1200, and comes to 2511.
  const int32_t half = (10000 * int32_t(CSoundMixer::GainFromVolume(-600))) >> 16;
  const int32_t quarter = (10000 * int32_t(CSoundMixer::GainFromVolume(-1200))) >> 16;
  EXPECT_EQ(out[0], quarter);
  EXPECT_EQ(out[1], half);
  EXPECT_EQ(mixer.GetPathVolume(3), -600);
  mixer.SetPathVolume(3, 250);     // above full counts as full
  mixer.SetPathPan(3, -25000);     // limited to full left
  EXPECT_EQ(mixer.GetPathVolume(3), 0);
  EXPECT_EQ(mixer.GetPathPan(3), -10000);
}

TEST(SoundMixer, StereoSourcesKeepTheirSidesAndTheSumIsClamped) {
  CSoundMixer mixer(kRate);
  auto stereo = std::make_shared<CPcmBufferSource>(2, kRate, std::vector<int16_t>{1000, -1000});
  mixer.Play(stereo, 0, 0);
  mixer.Play(Mono({30000}), 1, 0);
  mixer.Play(Mono({30000}), 2, 0);
  // Three voices on separate paths sum to 61000 on the left and 59000 on the right, both beyond 16
  // bits. Clamping each voice alone would not be enough; the sum has to be clamped.
  std::vector<int16_t> out(2);
  mixer.Mix(out.data(), 1);
  EXPECT_EQ(out[0], 32767);   // 1000 + 60000, clamped
  EXPECT_EQ(out[1], 32767);   // -1000 + 60000, clamped
}

TEST(SoundMixer, LoopingSourceWrapsAndNeverEnds) {
  CSoundMixer mixer(kRate);
  auto source = Mono({1, 2, 3});
  source->SetLooping(true);
  const uint32_t id = mixer.Play(source, 0, 0);
  // Seven frames from a three-frame sound cross the loop point twice, without a gap or a repeated
  // frame at the seam.
  EXPECT_EQ(MixChannel(mixer, 7), (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_TRUE(mixer.IsActive(id));
  uint32_t ended[1];
  EXPECT_EQ(mixer.TakeEnded(ended, 1), 0u);
}

TEST(SoundMixer, AHundredVoicesAtMost) {
  CSoundMixer mixer(kRate);
  for (uint32_t i = 0; i < CSoundMixer::kMaxVoices; ++i) {
    // Each voice gets a path of its own, because a second voice on a path would stop the first and
    // the table would never fill.
    ASSERT_NE(mixer.Play(Mono({1}), static_cast<uint16_t>(i), 0), 0u) << i;
  }
  EXPECT_EQ(mixer.ActiveVoiceCount(), 100u);
  EXPECT_EQ(mixer.Play(Mono({1}), 0, 0), 0u);
  // Refusals: bad path, null source, a source of three channels.
  EXPECT_EQ(mixer.Play(Mono({1}), 100, 0), 0u);
  EXPECT_EQ(mixer.Play(nullptr, 0, 0), 0u);
  EXPECT_EQ(mixer.Play(std::make_shared<CPcmBufferSource>(3, kRate, std::vector<int16_t>(3)), 0, 0),
            0u);
  // Voices that ended free their slots once collected.
  std::vector<int16_t> out(8);
  mixer.Mix(out.data(), 4);
  uint32_t ended[100];
  // Stopped voices report no end, so a count of 100 also shows that the refused calls on path 0
  // left the voice playing there alone.
  EXPECT_EQ(mixer.TakeEnded(ended, 100), 100u);
  EXPECT_NE(mixer.Play(Mono({1}), 0, 0), 0u);
}

TEST(SoundMixer, StartingAVoiceStopsWhatPlaysOnItsPath) {
  CSoundMixer mixer(kRate);
  const uint32_t first = mixer.Play(Mono(std::vector<int16_t>(100, 100)), 5, 0);
  const uint32_t other = mixer.Play(Mono(std::vector<int16_t>(100, 10)), 6, 0);
  const uint32_t second = mixer.Play(Mono(std::vector<int16_t>(100, 1000)), 5, 0);
  EXPECT_FALSE(mixer.IsActive(first));
  EXPECT_TRUE(mixer.IsActive(other));
  EXPECT_TRUE(mixer.IsActive(second));
  // 1000 from the new voice plus 10 from the other path; the replaced voice's 100 must be missing
  // from the sum.
  EXPECT_EQ(MixChannel(mixer, 1)[0], 1010);
  mixer.Stop(second);
  EXPECT_EQ(MixChannel(mixer, 1)[0], 10);
  uint32_t ended[4];
  EXPECT_EQ(mixer.TakeEnded(ended, 4), 0u);  // stopping reports no end
}

TEST(SoundMixer, PrimaryVoicesReplaceOrQueue) {
  CSoundMixer mixer(kRate);
  const uint32_t a = mixer.Play(Mono(std::vector<int16_t>(10, 1)), 0, CSoundMixer::kPlayPrimary);
  const uint32_t b = mixer.Play(Mono(std::vector<int16_t>(10, 2)), 1, CSoundMixer::kPlayPrimary);
  EXPECT_FALSE(mixer.IsActive(a));  // replaced, on another path too
  const uint32_t c = mixer.Play(Mono(std::vector<int16_t>(10, 3)), 2,
                                CSoundMixer::kPlayPrimary | CSoundMixer::kPlayQueue);
  EXPECT_TRUE(mixer.IsWaiting(c));
  EXPECT_TRUE(mixer.IsActive(b));
  // A secondary voice plays beside the primary one.
  const uint32_t s = mixer.Play(Mono(std::vector<int16_t>(30, 100)), 3, 0);
  std::vector<int32_t> left = MixChannel(mixer, 20);
  // 2 from b plus 100 from the secondary voice s; the waiting voice c must not be heard yet.
  EXPECT_EQ(left[0], 102);
  EXPECT_EQ(left[9], 102);
  // b ended after 10 frames; c started in a later pass.
  EXPECT_FALSE(mixer.IsActive(b));
  // c has only 10 frames. Had it started right at frame 10 of this 20-frame call, it would have
  // used them all up by now.
  EXPECT_TRUE(mixer.IsActive(c));
  EXPECT_FALSE(mixer.IsWaiting(c));
  // 3 from c plus 100 from s, which has 30 frames and has used 20 of them before this call.
  EXPECT_EQ(MixChannel(mixer, 1)[0], 103);
  uint32_t ended[4];
  ASSERT_EQ(mixer.TakeEnded(ended, 4), 1u);
  EXPECT_EQ(ended[0], b);
  EXPECT_TRUE(mixer.IsActive(s));
}

TEST(SoundMixer, QueuedPrimaryStartsAtOnceWhenNothingPlays) {
  CSoundMixer mixer(kRate);
  const uint32_t id = mixer.Play(Mono({7}), 0, CSoundMixer::kPlayPrimary | CSoundMixer::kPlayQueue);
  EXPECT_FALSE(mixer.IsWaiting(id));
  EXPECT_EQ(MixChannel(mixer, 1)[0], 7);
  // Stopping the playing primary lets a waiting one start.
  const uint32_t p = mixer.Play(Mono(std::vector<int16_t>(10, 1)), 0, CSoundMixer::kPlayPrimary);
  const uint32_t q =
      mixer.Play(Mono(std::vector<int16_t>(10, 2)), 1, CSoundMixer::kPlayPrimary | CSoundMixer::kPlayQueue);
  EXPECT_TRUE(mixer.IsWaiting(q));
  // Stop itself must promote the waiting voice, since no Mix call runs between here and the checks
  // below.
  mixer.Stop(p);
  EXPECT_FALSE(mixer.IsWaiting(q));
  EXPECT_TRUE(mixer.IsActive(q));
}

TEST(SoundMixer, LateStreamIsSilentInPlaceAndEndsAfterItsLastFrame) {
  CSoundMixer mixer(kRate);
  auto ring = std::make_shared<CPcmRing>(1, kRate, 16);
  EXPECT_EQ(ring->GetCapacity(), 16u);
  const uint32_t id = mixer.Play(ring, 0, 0);
  // An empty ring that is not marked ended means late data, not the end, so the voice gives
  // silence and stays active.
  EXPECT_EQ(MixChannel(mixer, 4), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(mixer.IsActive(id));
  // Write 20 frames through the wrap in two turns.
  int16_t next = 1;
  auto write = [&](uint32_t count) {
    while (count > 0) {
      uint32_t room = 0;
      // WritePointer offers only contiguous room. In the second write the position is 12 of 16, so
      // the 8 frames go in as 4 up to the end of the ring and 4 from its start.
      int16_t* dst = ring->WritePointer(&room);
      const uint32_t n = room < count ? room : count;
      // A failed ASSERT returns from the lambda, so a full ring fails the test instead of looping
      // forever.
      ASSERT_GT(n, 0u);
      for (uint32_t i = 0; i < n; ++i) dst[i] = next++;
      ring->Commit(n);
      count -= n;
    }
  };
  write(12);
  EXPECT_EQ(ring->FreeFrames(), 4u);
  // Frame 12 is held back although it was written: with no successor to interpolate towards and no
  // end mark, the voice waits.
  EXPECT_EQ(MixChannel(mixer, 14),
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0, 0}));
  write(8);
  ring->MarkEnded();
  // Playback resumes with 12, so no frame was lost or skipped during the gap. The end mark lets
  // frame 20 play without a successor.
  EXPECT_EQ(MixChannel(mixer, 12),
            (std::vector<int32_t>{12, 13, 14, 15, 16, 17, 18, 19, 20, 0, 0, 0}));
  EXPECT_FALSE(mixer.IsActive(id));
  uint32_t ended[1];
  EXPECT_EQ(mixer.TakeEnded(ended, 1), 1u);
}

}  // namespace
