#include "game/map/map_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "foundation/random.h"
#include "game/map/area_shapes.h"
#include "game/map/map.h"
#include "game/map/map_test_support.h"

namespace {

class SlotGrid : public MapTest {
 protected:
  std::vector<int> Ids(const MapObjList& list) {
    std::vector<int> ids;
    for (MapSlotObj* o : list) ids.push_back(static_cast<TestSlotObj*>(o)->id);
    return ids;
  }
};

constexpr uint32_t kUnit = kMapObjUnit | 1;
constexpr uint32_t kBuilding = kMapObjBuilding | 1;

TEST_F(SlotGrid, MovesInsideACellKeepThePlaceCrossingAppends) {
  CZNMap* map = NewMap(4096, 4096);
  auto* a = new TestSlotObj(1, kUnit, 10, 10);
  auto* b = new TestSlotObj(2, kUnit, 20, 20);
  auto* c = new TestSlotObj(3, kUnit, 300, 20);
  MapSlot* cell = map->SlotAt(0, 0);
  ASSERT_EQ(cell->first, a);
  ASSERT_TRUE(a->SetPos(200, 200));  // same cell
  EXPECT_EQ(cell->first, a);
  EXPECT_EQ(cell->last, b);
  ASSERT_TRUE(c->SetPos(100, 100));  // crosses in: last
  EXPECT_EQ(cell->last, c);
  EXPECT_EQ(c->previous, b);
  EXPECT_EQ(map->SlotAt(300, 20)->first, nullptr);
  ASSERT_TRUE(a->SetPos(300, 20));
  EXPECT_EQ(cell->first, b);
  EXPECT_EQ(b->previous, nullptr);
  EXPECT_EQ(map->SlotAt(300, 20)->first, a);
}

TEST_F(SlotGrid, RemovingTheOnlyObjectZeroesTheCell) {
  CZNMap* map = NewMap(4096, 4096);
  auto* a = new TestSlotObj(1, kUnit | 0x20, 10, 10);
  MapSlot* cell = map->SlotAt(10, 10);
  EXPECT_EQ(cell->flagUnion, kUnit | 0x20);
  a->RemoveFromMap();
  EXPECT_EQ(cell->first, nullptr);
  EXPECT_EQ(cell->last, nullptr);
  EXPECT_EQ(cell->flagUnion, 0u);
  EXPECT_EQ(a->cell, nullptr);
  delete a;
}

TEST_F(SlotGrid, FlagChangesAndPositionsOutsideTheGrid) {
  CZNMap* map = NewMap(4096, 4096);
  auto* a = new TestSlotObj(1, kUnit, 10, 10);
  auto* b = new TestSlotObj(2, 1, 20, 10);
  a->AddFlags(0x100);
  EXPECT_EQ(map->SlotAt(0, 0)->flagUnion, kUnit | 0x100);
  a->RemoveFlags(kUnit | 0x100);
  EXPECT_EQ(map->SlotAt(0, 0)->flagUnion, 1u);
  // Refused: the object stays where it was.
  EXPECT_FALSE(b->SetPos(32768, 10));
  EXPECT_FALSE(b->SetPos(10, 4096));
  EXPECT_FALSE(b->SetPos(-5, 10));
  EXPECT_EQ(b->x, 20);
  EXPECT_EQ(b->cell, map->SlotAt(0, 0));
  EXPECT_TRUE(b->SetPos(-1, -1));
  EXPECT_EQ(b->cell, nullptr);
  EXPECT_EQ(map->SlotAt(0, 0)->Count(), 1u);
  delete b;
}

TEST_F(SlotGrid, QueriesRunByRowColumnAndEntry) {
  CZNMap* map = NewMap(4096, 4096);
  new TestSlotObj(1, kUnit, 600, 300);   // row 1, column 2
  new TestSlotObj(2, kUnit, 300, 300);   // row 1, column 1
  new TestSlotObj(3, kUnit, 600, 10);    // row 0, column 2
  new TestSlotObj(4, kUnit, 310, 310);   // row 1, column 1, after 2
  new TestSlotObj(5, kUnit, 3000, 3000); // far
  MapObjList list;
  TRect r;
  r.Set(0, 0, 1000, 1000);
  map->ForEachObjInRect(&list, r, kMapObjUnit, nullptr, 0, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{3, 2, 4, 1}));
  map->ForEachObjInCircle(&list, TPoint{450, 300}, 160, kMapObjUnit, nullptr, 0, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 4, 1}));
  // Exactly on the circle counts.
  map->ForEachObjInCircle(&list, TPoint{300, 0}, 300, kMapObjUnit, nullptr, 0, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{2}));
  r.Set(-500, -500, -1, -1);
  map->ForEachObjInRect(&list, r, 0xFFFFFFFF, nullptr, 0, 0);
  EXPECT_TRUE(list.empty());
  auto rejectOdd = [](MapSlotObj* o, uintptr_t) -> int32_t { return static_cast<TestSlotObj*>(o)->id % 2 == 0; };
  r.Set(0, 0, 4095, 4095);
  map->ForEachObjInRect(&list, r, kMapObjUnit, rejectOdd, 0, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 4}));
}

