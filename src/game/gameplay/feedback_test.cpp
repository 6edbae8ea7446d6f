/*
 * Calls the script function CreateFeedback through a hand-built script stack and checks when
 * feedback objects appear, repeat, follow a unit, end and come back from a save. The fixture gives
 * the class Fb a 500 ms animation and gathers script errors in a list. Tests create objects with
 * OnUnit or AtPoint, move the local time on with RunLocal, then look at the live objects. The
 * times are picked around the 500 ms cycle and the 100 ms follow step, so a change to either
 * shifts the expectations.
 */
#include "game/gameplay/feedback.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "script/builtin_types.h"
#include "script/script_string.h"
#include "storage/hpfs_test_file.h"

namespace {

void Collect(const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

class FeedbackTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterFeedbackClasses();
    // One animation of 500 ms.
    GiveEntity("Fb", objects_test::MakeEntity({{0, 0, 0, 500, 250}}));
    ASSERT_EQ(RegisterBuiltins(&host), 0);
    ASSERT_EQ(RegisterScriptTypes(&host), 0);
    ASSERT_EQ(RegisterFeedbackFunctions(&host), 0);
    SetScriptErrorSink(Collect, &errors);
  }
  // The sink goes first because it points at the errors member, which dies with the fixture. The
  // feedback objects go before the base teardown, as they run on the game's local thread manager.
  void TearDown() override {
    SetScriptErrorSink(nullptr, nullptr);
    DeleteFeedbackObjects();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/fb.sc.xml",
              "<class id='Fb' parent='Dummy' cpp_class='CZNFeedback'><properties desync_hash='0'/></class>");
    dir.Write("classes/trooper.sc.xml",
              "<class id='Trooper' parent='Dummy' cpp_class='CZNUnit'><properties desync_hash='0'/></class>");
  }
  ThreadManager* Local() { return game->GetLocalThreadManager(); }
  // The time is absolute, not a span: RunLocal(150) followed by RunLocal(260) moves on by 110 ms.
  void RunLocal(uint32_t t) { Local()->RunUntil(t); }
  CZNUnit* Trooper(int32_t x, int32_t y) {
    auto* u = KindOf<CZNUnit>(New("Trooper"));
    u->SetPos(TPoint{x, y}, true, false);
    return u;
  }
  // Calls CreateFeedback of the parameter types with the pushed arguments.
  void Create(std::initializer_list<uint16_t> params, const char* cls,
              const std::function<void(ScriptStack*)>& pushRest) {
    // The parameter types pick the overload. A failed assertion here leaves only this helper, and
    // the calling test goes on.
    const int32_t id = host.FindFunction("CreateFeedback", params);
    ASSERT_GE(id, 0);
    uint8_t bytes[128] = {};
    ScriptStack st;
    st.base = st.sp = bytes;
    st.end = bytes + sizeof bytes;
    // Arguments are pushed in the order of the parameters, so the class name comes before what
    // pushRest adds.
    st.PushStr(MakeScriptString(cls));
    pushRest(&st);
    host.Handler(static_cast<uint16_t>(id)).fn(&st, nullptr);
    // The handler must pop every argument it was given, whether or not it made an object.
    EXPECT_EQ(st.sp, st.base);
  }
  // A negative duration picks the overload without one; 0 would still be passed on as a duration.
  void OnUnit(const char* cls, CZNMapObj* u, int32_t duration = -1) {
    if (duration < 0) {
      Create({kScriptStr, 21}, cls, [&](ScriptStack* s) { s->PushRef(ScriptRef{static_cast<uint16_t>(u->handle), 0}); });
    } else {
      Create({kScriptStr, 21, kScriptInt}, cls, [&](ScriptStack* s) {
        s->PushRef(ScriptRef{static_cast<uint16_t>(u->handle), 0});
        s->PushInt(duration);
      });
    }
  }
  void AtPoint(const char* cls, int32_t x, int32_t y, int32_t duration = -1) {
    if (duration < 0) {
      Create({kScriptStr, kScriptPoint}, cls, [&](ScriptStack* s) { s->PushPoint(ScriptPoint{x, y}); });
    } else {
      Create({kScriptStr, kScriptPoint, kScriptInt}, cls, [&](ScriptStack* s) {
        s->PushPoint(ScriptPoint{x, y});
        s->PushInt(duration);
      });
    }
  }
  size_t Live() { return LiveFeedbackObjects().size(); }

  ScriptHost host;
  std::vector<std::string> errors;
};

