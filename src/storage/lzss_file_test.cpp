#include "storage/lzss_file.h"

#include <gtest/gtest.h>

#include "storage/codec_test_data.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using codec_test::Bytes;
using codec_test::TextLike;

const char* LzssFileCompress(const Bytes& in, Bytes* out, uint8_t param) {
  out->assign(in.size() * 9 / 8 + 2, 0);
  uint32_t len = static_cast<uint32_t>(out->size());
  const char* err = LzssCompress(in.data(), static_cast<uint32_t>(in.size()), out->data(), &len, param);
  out->resize(err ? 0 : len);
  return err;
}

const char* LzssFileDecompress(const Bytes& in, Bytes* out, uint32_t capacity, uint8_t param) {
  out->assign(capacity, 0xEE);
  uint32_t len = capacity;
  const char* err = LzssDecompress(in.data(), static_cast<uint32_t>(in.size()), out->data(), &len, param);
  if (!err) out->resize(len);
  return err;
}

TEST(LzssCodec, EveryVariantRoundTripsTypicalInputs) {
  std::vector<Bytes> inputs = {Bytes{}, Bytes{42}, Bytes(5000, 0), codec_test::RandomBytes(3000, 1),
                               codec_test::RandomBytes(20000, 2, 4), TextLike(30000)};
  for (uint8_t w = 0xA; w <= 0xC; w++) {
    for (uint8_t n = 1; n <= 5; n++) {
      uint8_t param = static_cast<uint8_t>(w << 4 | n);
      for (const Bytes& in : inputs) {
        Bytes packed, unpacked;
        ASSERT_EQ(LzssFileCompress(in, &packed, param), nullptr);
        ASSERT_EQ(LzssFileDecompress(packed, &unpacked, static_cast<uint32_t>(in.size()), param), nullptr);
        EXPECT_EQ(unpacked, in) << std::hex << int(param) << " size " << in.size();
      }
    }
  }
}

TEST(LzssCodec, RepetitiveInputShrinks) {
  Bytes in = TextLike(30000), packed;
  ASSERT_EQ(LzssFileCompress(in, &packed, kLzssDefaultParam), nullptr);
  EXPECT_LT(packed.size(), in.size() / 3);
}

TEST(LzssCodec, ExactBitsOfASmallStream) {
  // 'a' as a literal (1 + 01100001), then a match of 3 at distance 1:
  // 0 + o = 4096 - 1 (12 bits) + n = 1 (4 bits); 26 bits, zero padded.
  Bytes in = {'a', 'a', 'a', 'a'}, packed;
  ASSERT_EQ(LzssFileCompress(in, &packed, 0xC4), nullptr);
  EXPECT_EQ(packed, (Bytes{0xB0, 0xBF, 0xFC, 0x40}));
}

TEST(LzssCodec, UnknownVariantsAreRefused) {
  Bytes in = {1, 2, 3}, out;
  for (uint8_t param : {0xA6, 0xD1, 0x94, 0xC0, 0x00}) {
    EXPECT_EQ(LzssFileCompress(in, &out, param), ERR_NOSUCHBITLENGTHS);
    EXPECT_EQ(LzssFileDecompress(in, &out, 10, param), ERR_NOSUCHBITLENGTHS);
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
    EXPECT_EQ(LzssFileDecompress(c.stream, &out, c.capacity, 0xC4), c.error);
  }
}

TEST(LzssCodec, OutputBeyondCapacityIsRefusedByTheEncoder) {
  Bytes in = codec_test::RandomBytes(1000, 3);
  Bytes out(100);
  uint32_t len = 100;
  EXPECT_EQ(LzssCompress(in.data(), 1000, out.data(), &len, 0xC4), ERR_BUFFERTOOSMALL);
}

