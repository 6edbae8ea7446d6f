// Compile speed of the script compiler against Lua 5.4's luaL_loadbuffer on
// the same generated program of 10,000 lines (arithmetic, if/else, for and
// while loops, string building and calls, repeated), written line for line
// in both languages. Items per second are source lines per second. Both
// programs are run once first and must compute the same result.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "persist/object_handles.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "script/script_host.h"

namespace {

// Counts the whole program: 3 header lines, 9996 body lines (1666 full blocks of six) and the
// return line.
constexpr int kLines = 10000;
constexpr char kSignature[] = "int OUT, int n";

struct Programs {
  std::string script;
  std::string lua;
  int lines = 0;
};

// Built once on first use and kept for the life of the process, so both benchmarks measure the
// same text and may hold references into it.
const Programs& Sources() {
  static const Programs p = [] {
    Programs out;
    // Three lines in each language. The script's variables are declared without values and Lua's
    // start at 0 and '', so equal results depend on the script's defaults being the same.
    out.script = "// int OUT, int n\nint a, b, c, i;\nstr s;\n";
    out.lua = "local n = ...\nlocal a, b, c, i = 0, 0, 0, 0\nlocal s = ''\n";
    out.lines = 3;
    static const char* kScriptBlock[] = {
        "a = a + b * 3 - c / 2 + n;",
        "if (a > 100) then a = a - 100; else b = b + 1;",
        "for (i = 0; i < 3; i += 1) { c += i; }",
        "while (c > 50) do c -= 7;",
        "s = \"x\" + a;",
        "b = abs(b - c) + StrLen(s);",
    };
    // Entry k must do the same as entry k of the script block. `//` rounds down where C-style
    // division truncates, but c gains 3 per block and loses 7 only while above 50, so it never
    // turns negative and the two agree.
    static const char* kLuaBlock[] = {
        "a = a + b * 3 - c // 2 + n",
        "if a > 100 then a = a - 100 else b = b + 1 end",
        "for i = 0, 2 do c = c + i end",
        "while c > 50 do c = c - 7 end",
        "s = 'x' .. a",
        "b = math.abs(b - c) + #s",
    };
    while (out.lines < kLines - 1) {
      // The limit is tested per line as well, so another kLines may stop in the middle of a block;
      // each entry is a complete statement, which keeps the program valid.
      for (int k = 0; k < 6 && out.lines < kLines - 1; ++k, ++out.lines) {
        out.script += std::string(kScriptBlock[k]) + "\n";
        out.lua += std::string(kLuaBlock[k]) + "\n";
      }
    }
    out.script += "return a + b + c;\n";
    out.lua += "return a + b + c\n";
    ++out.lines;
    return out;
  }();
  return p;
}

void InitHost() {
  // The initialiser of a function-local static runs once, so further calls do not reset the
  // handles or the host again.
  static bool done = [] {
    ResetHandles();
    return InitScriptHost(nullptr, 0, nullptr) == nullptr;
  }();
  (void)done;
}

// The result of each program with n = 1, or a message.
std::string CheckSameResult() {
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(Sources().script.c_str(), kSignature, &size);
  if (!block) return "script does not compile: " + GetScriptCompiler()->LastMessage();
  ScriptRunResult r;
  const char* error = RunScriptForResults(block, {ScriptArg::Int(1)}, &r);
  // Freed before the outcome is looked at, so the error return below does not leak the block.
  FreeCompiledScript(block);
  if (error || r.values.size() != 1) return "script does not run";
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // Stays in place if loading or running fails. It can never equal a decimal number, so either
  // failure is reported as a difference.
  std::string lua = "lua fails";
  if (luaL_loadbuffer(L, Sources().lua.data(), Sources().lua.size(), "bench") == LUA_OK) {
    lua_pushinteger(L, 1);
    if (lua_pcall(L, 1, 1, 0) == LUA_OK) lua = std::to_string(lua_tointeger(L, -1));
  }
  lua_close(L);
  return r.values[0] == lua ? std::string() : "results differ: " + r.values[0] + " and " + lua;
}

void BM_ScriptCompile(benchmark::State& state) {
  InitHost();
  // Runs before the timing, so a speed is never reported for programs that compute different
  // things.
  if (const std::string problem = CheckSameResult(); !problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  const std::string& source = Sources().script;
  for (auto _ : state) {
    uint32_t size = 0;
    uint8_t* block = CompileScriptText(source.c_str(), kSignature, &size);
    if (!block) {
      state.SkipWithError("compilation failed");
      break;
    }
    benchmark::DoNotOptimize(block);
    // Each iteration releases its own block, so allocating and freeing the output are part of the
    // measured time.
    FreeCompiledScript(block);
  }
  // Items are source lines: 20 iterations would count as 200,000.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Sources().lines);
}
BENCHMARK(BM_ScriptCompile)->Unit(benchmark::kMillisecond);

void BM_LuaLoadBuffer(benchmark::State& state) {
  const std::string& source = Sources().lua;
  // One state serves all iterations, without the standard libraries, because the chunk is only
  // loaded here and never called.
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != LUA_OK) {
      state.SkipWithError("lua does not load the program");
      break;
    }
    // Drops the loaded function; otherwise the Lua stack would grow by one slot per iteration.
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Sources().lines);
}
BENCHMARK(BM_LuaLoadBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
