#include "storage/lzis_file.h"

#include <gtest/gtest.h>

#include "storage/codec_test_data.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using codec_test::Bytes;
using codec_test::RandomBytes;
using codec_test::TextLike;

const char* Compress(const Bytes& in, Bytes* out, uint8_t level) {
  out->assign(in.size() * 4 / 3 + 218, 0);
  uint32_t len = static_cast<uint32_t>(out->size());
  const char* err = LzisCompress(in.data(), static_cast<uint32_t>(in.size()), out->data(), &len, level);
  out->resize(err ? 0 : len);
  return err;
}

const char* Decompress(const Bytes& in, Bytes* out, uint32_t capacity) {
  out->assign(capacity, 0xEE);
  uint32_t len = capacity;
  const char* err = LzisDecompress(in.data(), static_cast<uint32_t>(in.size()), out->data(), &len);
  if (!err) out->resize(len);
  return err;
}

// Writes hand-made streams, most significant bit first.
struct Bits {
  Bytes bytes;
  int used = 0;
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; i--) {
      if (used % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
      used++;
    }
  }
  // A code table written with 2-bit lengths (k = 0).
  void Code(int symbols, std::initializer_list<std::pair<int, int>> lengths) {
    Put(0, 2);
    std::vector<int> all(symbols, 0);
    for (auto [symbol, length] : lengths) all[symbol] = length;
    for (int length : all) Put(length, 2);
  }
};

TEST(LzisCodec, EveryLevelRoundTripsTypicalInputs) {
  Bytes longRun(200000, 'x');
  Bytes repeats = RandomBytes(40000, 5);
  repeats.insert(repeats.end(), repeats.begin(), repeats.begin() + 35000);  // 40000 back
  Bytes mixed(70000, 0);
  Bytes noise = RandomBytes(30000, 6);
  std::copy(noise.begin(), noise.end(), mixed.begin() + 40000);
  std::vector<Bytes> inputs = {Bytes{}, Bytes{42},         Bytes{1, 2},        longRun,
                               RandomBytes(3000, 1),       RandomBytes(50000, 2, 3),
                               TextLike(100000),           repeats, mixed};
  for (uint8_t level = 1; level <= 3; level++) {
    for (const Bytes& in : inputs) {
      Bytes packed, unpacked;
      ASSERT_EQ(Compress(in, &packed, level), nullptr);
      ASSERT_EQ(Decompress(packed, &unpacked, static_cast<uint32_t>(in.size())), nullptr)
          << "level " << int(level) << " size " << in.size();
      EXPECT_EQ(unpacked, in) << "level " << int(level) << " size " << in.size();
    }
  }
}

// Records like a saved game's: little-endian fields of small values, a
// handle that counts up, a few bytes of name, now and then a stretch of
// zeros or of noise, so that many earlier positions share three bytes.
Bytes RecordLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  uint32_t handle = 100;
  while (b.size() < n) {
    const uint32_t kind = rng() % 16;
    if (kind == 0) {
      b.insert(b.end(), 64 + rng() % 2000, 0);
      continue;
    }
    if (kind == 1) {
      for (uint32_t i = 0, m = 16 + rng() % 200; i < m; i++) b.push_back(static_cast<uint8_t>(rng()));
      continue;
    }
    const uint32_t fields[] = {handle++, uint32_t(rng() % 4096), uint32_t(rng() % 4096), uint32_t(rng() % 8), 1000,
                               uint32_t(rng() % 3)};
    for (uint32_t f : fields)
      for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(f >> (8 * k)));
    static const char* names[] = {"GaulSoldier", "RomanSoldier", "Archer"};
    const char* name = names[rng() % 3];
    b.insert(b.end(), name, name + std::strlen(name));
  }
  b.resize(n);
  return b;
}

