// Name registries: the names under which scripts and map files find groups
// (CZNGroupQuery) and named objects (CZNNamedObjQuery), and the save-game
// block and end-of-game clean-up of every live query.
//
// How the pieces fit: three registries, one for groups, one for named
// objects and one for template named objects, live from the game's data
// initialisation (CreateNameRegistries) to its data release
// (DestroyAllQueries). An entry does not hold a reference on its query: a
// group or named query is born with refcount 1, and that reference is the
// registry's. Names order by unsigned bytes (case-sensitive, a prefix
// first); in multi mode equal names stay in insertion order. Nothing is
// keyed by address, so the order of entries is the same on every machine.
//
// The refreshed queries keep one instance list per class (QueryInstances);
// the block written by PersistNameRegistries holds the registries, then the
// lists in their fixed order, then the party query. Loading replaces each
// registry with an empty one in multi mode before reading it and adds no
// entry that a query's own Persist already made, so save, load and save
// again write equal bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CZNAQuery;
class CZNGroupQuery;
class CZNNamedObjQuery;
class CZNPersistStream;

extern const char ERR_NAMEEXISTS[];  // "NAMEEXISTS"

class NameRegistry {
 public:
  explicit NameRegistry(bool multiNames) : multi(multiNames ? 1 : 0) {}

  // Multi mode: appended after the entries of the same name, null. Unique
  // mode: "NAMEEXISTS" when the name is taken (nothing changes).
  const char* AddGroup(CZNGroupQuery* query, const std::string& name);
  const char* AddNamedObject(CZNNamedObjQuery* query, const std::string& name);
  // The first entry of the name (earliest registered); "NOTFOUND" leaves
  // *out unchanged.
  const char* Find(const std::string& name, CZNAQuery** out) const;
  // Erases every entry holding the query; "NOTFOUND" when none did.
  const char* RemoveValue(const CZNAQuery* query);
  bool HasValue(const CZNAQuery* query) const;
  // The name of the first entry (name order) holding the query; "NOTFOUND"
  // leaves *out unchanged.
  const char* GetNameOf(const CZNAQuery* query, std::string* out) const;
  // Replaces the first entry holding the query by (name, query): unique
  // mode "NAMEEXISTS" when the name is taken; "NOTFOUND" when no entry
  // holds the query.
  const char* Rename(const CZNAQuery* query, const std::string& name);
  // Has the exact entry (name, query).
  bool HasEntry(const std::string& name, const CZNAQuery* query) const;

  size_t Size() const { return multi ? multiEntries.size() : uniqueEntries.size(); }
  bool Empty() const { return Size() == 0; }
  // Every entry in registry order (name order, equal names as inserted).
  std::vector<std::pair<std::string, CZNAQuery*>> Entries() const;

  int32_t multi;
  std::multimap<std::string, CZNAQuery*> multiEntries;
  std::map<std::string, CZNAQuery*> uniqueEntries;

 private:
  const char* Add(CZNAQuery* query, const std::string& name);
};

// The three registries; null outside a game's data.
NameRegistry* GetGroupsRegistry();
NameRegistry* GetNamedObjectsRegistry();
NameRegistry* GetTemplateNamedObjectsRegistry();

// Creates the three registries in multi mode (replacing any left).
void CreateNameRegistries();
// The end-of-game clean-up: every registry query, then the refreshed
// queries (set operations first, whose destructors release operands that
// are still alive), then the party query. Deletes the registries.
void DestroyAllQueries();

// The name of a named-object query in the named-objects registry; "" when
// it is not there.
std::string GetNamedObjQueryName(const CZNAQuery* query);

// The instance lists of the refreshed query classes, in the order of the
// save-game block.
enum class QueryListKind : uint8_t {
  kClassPlayerArea, kSetOp, kBuildingsInSettlement, kUnitsInSettlement, kPlayerFlags,
  kCircleArea, kRectArea, kObjsInSight, kAttachedUnits, kObj, kCount
};
std::vector<CZNAQuery*>& QueryInstances(QueryListKind kind);
// The single party query (one reference of its own), or null.
CZNAQuery*& PartyQuery();

// The save-game block, both directions. Throws CZNPersistException
// ("INVALIDFORMAT") for a registry entry that is null or of the wrong class,
// a negative or oversized count, or a null or foreign query in a list. A
// failed load leaves no registry entry, list entry or party pointer naming a
// query the stream created (the stream's owner destroys those).
void PersistNameRegistries(CZNPersistStream* stream);

// Group-registry helpers of the object functions and the map reader.
// The group of the name, created, started and registered when absent.
CZNGroupQuery* FindOrCreateGroup(const std::string& name);
// The named query of the name, created, started and registered when absent.
CZNNamedObjQuery* FindOrCreateNamedObject(const std::string& name);