TEST_F(SlotGrid, UnitMaskSkipsBuildingOnlyCellsAndHiddenNeedsSeeBit) {
  CZNMap* map = NewMap(4096, 4096);
  new TestSlotObj(1, kBuilding, 10, 10);
  new TestSlotObj(2, kMapObjUnit | kMapObjHidden | (1u << 3), 300, 10);
  new TestSlotObj(3, kMapObjUnit | (1u << 3), 310, 10);
  MapObjList list;
  TRect r;
  r.Set(0, 0, 1000, 1000);
  map->ForEachObjInRect(&list, r, kMapObjUnit, nullptr, 0, 0);
  EXPECT_EQ(Ids(list), (std::vector<int>{3}));
  SetPlayerSeeFlags(5, (1u << 5) | (1u << 3));
  map->ForEachObjInRect(&list, r, kMapObjUnit, nullptr, 0, 5);
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 3}));
  SetPlayerSeeFlags(5, 1u << 5);
  map->ForEachObjInRect(&list, r, kMapObjUnit | kMapObjBuilding, nullptr, 0, 3);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3}));
}

TEST_F(SlotGrid, FindObjInCircleFirstBestAndStop) {
  CZNMap* map = NewMap(4096, 4096);
  for (int i = 1; i <= 5; ++i) new TestSlotObj(i, kUnit, 10 * i, 10);
  auto* first = static_cast<TestSlotObj*>(map->FindObjInCircle(TPoint{0, 0}, 500, kMapObjUnit, nullptr, 0, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->id, 1);
  auto stopAt3 = [](MapSlotObj* c, MapSlotObj*, uintptr_t) -> int32_t {
    return static_cast<TestSlotObj*>(c)->id == 3 ? kFindStop : 1;
  };
  EXPECT_EQ(static_cast<TestSlotObj*>(map->FindObjInCircle(TPoint{0, 0}, 500, kMapObjUnit, stopAt3, 0, 0))->id, 3);
  auto keep = [](MapSlotObj*, MapSlotObj*, uintptr_t) -> int32_t { return 0; };
  EXPECT_EQ(static_cast<TestSlotObj*>(map->FindObjInCircle(TPoint{0, 0}, 500, kMapObjUnit, keep, 0, 0))->id, 1);
  EXPECT_EQ(map->FindObjInCircle(TPoint{0, 0}, 500, kMapObjBuilding, nullptr, 0, 0), nullptr);
}

TEST_F(SlotGrid, PointInSightStopsAtTheFirstSeer) {
  CZNMap* map = NewMap(4096, 4096);
  auto* blind = new TestSlotObj(1, kUnit, 1000, 1000);
  auto* seer = new TestSlotObj(2, kUnit, 1100, 1000);
  seer->sight = 200;
  SightQuery q;
  q.classMask = kMapObjUnit;
  q.x = 1250;
  q.y = 1000;
  map->IsPointInSight(TCircleArea(1000, 1000, 1024), &q);
  EXPECT_EQ(q.found, 1);
  seer->sight = 100;
  q.found = 0;
  map->IsPointInSight(TCircleArea(1000, 1000, 1024), &q);
  EXPECT_EQ(q.found, 0);
  (void)blind;
}

// The circle queries against a plain scan of every object in slot order,
// on seeded random objects and circles (edges, corners and zero radii
// included).
TEST_F(SlotGrid, CircleQueriesMatchAPlainScan) {
  CZNMap* map = NewMap(8192, 4096);
  CLcgRandom rnd;
  rnd.SetSeed(99);
  for (int i = 0; i < 1500; ++i) {
    uint32_t flags = (rnd.Range(0, 3) == 0 ? kMapObjBuilding : kMapObjUnit) | 1;
    new TestSlotObj(i, flags, rnd.Range(0, 8191), rnd.Range(0, 4095));
  }
  for (int q = 0; q < 400; ++q) {
    TPoint c{rnd.Range(-600, 8800), rnd.Range(-600, 4700)};
    int32_t r = q % 10 == 0 ? rnd.Range(0, 3) : rnd.Range(0, 1500);
    uint32_t mask = q % 3 == 0 ? kMapObjBuilding : kMapObjUnit;
    std::vector<int> want;
    for (uint32_t cell = 0; cell < map->SlotRows() * 128; ++cell) {
      for (MapSlotObj* o = map->slots[cell].first; o; o = o->next) {
        int64_t dx = o->x - c.x, dy = o->y - c.y;
        if (dx * dx + dy * dy <= int64_t(r) * r && (o->dwFlags & mask)) want.push_back(static_cast<TestSlotObj*>(o)->id);
      }
    }
    MapObjList list;
    map->ForEachObjInCircle(&list, c, r, mask, nullptr, 0, 0);
    ASSERT_EQ(Ids(list), want) << c.x << "," << c.y << " r" << r;
    MapSlotObj* first = map->FindObjInCircle(c, r, mask, nullptr, 0, 0);
    ASSERT_EQ(first ? static_cast<TestSlotObj*>(first)->id : -1, want.empty() ? -1 : want[0]);
  }
  // Circles centred far beyond an edge whose rims would cross the map, with
  // radii past 46340: a circle's squared radius is held at INT32_MAX, for
  // its cells as for its points.
  for (int q = 0; q < 300; ++q) {
    const int32_t side = rnd.Range(0, 3), r = rnd.Range(55000, 75000);
    const int32_t off = r - rnd.Range(0, 9000);
    TPoint c{side == 0 ? -off : side == 1 ? 8191 + off : rnd.Range(0, 8191),
             side == 2 ? -off : side == 3 ? 4095 + off : rnd.Range(0, 4095)};
    std::vector<int> want;
    for (uint32_t cell = 0; cell < map->SlotRows() * 128; ++cell) {
      for (MapSlotObj* o = map->slots[cell].first; o; o = o->next) {
        int64_t dx = o->x - c.x, dy = o->y - c.y;
        if (dx * dx + dy * dy <= INT32_MAX && (o->dwFlags & kMapObjUnit)) want.push_back(static_cast<TestSlotObj*>(o)->id);
      }
    }
    MapObjList list;
    map->ForEachObjInCircle(&list, c, r, kMapObjUnit, nullptr, 0, 0);
    ASSERT_EQ(Ids(list), want) << c.x << "," << c.y << " r" << r;
  }
}

// Objects with their own flag bits crowd into four cells, leave them and
// change their flags in random order: after every change each cell's count
// is its list's length, its entries copy their objects' positions and flags
// in list order, its union holds every bit of its objects (a filter may
// keep bits of departed ones a while), an emptied cell's union is 0, and the
// cells still filter (a recomputation drops bits of objects long gone).
TEST_F(SlotGrid, CrowdedCellsKeepCountsAndAFilteringUnion) {
  CZNMap* map = NewMap(4096, 4096);
  CLcgRandom rnd;
  rnd.SetSeed(7);
  std::vector<TestSlotObj*> objs;
  for (int i = 0; i < 120; ++i)
    objs.push_back(new TestSlotObj(i, 1u << (i % 24), rnd.Range(0, 511), rnd.Range(0, 511)));
  auto check = [&](int step) {
    for (uint32_t c : {0u, 1u, 128u, 129u}) {
      const MapSlot& cell = map->slots[c];
      uint32_t n = 0, bits = 0;
      for (MapSlotObj* o = cell.first; o; o = o->next) {
        ++n;
        bits |= o->dwFlags;
      }
      ASSERT_EQ(cell.Count(), n) << "step " << step << " cell " << c;
      ASSERT_TRUE(cell.EntriesMatchObjects()) << "step " << step << " cell " << c;
      ASSERT_EQ(cell.flagUnion & bits, bits) << "step " << step << " cell " << c;
      if (n == 0) {
        ASSERT_EQ(cell.flagUnion, 0u) << "step " << step << " cell " << c;
      }
    }
  };
  for (int step = 0; step < 3000; ++step) {
    TestSlotObj* o = objs[size_t(rnd.Range(0, 119))];
    switch (rnd.Range(0, 6)) {
      case 0: o->RemoveFromMap(); break;
      case 1: o->SetPos(-1, -1); break;
      // Bits shared by several objects, so that a cleared one may stay.
      case 4: o->AddFlags(1u << rnd.Range(0, 23)); break;
      case 5: o->RemoveFlags(uint32_t(rnd.Range(0, 0xFFFFFF)) & uint32_t(rnd.Range(0, 0xFFFFFF))); break;
      case 6: o->SetFlagWord(uint32_t(rnd.Range(0, 0xFFFFFF))); break;
      default: o->SetPos(rnd.Range(0, 511), rnd.Range(0, 511)); break;
    }
    check(step);
  }
  // Everything but one object leaves cell 0: a bit no remaining object
  // carries is gone from its union once enough objects have left.
  std::vector<TestSlotObj*> in0;
  for (TestSlotObj* o : objs) {
    if (o->cell) o->RemoveFromMap();
    o->SetPos(10, 10);
    in0.push_back(o);
  }
  for (size_t i = 1; i < in0.size(); ++i) in0[i]->SetPos(300, 300);
  EXPECT_EQ(map->slots[0].Count(), 1u);
  EXPECT_EQ(map->slots[0].flagUnion, in0[0]->dwFlags);
  check(-1);
  for (TestSlotObj* o : objs) delete o;
  EXPECT_EQ(map->slots[1 + 128].Count(), 0u);
  EXPECT_EQ(map->slots[1 + 128].flagUnion, 0u);
}

// The plain walk the summary-driven ones must equal: every cell of the
// rectangle's rows and columns whose union shares a bit with the mask, in
// row and column order, and each listed object of it inside the rectangle
// that shares a bit with the mask and that player 0 may see.
std::vector<int> PlainRectWalk(const CZNMap& map, const TRect& r, uint32_t mask) {
  ObjFilter filter;
  filter.Init(0, mask);
  std::vector<int> ids;
  for (int32_t row = std::max(r.top, 0) / 256; row <= std::min<int32_t>(r.bottom / 256, int32_t(map.SlotRows()) - 1);
       ++row)
    for (int32_t col = std::max(r.left, 0) / 256; col <= std::min(r.right / 256, 127); ++col) {
      const MapSlot& cell = map.slots[row * 128 + col];
      if (!(cell.flagUnion & mask)) continue;
      for (MapSlotObj* o = cell.first; o; o = o->next)
        if ((o->dwFlags & mask) && PlayerMaskAccepts(filter, o) && o->x >= r.left && o->x <= r.right &&
            o->y >= r.top && o->y <= r.bottom)
          ids.push_back(static_cast<TestSlotObj*>(o)->id);
    }
  return ids;
}

// Objects of four players, units and buildings, arrive, move across cells,
// leave and change their flags in random order on a wide map. After every
// change the summary equals the cells' unions, and the whole-map and
// random rectangle and circle walks (which take their cells from it) give
// the objects a plain walk over every cell gives, in the same order.
TEST_F(SlotGrid, SummaryFollowsTheCellsAndWalksMatchAPlainWalk) {
  CZNMap* map = NewMap(16384, 8192);
  CLcgRandom rnd;
  rnd.SetSeed(31);
  auto randomFlags = [&] {
    return (1u << rnd.Range(0, 3)) | (rnd.Range(0, 2) == 0 ? kMapObjBuilding : kMapObjUnit) |
           (rnd.Range(0, 9) == 0 ? kMapObjHidden : 0u);
  };
  // Positions bunch into a few bands of rows, as armies and towns do, so
  // that whole rows stay empty.
  auto randomPos = [&] {
    const int32_t band = rnd.Range(0, 3) * 2000;
    return TPoint{rnd.Range(0, 16383), std::min(band + rnd.Range(0, 900), 8191)};
  };
  std::vector<TestSlotObj*> objs;
  for (int i = 0; i < 300; ++i) {
    const TPoint p = randomPos();
    objs.push_back(new TestSlotObj(i, randomFlags(), p.x, p.y));
  }
  const uint32_t masks[] = {1u, 2u, 4u | 8u, kMapObjBuilding, kMapObjUnit | 2u, 0xFFFFFFFFu};
  for (int step = 0; step < 2500; ++step) {
    TestSlotObj* o = objs[size_t(rnd.Range(0, int32_t(objs.size()) - 1))];
    switch (rnd.Range(0, 7)) {
      case 0: o->RemoveFromMap(); break;
      case 1: o->SetPos(-1, -1); break;
      case 2: o->AddFlags(1u << rnd.Range(0, 3)); break;
      case 3: o->RemoveFlags(1u << rnd.Range(0, 3)); break;
      case 4: o->SetFlagWord(randomFlags()); break;
      case 5: {
        const TPoint p = randomPos();
        objs.push_back(new TestSlotObj(int(objs.size()), randomFlags(), p.x, p.y));
        break;
      }
      default: {
        const TPoint p = randomPos();
        o->SetPos(p.x, p.y);
        break;
      }
    }
    ASSERT_TRUE(map->slotSummary.Matches(map->slots, map->SlotRows())) << "step " << step;
    if (step % 25 != 0) continue;
    const uint32_t mask = masks[size_t(step / 25) % std::size(masks)];
    MapObjList list;
    map->ForEachObjInRect(&list, map->rect, mask, nullptr, 0, 0);
    ASSERT_EQ(Ids(list), PlainRectWalk(*map, map->rect, mask)) << "step " << step;
    TRect r;
    r.Set(rnd.Range(-500, 16000), rnd.Range(-500, 8000), 0, 0);
    r.right = r.left + rnd.Range(0, 9000);
    r.bottom = r.top + rnd.Range(0, 5000);
    map->ForEachObjInRect(&list, r, mask, nullptr, 0, 0);
    ASSERT_EQ(Ids(list), PlainRectWalk(*map, r, mask)) << "step " << step;
    const TPoint c{rnd.Range(0, 16383), rnd.Range(0, 8191)};
    const int32_t radius = rnd.Range(0, 5000);
    std::vector<int> want;
    TRect bound;
    bound.Set(c.x - radius, c.y - radius, c.x + radius, c.y + radius);
    for (int id : PlainRectWalk(*map, bound, mask)) {
      const TestSlotObj* t = objs[size_t(id)];
      const int64_t dx = t->x - c.x, dy = t->y - c.y;
      if (dx * dx + dy * dy <= int64_t(radius) * radius) want.push_back(id);
    }
    map->ForEachObjInCircle(&list, c, radius, mask, nullptr, 0, 0);
    ASSERT_EQ(Ids(list), want) << "step " << step;
  }
  for (TestSlotObj* o : objs) delete o;
  EXPECT_TRUE(map->slotSummary.Matches(map->slots, map->SlotRows()));
  for (uint32_t row = 0; row < map->SlotRows(); ++row) {
    EXPECT_EQ(map->slotSummary.RowBits(row), 0u) << row;
    EXPECT_TRUE(map->slotSummary.Occupied(row).Empty()) << row;
  }
}

// An accept function that moves an object into a cell further along the
// row being walked: the walk reads that cell's union when it reaches it,
// as a cell-by-cell walk does, and takes the newcomer.
TEST_F(SlotGrid, AWalkSeesACellAVisitFilledLaterInTheRow) {
  CZNMap* map = NewMap(16384, 4096);
  new TestSlotObj(1, kUnit, 100, 100);        // column 0
  new TestSlotObj(2, kUnit, 20 * 256, 100);   // column 20
  auto* mover = new TestSlotObj(3, kUnit, 100, 3000);  // row 11
  static TestSlotObj* s_mover;
  s_mover = mover;
  auto accept = [](MapSlotObj* o, uintptr_t) -> int32_t {
    if (static_cast<TestSlotObj*>(o)->id == 1) s_mover->SetPos(40 * 256, 50);  // column 40, row 0
    return 1;
  };
  MapObjList list;
  map->ForEachObjInRect(&list, map->rect, kMapObjUnit, accept, 0, -1);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3}));
}

