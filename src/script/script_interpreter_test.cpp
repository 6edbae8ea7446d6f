#include "script/script_interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/hpfs_test_file.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "persist/persist_stream_binary.h"
#include "script/script_compiler.h"
#include "script/script_fusion.h"
#include "script/script_test_support.h"

namespace {

using namespace script_test;
using A = ScriptAssembler;

class InterpreterTest : public ScriptTest {};

TEST_F(InterpreterTest, BudgetStopsASliceAndTheNextOneResumes) {
  A a = Asm();
  int top = a.NewLabel();
  a.StackSize(16).Bind(top).Null().Jump(top);
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {});
  ASSERT_EQ(in.GetError(), nullptr);
  EXPECT_EQ(in.RunInterpreter(10, nullptr), 10u);
  EXPECT_EQ(in.GetStatus(), kScriptRunning);
  EXPECT_EQ(in.GetIPOffset(), 0);  // ten instructions: five loops
  EXPECT_EQ(in.RunInterpreter(3, nullptr), 3u);
  EXPECT_EQ(in.GetIPOffset(), 1);
  EXPECT_EQ(in.GetError(), nullptr);
}

TEST_F(InterpreterTest, AtomicSectionBreaksAtItsLimitWithTheWarning) {
  A a = Asm();
  int top = a.NewLabel();
  a.StackSize(16).EnterAtomic().Bind(top).Null().Jump(top);
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {});
  EXPECT_EQ(in.RunInterpreter(5, nullptr), 61u);  // 10N + 11
  EXPECT_EQ(in.GetError(), ERR_INSTR_LIMITS);
  EXPECT_EQ(in.GetStatus(), kScriptFailed);
  EXPECT_EQ(in.GetAtomicSection(), 0);
  EXPECT_STREQ(DebugTraceText(), kScriptAtomicWarning);
  // The next slice goes on with the loop, outside the broken section.
  EXPECT_EQ(in.RunInterpreter(5, nullptr), 5u);
  EXPECT_EQ(in.GetStatus(), kScriptRunning);
  EXPECT_EQ(in.GetError(), nullptr);
}

TEST_F(InterpreterTest, LatentCallNotDoneInsideAtomicSectionCountsAgainstTheLimit) {
  A a = Asm();
  a.StackSize(16).EnterAtomic().Latent(kForever).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {});
  EXPECT_EQ(in.RunInterpreter(4, nullptr), 51u);
  EXPECT_EQ(in.GetError(), ERR_INSTR_LIMITS);
  EXPECT_EQ(in.GetLastIPOffset(), 1);
  // Outside the section a call that is not done ends the slice.
  EXPECT_EQ(in.RunInterpreter(4, nullptr), 1u);
  EXPECT_EQ(in.GetStatus(), kScriptRunning);
}

TEST_F(InterpreterTest, LatentCallRunsOverSeveralSlicesAndReturnsItsResult) {
  A a = Asm();
  a.Signature(kScriptInt | kScriptOutFlag, {}).StackSize(32);
  a.PushA(0).ConsI(3).Latent(kCountDown).Call(kBuiltinIntAssign).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {ScriptArg::Int(0)});
  ASSERT_EQ(in.GetError(), nullptr);
  int32_t wait = 0;
  EXPECT_EQ(in.RunInterpreter(100, &wait), 3u);
  EXPECT_EQ(wait, 5);
  EXPECT_EQ(in.GetLastIPOffset(), 12);
  EXPECT_EQ(in.RunInterpreter(100, &wait), 1u);
  EXPECT_EQ(in.RunInterpreter(100, &wait), 1u);
  EXPECT_EQ(in.GetStatus(), kScriptRunning);
  EXPECT_EQ(in.RunInterpreter(100, &wait), 3u);
  EXPECT_EQ(in.GetStatus(), kScriptFinished);
  EXPECT_EQ(in.GetLastIPOffset(), -1);
  int32_t result = 0;
  EXPECT_EQ(in.GetFirstOutParam(&result, 4), nullptr);
  EXPECT_EQ(result, 30);
}

TEST_F(InterpreterTest, LatentFlagIsSetOnEachFirstCallOnly) {
  // A loop that runs the same latent call twice; each run takes three calls.
  A a = Asm();
  int top = a.NewLabel(), out = a.NewLabel();
  a.StackSize(64).ConsV(A::Default(kScriptInt));
  a.Bind(top).Latent(kFirstFlag).Call(A::Destroy(kScriptInt));
  a.PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.Load(kScriptInt, 0).ConsI(2).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptInt)).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {});
  for (int i = 0; i < 10 && in.GetStatus() == kScriptRunning; ++i) in.RunInterpreter(100, nullptr);
  EXPECT_EQ(in.GetStatus(), kScriptFinished);
  EXPECT_EQ(g_flags, (std::vector<int>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(in.GetSPOffset(), 0);
}

TEST_F(InterpreterTest, ParkingLatentEndsTheSliceWithWaitMinusOne) {
  A a = Asm();
  a.StackSize(16).Latent(kPark).Call(kNop).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {});
  int32_t wait = 0;
  EXPECT_EQ(in.RunInterpreter(100, &wait), 1u);
  EXPECT_EQ(wait, -1);
  EXPECT_EQ(in.GetLastIPOffset(), -1);
  EXPECT_EQ(in.RunInterpreter(100, &wait), 2u);
  EXPECT_EQ(in.GetStatus(), kScriptFinished);
}

TEST_F(InterpreterTest, NativeStopsTheScriptAndItNeverRunsAgain) {
  for (uint16_t stopper : {uint16_t(kStop), uint16_t(kBuiltinKillScript)}) {
    A a = Asm();
    a.StackSize(16).ConsI(2).Call(kTwice).Call(stopper).Call(kTwice).End();
    std::vector<uint8_t> fn = a.Build();
    g_twiceCalls = 0;
    ScriptInterpreter in(fn.data(), {});
    EXPECT_EQ(in.RunInterpreter(100, nullptr), 3u);
    EXPECT_EQ(in.GetStatus(), kScriptStopped);
    EXPECT_EQ(in.GetError(), nullptr);
    EXPECT_EQ(in.RunInterpreter(100, nullptr), 0u);
    EXPECT_EQ(g_twiceCalls, 1);
  }
}

TEST_F(InterpreterTest, OpcodesThatAreNotExecutedStopWithInvalidCop) {
  for (uint8_t op : {uint8_t(13), uint8_t(19), uint8_t(25), uint8_t(0), uint8_t(9), uint8_t(31), uint8_t(0x99)}) {
    A a = Asm();
    a.StackSize(16).Null().Byte(op).Byte(0).Byte(0).Byte(0).Byte(0).End();
    std::vector<uint8_t> fn = a.Build();
    ScriptInterpreter in(fn.data(), {});
    ASSERT_EQ(in.GetError(), nullptr) << int(op);
    EXPECT_EQ(in.RunInterpreter(100, nullptr), 1u);
    EXPECT_EQ(in.GetError(), ERR_INVALID_COP) << int(op);
    EXPECT_EQ(in.GetStatus(), kScriptFailed);
    EXPECT_EQ(in.GetIPOffset(), 1);
    EXPECT_EQ(in.RunInterpreter(100, nullptr), 0u);  // fails again on the same byte
    EXPECT_EQ(in.GetError(), ERR_INVALID_COP);
  }
}

TEST_F(InterpreterTest, ExecutedOpcodesAreMarkedAndMarkedOnesRunAlike) {
  A a = Asm();
  a.Signature(kScriptInt | kScriptOutFlag, {}).StackSize(32);
  a.PushA(0).ConsI(21).Call(kTwice).Call(kBuiltinIntAssign).End();
  std::vector<uint8_t> fn = a.Build();
  fn[kScriptHeaderSize + 12] = 0x8A;  // Twice's CALL already marked
  ScriptInterpreter in(fn.data(), {ScriptArg::Int(0)});
  in.RunInterpreter(100, nullptr);
  int32_t r = 0;
  ASSERT_EQ(in.GetFirstOutParam(&r, 4), nullptr);
  EXPECT_EQ(r, 42);
  const uint8_t* code = fn.data() + kScriptHeaderSize;
  EXPECT_EQ(code[0], OP_PUSH_A | 0x80);
  EXPECT_EQ(code[5], OP_CONS_I | 0x80);
  EXPECT_EQ(code[12], OP_CALL | 0x80);
  EXPECT_EQ(code[18], OP_END | 0x80);
}

TEST_F(InterpreterTest, JumpZeroAndJumpFalseBackOntoItself) {
  A a = Asm();
  a.StackSize(16).ConsB(true).ConsB(false).ConsB(false).ConsB(false);
  a.JumpBy(0).JumpFalseBy(A::Test(kScriptBool), -7).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {});
  EXPECT_EQ(in.RunInterpreter(100, nullptr), 10u);  // 4 + JUMP + 4 tests + END
  EXPECT_EQ(in.GetStatus(), kScriptFinished);
  EXPECT_EQ(in.GetSPOffset(), 0);
}

TEST_F(InterpreterTest, DerefCopiesAVariableAndStopsOnANullReference) {
  A a = Asm();
  a.Signature(kScriptInt | kScriptOutFlag, {}).StackSize(32);
  a.PushA(0).PushA(0).ConsI(5).Call(kBuiltinIntAssign);  // ret = 5
  a.PushA(0).Deref(A::Copy(kScriptInt)).Call(kTwice).Call(kBuiltinIntAssign);  // ret = 2 * ret
  a.ConsV(A::Default(20)).Deref(A::Copy(kScriptInt)).Call(kTwice).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {ScriptArg::Int(0)});
  in.RunInterpreter(100, nullptr);
  EXPECT_EQ(in.GetStatus(), kScriptStopped);
  EXPECT_EQ(in.GetError(), nullptr);
  int32_t r = 0;
  ASSERT_EQ(in.GetFirstOutParam(&r, 4), nullptr);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g_twiceCalls, 1);
}

TEST_F(InterpreterTest, StackOverflowAndUnderflowStopWithStackLimits) {
  A over = Asm();
  int top = over.NewLabel();
  over.StackSize(20).Bind(top).ConsI(1).Jump(top);
  std::vector<uint8_t> f1 = over.Build();
  ScriptInterpreter a(f1.data(), {});
  EXPECT_EQ(a.RunInterpreter(1000, nullptr), 10u);
  EXPECT_EQ(a.GetError(), ERR_STACK_LIMITS);
  EXPECT_EQ(a.GetSPOffset(), 20);

  A under = Asm();
  under.StackSize(20).ConsI(1).Call(kBuiltinIntAdd).End();
  std::vector<uint8_t> f2 = under.Build();
  ScriptInterpreter b(f2.data(), {});
  EXPECT_EQ(b.RunInterpreter(1000, nullptr), 1u);
  EXPECT_EQ(b.GetError(), ERR_STACK_LIMITS);

  A str = Asm();  // a string handler popping ints: ids read as null strings
  str.StackSize(20).ConsI(77).ConsI(5).Call(kBuiltinStrLen).Call(A::Destroy(kScriptInt)).End();
  std::vector<uint8_t> f3 = str.Build();
  ScriptInterpreter c(f3.data(), {});
  c.RunInterpreter(1000, nullptr);
  EXPECT_EQ(c.GetStatus(), kScriptFinished);
}

TEST_F(InterpreterTest, DivisionByZeroIsReportedOnceAndKeepsTheDividend) {
  A a = Asm();
  a.Signature(kScriptInt | kScriptOutFlag, {}).StackSize(32);
  a.PushA(0).ConsI(5).ConsI(0).Call(kBuiltinIntDiv).Call(kBuiltinIntAssign).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {ScriptArg::Int(0)});
  in.RunInterpreter(100, nullptr);
  int32_t r = 0;
  ASSERT_EQ(in.GetFirstOutParam(&r, 4), nullptr);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(errors, std::vector<std::string>{"Division by zero"});
}

TEST_F(InterpreterTest, RunToCompletionStopsAtALatentCallThatIsNotDone) {
  A a = Asm();
  a.StackSize(16).Latent(kForever).ConsI(1).Call(kTwice).End();
  std::vector<uint8_t> fn = a.Build();
  EXPECT_EQ(RunCodeToCompletion(fn.data(), {}), nullptr);
  EXPECT_EQ(g_twiceCalls, 0);
  EXPECT_EQ(RunCodeToCompletion(fn.data(), {ScriptArg::Int(1)}), ERR_BADPARAMS);
}

