/*
 * Exercises the name registries from four sides: on local registry objects, through the group and
 * named queries that register in them, through small scripts, and through the save-game block. The
 * fixture tests work on the three global registries, made anew for each test, and the object tests
 * compare handles rather than pointers because queries store handles. Script tests check both the
 * returned value and the collected error texts, so a call that should be silent is covered as
 * well. The save tests write a block, destroy the queries, load it and compare, or feed in broken
 * bytes and check that nothing is left behind.
 */
#include "game/scriptapi/name_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scriptapi/group_query.h"
#include "game/scriptapi/setop_query.h"
#include "game/scriptapi/object_api_test_support.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using objapi_test::LoadRegistryBlock;
using objapi_test::ObjectApiTest;
using objapi_test::Ref;
using objapi_test::SaveRegistryBlock;
using Strings = std::vector<std::string>;

// Gives each test empty registries on top of the object fixture, and tears down in the reverse
// order, so the queries go before the base fixture does.
class RegistryTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
  }
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  // Makes a new query on each call, even for a name already present, so two calls with "G" give
  // two entries. The returned pointer is borrowed: the reference from construction belongs to the
  // registry, and a test must not release it.
  static CZNGroupQuery* NewGroup(const std::string& name) {
    auto* g = new CZNGroupQuery(nullptr);
    g->Start();
    GetGroupsRegistry()->AddGroup(g, name);
    return g;
  }
};

// The registries here are locals holding queries on the stack. That works because an entry is a
// bare pointer and holds no reference, so nothing tries to delete them.
TEST(NameRegistry, MultiAndUniqueModes) {
  CZNGroupQuery a, b, c;  // loading forms: no handle, never started
  NameRegistry multi(true);
  EXPECT_EQ(multi.AddGroup(&a, "G"), nullptr);
  EXPECT_EQ(multi.AddGroup(&b, "G"), nullptr);
  EXPECT_EQ(multi.AddGroup(&c, "g"), nullptr);
  CZNAQuery* found = nullptr;
  EXPECT_EQ(multi.Find("G", &found), nullptr);
  EXPECT_EQ(found, &a) << "the first registered of equal names";
  EXPECT_EQ(multi.Find("g", &found), nullptr);
  EXPECT_EQ(found, &c) << "names are case-sensitive";
  EXPECT_EQ(multi.Find("H", &found), ERR_NOTFOUND);
  EXPECT_EQ(found, &c) << "output unchanged";
  // Erases by query, not by name: the other "G" entry stays, and b moves up to be the first.
  EXPECT_EQ(multi.RemoveValue(&a), nullptr);
  EXPECT_EQ(multi.Find("G", &found), nullptr);
  EXPECT_EQ(found, &b);
  EXPECT_EQ(multi.RemoveValue(&a), ERR_NOTFOUND);
  EXPECT_FALSE(multi.HasValue(&a));

  // b and c are still in the multi registry while this one is used, since membership is kept per
  // registry.
  NameRegistry unique(false);
  EXPECT_EQ(unique.AddGroup(&a, "G"), nullptr);
  // EXPECT_EQ on two C strings compares addresses, so the registry has to return the shared error
  // constant itself, not a copy of its text.
  EXPECT_EQ(unique.AddGroup(&b, "G"), ERR_NAMEEXISTS);
  EXPECT_EQ(unique.AddGroup(&b, "H"), nullptr);
  // The refused rename must leave b under "H", or the next rename would not find it. At the end a
  // is "G" and b is "K".
  EXPECT_EQ(unique.Rename(&b, "G"), ERR_NAMEEXISTS);
  EXPECT_EQ(unique.Rename(&b, "K"), nullptr);
  EXPECT_EQ(unique.Rename(&c, "Z"), ERR_NOTFOUND);
  std::string name;
  EXPECT_EQ(unique.GetNameOf(&b, &name), nullptr);
  EXPECT_EQ(name, "K");
  EXPECT_EQ(unique.Size(), 2u);
}

