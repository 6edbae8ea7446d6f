// Heroes: units join and leave the army together with their hero handle
// and the hero's formation, a full army or an unseen unit is refused, a
// hero's end empties its army, army units show the army's marker colour,
// the army's experience reaches the hero and the hero's bonus the army,
// the notices of every fifth level reach the local owner, the `Hero`
// functions report an invalid hero, free hero classes are drawn first, and
// a saved hero comes back with its army in order (and the same bytes),
// while a cut stream is refused.
#include "game/objects/hero.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/debug_log.h"
#include "foundation/random.h"
#include "game/gameplay/notifications.h"
#include "game/movement/formation.h"
#include "game/shell/config_ini.h"
#include "script/script_host.h"
#include "game/objects/objects_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

// Saves one object as the root "obj" into memory. The string is handed to the file to be filled on
// closing, so Close has to come before the return.
std::string HeroSave(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "obj");
  save.Close();
  return bytes;
}

// The counterpart of HeroSave and bound to the same root name "obj". A null error means success;
// after a failure the returned pointer may still hold an object, which the caller deletes.
CZNPersistent* HeroLoad(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  *error = load.LoadObject(&p, "obj");
  return p;
}

// Adds hero and unit classes to the base fixture, each differing in the one property a test turns
// on. Positions share y = 1000, so the distance between two objects is the difference of their x.
class HeroTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // Small enough to fill with three units; the sight of 500 covers a default Spear, 100 away
    // from a default hero.
    dir.Write("classes/chief.sc.xml",
              "<class id='Chief' parent='Dummy' cpp_class='CZNHero'><properties max_army='3' sight='500'/></class>");
    dir.Write("classes/spear.sc.xml", "<class id='Spear' parent='Dummy' cpp_class='CZNUnit'/>");
    // Gain 50 passes half of the level's experience on as a bonus. NoGain below is the same class
    // without that property.
    dir.Write("classes/captain.sc.xml",
              "<class id='Captain' parent='Dummy' cpp_class='CZNHero'>"
              "<properties max_army='12' sight='800' heroarmyexpgain='50'/></class>");
    dir.Write("classes/nogain.sc.xml",
              "<class id='NoGain' parent='Dummy' cpp_class='CZNHero'><properties max_army='12' sight='800'/></class>");
    // HBase has no entity and so can never be drawn itself, while its three children have one
    // each.
    dir.Write("classes/hbase.sc.xml", "<class id='HBase' parent='Dummy' cpp_class='CZNHero'/>");
    for (const char* id : {"HA", "HB", "HC"})
      dir.Write(std::string("classes/") + id + ".sc.xml",
                std::string("<class id='") + id + "' parent='HBase' cpp_class='CZNHero' entity='e/" + id + ".ent.xml'/>");
    // No class derives from Faceless and it has no entity, so a draw with it as base finds
    // nothing.
    dir.Write("classes/faceless.sc.xml", "<class id='Faceless' parent='Dummy' cpp_class='CZNHero'/>");
    dir.Write("classes/unset.sc.xml", "<class id='Unset' parent='Dummy' cpp_class='CZNHero'><properties sight='800'/></class>");
  }
  // A class that fails to load is recorded as a failure here and gives null; the position is set
  // only on a real hero.
  CZNHero* Hero(int32_t x = 1000) {
    auto* h = KindOf<CZNHero>(New("Chief"));
    EXPECT_NE(h, nullptr);
    if (h) h->SetPos(x, 1000);
    return h;
  }
  CZNUnit* Spear(int32_t x = 1100) {
    auto* u = KindOf<CZNUnit>(New("Spear"));
    EXPECT_NE(u, nullptr);
    if (u) u->SetPos(x, 1000);
    return u;
  }
  // Returns a copy, so a result taken earlier can still be compared after the army changed or its
  // hero was deleted.
  static std::deque<uint16_t> Army(const CZNHero* h) { return h->army.handles; }
};

