// Modal message boxes shown by the program outside its own interface (fatal
// start-up errors, display-mode failures).
//
// With a screen the box is the desktop's own dialog. Headless, or when no
// dialog can be shown, the caption and text go to the standard error stream
// as one line "MessageBox [caption] text", which end-to-end tests read.
#pragma once

#include <cstdint>

namespace os {

// Kinds of box (the icon shown).
enum class MessageBoxKind : uint8_t { Error, Warning, Information };

// Shows the box and waits until it is closed. Texts are UTF-8.
void ShowMessageBox(const char* caption, const char* text, MessageBoxKind kind);

}  // namespace os
