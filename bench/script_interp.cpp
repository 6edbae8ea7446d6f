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
//                native as an upvalue) and a numeric for over the count
//   LuaJitInterp LuaJIT 2.1 with its compiler off (as `luajit -joff`),
//                loaded at run time; skipped when the library is missing
// Items per second are loop iterations, comparable between the rows; the
// script rows also report the interpreter's instructions per second.
// Script_ShortRun: a new interpreter over the hand-written IntLoop for 10
// turns, as a game event runs a small script (no Lua counterpart).
//
// General programs, written as the game's own scripts are written (plain
// `x = x + 1`, if/else, Points, numbers joined into texts): each compiled
// from source and run with fusion on (General_*_Fused) and off
// (General_*_Unfused), against the same program in Lua 5.4 and LuaJIT's
// interpreter, written as a good Lua programmer writes it (locals, numeric
// for loops over a count, point records as tables made once and assigned
// field by field); every row checks its result against a C++ reference.
//   AddLoop    x = x + i; i = i + 1
//   AddLoop2   x = x + i * 3 (two operators per statement)
//   AddLoop3   x = x + i * 3 % 7 (three)
//   Collatz    nested loops with * / % and if/else
//   Points     Points built and their fields read
//   Formation  a formation's slots: Points built, turned by cases, added,
//              clamped, compared and their distances summed
//   Format     a text of numbers per turn ("unit 12 at 36,5"), its length summed
//   Append     t = t + "x", emptied at 200 characters
//   Joins      t = s + "ab" or s + "c" in turn (two result lengths)
//   Steering   the arithmetic of a squad's advance point (Point fields,
//              Len, * and /), with no native call
//   Conditions bool locals set from int compares, joined with && || and !
//   TextCompares a str set to one of three literals by cases, then compared
//              with == against literals in an if/else chain
//   NestedLoops a while loop in a while loop with continue and break
//   PointMath  Points built and subtracted, their fields squared and summed
//              against a radius
//   Branches   nested ifs over i % 7 and i % 3 counting three kinds, with
//              no native call
//   WhileSearch a while loop joined with && searching for a value whose
//              test is an expression of two operators, `(i + j) % 5 == 0`
//   TextConditions two str locals set by cases, compared with each other
//              and joined with && against literals (`a != "south" && b != "east"`)
//   ExprCompares compares of expressions of one operator each side, alone
//              and joined with && (`a * 2 > b + 3`)
//   SumCompares compares of expressions of two operators on a side,
//              joined with && (`a + b + c < 30 && (a - b) * 2 != c`)
//   Scoring    a score per item from remainders, an if/else chain of
//              compares joined with && and ||, a division by a constant
//              and the best score kept with its item
//   TextChanges a str set to one of three literals by cases, compared with
//              another str variable, which takes its value when they
//              differ (`last = cmd`)
//   TextPicks  a str set from one of two str variables or a literal by
//              cases, then tested as the shipped scripts test an order
//              (`cmd != "Attack" && cmd != "capture"`)
//   NumberTexts a literal joined with a number (`"u" + i % 5`) and compared
//              with a str variable and a literal
//   PointTexts a Point's fields joined into a text ("64,32"), compared with
//              the last text, which takes its value when they differ
//   TextWhile  a while loop whose test joins a text compare and an int
//              compare with && (`while (cmd != "idle" && j < 6)`), a str
//              set to a literal inside it and tested after it
//   TextLists  a list of names built into one text (`t = t + "," + name`,
//              `t = name` when StrLen(t) is 0), its length summed and the
//              text emptied past 48 characters
//   SignedFlags bool locals set from compares with negative bounds
//              (`x < -15`), joined with && || ! ^ and parentheses, and a
//              test of an operator's result (`(x + y) % 3 == 0`)
//   LongStatements statements of seven int operators each
//              (`d = (a * c + b * i - c / 3) % 1009 + (i - c) * 2`)
//   EndlessFor a for loop with no condition, left by a return inside it,
//              and two remainders tested with || (`i % 3 == 0 || i % 5 == 0`)
//   ScriptCall a native that runs another compiled script to completion
//              per turn, as the computer player's natives run its decision
//              scripts: the shipped runner (AIGetArmyNeed) finds
//              GetArmyNeed.vs by name for the player and runs it, its
//              result through a reference to the run's int cell; against a
//              call of a Lua local function doing the same work
//   PointSets  two Points moved field by field with Set (`a.Set(a.x + i % 5,
//              a.y + i % 3)`), their fields compared and summed
//   StanceCall as ScriptCall, a decision script of four int arguments and
//              a chain of ifs (UnitStance.vs) run per turn by a native
//   RangeCall  as ScriptCall, a script taking two points and an int
//              (InRange.vs: a distance against a range), the native's
//              arguments a Point built per turn and a leader's Point
//   SlotCall   as ScriptCall, a script taking a point and two ints
//              (SlotPoint.vs: a formation slot's offset turned by a
//              direction's cases, added to the leader and clamped)
//   SendSquad  the computer player's data/ai/AIOSendSquad.vs as it is
//              written (its squad list and zone, parameters there, made by
//              the program): a list of 500 squads walked with Rewind/Cur/Next,
//              each squad's leader, hero test and health, its position,
//              the advance point, the nearest foe of a query and SetCmd,
//              all natives and object methods
//   Settlements the settlement pass of data/ai/Main.vs as it is written
//              over 500 settlements: IdxToSet, IsValid, IsEnemy,
//              IsIndependent, IsOwn, IsAlly, the economy script, the water
//              area and ship needs; AIIRun, which starts another script,
//              is a native of the same signature that starts nothing
// SendSquad and Settlements call the natives of a small deterministic world
// registered here (below), the same C functions for Lua 5.4 and LuaJIT
// through a binding as such a game writes one (userdata objects with method
// tables, points as two numbers x, y); besides the result, the natives
// with an effect (orders, economy
// scripts, ship needs, AIIRun) fold their arguments into a tally that must
// equal the reference's. Every row makes one run before the timing.
// Decision_*: a short decision script (three int arguments, a few
// compares) called 10,000 times from C++ as the computer player calls its
// scripts (RunScriptToCompletion over the compiled block, with the player
// as the context), against lua_pcall of a loaded Lua function;
// Decision_Script_PreparedPerCall runs it from a buffer of its own, so that
// every call verifies and prepares the code again.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "ai/ai_profiles.h"
#include "ai/ai_runners.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_assembler.h"
#include "script/script_compiler.h"
#include "script/script_fusion.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "script/script_test_natives.h"

