// A player's career summary: what the game sections of the profile's
// player.ini add up to (games and wins, game time, resources, units, the
// favourite race, the most experienced unit, the largest army, the rank),
// and a check value over every section that lets the profile reader notice
// sections edited by hand.
#pragma once

#include <cstdint>
#include <string>

class CHashIni;
struct CZNPlayerStats;

// Seed of the check value: the check value of a profile without games.
constexpr uint32_t kCareerCheckSeed = 0x2545F491u;

struct CareerSummary {
  uint8_t valid = 0;
  std::string rankName;
  uint32_t singleGames = 0;
  uint32_t singleWinPercent = 100;
  uint32_t multiGames = 0;
  uint32_t multiWinPercent = 100;
  uint64_t gameTime = 0;  // ms
  int64_t militarySum = 0;
  int32_t favouriteRace = 2;  // 0 Gaul, 1 Roman, 2 random; -1 none
  uint32_t favouriteRacePercent = 100;
  uint64_t goldSum = 0;
  uint64_t foodSum = 0;
  uint64_t unitsKilledSum = 0;
  uint64_t unitsLostSum = 0;
  uint64_t healthSum = 0;
  std::string mostExperiencedUnit;
  uint32_t highestLevel = 0;
  int32_t mostUnits = 0;
  uint32_t check = kCareerCheckSeed;

  // Everything back to no games (the percentages keep their values).
  void Reset();
  // Recomputes the summary from the sections "game0", "game1", ... of an
  // open player.ini (up to the first missing number), the rank from
  // `constants` ("Ranks" of the game constants; null: the program's). Null,
  // or the error of the first section that could not be read (valid stays 0).
  const char* Compute(CHashIni* ini, CHashIni* constants = nullptr);
  // Folds a number or a text into the check value.
  void Fold(uint32_t value);
  void FoldText(const char* text);
  // military sum / games (at least 1), signed.
  int64_t Rating() const;
  uint32_t Games() const { return singleGames + multiGames; }

 private:
  void AddGame(const CZNPlayerStats& record, uint32_t raceCounts[3]);
};
