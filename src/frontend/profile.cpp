/*
 * Loads, checks and saves a player profile as an ini file, and keeps the one current profile for
 * the rest of the program. Reading goes straight into the object's fields and ends by recomputing
 * the career summary from the game sections, which must agree with the stored count and check
 * value. Writing first loads the file on disk, so sections it does not set survive. A finished
 * game goes to disk in two steps: AddGame saves the game section and the gold totals, then
 * WriteIni has to store the new count and check value, or the next ReadIni reports a mismatch.
 */
#include "frontend/profile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/object.h"
#include "frontend/setup_lists.h"
#include "game/gameplay/player_stats.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"

namespace {

const char kPlayer[] = "Player";

std::unique_ptr<CHashIni> NewIni() { return std::make_unique<CHashIni>(1000, 100, nullptr, false); }

// The number of players the default template allows at the normal size
// (4 when the template cannot be read).
uint16_t DefaultMaxPlayers() {
  const int32_t n = GetTemplateMaxPlayers(kDefaultSetupTemplate, 1);
  return uint16_t(n > 0 ? n : 4);
}

// Inverse of ReadDigits: slot values 1, 0, 2 become the characters "102". Values must stay within
// 0 to 9, since a larger one gives a character that ReadDigits rejects on the next load.
std::string Digits(const uint8_t values[8]) {
  char text[9];
  for (int i = 0; i < 8; ++i) text[i] = char('0' + values[i]);
  text[8] = 0;
  return text;
}

// An 8-digit key: one decimal digit per slot. A missing key is the ini's
// error; a value shorter than 8 characters or with other characters keeps
// the set-up's values and is logged.
const char* ReadDigits(CHashIni* ini, const char* key, uint8_t values[8], const char* fallback) {
  const char* text = ini->GetString(kPlayer, key);
  if (!text) {
    // A null fallback marks the key as required; with a fallback, a missing key is read as if the
    // file held that text.
    if (!fallback) return ERR_NOTFOUND;
    text = fallback;
  }
  // Digits are collected here first, so a bad character in the sixth place cannot leave five slots
  // changed.
  uint8_t read[8];
  for (int i = 0; i < 8; ++i) {
    // The terminating zero fails this test too, which stops a short value before the loop reads
    // past its end. Characters after the eighth are not looked at.
    if (text[i] < '0' || text[i] > '9') {
      GetLog()->Error("player.ini: \"%s\" is not 8 digits; the set-up keeps its values", key);
      return nullptr;
    }
    read[i] = uint8_t(text[i] - '0');
  }
  std::memcpy(values, read, 8);
  return nullptr;
}

// Copies a required text key into a fixed-size set-up field; the size passed on is that of the
// field, so callers give sizeof of the same array.
const char* ReadText(CHashIni* ini, const char* key, char* field, size_t size) {
  const char* text = ini->GetString(kPlayer, key);
  if (!text) return ERR_NOTFOUND;
  CopySetupText(field, size, text);
  return nullptr;
}

// Gives an empty string when there is no class registry or the class is not in it; the statistics
// page shows an empty favourite as unknown.
std::string DisplayNameOf(const std::string& registryName) {
  const CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass(registryName.c_str()) : nullptr;
  return c ? c->GetText(kClassPropDisplayName) : std::string();
}

// Sole owner of the current profile; GetCurrentProfile hands out a plain pointer that dies with
// the next SetCurrentProfile.
std::unique_ptr<CZNPlayerProfile> g_current;

}  // namespace

// The vector gets its eight slots here and ReadIni indexes it without resizing, so its loop bound
// of 8 depends on this size.
CZNPlayerProfile::CZNPlayerProfile() : slots(8) {
  slots[1].plrtype = 1;
  slots[1].plrcolor = 1;
  slots[1].extra = 1;
  ClearGameSetup(&setup);
  SetDefaultGameSetup(&setup, 0, DefaultMaxPlayers());
}

