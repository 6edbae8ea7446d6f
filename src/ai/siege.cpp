// Sieges (see siege.h). A run goes in four steps: the target facts (its
// settlement, gate or keep), the split of the group into workers (military
// units that cannot attack the target themselves) and attackers, the check
// whether catapults are needed (for a garrisoned keep a five-turn fight
// simulation), and the orders: workers to catapults through a CSiegePlan,
// the rest to attack or to wait behind the spots. Every sort is stable and
// every distance integer, so all machines give the same orders.
#include "ai/siege.h"

#include <algorithm>
#include <memory>
#include <string>

#include "ai/movement_natives.h"
#include "ai/squad_forming.h"
#include "ai/squad_list.h"
#include "foundation/angle_tables.h"
#include "foundation/int_math.h"
#include "foundation/format.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/catapult.h"
#include "game/objects/cmd.h"
#include "game/objects/gate.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/passability.h"
#include "persist/object_handles.h"
#include "script/script_host.h"

namespace {

constexpr int32_t kSpotRangeMargin = 128;  // spots stand this much inside the range
constexpr int32_t kWaitBeyondSpot = 200;   // waiters stand this far behind a spot
constexpr int32_t kCrewForWaiting = 10;    // builders and crew that make the group wait

std::vector<std::unique_ptr<std::vector<TCatapultSpot>>> g_spots;

// The game's catapults: a site is placed as a new catapult that keeps the
// siege's target as its own.
uint16_t CatapultTargetOf(const CZNBuilding* b) {
  const auto* c = KindOf<CZNCatapult>(const_cast<CZNBuilding*>(b));
  return c ? c->target : 0xFFFF;
}
CZNBuilding* PlaceCatapultSite(int32_t x, int32_t y, int32_t player, uint16_t target) {
  CZNCatapult* c = CZNCatapult::Place(x, y, player);
  if (c) c->target = target;
  return c;
}

TSiegeCatapults g_catapults{CatapultTargetOf, PlaceCatapultSite};


int64_t Dist2(TPoint a, TPoint b) {
  const int64_t dx = static_cast<int64_t>(a.x) - b.x, dy = static_cast<int64_t>(a.y) - b.y;
  return dx * dx + dy * dy;
}

CZNScriptObj* SiegeObjOf(uint16_t h) { return h == 0xFFFF ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(h)); }

const CZNScriptClass* CatapultClass() { return g_scRegistry ? g_scRegistry->FindClass("Catapult") : nullptr; }

// The building or gate owning spots is broken (or gone).
bool OwnerBroken(uint16_t owner) {
  CHandleObject* o = owner == 0xFFFF ? nullptr : GetObjectByHandle(owner);
  if (const CZNGate* g = KindOf<CZNGate>(o)) return g->damagestate == kDamageBroken;
  if (const CZNBuilding* b = KindOf<CZNBuilding>(o)) return b->damagestate == kDamageBroken;
  return true;
}

void AddSpot(std::vector<TCatapultSpot>* out, int64_t x, int64_t y, uint16_t owner) {
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
  if (IsCatapultSpotValid(static_cast<int32_t>(x), static_cast<int32_t>(y)))
    out->push_back(TCatapultSpot{static_cast<int32_t>(x), static_cast<int32_t>(y), owner});
}

// Nine spots along the outer side of the gate, R from its passage line. A
// gate whose passage points coincide has no side and gives none.
void AddGateSpots(std::vector<TCatapultSpot>* out, const CZNGate& gate, int64_t r, TPoint centre) {
  const TPoint a = gate.GetPassPointA(), b = gate.GetPassPointB();
  int64_t vx = static_cast<int64_t>(a.y) - b.y, vy = static_cast<int64_t>(b.x) - a.x;
  const int64_t length = static_cast<int64_t>(IntDistance(vx, vy));
  if (length == 0) return;
  int64_t ox = vx * r / length, oy = vy * r / length;
  if (ox * (static_cast<int64_t>(centre.x) - a.x) + oy * (static_cast<int64_t>(centre.y) - a.y) > 0) {
    ox = -ox;
    oy = -oy;
  }
  const int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
  for (int64_t i = 0; i <= 8; ++i) AddSpot(out, a.x + dx * i / 8 + ox, a.y + dy * i / 8 + oy, gate.handle);
}

