// The entity cache: every entity file is read at most once per cache
// generation. EntityLoad ("Entity.Load") answers a path with its cached
// entity, reading and caching it on first demand; the path is the key as
// the caller's data spells it (byte for byte, case-sensitive).
// UnloadAllEntities destroys every cached entity (their pointers are then
// invalid) and empties the cache.
//
// A generation belongs to one season and one file mount table. Across games
// of that season (a new game, a load) the cache keeps what the game cannot
// change, the entities read from the asset packs ("assets/"), with the
// sprites they hold, so a game start reads no asset entity again; entities
// of a game folder or map go with their game (UseEntitySeason).
#pragma once

#include <string>

class CZNEntity;

// The cached entity of `path`, or the file read and cached. On error *out
// is null, nothing is cached and the reader's error is returned; a file
// without an entity element gives a null entity and no error.
const char* EntityLoad(const char* path, CZNEntity** out);
// Reads one file into a new entity (owned by the caller), without the
// cache. "BADPARAMS" for a path over 511 characters; the reader's error.
const char* EntityReallyLoad(const char* path, CZNEntity** out);
void UnloadAllEntities();
// Called when a game's data load, before anything reads entities: the
// generation becomes the season's under the present mount table. Another
// season or table empties the cache; else the entities read from outside
// "assets/" (a game folder's, a map's) are destroyed. True when the
// generation changed or an entity was destroyed: the caller then drops
// every pointer it kept to one (the script classes' resolved entities).
// The decor types are reset with the entities they point to.
bool UseEntitySeason(int32_t season);
// The path an entity was loaded under, or null.
const char* EntityPath(const CZNEntity* entity);
// Number of cached entities (tests).
size_t EntityCacheSize();

// "assets/units/Knight.ent.xml" -> "units-Knight": "assets/" and ".ent.xml"
// removed where present (any case), every '/' replaced by '-'.
std::string EntityIconName(const std::string& path);
// "assets/units/Knight_as.ent.xml" -> "assets-units-knight": one variant
// ending removed (" as", " w", "_as", "_w", "_a", " a" before ".ent.xml",
// or ".ent.xml" alone; any case), '/' replaced by '-', A-Z lowered.
std::string EntityOutlineName(const std::string& path);
