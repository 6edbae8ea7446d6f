// Lists. CUIList lays items out in lines (rows with ROWS, else columns),
// keeps the top index, hover, current (keyboard) and selected items and
// scrolls through a CUIScroll found by id; the look of an item is left to
// DrawItem and MeasureItem. CUISList stores the items (UTF-8 text and icon,
// not owned; pointer-sized user data and parameter; a selected flag) and
// draws them through replaceable callbacks with eight colour pairs, one per
// item state (bit 0 current, bit 1 hover, bit 2 selected).
//
// Notifications to the target (posted): 11 layout redone, 12 hover changed
// (p1 new hover), 13 current changed (p1 new current), 14 selection changed,
// 15 item clicked (p1 index), 16 selected item double-clicked (p1 index).
// Class tests of CUIList answer as CUIControl.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/control.h"

class CBitmap;
class CUIScroll;
class CWideFont;

constexpr uint32_t kListSingle = 0x10000;
constexpr uint32_t kListRows = 0x20000;
constexpr uint32_t kListMultiSel = 0x40000;
constexpr uint32_t kListFixed = 0x80000;
constexpr uint32_t kListStretch = 0x100000;
constexpr uint32_t kListTight = 0x200000;  // TIGHTSCROLL is FIXED plus this bit
constexpr uint32_t kListTightScroll = 0x280000;
constexpr uint32_t kListPartialItem = 0x400000;
constexpr uint32_t kListNoFocus = 0x800000;
constexpr uint32_t kListIconOnly = 0x1000000;
constexpr uint32_t kListTextOnly = 0x2000000;
constexpr uint32_t kListAutoCalc = 0x4000000;
constexpr uint32_t kListSelImage = 0x8000000;
constexpr uint32_t kListIconsOnTop = 0x10000000;

enum : uint32_t {
  kListMsgLayout = 11,
  kListMsgHover = 12,
  kListMsgCurrent = 13,
  kListMsgSelection = 14,
  kListMsgClick = 15,
  kListMsgDouble = 16,
};

class CUIList : public CUIControl {
 public:
  DM_DECLARE_KIND(CUIList, CUIControl)

  CUIList(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id, uint32_t targetId,
          uint32_t scrollId, int16_t itemWidth, int16_t itemHeight);

  void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
  void SetStyle(uint32_t style, bool redraw) override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  virtual void DrawItem(uint32_t index, CDC* dc, const TShortRect& rect);
  virtual void EnsureVisible(uint32_t index, bool notify, bool scrollRedraw);
  virtual const char* InvalidateItem(int32_t index);
  virtual int32_t ItemFromPoint(TShortPoint point, int32_t* nearest);
  virtual void SetCurrent(int32_t index, bool notify, bool redraw);
  virtual void SetHover(int32_t index, bool notify, bool redraw);
  virtual void Select(int32_t index, bool select, bool notify, bool redraw);
  virtual bool IsSelected(int32_t index);
  virtual void MeasureItem(uint32_t index, TShortPoint* size);
  virtual const char* SetTopIndex(uint32_t index, bool notify, bool scrollRedraw,
                                  bool updateScroll);

  void SetItemCount(uint32_t count, bool redraw);
  const char* GetItemRect(int32_t index, TShortRect* out);
  int32_t GetFirstSelected();
  void SelectOnly(int32_t index, bool notify, bool redraw);

  uint32_t GetCount() const { return m_count; }
  uint32_t GetTopIndex() const { return m_top; }
  uint32_t GetVisibleCount() const { return m_visible; }
  int32_t GetHover() const { return m_hover; }
  int32_t GetCurrent() const { return m_current; }
  int32_t GetSelected() const { return m_selected; }
  int16_t GetItemWidth() const { return m_itemW; }
  int16_t GetItemHeight() const { return m_itemH; }
  void SetItemSize(int16_t w, int16_t h) { m_itemW = w, m_itemH = h; }
  int16_t GetHSpacing() const { return m_hSpacing; }
  int16_t GetItemsPerLine() const { return m_perLine; }
  int32_t Page();
  int32_t ScrollMax();
  void SetScrollId(uint32_t id) { m_scrollId = id; }
  CUIScroll* GetScroll() const { return m_scroll; }
  void SetBackground(uint32_t rgb) { m_background = rgb; }

