// CZNSettlement: the economic and political unit of the map.
//
// A settlement groups buildings (a town hall, village or outpost with its
// houses, towers, barracks) under one owner. It has no position of its own
// (its central building's is used), a population that grows towards maxpop
// and decays above it, a loyalty value (0..1000), a garrison (its CZNHolder,
// holder.h) and a store of gold and food (its CZNWarehouse, warehouse.h). It
// lives by seven game-time threads on the synchronised manager:
//   3 production, 4 repair, 5 growth, 7 decrease, 8 icon (once),
//   9 loyalty gain, 10 loyalty application.
// The map keeps the settlements in a table indexed by settlement number
// (CZNMap::GetSettlement); buildings join a settlement by number.
//
// The game constants of section GamePlay of "data/znConst.ini" are read by
// both constructors and again when a settlement loads, into values shared by
// all settlements (SettlementConstants). Players 14 and 15 are special
// owners: their settlements neither produce nor grow; a settlement of player
// 14 can be captured whatever its central building's health.
//
// Main thread only; every random choice uses the synchronised generator.
#pragma once

#include <cstdint>
#include <string>

#include "game/scriptapi/obj_list.h"
#include "persist/threadable.h"

class CZNBuilding;
class CZNHolder;
class CZNImage;
class CZNMap;
class CZNMapObj;
class CZNPlayer;
class CZNScriptClass;
class CZNUnit;
class CZNWarehouse;
struct TPoint;

// The shared values of the settlements (GamePlay keys of the same names).
// Before the first read they hold the defaults below.
struct TSettlementConstants {
  int32_t PopulationDecreasePercent = 10;
  int32_t PopulationDecreaseInterval = 2000;
  int32_t PopulationGrowthRate = 1;
  int32_t PopulationGrowthInterval = 20000;
  int32_t MinPopulation = 10;
  int32_t RepairInterval = 0;
  int32_t ProductionGoldBase = 0;
  int32_t ProductionFoodBase = 0;
  int32_t ProductionInterval = 0;
  int32_t BaseFireRate = 0;
  int32_t LoanInterestPercent = 0;
  int32_t LoyaltyInterval = 0;
  int32_t LoyaltyCapInterval = 0;
  int32_t LoyaltyChangeCap = 0;
  int32_t LoyaltyIncreasePerUnit = 0;
};
// The shared values (read or not).
TSettlementConstants& SettlementConstants();
// Reads the GamePlay keys into the shared values; a missing key keeps the
// value it had (a missing file keeps them all).
void ReadSettlementConstants();

// Thread ids of a settlement.
enum : uint32_t {
  kSettlementThreadProduction = 3,
  kSettlementThreadRepair = 4,
  kSettlementThreadGrowth = 5,
  kSettlementThreadDecrease = 7,
  kSettlementThreadIcon = 8,
  kSettlementThreadLoyaltyGain = 9,
  kSettlementThreadLoyaltyApply = 10,
};

// Settlement kinds of the explicit constructor.
enum : int32_t { kSettlementOutpost = 0, kSettlementTownhall = 1, kSettlementVillage = 2 };

// The field number under which scripts refer to a settlement's building
// list (ObjList values {settlement handle, field, 0}).
constexpr int32_t kSettlementBuildingListField = 1;
// The same for the unit list of a holder ({holder handle, field, 0}).
constexpr int32_t kHolderUnitListField = 1;

class CZNSettlement final : public CZNThreadable {
  DM_DECLARE_CLASS(CZNSettlement, CZNThreadable)

 public:
  // The loading form: no handle, holder or warehouse (Persist makes them).
  CZNSettlement();
  // From explicit values (a map objects file): kind 1 "Townhall" producing
  // gold, 2 "Village" producing food, 0 or 3 (or any other) "Outpost"
  // producing nothing. `player` 0..15 (other values: no owner).
  CZNSettlement(int32_t id, int32_t player, int32_t kind, int32_t maxpop, int32_t maxunits, int32_t population,
                int32_t maxGold, int32_t maxFood, int32_t gold, int32_t food, const char* iconName);
  // From the script class of the first building; each value of -1 stands
  // for the class's "max_population", "population", "max_units",
  // "settlement_food", "settlement_gold", "settlement_maxfood",
  // "settlement_maxgold". `firstClass` may be null (every value then
  // defaults to 0 and the class name is empty).
  CZNSettlement(int32_t id, int32_t player, CZNScriptClass* firstClass, int32_t maxpop, int32_t population,
                int32_t maxunits, int32_t food, int32_t gold, int32_t maxfood, int32_t maxgold);
  // Deletes the buildings (a copy of the list) when deletebuildings is set,
  // then the holder (and the garrison with it), the warehouse and the icon;
  // the threads go with the threadable part.
  ~CZNSettlement() override;

