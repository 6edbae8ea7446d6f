/*
 * Runs the built-in script functions inside small assembled scripts and checks the values, stack
 * contents, error reports and trace text they leave. A helper turns operands and a function id
 * into an Emit that pushes the operands and calls the function. Eval puts that between a push of
 * the return slot's address and the type's assign function, and Run builds and executes the
 * bytecode and hands back the interpreter, from which the result is decoded. The frame holds the
 * return slot at offset 0, then the parameters, then the locals, so the literal offsets in the
 * scripts follow from the sizes of the values before them.
 */
#include "script/builtin_types.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "script/script_test_support.h"

namespace {

using namespace script_test;
using A = ScriptAssembler;
using Emit = std::function<void(A&)>;

class BuiltinTest : public ScriptTest {
 protected:
  // Runs `emit` as a whole script returning `type` OUT, with its return slot
  // initialised from `init` and `params` taking `args`.
  std::unique_ptr<ScriptInterpreter> Run(uint16_t type, ScriptArg init, const Emit& emit,
                                         std::initializer_list<uint16_t> params = {},
                                         std::vector<ScriptArg> args = {}) {
    // The returned interpreter must stay within the life of the fixture, because it runs on
    // bytecode that m_code owns.
    A a = Asm();
    a.Signature(type | kScriptOutFlag, params).StackSize(1024);
    emit(a);
    a.End();
    // Growing m_code moves the inner vectors but not their heap buffers, so the data pointers
    // given to earlier interpreters stay valid.
    m_code.push_back(a.Build());
    // The return slot is declared as an out value ahead of the parameters, so its initial value
    // has to be the first argument.
    args.insert(args.begin(), init);
    auto in = std::make_unique<ScriptInterpreter>(m_code.back().data(), args.data(),
                                                  static_cast<uint32_t>(args.size()));
    EXPECT_EQ(in->GetError(), nullptr);
    in->RunInterpreter(100000, nullptr);
    // A script that stops early or is still waiting fails here, before its result is trusted.
    EXPECT_EQ(in->GetStatus(), kScriptFinished);
    return in;
  }
  // Stores the value `emit` pushes into the return slot.
  std::unique_ptr<ScriptInterpreter> Eval(uint16_t type, ScriptArg init, uint16_t assign, const Emit& emit) {
    // The assign functions take the reference first and the value second, so the slot's address
    // goes on the stack before emit runs. Emit must therefore leave exactly one value of the given
    // type above it.
    return Run(type, init, [&](A& a) {
      a.PushA(0);
      emit(a);
      a.Call(assign);
    });
  }
  // T must have the size of the script value: 4 bytes for int, 1 for bool and 8 for float, which
  // is read as a double. The value starts zeroed, so a failed copy yields zero besides the failed
  // expectation.
  template <class T>
  T Out(ScriptInterpreter* in) {
    T v{};
    EXPECT_EQ(in->GetFirstOutParam(&v, sizeof v), nullptr);
    return v;
  }
  // The temporary interpreter lives until the end of the full expression, so the pointer from
  // get() is still good while Out copies the value.
  int32_t EvalInt(const Emit& e) { return Out<int32_t>(Eval(kScriptInt, ScriptArg::Int(0), kBuiltinIntAssign, e).get()); }
  bool EvalBool(const Emit& e) { return Out<bool>(Eval(kScriptBool, ScriptArg::Bool(false), kBuiltinBoolAssign, e).get()); }
  double EvalFloat(const Emit& e) {
    return Out<double>(Eval(kScriptFloat, ScriptArg::Float(0), kBuiltinFloatAssign, e).get());
  }
  ScriptPoint EvalPoint(const Emit& e) {
    auto in = Eval(kScriptPoint, ScriptArg::Point(0, 0), kBuiltinPointAssign, e);
    return LoadPointOut(in.get());
  }
  // A point is two little-endian 32-bit integers, x in bytes 0 to 3 and y in bytes 4 to 7.
  static ScriptPoint LoadPointOut(ScriptInterpreter* in) {
    uint8_t b[8];
    EXPECT_EQ(in->GetFirstOutParam(b, 8), nullptr);
    return ScriptPoint{static_cast<int32_t>(GetLE32(b)), static_cast<int32_t>(GetLE32(b + 4))};
  }
  // A rectangle is four little-endian 32-bit integers in the order left, top, right, bottom.
  static std::vector<int32_t> RectOut(ScriptInterpreter* in) {
    uint8_t b[16];
    EXPECT_EQ(in->GetFirstOutParam(b, 16), nullptr);
    return {int32_t(GetLE32(b)), int32_t(GetLE32(b + 4)), int32_t(GetLE32(b + 8)), int32_t(GetLE32(b + 12))};
  }
  // The slot starts as the null string, so the assignment has no earlier text to replace.
  std::string EvalStr(const Emit& e) {
    auto in = Eval(kScriptStr, ScriptArg::Text(nullptr), kBuiltinStrAssign, e);
    std::string s;
    EXPECT_EQ(in->GetFirstOutParam(&s), nullptr);
    return s;
  }
  std::string EvalPstr(const Emit& e) {
    auto in = Eval(kScriptPstr, ScriptArg::Text(""), kBuiltinPstrAssign, e);
    std::string s;
    EXPECT_EQ(in->GetFirstOutParam(&s), nullptr);
    return s;
  }
  // These builders capture by value because the Emit runs after the builder has returned.
  static Emit Ints(int32_t a, int32_t b, uint16_t op) { return [=](A& x) { x.ConsI(a).ConsI(b).Call(op); }; }
  static Emit Floats(double a, double b, uint16_t op) { return [=](A& x) { x.ConsF(a).ConsF(b).Call(op); }; }
  // Only the two pointers are captured, so the texts must live until the script has been
  // assembled.
  static Emit Strs(const char* a, const char* b, uint16_t op) {
    return [=](A& x) { x.ConsS(a).ConsS(b).Call(op); };
  }
  // Each pair of integers is folded into a point before the next pair is pushed, which leaves two
  // points on the stack for op.
  static Emit Pts(ScriptPoint a, ScriptPoint b, uint16_t op) {
    return [=](A& x) { x.ConsI(a.x).ConsI(a.y).Call(kBuiltinMakePoint).ConsI(b.x).ConsI(b.y).Call(kBuiltinMakePoint).Call(op); };
  }

