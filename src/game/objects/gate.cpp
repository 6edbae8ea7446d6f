// How a gate fits together: a building whose thread 52 moves the grille
// toward the end its state names, in steps timed from the start of the
// move, so that the height depends on game time alone and not on how often
// the thread runs. The pass line is walked the same way by the close and
// the open, and the open writes the saved bits back last first.
#include "game/objects/gate.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "game/map/map.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/objects/cmd.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/inventory_natives.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/entity.h"
#include "game/view/visible_entity.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"


DM_DEFINE_CLASS(CZNGate)

namespace {

// Plain pointers in order of joining; the list owns none of them. IsOutsideWalls closes lines in
// this order and reopens them in reverse, so the order has to stay stable between the two.
std::vector<CZNGate*> g_gates;
// How far beyond the central building's radius the walls test aims.
constexpr int32_t kWallsTestMargin = 32;
// The grille is the entity's second layer.
constexpr int32_t kGrilleLayer = 1;

void JoinGates(CZNGate* g) { g_gates.push_back(g); }

}  // namespace

// --- Construction ---

CZNGate::CZNGate() { JoinGates(this); }

CZNGate::CZNGate(CZNScriptClass* c, ThreadManager* manager) : CZNBuilding(c, manager) { JoinGates(this); }

// Unlike the other two forms this one does not join g_gates, so the searches see such a gate only
// after SetGatesForPaths has put it in the list.
CZNGate::CZNGate(const TPoint& a, const TPoint& b) : CZNBuilding(nullptr), fixedA(a), fixedB(b), hasFixedPoints(true) {}

CZNGate::~CZNGate() {
  // The bits under a closed line are kept only in savedpass, so they must go back to the map
  // before the gate and its vector are gone.
  OpenPassLine();
  // Does nothing for a gate that never joined, or whose list SetGatesForPaths has replaced.
  g_gates.erase(std::remove(g_gates.begin(), g_gates.end(), this), g_gates.end());
}

const std::vector<CZNGate*>& GetMapGates() { return g_gates; }
void SetGatesForPaths(const std::vector<CZNGate*>& gates) { g_gates = gates; }

// --- Owner, settlement, command ---

int32_t CZNGate::OwnerPlayer() const {
  // The low 16 bits are one bit per player and the lowest set bit wins: 0x0008 gives player 3.
  // Zero is tested first because __builtin_ctz(0) is undefined.
  const uint32_t bits = dwFlags & 0xFFFF;
  return bits ? __builtin_ctz(bits) : -1;
}

int32_t CZNGate::Radius() const {
  const CZNScriptClass* c = GetScriptClass();
  // A missing class and a class without the property both come out as kUnsetInt, so the one test
  // below covers the two.
  const int32_t r = c ? c->GetInt(kClassPropRadius) : CZNScriptClass::kUnsetInt;
  return r == CZNScriptClass::kUnsetInt ? 32 : r;
}

std::string CZNGate::CommandMethod() const {
  const CZNCmd* c = GetCommand(0);
  return c ? c->method : std::string();
}

CZNSettlement* CZNGate::GetSettlement() const {
  if (CZNSettlement* s = CZNBuilding::GetSettlement()) return s;
  // A gate handed to a settlement's list without joining it (fixtures).
  const CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  // Matches by handle, and the first settlement in map order that lists the gate wins.
  for (CZNSettlement* st : map->settlements)
    if (st && std::find(st->buildinglist.handles.begin(), st->buildinglist.handles.end(), handle) !=
                  st->buildinglist.handles.end())
      return st;
  return nullptr;
}

// --- Passage points and the pass line ---

TPoint CZNGate::GetPassPointA() const {
  if (hasFixedPoints) return fixedA;
  const CZNEntity* e = GetEntity();
  // Without the point the gate's own position stands in. B needs two points and A only one, so an
  // entity with a single point gives a line from A to the gate's position.
  if (!e || e->pointCount < 1) return GetPos();
  return TPoint{x + e->points[0].x, y + e->points[0].y};
}

