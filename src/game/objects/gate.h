// CZNGate: a building in a settlement's wall with a grille that is raised
// and lowered in two seconds of game time.
//
// How it fits together: the gate's class script decides when to open (it
// looks around for friends and enemies, LookAround) and asks for a move
// (OpenNow, CloseNow); the gate thread (52) then animates the grille in
// small game-time steps from the height it has. The pathfinders ask the
// gate whether it can be passed (IsPassable: broken, or the grille above
// 20) and, around a search that treats it as closed, block the line of
// pass cells across the gateway (ClosePassLine) and restore it afterwards
// (OpenPassLine). A broken gate can always be passed.
//
// The passage points A and B are the gate's position plus the offsets of
// points 0 and 1 of its entity (map units); the grille is entity layer 2,
// drawn raised by the grille height.
//
// The map's gates are listed in map order (GetMapGates): every gate joins
// the list when made and leaves it when deleted.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "game/objects/building.h"

class CZNSettlement;
class CZNUnit;

class CZNGate : public CZNBuilding {
  DM_DECLARE_CLASS(CZNGate, CZNBuilding)

 public:
  // Full height, passability threshold and the time of a full move.
  static constexpr int32_t kFullHeight = 70;
  static constexpr int32_t kPassHeight = 20;
  static constexpr int32_t kMoveTime = 2000;
  // Thread 52's steps: while moving or broken, and while at rest.
  static constexpr uint32_t kStepMoving = 70;
  static constexpr uint32_t kStepResting = 67;

  // The loading form.
  CZNGate();
  // A gate of the class (passage points from its entity's points 0 and 1).
  explicit CZNGate(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // A gate of no class whose passage points are given in map units
  // (fixtures and tools); its position is A.
  CZNGate(const TPoint& a, const TPoint& b);
  // Restores a line still closed and leaves the map's gate list.
  ~CZNGate() override;
  // Fixtures place a gate of no class by its slot position alone.
  using CZNBuilding::SetPos;
  using MapSlotObj::SetPos;

  // The building's sections, then section "gate" and section "savedpass".
  // A loaded grilley outside 0-70, a move under way of time 0 or below, or
  // a saved line longer than the walk visits is "INVALIDFORMAT".
  void Persist(CZNPersistStream* stream) override;
  // Thread 52 runs the gate thread; the others as for buildings.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The building's Init, then (outside the editor) thread 52 with delay 0.
  void Init() override;
  CZNMapObj* Clone() override;
  // The building's; outside the editor the grille layer is drawn raised by
  // the grille height.
  void UpdateVisual() override;
  // Grille down at once, no command and no fire points.
  void OnBroken() override;
  void OnRepaired() override;

  // --- What the pathfinders ask ---
  bool IsFullyOpen() const { return state == 1 && grilley == kFullHeight; }
  bool IsClosed() const { return state == 0 && grilley == 0; }
  bool IsPassable() const { return damagestate == kDamageBroken || grilley > kPassHeight; }
  TPoint GetPassPointA() const;
  TPoint GetPassPointB() const;
  // Empties savedpass, then for each cell of the line's walk appends its
  // pass bit and blocks it. A second close before the open does nothing.
  void ClosePassLine();
  // Writes the saved bits back in reverse walk order, so that every cell
  // ends with the bit it had before the close.
  void OpenPassLine();
  // The cells of the line from A to B in walk order: each step's cell and
  // the cell below it; cells outside the pass grid are left out.
  std::vector<TPoint> PassLineCells() const;
  // The walls test: false for a missing unit or one inside a holder;
  // otherwise true when a throw-away path of the unit with gates counted as
  // closed, aimed at the central building of the gate's settlement, reaches
  // no point there. False without such a building or without a pathfinder.
  bool IsOutsideWalls(CZNUnit* unit) const;

  // --- Script side ---
  // Gate::LookAround: sets enemiesaround and friendsaround from the units
  // within `radius`.
  void LookAround(int32_t radius);
  // Gate::OpenNow and Gate::CloseNow: a new move toward the end, unless the
  // gate already heads there or is broken.
  void OpenNow();
  void CloseNow();
  // One run of the gate thread at game time `now`; the delay to the next.
  uint32_t StepGate(uint32_t now);

  // The owner player (0-15), or -1 for none.
  int32_t OwnerPlayer() const;
  // The class's "radius", 32 for a gate of no class or without one.
  int32_t Radius() const;
  // The method name of the running command, empty without one.
  std::string CommandMethod() const;
  // The settlement whose building list holds the gate, or null.
  CZNSettlement* GetSettlement() const;

  // --- Fields, in save order ---
  int32_t state = 0;  // 1 open or opening, 0 closed or closing
  int32_t grilley = 0;
  int32_t enemiesaround = 0;
  int32_t friendsaround = 0;
  int32_t vtmovestart = 0;
  int32_t vtmovetime = 0;
  int32_t cmovestart = 0;
  int32_t cmovedist = 0;
  int32_t bmovestarted = 0;
  int32_t bPassAplied = 0;
  std::vector<uint8_t> savedpass;
  int32_t bFirstInit = 0;

  // Passage points of a gate of no class (the entity's otherwise).
  TPoint fixedA{0, 0}, fixedB{0, 0};
  bool hasFixedPoints = false;

 private:
  // Whether savedpass holds a closed line's bits.
  bool lineClosed = false;
};

// The gates of the current map in their order of making.
const std::vector<CZNGate*>& GetMapGates();
// Replaces the list (fixtures that hand the paths their own gates).
void SetGatesForPaths(const std::vector<CZNGate*>& gates);
// Registers class id 56 and the "CZNGate" engine class.
void RegisterGateClasses();
