// The AI's script interface: its three types, the rows in registration
// order with consecutive ids, the stand-ins' reports and defaults, the two
// rows that answer their argument, and a handler given later under the same
// id.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "script/compiled_script_registry.h"

namespace {

class AIScriptTableTest : public ai_test::AICoreTest {
 protected:
  void RunText(const std::string& text) {
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("t/run.vs", text.c_str(), "void", true), nullptr) << text;
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("t/run.vs", {}), nullptr);
  }
};

TEST_F(AIScriptTableTest, TheTypesAreSquadGAIKAAndSquadList) {
  const ScriptHost* h = GetScriptHost();
  const struct {
    const char* name;
    uint16_t id;
    uint16_t base;
  } types[] = {{"SquadList", 40, 0}, {"Squad", 41, kScriptInt}, {"GAIKA", 42, kScriptInt}};
  for (const auto& t : types) {
    const ScriptTypeRecord* r = h->FindType(t.name);
    ASSERT_NE(r, nullptr) << t.name;
    EXPECT_EQ(r->id, t.id);
    EXPECT_EQ(r->size, 4);
    EXPECT_EQ(r->base, t.base) << t.name;
  }
  EXPECT_EQ(h->Type(41)->copyConstruct != 0, true);
  EXPECT_EQ(h->Handler(h->Type(41)->copyConstruct).fn, h->Handler(h->Type(kScriptInt)->copyConstruct).fn)
      << "Squad takes int's callbacks";
  EXPECT_EQ(h->Type(40)->popTest, 0) << "no condition test for SquadList";
}

TEST_F(AIScriptTableTest, RowsTakeConsecutiveIdsInTableOrder) {
  size_t count = 0, debug = 0;
  const AIScriptRow* rows = GetAIFunctionRows(&count);
  const AIScriptRow* debugRows = GetAIDebugRows(&debug);
  ASSERT_EQ(count, 250u);
  ASSERT_EQ(debug, 19u);
  EXPECT_STREQ(rows[0].name, "NumSquads");
  EXPECT_STREQ(rows[249].name, "NeedTraining");
  EXPECT_STREQ(debugRows[18].name, "LsaStr");
  const uint16_t first = GetAIScriptRowId("NumSquads", nullptr);
  ASSERT_GT(first, 0);
  EXPECT_EQ(GetAIScriptRowId("NeedTraining", nullptr), first + 249);
  EXPECT_EQ(GetAIScriptRowId("SelSquad", "void"), first + 250);
  EXPECT_EQ(GetAIScriptRowId("LsaStr", nullptr), first + 268);
  EXPECT_EQ(GetAIScriptRowId("AIStart", "void, int player, str profile, int difficulty"), first + 210);
  EXPECT_EQ(GetAIScriptRowId("GAIKA::EvalNeighbors", nullptr), first + 61) << "seven parameters";
  // A row whose types do not exist yet ("Gate") keeps its id unused.
  EXPECT_EQ(GetAIScriptRowId("Gate::Inside", nullptr), 0);
  EXPECT_EQ(GetAIScriptRowId("Gate::Outside", nullptr), 0);
  EXPECT_EQ(GetAIScriptRowId("Settlement::UpgradeBestBarrack", nullptr), first + 226);
}

TEST_F(AIScriptTableTest, StandInsReportAndAnswerTheEmptyValue) {
  RunText("{ Note(NumSquads(1)); if (NeedTraining(3)) Note(1); else Note(0); Note(GetSquad(2, 3)); "
          "Note(Squad::Player(GetSquad(1, 1))); Note(StrLen(UType(1, true))); }");
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "'NumSquads' is not available yet", "'NeedTraining' is not available yet",
                         "'GetSquad' is not available yet", "'GetSquad' is not available yet",
                         "'Squad::Player' is not available yet", "'UType' is not available yet"}));
}

TEST_F(AIScriptTableTest, GetGAIKAOfAnIntIsThatZone) {
  RunText("Note(GetGAIKA(7).ID());");
  RunText("Note(GetGAIKA(0));");
  RunText("{ GAIKA g; Note(g); }");
  RunText("{ SquadList l; }");
  RunText("{ Squad q; Note(q); }");
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{7, 0, 0, 0}));
  EXPECT_TRUE(reports.empty());
}

int32_t g_handled = 0;
int32_t NumSquadsSeven(ScriptStack* s, const uint8_t*) {
  ++g_handled;
  s->PopInt();
  s->PushInt(7);
  return 0;
}

TEST_F(AIScriptTableTest, AHandlerGivenLaterKeepsTheIdAndTheFingerprint) {
  const uint32_t fingerprint = GetScriptHost()->Fingerprint();
  const uint16_t id = GetAIScriptRowId("NumSquads", nullptr);
  ASSERT_TRUE(SetAIScriptHandler("NumSquads", "int (int)", NumSquadsSeven));
  EXPECT_FALSE(SetAIScriptHandler("NumSquads", "int (str)", NumSquadsSeven));
  EXPECT_FALSE(SetAIScriptHandler("NoSuchFunction", nullptr, NumSquadsSeven));
  RunText("Note(NumSquads(1));");
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{7});
  EXPECT_EQ(g_handled, 1);
  EXPECT_EQ(GetScriptHost()->Fingerprint(), fingerprint);
  EXPECT_EQ(GetAIScriptRowId("NumSquads", nullptr), id);
  ASSERT_TRUE(SetAIScriptHandler("NumSquads", nullptr, nullptr));
  RunText("Note(NumSquads(1));");
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{7, 0})) << "the stand-in again";
}

TEST_F(AIScriptTableTest, ASquadListVariableFreesItsListWhenItGoes) {
  const int32_t before = CountSquadListsInUse();
  const int32_t slot = AllocSquadList();
  ASSERT_GE(slot, 0);
  ScriptStack stack;
  uint8_t buffer[16] = {};
  stack.base = stack.sp = buffer;
  stack.end = buffer + sizeof buffer;
  SquadListDefault(&stack, nullptr);
  EXPECT_EQ(stack.PopInt(), -1);
  stack.PushInt(slot);
  SquadListDestroy(&stack, nullptr);
  EXPECT_EQ(stack.sp, buffer);
  EXPECT_EQ(CountSquadListsInUse(), before);
  stack.PushInt(-1);
  SquadListDestroy(&stack, nullptr);
  EXPECT_EQ(CountSquadListsInUse(), before);
}

}  // namespace