TPoint CZNGate::GetPassPointB() const {
  if (hasFixedPoints) return fixedB;
  const CZNEntity* e = GetEntity();
  if (!e || e->pointCount < 2) return GetPos();
  return TPoint{x + e->points[1].x, y + e->points[1].y};
}

// An integer line walk over cells of 16 map units: the longer axis advances on each step, the
// shorter one when err drops below 1. The result depends on the points and the grid alone, which
// lets OpenPassLine repeat the walk of ClosePassLine. A line of length zero still makes one step,
// so two visits.
std::vector<TPoint> CZNGate::PassLineCells() const {
  std::vector<TPoint> cells;
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return cells;
  const int32_t w = int32_t(map->pass.CellsX()), h = int32_t(map->pass.CellsY());
  const TPoint a = GetPassPointA(), b = GetPassPointB();
  int32_t cx = a.x / 16, cy = a.y / 16;
  const int32_t dx = b.x / 16 - cx, dy = b.y / 16 - cy;
  const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const bool xMajor = std::abs(dx) > std::abs(dy);
  const int32_t major = xMajor ? std::abs(dx) : std::abs(dy);
  const int32_t minor = xMajor ? std::abs(dy) : std::abs(dx);
  int32_t err = major - 2 * minor;
  // Cells off the grid are dropped here, so the callers can cast the coordinates to unsigned
  // without a negative one turning into a huge index.
  auto visit = [&](int32_t px, int32_t py) {
    if (px >= 0 && py >= 0 && px < w && py < h) cells.push_back(TPoint{px, py});
  };
  for (int32_t i = 0; i <= major; ++i) {
    visit(cx, cy);
    // On a line that runs mostly up or down this is also a neighbouring step's own cell, so the
    // list can hold duplicates.
    visit(cx, cy + 1);
    if (err < 1) {
      if (xMajor) cy += sy;
      else cx += sx;
      // For 10 cells across and 2 down, err starts at 10 - 4 = 6 and goes 6, 2, -2. At -2 the row
      // changes and 20 - 4 is added, giving 14, and the next change comes five cells later.
      err += 2 * major - 2 * minor;
    } else {
      err -= 2 * minor;
    }
    if (xMajor) cx += sx;
    else cy += sy;
  }
  return cells;
}

void CZNGate::ClosePassLine() {
  CZNMap* map = GetCurrentMap();
  if (lineClosed || !map || !map->pass.HasData()) return;
  // Set only once there is a grid to write to; a close without a map leaves the flag off, and the
  // matching open then does nothing.
  lineClosed = true;
  savedpass.clear();
  // Reading and blocking alternate, so a second visit saves the 1 that the first one wrote. On a
  // line straight down through free cells (6,6), (6,7), (6,7), (6,8) the saved bits are 0, 0, 1,
  // 0, which is why the restore must run backwards.
  for (const TPoint& c : PassLineCells()) {
    savedpass.push_back(uint8_t(map->pass.Get(uint32_t(c.x), uint32_t(c.y))));
    map->pass.Set(uint32_t(c.x), uint32_t(c.y), 1);
  }
}

void CZNGate::OpenPassLine() {
  if (!lineClosed) return;
  // Cleared before the map is looked at: if the map has gone, the saved bits are given up and not
  // kept for a later map.
  lineClosed = false;
  CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return;
  // The cells are worked out afresh, not stored. The gate's position and its entity's points must
  // therefore not change between close and open, or the bits land on other cells.
  const std::vector<TPoint> cells = PassLineCells();
  // Reverse walk order: a cell visited twice gets the bit of its first
  // visit. Only as many cells as bytes were saved.
  const size_t n = std::min(cells.size(), savedpass.size());
  for (size_t i = n; i-- > 0;) map->pass.Set(uint32_t(cells[i].x), uint32_t(cells[i].y), savedpass[i] & 1u);
}

