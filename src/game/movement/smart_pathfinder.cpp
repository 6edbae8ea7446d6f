// The smart pathfinder's graph operations (lookup, traces, links, gates)
// and its route search.
#include "game/movement/smart_pathfinder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/path_scan.h"
#include "game/movement/smart_graph_build.h"
#include "game/movement/tile_path.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/gate.h"
#include "game/objects/unit.h"
#include "persist/class_registry.h"
#include "persist/persist_stream.h"


DM_DEFINE_CLASS(CZNSmartPathfinder)
DM_DEFINE_CLASS(TGateDataItem)

std::vector<TPoint> g_lastSmartPath;

// The caller owns the result; TSmartPathData deletes it in its destructor.
CZNTilePathfinder* NewGraphTilePathfinder() {
  auto* tiles = new CZNTilePathfinder();
  tiles->SetFarWeighting(false);
  return tiles;
}

namespace {

TPoint CellCentre(int32_t cx, int32_t cy) { return TPoint{cx * 16 + 8, cy * 16 + 8}; }

// The straight-line distance in whole map units (the double square root
// truncated).
uint32_t Distance(const TPoint& a, const TPoint& b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return uint32_t(std::sqrt(dx * dx + dy * dy));
}

// Works in integers and caps the squared distance at 32 bits, so distances above 65535 all compare
// as equal.
uint32_t ClampedDistance(const TPoint& a, const TPoint& b) {
  const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  const uint64_t d2 = uint64_t(dx * dx + dy * dy);
  return IntSqrt(d2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d2));
}

}  // namespace

// ---------------------------------------------------------------------------
// The graph

TSmartPathData::TSmartPathData() = default;

TSmartPathData::~TSmartPathData() {
  ClearGates();
  delete tilePathfinder;
}

void TSmartPathData::ClearGates() {
  // The map holds owning pointers, so the items are deleted before the entries go.
  for (auto& kv : gateData) delete kv.second;
  gateData.clear();
}

uint16_t TSmartPathData::GetAreaAt(int32_t x, int32_t y) const {
  // The shift rounds down, so negative coordinates give negative cells and fail the range test
  // instead of landing in cell 0.
  const int32_t cx = x >> 4, cy = y >> 4;
  if (cx < 2 || cy < 2 || cx > W - 3 || cy > W - 3 || !areaGrid.HasData()) return kNoArea;
  const int32_t a = cx - 2, b = cy - 2;
  const uint32_t v = areaGrid.Get(uint32_t(a / 4), uint32_t(b / 4));
  // Below 0x8000 the whole block answers with one area, blocked cells included. Callers that need
  // a free point must test the pass bit as well.
  if (v < 0x8000) return v < areas.size() ? uint16_t(v) : kNoArea;
  if (v == 0xFFFF || v - 0x8000 >= complexAreas.size()) return kNoArea;
  // Column first, then row, matching the order in which InitPointToAreaData filled the cells.
  const uint16_t area = complexAreas[v - 0x8000].cells[(a % 4) * 4 + (b % 4)];
  return area < areas.size() ? area : kNoArea;
}

bool TSmartPathData::TraceToCenter(std::vector<TPoint>* list, int32_t x, int32_t y, uint16_t area,
                                   bool reversed) const {
  if (area >= areas.size() || !directionGrid.HasData()) return false;
  // The walk is gathered apart from the caller's list, which therefore stays untouched when the
  // trace fails.
  std::vector<TPoint> trace;
  // The first point is the exact position given, not its cell's centre. If that position already
  // lies in the area's centre cell, it is the only point.
  trace.push_back(TPoint{x, y});
  int32_t cx = x >> 4, cy = y >> 4;
  const int32_t gx = areas[area].center.x >> 4, gy = areas[area].center.y >> 4;
  while (cx != gx || cy != gy) {
    // A walk leaving the cells of the graph has lost its way.
    if (cx < 2 || cy < 2 || cx > W - 3 || cy > W - 3) return false;
    // The codes are those InitDirectionData writes; each step leads to the neighbour one step
    // nearer to the seed.
    switch (DirAt(cx, cy)) {
      case 0: --cx; break;
      case 1: ++cx; break;
      case 2: --cy; break;
      default: ++cy; break;
    }
    const TPoint c = CellCentre(cx, cy);
    // A walk toward a centre is far shorter than this; only a damaged
    // direction grid gets here, and the bound keeps its search linear.
    if (trace.size() > size_t(4 * W + 100)) return false;
    if (trace.size() > 100 && std::any_of(trace.begin(), trace.end(), [&](const TPoint& t) {
          return t.x == c.x && t.y == c.y;
        }))
      return false;
    trace.push_back(c);
  }
  // Forward runs from the position to the centre; reversed runs from the centre to the position,
  // which FindPath needs for the start's end of its chain.
  if (reversed)
    list->insert(list->end(), trace.rbegin(), trace.rend());
  else
    list->insert(list->end(), trace.begin(), trace.end());
  return true;
}

