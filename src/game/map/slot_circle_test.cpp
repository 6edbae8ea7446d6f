#include "game/map/slot_circle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/map/map_test_support.h"

namespace {

class SlotCircle : public MapTest {};

// Every object of the whole grid, cell by cell in row order, each list in
// order, that meets the mask and lies in the circle: what a circle walk must
// visit, in this order.
std::vector<int> Reference(const CZNMap& map, TPoint c, int32_t radius, uint32_t mask) {
  std::vector<int> ids;
  const int64_t r = std::max(radius, 0);
  for (uint32_t i = 0; i < map.SlotRows() * 128; ++i)
    for (MapSlotObj* o = map.slots[i].first; o; o = o->next) {
      const int64_t dx = int64_t(o->x) - c.x, dy = int64_t(o->y) - c.y;
      if ((o->dwFlags & mask) && dx * dx + dy * dy <= r * r) ids.push_back(static_cast<TestSlotObj*>(o)->id);
    }
  return ids;
}

// The ids the walk visits when the visitor ends it after `stopAfter` (0:
// never).
template <class Walk>
std::vector<int> Visited(Walk walk, size_t stopAfter) {
  std::vector<int> ids;
  walk([&](MapSlotObj* o) {
    ids.push_back(static_cast<TestSlotObj*>(o)->id);
    return stopAfter == 0 || ids.size() < stopAfter;
  });
  return ids;
}

// Seeded crowds: a few dense clusters of objects of four players, moved
// across cells and back (so a list's order is not the creation order), some
// removed and some stripped of their player bit (the cell's union is
// recomputed); then random circles, on and off the grid, of every size, with
// every kind of mask, some walks ended early. The fast walk and the plain
// one visit exactly the reference's objects in its order.
TEST_F(SlotCircle, FastAndPlainWalksEqualABruteForceScanOnRandomCrowds) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    CZNMap* map = NewMap(4096, 4096);
    std::mt19937 rng(seed);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    std::vector<TestSlotObj*> objs;
    for (int32_t cluster = 0; cluster < 4; ++cluster) {
      const int32_t cx = pick(0, 4095), cy = pick(0, 4095), spread = pick(50, 600);
      for (int32_t i = 0; i < 150; ++i) {
        const uint32_t flags = (1u << pick(0, 3)) | (pick(0, 3) ? kMapObjUnit : kMapObjBuilding);
        const int32_t x = std::clamp(cx + pick(-spread, spread), 0, 4095);
        const int32_t y = std::clamp(cy + pick(-spread, spread), 0, 4095);
        objs.push_back(new TestSlotObj(int(objs.size()), flags, x, y));
      }
    }
    for (int32_t i = 0; i < 200; ++i) {
      TestSlotObj* o = objs[size_t(pick(0, int32_t(objs.size()) - 1))];
      const TPoint was = o->GetPos();
      ASSERT_TRUE(o->SetPos(pick(0, 4095), pick(0, 4095)));
      if (pick(0, 1)) {
        ASSERT_TRUE(o->SetPos(was.x, was.y));
      }
    }
    for (int32_t i = 0; i < 40; ++i) {
      TestSlotObj* o = objs[size_t(pick(0, int32_t(objs.size()) - 1))];
      if (pick(0, 1))
        o->RemoveFromMap();
      else
        o->RemoveFlags(o->dwFlags & 0xFFFF);
    }
    const uint32_t masks[] = {1, 2, 4 | 8, 1 | 2 | 4 | 8, kMapObjUnit, kMapObjBuilding | 2, 0x10, 0};
    for (int32_t q = 0; q < 300; ++q) {
      const TPoint c{pick(-400, 4500), pick(-400, 4500)};
      const int32_t radius = pick(0, 3) ? pick(0, 300) : pick(-10, 1500);
      const uint32_t mask = masks[pick(0, 7)];
      const size_t stopAfter = pick(0, 2) ? 0 : size_t(pick(1, 12));
      SCOPED_TRACE(testing::Message() << "circle (" << c.x << ", " << c.y << ") r " << radius << " mask " << mask
                                      << " stop after " << stopAfter);
      std::vector<int> want = Reference(*map, c, radius, mask);
      if (stopAfter && want.size() > stopAfter) want.resize(stopAfter);
      EXPECT_EQ(Visited([&](auto v) { slot_circle::ForEach(*map, c, radius, mask, v); }, stopAfter), want);
      EXPECT_EQ(Visited([&](auto v) { slot_circle::ForEachPlain(*map, c, radius, mask, v); }, stopAfter), want);
    }
    for (TestSlotObj* o : objs) delete o;
  }
}

// A visitor that starts a walk of its own gets a complete and correct one,
// and the outer walk goes on where it was.
TEST_F(SlotCircle, AWalkInsideAWalk) {
  CZNMap* map = NewMap(4096, 4096);
  std::vector<TestSlotObj*> objs;
  for (int32_t i = 0; i < 60; ++i)
    objs.push_back(new TestSlotObj(i, 1u << (i % 2), 100 + (i % 10) * 60, 100 + (i / 10) * 60));
  const TPoint c{300, 250};
  std::vector<int> outer;
  std::vector<std::vector<int>> inner;
  slot_circle::ForEach(*map, c, 400, 1, [&](MapSlotObj* o) {
    outer.push_back(static_cast<TestSlotObj*>(o)->id);
    inner.push_back(Visited([&](auto v) { slot_circle::ForEach(*map, o->GetPos(), 150, 2, v); }, 0));
    return true;
  });
  EXPECT_EQ(outer, Reference(*map, c, 400, 1));
  ASSERT_EQ(inner.size(), outer.size());
  for (size_t i = 0; i < outer.size(); ++i)
    EXPECT_EQ(inner[i], Reference(*map, objs[size_t(outer[i])]->GetPos(), 150, 2));
  // After the nested walks the fast walk is free again.
  EXPECT_EQ(Visited([&](auto v) { slot_circle::ForEach(*map, c, 400, 2, v); }, 0), Reference(*map, c, 400, 2));
  for (TestSlotObj* o : objs) delete o;
}

}  // namespace