// The expected order follows the byte values: "B" is 0x42, "a" is 0x61, "ab" comes after its own
// prefix, and 0xC3 is last. Compared as signed chars, 0xC3 would be negative and come first.
TEST(NameRegistry, NamesOrderByUnsignedBytes) {
  CZNGroupQuery a, b, c, d;
  NameRegistry r(true);
  r.AddGroup(&a, "\xC3\xA9");  // a byte above 127 sorts after ASCII
  r.AddGroup(&b, "ab");
  r.AddGroup(&c, "a");
  r.AddGroup(&d, "B");
  Strings names;
  for (const auto& [n, q] : r.Entries()) names.push_back(n);
  EXPECT_EQ(names, (Strings{"B", "a", "ab", "\xC3\xA9"}));
}

TEST_F(RegistryTest, GroupMembersAndTemplates) {
  CZNGroupQuery* g = NewGroup("G");
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* t = New("Soldier", 300, 100);
  // Set before the object is added, because AddObject looks at the flag to choose between the
  // members and the templates.
  t->dwFlags |= kMapObjTemplate;
  g->AddObject(a);
  g->AddObject(a);
  g->AddObject(t);
  g->AddObject(nullptr);
  EXPECT_EQ(g->result.handles, (std::deque<uint16_t>{a->handle}));
  EXPECT_EQ(g->templates.handles, (std::deque<uint16_t>{t->handle}));
  EXPECT_TRUE(g->ContainsObject(a));
  EXPECT_FALSE(g->ContainsObject(t));
  // The shell is global state, so the editor flag is raised for this one call only and put back at
  // once.
  g_shell.editor = true;
  g->AddObject(t);
  g_shell.editor = false;
  EXPECT_EQ(g->result.handles, (std::deque<uint16_t>{a->handle, t->handle})) << "the editor makes it a member";
  g->RemoveObject(a);
  EXPECT_EQ(g->result.handles, (std::deque<uint16_t>{t->handle}));
  EXPECT_TRUE(g->IsValid());
  EXPECT_EQ(g->GetRefreshInterval(), 0);
  RunUntil(1234);
  EXPECT_EQ(g->GetNextRefresh(), 1234);
}

TEST_F(RegistryTest, NamedObjectsTakeOneObjectEach) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  a->SetName("Hero");
  EXPECT_EQ(a->GetName(), "Hero");
  b->SetName("Hero");
  EXPECT_EQ(b->GetName(), "Hero");
  EXPECT_NE(a->GetNameQuery(), b->GetNameQuery()) << "a second object gets a query of its own";
  // Both entries have the same name, which only a registry in multi mode accepts.
  EXPECT_EQ(GetNamedObjectsRegistry()->Size(), 2u);
  // GetNamedObj still gives the first.
  EXPECT_EQ(Run("int", "{ return GetNamedObj(\"Hero\").obj().pos().x; }"), "100");
  // Renaming, then removing the name.
  a->SetName("Lord");
  // With a renamed, b's query is the only "Hero" left, so the script now reads b's x of 200
  // instead of 100.
  EXPECT_EQ(a->GetName(), "Lord");
  EXPECT_EQ(Run("int", "{ return GetNamedObj(\"Hero\").obj().pos().x; }"), "200");
  a->SetName("");
  EXPECT_EQ(a->GetName(), "");
  EXPECT_EQ(a->GetNameQuery(), 0xFFFF);
  EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryTest, DeadNamedObjectGivesWayToTheNext) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  a->SetName("Hero");
  auto* q = KindOf<CZNNamedObjQuery>(GetObjectByHandle(a->GetNameQuery()));
  ASSERT_NE(q, nullptr);
  // The object is not removed, so its handle is still in the query when b arrives. Being dead is
  // what frees the place; with a living holder, b would get a query of its own, as in the test
  // before.
  a->health = 0;
  q->AddObject(b);
  EXPECT_EQ(q->result.handles, (std::deque<uint16_t>{b->handle}));
  EXPECT_EQ(GetNamedObjectsRegistry()->Size(), 1u) << "no second query";
}

