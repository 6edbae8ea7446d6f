// Keyboard and mouse lines of dmtool's event files, shared by every command
// that plays input into a headless desktop (`game run --commands`, the menu
// and editor event files):
//
//   key down|up VK [shift] [ctrl] [alt] [char C]
//   mouse EVENT X Y [N] [shift] [ctrl] [alt]
//
// VK is a decimal virtual-key number (1 to 65535); C one character (its
// UTF-16 unit is sent as a character event after the key-down). EVENT is one
// of enter, leave, move, ldown, lup, ldbl, rdown, rup, rdbl, mdown, mup,
// wheel; X Y a game-area point (-32768 to 32767); N the wheel's notches
// (-1000 to 1000). The words after the verb may come in any order. A line
// reaches the desktop as the platform would deliver it: through the main
// window, the message queue's filters and the desktop's routing (to the
// window under the pointer, or to the focus window for keys), with the
// modifiers held while it is delivered.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

class CUIHeadlessHost;

struct ToolInputLine {
  enum Kind : uint8_t { kKey, kMouse };
  Kind kind = kKey;
  // key: down or up, the virtual key, the optional character.
  bool down = true;
  uint32_t vk = 0;
  char16_t ch = 0;  // 0: none
  // mouse: the main window event code (0 for enter), the point, notches.
  uint32_t code = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t n = 0;
  bool shift = false, ctrl = false, alt = false;
};

// Parses what follows "key" (`in` positioned after the verb). Answers an
// error text, empty on success (then `out` is filled).
std::string ParseToolKeyLine(std::istream& in, ToolInputLine* out);
// Parses what follows "mouse".
std::string ParseToolMouseLine(std::istream& in, ToolInputLine* out);
// Parses either form from the verb on ("key ..." or "mouse ..."); false
// when the first word is neither (nothing is read past it then).
bool IsToolInputVerb(const std::string& verb);
std::string ParseToolInputLine(const std::string& verb, std::istream& in, ToolInputLine* out);

// Delivers the line to the host's desktop: holds the modifiers, sends the
// event(s), releases the modifiers that were not held before.
void DeliverToolInput(CUIHeadlessHost* host, const ToolInputLine& line);
