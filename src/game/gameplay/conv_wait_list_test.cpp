/*
 * Drives CZNConvWaitList through its public calls, first on a bare list with hand-filled queries,
 * then through mission scripts. In ConvWaitListTest the test plays both roles: it adds requests as
 * a mission would, and sends and arrives units as the player and the order would. TalkRequestTest
 * leaves the waiting and arriving to the script functions and steps in only for the player's
 * click, by calling OrderGoTalk on g_convWaitList. The checks read Entries() and the units'
 * running method, so the scripts must keep "go_talk" running while it is being looked at.
 */
#include "game/gameplay/conv_wait_list.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "game/objects/objects_test_support.h"
#include "game/scriptapi/mission_api_test_support.h"
#include "game/scriptapi/group_query.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

class ConvWaitListTest : public objects_test::ObjectsTest {
 protected:
  // The order's script only sleeps, so a unit that was sent still answers "go_talk" from GetMethod
  // when the test looks. MarkArrived is therefore called by hand in these tests.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("s/go_talk.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    dir.Write("classes/talker.sc.xml",
              "<class id='Talker' parent='Dummy' cpp_class='CZNScriptObj'>"
              " <method sig='go_talk' vs='s/go_talk.vs'/></class>");
  }
  // The queries were built on the Sync() of the base fixture, so they are deleted before the base
  // is torn down.
  void TearDown() override {
    for (CZNGroupQuery* q : queries) delete q;
    ObjectsTest::TearDown();
  }
  // The positions matter, because OrderGoTalk asks for sight of the target: units around (1000,
  // 1000) see a target at (1100, 1000), one at (3000, 3000) does not.
  CZNScriptObj* At(int32_t x, int32_t y, const char* cls = "Talker") {
    CZNScriptObj* o = New(cls);
    o->SetPlayer(0);
    o->SetPos(TPoint{x, y}, true, false);
    return o;
  }
  // Fills the result directly instead of running a query, so the members keep exactly the order
  // given here. The fixture owns the query and deletes it in TearDown.
  uint16_t Query(std::initializer_list<CZNScriptObj*> members) {
    auto* q = new CZNGroupQuery(Sync());
    for (CZNScriptObj* m : members) q->result.handles.push_back(static_cast<uint16_t>(m->handle));
    queries.push_back(q);
    return static_cast<uint16_t>(q->handle);
  }
  static uint16_t H(const CZNScriptObj* o) { return static_cast<uint16_t>(o->handle); }
  static std::deque<uint16_t> Hs(std::initializer_list<CZNScriptObj*> list) {
    std::deque<uint16_t> out;
    for (CZNScriptObj* o : list) out.push_back(H(o));
    return out;
  }
  // The string is filled when the file closes, so Close has to come before the return.
  std::string Persisted(CZNConvWaitList* list) {
    std::string bytes;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    list->Persist(&save);
    save.Close();
    return bytes;
  }

  CZNConvWaitList list;
  std::vector<CZNGroupQuery*> queries;
};

TEST_F(ConvWaitListTest, QuerySourceSendsTheFirstSelectedMemberItHolds) {
  CZNScriptObj* a = At(1000, 1000);
  CZNScriptObj* b = At(1010, 1000);
  CZNScriptObj* other = At(1020, 1000);
  CZNScriptObj* target = At(1100, 1000);
  list.AddRequest(Query({a, b}), H(target));
  // The selection's order decides, not the query's.
  EXPECT_TRUE(list.HasRequest(H(target), Hs({other, b, a})));
  // A candidate outside the source end gives no match, even though the target end holds the
  // target.
  EXPECT_FALSE(list.HasRequest(H(target), Hs({other})));
  EXPECT_FALSE(list.HasRequest(0xFFFF, Hs({a})));
  ASSERT_TRUE(list.OrderGoTalk(H(target), Hs({other, b, a})));
  EXPECT_EQ(list.Entries()[0].objsource, H(b));
  EXPECT_EQ(list.Entries()[0].objtarget, H(target));
  EXPECT_EQ(b->GetMethod(), "go_talk");
  EXPECT_NE(a->GetMethod(), "go_talk");
  // b, on its way, is the entry's candidate still: the entry is passed
  // over, a is not tried for it.
  EXPECT_FALSE(list.OrderGoTalk(H(target), Hs({b, a})));
}

