// A unit's walk saved and loaded goes on as the original (the path retry's
// persistence, with the unit that owns it).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/movement/dest_lock.h"
#include "game/movement/path_retry_test_support.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_round_trip_test_support.h"

namespace {

class RetryPersist : public RetryTest {
 protected:
  void SetUp() override {
    RetryTest::SetUp();
    RegisterPersistentClasses();
    RegisterMovementClasses();
    RegisterUnitClasses();
    // Saved units name the game's thread manager they run on.
    game = new CZNBasicGame();
    g_shell.game = game;
  }
  void TearDown() override {
    RetryTest::TearDown();
    g_shell.game = nullptr;
    delete game;
    DestroyClassRegistry();
  }
  CZNBasicGame* game = nullptr;
  struct Trace {
    std::vector<TPoint> points;
    std::vector<int32_t> durations;
    uint32_t randomState;
  };
  Trace Run(CZNUnit* u, int steps) {
    Trace t;
    TPoint p;
    for (int i = 0; i < steps; ++i) {
      int32_t d = u->stepDuration;
      if (!u->GetPath() || !u->GetPath()->NextPoint(&p, &d)) break;
      u->SetPos(p.x, p.y);
      u->GetPath()->Advance();
      t.points.push_back(p);
      t.durations.push_back(d);
    }
    t.randomState = random.GetState();
    return t;
  }
};

TEST_F(RetryPersist, ASavedWalkGoesOnAsTheOriginal) {
  // A walker with a lock, past a moving unit that makes it wait and draw.
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 900, 100, 0, 0, nullptr, 1), 1);
  CZNUnit* crowd = Unit(300, 100);
  crowd->AddFlags(kMapObjWalking);
  Run(u, 3);
  const std::string bytes = SavePersistRoot(u);
  const uint32_t state = random.GetState();
  const TPoint crowdAt = crowd->GetPos();
  Trace original = Run(u, 60);
  ASSERT_GT(original.points.size(), 10u);
  // A fresh world: the same map, the crowd again, the walker loaded.
  units.clear();
  DrawMap(1024, {});
  CreatePathfinder(false);
  CZNUnit* crowd2 = Unit(crowdAt.x, crowdAt.y);
  crowd2->AddFlags(kMapObjWalking);
  CZNPersistent* loaded = nullptr;
  ASSERT_EQ(LoadPersistRoot(bytes, &loaded), nullptr);
  CZNUnit* back = KindOf<CZNUnit>(loaded);
  ASSERT_NE(back, nullptr);
  units.push_back(std::unique_ptr<CZNUnit>(back));
  // The walk values come from a unit's class and walk animation, which the
  // test units lack: the loaded one gets the original's.
  back->classRadius = 16;
  back->walkStepLength = 40;
  back->stepDuration = 200;
  auto* r2 = KindOf<CZNPathRetry>(back->GetPath());
  ASSERT_NE(r2, nullptr);
  ASSERT_NE(r2->lock, nullptr);
  EXPECT_EQ(r2->lock->owner, back);
  EXPECT_EQ(r2->owner, back);
  random.SetSeed(state);
  Trace copy = Run(back, 60);
  ASSERT_EQ(copy.points.size(), original.points.size());
  for (size_t i = 0; i < copy.points.size(); ++i) {
    EXPECT_EQ(copy.points[i].x, original.points[i].x) << i;
    EXPECT_EQ(copy.points[i].y, original.points[i].y) << i;
    EXPECT_EQ(copy.durations[i], original.durations[i]) << i;
  }
  EXPECT_EQ(copy.randomState, original.randomState);
}

TEST_F(RetryPersist, DamagedStreamsAreRefused) {
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 900, 100, 0, 0, nullptr, 1), 1);
  const std::string bytes = SavePersistRoot(u);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    CZNPersistent* loaded = nullptr;
    EXPECT_NE(LoadPersistRoot(bytes.substr(0, cut), &loaded), nullptr) << cut;
    EXPECT_EQ(loaded, nullptr);
  }
  // The unit's path follows the unit's fields: the path's class id, then
  // its kind; the unit ends with its "icons" byte. The path's place is where
  // a save of the unit without a path holds its null object. A kind of 4 is
  // refused.
  u->SetPath(nullptr);
  const std::string bare = SavePersistRoot(u);
  u->SetPath(r = new CZNPathRetry(u));
  const size_t at = bare.size() - 3;
  std::string bad = bytes;
  ASSERT_EQ(uint8_t(bad[at]), 13);
  bad[at + 2] = 4;
  CZNPersistent* loaded = nullptr;
  EXPECT_STREQ(LoadPersistRoot(bad, &loaded), "INVALIDFORMAT");
  // A path saved on its own brings its unit, whose path would be a second
  // reference to the same object: refused, and nothing is freed twice.
  ASSERT_EQ(r->SetDest(1, 900, 100, 0, 0, nullptr, 1), 1);
  std::string root = SavePersistRoot(r);
  EXPECT_STREQ(LoadPersistRoot(root, &loaded), "INVALIDFORMAT");
}

}  // namespace
