// Entity footprints (see entity_internal.h).
#include "game/view/entity.h"
#include "game/view/entity_internal.h"

// Stand-in: the packed grids (ZNGrid, issue 20) are not here yet; until
// then an entity has no footprint and no mask.
void ReadEntityFootprint(CZNEntity*, const std::string&) {}
void DeleteEntityGrids(CZNEntity* entity) {
  entity->footprint = nullptr;
  entity->mask = nullptr;
}