// A run to completion behaves as a new interpreter deleted after it: the
// context it is given, the stack handle a new interpreter would take (and
// given back after), the run's status and error, and a nested run from a
// native on an interpreter of its own.
TEST_F(InterpreterTest, RunsToCompletionBehaveAsNewInterpreters) {
  A a = Asm();
  a.Signature(0, {kScriptInt}).StackSize(16).Call(kInner).Load(kScriptInt, 0).Call(kTwice);
  a.Call(A::Destroy(kScriptInt)).End();
  std::vector<uint8_t> fn = a.Build();
  struct Seen {
    std::string context;
    uint16_t handle;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  g_inner = [&] {
    const char* context = RunningInterpreter->GetContext();
    seen.push_back({context ? context : "(none)", RunningInterpreter->GetStackHandle()});
    if (seen.size() == 1) {
      const ScriptCompletion inner = RunScriptToCompletion(fn.data(), std::vector<ScriptArg>{ScriptArg::Int(5)}.data(), 1);
      EXPECT_TRUE(inner.started);
      EXPECT_EQ(inner.status, kScriptFinished);
    }
  };
  const ScriptArg args[1] = {ScriptArg::Int(3)};
  ScriptCompletion run = RunScriptToCompletion(fn.data(), args, 1, "7");
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.status, kScriptFinished);
  EXPECT_EQ(run.error, nullptr);
  EXPECT_EQ(g_twiceCalls, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].context, "7");
  EXPECT_EQ(seen[1].context, "(none)");
  // Two stack handles, both given back after the runs.
  EXPECT_NE(seen[0].handle, kScriptNullHandle);
  EXPECT_NE(seen[1].handle, kScriptNullHandle);
  EXPECT_NE(seen[0].handle, seen[1].handle);
  EXPECT_EQ(GetObjectByHandle(seen[0].handle), nullptr);
  EXPECT_EQ(GetObjectByHandle(seen[1].handle), nullptr);
  g_inner = nullptr;

  // The context of one run does not stay for the next.
  seen.clear();
  g_inner = [&] { seen.push_back({RunningInterpreter->GetContext() ? "set" : "(none)", 0}); };
  EXPECT_TRUE(RunScriptToCompletion(fn.data(), args, 1).started);
  EXPECT_EQ(seen, (std::vector<Seen>{{"(none)", 0}}));
  g_inner = nullptr;

  // Bad arguments start nothing; a stop and a latent call that is not done
  // end the run with their status.
  run = RunScriptToCompletion(fn.data(), nullptr, 0);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.error, ERR_BADPARAMS);
  EXPECT_FALSE(RunScriptToCompletion(nullptr, nullptr, 0).started);
  A stop = Asm();
  stop.StackSize(8).Call(kStop).End();
  std::vector<uint8_t> stopFn = stop.Build();
  run = RunScriptToCompletion(stopFn.data(), nullptr, 0);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.status, kScriptStopped);
  A wait = Asm();
  wait.StackSize(8).Latent(kForever).End();
  std::vector<uint8_t> waitFn = wait.Build();
  run = RunScriptToCompletion(waitFn.data(), nullptr, 0);
  EXPECT_EQ(run.status, kScriptRunning);
}

// Runs nested deeper than the interpreters kept for them behave alike: each
// level its own stack handle, every one given back, again on a second go.
TEST_F(InterpreterTest, RunsToCompletionNestDeeplyAndGiveEveryHandleBack) {
  A a = Asm();
  a.StackSize(8).Call(kInner).End();
  std::vector<uint8_t> fn = a.Build();
  for (int go = 0; go < 2; ++go) {
    std::vector<uint16_t> handles;
    g_inner = [&] {
      handles.push_back(RunningInterpreter->GetStackHandle());
      if (handles.size() < 40) {
        const ScriptCompletion inner = RunScriptToCompletion(fn.data(), nullptr, 0);
        EXPECT_EQ(inner.status, kScriptFinished);
      }
    };
    const ScriptCompletion run = RunScriptToCompletion(fn.data(), nullptr, 0);
    g_inner = nullptr;
    EXPECT_EQ(run.status, kScriptFinished);
    ASSERT_EQ(handles.size(), 40u);
    std::vector<uint16_t> sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (uint16_t h : handles) {
      EXPECT_NE(h, kScriptNullHandle);
      EXPECT_EQ(GetObjectByHandle(h), nullptr);
    }
  }
}

// The value a compiled block of signature "int, int n" leaves in a result
// cell of its own (an int OUT holder, as the computer player's cells take
// results), run to completion from native code; `completion` receives the
// run's outcome.
int32_t RunForCell(const uint8_t* block, int32_t n, ScriptCompletion* completion) {
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  ScriptInterpreter cell(holderFn.data(), {ScriptArg::Int(-1)});
  const ScriptArg args[2] = {ScriptArg::Ref(ScriptRef{cell.GetStackHandle(), 0}), ScriptArg::Int(n)};
  *completion = RunScriptToCompletion(block, args, 2);
  int32_t v = -2;
  cell.GetOutParam(1, &v, sizeof v);
  return v;
}

// A native that runs the very script it was called from, level within level
// (deeper than the interpreters kept for such runs): every level keeps its
// own locals and argument, and each result reaches its caller's cell, with
// fusion on and off and on a second go over the marked code.
TEST_F(InterpreterTest, AScriptRunAgainByItsOwnNativeKeepsEveryLevelApart) {
  const char* const source =
      "int k, r;\n"
      "k = n * 3 % 7 + 1;\n"
      "if (n <= 0) {\n"
      "  return k;\n"
      "}\n"
      "r = CallHook(n - 1);\n"
      "return k + r * 2 - n;\n";
  auto expected = [](int32_t n) {
    uint32_t v = 0;
    for (int32_t level = 0; level <= n; ++level) v = static_cast<uint32_t>(level * 3 % 7 + 1) + v * 2 - (level ? level : 0);
    return static_cast<int32_t>(v);
  };
  for (bool fused : {true, false}) {
    SCOPED_TRACE(fused ? "fused" : "unfused");
    SetScriptFusionEnabled(fused);
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source, "int, int n", &size);
    ASSERT_NE(block, nullptr);
    std::vector<int32_t> levels;
    g_callHook = [&](int32_t n) {
      levels.push_back(n);
      ScriptCompletion inner;
      const int32_t v = RunForCell(block, n, &inner);
      EXPECT_TRUE(inner.started);
      EXPECT_EQ(inner.status, kScriptFinished);
      EXPECT_EQ(inner.error, nullptr);
      return v;
    };
    for (int go = 0; go < 2; ++go) {
      levels.clear();
      ScriptCompletion outer;
      EXPECT_EQ(RunForCell(block, 24, &outer), expected(24));
      EXPECT_EQ(outer.status, kScriptFinished);
      EXPECT_EQ(levels.size(), 24u);
      EXPECT_EQ(RunningInterpreter, nullptr);
    }
    g_callHook = nullptr;
    FreeCompiledScript(block);
  }
  SetScriptFusionEnabled(true);
}

// A run with the result in the run's own cell gives what a cell of the
// caller's gets (a script run again by its own native, level within level,
// deeper than the interpreters kept, each level taking its result one way
// or the other), and takes and gives back the cell's handle as the caller's
// cell would: the same handles in the same order, the free lists left alike.
TEST_F(InterpreterTest, ARunsOwnResultCellActsAsTheCallersCell) {
  const char* const source =
      "int k, r;\n"
      "k = n * 5 % 9 + 2;\n"
      "if (n <= 0) {\n"
      "  return k;\n"
      "}\n"
      "r = CallHook(n - 1);\n"
      "return k * 3 + r - n;\n";
  auto expected = [](int32_t n) {
    int32_t v = 2;
    for (int32_t level = 1; level <= n; ++level) v = (level * 5 % 9 + 2) * 3 + v - level;
    return v;
  };
  for (bool fused : {true, false}) {
    SCOPED_TRACE(fused ? "fused" : "unfused");
    SetScriptFusionEnabled(fused);
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source, "int, int n", &size);
    ASSERT_NE(block, nullptr);
    g_callHook = [&](int32_t n) {
      ScriptCompletion inner;
      int32_t v = -5;
      if (n % 2) {
        const ScriptArg args[1] = {ScriptArg::Int(n)};
        inner = RunScriptToCompletion(block, args, 1, nullptr, &v);
      } else {
        v = RunForCell(block, n, &inner);
      }
      EXPECT_TRUE(inner.started);
      EXPECT_EQ(inner.status, kScriptFinished);
      return v;
    };
    for (int32_t depth : {0, 1, 23}) {
      const ScriptArg args[1] = {ScriptArg::Int(depth)};
      int32_t v = -5;
      const ScriptCompletion outer = RunScriptToCompletion(block, args, 1, "3", &v);
      EXPECT_TRUE(outer.started);
      EXPECT_EQ(outer.status, kScriptFinished);
      EXPECT_EQ(v, expected(depth)) << depth;
      EXPECT_EQ(RunningInterpreter, nullptr);
    }
    g_callHook = nullptr;

    // The handles: the caller's cell (an interpreter holding an int) and
    // the run's own, each from fresh lists, seen from inside the run.
    std::vector<uint16_t> seen[2];
    HandleFreeLists lists[2];
    std::vector<uint16_t> links[2];
    for (int way = 0; way < 2; ++way) {
      ResetHandles();
      g_callHook = [&](int32_t) {
        seen[way].push_back(LoadRef(RunningInterpreter->GetStack()->base).handle);
        seen[way].push_back(RunningInterpreter->GetStackHandle());
        return 0;
      };
      ScriptCompletion run;
      int32_t v = 0;
      if (way == 0) {
        v = RunForCell(block, 1, &run);
      } else {
        const ScriptArg args[1] = {ScriptArg::Int(1)};
        run = RunScriptToCompletion(block, args, 1, nullptr, &v);
      }
      EXPECT_EQ(run.status, kScriptFinished);
      EXPECT_EQ(v, 7 * 3 + 0 - 1);  // k = 7, the hook answering 0
      lists[way] = GetHandleFreeLists();
      for (uint16_t h = kFirstAsyncHandle; h < kFirstAsyncHandle + 4; ++h) links[way].push_back(GetHandleLink(h));
      links[way].push_back(GetHandleLink(kLastAsyncHandle));
    }
    g_callHook = nullptr;
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[1], (std::vector<uint16_t>{kFirstAsyncHandle, kFirstAsyncHandle + 1}));
    EXPECT_EQ(lists[1].firstFreeAsync, lists[0].firstFreeAsync);
    EXPECT_EQ(lists[1].lastFreeAsync, lists[0].lastFreeAsync);
    EXPECT_EQ(links[1], links[0]);
    FreeCompiledScript(block);
  }
  SetScriptFusionEnabled(true);
}

// What a run with its own result cell refuses or leaves: no start for a
// function whose return slot takes no reference (a void function, an int
// kept in the slot) or for arguments that do not fit, the result 0; a run
// that ends half way leaves what was stored before; arguments other than
// ints and references are checked and pushed as any others.
TEST_F(InterpreterTest, ARunsOwnResultCellRefusesWhatNoCellFits) {
  uint32_t size = 0;
  struct Row {
    const char* signature;
    const char* source;
    std::vector<ScriptArg> args;
    bool started;
    const char* error;
    int32_t result;
  };
  const Row rows[] = {
      {"int, int n", "return n + 1;\n", {ScriptArg::Int(4)}, true, nullptr, 5},
      {"void, int n", "Twice(n);\n", {ScriptArg::Int(4)}, false, ERR_BADPARAMS, 0},
      {"int OUT, int n", "return n + 1;\n", {ScriptArg::Int(4)}, false, ERR_BADPARAMS, 0},
      {"int, int n", "return n + 1;\n", {}, false, ERR_BADPARAMS, 0},
      {"int, int n", "return n + 1;\n", {ScriptArg::Int(4), ScriptArg::Int(5)}, false, ERR_BADPARAMS, 0},
      {"int, int n", "return n + 1;\n", {ScriptArg::Bool(true)}, false, ERR_BADPARAMS, 0},
      {"int, bool b, int n", "if (b) { return n * 3; }\nreturn n;\n", {ScriptArg::Bool(true), ScriptArg::Int(7)},
       true, nullptr, 21},
      {"int, str s, int n", "return n - 2;\n", {ScriptArg::Text("words"), ScriptArg::Int(7)}, true, nullptr, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.signature) + ": " + row.source);
    uint8_t* block = CompileScriptText(row.source, row.signature, &size);
    ASSERT_NE(block, nullptr);
    for (int go = 0; go < 2; ++go) {
      int32_t v = -7;
      const ScriptCompletion run =
          RunScriptToCompletion(block, row.args.data(), static_cast<uint32_t>(row.args.size()), nullptr, &v);
      EXPECT_EQ(run.started, row.started);
      EXPECT_EQ(run.error, row.error);
      EXPECT_EQ(v, row.result);
      if (row.started) {
        EXPECT_EQ(run.status, kScriptFinished);
      }
    }
    FreeCompiledScript(block);
  }
  // Stored, then stopped: the cell keeps the stored value.
  A a = Asm();
  a.Signature(kScriptInt | kScriptRefFlag, {}).StackSize(16);
  a.ConsA(host->PtrId(), 0).ConsI(77).Call(kBuiltinIntAssign).Call(A::Destroy(kScriptInt)).Call(kStop).End();
  const std::vector<uint8_t> fn = a.Build();
  int32_t v = -7;
  const ScriptCompletion run = RunScriptToCompletion(fn.data(), nullptr, 0, nullptr, &v);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.status, kScriptStopped);
  EXPECT_EQ(v, 77);
  EXPECT_FALSE(RunScriptToCompletion(nullptr, nullptr, 0, nullptr, &v).started);
  EXPECT_EQ(v, 0);
}

