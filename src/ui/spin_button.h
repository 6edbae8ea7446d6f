// CUISpinButton: the up/down arrow pair beside a number field. A press on
// the upper (lower) half, as the opaque pixels of the up (down) image say,
// sends +1 (-1) to the target as 0x1A000000; holding it repeats every 200 ms
// (ticks 0x1A000001 to itself) with steps step / 100 +- 1 while the step
// doubles (it stops doubling at 0x40000000, so it never turns negative);
// dragging while pressed sends the distance moved (up and left positive).
// The three images come from the resource cache through the loader and are
// given back by the type's release function. Class tests answer as
// CUIControl.
#pragma once

#include <cstdint>

#include "ui/control.h"

class CBitmap;

constexpr uint32_t kSpinMsgRepeat = 0x1A000001;

class CUISpinButton : public CUIControl {
 public:
  DM_DECLARE_KIND(CUISpinButton, CUIControl)
  static constexpr uint32_t kRepeatMs = 200;
  static constexpr int32_t kMaxStep = 0x40000000;

  explicit CUISpinButton(CWindow* parent);
  ~CUISpinButton() override;

  void Paint(CDC* dc, const TShortRect& clip) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // The images (not owned); the key colour is a pixel value or -1.
  void SetImages(CBitmap* base, CBitmap* up, CBitmap* down, int32_t keyColor);
  CBitmap* GetBase() const { return m_base; }
  CBitmap* GetUp() const { return m_up; }
  CBitmap* GetDown() const { return m_down; }
  int32_t GetStep() const { return m_step; }
  int32_t GetShown() const { return m_shown; }

 private:
  bool Opaque(CBitmap* image, TShortPoint point);

  int32_t m_step = 0;
  CBitmap* m_base = nullptr;
  CBitmap* m_up = nullptr;
  CBitmap* m_down = nullptr;
  TShortPoint m_last{0, 0};
  bool m_pressed = false;
  CWindow* m_previousCapture = nullptr;
  int32_t m_key = -1;
  int32_t m_shown = 0;
};
