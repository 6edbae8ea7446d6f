// A settlement gate: a map object whose passage line the pathfinder closes
// while the gate is shut.
//
// Stand-in: the least gate the paths need (passage points, the pass-line
// switch, passability, damage state, owner, closing command); full gates
// and settlements will complete CZNGate on CZNMapObj, and
// CZNMap::GetGates lists them (until then tests hand their gates to
// SetGatesForPaths).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/map/map_slot.h"
#include "persist/persistent.h"

class CZNSettlement;
class CZNUnit;

class CZNGate : public CHandleObject, public MapSlotObj {
  DM_DECLARE_CLASS(CZNGate, CHandleObject)

 public:
  // The loading form: no handle.
  CZNGate() = default;
  // A gate with a synchronised handle and its two passage points.
  CZNGate(const TPoint& a, const TPoint& b);
  ~CZNGate() override;
  // Stand-in: until full gates exist, section "Gate" holds only the
  // position, flags and the fields below.
  void Persist(CZNPersistStream* stream) override;
  CZNPersistent* AsPersistent() override { return this; }
  const TPoint& GetPassPointA() const { return passA; }
  const TPoint& GetPassPointB() const { return passB; }
  // Marks the pass-grid tiles of the line between the passage points
  // impassable, two tiles thick, keeping their previous bits; a second call
  // before OpenPassLine does nothing.
  void ClosePassLine();
  // Writes the kept bits back, last marked first.
  void OpenPassLine();
  bool IsPassable() const { return damageState == 3 || grille > 20; }
  bool IsFullyOpen() const { return grille >= 70; }
  // The settlement whose building list holds the gate (the first in map
  // order), or null.
  CZNSettlement* GetSettlement() const;
  // The walls test: false for a missing unit or one inside a holder;
  // otherwise true when a throw-away path of the unit with gates only
  // counted (kRetryGatesOnly), aimed at the central building of the gate's
  // settlement (a ring 32 map units beyond its class radius), reaches no
  // point there. False without such a building or without a pathfinder.
  bool IsOutsideWalls(CZNUnit* unit) const;
  int32_t OwnerPlayer() const { return int32_t(dwFlags & 0xFFFF) ? __builtin_ctz(dwFlags & 0xFFFF) : -1; }

  TPoint passA;
  TPoint passB;
  int32_t classRadius = 32;
  int32_t damageState = 0;  // 3: broken
  int32_t state = 0;        // 1: open
  int32_t grille = 0;       // 70: fully raised
  int32_t enemiesAround = 0;
  std::string commandMethod;  // the running command's method name

 private:
  struct Kept {
    int32_t tx, ty;
    uint32_t bit;
  };
  std::vector<Kept> kept;
  bool closed = false;
};

// The gates of the current map in their order (CZNMap::GetGates).
const std::vector<CZNGate*>& GetMapGates();
void SetGatesForPaths(const std::vector<CZNGate*>& gates);