TEST_F(ConvWaitListTest, BlindBusyAndArrivedEntriesPassToTheNextMatch) {
  CZNScriptObj* target = At(1100, 1000);
  CZNScriptObj* blind = At(3000, 3000);  // cannot see the target
  CZNScriptObj* busy = At(1000, 1000);
  CZNScriptObj* arrived = At(1000, 1050);
  CZNScriptObj* free = At(1050, 1050);
  list.AddRequest(H(blind), H(target));
  list.AddRequest(H(busy), H(target));
  list.AddRequest(H(arrived), H(target));
  list.AddRequest(H(free), H(target));
  // With busy as the only candidate the blind entry does not match, so the second entry takes the
  // order.
  ASSERT_TRUE(list.OrderGoTalk(H(target), Hs({busy})));  // busy now runs "go_talk"
  // Arrive the third entry's pair by hand.
  ASSERT_TRUE(list.OrderGoTalk(H(target), Hs({arrived})));
  ASSERT_TRUE(list.MarkArrived(H(arrived), H(target)));
  const std::deque<uint16_t> all = Hs({blind, busy, arrived, free});
  // The walk passes entry 0 (no sight of the target), entry 1 (its unit already runs "go_talk")
  // and entry 2 (cango is 1), and sends the unit of entry 3.
  ASSERT_TRUE(list.OrderGoTalk(H(target), all));
  EXPECT_EQ(list.Entries()[0].objsource, 0xFFFF);  // blind: never sent
  EXPECT_EQ(list.Entries()[3].objsource, H(free));
  EXPECT_EQ(free->GetMethod(), "go_talk");
  // Nothing left that can go.
  EXPECT_FALSE(list.OrderGoTalk(H(target), Hs({blind})));
}

TEST_F(ConvWaitListTest, TheRequestProtocolFromAddToRemove) {
  CZNScriptObj* s = At(1000, 1000);
  CZNScriptObj* t = At(1100, 1000);
  const uint16_t qs = Query({s});
  // The odd start values show whether GetRequestState wrote to its outputs.
  uint16_t os = 7, ot = 8;
  EXPECT_EQ(list.GetRequestState(qs, H(t), &os, &ot), 2);
  list.AddRequest(qs, H(t));
  EXPECT_EQ(list.GetRequestState(qs, H(t), &os, &ot), 0);
  EXPECT_EQ(os, 7);  // untouched while open
  // The answer 1 means that no arrived entry holds the pair, which is also true before anybody was
  // sent.
  EXPECT_EQ(list.IsWaiting(H(s), H(t)), 1);
  EXPECT_FALSE(list.MarkArrived(H(s), H(t)));  // never sent
  ASSERT_TRUE(list.OrderGoTalk(H(t), Hs({s})));
  EXPECT_TRUE(list.MarkArrived(H(s), H(t)));
  EXPECT_FALSE(list.MarkArrived(H(s), H(t)));  // once
  EXPECT_EQ(list.IsWaiting(H(s), H(t)), 0);
  EXPECT_EQ(list.GetRequestState(qs, H(t), &os, &ot), 1);
  EXPECT_EQ(os, H(s));
  EXPECT_EQ(ot, H(t));
  EXPECT_TRUE(list.RemoveRequest(qs, H(t)));
  EXPECT_FALSE(list.RemoveRequest(qs, H(t)));
  // Removing the request turns the answer from 0 back to 1, and this is what lets a waiting order
  // go on.
  EXPECT_EQ(list.IsWaiting(H(s), H(t)), 1);
  // A dead end is refused.
  CZNScriptObj* s2 = At(1000, 1050);
  list.AddRequest(H(s2), H(t));
  ASSERT_TRUE(list.OrderGoTalk(H(t), Hs({s2})));
  // The target dies between the order and the arrival; the entry is open and holds the pair, so
  // only the health can make MarkArrived refuse.
  t->health = 0;
  EXPECT_FALSE(list.MarkArrived(H(s2), H(t)));
}

