// The state of one compilation and the recursive-descent steps of the
// compiler (internal to the compiler's .cpp files).
//
// Every step returns true on success and false after a reported message, and
// leaves the token after its construct as the current token. Code goes into
// the context's code buffer as it is parsed; argument conversions are
// inserted behind each argument's code once the call is resolved (an
// expression holds no jumps, so inserting inside it moves no jump target).
//
// Stack depth is tracked exactly: `m_depth` is the bytes on the stack at the
// current point of the code and `m_max` the largest depth reached. Because a
// conversion of an earlier argument is only emitted after the later
// arguments were compiled, each argument records its starting depth and the
// largest depth reached inside it, and the call recomputes the true peak.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/script_compiler.h"
#include "script/script_host.h"

class CFile;

struct CompilerVariable {
  char name[kScriptNameSize];
  uint16_t type;   // may carry the reference flag
  int32_t offset;  // from the stack bottom
  int16_t scope;   // -1 for parameters and the return slot
};

struct LoopRecord {
  int16_t scope;
  int32_t atomic;
  std::vector<uint8_t> post;  // the post-expression code of a for loop
  int32_t continueTarget;
  std::vector<int32_t> breaks;  // positions of JUMPs to patch to the loop's end
};

// One call, operator application or index.
// Only the first `count` entries of the arrays (and starts[count]) are set.
struct CallRecord {
  char name[kScriptNameSize];
  uint16_t count = 0;
  uint16_t types[kScriptMaxParams];
  int32_t starts[kScriptMaxParams + 1];  // code of each argument, and where the last ends
  int32_t depthBefore[kScriptMaxParams];
  int32_t maxDuring[kScriptMaxParams];
};

enum class ConvKind : uint8_t { kNone, kNothing, kDeref, kAddress, kHandler };
struct Conversion {
  ConvKind kind = ConvKind::kNone;
  uint16_t cost = 0;
  uint16_t handler = 0;
};

// Resolutions depend only on the name and the argument types, so the
// context keeps them for the host's lifetime.
struct ResolvedCall {
  int32_t function = -1;  // index into the host's function records
  bool ambiguous = false;
  Conversion convs[kScriptMaxParams];
};
struct ResolveCache {
  // Calls of a name of at most 8 characters with at most 3 arguments (the
  // operators and most functions) under two 64-bit words, the name's bytes
  // and the count with the argument types, in an open-addressing table;
  // any other call under a text.
  struct ShortKey {
    uint64_t name = 0;
    uint64_t args = 0;
  };
  const ResolvedCall* FindShort(const ShortKey& key) const {
    if (shortSlots.empty()) return nullptr;
    for (size_t i = Hash(key) & (shortSlots.size() - 1);; i = (i + 1) & (shortSlots.size() - 1)) {
      const ShortSlot& slot = shortSlots[i];
      if (slot.value < 0) return nullptr;
      if (slot.key.name == key.name && slot.key.args == key.args) return &shortValues[static_cast<size_t>(slot.value)];
    }
  }
  const ResolvedCall* AddShort(const ShortKey& key, const ResolvedCall& value);
  void Clear() {
    shortSlots.clear();
    shortValues.clear();
    calls.clear();
  }

  struct ShortSlot {
    ShortKey key;
    int32_t value = -1;
  };
  static size_t Hash(const ShortKey& k) {
    const uint64_t h = (k.name * 0x9E3779B97F4A7C15ull) ^ (k.args * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>(h ^ (h >> 32));
  }
  std::vector<ShortSlot> shortSlots;  // a power of two in size, at most half full
  std::vector<ResolvedCall> shortValues;
  std::unordered_map<std::string, ResolvedCall> calls;
};

// What a statement was, for the block that holds it.
struct StatementInfo {
  bool isReturn = false;
  bool isExpression = false;
  uint16_t type = 0;
  int32_t start = 0;
  int32_t maxDuring = 0;
};

class CompileSession {
 public:
  CompileSession(ScriptCompiler& context, TokenGenerator* generator, CFile* output);
  // Compiles the unit; null after reported messages.
  uint8_t* Run(const ScriptSignature& signature, uint32_t* sizeOut);

  static constexpr int32_t kMaxNesting = 256;
  static constexpr uint32_t kMaxLoops = 8;
  static constexpr uint32_t kMaxStringConstant = 255;

 private:
  // Tokens and messages (compiler_session.cpp).
  bool Next();
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Message(const char* format, va_list args);
  uint32_t Line() const;
  bool IsTypeToken() const;
  uint16_t TokenType() const;
  bool IsLiteralToken() const;
  bool IsOpenBracket() const;
  bool IsCloseBracket() const;
  const ScriptTypeRecord* Type(uint16_t type) const;
  const char* TypeName(uint16_t type) const;
  uint32_t Size(uint16_t type) const;

