#include "game/movement/tile_pathfinder.h"

#include <cmath>
#include <new>

#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/tile_path.h"
#include "game/objects/gate.h"
#include "game/objects/unit.h"
#include "persist/persist_stream.h"
#include <algorithm>
#include <cstdlib>

#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNTilePathfinder)

namespace {
constexpr uint32_t kNone = 0xFFFFFFFF;
inline uint32_t Key(const TileNode* n) { return n->g + n->h; }
}  // namespace

CZNTilePathfinder::CZNTilePathfinder() { FitMap(); }

CZNTilePathfinder::~CZNTilePathfinder() { ReleaseBlocks(); }

void CZNTilePathfinder::FitMap() {
  CZNMap* map = GetCurrentMap();
  int32_t w = map ? map->Width() / 16 : 0;
  int32_t h = map ? map->Height() / 16 : 0;
  if (w == width && h == height && !table.empty()) return;
  ReleaseBlocks();
  width = w;
  height = h;
  int32_t blocks = std::max(0, w / 8);
  shift = 0;
  while (blocks > 1 && (1 << (shift + 1)) <= blocks) ++shift;
  if ((1 << shift) != blocks) shift = 0;
  table.assign(size_t(blocks) * size_t(blocks), BlockSlot{nullptr, 0});
}

void CZNTilePathfinder::ReleaseBlocks() {
  for (int32_t index : allocated) {
    delete[] table[size_t(index)].block;
    table[size_t(index)].block = nullptr;
  }
  allocated.clear();
}

TileNode* CZNTilePathfinder::Node(int32_t x, int32_t y) {
  const size_t index = size_t((y >> 3) * (width >> 3) + (x >> 3));
  BlockSlot& slot = table[index];
  if (slot.stamp != uint32_t(searchCount) || !slot.block) {
    if (!slot.block) {
      slot.block = new TileNode[64];
      allocated.push_back(int32_t(index));
    }
    // Blocks are reset between searches; a block is reset when the search
    // first touches it, which no search can tell from resetting them all.
    slot.stamp = uint32_t(searchCount);
    for (int i = 0; i < 64; ++i) slot.block[i] = TileNode{0, 0, 0, kNone, kNone};
  }
  return &slot.block[((y & 7) << 3) + (x & 7)];
}

uint32_t CZNTilePathfinder::Estimate(int32_t x, int32_t y) const {
  const double dx = double(x - targetTile.x), dy = double(y - targetTile.y);
  return uint32_t(std::trunc(std::sqrt(dx * dx + dy * dy) * 131072.0));
}