  // Owns the bytecode of each script started through Run, for as long as the test lasts.
  std::vector<std::vector<uint8_t>> m_code;
};

TEST_F(BuiltinTest, IntArithmeticWrapsAndDivisionFollowsTheRules) {
  struct Case {
    uint16_t op;
    int32_t a, b, expected;
  };
  // Results keep the low 32 bits: 65536 * 65536 is 2 to the power 32 and gives 0. Division
  // truncates toward zero, so -7 / 2 is -3 with remainder -1. INT_MIN / -1 wraps back to INT_MIN
  // instead of trapping. A zero divisor yields the left operand for "/" and 0 for "%".
  const Case cases[] = {
      {kBuiltinIntAdd, 2, 3, 5},           {kBuiltinIntAdd, INT_MAX, 1, INT_MIN},
      {kBuiltinIntSub, INT_MIN, 1, INT_MAX}, {kBuiltinIntMul, 65536, 65536, 0},
      {kBuiltinIntMul, -3, 7, -21},        {kBuiltinIntDiv, -7, 2, -3},
      {kBuiltinIntMod, -7, 2, -1},         {kBuiltinIntDiv, INT_MIN, -1, INT_MIN},
      {kBuiltinIntMod, INT_MIN, -1, 0},    {kBuiltinIntDiv, 5, 0, 5},
      {kBuiltinIntMod, 5, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalInt(Ints(c.a, c.b, c.op)), c.expected) << c.op << " " << c.a;
  // One report for each of the two zero divisors, and none for the overflowing cases.
  EXPECT_EQ(errors, (std::vector<std::string>{"Division by zero", "Division by zero"}));
  EXPECT_EQ(EvalInt([](A& a) { a.ConsI(5).Call(kBuiltinIntNeg); }), -5);
  // The positive counterpart of INT_MIN does not fit in 32 bits, so negation and abs both give
  // INT_MIN back.
  EXPECT_EQ(EvalInt([](A& a) { a.ConsI(INT_MIN).Call(kBuiltinIntNeg); }), INT_MIN);
  EXPECT_EQ(EvalInt([](A& a) { a.ConsI(-4).Call(kBuiltinIntAbs); }), 4);
  EXPECT_EQ(EvalInt([](A& a) { a.ConsI(INT_MIN).Call(kBuiltinIntAbs); }), INT_MIN);
  EXPECT_EQ(EvalInt([](A& a) { a.ConsB(true).Call(kBuiltinBoolToInt); }), 1);
}

TEST_F(BuiltinTest, IntComparisons) {
  const uint16_t ops[] = {kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe};
  // The rows are the left operands 1, 2 and 3 against a fixed right operand 2; the columns follow
  // the order of ops.
  const bool expected[3][6] = {
      {false, true, true, false, true, false},   // 1 ? 2
      {true, false, false, false, true, true},   // 2 ? 2
      {false, true, false, true, false, true},   // 3 ? 2
  };
  for (int a = 1; a <= 3; ++a) {
    for (int k = 0; k < 6; ++k) EXPECT_EQ(EvalBool(Ints(a, 2, ops[k])), expected[a - 1][k]) << a << " " << k;
  }
}

TEST_F(BuiltinTest, CompoundAssignmentChangesTheVariableAndYieldsTheNewValue) {
  auto in = Run(kScriptInt, ScriptArg::Int(10), [](A& a) {
    a.ConsV(A::Default(kScriptInt));                                       // local at 4
    // The return slot goes from 10 to 15, and the 15 that "+=" leaves on the stack becomes the
    // value for the outer assignment to the local.
    a.PushA(4).PushA(0).ConsI(5).Call(kBuiltinIntAddAssign).Call(kBuiltinIntAssign);  // local = (ret += 5)
    // Pushes 15 - 3 = 12 and subtracts it from the return slot, leaving 3 there and another 3 on
    // the stack.
    a.PushA(0).Load(kScriptInt, 4).ConsI(3).Call(kBuiltinIntSub).Call(kBuiltinIntSubAssign);  // ret -= local - 3
    // The first call drops the unused result of "-=", the second the local beneath it.
    a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt));
  });
  EXPECT_EQ(Out<int32_t>(in.get()), 3);  // 15 - 12
}