// Fields are assigned as their keys are read, so an error return leaves a partly filled profile.
// Callers must look at the result before using the object.
const char* CZNPlayerProfile::ReadIni(const char* folderPath) {
  folder = folderPath ? folderPath : "";
  auto ini = NewIni();
  if (const char* err = ini->Load(IniPath().c_str())) return err;

  const char* text = ini->GetString(kPlayer, "name");
  if (!text) return ERR_UNKNOWN;
  name = text;
  // Receives the values whose fields are unsigned or narrower than the int32_t that GetInt writes.
  int32_t v = 0;
  if (const char* err = ini->GetInt(kPlayer, "color", &color)) return err;
  if (const char* err = ini->GetInt(kPlayer, "race", &race)) return err;
  if (const char* err = ini->GetInt(kPlayer, "games", &v)) return err;
  storedGames = uint32_t(v);
  if (const char* err = ini->GetInt(kPlayer, "hash", &v)) return err;
  // WriteIni stores the check value as a signed number, so 0xFFFFFFFF stands in the file as -1 and
  // this cast turns it back.
  storedCheck = uint32_t(v);
  text = ini->GetString(kPlayer, "fav");
  if (!text) return ERR_UNKNOWN;
  favouriteUnit = text;
  if (const char* err = ini->GetInt(kPlayer, "fval", &v)) return err;
  favouriteGold = uint32_t(v);

  // The set-up returns to its defaults before its keys are read, because a malformed digit key is
  // only logged and leaves what is already there.
  ClearGameSetup(&setup);
  SetDefaultGameSetup(&setup, 0, DefaultMaxPlayers());
  struct IntKey {
    const char* key;
    int32_t* field;
  };
  for (const IntKey& k : {IntKey{"nobonus", &setup.nobonus}, IntKey{"nofogofwar", &setup.nofogofwar},
                          IntKey{"noexploration", &setup.noexploration}, IntKey{"sharedcontrol", &setup.sharedcontrol},
                          IntKey{"sharedsupport", &setup.sharedsupport}, IntKey{"randommap", &setup.randommap}}) {
    if (const char* err = ini->GetInt(kPlayer, k.key, k.field)) return err;
  }
  if (const char* err = ReadText(ini.get(), "mapname", setup.mapname, sizeof setup.mapname)) return err;
  if (const char* err = ini->GetInt(kPlayer, "randommapflags", &v)) return err;
  setup.randommapflags = uint32_t(v);
  for (const IntKey& k : {IntKey{"mapsize", &setup.mapsize}, IntKey{"startinggold", &setup.startinggold},
                          IntKey{"worldpop", &setup.worldpop}}) {
    if (const char* err = ini->GetInt(kPlayer, k.key, k.field)) return err;
  }
  if (const char* err = ini->GetInt(kPlayer, "maxplayers", &v)) return err;
  setup.maxplayers = uint16_t(v);
  if (const char* err = ReadText(ini.get(), "victorycond", setup.victorycond, sizeof setup.victorycond)) return err;
  if (const char* err =
          ReadText(ini.get(), "victorytreshold", setup.victorytreshold, sizeof setup.victorytreshold))
    return err;
  if (const char* err = ini->GetInt(kPlayer, "gamespeed", &setup.gamespeed)) return err;
  if (const char* err = ini->GetInt(kPlayer, "season", &setup.season)) return err;
  if (const char* err = ReadDigits(ini.get(), "control", setup.control, nullptr)) return err;
  // "lastrace" has two forms: with a random map it is one number that replaces the profile's race,
  // otherwise eight digits, one race per slot. This needs randommap to be read already, which the
  // first key loop does.
  if (setup.randommap) {
    if (const char* err = ini->GetInt(kPlayer, "lastrace", &race)) return err;
  } else if (const char* err = ReadDigits(ini.get(), "lastrace", setup.race, nullptr)) {
    return err;
  }
  // The one digit key that may be missing: the fallback gives slot 0 the value 0, slot 1 the value
  // 1, and so on up to 7.
  if (const char* err = ReadDigits(ini.get(), "indexmap", setup.indexmap, "01234567")) return err;
  if (const char* err = ReadDigits(ini.get(), "difficulties", setup.difficulty, nullptr)) return err;
  if (const char* err = ReadDigits(ini.get(), "profile", setup.profile, nullptr)) return err;

  int32_t count = 0;
  if (const char* err = ini->GetInt("Players", "Count", &count)) return err;
  // A larger count in the file is cut to the eight slots; with a smaller one the remaining slots
  // keep the values they had.
  for (int32_t i = 0; i < count && i < 8; ++i) {
    char section[24];
    std::snprintf(section, sizeof section, "Player %d", i);
    PlayerSlot& slot = slots[size_t(i)];
    const char* plrname = ini->GetString(section, "plrname");
    if (!plrname) return ERR_NOTFOUND;
    for (const IntKey& k : {IntKey{"plrteam", &slot.plrteam}, IntKey{"plrcolor", &slot.plrcolor},
                            IntKey{"plrbonus", &slot.plrbonus}, IntKey{"plrnation", &slot.plrnation},
                            IntKey{"plrtype", &slot.plrtype}}) {
      if (const char* err = ini->GetInt(section, k.key, k.field)) return err;
    }
    slot.name = plrname;
  }

  // The summary comes from the game sections of the same ini, so a game section changed without
  // updating "games" and "hash" can show up here as a mismatch.
  if (const char* err = summary.Compute(ini.get())) return err;
  if (storedCheck == summary.check && storedGames == summary.Games()) return nullptr;
  return ERR_UNKNOWN;
}

