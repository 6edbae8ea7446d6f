#include "script/script_stack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A point is its x, then its y, each a little-endian word, at any address:
// the stack, a variable through a reference, a native's cell.
TEST(ScriptStackPoint, StoredAsTwoLittleEndianWordsAtAnyAddress) {
  const struct {
    ScriptPoint p;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {{1, 2}, {1, 0, 0, 0, 2, 0, 0, 0}},
      {{-1, 0x12345678}, {0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
      {{INT32_MIN, INT32_MAX}, {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}},
      {{5, -2}, {5, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& row : rows) {
    for (size_t at = 0; at < 4; ++at) {  // unaligned places too
      uint8_t buffer[16];
      for (uint8_t& b : buffer) b = 0xAA;
      StoreScriptPoint(buffer + at, row.p);
      EXPECT_EQ(std::vector<uint8_t>(buffer + at, buffer + at + 8), row.bytes) << row.p.x << "," << row.p.y;
      for (size_t k = 0; k < at; ++k) EXPECT_EQ(buffer[k], 0xAA);  // nothing written around it
      for (size_t k = at + 8; k < sizeof buffer; ++k) EXPECT_EQ(buffer[k], 0xAA);
      const ScriptPoint back = LoadScriptPoint(buffer + at);
      EXPECT_EQ(back.x, row.p.x);
      EXPECT_EQ(back.y, row.p.y);
    }
  }
}

TEST(ScriptStackPoint, PushAndPopKeepTheOrderOfTheOtherValues) {
  uint8_t area[32] = {};
  ScriptStack s;
  s.base = s.sp = area + 1;
  s.end = area + sizeof area;
  s.PushInt(7);
  s.PushPoint(ScriptPoint{40000, -3});
  s.PushInt(-9);
  EXPECT_EQ(s.sp - s.base, 16);
  EXPECT_EQ(LoadStack32(area + 5), 40000u);  // x right above the first int
  EXPECT_EQ(LoadStack32(area + 9), static_cast<uint32_t>(-3));
  EXPECT_EQ(s.PopInt(), -9);
  const ScriptPoint p = s.PopPoint();
  EXPECT_EQ(p.x, 40000);
  EXPECT_EQ(p.y, -3);
  EXPECT_EQ(s.PopInt(), 7);
  EXPECT_EQ(s.sp, s.base);
}

}  // namespace