bool CZNGate::IsOutsideWalls(CZNUnit* unit) const {
  if (!unit || unit->holder != 0xFFFF || !g_pathfinder) return false;
  const CZNSettlement* st = GetSettlement();
  CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
  if (!central) return false;
  // A throw-away path with every gate of the map counted as closed: their
  // lines are blocked for the search and restored last closed first. It
  // aims at the ring just outside the central building's own footprint; a
  // unit whose route reaches no point of it stands outside the walls.
  // The unit does not move: the computer opponent is not told of the plan.
  const AIUnitMovedFn told = GetAIOnUnitMoved();
  // Has to be paired with the call that puts `told` back, so no return may be added between the
  // two.
  SetAIOnUnitMoved(nullptr);
  std::vector<CZNGate*> closed;
  for (CZNGate* g : GetMapGates())
    if (g && !g->lineClosed) {
      // Only gates closed here go on the list. One that was closed already keeps its line, since
      // reopening it would undo a close that belongs to another caller.
      g->ClosePassLine();
      closed.push_back(g);
    }
  bool outside;
  {
    // The inner block ends the path's life before the lines are reopened and the AI callback is
    // put back.
    CZNPathRetry path(unit);
    path.flags = kRetryGatesOnly;
    const TPoint c = central->GetPos();
    const int32_t ring = central->GetClassRadius() + kWallsTestMargin;
    outside = path.SetDest(0, c.x, c.y, ring, 0, nullptr, 0) == 0 || path.GetResultCode() == kRouteNone;
  }
  // Two lines may share a cell. The gate closed later then saved the 1 of the earlier one, so the
  // earlier gate has to write last for the cell to get its first bit back.
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) (*it)->OpenPassLine();
  SetAIOnUnitMoved(told);
  return outside;
}

// --- The grille ---

uint32_t CZNGate::StepGate(uint32_t now) {
  // Runs ahead of the damage test, so even a gate that is broken at its first step gets marked.
  if (!bFirstInit) {
    bFirstInit = 1;
    bPassAplied = 1;
  }
  // A broken gate does not move, but its thread keeps running at this pace and takes up work again
  // once damagestate changes.
  if (damagestate == kDamageBroken) return kStepMoving;
  // Only picks the sound set. A gate without an owner, or whose owner has no player record, gets
  // the "G" sounds.
  const bool roman = [&] {
    const int32_t owner = OwnerPlayer();
    const CZNPlayer* p = owner >= 0 ? GetGamePlayer(owner) : nullptr;
    return p && p->race == 1;
  }();
  if (state == 1 && grilley != kFullHeight) {
    // The start values are taken once per move; OpenNow and CloseNow clear the flag to have them
    // taken again.
    if (!bmovestarted) {
      bmovestarted = 1;
      vtmovestart = int32_t(now);
      cmovedist = kFullHeight - grilley;
      cmovestart = grilley;
      // Time in proportion to the way left, so the speed stays the same: from 35 it is 35 * 2000 /
      // 70 = 1000. The shortest way, 1, still gives 28, so a move started from a height within
      // range never has time 0.
      vtmovetime = cmovedist * kMoveTime / kFullHeight;
      bPassAplied = grilley > kPassHeight;
      PlaySoundAt(this, roman ? "RGateOpen" : "GGateOpen");
    }
    // Worked out in 64 bits, because elapsed times distance could overflow 32 bits after a long
    // gap.
    const int64_t elapsed = int64_t(int32_t(now)) - vtmovestart;
    // From 0, elapsed 560 gives 560 * 70 / 2000 = 19, and 630 gives 22, the first 70 ms step above
    // the pass height.
    const int64_t h = vtmovetime > 0 ? elapsed * cmovedist / vtmovetime + cmovestart : kFullHeight;
    // The last step usually overshoots: 2030 gives 71, which is cut to 70. The run that reaches
    // the end still reports a moving step; the following run finds the gate at rest.
    grilley = int32_t(std::clamp<int64_t>(h, 0, kFullHeight));
    if (grilley > kPassHeight) bPassAplied = 1;
    UpdateVisual();
    return kStepMoving;
  }
  if (state == 0 && grilley != 0) {
    if (!bmovestarted) {
      bmovestarted = 1;
      vtmovestart = int32_t(now);
      cmovedist = cmovestart = grilley;
      vtmovetime = grilley * kMoveTime / kFullHeight;
      bPassAplied = grilley < kPassHeight;
      PlaySoundAt(this, roman ? "RGateClose" : "GGateClose");
    }
    const int64_t elapsed = int64_t(int32_t(now)) - vtmovestart;
    // The way covered is rounded down, so the height is rounded up: from 35 with time 1000,
    // elapsed 980 gives 35 - 34 = 1.
    const int64_t h = vtmovetime > 0 ? cmovestart - elapsed * cmovedist / vtmovetime : 0;
    grilley = int32_t(std::clamp<int64_t>(h, 0, kFullHeight));
    if (grilley < kPassHeight) bPassAplied = 1;
    UpdateVisual();
    return kStepMoving;
  }
  // A state other than 0 or 1 neither moves the grille nor resumes the script.
  if (state != 0 && state != 1) return kStepMoving;
  bmovestarted = 0;
  // Happens on every run at rest, not only on the one after a move.
  if (IsScriptRunning(0)) ResumeScript(0);
  return kStepResting;
}