const char* CZNPlayerProfile::WriteIni(const char* folderPath) {
  if (folderPath) folder = folderPath;
  auto ini = NewIni();
  ini->Load(IniPath().c_str());  // a missing or unreadable file starts empty

  char number[24];
  auto setInt = [&](const char* section, const char* key, int64_t value) {
    std::snprintf(number, sizeof number, "%" PRId64, value);
    return ini->SetString(section, key, number);
  };
  struct Key {
    const char* key;
    std::string value;
  };
  // Returns a string of its own for the table below, where many values live at once; setInt can
  // share one buffer because it passes the text on immediately.
  auto num = [](int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return std::string(text);
  };
  // The texts are built before the first SetString. Flags and check value pass through int32_t so
  // that they fit the int32_t ReadIni reads: flags of 0x80000000 are written as -2147483648.
  const std::vector<Key> keys = {
      {"name", name},
      {"color", num(color)},
      {"race", num(race)},
      {"games", num(storedGames)},
      {"hash", num(int32_t(storedCheck))},
      {"fav", favouriteUnit},
      {"fval", num(favouriteGold)},
      {"nobonus", num(setup.nobonus)},
      {"nofogofwar", num(setup.nofogofwar)},
      {"noexploration", num(setup.noexploration)},
      {"sharedcontrol", num(setup.sharedcontrol)},
      {"sharedsupport", num(setup.sharedsupport)},
      {"randommap", num(setup.randommap)},
      {"mapname", std::string(setup.mapname, strnlen(setup.mapname, sizeof setup.mapname))},
      {"randommapflags", num(int32_t(setup.randommapflags))},
      {"mapsize", num(setup.mapsize)},
      {"startinggold", num(setup.startinggold)},
      {"worldpop", num(setup.worldpop)},
      {"maxplayers", num(setup.maxplayers)},
      {"victorycond", std::string(setup.victorycond, strnlen(setup.victorycond, sizeof setup.victorycond))},
      {"victorytreshold",
       std::string(setup.victorytreshold, strnlen(setup.victorytreshold, sizeof setup.victorytreshold))},
      {"gamespeed", num(setup.gamespeed)},
      {"season", num(setup.season)},
      {"control", Digits(setup.control)},
      {"lastrace", setup.randommap ? num(race) : Digits(setup.race)},
      {"difficulties", Digits(setup.difficulty)},
      {"profile", Digits(setup.profile)},
      {"indexmap", Digits(setup.indexmap)},
  };
  for (const Key& k : keys) {
    if (const char* err = ini->SetString(kPlayer, k.key, k.value.c_str())) return err;
  }
  if (const char* err = setInt("Players", "Count", int64_t(slots.size()))) return err;
  for (size_t i = 0; i < slots.size() && i < 8; ++i) {
    char section[24];
    std::snprintf(section, sizeof section, "Player %zu", i);
    const PlayerSlot& s = slots[i];
    if (const char* err = ini->SetString(section, "plrname", s.name.c_str())) return err;
    for (const auto& [key, value] : {std::pair<const char*, int32_t>{"plrteam", s.plrteam},
                                     {"plrcolor", s.plrcolor},
                                     {"plrbonus", s.plrbonus},
                                     {"plrnation", s.plrnation},
                                     {"plrtype", s.plrtype}}) {
      if (const char* err = setInt(section, key, value)) return err;
    }
  }
  // The save replaces the file through a temporary file (which also
  // passes over a read-only mark), so a failed write leaves the old file.
  return ini->Save(IniPath().c_str());
}

// Replaces the totals in memory with those of the ini. Without a class registry no key is accepted
// and the map ends up empty.
void CZNPlayerProfile::ReadFavMap(CHashIni* ini) {
  classGold.clear();
  for (IniKey* key = ini->FirstKeyOf("favmap"); key; key = ini->Next(key)) {
    const char* keyName = ini->KeyName(key);
    const char* value = ini->KeyValue(key);
    // An empty value has to be skipped here, because the digit loop would not run and would let it
    // through as 0.
    if (!keyName || !value || !*value) continue;
    if (!g_scRegistry || !g_scRegistry->FindClass(keyName)) continue;
    uint64_t gold = 0;
    bool whole = true;
    for (const char* p = value; *p; ++p) {
      if (*p < '0' || *p > '9') {
        whole = false;
        break;
      }
      gold = gold * 10 + uint64_t(*p - '0');
      // The sum is 64 bits wide, so passing the 32-bit limit is noticed: 4294967295 is kept and
      // 4294967296 dropped. The flag is not set back to true, so later digits cannot make the
      // value valid again.
      if (gold > 0xFFFFFFFFu) whole = false;
    }
    if (whole) classGold[keyName] = uint32_t(gold);
  }
  RecomputeFavourite();
}