TEST_F(ConvWaitListTest, CollectionsAreSortedWithoutRepeatsAndStaleEndsHoldNothing) {
  CZNScriptObj* a = At(1000, 1000);
  CZNScriptObj* b = At(1010, 1000);
  CZNScriptObj* c = At(1020, 1000);
  CZNScriptObj* t1 = At(1100, 1000);
  CZNScriptObj* t2 = At(1200, 1000);
  // The expected results list the objects in order of creation, so the test counts on later
  // objects having higher handles. Members are given out of order here to show the sorting.
  list.AddRequest(Query({c, a}), H(t2));
  list.AddRequest(Query({b, a}), Query({t1, t2}));
  list.AddRequest(0xFFFF, H(t1));           // names nothing
  list.AddRequest(H(b), Query({t1}));
  // The 99 must be gone afterwards: collecting replaces what the deque held.
  std::deque<uint16_t> out{99};
  list.CollectSources(&out);
  EXPECT_EQ(out, (std::deque<uint16_t>{H(a), H(b), H(c)}));
  list.CollectTargets(&out);
  EXPECT_EQ(out, (std::deque<uint16_t>{H(t1), H(t2)}));
  list.CollectTargetsOf(c, &out);
  EXPECT_EQ(out, (std::deque<uint16_t>{H(t2)}));
  // b is in the second and the fourth source end, whose targets are {t1, t2} and {t1}; t1 comes
  // out once.
  list.CollectTargetsOf(b, &out);
  EXPECT_EQ(out, (std::deque<uint16_t>{H(t1), H(t2)}));
  list.CollectTargetsOf(nullptr, &out);
  EXPECT_TRUE(out.empty());
}

TEST_F(ConvWaitListTest, SavedListLoadsInOrderWithItsPairsAndRefusesDamage) {
  CZNScriptObj* s = At(1000, 1000);
  CZNScriptObj* t = At(1100, 1000);
  list.AddRequest(H(s), H(t));
  // Ends are saved as plain numbers, so these two serve without objects being made for them.
  list.AddRequest(300, 400);
  list.AddRequest(H(s), H(t));
  // The first and third entries have equal ends, but only the first gets the pair and the arrival.
  // A load that mixed up the order would show in the comparison.
  ASSERT_TRUE(list.OrderGoTalk(H(t), Hs({s})));
  ASSERT_TRUE(list.MarkArrived(H(s), H(t)));
  const std::string bytes = Persisted(&list);
  // An entry takes one byte for cango and two for each of the four handles, 1 + 4 * 2 = 9, so the
  // three make 31 bytes with the length.
  ASSERT_EQ(bytes.size(), 4u + 3u * 9u);  // Length, then 9 bytes an entry
  CZNConvWaitList loaded;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    loaded.Persist(&load);
  }
  ASSERT_EQ(loaded.Entries().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const WaitInfo& a = list.Entries()[i];
    const WaitInfo& b = loaded.Entries()[i];
    EXPECT_EQ(std::tie(a.cango, a.querysrc, a.querytarget, a.objsource, a.objtarget),
              std::tie(b.cango, b.querysrc, b.querytarget, b.objsource, b.objtarget))
        << i;
  }
  // Counts beyond the bytes left, a negative count and a cut entry.
  struct Case {
    // The first two replace the length with 0x7FFFFFFF and -1. The third keeps the length 3 but
    // leaves 28 bytes, so the last entry has 6 of its 9.
    const char* name;
    std::string bytes;
  } cases[] = {{"huge", std::string("\xff\xff\xff\x7f", 4) + bytes.substr(4)},
               {"negative", std::string("\xff\xff\xff\xff", 4) + bytes.substr(4)},
               {"cut", bytes.substr(0, bytes.size() - 3)}};
  for (const Case& c : cases) {
    CZNConvWaitList damaged;
    // An entry present beforehand shows that a failed load neither clears the list nor leaves half
    // of the new entries in it.
    damaged.AddRequest(1, 2);
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(c.bytes), true);
    EXPECT_THROW(damaged.Persist(&load), CZNPersistException) << c.name;
    ASSERT_EQ(damaged.Entries().size(), 1u) << c.name;  // as it was
  }
}

