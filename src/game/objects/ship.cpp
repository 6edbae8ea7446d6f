// How a ship fits together: a unit that owns one holder for its passengers
// (the holder names the ship, so CZNHolder::GetOwner answers the ship),
// keeps the list of units that asked to board, the volley it fires and the
// transport order of the computer opponent's squads aboard. The launch and
// the boarding natives (ship_natives.cpp) drive it from the class scripts.
#include "game/objects/ship.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "foundation/angle_tables.h"
#include "foundation/hash_ini.h"
#include "foundation/int_math.h"
#include "game/map/map.h"
#include "game/movement/path_coop.h"
#include "game/movement/pathfinder.h"
#include "game/movement/ship_goal.h"
#include "game/objects/cmd.h"
#include "game/objects/hero.h"
#include "game/objects/holder.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/shell/order_hooks.h"
#include "game/view/visible_entity.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"


// Runs a ship from creation through boarding, firing and unboarding to saving. A unit that asks to
// board goes into unitstoboard and sets the ship's boardunit command going; the boarding queries
// prune that list and pick the nearest unit, and BoardUnit moves it into the holder. The number of
// passengers there then sets the volley size and the attack wait, while the holder's repair rate
// feeds the repair thread. Unboarding scatters passengers over landing points around the hull. The
// holder is known only by its handle, boardHolder, and random choices here go through the game's
// synchronised generator.
DM_DEFINE_CLASS(CZNShip)

namespace {

TShipConstants g_shipConstants;

int32_t GamePlayInt(const char* key, int32_t fallback) {
  int32_t v = fallback;
  if (g_constIni) g_constIni->GetInt("GamePlay", key, &v);
  return v;
}

// Without a game the answer is the lower bound, so callers then get a fixed result: the first
// landing point, for instance.
int32_t SyncRange(int32_t a, int32_t b) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSyncRandom().Range(a, b) : a;
}

// Worked in 64 bits because the squares outgrow 32: a gap of 50000 on one axis already squares to
// 2500000000.
int32_t Distance(const CZNMapObj* a, const CZNMapObj* b) {
  const int64_t dx = int64_t(a->x) - b->x, dy = int64_t(a->y) - b->y;
  return static_cast<int32_t>(IntSqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}


}  // namespace

// Read on first use, with an emptyAttackTime of -1 meaning not read yet. Passing that value to
// SetShipConstants therefore makes the next call read all three settings again.
const TShipConstants& ShipConstants() {
  if (g_shipConstants.emptyAttackTime == -1) {
    g_shipConstants.repairInterval = GamePlayInt("ShipRepairInterval", 1000);
    g_shipConstants.emptyAttackTime = GamePlayInt("ShipEmptyAttackTime", 3000);
    g_shipConstants.fullAttackTime = GamePlayInt("ShipFullAttackTime", 1000);
  }
  return g_shipConstants;
}

void SetShipConstants(const TShipConstants& values) { g_shipConstants = values; }

CZNShip* CZNShip::NewForLoading() { return new (std::nothrow) CZNShip(LoadingTag{}); }

// Makes no holder, unlike the other constructor: Persist takes the saved one from the stream and
// stores its handle.
CZNShip::CZNShip(LoadingTag tag) : CZNUnit(tag) { unitstoboard.owned = 1; }

CZNShip::CZNShip(CZNScriptClass* c, ThreadManager* manager) : CZNUnit(c, manager) {
  unitstoboard.owned = 1;
  (void)ShipConstants();
  MakeHolder();
}

// An unset class capacity gives a holder with 0 places. SetShip ties the holder to this ship's
// handle, which Persist checks again on loading.
void CZNShip::MakeHolder() {
  const int32_t places = MaxUnitsToBoard();
  auto* h = new CZNHolder(0xFFFF, places == CZNScriptClass::kUnsetInt ? 0 : places);
  h->list.owned = 1;
  h->Init();
  h->SetShip(handle);
  boardHolder = h->handle;
}

// The ship owns its holder, so the two go together. GetHolder may answer null, which delete
// accepts.
CZNShip::~CZNShip() {
  delete GetHolder();
  boardHolder = 0xFFFF;
}

