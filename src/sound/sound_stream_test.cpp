/*
 * Checks the sound streams from outside, through their public calls. Samples are synthesised,
 * encoded to Ogg Vorbis or WAV bytes in memory, and handed to a stream either as a `CMemReadFile`
 * or as a file in a temporary directory. The Ogg tests compare the image with a header built by
 * hand, with the WAV twin and with the stream's own earlier reads. Tests that open files by name
 * mount a file service first and free the mount table last.
 */
#include "sound/sound_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "sound/sound_result.h"
#include "sound/sound_segment.h"
#include "sound/sound_test_support.h"
#include "sound/wav_reader.h"
#include "testsupport/temp_dir.h"

namespace {

using soundtest::CMemReadFile;

// Holds a stream reference for the scope.
template <class T>
struct Ref {
  // A new stream has no references, so this AddRef makes the first one and the matching Release
  // deletes the stream at scope end.
  explicit Ref(T* s) : stream(s) { stream->AddRef(); }
  ~Ref() { stream->Release(); }
  T* operator->() const { return stream; }
  T* stream;
};

// Takes the length explicitly, so zero bytes inside headers and samples are compared too.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// googletest builds a fresh fixture for each test, so the tone is encoded again every time and no
// test sees another's data.
class OggStreamTest : public ::testing::Test {
 protected:
  // In 16-bit stereo a frame is 4 bytes, so the image is 44 + 20000 * 4 = 80044 bytes.
  static constexpr uint32_t kFrames = 20000;
  OggStreamTest()
      : m_pcm(soundtest::Tone(2, 22050, kFrames, 440.0)),
        m_ogg(soundtest::EncodeOgg(2, 22050, m_pcm)) {}
  // The result has no reference yet; the caller must put it in a `Ref`. The stream owns the memory
  // file.
  COggSoundStream* Open() { return new COggSoundStream(new CMemReadFile(m_ogg), "tone.ogg"); }

