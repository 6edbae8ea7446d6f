#include "game/hud/statistics_screen.h"

#include <cstdio>

// Stand-in: the statistics screen's dialog (CZNUIStatistics, its pages and
// OpenStatisticsScreen) and the hover description binding are not built
// yet; the end-of-game menu that opens the screen does not exist either.
// Only the screen's number and colour rules below are in place.

void FormatStatisticsTime(uint32_t ms, std::string* hours, std::string* minutes, std::string* seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", (ms / 1000u) % 60u);
  *seconds = buf;
  std::snprintf(buf, sizeof buf, "%02u", (ms / 60000u) % 60u);
  *minutes = buf;
  const uint32_t h = ms / 3600000u;
  if (h == 0) {
    *hours = "00";
    return;
  }
  std::snprintf(buf, sizeof buf, "%02u", h % 100u);
  *hours = buf;
  // A hundreds digit in front from 100 hours on.
  if (ms / 360000000u != 0) {
    std::snprintf(buf, sizeof buf, "%u", (ms / 360000000u) % 10u);
    *hours = buf + *hours;
  }
}

void StatisticsRowColour(uint16_t colour, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *blue = uint8_t((colour & 31u) * 255u / 31u);
  *green = uint8_t(((colour >> 5) & 31u) * 255u / 31u);
  *red = uint8_t(((colour >> 10) & 31u) * 255u / 31u);
}

int32_t StatisticsColumnMaximum(const std::vector<int32_t>& values) {
  int32_t maximum = 0;
  for (int32_t v : values)
    if (v > maximum) maximum = v;
  return maximum == 0 ? 100 : maximum;
}

StatisticsCellText StatisticsCell(int32_t value, int32_t maximum) {
  StatisticsCellText cell;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d", value);
  cell.value = buf;
  const int64_t percent = maximum != 0 ? int64_t(value) * 100 / maximum : 0;
  std::snprintf(buf, sizeof buf, "(%d%%)", int32_t(percent));
  cell.percent = buf;
  cell.yellow = value == maximum;
  return cell;
}
