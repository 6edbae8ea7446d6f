/*
 * Gives units a height above the map and offers scripts the functions that steer them in flight.
 * StartFlight records the present and the target height, GetZ interpolates between them while the
 * animation runs, a repeating thread moves the picture to match, and OnAnimEnd settles the unit at
 * its target height or on the ground. The direction helpers work on integer vectors and serve the
 * script functions that choose where a bird flies or lands. Those choices look at the flock, found
 * through a shared list that constructors and the destructor keep up to date.
 */
#include "game/objects/flying_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "foundation/angle_tables.h"
#include "foundation/int_math.h"
#include "game/map/map.h"
#include "game/movement/path_coop.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/entity.h"
#include "game/view/object_visuals.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(CZNFlyingUnit)

namespace {

constexpr uint32_t kAltitudeInterval = 50;
// Layers of these depths are lifted with the bird; the others (the shadow)
// stay on the ground.
constexpr int32_t kLiftedLayerDepthA = 1000;
constexpr int32_t kLiftedLayerDepthB = 1050;

}  // namespace

// --- Direction helpers ---

double DirectionAngle(double a, double b) {
  const double length = std::sqrt(a * a + b * b);
  // A vector of almost no length has no direction; it gets 0 and the division below is avoided.
  if (length < 0.0001) return 0.0;
  // A flyer's heading is defined through the host's arcsine (the name in
  // parentheses passes the determinism guard; see docs/architecture.md).
  const double d = (std::asin)(std::fabs(b) / length);
  // The arcsine covers a quarter turn, and the signs of a and b choose the quadrant. Half a turn
  // is 3.1415 here, a full one 6.283, and the final factor is 180 / 3.1415, so these constants
  // have to change together or not at all.
  double r;
  if (a >= 0 && b >= 0) r = d;
  else if (a >= 0) r = 6.283 - d;
  else if (b >= 0) r = 3.1415 - d;
  else r = 3.1415 + d;
  return 57.297469361769856 * r;
}

int32_t GetAngleByDir(const TPoint& v) {
  // Truncates to whole degrees: (0, 1) gives 90, while (-1, 1) comes out just under 135 and gives
  // 134.
  const int32_t a = static_cast<int32_t>(DirectionAngle(v.x, v.y));
  return std::clamp(a, 0, 359);
}

TPoint GetDirByAngle(int32_t degrees) {
  const CosSin& d = kGameDegrees[WrapDegrees(degrees)];
  // The components are in hundredths and cut off toward zero, so the vector is about 100 long.
  return TPoint{static_cast<int32_t>(d.cos * 100), static_cast<int32_t>(d.sin * 100)};
}

int32_t VectorLength(int32_t x, int32_t y) {
  // The squares are summed in 64 bits and then capped at what IntSqrt takes, so vectors longer
  // than about 65535 are all measured as that long.
  const int64_t sq = int64_t(x) * x + int64_t(y) * y;
  return int32_t(IntSqrt(uint32_t(std::min<int64_t>(sq, 0xFFFFFFFFll))));
}

TPoint GetVecByDir(const TPoint& v, int32_t len) {
  const int32_t n = VectorLength(v.x, v.y);
  // A zero vector stays zero, unlike in Spread, which picks a direction for it. Otherwise the
  // product is formed before the division to keep precision: (3, 4) with len 10 has n = 5 and
  // gives (6, 8).
  if (n == 0) return TPoint{0, 0};
  return TPoint{int32_t(int64_t(len) * v.x / n), int32_t(int64_t(len) * v.y / n)};
}

// The cosine of the angle between a and b in hundredths: (3, 4) and (4, 3) give 24 * 100 / 25 =
// 96. A zero vector gives 0. Lengths are whole numbers, so very short vectors can pass 100: (1, 1)
// with itself gives 200.
int32_t CosineTest(const TPoint& a, const TPoint& b) {
  int64_t lengths = int64_t(VectorLength(a.x, a.y)) * VectorLength(b.x, b.y);
  if (lengths == 0) lengths = 1;
  const int64_t dot = int64_t(a.x) * b.x + int64_t(a.y) * b.y;
  return int32_t(dot * 100 / lengths);
}

