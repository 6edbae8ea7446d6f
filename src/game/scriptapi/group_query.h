// Groups and named objects: hand-maintained queries that live in the name
// registries (name_registry.h).
//
// A group (CZNGroupQuery) holds its members in `result`, the template
// objects added to it in a running game in `templates`, and the units of its
// last spawn in `justSpawned`. A named-object query (CZNNamedObjQuery) holds
// one object, the one that bears its name; a second living object added to
// it gets a query of its own under the same name. Both start with refcount 1,
// the reference of their registry entry, and are never refreshed: their
// result is their members, compacted every 7000 ms of game time.
//
// Persisted form: section "CZNGroupQuery" (or "CZNNamedObjQuery"), the
// threadable part and "refcount", then the registry name (a named query
// first writes "whichregistry", 0 named objects, 1 templates), then the
// handle lists. Loading registers the query under the loaded name (or
// renames its existing entry), so a query read first through the registry
// block is not registered twice. Saving a query that no registry holds
// fails with "NOTFOUND".
#pragma once

#include <string>

#include "game/scriptapi/query.h"

class CZNScriptObj;
class CZNMapObj;

class CZNGroupQuery : public CZNAQuery {
  DM_DECLARE_CLASS(CZNGroupQuery, CZNAQuery)

 public:
  CZNGroupQuery() { refcount = 1; }
  explicit CZNGroupQuery(ThreadManager* manager) : CZNAQuery(manager) { refcount = 1; }
  // Leaves no registry entry behind: a query destroyed by a failed load or
  // by its last release is erased from the three registries.
  ~CZNGroupQuery() override;

  void Persist(CZNPersistStream* stream) override;
  ObjList& GetResult() override { return result; }
  // Held by an entry of the groups registry.
  bool IsValid() override;
  int32_t GetRefreshInterval() override { return 0; }
  // The current game time.
  int32_t GetNextRefresh() override;

  // True when a member resolves to that very object.
  virtual bool ContainsObject(const CZNMapObj* object);
  // Outside the editor a template object goes to `templates`, every other
  // one to the members; each list takes a handle once. Null: nothing.
  virtual void AddObject(CZNMapObj* object);
  // Erases the first occurrence among the members (templates untouched).
  void RemoveObject(const CZNMapObj* object);

  ObjList templates;
  ObjList justSpawned;
};

class CZNNamedObjQuery : public CZNGroupQuery {
  DM_DECLARE_CLASS(CZNNamedObjQuery, CZNGroupQuery)

 public:
  CZNNamedObjQuery() = default;
  explicit CZNNamedObjQuery(ThreadManager* manager) : CZNGroupQuery(manager) {}

  void Persist(CZNPersistStream* stream) override;
  // Held by an entry of the named-objects registry (not the templates').
  bool IsValid() override;
  // Compacts; an empty query takes the object and names it; otherwise the
  // object gets a new query under the same name in the registry that holds
  // this one (a query that neither holds leaves the object unnamed).
  void AddObject(CZNMapObj* object) override;
};

// The handle list of this subsystem's saves: section `name`, XML-only
// "properties" with "count", then an XML-only "object" per handle under
// `itemTag`. Loading empties the list first; a negative or oversized count
// throws "INVALIDFORMAT".
void PersistHandleList(CZNPersistStream* stream, ObjList* list, const char* name, const char* itemTag);

// Registers the two classes (ids 25 and 26) with the class registry.
void RegisterGroupQueryClasses();

// An object that leaves the map leaves every group of the groups registry
// and every query of the named-objects registry that holds it.
void RemoveFromRegistryQueries(CZNMapObj* object);
// Removes the object from every group of the groups registry (each group
// once, in handle order).
void RemoveFromAllGroups(CZNMapObj* object);

// The object's name: the key of the named-objects entry whose query is the
// one the object records; "" when none.
std::string GetObjectName(const CZNScriptObj* object);
// Names the object (renaming its entry, joining or creating the query of
// the name); an empty name removes its query and every entry of it.
void SetObjectName(CZNScriptObj* object, const std::string& name);
