// Destination locks: an invisible map object standing on the end point of a
// unit's route, so that other units' route requests leave the spot free.
// Created and deleted only by the owner's retrying path (path_retry.h):
// deleting the path deletes the lock, deleting the lock first clears the
// path's pointer to it.
#pragma once

#include <cstdint>

#include "game/objects/unit.h"

class CFile;
class CZNPathRetry;

// Stand-in: until issue 21's CZNMapObj exists the lock is a handle object
// standing in the slot grid, saving its position and flag word in place of
// the map object part; then it derives from CZNMapObj with the script class
// "DestLock" (drawn only with Config.ini [system] VisibleDestLocks).
class CZNDestLock : public CHandleObject, public MapSlotObj {
  DM_DECLARE_CLASS(CZNDestLock, CHandleObject)

 public:
  // The loading form: no handle, no position.
  CZNDestLock();
  // A lock at the point owned by the unit (may be null): the lock flag is
  // set and bit 31 cleared.
  CZNDestLock(const TPoint& at, CZNUnit* lockOwner);
  // The owner's path forgets the lock.
  ~CZNDestLock() override;

  // The map object part, object pointer "owner", int32 "radius". An owner
  // that is no unit is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // Adds "Owner unit = %d\n" (0 without an owner).
  const char* Dump(CFile* file) override;
  CZNPersistent* AsPersistent() override { return this; }

  CZNUnit* owner = nullptr;
  int32_t radius = 0;  // 0: the owner's class radius
  // The path that holds the lock (its owner's); not saved, the path sets it
  // when it makes or loads the lock. The destructor clears the path's
  // pointer through it, never through the owner, so a lock outlives neither.
  CZNPathRetry* holder = nullptr;
};
