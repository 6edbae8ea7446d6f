/*
 * Tests the cached object queries that scripts receive from functions such as EnemyObjs or
 * ClassPlayerAreaObjs. Objects and areas are placed on a test map, queries are obtained through
 * the FindOrCreate functions or through small scripts, and the cached handle lists are compared
 * with expected handles or with a plain walk over the map. A query that is due rebuilds its list
 * at the next GetResult, so the tests either advance the game time with RunUntil or call Refresh
 * directly. Queries are shared through process-wide lists, which the fixture empties after each
 * test. Saving is checked by writing a query to bytes and reading it back.
 */
#include "game/scriptapi/complex_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/objects/area.h"
#include "game/scriptapi/area_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_api_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using objapi_test::LiveOfClass;
using objapi_test::ObjectApiTest;
using objapi_test::PlainMapWalk;
using objapi_test::LoadRegistryBlock;
using objapi_test::SaveRegistryBlock;
using Handles = std::deque<uint16_t>;
using Strings = std::vector<std::string>;

class ComplexQueryTest : public ObjectApiTest {
 protected:
  // The base fixture is set up first and the name registries after it; TearDown undoes things in
  // the opposite order.
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
  }
  // The queries live in process-wide lists, not in the fixture, so they are destroyed here while
  // the base fixture's world still exists. Without this a later test would count queries left over
  // from an earlier one.
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
};

// Counts its refreshes.
class CountingQuery : public CZNComplexQuery {
 public:
  // The second argument is the refresh interval in game time: made at 500 and refreshed there, the
  // query is next due at 1500.
  CountingQuery() : CZNComplexQuery(nullptr, 1000) {}
  // The body has to call Reset as well as count, because the test expects the next refresh time to
  // move on from 500 to 1500 after a refresh.
  void Refresh() override {
    Reset();
    ++refreshes;
  }
  int refreshes = 0;
};

TEST_F(ComplexQueryTest, RefreshesOnDemandOncePerInterval) {
  RunUntil(500);
  CountingQuery q;
  EXPECT_EQ(q.GetNextRefresh(), 500);
  q.GetResult();
  q.GetResult();
  EXPECT_EQ(q.refreshes, 1) << "made at t, refreshed at its first GetResult, not again at t";
  EXPECT_EQ(q.GetNextRefresh(), 1500);
  // 1499 is the last moment at which the cache made at 500 still answers; one unit later the query
  // is due again.
  RunUntil(1499);
  q.GetResult();
  EXPECT_EQ(q.refreshes, 1);
  RunUntil(1500);
  q.GetResult();
  EXPECT_EQ(q.refreshes, 2) << "due at exactly next_refresh";
}

