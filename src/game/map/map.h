// The map of the running game: one CZNMap, reached through the current-map
// pointer, owning everything that describes the ground and what stands on
// it.
//
// How it fits together: the terrain object (terrain.h) owns heights, light,
// terrain types and transitions; the map itself owns the passability and
// decor grids (zn_grid.h), the per-player exploration (exploration.h) and
// the slot grid (map_slot.h) that indexes every map object by position and
// answers the area queries below. The grid files of a map folder are read
// and written here (LoadGrids / SaveGrids); the objects file is
// map_objects_file.h's; heights and light edits are height_edit.h's.
//
// Sizes are map units. A map is at most 32768 units wide and high; maps that
// the game loads are multiples of 4096 (ValidMapSize). The slot grid has 128
// columns and height / 256 rows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/map/map_slot.h"
#include "game/map/zn_grid.h"
#include "game/map/scriptable.h"

class CZNExploration;
class CZNSequenceManager;
class CZNFeeder;
class CZNScriptClass;
class CZNSettlement;
class CZNTerrain;
struct TCircleArea;
class TRectArea;

using MapObjList = std::deque<MapSlotObj*>;
// 0 rejects the candidate.
typedef int32_t (*MapAcceptFn)(MapSlotObj* candidate, uintptr_t param);
// 1: the candidate becomes the best; kFindStop: it becomes the best and the
// search ends; anything else keeps the best.
typedef int32_t (*MapCompareFn)(MapSlotObj* candidate, MapSlotObj* best, uintptr_t param);
constexpr int32_t kFindStop = 0x55555555;

// The record of IsPointInSight.
struct SightQuery {
  uint32_t classMask = 0;
  uint8_t found = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// True for the map sizes the game loads: multiples of 4096 from 4096 to
// 32768 (both sides).
bool ValidMapSize(int32_t width, int32_t height);

// The map is a script-running object on the synchronised manager (its
// script slots run the victory script, sequences and latent console lines);
// it starts with no script slots.
class CZNMap : public CZNScriptable {
 public:
  // A map of the size (height 0: the width). The caller checks the size
  // (ValidMapSize); the map does not become current by itself.
  CZNMap(uint32_t width, uint32_t height);
  ~CZNMap() override;
  CZNMap(const CZNMap&) = delete;
  CZNMap& operator=(const CZNMap&) = delete;

  int32_t Width() const { return rect.right - rect.left + 1; }
  int32_t Height() const { return rect.bottom - rect.top + 1; }
  uint32_t SlotRows() const { return slotRows; }
  // The cell of a point inside the slot grid, else null.
  MapSlot* SlotAt(int32_t x, int32_t y) const;

  // Deletes every object of every cell (DeleteAllObjects), zero-fills the
  // decor grid and deletes the settlements (the table becomes empty).
  void Clear();
  void DeleteAllObjects();

  // Get-or-create: the settlement of number id; an empty entry is filled
  // with a settlement built from the script class of its first building
  // (each -1 value standing for the class's own) and started (Init), the
  // table growing as needed. An existing settlement is returned unchanged.
  // Null for an id outside 0..kMaxSettlements - 1.
  CZNSettlement* GetSettlement(int32_t id, int32_t player, CZNScriptClass* firstClass, int32_t maxpop = -1,
                               int32_t population = -1, int32_t maxunits = -1, int32_t food = -1,
                               int32_t gold = -1, int32_t maxfood = -1, int32_t maxgold = -1,
                               const std::string& name = std::string());
  // Deletes the settlement at id (if any); the entry becomes null and the
  // table keeps its size.
  void DeleteSettlement(int32_t id);
  // Deletes every settlement; the table keeps its size, entries null.
  void DeleteSettlements();
  static constexpr int32_t kMaxSettlements = 1024;

  // The terrain's height at the point (bilinear over the 32-unit grid).
  int32_t GetHeight(const TPoint& p) const;

  // Object queries over the slot grid. Results run by row, then column,
  // then time of entry into the cell. `player` selects the see mask.
  void ForEachObjInCircle(MapObjList* list, const TPoint& centre, int32_t radius,
                          uint32_t classMask, MapAcceptFn accept, uintptr_t param,
                          int32_t player) const;
  void ForEachObjInRect(MapObjList* list, const TRect& rect, uint32_t classMask,
                        MapAcceptFn accept, uintptr_t param, int32_t player) const;
  MapSlotObj* FindObjInCircle(const TPoint& centre, int32_t radius, uint32_t classMask,
                              MapCompareFn compare, uintptr_t param, int32_t player) const;
  // Sets found and stops at the first object of the circle sharing a bit
  // with the class mask whose sight test accepts the point.
  void IsPointInSight(const TCircleArea& circle, SightQuery* query) const;

  // The six grid files base + ".terrain.grid", ".height.grid",
  // ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid". SaveGrids
  // returns the first error (each file is written beside and renamed over
  // the old one). LoadGrids reads the light file first: when it cannot be
  // read the light is computed from the heights and that error is returned
  // without reading the others; a grid whose size is not the map's is
  // refused with "INVALIDFORMAT". A refused file leaves its grid as it was.
  const char* SaveGrids(const char* base) const;
  const char* LoadGrids(const char* base);
  const char* WriteTerrainGrid(const char* fileName) const;
  const char* ReadPassGrid(const char* fileName);
  const char* WritePassGrid(const char* fileName) const;

  // Compiles "data/GameScripts/" + condition + ".vs" (signature "void, int
  // player, str param") and starts it in slots 0 to 7 for players 1 to 8
  // with the threshold text, at once and then every 3333 ms. A condition
  // outside the game folder ("ACCESSDENIED") or a compile error is logged
  // and nothing runs; an empty condition does nothing.
  const char* CompileVictoryScript(const std::string& condition, const std::string& threshold);

  // Section "Map". Counts are checked against the bytes left; the
  // exploration and grids must have the map's size ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream) override;

  MapSlot* slots = nullptr;  // slotRows * 128 cells, row-major
  uint32_t slotRows = 0;
  // Which cells of each row hold which flag bits, kept in step by the
  // cells: walks over many cells read it to pass over the cells whose union
  // shares no bit with their mask.
  SlotSummary slotSummary;
  TShortRect zoomPictureRect;
  ZNGrid16x1 pass;
  ZNGrid64x16 decor;
  CZNExploration* exploration = nullptr;
  CZNFeeder* feeder = nullptr;  // the food chain, owned
  TRect rect;  // {0, 0, width - 1, height - 1}
  CZNTerrain* terrain = nullptr;
  // The settlement table, indexed by settlement number; entries may be
  // null. 10 null entries on a new map.
  std::vector<CZNSettlement*> settlements;
  // The scripted sequences (owned), made when the map's files load.
  CZNSequenceManager* sequences = nullptr;

 private:
  void DeleteSlots();
};

// The current map, or null.
CZNMap* GetCurrentMap();
void SetCurrentMap(CZNMap* map);
