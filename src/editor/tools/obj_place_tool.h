// The object placement tool: places new objects of one script class.
//
// A preview of the class follows the pointer and is tinted by the placement
// check; a left release places it where the check accepts it. Dragging with
// a unit class lays out a grid of units (at most 32 x 32); a building founds
// a settlement (central buildings) or joins the nearest town and takes its
// owner; the two sides of a cave are placed one after the other and linked.
// While the map is saved the previews are taken off and put back after.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/tools/tool_wnd.h"

class CZNMapObj;
class CZNObjectFeedback;
class CZNScriptClass;

class CZNObjPlaceTool : public CZNToolWnd {
  DM_DECLARE_CLASS(CZNObjPlaceTool, CZNToolWnd)

 public:
  static constexpr int32_t kMaxGridSide = 32;

  explicit CZNObjPlaceTool(CZNScriptClass* scriptClass, CWindow* parent = nullptr);
  ~CZNObjPlaceTool() override;

  void DrawOnMap(CDC*) override {}
  void UpdateStatusText() override;
  void Activate() override;
  void ReadSettings(CUIBrowseablePanel* panel) override;
  void WriteSettings(CUIBrowseablePanel* panel) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftDrag(int32_t x, int32_t y) override;
  void OnLeftUp(int32_t x, int32_t y) override;
  void OnRightDown(int32_t x, int32_t y) override;
  void OnRightDrag(int32_t, int32_t) override {}
  void OnRightUp(int32_t, int32_t) override {}
  void OnLeftDoubleClick(int32_t, int32_t) override {}
  void OnRightDoubleClick(int32_t, int32_t) override {}
  void OnToolChange(CZNToolWnd* next) override;

  // The placement check of this tool: shipyards keep 1024 units from every
  // map edge; an adopted owner becomes the placement player.
  virtual int32_t CheckPlacement(CZNMapObj* object);

  // Around a map save: no preview is written.
  void TakeOffPreviews();
  void PutBackPreviews();

  CZNObjectFeedback& Feedback() { return *m_feedback; }
  CZNScriptClass* GetClass() const { return m_class; }
  CZNMapObj* GetCurrentPreview() const { return m_current; }
  // The pending side, or null (also when it was deleted meanwhile).
  CZNMapObj* GetPendingCaveSide() const;
  const std::vector<CZNMapObj*>& GridPreviews() const { return m_grid; }

  // Settings shared by every placement tool.
  static int32_t s_placementPlayer;
  static int32_t s_gapX;
  static int32_t s_gapY;

 private:
  TPoint ViewToMap(int32_t x, int32_t y) const;
  void PlaceBuilding(CZNMapObj* object);
  void ShowStatus(const char* message);

  std::unique_ptr<CZNObjectFeedback> m_feedback;
  CZNScriptClass* m_class;
  CZNMapObj* m_current = nullptr;
  std::vector<CZNMapObj*> m_grid;
  std::vector<TPoint> m_parked;
  TPoint m_press{0, 0};
  uint16_t m_pendingCave = 0xFFFF;  // a handle: the side may be deleted by others
  bool m_handedOver = false;
  TPoint m_parkedPoint{-1, -1};
};

// A new settlement of the player for a building (its class as the first
// building's), which joins it; the settlement's number, or -1.
int32_t FoundSettlementFor(CZNMapObj* building, int32_t player);
// Marks the editor's adventure modified (nothing outside the editor).
void SetEditorModified();
