// Laying a formation's shape on the map and matching units to slots.
//
// RotateLocks turns every slot's orig onto the map at the sample point
// facing the march (x87 extended precision, truncated). The collision
// system then fills path distances from the centre cell over the
// passability grid within the clip radius (gates that block the hero
// closed for the fill and opened after it) and moves every slot that is
// blocked, unreachable or already taken to the best free cell. BestAssign
// gives every unit the slot of its class whose offset from the slots'
// centroid is nearest its own offset from the army's centroid, so the army
// keeps its inner order through turns. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNFormObj;
class CZNGate;
class CZNUnit;
struct TZNFormLock;

// sample = P + the orig turned so that -y points along D and +x to its
// right. D must not be (0, 0).
void RotateLocks(const std::vector<TZNFormLock*>& locks, TPoint p, TPoint d);

// Gates within 1600 of P or of the hero that are hostile to the hero, or
// shut and impassable: their pass lines are closed and they are listed.
void CollectBlockingGates(TPoint p, const CZNUnit* hero, std::vector<CZNGate*>* list);

// One placement's distance grid over 16 x 16 map-unit cells.
class TZNFormUnitCollisionSystem {
 public:
  static constexpr int32_t kFree = 0x7FFFFFFF;
  static constexpr int32_t kBlocked = int32_t(0x80000000u);

  // Moves the locks' samples off unavailable cells around centre c within
  // radius r (map units). Nothing without a map or a lock.
  void ComputeCollidedRect(TPoint c, int32_t r, const std::vector<TZNFormLock*>& locks,
                           const CZNFormObj* traceTo = nullptr);

  // The parts, public for tests.
  void ComputeDistances();
  void FindNearestLock(const std::vector<TZNFormLock*>& locks, const CZNFormObj* traceTo);
  // The best cell near sample cell (a, b) in the cell rectangle, or false.
  bool FindBestCell(int32_t a, int32_t b, int32_t l, int32_t t, int32_t r, int32_t bt, int64_t* score,
                    TPoint* cell) const;
  TPoint FindNearestCell(TPoint sample, TPoint unitPos) const;
  int32_t& At(int32_t cx, int32_t cy) { return grid[size_t(cy - top) * size_t(width) + size_t(cx - left)]; }
  int32_t At(int32_t cx, int32_t cy) const { return grid[size_t(cy - top) * size_t(width) + size_t(cx - left)]; }

  std::vector<int32_t> grid;
  int32_t left = 0, top = 0, right = -1, bottom = -1, width = 0;
  TPoint centre{0, 0};
  int32_t radiusCells = 0;
};

// Gives each unit the nearest free lock of its class (locks whose unit is
// null, matched by `cls`); units without a lock left get none.
void BestAssign(const std::vector<CZNUnit*>& units, TPoint armyCentroid, const std::vector<TZNFormLock*>& locks,
                TPoint sampleCentroid);
void AssignNearest(const std::vector<CZNUnit*>& group, TPoint armyCentroid, std::vector<TZNFormLock*>* candidates,
                   TPoint sampleCentroid);
