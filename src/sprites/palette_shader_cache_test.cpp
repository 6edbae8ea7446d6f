/*
 * Checks the palette operations by their resulting 555 colours and the cache by its pointers,
 * counters and statistics text. Most tests build a 256-entry palette from a function of the index,
 * so an expected colour can be worked out by hand. Whether a cached result was reused shows in the
 * returned address and the miss count. The player-ramp provider is a global, so the test that sets
 * it also clears it.
 */
#include "sprites/palette_shader_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/log.h"
#include "sprites/color_routines.h"
#include "gfx/palette.h"

namespace {

uint16_t C555(int r, int g, int b) { return uint16_t((r << 10) | (g << 5) | b); }

// A 256-entry palette whose entry i has the 555 colour `colour(i)`.
template <class Fn>
std::unique_ptr<CPalette> PaletteOf(Fn colour) {
  auto p = std::make_unique<CPalette>();
  EXPECT_EQ(p->SetCount(256), nullptr);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint16_t c = colour(i);
    // Shifting each five-bit channel up by 3 gives an eight-bit value whose top five bits are the
    // original, so the palette's 555 table returns the same colour.
    p->SetEntry(i, TColor{uint8_t((c & 31) << 3), uint8_t(((c >> 5) & 31) << 3),
                          uint8_t(((c >> 10) & 31) << 3), 0});
  }
  return p;
}

std::unique_ptr<CPalette> Uniform(uint16_t c) {
  return PaletteOf([c](uint32_t) { return c; });
}

// Runs one operation on a palette of a single colour. Entry 100 is read because it lies outside
// entries 0 to 63, which the ramps replace.
uint16_t Shade1(uint16_t colour, uint32_t op, int32_t value) {
  auto p = Uniform(colour);
  ShaderOpList ops;
  ops.Add(op, value);
  uint16_t out[256];
  ShadePalette(ops, p.get(), true, out);
  return out[100];
}

TEST(ShaderOpList, AddPacksBytes) {
  ShaderOpList ops;
  ops.Add(SHADER_OP_LIGHTEN, 8);
  ops.Add(SHADER_OP_GREY_TINT, 12);
  // Lighten, code 1, is in byte 0 and grey tint, code 4, in byte 1.
  EXPECT_EQ(ops.mask, 0x0401u);
  EXPECT_EQ(ops.count, 2);
  EXPECT_EQ(ops.values[1], 12);
  // Two of these four fit, the other two are dropped.
  for (int i = 0; i < 4; ++i) ops.Add(SHADER_OP_REDDEN, 1);
  EXPECT_EQ(ops.count, 4);  // a fifth is ignored
  ops.Clear();
  EXPECT_EQ(ops.mask, 0u);
  EXPECT_EQ(ops.count, 0);
}

// The rows can be traced by hand. Lightening black by 40 gives 12 * 40 / 8 = 60, limited to 31.
// Grey 16 in band 6 gives 16 * 360 / 256 = 22, 16 * 380 / 256 = 23 and 16 * 400 / 256 = 25, each
// rounded down.
TEST(ShadePalette, Operations) {
  struct Case {
    uint16_t in;
    uint32_t op;
    int32_t value;
    uint16_t out;
  } cases[] = {
      {C555(3, 9, 27), SHADER_OP_LIGHTEN, 0, C555(3, 9, 27)},
      {C555(0, 0, 0), SHADER_OP_LIGHTEN, 8, C555(12, 12, 12)},
      {C555(0, 0, 0), SHADER_OP_LIGHTEN, 20, C555(30, 30, 30)},
      {C555(0, 0, 0), SHADER_OP_LIGHTEN, 40, C555(31, 31, 31)},  // limited to 31
      {C555(0, 5, 6), SHADER_OP_REDDEN, 7, C555(20, 5, 6)},
      {C555(0, 5, 6), SHADER_OP_REDDEN, 30, C555(31, 5, 6)},     // limited to 31
      {C555(16, 16, 16), SHADER_OP_GREY_TINT, 5, C555(16, 16, 16)},
      {C555(16, 16, 16), SHADER_OP_GREY_TINT, 12, C555(20, 15, 10)},
      {C555(16, 16, 16), SHADER_OP_GREY_TINT, 6, C555(22, 23, 25)},
      {C555(16, 16, 16), SHADER_OP_GREY_TINT, 18, C555(21, 18, 8)},
      {C555(16, 16, 16), SHADER_OP_GREY_TINT, -1, C555(21, 18, 8)},  // unsigned band
      {C555(30, 30, 30), SHADER_OP_GREY_TINT, 6, C555(31, 31, 31)},
      {C555(4, 4, 4), SHADER_OP_GREY_TINT, 12, C555(4, 4, 4)},        // too dark
      {C555(20, 10, 10), SHADER_OP_GREY_TINT, 12, C555(20, 10, 10)},  // not grey
      {C555(7, 7, 7), 9, 3, C555(7, 7, 7)},                           // unknown code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shade1(c.in, c.op, c.value), c.out) << c.op << " " << c.value;
  }
}

