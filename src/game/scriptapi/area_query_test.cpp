#include "game/scriptapi/area_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/int_math.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_scan.h"
#include "game/scriptapi/object_api_test_support.h"

namespace {

using objapi_test::LiveOfClass;
using objapi_test::ObjectApiTest;
using objapi_test::PlainMapWalk;
using Handles = std::deque<uint16_t>;
using Strings = std::vector<std::string>;

class AreaQueryTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
  }
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  static int64_t Sq64(int64_t v) { return v * v; }
  static TRect R(int32_t l, int32_t t, int32_t r, int32_t b) {
    TRect out;
    out.Set(l, t, r, b);
    return out;
  }
};

TEST_F(AreaQueryTest, RectanglesAreClippedAndTakeTheirBorders) {
  CZNScriptObj* corner = New("Soldier", 0, 0);
  CZNScriptObj* edge = New("Soldier", 1000, 700);    // on the right border
  CZNScriptObj* outside = New("Soldier", 1001, 700);
  CZNScriptObj* far = New("Soldier", 4095, 4095);
  CZNScriptObj* dead = New("Soldier", 500, 500);
  dead->health = 0;
  CZNScriptObj* templ = New("Soldier", 600, 500);
  templ->dwFlags |= kMapObjTemplate;
  (void)outside;
  EXPECT_EQ(FindOrCreateRectAreaQuery(R(-500, -500, 1000, 700), "Soldier")->GetResult().handles,
            (Handles{corner->handle, edge->handle}));
  EXPECT_EQ(FindOrCreateRectAreaQuery(R(4000, 4000, 90000, 90000), "Soldier")->GetResult().handles,
            (Handles{far->handle}));
  EXPECT_TRUE(FindOrCreateRectAreaQuery(R(5000, 5000, 9000, 9000), "Soldier")->GetResult().handles.empty());
}

TEST_F(AreaQueryTest, CirclesTakeTheirRimIn64Bits) {
  CZNScriptObj* centre = New("Soldier", 2000, 2000);
  CZNScriptObj* rim = New("Archer", 2300, 2400);      // distance exactly 500
  CZNScriptObj* outside = New("Soldier", 2301, 2400);
  CZNScriptObj* side = New("Military", 2000, 2499);   // beside an edge's middle
  (void)outside;
  EXPECT_EQ(FindOrCreateCircleAreaQuery(2000, 2000, 500, "Soldier")->GetResult().handles,
            (Handles{centre->handle, side->handle, rim->handle}))
      << "walk order: rows, then columns";
  // A radius whose square passes 32 bits takes the whole map.
  EXPECT_EQ(FindOrCreateCircleAreaQuery(0, 0, 50000, "Soldier")->GetResult().Count(), 4);
  EXPECT_EQ(FindOrCreateCircleAreaQuery(2000, 2000, 500, "Archer")->GetResult().handles, (Handles{rim->handle}));
}

