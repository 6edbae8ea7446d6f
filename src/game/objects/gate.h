// A settlement gate: a map object whose passage line the pathfinder closes
// while the gate is shut.
//
// Stand-in: the least gate the paths need (passage points, the pass-line
// switch, passability, damage state, owner, closing command); the gates and
// settlements of a later milestone complete CZNGate on issue 21's map
// objects, and CZNMap::GetGates lists them (until then tests hand their
// gates to SetGatesForPaths).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/map/map_slot.h"

class CZNGate : public MapSlotObj {
 public:
  CZNGate(const TPoint& a, const TPoint& b) : passA(a), passB(b) {}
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
  int32_t OwnerPlayer() const { return int32_t(dwFlags & 0xFFFF) ? __builtin_ctz(dwFlags & 0xFFFF) : -1; }

  TPoint passA;
  TPoint passB;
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
