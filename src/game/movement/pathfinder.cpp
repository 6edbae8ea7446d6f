// The global pathfinder's life cycle, the destination map, the straight-line
// attempt and the blocker tests shared by every route request.
//
// The destination map is never allocated per request: a set-up frees only
// the slots the previous one filled (the filled list), and samples are found
// by tile in constant time. Blockers are visited in slot-grid order (row,
// column, time of entry into the cell), which is the same on every machine.
#include "game/movement/pathfinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/console_print.h"
#include "game/map/app_config.h"
#include "game/map/class_props.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path.h"
#include "game/movement/path_coop.h"
#include "game/movement/path_retry.h"
#include "game/movement/path_scan.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/unit.h"
#include "persist/persist_stream.h"
#include <algorithm>
#include <cstdlib>

#include "foundation/angle_tables.h"

DM_DEFINE_CLASS(CZNPathfinder)

CZNPathfinder* g_pathfinder = nullptr;
LocalTileMap g_localTileMap;

// ---------------------------------------------------------------------------
// Life cycle

void CreatePathfinder(bool editor, bool restoring) {
  if (editor) return;
  delete g_pathfinder;
  g_pathfinder = nullptr;
  if (restoring) {
    g_pathfinder = new (std::nothrow) CZNTilePathfinder();
    return;
  }
  if (g_config.newPF == 2) {
    // The whole area graph at once; a map the graph cannot hold keeps the
    // tile pathfinder.
    auto* smart = new (std::nothrow) CZNSmartPathfinder(true);
    if (smart && smart->data) {
      g_pathfinder = smart;
      return;
    }
    delete smart;
    GetLog()->Write("NewPF=2: no smart pathfinder graph for this map, tile pathfinder used\n");
  }
  g_pathfinder = new (std::nothrow) CZNTilePathfinder();
  // Other values: the tiles route while the map's script builds the graph.
  if (g_config.newPF != 0 && g_config.newPF != 2) RunPathfinderInit();
}

void DestroyPathfinder() {
  DiscardPathfinderInit();
  delete g_pathfinder;
  g_pathfinder = nullptr;
}

void PersistPathfinder(CZNPersistStream* stream) {
  CZNPersistent* obj = stream->PersistObject(g_pathfinder, "pathfinder");
  if (stream->IsLoading()) {
    CZNPathfinder* loaded = KindOf<CZNPathfinder>(obj);
    if (obj && !loaded) {
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    if (loaded != g_pathfinder) {
      delete g_pathfinder;
      g_pathfinder = loaded;
    }
  }
  PersistPathfinderInit(stream);
  // A save without a pathfinder (its allocation had failed): the one
  // NewPF asks for.
  if (stream->IsLoading() && !g_pathfinder) CreatePathfinder(false);
}

uint32_t PassBitAt(int32_t x, int32_t y) {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData() || x < 0 || y < 0 || uint32_t(x) >= map->pass.width ||
      uint32_t(y) >= map->pass.height)
    return 1;
  return map->pass.GetAt(uint32_t(x), uint32_t(y));
}

WalkGround WalkGroundOf(const CZNUnit* unit) {
  if (!unit) return WalkGround::kAny;
  return unit->sailsOnWater ? WalkGround::kWater : WalkGround::kLand;
}

bool TileFitsGround(int32_t tx, int32_t ty, WalkGround ground) {
  if (TileBlocked(tx, ty)) return false;
  if (ground == WalkGround::kAny) return true;
  // The terrain cell a pass cell is built from (32 units on, as the pass
  // grid samples it).
  const uint32_t t = TerrainTypeAt(tx * 16 + 8 + 32, ty * 16 + 8 + 32);
  if (ground == WalkGround::kWater) return t == kTerrainWater;
  return t != kTerrainWater && t != kTerrainShallowWater;
}

