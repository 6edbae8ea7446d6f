// The height brushes: raise/lower, smooth and set height, one window class
// with a mode. Each press starts a stroke over the shared work heights
// (height_ops.h); each step commits to the map and records the changed
// rectangle, widened by the slope limiter, in the editor's undo buffer, one
// group per stroke. The amount (or level) and the brush size carry over from
// one height tool to the next.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/tools/tool_wnd.h"

class HeightStroke;

class CZNHeightToolWnd : public CZNBrushToolWnd {
 public:
  // Mode 1 raise or lower, 3 smooth, 4 set height.
  explicit CZNHeightToolWnd(int32_t mode, CWindow* parent = nullptr);
  ~CZNHeightToolWnd() override;

  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void UpdateStatusText() override;
  void Activate() override;
  void ReadSettings(CUIBrowseablePanel* panel) override;
  void WriteSettings(CUIBrowseablePanel* panel) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftDrag(int32_t x, int32_t y) override;
  void OnRightDown(int32_t x, int32_t y) override;
  void OnRightDrag(int32_t x, int32_t y) override;
  void OnRightUp(int32_t x, int32_t y) override;
  int32_t GetCellSize() override { return 32; }
  int32_t GetBrushSize() override { return 2 * m_brushSize + 1; }
  void OnUndone() override;
  void OnRedone() override { OnUndone(); }

  int32_t Mode() const { return m_mode; }
  HeightStroke* Stroke() const { return m_stroke.get(); }

  // The amount or level shared by every height tool, and the remembered
  // brush size index.
  static int32_t s_amount;
  static int32_t s_brushSize;

 private:
  // The 32-unit cell under a view point (held to the map's cells).
  TPoint CellAt(int32_t x, int32_t y) const;
  void Commit(const TRect& changed, int32_t newGroup);

  int32_t m_mode;
  std::unique_ptr<HeightStroke> m_stroke;
  TPoint m_right{-1, -1};
};

// Registers the height tool's maker with the tools palette.
void InstallHeightTool();
