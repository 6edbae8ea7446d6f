// Settlement, attached-units and party queries, and the save of every query
// kind with the registries.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/objects/area.h"
#include "game/objects/settlement_test_support.h"
#include "game/scriptapi/area_query.h"
#include "game/scriptapi/attached_query.h"
#include "game/scriptapi/complex_query.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/scriptapi/settlement_query.h"
#include "game/scriptapi/setop_query.h"
#include "game/scriptapi/sight_query.h"
#include "persist/object_handles.h"

namespace {

using objapi_test::LoadRegistryBlock;
using objapi_test::ObjectApiTest;
using objapi_test::Ref;
using objapi_test::SaveRegistryBlock;
using Handles = std::deque<uint16_t>;

// Builds small maps of units, settlements and heroes, reads queries over them either through the
// FindOrCreate functions or by running script text, and compares results, reference counts and
// error texts. Results depend on game time, so tests move the clock with RunUntil before reading
// again. The later tests save the registries, destroy the queries, load the block and look the
// objects up by their old handles. All tests share the same query lists and party, which is why
// both are emptied after each one.
class QueryKindsTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
  }
  // Undoes SetUp in reverse, with the base last. GameParty() returns a reference that tests assign
  // to, so handles left there would reach the next test.
  void TearDown() override {
    DestroyAllQueries();
    GameParty().clear();
    ObjectApiTest::TearDown();
  }
  // Counts the live queries of one kind, which shows whether a release or a clean-up really
  // destroyed them.
  static size_t Listed(QueryListKind kind) { return QueryInstances(kind).size(); }
};

