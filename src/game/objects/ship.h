// CZNShip: a unit on water that carries other units in a holder of its own
// (its passengers are off the map while aboard and are saved inside the
// holder's record).
//
// A shipyard settlement makes ships inside its garrison; the latent
// Ship::ShowBuildAnimation then launches one: it leaves the garrison at the
// shipyard's water exit, glides out along a smooth curve and plays its build
// frames, with every command disabled meanwhile. Units announce that they
// want to board (NotifyBoardUnit); the ship's scripts pick the nearest
// candidate and board it when it is close; unboarding puts passengers on
// free land around the ship, each on a point drawn from the synchronised
// generator. Thread 53 repairs the ship from its passengers' repair rates.
// A ship attacks in volleys whose size grows with its crew (VolleyStep,
// called by Unit::Attack) and can hold one pending order for the computer
// opponent's squads it carries (SetAiTransport, ApplyAiTransport).
//
// Times are game-time ms of the ship's thread manager; points map units.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/objects/unit.h"
#include "game/scriptapi/obj_list.h"

class CZNHolder;
class ScriptHost;

// The GamePlay values shared by all ships.
struct TShipConstants {
  int32_t repairInterval = 1000;   // "ShipRepairInterval"
  int32_t emptyAttackTime = -1;    // "ShipEmptyAttackTime"; -1 while unread
  int32_t fullAttackTime = 1000;   // "ShipFullAttackTime"
};
// Read from g_constIni while emptyAttackTime is still -1.
const TShipConstants& ShipConstants();
// Sets the shared values (tests; a new game's constants).
void SetShipConstants(const TShipConstants& values);

class CZNShip : public CZNUnit {
  DM_DECLARE_CLASS(CZNShip, CZNUnit)

