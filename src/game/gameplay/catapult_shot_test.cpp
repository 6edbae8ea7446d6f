#include "game/gameplay/catapult_shot.h"

#include <gtest/gtest.h>

#include <string>

#include "game/objects/objects_test_support.h"
#include "game/view/entity_cache.h"
#include "game/view/view.h"
#include "game/view/visible_entity.h"
#include "os/file.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

class CatapultShotTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterCatapultShotClasses();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    for (const char* id : {"Gule", "Gule_shadow", "Gule_fire", "Gule_explosion"})
      dir.Write(std::string("classes/") + id + ".sc.xml",
                std::string("<class id='") + id + "' parent='Dummy' cpp_class='CZNMapObj'/>");
  }
  ThreadManager* Sync() { return game->GetSyncThreadManager(); }
  // Fires a stone over `distance` map units of ground and answers the game
  // time of its impact (0 when it has not landed by 10 s).
  uint32_t Fly(int32_t distance, uint16_t* shadowOut = nullptr) {
    const int32_t before = CatapultImpactCount();
    auto* shot = new CZNCatapultShot(1000, 850, 150, 1000 + distance, 1000, Class("Dummy"));
    if (shadowOut) *shadowOut = shot->Shadow;
    const uint32_t init = Sync()->GetCurrentTime();
    shot->Init();
    for (uint32_t t = init + 1; t < init + 10000; ++t) {
      Sync()->RunUntil(t);
      if (CatapultImpactCount() != before) return t - init;
    }
    return 0;
  }
};

TEST_F(CatapultShotTest, TicksFollowTheGroundDistance) {
  EXPECT_EQ(Fly(25), 201u);  // two moves, the impact on the third tick
  EXPECT_EQ(Fly(30), 301u);  // the third tick lands on Dest, the fourth impacts
  EXPECT_EQ(Fly(0), 1u);     // no distance: the first tick impacts
}

TEST_F(CatapultShotTest, CurveStartsAtTheCatapultAndEndsOnTheGround) {
  auto* shot = new CZNCatapultShot(1000, 850, 150, 1400, 1300, Class("Dummy"));
  EXPECT_FLOAT_EQ(shot->D, 500.0f);
  EXPECT_FLOAT_EQ(shot->HeightAt(0), 150.0f);  // flat ground of height 0
  EXPECT_NEAR(shot->HeightAt(shot->D), 0.0f, 1e-3f);
  EXPECT_EQ(shot->PointAt(250.0f).x, 1200);
  EXPECT_EQ(shot->PointAt(250.0f).y, 1150);
  shot->KillAllThreads();
  delete shot;
}

TEST_F(CatapultShotTest, ShadowFollowsAndDiesWithTheStone) {
  auto* shot = new CZNCatapultShot(1000, 850, 150, 1100, 1000, Class("Dummy"));
  const uint16_t shadow = shot->Shadow;
  ASSERT_NE(shadow, 0xFFFF);
  shot->Init();
  Sync()->RunUntil(Sync()->GetCurrentTime() + 101);
  auto* s = KindOf<CZNMapObj>(GetObjectByHandle(shadow));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetPos().x, shot->GetPos().x);
  EXPECT_EQ(s->GetPos().y, shot->GetPos().y);
  Sync()->RunUntil(Sync()->GetCurrentTime() + 2000);
  EXPECT_EQ(GetObjectByHandle(shadow), nullptr);
}

TEST_F(CatapultShotTest, SavedInFlightLandsTheSame) {
  auto* shot = new CZNCatapultShot(1000, 850, 150, 1075, 1000, Class("Dummy"));
  shot->Init();
  Sync()->RunUntil(Sync()->GetCurrentTime() + 150);  // two ticks flown
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    shot->Persist(&save);
    save.Close();
  }
  const float x = shot->X;
  const TPoint pos = shot->GetPos();
  auto* copy = new CZNCatapultShot();
  {
    // The copy takes the saved handle: the original gives its own back.
    shot->Shadow = 0xFFFF;
    shot->KillAllThreads();
    delete shot;
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    copy->Persist(&load);
  }
  EXPECT_EQ(copy->X, x);
  EXPECT_EQ(copy->GetPos().x, pos.x);
  const int32_t before = CatapultImpactCount();
  Sync()->RunUntil(Sync()->GetCurrentTime() + 1000);
  EXPECT_EQ(CatapultImpactCount(), before + 1);
}

