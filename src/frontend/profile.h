// A player profile: one person's name, colour and race choice, the set-up
// of the last game with its player slots, the statistics of every finished
// game, the favourite unit class and the career summary. Each profile lives
// in a folder of its own ("profiles/<folder>") in one file, "player.ini":
// sections "Player", "Players", "Player 0".."Player 7", "favmap" (gold per
// produced unit class) and "game0", "game1", ... (one finished game each).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/career_summary.h"
#include "game/gameplay/game_setup.h"

class CHashIni;
struct CZNPlayerStats;

// One row of the last game's set-up as the profile keeps it.
struct PlayerSlot {
  std::string name;
  int32_t plrtype = 0;
  int32_t plrcolor = -1;
  int32_t extra = 0;  // kept with the slot, never read or written by player.ini
  int32_t plrnation = 2;
  int32_t plrteam = 0;
  int32_t plrbonus = 0;
};

class CZNPlayerProfile {
 public:
  CZNPlayerProfile();

  std::string name = "----";
  int32_t race = 2;
  int32_t color = 0;
  CareerSummary summary;
  uint32_t storedCheck = kCareerCheckSeed;
  uint32_t storedGames = 0;
  TZNGameSetup setup;
  std::string folder;  // "profiles/<folder name>"
  std::map<std::string, uint32_t> classGold;  // by class registry name
  std::string favouriteUnit;
  uint32_t favouriteGold = 0;
  std::vector<PlayerSlot> slots;  // 8

  // Loads "<folderPath>/player.ini" (folder is set first): null, the ini's
  // error, or "Unknown error" (missing "name" or "fav", or a game count or
  // check value that does not match the game sections).
  const char* ReadIni(const char* folderPath);
  // Writes "Player", "Players" and "Player %d" into "<folder>/player.ini",
  // keeping every other section; a non-null path replaces the folder first.
  // The file is replaced in one step: a failed write leaves the old one.
  const char* WriteIni(const char* folderPath);
  // Adds a finished game's record (replacing the section of the same game
  // id), its class gold, and updates the favourite and the stored count and
  // check value. The caller then runs WriteIni(nullptr).
  const char* AddGame(const CZNPlayerStats& record);
  void GetFavouriteUnit(std::string* unit, uint32_t* gold) const;
  // Copies the kept set-up fields into `out` (not the index map) and stores
  // its check value.
  TZNGameSetup* FillGameSetup(TZNGameSetup* out) const;
  void StoreGameSetup(const TZNGameSetup& in) { setup = in; }

  // "favmap" into classGold: keys the class registry knows whose value is a
  // whole unsigned decimal number; others are dropped.
  void ReadFavMap(CHashIni* ini);
  void WriteFavMap(CHashIni* ini) const;
  void RecomputeFavourite();

  std::string IniPath() const { return folder + "/player.ini"; }
};

// Where the end-of-game record and the set-up store reach the current
// profile (null while none is current).
CZNPlayerProfile* GetCurrentProfile();
// Takes ownership; deletes the previous one.
void SetCurrentProfile(CZNPlayerProfile* profile);