// Looked up afresh on each call and null when the handle no longer names a holder, so callers test
// the result.
CZNHolder* CZNShip::GetHolder() { return KindOf<CZNHolder>(GetObjectByHandle(boardHolder)); }

int32_t CZNShip::MaxUnitsToBoard() const {
  const CZNScriptClass* c = GetScriptClass();
  return c ? c->GetInt(kClassPropMaxUnitsToBoard) : CZNScriptClass::kUnsetInt;
}

int32_t CZNShip::PassengerCount() const {
  const auto* h = KindOf<CZNHolder>(GetObjectByHandle(boardHolder));
  return h ? h->units : 0;
}

// --- Threads ---

uint32_t CZNShip::GetThreadCount() { return CZNUnit::GetThreadCount() + 1; }

void CZNShip::OnThread(ThreadRecord* record) {
  if (record->threadId == kThreadShipRepair)
    RepairThread(record);
  else
    CZNUnit::OnThread(record);
}

void CZNShip::RepairThread(ThreadRecord* record) {
  const CZNHolder* h = GetHolder();
  const int32_t r = h ? h->GetRepairRate() : 0;
  // Heals by the repair rate but not past the maximum: at 480 of 500 with a rate of 50, the ship
  // gains 20. A dead ship is left alone, though the thread keeps running.
  if (r > 0 && !IsDead()) SetHealth(health + std::min(maxhealth - health, r));
  SetUnitFlags(kUnitFeeding, false);
  // At least 1, so a zero or negative interval from the settings cannot reschedule the thread with
  // no delay.
  RescheduleThread(record, static_cast<uint32_t>(std::max(1, ShipConstants().repairInterval)));
}

void CZNShip::Init() {
  CZNUnit::Init();
  if (!g_shell.editor && !g_shell.loading) Schedule(kThreadShipRepair, 0);
}

// --- Copies, visual, orders ---

