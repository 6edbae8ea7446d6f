#include "ai/army.h"

#include "ai/squad.h"

DM_DEFINE_CLASS(CZNArmy)

CZNArmy::CZNArmy() = default;
CZNArmy::CZNArmy(int32_t player) { squads.push_back(new TZNSquad(static_cast<uint16_t>(player & 15))); }
CZNArmy::~CZNArmy() {
  for (TZNSquad* s : squads) delete s;
}
void CZNArmy::Persist(CZNPersistStream*) {}
TZNSquad* CZNArmy::NewSquad() { return nullptr; }
int32_t CZNArmy::GetClassCount(const char*) const { return 0; }
int32_t CZNArmy::SumSquadEval() const { return 0; }
TZNSquad* CZNArmy::GetSquad(int32_t) const { return nullptr; }
int32_t CZNArmy::PlayerIndex() const { return squads.empty() ? -1 : squads[0]->id & 15; }
int32_t EvalUnitStrength(const CZNUnit*) { return 0; }
int32_t EvalUnitStrength(uint16_t) { return 0; }
bool IsCivilUnit(const CZNUnit*) { return false; }
void ResetCivilClasses() {}
CZNArmy* GetPlayerArmy(int32_t) { return nullptr; }
CZNPersistent* NewArmyForPlayer(int32_t player) { return new CZNArmy(player); }
void AddUnitToArmy(CZNUnit*) {}
void RemoveUnitFromArmy(CZNUnit*) {}
void AssignSquad(CZNUnit*, uint16_t) {}