uint16_t g_ramp[64];
// Knows only ramp 2 and returns null for other numbers, as a provider may.
const uint16_t* Ramps(int32_t p) { return p == 2 ? g_ramp : nullptr; }

TEST(ShadePalette, RampsReplaceTheFirst64Entries) {
  // Each entry's colour equals its index, so out[64] == 64 shows that the ramp stopped after 64
  // entries.
  auto p = PaletteOf([](uint32_t i) { return uint16_t(i); });
  for (int i = 0; i < 64; ++i) g_ramp[i] = uint16_t(0x4000 + i);
  g_playerRampProvider = Ramps;
  ShaderOpList ops;
  ops.Add(SHADER_OP_PLAYER_RAMP, 2);
  uint16_t out[256];
  ShadePalette(ops, p.get(), true, out);
  EXPECT_EQ(out[0], 0x4000);
  EXPECT_EQ(out[63], 0x4000 + 63);
  EXPECT_EQ(out[64], 64);
  ShadePalette(ops, p.get(), false, out);  // not a player-colour image
  EXPECT_EQ(out[0], 0);
  ops.Clear();
  ops.Add(SHADER_OP_COLOUR_RAMP, C555(31, 31, 31));
  // The flag is false here as well, because the colour ramp, unlike the player ramp, does not
  // depend on it.
  ShadePalette(ops, p.get(), false, out);
  uint16_t ramp[64];
  BuildShadeRamp(C555(31, 31, 31), ramp);
  EXPECT_EQ(std::memcmp(out, ramp, 128), 0);
  EXPECT_EQ(out[64], 64);
  // Left in place, the provider would affect later tests in the same process.
  g_playerRampProvider = nullptr;
}

TEST(ShadePalette, ShortAndMissingPalettes) {
  CPalette small;
  ASSERT_EQ(small.SetCount(2), nullptr);
  small.SetEntry(1, TColor{0xF8, 0xF8, 0xF8, 0});
  uint16_t out[256];
  // A fill of non-zero bytes ensures that the zeros expected below were really written.
  std::memset(out, 0xAB, sizeof out);
  ShadePalette(ShaderOpList(), &small, false, out);
  EXPECT_EQ(out[1], 0x7FFF);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[255], 0);
  std::memset(out, 0xAB, sizeof out);
  ShadePalette(ShaderOpList(), nullptr, false, out);  // no table: zeros
  for (uint16_t v : out) EXPECT_EQ(v, 0);
}

TEST(PaletteShaderCache, KeysIncludeUnusedValues) {
  auto p = Uniform(C555(1, 2, 3));
  CPaletteShaderCache cache;
  ShaderOpList a;
  a.Add(SHADER_OP_LIGHTEN, 4);
  ShaderOpList b = a;
  // The list holds one operation, so value 3 is never applied, yet it makes a different key.
  b.values[3] = 77;
  const uint16_t* ca = cache.Lookup(a, p.get(), false);
  const uint16_t* cb = cache.Lookup(b, p.get(), false);
  EXPECT_NE(ca, cb);
  EXPECT_EQ(cache.GetUsed(), 2);
  EXPECT_EQ(cache.Lookup(a, p.get(), false), ca);
  EXPECT_EQ(cache.GetMisses(), 2.0);
  EXPECT_EQ(cache.GetLookups(), 3.0);
  // Same colours at a different address, which is enough for a miss.
  auto q = Uniform(C555(1, 2, 3));
  EXPECT_NE(cache.Lookup(a, q.get(), false), nullptr);
  EXPECT_EQ(cache.GetMisses(), 3.0);  // another palette, another entry
}

