// Block decompression speed of the LZSS and LZIS codecs, with zlib's inflate
// on the same data in the same run as the reference: uncompress() (which
// also sets up its state and checks a checksum every call) and raw inflate
// with its state reused, the fair anchor. Bytes processed are uncompressed
// bytes, so the rates compare directly. Each name carries the level its data
// was compressed at (LZIS 1 to 3, the saves using 2; zlib 1, 6 and 9). Goal:
// LZIS decoding takes at most 1.2 times raw inflate's time for data deflated
// at level 6.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "storage/lzis_file.h"
#include "storage/lzss_file.h"

namespace {

constexpr uint32_t kBlock = 131072;  // the save streams' block size

// Game-like data: repetitive text, small integers and some noise.
std::vector<uint8_t> SampleBlock() {
  static const char* words[] = {"<unit type=\"peasant\" x=\"", "\" hp=\"", "\"/>\n", "gold ",
                                "wood ", "<building name=\"farm\" owner=\""};
  std::mt19937 rng(3);
  std::vector<uint8_t> b;
  while (b.size() < kBlock) {
    const char* w = words[rng() % 6];
    b.insert(b.end(), w, w + std::strlen(w));
    uint32_t n = rng() % 4000;
    for (int k = 0; k < 4; k++) b.push_back(uint8_t(n >> (8 * k)));
    if (rng() % 8 == 0) b.push_back(uint8_t(rng()));
  }
  b.resize(kBlock);
  return b;
}

const std::vector<uint8_t>& Sample() {
  static std::vector<uint8_t> sample = SampleBlock();
  return sample;
}

void Report(benchmark::State& state, size_t packed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
  state.counters["ratio"] = double(packed) / kBlock;
}

void BM_LzssDecompress(benchmark::State& state) {
  const auto& in = Sample();
  std::vector<uint8_t> packed(kBlock * 9 / 8 + 2), out(kBlock);
  uint32_t length = uint32_t(packed.size());
  if (LzssCompress(in.data(), kBlock, packed.data(), &length, kLzssDefaultParam)) {
    state.SkipWithError("compress failed");
    return;
  }
  for (auto _ : state) {
    uint32_t produced = kBlock;
    LzssDecompress(packed.data(), length, out.data(), &produced, kLzssDefaultParam);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in) state.SkipWithError("round trip differs");
  Report(state, length);
}
BENCHMARK(BM_LzssDecompress);

void BM_LzisDecompress(benchmark::State& state) {
  const auto& in = Sample();
  std::vector<uint8_t> packed(kBlock * 4 / 3 + 218), out(kBlock);
  uint32_t length = uint32_t(packed.size());
  if (LzisCompress(in.data(), kBlock, packed.data(), &length, uint8_t(state.range(0)))) {
    state.SkipWithError("compress failed");
    return;
  }
  for (auto _ : state) {
    uint32_t produced = kBlock;
    LzisDecompress(packed.data(), length, out.data(), &produced);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in) state.SkipWithError("round trip differs");
  Report(state, length);
}
BENCHMARK(BM_LzisDecompress)->ArgName("level")->Arg(1)->Arg(2)->Arg(3);

void BM_ZlibInflate(benchmark::State& state) {
  const auto& in = Sample();
  uLongf length = compressBound(kBlock);
  std::vector<uint8_t> packed(length), out(kBlock);
  if (compress2(packed.data(), &length, in.data(), kBlock, int(state.range(0))) != Z_OK) {
    state.SkipWithError("compress failed");
    return;
  }
  for (auto _ : state) {
    uLongf produced = kBlock;
    uncompress(out.data(), &produced, packed.data(), length);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in) state.SkipWithError("round trip differs");
  Report(state, length);
}
BENCHMARK(BM_ZlibInflate)->ArgName("level")->Arg(1)->Arg(6)->Arg(9);

// The fair anchor: raw deflate data (no header, no checksum) inflated with
// one z_stream kept over the whole run and reset per block, as a codec that
// decodes block after block would use it.
void BM_ZlibRawInflate(benchmark::State& state) {
  const auto& in = Sample();
  std::vector<uint8_t> packed(compressBound(kBlock) + 64), out(kBlock);
  z_stream c{};
  if (deflateInit2(&c, int(state.range(0)), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    state.SkipWithError("deflateInit2 failed");
    return;
  }
  c.next_in = const_cast<uint8_t*>(in.data());
  c.avail_in = kBlock;
  c.next_out = packed.data();
  c.avail_out = uInt(packed.size());
  const bool packedOk = deflate(&c, Z_FINISH) == Z_STREAM_END;
  const size_t length = packed.size() - c.avail_out;
  deflateEnd(&c);
  z_stream d{};
  if (!packedOk || inflateInit2(&d, -15) != Z_OK) {
    state.SkipWithError("raw deflate setup failed");
    return;
  }
  bool ok = true;
  for (auto _ : state) {
    inflateReset(&d);
    d.next_in = packed.data();
    d.avail_in = uInt(length);
    d.next_out = out.data();
    d.avail_out = kBlock;
    ok &= inflate(&d, Z_FINISH) == Z_STREAM_END;
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&d);
  if (!ok || out != in) state.SkipWithError("round trip differs");
  Report(state, length);
}
BENCHMARK(BM_ZlibRawInflate)->ArgName("level")->Arg(1)->Arg(6)->Arg(9);

}  // namespace
