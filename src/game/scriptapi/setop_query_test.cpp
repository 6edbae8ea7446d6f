/*
 * Checks set-operation and single-object queries against hand-worked results, through the C++
 * calls and through script code. The fixture makes ten soldiers, and most expected results are
 * lists of their indexes turned into handles. Besides contents and order, the tests follow
 * reference counts, where a set operation that kept or dropped one too many would show. The last
 * tests save queries to bytes and read them back, once intact and once with a damaged operation
 * number.
 */
#include "game/scriptapi/setop_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "game/scriptapi/area_query.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/object_api_test_support.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::LoadRegistryBlock;
using objapi_test::SaveRegistryBlock;
using objapi_test::Ref;
using Handles = std::deque<uint16_t>;
using Strings = std::vector<std::string>;

class SetOpTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
    // Places the soldiers at x = 100, 400 and so on up to 2800. The helpers below pick them by
    // their index in o.
    for (int i = 0; i < 10; ++i) o.push_back(New("Soldier", 100 + 300 * i, 100, 0));
  }
  void TearDown() override {
    // Queries go first, while the objects and registries they refer to still stand.
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  CZNGroupQuery* Group(const std::string& name, std::initializer_list<int> members) {
    CZNGroupQuery* g = FindOrCreateGroup(name);
    for (int i : members) g->AddObject(o[static_cast<size_t>(i)]);
    return g;
  }
  Handles H(std::initializer_list<int> members) {
    Handles out;
    for (int i : members) out.push_back(o[static_cast<size_t>(i)]->handle);
    return out;
  }
  std::vector<CZNScriptObj*> o;
};

TEST_F(SetOpTest, UnionIntersectionDifference) {
  CZNGroupQuery* a = Group("A", {5, 3});
  CZNGroupQuery* b = Group("B", {3, 9});
  // The union comes out sorted by handle, so this expectation also relies on later soldiers having
  // higher handles.
  EXPECT_EQ(FindOrCreateSetOpQuery(0, a, b)->GetResult().handles, H({3, 5, 9}));
  EXPECT_EQ(FindOrCreateSetOpQuery(2, a, b)->GetResult().handles, H({5}));
  EXPECT_EQ(FindOrCreateSetOpQuery(1, a, b)->GetResult().handles, H({3}));
  CZNGroupQuery* c = Group("C", {4, 7, 2});
  CZNGroupQuery* d = Group("D", {7});
  // Soldier 4 stays ahead of soldier 2, which shows that a difference keeps the first operand's
  // order and is not sorted.
  EXPECT_EQ(FindOrCreateSetOpQuery(2, c, d)->GetResult().handles, H({4, 2}));
  EXPECT_EQ(a->refcount, 4) << "the registry's and three set operations'";
}

// Intersections and differences of circle searches over a crowd, their
// operands refreshed and so answered from their cached handles: each
// result is the walked operand's handles, in its order, kept by a plain
// search of the other's handles.
TEST_F(SetOpTest, IntersectionsAndDifferencesOfFreshOperandsKeepWhatAPlainSearchKeeps) {
  std::mt19937 random(31);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  for (int i = 0; i < 300; ++i) ASSERT_NE(New("Soldier", at(0, 3500), at(0, 3500), 0), nullptr);
  auto plain = [](const Handles& walked, const Handles& tested, bool keep) {
    Handles out;
    for (uint16_t h : walked)
      if ((std::find(tested.begin(), tested.end(), h) != tested.end()) == keep) out.push_back(h);
    return out;
  };
  size_t kept = 0, dropped = 0;
  for (int round = 0; round < 40; ++round) {
    CZNCircleAreaQuery* a = FindOrCreateCircleAreaQuery(at(0, 3500), at(0, 3500), at(200, 1500), "Soldier");
    CZNCircleAreaQuery* b = FindOrCreateCircleAreaQuery(at(0, 3500), at(0, 3500), at(200, 1500), "Soldier");
    // Asking for both results refreshes the operands before the set operations run, which puts
    // those on the sorted-copy path. The plain search works on these copies.
    const Handles ha = a->GetResult().handles, hb = b->GetResult().handles;
    // Equal intervals: the intersection walks its second operand.
    const Handles both = FindOrCreateSetOpQuery(1, a, b)->GetResult().handles;
    EXPECT_EQ(both, plain(hb, ha, true)) << "round " << round;
    const Handles rest = FindOrCreateSetOpQuery(2, a, b)->GetResult().handles;
    EXPECT_EQ(rest, plain(ha, hb, false)) << "round " << round;
    kept += both.size();
    dropped += ha.size() - rest.size();
  }
  // Guards against an empty pass: if the circles hardly overlapped, the comparisons above would
  // hold without testing much.
  EXPECT_GT(kept, 100u);
  EXPECT_GT(dropped, 100u);
}

TEST_F(SetOpTest, IntersectWalksTheQueryWithTheShorterInterval) {
  game->GetPlayer(1)->enemyflags = 1u << 0;
  CZNGroupQuery* g = Group("G", {8, 1, 6});
  CZNPlayerFlagsQuery* enemies = FindOrCreatePlayerFlagsQuery(1, 2, "Soldier");
  // The group is the second operand and its joining order 8, 1, 6 is not handle order, so the
  // result shows which operand was walked.
  EXPECT_EQ(FindOrCreateSetOpQuery(1, enemies, g)->GetResult().handles, H({8, 1, 6})) << "the group's order";
}

