// dmtool script: compiles ".vs" script files with the engine's own compiler
// (under the signature of the file's first line comment, with the built-in
// types and functions of the language) and runs or disassembles them.
//
//   run FILE.vs [ARG ...]  runs the script to completion with the arguments
//                          converted to the parameter types (OUT parameters
//                          may be left out: they start at zero or empty) and
//                          prints the return value and each OUT parameter,
//                          one a line
//   disasm FILE.vs         prints the compiled code, one instruction a line
//
// Compiler messages go to stderr; a compile error exits with 1.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "persist/object_handles.h"
#include "script/bytecode.h"
#include "script/compiled_script_registry.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "tool_file.h"

namespace {

// The file being compiled: messages of a text in memory carry no name, so the
// tool puts the file's path in front of each "(line, column)".
std::string g_sourceName;

void PrintMessages() {
  for (const std::string& m : GetScriptCompiler()->Messages()) {
    if (!m.empty() && m[0] == '(') std::fputs(g_sourceName.c_str(), stderr);
    std::fputs(m.c_str(), stderr);
    if (m.empty() || m.back() != '\n') std::fputc('\n', stderr);
  }
}

// Compiles a file's text under `signature`; null after printing the
// compiler's messages.
uint8_t* Compile(const std::string& text, const std::string& signature) {
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(text.c_str(), signature.c_str(), &size);
  PrintMessages();
  return block;
}

int Disassemble(const std::string& text) {
  uint8_t* block = Compile(text, ScriptFileSignature(text.c_str()));
  if (!block) return 1;
  ScriptCodeHeader h;
  ReadScriptHeader(block, &h);
  const uint8_t* code = block + kScriptHeaderSize;
  const uint32_t size = static_cast<uint32_t>(h.codeSize);
  for (uint32_t at = 0; at < size;) {
    char line[512];
    uint32_t n = DisassembleInstruction(code + at, size - at, line, sizeof line);
    if (!n && (code[at] & ~kScriptExecutedBit) == OP_LATENT_CALL && size - at >= 5) {
      // The latent call has no text of its own in a disassembly.
      std::snprintf(line, sizeof line, "LATENT_CALL\t\tf:%u, block:%u\n", GetLE16(code + at + 1),
                    GetLE16(code + at + 3));
      n = 5;
    }
    if (!n) {
      std::printf("%u: Invalid instruction code found:%u.\n", at, code[at]);
      break;
    }
    std::printf("%u: %s", at, line);
    at += n;
  }
  FreeCompiledScript(block);
  return 0;
}

int Run(const std::string& text, const ToolArgs& args) {
  const ScriptHost& host = *GetScriptHost();
  std::string signature = ScriptFileSignature(text.c_str());
  ScriptSignature sig;
  bool omitOut = false;  // OUT parameters start at zero, empty or null
  if (ParseSignature(host, &sig, signature.c_str())) {
    uint32_t inputs = 0;
    for (uint16_t i = 0; i < sig.paramCount; ++i) inputs += sig.params[i].out ? 0 : 1;
    if (args.size() != sig.paramCount && args.size() != inputs) {
      return ToolFail(ERR_BADPARAMS, "the script takes " + std::to_string(inputs) + " arguments (OUT parameters " +
                                         "may be given too)");
    }
    omitOut = args.size() != sig.paramCount;
    // The interpreter cannot hand a native caller's reference to a value
    // with native access (str, pstr): such a return is compiled as an OUT
    // return here, which yields the same value.
    const ScriptTypeRecord* rt = host.Type(sig.returnType);
    if (rt && rt->toStack && !sig.returnOut) {
      sig.returnOut = 1;
      signature = FormatScriptSignature(host, sig);
    }
  }
  uint8_t* block = Compile(text, signature);
  if (!block) return 1;
  std::vector<ScriptArg> list;
  size_t next = 0;
  for (uint16_t i = 0; i < sig.paramCount; ++i) {
    ScriptArg a = DefaultScriptArg(host, sig.params[i].type);
    if (!(omitOut && sig.params[i].out) && ScriptArgFromText(host, sig.params[i].type, args[next++], &a)) {
      FreeCompiledScript(block);
      return ToolFail(ERR_BADPARAMS, "argument " + std::to_string(next) + " (" + args[next - 1] + ") is no " +
                                         host.Type(sig.params[i].type)->name);
    }
    list.push_back(a);
  }
  ScriptRunResult result;
  const char* error = RunScriptForResults(block, list, &result);
  FreeCompiledScript(block);
  if (error) return ToolFail(error, "starting the script");
  for (const std::string& v : result.values) std::printf("%s\n", v.c_str());
  if (result.status == kScriptFailed) return ToolFail(result.error ? result.error : ERR_UNKNOWN, "running the script");
  if (result.status == kScriptRunning) {
    std::fputs("the script did not finish: it waits in a latent call or used up its instruction budget\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int RunScriptCommand(const ToolArgs& args) {
  if (args.size() < 2 || (args[0] != "run" && args[0] != "disasm")) return 2;
  if (args[0] == "disasm" && args.size() != 2) return 2;
  std::string text;
  if (const char* error = ReadWholeFile(args[1], &text)) return ToolFail(error, args[1]);
  g_sourceName = args[1];
  ResetHandles();
  if (const char* error = InitScriptHost(nullptr, 0, nullptr)) return ToolFail(error, "script host");
  const int status = args[0] == "run" ? Run(text, ToolArgs(args.begin() + 2, args.end())) : Disassemble(text);
  FreeScriptHost();
  return status;
}