// Chief sets max_army but no bonus, so maxarmy comes from the class while 15 and 0xFFFF are the
// initial values of the fields. The clone has to carry the hero bit as well.
TEST_F(HeroTest, MadeFromItsClassWithTheHeroBits) {
  CZNHero* h = Hero();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->maxarmy, 3);
  EXPECT_TRUE(h->dwFlags & kMapObjHero);
  EXPECT_TRUE(h->dwFlags & kMapObjUnit);
  EXPECT_EQ(h->lastarmyexpbonus, 15);
  EXPECT_EQ(h->lastattacker, 0xFFFF);
  EXPECT_FALSE(h->AttachHero(h)) << "a hero joins no army";
  CZNMapObj* copy = h->Clone();
  ASSERT_NE(KindOf<CZNHero>(copy), nullptr);
  EXPECT_TRUE(copy->dwFlags & kMapObjHero);
  delete copy;
  delete h;
}

TEST_F(HeroTest, AttachAndDetachKeepArmyAndHandleTogether) {
  CZNHero* a = Hero();
  CZNHero* b = Hero(1200);
  CZNUnit* u = Spear();
  CZNUnit* v = Spear(1050);
  // u joins first although v stands nearer to the hero (50 against 100), so the expected list {u,
  // v} shows the order of joining and not of distance.
  EXPECT_TRUE(u->AttachHero(a));
  EXPECT_TRUE(v->AttachHero(a));
  EXPECT_EQ(u->hero, a->handle);
  EXPECT_EQ(Army(a), (std::deque<uint16_t>{uint16_t(u->handle), uint16_t(v->handle)}));
  EXPECT_EQ(GetHeroOf(u), a);
  // Again: true, nothing changes.
  EXPECT_TRUE(u->AttachHero(a));
  EXPECT_EQ(a->ArmySize(), 2);
  // Another hero takes it from the first.
  EXPECT_TRUE(u->AttachHero(b));
  EXPECT_EQ(Army(a), (std::deque<uint16_t>{uint16_t(v->handle)}));
  EXPECT_EQ(Army(b), (std::deque<uint16_t>{uint16_t(u->handle)}));
  EXPECT_EQ(u->hero, b->handle);
  // Leaving clears both sides at once: the unit's handle returns to 0xFFFF and the hero's list
  // loses the entry.
  u->DetachHero();
  EXPECT_EQ(u->hero, 0xFFFF);
  EXPECT_TRUE(Army(b).empty());
  // A unit that is not a hero is no hero to follow.
  EXPECT_FALSE(u->AttachHero(v));
  EXPECT_EQ(u->hero, 0xFFFF);
  delete u;
  EXPECT_EQ(a->ArmySize(), 1) << "u had left";
  // v is still in the army of a here, so this deletion has to take it out of the list; otherwise
  // the hero would keep a handle to a deleted unit.
  delete v;
  EXPECT_EQ(a->ArmySize(), 0) << "a unit leaves its army when it is deleted";
  delete a;
  delete b;
}

// The far unit stands 2000 from the hero, whose sight is 500, and is refused while the army still
// has room. Each refusal must leave the unit's own handle at 0xFFFF.
TEST_F(HeroTest, AFullArmyOrAnUnseenUnitIsRefused) {
  CZNHero* h = Hero();
  CZNUnit* far = Spear(1000 + 2000);
  EXPECT_FALSE(far->AttachHero(h)) << "beyond the hero's sight";
  EXPECT_EQ(far->hero, 0xFFFF);
  CZNUnit* units[4] = {Spear(), Spear(), Spear(), Spear()};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(units[i]->AttachHero(h));
  EXPECT_TRUE(h->IsArmyFull());
  EXPECT_FALSE(units[3]->AttachHero(h));
  EXPECT_EQ(units[3]->hero, 0xFFFF);
  // With room left, joining the same hero again answers true, as the test above shows. Here the
  // army holds 3 of 3, and the size is checked before membership.
  EXPECT_FALSE(units[0]->AttachHero(h)) << "a full army answers false first, even for its own unit";
  for (CZNUnit* u : units) delete u;
  delete far;
  delete h;
}

