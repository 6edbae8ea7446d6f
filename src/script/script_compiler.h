// The script compiler: turns one script function, given as a signature string
// and a body text, into a compiled block (the 54-byte header and bytecode of
// bytecode.h) in a single pass, emitting code while it parses.
//
// ScriptCompiler is the compiler context that lives for the whole run beside
// the script host: the token table built from the host's types, constants
// and operators (InitKeywords), an index of native functions by name, the
// code buffer and the messages of the last compilation. Only one compilation
// runs at a time, on the main thread.
//
// Compiler messages read "NAME(LINE, COLUMN): TEXT" (the name of a text in
// memory is empty) and go, each followed by "\r\n", to the message output:
// the host's compile statistics file when compiling through
// CompileScriptText. Every message fails the compilation except
// "Code after return operator - skipped.".
//
// Compiled blocks are CMemAllocator blocks owned by the caller
// (FreeCompiledScript).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/token_generator.h"

class CFile;
class ScriptHost;
struct OperatorRecord;
struct ResolveCache;
struct ScriptSignature;

// Growable code bytes. Capacity grows in multiples of 1024 zeroed bytes; the
// bytes are released at the end of each compilation.
class CodeBuffer {
 public:
  CodeBuffer() = default;
  ~CodeBuffer();
  CodeBuffer(const CodeBuffer&) = delete;
  CodeBuffer& operator=(const CodeBuffer&) = delete;

  // Makes room for n more bytes: null or "ALLOCFAIL" (also beyond
  // kMaxCodeSize), in which case nothing changes.
  const char* Reserve(uint32_t n);
  const char* Append(const void* bytes, uint32_t n) {
    if (m_capacity - m_used < n) {
      if (const char* error = Reserve(n)) return error;
    }
    // Instructions are a few bytes long: a plain loop beats a library call.
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < n; ++i) m_bytes[m_used + i] = from[i];
    m_used += n;
    return nullptr;
  }
  // Inserts n bytes at pos (<= Used()), moving what follows.
  const char* Insert(uint32_t pos, const void* bytes, uint32_t n);
  // Removes n bytes at pos, moving what follows.
  void Erase(uint32_t pos, uint32_t n);
  void Truncate(uint32_t used) { if (used < m_used) m_used = used; }
  uint8_t* Data() { return m_bytes; }
  const uint8_t* Data() const { return m_bytes; }
  uint32_t Used() const { return m_used; }
  void Release();

  static constexpr uint32_t kMaxCodeSize = 16u << 20;

 private:
  uint8_t* m_bytes = nullptr;
  uint32_t m_used = 0;
  uint32_t m_capacity = 0;
};

class ScriptCompiler {
 public:
  ScriptCompiler();
  ~ScriptCompiler();
  ScriptCompiler(const ScriptCompiler&) = delete;
  ScriptCompiler& operator=(const ScriptCompiler&) = delete;

  // Builds the token table and the function index from the host, once all
  // registrations are done. Null, "ALLOCFAIL" or "BADKEYVAL" (no "="
  // operator; "Assignment operator must be defined.\n" goes to the standard
  // output). The result also becomes GetError().
  const char* InitKeywords(const ScriptHost* host);
  // "NOINIT" until InitKeywords succeeded, else its result.
  const char* GetError() const { return m_error; }

