// Trees. CUITree shows a forest of items as indented rows with expand and
// collapse buttons (animated through the frames of a button strip),
// optional dotted connecting lines, a hover item and one selected item, and
// scrolls by rows (vertical bar) and pixels (horizontal bar). Items belong
// to the tree's owner and are linked into it; CCommonTreeBox draws each
// item's icon and caption with a font.
//
// Notifications to the target (p1 the item): 0xC100001 hover changed,
// 0xC100002 selection about to change, 0xC100003 selected, 0xC100004 double
// click, 0xC100005 before an expand (sent), 0xC100006 animated expand
// started, 0xC100007 after a collapse (sent), 0xC100008 animated collapse
// started. Animation ticks 0xC100009 carry the item; a tick whose item has
// left the tree ends the animation.
#pragma once

#include <cstdint>

#include "ui/control.h"

class CBitmap;
class CUIScroll;
class CWideFont;

constexpr uint32_t kTreeExpanded = 1, kTreeCollapsed = 2, kTreeSelected = 4;
constexpr uint32_t kTreeLines = 0x10000000;
constexpr uint32_t kTreeBand = 0x20000000;
constexpr uint32_t kTreeLinkBefore = 0x3764, kTreeLinkAfter = 0x3765, kTreeLinkChild = 0x3766;
enum : uint32_t {
  kTreeMsgHover = 0xC100001,
  kTreeMsgSelecting = 0xC100002,
  kTreeMsgSelected = 0xC100003,
  kTreeMsgDouble = 0xC100004,
  kTreeMsgExpanding = 0xC100005,
  kTreeMsgExpandAnim = 0xC100006,
  kTreeMsgCollapsed = 0xC100007,
  kTreeMsgCollapseAnim = 0xC100008,
  kTreeMsgTick = 0xC100009,
};

struct UITreeItem {
  UITreeItem* parent = nullptr;
  UITreeItem* firstChild = nullptr;
  UITreeItem* next = nullptr;
  uint32_t flags = 0;
  uint32_t visible = 0;  // rows below the item while it is expanded
  uintptr_t owner[2] = {0, 0};
  const char* caption = nullptr;  // UTF-8, CCommonTreeBox
  CBitmap* icon = nullptr;        // CCommonTreeBox
};

class CUITree : public CUIControl {
  DM_DECLARE_CLASS(CUITree, CUIControl)

 public:
  CUITree(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id, uint32_t targetId);

  void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  virtual void SetHover(UITreeItem* item);
  virtual void SelectItem(UITreeItem* item);
  virtual void SetTopRow(int32_t row, int32_t delta, bool updateBar);
  virtual int32_t ScrollToItem(UITreeItem* item, int32_t delta, bool updateBar);
  virtual bool IsInTree(UITreeItem* item);
  virtual void ExpandItem(UITreeItem* item, bool animate, bool redraw);
  virtual void CollapseItem(UITreeItem* item, bool animate, bool redraw);
  virtual void RevealItem(UITreeItem* item, bool redraw);
  virtual const char* UnlinkItem(UITreeItem* item);
  virtual const char* LinkItem(UITreeItem* item, UITreeItem* reference, uint32_t where);
  virtual void DrawItem(UITreeItem* item, CDC* dc, int32_t x, int32_t y);
  virtual int32_t GetItemWidth(UITreeItem* item);
  virtual UITreeItem* NextVisible(UITreeItem* item, int32_t* depth);
  virtual void AddToAncestors(UITreeItem* item, int32_t delta);
  virtual void RecalcWidest();
  virtual UITreeItem* ItemAtRow(int32_t n);
  virtual UITreeItem* ItemFromPoint(TShortPoint point);
  virtual int32_t RowOfItem(UITreeItem* item);
  virtual int32_t GetDepth(UITreeItem* item);
  virtual void UpdateScrollBars();
  virtual void DrawRow(CDC* dc, UITreeItem* item, int32_t depth, int32_t row);

