#include "script/script_fusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/bytecode.h"
#include "script/script_compiler.h"
#include "script/script_test_support.h"

namespace {

using namespace script_test;
using A = ScriptAssembler;

// Script int arithmetic as the references below compute it: values wrap
// in 32 bits; a division by zero gives the dividend and a remainder by
// zero 0 (after the script reports the error); INT_MIN / -1 gives INT_MIN.
int32_t WrapInt(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t ScriptIntDivide(int32_t u, int32_t v) {
  return v == 0 ? u : v == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(u)) : u / v;
}
int32_t ScriptIntRemainder(int32_t u, int32_t v) { return v == 0 || v == -1 ? 0 : u % v; }

// `source` compiled with `signature`, its stack set to `stack` bytes (0:
// as compiled); empty when it does not compile.
std::vector<uint8_t> CompiledWithStack(const char* source, const char* signature, int32_t stack) {
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(source, signature, &size);
  EXPECT_NE(block, nullptr);
  if (!block) return {};
  std::vector<uint8_t> fn(block, block + size);
  FreeCompiledScript(block);
  ScriptCodeHeader h;
  ReadScriptHeader(fn.data(), &h);
  if (stack) h.stackSize = stack;
  WriteScriptHeader(fn.data(), h);
  return fn;
}

// Pieces of the loop programs below: r is the int result at offset 0, i
// the loop's int at offset 8 where a program uses WhenIMod3.
// r += k.
void AddToResult(A& a, int32_t k) { a.PushA(0).ConsI(k).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)); }
// if (expression) r += k; `expression` pushes a bool.
template <class Expression>
void IfAddToResult(A& a, Expression&& expression, int32_t k) {
  const int skip = a.NewLabel();
  expression();
  a.JumpFalse(A::Test(kScriptBool), skip);
  AddToResult(a, k);
  a.Bind(skip);
}
// if (i % 3 == remainder) body.
template <class Body>
void WhenIMod3(A& a, int32_t remainder, Body&& body) {
  const int skip = a.NewLabel();
  a.Load(kScriptInt, 8).ConsI(3).Call(kBuiltinIntMod).ConsI(remainder).Call(kBuiltinIntEq);
  a.JumpFalse(A::Test(kScriptBool), skip);
  body();
  a.Bind(skip);
}

class FusionTest : public ScriptTest {
 protected:
  void TearDown() override {
    SetScriptFusionEnabled(true);
    SetScriptPreDecodingEnabled(true);
    ScriptTest::TearDown();
  }

  Trace RunSlices(const std::vector<uint8_t>& original, std::initializer_list<ScriptArg> args, uint32_t budget,
                  bool fused) {
    SetScriptFusionEnabled(fused);
    ResetHandles();  // both runs get the same stack handle, so references compare
    std::vector<uint8_t> fn = original;
    ScriptInterpreter in(fn.data(), args);
    EXPECT_EQ(in.GetError(), nullptr);
    Trace t;
    t.RunAll(in, budget, 400);
    t.code = fn;
    return t;
  }

  // Runs a string loop slice by slice with its fusion and pre-decoding
  // modes (arguments r = 0 and x = 0); after every slice records in
  // `counts` the references held to the strings of the str variables at 12
  // and 20, and checks that no string is left behind once the run is over.
  Trace RunCountingStrings(const std::vector<uint8_t>& fn, uint32_t budget, bool fused, bool preDecoded,
                           std::vector<uint32_t>* counts) {
    const uint32_t before = ScriptStringsInUse();
    SetScriptFusionEnabled(fused);
    SetScriptPreDecodingEnabled(preDecoded);
    ResetHandles();
    std::vector<uint8_t> copy = fn;
    Trace t;
    counts->clear();
    {
      ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(0)});
      EXPECT_EQ(in.GetError(), nullptr);
      for (int slice = 0; slice < 5000 && in.GetStatus() == kScriptRunning; ++slice) {
        Trace one;
        one.RunAll(in, budget, 1);
        t.executed.push_back(one.executed[0]);
        t.ip.push_back(one.ip[0]);
        t.sp.push_back(one.sp[0]);
        t.status.push_back(one.status[0]);
        t.line.push_back(one.line[0]);
        t.live.push_back(one.live[0]);
        const std::string& live = one.live[0];
        for (size_t at : {size_t{12}, size_t{20}}) {
          if (live.size() >= at + 8) {
            counts->push_back(ScriptStringRefCount(GetLE32(reinterpret_cast<const uint8_t*>(live.data() + at))));
          }
        }
      }
    }
    t.code = copy;
    SetScriptPreDecodingEnabled(true);
    EXPECT_EQ(ScriptStringsInUse(), before);
    return t;
  }

  // String ids differ between the modes (stepping as bytecode makes a block
  // for every constant it pushes, the pre-decoded form shares one, a fused
  // join rewrites its target's): the fused run's slices are compared with
  // each other mode's in all but the strings' bytes, and in the ints below
  // byte 12 (r, x or i) and the byte at `boolAt` (when given) of every slice.
  static void ExpectAlikeButStringIds(const Trace& fused, const Trace& single, const Trace& plain, int32_t stack,
                                      uint32_t budget, size_t boolAt = 0) {
    for (const Trace* other : {&single, &plain}) {
      Trace same = *other;
      same.live = fused.live;
      EXPECT_TRUE(fused == same) << stack << " budget " << budget;
      for (size_t k = 0; k < fused.live.size() && k < other->live.size(); ++k) {
        EXPECT_EQ(fused.live[k].substr(0, 12), other->live[k].substr(0, 12)) << stack << " budget " << budget;
        if (boolAt && fused.live[k].size() > boolAt && other->live[k].size() > boolAt) {
          EXPECT_EQ(fused.live[k][boolAt], other->live[k][boolAt]) << stack << " budget " << budget;
        }
      }
    }
  }

  // A string loop made by `build` for each stack, run at each budget fused,
  // with single ops only and stepped: the references held to its strings
  // after every slice are the single ops' run's, the runs are alike but for
  // string ids (and the bool at `boolAt`), and on a stack of 64 it finishes
  // with `result`.
  template <class Build>
  void ExpectStringLoopAlike(Build&& build, std::initializer_list<int32_t> stacks,
                             std::initializer_list<uint32_t> budgets, int32_t result, size_t boolAt = 0) {
    std::vector<uint32_t> counts;
    for (int32_t stack : stacks) {
      const std::vector<uint8_t> fn = build(stack);
      for (uint32_t budget : budgets) {
        const Trace plain = RunCountingStrings(fn, budget, true, false, &counts);
        const Trace single = RunCountingStrings(fn, budget, false, true, &counts);
        const std::vector<uint32_t> singleCounts = counts;
        const Trace fused = RunCountingStrings(fn, budget, true, true, &counts);
        EXPECT_EQ(counts, singleCounts) << stack << " budget " << budget;
        ExpectAlikeButStringIds(fused, single, plain, stack, budget, boolAt);
        if (stack == 64) {
          EXPECT_EQ(fused.status.back(), kScriptFinished);
          int32_t r = 0;
          std::memcpy(&r, fused.live.back().data(), 4);
          EXPECT_EQ(r, result) << "budget " << budget;
        }
      }
    }
  }
};

// sum of i * 2 for i below n, x -= 1 each step, a native call per step.
std::vector<uint8_t> LoopProgram(const ScriptHost* host, int32_t stack, bool atomic) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt));  // i at 8, x at 12
  if (atomic) a.EnterAtomic();
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).DbgCall(kBuiltinIntLt, -7).JumpFalse(A::Test(kScriptBool), out);
  a.PushA(12).Load(kScriptInt, 8).Call(kTwice).Call(kBuiltinIntAssign);
  a.PushA(0).Load(kScriptInt, 12).Call(kBuiltinIntAddAssign).DbgCall(A::Destroy(kScriptInt), -4);
  a.PushA(12).ConsI(1).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));
  a.Load(kScriptInt, 8).ConsI(7).Call(kBuiltinIntNe).JumpFalse(A::Test(kScriptBool), out);  // stops at 7
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.PushA(4).Load(kScriptInt, 4).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out);
  if (atomic) a.LeaveAtomic();
  a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, FusedRunsMatchStepByStepRunsAtEveryBudget) {
  const std::vector<uint8_t> fn = LoopProgram(host, 64, false);
  for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 7u, 11u, 1000u}) {
    const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(10)}, budget, true);
    const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(10)}, budget, false);
    EXPECT_TRUE(fused == plain) << "budget " << budget;
    EXPECT_EQ(fused.status.back(), kScriptFinished);
  }
}

TEST_F(FusionTest, FusedRunsMatchInsideAtomicSectionsAndAtTheStackEnd) {
  const std::vector<uint8_t> atomic = LoopProgram(host, 64, true);
  for (uint32_t budget : {1u, 2u, 3u}) {
    const Trace fused = RunSlices(atomic, {ScriptArg::Int(0), ScriptArg::Int(10)}, budget, true);
    EXPECT_TRUE(fused == RunSlices(atomic, {ScriptArg::Int(0), ScriptArg::Int(10)}, budget, false)) << budget;
  }
  // Stacks too small for the temporaries: the same error at the same place.
  for (int32_t stack : {16, 17, 18, 19, 20, 21, 22, 24, 26}) {
    const std::vector<uint8_t> fn = LoopProgram(host, stack, false);
    const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(10)}, 50, true);
    EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(10)}, 50, false)) << stack;
  }
}

TEST_F(FusionTest, OperatorTestsMatchStepByStepRunsAtTheStackEnd) {
  // x % 3 > x, guarding a statement, and x * 3 <= r with a jump: stacks
  // from too small for the first push to room for both.
  for (int32_t stack : {8, 11, 12, 15, 16, 19, 20, 24}) {
    A a(host);
    const int skip = a.NewLabel(), skip2 = a.NewLabel();
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
    a.SrcLine(1).Load(kScriptInt, 4).Load(kScriptInt, 4).ConsI(3).Call(kBuiltinIntMod).Call(kBuiltinIntGt);
    a.JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip);
    a.Load(kScriptInt, 4).ConsI(3).Call(kBuiltinIntMul).Load(kScriptInt, 0).Call(kBuiltinIntLe);
    a.JumpFalse(A::Test(kScriptBool), skip2);
    a.PushA(0).ConsI(100).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip2).End();
    const std::vector<uint8_t> fn = a.Build();
    for (int32_t x : {-4, 0, 5}) {
      for (uint32_t budget : {1u, 2u, 5u, 6u, 7u, 100u}) {
        const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, true);
        EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, false))
            << stack << " " << x << " " << budget;
      }
    }
  }
}

TEST_F(FusionTest, GuardedStatementsMatchStepByStepRunsWhereTheTestAloneHasRoom) {
  // x % 3 > x, x % 3 != 1 and x == 0 || x == 5 guarding r += 1, run twice:
  // the second time with one int more on the stack, which on the smaller
  // stacks leaves room for a test but not for its statement.
  for (int32_t stack : {16, 18, 19, 20, 21, 22, 23, 24, 26}) {
    A a(host);
    const int top = a.NewLabel(), out = a.NewLabel();
    const int skip = a.NewLabel(), skip2 = a.NewLabel(), skip3 = a.NewLabel();
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
    a.Bind(top).SrcLine(1).Load(kScriptInt, 4).ConsI(3).Call(kBuiltinIntMod).Load(kScriptInt, 4).Call(kBuiltinIntGt);
    a.JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip).Load(kScriptInt, 4).ConsI(3).Call(kBuiltinIntMod).ConsI(1).Call(kBuiltinIntNe);
    a.JumpFalse(A::Test(kScriptBool), skip2);
    a.PushA(0).ConsI(10).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip2).Load(kScriptInt, 4).ConsI(0).Call(kBuiltinIntEq).Load(kScriptInt, 4).ConsI(5).Call(kBuiltinIntEq);
    a.Call(kBuiltinBoolOr).JumpFalse(A::Test(kScriptBool), skip3);
    a.PushA(0).ConsI(100).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip3).Load(kScriptInt, 4).ConsI(1000).Call(kBuiltinIntGt).JumpFalse(A::Test(kScriptBool), out);
    a.PushA(4).ConsI(1000).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));
    a.ConsV(A::Default(kScriptInt)).Jump(top);
    a.Bind(out).End();
    const std::vector<uint8_t> fn = a.Build();
    for (int32_t x : {996, 1000, 1005, 1007}) {
      for (uint32_t budget : {1u, 6u, 7u, 8u, 9u, 100u}) {
        const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, true);
        EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, false))
            << stack << " " << x << " " << budget;
      }
    }
  }
}

TEST_F(FusionTest, StatementsGuardedByATestOfTheTopMatchStepByStepRunsAtTheStackEnd) {
  // (x + y) % 5 == 0 guarding r += 1, and (x + y) % 5 < 2 guarding r += 10,
  // in a loop that counts y down: the test pops the int on top before its
  // statement runs, so the pair needs room for the top and the statement's
  // temporaries one after the other, never both at once. Stacks from too
  // small for the first push to room for everything.
  for (int32_t stack : {12, 15, 16, 18, 19, 20, 21, 22, 23, 24, 26, 28}) {
    A a(host);
    const int top = a.NewLabel(), out = a.NewLabel(), skip = a.NewLabel(), skip2 = a.NewLabel();
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt}).StackSize(stack);
    a.Bind(top).SrcLine(1).Load(kScriptInt, 4).Load(kScriptInt, 8).Call(kBuiltinIntAdd).ConsI(5);
    a.Call(kBuiltinIntMod).ConsI(0).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip).Load(kScriptInt, 4).Load(kScriptInt, 8).Call(kBuiltinIntAdd).ConsI(5);
    a.Call(kBuiltinIntMod).ConsI(2).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), skip2);
    a.PushA(0).ConsI(10).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip2).Load(kScriptInt, 8).ConsI(0).Call(kBuiltinIntGt).JumpFalse(A::Test(kScriptBool), out);
    a.PushA(8).ConsI(1).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));
    a.Jump(top);
    a.Bind(out).End();
    const std::vector<uint8_t> fn = a.Build();
    for (int32_t x : {-7, 0, 3}) {
      for (uint32_t budget : {1u, 5u, 6u, 7u, 8u, 9u, 13u, 100u}) {
        const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(6)}, budget, true);
        EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(6)}, budget, false))
            << stack << " " << x << " " << budget;
      }
    }
  }
}

// A function's last `return` (a store through the return reference, then
// the end) runs with the end as one group that finishes the run; at every
// budget it ends as plain stepping does, storing through a reference into
// another interpreter's stack, into its own, or failing on one that
// resolves to nothing (the native reports it). The first return is reached
// straight, the second by a jump.
TEST_F(FusionTest, ReturnsAtTheEndMatchStepByStepRunsAtEveryBudget) {
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  for (bool constant : {false, true}) {
    A a(host);
    const int other = a.NewLabel();
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt | kScriptRefFlag}).StackSize(24);
    a.SrcLine(1).Load(kScriptInt, 4).ConsI(0).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), other);
    a.SrcLine(2).ConsA(host->PtrId(), 8).ConsI(-5).Call(kBuiltinIntAssign).End();
    a.Bind(other).SrcLine(3).ConsA(host->PtrId(), 8);
    if (constant) {
      a.ConsI(77);
    } else {
      a.Load(kScriptInt, 4);
    }
    a.Call(kBuiltinIntAssign).End();
    const std::vector<uint8_t> fn = a.Build();
    // 0: the holder's stack, 1: this interpreter's return slot (its handle
    // is the next one taken), 2: no stack.
    auto run = [&](int32_t x, int place, uint32_t budget, bool fused, int32_t* held) {
      SetScriptFusionEnabled(fused);
      ResetHandles();
      ScriptInterpreter holder(holderFn.data(), {ScriptArg::Int(0)});
      const uint16_t handles[] = {holder.GetStackHandle(), static_cast<uint16_t>(holder.GetStackHandle() + 1),
                                  kScriptNullHandle};
      std::vector<uint8_t> copy = fn;
      ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Ref(ScriptRef{handles[place], 0})});
      EXPECT_EQ(in.GetError(), nullptr);
      if (place == 1) {
        EXPECT_EQ(in.GetStackHandle(), handles[1]);
      }
      errors.clear();
      Trace t;
      t.RunAll(in, budget, 100);
      t.code = copy;
      *held = 0;
      holder.GetOutParam(1, held, sizeof *held);
      return t;
    };
    for (int32_t x : {-3, 4}) {
      for (int place : {0, 1, 2}) {
        for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 100u}) {
          int32_t heldPlain = 0, heldFused = 0;
          const Trace plain = run(x, place, budget, false, &heldPlain);
          const std::vector<std::string> errorsPlain = errors;
          const Trace fused = run(x, place, budget, true, &heldFused);
          EXPECT_TRUE(fused == plain) << constant << " " << x << " " << place << " budget " << budget;
          EXPECT_EQ(errors, errorsPlain);
          EXPECT_EQ(heldFused, heldPlain);
          EXPECT_EQ(heldPlain, place == 0 ? (x < 0 ? -5 : constant ? 77 : x) : 0);
          EXPECT_EQ(errorsPlain.empty(), place != 2) << x << " " << place;
          EXPECT_EQ(plain.status.back(), kScriptFinished);  // the native reports and goes on
        }
      }
    }
  }
}

// `return e;` of one, two or three int operators where the return slot is
// a reference (as the computer player's decision scripts return through
// their result cell): the store through the reference, with the locals'
// drops and the end when they follow, is one group in each of the five
// shapes (one operator is valued as `a op b + 0`). At every budget and on stacks cut short it ends as plain
// stepping does, storing through a reference into another interpreter's
// stack, into its own, or failing on one that resolves to nothing (the
// native reports it); a variable divisor of zero, or -1 under INT_MIN,
// steps the group.
TEST_F(FusionTest, ReturnsOfExpressionsThroughAReferenceMatchStepByStepRuns) {
  struct Case {
    const char* source;
    int32_t (*value)(int32_t x, int32_t y);  // the result for y other than 0
  };
  static const Case kCases[] = {
      {"int k;\nk = x + 1;\nreturn x * 2 + 200;\n",  // L2, the end and one drop
       [](int32_t x, int32_t) { return static_cast<int32_t>(static_cast<uint32_t>(x) * 2u + 200u); }},
      {"return x - y * 2;\n",  // R2
       [](int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y) * 2u); }},
      {"int need;\nneed = 1;\nreturn x * 3 / 4 - y;\n",  // L3, a constant divisor
       [](int32_t x, int32_t y) {
         return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(x) * 3u) / 4) -
                                     static_cast<uint32_t>(y));
       }},
      {"return x - (y + 1) * 3;\n",  // M3
       [](int32_t x, int32_t y) {
         return static_cast<int32_t>(static_cast<uint32_t>(x) - (static_cast<uint32_t>(y) + 1u) * 3u);
       }},
      {"point p;\nreturn (x + 1) * (y - 2);\n",  // B3, a point dropped
       [](int32_t x, int32_t y) {
         return static_cast<int32_t>((static_cast<uint32_t>(x) + 1u) * (static_cast<uint32_t>(y) - 2u));
       }},
      {"return x / y + 1;\n",  // L2, a variable divisor
       [](int32_t x, int32_t y) {
         return static_cast<int32_t>((y == -1 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x / y)) + 1u);
       }},
      {"str s;\ns = \"a\";\nreturn x % y * 3 - 1;\n",  // L3, a variable divisor; a str to release: no end
       [](int32_t x, int32_t y) {
         return static_cast<int32_t>((y == -1 ? 0u : static_cast<uint32_t>(x % y)) * 3u - 1u);
       }},
      // One operator, valued as (a op b) + 0.
      {"return x - y;\n",
       [](int32_t x, int32_t y) { return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y)); }},
      {"int k;\nk = y;\nreturn x / y;\n",  // a variable divisor, a drop
       [](int32_t x, int32_t y) { return y == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x / y; }},
      {"return x % 7;\n", [](int32_t x, int32_t) { return x % 7; }},
  };
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  for (const Case& c : kCases) {
    const std::vector<uint8_t> compiled = CompiledWithStack(c.source, "int, int x, int y", 0);
    ASSERT_FALSE(compiled.empty()) << c.source;
    ScriptCodeHeader h;
    ReadScriptHeader(compiled.data(), &h);
    // The return group is one of the fused form's.
    {
      std::vector<uint8_t> copy = compiled;
      ScriptInterpreter in(copy.data(), {ScriptArg::Ref(ScriptRef{}), ScriptArg::Int(1), ScriptArg::Int(2)});
      bool found = false;
      for (const auto& g : in.GetGroups()) found = found || g.second >= 5;
      EXPECT_TRUE(found) << c.source;
    }
    // 0: the holder's stack, 1: this interpreter's return slot (its handle
    // is the next one taken), 2: no stack.
    auto run = [&](const std::vector<uint8_t>& fn, int32_t x, int32_t y, int place, uint32_t budget, bool fused,
                   int32_t* held) {
      SetScriptFusionEnabled(fused);
      ResetHandles();
      ScriptInterpreter holder(holderFn.data(), {ScriptArg::Int(0)});
      const uint16_t handles[] = {holder.GetStackHandle(), static_cast<uint16_t>(holder.GetStackHandle() + 1),
                                  kScriptNullHandle};
      std::vector<uint8_t> copy = fn;
      ScriptInterpreter in(copy.data(), {ScriptArg::Ref(ScriptRef{handles[place], place == 1 ? 6 : 0}),
                                         ScriptArg::Int(x), ScriptArg::Int(y)});
      EXPECT_EQ(in.GetError(), nullptr);
      errors.clear();
      Trace t;
      t.RunAll(in, budget, 200);
      t.code = copy;
      *held = 0;
      holder.GetOutParam(1, held, sizeof *held);
      return t;
    };
    const std::pair<int32_t, int32_t> inputs[] = {{7, 2}, {-9, 0}, {INT32_MIN, -1}, {1000, -7}};
    for (int32_t stack = h.stackSize; stack >= h.stackSize - 12 && stack > 0; --stack) {
      const std::vector<uint8_t> fn = CompiledWithStack(c.source, "int, int x, int y", stack);
      for (const auto& [x, y] : inputs) {
        for (int place : {0, 1, 2}) {
          for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 100u}) {
            int32_t heldPlain = 0, heldFused = 0;
            const Trace plain = run(fn, x, y, place, budget, false, &heldPlain);
            const std::vector<std::string> errorsPlain = errors;
            const Trace fused = run(fn, x, y, place, budget, true, &heldFused);
            EXPECT_TRUE(fused == plain) << c.source << x << " " << y << " " << place << " stack " << stack
                                        << " budget " << budget;
            EXPECT_EQ(errors, errorsPlain) << c.source << x << " " << y << " " << place;
            EXPECT_EQ(heldFused, heldPlain) << c.source << x << " " << y << " " << place;
            if (stack == h.stackSize && place == 0 && y != 0) {
              EXPECT_EQ(heldPlain, c.value(x, y)) << c.source << x << " " << y;
            }
            if (stack == h.stackSize) {
              EXPECT_EQ(plain.status.back(), kScriptFinished) << c.source;  // the natives report and go on
            }
          }
        }
      }
    }
  }
}

