// CZNUIInventory: the upper bar's row of the items the selected objects
// carry, and ItemDropTarget, where items dragged out of it land on the map.
//
// The row holds one item per carried item, for every selected object in
// selection order and every item in its inventory order; an item's word 0
// is the item's handle, word 1 is 1 while its glow background shows. A
// double click or Ctrl+click uses the item (CZNCmdUseItem through the
// controller's pending command, which waits for a target when the item
// takes one); the hover shows the item's name and description in the
// game's help line.
//
// Glow: StartItemGlow (called when an item is used) flips the used item's
// background between the back and the glow image every GlowInterval ms
// until GlowPeriod ms have passed, on posted messages 0x1A0000FF and the
// platform's millisecond clock (injectable through the window message
// queue's clock); a finished glow leaves the back image.
//
// Dragging: the row is a drag source; an item may be dragged when the first
// selected object's class allows it ("itemmanage" not 0), its owner grants
// control (0x20) to the local player and the item is not cursed. The drag
// object (type "Item") carries the item's handle (data1) and its carrier's
// handle (data2), never pointers. The map window hands out the one
// ItemDropTarget of the run at every point: dropped on a unit the item is
// given, on an item holder put into it, elsewhere dropped on the ground; an
// item lying in a selected item holder is given to a unit. Every outcome is
// one CZNCmdGiveItem of the local player; the game decides at its tick.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/hud/queue_row.h"
#include "gfx/bitmap.h"
#include "gfx/drag_drop.h"

class CBitmap;
class CZNItem;
class CZNScriptObj;

// The drag type of items (compared by pointer).
extern const char kItemDragType[];
// The glow's message to the control.
constexpr uint32_t kInventoryGlowMessage = 0x1A0000FF;
// The upper bar's id of the inventory control.
constexpr uint32_t kInventoryControlId = 0xA000;

class CZNUIInventory : public CZNUIQueueVisualization, public CDragSource {
  DM_DECLARE_KIND(CZNUIInventory, CZNUIQueueVisualization)

 public:
  CZNUIInventory(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id);
  // Gives the two backgrounds back (resource cache); a drag it started is
  // cancelled by the drag source's destructor.
  ~CZNUIInventory() override;

  // 0x17050001 / 0x17050002 refresh; 0x1A0000FF the glow.
  int32_t OnMessage(HeapMessage* msg) override;
  const char* GetHelpText() override { return m_help.c_str(); }
  const char* RowType() const override { return "Inventory"; }
  void DrawItem(CDC* dc, const QueueVisualizationItem& item, int32_t x) override;
  void OnItemClick(int32_t index, int32_t kind) override;
  // The item type's id.
  std::string DescribeItem(int32_t index) const override;
  // Itself while the relation part of the condition holds.
  CDragSource* RouteToChildAt(TShortPoint point) override;

  // CDragSource.
  CDDObject* CreateDrag(TShortPoint pressPoint) override;
  void OnDropDone(CDDObject* object) override;
  void OnDropCancelled(CDDObject* object) override;

  // The row anew from the current selection (or emptied and INACTIVE).
  void Refresh();
  // The glow of a used item starts now.
  void StartItemGlow(uint16_t item);
  void SetHoverText(int32_t index);

  HudCondition& Condition() { return m_condition; }
  // Resource-cache bitmaps, given back by the destructor.
  void SetBackImages(CBitmap* back, CBitmap* glow);
  uint32_t glowInterval = 0;
  uint32_t glowPeriod = 0;
  uint16_t GlowingItem() const { return m_glowItem; }
  int32_t GlowPhase() const { return m_glowPhase; }
  const std::string& HelpText() const { return m_help; }
  // The background an item shows now (back or glow image).
  CBitmap* BackgroundOf(const QueueVisualizationItem& item) const;

 private:
  uint32_t Now() const;
  void ApplyGlowPhase();
  // The desktop redraws where the drag image was last drawn.
  void RedrawDragArea(CDDObject* object);

  HudCondition m_condition;
  CBitmap* m_back = nullptr;
  CBitmap* m_glow = nullptr;
  uint32_t m_glowStart = 0;
  int32_t m_glowPhase = 0;
  uint16_t m_glowItem = 0xFFFF;
  std::string m_help;
  CCursor m_dragImage;  // the drag's picture record (bitmap not owned)
};

// The map's drop target for items (one for the run).
class ItemDropTarget : public CDropTarget {
 public:
  int32_t DragOver(CDDObject* object) override;
  int32_t Drop(CDDObject* object) override;
  uint16_t Hovered() const { return m_hovered; }

 private:
  uint16_t m_hovered = 0xFFFF;
};
ItemDropTarget* GetItemDropTarget();

// The drop's decision for a dragged item: the command to queue (taker 0xFFFF
// and `mapPoint` for the ground) or null when the drop is refused. `target`
// is the object under the drop point (0xFFFF: none).
class CZNCmdGiveItem;
CZNCmdGiveItem* MakeItemDropCommand(uint16_t giver, uint16_t item, uint16_t target, const TPoint& mapPoint);

// The "UIInventory" row of the game control type registry.
const char* UILoadUIInventory(CWindow** control, CWindow* parent, CUITemplateReader* reader);