TEST_F(HeroTest, TheHerosEndEmptiesItsArmy) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  CZNUnit* v = Spear();
  ASSERT_TRUE(u->AttachHero(h));
  ASSERT_TRUE(v->AttachHero(h));
  // A stale entry (a unit that left without telling) and a missing one are
  // dropped too.
  v->hero = 0xFFFF;
  // 60000 stands for a handle without an object. Together with v, whose hero handle was just
  // cleared, the list now holds one valid entry and two of the kinds that are dropped.
  h->army.handles.push_back(60000);
  h->DetachAll();
  EXPECT_TRUE(h->army.handles.empty());
  EXPECT_EQ(u->hero, 0xFFFF);
  ASSERT_TRUE(u->AttachHero(h));
  // Delete is a deferred deletion, so the clock has to run on before the check. The hero is gone
  // after that and is not deleted again at the end of the test.
  h->Delete();
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  EXPECT_EQ(u->hero, 0xFFFF);
  delete u;
  delete v;
}

// A unit has a marker colour when it or its hero is selected; -1 means none. The colour outside an
// army is read before joining and compared at the end, so the test does not depend on its value.
TEST_F(HeroTest, ArmyUnitsShowTheArmyMarker) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  EXPECT_EQ(u->GetSelectionColor(), -1);
  u->AddFlags(kMapObjSelected);
  const int32_t alone = u->GetSelectionColor();
  ASSERT_TRUE(u->AttachHero(h));
  EXPECT_EQ(u->GetSelectionColor(), 32736) << "selected in an army";
  u->RemoveFlags(kMapObjSelected);
  EXPECT_EQ(u->GetSelectionColor(), -1);
  h->AddFlags(kMapObjSelected);
  EXPECT_EQ(u->GetSelectionColor(), 32736) << "its hero is selected";
  u->DetachHero();
  EXPECT_EQ(u->GetSelectionColor(), -1);
  u->AddFlags(kMapObjSelected);
  EXPECT_EQ(u->GetSelectionColor(), alone);
  delete u;
  delete h;
}

TEST_F(HeroTest, AHeroSpeaksThroughItsArmyNowAndThen) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  CRandom random;
  // A fixed seed makes the counts repeatable. 200 calls at 60 in 101 should give about 119 answers
  // by the unit, and the limits 90 and 150 leave a wide margin. With one unit in the army the
  // second draw can pick only u.
  random.SetSeed(7);
  EXPECT_EQ(ArmySpeaker(h, &random), h) << "no army: the hero itself";
  ASSERT_TRUE(u->AttachHero(h));
  int32_t byUnit = 0;
  for (int i = 0; i < 200; ++i) {
    CZNScriptObj* s = ArmySpeaker(h, &random);
    ASSERT_TRUE(s == h || s == u);
    byUnit += s == u;
  }
  // Draws above 40 of 0..100: 60 in 101.
  EXPECT_GT(byUnit, 90);
  EXPECT_LT(byUnit, 150);
  EXPECT_EQ(ArmySpeaker(u, &random), u) << "a unit speaks for itself";
  delete u;
  delete h;
}

