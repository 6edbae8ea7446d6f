/*
 * Tests the text exchange that announces hosted games. A game set-up becomes an info record, the
 * record is written as backslash-separated keys and values, a query picks the blocks of the
 * answer, and a list parses such answers back into records. The first tests take these stages one
 * at a time with literal texts; the last runs a reporter and a list against each other on two bind
 * addresses.
 */
#include <gtest/gtest.h>

#include "game/gameplay/game_setup.h"
#include "net/game_spy_list.h"
#include "net/game_spy_reporter.h"
#include "net/session_test_support.h"

using namespace session_test;

namespace {

TZNGameSpyInfo Named(const char* host, const char* map) {
  TZNGameSpyInfo i;
  std::snprintf(i.hostname, sizeof i.hostname, "%s", host);
  std::snprintf(i.map, sizeof i.map, "%s", map);
  return i;
}

// Packs four flags in the fixed order expl, fog, ctrl, supp, so a record with fog and ctrl at 0
// gives YesNoNoYes.
std::string Yes(const TZNGameSpyInfo& i) {
  auto yn = [](uint8_t v) { return v ? "Yes" : "No"; };
  return std::string(yn(i.expl)) + yn(i.fog) + yn(i.ctrl) + yn(i.supp);
}

}  // namespace

TEST(GameSpyTexts, AnswersOfRecords) {
  EXPECT_EQ(GameSpyVersionText(), "1.16.00");
  EXPECT_EQ(GameSpyBasicText(), "\\gamename\\dunmarrow\\gamever\\1.16.00\\location\\3");
  struct Row {
    const char* what;
    TZNGameSpyInfo info;
    const char* rules;
  };
  // A default record yields just the rules marker and an empty map; the later rows show fields
  // appearing once they are set to other values.
  std::vector<Row> rows = {{"defaults", TZNGameSpyInfo(), "\\rules\\1\\map\\"}};
  TZNGameSpyInfo a;
  a.wpop = 3;
  a.season = 2;
  rows.push_back({"wpop and season", a, "\\rules\\1\\wpop\\3\\season\\2\\map\\"});
  // The backslash separates keys, so one inside a value must come out as a slash, here maps/Isle.
  TZNGameSpyInfo b = Named("x", "maps\\Isle");
  b.fog = 0;
  b.size = 1;
  b.wild = 0;
  rows.push_back({"a backslash in the map, features", b, "\\rules\\1\\fog\\0\\map\\maps/Isle\\size\\1\\wild\\0"});
  for (const Row& r : rows) EXPECT_EQ(GameSpyRulesText(r.info), r.rules) << r.what;

  TZNGameSpyInfo c = Named("Ann\\s game", "");
  c.numplayers = 2;
  c.maxplayers = 4;
  EXPECT_EQ(GameSpyInfoText(c),
            "\\hostname\\Ann/s game\\hostport\\8000\\gamemode\\openplaying\\numplayers\\2\\maxplayers\\4");
  EXPECT_EQ(GameSpyPlayersText(), "");

  // Blocks come in a fixed order whatever the query asks first: info then basic is answered basic
  // first. An unknown or empty query gets nothing, not even the final mark.
  struct Query {
    const char* query;
    std::string answer;
  } const queries[] = {
      {"\\status\\", GameSpyBasicText() + GameSpyInfoText(c) + GameSpyRulesText(c) + "\\final\\"},
      {"\\rules\\", GameSpyRulesText(c) + "\\final\\"},
      {"\\info\\\\basic\\", GameSpyBasicText() + GameSpyInfoText(c) + "\\final\\"},
      {"\\players\\", "\\final\\"},
      {"\\echo\\hi", ""},
      {"", ""},
  };
  for (const Query& q : queries)
    EXPECT_EQ(GameSpyAnswer(c, q.query, static_cast<uint32_t>(std::strlen(q.query))), q.answer) << q.query;
}

TEST(GameSpyTexts, AHostedSetUpReportsItsOptions) {
  TZNGameSetup s;
  SetDefaultGameSetup(&s, 5, 4);
  s.humans = 2;
  // The set-up stores the negative, so 1 here must arrive as fog 0; the two map flags below
  // likewise turn caves and wild to 0.
  s.nofogofwar = 1;
  s.randommapflags = kRandomMapNoCaves | kRandomMapNoWildlife;
  CopySetupText(s.mapname, sizeof s.mapname, "Isle");
  TZNGameSpyInfo i;
  GameSpyInfoFromSetup(s, "Ann's game", &i);
  EXPECT_STREQ(i.hostname, "Ann's game");
  EXPECT_EQ(i.numplayers, 2);
  EXPECT_EQ(i.maxplayers, 4);
  EXPECT_EQ(i.gtype, 1);
  EXPECT_EQ(i.fog, 0);
  EXPECT_EQ(i.expl, 1);
  EXPECT_EQ(i.caves, 0);
  EXPECT_EQ(i.tents, 1);
  EXPECT_EQ(i.wild, 0);
  EXPECT_STREQ(i.map, "Isle");
}

