/*
 * Fills, compares, serializes and describes the settings of a game about to start. A setup begins
 * from the defaults or from a fixed-size byte record; the two byte functions mirror each other
 * offset by offset, and equality is decided on that same byte form. The checksum folds chosen
 * fields and the build number into one value. The summary turns a setup into translated text
 * lines, asking replaceable lookup functions for the template name, the fixed map's details and
 * the victory limit. Those lookups are shared by the whole program, so they have to be set before
 * a summary is asked for.
 */
#include "game/gameplay/game_setup.h"

#include <cstdio>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/hash_ini.h"
#include "foundation/translation_table.h"
#include "game/shell/app_main.h"
#include "game/shell/game_description.h"
#include "game/shell/game_settings.h"
#include "text/language.h"

const char kDefaultSetupTemplate[] = "data/RandomMap/Continent.rm.xml";
// The summary shows only what follows the first blank, here "Elimination".
const char kDefaultVictoryCond[] = "1 Elimination";

namespace {

const char* const kMapSizeNames[3] = {"Small", "Normal", "Huge"};
const char* const kPopulationNames[3] = {"Low", "Normal", "High"};
const char* const kSpeedNames[5] = {"Slow", "Normal", "Fast", "Fastest", "Variable"};
const char* const kFeatureNames[8] = {"Caves",    "Teuton tents",        "Stonehenges",
                                      "Ruins",    "Outposts",            "Additional villages",
                                      "Additional strongholds", "Wildlife"};

// Builds the map's settings just to read its name, description and width. Returns null on success,
// else the error text, and then leaves the output alone. The temporary settings are freed on both
// paths.
const char* DefaultFixedMapInfo(const char* mapname, FixedMapSummaryInfo* out) {
  TZNBasicGameSettings* settings = nullptr;
  CZNMapData map;
  const char* err = CreateGameSettings(mapname, &settings, kGameTypeMulti, &map);
  if (!err && settings) {
    out->name = settings->gamedata.name;
    out->description = settings->gamedata.description;
    out->size = map.width;
  }
  delete settings;
  return err;
}

FixedMapInfoFn g_fixedMapInfo = DefaultFixedMapInfo;
// Null is allowed here and for the victory limit: the template name is then empty and the limit
// line is left out.
TemplateNameFn g_templateName = nullptr;
VictoryLimitTextFn g_victoryLimit = nullptr;

// The translation table of the game, or an empty one (texts unchanged,
// placeholders still filled) before it is loaded.
CTranslationTable* Table() {
  if (g_gameTranslation) return g_gameTranslation;
  static CTranslationTable empty;
  return &empty;
}

std::string Tr(const char* text, const char* context = nullptr) { return Table()->Translate(text, context); }

template <class... Args>
std::string Fmt(const char* pattern, const Args&... args) {
  char buffer[1024];
  Table()->Format(buffer, sizeof buffer, pattern, args...);
  return buffer;
}

// Bounded text of a zero-terminated field (a field read from bytes is
// terminated at its last byte, but a record filled in memory may not be).
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01. GetU32
// reverses it.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Compares every byte written, including the check and whatever follows the terminator in a text
// field. Equal texts match only when their tails match too, which the zero filling in
// CopySetupText ensures.
bool TZNGameSetup::operator==(const TZNGameSetup& o) const {
  uint8_t a[kGameSetupBytes], b[kGameSetupBytes];
  GameSetupToBytes(*this, a);
  GameSetupToBytes(o, b);
  return std::memcmp(a, b, sizeof a) == 0;
}

// The multiplication pushes the sum into the upper half, so only its low 16 bits count, and the
// version is added below. Eight players with shared support, a random map, size 1, population 100,
// gold and speed -1, and the rest 0 sum to 8 + 32 + 8 + 1 + 100 - 2 = 147, giving 0x930000 +
// version. Fields outside the sum, such as season and mapname, do not change it.
uint32_t ComputeSettingsChecksum(const TZNGameSetup& s, uint32_t version) {
  uint32_t sum = uint32_t(s.maxplayers) + 4u * uint32_t(s.nofogofwar) + 16u * uint32_t(s.sharedcontrol) +
                 32u * uint32_t(s.sharedsupport) + 8u * uint32_t(s.randommap) + 2u * uint32_t(s.noexploration) +
                 s.randommapflags + uint32_t(s.startinggold) + uint32_t(s.gamespeed) + s.seed +
                 uint32_t(s.mapsize) + uint32_t(s.nobonus) + uint32_t(s.worldpop);
  return sum * 0x10000u + version;
}

uint32_t ComputeSettingsChecksum(const TZNGameSetup& s) { return ComputeSettingsChecksum(s, kBuildNumber); }

void ClearGameSetup(TZNGameSetup* s) { *s = TZNGameSetup(); }

// Sets only the fields named here. Others, such as race, profile and the control slots from
// maxplayers on, keep their values, so clear the setup first if it may hold old data.
void SetDefaultGameSetup(TZNGameSetup* s, uint32_t nowMs, uint16_t maxplayers) {
  // -1 stands for no explicit choice: the summary shows "Default" for gold and "Variable" for
  // speed.
  s->startinggold = -1;
  s->gamespeed = -1;
  s->noexploration = 0;
  s->nofogofwar = 0;
  s->sharedcontrol = 0;
  s->randommapflags = 0;
  s->nobonus = 0;
  s->worldpop = 100;
  s->season = 1;
  s->sharedsupport = 1;
  CopySetupText(s->victorytreshold, sizeof s->victorytreshold, "");
  s->randommap = 1;
  CopySetupText(s->victorycond, sizeof s->victorycond, kDefaultVictoryCond);
  CopySetupText(s->mapname, sizeof s->mapname, kDefaultSetupTemplate);
  s->mapsize = 1;
  s->maxplayers = maxplayers;
  // Unsigned multiplication wraps, and the odd factor gives different times different seeds.
  s->seed = nowMs * 0x87654321u;
  for (uint32_t r = 0; r < maxplayers && r < 8; ++r) s->control[r] = kSetupControlAny;
  // Must come last, since the sum reads the fields set above.
  s->check = ComputeSettingsChecksum(*s);
}

// Copies a text into a fixed field, always terminated and zero-filled to its end. Null counts as
// an empty text.
void CopySetupText(char* field, size_t size, const char* text) {
  if (size == 0) return;
  size_t n = text ? std::strlen(text) : 0;
  if (n > size - 1) {
    n = size - 1;
    // Never end inside a UTF-8 character: step back over continuation bytes
    // and the lead byte they belong to.
    if ((uint8_t(text[n]) & 0xC0) == 0x80) {
      while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    }
  }
  if (n) std::memcpy(field, text, n);
  std::memset(field + n, 0, size - n);
}

// The fields lie back to back, from check at 0 to season at 236. Any change of offset or width has
// to be made in GameSetupFromBytes as well.
void GameSetupToBytes(const TZNGameSetup& s, uint8_t out[kGameSetupBytes]) {
  std::memset(out, 0, kGameSetupBytes);
  PutU32(out + 0, s.check);
  PutU32(out + 4, uint32_t(s.nobonus));
  PutU32(out + 8, uint32_t(s.nofogofwar));
  PutU32(out + 12, uint32_t(s.noexploration));
  PutU32(out + 16, uint32_t(s.sharedcontrol));
  PutU32(out + 20, uint32_t(s.sharedsupport));
  PutU32(out + 24, uint32_t(s.randommap));
  std::memcpy(out + 28, s.indexmap, 8);
  std::memcpy(out + 36, s.race, 8);
  std::memcpy(out + 44, s.control, 8);
  PutU32(out + 52, s.randommapflags);
  PutU32(out + 56, s.seed);
  PutU32(out + 60, uint32_t(s.mapsize));
  PutU32(out + 64, uint32_t(s.startinggold));
  PutU32(out + 68, uint32_t(s.worldpop));
  out[72] = uint8_t(s.maxplayers), out[73] = uint8_t(s.maxplayers >> 8);
  out[74] = s.humans;
  out[75] = s.free;
  std::memcpy(out + 76, s.difficulty, 8);
  std::memcpy(out + 84, s.profile, 8);
  PutU32(out + 92, uint32_t(s.gamespeed));
  std::memcpy(out + 96, s.victorycond, 32);
  std::memcpy(out + 128, s.victorytreshold, 16);
  std::memcpy(out + 144, s.mapname, 92);
  PutU32(out + 236, uint32_t(s.season));
}

// A null or wrongly sized input is refused before anything is written, so the setup stays as it
// was. The check is only copied, not compared with the other fields.
const char* GameSetupFromBytes(const uint8_t* in, size_t size, TZNGameSetup* s) {
  if (!in || size != kGameSetupBytes) return ERR_INVALIDFORMAT;
  s->check = GetU32(in + 0);
  s->nobonus = int32_t(GetU32(in + 4));
  s->nofogofwar = int32_t(GetU32(in + 8));
  s->noexploration = int32_t(GetU32(in + 12));
  s->sharedcontrol = int32_t(GetU32(in + 16));
  s->sharedsupport = int32_t(GetU32(in + 20));
  s->randommap = int32_t(GetU32(in + 24));
  std::memcpy(s->indexmap, in + 28, 8);
  std::memcpy(s->race, in + 36, 8);
  std::memcpy(s->control, in + 44, 8);
  s->randommapflags = GetU32(in + 52);
  s->seed = GetU32(in + 56);
  s->mapsize = int32_t(GetU32(in + 60));
  s->startinggold = int32_t(GetU32(in + 64));
  s->worldpop = int32_t(GetU32(in + 68));
  s->maxplayers = uint16_t(in[72] | in[73] << 8);
  s->humans = in[74];
  s->free = in[75];
  std::memcpy(s->difficulty, in + 76, 8);
  std::memcpy(s->profile, in + 84, 8);
  s->gamespeed = int32_t(GetU32(in + 92));
  std::memcpy(s->victorycond, in + 96, 32);
  std::memcpy(s->victorytreshold, in + 128, 16);
  std::memcpy(s->mapname, in + 144, 92);
  // Forces an end on each text, at the cost of the last byte when the text fills its field.
  s->victorycond[31] = 0;
  s->victorytreshold[15] = 0;
  s->mapname[91] = 0;
  s->season = int32_t(GetU32(in + 236));
  return nullptr;
}

// Null brings back the default lookup here, while for the other two it switches the lookup off.
void SetFixedMapInfoLookup(FixedMapInfoFn fn) { g_fixedMapInfo = fn ? fn : DefaultFixedMapInfo; }
void SetTemplateNameLookup(TemplateNameFn fn) { g_templateName = fn; }
void SetVictoryLimitLookup(VictoryLimitTextFn fn) { g_victoryLimit = fn; }

// Values that match no name give an empty one instead of failing. The whole result is empty when a
// fixed map's details cannot be had.
std::string FormatSettingsSummary(const TZNGameSetup& s) {
  const std::string victorycond = FieldText(s.victorycond, sizeof s.victorycond);
  const std::string treshold = FieldText(s.victorytreshold, sizeof s.victorytreshold);
  const std::string mapname = FieldText(s.mapname, sizeof s.mapname);

  std::string options;
  // This field and the next are stored as negatives, so nonzero reads "No"; the two sharing fields
  // read directly.
  options += Fmt("Exploration: %s1", s.noexploration ? "No" : "Yes") + "\n";
  options += Fmt("Fog of war: %s1", s.nofogofwar ? "No" : "Yes") + "\n";
  options += Fmt("Shared control: %s1", s.sharedcontrol ? "Yes" : "No") + "\n";
  options += Fmt("Shared support: %s1", s.sharedsupport ? "Yes" : "No") + "\n";

  const size_t blank = victorycond.find(' ');
  const std::string victory = blank == std::string::npos ? victorycond : victorycond.substr(blank + 1);

  char number[16];
  std::snprintf(number, sizeof number, "%d", s.startinggold);
  const std::string gold = s.startinggold == -1 ? std::string("Default") : std::string(number);

  std::string speed;
  if (s.gamespeed == -1) {
    speed = kSpeedNames[4];
  } else {
    CHashIni* constants = g_constIni;
    // Takes the first name whose speed constant reaches the chosen speed, so the constants have to
    // rise in the order of the names. With SlowSpeed 500 and NormalSpeed 1000, a speed of 800
    // shows "Normal". Missing constants are skipped, and a speed above them all stays unnamed.
    for (const char* name : kSpeedNames) {
      int32_t value = 0;
      const std::string key = std::string(name) + "Speed";
      if (constants && !constants->GetInt("GamePlay", key.c_str(), &value) && value >= s.gamespeed) {
        speed = name;
        break;
      }
    }
  }

  std::string limit;
  if (g_victoryLimit) {
    const std::string text = g_victoryLimit(victorycond.c_str(), treshold.c_str());
    if (!text.empty()) limit = Fmt("Limit: %s1", text.c_str()) + "\n";
  }

  // Values outside 50..199 have no name: the line shows an empty name.
  std::string population;
  // Integer division makes steps of 50: 120 / 50 - 1 = 1, "Normal".
  if (s.worldpop >= 50 && s.worldpop < 200) population = kPopulationNames[s.worldpop / 50 - 1];

  std::string out;
  if (s.randommap) {
    const std::string name = g_templateName ? g_templateName(mapname.c_str()) : std::string();
    const char* size = s.mapsize >= 0 && s.mapsize < 3 ? kMapSizeNames[s.mapsize] : "";
    out += Fmt("Random map: %s1", name.c_str()) + "\n";
    // The context separates this "Normal" from the population's "Normal" in translation.
    out += Fmt("Map size: %s1", Tr(size, "mapsize").c_str()) + "\n";
    out += Fmt("Victory: %s1", victory.c_str()) + "\n";
    out += limit;
    out += Fmt("World pop: %s1", Tr(population.c_str(), "population").c_str()) + "\n";
    out += Fmt("Starting gold: %s1", gold.c_str()) + "\n";
    out += Fmt("Game speed: %s1", speed.c_str()) + "\n";
    out += options;
    // A set bit switches a feature off, and bit 0 is not shown. Flags of 6 set bits 1 and 2,
    // disabling "Caves" and "Teuton tents".
    for (int bit = 1; bit <= 8; ++bit) {
      const bool off = (s.randommapflags >> bit) & 1u;
      out += Fmt("%s1: %s2", kFeatureNames[bit - 1], off ? "Disabled" : "Enabled") + "\n";
    }
    return out;
  }

  FixedMapSummaryInfo info;
  // A non-null return from the lookup is an error.
  if (!g_fixedMapInfo || g_fixedMapInfo(mapname.c_str(), &info)) return std::string();
  // Here the size is the map's width, matched exactly, not the 0..2 index of a random map.
  const char* size = info.size == 8192 ? "Small" : info.size == 16384 ? "Normal" : info.size == 32768 ? "Huge" : "";
  out += Fmt("Map: %s1", info.name.c_str()) + "\n";
  out += Fmt("Map size: %s1", Tr(size, "mapsize").c_str()) + "\n";
  out += Fmt("Victory: %s1", victory.c_str()) + "\n";
  out += limit;
  out += Fmt("World pop: %s1", Tr(population.c_str(), "population").c_str()) + "\n";
  out += Fmt("Starting gold: %s1", gold.c_str()) + "\n";
  out += Fmt("Game speed: %s1", speed.c_str()) + "\n";
  out += options;
  out += Fmt("Map description: %s1", info.description.c_str()) + "\n";
  return out;
}