  const ScriptHost* Host() const { return m_host; }
  // The token table, ended by a null text; null before InitKeywords.
  const TokenTableEntry* TokenTable() const { return m_table.empty() ? nullptr : m_table.data(); }
  int32_t AssignCode() const { return m_assignCode; }
  int32_t IndexOpenCode() const { return m_indexOpenCode; }
  int32_t IndexCloseCode() const { return m_indexCloseCode; }
  // Indices into the host's function records with this name, in
  // registration order (null when none).
  const std::vector<uint32_t>* FunctionsNamed(const char* name) const;
  // The index of the operator entry with the symbol of `token` (an operator
  // token code), of `kind` (1 prefix, 2 infix, 3 postfix, 4 bracket pair)
  // and precedence `level`, or -1.
  int32_t FindOperator(int32_t token, uint8_t kind, int32_t level) const {
    const uint32_t i = static_cast<uint32_t>(token - kTokOperatorBase);
    if (i >= m_operatorCount || kind > 4 || level < 0 || level > m_maxLevel) return -1;
    return m_operatorLookup[(i * 5 + kind) * (m_maxLevel + 1) + level];
  }
  // The lowest level from `from` up at which the operator token is an infix
  // or a postfix operator; above the highest level when there is none.
  int32_t NextOperatorLevel(int32_t token, int32_t from) const {
    const uint32_t i = static_cast<uint32_t>(token - kTokOperatorBase);
    if (i >= m_operatorCount || from < 0 || from > m_maxLevel) return m_maxLevel + 1;
    return m_nextLevel[i * (m_maxLevel + 1) + from];
  }

  // Messages of the last compilation, in order (without "\r\n").
  const std::vector<std::string>& Messages() const { return m_messages; }
  const std::string& LastMessage() const { return m_lastMessage; }
  // 3 while a compilation runs (bit 0: calls carry their stack effect in
  // DBG_CALL; bit 1: SRC_LINE records), 0 between compilations.
  uint16_t Options() const { return m_options; }

 private:
  friend class CompileSession;
  friend uint8_t* CompileUnit(ScriptCompiler*, TokenGenerator*, uint32_t*, CFile*, const ScriptSignature&);
  friend uint8_t* CompileWithSignature(ScriptCompiler*, TokenGenerator*, uint32_t*, CFile*, const char*);

  void AddMessage(const std::string& text, CFile* output, bool lineEnd);
  void BuildOperatorLookup(const std::vector<OperatorRecord>& ops, int32_t maxLevel);

  const char* m_error;
  const ScriptHost* m_host = nullptr;
  std::vector<std::string> m_texts;  // owned token texts
  std::vector<TokenTableEntry> m_table;
  int32_t m_assignCode = 0;
  int32_t m_indexOpenCode = 0;
  int32_t m_indexCloseCode = 0;
  std::unordered_map<std::string, std::vector<uint32_t>> m_functionIndex;
  std::unique_ptr<ResolveCache> m_resolved;
  std::vector<int16_t> m_operatorLookup;  // by (first entry of a symbol, kind, level)
  std::vector<int16_t> m_nextLevel;       // by (first entry of a symbol, level)
  uint32_t m_operatorCount = 0;
  int32_t m_maxLevel = 0;
  std::vector<std::string> m_messages;
  std::string m_lastMessage;
  uint16_t m_options = 0;
  CodeBuffer m_code;
};

// The context of the program's one host.
ScriptCompiler* GetScriptCompiler();

// Compiles a body read from `generator` (fresh; the compiler installs its
// token table) under a signature string. On a signature that does not parse
// writes "Can't parse parameter string.\n" to the standard output and to the
// message output and returns null. Otherwise as CompileUnit.
uint8_t* CompileWithSignature(ScriptCompiler* compiler, TokenGenerator* generator, uint32_t* sizeOut,
                              CFile* output, const char* signature);
// Compiles a body under a parsed signature. Returns the compiled block
// (header and code) with its size, or null with the messages written.
uint8_t* CompileUnit(ScriptCompiler* compiler, TokenGenerator* generator, uint32_t* sizeOut, CFile* output,
                     const ScriptSignature& signature);

// Compiles a text with the host's compiler (tab width 2, the host's
// statistics file as message output) and keeps the generator's last line and
// column in g_scriptCompileLine and g_scriptCompileColumn.
uint8_t* CompileScriptText(const char* text, const char* signature, uint32_t* sizeOut);
extern uint32_t g_scriptCompileLine;
extern uint32_t g_scriptCompileColumn;

// Frees a compiled block, with the prepared form its interpreters shared.
void FreeCompiledScript(uint8_t* block);

// Hook of the host: builds the token table of GetScriptCompiler() when the
// host is initialised.
const char* BuildScriptKeywords(ScriptHost* host);