TEST_F(RegistryTest, SecondTemplateGetsAnUnnamedTemplateQuery) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  auto* q = new CZNNamedObjQuery(nullptr);
  q->Start();
  GetTemplateNamedObjectsRegistry()->AddNamedObject(q, "Scout");
  q->AddObject(a);
  q->AddObject(b);
  // The entry made for b has the empty name, which sorts before "Scout", so it comes first
  // although it was added last.
  const auto entries = GetTemplateNamedObjectsRegistry()->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "");
  EXPECT_EQ(entries[1].first, "Scout");
  EXPECT_FALSE(q->IsValid()) << "the template registry does not count";
}

TEST_F(RegistryTest, UnknownNamedObjectIsValidDeadAndNull) {
  EXPECT_EQ(Run("bool", "{ return GetNamedObj(\"Ghost\").IsValid(); }"), "true");
  EXPECT_EQ(Run("bool", "{ return GetNamedObj(\"Ghost\").IsDead(); }"), "true");
  EXPECT_TRUE(errors.empty());
  // Asking for validity or death is silent, but fetching the object of an empty named query
  // reports an error and yields a null Obj.
  EXPECT_EQ(Run("bool", "{ Obj o; o = GetNamedObj(\"Ghost\").obj(); return o.IsValid(); }"), "false");
  EXPECT_EQ(errors, (Strings{"Named unit Ghost is dead or not initialized!"}));
  EXPECT_EQ(GetNamedObjectsRegistry()->Size(), 1u) << "one query made and found again";
  errors.clear();
  Run("bool", "{ NamedObj n; return n.IsDead(); }");
  // Only obj() reports here. IsValid on the unset value answers without a message, which is why
  // two errors are expected from the two scripts.
  Run("bool", "{ NamedObj n; Obj o; o = n.obj(); return n.IsValid(); }");
  EXPECT_EQ(errors, (Strings{"The function 'named::isdead' called for an uninitialized or invalid object.",
                             "The function 'named::obj' called for an uninitialized or invalid object."}));
}

TEST_F(RegistryTest, ObjectGroupFunctions) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  const char* sig = "int, Obj a, Obj b";
  // After the removal G holds only b and H only a, so the result is 1 * 10 + 1 = 11.
  EXPECT_EQ(Run(sig,
                "{ a.AddToGroup(\"G\"); b.AddToGroup(\"G\"); a.AddToGroup(\"H\");"
                "  if (!a.IsInGroup(\"G\") || a.IsInGroup(\"None\")) return -1;"
                "  a.RemoveFromGroup(\"G\"); return GetGroupSize(\"G\") * 10 + GetGroupSize(\"H\"); }",
                {Ref(a->handle), Ref(b->handle)}),
            "11");
  // H still exists but is now empty, and its size is read without an error; only the unknown name
  // "Nope" is reported.
  EXPECT_EQ(Run(sig, "{ a.RemoveFromAllGroups(); b.RemoveFromGroup(\"Nope\"); return GetGroupSize(\"H\"); }",
                {Ref(a->handle), Ref(b->handle)}),
            "0");
  EXPECT_EQ(errors, (Strings{"The group Nope is empty. Check the spelling!"}));
  EXPECT_EQ(GetGroupsRegistry()->Size(), 2u) << "Nope is not created";
  errors.clear();
  EXPECT_EQ(Run(sig, "{ Query q; a.SetName(\"Chief\"); q = Group(\"New\"); return q.count() + GetGroupSize(\"New\"); }",
                {Ref(a->handle), Ref(b->handle)}),
            "0");
  EXPECT_EQ(Run("int, Obj a", "{ return StrLen(a.name()); }", {Ref(a->handle)}), "5");
  EXPECT_EQ(a->GetName(), "Chief");
  // G, H and the "New" that Group() created. Asking about "None" and removing from "Nope" added no
  // entry.
  EXPECT_EQ(GetGroupsRegistry()->Size(), 3u);
  EXPECT_TRUE(errors.empty());
}

