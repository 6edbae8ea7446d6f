#include "game/hud/console.h"

#include <memory>
#include <string>

#include "game/gameplay/gameplay_test_support.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_screen.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "persist/thread_manager.h"
#include "ui/ui_test_support.h"

namespace {

using gameplay_test::GameplayTest;

// A console in the box font (height 10, 8-pixel characters) on its own
// real-time manager, with an 800-pixel screen.
class ConsoleTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    m_savedDisplay = g_display.gameArea;
    g_display.gameArea = TRect{0, 0, 799, 599};
    m_manager = std::make_unique<ThreadManager>(1000, 32);
  }
  void TearDown() override {
    m_console.reset();
    m_manager.reset();
    g_display.gameArea = m_savedDisplay;
    GameplayTest::TearDown();
  }
  CZNConsole* Make() {
    m_console = std::make_unique<CZNConsole>(m_manager.get(), &m_font.font, 10, 20, 12);
    m_console->StartScroll();
    return m_console.get();
  }
  std::string Line(int32_t i) { return m_console->GetLine(i)->GetText(); }
  // Runs the manager to time t.
  void RunTo(uint32_t t) { m_manager->RunUntil(t); }

  uitest::BoxFont m_font;
  std::unique_ptr<ThreadManager> m_manager;
  std::unique_ptr<CZNConsole> m_console;
  TRect m_savedDisplay;
};

TEST_F(ConsoleTest, LinesAreFourThirdsOfTheFontApart) {
  CZNConsole* c = Make();
  const int32_t ys[] = {20, 33, 46, 60};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c->GetLine(i)->GetLineY(), ys[i]);
    EXPECT_EQ(c->GetLine(i)->GetLineX(), 10);
  }
  EXPECT_EQ(c->GetMaxLines(), 12);
  // Moved below a bar 80 pixels high: the same spacing from the new top.
  c->MoveTo(10, 100);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c->GetLine(i)->GetLineY(), ys[i] + 80);
    EXPECT_EQ(c->GetLine(i)->GetLineX(), 10);
  }
}

TEST_F(ConsoleTest, FourteenMessagesLeaveTheLastTwelve) {
  CZNConsole* c = Make();
  for (int32_t i = 1; i <= 14; ++i) c->Printf("message %d", i);
  EXPECT_EQ(c->GetUsedLines(), 12);
  EXPECT_EQ(Line(0), "message 3");
  EXPECT_EQ(Line(11), "message 14");
}

TEST_F(ConsoleTest, LineEndsMakeLines) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\n\rtwo", {"one", "two"}},
      {"one\n\ntwo", {"one", "", "two"}},
      {"end\n", {"end"}},
  };
  for (const Case& k : cases) {
    CZNConsole* c = Make();
    c->Print(k.text);
    ASSERT_EQ(c->GetUsedLines(), static_cast<int32_t>(k.lines.size())) << k.text;
    for (size_t i = 0; i < k.lines.size(); ++i) EXPECT_EQ(Line(static_cast<int32_t>(i)), k.lines[i]) << k.text;
  }
}

TEST_F(ConsoleTest, WrapsAtTwoThirdsOfTheScreen) {
  CZNConsole* c = Make();
  const std::string word(100, 'w');  // 800 pixels without a blank
  c->Print(word.c_str());
  ASSERT_EQ(c->GetUsedLines(), 2);
  EXPECT_EQ(Line(0).size(), 66u) << "533 pixels hold 66 characters of 8";
  EXPECT_EQ(Line(1).size(), 34u);
  // With blanks the break comes after the last one that fits.
  Make();
  const std::string words = std::string(60, 'a') + " " + std::string(20, 'b');
  m_console->Print(words.c_str());
  ASSERT_EQ(m_console->GetUsedLines(), 2);
  EXPECT_EQ(Line(0), std::string(60, 'a') + " ");
  EXPECT_EQ(Line(1), std::string(20, 'b'));
}

