// Placement feedback: the preview objects of the editor's placing and moving
// tools, and the check of whether an object may stand where it is.
//
// Preview objects are real map objects owned by a feedback until they are
// taken out of its list (placed) or deleted with it. Each is tinted by the
// check: lightened when accepted, reddened when refused, over its owner's
// colour; a game-time thread re-tints them every 200 ms, since the ground
// under them changes as other objects move.
//
// The check leaves its verdict as a static text (the tools translate it
// with the context "editor"). A building that is not a central building
// must stand within reach of a town and adopts that town's settlement and
// owner; central buildings keep away from other settlements. Shift relaxes
// the terrain and passability tests, never the settlement rule.
//
// Every live feedback is known, so IsPlacementPreview answers for all of
// them at once. Main thread only.
#pragma once

#include <cstdint>
#include <list>

#include "foundation/geometry.h"
#include "persist/threadable.h"

class CZNMapObj;
class CZNScriptClass;
class CZNSettlement;

class CZNObjectFeedback : public CZNThreadable {
  DM_DECLARE_CLASS(CZNObjectFeedback, CZNThreadable)

 public:
  static constexpr uint32_t kRefreshThread = 1;
  static constexpr uint32_t kRefreshInterval = 200;

  CZNObjectFeedback();
  // Deletes every object still listed (its visual marked first).
  ~CZNObjectFeedback() override;

  void OnThread(ThreadRecord* record) override;
  uint32_t GetThreadCount() override { return 1; }
  void OnThreadRemoved(ThreadRecord*) override {}

  // Re-tints every listed object that has a visual.
  virtual void RefreshPreviews();
  // 1 when the object may stand at its position, else 0; sets the message.
  virtual int32_t CheckPlacement(CZNMapObj* object);

  // Tints and lists an object.
  void AddPreview(CZNMapObj* object);
  // A new object of the class at the point (may be (-1, -1)) for the
  // player, tinted and listed; null when the class makes no object.
  CZNMapObj* CreatePreview(const TPoint& point, CZNScriptClass* scriptClass, int32_t player);
  // Unlisted objects are left alone. The object gets its plain colours back
  // and is deleted when `del` is set.
  void RemovePreview(CZNMapObj* object, int32_t del);
  // Snaps the point down to the class's snap distance (at least 1; the
  // point (-1, -1) stays), moves the object there and re-tints it.
  void MovePreview(CZNMapObj* object, const TPoint& point);
  bool AllPreviewsValid();
  void SetPreviewsPlayer(int32_t player);
  void StartPreviewRefresh();
  bool IsListed(const CZNMapObj* object) const;
  // The town building whose settlement a building at its position joins,
  // or null.
  CZNMapObj* FindSettlementBuildingNear(CZNMapObj* object);

  const char* GetMessage() const { return m_message; }
  int32_t GetAdoptedPlayer() const { return m_adoptedPlayer; }
  CZNSettlement* GetAdoptedSettlement() const { return m_adoptedSettlement; }
  const std::list<CZNMapObj*>& Previews() const { return m_previews; }

 protected:
  void Tint(CZNMapObj* object);

  const char* m_message = nullptr;
  std::list<CZNMapObj*> m_previews;
  int32_t m_adoptedPlayer = -1;
  CZNSettlement* m_adoptedSettlement = nullptr;

 private:
  // The settlement search: the nearest anchor (a building without a
  // settlement or a central building) and the nearest town building.
  void FindNear(CZNMapObj* object, CZNMapObj** anchor, CZNMapObj** town) const;
};

// True when any live feedback lists the object.
bool IsPlacementPreview(const CZNMapObj* object);

// A new map object of the class at the point, given to the player when it
// is a scripted object; null (nothing placed) when the class makes none.
CZNMapObj* CreateEditorObject(const TPoint& point, CZNScriptClass* scriptClass, int32_t player);

// The integer attribute of a class with a default for an unset value (and
// for no class).
int32_t ClassValue(const CZNScriptClass* scriptClass, uint32_t prop, int32_t fallback);
