// Ghosts: units that do not eat and, once a second (thread 33), drain the
// health of enemy units around them whose class has "damaged_by_ghost",
// down to a floor of "GhostMinHealthPercent" of their maximum and by at
// most "GhostDamage" a step (section GamePlay of "data/znConst.ini").
//
// A drained unit carries the ghost's handle in its damage_magic field, so
// no other ghost drains it, until its thread 371 clears the mark 500 ms
// after the last drain; a ghost that goes clears the mark of every unit it
// holds. A hidden ghost shows itself when it drains. A placeholder ghost
// stops draining for good (a new Init restarts it).
//
// Saved as the unit; the two shared values are read again on loading.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/unit.h"

class CZNGhost : public CZNUnit {
  DM_DECLARE_CLASS(CZNGhost, CZNUnit)

 public:
  static CZNGhost* NewForLoading();
  // The unit's constructor, then the two shared values read.
  explicit CZNGhost(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Every unit on the map marked by this ghost loses the mark.
  ~CZNGhost() override;

  // The unit's, then the shared values read again.
  void Persist(CZNPersistStream* stream) override;
  // 33 the drain step; other ids as a unit's.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The unit's Init, the eat bit cleared, then (outside the editor) thread
  // 33 after 1000 ms.
  void Init() override;
  CZNMapObj* Clone() override;
  // One drain over the enemies within range; thread 33 again after 1000 ms
  // unless the ghost is dead or a placeholder. Returns the number of units
  // drained.
  virtual int32_t DrainStep();

  // The shared values: 0 before the first read.
  static int32_t GhostDamage();
  static int32_t GhostMinHealthPercent();
  // Reads both from g_constIni (0 for a missing key).
  static void ReadSharedValues();

 private:
  explicit CZNGhost(LoadingTag tag) : CZNUnit(tag) {}
};

// What one drain takes: min(damage, health - maxhealth * floorPercent /
// 100), computed in 64 bits; 0 when that is not positive.
int32_t GhostDrainAmount(int32_t health, int32_t maxhealth, int32_t damage, int32_t floorPercent);

// Class id 60 and the native class "CZNGhost".
void RegisterGhostClasses();
