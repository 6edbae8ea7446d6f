// The Ship script functions and IsPointInWater, registered in one fixed
// order (the ids follow it). A function whose ship is invalid reports its
// label (when it has one) and pushes its default; one whose second object
// is invalid reports "Parameter #1" first.
//
// Latent layouts above the arguments: Ship::ShowBuildAnimation keeps start
// (u32), target x, y (i32) and the first-call flag; Ship::Idle a 4-byte
// state and the flag.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/map/map.h"
#include "game/movement/pathfinder.h"
#include "game/movement/ship_goal.h"
#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/ship.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/ai_hooks.h"
#include "game/view/entity.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

#include "foundation/hash_ini.h"

namespace {

CZNShip* ShipOf(const ScriptRef& r) { return KindOf<CZNShip>(ResolveScriptObject(r)); }

CZNShip* PopShip(ScriptStack* s, const char* label) {
  CZNShip* ship = ShipOf(s->PopRef());
  if (!ship && label) unit_natives::ReportInvalid(label);
  return ship;
}

// (ship, unit): the unit is tested first.
bool PopShipUnit(ScriptStack* s, const char* label, CZNShip** ship, CZNUnit** unit) {
  *unit = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  *ship = ShipOf(s->PopRef());
  if (!*unit) {
    unit_natives::ReportParam(label);
    return false;
  }
  if (!*ship) {
    unit_natives::ReportInvalid(label);
    return false;
  }
  return true;
}

int32_t ShipBuildAnimTime() {
  int32_t v = 1000;
  if (g_constIni) g_constIni->GetInt("GamePlay", "ShipBuildAnimTime", &v);
  return v;
}

// --- The launch ---

struct LaunchState {
  uint8_t* base;  // the ship reference; the offset point follows at +6
  uint8_t* start;
  uint8_t* tx;
  uint8_t* ty;
  bool first;
};

LaunchState ReadLaunch(ScriptStack* s) {
  uint8_t* p = s->sp;
  return LaunchState{p - 27, p - 13, p - 9, p - 5, p[-1] != 0};
}

int32_t EndLaunch(ScriptStack* s, uint8_t* base) {
  s->sp = base;
  return 0;
}

// A launch from `p` that glides by `offset` starts and ends on free deep
// water.
bool OpenSea(const TPoint& p, const TPoint& offset) {
  const TPoint q{p.x + offset.x, p.y + offset.y};
  return !PassBitAt(p.x, p.y) && IsPointInWater(p) && !PassBitAt(q.x, q.y) && IsPointInWater(q);
}

// The tile centre nearest to `from` (the first in row order of equally near
// ones) within kLaunchSearch tiles from which a launch gliding by `offset`
// stays on free deep water, preferring one whose glide ends at a landing
// place (ship_goal.h), where units on the shore can come aboard; `fallback`
// when there is none.
constexpr int32_t kLaunchSearch = 64;
TPoint NearestOpenSea(const TPoint& from, const TPoint& offset, const TPoint& fallback) {
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return fallback;
  const int32_t w = int32_t(map->pass.CellsX()), h = int32_t(map->pass.CellsY());
  const int32_t fx = from.x >> 4, fy = from.y >> 4;
  struct Spot {
    int64_t d;
    int32_t order;
    TPoint p;
  };
  std::vector<Spot> spots;
  for (int32_t ty = std::max(fy - kLaunchSearch, 0); ty <= std::min(fy + kLaunchSearch, h - 1); ++ty)
    for (int32_t tx = std::max(fx - kLaunchSearch, 0); tx <= std::min(fx + kLaunchSearch, w - 1); ++tx) {
      const TPoint p{tx * 16 + 8, ty * 16 + 8};
      if (!OpenSea(p, offset)) continue;
      const int64_t dx = p.x - from.x, dy = p.y - from.y;
      spots.push_back(Spot{dx * dx + dy * dy, int32_t(spots.size()), p});
    }
  if (spots.empty()) return fallback;
  std::sort(spots.begin(), spots.end(),
            [](const Spot& a, const Spot& b) { return a.d != b.d ? a.d < b.d : a.order < b.order; });
  for (const Spot& s : spots)
    if (NearLandingGround(TPoint{s.p.x + offset.x, s.p.y + offset.y})) return s.p;
  return spots.front().p;
}

// The water exit of the central building of the garrison holding the ship
// (with its "build_ship_variation"); a ship in no garrison launches where it
// stands. A shipyard whose water exits lie in the shallows or on land (a
// random map's harbour, its sand and shallows wider than the exits reach)
// launches its ship on the free deep water nearest to its hall instead: a
// ship launched there would sail on land, or sit in the shallows for good.
TPoint LaunchTarget(CZNShip* ship, const TPoint& offset) {
  const auto* h = ship->holder != 0xFFFF ? KindOf<CZNHolder>(GetObjectByHandle(ship->holder)) : nullptr;
  const CZNSettlement* st = h ? GetSettlementByHandle(h->settlement) : nullptr;
  CZNBuilding* c = st ? st->GetCentralBuilding() : nullptr;
  if (!c) return ship->IsOnMap() ? ship->GetPos() : TPoint{-1, -1};
  const CZNScriptClass* k = c->GetScriptClass();
  const int32_t v = k ? k->GetInt(kClassPropBuildShipVariation) : CZNScriptClass::kUnsetInt;
  ship->lFixVariation = v == CZNScriptClass::kUnsetInt ? 0 : v;
  const TPoint exit = c->PickExitPoint(TPoint{-1, -1}, true);
  return OpenSea(exit, offset) ? exit : NearestOpenSea(c->GetPos(), offset, exit);
}

int32_t ShowBuildAnimation(ScriptStack* s, const uint8_t*) {
  LaunchState a = ReadLaunch(s);
  CZNShip* ship = ShipOf(LoadRef(a.base));
  if (!ship) return EndLaunch(s, a.base);
  const TPoint offset{static_cast<int32_t>(GetLE32(a.base + 6)), static_cast<int32_t>(GetLE32(a.base + 10))};
  if (a.first) {
    const TPoint t = LaunchTarget(ship, offset);
    PutLE32(a.tx, static_cast<uint32_t>(t.x));
    PutLE32(a.ty, static_cast<uint32_t>(t.y));
    PutLE32(a.start, 0xFFFFFFFFu);
    ship->BuildFrame = 1;
    ship->bBuildAnimation = 1;
  }
  const TPoint target{static_cast<int32_t>(GetLE32(a.tx)), static_cast<int32_t>(GetLE32(a.ty))};
  if (ship->holder != 0xFFFF) {
    if (const int32_t wait = ship->LeaveHolder(target)) return unit_natives::Retry(wait);
  }
  const uint32_t now = ship->GetNow();
  uint32_t start = GetLE32(a.start);
  if (start == 0xFFFFFFFFu) {
    start = now;
    PutLE32(a.start, start);
    ship->SetAction(kActionNone);
    ship->SetDir(offset.x, offset.y);
    ship->bFixVariation = 1;
    ship->AddFlags(kMapObjNoAnimVisual);
  }
  const int32_t T = ShipBuildAnimTime();
  const int32_t c = static_cast<int32_t>(now - start);
  if (c < T) {
    ship->SetPos(CZNShip::LaunchPosition(target, offset, c, T), true, true);
    return unit_natives::Retry(50);
  }
  const CZNEntity* e = ship->GetEntity();
  const CZNAnim* anim = e ? e->AnimAt(16) : nullptr;
  const int32_t D = anim ? anim->duration : 0, N = anim ? anim->frames : 0;
  if (D > 0 && c < T + D) {
    ship->BuildFrame = static_cast<int32_t>(int64_t(c - T) * std::max(0, N - 2) / D + 1);
    ship->UpdateVisual();
    return unit_natives::Retry(50);
  }
  ship->bBuildAnimation = 0;
  ship->RemoveFlags(kMapObjNoAnimVisual);
  ship->bFixVariation = 0;
  ship->SetClassAnim(1, false);
  ship->SetDir(offset.x, offset.y);
  ship->BuildFrame = 0;
  ship->UpdateVisual();
  AIHookRegisterObject(ship);
  return EndLaunch(s, a.base);
}

// Ship::Idle: parks the script (an idle ship waits for orders).
int32_t ShipNativesIdle(ScriptStack* s, const uint8_t*) {
  uint8_t* base = s->sp - 11;
  CZNShip* ship = ShipOf(LoadRef(base));
  s->sp = base;
  if (ship && !ship->bBuildAnimation) {
    ship->forceIdleAnim = 1;
    ship->SetAction(kActionIdleAnim);
    ship->damage_magic = 0xFFFF;
  }
  return 3;
}

// --- Boarding ---

int32_t NotifyBoardUnit(ScriptStack* s, const uint8_t*) {
  CZNShip* ship;
  CZNUnit* unit;
  if (PopShipUnit(s, "NotifyBoardUnit", &ship, &unit)) ship->NotifyBoardUnit(unit);
  return 0;
}

int32_t NotifyBoardUnitCancel(ScriptStack* s, const uint8_t*) {
  CZNShip* ship;
  CZNUnit* unit;
  if (PopShipUnit(s, "NotifyBoardUnitCancel", &ship, &unit)) ship->NotifyBoardUnitCancel(unit);
  return 0;
}

int32_t AreUnitsToBoard(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, "AreUnitsToBoard");
  s->PushBool(ship && ship->AreUnitsToBoard());
  return 0;
}

