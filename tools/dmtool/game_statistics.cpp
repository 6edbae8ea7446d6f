/*
 * Opens the statistics screen, switches it to one page and prints the player list and page number
 * read back from the screen itself.
 */
#include "game_statistics.h"

#include <cstdio>

#include "game/hud/statistics_screen.h"

void ShowStatisticsForFrame(int32_t page) {
  OpenStatisticsScreen();
  CZNUIStatistics* screen = g_statisticsScreen;
  if (!screen) {
    std::printf("statistics none\n");
    return;
  }
  // Numbers outside the named cases, negative ones included, show resources.
  switch (page) {
    case CZNUIStatistics::kPageGoldProduction: screen->ShowGoldProduction(); break;
    case CZNUIStatistics::kPageUnits: screen->ShowUnits(); break;
    case CZNUIStatistics::kPageScores: screen->ShowScores(); break;
    default: screen->ShowResources(); break;
  }
  std::printf("statistics players");
  for (int32_t p : screen->GetPlayers()) std::printf(" %d", p);
  std::printf(" page %d\n", screen->GetPage());
}