TEST_F(SetOpTest, ScriptSetOperationsAndTheirTexts) {
  Group("A", {5, 3});
  Group("B", {3, 9});
  EXPECT_EQ(Run("int", "{ Query u; u = Union(Group(\"A\"), Group(\"B\")); return u.count(); }"), "3");
  EXPECT_EQ(Run("int", "{ return Substract(Group(\"A\"), Group(\"B\")).count(); }"), "1");
  EXPECT_TRUE(errors.empty());
  // n is never assigned. Both arguments of Union are bad but one message is expected, so checking
  // stops at the first bad parameter.
  Run("bool", "{ Query n; return Union(n, n).IsValid(); }");
  Run("bool", "{ Query n; return Intersect(Group(\"A\"), n).IsValid(); }");
  EXPECT_EQ(errors, (Strings{"Parameter #1 in function 'Union' is uninitialized or invalid object.",
                             "Parameter #2 in function 'Intersect' is uninitialized or invalid object."}));
  // Values are gone: the set operations went with their last reference and
  // gave their operands' references back.
  EXPECT_TRUE(QueryInstances(QueryListKind::kSetOp).empty());
  CZNAQuery* a = nullptr;
  ASSERT_EQ(GetGroupsRegistry()->Find("A", &a), nullptr);
  // The one reference is the registry's; a higher count would mean a destroyed set operation had
  // kept its own.
  EXPECT_EQ(a->refcount, 1);
}

TEST_F(SetOpTest, ObjToQuery) {
  EXPECT_EQ(Run("int, Obj a", "{ Query q; q = a; return q.count(); }", {Ref(o[2]->handle)}), "1");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Run("bool", "{ Query q; Obj none; q = none; return q.IsValid(); }"), "false");
  EXPECT_EQ(errors, Strings{"Parameter #1 in function 'Cast Obj->Query' is uninitialized or invalid object."});
  CZNObjQuery* q = FindOrCreateObjQuery(o[4]->handle);
  EXPECT_TRUE(q->Contains(o[4]->handle));
  o[4]->health = 0;
  EXPECT_TRUE(q->IsEmpty());
  // Refresh is what writes 0xFFFF into the field, so the result has to be asked for before the
  // field is checked.
  q->GetResult();
  EXPECT_EQ(q->object_handle, 0xFFFF);
}

TEST_F(SetOpTest, CleanUpOfNestedSetOperationsWithLiveValues) {
  CZNGroupQuery* a = Group("A", {1});
  CZNGroupQuery* b = Group("B", {2});
  CZNSetOpQuery* inner = FindOrCreateSetOpQuery(0, a, b);
  // outer is {1, 2} intersected with {1}, so mixed takes {1} away from {3} and leaves {3}. The
  // test adds no reference to outer: mixed holds it as an operand.
  CZNSetOpQuery* outer = FindOrCreateSetOpQuery(1, inner, a);
  CZNObjQuery* single = FindOrCreateObjQuery(o[3]->handle);
  CZNSetOpQuery* mixed = FindOrCreateSetOpQuery(2, single, outer);
  mixed->AddRef();  // script values still hold these
  inner->AddRef();
  EXPECT_EQ(mixed->GetResult().handles, H({3}));
  DestroyAllQueries();  // ASan: no use after free, no leak
  EXPECT_TRUE(QueryInstances(QueryListKind::kSetOp).empty());
  EXPECT_TRUE(QueryInstances(QueryListKind::kObj).empty());
}

TEST_F(SetOpTest, SavedWithTheirOperands) {
  CZNGroupQuery* a = Group("A", {5, 3});
  CZNGroupQuery* b = Group("B", {3, 9});
  CZNSetOpQuery* u = FindOrCreateSetOpQuery(0, a, b);
  u->AddRef();
  CZNObjQuery* single = FindOrCreateObjQuery(o[7]->handle);
  single->AddRef();
  RunUntil(50);
  u->GetResult();
  const uint16_t uh = u->handle, ah = a->handle;
  const std::string bytes = SaveRegistryBlock();
  DestroyAllQueries();
  ASSERT_EQ(LoadRegistryBlock(bytes), nullptr);
  ASSERT_EQ(QueryInstances(QueryListKind::kSetOp).size(), 1u);
  auto* loaded = static_cast<CZNSetOpQuery*>(QueryInstances(QueryListKind::kSetOp)[0]);
  EXPECT_EQ(loaded->handle, uh);
  EXPECT_EQ(loaded->query1->handle, ah);
  // The registry's reference and the set operation's. The saved count already includes both, so an
  // extra AddRef in Persist would give 3.
  EXPECT_EQ(loaded->query1->refcount, 2);
  EXPECT_EQ(loaded->result.handles, H({3, 5, 9}));
  EXPECT_EQ(loaded->GetNextRefresh(), 2050);
  ASSERT_EQ(QueryInstances(QueryListKind::kObj).size(), 1u);
  EXPECT_EQ(static_cast<CZNObjQuery*>(QueryInstances(QueryListKind::kObj)[0])->object_handle, o[7]->handle);
}

TEST_F(SetOpTest, DamagedSetOperationIsRefused) {
  CZNSetOpQuery* u = FindOrCreateSetOpQuery(0, Group("A", {1}), Group("B", {2}));
  u->AddRef();
  // The nearest values on either side of the valid range 0 to 2. They are written straight into
  // the field because saving does not check it; the refusal comes on loading.
  for (int32_t op : {3, -1}) {
    u->operation = op;
    std::string bytes;
    {
      auto* file = new CTestMemFile();
      file->SaveOnClose(&bytes);
      CZNPersistStreamSave save;
      save.Attach(file, true);
      save.PersistObject(u, "q");
      save.Close();
    }
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    CZNPersistent* out = nullptr;
    EXPECT_EQ(load.LoadObject(&out, "q"), ERR_BADPARAMS) << op;
  }
  // Back to a valid operation before TearDown destroys the query.
  u->operation = 0;
}

}  // namespace
