// Destination locks: an invisible map object standing on the end point of a
// unit's route, so that other units' route requests leave the spot free.
#pragma once

#include <cstdint>

#include "game/objects/unit.h"

// Stand-in: the lock is a bare slot object until issue 21's CZNMapObj
// exists; then it derives from CZNMapObj (class id 12, script class
// "DestLock", saved with "owner" and "radius") and its owner's retrying path
// holds and deletes it.
class CZNDestLock : public MapSlotObj {
 public:
  // Places the lock at the point, with the lock flag.
  CZNDestLock(const TPoint& at, CZNUnit* lockOwner) : owner(lockOwner) {
    dwFlags = kMapObjDestLock;
    SetPos(at.x, at.y);
  }
  CZNUnit* owner = nullptr;
  int32_t radius = 0;  // 0: the owner's class radius
};
