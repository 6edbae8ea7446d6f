/*
 * Checks the flight arithmetic first on its own, with fixed inputs and exact integer results, then
 * whole flights of birds in a small test world. The flight tests write script classes for the
 * birds, start flights from script code and move the game clock with RunUntil to moments taken
 * from the running animation. Results come back two ways: scripts push integers into g_notes, and
 * script errors arrive in the fixture's reports through the error sink. Both lists keep growing
 * during a test, so a test that checks several runs clears them in between.
 */
#include "game/objects/flying_unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/objects_test_support.h"
#include "game/view/object_visuals.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_dispatch.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

// Turns a point into a pair, because gtest can compare and print pairs without further help.
std::pair<int32_t, int32_t> FlyingUnitP(const TPoint& p) { return {p.x, p.y}; }

TEST(FlyingDirections, DirByAngle) {
  // Results are truncated toward zero, not rounded: 45 degrees gives 70.7 and so 70, and the
  // products for 90, 180 and 270 degrees stay just under 100 and become 99. 450 answers like 90,
  // and -90 like 270.
  const std::pair<int32_t, std::pair<int32_t, int32_t>> cases[] = {
      {0, {100, 0}},  {90, {0, 99}},   {180, {-99, 0}}, {270, {0, -99}},
      {45, {70, 70}}, {359, {99, -1}}, {450, {0, 99}},  {-90, {0, -99}},
  };
  for (const auto& [angle, dir] : cases) EXPECT_EQ(FlyingUnitP(GetDirByAngle(angle)), dir) << angle;
}

TEST(FlyingDirections, AngleByDir) {
  // The angle is truncated as well: (100, -1) lies at about 359.4 degrees and gives 359, while (0,
  // -100) falls just short of 270 and gives 269. The zero vector has no direction and answers 0.
  const std::pair<TPoint, int32_t> cases[] = {
      {{0, -100}, 269}, {{100, 100}, 45}, {{0, 0}, 0},       {{100, 0}, 0},
      {{-100, 0}, 180}, {{0, 100}, 90},   {{-100, -100}, 225}, {{100, -1}, 359},
  };
  for (const auto& [v, angle] : cases) EXPECT_EQ(GetAngleByDir(v), angle) << v.x << "," << v.y;
}

TEST(FlyingDirections, VectorsLengthsAndSides) {
  // The length of (3, 4) is 5, so the result is 10 * 3 / 5 = 6 and 10 * 4 / 5 = 8.
  EXPECT_EQ(FlyingUnitP(GetVecByDir(TPoint{3, 4}, 10)), (std::pair{6, 8}));
  EXPECT_EQ(FlyingUnitP(GetVecByDir(TPoint{0, 0}, 10)), (std::pair{0, 0}));
  // 100000 * 40000 is 4,000,000,000, more than a signed 32-bit integer holds, so this case fails
  // if the products lose their 64 bits.
  EXPECT_EQ(FlyingUnitP(GetVecByDir(TPoint{-30000, 40000}, 100000)), (std::pair{-60000, 80000}));
  EXPECT_EQ(VectorLength(3, 4), 5);
  EXPECT_EQ(VectorLength(-60000, 80000), 65535);  // the square is clamped to 32 bits
  // The dot product is 10000 and the integer length of (100, 100) is 141, so 1000000 / (100 * 141)
  // gives 70.
  EXPECT_EQ(CosineTest(TPoint{100, 0}, TPoint{100, 100}), 70);
  // The lengths multiply to zero here; counting that as 1 avoids a division by zero and leaves 0 /
  // 1 = 0.
  EXPECT_EQ(CosineTest(TPoint{0, 0}, TPoint{100, 100}), 0);
  EXPECT_EQ(CosineTest(TPoint{40000, 0}, TPoint{40000, 0}), 100);  // the dot product needs 64 bits
  // With a = (0, 1) and b = (1, 0) the test value is 1 * 1 - 0 * 0 = 1, hence left. Swapping the
  // arguments gives -1, hence not left.
  EXPECT_TRUE(OnLeft(TPoint{0, 1}, TPoint{1, 0}));
  EXPECT_FALSE(OnLeft(TPoint{1, 0}, TPoint{0, 1}));
  // The plain difference is 340; the shorter way round the circle is 360 - 340 = 20.
  EXPECT_EQ(AngleDifference(10, 350), 20);
  EXPECT_EQ(AngleDifference(0, 180), 180);
}