std::vector<TCatapultSpot> ComputeSpots(const CZNSettlement& st) {
  std::vector<TCatapultSpot> spots;
  const CZNScriptClass* catapult = CatapultClass();
  const CZNBuilding* central = st.GetCentralBuilding();
  if (!catapult || !central) return spots;
  const int64_t r = static_cast<int64_t>(catapult->GetInt(kClassPropRange)) - kSpotRangeMargin;
  const TPoint c = central->GetPos();
  if (IsOfClass(central->GetScriptClass(), "Outpost"))
    for (int32_t i = 0; i < 8; ++i) {
      // i x 0.785375 radians: eighths of a turn with pi taken as 3.1415.
      const CosSin& cs = kGameDegrees[45 * i];
      AddSpot(&spots, static_cast<int64_t>(cs.cos * static_cast<double>(r)) + c.x,
              static_cast<int64_t>(cs.sin * static_cast<double>(r)) + c.y, central->handle);
    }
  const std::vector<uint16_t> buildings(st.buildinglist.handles.begin(), st.buildinglist.handles.end());
  for (uint16_t h : buildings)
    if (const CZNGate* g = KindOf<CZNGate>(GetObjectByHandle(h))) AddGateSpots(&spots, *g, r, c);
  return spots;
}

bool IsRanged(const CZNScriptObj& o) {
  const CZNScriptClass* c = o.GetScriptClass();
  if (!c) return false;
  const std::string& p = c->GetText(kClassPropProjectileClass);
  return !p.empty() && p != CZNScriptClass::kUnsetText;
}

// Queues the command at the back with the running one aborted, so that it
// starts at once; false (and nothing given) when the class lacks it.
bool GiveAtOnce(CZNScriptObj* o, const char* command, int32_t kind, TPoint pt, uint16_t target) {
  CmdArgs args;
  args.pt = pt;
  args.target = target;
  CZNCmd* cmd = CreateCommand(o, command, kind, args);
  if (!cmd) return false;
  if (!o->GiveCommand(cmd, true)) delete cmd;
  return true;
}

void ReportMissing(const char* function, const char* command) {
  char text[160];
  Format(text, sizeof text, "%s - Command %s not found", function, command);
  ReportScriptError(text);
}

CZNHolder* CrewOf(const CZNBuilding* catapult) {
  const CZNSettlement* st = catapult ? catapult->GetSettlement() : nullptr;
  return st ? st->GetHolder() : nullptr;
}

// The facts of a siege target.
struct TargetFacts {
  CHandleObject* object = nullptr;
  CZNScriptObj* scriptObj = nullptr;
  CZNSettlement* settlement = nullptr;
  bool gate = false;
  bool keep = false;
  TPoint pos{0, 0};
  int32_t Health() const { return scriptObj ? scriptObj->health : 0; }
};

TargetFacts FactsOf(uint16_t target) {
  TargetFacts t;
  t.object = target == 0xFFFF ? nullptr : GetObjectByHandle(target);
  t.scriptObj = KindOf<CZNScriptObj>(t.object);
  if (CZNGate* g = KindOf<CZNGate>(t.object)) {
    t.gate = true;
    t.settlement = g->GetSettlement();
    t.pos = g->GetPos();
  } else if (t.scriptObj) {
    t.pos = t.scriptObj->GetPos();
    if (t.scriptObj->dwFlags & kMapObjBuilding)
      if (const CZNBuilding* b = KindOf<CZNBuilding>(t.object)) t.settlement = b->GetSettlement();
  }
  t.keep = t.settlement && t.settlement->centralbuilding == target;
  return t;
}

// Whether the garrison of a keep outlasts the group's attack: up to five
// turns of the attack against the keep's health and the garrison's.
bool GarrisonHolds(const TargetFacts& t, int64_t attackSum) {
  int64_t g = 0;
  if (const CZNHolder* holder = t.settlement->GetHolder())
    for (const CZNUnit* u : holder->Units()) g += u->health;
  if (g >= 5 * attackSum) return true;
  int64_t hp = t.Health();
  const int64_t hpMax = t.scriptObj ? t.scriptObj->maxhealth : 0;
  for (int turn = 0; turn < 5; ++turn) {
    const int64_t u = hpMax > 0 ? hp * attackSum / hpMax : 0;
    g -= attackSum - u;
    if (g <= 0) return false;
    hp = std::max<int64_t>(hp - std::max<int64_t>(u, 1), 0);
  }
  return true;
}

