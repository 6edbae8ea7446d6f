// The global pathfinder, the destination map and the tests shared by every
// route request.
//
// How a route is asked for (every caller, in this order):
//  1. set up the destination map around the destination
//     (g_localTileMap.SetupCircle with the outer range and the routed unit);
//  2. add samples: rings at the wanted distances, or one point (AddRing with
//     radius 0);
//  3. make a CZNSPath with the walker's step size;
//  4. call the global pathfinder's FindPath with the start, the body radius,
//     the unit (or none) and the path;
//  5. read the result, the path's points, length and result code.
// One request runs to its end before the next is set up (main thread only):
// the destination map, the routed unit of the blocker tests and the search
// state are single global instances.
//
// Coordinates are map units; tiles are 16 units (tile = x >> 4, centre =
// tile * 16 + 8). Points outside the current map, and tiles outside it,
// count as impassable everywhere here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "persist/persistent.h"

class CZNMap;
class CZNSPath;
class CZNUnit;
class MapSlotObj;
struct SlotListEntry;
class CZNPersistStream;
class CZNGate;

// One FindPath request. size and size2 are handed on unread.
struct PathRequest {
  int32_t startX = 0;
  int32_t startY = 0;
  int32_t size = 0;
  int32_t size2 = 0;
  CZNUnit* unit = nullptr;   // routed unit, or null
  CZNSPath* path = nullptr;  // path to fill; its point list is cleared
  // The unit that will walk the path when it is not `unit` (a walk without a
  // destination lock): its ground (WalkGroundOf) is where a start on blocked
  // ground leads out to. Null: `unit`'s.
  const CZNUnit* walker = nullptr;
};

class CZNPathfinder : public CZNPersistent {
  DM_DECLARE_CLASS(CZNPathfinder, CZNPersistent)

 public:
  ~CZNPathfinder() override = default;
  // Fills the path (points, result code, length) and finalises the
  // destination map. Nonzero when the path's length is above 0.
  virtual int32_t FindPath(const PathRequest& request) = 0;
  virtual void OnGateOpened(CZNGate* gate) = 0;
  virtual void OnGateClosed(CZNGate* gate) = 0;
};

// The global pathfinder: null in the editor and outside a game's data.
extern CZNPathfinder* g_pathfinder;
// Creates it from Config.ini [system] "NewPF" (0 when absent): 0 the tile
// pathfinder, 2 the smart one built at once (the tile one when the map's
// graph cannot be made), other values the tile one while the time-sliced
// build runs. Nothing in the editor (`editor` true). A game about to be
// restored from a save (`restoring`) gets the tile pathfinder only: the save
// brings the pathfinder and any build in progress, and PersistPathfinder
// creates the NewPF one when it brings none.
void CreatePathfinder(bool editor, bool restoring = false);
void DestroyPathfinder();
// "pathfinder" as an object pointer; a loaded object of another class than
// a pathfinder throws "INVALIDFORMAT".
void PersistPathfinder(CZNPersistStream* stream);

// The pass bit at a map point of the current map; 1 outside the map or
// without a map.
uint32_t PassBitAt(int32_t x, int32_t y);
// The pass bit at the centre of a tile; 1 outside the map.
inline uint32_t TileBlocked(int32_t tx, int32_t ty) { return PassBitAt(tx * 16 + 8, ty * 16 + 8); }

// The ground a unit may end a walk on: any free tile (no unit), free deep
// water for a unit whose class sails on water, free land for the others (a
// free cell in the shallows is a pocket closed on every side, and free deep
// water is the ships' sea, joined to the land nowhere).
enum class WalkGround { kAny, kLand, kWater };
WalkGround WalkGroundOf(const CZNUnit* unit);
// Whether the tile is free and of that ground.
bool TileFitsGround(int32_t tx, int32_t ty, WalkGround ground);

