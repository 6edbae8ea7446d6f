// The script interpreter against Lua 5.4 on the same three programs:
//   IntLoop    while (i < n) { x += i; i += 1; }
//   NativeCall while (i < n) { x = Twice(i); i += 1; }   (a trivial native)
//   StrConcat  while (i < n) { t = s + "x"; i += 1; }     (a 32-character s)
// Each program runs in four rows:
//   Compiled     the program compiled from source by our compiler, with the
//                source-line records the compiler always emits (what the
//                game runs; goal: at least 1.5x Lua54's items per second)
//   HandWritten  the same loop assembled by hand, without line records
//   Lua54        Lua 5.4, with locals where Lua code would use them (the
//                native as an upvalue)
//   LuaJitInterp LuaJIT 2.1 with its compiler off (as `luajit -joff`),
//                loaded at run time; skipped when the library is missing
// Items per second are loop iterations, comparable between the rows; the
// script rows also report the interpreter's instructions per second.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "persist/object_handles.h"
#include "script/script_assembler.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_test_natives.h"

namespace {

constexpr int32_t kIterations = 100000;
using A = ScriptAssembler;

ScriptHost* Host() {
  static ScriptHost* host = [] {
    ResetHandles();
    static const ScriptRegistration routines[] = {script_test::RegisterTestNatives};
    InitScriptHost(routines, 1, nullptr);
    return GetScriptHost();
  }();
  return host;
}

// Runs `fn` over kIterations turns; `expected` is the result it must
// return (the compiled programs), so a fast way that computes something
// else fails the benchmark.
void RunScript(benchmark::State& state, std::vector<uint8_t> fn, const int32_t* expected = nullptr) {
  if (fn.empty()) {
    state.SkipWithError("the program does not compile");
    return;
  }
  uint64_t instructions = 0;
  for (auto _ : state) {
    ScriptInterpreter in(fn.data(), {ScriptArg::Int(0), ScriptArg::Int(kIterations)});
    instructions += in.RunInterpreter(kScriptCompletionBudget, nullptr);
    if (in.GetStatus() != kScriptFinished) state.SkipWithError("script did not finish");
    int32_t result = 0;
    if (expected && (in.GetFirstOutParam(&result, sizeof result) || result != *expected)) {
      state.SkipWithError("the script returned a wrong result");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kIterations);
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

// ---- Compiled from source ----

std::vector<uint8_t> Compile(const char* source) {
  Host();
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(source, "int OUT, int n", &size);
  if (!block) return {};
  std::vector<uint8_t> out(block, block + size);
  FreeCompiledScript(block);
  return out;
}

constexpr char kIntLoopSource[] =
    "int i, x;\n"
    "while (i < n) {\n"
    "  x += i;\n"
    "  i += 1;\n"
    "}\n"
    "return x;\n";
constexpr char kNativeCallSource[] =
    "int i, x;\n"
    "while (i < n) {\n"
    "  x = Twice(i);\n"
    "  i += 1;\n"
    "}\n"
    "return x;\n";
constexpr char kStrConcatSource[] =
    "int i;\n"
    "str s, t;\n"
    "s = \"abcdefghijklmnopqrstuvwxyz012345\";\n"
    "while (i < n) {\n"
    "  t = s + \"x\";\n"
    "  i += 1;\n"
    "}\n"
    "return i;\n";

// The results: the sum of 0 .. n-1 (wrapping as script ints do), Twice(n-1)
// and n.
constexpr int32_t kIntLoopResult =
    static_cast<int32_t>(static_cast<uint32_t>(uint64_t(kIterations) * (kIterations - 1) / 2));
constexpr int32_t kNativeCallResult = 2 * (kIterations - 1);
constexpr int32_t kStrConcatResult = kIterations;

void BM_IntLoop_Compiled(benchmark::State& state) {
  RunScript(state, Compile(kIntLoopSource), &kIntLoopResult);
}
void BM_NativeCall_Compiled(benchmark::State& state) {
  RunScript(state, Compile(kNativeCallSource), &kNativeCallResult);
}
void BM_StrConcat_Compiled(benchmark::State& state) {
  RunScript(state, Compile(kStrConcatSource), &kStrConcatResult);
}

// ---- Assembled by hand (no line records) ----

// int OUT f(int n); locals i at 8 and x at 12. `body` is the loop body.
template <class Body>
std::vector<uint8_t> LoopScript(Body body, uint16_t local) {
  A a(Host());
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(128);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(local));
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  body(a);
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Jump(top);
  a.Bind(out).Call(A::Destroy(local)).Call(A::Destroy(kScriptInt)).End();
  return a.Build();
}

std::vector<uint8_t> IntLoopScript() {
  return LoopScript([](A& a) { a.PushA(12).Load(kScriptInt, 8).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)); },
                    kScriptInt);
}

