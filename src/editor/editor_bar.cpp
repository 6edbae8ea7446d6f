#include "editor/editor_bar.h"

#include "editor/editor_commands.h"
#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "game/hud/game_control_registry.h"
#include "ui/control.h"

int32_t CZNEditorBar::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgNotify) OnEditorCommand(static_cast<uint32_t>(msg->param1));
  return CUITemplateDlg::OnMessage(msg);
}

CZNEditorBar* CreateEditorBar(CWindow* desktop, const char* layout, int32_t top, int32_t bottom) {
  auto* bar = new CZNEditorBar(desktop);
  if (const char* err = bar->LoadLayout(layout, nullptr, nullptr, GameControlRegistry)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s: %s", layout, err);
    delete bar;
    return nullptr;
  }
  bar->OnCreate();
  const TShortRect d = desktop->Rect();
  bar->SetRect(TShortRect{d.left, int16_t(top), d.right, int16_t(bottom)}, true, true);
  bar->ModifyStyle(kUiVisible, 0, true);
  return bar;
}
