// Decoration objects (see decor_obj.h).
#include "game/objects/decor_obj.h"

#include <new>

#include "game/scriptapi/sc_registry.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"

DM_DEFINE_CLASS(CZNDecorObj)

CZNDecorObj::CZNDecorObj(CZNScriptClass* scriptClass) : CZNMapObj(scriptClass, true, true, nullptr) {}

CZNDecorObj::~CZNDecorObj() = default;

void CZNDecorObj::Persist(CZNPersistStream* stream) {
  // The section stays open until the method returns, so the map object's own data ends up nested
  // inside it.
  TPersistSection section(stream, "DecorObj");
  CZNMapObj::Persist(stream);
}

void CZNDecorObj::OnThread(ThreadRecord* record) {
  if (record->threadId == kThreadMapObjAnim) {
    AnimThread(record);
  } else if (record->threadId == kInvalidThreadId) {
    ReportInvalidThreadId(record->threadId);
  } else {
    CZNScriptable::OnThread(record);
  }
}

void* CZNDecorObj::CreateVisual() {
  // An object that already has a visual gets that one back, so a repeated call starts no second
  // one.
  if (visual) return visual;
  if (!g_view || !GetEntity()) return nullptr;
  auto* v = new CZNVisibleDecorObj(this, 0, GetDirection(), 0);
  v->Start();
  return v;
}

namespace {

CZNPersistent* MakeDecorForLoading() { return new (std::nothrow) CZNDecorObj(); }

CZNScriptable* NewDecorObj(CZNScriptClass* c) {
  CZNDecorObj* o = new (std::nothrow) CZNDecorObj(c);
  // Init runs for an object made from a script class; the loading form above skips it and leaves
  // the state to Persist.
  if (o) o->Init();
  return o;
}

}  // namespace

void RegisterDecorObjClass() {
  // The id is what ties saved data to the loading form; without a class registry the script-side
  // factory is still registered.
  if (g_classRegistry) g_classRegistry->Register(17, CZNDecorObj::s_className, MakeDecorForLoading);
  RegisterNativeClassFactory("CZNDecor", NewDecorObj);
}
