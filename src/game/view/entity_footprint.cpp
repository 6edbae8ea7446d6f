// Entity footprints (see entity_internal.h).
#include <memory>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "game/map/zn_grid.h"
#include "game/view/entity.h"
#include "game/view/entity_internal.h"

void ReadEntityFootprint(CZNEntity* entity, const std::string& path) {
  // The old grid goes first, so each early return below leaves the entity without a footprint.
  delete entity->footprint;
  entity->footprint = nullptr;
  if (path.size() > CZNEntity::kMaxPath) return;
  const char* err = nullptr;
  std::unique_ptr<CFile> file(FileOpen(path.c_str(), FILE_MODE_READ, &err));
  if (!file) return;
  auto grid = std::make_unique<ZNGrid16x1>();
  // Footprints are drawn in image space over 2048 x 2048 units.
  if (grid->Read(file.get()) || grid->width != 2048 || grid->height != 2048) return;
  // Ownership passes to the entity only after every check; until then the unique_ptr frees a
  // rejected grid.
  entity->footprint = grid.release();
}

void DeleteEntityGrids(CZNEntity* entity) {
  delete entity->footprint;
  delete entity->mask;
  // Nulled so that a second call deletes nothing.
  entity->footprint = nullptr;
  entity->mask = nullptr;
}
