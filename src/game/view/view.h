// The map view: the one view of a running game (g_view).
//
// Three coordinate spaces meet here. Map points are integer map units (x east,
// y south). Screen space is x = map x, y = map y * 181 / 256 minus the terrain
// height at the point (MapToScreen, beside CZNMap::GetHeight); the viewport,
// the dirty rectangles, every visible's rectangle and the terrain cache are in
// screen space. Window space is the map window's pixels: screen minus the
// viewport's top-left plus the window's top-left.
//
// What must be redrawn is kept as a grid of 16 x 16-pixel dirty cells over
// the viewport: 75 rows of 128 bits (2048 x 1200 pixels, the largest
// viewport). Every change on the map reaches the view as InvalidateRect of a
// screen rectangle; once per frame the map window takes the dirty rectangles
// out (GetDirtyRects, disjoint and cell-aligned) and draws each with Draw:
// the terrain cache first, then the draw items of the z-bins (draw_item.h)
// whose visible's sector mask meets the rectangle's. Sector masks split the
// viewport into 8 x 4 sectors so that drawing skips far visibles with one AND.
//
// Scrolling (SetViewport) keeps the viewport's left on a multiple of 4 and
// inside the scroll bounds, re-bases pending dirt into the new cell grid,
// moves the pixels that stay visible inside the frame bitmap and marks only
// the exposed strips.
//
// The view and everything it holds are presentation, never game state: a
// headless run without a view computes the same game.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "game/view/draw_item.h"
#include "sound/sound_manager.h"

class CBitmap;
class CDC;
class CZNHealthBars;
class CZNTranslucentUnits;
class CZNVisualOwner;
template <uint32_t C, uint32_t B>
class ZNGrid;

class CZNView : public CSoundView {
 public:
  static constexpr int32_t kCellRows = 75;
  static constexpr int32_t kCellColumns = 128;
  static constexpr int32_t kMaxWidth = 2048;
  static constexpr int32_t kMaxHeight = 1200;
  static constexpr int32_t kDirtyCapacity = 512;

  // Builds the view and makes it g_view and the sound view: clean cells,
  // viewport and selection frame (0, 0, -1, -1), the bins from g_zbinTable
  // (read from "data/zbins.xml" when there is none) and the scroll bounds of
  // the current map.
  CZNView();
  // Deletes every visible still linked, the bins and the bin table; clears
  // g_view and the sound view.
  virtual ~CZNView();
  CZNView(const CZNView&) = delete;
  CZNView& operator=(const CZNView&) = delete;

  // Scroll bounds of a map rectangle (map units): (left, top * 181 >> 8,
  // right - 32, (bottom * 181 >> 8) - 287).
  void SetScrollBoundsFromRect(const TRect& mapRect);
  // The same from the current map (the constructor, and the editor after a
  // map resize); nothing without a map.
  void SetScrollBoundsFromMap();
  // The map rectangle under a screen rectangle; reaching the scroll bounds'
  // bottom (or else top) extends it to the map's edge.
  TRect GetVisibleMapRect(const TRect& screen) const;
  // Re-renders the terrain cache over the scroll bounds and marks them
  // dirty (after a map was loaded or its terrain changed).
  void RebuildTerrain();

  // CSoundView: the viewport, and screen rectangles to map ones.
  bool GetViewRect(TRect* rect) override;
  void ScreenRectToMap(TRect* rect) override;

  // Moves the viewport to `rect` (aligned to 4, cut to 2048 x 1200, kept in
  // the scroll bounds) and re-bases the pending dirt. With a bitmap (the
  // frame showing the map window) the pixels that stay visible are moved in
  // it and only the exposed strips are marked; without one all of it is.
  void SetViewport(const TRect& rect, CBitmap* bitmap);
  // Centres the viewport on a screen point.
  void CenterOn(int32_t x, int32_t y, CBitmap* bitmap);

  // The column mask (four words, columns first..last) and rows of a screen
  // rectangle; false when it misses the viewport or is empty.
  bool MarkCells(const TRect& rect, uint32_t mask[4], int32_t* firstRow,
                 int32_t* lastRow) const;
  void InvalidateRect(const TRect& rect);
  // Marks the four edges of a rectangle.
  void InvalidateFrame(const TRect& rect);
  // Takes up to `capacity` dirty rectangles out of the cells (screen space).
  int32_t GetDirtyRects(TRect* rects, int32_t capacity);
  // The 8 x 4 sector mask of a screen rectangle over the viewport.
  uint32_t CellMask(const TRect& rect) const;
  // True when any cell in the rows of `rect` that its column mask covers is
  // dirty.
  bool IsRectDirty(const TRect& rect) const;

  // Draws one dirty rectangle (screen space) through the context, whose
  // origin maps screen space to the frame: terrain, the listed items whose
  // visible meets the rectangle's sectors, the selection frame.
  void Draw(CDC* dc, const TRect& rect, CZNDrawItem* const* items, int32_t count);
  // The items to draw, in drawing order: all of them, or those whose
  // visible's rectangle meets a dirty cell.
  void CollectDrawItems(std::vector<CZNDrawItem*>* list, bool all) const;

  // point + viewport top-left, each of left and top taken as 16-bit signed.
  TPoint ViewToScreen(TPoint point) const;
  // The point clamped into the game area, then ViewToScreen, minus 80 in y.
  TPoint ClampToScreen(TPoint point) const;

