#include "ai/squad.h"

DM_DEFINE_CLASS(TZNSquad)

TZNSquad::TZNSquad() {}
TZNSquad::TZNSquad(uint16_t ref, ThreadManager* manager) : CZNThreadable(manager, false, true), id(ref) {}
TZNSquad::~TZNSquad() = default;
void TZNSquad::Persist(CZNPersistStream* stream) { CZNThreadable::Persist(stream); }
void TZNSquad::OnThread(ThreadRecord* record) { CZNThreadable::OnThread(record); }
void TZNSquad::Look() {}
bool TZNSquad::AddUnit(uint16_t) { return false; }
bool TZNSquad::RemoveUnit(uint16_t) { return false; }
CZNScriptObj* TZNSquad::GetLeader() const { return nullptr; }
uint16_t TZNSquad::GetOrderDest() const { return 0; }
uint16_t TZNSquad::GetAIDest() const { return DestGAIKA; }
void TZNSquad::CommandUnits(uint16_t, uint16_t, uint16_t, const char*, int32_t, TPoint, uint16_t) {}
void TZNSquad::UpdateMemberSizes() {}
void TZNSquad::FreeSquad(bool) {}
int32_t SquadLookInterval() { return 1000; }
TZNSquad* GetAISquad(int32_t, int32_t) { return nullptr; }
TZNSquad* GetSquadByRef(uint32_t) { return nullptr; }
TZNSquad* GetUnitSquad(const CZNUnit*) { return nullptr; }
