/*
 * Exercises a panel and FadeRect555 in a headless desktop whose clock moves only when a test
 * advances it. The fixture puts one white probe control in the panel, so the brightness of a
 * single pixel shows the fade, and the messages and keys reaching the probe land in a shared log
 * that the tests count. A fade level changes in a paint, not when time passes, so the tests
 * advance the clock, repaint, and only then read the level or the pixel. The FadeRect555 tests
 * need no panel and work on bitmaps directly.
 */
#include "game/hud/interface_wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/message_heap.h"
#include "game/hud/console.h"
#include "game/hud/help.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

using uitest::R;

// A control that fills its rectangle with white and records the in-game
// codes and keys that reach it.
class Probe : public CUIControl {
 public:
  Probe(CWindow* parent, const TShortRect& r, std::vector<std::string>* log)
      : CUIControl(parent, &r, kUiVisible, 7, 0, nullptr), log(log) {}
  void Paint(CDC* dc, const TShortRect& clip) override { dc->FillRect(clip, 0x7FFF); }
  int32_t OnMessage(HeapMessage* msg) override {
    // Only the code and the first parameter are logged, as in "17050002 1"; the message still goes
    // on to the base control.
    if (msg->id >= 0x17050000 && msg->id <= 0x170500FF) log->push_back(Hex(msg->id) + " " + std::to_string(msg->param1));
    return CUIControl::OnMessage(msg);
  }
  void OnNotify(uint32_t code, uintptr_t v1, uintptr_t) override { log->push_back("key " + Hex(code) + " " + std::to_string(v1)); }
  // Lower-case hex without a prefix, the form in which the tests spell the expected log lines.
  static std::string Hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "%x", v);
    return t;
  }
  std::vector<std::string>* log;
};

// A parent that records what climbs to it.
class Parent : public CWindow {
 public:
  Parent(CWindow* parent, std::vector<std::string>* log) : CWindow(parent, nullptr, 0), log(log) {}
  void OnNotify(uint32_t code, uintptr_t, uintptr_t) override { log->push_back("parent key " + Probe::Hex(code)); }
  std::vector<std::string>* log;
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedIni = g_constIni;
    // An empty ini replaces the global one, so the help topic is missing unless a test sets it.
    g_constIni = new CHashIni(8, 64, nullptr, false);
    ResetHelpRecord();
    panel = new CZNInterfaceWnd(host.Desktop(), nullptr);
    panel->SetRect(R(0, 0, 1023, 79), false, false);
    // The probe has to exist before OnCreate, which sets the visibility of the controls the panel
    // has at that moment.
    probe = new Probe(panel, R(10, 10, 49, 49), &log);
    panel->OnCreate();
    host.RepaintAll();
  }
  void TearDown() override {
    delete panel;
    DestroyGameHelpLine();
    delete g_constIni;
    g_constIni = m_savedIni;
  }
  // Repaints before reading, so each call is a new desktop pass and may itself advance a running
  // fade. The point (20, 20) lies inside the probe's 10..49 square.
  int32_t Pixel() {
    host.RepaintAll();
    return host.Pixel(20, 20);
  }
  bool ProbeVisible() { return (probe->GetStyle() & kUiVisible) != 0; }
  // Fades out from full brightness to the end.
  void FadeOut() {
    // Without INACTIVE the Hide below would be ignored.
    panel->ModifyStyle(kUiInactive, 0, false);
    panel->Hide();
    // 300 ms is longer than the 256 ms fade, so the one repaint that follows completes it.
    host.Advance(300);
    host.RepaintAll();
  }
  int32_t Count(const std::string& line) {
    int32_t n = 0;
    for (const auto& l : log) n += l == line;
    return n;
  }

  CUIHeadlessHost host{1024, 768, 1000};
  CHashIni* m_savedIni = nullptr;
  CZNInterfaceWnd* panel = nullptr;
  Probe* probe = nullptr;
  std::vector<std::string> log;
};

