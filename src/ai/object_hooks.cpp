// The computer opponent's object hooks (see object_hooks.h). They keep no
// state of their own: armies, squads, zone lists, ship counts and zone
// views are the records they update.
#include "ai/object_hooks.h"

#include <vector>

#include "ai/ai_lifecycle.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_forming.h"
#include "ai/squad_hooks.h"
#include "game/gameplay/player.h"
#include "game/movement/path_retry.h"
#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "game/objects/map_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "persist/object_handles.h"

namespace {

// Turns events on game objects into updates of the computer opponent's armies, squads and zone
// records. Registering puts a unit into an army and squad, moves and path ends reassign the squad
// through AssignSquad, and unregistering takes the unit out again. The strength hooks work as a
// pair around a change of values, which keeps the sums in squad and army equal to their members.
// Zero stands for no squad or zone, and 0xFFFF for no holder, settlement or water area.
constexpr uint32_t kIgnoredObject = 0x8000000;

bool Ignored(const CZNUnit* u) { return (u->dwFlags & kIgnoredObject) || u->TestUnitFlags(kUnitNoSelect); }

bool Running() { return AIInitted == 1; }

CZNShip* AsShip(CZNUnit* u) { return KindOf<CZNShip>(u); }

// A ship's area: inside a holder, the water area of the central building
// of the holder's settlement; else the area at its position.
uint16_t ShipArea(CZNUnit* ship) {
  if (ship->holder != 0xFFFF) {
    const auto* holder = KindOf<CZNHolder>(GetObjectByHandle(ship->holder));
    const auto* settlement =
        holder && holder->settlement != 0xFFFF ? KindOf<CZNSettlement>(GetObjectByHandle(holder->settlement)) : nullptr;
    const CZNBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
    // A break anywhere in the chain gives area 0; the ship's own position is no fallback while it
    // is inside a holder.
    return central && central->lsaWater != 0xFFFF ? central->lsaWater : 0;
  }
  const TPoint p = ship->GetEffectivePos();
  // Callers test g_globalAI before they ask for an area, since this line uses it unchecked.
  return g_globalAI->GetLSAAt(p.x, p.y);
}

void RefreshZone(uint16_t zone) {
  if (g_globalAI && zone != 0) g_globalAI->RefreshGAIKA(g_globalAI->GetGAIKA(zone));
}

uint16_t ZoneAt(int32_t x, int32_t y) { return g_globalAI ? g_globalAI->GetGAIKAAt(x, y) : 0; }

uint16_t ZoneOf(const CZNUnit* u) { return g_globalAI ? g_globalAI->GetObjectGAIKA(u) : 0; }

void AdjustStrength(CZNUnit* u, int32_t sign) {
  if (!Running() || Ignored(u)) return;
  TZNSquad* squad = GetUnitSquad(u);
  if (!squad) return;
  // The mask comes before the sign: a strength of 5 subtracts 5, while masking -5 would give
  // 65531. The strength is computed afresh on each call, so the subtraction has to run before the
  // unit's values change.
  const int32_t s = (EvalUnitStrength(u) & 0xFFFF) * sign;
  squad->eval += s;
  const CZNPlayer* owner = u->GetOwner();
  CZNArmy* army = owner ? GetPlayerArmy(owner->id) : nullptr;
  if (!army) return;
  if (IsCivilUnit(u))
    army->CivEval += s;
  else
    army->MilEval += s;
}

void OnPathMoved(CZNUnit* u, const TPoint& p) { AIOnUnitMoved(u, p.x, p.y); }

}  // namespace

void AIRegisterObject(CZNUnit* u) {
  if (!u || g_shell.editor || g_config.aiEnabled == 0 || Ignored(u)) return;
  const CZNPlayer* owner = u->GetOwner();
  // Counting comes before the Running test, so ships count as soon as the global AI exists. Each
  // call adds one, even for a ship that was counted before.
  if (g_globalAI && owner && AsShip(u)) {
    const uint16_t area = ShipArea(u);
    g_globalAI->SetShipCount(owner->id, area, g_globalAI->GetShipCount(owner->id, area) + 1);
    g_globalAI->AddShip(u->handle, area);
  }
  if (!owner) return;
  if (!g_globalAI) {
    AddPendingAIObject(u->handle);
    return;
  }
  if (!Running()) return;
  if (u->squad == 0) AddUnitToArmy(u);
  RefreshZone(ZoneOf(u));
}

void AIUnregisterObject(CZNUnit* u) {
  // The squad test makes a repeated call do nothing, because the first one leaves the unit without
  // a squad.
  if (!u || !Running() || Ignored(u) || !u->GetOwner() || u->squad == 0) return;
  const int32_t player = u->GetOwner()->id;
  RemoveUnitFromArmy(u);
  if (g_globalAI && AsShip(u)) {
    const uint16_t area = ShipArea(u);
    const int32_t n = g_globalAI->GetShipCount(player, area);
    g_globalAI->SetShipCount(player, area, n > 0 ? n - 1 : 0);
    // RemoveFirst takes out one entry per call, so the loop runs until no copy of the handle is
    // left.
    if (ObjList* ships = g_globalAI->GetLSAShips(area))
      while (ships->RemoveFirst(u->handle)) {
      }
  }
  RefreshZone(ZoneOf(u));
}

void AIOnObjectPlaced(CZNUnit* u) {
  if (!u || !Running() || Ignored(u)) return;
  const TPoint p = u->GetEffectivePos();
  if (p.x >= 0 && p.y >= 0) AIRegisterObject(u);
}

