/*
 * Keeps the statistics records of the current game, fills them at its start, and moves them to and
 * from save-games and profile ini sections. Callers reach a record through GetPlayerStats or
 * GetPlayerStatsRecord, which index the game's block of 17 with the player number plus one. A new
 * game first resets the block, then lets the map's objects count themselves, then calls
 * InitPlayerStats, which must leave those counts alone. The ini form is driven by key positions
 * shared between the key table, the integer field table and the two switches, so these have to
 * change together.
 */
#include "game/gameplay/player_stats.h"

#include <cstdio>
#include <cstring>

#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "game/gameplay/computer_names.h"
#include "game/gameplay/player.h"
#include "game/gameplay/removal_hooks.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_settings.h"
#include "os/display.h"
#include "persist/persist_stream.h"
#include "game/scriptapi/script_class.h"

// A key's position here is its identity in WriteIni, ReadIni and kIntFields. Inserting or moving a
// key shifts the meaning of those after it, and a renamed key is no longer found in sections
// written under the old name.
const char* const kPlayerIniKeys[30] = {
    "id",           "year",        "month",          "day",          "hour",          "minute",
    "duration",     "mapsize",     "multi",          "lost",         "gold",          "food",
    "units_prod",   "units_killed", "units_lost",    "units_max",    "level_max",     "level_max_unit",
    "health_sacr",  "priests",     "favorite",       "enemies",      "allies",        "race",
    "damage_taken", "damage_inflicted", "player_id", "poser_score",  "kill_healths",  "die_healths"};

namespace {

// Gives an empty text when there is no class registry or it does not know the name.
std::string DisplayNameOf(const std::string& registryName) {
  const CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass(registryName.c_str()) : nullptr;
  return c ? c->GetText(kClassPropDisplayName) : std::string();
}

// The integer fields in player.ini key order, with their key index.
struct IntField {
  int32_t key;
  int32_t CZNPlayerStats::*field;
};
// Covers the 20 keys that are plain 32-bit integers. The other ten (0 to 5, 8, 9, 17 and 20) are
// strings, 16-bit date parts or flags and have their own cases in both switches.
const IntField kIntFields[] = {
    {6, &CZNPlayerStats::duration},          {7, &CZNPlayerStats::mapsize},
    {10, &CZNPlayerStats::gold},             {11, &CZNPlayerStats::food},
    {12, &CZNPlayerStats::units_prod},       {13, &CZNPlayerStats::units_killed},
    {14, &CZNPlayerStats::units_lost},       {15, &CZNPlayerStats::units_max},
    {16, &CZNPlayerStats::level_max},        {18, &CZNPlayerStats::health_sacr},
    {19, &CZNPlayerStats::priests},          {21, &CZNPlayerStats::enemies},
    {22, &CZNPlayerStats::allies},           {23, &CZNPlayerStats::race},
    {24, &CZNPlayerStats::damage_taken},     {25, &CZNPlayerStats::damage_inflicted},
    {26, &CZNPlayerStats::player_id},        {27, &CZNPlayerStats::power_score},
    {28, &CZNPlayerStats::kill_healths},     {29, &CZNPlayerStats::die_healths},
};

// Lets callers write through the returned reference without testing for a game first. It is one
// shared object and is not reset, so its values mean nothing.
CZNPlayerStats g_sink;

}  // namespace

// Sets identity, kind of game, race and date only; the counters keep what was already added to
// them.
void CZNPlayerStats::Fill(bool multiplayer, int32_t playerRace) {
  char hex[33] = {};
  const bool fixed = os::HeadlessChosen();
  // A headless run does not ask for a GUID at all, since the first condition already decides.
  if (fixed || !MakeGuidHex(hex, sizeof(hex))) std::memset(hex, '0', 32);
  hex[32] = 0;
  id = hex;
  multi = multiplayer ? 1 : 0;
  race = playerRace;
  // With a fixed date and a fixed id, headless runs do not differ by the moment they were started.
  // The clock is not read on this path.
  if (fixed) {
    year = 2000;
    month = 1;
    day = 1;
    hour = 0;
    minute = 0;
    return;
  }
  LocalDateStamp now{};
  GetLocalDateTime(&now);
  year = now.year;
  month = now.month;
  day = now.day;
  hour = now.hour;
  minute = now.minute;
}