namespace {

constexpr int32_t kIterations = 100000;
using A = ScriptAssembler;

namespace world {
int32_t RegisterWorld(ScriptHost* h);
extern const char kArmyNeedScript[];
extern const char kArmyNeedSignature[];
extern const char kUnitStanceScript[], kUnitStanceSignature[], kInRangeScript[], kInRangeSignature[],
    kSlotPointScript[], kSlotPointSignature[];
}

ScriptHost* Host() {
  static ScriptHost* host = [] {
    ResetHandles();
    static const ScriptRegistration routines[] = {script_test::RegisterTestNatives, world::RegisterWorld};
    InitScriptHost(routines, 2, nullptr);
    // The computer player's decision script, registered where the game
    // compiles it (the shared folder), for the runner to find by name.
    g_scriptRegistry = new CompiledScriptRegistry();
    g_scriptRegistry->CompileAndRegisterScript("data/ai/GetArmyNeed.vs", world::kArmyNeedScript,
                                               world::kArmyNeedSignature, false);
    struct Decision {
      const char* path;
      const char* text;
      const char* signature;
    };
    for (const Decision& d : {Decision{"data/ai/UnitStance.vs", world::kUnitStanceScript, world::kUnitStanceSignature},
                              Decision{"data/ai/InRange.vs", world::kInRangeScript, world::kInRangeSignature},
                              Decision{"data/ai/SlotPoint.vs", world::kSlotPointScript, world::kSlotPointSignature}}) {
      g_scriptRegistry->CompileAndRegisterScript(d.path, d.text, d.signature, false);
    }
    g_scriptRegistry->PrepareScripts();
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
    "return function(n) local x = 0 for i = 0, n - 1 do x = x + i end return x end";
constexpr char kLuaNativeCall[] =
    "local twice = twice return function(n) local x = 0 for i = 0, n - 1 do x = twice(i) end return x end";
constexpr char kLuaStrConcat[] =
    "return function(n) local s, t = 'abcdefghijklmnopqrstuvwxyz012345', '' "
    "for i = 1, n do t = s .. 'x' end return n end";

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
  // What the general programs and the game's natives use besides.
  ptrdiff_t (*tointeger)(State*, int) = nullptr;
  void (*pushboolean)(State*, int) = nullptr;
  void* (*touserdata)(State*, int) = nullptr;
  int (*type)(State*, int) = nullptr;
  void (*rawgeti)(State*, int, int) = nullptr;
  void (*rawseti)(State*, int, int) = nullptr;
  void* (*newuserdata)(State*, size_t) = nullptr;
  int (*setmetatable)(State*, int) = nullptr;
  void (*createtable)(State*, int, int) = nullptr;
  void (*getfield)(State*, int, const char*) = nullptr;
  int (*gettop)(State*) = nullptr;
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
           get(&j.setmode, "luaJIT_setmode") && get(&j.close, "lua_close") &&
           get(&j.tointeger, "lua_tointeger") && get(&j.pushboolean, "lua_pushboolean") &&
           get(&j.touserdata, "lua_touserdata") && get(&j.type, "lua_type") && get(&j.rawgeti, "lua_rawgeti") &&
           get(&j.rawseti, "lua_rawseti") && get(&j.newuserdata, "lua_newuserdata") &&
           get(&j.setmetatable, "lua_setmetatable") && get(&j.createtable, "lua_createtable") &&
           get(&j.getfield, "lua_getfield") && get(&j.gettop, "lua_gettop");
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
  // The result for n, computed in C++; a program that calls the world's
  // natives records their effects into the world's tally as it goes.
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

// ---- The game's side of the shipped loops ----
//
// SendSquad and Settlements run the computer player's own loops with the
// natives and object methods they call. Here those natives answer from a
// small deterministic world derived from the object's index (no game is
// loaded), the same world for the script host, Lua 5.4 and LuaJIT: what
// differs between the rows is only the language and its way of calling
// natives. Natives with an effect in the game (orders, economy scripts, ship
// needs, the scripts AIIRun would start) fold their arguments into a tally,
// which every row must leave equal to its C++ reference's.

namespace world {

constexpr int32_t kMe = 2;             // the computer player's number
constexpr int32_t kAlly = 3;           // the one player in cease fire with it
constexpr int32_t kIndependent = 15;   // the owner of independent settlements
constexpr int32_t kNoOwner = 0;
constexpr int32_t kSSMove = 4, kSSAttack = 3, kZzGather = 20;  // SS_MOVE, SS_ATTACK, ai_zzGather
constexpr ScriptPoint kHall{5000, 5000};  // the attacked settlement's central building

uint32_t g_tally = 0;
int32_t g_settlementCount = 0;  // MaxSetIdx()
void Record(uint32_t v) { g_tally = g_tally * 31u + v; }

// Settlement i: missing every 13th; owners in turn players 1-6, the
// independents and nobody.
bool SetValid(int32_t i) { return i >= 0 && i % 13 != 12; }
int32_t SetPlayer(int32_t i) {
  if (!SetValid(i)) return kNoOwner;
  const int32_t o = i % 8;
  return o < 6 ? o + 1 : o == 6 ? kIndependent : kNoOwner;
}
bool SetIsOwn(int32_t i, int32_t p) { return SetPlayer(i) != kNoOwner && SetPlayer(i) == p; }
bool SetIsAlly(int32_t i, int32_t p) { return SetIsOwn(i, p) || (p == kMe && SetPlayer(i) == kAlly); }
bool SetIsEnemy(int32_t i, int32_t p) { return SetPlayer(i) != kNoOwner && !SetIsAlly(i, p); }
bool SetIsIndependent(int32_t i) { return SetPlayer(i) == kIndependent; }
int32_t SetWantedEconomy(int32_t i, int32_t p) { return i < 0 ? 0 : (i + p) % 3 + 1; }
int32_t SetRunningEconomy(int32_t i) { return i < 0 || i % 5 == 0 ? 0 : i % 3 + 1; }
int32_t SetWaterLsa(int32_t i) { return i >= 0 && i % 4 == 1 ? i % 9 + 1 : 0; }
int32_t ShipNeeds(int32_t p, int32_t lsa) { return (lsa + p) % 3; }
// A script the computer player would start (AIIRun): here only recorded.
int32_t RunTactic(int32_t p, uint32_t nameLength, int32_t i) {
  Record(static_cast<uint32_t>(p) + nameLength * 131u + static_cast<uint32_t>(i) * 17u);
  return 0;
}
void RunEconomyScript(int32_t i, int32_t es) { Record(static_cast<uint32_t>(i) * 17u + static_cast<uint32_t>(es)); }
void ClrShipNeeds(int32_t p, int32_t lsa) { Record(static_cast<uint32_t>(p) + static_cast<uint32_t>(lsa) * 17u); }

// Squad i (of the list of squads sent into the zone of settlement 3, which
// is an enemy's): every tenth without a leader; every fourth leader a hero.
int32_t SquadLeader(int32_t i) { return i % 10 == 9 ? -1 : i; }
ScriptPoint SquadPos(int32_t i) { return {i * 37 % 5000, i * 91 % 5000}; }
bool UnitIsHeirOf(int32_t u, const char* cls, size_t length) {
  return u >= 0 && u % 4 == 0 && length == 4 && std::memcmp(cls, "Hero", 4) == 0;
}
int32_t UnitHealth(int32_t u) { return u < 0 ? 0 : 20 + u * 13 % 81; }
int32_t UnitMaxHealth(int32_t u) { return u < 0 ? 0 : 100; }
ScriptPoint ObjPos(int32_t o) { return o < 0 ? ScriptPoint{} : ScriptPoint{kHall.x - o % 7, kHall.y}; }
constexpr int32_t kZoneSettlement = 3;  // player 4's
int32_t CentralBuilding(int32_t settlement) { return SetValid(settlement) ? 0 : -1; }
ScriptPoint ZoneCenter() { return {1000, 1000}; }
ScriptPoint ZoneDestPoint(int32_t u) { return {u % 1000, 2000}; }
// The enemy soldier nearest to a point, of the query of one class and
// player; and its distance to a point.
int32_t NearestFoe(int32_t query, ScriptPoint from) {
  return query < 0 || (from.x + from.y) % 3 == 0 ? -1 : (from.x * 7 + from.y) % 4096;
}
int32_t FoeDistTo(int32_t foe, ScriptPoint to) {
  if (foe < 0) return 0;
  return std::abs(2500 + foe % 2500 - to.x) + std::abs(2500 + foe * 7 % 2500 - to.y);
}
int32_t QueryOf(uint32_t classLength, int32_t player) { return player * 64 + static_cast<int32_t>(classLength); }
void SetCmdPoint(int32_t sq, int32_t state, int32_t set, int32_t clr, uint32_t cmdLength, ScriptPoint pt) {
  Record(static_cast<uint32_t>(sq) + static_cast<uint32_t>(state * 7 + set * 3 + clr) + cmdLength * 131u +
         static_cast<uint32_t>(pt.x) * 17u + static_cast<uint32_t>(pt.y));
}
void SetCmdObj(int32_t sq, int32_t state, int32_t set, int32_t clr, uint32_t cmdLength, int32_t obj) {
  Record(static_cast<uint32_t>(sq) + static_cast<uint32_t>(state * 7 + set * 3 + clr) + cmdLength * 131u +
         static_cast<uint32_t>(obj) * 19u);
}

// The C++ references: the two loops written directly over the world.
int32_t SettlementsReference(int32_t) {
  const int32_t me = kMe, n = g_settlementCount;
  int32_t owned = 0, targets = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!SetValid(i)) continue;
    if (SetIsEnemy(i, me) && !SetIsIndependent(i)) ++targets;
    if (!SetIsOwn(i, me) && !SetIsAlly(i, me)) RunTactic(me, 11, i);
    if (SetIsOwn(i, me)) {
      ++owned;
      RunTactic(me, 12, i);
      const int32_t es = SetWantedEconomy(i, me);
      if (es != SetRunningEconomy(i)) RunEconomyScript(i, es);
      const int32_t lsa = SetWaterLsa(i);
      if (lsa != 0 && ShipNeeds(me, lsa) > 0) ClrShipNeeds(me, lsa);
    }
  }
  return static_cast<int32_t>(static_cast<uint32_t>(owned) * 65536u + static_cast<uint32_t>(targets));
}

int32_t SendSquadReference(int32_t n) {
  const ScriptPoint at = ObjPos(CentralBuilding(kZoneSettlement));
  const int32_t state = kSSAttack;
  int32_t len = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t leader = SquadLeader(i);
    const bool resting =
        leader >= 0 && UnitIsHeirOf(leader, "Hero", 4) && UnitHealth(leader) * 3 < UnitMaxHealth(leader) * 2;
    if (resting) continue;
    const ScriptPoint from = SquadPos(i);
    const int32_t dx = at.x - from.x, dy = at.y - from.y;
    len = FloorSqrt(int64_t(dx) * dx + int64_t(dy) * dy);
    if (len > 2500) {
      SetCmdPoint(i, state, 0, 0, 7, {at.x - dx * 1500 / len, at.y - dy * 1500 / len});
    } else {
      const int32_t foe = NearestFoe(QueryOf(8, SetPlayer(kZoneSettlement)), from);
      if (foe >= 0 && FoeDistTo(foe, at) < 2500) {
        SetCmdObj(i, state, 0, 0, 6, foe);
      } else if (len > 400) {
        SetCmdPoint(i, state, 0, 0, 7, {at.x - dx * 300 / len, at.y - dy * 300 / len});
      }
    }
  }
  return len;
}

// ---- A script that runs another script ----
//
// The computer player's natives run its decision scripts to completion
// (GetArmyNeed.vs here, as it is written), each call passing the script's
// arguments and a reference to a result cell that the script's return
// stores through; the native then reads the cell.
constexpr char kArmyNeedSignature[] = "int, int g, int idPlayer, int bMin, int own, int ally, int enemy";
constexpr char kArmyNeedScript[] =
    "int need;\n"
    "if (bMin != 0) {\n"
    "  need = enemy * 3 / 4 - ally;\n"
    "  if (need < 10) {\n"
    "    need = 10;\n"
    "  }\n"
    "  return need;\n"
    "}\n"
    "return enemy * 2 + 200;\n";
int32_t ArmyNeed(int32_t bMin, int32_t ally, int32_t enemy) {
  if (bMin == 0) return enemy * 2 + 200;
  return std::max(enemy * 3 / 4 - ally, 10);
}
int32_t ScriptCallReference(int32_t n) {
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += ArmyNeed(i % 2, i % 5, i % 11);
  return sum;
}

// As the computer player's zone natives (AIZoneMinNeed, AIZoneMaxNeed) run
// their decision script: the shipped runner finds GetArmyNeed.vs for the
// player by name and runs it to completion, its result through the run's
// own int cell.
int32_t ArmyNeedNative(ScriptStack* s, const uint8_t*) {
  const int32_t enemy = s->PopInt();
  const int32_t ally = s->PopInt();
  const int32_t own = s->PopInt();
  const int32_t flag = s->PopInt();
  const int32_t player = s->PopInt();
  const int32_t g = s->PopInt();
  s->PushInt(player >= 1 && player <= 16
                 ? AIGetArmyNeed(static_cast<uint16_t>(g), player - 1, flag, own, ally, enemy)
                 : 0);
  return 0;
}

// Decision scripts of int and point arguments, run per item as the
// computer player's runners run theirs: the script found by name for the
// player through a site of its own, run to completion with the player as
// the context, its result through the run's int cell.
constexpr char kUnitStanceSignature[] = "int, int hp, int maxhp, int foes, int allies";
constexpr char kUnitStanceScript[] =
    "if (hp * 3 < maxhp) {\n"
    "  return 0;\n"
    "}\n"
    "if (foes > allies * 2) {\n"
    "  return 1;\n"
    "}\n"
    "if (foes == 0) {\n"
    "  return 3;\n"
    "}\n"
    "return 2;\n";
int32_t UnitStance(int32_t hp, int32_t maxhp, int32_t foes, int32_t allies) {
  return hp * 3 < maxhp ? 0 : foes > allies * 2 ? 1 : foes == 0 ? 3 : 2;
}
constexpr char kInRangeSignature[] = "int, point from, point to, int range";
constexpr char kInRangeScript[] =
    "int d;\n"
    "d = Dist(from, to);\n"
    "if (d > range) {\n"
    "  return 0;\n"
    "}\n"
    "return range - d;\n";
int32_t InRange(ScriptPoint from, ScriptPoint to, int32_t range) {
  const int32_t d = FloorSqrt(int64_t(from.x - to.x) * (from.x - to.x) + int64_t(from.y - to.y) * (from.y - to.y));
  return d > range ? 0 : range - d;
}
constexpr char kSlotPointSignature[] = "int, point lead, int slot, int dir";
constexpr char kSlotPointScript[] =
    "point off, p;\n"
    "off = Point(slot % 3 * 40 - 40, slot / 3 * 40);\n"
    "if (dir == 1) {\n"
    "  off = Point(-off.y, off.x);\n"
    "} else if (dir == 2) {\n"
    "  off = Point(-off.x, -off.y);\n"
    "} else if (dir == 3) {\n"
    "  off = Point(off.y, -off.x);\n"
    "}\n"
    "p = lead + off;\n"
    "if (p.x < 0) {\n"
    "  p = Point(0, p.y);\n"
    "}\n"
    "if (p.y < 0) {\n"
    "  p = Point(p.x, 0);\n"
    "}\n"
    "return p.x * 4096 + p.y;\n";
int32_t SlotPoint(ScriptPoint lead, int32_t slot, int32_t dir) {
  int32_t ox = slot % 3 * 40 - 40, oy = slot / 3 * 40;
  const int32_t t = ox;
  if (dir == 1) { ox = -oy; oy = t; } else if (dir == 2) { ox = -ox; oy = -oy; } else if (dir == 3) { ox = oy; oy = -t; }
  return std::max(lead.x + ox, 0) * 4096 + std::max(lead.y + oy, 0);
}
constexpr int32_t kRunnerPlayer = 1;  // the player whose scripts the runners find
int32_t RunDecision(AIScriptSite& site, const ScriptArg* args, uint32_t count) {
  int32_t result = 0;
  if (const CompiledScriptEntry* entry = site.Find(kRunnerPlayer)) {
    RunScriptToCompletion(entry->block, args, count, "1", &result);
  }
  return result;
}
AIScriptSite g_unitStanceSite("UnitStance.vs");
AIScriptSite g_inRangeSite("InRange.vs");
AIScriptSite g_slotPointSite("SlotPoint.vs");
int32_t UnitStanceNative(ScriptStack* s, const uint8_t*) {
  int32_t ints[4];
  for (int32_t k = 4; k-- > 0;) ints[k] = s->PopInt();
  int32_t result = 0;
  if (const CompiledScriptEntry* entry = g_unitStanceSite.Find(kRunnerPlayer)) {
    RunIntScriptToCompletion(entry->block, ints, 4, "1", &result);
  }
  s->PushInt(result);
  return 0;
}
int32_t InRangeNative(ScriptStack* s, const uint8_t*) {
  const int32_t range = s->PopInt();
  const ScriptPoint to = s->PopPoint();
  const ScriptPoint from = s->PopPoint();
  const ScriptArg args[3] = {ScriptArg::Point(from.x, from.y), ScriptArg::Point(to.x, to.y), ScriptArg::Int(range)};
  s->PushInt(RunDecision(g_inRangeSite, args, 3));
  return 0;
}
int32_t SlotPointNative(ScriptStack* s, const uint8_t*) {
  const int32_t dir = s->PopInt();
  const int32_t slot = s->PopInt();
  const ScriptPoint lead = s->PopPoint();
  const ScriptArg args[3] = {ScriptArg::Point(lead.x, lead.y), ScriptArg::Int(slot), ScriptArg::Int(dir)};
  s->PushInt(RunDecision(g_slotPointSite, args, 3));
  return 0;
}

// ---- The script host's natives ----

// Objects are 6-byte references; the index rides in the offset, a missing
// object is the null handle. No native resolves them.
constexpr uint16_t kObjHandle = 1;
enum : uint16_t { kTypeObj = 20, kTypeUnit = 21, kTypeBuilding = 22, kTypeSettlement = 27, kTypeQuery = 32,
                  kTypeSquadList = 40, kTypeSquad = 41, kTypeGAIKA = 42 };

int32_t PopObj(ScriptStack* s) {
  const ScriptRef r = s->PopRef();
  return r.handle == kScriptNullHandle ? -1 : r.offset;
}
void PushObj(ScriptStack* s, int32_t index) {
  s->PushRef(index < 0 ? ScriptRef{} : ScriptRef{kObjHandle, index});
}
// A str argument popped: its text and length (what the stubs fold into the
// tally); the stack's reference is released when it goes.
struct PoppedText {
  explicit PoppedText(ScriptStack* s) : id(s->PopStr()) {}
  ~PoppedText() { ReleaseScriptString(id); }
  PoppedText(const PoppedText&) = delete;
  PoppedText& operator=(const PoppedText&) = delete;
  const char* Text() const {
    const char* t = ScriptStringText(id);
    return t ? t : "";
  }
  uint32_t Length() const { return ScriptStringLength(id); }
  ScriptStringId id;
};

struct SquadListState {
  int32_t count = 0, cursor = 0;
};
SquadListState g_list;  // the one list (SquadList value 1)

int32_t ObjAssign(ScriptStack* s, const uint8_t*) {
  const ScriptRef value = s->PopRef();
  uint8_t* p = s->Resolve(s->PopRef(), kScriptRefSize);
  if (p) StoreRef(p, value);
  return 0;
}
int32_t AIGetPlayer(ScriptStack* s, const uint8_t*) {
  s->PushInt(kMe);
  return 0;
}
int32_t AIVar(ScriptStack* s, const uint8_t*) {
  s->Drop(8);  // player, variable: no attack gathers
  s->PushInt(0);
  return 0;
}
int32_t MaxSetIdx(ScriptStack* s, const uint8_t*) {
  s->PushInt(g_settlementCount);
  return 0;
}
int32_t IdxToSet(ScriptStack* s, const uint8_t*) {
  const int32_t i = s->PopInt();
  PushObj(s, i >= 0 && i < g_settlementCount && SetValid(i) ? i : -1);
  return 0;
}
int32_t IsValid(ScriptStack* s, const uint8_t*) {
  s->PushBool(PopObj(s) >= 0);
  return 0;
}
template <bool (*Test)(int32_t, int32_t)>
int32_t SetRelation(ScriptStack* s, const uint8_t*) {
  const int32_t p = s->PopInt();
  s->PushBool(Test(PopObj(s), p));
  return 0;
}
int32_t IsIndependent(ScriptStack* s, const uint8_t*) {
  s->PushBool(SetIsIndependent(PopObj(s)));
  return 0;
}
int32_t GetEconomyScript(ScriptStack* s, const uint8_t*) {
  const int32_t p = s->PopInt();
  s->PushInt(SetWantedEconomy(PopObj(s), p));
  return 0;
}
int32_t EconomyScript(ScriptStack* s, const uint8_t*) {
  s->PushInt(SetRunningEconomy(PopObj(s)));
  return 0;
}
int32_t RunEconomyScriptNative(ScriptStack* s, const uint8_t*) {
  const int32_t es = s->PopInt();
  RunEconomyScript(PopObj(s), es);
  return 0;
}
int32_t WaterLsa(ScriptStack* s, const uint8_t*) {
  s->PushInt(SetWaterLsa(PopObj(s)));
  return 0;
}
int32_t SettlementPlayer(ScriptStack* s, const uint8_t*) {
  s->PushInt(SetPlayer(PopObj(s)));
  return 0;
}
int32_t GetCentralBuilding(ScriptStack* s, const uint8_t*) {
  PushObj(s, CentralBuilding(PopObj(s)));
  return 0;
}
int32_t AIIRun(ScriptStack* s, const uint8_t*) {
  const int32_t i = s->PopInt();
  const PoppedText name(s);
  s->PushInt(RunTactic(s->PopInt(), name.Length(), i));
  return 0;
}
int32_t ShipNeedsNative(ScriptStack* s, const uint8_t*) {
  const int32_t lsa = s->PopInt();
  s->PushInt(ShipNeeds(s->PopInt(), lsa));
  return 0;
}
int32_t ClrShipNeedsNative(ScriptStack* s, const uint8_t*) {
  const int32_t lsa = s->PopInt();
  ClrShipNeeds(s->PopInt(), lsa);
  return 0;
}
int32_t Squads(ScriptStack* s, const uint8_t*) {
  g_list = {s->PopInt(), 0};
  s->PushInt(1);
  return 0;
}
int32_t ListRewind(ScriptStack* s, const uint8_t*) {
  s->Drop(4);
  g_list.cursor = 0;
  s->PushBool(g_list.count > 0);
  return 0;
}
int32_t ListNext(ScriptStack* s, const uint8_t*) {
  s->Drop(4);
  s->PushBool(++g_list.cursor < g_list.count);
  return 0;
}
int32_t ListCur(ScriptStack* s, const uint8_t*) {
  s->Drop(4);
  s->PushInt(g_list.cursor < g_list.count ? g_list.cursor : -1);
  return 0;
}
int32_t GetGAIKA(ScriptStack*, const uint8_t*) { return 0; }  // the zone number is the GAIKA value
int32_t ZoneSettlement(ScriptStack* s, const uint8_t*) {
  s->Drop(4);
  PushObj(s, kZoneSettlement);
  return 0;
}
int32_t ZoneDestPointNative(ScriptStack* s, const uint8_t*) {
  const int32_t u = PopObj(s);
  s->Drop(4);
  s->PushPoint(ZoneDestPoint(u));
  return 0;
}
int32_t ZoneCenterNative(ScriptStack* s, const uint8_t*) {
  s->Drop(4);
  s->PushPoint(ZoneCenter());
  return 0;
}
int32_t SquadLeaderNative(ScriptStack* s, const uint8_t*) {
  PushObj(s, SquadLeader(s->PopInt()));
  return 0;
}
int32_t SquadPosNative(ScriptStack* s, const uint8_t*) {
  s->PushPoint(SquadPos(s->PopInt()));
  return 0;
}
int32_t SetCmdPointNative(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  const PoppedText cmd(s);
  const int32_t clr = s->PopInt(), set = s->PopInt(), state = s->PopInt();
  SetCmdPoint(s->PopInt(), state, set, clr, cmd.Length(), pt);
  return 0;
}
int32_t SetCmdObjNative(ScriptStack* s, const uint8_t*) {
  const int32_t obj = PopObj(s);
  const PoppedText cmd(s);
  const int32_t clr = s->PopInt(), set = s->PopInt(), state = s->PopInt();
  SetCmdObj(s->PopInt(), state, set, clr, cmd.Length(), obj);
  return 0;
}
int32_t IsHeirOf(ScriptStack* s, const uint8_t*) {
  const PoppedText cls(s);
  s->PushBool(UnitIsHeirOf(PopObj(s), cls.Text(), cls.Length()));
  return 0;
}
int32_t Health(ScriptStack* s, const uint8_t*) {
  s->PushInt(UnitHealth(PopObj(s)));
  return 0;
}
int32_t MaxHealth(ScriptStack* s, const uint8_t*) {
  s->PushInt(UnitMaxHealth(PopObj(s)));
  return 0;
}
int32_t Pos(ScriptStack* s, const uint8_t*) {
  s->PushPoint(ObjPos(PopObj(s)));
  return 0;
}
int32_t DistTo(ScriptStack* s, const uint8_t*) {
  const ScriptPoint to = s->PopPoint();
  s->PushInt(FoeDistTo(PopObj(s), to));
  return 0;
}
int32_t ClassPlayerObjs(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const PoppedText cls(s);
  PushObj(s, QueryOf(cls.Length(), player));
  return 0;
}
int32_t NearestObj(ScriptStack* s, const uint8_t*) {
  const ScriptPoint from = s->PopPoint();
  PushObj(s, NearestFoe(PopObj(s), from));
  return 0;
}

// Registered after the test natives: the object types with the game's ids
// (all 6-byte references here; Squad, GAIKA and SquadList are ints, as the
// computer player registers them) and the natives of the two loops under
// the game's names.
int32_t RegisterWorld(ScriptHost* h) {
  const ScriptTypeRecord* intType = h->Type(kScriptInt);
  for (const auto& [name, id] : {std::pair{"Unit", kTypeUnit}, std::pair{"Building", kTypeBuilding},
                                 std::pair{"Settlement", kTypeSettlement}, std::pair{"Query", kTypeQuery}}) {
    h->RegisterType(name, id, 6, ScriptRefDefault, ScriptRefCopy, ScriptRefDestroy, nullptr, nullptr);
    h->SetTypeBase(id, kTypeObj);
  }
  for (const auto& [name, id] : {std::pair{"SquadList", kTypeSquadList}, std::pair{"Squad", kTypeSquad},
                                 std::pair{"GAIKA", kTypeGAIKA}}) {
    h->RegisterType(name, id, 4, h->Handler(intType->defaultConstruct).fn, h->Handler(intType->copyConstruct).fn,
                    h->Handler(intType->destroy).fn, h->Handler(intType->popTest).fn, nullptr);
    h->SetTypeBase(id, kScriptInt);
  }
  const uint16_t I = kScriptInt, B = kScriptBool, P = kScriptPoint, S = kScriptStr, V = kScriptVoid;
  const uint16_t O = kTypeObj, U = kTypeUnit, St = kTypeSettlement, Q = kTypeQuery;
  h->RegisterFunction(ObjAssign, "=", V, {static_cast<uint16_t>(O | kScriptRefFlag), O});
  h->RegisterFunction(AIGetPlayer, "AIGetPlayer", I, {});
  h->RegisterFunction(AIVar, "AIVar", I, {I, I});
  h->RegisterFunction(MaxSetIdx, "MaxSetIdx", I, {});
  h->RegisterFunction(IdxToSet, "IdxToSet", St, {I});
  h->RegisterFunction(IsValid, "Obj::IsValid", B, {O});
  h->RegisterFunction(SetRelation<SetIsEnemy>, "Settlement::IsEnemy", B, {St, I});
  h->RegisterFunction(SetRelation<SetIsOwn>, "Settlement::IsOwn", B, {St, I});
  h->RegisterFunction(SetRelation<SetIsAlly>, "Settlement::IsAlly", B, {St, I});
  h->RegisterFunction(IsIndependent, "Settlement::IsIndependent", B, {St});
  h->RegisterFunction(GetEconomyScript, "Settlement::GetEconomyScript", I, {St, I});
  h->RegisterFunction(EconomyScript, "Settlement::EconomyScript", I, {St});
  h->RegisterFunction(RunEconomyScriptNative, "Settlement::RunEconomyScript", V, {St, I});
  h->RegisterFunction(WaterLsa, "Settlement::WaterLsa", I, {St});
  h->RegisterFunction(SettlementPlayer, "Settlement::player", I, {St});
  h->RegisterFunction(GetCentralBuilding, "Settlement::GetCentralBuilding", kTypeBuilding, {St});
  h->RegisterFunction(AIIRun, "AIIRun", I, {I, S, I});
  h->RegisterFunction(ShipNeedsNative, "ShipNeeds", I, {I, I});
  h->RegisterFunction(ClrShipNeedsNative, "ClrShipNeeds", V, {I, I});
  h->RegisterFunction(Squads, "Squads", kTypeSquadList, {I});
  h->RegisterFunction(ListRewind, "SquadList::Rewind", B, {kTypeSquadList});
  h->RegisterFunction(ListNext, "SquadList::Next", B, {kTypeSquadList});
  h->RegisterFunction(ListCur, "SquadList::Cur", kTypeSquad, {kTypeSquadList});
  h->RegisterFunction(GetGAIKA, "GetGAIKA", kTypeGAIKA, {I});
  h->RegisterFunction(ZoneSettlement, "GAIKA::settlement", St, {kTypeGAIKA});
  h->RegisterFunction(ZoneDestPointNative, "GAIKA::GetDestPoint", P, {kTypeGAIKA, U});
  h->RegisterFunction(ZoneCenterNative, "GAIKA::Center", P, {kTypeGAIKA});
  h->RegisterFunction(SquadLeaderNative, "Squad::Leader", U, {kTypeSquad});
  h->RegisterFunction(SquadPosNative, "Squad::pos", P, {kTypeSquad});
  h->RegisterFunction(SetCmdPointNative, "Squad::SetCmd", V, {kTypeSquad, I, I, I, S, P});
  h->RegisterFunction(SetCmdObjNative, "Squad::SetCmd", V, {kTypeSquad, I, I, I, S, O});
  h->RegisterFunction(IsHeirOf, "Obj::IsHeirOf", B, {O, S});
  h->RegisterFunction(Health, "Obj::health", I, {O});
  h->RegisterFunction(MaxHealth, "Obj::maxhealth", I, {O});
  h->RegisterFunction(Pos, "Obj::pos", P, {O});
  h->RegisterFunction(DistTo, "Obj::DistTo", I, {O, P});
  h->RegisterFunction(ClassPlayerObjs, "ClassPlayerObjs", Q, {S, I});
  h->RegisterFunction(NearestObj, "Query::NearestObj", O, {Q, P});
  h->RegisterFunction(ArmyNeedNative, "AIGetArmyNeed", I, {I, I, I, I, I, I});
  h->RegisterFunction(UnitStanceNative, "AIUnitStance", I, {I, I, I, I});
  h->RegisterFunction(InRangeNative, "AIInRange", I, {P, P, I});
  h->RegisterFunction(SlotPointNative, "AISlotPoint", I, {P, I, I});
  h->RegisterConstant("SS_MOVE", kSSMove);
  h->RegisterConstant("SS_ATTACK", kSSAttack);
  h->RegisterConstant("ai_zzGather", kZzGather);
  return 0;
}

}  // namespace world

