// CZNWarehouse: a settlement's store of gold and food, and its supply.
//
// Resources are indexed 0 gold and 1 food everywhere (store operations,
// wagon resource types, supply records); 2 in a supply record means none.
// An index outside 0..1 names no store: operations given one take nothing,
// add nothing and make no wagon.
//
// Gold and food move between settlements only in wagons (land class
// "Trader", water class "ShipS"), both CZNWagon objects made by a store
// (CreateWagon). A store may have a supply target: the store of another
// settlement to which its scripts send food (SendWagon). The supplied list
// and its cursor are saved, loaded and cleaned of departed stores; nothing
// in the game adds records to it.
//
// The store is created and deleted by its settlement; it has a synchronised
// handle. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "persist/persistent.h"

class CZNSettlement;
class CZNWagon;
class ScriptHost;

enum : int32_t { kResourceGold = 0, kResourceFood = 1, kResourceNone = 2 };

// A (warehouse, resource) pair, persisted in place with the tags
// "warehouse_handle" and "resource_type" (no section of its own).
class TZNSupplyRecord : public CZNPersistent {
 public:
  TZNSupplyRecord() = default;
  TZNSupplyRecord(uint16_t warehouse, int32_t type) : warehouse_handle(warehouse), resource_type(type) {}
  TZNSupplyRecord(const TZNSupplyRecord& o) : CZNPersistent(o), warehouse_handle(o.warehouse_handle), resource_type(o.resource_type) {}
  TZNSupplyRecord& operator=(const TZNSupplyRecord& o) {
    warehouse_handle = o.warehouse_handle;
    resource_type = o.resource_type;
    return *this;
  }
  void Persist(CZNPersistStream* stream) override;
  bool operator==(const TZNSupplyRecord& o) const {
    return warehouse_handle == o.warehouse_handle && resource_type == o.resource_type;
  }

  uint16_t warehouse_handle = 0xFFFF;
  int32_t resource_type = kResourceNone;
};

class CZNWarehouse : public CHandleObject {
  DM_DECLARE_CLASS(CZNWarehouse, CHandleObject)

 public:
  // The loading form: no handle.
  CZNWarehouse();
  // A store with a synchronised handle; looks the wagon classes up.
  CZNWarehouse(uint16_t settlement, int32_t maxGold, int32_t maxFood, int32_t curGold, int32_t curFood);
  ~CZNWarehouse() override;

  // Section "Warehouse" (see the .cpp). A loaded count larger than the
  // bytes left, a resource type outside 0..2 or a cursor beyond the list is
  // "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // Does nothing: the settlement calls it after construction.
  virtual void Init() {}

  // cur[i] = min(max[i], cur[i] + n); n may be negative (no lower limit).
  void AddResource(int32_t n, int32_t i);
  // Takes min(n, cur[i]) (0 for n < 1) and returns it.
  int32_t TakeResource(int32_t n, int32_t i);
  int32_t Current(int32_t i) const;
  int32_t Maximum(int32_t i) const;
  void SetCurrent(int32_t i, int32_t value);

  // A new wagon (boat: "ShipS", else "Trader") loaded with min(amount,
  // max_load, cur[i]) taken from the store, owned by the settlement's
  // owner, inside the settlement's garrison. Null, and nothing taken, when
  // that is below 1, the class is unknown or has no "max_load".
  CZNWagon* CreateWagon(int32_t amount, int32_t i, bool boat);
  // Sends all it can carry of the record's resource to the record's store
  // with an "unload" order, when at least GamePlay "MinResQtyToTransport"
  // is stored and the record's store exists.
  void SendWagon(const TZNSupplyRecord& record, bool boat);
  // Forgets the supply state: preserve and suspend 0, no target, an empty
  // supplied list, and every store of the map drops its records of this
  // store.
  void ResetSupply();
  // Removes the first supplied record (store, i); a cursor on it moves to
  // the next record, or the first when none follows.
  void RemoveSupplied(const CZNWarehouse* store, int32_t i);

  CZNSettlement* GetSettlement() const;
  // The store of the supply target, or null.
  CZNWarehouse* GetSupplyTarget() const;

  // --- Fields, in save order ---
  uint16_t settlement = 0xFFFF;
  int32_t max_gold = 0;
  int32_t max_food = 0;
  int32_t cur_gold = 0;
  int32_t cur_food = 0;
  std::vector<TZNSupplyRecord> supplied;
  uint32_t nextSupplied = 0;  // cursor: an index, supplied.size() at the end
  TZNSupplyRecord supplyTarget;
  int32_t preserve = 0;
  int32_t suspend = 0;
  uint32_t wagonbuildstart = 0;
  uint32_t wagonbuildfinish = 0;
  uint32_t Boatbuildstart = 0;
  uint32_t Boatbuildfinish = 0;
};

// The store of a handle, or null.
CZNWarehouse* GetWarehouseByHandle(uint16_t handle);

// Registers class id 30.
void RegisterWarehouseClasses();
// The store's script functions (Settlement::CreateMuleFood ...
// Settlement::supplied).
int32_t RegisterWarehouseFunctions(ScriptHost* host);
