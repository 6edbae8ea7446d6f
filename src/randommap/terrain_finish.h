// Terrain finishing: the float layers of a generation become the map's own
// grids. Roads between towns and villages are raised in the height layer,
// the layer is written into the 8-bit height grid (never rising more than 21
// a cell southwards), mountain ridges are raised as jittered pyramids, and
// terrain types are painted from heights and noise with shore bands around
// deep water. The flat map of the empty template is made here too.
#pragma once

#include <cstdint>
#include <vector>

class CRandomBase;
class CZNMap;
class NoiseLayer;
struct RaceSlot;
struct RmSegment;

enum : uint32_t {
  kTerrainMountain = 6,
  kTerrainBeach = 9,
  kTerrainShallow = 12,
  kTerrainDeepWater = 13,
  kTerrainUnassigned = 15,
};

void MakeFlatMap(CZNMap* map);
void RaiseRoad(NoiseLayer* layer, const CZNMap* map, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float level,
               int32_t halfWidth);
void WriteHeights(const NoiseLayer* layer, CZNMap* map);
void RaiseCone(CZNMap* map, int32_t x, int32_t y, int32_t h);
void DrawMountainRidge(CZNMap* map, CRandomBase* rng, int32_t x1, int32_t y1, int32_t h1, int32_t x2,
                       int32_t y2, int32_t h2);
// Returns the number of segments drawn (the others lie too close to a town
// or village of a player).
int32_t ApplyMountains(CZNMap* map, CRandomBase* rng, const std::vector<RmSegment>& ridges,
                       const RaceSlot* slots);
void PaintTerrainByHeight(CZNMap* map, const NoiseLayer* layer, uint32_t base, int32_t count, float low, float high,
                          bool flat);
void PaintTerrainByNoise(CZNMap* map, const NoiseLayer* layer, float low, float high, CRandomBase* rng);
void SpreadTerrainBorder(CZNMap* map, uint32_t newType, uint32_t ofType, int32_t radius);
void RecomputeLight(CZNMap* map);
