// The entity cache (see entity_cache.h).
#include "game/view/entity_cache.h"

#include "game/view/decor_types.h"

#include <strings.h>

#include <cstring>
#include <map>

#include "foundation/call_context.h"
#include "foundation/file_service.h"
#include "game/view/entity.h"

namespace {

// Allocated once and never freed, so the map is still usable while static objects are destroyed at
// exit.
std::map<std::string, CZNEntity*>& Names() {
  static auto* names = new std::map<std::string, CZNEntity*>;
  return *names;
}

// Entity identity -> path. Kept across unloads; an entry is refreshed when
// a new entity takes the same address.
std::map<const CZNEntity*, std::string>& Paths() {
  static auto* paths = new std::map<const CZNEntity*, std::string>;
  return *paths;
}

// The generation of the entities in Names(): their season (-1 none) and
// the mount table they were read under.
int32_t g_entitySeason = -1;
uint32_t g_entityMounts = 0;

// The length test comes first so that the pointer never lies before the text.
bool EndsWithNoCase(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

}  // namespace

const char* EntityLoad(const char* path, CZNEntity** out) {
  CallContextScope scope("Entity.Load");
  if (CCallTrace* trace = GetCallTrace()) trace->Append(path ? path : "");
  *out = nullptr;
  const std::string key = path ? path : "";
  auto found = Names().find(key);
  if (found != Names().end()) {
    *out = found->second;
    return nullptr;
  }
  CZNEntity* entity = nullptr;
  if (const char* err = EntityReallyLoad(key.c_str(), &entity)) return err;
  // A null entity is cached as well, so a file without an entity element is not read again.
  Names()[key] = entity;
  if (entity) Paths()[entity] = key;
  *out = entity;
  return nullptr;
}

void UnloadAllEntities() {
  // The decor tables point into the cache.
  ResetDecorTypes();
  for (auto& [path, entity] : Names()) delete entity;
  Names().clear();
  // -1 makes the next UseEntitySeason for a real season start a new generation.
  g_entitySeason = -1;
}

bool UseEntitySeason(int32_t season) {
  const uint32_t mounts = FileMountTableGeneration();
  if (season != g_entitySeason || mounts != g_entityMounts) {
    UnloadAllEntities();
    // Set after the unload, which itself resets the season to -1.
    g_entitySeason = season;
    g_entityMounts = mounts;
    return true;
  }
  bool dropped = false;
  for (auto it = Names().begin(); it != Names().end();) {
    if (strncasecmp(it->first.c_str(), "assets/", 7) == 0 || strncasecmp(it->first.c_str(), "assets\\", 7) == 0) {
      ++it;
      continue;
    }
    // The decor tables must let go before the first delete; once per call is enough.
    if (!dropped) ResetDecorTypes();
    dropped = true;
    delete it->second;
    // erase answers the next entry, so the loop never advances from a removed one.
    it = Names().erase(it);
  }
  return dropped;
}

// Uses the pointer as a key only and does not read the entity, so it also answers for one already
// unloaded.
const char* EntityPath(const CZNEntity* entity) {
  auto found = Paths().find(entity);
  return found == Paths().end() ? nullptr : found->second.c_str();
}

size_t EntityCacheSize() { return Names().size(); }

std::string EntityIconName(const std::string& path) {
  std::string name = path;
  if (name.size() >= 7 && strncasecmp(name.c_str(), "assets/", 7) == 0) name.erase(0, 7);
  if (EndsWithNoCase(name, ".ent.xml")) name.erase(name.size() - 8);
  for (char& c : name)
    if (c == '/') c = '-';
  return name;
}

std::string EntityOutlineName(const std::string& path) {
  std::string name = path;
  // ".ent.xml" comes last because it would match each of the others and leave the variant in the
  // name. Only one ending is removed, so "Knight_as.ent.xml" gives "knight".
  for (const char* ending :
       {" as.ent.xml", " w.ent.xml", "_as.ent.xml", "_w.ent.xml", "_a.ent.xml", " a.ent.xml",
        ".ent.xml"}) {
    if (EndsWithNoCase(name, ending)) {
      name.erase(name.size() - std::strlen(ending));
      break;
    }
  }
  for (char& c : name) {
    if (c == '/') c = '-';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}
