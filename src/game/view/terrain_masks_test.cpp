/*
 * Checks the optimised mask loader against a slow, direct build of the same table. Random bitmap
 * files, some missing or unusable, are written to the test folder; PlainMasks and TransitionMasks
 * then each load them, and the slots are compared for presence, size and pixels. The direct build
 * takes its animated values from TransitionMasks::AnimatedValue, so the comparison covers how
 * frames are assembled and converted, not the formula itself. A separate test checks the formula's
 * symmetry between frames.
 */
#include "game/view/terrain_masks.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "game/view/view_test_support.h"
#include "gfx/bitmap.h"

namespace {

const char kFolder[] = "assets/terrain/transitions/";

// The name must match the one TransitionMasks::Load builds: row 2, column 5 gives "c0101.bmp".
std::string MaskPath(int32_t row, int32_t column) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%d%d%d%d.bmp", 'a' + row, (column >> 3) & 1,
                (column >> 2) & 1, (column >> 1) & 1, column & 1);
  return std::string(kFolder) + name;
}

// The plain build of the table: every file pixel read through GetPixel (one
// lock per pixel), every animated frame computed on its own through
// AnimatedValue, every value converted as the masks' contract says.
struct PlainMasks {
  // An empty optional stands for a slot where TransitionMasks::Get returns null.
  std::optional<TerrainMask> slots[TransitionMasks::kRows][TransitionMasks::kColumns];

  void Load() {
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column) {
        std::unique_ptr<CBitmap> b(LoadBitmapFile(MaskPath(row, column).c_str(), nullptr, false));
        if (!b || b->GetPixelType() != PIXEL_TYPE_8) continue;
        // Undersized files are dropped before the animated rows are built, so they also leave the
        // frames that depend on them empty.
        if (b->GetWidth() < TerrainMask::kMinWidth || b->GetHeight() < TerrainMask::kMinHeight)
          continue;
        TerrainMask m;
        m.width = b->GetWidth();
        m.height = b->GetHeight();
        for (int32_t y = 0; y < m.height; ++y)
          for (int32_t x = 0; x < m.width; ++x) {
            const int32_t index = b->GetPixel(x, y);
            TColor c{};
            CPalette* palette = b->GetPalette();
            // GetEntry returns null on success, hence the negation. An index beyond a short
            // palette keeps its own value as the grey level.
            const bool entry = palette && uint32_t(index) < palette->GetCount() &&
                               !palette->GetEntry(uint32_t(index), &c);
            m.pixels.push_back(
                static_cast<uint8_t>(entry ? (c.red + c.green + c.blue) / 3 : index));
          }
        slots[row][column] = m;
      }
    // This pass must come before the conversion below, because the formula needs the original
    // 8-bit values of both sources.
    for (int32_t column = 1; column <= 14; ++column)
      for (int32_t source = 0; source < 2; ++source) {
        const auto& a = slots[source][column];
        const auto& c = slots[source + 2][column];
        if (!a || !c || a->width != c->width || a->height != c->height) continue;
        for (int32_t k = 0; k < 14; ++k) {
          // The copy supplies the size; each pixel is then overwritten.
          TerrainMask m = *a;
          for (size_t i = 0; i < m.pixels.size(); ++i)
            m.pixels[i] = static_cast<uint8_t>(
                TransitionMasks::AnimatedValue(a->pixels[i], c->pixels[i], k));
          // Frames of the two sources alternate by row: source 1, frame 3 lands in row 4 + 6 + 1 =
          // 11.
          slots[4 + 2 * k + source][column] = m;
        }
      }
    for (auto& row : slots)
      for (auto& slot : row) {
        if (!slot) continue;
        for (int32_t y = 0; y < slot->height; ++y) {
          // The whole row is examined before any value changes, since the markers depend on the
          // original values. In a mixed row 7 becomes 0, 8 becomes 1 and 248 becomes 31; a row
          // made up of 7s becomes 128 throughout.
          bool allLow = true, allHigh = true;
          for (int32_t x = 0; x < slot->width; ++x) {
            allLow = allLow && slot->Row(y)[x] < 8;
            allHigh = allHigh && slot->Row(y)[x] > 247;
          }
          for (int32_t x = 0; x < slot->width; ++x) {
            uint8_t& v = slot->Row(y)[x];
            v = allLow ? TerrainMask::kTransparentRow
                       : allHigh ? TerrainMask::kOpaqueRow : static_cast<uint8_t>(v >> 3);
          }
        }
      }
  }
};

// One random mask value: most in the ranges where the animated formula
// gives something (sources 16..240 and 96..240, and their edges), some
// anywhere.
uint8_t RandomValue(std::mt19937& rng) {
  // Values on both sides of the thresholds: 7/8 and 247/248 for the row markers, 15/16, 95/96 and
  // 240/241 for the animated formula.
  static const uint8_t kEdges[] = {0, 7, 8, 15, 16, 95, 96, 240, 241, 247, 248, 255};
  switch (rng() % 4) {
    case 0: return kEdges[rng() % std::size(kEdges)];
    case 1: return static_cast<uint8_t>(rng());
    // Half of the draws land here and give 16 to 240.
    default: return static_cast<uint8_t>(16 + rng() % 225);
  }
}