// The sign of a cross product: a = (0, 1), b = (1, 0) gives true, and swapping them gives false.
// Parallel vectors give false either way round.
bool OnLeft(const TPoint& a, const TPoint& b) { return int64_t(b.x) * a.y - int64_t(b.y) * a.x > 0; }

int32_t AngleDifference(int32_t a, int32_t b) {
  // Takes the shorter way round, so the result lies in 0..180: 350 and 10 differ by 340, which
  // becomes 20.
  int32_t d = std::abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}

namespace {

TPoint Turn90(const TPoint& p) { return TPoint{-p.y, p.x}; }
TPoint TurnTimes(TPoint p, int32_t times) {
  // Four quarter turns change nothing, so a count of 4 leaves p as it is. AdjustFlyDir relies on
  // this when it turns back by 4 - turns.
  for (int32_t i = 0; i < times % 4; ++i) p = Turn90(p);
  return p;
}

}  // namespace

TPoint AdjustFlyDir(const TPoint& pos, const TPoint& dir, const TPoint& d, const TRect& map) {
  constexpr int32_t kMargin = 800;
  const bool nearRight = pos.x > map.right - kMargin, nearLeft = pos.x < map.left + kMargin;
  const bool nearBottom = pos.y > map.bottom - kMargin, nearTop = pos.y < map.top + kMargin;
  if (!nearRight && !nearLeft && !nearBottom && !nearTop) return d;
  // Turns the picture so that the near border lies toward negative y, and one set of rules serves
  // all four sides. For the right border, (1, 0) turned three times is (0, -1). In a corner only
  // the first side in this order is considered.
  const int32_t turns = nearRight ? 3 : nearLeft ? 1 : nearBottom ? 2 : 0;
  const TPoint td = TurnTimes(d, turns);
  // The wanted direction already leads away from the border, so it is kept.
  if (td.y >= 1) return d;
  const TPoint f = TurnTimes(dir, turns);
  TPoint r;
  bool better;
  // Bends the current direction, not the wanted one, by one flight turn, toward the side it
  // already leans to. The bent direction wins if it points inland or swings further to that side
  // than the wanted one.
  if (f.x <= 0) {
    r = TPoint{int32_t(f.x * kFlightTurn.cos + f.y * kFlightTurn.sin), int32_t(f.y * kFlightTurn.cos - f.x * kFlightTurn.sin)};
    better = r.y > 0 || r.x < td.x;
  } else {
    r = TPoint{int32_t(f.x * kFlightTurn.cos - f.y * kFlightTurn.sin), int32_t(f.y * kFlightTurn.cos + f.x * kFlightTurn.sin)};
    better = r.y > 0 || r.x > td.x;
  }
  // Undoes the first turning, as turns and 4 - turns add up to a full circle. If the bent
  // direction was not better, this gives back d.
  return TurnTimes(better ? r : td, 4 - turns);
}

TFlyingBins FlyingBinsFor(int32_t aboveGround) {
  // A bird up to 10 above the ground is still sorted as if it stood on it. The two sets differ in
  // each value, which lets UpdateVisual compare the main one alone.
  if (aboveGround < 11) return TFlyingBins{850, 1000, 800};
  return TFlyingBins{1025, 1050, 1010};
}

// --- The class ---

namespace {

// Every flying unit that exists, in creation order.
std::vector<CZNFlyingUnit*>& Birds() {
  static std::vector<CZNFlyingUnit*> birds;
  return birds;
}

}  // namespace

std::vector<CZNFlyingUnit*> FlyingUnitsByHandle() {
  // Sorts a copy, so Birds itself stays in creation order. Handle order settles which flock member
  // is visited first, and with it the order of the random draws made during a visit.
  std::vector<CZNFlyingUnit*> out = Birds();
  std::sort(out.begin(), out.end(), [](const CZNFlyingUnit* a, const CZNFlyingUnit* b) { return a->handle < b->handle; });
  return out;
}

CZNFlyingUnit* CZNFlyingUnit::NewForLoading() { return new (std::nothrow) CZNFlyingUnit(LoadingTag{}); }

CZNFlyingUnit::CZNFlyingUnit(LoadingTag tag) : CZNUnit(tag) { Birds().push_back(this); }