TEST_F(RegistryTest, QueryMethodsReadTheSet) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  CZNScriptObj* c = New("Soldier", 300, 100);
  CZNGroupQuery* g = NewGroup("G");
  g->AddObject(a);
  g->AddObject(b);
  g->AddObject(c);
  // The handle of b stays in the group after its death. Contains must already answer false at that
  // point, before count drops the dead handle from the list.
  b->health = 0;
  EXPECT_EQ(Run("int, Obj b", "{ Query q; q = Group(\"G\"); if (q.Contains(b)) return -1; return q.count(); }",
                {Ref(b->handle)}),
            "2");
  EXPECT_EQ(g->result.handles, (std::deque<uint16_t>{a->handle, c->handle})) << "count compacts";
  EXPECT_EQ(Run("int", "{ ObjList l; l = Group(\"G\").GetObjList(); return l.count(); }"), "2");
  EXPECT_EQ(Run("bool", "{ return Group(\"G\").IsEmpty() || !Group(\"G\").IsValid(); }"), "false");
  EXPECT_EQ(g->refcount, 1) << "every value gave its reference back";
  // IsValid on an unset query is silent while count is not, so each of these four scripts adds
  // exactly one error.
  Run("int", "{ Query q; if (q.IsValid()) return 1; return q.count(); }");
  Run("bool", "{ Query q; return q.IsEmpty(); }");
  Run("bool", "{ Query q; Obj o; return q.Contains(o); }");
  Run("int", "{ Query q; ObjList l; l = q.GetObjList(); return l.count(); }");
  EXPECT_EQ(errors, (Strings{"The function 'Query::count' called for an uninitialized or invalid object.",
                             "The function 'Query::IsEmpty' called for an uninitialized or invalid object.",
                             "The function 'Query::Contains' called for an uninitialized or invalid object.",
                             "The function 'Query::GetObjList' called for an uninitialized or invalid object."}));
}

// During the script the count is 2, one for the registry and one for q. Assigning q to itself must
// neither gain nor lose a reference, so the count is back at 1 when q is gone.
TEST_F(RegistryTest, AQueryAssignedToItselfKeepsItsCount) {
  CZNGroupQuery* g = NewGroup("G");
  EXPECT_EQ(Run("int", "{ Query q; q = Group(\"G\"); q = q; q = q; return 1; }"), "1");
  EXPECT_EQ(g->refcount, 1);
}

TEST_F(RegistryTest, RemovedObjectLeavesGroupsAndNames) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* t = New("Soldier", 300, 100);
  t->dwFlags |= kMapObjTemplate;
  CZNGroupQuery* g = NewGroup("G");
  CZNGroupQuery* h = NewGroup("H");
  g->AddObject(a);
  g->AddObject(t);
  h->AddObject(a);
  a->SetName("Hero");
  // Fetched while a still exists, since the query is reached through the object's own handle to it
  // and is checked after the removal.
  auto* named = KindOf<CZNAQuery>(GetObjectByHandle(a->GetNameQuery()));
  ASSERT_NE(named, nullptr);
  const uint16_t th = t->handle;
  a->Remove();
  t->Remove();
  EXPECT_TRUE(g->result.handles.empty());
  EXPECT_TRUE(h->result.handles.empty());
  EXPECT_TRUE(named->result.handles.empty());
  EXPECT_EQ(g->templates.handles, (std::deque<uint16_t>{th})) << "templates are left alone";
  EXPECT_EQ(GetGroupsRegistry()->Size(), 2u) << "entries stay";
}

