#include "game/objects/wagon.h"

#include <new>

#include "persist/persist_stream.h"

#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNWagon)

CZNWagon* CZNWagon::NewForLoading() { return new (std::nothrow) CZNWagon(LoadingTag{}); }
CZNWagon::CZNWagon(CZNScriptClass* c, ThreadManager* manager) : CZNUnit(c, manager) {}
CZNWagon::~CZNWagon() = default;
void CZNWagon::Persist(CZNPersistStream* stream) { CZNUnit::Persist(stream); }
std::string CZNWagon::DumpText() const { return CZNUnit::DumpText(); }
void CZNWagon::OnThread(ThreadRecord* record) { CZNUnit::OnThread(record); }
uint32_t CZNWagon::GetThreadCount() { return CZNUnit::GetThreadCount() + 1; }
void CZNWagon::Init() { CZNUnit::Init(); }
CZNMapObj* CZNWagon::Clone() { return nullptr; }
CZNMapObj* CZNWagon::CopyTo(CZNMapObj* other) { return CZNUnit::CopyTo(other); }
void CZNWagon::LoadProperties(const PropertyList& attributes) { CZNUnit::LoadProperties(attributes); }
const char* CZNWagon::SaveProperties(XmlOut* out) { return CZNUnit::SaveProperties(out); }
bool CZNWagon::IsCommandEnabled(int32_t id) const { return CZNUnit::IsCommandEnabled(id); }
void CZNWagon::SetAmount(int32_t n) { amount = n; }
void CZNWagon::SetType(int32_t t) { type = t; }
int32_t CZNWagon::LoadAtTownHall(int32_t, int32_t) { return 0; }
CZNTownHall* CZNWagon::FindLoadPlace() const { return nullptr; }
void CZNWagon::RefreshThread(ThreadRecord*) {}
void CZNWagon::UpdateWagonFoodFlag() {}
void RegisterWagonClasses() {}
int32_t RegisterWagonFunctions(ScriptHost*) { return 0; }
