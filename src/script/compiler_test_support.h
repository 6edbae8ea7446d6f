// Fixture of the compiler and registry tests: a fresh handle table, the host
// built with the built-ins and a few test types and natives (an object type
// chain Obj <- Unit <- Hero with methods, overloads, a 16-parameter
// function, a type without copy-construct), and helpers that compile a
// source under a signature and run it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persist/object_handles.h"
#include "script/builtin_types.h"
#include "script/bytecode.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace compiler_test {

// Sets up a script host for each test and gives the tests short ways to compile, run and
// disassemble a script text. SetUp resets the handles and the log, then builds the host with the
// registration routine below, after which the compiler must have its token table. Eval takes a
// source through compilation, argument conversion, the run and the release of the block, and hands
// back plain strings. The natives work directly on the script stack, taking off the bytes of their
// arguments and pushing a result where they have one.
enum : uint16_t { kObj = 20, kUnit = 21, kHero = 24, kNoCopy = 50 };

// Filled by the Log native in call order and emptied in SetUp, so a test sees just its own calls.
inline std::vector<int32_t> g_log;

template <int32_t kValue>
int32_t PushConstant(ScriptStack* s, const uint8_t*) {
  s->Drop(6);  // the object argument
  s->PushInt(kValue);
  return 0;
}
// The return value is the answer of the test, not a status: 1 when the popped handle differs from
// the null handle. The handle is not looked up in the table.
inline int32_t ObjValid(ScriptStack* s, const uint8_t*) { return s->PopRef().handle != kScriptNullHandle; }
inline int32_t PickInt(ScriptStack* s, const uint8_t*) {
  s->Drop(4);
  s->PushInt(1);
  return 0;
}
inline int32_t PickFloat(ScriptStack* s, const uint8_t*) {
  // A float takes 8 bytes on the stack and an int 4. The 2 pushed here, against the 1 of PickInt,
  // shows which overload was chosen.
  s->Drop(8);
  s->PushInt(2);
  return 0;
}
inline int32_t Ambiguous(ScriptStack* s, const uint8_t*) {
  // 4 bytes of int and 8 of float, in either order, so one body serves both Amb overloads.
  s->Drop(12);
  s->PushInt(0);
  return 0;
}
inline int32_t Sum16(ScriptStack* s, const uint8_t*) {
  int32_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += s->PopInt();
  s->PushInt(sum);
  return 0;
}
inline int32_t Log(ScriptStack* s, const uint8_t*) {
  g_log.push_back(s->PopInt());
  return 0;
}
inline int32_t NoCopyDefault(ScriptStack* s, const uint8_t*) {
  s->PushInt(7);
  return 0;
}
// Serves both as the destroy handler of NoCopy and as the body of Take, since each has one 4-byte
// value to remove.
inline int32_t Drop4(ScriptStack* s, const uint8_t*) {
  s->Drop(4);
  return 0;
}
inline int32_t Drop6(ScriptStack* s, const uint8_t*) {
  s->Drop(6);
  return 0;
}

inline int32_t RegisterCompilerTestNatives(ScriptHost* h) {
  h->RegisterType("Obj", kObj, 6, ScriptRefDefault, ScriptRefCopy, ScriptRefDestroy, ObjValid, nullptr);
  h->RegisterType("Unit", kUnit, 6, ScriptRefDefault, ScriptRefCopy, ScriptRefDestroy, ObjValid, nullptr);
  h->RegisterType("Hero", kHero, 6, ScriptRefDefault, ScriptRefCopy, ScriptRefDestroy, ObjValid, nullptr);
  // The bases link ids, so the three types are registered first.
  h->SetTypeBase(kUnit, kObj);
  h->SetTypeBase(kHero, kUnit);
  h->RegisterFunction(PushConstant<1>, "Obj::Name", kScriptInt, {kObj});
  h->RegisterFunction(PushConstant<2>, "Unit::Speed", kScriptInt, {kUnit});
  h->RegisterFunction(PushConstant<3>, "Hero::Level", kScriptInt, {kHero});
  // Which exists for Obj and Unit but not for Hero; the result, 10 or 20, tells which one a call
  // reached.
  h->RegisterFunction(PushConstant<10>, "Obj::Which", kScriptInt, {kObj});
  h->RegisterFunction(PushConstant<20>, "Unit::Which", kScriptInt, {kUnit});
  h->RegisterFunction(PickInt, "Pick", kScriptInt, {kScriptInt});
  h->RegisterFunction(PickFloat, "Pick", kScriptInt, {kScriptFloat});
  // With two ints, each Amb overload matches one argument exactly and differs in the other, so
  // neither is the closer one.
  h->RegisterFunction(Ambiguous, "Amb", kScriptInt, {kScriptFloat, kScriptInt});
  h->RegisterFunction(Ambiguous, "Amb", kScriptInt, {kScriptInt, kScriptFloat});
  h->RegisterFunction(Sum16, "Sum16", kScriptInt,
                      {kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt,
                       kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt});
  h->RegisterFunction(Log, "Log", kScriptVoid, {kScriptInt});
  // The null in the copy slot is what makes the type impossible to copy-construct.
  h->RegisterType("NoCopy", kNoCopy, 4, NoCopyDefault, nullptr, Drop4, nullptr, nullptr);
  h->RegisterFunction(Drop4, "Take", kScriptVoid, {kNoCopy});
  // The flag makes the parameter a reference, so Drop6 removes 6 bytes where Take removes the 4 of
  // the value.
  h->RegisterFunction(Drop6, "UseRef", kScriptVoid, {static_cast<uint16_t>(static_cast<uint16_t>(kNoCopy) | kScriptRefFlag)});
  h->RegisterConstant("MAXP", 8);
  return 0;
}

