// How a ship fits together: a unit that owns one holder for its passengers
// (the holder names the ship, so CZNHolder::GetOwner answers the ship) and
// keeps the transport order for which units board it.
#include "game/objects/ship.h"

#include <new>

#include "game/objects/holder.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNShip)

CZNShip* CZNShip::NewForLoading() { return new (std::nothrow) CZNShip(LoadingTag{}); }

CZNShip::CZNShip(LoadingTag tag) : CZNUnit(tag) { unitstoboard.owned = 1; }

CZNShip::CZNShip(CZNScriptClass* c, ThreadManager* manager) : CZNUnit(c, manager) {
  unitstoboard.owned = 1;
  MakeHolder();
}

void CZNShip::MakeHolder() {
  const CZNScriptClass* c = GetScriptClass();
  const int32_t places = c ? c->GetInt(kClassPropMaxUnitsToBoard) : CZNScriptClass::kUnsetInt;
  auto* h = new CZNHolder(0xFFFF, places == CZNScriptClass::kUnsetInt ? 0 : places);
  h->list.owned = 1;
  h->Init();
  h->SetShip(handle);
  boardHolder = h->handle;
}

CZNShip::~CZNShip() {
  delete GetHolder();
  boardHolder = 0xFFFF;
}

CZNHolder* CZNShip::GetHolder() { return KindOf<CZNHolder>(GetObjectByHandle(boardHolder)); }

void CZNShip::SetTransportOrder(const char* command, int32_t x, int32_t y) {
  aitranssig = command ? command : "";
  aitrans = TPoint{x, y};
}

void CZNShip::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Ship");
  CZNUnit::Persist(stream);
  const bool loading = stream->IsLoading();
  stream->PersistLong(&bBuildAnimation, "bBuildAnimation");
  stream->PersistLong(&bFixVariation, "bFixVariation");
  stream->PersistLong(&lFixVariation, "lFixVariation");
  stream->PersistLong(&bShieldUnitCancel, "bShieldUnitCancel");
  CZNPersistent* h = stream->PersistObject(loading ? nullptr : GetHolder(), "boardholder");
  if (loading) {
    // The holder must be one made for this ship, so that no two ships (or a
    // ship and a settlement) share one.
    CZNHolder* loaded = KindOf<CZNHolder>(h);
    if (!loaded || loaded->ship != handle || loaded->settlement != 0xFFFF) throw CZNPersistException(ERR_INVALIDFORMAT);
    boardHolder = loaded->handle;
    loaded->list.owned = 1;
  }
  stream->PersistObjectRef(unitstoboard, "unitstoboard");
  unitstoboard.owned = 1;
  stream->PersistString(&aitranssig, "aitranssig");
  stream->PersistPoint(&aitrans, "aitrans");
  stream->PersistLong(&BuildFrame, "BuildFrame");
  stream->PersistLong(&volleySize, "volleysize");
  stream->PersistDword(&volleyStart, "volleystart");
  stream->PersistLong(&volleyShot, "volleyshot");
}

CZNMapObj* CZNShip::Clone() {
  CZNShip* copy = new (std::nothrow) CZNShip(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

CZNMapObj* CZNShip::CopyTo(CZNMapObj* other) {
  CZNUnit::CopyTo(other);
  if (auto* s = KindOf<CZNShip>(other)) {
    s->aitranssig = aitranssig;
    s->aitrans = aitrans;
  }
  return other;
}

namespace {

CZNPersistent* MakeShipForLoading() { return CZNShip::NewForLoading(); }

CZNScriptable* NewShip(CZNScriptClass* c) {
  CZNShip* s = new (std::nothrow) CZNShip(c);
  if (s) s->Init();
  return s;
}

}  // namespace

void RegisterShipClasses() {
  if (g_classRegistry) g_classRegistry->Register(57, CZNShip::s_className, MakeShipForLoading);
  RegisterNativeClassFactory("CZNShip", NewShip);
}
