// CZNMapObj: the base of every object that stands on the map.
//
// How it fits together: a map object is a script-running object
// (CZNScriptable) and a slot-grid object (MapSlotObj: position, dwFlags,
// cell and list links). It adds the script class that defines it, a facing
// and an animation state driven by one game-time thread (id 27). There is
// no per-frame update: the object changes only through calls, its
// animation thread and its script threads.
//
// Positions are map units; (-1, -1) is nowhere (not on the map, no cell).
// Times are game-time ms of the object's thread manager.
//
// Animation: StartAnim records the target animation, its start (now +
// delay), the point it moves to and its length; thread 27 then wakes at
// the start, at the main start (after a transition animation from the
// current state), at the action moment (PlayAnimSound) and at the end
// (state := the animation's end state + 28, OnAnimEnd). From the main start
// the object is logically at its destination; GetSmoothPos answers the
// drawn position in between.
//
// Sync: when the class's "desync_hash" is 1, every change of position
// folds x, y and the handle into the "slots" hash. Visuals, sounds and
// IsVisibleTo never feed game state. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/geometry.h"
#include "game/map/map_slot.h"
#include "game/map/scriptable.h"
#include "game/view/visual_owner.h"

class CFile;
class CZNMap;
class CZNEntity;
class CZNPlayer;
class CZNScriptClass;
class XmlOut;
struct CZNAnim;

// The attribute pairs of an object's "scriptobj" element, in file order.
typedef std::vector<std::pair<std::string, std::string>> PropertyList;

// The flag every object made by the new-object constructor carries.
constexpr uint32_t kMapObjNew = 0x80000000u;
constexpr uint32_t kMapObjSelected = 0x10000;
constexpr uint32_t kMapObjDestLock = 0x40000;
constexpr uint32_t kMapObjPartyMember = 0x80000;
constexpr uint32_t kMapObjHero = 0x1000000;
constexpr uint32_t kMapObjNoAnimVisual = 0x2000000;
constexpr uint32_t kMapObjMessenger = 0x4000000;
constexpr uint32_t kMapObjTraining = 0x10000000;
constexpr uint32_t kMapObjBlind = 0x40000000;
// The bits of dwFlags that belong to the synchronised state.
constexpr uint32_t kMapObjSyncFlags = 0x8DE6FFFF;
// Anim values from kAnimStateBase on mean standing in state Anim - 28.
constexpr int32_t kAnimStateBase = 28;
constexpr int32_t kMaxEntityAnims = 28;

// The program-wide point "nowhere".
extern const TPoint kNowhere;
inline bool IsNowhere(const TPoint& p) { return p.x == kNowhere.x && p.y == kNowhere.y; }

// GetAnimTiming's record: start, main start, action moment, end.
struct TAnimTiming {
  uint32_t start;
  uint32_t mainStart;
  uint32_t action;
  uint32_t end;
};

class CZNMapObj : public CZNScriptable, public MapSlotObj, public CZNVisualOwner {
  DM_DECLARE_CLASS(CZNMapObj, CZNScriptable)

 public:
  // The loading form: Persist fills the object.
  CZNMapObj() = default;
  // A new object: handle taken (synchronised range when `sync`), on the
  // given thread manager (the game's first one when null), nowhere, flags
  // kMapObjNew, Anim 28, direction (0, 1), no animation.
  CZNMapObj(CZNScriptClass* scriptClass, bool takesHandle, bool sync, ThreadManager* manager);
  // RemoveFromMap, then the script part.
  ~CZNMapObj() override;

  // --- Persistence and dumps ---
  // Section "MapObj": the script part, then (readable copy) "properties"
  // and "ScriptClass". Loading links the object into its cell, looks the
  // class up by name and recomputes the animation times.
  void Persist(CZNPersistStream* stream) override;
  // "handle=%d\n", then class, position, SyncFlags, Anim and direction.
  const char* Dump(CFile* file) override;
  // The text Dump writes.
  virtual std::string DumpText() const;

  // --- Threads ---
  // 27 the animation; kInvalidThreadId is logged; others to the scripts.
  void OnThread(ThreadRecord* record) override;
  // Script slots plus the animation thread.
  uint32_t GetThreadCount() override;
  CZNPersistent* AsPersistent() override { return this; }

  // --- The virtual operations the derived classes continue ---
  // Makes and starts the object's visual (a CZNVisibleObj) and returns it;
  // null without a view.
  virtual void* CreateVisual();
  // Script slots := behaviour scripts + 1 (1 without a class).
  virtual void Init();
  // A new object of the same class, initialised and given this object's
  // place, flags and direction (null when memory is exhausted).
  virtual CZNMapObj* Clone();
  virtual CZNMapObj* CopyTo(CZNMapObj* other);
  // Moves the object (see the file note); the flags only matter to the
  // visual.
  virtual void SetPos(const TPoint& p, bool markDirty, bool updateVisual);
  virtual void Remove();
  virtual void OnAnimEnd();
  virtual void PlayAnimSound();
  // Sets the visual's state or animation from the object's (nothing
  // without a visual).
  void UpdateVisual() override;
  // UpdateVisual for a change of what the visual shows beyond its images
  // (the selection marker, bars): the visual's old and new areas are marked
  // dirty around it and its rectangle is recomputed. Nothing without a
  // visual or while the object is nowhere.
  void UpdateVisualPos();
  // The attribute pairs of the object's "scriptobj" element: "x", "y",
  // "flags", "dir.x", "dir.y" (names without case).
  virtual void LoadProperties(const PropertyList& attributes);
  // The same keys as lines "\r\n\tKEY=\"VALUE\"" (values escaped); the
  // sink's first error stops the writing and is returned.
  virtual const char* SaveProperties(XmlOut* out);
  virtual bool IsVisibleTo(const CZNPlayer* player);

