// The phases of a generation that place settlements and objects: towns and
// villages, the import of settlement templates, the influence map, game
// objects, trees and shipyards. RunTemplate and the command file call them
// in their fixed order.
#pragma once

#include <cstdint>

class NoiseLayer;
class TemplateReader;

const char* PlaceTownsAndVillages(TemplateReader* state);
const char* ImportMapObjects(TemplateReader* state, int32_t templateIndex, int32_t x, int32_t y, int32_t player);
const char* BuildInfluenceMap(TemplateReader* state, NoiseLayer* heights);
// True when the point is acceptable for the influence limit; may move it.
bool DescendInfluence(TemplateReader* state, int32_t* x, int32_t* y, int32_t limit);
void RunPlaceGameObjects(TemplateReader* state, NoiseLayer* grid);
void PlaceTrees(TemplateReader* state, NoiseLayer* layer, float threshold, float density, int32_t infMax, int32_t r1,
                int32_t r2);
const char* TestPlace(TemplateReader* state, NoiseLayer* layer, int32_t id, int32_t x, int32_t y, int32_t player);
const char* PlaceShipyards(TemplateReader* state);
