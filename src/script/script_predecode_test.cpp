// The pre-decoded run loop against plain bytecode stepping: for every budget
// each slice must leave the same counts, instruction pointer, stack, status,
// error, marks, reports and latent state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/script_compiler.h"
#include "script/script_fusion.h"
#include "script/script_test_support.h"

namespace {

using namespace script_test;
using A = ScriptAssembler;

// Everything a slice leaves that a caller, a native or a save can see.
struct ScriptPredecodeTrace {
  std::vector<uint32_t> executed;
  std::vector<int32_t> ip, lastIp, sp, line;
  std::vector<uint16_t> atomic;
  std::vector<uint8_t> status;
  std::vector<std::string> error;
  std::vector<std::string> live;  // stack bytes below SP (string values as their texts)
  std::vector<size_t> reports;
  std::vector<uint8_t> code;  // with its executed marks
  int twiceCalls = 0;
  bool operator==(const ScriptPredecodeTrace& o) const {
    return executed == o.executed && ip == o.ip && lastIp == o.lastIp && sp == o.sp && line == o.line &&
           atomic == o.atomic && status == o.status && error == o.error && live == o.live &&
           reports == o.reports && code == o.code && twiceCalls == o.twiceCalls;
  }
};

std::string Diff(const ScriptPredecodeTrace& a, const ScriptPredecodeTrace& b) {
  std::string d;
  if (a.executed != b.executed) d += " executed";
  if (a.ip != b.ip) d += " ip";
  if (a.lastIp != b.lastIp) d += " lastIp";
  if (a.sp != b.sp) d += " sp";
  if (a.line != b.line) d += " line";
  if (a.atomic != b.atomic) d += " atomic";
  if (a.status != b.status) d += " status";
  if (a.error != b.error) d += " error";
  if (a.live != b.live) d += " live";
  if (a.reports != b.reports) d += " reports";
  if (a.code != b.code) d += " code";
  if (a.twiceCalls != b.twiceCalls) d += " twice";
  return d;
}

struct Program {
  const char* name;
  std::function<std::vector<uint8_t>(const ScriptHost*)> build;
  std::vector<ScriptArg> args;
};

class PreDecodeTest : public ScriptTest {
 protected:
  void TearDown() override {
    SetScriptPreDecodingEnabled(true);
    SetScriptFusionEnabled(true);
    ScriptTest::TearDown();
  }

  ScriptPredecodeTrace RunSlices(const Program& p, uint32_t budget, bool preDecoded) {
    SetScriptPreDecodingEnabled(preDecoded);
    ResetHandles();  // both runs get the same stack handle, so references compare
    errors.clear();
    g_twiceCalls = 0;
    std::vector<uint8_t> fn = p.build(host);
    ScriptPredecodeTrace t;
    {
      ScriptInterpreter in(fn.data(), p.args.data(), static_cast<uint32_t>(p.args.size()));
      EXPECT_EQ(in.GetError(), nullptr) << p.name;
      int32_t wait = 0;
      for (int i = 0; i < 2000 && in.GetStatus() == kScriptRunning; ++i) {
        t.executed.push_back(in.RunInterpreter(budget, &wait));
        t.ip.push_back(in.GetIPOffset());
        t.lastIp.push_back(in.GetLastIPOffset());
        t.sp.push_back(in.GetSPOffset());
        t.line.push_back(in.GetSrcLine());
        t.atomic.push_back(in.GetAtomicSection());
        t.status.push_back(in.GetStatus());
        t.error.push_back(in.GetError() ? in.GetError() : "");
        const ScriptStack* s = in.GetStack();
        std::string live(reinterpret_cast<const char*>(s->base), static_cast<size_t>(s->sp - s->base));
        // Ids of string blocks differ between runs: each str value (found
        // through the chain of links) is compared by its text.
        for (const uint8_t* link = s->co; link && link - s->base >= 4;) {
          const size_t at = static_cast<size_t>(link - 4 - s->base);
          if (GetLE16(link + 2) == kScriptStr && at + 8 <= live.size()) {
            live.replace(at, 4, "####");
            live += std::string("|") + ScriptStringText(GetLE32(link - 4));
          }
          const uint16_t distance = GetLE16(link);
          link = distance ? link - distance : nullptr;
        }
        t.live.push_back(live);
        t.reports.push_back(errors.size());
      }
    }
    t.code = fn;
    t.twiceCalls = g_twiceCalls;
    return t;
  }

