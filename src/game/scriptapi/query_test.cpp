/*
 * Exercises the query base class through a small subclass whose result list is filled by hand. The
 * tests cover the compaction schedule as the fixture advances time, the filtering done by a
 * compaction, the reference count rules, a save and load round trip, and the way query values move
 * over a script stack. Destruction is observed through a static counter, so a test that reads it
 * sets it to zero first.
 */
#include "game/scriptapi/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scriptapi/object_api_test_support.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;

// A hand-kept query that records when it compacts.
class TestQuery : public CZNAQuery {
 public:
  explicit TestQuery(ThreadManager* m = nullptr) : CZNAQuery(m) {}
  ~TestQuery() override { ++destroyed; }
  // The time is recorded before the base class does the real work, so the list shows when each
  // pass ran; a query without a thread manager records 0.
  void Compact() override {
    compactedAt.push_back(GetThreadManager() ? GetThreadManager()->GetCurrentTime() : 0);
    CZNAQuery::Compact();
  }
  ObjList& GetResult() override { return result; }
  bool IsValid() override { return true; }
  int32_t GetRefreshInterval() override { return 0; }
  int32_t GetNextRefresh() override { return 0; }
  std::vector<uint32_t> compactedAt;
  static inline int destroyed = 0;
};

std::string Save(CZNPersistent* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  o->Persist(&save);
  // The stream is closed before the string is returned, because the file hands over its contents
  // on close.
  save.Close();
  return bytes;
}

TEST_F(ObjectApiTest, QueryCompactsAtStartThenEvery7000) {
  auto* q = new TestQuery();
  q->refcount = 1;
  q->Start();
  RunUntil(0);
  // Stopping one unit short of 7000, and later of 14000, exposes an early pass: it would add an
  // entry such as 6999 to the list checked below.
  RunUntil(6999);
  RunUntil(7000);
  RunUntil(13999);
  RunUntil(14000);
  EXPECT_EQ(q->compactedAt, (std::vector<uint32_t>{0, 7000, 14000}));
  q->Release();
}

TEST_F(ObjectApiTest, CompactKeepsLiveObjectsInOrder) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  CZNScriptObj* dead = New("Soldier", 300, 100);
  CZNScriptObj* gone = New("Soldier", 400, 100);
  // The handle is copied while the object still exists, since the list below needs it after the
  // delete.
  const uint16_t goneHandle = gone->handle;
  Forget(gone);
  delete gone;
  dead->health = 0;
  TestQuery q;
  // The list mixes the null handle, the handle of a deleted object, an object with zero health and
  // two live ones. Only the last two may remain, in the order they had.
  q.result.handles = {kScriptNullHandle, goneHandle, dead->handle, a->handle, b->handle};
  q.Compact();
  EXPECT_EQ(q.result.handles, (std::deque<uint16_t>{a->handle, b->handle}));
  EXPECT_TRUE(q.Contains(b->handle));
  EXPECT_FALSE(q.Contains(dead->handle));
  EXPECT_FALSE(q.IsEmpty());
}

TEST_F(ObjectApiTest, ReleaseDestroysOnlyFromOne) {
  TestQuery::destroyed = 0;
  auto* q = new TestQuery();
  // Releasing at 0 takes the count to -1 and returns the query undestroyed. From 2, the first
  // release leaves 1 and returns the query, and the second destroys it and returns null.
  q->refcount = 0;
  EXPECT_EQ(q->Release(), q);
  EXPECT_EQ(q->refcount, -1);
  EXPECT_EQ(TestQuery::destroyed, 0);
  q->refcount = 2;
  EXPECT_EQ(q->Release(), q);
  EXPECT_EQ(q->Release(), nullptr);
  EXPECT_EQ(TestQuery::destroyed, 1);
}