int32_t BestCandidateToBoard(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, "BestCandidateToBoard");
  unit_natives::PushObj(s, ship ? ship->BestCandidateToBoard() : nullptr);
  return 0;
}

int32_t BoardUnit(ScriptStack* s, const uint8_t*) {
  CZNShip* ship;
  CZNUnit* unit;
  const bool ok = PopShipUnit(s, "BoardUnit", &ship, &unit);
  s->PushBool(ok && ship->BoardUnit(unit));
  return 0;
}

int32_t NotifyShipBoardingCancel(ScriptStack* s, const uint8_t*) {
  if (CZNShip* ship = PopShip(s, "NotifyShipBoardingCancel")) ship->CancelBoarding();
  return 0;
}

int32_t UnboardUnits(ScriptStack* s, const uint8_t*) {
  ObjList* list = PopObjListValue(s);
  CZNShip* ship = PopShip(s, "UnboardUnits");
  if (ship && list) {
    const std::vector<uint16_t> handles(list->handles.begin(), list->handles.end());
    ship->UnboardUnits(handles);
  }
  ReleaseObjList(list);
  return 0;
}

int32_t UnboardAllUnits(ScriptStack* s, const uint8_t*) {
  if (CZNShip* ship = PopShip(s, "UnboardAllUnits")) ship->UnboardAllUnits();
  return 0;
}

