// The fields of a formation that the paths read, write and call: the hero,
// the sample state of the march, the marching speed and the gate that
// blocks it. A formation sets itself into its sample path and into the
// paths of the members that follow it; the paths never create, delete or
// save a formation.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"

class CZNPathRetry;
class CZNUnit;
struct TZNFormLock;

// Stand-in: until marching formations exist (shapes, slots, registry, their
// own save form), CZNFormObj holds only the fields the paths use.
class CZNFormObj {
 public:
  // The sample centre while a sample is placed, else the hero's position.
  TPoint GetCenter() const;
  // The radius when the formation has members and a nonzero radius, else
  // the hero's class radius.
  int32_t GetRadius() const;
  // True while there is no sample path or it is still live.
  bool IsPathLive() const { return !samplePath || pathLive; }
  // The destination of the sample path, else the sample centre.
  TPoint GetDest() const;
  // Stand-in: advances the sample point one step along the sample path.
  // Until the formation's march lays its shape there, it moves the sample
  // centre to the next point of the sample path, puts each slot at its
  // offset from the centre, moves the sample end time on by min_duration
  // per min_step of the step, and answers 0 when the sample path has ended.
  int32_t CreateNextSample();
  // Stand-in: until the formation's march recomputes the marching speed
  // from the members' walk steps, min_step and min_duration stay as set.
  void UpdateMinSpeed(int32_t force) { (void)force; }

  CZNUnit* hero = nullptr;
  CZNPathRetry* samplePath = nullptr;
  int32_t pathLive = 1;
  TPoint sampleCenter{-1, -1};
  TPoint sampleDir{0, 0};
  int32_t sampleNum = 0;
  int32_t sampleEndTime = 0;
  int32_t minStep = 1;
  int32_t minDuration = 1;
  int32_t shouldLock = 0;
  uint16_t blockingGate = 0xFFFF;
  int32_t radius = 0;
  int32_t memberCount = 0;
  // Stand-in: until marching formations exist, the slots are kept as their
  // offsets from the sample centre.
  struct SlotPlace {
    TZNFormLock* slot;
    TPoint offset;
  };
  std::vector<SlotPlace> slots;
  // A hero's formation trace file is open (lines the paths append to it
  // are dropped until the formation's log exists).
  bool logOpen = false;
};

// A member's slot in its formation: the slot point at the current sample.
struct TZNFormLock {
  CZNUnit* unit = nullptr;
  CZNFormObj* formation = nullptr;
  TPoint sample{-1, -1};
};

// The step duration `proposed` clamped to what the marching speed allows,
// for a step of length a and the marching speed given as min_step c per
// min_duration d and min_step e per min_duration f (min_step at least 1):
//   longest  = 100 * a * f / (50 * e)   (twice the march's time for the step)
//   shortest = 100 * a * d / (250 * c)  (two fifths of it)
//   answer   = max(shortest, min(proposed, longest)), compared unsigned.
int32_t FormStepTime(int32_t a, int32_t proposed, int32_t c, int32_t d, int32_t e, int32_t f);