CZNMapObj* CZNShip::Clone() {
  // The ordinary constructor gives the copy a holder of its own. CopyTo carries over the ship's
  // fields but not boardHolder, since two ships must not share one.
  CZNShip* copy = new (std::nothrow) CZNShip(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  return copy;
}

CZNMapObj* CZNShip::CopyTo(CZNMapObj* other) {
  CZNUnit::CopyTo(other);
  if (auto* s = KindOf<CZNShip>(other)) {
    s->bBuildAnimation = bBuildAnimation;
    s->bFixVariation = bFixVariation;
    s->lFixVariation = lFixVariation;
    s->bShieldUnitCancel = bShieldUnitCancel;
    s->unitstoboard.handles = unitstoboard.handles;
    s->aitranssig = aitranssig;
    s->aitrans = aitrans;
    s->BuildFrame = BuildFrame;
    s->volleySize = volleySize;
    s->volleyStart = volleyStart;
    s->volleyShot = volleyShot;
  }
  return other;
}

void CZNShip::UpdateVisual() {
  CZNUnit::UpdateVisual();
  auto* v = dynamic_cast<CZNVisibleEntity*>(visual);
  if (!bFixVariation || !v) return;
  // Runs after the base update, so the fixed variation and BuildFrame replace whatever animation
  // that chose.
  v->PlayAnim(16, v->Now(), lFixVariation, x, y, x, y, 0);
  v->ShowFrame(BuildFrame);
}

void CZNShip::ClearCommands(bool includingRunning) {
  // Passengers lose their orders along with the ship. NotifyBoardUnit calls the CZNUnit version
  // directly to avoid this.
  if (CZNHolder* h = GetHolder())
    for (CZNUnit* u : h->Units()) u->ClearCommands(includingRunning);
  CZNUnit::ClearCommands(includingRunning);
}

bool CZNShip::IsCommandEnabled(int32_t id) const {
  return bBuildAnimation == 0 && CZNUnit::IsCommandEnabled(id);
}

// --- Attacks ---

void CZNShip::AttackAnimStart() {
  StartAnim(PickAnimVariant(GetEntity(), 12), kNowhere, kNowhere, 0, 0);
}

int32_t CZNShip::AttackHit() {
  ++attacks;
  lastattack = static_cast<int32_t>(GetNow());
  return 1;
}

// Grows from 3 shots when empty to 23 when full, rounding down: 10 aboard of 30 gives 3 + 200 / 30
// = 9. Answers whether the size changed, which makes VolleyStep start the volley again.
bool CZNShip::UpdateVolleySize() {
  const int32_t max = MaxUnitsToBoard();
  // A capacity below 1 (or unset) never divides: the empty ship's volley.
  const int32_t n = max >= 1 && max != CZNScriptClass::kUnsetInt ? 3 + 20 * PassengerCount() / max : 3;
  const bool changed = n != volleySize;
  volleySize = n;
  return changed;
}

int32_t CZNShip::AttackWait() const {
  const TShipConstants& k = ShipConstants();
  const int32_t max = MaxUnitsToBoard();
  if (max < 1 || max == CZNScriptClass::kUnsetInt) return k.emptyAttackTime;
  const int64_t e = k.emptyAttackTime, f = k.fullAttackTime;
  // Falls in a straight line from the empty time to the full one. With 3000 and 1000, and 10
  // aboard of 40, the wait is 3000 - 10 * 2000 / 40 = 2500.
  return static_cast<int32_t>(e - int64_t(PassengerCount()) * (e - f) / max);
}

// Fires at most one shot per call and returns the time to wait before the next. State 1 means the
// shot was not due and nothing was fired; state 0 means it was fired.
int32_t CZNShip::VolleyStep(CZNScriptObj* t, int32_t* state) {
  const uint32_t now = GetNow();
  if (UpdateVolleySize()) {
    volleyStart = now;
    volleyShot = 0;
  }
  // Spreads the volley over 10000 time units: 10 shots come 1000 apart, so the one with volleyShot
  // 2 is due 2000 after volleyStart.
  const int32_t a = 10000 / std::max(1, volleySize);
  const uint32_t due = volleyStart + uint32_t(a) * uint32_t(volleyShot);
  // The signed difference keeps the order right when the 32-bit clock wraps: with now 5 before the
  // wrap and due 5 after it, the result is -10, and the wait returned is 10.
  if (int32_t(now - due) < 0) {
    *state = 1;
    return int32_t(due - now);
  }
  *state = 0;
  SetAction(kActionAttacking);
  ResolveHit(t);
  // The wait is random, between a third of the spacing and all of it. A caller that returns before
  // the next shot is due gets state 1 and the time left.
  const int32_t e = SyncRange(a / 3, a);
  if (++volleyShot >= volleySize) {
    volleyShot = 0;
    // After the last shot, the next volley starts when the returned wait ends.
    volleyStart = now + uint32_t(e);
  }
  return e;
}

// --- Transport order ---

void CZNShip::SetAiTransport(const char* command, const TPoint& point) {
  aitranssig = command ? command : "";
  aitrans = point;
}

void CZNShip::ClearAiTransport() {
  aitranssig.clear();
  aitrans = TPoint{-1, -1};
}

void CZNShip::ApplyAiTransport() {
  ObjList landed;
  if (CZNHolder* h = GetHolder()) {
    // The handles are taken before unboarding, because units that leave are no longer in the
    // holder. The hook thus gets everyone who was aboard, including any for whom no landing point
    // was left.
    for (CZNUnit* u : h->Units()) landed.handles.push_back(u->handle);
  }
  UnboardAllUnits();
  if (auto land = GetAIHooks().landTransport) land(landed, aitranssig.c_str(), aitrans.x, aitrans.y);
  ClearAiTransport();
}

// --- Boarding ---

void CZNShip::NotifyBoardUnit(CZNUnit* u) {
  if (!u) return;
  unitstoboard.AddUnique(static_cast<uint16_t>(u->handle));
  if (GetMethod() != "boardunit") {
    // A class without the method keeps the unit listed and nothing more.
    CZNCmd* c = CreateCommand(this, "boardunit", 2, CmdArgs{});
    if (!c) return;
    // The base version on purpose: the ship's own ClearCommands would also wipe the orders of the
    // passengers.
    CZNUnit::ClearCommands(false);
    if (!AddCommand(c, false)) {
      // A refused command still belongs to this method. The unit stays listed, but its shiptoboard
      // is not set.
      delete c;
      return;
    }
    // Ends the command that was running, so that the boardunit just queued can take over.
    KillCommand(0);
  }
  u->shiptoboard = static_cast<uint16_t>(handle);
}

void CZNShip::NotifyBoardUnitCancel(CZNUnit* u) {
  // During CancelBoarding the shield is up and a cancel is ignored, leaving the list to be emptied
  // there in one go.
  if (bShieldUnitCancel || !u || !unitstoboard.Contains(u->handle)) return;
  unitstoboard.RemoveFirst(static_cast<uint16_t>(u->handle));
  u->shiptoboard = 0xFFFF;
}

void CZNShip::CancelBoarding() {
  bShieldUnitCancel = 1;
  // A copy is walked, so changes to unitstoboard while commands are being killed cannot upset the
  // loop.
  const std::deque<uint16_t> listed = unitstoboard.handles;
  for (uint16_t h : listed) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (!u) continue;
    const std::string& m = u->GetMethod();
    // Only boarding orders are killed; a listed unit that has since taken up something else keeps
    // doing it.
    if (m == "boardship" || m == "boardshiphero" || m == "boardshipcommon") u->KillCommand(0);
  }
  // Every hero aboard reconciles its army with the ship.
  if (const CZNHolder* holder = GetHolder())
    for (CZNUnit* u : holder->Units())
      if (auto* hero = KindOf<CZNHero>(u)) hero->CancelArmyBoard();
  bShieldUnitCancel = 0;
  unitstoboard.handles.clear();
}