void CZNTilePathfinder::Push(TileNode* node) {
  size_t hole = heap.size();
  const uint32_t key = Key(node);
  heap.push_back(HeapEntry{key, node});
  while (hole > 0) {
    size_t parent = (hole - 1) / 2;
    if (!(heap[parent].key > key)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = HeapEntry{key, node};
}

TileNode* CZNTilePathfinder::Pop() {
  if (heap.empty()) return nullptr;
  TileNode* root = heap[0].node;
  const HeapEntry last = heap.back();
  heap.pop_back();
  const size_t n = heap.size();
  if (n == 0) return root;
  // The hole walks down to a leaf along the smaller child, then the last
  // entry fills it and rises.
  size_t hole = 0;
  for (;;) {
    size_t l = 2 * hole + 1;
    if (l >= n) break;
    size_t r = l + 1;
    size_t c = (r < n && !(heap[l].key < heap[r].key)) ? r : l;
    heap[hole] = heap[c];
    hole = c;
  }
  while (hole > 0) {
    size_t parent = (hole - 1) / 2;
    if (!(heap[parent].key > last.key)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = last;
  return root;
}

void CZNTilePathfinder::LowerKey(TileNode* node, uint32_t key) {
  // Rare (a shorter way to an open tile); a tile whose estimate is 0 may
  // stand in the heap twice, and both entries follow it.
  for (HeapEntry& e : heap)
    if (e.node == node) e.key = key;
}

void CZNTilePathfinder::TileSearch(int32_t startX, int32_t startY, int32_t size, int32_t size2,
                                   CZNUnit* unit, std::vector<TPoint>* tiles) {
  (void)size;
  (void)size2;
  tiles->clear();
  g_localTileMap.Finalize();
  FitMap();
  searchCount += 1;
  if (searchCount % 16 == 0) ReleaseBlocks();
  heap.clear();
  CZNMap* map = GetCurrentMap();
  passData = map && map->pass.HasData() ? map->pass.data : nullptr;
  passWords = map ? map->pass.wordsPerRow : 0;
  pops = 0;
  SetRoutedUnit(unit);
  const int32_t radius = unit ? unit->GetClassRadius() : 0;
  target = g_localTileMap.BestPoint();
  targetTile = TPoint{target.x >> 4, target.y >> 4};
  result = kRouteNone;
  endPoint = TPoint{startX, startY};
  const int32_t sx = startX >> 4, sy = startY >> 4;
  if (sx < 0 || sy < 0 || sx >= width || sy >= height || width < 8 || !passData) {
    // A start outside the map: nothing to search; the route stays at the start.
    tiles->push_back(TPoint{sx, sy});
    return;
  }
  TileNode* start = Node(sx, sy);
  *start = TileNode{sx, sy, Estimate(sx, sy), 0, kNone};
  Push(start);
  TileNode* best = start;
  uint32_t bestH = start->h;
  TileNode* found = nullptr;
  const bool anySample = g_localTileMap.HasSamples();
  static const int32_t kNeighbours[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  for (;;) {
    TileNode* cur = Pop();
    if (!cur) break;
    if (++pops > kBudget) break;
    const TPoint* cell = g_localTileMap.GetCellSamples(cur->x, cur->y);
    if (cell && cell->x >= 0) {
      endPoint = *cell;
      result = kRouteReached;
      found = cur;
      break;
    }
    if (cur->h == 0 && !anySample) {
      // With no sample to reach, the search only looks for the tile closest
      // to the target, and nothing comes closer than the target's own tile.
      best = cur;
      break;
    }
    const uint32_t curIndex = uint32_t(cur->y) * uint32_t(width) + uint32_t(cur->x);
    const uint32_t newG = cur->g + kStepCost;
    for (const auto& d : kNeighbours) {
      const int32_t nx = cur->x + d[0], ny = cur->y + d[1];
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;  // off the map: blocked
      if (Blocked(nx, ny)) continue;
      TileNode* nb = Node(nx, ny);
      if (!(nb->g > newG || (nb->g == newG && ((nx ^ ny) & 1)))) continue;
      const bool open = nb->h != 0 && nb->h != kNone;
      const bool lower = nb->g != newG;
      nb->x = nx;
      nb->y = ny;
      nb->g = newG;
      nb->parent = curIndex;
      if (!open) {
        nb->h = Estimate(nx, ny);
        Push(nb);
      } else if (lower) {
        LowerKey(nb, Key(nb));
      }
    }
    if (cur->h < bestH) {
      best = cur;
      bestH = cur->h;
    }
    cur->h = kNone;
  }
  TileNode* first = found;
  if (!first) {
    if (unit) {
      for (TileNode* n = best; n; n = n->parent == kNone ? nullptr : NodeOf(n->parent)) {
        if (IsDestSpotFree(unit, n->x * 16 + 8, n->y * 16 + 8, radius)) {
          first = n;
          endPoint = TPoint{n->x * 16 + 8, n->y * 16 + 8};
          break;
        }
      }
      if (!first) {
        first = start;
        endPoint = TPoint{startX, startY};
      }
    } else {
      first = best;
      endPoint = TPoint{best->x * 16 + 8, best->y * 16 + 8};
    }
  }
  // The chain from its first node back to the start, cutting corners: a
  // parent is skipped when its own parent touches the current node diagonally.
  TileNode* cur = first;
  tiles->push_back(TPoint{cur->x, cur->y});
  while (cur->parent != kNone) {
    TileNode* p = NodeOf(cur->parent);
    if (p->parent != kNone) {
      TileNode* pp = NodeOf(p->parent);
      if (std::abs(pp->x - cur->x) == 1 && std::abs(pp->y - cur->y) == 1) p = pp;
    }
    cur = p;
    tiles->push_back(TPoint{cur->x, cur->y});
  }
  std::reverse(tiles->begin(), tiles->end());
}

int32_t CZNTilePathfinder::FindPath(const PathRequest& request) {
  CZNSPath* path = request.path;
  path->points.clear();
  g_localTileMap.Finalize();
  if (TryDirectPath(request)) return path->GetRemaining() != 0 ? 1 : 0;
  const TPoint start{request.startX, request.startY};
  CZNMap* map = GetCurrentMap();
  const bool onMap = map && map->pass.HasData() && start.x >= 0 && start.y >= 0 &&
                     uint32_t(start.x) < map->pass.width && uint32_t(start.y) < map->pass.height;
  // The start always counts as passable during the search.
  uint32_t startBit = 0;
  if (onMap) {
    startBit = map->pass.GetAt(uint32_t(start.x), uint32_t(start.y));
    map->pass.SetAt(uint32_t(start.x), uint32_t(start.y), 0);
  }
  std::vector<TPoint> tiles;
  TileSearch(start.x, start.y, request.size, request.size2, request.unit, &tiles);
  LinearizeTilePath(tiles, &path->points, safeLinearize);
  path->points.push_back(endPoint);
  path->points.front() = start;
  path->success = g_localTileMap.HasSamples() ? result : kRouteShort;
  if (onMap) map->pass.SetAt(uint32_t(start.x), uint32_t(start.y), startBit);
  path->ComputeLength();
  return path->GetRemaining() != 0 ? 1 : 0;
}

void CZNTilePathfinder::OnGateOpened(CZNGate* gate) {
  if (gate) gate->OpenPassLine();
}

void CZNTilePathfinder::OnGateClosed(CZNGate* gate) {
  if (gate) gate->ClosePassLine();
}

void CZNTilePathfinder::Persist(CZNPersistStream* stream) {
  stream->PersistInt(&safeLinearize, "SafeLinearize");
  if (stream->IsLoading()) searchCount = 0;
}
