#include "game/objects/settlement.h"

#include "foundation/geometry.h"
#include "persist/persist_stream.h"

#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNSettlement)

namespace {
TSettlementConstants g_constants;
}

TSettlementConstants& SettlementConstants() { return g_constants; }
void ReadSettlementConstants() {}

CZNSettlement::CZNSettlement() = default;
CZNSettlement::CZNSettlement(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             const char*) {}
CZNSettlement::CZNSettlement(int32_t, int32_t, CZNScriptClass*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t) {}
CZNSettlement::~CZNSettlement() = default;
void CZNSettlement::Persist(CZNPersistStream* stream) { CZNThreadable::Persist(stream); }
const char* CZNSettlement::Dump(CFile* file) { return CHandleObject::Dump(file); }
std::string CZNSettlement::DumpText() const { return {}; }
void CZNSettlement::OnThread(ThreadRecord*) {}
void CZNSettlement::Init() {}
void CZNSettlement::ProductionThread(ThreadRecord*) {}
void CZNSettlement::RepairThread(ThreadRecord*) {}
void CZNSettlement::GrowthThread(ThreadRecord*) {}
void CZNSettlement::DeclineThread(ThreadRecord*) {}
void CZNSettlement::MarkerThread(ThreadRecord*) {}
void CZNSettlement::MilitaryThread(ThreadRecord*) {}
void CZNSettlement::LoyaltyThread(ThreadRecord*) {}
void CZNSettlement::AddBuilding(uint16_t) {}
void CZNSettlement::RemoveBuilding(uint16_t) {}
CZNBuilding* CZNSettlement::FindBuildingOfKind(const char*) const { return nullptr; }
CZNBuilding* CZNSettlement::GetCentralBuilding() const { return nullptr; }
TPoint CZNSettlement::GetPos() const { return TPoint{-1, -1}; }
void CZNSettlement::NotifyBuildingsUnitEntered(uint16_t) {}
void CZNSettlement::NotifyBuildingsUnitLeft(uint16_t) {}
CZNHolder* CZNSettlement::GetHolder() const { return nullptr; }
CZNWarehouse* CZNSettlement::GetWarehouse() const { return nullptr; }
void CZNSettlement::DamageRandomUnit(int32_t) {}
void CZNSettlement::CountGarrison(int32_t* military, int32_t* other) const { *military = *other = 0; }
int32_t CZNSettlement::GetPlayerNumber() const { return -1; }
void CZNSettlement::ChangeOwner(int32_t) {}
bool CZNSettlement::CanBeCapturedBy(CZNUnit*) { return false; }
int32_t CZNSettlement::GetLoanPrincipal() const { return 0; }
void CZNSettlement::SetLoan(int32_t) {}
int32_t CZNSettlement::GetFireRate() const { return 0; }
uint32_t CZNSettlement::GetFireWait() { return 0; }
int32_t CZNSettlement::FirstFreeIndex(const CZNMap*) { return 0; }
CZNSettlement* GetSettlementByHandle(uint16_t) { return nullptr; }
CZNSettlement* GetSettlementById(int32_t) { return nullptr; }
void RegisterSettlementClasses() {}
