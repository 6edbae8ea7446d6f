// CZNLSAMap: the transient builder of the land and sea areas (LSA) of the
// computer opponent's map analysis.
//
// It labels every 128 x 128 slot cell with the area that first reached it,
// then fills the global AI's area records: type (sea or land by the water
// share of its slot cells), size measure, coast adjacency and the number of
// coast crossings between every two areas. An area is a connected region of
// the passability grid (16-unit cells, 4-neighbours) of size measure 256 or
// more; the size measure is the number of passability cells reached minus
// the number of distinct slot cells reached. Sea areas are scanned first and
// so have the lower indices.
//
// The builder lives only while the zones are built (zones.cpp); it never
// writes images and keeps no pointer to the map after Build.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/geometry.h"

class CZNGlobalAI;
template <uint32_t C, uint32_t B>
class ZNGrid;
using ZNGrid16x1 = ZNGrid<16, 1>;
class ZNGrid64x4;

// The terrain type of water.
constexpr uint32_t kWaterTerrainType = 13;
// Areas whose size measure is below this are dropped.
constexpr int32_t kMinLSASize = 256;

// What the area build reads of a map. `types` may be null (no water
// anywhere). Width and height are map units; the grids must have that size.
struct LSAMapInput {
  const ZNGrid16x1* pass = nullptr;  // bit set = blocked
  const ZNGrid64x4* types = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};

// True when the map point lies on a terrain cell of type 13; a point outside
// the map is not on water.
bool IsWaterAt(const LSAMapInput& in, int32_t x, int32_t y);

// One area found by a fill.
struct TZNAreaInfo {
  TPoint sample{-1, -1};  // centre of a 16-unit cell of the area
  uint16_t index = 0;
  uint16_t slotCells = 0;  // slot cells the area owns
  int32_t size = 0;        // size measure
  int32_t seaCells = 0;    // owned slot cells whose centre is on water
  int32_t allCells = 0;    // owned slot cells
};

class CZNLSAMap {
 public:
  CZNLSAMap();
  virtual ~CZNLSAMap();
  CZNLSAMap(const CZNLSAMap&) = delete;
  CZNLSAMap& operator=(const CZNLSAMap&) = delete;

  // Builds the areas of the input and replaces the area records of `ai`
  // (null: only the builder's own grid and list are made). The input grids
  // are not changed (the fills work on a copy of the passability). A width
  // or height of 0 or grids of another size give no areas: "INVALIDPARAM".
  const char* Build(const LSAMapInput& in, CZNGlobalAI* ai);
  // Frees the claim records (the area grid and list stay).
  void ReleaseClaims();

  // The area of a slot cell, 0 for none or outside the grid.
  uint16_t AreaAt(int32_t cx, int32_t cy) const;
  // The area's descriptor, null for 0 and beyond the list.
  const TZNAreaInfo* Area(uint32_t index) const;
  uint32_t AreaCount() const { return static_cast<uint32_t>(areas.size()); }

  std::vector<uint16_t> grid;  // area per slot cell, row-major
  uint16_t resx = 0, resy = 0;
  std::vector<std::unique_ptr<TZNAreaInfo>> areas;  // entry 0 null
  int32_t built = 0;

 private:
  struct Claim {
    uint16_t owned = 0, reached = 0;
  };
  class Filler;
  void ScanAreas(const LSAMapInput& in, Filler& filler, bool sea);
  void FillLSARecords(const LSAMapInput& in, CZNGlobalAI* ai) const;

  std::vector<Claim> claims;
};