// Places one object for each reason to be listed or left out. Player id 2 sees id 1 as an enemy,
// so id 5, which is in no enemy mask, counts as friendly along with id 2's own soldier.
TEST_F(ComplexQueryTest, PlayerRelationsSelectOwners) {
  // Player id 2 (number 3) fights player id 1.
  game->GetPlayer(2)->enemyflags = 1u << 1;
  CZNScriptObj* own = New("Soldier", 100, 100, 2);
  CZNScriptObj* ownMessenger = New("Soldier", 200, 100, 2);
  ownMessenger->dwFlags |= kMapObjMessenger;
  // An Archer that is nevertheless expected in the "Soldier" results, which shows that a class
  // name also selects derived classes. It stands at y 3000 so that it must be listed after the
  // messenger at y 100.
  CZNScriptObj* enemy = New("Archer", 3000, 3000, 1);
  CZNScriptObj* enemyMessenger = New("Soldier", 300, 100, 1);
  enemyMessenger->dwFlags |= kMapObjMessenger;
  CZNScriptObj* neutral = New("Soldier", 400, 100, 5);
  CZNScriptObj* templ = New("Soldier", 500, 100, 5);
  // Same owner and class as the neutral soldier; the template flag alone keeps it out of the
  // friendly list.
  templ->dwFlags |= kMapObjTemplate;
  RunUntil(10);
  // The second argument picks the relation: 1 takes owners outside player 2's enemy mask and drops
  // messengers, 2 takes owners inside the mask and keeps messengers, and 4 finds nobody in this
  // set-up.
  CZNPlayerFlagsQuery* friendly = FindOrCreatePlayerFlagsQuery(2, 1, "Soldier");
  CZNPlayerFlagsQuery* enemies = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  CZNPlayerFlagsQuery* none = FindOrCreatePlayerFlagsQuery(2, 4, "Soldier");
  // The slot-cell walk: rows, then columns, then entry order.
  EXPECT_EQ(friendly->GetResult().handles, (Handles{own->handle, neutral->handle}));
  EXPECT_EQ(enemies->GetResult().handles, (Handles{enemyMessenger->handle, enemy->handle}));
  EXPECT_TRUE(none->GetResult().handles.empty());
  EXPECT_TRUE(none->IsEmpty());
  // 0xFFFF in place of an area handle means the whole map. This query goes by owner and class and
  // keeps messengers.
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(1, "Soldier", 0xFFFF)->GetResult().handles,
            (Handles{enemyMessenger->handle, enemy->handle}));
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(1, "Archer", 0xFFFF)->GetResult().handles, (Handles{enemy->handle}));
}

// A query that is due answers Contains and IsEmpty straight from the world without filling its
// cache, and by a stricter rule: messengers do not count. After GetResult the same question is
// answered from the cache, which does hold the messenger, so the answer for one handle changes
// from false to true.
TEST_F(ComplexQueryTest, DueContainsAnswersFromTheWorldAndStaysDue) {
  game->GetPlayer(2)->enemyflags = 1u << 1;
  CZNScriptObj* enemy = New("Soldier", 100, 100, 1);
  CZNScriptObj* messenger = New("Soldier", 200, 100, 1);
  messenger->dwFlags |= kMapObjMessenger;
  CZNPlayerFlagsQuery* q = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  EXPECT_TRUE(q->Contains(enemy->handle));
  EXPECT_FALSE(q->Contains(messenger->handle)) << "due: a messenger is not contained";
  EXPECT_FALSE(q->IsEmpty());
  EXPECT_TRUE(q->IsDue()) << "due answers leave the query due";
  // Proves that the earlier answers did not come from a list filled on the way.
  EXPECT_TRUE(q->result.handles.empty());
  q->GetResult();
  EXPECT_FALSE(q->IsDue());
  EXPECT_TRUE(q->Contains(messenger->handle)) << "fresh: the cache holds it";
}

// Player, relation and class name together identify a query, and the name is compared by exact
// case. The four requests at the start therefore leave three queries: (3, 2, Unit), (3, 2, unit)
// and (3, 1, Unit).
TEST_F(ComplexQueryTest, EqualRequestsShareAQuery) {
  CZNPlayerFlagsQuery* a = FindOrCreatePlayerFlagsQuery(3, 2, "Unit");
  EXPECT_EQ(FindOrCreatePlayerFlagsQuery(3, 2, "Unit"), a);
  EXPECT_NE(FindOrCreatePlayerFlagsQuery(3, 2, "unit"), a);
  EXPECT_NE(FindOrCreatePlayerFlagsQuery(3, 1, "Unit"), a);
  EXPECT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 3u);
  // The count is set by hand so that the single Release drops it to zero and deletes the query;
  // the pointer must not be used after that.
  a->refcount = 1;
  a->Release();
  EXPECT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 2u) << "the destructor unlists";
  // Compared with null and not with the old pointer, since the allocator may hand out the same
  // address again.
  EXPECT_NE(FindOrCreatePlayerFlagsQuery(3, 2, "Unit"), nullptr);
}

