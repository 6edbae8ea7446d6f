/*
 * Pins down the noise layer with exact values, because a seed must keep giving the same layer. The
 * first tests replay the draw sequence by hand and compare it with generated cells and with the
 * final seed. The later ones fill small layers directly and check normalizing, smoothing,
 * blurring, the cell operations, the histogram and the integer conversion, including refused or
 * out-of-range input.
 */
#include "randommap/noise_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<NoiseLayer> Layer(int32_t size) { return std::unique_ptr<NoiseLayer>(NoiseLayer::Create(size)); }

// Counts the draws a generation made by replaying the layer's sequence.
int64_t DrawsBetween(uint32_t start, uint32_t end) {
  int64_t n = 0;
  // Repeats the layer's seed formula until the end seed turns up. The cap makes an unreachable end
  // return 10000000 instead of looping on.
  for (uint32_t s = start; s != end && n < 10000000; ++n) s = s * 15731u + 789221u;
  return n;
}

TEST(NoiseLayer, FirstDrawsOfSeedZeroFillTheWhiteNoiseOctave) {
  // With size 2 the interpolated octaves are skipped altogether, so the four cells are the first
  // four draws in row order.
  auto layer = Layer(2);
  ASSERT_EQ(layer->Log2Size, 1);
  layer->amplitude[1] = 1;
  ASSERT_EQ(layer->Generate(0), nullptr);
  // These are the low 12 bits of successive seeds; the first seed after 0 is 789221, which leaves
  // 2789.
  const float want[] = {2789, 196, 1777, 1576};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(layer->data[i], want[i] / 4096.0f) << i;
}

TEST(NoiseLayer, OctaveOneIsASmoothSurfaceOverATwoByTwoLattice) {
  auto layer = Layer(4);
  layer->amplitude[1] = 1;
  ASSERT_EQ(layer->Generate(0), nullptr);
  // Row 0 interpolates between the nodes 2789 and 196 (over 4096). Halfway is 1492.5, or 0.3644;
  // the last cell overshoots to -128.125, hence a negative value from draws that are all
  // non-negative.
  EXPECT_FLOAT_EQ(layer->At(0, 0), 0.680908203125f);
  EXPECT_FLOAT_EQ(layer->At(1, 0), 0.3643798828125f);
  EXPECT_FLOAT_EQ(layer->At(2, 0), 0.0478515625f);
  EXPECT_FLOAT_EQ(layer->At(3, 0), -0.031280517578125f);
}

TEST(NoiseLayer, OctaveTwoOfAFourLayerIsDrawsFiveToEight) {
  auto layer = Layer(4);
  // Size 4 has Log2Size 2, so this amplitude belongs to the per-cell noise and not to an
  // interpolated lattice.
  layer->amplitude[2] = 1;
  // Octave 1 draws four values first even at amplitude 0.
  ASSERT_EQ(layer->Generate(0), nullptr);
  auto white = Layer(4);
  white->amplitude[2] = 1;
  white->seed = 0;
  // Draws 5-8 of seed 0 are the white noise after 4 draws of octave 1.
  uint32_t s = 0;
  float draws[8];
  for (float& d : draws) {
    s = s * 15731u + 789221u;
    d = static_cast<float>(s & 0xFFF) / 4096.0f;
  }
  // Skips the four draws that octave 1 used up; the first grid row must hold the next four.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(layer->data[i], draws[4 + i]);
}

TEST(NoiseLayer, DrawCountDoesNotDependOnAmplitudes) {
  for (float amp : {0.0f, 1.0f, 0.3f}) {
    auto layer = Layer(512);
    for (int i = 1; i <= 8; ++i) layer->amplitude[i] = amp;
    ASSERT_EQ(layer->Generate(7), nullptr);
    // Octaves 1 to 8 draw 4 + 16 + ... + 65536 = 87380 values. Octave 9, the per-cell noise of a
    // 512 layer, keeps amplitude 0 and draws none.
    EXPECT_EQ(DrawsBetween(7, layer->seed), 87380) << amp;
  }
}

