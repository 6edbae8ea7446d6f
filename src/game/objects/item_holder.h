// CZNItemHolder: a map object that only holds items (a chest, a treasure,
// the bundle a unit drops). It may refill itself with one item type at a
// fixed interval (thread 44, class "respawn_time" and "respawn_item") and
// vanish when emptied (class "delete_empty" 1, outside the editor).
//
// CZNTavern: a building whose commands give ("getloan", "getloanR") and
// repay ("repayloan") its settlement's loan; it decides only which of them
// are enabled, the commands themselves are script methods of its class.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/building.h"
#include "game/objects/script_obj.h"

class ScriptHost;

class CZNItemHolder : public CZNScriptObj {
  DM_DECLARE_CLASS(CZNItemHolder, CZNScriptObj)

 public:
  static constexpr uint32_t kRespawnThread = 44;

  // The loading form.
  CZNItemHolder() = default;
  explicit CZNItemHolder(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  ~CZNItemHolder() override;

  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The scripted object's Init; outside the editor, with "respawn_time" set
  // and a "respawn_item", thread 44 after respawn_time.
  void Init() override;
  CZNMapObj* Clone() override;
  // The scripted object's AddItem, then the "delete_empty" rule. A refused
  // item stays the caller's.
  bool AddItem(CZNItem* item) override;
  int32_t RemoveItem(uint32_t index, bool deleteItem) override;

  // --- Added virtual operation ---
  // Thread 44: reschedules, then adds one "respawn_item" unless the
  // inventory is full or already holds one.
  virtual void Respawn(ThreadRecord* record);

  // Moves items, last first, to the target while it has room; returns how
  // many moved. Announces each move; an emptied "delete_empty" holder dies.
  int32_t TransferItems(CZNScriptObj* target);
  // True when the class says the holder dies once empty (and the editor
  // does not run).
  bool DeletesWhenEmpty() const;

 private:
  void DieIfEmpty();
};

class CZNTavern : public CZNBuilding {
  DM_DECLARE_CLASS(CZNTavern, CZNBuilding)

 public:
  CZNTavern() = default;
  explicit CZNTavern(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr)
      : CZNBuilding(scriptClass, manager) {}
  ~CZNTavern() override = default;
  CZNMapObj* Clone() override;
  // While not broken: "getloan" and "getloanR" off while the settlement
  // has a loan, "repayloan" off without a loan or without gold in store;
  // everything else as a building.
  bool IsCommandEnabled(int32_t id) const override;
};

// Registers class ids 23 (item holder) and 58 (tavern) and their engine
// classes.
void RegisterItemHolderClasses();
// The ItemHolder script functions.
int32_t RegisterItemHolderFunctions(ScriptHost* host);