TEST_F(ComplexQueryTest, ScriptFunctionsCheckPlayerThenClass) {
  New("Soldier", 100, 100, 0);
  // Scripts number players from 1, so player id 2 here is the same player as EnemyObjs(3) in the
  // scripts below, and all of them reach this one query.
  CZNPlayerFlagsQuery* held = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  held->AddRef();  // kept alive between the scripts
  EXPECT_EQ(Run("int", "{ Query a; Query b; a = EnemyObjs(3, \"Soldier\"); b = EnemyObjs(3, \"Soldier\");"
                       " return a.count() + b.count(); }"),
            "2")
      << "players start as each other's enemies: player 1's soldier, seen twice";
  ASSERT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 1u) << "one shared query";
  EXPECT_EQ(held->refcount, 1) << "both values gave theirs back";
  // Player number 1 owns the single soldier, which is friendly to its owner and also belongs to
  // it, so each call contributes one.
  EXPECT_EQ(Run("int", "{ return FriendlyObjs(1, \"Soldier\").count() + ClassPlayerObjs(\"Soldier\", 1).count(); }"),
            "2");
  EXPECT_TRUE(errors.empty());
  // Several calls are wrong in two ways, which pins down the order of the checks: EnemyObjs(17,
  // "Nope") complains about the player, and ClassPlayerAreaObjs("Nope", 1, "A") about the class
  // before the area. ControllableObjs(16, "Nope") shows that 16 is still a valid number.
  struct Case {
    const char* call;
    const char* text;
  } cases[] = {
      {"EnemyObjs(0, \"Soldier\")", "Function \"EnemyObjs\": Player number should be between 1 and 16"},
      {"EnemyObjs(17, \"Nope\")", "Function \"EnemyObjs\": Player number should be between 1 and 16"},
      {"FriendlyObjs(1, \"soldier\")",
       "Could not find class named 'soldier' in function 'FriendlyObjs'. Check the spelling."},
      {"ControllableObjs(16, \"Nope\")",
       "Could not find class named 'Nope' in function 'ControllableObjs'. Check the spelling."},
      {"ClassPlayerObjs(\"Nope\", 0)", "Function \"ClassPlayerObjs\": Player number should be between 1 and 16"},
      {"ClassPlayerAreaObjs(\"Nope\", 1, \"A\")",
       "Could not find class named 'Nope' in function 'ClassPlayerAreaObjs'. Check the spelling."},
      {"ClassPlayerAreaObjs(\"Soldier\", 1, \"A\")",
       "Could not find area named 'A' in function 'ClassPlayerAreaObjs'. Check the spelling."},
  };
  // The error list is emptied for every case, so the comparison also fails when a call reports a
  // second error. The script itself still runs to its end and sees an invalid query.
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_EQ(Run("bool", (std::string("{ Query q; q = ") + c.call + "; return q.IsValid(); }").c_str()), "false")
        << c.call;
    EXPECT_EQ(errors, Strings{c.text}) << c.call;
  }
}

// Writes one object under the key "q" and returns the bytes. The stream is closed before the
// string is returned, because the file passes its content on when it closes.
std::string SaveObject(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  save.PersistObject(o, "q");
  save.Close();
  return bytes;
}

// Reads an object back under the same key that SaveObject uses. On refusal the result is null and
// error names the reason; otherwise the caller owns the object and deletes it.
CZNPersistent* LoadObject(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* out = nullptr;
  *error = load.LoadObject(&out, "q");
  return out;
}