// Tests whose ways on lead to a later group: the statement inside the
// `if`, the group their jump lands on, or a `return` through the reference
// (as a decision script returns) that ends the run; a test enters those
// without their own check, having checked the budget and the stack for the
// longer way. At every budget and on stacks cut short (where a return's
// temporaries no longer fit but the test's still do) a run ends as plain
// stepping does.
TEST_F(FusionTest, TestsEnteringTheirLaterGroupsMatchStepByStepRuns) {
  auto w = [](int64_t v) { return static_cast<uint32_t>(v); };
  auto i32 = [](uint32_t v) { return static_cast<int32_t>(v); };
  struct Case {
    const char* source;
    std::function<int32_t(int32_t, int32_t)> value;
  };
  const Case kCases[] = {
      {"int need;\nif (x != 0) {\n  need = y * 3 / 4 - x;\n  if (need < 10) {\n    need = 10;\n  }\n"
       "  return need;\n}\nreturn y * 2 + 200;\n",
       [&](int32_t x, int32_t y) {
         if (x == 0) return i32(w(y) * 2u + 200u);
         const int32_t need = i32(w(i32(w(y) * 3u) / 4) - w(x));
         return need < 10 ? 10 : need;
       }},
      {"if (x * 3 < y) {\n  return 0;\n}\nif (y > x * 2) {\n  return 1;\n}\nif (y == 0) {\n  return 3;\n}\n"
       "return x - y * 2;\n",
       [&](int32_t x, int32_t y) {
         if (i32(w(x) * 3u) < y) return 0;
         if (y > i32(w(x) * 2u)) return 1;
         if (y == 0) return 3;
         return i32(w(x) - w(y) * 2u);
       }},
      {"int k;\nif (x < y) {\n  k = 1;\n}\nk = k + x;\nreturn k * 2 + y;\n",
       [&](int32_t x, int32_t y) { return i32((w(x < y ? 1 : 0) + w(x)) * 2u + w(y)); }},
      // A return of more temporaries than the test's, by the jump and
      // straight on.
      {"if (x == 0) {\n  return 3;\n}\nreturn (x + 1) * (y - 2);\n",
       [&](int32_t x, int32_t y) { return x == 0 ? 3 : i32((w(x) + 1u) * (w(y) - 2u)); }},
      {"if (x != 0) {\n  return (x + 1) * (y - 2);\n}\nreturn 3;\n",
       [&](int32_t x, int32_t y) { return x == 0 ? 3 : i32((w(x) + 1u) * (w(y) - 2u)); }},
  };
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  for (const Case& c : kCases) {
    const std::vector<uint8_t> compiled = CompiledWithStack(c.source, "int, int x, int y", 0);
    ASSERT_FALSE(compiled.empty()) << c.source;
    ScriptCodeHeader h;
    ReadScriptHeader(compiled.data(), &h);
    auto run = [&](const std::vector<uint8_t>& fn, int32_t x, int32_t y, uint32_t budget, bool fused, int32_t* held) {
      SetScriptFusionEnabled(fused);
      ResetHandles();
      ScriptInterpreter holder(holderFn.data(), {ScriptArg::Int(0)});
      std::vector<uint8_t> copy = fn;
      ScriptInterpreter in(copy.data(), {ScriptArg::Ref(ScriptRef{holder.GetStackHandle(), 0}), ScriptArg::Int(x),
                                         ScriptArg::Int(y)});
      EXPECT_EQ(in.GetError(), nullptr);
      errors.clear();
      Trace t;
      t.RunAll(in, budget, 200);
      t.code = copy;
      *held = 0;
      holder.GetOutParam(1, held, sizeof *held);
      return t;
    };
    const std::pair<int32_t, int32_t> inputs[] = {{7, 2},      {-9, 0}, {INT32_MIN, -1}, {1000, -7},
                                                  {0, 40},     {3, 100}, {40, 60},       {2, 5}};
    std::vector<uint32_t> budgets;
    for (uint32_t b = 1; b <= 16; ++b) budgets.push_back(b);
    budgets.push_back(1000);
    for (int32_t stack = h.stackSize; stack >= h.stackSize - 14 && stack > 0; --stack) {
      const std::vector<uint8_t> fn = CompiledWithStack(c.source, "int, int x, int y", stack);
      for (const auto& [x, y] : inputs) {
        for (uint32_t b : budgets) {
          {
            int32_t heldPlain = 0, heldFused = 0;
            const Trace plain = run(fn, x, y, b, false, &heldPlain);
            const std::vector<std::string> errorsPlain = errors;
            const Trace fused = run(fn, x, y, b, true, &heldFused);
            EXPECT_TRUE(fused == plain) << c.source << x << " " << y << " stack " << stack << " budget " << b;
            EXPECT_EQ(errors, errorsPlain) << c.source << x << " " << y << " stack " << stack;
            EXPECT_EQ(heldFused, heldPlain) << c.source << x << " " << y << " stack " << stack;
            if (stack == h.stackSize) {
              EXPECT_EQ(plain.status.back(), kScriptFinished) << c.source;
              EXPECT_EQ(heldPlain, c.value(x, y)) << c.source << x << " " << y;
            }
          }
        }
      }
    }
  }
}

// `p.Set(x, y)` on a point of the script's own stack is one op of the run
// loop; on a point reached through a reference into another stack it is
// the native's call. Point arguments go onto the stack as their two words.
// At every budget and on stacks cut short, a pre-decoded run ends as the
// bytecode stepped through the natives does, with the same values.
TEST_F(FusionTest, PointSetsAndPointArgumentsMatchStepByStepRuns) {
  static const char kSource[] =
      "point p;\n"
      "point q;\n"
      "p.Set(a.x + k, a.y);\n"
      "q.Set(k, a.x);\n"
      "b.Set(p.y, q.x - 1);\n"
      "return p.x * 1000 + q.y * 10 + p.y;\n";
  static const char kSignature[] = "int, point a, int k, point* b";
  const std::vector<uint8_t> compiled = CompiledWithStack(kSource, kSignature, 0);
  ASSERT_FALSE(compiled.empty());
  ScriptCodeHeader h;
  ReadScriptHeader(compiled.data(), &h);
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  struct Outcome {
    Trace trace;
    std::vector<std::string> errors;
    int32_t result = 0;
  };
  // The result and b are the holder's int cell and its stack's first
  // eight bytes; place 1 points b into this script's own stack (its
  // handle is the next one taken), where the op stores itself.
  auto run = [&](const std::vector<uint8_t>& fn, int place, uint32_t budget, bool preDecoded) {
    SetScriptPreDecodingEnabled(preDecoded);
    ResetHandles();
    ScriptInterpreter holder(holderFn.data(), {ScriptArg::Int(0)});
    const ScriptRef b = place == 0 ? ScriptRef{holder.GetStackHandle(), 0}
                                   : ScriptRef{static_cast<uint16_t>(holder.GetStackHandle() + 1), 20};
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), {ScriptArg::Ref(ScriptRef{holder.GetStackHandle(), 0}), ScriptArg::Point(30, -4),
                                       ScriptArg::Int(7), ScriptArg::Ref(b)});
    EXPECT_EQ(in.GetError(), nullptr);
    errors.clear();
    Outcome o;
    o.trace.RunAll(in, budget, 200);
    o.trace.code = copy;
    o.errors = errors;
    holder.GetOutParam(1, &o.result, sizeof o.result);
    return o;
  };
  for (int32_t stack = h.stackSize; stack >= h.stackSize - 12 && stack > 0; --stack) {
    const std::vector<uint8_t> fn = CompiledWithStack(kSource, kSignature, stack);
    for (int place : {0, 1}) {
      for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 100u}) {
        const Outcome stepped = run(fn, place, budget, false);
        const Outcome op = run(fn, place, budget, true);
        EXPECT_TRUE(op.trace == stepped.trace) << "stack " << stack << " place " << place << " budget " << budget;
        EXPECT_EQ(op.errors, stepped.errors) << stack << " " << place << " " << budget;
        EXPECT_EQ(op.result, stepped.result) << stack << " " << place << " " << budget;
        if (stack == h.stackSize && place == 0) {
          // p = (37, -4), q = (7, 30), b = (-4, 6): as the steps give it.
          EXPECT_EQ(stepped.result, 37 * 1000 + 30 * 10 - 4) << budget;
          EXPECT_EQ(stepped.trace.status.back(), kScriptFinished);
        }
      }
    }
  }
}

// A return of an expression through a reference whose operand lies above
// SP (a dropped local, code the compiler does not write): the steps push
// the reference's copy over it before they read it, so the group steps.
TEST_F(FusionTest, ReturnsOfExpressionsThroughAReferenceStepWhereTheyWouldReadAboveSP) {
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  A a(host);
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt | kScriptRefFlag}).StackSize(40);
  a.ConsV(A::Default(kScriptInt)).PushA(14).ConsI(3).Call(kBuiltinIntAssign).Call(A::Destroy(kScriptInt));
  a.ConsA(host->PtrId(), 8).Load(kScriptInt, 4).Load(kScriptInt, 14).Call(kBuiltinIntMul).ConsI(5);
  a.Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).End();
  const std::vector<uint8_t> fn = a.Build();
  for (uint32_t budget : {1u, 2u, 5u, 6u, 7u, 8u, 9u, 100u}) {
    int32_t held[2] = {0, 0};
    Trace traces[2];
    for (int fused = 0; fused < 2; ++fused) {
      SetScriptFusionEnabled(fused != 0);
      ResetHandles();
      ScriptInterpreter holder(holderFn.data(), {ScriptArg::Int(0)});
      std::vector<uint8_t> copy = fn;
      ScriptInterpreter in(copy.data(),
                           {ScriptArg::Int(0), ScriptArg::Int(2), ScriptArg::Ref(ScriptRef{holder.GetStackHandle(), 0})});
      ASSERT_EQ(in.GetError(), nullptr);
      traces[fused].RunAll(in, budget, 100);
      traces[fused].code = copy;
      holder.GetOutParam(1, &held[fused], sizeof held[fused]);
    }
    EXPECT_TRUE(traces[1] == traces[0]) << budget;
    EXPECT_EQ(held[1], held[0]) << budget;
    // x * (the reference's first four bytes, its handle and half its
    // offset, as the steps read them) + 5: not x * 3 + 5.
    EXPECT_NE(held[0], 11) << budget;
  }
}

// A declaration's line record and its first local (`int need;` as every
// script with locals starts) run as one op when both fit the budget and
// the stack has room for the local's zeros; else they are stepped: at
// every budget and on stacks that end at or around each declaration, runs
// match plain stepping (the push fails with STACK_LIMITS, the line already
// recorded, where the steps' push does).
TEST_F(FusionTest, DeclarationsMatchStepByStepRunsAtEveryBudgetAndStackEnd) {
  constexpr char kDeclarations[] =
      "int a;\n"
      "a = n + 1;\n"
      "if (a > 2) {\n"
      "  int b, c;\n"
      "  point p;\n"
      "  b = a * 3;\n"
      "  c = b - n;\n"
      "  a = a + c;\n"
      "}\n"
      "return a;\n";
  const std::vector<uint8_t> compiled = CompiledWithStack(kDeclarations, "int OUT, int n", 0);
  ASSERT_FALSE(compiled.empty());
  ScriptCodeHeader h;
  ReadScriptHeader(compiled.data(), &h);
  {
    std::vector<uint8_t> copy = compiled;
    ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(0)});
    // Each of the three declarations starts with a group of two: its line
    // and its first local.
    const std::vector<std::pair<int32_t, uint32_t>> groups = in.GetGroups();
    EXPECT_GE(std::count_if(groups.begin(), groups.end(),
                            [](const std::pair<int32_t, uint32_t>& g) { return g.second == 2; }),
              3);
  }
  int32_t tried = 0;
  for (int32_t stack = 8; stack <= h.stackSize; ++stack) {
    const std::vector<uint8_t> fn = CompiledWithStack(kDeclarations, "int OUT, int n", stack);
    {
      // Stacks that do not hold every variable fail verification.
      std::vector<uint8_t> copy = fn;
      ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(0)});
      if (in.GetError()) continue;
    }
    ++tried;
    for (int32_t n : {1, 5}) {
      for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 7u, 11u, 1000u}) {
        const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(n)}, budget, true);
        const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(n)}, budget, false);
        EXPECT_TRUE(fused == plain) << "n " << n << " stack " << stack << " budget " << budget;
        if (stack == h.stackSize) {
          EXPECT_EQ(plain.status.back(), kScriptFinished);
        }
      }
    }
  }
  EXPECT_GE(tried, 8);
  // Declarations that find no room for their zeros, on stacks that end
  // anywhere around them.
  for (int32_t stack = 8; stack <= 48; ++stack) {
    A a(host);
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
    a.SrcLine(1).ConsV(A::Default(kScriptInt)).SrcLine(2).ConsV(A::Default(kScriptPoint)).ConsV(A::Default(kScriptInt));
    a.SrcLine(3).ConsV(A::Default(kScriptRect)).SrcLine(4).ConsV(A::Default(kScriptInt)).End();
    const std::vector<uint8_t> fn = a.Build();
    for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 1000u}) {
      const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(3)}, budget, true);
      const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(3)}, budget, false);
      EXPECT_TRUE(fused == plain) << "stack " << stack << " budget " << budget;
      EXPECT_EQ(plain.status.back(), stack >= 8 + 36 ? kScriptFinished : kScriptFailed) << stack;
    }
  }
}

// Locals declared inside a loop's body start at zero on every pass, over
// the bytes the pass before left where they lie (a point, a bool and an
// int each dirtied after being read), fused as stepped, at every budget.
TEST_F(FusionTest, DeclarationsInALoopStartAtZeroOnEveryPass) {
  constexpr char kLoop[] =
      "int i, sum;\n"
      "for (i = 0; i < n; i = i + 1) {\n"
      "  point p;\n"
      "  bool b;\n"
      "  int k;\n"
      "  point q;\n"
      "  sum = sum + p.x + p.y * 10 + k * 100 + q.x + q.y;\n"
      "  if (b) {\n"
      "    sum = sum + 1000;\n"
      "  }\n"
      "  p = Point(i + 1, i + 2);\n"
      "  q = Point(-i, i * 3);\n"
      "  k = i * 7 + 1;\n"
      "  b = true;\n"
      "  sum = sum + p.x - q.y;\n"
      "}\n"
      "return sum;\n";
  const std::vector<uint8_t> fn = CompiledWithStack(kLoop, "int OUT, int n", 0);
  ASSERT_FALSE(fn.empty());
  for (uint32_t budget : {1u, 2u, 3u, 5u, 8u, 13u, 1000u}) {
    const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(6)}, budget, true);
    const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(6)}, budget, false);
    EXPECT_TRUE(fused == plain) << "budget " << budget;
    if (budget >= 8) {
      EXPECT_EQ(plain.status.back(), kScriptFinished) << budget;  // 400 slices
    }
  }
  std::vector<uint8_t> copy = fn;
  ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(6)});
  in.RunInterpreter(kScriptCompletionBudget, nullptr);
  int32_t result = -1;
  ASSERT_EQ(in.GetFirstOutParam(&result, sizeof result), nullptr);
  // Each pass adds p.x - q.y = (i + 1) - 3i on zeros.
  int32_t expected = 0;
  for (int32_t i = 0; i < 6; ++i) expected += (i + 1) - 3 * i;
  EXPECT_EQ(result, expected);
}

TEST_F(FusionTest, StraightRunsMatchStepByStepRunsWhereALaterGroupHasNoRoom) {
  // r > -5 goes on straight to a compare of the ints at 12 and 16, run
  // twice: first with 16 a variable, then with it dropped, its bytes above
  // SP (code that reads them is valid, if not what the compiler writes).
  // Stepped, the compare's first push lands on those bytes before they are
  // read, so the second time the first test may not run in one straight
  // run with the compare. Then a straight run that fits, cut by every budget.
  for (int32_t stack : {24, 30, 32, 40, 64}) {
    A a(host);
    const int top = a.NewLabel(), out = a.NewLabel(), no = a.NewLabel(), no2 = a.NewLabel();
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
    a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt));  // 8, 12, 16
    a.Bind(top).SrcLine(1).Load(kScriptInt, 0).ConsI(-5).Call(kBuiltinIntGt).JumpFalse(A::Test(kScriptBool), out);
    a.Load(kScriptInt, 12).Load(kScriptInt, 16).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), no);
    a.PushA(0).ConsI(10).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Bind(no);
    a.SrcLine(2).PushA(8).Load(kScriptInt, 4).ConsI(3).Call(kBuiltinIntMod).Call(kBuiltinIntAssign);
    a.SrcLine(3).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntEq).Load(kScriptInt, 8).ConsI(2).Call(kBuiltinIntEq);
    a.Call(kBuiltinBoolOr).JumpFalse(A::Test(kScriptBool), no2);
    a.PushA(0).ConsI(100).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Bind(no2);
    a.SrcLine(4).PushA(12).Load(kScriptInt, 8).Load(kScriptInt, 0).Call(kBuiltinIntSub).Call(kBuiltinIntAssign);
    a.Load(kScriptInt, 0).ConsI(1000).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
    a.PushA(0).ConsI(1000).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.PushA(16).ConsI(777).Call(kBuiltinIntAssign).Call(A::Destroy(kScriptInt)).Jump(top);
    a.Bind(out).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
    const std::vector<uint8_t> fn = a.Build();
    for (int32_t x : {4, 5, 6}) {
      for (uint32_t budget = 1; budget <= 70; budget += budget < 40 ? 1 : 10) {
        const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, true);
        EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, false))
            << stack << " " << x << " " << budget;
      }
    }
  }
  // In a loop, x > 0 goes on straight to x == 5; its jump goes to r = x %
  // 7, which is longer than x == 5 and so not covered by the first test's
  // check. i at 8.
  A a(host);
  const int top = a.NewLabel(), after = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(64);
  a.ConsV(A::Default(kScriptInt));
  a.Bind(top).Load(kScriptInt, 4).ConsI(0).Call(kBuiltinIntGt).JumpFalse(A::Test(kScriptBool), after);
  a.Load(kScriptInt, 4).ConsI(5).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), after);
  a.PushA(0).ConsI(100).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.Bind(after).SrcLine(5).PushA(0).Load(kScriptInt, 4).ConsI(7).Call(kBuiltinIntMod).Call(kBuiltinIntAssign);
  a.PushA(8).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  a.Load(kScriptInt, 8).ConsI(6).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptInt)).End();
  const std::vector<uint8_t> fn = a.Build();
  for (int32_t x : {-1, 3, 5}) {
    for (uint32_t budget = 1; budget <= 40; ++budget) {
      const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, true);
      EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x)}, budget, false)) << x << " " << budget;
    }
  }
}

TEST_F(FusionTest, GroupsAreFoundOnlyForTheirPatterns) {
  const std::vector<uint8_t> fn = LoopProgram(host, 64, false);
  ScriptCodeHeader h;
  ReadScriptHeader(fn.data(), &h);
  std::vector<bool> starts;
  const uint8_t* code = fn.data() + kScriptHeaderSize;
  ASSERT_EQ(VerifyScriptCode(*host, code, h.codeSize, h.stackSize, true, &starts), nullptr);
  const std::vector<uint8_t> map = ComputeScriptFusion(*host, code, h.codeSize, h.stackSize, true, starts);
  std::vector<uint8_t> kinds;
  for (uint8_t k : map) {
    if (k) kinds.push_back(k & 0x7F);
  }
  EXPECT_EQ(kinds, (std::vector<uint8_t>{kFuseCompareJump, kFuseRefValue, kFuseModify, kFuseModify,
                                         kFuseCompareJump, kFuseModify, kFuseStore}));
  // Without a stack handle nothing that stores through a reference fuses.
  const std::vector<uint8_t> none = ComputeScriptFusion(*host, code, h.codeSize, h.stackSize, false, starts);
  int count = 0;
  for (uint8_t k : none) count += k != 0;
  EXPECT_EQ(count, 2);
}

}  // namespace

namespace {

// The kinds of the fusion map at its group starts.
std::vector<uint8_t> GroupKinds(const ScriptHost* host, const std::vector<uint8_t>& fn, bool ownReferences) {
  ScriptCodeHeader h;
  ReadScriptHeader(fn.data(), &h);
  std::vector<bool> starts;
  const uint8_t* code = fn.data() + kScriptHeaderSize;
  EXPECT_EQ(VerifyScriptCode(*host, code, h.codeSize, h.stackSize, true, &starts), nullptr);
  std::vector<uint8_t> kinds;
  for (uint8_t k : ComputeScriptFusion(*host, code, h.codeSize, h.stackSize, ownReferences, starts)) {
    if (k) kinds.push_back(k & 0x7F);
  }
  return kinds;
}

TEST_F(FusionTest, StrJoinsAreFoundForVariablesAndConstantsOnly) {
  A a(host);
  a.Signature(0, {}).StackSize(40);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));  // s at 0, t at 8
  a.PushA(8).Load(kScriptStr, 0).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);              // join
  a.PushA(8).ConsS("a").Load(kScriptStr, 8).DbgCall(kBuiltinStrAdd, -8).DbgCall(kBuiltinStrAssign, -14);  // join
  a.PushA(8).ConsS("").Call(kBuiltinStrCat);                                                           // append: no
  a.PushA(8).Load(kScriptStr, 0).Load(kScriptStr, 0).Call(kBuiltinStrAdd).Call(kBuiltinStrCat);        // no
  a.PushA(8).Load(kScriptStr, 0).ConsS("x").Call(kBuiltinStrAdd).Call(kTwice);                         // no
  a.PushA(33).Load(kScriptStr, 0).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);  // 8 bytes leave the stack
  a.Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
  const std::vector<uint8_t> fn = a.Build();
  EXPECT_EQ(GroupKinds(host, fn, true), (std::vector<uint8_t>{kFuseStrJoin, kFuseStrJoin}));
  EXPECT_TRUE(GroupKinds(host, fn, false).empty());  // without a stack handle no store fuses
}

