// CZNGlobalAI: the computer opponent's analysis of the map, shared by all
// computer players of a game. It divides the map into land and sea areas
// (LSA) and every area into zones (GAIKA), keeps the zone slot grid (one
// 16-bit zone index per 128 x 128 map-unit cell, row-major), the
// settlement-to-zone table and the route memory (MAIKA, most recent first,
// at most 512 routes).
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

  // Stand-in: until the map analysis exists, the build makes the two
  // placeholders, a grid of zeros the size of the current map and a table of
  // zeros with one entry per map settlement.
  void BuildLSAs();
  // Stand-in: until zone views exist, refreshing does nothing.
  void RefreshGAIKA();
  // Stand-in: until zones are built, every point and object lies in zone 0.
  uint16_t GetGAIKAAt(int32_t x, int32_t y) const;
  uint16_t GetObjectGAIKA(const CZNScriptObj* object) const;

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
