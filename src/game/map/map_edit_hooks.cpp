/*
 * Hands every caller the same mutable hook table.
 */
#include "game/map/map_edit_hooks.h"

MapEditHooks& GetMapEditHooks() {
  // Built on the first call, both hooks null.
  static MapEditHooks hooks;
  return hooks;
}
