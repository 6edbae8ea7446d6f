// Druids: units that can serve one sacrifice site, remember a stone circle
// building chosen by scripts and the last object that attacked them, refuse
// every order while they cast a global spell, and offer their scripts one
// search for a unit to heal, to teach or to learn from
// (`Druid::FindUnit2HTL`).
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
  // False for every command while the current command method is
  // "globalspell"; else the scripted object's answer.
  bool IsCommandEnabled(int32_t id) const override;
  // The site the druid serves (0xFFFF: none).
  uint16_t GetSacrifice() const override { return sacrifice_handle; }

  // Written by the sacrifice site when it takes the druid in or lets it go.
  uint16_t sacrifice_handle = 0xFFFF;
  uint16_t stonehenge_handle = 0xFFFF;
  uint16_t last_attacker = 0xFFFF;

  // The search of `Druid::FindUnit2HTL`. Mode 1: the friend to heal, by
  // DruidHealScore over the units of players that are not the owner's
  // enemies within sight (living, hurt, not a druid serving a site, not the
  // druid, not a ship); the lowest score wins. Other modes: the first
  // object within sight that passes the teach (mode 2: a "Military" unit of
  // less than half the druid's experience) or learn test (more experience
  // than the druid), the first object found standing in for it untested;
  // null when the choice fails the test.
  CZNUnit* FindUnit2HTL(int32_t mode);

 private:
  explicit CZNDruid(LoadingTag tag) : CZNUnit(tag) {}
};

// The heal score of a candidate: 1000 when it misses fewer than
// `threshold` health (the druid's level + "HealAmount"); else the edge
// distance beyond the druid's range plus health * 300 / maxhealth (no
// health term for a maxhealth of 0 or below).
uint32_t DruidHealScore(int32_t health, int32_t maxhealth, int32_t threshold, int32_t edgeDistance,
                        int32_t range);

// Class id 41 and the native class "CZNDruid".
void RegisterDruidClasses();

class ScriptHost;
// "Druid::FindUnit2HTL", "Druid::SetStonehenge",
// "Druid::GetJupiterAngerTarget", "Druid::SetJupiterAngerTarget".
int32_t RegisterDruidScriptFunctions(ScriptHost* host);
