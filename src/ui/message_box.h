// Message boxes: a template dialog shown over everything else while a
// nested message loop runs, ended by the first control notification that
// reaches it (its sender's id is the result) or by a key the caller's key
// callback accepts. Templates: "MenuIni/TransErr.ini" (text control 666) and
// "menuini/okmsgbox.ini" (text control 4098). A box template must hold no
// close buttons; the box is ended only by RunModalMessageBox.
//
// The loop runs one pass of the system pump at a time (CSystem::Pump), the
// idle callback between passes: callers must expect re-entry from the
// window messages dispatched meanwhile.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

class CDesktop;
struct UIControlType;

// Key callback: (virtual key, extra value of the key event) -> result, or
// -1 to let the key go on.
typedef int32_t (*UIMessageBoxKeyFn)(uint32_t key, uintptr_t extra);
// Runs between passes of the pump.
typedef void (*UIMessageBoxIdleFn)(void* context);

// Nonzero while a message box is open (the editor reads it).
extern int32_t g_uiModalMessageBox;

class CUIMessageBox : public CUITemplateDlg {
 public:
  DM_DECLARE_KIND(CUIMessageBox, CUITemplateDlg)

  CUIMessageBox(CWindow* parent, UIMessageBoxKeyFn keys);

  // A control notification stores its sender's id as the result.
  int32_t OnMessage(HeapMessage* msg) override;
  // A released key goes to the key callback first while no result is set.
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  // Makes itself MODAL, then creates as a template dialog.
  void OnCreate() override;

  int32_t GetResult() const { return m_result; }

 private:
  UIMessageBoxKeyFn m_keys;
  int32_t m_result = -1;
};

// Shows `text` (UTF-8) in the text control `textId` of the template and
// answers the id of the control clicked, the key callback's result, or -1
// when the application quits. A template that cannot be loaded is logged
// and answers -1 at once.
int32_t RunModalMessageBox(CDesktop* desktop, const char* templatePath, const char* text,
                           uint32_t textId, UIMessageBoxIdleFn idle, void* idleContext,
                           const UIControlType* registry, UIMessageBoxKeyFn keys);
