// CZNUnit: the scripted map object that walks, fights and gains levels.
//
// How it fits together: a unit is a CZNScriptObj (owner, health, orders,
// inventory) that owns one path object while it moves (movement/path.h),
// carries experience and a level computed through one threshold table
// shared by all units, food for the food chain (gameplay/feeder.h), the
// handles of its hero, holder and current attack target, and a word of unit
// flags whose low 16 bits are its class's speciality bits. Its scripts reach
// it through the `Unit` natives (unit_natives.h); hits between objects are
// resolved in hit.h.
//
// Walk values: classRadius, walkStepLength and stepDuration are the values
// the paths read. A unit of a script class takes the radius from the class
// and the step from its walk animation and speed, read at each use; a unit
// made without a class (tests, tools) keeps the values set on it.
//
// Times are game-time ms of the unit's thread manager. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/objects/script_obj.h"

class CZNFormObj;
class CZNHolder;
class CZNPath;
struct SharedBitmap;
struct TZNFormLock;

// Flag bits of a map object's dwFlags that units and paths read.
enum : uint32_t {
  kMapObjWalking = 0x20000,  // a unit that holds a path
};
// dwFlags bit of a unit that carries food.
constexpr uint32_t kMapObjCarriesFood = 0x20000000;

// Bits of the unit flag word dwUnitFlags.
enum : uint32_t {
  kUnitSpecialityMask = 0xFFFF,
  kUnitDefensiveStand = 0x1,
  kUnitBerserk = 0x2,
  kUnitSpread = 0x4,
  kUnitAttackSkill = 0x8,
  kUnitDefenseSkill = 0x10,
  kUnitDeathBlow = 0x20,
  kUnitCharge = 0x40,
  kUnitTrample = 0x80,
  kUnitSpikes = 0x100,
  kUnitSplash = 0x200,
  kUnitVampire = 0x400,
  kUnitSacrifice = 0x800,
  kUnitFreedom = 0x1000,
  kUnitKeepPath = 0x10000,  // a walk or stop latent waits for the movement
  kUnitFeeding = 0x20000,   // the unit eats
  kUnitCommanded = 0x80000,
  kUnitEntering = 0x100000,
  kUnitWolf = 0x200000,
  kUnitFlying = 0x400000,
  kUnitNoSelect = 0x800000,
  kUnitFeedback = 0x1000000,
  kUnitNoTransparentDraw = 0x2000000,
  kUnitMinimap = 0x4000000,
};

// The unit's own icon: its file name and the shared bitmap acquired for it.
struct TUnitIcon {
  std::string file;
  SharedBitmap* bitmap = nullptr;
};

class CZNUnit : public CZNScriptObj {
  DM_DECLARE_CLASS(CZNUnit, CZNScriptObj)

