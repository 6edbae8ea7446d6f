// The phases of a generation that place settlements and objects: towns and
// villages, the import of settlement templates, the influence map, game
// objects, trees and shipyards. RunTemplate and the command file call them
// in their fixed order.
//
// Two families meet here. The settlement side (the template library, the
// players' towns and villages, race areas, game objects) and the terrain
// side (influence map and water mask, trees, shipyards) call each other
// only through the functions below, all taking the generator state.
#pragma once

#include <cstdint>
#include <vector>

class NoiseLayer;
class TemplateReader;
struct RmPoint;

// --- Settlements: template library, towns and villages, race areas ---

const char* PlaceTownsAndVillages(TemplateReader* state);
const char* ImportMapObjects(TemplateReader* state, int32_t templateIndex, int32_t x, int32_t y, int32_t player);
const char* TestPlace(TemplateReader* state, NoiseLayer* layer, int32_t id, int32_t x, int32_t y, int32_t player);
void RunPlaceGameObjects(TemplateReader* state, NoiseLayer* grid);
// The map point of every object of each used slot's village template, then
// of its town template (slot order): the seeds of the influence map.
void CollectSlotBuildingPoints(TemplateReader* state, std::vector<RmPoint>* points);
// The race (0 Gaul, 1 Rome) whose area holds the map point.
int32_t QueryRaceArea(TemplateReader* state, int32_t x, int32_t y);
// Stamps the library template named exactly `name` on the finished map at
// (x, y) for the 1-based player, creating its objects and levelling the
// ground; null or the library's error name.
const char* PlaceSettlementByName(TemplateReader* state, const char* name, int32_t x, int32_t y, int32_t player);
// Takes the map's heights into the shared height-edit buffers before a run
// of settlement placements on the finished map.
void SnapshotHeights(TemplateReader* state);

// --- Terrain: influence map and water mask, trees, shipyards ---

const char* BuildInfluenceMap(TemplateReader* state, NoiseLayer* heights);
// True when the point is acceptable for the influence limit; may move it.
bool DescendInfluence(TemplateReader* state, int32_t* x, int32_t* y, int32_t limit);
// Raises the influence around a map point (start value, fall-off per cell).
void StampInfluence(TemplateReader* state, int32_t x, int32_t y, int32_t start, int32_t fade);
// 1 when the 32-unit cell holding the map point is water, else 0.
int32_t IsWaterCell(TemplateReader* state, int32_t x, int32_t y);
void PlaceTrees(TemplateReader* state, NoiseLayer* layer, float threshold, float density, int32_t infMax, int32_t r1,
                int32_t r2);
const char* PlaceShipyards(TemplateReader* state);
