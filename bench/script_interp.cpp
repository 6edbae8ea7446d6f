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
//
// General programs, written as the game's own scripts are written (plain
// `x = x + 1`, if/else, Points, numbers joined into texts): each compiled
// from source and run with fusion on (General_*_Fused) and off
// (General_*_Unfused), against the same program in Lua 5.4 and LuaJIT's
// interpreter; every row checks its result against a C++ reference.
//   AddLoop    x = x + i; i = i + 1
//   Collatz    nested loops with * / % and if/else
//   Points     Points built and their fields read
//   Format     a text of numbers per turn ("unit 12 at 36,5"), its length summed
//   Append     t = t + "x", emptied at 200 characters
//   Joins      t = s + "ab" or s + "c" in turn (two result lengths)
//   SendSquad  the advance point of each squad (the computer player's
//              AIOSendSquad.vs, its natives replaced by arithmetic)
//   Settlements the settlement count of the computer player's Main.vs (its
//              natives replaced by arithmetic)
// Decision_*: a short decision script (three int arguments, a few
// compares) called 10,000 times from C++ as the computer player calls its
// scripts (RunScriptToCompletion over the compiled block, with the player
// as the context), against lua_pcall of a loaded Lua function.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <functional>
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
#include "script/script_fusion.h"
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

// ---- General programs ----

struct General {
  const char* name;
  const char* script;  // body of int OUT f(int n)
  const char* lua;     // chunk returning function(n)
  const char* luajit;  // the chunk for LuaJIT where it differs (no //), else null
  int32_t n;
  std::function<int32_t(int32_t)> reference;
};

uint32_t W(int64_t v) { return static_cast<uint32_t>(v); }
int32_t I(uint32_t v) { return static_cast<int32_t>(v); }
int32_t FloorSqrt(int64_t v) {
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return static_cast<int32_t>(r);
}
int32_t Digits(int32_t v) { return static_cast<int32_t>(std::to_string(v).size()); }

