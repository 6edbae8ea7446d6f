/*
 * Checks the header reader and the sample conversion on WAV images built in memory. Chunk, Fmt and
 * Riff assemble a file piece by piece, so a test can reorder chunks, leave them out or give them
 * false sizes, while MakeWav supplies an ordinary file. Parse feeds the bytes to the memory
 * reader, and one test also sends them through a stream and compares the two results.
 */
#include "sound/wav_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/object.h"
#include "sound/sound_stream.h"
#include "sound/sound_test_support.h"

namespace {

using soundtest::MakeWav;
using soundtest::Put16;
using soundtest::Put32;

const char* Parse(const std::string& bytes, WavInfo* info) {
  return ReadWavInfoFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), info);
}

// The size field leaves out the pad byte, as the reader expects: "abc" gives 4 + 4 + 3 + 1 = 12
// bytes.
std::string Chunk(const char* tag, const std::string& body) {
  std::string out = tag;
  Put32(&out, static_cast<uint32_t>(body.size()));
  out += body;
  if (body.size() & 1) out.push_back(0);
  return out;
}

// Nothing is checked here, so a case can pass fields that disagree, such as two 16-bit channels
// with an alignment of 2.
std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  std::string body;
  Put16(&body, tag);
  Put16(&body, channels);
  Put32(&body, rate);
  Put32(&body, rate * align);
  Put16(&body, align);
  Put16(&body, bits);
  return body;
}

std::string Riff(const std::string& chunks) {
  std::string out = "RIFF";
  // The RIFF size counts "WAVE" and the chunks but not the 8 bytes before them, which the reader
  // adds back.
  Put32(&out, static_cast<uint32_t>(4 + chunks.size()));
  return out + "WAVE" + chunks;
}

TEST(WavReader, ReadsTheHeaderOfAPlainFile) {
  const std::string wav = MakeWav(2, 22050, 16, std::vector<int16_t>(20, 7));
  WavInfo info;
  ASSERT_EQ(Parse(wav, &info), nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sampleRate, 22050u);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_EQ(info.blockAlign, 4);
  // 12 bytes of RIFF header, 8 + 16 of "fmt " and 8 of data header make 44. The 20 samples take 40
  // bytes, or 10 stereo frames.
  EXPECT_EQ(info.dataOffset, 44u);
  EXPECT_EQ(info.dataSize, 40u);
  EXPECT_EQ(info.FrameCount(), 10u);
}

TEST(WavReader, FindsChunksInAnyOrderPastOddPaddedChunks) {
  // An odd-sized chunk first (padded), data before fmt.
  const std::string bytes =
      Riff(Chunk("LIST", "abc") + Chunk("data", std::string(6, '\x80')) +
           Chunk("fmt ", Fmt(1, 1, 8000, 1, 8) + "xx"));
  WavInfo info;
  ASSERT_EQ(Parse(bytes, &info), nullptr);
  // The three terms are the RIFF header, the padded LIST chunk (8 + 3 + 1) and the data chunk's
  // own header.
  EXPECT_EQ(info.dataOffset, 12u + 12u + 8u);
  EXPECT_EQ(info.dataSize, 6u);
  EXPECT_EQ(info.bitsPerSample, 8);
}

TEST(WavReader, CutsDataToTheFileAndToWholeFrames) {
  std::string wav = MakeWav(2, 44100, 16, std::vector<int16_t>(8, 1));  // 16 data bytes
  wav.resize(wav.size() - 3);                                          // 13 left
  WavInfo info;
  ASSERT_EQ(Parse(wav, &info), nullptr);
  // A frame is 4 bytes, so the 13 that remain are cut to 13 - 13 % 4 = 12.
  EXPECT_EQ(info.dataSize, 12u);
}

