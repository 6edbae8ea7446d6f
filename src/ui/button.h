// CUIButton: push button, check box, radio button, tab button and repeat
// button in one class. Its bitmap is a grid of frames: one column per visual
// state (picked by the state string) and one row per check state.
//
// States: 0 normal, 1 hovered, 2 pressed with the pointer outside, 3 pressed
// with the pointer inside; drawn as state 4 while DISABLED. A state string
// of up to five characters gives the column of states 0-4: a letter A-Z is
// column 0-25, a digit 1-9 column 0-8 ("AABBC": normal and hovered column 0,
// pressed column 1, disabled column 2).
//
// Clicks are reported to the target with a posted 0x12345604 (id, check row);
// AUTOREPEAT repeats it while held (first after the repeat delay, then every
// interval, ticks 0x12345605 posted to itself), DBLCLICK reports a click that
// ends a double click as 0x12345607, and every state change is reported as
// 0x12345606 (new, old).
//
// The bitmap comes from the resource cache through the loader and is given
// back by the type's release function; a button made by code does not own it.
#pragma once

#include <cstdint>

#include "ui/control.h"

class CBitmap;

constexpr uint32_t kBtnAutoRepeat = 0x1000000;
constexpr uint32_t kBtnToggle = 0x2000000;
constexpr uint32_t kBtnMoveToHead = 0x4000000;
constexpr uint32_t kBtnDblClick = 0x8000000;
constexpr uint32_t kBtnTriState = 0x10000000;
constexpr uint32_t kBtnAutoTextOffset = 0x20000000;

// Columns of the five states from a state string (null: all column 0);
// answers the number of columns (largest used + 1).
int32_t UIParseStateString(const char* text, uint8_t columns[5]);

class CUIButton : public CUIControl {
  DM_DECLARE_CLASS(CUIButton, CUIControl)

 public:
  CUIButton(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
            uint32_t targetId);
  ~CUIButton() override;

  // The frame of the current state and check row at the top-left corner.
  void Paint(CDC* dc, const TShortRect& clip) override;
  bool HitTest(TShortPoint point) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // row modulo rows becomes the check row; redraws when asked and changed.
  virtual void SetCheck(int32_t row, bool redraw);

  // The transparent colour is the bitmap's pixel at (x, y) (-1 outside);
  // frames are the bitmap cut by the state string's columns and `rows`. An
  // empty rect takes the frame size. Without a bitmap the button draws
  // nothing and is hit everywhere inside its rect.
  void SetImage(CBitmap* bitmap, int32_t x, int32_t y, const char* states, int32_t rows);

  int32_t GetCheck() const { return m_check; }
  int32_t GetState() const { return m_state; }
  int32_t GetRows() const { return m_rows; }
  int16_t GetFrameWidth() const { return m_frameW; }
  int16_t GetFrameHeight() const { return m_frameH; }
  int32_t GetTransparent() const { return m_transparent; }
  CBitmap* GetBitmap() const { return m_bitmap; }
  // Column of a state (4 = disabled).
  int32_t GetStateColumn(int32_t state) const { return m_columns[state]; }
  void SetRepeatTimes(uint32_t delay, uint32_t interval) {
    m_repeatDelay = delay, m_repeatInterval = interval;
  }

 protected:
  // The column drawn now (state 4 while DISABLED).
  int32_t CurrentColumn();
  void SetState(int32_t state);

  int32_t m_state = 0;
  uint8_t m_columns[5] = {};
  CBitmap* m_bitmap = nullptr;
  int32_t m_transparent = -1;
  int16_t m_frameW = 0;
  int16_t m_frameH = 0;
  uint32_t m_repeatDelay = 1000;
  uint32_t m_repeatInterval = 300;
  uint32_t m_repeatCounter = 0;
  bool m_double = false;
  bool m_releasing = false;
  int32_t m_rows = 1;
  int32_t m_check = 0;
};