void CZNGate::OpenNow() {
  if (state == 1 || damagestate == kDamageBroken) return;
  state = 1;
  // The grille stays where it is and the next StepGate starts from that height, so turning back
  // midway causes no jump. The early return above keeps a repeated order from restarting the clock
  // of a move under way.
  bmovestarted = 0;
}

void CZNGate::CloseNow() {
  if (state == 0 || damagestate == kDamageBroken) return;
  state = 0;
  bmovestarted = 0;
}

void CZNGate::LookAround(int32_t radius) {
  // Cleared before the checks, so a missing map or a negative radius reads as nobody around.
  enemiesaround = friendsaround = 0;
  CZNMap* map = GetCurrentMap();
  if (!map || radius < 0) return;
  MapObjList list;
  map->ForEachObjInCircle(&list, GetPos(), radius, kMapObjUnit, nullptr, 0, -1);
  const int32_t owner = OwnerPlayer();
  const CZNPlayer* rec = owner >= 0 ? GetGamePlayer(owner) : nullptr;
  for (MapSlotObj* s : list) {
    auto* u = dynamic_cast<CZNScriptObj*>(s);
    if (!u || u->IsDead()) continue;
    const CZNScriptClass* c = u->GetScriptClass();
    // Animals count only if they can attack.
    if (IsOfClass(c, "Animal") && u->minattack == 0) continue;
    if (IsOfClass(c, "PeasantAmbient")) continue;
    const int32_t other = u->GetPlayerNumber();
    bool friendly = owner >= 0 && other == owner;
    // Bit 0 of the owner's own relation to the other player decides; the other side's view is not
    // asked. The range test guards the index. A gate without an owner has no friends, so each
    // visible unit that counts is an enemy.
    if (!friendly && rec && other >= 0 && other <= 15) friendly = (rec->relations[other] & 1) != 0;
    if (friendly) friendsaround = 1;
    else if (!(u->dwFlags & kMapObjHidden)) enemiesaround = 1;
  }
}

// --- Building overrides ---

void CZNGate::OnThread(ThreadRecord* record) {
  if (record && record->threadId == kThreadGateMove) {
    // StepGate's result is the delay to the next run, so the thread keeps itself going.
    RescheduleThread(record, StepGate(GetNow()));
    return;
  }
  CZNBuilding::OnThread(record);
}

// One more than the building has, for thread 52.
uint32_t CZNGate::GetThreadCount() { return CZNBuilding::GetThreadCount() + 1; }

void CZNGate::Init() {
  CZNBuilding::Init();
  if (!g_shell.editor) Schedule(kThreadGateMove, 0);
}

