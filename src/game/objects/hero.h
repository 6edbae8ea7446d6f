// CZNHero: a unit that leads an army.
//
// A hero keeps its army as a contained list of unit handles in the order
// the units joined (at most `maxarmy`, the class's "max_army"); each army
// unit names its hero in its own `hero` handle. The two always change
// together, through CZNUnit::AttachHero and CZNUnit::DetachHero; the hero's
// AddToArmy and RemoveFromArmy hooks then move the unit into or out of the
// hero's formation, tell the upper interface bar, while the hero is
// selected, that a unit joined (0x17050005) or left (0x17050006), and let
// the computer opponent refresh the unit's zone.
//
// The hero owns its formation (CZNUnit::heroFormation, made with the
// formation registry's default class) and a trace log
// "logs/<handle>(<class id>).log.txt" that writes only while Config.ini
// [system] FormationLog is nonzero; the formation traces into it.
//
// Army experience: kill rewards of army units gather in `armyexpgained`;
// thread 28 (first after 1011 ms, then every 1013 ms) turns each
// "ExpFromArmyDivider" of them into one experience point of the hero and
// recomputes the bonus every army unit counts into its level
// (lastarmyexpbonus = ExperienceForLevel(level) * "heroarmyexpgain" / 100
// + 2). A divider below 1 (missing, 0 or negative) gives the hero nothing.
// Reaching level 5, 10, 15, ... tells the local owner "Your hero %s1 has
// reached level %d2".
//
// The constructor sets the hero bit 0x1000000 and the unit bit 0x400000.
// Death, removal and deletion of the hero empty its army first.
//
// Saved as section "Hero": the unit, then "maxarmy", "lastarmyexpbonus",
// "armyexpgained", "lastattack", "lastattacker" and the "army" list. The
// formation is saved with the formations and links itself back on load.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"

class CDebugLog;
class CRandom;

class CZNHero : public CZNUnit {
  DM_DECLARE_CLASS(CZNHero, CZNUnit)

 public:
  static CZNHero* NewForLoading();
  // The unit's constructor; an empty army, maxarmy from "max_army" (0 when
  // unset), the trace log, the formation of the default class and the
  // hero and unit bits.
  explicit CZNHero(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Deletes the formation and the trace log.
  ~CZNHero() override;

  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  // 28 army experience, then the unit's.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The unit's Init, then thread 28 after 1011 ms.
  void Init() override;
  // A new hero of the same class, Init, then CopyTo (the unit's).
  CZNMapObj* Clone() override;
  // DetachAll, deletes the formation and the trace log, then the unit's.
  void Remove() override;
  void Die() override;
  // DetachAll unless a deferred deletion is pending, then the unit's.
  void Delete() override;
  // A hero carried onto the next map: a new trace log, thread 28, a new
  // formation, then the unit's.
  void StartBehaviorScript() override;
  // A hero joins no army.
  bool AttachHero(CZNUnit* hero) override {
    (void)hero;
    return false;
  }
  // The unit's; with recalc, crossing a multiple of 5 at level 5 or more
  // tells the local owner (the "hero level up" notification).
  void SetExperience(int32_t value, bool recalc) override;
  bool IsInFormation() const override { return formLock != nullptr; }
  // Leaves a formation other than its own; a hero stays in its own.
  void LeaveFormation() override;

  // The hooks of CZNUnit::AttachHero and CZNUnit::DetachHero: the
  // formation, the upper bar (while selected) and the opponent's zones.
  void AddToArmy(CZNUnit* unit);
  void RemoveFromArmy(CZNUnit* unit);
  // Every army unit whose hero handle names this hero leaves through
  // DetachHero (walking a copy of the list); entries of missing units or
  // units of another hero are dropped. The army ends empty.
  void DetachAll();
  // Thread 28's step (see the file note).
  void ArmyExperienceStep();
  // Army units whose being aboard a ship differs from the hero's leave the
  // army; a hero not aboard has the ship it was to board cancel its notice.
  void CancelArmyBoard();
  // True when no unit of the army sits in a holder.
  bool IsArmyOutside() const;
  // An attack on the hero or an army unit: lastattacker and lastattack.
  void RecordAttack(const CZNUnit* victim);

  int32_t ArmySize() const { return army.Count(); }
  bool IsArmyFull() const { return army.Count() >= maxarmy; }
  CDebugLog* TraceLog() const { return traceLog; }

  // --- Fields, in save order ---
  ObjList army;  // contained (owned): never deleted by a script's release
  int32_t maxarmy = 0;
  int32_t lastarmyexpbonus = 15;
  int32_t armyexpgained = 0;
  int32_t lastattack = 0;
  uint16_t lastattacker = 0xFFFF;

 private:
  explicit CZNHero(LoadingTag tag);
  void NewTraceLog();
  void NewFormation();

  CDebugLog* traceLog = nullptr;  // owned
};

// The hero of a unit's hero handle, or null.
CZNHero* GetHeroOf(const CZNUnit* unit);

// True for a hero one of whose army units follows a formation path (the
// army is still marching).
bool IsArmyMarching(const CZNUnit* unit);

// "ExpFromArmyDivider" of section GamePlay: read from g_constIni while it
// still holds -1 (missing key: it stays -1). Tests set it.
int32_t ExpFromArmyDivider();
void SetExpFromArmyDivider(int32_t value);

// The trace file of a hero: "logs/<handle>(<class id>).log.txt" with every
// character of the class id other than a letter, a digit, '_' or '-'
// replaced by '_' (a class id never leaves the logs folder).
std::string HeroTraceFileName(uint32_t handle, const std::string& classId);

// A class for a new hero of `player` (1..16): a class derived from `base`
// that has an entity and that none of the player's heroes (on the map or
// inside its holders) has, drawn with the synchronised generator; when all
// are taken, any candidate with an entity. Empty with "No heroes found"
// reported when no candidate (or none with an entity) exists.
std::string GetRandomHeroClass(const char* base, int32_t player);

// Whose class sound a command to `object` plays: for a hero with an army,
// when a draw of `random` in 0..100 is above 40, the army unit at a second
// draw in 0..size - 1 (the hero itself when that unit is gone); else the
// object itself. Draws only for a hero with an army (pass the game's local
// generator: the choice is this machine's).
CZNScriptObj* ArmySpeaker(CZNScriptObj* object, CRandom* random);

// Class id 21, the native class "CZNHero" and the army as the hero's
// contained list field 1.
void RegisterHeroClasses();

// The `Hero` script functions (registration routine 8).
class ScriptHost;
int32_t RegisterHeroScriptFunctions(ScriptHost* host);
// The handler of "Hero::IsArmyOutside" (registered with the miscellaneous
// functions).
struct ScriptStack;
int32_t HeroIsArmyOutsideNative(ScriptStack* s, const uint8_t* data);
