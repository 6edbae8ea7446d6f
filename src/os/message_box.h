// Modal message boxes shown by the program outside its own interface (fatal
// start-up errors, display-mode failures).
//
// With a screen the box is the desktop's own dialog; when the desktop cannot
// show one (a failing dialog helper, an X server without its fonts) it is
// the program's own box in a small window of its own (message_window.h),
// which needs no other window of the program. Headless (DM_HEADLESS=1), or
// without a display, the caption and text go to the standard error stream
// as "MessageBox [caption] text" (end-to-end tests read it), in the second
// case followed by a line saying why the box could not be shown. The text
// is never lost.
//
// Once quit signals are caught (quit_signal.h), SIGTERM or SIGINT closes a
// box that is up, and ShowMessageBox returns (the signal's Quit event then
// ends the program); a box asked for after such a signal is not shown.
#pragma once

#include <cstdint>

namespace os {

// Kinds of box (the icon shown).
enum class MessageBoxKind : uint8_t { Error, Warning, Information };

// Shows the box and waits until it is closed (or a quit signal arrives).
// Texts are UTF-8.
void ShowMessageBox(const char* caption, const char* text, MessageBoxKind kind);

}  // namespace os
