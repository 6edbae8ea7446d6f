// Height editing and terrain light.
//
// Heights (0..255) and light (0..31, 16 neutral) are 8-bit values per
// 32-unit cell in the terrain's grids. An edit copies the heights into a
// process-wide work buffer (1024 x 1024 cells, the largest map), writes the
// wanted heights and marks (0 untouched, 1 fixed, 255 changed or released),
// lets AdjustHeights limit every slope between neighbouring cells to 20 and
// commits the result, with the water fix-up of terrain types around raised
// ground (types 12 and 13 are water, 13 deep; raised water becomes 11).
// Light is then derived from the heights: ComputeLight is the standard
// model, PreLit and RayOfLight the directional ones of the script functions.
//
// Rectangles are map units, inclusive, and are clamped to the map.
// Main thread only.
//
// The editor's brushes end each step with two object fix-ups declared at
// the end: objects left standing on the wrong ground go
// (RemoveMisplacedObjects), and settlements whose ground comes from a
// template get it stamped again (RestampSettlementsNear). The editor lies
// above the game, so both reach it through MapEditHooks and a template
// library interface that it fills.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geometry.h"
#include "game/map/map_edit_hooks.h"
#include "game/map/zn_grid.h"

class CZNMap;
class CZNMapObj;

// Copies the map's heights into the work buffer and zeroes the marks.
void SnapshotHeights(CZNMap* map, uint8_t** heightsOut, uint8_t** marksOut);
// The smoothing pass; the rectangle grows to everything it changed.
void AdjustHeights(CZNMap* map, TRect* rect);
void ProcessQueue(CZNMap* map, TRect* rect);
// Writes the work buffer back over the rectangle; with water, fixes the
// terrain types around raised ground (and the rectangle grows to them).
void CommitHeightEdits(CZNMap* map, TRect* rect, bool withWater);
// Sets the rectangle to one height and runs the whole chain, light included.
void FlattenTerrain(CZNMap* map, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    int32_t height, TRect* rectOut);

// Standard light over a rectangle: 16 on the last column and row, else
// min(max(h - (right + lower) / 2 + 16, 0), 21).
void ComputeLight(const ZNGrid32x8& heights, ZNGrid32x8* light, int32_t left, int32_t top,
                  int32_t right, int32_t bottom);
// Directional light models; a zero direction changes nothing and answers
// "BADPARAMS" (the script function reports it as a script error).
const char* PreLit(const ZNGrid32x8& heights, ZNGrid32x8* light, const TRect& rect,
                   int32_t ambient, int32_t dx, int32_t dy, int32_t dz);
const char* RayOfLight(const ZNGrid32x8& heights, ZNGrid32x8* light, const TRect& rect,
                       int32_t ambient, int32_t dx, int32_t dy, int32_t dz);

// Terrain tests on 64-unit cells of the map's terrain types.
bool IsWaterSurrounded(const CZNMap* map, int32_t x, int32_t y);
bool NearDeepWater(const CZNMap* map, int32_t x, int32_t y);

// The rounded-up distance (the smallest n with n * n >= dx * dx + dy * dy)
// for offsets -10..10; 0xFF outside.
uint8_t RoundedDistance(int32_t dx, int32_t dy);
// True when every terrain cell at rounded-up distance 1 to 4 (64-unit
// steps) from the point that lies inside the map holds 12 or 13.
bool IsAmidWater(const CZNMap* map, int32_t x, int32_t y);
// Zeroes the decor cells of the rectangle (clipped to the map) and
// rebuilds passability there.
void ClearDecorsInRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The object fix-ups delete through the editor's MapEditHooks
// (map_edit_hooks.h) when it fills them; without them an object is taken
// off the map, its passability restored and deleted, and a settlement is
// deleted from the map's table with its buildings.

// Objects in `rect` (areas and objects whose class names a settlement
// template excepted) whose class's "water_unit" disagrees with the ground
// under them (a water unit off deep water, anything else on it) are
// deleted; a central building takes its whole settlement along. The screen
// boxes of those with a visual are united with *screenRect (an empty one,
// right < left, takes the first box as it is). Answers how many went.
int32_t RemoveMisplacedObjects(CZNMap* map, const TRect& rect, TRect* screenRect);

// The settlement templates the editor places (its template library).
class SettlementTemplateLibrary {
 public:
  virtual ~SettlementTemplateLibrary() = default;
  virtual int32_t TemplateCount() const = 0;
  // The bounding box of the footprints of the template's shipyards (classes
  // deriving from "BaseShipyard"), relative to the template's position;
  // false when it has none.
  virtual bool ShipyardFootprintBox(int32_t index, TRect* box) const = 0;
  // Stamps the ground of the named template again at the point for the
  // player, creating no objects, and refreshes the view there.
  virtual void Restamp(const std::string& templateName, int32_t x, int32_t y, int32_t player) = 0;

  // E: half the larger of the width and 1.42 times the height of the
  // biggest shipyard box over the templates; computed on first use.
  int32_t RestampReach();

 private:
  int32_t m_reach = -1;
};

// Every building standing in `rect` grown by the library's reach whose
// class names a settlement template ("importsettlement") gets that template
// stamped again at its position for its owner. When there was any, *rect
// grows by the reach on every side and the answer is true. A null library
// or map does nothing.
bool RestampSettlementsNear(CZNMap* map, TRect* rect, SettlementTemplateLibrary* library);