  // ERR_UNKNOWN without image, row height or frame count.
  const char* Attach(UITreeItem* roots, CBitmap* buttons, int32_t keyColor, int16_t rowHeight,
                     int16_t indent, int16_t frames, int32_t unused, CUIScroll* vbar,
                     CUIScroll* hbar, int16_t xOffset);
  void SortChildren(UITreeItem* item, int (*compare)(UITreeItem*, UITreeItem*), bool keepLast);
  void SetScrollIds(uint32_t v, uint32_t h) { m_vId = v, m_hId = h; }
  void SetAnimationTime(uint32_t ms) { m_animTime = ms; }

  int32_t GetVisibleRows() const { return m_visibleRows; }
  int32_t GetTopRow() const { return m_topRow; }
  UITreeItem* GetTopItem() const { return m_top; }
  UITreeItem* GetSelected() const { return m_selected; }
  UITreeItem* GetHover() const { return m_hover; }
  int32_t GetRowsInView() const { return m_rowsInView; }
  bool Animating() const { return m_animRect != nullptr; }

 protected:
  static bool Expanded(const UITreeItem* item) {
    return (item->flags & kTreeExpanded) && !(item->flags & kTreeCollapsed);
  }
  int32_t HPos();
  TShortRect ButtonRect(int32_t depth, int32_t row);
  void AdjustRows(UITreeItem* item, int32_t delta);

  UITreeItem* m_roots = nullptr;
  CBitmap* m_buttons = nullptr;
  int32_t m_key = -1;
  int16_t m_frames = 1;
  uint32_t m_animTime = 0;
  int16_t m_xOffset = 0;
  int16_t m_animFrame = 0;
  int32_t m_animDirection = 0;
  TShortRect* m_animRect = nullptr;
  TShortRect m_animRectStore{1, 1, 0, 0};
  UITreeItem* m_hover = nullptr;
  UITreeItem* m_selected = nullptr;
  CUIScroll* m_vbar = nullptr;
  CUIScroll* m_hbar = nullptr;
  uint32_t m_vId = 0, m_hId = 0;
  uint32_t m_lineColor = 0;
  int32_t m_linePixel = -1;
  uint16_t m_pattern = 0x5555;
  int16_t m_rowHeight = 1;
  int16_t m_indent = 1;
  int32_t m_visibleRows = 0;
  int32_t m_rowsInView = 0;
  int16_t m_widest = 0;
  UITreeItem* m_top = nullptr;
  int16_t m_topDepth = 1;
  int32_t m_topRow = 0;
};

class CCommonTreeBox : public CUITree {
  DM_DECLARE_CLASS(CCommonTreeBox, CUITree)

 public:
  CCommonTreeBox(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                 uint32_t targetId);
  void Paint(CDC* dc, const TShortRect& clip) override;
  void DrawItem(UITreeItem* item, CDC* dc, int32_t x, int32_t y) override;
  int32_t GetItemWidth(UITreeItem* item) override;
  const char* Init(CWideFont* font, UITreeItem* roots, CBitmap* buttons, int32_t keyColor,
                   int16_t rowHeight, int16_t indent, int16_t frames, int32_t unused,
                   CUIScroll* vbar, CUIScroll* hbar, int16_t xOffset);
  void SetCaptionColor(uint32_t rgb) { m_captionColor = rgb; ModifyStyle(kUiColorUpdate, 0, false); }
  // Where a caption sits: `gap` pixels right of its icon, `y` pixels below
  // its row's top.
  void SetTextOffsets(int16_t gap, int16_t y) {
    m_textGap = gap;
    m_textY = y;
  }

 private:
  uint32_t m_selColor = 0x808080;
  int32_t m_selPixel = -1;
  uint32_t m_captionColor = 0;
  int32_t m_captionPixel = -1;
  int16_t m_iconX = 0, m_iconY = 0, m_textGap = 2, m_textY = 0;
  CWideFont* m_font = nullptr;
};
