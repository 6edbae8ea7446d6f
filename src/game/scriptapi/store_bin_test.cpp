#include "game/scriptapi/store_bin.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_api_test_support.h"
#include "persist/object_handles.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;
using Handles = std::deque<uint16_t>;

class StoreBinTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
    ASSERT_TRUE(ScriptObjStoreBin::Entries().empty());
  }
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
    EXPECT_TRUE(ScriptObjStoreBin::Entries().empty()) << "deleted objects leave the bin";
  }
};

// A kept object that is deleted leaves the bin at once, so that the object
// that next receives its handle is not taken for it (before this, only the
// next sweep dropped the entry, and a reused handle named the newcomer).
TEST_F(StoreBinTest, ADeletedObjectsReusedHandleNamesNothingInTheBin) {
  CZNScriptObj* kept = New("Soldier", 100, 100);
  CZNScriptObj* other = New("Soldier", 200, 100);
  Run("void, Obj a, Obj b", "{ a.AddToStoreBin(); b.AddToStoreBin(); }", {Ref(kept->handle), Ref(other->handle)});
  const uint16_t h = kept->handle;
  ASSERT_EQ(ScriptObjStoreBin::Entries(), (Handles{h, other->handle}));
  Forget(kept);
  delete kept;
  EXPECT_EQ(ScriptObjStoreBin::Entries(), Handles{other->handle}) << "the later entry keeps its place";
  // The next object made receives the freed handle.
  RebuildSyncFreeList(h);
  CZNScriptObj* newcomer = New("Soldier", 300, 100);
  ASSERT_EQ(newcomer->handle, h);
  EXPECT_FALSE(ScriptObjStoreBin::Contains(h));
  EXPECT_EQ(ScriptObjStoreBin::FindMatch(newcomer, ""), other) << "the newcomer is not its own kept match";
  ScriptObjStoreBin::Sweep();
  EXPECT_EQ(ScriptObjStoreBin::Entries(), Handles{other->handle});
}

TEST_F(StoreBinTest, AddsOnceSweepsAboveThirtyTwoAndRemovesAnyHandle) {
  std::vector<CZNScriptObj*> made;
  for (int i = 0; i < 32; ++i) made.push_back(New("Soldier", 100 + i, 100));
  for (CZNScriptObj* o : made) ScriptObjStoreBin::Add(o);
  ScriptObjStoreBin::Add(made[0]);
  EXPECT_EQ(ScriptObjStoreBin::Entries().size(), 32u) << "no repeats";
  made[1]->health = 0;
  made[5]->health = 0;
  CZNScriptObj* last = New("Soldier", 500, 500);
  ScriptObjStoreBin::Add(last);  // the 33rd entry sweeps the two dead
  Handles expected;
  for (int i = 0; i < 32; ++i)
    if (i != 1 && i != 5) expected.push_back(made[static_cast<size_t>(i)]->handle);
  expected.push_back(last->handle);
  EXPECT_EQ(ScriptObjStoreBin::Entries(), expected);
  // RemoveFromStoreBin takes any value; one not in the bin changes nothing.
  Run("void, Obj a, Obj b", "{ Obj none; a.RemoveFromStoreBin(); b.RemoveFromStoreBin(); none.RemoveFromStoreBin(); }",
      {Ref(made[0]->handle), Ref(made[1]->handle)});
  expected.pop_front();
  EXPECT_EQ(ScriptObjStoreBin::Entries(), expected);
  Run("void", "{ Obj none; none.AddToStoreBin(); }");
  EXPECT_EQ(ScriptObjStoreBin::Entries(), expected) << "an invalid value adds nothing";
  EXPECT_TRUE(errors.empty());
}

TEST_F(StoreBinTest, FindMatchPrefersTheNameThenTheLastOfTheClass) {
  CZNScriptObj* arriving = New("Soldier", 100, 100);
  CZNScriptObj* first = New("Soldier", 200, 100);
  CZNScriptObj* named = New("Archer", 300, 100);
  CZNScriptObj* second = New("Soldier", 400, 100);
  named->SetName("Hal");
  for (CZNScriptObj* o : {first, named, second}) ScriptObjStoreBin::Add(o);
  EXPECT_EQ(ScriptObjStoreBin::FindMatch(arriving, "Hal"), named);
  EXPECT_EQ(ScriptObjStoreBin::FindMatch(arriving, "Bob"), second);
  Forget(second);
  delete second;
  EXPECT_EQ(ScriptObjStoreBin::FindMatch(arriving, "Bob"), first);
}

}  // namespace