TEST_F(BuiltinTest, FloatArithmeticComparisonsAndTruncation) {
  // The operands and results are exact in binary, so these checks compare for equality without a
  // tolerance.
  EXPECT_EQ(EvalFloat(Floats(1.5, 2.25, kBuiltinFloatAdd)), 3.75);
  EXPECT_EQ(EvalFloat(Floats(1.5, 2.25, kBuiltinFloatSub)), -0.75);
  EXPECT_EQ(EvalFloat(Floats(1.5, 2.0, kBuiltinFloatMul)), 3.0);
  // Unlike the integer division, a zero divisor follows IEEE arithmetic and gives infinity.
  EXPECT_EQ(EvalFloat(Floats(1.0, 0.0, kBuiltinFloatDiv)), INFINITY);
  EXPECT_EQ(EvalFloat([](A& a) { a.ConsF(2.5).Call(kBuiltinFloatNeg); }), -2.5);
  EXPECT_EQ(EvalFloat([](A& a) { a.ConsF(2.25).Call(kBuiltinFloatSqrt); }), 1.5);
  EXPECT_EQ(EvalFloat([](A& a) { a.ConsI(7).Call(kBuiltinIntToFloat); }), 7.0);
  struct Trunc {
    double v;
    int32_t expected;
  };
  // The fraction is cut toward zero, and values beyond the int range stop at its nearest end.
  for (const Trunc& t : {Trunc{-2.7, -2}, Trunc{2.7, 2}, Trunc{1e300, INT_MAX}, Trunc{-1e300, INT_MIN}}) {
    EXPECT_EQ(EvalInt([&](A& a) { a.ConsF(t.v).Call(kBuiltinFloatInt); }), t.expected);
  }
  // 0.0 / 0.0 produces a NaN, which has no integer value and converts to 0.
  EXPECT_EQ(EvalInt([](A& a) { a.ConsF(0.0).ConsF(0.0).Call(kBuiltinFloatDiv).Call(kBuiltinFloatInt); }), 0);
  EXPECT_TRUE(EvalBool(Floats(1, 2, kBuiltinFloatLt)));
  EXPECT_FALSE(EvalBool(Floats(2, 2, kBuiltinFloatLt)));
  EXPECT_TRUE(EvalBool(Floats(3, 2, kBuiltinFloatGt)));
  EXPECT_TRUE(EvalBool(Floats(2, 2, kBuiltinFloatEq)));
  EXPECT_TRUE(EvalBool(Floats(1, 2, kBuiltinFloatNe)));
  // "<" is true unless the left is greater or equal: with NaN it holds.
  EXPECT_TRUE(EvalBool([](A& a) { a.ConsF(0).ConsF(0).Call(kBuiltinFloatDiv).ConsF(1).Call(kBuiltinFloatLt); }));
  // Greater-than is false for the same NaN operand, so "<" and ">" are not mirror images of each
  // other.
  EXPECT_FALSE(EvalBool([](A& a) { a.ConsF(0).ConsF(0).Call(kBuiltinFloatDiv).ConsF(1).Call(kBuiltinFloatGt); }));
}