  void ExpectAlike(const Program& p, std::initializer_list<uint32_t> extra = {}) {
    std::vector<uint32_t> budgets;
    for (uint32_t b = 0; b <= 16; ++b) budgets.push_back(b);
    budgets.insert(budgets.end(), extra);
    budgets.push_back(1000);
    for (uint32_t budget : budgets) {
      const ScriptPredecodeTrace decoded = RunSlices(p, budget, true);
      const ScriptPredecodeTrace plain = RunSlices(p, budget, false);
      EXPECT_TRUE(decoded == plain) << p.name << ", budget " << budget << Diff(decoded, plain);
    }
  }
};

std::vector<ScriptArg> IntArgs(int32_t n) { return {ScriptArg::Int(0), ScriptArg::Int(n)}; }

// int OUT f(int n): i at 8, x at 12, y at 16; every int compare with a
// variable and with a constant, stores, modifies, standalone assignments and
// a native call, with source lines and a null instruction.
std::vector<uint8_t> IntProgram(const ScriptHost* host, int32_t stack) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt));
  a.Bind(top).SrcLine(3).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  const uint16_t compares[] = {kBuiltinIntEq, kBuiltinIntNe, kBuiltinIntLt, kBuiltinIntGt, kBuiltinIntLe, kBuiltinIntGe};
  for (uint16_t c : compares) {
    int skip = a.NewLabel(), skip2 = a.NewLabel();
    a.Load(kScriptInt, 8).ConsI(3).Call(c).JumpFalse(A::Test(kScriptBool), skip);
    a.PushA(12).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.Bind(skip).Load(kScriptInt, 8).Load(kScriptInt, 16).DbgCall(c, -7).JumpFalse(A::Test(kScriptBool), skip2);
    a.PushA(12).Load(kScriptInt, 8).Call(kBuiltinIntSubAssign).DbgCall(A::Destroy(kScriptInt), -4);
    a.Bind(skip2);
  }
  a.Null().SrcLine(9);
  a.PushA(16).Load(kScriptInt, 12).Call(kBuiltinIntAssign);           // store, variable
  a.PushA(16).ConsI(2).Call(kTwice).Call(kBuiltinIntAddAssign);       // standalone +=
  a.Call(A::Destroy(kScriptInt));
  a.PushA(0).Load(kScriptInt, 16).Load(kScriptInt, 8).Call(kBuiltinIntSub).Call(kBuiltinIntAssign);
  a.PushA(stack - 2).ConsI(5).Call(kBuiltinIntAssign);                // a reference that leaves the stack
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

// The same loop inside an atomic section, broken at its limit.
std::vector<uint8_t> AtomicProgram(const ScriptHost* host) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(64);
  a.ConsV(A::Default(kScriptInt)).EnterAtomic().EnterAtomic().LeaveAtomic();
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.PushA(0).Load(kScriptInt, 8).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Jump(top);
  a.Bind(out).LeaveAtomic().Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

// Latent calls (not done, done, parking) between int steps, ending on a
// stop.
std::vector<uint8_t> LatentProgram(const ScriptHost* host) {
  A a(host);
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(64);
  a.PushA(0).ConsI(3).Latent(kCountDown).Call(kBuiltinIntAssign);
  a.Latent(kPark).PushA(0).ConsI(7).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.EnterAtomic().Latent(kFirstFlag).Call(A::Destroy(kScriptInt)).LeaveAtomic();
  a.Call(kStop).End();
  return a.Build();
}

// Strings: a constant in a loop, joined, assigned and appended to, so
// shared constant blocks are copied before anything writes to them.
std::vector<uint8_t> StringProgram(const ScriptHost* host) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(96);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));  // i 8, s 12, t 20
  a.PushA(12).ConsS("abc").Call(kBuiltinStrAssign);
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.PushA(20).Load(kScriptStr, 12).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);
  a.PushA(12).ConsS("").Call(kBuiltinStrCat);
  a.PushA(20).ConsS("yz").Call(kBuiltinStrAssign).PushA(20).ConsS("!").Call(kBuiltinStrCat);
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

