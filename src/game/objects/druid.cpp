#include "game/objects/druid.h"

#include <cstdio>
#include <new>

#include "game/gameplay/sacrifice.h"
#include "game/scriptapi/sc_registry.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNDruid)

CZNDruid* CZNDruid::NewForLoading() { return new (std::nothrow) CZNDruid(LoadingTag{}); }

CZNDruid::CZNDruid(CZNScriptClass* scriptClass, ThreadManager* manager) : CZNUnit(scriptClass, manager) {}

CZNDruid::~CZNDruid() {
  if (sacrifice_handle != 0xFFFF) {
    if (auto* site = KindOf<CZNSacrifice>(GetObjectByHandle(sacrifice_handle))) site->RemoveDruid(this);
  }
}

void CZNDruid::Persist(CZNPersistStream* stream) {
  {
    TPersistSection section(stream, "Druid");
    stream->PersistHandle(&sacrifice_handle, "sacrifice_handle");
    stream->PersistHandle(&stonehenge_handle, "stonehenge_handle");
    stream->PersistHandle(&last_attacker, "last_attacker");
  }
  CZNUnit::Persist(stream);
}

std::string CZNDruid::DumpText() const {
  std::string text = CZNUnit::DumpText();
  char buf[160];
  std::snprintf(buf, sizeof buf, "sacrifice handle=%d\nstonehenge handle=%d\nlast attacker=%d\n", sacrifice_handle,
                stonehenge_handle, last_attacker);
  return text + buf;
}

CZNMapObj* CZNDruid::Clone() {
  CZNDruid* copy = new (std::nothrow) CZNDruid(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

void CZNDruid::OnAttacked(CZNScriptObj* attacker) {
  if (attacker) last_attacker = uint16_t(attacker->handle);
}

namespace {

CZNPersistent* MakeDruidForLoading() { return CZNDruid::NewForLoading(); }

CZNScriptable* NewDruid(CZNScriptClass* c) {
  CZNDruid* d = new (std::nothrow) CZNDruid(c);
  if (d) d->Init();
  return d;
}

}  // namespace

void RegisterDruidClasses() {
  if (g_classRegistry) g_classRegistry->Register(41, CZNDruid::s_className, MakeDruidForLoading);
  RegisterNativeClassFactory("CZNDruid", NewDruid);
}