// Every range, including ones reaching past either end of the row, keeps
// exactly its columns of a full set, and of a set with every other column.
TEST(SlotColumnSet, ClipKeepsExactlyTheRange) {
  for (uint64_t pattern : {~uint64_t(0), uint64_t(0xAAAAAAAAAAAAAAAAull)}) {
    for (int32_t c0 = -3; c0 <= 130; ++c0) {
      for (int32_t c1 = -3; c1 <= 130; ++c1) {
        SlotColumns cols;
        cols.word[0] = cols.word[1] = pattern;
        cols.Clip(c0, c1);
        for (int32_t col = 0; col < 128; ++col) {
          const bool want = col >= c0 && col <= c1 && ((pattern >> (col % 64)) & 1);
          ASSERT_EQ(((cols.word[col / 64] >> (col % 64)) & 1) != 0, want) << c0 << ".." << c1 << " column " << col;
        }
      }
    }
  }
}

TEST_F(SlotGrid, DeleteAllObjectsAndShortMaps) {
  CZNMap* map = NewMap(4096, 300);
  EXPECT_EQ(map->SlotRows(), 1u);
  EXPECT_EQ(map->SlotAt(10, 256), nullptr);
  new TestSlotObj(1, kUnit, 10, 10);
  map->DeleteAllObjects();
  EXPECT_EQ(map->SlotAt(10, 10)->first, nullptr);
}

}  // namespace
