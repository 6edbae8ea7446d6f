// Entity internals shared by the reader and the footprint code.
#pragma once

#include <string>

class CZNEntity;

// Reads the pass file of an entity element into entity->footprint: a (16, 1)
// grid of 2048 x 2048 units, else no footprint. Paths over 511 characters
// are refused.
void ReadEntityFootprint(CZNEntity* entity, const std::string& path);
// Deletes the footprint and the occlusion mask.
void DeleteEntityGrids(CZNEntity* entity);