CZNFlyingUnit::CZNFlyingUnit(CZNScriptClass* scriptClass, ThreadManager* manager) : CZNUnit(scriptClass, manager) {
  Birds().push_back(this);
  const int32_t initial = scriptClass ? scriptClass->GetInt(kClassPropInitialZ) : CZNScriptClass::kUnsetInt;
  // A class with an initial height starts in the air and at rest: z and targetz are equal, so
  // interpolation has nothing to move.
  if (initial != CZNScriptClass::kUnsetInt) {
    z = targetz = initial;
    targetonground = 0;
    SetUnitFlags(kUnitFlying, true);
  }
}

CZNFlyingUnit::~CZNFlyingUnit() {
  auto& birds = Birds();
  birds.erase(std::remove(birds.begin(), birds.end(), this), birds.end());
}

void CZNFlyingUnit::Persist(CZNPersistStream* stream) {
  CZNUnit::Persist(stream);
  stream->PersistInt(&z, "z");
  stream->PersistInt(&targetz, "targetz");
  stream->PersistInt(&targetonground, "targetonground");
}

std::string CZNFlyingUnit::DumpText() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "z=%d\ntargetz=%d\ntargetonground=%d\n", z, targetz, targetonground);
  return CZNUnit::DumpText() + buf;
}

uint32_t CZNFlyingUnit::GetThreadCount() { return CZNScriptable::GetThreadCount() + 5; }

void CZNFlyingUnit::OnThread(ThreadRecord* record) {
  if (record->threadId == kThreadFlyingUnitAltitude) {
    // The thread goes on while the bird is on the ground and merely skips the work, so a later
    // take-off does not have to start it.
    if (IsInAir()) UpdateVisualHeight();
    Schedule(kThreadFlyingUnitAltitude, kAltitudeInterval);
    return;
  }
  CZNUnit::OnThread(record);
}

void CZNFlyingUnit::Init() {
  CZNUnit::Init();
  Schedule(kThreadFlyingUnitAltitude, kAltitudeInterval);
}

CZNMapObj* CZNFlyingUnit::Clone() {
  CZNFlyingUnit* copy = new (std::nothrow) CZNFlyingUnit(GetScriptClass());
  if (!copy) return nullptr;
  copy->Init();
  CopyTo(copy);
  // The constructor may have set these from the class's initial height, so they are overwritten
  // with the heights of this bird.
  copy->z = z;
  copy->targetz = targetz;
  copy->targetonground = targetonground;
  return copy;
}

int32_t CZNFlyingUnit::GroundHeight() const {
  const CZNMap* map = GetCurrentMap();
  return map ? map->GetHeight(GetSmoothPos()) : 0;
}

int32_t CZNFlyingUnit::GetZ() const {
  if (!IsInAir()) return GroundHeight();
  TAnimTiming t;
  GetAnimTiming(&t);
  // Without a running animation, or outside its time span, the stored height counts.
  if (t.start == 0xFFFFFFFFu) return z;
  const uint32_t now = GetNow();
  if (now < t.start || now > t.end) return z;
  const uint32_t duration = t.end - t.start;
  if (duration == 0) return targetz;
  // Linear between the two heights, in 64 bits to keep the product from overflowing. With z = 0,
  // targetz = 200 and an animation from 1000 to 2000, time 1250 gives 50.
  return int32_t(z + (int64_t(targetz) - z) * int64_t(now - t.start) / int64_t(duration));
}

void CZNFlyingUnit::UpdateVisualHeight() {
  if (!visual) return;
  // Negative offsets lift the picture: ground 20 and bird 120 give -100. The upper limit of 0
  // keeps a bird that is lower than the ground from being drawn sunk into it.
  const int32_t lift = IsInAir() ? std::min(0, GroundHeight() - GetZ()) : 0;
  const CZNEntity* e = visual->GetEntity();
  // Bounded by both the visual and the entity; a null entity gives 0 layers, so the loop does not
  // touch e.
  const int32_t layers = std::min(visual->GetLayerCount(), e ? e->layerCount : 0);
  for (int32_t i = 0; i < layers; ++i) {
    const int32_t depth = e->layers[i].z;
    if (depth == kLiftedLayerDepthA || depth == kLiftedLayerDepthB) visual->SetLayerOffset(i, 0, lift);
  }
  // The health bar rides with the bird: the class's offset plus the ground
  // height less the bird's. The selection marker stays on the ground, under
  // the shadow.
  auto* v = KindOf<CZNVisibleObj>(visual);
  if (!v || v->GetBarColour() == -1 || !m_class) return;
  const int32_t base = m_class->GetInt(kClassPropHealthBarOffset);
  // An unset class offset counts as 0. With -40, ground 20 and bird 120 the bar sits at -140. The
  // sum is clamped below because the bar offset is passed on as 16 bits.
  const int64_t offset = int64_t(base == CZNScriptClass::kUnsetInt ? 0 : base) + GroundHeight() - GetZ();
  v->SetBar(v->GetBarColour(), v->GetBarLength(), static_cast<int16_t>(std::clamp<int64_t>(offset, -0x8000, 0x7FFF)));
}

