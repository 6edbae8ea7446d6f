// The count of a computer player's script runs cut off by the instruction
// limit: a thread slice that uses its whole budget counts once a slice, a
// script that sleeps or ends within its budget never counts, and the count
// is the player's own.
#include <cstdint>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "script/compiled_script_registry.h"
#include "script/script_interpreter.h"

namespace {

class AILimitHitsTest : public ai_test::AICoreTest {
 protected:
  void Run(uint32_t ms) { RunUntil(Sync()->GetCurrentTime() + ms); }
  void ExtraAIFiles() override {
    dir.Write("data/ai/Busy.vs", "{ int i; i = 0; while (true) { i = i + 1; } }\n");
    dir.Write("data/ai/Short.vs", "{ int i; for (i = 0; i < 50; i = i + 1) { } Sleep(100000); }\n");
  }
  void Compile(const char* path) {
    ASSERT_EQ(g_scriptRegistry->LoadScriptFile(path, path, "void", false), nullptr) << path;
  }
};

TEST_F(AILimitHitsTest, OnlySlicesThatUseTheWholeBudgetCount) {
  Compile("data/ai/Busy.vs");
  Compile("data/ai/Short.vs");
  InitGlobalAI(settings);
  CZNAI* ai = GetPlayerAI(1);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->RunScript("Short.vs", "void", -1, nullptr, 0), 4);
  Run(1000);
  EXPECT_EQ(ai->limitHits, 0) << "Main.vs and a short script that sleeps";

  EXPECT_EQ(ai->RunScript("Busy.vs", "void", -1, nullptr, 0), 5);
  Run(1);
  const int32_t first = ai->limitHits;
  EXPECT_EQ(first, 1) << "one slice cut off";
  Run(1000);
  EXPECT_GT(ai->limitHits, first) << "every later slice of the endless loop counts too";

  ai->StopScript(5, false, true);
  const int32_t stopped = ai->limitHits;
  Run(1000);
  EXPECT_EQ(ai->limitHits, stopped) << "nothing counts once the loop is stopped";
}

}  // namespace