// Nested runs that end half way (an invalid opcode with a text on the
// stack, a stop, a latent call that is not done) report their own outcome
// and leave the script that ran them going: its status, error, result and
// instruction count are those of a run whose native runs nothing, and the
// interpreter that ran the failed script serves the next run clean.
TEST_F(InterpreterTest, NestedRunsThatEndHalfWayLeaveTheirCallerGoing) {
  A bad = Asm();
  bad.Signature(0, {kScriptInt}).StackSize(32).ConsV(A::Default(kScriptStr));
  bad.PushA(4).ConsS("left on the stack").Call(kBuiltinStrAssign).Byte(0x99).Byte(0).Byte(0).Byte(0).Byte(0).End();
  const std::vector<uint8_t> badFn = bad.Build();
  A stop = Asm();
  stop.Signature(0, {kScriptInt}).StackSize(16).Call(kStop).End();
  const std::vector<uint8_t> stopFn = stop.Build();
  A wait = Asm();
  wait.Signature(0, {kScriptInt}).StackSize(16).Latent(kForever).End();
  const std::vector<uint8_t> waitFn = wait.Build();
  const std::vector<uint8_t>* const inners[3] = {&badFn, &stopFn, &waitFn};

  uint32_t size = 0;
  uint8_t* caller = CompileScriptText(
      "int a, b, c;\n"
      "a = CallHook(0);\n"
      "b = CallHook(1) * 3 % 50;\n"
      "c = CallHook(2);\n"
      "return a * 10000 + b * 100 + c + n;\n",
      "int OUT, int n", &size);
  ASSERT_NE(caller, nullptr);

  struct Seen {
    bool started;
    uint8_t status;
    const char* error;
    bool callerRunning;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  bool nest = false;
  g_callHook = [&](int32_t which) {
    ScriptInterpreter* const running = RunningInterpreter;
    if (nest) {
      const ScriptArg args[1] = {ScriptArg::Int(which)};
      const ScriptCompletion run = RunScriptToCompletion(inners[which]->data(), args, 1);
      seen.push_back({run.started, run.status, run.error, RunningInterpreter == running});
    }
    return which + 11;
  };
  uint32_t counts[2] = {0, 0};
  for (bool nested : {false, true}) {
    nest = nested;
    ScriptInterpreter in(caller, {ScriptArg::Int(0), ScriptArg::Int(5)});
    counts[nested] = in.RunInterpreter(kScriptCompletionBudget, nullptr);
    EXPECT_EQ(in.GetStatus(), kScriptFinished);
    EXPECT_EQ(in.GetError(), nullptr);
    int32_t result = 0;
    EXPECT_EQ(in.GetFirstOutParam(&result, sizeof result), nullptr);
    EXPECT_EQ(result, 11 * 10000 + (12 * 3 % 50) * 100 + 13 + 5);
    EXPECT_EQ(RunningInterpreter, nullptr);
  }
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(seen, (std::vector<Seen>{{true, kScriptFailed, ERR_INVALID_COP, true},
                                     {true, kScriptStopped, nullptr, true},
                                     {true, kScriptRunning, nullptr, true}}));
  g_callHook = nullptr;

  // The next run to completion starts from a clean interpreter: its own
  // status, no error, the result in its cell.
  uint8_t* good = CompileScriptText("return n * 2;\n", "int, int n", &size);
  ASSERT_NE(good, nullptr);
  ScriptCompletion run;
  EXPECT_EQ(RunForCell(good, 21, &run), 42);
  EXPECT_EQ(run.status, kScriptFinished);
  EXPECT_EQ(run.error, nullptr);
  FreeCompiledScript(good);
  FreeCompiledScript(caller);
}

// What a run to completion with its own result cell left, twice in a row
// (the second on the interpreter the first left parked), and the handles
// every level saw from inside (the cell's, then the stack's) and the
// asynchronous free list after both.
struct CellRuns {
  struct One {
    bool started = false;
    uint8_t status = 0;
    const char* error = nullptr;
    int32_t value = 0;
    bool operator==(const One&) const = default;
  };
  One runs[2];
  std::vector<uint16_t> handles;
  int32_t firstFree = 0, lastFree = 0;
  std::vector<uint16_t> links;
  bool operator==(const CellRuns&) const = default;
};

// The ways a native runs a decision script: the plain run (the same code
// at an address the compiler never handed out, so no form is shared and no
// interpreter parked), the compiled block with ScriptArgs, and the compiled
// block with ints.
enum CellWay { kPlainWay, kArgsWay, kIntsWay };

CellRuns::One RunCellWay(CellWay way, const uint8_t* block, const uint8_t* plain, const std::vector<int32_t>& ints) {
  std::vector<ScriptArg> args;
  for (int32_t v : ints) args.push_back(ScriptArg::Int(v));
  CellRuns::One one;
  one.value = -9;
  ScriptCompletion run;
  const uint32_t count = static_cast<uint32_t>(ints.size());
  if (way == kPlainWay) run = RunScriptToCompletion(plain, args.data(), count, nullptr, &one.value);
  if (way == kArgsWay) run = RunScriptToCompletion(block, args.data(), count, nullptr, &one.value);
  if (way == kIntsWay) run = RunIntScriptToCompletion(block, ints.data(), count, nullptr, &one.value);
  one.started = run.started;
  one.status = run.status;
  one.error = run.error;
  return one;
}

// A run of ints on a kept interpreter parked on its compiled block gives
// what the plain run gives: results, script errors, stops, arguments the
// code does not take, nesting deeper than the kept interpreters, the same
// handles in the same order and the same free list, no string block kept
// once the block is freed; with fusion on and off.
TEST_F(InterpreterTest, ParkedAndIntRunsGiveWhatThePlainRunGives) {
  struct Row {
    const char* signature;
    const char* source;
    std::vector<int32_t> ints;
  };
  const Row rows[] = {
      {"int, int n, int b", "return CallHook(n) * 3 + b;\n", {0, 5}},
      {"int, int n, int b", "return CallHook(n) * 3 + b - n;\n", {20, 5}},
      {"int, int n, int b", "if (n == 0) {\n  return 100 / b;\n}\nreturn CallHook(n) + 1;\n", {2, 0}},
      {"int, int n, int b", "if (n == 0) {\n  Stop();\n  return 9;\n}\nreturn CallHook(n) * 2 + 1;\n", {3, 1}},
      {"int, int n, int b",
       "int i, k;\nstr t;\nfor (i = 0; i < b; i += 1) {\n  t = t + \"ab\";\n}\nk = CallHook(n);\nreturn k + i;\n",
       {2, 50}},
      {"int, int n, int b, int c, int d, int e, int f",
       "return CallHook(n) + b * 100000 + c * 10000 + d * 1000 + e * 100 + f * 10;\n", {1, 1, 2, 3, 4, 5, 6}},
      {"int, int n", "return n;\n", {1, 2}},
      {"int, int n, int b", "return n;\n", {1}},
      {"void, int n, int b", "Twice(n);\n", {1, 2}},
      {"int OUT, int n, int b", "return n;\n", {1, 2}},
      {"int, bool n, int b", "return b;\n", {1, 2}},
      {"int, str n, int b", "return b;\n", {1, 2}},
  };
  for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(fused ? "fused " : "unfused ") + row.signature + ": " + row.source);
      uint32_t size = 0;
      uint8_t* block = CompileScriptText(row.source, row.signature, &size);
      ASSERT_NE(block, nullptr);
      const std::vector<uint8_t> plain(block, block + size);
      CellRuns seen[3];
      for (CellWay way : {kPlainWay, kArgsWay, kIntsWay}) {
        CellRuns& r = seen[way];
        ResetHandles();
        g_callHook = [&](int32_t n) {
          r.handles.push_back(LoadRef(RunningInterpreter->GetStack()->base).handle);
          r.handles.push_back(RunningInterpreter->GetStackHandle());
          if (n <= 0) return 0;
          std::vector<int32_t> inner = row.ints;
          inner[0] = n - 1;
          const CellRuns::One one = RunCellWay(way, block, plain.data(), inner);
          return one.started && one.status == kScriptFinished && !one.error ? one.value : -one.value - 1000;
        };
        for (CellRuns::One& one : r.runs) one = RunCellWay(way, block, plain.data(), row.ints);
        g_callHook = nullptr;
        const HandleFreeLists lists = GetHandleFreeLists();
        r.firstFree = lists.firstFreeAsync;
        r.lastFree = lists.lastFreeAsync;
        for (int32_t h = lists.firstFreeAsync; r.links.size() < 200; h = GetHandleLink(static_cast<uint16_t>(h))) {
          r.links.push_back(static_cast<uint16_t>(h));
        }
        EXPECT_EQ(RunningInterpreter, nullptr);
      }
      EXPECT_EQ(seen[kArgsWay], seen[kPlainWay]);
      EXPECT_EQ(seen[kIntsWay], seen[kPlainWay]);
      FreeCompiledScript(block);
      EXPECT_EQ(ScriptStringsInUse(), stringsBefore);
    }
  }
  SetScriptFusionEnabled(true);
  // The first rows' plain outcomes, so that the ways cannot agree on a
  // wrong answer.
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(rows[3].source, rows[3].signature, &size);
  ASSERT_NE(block, nullptr);
  g_callHook = [&](int32_t n) {
    int32_t v = -9;
    const int32_t ints[2] = {n - 1, 1};
    const ScriptCompletion run = RunIntScriptToCompletion(block, ints, 2, nullptr, &v);
    return run.status == kScriptFinished ? v : -100 - run.status;
  };
  int32_t v = -9;
  const int32_t ints[2] = {3, 1};
  const ScriptCompletion run = RunIntScriptToCompletion(block, ints, 2, nullptr, &v);
  g_callHook = nullptr;
  EXPECT_EQ(run.status, kScriptFinished);
  EXPECT_EQ(v, ((-103 * 2 + 1) * 2 + 1) * 2 + 1);  // the innermost stopped
  FreeCompiledScript(block);
}

// A run of ints without a result has its cell all the same: the handles
// every level sees (the cell's, then the stack's), how each run ends and
// the free list after are those of the runs with a result, parked or not,
// nested deeper than the kept interpreters and with a stop inside.
TEST_F(InterpreterTest, IntRunsWithoutAResultRunAsRunsWithOne) {
  const char* const sources[] = {"return CallHook(n) * 3 + b;\n",
                                 "if (n == 0) {\n  Stop();\n  return 9;\n}\nreturn CallHook(n) * 2 + 1;\n"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source, "int, int n, int b", &size);
    ASSERT_NE(block, nullptr);
    CellRuns seen[2];
    for (bool withResult : {true, false}) {
      CellRuns& r = seen[withResult ? 1 : 0];
      ResetHandles();
      auto run = [&](int32_t n) {
        const int32_t ints[2] = {n, 5};
        int32_t v = 0;
        const ScriptCompletion done = RunIntScriptToCompletion(block, ints, 2, nullptr, withResult ? &v : nullptr);
        return CellRuns::One{done.started, done.status, done.error, 0};
      };
      g_callHook = [&](int32_t n) {
        r.handles.push_back(LoadRef(RunningInterpreter->GetStack()->base).handle);
        r.handles.push_back(RunningInterpreter->GetStackHandle());
        if (n > 0) run(n - 1);
        return n;
      };
      r.runs[0] = run(20);
      r.runs[1] = run(3);
      g_callHook = nullptr;
      const HandleFreeLists lists = GetHandleFreeLists();
      r.firstFree = lists.firstFreeAsync;
      r.lastFree = lists.lastFreeAsync;
      for (int32_t h = lists.firstFreeAsync; r.links.size() < 200; h = GetHandleLink(static_cast<uint16_t>(h))) {
        r.links.push_back(static_cast<uint16_t>(h));
      }
    }
    EXPECT_EQ(seen[0], seen[1]);
    // Every level that called the hook (21 and 4 levels, the stopped
    // innermost ones none) saw a cell of its own.
    ASSERT_EQ(seen[0].handles.size(), source == sources[0] ? 2u * 25u : 2u * 23u);
    EXPECT_NE(seen[0].handles[0], kNoHandle);
    EXPECT_NE(seen[0].handles[0], seen[0].handles[1]);
    FreeCompiledScript(block);
  }
}

