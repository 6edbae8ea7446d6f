// The terrain brush's paint step, apart from the tool window: terrain
// layers painted into the 64-unit terrain-type cells with the water rules
// (water is always fringed with shore: painting water lays shore first and
// deepens only cells amid water; painting anything else turns nearby deep
// water into shore; painting a single water-type layer levels the ground
// to 0 and clears the decorations), then the fix-ups of the map (template
// settlements, passability, objects on the wrong ground) and the repaint.
//
// Layer 13 is deep water ("water" below) and 12 shallow water ("shore").
// The brush is a disc of R = 0, 1, 2, 3 or 5 cells (size index 4 gives 5)
// around the cell whose centre is (x + 32, y + 32), visited dx outer, dy
// inner, from -R to R.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/geometry.h"

class CBrowseable;
class CRandomBase;
class CZNMap;
class CZNTerrainType;
class SettlementTemplateLibrary;

constexpr int32_t kShoreLayer = 12;
constexpr int32_t kWaterLayer = 13;
constexpr int32_t kWaterType = 4;
constexpr int32_t kMaxPaintLayers = 16;

inline int32_t TerrainBrushRadius(int32_t size) { return size == 4 ? 5 : size; }
// The nearest multiple of 64: (p + 32) - ((p + 32) mod 64).
int32_t RoundToTerrainCell(int32_t p);

// What a terrain tool paints.
struct TerrainPaint {
  int32_t layer = -1;      // single-layer mode's layer; the last one picked
  int32_t groupType = 0;   // 0: single-layer mode; else the type painted
  std::vector<int32_t> layers;  // group mode's layers, table order, at most 16
};

// The paint of a palette item's ids (up to 80): one id paints that layer;
// more paint the group of the first id's type, except the water type,
// which paints water alone. The list keeps the valid layers (0..15) once
// each, in table order. An empty list paints nothing (layer -1).
TerrainPaint TerrainPaintFromList(const int32_t* ids, int32_t count, const CZNTerrainType* table);
// Every layer of the table with the type, in table order.
std::vector<int32_t> LayersOfType(const CZNTerrainType* table, int32_t type);

struct TerrainPaintResult {
  TRect changed;  // map units, clipped to the map
  TRect screen;   // screen space (before the view's clip)
};

// One paint step at the stroke point (x, y). `shift` is the Shift key;
// `random` draws the layer of each cell in group mode (the game's generator);
// `library` re-stamps template settlements (null: none). Objects on the
// wrong ground are deleted. With a view, the screen rectangle is re-rendered
// and invalidated.
TerrainPaintResult PutTerrainPixel(CZNMap* map, const TerrainPaint& paint, int32_t brushSize, int32_t x,
                                   int32_t y, bool shift, CRandomBase* random, SettlementTemplateLibrary* library);

// The status line: "Terrain [ %s1 ]" with the layer's name, or
// "Terrain type [ %s1 ]" with the group's type name (its number outside
// 1..6), through the game's translation.
std::string TerrainStatusText(const TerrainPaint& paint, const CZNTerrainType* table);
const char* TerrainTypeName(int32_t type);

// The palette's layer lists, for the search below: the ids of an item, or
// null for an item that carries none.
using PaletteLayers = std::function<const std::vector<int32_t>*(CBrowseable* item)>;
struct PaletteMatch {
  CBrowseable* group = nullptr;
  CBrowseable* entry = nullptr;
};
// Under the palette's "Terrains" item: the first child whose list holds
// the layer, and its first child whose first id is the layer (entry null
// when there is none).
PaletteMatch FindTerrainInPalette(CBrowseable* terrains, int32_t layer, const PaletteLayers& layersOf);
// The first child of "Terrains" whose first id has the type, or null.
CBrowseable* FindTerrainGroupInPalette(CBrowseable* terrains, int32_t type, const PaletteLayers& layersOf,
                                       const CZNTerrainType* table);