// Archer derives from Soldier, so a Soldier request also takes Archers, but not the other way
// round. The cases below rely on this.
TEST_F(QueryKindsTest, SettlementUnitsInsideAroundAndBoth) {
  // Two buildings with sight 200 (the Soldier class) at (1000, 1000) and
  // (1300, 1000); the holder holds three units.
  CZNScriptObj* b1 = New("Soldier", 1000, 1000);
  CZNScriptObj* b2 = New("Archer", 1300, 1000);
  CZNScriptObj* keep = New("Soldier", 3000, 3000);
  // The distance to b1 is exactly 200, equal to the sight, so this pins the limit as inclusive.
  CZNScriptObj* near1 = New("Archer", 1000, 1200);  // exactly at sight distance of b1
  // It stands 150 from each building, so both searches find it and the result must still list it
  // once.
  CZNScriptObj* nearBoth = New("Archer", 1150, 1000);
  CZNScriptObj* far = New("Archer", 2000, 2000);
  // Within sight of both buildings but not an Archer, so only the class check keeps it out.
  CZNScriptObj* soldierNear = New("Soldier", 1100, 1000);
  // The held units stand thousands away from the buildings, so the search around the settlement
  // cannot pick them up by position.
  CZNScriptObj* in3 = New("Archer", 3500, 3500);
  CZNScriptObj* in1 = New("Archer", 3600, 3500);
  CZNScriptObj* inSoldier = New("Soldier", 3700, 3500);
  (void)keep;
  // A second settlement makes the lookup by name choose between two.
  MakeListedSettlement("Other");
  CZNSettlement* town =
      MakeListedSettlement("Town", {b1->handle, b2->handle}, {in3->handle, inSoldier->handle, in1->handle});
  RunUntil(10);

  // The last argument selects the units: 0 those in the holder, 1 those around the buildings, 2
  // both. With 0 the holder's order is kept and inSoldier drops out by class.
  CZNUnitsInSettlementQuery* inside = FindOrCreateUnitsInSettlementQuery("Town", "Archer", 0);
  EXPECT_EQ(inside->GetResult().handles, (Handles{in3->handle, in1->handle})) << "the holder's order";
  EXPECT_EQ(inside->GetRefreshInterval(), 2000);

  CZNUnitsInSettlementQuery* around = FindOrCreateUnitsInSettlementQuery("Town", "Archer", 1);
  // b2 belongs here although it is a building of the town: it is an Archer and lies within its own
  // sight.
  Handles expectAround{near1->handle, nearBoth->handle, b2->handle};
  std::sort(expectAround.begin(), expectAround.end());
  EXPECT_EQ(around->GetResult().handles, expectAround) << "sorted, each once; far and other classes left out";
  (void)far;
  (void)soldierNear;

  CZNUnitsInSettlementQuery* both = FindOrCreateUnitsInSettlementQuery("Town", "Archer", 2);
  Handles expectBoth = expectAround;
  expectBoth.push_back(in3->handle);
  expectBoth.push_back(in1->handle);
  std::sort(expectBoth.begin(), expectBoth.end());
  EXPECT_EQ(both->GetResult().handles, expectBoth);
  // The selector is part of what makes two requests equal: the same name and class with 0 instead
  // of 2 gives another query.
  EXPECT_EQ(FindOrCreateUnitsInSettlementQuery("Town", "Archer", 2), both) << "equal requests share";
  EXPECT_NE(FindOrCreateUnitsInSettlementQuery("Town", "Archer", 0), both);

  CZNBuildingsInSettlementQuery* buildings = FindOrCreateBuildingsInSettlementQuery("Town", "Soldier");
  EXPECT_EQ(buildings->GetResult().handles, (Handles{b1->handle, b2->handle})) << "derived classes count";
  EXPECT_EQ(FindOrCreateBuildingsInSettlementQuery("Town", "Archer")->GetResult().handles, (Handles{b2->handle}));
  b1->health = 0;
  RunUntil(1010);
  EXPECT_EQ(buildings->GetResult().handles, (Handles{b1->handle, b2->handle})) << "a dead building still counts";

  // A renamed settlement empties its queries at their next refresh.
  town->name = "City";
  // The inside query was read at 10 and has an interval of 2000, so at 3010 it is due and must
  // look for the name "Town" again.
  RunUntil(3010);
  EXPECT_TRUE(buildings->GetResult().handles.empty());
  // Drops whatever the buildings query reported, so that the one error counted below comes from
  // the inside query.
  errors.clear();
  EXPECT_TRUE(inside->GetResult().handles.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Settlement Town not found");
}

// The first case has both names wrong and expects only the settlement error, which fixes the order
// of the checks. "town" and "soldier" show that both names are compared with case.
TEST_F(QueryKindsTest, SettlementFunctionsCheckTheSettlementFirst) {
  MakeListedSettlement("Town");
  struct Case {
    const char* function;
    const char* settlement;
    const char* cls;
    const char* text;
  } cases[] = {
      {"BuildingsInSettlement", "Nowhere", "Nope",
       "Could not find settlement named 'Nowhere' in function 'BuildingsInSettlement'. Check the spelling."},
      {"UnitsInSettlement", "town", "Soldier",
       "Could not find settlement named 'town' in function 'UnitsInSettlement'. Check the spelling."},
      {"UnitsAroundSettlement", "Town", "Nope",
       "Could not find class named 'Nope' in function 'UnitsAroundSettlement'. Check the spelling."},
      {"UnitsGuardingSettlement", "Town", "soldier",
       "Could not find class named 'soldier' in function 'UnitsGuardingSettlement'. Check the spelling."},
      {"UnitsGuardingSettlement", "Town", "Soldier", nullptr},
  };
  for (const Case& c : cases) {
    errors.clear();
    // For the second case this gives { Query q; q = UnitsInSettlement("town", "Soldier"); return
    // q.IsValid(); }. A refused call must leave q invalid as well as report its error.
    const std::string body = std::string("{ Query q; q = ") + c.function + "(\"" + c.settlement + "\", \"" + c.cls +
                             "\"); return q.IsValid(); }";
    EXPECT_EQ(Run("bool", body.c_str()), c.text ? "false" : "true") << body;
    if (c.text) {
      ASSERT_EQ(errors.size(), 1u) << body;
      EXPECT_EQ(errors[0], c.text);
    } else {
      EXPECT_TRUE(errors.empty()) << body;
    }
  }
  EXPECT_EQ(Listed(QueryListKind::kUnitsInSettlement), 0u) << "the last value's release destroyed it";
}

TEST_F(QueryKindsTest, AttachedUnitsIgnoreTheClassButDueContainsDoesNot) {
  CZNHero* hero = NewHero("Soldier", 100, 100);
  CZNScriptObj* archer = New("Archer", 200, 100);
  CZNScriptObj* soldier = New("Soldier", 300, 100);
  // The soldier comes first although the archer was created first, so the results below show the
  // army's order and not that of creation.
  hero->army.handles = {soldier->handle, archer->handle};
  RunUntil(10);
  errors.clear();
  EXPECT_EQ(Run("int, Hero h", "{ Query q; q = AttachedUnits(h, \"Archer\"); return q.count(); }", {Ref(hero->handle)}),
            "2");
  EXPECT_TRUE(errors.empty());
  CZNAttachedUnitsQuery* q = FindOrCreateAttachedUnitsQuery(hero, "Archer");
  // Holds the query across the script runs below, as the last release would destroy it. The
  // Release at the end pairs with this.
  q->AddRef();
  EXPECT_EQ(q->GetResult().handles, (Handles{soldier->handle, archer->handle}));
  // The result was read at 10 and the next refresh is at 1010, so the query is due from this
  // moment.
  RunUntil(1010);  // due
  EXPECT_TRUE(q->Contains(archer->handle));
  EXPECT_FALSE(q->Contains(soldier->handle)) << "the due-time Contains demands the class";
  EXPECT_FALSE(q->IsEmpty());
  EXPECT_EQ(q->GetNextRefresh(), 1010) << "a due Contains leaves it due";
  // Called directly, while the hero still exists, so the queries must let go of the hero because
  // of this call alone. 0xFFFF is the handle for no object, and the result is empty at once
  // without waiting for a refresh.
  CZNAttachedUnitsQuery::OnObjectRemoved(hero->handle);
  EXPECT_EQ(q->hero, 0xFFFF);
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_TRUE(q->GetResult().handles.empty());

  errors.clear();
  // The Hero variable is never assigned, so the call is refused at its first parameter.
  Run("bool", "{ Query q; Hero o; q = AttachedUnits(o, \"Archer\"); return q.IsValid(); }");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Parameter #1 in function 'AttachedUnits' is uninitialized or invalid object.");
  errors.clear();
  Run("bool, Hero h", "{ Query q; q = AttachedUnits(h, \"Nope\"); return q.IsValid(); }", {Ref(hero->handle)});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Could not find class named 'Nope' in function 'AttachedUnits'. Check the spelling.");
  q->Release();
}

TEST_F(QueryKindsTest, OnePartyQueryPerGame) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  GameParty() = {b->handle, a->handle};
  // Both variables share one query over two members, so the sum is 2 + 2 = 4.
  EXPECT_EQ(Run("int", "{ Query p; Query q; p = PartyQuery(); q = PartyQuery(); return q.count() + p.count(); }"),
            "4");
  CZNPartyQuery* party = GetPartyQuery();
  // PartyQuery() gives the current query, or null after a clean-up as shown below, while
  // GetPartyQuery() gives a usable one.
  EXPECT_EQ(PartyQuery(), party);
  EXPECT_EQ(party->refcount, 1) << "only the game's own reference is left";
  EXPECT_EQ(party->result.handles, (Handles{b->handle, a->handle}));
  party->AddRef();  // a script value still holds it at the clean-up
  // The party query must be dropped from the game here even though its count is 2, not 1.
  DestroyAllQueries();
  EXPECT_EQ(PartyQuery(), nullptr);
  CreateNameRegistries();
  CZNPartyQuery* next = GetPartyQuery();
  EXPECT_NE(next, nullptr);
  // A count of 1 shows that the reference still held on the old query did not carry over to the
  // new one.
  EXPECT_EQ(next->refcount, 1);
}