const std::vector<General>& Generals() {
  static const std::vector<General> programs = {
      {"AddLoop",
       "int i, x;\nwhile (i < n) {\n  x = x + i;\n  i = i + 1;\n}\nreturn x;\n",
       "return function(n) local i, x = 0, 0 while i < n do x = x + i i = i + 1 end return x end", nullptr, 100000,
       [](int32_t n) { return I(W(int64_t(n) * (n - 1) / 2)); }},
      {"Collatz",
       "int k, c, steps, total;\n"
       "for (k = 1; k < n; k = k + 1) {\n"
       "  c = k;\n"
       "  steps = 0;\n"
       "  while (c != 1) {\n"
       "    if (c % 2 == 0) {\n"
       "      c = c / 2;\n"
       "    } else {\n"
       "      c = c * 3 + 1;\n"
       "    }\n"
       "    steps = steps + 1;\n"
       "  }\n"
       "  total = total + steps;\n"
       "}\n"
       "return total;\n",
       "return function(n) local total = 0 for k = 1, n - 1 do local c, steps = k, 0 "
       "while c ~= 1 do if c % 2 == 0 then c = c // 2 else c = c * 3 + 1 end steps = steps + 1 end "
       "total = total + steps end return total end",
       "return function(n) local total, floor = 0, math.floor for k = 1, n - 1 do local c, steps = k, 0 "
       "while c ~= 1 do if c % 2 == 0 then c = floor(c / 2) else c = c * 3 + 1 end steps = steps + 1 end "
       "total = total + steps end return total end",
       3000,
       [](int32_t n) {
         int32_t total = 0;
         for (int32_t k = 1; k < n; ++k) {
           int64_t c = k;
           while (c != 1) {
             c = c % 2 == 0 ? c / 2 : c * 3 + 1;
             ++total;
           }
         }
         return total;
       }},
      {"Points",
       "int i, sum;\npoint p, q;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  p = Point(i, i * 2);\n"
       "  q = Point(p.x + 1, p.y - 1);\n"
       "  sum = sum + q.x + q.y;\n"
       "}\n"
       "return sum;\n",
       "return function(n) local sum = 0 for i = 0, n - 1 do local p = {x = i, y = i * 2} "
       "local q = {x = p.x + 1, y = p.y - 1} sum = sum + q.x + q.y end return sum end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t sum = 0;
         for (int32_t i = 0; i < n; ++i) sum += W(i + 1) + W(int64_t(i) * 2 - 1);
         return I(sum);
       }},
      {"Format",
       "int i, len;\nstr t;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  t = \"unit \" + i + \" at \" + i * 3 + \",\" + i % 7;\n"
       "  len = len + StrLen(t);\n"
       "}\n"
       "return len;\n",
       "return function(n) local len = 0 for i = 0, n - 1 do "
       "local t = 'unit ' .. i .. ' at ' .. i * 3 .. ',' .. i % 7 len = len + #t end return len end",
       nullptr, 20000,
       [](int32_t n) {
         int32_t len = 0;
         for (int32_t i = 0; i < n; ++i) len += 10 + Digits(i) + Digits(i * 3) + Digits(i % 7);
         return len;
       }},
      {"Append",
       "int i, count;\nstr t;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  t = t + \"x\";\n"
       "  if (StrLen(t) >= 200) {\n"
       "    t = \"\";\n"
       "    count = count + 1;\n"
       "  }\n"
       "}\n"
       "return count * 1000 + StrLen(t);\n",
       "return function(n) local t, count = '', 0 for i = 0, n - 1 do t = t .. 'x' "
       "if #t >= 200 then t = '' count = count + 1 end end return count * 1000 + #t end",
       nullptr, 100000, [](int32_t n) { return (n / 200) * 1000 + n % 200; }},
      {"Joins",
       "int i, len;\nstr s, t;\ns = \"abcdefghijklmnopqrstuvwxyz012345\";\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  if (i % 2 == 0) {\n"
       "    t = s + \"ab\";\n"
       "  } else {\n"
       "    t = s + \"c\";\n"
       "  }\n"
       "  len = len + StrLen(t);\n"
       "}\n"
       "return len;\n",
       "return function(n) local s, len = 'abcdefghijklmnopqrstuvwxyz012345', 0 for i = 0, n - 1 do "
       "local t if i % 2 == 0 then t = s .. 'ab' else t = s .. 'c' end len = len + #t end return len end",
       nullptr, 100000, [](int32_t n) { return (n + 1) / 2 * 34 + n / 2 * 33; }},
      {"SendSquad",
       "int i, dx, dy, len, sum, near;\npoint at, from, pt;\n"
       "at = Point(6000, 6000);\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  from = Point(i * 37 % 5000, i * 91 % 5000);\n"
       "  dx = at.x - from.x;\n"
       "  dy = at.y - from.y;\n"
       "  len = Point(dx, dy).Len();\n"
       "  if (len > 2500) {\n"
       "    pt = Point(at.x - dx * 1500 / len, at.y - dy * 1500 / len);\n"
       "    sum = sum + pt.x + pt.y;\n"
       "  } else {\n"
       "    near = near + 1;\n"
       "  }\n"
       "}\n"
       "return sum + near;\n",
       "local sqrt, floor = math.sqrt, math.floor "
       "return function(n) local at, sum, near = {x = 6000, y = 6000}, 0, 0 for i = 0, n - 1 do "
       "local from = {x = i * 37 % 5000, y = i * 91 % 5000} local dx, dy = at.x - from.x, at.y - from.y "
       "local len = floor(sqrt(dx * dx + dy * dy)) if len > 2500 then "
       "local pt = {x = at.x - dx * 1500 // len, y = at.y - dy * 1500 // len} sum = sum + pt.x + pt.y "
       "else near = near + 1 end end return sum + near end",
       "local sqrt, floor = math.sqrt, math.floor "
       "return function(n) local at, sum, near = {x = 6000, y = 6000}, 0, 0 for i = 0, n - 1 do "
       "local from = {x = i * 37 % 5000, y = i * 91 % 5000} local dx, dy = at.x - from.x, at.y - from.y "
       "local len = floor(sqrt(dx * dx + dy * dy)) if len > 2500 then "
       "local pt = {x = at.x - floor(dx * 1500 / len), y = at.y - floor(dy * 1500 / len)} sum = sum + pt.x + pt.y "
       "else near = near + 1 end end return sum + near end",
       50000,
       [](int32_t n) {
         int32_t sum = 0, near = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t dx = 6000 - i * 37 % 5000, dy = 6000 - i * 91 % 5000;
           const int32_t len = FloorSqrt(int64_t(dx) * dx + int64_t(dy) * dy);
           if (len > 2500) {
             sum += (6000 - dx * 1500 / len) + (6000 - dy * 1500 / len);
           } else {
             ++near;
           }
         }
         return sum + near;
       }},
      {"Settlements",
       "int i, v, owned, targets, es;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  v = i % 7;\n"
       "  if (v == 1 || v == 3) {\n"
       "    targets = targets + 1;\n"
       "  }\n"
       "  if (v == 2) {\n"
       "    owned = owned + 1;\n"
       "    if (i % 3 != 0) {\n"
       "      es = es + 1;\n"
       "    }\n"
       "  }\n"
       "}\n"
       "return owned * 1000000 + targets * 1000 + es;\n",
       "return function(n) local owned, targets, es = 0, 0, 0 for i = 0, n - 1 do local v = i % 7 "
       "if v == 1 or v == 3 then targets = targets + 1 end if v == 2 then owned = owned + 1 "
       "if i % 3 ~= 0 then es = es + 1 end end end return owned * 1000000 + targets * 1000 + es end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t owned = 0, targets = 0, es = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t v = i % 7;
           if (v == 1 || v == 3) ++targets;
           if (v == 2) {
             ++owned;
             if (i % 3 != 0) ++es;
           }
         }
         return I(owned * 1000000u + targets * 1000u + es);
       }},
  };
  return programs;
}

