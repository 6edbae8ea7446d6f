/*
 * Checks how the message box breaks its text into lines and how its picture is drawn, without
 * opening a window. The expected positions are worked out from the layout constants, and single
 * pixels are then read back from the picture.
 */
#include "os/message_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using os::message_window::Draw;
using os::message_window::Lines;
using os::message_window::OnButton;
using os::message_window::Picture;

// In the wrap row the first line has 43 characters; a blank and "65536" would make it 49, past the
// limit of 44.
TEST(MessageWindowLines, BreakWrapCutAndReplace) {
  const std::string word50(50, 'x');
  const std::string many = std::string(30, '\n');
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one line", "Dunmarrow - ember tide is already running", {"Dunmarrow - ember tide is already running"}},
      {"empty", "", {""}},
      {"line breaks", "first\r\nsecond\n\nfourth", {"first", "second", "", "fourth"}},
      {"wrap at the last blank",
       "Cannot switch to 1024 x 768 video mode with 65536 colors here",
       {"Cannot switch to 1024 x 768 video mode with", "65536 colors here"}},
      {"a word longer than a line is cut", word50, {std::string(44, 'x'), std::string(6, 'x')}},
      {"a blank at the end of a full line", std::string(44, 'a') + " b", {std::string(44, 'a'), "b"}},
      {"UTF-8 and control bytes show as one '?' each", "caf\xC3\xA9 \x01tab\there", {"caf? ?tab here"}},
      {"a text too long ends in dots", many, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> got = Lines(c.text.c_str());
    // This row's expected list is left empty, so it is checked by count and last line instead. The
    // "..." is itself one of the 20 lines.
    if (c.text == many) {
      ASSERT_EQ(got.size(), 20u);
      EXPECT_EQ(got.back(), "...");
      continue;
    }
    EXPECT_EQ(got, c.lines);
  }
  // Null counts as an empty text and gives one empty line, not an empty list.
  EXPECT_EQ(Lines(nullptr), std::vector<std::string>{""});
}

// Pixels are stored row by row. There is no range check, so the point must lie inside the picture.
uint32_t At(const Picture& p, int32_t x, int32_t y) { return p.pixels[static_cast<size_t>(y) * p.width + x]; }

TEST(MessageWindowDraw, TextAndButtonWhereTheyAreLaidOut) {
  namespace mw = os::message_window;
  const Picture p = Draw("Dunmarrow - ember tide is already running\nsecond");
  ASSERT_EQ(p.pixels.size(), static_cast<size_t>(p.width) * p.height);
  // The first line has 41 characters and is the longer one: 41 * 12 + 2 * 16 = 524.
  EXPECT_EQ(p.width, 41 * mw::kAdvance + 2 * mw::kMargin);
  // Three margins remain: above the text, between text and button, and below the button. That
  // makes 48 + 36 + 28 = 112.
  EXPECT_EQ(p.height, 4 * mw::kMargin - mw::kMargin + 2 * mw::kLineHeight + mw::kButtonHeight);
  // 'D' starts with three pixels in its top row, drawn twice their size.
  for (int32_t x = 16; x < 22; ++x) EXPECT_EQ(At(p, x, 16), mw::kText) << x;
  // Three font pixels at double size cover x 16 to 21, so 22 is the first one past them.
  EXPECT_EQ(At(p, 22, 16), mw::kBackground);
  EXPECT_EQ(At(p, 0, 0), mw::kBackground);
  // The second line's 's' (top row ".....", second row ".....", third ".###.").
  EXPECT_EQ(At(p, 16 + 2, 16 + mw::kLineHeight + 4), mw::kText);
  // The button: centred at the bottom, its face, edge and the dark "OK".
  EXPECT_EQ(p.buttonX, (p.width - mw::kButtonWidth) / 2);
  EXPECT_EQ(p.buttonY + p.buttonH + mw::kMargin, p.height);
  EXPECT_EQ(At(p, p.buttonX, p.buttonY), mw::kButtonEdge);
  EXPECT_EQ(At(p, p.buttonX + 4, p.buttonY + p.buttonH / 2), mw::kButtonFace);
  int32_t dark = 0;
  for (int32_t y = p.buttonY; y < p.buttonY + p.buttonH; ++y)
    for (int32_t x = p.buttonX; x < p.buttonX + p.buttonW; ++x) dark += At(p, x, y) == mw::kButtonText;
  // A lower bound shows that a label was drawn without fixing the shape of its letters.
  EXPECT_GT(dark, 40);
  EXPECT_TRUE(OnButton(p, p.buttonX + p.buttonW / 2, p.buttonY + p.buttonH / 2));
  EXPECT_TRUE(OnButton(p, p.buttonX, p.buttonY));
  EXPECT_FALSE(OnButton(p, p.buttonX - 1, p.buttonY));
  // The left and top borders belong to the button; the row at top plus height is already outside.
  EXPECT_FALSE(OnButton(p, p.buttonX, p.buttonY + p.buttonH));
  // A short text keeps the box wide enough for its button.
  EXPECT_EQ(Draw("").width, 240);
}

}  // namespace
