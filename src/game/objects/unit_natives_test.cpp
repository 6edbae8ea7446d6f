/*
 * Exercises the unit script functions, unit combat rules, visuals, saving and property loading on
 * one walking unit in a small test world. Scripts reach the unit in two ways: Run compiles a body
 * and executes it at once, while Order gives the unit an order script that advances as RunUntil
 * moves game time, which the latent walks, stops and idles need. Scripts answer through Note,
 * which fills g_notes, and error texts land in g_unitNativesReports, so tests clear these between
 * phases. Later fixtures derive from the first one and change the class files it writes before the
 * world is built. Several tests also alter globals or the shared entity and put them back
 * themselves.
 */
#include "game/objects/unit_natives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/map/exploration.h"
#include "game/map/map_slot.h"
#include "game/map/slot_circle.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_scan.h"
#include "game/movement/path.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives_internal.h"
#include "game/shell/game_loop.h"
#include "game/shell/script_api_registrations.h"
#include "game/map/xml_out.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "script/script_arg.h"
#include "persist/persist_stream_binary.h"
#include "os/file.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

using objects_test::MakeEntity;
using scriptapi_test::g_notes;

// Error texts in the order they were raised. SetUp empties the list once, and a test that counts
// reports of a later phase must clear it again first.
std::vector<std::string> g_unitNativesReports;
void UnitNativesSink(const char* text, void*) { g_unitNativesReports.push_back(text); }

// Gives a test one Walker, `u`, of player 0 at (1000, 1000) with a pathfinder and a captured error
// sink. The distances and times in the tests are worked out from this position, the walk step and
// the class speed.
class UnitNativesTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    CreatePathfinder(false);
    CZNEntity* e = MakeEntity({{0, 0, 0, 300, 150}, {12, 0, 0, 800, 400}});
    // A walk step covers 64 units. At the class speed of 128 units a second that is 64 / 128 = 500
    // ms, the step time the walking tests count in.
    e->anims[0]->step = 64;
    GiveEntity("Walker", e);
    SetUnitConstants(TUnitConstants{5, 8, 5, 20});
    g_unitNativesReports.clear();
    SetScriptErrorSink(UnitNativesSink, nullptr);
    // New gives a script object, so the checked cast fails here, and not in the middle of a test,
    // when the class does not build a unit.
    u = KindOf<CZNUnit>(New("Walker"));
    ASSERT_NE(u, nullptr);
    u->SetPlayer(0);
    u->SetPos(TPoint{1000, 1000}, true, true);
    // The world runs for a while before the notes are cleared, so whatever is noted while the unit
    // settles cannot mix with a test's own notes.
    RunUntil(1000);
    g_notes.clear();
  }
  // The sink and the pathfinder were set up after the base world, so they are taken down before
  // it. Reports raised while the world goes down no longer reach the list.
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    DestroyPathfinder();
    ObjectsTest::TearDown();
  }
  // The base files are written first and this class is added to them. Overrides in derived
  // fixtures must call up the chain in the same way, or Walker and its Dummy parent are missing.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/unitlike.sc.xml",
              "<class id='Walker' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' speed='128' speciality='berserk'/></class>");
  }
  // Runs "void, Obj this" on the unit to completion now (no latent calls).
  void Run(const std::string& body, uint16_t handle = 0) {
    // The registry knows scripts by name, so each call takes a fresh one: u1, u2 and so on. The
    // counter is static and runs on from test to test.
    static int n = 0;
    const std::string name = "u" + std::to_string(++n);
    // A failed ASSERT leaves only this helper, not the calling test, so a body that does not
    // compile shows up here first and then again as missing notes in the caller.
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Obj this", false),
              nullptr)
        << body;
    // Handle 0 stands for the fixture's unit, so an object whose handle is 0 cannot be passed
    // through this helper.
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{handle ? handle : u->handle, 0})}),
              nullptr);
  }
  CZNUnit* u = nullptr;
};

// Levels set by script are held between 1 and 1000: 0 gives level 1 with experience 0, and 5000
// gives 1000. Health grows by 5 for each level above the first, so level 1000 has 50 + 999 * 5 =
// 5045.
TEST_F(UnitNativesTest, LevelsThroughScripts) {
  Run("{ Unit v; v = this.AsUnit(); v.SetLevel(0); Note(v.level()); Note(v.experience());"
      "  v.SetLevel(5000); Note(v.level()); Note(v.inherentlevel()); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 0, 1000, 1000}));
  EXPECT_EQ(u->maxhealth, 50 + 999 * 5);
}

TEST_F(UnitNativesTest, ExperienceModifierAndHolders) {
  // Scripts count players from 1 and the game from 0, so script player 3 is game player 2. Numbers
  // outside the players, such as 0 and 17, answer 0, and a negative modifier is kept as given.
  GetGamePlayer(2)->expmodifier = 40;
  Run("{ Note(GetExperienceModifier(0)); Note(GetExperienceModifier(17)); Note(GetExperienceModifier(3));"
      "  SetExperienceModifier(3, -10); Note(GetExperienceModifier(3)); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 0, 40, -10}));
  CZNUnit* other = KindOf<CZNUnit>(New("Walker"));
  ASSERT_NE(other, nullptr);
  other->SetPos(TPoint{1200, 1000}, true, true);
  // Foe(this) in a script answers the object entered here for the caller's handle, which is how a
  // script gets hold of a second object. The table outlives the test and has to be cleared.
  objects_test::TestFoes()[u->handle] = other->handle;
  g_notes.clear();
  // Neither unit is in a holder; both stand on the map, and that counts as the same holder.
  Run("{ Unit v; Unit w; v = this.AsUnit(); w = Foe(this).AsUnit(); if (v.SameHolderAs(w)) Note(1); }");
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  objects_test::TestFoes().clear();
}

// A refused value must change nothing: the factor stays 100 and the speed 128. The five reports
// are two for the factors 0 and -3 and three for the animations 0, 29 and 5; animation 1 is
// accepted without a report and leaves walkanim at 0.
TEST_F(UnitNativesTest, MisusesAreReportedAndIgnored) {
  Run("{ Unit v; v = this.AsUnit(); v.SetSpeedFactor(0); v.SetSpeedFactor(-3); Note(v.speed_factor());"
      "  v.SetWalkAnim(0); v.SetWalkAnim(29); v.SetWalkAnim(5); v.SetWalkAnim(1); Note(v.speed()); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{100, 128}));
  ASSERT_EQ(g_unitNativesReports.size(), 5u);
  EXPECT_EQ(g_unitNativesReports[0], "Invalid speed factor in function 'Unit::SetSpeedFactor'");
  EXPECT_EQ(g_unitNativesReports[2], "Invalid animation number 0 in function 'Unit::SetWalkAnim'");
  EXPECT_EQ(g_unitNativesReports[4], "Invalid animation number 5 in function 'Unit::SetWalkAnim'");
  EXPECT_EQ(u->walkanim, 0);
  // An object that is not a unit: the invalid-object text and the default.
  CZNScriptObj* plain = New("Dummy");
  plain->SetPos(TPoint{500, 500}, true, true);  // the map deletes it
  g_unitNativesReports.clear();
  g_notes.clear();
  // The default level is 1, not 0, so a script that asks a non-unit for its level still gets a
  // valid one.
  Run("{ Unit v; v = this.AsUnit(); Note(v.level()); Note(v.food()); }", plain->handle);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 0}));
  ASSERT_EQ(g_unitNativesReports.size(), 2u);
  EXPECT_EQ(g_unitNativesReports[0], "The function 'Unit::level' called for an uninitialized or invalid object.");
  EXPECT_EQ(g_unitNativesReports[1], "The function 'scUnitFood' called for an uninitialized or invalid object.");
}