 public:
  // A unit without a script class (tests, tools): a synchronised handle,
  // the game's first thread manager, health and maxhealth 100.
  CZNUnit();
  // The loading form: everything comes from the stream.
  static CZNUnit* NewForLoading();
  // A new unit of a script class: the scripted object's values, then the
  // fields as described in the file note, with food := "max_food",
  // repair_rate, speciality bits, feeding, wolf and no-transparent-draw.
  explicit CZNUnit(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Counts a lost "Military" unit, leaves the feeder, holder and hero and
  // deletes the path, the formation membership and the icon.
  ~CZNUnit() override;

  // --- Overrides of the scripted object ---
  // Section "Unit": the scripted object, "properties", the owned "path",
  // "icons" and "icon". A path of another class is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  // 31 feeding, 371 end of a ghost's mark, then the scripted object's.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  void OnScriptFinished(int32_t slot, bool killed) override;
  // RecalcStats, then the scripted object's Init.
  void Init() override;
  CZNMapObj* Clone() override;
  CZNMapObj* CopyTo(CZNMapObj* other) override;
  void SetPos(const TPoint& p, bool markDirty, bool updateVisual) override;
  // Moves without visual flags: the paths' and tests' form.
  void SetPos(int32_t px, int32_t py) { SetPos(TPoint{px, py}, true, true); }
  // The view's request for a visual at the unit's own place: no move, so
  // neither the holder nor the computer opponent hears of it (what a screen
  // shows must never reach game state).
  void SetPosFromView() override;
  void Remove() override;
  void OnAnimEnd() override;
  // The scripted object's visual, then no health bar while the unit enters
  // a building or holder less than 150 units ahead.
  void UpdateVisual() override;
  // The view's side: the unit flag word and its path's destination.
  uint32_t GetUnitFlags() override { return dwUnitFlags; }
  bool GetPathDestination(TPoint* out) override;
  // At an attack animation's action moment: AttackHit.
  void PlayAnimSound() override;
  // The scripted keys, then "display_name", "Level", "Icon", "UnitFlags".
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;
  void SetUserName(const char* name) override { username = name ? name : ""; }
  std::string GetUserName() const override;
  void Delete() override;
  void SetPlayer(int32_t player) override;
  void OnAttacked(CZNScriptObj* attacker) override;
  void Die() override;
  bool GiveCommand(CZNCmd* command, bool replace) override;
  void RecalcStats() override;
  TPoint GetEffectivePos() const override;
  // The computer opponent's strength sums follow the change.
  void SetHealth(int32_t value) override;
  void StartBehaviorScript() override;
  int32_t GetSelectionColor() const override;

  // --- Added virtual operations, in slot order ---
  // Joins the army of `hero` (a CZNHero; false for any other object):
  // false when the army is full or the hero does not see the unit; true
  // when the unit is in the army afterwards (also when it was already).
  // A unit of another hero leaves that army first (hero.cpp).
  virtual bool AttachHero(CZNUnit* hero);
  virtual int32_t GetLevel() const { return level; }
  // Nothing when value equals experience; else the level follows (with
  // RecalcStats when recalc) and the owner's level_max with it.
  virtual void SetExperience(int32_t value, bool recalc);
  virtual void AttackAnimStart();
  // 1 hit, 2 miss.
  virtual int32_t AttackHit();
  virtual bool IsInFormation() const { return formLock != nullptr; }
  virtual void LeaveFormation();
  virtual uint16_t GetSacrifice() const { return 0xFFFF; }

  // --- Path ---
  // Replaces and deletes the previous path (null: none); dwFlags carries
  // kMapObjWalking while a path exists.
  void SetPath(CZNPath* newPath);
  CZNPath* GetPath() const { return path; }

  // --- Walking ---
  // The step of the walk animation walkanim (map units per cycle); the
  // least unit's walkStepLength without one.
  int32_t GetPathMedia() const;
  // One walk cycle in ms: step * 1000 / class "speed" * 100 / speedfactor.
  // A "speed" or speedfactor of 0 or below never divides: the walk
  // animation's own duration (stepDuration without one).
  int32_t GetMoveSpeed() const;
  // The next path step: walk there with the walk animation, or wait, or
  // (the path at its end) stand or wake the waiting walk latent.
  void MoveStep();
  // Idle and taunt pauses: an animation now and then, resuming the command
  // script when the time `idleLeft` is used up.
  void IdleStep();
  // Remaining time of the running Unit::Idle or Unit::Taunt.
  int32_t idleLeft = 0;

  // --- Walk values the paths read ---
  // The step and its duration come from the class's walk animation and the
  // unit's speed at every call, so they follow walkanim and speedfactor at
  // once and a loaded game reads what the saving game read; a unit without
  // a class or walk animation answers walkStepLength and stepDuration.
  int32_t GetClassRadius() const { return classRadius; }
  int32_t GetWalkStepLength() const;
  int32_t GetStepDuration() const;
  void GetWalkStep(int32_t* length, int32_t* duration) const {
    *length = GetWalkStepLength();
    *duration = GetStepDuration();
  }

  // --- Flags ---
  bool TestUnitFlags(uint32_t bits) const { return (dwUnitFlags & bits) != 0; }
  uint32_t SetUnitFlags(uint32_t bits, bool on) {
    dwUnitFlags = on ? dwUnitFlags | bits : dwUnitFlags & ~bits;
    return dwUnitFlags;
  }
  bool IsFeeding() const { return TestUnitFlags(kUnitFeeding); }
  void SetFeeding(bool on) { SetUnitFlags(kUnitFeeding, on); }
  bool IsInParty() const { return (dwFlags & kMapObjPartyMember) != 0; }
  // True when both units hold slots of one formation.
  static bool IsInSameFormation(const CZNUnit* a, const CZNUnit* b);
  // Leaves its hero's army (nothing when the hero handle names no
  // object) and its formation slot (hero.cpp).
  void DetachHero();
  // Thread 31: a unit that ran out of food takes some from a supporting
  // unit around it, or searches again later.
  void FeedThread();
  // Virtual: a wagon's flag follows its load, not its own food.
  virtual void UpdateFoodFlag() {
    if (food > 0) AddFlags(kMapObjCarriesFood);
    else RemoveFlags(kMapObjCarriesFood);
  }
  // Enters the holder (leaving the one it is in): the unit leaves the map.
  // The holder's AddUnit result; 0 changes nothing.
  int32_t EnterHolder(CZNHolder* holder, bool force);
  // Leaves its holder toward (x, y): the wait in ms while the settlement's
  // exit interval runs, else 0 once the unit stands at an exit point of
  // the settlement's central building (or at (x, y) for a ship's holder).
  int32_t LeaveHolder(const TPoint& p);
  // Sets target and clears attacks when the target changes.
  void SetTarget(uint16_t handle) {
    if (handle != target) attacks = 0;
    target = handle;
  }
  CZNScriptObj* GetTarget() const;
  // One blow on the target: false when it cannot be attacked or is beyond
  // range + 150; else the changes of ComputeHitDamage are applied, with
  // training experience, statistics and the kill reward.
  bool ResolveHit(CZNScriptObj* targetObject);
  // Whether unit may attack target regardless of the owners' relations:
  // both alive, a hidden target seen by the unit's owner, flying targets
  // only for "Ranged" classes, water targets only for water or "Ranged"
  // classes, no messengers, no fake towers, then the class's damage type.
  static bool CanAttackTarget(CZNUnit* unit, CZNScriptObj* target);
  // danger after its decay: one less per full 1024 ms since the last decay.
  int32_t GetDanger();
  // Decays, then adds n, kept within 0..6.
  void AddDanger(int32_t n);
  // The attack cycle: its target and state (0 running, 1 the last blow
  // hit, 2 missed). The parked call's arguments hold them too, but a save
  // keeps nothing above a stack's top, so the unit keeps (and saves) its
  // own copy.
  uint16_t attackTarget = 0xFFFF;
  int32_t attackState = 0;
  // Starts an attack cycle on `target`: action 2, with the animation at
  // once when the unit stands.
  void StartAttackCycle(CZNScriptObj* target);

  // --- Fields, in save order where saved ---
  std::string username;
  uint16_t damage_magic = 0xFFFF;
  int32_t firstpathfail = -1;
  uint16_t holder = 0xFFFF;
  int32_t speed = 0;
  int32_t speedfactor = 100;
  int32_t energy = 100;
  int32_t user = 0;
  int32_t repair_rate = 0;
  int32_t food = 0;
  uint16_t hero = 0xFFFF;
  uint16_t squad = 0;
  int32_t experience = 0;
  int32_t level = 1;
  uint16_t shiptoboard = 0xFFFF;
  TUnitIcon* icon = nullptr;
  uint32_t dwUnitFlags = 0;
  int32_t lastattack = 0;
  uint16_t target = 0xFFFF;
  int32_t attacks = 0;
  int32_t danger = 0;
  int32_t lastdangertime = 0;
  int32_t forceIdleAnim = 0;
  uint16_t walkanim = 0;
  TZNFormLock* formLock = nullptr;  // its formation slot, null outside one

  int32_t classRadius = 16;
  int32_t walkStepLength = 20;
  int32_t stepDuration = 200;
  bool sailsOnWater = false;  // its script class sails on water
  CZNFormObj* heroFormation = nullptr;  // a hero's own formation
  // The size of the computer player's squad the unit belongs to (0 none),
  // kept by the squad as members join and leave.
  int32_t squadSize = 0;

 protected:
  // The loading form of the unit and of its derived classes.
  struct LoadingTag {};
  explicit CZNUnit(LoadingTag) {}

 private:
  void ReadClassValues();
  void ReadSharedConstants();
  // True when the walk values come from the class's walk animation.
  bool HasClassWalk() const;

  CZNPath* path = nullptr;
};

// One target search: Consider each candidate in turn (false ends the
// search); best holds the choice. Unit candidates score by their class's
// "target_factor", danger, distance and movement; other candidates count
// only while no unit was found.
class TargetSearch {
 public:
  TargetSearch(CZNUnit* searcher, bool rangeOnly, const char* className);
  bool Consider(CZNScriptObj* candidate);
  // The best object, after which a unit's danger grows by one.
  CZNScriptObj* Finish();