TEST(NoiseLayer, SameSeedSameLayer) {
  auto a = Layer(64), b = Layer(64);
  a->SetOctaveRange(1, 5, 0.5f);
  b->SetOctaveRange(1, 5, 0.5f);
  a->Generate(99);
  b->Generate(99);
  for (int i = 0; i < a->Cells(); ++i) ASSERT_EQ(a->data[i], b->data[i]);
}

TEST(NoiseLayer, OctaveRangeAndRefusedSizes) {
  auto layer = Layer(512);
  layer->amplitude[12] = 0.5f;
  layer->amplitude[0] = 3;
  // Gives octaves 3, 4 and 5 the weights 1, 0.75 and 0.5625. The value set at 0 must be cleared,
  // while the one at 12 lies beyond the cleared range and must survive.
  layer->SetOctaveRange(3, 3, 0.75f);
  EXPECT_EQ(layer->amplitude[0], 0);
  EXPECT_EQ(layer->amplitude[3], 1.0f);
  EXPECT_EQ(layer->amplitude[4], 0.75f);
  EXPECT_EQ(layer->amplitude[5], 0.5625f);
  EXPECT_EQ(layer->amplitude[6], 0);
  EXPECT_EQ(layer->amplitude[12], 0.5f);
  EXPECT_EQ(NoiseLayer::Create(0), nullptr);
  EXPECT_EQ(NoiseLayer::Create(4097), nullptr);
  // Create accepts 6, since it checks the range alone; the power-of-two rule is applied by
  // Generate.
  auto odd = Layer(6);
  EXPECT_STREQ(odd->Generate(1), "BADPARAMS");
}

TEST(NoiseLayer, NormalizeAndConstantLayer) {
  auto layer = Layer(2);
  // The limits are -1 and 3, so 1 lands at (1 + 1) / 4 = 0.5.
  const float v[] = {-1, 1, 3, 0};
  for (int i = 0; i < 4; ++i) layer->data[i] = v[i];
  layer->Normalize();
  EXPECT_EQ(layer->data[0], 0);
  EXPECT_EQ(layer->data[2], 1);
  EXPECT_EQ(layer->data[1], 0.5f);
  for (int i = 0; i < 4; ++i) layer->data[i] = 0.7f;
  layer->Normalize();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(layer->data[i], 0);
}

TEST(NoiseLayer, LevelizeFiveSteps) {
  auto layer = Layer(2);
  // With a step of 0.2, 0.09 is nearer to 0, 0.15 rounds up to 0.2, and 0.95 and 1.0 both end at
  // 1.
  const float in[] = {0.09f, 0.15f, 0.95f, 1.0f}, want[] = {0, 0.2f, 1, 1};
  for (int i = 0; i < 4; ++i) layer->data[i] = in[i];
  layer->Levelize(5);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(layer->data[i], want[i]) << i;
  layer->Levelize(0);  // no change, no division by zero
  EXPECT_FLOAT_EQ(layer->data[1], 0.2f);
}

TEST(NoiseLayer, SmoothingDividesByTheCellsInsideTheLayer) {
  // On a constant layer every average stays the constant only when the sum
  // is divided by the cells that lie inside (16 at a corner, 28 at an edge,
  // 49 inside); a first cell whose window holds one 16 shows the corner.
  auto layer = Layer(16);
  for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = 1;
  layer->SmoothInPlace(3);
  for (int i = 0; i < layer->Cells(); ++i) ASSERT_FLOAT_EQ(layer->data[i], 1) << i;
  for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = 0;
  // This is the far corner of the 4 x 4 window of cell (0, 0), so that average is 16 / 16. As the
  // first cell visited, it reads no smoothed neighbour.
  layer->At(3, 3) = 16;
  layer->SmoothInPlace(3);
  EXPECT_FLOAT_EQ(layer->At(0, 0), 1);
  auto edge = Layer(16);
  for (int i = 0; i < edge->Cells(); ++i) edge->data[i] = 0;
  edge->At(8, 3) = 28;
  edge->SmoothInPlace(3);
  // (5, 0) is the first cell whose window reaches (8, 3); no earlier cell
  // of its window has changed yet.
  EXPECT_FLOAT_EQ(edge->At(5, 0), 1);
}

