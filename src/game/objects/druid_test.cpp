/*
 * Checks the heal score as a plain function, then the druid on a small map with script classes
 * written for the purpose. The fixture places one druid of player 1 at (1000, 1000) with sight
 * 400, range 200 and level 3, and the tests add units around it. Script functions are exercised by
 * compiling short scripts that receive this druid as d; values come back through g_notes and error
 * reports through the fixture's sink. The global configuration is swapped for a local one during
 * each test.
 */
#include "game/objects/druid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/gameplay/sacrifice.h"
#include "game/objects/building.h"
#include "game/objects/building_natives.h"
#include "game/objects/objects_test_support.h"

namespace {

using scriptapi_test::g_notes;

TEST(DruidHealScore, Table) {
  struct Case {
    int32_t health, maxhealth, threshold, edge, range;
    uint32_t score;
  };
  // The third row sits on the boundary: 13 missing is not below 13, so it scores 87 * 300 / 100 =
  // 261. In the seventh, 100 - 120 wraps to a huge unsigned number, which fails the threshold test
  // and leaves 120 * 300 / 100 = 360.
  const Case cases[] = {
      {88, 100, 13, 0, 200, 1000},    // missing 12 of a threshold of 13
      {88, 100, 13, 900, 200, 1000},  // however far away
      {87, 100, 13, 0, 200, 261},     // missing 13: the health term
      {80, 100, 13, 300, 200, 340},   // 100 beyond the range + 240
      {80, 100, 13, 150, 200, 240},   // within range: no distance term
      {10, 0, 13, 250, 200, 50},      // no maximum: no health term
      {120, 100, 13, 0, 200, 360},    // above its maximum misses "a lot"
      {1, 2000000000, 0, 0, 0, 0},    // the product does not overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(DruidHealScore(c.health, c.maxhealth, c.threshold, c.edge, c.range), c.score)
        << c.health << "/" << c.maxhealth << " at " << c.edge;
}

class DruidTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterDruidScriptFunctions};
    // The 5 is the length of the array above and has to grow with it.
    ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    SetScriptErrorSink(Sink, this);
    saved = g_constIni;
    // Together with the druid's level of 3 this makes the heal threshold 13, the one used in the
    // table above.
    ini.SetInt("GamePlay", "HealAmount", 10);
    g_constIni = &ini;
    druid = KindOf<CZNDruid>(New("TestDruid"));
    ASSERT_NE(druid, nullptr);
    druid->SetPlayer(1);
    druid->SetPos(TPoint{1000, 1000}, true, true);
    druid->level = 3;
  }
  void TearDown() override {
    // The local configuration is a member of the fixture, so the global pointer must be put back
    // before the fixture is destroyed.
    g_constIni = saved;
    SetScriptErrorSink(nullptr, nullptr);
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // The class needs a globalspell method of its own so that a test can order the druid to cast.
    dir.Write("classes/druid.sc.xml",
              "<class id='TestDruid' parent='Dummy' cpp_class='CZNDruid'>"
              "<method sig='globalspell' vs='s/idle.vs'/>"
              "<properties maxhealth='100' sight='400' range='200'/></class>");
    dir.Write("classes/military.sc.xml", "<class id='Military' parent='Dummy' cpp_class='CZNUnit'/>");
    // Soldier derives from Military and Peasant does not, which is the difference the teach search
    // looks for.
    dir.Write("classes/soldier.sc.xml",
              "<class id='Soldier' parent='Military' cpp_class='CZNUnit'><properties maxhealth='100'/></class>");
    dir.Write("classes/peasant.sc.xml",
              "<class id='Peasant' parent='Dummy' cpp_class='CZNUnit'><properties maxhealth='100'/></class>");
    dir.Write("classes/site.sc.xml", "<class id='Stones' parent='Dummy' cpp_class='CZNSacrifice'/>");
    dir.Write("classes/basemage.sc.xml",
              "<class id='BaseMage' parent='Dummy' cpp_class='CZNDruid'>"
              "<method sig='globalspell' vs='s/idle.vs'/><properties maxhealth='100'/></class>");
    dir.Write("classes/mage.sc.xml", "<class id='Mage' parent='BaseMage' cpp_class='CZNDruid'/>");
    dir.Write("classes/circle.sc.xml",
              "<class id='Circle' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='500'/></class>");
  }
  // The sink is a plain function, so the fixture travels as the pointer handed to
  // SetScriptErrorSink.
  static void Sink(const char* text, void* self) { static_cast<DruidTest*>(self)->reports.push_back(text); }
  CZNUnit* Unit(const char* cls, int32_t player, TPoint at, int32_t health) {
    auto* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(at, true, true);
    // Health is written last and directly, so the unit ends up with exactly the value the test
    // asks for.
    u->health = health;
    return u;
  }
  void Run(const std::string& body) {
    // The counter is shared by all tests of the process, so each compiled script registers under a
    // new name.
    static int n = 0;
    const std::string name = "druidrun" + std::to_string(++n);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on.
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Druid d", false),
              nullptr)
        << body << LogText();
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{druid->handle, 0})}),
              nullptr);
  }

  CHashIni ini{8, 32, nullptr, false};
  CHashIni* saved = nullptr;
  CZNDruid* druid = nullptr;
  std::vector<std::string> reports;
};

