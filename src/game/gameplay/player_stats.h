// The game statistics record of one player: what it spent and produced,
// what it killed and lost, the damage dealt and taken, its highest unit
// level, where its gold came from and on which unit classes it spent gold.
//
// The game object holds 17 records in a row: record 0 is a scratch record,
// record n + 1 belongs to player n. Game events add to the record that
// GetPlayerStats gives for the acting player, which is the scratch record
// while that player does not take part (status other than 1), so a
// defeated player's record keeps the values of its defeat.
//
// Two stored forms: the save-game section "gamestats" (Persist) and one
// section of a profile's player.ini (WriteIni / ReadIni).
#pragma once

#include <cstdint>
#include <map>
#include <string>

class CHashIni;
class CZNPersistStream;
class TZNBasicGameSettings;

struct CZNPlayerStats {
  std::string id;  // 32 upper-case hex digits of the game's GUID
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  int32_t duration = 0;  // game time in ms this machine ran (local player)
  // Kept in both stored forms and of the career check value; nothing sets
  // it, it stays 0.
  int32_t mapsize = 0;
  uint8_t multi = 0;  // 0 or 1
  uint8_t lost = 0;   // 0 or 1
  int32_t gold = 0;   // gold spent on orders
  int32_t food = 0;   // food spent on orders and eaten
  int32_t units_prod = 0;
  int32_t units_killed = 0;
  int32_t units_lost = 0;
  int32_t units_max = 0;
  int32_t level_max = 0;
  std::string level_max_unit;  // display name of the unit's class
  int32_t health_sacr = 0;
  int32_t priests = 0;
  std::string favorite;  // display name; filled by WriteIni
  int32_t enemies = 0;
  int32_t allies = 0;
  int32_t race = 0;
  int32_t damage_taken = 0;
  int32_t damage_inflicted = 0;
  int32_t player_id = 0;
  int32_t gold_captured = 0;  // signed: lost settlements' gold counts negative
  int32_t gold_townhall = 0;
  int32_t gold_outpost = 0;
  int32_t power_score = 0;  // last computed power score (a cache)
  int32_t kill_healths = 0;
  int32_t die_healths = 0;
  // Gold spent per produced unit class, by the class's registry name (its
  // key order decides which class wins a tie for the favourite).
  std::map<std::string, uint32_t> class_gold;

  // A new id (a fresh GUID, 32 zeros when none can be made; 32 zeros and
  // 2000-01-01 00:00 in headless runs), multi, race and the local date.
  void Fill(bool multiplayer, int32_t playerRace);
  void AddClassGold(const std::string& registryName, uint32_t amount);
  // Lowers a present entry (wrapping as unsigned); an absent one stays absent.
  void SubClassGold(const std::string& registryName, uint32_t amount);

  // --- Events (the contract with the objects and the economy) ---
  // A building started an order: gold, food and, when the produced class
  // is known by registry name (non-empty), its class gold.
  void PayOrder(int32_t goldCost, int32_t foodCost, const std::string& registryName);
  // A removed order's cost back: gold and food fall only when they hold at
  // least the cost; the class entry falls regardless.
  void RefundOrder(int32_t goldCost, int32_t foodCost, const std::string& registryName);
  // A military unit came under the player: units_prod + 1, and units_max
  // follows the most military units held at once.
  void AddMilitaryUnit();
  // A unit of `level` (class display name) came under the player or rose.
  void RaiseLevel(int32_t level, const std::string& displayName);

  // The "gamestats" section, both directions. Loading drops class entries
  // whose registry name the class registry does not know, and adds to the
  // map without clearing it.
  void Persist(CZNPersistStream* stream);
  // Fills favorite, then sets the 30 player.ini keys in order; the first
  // failing key's error, else null.
  const char* WriteIni(CHashIni* ini, const char* section);
  // Reads the keys in the same order. A missing or malformed integer gives
  // the ini's error ("NOTFOUND", "INVALIDFORMAT"); a missing "id" or
  // "level_max_unit" gives "Unknown error"; a missing "favorite" reads on
  // with an empty favorite. Fields read before a failure keep their values.
  const char* ReadIni(const char* section, CHashIni* ini);

  // --- Scores (scores.cpp) ---
  // (kill_healths / 2 + damage_inflicted + 1000) * 100 /
  // (die_healths / 2 + damage_taken + 10000), unsigned.
  int32_t MilitaryScore() const;
  // gold / 500.
  int32_t DevelopmentScore() const;
  // Recomputes and stores power_score while the record's player takes
  // part; otherwise returns the stored value.
  int32_t ComputePowerScore();
  // power * military / 100 + gold / 500.
  int32_t OverallScore();
};

// The player.ini keys in the order WriteIni sets them (30 keys).
extern const char* const kPlayerIniKeys[30];

// The record that events of player n (0..15) change: the player's own while
// it has status 1, else the scratch record. Without a game (or n out of
// range) a sink record that nothing reads.
CZNPlayerStats& GetPlayerStats(int32_t n);
// Player n's own record (0..15) whatever its status; the scratch record for
// n out of range; a sink without a game.
CZNPlayerStats& GetPlayerStatsRecord(int32_t n);
// The block of 17 records of the current game (null without a game).
CZNPlayerStats* GetPlayerStatsBlock();

// A new game's records, before its map places objects: all 17 as new.
void ResetPlayerStats();
// The game's start, once the map has placed its objects (whose owners
// have counted them already): player 0's record filled (multi: a
// multiplayer game; race of set-up 0); players 1..15 take its id, date and
// multi with their own race and number; then allies and enemies counted
// between players taking part.
void InitPlayerStats(TZNBasicGameSettings* settings, bool multiplayer);
// A frame advanced game time from `before` to the game's time now: the
// local player's duration grows by the difference.
void AddLocalGameTime(uint32_t before);
// Persists the 17 records of the current game in order.
void PersistPlayerStats(CZNPersistStream* stream);
