// CUIControl: the base of every control of the UI toolkit, and the toolkit's
// shared vocabulary (style bits, message codes, control id roles).
//
// How the toolkit fits together:
//  - Every control is a CWindow (gfx/window.h) with an id, a target id that
//    receives its notifications (0: the parent), a user data word, a help
//    text and resize weights. Dialogs (dialog.h) hold controls; template
//    dialogs build them from UI template ini files through a control type
//    registry (template_reader.h).
//  - A control notifies with Notify: 0x12345604 (p1 = its id, p2 = its value)
//    to the window of its target id, else its parent. Input events and
//    messages a control does not handle climb to its parent with the code
//    raised by 0x8000 (0x111 arrives as 0x8111), so a dialog sees what its
//    controls do not take.
//  - Layout: when a dialog is created or its resize finishes it sends
//    0x2DFBDFB / 0x2DFBDFC and every control stores its anchor rect; while it
//    is resized it sends 0x2DFBDFA and each control recomputes its rect from
//    the anchor and its weights, so a long drag never accumulates rounding.
//
// Message parameters are pointer-sized: 0x2DFBDFA carries two rect pointers,
// and the control query 0x2867354 writes the control into the pointer-sized
// slot whose address is its p1 (a 32-bit answer cannot hold a pointer).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/window.h"

// Style bits of toolkit windows (template names in template_reader.h).
constexpr uint32_t kUiTransparent = 0x1;
constexpr uint32_t kUiVisible = 0x2;  // stored bit; templates name its inverse HIDDEN
constexpr uint32_t kUiSetCursor = 0x4;
constexpr uint32_t kUiForceCursor = 0x8;
constexpr uint32_t kUiColorUpdate = 0x10;
constexpr uint32_t kUiColorAware = 0x20;
constexpr uint32_t kUiInactive = 0x100;   // transparent to the mouse
constexpr uint32_t kUiDisabled = 0x200;
constexpr uint32_t kUiTabStop = 0x400;
constexpr uint32_t kUiModal = 0x400;      // the same bit, on dialogs
constexpr uint32_t kUiOwnOSWindow = 0x800;
constexpr uint32_t kUiCreated = 0x1000;
constexpr uint32_t kUiHiddenByPage = 0x8000;

// Message codes of the toolkit.
constexpr uint32_t kUiMsgNotify = 0x12345604;         // p1 sender id, p2 sender value
constexpr uint32_t kUiMsgButtonRepeat = 0x12345605;   // p1 repeat counter
constexpr uint32_t kUiMsgButtonState = 0x12345606;    // p1 new state, p2 old state
constexpr uint32_t kUiMsgButtonDouble = 0x12345607;   // p1 id, p2 check row
constexpr uint32_t kUiMsgParentResized = 0x2DFBDFA;   // p1 TShortRect* new rect, p2 TShortRect* layout rect
constexpr uint32_t kUiMsgParentCreated = 0x2DFBDFB;
constexpr uint32_t kUiMsgResizeFinished = 0x2DFBDFC;
constexpr uint32_t kUiMsgDialogClosing = 0x2DFBDFD;   // p1 result; nonzero answer keeps the dialog
constexpr uint32_t kUiMsgControlQuery = 0x2867354;    // p1 address of a CUIControl* slot to fill
constexpr uint32_t kUiMsgTextChanged = 0x2BABDE1;
constexpr uint32_t kUiMsgTextEnter = 0x2BABDE4;
// Added to a code climbing to the parent.
constexpr uint32_t kUiPassedOn = 0x8000;

// Input codes as the toolkit reads them (mouse: OnMouseNotify, keys: OnNotify
// with value1 = virtual key, value2 = character).
constexpr uint32_t kUiMouseMove = 0x101;
constexpr uint32_t kUiLDown = 0x111;
constexpr uint32_t kUiLUp = 0x112;
constexpr uint32_t kUiLDouble = 0x113;
constexpr uint32_t kUiKeyDown = 0x201;
constexpr uint32_t kUiKeyUp = 0x202;
constexpr uint32_t kUiChar = 0x203;

// Control id roles.
constexpr uint32_t kUiIdTitle = 0x1007F;
constexpr uint32_t kUiIdCloseFirst = 0x10080;
constexpr uint32_t kUiIdCloseLast = 0x100FF;
constexpr uint32_t kUiIdDragFirst = 0x10001;
constexpr uint32_t kUiIdDragLast = 0x10015;
constexpr uint32_t kUiIdLeftOrnament = 0x75EE;
constexpr uint32_t kUiIdRightOrnament = 0x75EF;