TEST(GameSpyListParse, AnswersIntoRecords) {
  CZNGameSpyList list;
  const std::string v = "\\gamever\\" + GameSpyVersionText();
  // Pairs count by their place: fog 0 with no rules key before it is ignored, leaving four times
  // Yes, and a hostname after the final key is not read.
  struct Row {
    const char* what;
    std::string text;
    bool usable;
    std::string yes;
    const char* host;
  } const rows[] = {
      {"no rules: defaults", "\\hostname\\A\\numplayers\\1\\maxplayers\\4" + v + "\\fog\\0", true, "YesYesYesYes", "A"},
      {"rules", v + "\\rules\\1\\fog\\0\\ctrl\\0\\hostname\\B", true, "YesNoNoYes", "B"},
      {"another build", "\\gamever\\1.16.01\\rules\\1\\hostname\\C", false, "", ""},
      {"no version", "\\hostname\\D", false, "", ""},
      {"final ends it", v + "\\final\\\\hostname\\E", true, "YesYesYesYes", ""},
      {"no pairs", "garbage without keys", false, "", ""},
      {"a long name is cut", v + "\\hostname\\" + std::string(300, 'n'), true, "YesYesYesYes",
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
  };
  // One port per row makes the senders distinct, and row i ends up with port i + 1, which the loop
  // below compares.
  uint16_t port = 1;
  for (const Row& r : rows) list.TakeAnswer(Host(1), port++, r.text.data(), static_cast<uint32_t>(r.text.size()));
  ASSERT_EQ(list.GetCount(), static_cast<int32_t>(std::size(rows)));
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const Row& r = rows[i];
    TZNGameSpyInfo info;
    CTCPAddr* addr = nullptr;
    EXPECT_EQ(list.GetGame(i, &info, &addr), r.usable) << r.what;
    // GetGame hands the address to the caller, so each round of the loop takes it over and frees
    // it.
    std::unique_ptr<CTCPAddr> owned(addr);
    if (!r.usable) {
      EXPECT_EQ(addr, nullptr);
      continue;
    }
    EXPECT_EQ(Yes(info), r.yes) << r.what;
    EXPECT_STREQ(info.hostname, r.host) << r.what;
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->GetPort(), i + 1);
  }
  EXPECT_FALSE(list.GetGame(-1, nullptr, nullptr));
  EXPECT_FALSE(list.GetGame(list.GetCount(), nullptr, nullptr));
  // Forged senders cannot grow the list without bound.
  for (uint16_t p = 100; p < 300; ++p) list.TakeAnswer(Host(2), p, "\\a\\b", 4);
  EXPECT_EQ(list.GetCount(), kGameSpyMaxGames);
}

TEST(GameSpyListParse, TheListIsShared) {
  CZNGameSpyList* a = AcquireGameSpyList();
  CZNGameSpyList* b = AcquireGameSpyList();
  EXPECT_EQ(a, b);
  // Acquires less releases run 1, 2, 1, 2, 1, 0 through this test before the extra release, so
  // here the list still has a user and must stay the same object.
  ReleaseGameSpyList();
  EXPECT_EQ(AcquireGameSpyList(), a);
  ReleaseGameSpyList();
  ReleaseGameSpyList();
  ReleaseGameSpyList();  // one too many does nothing
  CZNGameSpyList* c = AcquireGameSpyList();
  EXPECT_NE(c, nullptr);
  ReleaseGameSpyList();
}

TEST_F(SessionTest, AReportedGameIsListedAfterTheUpdate) {
  const uint16_t port = net_test::FreeUdpPort();
  SetGameSpyPort(port);
  SetNetBindAddress(Host(1));
  const char* err = "unset";
  CZNGameSpyReporter* reporter = StartGameSpyReporting(&err);
  ASSERT_EQ(err, nullptr);
  Own(reporter);
  TZNGameSpyInfo info = Named("Ann's game", "Isle");
  info.wpop = 3;
  info.numplayers = 2;
  info.maxplayers = 4;
  info.expl = 0;
  reporter->SetInfo(info);

  SetNetBindAddress(Host(2));
  CZNGameSpyList list;
  static int done = 0;
  done = 0;
  list.SetUpdateDone([](CZNGameSpyList*, void*) { ++done; }, nullptr);
  ASSERT_EQ(list.Refresh(Host(1)), nullptr);
  EXPECT_TRUE(list.IsUpdating());
  EXPECT_EQ(list.Refresh(Host(1)), nullptr);  // one update at a time
  // The game is listed while the update still runs; the single step after this ends the update and
  // calls back once.
  Pump(199);
  EXPECT_TRUE(list.IsUpdating());
  EXPECT_EQ(list.GetCount(), 1);
  Step();
  EXPECT_FALSE(list.IsUpdating());
  EXPECT_EQ(done, 1);
  TZNGameSpyInfo got;
  CTCPAddr* addr = nullptr;
  ASSERT_TRUE(list.GetGame(0, &got, &addr));
  std::unique_ptr<CTCPAddr> owned(addr);
  EXPECT_STREQ(got.hostname, "Ann's game");
  EXPECT_STREQ(got.map, "Isle");
  EXPECT_EQ(got.wpop, 3);
  EXPECT_EQ(got.numplayers, 2);
  EXPECT_EQ(got.maxplayers, 4);
  EXPECT_EQ(Yes(got), "NoYesYesYes");
  EXPECT_EQ(addr->GetHost(), Host(1));
  EXPECT_EQ(addr->GetPort(), port);
  // The port setting outlasts this test, so later ones would otherwise use the free port picked
  // here.
  SetGameSpyPort(kGameSpyPort);
}