void CZNFlyingUnit::UpdateVisual() {
  CZNUnit::UpdateVisual();
  UpdateVisualHeight();
  auto* v = KindOf<CZNVisibleObj>(visual);
  if (!v) return;
  const TFlyingBins bins = FlyingBinsFor(GetZ() - GroundHeight());
  CZNDrawItem* mainItem = v->GetMarkerItem();
  // Nothing to do if the main item is already linked at this depth; the layer items are moved
  // together with it. The key is compared without its sign.
  if (mainItem->IsLinked() && std::abs(mainItem->key) == bins.main) return;
  mainItem->Insert(v, bins.main, -1);
  if (v->GetLayerCount() > 0) v->GetItem(0)->Insert(v, bins.layer0, 0);
  if (v->GetLayerCount() > 1) v->GetItem(1)->Insert(v, bins.layer1, 1);
}

void CZNFlyingUnit::OnAnimEnd() {
  // After a landing z is left alone, since GetZ reads the ground height once the unit is not in
  // the air.
  if (targetonground) SetUnitFlags(kUnitFlying, false);
  else z = targetz;
  UpdateVisualHeight();
  CZNUnit::OnAnimEnd();
}

uint32_t CZNFlyingUnit::StartFlight(int32_t anim, const TPoint& target, int32_t zTarget) {
  const CZNMap* map = GetCurrentMap();
  // Read before the action and the animation are ended, because GetZ depends on both. A bird
  // interrupted halfway thus starts the new flight from the height it has now, without a jump.
  const int32_t now = GetZ();
  const int32_t groundHere = GroundHeight();
  // Action 0 first: with no animation running it ends the last one again
  // (OnAnimEnd), which must see the last flight's values, not this one's.
  SetAction(kActionNone);
  z = now;
  // A target of -1 means landing: the bird heads for the ground height at the target point, and
  // OnAnimEnd later clears the flying flag.
  targetz = zTarget == -1 ? (map ? map->GetHeight(target) : 0) : zTarget;
  targetonground = zTarget == -1 ? 1 : 0;
  StopAnim();
  // A bird at ground height that is told to land stays a ground unit while it plays the animation.
  if (!(now == groundHere && zTarget == -1)) SetUnitFlags(kUnitFlying, true);
  return StartAnim(anim, target, target, 0, 0);
}

// --- Script functions ---

namespace {

using unit_natives::PushObj;
using unit_natives::ReportInvalid;
using unit_natives::SyncDraw;

int32_t LoadInt(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }
ScriptPoint LoadPoint(const uint8_t* p) { return ScriptPoint{LoadInt(p), LoadInt(p + 4)}; }
void StorePoint(uint8_t* p, const ScriptPoint& v) {
  PutLE32(p, static_cast<uint32_t>(v.x));
  PutLE32(p + 4, static_cast<uint32_t>(v.y));
}

CZNFlyingUnit* FlyingOf(const ScriptRef& r) { return KindOf<CZNFlyingUnit>(ResolveScriptObject(r)); }

CZNFlyingUnit* PopFlying(ScriptStack* s, const char* label) {
  CZNFlyingUnit* f = FlyingOf(s->PopRef());
  // A null label suppresses the report. The reference is popped in either case, and the caller has
  // to deal with the null result.
  if (!f && label) ReportInvalid(label);
  return f;
}

TPoint ClampToMap(TPoint p) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return p;
  p.x = std::clamp(p.x, map->rect.left, map->rect.right);
  p.y = std::clamp(p.y, map->rect.top, map->rect.bottom);
  return p;
}

