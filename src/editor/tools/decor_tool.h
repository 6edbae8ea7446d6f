// The decoration brush. At brush size 0 it puts one decoration exactly at
// the pointer (the type changes after each placement and on a right click);
// at larger sizes it sprinkles decorations of its types over a round brush
// with a density; made without types it deletes every decoration under the
// brush. Each press or new cell of a drag records the brush square, widened
// by the reach of the decorations' footprints, in the editor's undo buffer
// (one group per stroke). Draws come from the game's local generator:
// decorations are no synchronised state while editing.
//
// Feedback: in single mode a decor visual of the decoration about to be
// placed follows the pointer (lightened) and the decoration already in the
// pointer's cell is darkened; in brush and delete modes every decoration in
// the disc is darkened and the disc is outlined with a cross at each cell
// corner. The tints are not remembered by visual: the view deletes and makes
// decor visuals on every refresh and scroll, so the tool walks the view's
// visuals and sets or clears each one's tint from its cell, after every move
// of the brush and every change of the grid.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/tools/decor_ops.h"
#include "editor/tools/tool_wnd.h"

class CRandomBase;
class CZNVisibleDecorObj;

class CZNDecorToolWnd : public CZNBrushToolWnd {
  DM_DECLARE_CLASS(CZNDecorToolWnd, CZNToolWnd)

 public:
  // The palette item's decor type ids (low 16 bits); none: the delete tool.
  explicit CZNDecorToolWnd(const std::vector<int32_t>& ids, CWindow* parent = nullptr);
  ~CZNDecorToolWnd() override;

  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void DrawOnMap(CDC* dc) override;
  void UpdateStatusText() override;
  void Activate() override;
  void ReadSettings(CUIBrowseablePanel* panel) override;
  void WriteSettings(CUIBrowseablePanel* panel) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnLeftDown(int32_t x, int32_t y) override;
  void OnLeftDrag(int32_t x, int32_t y) override;
  void OnRightDown(int32_t x, int32_t y) override;
  void OnRightDoubleClick(int32_t x, int32_t y) override { OnRightDown(x, y); }
  int32_t GetCellSize() override { return 64; }
  void RedrawOutline() override {}
  int32_t GetBrushSize() override { return DecorBrushRadius(m_brushSize); }
  void OnUndone() override;
  // Decorations streamed into the view under the brush are tinted too, and
  // a feedback the view streamed out is made again.
  void OnViewScrolled(int32_t dx, int32_t dy) override;

  // Puts decorations at the cell point (brush or single mode).
  void PutDecor();
  // Clears the decoration of the cell under the pointer in single mode
  // (the Delete key); false when the cell is empty.
  bool DeleteDecorUnderPointer();

  bool IsDeleteTool() const { return m_delete; }
  bool IsSingleMode() const { return !m_delete && m_brushSize == 0; }
  int32_t Density() const { return m_density; }
  void SetDensity(int32_t density) { m_density = density < 0 ? 0 : density > 100 ? 100 : density; }
  uint16_t CurrentType() const { return m_current; }
  TPoint CellPoint() const { return m_cell; }
  int32_t PositionIndex() const { return m_index; }
  // The decoration shown under the pointer in single mode (null in the
  // other modes, without a view or a type).
  CZNVisibleDecorObj* Feedback() const { return m_feedback; }
  // The view's visual of the decoration in the pointer's cell (single mode),
  // found afresh: refreshes replace the view's decor visuals.
  CZNVisibleDecorObj* FindHighlightedDecor() const;
  // Whether a grid decoration's visual lies under the brush: its cell in the
  // disc (brush and delete modes) or the pointer's cell (single mode).
  bool IsUnderBrush(const CZNVisibleDecorObj* visual) const;
  // Drops the feedback and makes it again at the cell point and index,
  // then sets the tints.
  void RebuildFeedback();
  // Darkens the decor visuals under the brush and clears the others.
  void UpdateHighlights();

  // Half the side of the square recorded before a step at brush radius S:
  // the decorations' footprints and the units checked reach past the brush.
  static int32_t UndoHalf(int32_t radius) { return (radius + 6) * 64; }

 private:
  // Updates the cell point (and index) from a view point; true when it
  // changed.
  bool Follow(int32_t x, int32_t y);
  void RedrawBrushArea(const TPoint& cell);
  void DrawNextType();
  CRandomBase* Random();
  // After the grid changed under the brush.
  void AfterEdit();

  int32_t m_density = 25;
  std::vector<uint16_t> m_types;
  uint16_t m_current = 0;
  TPoint m_cell{0, 0};
  int32_t m_index = 0;
  bool m_delete;
  CZNVisibleDecorObj* m_feedback = nullptr;
};

// Registers the decoration tool's maker with the tools palette.
void InstallDecorTool();