int32_t PointInWater(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  s->PushBool(IsPointInWater(TPoint{p.x, p.y}));
  return 0;
}

int32_t FindPointToStay(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, nullptr);
  const TPoint p = ship ? ship->FindPointToStay() : TPoint{-1, -1};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t ShipUnitsCount(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, "UnitsCount");
  s->PushInt(ship ? ship->PassengerCount() : 0);
  return 0;
}

int32_t UnitsMax(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, "UnitsMax");
  const CZNHolder* h = ship ? ship->GetHolder() : nullptr;
  s->PushInt(h ? h->maxunits : 0);
  return 0;
}

int32_t HasAiTransport(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, "HasAiTransport");
  s->PushBool(ship && !ship->aitranssig.empty());
  return 0;
}

int32_t GetUnitsOnBoard(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, nullptr);
  std::deque<uint16_t> handles;
  if (const CZNHolder* h = ship ? ship->GetHolder() : nullptr)
    for (CZNUnit* u : h->Units()) handles.push_back(static_cast<uint16_t>(u->handle));
  PushNewObjList(s, &handles);
  return 0;
}

int32_t ApplyAiTransport(ScriptStack* s, const uint8_t*) {
  if (CZNShip* ship = PopShip(s, nullptr)) ship->ApplyAiTransport();
  return 0;
}

