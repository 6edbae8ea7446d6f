// Squad forming (see squad_forming.h).
#include "ai/squad_forming.h"

#include "ai/army.h"
#include "ai/squad.h"
#include "ai/squad_list.h"
#include "game/objects/unit.h"
#include "game/gameplay/player.h"
#include "foundation/determinism_guard.h"

namespace {
constexpr uint32_t kUnitNoAISquad = 0x40000;
}

TZNSquad* AssignSquad(CZNUnit* unit, uint16_t destZone) {
  if (!unit || unit->squad != 0 || !unit->GetOwner()) return GetUnitSquad(unit);
  CZNArmy* army = GetPlayerArmy(unit->GetOwner()->id);
  TZNSquad* squad = army ? army->NewSquad() : nullptr;
  if (!squad) return nullptr;
  squad->state = SS_IDLE;
  squad->flags = 0;
  if (unit->TestUnitFlags(kUnitNoAISquad)) squad->flags |= SF_NOAI;
  if (IsCivilUnit(unit)) squad->flags |= SF_PEACEFUL;
  squad->SrcGAIKA = 0;
  squad->LastFight = 0;
  squad->DestGAIKA = destZone;
  squad->AddUnit(unit->handle);
  return squad;
}

void SquadizeUnits(const ObjList&, int32_t* out, uint16_t) {
  FreeSquadList(*out);
  *out = -1;
}

void CollectUnitSquads(const ObjList&, int32_t* out) {
  FreeSquadList(*out);
  *out = -1;
}
