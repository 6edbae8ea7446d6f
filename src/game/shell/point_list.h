// PointList: map points that keep a minimum distance from each other, with
// a weighted random choice that prefers points near a position (buildings'
// exit, entry, fire and smoke points). It reports the persistent base's
// class name.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "persist/persistent.h"

class CLcgRandom;

class PointList : public CZNPersistent {
 public:
  explicit PointList(int32_t minDistance = 0) : m_minDistance(minDistance) {}

  // 1 when added; 0 when an existing point lies at a distance not greater
  // than the minimum distance (integer square roots).
  int32_t AddPoint(int32_t x, int32_t y);
  // A point drawn with weights falling as the fourth power of the distance
  // to p (one draw in 0..10000 from `random`, the game's sync generator
  // when null). An empty list answers (0, 0) without drawing.
  TPoint PickPoint(const TPoint& p, CLcgRandom* random = nullptr) const;
  // The first nearest point; (0, 0) for an empty list.
  TPoint FindNearest(int32_t x, int32_t y) const;
  // Section "point_list": "count" (checked against the bytes left), each
  // point, then "mindist". Loading empties the list first.
  void Persist(CZNPersistStream* stream) override;

  const std::vector<TPoint>& Points() const { return m_points; }
  int32_t GetMinDistance() const { return m_minDistance; }

 private:
  std::vector<TPoint> m_points;
  int32_t m_minDistance;
};
