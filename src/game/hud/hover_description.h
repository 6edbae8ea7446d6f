// Hover description of dialogs.
//
// A dialog binds one of its text controls (the description, usually the
// title 0x1007F) so that it describes what the pointer is over: over a
// control with a help text (CUIControl::GetHelpText) the description shows
// that text, over any other place of the dialog its resting text. The
// resting text is what the control held when it was bound, or the text last
// given with SetHoverDescriptionText. After every change of the shown text
// the two title ornaments are placed again around it
// (ArrangeTitleOrnaments).
//
// Bindings are kept per dialog in a small table of this module; they are
// view only. A dialog that binds must call UnbindHoverDescription before it
// is destroyed, and pass its mouse notifications to HoverDescriptionMouse.
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CUIControl;
class CUIDialog;

// The title ornaments the dialogs of the game and the front end place
// around their description.
constexpr uint32_t kTitleOrnamentLeft = 30190;
constexpr uint32_t kTitleOrnamentRight = 30191;

// Binds (or binds again) the text control `descriptionId` of the dialog; its
// current text becomes the resting text; the ornaments `leftId` and
// `rightId` (0: none) are then placed around it. False (nothing bound) when
// the dialog or the description control is missing.
bool BindHoverDescription(CUIDialog* dialog, uint32_t descriptionId, uint32_t leftId, uint32_t rightId);
// A new resting text (UTF-8), shown at once unless the pointer is over a
// control with a help text. Nothing when the dialog is not bound.
void SetHoverDescriptionText(CUIDialog* dialog, const char* text);
// The pointer is now over `control` (null: over no control of the dialog):
// the description shows the control's help text, else the resting text.
void UpdateHoverDescription(CUIDialog* dialog, CUIControl* control);
// The dialog's mouse notification (OnMouseNotify's code and point): the
// enter and leave codes, its own and those its controls pass on, update the
// description. Other codes are ignored.
void HoverDescriptionMouse(CUIDialog* dialog, uint32_t code, TShortPoint point);
// Forgets the dialog's binding (its destructor).
void UnbindHoverDescription(CUIDialog* dialog);
// Whether the dialog is bound, and its resting text ("" when not bound).
bool IsHoverDescriptionBound(const CUIDialog* dialog);
const char* GetHoverDescriptionRestingText(const CUIDialog* dialog);
