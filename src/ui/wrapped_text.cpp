// Wrapped text: paragraphs, line fitting, word breaks, alignment, drawing.
#include "ui/wrapped_text.h"

#include <algorithm>
#include <vector>

#include "gfx/dc.h"
#include "text/wide_font.h"

namespace {

// Only the space and the ideographic space count. A tab or line feed is no break point.
bool WrappedTextIsBlank(char16_t c) { return c == 0x20 || c == 0x3000; }

// One line's characters as laid out from the line start: the character, its
// offset, the font index it is drawn with; `total` is the offset after the
// last character.
struct LineLayout {
  // The three vectors run in parallel, one entry per laid-out character. Toggles have no entry, so
  // an index here is not a text index.
  std::vector<char16_t> chars;
  std::vector<int32_t> offsets;
  std::vector<uint8_t> fonts;
  int32_t total = 0;
  // Offset after character k (the next one's offset, or the total).
  int32_t EndOf(size_t k) const { return k + 1 < chars.size() ? offsets[k + 1] : total; }
};

// At most this many characters are laid out for one line at a time.
constexpr int32_t kLineChars = 2047;

// Holds the settings and running state of one call. Run cuts the text into paragraphs, Paragraph
// cuts those into lines, Layout measures from a line's start and Draw paints the part that fits.
// `width` grows to the widest line and `height` sums the lines, with or without a dc.
struct Writer {
  TShortRect rect;
  CWideFont* fonts[2];
  char16_t toggle;  // 0xFFFF never matches a UTF-16 text unit used as toggle here
  bool useToggle;
  CDC* dc;
  int32_t textPixel, backgroundPixel;
  bool centre, right, wordWrap;
  int32_t lineHeight, usable;
  int32_t width = 0, height = 0;
  int32_t font = 0;  // the font in force (toggles persist across lines)

  // Lays out text[from, to) with the font in force; toggles switch fonts.
  void Layout(const char16_t* text, int32_t from, int32_t to, int32_t startFont, LineLayout* out) {
    out->chars.clear(), out->offsets.clear(), out->fonts.clear();
    out->total = 0;
    // A local copy: Layout usually reads past the line's end, so toggles met here must not change
    // `font`. Paragraph replays those that belong to the line.
    int32_t f = startFont;
    int32_t base = 0;
    char16_t prevChar = 0;
    bool first = true;
    int32_t i = from;
    std::vector<int32_t> positions;
    while (i < to && static_cast<int32_t>(out->chars.size()) < kLineChars) {
      if (useToggle && text[i] == toggle) {
        f ^= 1;
        ++i;
        continue;
      }
      // Takes the longest run in one font. It holds at least one character, since text[i] is no
      // toggle and the outer loop checked the limit, so text[j - 1] below is valid.
      int32_t j = i;
      while (j < to && !(useToggle && text[j] == toggle) &&
             static_cast<int32_t>(out->chars.size()) + (j - i) < kLineChars)
        ++j;
      const int32_t n = j - i;
      // One entry more than characters: the last is the run's width, which moves `base` on.
      positions.assign(static_cast<size_t>(n) + 1, 0);
      if (!fonts[f]->LayoutText(text + i, n, nullptr, nullptr, positions.data(), nullptr, nullptr,
                                n + 1))
        break;
      if (!first) {
        float abcNew[3], abcPrev[3];
        fonts[f]->GetABC(abcNew, text[i]);
        fonts[f ^ 1]->GetABC(abcPrev, prevChar);
        const float kern = std::max(fonts[0]->GetKerning(prevChar, text[i]),
                                    fonts[1]->GetKerning(prevChar, text[i]));
        // Where two runs meet, the gap is the larger kerning plus the new character's A and the
        // previous one's C, cut to whole pixels once: 0.5 + 0.4 + 0.4 adds 1.
        base += static_cast<int32_t>(kern + abcNew[0] + abcPrev[2]);
      }
      for (int32_t k = 0; k < n; ++k) {
        out->chars.push_back(text[i + k]);
        out->offsets.push_back(base + positions[static_cast<size_t>(k)]);
        out->fonts.push_back(static_cast<uint8_t>(f));
      }
      base += positions[static_cast<size_t>(n)];
      out->total = base;
      prevChar = text[j - 1];
      first = false;
      i = j;
    }
  }

