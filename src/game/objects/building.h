// CZNBuilding: the map object of every building.
//
// How it fits together: a building is a scripted object (script_obj.h) that
// always belongs to a settlement (CZNSettlement), through which it pays for
// its orders, shares its owner and paces its defensive shots. Buildings never
// die: health 0 is damage state 3, "broken", which a repair undoes. The damage
// state has four steps with hysteresis on single steps (UpdateDamageState);
// damage spreads fire over the entity's fire points (fire_smoke.h); the enter
// and exit points come from the entity's points of types 1 and 2, computed on
// first use and never saved.
//
// The shared values T0, T1, T2 (damage state thresholds in health percent),
// H (hysteresis) and the trigger percent are read once from section GamePlay
// of g_constIni (SetBuildingStateConstants replaces them in tests).
//
// Entity points become map points through the map's own rectangle in screen
// units, never the view's, so a headless run and a player's machine agree.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/objects/script_obj.h"
#include "game/shell/point_list.h"

class CZNFireSmokePoint;
class CZNHolder;
class CZNSettlement;
class CZNWarehouse;

// Damage states.
enum : int32_t { kDamageIntact = 0, kDamageLight = 1, kDamageHeavy = 2, kDamageBroken = 3 };

// Entity point types that buildings read.
enum : int32_t {
  kPointEnter = 1,
  kPointExit = 2,
  kPointLaunch = 3,
  kPointFire = 4,
  kPointFakeTower = 7,
};

// The values shared by all buildings; -1 until read.
struct TBuildingStateConstants {
  int32_t t0 = -1, t1 = -1, t2 = -1;
  int32_t hysteresis = -1;
  int32_t trigger = -1;
};
const TBuildingStateConstants& BuildingStateConstants();
// Replaces the values (tests); later reads keep them until reset with -1s.
void SetBuildingStateConstants(const TBuildingStateConstants& values);

class CZNBuilding : public CZNScriptObj {
  DM_DECLARE_CLASS(CZNBuilding, CZNScriptObj)

