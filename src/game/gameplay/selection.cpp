/*
 * Maintains a list of object handles together with the type, kind and control that follow from
 * them, and a set of their distinct script classes. Add holds the rules: it resolves a handle,
 * categorizes the object, and then ignores it, starts a new selection with it or appends it.
 * Refresh replays all handles through Add, which is how a change of owner or a vanished object is
 * absorbed. Assign and Persist bypass these rules and copy the stored state as it is.
 */
#include "game/gameplay/selection.h"

#include <algorithm>
#include <string>

#include "game/gameplay/player.h"
#include "game/objects/item_holder.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

namespace {

SelectionOwnerLookup g_ownerLookup = nullptr;

CZNPlayer* OwnerRecord(int32_t id) {
  // Checked before either lookup, so an installed hook also sees only 0..15.
  if (id < 0 || id > 15) return nullptr;
  return g_ownerLookup ? g_ownerLookup(id) : GetGamePlayer(id);
}

// The hero a unit serves (an army member when set), else 0xFFFF.
uint16_t HeroOf(CZNScriptObj* o) {
  const CZNUnit* unit = KindOf<CZNUnit>(o);
  return unit ? unit->hero : 0xFFFF;
}

bool IsItemHolder(CZNScriptObj* o) { return KindOf<CZNItemHolder>(o) != nullptr; }

}  // namespace

void SetSelectionOwnerLookup(SelectionOwnerLookup lookup) { g_ownerLookup = lookup; }

CZNScriptObj* CZNSelection::SelectableObject(uint16_t handle) {
  CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(handle));
  if (!o || o->IsDead() || !o->GetScriptClass()) return nullptr;
  return o;
}


// The order of tests matters: serving a hero outweighs being one, so a hero in another's army is
// an army unit of kind 1. On false the outputs are left unwritten.
bool CZNSelection::Categorize(CZNScriptObj* o, int32_t* t, int32_t* k) {
  if (o->dwFlags & kMapObjUnit) {
    if (HeroOf(o) != 0xFFFF) {
      *t = kTypeArmyUnit, *k = kKindUnit;
    } else {
      *t = kTypeUnit;
      *k = (o->dwFlags & kMapObjHero) ? kKindHero : kKindUnit;
    }
    return true;
  }
  if (o->dwFlags & kMapObjBuilding) {
    *t = kTypeBuilding, *k = kKindBuilding;
    return true;
  }
  if (IsItemHolder(o)) {
    *t = kTypeBuilding, *k = kKindHolder;
    return true;
  }
  return false;
}

void CZNSelection::AddClass(const CZNScriptClass* c) {
  if (std::find(classes.begin(), classes.end(), c) == classes.end()) classes.push_back(c);
}

// Clear has to come first, since it resets the type, kind and control set here.
void CZNSelection::Start(uint16_t h, const CZNScriptClass* c, int32_t newType, int32_t newKind, int32_t newControl) {
  Clear();
  type = newType;
  handles.push_back(h);
  classes.push_back(c);
  control = newControl;
  kind = newKind;
}

void CZNSelection::Add(uint16_t h) {
  if (Contains(h)) return;
  CZNScriptObj* o = SelectableObject(h);
  int32_t d = 0, k = 0;
  if (!o || !Categorize(o, &d, &k)) return;
  const CZNPlayer* objOwner = o->GetOwner();
  // The relation is read from the object's owner towards the selection's owner. If either is
  // missing, the object counts as not commandable.
  const bool c = owner && objOwner && (objOwner->relations[owner->ID() & 15] & kRelShareControl);
  const CZNScriptClass* cls = o->GetScriptClass();
  if (!c) {
    // An object that may not be commanded never displaces anything; it is shown only if nothing is
    // selected.
    if (type != kTypeEmpty) return;
    Start(h, cls, d, k, 0);
    return;
  }
  // A commandable object replaces one that was only shown, whatever the types, and also any lower
  // type. With army units (2) selected, a unit (3) starts afresh, while a building (1) falls
  // through and is ignored below.
  if (control == 0 || type < d) {
    Start(h, cls, d, k, 1);
    return;
  }
  // Equal types join, except that a second building or item holder is refused.
  if (type > d || d == kTypeBuilding) return;
  handles.push_back(h);
  AddClass(cls);
  kind = kKindUnits;
}

void CZNSelection::AddAll(const CZNSelection& other) {
  const std::vector<uint16_t> list = other.handles;  // other may be this
  for (uint16_t h : list) Add(h);
}

void CZNSelection::Remove(uint16_t h) {
  handles.erase(std::remove(handles.begin(), handles.end(), h), handles.end());
  if (handles.empty()) {
    Clear();
    return;
  }
  CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
  // Without the object its class is unknown, so the class list can only be rebuilt from the
  // remaining handles.
  if (!o) {
    Refresh();
    return;
  }
  const CZNScriptClass* cls = o->GetScriptClass();
  // The class stays listed while another selected object has it.
  if (FindByClass(cls) != 0xFFFF) return;
  classes.erase(std::remove(classes.begin(), classes.end(), cls), classes.end());
}

