#include "storage/lzss_file.h"

#include <gtest/gtest.h>

#include "storage/codec_test_data.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using codec_test::Bytes;
using codec_test::RandomBytes;
using codec_test::TextLike;

const char* Compress(const Bytes& in, Bytes* out, uint8_t param) {
  out->assign(in.size() * 9 / 8 + 2, 0);
  uint32_t len = static_cast<uint32_t>(out->size());
  const char* err = LzssCompress(in.data(), static_cast<uint32_t>(in.size()), out->data(), &len, param);
  out->resize(err ? 0 : len);
  return err;
}

const char* Decompress(const Bytes& in, Bytes* out, uint32_t capacity, uint8_t param) {
  out->assign(capacity, 0xEE);
  uint32_t len = capacity;
  const char* err = LzssDecompress(in.data(), static_cast<uint32_t>(in.size()), out->data(), &len, param);
  if (!err) out->resize(len);
  return err;
}

TEST(LzssCodec, EveryVariantRoundTripsTypicalInputs) {
  std::vector<Bytes> inputs = {Bytes{}, Bytes{42}, Bytes(5000, 0), RandomBytes(3000, 1),
                               RandomBytes(20000, 2, 4), TextLike(30000)};
  for (uint8_t w = 0xA; w <= 0xC; w++) {
    for (uint8_t n = 1; n <= 5; n++) {
      uint8_t param = static_cast<uint8_t>(w << 4 | n);
      for (const Bytes& in : inputs) {
        Bytes packed, unpacked;
        ASSERT_EQ(Compress(in, &packed, param), nullptr);
        ASSERT_EQ(Decompress(packed, &unpacked, static_cast<uint32_t>(in.size()), param), nullptr);
        EXPECT_EQ(unpacked, in) << std::hex << int(param) << " size " << in.size();
      }
    }
  }
}

TEST(LzssCodec, RepetitiveInputShrinks) {
  Bytes in = TextLike(30000), packed;
  ASSERT_EQ(Compress(in, &packed, kLzssDefaultParam), nullptr);
  EXPECT_LT(packed.size(), in.size() / 3);
}

TEST(LzssCodec, ExactBitsOfASmallStream) {
  // 'a' as a literal (1 + 01100001), then a match of 3 at distance 1:
  // 0 + o = 4096 - 1 (12 bits) + n = 1 (4 bits); 26 bits, zero padded.
  Bytes in = {'a', 'a', 'a', 'a'}, packed;
  ASSERT_EQ(Compress(in, &packed, 0xC4), nullptr);
  EXPECT_EQ(packed, (Bytes{0xB0, 0xBF, 0xFC, 0x40}));
}

TEST(LzssCodec, UnknownVariantsAreRefused) {
  Bytes in = {1, 2, 3}, out;
  for (uint8_t param : {0xA6, 0xD1, 0x94, 0xC0, 0x00}) {
    EXPECT_EQ(Compress(in, &out, param), ERR_NOSUCHBITLENGTHS);
    EXPECT_EQ(Decompress(in, &out, 10, param), ERR_NOSUCHBITLENGTHS);
  }
}

TEST(LzssCodec, HostileStreamsGiveErrorNames) {
  struct Case {
    Bytes stream;
    uint32_t capacity;
    const char* error;
  } cases[] = {
      // A match before any output: distance 1 reaches before the start.
      {{0x7F, 0xF8, 0x00}, 100, ERR_INVALIDFORMAT},
      // A match token cut by the end of the input.
      {{0x00, 0x00}, 100, ERR_INVALIDFORMAT},
      // 'a' then a match of 17 bytes into a 10-byte destination.
      {{0xB0, 0xBF, 0xFF, 0xC0}, 10, ERR_BUFFERTOOSMALL},
      // Literals beyond the capacity.
      {{0xB0, 0xD8, 0x80}, 1, ERR_BUFFERTOOSMALL},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Decompress(c.stream, &out, c.capacity, 0xC4), c.error);
  }
}

TEST(LzssCodec, OutputBeyondCapacityIsRefusedByTheEncoder) {
  Bytes in = RandomBytes(1000, 3);
  Bytes out(100);
  uint32_t len = 100;
  EXPECT_EQ(LzssCompress(in.data(), 1000, out.data(), &len, 0xC4), ERR_BUFFERTOOSMALL);
}

TEST(LzssCodec, RandomStreamsNeverOverrunTheirBuffers) {
  for (uint32_t seed = 0; seed < 300; seed++) {
    Bytes stream = RandomBytes(1 + seed % 64, seed);
    Bytes out;
    const char* err = Decompress(stream, &out, 64, 0xA3);
    EXPECT_TRUE(err == nullptr || err == ERR_INVALIDFORMAT || err == ERR_BUFFERTOOSMALL);
  }
}

TEST(LzssCodec, DecodesInPlaceFromTheEndOfTheWorkBuffer) {
  // The worst case for decoding in place: a block that compresses well at
  // its start and not at all at its end.
  Bytes in(4096, 0);
  Bytes tail = RandomBytes(3000, 9);
  std::copy(tail.begin(), tail.end(), in.begin() + 1096);
  Bytes packed;
  ASSERT_EQ(Compress(in, &packed, 0xC4), nullptr);
  ASSERT_LT(packed.size(), in.size());
  Bytes work(4096 * 9 / 8 + 2, 0);
  std::copy(packed.begin(), packed.end(), work.end() - packed.size());
  uint32_t len = 4096;
  ASSERT_EQ(LzssDecompress(work.data() + work.size() - packed.size(),
                           static_cast<uint32_t>(packed.size()), work.data(), &len, 0xC4),
            nullptr);
  EXPECT_EQ(Bytes(work.begin(), work.begin() + 4096), in);
}

}  // namespace