TEST_F(HeroTest, SavedWithItsArmyInOrder) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  CZNUnit* v = Spear();
  // v joins before u although u was made first, so a list that came back sorted by handle or by
  // age would fail the comparison.
  ASSERT_TRUE(v->AttachHero(h));
  ASSERT_TRUE(u->AttachHero(h));
  h->lastattack = 777;
  h->lastattacker = static_cast<uint16_t>(v->handle);
  h->armyexpgained = 9;
  // Handle and army are kept aside because the hero is deleted before the loaded one can be
  // compared with them.
  const uint16_t heroHandle = h->handle;
  const std::deque<uint16_t> army = Army(h);
  const std::string bytes = HeroSave(h);
  // The units leave with the hero; the loaded hero names them again.
  h->army.handles.clear();
  delete h;
  // The loaded hero takes the old handle again, so the first hero has to be gone before the load.
  RunUntil(GetGame()->GetGameTimeValue() + 10);

  const char* error = nullptr;
  CZNHero* loaded = KindOf<CZNHero>(HeroLoad(bytes, &error));
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->handle, heroHandle);
  EXPECT_EQ(Army(loaded), army);
  EXPECT_EQ(loaded->army.owned, 1) << "the army belongs to the hero";
  EXPECT_EQ(loaded->maxarmy, 3);
  EXPECT_EQ(loaded->lastattack, 777);
  EXPECT_EQ(loaded->lastattacker, v->handle);
  EXPECT_EQ(loaded->armyexpgained, 9);
  // u was never attached again: its hero handle still holds the old number, which now leads to the
  // loaded hero.
  EXPECT_EQ(GetHeroOf(u), loaded);
  EXPECT_EQ(HeroSave(loaded), bytes) << "saved again, the same bytes";
  delete loaded;
  RunUntil(GetGame()->GetGameTimeValue() + 10);
  // Cut anywhere, the stream is refused with an error name.
  for (size_t n : {bytes.size() / 4, bytes.size() / 2, bytes.size() - 1}) {
    const char* cut = nullptr;
    // A refused load may leave a partly read object behind. It is deleted in every round, which
    // does nothing when the pointer is null.
    CZNPersistent* p = HeroLoad(bytes.substr(0, n), &cut);
    EXPECT_NE(cut, nullptr) << n;
    delete p;
    RunUntil(GetGame()->GetGameTimeValue() + 10);
  }
  delete u;
  delete v;
}


// Joining puts the unit into the hero's formation; leaving takes it out.
TEST_F(HeroTest, TheArmyMarchesInTheHerosFormation) {
  CZNHero* h = Hero();
  ASSERT_NE(h->heroFormation, nullptr) << "made with the hero";
  EXPECT_EQ(h->heroFormation->hero, h);
  EXPECT_TRUE(h->IsInFormation()) << "the hero holds its own slot";
  CZNUnit* u = Spear();
  ASSERT_TRUE(u->AttachHero(h));
  // A reference to the formation's own list, so the second count sees the change made by
  // DetachHero. A count of exactly 1 also shows that the unit was not entered twice.
  const auto& pending = h->heroFormation->pending;
  EXPECT_EQ(std::count(pending.begin(), pending.end(), u), 1);
  u->DetachHero();
  EXPECT_EQ(std::count(pending.begin(), pending.end(), u), 0);
  // A hero stays in its own formation.
  h->LeaveFormation();
  EXPECT_TRUE(h->IsInFormation());
  delete u;
  delete h;
  // Holds only while no other hero is alive in this test, since every hero brings a formation of
  // its own into this list.
  EXPECT_TRUE(GetFormationList().empty()) << "the formation goes with its hero";
}

// An unset max_army is 0: the army stays empty instead of growing without
// end.
TEST_F(HeroTest, AnUnsetArmySizeTakesNobody) {
  // The unit stands 100 away with a sight of 800, so distance cannot be the reason for the
  // refusal. An army of 0 units with a maximum of 0 already counts as full.
  auto* h = KindOf<CZNHero>(New("Unset"));
  ASSERT_NE(h, nullptr);
  h->SetPos(1000, 1000);
  CZNUnit* u = Spear();
  EXPECT_EQ(h->maxarmy, 0);
  EXPECT_FALSE(u->AttachHero(h));
  EXPECT_EQ(h->ArmySize(), 0);
  delete u;
  delete h;
}

