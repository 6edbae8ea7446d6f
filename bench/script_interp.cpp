// The script interpreter against Lua 5.4 on the same three programs:
//   IntLoop   while (i < n) { x += i; i += 1; }
//   NativeCall while (i < n) { x = Twice(i); i += 1; }   (a trivial native)
//   StrConcat  while (i < n) { t = s + "x"; i += 1; }     (a 32-character s)
// Items per second are loop iterations, comparable between the two; the
// script runs also report the interpreter's instructions per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "persist/object_handles.h"
#include "script/script_assembler.h"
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

void RunScript(benchmark::State& state, std::vector<uint8_t> fn) {
  uint64_t instructions = 0;
  for (auto _ : state) {
    ScriptInterpreter in(fn.data(), {ScriptArg::Int(0), ScriptArg::Int(kIterations)});
    instructions += in.RunInterpreter(kScriptCompletionBudget, nullptr);
    if (in.GetStatus() != kScriptFinished) state.SkipWithError("script did not finish");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kIterations);
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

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

std::vector<uint8_t> IntLoopScript() {
  return LoopScript([](A& a) { a.PushA(12).Load(kScriptInt, 8).Call(kBuiltinIntAddAssign).Call(A::Destroy(kScriptInt)); },
                    kScriptInt);
}

void BM_Script_IntLoop(benchmark::State& state) { RunScript(state, IntLoopScript()); }
void BM_Lua_IntLoop(benchmark::State& state) {
  RunLua(state, "return function(n) local i, x = 0, 0 while i < n do x = x + i i = i + 1 end return x end");
}

void BM_Script_NativeCall(benchmark::State& state) {
  RunScript(state, LoopScript([](A& a) { a.PushA(12).Load(kScriptInt, 8).Call(script_test::kTwice).Call(kBuiltinIntAssign); },
                              kScriptInt));
}
void BM_Lua_NativeCall(benchmark::State& state) {
  RunLua(state, "return function(n) local i, x = 0, 0 while i < n do x = twice(i) i = i + 1 end return x end");
}

// s at 12 (set once), t at 20.
void BM_Script_StrConcat(benchmark::State& state) {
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
void BM_Lua_StrConcat(benchmark::State& state) {
  RunLua(state,
         "return function(n) local i, s, t = 0, 'abcdefghijklmnopqrstuvwxyz012345', '' "
         "while i < n do t = s .. 'x' i = i + 1 end return i end");
}

// A short run: a new interpreter over the integer loop for 10 turns, as a
// game event runs a small script (attaching, verifying and translating the
// code included); no Lua counterpart.
void BM_Script_ShortRun(benchmark::State& state) {
  const std::vector<uint8_t> fn = IntLoopScript();
  for (auto _ : state) {
    ScriptInterpreter in(fn.data(), {ScriptArg::Int(0), ScriptArg::Int(10)});
    in.RunInterpreter(kScriptCompletionBudget, nullptr);
    if (in.GetStatus() != kScriptFinished) state.SkipWithError("script did not finish");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Script_IntLoop);
BENCHMARK(BM_Script_ShortRun);
BENCHMARK(BM_Lua_IntLoop);
BENCHMARK(BM_Script_NativeCall);
BENCHMARK(BM_Lua_NativeCall);
BENCHMARK(BM_Script_StrConcat);
BENCHMARK(BM_Lua_StrConcat);

}  // namespace