TEST_F(BuiltinTest, BoolOperatorsAndConversions) {
  const uint16_t ops[] = {kBuiltinBoolAnd, kBuiltinBoolOr, kBuiltinBoolXor};
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b) {
      const bool expected[] = {a && b, a || b, a != b};
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(EvalBool([&](A& x) { x.ConsB(a).ConsB(b).Call(ops[k]); }), expected[k]);
      }
    }
    EXPECT_EQ(EvalBool([&](A& x) { x.ConsB(a).Call(kBuiltinBoolNot); }), !a);
  }
  EXPECT_EQ(EvalPstr([](A& a) { a.ConsB(true).Call(kBuiltinBoolToPstr); }), "true");
  // No conversion leads from bool straight to str, so the value passes through pstr in two steps.
  EXPECT_EQ(EvalStr([](A& a) { a.ConsB(false).Call(kBuiltinBoolToPstr).Call(kBuiltinPstrToStr); }), "false");
  EXPECT_EQ(EvalStr([](A& a) { a.ConsI(-42).Call(kBuiltinIntToStr); }), "-42");
}

TEST_F(BuiltinTest, StringFunctions) {
  EXPECT_EQ(EvalStr(Strs("ab", "cd", kBuiltinStrAdd)), "abcd");
  EXPECT_EQ(EvalInt(Strs("a", "b", kBuiltinStrCmp)), -1);
  EXPECT_EQ(EvalInt(Strs("b", "a", kBuiltinStrCmp)), 1);
  EXPECT_EQ(EvalInt(Strs("a", "a", kBuiltinStrCmp)), 0);
  EXPECT_TRUE(EvalBool(Strs("x", "x", kBuiltinStrEq)));
  EXPECT_TRUE(EvalBool(Strs("x", "y", kBuiltinStrNe)));
  auto strInt = [](const char* s, int32_t v, uint16_t op) { return [=](A& a) { a.ConsS(s).ConsI(v).Call(op); }; };
  EXPECT_EQ(EvalInt(strInt("hello", 'l', kBuiltinFindChrPos)), 2);
  EXPECT_EQ(EvalInt(strInt("hello", 'z', kBuiltinFindChrPos)), -1);
  // Character 0 matches the terminator, so the position found equals the length of the text.
  EXPECT_EQ(EvalInt(strInt("hello", 0, kBuiltinFindChrPos)), 5);
  EXPECT_EQ(EvalInt(strInt("hello", 1, kBuiltinGetChr)), 'e');
  // Index 5 is the terminator of a five-character text and still counts as in range; index 6 is
  // the first that is reported.
  EXPECT_EQ(EvalInt(strInt("hello", 5, kBuiltinGetChr)), 0);
  // Characters are read as signed bytes: 0xE9 is 233, and 233 - 256 is -23.
  EXPECT_EQ(EvalInt(strInt("\xE9", 0, kBuiltinGetChr)), -23);
  // Checked before the bad indices below, to show that reading the terminator and failing to find
  // a character report nothing.
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(EvalInt(strInt("hello", 6, kBuiltinGetChr)), 0);
  EXPECT_EQ(EvalInt(strInt("hello", -1, kBuiltinGetChr)), 0);
  EXPECT_EQ(errors, (std::vector<std::string>{"Index out of range", "Index out of range"}));
  EXPECT_EQ(EvalInt([](A& a) { a.ConsS("hello").Call(kBuiltinStrLen); }), 5);
  EXPECT_EQ(EvalInt([](A& a) { a.ConsV(A::Default(kScriptStr)).Call(kBuiltinStrLen); }), 0);
  EXPECT_TRUE(EvalBool([](A& a) { a.ConsV(A::Default(kScriptStr)).Call(kBuiltinIsNull); }));
  // An empty text is a real string, distinct from the null string although both have length 0.
  EXPECT_FALSE(EvalBool([](A& a) { a.ConsS("").Call(kBuiltinIsNull); }));
  // Leading blanks and a sign are accepted, and parsing stops at the first character that is not a
  // digit.
  EXPECT_EQ(EvalInt([](A& a) { a.ConsS(" -12x").Call(kBuiltinStr2Int); }), -12);
  EXPECT_EQ(EvalInt([](A& a) { a.ConsS("+7").Call(kBuiltinStr2Int); }), 7);
  EXPECT_EQ(EvalInt([](A& a) { a.ConsV(A::Default(kScriptStr)).Call(kBuiltinStr2Int); }), 0);
  // The null string is empty everywhere.
  EXPECT_EQ(EvalStr([](A& a) { a.ConsV(A::Default(kScriptStr)).ConsS("x").Call(kBuiltinStrAdd); }), "x");
}

