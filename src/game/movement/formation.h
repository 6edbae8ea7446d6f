// The formation of a hero's army: which units march with the hero, the slot
// (lock) each holds in the shape, the class that gives the shape, the sample
// point that walks along the formation's own path, and the marching speed.
//
// How the parts fit: membership changes (AddUnit, RemoveUnit,
// SetShapeClass) only raise rebuild_flag; the next placement or movement
// slice rebuilds the shape (formation_shape.cpp: blocks, rings, rows and
// wings in the formation's own frame, the hero at (0, 0), negative y
// ahead). Each new sample turns the shape onto the map at the sample point
// and moves slots off blocked ground (formation_place.cpp), then matches
// units to slots by their place in the army. The units' own paths follow
// their slots (path_retry.cpp, kind kDestSlot) at the common marching speed
// min_step per min_duration (this file).
//
// Ownership: the hero owns its formation (heroFormation) and its own lock
// (orig (0, 0), never in the lock list); the formation owns its sample path
// and the locks of its list, each unit points at its lock (formLock). A
// lock is deleted when its unit leaves (RemoveUnit); the destructor deletes
// the sample path, the hero's lock and the locks left in the list.
//
// Determinism: the shape's jitter draws from the synchronised generator,
// slot rotation and assignment compute in x87 extended precision, the speed
// in single-precision float, times from the synchronised game time.
//
// Traces go to `traceLog` (the hero's debug log) when it is set and
// enabled; otherwise nothing is formatted. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "persist/persistent.h"

class CDebugLogBase;
class CZNFormationClass;
class CZNPathRetry;
class CZNScriptClass;
class CZNUnit;
class CZNFormObj;

// One slot of the shape.
struct TZNFormLock {
  CZNUnit* unit = nullptr;  // null while a rebuild or reassignment matches
  CZNFormObj* formation = nullptr;
  TPoint sample{-1, -1};    // map point at the current sample; (-1, -1) unplaced
  TPoint orig{0, 0};        // offset in the formation's frame (x right, -y ahead)
  // The unit class the slot is for, while `unit` is null during a rebuild
  // or a reassignment.
  CZNScriptClass* cls = nullptr;
};

class CZNFormObj : public CZNPersistent {
  DM_DECLARE_CLASS(CZNFormObj, CZNPersistent)

 public:
  // The loading form: empty, in no list (PersistFormations appends it).
  CZNFormObj() = default;
  // The hero's formation: the hero leaves any formation, gets its own lock,
  // the class is looked up by name (null when unknown), sample_dir is the
  // hero's facing and the object joins the formation list.
  CZNFormObj(CZNUnit* hero, const char* className, int32_t shapeDist, int32_t shapeChaos);
  // Deletes the sample path, the hero's lock and the listed locks (their
  // units' lock pointers cleared) and leaves the formation list.
  ~CZNFormObj() override;
  CZNFormObj(const CZNFormObj&) = delete;
  CZNFormObj& operator=(const CZNFormObj&) = delete;

  // --- Membership ---
  // The unit leaves any other formation and waits in pending until the
  // next rebuild; the speed is computed again.
  void AddUnit(CZNUnit* unit);
  // Takes the unit's lock out of the list (counting it died) or the unit
  // out of pending, deletes its lock and path; nothing for null.
  void RemoveUnit(CZNUnit* unit);
  // A known class name replaces the class and asks for a rebuild; an
  // unknown one keeps the old class (logged).
  void SetShapeClass(const char* name);

  // --- Queries ---
  TPoint GetCenter() const;
  int32_t GetRadius() const;
  bool IsPathLive() const { return !samplePath || pathLive; }
  TPoint GetDest() const;
  // The average drawn position of the lock units and the pending units.
  TPoint GetArmyCentroid() const;
  // which 0: the hero, the lock units, the pending units; 1: the hero and
  // the lock units; 2: the pending units.
  void GetUnits(std::vector<CZNUnit*>* out, int32_t which) const;

  // --- Shape (formation_shape.cpp) ---
  void RebuildShape();

  // --- Placement (formation_place.cpp) ---
  // Lays the shape at p facing d (d never (0, 0)).
  void PlaceSample(TPoint p, TPoint d);
  void UpdateReassign();