void RunGeneralScript(benchmark::State& state, const General& g, bool fused) {
  Host();
  SetScriptFusionEnabled(fused);
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(g.script, "int OUT, int n", &size);
  if (!block) {
    state.SkipWithError("the program does not compile");
    SetScriptFusionEnabled(true);
    return;
  }
  const int32_t expected = g.reference(g.n);
  uint64_t instructions = 0;
  for (auto _ : state) {
    ScriptInterpreter in(block, {ScriptArg::Int(0), ScriptArg::Int(g.n)});
    instructions += in.RunInterpreter(kScriptCompletionBudget, nullptr);
    int32_t result = 0;
    if (in.GetStatus() != kScriptFinished || in.GetFirstOutParam(&result, sizeof result) || result != expected) {
      state.SkipWithError(("wrong result " + std::to_string(result) + ", expected " + std::to_string(expected)).c_str());
      break;
    }
  }
  FreeCompiledScript(block);
  SetScriptFusionEnabled(true);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g.n);
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void RunGeneralLua(benchmark::State& state, const General& g) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, g.lua) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_call(L, 0, 1);
  const int32_t expected = g.reference(g.n);
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    lua_pushinteger(L, g.n);
    lua_call(L, 1, 1);
    // Lua's integers have 64 bits: its result is compared in the 32 bits
    // of a script int.
    const int32_t result = I(W(lua_tointeger(L, -1)));
    lua_pop(L, 1);
    if (result != expected) {
      state.SkipWithError(("wrong result " + std::to_string(result) + ", expected " + std::to_string(expected)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g.n);
  lua_close(L);
}

void RunGeneralLuaJit(benchmark::State& state, const General& g) {
  const LuaJit& j = Jit();
  if (!j.ok) {
    state.SkipWithError("libluajit-5.1.so.2 is not installed (scripts/deps.sh installs luajit)");
    return;
  }
  // LuaJIT is Lua 5.1, without the // operator.
  const std::string source = g.luajit ? g.luajit : g.lua;
  void* L = j.newstate();
  j.openlibs(L);
  j.setmode(L, 0, 0);
  if (j.loadstring(L, source.c_str()) != 0) {
    state.SkipWithError(j.tolstring(L, -1, nullptr));
    j.close(L);
    return;
  }
  j.call(L, 0, 1);
  const int32_t expected = g.reference(g.n);
  using ToInteger = ptrdiff_t (*)(void*, int);
  static const ToInteger tointeger = reinterpret_cast<ToInteger>(
      dlsym(dlopen("libluajit-5.1.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND | RTLD_NOLOAD), "lua_tointeger"));
  for (auto _ : state) {
    j.pushvalue(L, -1);
    j.pushinteger(L, g.n);
    j.call(L, 1, 1);
    const int32_t result = tointeger ? I(W(tointeger(L, -1))) : expected;
    j.settop(L, -2);
    if (result != expected) {
      state.SkipWithError(("wrong result " + std::to_string(result) + ", expected " + std::to_string(expected)).c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g.n);
  j.close(L);
}

// ---- A decision script called from C++ ----

constexpr int32_t kDecisionCalls = 10000;
constexpr char kDecisionSource[] =
    "if (own > enemy * 2) {\n"
    "  return 2;\n"
    "}\n"
    "if (own + ally > enemy) {\n"
    "  return 1;\n"
    "}\n"
    "return 0;\n";
constexpr char kDecisionLua[] =
    "return function(own, ally, enemy) if own > enemy * 2 then return 2 end "
    "if own + ally > enemy then return 1 end return 0 end";
int32_t DecisionReference(int32_t own, int32_t ally, int32_t enemy) {
  return own > enemy * 2 ? 2 : own + ally > enemy ? 1 : 0;
}
int64_t DecisionExpected() {
  int64_t sum = 0;
  for (int32_t k = 0; k < kDecisionCalls; ++k) sum += DecisionReference(k % 13, k % 5, k % 11);
  return sum;
}

// `ownBuffer`: the code is run from a buffer of the caller's, not from the
// compiled block, so every call verifies and prepares it again (as every
// call did before compiled blocks kept their prepared form).
void RunDecisionScript(benchmark::State& state, bool ownBuffer) {
  Host();
  uint32_t size = 0;
  uint8_t* compiled = CompileScriptText(kDecisionSource, "int, int own, int ally, int enemy", &size);
  if (!compiled) {
    state.SkipWithError("the program does not compile");
    return;
  }
  std::vector<uint8_t> buffer(compiled, compiled + size);
  const uint8_t* block = ownBuffer ? buffer.data() : compiled;
  // The result comes back through a reference, as the computer player's
  // result cells take it: here the argument area of a holder interpreter.
  std::vector<uint8_t> holderBlock(kScriptHeaderSize + 1, OP_END);
  ScriptCodeHeader hh;
  hh.paramCount = 1;
  hh.params[0] = kScriptInt | kScriptOutFlag;
  hh.argSize = hh.stackSize = 4;
  hh.codeSize = 1;
  WriteScriptHeader(holderBlock.data(), hh);
  ScriptInterpreter holder(holderBlock.data(), {ScriptArg::Int(0)});
  const int64_t expected = DecisionExpected();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t k = 0; k < kDecisionCalls; ++k) {
      const ScriptArg args[4] = {ScriptArg::Ref(ScriptRef{holder.GetStackHandle(), 0}), ScriptArg::Int(k % 13),
                                 ScriptArg::Int(k % 5), ScriptArg::Int(k % 11)};
      // As the computer player's RunBlock runs its scripts: to completion,
      // with the player's number as the context.
      const ScriptCompletion run = RunScriptToCompletion(block, args, 4, "1");
      if (run.status != kScriptFinished) {
        state.SkipWithError("the decision script did not finish");
        break;
      }
      int32_t r = 0;
      holder.GetOutParam(1, &r, sizeof r);
      sum += r;
    }
    if (sum != expected) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  FreeCompiledScript(compiled);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDecisionCalls);
}

void BM_Decision_Script(benchmark::State& state) { RunDecisionScript(state, false); }
void BM_Decision_Script_PreparedPerCall(benchmark::State& state) { RunDecisionScript(state, true); }

void BM_Decision_LuaPcall(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kDecisionLua) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_call(L, 0, 1);
  const int64_t expected = DecisionExpected();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t k = 0; k < kDecisionCalls; ++k) {
      lua_pushvalue(L, -1);
      lua_pushinteger(L, k % 13);
      lua_pushinteger(L, k % 5);
      lua_pushinteger(L, k % 11);
      if (lua_pcall(L, 3, 1, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        break;
      }
      sum += lua_tointeger(L, -1);
      lua_pop(L, 1);
    }
    if (sum != expected) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDecisionCalls);
  lua_close(L);
}

const bool g_generalRegistered = [] {
  for (const General& g : Generals()) {
    const std::string name = std::string("BM_General_") + g.name;
    benchmark::RegisterBenchmark((name + "_Fused").c_str(), [&g](benchmark::State& s) { RunGeneralScript(s, g, true); });
    benchmark::RegisterBenchmark((name + "_Unfused").c_str(), [&g](benchmark::State& s) { RunGeneralScript(s, g, false); });
    benchmark::RegisterBenchmark((name + "_Lua54").c_str(), [&g](benchmark::State& s) { RunGeneralLua(s, g); });
    benchmark::RegisterBenchmark((name + "_LuaJitInterp").c_str(), [&g](benchmark::State& s) { RunGeneralLuaJit(s, g); });
  }
  return true;
}();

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
BENCHMARK(BM_Decision_Script);
BENCHMARK(BM_Decision_Script_PreparedPerCall);
BENCHMARK(BM_Decision_LuaPcall);

}  // namespace