TEST_F(BuiltinTest, StrMidCutsItsRange) {
  struct Case {
    int32_t start, count;
    const char* expected;
  };
  // A range running past the end is cut to the text, so start 3 with count 10 gives the last two
  // characters. A start beyond the end or a negative count gives an empty string without a report.
  // Start -1 is reported and then treated as 0, with the count still 2.
  for (const Case& c : {Case{3, 10, "de"}, Case{7, 2, ""}, Case{1, -5, ""}, Case{0, 5, "abcde"}, Case{-1, 2, "ab"}}) {
    EXPECT_EQ(EvalStr([&](A& a) { a.ConsS("abcde").ConsI(c.start).ConsI(c.count).Call(kBuiltinStrMid); }), c.expected);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"Index out of range"});  // the negative start
}

TEST_F(BuiltinTest, ParseStrSplitsAtTheFirstComma) {
  struct Case {
    const char* text;
    const char* item;
    const char* rest;
  };
  // Blanks around the item are trimmed and only the first comma splits, so the rest keeps its own
  // comma. Without a comma the whole trimmed text is the item and the rest becomes empty.
  for (const Case& c : {Case{"  item ,rest of, it", "item", "rest of, it"}, Case{"  all  ", "all", ""}}) {
    auto in = Run(kScriptStr, ScriptArg::Text(nullptr), [&](A& a) {
      a.ConsV(A::Default(kScriptStr));  // the variable, at 8
      a.PushA(0).ConsS(c.text).PushA(8).Call(kBuiltinParseStr).Call(kBuiltinStrAssign);
    });
    std::string item;
    EXPECT_EQ(in->GetFirstOutParam(&item), nullptr);
    EXPECT_EQ(item, c.item);
    // The script leaves its local on the stack, so the variable can still be read there after the
    // run; its string id is the first four bytes of the value.
    ScriptStringId rest = GetLE32(in->GetStack()->base + 8);
    EXPECT_TRUE(IsScriptStringLive(rest));
    EXPECT_STREQ(ScriptStringText(rest), c.rest);
  }
}

TEST_F(BuiltinTest, SharedStringIsCopiedBeforeStrCatWrites) {
  auto in = Run(kScriptStr, ScriptArg::Text(nullptr), [](A& a) {
    a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));  // a at 8, b at 16
    a.PushA(8).ConsS("hello").Call(kBuiltinStrAssign);
    // Assignment shares the text: a and b now hold the same string with two references.
    a.PushA(16).Load(kScriptStr, 8).Call(kBuiltinStrAssign);
    // Appending in place would also turn a into "hello!", so StrCat has to give b a text of its
    // own first.
    a.PushA(16).ConsS("!").Call(kBuiltinStrCat);
    a.PushA(0).Load(kScriptStr, 8).Call(kBuiltinStrAssign);
  });
  const uint8_t* s = in->GetStack()->base;
  EXPECT_STREQ(ScriptStringText(GetLE32(s)), "hello");
  EXPECT_STREQ(ScriptStringText(GetLE32(s + 8)), "hello");
  EXPECT_STREQ(ScriptStringText(GetLE32(s + 16)), "hello!");
  EXPECT_EQ(ScriptStringRefCount(GetLE32(s + 8)), 2u);  // a and the result
  // The new text belongs to b alone, which shows that no temporary reference was left behind.
  EXPECT_EQ(ScriptStringRefCount(GetLE32(s + 16)), 1u);
}

TEST_F(BuiltinTest, StringsStopAtTheLongestTextWithOneReport) {
  const std::string big(40000, 'x');
  // The joined text would have 80000 characters; it is cut to exactly the maximum instead of being
  // refused.
  EXPECT_EQ(EvalStr(Strs(big.c_str(), big.c_str(), kBuiltinStrAdd)).size(), kScriptStringMaxLength);
  EXPECT_EQ(errors, std::vector<std::string>{"String too long"});
  // The list collects over the whole test, so it is emptied to count the report of StrCat
  // separately.
  errors.clear();
  auto in = Run(kScriptStr, ScriptArg::Text(big.c_str()), [&](A& a) { a.PushA(0).ConsS(big.c_str()).Call(kBuiltinStrCat); });
  std::string s;
  EXPECT_EQ(in->GetFirstOutParam(&s), nullptr);
  EXPECT_EQ(s.size(), kScriptStringMaxLength);
  EXPECT_EQ(errors, std::vector<std::string>{"String too long"});
}