void CZNPlayerProfile::WriteFavMap(CHashIni* ini) const {
  // The section is rebuilt from nothing, so classes that ReadFavMap dropped do not linger in the
  // file.
  ini->DeleteSection("favmap");
  ini->AddSection("favmap", nullptr);
  for (const auto& [cls, gold] : classGold) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", gold);
    ini->SetString("favmap", cls.c_str(), text);
  }
}

void CZNPlayerProfile::RecomputeFavourite() {
  const std::string* best = nullptr;
  uint32_t bestGold = 0;
  for (const auto& [cls, gold] : classGold) {
    // Only a strictly larger amount wins, so on a tie the class whose registry name sorts first
    // stays: A with 300 and B with 300 give A.
    if (gold > bestGold) best = &cls, bestGold = gold;
  }
  // With no classes, or with zero gold throughout, the previous favourite and its gold stay as
  // they were.
  if (!best) return;
  favouriteUnit = DisplayNameOf(*best);
  favouriteGold = bestGold;
}

const char* CZNPlayerProfile::AddGame(const CZNPlayerStats& record) {
  auto ini = NewIni();
  ini->Load(IniPath().c_str());  // a failed load leaves it empty
  char section[24];
  bool found = false;
  // game0 is looked at even when the stored count is 0. A section with the same id is reused, so
  // recording a game again does not raise the number of sections.
  for (uint32_t i = 0; i == 0 || i < storedGames; ++i) {
    std::snprintf(section, sizeof section, "game%u", i);
    if (!ini->FindSection(section)) continue;
    const char* id = ini->GetString(section, "id");
    if (id && record.id == id) {
      found = true;
      break;
    }
  }
  // Sections count from 0, so the stored count is the next free number: with 3 games stored the
  // new one becomes "game3".
  if (!found) std::snprintf(section, sizeof section, "game%u", storedGames);

  // Totals are taken from the file before this game's gold is added, so classGold in memory does
  // not count. The favourite is worked out again afterwards because ReadFavMap chose it from the
  // old totals.
  ReadFavMap(ini.get());
  for (const auto& [cls, gold] : record.class_gold) classGold[cls] += gold;
  RecomputeFavourite();
  WriteFavMap(ini.get());

  CZNPlayerStats copy = record;
  if (const char* err = copy.WriteIni(ini.get(), section)) return err;
  // A failed save returns before the count and check value change, so they still describe the file
  // on disk; classGold and the favourite already include the game.
  if (const char* err = ini->Save(IniPath().c_str())) return err;

  // Computed from the ini that now holds the new section, which is the same calculation ReadIni
  // compares against.
  summary.Compute(ini.get());
  storedGames = summary.Games();
  storedCheck = summary.check;
  return nullptr;
}

void CZNPlayerProfile::GetFavouriteUnit(std::string* unit, uint32_t* gold) const {
  if (unit) *unit = favouriteUnit;
  if (gold) *gold = favouriteGold;
}

// Copies field by field instead of assigning the whole structure, so whatever else the caller has
// put in `out` is kept.
TZNGameSetup* CZNPlayerProfile::FillGameSetup(TZNGameSetup* out) const {
  out->nobonus = setup.nobonus;
  out->nofogofwar = setup.nofogofwar;
  out->noexploration = setup.noexploration;
  out->sharedcontrol = setup.sharedcontrol;
  out->sharedsupport = setup.sharedsupport;
  out->randommap = setup.randommap;
  std::memcpy(out->race, setup.race, 8);
  std::memcpy(out->control, setup.control, 8);
  out->randommapflags = setup.randommapflags;
  out->mapsize = setup.mapsize;
  out->startinggold = setup.startinggold;
  out->worldpop = setup.worldpop;
  out->maxplayers = setup.maxplayers;
  std::memcpy(out->difficulty, setup.difficulty, 8);
  std::memcpy(out->profile, setup.profile, 8);
  out->gamespeed = setup.gamespeed;
  out->season = setup.season;
  std::memcpy(out->victorycond, setup.victorycond, sizeof out->victorycond);
  std::memcpy(out->victorytreshold, setup.victorytreshold, sizeof out->victorytreshold);
  std::memcpy(out->mapname, setup.mapname, sizeof out->mapname);
  // Has to come last, because the checksum is taken over the fields just copied.
  out->check = ComputeSettingsChecksum(*out);
  return out;
}

CZNPlayerProfile* GetCurrentProfile() { return g_current.get(); }
// The pointer must come from new, belong to nobody else and not be the current profile already,
// since reset deletes the old object.
void SetCurrentProfile(CZNPlayerProfile* profile) { g_current.reset(profile); }