void BM_IntLoop_HandWritten(benchmark::State& state) { RunScript(state, IntLoopScript()); }

void BM_NativeCall_HandWritten(benchmark::State& state) {
  RunScript(state, LoopScript([](A& a) { a.PushA(12).Load(kScriptInt, 8).Call(script_test::kTwice).Call(kBuiltinIntAssign); },
                              kScriptInt));
}

// s at 12 (set once), t at 20.
void BM_StrConcat_HandWritten(benchmark::State& state) {
  A a(Host());
  int top = a.NewLabel(), out = a.NewLabel();
  a.Signature(kScriptInt | kScriptOutFlag, {kScriptInt}).StackSize(128);
  a.ConsV(A::Default(kScriptInt)).ConsV(A::Default(kScriptStr)).ConsV(A::Default(kScriptStr));
  a.PushA(12).ConsS("abcdefghijklmnopqrstuvwxyz012345").Call(kBuiltinStrAssign);
  a.Bind(top).Load(kScriptInt, 8).Load(kScriptInt, 4).Call(kBuiltinIntLt).JumpFalse(A::Test(kScriptBool), out);
  a.PushA(20).Load(kScriptStr, 12).ConsS("x").Call(kBuiltinStrAdd).Call(kBuiltinStrAssign);
  a.PushA(8).ConsI(1).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)).Jump(top);
  a.Bind(out).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptStr)).Call(A::Destroy(kScriptInt)).End();
  RunScript(state, a.Build());
}

// ---- Lua 5.4 and LuaJIT's interpreter ----

// Each chunk returns the function; `twice` is read once into a local, as Lua
// code calling a native in a loop is written.
constexpr char kLuaIntLoop[] =
    "return function(n) local i, x = 0, 0 while i < n do x = x + i i = i + 1 end return x end";
constexpr char kLuaNativeCall[] =
    "local twice = twice return function(n) local i, x = 0, 0 while i < n do x = twice(i) i = i + 1 end return x end";
constexpr char kLuaStrConcat[] =
    "return function(n) local i, s, t = 0, 'abcdefghijklmnopqrstuvwxyz012345', '' "
    "while i < n do t = s .. 'x' i = i + 1 end return i end";

int LuaTwice(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) * 2);
  return 1;
}

void RunLua(benchmark::State& state, const char* source) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "twice", LuaTwice);
  if (luaL_loadstring(L, source) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_call(L, 0, 1);  // the chunk returns the function
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_pushinteger(L, kIterations);
    lua_call(L, 1, 1);
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kIterations);
  lua_close(L);
}

void BM_IntLoop_Lua54(benchmark::State& state) { RunLua(state, kLuaIntLoop); }
void BM_NativeCall_Lua54(benchmark::State& state) { RunLua(state, kLuaNativeCall); }
void BM_StrConcat_Lua54(benchmark::State& state) { RunLua(state, kLuaStrConcat); }

// LuaJIT's C API (5.1), reached through dlopen so that its symbols, which
// share Lua 5.4's names, stay apart (RTLD_DEEPBIND binds the library to its
// own definitions).
struct LuaJit {
  using State = void;
  using CFunction = int (*)(State*);
  State* (*newstate)() = nullptr;
  void (*openlibs)(State*) = nullptr;
  int (*loadstring)(State*, const char*) = nullptr;
  void (*call)(State*, int, int) = nullptr;
  void (*pushvalue)(State*, int) = nullptr;
  void (*pushinteger)(State*, ptrdiff_t) = nullptr;
  ptrdiff_t (*checkinteger)(State*, int) = nullptr;
  void (*settop)(State*, int) = nullptr;
  void (*pushcclosure)(State*, CFunction, int) = nullptr;
  void (*setfield)(State*, int, const char*) = nullptr;
  const char* (*tolstring)(State*, int, size_t*) = nullptr;
  int (*setmode)(State*, int, int) = nullptr;
  void (*close)(State*) = nullptr;
  bool ok = false;
};

