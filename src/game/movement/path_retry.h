// The retrying path: the path object a unit owns, and the one a formation
// moves its sample point with. It holds a destination (a point with a
// range, an object to approach, or the unit's formation slot) instead of a
// fixed route; it plans through the global pathfinder, wraps the route in a
// cooperative path when it has an owner, reserves the end spot with a
// destination lock when asked to, watches the gates the route crosses, and
// plans again when the route runs out, the target moves away, a hostile
// gate ahead shuts, or flag 0x20 is raised (InvalidatePathsThroughRect).
//
// A unit wedged in a crowd would plan after every step: its plan gives a
// sidestep of a tile or so, the step is taken, the route has run out, and
// it plans again (at thousands of units, much of the simulation's time). A
// unit whose used-up route was such a sidestep (kSidestep or shorter) and
// that is not at its destination plans again only on one step in
// kSidestepDraws, drawn from the synchronised generator; on the other steps
// it waits in place for a step's time. The draw makes the wait end on every
// machine alike, and nothing of it needs saving.
//
// A unit following a target whose cooperative route waits for a walker in
// the way does not plan toward the target during the wait: a new plan would
// start the wait afresh, so the unit would plan every 50 ms and never get
// to step aside. Nor does it plan again while its target still stands
// straight ahead beyond the end of its route (within the reach of the line
// of the route's last leg): a route that ends short of the target, in front
// of a crowd, would otherwise count as leading away from it and be planned
// anew at every step; at its end the unit plans as always.
#pragma once

#include <cstdint>
#include <vector>

#include "game/movement/path.h"

class CZNDestLock;
class CZNFormObj;
class CZNGate;
class CZNUnit;

// Flags of a retrying path.
enum : int32_t {
  kRetryLock = 0x1,
  kRetryHalted = 0x2,
  kRetryUnreachable = 0x4,
  kRetryAltTried = 0x8,
  kRetryPlanning = 0x10,
  kRetryPlanAgain = 0x20,
  kRetryAltDest = 0x40,
  kRetryArrived = 0x80,
  kRetryGatesOnly = 0x100,
  // A ship's point destination out of its reach: the route leads to the
  // landing place nearest to it (ship_goal.h), and the ship is there when
  // it stands within kShipLandingRange of the route's end.
  kRetryShipGoal = 0x200,
};

// Destination kinds.
enum : int32_t { kDestPoint = 0, kDestObject = 1, kDestSlot = 2, kDestNone = 3 };

class CZNPathRetry : public CZNPath {
  DM_DECLARE_CLASS(CZNPathRetry, CZNPath)

 public:
  struct GateEntry {
    CZNGate* gate;
    int32_t dist;  // the route's remaining length where it crosses the gate
  };

  explicit CZNPathRetry(CZNUnit* walker = nullptr) : owner(walker) {}
  // Deletes the lock, then the route.
  ~CZNPathRetry() override;
  CZNPathRetry(const CZNPathRetry&) = delete;
  CZNPathRetry& operator=(const CZNPathRetry&) = delete;

  // Nonzero when a route toward the destination stands; 0 when planning
  // found none, the target is gone, or a changed destination is already
  // reached. A range above 999 counts as 999.
  int32_t SetDest(int32_t keep, int32_t x, int32_t y, int32_t range, int32_t minrange,
                  CZNFormObj* form, int32_t lockWanted);
  // As SetDest for an object; the range is compared clamped to 999 and
  // stored clamped to 920.
  int32_t SetDestObject(int32_t keep, CZNUnit* target, int32_t range, int32_t minrange,
                        CZNFormObj* form, int32_t lockWanted);
  void FollowFormation(CZNFormObj* form);
  void GetDest(TPoint* out);
  int32_t IsAtDest();
  // A ship whose route leads to a landing place (kRetryShipGoal) and ends on
  // it stands within kShipLandingRange of the route's end.
  bool ShipAtLandingPlace();
  // Plans a new route from the start ((-1, -1): the body position).
  int32_t RecastPathfind(TPoint start);

