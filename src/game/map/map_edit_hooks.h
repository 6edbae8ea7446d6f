// What the map's own removals reach of the editor, which lives above the
// game library and fills these while it runs: deleting one map object the
// editor's way (its panels and explorer entries follow) and deleting a
// settlement with every building in it. Both members are null outside the
// editor; callers then delete plainly.
#pragma once

class CZNMapObj;
class CZNSettlement;

struct MapEditHooks {
  void (*objectRemoved)(CZNMapObj* object) = nullptr;
  void (*deleteSettlementWithBuildings)(CZNSettlement* settlement) = nullptr;
};
MapEditHooks& GetMapEditHooks();