// A save and load has to preserve handle, reference count, refresh time, parameters and cached
// list. Refreshed at 300 with an interval of 4000, the query is next due at 4300 both before and
// after.
TEST_F(ComplexQueryTest, LoadedQueryAnswersAsTheSavedOne) {
  game->GetPlayer(2)->enemyflags = 1u << 1;
  CZNScriptObj* enemy = New("Soldier", 100, 100, 1);
  RunUntil(300);
  CZNPlayerFlagsQuery* q = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  q->refcount = 2;
  q->GetResult();
  const std::string bytes = SaveObject(q);
  const uint16_t handle = q->handle;
  // The original goes first, so that its handle is free for the loaded query to take over.
  delete q;
  const char* error = nullptr;
  auto* loaded = KindOf<CZNPlayerFlagsQuery>(LoadObject(bytes, &error));
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(loaded->handle, handle);
  EXPECT_EQ(loaded->refcount, 2);
  EXPECT_EQ(loaded->GetNextRefresh(), 4300);
  EXPECT_EQ(loaded->GetRefreshInterval(), 4000);
  EXPECT_EQ(loaded->player, 2);
  EXPECT_EQ(loaded->kind, 2);
  EXPECT_NE(loaded->scriptClass, nullptr);
  EXPECT_EQ(loaded->result.handles, (Handles{enemy->handle})) << "the cache is saved";
  // Saving the loaded query again must give identical bytes, which also covers fields that have no
  // expectation of their own.
  EXPECT_EQ(SaveObject(loaded), bytes);
  delete loaded;
}

// Player ids run from 0 to 15, so -1 and 16 are the nearest values on either side. The id is
// overwritten in an existing query because the aim is a bad value in the saved bytes, not a bad
// request.
TEST_F(ComplexQueryTest, SavedPlayerOutsideTheTableIsRefused) {
  for (int32_t player : {-1, 16}) {
    CZNClassPlayerAreaQuery* q = FindOrCreateClassPlayerAreaQuery(0, "Soldier", 0xFFFF);
    q->playerId = player;
    const std::string bytes = SaveObject(q);
    delete q;
    const char* error = nullptr;
    EXPECT_EQ(LoadObject(bytes, &error), nullptr);
    EXPECT_EQ(error, ERR_INVALIDFORMAT) << player;
  }
}

TEST_F(ComplexQueryTest, ListsSavedWithTheRegistries) {
  CZNPlayerFlagsQuery* f = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  CZNClassPlayerAreaQuery* c = FindOrCreateClassPlayerAreaQuery(1, "Archer", 0xFFFF);
  f->refcount = 1;
  c->refcount = 1;
  const std::string bytes = SaveRegistryBlock();
  // Both lists are emptied before loading, so the queries found afterwards can come only from the
  // saved bytes.
  DestroyAllQueries();
  EXPECT_TRUE(QueryInstances(QueryListKind::kPlayerFlags).empty());
  ASSERT_EQ(LoadRegistryBlock(bytes), nullptr);
  ASSERT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 1u);
  ASSERT_EQ(QueryInstances(QueryListKind::kClassPlayerArea).size(), 1u);
  EXPECT_EQ(static_cast<CZNClassPlayerAreaQuery*>(QueryInstances(QueryListKind::kClassPlayerArea)[0])->className,
            "Archer");
}

