// The script API's side of map/map_groups.h: the map objects file's groups,
// named objects and party in the name registries.
#include "game/map/map_groups.h"

#include <new>

#include "game/map/map_game.h"
#include "game/map/running_game.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"

// Type 1 means a group, any other value a named object. Both calls return the query already
// registered under the name, so repeated names share one; the result is null when the registry
// does not exist.
CZNGroupQuery* MapFileGroup(const std::string& name, int32_t type) {
  if (type == 1) return FindOrCreateGroup(name);
  return FindOrCreateNamedObject(name);
}

// Outside the editor a template member of a named object goes to the template registry's query of
// the same name instead of to the group passed in. Real groups take every member directly.
void AddMapFileGroupMember(CZNGroupQuery* group, const std::string& name, CZNMapObj* object,
                           bool isTemplate) {
  NameRegistry* templates = GetTemplateNamedObjectsRegistry();
  if (!IsEditorModeActive() && KindOf<CZNNamedObjQuery>(group) && isTemplate && templates) {
    CZNAQuery* found = nullptr;
    CZNNamedObjQuery* t = nullptr;
    // Find returns null on success, hence the negation.
    if (!templates->Find(name, &found)) t = KindOf<CZNNamedObjQuery>(found);
    if (!t && (t = new (std::nothrow) CZNNamedObjQuery(nullptr))) {
      t->Start();
      templates->AddNamedObject(t, name);
    }
    if (t) t->AddObject(object);
    return;
  }
  group->AddObject(object);
}

const char* EachMapFileGroup(
    int32_t type, const std::function<const char*(const std::string&, const std::deque<uint16_t>&)>& fn) {
  NameRegistry* registry = type == 1 ? GetGroupsRegistry() : GetNamedObjectsRegistry();
  if (!registry) return nullptr;
  // Entries returns a copy, so the callback may add or rename entries without upsetting the loop.
  // Its first error ends the walk.
  for (const auto& [name, query] : registry->Entries()) {
    if (query->IsEmpty()) continue;
    if (const char* err = fn(name, query->GetResult().handles)) return err;
  }
  return nullptr;
}

// The pointer refers to the party's own list, not a copy, and is null without a party.
const std::deque<uint16_t>* MapFilePartyHandles() {
  const ObjList* party = GetGameParty();
  return party ? &party->handles : nullptr;
}
