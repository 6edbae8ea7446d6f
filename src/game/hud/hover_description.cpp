/*
 * Keeps a list of dialogs, each with the text control that describes what the pointer is over, and
 * rewrites that control as the pointer moves. Mouse codes go from HoverDescriptionMouse through
 * DescribedControl, which looks for a control with a help text, to UpdateHoverDescription and
 * finally Show, which writes the text and places the ornaments again. A dialog has to be bound
 * first; for an unbound one the other calls change nothing.
 */
#include "game/hud/hover_description.h"

#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/dialog.h"
#include "ui/text_w.h"

namespace {

struct HoverBinding {
  CUIDialog* dialog = nullptr;
  uint32_t descriptionId = 0;
  uint32_t leftId = 0;
  uint32_t rightId = 0;
  std::string resting;
  // The text on show (the resting text or a control's help text), so that
  // the control is rewritten only when it changes.
  std::string shown;
};

// Few dialogs are open at a time; a plain list is enough.
std::vector<HoverBinding>& Bindings() {
  static std::vector<HoverBinding> bindings;
  return bindings;
}

// The result points into the vector, so it is valid only until the next binding is added or
// removed.
HoverBinding* Find(const CUIDialog* dialog) {
  for (HoverBinding& b : Bindings())
    if (b.dialog == dialog) return &b;
  return nullptr;
}

void Show(HoverBinding* b, const std::string& text) {
  CUITextW* description = b->dialog->FindChildAs<CUITextW>(b->descriptionId);
  if (!description) return;
  if (description->GetTextUtf8() != text) description->SetText(text.c_str(), true);
  b->shown = text;
  ArrangeTitleOrnaments(b->dialog, b->descriptionId, b->leftId, b->rightId);
}

// The control under the pointer that describes itself: the hover window or
// its nearest parent inside the dialog with a non-empty help text.
CUIControl* DescribedControl(CUIDialog* dialog, TShortPoint point) {
  CDesktop* desktop = dialog->Desktop();
  CWindow* w = desktop ? desktop->GetHoverWindow() : nullptr;
  // Without a hover window the point itself is used to find a starting window. The walk up stops
  // at the dialog, whose own help text is not considered.
  if (!w) w = dialog->ChildFromPoint(point);
  for (; w && w != dialog; w = w->Parent()) {
    CUIControl* c = KindOf<CUIControl>(w);
    const char* help = c ? c->GetHelpText() : nullptr;
    if (help && *help) return c;
  }
  return nullptr;
}

}  // namespace

bool BindHoverDescription(CUIDialog* dialog, uint32_t descriptionId, uint32_t leftId, uint32_t rightId) {
  if (!dialog) return false;
  CUITextW* description = dialog->FindChildAs<CUITextW>(descriptionId);
  if (!description) return false;
  HoverBinding* b = Find(dialog);
  if (!b) {
    Bindings().push_back(HoverBinding{});
    b = &Bindings().back();
    b->dialog = dialog;
  }
  b->descriptionId = descriptionId;
  b->leftId = leftId;
  b->rightId = rightId;
  b->resting = description->GetTextUtf8();
  b->shown = b->resting;
  ArrangeTitleOrnaments(dialog, descriptionId, leftId, rightId);
  return true;
}

void SetHoverDescriptionText(CUIDialog* dialog, const char* text) {
  HoverBinding* b = Find(dialog);
  if (!b) return;
  // Taken before resting is overwritten: if a control's help is on show, only the stored text
  // changes, and it appears once the pointer leaves that control.
  const bool resting = b->shown == b->resting;
  b->resting = text ? text : "";
  if (resting) Show(b, b->resting);
}

void UpdateHoverDescription(CUIDialog* dialog, CUIControl* control) {
  HoverBinding* b = Find(dialog);
  if (!b) return;
  const char* help = control ? control->GetHelpText() : nullptr;
  Show(b, help && *help ? std::string(help) : b->resting);
}

void HoverDescriptionMouse(CUIDialog* dialog, uint32_t code, TShortPoint point) {
  if (!dialog || !Find(dialog)) return;
  switch (code) {
    case kMouseEnter + kUiPassedOn:
      UpdateHoverDescription(dialog, DescribedControl(dialog, point));
      return;
    case kMouseEnter:
    case kMouseLeave:
    case kMouseLeave + kUiPassedOn:
      // The pointer is on the bare dialog or has left a control, so the resting text returns.
      UpdateHoverDescription(dialog, nullptr);
      return;
    default:
      return;
  }
}

void UnbindHoverDescription(CUIDialog* dialog) {
  std::vector<HoverBinding>& all = Bindings();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].dialog == dialog) {
      all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

bool IsHoverDescriptionBound(const CUIDialog* dialog) { return Find(dialog) != nullptr; }

// The result points into the binding's own string: copy it if it is needed beyond the next bind,
// unbind or change of the resting text.
const char* GetHoverDescriptionRestingText(const CUIDialog* dialog) {
  const HoverBinding* b = Find(dialog);
  return b ? b->resting.c_str() : "";
}