int32_t TSmartPathData::FindLink(uint16_t a, uint16_t b) const {
  if (a >= areas.size()) return -1;
  for (const TSmartAreaLink& l : areas[a].links)
    if (l.area == b) return l.link;
  return -1;
}

void TSmartPathData::AppendLinkPath(std::vector<TPoint>* list, uint16_t from, uint16_t to) const {
  if (from >= areas.size()) return;
  // The centre of `to` is left out, so a chain of calls lists each centre once and the caller adds
  // the last one.
  list->push_back(areas[from].center);
  const int32_t link = FindLink(from, to);
  if (link < 0 || size_t(link) >= links.size()) return;
  const std::vector<TPoint>& pts = links[size_t(link)].points;
  // Link points are stored from the lower area number to the higher, so going from area 7 to area
  // 4 reads them backwards.
  if (from < to)
    list->insert(list->end(), pts.begin(), pts.end());
  else
    list->insert(list->end(), pts.rbegin(), pts.rend());
}

void TSmartPathData::AddLink(uint16_t a, uint16_t b) {
  if (a == b || b == kNoArea || b > 0x7FFF) return;
  // With the higher number in b, one bounds check covers both areas and the stored points get a
  // fixed direction.
  if (a > b) std::swap(a, b);
  if (b >= areas.size()) return;
  if (FindLink(a, b) >= 0) return;
  // The index is handed to both areas before the record exists. The record is appended below
  // whatever the search returns, so the index stays valid.
  const auto index = uint16_t(links.size());
  areas[a].links.push_back(TSmartAreaLink{b, index});
  areas[b].links.push_back(TSmartAreaLink{a, index});

  CZNSPath path;
  const TPoint from = areas[a].center, to = areas[b].center;
  // This overwrites the shared destination map, so a caller that still needs its own destination
  // must have copied it.
  g_localTileMap.SetupCircle(to.x, to.y, 0, nullptr);
  g_localTileMap.AddSample(to.x, to.y);
  PathRequest req;
  req.startX = from.x;
  req.startY = from.y;
  req.path = &path;
  if (!tilePathfinder) tilePathfinder = NewGraphTilePathfinder();
  tilePathfinder->FindPath(req);

  TLinkData link;
  // pathleft keeps whole map units in its upper 16 bits; the fraction is dropped.
  link.length = uint16_t(uint32_t(path.pathleft) >> 16);
  if (path.points.size() >= 2) {
    linkPoints += int32_t(path.points.size()) - 2;
    // Only the inner points are kept, because both ends are the area centres, which AppendLinkPath
    // and CloseGate supply themselves.
    link.points.assign(path.points.begin() + 1, path.points.end() - 1);
  }
  links.push_back(std::move(link));
}

int32_t TSmartPathData::CloseGate(CZNGate* gate) {
  if (!gate) return 0;
  auto it = gateData.find(gate->handle);
  // The crossing test runs only at a gate's first closing. Later closings reuse the stored list,
  // so links added after that are not in it.
  if (it == gateData.end()) {
    auto* item = new TGateDataItem();
    it = gateData.emplace(gate->handle, item).first;
    const TPoint a = gate->GetPassPointA(), b = gate->GetPassPointB();
    for (size_t i = 0; i < areas.size(); ++i) {
      for (const TSmartAreaLink& l : areas[i].links) {
        // A link stands in the lists of both its areas. Taking it only from the lower one visits
        // it once and fits the stored direction of its points.
        if (i >= l.area || l.link >= links.size()) continue;
        TPoint prev = areas[i].center;
        const std::vector<TPoint>& pts = links[l.link].points;
        bool crosses = false;
        // One round more than there are points: the last segment leads to the far centre. A link
        // without points is tested as a single line from centre to centre.
        for (size_t k = 0; k <= pts.size() && !crosses; ++k) {
          const TPoint next = k < pts.size() ? pts[k] : areas[l.area].center;
          TPoint at;
          crosses = SegmentsIntersect(prev, next, a, b, &at);
          prev = next;
        }
        if (crosses) item->linksToClose.push_back(l.link);
      }
    }
  }
  int32_t n = 0;
  for (int32_t link : it->second->linksToClose) {
    if (link >= 0 && size_t(link) < links.size()) links[size_t(link)].closed = 1;
    ++n;
  }
  // The count covers the gate's whole list, including links that were closed already.
  return n;
}

