// An in-game panel built from a template whose timers run every millisecond
// (two scrolling strips with periods 0 and 1, one of them listed twice) on a
// clock that may wrap around while it runs: every Advance returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/hash_ini.h"
#include "game/hud/game_control_registry.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/small_controls.h"
#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/headless_host.h"
#include "ui/template_reader.h"
#include "ui/ui_test_support.h"

namespace {

const char kLayout[] =
    "[t]\nType=Dialog\nRectWH=0, 0, 300, 80\n"
    "[t Objects]\nFast=\nSlow=\nFast=\n"
    "[Fast]\nType=BmpScroll\nImage=i.bmp\nSpeed=-7\nUpdateTime=0\nRectWH=150, 20, 40, 6\n"
    "[Slow]\nType=BmpScroll\nImage=i.bmp\nSpeed=-7\nUpdateTime=1\nRectWH=150, 20, 40, 6\n";

class PanelClockWrap : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    auto image = uitest::MakeBitmap(8, 6, [](int x, int) { return 0x1234 + x; });
    SaveBmp("i.bmp", image.get());
  }
};

TEST_F(PanelClockWrap, MillisecondStripsNeverHoldTheClock) {
  // Starts before, at and shortly before the wrap of the 32-bit millisecond
  // clock: from 0xFFFFFF00 the panel's 200 ms timer is reposted past the
  // wrap while the strips step every millisecond up to it and beyond.
  for (const uint32_t start : {0u, 0xFFFFFFFFu, 0xFFFFFF00u}) {
    SCOPED_TRACE(start);
    CUIHeadlessHost host(320, 240, start);
    std::string text = kLayout;
    CHashIni ini(32, 256, nullptr, false);
    CBufFile file(text.data(), int32_t(text.size()));
    ASSERT_EQ(ini.LoadFromFile(&file), nullptr);
    auto* panel = new CZNInterfaceWnd(host.Desktop(), nullptr);
    CUITemplateReader reader;
    reader.Init(&ini, "t Params", "t");
    panel->CreateControls(&reader, GameControlRegistry);
    reader.Release();
    panel->OnCreate();
    std::vector<CZNUIBmpScrollCtl*> strips;
    for (CWindow* c = panel->FirstChild(); c; c = c->Next())
      if (auto* s = dynamic_cast<CZNUIBmpScrollCtl*>(c)) strips.push_back(s);
    ASSERT_EQ(strips.size(), 3u);  // Fast twice and Slow
    UIDeliver(panel, kPanelMsgRefresh, 0, 0);
    host.Advance(250);
    EXPECT_EQ(host.Now(), start + 250);
    panel->Hide();
    host.Advance(100);
    panel->Show();
    host.Advance(300);
    EXPECT_EQ(host.Now(), start + 650);
    // Every strip has stepped at the last millisecond, past the wrap too.
    for (CZNUIBmpScrollCtl* s : strips) {
      EXPECT_EQ(s->Period(), 1u);
      EXPECT_EQ(s->Offset(), s->OffsetAt(host.Now()));
    }
    host.RepaintAll();
    delete panel;
    host.Flush();
  }
}

}  // namespace