  void Draw(const LineLayout& l, int32_t count, int32_t y) {
    // Without a dc, or with both colours -1, the call only measures.
    if (!dc || (textPixel == -1 && backgroundPixel == -1) || count <= 0) return;
    const int32_t lineW = l.EndOf(static_cast<size_t>(count - 1));
    int32_t offset = 0;
    if (centre) {
      int32_t first = 0, last = count - 1;
      while (first < count && WrappedTextIsBlank(l.chars[first])) ++first;
      while (last >= 0 && WrappedTextIsBlank(l.chars[last])) --last;
      const int32_t b = first < count ? l.offsets[first] : 0;
      const int32_t e = last >= 0 ? l.EndOf(static_cast<size_t>(last)) : lineW;
      // Centres the part between the outer blanks. With b = 8, e = 40 and usable = 100 the offset
      // is 34 - 8 = 26, so that part covers 34 to 66 with equal margins. A line of blanks only is
      // centred whole.
      offset = (b + usable - e) / 2 + l.offsets[0] - b;
      // Wide leading blanks can push the start left of the rectangle: b = 60, e = 80, usable = 100
      // gives -20.
      if (offset < 0) offset = 0;
      if (offset + lineW > usable) offset = usable - lineW;
    } else if (right) {
      // `usable` is 4 less than the rectangle's width, so the line ends 4 pixels before the right
      // edge.
      offset = usable - lineW;
    }
    if (backgroundPixel != -1) {
      // Rectangle edges are inclusive, hence the - 1. The band covers the line's own width, not
      // the whole rectangle, and goes under the glyphs.
      const TShortRect band{static_cast<int16_t>(rect.left + offset + l.offsets[0]),
                            static_cast<int16_t>(y),
                            static_cast<int16_t>(rect.left + offset + lineW - 1),
                            static_cast<int16_t>(y + lineHeight - 1)};
      dc->FillRect(band, static_cast<uint32_t>(backgroundPixel));
    }
    if (textPixel != -1) {
      for (int32_t k = 0; k < count; ++k)
        fonts[l.fonts[k]]->DrawGlyph(dc, rect.left + offset + l.offsets[k], y, l.chars[k],
                                     static_cast<uint32_t>(textPixel));
    }
  }

  // Lays the paragraph text[from, to) out line by line from `*y`.
  void Paragraph(const char16_t* text, int32_t from, int32_t to, int32_t* y) {
    LineLayout l;
    int32_t p = from;
    while (p < to) {
      const int32_t lineFont = font;
      Layout(text, p, to, lineFont, &l);
      // `fit` counts the leading characters that end within `usable`: at 8 pixels each and usable
      // = 36 the ends are 8, 16, 24, 32, 40, so 4 fit.
      const int32_t n = static_cast<int32_t>(l.chars.size());
      int32_t fit = 0;
      while (fit < n && l.EndOf(static_cast<size_t>(fit)) <= usable) ++fit;
      // Toggles are not in the layout: map layout counts back to text.
      std::vector<int32_t> at;  // text index of each laid-out character
      {
        // With '*' as the toggle, "a*bc" gives the indices 0, 2, 3.
        int32_t k = 0;
        for (int32_t i = p; i < to && k < n; ++i)
          if (!(useToggle && text[i] == toggle)) at.push_back(i), ++k;
      }
      int32_t lineLen = fit;
      if (wordWrap && fit < n) {
        // Goes back to the last blank that fits, then to the start of its run, and ends the line
        // there: "ab cdef" with fit 5 becomes "ab". With no blank, or only blanks before the
        // break, the line is cut at `fit`, inside a word if need be.
        int32_t j = fit - 1;
        while (j >= 0 && !WrappedTextIsBlank(l.chars[j])) --j;
        if (j >= 0) {
          while (j > 0 && WrappedTextIsBlank(l.chars[j - 1])) --j;
          if (j > 0) lineLen = j;
        }
      }
      // Not even one character fits. The rest of the paragraph is dropped and counted as one line;
      // going on would leave `p` where it is and loop forever.
      if (lineLen == 0) {
        *y += lineHeight;
        height += lineHeight;
        return;
      }
      Draw(l, lineLen, *y);
      width = std::max(width, l.EndOf(static_cast<size_t>(lineLen - 1)));
      // The text position after the line, with the fonts toggled on the way.
      int32_t next = lineLen < n ? at[static_cast<size_t>(lineLen)] : to;
      // Brings `font` up to date for the next line, counting only the toggles this line has
      // passed.
      for (int32_t i = p; i < next; ++i)
        if (useToggle && text[i] == toggle) font ^= 1;
      // Blanks at the break are swallowed so that the next line starts with text, even with
      // wordWrap off. Toggles among them still count.
      while (next < to && (WrappedTextIsBlank(text[next]) || (useToggle && text[next] == toggle))) {
        if (useToggle && text[next] == toggle) font ^= 1;
        ++next;
      }
      p = next;
      height += lineHeight;
      *y += lineHeight;
    }
  }