// Not a plain query: a full ship drops its whole waiting list, and otherwise dead or vanished
// units are removed before the answer is given.
bool CZNShip::AreUnitsToBoard() {
  const CZNHolder* h = GetHolder();
  auto& l = unitstoboard.handles;
  if (h && h->units >= h->maxunits) {
    l.clear();
  } else {
    l.erase(std::remove_if(l.begin(), l.end(),
                           [](uint16_t u) { return IsDeadOrNull(KindOf<CZNUnit>(GetObjectByHandle(u))); }),
            l.end());
  }
  return !l.empty();
}

CZNUnit* CZNShip::BestCandidateToBoard() {
  auto& l = unitstoboard.handles;
  l.erase(std::remove_if(l.begin(), l.end(),
                         [](uint16_t u) { return IsDeadOrNull(KindOf<CZNUnit>(GetObjectByHandle(u))); }),
          l.end());
  CZNUnit* best = nullptr;
  int32_t bestDistance = 0;
  for (uint16_t h : l) {
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    // Units already in this ship's holder may still be listed and are passed over. Between equal
    // distances the unit listed first wins.
    if (!u || u->holder == boardHolder) continue;
    const int32_t d = Distance(this, u);
    if (!best || d < bestDistance) {
      best = u;
      bestDistance = d;
    }
  }
  return best;
}

// Closer than 150, or inside the unboarding square: a ship puts its
// passengers ashore up to 192 units away along either axis, and takes them
// back from as far. A ship moored off a shore of sand and shallows (a random
// map's coast: deep water begins some 160 units out) has no land within 150.
bool CZNShip::InBoardingReach(const CZNUnit* u) const {
  if (Distance(this, u) < 150) return true;
  // A square reaches further at its corners than the circle above: with a reach of 192, a unit 190
  // away on both axes is accepted at a distance of 268.
  return std::abs(int64_t(u->x) - x) <= kUnboardReach && std::abs(int64_t(u->y) - y) <= kUnboardReach;
}

bool CZNShip::BoardUnit(CZNUnit* u) {
  CZNHolder* h = GetHolder();
  // EnterHolder stands last because it is the step that changes things. If any test fails, the
  // unit keeps its path and its place in the list.
  if (!u || !h || u == this || !InBoardingReach(u) || !u->EnterHolder(h, false)) return false;
  auto& l = unitstoboard.handles;
  l.erase(std::remove(l.begin(), l.end(), static_cast<uint16_t>(u->handle)), l.end());
  u->SetPath(nullptr);
  return true;
}

// --- Unboarding ---

