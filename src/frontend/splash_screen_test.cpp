/*
 * Checks the item parser against a table and plays whole splash scripts on a headless desktop
 * whose clock the tests move by hand. The fixture's observer stamps each report with the clock, so
 * one list of lines proves both the order and the timing. Start creates the window directly and
 * flushes the messages, without going through RunSplashScreen. The observer and the current window
 * are global, so TearDown must clear both before the next test.
 */
#include "frontend/splash_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

namespace {

TEST(SplashItem, ParsesTheItemForms) {
  const struct {
    const char* value;
    bool ok;
    SplashItem::Kind kind;
    int32_t ms;
    const char* file;
  } table[] = {
      {"image,2,a.bmp", true, SplashItem::Image, 2000, "a.bmp"},
      {"IMAGE,click,a.bmp", true, SplashItem::Image, kSplashClick, "a.bmp"},
      {"image,ClickMe,a.bmp", true, SplashItem::Image, kSplashClick, "a.bmp"},
      {"image,x,a.bmp", true, SplashItem::Image, 0, "a.bmp"},  // a part without a number counts 0
      {"image,a.bmp", true, SplashItem::Image, kSplashDefaultMs, "a.bmp"},
      {"image,-4,a.bmp", true, SplashItem::Image, 0, "a.bmp"},
      {"image,99999999999,a.bmp", true, SplashItem::Image, 2147483000, "a.bmp"},
      {"Movie,m.avi", true, SplashItem::Movie, kSplashDefaultMs, "m.avi"},
      {"imagex,1,a.bmp", false, SplashItem::Image, 0, ""},
      {"image", false, SplashItem::Image, 0, ""},
      {"image,2,", false, SplashItem::Image, 0, ""},
      {"sound,a.wav", false, SplashItem::Image, 0, ""},
      {"", false, SplashItem::Image, 0, ""},
  };
  for (const auto& t : table) {
    SplashItem item;
    ASSERT_EQ(ParseSplashItem(t.value, &item), t.ok) << t.value;
    // For refused values the kind, ms and file columns are only fillers and are not compared.
    if (!t.ok) continue;
    EXPECT_EQ(item.kind, t.kind) << t.value;
    EXPECT_EQ(item.ms, t.ms) << t.value;
    EXPECT_EQ(item.file, t.file) << t.value;
  }
  // The null check on the value comes first, so the null output pointer is never written.
  EXPECT_FALSE(ParseSplashItem(nullptr, nullptr));
}

// A splash script in a folder of pictures, played on a headless desktop
// whose clock starts at 0; what the window reports is kept with its time.
class Splash : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"})
      SaveBmp(name, uitest::MakeBitmap(200, 100, [](int, int) { return 0x1234; }).get());
    SetSplashObserver([this](const std::string& line) { lines.push_back(line + " at " + std::to_string(host.Now())); });
  }
  void TearDown() override {
    // The observer captures this fixture and must not outlive it. A test may also stop in
    // mid-script, so the remaining window is deleted while the host's desktop still exists; after
    // a finished script the pointer is null and the delete does nothing.
    SetSplashObserver(nullptr);
    delete CurrentSplash();
    uitest::UiFiles::TearDown();
  }
  void Start(const std::string& ini) {
    dir.Write("splash.ini", ini);
    new CSplashScreenWnd(host.Desktop(), "splash.ini", "start");
    // Flushing delivers the messages posted without delay, so a script with nothing to show has
    // already ended when Start returns.
    host.Flush();
  }
  // Runs the clock on until the script ends (or `ms` pass).
  void RunFor(uint32_t ms) {
    // The times the tests expect are multiples of this 50 ms step.
    for (uint32_t t = 0; t < ms && SplashRunning(); t += 50) host.Advance(50);
  }
  CUIHeadlessHost host{640, 480, 0};
  std::vector<std::string> lines;
};

TEST_F(Splash, ItemsComeFromTheKeysPresentInOrder) {
  // The keys are out of order on purpose. 2 and 6 lie outside first to last and 4 has no key,
  // which leaves 3 and then 5.
  Start("[start]\nfirst=3\nlast=5\n5=image,1,b.bmp\n3=image,1,a.bmp\n2=image,1,c.bmp\n6=image,1,d.bmp\n");
  RunFor(10000);
  EXPECT_EQ(lines, (std::vector<std::string>{"item 3 image a.bmp for 1000 at 0", "item 5 image b.bmp for 1000 at 1000",
                                             "end at 2000"}));
}

TEST_F(Splash, AHugeLastCostsOnlyTheKeysThere) {
  // These numbers sit at the top of the 32-bit range: m_current starts at 2147483645 and the
  // lowest number taken is 2147483646, so nothing overflows.
  Start("[start]\nfirst=2147483646\nlast=2147483647\n2147483647=image,1,a.bmp\n");
  RunFor(5000);
  EXPECT_EQ(lines, (std::vector<std::string>{"item 2147483647 image a.bmp for 1000 at 0", "end at 1000"}));
}

TEST_F(Splash, APictureAdvancesOnItsTimerOrOnInput) {
  Start("[start]\nlast=2\n0=image,2,a.bmp\n1=image,2,b.bmp\n2=image,2,c.bmp\n");
  host.Advance(500);
  host.LUp(10, 10);  // a click ends the first picture early
  host.Flush();
  // The first picture's timer, due at 2000, is late and ignored: the second
  // stays its full 2 seconds.
  host.Advance(1600);
  // The clock is now at 2100, past the first picture's timer at 2000 but before the second's at
  // 2500, so item 1 must still be showing.
  EXPECT_EQ(CurrentSplash()->Current(), 1);
  host.KeyUp(13);
  host.Flush();
  EXPECT_EQ(CurrentSplash()->Current(), 2);
  RunFor(5000);
  EXPECT_EQ(lines, (std::vector<std::string>{"item 0 image a.bmp for 2000 at 0", "item 1 image b.bmp for 2000 at 500",
                                             "item 2 image c.bmp for 2000 at 2100", "end at 4100"}));
}

