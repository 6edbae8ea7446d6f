/*
 * Two queries that answer from lists kept elsewhere: the army of one hero, and the party of the
 * current game. Refresh copies the list into the query's own result, while ContainsWhenDue and
 * IsEmptyWhenDue read the list itself and leave that result alone. Army queries are shared per
 * hero and class text through a common instance list; the party query sits in a single slot. Both
 * kinds take themselves out of that shared state when destroyed.
 */
#include "game/scriptapi/attached_query.h"

#include <algorithm>
#include <new>

#include "game/objects/hero.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNAttachedUnitsQuery)
DM_DEFINE_CLASS(CZNPartyQuery)

namespace {

constexpr int32_t kAttachedInterval = 1000;
constexpr int32_t kPartyInterval = 1000;

const CZNScriptObj* LiveObject(uint16_t handle) {
  const CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(handle));
  return o && !o->IsDead() ? o : nullptr;
}

}  // namespace

// Points into the hero's own army, not at a copy; null if the handle is no hero. Death is not
// tested here, so callers check LiveObject first.
const std::deque<uint16_t>* AttachedUnitsOf(uint16_t hero) {
  const CZNHero* h = KindOf<CZNHero>(GetObjectByHandle(hero));
  return h ? &h->army.handles : nullptr;
}
std::deque<uint16_t>& GameParty() {
  static std::deque<uint16_t> none;  // no game: no party
  if (CZNBasicGame* game = GetGame()) return game->GetParty().handles;
  none.clear();
  return none;
}

// --- CZNAttachedUnitsQuery ---

CZNAttachedUnitsQuery::CZNAttachedUnitsQuery(uint16_t h, const std::string& cls)
    : CZNComplexQuery(nullptr, kAttachedInterval), hero(h), className(cls) {}

CZNAttachedUnitsQuery::~CZNAttachedUnitsQuery() {
  std::vector<CZNAQuery*>& list = QueryInstances(QueryListKind::kAttachedUnits);
  auto it = std::find(list.begin(), list.end(), this);
  // Erasing end() is undefined, so a query that was never listed must skip this.
  if (it != list.end()) list.erase(it);
}

void CZNAttachedUnitsQuery::Refresh() {
  Reset();
  if (!LiveObject(hero)) return;
  if (const std::deque<uint16_t>* units = AttachedUnitsOf(hero))
    result.handles.assign(units->begin(), units->end());
}

bool CZNAttachedUnitsQuery::ContainsWhenDue(uint16_t handle) {
  const CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(handle));
  if (!o || !LiveObject(hero)) return false;
  const std::deque<uint16_t>* units = AttachedUnitsOf(hero);
  if (!units || std::find(units->begin(), units->end(), handle) == units->end()) return false;
  // The class must match exactly or be a base: with "Soldier", an attached Archer passes because
  // its class derives from Soldier. A className that names no class matches nothing.
  const CZNScriptClass* own = o->GetScriptClass();
  const CZNScriptClass* c = FindScriptClass(className);
  return own && c && (own == c || own->DerivesFrom(c));
}

bool CZNAttachedUnitsQuery::IsEmptyWhenDue() {
  if (!LiveObject(hero)) return true;
  const std::deque<uint16_t>* units = AttachedUnitsOf(hero);
  return !units || units->empty();
}

void CZNAttachedUnitsQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNAttachedUnitsQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "class");
  stream->PersistHandle(&hero, "hero");
}

// Several queries can share a hero under different class texts, so the loop runs through the whole
// list. They stay listed with the handle 0xFFFF, and a later object given the old handle is not
// taken for their hero.
void CZNAttachedUnitsQuery::OnObjectRemoved(uint16_t object) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kAttachedUnits)) {
    auto* a = static_cast<CZNAttachedUnitsQuery*>(q);
    if (a->hero == object) a->hero = 0xFFFF;
  }
}

CZNAttachedUnitsQuery* FindOrCreateAttachedUnitsQuery(const CZNScriptObj* heroObject, const std::string& cls) {
  if (!heroObject) return nullptr;
  for (CZNAQuery* q : QueryInstances(QueryListKind::kAttachedUnits)) {
    auto* a = static_cast<CZNAttachedUnitsQuery*>(q);
    // The text is compared as written, so "Soldier" and "soldier" give one hero two queries.
    if (a->hero == heroObject->handle && a->className == cls) return a;
  }
  auto* q = new (std::nothrow) CZNAttachedUnitsQuery(heroObject->handle, cls);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kAttachedUnits).push_back(q);
  q->Start();
  return q;
}

// --- CZNPartyQuery ---

CZNPartyQuery::CZNPartyQuery() : CZNComplexQuery(nullptr, kPartyInterval) {}

CZNPartyQuery::~CZNPartyQuery() {
  // Another instance may hold the slot; destroying this one must not clear it.
  if (PartyQuery() == this) PartyQuery() = nullptr;
}

void CZNPartyQuery::Refresh() {
  Reset();
  const std::deque<uint16_t>& party = GameParty();
  result.handles.assign(party.begin(), party.end());
}

bool CZNPartyQuery::ContainsWhenDue(uint16_t handle) {
  const std::deque<uint16_t>& party = GameParty();
  return std::find(party.begin(), party.end(), handle) != party.end();
}

bool CZNPartyQuery::IsEmptyWhenDue() { return GameParty().empty(); }

void CZNPartyQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNPartyQuery");
  CZNComplexQuery::Persist(stream);
}

CZNPartyQuery* GetPartyQuery() {
  if (auto* party = KindOf<CZNPartyQuery>(PartyQuery())) return party;
  auto* q = new (std::nothrow) CZNPartyQuery();
  if (!q) return nullptr;
  PartyQuery() = q;
  q->Start();
  // Taken once, at creation; later calls return the same pointer without adding a reference.
  q->AddRef();
  return q;
}

void RegisterAttachedQueryClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(51, CZNAttachedUnitsQuery::s_className,
                            [] { return static_cast<CZNPersistent*>(new (std::nothrow) CZNAttachedUnitsQuery()); });
  g_classRegistry->Register(52, CZNPartyQuery::s_className,
                            [] { return static_cast<CZNPersistent*>(new (std::nothrow) CZNPartyQuery()); });
}