TEST_F(DruidTest, HealsTheFriendMissingMostOverOneBarelyHurt) {
  // Edge distances: centres minus the two radii of 16.
  CZNUnit* scratched = Unit("Soldier", 1, TPoint{1050, 1000}, 88);
  // Centres 332 apart minus 32 give an edge distance of 300. That is 100 beyond the range, plus 80
  // * 300 / 100 = 240, so the score is 340 and beats the 1000 of the near unit, which misses only
  // 12.
  CZNUnit* wounded = Unit("Soldier", 1, TPoint{1332, 1000}, 80);
  ASSERT_EQ(druid->EdgeDistanceTo(wounded), 300);
  EXPECT_EQ(druid->FindUnit2HTL(1), wounded);
  wounded->health = 100;  // whole again: only the scratched one is left
  EXPECT_EQ(druid->FindUnit2HTL(1), scratched);
}

TEST_F(DruidTest, HealSearchSkipsEnemiesItselfServingDruidsAndTheDead) {
  Unit("Soldier", 2, TPoint{1050, 1000}, 10);  // an enemy
  druid->health = 10;                           // the druid itself
  // This druid is near, friendly and badly hurt, so once it joins the site below its service is
  // the only reason to skip it.
  auto* other = KindOf<CZNDruid>(Unit("TestDruid", 1, TPoint{1000, 1060}, 10));
  auto* site = KindOf<CZNSacrifice>(New("Stones"));
  ASSERT_NE(site, nullptr);
  site->SetPos(TPoint{1200, 1200}, true, true);
  ASSERT_TRUE(site->AddDruid(other, 100000));
  // At 600 from the druid it lies outside the sight of 400; the move to x 1300 below brings it to
  // 300 and makes it the only candidate.
  CZNUnit* beyondSight = Unit("Soldier", 1, TPoint{1600, 1000}, 10);
  EXPECT_EQ(druid->FindUnit2HTL(1), nullptr);
  beyondSight->SetPos(TPoint{1300, 1000}, true, true);
  EXPECT_EQ(druid->FindUnit2HTL(1), beyondSight);
  // With health 0 the same unit counts as dead and drops out again.
  beyondSight->health = 0;
  EXPECT_EQ(druid->FindUnit2HTL(1), nullptr);
}