void TSmartPathData::OpenGate(CZNGate* gate) {
  if (!gate) return;
  auto it = gateData.find(gate->handle);
  // A gate that was never closed has no list, so there is nothing to reopen.
  if (it == gateData.end()) return;
  for (int32_t link : it->second->linksToClose)
    if (link >= 0 && size_t(link) < links.size()) links[size_t(link)].closed = 0;
}

int64_t TSmartPathData::MemoryEstimate() const {
  // Uses fixed sizes per record rather than sizeof, so the result is an estimate that does not
  // follow changes to the types.
  return int64_t(areaGrid.GetDataSize()) + directionGrid.GetDataSize() + 40 * int64_t(areas.size()) +
         24 * int64_t(links.size()) + 32 * int64_t(complexAreas.size()) + 8 * int64_t(linkPoints);
}

// ---------------------------------------------------------------------------
// The pathfinder object

CZNSmartPathfinder::CZNSmartPathfinder(bool buildNow) {
  if (!buildNow) return;
  TAreaBuilder builder;
  if (builder.W <= 0) return;
  // Each call makes one area; the loop ends when no seed is left or the area limit is hit, and
  // abandoned() tells the two apart.
  while (builder.FindAreaStep()) {
  }
  if (builder.abandoned()) {
    GetLog()->Write("Smart pathfinder: more than %d areas, build abandoned\n", kMaxSmartAreas);
    return;
  }
  data = new TSmartPathData(builder.areaCount, builder.grid, builder.W, builder.areaCenters, true);
  if (data->abandoned) {
    GetLog()->Write("Smart pathfinder: more than %d complex blocks, build abandoned\n",
                    kMaxComplexBlocks);
    delete data;
    // With data null the object can still be used: FindPath answers kRouteNone and the gate calls
    // do nothing.
    data = nullptr;
    return;
  }
  DebugTrace("Memory used by smart pathfinder data structure: %d\n", int32_t(data->MemoryEstimate()));
}

CZNSmartPathfinder::~CZNSmartPathfinder() { delete data; }

void CZNSmartPathfinder::OnGateOpened(CZNGate* gate) {
  if (data) data->OpenGate(gate);
}

void CZNSmartPathfinder::OnGateClosed(CZNGate* gate) { CloseGateLinks(gate); }

int32_t CZNSmartPathfinder::CloseGateLinks(CZNGate* gate) { return data ? data->CloseGate(gate) : 0; }

// ---------------------------------------------------------------------------
// The search

namespace {

// The open heap of the area search: keys cost + heuristic (unsigned sum),
// read from the nodes when compared.
class AreaHeap {
 public:
  static uint32_t Key(const TAreaNode* n) { return n->cost + n->heuristic; }
  bool Empty() const { return items.empty(); }
  void Push(TAreaNode* n) {
    items.push_back(n);
    Up(items.size() - 1);
  }
  // Must not be called on an empty heap.
  TAreaNode* Pop() {
    TAreaNode* top = items.front();
    items.front() = items.back();
    items.pop_back();
    // Down sinks the moved item to a leaf without comparing it, and Up then lifts it to its place.
    // Both are needed for the order to hold.
    if (!items.empty()) Up(Down(0));
    return top;
  }