TEST_F(QueryKindsTest, EveryQueryKindSavedAndLoaded) {
  // Bit 1 makes player 1, the owner of a and b, an enemy of player 2.
  game->GetPlayer(2)->enemyflags = 1u << 1;
  CZNScriptObj* a = New("Soldier", 1000, 1000, 1);
  CZNScriptObj* b = New("Archer", 1100, 1000, 1);
  CZNHero* hero = NewHero("Soldier", 1200, 1000, 2);
  hero->army.handles = {b->handle};
  GameParty() = {a->handle};
  MakeListedSettlement("Town", {a->handle}, {b->handle});
  RunUntil(50);
  CZNGroupQuery* g = FindOrCreateGroup("G");
  g->AddObject(a);
  g->AddObject(b);
  a->SetName("First");
  CZNPlayerFlagsQuery* enemies = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  // The order matters: the checks after the load use fixed places in this list, 1 for the set
  // operation, 3 for the settlement units, 4 for enemies, 8 for the attached units and 10 for the
  // party.
  std::vector<CZNAQuery*> made = {
      FindOrCreateClassPlayerAreaQuery(1, "Soldier", 0xFFFF),
      FindOrCreateSetOpQuery(1, g, enemies),
      FindOrCreateBuildingsInSettlementQuery("Town", "Soldier"),
      FindOrCreateUnitsInSettlementQuery("Town", "Archer", 2),
      enemies,
      FindOrCreateCircleAreaQuery(1000, 1000, 300, "Soldier"),
      FindOrCreateRectAreaQuery(TRect{900, 900, 1300, 1100}, "Soldier,Archer"),
      FindOrCreateObjsInSightQuery(hero, "Soldier", 500),
      FindOrCreateAttachedUnitsQuery(hero, "Archer"),
      FindOrCreateObjQuery(a->handle),
      GetPartyQuery(),
  };
  for (CZNAQuery* q : made) {
    q->AddRef();  // a script value each
    q->GetResult();
  }
  // Results were read at 50 and the save happens at 600, so a load that started the intervals anew
  // would give other refresh times.
  RunUntil(600);
  const std::string first = SaveRegistryBlock();
  const uint16_t groupHandle = g->handle;
  // Everything needed later is copied out now, because after DestroyAllQueries the pointers in
  // made may no longer be followed; only its size is used.
  std::vector<uint16_t> handles;
  std::vector<int32_t> counts, nextRefresh;
  std::vector<Handles> results;
  for (CZNAQuery* q : made) {
    handles.push_back(q->handle);
    counts.push_back(q->refcount);
    nextRefresh.push_back(q->GetNextRefresh());
    results.push_back(q->result.handles);
  }
  DestroyAllQueries();
  // With every list empty, whatever is found after the load must have come from the block. The
  // stepping by cast needs the kinds to be numbered without gaps up to kCount.
  for (QueryListKind k = QueryListKind::kClassPlayerArea; k != QueryListKind::kCount;
       k = static_cast<QueryListKind>(static_cast<int>(k) + 1))
    EXPECT_EQ(Listed(k), 0u);
  ASSERT_EQ(LoadRegistryBlock(first), nullptr);
  for (QueryListKind k = QueryListKind::kClassPlayerArea; k != QueryListKind::kCount;
       k = static_cast<QueryListKind>(static_cast<int>(k) + 1))
    EXPECT_EQ(Listed(k), 1u) << static_cast<int>(k);
  for (size_t i = 0; i < made.size(); ++i) {
    auto* q = KindOf<CZNAQuery>(GetObjectByHandle(handles[i]));
    ASSERT_NE(q, nullptr) << i;
    EXPECT_EQ(q->refcount, counts[i]) << i;
    EXPECT_EQ(q->GetNextRefresh(), nextRefresh[i]) << i;
    // Reads the stored result and not GetResult(), which could refresh it and hide a wrong load.
    EXPECT_EQ(q->result.handles, results[i]) << i;
  }
  auto* setOp = KindOf<CZNSetOpQuery>(GetObjectByHandle(handles[1]));
  ASSERT_NE(setOp, nullptr);
  // The operands are pointers, so the load has to join them again to the newly made objects; their
  // handles show that the right ones were chosen.
  EXPECT_EQ(setOp->query1->handle, groupHandle);
  EXPECT_EQ(setOp->query2->handle, handles[4]);
  EXPECT_EQ(KindOf<CZNUnitsInSettlementQuery>(GetObjectByHandle(handles[3]))->which_units, 2);
  EXPECT_EQ(KindOf<CZNAttachedUnitsQuery>(GetObjectByHandle(handles[8]))->hero, hero->handle);
  EXPECT_EQ(PartyQuery()->handle, handles[10]);
  EXPECT_EQ(a->GetName(), "First");
  EXPECT_EQ(SaveRegistryBlock(), first) << "save, load, save give equal bytes";
}

