// CZNGlobalAI: the computer opponent's analysis of the map, shared by all
// computer players of a game. It divides the map into land and sea areas
// (LSA) and every area into zones (GAIKA), keeps the zone slot grid (one
// 16-bit zone index per 128 x 128 map-unit cell, row-major), the
// settlement-to-zone table and the route memory (MAIKA, most recent first,
// at most 512 routes).
//
// The build (zones.cpp, with the areas of lsa_map.cpp) runs once at game
// start; the queries, squad lists, view refresh and route memory are in
// zone_queries.cpp.
//
// Index 0 of the zone list and of the area list is a placeholder standing
// for no zone and no area. There is one instance while a game runs, reached
// through g_globalAI, which is null when the AI is not built (editor,
// Config.ini [system] AIEnabled 0).
//
// The geometry never changes after the build; during play only the zones'
// squad lists, the areas' ship counts and ship lists and the route list
// change. Loading validates what it reads: the grid size must equal the
// map's, and every grid cell, adjacency entry, distance row and settlement
// table entry must name an existing zone, area or settlement, else
// "INVALIDFORMAT".
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/geometry.h"

class CZNPersistStream;
class CZNScriptObj;
class ObjList;
class CZNSettlement;
struct LSAMapInput;

constexpr uint32_t kMaxMAIKAs = 512;
constexpr int32_t kGAIKASlotShift = 7;  // slot cells of 128 x 128 map units

// One zone.
struct TGAIKA {
  TGAIKA();
  ~TGAIKA();
  TGAIKA(const TGAIKA&) = delete;
  TGAIKA& operator=(const TGAIKA&) = delete;

  int16_t left = 0, top = 0, right = -1, bottom = -1;  // inclusive box of its cells
  TPoint ptm{-1, -1};                                   // where orders to the zone aim
  uint16_t LSA = 0;                                     // its area; 0 for the placeholder
  // The map settlement the zone belongs to (not owned), kept as its index
  // in the map's settlement table, which is the settlement's id and never
  // moves; -1 for a free zone. Saves keep this index.
  int32_t settlement = -1;
  // Squad references of the squads in or bound for the zone; null while empty.
  std::unique_ptr<std::deque<uint32_t>> squads;
  uint16_t coverage = 0;        // slot cells of the zone
  std::vector<uint16_t> adj;    // adjacent zones, ascending (adjcount = size)
};

// One land or sea area.
struct TLSA {
  TLSA();
  ~TLSA();
  TLSA(const TLSA&) = delete;
  TLSA& operator=(const TLSA&) = delete;

  int32_t type = 0;             // 0 placeholder, 1 sea, 2 land
  int32_t coverage = 0;         // 16-unit passability cells
  std::vector<uint16_t> adj;    // areas of the other type touching it, ascending
  std::vector<uint16_t> dists;  // land/sea changes to each area; empty: no row
  int32_t shipneed[16] = {};
  int32_t shipcount[16] = {};
  std::unique_ptr<ObjList> ships;  // handles of the ships in the area
};

struct TMAIKA {
  uint16_t src = 0, dst = 0, maika = 0;
};

class CZNGlobalAI {
 public:
  // Empty: no records at all (the loading form; BuildLSAs fills it).
  CZNGlobalAI();
  ~CZNGlobalAI();
  CZNGlobalAI(const CZNGlobalAI&) = delete;
  CZNGlobalAI& operator=(const CZNGlobalAI&) = delete;

  // Saves or loads the whole state, the squad-list registry last. Loading
  // expects a freshly created object; failures throw CZNPersistException.
  void Persist(CZNPersistStream* stream);
  void PersistGAIKA(CZNPersistStream* stream, TGAIKA* record);
  void PersistLSA(CZNPersistStream* stream, TLSA* record);

  // Builds areas and zones from the current map (zones.cpp): replaces the
  // records, the grid, the settlement table and the route list; sets the
  // shipyards' land and water areas. Without a map only the placeholders.
  void BuildLSAs();
  // Same from explicit grids and settlements (tests, tools): `settlements`
  // as the map's table (entries may be null).
  void BuildLSAs(const LSAMapInput& in, const std::vector<CZNSettlement*>& settlements);

  // Brings every computer player's view (LAIKA) of the zone up to date:
  // revealed and explored while the player or a view-sharing player has a
  // squad standing in it or owns its settlement; on losing sight, the game
  // time and the strength of the enemy squads staying there. Nothing for
  // the placeholder, null or a record not in the list.
  void RefreshGAIKA(TGAIKA* zone);
  // RefreshGAIKA for every zone from 1 upwards.
  void RefreshAllGAIKAs();

