// What the map view needs of a map object: the owner interface.
//
// The view never calls game logic to draw; it reads an object through this
// interface, which the map objects implement (MapSlotObj::AsVisualOwner
// answers it). The object keeps a reference to its visual (`visual`); the
// visual's destructor clears it, so the view may discard a visual that left
// the screen and the object builds a new one when asked (SetPosFromView).
//
// Nothing here may change game state: SetPosFromView is called with the
// object's own position, and an owner must not fold anything into a sync
// check for it.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CZNEntity;
class CZNVisibleEntity;
class MapSlotObj;

// Unit flags the view reads.
enum : uint32_t {
  kUnitFlagWalking = 0x100000,      // on its way: behind a roof only near its goal
  kUnitFlagNoWaterSteps = 0x400000,
  kUnitFlagNeverTranslucent = 0x2000000,
};

class CZNVisualOwner {
 public:
  virtual ~CZNVisualOwner() = default;

  // The map object itself (position, flags, slot cell).
  virtual MapSlotObj* GetSlotObj() = 0;
  // The entity shown, or null.
  virtual CZNEntity* GetEntity() const = 0;
  // The drawn (smooth) position in map units.
  virtual TPoint GetSmoothPos() const = 0;
  // Sets the visual's animation, colours and bars from the object's state.
  virtual void UpdateVisual() = 0;
  // SetPos at the object's own place with both flags set: an object without
  // a visual builds and starts one.
  virtual void SetPosFromView() = 0;
  // Values of the object's script class: "radius", "selection_radius",
  // "hides_units".
  virtual int32_t GetClassRadius() = 0;
  virtual int32_t GetSelectionRadius() = 0;
  virtual int32_t GetHidesUnits() = 0;
  // Units: the unit kind, its flags and where its path leads.
  virtual bool IsUnit() { return false; }
  virtual uint32_t GetUnitFlags() { return 0; }
  virtual bool GetPathDestination(TPoint*) { return false; }
  // True when the class suppresses water steps.
  virtual bool SuppressesWaterSteps() { return false; }
  // The direction shown (a column of the entity's images).
  virtual int32_t GetDirection() { return 0; }

  // The visual, or null; cleared by the visual's destructor.
  CZNVisibleEntity* visual = nullptr;
};