  // --- Position, cell and flags ---
  TPoint GetPos() const { return TPoint{x, y}; }
  bool IsOnMap() const { return !(x == kNowhere.x && y == kNowhere.y); }
  void RemoveFromMap();
  CZNMapObj* AsUnit() { return (dwFlags & kMapObjUnit) ? this : nullptr; }
  CZNMapObj* AsBuilding() { return (dwFlags & kMapObjBuilding) ? this : nullptr; }
  int32_t EdgeDistanceTo(const CZNMapObj* other) const;
  int32_t EdgeDistanceToPoint(int32_t px, int32_t py) const;
  CZNScriptClass* GetScriptClass() const { return m_class; }
  CZNEntity* GetEntity() const override;

  // --- The view's side (visual_owner.h) ---
  CZNVisualOwner* AsVisualOwner() override { return this; }
  MapSlotObj* GetSlotObj() override { return this; }
  void SetPosFromView() override { SetPos(GetPos(), true, true); }
  int32_t GetClassRadius() override;
  int32_t GetSelectionRadius() override;
  int32_t GetHidesUnits() override;
  bool IsUnit() override { return (dwFlags & kMapObjUnit) != 0; }
  // The entity's image column of the facing.
  int32_t GetDirection() override;
  // Deletes the visual (the object left the map or goes).
  void DeleteVisual();
  // The class's "desync_hash" is 1.
  bool IsDesyncHashed() const;

  // --- Direction ---
  void SetDir(int32_t dx, int32_t dy);
  void FaceTo(const TPoint& p);
  int32_t GetDirX() const { return m_dirX; }
  int32_t GetDirY() const { return m_dirY; }

  // --- Animation ---
  // Game time until the animation ends; 0 (nothing starts) for an object
  // that is nowhere or an index outside 0..27 that the entity does not
  // define. delay 0 counts as 1; delay 0xFFFFFFFF jumps at once, without
  // the thread; duration 0 takes the animation's own "duration".
  uint32_t StartAnim(int32_t anim, const TPoint& move, const TPoint& look, uint32_t delay, uint32_t duration);
  uint32_t SetClassAnim(int32_t state, bool withTransition);
  void StopAnim();
  void ScheduleAnimThread(uint32_t delay);
  bool IsAnimDone();
  int32_t GetClassAnim() const { return m_anim >= kAnimStateBase ? m_anim - kAnimStateBase : -1; }
  int32_t GetStdAnim() const { return m_anim < kAnimStateBase ? m_anim : -1; }
  int32_t GetAnim() const { return m_anim; }
  int32_t GetTargetAnim() const { return m_targetAnim; }
  void GetAnimTiming(TAnimTiming* out) const;
  TPoint GetSmoothPos() const override;
  void RecalcAnimTimes();
  void AnimThread(ThreadRecord* record);
  // The game time of the object's thread manager (0 without one).
  uint32_t GetNow() const;

  // Places ownerless destination locks (CZNDestLock) on the entity's lock
  // points (types 9 to 11).
  void CreateDestLocks();

 protected:
  // The entity's animation of an index, or null.
  const CZNAnim* AnimOf(int32_t index) const;
  void SetPosBase(const TPoint& p, bool markDirty, bool updateVisual);
  // The position change itself: cell, and the "slots" fold when hashed.
  void MoveTo(const TPoint& p);
  void FoldSlots();
  // Set while thread 27's handler runs on this object.
  int32_t m_inAnimThread = 0;

  CZNScriptClass* m_class = nullptr;
  int32_t m_anim = kAnimStateBase;
  int32_t m_dirX = 0;
  int32_t m_dirY = 1;
  int32_t m_targetAnim = -1;
  int32_t m_transAnim = -1;
  uint32_t m_animStart = 0xFFFFFFFFu;
  int32_t m_animX = -1;
  int32_t m_animY = -1;
  int32_t m_animDuration = 0;
  uint32_t m_mainStart = 0xFFFFFFFFu;
  uint32_t m_actionTime = 0xFFFFFFFFu;
};

// Every map object of the map's slot cells, in handle order, each as its
// Dump text.
std::string DumpMapObjectsByHandle(const CZNMap* map);
// One line on a map object: "object CLASS handle H player P at X,Y health
// H order METHOD", a unit with " level L" after its health (player -1,
// health and order "-" for objects that are not scripted objects).
std::string MapObjectLine(const MapSlotObj* object);

// The entity animation that leads from one state to another (lowest index),
// or -1.
int32_t FindTransitionAnim(const CZNEntity* entity, int32_t fromState, int32_t toState);
// index plus a synchronised draw below the number of variants index ..
// index + 3 present in a row.
int32_t PickAnimVariant(const CZNEntity* entity, int32_t index);

// Walks attribute pairs as the property readers do, in passes: each pass
// tries the keys in order against the current pair (names without case)
// and moves on after each match, calling `take` with the key's index; a
// pass in which no key matched skips one pair. A key ending in '*' matches
// every name that starts with the rest.
void WalkProperties(const PropertyList& list, const char* const* keys, size_t keyCount,
                    const std::function<void(size_t, const std::string&, const std::string&)>& take);