// A loop closed by a native that moves the instruction pointer, and a
// move onto no instruction start (the call then runs again, on an int
// stack that runs dry).
std::vector<uint8_t> NativeJumpProgram(const ScriptHost* host) {
  A a(host);
  int out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(64);
  a.ConsV(A::Default(kScriptInt));  // i at 8
  const int32_t top = a.Offset();
  a.Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.ConsI(top).Call(kJumpTo).Null();
  a.Bind(out).ConsI(7).ConsI(top + 1).Call(kJumpTo).End();
  return a.Build();
}

// Groups over variables at and above SP (the arguments, destroyed): the
// temporaries of the stepped instructions overwrite what later ones read.
std::vector<uint8_t> DeadVariableProgram(const ScriptHost* host) {
  A a(host);
  int skip = a.NewLabel();
  a.Signature(0, {kScriptInt, kScriptInt}).StackSize(32);
  a.Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt));
  a.Load(kScriptInt, 4).Load(kScriptInt, 0).Call(kBuiltinIntLe).JumpFalse(A::Test(kScriptBool), skip);
  a.ConsI(9).Call(A::Destroy(kScriptInt)).Bind(skip);
  a.PushA(0).Load(kScriptInt, 4).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.PushA(8).Load(kScriptInt, 2).Call(kBuiltinIntAssign);
  a.PushA(12).Load(kScriptInt, 12).Call(kTwice).Call(kBuiltinIntAssign);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).End();
  return a.Build();
}


// Source-line records before every kind of group and before a lone PUSH_A
// (where the pre-decoded form joins them), with a jump that lands on a group
// after its record: i at 8, x at 12, s at 16.
std::vector<uint8_t> LinesProgram(const ScriptHost* host, int32_t stack) {
  A a(host);
  int top = a.NewLabel(), mid = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptStr));
  a.Bind(top).SrcLine(2).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.SrcLine(3).PushA(12).ConsI(5).Call(kBuiltinIntAssign);                                   // store
  a.SrcLine(4).PushA(12).ConsI(1).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));   // modify
  a.SrcLine(5).Bind(mid).PushA(12).Load(kScriptInt, 8).Call(kTwice).Call(kBuiltinIntAssign);  // reference
  a.SrcLine(6).PushA(16).ConsS("q").Call(kBuiltinStrAssign);                                 // lone PUSH_A
  a.SrcLine(7).PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.SrcLine(8).Load(kScriptInt, 8).ConsI(2).Call(kBuiltinIntEq).JumpFalse(A::Test(kScriptBool), top);
  a.SrcLine(9).PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Jump(mid);
  a.Bind(out).SrcLine(10).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptInt)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

// A program from the compiler, which puts a line record before every
// statement.
// A script of `int OUT, int n` compiled, as the bytes of its block.
std::vector<uint8_t> CompiledBytes(const char* source) {
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(source, "int OUT, int n", &size);
  EXPECT_NE(block, nullptr) << GetScriptCompiler()->LastMessage();
  if (!block) return {};
  std::vector<uint8_t> out(block, block + size);
  FreeCompiledScript(block);
  return out;
}

std::vector<uint8_t> CompiledProgram(const ScriptHost*) {
  static const char kSource[] =
      "int i, x, y;\n"
      "str s, t;\n"
      "s = \"ab\";\n"
      "while (i < n) {\n"
      "  x += i;\n"
      "  y = x;\n"
      "  if (x > 10) {\n"
      "    x -= 2;\n"
      "  } else {\n"
      "    y = Twice(i);\n"
      "  }\n"
      "  t = s + \"x\";\n"
      "  i += 1;\n"
      "}\n"
      "for (i = 0; i < 3; i += 1) { y += i; }\n"
      "return x + y;\n";
  return CompiledBytes(kSource);
}

// Runs of int statements that become blocks: loops of plain adds, of every
// kind of statement, of more statements than a block holds, ended by
// compares of several kinds (the for loop's through its jump back), and
// str joins of variables and constants into strings held once, shared or
// joined with themselves.
constexpr char kBlocksSource[] =
    "int i, x, y, z;\n"
    "str s, t, u;\n"
    "s = \"ab\";\n"
    "while (i < n) { x += i; i += 1; }\n"
    "i = 0;\n"
    "while (i <= n) { y -= 2; z = y; i += 1; }\n"
    "for (i = 0; i != n; i += 1) { x -= y; }\n"
    "while (x > 0) { x -= 7; y += 1; z = 3; i += 2; x -= 1; }\n"
    "i = 0;\n"
    "while (i < 4) { x += 1; x += 2; x += 3; x += 4; x += 5; x += 6; x += 7; x += 8; x += 9; i += 1; }\n"
    "while (i >= 1) { i -= 1; if (i == 3) { y = i; } }\n"
    "t = s + \"x\";\n"
    "u = t;\n"
    "t = t + \"y\";\n"
    "t = \"q\" + s;\n"
    "t = s + s;\n"
    "while (i < 5) { t = t + \"z\"; i += 1; }\n"
    "u = t;\n"
    "t = s + \"w\";\n"
    "return x + y + z;\n";