TEST_F(FusionTest, StrLengthsAreFoundForVariablesInsideTheStackOnly) {
  A a(host);
  a.Signature(0, {}).StackSize(40);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));  // s at 0, t at 8
  a.Load(kScriptStr, 8).Call(kBuiltinStrLen).Call(A::Destroy(kScriptInt));  // length
  a.Load(kScriptStr, 0).DbgCall(kBuiltinStrLen, -8).Call(A::Destroy(kScriptInt));  // length
  a.ConsS("abc").Call(kBuiltinStrLen).Call(A::Destroy(kScriptInt));  // of a constant: no
  a.Load(kScriptStr, 8).Call(kBuiltinStrWrite);                      // no
  a.Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
  const std::vector<uint8_t> fn = a.Build();
  EXPECT_EQ(GroupKinds(host, fn, true), (std::vector<uint8_t>{kFuseStrLen, kFuseStrLen}));
}

TEST_F(FusionTest, StrJoinsTakeChainsOfUpToEightOperandsJoinedLeftToRight) {
  A a(host);
  a.Signature(0, {}).StackSize(40);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));  // s at 0, t at 8
  auto chain = [&a](int parts) {
    a.PushA(8).Load(kScriptStr, 8);
    for (int i = 1; i < parts; ++i) {
      if (i % 2) {
        a.ConsS(",");
      } else {
        a.Load(kScriptStr, 0);
      }
      a.Call(kBuiltinStrAdd);
    }
    a.Call(kBuiltinStrAssign);
  };
  chain(3);  // t = t + "," + s
  chain(8);
  chain(9);  // one too many: stepped
  // t = (t + ",") + (s + s): the second join is not of the chain's value
  a.PushA(8).Load(kScriptStr, 8).ConsS(",").Call(kBuiltinStrAdd);
  a.Load(kScriptStr, 0).Load(kScriptStr, 0).Call(kBuiltinStrAdd).Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);
  a.Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
  const std::vector<uint8_t> fn = a.Build();
  EXPECT_EQ(GroupKinds(host, fn, true), (std::vector<uint8_t>{kFuseStrJoin, kFuseStrJoin}));
}

}  // namespace

namespace {

// A loop whose body is one run of int statements of every kind (nine of
// them: more than one block holds) closed by its compare: the blocks go
// round on their own. i at 8, x at 12, y at 16.
std::vector<uint8_t> StatementLoop(const ScriptHost* host, bool atomic) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(64);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt));
  if (atomic) a.EnterAtomic();
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  for (int k = 0; k < 2; ++k) {
    a.SrcLine(10 + k).PushA(12).Load(kScriptInt, 8).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.PushA(16).ConsI(3).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));
    a.PushA(16).Load(kScriptInt, 12).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));
    a.PushA(0).Load(kScriptInt, 16).Call(kBuiltinIntAssign);
  }
  a.PushA(0).ConsI(-1).Call(kBuiltinIntAssign);
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Jump(top);
  a.Bind(out);
  if (atomic) a.LeaveAtomic();
  a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, StatementBlocksMatchStepByStepRunsAtEveryBudget) {
  for (bool atomic : {false, true}) {
    const std::vector<uint8_t> fn = StatementLoop(host, atomic);
    {
      SetScriptFusionEnabled(true);
      std::vector<uint8_t> copy = fn;
      ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(9)});
      EXPECT_GE(in.GetBlockCount(), 2u);
    }
    for (uint32_t budget = 1; budget <= 50; ++budget) {
      const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(9)}, budget, true);
      const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(9)}, budget, false);
      EXPECT_TRUE(fused == plain) << "budget " << budget << (atomic ? ", atomic" : "");
      // The atomic loop (some 400 instructions) is broken at its limit.
      if (budget == 5 || budget == 50) {
        EXPECT_EQ(fused.status.back(), atomic && budget == 5 ? kScriptFailed : kScriptFinished) << budget;
      }
    }
  }
}

}  // namespace

namespace {

// Every int operator on its edge values, each result folded into r (at 0)
// as r = r * 31 + result and each compare counted, a at 4 and b at 8. The
// compares take a computed operand, so that no compare-and-jump group
// covers them.
std::vector<uint8_t> OperatorProgram(const ScriptHost* host) {
  A a(host);
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt}).StackSize(64);
  auto fold = [&](auto&& push) {
    a.PushA(0).Load(kScriptInt, 0).ConsI(31).Call(kBuiltinIntMul);
    push();
    a.Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  };
  for (uint16_t op : {kBuiltinIntAdd, kBuiltinIntSub, kBuiltinIntMul, kBuiltinIntDiv, kBuiltinIntMod}) {
    fold([&] { a.Load(kScriptInt, 4).Load(kScriptInt, 8).Call(op); });
    fold([&] { a.Load(kScriptInt, 8).Load(kScriptInt, 4).DbgCall(op, -4); });
  }
  fold([&] { a.Load(kScriptInt, 4).Call(kBuiltinIntNeg); });
  for (uint16_t op : {kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe}) {
    const int skip = a.NewLabel();
    a.Load(kScriptInt, 4).ConsI(0).Call(kBuiltinIntAdd).Load(kScriptInt, 8).Call(op);
    a.JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(0).ConsI(1000).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip);
  }
  for (uint16_t op : {kBuiltinBoolAnd, kBuiltinBoolOr, kBuiltinBoolXor}) {
    const int skip = a.NewLabel();
    a.Load(kScriptInt, 4).ConsI(0).Call(kBuiltinIntLt).Load(kScriptInt, 8).ConsI(0).Call(kBuiltinIntLt).Call(op);
    a.Call(kBuiltinBoolNot).JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(0).ConsI(100000).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip);
  }
  a.End();
  return a.Build();
}

// The operators computed by the run loop give their natives' results, with
// the same counts, slices, stack bytes and reported errors (a zero divisor)
// as plain stepping through the natives; so do the compares fused with the
// conditional jump after them, wherever a slice ends.
TEST_F(FusionTest, InlineIntOperatorsMatchTheirNativesAtEveryBudget) {
  const std::vector<uint8_t> fn = OperatorProgram(host);
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const std::pair<int32_t, int32_t> operands[] = {{7, 2},     {-7, 2},     {7, -2},   {kMin, -1}, {-1, kMin},
                                                  {kMax, 1},  {kMin, 1},   {5, 0},    {0, 5},     {0, 0},
                                                  {65536, 65536}, {kMax, kMax}, {-3, -3}, {kMin, kMin}};
  for (const auto& [x, y] : operands) {
    std::vector<std::string> errorsPlain;
    std::vector<uint32_t> budgets = {1000};
    for (uint32_t b = 1; b <= 24; ++b) budgets.push_back(b);
    for (uint32_t budget : budgets) {
      SetScriptPreDecodingEnabled(false);
      errors.clear();
      const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)}, budget, true);
      errorsPlain = errors;
      SetScriptPreDecodingEnabled(true);
      errors.clear();
      const Trace inlined = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)}, budget, true);
      EXPECT_TRUE(inlined == plain) << x << " " << y << " budget " << budget;
      EXPECT_EQ(errors, errorsPlain) << x << " " << y;
      EXPECT_EQ(inlined.status.back(), kScriptFinished);
    }
    EXPECT_EQ(errorsPlain.size(), (y == 0 ? 2u : 0u) + (x == 0 ? 2u : 0u)) << x << " " << y;  // / and %
  }
}

}  // namespace

namespace {

// x = a op b in every operand form, inside a loop closed by one (which
// takes the loop's jump): x at 12, y at 16; the divisor y runs through zero
// (the native reports it) and -1.
std::vector<uint8_t> StoreBinaryLoop(const ScriptHost* host, int32_t stack) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt));  // i 8, x 12, y 16
  a.PushA(16).ConsI(-2).Call(kBuiltinIntAssign);
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.SrcLine(3).PushA(12).Load(kScriptInt, 12).Load(kScriptInt, 8).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  a.PushA(12).Load(kScriptInt, 12).ConsI(3).Call(kBuiltinIntMul).Call(kBuiltinIntAssign);
  a.SrcLine(4).PushA(12).ConsI(1000).Load(kScriptInt, 12).DbgCall(kBuiltinIntSub, -4).DbgCall(kBuiltinIntAssign, -10);
  a.PushA(12).Load(kScriptInt, 12).Load(kScriptInt, 16).Call(kBuiltinIntDiv).Call(kBuiltinIntAssign);
  a.PushA(0).Load(kScriptInt, 12).Load(kScriptInt, 16).Call(kBuiltinIntMod).Call(kBuiltinIntAssign);
  a.PushA(0).ConsI(7).ConsI(-1).Call(kBuiltinIntMod).Call(kBuiltinIntAssign);
  a.PushA(0).Load(kScriptInt, 0).Load(kScriptInt, 12).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  a.PushA(16).Load(kScriptInt, 16).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  a.PushA(8).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);  // i = i + 1
  a.Bind(out).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, StoresOfAnOperationMatchStepByStepRunsAtEveryBudget) {
  const std::vector<uint8_t> fn = StoreBinaryLoop(host, 64);
  EXPECT_EQ(GroupKinds(host, fn, true),
            (std::vector<uint8_t>{kFuseStore, kFuseCompareJump, kFuseStoreBinary, kFuseStoreBinary, kFuseStoreBinary,
                                  kFuseStoreBinary, kFuseStoreBinary, kFuseStoreBinary, kFuseStoreBinary,
                                  kFuseStoreBinary, kFuseStoreBinary}));
  for (uint32_t budget = 1; budget <= 40; ++budget) {
    errors.clear();
    const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(6)}, budget, true);
    const std::vector<std::string> fusedErrors = errors;
    errors.clear();
    const Trace unfused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(6)}, budget, false);
    EXPECT_TRUE(fused == unfused) << "budget " << budget;
    EXPECT_EQ(fusedErrors, errors) << "budget " << budget;
    EXPECT_EQ(errors.size(), 2u);  // y = 0 divides once and takes the remainder once
    SetScriptPreDecodingEnabled(false);
    EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(6)}, budget, true)) << "budget " << budget;
    SetScriptPreDecodingEnabled(true);
    EXPECT_EQ(fused.status.back(), kScriptFinished);
  }
  // Stacks too small for the reference and the two operands.
  for (int32_t stack : {20, 24, 26, 28, 30, 32, 33, 34}) {
    const std::vector<uint8_t> small = StoreBinaryLoop(host, stack);
    const Trace fused = RunSlices(small, {ScriptArg::Int(0), ScriptArg::Int(6)}, 50, true);
    EXPECT_TRUE(fused == RunSlices(small, {ScriptArg::Int(0), ScriptArg::Int(6)}, 50, false)) << stack;
  }
}

}  // namespace

namespace {

// Value groups over single ops in every form they take: int operators of
// two operands and on the int on top (constant divisors among them, which
// divide by multiplying), a compare on top with its jump, two compares
// joined by and, or and xor with their jump, and an int stored through a
// reference parameter (to another interpreter's stack, or to nothing,
// which the native reports), some after a source-line record, in a loop
// that slices cut anywhere. r at 0, x at 4, y at 8, the reference at 12,
// i at 18.
std::vector<uint8_t> ValueGroupLoop(const ScriptHost* host) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt, kScriptInt | kScriptRefFlag}).StackSize(64);
  a.ConsV(A::Default(kScriptInt));  // i
  a.Bind(top).Load(kScriptInt, 18).ConsI(6).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  auto fold = [&](auto&& push) {  // r = r * 31 + value
    a.PushA(0).Load(kScriptInt, 0).ConsI(31).Call(kBuiltinIntMul);
    push();
    a.Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  };
  const uint16_t ops[] = {kBuiltinIntAdd, kBuiltinIntSub, kBuiltinIntMul, kBuiltinIntDiv, kBuiltinIntMod};
  for (uint16_t op : ops) {
    for (int32_t c : {2, 7, -3, 1, -1, 0, INT32_MIN, 1000}) {
      fold([&] { a.Load(kScriptInt, 4).ConsI(c).Call(op); });                                      // Push
      fold([&] { a.Load(kScriptInt, 4).Load(kScriptInt, 18).Call(kBuiltinIntAdd).ConsI(c).Call(op); });  // Top
    }
    fold([&] { a.ConsI(-100).Load(kScriptInt, 8).Call(op); });
  }
  for (uint16_t cmp : {kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe}) {
    const int skip = a.NewLabel(), skip2 = a.NewLabel();
    a.SrcLine(7).Load(kScriptInt, 4).ConsI(1).Call(kBuiltinIntAdd).Load(kScriptInt, 8).Call(cmp);  // TopJump
    a.JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(0).ConsI(1000).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip);
    for (uint16_t join : {kBuiltinBoolAnd, kBuiltinBoolOr, kBuiltinBoolXor}) {
      const int no = a.NewLabel();
      a.SrcLine(8).Load(kScriptInt, 4).ConsI(3).Call(cmp).Load(kScriptInt, 18).Load(kScriptInt, 8).Call(cmp);
      a.Call(join).JumpFalse(A::Test(kScriptBool), no);
      a.PushA(0).ConsI(100000).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
      a.Bind(no);
    }
    a.Load(kScriptInt, 8).ConsI(2).Call(cmp).ConsB(true).Call(kBuiltinBoolOr).JumpFalse(A::Test(kScriptBool), skip2);
    a.Bind(skip2);
  }
  // Operator results compared with an operand and jumped on, either way
  // round: a guarded statement after (x op c) cmp y, a statement and its
  // jump after y cmp (x op c), then i cmp (x op y).
  const uint16_t cmps[] = {kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe};
  int k = 0;
  for (uint16_t op : ops) {
    for (int32_t c : {7, -1, 0, 3, INT32_MIN}) {
      const uint16_t cmp = cmps[k++ % 6];
      const int skip = a.NewLabel(), skip2 = a.NewLabel(), after = a.NewLabel();
      a.SrcLine(10).Load(kScriptInt, 4).ConsI(c).Call(op).Load(kScriptInt, 8).Call(cmp);
      a.JumpFalse(A::Test(kScriptBool), skip);
      a.PushA(0).ConsI(7).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
      a.Bind(skip);
      a.SrcLine(11).Load(kScriptInt, 8).Load(kScriptInt, 4).ConsI(c).Call(op).Call(cmp);
      a.JumpFalse(A::Test(kScriptBool), skip2);
      a.PushA(0).ConsI(3).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt)).Jump(after);
      a.Bind(skip2);
      a.PushA(0).Load(kScriptInt, 0).ConsI(5).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
      a.Bind(after);
    }
    const int skip3 = a.NewLabel();
    a.Load(kScriptInt, 18).Load(kScriptInt, 4).Load(kScriptInt, 8).Call(op).Call(cmps[k++ % 6]);
    a.JumpFalse(A::Test(kScriptBool), skip3);
    a.PushA(0).ConsI(11).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip3);
  }
  a.SrcLine(9).ConsA(host->PtrId(), 12).Load(kScriptInt, 0).Call(kBuiltinIntAssign);  // StoreRef
  a.ConsA(host->PtrId(), 12).ConsI(-5).Call(kBuiltinIntAssign);
  a.ConsA(host->PtrId(), 12).Load(kScriptInt, 18).Call(kBuiltinIntAssign);
  a.PushA(18).Load(kScriptInt, 18).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, ValueGroupsMatchStepByStepRunsAtEveryBudget) {
  const std::vector<uint8_t> fn = ValueGroupLoop(host);
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  // Every mode (plain stepping, single ops, groups) from the same handles:
  // the holder's stack and this one's.
  auto run = [&](int32_t x, int32_t y, bool toHolder, uint32_t budget, bool fused, bool preDecoded,
                 int32_t* held) {
    SetScriptFusionEnabled(fused);
    SetScriptPreDecodingEnabled(preDecoded);
    ResetHandles();
    ScriptInterpreter holder(holderFn.data(), {ScriptArg::Int(0)});
    const ScriptRef ref{toHolder ? holder.GetStackHandle() : kScriptNullHandle, 0};
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y), ScriptArg::Ref(ref)});
    EXPECT_EQ(in.GetError(), nullptr);
    errors.clear();
    Trace t;
    t.RunAll(in, budget, 20000);
    t.code = copy;
    *held = 0;
    holder.GetOutParam(1, held, sizeof *held);
    SetScriptPreDecodingEnabled(true);
    return t;
  };
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const std::pair<int32_t, int32_t> inputs[] = {{7, 2}, {-7, 3}, {kMin, -1}, {kMax, 7}, {0, 0}, {kMin, kMin}, {-1, 1}};
  for (const auto& [x, y] : inputs) {
    for (bool toHolder : {true, false}) {
      for (uint32_t budget : {3u, 5u, 7u, 8u, 9u, 13u, 40u, 100000u}) {
        int32_t heldPlain = 0, heldSingle = 0, heldFused = 0;
        const Trace plain = run(x, y, toHolder, budget, true, false, &heldPlain);
        const std::vector<std::string> errorsPlain = errors;
        const Trace single = run(x, y, toHolder, budget, false, true, &heldSingle);
        const std::vector<std::string> errorsSingle = errors;
        const Trace fused = run(x, y, toHolder, budget, true, true, &heldFused);
        EXPECT_TRUE(fused == plain) << x << " " << y << " budget " << budget;
        EXPECT_TRUE(single == plain) << x << " " << y << " budget " << budget;
        EXPECT_EQ(errors, errorsPlain) << x << " " << y << " budget " << budget;
        EXPECT_EQ(errorsSingle, errorsPlain);
        EXPECT_EQ(heldFused, heldPlain);
        EXPECT_EQ(heldSingle, heldPlain);
        EXPECT_EQ(fused.status.back(), kScriptFinished);
        // Division by the zero constant reports, and so does every store
        // through the null reference.
        EXPECT_EQ(errorsPlain.size(), 6u * (4 + 4 + (toHolder ? 0 : 3)) + (y == 0 ? 24u : 0u)) << x << " " << y;
      }
    }
  }
}

}  // namespace

namespace {

// Tests of a variable against constants and operator results of a variable
// and a constant, in every form a run turns into range tests: two compares
// with constants joined by and, or and xor (every pair of compare kinds,
// the constants at the ends of the int range among them), and (x op k)
// cmp c and c cmp (x op k) with zero and -1 divisors. Each test guards a
// statement (run with the test) or a statement and its jump (stepped
// after it). Then x = x op k and x = x op y of every operator. r at 0, x
// at 4, y at 8, i at 12; the loop runs x and y through i.
std::vector<uint8_t> RangeTestLoop(const ScriptHost* host) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt}).StackSize(64);
  a.ConsV(A::Default(kScriptInt));  // i
  a.Bind(top).Load(kScriptInt, 12).ConsI(3).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  const uint16_t cmps[] = {kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe};
  const uint16_t ops[] = {kBuiltinIntAdd, kBuiltinIntSub, kBuiltinIntMul, kBuiltinIntDiv, kBuiltinIntMod};
  const int32_t ends[] = {INT32_MIN, INT32_MAX, 0, 7, -1, INT32_MIN + 1, INT32_MAX - 1};
  int n = 0;
  // The statement a test guards, or a statement and a jump past the other way.
  auto body = [&](int no) {
    ++n;
    if (n % 2) {
      a.PushA(0).ConsI(n).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
      a.Bind(no);
      return;
    }
    const int after = a.NewLabel();
    a.PushA(0).ConsI(n).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt)).Jump(after);
    a.Bind(no).PushA(0).Load(kScriptInt, 0).ConsI(3).Call(kBuiltinIntMul).Call(kBuiltinIntAssign);
    a.Bind(after);
  };
  for (uint16_t join : {kBuiltinBoolAnd, kBuiltinBoolOr, kBuiltinBoolXor}) {
    for (uint16_t first : cmps) {
      for (uint16_t second : cmps) {
        const int no = a.NewLabel();
        const int32_t k1 = ends[n % 7], k2 = ends[(n / 7 + n) % 7];
        if (n % 3 == 0) a.SrcLine(n);
        a.Load(kScriptInt, 4).ConsI(k1).Call(first).Load(kScriptInt, 8).ConsI(k2).Call(second).Call(join);
        a.JumpFalse(A::Test(kScriptBool), no);
        body(no);
      }
    }
  }
  for (uint16_t op : ops) {
    for (int32_t k : {3, -1, 0, 7, INT32_MIN}) {
      for (uint16_t cmp : cmps) {
        const int32_t c = ends[n % 7];
        const int no = a.NewLabel(), no2 = a.NewLabel();
        a.SrcLine(n).Load(kScriptInt, 4).ConsI(k).Call(op).ConsI(c).Call(cmp).JumpFalse(A::Test(kScriptBool), no);
        body(no);
        a.ConsI(c).Load(kScriptInt, 8).ConsI(k).Call(op).Call(cmp).JumpFalse(A::Test(kScriptBool), no2);
        body(no2);
      }
    }
  }
  for (uint16_t op : ops) {
    for (int32_t k : {5, -1, 0}) {
      a.SrcLine(n++).PushA(0).Load(kScriptInt, 4).ConsI(k).Call(op).Call(kBuiltinIntAssign);
      a.PushA(0).Load(kScriptInt, 0).Load(kScriptInt, 8).Call(op).Call(kBuiltinIntAssign);
    }
  }
  // x and y move on: x = x * 3 + i - 1, y = y - x.
  a.PushA(4).Load(kScriptInt, 4).ConsI(3).Call(kBuiltinIntMul).Load(kScriptInt, 12).Call(kBuiltinIntAdd);
  a.ConsI(1).Call(kBuiltinIntSub).Call(kBuiltinIntAssign);
  a.PushA(8).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntSub).Call(kBuiltinIntAssign);
  a.PushA(12).Load(kScriptInt, 12).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, RangeTestsMatchStepByStepRunsAtEveryBudget) {
  const std::vector<uint8_t> fn = RangeTestLoop(host);
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const std::pair<int32_t, int32_t> inputs[] = {{0, 0},    {7, -1},      {kMin, kMax},     {kMax, kMin}, {-1, 7},
                                                {1, kMin + 1}, {kMax - 1, 8}, {kMin + 1, kMax - 1}};
  auto run = [&](int32_t x, int32_t y, uint32_t budget, bool fused, bool preDecoded) {
    SetScriptFusionEnabled(fused);
    SetScriptPreDecodingEnabled(preDecoded);
    ResetHandles();
    errors.clear();
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)});
    EXPECT_EQ(in.GetError(), nullptr);
    Trace t;
    t.RunAll(in, budget, 100000);
    t.code = copy;
    SetScriptPreDecodingEnabled(true);
    return t;
  };
  for (const auto& [x, y] : inputs) {
    for (uint32_t budget : {1u, 2u, 3u, 5u, 8u, 9u, 10u, 12u, 13u, 14u, 17u, 100000u}) {
      const Trace plain = run(x, y, budget, true, false);
      const std::vector<std::string> errorsPlain = errors;
      const Trace fused = run(x, y, budget, true, true);
      EXPECT_TRUE(fused == plain) << x << " " << y << " budget " << budget;
      EXPECT_EQ(errors, errorsPlain) << x << " " << y << " budget " << budget;
      EXPECT_EQ(fused.status.back(), kScriptFinished);
      // Every zero divisor reports, three rounds of the loop: two tests and
      // two stores by the constant, and the stores by y while it is zero.
      EXPECT_GE(errorsPlain.size(), 3u * 12u) << x << " " << y;
    }
  }
}

}  // namespace

