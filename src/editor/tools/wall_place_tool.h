// The wall placement tool: towers joined by wall or gate segments of one
// wall set (the classes whose "wall_set" names it).
//
// The first click sets the start tower (or takes an existing one) and fixes
// the settlement the wall belongs to; from then on the tool offers, for the
// pointer, the segment that best continues the wall from the last tower,
// with a tower at its far end. Each click builds both and moves the anchor
// there; the right button ends the wall. Segment ends (entity points of
// kind 7) and the mark (kind 8) come from the segment classes' entities, so
// towers stand one segment length apart. Ctrl offers gates, Shift prefers
// the end whose mark lies away from the town.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/tools/tool_wnd.h"

class CZNMapObj;
class CZNObjectFeedback;
class CZNScriptClass;
class CZNSettlement;

struct WallSegment {
  TPoint a{0, 0}, b{0, 0}, mark{0, 0};
  CZNScriptClass* cls = nullptr;
};

class CZNWallPlaceTool : public CZNToolWnd {
  DM_DECLARE_CLASS(CZNWallPlaceTool, CZNToolWnd)

 public:
  explicit CZNWallPlaceTool(const char* wallSet, CWindow* parent = nullptr);
  ~CZNWallPlaceTool() override;

  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void DrawOnMap(CDC*) override {}
  void UpdateStatusText() override {}
  void Activate() override;
  void ReadSettings(CUIBrowseablePanel* panel) override;
  void WriteSettings(CUIBrowseablePanel* panel) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnLeftDown(int32_t, int32_t) override {}
  void OnLeftDrag(int32_t, int32_t) override {}
  void OnLeftUp(int32_t x, int32_t y) override;
  void OnRightDown(int32_t, int32_t) override {}
  void OnRightDrag(int32_t, int32_t) override {}
  void OnRightUp(int32_t x, int32_t y) override;
  void OnLeftDoubleClick(int32_t, int32_t) override {}
  void OnRightDoubleClick(int32_t, int32_t) override {}

  // Segments and towers after the start tower are accepted (and take the
  // wall settlement's owner); the start tower is judged as usual.
  virtual int32_t CheckPlacement(CZNMapObj* object);

  // The tower combo box's texts ("Auto" first).
  std::vector<std::string> TowerChoices() const;
  // Chooses a tower class by combo index (0 "Auto").
  void ChooseTower(int32_t index);

  CZNObjectFeedback& Feedback() { return *m_feedback; }
  const std::vector<WallSegment>& Walls() const { return m_walls; }
  const std::vector<WallSegment>& Gates() const { return m_gates; }
  const std::vector<CZNScriptClass*>& Towers() const { return m_towers; }
  bool IsAnchored() const { return m_anchored != 0; }
  TPoint GetAnchor() const { return TPoint{m_anchorX, m_anchorY}; }
  CZNMapObj* GetSegmentPreview() const { return m_segment; }
  CZNMapObj* GetTowerPreview() const { return m_tower; }
  CZNMapObj* GetSnappedTower() const { return m_snapped; }
  CZNSettlement* GetWallSettlement() const { return m_settlement; }
  static int32_t s_gateMode;

 private:
  void PlaceTowerPreview(const TPoint& p);
  CZNScriptClass* AutoTower(const TPoint& p) const;
  void ForgetSnapped();
  void DropSegment();
  void Step();

  std::unique_ptr<CZNObjectFeedback> m_feedback;
  std::vector<WallSegment> m_walls, m_gates;
  std::vector<CZNScriptClass*> m_towers;
  CZNSettlement* m_settlement = nullptr;
  int32_t m_anchored = 0;
  int32_t m_anchorX = 0, m_anchorY = 0;
  CZNScriptClass* m_chosenTower = nullptr;
  CZNMapObj* m_segment = nullptr;
  CZNMapObj* m_tower = nullptr;
  CZNMapObj* m_snapped = nullptr;
  const WallSegment* m_chosen = nullptr;
  int32_t m_player = 0;
  int32_t m_end = 0;
  int32_t m_shift = 0;
  std::string m_wallSet;
};

// The segment record of a class: ends A and B (the first two entity points
// of kind 7), the mark C (the last point of kind 8); 0, 0 where missing.
WallSegment MakeWallSegment(CZNScriptClass* cls);