// ---- The same natives for Lua ----
//
// As a Lua binding of such a game gives them: every object kind is a full
// userdata holding the object's index, with a metatable whose __index table
// holds the kind's methods (C functions); one userdata per object, kept in a
// cache table of its kind (so that pushing an object allocates only once,
// and == compares objects), points are two numbers (x, y). `Api` is the C API
// of Lua 5.4 or of LuaJIT (opened at run time), so both run the same code.

struct Lua54Api {
  using State = lua_State;
  using CFunction = lua_CFunction;
  static int Up(int i) { return lua_upvalueindex(i); }
  static int64_t ToInt(State* L, int i) { return lua_tointeger(L, i); }
  static void PushInt(State* L, int64_t v) { lua_pushinteger(L, v); }
  static void PushBool(State* L, bool v) { lua_pushboolean(L, v); }
  static void* ToUser(State* L, int i) { return lua_touserdata(L, i); }
  static const char* ToText(State* L, int i, size_t* n) { return lua_tolstring(L, i, n); }
  static bool IsNumber(State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
  static bool RawGetIsNil(State* L, int t, int n) { return lua_rawgeti(L, t, n) == LUA_TNIL; }
  static void RawSetI(State* L, int t, int n) { lua_rawseti(L, t, n); }
  static void* NewUser(State* L, size_t n) { return lua_newuserdatauv(L, n, 0); }
  static void SetMeta(State* L, int i) { lua_setmetatable(L, i); }
  static void PushValue(State* L, int i) { lua_pushvalue(L, i); }
  static void Pop(State* L, int n) { lua_settop(L, -n - 1); }
  static void NewTable(State* L, int narr, int nrec) { lua_createtable(L, narr, nrec); }
  static void SetField(State* L, int i, const char* k) { lua_setfield(L, i, k); }
  static void PushClosure(State* L, CFunction f, int n) { lua_pushcclosure(L, f, n); }
  static void SetGlobal(State* L, const char* name) { lua_setglobal(L, name); }
  static int Top(State* L) { return lua_gettop(L); }
};

struct LuaJitApi {
  using State = void;
  using CFunction = LuaJit::CFunction;
  static int Up(int i) { return -10002 - i; }  // lua_upvalueindex in Lua 5.1
  static int64_t ToInt(State* L, int i) { return Jit().tointeger(L, i); }
  static void PushInt(State* L, int64_t v) { Jit().pushinteger(L, static_cast<ptrdiff_t>(v)); }
  static void PushBool(State* L, bool v) { Jit().pushboolean(L, v); }
  static void* ToUser(State* L, int i) { return Jit().touserdata(L, i); }
  static const char* ToText(State* L, int i, size_t* n) { return Jit().tolstring(L, i, n); }
  static bool IsNumber(State* L, int i) { return Jit().type(L, i) == 3; }  // LUA_TNUMBER
  static bool RawGetIsNil(State* L, int t, int n) {
    Jit().rawgeti(L, t, n);
    return Jit().type(L, -1) == 0;  // LUA_TNIL
  }
  static void RawSetI(State* L, int t, int n) { Jit().rawseti(L, t, n); }
  static void* NewUser(State* L, size_t n) { return Jit().newuserdata(L, n); }
  static void SetMeta(State* L, int i) { Jit().setmetatable(L, i); }
  static void PushValue(State* L, int i) { Jit().pushvalue(L, i); }
  static void Pop(State* L, int n) { Jit().settop(L, -n - 1); }
  static void NewTable(State* L, int narr, int nrec) { Jit().createtable(L, narr, nrec); }
  static void SetField(State* L, int i, const char* k) { Jit().setfield(L, i, k); }
  static void PushClosure(State* L, CFunction f, int n) { Jit().pushcclosure(L, f, n); }
  static void SetGlobal(State* L, const char* name) { Jit().setfield(L, -10002, name); }  // LUA_GLOBALSINDEX
  static int Top(State* L) { return Jit().gettop(L); }
};

namespace lua_world {

using namespace world;

// The object kinds, each with its cache and metatable.
enum Kind { kSettlement, kSquad, kUnit, kBuilding, kQuery, kObj, kZone, kList, kKindCount, kNone = -1 };

template <class Api>
int32_t Obj(typename Api::State* L, int i) {
  const auto* p = static_cast<const int32_t*>(Api::ToUser(L, i));
  return p ? *p : -1;
}
// Pushes the object `index` (-1: the missing one) of the kind whose cache
// and metatable are the function's upvalues 1 and 2.
template <class Api>
int PushObj(typename Api::State* L, int32_t index) {
  if (Api::RawGetIsNil(L, Api::Up(1), index + 2)) {
    Api::Pop(L, 1);
    *static_cast<int32_t*>(Api::NewUser(L, sizeof(int32_t))) = index;
    Api::PushValue(L, Api::Up(2));
    Api::SetMeta(L, -2);
    Api::PushValue(L, -1);
    Api::RawSetI(L, Api::Up(1), index + 2);
  }
  return 1;
}
// A point is two numbers, x then y, as arguments and as results: the
// binding makes no table for it, as the script host makes nothing for its
// 8-byte points.
template <class Api>
ScriptPoint ToPoint(typename Api::State* L, int i) {
  return ScriptPoint{static_cast<int32_t>(Api::ToInt(L, i)), static_cast<int32_t>(Api::ToInt(L, i + 1))};
}
template <class Api>
int PushPoint(typename Api::State* L, ScriptPoint p) {
  Api::PushInt(L, p.x);
  Api::PushInt(L, p.y);
  return 2;
}
template <class Api>
int32_t Int(typename Api::State* L, int i) {
  return static_cast<int32_t>(Api::ToInt(L, i));
}
template <class Api>
uint32_t TextLength(typename Api::State* L, int i) {
  size_t n = 0;
  Api::ToText(L, i, &n);
  return static_cast<uint32_t>(n);
}

#define DM_LUA_FN(name) template <class Api> int name(typename Api::State* L)
DM_LUA_FN(AIGetPlayer) { Api::PushInt(L, kMe); return 1; }
DM_LUA_FN(AIVar) { Api::PushInt(L, 0); return 1; }
DM_LUA_FN(MaxSetIdx) { Api::PushInt(L, g_settlementCount); return 1; }
DM_LUA_FN(IdxToSet) {
  const int32_t i = Int<Api>(L, 1);
  return PushObj<Api>(L, i >= 0 && i < g_settlementCount && SetValid(i) ? i : -1);
}
DM_LUA_FN(IsValid) { Api::PushBool(L, Obj<Api>(L, 1) >= 0); return 1; }
template <class Api, bool (*Test)(int32_t, int32_t)>
int SetRelation(typename Api::State* L) {
  Api::PushBool(L, Test(Obj<Api>(L, 1), Int<Api>(L, 2)));
  return 1;
}
DM_LUA_FN(IsIndependent) { Api::PushBool(L, SetIsIndependent(Obj<Api>(L, 1))); return 1; }
DM_LUA_FN(GetEconomyScript) { Api::PushInt(L, SetWantedEconomy(Obj<Api>(L, 1), Int<Api>(L, 2))); return 1; }
DM_LUA_FN(EconomyScript) { Api::PushInt(L, SetRunningEconomy(Obj<Api>(L, 1))); return 1; }
DM_LUA_FN(RunEconomyScriptFn) { RunEconomyScript(Obj<Api>(L, 1), Int<Api>(L, 2)); return 0; }
DM_LUA_FN(WaterLsa) { Api::PushInt(L, SetWaterLsa(Obj<Api>(L, 1))); return 1; }
DM_LUA_FN(SettlementPlayer) { Api::PushInt(L, SetPlayer(Obj<Api>(L, 1))); return 1; }
DM_LUA_FN(GetCentralBuilding) { return PushObj<Api>(L, CentralBuilding(Obj<Api>(L, 1))); }
DM_LUA_FN(AIIRun) { Api::PushInt(L, RunTactic(Int<Api>(L, 1), TextLength<Api>(L, 2), Int<Api>(L, 3))); return 1; }
DM_LUA_FN(ShipNeedsFn) { Api::PushInt(L, ShipNeeds(Int<Api>(L, 1), Int<Api>(L, 2))); return 1; }
DM_LUA_FN(ClrShipNeedsFn) { ClrShipNeeds(Int<Api>(L, 1), Int<Api>(L, 2)); return 0; }
// A squad list: a userdata of its own (count, cursor), made once per run.
DM_LUA_FN(Squads) {
  auto* list = static_cast<int32_t*>(Api::NewUser(L, 2 * sizeof(int32_t)));
  list[0] = Int<Api>(L, 1);
  list[1] = 0;
  Api::PushValue(L, Api::Up(1));
  Api::SetMeta(L, -2);
  return 1;
}
DM_LUA_FN(ListRewind) {
  auto* list = static_cast<int32_t*>(Api::ToUser(L, 1));
  list[1] = 0;
  Api::PushBool(L, list[0] > 0);
  return 1;
}
DM_LUA_FN(ListNext) {
  auto* list = static_cast<int32_t*>(Api::ToUser(L, 1));
  Api::PushBool(L, ++list[1] < list[0]);
  return 1;
}
DM_LUA_FN(ListCur) {
  const auto* list = static_cast<const int32_t*>(Api::ToUser(L, 1));
  return PushObj<Api>(L, list[1] < list[0] ? list[1] : -1);
}
DM_LUA_FN(GetGAIKA) { return PushObj<Api>(L, Int<Api>(L, 1)); }
DM_LUA_FN(ZoneSettlement) { return PushObj<Api>(L, kZoneSettlement); }
DM_LUA_FN(ZoneDestPointFn) { return PushPoint<Api>(L, ZoneDestPoint(Obj<Api>(L, 2))); }
DM_LUA_FN(ZoneCenterFn) { return PushPoint<Api>(L, ZoneCenter()); }
DM_LUA_FN(SquadLeaderFn) { return PushObj<Api>(L, SquadLeader(Obj<Api>(L, 1))); }
DM_LUA_FN(SquadPosFn) { return PushPoint<Api>(L, SquadPos(Obj<Api>(L, 1))); }
// Squad:SetCmd(state, set, clr, cmd, x, y or object).
DM_LUA_FN(SetCmd) {
  const int32_t sq = Obj<Api>(L, 1), state = Int<Api>(L, 2), set = Int<Api>(L, 3), clr = Int<Api>(L, 4);
  const uint32_t length = TextLength<Api>(L, 5);
  if (Api::IsNumber(L, 6)) {
    SetCmdPoint(sq, state, set, clr, length, ToPoint<Api>(L, 6));
  } else {
    SetCmdObj(sq, state, set, clr, length, Obj<Api>(L, 6));
  }
  return 0;
}
DM_LUA_FN(IsHeirOf) {
  size_t n = 0;
  const char* cls = Api::ToText(L, 2, &n);
  Api::PushBool(L, cls && UnitIsHeirOf(Obj<Api>(L, 1), cls, n));
  return 1;
}
DM_LUA_FN(Health) { Api::PushInt(L, UnitHealth(Obj<Api>(L, 1))); return 1; }
DM_LUA_FN(MaxHealth) { Api::PushInt(L, UnitMaxHealth(Obj<Api>(L, 1))); return 1; }
DM_LUA_FN(Pos) { return PushPoint<Api>(L, ObjPos(Obj<Api>(L, 1))); }
DM_LUA_FN(DistTo) { Api::PushInt(L, FoeDistTo(Obj<Api>(L, 1), ToPoint<Api>(L, 2))); return 1; }
DM_LUA_FN(ClassPlayerObjs) { return PushObj<Api>(L, QueryOf(TextLength<Api>(L, 1), Int<Api>(L, 2))); }
DM_LUA_FN(NearestObj) { return PushObj<Api>(L, NearestFoe(Obj<Api>(L, 1), ToPoint<Api>(L, 2))); }
#undef DM_LUA_FN

// A function of the binding: a global (kind kNone) or a method of a kind,
// and the kind of object it returns (kNone: none).
template <class Api>
struct Binding {
  Kind kind;
  const char* name;
  typename Api::CFunction fn;
  Kind returns;
};

template <class Api>
const std::vector<Binding<Api>>& Bindings() {
  static const std::vector<Binding<Api>> rows = {
      {kNone, "AIGetPlayer", AIGetPlayer<Api>, kNone},
      {kNone, "AIVar", AIVar<Api>, kNone},
      {kNone, "MaxSetIdx", MaxSetIdx<Api>, kNone},
      {kNone, "IdxToSet", IdxToSet<Api>, kSettlement},
      {kNone, "AIIRun", AIIRun<Api>, kNone},
      {kNone, "ShipNeeds", ShipNeedsFn<Api>, kNone},
      {kNone, "ClrShipNeeds", ClrShipNeedsFn<Api>, kNone},
      {kNone, "Squads", Squads<Api>, kList},
      {kNone, "GetGAIKA", GetGAIKA<Api>, kZone},
      {kNone, "ClassPlayerObjs", ClassPlayerObjs<Api>, kQuery},
      {kSettlement, "IsValid", IsValid<Api>, kNone},
      {kSettlement, "IsEnemy", SetRelation<Api, SetIsEnemy>, kNone},
      {kSettlement, "IsOwn", SetRelation<Api, SetIsOwn>, kNone},
      {kSettlement, "IsAlly", SetRelation<Api, SetIsAlly>, kNone},
      {kSettlement, "IsIndependent", IsIndependent<Api>, kNone},
      {kSettlement, "GetEconomyScript", GetEconomyScript<Api>, kNone},
      {kSettlement, "EconomyScript", EconomyScript<Api>, kNone},
      {kSettlement, "RunEconomyScript", RunEconomyScriptFn<Api>, kNone},
      {kSettlement, "WaterLsa", WaterLsa<Api>, kNone},
      {kSettlement, "player", SettlementPlayer<Api>, kNone},
      {kSettlement, "GetCentralBuilding", GetCentralBuilding<Api>, kBuilding},
      {kList, "Rewind", ListRewind<Api>, kNone},
      {kList, "Next", ListNext<Api>, kNone},
      {kList, "Cur", ListCur<Api>, kSquad},
      {kZone, "settlement", ZoneSettlement<Api>, kSettlement},
      {kZone, "GetDestPoint", ZoneDestPointFn<Api>, kNone},
      {kZone, "Center", ZoneCenterFn<Api>, kNone},
      {kSquad, "Leader", SquadLeaderFn<Api>, kUnit},
      {kSquad, "pos", SquadPosFn<Api>, kNone},
      {kSquad, "SetCmd", SetCmd<Api>, kNone},
      {kUnit, "IsValid", IsValid<Api>, kNone},
      {kUnit, "IsHeirOf", IsHeirOf<Api>, kNone},
      {kUnit, "health", Health<Api>, kNone},
      {kUnit, "maxhealth", MaxHealth<Api>, kNone},
      {kUnit, "pos", Pos<Api>, kNone},
      {kBuilding, "IsValid", IsValid<Api>, kNone},
      {kBuilding, "pos", Pos<Api>, kNone},
      {kObj, "IsValid", IsValid<Api>, kNone},
      {kObj, "DistTo", DistTo<Api>, kNone},
      {kObj, "pos", Pos<Api>, kNone},
      {kQuery, "NearestObj", NearestObj<Api>, kObj},
  };
  return rows;
}

// Installs the binding's globals and constants in a fresh state.
template <class Api>
void Install(typename Api::State* L) {
  const int base = Api::Top(L);
  auto cache = [&](int k) { return base + 1 + 3 * k; };
  auto meta = [&](int k) { return base + 2 + 3 * k; };
  auto methods = [&](int k) { return base + 3 + 3 * k; };
  for (int k = 0; k < kKindCount; ++k) {
    Api::NewTable(L, 0, 0);  // cache
    Api::NewTable(L, 0, 1);  // metatable
    Api::NewTable(L, 0, 8);  // methods
    Api::PushValue(L, -1);
    Api::SetField(L, -3, "__index");
  }
  for (const Binding<Api>& b : Bindings<Api>()) {
    int upvalues = 0;
    if (b.returns == kList) {
      Api::PushValue(L, meta(kList));
      upvalues = 1;
    } else if (b.returns != kNone) {
      Api::PushValue(L, cache(b.returns));
      Api::PushValue(L, meta(b.returns));
      upvalues = 2;
    }
    Api::PushClosure(L, b.fn, upvalues);
    if (b.kind == kNone) {
      Api::SetGlobal(L, b.name);
    } else {
      Api::SetField(L, methods(b.kind), b.name);
    }
  }
  for (const auto& [name, value] : {std::pair{"SS_MOVE", kSSMove}, std::pair{"SS_ATTACK", kSSAttack},
                                    std::pair{"ai_zzGather", kZzGather}}) {
    Api::PushInt(L, value);
    Api::SetGlobal(L, name);
  }
  Api::Pop(L, Api::Top(L) - base);
}

}  // namespace lua_world

// The two loops of the computer player's scripts as they are written
// (data/ai/AIOSendSquad.vs: the whole script, its squad list and zone made
// by the program; data/ai/Main.vs: the settlement pass), calling the natives
// above. `n` is the number of squads, and of settlements (MaxSetIdx).
constexpr char kSendSquadScript[] =
    "bool more;\nSquadList l;\nGAIKA g;\nSquad sq;\nUnit leader;\nSettlement s;\nBuilding hall;\n"
    "point pt;\npoint at;\npoint from;\nint state;\nint dx;\nint dy;\nint len;\nbool attack;\nbool resting;\n"
    "Query foes;\nObj foe;\n"
    "l = Squads(n);\n"
    "g = GetGAIKA(1);\n"
    "state = SS_MOVE;\n"
    "attack = false;\n"
    "s = g.settlement();\n"
    "if (s.IsValid()) {\n"
    "  if (s.IsEnemy(AIGetPlayer())) {\n"
    "    hall = s.GetCentralBuilding();\n"
    "    if (hall.IsValid()) {\n"
    "      state = SS_ATTACK;\n"
    "      attack = true;\n"
    "      at = hall.pos();\n"
    "    }\n"
    "  }\n"
    "}\n"
    "more = l.Rewind();\n"
    "while (more) {\n"
    "  sq = l.Cur();\n"
    "  leader = sq.Leader();\n"
    "  resting = leader.IsValid() && leader.IsHeirOf(\"Hero\") && leader.health() * 3 < leader.maxhealth() * 2;\n"
    "  if (attack && !resting) {\n"
    "    from = sq.pos();\n"
    "    dx = at.x - from.x;\n"
    "    dy = at.y - from.y;\n"
    "    len = Point(dx, dy).Len();\n"
    "    if (AIVar(AIGetPlayer(), ai_zzGather) != 0 && len > 0) {\n"
    "      pt = Point(at.x - dx * 2200 / len, at.y - dy * 2200 / len);\n"
    "      sq.SetCmd(state, 0, 0, \"advance\", pt);\n"
    "    } else if (len > 2500) {\n"
    "      pt = Point(at.x - dx * 1500 / len, at.y - dy * 1500 / len);\n"
    "      sq.SetCmd(state, 0, 0, \"advance\", pt);\n"
    "    } else {\n"
    "      foes = ClassPlayerObjs(\"Military\", s.player());\n"
    "      foe = foes.NearestObj(from);\n"
    "      if (foe.IsValid() && foe.DistTo(at) < 2500) {\n"
    "        sq.SetCmd(state, 0, 0, \"Attack\", foe);\n"
    "      } else if (len > 400) {\n"
    "        pt = Point(at.x - dx * 300 / len, at.y - dy * 300 / len);\n"
    "        sq.SetCmd(state, 0, 0, \"advance\", pt);\n"
    "      }\n"
    "    }\n"
    "  } else if (!resting) {\n"
    "    if (leader.IsValid()) {\n"
    "      pt = g.GetDestPoint(leader);\n"
    "    } else {\n"
    "      pt = g.Center();\n"
    "    }\n"
    "    sq.SetCmd(state, 0, 0, \"advance\", pt);\n"
    "  }\n"
    "  more = l.Next();\n"
    "}\n"
    "return len;\n";
// Lua writes the same loop with the natives read once into locals; a
// point is two locals (the binding returns and takes two numbers). Lua 5.4
// divides integers with //, LuaJIT (Lua 5.1) with math.floor.
#define DM_LUA54_DIV(a, b) a " // " b
#define DM_LUAJIT_DIV(a, b) "floor(" a " / " b ")"
#define DM_SENDSQUAD_LUA(DIV)                                                                                   \
  "local AIGetPlayer, AIVar, ClassPlayerObjs, Squads, GetGAIKA = AIGetPlayer, AIVar, ClassPlayerObjs, Squads, " \
  "GetGAIKA "                                                                                                   \
  "local SS_MOVE, SS_ATTACK, ai_zzGather = SS_MOVE, SS_ATTACK, ai_zzGather "                                    \
  "local sqrt, floor = math.sqrt, math.floor "                                                                  \
  "return function(n) "                                                                                         \
  "  local l, g = Squads(n), GetGAIKA(1) "                                                                      \
  "  local state, attack, ax, ay = SS_MOVE, false, 0, 0 "                                                       \
  "  local s = g:settlement() "                                                                                 \
  "  if s:IsValid() then "                                                                                      \
  "    if s:IsEnemy(AIGetPlayer()) then "                                                                       \
  "      local hall = s:GetCentralBuilding() "                                                                  \
  "      if hall:IsValid() then state = SS_ATTACK attack = true ax, ay = hall:pos() end "                      \
  "    end "                                                                                                    \
  "  end "                                                                                                      \
  "  local len = 0 "                                                                                            \
  "  local more = l:Rewind() "                                                                                  \
  "  while more do "                                                                                            \
  "    local sq = l:Cur() "                                                                                     \
  "    local leader = sq:Leader() "                                                                             \
  "    local resting = leader:IsValid() and leader:IsHeirOf('Hero') and leader:health() * 3 < leader:maxhealth() * 2 " \
  "    if attack and not resting then "                                                                         \
  "      local fx, fy = sq:pos() "                                                                              \
  "      local dx, dy = ax - fx, ay - fy "                                                                      \
  "      len = floor(sqrt(dx * dx + dy * dy)) "                                                                 \
  "      if AIVar(AIGetPlayer(), ai_zzGather) ~= 0 and len > 0 then "                                           \
  "        sq:SetCmd(state, 0, 0, 'advance', ax - " DIV("dx * 2200", "len") ", ay - " DIV("dy * 2200", "len") ") " \
  "      elseif len > 2500 then "                                                                               \
  "        sq:SetCmd(state, 0, 0, 'advance', ax - " DIV("dx * 1500", "len") ", ay - " DIV("dy * 1500", "len") ") " \
  "      else "                                                                                                 \
  "        local foes = ClassPlayerObjs('Military', s:player()) "                                              \
  "        local foe = foes:NearestObj(fx, fy) "                                                                \
  "        if foe:IsValid() and foe:DistTo(ax, ay) < 2500 then "                                                \
  "          sq:SetCmd(state, 0, 0, 'Attack', foe) "                                                            \
  "        elseif len > 400 then "                                                                              \
  "          sq:SetCmd(state, 0, 0, 'advance', ax - " DIV("dx * 300", "len") ", ay - " DIV("dy * 300", "len") ") " \
  "        end "                                                                                                \
  "      end "                                                                                                  \
  "    elseif not resting then "                                                                                \
  "      local px, py "                                                                                         \
  "      if leader:IsValid() then px, py = g:GetDestPoint(leader) else px, py = g:Center() end "               \
  "      sq:SetCmd(state, 0, 0, 'advance', px, py) "                                                            \
  "    end "                                                                                                    \
  "    more = l:Next() "                                                                                        \
  "  end "                                                                                                      \
  "  return len "                                                                                               \
  "end"

// AIIRun starts another script of the computer player; here it is a native
// of the same signature that records its arguments and starts nothing, in
// every row alike.
constexpr char kSettlementsScript[] =
    "int me, i, es, owned, targets, lsa;\n"
    "Settlement s;\n"
    "me = AIGetPlayer();\n"
    "owned = 0;\n"
    "targets = 0;\n"
    "n = MaxSetIdx();\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  s = IdxToSet(i);\n"
    "  if (s.IsValid()) {\n"
    "    if (s.IsEnemy(me) && !s.IsIndependent()) {\n"
    "      targets = targets + 1;\n"
    "    }\n"
    "    if (!s.IsOwn(me) && !s.IsAlly(me)) {\n"
    "      AIIRun(me, \"TacSiege.vs\", i);\n"
    "    }\n"
    "    if (s.IsOwn(me)) {\n"
    "      owned = owned + 1;\n"
    "      AIIRun(me, \"TacDefend.vs\", i);\n"
    "      es = s.GetEconomyScript(me);\n"
    "      if (es != s.EconomyScript()) {\n"
    "        s.RunEconomyScript(es);\n"
    "      }\n"
    "      lsa = s.WaterLsa();\n"
    "      if (lsa != 0) {\n"
    "        if (ShipNeeds(me, lsa) > 0) {\n"
    "          ClrShipNeeds(me, lsa);\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}\n"
    "return owned * 65536 + targets;\n";
constexpr char kSettlementsLua[] =
    "local AIGetPlayer, MaxSetIdx, IdxToSet, AIIRun, ShipNeeds, ClrShipNeeds = "
    "AIGetPlayer, MaxSetIdx, IdxToSet, AIIRun, ShipNeeds, ClrShipNeeds "
    "return function(n) "
    "  local me = AIGetPlayer() "
    "  local owned, targets = 0, 0 "
    "  n = MaxSetIdx() "
    "  for i = 0, n - 1 do "
    "    local s = IdxToSet(i) "
    "    if s:IsValid() then "
    "      if s:IsEnemy(me) and not s:IsIndependent() then targets = targets + 1 end "
    "      if not s:IsOwn(me) and not s:IsAlly(me) then AIIRun(me, 'TacSiege.vs', i) end "
    "      if s:IsOwn(me) then "
    "        owned = owned + 1 "
    "        AIIRun(me, 'TacDefend.vs', i) "
    "        local es = s:GetEconomyScript(me) "
    "        if es ~= s:EconomyScript() then s:RunEconomyScript(es) end "
    "        local lsa = s:WaterLsa() "
    "        if lsa ~= 0 then "
    "          if ShipNeeds(me, lsa) > 0 then ClrShipNeeds(me, lsa) end "
    "        end "
    "      end "
    "    end "
    "  end "
    "  return owned * 65536 + targets "
    "end";

// A formation's slots as the game's scripts place units: each slot's
// offset from the leader built as a Point, turned to one of four facings by
// cases, added to the leader's place, kept inside the field (a point
// built again where a member is clamped) and its distance from the leader
// summed. Lua keeps its three point records as tables made once and
// assigned field by field.
constexpr char kFormationScript[] =
    "int i, k, sum;\npoint c, off, p;\n"
    "c = Point(3000, 3000);\n"
    "for (i = 0; i < n; i = i + 1) {\n"
    "  k = i % 4;\n"
    "  off = Point(i % 50 * 32 - 800, i % 7 * 32);\n"
    "  if (k == 1) {\n"
    "    off = Point(-off.y, off.x);\n"
    "  } else if (k == 2) {\n"
    "    off = Point(-off.x, -off.y);\n"
    "  } else if (k == 3) {\n"
    "    off = Point(off.y, -off.x);\n"
    "  }\n"
    "  p = c + off;\n"
    "  if (p.x < 2400) {\n"
    "    p = Point(2400, p.y);\n"
    "  }\n"
    "  if (p.y > 3150) {\n"
    "    p = Point(p.x, 3150);\n"
    "  }\n"
    "  if (p != c) {\n"
    "    sum = sum + Dist(p, c);\n"
    "  }\n"
    "}\n"
    "return sum;\n";
constexpr char kFormationLua[] =
    "local sqrt, floor = math.sqrt, math.floor "
    "return function(n) "
    "  local sum, c, off, p = 0, {x = 3000, y = 3000}, {x = 0, y = 0}, {x = 0, y = 0} "
    "  for i = 0, n - 1 do "
    "    local k = i % 4 "
    "    off.x = i % 50 * 32 - 800 off.y = i % 7 * 32 "
    "    if k == 1 then off.x, off.y = -off.y, off.x "
    "    elseif k == 2 then off.x, off.y = -off.x, -off.y "
    "    elseif k == 3 then off.x, off.y = off.y, -off.x end "
    "    p.x = c.x + off.x p.y = c.y + off.y "
    "    if p.x < 2400 then p.x = 2400 end "
    "    if p.y > 3150 then p.y = 3150 end "
    "    if p.x ~= c.x or p.y ~= c.y then "
    "      local dx, dy = p.x - c.x, p.y - c.y "
    "      sum = sum + floor(sqrt(dx * dx + dy * dy)) "
    "    end "
    "  end "
    "  return sum "
    "end";
int32_t FormationReference(int32_t n) {
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = i % 4;
    int32_t ox = i % 50 * 32 - 800, oy = i % 7 * 32;
    if (k == 1) {
      const int32_t t = ox;
      ox = -oy;
      oy = t;
    } else if (k == 2) {
      ox = -ox;
      oy = -oy;
    } else if (k == 3) {
      const int32_t t = ox;
      ox = oy;
      oy = -t;
    }
    const int32_t px = std::max(3000 + ox, 2400), py = std::min(3000 + oy, 3150);
    if (px != 3000 || py != 3000) sum += FloorSqrt(int64_t(px - 3000) * (px - 3000) + int64_t(py - 3000) * (py - 3000));
  }
  return sum;
}