const LuaJit& Jit() {
  static const LuaJit jit = [] {
    LuaJit j;
    void* lib = dlopen("libluajit-5.1.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!lib) return j;
    auto get = [&](auto* fn, const char* name) {
      void* p = dlsym(lib, name);
      *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(p);
      return p != nullptr;
    };
    j.ok = get(&j.newstate, "luaL_newstate") && get(&j.openlibs, "luaL_openlibs") &&
           get(&j.loadstring, "luaL_loadstring") && get(&j.call, "lua_call") && get(&j.pushvalue, "lua_pushvalue") &&
           get(&j.pushinteger, "lua_pushinteger") && get(&j.checkinteger, "luaL_checkinteger") &&
           get(&j.settop, "lua_settop") && get(&j.pushcclosure, "lua_pushcclosure") &&
           get(&j.setfield, "lua_setfield") && get(&j.tolstring, "lua_tolstring") &&
           get(&j.setmode, "luaJIT_setmode") && get(&j.close, "lua_close");
    return j;
  }();
  return jit;
}

int LuaJitTwice(void* L) {
  Jit().pushinteger(L, Jit().checkinteger(L, 1) * 2);
  return 1;
}

void RunLuaJit(benchmark::State& state, const char* source) {
  const LuaJit& j = Jit();
  if (!j.ok) {
    state.SkipWithError("libluajit-5.1.so.2 is not installed (scripts/deps.sh installs luajit)");
    return;
  }
  constexpr int kGlobals = -10002;           // LUA_GLOBALSINDEX
  constexpr int kModeEngineOff = 0 | 0x0000;  // LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF, as -joff
  void* L = j.newstate();
  j.openlibs(L);
  j.setmode(L, 0, kModeEngineOff);
  j.pushcclosure(L, LuaJitTwice, 0);
  j.setfield(L, kGlobals, "twice");
  if (j.loadstring(L, source) != 0) {
    state.SkipWithError(j.tolstring(L, -1, nullptr));
    j.close(L);
    return;
  }
  j.call(L, 0, 1);
  for (auto _ : state) {
    j.pushvalue(L, -1);
    j.pushinteger(L, kIterations);
    j.call(L, 1, 1);
    j.settop(L, -2);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kIterations);
  j.close(L);
}

void BM_IntLoop_LuaJitInterp(benchmark::State& state) { RunLuaJit(state, kLuaIntLoop); }
void BM_NativeCall_LuaJitInterp(benchmark::State& state) { RunLuaJit(state, kLuaNativeCall); }
void BM_StrConcat_LuaJitInterp(benchmark::State& state) { RunLuaJit(state, kLuaStrConcat); }

// A short run: a new interpreter over the hand-written integer loop for 10
// turns, as a game event runs a small script (attaching, verifying and
// translating the code included); no Lua counterpart.
void BM_Script_ShortRun(benchmark::State& state) {
  const std::vector<uint8_t> fn = IntLoopScript();
  for (auto _ : state) {
    ScriptInterpreter in(fn.data(), {ScriptArg::Int(0), ScriptArg::Int(10)});
    in.RunInterpreter(kScriptCompletionBudget, nullptr);
    if (in.GetStatus() != kScriptFinished) state.SkipWithError("script did not finish");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_IntLoop_Compiled);
BENCHMARK(BM_IntLoop_HandWritten);
BENCHMARK(BM_IntLoop_Lua54);
BENCHMARK(BM_IntLoop_LuaJitInterp);
BENCHMARK(BM_NativeCall_Compiled);
BENCHMARK(BM_NativeCall_HandWritten);
BENCHMARK(BM_NativeCall_Lua54);
BENCHMARK(BM_NativeCall_LuaJitInterp);
BENCHMARK(BM_StrConcat_Compiled);
BENCHMARK(BM_StrConcat_HandWritten);
BENCHMARK(BM_StrConcat_Lua54);
BENCHMARK(BM_StrConcat_LuaJitInterp);
BENCHMARK(BM_Script_ShortRun);

}  // namespace
