#include "game/objects/warehouse.h"

#include "persist/persist_stream.h"

#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNWarehouse)

void TZNSupplyRecord::Persist(CZNPersistStream*) {}
CZNWarehouse::CZNWarehouse() = default;
CZNWarehouse::CZNWarehouse(uint16_t, int32_t, int32_t, int32_t, int32_t) {}
CZNWarehouse::~CZNWarehouse() = default;
void CZNWarehouse::Persist(CZNPersistStream* stream) { CHandleObject::Persist(stream); }
void CZNWarehouse::AddResource(int32_t, int32_t) {}
int32_t CZNWarehouse::TakeResource(int32_t, int32_t) { return 0; }
int32_t CZNWarehouse::Current(int32_t) const { return 0; }
int32_t CZNWarehouse::Maximum(int32_t) const { return 0; }
void CZNWarehouse::SetCurrent(int32_t, int32_t) {}
CZNWagon* CZNWarehouse::CreateWagon(int32_t, int32_t, bool) { return nullptr; }
void CZNWarehouse::SendWagon(const TZNSupplyRecord&, bool) {}
void CZNWarehouse::ResetSupply() {}
void CZNWarehouse::RemoveSupplied(const CZNWarehouse*, int32_t) {}
CZNSettlement* CZNWarehouse::GetSettlement() const { return nullptr; }
CZNWarehouse* CZNWarehouse::GetSupplyTarget() const { return nullptr; }
CZNWarehouse* GetWarehouseByHandle(uint16_t) { return nullptr; }
void RegisterWarehouseClasses() {}
int32_t RegisterWarehouseFunctions(ScriptHost*) { return 0; }