TEST(PaletteShaderCache, LeastRecentlyUsedIsReplaced) {
  auto p = Uniform(C555(5, 5, 5));
  CPaletteShaderCache cache;
  // The redden amount alone tells the keys apart.
  auto key = [](int32_t i) {
    ShaderOpList ops;
    ops.Add(SHADER_OP_REDDEN, i);
    return ops;
  };
  const uint16_t* first = cache.Lookup(key(0), p.get(), false);
  const uint16_t* second = cache.Lookup(key(1), p.get(), false);
  for (int32_t i = 2; i < 256; ++i) cache.Lookup(key(i), p.get(), false);
  EXPECT_EQ(cache.GetUsed(), 256);
  EXPECT_EQ(cache.GetBucketCount(), 389);  // rebuilt once, at the 194th entry
  // This hit moves key 0 to the front and leaves key 1 as the oldest.
  EXPECT_EQ(cache.Lookup(key(0), p.get(), false), first);  // key 0 is newest now
  const uint16_t* reused = cache.Lookup(key(1000), p.get(), false);
  EXPECT_EQ(reused, second);  // key 1 was the least recently used
  // The slot is the same but its colours were computed again: red 5 with amount 1000 reaches the
  // limit of 31.
  EXPECT_EQ(reused[0], Shade1(C555(5, 5, 5), SHADER_OP_REDDEN, 1000));
  EXPECT_EQ(cache.Lookup(key(0), p.get(), false), first);
  const double misses = cache.GetMisses();
  cache.Lookup(key(1), p.get(), false);  // was replaced: a miss again
  EXPECT_EQ(cache.GetMisses(), misses + 1);
  // Empties the entries and shrinks the index back to its first size, while the counters carry on.
  cache.Reset();
  EXPECT_EQ(cache.GetUsed(), 0);
  EXPECT_EQ(cache.GetMisses(), misses + 1);
  EXPECT_EQ(cache.GetBucketCount(), 193);
}

TEST(PaletteShaderCache, StatisticsText) {
  auto p = Uniform(C555(5, 5, 5));
  {
    // The inner block ends the cache's life, so its destructor has written the text before the
    // trace is read.
    CPaletteShaderCache cache;
    for (int32_t i = 0; i < 1000; ++i) {
      ShaderOpList ops;
      // Only 25 different keys occur, so 25 misses in 1000 calls give 2.50 percent.
      ops.Add(SHADER_OP_LIGHTEN, i % 25);
      cache.Lookup(ops, p.get(), false);
    }
    char text[256];
    cache.FormatStats(text, sizeof text);
    EXPECT_STREQ(text,
                 "\n[STAT] Palette Shader Cache:\n  25 (of 256) entries was used\n"
                 "  2.50% cache misses/calls\n");
  }
  EXPECT_STREQ(DebugTraceText(),
               "\n[STAT] Palette Shader Cache:\n  25 (of 256) entries was used\n"
               "  2.50% cache misses/calls\n");
  CPaletteShaderCache full;
  for (int32_t i = 0; i < 256; ++i) {
    ShaderOpList ops;
    // Large amounts give equal colours through the channel limit, but the 256 keys differ, so
    // every call is a miss and the cache is exactly full.
    ops.Add(SHADER_OP_LIGHTEN, i);
    full.Lookup(ops, p.get(), false);
  }
  char text[256];
  full.FormatStats(text, sizeof text);
  EXPECT_STREQ(text,
               "\n[STAT] Palette Shader Cache:\n  Cache used at maximum capacity (256 entries)\n"
               "  100.00% cache misses/calls\n");
  // Without a lookup there is no ratio to show, so the last line is missing.
  CPaletteShaderCache unused;
  unused.FormatStats(text, sizeof text);
  EXPECT_STREQ(text, "\n[STAT] Palette Shader Cache:\n  0 (of 256) entries was used\n");
}

}  // namespace
