// Block decompression speed of the LZSS and LZIS codecs, with zlib's inflate
// on the same data in the same run as the reference: uncompress() (which
// also sets up its state and checks a checksum every call) and raw inflate
// with its state reused, the fair anchor. Bytes processed are uncompressed
// bytes, so the rates compare directly. Each name carries the level its data
// was compressed at (LZIS 1 to 3, the saves using 2; zlib 1, 6 and 9).
//
// The first rows decode one synthetic 128 KB block. The SaveBlocks rows
// decode what a player's load decodes: the body of a real save (the bundled
// skirmish with 1,000 soldiers a side mid-fight) cut into the save streams'
// blocks, each compressed at the save level, against the same blocks
// deflated at level 6 and inflated raw. BM_LzisDecompressSaveBlocks reports
// `x_inflate`, its time over the anchor's, both timed in alternating rounds
// of the same run (the median). Goal: x_inflate at most 1.2.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench_game_support.h"
#include "game/shell/save_game.h"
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

// --- Real save blocks ---

// The uncompressed body of a save of the skirmish mid-fight, cut into blocks
// of the save streams' size, and each block packed by both codecs.
struct SaveBlocks {
  std::vector<std::vector<uint8_t>> plain, lzis, deflated;
  size_t bytes = 0, lzisBytes = 0, deflatedBytes = 0;
  const char* error = nullptr;

  SaveBlocks() {
    std::vector<uint8_t> body;
    {
      bench::Skirmish skirmish;
      error = skirmish.Start(DM_BENCH_GAME_DIR);
      if (!error && !skirmish.SummonArmies(1000, 40, TPoint{400, 4300}, TPoint{400, 5700})) error = "SUMMON";
      if (!error) {
        skirmish.OrderFight(40, TPoint{400, 7100}, TPoint{400, 3900});
        error = skirmish.RunTicks(100);
      }
      if (!error) error = SaveGameToMemory(&body);
    }
    for (size_t at = 0; !error && at < body.size(); at += kLzisSaveBlockSize) {
      const size_t n = std::min<size_t>(kLzisSaveBlockSize, body.size() - at);
      plain.emplace_back(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + n));
      std::vector<uint8_t> packed(n * 4 / 3 + 218);
      uint32_t length = static_cast<uint32_t>(packed.size());
      if ((error = LzisCompress(plain.back().data(), static_cast<uint32_t>(n), packed.data(), &length, kLzisSaveLevel)))
        break;
      packed.resize(length);
      std::vector<uint8_t> back(kLzisSaveBlockSize);
      uint32_t produced = kLzisSaveBlockSize;
      if (LzisDecompress(packed.data(), length, back.data(), &produced) || produced != n ||
          !std::equal(back.begin(), back.begin() + n, plain.back().begin())) {
        error = "round trip differs";
        break;
      }
      lzis.push_back(std::move(packed));
      deflated.push_back(Deflate(plain.back(), 6));
      bytes += n;
      lzisBytes += length;
      deflatedBytes += deflated.back().size();
    }
  }

  static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in, int level) {
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())) + 64);
    z_stream c{};
    deflateInit2(&c, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    c.next_in = const_cast<uint8_t*>(in.data());
    c.avail_in = static_cast<uInt>(in.size());
    c.next_out = out.data();
    c.avail_out = static_cast<uInt>(out.size());
    deflate(&c, Z_FINISH);
    out.resize(out.size() - c.avail_out);
    deflateEnd(&c);
    return out;
  }

  // Decodes every block once; false when one does not come back whole.
  bool DecodeLzis(std::vector<uint8_t>* out) const {
    bool ok = true;
    for (size_t i = 0; i < lzis.size(); ++i) {
      uint32_t produced = kLzisSaveBlockSize;
      ok &= LzisDecompress(lzis[i].data(), static_cast<uint32_t>(lzis[i].size()), out->data(), &produced) ==
                nullptr &&
            produced == plain[i].size();
      benchmark::DoNotOptimize(out->data());
    }
    return ok;
  }
  bool Inflate(z_stream* d, std::vector<uint8_t>* out) const {
    bool ok = true;
    for (const std::vector<uint8_t>& block : deflated) {
      inflateReset(d);
      d->next_in = const_cast<uint8_t*>(block.data());
      d->avail_in = static_cast<uInt>(block.size());
      d->next_out = out->data();
      d->avail_out = kLzisSaveBlockSize;
      ok &= inflate(d, Z_FINISH) == Z_STREAM_END;
      benchmark::DoNotOptimize(out->data());
    }
    return ok;
  }
};

const SaveBlocks& TheSaveBlocks() {
  static SaveBlocks blocks;
  return blocks;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// LZIS's time over raw inflate's on the blocks: 15 alternating rounds of 5
// passes each, the median of the rounds' ratios.
double LzisOverInflate(const SaveBlocks& b, z_stream* d, std::vector<uint8_t>* out) {
  std::vector<double> ratios;
  for (int round = 0; round < 15; ++round) {
    double t = CpuSeconds();
    for (int k = 0; k < 5; ++k) b.Inflate(d, out);
    const double inflateTime = CpuSeconds() - t;
    t = CpuSeconds();
    for (int k = 0; k < 5; ++k) b.DecodeLzis(out);
    const double lzisTime = CpuSeconds() - t;
    if (inflateTime > 0) ratios.push_back(lzisTime / inflateTime);
  }
  std::sort(ratios.begin(), ratios.end());
  return ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

void ReportBlocks(benchmark::State& state, const SaveBlocks& b, size_t packed) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.bytes));
  state.counters["ratio"] = double(packed) / double(b.bytes);
  state.counters["blocks"] = double(b.plain.size());
}

void BM_LzisDecompressSaveBlocks(benchmark::State& state) {
  const SaveBlocks& b = TheSaveBlocks();
  if (b.error || b.plain.empty()) {
    state.SkipWithError(b.error ? b.error : "empty save");
    return;
  }
  std::vector<uint8_t> out(kLzisSaveBlockSize);
  for (auto _ : state) {
    if (!b.DecodeLzis(&out)) {
      state.SkipWithError("a block did not decode");
      return;
    }
  }
  ReportBlocks(state, b, b.lzisBytes);
  z_stream d{};
  if (inflateInit2(&d, -15) != Z_OK) return;
  state.counters["x_inflate"] = LzisOverInflate(b, &d, &out);
  inflateEnd(&d);
}
BENCHMARK(BM_LzisDecompressSaveBlocks)->Unit(benchmark::kMillisecond);

void BM_ZlibRawInflateSaveBlocks(benchmark::State& state) {
  const SaveBlocks& b = TheSaveBlocks();
  if (b.error || b.plain.empty()) {
    state.SkipWithError(b.error ? b.error : "empty save");
    return;
  }
  std::vector<uint8_t> out(kLzisSaveBlockSize);
  z_stream d{};
  if (inflateInit2(&d, -15) != Z_OK) {
    state.SkipWithError("inflateInit2 failed");
    return;
  }
  for (auto _ : state) {
    if (!b.Inflate(&d, &out)) {
      state.SkipWithError("a block did not inflate");
      break;
    }
  }
  inflateEnd(&d);
  ReportBlocks(state, b, b.deflatedBytes);
}
BENCHMARK(BM_ZlibRawInflateSaveBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