void PushPoint(ScriptStack* s, const TPoint& p) { s->PushPoint(ScriptPoint{p.x, p.y}); }

// Arguments (Flying, int anim, point target, int z) and the first-call flag.
int32_t PlayAnim(ScriptStack* s, const uint8_t*) {
  // The arguments are read in place below the stack pointer: 1 byte for the flag, 4 for z, 8 for
  // the point, 4 for the animation and 6 for the reference, 23 in all.
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  const int32_t zTarget = LoadInt(p - 5);
  const ScriptPoint target = LoadPoint(p - 13);
  const int32_t anim = LoadInt(p - 17);
  uint8_t* base = p - 23;
  CZNFlyingUnit* f = FlyingOf(LoadRef(base));
  // Drops the arguments at once, so the error returns and the second call leave a clean stack.
  s->sp = base;
  if (!f) {
    ReportInvalid("Flying::PlayAnim");
    return 0;
  }
  if (zTarget < -1 || zTarget > 1024) {
    ReportScriptError("Invalid Z value specified in function 'Flying::PlayAnim' (must be between -1 and 1024)");
    return 0;
  }
  const CZNEntity* e = f->GetEntity();
  if (anim < 0 || !e || anim > e->animCount || !e->AnimAt(anim)) {
    ReportScriptError("Invalid animation specified in function 'Flying::PlayAnim'!");
    return 0;
  }
  // On the later call, after the wait, the flight is over and there is nothing left but to return.
  // The checks above run again then, so a bird that has gone meanwhile is reported.
  if (!first) return 0;
  const uint32_t wait = f->StartFlight(anim, ClampToMap(TPoint{target.x, target.y}), zTarget);
  // Puts the arguments back and clears the flag, so that the repeated call finds them and knows it
  // is not the first. The wait is capped at 0x7FFFFFFE so that the added millisecond still fits in
  // an int32_t.
  s->sp = p;
  p[-1] = 0;
  // One millisecond past the animation's end, so that the landing or the
  // final height is in place when the script goes on.
  SetScriptWait(int32_t(std::min<uint32_t>(wait, 0x7FFFFFFE)) + 1);
  return 1;
}

int32_t IsInAir(ScriptStack* s, const uint8_t*) {
  CZNFlyingUnit* f = PopFlying(s, "Flying::IsInAir");
  // A missing bird still pushes a value, because the script expects a result on the stack.
  s->PushBool(f && f->IsInAir());
  return 0;
}

int32_t IsLanding(ScriptStack* s, const uint8_t*) {
  CZNFlyingUnit* f = PopFlying(s, "Flying::IsLanding");
  s->PushBool(f && f->IsLanding());
  return 0;
}

int32_t Z(ScriptStack* s, const uint8_t*) {
  CZNFlyingUnit* f = PopFlying(s, "Flying::z");
  s->PushInt(f ? f->GetZ() : 0);
  return 0;
}

// The flock of f: the flying units of its script class on the map, in
// handle order (a list of the birds, not a walk over every map object).
template <class Visit>
void ForEachFlockMember(const CZNFlyingUnit* f, Visit visit) {
  // The bird f itself is visited too if it is on the map. A visitor returns false to stop the
  // walk.
  for (CZNFlyingUnit* m : FlyingUnitsByHandle())
    if (m->GetScriptClass() == f->GetScriptClass() && m->IsOnMap() && !visit(m)) return;
}

// The flight cost of (dx, dy) from f: the turn from f's direction plus 50
// for every unit within 100 of the end point.
int32_t FlightCost(const CZNFlyingUnit* f, const TPoint& v) {
  // A turn of 30 degrees toward a spot with two units costs 30 + 2 * 50 = 130. Without a map the
  // turn alone counts.
  int32_t cost = AngleDifference(GetAngleByDir(TPoint{f->GetDirX(), f->GetDirY()}), GetAngleByDir(v));
  if (const CZNMap* map = GetCurrentMap()) {
    MapObjList list;
    map->ForEachObjInCircle(&list, f->GetPos().Add(v), 100, kMapObjUnit, nullptr, 0, f->GetPlayerNumber());
    cost += 50 * int32_t(list.size());
  }
  return cost;
}

