// The terrain object's grid half: the height, light, terrain-type and
// transition grids of the map and the height query every subsystem asks.
// The cached terrain image, transition masks, rendering and the animation
// thread belong to the map view and are added to this class there.
//
// Grids cover the map rectangle: heights 0..255 and light 0..31 (16
// neutral) per 32-unit cell; terrain types 0..15 (an index into the game's
// terrain type table) and transitions per 64-unit cell.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "game/map/zn_grid.h"
#include "persist/threadable.h"

class CZNTerrain : public CZNThreadable {
 public:
  // The loading form: no manager, empty grids.
  CZNTerrain() = default;
  // Zero-filled grids over the rectangle (inclusive edges), on the game's
  // real-time thread manager when one is installed.
  CZNTerrain(int32_t left, int32_t top, int32_t right, int32_t bottom);
  ~CZNTerrain() override;

  // Schedules the terrain animation.
  virtual void Start();
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 2; }

  // Height at a point inside the map rectangle: the cell value at multiples
  // of 32, else bilinear between the cell and its right, lower and lower
  // right neighbours (the cell itself beyond the last column or row).
  int32_t GetHeight(int32_t x, int32_t y) const;

  // Section "terain": "rcview", "rcmap", "frame", then the grids "height",
  // "light", "transitions", "terrain". Loaded grids must cover the map
  // rectangle ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream) override;

  TRect cacheRect{0, 0, -1, -1};  // screen rectangle of the cached image
  uint32_t frame = 0;             // animation steps taken
  ZNGrid32x8 heights;
  ZNGrid32x8 light;
  ZNGrid64x4 types;
  ZNGrid64x4 transitions;
  TRect mapRect{0, 0, -1, -1};
};
