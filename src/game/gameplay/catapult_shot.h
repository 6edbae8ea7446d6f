// The catapult's stone: a map object that flies a parabola over the
// terrain, leaves a fire trail, casts a shadow and on impact hands the point
// to the hit resolution.
//
// The height over the ground distance t flown is h(t) = A t^2 + B t + C,
// starting with slope 2 at the catapult's height and ending at the
// destination's terrain height; the stone covers 10 map units of ground per
// 100 game-time ms on thread 51, so it lives floor(D / 10) + 1 ticks (the
// first one 1 ms after Init). A, B, C, D and X are IEEE single precision,
// computed as written. A shot whose destination is its start (D = 0)
// impacts at its first tick. The stone deletes itself, and its shadow with
// it, at the impact. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/map_obj.h"

class CZNCatapultShot : public CZNMapObj {
  DM_DECLARE_CLASS(CZNCatapultShot, CZNMapObj)

 public:
  CZNCatapultShot() = default;  // the loading form
  // A stone of class "Gule" (none when undefined) from (srcX, srcY + z) to
  // (destX, destY) for the catapult's class; the shadow ("Gule_shadow") is
  // made at once. The creator then calls Init.
  CZNCatapultShot(int32_t srcX, int32_t srcY, int32_t z, int32_t destX, int32_t destY, CZNScriptClass* catapult);
  // Deletes the shadow.
  ~CZNCatapultShot() override;

  // Placed at Src, animation 0 in place, thread 51 one ms ahead.
  void Init() override;
  void OnAnimEnd() override;
  // The map object's SetPos; a stone without a visual makes one once its
  // drawn point (lifted by the flight height) comes near the view; the
  // shadow moves along.
  void SetPos(const TPoint& p, bool markDirty, bool updateVisual) override;
  // The visual at the stone's place, its first layer lifted by the height.
  void UpdateVisual() override;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return CZNMapObj::GetThreadCount() + 1; }
  // Section "CatapultShot": the catapult class's name, the map object part,
  // then "Shadow", "A", "B", "C", "D", "X", "Src", "Dest", "FireSteps".
  void Persist(CZNPersistStream* stream) override;

  // The height over the ground at ground distance t.
  float HeightAt(float t) const { return A * t * t + B * t + C; }
  // The point at ground distance X along the flight (Src when D is 0).
  TPoint PointAt(float t) const;

  float A = 0, B = 0, C = 0, D = 0, X = 0;
  TPoint Src{-1, -1};
  TPoint Dest{-1, -1};
  uint8_t FireSteps = 0;
  uint16_t Shadow = 0xFFFF;
  CZNScriptClass* catapultClass = nullptr;

 private:
  void FlightTick(ThreadRecord* record);
  void Impact();
};

// Enters CZNCatapultShot (class id 86) in the persistent class registry.
void RegisterCatapultShotClasses();
// The splash damage of the catapult's class around the point (the hit
// resolution's ApplySplashDamage); impacts are counted for the tests and
// the tool.
void CatapultImpact(CZNScriptClass* catapult, int32_t x, int32_t y);
int32_t CatapultImpactCount();