// The way out for a unit that stands on a blocked tile (a save from before a
// building went up around it, a push, a ship moored over the map's rim): the
// tiles from the start tile, through blocked tiles only, to the nearest tile
// of its ground (both included), stepping along the four axes in the tile
// search's order, within kWayOutReach tiles along either axis. Empty when the
// start tile is free, lies off the map, or no such tile is in reach. The
// searches open these tiles for the unit alone, so that it walks out the
// shortest way and no farther, while every other route keeps to free tiles.
constexpr int32_t kWayOutReach = 64;
void FindWayOut(WalkGround ground, int32_t startTx, int32_t startTy, std::vector<TPoint>* tiles);

// The destination map: a window of 132 x 132 tiles around the destination
// holding up to four samples per tile.
class LocalTileMap {
 public:
  static constexpr int32_t kWindow = 132;
  static constexpr int32_t kSlots = 4;
  static constexpr int32_t kRowStride = 135;
  static constexpr int32_t kMaxFilled = 1000;
  static constexpr int32_t kBlockerMargin = 40;

  LocalTileMap();
  // SetupRect with (x - r, y - r) to (x + r, y + r).
  void SetupCircle(int32_t x, int32_t y, int32_t r, CZNUnit* unit);
  // Frees the samples of the previous set-up and opens the window on the
  // rectangle's tiles. A rectangle wider or higher than 132 tiles is
  // clamped to 132 tiles around its centre.
  void SetupRect(const TRect& rect, CZNUnit* unit);
  // The 16 points of the ring at radius r - 1 (r 0: the single centre).
  void AddRing(int32_t x, int32_t y, int32_t r);
  // Stores a passable point of the map whose tile lies in the window, in
  // the first free slot of its tile (a full tile drops it).
  void AddSample(int32_t x, int32_t y);
  // Once per set-up: removes samples near blockers (with a routed unit) and
  // builds the sample list.
  void Finalize();
  // Removes the samples near the object when it blocks (IsPathBlocker).
  void RemoveSamplesNear(MapSlotObj* obj);
  void RemoveSamplesNear(const SlotListEntry& e);
  // The tile's first slot when the tile lies in the window, else null. A
  // tile holds a sample when the slot's x is not negative.
  const TPoint* GetCellSamples(int32_t tx, int32_t ty) const {
    return InWindow(tx, ty) ? &cells[std::size_t(CellIndex(tx, ty)) * kSlots] : nullptr;
  }
  // Number of samples in the tiles c - 3 to c of window row r (window
  // coordinates); 0 outside the window.
  uint8_t CountByte(int32_t c, int32_t r) const;

  const std::vector<TPoint>& Samples() const { return samples; }
  bool HasSamples() const { return !samples.empty(); }
  TPoint BestPoint() const { return best; }
  TPoint Centre() const { return centre; }
  CZNUnit* RoutedUnit() const { return unit; }
  bool IsFinalized() const { return finalized != 0; }
  TRect Window() const { return TRect{left, top, right, bottom}; }

 private:
  int32_t CellIndex(int32_t tx, int32_t ty) const { return (tx - left) * kWindow + (ty - top); }
  bool InWindow(int32_t tx, int32_t ty) const {
    return tx >= left && tx <= right && ty >= top && ty <= bottom;
  }
  void RaiseCount(int32_t cell, int32_t by);
  // Removes the samples within r of (x, y); nothing when r is negative.
  // While `recording`, each removed sample is noted with the listing entry
  // that removed it.
  void RemoveSamplesWithin(int32_t x, int32_t y, int64_t r);
  // The blockers of the area remove the samples (Finalize with a routed unit).
  void RemoveSamplesOfArea(const TRect& area);
  // A sample and the object, in its slot cell, that took it away.
  struct Removal {
    TPoint sample;
    int32_t cell;
    const MapSlotObj* obj;
    int32_t entry;  // its index in the cell's listing then
  };
  // The last set-up of a unit whose blockers took away every sample.
  struct Cleared {
    const CZNUnit* unit = nullptr;
    int32_t left = 0, top = 0, right = -1, bottom = -1, margin = 0, radius = 0;
    std::vector<TPoint> added;
    std::vector<Removal> removals;
  };
  // Whether each remembered removal still holds: its object is listed in its
  // cell, lies in the area, blocks, and still reaches its sample.
  bool StillCleared(const Cleared& c, const TRect& area) const;
  std::vector<Cleared> cleared;  // by unit handle
  std::vector<TPoint> addedScratch;
  std::vector<Removal> removalScratch;
  bool recording = false;
  int32_t recordCell = -1;
  const MapSlotObj* recordObj = nullptr;
  int32_t recordEntry = -1;
  // Frees the slot (cell * 4 + slot) and moves the cell's survivors to the
  // front.
  void RemoveFromCell(int32_t cell, int32_t slot);