TEST_F(RegistryTest, SaveLoadSaveWritesEqualBytes) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNScriptObj* b = New("Soldier", 200, 100);
  CZNScriptObj* t = New("Soldier", 300, 100);
  t->dwFlags |= kMapObjTemplate;
  CZNGroupQuery* g1 = NewGroup("G");
  CZNGroupQuery* g2 = NewGroup("G");
  NewGroup("g");
  g1->AddObject(a);
  g1->AddObject(t);
  g2->AddObject(b);
  // Deliberately b before a, so a load that sorted the handles or rebuilt them in creation order
  // would be noticed.
  g2->justSpawned.handles = {b->handle, a->handle};
  // Differs from the 1 a new group is born with, which shows that the count is read from the
  // block.
  g1->refcount = 3;
  a->SetName("Hero");
  auto* tq = new CZNNamedObjQuery(nullptr);
  tq->Start();
  GetTemplateNamedObjectsRegistry()->AddNamedObject(tq, "Scout");
  tq->AddObject(t);
  RunUntil(100);
  // The groups are destroyed before the load, so g1 and g2 must not be used after that; only these
  // copied handles identify them.
  const uint16_t g1Handle = g1->handle, g2Handle = g2->handle;
  const std::string first = SaveRegistryBlock();
  DestroyAllQueries();
  ASSERT_EQ(LoadRegistryBlock(first), nullptr);
  NameRegistry* groups = GetGroupsRegistry();
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->Size(), 3u) << "no entry added twice";
  CZNAQuery* found = nullptr;
  ASSERT_EQ(groups->Find("G", &found), nullptr);
  EXPECT_EQ(found->handle, g1Handle);
  EXPECT_EQ(found->refcount, 3);
  EXPECT_EQ(found->result.handles, (std::deque<uint16_t>{a->handle}));
  EXPECT_EQ(KindOf<CZNGroupQuery>(found)->templates.handles, (std::deque<uint16_t>{t->handle}));
  const auto entries = groups->Entries();
  // Index 1 is the second "G", which must still follow the first; "g" sorts after both.
  EXPECT_EQ(entries[1].second->handle, g2Handle);
  EXPECT_EQ(KindOf<CZNGroupQuery>(entries[1].second)->justSpawned.handles,
            (std::deque<uint16_t>{b->handle, a->handle}));
  EXPECT_EQ(a->GetName(), "Hero");
  EXPECT_EQ(GetTemplateNamedObjectsRegistry()->Size(), 1u);
  EXPECT_EQ(SaveRegistryBlock(), first);
}

TEST_F(RegistryTest, EmptyRegistriesWriteCountZero) {
  const std::string bytes = SaveRegistryBlock();
  // Three registries and nine lists of count 0, a null party pointer and the
  // object queries' count 0.
  std::string expected;
  // The thirteen counts are 3 registries, 9 lists and the object queries, 52 bytes in all. The
  // null party handle goes in at offset 12 + 36 = 48, before the last count, which makes 54 bytes.
  for (int i = 0; i < 13; ++i) expected += std::string(4, '\0');
  expected.insert(12 + 9 * 4, "\xFF\xFF", 2);
  EXPECT_EQ(bytes, expected);
  ASSERT_EQ(LoadRegistryBlock(bytes), nullptr);
  EXPECT_TRUE(GetGroupsRegistry()->Empty());
  EXPECT_EQ(GetGroupsRegistry()->multi, 1);
}

