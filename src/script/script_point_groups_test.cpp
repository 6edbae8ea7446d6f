// Point and statement groups of the pre-decoded form against plain
// stepping: programs written as the game's scripts write them (Points
// built, turned, added, compared and measured; their fields read in
// arithmetic and tests; x = x + an expression; returns with the locals'
// drops), run in slices at every budget with fusion on, with fusion off
// and with pre-decoding off, must leave the same trace, the same errors
// and the same results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "script/script_compiler.h"
#include "script/script_fusion.h"
#include "script/script_test_support.h"

namespace {

using namespace script_test;
using A = ScriptAssembler;

class PointGroupTest : public ScriptTest {
 protected:
  void TearDown() override {
    SetScriptFusionEnabled(true);
    SetScriptPreDecodingEnabled(true);
    ScriptTest::TearDown();
  }

  std::vector<uint8_t> Compile(const char* source, const char* signature) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source, signature, &size);
    EXPECT_NE(block, nullptr) << source;
    if (!block) return {};
    std::vector<uint8_t> out(block, block + size);
    FreeCompiledScript(block);
    return out;
  }

  // The three ways: 0 groups, 1 single ops only (fusion off), 2 plain
  // stepping (pre-decoding off). The run's errors go to `errors`.
  Trace Run(const std::vector<uint8_t>& fn, const std::vector<ScriptArg>& args, uint32_t budget, int way,
            int32_t* result = nullptr) {
    SetScriptFusionEnabled(way == 0);
    SetScriptPreDecodingEnabled(way != 2);
    ResetHandles();  // every way gets the same stack handle
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), args.data(), static_cast<uint32_t>(args.size()));
    EXPECT_EQ(in.GetError(), nullptr);
    errors.clear();
    Trace t;
    t.RunAll(in, budget, 100000);
    t.code = copy;
    if (result) {
      *result = 0;
      in.GetFirstOutParam(result, sizeof *result);
    }
    SetScriptFusionEnabled(true);
    SetScriptPreDecodingEnabled(true);
    return t;
  }

  // Runs `fn` the three ways at each budget and expects equal traces,
  // errors and results; returns the result.
  int32_t ExpectSameEveryWay(const std::vector<uint8_t>& fn, const std::vector<ScriptArg>& args,
                             const std::vector<uint32_t>& budgets) {
    int32_t expected = 0;
    for (uint32_t budget : budgets) {
      int32_t r[3] = {0, 0, 0};
      Trace t[3];
      std::vector<std::string> e[3];
      for (int way = 0; way < 3; ++way) {
        t[way] = Run(fn, args, budget, way, &r[way]);
        e[way] = errors;
      }
      EXPECT_TRUE(t[0] == t[2]) << "groups, budget " << budget;
      EXPECT_TRUE(t[1] == t[2]) << "single ops, budget " << budget;
      EXPECT_EQ(e[0], e[2]) << "budget " << budget;
      EXPECT_EQ(e[1], e[2]) << "budget " << budget;
      EXPECT_EQ(r[0], r[2]) << "budget " << budget;
      EXPECT_EQ(r[1], r[2]) << "budget " << budget;
      EXPECT_EQ(t[2].status.back(), kScriptFinished) << "budget " << budget;
      expected = r[2];
    }
    return expected;
  }

  // The instruction counts of the groups the prepared form holds.
  std::vector<uint32_t> GroupSizes(const std::vector<uint8_t>& fn, const std::vector<ScriptArg>& args) {
    std::vector<uint8_t> copy = fn;
    ScriptInterpreter in(copy.data(), args.data(), static_cast<uint32_t>(args.size()));
    std::vector<uint32_t> sizes;
    for (const auto& [at, count] : in.GetGroups()) sizes.push_back(count);
    return sizes;
  }
};

std::vector<uint32_t> Budgets(uint32_t upTo) {
  std::vector<uint32_t> b;
  for (uint32_t i = 1; i <= upTo; ++i) b.push_back(i);
  b.push_back(1000);
  b.push_back(kScriptCompletionBudget);
  return b;
}

