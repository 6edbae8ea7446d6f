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

void CZNTilePathfinder::FreshBlock(BlockSlot* slot, size_t index) {
  if (!slot->block) {
    slot->block = new TileNode[64];
    allocated.push_back(int32_t(index));
  }
  // Blocks are reset between searches; a block is reset when the search
  // first touches it, which no search can tell from resetting them all.
  slot->stamp = uint32_t(searchCount);
  for (int i = 0; i < 64; ++i) slot->block[i] = TileNode{0, 0, 0, kNone, kNone};
}

uint32_t CZNTilePathfinder::Estimate(int32_t x, int32_t y) const {
  const double dx = double(x - targetTile.x), dy = double(y - targetTile.y);
  // Truncated toward zero through 64 bits, then its low 32 bits: a target
  // far off the map (a damaged save) gives the same key on every machine.
  const uint32_t e = uint32_t(int64_t(std::sqrt(dx * dx + dy * dy) * 131072.0));
  return farSearch ? e + (e >> 1) : e;
}

void CZNTilePathfinder::Push(TileNode* node) {
  size_t hole = heap.size();
  const uint32_t key = Key(node);
  const uint32_t tile = HeapTile(node);
  heap.push_back(HeapEntry{key, tile});
  while (hole > 0) {
    size_t parent = (hole - 1) / 2;
    if (!(heap[parent].key > key)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = HeapEntry{key, tile};
}

TileNode* CZNTilePathfinder::Pop() {
  if (heap.empty()) return nullptr;
  // The root's block was stamped when the node was pushed in this search.
  TileNode* root = HeapNode(heap[0].tile);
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
  const uint32_t tile = HeapTile(node);
  for (HeapEntry& e : heap)
    if (e.tile == tile) e.key = key;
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
  farSearch = false;
  result = kRouteNone;
  endPoint = TPoint{startX, startY};
  const int32_t sx = startX >> 4, sy = startY >> 4;
  if (sx < 0 || sy < 0 || sx >= width || sy >= height || width < 8 || !passData) {
    // A start outside the map: nothing to search; the route stays at the start.
    tiles->push_back(TPoint{sx, sy});
    return;
  }
  // Decided from the plain estimate of the start alone, so the same request
  // always searches the same way (a remembered one included).
  farSearch = farWeighting && Estimate(sx, sy) > uint32_t(kFarTiles) * 131072u;
  const bool anySample = g_localTileMap.HasSamples();
  std::vector<TPoint>& chain = chainScratch;
  chain.clear();
  bool reached = false;
  if (const Memo* memo = Recall(sx, sy, anySample)) {
    recalled += 1;
    pops = memo->pops;
    reached = memo->reached;
    chain = memo->chain;
  } else {
    TileNode* head = Search(sx, sy, anySample, &reached);
    expanded += pops;
    for (TileNode* n = head; n; n = n->parent == kNone ? nullptr : NodeOf(n->parent))
      chain.push_back(TPoint{n->x, n->y});
    if (memoryOn && pops >= kMemoMinPops) Remember(sx, sy, anySample, reached, readArea, chain);
  }
  // The chain runs from the reached or best tile back to the start tile.
  size_t first = 0;
  if (reached) {
    endPoint = *g_localTileMap.GetCellSamples(chain[0].x, chain[0].y);
    result = kRouteReached;
  } else if (unit) {
    first = chain.size();
    for (size_t i = 0; i < chain.size() && first == chain.size(); ++i)
      if (!OnWayOut(chain[i]) && IsDestSpotFree(unit, chain[i].x * 16 + 8, chain[i].y * 16 + 8, radius))
        first = i;
    if (first < chain.size()) {
      endPoint = TPoint{chain[first].x * 16 + 8, chain[first].y * 16 + 8};
    } else if (!wayOut.empty()) {
      // The walk of a unit on blocked ground ends on its own ground at the
      // least: off it by the shortest way.
      *tiles = wayOut;
      endPoint = TPoint{wayOut.back().x * 16 + 8, wayOut.back().y * 16 + 8};
      return;
    } else {
      first = chain.size() - 1;
      endPoint = TPoint{startX, startY};
    }
  } else if (OnWayOut(chain[0])) {
    *tiles = wayOut;
    endPoint = TPoint{wayOut.back().x * 16 + 8, wayOut.back().y * 16 + 8};
    return;
  } else {
    endPoint = TPoint{chain[0].x * 16 + 8, chain[0].y * 16 + 8};
  }
  // The chain from its first tile back to the start, cutting corners: a
  // parent is skipped when its own parent touches the current tile diagonally.
  size_t i = first;
  tiles->push_back(chain[i]);
  while (i + 1 < chain.size()) {
    size_t p = i + 1;
    if (p + 1 < chain.size() && std::abs(chain[p + 1].x - chain[i].x) == 1 &&
        std::abs(chain[p + 1].y - chain[i].y) == 1)
      p += 1;
    i = p;
    tiles->push_back(chain[i]);
  }
  std::reverse(tiles->begin(), tiles->end());
}

bool CZNTilePathfinder::OnWayOut(const TPoint& t) const {
  for (size_t i = 0; i + 1 < wayOut.size(); ++i)
    if (wayOut[i].x == t.x && wayOut[i].y == t.y) return true;
  return false;
}

TileNode* CZNTilePathfinder::Search(int32_t sx, int32_t sy, bool anySample, bool* reached) {
  TileNode* start = Node(sx, sy);
  *start = TileNode{sx, sy, Estimate(sx, sy), 0, kNone};
  Push(start);
  TileNode* best = start;
  uint32_t bestH = start->h;
  // The tiles whose pass bits are read: the neighbours of expanded tiles.
  int32_t rx0 = sx, ry0 = sy, rx1 = sx, ry1 = sy;
  static const int32_t kNeighbours[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  for (;;) {
    TileNode* cur = Pop();
    if (!cur) break;
    if (++pops > kBudget) break;
    const TPoint* cell = g_localTileMap.GetCellSamples(cur->x, cur->y);
    if (cell && cell->x >= 0) {
      *reached = true;
      best = cur;
      break;
    }
    if (cur->h == 0 && !anySample) {
      // With no sample to reach, the search only looks for the tile closest
      // to the target, and nothing comes closer than the target's own tile.
      best = cur;
      break;
    }
    rx0 = std::min(rx0, cur->x - 1);
    rx1 = std::max(rx1, cur->x + 1);
    ry0 = std::min(ry0, cur->y - 1);
    ry1 = std::max(ry1, cur->y + 1);
    const uint32_t curIndex = uint32_t(cur->y) * uint32_t(width) + uint32_t(cur->x);
    const uint32_t newG = cur->g + kStepCost;
    for (const auto& d : kNeighbours) {
      const int32_t nx = cur->x + d[0], ny = cur->y + d[1];
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;  // off the map: blocked
      if (Blocked(nx, ny)) continue;
      TileNode* nb = Node(nx, ny);
      if (!(nb->g > newG || (nb->g == newG && ((nx ^ ny) & 1)))) continue;
      // A far search expands each tile once: with the weighted estimate a
      // closed tile may still be reached more cheaply, and opening it again
      // would spend the budget on routes no more than a few tiles shorter.
      if (farSearch && nb->h == kNone) continue;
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
  readArea = TRect{std::max(rx0, 0), std::max(ry0, 0), std::min(rx1, width - 1), std::min(ry1, height - 1)};
  return best;
}

void CZNTilePathfinder::SetFarWeighting(bool on) {
  farWeighting = on;
  // Remembered searches were made under the other rule.
  memos.clear();
  nextMemo = 0;
}

void CZNTilePathfinder::SetMemory(bool on) {
  memoryOn = on;
  memos.clear();
  nextMemo = 0;
}

const CZNTilePathfinder::Memo* CZNTilePathfinder::Recall(int32_t sx, int32_t sy, bool anySample) const {
  if (!memoryOn) return nullptr;
  const std::vector<TPoint>& samples = g_localTileMap.Samples();
  for (const Memo& m : memos) {
    if (m.sx != sx || m.sy != sy || m.targetTile.x != targetTile.x || m.targetTile.y != targetTile.y ||
        m.anySample != anySample || m.passData != passData || m.passWords != passWords ||
        m.width != width || m.height != height || m.samples.size() != samples.size())
      continue;
    if (!std::equal(samples.begin(), samples.end(), m.samples.begin(),
                    [](const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }))
      continue;
    const uint32_t w0 = uint32_t(m.x0) >> 5, w1 = uint32_t(m.x1) >> 5;
    const uint32_t* saved = m.bits.data();
    bool same = true;
    for (int32_t y = m.y0; y <= m.y1 && same; ++y) {
      const uint32_t* row = passData + size_t(y) * passWords;
      same = std::equal(row + w0, row + w1 + 1, saved);
      saved += w1 - w0 + 1;
    }
    if (same) return &m;
  }
  return nullptr;
}

void CZNTilePathfinder::Remember(int32_t sx, int32_t sy, bool anySample, bool reachedTile,
                                 const TRect& read, const std::vector<TPoint>& chain) {
  const size_t rowWords = (uint32_t(read.right) >> 5) - (uint32_t(read.left) >> 5) + 1;
  const size_t words = size_t(read.bottom - read.top + 1) * rowWords;
  if (words > kMemoMaxWords || chain.size() > kMemoMaxChain) return;
  if (memos.size() < size_t(kMemos)) memos.emplace_back();
  Memo& m = memos[size_t(nextMemo)];
  nextMemo = (nextMemo + 1) % kMemos;
  m.sx = sx;
  m.sy = sy;
  m.targetTile = targetTile;
  m.anySample = anySample;
  m.passData = passData;
  m.passWords = passWords;
  m.width = width;
  m.height = height;
  m.samples = g_localTileMap.Samples();
  m.x0 = read.left;
  m.y0 = read.top;
  m.x1 = read.right;
  m.y1 = read.bottom;
  m.bits.clear();
  const uint32_t w0 = uint32_t(m.x0) >> 5, w1 = uint32_t(m.x1) >> 5;
  for (int32_t y = m.y0; y <= m.y1; ++y) {
    const uint32_t* row = passData + size_t(y) * passWords;
    m.bits.insert(m.bits.end(), row + w0, row + w1 + 1);
  }
  m.reached = reachedTile;
  m.pops = pops;
  m.chain = chain;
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
  wayOut.clear();
  if (onMap) {
    startBit = map->pass.GetAt(uint32_t(start.x), uint32_t(start.y));
    // A unit on blocked ground deeper than its own tile (walled in by a
    // building raised around it, or moored over the map's rim) would find no
    // free neighbour and stand there for ever: the blocked tiles of its
    // shortest way out to its own ground are opened for this search too, and
    // its walk ends on that ground at the least. Units on free ground search
    // as they always did.
    if (startBit)
      FindWayOut(WalkGroundOf(request.walker ? request.walker : request.unit), start.x >> 4, start.y >> 4,
                 &wayOut);
    map->pass.SetAt(uint32_t(start.x), uint32_t(start.y), 0);
    for (size_t i = 1; i + 1 < wayOut.size(); ++i) map->pass.Set(uint32_t(wayOut[i].x), uint32_t(wayOut[i].y), 0);
  }
  std::vector<TPoint> tiles;
  TileSearch(start.x, start.y, request.size, request.size2, request.unit, &tiles);
  LinearizeTilePath(tiles, &path->points, safeLinearize);
  path->points.push_back(endPoint);
  path->points.front() = start;
  path->success = g_localTileMap.HasSamples() ? result : kRouteShort;
  if (onMap) map->pass.SetAt(uint32_t(start.x), uint32_t(start.y), startBit);
  for (size_t i = 1; i + 1 < wayOut.size(); ++i) map->pass.Set(uint32_t(wayOut[i].x), uint32_t(wayOut[i].y), 1);
  wayOut.clear();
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
  if (stream->IsLoading()) {
    // The count restarts: blocks stamped by earlier searches would pass for
    // fresh ones, so they go, and so does the memory of searches.
    searchCount = 0;
    ReleaseBlocks();
    memos.clear();
    nextMemo = 0;
  }
}
