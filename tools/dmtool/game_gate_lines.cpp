/*
 * Prints the state of the map's gates and writes the current map's pass grid to a file.
 */
#include "game_gate_lines.h"

#include <cstdio>

#include "commands.h"
#include "foundation/object.h"
#include "game/map/map.h"
#include "game/objects/gate.h"

void PrintGateLines() {
  for (const CZNGate* g : GetMapGates())
    if (g)
      std::printf("gate %u state %d grille %d passable %d enemies %d friends %d\n", unsigned(g->handle), g->state,
                  g->grilley, g->IsPassable() ? 1 : 0, g->enemiesaround, g->friendsaround);
}

int WritePassOut(const std::string& gameFile, const std::string& shown) {
  const CZNMap* map = GetCurrentMap();
  // A null error from WritePassGrid means success; having no current map counts as ERR_NOTFOUND.
  const char* err = map ? map->WritePassGrid(gameFile.c_str()) : ERR_NOTFOUND;
  return err ? ToolFail(err, shown) : 0;
}