// Kill rewards gathered by the army become the hero's experience, one point
// per divider; a divider that is missing (-1) or 0 passes nothing on.
TEST_F(HeroTest, ArmyExperienceReachesTheHeroByTheDivider) {
  struct Case {
    int32_t divider, gained, heroGain, left;
  };
  // Divider 10 with 25 gained gives 2 points and keeps 5 for the next step; 9 gained gives nothing
  // and all 9 stay. The dividers -1, 0 and -5 leave the 25 untouched.
  const Case cases[] = {{10, 25, 2, 5}, {10, 9, 0, 9}, {10, 10, 1, 0}, {-1, 25, 0, 25}, {0, 25, 0, 25}, {-5, 25, 0, 25}};
  BuildExperienceTable();
  for (const Case& c : cases) {
    SetExpFromArmyDivider(c.divider);
    auto* h = KindOf<CZNHero>(New("Captain"));
    ASSERT_NE(h, nullptr);
    h->armyexpgained = c.gained;
    const int32_t before = h->experience;
    // The step is called directly, without waiting for thread 28, so each case sees exactly one
    // conversion.
    h->ArmyExperienceStep();
    EXPECT_EQ(h->experience - before, c.heroGain) << c.divider << " " << c.gained;
    EXPECT_EQ(h->armyexpgained, c.left) << c.divider << " " << c.gained;
    delete h;
  }
  // The divider is shared by the whole program. Back at -1 it counts as not yet read, so later
  // tests do not inherit the last case.
  SetExpFromArmyDivider(-1);
}

// A new hero's bonus (15) counts into its units' levels until thread 28
// recomputes it from the hero's level and "heroarmyexpgain".
TEST_F(HeroTest, TheArmyBonusFollowsTheHerosLevel) {
  BuildExperienceTable();
  SetExpFromArmyDivider(10);
  struct Case {
    const char* heroClass;
    int32_t heroExperience;  // 0: level 1, 7: level 5
    int32_t bonus;
    int32_t unitLevel;
  };
  // b = ExperienceForLevel(level) * gain / 100 + 2; an unset gain counts 0.
  const Case cases[] = {{"Captain", 0, 2, 2}, {"Captain", 7, 5, 4}, {"NoGain", 7, 2, 2}};
  for (const Case& c : cases) {
    auto* h = KindOf<CZNHero>(New(c.heroClass));
    ASSERT_NE(h, nullptr);
    // The game clock runs on from case to case, so the times below count from the hero's own start
    // and not from 0.
    const uint32_t start = h->GetNow();
    h->SetPos(1000, 1000);
    h->SetExperience(c.heroExperience, true);
    CZNUnit* u = Spear();
    ASSERT_EQ(u->experience, 0);
    ASSERT_TRUE(u->AttachHero(h));
    // The unit has no experience of its own, so its level comes from the bonus alone. Of the
    // expected values, 15 gives level 9, 5 gives level 4 and 2 gives level 2. For the Captain at
    // level 5, half of the level's experience rounds down to 3, plus 2 makes 5.
    EXPECT_EQ(u->GetLevel(), 9) << "experience 0 plus the first bonus 15";
    RunUntil(start + 1010);
    EXPECT_EQ(h->lastarmyexpbonus, 15) << "not before 1011 ms";
    RunUntil(start + 1011);
    EXPECT_EQ(h->lastarmyexpbonus, c.bonus) << c.heroClass << " " << c.heroExperience;
    EXPECT_EQ(u->GetLevel(), c.unitLevel) << c.heroClass << " " << c.heroExperience;
    u->DetachHero();
    EXPECT_EQ(u->GetLevel(), 1) << "out of the army, the bonus is gone";
    // The thread keeps going every 1013 ms.
    h->armyexpgained = 10;
    // With divider 10 the 10 gained points become one point of experience. The 0 left over shows
    // that the thread ran a second time, now for a hero without an army.
    RunUntil(start + 1011 + 1013);
    EXPECT_EQ(h->armyexpgained, 0);
    delete u;
    delete h;
  }
  SetExpFromArmyDivider(-1);
}

// Reaches a protected member of the game without changing its class. Naming the member through the
// derived struct is allowed, and the resulting pointer to member fits any CZNBasicGame, so no
// HeroReadyGame is ever made.
struct HeroReadyGame : CZNBasicGame {
  static void Set(CZNBasicGame* game, int32_t on) { game->*(&HeroReadyGame::m_dataReady) = on; }
};