  void Run(const char16_t* text, int32_t length, bool stopAtLineFeed) {
    int32_t y = rect.top;
    int32_t i = 0;
    // The bottom is tested only between paragraphs: one that has begun is laid out to its end, and
    // `height` counts all its lines.
    while (i < length && y < rect.bottom) {
      int32_t end = length;
      if (stopAtLineFeed) {
        end = i;
        while (end < length && text[end] != 10) ++end;
      }
      // An empty paragraph still takes a line: "a\n\nb" is three lines high, while "a\n" is one,
      // as nothing follows its line feed.
      if (end == i) {
        y += lineHeight;
        height += lineHeight;
      } else {
        Paragraph(text, i, end, &y);
      }
      i = end;
      if (stopAtLineFeed && i < length && text[i] == 10) ++i;
    }
  }
};

void Wrap(const TShortRect& rect, TShortPoint* size, CWideFont* font, CWideFont* bold,
          bool useToggle, char16_t toggle, const char16_t* text, int32_t length, CDC* dc,
          int32_t textPixel, int32_t backgroundPixel, bool centre, bool right,
          bool stopAtLineFeed, bool wordWrap) {
  // Cleared before the early returns, so the caller reads 0, 0 when there is nothing to lay out.
  if (size) *size = {0, 0};
  if (rect.right < rect.left || rect.bottom < rect.top) return;
  if (!text || !font || !bold || length == 0) return;
  // A negative length means the text ends at a zero character.
  if (length < 0) {
    length = 0;
    while (text[length]) ++length;
  }
  float metrics[14];
  font->GetMetrics(metrics);
  // The line height comes from `font` alone and holds for both fonts. A rectangle from 0 to 99
  // leaves 100 - 4 = 96 usable pixels.
  Writer w{rect, {font, bold}, toggle, useToggle, dc, textPixel, backgroundPixel, centre, right,
           wordWrap, static_cast<int32_t>(metrics[0] + metrics[4]), rect.right - rect.left + 1 - 4};
  w.Run(text, length, stopAtLineFeed);
  if (size) *size = {static_cast<int16_t>(w.width), static_cast<int16_t>(w.height)};
}

}  // namespace

void DrawWrappedTextW(const TShortRect& rect, TShortPoint* size, CWideFont* font,
                      const char16_t* text, int32_t length, CDC* dc, int32_t textPixel,
                      int32_t backgroundPixel, bool centre, bool right, bool stopAtLineFeed,
                      bool wordWrap) {
  // One font fills both slots and toggling is off, so the toggle value 0 is never compared.
  Wrap(rect, size, font, font, false, 0, text, length, dc, textPixel, backgroundPixel, centre,
       right, stopAtLineFeed, wordWrap);
}

void DrawWrappedTextW2(const TShortRect& rect, TShortPoint* size, CWideFont* font,
                       CWideFont* boldFont, char16_t toggle, const char16_t* text, int32_t length,
                       CDC* dc, int32_t textPixel, int32_t backgroundPixel, bool centre,
                       bool right, bool wordWrap) {
  // Each call starts in `font`. A toggle character is not drawn but switches fonts, and the switch
  // lasts across lines and paragraphs. Line feeds always end a paragraph here.
  Wrap(rect, size, font, boldFont, true, toggle, text, length, dc, textPixel, backgroundPixel,
       centre, right, true, wordWrap);
}