TEST(NoiseLayer, BlurReadsTheSourceOnlyAndMatchesTheDirectAverage) {
  auto src = Layer(32), blur = Layer(32), direct = Layer(32);
  src->SetOctaveRange(1, 4, 0.5f);
  src->Generate(5);
  src->Normalize();
  // Radius 0 must reproduce the source, and 30 makes windows that nearly all get clipped by the
  // layer's borders.
  for (int radius : {0, 1, 3, 30}) {
    blur->BlurFrom(*src, radius);
    for (int y = 0; y < 32; y += 7) {
      for (int x = 0; x < 32; x += 5) {
        double sum = 0;
        int n = 0;
        // The brute-force reference counts just the cells inside the layer, as the blur's divisor
        // does.
        for (int yy = y - radius; yy <= y + radius; ++yy)
          for (int xx = x - radius; xx <= x + radius; ++xx)
            if (xx >= 0 && yy >= 0 && xx < 32 && yy < 32) sum += src->At(xx, yy), ++n;
        EXPECT_NEAR(blur->At(x, y), sum / n, 1e-5) << radius;
      }
    }
  }
}

TEST(NoiseLayer, CellOperationsTable) {
  auto layer = Layer(2);
  auto set = [&](float a, float b, float c, float d) {
    layer->data[0] = a, layer->data[1] = b, layer->data[2] = c, layer->data[3] = d;
  };
  set(0.1f, 0.3f, 0.5f, 0.9f);
  layer->RampCut(0.3f, 0.5f);
  EXPECT_FLOAT_EQ(layer->data[0], 0);
  EXPECT_FLOAT_EQ(layer->data[1], 0);
  EXPECT_FLOAT_EQ(layer->data[2], 1);
  set(0.1f, 0.3f, 0.5f, 0.9f);
  layer->RampCut(0.4f, 0.4f);  // a step
  EXPECT_EQ(layer->data[1], 0);
  EXPECT_EQ(layer->data[2], 1);
  set(0.1f, 0.3f, 0.5f, 0.9f);
  layer->Clamp(0.2f, 0.6f);
  EXPECT_FLOAT_EQ(layer->data[0], 0.2f);
  EXPECT_FLOAT_EQ(layer->data[3], 0.6f);
  set(0.1f, 0.3f, 0.5f, 0.9f);
  layer->ScaleRange(0.5f, 0.5f);  // no change
  EXPECT_FLOAT_EQ(layer->data[0], 0.1f);
  layer->ScaleRange(1, 3);
  EXPECT_FLOAT_EQ(layer->data[0], 1.05f);
  // Invert does not clamp, so 1.05 becomes about -0.05.
  layer->Invert();
  EXPECT_NEAR(layer->data[0], -0.05f, 1e-6);
}

TEST(NoiseLayer, QuantileOfTheHistogramClampsOutOfRangeValues) {
  auto layer = Layer(16);
  for (int i = 0; i < 256; ++i) layer->data[i] = i / 256.0f;
  // The target is 76 cells. The 76th smallest value is 75/256, about 0.29297, which falls into bin
  // 292.
  EXPECT_FLOAT_EQ(layer->Quantile(0.3f), 0.292f);
  layer->data[0] = -5;
  layer->data[255] = 7;  // would index past the histogram
  EXPECT_FLOAT_EQ(layer->Quantile(1.0f), 1.0f);
}

TEST(FloatToInt, NaNAndRange) {
  EXPECT_EQ(FloatToInt(std::nan("")), 0);
  EXPECT_EQ(FloatToInt(1e20), INT32_MAX);
  EXPECT_EQ(FloatToInt(-1e20), INT32_MIN);
  // Truncation goes toward zero; rounding down would give -3.
  EXPECT_EQ(FloatToInt(-2.7), -2);
}

}  // namespace
