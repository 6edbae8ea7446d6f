// Sound costs. BM_Mix32Voices: the mixer mixing 32 voices at 44.1 kHz; its
// "core_share" counter is CPU seconds per second of sound, printed with a
// unit prefix ("7.5m" is 0.75 % of one core; the goal is under 2 %).
// BM_OggDecode: Ogg Vorbis decoding; "realtime_x" is seconds of sound
// decoded per CPU second, the multiple of real time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "sound/sound_mixer.h"
#include "sound/sound_stream.h"
#include "sound/sound_test_support.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kBlock = 1024;

// 32 looping voices: half at the output rate, half at 22.05 kHz (so that
// they resample), mono and stereo, on paths with different volumes and pans.
void BM_Mix32Voices(benchmark::State& state) {
  CSoundMixer mixer(kRate);
  for (uint16_t i = 0; i < 32; ++i) {
    const uint16_t channels = (i % 3 == 0) ? 2 : 1;
    const uint32_t rate = (i % 2 == 0) ? kRate : kRate / 2;
    auto source = std::make_shared<CPcmBufferSource>(
        channels, rate, soundtest::Noise(channels, rate / 2 + i * 37, i + 1, 3000));
    source->SetLooping(true);
    mixer.SetPathVolume(i, -100 * (i % 10));
    mixer.SetPathPan(i, (i % 5 - 2) * 2000);
    mixer.Play(source, i, 0);
  }
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    mixer.Mix(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  const double audioSeconds = double(state.iterations()) * kBlock / kRate;
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  // CPU seconds per second of sound: the share of one core.
  state.counters["core_share"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix32Voices);

const std::string& TenSecondsOfOgg() {
  static const std::string ogg = [] {
    std::vector<int16_t> pcm = soundtest::Tone(2, kRate, kRate * 10, 330.0, 8000.0);
    const std::vector<int16_t> noise = soundtest::Noise(2, kRate * 10, 5, 3000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(pcm[i] + noise[i]);
    return soundtest::EncodeOgg(2, kRate, pcm, 0.5f);
  }();
  return ogg;
}

void BM_OggDecode(benchmark::State& state) {
  const std::string& ogg = TenSecondsOfOgg();
  std::vector<char> buffer(16384);
  uint64_t frames = 0;
  for (auto _ : state) {
    auto* stream = new COggSoundStream(new soundtest::CMemReadFile(ogg), "bench.ogg");
    stream->AddRef();
    uint32_t got = 0;
    uint64_t bytes = 0;
    do {
      stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      bytes += got;
    } while (got == buffer.size());
    frames += (bytes - COggSoundStream::kHeaderSize) / 4;
    stream->Release();
  }
  state.SetItemsProcessed(int64_t(frames));
  state.counters["realtime_x"] =
      benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

}  // namespace