namespace {

// Blocks of two statements ending in a compare of the variable the last
// one set, with every compare kind, against a variable or a constant at the
// ends of the int range, each guarding r += n: the compare is a range of
// the 64-bit difference there. r at 0, x at 4, y at 8, i at 12.
std::vector<uint8_t> BlockCompareCode(const ScriptHost* host) {
  A a(host);
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt}).StackSize(64);
  a.ConsV(A::Default(kScriptInt));  // i
  int n = 0;
  for (uint16_t cmp : {kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe}) {
    for (int32_t k : {INT32_MIN, -1, 0, INT32_MAX, 1 /* y */}) {
      for (int32_t d : {0, 1, -1}) {
        const int no = a.NewLabel();
        a.PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
        a.PushA(12).Load(kScriptInt, 4).ConsI(d).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
        a.Load(kScriptInt, 12);
        if (k == 1) {
          a.Load(kScriptInt, 8);
        } else {
          a.ConsI(k);
        }
        a.Call(cmp).JumpFalse(A::Test(kScriptBool), no);
        a.PushA(0).ConsI(++n * 16).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
        a.Bind(no);
      }
    }
  }
  a.Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, BlockComparesMatchStepByStepRunsAtTheEndsOfTheIntRange) {
  const std::vector<uint8_t> fn = BlockCompareCode(host);
  {
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0)});
    EXPECT_GE(in.GetBlockCount(), 90u);
  }
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const int32_t values[] = {kMin, kMin + 1, -2, -1, 0, 1, kMax - 1, kMax};
  for (int32_t x : values) {
    for (int32_t y : {kMin, -1, 0, kMax}) {
      for (uint32_t budget : {4u, 9u, 13u, 100000u}) {
        const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)}, budget, true);
        const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)}, budget, false);
        EXPECT_TRUE(fused == plain) << x << " " << y << " budget " << budget;
        EXPECT_EQ(fused.status.back(), kScriptFinished);
      }
    }
  }
}

}  // namespace

namespace {

// Loops as the compiler writes them, run twice: a for loop over i (at 8)
// whose body is statements and tests with their guarded statements, and
// whose step and test form one block that goes on to the body's first
// statement; a while loop whose step subtracts a variable (w at 16) from j
// (at 20); a loop of one statement, j = j + 2, while i > j, which tests
// another variable than the one it sets; one of v = v + w while v < i. v at 12, the pass at 24. The
// second pass enters the for loop at its step (from i = -1). Between the
// passes SP moves: `shrink` drops the int at 28 that the first pass
// had, and the body's first statement reads it, v = [28] % 7 (valid code,
// if not what the compiler writes: stepped, the statement's first push
// lands there before the read); else an int is pushed at 28. `lines` puts
// a source-line record before the steps and the loop tests too (the
// compiler puts none there); `modify` writes the for loop's step as
// i += 1, which needs less room than the statement after the loop's test.
std::vector<uint8_t> LoopStepProgram(const ScriptHost* host, int32_t stack, bool lines, bool modify, bool shrink) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel(), no = a.NewLabel(), no2 = a.NewLabel();
  const int top2 = a.NewLabel(), out2 = a.NewLabel(), no3 = a.NewLabel(), top3 = a.NewLabel(), out3 = a.NewLabel();
  const int done = a.NewLabel(), step = a.NewLabel(), top4 = a.NewLabel(), out4 = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  for (int k = 0; k < (shrink ? 6 : 5); ++k) a.ConsV(A::Default(kScriptInt));  // i, v, w, j, the pass
  auto add = [&](int32_t offset, int32_t k) {
    a.PushA(offset).Load(kScriptInt, offset).ConsI(k).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  };
  a.Bind(top);
  if (lines) a.SrcLine(1);
  a.Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.SrcLine(2).PushA(12).Load(kScriptInt, shrink ? 28 : 8).ConsI(7).Call(kBuiltinIntMod).Call(kBuiltinIntAssign);
  a.SrcLine(3).Load(kScriptInt, 12).ConsI(1).Call(kBuiltinIntEq).Load(kScriptInt, 12).ConsI(3).Call(kBuiltinIntEq);
  a.Call(kBuiltinBoolOr).JumpFalse(A::Test(kScriptBool), no);
  a.SrcLine(4);
  add(0, 1);
  a.Bind(no).SrcLine(5).Load(kScriptInt, 12).ConsI(2).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), no2);
  a.SrcLine(6);
  add(0, 100);
  a.SrcLine(7).Load(kScriptInt, 8).ConsI(3).Call(kBuiltinIntMod).ConsI(0).Call(kBuiltinIntNe);
  a.JumpFalse(A::Test(kScriptBool), no2);
  a.SrcLine(8);
  add(0, 1000);
  a.Bind(no2).Bind(step);
  if (lines) a.SrcLine(9);
  if (modify) {
    a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  } else {
    add(8, 1);
  }
  a.Jump(top);
  a.Bind(out).SrcLine(10).PushA(16).ConsI(3).Call(kBuiltinIntAssign);
  a.SrcLine(11).PushA(20).Load(kScriptInt, 4).Call(kBuiltinIntAssign);
  a.Bind(top2);
  if (lines) a.SrcLine(12);
  a.Load(kScriptInt, 20).ConsI(0).Call(kBuiltinIntGt).JumpFalse(A::Test(kScriptBool), out2);
  a.SrcLine(13).PushA(12).Load(kScriptInt, 20).ConsI(5).Call(kBuiltinIntMod).Call(kBuiltinIntAssign);
  a.SrcLine(14).Load(kScriptInt, 12).ConsI(4).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), no3);
  a.SrcLine(15);
  add(0, 10000);
  a.Bind(no3);
  if (lines) a.SrcLine(16);
  a.PushA(20).Load(kScriptInt, 20).Load(kScriptInt, 16).Call(kBuiltinIntSub).Call(kBuiltinIntAssign).Jump(top2);
  a.Bind(out2).Jump(top3);
  a.Bind(top3);
  if (lines) a.SrcLine(17);
  add(20, 2);
  a.Load(kScriptInt, 8).Load(kScriptInt, 20).Call(kBuiltinIntGt).JumpFalse(A::Test(kScriptBool), out3).Jump(top3);
  a.Bind(out3).Bind(top4);
  if (lines) a.SrcLine(18);
  a.PushA(12).Load(kScriptInt, 12).Load(kScriptInt, 16).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  a.Load(kScriptInt, 12).Load(kScriptInt, 8).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out4).Jump(top4);
  a.Bind(out4).SrcLine(19).Load(kScriptInt, 24).ConsI(0).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), done);
  a.PushA(24).ConsI(1).Call(kBuiltinIntAssign).PushA(8).ConsI(-1).Call(kBuiltinIntAssign);
  if (shrink) {
    a.Call(A::Destroy(kScriptInt));
  } else {
    a.ConsV(A::Default(kScriptInt));
  }
  a.Jump(step);
  a.Bind(done);
  for (int k = 0; k < (shrink ? 5 : 6); ++k) a.Call(A::Destroy(kScriptInt));
  a.End();
  return a.Build();
}

TEST_F(FusionTest, LoopStepsThatGoOnStraightMatchStepByStepRuns) {
  // Stacks from too small for the body's temporaries (its groups are
  // stepped, and the step's block goes on to none; with i += 1, from 42
  // bytes the block has room where the statement after the test has not
  // once SP has moved up) to room for all; every budget cuts the loops
  // somewhere (the longest straight runs take 54 to 57 instructions).
  std::vector<uint32_t> budgets;
  for (uint32_t b = 1; b <= 30; ++b) budgets.push_back(b);
  for (uint32_t b : {37u, 45u, 53u, 54u, 55u, 56u, 57u, 58u, 64u, 100u}) budgets.push_back(b);
  for (int variant = 0; variant < 8; ++variant) {
    const bool lines = variant & 1, modify = variant & 2, shrink = variant & 4;
    for (int32_t stack : {28, 36, 40, 42, 44, 46, 64}) {
      if (shrink && stack < 32) continue;  // no int at 28: the code does not verify
      const std::vector<uint8_t> fn = LoopStepProgram(host, stack, lines, modify, shrink);
      for (int32_t n : {0, 9, 22}) {
        for (uint32_t budget : budgets) {
          const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(n)}, budget, true);
          const Trace plain = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(n)}, budget, false);
          EXPECT_TRUE(fused == plain) << variant << " " << stack << " " << n << " " << budget;
          // 28 bytes hold the variables alone, 64 every temporary too (the
          // longest run takes some 2,400 instructions, 400 slices at most).
          if ((stack == 28 && n > 0) || (stack == 64 && budget >= 7)) {
            EXPECT_EQ(fused.status.back(), stack == 64 ? kScriptFinished : kScriptFailed)
                << variant << " " << stack << " " << n << " " << budget;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Bool expressions of bool variables and int compares, in every form they
// are fused: stored into a bool variable, tested by a conditional jump
// (one leaf to six, seven split in two) and pushed for an operator that is
// not fused with them. r at 0, x at 4, y at 8, i at 12, p at 16, q at 17;
// the loop runs i from 0 to 7 against x and y. `lines` puts a source-line
// record before each statement.
std::vector<uint8_t> BoolExpressionLoop(const ScriptHost* host, int32_t stack, bool lines) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptBool)).ConsV(A::Default(kScriptBool));
  int line = 1;
  auto statement = [&] {
    if (lines) a.SrcLine(line++);
  };
  auto test = [&](auto&& expression, int32_t k) {  // if (expression) r += k
    statement();
    IfAddToResult(a, expression, k);
  };
  auto less = [&](int32_t c) { a.Load(kScriptInt, 12).ConsI(c).Call(kBuiltinIntLt); };
  a.Bind(top);
  statement();
  a.Load(kScriptInt, 12).ConsI(8).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  // p = i < x; q = i > 2 && y != i; then p = 3 <= i ^ q and back.
  statement();
  a.PushA(16).Load(kScriptInt, 12).Load(kScriptInt, 4).Call(kBuiltinIntLt).Call(kBuiltinBoolAssign);
  statement();
  a.PushA(17).Load(kScriptInt, 12).ConsI(2).Call(kBuiltinIntGt).Load(kScriptInt, 8).Load(kScriptInt, 12);
  a.Call(kBuiltinIntNe).Call(kBuiltinBoolAnd).Call(kBuiltinBoolAssign);
  test([&] { a.Load(kScriptBool, 16).Load(kScriptBool, 17).Call(kBuiltinBoolAnd); }, 1);
  test(
      [&] {  // p && q || i == 5 && x == 0
        a.Load(kScriptBool, 16).Load(kScriptBool, 17).Call(kBuiltinBoolAnd);
        a.Load(kScriptInt, 12).ConsI(5).Call(kBuiltinIntEq).Load(kScriptInt, 4).ConsI(0).Call(kBuiltinIntEq);
        a.Call(kBuiltinBoolAnd).Call(kBuiltinBoolOr);
      },
      2);
  test(
      [&] {  // !p && (y == 2 || y >= i)
        a.Load(kScriptBool, 16).Call(kBuiltinBoolNot);
        a.Load(kScriptInt, 8).ConsI(2).Call(kBuiltinIntEq).Load(kScriptInt, 8).Load(kScriptInt, 12);
        a.Call(kBuiltinIntGe).Call(kBuiltinBoolOr).Call(kBuiltinBoolAnd);
      },
      4);
  test([&] { a.Load(kScriptBool, 17); }, 8);
  test([&] { a.Load(kScriptBool, 16).Call(kBuiltinBoolNot); }, 16);
  test([&] { a.ConsI(-1).Load(kScriptInt, 4).Call(kBuiltinIntLe).Load(kScriptBool, 17).Call(kBuiltinBoolXor); },
       32);
  for (int leaves : {6, 7}) {  // p && q && i < 1 && ... , six and seven leaves
    test(
        [&] {
          a.Load(kScriptBool, 16).Load(kScriptBool, 17).Call(kBuiltinBoolOr);
          for (int c = 1; c <= leaves - 2; ++c) {
            less(c + 1);
            a.Call(c % 2 ? kBuiltinBoolOr : kBuiltinBoolAnd);
          }
        },
        64 * leaves);
  }
  test([&] {  // (p || i >= y) ^ true: the expression pushed, the xor stepped
    a.Load(kScriptBool, 16).Load(kScriptInt, 12).Load(kScriptInt, 8).Call(kBuiltinIntGe).Call(kBuiltinBoolOr);
    a.ConsB(true).Call(kBuiltinBoolXor);
  }, 1024);
  statement();
  a.PushA(16).ConsI(3).Load(kScriptInt, 12).Call(kBuiltinIntLe).Load(kScriptBool, 17).Call(kBuiltinBoolXor);
  a.Call(kBuiltinBoolAssign);
  test([&] { a.Load(kScriptBool, 16); }, 2048);
  statement();
  a.PushA(17).Load(kScriptBool, 16).Call(kBuiltinBoolAssign);  // q = p
  test([&] { a.Load(kScriptBool, 17).Load(kScriptInt, 4).ConsI(INT32_MIN).Call(kBuiltinIntGt).Call(kBuiltinBoolAnd); },
       4096);
  test([&] { a.Load(kScriptInt, 4).ConsI(INT32_MIN).Call(kBuiltinIntLt).Load(kScriptBool, 17).Call(kBuiltinBoolOr); },
       8192);  // a compare that no int meets
  statement();
  a.PushA(12).Load(kScriptInt, 12).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptBool)).Call(A::Destroy(kScriptBool)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, BoolExpressionsMatchStepByStepRunsAtEveryBudget) {
  // Stacks from one with room for the variables alone (the first store
  // fails) through ones too small for some expressions' temporaries to
  // room for all.
  auto run = [&](const std::vector<uint8_t>& fn, int32_t x, int32_t y, uint32_t budget, bool fused,
                 bool preDecoded) {
    SetScriptFusionEnabled(fused);
    SetScriptPreDecodingEnabled(preDecoded);
    ResetHandles();
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)});
    EXPECT_EQ(in.GetError(), nullptr);
    Trace t;
    t.RunAll(in, budget, 5000);
    t.code = copy;
    SetScriptPreDecodingEnabled(true);
    return t;
  };
  const std::pair<int32_t, int32_t> inputs[] = {{4, 2}, {0, 4}, {9, 5}, {INT32_MIN, 3}};
  for (bool lines : {false, true}) {
    for (int32_t stack : {18, 24, 26, 27, 28, 30, 64}) {
      const std::vector<uint8_t> fn = BoolExpressionLoop(host, stack, lines);
      for (const auto& [x, y] : inputs) {
        for (uint32_t budget : {1u, 2u, 3u, 5u, 6u, 7u, 9u, 10u, 13u, 22u, 100000u}) {
          const Trace plain = run(fn, x, y, budget, true, false);
          const Trace single = run(fn, x, y, budget, false, true);
          const Trace fused = run(fn, x, y, budget, true, true);
          EXPECT_TRUE(fused == plain) << lines << " " << stack << " " << x << " " << y << " budget " << budget;
          EXPECT_TRUE(single == plain) << lines << " " << stack << " " << x << " " << y << " budget " << budget;
          if (stack == 64) {
            EXPECT_EQ(fused.status.back(), kScriptFinished);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// Str compares of a variable with a constant or another variable and their
// jumps, and stores of str constants, around a join that makes a string of
// its own. r at 0, i at 8, s at 12, t at 20; i runs from 0 to 8 and picks
// s by i % 3.
std::vector<uint8_t> StrCompareLoop(const ScriptHost* host, int32_t stack) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  auto test = [&](auto&& operands, uint16_t compare, int32_t k) {  // if (u compare v) r += k
    IfAddToResult(a, [&] { operands(); a.Call(compare); }, k);
  };
  auto when = [&](int32_t remainder, auto&& body) { WhenIMod3(a, remainder, body); };
  a.Bind(top).SrcLine(1);
  a.Load(kScriptInt, 8).ConsI(9).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  when(0, [&] { a.SrcLine(2).PushA(12).ConsS("attack").Call(kBuiltinStrAssign); });
  when(1, [&] { a.PushA(12).ConsS("defend").DbgCall(kBuiltinStrAssign, -14); });
  when(2, [&] {
    a.PushA(20).Load(kScriptStr, 12).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);  // t = s + "x"
    a.PushA(12).ConsS("").Call(kBuiltinStrAssign);
  });
  a.SrcLine(3);
  test([&] { a.Load(kScriptStr, 12).ConsS("attack"); }, kBuiltinStrEq, 1);
  test([&] { a.Load(kScriptStr, 12).ConsS("defend"); }, kBuiltinStrNe, 2);
  test([&] { a.Load(kScriptStr, 12).Load(kScriptStr, 20); }, kBuiltinStrEq, 4);
  test([&] { a.Load(kScriptStr, 20).ConsS("attackx"); }, kBuiltinStrEq, 8);
  test([&] { a.Load(kScriptStr, 12).ConsS(""); }, kBuiltinStrEq, 16);
  test([&] { a.Load(kScriptStr, 20).Load(kScriptStr, 12); }, kBuiltinStrNe, 32);
  test([&] { a.Load(kScriptStr, 12).ConsS("attach"); }, kBuiltinStrEq, 64);  // as long, the last differs
  test([&] { a.Load(kScriptStr, 12).Load(kScriptStr, 12); }, kBuiltinStrEq, 128);  // one block
  test([&] { a.Load(kScriptStr, 20).ConsS(""); }, kBuiltinStrEq, 512);  // the null string
  when(1, [&] { a.PushA(20).ConsS("attack").Call(kBuiltinStrAssign); });  // t = "attack" (shared with s's)
  // s = "attack" from another constant of that text: its shared block again.
  when(1, [&] { a.PushA(12).ConsS("attack").Call(kBuiltinStrAssign); });
  test([&] { a.Load(kScriptStr, 12).Load(kScriptStr, 20); }, kBuiltinStrEq, 256);
  // t = s + "y": when t's block holds "attackx" and nothing else does, the
  // join rewrites it, so the next pass compares new text in that block.
  when(0, [&] { a.PushA(20).Load(kScriptStr, 12).ConsS("y").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign); });
  a.PushA(8).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

// Str variables compared with constants after appends wrote their blocks
// through the buffer, so that no block keeps its length: the texts decide,
// short ones and ones of four letters or more, alone and as leaves of a
// bool expression. r at 0, i at 8, s at 12 ("attack", "attackh" when
// i % 3 == 1), t at 20 ("abc" when i % 3 == 0, else "ab").
std::vector<uint8_t> AppendedTextLoop(const ScriptHost* host, int32_t stack) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  auto eq = [&](int32_t u, const char* text) { a.Load(kScriptStr, u).ConsS(text).Call(kBuiltinStrEq); };
  auto ne = [&](int32_t u, const char* text) { a.Load(kScriptStr, u).ConsS(text).Call(kBuiltinStrNe); };
  auto when = [&](int32_t remainder, auto&& body) { WhenIMod3(a, remainder, body); };
  a.Bind(top).SrcLine(1);
  a.Load(kScriptInt, 8).ConsI(9).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.PushA(12).ConsS("att").Call(kBuiltinStrAssign).PushA(12).ConsS("ack").Call(kBuiltinStrCat);
  a.PushA(20).ConsS("ab").Call(kBuiltinStrAssign).PushA(20).ConsS("").Call(kBuiltinStrCat);
  when(0, [&] { a.PushA(20).ConsS("c").Call(kBuiltinStrCat); });
  when(1, [&] { a.PushA(12).ConsS("h").Call(kBuiltinStrCat); });
  a.SrcLine(2);
  IfAddToResult(a, [&] { eq(12, "attack"); }, 1);
  IfAddToResult(a, [&] { eq(20, "abc"); }, 2);
  IfAddToResult(a, [&] { ne(20, "ab"); }, 4);
  IfAddToResult(a, [&] { ne(12, "attack"); eq(20, "ab"); a.Call(kBuiltinBoolOr); }, 8);
  IfAddToResult(a, [&] { eq(12, "attackh"); ne(20, "abd"); a.Call(kBuiltinBoolAnd); }, 16);
  a.PushA(8).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, ComparesOfAppendedStringsMatchStepByStepRunsAtEveryBudget) {
  // 1 on the six passes s is "attack", 2 and 4 on the three t is "abc", 8
  // on the six t is "ab" (s "attackh" on three of them), 16 on the three s
  // is "attackh".
  ExpectStringLoopAlike([&](int32_t stack) { return AppendedTextLoop(host, stack); }, {28, 36, 40, 44, 48, 64},
                        {1u, 2u, 3u, 5u, 9u, 100000u}, 6 * 1 + 3 * 2 + 3 * 4 + 6 * 8 + 3 * 16);
}

TEST_F(FusionTest, StrComparesAndConstantStoresMatchStepByStepRunsAtEveryBudget) {
  // Stacks from room for the variables alone through ones too small for a
  // compare's or a store's temporaries to room for all; no string is left
  // behind.
  // s "attack": 1 + 2 + 32 + 128, with 512 for t null the first time and 8
  // for t "attackx" after; s "defend" (t "attacky"): 32 + 128, then 256 for
  // s and t both "attack"; s "" (t "attackx"): 2 + 8 + 16 + 32 + 128.
  ExpectStringLoopAlike([&](int32_t stack) { return StrCompareLoop(host, stack); },
                        {28, 36, 40, 41, 42, 43, 44, 50, 64}, {1u, 2u, 3u, 4u, 5u, 7u, 9u, 12u, 100000u},
                        (163 + 512) + 2 * 171 + 3 * 416 + 3 * 186);
}

// Stores of one str variable into another (s = t), with the compiler's
// DBG_CALL and a plain CALL, from the null string, from a joined string of
// its own, from a shared constant block and into itself, between compares
// that see whether both share one string. r at 0, i at 8, s at 12, t at 20;
// i runs from 0 to 8.
std::vector<uint8_t> StrStoreLoop(const ScriptHost* host, int32_t stack) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  auto test = [&](int32_t u, int32_t v, int32_t k) {  // if (u == v) r += k
    IfAddToResult(a, [&] { a.Load(kScriptStr, u).Load(kScriptStr, v).Call(kBuiltinStrEq); }, k);
  };
  auto when = [&](int32_t remainder, auto&& body) { WhenIMod3(a, remainder, body); };
  a.Bind(top).SrcLine(1);
  a.Load(kScriptInt, 8).ConsI(9).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  when(0, [&] { a.SrcLine(2).PushA(12).Load(kScriptStr, 20).DbgCall(kBuiltinStrAssign, -14); });  // s = t (null at first)
  test(12, 20, 1);
  when(1, [&] {
    a.PushA(20).Load(kScriptStr, 12).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);  // t = s + "x"
    a.SrcLine(3).PushA(12).Load(kScriptStr, 20).Call(kBuiltinStrAssign);                         // s = t
  });
  test(12, 20, 2);
  a.PushA(20).Load(kScriptStr, 20).Call(kBuiltinStrAssign);  // t = t
  when(2, [&] {
    a.PushA(12).ConsS("attack").Call(kBuiltinStrAssign);                   // s = "attack"
    a.PushA(20).Load(kScriptStr, 12).DbgCall(kBuiltinStrAssign, -14);     // t = s: the constant's block
    a.PushA(12).ConsS("defend").Call(kBuiltinStrAssign);
  });
  test(12, 20, 4);
  IfAddToResult(a, [&] { a.Load(kScriptStr, 20).ConsS("attack").Call(kBuiltinStrEq); }, 8);
  a.PushA(8).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, StrVariableStoresOutsideTheStackStepAndReportAsStepped) {
  // t = s fuses; the same store to 8 bytes that leave the stack does not,
  // and reports the bad reference at every budget as stepping does.
  A a(host);
  a.Signature(0, {}).StackSize(40);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));  // s at 0, t at 8
  a.PushA(0).ConsS("x").Call(kBuiltinStrAssign);
  a.PushA(8).Load(kScriptStr, 0).Call(kBuiltinStrAssign);
  a.PushA(36).Load(kScriptStr, 8).Call(kBuiltinStrAssign);
  a.Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
  const std::vector<uint8_t> fn = a.Build();
  for (uint32_t budget = 1; budget <= 14; ++budget) {
    errors.clear();
    const Trace single = RunSlices(fn, {}, budget, false);
    const std::vector<std::string> singleErrors = errors;
    errors.clear();
    const Trace fused = RunSlices(fn, {}, budget, true);
    EXPECT_EQ(errors, singleErrors) << budget;
    EXPECT_EQ(errors, std::vector<std::string>{"Invalid reference"}) << budget;
    EXPECT_EQ(fused.status.back(), kScriptFinished) << budget;
    Trace same = single;
    same.live = fused.live;  // the string ids differ between the modes
    EXPECT_TRUE(fused == same) << budget;
  }
  ResetHandles();
  std::vector<uint8_t> code = fn;
  ScriptInterpreter in(code.data(), {});
  std::vector<int32_t> stores;
  for (const auto& [at, count] : in.GetGroups()) {
    if (count == 3 && (code[kScriptHeaderSize + at + 5] & 0x7F) == OP_CONS_A) stores.push_back(at);
  }
  EXPECT_EQ(stores, std::vector<int32_t>{19});  // after two CONS_V and s = "x" (3 + 3 + 5 + 5 + 3)
}