TEST_F(Splash, EscOnTheFirstOfFiveEndsAll) {
  Start("[start]\nlast=4\n0=image,2,a.bmp\n1=image,2,b.bmp\n2=image,2,c.bmp\n3=image,2,d.bmp\n4=image,2,e.bmp\n");
  host.Advance(100);
  // Esc sets the skip flag, so the four remaining pictures never appear in the reports.
  host.KeyUp(27);
  host.Flush();
  EXPECT_FALSE(SplashRunning());
  EXPECT_EQ(CurrentSplash(), nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"item 0 image a.bmp for 2000 at 0", "end at 100"}));
}

TEST_F(Splash, ClickItemsWaitForInput) {
  Start("[start]\nlast=1\n0=IMAGE,click,a.bmp\n1=image,1,b.bmp\n");
  // A minute is far beyond the default 5000 ms, so a timer posted by mistake would have moved the
  // script on.
  host.Advance(60000);
  EXPECT_EQ(CurrentSplash()->Current(), 0);
  host.Char(u' ');
  host.Flush();
  RunFor(5000);
  EXPECT_EQ(lines, (std::vector<std::string>{"item 0 image a.bmp click at 0", "item 1 image b.bmp for 1000 at 60000",
                                             "end at 61000"}));
}

TEST_F(Splash, BadItemsMoviesAndMissingPicturesAreSkipped) {
  // Item 0 does not parse and is passed over without a report, while the movie and the missing
  // file each leave one. All three are skipped in the constructor's call of NextItem, so item 3
  // still appears at time 0. Number 4 has no key at all.
  Start("[start]\nlast=4\n0=imagex,1,a.bmp\n1=movie,m.avi\n2=image,1,missing.bmp\n3=image,1,a.bmp\n");
  RunFor(5000);
  EXPECT_EQ(lines, (std::vector<std::string>{"item 1 movie not played at 0", "item 2 image missing.bmp not loaded at 0",
                                             "item 3 image a.bmp for 1000 at 0", "end at 1000"}));
  EXPECT_FALSE(PlayMovieFile("m.avi"));
}

TEST_F(Splash, ScriptsWithoutItemsEndAtOnce) {
  const char* scripts[] = {"[start]\nfirst=0\n0=image,1,a.bmp\n",          // no "last"
                           "[start]\nlast=x\n0=image,1,a.bmp\n",           // "last" not a number
                           "[end]\nlast=0\n0=image,1,a.bmp\n",             // no such section
                           "[start]\nlast=-1\n"};                          // nothing to show
  for (const char* s : scripts) {
    // The fixture keeps adding to the same list, so it is emptied before each script.
    lines.clear();
    Start(s);
    EXPECT_FALSE(SplashRunning()) << s;
    EXPECT_EQ(lines, (std::vector<std::string>{"end at 0"})) << s;
  }
  lines.clear();
  // Start always writes splash.ini, so the window is created by hand here to name a file that does
  // not exist.
  new CSplashScreenWnd(host.Desktop(), "no-such.ini", "start");
  host.Flush();
  EXPECT_EQ(lines, (std::vector<std::string>{"end at 0"}));
}

TEST_F(Splash, PathsLeavingTheGameFolderAreRefused) {
  // "../<this folder>/a.bmp" names a picture that exists, by a way out.
  const std::string self = dir.Path().substr(dir.Path().rfind('/') + 1);
  // One path climbs out of the folder and back in, the other is absolute. Both pictures exist, so
  // a "not loaded" report comes from the path and not from a missing file.
  Start("[start]\nlast=1\n0=image,1,../" + self + "/a.bmp\n1=image,1," + dir.Path() + "/a.bmp\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"item 0 image ../" + self + "/a.bmp not loaded at 0",
                                             "item 1 image " + dir.Path() + "/a.bmp not loaded at 0", "end at 0"}));
}

TEST_F(Splash, PicturesAreCentredOnTheDesktop) {
  Start("[start]\nlast=0\nbasepath=\n0=image,1,a.bmp\n");
  // The clock has not moved since Start, so the one-second picture is still up and CurrentSplash
  // is not null.
  const TShortRect r = CurrentSplash()->Rect();
  // Right and bottom are inclusive: columns 220 to 419 make 200 and rows 190 to 289 make 100, the
  // size of the picture.
  EXPECT_EQ(r.left, 220);
  EXPECT_EQ(r.top, 190);
  EXPECT_EQ(r.right, 419);
  EXPECT_EQ(r.bottom, 289);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(320, 240), 0x1234);
  EXPECT_EQ(host.Pixel(10, 10), 0);  // the desktop's black around it
}

TEST_F(Splash, TheBasePathGoesBeforeEveryFile) {
  dir.Write("pics/.keep", "");
  SaveBmp("pics/p.bmp", uitest::MakeBitmap(20, 10, [](int, int) { return 1; }).get());
  // The base path is joined to the file name as plain text with no separator added, so the slash
  // at its end is needed.
  Start("[start]\nlast=0\nbasepath=pics/\n0=image,1,p.bmp\n");
  RunFor(2000);
  EXPECT_EQ(lines, (std::vector<std::string>{"item 0 image pics/p.bmp for 1000 at 0", "end at 1000"}));
}

}  // namespace
