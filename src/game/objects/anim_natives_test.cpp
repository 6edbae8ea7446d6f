/*
 * Checks the animation functions by running small scripts against one object whose entity defines
 * a single animation. Scripts leave numbers in g_notes and misuse leaves text in g_reports, so
 * each test compares these two lists and the object's timing at chosen game times. The fixture
 * brings the clock to 1000, the base for the expected times.
 */
#include "game/objects/anim_natives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/objects_test_support.h"
#include "script/script_arg.h"

namespace {

using objects_test::MakeEntity;
using scriptapi_test::g_notes;

std::vector<std::string> g_reports;
void AnimNativesSink(const char* text, void*) { g_reports.push_back(text); }

class AnimNativesTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The one animation lasts 400 with its action moment at 100, which the expected times below
    // build on.
    GiveEntity("Dummy", MakeEntity({{0, 0, 0, 400, 100}}));
    g_reports.clear();
    SetScriptErrorSink(AnimNativesSink, nullptr);
    o = New("Dummy");
    o->SetPlayer(0);
    o->SetPos(TPoint{300, 300}, true, true);
    RunUntil(1000);
  }
  void TearDown() override {
    // The sink is removed before the base tears down, so reports made during that step do not land
    // in g_reports.
    SetScriptErrorSink(nullptr, nullptr);
    ObjectsTest::TearDown();
  }
  // Runs a script "void, Obj this" on the object (or on the handle) now.
  void Run(const std::string& body, uint16_t handle = 0) {
    // The counter is static, so script names stay distinct across tests as well as within one.
    static int n = 0;
    const std::string name = "t" + std::to_string(++n);
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(name.c_str(), body.c_str(), "void, Obj this", false),
              nullptr)
        << body;
    // Handle 0 stands for the fixture's object; 0xFFFF is passed to get a reference that does not
    // resolve.
    const uint16_t h = handle ? handle : o->handle;
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs(name.c_str(), {ScriptArg::Ref(ScriptRef{h, 0})}), nullptr);
  }
  CZNScriptObj* o = nullptr;
};

TEST_F(AnimNativesTest, PlayAnimParksTheOrderUntilTheAnimationEnds) {
  ASSERT_TRUE(o->GiveCommand(CreateCommand(o, "playanim", 0, CmdArgs()), false));
  RunUntil(1000);
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  EXPECT_EQ(o->GetAction(), kActionPlayAnim);
  RunUntil(1001);
  EXPECT_EQ(o->GetTargetAnim(), 0);  // started one unit later
  EXPECT_EQ(o->GetDirY(), 1);        // looking at its own place keeps the facing
  TAnimTiming t;
  o->GetAnimTiming(&t);
  // Stopping one unit early proves that the second note comes at the end itself and not before.
  RunUntil(t.end - 1);
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  RunUntil(t.end);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(o->GetAction(), kActionNone);
  o->Delete();
}

TEST_F(AnimNativesTest, StartsAndQuestions) {
  Run("{ this.StartDelayedAnim(1, Point(300, 300), 0); Note(this.GetAnim()); Note(this.GetAnimTime(1)); "
      "Note(this.GetAnimTime(2)); Note(this.TimeToAnimFinish()); Note(this.TimeToActionMoment()); }");
  // Delay 0 starts after 1: GetAnim already answers during the wait.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 400, 0, 401, 101}));
  TAnimTiming t;
  o->GetAnimTiming(&t);
  EXPECT_EQ(t.start, 1001u);
  g_notes.clear();
  Run("{ this.StartDelayedAnim(1, Point(300, 300), 500); Note(this.GetAnim()); }");
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  o->GetAnimTiming(&t);
  EXPECT_EQ(t.start, 1500u);
  // The animation ran from 1500 to 1900, so by 2000 none is left. The single report also shows
  // that GetAnimTime(2) above made none.
  RunUntil(2000);
  g_notes.clear();
  Run("{ Note(this.TimeToAnimFinish()); Note(this.GetAnim()); }");
  EXPECT_EQ(g_notes, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(g_reports, std::vector<std::string>{"Function called with no animation playing"});
  o->Delete();
}

TEST_F(AnimNativesTest, MisuseIsReported) {
  Run("{ this.StartAnim(1, Point(0, 0)); }", 0xFFFF);
  Run("{ Note(this.GetAnim()); }", 0xFFFF);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0], "The function 'Obj::StartAnim' called for an uninitialized or invalid object.");
  EXPECT_EQ(g_reports[1], "The function 'Obj::GetAnim' called for an uninitialized or invalid object.");
  EXPECT_EQ(g_notes, std::vector<int32_t>{0});
  g_reports.clear();
  g_notes.clear();
  // Numbers outside 1..28 or undefined: reported, nothing starts, and
  // PlayAnim does not park.
  Run("{ this.StartAnim(0, Point(0, 0)); this.StartAnim(29, Point(0, 0)); this.StartAnim(5, Point(0, 0)); "
      "this.PlayAnim(40, Point(0, 0)); Note(3); }");
  // Numbers 0, 29 and 40 fail the range and 5 has no animation in the entity, one report each.
  EXPECT_EQ(g_reports.size(), 4u);
  EXPECT_EQ(g_notes, std::vector<int32_t>{3});
  EXPECT_EQ(o->GetTargetAnim(), -1);
  o->Delete();
}

}  // namespace
