// Decor types read from "assets/decors/decors.ini" (see decor_types.h).
#include "game/view/decor_types.h"

#include <strings.h>

#include <cstring>

#include "foundation/call_context.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "game/view/entity.h"
#include "game/view/entity_cache.h"
#include "game/view/view_game.h"
#include "sound/ambient_sound.h"

// Starts with loaded false, so the first LoadDecors reads the file whatever season is asked for.
DecorTypeTables g_decorTypes;

namespace {

// The value of a key of one section (names compared without case), or null.
// Sections are walked directly: two sections may share a name.
const char* SectionValue(const CHashIni& ini, const IniSection* section, const char* key) {
  // The first matching key wins. LoadDecors copies the texts it keeps, because the ini object ends
  // with that call.
  for (IniKey* k = ini.FirstKey(section); k; k = ini.Next(k))
    if (strcasecmp(ini.KeyName(k), key) == 0) return ini.KeyValue(k);
  return nullptr;
}

// Base 0 accepts prefixes: "0x10" gives 16 and "010" gives 8. Missing, non-numeric or out-of-range
// text gives 0, which LoadDecors rejects as a type.
int32_t ParseInt(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  const long long v = strtoll(text, &end, 0);
  if (v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

const char* SeasonKey(int32_t season) {
  switch (season) {
    case 1: return "Entity_spring";
    case 2: return "Entity_autumn";
    case 3: return "Entity_winter";
    default: return nullptr;
  }
}

void LogCouldNotLoad(const char* what) {
  GetLog()->Write("\r\n ");
  GetLog()->Write("Coudn't load: %s", what);
}

// The duration of the entity's first animation in slot order, 0 without one.
int32_t FirstAnimDuration(const CZNEntity* e) {
  // Stops at the first slot that holds an animation, even if its duration is 0 or less; later
  // slots are not tried.
  for (int32_t a = 0; a < CZNEntity::kMaxAnims; ++a)
    if (const CZNAnim* anim = e->AnimAt(a)) return anim->duration > 0 ? anim->duration : 0;
  return 0;
}

}  // namespace

const char* LoadDecors(const char* path, int32_t season, CRandomBase* random) {
  DecorTypeTables& t = g_decorTypes;
  // The season alone is not enough: after a failed load or a reset, loaded is false and the same
  // season must be read again.
  if (t.loaded && t.season == season) return nullptr;
  CallContextScope scope("Load Decors");
  // Types absent from the new file must not keep the last season's entity. Names, groups and
  // phases are not cleared and stay until a section overwrites them.
  for (CZNEntity*& e : t.entities) e = nullptr;
  CHashIni ini(64, 16, nullptr, false);
  if (const char* err = ini.Load(path)) {
    LogCouldNotLoad(path);
    t.loaded = false;
    return err;
  }
  CRandom fallback;
  if (!random) random = GetGameLocalRandom();
  if (!random) random = &fallback;
  const char* seasonKey = SeasonKey(season);
  int32_t index = 0;
  // The index also advances for skipped sections, so a list place equals the section's position in
  // the file. The limit of 256 is the size of the list.
  for (IniSection* s = ini.FirstSection(); s && index < 256; s = ini.Next(s), ++index) {
    // A skipped section leaves 0 in its list place, never an earlier load's
    // type.
    t.list[index] = 0;
    // The fallback is decided per section: one without the season's key uses "Entity", while its
    // neighbours may have their own.
    const char* name = seasonKey ? SectionValue(ini, s, seasonKey) : nullptr;
    if (!name) name = SectionValue(ini, s, "Entity");
    if (!name) name = "";
    std::string entityName(name, strnlen(name, 255));
    CZNEntity* entity = nullptr;
    if (EntityLoad(entityName.c_str(), &entity) || !entity) {
      LogCouldNotLoad(entityName.c_str());
      continue;
    }
    const int32_t type = ParseInt(SectionValue(ini, s, "type"));
    // Type 0 means no decoration and the grid keeps only 8 bits for the type, so 256 could never
    // be drawn and would also overrun the tables.
    if (type < 1 || type > 255) continue;
    // If two sections give the same type, the later one replaces the entity and the list names the
    // type twice.
    t.entities[type] = entity;
    t.list[index] = type;
    if (const char* v = SectionValue(ini, s, "Name")) t.names[type] = v;
    if (const char* v = SectionValue(ini, s, "Group")) t.groups[type] = v;
    if (const char* v = SectionValue(ini, s, "SubGroup")) t.subgroups[type] = v;
    const int32_t d = FirstAnimDuration(entity);
    // A duration of 0 draws nothing from the generator; otherwise 64 values between 0 and the
    // duration are taken.
    for (int32_t& phase : t.phases[type]) phase = d ? random->Range(0, d) : 0;
  }
  TagAmbientTerrains();
  t.loaded = true;
  t.season = season;
  t.listCount = index;
  return nullptr;
}

// The mask drops the sub-cell index and keeps the lookup inside the table: 0x2307 gives type 7.
// Slot 0 is never filled, so an empty cell gives null.
CZNEntity* GetDecorEntity(uint32_t value) { return g_decorTypes.entities[value & 0xFF]; }

void ResetDecorTypes() {
  for (CZNEntity*& e : g_decorTypes.entities) e = nullptr;
  g_decorTypes.loaded = false;
}