  // Code (compiler_session.cpp).
  int32_t Pos() const { return static_cast<int32_t>(m_ctx.m_code.Used()); }
  void Emit(const uint8_t* bytes, uint32_t n);
  void EmitOp(uint8_t op);
  void EmitId(uint8_t op, uint16_t id);
  void EmitIdI32(uint8_t op, uint16_t id, int32_t value);
  void EmitCallOp(uint16_t id, int32_t effect);
  void EmitSrcLine(uint32_t line);
  void EmitJump(uint8_t op, uint16_t id, int32_t target);  // a known target
  int32_t EmitForwardJump(uint8_t op, uint16_t id);       // patched later
  void PatchJump(int32_t at, int32_t target);
  void Insert(int32_t pos, const uint8_t* bytes, uint32_t n);
  void Grow(int32_t bytes);  // the depth changes by bytes
  // Whether the code from start to the end is one CONS_A naming no handler
  // (a variable whose type cannot be copied).
  bool IsUncopyableLoad(int32_t start) const;

  // Variables and declarations (compiler_session.cpp).
  const CompilerVariable* FindVariable(const char* name) const;
  bool AddParameters(const ScriptSignature& signature);
  bool Declaration(uint16_t type);
  bool DeclareOne(uint16_t type);
  void DestroyDeeperThan(int16_t scope);  // emits, removes nothing
  bool EndScope();
  bool EmitDestroy(uint16_t type);

  // Expressions (compiler_expressions.cpp).
  bool ExpressionTop(uint16_t* type);
  bool Expression(int32_t level, uint16_t* type);
  bool Unary(int32_t level, uint16_t* type);
  // The postfix chain and the infix operators of a level, for an operand
  // whose code began at `start`.
  bool LevelTail(int32_t level, uint16_t* type, int32_t start, int32_t depthBefore);
  // Consumes the prefix or postfix operator of `level` that is the current
  // token and applies it to the operand.
  bool ApplyUnary(int32_t level, bool prefix, uint16_t* type, int32_t start, int32_t depthBefore);
  bool ApplyOperatorTo(const char* symbol, bool prefix, uint16_t* type, int32_t start, int32_t depthBefore);
  bool IsOperatorToken() const {
    return m_tok >= kTokOperatorBase && m_tok < kTokOperatorBase + static_cast<int32_t>(m_host.Operators().size());
  }
  bool Factor(uint16_t* type);
  bool Postfix(uint16_t* type, int32_t start, int32_t depthBefore);
  bool Call(uint16_t* type, const char* name, bool method, uint16_t objectType, int32_t objectStart,
            int32_t objectDepth);
  // Literal or named constant; 1 done, 0 not a constant, -1 no conversion to
  // the target, -2 failed (reported).
  int32_t Constant(uint16_t target, uint16_t* type);
  int32_t FindOperator(int32_t token, uint8_t kind, int32_t level) const;
  Conversion Convert(uint16_t from, uint16_t to) const;
  bool IsBaseOf(uint16_t base, uint16_t type) const;
  // Null when nothing matched; *ambiguous when two share the lowest cost.
  const NativeFunctionRecord* Resolve(const CallRecord& rec, Conversion* convs, bool* ambiguous) const;
  const NativeFunctionRecord* ResolveUncached(const CallRecord& rec, Conversion* convs, bool* ambiguous) const;
  // 0 done, -1 no match, n > 0 argument n needed an address, -2 reported.
  int32_t EmitCall(CallRecord& rec, uint16_t* type);
  int32_t EmitResolved(CallRecord& rec, const NativeFunctionRecord& f, const Conversion* convs, uint16_t* type);
  // Drops a value; `start` (or -1) is where its code began.
  bool Discard(uint16_t type, int32_t start);
  int32_t BeginMeasure();
  int32_t EndMeasure(int32_t saved);

  // Statements (compiler_statements.cpp).
  bool Body();
  bool Block();
  bool Statement(StatementInfo* info, bool first);
  bool BlockStatement(bool atomic);
  bool IfStatement();
  bool WhileStatement();
  bool ForStatement();
  bool BreakContinue();
  bool ReturnStatement(StatementInfo* info);
  bool ExpressionStatement(StatementInfo* info, bool first);
  // kind: 0 if, 1 while, 2 for (each has its own messages).
  bool Condition(uint16_t* type, int kind);
  bool CompileReturn(bool explicitReturn, bool hasValue, uint16_t type, int32_t start, int32_t maxDuring);
  void OpenLoop(int32_t continueTarget, std::vector<uint8_t> post);
  void CloseLoop();
  void SkipToBlockEnd();

  ScriptCompiler& m_ctx;
  const ScriptHost& m_host;
  TokenGenerator* m_gen;
  CFile* m_output;
  alignas(8) uint8_t m_rec[1024];
  int32_t m_tok = kTokEnd;

  std::vector<CompilerVariable> m_vars;  // oldest first
  bool m_hasReturnSlot = false;
  int32_t m_locals = 0;
  int32_t m_depth = 0;
  int32_t m_max = 0;
  int16_t m_scope = 0;
  int32_t m_parenDepth = 0;
  int32_t m_braceDepth = 0;
  int32_t m_atomic = 0;
  int32_t m_exprNesting = 0;
  int32_t m_stmtNesting = 0;
  std::vector<LoopRecord> m_loops;
  int32_t m_latent = 0;
  int32_t m_lastOp = -1;  // position of the last instruction appended
  bool m_codeFailed = false;
  int32_t m_placeholders = 0;  // loads of variables that cannot be copied, still in the code
  int32_t m_level = 0;  // the highest operator precedence
  // The host's type records and value sizes by type id, looked up once.
  const ScriptTypeRecord* m_types[256];
  uint16_t m_sizes[256];
};