  // --- Movement ---
  // 1 when the sample path has a route to the destination; 0 stops the
  // army's "form_move" orders and deletes the sample path.
  int32_t ChangeDest(int32_t x, int32_t y, int32_t range, int32_t minrange, int32_t shouldLockArg);
  int32_t ChangeDestObj(CZNUnit* target, int32_t range, int32_t minrange, int32_t shouldLockArg);
  void AllUnitsRunScript(const char* method);
  // 1 when a new sample was placed, 0 when the sample path has ended.
  int32_t CreateNextSample();
  void UpdateMove();
  void RecalcMinSpeed();
  void UpdateMinSpeed(int32_t force);
  void UpdateSampleTime();

  // Section "formation"; loading checks every count and handle:
  // "INVALIDFORMAT" for a count beyond the bytes left, a handle that names
  // no unit, a unit in two locks or a hero that is not a hero.
  void Persist(CZNPersistStream* stream) override;

  // Trace line to the hero's debug log when one is set and enabled.
  template <class... Args>
  void Trace(const char* fmt, const Args&... args) const;
  bool Tracing() const;

  // --- Fields (the paths read hero .. blockingGate) ---
  CZNUnit* hero = nullptr;
  std::vector<TZNFormLock*> locks;  // owned
  CZNFormationClass* cls = nullptr;
  int32_t reassignFlag = 1;
  int32_t rebuildFlag = 0;
  int32_t unitsAlive = 0;
  int32_t unitsDied = 0;
  int32_t shapeDist = 0;
  int32_t shapeChaos = 0;
  int32_t radius = 0;
  TPoint sampleDir{0, 0};
  TPoint sampleCenter{-1, -1};
  int32_t sampleNum = 0;
  int32_t sampleStartTime = -1;
  int32_t sampleEndTime = -1;
  int32_t minStep = 1;
  int32_t minDuration = 1;
  CZNUnit* minUnit = nullptr;
  CZNUnit* maxUnit = nullptr;
  std::vector<CZNUnit*> pending;
  CZNPathRetry* samplePath = nullptr;  // owned
  int32_t pathLive = 1;
  int32_t shouldLock = 1;
  uint16_t blockingGate = 0xFFFF;
  TZNFormLock* heroLock = nullptr;  // owned
  // The hero's debug log (not owned); null: no traces.
  CDebugLogBase* traceLog = nullptr;
  // The paths append their trace lines while this is set.
  bool logOpen = false;
  // Set once the object is in the formation list.
  bool listed = false;

 private:
  void StopFormMoves();
  CZNUnit* FastestUnit() const;
  void GiveFormMove(CZNUnit* unit);
  void RebuildAndOrder();
};

// Takes the unit out of the formation whose lock or pending list holds it;
// a hero keeps its own formation. The unit's LeaveFormation.
void LeaveAnyFormation(CZNUnit* unit);

// Every formation in creation (or load) order.
const std::vector<CZNFormObj*>& GetFormationList();
// Deletes every formation of the list (the end of a game).
void ClearFormationList();
// Section "formations": the list's count and each formation in order;
// loading first forgets the list, then appends what it reads.
void PersistFormations(CZNPersistStream* stream);

// The step duration `proposed` clamped to what the marching speed allows,
// for a step of length a and the marching speed given as min_step c per
// min_duration d and min_step e per min_duration f (min_step at least 1):
//   longest  = 100 * a * f / (50 * e)   (twice the march's time for the step)
//   shortest = 100 * a * d / (250 * c)  (two fifths of it)
//   answer   = max(shortest, min(proposed, longest)), compared unsigned.
int32_t FormStepTime(int32_t a, int32_t proposed, int32_t c, int32_t d, int32_t e, int32_t f);

#include "foundation/debug_log.h"

template <class... Args>
void CZNFormObj::Trace(const char* fmt, const Args&... args) const {
  if (traceLog && traceLog->IsEnabled()) traceLog->Printf(fmt, args...);
}
inline bool CZNFormObj::Tracing() const { return traceLog && traceLog->IsEnabled(); }