void CZNSelection::Clear() {
  handles.clear();
  classes.clear();
  type = kTypeEmpty;
  kind = kKindEmpty;
  // An empty selection has control 1 and therefore counts as commandable.
  control = 1;
}

void CZNSelection::Refresh() {
  std::vector<uint16_t> taken;
  // The handles are moved out first because Clear would lose them. They are added in their old
  // order, and the first one accepted again sets the starting type.
  taken.swap(handles);
  Clear();
  for (uint16_t h : taken) Add(h);
}

void CZNSelection::SetOwner(CZNPlayer* p) {
  // Control depends on the owner's relations, so every handle is judged again.
  owner = p;
  Refresh();
}

void CZNSelection::Assign(const CZNSelection& other) {
  if (&other == this) return;
  handles = other.handles;
  classes = other.classes;
  kind = other.kind;
  type = other.type;
  control = other.control;
  owner = other.owner;
}

bool CZNSelection::Contains(uint16_t h) const { return std::find(handles.begin(), handles.end(), h) != handles.end(); }

CHandleObject* CZNSelection::GetFirstObject() const { return handles.empty() ? nullptr : GetObjectByHandle(handles[0]); }

uint16_t CZNSelection::FindByClass(const CZNScriptClass* c) const {
  if (!c) return 0xFFFF;
  for (uint16_t h : handles) {
    CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (o && o->GetScriptClass() == c) return h;
  }
  return 0xFFFF;
}

// Folds the class list pairwise to a shared ancestor. Null entries after the first are skipped; a
// null first entry gives null.
const CZNScriptClass* CZNSelection::CommonClass() const {
  if (handles.empty() || classes.empty()) return nullptr;
  const CZNScriptClass* common = classes[0];
  for (size_t i = 1; i < classes.size() && common; ++i)
    if (classes[i]) common = common->CommonAncestor(classes[i]);
  return common;
}

// An object shown without control can still take commands if it is a building of the named class.
bool CZNSelection::IsCommandable() const {
  if (control == 1) return true;
  if (kind != kKindBuilding) return false;
  CZNScriptObj* o = KindOf<CZNScriptObj>(GetFirstObject());
  return o && IsOfClass(o->GetScriptClass(), "Stonehenge");
}

void CZNSelection::CopyHandles(std::deque<uint16_t>* out) const {
  out->assign(handles.begin(), handles.end());
}

// Section "selection": "sel_list" (section "properties" with "count", then
// per handle a section "object" with the word "sel_item"), "type", "kind",
// "control", "id" (the owner's player number), "classes" and per class its
// name as "classid".
void CZNSelection::Persist(CZNPersistStream* s) {
  TPersistSection section(s, "selection");
  {
    TPersistSection list(s, "sel_list");
    int32_t count = Count();
    {
      TPersistSection props(s, "properties");
      s->PersistInt(&count, "count");
    }
    if (s->IsLoading()) {
      if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      // A handle takes two bytes; a count the remaining data cannot hold is caught before the loop
      // grows the list.
      s->CheckCount(static_cast<uint32_t>(count), 2);
      handles.clear();
    }
    for (int32_t i = 0; i < count; ++i) {
      TPersistSection item(s, "object");
      uint16_t h = s->IsLoading() ? 0 : handles[static_cast<size_t>(i)];
      s->PersistWord(&h, "sel_item");
      if (s->IsLoading()) handles.push_back(h);
    }
  }
  s->PersistInt(&type, "type");
  s->PersistInt(&kind, "kind");
  s->PersistInt(&control, "control");
  int32_t id = owner ? owner->ID() : -1;
  s->PersistInt(&id, "id");
  if (s->IsLoading()) {
    // The owner decides control: -1 is a selection of nobody (a game
    // without a local player saves its controller so); any other id must
    // be one of the players.
    CZNPlayer* p = id == -1 ? nullptr : OwnerRecord(id);
    if (!p && id != -1) throw CZNPersistException(ERR_INVALIDFORMAT);
    owner = p;
  }
  int32_t classCount = static_cast<int32_t>(classes.size());
  s->PersistInt(&classCount, "classes");
  if (s->IsLoading()) {
    if (classCount < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    s->CheckCount(static_cast<uint32_t>(classCount), 4);
    classes.clear();
  }
  for (int32_t i = 0; i < classCount; ++i) {
    std::string name;
    if (!s->IsLoading()) {
      const CZNScriptClass* c = classes[static_cast<size_t>(i)];
      name = c ? c->GetId() : std::string();
    }
    s->PersistString(&name, "classid");
    // An entry is added even for an unknown name, so the list keeps its saved length and order.
    if (s->IsLoading()) classes.push_back(g_scRegistry ? g_scRegistry->FindClass(name.c_str()) : nullptr);
  }
}
