/*
 * Tests the life of water step objects: their creation under a walking object, the script that
 * plays and erases them, and their removal in bulk. Each fixture writes its scripts and one class
 * file, and the derived fixtures change the class name or the hash property before that file is
 * written, so the same CreateWaterStepsObject call meets a different class. Scripts report their
 * progress through Note, and the tests advance the local thread manager by hand before they read
 * the notes and the count of live steps.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "game/objects/objects_test_support.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "game/view/visual_test_support.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

class WaterStepsTest : public objects_test::ObjectsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // The notes bracket the two calls under test: 1 comes before the animation, 2 after it returns
    // and 3 after Erase, so the list shows that the script waits and then still runs on after
    // erasing its own object.
    dir.Write("s/ring.vs", "// void, Obj this\n{ Note(1); this.PlayAnim(1, this.pos()); Note(2); this.Erase(); Note(3); }\n");
    dir.Write("s/still.vs", "// void, Obj this\n{ while (true) { Sleep(1000); } }\n");
    dir.Write("s/brief.vs", "// void, Obj this\n{ Note(4); }\n");
    WriteClass("Watersteps", "s/ring.vs");
  }
  void WriteClass(const char* id, const char* script, int hashed = 0) {
    dir.Write("classes/steps.sc.xml", std::string("<class id='") + id +
                                          "' cpp_class='CZNScriptObj'><method sig='idle' vs='" + script +
                                          "'/><properties maxhealth='1' desync_hash='" +
                                          std::to_string(hashed) + "'/></class>");
  }
  void SetUp() override {
    ObjectsTest::SetUp();
    // The lookup is conditional because NoWaterStepsClassTest defines only "Ripples"; there is
    // then no class to give an entity to, and SetUp must still reach the walker.
    if (CZNScriptClass* c = Class("Watersteps")) {
      // A ring of 300 ms: the entity is the test's own.
      GiveEntity("Watersteps", objects_test::MakeEntity({{0, 0, 0, 300, 100}}));
      (void)c;
    }
    walker = New("Dummy");
    ASSERT_NE(walker, nullptr);
    walker->SetPos(TPoint{700, 900}, true, true);
    walker->SetDir(1, 0);
  }
  std::array<uint32_t, GameHashes::kCount> Hashes() {
    std::array<uint32_t, GameHashes::kCount> h{};
    for (uint32_t i = 0; i < GameHashes::kCount; ++i) h[i] = GetGameHashes().values[i];
    return h;
  }
  CZNScriptObj* walker = nullptr;
};

TEST_F(WaterStepsTest, AStepPlaysItsRingThenErasesItselfOutsideTheSynchronisedState) {
  const HandleFreeLists lists = GetHandleFreeLists();
  const auto hashes = Hashes();
  // Reading the counter also advances it, so the later check expects exactly one more; a step that
  // drew an id of its own would make the difference 2.
  const int32_t nextCommandId = game->NewCommandId();
  const uint32_t inCell = map->SlotAt(700, 900)->Count();
  ASSERT_TRUE(CreateWaterStepsObject(walker));
  ASSERT_EQ(CountWaterStepsObjects(), 1);
  // Nothing synchronised moved: handle list, command ids, slot cells.
  EXPECT_EQ(GetHandleFreeLists().firstFreeSync, lists.firstFreeSync);
  EXPECT_EQ(game->NewCommandId(), nextCommandId + 1);
  EXPECT_EQ(map->SlotAt(700, 900)->Count(), inCell);
  // At 100 the ring of 300 ms is still playing, so only note 1 exists; by 1000 the script has run
  // to its end.
  game->GetLocalThreadManager()->RunUntil(100);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1}));
  EXPECT_EQ(CountWaterStepsObjects(), 1);
  game->GetLocalThreadManager()->RunUntil(1000);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(CountWaterStepsObjects(), 0);
  // Its script and threads ran on the local manager: no sync check moved.
  EXPECT_EQ(Hashes(), hashes);
  EXPECT_EQ(GetHandleFreeLists().firstFreeSync, lists.firstFreeSync);
}

// No thread is run here, so both steps are alive when the bulk delete comes.
TEST_F(WaterStepsTest, StepsStillAliveGoWithTheGenerator) {
  ASSERT_TRUE(CreateWaterStepsObject(walker));
  ASSERT_TRUE(CreateWaterStepsObject(walker));
  EXPECT_EQ(CountWaterStepsObjects(), 2);
  DeleteWaterStepsObjects();
  EXPECT_EQ(CountWaterStepsObjects(), 0);
}

// The generator over a view: a unit with a visual playing a walk in water
// leaves a step, which gets a visual of its own; on dry land none.
TEST_F(WaterStepsTest, TheGeneratorLeavesStepsUnderUnitsWalkingInWater) {
  dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
  new CZNView;
  g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  std::unique_ptr<CZNEntity> walk = visualtest::MakeEntity(
      visualtest::MakeImage(8, 8, 1, 4, TRect{0, 0, 7, 7}), TPoint{-4, -8}, 0, {100, 100, 100, 100});
  Class("Dummy")->SetEntity(walk.get());
  walker->AddFlags(kMapObjUnit);
  walker->CreateVisual();
  ASSERT_NE(walker->visual, nullptr);
  const TPoint s = MapToScreen(walker->GetPos());
  walker->visual->PlayAnim(0, 0, 0, s.x, s.y, s.x + 10, s.y, 400);
  ASSERT_EQ(walker->visual->GetCurrent(), 0);
  CZNWater water;
  EXPECT_TRUE(water.Tick());  // dry land
  EXPECT_EQ(CountWaterStepsObjects(), 0);
  // The cell lies 32 further than the walker on both axes. Only this change separates the Tick
  // that leaves nothing from the one that leaves a step.
  map->terrain->types.SetAt(732, 932, 12);
  EXPECT_TRUE(water.Tick());
  ASSERT_EQ(CountWaterStepsObjects(), 1);
  int32_t stepVisuals = 0;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    auto* v = item->layer == -1 ? dynamic_cast<CZNVisibleObj*>(item->visible) : nullptr;
    // The walker has a visual in the view too; leaving out its owner keeps the count to the steps.
    if (v && v->GetOwner() != walker) ++stepVisuals;
  });
  EXPECT_EQ(stepVisuals, 1);
  DeleteWaterStepsObjects();
  walker->DeleteVisual();
  DestroyMapView();
  // The unique_ptr frees the entity at the end of the test, so the class must stop pointing at it
  // first.
  Class("Dummy")->SetEntity(nullptr);
}

// Writes a single class from name and hashed, bypassing the WriteScripts of WaterStepsTest.
// Derived fixtures set these fields first and then call this version.
class WaterStepsVariantsTest : public WaterStepsTest {
 protected:
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("s/brief.vs", "// void, Obj this\n{ Note(4); }\n");
    WriteClass(name, "s/brief.vs", hashed);
  }
  const char* name = "Watersteps";
  int hashed = 0;
};

TEST_F(WaterStepsVariantsTest, AScriptThatEndsWithoutErasingStillRemovesItsObject) {
  ASSERT_TRUE(CreateWaterStepsObject(walker));
  game->GetLocalThreadManager()->RunUntil(10);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{4}));
  EXPECT_EQ(CountWaterStepsObjects(), 0);
}

class NoWaterStepsClassTest : public WaterStepsVariantsTest {
 protected:
  void WriteScripts() override {
    name = "Ripples";
    WaterStepsVariantsTest::WriteScripts();
  }
};

TEST_F(NoWaterStepsClassTest, AMissingClassEndsTheSteps) {
  EXPECT_FALSE(CreateWaterStepsObject(walker));
  EXPECT_EQ(CountWaterStepsObjects(), 0);
}

class HashedWaterStepsClassTest : public WaterStepsVariantsTest {
 protected:
  void WriteScripts() override {
    hashed = 1;
    WaterStepsVariantsTest::WriteScripts();
  }
};

// Besides the refusal, the unchanged slot hash shows that the failed attempt left no trace in the
// synchronised state.
TEST_F(HashedWaterStepsClassTest, AClassThatHashesPositionsEndsTheSteps) {
  const uint32_t slots = GetGameHashes().values[GameHashes::kSlots];
  EXPECT_FALSE(CreateWaterStepsObject(walker));
  EXPECT_EQ(CountWaterStepsObjects(), 0);
  EXPECT_EQ(GetGameHashes().values[GameHashes::kSlots], slots);
}

}  // namespace