int32_t ClearAiTransport(ScriptStack* s, const uint8_t*) {
  if (CZNShip* ship = PopShip(s, nullptr)) ship->ClearAiTransport();
  return 0;
}

int32_t GetTransPt(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, nullptr);
  const TPoint p = ship ? ship->aitrans : TPoint{-1, -1};
  s->PushPoint(ScriptPoint{p.x, p.y});
  return 0;
}

int32_t IsBuilding(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, "IsBuilding");
  s->PushBool(ship && ship->BuildFrame > 0);
  return 0;
}

int32_t NumUnitsToBoard(ScriptStack* s, const uint8_t*) {
  CZNShip* ship = PopShip(s, "NumUnitsToBoard");
  s->PushInt(ship ? ship->unitstoboard.Count() : 0);
  return 0;
}

}  // namespace

int32_t RegisterShipFunctions(ScriptHost* h) {
  const uint16_t S = kScriptTypeShip, U = kScriptTypeUnit, OL = kScriptTypeObjList;
  const uint16_t I = kScriptInt, B = kScriptBool, P = kScriptPoint, V = kScriptVoid;
  h->RegisterLatentFunction(ShowBuildAnimation, "Ship::ShowBuildAnimation", 12, V, {S, P});
  h->RegisterFunction(NotifyBoardUnit, "Ship::NotifyBoardUnit", V, {S, U});
  h->RegisterFunction(AreUnitsToBoard, "Ship::AreUnitsToBoard", B, {S});
  h->RegisterFunction(BestCandidateToBoard, "Ship::BestCandidateToBoard", U, {S});
  h->RegisterFunction(BoardUnit, "Ship::BoardUnit", B, {S, U});
  h->RegisterFunction(NotifyBoardUnitCancel, "Ship::NotifyBoardUnitCancel", V, {S, U});
  h->RegisterFunction(NotifyShipBoardingCancel, "Ship::NotifyShipBoardingCancel", V, {S});
  h->RegisterFunction(UnboardUnits, "Ship::UnboardUnits", V, {S, OL});
  h->RegisterFunction(UnboardAllUnits, "Ship::UnboardAllUnits", V, {S});
  h->RegisterFunction(PointInWater, "IsPointInWater", B, {P});
  h->RegisterFunction(FindPointToStay, "Ship::FindPointToStay", P, {S});
  h->RegisterFunction(ShipUnitsCount, "Ship::UnitsCount", I, {S});
  h->RegisterFunction(UnitsMax, "Ship::UnitsMax", I, {S});
  h->RegisterLatentFunction(ShipNativesIdle, "Ship::Idle", 4, V, {S});
  h->RegisterFunction(HasAiTransport, "Ship::HasAiTransport", B, {S});
  h->RegisterFunction(GetUnitsOnBoard, "Ship::GetUnitsOnBoard", OL, {S});
  h->RegisterFunctionBySignature(ApplyAiTransport, "Ship::ApplyAiTransport", "void, Ship ship");
  h->RegisterFunctionBySignature(ClearAiTransport, "Ship::ClearAiTransport", "void, Ship ship");
  h->RegisterFunction(GetTransPt, "Ship::GetTransPt", P, {S});
  h->RegisterFunction(IsBuilding, "Ship::IsBuilding", B, {S});
  h->RegisterFunction(NumUnitsToBoard, "Ship::NumUnitsToBoard", I, {S});
  return 0;
}