 private:
  size_t Down(size_t i) {
    for (;;) {
      const size_t l = 2 * i + 1, r = l + 1;
      if (l >= items.size()) return i;
      size_t c = l;
      // On equal keys the right child wins. This tie rule, together with Up stopping at equal
      // keys, decides which of several equal routes is found.
      if (r < items.size() && Key(items[r]) <= Key(items[l])) c = r;
      std::swap(items[i], items[c]);
      i = c;
    }
  }
  void Up(size_t i) {
    while (i > 0) {
      const size_t p = (i - 1) / 2;
      if (Key(items[p]) <= Key(items[i])) return;
      std::swap(items[p], items[i]);
      i = p;
    }
  }
  std::vector<TAreaNode*> items;
};

constexpr int32_t kSearchBudget = 65536;
// Offsets in map units, 16 to a cell, in order of preference: one cell straight, two cells
// straight, then one diagonal. The first fit wins, so (0, 32) beats (16, 16).
constexpr TPoint kStartOffsets[12] = {{0, 16},  {0, -16},  {16, 0},   {-16, 0}, {0, 32},   {0, -32},
                                      {32, 0},  {-32, 0},  {16, 16},  {-16, -16}, {16, -16}, {-16, 16}};

// The map's right and bottom edges in map units (-1 without a map).
TPoint MapEdges() {
  CZNMap* map = GetCurrentMap();
  // With edges of -1 every coordinate from 0 up counts as outside, so callers need no separate
  // test for a missing map.
  if (!map || !map->pass.HasData()) return TPoint{-1, -1};
  return TPoint{int32_t(map->pass.width) - 1, int32_t(map->pass.height) - 1};
}

void SetTwoPointPath(CZNSPath* path, TPoint at, int32_t success) {
  // Two equal points make a path of no length, which leaves the unit where it is; success tells
  // the caller why.
  path->points.assign(2, at);
  path->success = success;
  path->ComputeLength();
}

}  // namespace