// Every point form a script writes, in a loop whose slices stop anywhere
// (inside statements too), with values at the ends of the int range.
constexpr char kPointLoop[] =
    "int i, sum, d;\n"
    "point p, q, c, off;\n"
    "c = Point(3000, -7);\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  p = Point(i, i * 2);\n"
    "  q = Point(p.x + 1, p.y - 1);\n"
    "  off = Point(-q.y, q.x);\n"
    "  off = Point(off.y, -off.x);\n"
    "  if (i == 2) {\n"
    "    off = Point(2147483647, -2147483647 - 1);\n"
    "  }\n"
    "  p = q;\n"
    "  q = c + off;\n"
    "  p = q - c;\n"
    "  if (p != off) {\n"
    "    sum = sum + 1;\n"
    "  }\n"
    "  if (p == c) {\n"
    "    sum = sum - 1;\n"
    "  } else {\n"
    "    sum = sum + 2;\n"
    "  }\n"
    "  if (q.x < 2400) {\n"
    "    q = Point(2400, q.y);\n"
    "  }\n"
    "  if (i < q.y) {\n"
    "    sum = sum + 3;\n"
    "  }\n"
    "  d = q.x - c.x;\n"
    "  d = d + q.y;\n"
    "  d += p.x;\n"
    "  sum = sum + q.x + q.y;\n"
    "  sum = sum + Dist(p, c) + (q - c).Len() + Point(d, i).Len();\n"
    "  sum = sum + i * 3 % 7;\n"
    "  sum = sum - d / (i - 1);\n"
    "  d = d * 3 / 4 - i;\n"
    "  d = d * 3 / i - 1;\n"
    "  d = Point(d, q.y).Len();\n"
    "  if (q.x * 2 > d) {\n"
    "    sum = sum + 1;\n"
    "  }\n"
    "  if (p.x == 3 || q.y > 100) {\n"
    "    sum = sum * 3;\n"
    "  }\n"
    "  d = -p.y;\n"
    "  d = p.y % (i - 2);\n"
    "}\n"
    "return sum + d;\n";

TEST_F(PointGroupTest, PointProgramsMatchStepByStepRunsAtEveryBudget) {
  const std::vector<uint8_t> fn = Compile(kPointLoop, "int OUT, int n");
  ASSERT_FALSE(fn.empty());
  const std::vector<ScriptArg> args = {ScriptArg::Int(0), ScriptArg::Int(4)};
  ExpectSameEveryWay(fn, args, Budgets(150));
  // Each division by i - 1 and by i and remainder by i - 2 by zero is
  // reported once.
  Run(fn, args, kScriptCompletionBudget, 0);
  EXPECT_EQ(errors.size(), 3u);
  // The point statements are groups: v = Point(-q.y, q.x) with its line
  // record (9 instructions), v = u (4), v = u + w (6).
  const std::vector<uint32_t> sizes = GroupSizes(fn, args);
  for (uint32_t size : {9u, 4u, 6u}) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size;
  }
}

// A statement of two or three int operators over operands, in each shape
// the compiler writes, or of a length of two, is one group with its line
// record, and runs as plain stepping does at every budget.
TEST_F(PointGroupTest, StatementsOfSeveralOperatorsAreOneGroup) {
  const struct {
    const char* statement;
    uint32_t instructions;  // with the line record
  } cases[] = {
      {"x = x + n * 3;", 8},       // a + (b * c)
      {"x = x + n + x;", 8},       // (a + b) + c
      {"x = n * 3 / 4 - x;", 10},  // ((a * b) / c) - d
      {"x = x + n * 3 % 7;", 10},  // a + ((b * c) % d)
      {"x = x - n % x * 2;", 10},  // a - ((b % c) * d), c zero at first
      {"x = Point(x, n).Len();", 8},
  };
  for (const auto& c : cases) {
    const std::string source = std::string("int x;\nx = x + 5 - n;\n") + c.statement + "\nreturn x;\n";
    const std::vector<uint8_t> fn = Compile(source.c_str(), "int OUT, int n");
    ASSERT_FALSE(fn.empty()) << c.statement;
    for (int32_t n : {5, -7, INT32_MIN}) {
      const std::vector<ScriptArg> args = {ScriptArg::Int(0), ScriptArg::Int(n)};
      const std::vector<uint32_t> sizes = GroupSizes(fn, args);
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), c.instructions), sizes.end()) << c.statement;
      ExpectSameEveryWay(fn, args, Budgets(25));
    }
  }
}

// v = Point(e1, e2) of int expressions (one operator at least between
// them; two operands alone are a group of their own) is one group with its
// line record, and runs as plain stepping does at every budget: divisions
// by constants and by variables that are zero, the end of the int range,
// and expressions that read the fields of the point they store.
TEST_F(PointGroupTest, PointsOfIntExpressionsAreOneGroup) {
  const struct {
    const char* statement;
    uint32_t instructions;  // with the line record
  } cases[] = {
      {"p = Point(n % 3 * 40 - 40, n / 3 * 40);", 16},
      {"p = Point(n + 1, 7);", 8},
      {"p = Point(x / n, n - x * 2);", 12},
      {"p = Point(p.y * 2 - n, p.x % (n - 5));", 16},
      {"p = Point(x, x * n * n * n * n * n * n * n * n * n * n * n);", 28},
  };
  for (const auto& c : cases) {
    const std::string source =
        std::string("int x;\npoint p;\nx = 9 - n;\np = Point(n, x);\n") + c.statement + "\nreturn p.x * 3 + p.y;\n";
    const std::vector<uint8_t> fn = Compile(source.c_str(), "int OUT, int n");
    ASSERT_FALSE(fn.empty()) << c.statement;
    for (int32_t n : {5, 0, -7, 3, INT32_MIN}) {
      const std::vector<ScriptArg> args = {ScriptArg::Int(0), ScriptArg::Int(n)};
      const std::vector<uint32_t> sizes = GroupSizes(fn, args);
      EXPECT_NE(std::find(sizes.begin(), sizes.end(), c.instructions), sizes.end()) << c.statement;
      ExpectSameEveryWay(fn, args, Budgets(30));
    }
  }
}

