// CZNInterfaceWnd: the base of the bars of the game screen (the upper bar,
// the command bar, the empty-selection bar).
//
// A panel is a template dialog built with the game's control type registry
// (game_control_registry.h). On top of the dialog it
//  - keeps a chain of periodic update messages (0x17050001, every update
//    period) that reach its controls only while the panel is shown, and
//    passes every other in-game code 0x17050000..0x170500FF to each control;
//  - fades: Show and Hide start a 256 ms fade (one level per millisecond of
//    the desktop clock) that PaintOverlay applies by darkening the frame's
//    5-5-5 pixels in place, advancing at most once per desktop paint pass;
//  - puts the help text of the control under the pointer into the game's
//    help line, and opens the "UpperInterfaceHelp" topic on a right click
//    that comes more than 500 ms after the pointer entered the panel.
// Hide works only on a panel with INACTIVE (0x100): the controller gives
// that style to the bars that auto-hide.
//
// Keys (OnNotify 0x201..0x205) go to every control; nothing climbs to the
// parent. Main thread only.
#pragma once

#include <cstdint>

#include "game/gameplay/interface_events.h"
#include "ui/dialog.h"

class CBitmap;
class CUIControl;

// The in-game message codes of a panel: game/gameplay/interface_events.h.

// Mouse codes a panel reads besides the toolkit's.
enum : uint32_t {
  kPanelMouseRDown = 0x121,
  kPanelMouseRUp = 0x122,
};

// Darkens every 16-bit pixel of `rect` (device coordinates, cut to the
// bitmap) field by field as a 5-5-5 pixel: each of the three 5-bit fields
// becomes field * level >> 8 and bit 15 is cleared. Level 0..256; 16-bit
// bitmaps only (others are left alone).
void FadeRect555(CBitmap* bitmap, const TShortRect& rect, int32_t level);

class CZNInterfaceWnd : public CUITemplateDlg {
 public:
  DM_DECLARE_CLASS(CZNInterfaceWnd, CUITemplateDlg)

  static constexpr uint32_t kHelpDelayMs = 500;
  static constexpr int32_t kFullLevel = 256;

  // A child of `parent`; with a template file, its layout is loaded with
  // the game control type registry (a template that fails leaves an empty
  // panel, logged). Shown, not fading, level 0, update period 200 ms.
  CZNInterfaceWnd(CWindow* parent, const char* templateFile);
  ~CZNInterfaceWnd() override;

  // Draws nothing of its own.
  void Paint(CDC* dc, const TShortRect& clip) override;
  // The fade (see the file note).
  void PaintOverlay(CDC* dc, const TShortRect& clip) override;
  void PaintChildren(CDC* dc, const TShortRect& clip) override;
  // The update chain and the fan-out of the in-game codes; everything else
  // goes to the template dialog.
  int32_t OnMessage(HeapMessage* msg) override;
  // Key and focus codes 0x201..0x205 to every control, first to last;
  // other codes are dropped.
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  // Help line and right-click help; nothing is passed on.
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Cancels a pending update message, creates the dialog, shows or hides
  // every control and the panel as `shown` says, starts the update chain.
  void OnCreate() override;

  // Does nothing here; the command bar greys its buttons.
  virtual void SetInputDisabled(int32_t flag);

  // Starts a fade in (see the file note); nothing when already shown.
  void Show();
  // Starts a fade out; only when shown and the panel has INACTIVE.
  void Hide();
  // More than 500 ms since the pointer last entered the panel or a control.
  bool IsHelpReady() const;
  // The help line shows the control's help text when the control is the
  // desktop's hovered window (the empty text when it has none).
  void RefreshHoverHelp(CUIControl* control);

  // Sends the message to every control, first child to last.
  void SendToControls(uint32_t code, uintptr_t p1, uintptr_t p2);

  bool IsShown() const { return m_shown != 0; }
  bool IsFading() const { return m_fading != 0; }
  int32_t GetFadeLevel() const { return m_fadeLevel; }
  uint32_t GetUpdatePeriod() const { return m_updatePeriod; }
  void SetUpdatePeriod(uint32_t ms) { m_updatePeriod = ms; }
  uint32_t GetLastEnterTime() const { return m_lastEnterTime; }

 protected:
  // The desktop clock (0 without a desktop or system object).
  uint32_t Now() const;
  // The visible bit of every control; with `refresh` each is sent
  // 0x17050001 at once.
  void SetControlsVisible(bool visible, bool refresh);

  int32_t m_shown = 1;
  int32_t m_fading = 0;
  uint32_t m_updatePeriod = 200;
  // A new panel is shown and still, drawn at full brightness: its level is
  // 256, so that a first Hide darkens it over the whole 256 ms.
  int32_t m_fadeLevel = kFullLevel;
  int32_t m_fadeStartLevel = 0;
  uint32_t m_fadeStartTime = 0;
  uint32_t m_lastFadePass = 0;
  uint32_t m_lastEnterTime = 0;
};
