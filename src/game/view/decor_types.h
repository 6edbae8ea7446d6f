// Decor types: what each value of the map's decor grid draws.
//
// A decor grid cell (64 map units, 16 bits) holds v: the type v & 0xFF
// (1 to 255; 0 is no decoration) and the sub-cell index v >> 8 (the offset
// of SubcellOffsets, passability.h). The types come from one ini file,
// "assets/decors/decors.ini", one section per type, into program-wide tables
// indexed by type: the entity (per season: "Entity_spring", "Entity_autumn",
// "Entity_winter" for seasons 1, 2, 3, else "Entity"), the display name,
// group and subgroup, and 64 random phases (the pause of a decoration
// between two plays of its animation, drawn from a local generator: the
// phases are presentation, never game state). The type list keeps the type
// of every section read, in file order (0 for a skipped section).
//
// The tables are refilled only when the season changes; entities stay in
// the entity cache (entity_cache.h), the tables only point to them.
#pragma once

#include <cstdint>
#include <string>

class CZNEntity;
class CRandomBase;

struct DecorTypeTables {
  CZNEntity* entities[256] = {};
  int32_t listCount = 0;
  int32_t list[256] = {};
  std::string names[256];
  std::string groups[256];
  std::string subgroups[256];
  int32_t phases[256][64] = {};
  bool loaded = false;
  int32_t season = 0;
};

extern DecorTypeTables g_decorTypes;

// Fills the tables from the ini file for `season`; nothing when they hold
// that season already. Null, or the ini's error ("Coudn't load: %s" is
// logged; the entity table is then empty). `random` draws the phases (null:
// the game's local generator, else a generator of this file).
const char* LoadDecors(const char* path, int32_t season, CRandomBase* random = nullptr);
// The entity of a decor value's type, or null.
CZNEntity* GetDecorEntity(uint32_t value);
// Forgets every entity pointer and the loaded season (the entity cache is
// being emptied).
void ResetDecorTypes();
