// The cooperative path: wraps a stepping path and, before handing out each
// next point, looks for other units standing too close to it. A blocked
// step waits 50, 75 and 100 game-time units where the unit stands, then
// side-steps across the walking direction; it gives up waiting at once
// when the obstacle stands still, and on each blocked call with chance 1 in
// 7 drawn from the game's synchronised generator.
#pragma once

#include <cstdint>
#include <vector>

#include "game/movement/path.h"

class CRandomBase;
class CZNUnit;
class MapSlotObj;

class CZNPathCoop : public CZNPath {
  DM_DECLARE_CLASS(CZNPathCoop, CZNPath)

 public:
  static constexpr int32_t kGiveUp = 666;
  static constexpr int32_t kMargin = 40;

  CZNPathCoop() = default;
  // Takes ownership of the inner path.
  CZNPathCoop(CZNPath* innerPath, CZNUnit* walker) : inner(innerPath), owner(walker) {}
  ~CZNPathCoop() override { delete inner; }
  CZNPathCoop(const CZNPathCoop&) = delete;
  CZNPathCoop& operator=(const CZNPathCoop&) = delete;

  int32_t NextPoint(TPoint* out, int32_t* duration) override;
  // Nothing while the step handed out was a wait.
  void Advance() override;
  void GetEndPoint(TPoint* out) override;
  int32_t GetRemaining() override { return inner ? inner->GetRemaining() : 0; }
  void Halt() override {
    if (inner) inner->Halt();
  }
  int32_t GetStepLength() override { return inner ? inner->GetStepLength() : 0; }
  int32_t GetResultCode() override { return inner ? inner->GetResultCode() : kRouteNone; }
  CZNSPath* GetSPath() override { return inner ? inner->GetSPath() : nullptr; }
  // int32 "retrytime", object pointers "path_media" and "owner"; objects of
  // other classes are "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;

  // Moves P to the cheapest of five points across the walking direction
  // (a quarter step apart) that is on the map, passable with a passable
  // midpoint and of the unit's kind of terrain.
  void SideStep(TPoint* p, const TPoint& s, const std::vector<MapSlotObj*>& blockers);

  CZNPath* inner = nullptr;
  CZNUnit* owner = nullptr;
  int32_t retrytime = 0;
};

// How far the worst of the blockers overlaps a unit of radius rOwn standing
// at c: the largest blocker radius + rOwn - Dist(c, blocker), at least 0
// (Dist the whole-unit distance, at most 65535). SideStep's crowd cost.
int32_t CrowdOverlap(const TPoint& c, const std::vector<MapSlotObj*>& blockers, int32_t rOwn);

// The generator of the paths' draws: the game's synchronised one, or the
// one set here (tests and tools; null returns to the game's).
CRandomBase* GetPathRandom();
void SetPathRandom(CRandomBase* random);

// The terrain type at the map point; a point off the map reads the nearest
// edge cell; 0 without terrain.
uint32_t TerrainTypeAt(int32_t x, int32_t y);
constexpr uint32_t kTerrainWater = 13;
constexpr uint32_t kTerrainShallowWater = 12;
