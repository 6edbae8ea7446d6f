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

class CBitmap;
class CDC;
class TransitionMasks;
struct ShadeTables;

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

  // Height at a point: the cell value at multiples of 32, else bilinear
  // between the cell and its right, lower and lower right neighbours (the
  // cell itself beyond the last column or row). Points outside the grid are
  // clamped into it.
  int32_t GetHeight(int32_t x, int32_t y) const;

  // Section "terain": "rcview", "rcmap", "frame", then the grids "height",
  // "light", "transitions", "terrain". Loaded grids must cover the map
  // rectangle ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream) override;

  // The cached image and rendering (the map view's half, in
  // game/view/terrain_cache.cpp). The image is pixel kind 3 and shows
  // cacheRect of screen space; it follows the viewport, keeping the pixels
  // that stay visible and rendering only what is exposed.

  // Makes (or moves) the cache for a new viewport.
  void SetViewRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Re-renders a screen rectangle of the cache (left and right widen to
  // multiples of 4; outside the cache nothing happens).
  void RenderRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Blits the cache with its top-left at (cacheRect.left as 16-bit signed,
  // cacheRect.top as 16-bit unsigned).
  void Draw(CDC* dc);
  // Loads the 56 transition masks and computes the animated ones.
  void LoadTransitionMasks();
  // One step of the terrain animation (thread 55).
  void Animate();
  // Frees the cache, the masks and the shading tables.
  void FreeRendering();

  TRect cacheRect{0, 0, -1, -1};  // screen rectangle of the cached image
  uint32_t frame = 0;             // animation steps taken
  ZNGrid32x8 heights;
  ZNGrid32x8 light;
  ZNGrid64x4 types;
  ZNGrid64x4 transitions;
  TRect mapRect{0, 0, -1, -1};
  CBitmap* cacheImage = nullptr;
  TransitionMasks* masks = nullptr;
  ShadeTables* shades = nullptr;
  uint32_t lastPaintCount = 0;  // the map window's paint count at the last step
};
