// The view never changes the game: the same objects doing the same things
// give equal sync hashes every tick without a view and under two different
// viewports (which create, stream and discard their visuals).
#include <vector>

#include <gtest/gtest.h>

#include "game/objects/objects_test_support.h"
#include "game/view/view.h"
#include "persist/object_handles.h"

namespace {

class ViewDeterminismTest : public objects_test::ObjectsTest {
 protected:
  // Per tick the eight hash values.
  std::vector<std::vector<uint32_t>> Run(const TRect* viewport) {
    // A fresh map and clocks at 0 for every run.
    SetCurrentMap(nullptr);
    delete map;
    Sync()->KillAll();
    game->GetLocalThreadManager()->KillAll();
    Sync()->RunUntil(0);
    game->GetLocalThreadManager()->RunUntil(0);
    ResetHandles();
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    GetGameHashes().Reset();
    if (viewport) {
      dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
      new CZNView;
      g_view->SetViewport(*viewport, nullptr);
    }
    std::vector<CZNScriptObj*> objects;
    for (int32_t i = 0; i < 8; ++i) {
      CZNScriptObj* o = New("Dummy");
      o->SetPos(TPoint{400 + 300 * i, 500 + 150 * i}, true, true);
      objects.push_back(o);
    }
    std::vector<std::vector<uint32_t>> hashes;
    for (uint32_t tick = 1; tick <= 24; ++tick) {
      if (tick % 6 == 2)
        for (size_t i = 0; i < objects.size(); ++i)
          objects[i]->StartAnim(0, TPoint{objects[i]->x + 200, objects[i]->y + int32_t(90 * (tick % 4))},
                                kNowhere, 1, 0);
      if (viewport && tick == 12) g_view->SetViewport(TRect{1500, 600, 2523, 1233}, nullptr);
      game->GetLocalThreadManager()->RunUntil(tick * 150);
      RunUntil(tick * 150);
      const GameHashes& h = GetGameHashes();
      hashes.emplace_back(h.values, h.values + GameHashes::kCount);
    }
    for (CZNScriptObj* o : objects) {
      o->Remove();
      delete o;
    }
    if (viewport) DestroyMapView();
    return hashes;
  }
};

TEST_F(ViewDeterminismTest, HashesDoNotDependOnTheView) {
  GiveEntity("Dummy", objects_test::MakeEntity({{0, 0, 0, 600, 100}}));
  const auto plain = Run(nullptr);
  EXPECT_EQ(Run(nullptr), plain);
  const TRect first{0, 0, 1023, 633};
  const TRect second{800, 200, 1823, 833};
  EXPECT_EQ(Run(&first), plain);
  EXPECT_EQ(Run(&second), plain);
  // The objects did move and fold.
  EXPECT_NE(plain.front(), plain.back());
}

}  // namespace