// The local owner hears of levels 5, 10, 15, ... once each.
TEST_F(HeroTest, LevelNoticesReachTheLocalOwnerOnly) {
  BuildExperienceTable();
  g_userNotifications = new CZNUserNotifications();
  // The notice type is entered by hand, since this test loads no notification file.
  // UnloadNotifications at the end takes the global object down again.
  g_userNotifications->types["hero level up"].text = "Level up";
  game->SetLocalPlayer(0);
  HeroReadyGame::Set(game, 1);
  struct Case {
    int32_t from, to, player;
    bool recalc;
    size_t notices;
  };
  // Levels by experience: 5 -> 4, 7 -> 5, 14 -> 9, 16 -> 10, 30 -> 14,
  // 35 -> 15. Any crossing of a multiple of 5 counts, down as well.
  const Case cases[] = {
      {14, 16, 0, true, 1},  {16, 30, 0, true, 0}, {30, 35, 0, true, 1}, {0, 5, 0, true, 0},
      {0, 7, 0, true, 1},    {14, 16, 1, true, 0}, {14, 16, 0, false, 0}, {35, 16, 0, true, 1},
  };
  // Traced by level: 14 to 16 goes from 9 to 10 and tells once, 16 to 30 goes from 10 to 14 and
  // stays between two multiples of 5, and 35 to 16 falls from 15 to 10 and tells once. Player 1 is
  // not the local player, and without recalc nothing is told.
  for (const Case& c : cases) {
    CZNHero* h = Hero();
    h->SetPlayer(c.player);
    h->SetExperience(c.from, true);
    // Setting the start value can itself cross a multiple of 5, for example from level 1 to 10, so
    // those notices are cleared before the change under test.
    g_userNotifications->slots.clear();
    h->SetExperience(c.to, c.recalc);
    EXPECT_EQ(g_userNotifications->slots["hero level up"].entries.size(), c.notices)
        << c.from << " -> " << c.to << " player " << c.player;
    delete h;
  }
  HeroReadyGame::Set(game, 0);
  UnloadNotifications();
}

// Each replaced character becomes one '_': "../x" loses two dots and a slash and turns into
// "___x". An empty id leaves empty brackets, and the handle still tells the files apart.
TEST_F(HeroTest, TraceFileNamesStayInTheLogsFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"GaulHero", "logs/7(GaulHero).log.txt"},
      {"a-b_c9", "logs/7(a-b_c9).log.txt"},
      {"../x", "logs/7(___x).log.txt"},
      {"a/b\\c d", "logs/7(a_b_c_d).log.txt"},
      {"", "logs/7().log.txt"},
  };
  for (const auto& [id, file] : cases) EXPECT_EQ(HeroTraceFileName(7, id), file) << id;
}

// With FormationLog on, the hero's trace file records joins and leaves.
TEST_F(HeroTest, TheTraceLogWritesOnlyWhenFormationLogIsOn) {
  // Makes the logs folder exist before a trace log tries to open a file in it.
  dir.Write("logs/keep.txt", "");
  for (int32_t on : {0, 1}) {
    g_config.formationLog = on;
    CZNHero* h = Hero();
    CZNUnit* u = Spear();
    const std::string file = HeroTraceFileName(h->handle, "Chief");
    // Removes what an earlier run may have left under the same name, so the text read below comes
    // from this join and leave alone.
    std::remove(file.c_str());
    ASSERT_TRUE(u->AttachHero(h));
    u->DetachHero();
    // The file is read while the hero is still alive, so each trace line must have reached it by
    // then. With the log off the file may not exist at all, which reads as empty text too.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (on) {
      EXPECT_NE(text.str().find("CZNUnit :: AttachHero\n"), std::string::npos) << text.str();
      EXPECT_NE(text.str().find("CZNUnit :: DetachHero\n"), std::string::npos) << text.str();
    } else {
      EXPECT_EQ(text.str(), "");
    }
    delete u;
    delete h;
  }
  g_config.formationLog = 0;
}

