// The editor's command bar and info bar: template dialogs whose button
// notifications are the editor's commands (editor_commands.h) and whose
// hovered controls show their help text on the game's help line.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

class CZNEditorBar : public CUITemplateDlg {
 public:
  explicit CZNEditorBar(CWindow* parent) : CUITemplateDlg(parent) {}
  int32_t OnMessage(HeapMessage* msg) override;
  // The hovered control's help text (translated) on the game's help line;
  // an empty line when the mouse leaves.
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
};

// Builds a bar from `layout` with the game control registry, spanning the
// desktop's width from row `top` to row `bottom`, shown. Null (logged) when
// the layout cannot be built.
CZNEditorBar* CreateEditorBar(CWindow* desktop, const char* layout, int32_t top, int32_t bottom);
