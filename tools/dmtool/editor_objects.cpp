// dmtool editor run: the lines of the editor's object panels and their
// summary lines (placed objects, groups).
#include "editor_objects.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "editor/obj_props.h"
#include "editor/random_map_dlg.h"
#include "frontend/setup_lists.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/objects/inn.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/script_class.h"
#include "persist/object_handles.h"
#include "tool_args.h"

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// "H[,H...]": false for an empty list, a bad number or one above 65535.
bool ParseHandles(const std::string& text, std::vector<uint16_t>* out) {
  // "3,7" gives 3 and 7. Handles read before a bad part stay in `out`, so callers should use it
  // only after true. The 65535 limit lets the cast to uint16_t keep the whole value.
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    int64_t v = 0;
    if (!ParseToolInteger(part, 0, 65535, &v)) return false;
    out->push_back(uint16_t(v));
  }
  return !out->empty();
}

}  // namespace

// Answers -1 for a verb that is not handled here, 0 for arguments it cannot read, and 1 once the
// panel was asked for, even if opening it failed and the error was printed.
int32_t RunEditorObjectsLine(const std::string& verb, std::istream& in) {
  if (verb != "props") return -1;
  std::string list, page;
  in >> list >> page;
  std::vector<uint16_t> handles;
  int64_t p = 1;
  // The page is optional: a missing word leaves `page` empty and `p` at 1.
  if (!ParseHandles(list, &handles) || (!page.empty() && !ParseToolInteger(page, 1, 7, &p))) return 0;
  if (const char* err = OpenObjPropsDlg(handles, nullptr, int32_t(p))) std::printf("props failed %s\n", err);
  return 1;
}

// Prints objects by rising handle, then item types, inns and groups. The groups must stay last,
// because a missing registry returns from the function.
void PrintEditorObjectsSummary() {
  // The counter is wider than a handle so that the loop can end; 0xFFFF itself is not looked up.
  for (uint32_t h = 0; h < 0xFFFF; ++h) {
    auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!o || !o->IsOnMap()) continue;
    std::string items;
    for (int32_t i = 0; i < o->GetItemCount(); ++i) {
      const CZNItem* item = o->GetItem(uint32_t(i));
      if (!item || !item->type) continue;
      // Compares the type's address, not just its id, since a custom type may share its id with a
      // standard one. A custom type "Sword" with use count 3 prints as "Sword/c3".
      const bool custom = CustomItemTypes()->FindByName(item->type->id.c_str()) == item->type;
      items += (items.empty() ? "" : ",") + item->type->id + "/" + (custom ? "c" : "s") + std::to_string(item->usecount);
    }
    const CZNScriptClass* cls = o->GetScriptClass();
    std::printf("eobject %u %s %s owner %d at %d,%d health %d/%d items %s\n", unsigned(h),
                cls ? cls->GetId().c_str() : "-", Quoted(o->GetName()).c_str(), int(o->GetPlayerNumber()), int(o->x),
                int(o->y), int(o->health), int(o->maxhealth), items.empty() ? "-" : items.c_str());
  }
  // Item types in list order, standard then custom.
  const char* kTargets[] = {"none", "location", "object", "invalid"};
  // "replaces" is 1 only for a custom type whose id is also in the standard list. The mask on
  // scripttarget keeps the index within the four names.
  for (int32_t list = 0; list < 2; ++list) {
    CZNItemTypeList* types = list == 0 ? StandardItemTypes() : CustomItemTypes();
    for (int32_t i = 0; i < types->Count(); ++i) {
      const CZNItemType* t = types->GetAt(i);
      std::printf("itemtype %c %d %s replaces %d attack %d maxattack %d usecount %d target %s\n", list ? 'c' : 's',
                  int(t->index), Quoted(t->id).c_str(), list && StandardItemTypes()->FindByName(t->id.c_str()) ? 1 : 0, int(t->bonusAttack),
                  int(t->bonusMaxAttack), int(t->usecount), kTargets[t->scripttarget & 3]);
    }
  }
  for (int32_t n = 0; n < GetInnCount(); ++n) {
    const std::string path = GetInnPath(n);
    // Skipped inns still use up their number, so the printed numbers can have gaps but remain
    // valid for GetInnPath.
    if (path.empty()) continue;
    const TPoint p = ReadInnPosition(path);
    std::printf("inn %d map %s %s at %d,%d state %d\n", int(n), Quoted(ReadInnMapFolder(path)).c_str(),
                Quoted(ReadInnName(path)).c_str(), int(p.x), int(p.y), int(ReadInnState(path)));
  }
  NameRegistry* groups = GetGroupsRegistry();
  if (!groups) return;
  int32_t n = 0;
  for (const auto& [name, query] : groups->Entries()) {
    std::string members;
    // A group without a query prints "-", just like one whose result is empty.
    if (query)
      for (uint16_t h : query->GetResult().handles) members += (members.empty() ? "" : ",") + std::to_string(h);
    std::printf("group %d %s members %s\n", int(n++), Quoted(name).c_str(), members.empty() ? "-" : members.c_str());
  }
}

// Hands over two functions without calling either, so no templates are listed at this point.
void InstallEditorObjectTools() {
  RandomMapTemplateSource source;
  source.list = ListRandomMapTemplatePairs;
  source.maxPlayers = GetTemplateMaxPlayers;
  SetRandomMapTemplateSource(source);
}