// Soldiers, archers and derived soldiers of four players stand in two bands
// of rows (whole rows of the map stay empty), then move anywhere, change
// owners, leave the map and come back, some marked as messengers. After
// every few changes the whole-map class-player queries and the friendly
// and enemy relation queries list what a plain walk of every cell's object
// list finds, in the same order.
TEST_F(ComplexQueryTest, WholeMapQueriesFollowMovesOwnersAndDepartures) {
  // Enemy masks hold one bit per player id: player 0 fights 1 and 3 (mask 10), player 2 fights 0
  // (mask 1).
  game->GetPlayer(0)->enemyflags = (1u << 1) | (1u << 3);
  game->GetPlayer(2)->enemyflags = 1u << 0;
  // A fixed seed repeats the same run, so a failing step number can be reached again with the same
  // standard library.
  std::mt19937 random(23);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  // Keeps y within 200 to 700 or 3000 to 3400 while x is free, so that a search has to cope with
  // empty rows between the two bands.
  auto banded = [&] { return TPoint{at(0, 4095), at(0, 1) == 0 ? at(200, 700) : at(3000, 3400)}; };
  std::vector<CZNScriptObj*> crowd;
  for (int32_t i = 0; i < 240; ++i) {
    const TPoint p = banded();
    crowd.push_back(New(i % 3 == 0 ? "Archer" : (i % 3 == 1 ? "Soldier" : "Military"), p.x, p.y, at(0, 3)));
    ASSERT_NE(crowd.back(), nullptr);
  }
  // mask: the owners' bits; noMessengers: messengers are left out.
  auto plain = [&](uint32_t mask, const char* className, bool noMessengers) {
    // The reference answer: it tests each object's owner bit and class directly and knows nothing
    // of the queries' own lookup.
    const CZNScriptClass* classes[1] = {g_scRegistry->FindClass(className)};
    return PlainMapWalk(GetCurrentMap(), [&](const CZNScriptObj& s) {
      return (s.dwFlags & mask) && !(noMessengers && (s.dwFlags & kMapObjMessenger)) && LiveOfClass(s, classes);
    });
  };
  // Game time stands still in this test, so without the explicit Refresh calls the first cached
  // lists would go on answering. An ASSERT in this lambda leaves the lambda only, not the test.
  auto check = [&](int32_t step) {
    for (int32_t player = 0; player < 4; ++player)
      for (const char* className : {"Soldier", "Archer"}) {
        CZNClassPlayerAreaQuery* q = FindOrCreateClassPlayerAreaQuery(player, className, 0xFFFF);
        ASSERT_NE(q, nullptr);
        q->Refresh();
        ASSERT_EQ(q->GetResult().handles, plain(1u << player, className, false))
            << "step " << step << ": player " << player << " " << className;
      }
    for (int32_t player : {0, 2}) {
      // Cut to the sixteen owner bits, so that the complement used for the friendly owners stays
      // within them: mask 0x000A gives 0xFFF5.
      const uint32_t enemies = game->GetPlayer(player)->enemyflags & 0xFFFFu;
      CZNPlayerFlagsQuery* friendly = FindOrCreatePlayerFlagsQuery(player, 1, "Soldier");
      CZNPlayerFlagsQuery* hostile = FindOrCreatePlayerFlagsQuery(player, 2, "Soldier");
      friendly->Refresh();
      hostile->Refresh();
      ASSERT_EQ(friendly->GetResult().handles, plain(~enemies & 0xFFFFu, "Soldier", true)) << "step " << step;
      ASSERT_EQ(hostile->GetResult().handles, plain(enemies, "Soldier", false)) << "step " << step;
      // The due answer ignores messengers, so it can report empty while the list just compared
      // still holds some.
      ASSERT_EQ(hostile->IsEmptyWhenDue(), plain(enemies, "Soldier", true).empty()) << "step " << step;
    }
  };
  check(-1);
  for (int32_t step = 0; step < 600; ++step) {
    CZNScriptObj* o = crowd[size_t(at(0, int32_t(crowd.size()) - 1))];
    // Six equally likely draws: one each for leaving the map, changing owner, toggling the
    // messenger flag and moving anywhere, and two for a move within the bands.
    switch (at(0, 5)) {
      // (-1, -1) takes the object off the map; a later draw that sets a position brings it back.
      case 0: o->SetPos(TPoint{-1, -1}, false, false); break;
      case 1: o->SetPlayer(at(0, 3)); break;
      case 2:
        if (o->dwFlags & kMapObjMessenger) {
          o->RemoveFlags(kMapObjMessenger);
        } else {
          o->AddFlags(kMapObjMessenger);
        }
        break;
      case 3: o->SetPos(TPoint{at(0, 4095), at(0, 4095)}, false, false); break;
      default: o->SetPos(banded(), false, false); break;
    }
    if (step % 10 == 0) check(step);
  }
}

}  // namespace