// The encoder keeps its tables and token list between blocks: blocks of
// every kind and size, one after another at every level (a small block
// after a large one, the same data again, a block too large to keep the
// tables for), each decoded to exactly its bytes.
// Runs without a match are stepped over at the faster levels: runs of
// noise of many lengths (past the point where stepping starts, and one
// reaching the block's end) between text and copies of earlier bytes round
// trip at every level, and the text after a run still finds its matches.
TEST(LzisCodec, RunsWithoutMatchesRoundTripAndMatchesResumeAfterThem) {
  std::mt19937 rng(77);
  Bytes in;
  for (size_t length : {10u, 63u, 64u, 65u, 80u, 81u, 97u, 300u, 5000u, 40000u}) {
    const Bytes noise = RandomBytes(length, static_cast<uint32_t>(length));
    in.insert(in.end(), noise.begin(), noise.end());
    const Bytes text = TextLike(2000 + rng() % 3000);
    in.insert(in.end(), text.begin(), text.end());
    const size_t from = rng() % (in.size() / 2), n = 100 + rng() % 400;
    in.insert(in.end(), in.begin() + from, in.begin() + from + n);
  }
  const Bytes tail = RandomBytes(7000, 9);
  in.insert(in.end(), tail.begin(), tail.end());
  for (uint8_t level = 1; level <= 3; level++) {
    Bytes packed, unpacked;
    ASSERT_EQ(Compress(in, &packed, level), nullptr) << int(level);
    ASSERT_EQ(Decompress(packed, &unpacked, static_cast<uint32_t>(in.size())), nullptr) << int(level);
    EXPECT_EQ(unpacked, in) << "level " << int(level);
  }
  Bytes afterNoise = RandomBytes(20000, 3), packed;
  const Bytes text = TextLike(60000);
  afterNoise.insert(afterNoise.end(), text.begin(), text.end());
  ASSERT_EQ(Compress(afterNoise, &packed, kLzisSaveLevel), nullptr);
  EXPECT_LT(packed.size(), 20000 + 60000 / 3);
}

TEST(LzisCodec, BlockAfterBlockRoundTripsExactBytes) {
  std::mt19937 rng(99);
  std::vector<Bytes> blocks;
  for (int i = 0; i < 24; i++) {
    const size_t n = (i % 6 == 5) ? 131072 : 1 + rng() % 70000;
    switch (i % 4) {
      case 0: blocks.push_back(RecordLike(n, 100 + i)); break;
      case 1: blocks.push_back(RandomBytes(n, 200 + i, 1 + rng() % 8)); break;
      case 2: blocks.push_back(TextLike(n)); break;
      default: blocks.push_back(RandomBytes(n, 300 + i)); break;
    }
  }
  blocks.push_back(blocks[0]);
  blocks.push_back(RecordLike((1u << 20) + 4096, 7));  // above the kept size
  blocks.push_back(RecordLike(5000, 8));
  for (uint8_t level = 1; level <= 3; level++) {
    for (size_t i = 0; i < blocks.size(); i++) {
      const Bytes& in = blocks[i];
      Bytes packed, unpacked;
      ASSERT_EQ(Compress(in, &packed, level), nullptr) << "level " << int(level) << " block " << i;
      ASSERT_EQ(Decompress(packed, &unpacked, static_cast<uint32_t>(in.size())), nullptr)
          << "level " << int(level) << " block " << i;
      ASSERT_EQ(unpacked, in) << "level " << int(level) << " block " << i;
    }
  }
}

// Save-like records shrink to well under a third at the save streams' level.
TEST(LzisCodec, RecordsOfASaveCompressWell) {
  Bytes in = RecordLike(131072, 5), packed;
  ASSERT_EQ(Compress(in, &packed, kLzisSaveLevel), nullptr);
  EXPECT_LT(packed.size(), in.size() / 3);
}

TEST(LzisCodec, HigherLevelsCompressRepetitiveTextBetter) {
  Bytes in = TextLike(100000), l1, l3;
  ASSERT_EQ(Compress(in, &l1, 1), nullptr);
  ASSERT_EQ(Compress(in, &l3, 3), nullptr);
  EXPECT_LT(l1.size(), in.size() / 3);
  EXPECT_LE(l3.size(), l1.size());
}

