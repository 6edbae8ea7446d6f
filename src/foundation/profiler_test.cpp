/*
 * Checks the profiler's arithmetic and XML text with fake clocks that move only when a test moves
 * them, so figures can be compared exactly. The fixture installs the clocks before each test and
 * restores the platform's afterwards, because they are shared by all profilers. Calculation tests
 * use a local CProfiler; the save test goes through g_profiler and a file service mounted on a
 * temporary folder.
 */
#include "foundation/profiler.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

// The clocks are plain function pointers and carry no state, so the current time has to live
// outside the fixture.
uint32_t g_ms = 0;
uint64_t g_ticks = 0;
uint32_t FakeMs() { return g_ms; }
uint64_t FakeTicks() { return g_ticks; }

class ProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ms = 0;
    g_ticks = 0;
    CProfiler::SetClocks(FakeMs, FakeTicks);
  }
  void TearDown() override { CProfiler::SetClocks(nullptr, nullptr); }
  // Advances both clocks at `rate` ticks per microsecond.
  static void Advance(uint32_t ms, uint64_t ticksPerMs) {
    // The second argument counts ticks per millisecond: Advance(10, 3000) adds 10 ms and 30,000
    // ticks, which is 3 per microsecond.
    g_ms += ms;
    g_ticks += ms * ticksPerMs;
  }
};

const char kHead[] =
    "<?xml version=\"1.0\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"profile.xsl\"?>\n"
    "<profile>\n"
    "<global>\n";

TEST_F(ProfilerTest, NeverRunGivesZeroTotalsAndNoSections) {
  CProfiler p;
  p.AddSection("unused", "");
  // With no time measured the rate cannot be worked out, and the "mhz" figure falls back to 1. The
  // added section is left out.
  EXPECT_EQ(p.FormatXml(), std::string(kHead) +
                               "<total>         0</total>\n"
                               "<mhz>1</mhz>\n"
                               "</global>\n"
                               "</profile>\n");
}

TEST_F(ProfilerTest, SectionsInMicroseconds) {
  CProfiler p;
  const uint32_t a = p.AddSection("A<B", " kind=\"draw\"");
  const uint32_t b = p.AddSection("never timed", "");
  (void)b;
  // A non-zero clock at the start shows that totals are differences and not raw readings.
  g_ms = 100;
  p.OpenSection(a);  // opened while stopped: timed from the next Start
  p.Start();
  Advance(10, 3000);  // 3 ticks per microsecond
  p.StopSection(a);   // 30000 ticks = 10000 us
  // StopSection left the section open with its old stamp; opening it again sets a new one, so the
  // second timing does not include the first 10 ms.
  p.OpenSection(a);
  Advance(20, 3000);
  p.CloseSection(a);  // 60000 ticks = 20000 us
  Advance(1970, 3000);
  p.Stop();
  EXPECT_EQ(p.TotalMilliseconds(), 2000u);
  EXPECT_EQ(p.TotalTicks(), 6000000u);
  // The section has 30,000 + 60,000 = 90,000 ticks: an average of 45,000 ticks or 15,000
  // microseconds, and 90,000 / 6,000,000 = 0.015 of the whole. The section never timed does not
  // appear.
  EXPECT_EQ(p.FormatXml(), std::string(kHead) +
                               "<total>         2</total>\n"
                               "<mhz>3</mhz>\n"
                               "</global>\n"
                               "<section kind=\"draw\" name=\"A&lt;B\"  times=\"2\" min=\"10000\" max=\"20000\" "
                               "avg=\"15000\" total=\"30000\" part=\"0.01500\" part_percent=\"1.50\"/>\n"
                               "</profile>\n");
}

TEST_F(ProfilerTest, StartAndStopCountEachPeriodOnce) {
  CProfiler p;
  p.Start();
  Advance(5, 1000);
  // Had this call taken a new start time, the first 5 ms would be lost and the total would be 5,
  // not 10.
  p.Start();  // running: no new start
  Advance(5, 1000);
  p.Stop();
  Advance(50, 1000);  // not running: not counted
  p.Stop();
  EXPECT_EQ(p.TotalMilliseconds(), 10u);
  EXPECT_EQ(p.TotalTicks(), 10000u);
  EXPECT_FALSE(p.IsRunning());
  // Open sections survive a stop and continue at the next start.
  const uint32_t s = p.AddSection("s", "");
  p.Start();
  p.OpenSection(s);
  Advance(4, 1000);
  // Completes a first timing of 4 ms. The 100 ms pause is dropped and the next Start begins a
  // second timing of 6 ms, giving two timings and 10,000 ticks.
  p.Stop();
  Advance(100, 1000);
  p.Start();
  Advance(6, 1000);
  p.Stop();
  EXPECT_EQ(p.Section(s).times, 2u);
  EXPECT_EQ(p.Section(s).total, 10000u);
  EXPECT_EQ(p.Section(s).minimum, 4000u);
  EXPECT_EQ(p.Section(s).maximum, 6000u);
  EXPECT_TRUE(p.Section(s).running);
}