TEST_F(UnitNativesTest, GotoWalksAndAnswersAtTheEnd) {
  // The goal lies 640 units east, which is 640 / 64 = 10 steps. The long Sleep keeps the order
  // running past the end of the test's time, so nothing else starts moving the unit.
  Order(u, "{ Unit v; v = this.AsUnit(); if (v.Goto(Point(1640, 1000), 0, 10000, false, -1)) Note(Now()); Sleep(100000); }");
  const uint32_t start = u->GetNow();
  RunUntil(start + 20000);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(u->GetPos().x, 1640);
  // Ten steps of 500 ms, each started 1 ms after the previous one ended.
  EXPECT_GE(g_notes[0] - static_cast<int32_t>(start), 10 * 501);
  EXPECT_LE(g_notes[0] - static_cast<int32_t>(start), 10 * 501 + 2);
  // A finished walk lets go of its path; one left behind would make the unit look as if it were
  // still under way.
  EXPECT_EQ(u->GetPath(), nullptr);
}

// A goal the unit already stands on answers true at once, without a step. A goal outside the map
// is pulled to the edge and still counts as reached: 1000 units are about 16 steps or 8 seconds,
// well inside the 30 seconds run.
TEST_F(UnitNativesTest, GotoItsOwnPlaceAndOffTheMap) {
  Order(u, "{ Unit v; v = this.AsUnit(); if (v.Goto(Point(1000, 1000), 0, 10000, false, -1)) Note(1);"
           "  Sleep(2000); if (v.Goto(Point(-500, 1000), 0, 100000, false, -1)) Note(2); Sleep(100000); }");
  RunUntil(u->GetNow() + 100);
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  EXPECT_EQ(u->GetPos().x, 1000);
  RunUntil(u->GetNow() + 30000);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 2}));
  EXPECT_LT(u->GetPos().x, 64);  // clamped to the map's left edge
}

// The idle animation, number 12, lasts 800 ms and does not fit into 300 ms, so the unit just
// waits. The call must still take its full time, give or take the scheduler's 1 or 2 ms.
TEST_F(UnitNativesTest, ShortIdlePlaysNoAnimation) {
  Order(u, "{ Unit v; v = this.AsUnit(); Note(Now()); v.Idle(300); Note(Now()); Sleep(100000); }");
  RunUntil(u->GetNow() + 2000);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_GE(g_notes[1] - g_notes[0], 300);
  EXPECT_LE(g_notes[1] - g_notes[0], 302);
  EXPECT_NE(u->GetTargetAnim(), 12);
}

// The stored "Level" is one less than the unit's level: "0" is level 1, and "99999" is cut to
// 1000, which is level 1001. A negative value counts as 0. Saving writes the stored form again, so
// a unit of level 1 comes out as Level="0".
TEST_F(UnitNativesTest, EditorPropertiesLevelAndFlags) {
  // "Level"="0" is experience 0; the class's speciality bits stay.
  u->LoadProperties({{"x", "1000"}, {"y", "1000"}, {"player", "1"}, {"Level", "0"}, {"UnitFlags", "0"}});
  EXPECT_EQ(u->experience, 0);
  EXPECT_EQ(u->GetLevel(), 1);
  EXPECT_EQ(u->dwUnitFlags, kUnitBerserk);
  u->LoadProperties({{"x", "1000"}, {"y", "1000"}, {"player", "1"}, {"Level", "99999"}});
  EXPECT_EQ(u->GetLevel(), 1001);
  EXPECT_EQ(u->dwUnitFlags, kUnitBerserk | kUnitFeeding);  // absent: exactly the eat bit
  // In the property text an ampersand is written as a backslash and an "a". It is turned back on
  // loading and escaped again on saving, which the last check relies on.
  u->LoadProperties({{"x", "1000"}, {"y", "1000"}, {"player", "1"}, {"Level", "-4"}, {"UnitFlags", "0x80000"}, {"display_name", "Brok \\a co"}});
  EXPECT_EQ(u->GetLevel(), 1);
  EXPECT_EQ(u->dwUnitFlags, kUnitBerserk | kUnitCommanded);
  EXPECT_EQ(u->GetUserName(), "Brok & co");
  std::string text;
  {
    // The text is handed over when the file closes, so the block has to end before `text` is read.
    CTestMemFile file;
    file.SaveOnClose(&text);
    XmlOut out(&file);
    EXPECT_EQ(u->SaveProperties(&out), nullptr);
  }
  EXPECT_NE(text.find("Level=\"0\""), std::string::npos) << text;
  // 524290 is 0x80002: the loaded 0x80000 together with the class's speciality bit, 2. The saved
  // flags therefore include what the class added, not just what was loaded.
  EXPECT_NE(text.find("UnitFlags=\"524290\""), std::string::npos) << text;
  EXPECT_NE(text.find("display_name=\"Brok \\a co\""), std::string::npos) << text;
}

}  // namespace

namespace {

// Adds nothing to its base; it gives the save tests a suite name of their own.
class UnitSaveTest : public UnitNativesTest {};

// Saves a unit whose fields differ from a fresh one's, deletes it, loads it back and compares both
// the single fields and the whole text dump. The dump also catches fields that have no check of
// their own here.
TEST_F(UnitSaveTest, SavedUnitLoadsWithItsFields) {
  u->SetExperience(20, true);
  u->food = 7;
  u->user = 42;
  u->speedfactor = 80;
  u->danger = 3;
  u->attacks = 2;
  u->SetTarget(u->handle);
  // Set once more after SetTarget, so that the saved count is 2 whatever a change of target does
  // to it.
  u->attacks = 2;
  u->walkanim = 0;
  u->SetUserName("Brok");
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    save.PersistObject(u, "unit");
    // The bytes appear only when the file is closed, so the stream is closed before they are used.
    save.Close();
  }
  const std::string dump = u->DumpText();
  EXPECT_NE(dump.find("experience=20\nlevel=12\n"), std::string::npos) << dump;
  const uint32_t now = u->GetNow();
  // The original is deleted and time runs on before the load, so the values found afterwards can
  // come only from the stream. The dump was taken before this point for the same reason.
  u->Delete();
  RunUntil(now + 10);
  CZNPersistent* p = nullptr;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_EQ(load.LoadObject(&p, "unit"), nullptr);
  }
  CZNUnit* back = KindOf<CZNUnit>(p);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->experience, 20);
  EXPECT_EQ(back->GetLevel(), 12);
  EXPECT_EQ(back->food, 7);
  EXPECT_EQ(back->user, 42);
  EXPECT_EQ(back->speedfactor, 80);
  EXPECT_EQ(back->danger, 3);
  EXPECT_EQ(back->attacks, 2);
  EXPECT_EQ(back->username, "Brok");
  EXPECT_EQ(back->DumpText(), dump);
  // Every cut of the stream is refused cleanly.
  back->Delete();
  RunUntil(now + 20);
  // Cuts at 0, 7, 14 and so on bytes, the empty stream among them. Each must end in an error and
  // leave the result pointer null, so that a caller never gets a half-read unit.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes.substr(0, cut)), true);
    CZNPersistent* q = nullptr;
    EXPECT_NE(load.LoadObject(&q, "unit"), nullptr) << cut;
    EXPECT_EQ(q, nullptr);
  }
}