// Orders the attackers or waiters (after a hero the walk stops).
void OrderRest(const std::vector<uint16_t>& rest, const TargetFacts& t, uint16_t target, bool wait,
               bool haveLast, TPoint lastSpot) {
  for (uint16_t h : rest) {
    CZNScriptObj* o = SiegeObjOf(h);
    if (!o) continue;
    o->ClearCommands(false);
    if (wait) {
      const TPoint at = o->GetEffectivePos();
      TPoint spot = t.settlement ? FindCatapultSpot(t.settlement, at.x, at.y, target) : TPoint{-1, -1};
      if (spot.x == -1 && haveLast) spot = lastSpot;
      if (spot.x != -1 && !GiveAtOnce(o, "move", 1, PointBeyond(spot, t.pos, kWaitBeyondSpot), 0xFFFF))
        ReportMissing("Squad::Siege", "move");
    } else {
      const char* command = t.gate ? "ai_attack_gate" : "attack";
      if (!GiveAtOnce(o, command, 2, TPoint{0, 0}, target)) ReportMissing("Squad::Siege", command);
    }
    if (o->dwFlags & kMapObjHero) break;
  }
}

}  // namespace

TSiegeCatapults& SiegeCatapults() { return g_catapults; }
void ResetSiegeCatapults() { g_catapults = TSiegeCatapults{CatapultTargetOf, PlaceCatapultSite}; }

// --- The plan ---

CSiegePlan::CSiegePlan(size_t units) { entries.reserve(units + 1); entries.emplace_back(); }

void CSiegePlan::AddWorker(CZNScriptObj* worker) {
  entries.insert(entries.begin() + filled, Entry{worker, nullptr, 0});
  ++filled;
  ++free;
}

void CSiegePlan::Sort() {
  // The empty last entry stays last: it ends the walk of Execute.
  std::stable_sort(entries.begin(), entries.begin() + filled, [](const Entry& a, const Entry& b) {
    const uint32_t ka = a.catapult ? a.catapult->handle : 0, kb = b.catapult ? b.catapult->handle : 0;
    if (ka != kb) return ka < kb;
    return a.dist2 < b.dist2;
  });
}

bool CSiegePlan::AssignCatapult(CZNBuilding* catapult, int32_t wanted) {
  wanted = std::clamp(wanted, 0, free);
  const TPoint at = catapult->GetEffectivePos();
  for (int32_t i = 0; i < filled; ++i)
    if (!entries[i].catapult) entries[i].dist2 = Dist2(entries[i].worker->GetEffectivePos(), at);
  Sort();
  // Workers without a catapult sort first, nearest first.
  for (int32_t i = 0; i < wanted; ++i) entries[i].catapult = catapult;
  free -= wanted;
  return free > 0;
}

int32_t CSiegePlan::Execute(uint16_t siegeState, std::vector<uint16_t>* leftovers) {
  Sort();
  int32_t given = 0;
  const CZNBuilding* previous = nullptr;
  ObjList crew;
  for (int32_t i = 0; i <= filled; ++i) {
    const Entry& e = entries[i];
    if (e.catapult != previous) {
      if (!crew.handles.empty()) {
        int32_t squads = -1;
        SquadizeUnits(crew, &squads, siegeState);
        FreeSquadList(squads);
        crew.handles.clear();
      }
      previous = e.catapult;
    }
    if (!e.worker) continue;
    if (!e.catapult) {
      leftovers->push_back(e.worker->handle);
      continue;
    }
    if (CZNUnit* u = KindOf<CZNUnit>(e.worker)) u->DetachHero();
    e.worker->ClearCommands(false);
    if (GiveAtOnce(e.worker, "build_catapult", 2, TPoint{0, 0}, e.catapult->handle))
      ++given;
    else
      ReportMissing("CSiegePlan::Execute", "build_catapult");
    crew.handles.push_back(e.worker->handle);
  }
  return given;
}

// --- The run ---

