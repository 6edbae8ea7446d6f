// A unit: a map object that walks. Its walk asks its path object for each
// next point (movement/path.h) and owns that path.
//
// Stand-in: the least unit the paths need (class radius, walk step length and
// duration, the path with its walking flag, the keep-path bit, formation
// membership); issue 27 completes CZNUnit on the script objects of issue 21,
// whose class radius and speed come from the unit's script class.
#pragma once

#include <cstdint>

#include "game/map/map_slot.h"

class CZNPath;

// Flag bits of a map object's dwFlags that the paths read.
enum : uint32_t {
  kMapObjWalking = 0x20000,   // a unit that holds a path
  kMapObjDestLock = 0x40000,  // a destination lock
};

// Bits of the unit flag word.
enum : uint32_t {
  kUnitFreedom = 0x1000,
  kUnitKeepPath = 0x10000,  // keep the path when the walk answers 0
};

class CZNUnit : public MapSlotObj {
 public:
  CZNUnit() { dwFlags |= kMapObjUnit; }
  // Deletes the path.
  ~CZNUnit() override;

  // Replaces and deletes the previous path (null: none); dwFlags carries
  // kMapObjWalking while a path exists.
  void SetPath(CZNPath* newPath);
  CZNPath* GetPath() const { return path; }

  int32_t GetClassRadius() const { return classRadius; }
  // Step length in map units of the current walk animation.
  int32_t GetWalkStepLength() const { return walkStepLength; }
  // Normal duration of one walk step in game time.
  int32_t GetStepDuration() const { return stepDuration; }
  void GetWalkStep(int32_t* length, int32_t* duration) const {
    *length = walkStepLength;
    *duration = stepDuration;
  }
  bool IsDead() const { return health == 0; }
  bool TestUnitFlags(uint32_t bits) const { return (unitFlags & bits) != 0; }
  void SetUnitFlags(uint32_t bits, bool on) { unitFlags = on ? unitFlags | bits : unitFlags & ~bits; }
  // True when both units walk in one formation (a non-null formation).
  static bool IsInSameFormation(const CZNUnit* a, const CZNUnit* b) {
    return a && b && a->formation && a->formation == b->formation;
  }

  int32_t health = 100;
  int32_t classRadius = 16;
  int32_t walkStepLength = 20;
  int32_t stepDuration = 200;
  uint32_t unitFlags = 0;
  bool sailsOnWater = false;  // its script class sails on water
  const void* formation = nullptr;  // the formation it marches with, or null

 private:
  CZNPath* path = nullptr;
};

// True for null or a dead unit.
inline bool IsDeadOrNull(const CZNUnit* unit) { return !unit || unit->IsDead(); }
