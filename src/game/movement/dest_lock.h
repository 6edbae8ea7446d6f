// Destination locks: an invisible map object standing on the end point of a
// unit's route, so that other units' route requests leave the spot free.
// Created and deleted only by the owner's retrying path (path_retry.h):
// deleting the path deletes the lock, deleting the lock first clears the
// path's pointer to it. Ownerless locks (placed around buildings at map
// load) stand for good and block every unit.
#pragma once

#include <cstdint>
#include <string>

#include "game/objects/map_obj.h"

class CZNPathRetry;
class CZNUnit;

class CZNDestLock : public CZNMapObj {
  DM_DECLARE_CLASS(CZNDestLock, CZNMapObj)

 public:
  // The loading form.
  CZNDestLock() = default;
  // A lock of the script class "DestLock" (none when the class does not
  // exist) at the point, owned by the unit (may be null): the lock flag is
  // set and bit 31 cleared; Init is called.
  CZNDestLock(const TPoint& at, CZNUnit* lockOwner);
  // The holding path forgets the lock.
  ~CZNDestLock() override;

  // The map object part, object pointer "owner", int32 "radius". An owner
  // that is no unit is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // Adds "Owner unit = %d\n" (0 without an owner).
  std::string DumpText() const override;

  CZNUnit* owner = nullptr;
  int32_t radius = 0;  // 0: the owner's class radius
  // The path that holds the lock (its owner's); not saved, the path sets it
  // when it makes or loads the lock. The destructor clears the path's
  // pointer through it, never through the owner, so a lock outlives neither.
  CZNPathRetry* holder = nullptr;
};
