/*
 * Checks text normalising and document parsing directly on strings, then drives a real help window
 * on a headless desktop. The HelpWindow fixture writes the layout, fonts, pictures and a help file
 * into a scratch folder, and replaces the link opener with one that records. History, opener and
 * application desktop are globals, so SetUp and TearDown reset them around each test. Button
 * presses and input are queued, so a test has to flush the host before it looks at the result.
 */
#include "game/hud/help_wnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/hud/help.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/scroll.h"
#include "ui/ui_test_support.h"

namespace {

using uitest::ReadSource;

TEST(HelpText, IsNormalisedAsItIsRead) {
  // The break cases differ in pairing: "\r\n" and "\n\r" are one break each, "\r\r" is two, and
  // "\n\r\n" is a pair and a single. The tab cases show that a tab is trimmed at the ends but kept
  // inside.
  const struct {
    const char* in;
    const char* out;
  } table[] = {
      {"", ""},
      {"   \r\n\t ", ""},
      {"  one   two  ", "one two"},
      {"first line\n  second line", "first line\nsecond line"},
      {"a\r\nb", "a\nb"},
      {"a\n\rb", "a\nb"},
      {"a\r\n\r\nb", "a\n\nb"},
      {"a\n\r\nb", "a\n\nb"},
      {"a\r\rb", "a\n\nb"},
      {"a \n \n b", "a\n\nb"},
      {"tab\tstays", "tab\tstays"},
      {"\xE3\x80\x80wide\xE3\x80\x80", "wide"},
      {"a\xE3\x80\x80\xE3\x80\x80 b", "a b"},
      {"\t lead", "lead"},
  };
  for (const auto& t : table) EXPECT_EQ(NormaliseHelpText(t.in, std::strlen(t.in)), t.out) << '"' << t.in << '"';
}

// Tag and attribute names vary in case on purpose, since they are matched without regard to it. In
// document order the topics get the indices start 1, units 2, archer 3, axeman 4 and keys 5.
const char kHelp[] =
    "<?xml version=\"1.0\"?>\n"
    "<HELP Language=\"english\" VSpacing=\"6\">\n"
    "  <entry>outside every topic</entry>\n"
    "  <topic id=\"start\" vcenter=\"1\">\n"
    "    <entry font=\"LARGE\" link=\"/units/archer\">Welcome</entry>\n"
    "    <entry hcenter=\"1\" vcenter=\"0\" vspacing=\"3\" link=\"http://example.org\">Web</entry>\n"
    "  </topic>\n"
    "  <Topic ID=\"units\" hcenter=\"1\">\n"
    "    <entry image3=\"pics/a.bmp\">Units\n      of the game</entry>\n"
    "    <topic id=\"archer\"><entry>Archer</entry></topic>\n"
    "    <entry>after the child</entry>\n"
    "    <topic id=\"axeman\"><entry link=\"archer\">Axeman</entry><entry link=\"/start\">Back</entry></topic>\n"
    "  </Topic>\n"
    "  <topic id=\"keys\"><entry link=\"HTTP://example.org\">Keys</entry></topic>\n"
    "</HELP>\n";

// Follows the topic's own chain, so entries of nested topics do not appear.
std::vector<std::string> EntryTexts(const HelpDocument& d, int32_t topic) {
  std::vector<std::string> out;
  for (int32_t e = d.Topic(topic)->firstEntry; e; e = d.Entry(e)->next) out.push_back(d.Text(d.Entry(e)->text));
  return out;
}

TEST(HelpDocument, ReadsTopicsAndEntriesInDocumentOrder) {
  HelpDocument d;
  // The size leaves out the literal's terminating zero, which is not part of the XML.
  ASSERT_EQ(d.Parse(kHelp, sizeof kHelp - 1), nullptr);
  EXPECT_TRUE(d.loaded);
  EXPECT_EQ(d.language, "english");
  EXPECT_EQ(d.vspacing, 6);
  EXPECT_EQ(d.TopicCount(), 5);
  // Nine entries are in the text and one is dropped.
  EXPECT_EQ(d.EntryCount(), 8);  // the entry outside every topic is skipped
  const int32_t start = d.firstTopic, units = d.Topic(start)->next, keys = d.Topic(units)->next;
  EXPECT_STREQ(d.Text(d.Topic(start)->id), "start");
  EXPECT_STREQ(d.Text(d.Topic(units)->id), "units");
  EXPECT_STREQ(d.Text(d.Topic(keys)->id), "keys");
  EXPECT_EQ(d.Topic(keys)->next, 0);
  // The line break and the indentation after it become a single newline. The second entry follows
  // the first although archer's entry was recorded between them.
  EXPECT_EQ(EntryTexts(d, units), (std::vector<std::string>{"Units\nof the game", "after the child"}));
  const int32_t archer = d.Topic(units)->firstChild;
  EXPECT_EQ(d.Topic(archer)->parent, units);
  EXPECT_STREQ(d.Text(d.Topic(d.Topic(archer)->next)->id), "axeman");
  // Flags: the topic's centring, overridden per entry; the large font; the
  // three-frame picture; vspacing from the entry or the document.
  const HelpEntry* welcome = d.Entry(d.Topic(start)->firstEntry);
  // The vertical centring comes from the topic and the font flag from "LARGE": 2 | 1 = 3. The
  // spacing of 6 is the document's, as the entry names none.
  EXPECT_EQ(welcome->flags, kHelpVCenter | kHelpLargeFont);
  EXPECT_EQ(welcome->vspacing, 6);
  const HelpEntry* web = d.Entry(welcome->next);
  // The inherited vertical centring is cleared by vcenter="0" before hcenter="1" adds its own bit.
  EXPECT_EQ(web->flags, kHelpHCenter);
  EXPECT_EQ(web->vspacing, 3);
  EXPECT_STREQ(d.Text(web->link), "http://example.org");
  const HelpEntry* pictured = d.Entry(d.Topic(units)->firstEntry);
  EXPECT_EQ(pictured->flags, kHelpHCenter | kHelpThreeFrames);
  EXPECT_STREQ(d.Text(pictured->picture), "pics/a.bmp");
}

TEST(HelpDocument, FindsTopicsByPath) {
  HelpDocument d;
  ASSERT_EQ(d.Parse(kHelp, sizeof kHelp - 1), nullptr);
  const int32_t start = d.firstTopic, units = d.Topic(start)->next;
  const int32_t archer = d.Topic(units)->firstChild, axeman = d.Topic(archer)->next;
  // Each row gives the starting topic, the path and the expected index. "units/" fails because its
  // last component is empty, "Units" because ids are case-sensitive, and "units/archer/x" because
  // archer has no children. The leading slash in "/units" makes the start irrelevant.
  const struct {
    int32_t from;
    const char* path;
    int32_t topic;
  } table[] = {
      {0, "units/archer", archer}, {0, "units/arch", 0},  {0, "Units", 0},        {archer, "/units", units},
      {units, "archer", archer},   {start, "archer", 0},  {0, "", start},        {units, "", archer},
      {0, "/", start},             {0, "units/", 0}, {axeman, "/start", start}, {0, "units/archer/x", 0},
  };
  for (const auto& t : table) EXPECT_EQ(d.FindTopic(t.from, t.path), t.topic) << t.from << " " << t.path;
}

TEST(HelpDocument, BrokenFilesAreRefusedWithTheReadersError) {
  // In turn: tags left open, a closing tag that does not match, no markup at all and a control
  // character in the text.
  const char* broken[] = {"<help><topic id=\"a\">", "<help><topic></help>", "not xml", "<help>\x01</help>"};
  for (const char* text : broken) {
    HelpDocument d;
    EXPECT_NE(d.Parse(text, std::strlen(text)), nullptr) << text;
    EXPECT_FALSE(d.loaded);
  }
  HelpDocument d;
  EXPECT_NE(d.Load("no/such/help.xml"), nullptr);
  EXPECT_FALSE(d.loaded);
}

// Filled by RecordLink in place of opening a browser; SetUp empties it.
std::vector<std::string> g_opened;
bool RecordLink(const char* link) {
  g_opened.push_back(link);
  return true;
}

class HelpWindow : public uitest::UiFiles {
 protected:
  // The base class comes first because it provides the folder that all the files below are written
  // to.
  void SetUp() override {
    uitest::UiFiles::SetUp();
    dir.Write("gameini/Help/Help.ini", ReadSource(DM_GAMEDATA "/folder/gameini/Help/Help.ini"));
    dir.Write("menuini/std.ini", ReadSource(DM_GAMEDATA "/folder/menuini/std.ini"));
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf", "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    std::filesystem::create_directories(dir.Path() + "/interface");
    const auto plain = [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; };
    SaveBmp("interface/stdframe.bmp", uitest::MakeBitmap(48, 48, plain).get());
    SaveBmp("interface/thumb.bmp", uitest::MakeBitmap(48, 16, plain).get());
    // A long topic: 20 entries of text, for scrolling.
    std::string longTopic = "<topic id=\"long\">";
    for (int i = 0; i < 40; ++i) longTopic += "<entry>line " + std::to_string(i) + "</entry>";
    longTopic += "</topic>";
    std::string help = kHelp;
    // Inserted before the closing tag, so "long" becomes the last top-level topic and the indices
    // of the others stay the same.
    help.insert(help.find("</HELP>"), longTopic);
    dir.Write("CurrentLang/help.xml", help);
    // Without a desktop OpenUpdateHelp returns ERR_NOTFOUND before it creates anything.
    SetAppDesktop(host.Desktop());
    // A history left by an earlier test would decide which topic opens when no path is given.
    ForgetHelpHistory();
    SetHelpLinkOpener(RecordLink);
    g_opened.clear();
    g_config.disableHelp = 0;
  }
  void TearDown() override {
    // The window goes first, while the desktop is still set, and its destructor writes to the
    // history that the next line clears. Deleting null is harmless when the test has closed it
    // already.
    delete GetHelpWindow();
    ForgetHelpHistory();
    SetHelpLinkOpener(nullptr);
    SetAppDesktop(nullptr);
    uitest::UiFiles::TearDown();
  }
  // The id of the topic on show, or "(closed)" without a window.
  std::string Shown() {
    CUIHelpWnd* w = GetHelpWindow();
    return w ? w->Document().Text(w->Document().Topic(w->ShownTopic())->id) : "(closed)";
  }
  // A control missing from the layout counts as not enabled. The window must be open.
  bool Enabled(uint32_t id) {
    CWindow* c = GetHelpWindow()->FindChild(static_cast<int32_t>(id));
    return c && !(c->GetStyle() & kUiDisabled);
  }
  // Posts the notification a button would send, then lets the host deliver it. After kHelpClose
  // the window no longer exists.
  void Press(uint32_t id) {
    GetHelpWindow()->PostWindowMessage(GetHelpWindow(), kUiMsgNotify, id, 0, 0);
    host.Flush();
  }
  // A member of the fixture, so its desktop exists before SetUp and until after TearDown.
  CUIHeadlessHost host{800, 600};
};

TEST_F(HelpWindow, PathsOpenTopicsAndFallBack) {
  ASSERT_EQ(OpenHelp("units/archer"), nullptr);
  EXPECT_EQ(Shown(), "archer");
  EXPECT_EQ(GetHelpWindow()->GetClassName(), std::string("CUIDialog"));
  EXPECT_TRUE(GetHelpWindow()->GetStyle() & kUiVisible);
  // From archer's window "/units" resolves from the top.
  ASSERT_EQ(OpenHelp("/units"), nullptr);
  EXPECT_EQ(Shown(), "units");
  // "archer" alone resolves among the shown topic's children.
  ASSERT_EQ(OpenHelp("archer"), nullptr);
  EXPECT_EQ(Shown(), "archer");
  // No match: the empty path, the first child of the shown topic (archer
  // has none), else nothing changes the answer to an error.
  delete GetHelpWindow();
  // The window is new and shows no topic yet, so the fallback to the empty path gives the first
  // topic of the file.
  ASSERT_EQ(OpenHelp("units/arch"), nullptr);
  EXPECT_EQ(Shown(), "start");
  // The record keeps the path that was asked for, not the topic it ended at.
  EXPECT_EQ(GetLastHelpTopic(), "units/arch");
}

// Opening fails at three different stages: the configuration switch, the help file and the layout.
// After each one the half-built window must be gone.
TEST_F(HelpWindow, DisabledHelpOrAMissingFileLeavesNoWindow) {
  g_config.disableHelp = 1;
  EXPECT_EQ(OpenHelp("units"), ERR_UNKNOWN);
  EXPECT_EQ(GetHelpWindow(), nullptr);
  g_config.disableHelp = 0;
  std::filesystem::remove(dir.Path() + "/CurrentLang/help.xml");
  EXPECT_EQ(OpenHelp("units"), ERR_UNKNOWN);
  EXPECT_EQ(GetHelpWindow(), nullptr);
  std::filesystem::remove(dir.Path() + "/gameini/Help/Help.ini");
  // A layout error is passed on under its own name, so only the presence of an error is checked.
  EXPECT_NE(OpenHelp("units"), nullptr);
  EXPECT_EQ(GetHelpWindow(), nullptr);
}

TEST_F(HelpWindow, WebLinksGoToTheOpenerOnlyWithTheLowerCaseScheme) {
  ASSERT_EQ(OpenHelp("start"), nullptr);
  CUIHelpWnd* w = GetHelpWindow();
  EXPECT_TRUE(w->FollowLink("http://example.org"));
  EXPECT_EQ(g_opened, std::vector<std::string>{"http://example.org"});
  EXPECT_EQ(Shown(), "start");
  // In capitals it is a topic path matching nothing.
  EXPECT_FALSE(w->FollowLink("HTTP://example.org"));
  EXPECT_FALSE(w->FollowLink("http://"));  // 7 characters: no host
  EXPECT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(Shown(), "start");
  // An entry's link followed from the list.
  w->List()->SelectOnly(1, true, true);
  host.Flush();
  EXPECT_EQ(g_opened.size(), 2u);
  w->List()->SelectOnly(0, true, true);
  host.Flush();
  EXPECT_EQ(Shown(), "archer");
}

TEST_F(HelpWindow, HistoryMovesAndSurvivesClosing) {
  ASSERT_EQ(OpenHelp("start"), nullptr);
  EXPECT_FALSE(Enabled(kHelpBack));
  // Start is the first topic, which is where Contents leads.
  EXPECT_FALSE(Enabled(kHelpContents));
  EXPECT_FALSE(Enabled(kHelpUp));
  EXPECT_TRUE(Enabled(kHelpNext));
  EXPECT_FALSE(Enabled(kHelpPrevious));
  // Relative to start, which has no children: from the top instead.
  EXPECT_EQ(OpenHelp("units/archer"), ERR_UNKNOWN);
  EXPECT_EQ(Shown(), "start");
  ASSERT_EQ(OpenHelp("/units/archer"), nullptr);
  EXPECT_TRUE(Enabled(kHelpBack));
  EXPECT_TRUE(Enabled(kHelpUp));
  EXPECT_FALSE(Enabled(kHelpForward));
  Press(kHelpBack);
  EXPECT_EQ(Shown(), "start");
  EXPECT_TRUE(Enabled(kHelpForward));
  Press(kHelpForward);
  EXPECT_EQ(Shown(), "archer");
  // From here each press adds a visit. After Contents the history is start, archer, axeman,
  // archer, units, start, with the index at 5, and Back moves it to 4.
  Press(kHelpNext);
  EXPECT_EQ(Shown(), "axeman");
  Press(kHelpPrevious);
  EXPECT_EQ(Shown(), "archer");
  Press(kHelpUp);
  EXPECT_EQ(Shown(), "units");
  Press(kHelpContents);
  EXPECT_EQ(Shown(), "start");
  Press(kHelpBack);
  EXPECT_EQ(Shown(), "units");
  // Closed at units and opened with no topic: units again, back enabled.
  Press(kHelpClose);
  EXPECT_EQ(GetHelpWindow(), nullptr);
  // Null resumes the entry at index 4 without adding one, so Back still has a target.
  ASSERT_EQ(OpenHelp(nullptr), nullptr);
  EXPECT_EQ(Shown(), "units");
  EXPECT_TRUE(Enabled(kHelpBack));
  // Esc, released, closes.
  host.KeyDown(27);
  // The release is what closes the window; the press alone does not.
  host.KeyUp(27);
  host.Flush();
  EXPECT_EQ(GetHelpWindow(), nullptr);
}

TEST_F(HelpWindow, TheWheelScrollsEightyPixelsANotchWithinTheRange) {
  ASSERT_EQ(OpenHelp("long"), nullptr);
  CUIHelpWnd* w = GetHelpWindow();
  auto* scroll = w->FindChildAs<CUIScroll>(kHelpScroll);
  ASSERT_NE(scroll, nullptr);
  // Three notches need 240 pixels of range; with less, the limit would hide a wrong step size.
  ASSERT_GT(scroll->GetMax(), 240);
  const int16_t clipTop = w->ClipWindow()->Rect().top;
  EXPECT_EQ(w->List()->Rect().top, clipTop);
  const TShortRect r = w->List()->Rect();
  // The point lies inside the clip window. Three notches down are 3 * 80 = 240 pixels, and the
  // list's top moves up by as much.
  host.Wheel((r.left + r.right) / 2, clipTop + 10, -3);
  host.Flush();
  EXPECT_EQ(w->ScrollPosition(), 240);
  EXPECT_EQ(scroll->GetPos(), 240);
  EXPECT_EQ(w->List()->Rect().top, clipTop - 240);
  // Asks for 240 - 8000, far above the top, and has to stop at 0.
  host.Wheel((r.left + r.right) / 2, clipTop + 10, 100);
  host.Flush();
  EXPECT_EQ(w->ScrollPosition(), 0);
  // Asks for 80000 pixels down and has to stop at the scroll bar's maximum.
  host.Wheel((r.left + r.right) / 2, clipTop + 10, -1000);
  host.Flush();
  EXPECT_EQ(w->ScrollPosition(), scroll->GetMax());
}

}  // namespace
