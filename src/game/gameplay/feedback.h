// Feedback objects: short-lived map objects that show an animation at a
// point or above an object (the mark of a right-click order, an effect, a
// cue a script shows) and then delete themselves.
//
// A CZNFeedback plays its class's animation 0 once, or again and again
// until the game time reaches time_end, and may follow an object, moving
// above it every 100 ms (thread 19). A unit followed by one carries the
// unit flag kUnitFeedback, so a second one is not attached to it; the flag
// is cleared when the object ends or its unit leaves the map.
//
// What a feedback object shows depends on this machine's view and input,
// so it never reaches game state: it takes an asynchronous handle, runs on
// the game's local thread manager and stands at its place without a slot
// cell, so no query, pick, map search or sync check meets it. The game
// saves the live ones in a list of its own (PersistFeedbackObjects).
//
// Scripts create them with the four CreateFeedback overloads
// (RegisterFeedbackFunctions); a class makes CZNFeedback objects when its
// "cpp_class" is "CZNFeedback". Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/objects/map_obj.h"
#include "game/scriptapi/script_rules.h"

class CZNPersistStream;
class CZNScriptObj;
class ScriptHost;

class CZNFeedback : public CZNMapObj {
  DM_DECLARE_CLASS(CZNFeedback, CZNMapObj)

 public:
  // The loading form.
  CZNFeedback();
  // A new object of the class on the local thread manager with an
  // asynchronous handle (none when they are exhausted): nowhere, following
  // nothing, no offset, time_end -1. Init schedules the animation's start.
  explicit CZNFeedback(CZNScriptClass* scriptClass);
  // An object of the script class "Feedback" (none: no class), initialised
  // and placed at the point with its visual.
  explicit CZNFeedback(const TPoint& at);
  ~CZNFeedback() override;

  // Section "Feedback": the map object, then "following_unit", "Offset"
  // and "time_end". Loading leaves the object without a slot cell.
  void Persist(CZNPersistStream* stream) override;
  // 18 starts the animation, 19 follows; others to the map object.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The map object's Init, then thread 18 now.
  void Init() override;
  // Moves the object without a slot cell; the visual follows as the map
  // object's does, shifted by Offset.
  void SetPos(const TPoint& p, bool markDirty, bool updateVisual) override;
  // Starts animation 0 again while the game time is below time_end;
  // otherwise the object ends (the followed unit's flag cleared).
  void OnAnimEnd() override;
  // The map object's update, then every layer shifted by Offset.
  void UpdateVisual() override;

  // Follows the object: above its drawn position, every 100 ms. An object
  // that is nowhere ends the feedback object at once (it is deleted).
  void AttachTo(CZNMapObj* object);
  void SetOffset(int32_t dx, int32_t dy);
  // Ends the object now (visual, threads, the followed unit's flag).
  void End();

  void StartThread(ThreadRecord* record);
  void FollowThread(ThreadRecord* record);

  uint16_t following_unit = 0xFFFF;
  TPoint Offset{0, 0};
  uint32_t time_end = 0xFFFFFFFFu;
};

// The click marker at a map point: a CZNFeedback of the class "Feedback",
// placed and started; null (nothing made) without the game's local thread
// manager.
CZNFeedback* CreateClickMarker(const TPoint& at);

// The point above an object's drawn position at which a marker stands: the
// smooth position raised by the height of the object's entity.
TPoint PointAboveObject(CZNMapObj* object);

// Moves an object that stands without a slot cell: x and y change, the
// visual follows as SetPos would make it (shared with the talk markers).
void MoveWithoutCell(CZNMapObj* object, const TPoint& p, bool updateVisual);

// The live feedback objects, in creation order (loaded ones in save order).
const std::vector<CZNFeedback*>& LiveFeedbackObjects();
// Deletes every live feedback object (the game's data release).
void DeleteFeedbackObjects();
// One line per live feedback object: "feedback CLASS handle H at X,Y
// follows U" (U -1 when it follows nothing).
std::string FeedbackSummaryLines();
// Saves the live feedback objects, or replaces them with the saved ones.
// Loading refuses ("INVALIDFORMAT") a count larger than the bytes left and
// an entry that is not a feedback object.
void PersistFeedbackObjects(CZNPersistStream* stream);

// ShowFeedback: game/scriptapi/script_rules.h.

// The class registry's loading factory (id 37) and the script classes'
// factory for "CZNFeedback".
void RegisterFeedbackClasses();
// CreateFeedback (str, Unit), (str, point), (str, Unit, int),
// (str, point, int), in this order.
int32_t RegisterFeedbackFunctions(ScriptHost* host);