// The outcome of compiling and running a source: the values (return value,
// then OUT parameters) or the compiler's messages.
struct Outcome {
  bool compiled = false;
  std::vector<std::string> values;
  std::vector<std::string> messages;
  uint8_t status = 0;
};

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHandles();
    g_log.clear();
    static const ScriptRegistration kRoutines[] = {RegisterCompilerTestNatives};
    ASSERT_EQ(InitScriptHost(kRoutines, 1, nullptr), nullptr);
    ASSERT_EQ(GetScriptCompiler()->GetError(), nullptr);
  }
  void TearDown() override {
    // Counted before the host goes away: a string still in use here was left behind by the test's
    // scripts.
    EXPECT_EQ(ScriptStringsInUse(), 0u);
    FreeScriptHost();
  }

  static uint8_t* CompileText(const char* source, const char* signature, uint32_t* size = nullptr) {
    uint32_t n = 0;
    return CompileScriptText(source, signature, size ? size : &n);
  }

  // Compiles and runs; the arguments are texts converted to the parameter
  // types of the signature.
  static Outcome Eval(const char* source, const char* signature, const std::vector<std::string>& args = {}) {
    Outcome o;
    uint8_t* block = CompileText(source, signature);
    // Copied even on success, because a skipped-code message does not fail the compilation and the
    // next compilation clears the list.
    o.messages = GetScriptCompiler()->Messages();
    if (!block) return o;
    o.compiled = true;
    ScriptCodeHeader h;
    ReadScriptHeader(block, &h);
    std::vector<ScriptArg> list;
    // Stops at the shorter of the two lists: surplus texts are ignored, and too few leave the run
    // with fewer arguments than parameters.
    for (size_t i = 0; i < args.size() && i < h.paramCount; ++i) {
      ScriptArg a = ScriptArg::Int(0);
      EXPECT_EQ(ScriptArgFromText(*GetScriptHost(), h.params[i], args[i], &a), nullptr) << args[i];
      list.push_back(a);
    }
    ScriptRunResult r;
    // A failed run is recorded without leaving the function, so the block is still freed below.
    EXPECT_EQ(RunScriptForResults(block, list, &r), nullptr) << source;
    o.values = r.values;
    o.status = r.status;
    FreeCompiledScript(block);
    return o;
  }

  // The code of a compiled block as disassembly lines.
  static std::string Disassemble(const uint8_t* block) {
    ScriptCodeHeader h;
    ReadScriptHeader(block, &h);
    std::string out;
    const uint8_t* code = block + kScriptHeaderSize;
    for (uint32_t at = 0; at < static_cast<uint32_t>(h.codeSize);) {
      char line[512];
      const uint32_t n = DisassembleInstruction(code + at, h.codeSize - at, line, sizeof line);
      // A length of 0 gives no way to find the next instruction, so the listing ends with "?".
      if (!n) {
        out += "?";
        break;
      }
      out += line;
      at += n;
    }
    return out;
  }
};

// Puts "|" between values and not at the ends: {"3", "7"} gives "3|7", and an empty list gives "".
inline std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + v[i];
  return s;
}

}  // namespace compiler_test