void FindWayOut(WalkGround ground, int32_t startTx, int32_t startTy, std::vector<TPoint>* tiles) {
  tiles->clear();
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return;
  const int32_t w = int32_t(map->pass.CellsX()), h = int32_t(map->pass.CellsY());
  if (startTx < 0 || startTy < 0 || startTx >= w || startTy >= h || !TileBlocked(startTx, startTy)) return;
  // A breadth-first walk over the blocked tiles of a window around the start:
  // the first tile of the unit's ground it meets is a nearest one, and the
  // fixed order of the steps makes it the same on every machine.
  constexpr int32_t kSide = 2 * kWayOutReach + 1;
  const int32_t x0 = startTx - kWayOutReach, y0 = startTy - kWayOutReach;
  std::vector<int32_t> from(size_t(kSide) * kSide, -1);
  std::vector<int32_t> queue;
  const int32_t first = kWayOutReach * kSide + kWayOutReach;
  from[size_t(first)] = first;
  queue.push_back(first);
  static const int32_t kSteps[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  for (size_t i = 0; i < queue.size(); ++i) {
    const int32_t cx = queue[i] % kSide, cy = queue[i] / kSide;
    for (const auto& s : kSteps) {
      const int32_t nx = cx + s[0], ny = cy + s[1];
      if (nx < 0 || ny < 0 || nx >= kSide || ny >= kSide) continue;
      const int32_t tx = x0 + nx, ty = y0 + ny;
      if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
      const int32_t index = ny * kSide + nx;
      if (from[size_t(index)] >= 0) continue;
      from[size_t(index)] = queue[i];
      if (TileBlocked(tx, ty)) {
        queue.push_back(index);
        continue;
      }
      // A free tile of another ground is no way out, nor a way through.
      if (!TileFitsGround(tx, ty, ground)) continue;
      for (int32_t k = index;; k = from[size_t(k)]) {
        tiles->push_back(TPoint{x0 + k % kSide, y0 + k / kSide});
        if (k == first) break;
      }
      std::reverse(tiles->begin(), tiles->end());
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Blocker tests

namespace {
CZNUnit* g_routedUnit = nullptr;
}

void SetRoutedUnit(CZNUnit* unit) { g_routedUnit = unit; }
CZNUnit* GetRoutedUnit() { return g_routedUnit; }

namespace {

// `flags` is the object's flag word (a listing entry's copy where the
// caller has one: in a crowd most units walk, and the unit then stays
// unread).
bool BlocksRoute(MapSlotObj* obj, SlotKind kind, uint32_t flags) {
  if (kind == SlotKind::kUnit) {
    const auto* unit = static_cast<CZNUnit*>(obj);
    return !(flags & kMapObjWalking) && unit != g_routedUnit && unit->health != 0;
  }
  if (kind == SlotKind::kLock) {
    // The routed unit's own lock (the one its path holds) never blocks it.
    CZNPathRetry* retry = g_routedUnit ? KindOf<CZNPathRetry>(g_routedUnit->GetPath()) : nullptr;
    return !(retry && retry->lock == static_cast<CZNDestLock*>(obj));
  }
  return false;
}

int32_t RadiusOf(MapSlotObj* obj, SlotKind kind) {
  if (kind == SlotKind::kUnit) return static_cast<CZNUnit*>(obj)->GetClassRadius();
  if (kind == SlotKind::kLock) {
    const auto* lock = static_cast<CZNDestLock*>(obj);
    if (lock->radius) return lock->radius;
    return lock->owner ? lock->owner->GetClassRadius() : 0;
  }
  return 0;
}

}  // namespace

bool IsPathBlocker(MapSlotObj* obj) { return BlocksRoute(obj, SlotObjKind(obj), obj->dwFlags); }
bool IsPathBlocker(const SlotListEntry& e) { return BlocksRoute(e.obj, e.kind, e.flags); }
int32_t BlockerRadius(MapSlotObj* obj) { return RadiusOf(obj, SlotObjKind(obj)); }
int32_t BlockerRadius(const SlotListEntry& e) { return RadiusOf(e.obj, e.kind); }

int32_t BlockerMargin(const CZNUnit* unit) {
  if (!unit || !unit->sailsOnWater) return LocalTileMap::kBlockerMargin;
  const CZNScriptClass* ship = FindScriptClass("ShipL");
  return ship ? ScriptClassInt(ship, kClassPropRadius) : LocalTileMap::kBlockerMargin;
}

bool IsDestSpotFree(CZNUnit* unit, int32_t x, int32_t y, int32_t radius) {
  g_routedUnit = unit;
  const int32_t m = BlockerMargin(unit);
  // The first blocker that overlaps the spot decides: crowds are not listed.
  struct Spot {
    int32_t x, y, radius;
  } spot{x, y, radius};
  return !AnyObjInCircle(TPoint{x, y}, radius + m, [](const SlotListEntry& e, void* context) {
    const Spot& s = *static_cast<const Spot*>(context);
    if (!IsPathBlocker(e)) return false;
    // floor(sqrt(d2)) < reach, d2 capped at 2^32 - 1: with the root at most
    // 65535, exactly d2 < reach * reach for reach up to that.
    const int64_t reach = int64_t(s.radius) + BlockerRadius(e);
    if (reach <= 0) return false;
    if (reach > 0xFFFF) return true;
    const int64_t dx = int64_t(e.x) - s.x, dy = int64_t(e.y) - s.y;
    return dx * dx + dy * dy < reach * reach;
  }, &spot);
}

FreeSpotFinder::FreeSpotFinder(CZNUnit* unit, int32_t radius, TPoint origin, TPoint step)
    : m_unit(unit),
      m_radius(radius),
      m_reach(radius + BlockerMargin(unit)),
      m_origin(origin),
      m_step(step),
      m_step2(int64_t(step.x) * step.x + int64_t(step.y) * step.y),
      m_slack(int64_t(std::max(m_reach, 0)) * (int64_t(std::sqrt(double(m_step2))) + 1)) {
  // The arrays of finished finders, emptied, so that a request allocates
  // nothing once a few have run (finders may nest: one set each).
  if (!Spares().empty()) {
    Arrays& a = Spares().back();
    m_reach2.swap(a.reach2);
    m_near.swap(a.nearby);
    m_cells.swap(a.cells);
    Spares().pop_back();
  }
}

FreeSpotFinder::~FreeSpotFinder() {
  m_reach2.clear();
  m_near.clear();
  m_cells.clear();
  Spares().push_back(Arrays{std::move(m_reach2), std::move(m_near), std::move(m_cells)});
}

std::vector<FreeSpotFinder::Arrays>& FreeSpotFinder::Spares() {
  static thread_local std::vector<Arrays> spares;
  return spares;
}

// Keeps the objects within R of the line: |cross(object - origin, step)| is
// the distance times |step|, so an object with cross^2 > R^2 |step|^2 is
// farther than R from every spot (all on the line). A kept object within R
// of spot k has |along - k |step|^2| <= R |step| <= m_slack.
//
// The spots tried from now on are k to m_lastSpot, so an object whose
// projection lies outside [k |step|^2 - m_slack, m_lastSpot |step|^2 +
// m_slack] is farther than R from all of them (an object within R of a spot
// projects within m_slack of it) and is not kept either.
int32_t FreeSpotFinder::CellAt(int32_t index, int32_t k) {
  for (size_t i = m_cells.size(); i-- > 0;)
    if (m_cells[i].index == index) return int32_t(i);
  const SlotListing l = SlotCellListing(index);
  const auto begin = int32_t(m_near.size());
  const auto firstReach = int32_t(m_reach2.size());
  m_reach2.resize(m_reach2.size() + size_t(l.count), kUnknown);
  const __int128 limit = __int128(int64_t(m_reach) * m_reach) * m_step2;
  const __int128 lowest = __int128(k) * m_step2 - m_slack;
  const __int128 highest = __int128(m_lastSpot) * m_step2 + m_slack;
  for (int32_t i = 0; i < l.count; ++i) {
    const int64_t ex = int64_t(l.entries[i].x) - m_origin.x, ey = int64_t(l.entries[i].y) - m_origin.y;
    const int64_t cross = ex * m_step.y - ey * m_step.x;
    if (__int128(cross) * cross > limit) continue;
    const int64_t along = ex * m_step.x + ey * m_step.y;
    if (along < lowest || along > highest) continue;
    // An object near the line mostly lies in some spot's circle, so its
    // test is read now, and one that blocks nothing is left out of the
    // spots' windows (in a crowd of walkers, most of them).
    int64_t& reach2 = m_reach2[size_t(firstReach + i)];
    reach2 = BlockerReach2(l.entries[i]);
    if (reach2 < 0) continue;
    m_near.push_back(Near{along, i});
  }
  std::sort(m_near.begin() + begin, m_near.end(), [](const Near& a, const Near& b) {
    return a.along != b.along ? a.along < b.along : a.entry < b.entry;
  });
  m_cells.push_back(Cell{index, l.entries, firstReach, begin, int32_t(m_near.size()), begin});
  return int32_t(m_cells.size() - 1);
}

// The squared overlap distance of a blocker (its radius and the spot's),
// or -1 for an entry that blocks nothing or has no reach; the radius is
// read only for a blocker.
int64_t FreeSpotFinder::BlockerReach2(const SlotListEntry& e) const {
  if (!IsPathBlocker(e)) return -1;
  const int64_t reach = int64_t(m_radius) + BlockerRadius(e);
  return reach > 0 ? reach * reach : -1;
}

// The circle test of AnyObjInCircle and the overlap test of IsDestSpotFree:
// floor(sqrt(d2)) < reach exactly when d2 < reach * reach (reach > 0). The
// blocker test and the radius are read from the object only when it is in
// the circle: most listed objects never are.
bool FreeSpotFinder::Takes(const SlotListEntry& e, int64_t& reach2, int32_t x, int32_t y, int64_t r2) {
  const int64_t dx = int64_t(e.x) - x, dy = int64_t(e.y) - y;
  const int64_t d2 = dx * dx + dy * dy;
  if (d2 > r2) return false;
  if (reach2 == kUnknown) {
    reach2 = BlockerReach2(e);
  }
  return std::min<int64_t>(d2, 0xFFFFFFFF) < reach2;
}

// The cells and circle of AnyObjInCircle; the blocker test of IsDestSpotFree
// (pure while nothing moves, so it may run before the circle test).
bool FreeSpotFinder::IsFree(int32_t k) {
  g_routedUnit = m_unit;
  CZNMap* map = GetCurrentMap();
  if (m_reach < 0 || !map || !map->slots) return true;
  const int32_t x = m_origin.x + k * m_step.x, y = m_origin.y + k * m_step.y;
  const int64_t r2 = int64_t(m_reach) * m_reach;
  const int32_t rows = int32_t(map->SlotRows());
  const int32_t cx0 = std::max<int32_t>(0, (x - m_reach) >> 8), cx1 = std::min<int32_t>(127, (x + m_reach) >> 8);
  const int32_t cy0 = std::max<int32_t>(0, (y - m_reach) >> 8), cy1 = std::min<int32_t>(rows - 1, (y + m_reach) >> 8);
  // Only objects of the spot's cells count, as in the plain scan.
  if (m_lastHit >= 0) {
    const Cell& cell = m_cells[size_t(m_lastHitCell)];
    const int32_t cx = cell.index % 128, cy = cell.index / 128;
    if (cx >= cx0 && cx <= cx1 && cy >= cy0 && cy <= cy1 &&
        Takes(cell.entries[m_lastHit], m_reach2[size_t(cell.firstReach + m_lastHit)], x, y, r2))
      return false;
  }
  if (cx0 > cx1 || cy0 > cy1) return true;
  const int64_t at = int64_t(k) * m_step2;
  auto takenIn = [&](int32_t cx, int32_t cy) {
    if (!SlotCellReaches(cx, cy, TPoint{x, y}, m_reach)) return false;
    const int32_t c = CellAt(cy * 128 + cx, k);
    Cell& cell = m_cells[size_t(c)];
    while (cell.window < cell.nearEnd && m_near[size_t(cell.window)].along < at - m_slack) ++cell.window;
    int64_t* reach2 = m_reach2.data() + cell.firstReach;
    for (int32_t j = cell.window; j < cell.nearEnd && m_near[size_t(j)].along <= at + m_slack; ++j) {
      const int32_t i = m_near[size_t(j)].entry;
      if (Takes(cell.entries[i], reach2[i], x, y, r2)) {
        m_lastHit = i;
        m_lastHitCell = c;
        return true;
      }
    }
    return false;
  };
  // The spot's own cell first: the blockers that take a spot in a crowd
  // mostly stand there, and the other cells then need no listing.
  const int32_t ownX = std::clamp<int32_t>(x >> 8, cx0, cx1), ownY = std::clamp<int32_t>(y >> 8, cy0, cy1);
  if (takenIn(ownX, ownY)) return false;
  for (int32_t cy = cy0; cy <= cy1; ++cy)
    for (int32_t cx = cx0; cx <= cx1; ++cx)
      if ((cx != ownX || cy != ownY) && takenIn(cx, cy)) return false;
  return true;
}

int32_t FreeSpotFinder::FirstFree(int32_t n) {
  m_lastSpot = std::min(m_lastSpot, n);
  m_runs.clear();
  m_runsComplete = true;
  for (int32_t k = 1; k <= n;) {
    if (IsFree(k)) return k;
    if (m_lastHit < 0) {
      m_runsComplete = false;
      ++k;
      continue;
    }
    // The object that took spot k (IsFree left it in m_lastHit) takes the
    // spots after it as long as they lie in its run.
    const Cell& cell = m_cells[size_t(m_lastHitCell)];
    const SlotListEntry& e = cell.entries[m_lastHit];
    int64_t& reach2 = m_reach2[size_t(cell.firstReach + m_lastHit)];
    const int64_t r2 = int64_t(m_reach) * m_reach;
    const int32_t first = k;
    ++k;
    while (k <= n && Takes(e, reach2, m_origin.x + k * m_step.x, m_origin.y + k * m_step.y, r2)) ++k;
    m_runs.push_back(TakenRun{cell.index, e.obj, first, k - 1, m_lastHit});
  }
  return 0;
}

namespace {

struct SpotMemo {
  CZNUnit* unit = nullptr;
  int32_t radius = 0, n = 0;
  TPoint origin{0, 0}, step{0, 0};
  int32_t answer = 0;
  std::vector<FreeSpotFinder::TakenRun> runs;
};

std::vector<SpotMemo>& SpotMemos() {
  static thread_local std::vector<SpotMemo> memos;
  return memos;
}

// Whether the remembered answer is still FirstFree's: spots 1 to answer - 1
// (all n when none was free) are each taken by the object of their run, and
// the answer's spot is free.
bool StillHolds(const SpotMemo& m) {
  CZNMap* map = GetCurrentMap();
  const int32_t reach = m.radius + BlockerMargin(m.unit);
  if (!map || !map->slots || reach < 0) return false;
  g_routedUnit = m.unit;
  const int64_t r2 = int64_t(reach) * reach;
  const int32_t rows = int32_t(map->SlotRows());
  int32_t next = 1;
  for (const FreeSpotFinder::TakenRun& run : m.runs) {
    if (run.first != next || run.cell < 0 || run.cell >= 128 * rows) return false;
    // Entries only move down while their object stays in the cell; one that
    // left and came back stands higher and is not found: the line is then
    // searched again, to the same answer.
    const SlotListing l = SlotCellListing(run.cell);
    const SlotListEntry* e = nullptr;
    for (int32_t i = std::min(run.entry, l.count - 1); i >= 0 && !e; --i)
      if (l.entries[i].obj == run.obj) e = &l.entries[i];
    if (!e || !IsPathBlocker(*e)) return false;
    const int64_t blockReach = int64_t(m.radius) + BlockerRadius(*e);
    if (blockReach <= 0) return false;
    const int32_t cx = run.cell % 128, cy = run.cell / 128;
    for (int32_t k = run.first; k <= run.last; ++k) {
      const int32_t x = m.origin.x + k * m.step.x, y = m.origin.y + k * m.step.y;
      // Only objects of the spot's cells count.
      if (cx < std::max<int32_t>(0, (x - reach) >> 8) || cx > std::min<int32_t>(127, (x + reach) >> 8) ||
          cy < std::max<int32_t>(0, (y - reach) >> 8) || cy > std::min<int32_t>(rows - 1, (y + reach) >> 8))
        return false;
      const int64_t dx = int64_t(e->x) - x, dy = int64_t(e->y) - y;
      const int64_t d2 = dx * dx + dy * dy;
      if (d2 > r2 || std::min<int64_t>(d2, 0xFFFFFFFF) >= blockReach * blockReach) return false;
    }
    next = run.last + 1;
  }
  if (m.answer == 0) return next == m.n + 1;
  if (next != m.answer) return false;
  return IsDestSpotFree(m.unit, m.origin.x + m.answer * m.step.x, m.origin.y + m.answer * m.step.y, m.radius);
}

}  // namespace

int32_t FirstFreeSpot(CZNUnit* unit, int32_t radius, TPoint origin, TPoint step, int32_t n) {
  // One line per unit, in the place its handle names (the units that ask
  // most are the ones standing still, and a crowd's handles spread over the
  // places); another unit of the same place replaces it.
  constexpr size_t kMemos = 1024;
  std::vector<SpotMemo>& memos = SpotMemos();
  if (memos.empty()) memos.resize(kMemos);
  SpotMemo* slot = &memos[(unit ? unit->handle : 0) % kMemos];
  if (slot->unit == unit && slot->radius == radius && slot->n == n && slot->origin.x == origin.x && slot->origin.y == origin.y &&
      slot->step.x == step.x && slot->step.y == step.y && StillHolds(*slot)) {
    g_routedUnit = unit;
    return slot->answer;
  }
  FreeSpotFinder finder(unit, radius, origin, step);
  const int32_t answer = finder.FirstFree(n);
  slot->unit = unit;
  slot->radius = radius;
  slot->n = n;
  slot->origin = origin;
  slot->step = step;
  slot->answer = answer;
  slot->runs.assign(finder.Runs().begin(), finder.Runs().end());
  // A line whose taken spots are not all in runs is searched again next time.
  if (!finder.RunsComplete()) slot->n = -1;
  return answer;
}

// ---------------------------------------------------------------------------
// Destination map

LocalTileMap::LocalTileMap()
    : cells(size_t(kWindow) * kWindow * kSlots, TPoint{-1, -1}),
      counts(size_t(kWindow) * kRowStride, 0) {
  filled.reserve(kMaxFilled);
}

void LocalTileMap::SetupCircle(int32_t x, int32_t y, int32_t r, CZNUnit* routed) {
  // A centre or radius from a damaged save may lie near the ends of the
  // int32 range: the rectangle is clamped to it.
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  TRect rect;
  rect.left = clamp(std::min(int64_t(x) - r, int64_t(x) + r));
  rect.right = clamp(std::max(int64_t(x) - r, int64_t(x) + r));
  rect.top = clamp(std::min(int64_t(y) - r, int64_t(y) + r));
  rect.bottom = clamp(std::max(int64_t(y) - r, int64_t(y) + r));
  SetupRect(rect, routed);
}

void LocalTileMap::SetupRect(const TRect& rect, CZNUnit* routed) {
  centre = TPoint{int32_t((int64_t(rect.left) + rect.right) / 2), int32_t((int64_t(rect.top) + rect.bottom) / 2)};
  for (int32_t index : filled) {
    TPoint& slot = cells[size_t(index)];
    if (slot.x >= 0) {
      slot = TPoint{-1, -1};
      RaiseCount(index / kSlots, -1);
    }
  }
  filled.clear();
  live = 0;
  unit = routed;
  finalized = 0;
  active = 0;
  samples.clear();
  left = rect.left >> 4;
  top = rect.top >> 4;
  right = rect.right >> 4;
  bottom = rect.bottom >> 4;
  // The window holds 132 tiles: a larger rectangle keeps 132 around its
  // centre and samples outside are dropped.
  if (right - left + 1 > kWindow) {
    left = (centre.x >> 4) - kWindow / 2;
    right = left + kWindow - 1;
  }
  if (bottom - top + 1 > kWindow) {
    top = (centre.y >> 4) - kWindow / 2;
    bottom = top + kWindow - 1;
  }
  best = TPoint{-1, -1};
}

void LocalTileMap::RaiseCount(int32_t cell, int32_t by) {
  int32_t c = cell / kWindow;  // window column
  int32_t r = cell % kWindow;  // window row
  uint8_t* row = &counts[size_t(r) * kRowStride];
  for (int32_t i = 0; i < 4; ++i) row[c + i] = uint8_t(row[c + i] + by);
}

uint8_t LocalTileMap::CountByte(int32_t c, int32_t r) const {
  if (c < 0 || c >= kRowStride || r < 0 || r >= kWindow) return 0;
  return counts[size_t(r) * kRowStride + c];
}

void LocalTileMap::AddRing(int32_t x, int32_t y, int32_t r) {
  if (r == 0) {
    AddSample(x, y);
    return;
  }
  const double rr = double(r - 1);
  for (const CosSin& d : kPathRays) {
    const double sx = std::trunc(double(x) + d.cos * rr), sy = std::trunc(double(y) + d.sin * rr);
    // A ring around a point near the end of the coordinate range (a script
    // may order a walk to any point) reaches past it: such a point lies
    // outside every map, as AddSample would find, and has no int value.
    if (sx < double(INT32_MIN) || sx > double(INT32_MAX) || sy < double(INT32_MIN) || sy > double(INT32_MAX))
      continue;
    AddSample(int32_t(sx), int32_t(sy));
  }
}

void LocalTileMap::AddSample(int32_t x, int32_t y) {
  if (PassBitAt(x, y)) return;  // outside the map or impassable
  int32_t tx = x >> 4, ty = y >> 4;
  if (!InWindow(tx, ty) || filled.size() >= size_t(kMaxFilled)) return;
  int32_t cell = CellIndex(tx, ty);
  for (int32_t s = 0; s < kSlots; ++s) {
    TPoint& slot = cells[size_t(cell) * kSlots + s];
    if (slot.x >= 0) continue;
    slot = TPoint{x, y};
    filled.push_back(cell * kSlots + s);
    live += 1;
    RaiseCount(cell, 1);
    int64_t dx = int64_t(x) - centre.x, dy = int64_t(y) - centre.y;
    int64_t bx = int64_t(best.x) - centre.x, by = int64_t(best.y) - centre.y;
    if (dx * dx + dy * dy < bx * bx + by * by) best = TPoint{x, y};
    return;
  }
}

void LocalTileMap::Finalize() {
  if (finalized) return;
  finalized = 1;
  if (best.x == -1 && best.y == -1) best = centre;
  // A routed unit carrying the debug mark says so on the console.
  if (unit && static_cast<uint32_t>(unit->GetDebugMark()) == GetDebugGeneration()) ConsolePrintf("Recast!");
  if (unit) {
    SetRoutedUnit(unit);
    const int32_t m = BlockerMargin(unit);
    TRect area{left * 16 - 2 * m, top * 16 - 2 * m, right * 16 + 2 * m + 15,
               bottom * 16 + 2 * m + 15};
    CZNMap* map = GetCurrentMap();
    if (map && map->slots && area.right >= area.left && area.bottom >= area.top && live > 0) {
      // A unit that cannot get near its destination sets up the same
      // samples step after step, and the same crowd takes them all away:
      // when every remembered removal still holds, they all go at once.
      if (cleared.empty()) cleared.resize(1024);
      Cleared& c = cleared[size_t(unit->handle) % cleared.size()];
      addedScratch.clear();
      for (int32_t index : filled) addedScratch.push_back(cells[size_t(index)]);
      const int32_t radius = unit->GetClassRadius();
      const bool same = c.unit == unit && c.left == left && c.top == top && c.right == right &&
                        c.bottom == bottom && c.margin == m && c.radius == radius &&
                        c.added.size() == addedScratch.size() &&
                        std::equal(c.added.begin(), c.added.end(), addedScratch.begin(),
                                   [](const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; });
      if (same && StillCleared(c, area)) {
        for (int32_t index : filled) {
          TPoint& slot = cells[size_t(index)];
          if (slot.x < 0) continue;
          slot = TPoint{-1, -1};
          live -= 1;
          RaiseCount(index / kSlots, -1);
        }
      } else {
        removalScratch.clear();
        recording = true;
        RemoveSamplesOfArea(area);
        recording = false;
        if (live == 0) {
          c.unit = unit;
          c.left = left;
          c.top = top;
          c.right = right;
          c.bottom = bottom;
          c.margin = m;
          c.radius = radius;
          c.added.swap(addedScratch);
          c.removals.swap(removalScratch);
        } else if (c.unit == unit) {
          c.unit = nullptr;
        }
      }
    }
  }
  active = 1;
  samples.clear();
  for (int32_t index : filled)
    if (cells[size_t(index)].x >= 0) samples.push_back(cells[size_t(index)]);
}

// The objects of the area by cell and list; which samples survive does not
// depend on the order, and once none is left the rest of the area can remove
// nothing (in a crowd around the destination that is soon).
void LocalTileMap::RemoveSamplesOfArea(const TRect& area) {
  CZNMap* map = GetCurrentMap();
  const int32_t cx0 = std::max<int32_t>(0, area.left >> 8), cx1 = std::min<int32_t>(127, area.right >> 8);
  const int32_t cy0 = std::max<int32_t>(0, area.top >> 8);
  const int32_t cy1 = std::min<int32_t>(int32_t(map->SlotRows()) - 1, area.bottom >> 8);
  for (int32_t cy = cy0; cy <= cy1 && live > 0; ++cy)
    for (int32_t cx = cx0; cx <= cx1 && live > 0; ++cx) {
      const SlotListing l = SlotCellListing(cy * 128 + cx);
      for (int32_t i = 0; i < l.count && live > 0; ++i) {
        const SlotListEntry& e = l.entries[i];
        if (e.x >= area.left && e.x <= area.right && e.y >= area.top && e.y <= area.bottom) {
          recordCell = cy * 128 + cx;
          recordObj = e.obj;
          recordEntry = i;
          RemoveSamplesNear(e);
        }
      }
    }
}

bool LocalTileMap::StillCleared(const Cleared& c, const TRect& area) const {
  CZNMap* map = GetCurrentMap();
  const int32_t cx0 = std::max<int32_t>(0, area.left >> 8), cx1 = std::min<int32_t>(127, area.right >> 8);
  const int32_t cy0 = std::max<int32_t>(0, area.top >> 8);
  const int32_t cy1 = std::min<int32_t>(int32_t(map->SlotRows()) - 1, area.bottom >> 8);
  size_t live = 0;
  for (const TPoint& p : c.added) live += p.x >= 0 ? 1 : 0;
  if (c.removals.size() != live) return false;
  // An object takes away several samples in a row: it is looked up and
  // tested once for them.
  const SlotListEntry* e = nullptr;
  int64_t reach = -1;
  int32_t lastCell = -1;
  const MapSlotObj* lastObj = nullptr;
  for (const Removal& r : c.removals) {
    if (r.cell != lastCell || r.obj != lastObj || !e) {
      const int32_t cx = r.cell % 128, cy = r.cell / 128;
      if (r.cell < 0 || cx < cx0 || cx > cx1 || cy < cy0 || cy > cy1) return false;
      // Entries only move down while their object stays in the cell; one
      // that left and came back stands higher and is not found: the
      // removals are then worked out again, to the same samples.
      const SlotListing l = SlotCellListing(r.cell);
      e = nullptr;
      for (int32_t i = std::min(r.entry, l.count - 1); i >= 0 && !e; --i)
        if (l.entries[i].obj == r.obj) e = &l.entries[i];
      if (!e || e->x < area.left || e->x > area.right || e->y < area.top || e->y > area.bottom) return false;
      if (!IsPathBlocker(*e)) return false;
      reach = int64_t(BlockerRadius(*e)) + c.radius;
      if (reach < 0) return false;
      lastCell = r.cell;
      lastObj = r.obj;
    }
    const int64_t dx = int64_t(r.sample.x) - e->x, dy = int64_t(r.sample.y) - e->y;
    if (dx * dx + dy * dy > reach * reach) return false;
  }
  return true;
}

void LocalTileMap::RemoveFromCell(int32_t cell, int32_t slot) {
  TPoint* c = &cells[size_t(cell) * kSlots];
  for (int32_t s = slot; s + 1 < kSlots; ++s) c[s] = c[s + 1];
  c[kSlots - 1] = TPoint{-1, -1};
  live -= 1;
  RaiseCount(cell, -1);
}

void LocalTileMap::RemoveSamplesNear(MapSlotObj* obj) {
  if (!obj || !IsPathBlocker(obj)) return;
  RemoveSamplesWithin(obj->x, obj->y, int64_t(BlockerRadius(obj)) + (unit ? unit->GetClassRadius() : 0));
}

void LocalTileMap::RemoveSamplesNear(const SlotListEntry& e) {
  if (!IsPathBlocker(e)) return;
  RemoveSamplesWithin(e.x, e.y, int64_t(BlockerRadius(e)) + (unit ? unit->GetClassRadius() : 0));
}

void LocalTileMap::RemoveSamplesWithin(int32_t x, int32_t y, int64_t r) {
  if (r < 0) return;
  const int64_t r2 = r * r;
  int32_t tx0 = int32_t((x - r) >> 4), tx1 = int32_t((x + r) >> 4);
  int32_t ty0 = int32_t((y - r) >> 4), ty1 = int32_t((y + r) >> 4);
  for (int32_t tx = std::max(tx0, left); tx <= std::min(tx1, right); ++tx)
    for (int32_t ty = std::max(ty0, top); ty <= std::min(ty1, bottom); ++ty) {
      int32_t cell = CellIndex(tx, ty);
      for (int32_t s = 0; s < kSlots;) {
        const TPoint& p = cells[size_t(cell) * kSlots + s];
        if (p.x < 0) break;
        int64_t dx = int64_t(p.x) - x, dy = int64_t(p.y) - y;
        if (dx * dx + dy * dy <= r2) {
          if (recording) removalScratch.push_back(Removal{p, recordCell, recordObj, recordEntry});
          RemoveFromCell(cell, s);
        }
        else
          ++s;
      }
    }
}

// ---------------------------------------------------------------------------
// Tile lines and the straight-line attempt

void TraceTileLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TileTrace* trace) {
  trace->clear = 1;
  trace->lastFree = TPoint{-100, -100};
  // TileBlocked with the map's pass grid looked up once for the line.
  const CZNMap* map = GetCurrentMap();
  const ZNGrid16x1* pass = map && map->pass.HasData() ? &map->pass : nullptr;
  auto blocked = [pass](int32_t tx, int32_t ty) -> uint32_t {
    const int64_t x = int64_t(tx) * 16 + 8, y = int64_t(ty) * 16 + 8;
    if (!pass || x < 0 || y < 0 || x >= int64_t(pass->width) || y >= int64_t(pass->height)) return 1;
    return pass->GetAt(uint32_t(x), uint32_t(y));
  };
  WalkTileLine(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
    if (blocked(x, y)) {
      trace->clear = 0;
      trace->blocked = TPoint{x, y};
      return false;
    }
    trace->lastFree = TPoint{x, y};
    return true;
  });
}

int32_t TryDirectPath(const PathRequest& request) {
  CZNSPath* path = request.path;
  const TPoint start{request.startX, request.startY};
  const std::vector<TPoint>& samples = g_localTileMap.Samples();
  const bool haveSamples = !samples.empty();
  TPoint target = g_localTileMap.BestPoint();
  if (haveSamples) {
    int64_t bestD = -1;
    for (const TPoint& s : samples) {
      int64_t dx = int64_t(s.x) - start.x, dy = int64_t(s.y) - start.y;
      int64_t d = dx * dx + dy * dy;
      if (bestD < 0 || d < bestD) {
        bestD = d;
        target = s;
      }
    }
  }
  path->success = kRouteNone;
  TileTrace trace;
  TraceTileLine(start.x >> 4, start.y >> 4, target.x >> 4, target.y >> 4, &trace);
  if (!trace.clear) return 0;
  path->points.clear();
  if (haveSamples || !request.unit) {
    path->points = {start, target};
    path->success = kRouteReached;
  } else {
    CZNUnit* unit = request.unit;
    const int32_t radius = unit->GetClassRadius();
    path->points = {start, start};
    path->success = kRouteShort;
    // A class radius below 1 takes no steps: the unit stays where it is.
    if (radius >= 1) {
      int64_t dx = int64_t(target.x) - start.x, dy = int64_t(target.y) - start.y;
      uint64_t d2 = uint64_t(dx * dx + dy * dy);
      int32_t n = int32_t(IntSqrt(d2 > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d2))) / radius;
      if (n > 0) {
        const int32_t sx = int32_t((int64_t(start.x) - target.x) / n);
        const int32_t sy = int32_t((int64_t(start.y) - target.y) / n);
        if (const int32_t k = FirstFreeSpot(unit, radius, target, TPoint{sx, sy}, n)) {
          path->points = {start, TPoint{target.x + k * sx, target.y + k * sy}};
          path->success = kRouteReached;
        }
      }
    }
  }
  path->ComputeLength();
  return 1;
}