void CZNPlayerStats::AddClassGold(const std::string& registryName, uint32_t amount) {
  // An absent class starts at 0, so the first payment creates its entry.
  class_gold[registryName] += amount;
}

void CZNPlayerStats::SubClassGold(const std::string& registryName, uint32_t amount) {
  auto it = class_gold.find(registryName);
  // Unsigned arithmetic: 250 less 300 gives 4294967246.
  if (it != class_gold.end()) it->second -= amount;
}

// Gold and food count even when the class is unknown or unnamed; just the per-class entry depends
// on the registry.
void CZNPlayerStats::PayOrder(int32_t goldCost, int32_t foodCost, const std::string& registryName) {
  gold += goldCost;
  food += foodCost;
  if (!registryName.empty() && g_scRegistry && g_scRegistry->FindClass(registryName.c_str()))
    AddClassGold(registryName, static_cast<uint32_t>(goldCost));
}

void CZNPlayerStats::RefundOrder(int32_t goldCost, int32_t foodCost, const std::string& registryName) {
  // Gold and food are tested separately, so one may fall while the other stays. With 250 counted,
  // a refund of 300 changes nothing here, while one of 250 gives 0.
  if (gold >= goldCost) gold -= goldCost;
  if (food >= foodCost) food -= foodCost;
  if (!registryName.empty()) SubClassGold(registryName, static_cast<uint32_t>(goldCost));
}

void CZNPlayerStats::AddMilitaryUnit() {
  ++units_prod;
  // Units held are those produced less those lost. With 5 produced, 1 lost and a maximum of 3,
  // four are held and the maximum becomes 4.
  if (units_prod >= units_lost && units_max < units_prod - units_lost) ++units_max;
}

void CZNPlayerStats::RaiseLevel(int32_t level, const std::string& displayName) {
  // An equal level changes nothing, so the name stays that of the first unit to reach it.
  if (level <= level_max) return;
  level_max = level;
  level_max_unit = displayName;
}

// One sequence of calls serves both directions, so the order and width of the fields are the
// format. A field added or moved here makes older saves read wrongly.
void CZNPlayerStats::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "gamestats");
  stream->PersistString(&id, "id");
  stream->PersistWord(&year, "year");
  stream->PersistWord(&month, "month");
  stream->PersistWord(&day, "day");
  stream->PersistWord(&hour, "hour");
  stream->PersistWord(&minute, "minute");
  stream->PersistLong(&duration, "duration");
  stream->PersistLong(&mapsize, "map_size");
  stream->PersistByte(&multi, "multiplayer");
  stream->PersistByte(&lost, "singleplayer");
  // A stored flag can be any byte; 5, for instance, becomes 1, which keeps the fields at 0 or 1.
  if (stream->IsLoading()) {
    multi = multi ? 1 : 0;
    lost = lost ? 1 : 0;
  }
  stream->PersistLong(&gold, "gold_used");
  stream->PersistLong(&food, "food_used");
  stream->PersistLong(&units_prod, "units_produced");
  stream->PersistLong(&units_killed, "units_killed");
  stream->PersistLong(&units_lost, "units_lost");
  stream->PersistLong(&units_max, "units_max");
  stream->PersistLong(&level_max, "highest_level");
  stream->PersistString(&level_max_unit, "highest_level_unit");
  stream->PersistLong(&health_sacr, "health_sacrificed");
  stream->PersistLong(&priests, "priests");
  stream->PersistString(&favorite, "favorite_unit");
  stream->PersistLong(&enemies, "enemies_count");
  stream->PersistLong(&allies, "allies_count");
  stream->PersistLong(&race, "race");
  stream->PersistLong(&damage_taken, "damage_taken");
  stream->PersistLong(&damage_inflicted, "damage_inflicted");
  stream->PersistLong(&player_id, "player_id");
  stream->PersistLong(&gold_captured, "gold_captured");
  stream->PersistLong(&gold_townhall, "gold_townhall");
  stream->PersistLong(&gold_outpost, "gold_outpost");
  stream->PersistLong(&power_score, "power_score");
  stream->PersistLong(&kill_healths, "kill_healths");
  stream->PersistLong(&die_healths, "die_healths");
  // Written ahead of the entries so that loading knows how many follow. When loading, the value
  // set here is overwritten by the stored one.
  uint32_t size = static_cast<uint32_t>(class_gold.size());
  stream->PersistDword(&size, "size");
  if (!stream->IsLoading()) {
    for (auto& [name, value] : class_gold) {
      // Copies are needed because the stream takes pointers it may write through, and a map's key
      // is const.
      uint32_t v = value;
      std::string n = name;
      stream->PersistDword(&v, "gold");
      stream->PersistString(&n, "class");
    }
    return;
  }
  // Each entry holds at least its value and the string's length.
  stream->CheckCount(size, 8);
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t v = 0;
    std::string n;
    // Both parts are read before the class is looked up, so a dropped entry still leaves the
    // stream at the start of the next one.
    stream->PersistDword(&v, "gold");
    stream->PersistString(&n, "class");
    // A class that no longer exists loses its entry.
    if (g_scRegistry && g_scRegistry->FindClass(n.c_str())) class_gold[n] = v;
  }
}

