// Terrain finishing: the float layers of a generation become the map's own
// grids. Roads between towns and villages are raised in the height layer,
// the layer is written into the 8-bit height grid (never rising more than 21
// a cell southwards), mountain ridges are raised as jittered pyramids, and
// terrain types are painted from heights and noise with shore bands around
// deep water. The flat map of the empty template is made here too.
//
// Ridges keep clear of every settlement already on the map: a segment is
// dropped when any point of it comes within kRidgeKeepClear of a player's
// town or village point, or within kRidgeKeepClearOther of any other
// settlement or building. The finished map removes units that stand on
// blocked ground, so a ridge over a town would take the town's units with
// it. A ridge raises ground up to about 1150 units from its line and a
// settlement's units stand within about 300 of its centre, so the smaller
// distance for the others still spares their units while leaving most of
// the map's mountains in place.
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
// The least distance in map units between a drawn ridge segment and a
// player's town or village point, and any other settlement's point.
constexpr int32_t kRidgeKeepClear = 2304;
constexpr int32_t kRidgeKeepClearOther = 1536;
// A point ridges keep clear of, with the least distance they keep.
struct RidgeClearPoint {
  int32_t x = -1;
  int32_t y = -1;
  int32_t distance = kRidgeKeepClear;
};
// floor of the distance in map units from (x, y) to the nearest point of the
// segment (its end points included), in exact integer arithmetic for
// coordinates within +-2^30 (map units are far inside).
uint64_t SegmentDistance(const RmSegment& segment, int32_t x, int32_t y);
// The points ridges keep clear of: the town and village points of the eight
// slots with a player (kRidgeKeepClear), then every settlement on the map
// (its central building's position; each of its buildings when it has no
// central one) and every building that belongs to no settlement
// (kRidgeKeepClearOther).
std::vector<RidgeClearPoint> RidgeKeepClearPoints(const CZNMap* map, const RaceSlot* slots);
// Draws the ridge segments in order, dropping each that comes closer to one
// of `keepClear` than that point's distance (points with a negative
// coordinate stand for none); marks raised ground as mountain. Returns the
// number of segments drawn.
int32_t ApplyMountains(CZNMap* map, CRandomBase* rng, const std::vector<RmSegment>& ridges,
                       const std::vector<RidgeClearPoint>& keepClear);
void PaintTerrainByHeight(CZNMap* map, const NoiseLayer* layer, uint32_t base, int32_t count, float low, float high,
                          bool flat);
void PaintTerrainByNoise(CZNMap* map, const NoiseLayer* layer, float low, float high, CRandomBase* rng);
void SpreadTerrainBorder(CZNMap* map, uint32_t newType, uint32_t ofType, int32_t radius);
void RecomputeLight(CZNMap* map);