TEST_F(DruidTest, TeachAndLearnSearches) {
  druid->experience = 100;
  // Objects are visited row by row: the druid's own cell comes first and
  // stands as the untested choice until a later one passes.
  CZNUnit* pupil = Unit("Soldier", 1, TPoint{1000, 1300}, 100);
  // The pupil stands in row 1300 / 256 = 5 and the druid in row 1000 / 256 = 3, so the pupil is
  // visited later and can replace the first choice. 49 is just below the limit of 100 / 2 = 50.
  pupil->experience = 49;
  EXPECT_EQ(druid->FindUnit2HTL(2), pupil);
  pupil->experience = 50;  // not less than half the druid's
  EXPECT_EQ(druid->FindUnit2HTL(2), nullptr);
  // Mode 3 takes the learn test, and 50 is not more than the druid's 100.
  EXPECT_EQ(druid->FindUnit2HTL(3), nullptr);
  pupil->experience = 101;
  EXPECT_EQ(druid->FindUnit2HTL(3), pupil);
  // A peasant is no "Military" pupil; an enemy teaches nothing.
  CZNUnit* peasant = Unit("Peasant", 1, TPoint{1000, 1250}, 100);
  // Both now have little enough experience. The peasant in row 1250 / 256 = 4 is visited before
  // the pupil, so only its class makes the search pass it over.
  pupil->experience = 10;
  peasant->experience = 10;
  EXPECT_EQ(druid->FindUnit2HTL(2), pupil);
  pupil->SetPlayer(2);
  EXPECT_EQ(druid->FindUnit2HTL(2), nullptr);
}

TEST_F(DruidTest, TheFirstObjectFoundIsAnsweredOnlyWhenItPasses) {
  // Alone in its sight, the druid itself is the untested first choice; it
  // fails the test, so nothing is answered.
  druid->experience = 100;
  EXPECT_EQ(druid->FindUnit2HTL(2), nullptr);
  // Mode 7 is handled as learning: the druid's 100 is not more than its own 100. In mode 2 it
  // fails already for not being of the Military class.
  EXPECT_EQ(druid->FindUnit2HTL(7), nullptr);
}

TEST_F(DruidTest, AnAttackedDruidOnlyRecordsItsAttacker) {
  CZNUnit* enemy = Unit("Soldier", 2, TPoint{1050, 1000}, 100);
  // Action and danger are noted before the attack so that any further reaction would show as a
  // difference.
  const int32_t action = druid->GetAction();
  const int32_t danger = druid->danger;
  druid->OnAttacked(enemy);
  EXPECT_EQ(druid->last_attacker, enemy->handle);
  EXPECT_EQ(druid->GetAction(), action);
  EXPECT_EQ(druid->danger, danger);
  EXPECT_EQ(druid->GetTarget(), nullptr);
}

TEST_F(DruidTest, ACastingDruidRefusesEveryCommand) {
  EXPECT_TRUE(druid->IsCommandEnabled(1));
  // Command 2 is switched off beforehand to tell the ordinary refusal of one command from the
  // refusal of all during the cast.
  druid->DisableCommand(2);
  EXPECT_FALSE(druid->IsCommandEnabled(2));
  ASSERT_TRUE(druid->GiveCommand(CreateCommand(druid, "globalspell", 0, CmdArgs()), true));
  // The game has to run on for the order to become the current method, which is what
  // IsCommandEnabled looks at; the same holds after ClearCommands below.
  RunUntil(10);
  ASSERT_EQ(druid->GetMethod(), "globalspell");
  EXPECT_FALSE(druid->IsCommandEnabled(1));
  EXPECT_FALSE(druid->IsCommandEnabled(7));
  druid->ClearCommands(true);
  RunUntil(20);
  EXPECT_NE(druid->GetMethod(), "globalspell");
  EXPECT_TRUE(druid->IsCommandEnabled(1));
  // The cast leaves the disabled commands as they were: 1 is allowed again and 2 is still refused.
  EXPECT_FALSE(druid->IsCommandEnabled(2));
}