TEST_F(BuiltinTest, WriteGoesToTheDebugTrace) {
  // Write returns nothing, so these scripts use Run directly and leave the return slot untouched.
  Run(kScriptInt, ScriptArg::Int(0), [](A& a) { a.ConsI(42).Call(kBuiltinIntWrite); });
  EXPECT_STREQ(DebugTraceText(), "42");
  Run(kScriptInt, ScriptArg::Int(0), [](A& a) { a.ConsF(1.5).Call(kBuiltinFloatWrite); });
  // Floats are written with six decimals. The text holds only the latest output, so nothing
  // carries over from the run before.
  EXPECT_STREQ(DebugTraceText(), "1.500000");
  Run(kScriptInt, ScriptArg::Int(0), [](A& a) { a.ConsS("hi").Call(kBuiltinStrWrite); });
  EXPECT_STREQ(DebugTraceText(), "hi");
  Run(kScriptInt, ScriptArg::Int(0), [](A& a) { a.ConsB(false).Call(kBuiltinBoolToPstr).Call(kBuiltinPstrWrite); });
  EXPECT_STREQ(DebugTraceText(), "false");
}

TEST_F(BuiltinTest, PointValuesAndOperators) {
  const ScriptPoint p34{3, 4};
  EXPECT_EQ(EvalInt([](A& a) { a.ConsI(3).ConsI(4).Call(kBuiltinMakePoint).Call(kBuiltinPointLen); }), 5);
  EXPECT_EQ(EvalInt([](A& a) { a.ConsI(3).ConsI(4).Call(kBuiltinMakePoint).Call(kBuiltinPointY); }), 4);
  EXPECT_EQ(EvalInt(Pts({0, 0}, p34, kBuiltinPointDist)), 5);
  EXPECT_EQ(EvalInt(Pts({0, 0}, p34, kBuiltinPointDistM)), 5);
  // The difference in x is 2 to the power 32 minus 1. Its square saturates to 4294967295, whose
  // integer square root is 65535.
  EXPECT_EQ(EvalInt(Pts({INT_MIN, 0}, {INT_MAX, 0}, kBuiltinPointDist)), 65535);  // saturated
  ScriptPoint r = EvalPoint(Pts(p34, {1, -1}, kBuiltinPointAdd));
  // Packing x * 100 + y checks both coordinates in one comparison: (4, 3) gives 403.
  EXPECT_EQ(r.x * 100 + r.y, 403);
  r = EvalPoint(Pts(p34, {1, -1}, kBuiltinPointSub));
  EXPECT_EQ(r.x * 100 + r.y, 205);
  r = EvalPoint([](A& a) { a.ConsI(-7).ConsI(9).Call(kBuiltinMakePoint).ConsI(2).Call(kBuiltinPointDiv); });
  // Each coordinate truncates toward zero, so (-7, 9) / 2 is (-3, 4).
  EXPECT_EQ(r.x * 100 + r.y, -300 + 4);
  r = EvalPoint([](A& a) { a.ConsI(3).ConsI(4).Call(kBuiltinMakePoint).ConsI(-2).Call(kBuiltinPointMul); });
  EXPECT_EQ(r.x * 100 + r.y, -600 - 8);
  EXPECT_TRUE(errors.empty());
  r = EvalPoint([](A& a) { a.ConsI(3).ConsI(4).Call(kBuiltinMakePoint).ConsI(0).Call(kBuiltinPointDiv); });
  // Division by zero returns the point unchanged, as the integer division returns its left
  // operand.
  EXPECT_EQ(r.x * 100 + r.y, 304);
  EXPECT_EQ(errors, std::vector<std::string>{"Division by zero"});
  EXPECT_TRUE(EvalBool(Pts(p34, p34, kBuiltinPointEq)));
  // The points differ only in y, so a comparison of x alone would fail here.
  EXPECT_TRUE(EvalBool(Pts(p34, {3, 5}, kBuiltinPointNe)));
}

TEST_F(BuiltinTest, PointMembersThroughReferences) {
  struct Case {
    ScriptPoint start;
    Emit emit;
    ScriptPoint expected;
  };
  // The first two cases write through a reference to one coordinate and must leave the other
  // alone. Set also returns the point, and that copy has to be destroyed to balance the stack.
  // SetLen scales (3, 4) from length 5 to 10, giving (6, 8), while a zero vector has no direction
  // and becomes (0, 5). Rotation takes degrees, and 90 turns (10, 0) into (0, -10).
  const std::vector<Case> cases = {
      {{1, 2}, [](A& a) { a.PushA(0).Call(kBuiltinPointXRef).ConsI(7).Call(kBuiltinIntAssign); }, {7, 2}},
      {{1, 2}, [](A& a) { a.PushA(0).Call(kBuiltinPointYRef).ConsI(8).Call(kBuiltinIntAssign); }, {1, 8}},
      {{1, 2}, [](A& a) { a.PushA(0).ConsI(5).ConsI(6).Call(kBuiltinPointSet).Call(A::Destroy(kScriptPoint)); }, {5, 6}},
      {{0, 0}, [](A& a) { a.PushA(0).ConsI(5).Call(kBuiltinPointSetLen); }, {0, 5}},
      {{3, 4}, [](A& a) { a.PushA(0).ConsI(10).Call(kBuiltinPointSetLen); }, {6, 8}},
      {{10, 0}, [](A& a) { a.PushA(0).ConsI(90).Call(kBuiltinPointRot); }, {0, -10}},
  };
  for (const Case& c : cases) {
    auto in = Run(kScriptPoint, ScriptArg::Point(c.start.x, c.start.y), c.emit);
    ScriptPoint p = LoadPointOut(in.get());
    EXPECT_EQ(p.x, c.expected.x);
    EXPECT_EQ(p.y, c.expected.y);
  }
}

