// Decoration objects: a decoration that is a map object of its own (made
// by name from a script class whose engine class is "CZNDecor", or read
// from the map objects file), with a position, an entity and an animation
// but no owner, health or orders. Its visual is a decor visual
// (object_visuals.h) that plays the entity's first animation with pauses.
#pragma once

#include "game/objects/map_obj.h"

class CZNDecorObj : public CZNMapObj {
  DM_DECLARE_CLASS(CZNDecorObj, CZNMapObj)

 public:
  // The loading form.
  CZNDecorObj() = default;
  // A new object: synchronised handle, the game's first manager.
  explicit CZNDecorObj(CZNScriptClass* scriptClass);
  ~CZNDecorObj() override;

  // Section "DecorObj" around the map object's "MapObj".
  void Persist(CZNPersistStream* stream) override;
  // 27: the animation thread; the invalid id is logged; others run scripts.
  void OnThread(ThreadRecord* record) override;
  // A started decor visual facing the object's direction.
  void* CreateVisual() override;
};

// Registers class id 17 and the engine class "CZNDecor" (with the other
// map object classes).
void RegisterDecorObjClass();