// Areas for the area queries: a circle "Ring" at (1000, 1000) of radius 300
// and a rectangle "Box" from (2000, 2000) to (2400, 2200); a soldier "Fake"
// carries a name but is no area. Player id 0 has soldiers inside, on the
// border and just outside each; player id 1 one soldier in the ring.
class NamedAreaQueryTest : public ComplexQueryTest {
 protected:
  // The soldiers sit exactly on a border or one unit beyond it, so an off-by-one in the shape test
  // changes a count. (1300, 1000) is exactly 300 from the ring's centre, and (2400, 2200) is the
  // box's far corner; (1301, 1000), (2401, 2100) and (2100, 1999) are just outside.
  void SetUp() override {
    ComplexQueryTest::SetUp();
    ring = NewArea();
    ring->SetCircle(1000, 1000, 300);
    ring->SetName("Ring");
    box = NewArea();
    TRect r;
    r.Set(2000, 2000, 2400, 2200);
    box->SetRect(r);
    box->SetName("Box");
    New("Soldier", 3000, 3000, 0)->SetName("Fake");
    ringInside = New("Soldier", 1000, 1000, 0);
    ringRim = New("Soldier", 1300, 1000, 0);
    New("Soldier", 1301, 1000, 0);
    New("Soldier", 1213, 1213, 0);  // 213² * 2 > 300²: outside
    otherInRing = New("Soldier", 1000, 1050, 1);
    boxInside = New("Soldier", 2100, 2100, 0);
    boxCorner = New("Soldier", 2400, 2200, 0);
    New("Soldier", 2401, 2100, 0);
    New("Soldier", 2100, 1999, 0);
  }
  // The area is entered in the fixture's object list; a test that deletes one itself calls Forget
  // on it first.
  CZNArea* NewArea() {
    auto* a = new CZNArea(nullptr);
    a->Init();
    objects.push_back(a);
    return a;
  }
  CZNArea* ring = nullptr;
  CZNArea* box = nullptr;
  CZNScriptObj* ringInside = nullptr;
  CZNScriptObj* ringRim = nullptr;
  CZNScriptObj* otherInRing = nullptr;
  CZNScriptObj* boxInside = nullptr;
  CZNScriptObj* boxCorner = nullptr;
};

// A lookup can fail in two ways: a name held by something other than an area gives null silently,
// while an unknown name also writes a log line.
TEST_F(NamedAreaQueryTest, GetAreaByNameFindsOnlyAreas) {
  EXPECT_EQ(GetAreaByName("Ring"), ring);
  EXPECT_EQ(GetAreaByName("Box"), box);
  EXPECT_EQ(GetAreaByName("Fake"), nullptr) << "a named soldier is no area";
  EXPECT_EQ(GetAreaByName("ring"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(LogText().find("Cannot find area named Fake"), std::string::npos) << "the name is registered";
  EXPECT_EQ(GetAreaByName("Nowhere"), nullptr);
  EXPECT_NE(LogText().find("GetAreaByName: Cannot find area named Nowhere"), std::string::npos) << LogText();
  box->SetName("");
  EXPECT_EQ(GetAreaByName("Box"), nullptr) << "an area without its name";
}

TEST_F(NamedAreaQueryTest, ClassPlayerAreaQuerySearchesTheAreaShape) {
  CZNClassPlayerAreaQuery* inRing = FindOrCreateClassPlayerAreaQuery(0, "Soldier", ring->handle);
  EXPECT_EQ(inRing->GetResult().handles, (Handles{ringInside->handle, ringRim->handle}))
      << "the rim is inside, a point just beyond it and the other player's soldier are not";
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(0, "Soldier", box->handle)->GetResult().handles,
            (Handles{boxInside->handle, boxCorner->handle}));
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(1, "Soldier", ring->handle)->GetResult().handles,
            (Handles{otherInRing->handle}));
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(0, "Soldier", ring->handle), inRing) << "shared";
  // Nine soldiers belong to player id 0: two in the ring and two just outside it, two in the box
  // and two just outside it, and "Fake".
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(0, "Soldier", 0xFFFF)->GetResult().handles.size(), 9u)
      << "no area: the whole map";
}

