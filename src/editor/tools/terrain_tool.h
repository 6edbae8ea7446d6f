// The terrain brush: paints terrain layers into the 64-unit terrain cells
// with a round brush under the water rules of terrain_ops.h. A palette
// entry gives one layer; a type group gives every layer of that type, drawn
// per cell from the game's generator. The right button picks the layer
// under the pointer and moves the palette's highlight to it. Each step
// first records, in the editor's undo buffer, every cell the step may
// change: the brush, the shore fringe four cells around it, the
// passability margin beyond, and the slopes that levelling water spreads
// (one undo group per stroke).
#pragma once

#include <cstdint>
#include <vector>

#include "editor/tools/terrain_ops.h"
#include "editor/tools/tool_wnd.h"

class CRandomBase;

class CZNTerrainToolWnd : public CZNBrushToolWnd {
 public:
  // The palette item's layer ids (see TerrainPaintFromList).
  explicit CZNTerrainToolWnd(const std::vector<int32_t>& ids, CWindow* parent = nullptr);

  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void UpdateStatusText() override;
  void ReadSettings(CUIBrowseablePanel* panel) override;
  void WriteSettings(CUIBrowseablePanel* panel) override;
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftDrag(int32_t x, int32_t y) override;
  void OnRightDown(int32_t x, int32_t y) override;
  void OnRightDrag(int32_t x, int32_t y) override;
  void OnRightUp(int32_t x, int32_t y) override;
  int32_t GetCellSize() override { return 64; }
  int32_t GetBrushSize() override { return TerrainBrushRadius(m_brushSize); }

  // One paint step at the map point (undo already recorded).
  void PutTerrainPixel(int32_t x, int32_t y);
  void SelectTerrainInPalette();
  void SelectTerrainGroup();

  const TerrainPaint& ChosenPaint() const { return m_paint; }
  TPoint StrokePoint() const { return m_stroke; }
  // Half the side of the square recorded before a step at brush radius R.
  static int32_t UndoHalf(int32_t radius) { return (radius + 10) * 64; }

 private:
  TPoint MapPoint(int32_t x, int32_t y) const;
  CRandomBase* Random();
  void RecordStep(const TPoint& p, int32_t newGroup);

  TerrainPaint m_paint;
  TPoint m_stroke{0, 0};
};

// Registers the terrain tool's maker with the tools palette.
void InstallTerrainTool();