TEST(WavReader, RefusesBadHeaders) {
  const std::string good = MakeWav(1, 11025, 16, std::vector<int16_t>(4, 1));
  std::string wrongRiff = good;
  wrongRiff[0] = 'X';
  std::string wrongWave = good;
  wrongWave[8] = 'x';
  const std::string data = Chunk("data", "abcd");
  // The 24-bit and 6-channel rows carry alignments that do match (3 and 12 bytes), which leaves
  // the encoding as their only fault.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", ERR_EOF},
      {"short", good.substr(0, 11), ERR_EOF},
      {"RIFF magic", wrongRiff, ERR_INVALIDFORMAT},
      {"WAVE magic", wrongWave, ERR_INVALIDFORMAT},
      {"no fmt", Riff(data), ERR_INVALIDFORMAT},
      {"no data", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 2, 16))), ERR_INVALIDFORMAT},
      {"short fmt", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 2, 16).substr(0, 14)) + data),
       ERR_INVALIDFORMAT},
      {"fmt past end", good.substr(0, 30), ERR_INVALIDFORMAT},
      {"align", Riff(Chunk("fmt ", Fmt(1, 2, 8000, 2, 16)) + data), ERR_INVALIDFORMAT},
      {"rate 0", Riff(Chunk("fmt ", Fmt(1, 1, 0, 2, 16)) + data), ERR_INVALIDFORMAT},
      {"rate high", Riff(Chunk("fmt ", Fmt(1, 1, 400000, 2, 16)) + data), ERR_INVALIDFORMAT},
      {"compressed", Riff(Chunk("fmt ", Fmt(2, 1, 8000, 2, 16)) + data), ERR_BADFILEFORMAT},
      {"24-bit", Riff(Chunk("fmt ", Fmt(1, 1, 8000, 3, 24)) + data), ERR_BADFILEFORMAT},
      {"6 channels", Riff(Chunk("fmt ", Fmt(1, 6, 8000, 12, 16)) + data), ERR_BADFILEFORMAT},
  };
  for (const Case& c : cases) {
    WavInfo info;
    // 99 differs from the default 0, so a reader that reset the record before failing would be
    // caught as well.
    info.channels = 99;
    EXPECT_EQ(Parse(c.bytes, &info), c.error) << c.what;
    EXPECT_EQ(info.channels, 99) << c.what;  // untouched on failure
  }
}

TEST(WavReader, HugeChunkSizesNeitherWrapNorReadOutside) {
  std::string bytes = "RIFF";
  Put32(&bytes, 0xFFFFFFF0u);
  bytes += "WAVE";
  bytes += "junk";
  Put32(&bytes, 0xFFFFFFFFu);  // skips past everything
  bytes += Chunk("fmt ", Fmt(1, 1, 8000, 2, 16));
  WavInfo info;
  // The walk moves to 20 + 0xFFFFFFFF + 1, past the end in 64 bits. In 32 bits that sum would wrap
  // to 20, where the "fmt " chunk starts.
  EXPECT_EQ(Parse(bytes, &info), ERR_INVALIDFORMAT);
  std::string data = Riff(Chunk("fmt ", Fmt(1, 1, 8000, 2, 16)));
  data += "data";
  Put32(&data, 0xFFFFFFFFu);
  data += "abcdef";
  // Riff counted only the "fmt " chunk, so its size would end the walk at 36, before the data.
  // Raising it to 0x7FFFFFFF leaves the file's end as the limit.
  data.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
  ASSERT_EQ(Parse(data, &info), nullptr);
  EXPECT_EQ(info.dataSize, 6u);
}

TEST(WavReader, ReadsThroughAStreamLikeMemory) {
  const std::string wav = MakeWav(1, 8000, 8, {0, 256, -256, 32767});
  auto* stream = new CFileSoundStream(new soundtest::CMemReadFile(wav), "mem.wav");
  stream->AddRef();
  WavInfo fromStream, fromMemory;
  ASSERT_EQ(ReadWavInfo(stream, &fromStream), nullptr);
  ASSERT_EQ(Parse(wav, &fromMemory), nullptr);
  EXPECT_EQ(fromStream.dataOffset, fromMemory.dataOffset);
  EXPECT_EQ(fromStream.dataSize, 4u);
  stream->Release();
}

TEST(WavReader, ConvertsEightAndSixteenBitSamples) {
  // blockAlign stays 0 because the conversion looks only at the channels and the sample width.
  WavInfo eight;
  eight.channels = 2;
  eight.bitsPerSample = 8;
  const uint8_t bytes8[] = {0, 128, 255, 129};
  int16_t out[4];
  ConvertWavSamples(eight, bytes8, 2, out);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[1], 0);
  // (255 - 128) * 256 = 32512, so the loudest positive 8-bit sample stays short of 32767.
  EXPECT_EQ(out[2], 32512);
  EXPECT_EQ(out[3], 256);
  WavInfo sixteen;
  sixteen.channels = 1;
  sixteen.bitsPerSample = 16;
  const uint8_t bytes16[] = {0x34, 0x12, 0x00, 0x80};
  ConvertWavSamples(sixteen, bytes16, 2, out);
  // The low byte comes first: 0x34, 0x12 is 0x1234, and 0x00, 0x80 is 0x8000, which is -32768 as a
  // signed value.
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[1], -32768);
}

}  // namespace
