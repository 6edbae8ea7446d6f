/*
 * Fills a square float grid with seeded noise and reshapes it cell by cell. Create allocates the
 * grid, the octave setters choose how strongly each lattice counts, and Generate sums the
 * interpolated lattices into the cells, advancing one shared seed with each draw. Cubic
 * interpolation can leave the range 0 to 1, so Normalize has to run before steps that expect that
 * scale, such as Quantile. Changing the number or order of draws changes the layer a seed
 * produces.
 */
#include "randommap/noise_layer.h"

#include <cmath>
#include <new>
#include <vector>

#include "foundation/object.h"

int32_t FloatToInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

NoiseLayer* NoiseLayer::Create(int32_t size) {
  if (size < 1 || size > kMaxSize) return nullptr;
  NoiseLayer* layer = new (std::nothrow) NoiseLayer();
  if (!layer) return nullptr;
  layer->data = new (std::nothrow) float[static_cast<size_t>(size) * static_cast<size_t>(size)];
  if (!layer->data) {
    // The destructor copes with this half-built layer, because deleting null pointers does
    // nothing.
    delete layer;
    return nullptr;
  }
  layer->size = size;
  int32_t s = size;
  // Counts halvings, giving the rounded-down base-2 logarithm: 512 gives 9, while 6 goes to 3 and
  // 1 and gives 2.
  while (s > 1) {
    s >>= 1;
    ++layer->Log2Size;
  }
  return layer;
}

NoiseLayer::~NoiseLayer() {
  for (float*& l : lattice) {
    delete[] l;
    l = nullptr;
  }
  delete[] data;
}

void NoiseLayer::SetOctaveRange(int32_t first, int32_t count, float persistence) {
  for (int32_t i = 0; i < 12; ++i) amplitude[i] = 0;
  float a = 1;
  for (int32_t k = 0; k < count; ++k) {
    int32_t i = first + k;
    if (i >= 0 && i < kOctaves) amplitude[i] = a;
    // The factor also advances for indices outside the array. With first -1, count 3 and
    // persistence 0.5, octave 0 gets 0.5 and octave 1 gets 0.25.
    a = a * persistence;
  }
}

void NoiseLayer::SetAmplitudes(const float* values, int32_t n) {
  for (int32_t i = 0; i < n && i < kOctaves; ++i) amplitude[i] = values[i];
}

void NoiseLayer::SetOctave(int32_t index, float amp, float* preset) {
  if (index < 0 || index >= kOctaves) {
    // Ownership passes to the layer even when the index is refused, so the caller must not free
    // the preset in either case.
    delete[] preset;
    return;
  }
  amplitude[index] = amp;
  delete[] lattice[index];
  lattice[index] = preset;
}

float NoiseLayer::NextDraw() {
  // Unsigned arithmetic wraps modulo 2^32, and the low 12 bits become a value from 0 up to
  // 4095/4096. Seed 0 becomes 789221, whose low bits are 2789.
  seed = seed * 15731u + 789221u;
  return static_cast<float>(seed & 0xFFFu) / 4096.0f;
}

namespace {

struct Cubic {
  float a, b, c, d;
  static Cubic Through(float p0, float p1, float p2, float p3) {
    Cubic k;
    // The curve runs from p1 at t = 0 to p2 at t = 1, with p0 and p3 bending it. It can overshoot:
    // 2789, 196, 196, 196 gives -128.125 at t = 0.5.
    k.a = (p3 - p2) - (p0 - p1);
    k.b = (p0 - p1) - k.a;
    k.c = p2 - p0;
    k.d = p1;
    return k;
  }
  float At(float t) const { return ((a * t + b) * t + c) * t + d; }
};

}  // namespace

