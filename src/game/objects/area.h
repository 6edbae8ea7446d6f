// Areas: named regions of the map (a circle or a rectangle) placed in the
// editor or by scripts. An area is a script object so that it has a
// position, a name in the named-object registry, a line in the map objects
// file and a saved state; it takes no part in combat.
//
// Containment (Contains, CollectInside) counts a unit that has left the map
// into a holder (a settlement's garrison, a ship's passengers) as inside when
// a building or ship of that holder stands in the area; mission waits and the
// adventure exits ask it.
//
// An adventure area (CZNAdvArea) is an exit of an adventure: once a second
// (thread 50) it checks whether the whole hero party stands in it and then
// asks the adventure game to enter NextMap with the party placed in the area
// named TargetArea there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/map/area_shapes.h"
#include "game/objects/script_obj.h"

class ObjList;
class ScriptHost;

// Handles of holders, each listed once (CZNArea::CollectHolders).
using AreaHolderList = std::vector<uint16_t>;

class CZNArea : public CZNScriptObj {
  DM_DECLARE_CLASS(CZNArea, CZNScriptObj)

 public:
  CZNArea() = default;  // for loading
  explicit CZNArea(CZNScriptClass* scriptClass);

  // Section "Area": the script object, "circular", then the circle
  // ("CircleArea") or the rectangle ("RectArea").
  void Persist(CZNPersistStream* stream) override;
  // The script object's properties, then the shape: "type" (0 rectangle,
  // else circle), "ptx", "pty", "r" or "top", "bottom", "right", "left".
  // Without "type" the shape stays and the log gets "Can't read Area params".
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;

  // Places the object at (x, y) and makes the area that circle.
  void SetCircle(int32_t x, int32_t y, int32_t r);
  void SetRect(const TRect& r);
  TPoint GetCenter() const;
  TRect GetBoundingRect() const;
  // A point drawn from the game's synchronised generator inside the area
  // (clamped to the map), at most `tries` draws, stopping at the first
  // passable one; the last drawn (maybe blocked) after `tries` failures,
  // the centre when `tries` is 0. Each circle draw retries outside points
  // at most 64 times, so the search always ends.
  TPoint RandomPassablePoint(int32_t tries);

  // True when the shape holds the point: a circle by squared distance in
  // 64 bits (the rim included), a rectangle with its edges.
  bool ContainsPoint(int32_t px, int32_t py) const;
  // Whether the object is inside for the viewer (player 1..16, or 0 for
  // everything): a hidden object whose owner the viewer does not see is
  // not; one whose position lies in the shape is; otherwise a unit inside a
  // holder is when its holder is one of `holders` (null: collected now).
  bool Contains(const CZNMapObj* o, int32_t viewer, const AreaHolderList* holders) const;
  // The holders of the buildings and ships whose positions lie in the
  // shape, found over the map's slot cells, each once in walk order.
  AreaHolderList CollectHolders() const;
  // Appends to `out` the objects of `handles` (in their order) that the area
  // contains; the holder list is collected once for the whole call.
  void CollectInside(const std::deque<uint16_t>& handles, int32_t viewer, ObjList* out) const;

  bool IsCircular() const { return circular != 0; }
  const TCircleArea& Circle() const { return circle; }

 private:
  int32_t circular = 1;
  TCircleArea circle{0, 0, -1};
  TRectArea rect;
};

// An exit of an adventure map: class id 40, engine class "CZNAdvArea".
class CZNAdvArea : public CZNArea {
  DM_DECLARE_CLASS(CZNAdvArea, CZNArea)

 public:
  // The check's period (game-time ms).
  static constexpr uint32_t kCheckInterval = 1000;

  CZNAdvArea() = default;  // for loading
  explicit CZNAdvArea(CZNScriptClass* scriptClass);

  // Section "AdventureArea": the area's section, "NextMap", "TargetArea",
  // "bEnabled". The check thread is saved with the object's threads.
  void Persist(CZNPersistStream* stream) override;
  // The script object's Init, then (outside the editor) thread 50 after
  // 1000 ms.
  void Init() override;
  // Thread 50 runs CheckParty; the others as for script objects.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // The area's properties, then "nextmap" and "targetarea"; saving writes
  // them first.
  void LoadProperties(const PropertyList& attributes) override;
  const char* SaveProperties(XmlOut* out) override;

  // Thread 50: ends (not rescheduled) without NextMap, TargetArea or while
  // disabled; when the whole party (at least one) stands inside in an
  // adventure game, the game is asked to enter NextMap (a map folder of the
  // game's map list, or a listed map name) at TargetArea; runs again after
  // 1000 ms.
  virtual void CheckParty(ThreadRecord* record);

  // Enabling schedules the check (after 1000 ms) when both names are set;
  // disabling kills it. Each acts only on a change.
  void Enable();
  void Disable();
  // Sets both names, kills the check and schedules it again (after
  // 1000 ms) when both are set and the area is enabled.
  void SetExit(const std::string& nextMap, const std::string& targetArea);

  const std::string& GetNextMap() const { return NextMap; }
  const std::string& GetTargetArea() const { return TargetArea; }
  bool IsEnabled() const { return bEnabled != 0; }

 private:
  void ScheduleCheck();

  std::string NextMap;
  std::string TargetArea;
  int32_t bEnabled = 1;
};

// The search of CZNArea::RandomPassablePoint over a circle (null: the
// rectangle `bounds` alone) with `bounds` its bounding rectangle.
TPoint RandomPassablePointIn(const TCircleArea* circle, const TRect& bounds, int32_t tries);

// The area registered under `name` in the named-object registry (the first
// object of its first entry), or null when that is no live area. A name
// that is not registered is written to the log as "GetAreaByName: Cannot
// find area named <name>".
CZNArea* GetAreaByName(const std::string& name);

// Class ids 39 and 40 and the engine classes "CZNArea" and "CZNAdvArea" of
// script classes.
void RegisterAreaClass();

// The area script functions (AreaCenter, DisableArea, EnableArea,
// GetRandomPointInArea, _AdvPlaceAreaRect, _AdvPlaceAreaCirc) in their
// fixed order. Returns 0.
int32_t RegisterAreaFunctions(ScriptHost* host);
