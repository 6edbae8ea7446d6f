// CompiledScriptRegistry: compiled scripts kept under names, so that each
// script file is compiled once and can then be found and run by name.
//
// Scripts are keyed by their name (the name's HashRotBytesMod picks the bucket
// only; two names with the same hash are two scripts). Scripts enter from
// ".vs" files, with a signature from the caller (LoadScriptFile) or from the
// file's first line comment (LoadScriptFileOwnSignature), or from text
// compiled at run time (CompileAndRegisterScript). Without `force`, a name
// that is registered is not compiled again, even when its text changed; with
// `force` it is compiled again and replaces the old block, and a failed
// forced compilation keeps the old block.
//
// Error names: file errors of the file layer ("FILENOTFOUND", ...), the
// generic unknown-error name for a failed compilation (the compiler's
// messages, with line and column, went to its message output),
// "INVALIDFORMAT" for a file whose first line is no valid signature,
// "NOTFOUND" for running an unknown name. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "script/script_arg.h"
#include "script/script_host.h"

struct CompiledScriptEntry {
  uint32_t nameHash = 0;
  std::string name;
  uint8_t* block = nullptr;  // header and code, owned by the registry
  uint32_t size = 0;
  // HashRotBytesMod over the block's first code-size bytes (header
  // included); script threads save it with their script id.
  uint32_t codeHash = 0;
  // PrepareScripts attached the block in preparation epoch `preparedEpoch`
  // (the block's prepared form stays its own until the host or the
  // interpreter's switches change, which starts a new epoch).
  bool prepared = false;
  uint32_t preparedEpoch = 0;
};

class CompiledScriptRegistry {
 public:
  CompiledScriptRegistry() = default;
  ~CompiledScriptRegistry();
  CompiledScriptRegistry(const CompiledScriptRegistry&) = delete;
  CompiledScriptRegistry& operator=(const CompiledScriptRegistry&) = delete;

  // Reads the file through the engine's file hooks and compiles it under
  // `signature` (unless the name is registered and `force` is clear).
  const char* LoadScriptFile(const char* name, const char* path, const char* signature, bool force);
  // As LoadScriptFile with the signature of the file's first line comment.
  // Without `force`, a registered name with `signatureOut` given answers the
  // stored signature without reading the file. A first line that is no
  // valid signature: "INVALIDFORMAT", logged as "Compilation failed for
  // script %s", nothing registered.
  const char* LoadScriptFileOwnSignature(const char* name, const char* path, bool force,
                                         ScriptSignature* signatureOut);
  // Compiles `text` under `signature` and registers it (above).
  const char* CompileAndRegisterScript(const char* name, const char* text, const char* signature, bool force);

  // Verifies and prepares every registered block whose prepared form has
  // not been made in this preparation epoch, as its first run would, so
  // that no run in play pays for it: the game calls this once it has loaded
  // its scripts (a new game's start, the end of a load). A block that fails
  // verification is left to fail at its run. Answers how many were
  // prepared.
  uint32_t PrepareScripts();

  // The entry of a name, or null.
  const CompiledScriptEntry* FindCompiledScript(const char* name) const;
  // Runs the named script to completion in a new interpreter with one
  // argument per parameter (and first the return slot when the return is
  // not void). "NOTFOUND" for an unknown name; otherwise the interpreter's
  // construction error or null.
  const char* RunScriptVarargs(const char* name, std::initializer_list<ScriptArg> args) const;
  const char* RunScriptVarargs(const char* name, const ScriptArg* args, uint32_t count) const;
  // The parsed signature stored under a name, or null.
  const ScriptSignature* FindScriptSignature(const char* name) const;
  // The name of the entry whose block this is, or null.
  const char* ScriptNameOfCode(const uint8_t* block) const;

  size_t Count() const { return m_scripts.size(); }
  // Compilations that succeeded since construction.
  uint32_t CompileCount() const { return m_compileCount; }

 private:
  // Names are looked up as they are given, without a copy.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  std::unordered_map<std::string, CompiledScriptEntry, NameHash, std::equal_to<>> m_scripts;
  std::map<std::string, ScriptSignature> m_signatures;
  uint32_t m_compileCount = 0;
};

// The program's registry (created at start-up, destroyed at shutdown).
extern CompiledScriptRegistry* g_scriptRegistry;

// The signature line of a script text: the rest of the first line when the
// text begins, after blanks and line ends, with "//"; else the empty text.
std::string ScriptFileSignature(const char* text);