  CZNUnit* unit;
  TPoint pos;
  CZNScriptObj* best = nullptr;
  int32_t score = 0x7FFFFFFF;
  bool foundUnit = false;
  const char* className;
  bool rangeOnly;
};

// True for null or an object whose IsDead is true.
bool IsDeadOrNull(const CZNScriptObj* object);
// The same for any handle object: null, or a dead scripted object.
bool IsDeadOrNull(const CHandleObject* object);

// --- Experience and levels ---
// The shared values of section GamePlay of "data/znConst.ini".
struct TUnitConstants {
  int32_t maxTrain1Level = -1;
  int32_t levelExpDivider = 8;
  int32_t healthPerLevel = 5;
  int32_t heroHealthPerLevel = 20;
};
// Read once while maxTrain1Level is still -1 (from g_constIni).
const TUnitConstants& UnitConstants();
// Sets the shared values (tests; a new game's constants).
void SetUnitConstants(const TUnitConstants& values);
// Fills the threshold table from "ExpA", "ExpB", "ExpT" of g_constIni.
void BuildExperienceTable();
// T[i] for i in 0..1000 (clamped).
int32_t ExperienceThreshold(int32_t i);
int32_t LevelFromExperience(int32_t e);
// T[L - 1] for L in 1..1001 (clamped).
int32_t ExperienceForLevel(int32_t level);
int32_t LevelFromExperienceFrom(int32_t e0, int32_t level0, int32_t e1);
// Target level / LevelExpDivider + 1 (a divider of 0 counts as 8).
int32_t KillExperience(int32_t targetLevel);
int32_t KillExperience(const CZNUnit* target);
// The attacker's experience after a training hit of `change` on a target of
// health h and maximum m.
int32_t TrainingExperience(const CZNUnit* attacker, int32_t h, int32_t m, int32_t change);
// The kill reward: KillExperience, the level-gap rule and the owner's
// expmodifier; SetExperience on the attacker.
void GrantKillExperience(CZNUnit* attacker, const CZNUnit* target);
// A reward r with the owner's expmodifier (doubled or lost by a draw of the
// synchronised generator), added to the attacker's experience.
void GrantExperienceReward(CZNUnit* attacker, int32_t r);

// Registers the persistent factory (id 16) and the engine-object factory of
// the script classes ("CZNUnit").
void RegisterUnitClasses();
