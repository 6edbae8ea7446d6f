// Icon rows of the upper bar: CZNUIQueueVisualization draws a horizontal row
// of item icons (each with an optional bar, an overlay frame and a number),
// squeezes the row into the control's width (icons overlap when there are
// too many), tells which item lies under the pointer and turns clicks into
// item clicks with a click kind. The building queue, the hero holder and
// the inventory derive from it and give the items their meaning.
//
// Layout (IconRowLayout) is integer arithmetic computed anew in every paint
// and hit test; the paint clips each icon instead of computing visible
// parts. A row no wider than one icon (or one whose icons do not fit even at
// the minimum spacing with step 0) puts every icon at the left edge: step
// and remainder 0, and only the first icon can be hit.
//
// CZNUIBuildingQueue shows the production queue of the selected building
// and cancels queued entries on a click (CZNCmdCancelCmd through the
// game's command queue; the entry disappears at once and the queue is not
// re-read until the cancel has run).
//
// Main thread only. The rows read game state; they change it only through
// queued commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/hud/hud_condition.h"
#include "game/hud/info_controls.h"
#include "ui/control.h"

class CBitmap;
class CWideFont;
class CZNImage;
class CZNScriptObj;
struct SharedBitmap;
struct TUCmdInfo;
class CUITemplateReader;

// Click kinds of CZNUIQueueVisualization::OnItemClick.
enum : int32_t {
  kRowClick = 0,
  kRowClickCtrl = 1,
  kRowClickShift = 3,
  kRowClickAlt = 4,
  kRowHover = 6,  // the hovered item changed (index may be -1)
  kRowRightClick = 7,
  kRowDoubleClick = 8,
};

// One item of a row (a value record).
struct QueueVisualizationItem {
  // The picture (not owned by the item: a class's or a command's shared
  // bitmap, or a subclass-owned one); null for none.
  CBitmap* icon = nullptr;
  // Set: the picture's top-left pixel is its transparent colour.
  int32_t transparent = 0;
  // Frame drawn over the cell (not owned); its pixel (20, 20) is the
  // transparent colour. Null for none.
  CBitmap* overlay = nullptr;
  // Bar: value of maximum; maximum -1 draws no bar.
  int32_t value = -1;
  int32_t maximum = -1;
  // Number shown under the icon; -1 for none.
  int32_t number = -1;
  // The subclass's own words (the row never reads them). They hold values,
  // handles and ids, never pointers: the building queue keeps the command
  // description's id and the queued command's id; the holder its key,
  // flags, pick count and owner; the inventory the item's handle.
  uint32_t words[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
};

// The row's layout for n icons of width w in a rectangle (W = right - left
// + 1): the spacing between icons (clamped to minimum .. maximum), the step
// from one icon's right edge to the next and the remainder spread one pixel
// at a time over the steps. A single icon has spacing 1; fewer than two
// icons, or a row whose step would not be positive, have step and
// remainder 0.
void IconRowLayout(const TShortRect& rect, int32_t n, int32_t w, int32_t minSpacing, int32_t maxSpacing,
                   int32_t* spacing, int32_t* step, int32_t* remainder);

class CZNUIQueueVisualization : public CUIControl {
  DM_DECLARE_KIND(CZNUIQueueVisualization, CUIControl)

 public:
  CZNUIQueueVisualization(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Gives back the gradient image and the font (resource cache).
  ~CZNUIQueueVisualization() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // --- Added virtual operations, in slot order ---
  // Draws item `item` with its cell's left edge at x (the dc is clipped to
  // the item's visible part).
  virtual void DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x);
  // A click (kinds above) on item `index`; nothing in the base.
  virtual void OnItemClick(int32_t index, int32_t kind);
  // The "class" column of `dmtool game run --hud` for an item: what the
  // item stands for (a command, a class, an object), or "-".
  virtual std::string DescribeItem(int32_t index) const;
  // The control's type name in `dmtool game run --hud` ("BuildingQueue",
  // "UIHolder", ...).
  virtual const char* RowType() const { return "QueueVisualization"; }

  // --- List access ---
  void AddItem(const QueueVisualizationItem& item) { m_items.push_back(item); }
  // Nothing for an index past the end.
  void RemoveItem(int32_t index);
  void ClearItems() { m_items.clear(); }
  int32_t ItemCount() const { return static_cast<int32_t>(m_items.size()); }
  // Null for an index past the end.
  QueueVisualizationItem* ItemAt(int32_t index);
  const QueueVisualizationItem* ItemAt(int32_t index) const;