// The error sink is a plain function, so the collected reports have to live in a global; SetUp
// empties it for each test.
std::vector<std::string> g_heroReports;
void HeroSink(const char* text, void*) { g_heroReports.push_back(text); }

class HeroNativesTest : public HeroTest {
 protected:
  void SetUp() override {
    HeroTest::SetUp();
    g_heroReports.clear();
    SetScriptErrorSink(HeroSink, nullptr);
    scriptapi_test::g_notes.clear();
  }
  void TearDown() override {
    // The sink is taken out before the base fixture is torn down, so reports made during that
    // teardown are not collected.
    SetScriptErrorSink(nullptr, nullptr);
    HeroTest::TearDown();
  }
  // Compiles the body under a name of its own, counted up across all tests, and runs it with the
  // object as `this`. A failing ASSERT here ends only Run, not the test that called it.
  void Run(const std::string& body, uint16_t handle) {
    static int n = 0;
    const std::string name = "h" + std::to_string(++n);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Obj this", false),
              nullptr)
        << body;
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{handle, 0})}), nullptr);
  }
};

// Each function on an object that is not a hero: its report and default.
TEST_F(HeroNativesTest, InvalidHeroTextsAndDefaults) {
  // A Spear is a unit but no hero, so AsHero in the scripts gives an invalid hero. The clock is
  // moved on first so that the game time expected from TimePastLastAttack is not 0.
  CZNUnit* u = Spear();
  RunUntil(500);
  struct Case {
    const char* call;
    int32_t note;  // -7: no note
    const char* text;
  };
  const std::string invalid = "' called for an uninitialized or invalid object.";
  const Case cases[] = {
      {"Note(v.TimePastLastAttack());", -500, "Hero::TimePastLastAttack"},
      {"if (v.LastAttacker()) Note(1); else Note(0);", 0, "Hero::LastAttacker"},
      {"if (v.army()) Note(1); else Note(0);", 0, "Hero::army"},
      {"if (v.IsHeroArmyFull()) Note(1); else Note(0);", 1, "Hero::IsHeroArmyFull"},
      {"Note(v.FormRadius());", 0, "Hero::FormRadius"},
      {"Note(v.FormPathLeft());", 0, "Hero::FormPathLeft"},
      {"if (v.HasArmy()) Note(1); else Note(0);", 0, "Hero::HasArmy"},
      {"v.SetFormation(\"Column\");", -7, "Hero::SetFormation"},
      {"v.DetachArmy();", -7, "Hero::DetachArmy"},
      {"v.CancelArmyBoard();", -7, "Hero::CancelArmyBoard"},
      {"v.FormKeepMoving(100);", -7, "Hero::FormKeepMoving"},
      {"v.FormSetupAndMoveTo(Point(10, 10), 0, 0, false);", -7, "FormSetupAndMoveTo(point)"},
      {"v.FormSetupAndMoveTo(this, 0, 0, false);", -7, "FormSetupAndMoveTo(object)"},
  };
  // Every script ends with Note(-7), which shows that it went on after the invalid call. The
  // latent functions must return at once as well, since the notes are read without running the
  // clock. Void functions leave that note alone.
  for (const Case& c : cases) {
    g_heroReports.clear();
    scriptapi_test::g_notes.clear();
    Run(std::string("{ Hero v; v = this.AsHero(); ") + c.call + " Note(-7); }", u->handle);
    ASSERT_EQ(g_heroReports.size(), 1u) << c.call;
    EXPECT_EQ(g_heroReports[0], std::string("The function '") + c.text + invalid) << c.call;
    // -500: the game time.
    const int32_t note = c.note == -500 ? int32_t(GetGame()->GetGameTimeValue()) : c.note;
    const std::vector<int32_t> expected = note == -7 ? std::vector<int32_t>{-7} : std::vector<int32_t>{note, -7};
    EXPECT_EQ(scriptapi_test::g_notes, expected) << c.call;
  }
  delete u;
}