CZNMapObj* CZNGate::Clone() {
  auto* g = new (std::nothrow) CZNGate(GetScriptClass());
  if (!g) return nullptr;
  g->Init();
  // Comes after Init, so that what is copied is laid over what Init has set.
  CopyTo(g);
  return g;
}

void CZNGate::UpdateVisual() {
  CZNBuilding::UpdateVisual();
  // A negative offset draws the layer higher up.
  if (!g_shell.editor && visual) visual->SetLayerOffset(kGrilleLayer, 0, -grilley);
}

void CZNGate::OnBroken() {
  // State and height are both set to the closed end, so once repaired the gate stands closed and
  // at rest until a new OpenNow.
  state = 0;
  grilley = 0;
  bPassAplied = 1;
  UpdateVisual();
}

void CZNGate::OnRepaired() { UpdateVisual(); }

// --- Persistence ---

void CZNGate::Persist(CZNPersistStream* stream) {
  CZNBuilding::Persist(stream);
  const bool loading = stream->IsLoading();
  {
    TPersistSection section(stream, "gate");
    stream->PersistLong(&state, "state");
    stream->PersistLong(&grilley, "grilley");
    stream->PersistLong(&enemiesaround, "enemiesaround");
    stream->PersistLong(&friendsaround, "friendsaround");
    stream->PersistLong(&vtmovestart, "vtmovestart");
    stream->PersistLong(&vtmovetime, "vtmovetime");
    stream->PersistLong(&cmovestart, "cmovestart");
    stream->PersistLong(&cmovedist, "cmovedist");
    stream->PersistLong(&bmovestarted, "bmovestarted");
    stream->PersistLong(&bPassAplied, "bPassAplied");
    stream->PersistLong(&bFirstInit, "bFirstInit");
  }
  if (loading) {
    // The height is also a pixel offset and a move's time a divisor.
    if (grilley < 0 || grilley > kFullHeight) throw CZNPersistException(ERR_INVALIDFORMAT);
    if (bmovestarted && vtmovetime <= 0) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  TPersistSection section(stream, "savedpass");
  // The size counts when saving; when loading, the value is replaced by the stored one and checked
  // before use.
  int32_t count = int32_t(savedpass.size());
  {
    TPersistXmlSection props(stream, "properties");
    stream->PersistLong(&count, "count");
  }
  if (loading) {
    // Never more bytes than the line's walk visits (two cells a step).
    const TPoint a = GetPassPointA(), b = GetPassPointB();
    // Mirrors PassLineCells: the longer axis plus one steps, before cells off the grid are
    // dropped. A one-cell line has 1 step and allows 2 bytes.
    const int64_t steps = std::max(std::abs(int64_t(b.x / 16) - a.x / 16), std::abs(int64_t(b.y / 16) - a.y / 16)) + 1;
    if (count < 0 || count > 2 * steps) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(uint32_t(count), 1);
    savedpass.assign(size_t(count), 0);
    // The loaded bits do not count as a closed line, so neither OpenPassLine nor the destructor
    // writes them to the map.
    lineClosed = false;
  }
  for (int32_t i = 0; i < count; ++i) {
    TPersistXmlSection object(stream, "object");
    stream->PersistByte(&savedpass[size_t(i)], "gate");
  }
}

// --- Registration ---

namespace {

// Leaves out Init, in contrast to NewGate, so making a gate for loading schedules no thread here.
CZNPersistent* MakeGateForLoading() { return new (std::nothrow) CZNGate(); }

CZNScriptable* NewGate(CZNScriptClass* c) {
  CZNGate* g = new (std::nothrow) CZNGate(c);
  if (g) g->Init();
  return g;
}

}  // namespace

void RegisterGateClasses() {
  if (g_classRegistry) g_classRegistry->Register(56, CZNGate::s_className, MakeGateForLoading);
  RegisterNativeClassFactory("CZNGate", NewGate);
}
