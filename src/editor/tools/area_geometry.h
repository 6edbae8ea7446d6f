// What the edit-areas tool does with the pointer, apart from the window:
// the handles of the selected area, which handle or area lies under a view
// point, cycling through overlapping areas, moving and resizing with the
// handle swaps of a rectangle turned inside out, and the minimum sizes
// enforced when a drag ends. The tool window turns mouse messages into the
// calls below (view coordinates) and draws what the state holds.
//
// Areas come from the process-wide area list (area_fill.h); map and screen
// points convert through the projection of the current map. Every screen
// box that changes goes to the redraw target.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/geometry.h"

class CZNArea;

struct AreaHandle {
  int32_t kind;    // 1 move, 2 resize
  int32_t x, y;    // screen point
  int32_t mapX, mapY;
  uint32_t colour;
};

// Marks a screen rectangle for redrawing.
using AreaRedrawTarget = std::function<void(const TRect&)>;

// Marks the area's whole screen box, or each segment box of its outline.
void InvalidateAreaOutline(const AreaRedrawTarget& target, const CZNArea* area, bool whole);
void InvalidateAllAreas(const AreaRedrawTarget& target, bool whole);

// Radius 16; rectangles 32 x 32, keeping left and top.
void EnforceAreaMinimumSize(CZNArea* area);

constexpr int32_t kAreaHandleReach = 8;      // pixels, Euclidean
constexpr uint32_t kAreaHandleColour = 0x7FFF;
constexpr uint32_t kAreaHandleHotColour = 0x7FE0;
constexpr uint32_t kAreaHoveredColour = 0x7FE0;
constexpr uint32_t kAreaSelectedColour = 0x7FFF;

class AreaEditState {
 public:
  explicit AreaEditState(AreaRedrawTarget target = nullptr);
  // Marks every area and handle square; the selected area gets its minimum size.
  void Leave();

  // The view rectangle that handle building clamps the pointer to; without
  // one, g_view's viewport, and without a view no clamping.
  void SetViewport(const TRect& viewport) { m_viewport = viewport; m_hasViewport = true; }

  void SelectArea(CZNArea* area);
  // Called when a press selects another area or drops the selection (not
  // for SelectArea), so that an open area panel can follow the tool.
  void SetSelectionListener(std::function<void(CZNArea*)> listener) { m_listener = std::move(listener); }
  // The area under the view point (see the .cpp for the cycling rule), or null.
  CZNArea* PickArea(const TPoint& p) const;
  void BuildHandles(const TPoint& p, bool update);
  // Index of the first handle within reach of the view point, or -1.
  int32_t HandleAt(const TPoint& p) const;

  void OnMouseMove(const TPoint& p);
  void OnLeftDown(const TPoint& p);
  void OnLeftDrag(const TPoint& p);
  void OnLeftUp(const TPoint& p);
  // The area the right button opens in the explorer (the selected one, else
  // the hovered one, when it holds the point), or null.
  CZNArea* AreaForRightClick(const TPoint& p) const;
  // Drops the selected area from the state and the list (the caller removes
  // its explorer item and deletes the object) and answers it, or null.
  CZNArea* TakeSelectedArea();
  // The area is gone (deleted elsewhere): no reference to it stays.
  void Forget(CZNArea* area);

  CZNArea* Hovered() const { return m_hovered; }
  CZNArea* Selected() const { return m_hasSelection ? m_selected : nullptr; }
  bool IsMoving() const { return m_moving; }
  bool IsResizing() const { return m_resizing; }
  int32_t ResizeHandle() const { return m_resizeHandle; }
  const std::vector<AreaHandle>& Handles() const { return m_handles; }

 private:
  void Mark(const TRect& box) const;
  // The squares around every handle: side 15 (x - 7 .. x + 8) or 16.
  void MarkHandleSquares(int32_t side) const;
  void MarkWhole(const CZNArea* area) const;
  void SetHovered(CZNArea* area);
  TRect Viewport() const;

  AreaRedrawTarget m_target;
  std::function<void(CZNArea*)> m_listener;
  CZNArea* m_hovered = nullptr;
  CZNArea* m_selected = nullptr;
  bool m_hasSelection = false;
  bool m_moving = false;
  bool m_resizing = false;
  int32_t m_resizeHandle = 0;
  std::vector<AreaHandle> m_handles;
  TRect m_viewport;
  bool m_hasViewport = false;
};
