/*
 * Drives the report window on a headless desktop, from the run that fills it to the button that
 * closes it. The fixture adds a layout, a font, a desktop and editor mode to the integrity
 * environment. Buttons are simulated by posting their notification to the window and flushing the
 * host.
 */
#include "editor/integrity/test_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "editor/integrity/integrity_test_support.h"
#include "game/shell/app_main.h"
#include "game/shell/game_loop.h"
#include "foundation/resource_cache.h"
#include "gfx/desktop.h"
#include "text/font.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/message_box.h"
#include "ui/ui_test_support.h"

using integrity_test::IntegrityFixture;
using Lines = std::vector<std::string>;

namespace {

class TestWindowTest : public IntegrityFixture {
 protected:
  void SetUp() override {
    // The base comes first: it mounts the files and prepares the folder that the font and layout
    // are written to.
    IntegrityFixture::SetUp();
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("box.apf", std::string(font.begin(), font.end()));
    // The layout holds only the list, at the id OnCreate looks for. It has no buttons, which is
    // why the tests post the notifications themselves.
    dir.Write("EditorIni/TestWnd.ini",
              "[TestWnd]\nType=Dialog\nRectWH=0, 0, 600, 600\n\n[TestWnd Objects]\nReport=\n\n"
              "[Report]\nType=List\nId=0x6000\nRectWH=10, 10, 580, 500\nFont=box.apf\n");
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 1000);
    SetAppDesktop(host->Desktop());
    g_shell.editor = true;
    // Requests are global, so a test play requested by one test must not be seen by the next.
    g_shell.requests = ShellRequests();
  }
  void TearDown() override {
    // An open window is closed while its desktop still exists; the desktop pointer is cleared
    // next, and only then is the host destroyed.
    if (CIntegrityTestWnd* w = GetIntegrityTestWindow()) w->Close(false);
    g_shell.editor = false;
    g_shell.requests = ShellRequests();
    SetAppDesktop(nullptr);
    host.reset();
    DestroyResourceLocator();
    IntegrityFixture::TearDown();
  }
  std::unique_ptr<CUIHeadlessHost> host;
};

}  // namespace

TEST_F(TestWindowTest, WarningsOnlyLetTheTestPlayStartAtOnce) {
  // Object 1 exists, so the only finding is the space in the group name, an uncounted warning. The
  // count stays 0 and the window is gone when the call returns.
  AddMap("m1", "First", "<scriptobj class='Rock' num='1'/><group name='not id'><obj num='1'/></group>");
  Select("m1");
  EXPECT_EQ(RunIntegrityTestWindow(), 0);
  EXPECT_EQ(GetIntegrityTestWindow(), nullptr);
  EXPECT_EQ(g_uiModalMessageBox, 0);
}

TEST_F(TestWindowTest, CountedErrorsKeepTheWindowOpenUntilAButton) {
  // The missing object 5 is the one counted error. The empty group 'a b' adds a warning row but
  // leaves the total at 1.
  AddMap("m1", "First", "<group name='g'><obj num='5'/></group><group name='a b'/>");
  Select("m1");
  ASSERT_EQ(RunIntegrityTestWindow(), 1);
  CIntegrityTestWnd* window = GetIntegrityTestWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetLines(),
            (Lines{"Testing adventure integrity...", "Testing map 'First'",
                   "Error: [Group] group 'g' refered to non-existing map object (handle: 5)",
                   "Warning: Group name a b is not a valid identifier. You will not be able to access this group from "
                   "your sequence scripts.",
                   "    1 error(s) found"}));
  // 0x402 is the visible bit 0x2 together with the modal bit 0x400.
  EXPECT_TRUE(window->HasStyle(0x402));
  EXPECT_EQ(g_uiModalMessageBox, 1);
  EXPECT_EQ(host->Desktop()->GetFocus(), window);
  // Close: back to the editor, no test play.
  window->PostWindowMessage(window, kUiMsgNotify, 0x5002, 0, 0);
  // The posted message is handled here, and the window deletes itself while handling it. `window`
  // dangles from this point until it is fetched again after the second run.
  host->Flush();
  EXPECT_EQ(GetIntegrityTestWindow(), nullptr);
  EXPECT_EQ(g_uiModalMessageBox, 0);
  EXPECT_EQ(g_shell.requests.testPlay, 0);
  // Test anyway: the test play is requested.
  ASSERT_EQ(RunIntegrityTestWindow(), 1);
  window = GetIntegrityTestWindow();
  ASSERT_NE(window, nullptr);
  window->PostWindowMessage(window, kUiMsgNotify, 0x5001, 0, 0);
  host->Flush();
  EXPECT_EQ(GetIntegrityTestWindow(), nullptr);
  EXPECT_NE(g_shell.requests.testPlay, 0);
}

TEST_F(TestWindowTest, OutsideTheEditorNothingRuns) {
  // In editor mode this map would give one counted error and a result of 1, so the 0 comes from
  // the mode test and not from a clean adventure.
  AddMap("m1", "First", "<group name='g'><obj num='5'/></group>");
  g_shell.editor = false;
  EXPECT_EQ(RunIntegrityTestWindow(), 0);
  EXPECT_EQ(GetIntegrityTestWindow(), nullptr);
  // The missing file shows that the refused call did not write it either.
  EXPECT_FALSE(std::ifstream(dir.Path() + "/game/itemsCustom.xml").good());
}