// A save taken while the unit idles, loaded into the same moment, resumes
// the order script at the same game time as the game that went on.
TEST_F(UnitSaveTest, SaveDuringIdleResumesAtTheSameTime) {
  Order(u, "{ Unit v; v = this.AsUnit(); v.ForceIdle(); v.Idle(5000); Note(Now()); Sleep(100000); }");
  const uint32_t start = u->GetNow();
  RunUntil(start + 1000);  // the first idle animation (800 ms) has played
  // Makes sure that the save falls inside the idle; with no idle time left the test would prove
  // nothing about resuming.
  ASSERT_GT(u->idleLeft, 0);
  // The random state is not part of what is saved here, so it is kept aside. Without it the
  // continued game and the loaded one could draw different numbers and drift apart.
  const uint32_t seed = game->GetSyncRandom().GetState();
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    // The clock goes into the stream before the unit, and the load must read the two in the same
    // order. With the clock back at start + 1000, the unit's pending times mean the same moments
    // as when they were saved.
    Sync()->Persist(&save);
    save.PersistObject(u, "unit");
    save.Close();
  }
  // The game that simply goes on supplies the expected time; the loaded game is measured against
  // it further down.
  RunUntil(start + 20000);
  ASSERT_EQ(g_notes.size(), 1u);
  const int32_t resumed = g_notes[0];
  EXPECT_GE(resumed - static_cast<int32_t>(start), 5000);
  u->Delete();
  RunUntil(start + 20010);
  g_notes.clear();
  // The first run has used up random numbers since the save, so the state is wound back to the
  // moment of saving.
  game->GetSyncRandom().SetSeed(seed);
  CZNPersistent* p = nullptr;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    Sync()->Persist(&load);
    ASSERT_EQ(load.LoadObject(&p, "unit"), nullptr);
  }
  ASSERT_NE(KindOf<CZNUnit>(p), nullptr);
  EXPECT_EQ(Sync()->GetCurrentTime(), start + 1000);
  RunUntil(start + 20000);
  // An exact match is required: even 1 ms of difference would let a loaded game diverge from the
  // one that was not interrupted.
  EXPECT_EQ(g_notes, std::vector<int32_t>{resumed});
  KindOf<CZNUnit>(p)->Delete();
  RunUntil(start + 20010);
}

}  // namespace

namespace {

// The bundled classes compile against the game's script functions (their
// scripts call building, settlement and wagon functions too): each unit
// order method is found under its order's signature, and nothing was logged.
TEST_F(UnitNativesTest, BundledUnitClassesCompile) {
  ASSERT_EQ(InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr), nullptr);
  // Taken after the host is set up, so lines logged by the set-up itself do not count against the
  // classes.
  const std::string before = LogText();
  {
    ScopedChdir game(std::string(DM_GAMEDATA) + "/folder");
    // The class path is relative, and file lookups remembered from the former working directory
    // would be wrong in the new one. The cache is dropped again after the directory is restored.
    os::ForgetPathCache();
    CZNSCRegistry bundled;
    ASSERT_EQ(bundled.LoadAll("data/classes"), nullptr);
    for (const char* name : {"Unit", "Military", "Ranged", "Animal", "Wolf", "Spearman", "Herder", "Miles", "Colonus"}) {
      const CZNScriptClass* c = bundled.FindClass(name);
      ASSERT_NE(c, nullptr) << name;
      EXPECT_NE(c->FindMethod("idle", GetCommandSignature(0)), nullptr) << name;
      EXPECT_NE(c->FindMethod("Move", GetCommandSignature(1)), nullptr) << name;
      EXPECT_NE(c->FindMethod("Attack", GetCommandSignature(2)), nullptr) << name;
      EXPECT_NE(c->FindMethod("ondie", GetCommandSignature(0)), nullptr) << name;
    }
    EXPECT_EQ(bundled.FindClass("Spearman")->GetParent(), bundled.FindClass("Military"));
    EXPECT_EQ(bundled.FindClass("Wolf")->GetParent(), bundled.FindClass("Animal"));
  }
  os::ForgetPathCache();
  // The classes' default commands name commands of the game's registry,
  // which this test does not load, and their pictures are made by the build
  // (the source folder holds none): those lines are expected.
  std::string log = LogText();
  for (const char* expected : {"\r\n Unknown Command: ", "\r\n Can't load value icon bitmap '",
                               "\r\n Can't load class icon bitmap '"}) {
    // Cuts one expected line at a time, from its leading line break up to the next one. The search
    // starts at `at + 2` to step over the line's own break, and a last line is cut to the end of
    // the log. Whatever remains beyond `before` fails the test.
    for (size_t at; (at = log.find(expected)) != std::string::npos;) {
      const size_t end = log.find("\r\n", at + 2);
      log.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
  }
  EXPECT_EQ(log, before);
}

}  // namespace