TEST(LzisCodec, SizesAtTheEdges) {
  Bytes out(16);
  uint32_t len = 16;
  EXPECT_EQ(LzisCompress(nullptr, 0, out.data(), &len, 2), nullptr);
  EXPECT_EQ(len, 0u);
  Bytes in = {1, 2, 3};
  len = 5;
  EXPECT_EQ(LzisCompress(in.data(), 3, out.data(), &len, 2), ERR_BUFFERTOOSMALL);
  len = 16;
  EXPECT_EQ(LzisCompress(in.data(), 3, out.data(), &len, 2), ERR_BUFFERTOOSMALL);  // header alone is 87 bytes
  for (uint8_t level : {0, 4}) {
    len = 16;
    EXPECT_EQ(LzisCompress(in.data(), 3, out.data(), &len, level), ERR_BADPARAMS);
  }
  Bytes decoded;
  EXPECT_EQ(Decompress(Bytes{}, &decoded, 10), nullptr);
  EXPECT_TRUE(decoded.empty());
  for (size_t n = 1; n <= 5; n++) EXPECT_EQ(Decompress(Bytes(n, 0), &decoded, 10), ERR_INVALIDFORMAT);
}

TEST(LzisCodec, HandMadeStreamDecodes) {
  // Literal 'A' (symbol 65), then a match of 3 at distance 1, then the end.
  Bits s;
  s.Code(286, {{65, 1}, {256, 2}, {285, 2}});  // codes: 65 = 0, 256 = 10, 285 = 11
  s.Code(60, {{0, 1}, {1, 1}});                // codes: 0 = 0 (distance 1), 1 = 1 (distance 2)
  s.Put(0, 1);
  s.Put(2, 2);
  s.Put(0, 1);
  s.Put(3, 2);
  Bytes out;
  ASSERT_EQ(Decompress(s.bytes, &out, 10), nullptr);
  EXPECT_EQ(out, (Bytes{'A', 'A', 'A', 'A'}));
}

TEST(LzisCodec, BadStreamsGiveErrorNames) {
  auto stream = [](auto body) {
    Bits s;
    body(s);
    return s.bytes;
  };
  auto header = [](Bits& s) {
    s.Code(286, {{65, 1}, {256, 2}, {285, 2}});
    s.Code(60, {{0, 1}, {1, 1}});
  };
  struct Case {
    const char* what;
    Bytes bytes;
    uint32_t capacity;
    const char* error;
  } cases[] = {
      {"incomplete literal code",
       stream([](Bits& s) { s.Code(286, {{65, 1}, {285, 2}}), s.Code(60, {}), s.Put(3, 2); }), 10,
       ERR_INVALIDFORMAT},
      {"over-full distance code",
       stream([](Bits& s) { s.Code(286, {{65, 1}, {285, 1}}), s.Code(60, {{0, 1}, {1, 1}, {2, 1}}); }),
       10, ERR_INVALIDFORMAT},
      {"distance before the start",
       stream([&](Bits& s) { header(s), s.Put(2, 2), s.Put(0, 1), s.Put(3, 2); }), 10,
       ERR_INVALIDFORMAT},
      {"no end symbol", stream([&](Bits& s) { header(s), s.Put(0, 1); }), 10, ERR_INVALIDFORMAT},
      {"bytes after the end",
       stream([&](Bits& s) { header(s), s.Put(0, 1), s.Put(3, 2), s.Put(0, 16); }), 10,
       ERR_INVALIDFORMAT},
      {"output beyond the capacity",
       stream([&](Bits& s) { header(s), s.Put(0, 1), s.Put(2, 2), s.Put(0, 1), s.Put(3, 2); }), 3,
       ERR_BUFFERTOOSMALL},
      {"symbol without a code in an empty distance code",
       stream([](Bits& s) { s.Code(286, {{256, 1}, {285, 1}}), s.Code(60, {}), s.Put(0, 1); }), 10,
       ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Decompress(c.bytes, &out, c.capacity), c.error) << c.what;
  }
}