// A parked int run names its cell's and its stack's handles without taking
// them, and takes them before anything could look them up: a native called
// at once or after fused statements, a zero divisor's stepped instruction,
// a nested run of the same block (which must not name them again). What a
// native finds through the handle table (the objects, the cell's value, an
// argument read through a reference into the stack), the results and the
// free list are those of the plain run, in every one of three runs in a row
// (the first attaches, the next two run parked); and a script that needs
// none of it ends with the list as taking and giving back the pair leaves it.
TEST_F(InterpreterTest, ParkedRunsTakeTheirHandlesBeforeAnythingLooksThemUp) {
  struct Row {
    const char* source;
    std::vector<int32_t> ints;
  };
  const Row rows[] = {
      {"return CallHook(n) + b;\n", {0, 5}},
      {"int k;\nk = b * 3 + n;\nif (k > 4) {\n  k = k - 1;\n}\nreturn CallHook(n) + k;\n", {1, 5}},
      {"return CallHook(n) + CallHook(b);\n", {2, 0}},
      {"if (n < b) {\n  return 100 / (b - b);\n}\nreturn CallHook(n - 1) * 2;\n", {0, 1}},
      {"if (n < b) {\n  return 100 / (b - b);\n}\nreturn CallHook(n - 1) * 2;\n", {3, 1}},
      {"int k;\nk = n * 7 - b;\nif (k < 10) {\n  k = 10;\n}\nreturn k;\n", {4, 2}},
  };
  struct Seen {
    std::vector<int32_t> looked;  // per native call: what the table gave
    CellRuns::One runs[3];
    int32_t firstFree = 0, lastFree = 0;
    std::vector<uint16_t> links;
    bool operator==(const Seen&) const = default;
  };
  for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(fused ? "fused: " : "unfused: ") + row.source);
      uint32_t size = 0;
      uint8_t* block = CompileScriptText(row.source, "int, int n, int b", &size);
      ASSERT_NE(block, nullptr);
      const std::vector<uint8_t> plain(block, block + size);
      Seen seen[3];
      for (CellWay way : {kPlainWay, kArgsWay, kIntsWay}) {
        Seen& r = seen[way];
        ResetHandles();
        g_callHook = [&](int32_t n) {
          ScriptStack* const st = RunningInterpreter->GetStack();
          const ScriptRef cell = LoadRef(st->base);
          const uint16_t own = RunningInterpreter->GetStackHandle();
          r.looked.push_back(cell.handle);
          r.looked.push_back(own);
          r.looked.push_back(GetObjectByHandle(cell.handle) != nullptr);
          r.looked.push_back(GetObjectByHandle(own) != nullptr);
          const uint8_t* const cellAt = ResolveScriptRef(cell, 4);
          r.looked.push_back(cellAt ? static_cast<int32_t>(GetLE32(cellAt)) : -99);
          // The second parameter (b), after the return slot and n.
          const uint8_t* const bAt = ResolveScriptRef(ScriptRef{own, kScriptRefSize + 4}, 4);
          r.looked.push_back(bAt ? static_cast<int32_t>(GetLE32(bAt)) : -99);
          if (n <= 0) return 1;
          std::vector<int32_t> inner = row.ints;
          inner[0] = n - 1;
          const CellRuns::One one = RunCellWay(way, block, plain.data(), inner);
          return one.started && one.status == kScriptFinished && !one.error ? one.value + 10 : -one.value - 1000;
        };
        for (CellRuns::One& one : r.runs) one = RunCellWay(way, block, plain.data(), row.ints);
        g_callHook = nullptr;
        const HandleFreeLists lists = GetHandleFreeLists();
        r.firstFree = lists.firstFreeAsync;
        r.lastFree = lists.lastFreeAsync;
        for (int32_t h = lists.firstFreeAsync; r.links.size() < 64; h = GetHandleLink(static_cast<uint16_t>(h))) {
          r.links.push_back(static_cast<uint16_t>(h));
        }
      }
      EXPECT_EQ(seen[kArgsWay], seen[kPlainWay]);
      EXPECT_EQ(seen[kIntsWay], seen[kPlainWay]);
      // The plain run found every handle in the table and the argument
      // through its stack's handle.
      for (size_t k = 0; k + 5 < seen[kPlainWay].looked.size(); k += 6) {
        EXPECT_EQ(seen[kPlainWay].looked[k + 2], 1);
        EXPECT_EQ(seen[kPlainWay].looked[k + 3], 1);
        EXPECT_NE(seen[kPlainWay].looked[k + 5], -99);
      }
      FreeCompiledScript(block);
    }
  }
  SetScriptFusionEnabled(true);
}

// The same for a run of ScriptArgs of other plain kinds behind the cell (a
// point, a reference, ints), as the opponent's point natives run their
// scripts: parked runs give what the plain run gives, the natives find the
// handles in the table, and a run whose arguments are not all plain (a
// text) or of the wrong kind goes the general way with the same outcome.
TEST_F(InterpreterTest, ParkedRunsOfPointArgumentsGiveWhatThePlainRunGives) {
  struct Row {
    const char* signature;
    const char* source;
    std::vector<ScriptArg> args;
    // The first run's arguments when not `args`: a run of fitting ones
    // parks the interpreter, then `args` meet it parked.
    std::vector<ScriptArg> first = {};
  };
  const Row rows[] = {
      {"int, point p, int n", "return p.x * 1000 + p.y + n;\n", {ScriptArg::Point(12, 34), ScriptArg::Int(5)}},
      {"int, point p, int n",
       "point q;\nq = p + Point(n, -n);\nif (q.x < 0) {\n  q = Point(0, q.y);\n}\nreturn CallHook(q.x) + q.y;\n",
       {ScriptArg::Point(-3, 40), ScriptArg::Int(2)}},
      {"int, point p, point q, int r", "if (Dist(p, q) > r) {\n  return 0;\n}\nreturn r - Dist(p, q);\n",
       {ScriptArg::Point(10, 10), ScriptArg::Point(13, 14), ScriptArg::Int(9)}},
      {"int, point p, int n", "return CallHook(n) + p.y;\n", {ScriptArg::Point(1, 2), ScriptArg::Int(3)}},
      // Not all plain or not of the parameter's kind: the general way.
      {"int, point p, int n", "return p.x + n;\n", {ScriptArg::Int(1), ScriptArg::Int(2)},
       {ScriptArg::Point(1, 1), ScriptArg::Int(2)}},
      {"int, point p, int n", "return p.x + n;\n", {ScriptArg::Point(1, 1), ScriptArg::Int(2), ScriptArg::Int(3)},
       {ScriptArg::Point(1, 1), ScriptArg::Int(2)}},
      {"int, point p, int n", "return p.x + n;\n", {ScriptArg::Point(1, 1)},
       {ScriptArg::Point(1, 1), ScriptArg::Int(2)}},
      {"int, str t, int n", "return CallHook(n) + 1;\n", {ScriptArg::Text("abc"), ScriptArg::Int(2)}},
  };
  struct Seen {
    std::vector<int32_t> looked;
    CellRuns::One runs[3];
    int32_t firstFree = 0, lastFree = 0;
    bool operator==(const Seen&) const = default;
  };
  for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(fused ? "fused: " : "unfused: ") + row.source);
      uint32_t size = 0;
      uint8_t* block = CompileScriptText(row.source, row.signature, &size);
      ASSERT_NE(block, nullptr);
      const std::vector<uint8_t> plain(block, block + size);
      Seen seen[2];
      for (int way = 0; way < 2; ++way) {
        Seen& r = seen[way];
        ResetHandles();
        g_callHook = [&](int32_t n) {
          const ScriptRef cell = LoadRef(RunningInterpreter->GetStack()->base);
          const uint16_t own = RunningInterpreter->GetStackHandle();
          r.looked.push_back(GetObjectByHandle(cell.handle) != nullptr);
          r.looked.push_back(GetObjectByHandle(own) != nullptr);
          const uint8_t* const p = ResolveScriptRef(ScriptRef{own, kScriptRefSize}, 4);
          r.looked.push_back(p ? static_cast<int32_t>(GetLE32(p)) : -99);
          return n * 2;
        };
        for (CellRuns::One& one : r.runs) {
          one.value = -9;
          const uint8_t* const code = way == 0 ? plain.data() : block;
          const std::vector<ScriptArg>& args = &one == r.runs && !row.first.empty() ? row.first : row.args;
          const ScriptCompletion run =
              RunScriptToCompletion(code, args.data(), static_cast<uint32_t>(args.size()), nullptr, &one.value);
          one.started = run.started;
          one.status = run.status;
          one.error = run.error;
        }
        g_callHook = nullptr;
        const HandleFreeLists lists = GetHandleFreeLists();
        r.firstFree = lists.firstFreeAsync;
        r.lastFree = lists.lastFreeAsync;
      }
      EXPECT_EQ(seen[1], seen[0]);
      for (int32_t v : seen[0].looked) EXPECT_NE(v, -99);
      FreeCompiledScript(block);
    }
  }
  SetScriptFusionEnabled(true);
}

// Every number of int arguments a compiled function can take (0 to 16)
// reaches its parameters in order through the int run, twice (the second
// on the interpreter the first left parked), as through the run of
// ScriptArgs.
TEST_F(InterpreterTest, IntRunsPassEveryArgumentCountInOrder) {
  for (uint32_t count = 0; count <= 16; ++count) {
    SCOPED_TRACE("ints: " + std::to_string(count));
    std::string signature = "int";
    std::string source = "return 7";
    std::vector<int32_t> ints;
    std::vector<ScriptArg> args;
    int32_t expected = 7;
    for (uint32_t k = 0; k < count; ++k) {
      signature += ", int a" + std::to_string(k);
      source += " + a" + std::to_string(k) + " * " + std::to_string(k + 1);
      const int32_t v = static_cast<int32_t>(1000 * (k + 1) + 3 * k + 1);
      ints.push_back(v);
      args.push_back(ScriptArg::Int(v));
      expected += v * static_cast<int32_t>(k + 1);
    }
    source += ";\n";
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source.c_str(), signature.c_str(), &size);
    ASSERT_NE(block, nullptr) << source;
    for (int round = 0; round < 2; ++round) {
      int32_t byInts = -1, byArgs = -1;
      const ScriptCompletion a = RunIntScriptToCompletion(block, ints.data(), count, nullptr, &byInts);
      const ScriptCompletion b = RunScriptToCompletion(block, args.data(), count, nullptr, &byArgs);
      EXPECT_TRUE(a.started && a.status == kScriptFinished && !a.error) << round;
      EXPECT_TRUE(b.started && b.status == kScriptFinished && !b.error) << round;
      EXPECT_EQ(byInts, expected) << round;
      EXPECT_EQ(byArgs, expected) << round;
    }
    FreeCompiledScript(block);
  }
}

// A run of ints on a kept interpreter parked on its block starts as a new
// interpreter does, whatever the runs before it left: every local zero and
// the whole stack as a native sees it (a stack inside the first 64 bytes,
// one past them, one too long to be kept inside; an earlier run having
// called the native deeper), the context of this run alone, the same
// handles and the same free list as the plain run, with a result or
// without; fused and not.
TEST_F(InterpreterTest, ParkedIntRunsStartAsNewInterpretersDo) {
  for (int pad : {0, 20, 50}) {
   for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    std::string source;
    for (int k = 0; k < pad; ++k) source += "int p" + std::to_string(k) + ";\n";
    source += "int last, r;\nr = last;\nlast = n * 3 + 1;\n";
    if (pad) source += "p" + std::to_string(pad - 1) + " = n;\nr = r + p0;\n";
    source += "if (n == 5) {\n  return r + n * (n + n * (n + n * (n + CallHook(n)))) - 1395;\n}\n";
    source += "return r + CallHook(n);\n";
    SCOPED_TRACE(std::string(fused ? "fused\n" : "unfused\n") + source);
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source.c_str(), "int, int n", &size);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> plain(block, block + size);
    struct Seen {
      std::vector<std::string> contexts;
      std::vector<uint16_t> handles;
      std::vector<int32_t> values;
      std::vector<std::vector<uint8_t>> stacks;
      int32_t firstFree = 0, lastFree = 0;
      bool operator==(const Seen&) const = default;
    };
    Seen seen[2];
    for (int way = 0; way < 2; ++way) {
      Seen& w = seen[way];
      ResetHandles();
      g_callHook = [&](int32_t n) {
        const char* context = RunningInterpreter->GetContext();
        w.contexts.push_back(context ? context : "(none)");
        w.handles.push_back(LoadRef(RunningInterpreter->GetStack()->base).handle);
        w.handles.push_back(RunningInterpreter->GetStackHandle());
        const ScriptStack* const stack = RunningInterpreter->GetStack();
        w.stacks.emplace_back(stack->base, stack->end);
        return n;
      };
      for (int32_t n : {5, 6, 7, 8}) {
        const char* const context = n % 2 ? "3" : nullptr;
        int32_t v = -9;
        int32_t* const result = n == 8 ? nullptr : &v;
        const ScriptArg arg = ScriptArg::Int(n);
        int32_t unread = -9;  // the plain run needs a cell of the caller's
        const ScriptCompletion run = way == 0
                                         ? RunScriptToCompletion(plain.data(), &arg, 1, context, result ? result : &unread)
                                         : RunIntScriptToCompletion(block, &n, 1, context, result);
        EXPECT_EQ(run.status, kScriptFinished);
        EXPECT_EQ(run.error, nullptr);
        w.values.push_back(v);
      }
      g_callHook = nullptr;
      const HandleFreeLists lists = GetHandleFreeLists();
      w.firstFree = lists.firstFreeAsync;
      w.lastFree = lists.lastFreeAsync;
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[0].values, (std::vector<int32_t>{5, 6, 7, -9}));
    EXPECT_EQ(seen[0].contexts, (std::vector<std::string>{"3", "(none)", "3", "(none)"}));
    FreeCompiledScript(block);
   }
  }
  SetScriptFusionEnabled(true);
}

