// The smart pathfinder: routes over a graph of areas computed once per map
// instead of searching the whole pass grid tile by tile.
//
// The passable cells (16 x 16 map units) are cut into areas of about 48
// cell steps around a seed cell (smart_graph_build.h). Two areas whose cells
// touch are joined by a link holding a walkable point path between their
// centres and its length. A lookup grid gives a point's area (one u16 per
// 4 x 4 block of cells, blocks aligned to cell 2, with per-cell records for
// blocks shared by several areas); a direction grid gives for every cell
// the step towards its area's centre; a gate table lists the links that
// cross a gate's passage line, so that closing the gate closes them.
//
// W, the side of every per-cell array, is the larger map side in cells,
// rounded up to a multiple of 16 (the direction grid packs 16 cells a
// word); cells beyond the map are blocked. Only cells 2 to W - 3 on both
// axes ever join an area: the two outer rings stay outside the graph.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/geometry.h"
#include "game/map/zn_grid.h"
#include "game/movement/pathfinder.h"

class CZNTilePathfinder;
class TAreaBuilder;

// The tile pathfinder the smart graph owns: its link costs and hops are the
// plain shortest routes, whatever the distance (no far-target weighting).
CZNTilePathfinder* NewGraphTilePathfinder();

constexpr uint16_t kNoArea = 0xFFFF;
// Limits of the u16 lookup values: areas below 0x8000, complex blocks below
// 0x7FFF.
constexpr int32_t kMaxSmartAreas = 0x7FFF;
constexpr int32_t kMaxComplexBlocks = 0x7FFF;

// The direction grid: one 2-bit step per cell (0 x - 1, 1 x + 1, 2 y - 1,
// 3 y + 1); its extent is W by W cells.
using ZNGridDir = ZNGrid<1, 2>;
// The area lookup grid: one u16 per 4 x 4 block; extent W by W cells.
using ZNGridArea = ZNGrid<4, 16>;

struct TComplexArea {
  uint16_t cells[16];  // cell (dx, dy) of the block at dx * 4 + dy
};

struct TSmartArea;

struct TAreaNode {
  TSmartArea* area = nullptr;
  uint32_t heuristic = 0;        // 0 not computed, 0xFFFFFFFF expanded
  uint32_t cost = 0xFFFFFFFF;    // 0xFFFFFFFF unreached
  TAreaNode* parent = nullptr;
};

struct TSmartAreaLink {
  uint16_t area;  // the neighbour
  uint16_t link;  // index into the links
};

struct TSmartArea {
  TPoint center;  // centre of the seed cell, map units
  std::vector<TSmartAreaLink> links;
  uint16_t idx = 0;
  uint8_t isDestination = 0;
  uint8_t nearStart = 0;
  TAreaNode node;
};

struct TLinkData {
  uint16_t length = 0;  // map units
  uint8_t closed = 0;
  std::vector<TPoint> points;  // lower area's centre to higher's, centres left out
};

class TGateDataItem : public CZNPersistent {
  DM_DECLARE_CLASS(TGateDataItem, CZNPersistent)

 public:
  // Section "linkstoclose": u32 "count" and the int32 "linkidx" values; a
  // count beyond the bytes left is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  std::vector<int32_t> linksToClose;
};

class TSmartPathData {
 public:
  // Empty containers, grids without cells and no tile pathfinder (the form
  // loading fills).
  TSmartPathData();
  // The graph of the builder's areas: records for `areaCount` areas with
  // centres from `centers`, zeroed grids of W by W, a private tile
  // pathfinder (SafeLinearize 1). With buildNow also the direction and
  // lookup grids, the links of every row and the shortcuts.
  TSmartPathData(int32_t areaCount, const std::vector<int32_t>& grid, int32_t w,
                 const std::vector<TPoint>& centers, bool buildNow);
  ~TSmartPathData();
  TSmartPathData(const TSmartPathData&) = delete;
  TSmartPathData& operator=(const TSmartPathData&) = delete;

  // The area of a map point; kNoArea for cells outside 2 to W - 3, for a
  // block without area and for a complex block's cell without area.
  uint16_t GetAreaAt(int32_t x, int32_t y) const;
  // Appends the walk from (x, y) to the area's centre (reversed: from the
  // centre to the point). False, appending nothing, when the walk runs in a
  // circle or leaves the cells 2 to W - 3, or for an unknown area.
  bool TraceToCenter(std::vector<TPoint>* list, int32_t x, int32_t y, uint16_t area,
                     bool reversed) const;
  // Appends the centre of `from` and the points of its link to `to` in the
  // order of travel. Nothing more when the areas are not linked.
  void AppendLinkPath(std::vector<TPoint>* list, uint16_t from, uint16_t to) const;
  // Creates the link between two areas unless it exists; its path comes
  // from the private tile pathfinder (it sets up the destination map).
  void AddLink(uint16_t a, uint16_t b);
  // The index of the link between two areas, or -1.
  int32_t FindLink(uint16_t a, uint16_t b) const;

  // The builder steps (smart_graph_build.cpp). False when the graph would
  // need more than kMaxComplexBlocks complex blocks.
  void InitDirectionData(const std::vector<int32_t>& grid);
  bool InitPointToAreaData(const std::vector<int32_t>& grid);
  void ConnectRow(int32_t row, int32_t left, int32_t right, const std::vector<int32_t>& grid);
  void CollectShortcuts(int32_t areaCount, std::vector<std::pair<int32_t, int32_t>>* pairs,
                        bool addNow);

  // Fills the gate's entry when missing and closes its links; their number.
  int32_t CloseGate(CZNGate* gate);
  void OpenGate(CZNGate* gate);
  // Bytes of the graph as the build reports them.
  int64_t MemoryEstimate() const;
  // The graph in its saved form (after "pdataisnull").
  void Persist(CZNPersistStream* stream);

  int32_t W = 0;
  CZNTilePathfinder* tilePathfinder = nullptr;
  int32_t linkPoints = 0;
  ZNGridDir directionGrid;
  ZNGridArea areaGrid;
  std::vector<TComplexArea> complexAreas;
  std::vector<TSmartArea> areas;
  std::vector<TLinkData> links;
  std::map<uint16_t, TGateDataItem*> gateData;  // owned entries
  // Set when the build gave up (too many areas or complex blocks).
  bool abandoned = false;

 private:
  uint8_t DirAt(int32_t cx, int32_t cy) const { return uint8_t(directionGrid.Get(uint32_t(cx), uint32_t(cy))); }
  void ClearGates();
};

class CZNSmartPathfinder : public CZNPathfinder {
  DM_DECLARE_CLASS(CZNSmartPathfinder, CZNPathfinder)

 public:
  // The loading form (no graph).
  CZNSmartPathfinder() = default;
  // With buildNow the whole graph is built from the current map at once.
  explicit CZNSmartPathfinder(bool buildNow);
  ~CZNSmartPathfinder() override;
  CZNSmartPathfinder(const CZNSmartPathfinder&) = delete;
  CZNSmartPathfinder& operator=(const CZNSmartPathfinder&) = delete;

  void Persist(CZNPersistStream* stream) override;
  int32_t FindPath(const PathRequest& request) override;
  void OnGateOpened(CZNGate* gate) override;
  void OnGateClosed(CZNGate* gate) override;
  // OnGateClosed's count of closed links.
  int32_t CloseGateLinks(CZNGate* gate);

  TSmartPathData* data = nullptr;
};

// The point list of the last smart search (destination end first), for the
// test window.
extern std::vector<TPoint> g_lastSmartPath;

// Registers the smart pathfinder's class (id 69).
void RegisterSmartPathfinderClass();
