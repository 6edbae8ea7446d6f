// Path objects: what a walking unit asks for its next step.
//
// How the paths fit: a unit owns one path object behind the CZNPath
// interface. The concrete route is a CZNSPath, a chain of map points filled
// by the global pathfinder (pathfinder.h) and walked segment by segment in
// steps of nearly equal length. Outer paths wrap it: the cooperative path
// waits for and side-steps other units, the retrying path re-plans.
//
// The walk: NextPoint hands out the next point (1) or ends the walk (0),
// the unit walks there for the returned duration and then calls Advance.
// Lengths inside a stepping path are 16.16 fixed point; every interface
// value is in whole map units.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "persist/persistent.h"

class CZNSPath;

// Result codes of a route (the pathfinder's, kept in the stepping path).
enum : int32_t {
  kRouteReached = 0,  // ends on a destination sample
  kRouteShort = 1,    // no samples, or no room for the unit on the line
  kRouteNone = 2,     // no sample reached; leads as close as it got
};

class CZNPath : public CZNPersistent {
  DM_DECLARE_CLASS(CZNPath, CZNPersistent)

 public:
  ~CZNPath() override = default;
  // 1 and the next point, or 0 when the walk is over. `duration` comes in
  // as the normal duration of one walk step; a path may change it.
  virtual int32_t NextPoint(TPoint* out, int32_t* duration) = 0;
  // The step handed out by the last NextPoint was taken.
  virtual void Advance() = 0;
  virtual void GetEndPoint(TPoint* out) = 0;
  // Remaining length in map units.
  virtual int32_t GetRemaining() = 0;
  virtual void Halt() = 0;
  virtual int32_t GetStepLength() = 0;
  virtual int32_t GetResultCode() = 0;
  // The innermost stepping path, or null.
  virtual CZNSPath* GetSPath() = 0;
};

// The concrete route. Saved as section "ZNSPath".
class CZNSPath : public CZNPath {
  DM_DECLARE_CLASS(CZNSPath, CZNPath)

 public:
  static constexpr int32_t kNoStep = -999999;

  explicit CZNSPath(int32_t stepSize = 0) : stepsize(stepSize) {}

  // steplen := stepsize in 16.16; pathleft := the sum of the segment
  // lengths (IntSqrt) in 16.16, saturating at the largest int32 for routes
  // longer than 32767 units. Leaves segment, steps and stepsdone.
  void ComputeLength();

  int32_t NextPoint(TPoint* out, int32_t* duration) override;
  void Advance() override;
  void GetEndPoint(TPoint* out) override;
  int32_t GetRemaining() override { return pathleft >> 16; }
  void Halt() override {}
  int32_t GetStepLength() override { return steplen >> 16; }
  int32_t GetResultCode() override { return success; }
  CZNSPath* GetSPath() override { return this; }
  // A point count beyond the bytes left or negative, or a point farther
  // than 2^20 map units from the origin on either axis: "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;

  int32_t stepsize = 0;
  int32_t segment = 0;
  int32_t steps = 0;
  int32_t stepsdone = 0;
  int32_t steplen = 0;  // 16.16
  TPoint step{kNoStep, kNoStep};  // 16.16 per-step displacement
  std::vector<TPoint> points;
  int32_t pathleft = 0;  // 16.16
  int32_t success = 0;
};

// An object pointer whose object the caller owns: on a binary load stream a
// back reference to an object loaded before (which someone else would own
// too) is "INVALIDFORMAT".
CZNPersistent* PersistOwnedObject(CZNPersistStream* stream, CZNPersistent* object,
                                  const char* tag);

// Registers the path and pathfinder classes with the class registry.
void RegisterMovementClasses();