TEST_F(ConsoleTest, WrapNeverSplitsASurrogatePair) {
  // 66 'x' fit; unit 66 starts a pair whose low half would be cut off.
  std::u16string text(65, u'x');
  text += u'\xD83D';
  text += u'\xDE00';
  text += u"yyyy";
  int32_t fit = 0;
  const int32_t used = WrapConsoleLine(text.c_str(), static_cast<int32_t>(text.size()), 255, 528, &m_font.font, &fit);
  EXPECT_EQ(fit, 65);
  EXPECT_EQ(used, 65);
  EXPECT_EQ(WrapConsoleLine(u"\r\r", 2, 255, 528, &m_font.font, &fit), 1) << "CR CR: two line ends";
  EXPECT_EQ(WrapConsoleLine(u"", 0, 255, 528, &m_font.font, &fit), 0);
}

TEST_F(ConsoleTest, ScrollDrainsToTheKeptLines) {
  g_constIni->SetInt("GamePlay", "ConsoleNoScrolledLines", 3);
  CZNConsole* c = Make();
  for (int32_t i = 1; i <= 6; ++i) c->Printf("m%d", i);
  RunTo(4999);
  EXPECT_EQ(c->GetUsedLines(), 6);
  RunTo(5000);
  EXPECT_EQ(c->GetUsedLines(), 5);
  EXPECT_EQ(Line(0), "m2");
  RunTo(30000);
  EXPECT_EQ(c->GetUsedLines(), 3);
  EXPECT_EQ(Line(0), "m4");
  // A new message restarts the period.
  c->Print("m7");
  RunTo(34999);
  EXPECT_EQ(c->GetUsedLines(), 4);
  RunTo(35000);
  EXPECT_EQ(c->GetUsedLines(), 3);
}

TEST_F(ConsoleTest, ConstantsDefaultsAndAZeroPeriod) {
  g_constIni->SetInt("GamePlay", "ConsoleScrollTime", 0);
  CZNConsole* c = Make();
  c->Print("stays");
  EXPECT_EQ(c->GetListedThreadCount(), 0u) << "a period below 1 ms is never scheduled";
  RunTo(100000);
  EXPECT_EQ(c->GetUsedLines(), 1);
  g_constIni->SetInt("GamePlay", "ConsoleScroll", 0);
  g_constIni->SetInt("GamePlay", "ConsoleScrollTime", 10);
  c = Make();
  c->Print("stays");
  RunTo(200000);
  EXPECT_EQ(c->GetUsedLines(), 1) << "ConsoleScroll 0";
  CHashIni* keep = g_constIni;
  g_constIni = new CHashIni(8, 64, nullptr, false);
  c = Make();
  EXPECT_EQ(c->GetScrollTime(), CZNConsole::kDefaultScrollTime);
  delete g_constIni;
  g_constIni = keep;
}

TEST_F(ConsoleTest, TextLinesKeepWholeCharactersAndMeasure) {
  CZNTextLine line(0, 0, &m_font.font, CZNTextLine::kAlignLeft);
  std::string text(254, 'a');
  text += "\xC3\xA9";  // a two-byte character across the 255-byte limit
  line.SetText(text.c_str());
  EXPECT_EQ(std::string(line.GetText()).size(), 254u);
  EXPECT_EQ(line.GetCharCount(), 254);
  line.SetText("abc");
  EXPECT_EQ(line.GetWidth(), 26);
  line.SetText(nullptr);
  EXPECT_EQ(line.GetText()[0], 0);
  CZNTextLine bare(0, 0, nullptr, CZNTextLine::kAlignRight);
  bare.SetText("abc");
  EXPECT_EQ(bare.GetWidth(), 0);
}