// Changes the record as well as the ini, because favorite is worked out here. On an error the keys
// already set stay in the section.
const char* CZNPlayerStats::WriteIni(CHashIni* ini, const char* section) {
  if (!ini || !section) return ERR_UNKNOWN;
  // The first strictly greatest value above 0 wins; ties keep the earlier
  // class in registry-name order.
  uint32_t best = 0;
  std::string bestName;
  for (const auto& [name, value] : class_gold) {
    if (value > best) {
      best = value;
      bestName = name;
    }
  }
  // With no class above 0, favorite becomes empty, replacing any earlier text.
  favorite = bestName.empty() ? std::string() : DisplayNameOf(bestName);
  for (int32_t k = 0; k < 30; ++k) {
    const char* key = kPlayerIniKeys[k];
    const char* err = nullptr;
    switch (k) {
      case 0: err = ini->SetString(section, key, id.c_str()); break;
      case 1: err = ini->SetInt(section, key, year); break;
      case 2: err = ini->SetInt(section, key, month); break;
      case 3: err = ini->SetInt(section, key, day); break;
      case 4: err = ini->SetInt(section, key, hour); break;
      case 5: err = ini->SetInt(section, key, minute); break;
      case 8: err = ini->SetInt(section, key, multi ? 1 : 0); break;
      case 9: err = ini->SetInt(section, key, lost ? 1 : 0); break;
      case 17: err = ini->SetString(section, key, level_max_unit.c_str()); break;
      case 20: err = ini->SetString(section, key, favorite.c_str()); break;
      default:
        // Finds the field by its key position. Each remaining position occurs once in the table,
        // so one value is set.
        for (const IntField& f : kIntFields) {
          if (f.key == k) err = ini->SetInt(section, key, this->*f.field);
        }
        break;
    }
    if (err) return err;
  }
  return nullptr;
}

// Takes its arguments in the opposite order to WriteIni. The gold sources and class_gold have no
// keys, so they keep their values from before the call.
const char* CZNPlayerStats::ReadIni(const char* section, CHashIni* ini) {
  if (!ini || !section) return ERR_UNKNOWN;
  for (int32_t k = 0; k < 30; ++k) {
    const char* key = kPlayerIniKeys[k];
    // The three text keys are id, level_max_unit and favorite.
    if (k == 0 || k == 17 || k == 20) {
      const char* text = ini->GetString(section, key);
      std::string* target = k == 0 ? &id : k == 17 ? &level_max_unit : &favorite;
      if (!text) {
        // A section without "favorite" reads on with an empty favourite.
        if (k == 20) {
          target->clear();
          continue;
        }
        return ERR_UNKNOWN;
      }
      *target = text;
      continue;
    }
    int32_t v = 0;
    const char* err = ini->GetInt(section, key, &v);
    if (err) return err;
    switch (k) {
      // The date parts keep the low 16 bits of the integer read: 65537 would become 1.
      case 1: year = static_cast<uint16_t>(v); break;
      case 2: month = static_cast<uint16_t>(v); break;
      case 3: day = static_cast<uint16_t>(v); break;
      case 4: hour = static_cast<uint16_t>(v); break;
      case 5: minute = static_cast<uint16_t>(v); break;
      case 8: multi = v ? 1 : 0; break;
      case 9: lost = v ? 1 : 0; break;
      default:
        for (const IntField& f : kIntFields) {
          if (f.key == k) this->*f.field = v;
        }
        break;
    }
  }
  return nullptr;
}

