// Talk markers: exclamation marks over the characters a selected unit may
// go and talk to.
//
// The marker manager CZNCFBMan recomputes, every CFRefreshIvl (thread 24),
// which characters the local player's selected units have an open talk
// request for (conv_wait_list.h) and can see, and keeps one marker,
// CZNConvFeedback of the script class "Exclamation_Mark", per marked
// character. A marker moves above its character every CFUpdateIvl (thread
// 22); when its character stops being wanted it expires after CFStayLitIvl
// (thread 23), unless the character is wanted again first, in which case
// the same marker stays.
//
// Markers follow this machine's selection, so they never reach game state:
// the manager and its markers run on the local thread manager, the markers
// take asynchronous handles and stand without a slot cell. The manager
// saves its markers with itself.
//
// Timing keys of the game constants' section "GamePlay" (game-time ms):
// "CFStayLitIvl" (666; 0 or less: markers go at the first refresh that
// does not want them), "CFRefreshIvl" (666) and "CFUpdateIvl" (50), the
// last two only when above 0. Main thread only.
#pragma once

#include <cstdint>
#include <deque>

#include "game/objects/map_obj.h"
#include "game/scriptapi/obj_list.h"
#include "persist/threadable.h"

class CZNConvFeedback : public CZNMapObj {
  DM_DECLARE_CLASS(CZNConvFeedback, CZNMapObj)

 public:
  // The loading form.
  CZNConvFeedback() = default;
  // A marker of the class on the local thread manager with an
  // asynchronous handle (none when they are exhausted), nowhere.
  explicit CZNConvFeedback(CZNScriptClass* scriptClass);

  // Section "ConvFeedback" with "following_unit", then the map object.
  // Loading leaves the marker without a slot cell.
  void Persist(CZNPersistStream* stream) override;
  // 22 follows, 23 expires; others to the map object.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  void SetPos(const TPoint& p, bool markDirty, bool updateVisual) override;

  // Follows the character: above its drawn position now, then every
  // CFUpdateIvl. A character that is nowhere deletes the marker.
  void AttachTo(CZNMapObj* character);

  void FollowThread(ThreadRecord* record);
  void ExpireThread(ThreadRecord* record);

  uint16_t following_unit = 0xFFFF;
};

class CZNCFBMan : public CZNThreadable {
  DM_DECLARE_CLASS(CZNCFBMan, CZNThreadable)

 public:
  // The loading form: no manager, no handle.
  CZNCFBMan();
  // On the given thread manager (the local one), with the timing keys read.
  explicit CZNCFBMan(ThreadManager* manager);
  // Deletes every marker it still lists.
  ~CZNCFBMan() override;

  // The marker handles, then the threadable part, then (ours: markers
  // stand in no cell that would save them) the markers themselves. Loading
  // refuses ("INVALIDFORMAT") a list whose entries are not the markers
  // saved with it.
  void Persist(CZNPersistStream* stream) override;
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }

  // Allocates the thread slot and schedules the refresh after CFRefreshIvl.
  virtual void Start();
  // One recomputation of the marked characters.
  void Refresh();
  void UpdateThread(ThreadRecord* record);

  ObjList markers;
};

// The timing keys, read when a manager is constructed.
struct ConvMarkerTimes {
  int32_t stayLit = 666;
  int32_t refresh = 666;
  int32_t update = 50;
};
const ConvMarkerTimes& GetConvMarkerTimes();

// The game's manager, or null.
extern CZNCFBMan* g_convMarkerMan;
// Creates and starts the game's manager on the local thread manager
// (replacing one that exists); DeleteConvMarkerMan deletes it.
void CreateConvMarkerMan();
void DeleteConvMarkerMan();
// The game's save and load of the manager ("cfbman"): loading replaces the
// manager with the saved one (none when none was saved).
void PersistConvMarkerMan(CZNPersistStream* stream);

// The class registry's loading factories (ids 76 and 83).
void RegisterConvMarkerClasses();