TEST_F(AreaQueryTest, StopModeOnlyFindsAndClassListsSplitAtCommas) {
  CZNScriptObj* a = New("Archer", 100, 100);
  CZNScriptObj* b = New("Military", 200, 100);
  (void)b;
  ObjList out;
  out.handles = {7};
  bool found = false;
  SearchRectArea(R(0, 0, 4095, 4095), ClassList("Soldier"), false, &out, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(out.handles, (Handles{7})) << "the result is left alone";
  EXPECT_EQ(ClassList("Archer,Military").size(), 2u);
  EXPECT_EQ(ClassList("Archer, Military").size(), 1u) << "spaces are kept: \" Military\" is no class";
  EXPECT_EQ(ClassList(",,Nope,").size(), 0u);
  EXPECT_EQ(FindOrCreateCircleAreaQuery(0, 0, 1000, "Archer, Military")->GetResult().handles, (Handles{a->handle}));
}

// The kept lists answer as fresh ones while classes register, are replaced
// and another registry takes over: a name that named nothing finds its
// new class, and no list holds a class that was deleted.
TEST_F(AreaQueryTest, KeptClassListsFollowTheRegistry) {
  const char* lists[] = {"Newcomer", "Soldier,Newcomer", "Archer,Military", ",,Nope,", "Soldier"};
  auto same = [&](const char* stage) {
    for (const char* names : lists) {
      const std::vector<CZNScriptClass*> fresh = ClassList(names);
      EXPECT_EQ(KeptClassList(names), fresh) << names << " " << stage;
    }
  };
  same("at the start");
  EXPECT_TRUE(KeptClassList("Newcomer").empty());
  dir.Write("classes/newcomer.sc.xml", "<class id='Newcomer' cpp_class='CZNScriptObj'/>");
  ASSERT_EQ(g_scRegistry->AddClass("classes/newcomer.sc.xml"), nullptr);
  EXPECT_EQ(KeptClassList("Newcomer").size(), 1u);
  same("after a class registered");
  const CZNScriptClass* oldSoldier = g_scRegistry->FindClass("Soldier");
  ASSERT_EQ(g_scRegistry->AddClass("classes/soldier.sc.xml"), nullptr);
  ASSERT_NE(g_scRegistry->FindClass("Soldier"), oldSoldier);
  same("after a class was replaced");
  CZNSCRegistry* other = new CZNSCRegistry();
  ASSERT_EQ(other->AddClass("classes/archer.sc.xml"), nullptr);
  std::swap(other, g_scRegistry);
  same("in another registry");
  EXPECT_EQ(KeptClassList("Archer,Military").size(), 1u);
  std::swap(other, g_scRegistry);
  delete other;
  same("back in the first registry");
}

// Over a crowd of soldiers, archers and a derived class, some dead, among
// destination locks, moved within their cells and across them, each search
// collects what a plain walk of the cells' object lists finds, in the same
// order; into a list that holds handles already, each is added once.
TEST_F(AreaQueryTest, SearchesCollectWhatAPlainWalkFinds) {
  std::mt19937 random(5);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  std::vector<CZNScriptObj*> crowd;
  for (int32_t i = 0; i < 400; ++i) {
    crowd.push_back(New(i % 3 == 0 ? "Archer" : (i % 3 == 1 ? "Soldier" : "Military"), at(200, 3000), at(200, 3000)));
    ASSERT_NE(crowd.back(), nullptr);
    if (i % 11 == 0) crowd.back()->health = 0;
  }
  std::vector<std::unique_ptr<CZNDestLock>> locks;
  for (int32_t i = 0; i < 100; ++i)
    locks.push_back(std::make_unique<CZNDestLock>(TPoint{at(200, 3000), at(200, 3000)}, nullptr));
  // Half the cells' kinds known, as after a path scan.
  for (uint32_t cell = 0; cell < map->SlotRows() * 128u; cell += 2) SlotCellListing(int32_t(cell));
  auto plain = [&](const std::vector<CZNScriptClass*>& classes, auto inShape) {
    return PlainMapWalk(map, [&](const CZNScriptObj& s) { return LiveOfClass(s, classes) && inShape(s.x, s.y); });
  };
  auto check = [&](const char* when) {
    for (const char* names : {"Soldier", "Archer", "Military", "Archer,Military"}) {
      const std::vector<CZNScriptClass*> classes = ClassList(names);
      for (int32_t k = 0; k < 12; ++k) {
        const int32_t cx = at(0, 3200), cy = at(0, 3200), radius = k == 0 ? 0 : at(1, 900);
        ObjList circle;
        bool found = false;
        SearchCircleArea(cx, cy, radius, classes, true, &circle, &found);
        EXPECT_EQ(circle.handles, plain(classes, [&](int32_t x, int32_t y) {
                    const int64_t dx = x - cx, dy = y - cy;
                    return dx * dx + dy * dy <= int64_t{radius} * radius;
                  }))
            << when << ": " << names << " circle " << cx << "," << cy << " " << radius;
        const TRect r = R(cx - radius, cy - radius / 2, cx + radius / 2, cy + radius);
        ObjList box;
        SearchRectArea(r, classes, true, &box, &found);
        const Handles inBox =
            plain(classes, [&](int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; });
        EXPECT_EQ(box.handles, inBox) << when << ": " << names << " rectangle";
        // Into a list holding the box's handles and one more: the circle's
        // handles follow, each once.
        Handles both = inBox;
        both.push_front(7);
        box.handles.push_front(7);
        SearchCircleArea(cx, cy, radius, classes, true, &box, &found);
        for (uint16_t h : circle.handles)
          if (std::find(both.begin(), both.end(), h) == both.end()) both.push_back(h);
        EXPECT_EQ(box.handles, both) << when << ": " << names << " added to a list";
      }
    }
  };
  check("placed");
  for (size_t i = 0; i < crowd.size(); ++i) {
    CZNScriptObj* o = crowd[i];
    if (i % 3 == 0) o->SetPos(TPoint{(o->x & ~255) + at(0, 255), (o->y & ~255) + at(0, 255)}, false, false);
    if (i % 3 == 1) o->SetPos(TPoint{at(200, 3000), at(200, 3000)}, false, false);
  }
  check("moved");
}

// Circles whose rims pass through cell corners, cell edges and the objects
// themselves, centred on and off the map (beyond each edge, far away) with
// radii up to past 2^31 / 2: a search finds what a plain walk of every
// cell's list finds, rim included, in the same order. Objects stand on the
// corners and edges of cells, where a cell's class against the circle
// decides whether they are looked at.
TEST_F(AreaQueryTest, CirclesOnCellEdgesFindWhatAPlainWalkFinds) {
  std::mt19937 random(23);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  std::vector<TPoint> spots;
  for (int32_t i = 0; i < 300; ++i) {
    const int32_t col = at(0, 15), row = at(0, 15);
    const int32_t dx = at(0, 3) == 0 ? at(0, 255) : (at(0, 1) ? 0 : 255);
    const int32_t dy = at(0, 3) == 0 ? at(0, 255) : (at(0, 1) ? 0 : 255);
    spots.push_back(TPoint{col * 256 + dx, row * 256 + dy});
    ASSERT_NE(New(i % 2 ? "Soldier" : "Archer", spots.back().x, spots.back().y), nullptr);
  }
  const std::vector<CZNScriptClass*> classes = ClassList("Soldier,Archer");
  for (int32_t k = 0; k < 3000; ++k) {
    int32_t cx = 0, cy = 0;
    switch (at(0, 3)) {
      case 0:  // a cell corner or edge
        cx = at(-2, 17) * 256 + (at(0, 1) ? 0 : at(-1, 1));
        cy = at(-2, 17) * 256 + (at(0, 1) ? 0 : at(-1, 1));
        break;
      case 1:  // anywhere near the map
        cx = at(-3000, 7000);
        cy = at(-3000, 7000);
        break;
      case 2:  // an object's place
        cx = spots[size_t(at(0, 299))].x;
        cy = spots[size_t(at(0, 299))].y;
        break;
      default:  // far away
        cx = at(0, 1) ? at(-2000000000, -1000000) : at(1000000, 2000000000);
        cy = at(-2000000000, 2000000000);
        break;
    }
    int64_t radius = 0;
    const TPoint to = spots[size_t(at(0, 299))];
    const int64_t ddx = int64_t(to.x) - cx, ddy = int64_t(to.y) - cy;
    const uint64_t d = IntSqrt64(uint64_t(ddx * ddx + ddy * ddy));
    switch (at(0, 3)) {
      case 0:  // through an object, or just short of it
        radius = int64_t(std::min<uint64_t>(d, INT32_MAX)) - at(0, 1);
        break;
      case 1:  // to a cell corner
        radius = int64_t(IntSqrt64(uint64_t(Sq64(at(-2, 17) * 256 - int64_t(cx)) + Sq64(at(-2, 17) * 256 - int64_t(cy)))));
        break;
      case 2:
        radius = at(0, 3000);
        break;
      default:
        radius = at(0, INT32_MAX);
        break;
    }
    radius = std::clamp<int64_t>(radius, 0, INT32_MAX);
    const int64_t r2 = radius * radius;
    const Handles expected = PlainMapWalk(
        map, [&](const CZNScriptObj& s) { return Sq64(int64_t(s.x) - cx) + Sq64(int64_t(s.y) - cy) <= r2; });
    ObjList found;
    bool any = false;
    SearchCircleArea(cx, cy, int32_t(radius), classes, true, &found, &any);
    ASSERT_EQ(found.handles, expected) << "circle " << cx << "," << cy << " radius " << radius;
  }
}

// Wide circles and rectangles (up to the whole map) over soldiers and
// archers bunched in a few bands of rows, while they leave the map, come
// back, cross it and die: each search collects what a plain walk of every
// cell's object list finds, in the same order.
TEST_F(AreaQueryTest, WideSearchesFollowArrivalsAndDepartures) {
  std::mt19937 random(17);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  auto banded = [&] { return TPoint{at(0, 4095), at(0, 2) * 1500 + at(0, 500)}; };
  std::vector<CZNScriptObj*> crowd;
  for (int32_t i = 0; i < 200; ++i) {
    const TPoint p = banded();
    crowd.push_back(New(i % 2 == 0 ? "Archer" : "Soldier", p.x, p.y));
    ASSERT_NE(crowd.back(), nullptr);
  }
  const std::vector<CZNScriptClass*> classes = ClassList("Archer,Military");
  auto plain = [&](auto inShape) {
    return PlainMapWalk(map, [&](const CZNScriptObj& s) { return LiveOfClass(s, classes) && inShape(s.x, s.y); });
  };
  for (int32_t step = 0; step < 400; ++step) {
    CZNScriptObj* o = crowd[size_t(at(0, int32_t(crowd.size()) - 1))];
    switch (at(0, 4)) {
      case 0: o->SetPos(TPoint{-1, -1}, false, false); break;
      case 1: o->SetPos(TPoint{at(0, 4095), at(0, 4095)}, false, false); break;
      case 2: o->health = o->health ? 0 : 10; break;
      default: o->SetPos(banded(), false, false); break;
    }
    if (step % 8 != 0) continue;
    const int32_t cx = at(0, 4095), cy = at(0, 4095), radius = at(1500, 6000);
    ObjList circle;
    bool found = false;
    SearchCircleArea(cx, cy, radius, classes, true, &circle, &found);
    ASSERT_EQ(circle.handles, plain([&](int32_t x, int32_t y) {
                const int64_t dx = x - cx, dy = y - cy;
                return dx * dx + dy * dy <= int64_t{radius} * radius;
              }))
        << "step " << step;
    const TRect r = step % 16 == 0 ? R(0, 0, 4095, 4095) : R(cx - radius, cy - radius / 3, cx + radius / 2, cy + radius);
    ObjList box;
    SearchRectArea(r, classes, true, &box, &found);
    ASSERT_EQ(box.handles,
              plain([&](int32_t x, int32_t y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }))
        << "step " << step;
    found = false;
    SearchRectArea(r, classes, false, nullptr, &found);
    ASSERT_EQ(found, !box.handles.empty()) << "step " << step;
  }
}

TEST_F(AreaQueryTest, DueAnswersAndSharing) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNRectAreaQuery* q = FindOrCreateRectAreaQuery(R(0, 0, 500, 500), "Soldier");
  EXPECT_EQ(FindOrCreateRectAreaQuery(R(0, 0, 500, 500), "Soldier"), q);
  EXPECT_NE(FindOrCreateRectAreaQuery(R(0, 0, 500, 500), "soldier"), q);
  EXPECT_FALSE(q->IsEmpty());
  EXPECT_TRUE(q->Contains(a->handle));
  EXPECT_TRUE(q->IsDue());
  a->SetPos(TPoint{900, 900}, false, false);
  EXPECT_FALSE(q->Contains(a->handle));
  EXPECT_TRUE(q->IsEmpty());
}