// A damaged save's shadow handle may name the stone itself or another
// stone: the load refuses the first, and no stone deletes a stone as its
// shadow (which would delete one twice).
TEST_F(CatapultShotTest, AShadowHandleNamingAStoneIsNotDeletedWithIt) {
  auto* shot = new CZNCatapultShot(1000, 850, 150, 1075, 1000, Class("Dummy"));
  const uint16_t realShadow = shot->Shadow;
  shot->Shadow = shot->handle;
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    shot->Persist(&save);
    save.Close();
  }
  shot->Shadow = realShadow;
  delete shot;
  auto* copy = new CZNCatapultShot();
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    EXPECT_THROW(copy->Persist(&load), CZNPersistException);
  }
  EXPECT_EQ(copy->Shadow, 0xFFFF);
  delete copy;

  // Two stones naming each other.
  auto* a = new CZNCatapultShot(1000, 850, 150, 1075, 1000, Class("Dummy"));
  auto* b = new CZNCatapultShot(1000, 850, 150, 1075, 1000, Class("Dummy"));
  const uint16_t shadowA = a->Shadow, shadowB = b->Shadow;
  a->Shadow = b->handle;
  b->Shadow = a->handle;
  const uint16_t handleB = b->handle;
  delete a;
  EXPECT_NE(GetObjectByHandle(handleB), nullptr);
  delete b;
  // Their real shadows were not theirs any more; they go by hand.
  for (uint16_t h : {shadowA, shadowB}) delete KindOf<CZNMapObj>(GetObjectByHandle(h));
}

// With a map view, a stone makes its visual only while its drawn point is
// near the view, and the visual goes with the stone; the flight itself is
// the same with or without a view.
TEST_F(CatapultShotTest, StoneIsDrawnNearTheViewOnly) {
  dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
  GiveEntity("Gule", objects_test::MakeEntity({{0, 0, 0, 400, 0}}));
  new CZNView;
  g_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  auto* near = new CZNCatapultShot(500, 500, 150, 700, 500, Class("Dummy"));
  auto* far = new CZNCatapultShot(3000, 3800, 150, 3200, 3800, Class("Dummy"));
  near->Init();
  far->Init();
  Sync()->RunUntil(Sync()->GetCurrentTime() + 101);
  EXPECT_NE(near->visual, nullptr);
  EXPECT_EQ(far->visual, nullptr);
  near->KillAllThreads();
  delete near;  // its visual goes with it
  far->KillAllThreads();
  delete far;
  DestroyMapView();
  EXPECT_EQ(Fly(25), 201u);  // the same ticks as without a view
}

// The bundled shot entities read, with the animations the shots use: the
// arrow's high flight (more than two), the stone's loop, the trail's and the
// impact's single play.
TEST_F(CatapultShotTest, BundledShotEntitiesHaveTheirAnimations) {
  ScopedChdir assets(std::string(DM_GAMEDATA) + "/assets");
  os::ForgetPathCache();
  const struct {
    const char* path;
    int32_t anims;
  } rows[] = {{"shots/arrow.ent.xml", 3},     {"shots/gule.ent.xml", 1},           {"shots/gule_shadow.ent.xml", 0},
              {"shots/gule_fire.ent.xml", 1}, {"shots/gule_explosion.ent.xml", 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    CZNEntity* e = nullptr;
    ASSERT_STREQ(EntityReallyLoad(r.path, &e), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->animCount, r.anims);
    EXPECT_EQ(e->layerCount, 1);
    for (int32_t i = 0; i < r.anims; ++i) EXPECT_NE(e->anims[i], nullptr);
    delete e;
  }
}

}  // namespace