// Octave k spreads a 2^k by 2^k lattice over the grid, each node covering size / 2^k cells a side,
// and adds the interpolated surface to what coarser octaves left. The octave at Log2Size has one
// node per cell and is added last as plain noise.
const char* NoiseLayer::Generate(uint32_t newSeed) {
  if ((size & (size - 1)) != 0) return ERR_BADPARAMS;
  const int32_t cells = Cells();
  for (int32_t i = 0; i < cells; ++i) data[i] = 0;
  seed = newSeed;
  std::vector<float> grid;
  for (int32_t octave = 1; octave < Log2Size; ++octave) {
    const int32_t n = 1 << octave;
    const int32_t step = size >> octave;
    const float inverse = 1.0f / static_cast<float>(step);
    grid.assign(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0f);
    const float amp = amplitude[octave];
    const float* preset = lattice[octave];
    // An octave with amplitude 0 still uses up its n * n draws, so later octaves do not shift when
    // one is muted. An octave with a preset draws nothing, which does move the later ones.
    for (int32_t j = 0; j < n * n; ++j) grid[static_cast<size_t>(j)] = preset ? amp * preset[j] : amp * NextDraw();
    // All-zero lattices add exactly zero; the draws above are what matters.
    if (amp == 0.0f && !preset) continue;
    // Neighbours beyond the border repeat the nearest edge node, so the four-point curves need no
    // special case there.
    auto lat = [&](int32_t row, int32_t col) {
      row = row < 0 ? 0 : (row >= n ? n - 1 : row);
      col = col < 0 ? 0 : (col >= n ? n - 1 : col);
      return grid[static_cast<size_t>(row * n + col)];
    };
    for (int32_t cy = 0; cy < n; ++cy) {
      for (int32_t cx = 0; cx < n; ++cx) {
        Cubic columns[4];
        // Four vertical curves are set up once per lattice cell; each grid row then evaluates them
        // at ty and runs one horizontal curve through the results.
        for (int32_t c = 0; c < 4; ++c) {
          columns[c] = Cubic::Through(lat(cy - 1, cx - 1 + c), lat(cy, cx - 1 + c), lat(cy + 1, cx - 1 + c),
                                      lat(cy + 2, cx - 1 + c));
        }
        float ty = 0;
        for (int32_t y = cy * step; y < cy * step + step; ++y) {
          const Cubic row = Cubic::Through(columns[0].At(ty), columns[1].At(ty), columns[2].At(ty),
                                           columns[3].At(ty));
          float* out = data + static_cast<size_t>(y) * static_cast<size_t>(size) + cx * step;
          float tx = 0;
          for (int32_t x = 0; x < step; ++x) {
            out[x] += row.At(tx);
            // The step is a power of two, so its inverse and these running sums are exact, and tx
            // stays below 1; the next lattice cell starts at its own node.
            tx += inverse;
          }
          ty += inverse;
        }
      }
    }
  }
  if (Log2Size < kOctaves && amplitude[Log2Size] != 0.0f) {
    const float amp = amplitude[Log2Size];
    for (int32_t i = 0; i < cells; ++i) data[i] += amp * NextDraw();
  }
  return nullptr;
}

void NoiseLayer::Normalize() {
  const int32_t cells = Cells();
  if (cells == 0) return;
  float lo = data[0], hi = data[0];
  for (int32_t i = 1; i < cells; ++i) {
    if (data[i] < lo) lo = data[i];
    if (data[i] > hi) hi = data[i];
  }
  // Besides a constant layer, this catches a NaN in the first cell, which would make both limits
  // NaN. It also prevents the division by zero below.
  if (!(hi > lo)) {
    for (int32_t i = 0; i < cells; ++i) data[i] = 0;
    return;
  }
  const float recip = 1.0f / (hi - lo);
  for (int32_t i = 0; i < cells; ++i) data[i] = (data[i] - lo) * recip;
}

void NoiseLayer::SmoothInPlace(int32_t radius) {
  if (radius < 0) return;
  for (int32_t y = 0; y < size; ++y) {
    const int32_t y0 = y - radius < 0 ? 0 : y - radius;
    const int32_t y1 = y + radius >= size ? size - 1 : y + radius;
    for (int32_t x = 0; x < size; ++x) {
      const int32_t x0 = x - radius < 0 ? 0 : x - radius;
      const int32_t x1 = x + radius >= size ? size - 1 : x + radius;
      double sum = 0;
      for (int32_t yy = y0; yy <= y1; ++yy) {
        const float* row = data + static_cast<size_t>(yy) * static_cast<size_t>(size);
        for (int32_t xx = x0; xx <= x1; ++xx) sum += row[xx];
      }
      const int32_t count = (y1 - y0 + 1) * (x1 - x0 + 1);
      At(x, y) = static_cast<float>(sum / count);
    }
  }
}