TEST_F(AreaQueryTest, ScriptFunctionsAndTheirTexts) {
  New("Archer", 100, 100);
  New("Military", 200, 100);
  EXPECT_EQ(Run("int", "{ return ObjsInCircle(Point(0, 0), 1000, \"Archer,Military\").count(); }"), "2");
  const std::vector<ScriptArg> box = {ScriptArg::Rect(0, 0, 150, 150)};
  EXPECT_EQ(Run("int, rect r", "{ return ObjsInRect(r, \"Soldier\").count(); }", box), "1");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Run("bool, rect r", "{ return ObjsInRect(r, \"A,B\").IsValid(); }", box), "false");
  EXPECT_EQ(Run("bool", "{ return ObjsInCircle(Point(0, 0), 10, \"Nope\").IsValid(); }"), "false");
  EXPECT_EQ(Run("bool", "{ return AreaObjs(\"Hill\", \"Soldier\").IsValid(); }"), "false");
  EXPECT_EQ(errors, (Strings{"Could not find class named 'A,B' in function 'ObjsInRect'. Check the spelling.",
                             "Could not find class named 'Nope' in function 'ObjsInCircle'. Check the spelling.",
                             "Could not find area named 'Hill' in function 'AreaObjs'. Check the spelling."}));
}

}  // namespace