const std::vector<General>& Generals() {
  static const std::vector<General> programs = {
      {"AddLoop",
       "int i, x;\nwhile (i < n) {\n  x = x + i;\n  i = i + 1;\n}\nreturn x;\n",
       "return function(n) local x = 0 for i = 0, n - 1 do x = x + i end return x end", nullptr, 100000,
       [](int32_t n) { return I(W(int64_t(n) * (n - 1) / 2)); }},
      {"SumCompares",
       "int i, a, b, c, hits;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  a = i % 50;\n"
       "  b = i % 13;\n"
       "  c = i % 29;\n"
       "  if (a + b + c < 30 && (a - b) * 2 != c) {\n"
       "    hits = hits + 1;\n"
       "  }\n"
       "}\n"
       "return hits;\n",
       "return function(n) local hits = 0 for i = 0, n - 1 do local a, b, c = i % 50, i % 13, i % 29 "
       "if a + b + c < 30 and (a - b) * 2 ~= c then hits = hits + 1 end end return hits end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t hits = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t a = i % 50, b = i % 13, c = i % 29;
           if (a + b + c < 30 && (a - b) * 2 != c) ++hits;
         }
         return hits;
       }},
      {"Scoring",
       "int i, score, best, bestAt, hp, dist, foes;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  hp = 100 - i % 37;\n"
       "  dist = i * 7 % 1500;\n"
       "  foes = i % 9;\n"
       "  score = 0;\n"
       "  if (hp < 30 && foes > 2) {\n"
       "    score = score - 50;\n"
       "  } else if (dist < 400 || foes == 0) {\n"
       "    score = score + 20;\n"
       "  }\n"
       "  if (dist > 1000) {\n"
       "    score = score - dist / 100;\n"
       "  }\n"
       "  score = score + hp * 2 - foes * 5 + (1500 - dist) / 30;\n"
       "  if (score > best) {\n"
       "    best = score;\n"
       "    bestAt = i;\n"
       "  }\n"
       "}\n"
       "return best * 1000 + bestAt % 1000;\n",
       "return function(n) local best, bestAt = 0, 0 for i = 0, n - 1 do "
       "local hp, dist, foes, score = 100 - i % 37, i * 7 % 1500, i % 9, 0 "
       "if hp < 30 and foes > 2 then score = score - 50 elseif dist < 400 or foes == 0 then score = score + 20 end "
       "if dist > 1000 then score = score - dist // 100 end "
       "score = score + hp * 2 - foes * 5 + (1500 - dist) // 30 "
       "if score > best then best = score bestAt = i end end "
       "return best * 1000 + bestAt % 1000 end",
       "return function(n) local best, bestAt = 0, 0 for i = 0, n - 1 do "
       "local hp, dist, foes, score = 100 - i % 37, i * 7 % 1500, i % 9, 0 "
       "if hp < 30 and foes > 2 then score = score - 50 elseif dist < 400 or foes == 0 then score = score + 20 end "
       "if dist > 1000 then score = score - math.floor(dist / 100) end "
       "score = score + hp * 2 - foes * 5 + math.floor((1500 - dist) / 30) "
       "if score > best then best = score bestAt = i end end "
       "return best * 1000 + bestAt % 1000 end",
       100000,
       [](int32_t n) {
         int32_t best = 0, bestAt = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t hp = 100 - i % 37, dist = i * 7 % 1500, foes = i % 9;
           int32_t score = 0;
           if (hp < 30 && foes > 2) {
             score -= 50;
           } else if (dist < 400 || foes == 0) {
             score += 20;
           }
           if (dist > 1000) score -= dist / 100;
           score += hp * 2 - foes * 5 + (1500 - dist) / 30;
           if (score > best) { best = score; bestAt = i; }
         }
         return best * 1000 + bestAt % 1000;
       }},
      {"AddLoop2",
       "int i, x;\nwhile (i < n) {\n  x = x + i * 3;\n  i = i + 1;\n}\nreturn x;\n",
       "return function(n) local x = 0 for i = 0, n - 1 do x = x + i * 3 end return x end", nullptr, 100000,
       [](int32_t n) { return I(W(int64_t(n) * (n - 1) / 2 * 3)); }},
      {"AddLoop3",
       "int i, x;\nwhile (i < n) {\n  x = x + i * 3 % 7;\n  i = i + 1;\n}\nreturn x;\n",
       "return function(n) local x = 0 for i = 0, n - 1 do x = x + i * 3 % 7 end return x end", nullptr,
       100000,
       [](int32_t n) {
         int32_t x = 0;
         for (int32_t i = 0; i < n; ++i) x += i * 3 % 7;
         return x;
       }},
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
       "return function(n) local sum, p, q = 0, {x = 0, y = 0}, {x = 0, y = 0} for i = 0, n - 1 do "
       "p.x = i p.y = i * 2 q.x = p.x + 1 q.y = p.y - 1 sum = sum + q.x + q.y end return sum end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t sum = 0;
         for (int32_t i = 0; i < n; ++i) sum += W(i + 1) + W(int64_t(i) * 2 - 1);
         return I(sum);
       }},
      {"Formation", kFormationScript, kFormationLua, nullptr, 100000,
       FormationReference},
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
      {"Steering",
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
       "return function(n) local at, from, pt = {x = 6000, y = 6000}, {x = 0, y = 0}, {x = 0, y = 0} "
       "local sum, near = 0, 0 for i = 0, n - 1 do "
       "from.x = i * 37 % 5000 from.y = i * 91 % 5000 local dx, dy = at.x - from.x, at.y - from.y "
       "local len = floor(sqrt(dx * dx + dy * dy)) if len > 2500 then "
       "pt.x = at.x - dx * 1500 // len pt.y = at.y - dy * 1500 // len sum = sum + pt.x + pt.y "
       "else near = near + 1 end end return sum + near end",
       "local sqrt, floor = math.sqrt, math.floor "
       "return function(n) local at, from, pt = {x = 6000, y = 6000}, {x = 0, y = 0}, {x = 0, y = 0} "
       "local sum, near = 0, 0 for i = 0, n - 1 do "
       "from.x = i * 37 % 5000 from.y = i * 91 % 5000 local dx, dy = at.x - from.x, at.y - from.y "
       "local len = floor(sqrt(dx * dx + dy * dy)) if len > 2500 then "
       "pt.x = at.x - floor(dx * 1500 / len) pt.y = at.y - floor(dy * 1500 / len) sum = sum + pt.x + pt.y "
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
      {"Conditions",
       "int i, a, b, hits;\nbool near, strong;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  a = i % 11;\n"
       "  b = i % 5;\n"
       "  near = a < 6;\n"
       "  strong = b > 1 && a != 3;\n"
       "  if (near && strong || a == 10 && b == 0) {\n"
       "    hits = hits + 1;\n"
       "  }\n"
       "  if (!near && (b == 2 || b == 4)) {\n"
       "    hits = hits + 2;\n"
       "  }\n"
       "}\n"
       "return hits;\n",
       "return function(n) local hits = 0 for i = 0, n - 1 do local a, b = i % 11, i % 5 local near = a < 6 "
       "local strong = b > 1 and a ~= 3 if near and strong or a == 10 and b == 0 then hits = hits + 1 end "
       "if not near and (b == 2 or b == 4) then hits = hits + 2 end end return hits end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t hits = 0;
         for (int32_t i = 0; i < n; ++i) {
           int32_t a = i % 11, b = i % 5;
           bool near = a < 6, strong = b > 1 && a != 3;
           if ((near && strong) || (a == 10 && b == 0)) hits += 1;
           if (!near && (b == 2 || b == 4)) hits += 2;
         }
         return hits;
       }},
      {"TextCompares",
       "int i, k, att, def, other;\nstr cmd;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  k = i % 3;\n"
       "  if (k == 0) {\n    cmd = \"attack\";\n  } else if (k == 1) {\n    cmd = \"defend\";\n  } else {\n    cmd = \"wait\";\n  }\n"
       "  if (cmd == \"attack\") {\n    att = att + 1;\n  } else if (cmd == \"defend\") {\n    def = def + 1;\n  } else {\n    other = other + 1;\n  }\n"
       "}\n"
       "return att * 10000 + def * 100 + other % 100;\n",
       "return function(n) local att, def, other = 0, 0, 0 for i = 0, n - 1 do local k = i % 3 local cmd "
       "if k == 0 then cmd = 'attack' elseif k == 1 then cmd = 'defend' else cmd = 'wait' end "
       "if cmd == 'attack' then att = att + 1 elseif cmd == 'defend' then def = def + 1 else other = other + 1 end end "
       "return att * 10000 + def * 100 + other % 100 end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t att = 0, def = 0, other = 0;
         for (int32_t i = 0; i < n; ++i) { int k = i % 3; if (k == 0) ++att; else if (k == 1) ++def; else ++other; }
         return att * 10000 + def * 100 + other % 100;
       }},
      {"NestedLoops",
       "int i, j, sum;\n"
       "while (i < n) {\n"
       "  j = 0;\n"
       "  while (j < 10) {\n"
       "    j = j + 1;\n"
       "    if (j % 3 == 0) {\n      continue;\n    }\n"
       "    if (i % 7 + j > 12) {\n      break;\n    }\n"
       "    sum = sum + j;\n"
       "  }\n"
       "  i = i + 1;\n"
       "}\n"
       "return sum;\n",
       "return function(n) local sum = 0 for i = 0, n - 1 do local j = 0 while j < 10 do j = j + 1 "
       "if j % 3 ~= 0 then if i % 7 + j > 12 then break end sum = sum + j end end end return sum end",
       nullptr, 20000,
       [](int32_t n) {
         int32_t sum = 0;
         for (int32_t i = 0; i < n; ++i) {
           int32_t j = 0;
           while (j < 10) { ++j; if (j % 3 == 0) continue; if (i % 7 + j > 12) break; sum += j; }
         }
         return sum;
       }},
      {"PointMath",
       "int i, dx, dy, inside;\npoint a, b, d;\n"
       "a = Point(1000, 1000);\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  b = Point(900 + i % 200, 950 + i % 120);\n"
       "  d = b - a;\n"
       "  dx = d.x;\n"
       "  dy = d.y;\n"
       "  if (dx * dx + dy * dy < 80 * 80) {\n    inside = inside + 1;\n  }\n"
       "}\n"
       "return inside;\n",
       "return function(n) local inside, a, b, d = 0, {x = 1000, y = 1000}, {x = 0, y = 0}, {x = 0, y = 0} "
       "for i = 0, n - 1 do b.x = 900 + i % 200 b.y = 950 + i % 120 d.x = b.x - a.x d.y = b.y - a.y "
       "local dx, dy = d.x, d.y if dx * dx + dy * dy < 80 * 80 then inside = inside + 1 end end return inside end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t inside = 0;
         for (int32_t i = 0; i < n; ++i) { int dx = 900 + i % 200 - 1000, dy = 950 + i % 120 - 1000; if (dx * dx + dy * dy < 6400) ++inside; }
         return inside;
       }},
      {"Branches",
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
      {"WhileSearch",
       "int i, j, found, total;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  j = 0;\n  found = 0;\n"
       "  while (j < 8 && found == 0) {\n"
       "    if ((i + j) % 5 == 0) {\n      found = j + 1;\n    }\n"
       "    j = j + 1;\n"
       "  }\n"
       "  total = total + found;\n"
       "}\n"
       "return total;\n",
       "return function(n) local total = 0 for i = 0, n - 1 do local j, found = 0, 0 "
       "while j < 8 and found == 0 do if (i + j) % 5 == 0 then found = j + 1 end j = j + 1 end "
       "total = total + found end return total end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t total = 0;
         for (int32_t i = 0; i < n; ++i) {
           int32_t j = 0, found = 0;
           while (j < 8 && found == 0) {
             if ((i + j) % 5 == 0) found = j + 1;
             ++j;
           }
           total += found;
         }
         return total;
       }},
      {"TextConditions",
       "int i, k, both, apart;\nstr a, b;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  k = i % 4;\n"
       "  if (k == 0) {\n    a = \"north\";\n  } else if (k == 1) {\n    a = \"south\";\n  } else {\n    a = \"east\";\n  }\n"
       "  if (i % 3 == 0) {\n    b = \"east\";\n  } else {\n    b = \"south\";\n  }\n"
       "  if (a == b) {\n    both = both + 1;\n  }\n"
       "  if (a != \"south\" && b != \"east\") {\n    apart = apart + 1;\n  }\n"
       "}\n"
       "return both * 7 + apart * 3;\n",
       "return function(n) local both, apart = 0, 0 local a, b for i = 0, n - 1 do local k = i % 4 "
       "if k == 0 then a = 'north' elseif k == 1 then a = 'south' else a = 'east' end "
       "if i % 3 == 0 then b = 'east' else b = 'south' end "
       "if a == b then both = both + 1 end if a ~= 'south' and b ~= 'east' then apart = apart + 1 end end "
       "return both * 7 + apart * 3 end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t both = 0, apart = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t k = i % 4;
           const char* const a = k == 0 ? "north" : k == 1 ? "south" : "east";
           const char* const b = i % 3 == 0 ? "east" : "south";
           if (std::strcmp(a, b) == 0) ++both;
           if (std::strcmp(a, "south") != 0 && std::strcmp(b, "east") != 0) ++apart;
         }
         return both * 7 + apart * 3;
       }},
      {"ExprCompares",
       "int i, a, b, hits, near;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  a = i % 13;\n"
       "  b = i % 7;\n"
       "  if (a * 2 > b + 3) {\n    hits = hits + 1;\n  }\n"
       "  if (a - b < b - a && a + b != 10) {\n    near = near + 1;\n  }\n"
       "}\n"
       "return hits * 1000 + near;\n",
       "return function(n) local hits, near = 0, 0 for i = 0, n - 1 do local a, b = i % 13, i % 7 "
       "if a * 2 > b + 3 then hits = hits + 1 end if a - b < b - a and a + b ~= 10 then near = near + 1 end end "
       "return hits * 1000 + near end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t hits = 0, near = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t a = i % 13, b = i % 7;
           if (a * 2 > b + 3) ++hits;
           if (a - b < b - a && a + b != 10) ++near;
         }
         return hits * 1000 + near;
       }},
      {"TextChanges",
       "int i, k, same, changes;\nstr cmd, last;\n"
       "last = \"idle\";\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  k = i % 5;\n"
       "  if (k < 2) {\n    cmd = \"Move\";\n  } else if (k == 2) {\n    cmd = \"Attack\";\n  } else {\n    cmd = \"idle\";\n  }\n"
       "  if (cmd == last) {\n    same = same + 1;\n  } else {\n    changes = changes + 1;\n    last = cmd;\n  }\n"
       "}\n"
       "return same * 1000 + changes % 1000;\n",
       "return function(n) local same, changes, last, cmd = 0, 0, 'idle' for i = 0, n - 1 do local k = i % 5 "
       "if k < 2 then cmd = 'Move' elseif k == 2 then cmd = 'Attack' else cmd = 'idle' end "
       "if cmd == last then same = same + 1 else changes = changes + 1 last = cmd end end "
       "return same * 1000 + changes % 1000 end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t same = 0, changes = 0;
         std::string last = "idle";
         for (int32_t i = 0; i < n; ++i) {
           const int32_t k = i % 5;
           const char* cmd = k < 2 ? "Move" : k == 2 ? "Attack" : "idle";
           if (last == cmd) ++same; else { ++changes; last = cmd; }
         }
         return same * 1000 + changes % 1000;
       }},
      {"TextPicks",
       "int i, k, busy, idle;\nstr attack, capture, cmd;\n"
       "attack = \"Attack\";\ncapture = \"capture\";\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  k = i % 3;\n"
       "  if (k == 0) {\n    cmd = attack;\n  } else if (k == 1) {\n    cmd = capture;\n  } else {\n    cmd = \"idle\";\n  }\n"
       "  if (cmd != \"Attack\" && cmd != \"capture\") {\n    idle = idle + 1;\n  } else {\n    busy = busy + 1;\n  }\n"
       "}\n"
       "return busy * 1000 + idle % 1000;\n",
       "return function(n) local busy, idle, attack, capture, cmd = 0, 0, 'Attack', 'capture' for i = 0, n - 1 do "
       "local k = i % 3 if k == 0 then cmd = attack elseif k == 1 then cmd = capture else cmd = 'idle' end "
       "if cmd ~= 'Attack' and cmd ~= 'capture' then idle = idle + 1 else busy = busy + 1 end end "
       "return busy * 1000 + idle % 1000 end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t busy = 0, idle = 0;
         for (int32_t i = 0; i < n; ++i) { if (i % 3 == 2) ++idle; else ++busy; }
         return I(busy * 1000u + idle % 1000u);
       }},
      {"NumberTexts",
       "int i, hits, other;\nstr name, want;\n"
       "want = \"u3\";\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  name = \"u\" + i % 5;\n"
       "  if (name == want) {\n    hits = hits + 1;\n  } else if (name != \"u0\") {\n    other = other + 1;\n  }\n"
       "}\n"
       "return hits * 1000 + other % 1000;\n",
       "return function(n) local hits, other, want = 0, 0, 'u3' for i = 0, n - 1 do local name = 'u' .. i % 5 "
       "if name == want then hits = hits + 1 elseif name ~= 'u0' then other = other + 1 end end "
       "return hits * 1000 + other % 1000 end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t hits = 0, other = 0;
         for (int32_t i = 0; i < n; ++i) { const int32_t v = i % 5; if (v == 3) ++hits; else if (v != 0) ++other; }
         return hits * 1000 + other % 1000;
       }},
      {"PointTexts",
       "int i, changed, len;\npoint p;\nstr t, last;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  p = Point(i / 3 % 20 * 32, i / 7 % 10 * 32);\n"
       "  t = \"\" + p.x + \",\" + p.y;\n"
       "  if (t != last) {\n    changed = changed + 1;\n    last = t;\n  }\n"
       "  len = len + StrLen(t);\n"
       "}\n"
       "return changed * 1000 + len % 1000;\n",
       "return function(n) local changed, len, p, last = 0, 0, {x = 0, y = 0}, nil for i = 0, n - 1 do "
       "p.x = i // 3 % 20 * 32 p.y = i // 7 % 10 * 32 local t = p.x .. ',' .. p.y "
       "if t ~= last then changed = changed + 1 last = t end len = len + #t end return changed * 1000 + len % 1000 end",
       "local floor = math.floor "
       "return function(n) local changed, len, p, last = 0, 0, {x = 0, y = 0}, nil for i = 0, n - 1 do "
       "p.x = floor(i / 3) % 20 * 32 p.y = floor(i / 7) % 10 * 32 local t = p.x .. ',' .. p.y "
       "if t ~= last then changed = changed + 1 last = t end len = len + #t end return changed * 1000 + len % 1000 end",
       50000,
       [](int32_t n) {
         int32_t changed = 0, len = 0;
         std::string last = "\x01";
         for (int32_t i = 0; i < n; ++i) {
           const std::string t = std::to_string(i / 3 % 20 * 32) + "," + std::to_string(i / 7 % 10 * 32);
           if (t != last) { ++changed; last = t; }
           len += static_cast<int32_t>(t.size());
         }
         return changed * 1000 + len % 1000;
       }},
      {"TextWhile",
       "int i, j, moves, found;\nstr cmd;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  j = 0;\n  cmd = \"Move\";\n"
       "  while (cmd != \"idle\" && j < 6) {\n"
       "    if ((i + j) % 4 == 0) {\n      cmd = \"idle\";\n    }\n"
       "    j = j + 1;\n    moves = moves + 1;\n"
       "  }\n"
       "  if (cmd == \"idle\") {\n    found = found + 1;\n  }\n"
       "}\n"
       "return moves * 100 + found % 100;\n",
       "return function(n) local moves, found = 0, 0 for i = 0, n - 1 do local j, cmd = 0, 'Move' "
       "while cmd ~= 'idle' and j < 6 do if (i + j) % 4 == 0 then cmd = 'idle' end j = j + 1 moves = moves + 1 end "
       "if cmd == 'idle' then found = found + 1 end end return moves * 100 + found % 100 end",
       nullptr, 50000,
       [](int32_t n) {
         uint32_t moves = 0, found = 0;
         for (int32_t i = 0; i < n; ++i) {
           int32_t j = 0; bool idle = false;
           while (!idle && j < 6) { if ((i + j) % 4 == 0) idle = true; ++j; ++moves; }
           if (idle) ++found;
         }
         return I(moves * 100u + found % 100u);
       }},
      {"TextLists",
       "int i, k, lists, len;\nstr t, name;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  k = i % 4;\n"
       "  if (k == 0) {\n    name = \"archer\";\n  } else if (k == 1) {\n    name = \"knight\";\n  } else {\n    name = \"peasant\";\n  }\n"
       "  if (StrLen(t) == 0) {\n    t = name;\n  } else {\n    t = t + \",\" + name;\n  }\n"
       "  if (StrLen(t) > 48) {\n    len = len + StrLen(t);\n    lists = lists + 1;\n    t = \"\";\n  }\n"
       "}\n"
       "return lists * 1000 + len % 1000;\n",
       "return function(n) local lists, len, t, name = 0, 0, '' for i = 0, n - 1 do local k = i % 4 "
       "if k == 0 then name = 'archer' elseif k == 1 then name = 'knight' else name = 'peasant' end "
       "if #t == 0 then t = name else t = t .. ',' .. name end "
       "if #t > 48 then len = len + #t lists = lists + 1 t = '' end end return lists * 1000 + len % 1000 end",
       nullptr, 100000,
       [](int32_t n) {
         int32_t lists = 0, len = 0;
         std::string t;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t k = i % 4;
           const char* name = k == 0 ? "archer" : k == 1 ? "knight" : "peasant";
           if (t.empty()) t = name; else t = t + "," + name;
           if (t.size() > 48) { len += static_cast<int32_t>(t.size()); ++lists; t.clear(); }
         }
         return lists * 1000 + len % 1000;
       }},
      {"SignedFlags",
       "int i, x, y, a, b, c;\nbool north, east, far;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  x = i % 50 - 25;\n  y = i % 37 - 18;\n"
       "  north = y < 0;\n  east = x > 0;\n"
       "  far = x > 15 || x < -15 || (y > 12 || y < -12);\n"
       "  if ((north && east || !north && !east) && !far) {\n    a = a + 1;\n  } else if (north ^ east) {\n    b = b + 1;\n  }\n"
       "  if (far && (x + y) % 3 == 0 || x == y) {\n    c = c + 1;\n  }\n"
       "}\n"
       "return a * 10000 + b * 100 + c % 100;\n",
       "return function(n) local a, b, c = 0, 0, 0 for i = 0, n - 1 do local x, y = i % 50 - 25, i % 37 - 18 "
       "local north, east = y < 0, x > 0 local far = x > 15 or x < -15 or (y > 12 or y < -12) "
       "if (north and east or not north and not east) and not far then a = a + 1 elseif north ~= east then b = b + 1 end "
       "if far and (x + y) % 3 == 0 or x == y then c = c + 1 end end return a * 10000 + b * 100 + c % 100 end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t a = 0, b = 0, c = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t x = i % 50 - 25, y = i % 37 - 18;
           const bool north = y < 0, east = x > 0, far = x > 15 || x < -15 || y > 12 || y < -12;
           if (((north && east) || (!north && !east)) && !far) ++a; else if (north != east) ++b;
           if ((far && (x + y) % 3 == 0) || x == y) ++c;
         }
         return I(a * 10000u + b * 100u + c % 100u);
       }},
      {"LongStatements",
       "int i, a, b, c, d, acc;\n"
       "a = 3;\nb = 7;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  c = i % 100;\n"
       "  d = (a * c + b * i - c / 3) % 1009 + (i - c) * 2;\n"
       "  acc = acc + d - (c + a) * (b - 2) + i % 7 * 3;\n"
       "}\n"
       "return acc;\n",
       "return function(n) local acc, a, b = 0, 3, 7 for i = 0, n - 1 do local c = i % 100 "
       "local d = (a * c + b * i - c // 3) % 1009 + (i - c) * 2 "
       "acc = acc + d - (c + a) * (b - 2) + i % 7 * 3 end return acc end",
       "local floor = math.floor "
       "return function(n) local acc, a, b = 0, 3, 7 for i = 0, n - 1 do local c = i % 100 "
       "local d = (a * c + b * i - floor(c / 3)) % 1009 + (i - c) * 2 "
       "acc = acc + d - (c + a) * (b - 2) + i % 7 * 3 end return acc end",
       100000,
       [](int32_t n) {
         uint32_t acc = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t c = i % 100, d = (3 * c + 7 * i - c / 3) % 1009 + (i - c) * 2;
           acc += W(d - (c + 3) * 5 + i % 7 * 3);
         }
         return I(acc);
       }},
      {"EndlessFor",
       "int i, total;\n"
       "for (i = 0; ; i = i + 1) {\n"
       "  if (i >= n) {\n    return total;\n  }\n"
       "  if (i % 3 == 0 || i % 5 == 0) {\n    total = total + i;\n  }\n"
       "}\n"
       "return -1;\n",
       "return function(n) local total, i = 0, 0 while true do if i >= n then return total end "
       "if i % 3 == 0 or i % 5 == 0 then total = total + i end i = i + 1 end end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t total = 0;
         for (int32_t i = 0; i < n; ++i) if (i % 3 == 0 || i % 5 == 0) total += W(i);
         return I(total);
       }},
      {"PointSets",
       "int i, flips, sum;\npoint a, b;\n"
       "a = Point(10, 20);\nb = Point(300, 5);\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  a.Set(a.x + i % 5, a.y + i % 3);\n"
       "  if (a.x > b.x) {\n    b.Set(a.x + 17, b.y);\n    flips = flips + 1;\n  }\n"
       "  if (a.y > b.y) {\n    b.Set(b.x, b.y + a.y % 7 + 1);\n  }\n"
       "  if (a.x > 1000) {\n    a.Set(a.x - 990, a.y);\n    b.Set(300, b.y);\n  }\n"
       "  if (a.y > 2000) {\n    a.Set(a.x, a.y - 1990);\n    b.Set(b.x, 5);\n  }\n"
       "  sum = sum + a.x * 3 + b.y - a.y;\n"
       "}\n"
       "return sum + flips;\n",
       "return function(n) local flips, sum, ax, ay, bx, by = 0, 0, 10, 20, 300, 5 "
       "for i = 0, n - 1 do ax = ax + i % 5 ay = ay + i % 3 "
       "if ax > bx then bx = ax + 17 flips = flips + 1 end "
       "if ay > by then by = by + ay % 7 + 1 end "
       "if ax > 1000 then ax = ax - 990 bx = 300 end "
       "if ay > 2000 then ay = ay - 1990 by = 5 end "
       "sum = sum + ax * 3 + by - ay end return sum + flips end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t sum = 0, flips = 0;
         int32_t ax = 10, ay = 20, bx = 300, by = 5;
         for (int32_t i = 0; i < n; ++i) {
           ax += i % 5; ay += i % 3;
           if (ax > bx) { bx = ax + 17; ++flips; }
           if (ay > by) by += ay % 7 + 1;
           if (ax > 1000) { ax -= 990; bx = 300; }
           if (ay > 2000) { ay -= 1990; by = 5; }
           sum += W(ax * 3 + by - ay);
         }
         return I(sum + flips);
       }},
      {"StanceCall",
       "int i, a, d, s;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  s = AIUnitStance(20 + i % 81, 100, i % 7, i % 4);\n"
       "  if (s == 0) {\n    a = a + 1;\n  } else {\n    d = d + s;\n  }\n"
       "}\n"
       "return a * 100000 + d;\n",
       "local function stance(hp, maxhp, foes, allies) "
       "if hp * 3 < maxhp then return 0 end if foes > allies * 2 then return 1 end "
       "if foes == 0 then return 3 end return 2 end "
       "return function(n) local a, d = 0, 0 for i = 0, n - 1 do local s = stance(20 + i % 81, 100, i % 7, i % 4) "
       "if s == 0 then a = a + 1 else d = d + s end end return a * 100000 + d end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t a = 0, d = 0;
         for (int32_t i = 0; i < n; ++i) {
           const int32_t s = world::UnitStance(20 + i % 81, 100, i % 7, i % 4);
           if (s == 0) ++a; else d += W(s);
         }
         return I(a * 100000u + d);
       }},
      {"RangeCall",
       "int i, sum;\npoint lead, p;\n"
       "lead = Point(1000, 1000);\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  p = Point(lead.x + i % 40 * 10 - 200, lead.y + i % 30 * 10 - 150);\n"
       "  sum = sum + AIInRange(p, lead, 150);\n"
       "}\n"
       "return sum;\n",
       "local sqrt, floor = math.sqrt, math.floor "
       "local function inrange(fx, fy, tx, ty, range) local dx, dy = fx - tx, fy - ty "
       "local d = floor(sqrt(dx * dx + dy * dy)) if d > range then return 0 end return range - d end "
       "return function(n) local sum, lx, ly = 0, 1000, 1000 for i = 0, n - 1 do "
       "sum = sum + inrange(lx + i % 40 * 10 - 200, ly + i % 30 * 10 - 150, lx, ly, 150) end return sum end",
       nullptr, 100000,
       [](int32_t n) {
         uint32_t sum = 0;
         for (int32_t i = 0; i < n; ++i)
           sum += W(world::InRange({1000 + i % 40 * 10 - 200, 1000 + i % 30 * 10 - 150}, {1000, 1000}, 150));
         return I(sum);
       }},
      {"SlotCall",
       "int i, v, sum;\npoint lead;\n"
       "lead = Point(60, 2000);\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  v = AISlotPoint(lead, i % 9, i / 9 % 4);\n"
       "  sum = sum + v / 4096 + v % 4096;\n"
       "  if (i % 36 == 35) {\n    lead = lead + Point(-1, 3);\n  }\n"
       "}\n"
       "return sum;\n",
       "local function slotpoint(lx, ly, slot, dir) local ox, oy = slot % 3 * 40 - 40, slot // 3 * 40 "
       "if dir == 1 then ox, oy = -oy, ox elseif dir == 2 then ox, oy = -ox, -oy elseif dir == 3 then ox, oy = oy, -ox end "
       "local px, py = lx + ox, ly + oy if px < 0 then px = 0 end if py < 0 then py = 0 end return px * 4096 + py end "
       "return function(n) local sum, lx, ly = 0, 60, 2000 for i = 0, n - 1 do "
       "local v = slotpoint(lx, ly, i % 9, i // 9 % 4) sum = sum + v // 4096 + v % 4096 "
       "if i % 36 == 35 then lx, ly = lx - 1, ly + 3 end end return sum end",
       "local floor = math.floor "
       "local function slotpoint(lx, ly, slot, dir) local ox, oy = slot % 3 * 40 - 40, floor(slot / 3) * 40 "
       "if dir == 1 then ox, oy = -oy, ox elseif dir == 2 then ox, oy = -ox, -oy elseif dir == 3 then ox, oy = oy, -ox end "
       "local px, py = lx + ox, ly + oy if px < 0 then px = 0 end if py < 0 then py = 0 end return px * 4096 + py end "
       "return function(n) local sum, lx, ly = 0, 60, 2000 for i = 0, n - 1 do "
       "local v = slotpoint(lx, ly, i % 9, floor(i / 9) % 4) sum = sum + floor(v / 4096) + v % 4096 "
       "if i % 36 == 35 then lx, ly = lx - 1, ly + 3 end end return sum end",
       100000,
       [](int32_t n) {
         uint32_t sum = 0;
         ScriptPoint lead{60, 2000};
         for (int32_t i = 0; i < n; ++i) {
           const int32_t v = world::SlotPoint(lead, i % 9, i / 9 % 4);
           sum += W(v / 4096 + v % 4096);
           if (i % 36 == 35) { lead.x -= 1; lead.y += 3; }
         }
         return I(sum);
       }},
      {"ScriptCall",
       "int i, sum;\n"
       "for (i = 0; i < n; i = i + 1) {\n"
       "  sum = sum + AIGetArmyNeed(1, 2, i % 2, i % 13, i % 5, i % 11);\n"
       "}\n"
       "return sum;\n",
       "local function need(g, idPlayer, bMin, own, ally, enemy) "
       "  if bMin ~= 0 then "
       "    local need = enemy * 3 // 4 - ally "
       "    if need < 10 then need = 10 end "
       "    return need "
       "  end "
       "  return enemy * 2 + 200 "
       "end "
       "return function(n) local sum = 0 for i = 0, n - 1 do sum = sum + need(1, 2, i % 2, i % 13, i % 5, i % 11) end "
       "return sum end",
       "local floor = math.floor "
       "local function need(g, idPlayer, bMin, own, ally, enemy) "
       "  if bMin ~= 0 then "
       "    local need = floor(enemy * 3 / 4) - ally "
       "    if need < 10 then need = 10 end "
       "    return need "
       "  end "
       "  return enemy * 2 + 200 "
       "end "
       "return function(n) local sum = 0 for i = 0, n - 1 do sum = sum + need(1, 2, i % 2, i % 13, i % 5, i % 11) end "
       "return sum end",
       100000, world::ScriptCallReference},
      {"SendSquad", kSendSquadScript, DM_SENDSQUAD_LUA(DM_LUA54_DIV), DM_SENDSQUAD_LUA(DM_LUAJIT_DIV), 500,
       world::SendSquadReference},
      {"Settlements", kSettlementsScript, kSettlementsLua, nullptr, 500, world::SettlementsReference},
  };
  return programs;
}