  // --- Threadable ---
  // Section "Settlement" (see the .cpp). Loaded counts, player and the
  // holder's and warehouse's classes are checked ("INVALIDFORMAT").
  void Persist(CZNPersistStream* stream) override;
  const char* Dump(CFile* file) override;
  // The text Dump writes.
  std::string DumpText() const;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 8; }

  // --- Added virtual operations, in slot order ---
  // Allocates the thread records; outside the editor schedules 3, 4, 5, 7,
  // 8, 9 and 10 with delay 0.
  virtual void Init();
  virtual void ProductionThread(ThreadRecord* record);
  virtual void RepairThread(ThreadRecord* record);
  virtual void GrowthThread(ThreadRecord* record);
  virtual void DeclineThread(ThreadRecord* record);
  virtual void MarkerThread(ThreadRecord* record);
  virtual void MilitaryThread(ThreadRecord* record);
  virtual void LoyaltyThread(ThreadRecord* record);

  // --- Buildings ---
  // Leaves the building's old settlement first; appends; a class with
  // "is_central_building" makes it the central building; sets the
  // building's settlement. Nothing for a handle without a building.
  void AddBuilding(uint16_t building);
  // Removes the first entry and clears the building's settlement; the
  // central building is kept.
  void RemoveBuilding(uint16_t building);
  // The first building (list order) of the engine class, or null.
  CZNBuilding* FindBuildingOfKind(const char* className) const;
  CZNBuilding* GetCentralBuilding() const;
  // The central building's position; (-1, -1) without one.
  TPoint GetPos() const;
  // Calls OnUnitEnteredSettlement / OnUnitLeftSettlement on every existing
  // building in list order.
  void NotifyBuildingsUnitEntered(uint16_t unit);
  void NotifyBuildingsUnitLeft(uint16_t unit);

  // --- Garrison and store ---
  CZNHolder* GetHolder() const;
  CZNWarehouse* GetWarehouse() const;
  // Damages one garrisoned unit chosen with the synchronised generator.
  void DamageRandomUnit(int32_t amount);
  // Military and other units in the garrison (missing objects count as
  // neither).
  void CountGarrison(int32_t* military, int32_t* other) const;

  // --- Owner, capture, loan ---
  // The owner's number, -1 without one.
  int32_t GetPlayerNumber() const;
  CZNPlayer* GetPlayer() const { return player; }
  // Player index 0..15. Another value is reported to the log and changes
  // nothing.
  void ChangeOwner(int32_t p);
  bool CanBeCapturedBy(CZNUnit* unit);
  bool HasLoan() const { return loan != 0; }
  // The amount borrowed, without interest (0 when the interest is -100 %).
  int32_t GetLoanPrincipal() const;
  // Stores value plus interest and rebuilds the local command bar.
  void SetLoan(int32_t value);

  // --- Towers ---
  // IntSqrt(min(other, 10) + military) * BaseFireRate / 100 shots a second.
  int32_t GetFireRate() const;
  // Ms until the next shot may go (0: now). Asked only while the rate is
  // above 0.
  uint32_t GetFireWait();
  void SetLastFired(uint32_t time) { lastfired = time; }

  // The lowest empty index of the map's settlement table, or its length.
  static int32_t FirstFreeIndex(const CZNMap* map);

  // --- Fields, in save order where saved ---
  int32_t id = 0;
  std::string classoffirstbuilding;
  int32_t canbecaptured = 1;
  int32_t canbeattacked = 1;
  int32_t goldproduction = 0;
  int32_t foodproduction = 0;
  int32_t maxpop = 0;
  int32_t population = 0;
  int32_t loyalty = 0;
  int32_t loyaltycap = 0;
  uint16_t warehouse = 0xFFFF;
  uint16_t holder = 0xFFFF;
  ObjList buildinglist;
  uint16_t centralbuilding = 0xFFFF;
  CZNPlayer* player = nullptr;
  int32_t playerNumber = -1;  // the owner's number (-1: none), saved as "player"
  uint32_t firsttorepair = 0;
  uint32_t lastfired = 0;
  uint32_t lastexited = 0;
  int32_t exitinterval = 0;
  uint32_t lastcapturequery = 0;
  CZNImage* iconImage = nullptr;
  // The settlement icon on the zoom map (a CWindow the zoom map owns; the
  // icon clears this when it goes), or null.
  void* iconWindow = nullptr;
  std::string iconname;
  std::string name;
  int32_t deletebuildings = 1;
  int32_t loan = 0;
  int32_t popdied = 0;

 private:
  void Construct(int32_t player, int32_t maxunits, int32_t maxGold, int32_t maxFood, int32_t gold, int32_t food);
  void LoadIcon(bool withName);
  bool WantsIconThread() const;
  void PersistGarrisonAndStore(CZNPersistStream* stream);
};

// The settlement of a handle, or null.
CZNSettlement* GetSettlementByHandle(uint16_t handle);
// The settlement of a number in the current map's table, or null.
CZNSettlement* GetSettlementById(int32_t id);

// Registers class id 27 and the building list field.
void RegisterSettlementClasses();
// Registers the settlement, store, wagon, item holder and tavern classes.
void RegisterEconomyClasses();