TEST(LzisCodec, CutOrCorruptedStreamsGiveErrorNames) {
  Bytes in = TextLike(20000), packed, out;
  ASSERT_EQ(Compress(in, &packed, 2), nullptr);
  for (size_t cut : {packed.size() - 1, packed.size() / 2, size_t{90}, size_t{6}}) {
    EXPECT_EQ(Decompress(Bytes(packed.begin(), packed.begin() + cut), &out, 20000), ERR_INVALIDFORMAT);
  }
}

// A changed byte anywhere in a good stream: the decoder names the fault and
// leaves the length alone, or reports a length within the capacity, with
// nothing written past that length; and whatever it decoded, it decodes
// again into exactly that many bytes, and refuses one byte fewer.
TEST(LzisCodec, CorruptedStreamsStayInsideTheirCapacity) {
  Bytes in = TextLike(20000), packed;
  ASSERT_EQ(Compress(in, &packed, 2), nullptr);
  const uint32_t capacity = 24000;
  auto decode = [](const Bytes& stream, uint32_t capacity, Bytes* out, uint32_t* length) {
    out->assign(capacity + 16, 0xEE);
    *length = capacity;
    return LzisDecompress(stream.data(), static_cast<uint32_t>(stream.size()), out->data(), length);
  };
  auto untouchedFrom = [](const Bytes& out, uint32_t from) {
    return std::all_of(out.begin() + from, out.end(), [](uint8_t b) { return b == 0xEE; });
  };
  std::mt19937 rng(11);
  int decoded = 0, refused = 0;
  for (int i = 0; i < 300; i++) {
    Bytes bad = packed;
    bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    Bytes out;
    uint32_t length = 0;
    const char* err = decode(bad, capacity, &out, &length);
    if (err) {
      refused++;
      EXPECT_TRUE(err == ERR_INVALIDFORMAT || err == ERR_BUFFERTOOSMALL) << i << ": " << err;
      EXPECT_EQ(length, capacity) << i;
      EXPECT_TRUE(untouchedFrom(out, capacity)) << i;
      continue;
    }
    decoded++;
    ASSERT_LE(length, capacity) << i;
    EXPECT_TRUE(untouchedFrom(out, length)) << i;
    Bytes exact;
    uint32_t exactLength = 0;
    ASSERT_EQ(decode(bad, length, &exact, &exactLength), nullptr) << i;
    EXPECT_EQ(exactLength, length) << i;
    EXPECT_TRUE(std::equal(exact.begin(), exact.begin() + length, out.begin())) << i;
    if (length > 0) {
      EXPECT_EQ(decode(bad, length - 1, &exact, &exactLength), ERR_BUFFERTOOSMALL) << i;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(decoded, 0);
}

TEST(LzisCodec, DecodesInPlaceFromTheEndOfTheWorkBuffer) {
  const uint32_t block = 65536;
  Bytes in(block, 0);
  Bytes tail = RandomBytes(40000, 9);
  std::copy(tail.begin(), tail.end(), in.end() - tail.size());
  for (uint8_t level = 1; level <= 3; level++) {
    Bytes packed;
    ASSERT_EQ(Compress(in, &packed, level), nullptr);
    Bytes work(block * 4 / 3 + 218, 0);
    std::copy(packed.begin(), packed.end(), work.end() - packed.size());
    uint32_t len = block;
    ASSERT_EQ(LzisDecompress(work.data() + work.size() - packed.size(),
                             static_cast<uint32_t>(packed.size()), work.data(), &len),
              nullptr);
    EXPECT_EQ(Bytes(work.begin(), work.begin() + block), in);
  }
}

}  // namespace