// Over a crowd of four players' soldiers (some of a derived class) and
// archers, moved within their
// cells and across them, each query lists what a plain walk of the cells'
// object lists finds, in the same order: rows, then columns, then list order.
TEST_F(NamedAreaQueryTest, ClassPlayerAreaQueriesListWhatAPlainWalkFinds) {
  std::mt19937 random(11);
  auto at = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  std::vector<CZNScriptObj*> crowd;
  for (int32_t i = 0; i < 400; ++i) {
    // Some on the ring's rim and the box's edges, the rest anywhere.
    const int32_t x = i % 40 == 0 ? 1300 : (i % 40 == 1 ? 2400 : at(500, 3000));
    // Of every forty objects one stands on the ring's rim at (1300, 1000) and one on the box's
    // right edge at x 2400, because random positions would seldom hit a border.
    const int32_t y = i % 40 == 0 ? 1000 : (i % 40 == 1 ? at(2000, 2200) : at(500, 3000));
    crowd.push_back(New(i % 3 == 0 ? "Archer" : (i % 3 == 1 ? "Soldier" : "Military"), x, y, at(0, 3)));
    ASSERT_NE(crowd.back(), nullptr);
  }
  auto plain = [&](int32_t player, const char* className, const CZNArea* area) {
    const CZNScriptClass* classes[1] = {g_scRegistry->FindClass(className)};
    return PlainMapWalk(GetCurrentMap(), [&](const CZNScriptObj& s) {
      if (!(s.dwFlags & (1u << player)) || !LiveOfClass(s, classes)) return false;
      if (area && area->IsCircular()) {
        const TCircleArea& k = area->Circle();
        // Squared distances in 64 bits, with the rim counted as inside, so no square root or
        // rounding can blur the border.
        const int64_t dx = int64_t{s.x} - k.x, dy = int64_t{s.y} - k.y;
        return dx * dx + dy * dy <= int64_t{k.radius} * k.radius;
      }
      if (area) {
        // All four edges of the rectangle belong to the area.
        const TRect r = area->GetBoundingRect();
        return s.x >= r.left && s.x <= r.right && s.y >= r.top && s.y <= r.bottom;
      }
      return true;
    });
  };
  auto check = [&](const char* when) {
    for (int32_t player = 0; player < 4; ++player)
      for (const char* className : {"Soldier", "Archer", "Military"})
        for (const CZNArea* area : {static_cast<const CZNArea*>(nullptr), static_cast<const CZNArea*>(ring),
                                    static_cast<const CZNArea*>(box)}) {
          CZNClassPlayerAreaQuery* q =
              FindOrCreateClassPlayerAreaQuery(player, className, area ? area->handle : 0xFFFF);
          ASSERT_NE(q, nullptr);
          q->Refresh();
          const Handles expected = plain(player, className, area);
          EXPECT_EQ(q->GetResult().handles, expected)
              << when << ": player " << player << " " << className << (area ? " in an area" : "");
          // Guards the comparison itself: if the whole map held no object for some player and
          // class, two empty lists would agree without proving anything.
          EXPECT_FALSE(expected.empty() && !area) << when;
        }
  };
  check("placed");
  for (size_t i = 0; i < crowd.size(); ++i) {
    CZNScriptObj* o = crowd[i];
    // Keeps the object in its 256-unit cell: x 1300 is cut to 1280 and then lands between 1280 and
    // 1535. The next line may cross cells, and the remaining third of the crowd stays put.
    if (i % 3 == 0) o->SetPos(TPoint{(o->x & ~255) + at(0, 255), (o->y & ~255) + at(0, 255)}, false, false);
    if (i % 3 == 1) o->SetPos(TPoint{at(500, 3000), at(500, 3000)}, false, false);
  }
  check("moved");
}