void AIOnUnitAttacked(CZNUnit* u, uint16_t attacker) {
  if (!u || !Running() || IsDeadOrNull(u) || Ignored(u)) return;
  TZNSquad* squad = GetUnitSquad(u);
  if (!squad) return;
  const auto now = static_cast<int32_t>(u->GetNow());
  // Later attacks at the same game time stop here and change neither the attacker nor the route.
  if (squad->LastFight == now) return;
  squad->LastFight = now;
  squad->LastAttacker = attacker;
  if (!g_globalAI || squad->SrcGAIKA == 0 || squad->GAIKAIn == 0 || squad->SrcGAIKA == squad->GAIKAIn) return;
  const uint16_t d = squad->GetAIDest();
  if (d != 0 && d != squad->GAIKAIn && d != squad->SrcGAIKA) g_globalAI->SetMAIKA(squad->SrcGAIKA, d, squad->GAIKAIn);
}

void AIOnUnitPositionChanged(CZNUnit* u, int32_t ox, int32_t oy, int32_t nx, int32_t ny) {
  if (!u || !Running() || IsDeadOrNull(u) || Ignored(u) || !u->GetOwner()) return;
  if (u->squad == 0) {
    AIRegisterObject(u);
    return;
  }
  // Cells are 128 units wide: x 1792 and 1919 both give 14, while 1920 gives 15. Units without a
  // squad were handled above, so even a short step registers them.
  if ((ox >> 7) == (nx >> 7) && (oy >> 7) == (ny >> 7)) return;
  const uint16_t oldZone = ZoneAt(ox, oy);
  const uint16_t newZone = ZoneAt(nx, ny);
  const TZNSquad* squad = GetUnitSquad(u);
  // On the map a squad member keeps its squad's destination; inside a holder the zone it was
  // carried to counts.
  const uint16_t target = squad && u->holder == 0xFFFF ? squad->DestGAIKA : newZone;
  // Leadership and squad number are read before AssignSquad, which may put the unit into another
  // squad.
  const bool wasLeader = squad && squad->GetLeader() == u;
  const uint16_t ref = u->squad;
  AssignSquad(u, target);
  if (g_globalAI && oldZone != newZone && u->squad == ref && wasLeader) AIOnSquadZoneChanged(ref, oldZone, newZone);
  if (CZNShip* ship = AsShip(u)) {
    // The passengers move with the ship; their squads hold the lock only
    // meanwhile, so nobody leaves a squad by sailing.
    CZNHolder* holder = ship->GetHolder();
    // The loop runs over a copy of the handles, so a change to the holder's list during the nested
    // calls cannot disturb it.
    const std::vector<uint16_t> aboard =
        holder ? std::vector<uint16_t>(holder->list.handles.begin(), holder->list.handles.end()) : std::vector<uint16_t>();
    for (uint16_t h : aboard) {
      auto* passenger = KindOf<CZNUnit>(GetObjectByHandle(h));
      if (!passenger) continue;
      TZNSquad* ps = GetUnitSquad(passenger);
      const uint16_t saved = ps ? ps->flags : 0;
      if (ps) ps->flags |= SF_LOCK;
      AIOnUnitPositionChanged(passenger, ox, oy, nx, ny);
      // Restoring the whole word keeps a lock that was set beforehand, and also drops other flag
      // changes made during the nested call.
      if (ps) ps->flags = saved;
    }
  }
  if (oldZone != newZone && g_globalAI) {
    RefreshZone(oldZone);
    RefreshZone(newZone);
  }
}

void AIOnUnitMoved(CZNUnit* u, int32_t x, int32_t y) {
  if (!u || !Running() || IsDeadOrNull(u) || Ignored(u) || u->squad == 0 || !u->GetOwner()) return;
  AssignSquad(u, ZoneAt(x, y));
}

void AIRefreshUnitZone(CZNUnit* u) {
  if (!u || !Running() || IsDeadOrNull(u) || Ignored(u) || !u->GetOwner()) return;
  const TZNSquad* squad = GetUnitSquad(u);
  AssignSquad(u, squad ? squad->DestGAIKA : ZoneOf(u));
}

void AISubtractUnitStrength(CZNUnit* u) {
  if (u) AdjustStrength(u, -1);
}

void AIAddUnitStrength(CZNUnit* u) {
  if (u) AdjustStrength(u, 1);
}

void AIRefreshObjectGAIKA(CZNSettlement* settlement) {
  if (!Running() || !g_globalAI || !settlement) return;
  RefreshZone(g_globalAI->GetSettlementGAIKA(settlement));
}

void InstallAIObjectHooks() {
  AIHooks& h = GetAIHooks();
  h.registerObject = AIRegisterObject;
  h.unregisterObject = AIUnregisterObject;
  h.onObjectPlaced = AIOnObjectPlaced;
  h.onUnitAttacked = AIOnUnitAttacked;
  h.onUnitPositionChanged = AIOnUnitPositionChanged;
  h.refreshUnitZone = AIRefreshUnitZone;
  h.subtractUnitStrength = AISubtractUnitStrength;
  h.addUnitStrength = AIAddUnitStrength;
  h.refreshObjectGAIKA = AIRefreshObjectGAIKA;
  // The path callback lives outside the hook table, so restoring a saved table does not remove it.
  SetAIOnUnitMoved(OnPathMoved);
}