 public:
  // The loading form.
  CZNBuilding();
  // A new building of the class: no settlement, no fire, gt_lastfired now,
  // the damage state from its health, the building bit set. A class named
  // (or "altid") "FakeTower" becomes the shared fake-tower class.
  explicit CZNBuilding(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Leaves the settlement and deletes every fire and smoke point.
  ~CZNBuilding() override;

  // --- Overrides ---
  // Section "building" (see the .cpp); loading re-reads the shared values
  // and forgets the point lists.
  void Persist(CZNPersistStream* stream) override;
  std::string DumpText() const override;
  // 58 the initial fire, 27 and 63 as every scripted object.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The scripted object's Init, then thread 58 with delay 0.
  void Init() override;
  CZNMapObj* Clone() override;
  CZNMapObj* CopyTo(CZNMapObj* other) override;
  // Then hides the pad layer.
  void UpdateVisual() override;
  // The scripted object's keys plus "display_name"; the settlement index is
  // the enclosing "settlement" element's (JoinSettlementIndex before).
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;
  bool IsVisibleTo(const CZNPlayer* player) override;
  void SetUserName(const char* name) override { username = name ? name : ""; }
  std::string GetUserName() const override;
  bool PayCommand(CZNCmd* command) override;
  void RefundCommand(CZNCmd* command) override;
  // The settlement changes owner with all its buildings; alone without one.
  void SetPlayer(int32_t player) override;
  void OnAttacked(CZNScriptObj* attacker) override;
  // Always false: the damage is the building's own (see Damage).
  bool Damage(int32_t amount) override;
  void Die() override {}
  bool IsDead() const override { return false; }
  bool IsCommandEnabled(int32_t id) const override;
  // The holder of the building's settlement, or null.
  CZNHolder* GetHolder() override;

  // --- Added virtual operations, in slot order ---
  virtual void ComputeExitPoints();
  virtual void UpdateDamageState();
  virtual void OnBroken();
  virtual void OnRepaired() {}
  virtual void OnUnitEnteredSettlement(uint16_t unit) { (void)unit; }
  virtual void OnUnitLeftSettlement(uint16_t unit) { (void)unit; }

  // --- Settlement ---
  // Joins the map's settlement of that index when it exists.
  void AddToSettlement(int32_t index);
  CZNSettlement* GetSettlement() const;
  CZNWarehouse* GetStore() const;
  uint16_t GetSettlementHandle() const { return settlement; }
  // Set by CZNSettlement::AddBuilding and RemoveBuilding only.
  void SetSettlementHandle(uint16_t h) { settlement = h; }

  // --- Health ---
  // The health actually restored; 0 for a broken building whose class has
  // no "auto_repair".
  int32_t Repair(int32_t amount);
  // Building::RRepair: a broken building (class without "auto_repair")
  // gets health (T2 + H + 1) * maxhealth / 100 and leaves state 3.
  void RRepair();
  int32_t GetDamageState() const { return damagestate; }
  bool IsBroken() const { return damagestate == kDamageBroken; }
  bool IsCentral() const;
  bool IsFakeTower() const;
  // False when the building's settlement says its buildings cannot be
  // attacked; a building outside every settlement can be.
  bool CanBeAttacked() const;

  // --- Points ---
  // Nearest enter point, or a random exit point near `p`; the building's
  // position when the chosen list is empty.
  TPoint GetEnterPoint(bool water, const TPoint& p);
  // An exit point drawn near `p` (PointList::PickPoint: from `random`, the
  // game's sync generator when null).
  TPoint PickExitPoint(const TPoint& p, bool water, CLcgRandom* random = nullptr);
  // The map points of the entity's points of a type (at most `max`), the
  // screen points outside the map's screen rectangle dropped when `skip`,
  // else clamped into it.
  std::vector<TPoint> EntityMapPoints(int32_t type, int32_t max, bool skip) const;

  // --- Fire and smoke (fire_smoke.h) ---
  void SetFireAt(const TPoint& p, int32_t amount);
  void SpreadFire(int32_t amount);
  void FireSmokeThread(ThreadRecord* record);
  const std::vector<CZNFireSmokePoint*>& GetFireSmokes() const { return firesmokes; }
  // Called by a point's destructor: the last entry takes its place.
  void RemoveFireSmoke(CZNFireSmokePoint* point);

  // --- Fields, in save order ---
  uint16_t settlement = 0xFFFF;
  std::vector<CZNFireSmokePoint*> firesmokes;
  std::string username;
  PointList enterLand, exitLand, enterWater, exitWater;
  int32_t pointsready = 0;
  int32_t padlayer = -1;
  uint16_t lsaGround = 0xFFFF;
  uint16_t lsaWater = 0xFFFF;
  int32_t damagetaken = 0;
  uint32_t gt_lastfired = 0;
  int32_t damagestate = 0;

 protected:
  void PersistBuilding(CZNPersistStream* stream);
  // The pad layer: the first entity layer marked 500 (searched once).
  void HidePadLayer();
};

// The shared fake-tower class (null until a "FakeTower" building exists).
CZNScriptClass* GetFakeTowerClass();
void SetFakeTowerClass(CZNScriptClass* c);

// The settlement index the next building's LoadProperties joins (the map
// objects reader sets it from the enclosing "settlement" element; -1 none).
void SetLoadingSettlementIndex(int32_t index);
int32_t GetLoadingSettlementIndex();

// The map's rectangle in screen units (x, y * 181 / 256 - height), which
// stands for the view's world rectangle.
void MapScreenBounds(int32_t* right, int32_t* bottom);

// Registers the persistent factories of buildings and their kinds (19, 20,
// 24, 28, 59), the fire (54, 55) and holders (22), and the engine-object
// factories ("CZNBuilding", "CZNBarrack", "CZNOutpost", "CZNTownHall",
// "CZNTeleport").
void RegisterBuildingClasses();