std::vector<TPoint> CZNShip::UnboardPoints() const {
  std::vector<TPoint> points;
  const CZNMap* map = GetCurrentMap();
  if (!map || !IsOnMap()) return points;
  const TRect& r = map->rect;
  for (int32_t j = 0; j <= 24; ++j)
    for (int32_t i = 0; i <= 24; ++i) {
      // A grid of 25 by 25 points, 16 apart and centred on the ship. Points off the map are
      // dropped, and a ship that is not on the map gets none.
      const TPoint p{x - kUnboardReach + 16 * i, y - kUnboardReach + 16 * j};
      if (p.x < r.left || p.x > r.right || p.y < r.top || p.y > r.bottom) continue;
      // Land only: a free cell in the shallows is a pocket closed on
      // every side, where a passenger could never walk away.
      if (!IsLandingGround(p)) continue;
      points.push_back(p);
    }
  return points;
}

void CZNShip::UnboardAt(CZNUnit* u, std::vector<TPoint>* points) {
  // The list must not be empty, or the range would run from 0 to -1; both callers check this
  // first. The chosen point is erased, so no two passengers are given the same one.
  const int32_t k = SyncRange(0, static_cast<int32_t>(points->size()) - 1);
  const TPoint p = (*points)[static_cast<size_t>(k)];
  points->erase(points->begin() + k);
  u->LeaveHolder(p);
}

void CZNShip::UnboardUnits(const std::vector<uint16_t>& handles) {
  std::vector<TPoint> points = UnboardPoints();
  for (uint16_t h : handles) {
    if (points.empty()) break;
    auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    // The 0xFFFF test matters because a unit outside any holder carries that value too, and would
    // otherwise seem to be aboard a ship without a holder.
    if (u && u->holder == boardHolder && boardHolder != 0xFFFF) UnboardAt(u, &points);
  }
}

void CZNShip::UnboardAllUnits() {
  std::vector<TPoint> points = UnboardPoints();
  while (!points.empty()) {
    CZNHolder* h = GetHolder();
    // Fetched again each round, as the previous passenger has left. Every round also uses up a
    // point, so the loop ends even if somebody stays aboard.
    const std::vector<CZNUnit*> aboard = h ? h->Units() : std::vector<CZNUnit*>{};
    if (aboard.empty()) break;
    UnboardAt(aboard.front(), &points);
  }
}

// Tries up to 100 random points within 500 on each axis, keeping to the ship's own zone and to
// spots that are free for its radius. If none fits, the ship's present position is the answer.
TPoint CZNShip::FindPointToStay() {
  const int32_t zone = GetObjectGAIKASettlement(this);
  for (int32_t tries = 0; tries < 100; ++tries) {
    // The y offset is drawn before x. Swapping the draws would give other points from the same
    // random sequence.
    const int32_t dy = SyncRange(-500, 500);
    const int32_t dx = SyncRange(-500, 500);
    const TPoint p{x + dx, y + dy};
    if (GetGAIKASettlementAt(p.x, p.y) != zone || PassBitAt(p.x, p.y)) continue;
    if (IsDestSpotFree(this, p.x, p.y, GetClassRadius())) return p;
  }
  return GetPos();
}

// --- The launch curve ---

int64_t CZNShip::LaunchCurve(int32_t c, int32_t T) {
  if (T <= 0 || c >= T) return 65536;
  if (c <= 0) return 0;
  const int32_t* table = kLaunchCurve;
  const int64_t scaled = int64_t(c) * kLaunchCurveSteps;
  const int64_t i = scaled / T, rem = scaled % T;
  // Interpolates between neighbouring entries: halfway from 100 to 200 gives 150. Since c is below
  // T here, i + 1 is at most kLaunchCurveSteps, so the table needs one entry more than it has
  // steps.
  return table[i] + (table[i + 1] - table[i]) * rem / T;
}

TPoint CZNShip::LaunchPosition(const TPoint& target, const TPoint& offset, int32_t c, int32_t T) {
  const int64_t f = LaunchCurve(c, T);
  // Truncated toward zero, as the coordinate itself is.
  const auto at = [f](int32_t t, int32_t o) {
    // The sum is truncated, not the offset alone: target 100 with offset -1 at half way is 99.5
    // and becomes 99. At the start the result is the target, at the end target plus offset.
    return static_cast<int32_t>((int64_t(t) * 65536 + int64_t(o) * f) / 65536);
  };
  return TPoint{at(target.x, offset.x), at(target.y, offset.y)};
}