// The stream format decoded one bit at a time, as lzss_file.h states it: the
// reference the decoder is held to. `dest` holds the destination's bytes
// before decoding; *produced is set on success.
const char* ReferenceDecode(const Bytes& in, uint8_t param, uint32_t capacity, Bytes* dest,
                            uint32_t* produced) {
  const int w = param >> 4, n = param & 0x0F;
  const uint64_t bits = uint64_t{in.size()} * 8;
  uint64_t pos = 0;
  auto get = [&](int count) {
    uint32_t v = 0;
    for (; count > 0; count--, pos++) v = v << 1 | ((in[pos / 8] >> (7 - pos % 8)) & 1);
    return v;
  };
  uint32_t out = 0;
  // A token starts only before the last byte: what follows the last token
  // there is padding.
  while (!in.empty() && pos < bits - 8) {
    if (get(1)) {
      if (out >= capacity) return ERR_BUFFERTOOSMALL;
      (*dest)[out++] = uint8_t(get(8));
      continue;
    }
    if (pos + w + n > bits) return ERR_INVALIDFORMAT;
    const uint32_t o = get(w), count = get(n) + 2;
    if (capacity - out < count) return ERR_BUFFERTOOSMALL;
    if (o != 0) {
      const uint32_t distance = (1u << w) - o;
      if (distance > out) return ERR_INVALIDFORMAT;
      for (uint32_t i = 0; i < count; i++) (*dest)[out + i] = (*dest)[out + i - distance];
    }
    out += count;
  }
  *produced = out;
  return nullptr;
}

// Streams of literals, matches at reachable and unreachable distances and
// skips, some cut or with a byte changed, plus plain random bytes: the
// decoder gives the reference's result, bytes and length, writes nothing
// past its capacity and leaves the length alone when it fails.
TEST(LzssCodec, RandomStreamsDecodeAsTheReferenceDoes) {
  const uint8_t params[] = {0xA1, 0xA5, 0xB3, 0xC4, 0xC5};
  std::mt19937 rng(5);
  int outcomes[3] = {};
  for (int round = 0; round < 3000; round++) {
    const uint8_t param = params[rng() % 5];
    const int w = param >> 4, n = param & 0x0F;
    Bytes stream;
    if (round % 4 == 0) {
      stream = codec_test::RandomBytes(1 + rng() % 40, uint32_t(round));
    } else {
      uint64_t used = 0;
      auto put = [&](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; i--, used++) {
          if (used % 8 == 0) stream.push_back(0);
          if ((value >> i) & 1) stream.back() |= uint8_t(0x80 >> (used % 8));
        }
      };
      uint32_t written = 0;
      for (int t = 1 + int(rng() % 12); t > 0; t--) {
        const uint32_t kind = rng() % 8;
        if (kind < 4) {
          put(1, 1), put(rng() & 0xFF, 8), written++;
        } else {
          const uint32_t distance = kind == 7 ? 0 : 1 + rng() % (written + 2);  // 0: a skip
          const uint32_t count = rng() % (1u << n);
          put(0, 1), put(distance ? (1u << w) - distance : 0, w), put(count, n);
          written += count + 2;
        }
      }
      if (rng() % 3 == 0) stream.resize(stream.size() - rng() % stream.size());
      if (rng() % 5 == 0 && !stream.empty()) stream[rng() % stream.size()] ^= uint8_t(1 + rng() % 255);
    }
    const uint32_t capacity = rng() % 48;
    Bytes expected(capacity + 8, 0xEE), actual(capacity + 8, 0xEE);
    uint32_t expectedLength = 0, actualLength = capacity;
    const char* expectedError = ReferenceDecode(stream, param, capacity, &expected, &expectedLength);
    const char* error = LzssDecompress(stream.data(), uint32_t(stream.size()), actual.data(), &actualLength, param);
    ASSERT_EQ(error, expectedError) << "round " << round;
    if (error) {
      EXPECT_EQ(actualLength, capacity) << "round " << round;
      EXPECT_TRUE(std::all_of(actual.begin() + capacity, actual.end(), [](uint8_t b) { return b == 0xEE; }));
      outcomes[error == ERR_INVALIDFORMAT ? 1 : 2]++;
    } else {
      EXPECT_EQ(actualLength, expectedLength) << "round " << round;
      EXPECT_EQ(actual, expected) << "round " << round;
      outcomes[0]++;
    }
  }
  // Successes, bad streams and small destinations all came up.
  EXPECT_GT(outcomes[0], 100);
  EXPECT_GT(outcomes[1], 100);
  EXPECT_GT(outcomes[2], 100);
}

TEST(LzssCodec, DecodesInPlaceFromTheEndOfTheWorkBuffer) {
  // The worst case for decoding in place: a block that compresses well at
  // its start and not at all at its end.
  Bytes in(4096, 0);
  Bytes tail = codec_test::RandomBytes(3000, 9);
  std::copy(tail.begin(), tail.end(), in.begin() + 1096);
  Bytes packed;
  ASSERT_EQ(LzssFileCompress(in, &packed, 0xC4), nullptr);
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