// An int stored through a reference (a return into the run's result cell,
// an assignment through an int* parameter) lands where the native
// assignment puts it, fused as unfused: in the running interpreter's own
// cell, in an outer run's cell handed to a nested run (not the nested
// run's own cell), and nowhere for a null reference, with or without a
// cell of its own.
TEST_F(InterpreterTest, StoresThroughReferencesLandAsTheNativeStoresThem) {
  struct Outcome {
    bool started = false;
    uint8_t status = 0;
    const char* error = nullptr;
    int32_t value = 0;
    int32_t outerCell = 0;  // the outer run's cell as the nested store left it
    bool operator==(const Outcome&) const = default;
  };
  uint32_t size = 0;
  uint8_t* const returns = CompileScriptText("if (n > 2) {\n  return n * 3;\n}\nreturn n - 1;\n", "int, int n", &size);
  uint8_t* const storesVoid = CompileScriptText("p = 5;\n", "void, int* p", &size);
  uint8_t* const storesInt = CompileScriptText("p = 5;\nreturn 1;\n", "int, int* p", &size);
  uint8_t* const inner = CompileScriptText("p = k;\nreturn k * 2;\n", "int, int* p, int k", &size);
  uint8_t* const outer = CompileScriptText("return CallHook(n) + 1;\n", "int, int n", &size);
  ASSERT_TRUE(returns && storesVoid && storesInt && inner && outer);
  // The value is read after the run (an argument could be read before).
  auto outcome = [](const ScriptCompletion& run, const int32_t* value) {
    Outcome o;
    o.started = run.started;
    o.status = run.status;
    o.error = run.error;
    o.value = value ? *value : 0;
    return o;
  };
  Outcome seen[2][5];
  for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    Outcome* const o = seen[fused ? 0 : 1];
    int32_t v = -9;
    for (int32_t n : {7, 1}) {
      v = -9;
      o[n == 7 ? 0 : 1] = outcome(RunIntScriptToCompletion(returns, &n, 1, nullptr, &v), &v);
    }
    const ScriptArg nullRef = ScriptArg::Ref(ScriptRef());
    o[2] = outcome(RunScriptToCompletion(storesVoid, &nullRef, 1), nullptr);
    v = -9;
    o[3] = outcome(RunScriptToCompletion(storesInt, &nullRef, 1, nullptr, &v), &v);
    // The outer run's cell, given to a nested run that has a cell of its own.
    int32_t outerCell = -9;
    g_callHook = [&](int32_t n) {
      const ScriptRef cell = LoadRef(RunningInterpreter->GetStack()->base);
      const ScriptArg args[2] = {ScriptArg::Ref(cell), ScriptArg::Int(n)};
      int32_t r = -9;
      const ScriptCompletion run = RunScriptToCompletion(inner, args, 2, nullptr, &r);
      const uint8_t* const at = ResolveScriptRef(cell, 4);
      outerCell = at ? static_cast<int32_t>(GetLE32(at)) : -99;
      return run.status == kScriptFinished && !run.error ? r : -1000;
    };
    int32_t n = 8;
    v = -9;
    o[4] = outcome(RunIntScriptToCompletion(outer, &n, 1, nullptr, &v), &v);
    o[4].outerCell = outerCell;
    g_callHook = nullptr;
  }
  SetScriptFusionEnabled(true);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(seen[0][k], seen[1][k]) << "case " << k;
  EXPECT_EQ(seen[0][0].value, 21);
  EXPECT_EQ(seen[0][1].value, 0);
  // A store through a null reference stores nothing and the run goes on.
  EXPECT_EQ(seen[0][2].status, kScriptFinished);
  EXPECT_EQ(seen[0][3].status, kScriptFinished);
  EXPECT_EQ(seen[0][3].value, 1);
  EXPECT_EQ(seen[0][4].status, kScriptFinished);
  EXPECT_EQ(seen[0][4].outerCell, 8);
  EXPECT_EQ(seen[0][4].value, 17);
  for (uint8_t* block : {returns, storesVoid, storesInt, inner, outer}) FreeCompiledScript(block);
}

// A kept interpreter parked on a block lets the block's prepared form go
// when the block is forgotten or its form is made again (its string blocks
// with it), runs again after the host is set up anew, and runs other code
// written over the block without telling with that code's own form.
TEST_F(InterpreterTest, AParkedRunLetsItsFormGoWithItsBlock) {
  const char* const source = "str t;\nt = \"parked\" + n;\nif (n > 0) {\n  return CallHook(n - 1);\n}\nreturn n + 1;\n";
  g_callHook = [](int32_t n) { return n; };
  auto run = [](const uint8_t* block, int32_t n) {
    int32_t v = -9;
    const ScriptCompletion done = RunIntScriptToCompletion(block, &n, 1, nullptr, &v);
    EXPECT_EQ(done.status, kScriptFinished);
    return v;
  };
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(source, "int, int n", &size);
  ASSERT_NE(block, nullptr);
  // One level parked, then two (the hook running the block again).
  EXPECT_EQ(run(block, 0), 1);
  const uint32_t oneForm = ScriptStringsInUse();
  EXPECT_GT(oneForm, stringsBefore);
  g_callHook = [&](int32_t n) { return run(block, n) * 10; };
  EXPECT_EQ(run(block, 1), 10);
  EXPECT_EQ(ScriptStringsInUse(), oneForm);
  FreeCompiledScript(block);
  EXPECT_EQ(ScriptStringsInUse(), stringsBefore) << "the parked runs kept the forgotten block's form";

  // Both levels parked, then the form made again at the outer level only.
  block = CompileScriptText(source, "int, int n", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(run(block, 1), 10);
  SetScriptFusionEnabled(false);
  g_callHook = [](int32_t n) { return n; };
  EXPECT_EQ(run(block, 0), 1);
  EXPECT_EQ(ScriptStringsInUse(), oneForm) << "the inner level kept the form made before";
  SetScriptFusionEnabled(true);
  FreeCompiledScript(block);
  EXPECT_EQ(ScriptStringsInUse(), stringsBefore);

  // A block run parked, then again after the host is set up anew.
  block = CompileScriptText("return Twice(n) + 1;\n", "int, int n", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(run(block, 4), 9);
  static const ScriptRegistration routines[] = {RegisterTestNatives};
  ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
  EXPECT_EQ(run(block, 5), 11);
  FreeCompiledScript(block);

  // Other code written over a parked block without telling.
  uint8_t* a = CompileScriptText("return n * 3;\n", "int, int n", &size);
  uint32_t sizeB = 0;
  uint8_t* b = CompileScriptText("int k;\nk = n + 4;\nreturn k * 5;\n", "int, int n", &sizeB);
  ASSERT_TRUE(a && b);
  std::vector<uint8_t> place(std::max(size, sizeB));
  std::memcpy(place.data(), a, size);
  NoteCompiledScriptBlock(place.data());
  EXPECT_EQ(run(place.data(), 7), 21);
  EXPECT_EQ(run(place.data(), 8), 24);
  std::memcpy(place.data(), b, sizeB);
  EXPECT_EQ(run(place.data(), 7), 55);
  ForgetCompiledScriptBlock(place.data());
  g_callHook = nullptr;
  FreeCompiledScript(a);
  FreeCompiledScript(b);
}

// Runs to completion of a compiled block reuse what an earlier run of the
// block prepared, and only while it is that block's: a block forgotten and
// another one noted at the same address runs its own code.
TEST_F(InterpreterTest, ARunToCompletionRunsTheBlockNowAtItsAddress) {
  uint32_t sizes[2] = {0, 0};
  uint8_t* const compiled[2] = {CompileScriptText("return n * 2;\n", "int, int n", &sizes[0]),
                                CompileScriptText("return n + 1000;\n", "int, int n", &sizes[1])};
  ASSERT_NE(compiled[0], nullptr);
  ASSERT_NE(compiled[1], nullptr);
  std::vector<uint8_t> place(std::max(sizes[0], sizes[1]));
  for (int round = 0; round < 2; ++round) {
    for (int which : {0, 1, 0}) {
      std::memcpy(place.data(), compiled[which], sizes[which]);
      NoteCompiledScriptBlock(place.data());
      for (int32_t n : {5, 6}) {
        ScriptCompletion run;
        EXPECT_EQ(RunForCell(place.data(), n, &run), which == 0 ? n * 2 : n + 1000) << which;
        EXPECT_EQ(run.status, kScriptFinished);
      }
      ForgetCompiledScriptBlock(place.data());
    }
  }
  FreeCompiledScript(compiled[0]);
  FreeCompiledScript(compiled[1]);
}

// A run of ints on a kept interpreter parked on a block runs the form the
// block holds now: another block noted at the address with the same header
// runs its own code, and a run after fusion is switched runs a form made
// under the switch (the groups a native sees on its interpreter).
TEST_F(InterpreterTest, AParkedIntRunRunsTheFormItsBlockHoldsNow) {
  uint32_t sizes[2] = {0, 0};
  uint8_t* const compiled[2] = {CompileScriptText("return n * 2 + CallHook(n);\n", "int, int n", &sizes[0]),
                                CompileScriptText("return n + 1000 + CallHook(n);\n", "int, int n", &sizes[1])};
  ASSERT_NE(compiled[0], nullptr);
  ASSERT_NE(compiled[1], nullptr);
  ASSERT_EQ(sizes[0], sizes[1]);
  ASSERT_EQ(std::memcmp(compiled[0], compiled[1], kScriptHeaderSize), 0) << "the rows need blocks of one header";
  size_t groups = 0;
  g_callHook = [&](int32_t) {
    groups = RunningInterpreter->GetGroups().size();
    return 0;
  };
  auto run = [](const uint8_t* block, int32_t n) {
    int32_t v = -9;
    const ScriptCompletion done = RunIntScriptToCompletion(block, &n, 1, nullptr, &v);
    EXPECT_EQ(done.status, kScriptFinished);
    return v;
  };
  std::vector<uint8_t> place(sizes[0]);
  for (int which : {0, 1, 0}) {
    std::memcpy(place.data(), compiled[which], sizes[which]);
    NoteCompiledScriptBlock(place.data());
    for (int32_t n : {5, 6}) EXPECT_EQ(run(place.data(), n), which == 0 ? n * 2 : n + 1000) << which;
    ForgetCompiledScriptBlock(place.data());
  }
  EXPECT_EQ(run(compiled[0], 3), 6);
  EXPECT_GT(groups, 0u);
  SetScriptFusionEnabled(false);
  EXPECT_EQ(run(compiled[0], 4), 8);
  EXPECT_EQ(groups, 0u) << "the parked fused form ran with fusion off";
  SetScriptFusionEnabled(true);
  EXPECT_EQ(run(compiled[0], 5), 10);
  EXPECT_GT(groups, 0u);
  g_callHook = nullptr;
  FreeCompiledScript(compiled[0]);
  FreeCompiledScript(compiled[1]);
}

// A run to completion of `code` with the one int argument `n`, its result
// in *v: through the int list or through the argument list.
ScriptCompletion RunWithOneInt(const uint8_t* code, bool ints, int32_t n, int32_t* v) {
  if (ints) return RunIntScriptToCompletion(code, &n, 1, nullptr, v);
  const ScriptArg arg = ScriptArg::Int(n);
  return RunScriptToCompletion(code, &arg, 1, nullptr, v);
}

// A parked run of a block whose header bytes were written over in place
// without telling runs as a run of those bytes on code no block shares:
// each header byte changed in turn (the fields the form was made from:
// sizes, types, the parameter count at its end), through the ints and the
// ScriptArg ways in, the outcome is that of the plain run, never the
// parked form's.
TEST_F(InterpreterTest, AParkedRunOfAHeaderWrittenOverRunsAsThePlainRun) {
  uint32_t size = 0;
  uint8_t* const block = CompileScriptText("return n * 2 + CallHook(n);\n", "int, int n", &size);
  ASSERT_NE(block, nullptr);
  int32_t seenStack = -1;
  g_callHook = [&](int32_t) {
    seenStack = RunningInterpreter->GetStackSize();
    return 0;
  };
  struct Outcome {
    bool started;
    uint8_t status;
    std::string error;
    int32_t value;
    int32_t stack;
  };
  auto run = [&](const uint8_t* code, bool ints, int32_t n) {
    int32_t v = -9;
    seenStack = -1;
    const ScriptCompletion done = RunWithOneInt(code, ints, n, &v);
    return Outcome{done.started, done.status, done.error ? done.error : "", v, seenStack};
  };
  // Room past the code, so that a code size made larger (its low byte
  // changed; its higher ones are left) reads only zeros.
  std::vector<uint8_t> place(size + 256, 0), plain(size + 256, 0);
  for (bool ints : {true, false}) {
    for (uint32_t at = 0; at < kScriptHeaderSize; ++at) {
      if (at >= 11 && at <= 13) continue;
      for (uint8_t flip : {0x01, 0x10}) {
        std::memcpy(place.data(), block, size);
        NoteCompiledScriptBlock(place.data());
        ASSERT_EQ(run(place.data(), ints, 4).value, 8);
        ASSERT_EQ(run(place.data(), ints, 5).value, 10);  // parked on the block's form
        place[at] ^= flip;
        std::memcpy(plain.data(), place.data(), place.size());
        const Outcome parked = run(place.data(), ints, 6);
        const Outcome fresh = run(plain.data(), ints, 6);
        const std::string row = (ints ? "ints, byte " : "args, byte ") + std::to_string(at) + " ^ " +
                                std::to_string(flip);
        EXPECT_EQ(parked.started, fresh.started) << row;
        EXPECT_EQ(parked.status, fresh.status) << row;
        EXPECT_EQ(parked.error, fresh.error) << row;
        EXPECT_EQ(parked.value, fresh.value) << row;
        EXPECT_EQ(parked.stack, fresh.stack) << row;
        ForgetCompiledScriptBlock(place.data());
      }
    }
  }
  g_callHook = nullptr;
  FreeCompiledScript(block);
}

// A run parked after a stopped one starts clean: each run of a block through
// a kept interpreter (stopped or not, one after the other) ends as the same
// run of code no block shares, through the ints and the ScriptArg ways in.
TEST_F(InterpreterTest, AParkedRunAfterAStoppedOneEndsAsThePlainRun) {
  uint32_t size = 0;
  uint8_t* const block =
      CompileScriptText("if (n == 0) {\n  Stop();\n}\nreturn 100 / n + CallHook(n);\n", "int, int n", &size);
  ASSERT_NE(block, nullptr);
  // What a native sees of the run while it runs.
  int seenStatus = -1;
  std::string seenError;
  g_callHook = [&](int32_t) {
    seenStatus = RunningInterpreter->GetStatus();
    seenError = RunningInterpreter->GetError() ? RunningInterpreter->GetError() : "";
    return 1;
  };
  std::vector<uint8_t> plain(block, block + size);
  struct Outcome {
    bool started;
    uint8_t status;
    std::string error;
    int32_t value;
    int runningStatus;
    std::string runningError;
    bool operator==(const Outcome& o) const {
      return started == o.started && status == o.status && error == o.error && value == o.value &&
             runningStatus == o.runningStatus && runningError == o.runningError;
    }
  };
  auto run = [&](const uint8_t* code, bool ints, int32_t n) {
    int32_t v = -9;
    seenStatus = -1;
    seenError = "-";
    const ScriptCompletion done = RunWithOneInt(code, ints, n, &v);
    return Outcome{done.started, done.status, done.error ? done.error : "", v, seenStatus, seenError};
  };
  const int32_t rows[] = {5, 0, 4, 0, 0, 3, 25};
  for (bool ints : {true, false}) {
    // The block's runs one after the other (each but the first on the
    // interpreter the one before parked), then the plain ones.
    std::vector<Outcome> parkedRuns;
    for (int32_t n : rows) parkedRuns.push_back(run(block, ints, n));
    bool stopped = false;
    for (size_t i = 0; i < std::size(rows); ++i) {
      const int32_t n = rows[i];
      const Outcome& parked = parkedRuns[i];
      const Outcome fresh = run(plain.data(), ints, n);
      EXPECT_TRUE(parked == fresh) << (ints ? "ints, n " : "args, n ") << n << ": status " << int(parked.status)
                                   << " / " << int(fresh.status) << ", error '" << parked.error << "' / '"
                                   << fresh.error << "', value " << parked.value << " / " << fresh.value
                                   << ", seen running " << parked.runningStatus << " / " << fresh.runningStatus;
      stopped |= fresh.status == kScriptStopped;
      if (n) {
        EXPECT_EQ(parked.value, 100 / n + 1);
      }
    }
    EXPECT_TRUE(stopped) << "the rows need a stopped run";
  }
  g_callHook = nullptr;
  FreeCompiledScript(block);
}

// A parked run that calls no native (ending inside an atomic section, after
// a division by zero or at a plain return) parks for the next run as a run that
// called one does: a native of the next run sees what it sees in the plain
// run (the atomic section, line, latent call, context, status and error),
// on both parked ways, with and without a context, one run after another.
TEST_F(InterpreterTest, AParkedRunWithoutANativeParksAsOneWithANative) {
  const char* const source =
      "int k;\n"
      "if (n > 10) {\n  return n - 10;\n}\n"
      "if (n > 0) {\n  [\n    k = n * 2;\n    return k + 1;\n  ]\n}\n"
      "if (n < 0) {\n  k = 7 / (n + 1);\n  return k;\n}\n"
      "return CallHook(n) + k;\n";
  uint32_t size = 0;
  uint8_t* const block = CompileScriptText(source, "int, int n", &size);
  ASSERT_NE(block, nullptr);
  const std::vector<uint8_t> plain(block, block + size);
  struct Seen {
    int atomic, line, lastIp, status;
    std::string context, error;
    bool operator==(const Seen&) const = default;
  };
  struct Outcome {
    bool started;
    uint8_t status;
    std::string error;
    int32_t value;
    std::vector<Seen> seen;
    bool operator==(const Outcome&) const = default;
  };
  std::vector<Seen> seen;
  g_callHook = [&](int32_t) {
    const ScriptInterpreter* const in = RunningInterpreter;
    const char* const context = in->GetContext();
    seen.push_back({in->GetAtomicSection(), in->GetSrcLine(), in->GetLastIPOffset(), in->GetStatus(),
                    context ? context : "(none)", in->GetError() ? in->GetError() : ""});
    return 1;
  };
  // Runs with a native only at 0; the others end in the atomic section
  // (1 .. 10), after the division by zero (-1) or at a plain return.
  const int32_t rows[] = {3, 0, 0, -1, 0, 12, 0, 5, 4, 0, -3, 0};
  for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    for (bool ints : {true, false}) {
      auto run = [&](const uint8_t* code, int32_t n, const char* context) {
        int32_t v = -9;
        seen.clear();
        ScriptCompletion done;
        if (ints) {
          done = RunIntScriptToCompletion(code, &n, 1, context, &v);
        } else {
          const ScriptArg arg = ScriptArg::Int(n);
          done = RunScriptToCompletion(code, &arg, 1, context, &v);
        }
        return Outcome{done.started, done.status, done.error ? done.error : "", v, seen};
      };
      std::vector<Outcome> parked, fresh;
      for (size_t i = 0; i < std::size(rows); ++i) {
        parked.push_back(run(block, rows[i], i % 3 ? "4" : nullptr));
      }
      for (size_t i = 0; i < std::size(rows); ++i) {
        fresh.push_back(run(plain.data(), rows[i], i % 3 ? "4" : nullptr));
      }
      for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string(fused ? "fused" : "unfused") + (ints ? ", ints" : ", args") + ", row " +
                     std::to_string(i));
        EXPECT_TRUE(parked[i] == fresh[i]) << "status " << int(parked[i].status) << " / " << int(fresh[i].status)
                                           << ", value " << parked[i].value << " / " << fresh[i].value;
        if (rows[i] == 0) {
          ASSERT_EQ(parked[i].seen.size(), 1u);
          EXPECT_EQ(parked[i].seen[0].atomic, 0);
          EXPECT_EQ(parked[i].seen[0].lastIp, -1);
          EXPECT_EQ(parked[i].seen[0].context, i % 3 ? "4" : "(none)");
        }
      }
      EXPECT_EQ(fresh[0].value, 7);
      EXPECT_EQ(fresh[1].value, 1);
      EXPECT_EQ(fresh[5].value, 2);
    }
  }
  SetScriptFusionEnabled(true);
  g_callHook = nullptr;
  FreeCompiledScript(block);
}