  const TRect& GetViewport() const { return m_viewport; }
  const TRect& GetScrollBounds() const { return m_scrollBounds; }
  void SetScrollBounds(const TRect& bounds) { m_scrollBounds = bounds; }
  ZBinSet* GetBins() { return &m_bins; }
  bool IsDirty() const { return m_dirty != 0; }
  bool HasMoved() const { return m_moved != 0; }
  void ClearMoved() { m_moved = 0; }
  const TRect& GetSelectionFrame() const { return m_selectionFrame; }
  void SetSelectionFrame(const TRect& rect) { m_selectionFrame = rect; }
  // The map window's top inside the frame bitmap (SetViewport's y0).
  void SetWindowTop(int32_t top) { m_windowTop = top; }
  // The rows at the top and the bottom of the map window that the game
  // screen's bars cover (the in-game interface sets them with its bars; 0
  // without bars). Overlays fixed to the screen (the score and status
  // panes, the help line, the zoom map) keep to the open part between them.
  // A change lays the view's overlays out again (their OnViewChanged) and
  // redraws the viewport.
  void SetCoveredRows(int32_t top, int32_t bottom);
  int32_t GetCoveredTop() const { return m_coveredTop; }
  int32_t GetCoveredBottom() const { return m_coveredBottom; }
  // The viewport less the covered rows (screen space).
  TRect GetOpenArea() const;
  // The raw cell word (tests and the map window's statistics).
  uint32_t CellWord(int32_t row, int32_t word) const { return m_cells[row][word]; }

  // --- Visuals as a whole (streaming, occlusion, picking) ---
  // Streaming after the viewport moved from `oldViewport` (empty for the
  // first one): discards the layer-0 visibles that agree and whose extent
  // left the viewport, asks objects near the view without a visual to build
  // one, creates the decor grid's visuals that came into view, and refills
  // the occlusion grid. Nothing here changes game state.
  void UpdateVisualsForViewport(const TRect& oldViewport, const TRect& newViewport);
  // Objects of a map area (slot cells, class mask) without a visual build
  // one (their SetPosFromView).
  void CreateMissingObjectVisuals(const TRect& mapArea, uint32_t classMask);
  // Decor grid visuals whose screen rectangle meets `newViewport` and did
  // not meet `oldViewport`, over a map rectangle.
  void CreateDecorVisuals(const TRect& mapRect, const TRect& oldViewport,
                          const TRect& newViewport);
  // Refills the occlusion grid: which 16-pixel cells of the viewport lie
  // under high layers (z >= 1000) of entities with a footprint.
  void RefreshOcclusionGrid();
  // The occlusion grid (16, 1) of 2048 x 2048 units, or null before the
  // first viewport.
  ZNGrid<16, 1>* GetOcclusionGrid() const { return m_occlusion; }
  // The map object under a screen point (pixel hits by depth and map y, or
  // a unit whose "radius" holds the cursor's map point), or null. `accept`
  // (may be null) filters the candidates.
  CZNVisualOwner* PickObjectAt(TPoint point, bool (*accept)(CZNVisualOwner*, void*),
                               void* param);
  // Deletes every entity visual reached through a layer-0 item.
  void DeleteEntityVisuals();
  // Creates the health-bars and translucent-units layers (the map window).
  void CreateLayers();
  CZNHealthBars* GetHealthBars() const { return m_healthBars; }
  CZNTranslucentUnits* GetTranslucentUnits() const { return m_translucentUnits; }

  // Calls f for every draw item, in drawing order. f may not unlink items
  // other than the one it is given.
  template <class F>
  void ForEachItem(F f) const {
    for (const ZBinHead* head : m_bins.heads)
      for (CZNDrawItem* item = head->first; item;) {
        CZNDrawItem* next = item->next;
        f(item);
        item = next;
      }
  }

  // Draw-item iteration over all bins (the editor and terrain edits).
  struct VisibleIter {
    CZNDrawItem* item = nullptr;
    CZNDrawItem* Get() const { return item; }
    bool IsValid() const { return item != nullptr; }
  };
  VisibleIter* VisibleIterBegin() const;
  void VisibleIterNext(VisibleIter* cursor) const;

 private:
  void OrRow(int32_t row, const uint32_t mask[4]);
  void ClearCells();
  // Moves a rectangle into the scroll bounds without resizing it.
  void MoveInsideBounds(TRect* rect) const;

  TRect m_selectionFrame{0, 0, -1, -1};
  uint32_t m_cells[kCellRows][4] = {};
  uint32_t m_dirty = 0;
  uint32_t m_moved = 0;
  TRect m_viewport{0, 0, -1, -1};
  TRect m_scrollBounds{0, 0, -1, -1};
  ZBinSet m_bins;
  int32_t m_windowTop = 0;
  int32_t m_coveredTop = 0;
  int32_t m_coveredBottom = 0;
  ZNGrid<16, 1>* m_occlusion = nullptr;
  CZNHealthBars* m_healthBars = nullptr;
  CZNTranslucentUnits* m_translucentUnits = nullptr;
};

extern CZNView* g_view;

// Deletes the global view (nothing without one).
void DestroyMapView();

// Debug switch of GetDirtyRects: when set, every frame redraws the whole
// viewport (the developer command "_InvalidateAllToggle" flips it).
extern bool g_invalidateAll;

// The game map window's paint count (frames in which something was dirty),
// which the terrain animation compares.
extern uint32_t g_mapWindowPaintCount;
// The player option "NoWaterAnimation", set by the front end's options (off
// until they are loaded).
extern bool g_noWaterAnimation;
