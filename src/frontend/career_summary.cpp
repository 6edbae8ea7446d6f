/*
 * Turns the numbered game sections of a profile into totals, percentages, a rank and a check
 * value. Compute resets the summary, then hands each record to AddGame, which updates the sums and
 * folds fields into `check`; rank, percentages and favourite race are derived from the totals at
 * the end. The check value depends on which values are folded and in what order, so a change to
 * either gives another value for the same sections.
 */
#include "frontend/career_summary.h"

#include <cstdio>
#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/translation_table.h"
#include "game/gameplay/player_stats.h"
#include "text/language.h"

namespace {

// FNV-1a over the text's bytes.
uint32_t TextHash(const char* text) {
  // Null hashes like the empty text, to this start value.
  uint32_t h = 0x811C9DC5u;
  for (const char* p = text ? text : ""; *p; ++p) h = (h ^ uint8_t(*p)) * 0x01000193u;
  return h;
}

}  // namespace

void CareerSummary::Reset() {
  valid = 0;
  rankName.clear();
  singleGames = multiGames = 0;
  gameTime = 0;
  militarySum = 0;
  favouriteRace = 2;
  goldSum = foodSum = unitsKilledSum = unitsLostSum = healthSum = 0;
  mostExperiencedUnit.clear();
  highestLevel = 0;
  mostUnits = 0;
  check = kCareerCheckSeed;
}

void CareerSummary::Fold(uint32_t value) {
  // The rotation makes the order of the folds count. For a given old check, two different values
  // never give the same new one, as the xor and the odd multiplier can both be undone.
  const uint32_t mixed = ((check << 5) | (check >> 27)) ^ value;
  check = mixed * 0x9E3779B1u + 0x7F4A7C15u;
}

void CareerSummary::FoldText(const char* text) { Fold(TextHash(text)); }

int64_t CareerSummary::Rating() const {
  // Widened before adding, so the sum cannot wrap at 32 bits and the division is signed.
  const int64_t games = int64_t(singleGames) + int64_t(multiGames);
  return militarySum / (games < 1 ? 1 : games);
}

void CareerSummary::AddGame(const CZNPlayerStats& r, uint32_t raceCounts[3]) {
  if (r.multi) {
    ++multiGames;
  } else {
    ++singleGames;
  }
  // The running counts are folded, not the record's own flag.
  Fold(multiGames);
  Fold(singleGames);
  gameTime += uint32_t(r.duration);
  Fold(uint32_t(r.duration));
  // A game with all four inputs at zero scores 1000 * 100 / 10000 = 10. These inputs stay out of
  // the check value.
  const uint32_t military = (uint32_t(r.kill_healths) / 2 + uint32_t(r.damage_inflicted) + 1000u) * 100u /
                            (uint32_t(r.die_healths) / 2 + uint32_t(r.damage_taken) + 10000u);
  militarySum += military;
  if (r.race >= 0 && r.race <= 2) ++raceCounts[r.race];
  Fold(raceCounts[0]);
  Fold(raceCounts[1]);
  goldSum += uint32_t(r.gold), Fold(uint32_t(r.gold));
  foodSum += uint32_t(r.food), Fold(uint32_t(r.food));
  unitsKilledSum += uint32_t(r.units_killed), Fold(uint32_t(r.units_killed));
  unitsLostSum += uint32_t(r.units_lost), Fold(uint32_t(r.units_lost));
  healthSum += uint32_t(r.health_sacr), Fold(uint32_t(r.health_sacr));
  for (uint32_t v : {uint32_t(r.units_max), uint32_t(r.lost), uint32_t(r.allies), uint32_t(r.year),
                     uint32_t(r.month), uint32_t(r.day), uint32_t(r.hour), uint32_t(r.minute),
                     uint32_t(r.enemies), uint32_t(r.level_max)}) {
    Fold(v);
  }
  FoldText(r.level_max_unit.c_str());
  Fold(uint32_t(r.mapsize));
  Fold(uint32_t(r.priests));
  Fold(uint32_t(r.units_prod));
  FoldText(r.favorite.c_str());
  FoldText(r.id.c_str());
  // Strictly greater, so on equal levels the earlier game's unit stays, and level 0 never sets a
  // name.
  if (uint32_t(r.level_max) > highestLevel) {
    highestLevel = uint32_t(r.level_max);
    mostExperiencedUnit = r.level_max_unit;
  }
  if (r.units_max > mostUnits) mostUnits = r.units_max;
}

const char* CareerSummary::Compute(CHashIni* ini, CHashIni* constants) {
  Reset();
  if (!ini) return ERR_UNKNOWN;
  uint32_t races[3] = {0, 0, 0};
  uint32_t singleWins = 0, multiWins = 0;
  for (uint32_t i = 0;; ++i) {
    char section[24];
    std::snprintf(section, sizeof section, "game%u", i);
    if (!ini->FindSection(section)) break;
    CZNPlayerStats record;
    const char* err = record.ReadIni(section, ini);
    if (err) return err;
    AddGame(record, races);
    if (!record.lost) (record.multi ? multiWins : singleWins) += 1;
  }

  if (!constants) constants = g_constIni;
  int32_t count = 0;
  if (constants && !constants->GetInt("Ranks", "RanksCount", &count) && count > 0) {
    const int64_t rating = Rating();
    int32_t i = 0;
    // Counts the thresholds met, so i - 1 is the last one reached: with points 0, 20, 50 and
    // rating 35 the loop stops at i = 2 and RankName1 applies. Points must ascend, since nothing
    // after the first unmet threshold is looked at.
    while (i < count) {
      char key[32];
      std::snprintf(key, sizeof key, "RankPoints%d", i);
      int32_t points = 0;
      if (constants->GetInt("Ranks", key, &points) || points > rating) break;
      ++i;
    }
    char key[32];
    std::snprintf(key, sizeof key, "RankName%d", i - 1);
    if (const char* name = constants->GetString("Ranks", key)) {
      rankName = g_gameTranslation ? g_gameTranslation->Translate(name) : std::string(name);
      if (rankName.size() > 255) rankName.resize(255);
    }
  }

  singleWinPercent = singleGames ? singleWins * 100u / singleGames : 100u;
  multiWinPercent = multiGames ? multiWins * 100u / multiGames : 100u;
  const uint32_t total = races[0] + races[1] + races[2];
  if (total == 0) {
    favouriteRace = -1;
    favouriteRacePercent = 100;
  } else {
    favouriteRace = 0;
    // Strict comparisons give ties to the lower race: counts 1, 2, 2 choose race 1 with 200 / 5 =
    // 40 percent.
    if (races[0] < races[1]) favouriteRace = 1;
    if (races[favouriteRace] < races[2]) favouriteRace = 2;
    favouriteRacePercent = races[favouriteRace] * 100u / total;
  }
  // Set only here, so a section that fails to read leaves it 0. A missing rank does not.
  valid = 1;
  return nullptr;
}
