/*
 * Prints the state of the recognised controls in the game's upper bar. Describe turns a control
 * into a type, a shown flag and a text, testing its condition against the current HUD view.
 * PrintHudSummary walks the bar's children, prints that line and adds detail lines for queue rows
 * and health bars.
 */
#include "game_hud.h"

#include <cstdio>
#include <string>

#include "game/hud/combiner.h"
#include "game/hud/info_controls.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/queue_row.h"
#include "game/hud/selection_info.h"
#include "game/hud/small_controls.h"
#include "game/hud/user_input.h"
#include "game/shell/game.h"
#include "ui/control.h"
#include "ui/text_w.h"

namespace {

bool Visible(CWindow* w) { return (w->GetStyle() & kUiVisible) != 0; }

// The type, whether it draws now, and its text ("-" without one).
struct HudLine {
  const char* type = nullptr;
  bool shown = false;
  std::string text = "-";
};

// Tries the known control classes in turn. A window of none of them keeps a null type, which tells
// the caller to skip it.
HudLine Describe(CWindow* w) {
  HudLine l;
  const HudView view = CurrentHudView();
  if (auto* c = KindOf<CZNUISelectionName>(w)) {
    l = {"SelectionName", c->Condition().TestWith(view), c->GetTextUtf8()};
  } else if (auto* c = KindOf<CZNUISelectionHealthText>(w)) {
    l = {"SelectionHealthText", c->Condition().TestWith(view), c->GetTextUtf8()};
  } else if (auto* c = KindOf<CZNUISelectionHealth>(w)) {
    l = {"SelectionHealth", c->Condition().TestWith(view), "-"};
  } else if (auto* c = KindOf<CZNUIInfobarText>(w)) {
    const bool shown = c->Condition().TestWith(view);
    // The value script runs only when the condition holds for this view; otherwise the text is
    // empty rather than "-".
    l = {"InfobarText", shown, shown ? CZNUIInfobarText::RunValueScript(view, c->Condition().valueIndex) : ""};
  } else if (auto* c = KindOf<CZNUIInfobarIcon>(w)) {
    l = {"InfobarIcon", c->Condition().TestWith(view), "-"};
  } else if (auto* c = KindOf<CZNUIIcon>(w)) {
    l = {"Icon", c->IgnoresCondition() || c->Condition().TestWith(view), "-"};
  } else if (auto* c = KindOf<CZNUIThumbnail>(w)) {
    l = {"Thumbnail", c->Condition().TestWith(view), "-"};
  } else if (auto* c = KindOf<CZNUICombiner>(w)) {
    l = {"Combiner", c->Condition().TestWith(view), "-"};
  } else if (auto* c = KindOf<CZNUIQueueVisualization>(w)) {
    // A row without items counts as not shown even when RowShown() is true.
    l = {c->RowType(), c->RowShown() && !(c->GetStyle() & kUiInactive) && c->ItemCount() > 0, "-"};
  } else if (KindOf<CZNUIBrushSize>(w)) {
    l.type = "BrushSize";
  } else if (KindOf<CZNUIBmpScrollCtl>(w)) {
    l.type = "BmpScroll";
  } else if (KindOf<CZNUIPlayerComboBox>(w)) {
    l.type = "PlayerCombobox";
  }
  // A condition that holds is not enough: the control's own visible flag must be set too.
  l.shown = l.shown && Visible(w);
  return l;
}

}  // namespace

void PrintHudSummary(CZNGame* game) {
  // Without a game, its input or its upper bar, nothing is printed.
  UserInput* input = game ? game->GetInput() : nullptr;
  CZNInterfaceWnd* bar = input ? input->GetUpperBar() : nullptr;
  if (!bar) return;
  for (CWindow* w = bar->FirstChild(); w; w = w->Next()) {
    const HudLine l = Describe(w);
    if (!l.type) continue;
    std::printf("hud %d %s shown %d text \"%s\"\n", w->GetId(), l.type, l.shown ? 1 : 0, l.text.c_str());
    if (auto* row = KindOf<CZNUIQueueVisualization>(w)) {
      for (int32_t i = 0; i < row->ItemCount(); ++i) {
        const QueueVisualizationItem* it = row->ItemAt(i);
        std::printf("hud-item %d %s %d/%d number %d words %x %x %x %x\n", i, row->DescribeItem(i).c_str(), it->value,
                    it->maximum, it->number, it->words[0], it->words[1], it->words[2], it->words[3]);
      }
    }
    if (auto* health = KindOf<CZNUISelectionHealth>(w))
      std::printf("hud-health total %u current %u\n", health->Total(), health->Current());
  }
}