  // Must stay declared before `m_ogg`: members are initialised in declaration order, and `m_ogg`
  // is encoded from these samples.
  std::vector<int16_t> m_pcm;
  std::string m_ogg;
};

TEST_F(OggStreamTest, PresentsTheDecodedFileAsAWaveImage) {
  // EncodeOgg answers an empty string when the encoder setup fails; stopping here tells that apart
  // from a failing stream.
  ASSERT_FALSE(m_ogg.empty());
  // Mono, so that 66 sample bytes are whole frames.
  const std::string mono = soundtest::EncodeOgg(1, 22050, soundtest::Tone(1, 22050, kFrames, 440));
  Ref<COggSoundStream> s(new COggSoundStream(new CMemReadFile(mono), "mono.ogg"));
  ASSERT_TRUE(s->IsOpen());
  // 20000 mono frames of 2 bytes give 40000, so the RIFF size field is 40036 and the whole image
  // 40044.
  const uint32_t data = kFrames * 2;
  std::string expected = "RIFF";
  soundtest::Put32(&expected, data + 36);
  expected += "WAVEfmt ";
  soundtest::Put32(&expected, 16);
  soundtest::Put16(&expected, 1);
  soundtest::Put16(&expected, 1);
  soundtest::Put32(&expected, 22050);
  soundtest::Put32(&expected, 22050 * 2);
  soundtest::Put16(&expected, 2);
  soundtest::Put16(&expected, 16);
  expected += "data";
  soundtest::Put32(&expected, data);
  EXPECT_EQ(Bytes(s->GetHeader(), 44), expected);
  EXPECT_EQ(s->GetSize(), 44 + data);
  // Read 10, then 100: the rest of the header and 66 sample bytes.
  char buffer[200];
  uint32_t got = 0;
  EXPECT_EQ(s->Read(buffer, 10, &got), SOUND_OK);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(Bytes(buffer, 10), expected.substr(0, 10));
  EXPECT_EQ(s->GetPosition(), 10u);
  // This read crosses from header to samples in one call: 34 header bytes remain after position
  // 10, then 66 bytes are 33 mono frames.
  EXPECT_EQ(s->Read(buffer, 100, &got), SOUND_OK);
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(Bytes(buffer, 34), expected.substr(10));
  EXPECT_EQ(s->GetPosition(), 110u);
}

TEST_F(OggStreamTest, DecodesToTheWaveTwinWithinTheCodecsTolerance) {
  Ref<COggSoundStream> ogg(Open());
  Ref<CFileSoundStream> wav(
      new CFileSoundStream(new CMemReadFile(soundtest::MakeWav(2, 22050, 16, m_pcm)), "tone.wav"));
  CSoundSegment* a = nullptr;
  CSoundSegment* b = nullptr;
  ASSERT_EQ(CSoundSegment::Load(ogg.stream, 1u << 30, &a), SOUND_OK);
  ASSERT_EQ(CSoundSegment::Load(wav.stream, 1u << 30, &b), SOUND_OK);
  EXPECT_EQ(a->GetInfo().FrameCount(), b->GetInfo().FrameCount());
  // The cast is not checked at run time; it relies on Load having built a buffer source for a
  // sound this short.
  auto sa = std::static_pointer_cast<CPcmBufferSource>(a->GetSource());
  auto sb = std::static_pointer_cast<CPcmBufferSource>(b->GetSource());
  ASSERT_EQ(sa->GetFrameCount(), kFrames);
  uint32_t na = 0, nb = 0;
  bool ended = false;
  const int16_t* pa = sa->Peek(&na, &ended);
  const int16_t* pb = sb->Peek(&nb, &ended);
  ASSERT_EQ(na, nb);
  // Signal-to-error ratio of the lossy codec on a plain tone: well above
  // 30 dB, and the twin's samples are taken over exactly.
  double signal = 0, error = 0;
  for (uint32_t i = 0; i < na * 2; ++i) {
    EXPECT_EQ(pb[i], m_pcm[i]);
    signal += double(pb[i]) * pb[i];
    // The difference is widened to double before multiplying, since the square of a large 16-bit
    // difference can overflow an int.
    error += double(pa[i] - pb[i]) * (pa[i] - pb[i]);
  }
  // 30 dB means the signal energy is 1000 times the error energy. Adding 1.0 keeps the divisor
  // above zero should both sides match exactly.
  EXPECT_GT(10.0 * std::log10(signal / (error + 1.0)), 30.0);
  delete a;
  delete b;
}

TEST_F(OggStreamTest, SeeksRewindAndCheckTheirRange) {
  Ref<COggSoundStream> s(Open());
  const uint32_t size = s->GetSize();
  // 600 bytes cover the header and 556 sample bytes, which is 139 stereo frames.
  std::vector<char> first(600), again(600);
  uint32_t got = 0;
  ASSERT_EQ(s->Read(first.data(), 600, &got), SOUND_OK);
  // Starts at a value other than the expected 0, so the check proves that Seek wrote it.
  uint64_t at = 1;
  ASSERT_EQ(s->Seek(0, SOUND_SEEK_SET, &at), SOUND_OK);
  EXPECT_EQ(at, 0u);
  ASSERT_EQ(s->Read(again.data(), 600, &got), SOUND_OK);
  EXPECT_EQ(first, again);
  // Into the samples: the frames from there on.
  ASSERT_EQ(s->Seek(44 + 100 * 4, SOUND_SEEK_SET, &at), SOUND_OK);
  ASSERT_EQ(s->Read(again.data(), 40, &got), SOUND_OK);
  // Image offset 44 + 100 * 4 = 444 is frame 100, so the same ten frames lie at byte 444 of the
  // first read.
  EXPECT_EQ(Bytes(again.data(), 40), Bytes(first.data() + 444, 40));
  ASSERT_EQ(s->Seek(0, SOUND_SEEK_END, &at), SOUND_OK);
  EXPECT_EQ(at, size);
  EXPECT_EQ(s->Read(again.data(), 1, &got), SOUND_E_FAIL);  // at the end
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(s->Seek(size + 4, SOUND_SEEK_SET, &at), SOUND_E_FAIL);  // a block past
  EXPECT_EQ(s->GetPosition(), size);
  EXPECT_EQ(s->Seek(0, 3, &at), SOUND_E_FAIL);
  EXPECT_EQ(s->Seek(-1, SOUND_SEEK_SET, &at), SOUND_E_FAIL);
  // Counts from 80044, which the refused seeks above left unchanged, and lands on the last frame
  // at 80040.
  ASSERT_EQ(s->Seek(-4, SOUND_SEEK_CUR, &at), SOUND_OK);
  EXPECT_EQ(at, size - 4);
  // A read that runs past the end delivers what is there and fails.
  EXPECT_EQ(s->Read(again.data(), 10, &got), SOUND_E_FAIL);
  EXPECT_EQ(got, 4u);
}

TEST_F(OggStreamTest, ClonesAtTheSamePositionAndRefusesWrites) {
  Ref<COggSoundStream> s(Open());
  uint64_t at = 0;
  ASSERT_EQ(s->Seek(20, SOUND_SEEK_SET, &at), SOUND_OK);
  ISoundStream* copy = nullptr;
  // Memory files have no name to reopen: no clone.
  EXPECT_EQ(s->Clone(&copy), SOUND_E_FAIL);
  EXPECT_EQ(copy, nullptr);
  uint32_t done = 7;
  EXPECT_EQ(s->Write("x", 1, &done), SOUND_E_FAIL);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(s->SetSize(3), SOUND_E_FAIL);

  TempDir dir;
  // Declared after `dir`, so it is destroyed before it. The relative file names below resolve
  // inside the temporary directory.
  ScopedChdir chdir(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  dir.Write("tone.ogg", m_ogg);
  {
    // The inner block releases the streams before the mount table is freed.
    Ref<COggSoundStream> named(new COggSoundStream("tone.ogg", FILE_MODE_READ));
    ASSERT_TRUE(named->IsOpen());
    ASSERT_EQ(named->Seek(20, SOUND_SEEK_SET, &at), SOUND_OK);
    ASSERT_EQ(named->Clone(&copy), SOUND_OK);
    char a[40], b[40];
    uint32_t got = 0;
    ASSERT_EQ(copy->Read(a, 40, &got), SOUND_OK);
    ASSERT_EQ(named->Read(b, 40, &got), SOUND_OK);
    // From position 20 the 40 bytes are 24 of header and 16 of samples, so the clone's decoder is
    // compared as well as its header.
    EXPECT_EQ(Bytes(a, 40), Bytes(b, 40));
    copy->Release();
  }
  FileMountTableFree();
}

TEST(OggStream, RefusesFilesTheDecoderRejects) {
  // The first 60 bytes hold the complete first page (58 bytes, the identification header) but not
  // the comment and codebook headers a decoder also needs.
  const std::string ogg = soundtest::EncodeOgg(1, 8000, soundtest::Noise(1, 4000, 5));
  const std::string cases[] = {
      "", "OggS", std::string(300, 'x'), ogg.substr(0, 60), soundtest::MakeWav(1, 8000, 16, {1, 2}),
  };
  for (const std::string& bytes : cases) {
    Ref<COggSoundStream> s(new COggSoundStream(new CMemReadFile(bytes), "bad.ogg"));
    // The case sizes 0, 4, 300, 60 and 48 all differ, so the printed size identifies the failing
    // case.
    EXPECT_FALSE(s->IsOpen()) << bytes.size();
    EXPECT_EQ(s->GetSize(), 0u);
    char buffer[8];
    uint32_t got = 5;
    EXPECT_EQ(s->Read(buffer, 8, &got), SOUND_E_FAIL);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Seek(0, SOUND_SEEK_SET, nullptr), SOUND_E_FAIL);
  }
  Ref<COggSoundStream> missing(new COggSoundStream(nullptr, "none.ogg"));
  EXPECT_FALSE(missing->IsOpen());
}

TEST(FileSoundStream, ReadsSeeksAndClonesWithItsOwnPosition) {
  TempDir dir;
  ScopedChdir chdir(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  dir.Write("a.wav", "0123456789");
  {
    Ref<CFileSoundStream> s(new CFileSoundStream("a.wav", FILE_MODE_READ | FILE_MODE_SHARE_READ));
    ASSERT_TRUE(s->IsOpen());
    EXPECT_EQ(s->GetSize(), 10u);
    char buffer[8];
    uint32_t got = 0;
    ASSERT_EQ(s->Read(buffer, 3, &got), SOUND_OK);
    EXPECT_EQ(Bytes(buffer, 3), "012");
    ISoundStream* copy = nullptr;
    ASSERT_EQ(s->Clone(&copy), SOUND_OK);
    ASSERT_EQ(s->Read(buffer, 2, &got), SOUND_OK);
    EXPECT_EQ(Bytes(buffer, 2), "34");
    ASSERT_EQ(copy->Read(buffer, 2, &got), SOUND_OK);  // from its own position
    // The original has moved on to 5 by now, while the clone still reads from 3, where it was
    // made.
    EXPECT_EQ(Bytes(buffer, 2), "34");
    copy->Release();
    uint64_t at = 0;
    EXPECT_EQ(s->Seek(2, SOUND_SEEK_END, &at), SOUND_OK);  // back from the end
    EXPECT_EQ(at, 8u);
    EXPECT_EQ(s->Seek(0, SOUND_SEEK_END, &at), SOUND_OK);
    EXPECT_EQ(at, 10u);
    EXPECT_EQ(s->Seek(-3, SOUND_SEEK_CUR, &at), SOUND_OK);
    EXPECT_EQ(at, 7u);
    // The Ogg stream answers E_FAIL for the same bad origin; the two classes differ here.
    EXPECT_EQ(s->Seek(0, 3, &at), SOUND_E_INVALIDARG);
  }
  Ref<CFileSoundStream> missing(new CFileSoundStream("none.wav", FILE_MODE_READ));
  EXPECT_FALSE(missing->IsOpen());
  char c;
  EXPECT_EQ(missing->Read(&c, 1, nullptr), SOUND_E_FAIL);
  FileMountTableFree();
}

TEST(SoundResult, NamesCodesAndUnknownOnes) {
  EXPECT_EQ(SoundResultName(SOUND_OK), nullptr);
  // EXPECT_EQ on char pointers compares addresses, so the name must be the ERR_ constant itself;
  // EXPECT_STREQ compares the text.
  EXPECT_EQ(SoundResultName(SOUND_E_FAIL), ERR_E_FAIL);
  EXPECT_STREQ(ERR_E_FAIL, "E_FAIL");
  EXPECT_EQ(SoundResultName(SOUND_DMUS_E_INVALIDFILE), ERR_DMUS_E_INVALIDFILE);
  EXPECT_STREQ(SoundResultName(static_cast<int32_t>(0x80001234u)), "Unknown");
}

}  // namespace
