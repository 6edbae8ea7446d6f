/*
 * Checks sight queries both directly and through the script functions ObjsInSight and ObjsInRange.
 * The cases cover the sharing of one query per centre and class list, the splitting of class
 * lists, hidden objects and the loss of the centre. Each test places its objects along one line,
 * so distances can be read off the x coordinates.
 */
#include "game/scriptapi/sight_query.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "game/scriptapi/object_api_test_support.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;
using Handles = std::deque<uint16_t>;

class SightQueryTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
  }
  void TearDown() override {
    // Queries are destroyed while the base fixture's world still stands, before its own teardown
    // runs.
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
};

TEST_F(SightQueryTest, SightAndRangeShareOneQuery) {
  CZNScriptObj* centre = New("Soldier", 1000, 1000, 0);
  centre->sight = 600;
  // 400 away, so inside the derived range of 500. The next object is 550 away: within the sight of
  // 600, but outside that range.
  CZNScriptObj* near = New("Soldier", 1400, 1000, 1);
  CZNScriptObj* far = New("Soldier", 1550, 1000, 1);  // beyond 600 - 100
  (void)far;
  const std::vector<ScriptArg> args = {Ref(centre->handle)};
  EXPECT_EQ(Run("int, Obj c", "{ return ObjsInSight(c, \"Soldier\").count(); }", args), "1");
  EXPECT_TRUE(QueryInstances(QueryListKind::kObjsInSight).empty()) << "gone with its last value";
  CZNObjsInSightQuery* q = FindOrCreateObjsInSightQuery(centre, "Soldier", -1);
  // The reference held here keeps the query alive once the script's own Query values are gone; the
  // check above shows that it would vanish otherwise.
  q->AddRef();
  // Each count is 1, giving 1 * 10 + 1 = 11. A separate query with range 900 would also reach the
  // object at 550 and give 12.
  EXPECT_EQ(Run("int, Obj c", "{ Query a; Query b; a = ObjsInSight(c, \"Soldier\"); b = ObjsInRange(c, \"Soldier\", 900);"
                              " return a.count() * 10 + b.count(); }",
                args),
            "11");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(FindOrCreateObjsInSightQuery(centre, "Soldier", 900), q);
  EXPECT_EQ(q->range, 500) << "sight - 100, kept whatever range is asked";
  EXPECT_EQ(QueryInstances(QueryListKind::kObjsInSight).size(), 1u);
  EXPECT_EQ(q->GetResult().handles, (Handles{near->handle})) << "never the centre";
}

TEST_F(SightQueryTest, ClassListsSplitAtCommasOnly) {
  // Archer derives from Military: a Military object matches only "Military".
  CZNScriptObj* centre = New("Soldier", 1000, 1000, 0);
  centre->sight = 600;
  CZNScriptObj* archer = New("Archer", 1100, 1000, 1);
  CZNScriptObj* military = New("Military", 1200, 1000, 1);
  auto sorted = [](Handles h) {
    std::sort(h.begin(), h.end());
    return h;
  };
  // The order in which the circle search meets the two objects is not part of the test, so both
  // sides are sorted.
  Handles both{archer->handle, military->handle};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(sorted(FindOrCreateObjsInSightQuery(centre, "Archer,Military", -1)->GetResult().handles), both);
  // " Military" names no class: only the archer.
  EXPECT_EQ(FindOrCreateObjsInSightQuery(centre, "Archer, Military", -1)->GetResult().handles,
            (Handles{archer->handle}));
  EXPECT_EQ(FindOrCreateObjsInSightQuery(centre, ",Archer", -1)->GetResult().handles, (Handles{archer->handle}));
  const std::vector<ScriptArg> args = {Ref(centre->handle)};
  EXPECT_EQ(Run("int, Obj c", "{ return ObjsInSight(c, \"Archer,Military\").count(); }", args), "2");
  EXPECT_EQ(Run("int, Obj c", "{ return ObjsInSight(c, \"Archer, Military\").count(); }", args), "1");
  EXPECT_TRUE(errors.empty());
  // "ObjsInRange" takes one class name only.
  EXPECT_EQ(Run("bool, Obj c", "{ return ObjsInRange(c, \"Archer,Military\", 500).IsValid(); }", args), "false");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SightQueryTest, HiddenObjectsNeedTheSeeBit) {
  CZNScriptObj* centre = New("Soldier", 1000, 1000, 0);
  CZNScriptObj* hidden = New("Soldier", 1100, 1000, 1);
  hidden->AddFlags(kMapObjHidden);
  CZNObjsInSightQuery* q = FindOrCreateObjsInSightQuery(centre, "Soldier", 400);
  EXPECT_TRUE(q->GetResult().handles.empty());
  // Bit 1 stands for player 1, the owner of the hidden soldier, and it is set for player 0, who
  // owns the centre.
  game->GetPlayer(0)->seeflags |= 1u << 1;
  // The empty result from before is kept until the query is due again, so time has to reach the
  // interval of 1000 first.
  RunUntil(1000);
  EXPECT_EQ(q->GetResult().handles, (Handles{hidden->handle}));
}

TEST_F(SightQueryTest, ARemovedCentreEmptiesTheQuery) {
  CZNScriptObj* centre = New("Soldier", 1000, 1000, 0);
  // The centre never counts, so a second soldier is needed for the query to hold something before
  // the removal.
  New("Soldier", 1100, 1000, 1);
  CZNObjsInSightQuery* q = FindOrCreateObjsInSightQuery(centre, "Soldier", 400);
  EXPECT_FALSE(q->IsEmpty());
  // Taking the object off the map takes it out of the selections and the
  // object-centred queries first.
  centre->Remove();
  EXPECT_EQ(q->object, 0xFFFF);
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_TRUE(q->GetResult().handles.empty());
}

}  // namespace
