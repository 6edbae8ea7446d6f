// The game set-up record: the one record that describes a game being set
// up (map or random-map template, options, and per row of the set-up table
// the fixed race, the allowed control, the computer player's difficulty and
// AI profile). It travels between machines as 240 bytes, little-endian, and
// the player profile keeps the last one.
//
// The check value sums the options and the seed and carries the program's
// build number in its low 16 bits, so two programs of different builds never
// agree on a record. The texts, the per-row arrays and the counters are not
// part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Row control values (the "control" array).
enum : uint8_t { kSetupControlHuman = 0, kSetupControlNone = 1, kSetupControlAny = 2 };

// Bits of randommapflags: a set bit turns the feature off.
enum : uint32_t {
  kRandomMapNoCaves = 1u << 1,
  kRandomMapNoTents = 1u << 2,
  kRandomMapNoStonehenges = 1u << 3,
  kRandomMapNoRuins = 1u << 4,
  kRandomMapNoOutposts = 1u << 5,
  kRandomMapNoVillages = 1u << 6,
  kRandomMapNoStrongholds = 1u << 7,
  kRandomMapNoWildlife = 1u << 8,
  kRandomMapNoItemHolders = 1u << 9,
};

constexpr size_t kGameSetupBytes = 240;
constexpr size_t kSetupVictoryCondSize = 32;
constexpr size_t kSetupVictoryTresholdSize = 16;
constexpr size_t kSetupMapNameSize = 92;

// The default random-map template and victory condition of a new set-up.
extern const char kDefaultSetupTemplate[];   // "data/RandomMap/Continent.rm.xml"
extern const char kDefaultVictoryCond[];     // "1 Elimination"

struct TZNGameSetup {
  uint32_t check = 0;
  int32_t nobonus = 0;
  int32_t nofogofwar = 0;
  int32_t noexploration = 0;
  int32_t sharedcontrol = 0;
  int32_t sharedsupport = 0;
  int32_t randommap = 0;
  uint8_t indexmap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  uint8_t race[8] = {};
  uint8_t control[8] = {};
  uint32_t randommapflags = 0;
  uint32_t seed = 0;
  int32_t mapsize = 2;  // random map: size index 0-2; fixed map: size in map units
  int32_t startinggold = 0;
  int32_t worldpop = 0;
  uint16_t maxplayers = 0;
  uint8_t humans = 0;
  uint8_t free = 0;
  uint8_t difficulty[8] = {};
  uint8_t profile[8] = {};
  int32_t gamespeed = 0;
  char victorycond[kSetupVictoryCondSize] = {};
  char victorytreshold[kSetupVictoryTresholdSize] = {};
  char mapname[kSetupMapNameSize] = {};
  int32_t season = 0;

  bool operator==(const TZNGameSetup& other) const;
  bool operator!=(const TZNGameSetup& other) const { return !(*this == other); }
};

// The check value of a record for a program of build `version`.
uint32_t ComputeSettingsChecksum(const TZNGameSetup& setup, uint32_t version);
// The same for this program's build number.
uint32_t ComputeSettingsChecksum(const TZNGameSetup& setup);

// The cleared record callers start from: indexmap 0..7, the other arrays 0,
// mapsize index 2, counters 0, every option 0, texts empty.
void ClearGameSetup(TZNGameSetup* setup);

// Fills the option fields with their defaults (random map "Continent" at
// size index 1, victory "1 Elimination", world population 100, spring,
// shared support on, default gold and variable speed), sets maxplayers,
// seed = nowMs * 0x87654321, control 2 for rows 0 to maxplayers - 1, and
// stores the check value. The other arrays are left as they are.
void SetDefaultGameSetup(TZNGameSetup* setup, uint32_t nowMs, uint16_t maxplayers);

// Copies `text` into a zero-terminated field of `size` bytes, cut at a
// UTF-8 character boundary when it does not fit.
void CopySetupText(char* field, size_t size, const char* text);

// The 240-byte form, field by field, little-endian.
void GameSetupToBytes(const TZNGameSetup& setup, uint8_t out[kGameSetupBytes]);
// Reads the 240-byte form: "INVALIDFORMAT" for a size other than 240
// (the record is then untouched). The texts are terminated at their last
// byte whatever the bytes held.
const char* GameSetupFromBytes(const uint8_t* bytes, size_t size, TZNGameSetup* setup);

// What the summary of a fixed map needs of the map: its game name and
// description and its size in map units.
struct FixedMapSummaryInfo {
  std::string name;
  std::string description;
  int32_t size = 0;
};
// Builds the summary information of the fixed map `mapname` (path without
// ".bfhp"); null or an error name (the summary of that map is then empty).
typedef const char* (*FixedMapInfoFn)(const char* mapname, FixedMapSummaryInfo* out);
// The display name of a random-map template path (empty when unknown).
typedef std::string (*TemplateNameFn)(const char* templatePath);
// The display text of a victory condition's threshold (empty for none).
typedef std::string (*VictoryLimitTextFn)(const char* victorycond, const char* victorytreshold);

// The front end fills these at start-up; null restores the built-in ones
// (fixed maps through the game settings creator; template and limit texts
// empty).
void SetFixedMapInfoLookup(FixedMapInfoFn fn);
void SetTemplateNameLookup(TemplateNameFn fn);
void SetVictoryLimitLookup(VictoryLimitTextFn fn);

// The translated summary text shown in the set-up menu and the lobby, one
// line per option, each ending with '\n'.
std::string FormatSettingsSummary(const TZNGameSetup& setup);
