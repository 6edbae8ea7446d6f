// The set-up chat panel over the set-up menu: what its text controls leave
// on the screen when their text changes.
#include "frontend/multiplayer_chat.h"

#include <gtest/gtest.h>

#include <memory>

#include "frontend/frontend_internal.h"
#include "frontend/menu_frame.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "ui/control.h"
#include "ui/headless_host.h"

namespace {

// Paints its whole rectangle in one value: the set-up menu's background.
class Background : public CWindow {
 public:
  Background(CWindow* parent, const TShortRect& rect, uint32_t value)
      : CWindow(parent, &rect, kUiVisible), m_value(value) {}
  void Paint(CDC* dc, const TShortRect& clip) override { dc->FillRect(clip, m_value); }

 private:
  uint32_t m_value;
};

// A transparent control like the panel's text fields: it draws its "text"
// (a bar) only while it has some, and asks for its own repaint on change.
class Field : public CWindow {
 public:
  Field(CWindow* parent, const TShortRect& rect) : CWindow(parent, &rect, kUiVisible | kUiTransparent) {}
  void SetShown(bool on) {
    m_on = on;
    Invalidate(nullptr, true);
  }
  void Paint(CDC* dc, const TShortRect& clip) override {
    if (m_on) dc->FillRect(clip, 0x7C00);
  }

 private:
  bool m_on = false;
};

// A character typed and taken back again leaves the menu below as it was:
// the panel, which paints nothing itself, lets the repaint start below it.
TEST(SetupChatPanel, ChangedTextLeavesNoTraceOnTheMenuBelow) {
  CUIHeadlessHost host(320, 240);
  SetFrontEndDesktop(host.Desktop());
  // The menu first, then the panel above it, as the set-up menu makes them.
  auto* menu = new Background(host.Desktop(), TShortRect{0, 0, 319, 239}, 0x03E0);
  auto* chat = new CZNUIMultiplayerChat(nullptr, nullptr);
  chat->SetRect(TShortRect{100, 100, 219, 159}, false, false);
  chat->ModifyStyle(kUiVisible, 0, false);
  chat->OnCreate();
  auto* field = new Field(chat, TShortRect{110, 130, 209, 147});
  host.RepaintAll();
  host.Flush();
  ASSERT_EQ(host.Pixel(150, 140), 0x03E0);
  field->SetShown(true);
  host.Desktop()->Repaint();
  ASSERT_EQ(host.Pixel(150, 140), 0x7C00);
  field->SetShown(false);
  host.Desktop()->Repaint();
  EXPECT_EQ(host.Pixel(150, 140), 0x03E0) << "the old text stays on the screen";
  delete chat;
  delete menu;
  SetFrontEndDesktop(nullptr);
}

}  // namespace
