// Fuzz entry point: any text compiled as a script body under a few
// signatures. Compiling must end (every construct is bounded, nesting too)
// and never crash; whatever compiles must pass the bytecode verifier in its
// strict form, and a short run of it must never find its stack too small,
// since the compiler computes the stack size the code needs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fresh_handles.h"
#include "persist/object_handles.h"
#include "script/bytecode.h"
#include "script/script_arg.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_string.h"

namespace {

void IgnoreReport(const char*, void*) {}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  if (InitScriptHost(nullptr, 0, nullptr)) std::abort();
  SetScriptErrorSink(IgnoreReport, nullptr);
}

struct Case {
  const char* signature;
  std::vector<ScriptArg> args;  // the return slot first when the return is not void
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"void", {}},
      {"int OUT, int a, int b", {ScriptArg::Int(0), ScriptArg::Int(7), ScriptArg::Int(-3)}},
      {"str OUT, str s, float f, bool b",
       {ScriptArg::Text(""), ScriptArg::Text("a, b"), ScriptArg::Float(1.5), ScriptArg::Bool(true)}},
      {"void, point* p, rect r, int OUT n",
       {ScriptArg::Ref(ScriptRef()), ScriptArg::Rect(0, 0, 9, 9), ScriptArg::Int(0)}},
  };
  return cases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Setup();
  fuzz::FreshHandles();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Natives that dump to the standard output are left out of the runs.
  const bool run = text.find("Dump") == std::string::npos;
  for (const Case& c : Cases()) {
    uint32_t blockSize = 0;
    uint8_t* block = CompileScriptText(text.c_str(), c.signature, &blockSize);
    if (!block) continue;
    ScriptCodeHeader h;
    if (!ReadScriptHeader(block, &h) || blockSize != kScriptHeaderSize + static_cast<uint32_t>(h.codeSize) ||
        VerifyScriptHeader(*GetScriptHost(), h) ||
        VerifyScriptCode(*GetScriptHost(), block + kScriptHeaderSize, h.codeSize, h.stackSize, true, nullptr)) {
      std::abort();
    }
    uint16_t stackHandle = kNoHandle;
    if (run) {
      ScriptInterpreter in(block, c.args.data(), static_cast<uint32_t>(c.args.size()));
      if (in.GetError()) std::abort();
      for (int slice = 0; slice < 4 && in.GetStatus() == kScriptRunning; ++slice) {
        int32_t wait = 0;
        in.RunInterpreter(500, &wait);
      }
      if (in.GetError() == ERR_STACK_LIMITS) std::abort();
      stackHandle = in.GetStackHandle();
    }
    // The stack gives its handle back with the interpreter.
    if (stackHandle != kNoHandle && GetObjectByHandle(stackHandle)) std::abort();
    FreeCompiledScript(block);
  }
  return 0;
}