// --- Persistence ---

void CZNShip::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Ship");
  CZNUnit::Persist(stream);
  const bool loading = stream->IsLoading();
  // The loading constructor does not read the settings, so it is done here.
  if (loading) (void)ShipConstants();
  stream->PersistLong(&bBuildAnimation, "bBuildAnimation");
  stream->PersistLong(&bFixVariation, "bFixVariation");
  stream->PersistLong(&lFixVariation, "lFixVariation");
  stream->PersistLong(&bShieldUnitCancel, "bShieldUnitCancel");
  // Saving passes the holder in; loading passes null and takes the object that the stream returns.
  CZNPersistent* h = stream->PersistObject(loading ? nullptr : GetHolder(), "boardHolder");
  if (loading) {
    // The holder must be one made for this ship, so that no two ships (or a
    // ship and a settlement) share one.
    CZNHolder* loaded = KindOf<CZNHolder>(h);
    if (!loaded || loaded->ship != handle || loaded->settlement != 0xFFFF) throw CZNPersistException(ERR_INVALIDFORMAT);
    boardHolder = loaded->handle;
    loaded->list.owned = 1;
  }
  stream->PersistLong(&BuildFrame, "BuildFrame");
  stream->PersistPoint(&aitrans, "aitrans");
  stream->PersistString(&aitranssig, "aitranssig");
  stream->PersistObjectRef(unitstoboard, "unitstoboard");
  unitstoboard.owned = 1;
  stream->PersistLong(&volleySize, "volleysize");
  stream->PersistDword(&volleyStart, "volleystart");
  stream->PersistLong(&volleyShot, "volleyshot");
}

bool IsPointInWater(const TPoint& p) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return false;
  // The shift by 32 comes before the bounds test, so a point 20 left of the map's edge still
  // passes and one 20 inside the right edge does not. The sum is 64-bit so that it cannot
  // overflow.
  const int64_t px = int64_t(p.x) + 32, py = int64_t(p.y) + 32;
  const TRect& r = map->rect;
  if (px < r.left || px > r.right || py < r.top || py > r.bottom) return false;
  return TerrainTypeAt(static_cast<int32_t>(px), static_cast<int32_t>(py)) == kTerrainWater;
}

namespace {

CZNPersistent* MakeShipForLoading() { return CZNShip::NewForLoading(); }

// The orders' view of holders: the holder a unit is in (a ship's hold or
// a settlement's garrison) and the ship owning a holder (none for a
// garrison). A garrisoned unit counts as held, so a ship's crew is never
// sent to unboard towards a unit that is off the map.
uint16_t ShipHoldOf(CZNScriptObj* o) {
  auto* u = KindOf<CZNUnit>(o);
  const auto* h = u && u->holder != 0xFFFF ? KindOf<CZNHolder>(GetObjectByHandle(u->holder)) : nullptr;
  return h ? static_cast<uint16_t>(h->handle) : 0xFFFF;
}

CZNScriptObj* HoldOwner(uint16_t holder) {
  const auto* h = KindOf<CZNHolder>(GetObjectByHandle(holder));
  // A garrison's holder has an owner that is not a ship, so KindOf turns it into null.
  return h ? KindOf<CZNShip>(h->GetOwner()) : nullptr;
}

CZNScriptable* NewShip(CZNScriptClass* c) {
  CZNShip* s = new (std::nothrow) CZNShip(c);
  // The constructor does not call Init, so the factory must; this is what starts the repair
  // thread.
  if (s) s->Init();
  return s;
}

}  // namespace

// Sets up two ways to make a ship: the class registry builds a bare one for Persist to fill, while
// the script factory builds one that is ready for play.
void RegisterShipClasses() {
  if (g_classRegistry) g_classRegistry->Register(57, CZNShip::s_className, MakeShipForLoading);
  RegisterNativeClassFactory("CZNShip", NewShip);
  GetOrderObjectHooks().holderOf = ShipHoldOf;
  GetOrderObjectHooks().holderOwner = HoldOwner;
}
