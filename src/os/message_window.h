// The program's own message box: a small window of its own with the caption
// as its title, the text in a built-in 5 x 7 font drawn twice its size, and
// an OK button. ShowMessageBox (message_box.h) opens it when the desktop
// cannot show a dialog (no dialog helper, no fonts on the X server), so a
// player sees the message even when no other window of the program is open.
//
// The picture is laid out and drawn here without SDL (tests read it); Show
// puts it on the screen and waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os::message_window {

// Colours (0xRRGGBB) of the box's picture.
constexpr uint32_t kBackground = 0x282018;
constexpr uint32_t kText = 0xF0E0C0;
constexpr uint32_t kButtonFace = 0xCE9C5A;
constexpr uint32_t kButtonText = 0x201810;
constexpr uint32_t kButtonEdge = 0x5A3918;

// Sizes in pixels: the margin around the text and below the button, the
// glyph cell (advance and line height), the longest line, the button.
constexpr int32_t kMargin = 16;
constexpr int32_t kAdvance = 12;
constexpr int32_t kLineHeight = 18;
constexpr int32_t kMaxLineChars = 44;
constexpr int32_t kButtonWidth = 80;
constexpr int32_t kButtonHeight = 28;
constexpr int32_t kMaxLines = 20;

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  // The OK button (left, top, width, height).
  int32_t buttonX = 0, buttonY = 0, buttonW = 0, buttonH = 0;
};

// The text broken into lines: at line breaks, else at the last blank that
// keeps a line within kMaxLineChars characters (a longer word is cut). A
// byte outside printable ASCII (a UTF-8 sequence counts once) shows as '?'.
// At most kMaxLines lines; a longer text ends in a line "...".
std::vector<std::string> Lines(const char* text);

// Lays out and draws the box for the text.
Picture Draw(const char* text);

// True when the point lies on the OK button.
bool OnButton(const Picture& picture, int32_t x, int32_t y);

// Shows the box in a window titled `caption` and waits until OK is
// clicked, Return, Esc or space is pressed on it, the window is closed, or
// a quit signal arrives. False when no window could be opened (the caller
// then writes the text where it can).
bool Show(const char* caption, const char* text);

}  // namespace os::message_window