TEST_F(InterpreterTest, ArgumentsAreCheckedAgainstTheParameterTypes) {
  A a = Asm();
  a.Signature(0, {kScriptInt, kScriptStr, kScriptPstr, kScriptPoint, kScriptInt | kScriptRefFlag}).StackSize(300);
  a.End();
  std::vector<uint8_t> fn = a.Build();
  const ScriptRef ref{kScriptNullHandle, 0};
  ScriptInterpreter good(fn.data(), {ScriptArg::Int(1), ScriptArg::Text("s"), ScriptArg::Text("p"),
                                     ScriptArg::Point(1, 2), ScriptArg::Ref(ref)});
  EXPECT_EQ(good.GetError(), nullptr);
  EXPECT_EQ(good.GetSPOffset(), 4 + 8 + 256 + 8 + 6);
  std::string longText(256, 'x');
  const std::vector<std::vector<ScriptArg>> bad = {
      {ScriptArg::Int(1)},
      {ScriptArg::Float(1), ScriptArg::Text("s"), ScriptArg::Text("p"), ScriptArg::Point(1, 2), ScriptArg::Ref(ref)},
      {ScriptArg::Int(1), ScriptArg::Int(2), ScriptArg::Text("p"), ScriptArg::Point(1, 2), ScriptArg::Ref(ref)},
      {ScriptArg::Int(1), ScriptArg::Text("s"), ScriptArg::Text(longText.c_str()), ScriptArg::Point(1, 2),
       ScriptArg::Ref(ref)},
      {ScriptArg::Int(1), ScriptArg::Text("s"), ScriptArg::Text("p"), ScriptArg::Point(1, 2), ScriptArg::Int(3)},
  };
  for (const auto& args : bad) {
    ScriptInterpreter in(fn.data(), args.data(), static_cast<uint32_t>(args.size()));
    EXPECT_EQ(in.GetError(), ERR_BADPARAMS);
  }
}

TEST_F(InterpreterTest, BadCodeIsRefusedAtConstruction) {
  A big = Asm();
  big.StackSize(kScriptMaxStackSize + 1).End();
  std::vector<uint8_t> f1 = big.Build();
  EXPECT_EQ(ScriptInterpreter(f1.data(), {}).GetError(), ERR_STACK_LIMITS);
  A voidParam = Asm();
  voidParam.Signature(0, {0}).StackSize(8).End();
  std::vector<uint8_t> f2 = voidParam.Build();
  EXPECT_EQ(ScriptInterpreter(f2.data(), {ScriptArg::Int(0)}).GetError(), ERR_INVALIDFORMAT);
  A wrongKind = Asm();
  wrongKind.StackSize(8).ConsV(A::Copy(kScriptInt)).End();  // a copy handler needs a source
  std::vector<uint8_t> f3 = wrongKind.Build();
  EXPECT_EQ(ScriptInterpreter(f3.data(), {}).GetError(), ERR_INVALIDFORMAT);
  EXPECT_EQ(ScriptInterpreter(nullptr, {}).GetError(), ERR_BADPARAMS);
}

TEST_F(InterpreterTest, OutParametersAndTheirErrors) {
  A a = Asm();
  a.Signature(kScriptStr | kScriptOutFlag, {kScriptInt, kScriptInt | kScriptOutFlag}).StackSize(64);
  a.PushA(0).ConsS("done").Call(kBuiltinStrAssign);
  a.PushA(12).Load(kScriptInt, 8).Call(kTwice).Call(kBuiltinIntAssign).End();
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {ScriptArg::Text(nullptr), ScriptArg::Int(21), ScriptArg::Int(0)});
  ASSERT_EQ(in.GetError(), nullptr);
  in.RunInterpreter(100, nullptr);
  std::string text;
  EXPECT_EQ(in.GetFirstOutParam(&text), nullptr);
  EXPECT_EQ(text, "done");
  int32_t v = 0;
  EXPECT_EQ(in.GetOutParam(2, &v, 4), nullptr);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(in.GetOutParam(1, &v, 4), ERR_BADPARAMS);  // not OUT
  EXPECT_EQ(in.GetOutParam(3, &v, 4), ERR_BADPARAMS);  // past the parameters
  EXPECT_EQ(in.GetOutParam(2, &v, 8), ERR_BADPARAMS);  // wrong size
  EXPECT_EQ(in.GetOutParam(0, &v, 8), ERR_BADPARAMS);  // str needs text
  EXPECT_EQ(in.GetOutParam(0, &v, 4), ERR_BADPARAMS);  // nor 4 bytes of it
  EXPECT_EQ(in.GetOutParam(2, nullptr, 4), ERR_BADPARAMS);
  EXPECT_EQ(v, 42);  // no failed read wrote anything
}

TEST_F(InterpreterTest, ResetAndDestructionReleaseEveryString) {
  A a = Asm();
  a.Signature(0, {kScriptStr}).StackSize(64);
  a.ConsV(A::Default(kScriptStr)).PushA(8).Load(kScriptStr, 0).Call(kBuiltinStrAssign);
  a.Load(kScriptStr, 8).ConsS("tmp").Latent(kForever).End();
  std::vector<uint8_t> fn = a.Build();
  auto in = std::make_unique<ScriptInterpreter>(fn.data(), std::initializer_list<ScriptArg>{ScriptArg::Text("arg")});
  in->RunInterpreter(100, nullptr);
  EXPECT_EQ(ScriptStringsInUse(), stringsBefore + 2);  // "arg" shared three times, "tmp"
  in->Reset();
  EXPECT_EQ(ScriptStringsInUse(), stringsBefore);
  EXPECT_EQ(in->GetSPOffset(), 0);
  in.reset();
}

// A game object with two script fields (field numbers 1 and 2).
class FieldHolder : public CHandleObject {
  DM_DECLARE_CLASS(FieldHolder, CHandleObject)

 public:
  void Persist(CZNPersistStream*) override {}
  uint8_t gold[4] = {};
  uint8_t food[4] = {};
};
DM_DEFINE_CLASS(FieldHolder)

class OtherObject : public CHandleObject {
  DM_DECLARE_CLASS(OtherObject, CHandleObject)

 public:
  void Persist(CZNPersistStream*) override {}
};
DM_DEFINE_CLASS(OtherObject)

uint8_t* ResolveHolderField(CObject* object, int32_t field, uint32_t size) {
  FieldHolder* h = KindOf<FieldHolder>(object);
  if (!h || size > 4) return nullptr;
  return field == 1 ? h->gold : field == 2 ? h->food : nullptr;
}

TEST_F(InterpreterTest, ReferencesReachRegisteredFieldsOfObjectsAndOnlyThem) {
  RegisterScriptFieldResolver(FieldHolder::s_className, ResolveHolderField);
  auto holder = std::make_unique<FieldHolder>();
  holder->handle = AllocSyncHandle(holder.get());
  A a = Asm();
  a.Signature(0, {kScriptInt | kScriptRefFlag}).StackSize(32);
  a.ConsA(host->PtrId(), 0).ConsI(77).Call(kBuiltinIntAssign).End();
  std::vector<uint8_t> fn = a.Build();
  const ScriptRef gold{holder->handle, 1};
  EXPECT_EQ(RunCodeToCompletion(fn.data(), {ScriptArg::Ref(gold)}), nullptr);
  EXPECT_EQ(GetLE32(holder->gold), 77u);
  EXPECT_EQ(RunCodeToCompletion(fn.data(), {ScriptArg::Ref(ScriptRef{holder->handle, 3})}), nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"Invalid reference"});
  // The handle now holds another kind of object: the reference reads as null.
  const uint16_t h = holder->handle;
  holder.reset();
  OtherObject other;
  ASSERT_EQ(BindHandle(&other, h), nullptr);
  other.handle = h;
  EXPECT_EQ(ResolveScriptRef(gold, 4), nullptr);
  EXPECT_EQ(RunCodeToCompletion(fn.data(), {ScriptArg::Ref(gold)}), nullptr);
  EXPECT_EQ(errors.size(), 2u);
}