TEST_F(FusionTest, StrVariableStoresMatchStepByStepRunsAtEveryBudget) {
  // Stacks from room for the variables alone through ones too small for a
  // store's temporaries (a reference and a str) to room for all. The
  // references held to s's and t's strings after every slice show which
  // strings the two share.
  std::vector<uint32_t> counts;
  auto run = [&](const std::vector<uint8_t>& fn, uint32_t budget, bool fused, bool preDecoded) {
    return RunCountingStrings(fn, budget, fused, preDecoded, &counts);
  };
  for (int32_t stack : {28, 36, 41, 42, 43, 50, 64}) {
    const std::vector<uint8_t> fn = StrStoreLoop(host, stack);
    for (uint32_t budget : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 12u, 17u, 23u, 31u, 47u, 100000u}) {
      const Trace plain = run(fn, budget, true, false);
      const std::vector<uint32_t> plainCounts = counts;
      const Trace single = run(fn, budget, false, true);
      const std::vector<uint32_t> singleCounts = counts;
      const Trace fused = run(fn, budget, true, true);
      EXPECT_EQ(counts, singleCounts) << stack << " budget " << budget;
      EXPECT_EQ(counts, plainCounts) << stack << " budget " << budget;
      ExpectAlikeButStringIds(fused, single, plain, stack, budget);
      if (stack == 64) {
        EXPECT_EQ(fused.status.back(), kScriptFinished);
        // Passes with i % 3 == 0 share t's string (both null at first,
        // "attack" after): 1 + 2 + 4, and 8 after the first; 1: t = s +
        // "x", s = t: 1 + 2 + 4; 2: s "defend", t "attack": 1 + 2 + 8.
        int32_t r = 0;
        std::memcpy(&r, fused.live.back().data(), 4);
        EXPECT_EQ(r, 7 + 2 * 15 + 3 * 7 + 3 * 11);
      }
    }
  }
  // The stores fuse where the stack has room (a group of three at each).
  ResetHandles();
  std::vector<uint8_t> fn = StrStoreLoop(host, 64);
  ScriptInterpreter in(fn.data(), {ScriptArg::Int(0), ScriptArg::Int(0)});
  int stores = 0;
  for (const auto& [at, count] : in.GetGroups()) {
    // (A store after a line record is also listed with the record.)
    const uint8_t* const code = fn.data() + kScriptHeaderSize + at;
    if ((code[0] & 0x7F) == OP_PUSH_A && (code[5] & 0x7F) == OP_CONS_A && GetLE16(code + 6) == A::Copy(kScriptStr) &&
        count == 3) {
      ++stores;
    }
  }
  EXPECT_EQ(stores, 4);
}

}  // namespace

namespace {

// Compares whose sides are int expressions of one operator, alone and in
// bool expressions, and a division by a variable that is zero on one pass
// (d = i - y). r at 0, x at 4, y at 8, i at 12, d at 16, p at 20; i runs
// from 0 to 7. `lines` puts a source-line record before each statement.
std::vector<uint8_t> ExpressionLeafLoop(const ScriptHost* host, int32_t stack, bool lines) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptBool));
  int line = 1;
  auto statement = [&] {
    if (lines) a.SrcLine(line++);
  };
  auto test = [&](auto&& expression, int32_t k) {  // if (expression) r += k
    statement();
    IfAddToResult(a, expression, k);
  };
  // u op v of two operands, each a variable (offset >= 0) or the constant -k - 1.
  auto side = [&](int32_t u, uint16_t op, int32_t v) {
    for (int32_t w : {u, v}) {
      if (w >= 0) {
        a.Load(kScriptInt, w);
      } else {
        a.ConsI(-w - 1);
      }
    }
    a.Call(op);
  };
  auto k = [](int32_t value) { return -value - 1; };
  a.Bind(top);
  statement();
  a.Load(kScriptInt, 12).ConsI(8).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  statement();
  a.PushA(16).Load(kScriptInt, 12).Load(kScriptInt, 8).Call(kBuiltinIntSub).Call(kBuiltinIntAssign);  // d = i - y
  test([&] { side(12, kBuiltinIntMul, k(2)); side(4, kBuiltinIntAdd, k(3)); a.Call(kBuiltinIntGt); }, 1);
  test(
      [&] {  // i - x < x - i && i + x != 10
        side(12, kBuiltinIntSub, 4);
        side(4, kBuiltinIntSub, 12);
        a.Call(kBuiltinIntLt);
        side(12, kBuiltinIntAdd, 4);
        a.ConsI(10).Call(kBuiltinIntNe).Call(kBuiltinBoolAnd);
      },
      2);
  // p = x * i > y - i (stored), then tests that read p.
  statement();
  a.PushA(20);
  side(4, kBuiltinIntMul, 12);
  side(8, kBuiltinIntSub, 12);
  a.Call(kBuiltinIntGt).Call(kBuiltinBoolAssign);
  test([&] { a.Load(kScriptBool, 20); }, 4);
  test(
      [&] {  // 3 * i <= x % 5 || p ^ i == 6
        side(k(3), kBuiltinIntMul, 12);
        side(4, kBuiltinIntMod, k(5));
        a.Call(kBuiltinIntLe).Load(kScriptBool, 20).Call(kBuiltinBoolOr);
        a.Load(kScriptInt, 12).ConsI(6).Call(kBuiltinIntEq).Call(kBuiltinBoolXor);
      },
      8);
  test(
      [&] {  // x / d > 1 || !p: zero on the pass where i == y, INT_MIN / -1 where x is
        side(4, kBuiltinIntDiv, 16);
        a.ConsI(1).Call(kBuiltinIntGt).Load(kScriptBool, 20).Call(kBuiltinBoolNot).Call(kBuiltinBoolOr);
      },
      16);
  test(
      [&] {  // x % d == 0 && 100 / d != x - 1
        side(4, kBuiltinIntMod, 16);
        a.ConsI(0).Call(kBuiltinIntEq);
        side(k(100), kBuiltinIntDiv, 16);
        side(4, kBuiltinIntSub, k(1));
        a.Call(kBuiltinIntNe).Call(kBuiltinBoolAnd);
      },
      32);
  test(
      [&] {  // (i * 2 == x + 0 || i < 3) ^ true: the expression pushed, the xor stepped
        side(12, kBuiltinIntMul, k(2));
        side(4, kBuiltinIntAdd, k(0));
        a.Call(kBuiltinIntEq).Load(kScriptInt, 12).ConsI(3).Call(kBuiltinIntLt).Call(kBuiltinBoolOr);
        a.ConsB(true).Call(kBuiltinBoolXor);
      },
      64);
  statement();
  a.PushA(12).Load(kScriptInt, 12).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  // y == 21: a constant zero divisor inside a condition on the last pass.
  const int skip = a.NewLabel();
  a.Load(kScriptInt, 8).ConsI(21).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), skip);
  a.Load(kScriptInt, 12).ConsI(8).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), skip);
  test([&] { side(4, kBuiltinIntDiv, k(0)); a.ConsI(0).Call(kBuiltinIntGt).Load(kScriptBool, 20).Call(kBuiltinBoolOr); },
       128);
  a.Bind(skip).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptBool)).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, ExpressionComparesMatchStepByStepRunsAtEveryBudget) {
  // Stacks from room for the variables alone through ones too small for
  // some expressions' temporaries to room for all; y = 3 and 5 meet a zero
  // divisor, y = 8 divides INT_MIN by -1, y = 21 divides by a constant 0.
  std::vector<std::string> runErrors;
  auto run = [&](const std::vector<uint8_t>& fn, int32_t x, int32_t y, uint32_t budget, bool fused,
                 bool preDecoded) {
    SetScriptFusionEnabled(fused);
    SetScriptPreDecodingEnabled(preDecoded);
    ResetHandles();
    errors.clear();
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)});
    EXPECT_EQ(in.GetError(), nullptr);
    Trace t;
    t.RunAll(in, budget, 5000);
    t.code = copy;
    SetScriptPreDecodingEnabled(true);
    runErrors = errors;
    errors.clear();
    return t;
  };
  const std::pair<int32_t, int32_t> inputs[] = {{4, 3}, {0, 20}, {INT32_MIN, 8}, {INT32_MAX, 8}, {-7, 5}, {9, 21}};
  for (bool lines : {false, true}) {
    for (int32_t stack : {21, 28, 30, 33, 34, 36, 37, 40, 64}) {
      const std::vector<uint8_t> fn = ExpressionLeafLoop(host, stack, lines);
      for (const auto& [x, y] : inputs) {
        for (uint32_t budget : {1u, 2u, 3u, 5u, 7u, 9u, 10u, 13u, 22u, 100000u}) {
          const Trace plain = run(fn, x, y, budget, true, false);
          const std::vector<std::string> plainErrors = runErrors;
          const Trace single = run(fn, x, y, budget, false, true);
          const Trace fused = run(fn, x, y, budget, true, true);
          EXPECT_TRUE(fused == plain) << lines << " " << stack << " " << x << " " << y << " budget " << budget;
          EXPECT_TRUE(single == plain) << lines << " " << stack << " " << x << " " << y << " budget " << budget;
          EXPECT_EQ(runErrors, plainErrors) << lines << " " << stack << " " << x << " " << y << " budget " << budget;
          if (stack == 64 && budget == 100000u) {
            // A zero divisor is reported, and the run goes on.
            EXPECT_EQ(fused.status.back(), kScriptFinished) << x << " " << y;
            EXPECT_EQ(runErrors.empty(), y != 3 && y != 5 && y != 21) << x << " " << y;
          }
        }
      }
    }
  }
}

TEST_F(FusionTest, ExpressionComparesGiveTheStatementsResults) {
  // The r the loop leaves, as C++ finds it: a division by zero leaves the
  // dividend, a remainder by zero gives 0.
  auto expected = [](int32_t x, int32_t y) {
    uint32_t r = 0;
    const auto div = ScriptIntDivide;
    const auto mod = ScriptIntRemainder;
    const auto w = WrapInt;
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t d = i - y;
      if (i * 2 > w(int64_t(x) + 3)) r += 1;
      if (w(int64_t(i) - x) < w(int64_t(x) - i) && w(int64_t(i) + x) != 10) r += 2;
      const bool p = w(int64_t(x) * i) > y - i;
      if (p) r += 4;
      if ((3 * i <= x % 5 || p) != (i == 6)) r += 8;
      if (div(x, d) > 1 || !p) r += 16;
      if (mod(x, d) == 0 && div(100, d) != w(int64_t(x) - 1)) r += 32;
      if (!(i * 2 == x || i < 3)) r += 64;
      if (i == 7 && y == 21 && (div(x, 0) > 0 || p)) r += 128;
    }
    return static_cast<int32_t>(r);
  };
  const std::vector<uint8_t> fn = ExpressionLeafLoop(host, 64, true);
  for (const auto& [x, y] :
       {std::pair<int32_t, int32_t>{0, 20}, {INT32_MIN, 8}, {INT32_MAX, 8}, {6, -2}, {4, 3}, {9, 21}, {-7, 5}}) {
    for (bool fused : {false, true}) {
      SetScriptFusionEnabled(fused);
      std::vector<uint8_t> copy = fn;
      ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)});
      in.RunInterpreter(100000, nullptr);
      ASSERT_EQ(in.GetStatus(), kScriptFinished) << x << " " << y;
      int32_t r = 0;
      std::memcpy(&r, in.GetStack()->base, 4);
      EXPECT_EQ(r, expected(x, y)) << fused << " " << x << " " << y;
    }
  }
}

}  // namespace

namespace {

// Str compares joined with && || ^ and with int compares, and stored: r at
// 0, i at 8, s at 12, t at 20, p at 28. i runs from 0 to 8 and picks s by
// i % 3 ("attack", "defend", then "" with t = s + "x" before it, which
// makes t "defendx"); t is null on the first pass, and the join after the
// first tests makes t "attacky", rewriting its block in place.
std::vector<uint8_t> TextLeafLoop(const ScriptHost* host, int32_t stack) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  a.ConsV(A::Default(kScriptBool));
  auto test = [&](auto&& expression, int32_t k) { IfAddToResult(a, expression, k); };
  auto when = [&](int32_t remainder, auto&& body) { WhenIMod3(a, remainder, body); };
  a.Bind(top).SrcLine(1);
  a.Load(kScriptInt, 8).ConsI(9).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  when(0, [&] { a.PushA(12).ConsS("attack").Call(kBuiltinStrAssign); });
  when(1, [&] { a.PushA(12).ConsS("defend").Call(kBuiltinStrAssign); });
  when(2, [&] {
    a.PushA(20).Load(kScriptStr, 12).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);  // t = s + "x"
    a.PushA(12).ConsS("").Call(kBuiltinStrAssign);
  });
  a.SrcLine(2);
  auto eq = [&](int32_t u, const char* text) { a.Load(kScriptStr, u).ConsS(text).Call(kBuiltinStrEq); };
  auto ne = [&](int32_t u, const char* text) { a.Load(kScriptStr, u).ConsS(text).Call(kBuiltinStrNe); };
  test([&] { ne(12, "defend"); ne(20, "defendx"); a.Call(kBuiltinBoolAnd); }, 1);
  test([&] { a.Load(kScriptStr, 12).Load(kScriptStr, 20).Call(kBuiltinStrEq); a.Load(kScriptInt, 8).ConsI(3);
             a.Call(kBuiltinIntEq).Call(kBuiltinBoolOr); }, 2);
  test([&] { eq(12, ""); eq(20, ""); a.Call(kBuiltinBoolXor); }, 4);  // the empty and the null string
  test([&] {  // "attack" == s && t != s: the constant first
    a.ConsS("attack").Load(kScriptStr, 12).Call(kBuiltinStrEq);
    a.Load(kScriptStr, 20).Load(kScriptStr, 12).Call(kBuiltinStrNe).Call(kBuiltinBoolAnd);
  }, 8);
  test([&] { eq(12, "attach"); eq(12, "defenc"); a.Call(kBuiltinBoolOr); }, 16);  // as long, the last differs
  test([&] {  // s != "attack" && i * 2 > 5: a text and an expression
    ne(12, "attack");
    a.Load(kScriptInt, 8).ConsI(2).Call(kBuiltinIntMul).ConsI(5).Call(kBuiltinIntGt).Call(kBuiltinBoolAnd);
  }, 32);
  a.PushA(28);  // p = t == "defendx" || s == t
  eq(20, "defendx");
  a.Load(kScriptStr, 12).Load(kScriptStr, 20).Call(kBuiltinStrEq).Call(kBuiltinBoolOr).Call(kBuiltinBoolAssign);
  test([&] { a.Load(kScriptBool, 28); }, 64);
  test([&] { eq(20, "attacky"); a.Load(kScriptStr, 12).Load(kScriptStr, 12).Call(kBuiltinStrEq);
             a.Call(kBuiltinBoolAnd); }, 128);  // one block with itself
  // t = s + "y": when t's block holds "attackx" and nothing else does, the
  // join rewrites it, so the next pass compares new text in that block.
  when(0, [&] { a.PushA(20).Load(kScriptStr, 12).ConsS("y").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign); });
  test([&] { eq(20, "attacky"); eq(12, "attack"); a.Call(kBuiltinBoolAnd); }, 256);
  test([&] { a.ConsS("defend").Load(kScriptStr, 12).Call(kBuiltinStrNe); }, 512);  // alone, the constant first
  test([&] {  // s != "defend" && r > i: a text and a compare of two variables
    ne(12, "defend");
    a.Load(kScriptInt, 0).Load(kScriptInt, 8).Call(kBuiltinIntGt).Call(kBuiltinBoolAnd);
  }, 1024);
  a.PushA(8).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptBool)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr));
  a.Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(FusionTest, TextComparesInBoolExpressionsMatchStepByStepRunsAtEveryBudget) {
  // Stacks from room for the variables alone through ones too small for
  // an expression's temporaries to room for all; the references held to
  // s's and t's strings after every slice are the stepped runs', and no
  // string is left behind.
  // By passes: 1 + 4 + 8 + 256 (t null), 128, 4 + 64, 2 + 8 + 64 + 256,
  // 32 + 128, 4 + 32 + 64, 8 + 64 + 256, 32 + 128, 4 + 32 + 64; and 512 on
  // the six passes where s is not "defend", and 1024 on the same passes (r
  // has passed i by then). The bool p at 28 is compared too.
  ExpectStringLoopAlike([&](int32_t stack) { return TextLeafLoop(host, stack); },
                        {29, 36, 40, 44, 45, 46, 47, 48, 52, 64}, {1u, 2u, 3u, 4u, 5u, 7u, 9u, 12u, 100000u},
                        269 + 128 + 68 + 330 + 160 + 100 + 328 + 160 + 100 + 6 * 512 + 6 * 1024, 28);
}

}  // namespace

namespace {

// Loops whose statements have one to three int operators in every shape
// the compiler writes (a op b, (a op b) op c, a op (b op c), ((a op b) op
// c) op d, a op ((b op c) op d), (a op b) op (c op d)), a point's field
// and constants among the
// operands, constant divisors 2, 7 and 1 (the ends of the int range pass
// through them), next to plain steps and closed by the loop's compare:
// each loop's body, step and test run as one block (of at most eight
// statements). A divisor of
// zero or a computed one keeps its statement out of the block, so that
// the divide steps and its native reports the zero.
constexpr char kOperatorStatementLoops[] =
    "int i, x, y, z;\n"
    "point p;\n"
    "p = Point(n, -3);\n"
    "x = n * 268435456;\n"
    "y = 0 - x;\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  x = x + i * 3;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  y = y - (i + 1) / 2;\n"
    "  z = p.x * i - z;\n"
    "  x = x * 3 % 7 + i;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  y = 0 - y / 1;\n"
    "  z = z + i * 5 / 2;\n"
    "  x = x % 1 * 2147483647 + y;\n"
    "  z = (z - i) * (x + 3);\n"
    "  y = y * 3 - x % 5;\n"
    "}\n"
    "while (i > 0) {\n"
    "  x = x - i % 3 * 2;\n"
    "  i = i - 1;\n"
    "}\n"
    "for (i = 0; i < 3; i = i + 1) {\n"
    "  z = z + i % 0;\n"
    "}\n"
    "for (i = 0; i < 3; i = i + 1) {\n"
    "  y = 100 / (i - 1);\n"
    "  x = (x + 1) % (i * 2);\n"
    "}\n"
    "return x + y * 7 + z * 13;\n";

// The result as C++ finds it (script ints wrap; a division by zero leaves
// the dividend, a remainder by zero gives 0).
int32_t OperatorStatementLoopsResult(int32_t n) {
  const auto w = WrapInt;
  int32_t x = w(int64_t{n} * 268435456), y = w(-int64_t{x}), z = 0, i = 0;
  for (i = 0; i < n; ++i) x = w(int64_t{x} + int64_t{i} * 3);
  for (i = 0; i < n; ++i) {
    y = w(int64_t{y} - (i + 1) / 2);
    z = w(int64_t{n} * i - z);
    x = w(int64_t{w(int64_t{x} * 3) % 7} + i);
  }
  for (i = 0; i < n; ++i) {
    y = w(-int64_t{y});
    z = w(int64_t{z} + w(int64_t{i} * 5) / 2);
    x = y;
    z = w(int64_t{w(int64_t{z} - i)} * w(int64_t{x} + 3));
    y = w(int64_t{w(int64_t{y} * 3)} - x % 5);
  }
  for (; i > 0; --i) x = w(int64_t{x} - (i % 3) * 2);
  for (i = 0; i < 3; ++i) {
    const int32_t d = i - 1;
    y = d == 0 ? 100 : 100 / d;
    const int32_t u = w(int64_t{x} + 1), v = i * 2;
    x = v == 0 ? 0 : v == -1 ? 0 : u % v;
  }
  return w(int64_t{x} + int64_t{y} * 7 + int64_t{z} * 13);
}

class OperatorBlockTest : public FusionTest {
 protected:
  // The program with a stack of `stack` bytes (0: as compiled).
  static std::vector<uint8_t> Program(int32_t stack) {
    return CompiledWithStack(kOperatorStatementLoops, "int OUT, int n", stack);
  }
  // One run in slices of `budget`: way 0 groups, 1 single ops only, 2
  // plain stepping; its errors and result.
  Trace Run(const std::vector<uint8_t>& fn, int32_t n, uint32_t budget, int way, std::vector<std::string>* errs,
            int32_t* result) {
    SetScriptFusionEnabled(way == 0);
    SetScriptPreDecodingEnabled(way != 2);
    ResetHandles();
    errors.clear();
    std::vector<uint8_t> copy = fn;
    Trace t;
    {
      ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(n)});
      EXPECT_EQ(in.GetError(), nullptr);
      t.RunAll(in, budget, 100000);
      *result = 0;
      in.GetFirstOutParam(result, sizeof *result);
    }
    t.code = copy;
    *errs = errors;
    SetScriptFusionEnabled(true);
    SetScriptPreDecodingEnabled(true);
    return t;
  }
};

