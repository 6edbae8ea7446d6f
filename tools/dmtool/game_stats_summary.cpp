/*
 * Prints the statistics of a running game as text lines. One pass over sixteen player slots gives
 * each playing slot its record and scores, then the shared team status object supplies its entries
 * and mode. ShowScorePanes sets the mode on that same object, and both functions allow for it
 * being absent.
 */
#include "game_stats_summary.h"

#include <cstdio>
#include <string>

#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/gameplay/scores.h"
#include "game/gameplay/team_status.h"
#include "game/shell/game.h"

void PrintStatsSummary(CZNGame* game) {
  for (int32_t n = 0; n < 16; ++n) {
    const CZNPlayer* p = game->GetPlayer(n);
    // Skipped slots leave gaps, since the printed number is the slot and not a running count.
    if (!p || p->status == kPlayerNotPlaying) continue;
    // A copy: writing the ini section fills the favourite.
    CZNPlayerStats record = GetPlayerStatsRecord(n);
    // A fresh ini per player keeps one player's values out of the next line.
    CHashIni ini(8, 64, nullptr, false);
    std::string line = "stats " + std::to_string(n);
    // A failed write puts the error text in place of the keys; the scores line still follows.
    if (const char* err = record.WriteIni(&ini, "game")) {
      line += std::string(" error ") + err;
    } else {
      for (const char* key : kPlayerIniKeys) {
        const char* value = ini.GetString("game", key);
        line += std::string(" ") + key + "=" + (value ? value : "");
      }
    }
    std::printf("%s\n", line.c_str());
    // A reference this time, so the score methods run on the live record.
    CZNPlayerStats& own = GetPlayerStatsRecord(n);
    std::printf("scores %d military %d %d power %d %d development %d %d overall %d %d\n", n, own.MilitaryScore(),
                TeamMilitaryScore(n), own.ComputePowerScore(), TeamPowerScore(n), own.DevelopmentScore(),
                TeamDevelopmentScore(n), own.OverallScore(), TeamOverallScore(n));
  }
  CZNTeamStatus* status = GetTeamStatus();
  if (!status) {
    std::printf("teamstatus none\n");
    return;
  }
  for (int32_t n = 0; n < 8; ++n)
    std::printf("teamstatus %d important %d \"%s\"\n", n, status->GetEntry(n).important,
                status->GetEntry(n).text.c_str());
  std::printf("scoremode %d status_only %d\n", status->GetScoreMode(), status->GetStatusOnly());
}

void ShowScorePanes(int32_t mode) {
  if (CZNTeamStatus* status = GetTeamStatus()) status->SetScoreMode(mode);
}
