#include "game/objects/hero.h"

#include <cstdio>
#include <new>

#include "foundation/random.h"
#include "game/gameplay/interface_events.h"
#include "game/hud/interface_wnd.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNHero)

namespace {

constexpr int32_t kUnset = -15000000;

void MarkAsHero(CZNHero* hero) {
  hero->army.owned = 1;
  hero->AddFlags(kMapObjHero | kMapObjUnit);
}

}  // namespace

CZNHero* CZNHero::NewForLoading() { return new (std::nothrow) CZNHero(LoadingTag{}); }

CZNHero::CZNHero(LoadingTag tag) : CZNUnit(tag) { army.owned = 1; }

CZNHero::CZNHero(CZNScriptClass* scriptClass, ThreadManager* manager) : CZNUnit(scriptClass, manager) {
  const int32_t max = scriptClass ? scriptClass->GetInt(kClassPropMaxArmy) : kUnset;
  maxarmy = max == kUnset ? 0 : max;
  MarkAsHero(this);
}

CZNHero::~CZNHero() = default;

CZNHero* GetHeroOf(const CZNUnit* unit) {
  if (!unit || unit->hero == 0xFFFF) return nullptr;
  return KindOf<CZNHero>(GetObjectByHandle(unit->hero));
}

// --- The army ---

// Stand-in: until the computer opponent offers a hook to refresh a unit's
// zone, joining or leaving an army tells it nothing.

void CZNHero::AddToArmy(CZNUnit* unit) {
  if (unit && (dwFlags & kMapObjSelected)) SendToUpperBar(kPanelMsgArmyJoined, unit->handle);
}

void CZNHero::RemoveFromArmy(CZNUnit* unit) {
  if (unit && (dwFlags & kMapObjSelected)) SendToUpperBar(kPanelMsgArmyLeft, unit->handle);
}

void CZNHero::DetachAll() {
  // DetachHero erases the unit's entry, so the loop always looks at the
  // front; an entry that DetachHero would not erase is dropped here.
  while (!army.handles.empty()) {
    const uint16_t h = army.handles.front();
    auto* unit = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (unit && unit->hero == handle) unit->DetachHero();
    if (!army.handles.empty() && army.handles.front() == h) army.handles.pop_front();
  }
}

CZNScriptObj* ArmySpeaker(CZNScriptObj* object, CRandom* random) {
  auto* h = KindOf<CZNHero>(object);
  if (!h || h->army.handles.empty() || !random) return object;
  if (random->Range(0, 100) <= 40) return object;
  const int32_t i = random->Range(0, h->army.Count() - 1);
  auto* unit = KindOf<CZNScriptObj>(GetObjectByHandle(h->army.handles[static_cast<size_t>(i)]));
  return unit ? unit : object;
}

// --- Life cycle ---

CZNMapObj* CZNHero::Clone() {
  CZNHero* copy = new (std::nothrow) CZNHero(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

void CZNHero::Remove() {
  DetachAll();
  CZNUnit::Remove();
}

void CZNHero::Die() {
  DetachAll();
  CZNUnit::Die();
}

void CZNHero::Delete() {
  DetachAll();
  CZNUnit::Delete();
}

// --- Persistence ---

void CZNHero::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Hero");
  CZNUnit::Persist(stream);
  stream->PersistLong(&maxarmy, "maxarmy");
  stream->PersistLong(&lastarmyexpbonus, "lastarmyexpbonus");
  stream->PersistLong(&armyexpgained, "armyexpgained");
  stream->PersistLong(&lastattack, "lastattack");
  stream->PersistHandle(&lastattacker, "lastattacker");
  stream->PersistObjectRef(army, "army");
  if (stream->IsLoading()) army.owned = 1;
}

std::string CZNHero::DumpText() const {
  std::string text = CZNUnit::DumpText();
  char buf[200];
  std::snprintf(buf, sizeof buf, "maxarmy=%d\narmy size=%d\nlast attack=%d\nlast attacker=%d\n", maxarmy,
                army.Count(), lastattack, lastattacker);
  text += buf;
  for (uint16_t h : army.handles) {
    std::snprintf(buf, sizeof buf, "army unit=%d\n", h);
    text += buf;
  }
  return text;
}

// --- A unit's side: joining and leaving an army ---

bool CZNUnit::AttachHero(CZNUnit* heroUnit) {
  auto* h = KindOf<CZNHero>(heroUnit);
  if (!h) return false;
  if (h->army.Count() >= h->maxarmy || !h->IsInSightRange(this)) return false;
  if (h->army.Contains(handle)) return true;
  if (hero != 0xFFFF) DetachHero();
  hero = static_cast<uint16_t>(h->handle);
  h->army.handles.push_back(static_cast<uint16_t>(handle));
  RecalcStats();
  if ((dwFlags | h->dwFlags) & kMapObjSelected) UpdateVisualPos();
  h->AddToArmy(this);
  return true;
}

void CZNUnit::DetachHero() {
  // Leaving an army also gives up the slot of the hero's formation.
  LeaveFormation();
  if (hero == 0xFFFF || !GetObjectByHandle(hero)) return;
  CZNHero* h = GetHeroOf(this);
  if (!h) {
    hero = 0xFFFF;
    return;
  }
  h->army.RemoveFirst(static_cast<uint16_t>(handle));
  hero = 0xFFFF;
  RecalcStats();
  if ((dwFlags | h->dwFlags) & kMapObjSelected) UpdateVisualPos();
  h->RemoveFromArmy(this);
}

// --- Registration ---

namespace {

CZNPersistent* MakeHeroForLoading() { return CZNHero::NewForLoading(); }

CZNScriptable* NewHero(CZNScriptClass* c) {
  CZNHero* h = new (std::nothrow) CZNHero(c);
  if (h) h->Init();
  return h;
}

ObjList* ArmyOf(CHandleObject* object) {
  auto* h = KindOf<CZNHero>(object);
  return h ? &h->army : nullptr;
}

}  // namespace

void RegisterHeroClasses() {
  if (g_classRegistry) g_classRegistry->Register(21, CZNHero::s_className, MakeHeroForLoading);
  RegisterNativeClassFactory("CZNHero", NewHero);
  RegisterContainedListField(CZNHero::s_className, 1, ArmyOf);
}
