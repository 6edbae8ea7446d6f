// Fire and smoke on damaged buildings.
//
// Every fire point of a building that has ever caught fire is a
// CZNFireSmokePoint, owned by the building (its firesmokes list). A point
// owns at most one fire and one smoke object, both CZNFireSmoke map objects
// with an animated visual. Damage feeds fire into a point
// (CZNBuilding::SetFireAt, SpreadFire); the point's thread 59 turns one
// fire into one smoke every 200 ms; an object whose amount fell below 1
// deletes itself at the end of its animation, and a point without objects
// deletes itself at its next run. Each object accepts at most five changes
// of its amount per animation. On an intact building fire and smoke stay at
// 60 or less; on a damaged one smoke never drops below 40, so damaged
// buildings keep smoking until they are repaired.
//
// Deleting a point deletes its objects; deleting an object clears the
// point's pointer to it; deleting the building deletes its points.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/map_obj.h"
#include "persist/threadable.h"

class CZNBuilding;
class CZNFireSmokePoint;

class CZNFireSmoke : public CZNMapObj {
  DM_DECLARE_CLASS(CZNFireSmoke, CZNMapObj)

 public:
  static constexpr int32_t kMaxAmount = 95;
  static constexpr int32_t kIntactCap = 60;
  static constexpr int32_t kSmokeFloor = 40;
  static constexpr int32_t kChangesPerAnim = 5;

  // The loading form.
  CZNFireSmoke() = default;
  // A new object of the class at `at`, owned by `owner`: amount 1, five
  // changes allowed.
  CZNFireSmoke(CZNScriptClass* scriptClass, const TPoint& at, CZNFireSmokePoint* owner);
  // Clears the owner's pointer to this object.
  ~CZNFireSmoke() override;

  // Section "firesmoke": the map object, "amount", "visual_point",
  // "updates", "owner".
  void Persist(CZNPersistStream* stream) override;
  // The map object's threads; an object that ran out during its
  // animation's end goes once the handler returned.
  void OnThread(ThreadRecord* record) override;
  // The map object's Init, moved to visual_point, then the first animation.
  void Init() override;
  // Five changes again; below 1 the object deletes itself, otherwise the
  // next animation by amount (0 up to 24, 1 up to 64, 2 from 65), its
  // length the entity's times (100 + r) / 100, r in -20..50 (synchronised).
  void OnAnimEnd() override;
  // The map object's; a smoke object below 7 is hidden.
  void UpdateVisual() override;

  // Ignored once five changes were made this animation; else amount =
  // clamp(amount + a, 0, 95), then capped at 60 on an intact building or
  // kept at the object's floor (0 fire, 40 smoke) on a damaged one.
  void Add(int32_t a);
  bool IsSmoke() const;

  int32_t amount = 1;
  TPoint visual_point{-1, -1};
  CZNFireSmokePoint* owner = nullptr;
  int32_t updates = kChangesPerAnim;

 private:
  // Set while a thread handler runs: a deletion waits until it returned.
  bool m_deleteAfterAnim = false;
  bool m_inAnimEnd = false;
};

class CZNFireSmokePoint : public CZNThreadable {
  DM_DECLARE_CLASS(CZNFireSmokePoint, CZNThreadable)

 public:
  static constexpr uint32_t kBurnInterval = 200;

  // The loading form.
  CZNFireSmokePoint();
  // A point of the building at `p` with the two classes (either may be null:
  // no object of that kind is then made).
  CZNFireSmokePoint(CZNBuilding* building, const TPoint& p, CZNScriptClass* fireClass, CZNScriptClass* smokeClass);
  // Deletes the fire and smoke objects and leaves the building's list.
  ~CZNFireSmokePoint() override;

  // Section "firesmokepoint": the threadable part, "firepoint", "fire",
  // "smoke", "building", "fireclass", "smokeclass" (class names).
  void Persist(CZNPersistStream* stream) override;
  // Thread 59; other ids are reported.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  // Schedules thread 59 with delay 0.
  void Init();
  void BurnThread(ThreadRecord* record);
  // Makes the fire object when there is none, adds `a` to it, and lowers a
  // smoke of 46 or more by the same.
  void AddFire(int32_t a);

  CZNBuilding* building = nullptr;
  TPoint firepoint{-1, -1};
  CZNFireSmoke* fire = nullptr;
  CZNFireSmoke* smoke = nullptr;
  CZNScriptClass* fireclass = nullptr;
  CZNScriptClass* smokeclass = nullptr;

 private:
  CZNFireSmoke* MakeObject(CZNScriptClass* c);
};

// Whether a building or fire and smoke point still exists. A stream that
// failed half-way deletes what it made in creation order, and some of those
// objects may point at others one way only (not yet linked back): the
// destructors follow such a pointer only while its object exists.
bool IsLiveFireObject(const void* object);
void SetLiveFireObject(const void* object, bool live);

// Registers the persistent factories (54, 55).
void RegisterFireSmokeClasses();
