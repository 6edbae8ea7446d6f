// CZNHero: a unit that leads an army.
//
// A hero keeps its army as a contained list of unit handles in the order
// the units joined (at most `maxarmy`, the class's "max_army"); each army
// unit names its hero in its own `hero` handle. The two always change
// together, through CZNUnit::AttachHero and CZNUnit::DetachHero; the hero's
// AddToArmy and RemoveFromArmy hooks then tell the upper interface bar,
// while the hero is selected, that a unit joined (0x17050005) or left
// (0x17050006), with the unit's handle as first parameter.
//
// The constructor sets the hero bit 0x1000000 and the unit bit 0x400000.
// Death, removal and deletion of the hero empty its army first.
//
// Stand-in: until heroes lead their armies, the hero has no formation, no
// trace log and no army-experience thread; it keeps and saves the values
// those will use (lastattack, lastattacker, lastarmyexpbonus,
// armyexpgained) so that saves keep their layout.
//
// Saved as section "Hero": the unit, then "maxarmy", "lastarmyexpbonus",
// "armyexpgained", "lastattack", "lastattacker" and the "army" list.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"

class CRandom;

class CZNHero : public CZNUnit {
  DM_DECLARE_CLASS(CZNHero, CZNUnit)

 public:
  static CZNHero* NewForLoading();
  // The unit's constructor; an empty army, maxarmy from "max_army" (0 when
  // unset), the hero and unit bits.
  explicit CZNHero(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Frees the army list (the units keep pointing nowhere only through
  // their handles, which DetachAll clears before any normal end).
  ~CZNHero() override;

  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  // A new hero of the same class, Init, then CopyTo (the unit's).
  CZNMapObj* Clone() override;
  // DetachAll, then the unit's.
  void Remove() override;
  void Die() override;
  // DetachAll unless a deferred deletion is pending, then the unit's.
  void Delete() override;
  // A hero joins no army.
  bool AttachHero(CZNUnit* hero) override {
    (void)hero;
    return false;
  }

  // The hooks of CZNUnit::AttachHero and CZNUnit::DetachHero: while the
  // hero is selected, the upper bar is sent 0x17050005 / 0x17050006 with
  // the unit's handle.
  void AddToArmy(CZNUnit* unit);
  void RemoveFromArmy(CZNUnit* unit);
  // Every army unit whose hero handle names this hero leaves through
  // DetachHero; entries of missing units or units of another hero are
  // dropped. The army ends empty.
  void DetachAll();

  int32_t ArmySize() const { return army.Count(); }
  bool IsArmyFull() const { return army.Count() >= maxarmy; }

  // --- Fields, in save order ---
  ObjList army;  // contained (owned): never deleted by a script's release
  int32_t maxarmy = 0;
  int32_t lastarmyexpbonus = 15;
  int32_t armyexpgained = 0;
  int32_t lastattack = 0;
  uint16_t lastattacker = 0xFFFF;

 private:
  explicit CZNHero(LoadingTag tag);
};

// The hero of a unit's hero handle, or null.
CZNHero* GetHeroOf(const CZNUnit* unit);

// Whose class sound a command to `object` plays: for a hero with an army,
// when a draw of `random` in 0..100 is above 40, the army unit at a second
// draw in 0..size - 1 (the hero itself when that unit is gone); else the
// object itself. Draws only for a hero with an army (pass the game's local
// generator: the choice is this machine's).
CZNScriptObj* ArmySpeaker(CZNScriptObj* object, CRandom* random);

// Class id 21, the native class "CZNHero" and the army as the hero's
// contained list field 1.
void RegisterHeroClasses();
