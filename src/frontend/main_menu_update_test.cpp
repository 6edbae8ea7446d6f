// The main menu's update button against the update check's state.
#include <gtest/gtest.h>

#include <string>

#include "foundation/hash_ini.h"
#include "frontend/main_menu.h"
#include "frontend/menu_frame.h"
#include "game/shell/game_settings.h"
#include "gfx/desktop.h"
#include "net/update_check.h"
#include "os/http.h"
#include "ui/button.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

// Takes the place of the network: each request succeeds at once with the same small document.
bool FoundDocument(const os::HttpRequest&, os::HttpResponse* response) {
  *response = os::HttpResponse();
  response->status = 200;
  response->body = "<help>new</help>";
  return true;
}

// Runs the real menu on a headless desktop with a layout that holds just the update button. The
// menu's lookups of its other controls find nothing, and it skips them.
class MainMenuUpdate : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    dir.Write("interface/.keep", "");
    // With Rows=2 in the layout, the height of 32 gives two rows of 16, which is the button's
    // height.
    SaveBmp("interface/checkbox.bmp", uitest::MakeBitmap(48, 32, [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; }).get());
    dir.Write("menuini/mainmenu.ini",
              "[mainmenu]\nType=Dialog\nRectWH=0, 0, 400, 300\n[mainmenu Objects]\nUpdate=\n"
              "[Update]\nType=Button\nId=4161\nRectWH=20, 20, 16, 16\nImage=interface/checkbox.bmp, 0, 0\n"
              "ImageType=AABBC\nRows=2\nStyle=DISABLED\n");
    SetFrontEndDesktop(host.Desktop());
    LoadMenuBackground(&settings);
    ASSERT_NE(g_menuFrame, nullptr);
    g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
    // Delivers the refresh that OnCreate posts with no delay, so a test starts with a button that
    // was refreshed once.
    host.Flush();
  }
  void TearDown() override {
    // The menus go first, while the desktop and the settings still exist.
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    delete settings;
    SetUpdateFetcher(nullptr);
    uitest::UiFiles::TearDown();
  }
  // Looked up anew on each call through the current menu. The helpers below dereference the
  // result, so the test asserts first that it isn't null.
  CUIButton* Button() { return g_menuFrame->GetCurrentMenu()->FindChildAs<CUIButton>(kMainUpdate); }
  bool Enabled() { return !(Button()->GetStyle() & kUiDisabled); }
  bool Shown() { return (Button()->GetStyle() & kUiVisible) != 0; }
  CUIHeadlessHost host{640, 480, 0};
  TZNBasicGameSettings* settings = nullptr;
};

TEST_F(MainMenuUpdate, TheButtonFollowsTheFileAndTheFind) {
  ASSERT_NE(Button(), nullptr);
  // The layout itself starts the button disabled; that it is also hidden comes from the first
  // refresh, which finds no description file.
  EXPECT_FALSE(Enabled());
  EXPECT_FALSE(Shown()) << "no update description: no empty box on the menu";
  EXPECT_EQ(Button()->GetCheck(), 0);
  // A check stores a new description: the next refresh enables and checks
  // the button and records the find in the player options.
  SetUpdateFetcher(FoundDocument);
  UpdateCheckInput input;
  input.server = "http://updates.test";
  input.now = 2000000000;
  StartUpdateCheckWith(input);
  // Waits for the worker, so its result is settled before the clock moves on.
  WaitUpdateCheck();
  StopUpdateCheck();
  ASSERT_TRUE(dir.Exists("update.xml"));
  // One full period makes the next posted refresh due.
  host.Advance(kMainUpdateRefreshMs);
  EXPECT_TRUE(Enabled());
  EXPECT_TRUE(Shown());
  EXPECT_EQ(Button()->GetCheck(), 1);
  EXPECT_STREQ(g_menuFrame->GetOptionsIni()->GetString("Update", "NewUpdate"), "1");
  // A click shows it: NewUpdate=0, unchecked, and so after the next refresh.
  const TShortRect r = Button()->Rect();
  const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  host.Move(x, y);
  host.LDown(x, y);
  host.Flush();
  host.LUp(x, y);
  host.Flush();
  EXPECT_STREQ(g_menuFrame->GetOptionsIni()->GetString("Update", "NewUpdate"), "0");
  // Another refresh proves that the click's effect lasts: a find still pending would be copied
  // into the options and check the button again.
  host.Advance(kMainUpdateRefreshMs);
  EXPECT_EQ(Button()->GetCheck(), 0);
  // Showing the description leaves its file in place, so the button stays usable.
  EXPECT_TRUE(Enabled());
  EXPECT_FALSE(UpdateFound());
}

}  // namespace