// The statements a group stores through a reference that another
// interpreter holds (a result cell in a holder's stack), its own stack or
// nothing (the native reports it): x = x + e, x = e op k, v = Point(e, e),
// a return of an expression and a return of a variable with the locals'
// drops after it.
TEST_F(PointGroupTest, StoresOfTheTopMatchStepByStepRunsThroughEveryReference) {
  const std::vector<uint8_t> fn = Compile(
      "int i;\n"
      "point p;\n"
      "p = Point(x * 2, x + 1);\n"
      "i = i + x * 3 % 7;\n"
      "if (x > 3) {\n"
      "  return x * 5 + p.y;\n"
      "}\n"
      "return i;\n",
      "int, int x");
  ASSERT_FALSE(fn.empty());
  const std::vector<uint8_t> holderFn = OutIntHolderCode();
  for (int place : {0, 1, 2}) {
    for (int32_t x : {-4, 3, 9}) {
      for (uint32_t budget : Budgets(30)) {
        int32_t held[3] = {0, 0, 0};
        Trace t[3];
        std::vector<std::string> e[3];
        for (int way = 0; way < 3; ++way) {
          SetScriptFusionEnabled(way == 0);
          SetScriptPreDecodingEnabled(way != 2);
          ResetHandles();
          ScriptInterpreter holder(holderFn.data(), {ScriptArg::Int(0)});
          // 0: the holder's stack, 1: this interpreter's own return slot
          // (its handle is the next one taken), 2: no stack.
          const uint16_t handles[] = {holder.GetStackHandle(), static_cast<uint16_t>(holder.GetStackHandle() + 1),
                                      kScriptNullHandle};
          std::vector<uint8_t> copy = fn;
          ScriptInterpreter in(copy.data(), {ScriptArg::Ref(ScriptRef{handles[place], 0}), ScriptArg::Int(x)});
          EXPECT_EQ(in.GetError(), nullptr);
          errors.clear();
          t[way].RunAll(in, budget, 1000);
          t[way].code = copy;
          e[way] = errors;
          holder.GetOutParam(1, &held[way], sizeof held[way]);
        }
        SetScriptFusionEnabled(true);
        SetScriptPreDecodingEnabled(true);
        EXPECT_TRUE(t[0] == t[2]) << place << " " << x << " budget " << budget;
        EXPECT_TRUE(t[1] == t[2]) << place << " " << x << " budget " << budget;
        EXPECT_EQ(e[0], e[2]);
        EXPECT_EQ(e[1], e[2]);
        EXPECT_EQ(held[0], held[2]);
        EXPECT_EQ(held[1], held[2]);
        const int32_t want = x > 3 ? x * 5 + x + 1 : x * 3 % 7;
        EXPECT_EQ(held[2], place == 0 ? want : 0) << place << " " << x;
        EXPECT_EQ(e[2].size(), place == 2 ? 1u : 0u);
      }
    }
  }
}