// dir scaled to dist ((0, dist) for a zero direction) plus the two spread
// draws (the first to y, the second to x).
TPoint Spread(const TPoint& dir, int32_t dist) {
  const int32_t n = VectorLength(dir.x, dir.y);
  // For dir (3, 4) and dist 100 this gives (60, 80), and the draws then move each component by up
  // to a fifth of dist, here 20.
  TPoint v = n == 0 ? TPoint{0, dist} : TPoint{int32_t(int64_t(dist) * dir.x / n), int32_t(int64_t(dist) * dir.y / n)};
  v.y += SyncDraw(-dist / 5, dist / 5);
  v.x += SyncDraw(-dist / 5, dist / 5);
  return v;
}

int32_t PickFlyingPoint(ScriptStack* s, const uint8_t*) {
  const int32_t dist = s->PopInt();
  CZNFlyingUnit* f = PopFlying(s, "Flying::PickFlyingPoint");
  if (!f) {
    PushPoint(s, TPoint{0, 0});
    return 0;
  }
  TPoint dir{0, 0};
  bool lent = false;
  // Takes over the direction of the first flock member that is in the air with a target animation,
  // which keeps the flock together.
  ForEachFlockMember(f, [&](CZNFlyingUnit* m) {
    if (m->GetTargetAnim() >= 0 && m->IsInAir()) {
      dir = TPoint{m->GetDirX(), m->GetDirY()};
      lent = true;
      return false;
    }
    return true;
  });
  // Nobody to follow: tries twelve directions and keeps the cheapest. A cost below 60 ends the
  // search early; that means a turn under 60 degrees with no unit at the end point, or under 10
  // degrees with one.
  if (!lent) {
    int32_t best = 10000;
    for (int32_t i = 0; i < 12; ++i) {
      const TPoint v{int32_t(dist * kFlightDirections[i].cos), int32_t(dist * kFlightDirections[i].sin)};
      const int32_t cost = FlightCost(f, v);
      if (cost < best) {
        best = cost;
        dir = v;
        if (cost < 60) break;
      }
    }
  }
  PushPoint(s, f->GetPos().Add(Spread(dir, dist)));
  return 0;
}

bool IsLandingSpot(const CZNUnit* u, const TPoint& p) {
  const CZNMap* map = GetCurrentMap();
  if (!map) return false;
  const TRect& r = map->rect;
  // Takes 64-bit values so that adding 32 to a coordinate cannot overflow. Both p and the point 32
  // further on each axis have to lie on the map.
  auto inside = [&](int64_t x, int64_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; };
  if (!inside(p.x, p.y) || !inside(int64_t(p.x) + 32, int64_t(p.y) + 32)) return false;
  const CZNScriptClass* c = u->GetScriptClass();
  const int32_t waterClass = c ? c->GetInt(kClassPropWaterUnit) : 0;
  // An unset class property counts as a land unit. Water units may land on water alone, the others
  // on anything but water.
  const bool waterUnit = waterClass != 0 && waterClass != CZNScriptClass::kUnsetInt;
  const bool water = TerrainTypeAt(p.x + 32, p.y + 32) == kTerrainWater;
  if (water != waterUnit) return false;
  return map->pass.GetAt(uint32_t(p.x), uint32_t(p.y)) == 0;
}