std::vector<uint8_t> BlocksProgram(const ScriptHost*) {
  return CompiledBytes(kBlocksSource);
}

// Blocks over variables at and above SP (the arguments, destroyed one
// after the other): stepped while a statement or the compare reaches SP.
std::vector<uint8_t> DeadBlockProgram(const ScriptHost* host) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(0, {kScriptInt, kScriptInt, kScriptInt}).StackSize(40);  // 0, 4, 8
  for (int k = 0; k < 2; ++k) {
    a.PushA(0).Load(kScriptInt, 4).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
    a.PushA(8).ConsI(3).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));
    a.PushA(4).ConsI(5).Call(kBuiltinIntAssign);
    a.Load(kScriptInt, 0).ConsI(9).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
    a.Call(A::Destroy(kScriptInt));
  }
  a.Bind(top).PushA(0).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt));
  a.Load(kScriptInt, 0).ConsI(20).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out).Jump(top);
  a.Bind(out).ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptInt)).End();
  return a.Build();
}

// str joins in a loop: s at 8, t at 16, u at 24 (n counts down): t = s + "x"
// and t = s + "y" (t's own block rewritten), u = t and t = s + "z" (a block
// of the same size, but shared: a new one), t = t + "y" (the joined text is
// t's: a new block), t = "q" + s, u = "a" + "b" and u = "c" + "d", s = s + s
// (too long from the third turn on).
std::vector<uint8_t> JoinProgram(const ScriptHost* host, int32_t stack) {
  A a(host);
  int top = a.NewLabel(), out = a.NewLabel();
  auto join = [&a](int32_t target, auto first, auto second) {
    a.PushA(target);
    first();
    second();
    a.Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);
  };
  auto var = [&a](int32_t offset) { return [&a, offset] { a.Load(kScriptStr, offset); }; };
  auto text = [&a](const char* t) { return [&a, t] { a.ConsS(t); }; };
  // target = p0 + p1 + p2 ...: each part after the first followed by its
  // join, as the compiler writes a chain (the debug form's calls carry
  // their stack offsets).
  auto chain = [&a](int32_t target, std::vector<std::function<void()>> parts, bool debug = false) {
    a.PushA(target);
    for (size_t i = 0; i < parts.size(); ++i) {
      parts[i]();
      if (i == 0) continue;
      if (debug) {
        a.DbgCall(kBuiltinStrAdd, -8);
      } else {
        a.Call(kBuiltinStrAdd);
      }
    }
    if (debug) {
      a.DbgCall(kBuiltinStrAssign, -14);
    } else {
      a.Call(kBuiltinStrAssign);
    }
  };
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(stack);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  a.PushA(8).ConsS(std::string(16000, 'a').c_str()).Call(kBuiltinStrAssign);
  a.Load(kScriptStr, 24).Call(kBuiltinStrLen).Call(A::Destroy(kScriptInt));  // of the null string
  a.Bind(top).SrcLine(4);
  join(16, var(8), text("x"));
  join(16, var(8), text("y"));
  a.PushA(24).Load(kScriptStr, 16).Call(kBuiltinStrAssign);
  join(16, var(8), text("z"));
  a.SrcLine(6).PushA(16).Load(kScriptStr, 16).ConsS("y").DbgCall(kBuiltinStrAdd, -8).DbgCall(kBuiltinStrAssign, -14);
  join(16, text("q"), var(8));
  join(24, text("a"), text("b"));
  join(24, text("c"), text("d"));
  chain(24, {var(24), text(","), var(16)});               // t = t + "," + name
  chain(16, {text("<"), var(24), text("|"), var(16), text(">")}, true);
  chain(24, {var(16), var(16), text("-"), var(24), var(16), text("."), var(8), var(24)});  // eight parts
  chain(24, {text("a"), text("b"), text("c"), text("d"), text("e"), text("f"), text("g"), text("h"),
             text("i")});                                    // nine: stepped
  // StrLen of a variable, its value tested: a long string gets a join more.
  int shortText = a.NewLabel();
  a.Load(kScriptStr, 16).Call(kBuiltinStrLen).ConsI(3000).Call(kBuiltinIntGt);
  a.JumpFalse(A::Test(kScriptBool), shortText);
  join(24, text("long"), var(24));
  a.Bind(shortText);
  join(8, var(8), var(8));
  a.PushA(4).ConsI(1).Call(kBuiltinIntSubAssign).Call(A::Destroy(kScriptInt));
  a.Load(kScriptInt, 4).ConsI(0).Call(kBuiltinIntGt).JumpFalse(A::Test(kScriptBool), out).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
  return a.Build();
}