TEST_F(OperatorBlockTest, StatementsOfOperatorsInBlocksMatchStepByStepRunsAtEveryBudget) {
  std::vector<uint32_t> budgets;
  for (uint32_t b = 1; b <= 70; ++b) budgets.push_back(b);
  budgets.push_back(1000);
  budgets.push_back(kScriptCompletionBudget);
  const std::vector<uint8_t> fn = Program(0);
  ASSERT_FALSE(fn.empty());
  for (int32_t n : {0, 1, 5, 9}) {
    for (uint32_t budget : budgets) {
      Trace t[3];
      std::vector<std::string> e[3];
      int32_t r[3];
      for (int way = 0; way < 3; ++way) t[way] = Run(fn, n, budget, way, &e[way], &r[way]);
      EXPECT_TRUE(t[0] == t[2]) << "groups, n " << n << ", budget " << budget;
      EXPECT_TRUE(t[1] == t[2]) << "single ops, n " << n << ", budget " << budget;
      EXPECT_EQ(e[0], e[2]) << n << " " << budget;
      EXPECT_EQ(e[1], e[2]) << n << " " << budget;
      ASSERT_EQ(t[2].status.back(), kScriptFinished) << n << " " << budget;
      EXPECT_EQ(r[0], OperatorStatementLoopsResult(n)) << n << " " << budget;
      EXPECT_EQ(r[2], OperatorStatementLoopsResult(n)) << n << " " << budget;
      EXPECT_EQ(e[2].size(), 5u) << n << " " << budget;  // i % 0 three times, 100 / (i - 1) and % (i * 2) once
    }
  }
}

TEST_F(OperatorBlockTest, StatementsOfOperatorsInBlocksMatchStepByStepRunsAtTheStackEnd) {
  ScriptCodeHeader h;
  const std::vector<uint8_t> compiled = Program(0);
  ASSERT_FALSE(compiled.empty());
  ReadScriptHeader(compiled.data(), &h);
  // From the variables alone (32 bytes: the result's reference, n, i, x,
  // y, z and p) to room for every temporary: the blocks whose statements'
  // temporaries do not fit are stepped, and fail where stepping fails.
  for (int32_t stack = 32; stack <= h.stackSize + 4; ++stack) {
    const std::vector<uint8_t> fn = Program(stack);
    for (uint32_t budget : {1u, 7u, 19u, 40u, 1000u}) {
      Trace t[3];
      std::vector<std::string> e[3];
      int32_t r[3];
      for (int way = 0; way < 3; ++way) t[way] = Run(fn, 6, budget, way, &e[way], &r[way]);
      EXPECT_TRUE(t[0] == t[2]) << "groups, stack " << stack << ", budget " << budget;
      EXPECT_TRUE(t[1] == t[2]) << "single ops, stack " << stack << ", budget " << budget;
      EXPECT_EQ(e[0], e[2]) << stack << " " << budget;
      EXPECT_EQ(r[0], r[2]) << stack << " " << budget;
    }
  }
}

// A loop whose statement reads a variable the second pass has dropped
// (valid code, if not what the compiler writes): x = [20] * 3 + x, then
// i = i + 1 and the loop's compare. Stepped, the statement's reference
// lands on the dropped int before it is read, so the block must step
// there too. i at 8, x at 12, the pass at 16, the int at 20.
std::vector<uint8_t> DroppedOperandLoop(const ScriptHost* host) {
  A a(host);
  const int top = a.NewLabel(), out = a.NewLabel(), done = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(48);
  for (int k = 0; k < 4; ++k) a.ConsV(A::Default(kScriptInt));
  a.PushA(20).ConsI(5).Call(kBuiltinIntAssign);
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.SrcLine(2).PushA(12).Load(kScriptInt, 20).ConsI(3).Call(kBuiltinIntMul).Load(kScriptInt, 12);
  a.Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
  a.PushA(8).Load(kScriptInt, 8).ConsI(1).Call(kBuiltinIntAdd).Call(kBuiltinIntAssign).Jump(top);
  a.Bind(out).Load(kScriptInt, 16).ConsI(0).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), done);
  a.PushA(16).ConsI(1).Call(kBuiltinIntAssign).PushA(8).ConsI(0).Call(kBuiltinIntAssign);
  a.Call(A::Destroy(kScriptInt)).Jump(top);
  a.Bind(done);
  for (int k = 0; k < 3; ++k) a.Call(A::Destroy(kScriptInt));
  a.End();
  return a.Build();
}

TEST_F(FusionTest, OperatorStatementsInBlocksStepWhereTheyWouldReadAboveSP) {
  const std::vector<uint8_t> fn = DroppedOperandLoop(host);
  for (uint32_t budget : {1u, 5u, 13u, 14u, 15u, 29u, 1000u}) {
    const Trace fused = RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(4)}, budget, true);
    EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(4)}, budget, false)) << budget;
    SetScriptPreDecodingEnabled(false);
    EXPECT_TRUE(fused == RunSlices(fn, {ScriptArg::Int(0), ScriptArg::Int(4)}, budget, true)) << budget;
    SetScriptPreDecodingEnabled(true);
    EXPECT_EQ(fused.status.back(), kScriptFinished) << budget;
  }
}

}  // namespace

namespace {

// Negative constants, which the compiler writes as the constant's
// magnitude and a negation, in every place an int constant may stand: in
// compares alone and joined, in a stored bool, as operands of statements
// of one and more operators, as an argument, -2147483648 (whose magnitude
// is itself), -1 as a divisor and -0, a divisor of zero that is reported.
constexpr char kNegativeConstantLoop[] =
    "int i, y, z;\n"
    "bool far;\n"
    "y = -1;\n"
    "for (i = -3; i < n; i = i + 1) {\n"
    "  far = x > 15 || x < -15 || (i > 2 || i < -2);\n"
    "  if (far && i != -1) {\n"
    "    z = z + -7;\n"
    "  }\n"
    "  if (x == -2147483648 || i * -3 > -5) {\n"
    "    y = y - i * -3;\n"
    "  }\n"
    "  if (x / -4 < -100) {\n"
    "    z = z - 1;\n"
    "  }\n"
    "  y = y * -1 + x % -6;\n"
    "  z = z + -i - -5;\n"
    "  x = x + -2147483647;\n"
    "  if (!(i >= -1) && -i != 4) {\n"
    "    z = z + abs(-i);\n"
    "  }\n"
    "  if (x / -1 > 5 || x % -1 != 0) {\n"
    "    z = z + 3;\n"
    "  }\n"
    "  y = y + x / -0;\n"
    "}\n"
    "return y * 7 + z * 13 + x;\n";

int32_t NegativeConstantLoopResult(int32_t n, int32_t x) {
  const auto w = WrapInt;
  int32_t y = -1, z = 0;
  for (int32_t i = -3; i < n; ++i) {
    const bool far = x > 15 || x < -15 || i > 2 || i < -2;
    if (far && i != -1) z = w(int64_t{z} - 7);
    if (x == INT32_MIN || i * -3 > -5) y = w(int64_t{y} + i * 3);
    if (x / -4 < -100) z = w(int64_t{z} - 1);
    y = w(-int64_t{y} + x % -6);
    z = w(int64_t{z} - i + 5);
    x = w(int64_t{x} - 2147483647);
    if (i < -1 && -i != 4) z = w(int64_t{z} + (i < 0 ? -i : i));
    if (w(-int64_t{x}) > 5) z = w(int64_t{z} + 3);  // x / -1 wraps; x % -1 is 0
    y = w(int64_t{y} + x);                          // x / 0 reports and keeps x
  }
  return w(int64_t{y} * 7 + int64_t{z} * 13 + x);
}

// A program of an int result and two int parameters, n and x, run three
// ways in slices of a budget (0 groups, 1 single ops only, 2 plain
// stepping): the traces, the errors reported and the results must agree.
class TwoParameterProgramTest : public FusionTest {
 protected:
  struct Ways {
    Trace t[3];
    int32_t r[3] = {};
    std::vector<std::string> e[3];
  };

  // The program with a stack of `stack` bytes (0: as compiled).
  static std::vector<uint8_t> Program(const char* source, int32_t stack) {
    return CompiledWithStack(source, "int OUT, int n, int x", stack);
  }

  // One run in slices of `budget` the given way; its result and errors.
  Trace Run(const std::vector<uint8_t>& fn, int32_t n, int32_t x, uint32_t budget, int way, int32_t* result,
            std::vector<std::string>* errs) {
    SetScriptFusionEnabled(way == 0);
    SetScriptPreDecodingEnabled(way != 2);
    ResetHandles();
    errors.clear();
    std::vector<uint8_t> copy = fn;
    Trace t;
    {
      ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(n), ScriptArg::Int(x)});
      EXPECT_EQ(in.GetError(), nullptr);
      t.RunAll(in, budget, 100000);
      *result = 0;
      in.GetFirstOutParam(result, sizeof *result);
    }
    t.code = copy;
    *errs = errors;
    SetScriptFusionEnabled(true);
    SetScriptPreDecodingEnabled(true);
    return t;
  }

  Ways RunThreeWays(const std::vector<uint8_t>& fn, int32_t n, int32_t x, uint32_t budget) {
    Ways w;
    for (int way = 0; way < 3; ++way) w.t[way] = Run(fn, n, x, budget, way, &w.r[way], &w.e[way]);
    return w;
  }

  // Budgets 1 to 60, 1000 and to completion, for every n and x: the ways
  // alike, the run finished with `errorCount(n)` errors and the result
  // `reference` gives.
  void ExpectAlikeAtEveryBudget(const char* source, std::initializer_list<int32_t> ns,
                                std::initializer_list<int32_t> xs, int32_t (*reference)(int32_t, int32_t),
                                size_t (*errorCount)(int32_t)) {
    std::vector<uint32_t> budgets;
    for (uint32_t b = 1; b <= 60; ++b) budgets.push_back(b);
    budgets.push_back(1000);
    budgets.push_back(kScriptCompletionBudget);
    const std::vector<uint8_t> fn = Program(source, 0);
    ASSERT_FALSE(fn.empty());
    for (int32_t n : ns) {
      for (int32_t x : xs) {
        for (uint32_t budget : budgets) {
          const Ways w = RunThreeWays(fn, n, x, budget);
          EXPECT_TRUE(w.t[0] == w.t[2]) << "groups, n " << n << ", x " << x << ", budget " << budget;
          EXPECT_TRUE(w.t[1] == w.t[2]) << "single ops, n " << n << ", x " << x << ", budget " << budget;
          EXPECT_EQ(w.e[0], w.e[2]) << n << " " << x << " " << budget;
          EXPECT_EQ(w.e[1], w.e[2]) << n << " " << x << " " << budget;
          EXPECT_EQ(w.e[2].size(), errorCount(n)) << n << " " << x << " " << budget;
          ASSERT_EQ(w.t[2].status.back(), kScriptFinished) << n << " " << x << " " << budget;
          EXPECT_EQ(w.r[0], reference(n, x)) << n << " " << x << " " << budget;
          EXPECT_EQ(w.r[2], reference(n, x)) << n << " " << x << " " << budget;
        }
      }
    }
  }

  // Every stack from `variables` bytes (the variables alone) to room for
  // every temporary: what does not fit is stepped, and fails where
  // stepping fails.
  void ExpectAlikeAtTheStackEnd(const char* source, int32_t variables, int32_t n, int32_t x,
                                std::initializer_list<uint32_t> budgets) {
    ScriptCodeHeader h;
    const std::vector<uint8_t> compiled = Program(source, 0);
    ASSERT_FALSE(compiled.empty());
    ReadScriptHeader(compiled.data(), &h);
    for (int32_t stack = variables; stack <= h.stackSize + 4; ++stack) {
      const std::vector<uint8_t> fn = Program(source, stack);
      for (uint32_t budget : budgets) {
        const Ways w = RunThreeWays(fn, n, x, budget);
        EXPECT_TRUE(w.t[0] == w.t[2]) << "groups, stack " << stack << ", budget " << budget;
        EXPECT_TRUE(w.t[1] == w.t[2]) << "single ops, stack " << stack << ", budget " << budget;
        EXPECT_EQ(w.e[0], w.e[2]) << stack << " " << budget;
        EXPECT_EQ(w.r[0], w.r[2]) << stack << " " << budget;
      }
    }
  }
};

class NegativeConstantTest : public TwoParameterProgramTest {};

TEST_F(NegativeConstantTest, NegativeConstantsMatchStepByStepRunsAtEveryBudget) {
  // x / -0 divides by zero once a turn.
  ExpectAlikeAtEveryBudget(kNegativeConstantLoop, {-5, 0, 4}, {0, 20, -16, -401, 400, INT32_MIN, INT32_MAX},
                           NegativeConstantLoopResult,
                           [](int32_t n) { return static_cast<size_t>(std::max(n + 3, 0)); });
}

TEST_F(NegativeConstantTest, NegativeConstantsMatchStepByStepRunsAtTheStackEnd) {
  // The result's reference, n, x, i, y, z and far: 25 bytes.
  ExpectAlikeAtTheStackEnd(kNegativeConstantLoop, 25, 3, -16, {1u, 6u, 17u, 1000u});
}

}  // namespace

namespace {

// Bool constants: the condition of a for loop left empty, while (true),
// stores of true and false, and constants joined with bool variables and
// compares by && || ^ and !.
constexpr char kBoolConstantLoop[] =
    "int i, r, j;\n"
    "bool done, far;\n"
    "done = false;\n"
    "for (;;) {\n"
    "  if (i >= n) {\n"
    "    break;\n"
    "  }\n"
    "  far = true && x < 2;\n"
    "  if (far || false) {\n"
    "    r = r + 1;\n"
    "  }\n"
    "  if (!done ^ true) {\n"
    "    r = r + 10;\n"
    "  }\n"
    "  done = i % 2 == 0;\n"
    "  i = i + 1;\n"
    "}\n"
    "while (true) {\n"
    "  if (x > 3 || false) {\n"
    "    r = r + 100;\n"
    "  }\n"
    "  j = j + 1;\n"
    "  if (!(j < 4) && true) {\n"
    "    break;\n"
    "  }\n"
    "}\n"
    "done = true;\n"
    "far = false;\n"
    "if (done && !far) {\n"
    "  r = r + 1000;\n"
    "}\n"
    "return r;\n";

int32_t BoolConstantLoopResult(int32_t n, int32_t x) {
  int32_t r = 0;
  bool done = false;
  for (int32_t i = 0; i < n; ++i) {
    if (x < 2) r += 1;
    if (done) r += 10;
    done = i % 2 == 0;
  }
  if (x > 3) r += 400;
  return r + 1000;
}

class BoolConstantTest : public TwoParameterProgramTest {};

TEST_F(BoolConstantTest, BoolConstantsMatchStepByStepRunsAtEveryBudget) {
  ExpectAlikeAtEveryBudget(kBoolConstantLoop, {-1, 0, 5}, {INT32_MIN, 1, 2, 4, INT32_MAX}, BoolConstantLoopResult,
                           [](int32_t) { return size_t{0}; });
}

TEST_F(BoolConstantTest, BoolConstantsMatchStepByStepRunsAtTheStackEnd) {
  // The result's reference, n, x, i, r, j, done and far: 28 bytes.
  ExpectAlikeAtTheStackEnd(kBoolConstantLoop, 28, 3, 1, {1u, 5u, 16u, 1000u});
}

// Tests of expression compares joined by || alone or && alone, which the
// fused run values only up to the leaf that decides them, beside bool
// variables and range tests (text compares beside them: the text leaf
// loop), in a `for (;;)` loop whose jump
// back passes its empty test on the way to the next compare. The last test
// divides by a variable that is 0 on some passes: it is valued whole, as
// the stepped run values it, so the error is reported on those passes
// whatever the leaves before it give.
constexpr char kDecidedTestLoop[] =
    "int i, r, d;\n"
    "bool odd, b;\n"
    "for (i = 0; ; i = i + 1) {\n"
    "  if (i >= n) {\n"
    "    return r;\n"
    "  }\n"
    "  odd = i % 2 == 1;\n"
    "  b = i % 3 == 1;\n"
    "  d = i - 4;\n"
    "  if (i % 3 == 0 || i % 5 == 0) {\n"
    "    r = r + 1;\n"
    "  }\n"
    "  if (odd || x * 2 == i + 1 || i % 7 == 3) {\n"
    "    r = r + 10;\n"
    "  }\n"
    "  if (i > 2 && x - i < 5 && i * 3 != x + 1) {\n"
    "    r = r + 100;\n"
    "  }\n"
    "  if (i * 2 > x && b && !odd) {\n"
    "    r = r + 1000;\n"
    "  }\n"
    "  if (i - x > 3 || b || i % 4 == 2) {\n"
    "    r = r + 10000;\n"
    "  }\n"
    "  if (x % 2 == 0 || 12 / d > 2) {\n"
    "    r = r + 100000;\n"
    "  }\n"
    "}\n"
    "return -1;\n";

int32_t DecidedTestLoopResult(int32_t n, int32_t x) {
  uint32_t r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const bool odd = i % 2 == 1;
    const bool b = i % 3 == 1;
    const int32_t d = i - 4;
    if (i % 3 == 0 || i % 5 == 0) r += 1;
    if (odd || static_cast<int32_t>(static_cast<uint32_t>(x) * 2u) == i + 1 || i % 7 == 3) r += 10;
    if (i > 2 && static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(i)) < 5 &&
        i * 3 != static_cast<int32_t>(static_cast<uint32_t>(x) + 1u)) {
      r += 100;
    }
    if (i * 2 > x && b && !odd) r += 1000;
    if (static_cast<int32_t>(static_cast<uint32_t>(i) - static_cast<uint32_t>(x)) > 3 || b || i % 4 == 2) r += 10000;
    // A division by zero reports its error and gives the dividend.
    if (x % 2 == 0 || (d == 0 ? 12 : 12 / d) > 2) r += 100000;
  }
  return static_cast<int32_t>(r);
}

// Lone compares of two int expressions of one operator each (+ - *, as
// `own + ally <= enemy * 2`), every compare and operator pair, variables
// and constants on either side, with a guarded statement, with an else,
// and with values whose products wrap.
constexpr char kTwoSidedLoop[] =
    "int i, r, a, b;\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a = i % 5 - 2;\n"
    "  b = x - i;\n"
    "  if (a * 2 > b + 3) {\n"
    "    r = r + 1;\n"
    "  }\n"
    "  if (a - b <= b - a) {\n"
    "    r = r + 10;\n"
    "  } else {\n"
    "    r = r - 1;\n"
    "  }\n"
    "  if (a * b == x * 3) {\n"
    "    r = r + 100;\n"
    "  }\n"
    "  if (i + x != a * 7) {\n"
    "    r = r + 1000;\n"
    "  }\n"
    "  if (3 - a < b * b) {\n"
    "    r = r + 10000;\n"
    "  }\n"
    "  if (a + b >= x - 2) {\n"
    "    r = r + 100000;\n"
    "  }\n"
    "  if (2 * i < a + 5) {\n"
    "    r = r + 1000000;\n"
    "  }\n"
    "}\n"
    "return r;\n";

int32_t TwoSidedLoopResult(int32_t n, int32_t x) {
  // The script's ints wrap in 32 bits.
  const auto w = WrapInt;
  uint32_t r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = i % 5 - 2;
    const int32_t b = w(int64_t{x} - i);
    if (w(a * 2) > w(int64_t{b} + 3)) r += 1;
    if (w(int64_t{a} - b) <= w(int64_t{b} - a)) {
      r += 10;
    } else {
      r -= 1;
    }
    if (w(int64_t{a} * b) == w(int64_t{x} * 3)) r += 100;
    if (w(int64_t{i} + x) != a * 7) r += 1000;
    if (3 - a < w(int64_t{b} * b)) r += 10000;
    if (w(int64_t{a} + b) >= w(int64_t{x} - 2)) r += 100000;
    if (2 * i < a + 5) r += 1000000;
  }
  return static_cast<int32_t>(r);
}

// Statements of one or two of + - * in every order of operators, left to
// right ((a op b) op c) and with the right operand's operators first (a op
// (b op c)), each the loop of int statements of its own, as such a loop's
// block runs it.
constexpr char kArithFormLoop[] =
    "int i, r, a0, a1, a2, a3, a4, a5, a6, a7, a8;\n"
    "int b0, b1, b2, b3, b4, b5, b6, b7, b8, c0, c1, c2;\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a0 = (a0 + i) + x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a1 = (a1 + i) - x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a2 = (a2 + i) * x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a3 = (a3 - i) + x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a4 = (a4 - i) - x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a5 = (a5 - i) * x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a6 = (a6 * i) + x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a7 = (a7 * i) - x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a8 = (a8 * i) * x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b0 = x + (i + b0);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b1 = x - (i + b1);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b2 = x * (i + b2);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b3 = x + (i - b3);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b4 = x - (i - b4);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b5 = x * (i - b5);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b6 = x + (i * b6);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b7 = x - (i * b7);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  b8 = x * (i * b8);\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  c0 = c0 + i;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  c1 = c1 - x;\n"
    "}\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  c2 = i * x;\n"
    "}\n"
    "r = a0;\n"
    "r = r * 31 + a1;\n"
    "r = r * 31 + a2;\n"
    "r = r * 31 + a3;\n"
    "r = r * 31 + a4;\n"
    "r = r * 31 + a5;\n"
    "r = r * 31 + a6;\n"
    "r = r * 31 + a7;\n"
    "r = r * 31 + a8;\n"
    "r = r * 31 + b0;\n"
    "r = r * 31 + b1;\n"
    "r = r * 31 + b2;\n"
    "r = r * 31 + b3;\n"
    "r = r * 31 + b4;\n"
    "r = r * 31 + b5;\n"
    "r = r * 31 + b6;\n"
    "r = r * 31 + b7;\n"
    "r = r * 31 + b8;\n"
    "r = r * 31 + c0;\n"
    "r = r * 31 + c1;\n"
    "r = r * 31 + c2;\n"
    "return r;\n";

