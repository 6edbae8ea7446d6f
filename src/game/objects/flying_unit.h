// Flying units: birds that take off, circle in flocks and land.
//
// A flying unit is a unit with a height z above the terrain. A flight is
// one animation started by the latent `Flying::PlayAnim`: the position
// moves with the animation while the height runs linearly from z to
// targetz over its span (GetZ); at the animation's end OnAnimEnd fixes the
// height, or lands the bird when the flight ends on the ground. The unit
// flag kUnitFlying marks a unit in the air (only "Ranged" classes attack
// it). The flight behaviour itself lives in the class's scripts, which use
// the `Flying::` functions to pick flying and landing points, to keep clear
// of the map's edges and to find flock mates.
//
// The height lifts only the visual: layers of depth 1000 and 1050 are
// offset upward (the shadow stays down) and the draw items move to the air
// bins from 11 units above the ground; nothing of this reaches game state.
//
// Angles: the flight directions, the edge turn and `GetDirByAngle` use the
// double constants of flying_angles.cpp (generated once, checked against
// the C library by a test), so that every machine computes alike.
//
// Saved as the unit, then "z", "targetz" (i32) and "targetonground"
// (bool32). Times are game-time ms of the unit's thread manager; lengths
// are map units. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "game/objects/unit.h"

class ScriptHost;

class CZNFlyingUnit : public CZNUnit {
  DM_DECLARE_CLASS(CZNFlyingUnit, CZNUnit)

 public:
  static CZNFlyingUnit* NewForLoading();
  // The unit's constructor; z from the class's "initial_z" when set (the
  // unit then starts in the air), else on the ground.
  explicit CZNFlyingUnit(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  ~CZNFlyingUnit() override;

  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  // 256 the height refresh (every 50 ms); other ids as a unit's.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The unit's Init, then thread 256 after 50 ms.
  void Init() override;
  // A new flying unit of the class, Init, CopyTo, then the three heights.
  CZNMapObj* Clone() override;
  // Lands the bird (targetonground) or fixes z := targetz; then the lift
  // and the unit's OnAnimEnd.
  void OnAnimEnd() override;
  // The unit's, then the lift and the draw bins of the height.
  void UpdateVisual() override;

  // The height now: the terrain under the drawn position on the ground; in
  // the air z + (targetz - z) * (now - start) / duration during the running
  // animation's span, else z. An animation of duration 0 answers targetz.
  int32_t GetZ() const;
  // The terrain height at the drawn position.
  int32_t GroundHeight() const;
  bool IsInAir() const { return TestUnitFlags(kUnitFlying); }
  bool IsLanding() const { return IsInAir() && targetonground != 0; }
  // Offsets the lifted layers of the visual by min(0, ground - GetZ) in
  // the air, by 0 on the ground.
  void UpdateVisualHeight();

  // The first call of `Flying::PlayAnim`: the flight toward `target`
  // (already inside the map) ending at height zTarget (-1: on the ground).
  // Returns the animation's duration (0: nothing started).
  uint32_t StartFlight(int32_t anim, const TPoint& target, int32_t zTarget);

  int32_t z = 0;
  int32_t targetz = 0;
  int32_t targetonground = 1;

 private:
  explicit CZNFlyingUnit(LoadingTag tag);
};

// The three draw bins (main item, first and second layer item) of a bird
// `aboveGround` units over the terrain: 850, 1000, 800 below 11, else
// 1025, 1050, 1010.
struct TFlyingBins {
  int32_t main, layer0, layer1;
};
TFlyingBins FlyingBinsFor(int32_t aboveGround);

// --- Direction helpers (map units, whole degrees) ---
// The direction angle of (a, b) in degrees, not truncated: 0 for a length
// below 0.0001; else from the arcsine of |b| / length by quadrant.
double DirectionAngle(double a, double b);
// DirectionAngle truncated: 0 to 359.
int32_t GetAngleByDir(const TPoint& v);
// (cos * 100, sin * 100) truncated; the angle is taken modulo 360 first.
TPoint GetDirByAngle(int32_t degrees);
// v scaled to length len (len * x / n, len * y / n, n by IntSqrt); (0, 0)
// for a zero vector. Products in 64 bits.
TPoint GetVecByDir(const TPoint& v, int32_t len);
// IntSqrt(x * x + y * y), the square clamped to 32 bits.
int32_t VectorLength(int32_t x, int32_t y);
// (a . b) * 100 / (|a| * |b|), a zero product of lengths counting as 1; in
// 64 bits.
int32_t CosineTest(const TPoint& a, const TPoint& b);
// b.x * a.y - b.y * a.x > 0 (64 bits).
bool OnLeft(const TPoint& a, const TPoint& b);
// The difference of two angles in degrees, 0 to 180.
int32_t AngleDifference(int32_t a, int32_t b);
// The edge rule of `Flying::AdjustFlyDir` for a bird at `pos` heading
// `dir` inside `map`: the flight vector d, turned away from the nearest
// edge within 800 units when it points at it.
TPoint AdjustFlyDir(const TPoint& pos, const TPoint& dir, const TPoint& d, const TRect& map);

// Every flying unit that exists, in handle order (the flock pickers' list:
// a flock is the birds of one script class on the map).
std::vector<CZNFlyingUnit*> FlyingUnitsByHandle();

// Class id 82 and the native class "CZNFlyingUnit".
void RegisterFlyingUnitClasses();
// The `Flying::` functions, the direction helpers, "GetTerrainHeight",
// "MapSize", "Unit::GetAnimDuration", "Unit::dir" and "OnLeft".
int32_t RegisterFlyingFunctions(ScriptHost* host);
