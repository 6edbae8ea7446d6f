// Druids: units that can serve one sacrifice site, remember a stone circle
// building chosen by scripts and the last object that attacked them.
//
// Persisted as section "Druid" with "sacrifice_handle", "stonehenge_handle"
// and "last_attacker", then the unit.
#pragma once

#include <cstdint>

#include "game/objects/unit.h"

class CZNDruid : public CZNUnit {
  DM_DECLARE_CLASS(CZNDruid, CZNUnit)

 public:
  static CZNDruid* NewForLoading();
  explicit CZNDruid(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Leaves the site it serves.
  ~CZNDruid() override;

  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  // A new druid of the same class, Init, then CopyTo.
  CZNMapObj* Clone() override;
  // Records the attacker; nothing else of a unit's reaction happens.
  void OnAttacked(CZNScriptObj* attacker) override;
  // The site the druid serves (0xFFFF: none).
  uint16_t GetSacrifice() const override { return sacrifice_handle; }

  // Written by the sacrifice site when it takes the druid in or lets it go.
  uint16_t sacrifice_handle = 0xFFFF;
  uint16_t stonehenge_handle = 0xFFFF;
  uint16_t last_attacker = 0xFFFF;

 private:
  explicit CZNDruid(LoadingTag tag) : CZNUnit(tag) {}
};

// Class id 41 and the native class "CZNDruid".
void RegisterDruidClasses();
