// CZNShip: a unit on water that carries other units in a holder of its own
// (its passengers are off the map while aboard and are saved inside the
// holder's record).
//
// What is here is the ship as the computer opponent sees it: the holder of
// its passengers and the stored transport order, the command name and the
// target point for which units board it (the opponent's area route search
// compares them, and its transport preparation sets them).
// Stand-in: until ships are built in full, a ship has no launch animation,
// no repair thread, no volleys and no boarding candidates; those fields are
// kept and saved with their initial values.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geometry.h"
#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"

class CZNHolder;

class CZNShip : public CZNUnit {
  DM_DECLARE_CLASS(CZNShip, CZNUnit)

 public:
  // The loading form: no holder until Persist loads one.
  static CZNShip* NewForLoading();
  // A ship of a script class: a holder of the class's "max_units_to_board"
  // places (0 when unset) that names this ship, and no transport order.
  explicit CZNShip(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Deletes the holder (and with it the passengers still aboard).
  ~CZNShip() override;

  // Section "Ship": the unit, then the ship's fields in order, the holder as
  // the owned object "boardholder". A loaded holder that is missing or names
  // another ship is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  CZNHolder* GetHolder() override;
  CZNMapObj* Clone() override;
  CZNMapObj* CopyTo(CZNMapObj* other) override;

  // Stores the command name and the target point for which units board the
  // ship (null name: empty).
  void SetTransportOrder(const char* command, int32_t x, int32_t y);

  int32_t bBuildAnimation = 0;
  int32_t bFixVariation = 0;
  int32_t lFixVariation = 0;
  int32_t bShieldUnitCancel = 0;
  uint16_t boardHolder = 0xFFFF;  // handle of the passengers' holder
  ObjList unitstoboard;           // units that asked to board, in order
  std::string aitranssig;         // transport command name; empty: none
  TPoint aitrans{-1, -1};         // its target point; (-1, -1): none
  int32_t BuildFrame = 0;
  int32_t volleySize = 0;
  uint32_t volleyStart = 0;
  int32_t volleyShot = 0;

 private:
  explicit CZNShip(LoadingTag tag);
  void MakeHolder();
};

// Registers class id 57 and the "CZNShip" engine class.
void RegisterShipClasses();
