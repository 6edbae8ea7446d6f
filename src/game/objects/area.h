// Areas: named regions of the map (a circle or a rectangle) placed in the
// editor or by scripts. An area is a script object so that it has a
// position, a name in the named-object registry, a line in the map objects
// file and a saved state; it takes no part in combat.
//
// This is the least form the adventure game and the object-set queries
// need: the shape, its centre, its bounds, a bounded search for a random
// passable point and the lookup by name. The script functions over areas,
// adventure exits (CZNAdvArea) and the containment test with holders are
// not built yet.
#pragma once

#include <cstdint>
#include <string>

#include "game/map/area_shapes.h"
#include "game/objects/script_obj.h"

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

  bool IsCircular() const { return circular != 0; }
  const TCircleArea& Circle() const { return circle; }

 private:
  int32_t circular = 1;
  TCircleArea circle{0, 0, -1};
  TRectArea rect;
};

// The search of CZNArea::RandomPassablePoint over a circle (null: the
// rectangle `bounds` alone) with `bounds` its bounding rectangle.
TPoint RandomPassablePointIn(const TCircleArea* circle, const TRect& bounds, int32_t tries);

// The area registered under `name` in the named-object registry (the first
// object of its first entry), or null when that is no live area. A name
// that is not registered is written to the log as "GetAreaByName: Cannot
// find area named <name>".
CZNArea* GetAreaByName(const std::string& name);

// Class id 39 and the engine class "CZNArea" of script classes.
void RegisterAreaClass();