TEST(FlyingDirections, AdjustFlyDirTurnsAwayFromTheNearestEdge) {
  const TRect map{0, 0, 4095, 4095};
  struct Case {
    TPoint pos, dir, d;
    std::pair<int32_t, int32_t> out;
  };
  // The turned results amount to 15 degrees: 100 * cos 15 is 96.6 and 100 * sin 15 is 25.9,
  // truncated to 96 and 25. A bird heading straight at an edge turns toward the smaller angle,
  // while (100, 50), which already leans at 26.6 degrees, turns on to 41.6. The last case lies
  // 4095 - 3295 = 800 from the edge and keeps its vector, so the limit itself is outside the rule.
  const Case cases[] = {
      {{3395, 2048}, {100, 0}, {100, 0}, {96, -25}},    // 700 from the right edge
      {{700, 2048}, {-100, 0}, {-100, 0}, {-96, 25}},   // the left edge
      {{2048, 500}, {0, -100}, {0, -100}, {-25, -96}},  // the top edge
      {{2048, 3500}, {0, 100}, {0, 100}, {25, 96}},     // the bottom edge
      {{3395, 2048}, {100, 50}, {100, 50}, {83, 74}},
      {{3395, 2048}, {100, 0}, {-100, 0}, {-100, 0}},   // already flying away
      {{2048, 2048}, {100, 0}, {100, 0}, {100, 0}},     // far from every edge
      {{3295, 2048}, {100, 0}, {100, 0}, {100, 0}},     // exactly 800 inside
  };
  for (const Case& c : cases) EXPECT_EQ(FlyingUnitP(AdjustFlyDir(c.pos, c.dir, c.d, map)), c.out) << c.pos.x << "," << c.pos.y;
}

TEST(FlyingBins, GroundBinsBelowElevenUnits) {
  // 10 and 11 are the two sides of the switch. A negative height, a bird below the terrain under
  // it, counts as on the ground.
  const std::pair<int32_t, std::vector<int32_t>> cases[] = {
      {0, {850, 1000, 800}}, {5, {850, 1000, 800}}, {10, {850, 1000, 800}},
      {11, {1025, 1050, 1010}}, {400, {1025, 1050, 1010}}, {-3, {850, 1000, 800}},
  };
  for (const auto& [above, bins] : cases) {
    const TFlyingBins b = FlyingBinsFor(above);
    EXPECT_EQ((std::vector<int32_t>{b.main, b.layer0, b.layer1}), bins) << above;
  }
}

// Test world for birds with scripts, three bird classes and a collected error list. Crow starts on
// the ground and Hawk at height 300; Kite descends from a unit class so that it gets a health bar.
// Scripts run either at once through Run or as a bird's order through Fly, which needs RunUntil to
// play on.
class FlyingTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The count passed to InitScriptHost must match this array; a routine added here without
    // raising the 5 would not be registered.
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterFlyingFunctions};
    ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    SetScriptErrorSink(Sink, this);
    // Animation 0: a 1000 ms flight; 1: a 400 ms hop.
    GiveEntity("Crow", objects_test::MakeEntity({{0, 0, 0, 1000, 500}, {1, 0, 0, 400, 200}}));
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it is taken out before the base class tears the
    // world down.
    SetScriptErrorSink(nullptr, nullptr);
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/crow.sc.xml",
              "<class id='Crow' parent='Dummy' cpp_class='CZNFlyingUnit'><properties maxhealth='10'/></class>");
    // initial_z is what puts a Hawk in the air from its construction; Crow has none and therefore
    // starts on the ground.
    dir.Write("classes/hawk.sc.xml",
              "<class id='Hawk' parent='Crow' cpp_class='CZNFlyingUnit'><properties initial_z='300'/></class>");
    // Health bars are drawn for units only.
    dir.Write("classes/unit.sc.xml", "<class id='Unit' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/kite.sc.xml", "<class id='Kite' parent='Unit' cpp_class='CZNFlyingUnit'><properties "
                                     "maxhealth='10' radius='10' healthbaroffset='-20'/></class>");
  }
  static void Sink(const char* text, void* self) { static_cast<FlyingTest*>(self)->reports.push_back(text); }
  CZNFlyingUnit* Bird(TPoint at, const char* cls = "Crow") {
    auto* f = KindOf<CZNFlyingUnit>(New(cls));
    EXPECT_NE(f, nullptr);
    f->SetPlayer(1);
    f->SetPos(at, true, true);
    return f;
  }
  // Runs `body` ("void, Flying f") to completion for the bird.
  void Run(CZNFlyingUnit* f, const std::string& body) {
    // The counter is static, so each call compiles its body under a fresh name (flyrun1, flyrun2
    // and so on) even across tests in one process.
    static int n = 0;
    const std::string name = "flyrun" + std::to_string(++n);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Flying f", false),
              nullptr)
        << body;
    // The bird is passed to the script as a reference made from its handle, and arrives there as
    // the parameter f.
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{f->handle, 0})}), nullptr);
  }
  // The bird's order: `body` with `f` as the bird.
  void Fly(CZNFlyingUnit* f, const std::string& body) {
    // The order runs on the unit itself, so the body gets its f by converting `this`; after that
    // it reads like the bodies given to Run.
    Order(f, "{ Flying f; f = this.AsFlying(); " + body + " }");
  }
  std::vector<std::string> reports;
};