// Two str locals, s (at 0) set to `text` and t (at 8), then two more str
// values pushed and popped as four ints, which leaves the chain head above
// SP.
void PushStrsWithChainHeadAboveSp(A& a, const char* text) {
  a.Signature(0, {}).StackSize(64);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  a.PushA(0).ConsS(text).Call(kBuiltinStrAssign);
  a.ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  for (int k = 0; k < 4; ++k) a.Call(A::Destroy(kScriptInt));
}

// A join with the chain head left above SP by two str values popped as four
// ints: the stepped join's links reset it; s at 0, t at 8.
std::vector<uint8_t> ChainAboveSpProgram(const ScriptHost* host) {
  A a(host);
  PushStrsWithChainHeadAboveSp(a, "ab");
  a.PushA(8).Load(kScriptStr, 0).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);
  a.Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
  return a.Build();
}

TEST_F(PreDecodeTest, BlocksAndStrJoinsMatchSteppingAtEveryBudget) {
  {
    std::vector<uint8_t> fn = BlocksProgram(host);
    ScriptInterpreter in(fn.data(), IntArgs(6).data(), 2);
    EXPECT_GE(in.GetBlockCount(), 7u);  // one per loop at least, two for the longest
    in.RunInterpreter(kScriptCompletionBudget, nullptr);
    int32_t result = 0;
    EXPECT_EQ(in.GetFirstOutParam(&result, 4), nullptr);
    EXPECT_EQ(result, 181);
    EXPECT_EQ(in.GetSrcLine(), 20);
  }
  ExpectAlike({"blocks", BlocksProgram, IntArgs(6)}, {29, 30, 31, 32, 33, 45, 64, 65, 100});
  ExpectAlike({"dead blocks", DeadBlockProgram, {ScriptArg::Int(2), ScriptArg::Int(3), ScriptArg::Int(4)}});
  ExpectAlike({"joins", [](const ScriptHost* h) { return JoinProgram(h, 96); }, IntArgs(3)}, {36, 37, 38});
  EXPECT_FALSE(errors.empty());  // the joins grew too long
  // Stacks too small for the join's temporaries.
  for (int32_t stack : {40, 48, 52, 53, 54, 55, 56, 60}) {
    Program p{"joins, small stack", [stack](const ScriptHost* h) { return JoinProgram(h, stack); }, IntArgs(2)};
    const ScriptPredecodeTrace decoded = RunSlices(p, 100, true);
    const ScriptPredecodeTrace plain = RunSlices(p, 100, false);
    EXPECT_TRUE(decoded == plain) << stack << Diff(decoded, plain);
  }
}
// String ids differ between runs, and a chain head above SP hides them
// from the trace: the join is checked on its own, fused and not.
TEST_F(PreDecodeTest, AJoinIsSteppedWhileTheChainHeadLiesAboveSp) {
  for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    std::vector<uint8_t> fn = ChainAboveSpProgram(host);
    ScriptInterpreter in(fn.data(), {});
    ASSERT_EQ(in.GetError(), nullptr);
    EXPECT_EQ(in.RunInterpreter(16, nullptr), 16u);  // up to the join's assignment
    EXPECT_EQ(in.GetSPOffset(), 16) << fused;
    EXPECT_EQ(in.GetStack()->co, nullptr) << fused;  // the stepped links reset it
    EXPECT_STREQ(ScriptStringText(GetLE32(in.GetStack()->base + 8)), "abx") << fused;
    in.RunInterpreter(100, nullptr);
    EXPECT_EQ(in.GetStatus(), kScriptFinished);
  }
}