int32_t PickLandingPoint(ScriptStack* s, const uint8_t*) {
  const int32_t dist = s->PopInt();
  CZNFlyingUnit* f = PopFlying(s, "Flying::PickLandingPoint");
  if (!f) {
    PushPoint(s, TPoint{0, 0});
    return 0;
  }
  const TPoint dir{f->GetDirX(), f->GetDirY()};
  bool mateDown = false, mateAhead = false, found = false;
  TPoint result{-1, -1};
  ForEachFlockMember(f, [&](CZNFlyingUnit* m) {
    // Above 57 hundredths means within about 55 degrees of the bird's direction. The bird itself
    // is visited as well, but its zero offset scores 0 and is not taken for a mate ahead.
    if (CosineTest(m->GetPos().Sub(f->GetPos()), dir) > 57) mateAhead = true;
    if (!m->IsInAir() || m->targetonground) {
      mateDown = true;
      // Five random tries within 100 of a bird that is down or landing. A spot is taken if it can
      // be landed on, is 50 to 200 away and lies ahead; the first hit ends the whole search.
      for (int32_t i = 0; i < 5; ++i) {
        TPoint p = m->GetPos();
        p.y += SyncDraw(-100, 100);
        p.x += SyncDraw(-100, 100);
        const TPoint v = p.Sub(f->GetPos());
        const int32_t len = VectorLength(v.x, v.y);
        if (IsLandingSpot(m, p) && len > 49 && len <= 200 && CosineTest(v, dir) > 57) {
          result = p;
          found = true;
          return false;
        }
      }
    }
    return true;
  });
  if (!found) {
    // With mates around, the bird mostly keeps flying; else (or on a draw
    // of 0) it tries the spot straight ahead.
    if ((mateDown || mateAhead) && SyncDraw(0, 5) != 0) {
      result = TPoint{-1, -1};
    } else {
      const TPoint p = f->GetPos().Add(Spread(dir, dist));
      result = IsLandingSpot(f, p) ? p : TPoint{-1, -1};
    }
  }
  PushPoint(s, result);
  return 0;
}

int32_t FindNearBird(ScriptStack* s, const uint8_t*) {
  CZNFlyingUnit* f = PopFlying(s, "Flying::GetNearestBird");
  CZNFlyingUnit* near = nullptr;
  if (f) {
    const TPoint at = f->GetPos();
    // The first bird of the class within 2048, row by row of the slot grid.
    if (const CZNMap* map = GetCurrentMap()) {
      // The tests of near end both loops at the first match, so a closer bird in a later slot is
      // not considered.
      for (uint32_t i = 0; i < map->SlotRows() * 128 && !near; ++i)
        for (MapSlotObj* o = map->slots[i].first; o && !near; o = o->next) {
          auto* m = dynamic_cast<CZNFlyingUnit*>(o);
          if (!m || m == f || m->GetScriptClass() != f->GetScriptClass()) continue;
          // Compares squared distances in 64 bits, which needs no root and cannot overflow for map
          // coordinates.
          const int64_t dx = int64_t(m->x) - at.x, dy = int64_t(m->y) - at.y;
          if (dx * dx + dy * dy <= int64_t(2048) * 2048) near = m;
        }
    }
  }
  PushObj(s, near);
  return 0;
}

int32_t AdjustFlyDirFn(ScriptStack* s, const uint8_t*) {
  const ScriptRef ref = s->PopRef();
  CZNFlyingUnit* f = PopFlying(s, "Flying::PickFlyingPoint");
  // The direction is passed by reference and replaced in place. If the bird, the cell or the map
  // is missing, the script's point stays unchanged.
  uint8_t* cell = s->Resolve(ref, 8);
  const CZNMap* map = GetCurrentMap();
  if (!f || !cell || !map) return 0;
  const ScriptPoint d = LoadPoint(cell);
  const TPoint r = AdjustFlyDir(f->GetPos(), TPoint{f->GetDirX(), f->GetDirY()}, TPoint{d.x, d.y}, map->rect);
  StorePoint(cell, ScriptPoint{r.x, r.y});
  return 0;
}

int32_t GetTerrainHeight(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  const CZNMap* map = GetCurrentMap();
  // The point is brought onto the map first, so a position outside reads the height at the nearest
  // edge.
  s->PushInt(map ? map->GetHeight(ClampToMap(TPoint{p.x, p.y})) : 0);
  return 0;
}

int32_t GetVecByDirFn(ScriptStack* s, const uint8_t*) {
  const int32_t len = s->PopInt();
  const ScriptPoint p = s->PopPoint();
  PushPoint(s, GetVecByDir(TPoint{p.x, p.y}, len));
  return 0;
}

int32_t GetAngleByDirFn(ScriptStack* s, const uint8_t*) {
  const ScriptPoint p = s->PopPoint();
  s->PushInt(GetAngleByDir(TPoint{p.x, p.y}));
  return 0;
}

int32_t GetDirByAngleFn(ScriptStack* s, const uint8_t*) {
  PushPoint(s, GetDirByAngle(s->PopInt()));
  return 0;
}