// A saved count may not be lower than the number of holders the block itself shows, since
// releasing them all would otherwise destroy the query too early.
TEST_F(QueryKindsTest, LoadedCountsBelowTheirHoldersAreRefused) {
  CZNGroupQuery* g = FindOrCreateGroup("G");
  CZNObjQuery* o = FindOrCreateObjQuery(New("Soldier", 100, 100)->handle);
  CZNSetOpQuery* s = FindOrCreateSetOpQuery(0, g, o);
  // The holders are now: g by the registry, s and t (3), o by s (1), s by t, and t by the AddRef
  // below (1).
  CZNSetOpQuery* t = FindOrCreateSetOpQuery(2, s, g);
  t->AddRef();
  ASSERT_EQ(g->refcount, 3) << "the registry's and two set operations'";
  const std::string sound = SaveRegistryBlock();
  DestroyAllQueries();
  CreateNameRegistries();
  // The undamaged block must load first, so that the refusals below can be put down to the damage.
  ASSERT_EQ(LoadRegistryBlock(sound), nullptr) << "a sound block loads";
  // Each damage, saved and loaded: the load is refused and everything it
  // made goes without a leak or a use after free.
  struct Case {
    const char* what;
    // The lambdas capture by reference, so they act on the queries each pass of the loop assigns
    // to g, o, s and t. The repair puts the live objects right before they are destroyed.
    std::function<void()> damage, repair;
  } cases[] = {
      {"group held by its registry and two set operations, count 2", [&] { g->refcount = 2; },
       [&] { g->refcount = 3; }},
      {"operand held by one set operation, count 0", [&] { o->refcount = 0; }, [&] { o->refcount = 1; }},
      {"a set operation that is its own operand",
       [&] {
         // t already has s as an operand, so this closes a ring s, t, s. The count of 3 covers its
         // two holders, so the ring itself must cause the refusal and not a low count.
         s->query2 = t;
         t->refcount = 3;
       },
       [&] {
         s->query2 = o;
         t->refcount = 1;
       }},
      {"a set operation listed before one of its operands",
       [&] { std::swap(QueryInstances(QueryListKind::kSetOp)[0], QueryInstances(QueryListKind::kSetOp)[1]); },
       [&] { std::swap(QueryInstances(QueryListKind::kSetOp)[0], QueryInstances(QueryListKind::kSetOp)[1]); }},
  };
  DestroyAllQueries();
  for (const Case& c : cases) {
    CreateNameRegistries();
    g = FindOrCreateGroup("G");
    // The unit made at the top is not a query, so it outlives each clean-up and can serve every
    // case.
    o = FindOrCreateObjQuery(objects.back()->handle);
    s = FindOrCreateSetOpQuery(0, g, o);
    t = FindOrCreateSetOpQuery(2, s, g);
    t->AddRef();
    c.damage();
    const std::string bytes = SaveRegistryBlock();
    c.repair();
    DestroyAllQueries();
    CreateNameRegistries();
    EXPECT_EQ(LoadRegistryBlock(bytes), ERR_INVALIDFORMAT) << c.what;
    // Clears what the refused load had already made before the next case builds its own queries.
    DestroyAllQueries();
  }
  CreateNameRegistries();
}

