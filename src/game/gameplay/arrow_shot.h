// The arrow: a ranged hit that lands when its flight animation ends.
//
// The shooter (an archer or a tower) makes the arrow with the hit already
// rolled; the arrow flies from its start to the target's position as one
// animation and applies the damage at its end: training hits never take a
// unit below a tenth of its health, a target that died or vanished in
// flight takes nothing, a kill by a unit gives the shooter experience.
// Arrows at buildings spread over them with two draws (y first). Main
// thread only.
#pragma once

#include <cstdint>

#include "game/objects/map_obj.h"

class CZNScriptObj;

class CZNArrowShot : public CZNMapObj {
  DM_DECLARE_CLASS(CZNArrowShot, CZNMapObj)

 public:
  CZNArrowShot() = default;  // the loading form
  CZNArrowShot(CZNScriptClass* scriptClass, CZNScriptObj* shooter, CZNScriptObj* target, int32_t srcX,
               int32_t srcY, int32_t destX, int32_t destY);

  // The flight: the aim point (spread over buildings), animation 2 or 0,
  // from here to the aim point.
  void Init() override;
  // The map object's, then the flight height at a flying target; the
  // visual stays hidden while draw_it is 0.
  void UpdateVisual() override;
  // 255 the flight height (every 50 ms, drawing from then on); others to
  // the map object.
  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override;
  // Lifts the layers of the visual whose vertical offset exceeds 800 in
  // magnitude along the linear climb to targetz over the animation.
  void UpdateFlightHeight();
  // The hit, then the arrow deletes itself.
  void OnAnimEnd() override;
  // Section "ArrowShot": the map object part, then the fields below.
  void Persist(CZNPersistStream* stream) override;

  uint16_t targethandle = 0xFFFF;
  uint16_t archerhandle = 0xFFFF;
  int32_t damage = 0;
  int32_t srcx = 0, srcy = 0, destx = 0, desty = 0;
  int32_t train = 0;
  int32_t draw_it = 0;
  int32_t player = -1;
  int32_t targetz = -1;

 private:
  void Hit();
};

void RegisterArrowShotClasses();