// Cycles of 500 ms repeat while the time is below 3000. At 2990 the object must still live, and
// 3600 leaves room for a cycle that began just before 3000 to finish. The second object starts at
// 3600 and plays once, so it is due to end at about 4100, between the checks at 4000 and 4200.
TEST_F(FeedbackTest, RepeatsUntilTheDurationThenEndsWithItsCycle) {
  CZNUnit* u = Trooper(1000, 1000);
  OnUnit("Fb", u, 3000);
  ASSERT_EQ(Live(), 1u);
  CZNFeedback* f = LiveFeedbackObjects()[0];
  EXPECT_EQ(f->time_end, 3000u);
  EXPECT_TRUE(u->TestUnitFlags(kUnitFeedback));
  // Local, asynchronous and in no cell: no query or sync check meets it.
  EXPECT_GE(f->handle, kFirstAsyncHandle);
  EXPECT_EQ(f->GetThreadManager(), Local());
  EXPECT_EQ(f->cell, nullptr);
  EXPECT_EQ(f->following_unit, u->handle);
  RunLocal(2990);
  EXPECT_EQ(Live(), 1u);  // six cycles and more: still repeating
  RunLocal(3600);
  EXPECT_EQ(Live(), 0u);  // the cycle running at 3000 was the last
  EXPECT_FALSE(u->TestUnitFlags(kUnitFeedback));
  // Without a duration: one cycle.
  OnUnit("Fb", u);
  RunLocal(3600 + 400);
  EXPECT_EQ(Live(), 1u);
  RunLocal(3600 + 600);
  EXPECT_EQ(Live(), 0u);
}

TEST_F(FeedbackTest, ASecondObjectOnAUnitIsIgnoredUntilTheFirstEnds) {
  CZNUnit* u = Trooper(1000, 1000);
  OnUnit("Fb", u);
  OnUnit("Fb", u, 5000);
  EXPECT_EQ(Live(), 1u);
  // The first object's value shows that the ignored call did not change it. This value, left when
  // no duration is given, means one cycle and not endless repeats: the object is gone by 600.
  EXPECT_EQ(LiveFeedbackObjects()[0]->time_end, 0xFFFFFFFFu);
  // A unit inside a holder gets none either.
  CZNUnit* inside = Trooper(1200, 1000);
  inside->holder = static_cast<uint16_t>(u->handle);
  OnUnit("Fb", inside);
  EXPECT_EQ(Live(), 1u);
  RunLocal(600);
  EXPECT_EQ(Live(), 0u);
  OnUnit("Fb", u);
  EXPECT_EQ(Live(), 1u);
  // Being turned away, as a second object or inside a holder, is silent and reports no script
  // error.
  EXPECT_TRUE(errors.empty());
}

// The duration of 100000 keeps the animation from ending the object, so its end at 260 can only
// come from following. The move is seen at the step due at 100, the unit's absence at the one due
// at 200.
TEST_F(FeedbackTest, FollowsItsUnitAndGoesWhenTheUnitLeavesTheMap) {
  CZNUnit* u = Trooper(1000, 1000);
  OnUnit("Fb", u, 100000);
  CZNFeedback* f = LiveFeedbackObjects()[0];
  u->SetPos(TPoint{1500, 1300}, true, false);
  RunLocal(150);
  EXPECT_EQ(f->x, 1500);
  EXPECT_EQ(f->y, 1300);  // no entity: no height
  // The unit dies and leaves the map: gone at the next follow step.
  u->RemoveFromMap();
  u->x = kNowhere.x;
  u->y = kNowhere.y;
  RunLocal(260);
  EXPECT_EQ(Live(), 0u);
  EXPECT_FALSE(u->TestUnitFlags(kUnitFeedback));
  delete u;  // in no cell: the map would not take it
  // A unit deleted outright: the object stays until its animation ends.
  CZNUnit* w = Trooper(2000, 2000);
  OnUnit("Fb", w);
  f = LiveFeedbackObjects()[0];
  // The object was made at 260, so its cycle runs to about 760. By 400 a follow step has passed
  // and the lost unit is forgotten, and by 1000 the animation has ended the object.
  w->Delete();
  RunLocal(400);
  ASSERT_EQ(Live(), 1u);
  EXPECT_EQ(f->following_unit, 0xFFFF);
  RunLocal(1000);
  EXPECT_EQ(Live(), 0u);
}