class CUIControl;
// Release function of a control type: gives back what its loader acquired.
typedef void (*UIReleaseFn)(CUIControl* control);

// While nonzero, Notify drops every posted notification (delay other than
// -1); sent ones still go out. Editors set it while filling controls.
extern int32_t UINotifyMute;

class CUIControl : public CWindow {
  DM_DECLARE_CLASS(CUIControl, CWindow)

 public:
  // A child of `parent` (its first child); a null rect gives (1, 1, 0, 0).
  // Weights start (0, 0, 1) both ways; the anchor rect is the rect given.
  CUIControl(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
             uint32_t targetId, UIReleaseFn release);
  // Frees the help text and runs the release callback (when a derived class
  // has not run it already), then the window teardown.
  ~CUIControl() override;

  int32_t GetId() override { return static_cast<int32_t>(m_id); }
  // INACTIVE never hits; otherwise the window rule.
  bool HitTest(TShortPoint point) override;
  // Layout codes and the control query (see above); anything else climbs to
  // the parent as code + 0x8000 and answers 0.
  int32_t OnMessage(HeapMessage* msg) override;
  // Keys and mouse events climb to the parent with code + 0x8000.
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  virtual const char* GetHelpText();
  // Replaces the help text by an owned copy (null clears it).
  virtual void SetHelpText(const char* text);
  // Delivers a message on behalf of the control to the window of `targetId`
  // (searched among its children, then its parent's), else its parent.
  // delay -1 sends at once and answers the receiver's answer; any other
  // delay posts (dropped while UINotifyMute is set) and answers 0.
  virtual int32_t Notify(uint32_t targetId, uint32_t code, uintptr_t p1, uintptr_t p2,
                         int32_t delay);

  // Notify(target id, 0x12345604, id, value, 0): the common click report.
  void NotifyTarget(uint32_t code, uintptr_t p1, uintptr_t p2) {
    Notify(m_targetId, code, p1, p2, 0);
  }

  void SetId(uint32_t id) { m_id = id; }
  uint32_t GetTargetId() const { return m_targetId; }
  void SetTargetId(uint32_t id) { m_targetId = id; }
  uint32_t GetUserData() const { return m_userData; }
  void SetUserData(uint32_t data) { m_userData = data; }
  // Weights: share of a parent size change that moves the near edge, widens
  // the control, stays beyond it. Each sum should be nonzero; a zero sum
  // gives the control no share of the change.
  void SetHAlign(int16_t before, int16_t size, int16_t after) {
    m_hAlign[0] = before, m_hAlign[1] = size, m_hAlign[2] = after;
  }
  void SetVAlign(int16_t before, int16_t size, int16_t after) {
    m_vAlign[0] = before, m_vAlign[1] = size, m_vAlign[2] = after;
  }
  const int16_t* GetHAlign() const { return m_hAlign; }
  const int16_t* GetVAlign() const { return m_vAlign; }
  const TShortRect& GetAnchorRect() const { return m_anchor; }
  void SetAnchorRect(const TShortRect& rect) { m_anchor = rect; }
  void SetReleaseCallback(UIReleaseFn release) { m_release = release; }
  UIReleaseFn GetReleaseCallback() const { return m_release; }

 protected:
  // Calls the release callback once; derived destructors call it first so
  // that the callback still sees their fields.
  void RunRelease();
  // The new rect for a parent resize (see control.cpp).
  TShortRect Reanchor(const TShortRect& newParent, const TShortRect& layout) const;

 private:
  uint32_t m_id;
  uint32_t m_targetId;
  uint32_t m_userData = 0;
  int16_t m_hAlign[3] = {0, 0, 1};
  int16_t m_vAlign[3] = {0, 0, 1};
  TShortRect m_anchor;
  UIReleaseFn m_release;
  char* m_helpText = nullptr;
};

// Sends a toolkit message from `from` to `to` and answers the receiver's
// answer: through the window message queue when there is one, else by a
// direct call with a message record built here.
int32_t UISendMessage(CWindow* from, CWindow* to, uint32_t code, uintptr_t p1, uintptr_t p2);
// Calls window->OnMessage with a record of `code` and the parameters.
int32_t UIDeliver(CWindow* window, uint32_t code, uintptr_t p1, uintptr_t p2);