CZNPlayerStats* GetPlayerStatsBlock() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetStatsBlock() : nullptr;
}

// Looks up the player's status on each call. A caller that keeps the reference after the player
// has dropped out would go on changing that player's own record.
CZNPlayerStats& GetPlayerStats(int32_t n) {
  CZNPlayerStats* block = GetPlayerStatsBlock();
  if (!block) return g_sink;
  CZNPlayer* p = GetGamePlayer(n);
  if (p && p->status == kPlayerPlaying) return block[n + 1];
  return block[0];
}

CZNPlayerStats& GetPlayerStatsRecord(int32_t n) {
  CZNPlayerStats* block = GetPlayerStatsBlock();
  if (!block) return g_sink;
  // Checked here because the block is indexed directly; 15 gives the last record, block[16].
  if (n < 0 || n > 15) return block[0];
  return block[n + 1];
}

void ResetPlayerStats() {
  CZNPlayerStats* block = GetPlayerStatsBlock();
  if (!block) return;
  // Assigning a new record also empties its string fields and class_gold.
  for (int32_t i = 0; i < 17; ++i) block[i] = CZNPlayerStats();
}

void InitPlayerStats(TZNBasicGameSettings* settings, bool multiplayer) {
  CZNPlayerStats* block = GetPlayerStatsBlock();
  if (!block) return;
  // Without settings the race is 0 for all players.
  auto raceOf = [settings](int32_t n) { return settings ? settings->playerdata[n].race : 0; };
  CZNPlayerStats& first = block[1];
  // Called for one record only: a second Fill would make another GUID, and the records of one game
  // must share their id.
  first.Fill(multiplayer, raceOf(0));
  first.player_id = 0;
  // The map's own objects have already been counted: the other records
  // take player 0's id, date and kind of game, and keep their counts.
  for (int32_t n = 1; n < 16; ++n) {
    CZNPlayerStats& r = block[n + 1];
    r.id = first.id;
    r.year = first.year;
    r.month = first.month;
    r.day = first.day;
    r.hour = first.hour;
    r.minute = first.minute;
    r.multi = first.multi;
    r.race = raceOf(n);
    r.player_id = n;
  }
  for (int32_t a = 0; a < 16; ++a) {
    // Cleared before the status test, so a player not taking part ends with 0 in both.
    block[a + 1].allies = 0;
    block[a + 1].enemies = 0;
    CZNPlayer* pa = GetGamePlayer(a);
    if (!pa || pa->status != kPlayerPlaying) continue;
    for (int32_t b = 0; b < 16; ++b) {
      CZNPlayer* pb = GetGamePlayer(b);
      if (b == a || !pb || pb->status != kPlayerPlaying) continue;
      // Judged from this player's own relations, so two players can count each other differently.
      // If 0 and 1 have a cease-fire and 2 has none, players 0 and 1 each get one ally and one
      // enemy, and 2 gets two enemies.
      if (pa->relations[b] & kRelCeaseFire)
        ++block[a + 1].allies;
      else
        ++block[a + 1].enemies;
    }
  }
}

// The number of records is not stored: saving and loading both rely on 17. Without a game the
// stream is left untouched.
void PersistPlayerStats(CZNPersistStream* stream) {
  CZNPlayerStats* block = GetPlayerStatsBlock();
  if (!block) return;
  for (int32_t i = 0; i < 17; ++i) block[i].Persist(stream);
}

void AddLocalGameTime(uint32_t before) {
  CZNBasicGame* game = GetGame();
  CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!local) return;
  const uint32_t now = game->GetGameTime().GetGameTime();
  // The unsigned difference stays right if the clock wraps: from 0xFFFFFFF0 to 0x10 it is 32. The
  // time goes to the scratch record when the local player is not taking part.
  GetPlayerStats(local->id).duration += static_cast<int32_t>(now - before);
}