TEST_F(BuiltinTest, PointsAndRectangles) {
  const std::initializer_list<uint16_t> rectParam = {kScriptRect};
  auto inRect = [&](int32_t x, int32_t y) {
    auto in = Run(kScriptBool, ScriptArg::Bool(false), [&](A& a) {
      // The rectangle is loaded from offset 1 because the bool return slot before it takes a
      // single byte.
      a.PushA(0).ConsI(x).ConsI(y).Call(kBuiltinMakePoint).Load(kScriptRect, 1).Call(kBuiltinPointInRect);
      a.Call(kBuiltinBoolAssign);
    }, rectParam, {ScriptArg::Rect(0, 0, 9, 9)});
    return Out<bool>(in.get());
  };
  // All four edges belong to the rectangle, so y = 9 is inside when bottom is 9, and x = 10 is the
  // first column outside.
  EXPECT_TRUE(inRect(0, 9));
  EXPECT_FALSE(inRect(10, 5));
  auto in = Run(kScriptPoint, ScriptArg::Point(-5, 50), [](A& a) {
    a.PushA(0).Load(kScriptRect, 8).Call(kBuiltinPointIntoRect);
  }, rectParam, {ScriptArg::Rect(0, 0, 9, 9)});
  ScriptPoint p = LoadPointOut(in.get());
  // Each coordinate is clamped on its own to the nearest edge, so (-5, 50) becomes (0, 9).
  EXPECT_EQ(p.x * 100 + p.y, 9);
}

TEST_F(BuiltinTest, RectangleMembersAndFunctions) {
  const std::initializer_list<uint16_t> two = {kScriptRect, kScriptRect};
  auto rectInt = [&](uint16_t op) {
    auto in = Run(kScriptInt, ScriptArg::Int(0), [&](A& a) { a.PushA(0).Load(kScriptRect, 4).Call(op).Call(kBuiltinIntAssign); },
                  {kScriptRect}, {ScriptArg::Rect(1, 2, 10, 20)});
    return Out<int32_t>(in.get());
  };
  const uint16_t members[] = {kBuiltinRectLeft, kBuiltinRectTop, kBuiltinRectRight, kBuiltinRectBottom, kBuiltinRectWidth, kBuiltinRectHeight};
  // Right and bottom are inclusive, so the width is 10 - 1 + 1 = 10 and the height 20 - 2 + 1 =
  // 19.
  const int32_t values[] = {1, 2, 10, 20, 10, 19};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(rectInt(members[k]), values[k]);
  auto center = Run(kScriptPoint, ScriptArg::Point(0, 0), [](A& a) { a.PushA(0).Load(kScriptRect, 8).Call(kBuiltinRectCenter).Call(kBuiltinPointAssign); },
                    {kScriptRect}, {ScriptArg::Rect(-3, 2, 10, 20)});
  ScriptPoint c = LoadPointOut(center.get());
  // The centre halves the sum of opposite edges: (-3 + 10) / 2 gives 3 and (2 + 20) / 2 gives 11.
  EXPECT_EQ(c.x * 100 + c.y, 300 + 11);
  auto combine = [&](uint16_t op, ScriptArg x, ScriptArg y) {
    auto in = Run(kScriptRect, ScriptArg::Rect(0, 0, 0, 0), [&](A& a) {
      // The return rectangle fills bytes 0 to 15, so the two parameters start at 16 and 32.
      a.PushA(0).Load(kScriptRect, 16).Load(kScriptRect, 32).Call(op).Call(kBuiltinRectAssign);
    }, two, {x, y});
    return RectOut(in.get());
  };
  // A rectangle is empty when its right or bottom lies before its left or top, as 4 lies before 5
  // here.
  const ScriptArg empty = ScriptArg::Rect(5, 5, 4, 4), box = ScriptArg::Rect(0, 0, 9, 9);
  using R = std::vector<int32_t>;
  EXPECT_EQ(combine(kBuiltinIntersectRects, box, ScriptArg::Rect(5, 5, 20, 20)), (R{5, 5, 9, 9}));
  // An empty operand adds nothing to the union, whichever side it is on; if both are empty, the
  // first is returned as it stands.
  EXPECT_EQ(combine(kBuiltinAddRects, empty, box), (R{0, 0, 9, 9}));
  EXPECT_EQ(combine(kBuiltinAddRects, box, empty), (R{0, 0, 9, 9}));
  EXPECT_EQ(combine(kBuiltinAddRects, empty, ScriptArg::Rect(3, 3, 1, 1)), (R{5, 5, 4, 4}));
  // The union takes the smaller left and top and the larger right and bottom, covering the gaps
  // between the two.
  EXPECT_EQ(combine(kBuiltinAddRects, box, ScriptArg::Rect(-1, 4, 3, 12)), (R{-1, 0, 9, 12}));
  // Writing through the member references must change right and top only, leaving left at 1 and
  // bottom at 4.
  auto refs = Run(kScriptRect, ScriptArg::Rect(1, 2, 3, 4), [](A& a) {
    a.PushA(0).Call(kBuiltinRectRightRef).ConsI(30).Call(kBuiltinIntAssign);
    a.PushA(0).Call(kBuiltinRectTopRef).ConsI(-2).Call(kBuiltinIntAssign);
  });
  EXPECT_EQ(RectOut(refs.get()), (R{1, -2, 30, 4}));
  auto set = Run(kScriptRect, ScriptArg::Rect(1, 2, 3, 4), [](A& a) { a.PushA(0).ConsI(5).ConsI(6).ConsI(7).ConsI(8).Call(kBuiltinRectSet); });
  EXPECT_EQ(RectOut(set.get()), (R{5, 6, 7, 8}));
  auto equal = [&](uint16_t op, ScriptArg x, ScriptArg y) {
    auto in = Run(kScriptBool, ScriptArg::Bool(false), [&](A& a) {
      a.PushA(0).Load(kScriptRect, 1).Load(kScriptRect, 17).Call(op).Call(kBuiltinBoolAssign);
    }, two, {x, y});
    return Out<bool>(in.get());
  };
  EXPECT_TRUE(equal(kBuiltinRectEq, box, box));
  EXPECT_FALSE(equal(kBuiltinRectEq, box, empty));
  EXPECT_TRUE(equal(kBuiltinRectNe, box, empty));
}

