// CZNCatapult: a siege engine that a crew builds on the spot and mans.
//
// How it fits together: a catapult is a building with a settlement of its
// own, made for it by Place, whose garrison is the crew. It is placed
// unbuilt (health 1, flag kMapObjUnbuilt, a build frame shown) and the
// class script raises its health while the crew works, then calls SetBuilt.
// From then on the class script turns it (RotateTo, action 7) and fires
// (Attack, action 2): each is a latent call that parks the command script
// until the animation steps in OnAnimEnd resume it; the stone leaves at the
// launch point (entity type 3) of the facing when the attack animation plays
// its sound. The crew's number sets the wait between shots (AttackWait);
// the catapult dies with its last crew member, and its death kills the crew.
// Deleting the catapult deletes its settlement.
//
// Facing: with k entity directions (the entity's "variations"), the facing
// index of a vector (x, y) is (DirectionFromVector(x, -y) + k / 2) mod k:
// the pictures face away from the direction vector. Image column and launch
// point follow the facing index.
//
// Shared values (section GamePlay of g_constIni): "CatapultBaseFireRate"
// (20) and "CatapultAddFireRate" (10) read by each constructor and on
// loading; "CatapultBuildSight" (600) and "CatapultVariationRadius" (64) at
// each use. Game-time ms; map units. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/building.h"

class ScriptHost;

// dwFlags bit of an unbuilt catapult (mirrored in its slot cell's union):
// the animation thread leaves its visual alone, which shows the build frame.
constexpr uint32_t kMapObjUnbuilt = kMapObjNoAnimVisual;

class CZNCatapult : public CZNBuilding {
  DM_DECLARE_CLASS(CZNCatapult, CZNBuilding)

 public:
  // The loading form.
  CZNCatapult() = default;
  // Unbuilt, build frame 0, no attack or rotation, no target; the fire
  // rates read.
  explicit CZNCatapult(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Leaves its settlement and deletes it from the map's table.
  ~CZNCatapult() override;

  // A new catapult of the script class "Catapult" for player 0..15 at
  // (x, y), in a settlement of its own (no building deletion, no repair
  // thread), with health 1. Null, with a log line, for a player outside
  // 0..15, a missing class or registry, or no free settlement index.
  static CZNCatapult* Place(int32_t x, int32_t y, int32_t player);

  // --- Overrides ---
  // Section "Catapult": the building, then Built, BuildFrame, Attack,
  // Rotate, RotateFirstRun, AttackFirstRun, target, lastfoodsearch.
  // A loaded Built outside 0..1 is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  CZNMapObj* Clone() override;
  void OnAnimEnd() override;
  void PlayAnimSound() override;
  void UpdateVisual() override;
  // The facing index (see the note above).
  int32_t GetDirection() override;
  void Delete() override;
  bool Damage(int32_t amount) override;
  void Die() override;
  bool IsDead() const override { return health == 0; }
  bool IsCommandEnabled(int32_t id) const override;
  void UpdateDamageState() override {}
  void OnUnitLeftSettlement(uint16_t unit) override;

  // --- Building and the crew ---
  void SetBuilt();
  bool IsBuilt() const { return Built != 0; }
  // BuildFrame = (F - 2) * (M - n - 1) / (M - 1) + 1 with M the class's
  // "maxhealth" and F the frame count of the current animation; frame 1
  // when M is 1 or less.
  void SetBuildFrame(int32_t n);
  // Units in the garrison (0 without settlement or holder).
  int32_t CrewCount() const;
  // The crew's food search: allowed when more than 499 ms passed since the
  // last fruitless one, which MarkFoodSearch stamps.
  bool CanSearchFood() const;
  void MarkFoodSearch();

  // --- Aiming and firing ---
  // The facing index of the vector from the catapult to p.
  int32_t FacingToward(const TPoint& p) const;
  // The current facing index.
  int32_t Facing() const;
  // Starts a rotation toward p (action 7); true when the caller must park
  // its script until the rotation resumes it.
  bool StartRotation(const TPoint& p);
  // Starts an attack at p (action 2); true when the caller must park.
  bool StartAttack(const TPoint& p);
  // Creates the stone toward Attack from the launch point of its facing
  // (the catapult's position when the entity has no such point).
  void FireShot();
  // Milliseconds before the next attack (0 with no crew or no rate).
  int32_t AttackWait() const;
  // The enemy building in range of highest "target_priority"; null none.
  CZNBuilding* BestTarget() const;
  // Where to aim at o (see the .cpp); (0, 0) for a null object.
  TPoint GetPointOnTarget(const CZNScriptObj* o) const;
  // A flight vector of length about 1000 away from the nearest enemy tower
  // or outpost in sight, else a random one; (0, 0) when both random parts
  // are 0.
  TPoint CalcEscapeDirection() const;

  // --- Fields, in save order ---
  int32_t Built = 0;
  int32_t BuildFrame = 0;
  TPoint Attack{-1, -1};
  TPoint Rotate{-1, -1};
  int32_t RotateFirstRun = 1;
  int32_t AttackFirstRun = 1;
  uint16_t target = 0xFFFF;
  uint32_t lastfoodsearch = 0;

  // The fire rates (not saved: read again on loading).
  int32_t baseFireRate = 20;
  int32_t addFireRate = 10;

 private:
  void ReadFireRates();
  void RotationStep();
  void AttackStep();
  // The flag bit and the slot cell's union.
  void SetUnbuiltFlag(bool on);
  // The common end of SetBuilt and Die.
  void ShowBuilt();
  bool m_dying = false;
};

// A random point within "CatapultVariationRadius" of p (synchronised
// generator), clamped to the map; p itself for a radius below 1.
TPoint GetCatapultAttackPoint(const TPoint& p);

// Registers class id 85 and the "CZNCatapult" engine class.
void RegisterCatapultClasses();
// The catapult script functions (PlaceCatapult, Catapult::...).
int32_t RegisterCatapultFunctions(ScriptHost* host);
