// Neutral shipyards along the shores of a random map.
//
// PlaceShipyards (random_map_phases.h) splits the finished terrain into land
// and water regions of 64-unit cells (terrain type 13 is water), turns lakes
// and islands smaller than "MinLakeIslandArea" cells into their surroundings,
// collects the shore between every land region and every water region it
// touches, and places shipyards along the longest shores first: of the race
// of their area when one fits, else of the other race, kept apart by the
// "SYMinDist..." constants. Ships must reach the sea from every shipyard:
// on a map whose water reaches its edge, water points on an inland lake do
// not fit, and a spot is passed over when the harbour's ground (painted on
// the terrain types beforehand and put back) would leave its launch no deep
// water of the open sea within reach, or only a pocket closed by shallows
// and the map's blocked rim, or would close such a pocket around a
// shipyard placed before. Every shipyard must be one a winner can take: on
// ground a player's stronghold stands on (walking, shallows parting
// grounds), or launching onto a sea (deep water joined clear of the rim;
// water meeting the map's edge in several places makes several) that a
// shipyard on such ground launches onto too, so that its ferry sails
// there. Whether a shipyard qualifies may hang on one placed after it, so
// the placement is rehearsed first on a copy of the generator, with ground
// painted and put back, leaving out the spots of unreachable shipyards
// until none is left; the real placement then places what the last
// rehearsal chose, and a map that needed no leaving out comes out as
// before. Labels in TemplateReader::RegionGrid:
//   0 / 1            water / land not yet labelled
//   0x4000 - 0x7FFF  water regions, 0x8000 - 0xBFFF land regions
//   0xC000 and up    shore cells, one number per shore
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "randommap/bitmap_template.h"

class CZNScriptClass;
class TemplateReader;

constexpr uint16_t kWaterRegionFirst = 0x4000;
constexpr uint16_t kLandRegionFirst = 0x8000;
constexpr uint16_t kShoreFirst = 0xC000;

// Fills the Gaul and Rome shipyard lists from the registered classes that
// derive from "BaseShipyard" (names beginning with "G" and "R").
void CollectShipyardClasses(TemplateReader* state);
// Labels RegionGrid from the map's terrain types and marks in SeaRegions
// the water regions that touch the map's edge (none on a map of lakes
// alone); false (logged) when a kind has more regions than its label range
// holds.
bool LabelRegions(TemplateReader* state);
// The shores of the labelled grid: (land label, water label) -> the cells
// (column, row) that join it, in raster order. A cell joins the shore of its
// right neighbour, else that of its lower one; the last row and column join
// none.
using ShoreMap = std::map<std::pair<uint16_t, uint16_t>, std::vector<RmPoint>>;
ShoreMap CollectShores(const TemplateReader* state);
// The first shipyard class that fits at the map point (64 column, 64 row):
// none within 768 units of the map's edge; candidates of the point's race
// area first.
CZNScriptClass* FindShipyardClass(TemplateReader* state, int32_t column, int32_t row);
// True when every entity point of type 5 lies on a water region and every
// one of type 6 on a land region (shore cells are neither, cells off the
// grid fail); false for a class without an entity. On a map with open sea
// the water points must lie on it: a ship launched on an inland lake
// reaches nobody, and the harbour's ground would fill a lake's narrow
// shore.
bool ShipyardFitsAt(TemplateReader* state, CZNScriptClass* cls, int32_t x, int32_t y);
// IntSqrt of the squared distance; INT32_MAX beyond 2^30 on either axis.
int32_t PointDistance(const RmPoint& point, int32_t x, int32_t y);
