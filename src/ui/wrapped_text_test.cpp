#include "ui/wrapped_text.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "ui/ui_test_support.h"

using uitest::R;

namespace {

struct Canvas {
  CBitmap bitmap;
  std::unique_ptr<CMemoryDC> dc;
  Canvas() {
    EXPECT_EQ(bitmap.Create(160, 80, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    dc = std::make_unique<CMemoryDC>(&bitmap);
    dc->FillRect(R(0, 0, 159, 79), 0);
  }
  // Columns of row y that hold `value`, as a run "first..last" ("" none).
  std::string Run(int y, int32_t value) {
    int first = -1, last = -1;
    for (int x = 0; x < 160; ++x)
      if (bitmap.GetPixel(x, y) == value) {
        if (first < 0) first = x;
        last = x;
      }
    return first < 0 ? "" : std::to_string(first) + ".." + std::to_string(last);
  }
};

TEST(WrappedText, MeasuresAsTheTableSays) {
  uitest::BoxFont box;
  struct Case {
    const char16_t* text;
    int width;  // of the rect
    bool stopAtLineFeed, wordWrap;
    int sizeW, sizeH;
  };
  const Case cases[] = {
      {u"one two three", 68, true, true, 56, 24},
      {u"one two three", 60, true, true, 40, 36},  // "one", "two", "three"
      {u"abcdefghij", 44, true, true, 40, 24},     // a long word breaks at the width
      {u"abcdefghij", 44, true, false, 40, 24},
      {u"ab\ncd", 68, false, true, 40, 12},        // a line feed laid out like a character
      {u"ab\ncd", 68, true, true, 16, 24},
      {u"\n\n\n", 68, true, true, 0, 36},
      {u"a\n\nb", 68, true, true, 8, 36},
      {u"ab   cd", 36, true, true, 16, 24},       // blanks after a break are skipped
      {u"abc", 5, true, true, 0, 12},             // nothing fits: one line height
  };
  for (const Case& c : cases) {
    TShortPoint size{-1, -1};
    DrawWrappedTextW(R(0, 0, c.width - 1, 200), &size, &box.font, c.text, -1, nullptr, 0x7FFF, -1,
                     false, false, c.stopAtLineFeed, c.wordWrap);
    EXPECT_EQ(size.x, c.sizeW) << std::string(c.text, c.text + 3) << " " << c.width;
    EXPECT_EQ(size.y, c.sizeH) << std::string(c.text, c.text + 3) << " " << c.width;
  }
  TShortPoint size{-1, -1};
  DrawWrappedTextW(R(0, 0, -1, 10), &size, &box.font, u"x", -1, nullptr, 0, -1, false, false, true,
                   true);
  EXPECT_EQ(size.x, 0);
  DrawWrappedTextW(R(0, 0, 60, 10), &size, nullptr, u"x", -1, nullptr, 0, -1, false, false, true,
                   true);
  EXPECT_EQ(size.y, 0);
}

TEST(WrappedText, CentresLinesOnABand) {
  uitest::BoxFont box;
  Canvas c;
  TShortPoint size;
  DrawWrappedTextW(R(10, 5, 77, 60), &size, &box.font, u"one two three", -1, c.dc.get(), 0x7FFF,
                   0x001F, true, false, true, true);
  EXPECT_EQ(c.Run(5, 0x001F), "14..69");   // line 1 band: left + 4 to left + 59
  EXPECT_EQ(c.Run(17, 0x001F), "22..61");  // line 2 band: left + 12 to left + 51
  EXPECT_EQ(c.bitmap.GetPixel(15, 6), 0x7FFF);  // "o" of line 1: box columns 1-6
  EXPECT_EQ(c.bitmap.GetPixel(20, 6), 0x7FFF);
  EXPECT_EQ(c.bitmap.GetPixel(21, 6), 0x001F);  // the band between glyphs
  EXPECT_EQ(c.Run(29, 0x001F), "");
}

TEST(WrappedText, CentringIgnoresBlanksAndRightAligns) {
  uitest::BoxFont box;
  Canvas c;
  DrawWrappedTextW(R(0, 0, 67, 11), nullptr, &box.font, u" ab ", -1, c.dc.get(), 0x7FFF, -1, true,
                   false, true, true);
  EXPECT_EQ(c.Run(5, 0x7FFF), "25..38");  // "ab" centred in 64: 24..39
  Canvas d;
  DrawWrappedTextW(R(0, 0, 67, 11), nullptr, &box.font, u"ab", -1, d.dc.get(), 0x7FFF, -1, false,
                   true, true, true);
  EXPECT_EQ(d.Run(5, 0x7FFF), "49..62");  // right: usable 64 - 16
  Canvas e;
  DrawWrappedTextW(R(0, 0, 67, 11), nullptr, &box.font, u"ab", -1, e.dc.get(), -1, -1, false,
                   false, true, true);
  EXPECT_EQ(e.Run(5, 0x7FFF), "");  // both pixels -1: nothing drawn
}

TEST(WrappedText, ToggleSwitchesToTheBoldFontWithoutWidth) {
  uitest::BoxFont normal, bold;
  Canvas c;
  TShortPoint size;
  DrawWrappedTextW2(R(0, 0, 99, 20), &size, &normal.font, &bold.font, 2, u"a\x02" u"b", -1,
                    c.dc.get(), 0x7FFF, -1, false, false, true);
  EXPECT_EQ(size.x, 16);
  EXPECT_EQ(size.y, 12);
  EXPECT_EQ(c.Run(5, 0x7FFF), "1..14");  // two glyphs side by side, the toggle adds nothing
}

}  // namespace