 protected:
  uint32_t m_count = 0;
  uint32_t m_top = 0;
  uint32_t m_visible = 0;
  int32_t m_hover = -1, m_current = -1, m_selected = -1;

 private:
  bool Rows() { return (GetStyle() & kListRows) != 0; }
  int32_t Width() const { return Rect().right - Rect().left + 1; }
  int32_t Height() const { return Rect().bottom - Rect().top + 1; }
  void ComputePerLine();

  uint32_t m_scrollId;
  int16_t m_itemW, m_itemH;
  int16_t m_hSpacing = 2, m_vSpacing = 2;
  int16_t m_perLine = 1;
  uint32_t m_background = 0;
  CUIScroll* m_scroll = nullptr;
  std::vector<TShortRect> m_rects;
};

class CUISList;
typedef void (*UIListDrawFn)(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect);
typedef void (*UIListMeasureFn)(CUISList* list, uint32_t index, TShortPoint* size);

struct UIListItem {
  const char* text = nullptr;  // UTF-8, not owned
  CBitmap* icon = nullptr;     // not owned
  uint16_t flags = 0;          // bit 0 selected
  uintptr_t userData = 0;
  uintptr_t parameter = 0;
};
typedef void (*UIListFreeFn)(CUISList* list, UIListItem* item);

class CUISList : public CUIList {
  DM_DECLARE_CLASS(CUISList, CUIList)

 public:
  static constexpr uint32_t kGrowth = 32;

  CUISList(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id, uint32_t targetId,
           uint32_t scrollId, int16_t itemWidth, int16_t itemHeight);
  // Calls the free callback for every item.
  ~CUISList() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  void DrawItem(uint32_t index, CDC* dc, const TShortRect& rect) override;
  void MeasureItem(uint32_t index, TShortPoint* size) override;
  void Select(int32_t index, bool select, bool notify, bool redraw) override;
  bool IsSelected(int32_t index) override;

  virtual const char* InsertItem(const char* text, CBitmap* icon, uintptr_t userData,
                                 uintptr_t parameter, uint32_t index, bool relayout);
  virtual void DeleteItems(uint32_t first, uint32_t count, bool relayout);

  const UIListItem* GetItem(uint32_t index) const {
    return index < m_count ? &m_items[index] : nullptr;
  }
  uint32_t GetCapacity() const { return static_cast<uint32_t>(m_items.size()); }
  void SetCallbacks(UIListDrawFn draw, UIListMeasureFn measure) { m_draw = draw, m_measure = measure; }
  void SetFreeCallback(UIListFreeFn fn) { m_free = fn; }
  void SetFonts(CWideFont* font, CWideFont* bold) { m_font = font, m_bold = bold; }
  CWideFont* GetFont() const { return m_font; }
  CWideFont* GetBoldFont() const { return m_bold; }
  void SetOffsets(int16_t icon, int16_t text) { m_iconOffs = icon, m_textOffs = text; }
  // State colours as 0x00RRGGBB; a background of -1 (all bits) means none.
  void SetStateColors(int32_t state, uint32_t text, int64_t background);
  // The item state (bit 0 current, bit 1 hover, bit 2 selected).
  int32_t StateOf(uint32_t index);
  int32_t TextPixel(int32_t state) const { return m_textPixels[state & 7]; }
  int32_t BackPixel(int32_t state) const { return m_backPixels[state & 7]; }
  int16_t GetIconOffset() const { return m_iconOffs; }
  int16_t GetTextOffset() const { return m_textOffs; }

 private:
  std::vector<UIListItem> m_items;  // size = capacity
  int16_t m_iconOffs = 2, m_textOffs = 2;
  CWideFont* m_font = nullptr;
  CWideFont* m_bold = nullptr;
  uint32_t m_textColors[8] = {};
  uint32_t m_backColors[8];
  bool m_noBack[8];
  int32_t m_textPixels[8] = {};
  int32_t m_backPixels[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  UIListDrawFn m_draw;
  UIListMeasureFn m_measure;
  UIListFreeFn m_free = nullptr;
};

// Item callbacks: icon beside the text (the default), icon above wrapped text.
void DrawItemIconLeft(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect);
void MeasureItemIconLeft(CUISList* list, uint32_t index, TShortPoint* size);
void DrawItemIconAbove(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect);
void MeasureItemIconAbove(CUISList* list, uint32_t index, TShortPoint* size);