TEST_F(NamedAreaQueryTest, ScriptFunctionsOverNamedAreas) {
  // Held between the scripts: the functions share them, the ring's circle
  // and the box's rectangle.
  FindOrCreateCircleAreaQuery(1000, 1000, 300, "Soldier")->AddRef();
  FindOrCreateRectAreaQuery(box->GetBoundingRect(), "Soldier")->AddRef();
  FindOrCreateClassPlayerAreaQuery(0, "Soldier", ring->handle)->AddRef();
  // Player number 1 in a script is player id 0, which has the centre and rim soldiers in the ring;
  // number 2 has one soldier there, and AreaObjs counts all three.
  EXPECT_EQ(Run("int", "{ return ClassPlayerAreaObjs(\"Soldier\", 1, \"Ring\").count(); }"), "2");
  EXPECT_EQ(Run("int", "{ return ClassPlayerAreaObjs(\"Soldier\", 2, \"Ring\").count(); }"), "1");
  EXPECT_EQ(Run("int", "{ return ClassPlayerAreaObjs(\"Soldier\", 1, \"Box\").count(); }"), "2");
  EXPECT_EQ(Run("int", "{ return AreaObjs(\"Ring\", \"Soldier\").count(); }"), "3") << "any owner";
  EXPECT_EQ(Run("int", "{ return AreaObjs(\"Box\", \"Soldier\").count(); }"), "2");
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(QueryInstances(QueryListKind::kCircleArea).size(), 1u) << "the ring searches its circle";
  EXPECT_EQ(QueryInstances(QueryListKind::kRectArea).size(), 1u) << "the box its rectangle";
  // Only the held query is left; those made for player 2 and for the box went away with their
  // scripts' values.
  EXPECT_EQ(QueryInstances(QueryListKind::kClassPlayerArea).size(), 1u) << "player 1 in the ring: shared";
  // The two functions check in a different order: ClassPlayerAreaObjs reports a bad class before a
  // bad area, AreaObjs a bad area before a bad class. "Fake" exists as a name but is refused
  // because it is not an area.
  struct Case {
    const char* call;
    const char* text;
  } cases[] = {
      {"ClassPlayerAreaObjs(\"Soldier\", 1, \"Nowhere\")",
       "Could not find area named 'Nowhere' in function 'ClassPlayerAreaObjs'. Check the spelling."},
      {"ClassPlayerAreaObjs(\"Soldier\", 1, \"Fake\")",
       "Could not find area named 'Fake' in function 'ClassPlayerAreaObjs'. Check the spelling."},
      {"ClassPlayerAreaObjs(\"Nope\", 1, \"Nowhere\")",
       "Could not find class named 'Nope' in function 'ClassPlayerAreaObjs'. Check the spelling."},
      {"AreaObjs(\"Nowhere\", \"Nope\")",
       "Could not find area named 'Nowhere' in function 'AreaObjs'. Check the spelling."},
      {"AreaObjs(\"Fake\", \"Soldier\")", "Could not find area named 'Fake' in function 'AreaObjs'. Check the spelling."},
      {"AreaObjs(\"Ring\", \"Nope\")", "Could not find class named 'Nope' in function 'AreaObjs'. Check the spelling."},
  };
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_EQ(Run("bool", (std::string("{ Query q; q = ") + c.call + "; return q.IsValid(); }").c_str()), "false")
        << c.call;
    EXPECT_EQ(errors, Strings{c.text}) << c.call;
  }
}

// The query keeps the area's handle. Once the area is gone, the next refresh finds nothing and
// does not fall back to the whole map.
TEST_F(NamedAreaQueryTest, DeletedAreaFindsNothing) {
  RunUntil(100);
  CZNClassPlayerAreaQuery* q = FindOrCreateClassPlayerAreaQuery(0, "Soldier", ring->handle);
  EXPECT_EQ(q->GetResult().handles.size(), 2u);
  // Taken off the fixture's list before the delete, so that the fixture does not touch the area
  // again.
  Forget(ring);
  delete ring;
  ring = nullptr;
  EXPECT_EQ(q->GetResult().handles.size(), 2u) << "the cache answers until the next refresh";
  RunUntil(1100);
  EXPECT_TRUE(q->GetResult().handles.empty());
  EXPECT_EQ(GetAreaByName("Ring"), nullptr);
}