TEST_F(ConsoleTest, TheGameConsoleScrollsWhilePaused) {
  CZNConsole* c = m_game->GetConsole();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetThreadManager(), m_game->GetRealTimeThreadManager());
  m_game->SetPause(1);
  ASSERT_TRUE(m_game->IsPaused());
  c->Print("paused");
  const uint32_t game = m_game->GetGameTimeValue();
  for (int32_t i = 0; i < 120 && c->GetUsedLines() > 0; ++i) {
    gameplay_test::g_now += 50;
    ASSERT_EQ(m_game->Frame(), nullptr);
  }
  EXPECT_EQ(c->GetUsedLines(), 0);
  EXPECT_EQ(m_game->GetGameTimeValue(), game);
}

}  // namespace

namespace {

// The help line: x pixels right of the map window's left edge, its bottom
// (the line's height, the font's 10 plus 2) y pixels above the window's
// bottom; without a display mode the console wraps at two thirds of 1024.
TEST_F(ConsoleTest, TheHelpLineSitsAboveTheWindowBottomAndWrapsHaveADefault) {
  CZNTextLine* line = CreateGameHelpLine(15, 30, TRect{0, 80, 799, 545}, &m_font.font);
  ASSERT_EQ(GetGameHelpLine(), line);
  EXPECT_EQ(line->GetLineX(), 15);
  EXPECT_EQ(line->GetLineY(), 466 - 12 - 30);
  line->SetText("Attack");
  EXPECT_STREQ(GetGameHelpLine()->GetText(), "Attack");
  DestroyGameHelpLine();
  EXPECT_EQ(GetGameHelpLine(), nullptr);
  g_display.gameArea = TRect{0, 0, -1, -1};
  CZNConsole* c = Make();
  c->Print(std::string(100, 'x').c_str());
  EXPECT_EQ(Line(0).size(), 85u) << "682 pixels of 8-pixel characters";
  EXPECT_EQ(c->GetUsedLines(), 2);
}

// With the game screen's bars over the map window, the help line moves up
// with the command bar: its bottom y pixels above the bar, the bar's 54
// rows higher than above the window's bottom.
TEST_F(ConsoleTest, TheHelpLineSitsAboveTheCommandBar) {
  new CZNView;
  g_view->SetViewport(TRect{0, 0, 1279, 1023}, nullptr);
  CZNTextLine* line = CreateGameHelpLine(10, 8, TRect{0, 0, 1279, 1023}, &m_font.font);
  EXPECT_EQ(line->GetLineY(), 1024 - 12 - 8);
  g_view->SetCoveredRows(80, 54);
  PlaceGameHelpLine();
  EXPECT_EQ(line->GetLineY(), 1024 - 54 - 12 - 8);
  EXPECT_EQ(line->GetLineX(), 10);
  // Its rectangle (two lines of text) stays above the bar.
  EXPECT_LT(line->GetRect().bottom, 1024 - 54);
  DestroyGameHelpLine();
  DestroyMapView();
}

// A scroll moves the frame's pixels with the map, the glyphs of a line
// fixed to the screen among them: the view redraws where they went and
// where the line now stands, so the text never shows twice.
TEST_F(ConsoleTest, AScrollRedrawsWhereALinesGlyphsWentAndWhereItStands) {
  new CZNView;
  g_view->SetScrollBoundsFromRect(TRect{0, 0, 8191, 8191});
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  g_view->SetViewport(TRect{0, 0, 1023, 767}, &frame);
  {
    // The line goes before the view, which would delete what it still holds.
    CZNTextLine line(10, 300, &m_font.font, CZNTextLine::kAlignLeft);
    line.SetText("Train an archer");
    const TRect before = line.GetRect();
    std::vector<TRect> rects(512);
    g_view->GetDirtyRects(rects.data(), 512);
    ASSERT_FALSE(g_view->IsRectDirty(before));
    g_view->SetViewport(TRect{64, 0, 64 + 1023, 767}, &frame);
    const TRect after = line.GetRect();
    EXPECT_EQ(after.left, before.left + 64);
    EXPECT_TRUE(g_view->IsRectDirty(before)) << "the glyphs moved with the map";
    EXPECT_TRUE(g_view->IsRectDirty(after)) << "the line's new place";
  }
  DestroyMapView();
}

}  // namespace