TEST_F(FeedbackTest, ClassErrorsAndAnyClassAtAPoint) {
  CZNUnit* u = Trooper(1000, 1000);
  // Three overloads demand a feedback class and give one message for a missing and for a wrong
  // class. The overload with a point and no duration takes any class, so it reports only a missing
  // one.
  struct Case {
    std::function<void()> call;
    const char* report;
  } cases[] = {
      {[&] { OnUnit("Dummy", u); }, "No feedback class with name Dummy"},
      {[&] { OnUnit("Nosuch", u, 100); }, "No feedback class with name Nosuch"},
      {[&] { AtPoint("Nosuch", 5, 5); }, "No class with name Nosuch"},
      {[&] { AtPoint("Dummy", 5, 5, 100); }, "No feedback class with name Dummy"},
  };
  for (const Case& c : cases) {
    errors.clear();
    c.call();
    ASSERT_EQ(errors.size(), 1u) << c.report;
    EXPECT_EQ(errors[0], c.report);
  }
  EXPECT_EQ(Live(), 0u);
  EXPECT_FALSE(u->TestUnitFlags(kUnitFeedback));
  // Another class at a point is made and placed, and stays.
  errors.clear();
  AtPoint("Dummy", 700, 800);
  EXPECT_TRUE(errors.empty());
  CZNScriptObj* placed = nullptr;
  // A Dummy is no CZNFeedback and is not in the live list, so it is looked for by handle. This
  // relies on u being the only other script object in the synchronous range.
  for (uint32_t h = 0; h < kSyncHandleCount && !placed; ++h)
    if (auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h)); o && o != u) placed = o;
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->x, 700);
  EXPECT_EQ(placed->y, 800);
  // A feedback class at a point with a duration.
  AtPoint("Fb", 300, 400, 1200);
  ASSERT_EQ(Live(), 1u);
  EXPECT_EQ(LiveFeedbackObjects()[0]->x, 300);
  EXPECT_EQ(LiveFeedbackObjects()[0]->y, 400);
  // With a duration of 1200 the cycles end at about 500, 1000 and 1500: alive at 1100, gone well
  // before 2000.
  RunLocal(1100);
  EXPECT_EQ(Live(), 1u);
  RunLocal(2000);
  EXPECT_EQ(Live(), 0u);
}

TEST_F(FeedbackTest, SavedObjectsComeBackAndDamageIsRefused) {
  CZNUnit* u = Trooper(1000, 1000);
  OnUnit("Fb", u, 2000);
  AtPoint("Fb", 300, 400);
  ASSERT_EQ(Live(), 2u);
  // The summary lines do not show the offset, so it is set on one object and compared separately
  // after loading.
  LiveFeedbackObjects()[1]->SetOffset(3, -4);
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    PersistFeedbackObjects(&save);
    save.Close();
  }
  const std::string before = FeedbackSummaryLines();
  DeleteFeedbackObjects();
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    PersistFeedbackObjects(&load);
  }
  ASSERT_EQ(Live(), 2u);
  // The lines hold class, handle, place and followed unit, so equal text means that the handles
  // came back too.
  EXPECT_EQ(FeedbackSummaryLines(), before);
  EXPECT_EQ(LiveFeedbackObjects()[1]->Offset.x, 3);
  EXPECT_EQ(LiveFeedbackObjects()[1]->Offset.y, -4);
  EXPECT_EQ(LiveFeedbackObjects()[0]->time_end, 2000u);
  EXPECT_EQ(LiveFeedbackObjects()[0]->cell, nullptr);
  // A count beyond the bytes, and an object of another class.
  std::string huge = bytes;
  // The count is the first dword of the stream. Setting its outer bytes turns 2 into 0x7f00007f in
  // either byte order, far more entries than the bytes left can hold.
  huge[0] = '\x7f';
  huge[3] = '\x7f';
  CZNScriptObj* other = New("Dummy");
  std::string foreign;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&foreign);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    // The count is correct here, so that only the class of the entry can cause the refusal.
    uint32_t count = 1;
    save.PersistDword(&count, "count");
    save.PersistObject(other, "feedback");
    save.Close();
  }
  other->Delete();
  for (const std::string& damaged : {huge, foreign}) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(damaged), true);
    EXPECT_THROW(PersistFeedbackObjects(&load), CZNPersistException);
  }
}

}  // namespace
