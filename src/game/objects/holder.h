// CZNHolder: units that are off the map, the garrison of a settlement or the
// passengers of a ship.
//
// A unit inside a holder has left the map; the holder lists it by handle, in
// order of entry, and the unit keeps the holder's handle. The holder counts
// the units, enforces its capacity (forced entries may exceed it), tells the
// settlement's buildings about units entering and leaving, computes the
// repair rate that settlements and ships draw from it, and saves the units
// inside, which no map cell lists, within its own record.
//
// Every holder is listed in HolderList (in order of creation), which the
// global spells walk. Handles whose objects no longer exist are skipped by
// the notifications, the repair rate and the destructor.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/scriptapi/obj_list.h"
#include "persist/persistent.h"

class CZNUnit;

class CZNHolder : public CHandleObject {
  DM_DECLARE_CLASS(CZNHolder, CHandleObject)

 public:
  // The loading form: no handle.
  CZNHolder() = default;
  // A synchronised handle, listed in HolderList.
  CZNHolder(uint16_t settlement, int32_t maxunits);
  // Deletes every unit still inside (walking a copy of the list, since a
  // deletion may leave the holder), leaves HolderList, frees the handle.
  ~CZNHolder() override;

  // Section "Holder": the handle, the fields, the unit list, then each unit
  // object tagged "unit". Loading lists the holder in HolderList.
  void Persist(CZNPersistStream* stream) override;
  // Reads GamePlay "PopulationRepairBase" on first use.
  void Init();
  void SetShip(uint16_t h) { ship = h; }
  // The ship's object (null for a settlement's holder).
  CHandleObject* GetOwner() const;
  // 1 when the unit is now (or already) inside, 0 when refused (full and
  // not forced). The settlement's buildings are told.
  int32_t AddUnit(uint16_t unit, bool force);
  // Removes the first entry; the buildings are told even when absent.
  void RemoveUnit(uint16_t unit);
  // IntSqrt of the units' repair rates, plus population *
  // PopulationRepairBase and the central building's "repair_rate" for a
  // settlement's holder; 0 when the sum is not positive.
  int32_t GetRepairRate() const;
  bool Contains(uint16_t unit) const { return list.Contains(unit); }
  // The units inside that still exist, in order of entry.
  std::vector<CZNUnit*> Units() const;

  uint16_t settlement = 0xFFFF;
  uint16_t ship = 0xFFFF;
  int32_t maxunits = 0;
  int32_t units = 0;
  int32_t maxhealth = 0;
  int32_t health = 0;
  ObjList list;

 private:
  void NotifyBuildings(uint16_t unit, bool entered);
};

// The handles of all holders in order of creation.
const std::vector<uint16_t>& HolderList();
// GamePlay "PopulationRepairBase" (read on first use; a missing key is 0).
int32_t PopulationRepairBase();
void SetPopulationRepairBase(int32_t value);

// Registers the persistent factory (22).
void RegisterHolderClass();