  // The item under a point (window coordinates), -1 for none.
  int32_t HitIndex(TShortPoint point) const;
  // Left edge of every item's cell as the paint places it (for tests and
  // tools).
  std::vector<int32_t> ItemLefts() const;

  // --- Layout fields (the loader fills them) ---
  uint32_t relationMask = 0;  // its own Show keys: drawn and hit only while they hold
  int32_t iconY = 0;
  int32_t healthBarY = 0;
  int32_t numberY = 0;
  int32_t healthWidth = 0;
  uint32_t textColor = 0xFFFFFF;  // 0x00RRGGBB
  int32_t reverseDraw = 0;
  int32_t maxSpacing = 0;
  int32_t minSpacing = 0;
  int32_t iconWidth = 0;
  int32_t iconHeight = 0;
  // Resource-cache objects given back by the destructor.
  void SetGradient(CBitmap* gradient);
  CBitmap* GetGradient() const { return m_gradient; }
  void SetFont(CWideFont* font);
  CWideFont* GetFont() const { return m_font; }

  int32_t HoveredIndex() const { return m_hovered; }
  int32_t PressedIndex() const { return m_pressed; }

  // Whether the row's own relation test holds for the current selection.
  bool RowShown() const;

 protected:
  // The bar of an item: filled part, rest and gradient (base drawing step 2).
  void DrawBar(CDC* dc, const QueueVisualizationItem& item, int32_t x);
  // Modifier keys held now (16 Shift, 17 Ctrl, 18 Alt).
  bool KeyHeld(uint32_t vk) const;

 private:
  int32_t m_hovered = -1;
  int32_t m_pressed = -1;
  CBitmap* m_gradient = nullptr;
  CWideFont* m_font = nullptr;
  std::vector<QueueVisualizationItem> m_items;
};

// The production queue of the selected building.
class CZNUIBuildingQueue : public CZNUIQueueVisualization {
  DM_DECLARE_KIND(CZNUIBuildingQueue, CZNUIQueueVisualization)

 public:
  CZNUIBuildingQueue(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Gives back the frames (resource cache) and deletes the back image.
  ~CZNUIBuildingQueue() override;

  int32_t OnMessage(HeapMessage* msg) override;
  void DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x) override;
  void OnItemClick(int32_t index, int32_t kind) override;
  std::string DescribeItem(int32_t index) const override;
  const char* RowType() const override { return "BuildingQueue"; }

  // Queues a CZNCmdCancelCmd of item `index`'s command for the selected
  // object, removes the item at once and holds the queue until two command
  // ticks later.
  void CancelEntry(int32_t index);
  // Rebuilds the items from the object's command queue (the overlay of each
  // is the wait frame). An "idle" or "broken" running command is an empty
  // queue; a command without a description empties the row.
  void FillBuildingQueue(CZNScriptObj* object);
  // The running production's bar on item 0: value of the icon width, or -1
  // when the object shows no progress.
  static int32_t ProductionValue(uint32_t now, uint32_t start, uint32_t end, int32_t iconWidth);

  HudCondition& Condition() { return m_condition; }
  // Frames and back image; the frames are resource-cache bitmaps given back
  // by the destructor, the back image is owned.
  void SetFrames(CBitmap* train, CBitmap* wait);
  void SetBackImage(CZNImage* image);
  CBitmap* TrainFrame() const { return m_trainFrame; }
  CBitmap* WaitFrame() const { return m_waitFrame; }
  uint32_t HoldTick() const { return m_holdTick; }

 private:
  HudCondition m_condition;
  CBitmap* m_waitFrame = nullptr;
  CBitmap* m_trainFrame = nullptr;
  CZNImage* m_back = nullptr;
  uint32_t m_holdTick = 0;
};

// The shared icon-row keys of a template section (Font, TextColor,
// IconWidth ... ReverseDraw and the Show keys) into `row`; creates a plain
// CZNUIQueueVisualization when *control is null. "INVALIDFORMAT" after the
// first missing required key (logged), else the base loader's answer.
const char* UILoadQueueVisualization(CWindow** control, CWindow* parent, CUITemplateReader* reader);
const char* UILoadBuildingQueue(CWindow** control, CWindow* parent, CUITemplateReader* reader);