// What a run of a program must give: its result and the tally its natives
// leave (0 for the programs that call none).
struct Expected {
  int32_t result = 0;
  uint32_t tally = 0;
};
Expected Expect(const General& g) {
  world::g_settlementCount = g.n;
  world::g_tally = 0;
  Expected e;
  e.result = g.reference(g.n);
  e.tally = world::g_tally;
  return e;
}
// False (and the row skipped with the reason) when a run gave another result
// or left another tally.
bool Matches(benchmark::State& state, const Expected& e, bool finished, int32_t result) {
  if (finished && result == e.result && world::g_tally == e.tally) return true;
  state.SkipWithError(("wrong result " + std::to_string(result) + " (tally " + std::to_string(world::g_tally) +
                       "), expected " + std::to_string(e.result) + " (tally " + std::to_string(e.tally) + ")")
                          .c_str());
  return false;
}

void RunGeneralScript(benchmark::State& state, const General& g, bool fused) {
  Host();
  SetScriptFusionEnabled(fused);
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(g.script, "int OUT, int n", &size);
  if (!block) {
    state.SkipWithError(("the program does not compile: " + GetScriptCompiler()->LastMessage()).c_str());
    SetScriptFusionEnabled(true);
    return;
  }
  const Expected expected = Expect(g);
  uint64_t instructions = 0;
  auto run = [&] {
    world::g_tally = 0;
    ScriptInterpreter in(block, {ScriptArg::Int(0), ScriptArg::Int(g.n)});
    instructions += in.RunInterpreter(kScriptCompletionBudget, nullptr);
    int32_t result = 0;
    const bool finished = in.GetStatus() == kScriptFinished && !in.GetFirstOutParam(&result, sizeof result);
    return Matches(state, expected, finished, result);
  };
  // One run before the timing, in every row: what is made once (prepared
  // code; the Lua binding's objects) is made outside it.
  const bool warm = run();
  instructions = 0;
  for (auto _ : state) {
    if (!warm || !run()) break;
  }
  FreeCompiledScript(block);
  SetScriptFusionEnabled(true);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g.n);
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void RunGeneralLua(benchmark::State& state, const General& g) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_world::Install<Lua54Api>(L);
  if (luaL_loadstring(L, g.lua) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  lua_call(L, 0, 1);
  const Expected expected = Expect(g);
  auto run = [&] {
    world::g_tally = 0;
    lua_pushvalue(L, -1);
    lua_pushinteger(L, g.n);
    lua_call(L, 1, 1);
    // Lua's integers have 64 bits: its result is compared in the 32 bits
    // of a script int.
    const int32_t result = I(W(lua_tointeger(L, -1)));
    lua_pop(L, 1);
    return Matches(state, expected, true, result);
  };
  const bool warm = run();
  for (auto _ : state) {
    if (!warm || !run()) break;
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
  lua_world::Install<LuaJitApi>(L);
  if (j.loadstring(L, source.c_str()) != 0) {
    state.SkipWithError(j.tolstring(L, -1, nullptr));
    j.close(L);
    return;
  }
  j.call(L, 0, 1);
  const Expected expected = Expect(g);
  auto run = [&] {
    world::g_tally = 0;
    j.pushvalue(L, -1);
    j.pushinteger(L, g.n);
    j.call(L, 1, 1);
    const int32_t result = I(W(j.tointeger(L, -1)));
    j.settop(L, -2);
    return Matches(state, expected, true, result);
  };
  const bool warm = run();
  for (auto _ : state) {
    if (!warm || !run()) break;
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
  const std::vector<uint8_t> holderBlock = script_test::OutIntHolderCode();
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
