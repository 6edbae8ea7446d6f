// CZNWagon: a unit that carries one resource, gold (0) or food (1), between
// settlements: mule trains on land ("Trader") and boats ("ShipS").
//
// Stores make wagons loaded (CZNWarehouse::CreateWagon) inside their
// settlement's garrison; scripts load them at a town hall (Wagon::LoadFood,
// Wagon::LoadGold), drive them with ordinary orders and unload them into a
// settlement (Settlement::UnloadWagon). Outside the editor a wagon whose
// amount becomes 0 dies. Wagons are not fed.
//
// Invariant: dwFlags carries the carries-food flag exactly when amount > 0
// and type is food; every change of amount or type re-establishes it, in
// the object and in its map cell's flag union.
#pragma once

#include <cstdint>
#include <string>

#include "game/objects/unit.h"

class ScriptHost;
class CZNTownHall;

class CZNWagon : public CZNUnit {
  DM_DECLARE_CLASS(CZNWagon, CZNUnit)

 public:
  // Thread id of the command bar refresh.
  static constexpr uint32_t kRefreshThread = 71;

  // The loading form.
  static CZNWagon* NewForLoading();
  // A wagon of a script class: amount 0, gold, not fed.
  explicit CZNWagon(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  ~CZNWagon() override;

  // Section "Wagon": the unit, then "amount" and "type". A loaded type
  // outside 0..1 is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // The scripted object's text, then "resource type=%s" and
  // "resource amount=%d".
  std::string DumpText() const override;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The unit's Init; outside the editor and loading, thread 71 in 1000 ms.
  void Init() override;
  CZNMapObj* Clone() override;
  CZNMapObj* CopyTo(CZNMapObj* other) override;
  // The unit's properties, then "amount" and "type" (names without case).
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;
  // "loadgold1"/"loadgold2" and "loadfood1"/"loadfood2": enabled when the
  // wagon is empty or carries that resource and a town hall is in reach.
  bool IsCommandEnabled(int32_t id) const override;

  // amount = n, flag follows; 0 kills the wagon outside the editor.
  void SetAmount(int32_t n);
  // The flag follows the load (amount > 0 of food), not the unit's food.
  void UpdateFoodFlag() override;
  // type = t (0..1; another value is ignored), flag follows.
  void SetType(int32_t t);
  // Loads up to n of resource i at the town hall in reach (Wagon::LoadFood
  // and Wagon::LoadGold); returns what was taken.
  int32_t LoadAtTownHall(int32_t n, int32_t i);
  // The town hall where the wagon can load, or null.
  CZNTownHall* FindLoadPlace() const;
  // Thread 71: rebuilds the local command bar while selected.
  void RefreshThread(ThreadRecord* record);

  int32_t amount = 0;
  int32_t type = 0;

 private:
  explicit CZNWagon(LoadingTag tag) : CZNUnit(tag) {}
  void UpdateWagonFoodFlag();
};

// Registers class id 29 and the "CZNWagon" engine class.
void RegisterWagonClasses();
// The Wagon script functions.
int32_t RegisterWagonFunctions(ScriptHost* host);