TEST_F(ProfilerTest, SlowCounterDoesNotDivideByZero) {
  CProfiler p;
  const uint32_t s = p.AddSection("slow", "");
  p.Start();
  p.OpenSection(s);
  g_ms += 1000;
  g_ticks += 250;  // a quarter tick per millisecond
  p.CloseSection(s);
  g_ms += 1000;
  g_ticks += 250;
  p.Stop();
  const std::string xml = p.FormatXml();
  // The rate of 500 ticks in 2000 ms rounds down to 0 here, while section times use the exact
  // ratio: half of the ticks is half of the time, one second.
  EXPECT_NE(xml.find("<mhz>0</mhz>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("min=\"1000000\" max=\"1000000\" avg=\"1000000\" total=\"1000000\" part=\"0.50000\" "
                     "part_percent=\"50.00\""),
            std::string::npos)
      << xml;
}

TEST_F(ProfilerTest, WriteXmlWhileRunningKeepsRunningWithANewStart) {
  // Filled with zeros, so the zero expected right after the text shows that nothing more was
  // written.
  std::string bytes(4096, '\0');
  CBufFile file(&bytes[0], static_cast<int32_t>(bytes.size()));
  CProfiler p;
  EXPECT_EQ(p.WriteXml(nullptr), nullptr);
  p.Start();
  Advance(10, 1000);
  EXPECT_EQ(p.WriteXml(&file), nullptr);
  EXPECT_TRUE(p.IsRunning());
  EXPECT_EQ(p.TotalMilliseconds(), 10u);
  // The clocks have not moved and the new period is not in the totals yet, so this gives the same
  // text that was written.
  const std::string xml = p.FormatXml();
  EXPECT_EQ(bytes.substr(0, xml.size() + 1), xml + '\0');
  Advance(7, 1000);
  p.Stop();
  // The 10 ms before the write and the 7 ms after it, each counted once.
  EXPECT_EQ(p.TotalMilliseconds(), 17u);
  // A file too small for the text reports the write's failure.
  char tiny[8];
  CBufFile small(tiny, sizeof tiny);
  EXPECT_EQ(p.WriteXml(&small), ERR_WRITEFAIL);
}

TEST_F(ProfilerTest, SaveWritesOnceAndDestroys) {
  TempDir dir;
  ScopedChdir chdir(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  ProfilerCreate();
  CProfiler* first = g_profiler;
  ASSERT_NE(first, nullptr);
  ProfilerCreate();
  // A second create keeps the existing instance and its measurements.
  EXPECT_EQ(g_profiler, first);
  g_profiler->Start();
  Advance(1500, 2000);
  // The profiler is still running; saving stops it, so the 1500 ms are included.
  EXPECT_EQ(ProfilerSave("profile.xml"), nullptr);
  EXPECT_EQ(g_profiler, nullptr);
  const std::string text = dir.Read("profile.xml");
  EXPECT_EQ(text.rfind(kHead, 0), 0u);
  EXPECT_NE(text.find("<total>       1.5</total>\n<mhz>2</mhz>\n"), std::string::npos) << text;
  // The second save (a crash report after shutdown) does nothing.
  EXPECT_EQ(ProfilerSave("second.xml"), nullptr);
  EXPECT_FALSE(dir.Exists("second.xml"));
  // A path that cannot be opened loses the profile, reporting why.
  ProfilerCreate();
  // The mounted service explains the failure, and its error replaces the "FILE" that ProfilerSave
  // starts with.
  EXPECT_EQ(ProfilerSave("no/such/folder/p.xml"), ERR_PATHNOTFOUND);
  EXPECT_EQ(g_profiler, nullptr);
  ProfilerCreate();
  // Without a path nothing is written, but the instance is still destroyed.
  EXPECT_EQ(ProfilerSave(nullptr), nullptr);
  EXPECT_EQ(g_profiler, nullptr);
  // The service is unmounted while the table that holds it still exists.
  UnmountWin32FileService();
  FileMountTableFree();
}

TEST(XmlEscapeEntities, ReplacesTheThreeCharacters) {
  std::string s = "a<b>&c \"q\"";
  XmlEscapeEntities(s);
  // Quotes pass through unchanged.
  EXPECT_EQ(s, "a&lt;b&gt;&amp;c \"q\"");
}

}  // namespace
