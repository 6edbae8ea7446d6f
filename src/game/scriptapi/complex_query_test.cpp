#include "game/scriptapi/complex_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gameplay/player.h"
#include "game/scriptapi/object_api_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using objapi_test::ObjectApiTest;
using Handles = std::deque<uint16_t>;
using Strings = std::vector<std::string>;

class ComplexQueryTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
  }
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
};

// Counts its refreshes.
class CountingQuery : public CZNComplexQuery {
 public:
  CountingQuery() : CZNComplexQuery(nullptr, 1000) {}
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
  RunUntil(1499);
  q.GetResult();
  EXPECT_EQ(q.refreshes, 1);
  RunUntil(1500);
  q.GetResult();
  EXPECT_EQ(q.refreshes, 2) << "due at exactly next_refresh";
}

TEST_F(ComplexQueryTest, PlayerRelationsSelectOwners) {
  // Player id 2 (number 3) fights player id 1.
  game->GetPlayer(2)->enemyflags = 1u << 1;
  CZNScriptObj* own = New("Soldier", 100, 100, 2);
  CZNScriptObj* ownMessenger = New("Soldier", 200, 100, 2);
  ownMessenger->dwFlags |= kMapObjMessenger;
  CZNScriptObj* enemy = New("Archer", 3000, 3000, 1);
  CZNScriptObj* enemyMessenger = New("Soldier", 300, 100, 1);
  enemyMessenger->dwFlags |= kMapObjMessenger;
  CZNScriptObj* neutral = New("Soldier", 400, 100, 5);
  CZNScriptObj* templ = New("Soldier", 500, 100, 5);
  templ->dwFlags |= kMapObjTemplate;
  RunUntil(10);
  CZNPlayerFlagsQuery* friendly = FindOrCreatePlayerFlagsQuery(2, 1, "Soldier");
  CZNPlayerFlagsQuery* enemies = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  CZNPlayerFlagsQuery* none = FindOrCreatePlayerFlagsQuery(2, 4, "Soldier");
  // The slot-cell walk: rows, then columns, then entry order.
  EXPECT_EQ(friendly->GetResult().handles, (Handles{own->handle, neutral->handle}));
  EXPECT_EQ(enemies->GetResult().handles, (Handles{enemyMessenger->handle, enemy->handle}));
  EXPECT_TRUE(none->GetResult().handles.empty());
  EXPECT_TRUE(none->IsEmpty());
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(1, "Soldier", 0xFFFF)->GetResult().handles,
            (Handles{enemyMessenger->handle, enemy->handle}));
  EXPECT_EQ(FindOrCreateClassPlayerAreaQuery(1, "Archer", 0xFFFF)->GetResult().handles, (Handles{enemy->handle}));
}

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
  EXPECT_TRUE(q->result.handles.empty());
  q->GetResult();
  EXPECT_FALSE(q->IsDue());
  EXPECT_TRUE(q->Contains(messenger->handle)) << "fresh: the cache holds it";
}

TEST_F(ComplexQueryTest, EqualRequestsShareAQuery) {
  CZNPlayerFlagsQuery* a = FindOrCreatePlayerFlagsQuery(3, 2, "Unit");
  EXPECT_EQ(FindOrCreatePlayerFlagsQuery(3, 2, "Unit"), a);
  EXPECT_NE(FindOrCreatePlayerFlagsQuery(3, 2, "unit"), a);
  EXPECT_NE(FindOrCreatePlayerFlagsQuery(3, 1, "Unit"), a);
  EXPECT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 3u);
  a->refcount = 1;
  a->Release();
  EXPECT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 2u) << "the destructor unlists";
  EXPECT_NE(FindOrCreatePlayerFlagsQuery(3, 2, "Unit"), nullptr);
}

TEST_F(ComplexQueryTest, ScriptFunctionsCheckPlayerThenClass) {
  New("Soldier", 100, 100, 0);
  CZNPlayerFlagsQuery* held = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  held->AddRef();  // kept alive between the scripts
  EXPECT_EQ(Run("int", "{ Query a; Query b; a = EnemyObjs(3, \"Soldier\"); b = EnemyObjs(3, \"Soldier\");"
                       " return a.count() + b.count(); }"),
            "2")
      << "players start as each other's enemies: player 1's soldier, seen twice";
  ASSERT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 1u) << "one shared query";
  EXPECT_EQ(held->refcount, 1) << "both values gave theirs back";
  EXPECT_EQ(Run("int", "{ return FriendlyObjs(1, \"Soldier\").count() + ClassPlayerObjs(\"Soldier\", 1).count(); }"),
            "2");
  EXPECT_TRUE(errors.empty());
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
  for (const Case& c : cases) {
    errors.clear();
    EXPECT_EQ(Run("bool", (std::string("{ Query q; q = ") + c.call + "; return q.IsValid(); }").c_str()), "false")
        << c.call;
    EXPECT_EQ(errors, Strings{c.text}) << c.call;
  }
}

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

CZNPersistent* LoadObject(const std::string& bytes, const char** error) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* out = nullptr;
  *error = load.LoadObject(&out, "q");
  return out;
}

TEST_F(ComplexQueryTest, LoadedQueryAnswersAsTheSavedOne) {
  game->GetPlayer(2)->enemyflags = 1u << 1;
  CZNScriptObj* enemy = New("Soldier", 100, 100, 1);
  RunUntil(300);
  CZNPlayerFlagsQuery* q = FindOrCreatePlayerFlagsQuery(2, 2, "Soldier");
  q->refcount = 2;
  q->GetResult();
  const std::string bytes = SaveObject(q);
  const uint16_t handle = q->handle;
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
  EXPECT_EQ(SaveObject(loaded), bytes);
  delete loaded;
}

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
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    PersistNameRegistries(&save);
    save.Close();
  }
  DestroyAllQueries();
  EXPECT_TRUE(QueryInstances(QueryListKind::kPlayerFlags).empty());
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_NO_THROW(PersistNameRegistries(&load));
  }
  ASSERT_EQ(QueryInstances(QueryListKind::kPlayerFlags).size(), 1u);
  ASSERT_EQ(QueryInstances(QueryListKind::kClassPlayerArea).size(), 1u);
  EXPECT_EQ(static_cast<CZNClassPlayerAreaQuery*>(QueryInstances(QueryListKind::kClassPlayerArea)[0])->className,
            "Archer");
}

}  // namespace