TEST_F(FlyingTest, HeightRunsLinearlyOverTheFlight) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000});
  EXPECT_FALSE(f->IsInAir());
  EXPECT_EQ(f->GetZ(), 0);
  // The note comes after PlayAnim, so it records the height at the end of the flight. The long
  // Sleep keeps the order busy until the test is over.
  Fly(f, "f.PlayAnim(0, Point(1400, 1000), 200); Note(f.z()); Sleep(100000);");
  RunUntil(1);
  ASSERT_TRUE(f->IsInAir());
  EXPECT_FALSE(f->IsLanding());
  TAnimTiming t;
  f->GetAnimTiming(&t);
  ASSERT_EQ(t.end - t.start, 1000u);
  // Halfway through the span the height is 0 + (200 - 0) * 500 / 1000 = 100.
  RunUntil(t.start + 500);
  EXPECT_EQ(f->GetZ(), 100);
  // One millisecond past the end lets OnAnimEnd run, which makes the target height the bird's own
  // z.
  RunUntil(t.end + 1);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{200}));
  EXPECT_TRUE(f->IsInAir());
  EXPECT_EQ(f->z, 200);
  EXPECT_EQ(FlyingUnitP(f->GetPos()), (std::pair{1400, 1000}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(FlyingTest, TheHealthBarRisesWithTheBird) {
  GiveEntity("Kite", objects_test::MakeEntity({{0, 0, 0, 1000, 500}}));
  const int32_t mode = g_healthBarMode;
  // The mode is a global shared with other tests, so its old value is kept and put back at the
  // end.
  g_healthBarMode = 1;
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000}, "Kite");
  auto* v = new CZNVisibleObj(f);
  f->UpdateVisual();
  ASSERT_NE(v->GetBarColour(), -1);
  EXPECT_EQ(v->GetBarOffset(), -20);  // on the ground: the class's offset
  Fly(f, "f.PlayAnim(0, Point(1400, 1000), 200); Sleep(100000);");
  RunUntil(1);
  ASSERT_TRUE(f->IsInAir());
  TAnimTiming t;
  f->GetAnimTiming(&t);
  RunUntil(t.start + 500);
  // The height refresh runs only every 50 ms, so the visual is updated by hand to match the clock
  // exactly.
  f->UpdateVisual();
  EXPECT_EQ(f->GetZ(), 100);
  // The bar's offset is the class's -20 less the height of 100; at the end of the flight it is -20
  // - 200 = -220.
  EXPECT_EQ(v->GetBarOffset(), -120);
  RunUntil(t.end + 1);
  f->UpdateVisual();
  EXPECT_EQ(v->GetBarOffset(), -220);
  delete v;
  g_healthBarMode = mode;
}

TEST_F(FlyingTest, AFlightToMinusOneLands) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000}, "Hawk");
  ASSERT_TRUE(f->IsInAir());
  EXPECT_EQ(f->GetZ(), 300);
  // Both notes are taken after PlayAnim, when the bird has landed, and so are 0; during the flight
  // the test asks IsLanding directly.
  Fly(f, "f.PlayAnim(0, Point(1200, 1000), -1); if (f.IsInAir()) Note(1); else Note(0);"
         " if (f.IsLanding()) Note(1); else Note(0); Sleep(100000);");
  RunUntil(1);
  EXPECT_TRUE(f->IsLanding());
  // z keeps the starting height for the whole flight, since GetZ interpolates from it: at half
  // time 300 + (0 - 300) * 500 / 1000 = 150.
  EXPECT_EQ(f->z, 300);
  TAnimTiming t;
  f->GetAnimTiming(&t);
  RunUntil(t.start + 500);
  EXPECT_EQ(f->GetZ(), 150);
  RunUntil(t.end + 1);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 0}));
  EXPECT_FALSE(f->IsInAir());
  EXPECT_EQ(f->GetZ(), 0);
}