// Point groups near the stack's end: assembled with stacks from too small
// for the first temporary to room for all, so that a group that would run
// whole where stepping fails, or read what a stepped temporary overwrites,
// shows. p at 4, q at 12 (the argument is x at 0).
TEST_F(PointGroupTest, PointGroupsMatchStepByStepRunsAtTheStackEnd) {
  const uint16_t kPoint = kScriptPoint;
  for (int32_t stack : {20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 44, 48}) {
    A a(host);
    const int skip = a.NewLabel();
    a.Signature(0, {kScriptInt}).StackSize(stack);
    a.ConsV(A::Default(kPoint)).ConsV(A::Default(kPoint));
    // p = Point(-x, x); q = Point(p.y, -p.x)
    a.SrcLine(1).PushA(4).Load(kScriptInt, 0).Call(kBuiltinIntNeg).Load(kScriptInt, 0);
    a.Call(kBuiltinMakePoint).Call(kBuiltinPointAssign);
    a.SrcLine(2).PushA(12).Load(kPoint, 4).Call(kBuiltinPointY).Load(kPoint, 4).Call(kBuiltinPointX);
    a.Call(kBuiltinIntNeg).Call(kBuiltinMakePoint).Call(kBuiltinPointAssign);
    // q = p + q; p = q
    a.SrcLine(3).PushA(12).Load(kPoint, 4).Load(kPoint, 12).Call(kBuiltinPointAdd).Call(kBuiltinPointAssign);
    a.SrcLine(4).PushA(4).Load(kPoint, 12).Call(kBuiltinPointAssign);
    // if (p == q) x = x * 3 + q.y
    a.SrcLine(5).Load(kPoint, 4).Load(kPoint, 12).Call(kBuiltinPointEq).JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(0).Load(kScriptInt, 0).ConsI(3).Call(kBuiltinIntMul).Load(kPoint, 12).Call(kBuiltinPointY);
    a.Call(kBuiltinIntAdd).Call(kBuiltinIntAssign);
    a.Bind(skip);
    // q = Point(x + 1, x * 2); x = q.x - p.y
    a.SrcLine(6).PushA(12).Load(kScriptInt, 0).ConsI(1).Call(kBuiltinIntAdd).Load(kScriptInt, 0).ConsI(2);
    a.Call(kBuiltinIntMul).Call(kBuiltinMakePoint).Call(kBuiltinPointAssign);
    a.SrcLine(7).PushA(0).Load(kPoint, 12).Call(kBuiltinPointX).Load(kPoint, 4).Call(kBuiltinPointY);
    a.Call(kBuiltinIntSub).Call(kBuiltinIntAssign);
    // q dropped and an int pushed in its x's place: statements that read q
    // now read bytes above SP (valid code, if not what the compiler
    // writes), which their stepped temporaries overwrite first.
    a.Call(A::Destroy(kPoint)).ConsI(7);
    a.SrcLine(8).PushA(4).Load(kPoint, 12).Call(kBuiltinPointAssign);
    a.SrcLine(9).PushA(4).Load(kScriptInt, 0).Load(kPoint, 12).Call(kBuiltinPointY);
    a.Call(kBuiltinMakePoint).Call(kBuiltinPointAssign);
    a.SrcLine(10).PushA(4).Load(kPoint, 4).Load(kPoint, 12).Call(kBuiltinPointSub).Call(kBuiltinPointAssign);
    a.SrcLine(11).PushA(0).Load(kPoint, 12).Call(kBuiltinPointY).Load(kScriptInt, 0).Call(kBuiltinIntSub);
    a.Call(kBuiltinIntAssign);
    const int skip2 = a.NewLabel();
    a.SrcLine(12).Load(kPoint, 4).Load(kPoint, 12).Call(kBuiltinPointNe).JumpFalse(A::Test(kScriptBool), skip2);
    a.PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip2);
    a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kPoint)).End();
    const std::vector<uint8_t> fn = a.Build();
    for (int32_t x : {-3, 0, 5}) {
      for (uint32_t budget : {1u, 2u, 3u, 5u, 8u, 13u, 100u}) {
        Trace t[3];
        for (int way = 0; way < 3; ++way) t[way] = Run(fn, {ScriptArg::Int(x)}, budget, way);
        EXPECT_TRUE(t[0] == t[2]) << stack << " " << x << " " << budget;
        EXPECT_TRUE(t[1] == t[2]) << stack << " " << x << " " << budget;
      }
    }
  }
}

// The int built-ins on points give their natives' results at the ends of
// the int range (sums and differences wrap, lengths saturate), and so do
// statements of several int operators (INT_MIN / -1, a zero divisor).
TEST_F(PointGroupTest, PointArithmeticMatchesTheNativesAtTheEndsOfTheIntRange) {
  const std::vector<uint8_t> fn = Compile(
      "int r;\n"
      "point p, q;\n"
      "p = Point(a, b);\n"
      "q = Point(b, -a);\n"
      "r = Dist(p, q) * 7 + (p + q).Len() * 3 + (p - q).Len();\n"
      "if (p + q == Point(a + b, b - a)) {\n"
      "  r = r + 1;\n"
      "}\n"
      "r = r + a / b * 3;\n"
      "r = a % b * 5 - r;\n"
      "return r + (p - q).x + (p + q).y;\n",
      "int OUT, int a, int b");
  ASSERT_FALSE(fn.empty());
  const int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{3, 4}, std::pair{kMax, kMax}, std::pair{kMin, kMax},
                             std::pair{kMin, kMin}, std::pair{-1, kMin}, std::pair{65535, -65536},
                             std::pair{kMin, -1}, std::pair{7, 0}}) {
    ExpectSameEveryWay(fn, {ScriptArg::Int(0), ScriptArg::Int(x), ScriptArg::Int(y)}, {1, 2, 3, 7, 11, 1000});
  }
}

}  // namespace