// As the join: StrLen of a variable steps while the chain head lies above
// SP, whose link the copy's push and pop reset.
TEST_F(PreDecodeTest, AStrLengthIsSteppedWhileTheChainHeadLiesAboveSp) {
  for (bool fused : {true, false}) {
    SetScriptFusionEnabled(fused);
    A a(host);
    PushStrsWithChainHeadAboveSp(a, "abc");
    a.Load(kScriptStr, 0).Call(kBuiltinStrLen);
    a.Load(kScriptStr, 0).Call(kBuiltinStrLen).Call(kBuiltinIntAdd).Call(A::Destroy(kScriptInt));
    a.Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).End();
    std::vector<uint8_t> fn = a.Build();
    ScriptInterpreter in(fn.data(), {});
    ASSERT_EQ(in.GetError(), nullptr);
    EXPECT_EQ(in.RunInterpreter(13, nullptr), 13u);  // up to the first length
    EXPECT_EQ(in.GetSPOffset(), 20) << fused;
    EXPECT_EQ(in.GetStack()->co, nullptr) << fused;  // the stepped links reset it
    EXPECT_EQ(GetLE32(in.GetStack()->base + 16), 3u) << fused;
    EXPECT_EQ(in.RunInterpreter(3, nullptr), 3u);  // the second length and the sum
    EXPECT_EQ(GetLE32(in.GetStack()->base + 16), 6u) << fused;
    in.RunInterpreter(100, nullptr);
    EXPECT_EQ(in.GetStatus(), kScriptFinished);
  }
}

// Texts built as a script builds them: chains of joins of str variables
// and constants (fused as one join), a chain broken by a number joined in
// (stepped), StrLen of a variable in a compare and in a sum (fused), and a
// chain of eight parts that holds its own target twice.
constexpr char kTextLoop[] =
    "int i, r;\n"
    "str t, name, sep;\n"
    "sep = \", \";\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  if (i % 3 == 0) {\n"
    "    name = \"archer\";\n"
    "  } else {\n"
    "    name = \"knight\";\n"
    "  }\n"
    "  t = t + sep + name + \"[\" + i + \"]\";\n"
    "  if (StrLen(t) > 30) {\n"
    "    r = r + StrLen(t);\n"
    "    t = \"\";\n"
    "  }\n"
    "  t = t + \"<\" + name + sep + name + \">\" + sep + t;\n"
    "  if (StrLen(t) > 2000) {\n"
    "    t = name + sep;\n"
    "  }\n"
    "}\n"
    "return r * 1000 + StrLen(t);\n";

int32_t TextLoopResult(int32_t n) {
  std::string t;
  const std::string sep = ", ";
  uint32_t r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const std::string name = i % 3 == 0 ? "archer" : "knight";
    t = t + sep + name + "[" + std::to_string(i) + "]";
    if (t.size() > 30) {
      r += static_cast<uint32_t>(t.size());
      t.clear();
    }
    t = t + "<" + name + sep + name + ">" + sep + t;
    if (t.size() > 2000) t = name + sep;
  }
  return static_cast<int32_t>(r * 1000u + t.size());
}

std::vector<uint8_t> TextProgram(const ScriptHost*) {
  return CompiledBytes(kTextLoop);
}

TEST_F(PreDecodeTest, CompiledTextJoinsAndLengthsMatchSteppingAtEveryBudget) {
  for (int32_t n : {0, 4, 12}) {
    std::vector<uint8_t> fn = TextProgram(host);
    ASSERT_FALSE(fn.empty());
    ScriptInterpreter in(fn.data(), IntArgs(n).data(), 2);
    in.RunInterpreter(kScriptCompletionBudget, nullptr);
    ASSERT_EQ(in.GetStatus(), kScriptFinished);
    int32_t result = 0;
    EXPECT_EQ(in.GetFirstOutParam(&result, 4), nullptr);
    EXPECT_EQ(result, TextLoopResult(n)) << n;
  }
  EXPECT_TRUE(errors.empty());
  ExpectAlike({"texts", TextProgram, IntArgs(12)}, {17, 19, 23, 29, 31, 37, 41, 53, 64, 97});
}