TEST_F(RegistryTest, DamagedBlocksAreRefused) {
  NewGroup("G");
  const std::string good = SaveRegistryBlock();
  DestroyAllQueries();
  CreateNameRegistries();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Lengths are given explicitly here and in the cases, because a string built from a plain
  // literal would end at its first zero byte.
  const std::string zero(4, '\0');
  // Counts and name lengths are four bytes, low byte first, and 0xFFFF is the null handle. The
  // second case claims 16 entries with no bytes behind them; the third has one entry, a name of
  // length 1, "G", and a null query. The last passes three empty registries to reach the first
  // list.
  const std::vector<Case> cases = {
      {"negative count", std::string("\xFF\xFF\xFF\xFF", 4)},
      {"count beyond the bytes", std::string("\x10\x00\x00\x00", 4)},
      {"null group", std::string("\x01\x00\x00\x00", 4) + std::string("\x01\x00\x00\x00G", 5) + "\xFF\xFF"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"a null query in a list", zero + zero + zero + std::string("\x01\x00\x00\x00\xFF\xFF", 6)},
  };
  for (const Case& c : cases) {
    // Only some error is required, not a particular one. The registries are then rebuilt so that
    // no case depends on what the previous one left.
    EXPECT_NE(LoadRegistryBlock(c.bytes), nullptr) << c.what;
    DestroyAllQueries();
    CreateNameRegistries();
  }
}

// A damaged block listing one set operation twice is refused; the lists
// keep no pointer to what the failed load made, so the clean-up after it
// destroys nothing twice.
TEST_F(RegistryTest, ASetOperationListedTwiceIsRefusedAndForgotten) {
  CZNGroupQuery* a = NewGroup("A");
  CZNGroupQuery* b = NewGroup("B");
  CZNSetOpQuery* op = FindOrCreateSetOpQuery(0, a, b);
  ASSERT_NE(op, nullptr);
  QueryInstances(QueryListKind::kSetOp).push_back(op);
  const std::string twice = SaveRegistryBlock();
  // The extra entry is needed only for the save. It has to be gone before the clean-up, which
  // would otherwise meet the same operation twice.
  QueryInstances(QueryListKind::kSetOp).pop_back();
  DestroyAllQueries();
  CreateNameRegistries();
  EXPECT_STREQ(LoadRegistryBlock(twice), "INVALIDFORMAT");
  for (const auto& list : {QueryListKind::kSetOp, QueryListKind::kObj})
    EXPECT_TRUE(QueryInstances(list).empty());
  // A failed load may leave the registry absent or empty; both satisfy the rule that no entry
  // names a query from the stream.
  EXPECT_TRUE(GetGroupsRegistry() == nullptr || GetGroupsRegistry()->Empty());
  DestroyAllQueries();
  CreateNameRegistries();
}

TEST_F(RegistryTest, CleanUpWithLiveScriptValues) {
  CZNGroupQuery* g = NewGroup("G");
  g->AddRef();  // a script value still holds it
  auto* named = new CZNNamedObjQuery(nullptr);
  named->Start();
  GetNamedObjectsRegistry()->AddNamedObject(named, "N");
  // One query with a single reference now sits in two registries, so the clean-up must destroy it
  // once and not once per entry. Neither g nor named may be used afterwards.
  GetTemplateNamedObjectsRegistry()->AddNamedObject(named, "N");  // in both named registries
  DestroyAllQueries();
  EXPECT_EQ(GetGroupsRegistry(), nullptr);
  EXPECT_EQ(GetNamedObjectsRegistry(), nullptr);
  EXPECT_EQ(GetTemplateNamedObjectsRegistry(), nullptr);
  DestroyAllQueries();  // twice is harmless
}

// Saving a group needs its name, which is known only to the registry, so a group without an entry
// cannot be written and Persist throws.
TEST_F(RegistryTest, SavingAnUnregisteredGroupFails) {
  auto* g = new CZNGroupQuery(nullptr);
  g->Start();
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  const char* error = nullptr;
  try {
    g->Persist(&save);
  } catch (const CZNPersistException& e) {
    error = e.error;
  }
  EXPECT_EQ(error, ERR_NOTFOUND);
  // No registry owns this group, so the test gives up the construction reference itself.
  g->Release();
}

}  // namespace