TEST_F(QueryKindsTest, SavedWhichUnitsOutsideTheRangeIsRefused) {
  CZNUnitsInSettlementQuery* q = FindOrCreateUnitsInSettlementQuery("Town", "Archer", 1);
  // The valid values are 0 to 2, so 3 is the first one past the range. It is set on the query
  // directly so that it reaches the block.
  q->which_units = 3;
  q->AddRef();
  const std::string bytes = SaveRegistryBlock();
  DestroyAllQueries();
  CreateNameRegistries();
  EXPECT_EQ(LoadRegistryBlock(bytes), ERR_INVALIDFORMAT);
  DestroyAllQueries();
  CreateNameRegistries();
  EXPECT_EQ(Listed(QueryListKind::kUnitsInSettlement), 0u);
}

}  // namespace

namespace {

TEST_F(QueryKindsTest, AreaQueryKeepsItsAreaThroughSaveAndLoad) {
  // This test loads an area out of the block; the next one deletes its area before saving and does
  // without this call.
  RegisterAreaClass();
  auto* ring = new CZNArea(nullptr);
  ring->Init();
  ring->SetCircle(1000, 1000, 300);
  objects.push_back(ring);
  // At 100 from the centre this unit is inside the radius of 300; the next one, at 400, is
  // outside.
  CZNScriptObj* in = New("Soldier", 1100, 1000, 0);
  New("Soldier", 1400, 1000, 0);
  RunUntil(50);
  CZNClassPlayerAreaQuery* q = FindOrCreateClassPlayerAreaQuery(0, "Soldier", ring->handle);
  q->AddRef();
  EXPECT_EQ(q->GetResult().handles, Handles{in->handle});
  const uint16_t ringHandle = ring->handle, queryHandle = q->handle;
  const std::string first = SaveRegistryBlock();
  DestroyAllQueries();
  // The area travels in the block (no map objects block here): its handle
  // must be free for the load.
  Forget(ring);
  delete ring;
  ASSERT_EQ(LoadRegistryBlock(first), nullptr);
  auto* loadedArea = KindOf<CZNArea>(GetObjectByHandle(ringHandle));
  ASSERT_NE(loadedArea, nullptr);
  // The loaded area takes the place of the deleted ring in the fixture's list of objects.
  objects.push_back(loadedArea);
  auto* loaded = KindOf<CZNClassPlayerAreaQuery>(GetObjectByHandle(queryHandle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->area, ringHandle);
  EXPECT_EQ(loaded->result.handles, Handles{in->handle});
  EXPECT_EQ(SaveRegistryBlock(), first) << "save, load, save give equal bytes";
  // Until now the result was the saved one. Moving well past the first read at 50 forces a new
  // search, which needs the loaded area's position and radius.
  RunUntil(2000);
  EXPECT_EQ(loaded->GetResult().handles, Handles{in->handle}) << "the refresh searches the loaded circle";
}

TEST_F(QueryKindsTest, AreaDeletedBeforeTheSaveStillFindsNothingWhenLoaded) {
  auto* ring = new CZNArea(nullptr);
  ring->Init();
  ring->SetCircle(1000, 1000, 300);
  New("Soldier", 1100, 1000, 0);
  CZNClassPlayerAreaQuery* q = FindOrCreateClassPlayerAreaQuery(0, "Soldier", ring->handle);
  q->AddRef();
  EXPECT_EQ(q->GetResult().handles.size(), 1u);
  // The ring was never added to objects, so the test deletes it itself. The query keeps the handle
  // of an area that is gone.
  delete ring;
  RunUntil(1000);
  EXPECT_TRUE(q->GetResult().handles.empty());
  const uint16_t queryHandle = q->handle;
  const std::string first = SaveRegistryBlock();
  // The mark is written into the block only: the live query still has 0, and the loaded one has 1.
  EXPECT_EQ(q->areaGone, 0) << "saving changes nothing";
  DestroyAllQueries();
  ASSERT_EQ(LoadRegistryBlock(first), nullptr);
  auto* loaded = KindOf<CZNClassPlayerAreaQuery>(GetObjectByHandle(queryHandle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->areaGone, 1);
  RunUntil(3000);
  EXPECT_TRUE(loaded->GetResult().handles.empty()) << "not the whole map";
  // 0xFFFF asks for the whole map. Had the load turned the lost area into that value, this request
  // would match the loaded query and share it; instead a second query appears, hence the count of
  // 2.
  EXPECT_NE(FindOrCreateClassPlayerAreaQuery(0, "Soldier", 0xFFFF), loaded) << "no whole-map request shares it";
  EXPECT_EQ(QueryInstances(QueryListKind::kClassPlayerArea).size(), 2u);
}

}  // namespace