  // The zone of the slot cell (x >> 7, y >> 7); 0 for a negative
  // coordinate and beyond the grid.
  uint16_t GetGAIKAAt(int32_t x, int32_t y) const;
  // The zone of the object's position (a unit off the map by its effective
  // position); 0 for null or any other object off the map.
  uint16_t GetObjectGAIKA(const CZNScriptObj* object) const;
  // The settlement's table entry (low 16 bits); 0 for null or beyond.
  uint16_t GetSettlementGAIKA(const CZNSettlement* settlement) const;
  // The area of the zone at the point, 0 where there is no zone.
  uint16_t GetLSAAt(int32_t x, int32_t y) const;
  // The zone at the point when it is of the wanted type (1 sea, 2 land) and
  // not `exclude`; else the free zone of that type with the largest coverage
  // on three rings of slot-cell steps around it; else the zone at the point.
  uint16_t FindNearbyZoneOfLSAType(int32_t x, int32_t y, bool sea, uint16_t exclude) const;

  // Ship bookkeeping; player 0..15 and an existing area, else 0 / nothing.
  int32_t GetShipCount(int32_t player, uint32_t area) const;
  void SetShipCount(int32_t player, uint32_t area, int32_t value);
  void AddShip(uint16_t shipHandle, uint32_t area);
  // The area's ship list, null for an area beyond the list.
  ObjList* GetLSAShips(uint32_t area) const;

  // Squad membership of the zones' lists: a squad is listed in the zone it
  // stands in and in the zone it is bound for (once when they are equal).
  // ChangeSquadZone also sets the squad's GAIKAIn. Zones beyond the list
  // are skipped.
  void ChangeSquadTarget(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);
  void ChangeSquadZone(uint32_t squadRef, uint16_t oldZone, uint16_t newZone);

  // Remembers the zone where a squad from `src` to `dst` was attacked:
  // the pair moves to the front (replacing its entry); the oldest pair is
  // forgotten beyond 512.
  void SetMAIKA(uint16_t src, uint16_t dst, uint16_t maika);

  // The record of an index, or null outside the list (index 0 is the
  // placeholder, a valid record).
  TGAIKA* GetGAIKA(uint32_t index) const;
  TLSA* GetLSA(uint32_t index) const;
  uint32_t GAIKACount() const { return static_cast<uint32_t>(GAIKAs.size()); }
  uint32_t LSACount() const { return static_cast<uint32_t>(LSAs.size()); }
  // The grid cell of a cell coordinate, 0 outside the grid.
  uint16_t GetSlot(int32_t cx, int32_t cy) const;

  std::vector<int32_t> setgaika;  // zone per map settlement, 0 none
  std::vector<std::unique_ptr<TGAIKA>> GAIKAs;
  std::vector<std::unique_ptr<TLSA>> LSAs;
  std::vector<uint16_t> GAIKASlots;  // slotresx x slotresy, row-major
  uint16_t slotresx = 0, slotresy = 0;
  std::deque<TMAIKA> MAIKAs;

 private:
  void ValidateLoaded() const;
};

// The game's global AI, or null when it is not built.
extern CZNGlobalAI* g_globalAI;

class TZNSquad;

// Presence classes of a squad in a zone and relation classes of players.
enum : int32_t {
  kPresenceNone = 0,
  kPresenceBound = 1,    // bound for the zone, not in it
  kPresenceLeaving = 2,  // in the zone, bound elsewhere
  kPresenceStaying = 4,  // in the zone and bound for it
  kRelationSame = 1,
  kRelationAlly = 2,  // cease fire
  kRelationEnemy = 4,
};

// 0 for no squad or a peaceful squad unless `includeFlagged`; else the
// presence class of the squad in zone z by its AI destination.
int32_t GetSquadZoneRelation(const TZNSquad* squad, uint16_t zone, bool includeFlagged);
// 0 when a or b is outside 0..15; 1 same; 2 cease-fire partner of a; 4 enemy.
int32_t GetPlayerRelationClass(int32_t a, int32_t b);
// The presence class of an enemy squad as viewer p may know it (bound for
// the zone only within the look-ahead of p's difficulty: 1000, 6000, 32000
// map units; in it and staying when its carried-out order aims there).
int32_t AdjustEnemySquadRelation(int32_t presence, const TZNSquad* squad, uint16_t zone, int32_t viewer);
// Appends to *result (created when null) the references of zone z's squads
// whose relation to `player` (-1: any, relation 1, never adjusted) meets
// `relationMask` and whose presence meets `presenceMask`. Returns 0.
int32_t CollectZoneSquads(uint16_t zone, std::deque<uint32_t>** result, int32_t presenceMask, int32_t player,
                          int32_t relationMask, bool includeFlagged);
// Adds the eval of the same squads to *sum.
void SumZoneSquadStrength(uint16_t zone, int32_t* sum, int32_t presenceMask, int32_t player, int32_t relationMask,
                          bool includeFlagged);

// The settlement index of the zone holding the object or point; -1 for no
// zone, a free zone or no global AI (the game reaches these through its AI
// hooks).
int32_t GetObjectGAIKASettlementIndex(const CZNScriptObj* object);
int32_t GetGAIKASettlementIndexAt(int32_t x, int32_t y);