// A random 8-bit mask file: a grey, a coloured, a short or no palette; top-
// down or bottom-up rows; widths that pad rows; whole rows below 8 or above
// 247 so that both row markers occur.
CBitmap* RandomMaskBitmap(std::mt19937& rng, int16_t width, int16_t height) {
  CPalette* palette = nullptr;
  const uint32_t paletteKind = rng() % 4;
  if (paletteKind != 0) {
    // Kind 0 has no palette, 1 is full grey, 2 is full with colours, and 3 is grey with 1 to 200
    // entries, so higher indices fall back to the index.
    const uint32_t count = paletteKind == 3 ? 1 + rng() % 200 : 256;
    palette = new CPalette;
    palette->SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
      TColor c{};
      c.red = c.green = c.blue = static_cast<uint8_t>(i);
      // Green keeps the index while red and blue are random, so the mean usually differs from the
      // index and a loader that ignored the palette would be caught.
      if (paletteKind == 2) {
        c.red = static_cast<uint8_t>(rng());
        c.blue = static_cast<uint8_t>(rng());
      }
      palette->SetEntry(i, c);
    }
  }
  auto* b = new CBitmap;
  EXPECT_EQ(b->Create(width, height, PIXEL_TYPE_8, palette, rng() % 2 ? 1 : -1, 0), nullptr);
  for (int32_t y = 0; y < height; ++y) {
    // One row in eight is forced to 0..7 and one to 248..255; random pixels alone would hardly
    // ever fill a whole row that way.
    const uint32_t rowKind = rng() % 8;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = RandomValue(rng);
      if (rowKind == 0) v %= 8;
      if (rowKind == 1) v = 248 + v % 8;
      b->SetPixel(x, y, v);
    }
  }
  return b;
}

using TerrainMaskFiles = ViewFolderTest;

TEST_F(TerrainMaskFiles, LoadEqualsThePlainPerPixelBuildOnRandomFiles) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    m_dir.Write(std::string(kFolder) + "readme.txt", "masks");
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column) {
        const std::string path = MaskPath(row, column);
        // Files of the previous seed would otherwise survive, and a slot meant to be missing would
        // still load.
        std::remove(m_dir.Sub(path).c_str());
        // Kinds 0 to 5 each turn up about once in 32 files; the others are ordinary 64 x 48 masks.
        const uint32_t kind = rng() % 32;
        if (kind == 0) continue;  // missing file
        int16_t width = 64, height = 48;
        if (kind == 1) width = 63;                                      // too narrow
        if (kind == 2) height = 44;                                     // too low
        if (kind == 3) width = static_cast<int16_t>(65 + rng() % 7);    // padded rows
        // A usable mask whose size differs from its partner two rows away still loads, but the
        // pair yields no animated frames.
        if (kind == 4) height = static_cast<int16_t>(45 + rng() % 8);   // other height
        std::unique_ptr<CBitmap> b;
        if (kind == 5) {  // not an 8-bit file: ignored
          b.reset(new CBitmap);
          ASSERT_EQ(b->Create(width, height, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
        } else {
          b.reset(RandomMaskBitmap(rng, width, height));
        }
        ASSERT_EQ(SaveBitmapFile(path.c_str(), b.get(), rng() % 2 ? 1 : -1), nullptr);
      }
    PlainMasks plain;
    plain.Load();
    TransitionMasks masks;
    masks.Load(kFolder);
    int32_t filled = 0, animated = 0, transparent = 0, opaque = 0;
    for (int32_t row = 0; row < TransitionMasks::kRows; ++row)
      for (int32_t column = 0; column < TransitionMasks::kColumns; ++column) {
        SCOPED_TRACE("slot " + std::to_string(row) + "," + std::to_string(column));
        const TerrainMask* got = masks.Get(row, column);
        const auto& want = plain.slots[row][column];
        // The assertion stops the test on a mismatch, so `want` holds a mask wherever `got` is not
        // null.
        ASSERT_EQ(got != nullptr, want.has_value());
        if (!got) continue;
        ++filled;
        EXPECT_EQ(got->width, want->width);
        EXPECT_EQ(got->height, want->height);
        EXPECT_EQ(got->pixels, want->pixels);
        for (uint8_t v : got->pixels) {
          // Converted opacities stay below 32 and the markers are 128 and 192, so these counts do
          // not overlap.
          animated += row >= 4 && v > 0 && v < 32;
          transparent += v == TerrainMask::kTransparentRow;
          opaque += v == TerrainMask::kOpaqueRow;
        }
      }
    // The files made most slots, with animated values and both row markers.
    EXPECT_GT(filled, 200);
    // These minimums guard against a comparison that passes because nearly everything is empty. At
    // most 56 + 14 * 2 * 14 = 448 slots can be filled.
    EXPECT_GT(animated, 1000);
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
  }
}

// Frame 0 is left out because its mirror would be 14, one past the last frame.
TEST(TerrainMasksAnimation, FramesMirrorAroundTheMiddle) {
  // Frames k and 14 - k share their phase; frame 7 is the turning point.
  for (int32_t a = 0; a < 256; a += 3)
    for (int32_t g = 0; g < 256; g += 5)
      for (int32_t k = 1; k < 7; ++k)
        ASSERT_EQ(TransitionMasks::AnimatedValue(a, g, k),
                  TransitionMasks::AnimatedValue(a, g, 14 - k));
}

}  // namespace
