#include "game/hud/statistics_screen.h"

#include <gtest/gtest.h>

namespace {

TEST(StatisticsScreenTest, GameTimeLine) {
  struct Case {
    uint32_t ms;
    const char* h;
    const char* m;
    const char* s;
  };
  const Case cases[] = {
      {0, "00", "00", "00"},
      {59999, "00", "00", "59"},
      {(3u * 3600u + 5u * 60u + 9u) * 1000u, "03", "05", "09"},
      {125u * 3600000u, "125", "00", "00"},
      {99u * 3600000u + 61000u, "99", "01", "01"},
      {100u * 3600000u, "100", "00", "00"},
  };
  for (const Case& c : cases) {
    std::string h, m, s;
    FormatStatisticsTime(c.ms, &h, &m, &s);
    EXPECT_EQ(h + ":" + m + ":" + s, std::string(c.h) + ":" + c.m + ":" + c.s) << c.ms;
  }
}

TEST(StatisticsScreenTest, RowColourFromFifteenBits) {
  struct Case {
    uint16_t colour;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {0x7C00, 255, 0, 0}, {0x03E0, 0, 255, 0}, {0x001F, 0, 0, 255}, {0x0000, 0, 0, 0}, {0x4210, 131, 131, 131},
  };
  for (const Case& c : cases) {
    uint8_t r = 1, g = 1, b = 1;
    StatisticsRowColour(c.colour, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.colour;
  }
}

TEST(StatisticsScreenTest, CellsShareTheColumnMaximum) {
  // All zero: the maximum becomes 100, so no cell is the largest.
  EXPECT_EQ(StatisticsColumnMaximum({0, 0, 0}), 100);
  const StatisticsCellText zero = StatisticsCell(0, 100);
  EXPECT_EQ(zero.value, "0");
  EXPECT_EQ(zero.percent, "(0%)");
  EXPECT_FALSE(zero.yellow);
  // Negative values (a lost settlement's captured gold) stay negative.
  EXPECT_EQ(StatisticsColumnMaximum({-50, 200, 150}), 200);
  const StatisticsCellText neg = StatisticsCell(-50, 200);
  EXPECT_EQ(neg.value, "-50");
  EXPECT_EQ(neg.percent, "(-25%)");
  EXPECT_TRUE(StatisticsCell(200, 200).yellow);
  EXPECT_EQ(StatisticsCell(150, 200).percent, "(75%)");
  EXPECT_EQ(StatisticsColumnMaximum({-5, -7}), 100);
  // A large value does not overflow the share.
  EXPECT_EQ(StatisticsCell(2000000000, 2000000000).percent, "(100%)");
}

}  // namespace
