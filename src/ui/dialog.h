// Dialogs: CUIDialog holds controls, moves and resizes with the mouse within
// its size limits, closes with a result its parent may refuse, clicks its
// Esc and Enter buttons and can move into an operating-system window of its
// own. CUITemplateDlg builds its layout from a UI template and adds the id
// conventions of control.h: close buttons, radio groups, pages with tab
// buttons, drag zones and Tab focus order.
//
// A dialog's layout rect is its rect when it was created or last told its
// children that resizing finished; controls re-anchor relative to it while
// the dialog is resized. Deleting a dialog from one of its own handlers
// (Close) is allowed: nothing touches it afterwards.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/window.h"

class CSystem;
class CSystemWindow;
class CUIButton;
class CUITemplateReader;
struct UIControlType;

// What DetachToOSWindow needs to make the operating-system window.
struct UIOSWindowDesc {
  CSystem* system = nullptr;   // makes the main window (CreateMainWindow)
  const char* title = nullptr;
  TShortRect rect{0, 0, 319, 239};  // the window's drawing area on the screen
};

class CUIDialog : public CWindow {
  DM_DECLARE_CLASS(CUIDialog, CWindow)

 public:
  CUIDialog(CWindow* parent, const TShortRect* rect, uint32_t style);
  // Writes 0 through the watcher, closes an OS window of its own.
  ~CUIDialog() override;

  // Re-anchors the children (when they move) before taking the rect.
  void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) override;
  CWindow* GetCursorAt(TShortPoint point, CCursor** cursor) override;
  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;

  // Makes the dialog live: layout rect, children anchored, modal and focus,
  // created flag.
  virtual void OnCreate();
  // The resize by code is finished: new layout rect, children re-anchored.
  virtual void OnResized();
  // Closes with `result` unless the parent answers 0x2DFBDFD nonzero (that
  // answer is returned and the dialog stays). The dialog is deleted.
  virtual int32_t Close(int32_t result);
  // Moves the dialog into a new OS window with its own desktop.
  // "BADPARAMS" for a null description; "NOTENOUGHMEM" when the window or
  // desktop cannot be made, the dialog then staying under its parent.
  virtual const char* DetachToOSWindow(const UIOSWindowDesc* desc);
  // Mask of the drag zone under a point (1 left, 2 right, 4 top, 8 bottom,
  // 21 move); 0 here.
  virtual uint32_t GetDragZone(TShortPoint point);
  virtual void ModifyChildStyle(uint32_t id, uint32_t set, uint32_t clear, bool redraw);
  // The child with that id as that class (KindOf), or null.
  virtual CWindow* FindChild(int32_t id, const char* className);
  using CWindow::FindChild;
  template <class T>
  T* FindChildAs(uint32_t id) {
    return KindOf<T>(FindChild(static_cast<int32_t>(id), T::s_className));
  }

  // The button of an id as a CUIButton, made to report a click (posted
  // 0x12345604 with the id to its target). False when there is none.
  bool ClickButton(uint32_t id);

  const TShortRect& GetLayoutRect() const { return m_layout; }
  void SetSizeLimits(int16_t minW, int16_t minH, int16_t maxW, int16_t maxH) {
    m_minW = minW, m_minH = minH, m_maxW = maxW, m_maxH = maxH;
  }
  void SetFocusId(uint32_t id) { m_focusId = id; }
  void SetEscId(uint32_t id) { m_escId = id; }
  void SetEnterId(uint32_t id) { m_enterId = id; }
  uint32_t GetEscId() const { return m_escId; }
  uint32_t GetEnterId() const { return m_enterId; }
  uint32_t GetFocusId() const { return m_focusId; }
  // The variable is cleared when the dialog is destroyed.
  void SetWatcher(int32_t* watcher) { m_watcher = watcher; }
  uint32_t GetActiveZone() const { return m_zone; }
  CSystemWindow* GetOSWindow() const { return m_osWindow; }

 protected:
  void DragTo(TShortPoint point);

  TShortRect m_layout;
  uint32_t m_zone = 0;
  int32_t* m_watcher = nullptr;
  uint32_t m_focusId = 0;
  uint32_t m_escId = 0;
  uint32_t m_enterId = 0;
  int16_t m_minW = 0, m_minH = 0, m_maxW = 0, m_maxH = 0;
  TShortPoint m_dragPoint{0, 0};
  CSystemWindow* m_osWindow = nullptr;
};

// Places the two title ornaments (left required, right optional) 20 pixels
// beyond the drawn title text, centred on the title's line, and re-anchors
// them. False when the dialog, the title (a CUITextW) or the left ornament
// is missing.
bool ArrangeTitleOrnaments(CUIDialog* dialog, uint32_t titleId, uint32_t leftId,
                           uint32_t rightId);

class CUITemplateDlg : public CUIDialog {
 public:
  // Its own identity for IsKindOf, but it answers the class name of
  // CUIDialog, as every dialog built from a template does.
  DM_DECLARE_KIND(CUITemplateDlg, CUIDialog)

  explicit CUITemplateDlg(CWindow* parent);

  int32_t OnMessage(HeapMessage* msg) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnCreate() override;
  uint32_t GetDragZone(TShortPoint point) override;

  // UICreateControls with the dialog as root and no failure callback.
  virtual const char* CreateControls(CUITemplateReader* reader, const UIControlType* registry);
  // Loads a template file (root and parameter names derived from the path
  // when null) and builds it into the dialog. "BADPARAMS" for an empty
  // path; the ini loader's error; the creation's error.
  virtual const char* LoadLayout(const char* path, const char* root, const char* params,
                                 const UIControlType* registry);

  void SelectPage(uint32_t page);
  // Low byte of the id of the first checked button of the group, or -1.
  int32_t GetRadioValue(uint32_t id);
  void SetRadioValue(uint32_t groupId, uint32_t value);
  // Moves the focus to the next tab stop after the focus window.
  void NextTabStop();
  uint32_t GetCurrentPage() const { return m_page; }

 private:
  // The title text (child 0x1007F, up to 256 characters) to the OS window.
  void CopyTitle();
  uint32_t m_page = 0;
};