 public:
  // The loading form: no holder until Persist loads one.
  static CZNShip* NewForLoading();
  // A ship of a script class: a holder of the class's "max_units_to_board"
  // places (0 when unset) that names this ship, and no transport order.
  explicit CZNShip(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Deletes the holder (and with it the passengers still aboard).
  ~CZNShip() override;

  // Section "Ship": the unit, "bBuildAnimation", "bFixVariation",
  // "lFixVariation", "bShieldUnitCancel", the holder as "boardHolder"
  // (written whole), "BuildFrame", "aitrans", "aitranssig", "unitstoboard",
  // then the volley "volleysize", "volleystart", "volleyshot" (they time
  // the next shot). A loaded holder that is missing, is not a CZNHolder or
  // names another ship is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // 53 repair, then the unit's.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The unit's Init; outside the editor and loading, thread 53 at once.
  void Init() override;
  CZNMapObj* Clone() override;
  CZNMapObj* CopyTo(CZNMapObj* other) override;
  // The unit's; during the launch the visual shows frame BuildFrame of
  // animation 16 in variation lFixVariation.
  void UpdateVisual() override;
  // Every passenger's ClearCommands, then the ship's own.
  void ClearCommands(bool includingRunning) override;
  // Nothing is enabled while the launch runs.
  bool IsCommandEnabled(int32_t id) const override;
  CZNHolder* GetHolder() override;
  // One of the animations 12 to 15 in place (synchronised draw).
  void AttackAnimStart() override;
  // Counts the attack and stamps lastattack; the ship resolves no hit here.
  int32_t AttackHit() override;

  // Thread 53: repairs by the passengers' repair rate; ships do not eat.
  void RepairThread(ThreadRecord* record);

  // --- Capacity, volleys ---
  // The class's "max_units_to_board" (kUnsetInt when unset).
  int32_t MaxUnitsToBoard() const;
  // Passengers aboard (the holder's units count).
  int32_t PassengerCount() const;
  // 3 + 20 * passengers / max_units_to_board; 3 when the capacity is below
  // 1. True when the size changed.
  bool UpdateVolleySize();
  // The pause between attacks: E - n * (E - F) / max_units_to_board with
  // E, F the shared attack times and n the passengers; E for a capacity
  // below 1.
  int32_t AttackWait() const;
  // One step of a volley at `target` (Unit::Attack of a ship): the wait in
  // ms before the next step; *state becomes 1 when the step only waited for
  // the volley's timing, 0 when a shot was fired.
  int32_t VolleyStep(CZNScriptObj* target, int32_t* state);

  // --- The computer opponent's transport order ---
  void SetAiTransport(const char* command, const TPoint& point);
  const std::string& GetAiTransportSig() const { return aitranssig; }
  TPoint GetAiTransportPoint() const { return aitrans; }
  // The same as SetAiTransport (the opponent's area route search name).
  void SetTransportOrder(const char* command, int32_t x, int32_t y) { SetAiTransport(command, TPoint{x, y}); }
  // Unboards all passengers, gives their squads the stored order through
  // the opponent, then clears it.
  void ApplyAiTransport();
  void ClearAiTransport();

  // --- Boarding ---
  // Lists the unit and makes "boardunit" the ship's running order (unless
  // it runs already); the unit's shiptoboard names the ship. A class
  // without "boardunit" only lists the unit.
  void NotifyBoardUnit(CZNUnit* unit);
  // Unlists the unit (shiptoboard 0xFFFF) unless the ship itself cancels.
  void NotifyBoardUnitCancel(CZNUnit* unit);
  // Aborts the listed units' boarding orders and empties the list.
  void CancelBoarding();
  // A full ship empties the list; else dead and vanished units leave it.
  // Whether units are still listed.
  bool AreUnitsToBoard();
  // The listed unit nearest to the ship that is not aboard yet (dead and
  // vanished units leave the list first); null when none.
  CZNUnit* BestCandidateToBoard();
  // True when the unit is in boarding reach and enters the holder
  // (unforced); it leaves the list and its path.
  bool BoardUnit(CZNUnit* unit);
  // Closer than 150, or within kUnboardReach of the ship along both axes
  // (where the ship would put it ashore).
  bool InBoardingReach(const CZNUnit* unit) const;
  static constexpr int32_t kUnboardReach = 192;

  // --- Unboarding ---
  // Free land points around the ship in row order: (x - 192 + 16i,
  // y - 192 + 16j), i, j in 0..24, inside the map, pass cell free, terrain
  // neither deep nor shallow water (IsLandingGround).
  std::vector<TPoint> UnboardPoints() const;
  // The listed objects that are passengers leave, in list order, while
  // points remain.
  void UnboardUnits(const std::vector<uint16_t>& handles);
  // Passengers leave in holder order while points remain.
  void UnboardAllUnits();
  // A point within 500 of the ship in the ship's AI zone, free for its class
  // radius (100 synchronised tries); the ship's position otherwise.
  TPoint FindPointToStay();

  // --- The launch ---
  // Where the ship glides to at time c of T ms: target + offset * f^2,
  // f = cos((T - c) * 1.57 / T), each coordinate truncated (an integer
  // table of f^2; target + offset from c >= T on).
  static TPoint LaunchPosition(const TPoint& target, const TPoint& offset, int32_t c, int32_t T);
  // f^2 * 65536 at c / T (the table with linear steps between entries).
  static int64_t LaunchCurve(int32_t c, int32_t T);

  int32_t bBuildAnimation = 0;
  int32_t bFixVariation = 0;
  int32_t lFixVariation = 0;
  int32_t bShieldUnitCancel = 0;
  uint16_t boardHolder = 0xFFFF;  // handle of the passengers' holder
  ObjList unitstoboard;           // units that asked to board, in order
  std::string aitranssig;         // transport command name; empty: none
  TPoint aitrans{-1, -1};         // its target point; (-1, -1): none
  int32_t BuildFrame = 0;
  int32_t volleySize = 0;
  uint32_t volleyStart = 0;
  int32_t volleyShot = 0;

 private:
  explicit CZNShip(LoadingTag tag);
  void MakeHolder();
  // The passenger leaves at a point drawn from `points` (which loses it).
  void UnboardAt(CZNUnit* passenger, std::vector<TPoint>* points);
};

// True when (x + 32, y + 32) lies in the map and its 64-unit terrain cell
// is water (type 13).
bool IsPointInWater(const TPoint& p);

// Registers class id 57 and the "CZNShip" engine class.
void RegisterShipClasses();
// The Ship script functions and IsPointInWater.
int32_t RegisterShipFunctions(ScriptHost* host);