// Each field is scaled by itself and rounded down. White at level 128 gives 31 * 128 >> 8 = 15 in
// every field, which is 0x3DEF; a field of 1 at level 255 already falls to 0. Level 256 keeps the
// fields and still clears bit 15.
TEST(FadeRect555, DarkensEachFieldAndClearsBit15) {
  struct Case {
    uint16_t pixel;
    int32_t level;
    uint16_t expected;
  } cases[] = {
      {0x7FFF, 128, 0x3DEF}, {0xFFFF, 256, 0x7FFF}, {0x7FFF, 0, 0x0000}, {0x0421, 255, 0x0000},
      {0x7C00, 200, 0x6000}, {0x03E0, 64, 0x00E0},  {0x001F, 1, 0x0000},  {0x4210, 192, 0x318C},
  };
  for (const Case& c : cases) {
    auto b = uitest::MakeBitmap(3, 2, [&](int, int) { return c.pixel; });
    // Rectangles include their right and bottom edges, so this one covers exactly the pixel (1,
    // 0).
    FadeRect555(b.get(), R(1, 0, 1, 0), c.level);
    EXPECT_EQ(b->GetPixel(1, 0), c.expected) << std::hex << c.pixel << " at " << std::dec << c.level;
    // Only the rectangle changes.
    EXPECT_EQ(b->GetPixel(0, 0), c.pixel);
    EXPECT_EQ(b->GetPixel(1, 1), c.pixel);
  }
  // A rectangle beyond the bitmap is cut to it.
  auto b = uitest::MakeBitmap(4, 4, [](int, int) { return 0x7FFF; });
  FadeRect555(b.get(), R(2, 2, 40, 40), 128);
  EXPECT_EQ(b->GetPixel(3, 3), 0x3DEF);
  EXPECT_EQ(b->GetPixel(1, 1), 0x7FFF);
}

// The vectorised fade against the plain per-field formula, every level, on
// seeded random pixels in rows of odd length (the loop's tails).
TEST(FadeRect555, MatchesThePlainFormulaAtEveryLevel) {
  uint32_t seed = 12345;
  auto next = [&] {
    // A fixed seed makes every run test the same pixels; the shift drops the generator's lowest
    // bits, which repeat with short periods.
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint16_t>(seed >> 8);
  };
  std::vector<uint16_t> pixels(37 * 3);
  for (uint16_t& p : pixels) p = next();
  for (int32_t level = 0; level <= 256; ++level) {
    // The fade works in place, so every level starts from a fresh copy of the pixels.
    auto b = uitest::MakeBitmap(37, 3, [&](int x, int y) { return pixels[size_t(y * 37 + x)]; });
    FadeRect555(b.get(), R(0, 0, 36, 2), level);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 37; ++x) {
        const uint32_t p = pixels[size_t(y * 37 + x)];
        // The mask after the shift removes bits that slid into the field below: 0x20 at level 128
        // becomes 0x10, which is outside 0x3E0 and counts as 0.
        const uint32_t want = (((p & 0x1F) * level >> 8) & 0x1F) | (((p & 0x3E0) * level >> 8) & 0x3E0) |
                              (((p & 0x7C00) * level >> 8) & 0x7C00);
        ASSERT_EQ(uint32_t(b->GetPixel(x, y)), want) << "level " << level << " pixel " << std::hex << p;
      }
  }
}

TEST_F(PanelTest, NewShownPanelDrawsAtFullBrightness) {
  EXPECT_EQ(Pixel(), 0x7FFF);
  EXPECT_FALSE(panel->IsFading());
  EXPECT_TRUE(panel->IsShown());
  EXPECT_TRUE(ProbeVisible());
}

TEST_F(PanelTest, HideWithoutInactiveChangesNothing) {
  panel->Hide();
  host.Advance(128);
  EXPECT_EQ(Pixel(), 0x7FFF);
  EXPECT_TRUE(panel->IsShown());
  EXPECT_FALSE(panel->IsFading());
}