// The talk request end to end: the mission waits on two groups; a unit
// sent with "go_talk" arrives and its order ends once the mission has taken
// the pair.
class TalkRequestTest : public mission_test::MissionApiTest {
 protected:
  void SetUp() override {
    // The class and its script are written before the base SetUp, so they are on disk when it
    // runs.
    dir.Write("classes/talker.sc.xml",
              "<class id='Talker' parent='Soldier' cpp_class='CZNScriptObj'>"
              " <method sig='go_talk' vs='s/go_talk.vs'/></class>");
    // Note(7) marks the start of the order and Note(8) a return from EndConvSetup, so a missing 8
    // shows that the order ended inside the call.
    dir.Write("s/go_talk.vs", "// void, Obj this, Obj other\n{ Note(7); EndConvSetup(this, other); Note(8); }");
    MissionApiTest::SetUp();
    runner = New("Soldier", 100, 100);
    b = New("Soldier", 1100, 1000);
    Run("void, Obj o", "{ o.AddToGroup(\"H\"); }", {objapi_test::Ref(b->handle)});
    RunUntil(10);
    talker = New("Talker", 1000, 1150);
    ASSERT_NE(talker, nullptr) << LogText();
    Run("void, Obj o", "{ o.AddToGroup(\"T\"); }", {objapi_test::Ref(talker->handle)});
    talker->StartNextCommand();
    errors.clear();
  }
  CZNScriptObj* runner = nullptr;
  CZNScriptObj* b = nullptr;  // the mission's other end
  CZNScriptObj* talker = nullptr;
};

TEST_F(TalkRequestTest, AnsweredPairReachesTheMissionAndEndsTheOrder) {
  // The notes are global and outlive a test, so each test here clears them first.
  scriptapi_test::g_notes.clear();
  Start(runner,
        "{ Obj s1; Obj s2; if (WaitConvRequest(Group(\"T\"), Group(\"H\"), 60000, s1, s2)) {"
        "  Note(1); Note(s1.pos.y); Note(s2.pos.x); } }");
  RunUntil(500);
  ASSERT_EQ(g_convWaitList->Entries().size(), 1u);
  // Stands in for the player's click, with the talker as the whole selection.
  std::deque<uint16_t> candidates{talker->handle};
  ASSERT_TRUE(g_convWaitList->OrderGoTalk(b->handle, candidates)) << LogText();
  RunUntil(600);
  EXPECT_EQ(talker->GetMethod(), "go_talk");
  EXPECT_EQ(g_convWaitList->Entries()[0].cango, 1) << "marked arrived";
  RunUntil(5000);
  // The 7 comes from the order; then the mission notes 1, the talker's y (1150) and the other
  // unit's x (1100), which proves that s1 is the source and s2 the target.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{7, 1, 1150, 1100})) << "the order stopped inside EndConvSetup";
  EXPECT_TRUE(g_convWaitList->Entries().empty());
  EXPECT_EQ(talker->GetMethod(), "idle");
}

TEST_F(TalkRequestTest, TimeoutRemovesTheRequestAndClearsTheOutputs) {
  scriptapi_test::g_notes.clear();
  // s1 starts as a valid object, so Note(2) can only come from the timeout clearing it. The
  // request is still listed at 1000 and has gone by 5000, on either side of the 2500 limit.
  Start(runner,
        "{ Obj s1; Obj s2; s1 = self; if (!WaitConvRequest(Group(\"T\"), Group(\"H\"), 2500, s1, s2)) {"
        "  Note(1); if (!s1.IsValid()) Note(2); } }");
  RunUntil(1000);
  EXPECT_EQ(g_convWaitList->Entries().size(), 1u);
  RunUntil(5000);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(g_convWaitList->Entries().empty());
}

}  // namespace