TEST_F(HeroNativesTest, ArmyQuestionsAndAMisspeltFormation) {
  CZNHero* h = Hero();
  CZNUnit* u = Spear();
  ASSERT_TRUE(u->AttachHero(h));
  h->lastattacker = static_cast<uint16_t>(u->handle);
  // One unit of three: the army exists (1) but is not full (no 2), while the list (3) and the
  // attacker (4) count as true. "Colum" is misspelt on purpose and must make the only report.
  Run("{ Hero v; v = this.AsHero(); if (v.HasArmy()) Note(1); if (v.IsHeroArmyFull()) Note(2);"
      " if (v.army()) Note(3); if (v.LastAttacker()) Note(4); v.SetFormation(\"Colum\"); }",
      h->handle);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 3, 4}));
  ASSERT_EQ(g_heroReports.size(), 1u);
  EXPECT_EQ(g_heroReports[0], "Hero::SetFormation - unknown formation name, check the spelling");
  // Emptied so that the check after the second script sees only what DetachArmy itself reports.
  g_heroReports.clear();
  Run("{ Hero v; v = this.AsHero(); v.DetachArmy(); if (v.HasArmy()) Note(1); else Note(0); }", h->handle);
  EXPECT_EQ(u->hero, 0xFFFF);
  EXPECT_TRUE(g_heroReports.empty());
  delete u;
  delete h;
}

// Free classes first: with heroes of A and C, the draw gives B; with all
// taken, any class with an entity; with none, "No heroes found" and "".
TEST_F(HeroNativesTest, RandomHeroClassesPreferFreeOnes) {
  // The classes are asked for before any draw, so one that fails to load shows up here and not as
  // a wrong result further down.
  for (const char* id : {"HA", "HB", "HC"}) {
    auto* c = Class(id);
    ASSERT_NE(c, nullptr) << id;
  }
  struct Case {
    std::vector<const char*> owned;  // heroes of player 1 on the map
    const char* base;
    std::vector<std::string> allowed;
    bool reported;
  };
  const Case cases[] = {
      {{"HA", "HC"}, "HBase", {"HB"}, false},
      {{}, "HBase", {"HA", "HB", "HC"}, false},
      {{"HA", "HB", "HC"}, "HBase", {"HA", "HB", "HC"}, false},
      {{"HA", "HC"}, "NoSuchBase", {""}, true},
      {{}, "Faceless", {""}, true},
  };
  for (const Case& c : cases) {
    std::vector<CZNScriptObj*> heroes;
    for (const char* id : c.owned) {
      CZNScriptObj* o = New(id);
      ASSERT_NE(o, nullptr);
      // Objects count players from 0, the draw counts from 1: player 0 here is the player 1 passed
      // to GetRandomHeroClass.
      o->SetPlayer(0);
      // The heroes are placed 100 apart, at x = 500, 600 and 700, because the draw looks for the
      // player's heroes on the map.
      o->SetPos(TPoint{500 + 100 * int32_t(heroes.size()), 700}, true, true);
      heroes.push_back(o);
    }
    // A hero of another player takes nothing from player 1.
    CZNScriptObj* other = New("HB");
    // This is player 2 for the draw. In the first case HB must still count as free although this
    // hero has that class.
    other->SetPlayer(1);
    other->SetPos(TPoint{900, 900}, true, true);
    // The draw is random, so each case is repeated ten times and every result has to be among the
    // allowed ones. The reports are cleared per draw, since a failing base reports once each time.
    for (int draw = 0; draw < 10; ++draw) {
      g_heroReports.clear();
      const std::string got = GetRandomHeroClass(c.base, 1);
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), got), c.allowed.end()) << c.base << " " << got;
      EXPECT_EQ(g_heroReports.size(), c.reported ? 1u : 0u);
      if (c.reported && !g_heroReports.empty()) {
        EXPECT_EQ(g_heroReports[0], "No heroes found");
      }
    }
    for (CZNScriptObj* o : heroes) delete o;
    delete other;
  }
}

}  // namespace
