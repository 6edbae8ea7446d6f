// Wrapped wide text: the toolkit's one routine for putting a block of 16-bit
// text into a rectangle. Lines split at line feeds (optional) and break at
// blanks (space, U+3000) to fit the rectangle's width less 4 pixels; each
// line is aligned left, centred (ignoring blanks at both ends) or right,
// optionally on a band of background colour. Without a drawing context (or
// with both pixels -1) it only measures: `size` receives the widest line and
// the total height (line height = font metrics [0] + [4], truncated).
//
// Only paragraph starts are tested against the rectangle's bottom; lower
// lines of a paragraph that started inside are cut by the context's clip.
// DrawWrappedTextW2 switches between a normal and a bold font at each toggle
// character (which takes no width and is never drawn); the normal font gives
// the line height and it always splits at line feeds.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CDC;
class CWideFont;

void DrawWrappedTextW(const TShortRect& rect, TShortPoint* size, CWideFont* font,
                      const char16_t* text, int32_t length, CDC* dc, int32_t textPixel,
                      int32_t backgroundPixel, bool centre, bool right, bool stopAtLineFeed,
                      bool wordWrap);

void DrawWrappedTextW2(const TShortRect& rect, TShortPoint* size, CWideFont* font,
                       CWideFont* boldFont, char16_t toggle, const char16_t* text, int32_t length,
                       CDC* dc, int32_t textPixel, int32_t backgroundPixel, bool centre,
                       bool right, bool wordWrap);