TEST_F(FlyingTest, StayingDownDoesNotTakeOff) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000});
  // A bird on the ground with the target -1 moves without ever getting the flying flag; the 400 ms
  // hop is well over by 1000.
  Fly(f, "f.PlayAnim(1, Point(1050, 1000), -1); Note(2); Sleep(100000);");
  RunUntil(1);
  EXPECT_FALSE(f->IsInAir());
  RunUntil(1000);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{2}));
}

TEST_F(FlyingTest, BadFlightsReportAndDoNotMove) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000});
  struct Case {
    const char* body;
    const char* message;
  };
  // 1025 and -2 lie one step outside the allowed heights, and the Crow entity has animations 0 and
  // 1 but neither 5 nor -1. The bodies that declare n call through a variable that was never given
  // an object.
  const Case cases[] = {
      {"f.PlayAnim(0, Point(2000, 1000), 1025);",
       "Invalid Z value specified in function 'Flying::PlayAnim' (must be between -1 and 1024)"},
      {"f.PlayAnim(0, Point(2000, 1000), -2);",
       "Invalid Z value specified in function 'Flying::PlayAnim' (must be between -1 and 1024)"},
      {"f.PlayAnim(5, Point(2000, 1000), 100);", "Invalid animation specified in function 'Flying::PlayAnim'!"},
      {"f.PlayAnim(-1, Point(2000, 1000), 100);", "Invalid animation specified in function 'Flying::PlayAnim'!"},
      {"Flying n; n.PlayAnim(0, Point(2000, 1000), 100);",
       "The function 'Flying::PlayAnim' called for an uninitialized or invalid object."},
      {"Flying n; n.IsInAir();", "The function 'Flying::IsInAir' called for an uninitialized or invalid object."},
      {"Flying n; n.IsLanding();",
       "The function 'Flying::IsLanding' called for an uninitialized or invalid object."},
      {"Flying n; n.z();", "The function 'Flying::z' called for an uninitialized or invalid object."},
      {"Flying n; n.PickFlyingPoint(10);",
       "The function 'Flying::PickFlyingPoint' called for an uninitialized or invalid object."},
      {"Flying n; n.PickLandingPoint(10);",
       "The function 'Flying::PickLandingPoint' called for an uninitialized or invalid object."},
      {"Flying n; n.FindNearBird();",
       "The function 'Flying::GetNearestBird' called for an uninitialized or invalid object."},
  };
  for (const Case& c : cases) {
    reports.clear();
    g_notes.clear();
    std::string body = c.body;
    const bool declares = body.rfind("Flying n;", 0) == 0;
    if (declares) body = "Flying n; " + body.substr(10);
    Run(f, "{ " + (declares ? body : body) + " Note(7); }");
    ASSERT_EQ(reports.size(), 1u) << c.body;
    EXPECT_EQ(reports[0], c.message);
    // The 7 shows that a bad call reports once and returns, and the script goes on with its next
    // statement.
    EXPECT_EQ(g_notes, (std::vector<int32_t>{7})) << c.body;
    EXPECT_FALSE(f->IsInAir());
    EXPECT_EQ(FlyingUnitP(f->GetPos()), (std::pair{1000, 1000}));
  }
}

TEST_F(FlyingTest, TargetsOutsideTheMapAreLimitedToIt) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000});
  Fly(f, "f.PlayAnim(0, Point(-500, 9000), 100); Sleep(100000);");
  // The flight takes 1000 ms, so at 2000 the bird stands at its limited target: -500 became 0 and
  // 9000 became 4095.
  RunUntil(2000);
  EXPECT_EQ(FlyingUnitP(f->GetPos()), (std::pair{0, 4095}));
}

TEST_F(FlyingTest, LandingWithoutMatesOrASpotAheadGivesNone) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 200}, "Hawk");
  f->SetDir(0, -100);  // toward the top edge: the spot ahead lies outside
  // 400 units ahead of y = 200 toward the top is y = -200, off the map; with no mate to follow the
  // answer is (-1, -1).
  Run(f, "{ point p; p = f.PickLandingPoint(400); Note(p.x); Note(p.y); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{-1, -1}));
  g_notes.clear();
  f->SetDir(0, 100);  // down into the map: a free spot straight ahead
  Run(f, "{ point p; p = f.PickLandingPoint(400); Note(p.x); Note(p.y); }");
  ASSERT_EQ(g_notes.size(), 2u);
  // The spot ahead is (1000, 600); the margin of 80 leaves room for the picker to choose a place
  // near it.
  EXPECT_GE(g_notes[0], 1000 - 80);
  EXPECT_LE(g_notes[0], 1000 + 80);
  EXPECT_GE(g_notes[1], 200 + 400 - 80);
  EXPECT_LE(g_notes[1], 200 + 400 + 80);
}

