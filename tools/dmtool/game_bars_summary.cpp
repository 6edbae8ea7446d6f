/*
 * Prints the state of the game screen's bars as text, reading it from the game's input controller.
 * When the game, its controller or one of the three bars is absent nothing is printed at all, so a
 * run without a game screen has none of these lines. PrintPanel writes an unfinished line that the
 * caller ends, which lets the command bar append its button count.
 */
#include "game_bars_summary.h"

#include <cstdio>

#include "game/hud/cmd_interface.h"
#include "game/hud/empty_selection_menu.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "ui/button.h"
#include "ui/control.h"

namespace {

int Visible(CWindow* w) { return w && (w->GetStyle() & kUiVisible) ? 1 : 0; }

void PrintPanel(const char* name, CZNInterfaceWnd* bar) {
  std::printf("bar %s visible %d shown %d fade %d", name, Visible(bar), bar->IsShown() ? 1 : 0, bar->GetFadeLevel());
}

}  // namespace

void PrintBarsSummary(CZNGame* game) {
  UserInput* input = game ? game->GetInput() : nullptr;
  if (!input || !input->GetUpperBar() || !input->GetCommandBar() || !input->GetEmptyBar()) return;
  const CZNScriptClass* barClass = input->GetBarClass();
  std::printf("bars shown %d class %s\n", input->AreBarsShown() ? 1 : 0,
              barClass ? barClass->GetId().c_str() : "none");
  PrintPanel("upper", input->GetUpperBar());
  std::printf("\n");
  CZNCmdInterface* bar = input->GetCommandBar();
  PrintPanel("command", bar);
  std::printf(" buttons %u\n", bar->GetButtonCount());
  std::printf("bar empty visible %d\n", Visible(input->GetEmptyBar()));
  for (uint32_t i = 0; i < bar->GetButtonCount(); ++i) {
    CUIButton* b = bar->GetButton(i);
    const TUCmdInfo* info = bar->GetCommand(i);
    // Skipped slots still count in the button total above, so that number can exceed the lines
    // printed.
    if (!b || !info) continue;
    const TShortRect& r = b->Rect();
    std::printf("button %u %s disabled %d rect %d %d %d %d\n", i, info->name.c_str(),
                (b->GetStyle() & kUiDisabled) ? 1 : 0, r.left, r.top, r.right, r.bottom);
  }
  CZNCmdBase* pending = input->GetPendingCommand();
  if (!pending) {
    // A command-bar order without a description falls to the last branch and prints its class
    // alone.
    std::printf("pending none\n");
  } else if (auto* ui = KindOf<CZNCmdUI>(pending); ui && ui->info) {
    std::printf("pending %s %s\n", pending->GetClassName(), ui->info->name.c_str());
  } else {
    std::printf("pending %s\n", pending->GetClassName());
  }
}