TEST_F(PreDecodeTest, LineRecordsJoinTheirGroupsAndMatchStepping) {
  ExpectAlike({"lines", [](const ScriptHost* h) { return LinesProgram(h, 64); }, IntArgs(6)});
  ExpectAlike({"compiled", CompiledProgram, IntArgs(7)}, {40, 41, 43});
  // Stacks too small for the temporaries of one op or another.
  for (int32_t stack : {22, 23, 24, 26, 28, 30}) {
    Program p{"lines, small stack", [stack](const ScriptHost* h) { return LinesProgram(h, stack); }, IntArgs(6)};
    const ScriptPredecodeTrace decoded = RunSlices(p, 100, true);
    EXPECT_TRUE(decoded == RunSlices(p, 100, false)) << stack << Diff(decoded, RunSlices(p, 100, false));
  }
  // The compiled loop ends with the lines of its last statements.
  std::vector<uint8_t> fn = CompiledProgram(host);
  ScriptInterpreter in(fn.data(), IntArgs(7).data(), 2);
  in.RunInterpreter(kScriptCompletionBudget, nullptr);
  EXPECT_EQ(in.GetStatus(), kScriptFinished);
  EXPECT_EQ(in.GetSrcLine(), 16);
}

TEST_F(PreDecodeTest, RunsMatchPlainSteppingAtEveryBudget) {
  const Program programs[] = {
      {"ints", [](const ScriptHost* h) { return IntProgram(h, 64); }, IntArgs(6)},
      {"atomic", AtomicProgram, IntArgs(30)},
      {"latent", LatentProgram, IntArgs(0)},
      {"strings", StringProgram, IntArgs(4)},
      {"native jumps", NativeJumpProgram, IntArgs(5)},
      {"dead variables", DeadVariableProgram, {ScriptArg::Int(1), ScriptArg::Int(0x20002)}},
      {"end", [](const ScriptHost* h) { return EndProgram(h, false); }, {}},
      {"invalid", [](const ScriptHost* h) { return EndProgram(h, true); }, {}},
  };
  for (const Program& p : programs) ExpectAlike(p, {25, 27, 31});
}

TEST_F(PreDecodeTest, RunsMatchWithoutFusionAndAtTheStackEnd) {
  SetScriptFusionEnabled(false);
  ExpectAlike({"ints unfused", [](const ScriptHost* h) { return IntProgram(h, 64); }, IntArgs(4)});
  SetScriptFusionEnabled(true);
  // Stacks too small for the temporaries of one op or another.
  for (int32_t stack : {20, 21, 22, 23, 24, 26, 30, 32}) {
    Program p{"small stack", [stack](const ScriptHost* h) { return IntProgram(h, stack); }, IntArgs(4)};
    const ScriptPredecodeTrace decoded = RunSlices(p, 100, true);
    EXPECT_TRUE(decoded == RunSlices(p, 100, false)) << stack;
  }
}

TEST_F(PreDecodeTest, ConstantStringsAreSharedAndFreedWithTheInterpreter) {
  std::vector<uint8_t> fn = StringProgram(host);
  {
    ScriptInterpreter in(fn.data(), IntArgs(3).data(), 2);
    in.RunInterpreter(1000, nullptr);
    EXPECT_EQ(in.GetStatus(), kScriptFinished);
    EXPECT_EQ(ScriptStringsInUse(), stringsBefore + 5);  // the five constants, kept for the next run
    in.Reset();
    EXPECT_EQ(ScriptStringsInUse(), stringsBefore);
  }
  // A value that outlives its interpreter keeps the constant's text.
  A a(host);
  a.Signature(kScriptStr | kScriptOutFlag, {}).StackSize(32);
  a.PushA(0).ConsS("kept").Call(kBuiltinStrAssign).End();
  fn = a.Build();
  auto in = std::make_unique<ScriptInterpreter>(fn.data(), std::initializer_list<ScriptArg>{ScriptArg::Text(nullptr)});
  in->RunInterpreter(100, nullptr);
  const ScriptStringId id = AddRefScriptString(GetLE32(in->GetStack()->base));
  in.reset();
  EXPECT_STREQ(ScriptStringText(id), "kept");
  EXPECT_EQ(ScriptStringRefCount(id), 1u);
  ReleaseScriptString(id);
  EXPECT_EQ(ScriptStringsInUse(), stringsBefore);
}

}  // namespace