int32_t MapSize(ScriptStack* s, const uint8_t*) {
  const CZNMap* map = GetCurrentMap();
  // Reports the right edge alone; the bottom edge is not looked at.
  s->PushInt(map ? map->rect.right : 0);
  return 0;
}

int32_t GetAnimDuration(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  auto* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  // Each step may come up empty (no unit, class, entity or animation), and the result is then 0.
  const CZNScriptClass* c = u ? u->GetScriptClass() : nullptr;
  const CZNEntity* e = c ? const_cast<CZNScriptClass*>(c)->GetEntity() : nullptr;
  const CZNAnim* a = e ? e->AnimAt(n) : nullptr;
  s->PushInt(a ? a->duration : 0);
  return 0;
}

int32_t UnitDir(ScriptStack* s, const uint8_t*) {
  auto* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  PushPoint(s, u ? TPoint{u->GetDirX(), u->GetDirY()} : TPoint{0, 0});
  return 0;
}

int32_t OnLeftFn(ScriptStack* s, const uint8_t*) {
  // Arguments come off the stack in reverse, so b is popped before a. Exchanging them would flip
  // the answer.
  const ScriptPoint b = s->PopPoint();
  const ScriptPoint a = s->PopPoint();
  s->PushBool(OnLeft(TPoint{a.x, a.y}, TPoint{b.x, b.y}));
  return 0;
}

CZNPersistent* MakeFlyingForLoading() { return CZNFlyingUnit::NewForLoading(); }

CZNScriptable* NewFlying(CZNScriptClass* c) {
  CZNFlyingUnit* f = new (std::nothrow) CZNFlyingUnit(c);
  // Init schedules the altitude thread, so a bird made without it would not have its height
  // refreshed while it flies.
  if (f) f->Init();
  return f;
}

}  // namespace

void RegisterFlyingUnitClasses() {
  // Two ways to make a bird: the registry's builds an empty one for Persist to fill, the native
  // factory a ready one of a script class.
  if (g_classRegistry) g_classRegistry->Register(82, CZNFlyingUnit::s_className, MakeFlyingForLoading);
  RegisterNativeClassFactory("CZNFlyingUnit", NewFlying);
}

int32_t RegisterFlyingFunctions(ScriptHost* h) {
  const uint16_t F = kScriptTypeFlying, U = kScriptTypeUnit, I = kScriptInt, B = kScriptBool, P = kScriptPoint,
                 V = kScriptVoid;
  // Registered as latent because it waits for the flight; its handler also expects the first-call
  // flag on top of these arguments. The type lists have to match what each handler pops, in
  // reverse order.
  h->RegisterLatentFunction(PlayAnim, "Flying::PlayAnim", 0, V, {F, I, P, I});
  h->RegisterFunction(IsInAir, "Flying::IsInAir", B, {F});
  h->RegisterFunction(IsLanding, "Flying::IsLanding", B, {F});
  h->RegisterFunction(Z, "Flying::z", I, {F});
  h->RegisterFunction(PickFlyingPoint, "Flying::PickFlyingPoint", P, {F, I});
  h->RegisterFunction(PickLandingPoint, "Flying::PickLandingPoint", P, {F, I});
  h->RegisterFunction(FindNearBird, "Flying::FindNearBird", F, {F});
  h->RegisterFunction(AdjustFlyDirFn, "Flying::AdjustFlyDir", V, {F, uint16_t(P | kScriptRefFlag)});
  h->RegisterFunction(GetTerrainHeight, "GetTerrainHeight", I, {P});
  h->RegisterFunction(GetVecByDirFn, "GetVecByDir", P, {P, I});
  h->RegisterFunction(GetAngleByDirFn, "GetAngleByDir", I, {P});
  h->RegisterFunction(GetDirByAngleFn, "GetDirByAngle", P, {I});
  h->RegisterFunction(MapSize, "MapSize", I, {});
  h->RegisterFunction(GetAnimDuration, "Unit::GetAnimDuration", I, {U, I});
  h->RegisterFunction(UnitDir, "Unit::dir", P, {U});
  h->RegisterFunction(OnLeftFn, "OnLeft", B, {P, P});
  return 0;
}