TEST_F(PanelTest, HideDarkensOver256MsThenHidesTheControls) {
  panel->ModifyStyle(kUiInactive, 0, false);
  panel->Hide();
  EXPECT_TRUE(panel->IsFading());
  host.Advance(128);
  // Pixel() comes first because its repaint is what moves the level from 256 to 128.
  EXPECT_EQ(Pixel(), 0x3DEF);
  EXPECT_EQ(panel->GetFadeLevel(), 128);
  EXPECT_TRUE(ProbeVisible());
  host.Advance(128);
  host.RepaintAll();
  EXPECT_FALSE(ProbeVisible());
  EXPECT_FALSE(panel->IsFading());
  EXPECT_EQ(panel->GetFadeLevel(), 0);
  EXPECT_EQ(Pixel(), 0);  // the desktop's black shows through
}

TEST_F(PanelTest, ShowAfterAFadeOutRefreshesAtOnceAndBrightensFromBlack) {
  FadeOut();
  ASSERT_FALSE(ProbeVisible());
  log.clear();
  panel->Show();
  EXPECT_TRUE(ProbeVisible());
  // The clock has not moved since Show, so this one update is the immediate refresh and not the
  // periodic chain.
  EXPECT_EQ(Count("17050001 0"), 1);
  host.Advance(64);
  EXPECT_EQ(panel->GetFadeLevel(), 0);  // not painted yet
  // 31 * 64 >> 8 is 7, and multiplying by 0x421 copies it into all three fields, giving 0x1CE7.
  EXPECT_EQ(Pixel(), (0x7FFF & 0) | (31 * 64 >> 8) * 0x421);
  host.Advance(192);
  host.RepaintAll();
  EXPECT_FALSE(panel->IsFading());
  EXPECT_EQ(panel->GetFadeLevel(), 256);
  EXPECT_EQ(Pixel(), 0x7FFF);
}

// A reversed fade starts from the level it finds. 156 ms of hiding leaves 256 - 156 = 100, so Show
// needs only 156 ms more: 255 after 155 ms and 256 one millisecond later.
TEST_F(PanelTest, ShowHalfwayReversesFromTheCurrentLevel) {
  panel->ModifyStyle(kUiInactive, 0, false);
  panel->Hide();
  host.Advance(156);
  host.RepaintAll();
  ASSERT_EQ(panel->GetFadeLevel(), 100);
  panel->Show();
  host.Advance(155);
  host.RepaintAll();
  EXPECT_EQ(panel->GetFadeLevel(), 255);
  EXPECT_TRUE(panel->IsFading());
  host.Advance(1);
  host.RepaintAll();
  EXPECT_EQ(panel->GetFadeLevel(), 256);
  EXPECT_FALSE(panel->IsFading());
  EXPECT_TRUE(ProbeVisible());
}

TEST_F(PanelTest, TwoPaintsInOnePassAdvanceTheFadeOnce) {
  panel->ModifyStyle(kUiInactive, 0, false);
  panel->Hide();
  host.Advance(50);
  host.RepaintAll();
  ASSERT_EQ(panel->GetFadeLevel(), 206);
  host.Advance(50);
  // A second paint in the same desktop pass keeps the level it found.
  panel->PaintOverlay(nullptr, panel->Rect());
  EXPECT_EQ(panel->GetFadeLevel(), 206);
  // The level follows the time since the fade began, so the skipped 50 ms are caught up at once:
  // 256 - 100 = 156.
  host.RepaintAll();  // a new pass
  EXPECT_EQ(panel->GetFadeLevel(), 156);
}

TEST_F(PanelTest, RightClickOpensHelpOnlyAfterTheDelay) {
  g_constIni->SetString("GamePlay", "UpperInterfaceHelp", "upper_bar");
  panel->OnMouseNotify(kMouseEnter, TShortPoint{100, 40});
  host.Advance(300);
  panel->OnMouseNotify(kPanelMouseRDown, TShortPoint{100, 40});
  EXPECT_EQ(GetHelpOpenCount(), 0u);
  // 600 ms have now passed since the pointer entered, more than the 500 ms needed.
  host.Advance(300);
  panel->OnMouseNotify(kPanelMouseRDown, TShortPoint{100, 40});
  EXPECT_EQ(GetHelpOpenCount(), 1u);
  EXPECT_EQ(GetLastHelpTopic(), "upper_bar");
  // Entering a control restarts the delay.
  panel->OnMouseNotify(kMouseEnter + kUiPassedOn, TShortPoint{20, 20});
  panel->OnMouseNotify(kPanelMouseRDown, TShortPoint{20, 20});
  EXPECT_EQ(GetHelpOpenCount(), 1u);
}

