// The four small kinds of building: barrack, outpost, town hall, teleport.
//
// Each adds one rule to CZNBuilding: a barrack tells its local owner when its
// training queue ran empty ("train completed"); an outpost raises the fake
// towers drawn at its entity's type-7 points once the game starts (thread
// 61) and switches its "tribute" and "stoptribute" commands; a town hall
// keeps one data word (the inn number of an inn, an editor value otherwise)
// and the busy flag of a spell site, and switches the tribute commands of
// villages and shipyards; a teleport links to a destination teleport and
// carries its class's exit vector.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/building.h"

class CZNBarrack : public CZNBuilding {
  DM_DECLARE_CLASS(CZNBarrack, CZNBuilding)

 public:
  CZNBarrack() = default;
  explicit CZNBarrack(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr)
      : CZNBuilding(scriptClass, manager) {}
  CZNMapObj* Clone() override;
  // The building, then an empty section "barrack".
  void Persist(CZNPersistStream* stream) override;
  void OnScriptFinished(int32_t slot, bool killed) override;
};

class CZNOutpost : public CZNBuilding {
  DM_DECLARE_CLASS(CZNOutpost, CZNBuilding)

 public:
  CZNOutpost() = default;
  explicit CZNOutpost(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr)
      : CZNBuilding(scriptClass, manager) {}
  // The building's Init; outside the editor thread 61 with delay 0.
  void Init() override;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  CZNMapObj* Clone() override;
  bool IsCommandEnabled(int32_t id) const override;
  // Thread 61: a "FakeTower" building at each type-7 point inside the map,
  // given the outpost's owner and settlement.
  virtual void PlaceFakeTowers();
  void PlaceTowersThread(ThreadRecord* record);
};

class CZNTownHall : public CZNBuilding {
  DM_DECLARE_CLASS(CZNTownHall, CZNBuilding)

 public:
  CZNTownHall() = default;
  explicit CZNTownHall(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr)
      : CZNBuilding(scriptClass, manager) {}
  CZNMapObj* Clone() override;
  // Section "townhall": the building, "data", "busy"; after loading an inn
  // forgets a number whose record does not name it on this map.
  void Persist(CZNPersistStream* stream) override;
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;
  bool IsCommandEnabled(int32_t id) const override;
  // The inn check: data -1 unless "/Inns/<data>" names this town hall on
  // the current map.
  void CheckInn();

  int32_t data = -1;
  int32_t busy = 0;
};

class CZNTeleport : public CZNBuilding {
  DM_DECLARE_CLASS(CZNTeleport, CZNBuilding)

 public:
  CZNTeleport() = default;
  // The exit vector from the class's "exit_vector_x", "exit_vector_y".
  explicit CZNTeleport(CZNScriptClass* scriptClass, ThreadManager* manager = nullptr);
  // Section "Teleport": the building and "destination"; the exit vector is
  // the class's again.
  void Persist(CZNPersistStream* stream) override;
  // A teleport cannot be copied.
  CZNMapObj* Clone() override { return nullptr; }
  CZNMapObj* CopyTo(CZNMapObj*) override { return nullptr; }
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;
  // Each names the other as its destination.
  void LinkWith(CZNTeleport* other);
  uint16_t GetDestination() const { return destination; }
  TPoint GetExitVector() const { return exitVector; }

  uint16_t destination = 0xFFFF;
  TPoint exitVector{0, 0};

 private:
  void ReadExitVector();
};

// The tribute rule: whether the building's store pays tribute, or -1 when
// the command is neither "tribute" nor "stoptribute" (the building's rule
// then decides); otherwise 0 or 1 for enabled.
int32_t TributeRule(const CZNBuilding* building, int32_t commandId);