// A run on a kept interpreter parked on the block, when the free list
// cannot hand out both handles at its head (the head's entry holds an
// object bound there), runs as a run that finds no kept interpreter: the
// same result and status, and the free list left as that run leaves it,
// on the ints and the ScriptArg ways in.
TEST_F(InterpreterTest, AParkedRunWhoseHandlesTheListCannotGiveRunsAsThePlainRun) {
  uint32_t size = 0;
  uint8_t* const block = CompileScriptText("int k;\nk = n * 3;\nreturn k + 1;\n", "int, int n", &size);
  ASSERT_NE(block, nullptr);
  const std::vector<uint8_t> plain(block, block + size);
  struct Outcome {
    uint8_t status;
    int32_t value;
    int32_t firstFree, lastFree;
    bool operator==(const Outcome&) const = default;
  };
  for (bool ints : {true, false}) {
    Outcome seen[2];
    for (int way = 0; way < 2; ++way) {
      const uint8_t* const code = way == 0 ? block : plain.data();
      ResetHandles();
      int32_t v = -9;
      ASSERT_EQ(RunWithOneInt(code, ints, 2, &v).status, kScriptFinished);  // the block's run parks
      ASSERT_EQ(v, 7);
      OtherObject other;
      const uint16_t head = static_cast<uint16_t>(GetHandleFreeLists().firstFreeAsync);
      ASSERT_EQ(BindHandle(&other, head), nullptr);
      other.handle = head;
      v = -9;
      const ScriptCompletion run = RunWithOneInt(code, ints, 5, &v);
      const HandleFreeLists lists = GetHandleFreeLists();
      seen[way] = Outcome{run.status, v, lists.firstFreeAsync, lists.lastFreeAsync};
    }
    SCOPED_TRACE(ints ? "ints" : "args");
    EXPECT_TRUE(seen[0] == seen[1]) << "status " << int(seen[0].status) << " / " << int(seen[1].status) << ", value "
                                    << seen[0].value << " / " << seen[1].value << ", list " << seen[0].firstFree
                                    << ".." << seen[0].lastFree << " / " << seen[1].firstFree << ".."
                                    << seen[1].lastFree;
    EXPECT_EQ(seen[0].status, kScriptFinished);
    EXPECT_EQ(seen[0].value, 16);
  }
  FreeCompiledScript(block);
}

class DerivedHolder : public FieldHolder {
  DM_DECLARE_CLASS(DerivedHolder, FieldHolder)
};
DM_DEFINE_CLASS(DerivedHolder)

class LaterHolder : public CHandleObject {
  DM_DECLARE_CLASS(LaterHolder, CHandleObject)

 public:
  void Persist(CZNPersistStream*) override {}
  uint8_t value[4] = {};
};
DM_DEFINE_CLASS(LaterHolder)

uint8_t* ResolveLaterField(CObject* object, int32_t field, uint32_t size) {
  LaterHolder* h = KindOf<LaterHolder>(object);
  return h && field == 0 && size <= 4 ? h->value : nullptr;
}

// The resolver of an object's class is found once per class: an object of
// a class derived from a registered one resolves through the base's
// resolver, again and again, and a class whose objects resolved to nothing
// resolves through a resolver registered later.
TEST_F(InterpreterTest, FieldResolversFollowTheClassChainAndLaterRegistrations) {
  RegisterScriptFieldResolver(FieldHolder::s_className, ResolveHolderField);
  DerivedHolder derived;
  derived.handle = AllocSyncHandle(&derived);
  LaterHolder later;
  later.handle = AllocSyncHandle(&later);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ResolveScriptRef(ScriptRef{derived.handle, 2}, 4), derived.food);
    EXPECT_EQ(ResolveScriptRef(ScriptRef{later.handle, 0}, 4), nullptr);
  }
  RegisterScriptFieldResolver(LaterHolder::s_className, ResolveLaterField);
  EXPECT_EQ(ResolveScriptRef(ScriptRef{later.handle, 0}, 4), later.value);
  EXPECT_EQ(ResolveScriptRef(ScriptRef{derived.handle, 1}, 4), derived.gold);
}

TEST_F(InterpreterTest, StackReferencesAreBoundedAndDieWithTheStack) {
  A a = Asm();
  a.StackSize(16).Latent(kForever).End();
  std::vector<uint8_t> fn = a.Build();
  auto in = std::make_unique<ScriptInterpreter>(fn.data(), std::initializer_list<ScriptArg>{});
  const uint16_t h = in->GetStackHandle();
  ASSERT_NE(h, kScriptNullHandle);
  EXPECT_NE(ResolveScriptRef(ScriptRef{h, 12}, 4), nullptr);
  EXPECT_EQ(ResolveScriptRef(ScriptRef{h, 13}, 4), nullptr);
  EXPECT_EQ(ResolveScriptRef(ScriptRef{h, -1}, 1), nullptr);
  in.reset();
  EXPECT_EQ(ResolveScriptRef(ScriptRef{h, 0}, 4), nullptr);
  EXPECT_EQ(GetObjectByHandle(h), nullptr);
}

// A store through a reference goes where the handle table says, fused or
// stepped: into the stack of the interpreter whose entry the table holds
// under the handle, also when the table has moved that entry elsewhere.
TEST_F(InterpreterTest, StoresThroughAReferenceFollowTheHandleTable) {
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  A a = Asm();
  a.Signature(0, {kScriptInt, kScriptInt | kScriptRefFlag}).StackSize(32);
  a.SrcLine(1).ConsA(host->PtrId(), 4).Load(kScriptInt, 0).Call(kBuiltinIntAssign).End();
  const std::vector<uint8_t> fn = a.Build();
  for (bool preDecoded : {true, false}) {
    SCOPED_TRACE(preDecoded ? "pre-decoded" : "stepped");
    SetScriptPreDecodingEnabled(preDecoded);
    for (bool swapped : {false, true}) {
      ScriptInterpreter first(holderFn.data(), {ScriptArg::Int(0)}), second(holderFn.data(), {ScriptArg::Int(0)});
      const uint16_t handle = first.GetStackHandle();
      if (swapped) SwapHandles(handle, second.GetStackHandle());
      const ScriptArg args[2] = {ScriptArg::Int(41), ScriptArg::Ref(ScriptRef{handle, 0})};
      // Twice: the second run finds the code marked and the groups formed.
      for (int32_t value : {41, 42}) {
        ScriptArg run[2] = {ScriptArg::Int(value), args[1]};
        const ScriptCompletion done = RunScriptToCompletion(fn.data(), run, 2);
        EXPECT_EQ(done.status, kScriptFinished);
        EXPECT_EQ(done.error, nullptr);
        int32_t inFirst = -1, inSecond = -1;
        first.GetOutParam(1, &inFirst, sizeof inFirst);
        second.GetOutParam(1, &inSecond, sizeof inSecond);
        EXPECT_EQ(inFirst, swapped ? 0 : value) << swapped;
        EXPECT_EQ(inSecond, swapped ? value : 0) << swapped;
      }
      if (swapped) SwapHandles(handle, second.GetStackHandle());
    }
  }
  SetScriptPreDecodingEnabled(true);
}

// Int and reference arguments of a signature of only those go in as their
// bytes; any other argument kind is refused as before, starts nothing and
// gives the stack handle back.
TEST_F(InterpreterTest, PlainArgumentsAreCheckedAsAnyOthers) {
  A a = Asm();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt | kScriptRefFlag}).StackSize(32);
  a.ConsA(host->PtrId(), 8).Load(kScriptInt, 4).Call(kBuiltinIntAssign).End();
  const std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter holder(fn.data(), {ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Ref(ScriptRef())});
  const ScriptRef place{holder.GetStackHandle(), 0};
  const uint8_t four[4] = {7, 0, 0, 0};
  struct Row {
    std::vector<ScriptArg> args;
    const char* error;
    int32_t stored;  // what lands in the holder's place (-1: nothing)
  };
  const Row rows[] = {
      {{ScriptArg::Int(0), ScriptArg::Int(5), ScriptArg::Ref(place)}, nullptr, 5},
      {{ScriptArg::Int(0), ScriptArg::Bytes(four, 4), ScriptArg::Ref(place)}, nullptr, 7},
      {{ScriptArg::Int(0), ScriptArg::Float(5), ScriptArg::Ref(place)}, ERR_BADPARAMS, -1},
      {{ScriptArg::Int(0), ScriptArg::Int(5), ScriptArg::Int(3)}, ERR_BADPARAMS, -1},
      {{ScriptArg::Ref(place), ScriptArg::Int(5), ScriptArg::Ref(place)}, ERR_BADPARAMS, -1},
      {{ScriptArg::Int(0), ScriptArg::Int(5)}, ERR_BADPARAMS, -1},
      {{ScriptArg::Int(0), ScriptArg::Int(5), ScriptArg::Ref(place), ScriptArg::Int(1)}, ERR_BADPARAMS, -1},
  };
  for (const Row& row : rows) {
    int32_t before = -2;
    holder.GetOutParam(0, &before, sizeof before);
    const HandleFreeLists lists = GetHandleFreeLists();
    const ScriptCompletion run = RunScriptToCompletion(fn.data(), row.args.data(), static_cast<uint32_t>(row.args.size()));
    EXPECT_EQ(run.started, row.error == nullptr);
    EXPECT_EQ(run.error, row.error);
    int32_t after = -2;
    holder.GetOutParam(0, &after, sizeof after);
    EXPECT_EQ(after, row.stored < 0 ? before : row.stored);
    // The handle taken for the run is given back to the end of the list.
    const HandleFreeLists now = GetHandleFreeLists();
    EXPECT_NE(now.firstFreeAsync, lists.firstFreeAsync);
    EXPECT_EQ(GetObjectByHandle(static_cast<uint16_t>(lists.firstFreeAsync)), nullptr);
    // The same arguments on a new interpreter get the same answer.
    ScriptInterpreter in(fn.data(), row.args.data(), static_cast<uint32_t>(row.args.size()));
    EXPECT_EQ(in.GetError(), row.error);
  }
}

// --- persistence ---------------------------------------------------------


// Loads into a fresh interpreter; null (and the error) on failure.
std::unique_ptr<ScriptInterpreter> LoadInterpreter(const std::string& bytes, const char** error) {
  auto in = std::make_unique<ScriptInterpreter>();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  *error = nullptr;
  try {
    in->Persist(&load);
  } catch (CZNPersistException e) {
    *error = e.error;
    EXPECT_EQ(in->GetFunction(), nullptr);
    return nullptr;
  }
  return in;
}

// ret = a + b where b was assigned from a (sharing its block) and then
// appended to; c is set through a reference that waits on the stack across
// a latent call (the pause point).
uint8_t* BuildSharingScript(const ScriptHost* host) {
  A a(host);
  a.Signature(kScriptStr | kScriptOutFlag, {}).StackSize(96);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptInt));  // a 8, b 16, c 24
  a.PushA(8).ConsS("hello").Call(kBuiltinStrAssign);
  a.PushA(16).Load(kScriptStr, 8).Call(kBuiltinStrAssign);
  a.PushA(24).ConsI(2).Latent(kCountDown).Call(kBuiltinIntAssign);
  a.PushA(16).ConsS(" world").Call(kBuiltinStrCat);
  a.PushA(0).Load(kScriptStr, 8).Load(kScriptStr, 16).Call(kBuiltinStrAdd).Load(kScriptInt, 24);
  a.Call(kBuiltinIntToStr).Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);
  a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
  return a.BuildBlock();
}

std::string RunToEnd(ScriptInterpreter* in) {
  for (int i = 0; i < 20 && in->GetStatus() == kScriptRunning; ++i) in->RunInterpreter(100, nullptr);
  EXPECT_EQ(in->GetStatus(), kScriptFinished);
  std::string text;
  EXPECT_EQ(in->GetFirstOutParam(&text), nullptr);
  return text;
}

TEST_F(InterpreterTest, SavedMidRunWithSharedStringsLoadsAndFinishesAlike) {
  auto original = std::make_unique<ScriptInterpreter>(BuildSharingScript(host),
                                                      std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)});
  original->SetOwnCode(true);
  original->RunInterpreter(100, nullptr);
  ASSERT_EQ(original->GetStatus(), kScriptRunning);
  ASSERT_NE(original->GetLastIPOffset(), -1);
  const uint8_t* stack = original->GetStack()->base;
  ASSERT_EQ(GetLE32(stack + 8), GetLE32(stack + 16));
  EXPECT_EQ(ScriptStringRefCount(GetLE32(stack + 8)), 2u);
  const uint16_t handle = original->GetStackHandle();
  const std::string bytes = SaveInterpreter(original.get());
  const std::string expected = RunToEnd(original.get());
  EXPECT_EQ(expected, "hellohello world20");
  original.reset();

  const char* error = nullptr;
  std::unique_ptr<ScriptInterpreter> loaded = LoadInterpreter(bytes, &error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_EQ(loaded->GetStackHandle(), handle);
  const uint8_t* s = loaded->GetStack()->base;
  EXPECT_NE(GetLE32(s + 8), GetLE32(s + 16));  // one block each now
  EXPECT_STREQ(ScriptStringText(GetLE32(s + 8)), "hello");
  EXPECT_STREQ(ScriptStringText(GetLE32(s + 16)), "hello");
  EXPECT_EQ(ScriptStringRefCount(GetLE32(s + 16)), 1u);
  EXPECT_EQ(SaveInterpreter(loaded.get()).size(), bytes.size());
  EXPECT_EQ(RunToEnd(loaded.get()), expected);
}