  int32_t NextPoint(TPoint* out, int32_t* duration) override;
  void Advance() override;
  void GetEndPoint(TPoint* out) override;
  // The route's remaining length, 32000 more when it ends short.
  int32_t GetRemaining() override;
  void Halt() override;
  int32_t GetStepLength() override { return 0; }
  int32_t GetResultCode() override { return inner ? inner->GetResultCode() : kRouteNone; }
  CZNSPath* GetSPath() override { return inner ? inner->GetSPath() : nullptr; }
  // Section "ZNPathRetry" (kind, flags, the kind's words), the gates, then
  // the route, the lock and the owner. A kind outside 0-3, a gate count
  // beyond the bytes left or an object of the wrong class is
  // "INVALIDFORMAT". The formation is not saved.
  void Persist(CZNPersistStream* stream) override;

  // Derived values.
  bool FormationArrived() const;
  bool LockWanted() const;
  TPoint BodyPos() const;
  int32_t BodyRadius() const;
  // The first gate entry whose crossing still lies ahead, or -1.
  int32_t GateAhead();
  // 1 go on, 3 blocked.
  int32_t CheckGate(int32_t i);
  bool ShouldRecastForTarget();
  // Deletes the lock and then the route.
  void DropRoute();

  CZNPath* inner = nullptr;
  CZNFormObj* formation = nullptr;
  int32_t destX = 0, destY = 0;   // kind 0
  int32_t range = 0, minrange = 0;  // kinds 0 and 1
  uint16_t targetHandle = 0xFFFF;   // kind 1
  int32_t sampleNum = 0, sampleEnd = -1;  // kind 2
  uint16_t gateChecked = 0xFFFF;          // kind 2
  int32_t flags = kRetryLock;
  CZNDestLock* lock = nullptr;
  int32_t kind = kDestNone;
  std::vector<GateEntry> gates;
  CZNUnit* owner = nullptr;

  // A used-up route no longer than this (map units) was a sidestep.
  static constexpr int32_t kSidestep = 32;
  // After a sidestep, one step in this many plans again.
  static constexpr int32_t kSidestepDraws = 4;

 private:
  // The route that ran out was a sidestep of a unit.
  bool SidestepRanOut();
  // The cooperative route waits for a walking unit in the way to pass.
  bool WaitingForBlocker() const;
  // The target stands beyond the route's end, within reach of the line of
  // its last leg: the route still leads toward it.
  bool TargetStillAhead();
  CZNUnit* Target() const;
  int32_t PlanRoute(TPoint d, int32_t ro, int32_t ri, TPoint start, int32_t radius,
                    CZNUnit* lockOwner, CZNSPath** route, std::vector<GateEntry>* found);
  void SetRoute(CZNSPath* route);
  void CollectGates(CZNSPath* route, std::vector<GateEntry>* found);
  int32_t GateCheckedStep(TPoint* out, int32_t* duration);
  int32_t FollowFormationStep(TPoint* out, int32_t* duration);
  bool OwnerOnSlot() const;
  int32_t BodyPlayer() const;
  // The last NextPoint answered a wait in place: the step taken is not one
  // of the route's (set and cleared within one walk step, never saved).
  bool waitingStep = false;
};

// Plans counted since the frame statistics last reset it.
extern int32_t g_pathRecasts;

// A passable point with room for the unit on a random ray from D, or
// (-1, -1); draws the ray's angle from the synchronised generator.
TPoint FindAlternativeDest(CZNUnit* unit, TPoint d);

// For every unit on the map whose route crosses the rectangle, raises its
// path's plan-again flag.
void InvalidatePathsThroughRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The computer opponent's registration point: told where a unit now moves.
using AIUnitMovedFn = void (*)(CZNUnit* unit, const TPoint& dest);
void SetAIOnUnitMoved(AIUnitMovedFn fn);
AIUnitMovedFn GetAIOnUnitMoved();