int32_t ArithFormLoopResult(int32_t n, int32_t x) {
  // The script's ints wrap in 32 bits.
  auto apply = [](int o, uint32_t u, uint32_t v) { return o == 0 ? u + v : o == 1 ? u - v : u * v; };
  const uint32_t ux = static_cast<uint32_t>(x);
  uint32_t a[9] = {}, b[9] = {}, c[3] = {};
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t ui = static_cast<uint32_t>(i);
    for (int k = 0; k < 9; ++k) a[k] = apply(k % 3, apply(k / 3, a[k], ui), ux);
    for (int k = 0; k < 9; ++k) b[k] = apply(k % 3, ux, apply(k / 3, ui, b[k]));
    c[0] += ui;
    c[1] -= ux;
    c[2] = ui * ux;
  }
  uint32_t r = a[0];
  for (int k = 1; k < 9; ++k) r = r * 31 + a[k];
  for (int k = 0; k < 9; ++k) r = r * 31 + b[k];
  for (int k = 0; k < 3; ++k) r = r * 31 + c[k];
  return static_cast<int32_t>(r);
}

class ArithFormTest : public TwoParameterProgramTest {};

TEST_F(ArithFormTest, StatementsOfPlainOperatorsMatchStepByStepRunsAtEveryBudget) {
  ExpectAlikeAtEveryBudget(kArithFormLoop, {0, 3, 11}, {INT32_MIN, -7, 0, 5, 46341, INT32_MAX}, ArithFormLoopResult,
                           [](int32_t) { return size_t{0}; });
}

// Compares whose sides hold two or three int operators, in every order the
// compiler writes them (left chains, a right operand of its own operators,
// two pairs joined), joined by && and ||, alone with an else, stored into a
// bool and joined with it; divisors that are variables or expressions and
// meet 0 on some passes (d at i == 4, b + 6 whenever i % 13 == 0), where
// the stepped run values every leaf and reports the error; and values that
// wrap.
constexpr char kLongSidedLoop[] =
    "int i, r, a, b, c, d;\n"
    "bool f;\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  a = i % 50;\n"
    "  b = i % 13 - 6;\n"
    "  c = x - i;\n"
    "  d = i - 4;\n"
    "  if (a + b + c < 30 && (a - b) * 2 != c) {\n"
    "    r = r + 1;\n"
    "  }\n"
    "  if (a * 3 - b > c + a * 2 || a - b * c < 7) {\n"
    "    r = r + 10;\n"
    "  }\n"
    "  if (x / 3 + a % 7 >= b * b - c) {\n"
    "    r = r + 100;\n"
    "  } else {\n"
    "    r = r - 1;\n"
    "  }\n"
    "  f = a + b * 2 > c - 3 && i % 4 != 1;\n"
    "  if (f || (c - a) / d > 1) {\n"
    "    r = r + 1000;\n"
    "  }\n"
    "  if (a - b - c + 5 > 0 && x % (b + 6) < 3 || (a + 1) * (b - 2) * c < -100) {\n"
    "    r = r + 10000;\n"
    "  }\n"
    "  if (a + b - c + 7 > x % 5 * 2 - i || a - (b * c + 4) <= c / 3) {\n"
    "    r = r + 100000;\n"
    "  }\n"
    "}\n"
    "return r;\n";

int32_t LongSidedLoopResult(int32_t n, int32_t x) {
  const auto w = WrapInt;
  const auto div = ScriptIntDivide;
  const auto mod = ScriptIntRemainder;
  uint32_t r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = i % 50, b = i % 13 - 6, c = w(int64_t{x} - i), d = i - 4;
    if (w(int64_t{a} + b + c) < 30 && (a - b) * 2 != c) r += 1;
    if (a * 3 - b > w(int64_t{c} + a * 2) || w(a - int64_t{b} * c) < 7) r += 10;
    if (w(int64_t{div(x, 3)} + a % 7) >= w(int64_t{b} * b - c)) {
      r += 10;
      r += 90;
    } else {
      r -= 1;
    }
    const bool f = w(int64_t{a} + b * 2) > w(int64_t{c} - 3) && i % 4 != 1;
    if (f || div(w(int64_t{c} - a), d) > 1) r += 1000;
    if ((w(int64_t{a} - b - c + 5) > 0 && mod(x, b + 6) < 3) || w(int64_t{a + 1} * (b - 2) * c) < -100) r += 10000;
    if (w(int64_t{a} + b - c + 7) > w(int64_t{mod(x, 5)} * 2 - i) || w(a - w(int64_t{b} * c + 4)) <= div(c, 3)) {
      r += 100000;
    }
  }
  return static_cast<int32_t>(r);
}

class LongSidedCompareTest : public TwoParameterProgramTest {};

TEST_F(LongSidedCompareTest, ComparesOfLongerExpressionsMatchStepByStepRunsAtEveryBudget) {
  // Errors: (c - a) / d at i == 4, x % (b + 6) at i == 0, 13, 26 ...
  ExpectAlikeAtEveryBudget(kLongSidedLoop, {0, 5, 14}, {INT32_MIN, -40, 0, 7, 33, INT32_MAX}, LongSidedLoopResult,
                           [](int32_t n) { return static_cast<size_t>((n > 4 ? 1 : 0) + (n + 12) / 13); });
}

TEST_F(LongSidedCompareTest, ComparesOfLongerExpressionsMatchStepByStepRunsAtTheStackEnd) {
  // The result's reference, n, x, i, r, a, b, c, d and f: 37 bytes.
  ExpectAlikeAtTheStackEnd(kLongSidedLoop, 37, 14, 33, {1u, 5u, 16u, 1000u});
}

class TwoSidedCompareTest : public TwoParameterProgramTest {};

TEST_F(TwoSidedCompareTest, ComparesOfTwoExpressionsMatchStepByStepRunsAtEveryBudget) {
  ExpectAlikeAtEveryBudget(kTwoSidedLoop, {0, 4, 11}, {INT32_MIN, -7, 0, 3, 9, 46341, INT32_MAX}, TwoSidedLoopResult,
                           [](int32_t) { return size_t{0}; });
}

TEST_F(TwoSidedCompareTest, ComparesOfTwoExpressionsMatchStepByStepRunsAtTheStackEnd) {
  // The result's reference, n, x, i, r, a and b: 30 bytes.
  ExpectAlikeAtTheStackEnd(kTwoSidedLoop, 30, 11, 9, {1u, 5u, 16u, 1000u});
}

class DecidedTestTest : public TwoParameterProgramTest {};

TEST_F(DecidedTestTest, JoinedExpressionComparesMatchStepByStepRunsAtEveryBudget) {
  ExpectAlikeAtEveryBudget(kDecidedTestLoop, {0, 3, 9}, {INT32_MIN, -3, 0, 4, 7, INT32_MAX}, DecidedTestLoopResult,
                           [](int32_t n) { return size_t{n > 4 ? 1u : 0u}; });
}

TEST_F(DecidedTestTest, JoinedExpressionComparesMatchStepByStepRunsAtTheStackEnd) {
  // The result's reference, n, x, i, r, d, odd and b: 28 bytes.
  ExpectAlikeAtTheStackEnd(kDecidedTestLoop, 28, 7, 3, {1u, 5u, 16u, 1000u});
}

}  // namespace

namespace {

// Mix (int a, int b, int c, int d, int e, int f; int): records the six
// arguments it finds on the stack and answers a fold of them; a first
// argument of 495 stops the script instead.
// With g_mixScript, it first runs that compiled script to completion on
// its six arguments (as the computer player's natives run their decision
// scripts; a last argument of 7 runs no script, as a missing one) and
// records how the run ended and its result, which it folds in too.
std::vector<int32_t> g_mixSeen;
const uint8_t* g_mixScript = nullptr;
struct MixRun {
  bool started;
  uint8_t status;
  bool error;
};
std::vector<MixRun> g_mixRuns;
int32_t Mix(ScriptStack* s, const uint8_t*) {
  int32_t v[6];
  for (int k = 5; k >= 0; --k) v[k] = s->PopInt();
  g_mixSeen.insert(g_mixSeen.end(), v, v + 6);
  if (v[0] == 495) return 2;
  uint32_t r = 0;
  if (g_mixScript) {
    int32_t result = 0;
    const ScriptCompletion run = RunIntScriptToCompletion(v[5] == 7 ? nullptr : g_mixScript, v, 6, "mix", &result);
    g_mixSeen.insert(g_mixSeen.end(), {run.started ? 1 : 0, run.status, run.error ? 1 : 0, result});
    g_mixRuns.push_back({run.started, run.status, run.error != nullptr});
    r = static_cast<uint32_t>(result);
  }
  for (int32_t x : v) r = r * 7u + static_cast<uint32_t>(x);
  s->PushInt(static_cast<int32_t>(r));
  return 0;
}
// Spread(a, b): a rect of four values from two ints, so that it pushes
// more than it pops; records its arguments as Mix does.
int32_t Spread(ScriptStack* s, const uint8_t*) {
  const int32_t b = s->PopInt();
  const int32_t a = s->PopInt();
  g_mixSeen.insert(g_mixSeen.end(), {a, b});
  s->PushRect(ScriptRect{a, b, a + b, a - b});
  return 0;
}

// The value the Fold4 family gives: the values folded in, in order, as
// r * 7 + v from r.
template <class T, size_t N>
uint32_t FoldBySeven(const T (&v)[N], uint32_t r = 0) {
  for (T x : v) r = r * 7u + static_cast<uint32_t>(x);
  return r;
}
uint32_t FoldBySeven(std::initializer_list<uint32_t> v, uint32_t r = 0) {
  for (uint32_t x : v) r = r * 7u + x;
  return r;
}
// What Aim4 and AimTop4 do to the reference at ref for their first
// argument a: for a % 4 of 1 it moves on to the next int, for 2 its handle
// becomes the null one.
void AimReference(uint8_t* ref, int32_t a) {
  if (a % 4 == 1) {
    int32_t offset;
    std::memcpy(&offset, ref + 2, 4);
    offset += 4;
    std::memcpy(ref + 2, &offset, 4);
  } else if (a % 4 == 2) {
    ref[0] = ref[1] = 0xFF;
  }
}

// Fold4(a, b, c, d): records its arguments as Mix does and gives a value
// of all four.
int32_t Fold4(ScriptStack* s, const uint8_t*) {
  int32_t v[4];
  for (int k = 4; k-- > 0;) v[k] = s->PopInt();
  g_mixSeen.insert(g_mixSeen.end(), v, v + 4);
  s->PushInt(static_cast<int32_t>(FoldBySeven(v)));
  return 0;
}
// Aim4(a, b, c, d): Fold4's value, but for a % 4 of 1 it moves the
// reference lying below its arguments (`s = Aim4(...)`'s) on to the next
// int, and for 2 it makes that reference's handle the null one (the
// assignment then reports it); a of 23 with b of 4991 stops the script.
int32_t Aim4(ScriptStack* s, const uint8_t*) {
  int32_t v[4];
  for (int k = 4; k-- > 0;) v[k] = s->PopInt();
  g_mixSeen.insert(g_mixSeen.end(), v, v + 4);
  if (v[0] == 23 && v[1] == 4991) return 2;
  if (s->sp - s->base >= 6) AimReference(s->sp - 6, v[0]);
  s->PushInt(static_cast<int32_t>(FoldBySeven(v)));
  return 0;
}
// AimTop4(a, b, c, d): Fold4's value; below its arguments lie the
// reference and the left operand of `x = y op AimTop4(...)`. For a % 4 of 1
// it moves the reference on to the next int, for 2 it makes its handle the
// null one, for 3 it adds 1000 to the operand; a of 23 with b of 4991
// stops the script.
int32_t AimTop4(ScriptStack* s, const uint8_t*) {
  int32_t v[4];
  for (int k = 4; k-- > 0;) v[k] = s->PopInt();
  g_mixSeen.insert(g_mixSeen.end(), v, v + 4);
  if (v[0] == 23 && v[1] == 4991) return 2;
  if (s->sp - s->base >= 10) {
    AimReference(s->sp - 10, v[0]);
    if (v[0] % 4 == 3) {
      uint8_t* const operand = s->sp - 4;
      uint32_t y;
      std::memcpy(&y, operand, 4);
      y += 1000;
      std::memcpy(operand, &y, 4);
    }
  }
  s->PushInt(static_cast<int32_t>(FoldBySeven(v)));
  return 0;
}
int32_t RegisterMix(ScriptHost* h) {
  h->RegisterFunction(Mix, "Mix", kScriptInt, {kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt});
  h->RegisterFunction(Spread, "Spread", kScriptRect, {kScriptInt, kScriptInt});
  h->RegisterFunction(Fold4, "Fold4", kScriptInt, {kScriptInt, kScriptInt, kScriptInt, kScriptInt});
  h->RegisterFunction(Aim4, "Aim4", kScriptInt, {kScriptInt, kScriptInt, kScriptInt, kScriptInt});
  h->RegisterFunction(AimTop4, "AimTop4", kScriptInt, {kScriptInt, kScriptInt, kScriptInt, kScriptInt});
  return 0;
}

// Native calls with int arguments as the shipped scripts write them:
// variables, constants, point fields and one operator over two of them
// (a variable divisor among them, which may be zero or -1), in a statement
// of its own and inside an expression.
constexpr char kNativeArgLoops[] =
    "int i, sum;\n"
    "for (i = 0; i < 8; i = i + 1) {\n"
    "  sum = sum * 31 + Mix(7, i, x / y, y - i, -x, i % 3);\n"
    "  Mix(i * x, x % y, p.x, i, 5, p.y + 1);\n"
    "}\n"
    "return sum;\n";
constexpr char kNativeArgSignature[] = "int OUT, int x, int y, point p";

// Native calls whose int arguments are of two operators, in each order
// the compiler pushes them: (a op b) op c and c op (a op b), constant and
// variable divisors (zero for y = 0, at i = 6 for x / (i - 6), -1 under
// INT_MIN), and a call assigned (`s = Fold4(20 + i % 7, ...)`, whose
// reference and first leaf a reference value group would take).
constexpr char kTwoOperatorArgs[] =
    "int i, s, sum;\n"
    "for (i = 0; i < 12; i = i + 1) {\n"
    "  s = Fold4(20 + i % 7, x - i * 3, i / 3 % y, y * (i - x));\n"
    "  sum = sum * 31 + s;\n"
    "  Fold4(i % 5 * 2, x / (i - 6), 7 - i % 4, (i + x) % y);\n"
    "  sum = sum + Fold4(i * 7 / 3, i * 5 % 4, x - i / 2, i - x + 1);\n"
    "}\n"
    "return sum;\n";

class NativeArgsTest : public FusionTest {
 protected:
  void SetUp() override {
    FusionTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterTestNatives, RegisterMix};
    ASSERT_EQ(InitScriptHost(routines, 2, nullptr), nullptr);
    host = GetScriptHost();
    g_mixSeen.clear();
    g_mixScript = nullptr;
  }
  void TearDown() override {
    g_mixScript = nullptr;
    FusionTest::TearDown();
  }
  // The program with a stack of `stack` bytes (0: as compiled).
  static std::vector<uint8_t> Program(const char* source, int32_t stack) {
    return CompiledWithStack(source, kNativeArgSignature, stack);
  }
  struct Outcome {
    Trace trace;
    std::vector<std::string> errors;
    std::vector<int32_t> seen;
    int32_t result = 0;
    std::vector<std::pair<int32_t, uint32_t>> groups;
    bool operator==(const Outcome& o) const {
      return trace == o.trace && errors == o.errors && seen == o.seen && result == o.result;
    }
  };
  // One run in slices of `budget`: way 0 groups, 1 single ops only, 2
  // plain stepping.
  Outcome Run(const std::vector<uint8_t>& fn, int32_t x, int32_t y, uint32_t budget, int way) {
    SetScriptFusionEnabled(way == 0);
    SetScriptPreDecodingEnabled(way != 2);
    ResetHandles();
    errors.clear();
    g_mixSeen.clear();
    g_mixRuns.clear();
    std::vector<uint8_t> copy = fn;
    Outcome out;
    {
      ScriptInterpreter in(copy.data(),
                           {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y), ScriptArg::Point(static_cast<int32_t>(static_cast<uint32_t>(x) - 1u), y + 2)});
      EXPECT_EQ(in.GetError(), nullptr);
      out.groups = in.GetGroups();
      out.trace.RunAll(in, budget, 100000);
      in.GetFirstOutParam(&out.result, sizeof out.result);
    }
    out.trace.code = copy;
    out.errors = errors;
    out.seen = g_mixSeen;
    SetScriptFusionEnabled(true);
    SetScriptPreDecodingEnabled(true);
    return out;
  }
  using Inputs = std::vector<std::pair<int32_t, int32_t>>;
  // Runs `source` grouped, op by op and by plain steps for every input, on
  // the stack as compiled at budgets 1 to `maxBudget`, 1000 and to the end,
  // and on every shorter stack from `shortFrom` bytes (below the locals'
  // end no interpreter is made) at `shortBudgets`, for the inputs
  // `onShort` admits: the three runs must agree. `check` looks at each
  // grouped run on the stack as compiled.
  void ExpectRunsAgreeAtEveryBudget(const char* source, uint32_t maxBudget, const Inputs& inputs, int32_t shortFrom,
                                    const std::vector<uint32_t>& shortBudgets,
                                    const std::function<bool(int32_t, int32_t)>& onShort,
                                    const std::function<void(int32_t, int32_t, uint32_t, const Outcome&)>& check) {
    const std::vector<uint8_t> compiled = Program(source, 0);
    ASSERT_FALSE(compiled.empty());
    ScriptCodeHeader h;
    ReadScriptHeader(compiled.data(), &h);
    std::vector<uint32_t> budgets;
    for (uint32_t b = 1; b <= maxBudget; ++b) budgets.push_back(b);
    budgets.push_back(1000);
    budgets.push_back(kScriptCompletionBudget);
    std::vector<int32_t> stacks = {0};
    for (int32_t s = shortFrom; s < h.stackSize; ++s) stacks.push_back(s);
    for (const auto& [x, y] : inputs) {
      for (int32_t stack : stacks) {
        if (stack && !onShort(x, y)) continue;
        const std::vector<uint8_t> fn = Program(source, stack);
        for (uint32_t budget : stack ? shortBudgets : budgets) {
          const Outcome fused = Run(fn, x, y, budget, 0);
          const Outcome single = Run(fn, x, y, budget, 1);
          const Outcome plain = Run(fn, x, y, budget, 2);
          EXPECT_TRUE(fused == plain) << x << " " << y << " stack " << stack << " budget " << budget;
          EXPECT_TRUE(single == plain) << x << " " << y << " stack " << stack << " budget " << budget;
          if (stack == 0) check(x, y, budget, fused);
        }
      }
    }
  }
};

// What the script computes, for the inputs that run it to its end.
int32_t NativeArgLoopsResult(int32_t x, int32_t y) {
  auto mix = [](std::initializer_list<int32_t> v) {
    uint32_t r = 0;
    for (int32_t a : v) r = r * 7u + static_cast<uint32_t>(a);
    return r;
  };
  uint32_t sum = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t q = y == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x / y;
    sum = sum * 31u + mix({7, i, q, y - i, static_cast<int32_t>(0u - static_cast<uint32_t>(x)), i % 3});
  }
  return static_cast<int32_t>(sum);
}

TEST_F(NativeArgsTest, ArgumentsOfNativeCallsRunAsOneGroup) {
  const std::vector<uint8_t> fn = Program(kNativeArgLoops, 0);
  ASSERT_FALSE(fn.empty());
  const Outcome fused = Run(fn, 7, 2, kScriptCompletionBudget, 0);
  // Mix(7, i, x / y, y - i, -x, i % 3): 13 instructions; the statement's
  // call, with its line record: 1 + 3 + 3 + 2 + 1 + 1 + 4.
  auto has = [&](uint32_t count) {
    for (const auto& g : fused.groups) {
      if (g.second == count) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(13));
  EXPECT_TRUE(has(15));
  EXPECT_EQ(fused.trace.status.back(), kScriptFinished);
  EXPECT_EQ(fused.result, NativeArgLoopsResult(7, 2));
  EXPECT_EQ(Run(fn, INT32_MIN, -1, kScriptCompletionBudget, 0).result, NativeArgLoopsResult(INT32_MIN, -1));
}

TEST_F(NativeArgsTest, ArgumentsOfNativeCallsMatchStepByStepRunsAtEveryBudget) {
  // Inputs: plain ones, INT_MIN / -1, a zero divisor (each call's
  // arguments report it, and the run goes on with 0), and x = 99, which
  // makes the native stop the script at i = 5 (i * x = 495). Short stacks
  // (from 28 bytes), in which the arguments (whose pushes go past the
  // variables) find no room at one call or another, with a few budgets:
  // some end inside a group, some not.
  ExpectRunsAgreeAtEveryBudget(
      kNativeArgLoops, 60, {{7, 2}, {-7, 3}, {INT32_MIN, -1}, {5, 0}, {99, 4}}, 28,
      {1, 2, 3, 5, 8, 13, 14, 15, 21, 1000, kScriptCompletionBudget}, [](int32_t, int32_t) { return true; },
      [](int32_t x, int32_t y, uint32_t budget, const Outcome& fused) {
        EXPECT_EQ(fused.trace.status.back(), x == 99 ? kScriptStopped : kScriptFinished) << x << " " << y;
        EXPECT_EQ(fused.errors.size(), y == 0 ? 16u : 0u) << x << " " << y << " budget " << budget;
      });
}

// What the script computes when no divisor is zero.
int32_t TwoOperatorArgsResult(int32_t x, int32_t y) {
  auto fold = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    uint32_t r = 0;
    for (int32_t v : {a, b, c, d}) r = r * 7u + static_cast<uint32_t>(v);
    return r;
  };
  const auto w = WrapInt;
  uint32_t sum = 0;
  for (int32_t i = 0; i < 12; ++i) {
    sum = sum * 31u + fold(20 + i % 7, w(int64_t{x} - i * 3), i / 3 % y, w(int64_t{y} * w(int64_t{i} - x)));
    sum += fold(i * 7 / 3, i * 5 % 4, w(int64_t{x} - i / 2), w(int64_t{i} - x + 1));
  }
  return static_cast<int32_t>(sum);
}