int32_t CZNSmartPathfinder::FindPath(const PathRequest& request) {
  CZNSPath* path = request.path;
  if (!data || !data->tilePathfinder) {
    g_localTileMap.Finalize();
    path->points.clear();
    SetTwoPointPath(path, TPoint{request.startX, request.startY}, kRouteNone);
    return 0;
  }
  TSmartPathData& g = *data;
  CZNTilePathfinder& tiles = *g.tilePathfinder;
  tiles.safeLinearize = 0;
  // The search state lives in the areas themselves, so costs, parents and marks of the previous
  // call must be wiped first. A heuristic of 0 means not yet opened, 0xFFFFFFFF means already
  // expanded.
  for (TSmartArea& a : g.areas) {
    a.isDestination = 0;
    a.nearStart = 0;
    a.node.heuristic = 0;
    a.node.cost = 0xFFFFFFFF;
    a.node.parent = nullptr;
    a.node.area = nullptr;
  }
  g_localTileMap.Finalize();
  path->points.clear();
  // The repairs below set up the destination map again: keep what the
  // request's own set-up said.
  const std::vector<TPoint> samples = g_localTileMap.Samples();
  const bool haveSamples = !samples.empty();
  const TPoint best = g_localTileMap.BestPoint();

  // The start: a blocked one, or one on a cell without area (a razed
  // building's), moves to the first free offset with an area.
  const TPoint requested{request.startX, request.startY};
  TPoint start = requested;
  bool moved = false;
  const bool blocked = PassBitAt(start.x, start.y) != 0;
  if (blocked || g.GetAreaAt(start.x, start.y) == kNoArea) {
    bool found = false;
    for (const TPoint& o : kStartOffsets) {
      const TPoint p{start.x + o.x, start.y + o.y};
      // Both tests are needed, since a blocked cell can still answer with its block's area.
      if (PassBitAt(p.x, p.y) == 0 && g.GetAreaAt(p.x, p.y) != kNoArea) {
        start = p;
        found = true;
        break;
      }
    }
    // Deeper in blocked ground than the offsets reach (walled in by a
    // building raised around it), the unit leaves it by the tile search's
    // way out rather than standing there for ever.
    if (!found) return tiles.FindPath(request);
    moved = true;
  }
  const uint16_t s = g.GetAreaAt(start.x, start.y);
  TSmartArea& startArea = g.areas[s];
  // Marks the start's area and its direct neighbours. A destination inside them is near enough for
  // the plain tile search, which then replaces the area route.
  startArea.nearStart = 1;
  for (const TSmartAreaLink& l : startArea.links) g.areas[l.area].nearStart = 1;

  bool touching = false;
  if (haveSamples) {
    for (const TPoint& p : samples) {
      const uint16_t a = g.GetAreaAt(p.x, p.y);
      if (a == kNoArea) continue;
      g.areas[a].isDestination = 1;
      if (g.areas[a].nearStart) touching = true;
    }
  } else {
    const TPoint edge = MapEdges();
    // Without samples the best point serves as destination only if it is free, on the map and
    // outside the two outer rings. Otherwise no area is marked and the search settles for the
    // nearest one it expands.
    if ((best.x >> 4) >= 2 && (best.y >> 4) >= 2 && best.x <= edge.x && best.y <= edge.y &&
        PassBitAt(best.x, best.y) == 0) {
      const uint16_t a = g.GetAreaAt(best.x, best.y);
      if (a != kNoArea) g.areas[a].isDestination = 1;
    }
  }
  // A moved start is excluded because the request still carries the original position.
  if (touching && !moved) return tiles.FindPath(request);
  // When the direct attempt succeeds its result is already in the request's path, and only the
  // return value is left to work out.
  if (TryDirectPath(request)) return path->GetRemaining() > 0 ? 1 : 0;

  // The search over the areas toward the best point.
  const TPoint D = best;
  AreaHeap heap;
  TAreaNode* startNode = &startArea.node;
  startNode->area = &startArea;
  startNode->cost = 0;
  startNode->heuristic = Distance(startArea.center, D);
  startNode->parent = nullptr;
  heap.Push(startNode);
  // The fallback end: the expanded area whose centre lies nearest to D, used when no destination
  // area is reached.
  TAreaNode* bestNode = startNode;
  uint32_t bestH = startNode->heuristic;
  TAreaNode* goal = nullptr;
  int32_t pops = 0;
  while (!heap.Empty()) {
    TAreaNode* node = heap.Pop();
    if (++pops > kSearchBudget) break;
    TSmartArea& area = *node->area;
    // Tested when an area leaves the heap rather than when it is first seen, so a cheaper way
    // found in between still counts.
    if (area.isDestination) {
      goal = node;
      break;
    }
    for (const TSmartAreaLink& l : area.links) {
      const TLinkData& link = g.links[l.link];
      if (link.closed) continue;
      const uint32_t newCost = node->cost + link.length;
      TSmartArea& nb = g.areas[l.area];
      TAreaNode& n = nb.node;
      if (newCost < n.cost) {
        // A node still in the heap is not pushed twice; its lower cost counts through the key,
        // which is read at each comparison. An expanded node reached more cheaply gets its
        // heuristic back and is pushed again.
        const bool open = n.heuristic != 0 && n.heuristic != 0xFFFFFFFF;
        n.area = &nb;
        n.cost = newCost;
        n.parent = node;
        if (!open) {
          n.heuristic = Distance(nb.center, D);
          heap.Push(&n);
        }
      }
    }
    // bestH holds its own copy, because the node's heuristic is overwritten with the expanded mark
    // just below.
    if (node->heuristic < bestH) {
      bestH = node->heuristic;
      bestNode = node;
    }
    node->heuristic = 0xFFFFFFFF;
  }
  const bool found = goal && haveSamples;
  TAreaNode* e = goal ? goal : bestNode;
  const uint16_t eArea = e->area->idx;

  // The point list, from the destination end back to the start.
  std::vector<TPoint> P;
  TPoint E = e->area->center;
  bool ok = true;
  if (found) {
    // The point from which the route enters the last area, or the start itself if the search never
    // left its first area. The sample nearest to it avoids crossing the area needlessly; on a tie
    // the earlier sample stays.
    const TPoint R = e->parent ? e->parent->area->center : start;
    const TPoint* pick = nullptr;
    uint32_t pickD = 0;
    for (const TPoint& p : samples) {
      if (g.GetAreaAt(p.x, p.y) != eArea) continue;
      const uint32_t d = ClampedDistance(p, R);
      if (!pick || d < pickD) {
        pick = &p;
        pickD = d;
      }
    }
    if (pick) {
      E = *pick;
      ok = g.TraceToCenter(&P, E.x, E.y, eArea, false);
    }
  } else {
    const TPoint edge = MapEdges();
    bool hit = false;
    // Walks from the wished point toward the end area's centre and stops at the first free tile of
    // that area. If there is none, E stays at the centre.
    WalkTileLine(D.x / 16, D.y / 16, e->area->center.x / 16, e->area->center.y / 16,
                 [&](int32_t tx, int32_t ty) {
                   const TPoint c = CellCentre(tx, ty);
                   if (tx >= 2 && ty >= 2 && c.x <= edge.x && c.y <= edge.y && PassBitAt(c.x, c.y) == 0 &&
                       g.GetAreaAt(c.x, c.y) == eArea) {
                     hit = true;
                     E = c;
                     return false;
                   }
                   return true;
                 });
    if (hit) ok = g.TraceToCenter(&P, E.x, E.y, eArea, false);
  }
  // Each round adds an area's centre and the link toward its parent. For a route 1, 4, 7 the list
  // gets centre 7, link 7 to 4, centre 4, link 4 to 1; the start area's centre follows after the
  // loop.
  for (TAreaNode* n = e; ok && n->parent; n = n->parent)
    g.AppendLinkPath(&P, n->area->idx, n->parent->area->idx);
  P.push_back(startArea.center);
  if (ok) ok = g.TraceToCenter(&P, start.x, start.y, s, true);
  // The raw chain in map units, destination first, is kept even when a trace failed.
  g_lastSmartPath = P;
  if (!ok) {
    SetTwoPointPath(path, start, haveSamples ? kRouteNone : kRouteShort);
    return 0;
  }

  // The tiles of the point chain, start first, each corner once.
  std::vector<TPoint> K;
  // P holds at least the start area's centre, so the subtraction cannot wrap.
  for (size_t i = P.size() - 1; i >= 1; --i) {
    const TPoint a{P[i].x / 16, P[i].y / 16}, b{P[i - 1].x / 16, P[i - 1].y / 16};
    const size_t before = K.size();
    WalkTileLine(a.x, a.y, b.x, b.y, [&](int32_t tx, int32_t ty) {
      K.push_back(TPoint{tx, ty});
      return true;
    });
    // The next stretch begins on the tile where this one ends, so the last tile is dropped. The
    // final stretch (i == 1) keeps it, as it is the destination's tile.
    if (i != 1 && K.size() > before) K.pop_back();
  }
  if (P.size() == 1) K.push_back(TPoint{P[0].x / 16, P[0].y / 16});

  // Stretches over blocked tiles are bent around by short tile searches.
  std::vector<TPoint> L;
  std::vector<TPoint> detour;
  for (size_t j = 0; j < K.size();) {
    // Link points were laid when the links were made, so tiles blocked since then turn up here.
    if (!TileBlocked(K[j].x, K[j].y)) {
      L.push_back(K[j]);
      ++j;
      continue;
    }
    size_t k = j;
    while (k < K.size() && TileBlocked(K[k].x, K[k].y)) ++k;
    // A run reaching the end cuts the route short there. A run at the very beginning has no free
    // tile before it to search from and is skipped.
    if (k == K.size() || j == 0) {
      if (k == K.size()) break;
      j = k;
      continue;
    }
    // With tiles A, B, x, x, C the run is j = 2 to k = 4, and the search goes from B to C.
    const TPoint prev = K[j - 1], next = K[k];
    const TPoint nc = CellCentre(next.x, next.y), pc = CellCentre(prev.x, prev.y);
    g_localTileMap.SetupCircle(nc.x, nc.y, 0, nullptr);
    g_localTileMap.AddSample(nc.x, nc.y);
    detour.clear();
    tiles.TileSearch(pc.x, pc.y, 0, 0, nullptr, &detour);
    // The detour's ends are left out: prev is already in L, and next is added by the following
    // round.
    if (detour.size() > 2) L.insert(L.end(), detour.begin() + 1, detour.end() - 1);
    j = k;
  }

  if (request.unit && !found) {
    const int32_t radius = request.unit->GetClassRadius();
    // The route is cut back tile by tile until the unit fits at its end. If only one tile is left,
    // the end becomes the requested position. A reached destination skips this and keeps its exact
    // sample.
    while (L.size() >= 2) {
      const TPoint c = CellCentre(L.back().x, L.back().y);
      if (IsDestSpotFree(request.unit, c.x, c.y, radius)) break;
      L.pop_back();
    }
    E = L.size() >= 2 ? CellCentre(L.back().x, L.back().y) : requested;
  }
  path->points.clear();
  LinearizeTilePath(L, &path->points, 0);
  if (path->points.empty())
    path->points.push_back(requested);
  else
    path->points.front() = requested;
  path->points.push_back(E);
  path->ComputeLength();
  // Without samples the answer is kRouteShort even when the best point's area was reached, since
  // found requires samples.
  path->success = !haveSamples ? kRouteShort : (found ? kRouteReached : kRouteNone);
  return path->GetRemaining() > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Persistence

namespace {

// A counted list's head: section "vector" with the u32 "count" (inside
// "properties" in the readable copy); a loaded count must fit in the bytes
// left at `minBytes` each.
uint32_t PersistCount(CZNPersistStream* stream, size_t count, uint32_t minBytes) {
  auto n = uint32_t(count);
  {
    TPersistXmlSection props(stream, "properties");
    stream->PersistDword(&n, "count");
  }
  if (stream->IsLoading()) stream->CheckCount(n, minBytes);
  return n;
}

void CheckLoaded(CZNPersistStream* stream, bool ok) {
  // Has an effect only while loading, so shared code can call it in both directions.
  if (stream->IsLoading() && !ok) throw CZNPersistException(ERR_INVALIDFORMAT);
}

}  // namespace

void TGateDataItem::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "linkstoclose");
  const uint32_t n = PersistCount(stream, linksToClose.size(), 4);
  // Sizing the list first lets one loop serve both saving and loading.
  if (stream->IsLoading()) linksToClose.assign(n, 0);
  for (int32_t& link : linksToClose) {
    TPersistXmlSection obj(stream, "object");
    stream->PersistLong(&link, "linkidx");
  }
}

