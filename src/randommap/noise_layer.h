// A square grid of floats: the random map generator's working layer.
//
// Layers fill themselves with multi-octave value noise from a seed of their
// own (so a layer depends only on its seed and octave settings) and offer the
// cell-wise operations the generator and its command file combine them with.
// Values are floats on purpose: every machine computes the same IEEE results
// in the same order (no fused multiply-add, no library functions but sqrt).
#pragma once

#include <cstdint>

// The one float-to-int conversion of the generator: NaN gives 0, values
// beyond the 32-bit range are clamped, everything else is truncated toward
// zero. A plain cast of an out-of-range float differs between builds.
int32_t FloatToInt(double v);

class NoiseLayer {
 public:
  static constexpr int32_t kMaxSize = 4096;
  static constexpr int32_t kOctaves = 13;

  // A layer of size x size cells, or null for a size outside 1 .. 4096 or
  // when memory is short (callers answer "ALLOCFAIL"). Cells are not cleared.
  static NoiseLayer* Create(int32_t size);
  ~NoiseLayer();
  NoiseLayer(const NoiseLayer&) = delete;
  NoiseLayer& operator=(const NoiseLayer&) = delete;

  float& At(int32_t x, int32_t y) { return data[x + y * size]; }
  float At(int32_t x, int32_t y) const { return data[x + y * size]; }
  int32_t Cells() const { return size * size; }

  // Octaves 0-11 cleared, then first + k gets persistence^k for k < count.
  void SetOctaveRange(int32_t first, int32_t count, float persistence);
  void SetAmplitudes(const float* values, int32_t n);
  // Takes ownership of `preset` (2^index x 2^index values), may be null.
  void SetOctave(int32_t index, float amp, float* preset);
  // Value noise; "BADPARAMS" (and no change) for a size that is not a power
  // of two.
  const char* Generate(uint32_t seed);
  // Maps the values onto 0 .. 1; a constant layer becomes all 0.
  void Normalize();

  // In-place box smoothing: cells before the current one are already smoothed.
  void SmoothInPlace(int32_t radius);
  // The same average read only from `src` (same size), written here; window
  // sums are running sums in double, so the cost does not grow with radius.
  void BlurFrom(const NoiseLayer& src, int32_t radius);
  void CopyFrom(const NoiseLayer& src);
  void Clamp(float below, float above);
  void RampCut(float below, float above);
  void ScaleRange(float bottom, float top);
  void Invert();
  void Levelize(int32_t levels);
  void LevelizeStep(float step);
  void MultiplyBy(float f);
  // Quantile b * 0.001 of the share s by a 1001-bin histogram of 0 .. 1.
  float Quantile(float share) const;

  float* data = nullptr;
  float amplitude[kOctaves] = {};
  float* lattice[kOctaves] = {};
  int32_t size = 0;
  int32_t Log2Size = 0;
  uint32_t seed = 0;

 private:
  NoiseLayer() = default;
  float NextDraw();
};
