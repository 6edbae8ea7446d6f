// dmtool script: compiles ".vs" script files with the engine's own compiler
// (under the signature of the file's first line comment, with the built-in
// types and functions of the language) and runs or disassembles them.
//
//   run FILE.vs [ARG ...]  runs the script to completion with the arguments
//                          converted to the parameter types (OUT parameters
//                          may be left out: they start at zero or empty) and
//                          prints the return value and each OUT parameter,
//                          one a line; what the script passes to Write is
//                          printed on standard output as it runs, one a line
//   disasm FILE.vs         prints the compiled code, one instruction a line
//
// Compiler messages go to stderr; a compile error exits with 1. A file
// without a valid signature line is refused before compiling, and a source
// above the compiler's code limit before it is read.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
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
#include "foundation/log.h"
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

// The language's Write natives format their text into the debug trace; the
// tool wraps each one so that the text also reaches standard output.
constexpr int kMaxWrites = 8;
ScriptHandler g_writeNatives[kMaxWrites];

template <int N>
int32_t WriteToStdout(ScriptStack* stack, const uint8_t* arg) {
  const int32_t result = g_writeNatives[N](stack, arg);
  std::printf("%s\n", DebugTraceText());
  return result;
}

template <int... N>
void RouteWrites(std::integer_sequence<int, N...>) {
  ScriptHost* host = GetScriptHost();
  const ScriptHandler wrappers[] = {WriteToStdout<N>...};
  int next = 0;
  for (const NativeFunctionRecord& f : host->Functions()) {
    if (std::strcmp(f.name, "Write") != 0 || next == kMaxWrites) continue;
    if (ScriptHandler old = host->ReplaceHandlerFunction(f.id, wrappers[next])) g_writeNatives[next++] = old;
  }
}

// True when the first line is a valid signature comment; otherwise the file
// is reported once as refused.
bool HasSignature(const std::string& text) {
  ScriptSignature sig;
  if (ParseSignature(*GetScriptHost(), &sig, ScriptFileSignature(text.c_str()).c_str())) return true;
  ToolFail(ERR_BAD_PARAM_STRING, g_sourceName);
  std::fputs("  The first line must be the signature comment, for example: // int, int n\n"
             "  (see 'dmtool script --help').\n", stderr);
  return false;
}

int Disassemble(const std::string& text) {
  if (!HasSignature(text)) return 1;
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
  if (!HasSignature(text)) return 1;
  if (ParseSignature(host, &sig, signature.c_str())) {
    uint32_t inputs = 0;
    for (uint16_t i = 0; i < sig.paramCount; ++i) inputs += sig.params[i].out ? 0 : 1;
    if (args.size() != sig.paramCount && args.size() != inputs) {
      return ToolUsageError(g_sourceName + " takes " + std::to_string(inputs) + " arguments (" +
                            std::to_string(sig.paramCount) + " with its OUT parameters), not " +
                            std::to_string(args.size()));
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
      return ToolUsageError("argument " + std::to_string(next) + " '" + args[next - 1] + "' is no " +
                            host.Type(sig.params[i].type)->name);
    }
    list.push_back(a);
  }
  ScriptRunResult result;
  const char* error = RunScriptForResults(block, list, &result);
  FreeCompiledScript(block);
  if (error) return ToolFail(error, g_sourceName + ": starting the script");
  for (const std::string& v : result.values) std::printf("%s\n", v.c_str());
  if (result.status == kScriptFailed) {
    return ToolFail(result.error ? result.error : ERR_UNKNOWN, g_sourceName + ": running the script");
  }
  if (result.status == kScriptRunning) {
    std::fprintf(stderr, "dmtool: script run: %s: the script did not finish: it waits in a latent call or "
                 "used up its instruction budget\n", g_sourceName.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int RunScriptCommand(const ToolArgs& args) {
  if (args.size() < 2) return ToolUsageError("expects FILE.vs");
  if (args[0] == "disasm" && args.size() != 2) return ToolUsageError("expects FILE.vs only");
  std::string text;
  // A source larger than the compiler's code limit cannot compile: it is
  // refused before a byte of it is read.
  if (const char* error = ReadWholeFile(args[1], &text, CodeBuffer::kMaxCodeSize, ERR_CODE_LIMITS)) {
    return ToolFail(error, args[1]);
  }
  g_sourceName = args[1];
  ResetHandles();
  if (const char* error = InitScriptHost(nullptr, 0, nullptr)) return ToolFail(error, "script host");
  RouteWrites(std::make_integer_sequence<int, kMaxWrites>());
  const int status = args[0] == "run" ? Run(text, ToolArgs(args.begin() + 2, args.end())) : Disassemble(text);
  FreeScriptHost();
  return status;
}