void TSmartPathData::Persist(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  // The grids: a direction grid of the map's side and an area grid of the
  // same side.
  directionGrid.Persist(stream);
  areaGrid.Persist(stream);
  if (loading) {
    // The side is not stored by itself but read from the grid. It must match the current map,
    // whose pass grid has to be in place before this runs.
    W = int32_t(directionGrid.width);
    CheckLoaded(stream, directionGrid.height == directionGrid.width && areaGrid.width == directionGrid.width &&
                            areaGrid.height == areaGrid.width && W == SmartGridSide());
  }
  stream->PersistLong(&linkPoints, "linkpoints");
  if (loading) {
    delete tilePathfinder;
    tilePathfinder = NewGraphTilePathfinder();
  }
  // Covers saving an object that has no tile search yet, so the stream gets that record in either
  // case.
  if (!tilePathfinder) tilePathfinder = NewGraphTilePathfinder();
  tilePathfinder->Persist(stream);
  {
    TPersistSection vec(stream, "vector");
    const uint32_t n = PersistCount(stream, complexAreas.size(), 32);
    if (loading) complexAreas.assign(n, TComplexArea{});
    for (TComplexArea& c : complexAreas) {
      TPersistXmlSection obj(stream, "object");
      uint8_t bytes[32];
      for (int32_t i = 0; i < 16; ++i) {
        // Low byte first, written by hand so the saved form does not depend on the machine's byte
        // order: 0x0102 is stored as 02, 01. When saving, the read-back below yields the same
        // values.
        bytes[2 * i] = uint8_t(c.cells[i]);
        bytes[2 * i + 1] = uint8_t(c.cells[i] >> 8);
      }
      stream->PersistMemory(bytes, 32, "complexarea");
      for (int32_t i = 0; i < 16; ++i) c.cells[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
  }
  {
    TPersistSection vec(stream, "vector");
    const uint32_t n = PersistCount(stream, areas.size(), 14);
    // Checked before the list is sized, so an excessive count allocates nothing.
    CheckLoaded(stream, n <= uint32_t(kMaxSmartAreas));
    if (loading) areas.assign(n, TSmartArea{});
    for (TSmartArea& a : areas) {
      TPersistXmlSection obj(stream, "object");
      stream->PersistPoint(&a.center, "center");
      {
        TPersistSection lv(stream, "vector");
        const uint32_t m = PersistCount(stream, a.links.size(), 4);
        if (loading) a.links.assign(m, TSmartAreaLink{0, 0});
        for (TSmartAreaLink& l : a.links) {
          TPersistXmlSection lo(stream, "object");
          stream->PersistWord(&l.area, "areaidx");
          stream->PersistWord(&l.link, "linkdataidx");
        }
      }
      stream->PersistWord(&a.idx, "idx");
    }
  }
  {
    TPersistSection vec(stream, "vector");
    const uint32_t n = PersistCount(stream, links.size(), 7);
    if (loading) links.assign(n, TLinkData{});
    for (TLinkData& l : links) {
      TPersistXmlSection obj(stream, "object");
      stream->PersistWord(&l.length, "pathlength");
      stream->PersistByte(&l.closed, "closed_for_reconstruction");
      TPersistSection pl(stream, "path");
      const uint32_t m = PersistCount(stream, l.points.size(), 8);
      if (loading) l.points.assign(m, TPoint{});
      for (TPoint& p : l.points) {
        TPersistXmlSection po(stream, "object");
        stream->PersistPoint(&p, "point");
      }
    }
  }
  {
    TPersistSection gs(stream, "gatedata");
    uint32_t n = PersistCount(stream, gateData.size(), 6);
    if (!loading) {
      for (auto& kv : gateData) {
        // Copied because the map's key is const and PersistWord takes a pointer it may write
        // through.
        uint16_t key = kv.first;
        {
          TPersistSection k(stream, "key");
          stream->PersistWord(&key, "gatedataitem");
        }
        TPersistSection v(stream, "value");
        stream->PersistObjectRef(*kv.second, "gatedataitem");
      }
    } else {
      ClearGates();
      for (uint32_t i = 0; i < n; ++i) {
        uint16_t key = 0;
        {
          TPersistSection k(stream, "key");
          stream->PersistWord(&key, "gatedataitem");
        }
        auto* item = new TGateDataItem();
        // The item belongs to the map before its contents are read, so an exception from reading
        // leaves it to the destructor. A repeated key is not inserted, so that item has to be
        // deleted here.
        auto placed = gateData.emplace(key, item);
        if (!placed.second) {
          delete item;
          throw CZNPersistException(ERR_INVALIDFORMAT);
        }
        TPersistSection v(stream, "value");
        stream->PersistObjectRef(*item, "gatedataitem");
      }
    }
  }
  if (!loading) return;
  // Every value names an existing record: grid values, complex entries,
  // link entries (standing in both areas' lists), centres and link indices.
  const size_t na = areas.size(), nl = links.size();
  for (uint32_t j = 0; j < uint32_t(W) / 4; ++j)
    for (uint32_t i = 0; i < uint32_t(W) / 4; ++i) {
      const uint32_t v = areaGrid.Get(i, j);
      CheckLoaded(stream, v == 0xFFFF || (v < 0x8000 && v < na) ||
                              (v >= 0x8000 && v - 0x8000 < complexAreas.size()));
    }
  for (const TComplexArea& c : complexAreas)
    for (uint16_t v : c.cells) CheckLoaded(stream, v == kNoArea || v < na);
  const TPoint edge = MapEdges();
  for (size_t i = 0; i < na; ++i) {
    const TSmartArea& a = areas[i];
    // The route search uses idx as an index into areas, so it must equal the area's position.
    CheckLoaded(stream, a.idx == i && a.center.x >= 0 && a.center.y >= 0 && a.center.x <= edge.x &&
                            a.center.y <= edge.y);
    for (const TSmartAreaLink& l : a.links) {
      CheckLoaded(stream, l.area < na && l.area != i && l.link < nl);
      bool back = false;
      // FindLink looks only in the list of its first area, so a link missing from the other side
      // would exist in one direction only.
      for (const TSmartAreaLink& r : areas[l.area].links) back = back || (r.area == i && r.link == l.link);
      CheckLoaded(stream, back);
    }
  }
  for (auto& kv : gateData)
    for (int32_t link : kv.second->linksToClose) CheckLoaded(stream, link >= 0 && size_t(link) < nl);
  for (const TLinkData& l : links)
    for (const TPoint& p : l.points)
      CheckLoaded(stream, p.x >= 0 && p.y >= 0 && p.x <= edge.x && p.y <= edge.y);
}

void CZNSmartPathfinder::Persist(CZNPersistStream* stream) {
  // The byte is 1 when data exists and 0 when it does not, the reverse of what its name in the
  // stream suggests.
  uint8_t present = data ? 1 : 0;
  stream->PersistByte(&present, "pdataisnull");
  if (stream->IsLoading()) {
    CheckLoaded(stream, present <= 1);
    // The old graph goes before the new one is read, so a failed load leaves the object without a
    // graph.
    delete data;
    data = nullptr;
    if (!present) return;
    data = new TSmartPathData();
    try {
      data->Persist(stream);
    } catch (...) {
      // A partly read graph has not passed the checks at the end of its Persist, so it is dropped
      // before the exception goes on.
      delete data;
      data = nullptr;
      throw;
    }
    return;
  }
  if (data) data->Persist(stream);
}

void RegisterSmartPathfinderClass() {
  if (!g_classRegistry) return;
  // The creator uses the non-throwing new, so a failed allocation of the object yields null
  // instead of an exception.
  g_classRegistry->Register(69, CZNSmartPathfinder::s_className,
                            []() -> CZNPersistent* { return new (std::nothrow) CZNSmartPathfinder(); });
}