TEST_F(NativeArgsTest, ArgumentsOfTwoOperatorsRunInTheCallsGroup) {
  const std::vector<uint8_t> fn = Program(kTwoOperatorArgs, 0);
  ASSERT_FALSE(fn.empty());
  // y = 5 and x = 9: no zero divisor (i - 6 is zero at i = 6: the second
  // call steps there and its native reports it).
  const Outcome fused = Run(fn, 9, 5, kScriptCompletionBudget, 0);
  EXPECT_EQ(fused.trace.status.back(), kScriptFinished);
  EXPECT_EQ(fused.result, TwoOperatorArgsResult(9, 5));
  EXPECT_EQ(fused.errors.size(), 1u);
  // The first call's reference and four arguments: 1 + 5 + 5 + 5 + 5
  // instructions in one group (with its line record, one more); the
  // second's four: 5 + 5 + 5 + 4.
  auto has = [&](uint32_t count) {
    for (const auto& g : fused.groups) {
      if (g.second == count) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(21) || has(22));
  EXPECT_TRUE(has(19) || has(20));
  // The arguments the native saw, for the first pass (i = 0).
  ASSERT_GE(fused.seen.size(), 12u);
  EXPECT_EQ(std::vector<int32_t>(fused.seen.begin(), fused.seen.begin() + 12),
            (std::vector<int32_t>{20, 9, 0, -45, 0, 9 / -6, 7, 9 % 5, 0, 0, 9, -8}));
}

TEST_F(NativeArgsTest, ArgumentsOfTwoOperatorsMatchStepByStepRunsAtEveryBudget) {
  // Plain inputs, negative ones, INT_MIN / -1 and a zero divisor y; short
  // stacks (from the locals' end, 32 bytes), in which the arguments find
  // no room at one call or another, with the first and the last inputs.
  ExpectRunsAgreeAtEveryBudget(
      kTwoOperatorArgs, 45, {{9, 5}, {-11, 3}, {-7, -4}, {INT32_MIN, -1}, {5, 0}}, 32, {3, 22, kScriptCompletionBudget},
      [](int32_t x, int32_t y) { return x == 9 || y == 0; },
      [](int32_t x, int32_t y, uint32_t budget, const Outcome& fused) {
        EXPECT_EQ(fused.trace.status.back(), kScriptFinished) << x << " " << y;
        if (y != 0) {
          EXPECT_EQ(fused.result, TwoOperatorArgsResult(x, y)) << x << " " << y;
          EXPECT_EQ(fused.errors.size(), 1u) << x << " " << y << " budget " << budget;
        }
      });
}

// `s = Aim4(...)`: the call stores its result through the reference its
// arguments' group pushed, unless the native moved that reference on to t
// (t then takes it, as the assignment's op does) or made it null (the
// assignment reports it and nothing is stored), or stopped the script.
constexpr char kAssignedCalls[] =
    "int i, s, t, sum;\n"
    "for (i = 0; i < 14; i = i + 1) {\n"
    "  s = Aim4(20 + i % 7, x - i * 3, i / 3 % y, y * (i - x));\n"
    "  sum = sum * 31 + s + t * 7;\n"
    "}\n"
    "return sum;\n";

// What the script computes when no divisor is zero and it is not stopped.
int32_t AssignedCallsResult(int32_t x, int32_t y) {
  auto w = [](int64_t v) { return static_cast<uint32_t>(v); };
  uint32_t s = 0, t = 0, sum = 0;
  for (int32_t i = 0; i < 14; ++i) {
    const int32_t a = 20 + i % 7;
    const uint32_t r = FoldBySeven({w(a), w(int64_t{x} - i * 3), w(i / 3 % y), w(int64_t{y} * (int64_t{i} - x))});
    if (a % 4 == 1) {
      t = r;
    } else if (a % 4 != 2) {
      s = r;
    }
    sum = sum * 31u + s + t * 7u;
  }
  return static_cast<int32_t>(sum);
}

TEST_F(NativeArgsTest, AssignedCallResultsMatchStepByStepRunsAtEveryBudget) {
  // Plain inputs, negative ones, INT_MIN / -1, a zero divisor y and an x
  // that makes Aim4 stop the script at i = 3; short stacks (from the
  // locals' end, 36 bytes) in which the arguments or the result find no
  // room.
  ExpectRunsAgreeAtEveryBudget(
      kAssignedCalls, 45, {{9, 5}, {-11, 3}, {INT32_MIN, -1}, {5, 0}, {5000, 2}}, 36,
      {1, 3, 20, 21, 22, 23, kScriptCompletionBudget}, [](int32_t x, int32_t y) { return x == 9 || y == 0; },
      [](int32_t x, int32_t y, uint32_t budget, const Outcome& fused) {
        EXPECT_EQ(fused.trace.status.back(), x == 5000 ? kScriptStopped : kScriptFinished) << x << " " << y;
        if (y != 0 && x != 5000) {
          EXPECT_EQ(fused.result, AssignedCallsResult(x, y)) << x << " " << y << " budget " << budget;
          // The null references (a of 22 and 26: i = 2, 6, 9 and 13) are
          // reported.
          EXPECT_EQ(fused.errors.size(), 4u) << x << " " << y << " budget " << budget;
        }
      });
}

// `x = y op AimTop4(...)` for + (y a variable), - (a constant) and *:
// the call applies the operator and stores the result through the reference
// its arguments' group pushed with y, unless the native moved that
// reference on to the next int (which then takes it, as the group of the
// operator and the assignment does), made it null (reported, nothing
// stored), changed y on the stack or stopped the script. The last
// statement's call (`sum * f(...) + t`) is no such assignment.
constexpr char kTopAssignedCalls[] =
    "int i, s, t, u, sum;\n"
    "for (i = 0; i < 14; i = i + 1) {\n"
    "  s = s + AimTop4(20 + i % 7, x - i * 3, i / 3 % y, y * (i - x));\n"
    "  t = 5 - AimTop4(21 + i % 5, i * 2, x % 9, i - y);\n"
    "  u = u * AimTop4(i + 22, i - 1, i % 3, s * 2);\n"
    "  sum = sum * 31 + s + t * 7 + u + sum * AimTop4(i % 3 * 4, x + i, i * i, 1) + t;\n"
    "}\n"
    "return sum;\n";

// What the script computes when no divisor is zero and it is not stopped,
// and the number of null references it reports.
std::pair<int32_t, uint32_t> TopAssignedCallsResult(int32_t x, int32_t y) {
  auto w = [](int64_t v) { return static_cast<uint32_t>(v); };
  uint32_t vars[4] = {0, 0, 0, 0};  // s, t, u, sum
  uint32_t nulls = 0;
  // vars[k] = operand op AimTop4(a, ...) as the native leaves it.
  auto call = [&](int k, uint32_t operand, int oper, int32_t a, std::initializer_list<uint32_t> rest) {
    const uint32_t r = FoldBySeven(rest, a);
    if (a % 4 == 2) {
      ++nulls;
      return;
    }
    if (a % 4 == 3) operand += 1000u;
    vars[a % 4 == 1 ? k + 1 : k] = oper == 0 ? operand + r : oper == 1 ? operand - r : operand * r;
  };
  for (int32_t i = 0; i < 14; ++i) {
    call(0, vars[0], 0, 20 + i % 7, {w(int64_t{x} - i * 3), w(i / 3 % y), w(int64_t{y} * (int64_t{i} - x))});
    call(1, 5u, 1, 21 + i % 5, {w(int64_t{i} * 2), w(x % 9), w(int64_t{i} - y)});
    call(2, vars[2], 2, i + 22, {w(i - 1), w(i % 3), vars[0] * 2u});
    // The last call has nothing below its arguments that it changes (a of
    // 0, 4 and 8 only takes the plain way).
    const uint32_t last = FoldBySeven({w(i % 3 * 4), w(int64_t{x} + i), w(int64_t{i} * i), 1u});
    vars[3] = vars[3] * 31u + vars[0] + vars[1] * 7u + vars[2] + vars[3] * last + vars[1];
  }
  return {static_cast<int32_t>(vars[3]), nulls};
}

TEST_F(NativeArgsTest, OperatorAssignedCallResultsMatchStepByStepRunsAtEveryBudget) {
  // Plain inputs, negative ones, INT_MIN / -1, a zero divisor y and an x
  // that makes AimTop4 stop the script at i = 3; short stacks (from 40
  // bytes) in which the reference, the operand, the arguments or the
  // result find no room.
  ExpectRunsAgreeAtEveryBudget(
      kTopAssignedCalls, 60, {{9, 5}, {-11, 3}, {INT32_MIN, -1}, {5, 0}, {5000, 2}}, 40,
      {1, 3, 20, 21, 22, 23, 24, 25, kScriptCompletionBudget}, [](int32_t x, int32_t y) { return x == 9 || y == 0; },
      [](int32_t x, int32_t y, uint32_t budget, const Outcome& fused) {
        EXPECT_EQ(fused.trace.status.back(), x == 5000 ? kScriptStopped : kScriptFinished) << x << " " << y;
        if (y != 0 && x != 5000) {
          const auto [result, nulls] = TopAssignedCallsResult(x, y);
          EXPECT_EQ(fused.result, result) << x << " " << y << " budget " << budget;
          EXPECT_EQ(fused.errors.size(), nulls) << x << " " << y << " budget " << budget;
        }
      });
}

// The arguments of a native call are pushed as one group that enters the
// call without its own test of the stack's room, so the group's window
// holds the call's room too: Spread pops 8 bytes and pushes 16. The
// program runs Spread(a % 3, a * 2), drops its rect, pushes one more int
// and jumps back (JumpTo) to the arguments, each time 4 bytes higher,
// until the stack has room for the arguments but not for the result: the
// call, whose first run found room, must then fail as the steps' call
// does (STACK_LIMITS), whatever the stack's size and the budget.
TEST_F(NativeArgsTest, ArgumentsOfNativeCallsLeaveRoomForTheCallsResult) {
  constexpr uint16_t kSpread = kCallHook + 2;  // after Mix
  for (int32_t stack = 40; stack <= 64; ++stack) {
    A a(host);
    a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt, kScriptPoint}).StackSize(stack);
    a.ConsI(5).Call(kNop);  // a, at 20; the arguments start a run of pushes of their own
    const int32_t again = a.Offset();
    a.Load(kScriptInt, 20).ConsI(3).Call(kBuiltinIntMod).Load(kScriptInt, 20).ConsI(2).Call(kBuiltinIntMul);
    a.Call(kSpread).Call(A::Destroy(kScriptRect)).ConsI(1).ConsI(again).Call(kJumpTo).End();
    const std::vector<uint8_t> fn = a.Build();
    for (uint32_t budget : {1u, 2u, 3u, 7u, 8u, 9u, 1000u, kScriptCompletionBudget}) {
      const Outcome fused = Run(fn, 0, 0, budget, 0);
      const Outcome plain = Run(fn, 0, 0, budget, 2);
      EXPECT_TRUE(fused == plain) << "stack " << stack << " budget " << budget;
      EXPECT_TRUE(Run(fn, 0, 0, budget, 1) == plain) << "stack " << stack << " budget " << budget;
      ASSERT_EQ(plain.trace.status.back(), kScriptFailed) << "stack " << stack << " budget " << budget;
      // The arguments' pushes are one group (six instructions).
      bool grouped = false;
      for (const auto& g : fused.groups) grouped = grouped || g.second == 6;
      EXPECT_TRUE(grouped) << "stack " << stack;
      // Spread ran once for each 4 bytes its arguments and its result
      // found above the first call's: (stack - 24 - 16) / 4 + 1 times.
      EXPECT_EQ(plain.seen.size(), 2u * static_cast<size_t>((stack - 40) / 4 + 1)) << "stack " << stack;
    }
  }
}

// Two calls of Mix after the local b (at 24, next to a at 20) is dropped,
// SP then at b. The first's first argument is a + b: the steps push a
// where b was, then read it as b, so that group must step. The second
// reads b as a leaf after one argument is pushed there, as the steps do:
// its group runs whole and sees the pushed value. Both have two operator
// arguments, which makes their arguments a group.
std::vector<uint8_t> DroppedArgumentCalls(const ScriptHost* host, uint16_t mix) {
  A a(host);
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt, kScriptPoint}).StackSize(64);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt));
  a.PushA(20).ConsI(3).Call(kBuiltinIntAssign).PushA(24).ConsI(4).Call(kBuiltinIntAssign);
  a.Call(A::Destroy(kScriptInt));
  a.Load(kScriptInt, 20).Load(kScriptInt, 24).Call(kBuiltinIntAdd).Load(kScriptInt, 20).ConsI(2);
  a.Load(kScriptInt, 20).ConsI(5).Call(kBuiltinIntMod).ConsI(7).ConsI(1).Call(mix).Call(A::Destroy(kScriptInt));
  a.ConsI(1).Load(kScriptInt, 24).Load(kScriptInt, 20).ConsI(2).Call(kBuiltinIntMod);
  a.Load(kScriptInt, 20).ConsI(3).Call(kBuiltinIntMul).ConsI(3).ConsI(4).Call(mix);
  a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

TEST_F(NativeArgsTest, ArgumentsOfNativeCallsStepWhereTheyWouldReadAboveSP) {
  const std::vector<uint8_t> fn = DroppedArgumentCalls(host, kCallHook + 1);  // Mix, registered after them
  for (uint32_t budget : {1u, 2u, 5u, 9u, 10u, 11u, 12u, 1000u}) {
    const Outcome fused = Run(fn, 0, 0, budget, 0);
    EXPECT_TRUE(fused == Run(fn, 0, 0, budget, 1)) << budget;
    EXPECT_TRUE(fused == Run(fn, 0, 0, budget, 2)) << budget;
    EXPECT_EQ(fused.trace.status.back(), kScriptFinished) << budget;
    // The two calls' arguments are groups (of 10 instructions each).
    std::vector<uint32_t> counts;
    for (const auto& g : fused.groups) counts.push_back(g.second);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 10u), 2) << budget;
    EXPECT_EQ(fused.seen, (std::vector<int32_t>{6, 3, 2, 3, 7, 1, 1, 1, 1, 9, 3, 4})) << budget;
  }
}

// The script Mix runs: it calls Mix again while its first argument is
// above 0 (nesting runs deeper than the interpreters kept for them), and
// divides by its third, which may be zero (a script error in the run).
constexpr char kMixScript[] =
    "if (a > 0) {\n"
    "  return Mix(a - 1, b, c % 5, e / f, a * 2, f) + 1;\n"
    "}\n"
    "return b / c + d;\n";

TEST_F(NativeArgsTest, NativesThatRunScriptsMatchStepByStepRuns) {
  uint32_t size = 0;
  uint8_t* sub = CompileScriptText(kMixScript, "int, int a, int b, int c, int d, int e, int f", &size);
  ASSERT_NE(sub, nullptr);
  g_mixScript = sub;
  // The calls' first arguments run 0, 3 .. 21 deep (past the interpreters
  // kept for nested runs); the sixth call finds no script; their third (c)
  // is y, zero for one input.
  constexpr char kCalls[] =
      "int i, sum;\n"
      "for (i = 0; i < 8; i = i + 1) {\n"
      "  sum = sum * 31 + Mix(i * 3, x, y, i % 4, x - i, i + 2);\n"
      "}\n"
      "return sum;\n";
  const std::vector<uint8_t> fn = Program(kCalls, 0);
  ASSERT_FALSE(fn.empty());
  for (const auto& [x, y] : {std::pair<int32_t, int32_t>{7, 2}, {-9, 0}, {INT32_MIN, -1}}) {
    for (uint32_t budget : {1u, 2u, 5u, 13u, 14u, 15u, 16u, 17u, 40u, kScriptCompletionBudget}) {
      const Outcome fused = Run(fn, x, y, budget, 0);
      // Every run that started finished (a zero divisor at the end of each
      // chain reports a script error and goes on); the sixth call started
      // none, for want of its script. Runs: 1, 4, 7, 10, 13, none, 19 and
      // 22, and the missing one.
      size_t missing = 0;
      for (const MixRun& run : g_mixRuns) {
        missing += run.started ? 0 : 1;
        EXPECT_EQ(run.error, !run.started);
        if (run.started) {
          EXPECT_EQ(run.status, kScriptFinished);
        }
      }
      EXPECT_EQ(missing, 1u);
      EXPECT_EQ(fused.errors.size(), y == 0 ? 7u : 0u) << x << " " << y;
      EXPECT_EQ(g_mixRuns.size(), 77u);
      EXPECT_TRUE(fused == Run(fn, x, y, budget, 1)) << x << " " << y << " budget " << budget;
      EXPECT_TRUE(fused == Run(fn, x, y, budget, 2)) << x << " " << y << " budget " << budget;
      EXPECT_EQ(fused.trace.status.back(), kScriptFinished) << x << " " << y << " budget " << budget;
    }
  }
  g_mixScript = nullptr;
  FreeCompiledScript(sub);
}

// Nine ints pushed before Mix: three that stay below its arguments (10,
// a % 3, 11), then its six. The group takes the last eight pushes (from
// a % 3 on, 14 instructions); the first push stays an op of its own.
TEST_F(NativeArgsTest, LongRunsOfPushesGroupTheirLastArguments) {
  A a(host);
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt, kScriptInt, kScriptPoint}).StackSize(80);
  a.ConsV(A::Default(kScriptInt)).PushA(20).ConsI(5).Call(kBuiltinIntAssign);
  a.ConsI(10).Load(kScriptInt, 20).ConsI(3).Call(kBuiltinIntMod).ConsI(11);
  a.Load(kScriptInt, 20).ConsI(2).Call(kBuiltinIntMul).ConsI(1).ConsI(2).ConsI(3);
  a.Load(kScriptInt, 20).ConsI(1).Call(kBuiltinIntSub).ConsI(4).Call(kCallHook + 1);
  for (int k = 0; k < 5; ++k) a.Call(A::Destroy(kScriptInt));
  a.End();
  const std::vector<uint8_t> fn = a.Build();
  for (uint32_t budget = 1; budget <= 24; ++budget) {
    const Outcome fused = Run(fn, 0, 0, budget, 0);
    EXPECT_TRUE(fused == Run(fn, 0, 0, budget, 1)) << budget;
    EXPECT_TRUE(fused == Run(fn, 0, 0, budget, 2)) << budget;
    EXPECT_EQ(fused.trace.status.back(), kScriptFinished) << budget;
    EXPECT_EQ(fused.seen, (std::vector<int32_t>{10, 1, 2, 3, 4, 4})) << budget;
    bool found = false;
    for (const auto& g : fused.groups) found = found || g.second == 14u;
    EXPECT_TRUE(found) << budget;
  }
}

}  // namespace

namespace {

// Statements of four to eleven int operators over variables and constants:
// every shape the compiler writes them in (left and right nested, both
// sides computed), negative constants, divisions and remainders by a
// variable that is zero (and -1) in some turns, and wrapping products.
constexpr char kLongStatementLoop[] =
    "int i, a, b, c, d, e, z;\n"
    "a = x;\n"
    "for (i = -2; i < n; i = i + 1) {\n"
    "  z = i % 3;\n"
    "  b = (a + 3) * 7 - z % 5 + a / 3 - 2 * z;\n"
    "  c = x / z - -4 * i + b % z - a;\n"
    "  d = b - (c - (i - (a - -9)));\n"
    "  e = x * x + a * -2147483647 - b % -3 * (c / -1);\n"
    "  a = a + b - c * 3 + d % 1000 - e + (i - z) * -5 + x % 9;\n"
    "}\n"
    "return a + b * 3 + c * 5 + d * 7 + e * 11;\n";

int32_t LongStatementLoopResult(int32_t n, int32_t x) {
  auto w = [](uint32_t v) { return static_cast<int32_t>(v); };
  auto add = [&](int32_t u, int32_t v) { return w(static_cast<uint32_t>(u) + static_cast<uint32_t>(v)); };
  auto sub = [&](int32_t u, int32_t v) { return w(static_cast<uint32_t>(u) - static_cast<uint32_t>(v)); };
  auto mul = [&](int32_t u, int32_t v) { return w(static_cast<uint32_t>(u) * static_cast<uint32_t>(v)); };
  // A zero divisor reports; its quotient is the dividend, its remainder 0.
  auto div = [&](int32_t u, int32_t v) { return v == 0 ? u : v == -1 ? sub(0, u) : u / v; };
  const auto mod = ScriptIntRemainder;
  int32_t a = x, b = 0, c = 0, d = 0, e = 0;
  for (int32_t i = -2; i < n; ++i) {
    const int32_t z = i % 3;
    b = sub(add(sub(mul(add(a, 3), 7), mod(z, 5)), div(a, 3)), mul(2, z));
    c = sub(add(sub(div(x, z), mul(-4, i)), mod(b, z)), a);
    d = sub(b, sub(c, sub(i, sub(a, -9))));
    e = sub(add(mul(x, x), mul(a, -2147483647)), mul(mod(b, -3), div(c, -1)));
    a = add(add(sub(add(sub(add(a, b), mul(c, 3)), mod(d, 1000)), e), mul(sub(i, z), -5)), mod(x, 9));
  }
  return add(add(add(add(a, mul(b, 3)), mul(c, 5)), mul(d, 7)), mul(e, 11));
}

class LongStatementTest : public TwoParameterProgramTest {};

TEST_F(LongStatementTest, LongStatementsMatchStepByStepRunsAtEveryBudget) {
  // x / z and b % z divide by zero in every turn where i is a multiple of 3.
  ExpectAlikeAtEveryBudget(kLongStatementLoop, {-3, 0, 1, 5}, {0, 7, -13, INT32_MIN, INT32_MAX},
                           LongStatementLoopResult,
                           [](int32_t n) { return n > 0 ? static_cast<size_t>(2 * ((n - 1) / 3 + 1)) : size_t{0}; });
}

TEST_F(LongStatementTest, LongStatementsMatchStepByStepRunsAtTheStackEnd) {
  // The result's reference, n, x and seven int variables: 42 bytes.
  ExpectAlikeAtTheStackEnd(kLongStatementLoop, 42, 4, INT32_MIN, {1u, 5u, 13u, 29u, 1000u});
}

// Each such statement is one group of all its instructions.
TEST_F(LongStatementTest, LongStatementsAreOneGroupEach) {
  const std::vector<uint8_t> fn = Program(kLongStatementLoop, 0);
  ASSERT_FALSE(fn.empty());
  std::vector<uint8_t> copy = fn;
  ScriptInterpreter in(copy.data(), {ScriptArg::Int(0), ScriptArg::Int(2), ScriptArg::Int(5)});
  ASSERT_EQ(in.GetError(), nullptr);
  std::vector<uint32_t> counts;
  for (const auto& g : in.GetGroups()) counts.push_back(g.second);
  // b (8 operators), c (6), d (4), e (7), a (11): the reference, the
  // leaves (a negative constant is two instructions), the operators and
  // the store.
  for (uint32_t expected : {1u + 9 + 8 + 1, 1u + 8 + 6 + 1, 1u + 6 + 4 + 1, 1u + 11 + 7 + 1, 1u + 13 + 11 + 1}) {
    EXPECT_NE(std::find(counts.begin(), counts.end(), expected), counts.end()) << expected;
  }
}

}  // namespace