void SiegeRun(const std::vector<uint16_t>& units, uint16_t target, int32_t maxCats, int32_t siegeState) {
  CZNScriptObj* first = units.empty() ? nullptr : SiegeObjOf(units.front());
  const TargetFacts t = FactsOf(target);
  if (!first || !t.object) return;
  const int32_t player = first->GetPlayerNumber();
  bool need = false;
  if (t.settlement && t.settlement->GetPlayerNumber() != 15) {
    const CZNHolder* holder = t.settlement->GetHolder();
    need = t.gate || !t.keep || (holder && holder->units > 0);
  }

  CSiegePlan plan(units.size());
  std::vector<uint16_t> rest;
  int64_t attackSum = 0;
  for (uint16_t h : units) {
    CZNScriptObj* o = SiegeObjOf(h);
    if (!o) continue;
    const bool canAttack = t.scriptObj && o->CanAttack(t.scriptObj);
    const CZNScriptClass* c = o->GetScriptClass();
    if (need && !(o->dwFlags & kMapObjHero) && !canAttack && IsOfClass(c, "Military") && !IsOfClass(c, "GVikingLord")) {
      plan.AddWorker(o);
      continue;
    }
    rest.push_back(h);
    if (canAttack) attackSum += o->maxattack;
  }

  if (need) need = t.keep ? GarrisonHolds(t, attackSum) : 5 * attackSum < t.Health();

  int32_t crew = 0;
  bool haveLast = false;
  TPoint lastSpot{-1, -1};
  if (need && plan.FreeWorkers() > 0) {
    int32_t count = 0;
    bool workersLeft = true;
    const CZNMap* map = GetCurrentMap();
    const std::vector<CZNSettlement*> settlements = map ? map->settlements : std::vector<CZNSettlement*>();
    for (const CZNSettlement* st : settlements) {
      CZNBuilding* c = st ? st->GetCentralBuilding() : nullptr;
      if (!c || c->GetPlayerNumber() != player || g_catapults.targetOf(c) != target) continue;
      ++count;
      const CZNHolder* holder = st->GetHolder();
      const int32_t has = holder ? holder->units : 0, full = holder ? holder->maxunits : 0;
      crew += has;
      if (has < full && !plan.AssignCatapult(c, full - has)) {
        workersLeft = false;
        break;
      }
    }
    const TPoint from = first->GetEffectivePos();
    while (workersLeft && count < maxCats) {
      const TPoint spot = FindCatapultSpot(t.settlement, from.x, from.y, target);
      if (spot.x == -1) break;
      CZNBuilding* c = g_catapults.place(spot.x, spot.y, player, target);
      if (!c) break;
      haveLast = true;
      lastSpot = spot;
      ++count;
      const CZNHolder* holder = CrewOf(c);
      if (!plan.AssignCatapult(c, holder ? holder->maxunits : 0)) break;
    }
  }

  const int32_t built = plan.Execute(static_cast<uint16_t>(siegeState), &rest);
  size_t ranged = 0;
  for (uint16_t h : rest)
    if (const CZNScriptObj* o = SiegeObjOf(h)) ranged += IsRanged(*o) ? 1 : 0;
  const bool wait = built + crew >= kCrewForWaiting || (need && ranged * 2 <= rest.size());
  OrderRest(rest, t, target, wait, haveLast, lastSpot);
}

// --- Spots ---

void ResetSettlementSiegeLists(uint32_t count) {
  g_spots.clear();
  g_spots.resize(count);
}

const std::vector<TCatapultSpot>* BuildCatapultSpots(CZNSettlement* settlement) {
  if (!settlement || settlement->id < 0) return nullptr;
  const size_t index = static_cast<size_t>(settlement->id);
  // Settlements made after the reset (catapult sites) get their slots here.
  if (index >= g_spots.size()) g_spots.resize(index + 1);
  if (!g_spots[index]) g_spots[index] = std::make_unique<std::vector<TCatapultSpot>>(ComputeSpots(*settlement));
  return g_spots[index].get();
}

bool IsCatapultSpotValid(int32_t x, int32_t y) {
  const CZNMap* map = GetCurrentMap();
  if (!map || x < map->rect.left || x > map->rect.right || y < map->rect.top || y > map->rect.bottom) return false;
  const CZNScriptClass* c = CatapultClass();
  if (!c) return false;
  return TestEntityPlacement(const_cast<CZNScriptClass*>(c)->GetEntity(), x, y) != 0;
}

TPoint FindCatapultSpot(CZNSettlement* settlement, int32_t x, int32_t y, uint16_t owner) {
  const std::vector<TCatapultSpot>* spots = BuildCatapultSpots(settlement);
  TPoint best{-1, -1};
  if (!spots) return best;
  uint64_t bestDist = 0;
  for (const TCatapultSpot& s : *spots) {
    if ((owner != 0xFFFF && s.owner != owner) || OwnerBroken(s.owner) || !IsCatapultSpotValid(s.x, s.y)) continue;
    const uint64_t d = IntDistance(int64_t{s.x} - x, int64_t{s.y} - y);
    if (best.x == -1 || d < bestDist) {
      best = TPoint{s.x, s.y};
      bestDist = d;
    }
  }
  return best;
}