  int32_t left = 0, top = 0, right = -1, bottom = -1;
  std::vector<TPoint> cells;     // kWindow * kWindow * kSlots, column-major
  std::vector<uint8_t> counts;   // kWindow rows of kRowStride bytes
  TPoint centre;
  TPoint best{-1, -1};
  std::vector<int32_t> filled;   // slot indices filled since the set-up
  CZNUnit* unit = nullptr;
  int32_t finalized = 0;
  int32_t active = 0;
  int32_t live = 0;  // samples standing in the cells
  std::vector<TPoint> samples;
};

// The one destination map.
extern LocalTileMap g_localTileMap;

// The trace of a tile line.
struct TileTrace {
  int32_t clear = 1;
  TPoint blocked{0, 0};
  TPoint lastFree{-100, -100};
};
// Walks the Bresenham tile line from (x0, y0) to (x1, y1), both included,
// stopping at the first blocked tile.
void TraceTileLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TileTrace* trace);

// The straight-line attempt every FindPath begins with (after clearing the
// path and finalising the destination map). Nonzero when it filled the
// path; 0 leaves the path empty with result code 2.
int32_t TryDirectPath(const PathRequest& request);

// Blocker tests (the routed unit is a module global: SetRoutedUnit).
void SetRoutedUnit(CZNUnit* unit);
CZNUnit* GetRoutedUnit();
// A standing live unit other than the routed one, or a lock that the routed
// unit does not hold.
bool IsPathBlocker(MapSlotObj* obj);
bool IsPathBlocker(const SlotListEntry& e);
// A unit's class radius; a lock's own radius or its owner's class radius.
int32_t BlockerRadius(MapSlotObj* obj);
int32_t BlockerRadius(const SlotListEntry& e);
// m of the blocker searches: 40, or for a unit sailing on water the class
// radius of the script class "ShipL" (40 when that class is missing).
int32_t BlockerMargin(const CZNUnit* unit);
// True when no blocker overlaps the circle; sets the routed unit.
bool IsDestSpotFree(CZNUnit* unit, int32_t x, int32_t y, int32_t radius);