namespace {

// Each unit function on an object that is not a unit: its report (none
// for an empty label) and its default result.
TEST_F(UnitNativesTest, InvalidUnitTextsAndDefaults) {
  struct Case {
    const char* call;
    int32_t note;
    // Null means that the call must stay silent about the invalid unit.
    const char* label;
  };
  // The labels are part of the behaviour and differ from the script names in places:
  // TimeWithoutAttack reports 'Unit::TimeWOAttack'. The defaults are not all zero either: path
  // lengths and point coordinates answer -1, and GotoEnter answers true.
  const Case cases[] = {
      {"Note(v.TimeWithoutWalking());", 0, "Unit::TimeWithoutWalking"},
      {"Note(v.dest().x); ", -1, "Unit::dest"},
      {"Note(v.TimeWithoutAttack());", 0, "Unit::TimeWOAttack"},
      {"Note(v.PathLeft());", 0, "Unit::PathLeft"},
      {"Note(v.PathTo(Point(10, 10), 0, 0));", -1, "Unit::PathTo"},
      {"Note(v.PathTo(this, 0, 0));", -1, "Unit::PathTo"},
      {"Note(v.GetUnexploredPoint(100).y);", -1, "Unit::GetUnexploredPoint"},
      {"Note(v.PathDestFound().x);", -1, nullptr},
      {"if (v.HasPath()) Note(1); else Note(0);", 0, "Unit::HasPath"},
      {"if (v.InHolder()) Note(1); else Note(0);", 0, "Unit::InHolder"},
      {"if (v.InShip()) Note(1); else Note(0);", 0, nullptr},
      {"if (v.IsTraining()) Note(1); else Note(0);", 0, "Unit::IsTraining"},
      {"if (v.GetParty()) Note(1); else Note(0);", 0, "Unit::GetParty"},
      {"if (v._OnImpassable()) Note(1); else Note(0);", 0, "Unit::OnImpassable"},
      {"if (v.HasFreedom()) Note(1); else Note(0);", 0, "Unit::HasFreedom"},
      {"if (v.GetCommanded()) Note(1); else Note(0);", 0, "Unit::GetCommanded"},
      {"if (v.GetEntering()) Note(1); else Note(0);", 0, "Unit::GetEntering"},
      {"if (v.DoCarryNothing()) Note(1); else Note(0);", 0, "Unit::DoCarryNothing"},
      {"if (v.IsRanged()) Note(1); else Note(0);", 0, "Unit::IsRanged"},
      {"if (v.EnemiesInSight()) Note(1); else Note(0);", 0, nullptr},
      {"if (v.InRange(this)) Note(1); else Note(0);", 0, "Unit::InRange"},
      {"if (v.BestTrainingTarget()) Note(1); else Note(0);", 0, "Unit::GetBestTrainigTarget"},
      {"if (v.BestTargetInSquadSight()) Note(1); else Note(0);", 0, "Unit::GetBestTargetInSquadSight"},
      {"if (v.BestTargetInSquadSight(\"Walker\")) Note(1); else Note(0);", 0, "Unit::GetBestTargetInSquadSight"},
      {"if (v.hero()) Note(1); else Note(0);", 0, "Unit::hero"},
      {"if (v.GetHolderSett()) Note(1); else Note(0);", 0, "Unit::GetHolderSett"},
      {"if (v.GetSacrifice()) Note(1); else Note(0);", 0, "Unit::GetSacrifice"},
      {"if (v.GetShip()) Note(1); else Note(0);", 0, nullptr},
      {"if (v.Goto(this, 0, 100, false, -1)) Note(1); else Note(0);", 0, "Unit::GotoObj"},
      {"if (v.GotoAttack(this, 100, false, -1)) Note(1); else Note(0);", 0, "Unit::GotoAttack"},
      {"if (v.GotoEnter(Point(5, 5), 0, 100, false, -1)) Note(1); else Note(0);", 1, "Unit::GotoEnter"},
      {"if (v.Stop(100)) Note(1); else Note(0);", 0, "Unit::Stop"},
      {"if (v.TrainAttack(this)) Note(1); else Note(0);", 0, "TrainAttack"},
      {"if (v.AttackEveryone(this)) Note(1); else Note(0);", 0, "Unit::AttackEveryone"},
      {"v.SetCommanded(true); Note(0);", 0, "Unit::SetCommanded"},
      {"v.SetEntering(true); Note(0);", 0, "Unit::SetEntering"},
      {"v.SetNoselectFlag(true); Note(0);", 0, "Unit::SetNoselectFlag"},
      {"v.SetMinimapFlag(true); Note(0);", 0, "Unit::SetMinimapFlag"},
      {"v.SetExperience(5); Note(0);", 0, "Unit::SetExperience"},
      {"v.SetParty(true); Note(0);", 0, "Unit::SetParty"},
      {"v.StartTraining(); Note(0);", 0, "Unit::StartTraining"},
      {"v.StopTraining(); Note(0);", 0, "Unit::StopTraining"},
      {"v.SetCarryWaterAnim(); Note(0);", 0, "Unit::SetCarryWaterAnim"},
      {"v.SetCarryGoodsAnim(); Note(0);", 0, "Unit::SetCarryGoodsAnim"},
      {"v.Disappear(); Note(0);", 0, "Unit::Disappear"},
      {"v.Talk(); Note(0);", 0, "Unit::Talk"},
      {"v.FormAcceptMove(); Note(0);", 0, "Unit::FormAcceptMove"},
      {"v.FormKeepMoving(100); Note(0);", 0, nullptr},
  };
  CZNScriptObj* plain = New("Dummy");
  plain->SetPos(TPoint{500, 500}, true, true);
  for (const Case& c : cases) {
    g_unitNativesReports.clear();
    g_notes.clear();
    // Walks and attacks may normally park the script, yet can be run at once here: on an invalid
    // unit they answer immediately, so the note is written before Run returns.
    Run(std::string("{ Unit v; v = this.AsUnit(); ") + c.call + " }", plain->handle);
    EXPECT_EQ(g_notes, std::vector<int32_t>{c.note}) << c.call;
    if (!c.label) {
      EXPECT_TRUE(g_unitNativesReports.empty()) << c.call;
      continue;
    }
    ASSERT_EQ(g_unitNativesReports.size(), 1u) << c.call;
    EXPECT_EQ(g_unitNativesReports[0], std::string("The function '") + c.label +
                                "' called for an uninitialized or invalid object.") << c.call;
  }
  // A missing second object, and a dead unit where the row refuses it.
  g_unitNativesReports.clear();
  g_notes.clear();
  // Here the unit is valid and the second object is the one missing, so the reports speak of the
  // parameter and not of the caller. TrainAttack names its parameter, the other two number theirs.
  // The fourth call takes no object and reports nothing, hence four notes but three reports.
  Run("{ Unit v; Obj none; v = this.AsUnit(); if (v.InRange(none)) Note(1); else Note(0);"
      "  if (v.TrainAttack(none)) Note(1); else Note(0); Note(v.PathTo(none, 0, 0)); Note(max_train_1_level()); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 0, -1, 5}));
  ASSERT_EQ(g_unitNativesReports.size(), 3u);
  EXPECT_EQ(g_unitNativesReports[0], "Parameter #1 in function 'Unit::InRange' is uninitialized or invalid object.");
  EXPECT_EQ(g_unitNativesReports[1], "Parameter #\"Target\" in function 'TrainAttack' is uninitialized or invalid object.");
  EXPECT_EQ(g_unitNativesReports[2], "Parameter #1 in function 'Unit::PathTo' is uninitialized or invalid object.");
}

TEST_F(UnitNativesTest, FlagsTrainingAndWalkAnimations) {
  // A unit without a path answers 900000000 for the way left, so that it never looks close to a
  // goal, and its own position as destination, x = 1000.
  Run("{ Unit v; v = this.AsUnit(); v.SetCommanded(true); v.SetEntering(true); v.SetMinimapFlag(true);"
      "  v.SetNoselectFlag(true); v.StartTraining(); if (v.IsTraining()) Note(1); v.StopTraining();"
      "  if (v.GetCommanded() && v.GetEntering()) Note(2); v.SetEntering(false); if (!v.GetEntering()) Note(3);"
      "  if (v.DoCarryNothing()) Note(4); v.SetCarryGoodsAnim(); if (v.DoCarryNothing()) Note(5);"
      "  if (!v.HasPath() && !v.InHolder()) Note(6); Note(v.PathLeft()); Note(v.dest().x);"
      "  v.SetParty(true); if (v.GetParty()) Note(7); v.SetParty(false); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 900000000, 1000, 7}));
  // All four bits were set, but the entering bit was cleared again, so three must remain.
  EXPECT_EQ(u->dwUnitFlags & (kUnitCommanded | kUnitEntering | kUnitMinimap | kUnitNoSelect),
            kUnitCommanded | kUnitMinimap | kUnitNoSelect);
  EXPECT_EQ(u->dwFlags & (kMapObjTraining | kMapObjPartyMember), 0u);
  EXPECT_TRUE(g_unitNativesReports.empty());
}

// Walks toward another unit with a range. After five steps the centres are still 640 - 5 * 64 =
// 320 apart, too far for a range of 100, so the arrival must come later than five steps of 501 ms.
TEST_F(UnitNativesTest, GotoAnObjectStopsInRange) {
  CZNUnit* other = KindOf<CZNUnit>(New("Walker"));
  ASSERT_NE(other, nullptr);
  other->SetPos(TPoint{1640, 1000}, true, true);
  objects_test::TestFoes()[u->handle] = other->handle;
  Order(u, "{ Unit v; v = this.AsUnit(); if (v.Goto(this, 0, 100, false, -1)) Note(1);"
           "  if (v.Goto(Foe(this), 100, 10000, false, -1)) Note(Now()); Note(v.PathTo(Foe(this), 100, 0));"
           "  Sleep(100000); }");
  const uint32_t start = u->GetNow();
  RunUntil(start + 20000);
  // Cleared before the first ASSERT, which could leave the test early and let the entry reach
  // later tests.
  objects_test::TestFoes().clear();
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[0], 1);
  EXPECT_GT(g_notes[1] - static_cast<int32_t>(start), 5 * 501);
  EXPECT_LE(u->EdgeDistanceTo(other), 100);
  EXPECT_GT(u->GetPos().x, 1400);
  EXPECT_EQ(g_notes[2], 0);  // already there
  EXPECT_EQ(u->GetPath(), nullptr);
  // A walk to an object is not an attack: the unit must end without a target.
  EXPECT_EQ(u->target, 0xFFFF);
}

// The Goto is given 1200 ms for a far goal and so answers false with the unit in mid-walk. Steps
// begin at about 0, 501 and 1002 ms, so the third is under way when Stop is called.
TEST_F(UnitNativesTest, StopEndsTheWalkAfterTheNextStep) {
  Order(u, "{ Unit v; v = this.AsUnit(); if (!v.Goto(Point(3000, 1000), 0, 1200, false, -1)) Note(Now());"
           "  if (v.Stop(100)) Note(Now()); Note(v.pos().x); Sleep(100000); }");
  const uint32_t start = u->GetNow();
  RunUntil(start + 900);
  // The position is already the end of the step being played, so at 900 ms it shows two steps. The
  // one further step allowed adds 64 units, within the bound of 65 below.
  const int32_t walked = u->GetPos().x;  // the second step's end
  RunUntil(start + 20000);
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_LE(g_notes[0] - static_cast<int32_t>(start), 1201);
  EXPECT_LE(g_notes[1] - g_notes[0], 101);
  // The step under way when the stop came (the third) is finished, and no
  // other step follows.
  EXPECT_GT(g_notes[2], walked);
  EXPECT_LE(g_notes[2], walked + 65);
  EXPECT_EQ(u->GetPos().x, g_notes[2]);
  EXPECT_EQ(u->GetPath(), nullptr);
  // A standing unit stops at once.
  g_notes.clear();
  Order(u, "{ Unit v; v = this.AsUnit(); if (v.Stop(10000)) Note(Now()); Sleep(100000); }");
  const uint32_t again = u->GetNow();
  RunUntil(again + 100);
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_LE(g_notes[0] - static_cast<int32_t>(again), 1);
}

TEST_F(UnitNativesTest, UnexploredPointsNeedAnExploration) {
  // The map's own exploration is set aside while the test uses none and then a fresh one.
  CZNExploration* own = map->exploration;
  map->exploration = nullptr;
  Run("{ Unit v; v = this.AsUnit(); Note(v.GetUnexploredPoint(2000).x); }");
  auto* fresh = new CZNExploration(4096, &map->rect);
  map->exploration = fresh;
  Run("{ Unit v; point p; v = this.AsUnit(); p = v.GetUnexploredPoint(2000); Note(p.x); Note(p.y); }");
  // The map gets its own exploration back before the fresh one is deleted and before any ASSERT
  // can leave the test, so it never keeps a pointer to freed memory.
  map->exploration = own;
  delete fresh;
  ASSERT_NE(own, nullptr);
  // With everything explored there is no point left to offer, and the answer is the same -1 as
  // without an exploration.
  own->ExploreAll();
  Run("{ Unit v; v = this.AsUnit(); Note(v.GetUnexploredPoint(2000).x); }");
  ASSERT_EQ(g_notes.size(), 4u);
  EXPECT_EQ(g_notes[0], -1);
  // Unexplored: a point of the 300-unit lattice around the unit.
  EXPECT_GE(g_notes[1], 0);
  EXPECT_EQ(g_notes[1] % 300, 0);
  EXPECT_EQ(g_notes[2] % 300, 0);
  EXPECT_EQ(g_notes[3], -1);
}

}  // namespace

namespace {

// Adds classes that differ from Walker in one property each: a projectile, no damage, and living
// on water. A changed answer can then be put down to that property.
class CanAttackTargetTest : public UnitNativesTest {
 protected:
  void WriteScripts() override {
    UnitNativesTest::WriteScripts();
    dir.Write("classes/ranged.sc.xml",
              "<class id='Ranged' parent='Walker' cpp_class='CZNUnit'><properties projectile_class='Arrow'/></class>");
    dir.Write("classes/peasant.sc.xml",
              "<class id='Peasant' parent='Walker' cpp_class='CZNUnit'><properties damage_type='none'/></class>");
    dir.Write("classes/boat.sc.xml",
              "<class id='Boat' parent='Walker' cpp_class='CZNUnit'><properties water_unit='1'/></class>");
  }
};

// Compares two tests of a target. CanAttackTarget looks at the classes, flags and sight and
// ignores who owns the units; CanAttack also respects the relations of the owners. The target is
// shared by all the cases, so each change to it is undone before the next.
TEST_F(CanAttackTargetTest, ClassesFlagsAndSight) {
  auto make = [&](const char* c, int32_t player) {
    CZNUnit* x = KindOf<CZNUnit>(New(c));
    x->SetPlayer(player);
    x->SetPos(TPoint{1100, 1000}, true, true);
    return x;
  };
  CZNUnit* ranged = make("Ranged", 0);
  CZNUnit* peasant = make("Peasant", 0);
  CZNUnit* target = make("Walker", 1);
  CZNUnit* boat = make("Boat", 1);
  CZNUnit* friendOfOwner = make("Walker", 0);
  // Relations do not matter: an own unit is a target too.
  EXPECT_TRUE(CZNUnit::CanAttackTarget(u, target));
  EXPECT_TRUE(CZNUnit::CanAttackTarget(u, friendOfOwner));
  EXPECT_FALSE(CZNUnit::CanAttackTarget(u, nullptr));
  EXPECT_FALSE(CZNUnit::CanAttackTarget(peasant, target));  // damage type "none"
  EXPECT_FALSE(CZNUnit::CanAttackTarget(u, boat));          // on water: "Ranged" only
  EXPECT_TRUE(CZNUnit::CanAttackTarget(ranged, boat));
  target->SetUnitFlags(kUnitFlying, true);
  EXPECT_FALSE(CZNUnit::CanAttackTarget(u, target));
  EXPECT_TRUE(CZNUnit::CanAttackTarget(ranged, target));
  target->SetUnitFlags(kUnitFlying, false);
  target->AddFlags(kMapObjHidden);
  EXPECT_FALSE(CZNUnit::CanAttackTarget(u, target));
  // Bit 0x2 is that of player 1, the target's owner. A hidden object can be attacked once the
  // attacker's owner has the sight bit of the object's player.
  u->GetOwner()->seeflags |= 0x2;
  EXPECT_TRUE(CZNUnit::CanAttackTarget(u, target));
  u->GetOwner()->seeflags &= ~0x2u;
  target->RemoveFlags(kMapObjHidden);
  target->AddFlags(kMapObjMessenger);
  EXPECT_FALSE(CZNUnit::CanAttackTarget(u, target));
  target->RemoveFlags(kMapObjMessenger);
  // Written directly, so the target counts as dead without going through its dying; a plain
  // assignment then brings it back for the cases below.
  target->health = 0;
  EXPECT_FALSE(CZNUnit::CanAttackTarget(u, target));
  target->health = 50;
  // The owners' test: a cease fire protects, except from a wolf; flying
  // units only from "Ranged" classes.
  EXPECT_TRUE(u->CanAttack(target));
  u->GetOwner()->relations[1] |= 1;
  EXPECT_FALSE(u->CanAttack(target));
  u->SetUnitFlags(kUnitWolf, true);
  EXPECT_TRUE(u->CanAttack(target));
  u->SetUnitFlags(kUnitWolf, false);
  u->GetOwner()->relations[1] &= ~1;
  target->SetUnitFlags(kUnitFlying, true);
  EXPECT_FALSE(u->CanAttack(target));
  EXPECT_TRUE(ranged->CanAttack(target));
  target->SetUnitFlags(kUnitFlying, false);
}

}  // namespace

namespace {

// The view's picture of a unit: selection marker, health bar by health,
// no bar while it enters something close ahead, and the animation and
// direction it walks with.
class UnitVisualTest : public UnitNativesTest {
 protected:
  void WriteScripts() override {
    UnitNativesTest::WriteScripts();
    dir.Write("classes/unit.sc.xml", "<class id='Unit' parent='Dummy' cpp_class='CZNUnit'/>");
    // The same file name as in the base fixture, so this text replaces the former Walker and does
    // not define it twice. Walker now descends from Unit, and Soldier from Military, which is what
    // separates them in the colour test.
    dir.Write("classes/unitlike.sc.xml",
              "<class id='Walker' parent='Unit' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' speed='128' speciality='berserk'/></class>");
    dir.Write("classes/military.sc.xml", "<class id='Military' parent='Unit' cpp_class='CZNUnit'/>");
    dir.Write("classes/soldier.sc.xml",
              "<class id='Soldier' parent='Military' cpp_class='CZNUnit'><properties maxhealth='50'/></class>");
  }
};

// The owner's colour ramp for every object; a living soldier that is no
// hero is also tinted by its level.
TEST_F(UnitVisualTest, ColourLayersFollowOwnerAndSoldiersLevel) {
  auto* soldier = KindOf<CZNUnit>(New("Soldier"));
  ASSERT_NE(soldier, nullptr);
  struct Row {
    CZNUnit* unit;
    uint32_t flags;
    bool dead;
    ShaderOpList expected;
  };
  auto ops = [](std::initializer_list<std::pair<uint32_t, int32_t>> list) {
    ShaderOpList l;
    for (auto [op, value] : list) l.Add(op, value);
    return l;
  };
  soldier->SetExperience(ExperienceForLevel(7), true);
  ASSERT_EQ(soldier->GetLevel(), 7);
  // The ramp value is the player number plus 1, so player 0 also has a value other than zero.
  const int32_t ramp = soldier->GetPlayerNumber() + 1;
  const Row rows[] = {
      {u, 0, false, ops({{SHADER_OP_PLAYER_RAMP, u->GetPlayerNumber() + 1}})},
      {soldier, 0, false, ops({{SHADER_OP_PLAYER_RAMP, ramp}, {SHADER_OP_GREY_TINT, 7}})},
      {soldier, kMapObjHero, false, ops({{SHADER_OP_PLAYER_RAMP, ramp}})},
      {soldier, 0, true, ops({{SHADER_OP_PLAYER_RAMP, ramp}})},
  };
  for (const Row& row : rows) {
    auto* v = new CZNVisibleObj(row.unit);
    // Flags and health are changed directly and restored after each row, because the soldier
    // serves three rows and must start each one living and not a hero.
    const uint32_t flags = row.unit->dwFlags;
    const int32_t health = row.unit->health;
    row.unit->dwFlags |= row.flags;
    if (row.dead) row.unit->health = 0;
    row.unit->UpdateVisual();
    const ShaderOpList& got = v->GetDrawParams()->image.ops;
    EXPECT_EQ(got.count, row.expected.count);
    EXPECT_EQ(got.mask, row.expected.mask);
    for (int32_t i = 0; i < row.expected.count; ++i) EXPECT_EQ(got.values[i], row.expected.values[i]) << i;
    row.unit->dwFlags = flags;
    row.unit->health = health;
    delete v;
  }
  soldier->Delete();
}

TEST_F(UnitVisualTest, VisualFollowsHealthWalkAndDirection) {
  // The bar mode is a global setting; it is kept here and put back at the end of the test.
  const int32_t mode = g_healthBarMode;
  g_healthBarMode = 1;
  auto* v = new CZNVisibleObj(u);
  u->UpdateVisual();
  // Radius 16, full health: a bar of 32 pixels, green.
  EXPECT_EQ(v->GetBarColour(), 992);
  EXPECT_EQ(v->GetBarLength(), 32);
  // The length is cut down to whole pixels: 20 * 32 / 50 = 12.8 gives 12.
  u->SetHealth(20);  // of 50: 12 pixels, yellow
  u->UpdateVisual();
  EXPECT_EQ(v->GetBarColour(), 32736);
  EXPECT_EQ(v->GetBarLength(), 12);
  u->SetHealth(5);
  u->UpdateVisual();
  EXPECT_EQ(v->GetBarColour(), 0x7C00);
  Order(u, "{ Unit v; v = this.AsUnit(); v.Goto(Point(1640, 1000), 0, 100000, false, -1); Sleep(100000); }");
  RunUntil(u->GetNow() + 200);
  // Facing east along the walk; the visual shows that column.
  EXPECT_GT(u->GetDirX(), 0);
  EXPECT_EQ(u->GetDirY(), 0);
  EXPECT_EQ(v->GetColumn(), u->GetDirection());
  u->SetUnitFlags(kUnitEntering, true);
  u->UpdateVisual();
  EXPECT_NE(v->GetBarColour(), -1);  // the goal is far
  // Together with the 200 ms above, the walk has lasted 4700 ms. Nine steps of 501 ms end at 4509,
  // so the tenth and last is under way and the goal is close. The colour -1 means that no bar is
  // drawn.
  RunUntil(u->GetNow() + 4500);
  u->UpdateVisual();
  EXPECT_EQ(v->GetBarColour(), -1);  // less than 150 units ahead
  u->SetUnitFlags(kUnitEntering, false);
  delete v;
  g_healthBarMode = mode;
}

}  // namespace

namespace {

class UnitFeedTest : public UnitNativesTest {
 protected:
  void WriteScripts() override {
    UnitNativesTest::WriteScripts();
    dir.Write("classes/eater.sc.xml",
              "<class id='Eater' parent='Walker' cpp_class='CZNUnit'><properties max_food='10'/></class>");
  }
};

// Thread 31 is the unit's food search; 28 (a hero's) passes on to the
// script threads, which report it; a unit has four threads more than its
// scripts.
TEST_F(UnitFeedTest, ThreadDispatch) {
  auto* hungry = KindOf<CZNUnit>(New("Eater"));
  auto* donor = KindOf<CZNUnit>(New("Eater"));
  auto* stranger = KindOf<CZNUnit>(New("Eater"));
  ASSERT_TRUE(hungry && donor && stranger);
  EXPECT_EQ(hungry->GetThreadCount(), hungry->CZNScriptable::GetThreadCount() + 4);
  hungry->SetPlayer(0);
  donor->SetPlayer(0);
  stranger->SetPlayer(1);
  hungry->SetPos(TPoint{2000, 2000}, true, true);
  donor->SetPos(TPoint{2100, 2000}, true, true);
  stranger->SetPos(TPoint{2000, 2100}, true, true);
  hungry->food = 0;
  // The food is written directly, so the flag that marks a unit as carrying food has to be brought
  // into line by hand.
  hungry->UpdateFoodFlag();
  donor->food = 9;
  donor->UpdateFoodFlag();
  stranger->food = 10;  // another player's (no shared support): never a source
  stranger->UpdateFoodFlag();
  const uint32_t now = hungry->GetNow();
  hungry->Schedule(kThreadUnitFeed, 10);
  RunUntil(now + 20);
  // The share is rounded down for the taker: 9 / 2 = 4, and the donor keeps 5. The stranger has
  // more food but belongs to another player and must keep all 10.
  EXPECT_EQ(hungry->food, 4);  // half of the donor's 9
  EXPECT_EQ(donor->food, 5);
  EXPECT_EQ(stranger->food, 10);
  EXPECT_NE(hungry->dwFlags & kMapObjCarriesFood, 0u);
  const std::string before = LogText();
  hungry->Schedule(kThreadHeroLevelUp, 10);
  RunUntil(now + 40);
  // The search starts at the old length of the log, so an earlier line with the same text cannot
  // satisfy it.
  EXPECT_NE(LogText().find("Invalid thread ID: 28", before.size()), std::string::npos) << LogText();
  EXPECT_EQ(hungry->food, 4);
}

}  // namespace

namespace {

// A unit without a script class, as the fuzz entry's world can load it:
// experience, food, target, idle time, user name, an icon and a retrying
// path with its route.
std::string SaveSeedUnit() {
  // The unit is saved together with its path, whose classes must be known to the object stream
  // first.
  RegisterMovementClasses();
  auto* u = new CZNUnit();
  u->SetPos(TPoint{700, 900}, true, true);
  u->SetExperience(20, true);
  u->food = 7;
  u->idleLeft = 300;
  u->target = 0x0123;
  u->SetUserName("Brok");
  // Loaded after SetExperience, so this "Level" has the last word: the stored 11 is level 12, the
  // level the seed test expects.
  u->LoadProperties({{"x", "700"}, {"y", "900"}, {"Icon", "data/icons/brok.bmp"}, {"Level", "11"}});
  auto* path = new CZNPathRetry(u);
  path->kind = kDestPoint;
  path->destX = 1500;
  path->destY = 900;
  path->range = 10;
  auto* route = new CZNSPath(64);
  // Two points 800 units apart. The length is worked out after the points are set, since it is
  // derived from them.
  route->points = {TPoint{700, 900}, TPoint{1500, 900}};
  route->ComputeLength();
  path->inner = route;
  u->SetPath(path);
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    try {
      save.PersistObject(u, "root");
      save.Close();
    } catch (const CZNPersistException& e) {
      // A failed save is recorded as a test failure and the function still deletes its unit; the
      // caller then compares incomplete bytes.
      ADD_FAILURE() << e.error;
    }
  }
  u->Delete();
  return bytes;
}

// fuzz/corpus/game_objects/unit holds a unit saved as SaveSeedUnit saves
// it (DM_WRITE_FUZZ_SEEDS=1 writes it again), and it loads back whole.
TEST_F(UnitNativesTest, TheFuzzSeedIsASavedUnit) {
  const char* path = DM_GAMEDATA "/../fuzz/corpus/game_objects/unit";
  const std::string bytes = SaveSeedUnit();
  RunUntil(u->GetNow() + 10);
  if (std::getenv("DM_WRITE_FUZZ_SEEDS")) {
    std::FILE* out = std::fopen(path, "wb");
    ASSERT_TRUE(out);
    // The file holds one mode byte followed by the saved unit, so the unit's bytes begin at offset
    // 1.
    std::fputc(1, out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  std::FILE* f = std::fopen(path, "rb");
  ASSERT_TRUE(f);
  // Room for 65536 bytes, then cut to what was read. A longer file would be truncated and fail the
  // comparison.
  std::string seed(1 << 16, '\0');
  seed.resize(std::fread(seed.data(), 1, seed.size(), f));
  std::fclose(f);
  ASSERT_FALSE(seed.empty());
  EXPECT_EQ(seed[0], 1);  // the load-stream mode
  EXPECT_EQ(seed.substr(1), bytes);
  CZNPersistent* p = nullptr;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(seed.substr(1)), true);
    ASSERT_EQ(load.LoadObject(&p, "root"), nullptr);
  }
  CZNUnit* back = KindOf<CZNUnit>(p);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetLevel(), 12);
  EXPECT_EQ(back->food, 7);
  EXPECT_EQ(back->idleLeft, 300);
  ASSERT_NE(back->icon, nullptr);
  EXPECT_EQ(back->icon->file, "data/icons/brok.bmp");
  auto* r = KindOf<CZNPathRetry>(back->GetPath());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->destX, 1500);
  back->Delete();
  RunUntil(u->GetNow() + 10);
}

}  // namespace