void NoiseLayer::BlurFrom(const NoiseLayer& src, int32_t radius) {
  if (src.size != size) return;
  if (radius < 0) radius = 0;
  // Summed-area table with a zero row and column in front.
  const size_t w = static_cast<size_t>(size) + 1;
  // Entry (x + 1, y + 1) holds the sum of all source cells from (0, 0) to (x, y). The table is
  // complete before the first cell is written, so blurring a layer from itself works too.
  std::vector<double> sat(w * w, 0.0);
  for (int32_t y = 0; y < size; ++y) {
    double rowSum = 0;
    for (int32_t x = 0; x < size; ++x) {
      rowSum += src.At(x, y);
      sat[(y + 1) * w + (x + 1)] = sat[y * w + (x + 1)] + rowSum;
    }
  }
  for (int32_t y = 0; y < size; ++y) {
    const int32_t y0 = y - radius < 0 ? 0 : y - radius;
    const int32_t y1 = y + radius >= size ? size - 1 : y + radius;
    for (int32_t x = 0; x < size; ++x) {
      const int32_t x0 = x - radius < 0 ? 0 : x - radius;
      const int32_t x1 = x + radius >= size ? size - 1 : x + radius;
      // Takes the rectangle down to the window's lower right corner, removes the parts above and
      // to the left, and adds back the corner removed twice.
      const double sum = sat[(y1 + 1) * w + (x1 + 1)] - sat[y0 * w + (x1 + 1)] - sat[(y1 + 1) * w + x0] +
                         sat[y0 * w + x0];
      const int32_t count = (y1 - y0 + 1) * (x1 - x0 + 1);
      At(x, y) = static_cast<float>(sum / count);
    }
  }
}

void NoiseLayer::CopyFrom(const NoiseLayer& src) {
  if (src.size != size) return;
  for (int32_t i = 0; i < Cells(); ++i) data[i] = src.data[i];
}

void NoiseLayer::Clamp(float below, float above) {
  for (int32_t i = 0; i < Cells(); ++i) {
    if (data[i] < below) data[i] = below;
    else if (data[i] > above) data[i] = above;
  }
}

void NoiseLayer::RampCut(float below, float above) {
  if (!(above > below)) {
    // No ramp left: a step at `below`.
    for (int32_t i = 0; i < Cells(); ++i) data[i] = data[i] < below ? 0.0f : 1.0f;
    return;
  }
  const float recip = 1.0f / (above - below);
  for (int32_t i = 0; i < Cells(); ++i) {
    float v = data[i];
    data[i] = v < below ? 0.0f : (v > above ? 1.0f : (v - below) * recip);
  }
}

void NoiseLayer::ScaleRange(float bottom, float top) {
  if (top == bottom) return;
  const float recip = 1.0f / (top - bottom);
  for (int32_t i = 0; i < Cells(); ++i) data[i] = bottom + data[i] * recip;
}

void NoiseLayer::Invert() {
  for (int32_t i = 0; i < Cells(); ++i) data[i] = 1.0f - data[i];
}

void NoiseLayer::LevelizeStep(float s) {
  if (!(s > 0)) return;
  for (int32_t i = 0; i < Cells(); ++i) {
    // Rounds to the nearest multiple of s by adding half a step and truncating: with s = 0.2, 0.15
    // becomes 0.2 and 0.09 becomes 0. The cap matters when s does not divide 1: with s = 0.6, 1.0
    // would become 1.2.
    float v = s * static_cast<float>(FloatToInt((data[i] + s / 2) / s));
    data[i] = v > 1.0f ? 1.0f : v;
  }
}

void NoiseLayer::Levelize(int32_t levels) {
  if (levels < 1) return;
  LevelizeStep(1.0f / static_cast<float>(levels));
}

void NoiseLayer::MultiplyBy(float f) {
  for (int32_t i = 0; i < Cells(); ++i) data[i] *= f;
}

float NoiseLayer::Quantile(float share) const {
  int32_t bins[1001] = {};
  for (int32_t i = 0; i < Cells(); ++i) {
    int32_t b = FloatToInt(1000.0f * data[i]);
    bins[b < 0 ? 0 : (b > 1000 ? 1000 : b)]++;
  }
  // Truncated to whole cells: 256 cells and a share of 0.3 give 76. A target of 0 is met at the
  // first bin, even an empty one, and returns 0.
  const int64_t target = FloatToInt(static_cast<float>(Cells()) * share);
  int64_t running = 0;
  for (int32_t b = 0; b <= 1000; ++b) {
    running += bins[b];
    if (running >= target) return static_cast<float>(b) * 0.001f;
  }
  return 1.0f;
}