TEST_F(ObjectApiTest, SavedQueryKeepsCountAndNextCompaction) {
  auto* q = new TestQuery();
  q->refcount = 3;
  q->Start();
  RunUntil(0);
  RunUntil(2500);
  const uint16_t handle = q->handle;
  const std::string bytes = Save(q);
  // The original is deleted directly, whatever its count, before the copy loads, because the
  // loaded query takes over the same handle.
  delete q;
  TestQuery loaded;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_NO_THROW(loaded.Persist(&load));
  }
  EXPECT_EQ(loaded.handle, handle);
  EXPECT_EQ(loaded.refcount, 3);
  // The save was made at 2500. A schedule restarted by loading would give 9500, so a pass at 7000
  // and none before it shows that the saved due time was kept.
  RunUntil(6999);
  EXPECT_TRUE(loaded.compactedAt.empty());
  RunUntil(7000);
  EXPECT_EQ(loaded.compactedAt, std::vector<uint32_t>{7000});
  EXPECT_EQ(Save(&loaded).substr(bytes.size() - 4), bytes.substr(bytes.size() - 4)) << "refcount last";
}

TEST_F(ObjectApiTest, QueryValuesHoldOneReferenceEach) {
  TestQuery::destroyed = 0;
  auto* q = new TestQuery();
  q->refcount = 0;
  const ScriptHost& host = *GetScriptHost();
  const ScriptTypeRecord* t = host.Type(kScriptTypeQuery);
  ASSERT_NE(t, nullptr);
  auto call = [&](uint16_t id, ScriptStack* st, const uint8_t* arg) { return host.Handler(id).fn(st, arg); };
  uint8_t buffer[128] = {};
  ScriptStack st;
  st.base = st.sp = buffer;
  st.end = buffer + sizeof buffer;
  st.handle = 60000;  // references to offset n name buffer + n
  // A variable (offset 0), default null.
  call(t->defaultConstruct, &st, nullptr);
  EXPECT_EQ(ResolveQueryValue(buffer), nullptr);
  // var = (a value holding one reference): the reference passes over.
  const int32_t assign = host.FindFunction("=", {uint16_t(kScriptTypeQuery) | kScriptRefFlag, kScriptTypeQuery});
  ASSERT_GE(assign, 0);
  st.PushRef(ScriptRef{st.handle, 0});
  q->AddRef();
  // The pushed value carries the reference added just above. The assignment takes it over without
  // adding another, so the count ends at 1.
  PushQueryValue(&st, q, kScriptTypeQuery);
  call(static_cast<uint16_t>(assign), &st, nullptr);
  EXPECT_EQ(ResolveQueryValue(buffer), q);
  EXPECT_EQ(q->refcount, 1);
  // A copy adds one, its drop gives it back.
  call(t->copyConstruct, &st, buffer);
  EXPECT_EQ(q->refcount, 2);
  call(t->destroy, &st, nullptr);
  EXPECT_EQ(q->refcount, 1);
  // var = var keeps the count (the argument's copy adds one, the overwrite
  // releases one).
  st.PushRef(ScriptRef{st.handle, 0});
  call(t->copyConstruct, &st, buffer);
  call(static_cast<uint16_t>(assign), &st, nullptr);
  EXPECT_EQ(q->refcount, 1);
  // Only the variable is left on the stack: the assignment consumed both the target reference and
  // the value, and pushed no result.
  EXPECT_EQ(st.sp, buffer + kQueryValueSize);
  // A null value copies as null, adding nothing.
  uint8_t none[10] = {};
  StoreRef(none, ScriptRef{kScriptNullHandle, 0});
  call(t->copyConstruct, &st, none);
  EXPECT_EQ(ResolveQueryValue(st.sp - kQueryValueSize), nullptr);
  call(t->destroy, &st, nullptr);
  // A handle of another kind of object is no query.
  CZNScriptObj* o = New("Soldier", 100, 100);
  StoreRef(none, ScriptRef{o->handle, 0});
  EXPECT_EQ(ResolveQueryValue(none), nullptr);
  // Dropping the variable releases the last reference.
  EXPECT_EQ(TestQuery::destroyed, 0);
  // The temporaries are gone, so the value on top of the stack is now the variable itself. Its
  // count goes from 1 to 0, which destroys the query and leaves the stack empty.
  call(t->destroy, &st, nullptr);
  EXPECT_EQ(TestQuery::destroyed, 1);
  EXPECT_EQ(st.sp, buffer);
  EXPECT_EQ(st.co, nullptr);
}

}  // namespace
