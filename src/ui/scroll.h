// CUIScroll: the scroll bar. A thumb image moves along the control between
// the track's ends; separate back and forward buttons (reached by id) step
// by a line, clicks on the bar step by a page (repeating while held with
// AUTOREPEAT), and the thumb can be dragged. Every change is reported to the
// target (p1 new position, p2 old position): 0x23432301 page step,
// 0x23432302 line step or repeat, 0x23432303 thumb dragged, 0x23432304 thumb
// released. With AUTOMOVE the bar takes the new position itself; otherwise
// its owner calls SetPos. AUTODISABLE / AUTOHIDE disable / hide the bar, its
// buttons and its background while the range is empty.
//
// The thumb bitmap comes from the resource cache through the loader (given
// back by the type's release function); a bar made by code does not own it.
// Position arithmetic is done in 64 bits.
#pragma once

#include <cstdint>

#include "ui/control.h"

class CBitmap;

constexpr uint32_t kScrollAutoMove = 0x10000;
constexpr uint32_t kScrollAutoRepeat = 0x20000;
constexpr uint32_t kScrollAutoDisable = 0x40000;
constexpr uint32_t kScrollVertical = 0x80000;
constexpr uint32_t kScrollAutoHide = 0x100000;

constexpr uint32_t kScrollMsgPage = 0x23432301;
constexpr uint32_t kScrollMsgLine = 0x23432302;
constexpr uint32_t kScrollMsgTrack = 0x23432303;
constexpr uint32_t kScrollMsgRelease = 0x23432304;
constexpr uint32_t kScrollMsgRepeat = 0x23432315;

class CUIScroll : public CUIControl {
  DM_DECLARE_CLASS(CUIScroll, CUIControl)

 public:
  CUIScroll(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
            uint32_t targetId);
  ~CUIScroll() override;

  void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
  void SetStyle(uint32_t style, bool redraw) override;
  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // Clamps to the range and places the thumb; redraws when asked and changed.
  virtual void SetPos(int32_t position, bool redraw);

  // "BADPARAMS" without bitmap or state string.
  const char* SetThumb(uint32_t backId, uint32_t forwardId, CBitmap* thumb, int32_t x, int32_t y,
                       const char* states);
  void SetRange(int32_t minimum, int32_t maximum, int32_t page, int32_t line, bool redraw);
  void SetBackgroundId(uint32_t id) { m_backgroundId = id; }

  int32_t GetPos() const { return m_pos; }
  int32_t GetMin() const { return m_min; }
  int32_t GetMax() const { return m_max; }
  int32_t GetPage() const { return m_page; }
  int32_t GetLine() const { return m_line; }
  int16_t GetThumbPos() const { return m_thumb; }
  int16_t GetTrackStart() const { return m_trackStart; }
  int16_t GetTrackEnd() const { return m_trackEnd; }
  int32_t GetState() const { return m_state; }
  CBitmap* GetThumbBitmap() const { return m_bitmap; }
  void SetRepeatTimes(uint32_t delay, uint32_t interval) {
    m_repeatDelay = delay, m_repeatInterval = interval;
  }

 private:
  bool Vertical() { return (GetStyle() & kScrollVertical) != 0; }
  int16_t ThumbLength();
  void UpdateTrack();
  int32_t PartAt(TShortPoint point);
  // The thumb's place for a position and the position for a place, each the
  // nearest: where the track has a pixel for every position the two undo each
  // other, and a thumb that has not moved always gives its own position.
  int16_t ThumbForPosition(int32_t position);
  int32_t PositionForThumb(int32_t thumb);
  void Report(uint32_t code, int32_t position);
  void ApplyEmptyRange(CWindow* window, bool empty);
  void Hover(TShortPoint point);

  int32_t m_min = 0, m_max = 100, m_pos = 0, m_page = 10, m_line = 1;
  int16_t m_trackStart = 0, m_trackEnd = 0, m_thumb = 0;
  uint32_t m_backId = 0, m_forwardId = 0, m_backgroundId = 0;
  CBitmap* m_bitmap = nullptr;
  uint8_t m_columns[5] = {};
  int32_t m_transparent = -1;
  int16_t m_thumbW = 0;
  int32_t m_state = 0;
  int32_t m_part = 0;
  uint32_t m_repeatDelay = 1000, m_repeatInterval = 300, m_repeatCounter = 0;
  bool m_releasing = false;
};