TEST_F(BuiltinTest, DumpCodeDisassemblesFromTheCall) {
  Run(kScriptInt, ScriptArg::Int(0), [](A& a) { a.ConsI(3).Call(kBuiltinDumpCode).Null(); });
  // The dump begins at the CALL that invoked it and covers the three instructions asked for. The
  // CALL fills bytes 7 to 9, so the next one is at 10. The number 422 is the id of DumpCode
  // itself, so it changes if entries are added to the table before it.
  EXPECT_STREQ(DebugTraceText(), "Code at offset 7:\n7: CALL\t\tf:422\n10: NULL_INSTR\n11: END\nInstructions dumped: 3.\n");
  A a = Asm();
  a.StackSize(16).ConsI(5).Call(kBuiltinDumpCode).Latent(kPark).End();
  // Declared before the interpreter, so the bytecode outlives the object that runs on it.
  std::vector<uint8_t> fn = a.Build();
  ScriptInterpreter in(fn.data(), {});
  in.RunInterpreter(100, nullptr);
  // Five instructions are requested, but the dump ends at the latent call, whose code it reports
  // as invalid; the summary counts just the one it printed.
  EXPECT_STREQ(DebugTraceText(),
               "Code at offset 7:\n7: CALL\t\tf:422\nInstructions dumped: 1.\nInvalid instruction code found:30.\n");
}

TEST_F(BuiltinTest, TruthTestsOfIntAndBool) {
  // Turns the branch taken into a number: 1 if the test held, 0 if the jump was made. Both paths
  // must push exactly one int, since Eval has already put the slot's address below it.
  auto count = [&](uint16_t type, const Emit& push) {
    return EvalInt([&](A& a) {
      int skip = a.NewLabel(), out = a.NewLabel();
      push(a);
      a.JumpFalse(A::Test(type), skip).ConsI(1).Jump(out).Bind(skip).ConsI(0).Bind(out);
    });
  };
  // Any nonzero int counts as true, negative ones included.
  EXPECT_EQ(count(kScriptInt, [](A& a) { a.ConsI(-3); }), 1);
  EXPECT_EQ(count(kScriptInt, [](A& a) { a.ConsI(0); }), 0);
  EXPECT_EQ(count(kScriptBool, [](A& a) { a.ConsB(true); }), 1);
  EXPECT_EQ(count(kScriptBool, [](A& a) { a.ConsB(false); }), 0);
}

}  // namespace