TEST_F(FlyingTest, AFlyingMateLendsItsDirection) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000});
  CZNFlyingUnit* mate = Bird(TPoint{2000, 2000});
  // The mate flies straight down the map, so a point 300 units along its direction from the bird
  // is near (1000, 1300), whichever way the bird itself faces.
  Fly(mate, "f.PlayAnim(0, Point(2000, 2400), 100); Sleep(100000);");
  RunUntil(10);
  ASSERT_TRUE(mate->IsInAir());
  Run(f, "{ point p; p = f.PickFlyingPoint(300); Note(p.x); Note(p.y); }");
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_GE(g_notes[0], 1000 - 60);
  EXPECT_LE(g_notes[0], 1000 + 60);
  EXPECT_GE(g_notes[1], 1300 - 60);
  EXPECT_LE(g_notes[1], 1300 + 60);
  g_notes.clear();
  Run(f, "{ Flying m; m = f.FindNearBird(); Note(m.health()); }");
  // Reading health 10, the maximum of a Crow, through the result proves that it refers to a real
  // bird.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{10}));
  // This moves the mate from about 1400 to over 3500 units away, beyond the reach of the search,
  // which then returns an invalid reference.
  mate->SetPos(TPoint{3500, 3500}, true, true);
  g_notes.clear();
  Run(f, "{ Flying m; m = f.FindNearBird(); if (m.IsValid()) Note(1); else Note(0); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0}));
}

TEST_F(FlyingTest, WithoutMatesTheCheapestOfTwelveDirections) {
  CZNFlyingUnit* f = Bird(TPoint{2000, 2000});
  f->SetDir(100, 0);  // angle 0: the first direction costs nothing
  Run(f, "{ point p; p = f.PickFlyingPoint(500); Note(p.x); Note(p.y); }");
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_GE(g_notes[0], 2500 - 100);
  EXPECT_LE(g_notes[0], 2500 + 100);
  EXPECT_GE(g_notes[1], 2000 - 100);
  EXPECT_LE(g_notes[1], 2000 + 100);
}

TEST_F(FlyingTest, DirectionFunctionsFromScripts) {
  CZNFlyingUnit* f = Bird(TPoint{3395, 2048});
  f->SetDir(100, 0);
  // AdjustFlyDir changes its argument in place: at x = 3395 the bird is 700 units from the right
  // edge, so d turns into (96, -25). The last call asks for the terrain height at a point outside
  // the map and gets 0.
  Run(f, "{ point d; d = Point(100, 0); f.AdjustFlyDir(d); Note(d.x); Note(d.y);"
         " Note(GetAngleByDir(Point(0, -100))); d = GetDirByAngle(90); Note(d.y); Note(MapSize());"
         " d = GetVecByDir(Point(3, 4), 10); Note(d.x); Note(f.GetAnimDuration(0)); d = f.dir(); Note(d.x);"
         " if (OnLeft(Point(0, 1), Point(1, 0))) Note(1); Note(GetTerrainHeight(Point(-5, -5))); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{96, -25, 269, 99, 4095, 6, 1000, 100, 1, 0}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(FlyingTest, SaveAndLoadKeepTheHeights) {
  CZNFlyingUnit* f = Bird(TPoint{1000, 1000}, "Hawk");
  // Both values differ from what a new Hawk would have, so they can only survive by being read
  // from the stream.
  f->targetz = 450;
  f->targetonground = 0;
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    // The bytes reach the string when the file closes, so the stream has to be closed before they
    // are loaded.
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    save.PersistObject(f, "obj");
    save.Close();
  }
  f->Delete();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* p = nullptr;
  ASSERT_EQ(load.LoadObject(&p, "obj"), nullptr);
  auto* copy = KindOf<CZNFlyingUnit>(p);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->z, 300);
  EXPECT_EQ(copy->targetz, 450);
  EXPECT_EQ(copy->targetonground, 0);
  EXPECT_TRUE(copy->IsInAir());
  delete copy;
}

}  // namespace
