// Clipboard text. The SDL backend uses the system clipboard; the headless one
// keeps the text in memory. Texts hold no zero character (a text is cut at its
// first one). Invalid UTF-8 or UTF-16 units are replaced by U+FFFD. Main thread
// only.
#pragma once

#include <string>

namespace os {

// False when the clipboard refuses the text.
bool SetClipboardText(const std::string& utf8);
bool SetClipboardText16(const std::u16string& utf16);
// Empty when the clipboard holds no text.
std::string GetClipboardText();
std::u16string GetClipboardText16();
bool HasClipboardText();

// The conversions used above (also for text input events).
std::u16string Utf8ToUtf16(const char* utf8, size_t length);
std::string Utf16ToUtf8(const char16_t* utf16, size_t length);

}  // namespace os