namespace {

// A non-combatant at rest flinches so that its flinch's action moment meets
// the blow, and the flinch is taken off its idle time.
TEST_F(CanAttackTargetTest, IdleNonCombatantFlinchesWhenTheBlowLands) {
  // The flinch, animation 4, lasts 300 ms and acts at 100; the blow, animation 12, lasts 800 and
  // acts at 400. Left to itself the flinch would act 300 ms too early, so equal action moments
  // show that it was fitted to the blow.
  std::unique_ptr<CZNEntity> flinching(objects_test::MakeEntity({{4, 0, 0, 300, 100}, {12, 0, 0, 800, 400}}));
  Class("Peasant")->SetEntity(flinching.get());
  auto* peasant = KindOf<CZNUnit>(New("Peasant"));
  ASSERT_NE(peasant, nullptr);
  peasant->SetPlayer(1);
  peasant->SetPos(TPoint{1040, 1000}, true, true);
  peasant->idleLeft = 5000;
  peasant->SetActionValue(kActionIdleAnim);
  // The attacker's blow: the action moment of its current animation.
  u->StartAnim(12, kNowhere, kNowhere, 0, 0);
  TAnimTiming blow, flinch;
  u->GetAnimTiming(&blow);
  peasant->OnAttacked(u);
  peasant->GetAnimTiming(&flinch);
  EXPECT_EQ(peasant->GetTargetAnim(), 4);
  EXPECT_EQ(flinch.action, blow.action);
  // The idle time is shortened by everything up to the end of the flinch, the wait before it
  // included, so the whole idle does not grow longer.
  EXPECT_EQ(peasant->idleLeft, 5000 - static_cast<int32_t>(flinch.end - peasant->GetNow()));
  // A combatant does not flinch.
  u->SetActionValue(kActionIdleAnim);
  peasant->StartAnim(12, kNowhere, kNowhere, 0, 0);
  u->OnAttacked(peasant);
  EXPECT_EQ(u->GetTargetAnim(), 12);
  peasant->Delete();
  RunUntil(u->GetNow() + 10);
  // The class must let go of the entity before the local owner frees it at the end of the test;
  // the peasant using it has been deleted by then.
  Class("Peasant")->SetEntity(nullptr);
}

}  // namespace

