/*
 * Turns clicks in the editor's bars into commands and mouse movement into help text. Button
 * notifications go to OnEditorCommand, hover changes go to the game's help line, and both are then
 * passed on to the base dialog.
 */
#include "editor/editor_bar.h"

#include <string>

#include "editor/editor_commands.h"
#include "foundation/log.h"
#include "foundation/message_heap.h"
#include "foundation/translation_table.h"
#include "game/hud/console.h"
#include "gfx/desktop.h"
#include "text/language.h"
#include "game/hud/game_control_registry.h"
#include "ui/control.h"

int32_t CZNEditorBar::OnMessage(HeapMessage* msg) {
  // The notification's first parameter is the command id itself, so the ids in the layout must
  // match those in OnEditorCommand.
  if (msg->id == kUiMsgNotify) OnEditorCommand(static_cast<uint32_t>(msg->param1));
  return CUITemplateDlg::OnMessage(msg);
}

void CZNEditorBar::OnMouseNotify(uint32_t code, TShortPoint point) {
  const bool move = code == (kUiMouseMove | kUiPassedOn);
  const bool leave = code == kMouseLeave || code == (kMouseLeave | kUiPassedOn);
  if (move || leave) {
    std::string text;
    if (move) {
      CDesktop* desktop = Desktop();
      // Climbs from the hovered window towards the bar and takes the first non-empty help text, so
      // a part without its own text shows that of its container. With none found, the text stays
      // empty and clears the line.
      for (CWindow* w = desktop ? desktop->GetHoverWindow() : nullptr; w && w != this; w = w->Parent()) {
        CUIControl* c = KindOf<CUIControl>(w);
        const char* help = c ? c->GetHelpText() : nullptr;
        if (!help || !*help) continue;
        text = g_gameTranslation ? g_gameTranslation->Translate(help) : std::string(help);
        if (text.size() > 511) text.resize(511);
        break;
      }
    }
    CZNTextLine* line = GetGameHelpLine();
    // Set only on a real change, since this runs on every mouse move passed on.
    if (line && text != (line->GetText() ? line->GetText() : "")) line->SetText(text.c_str());
  }
  CUITemplateDlg::OnMouseNotify(code, point);
}

CZNEditorBar* CreateEditorBar(CWindow* desktop, const char* layout, int32_t top, int32_t bottom) {
  auto* bar = new CZNEditorBar(desktop);
  if (const char* err = bar->LoadLayout(layout, nullptr, nullptr, GameControlRegistry)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s: %s", layout, err);
    // The bar is not yet shown or given its place, so it can simply be deleted.
    delete bar;
    return nullptr;
  }
  bar->OnCreate();
  const TShortRect d = desktop->Rect();
  bar->SetRect(TShortRect{d.left, int16_t(top), d.right, int16_t(bottom)}, true, true);
  bar->ModifyStyle(kUiVisible, 0, true);
  return bar;
}
