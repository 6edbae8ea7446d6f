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
#include "persist/persistent.h"

class CZNFormObj;
class CZNPath;
struct TZNFormLock;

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

class CZNUnit : public CHandleObject, public MapSlotObj {
  DM_DECLARE_CLASS(CZNUnit, CHandleObject)

 public:
  // A new unit takes a synchronised handle; the loading form (`loading`
  // true) takes the saved one.
  explicit CZNUnit(bool loading = false);
  // Deletes the path.
  ~CZNUnit() override;
  // Stand-in: section "Unit" with the position, flags, the least fields
  // above and the path, until issue 27's unit and issue 21's map object
  // save themselves. A path of another class is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  CZNPersistent* AsPersistent() override { return this; }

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
  // True when both units hold slots of one formation.
  static bool IsInSameFormation(const CZNUnit* a, const CZNUnit* b);
  // The player number of the owner bit (low 16 bits of dwFlags), -1 none.
  int32_t GetPlayerNumber() const;
  // Leaves the hero and its formation slot.
  void DetachHero();
  // Stand-in: the command queue (issue 21) is cleared; until then counted.
  void ClearCommands(bool abort) {
    (void)abort;
    ++commandsCleared;
  }

  int32_t health = 100;
  int32_t classRadius = 16;
  int32_t walkStepLength = 20;
  int32_t stepDuration = 200;
  uint32_t unitFlags = 0;
  bool sailsOnWater = false;  // its script class sails on water
  TZNFormLock* formLock = nullptr;  // its formation slot, null outside one
  CZNFormObj* heroFormation = nullptr;  // a hero's own formation
  TPoint dir{0, 0};  // facing point (CZNMapObj::SetDir)
  // Stand-in: the size of the computer player's squad the unit belongs to
  // (0 none) and its target handle, until the AI's squads exist.
  int32_t squadSize = 0;
  uint16_t targetHandle = 0xFFFF;
  int32_t commandsCleared = 0;

 private:
  CZNPath* path = nullptr;
};

// True for null or a dead unit.
inline bool IsDeadOrNull(const CZNUnit* unit) { return !unit || unit->IsDead(); }