namespace {

// Outside a formation: keeping on in formation ends after its interval,
// accepting a formation move ends the order script.
TEST_F(UnitNativesTest, FormationWalksWithoutAFormation) {
  Order(u, "{ Unit v; v = this.AsUnit(); Note(Now()); v.FormKeepMoving(200); Note(Now()); v.FormAcceptMove();"
           "  Note(-1); }");
  RunUntil(u->GetNow() + 1000);
  // The script ends inside FormAcceptMove, so the -1 after it is never noted and just the two
  // times remain.
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_GE(g_notes[1] - g_notes[0], 200);
  EXPECT_LE(g_notes[1] - g_notes[0], 201);
  EXPECT_FALSE(u->TestUnitFlags(kUnitKeepPath));
}

}  // namespace

namespace {

class UnitCorpseTest : public UnitVisualTest {
 protected:
  void WriteScripts() override {
    UnitVisualTest::WriteScripts();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
  }
};

// At an animation's action moment a dead unit's draw items sink to depth
// 999 at most, below the living; a flying corpse keeps its depth.
TEST_F(UnitCorpseTest, CorpsesSortBelowTheLiving) {
  // Two layers, one above the limit of 999 and one below it, to show that the sinking is a cap and
  // not a fixed depth.
  entity->layerCount = 2;
  entity->layers[0].z = 1500;
  entity->layers[1].z = 400;
  // The view has to exist before the visual, whose draw items are then linked into it; the next
  // check makes sure of that.
  auto* view = new CZNView;
  auto* v = new CZNVisibleObj(u);
  ASSERT_TRUE(v->GetItem(0)->IsLinked());
  EXPECT_EQ(v->GetItem(0)->key, 1500);
  u->SetActionValue(kActionDead);
  u->SetUnitFlags(kUnitFlying, true);
  u->PlayAnimSound();
  EXPECT_EQ(v->GetItem(0)->key, 1500);
  u->SetUnitFlags(kUnitFlying, false);
  u->PlayAnimSound();
  EXPECT_EQ(v->GetItem(0)->key, 999);
  EXPECT_EQ(v->GetItem(1)->key, 400);
  u->SetActionValue(kActionNone);
  delete view;  // and the visual with it
  EXPECT_EQ(u->visual, nullptr);
  // The entity belongs to the fixture, so its layers are taken away again before the world is torn
  // down.
  entity->layerCount = 0;
}

// The target searches' circle walk visits exactly the script objects of the
// plain walk of the cells, in its order, whatever kinds the cells' listings
// know and whatever flags a destination lock bears.
TEST_F(UnitNativesTest, CircleWalkVisitsWhatThePlainWalkFindsInOrder) {
  // A fixed seed makes the crowd and the circles the same in each run, so a failing trial can be
  // repeated.
  std::mt19937 random(11);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  for (int32_t i = 0; i < 300; ++i) {
    CZNUnit* w = KindOf<CZNUnit>(New("Walker"));
    ASSERT_NE(w, nullptr);
    w->SetPlayer(at(0, 3));
    w->SetPos(TPoint{at(200, 2200), at(200, 2200)}, true, true);
  }
  std::vector<std::unique_ptr<CZNDestLock>> locks;
  for (int32_t i = 0; i < 200; ++i) {
    locks.push_back(std::make_unique<CZNDestLock>(TPoint{at(200, 2200), at(200, 2200)}, nullptr));
    // Half of the locks bear the unit bit and the bits of all four players used here. They pass
    // the flag test, so the walk must leave them out because of what they are.
    if (i % 2 == 0) locks.back()->AddFlags(kMapObjUnit | 0xF);
  }
  CZNMap* m = GetCurrentMap();
  // Builds the listing for the cells of one colour of a chessboard, so that circles cover cells
  // with a listing made beforehand as well as cells without.
  for (uint32_t row = 0; row < m->SlotRows(); ++row)
    for (uint32_t col = 0; col < 128; ++col)
      if ((row + col) % 2 == 0) SlotCellListing(int32_t(row * 128 + col));
  size_t visited = 0;
  for (int32_t trial = 0; trial < 300; ++trial) {
    const TPoint c{at(0, 2400), at(0, 2400)};
    // Every 25th trial takes a radius from -5 to 0, the edge cases: a negative radius must behave
    // as 0 in both walks.
    const int32_t radius = trial % 25 == 0 ? at(-5, 0) : at(1, 900);
    // A third of the trials ask for all units. The others ask for one player's bit, and odd trials
    // add player 1's, so masks of one and of two bits both occur.
    const uint32_t mask = trial % 3 == 0 ? kMapObjUnit : (1u << at(0, 3)) | (trial % 2 ? 0x2u : 0u);
    std::vector<CZNScriptObj*> expected;
    slot_circle::ForEachPlain(*m, c, radius, mask, [&](MapSlotObj* o) {
      if (auto* obj = dynamic_cast<CZNScriptObj*>(o)) expected.push_back(obj);
      return true;
    });
    std::vector<CZNScriptObj*> got;
    unit_natives::ScriptObjsInCircle(c, radius, mask, &got);
    // Comparing the vectors also compares the order, which matters because a search that stops
    // early, or that meets equal scores, depends on who comes first.
    ASSERT_EQ(got, expected) << "trial " << trial << " at " << c.x << "," << c.y << " radius " << radius;
    visited += expected.size();
  }
  // Guards against a test that passes because its circles were empty.
  EXPECT_GT(visited, 1000u);
}

TEST_F(UnitNativesTest, PlaceholderKeepsItsOrderOnlyWhileASavedGameLoads) {
  // A fresh map stops a placeholder's order; a saved game being read keeps
  // it, since the slot was saved running.
  struct Case {
    bool loading;
    bool running;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.loading);
    auto* p = KindOf<CZNUnit>(New("Walker"));
    ASSERT_NE(p, nullptr);
    p->SetPlayer(0);
    p->dwFlags |= kMapObjTemplate;
    Order(p, "{ Sleep(100000); }");
    RunUntil(p->GetNow() + 10);
    // The order must be running before the properties are loaded; otherwise the second case would
    // pass without anything having been stopped.
    ASSERT_TRUE(p->IsScriptRunning(0));
    // A global of the shell, set just around the one call that reads the properties, so the rest
    // of the test runs as an ordinary game.
    g_shell.loading = c.loading;
    p->LoadProperties({{"Level", "0"}});
    g_shell.loading = false;
    EXPECT_EQ(p->IsScriptRunning(0), c.running);
    p->Delete();
  }
}

}  // namespace