// IsDestSpotFree of one unit and radius at the spots origin + k * step,
// k = 1, 2, ... in turn, while no object moves or changes (a blocked direct
// route tries a spot every class radius back towards its start). Each
// answer equals IsDestSpotFree's at the spot, and each call sets the routed
// unit as that does.
//
// The answer is a plain yes or no, so the objects may be tried in any
// order, and objects that cannot reach any spot may be left out. All spots
// lie on one line: a cell's objects (from its listing, SlotCellListing) are
// kept when the line passes within the search circle's radius R of them
// and they block the routed unit (the blocker test and radius are read
// then), sorted by their projection on the step; a spot then tries only
// the kept objects whose projection lies within R of its own, from a
// window that moves on with k. The blocker that took the last spot is
// tried first (neighbouring spots of a crowd share blockers).
class FreeSpotFinder {
 public:
  FreeSpotFinder(CZNUnit* unit, int32_t radius, TPoint origin, TPoint step);
  // Hands its arrays on to the next finder (a route request makes one).
  ~FreeSpotFinder();
  FreeSpotFinder(const FreeSpotFinder&) = delete;
  FreeSpotFinder& operator=(const FreeSpotFinder&) = delete;
  // A run of spots taken by one object: its slot cell and identity.
  struct TakenRun {
    int32_t cell;  // slot cell index
    const MapSlotObj* obj;
    int32_t first, last;
    int32_t entry;  // the object's index in the cell's listing then
  };
  // Whether spot k is free; k never decreases from one call to the next.
  bool IsFree(int32_t k);
  // The first free spot from k = 1 to n, or 0 when all are taken; the
  // object that took a spot is tried on the spots after it first, and the
  // spots it takes too are passed over (the spots it takes are a run: the
  // squared distance to a spot on the line is convex in k). Counts as calls
  // of IsFree from k = 1 on; IsFree may not be called afterwards.
  int32_t FirstFree(int32_t n);
  // After FirstFree: the runs of taken spots before the answer, in order,
  // and whether every taken spot lies in one (false when a spot was found
  // taken without its object).
  const std::vector<TakenRun>& Runs() const { return m_runs; }
  bool RunsComplete() const { return m_runsComplete; }

 private:
  static constexpr int64_t kUnknown = INT64_MIN;
  struct Near {
    int64_t along;  // (object - origin) . step
    int32_t entry;  // in the cell's listing
  };
  struct Cell {
    int32_t index;
    const SlotListEntry* entries;
    int32_t firstReach;       // where the cell's objects start in m_reach2
    int32_t nearBegin, nearEnd;  // the cell's kept objects in m_near
    int32_t window;           // the first of them not yet behind the spots
  };
  // The cell's entry (m_cells index), listed on first use at spot k: as k
  // never decreases, objects whose projection lies more than R |step|
  // behind spot k, or beyond the last spot FirstFree may try, are not kept
  // (nor is their blocker test read).
  int32_t CellAt(int32_t index, int32_t k);
  // True when the listed object takes the spot; `reach2` is its
  // (spot radius + blocker radius) squared, -1 when not above 0 or when the
  // object blocks nothing, kUnknown until first needed.
  bool Takes(const SlotListEntry& e, int64_t& reach2, int32_t x, int32_t y, int64_t r2);
  // The value Takes keeps in `reach2` for the entry.
  int64_t BlockerReach2(const SlotListEntry& e) const;

  CZNUnit* m_unit;
  int32_t m_radius;
  int32_t m_reach;  // radius plus the blocker margin: the search circle R
  TPoint m_origin, m_step;
  int64_t m_step2;   // step . step
  int64_t m_slack;   // at least R * |step|
  int32_t m_lastSpot = INT32_MAX;  // the last spot that may be tried
  int32_t m_lastHit = -1;      // the object that took the last spot (in its cell)
  int32_t m_lastHitCell = -1;  // its cell (m_cells index)
  std::vector<int64_t> m_reach2;
  std::vector<Near> m_near;
  std::vector<Cell> m_cells;
  std::vector<TakenRun> m_runs;
  bool m_runsComplete = true;

  struct Arrays {
    std::vector<int64_t> reach2;
    std::vector<Near> nearby;
    std::vector<Cell> cells;
  };
  static std::vector<Arrays>& Spares();
};

// FreeSpotFinder(unit, radius, origin, step).FirstFree(n), remembered for the
// last line each unit asked about. A unit that stands where it stood and
// asks for the same line again (an attacker whose target has no room round
// it asks every step) gets the remembered answer when it still holds: each
// remembered run of taken spots is still taken by its object, found again
// in its slot cell, and the answer's spot is free (IsDestSpotFree). Anything
// else searches the line again. Sets the routed unit as FirstFree does.
int32_t FirstFreeSpot(CZNUnit* unit, int32_t radius, TPoint origin, TPoint step, int32_t n);