TEST_F(PanelTest, RightClickWithoutTheHelpKeyDoesNothing) {
  // The delay is well over, which leaves the missing topic as the reason that no help opens.
  host.Advance(1000);
  panel->OnMouseNotify(kPanelMouseRDown, TShortPoint{100, 40});
  EXPECT_EQ(GetHelpOpenCount(), 0u);
}

TEST_F(PanelTest, UpdatesReachControlsOnlyWhileShownButRefreshesAlways) {
  host.Advance(1000);
  EXPECT_EQ(Count("17050001 0"), 5);  // every 200 ms
  FadeOut();
  log.clear();
  host.Advance(1000);
  EXPECT_EQ(Count("17050001 0"), 0);
  UIDeliver(panel, kPanelMsgRefresh, 1, 0);
  UIDeliver(panel, kPanelMsgItemAdded, 0, 0);
  EXPECT_EQ(Count("17050002 1"), 1);
  EXPECT_EQ(Count("17050003 0"), 1);
  // The chain kept running: shown again, updates come back.
  panel->Show();
  // Drops the immediate refresh sent by Show, so that only periodic updates are counted.
  log.clear();
  host.Advance(400);
  EXPECT_EQ(Count("17050001 0"), 2);
}

// With the one in SetUp, OnCreate runs three times; if each left its own chain, 1000 ms would
// bring 15 updates instead of 5.
TEST_F(PanelTest, ASecondCreateKeepsOneUpdateChain) {
  panel->OnCreate();
  panel->OnCreate();
  host.Advance(1000);
  EXPECT_EQ(Count("17050001 0"), 5);
}

TEST_F(PanelTest, KeysGoToEveryControlAndNeverToTheParent) {
  std::vector<std::string> parentLog;
  auto* parent = new Parent(host.Desktop(), &parentLog);
  auto* p = new CZNInterfaceWnd(parent, nullptr);
  auto* a = new Probe(p, R(0, 0, 9, 9), &log);
  new Probe(p, R(10, 0, 19, 9), &log);
  (void)a;
  // 0x211 and 0x200 lie outside 0x201..0x205 and must leave no trace in the log.
  for (uint32_t code : {0x201u, 0x202u, 0x203u, 0x204u, 0x205u, 0x211u, 0x200u}) p->OnNotify(code, 65, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"key 201 65", "key 201 65", "key 202 65", "key 202 65",
                                          "key 203 65", "key 203 65", "key 204 65", "key 204 65",
                                          "key 205 65", "key 205 65"}));
  EXPECT_TRUE(parentLog.empty());
  delete parent;
}

TEST_F(PanelTest, TheHelpLineFollowsTheControlUnderThePointer) {
  CZNTextLine* line = CreateGameHelpLine(0, 0, TRect{0, 0, 1023, 767}, nullptr);
  probe->SetHelpText("Archers");
  panel->OnMouseNotify(kMouseEnter + kUiPassedOn, TShortPoint{20, 20});
  EXPECT_STREQ(line->GetText(), "Archers");
  panel->OnMouseNotify(kMouseLeave + kUiPassedOn, TShortPoint{20, 20});
  EXPECT_STREQ(line->GetText(), "");
  // RefreshHoverHelp speaks only for the desktop's hovered window.
  panel->RefreshHoverHelp(probe);
  EXPECT_STREQ(line->GetText(), "");
  host.Move(20, 20);
  host.Idle();
  ASSERT_EQ(host.Desktop()->GetHoverWindow(), probe);
  // Clears whatever the pointer's move wrote, so the text checked below can only come from
  // RefreshHoverHelp.
  line->SetText("");
  panel->RefreshHoverHelp(probe);
  EXPECT_STREQ(line->GetText(), "Archers");
}

}  // namespace