// A state loaded onto code its owner attached beforehand (as the saved
// game's code store does) keeps the form made on attaching, shared with
// every interpreter on the block, and runs on as the original did. The
// attached form still holds the loaded state to the strict rule: code with
// a byte that is no executed opcode at an instruction start is refused.
TEST_F(InterpreterTest, StateLoadedOntoAttachedCodeKeepsItsPreparedForm) {
  uint8_t* block = BuildSharingScript(host);
  NoteCompiledScriptBlock(block);
  auto original = std::make_unique<ScriptInterpreter>(block, std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)});
  original->RunInterpreter(100, nullptr);
  ASSERT_EQ(original->GetLastIPOffset(), original->GetIPOffset());
  const std::string bytes = SaveInterpreter(original.get());
  const std::string expected = RunToEnd(original.get());
  original.reset();
  for (int round = 0; round < 2; ++round) {
    ScriptInterpreter loaded(host, block);
    ScriptInterpreter beside(host, block);
    EXPECT_TRUE(loaded.SharesPreparedCode());
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    ASSERT_NO_THROW(loaded.Persist(&load));
    EXPECT_EQ(loaded.GetFunction(), block);
    EXPECT_TRUE(loaded.SharesPreparedCode());
    EXPECT_TRUE(beside.SharesPreparedCode());
    EXPECT_EQ(RunToEnd(&loaded), expected);
  }
  FreeCompiledScript(block);

  for (bool invalid : {false, true}) {
    std::vector<uint8_t> code = EndProgram(host, invalid);
    auto saved = std::make_unique<ScriptInterpreter>(host, code.data());
    ASSERT_EQ(saved->GetError(), nullptr);
    const std::string state = SaveInterpreter(saved.get());
    saved.reset();  // gives back the stack handle the state names
    ScriptInterpreter loaded(host, code.data());
    ASSERT_EQ(loaded.GetError(), nullptr);
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(state), true);
    const char* error = nullptr;
    try {
      loaded.Persist(&load);
    } catch (CZNPersistException e) {
      error = e.error;
    }
    EXPECT_STREQ(error, invalid ? ERR_INVALIDFORMAT : nullptr);
  }
}

// Saving leaves the running stack alone, bytes above SP included (a parked
// latent call's arguments live there), and the loaded stack has them too.
TEST_F(InterpreterTest, SaveKeepsTheBytesAboveTheStackTop) {
  auto in = std::make_unique<ScriptInterpreter>(BuildSharingScript(host),
                                                std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)});
  in->SetOwnCode(true);
  in->RunInterpreter(100, nullptr);
  ASSERT_EQ(in->GetStatus(), kScriptRunning);
  ScriptStack* stack = in->GetStack();
  const size_t top = static_cast<size_t>(in->GetSPOffset());
  const size_t size = static_cast<size_t>(stack->end - stack->base);
  ASSERT_LT(top, size);
  // What a native keeps in a parked call's block above SP.
  for (size_t i = top; i < size; ++i) stack->base[i] = static_cast<uint8_t>(0xA0 + i % 16);
  const std::vector<uint8_t> before(stack->base, stack->end);
  const std::string bytes = SaveInterpreter(in.get());
  EXPECT_EQ(std::vector<uint8_t>(stack->base, stack->end), before);
  const std::string expected = RunToEnd(in.get());
  in.reset();
  const char* error = nullptr;
  std::unique_ptr<ScriptInterpreter> loaded = LoadInterpreter(bytes, &error);
  ASSERT_NE(loaded, nullptr) << error;
  const uint8_t* s = loaded->GetStack()->base;
  EXPECT_EQ(std::vector<uint8_t>(s + top, s + size),
            std::vector<uint8_t>(before.begin() + static_cast<std::ptrdiff_t>(top), before.end()));
  EXPECT_EQ(RunToEnd(loaded.get()), expected);
}

TEST_F(InterpreterTest, SaveWritesTheHeaderAndMinusOneForNoPendingLatentCall) {
  A a = Asm();
  a.Signature(0, {kScriptInt}).StackSize(16).ConsI(1).Call(A::Destroy(kScriptInt)).Null().End();
  const std::vector<uint8_t> fn = a.Build();
  auto in = std::make_unique<ScriptInterpreter>(a.BuildBlock(), std::initializer_list<ScriptArg>{ScriptArg::Int(9)});
  in->SetOwnCode(true);
  in->SetContext("7");
  in->RunInterpreter(2, nullptr);
  const std::string b = SaveInterpreter(in.get());
  in.reset();
  auto i32 = [&](size_t at) { return static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(b.data() + at))); };
  EXPECT_EQ(i32(0), 0);    // SrcLine
  EXPECT_EQ(i32(4), 4);    // SP
  EXPECT_EQ(i32(8), 10);   // IP
  EXPECT_EQ(i32(12), -1);  // LastIP
  EXPECT_EQ(i32(16), 0);   // CO
  EXPECT_EQ(i32(20), 12);  // CodeSize
  EXPECT_EQ(i32(24), 16);  // StackSize
  EXPECT_EQ(b[28], 0);     // Status
  EXPECT_EQ(i32(29), 1);   // OwnCode
  EXPECT_EQ(b[37], 1);     // validcontext (after StackHandle and AtomicSection)
  EXPECT_EQ(i32(38), 1);   // Context length
  EXPECT_EQ(b[42], '7');
  std::vector<uint8_t> marked = fn;  // the two instructions run are marked
  marked[kScriptHeaderSize] |= 0x80;
  marked[kScriptHeaderSize + 7] |= 0x80;
  EXPECT_EQ(0, std::memcmp(b.data() + 43, marked.data(), marked.size()));
  EXPECT_EQ(i32(43 + marked.size()), 9);  // the stack: the argument
  ASSERT_EQ(b.size(), 43 + marked.size() + 16);

  const char* error = nullptr;
  auto loaded = LoadInterpreter(b, &error);
  ASSERT_NE(loaded, nullptr) << error;
  EXPECT_STREQ(loaded->GetContext(), "7");
  EXPECT_EQ(loaded->GetLastIPOffset(), -1);
  EXPECT_EQ(0, std::memcmp(loaded->GetFunction(), marked.data(), marked.size()));
  EXPECT_EQ(loaded->RunInterpreter(10, nullptr), 2u);
  EXPECT_EQ(loaded->GetStatus(), kScriptFinished);
}

TEST_F(InterpreterTest, DamagedSavesGiveErrorsNeverCrashes) {
  auto original = std::make_unique<ScriptInterpreter>(BuildSharingScript(host),
                                                      std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)});
  original->SetOwnCode(true);
  original->RunInterpreter(100, nullptr);
  const std::string bytes = SaveInterpreter(original.get());
  original.reset();
  const char* error = nullptr;
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_EQ(LoadInterpreter(bytes.substr(0, cut), &error), nullptr) << cut;
    EXPECT_NE(error, nullptr);
  }
  int loadedCount = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (uint8_t delta : {uint8_t(1), uint8_t(0x80), uint8_t(0xFF)}) {
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(damaged[at] + delta);
      std::unique_ptr<ScriptInterpreter> in = LoadInterpreter(damaged, &error);
      if (!in) continue;
      ++loadedCount;
      for (int i = 0; i < 4; ++i) in->RunInterpreter(50, nullptr);
      in.reset();
    }
  }
  EXPECT_GT(loadedCount, 0);  // changes inside the stack data still load
  // Damaged chains may leave ids from the saved session in values; drop
  // whatever blocks that stranded.
  FreeAllScriptStrings();
  stringsBefore = 0;
  errors.clear();
}

TEST_F(InterpreterTest, LoadingRefusesAChainHeadOutsideTheStack) {
  A a = Asm();
  a.Signature(0, {kScriptInt}).StackSize(16).ConsI(1).Call(A::Destroy(kScriptInt)).Null().End();
  auto in = std::make_unique<ScriptInterpreter>(a.BuildBlock(), std::initializer_list<ScriptArg>{ScriptArg::Int(9)});
  in->SetOwnCode(true);
  in->RunInterpreter(2, nullptr);
  const std::string bytes = SaveInterpreter(in.get());
  in.reset();
  for (int32_t co : {-655360, -1, 13, 16, 1 << 20}) {
    std::string damaged = bytes;
    PutLE32(reinterpret_cast<uint8_t*>(damaged.data() + 16), static_cast<uint32_t>(co));  // CO
    const char* error = nullptr;
    EXPECT_EQ(LoadInterpreter(damaged, &error), nullptr) << co;
    EXPECT_EQ(error, ERR_INVALIDFORMAT) << co;
  }
}

TEST_F(InterpreterTest, LoadingRefusesAStackHandleThatIsTaken) {
  A a = Asm();
  a.StackSize(16).Latent(kForever).End();
  ScriptInterpreter in(a.BuildBlock(), {});
  in.SetOwnCode(true);
  const std::string bytes = SaveInterpreter(&in);  // `in` keeps the handle
  const char* error = nullptr;
  EXPECT_EQ(LoadInterpreter(bytes, &error), nullptr);
  EXPECT_EQ(error, ERR_HANDLENOTFREE);
}

// Saved interpreters as the fuzz entry point reads them: each reloads and
// runs to its end. With DM_SCRIPT_SEED_DIR set they are also written there
// (the seed corpus of fuzz/script_interpreter).
TEST_F(InterpreterTest, SavedInterpretersReloadAndFinish) {
  std::vector<std::unique_ptr<ScriptInterpreter>> sources;
  sources.push_back(std::make_unique<ScriptInterpreter>(BuildSharingScript(host),
                                                        std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)}));
  {
    A a = Asm();  // an atomic loop of strings and a pending latent call
    int top = a.NewLabel(), out = a.NewLabel();
    a.Signature(kScriptStr | kScriptOutFlag, {kScriptInt}).StackSize(128);
    a.EnterAtomic().Bind(top).Load(kScriptInt, 8).JumpFalse(A::Test(kScriptInt), out);
    a.PushA(0).Load(kScriptInt, 8).Call(kBuiltinIntToStr).Call(kBuiltinStrCat);
    a.PushA(8).ConsI(1).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt)).Jump(top);
    a.Bind(out).LeaveAtomic().ConsI(2).Latent(kCountDown).Call(A::Destroy(kScriptInt)).End();
    sources.push_back(std::make_unique<ScriptInterpreter>(a.BuildBlock(),
                                                          std::initializer_list<ScriptArg>{ScriptArg::Text("n"), ScriptArg::Int(4)}));
  }
  {
    A a = Asm();  // points, rectangles, floats and a pstr
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptRect, kScriptPstr}).StackSize(600);
    a.ConsI(3).ConsI(4).Call(kBuiltinMakePoint).Load(kScriptRect, 4).Call(kBuiltinPointInRect).Call(A::Destroy(kScriptBool));
    a.ConsF(2.5).ConsF(4).Call(kBuiltinFloatMul).Call(kBuiltinFloatInt).Call(A::Destroy(kScriptInt));
    a.PushA(0).Load(kScriptPstr, 20).Call(kBuiltinPstrToStr).Latent(kPark).Call(kBuiltinStrLen);
    a.Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).End();
    sources.push_back(std::make_unique<ScriptInterpreter>(
        a.BuildBlock(), std::initializer_list<ScriptArg>{ScriptArg::Int(0), ScriptArg::Rect(0, 0, 9, 9), ScriptArg::Text("seed")}));
  }
  const char* dir = std::getenv("DM_SCRIPT_SEED_DIR");
  int n = 0;
  for (auto& source : sources) {
    ASSERT_EQ(source->GetError(), nullptr);
    source->SetOwnCode(true);
    source->RunInterpreter(6, nullptr);
    const std::string bytes = SaveInterpreter(source.get());
    source.reset();
    if (dir) {
      std::FILE* f = std::fopen((std::string(dir) + "/seed" + std::to_string(++n)).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    const char* error = nullptr;
    auto loaded = LoadInterpreter(bytes, &error);
    ASSERT_NE(loaded, nullptr) << error;
    for (int i = 0; i < 20 && loaded->GetStatus() == kScriptRunning; ++i) loaded->RunInterpreter(100, nullptr);
    EXPECT_EQ(loaded->GetStatus(), kScriptFinished) << n << " " << (loaded->GetError() ? loaded->GetError() : "");
  }
}

TEST(ScriptDescription, FirstLineComment) {
  EXPECT_EQ(GetScriptDescription(" \t\r\n// Moves the unit\r\nint x;"), " Moves the unit");
  EXPECT_EQ(GetScriptDescription("int x; // not first"), "");
  EXPECT_EQ(GetScriptDescription("//"), "");
}

}  // namespace

namespace {

// An interpreter without code has no instruction to move to.
TEST_F(InterpreterTest, MovingTheInstructionPointerWithoutCodeIsRefused) {
  ScriptInterpreter in(host, nullptr);
  EXPECT_FALSE(in.SetIPOffset(0));
  EXPECT_FALSE(in.SetIPOffset(1));
  EXPECT_EQ(in.RunInterpreter(10, nullptr), 0u);
}

}  // namespace