TEST_F(DruidTest, FinalSacrificeSparesOnlyTheCastersOfItsOwnSite) {
  auto* site = KindOf<CZNBuilding>(New("Circle"));
  auto* other = KindOf<CZNBuilding>(New("Circle"));
  ASSERT_NE(site, nullptr);
  ASSERT_NE(other, nullptr);
  site->SetPos(TPoint{3000, 3000}, true, true);
  other->SetPos(TPoint{3000, 1000}, true, true);
  struct Case {
    const char* what;
    bool casting;
    CZNBuilding* circle;
    int32_t health;
  };
  // Only the combination of casting and being bound to the sacrificed circle spares a mage. Each
  // of the other two rows breaks one of the conditions and drops from 100 to 60.
  const Case cases[] = {
      {"casting at this site", true, site, 100},
      {"casting at another site", true, other, 60},
      {"idle, chosen this site", false, site, 60},
  };
  std::vector<CZNDruid*> mages;
  int32_t x = 1400;
  for (const Case& c : cases) {
    auto* m = KindOf<CZNDruid>(Unit("Mage", 1, TPoint{x += 200, 2000}, 100));
    ASSERT_NE(m, nullptr);
    m->stonehenge_handle = c.circle->handle;
    if (c.casting) {
      ASSERT_TRUE(m->GiveCommand(CreateCommand(m, "globalspell", 0, CmdArgs()), true));
    }
    mages.push_back(m);
  }
  // The casters must be inside globalspell before the sacrifice, or they would count as idle.
  RunUntil(10);
  CZNUnit* soldier = Unit("Soldier", 1, TPoint{1000, 2000}, 100);
  FinalSacrifice(site);
  for (size_t i = 0; i < mages.size(); ++i) EXPECT_EQ(mages[i]->health, cases[i].health) << cases[i].what;
  EXPECT_EQ(soldier->health, 100) << "only mages pay";
  EXPECT_EQ(druid->health, 100) << "a druid outside the mages' classes neither";
}

TEST_F(DruidTest, ScriptFunctions) {
  CZNUnit* wounded = Unit("Soldier", 1, TPoint{1100, 1000}, 50);
  CZNUnit* enemy = Unit("Soldier", 2, TPoint{1100, 1100}, 100);
  druid->last_attacker = enemy->handle;
  // The two units are told apart by their health: 50 is the one to heal, 100 the recorded
  // attacker.
  Run("{ Unit u; Unit t; u = d.FindUnit2HTL(1); Note(u.health()); t = d.GetJupiterAngerTarget();"
      " Note(t.health()); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{50, 100}));
  EXPECT_EQ(reports.size(), 0u);
  g_notes.clear();
  Run("{ Unit u; u = d.FindUnit2HTL(1); d.SetJupiterAngerTarget(u); }");
  // The target is now a unit of the druid's own player: the setter asks for a valid unit, not for
  // an enemy.
  EXPECT_EQ(druid->last_attacker, wounded->handle);
  // A missing building changes nothing.
  Run("{ Building b; Unit u; d.SetStonehenge(b); u = d.GetJupiterAngerTarget();"
      " if (u.IsValid()) Note(1); else Note(0); }");
  // The 1 shows that the target set by the previous script is still there after the failed
  // SetStonehenge.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1}));
  EXPECT_EQ(druid->stonehenge_handle, 0xFFFF);
}

TEST_F(DruidTest, InvalidDruidsAndArgumentsReport) {
  struct Case {
    const char* body;
    const char* message;
  };
  // In the second case both the druid and the building are invalid, yet one report is expected,
  // the one about the druid. Parameter #1 is the first argument after the object the function is
  // called on.
  const Case cases[] = {
      {"{ Druid n; Unit u; u = n.FindUnit2HTL(1); }",
       "The function 'Druid::FindUnit2HTL' called for an uninitialized or invalid object."},
      {"{ Druid n; Building b; n.SetStonehenge(b); }",
       "The function 'Druid::SetStonehenge' called for an uninitialized or invalid object."},
      {"{ Building b; d.SetStonehenge(b); }",
       "Parameter #1 in function 'Druid::SetStonehenge' is uninitialized or invalid object."},
      {"{ Druid n; Unit u; u = n.GetJupiterAngerTarget(); }",
       "The function 'Druid::GetJupiterAngerTarget' called for an uninitialized or invalid object."},
      {"{ Unit u; d.SetJupiterAngerTarget(u); }",
       "Parameter #1 in function 'Druid::SetJupiterAngerTarget' is uninitialized or invalid object."},
  };
  for (const Case& c : cases) {
    reports.clear();
    // Both handles start at 0xFFFF, so the checks at the end of the loop would reveal a failed
    // call that still wrote to one of them.
    druid->last_attacker = 0xFFFF;
    Run(c.body);
    ASSERT_EQ(reports.size(), 1u) << c.body;
    EXPECT_EQ(reports[0], c.message);
    EXPECT_EQ(druid->last_attacker, 0xFFFF);
    EXPECT_EQ(druid->stonehenge_handle, 0xFFFF);
  }
}

}  // namespace
