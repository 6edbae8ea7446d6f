// One compilation: tokens, messages, code emission, variables and
// declarations, and the compile unit that ties them together.
#include "script/compiler_session.h"

#include <cstdio>
#include <cstring>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "script/bytecode.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

namespace {

// Measures and formats in one pass: vsnprintf returns the full length even when it cuts the text,
// so 255 characters still fit `small` and 256 take the second pass. The first pass reads a copy of
// the list because a va_list can't be read twice. A formatting error gives an empty string.
std::string FormatV(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

CompileSession::CompileSession(ScriptCompiler& context, TokenGenerator* generator, CFile* output)
    : m_ctx(context), m_host(*context.m_host), m_gen(generator), m_output(output) {
  std::memset(m_rec, 0, sizeof m_rec);
  m_level = m_host.MaxPrecedence();
  // Id 0 stands for no type: its record is null and its size 0, which is why TypeName says "void"
  // and stack arithmetic on a void result changes nothing.
  for (uint16_t id = 0; id < 256; ++id) {
    m_types[id] = id ? m_host.Type(id) : nullptr;
    m_sizes[id] = m_types[id] ? m_types[id]->size : 0;
  }
}

// --- Tokens and messages ----------------------------------------------------

bool CompileSession::Next() {
  const char* error = m_gen->NextToken(m_rec, sizeof m_rec);
  if (!error) {
    m_tok = TokenCode(m_rec);
    return true;
  }
  // The end of the text counts as success with kTokEnd as the token, so a caller that needs more
  // text must test m_tok itself. Body depends on this to accept an empty function.
  if (error == ERR_EOF) {
    m_tok = kTokEnd;
    return true;
  }
  m_tok = 0;  // no token: matches nothing
  if (error == ERR_UNKNOWNCHAR) return Fail("Unknown character found");
  return Fail("The token generator returned an error code (%s).", error);
}

void CompileSession::Message(const char* format, va_list args) {
  uint32_t line = 0, column = 0;
  m_gen->GetPosition(&line, &column);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "(%u, %u): ", line, column);
  std::string text = m_gen->GetSourceName();
  text += prefix;
  text += FormatV(format, args);
  m_ctx.AddMessage(text, m_output, true);
}

// Returns false in every case, so a step can report and give up in one `return Fail(...)`.
bool CompileSession::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Message(format, args);
  va_end(args);
  return false;
}

void CompileSession::Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Message(format, args);
  va_end(args);
}

uint32_t CompileSession::Line() const {
  uint32_t line = 0;
  m_gen->GetPosition(&line, nullptr);
  return line;
}

// A type token is kTokTypeBase plus the type id. Id 0 and ids without a record are refused, so
// after a true result Type(TokenType()) is not null.
bool CompileSession::IsTypeToken() const {
  return m_tok >= kTokTypeBase && m_tok < kTokTypeBase + 256 && Type(static_cast<uint16_t>(m_tok - kTokTypeBase));
}

uint16_t CompileSession::TokenType() const { return static_cast<uint16_t>(m_tok - kTokTypeBase); }

bool CompileSession::IsLiteralToken() const {
  return m_tok == kTokInt || m_tok == kTokFloat || m_tok == kTokString || m_tok == kTokTrue ||
         m_tok == kTokFalse;
}

// An alternative bracket code of 0 means none is set. Without that test it would match the m_tok
// of 0 that a token error leaves behind.
bool CompileSession::IsOpenBracket() const {
  return m_tok == kTokLBracket || (m_ctx.m_indexOpenCode && m_tok == m_ctx.m_indexOpenCode);
}

bool CompileSession::IsCloseBracket() const {
  return m_tok == kTokRBracket || (m_ctx.m_indexCloseCode && m_tok == m_ctx.m_indexCloseCode);
}

const ScriptTypeRecord* CompileSession::Type(uint16_t type) const { return m_types[type & kScriptTypeMask]; }

const char* CompileSession::TypeName(uint16_t type) const {
  const ScriptTypeRecord* t = Type(type);
  return t ? t->name : "void";
}

// The flag is tested before the table because a reference takes kScriptRefSize bytes whatever the
// size of the type it refers to.
uint32_t CompileSession::Size(uint16_t type) const {
  return (type & kScriptRefFlag) ? kScriptRefSize : m_sizes[type & kScriptTypeMask];
}

// --- Code ---------------------------------------------------------------------

void CompileSession::Emit(const uint8_t* bytes, uint32_t n) {
  // A failed append is only remembered: later emits do nothing and Run reports it once after
  // parsing. Steps therefore need no check of their own, but must not read the code buffer without
  // looking at m_codeFailed.
  if (m_codeFailed) return;
  const int32_t at = Pos();
  if (m_ctx.m_code.Append(bytes, n)) {
    m_codeFailed = true;
    return;
  }
  m_lastOp = at;
}

void CompileSession::EmitOp(uint8_t op) { Emit(&op, 1); }

void CompileSession::EmitId(uint8_t op, uint16_t id) {
  uint8_t b[3] = {op};
  PutLE16(b + 1, id);
  Emit(b, 3);
}

void CompileSession::EmitIdI32(uint8_t op, uint16_t id, int32_t value) {
  uint8_t b[7] = {op};
  PutLE16(b + 1, id);
  PutLE32(b + 3, static_cast<uint32_t>(value));
  Emit(b, 7);
}

// Run sets the options to 3, so during a compilation calls take the seven-byte form that carries
// their stack effect. With bit 1 clear the call is three bytes and the effect is dropped.
void CompileSession::EmitCallOp(uint16_t id, int32_t effect) {
  if (m_ctx.m_options & 1) {
    EmitIdI32(OP_DBG_CALL, id, effect);
  } else {
    EmitId(OP_CALL, id);
  }
}

void CompileSession::EmitSrcLine(uint32_t line) {
  if (!(m_ctx.m_options & 2)) return;
  uint8_t b[5] = {OP_SRC_LINE};
  PutLE32(b + 1, line);
  Emit(b, 5);
}

void CompileSession::EmitJump(uint8_t op, uint16_t id, int32_t target) {
  const int32_t at = EmitForwardJump(op, id);
  PatchJump(at, target);
}

// Returns the position of the instruction, which the caller keeps for PatchJump. OP_JUMP has no
// handler id and takes 5 bytes; a conditional jump carries one and takes 7.
int32_t CompileSession::EmitForwardJump(uint8_t op, uint16_t id) {
  const int32_t at = Pos();
  if (op == OP_JUMP) {
    uint8_t b[5] = {OP_JUMP};
    Emit(b, 5);
  } else {
    EmitIdI32(op, id, 0);
  }
  return at;
}

// The displacement is the last four bytes of the instruction and counts from its end. An OP_JUMP
// at 10 with target 40 stores 40 - 15 = 25 at bytes 11 to 14; one at 40 going back to 10 stores
// -35.
void CompileSession::PatchJump(int32_t at, int32_t target) {
  uint8_t* code = m_ctx.m_code.Data();
  if (m_codeFailed || at < 0 || at >= Pos()) return;
  const uint32_t length = (code[at] == OP_JUMP) ? 5 : 7;
  if (static_cast<uint32_t>(at) + length > static_cast<uint32_t>(Pos())) return;
  PutLE32(code + at + length - 4, static_cast<uint32_t>(target - (at + static_cast<int32_t>(length))));
}

// Moves m_lastOp along with the code behind `pos`, but neither patches jumps that cross `pos` nor
// updates positions the caller holds. Those are the caller's to adjust.
void CompileSession::Insert(int32_t pos, const uint8_t* bytes, uint32_t n) {
  if (m_codeFailed) return;
  if (m_ctx.m_code.Insert(static_cast<uint32_t>(pos), bytes, n)) m_codeFailed = true;
  if (m_lastOp >= pos) m_lastOp += static_cast<int32_t>(n);
}

// A negative amount lowers the current depth and leaves the peak m_max as it is.
void CompileSession::Grow(int32_t bytes) {
  m_depth += bytes;
  if (m_depth > m_max) m_max = m_depth;
}

bool CompileSession::IsUncopyableLoad(int32_t start) const {
  const uint8_t* code = m_ctx.m_code.Data();
  // The length is compared first, so the opcode and id are read only when a whole seven-byte
  // instruction is there.
  return !m_codeFailed && Pos() - start == 7 && code[start] == OP_CONS_A && GetLE16(code + start + 1) == 0;
}

// --- Variables and declarations -------------------------------------------------

const CompilerVariable* CompileSession::FindVariable(const char* name) const {
  // Searches newest first, so an inner variable hides an outer one of the same name. The return
  // slot is stored under the empty name, and CompileReturn finds it by searching for "".
  for (auto it = m_vars.rbegin(); it != m_vars.rend(); ++it) {
    const char* a = it->name;
    const char* b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return &*it;
  }
  return nullptr;
}

// Lays out the argument area from offset 0: the return slot first, if there is one, then the
// parameters in order. With a slot of kScriptRefSize bytes, the first parameter's offset is
// kScriptRefSize.
bool CompileSession::AddParameters(const ScriptSignature& signature) {
  if (signature.paramCount > kScriptMaxParams) return false;
  int32_t area = 0;
  auto add = [&](const char* name, uint16_t type) {
    CompilerVariable v{};
    std::strncpy(v.name, name, kScriptNameSize - 1);
    v.type = type;
    v.offset = area;
    // Scope -1 keeps these entries out of EndScope and DestroyDeeperThan, so the function's code
    // destroys neither its arguments nor its return slot.
    v.scope = -1;
    m_vars.push_back(v);
    area += static_cast<int32_t>(Size(type));
  };
  if (signature.returnType) {
    uint16_t type = signature.returnType;
    if (!signature.returnOut) type |= kScriptRefFlag;
    add("", type);
    m_hasReturnSlot = true;
  }
  for (uint16_t i = 0; i < signature.paramCount; ++i) {
    const ScriptSignatureParam& p = signature.params[i];
    if (FindVariable(p.name) || !Type(p.type)) return false;
    add(p.name, p.type);
  }
  // The arguments are on the stack before the first instruction runs, so depth and peak start at
  // the size of their area, not at 0.
  m_locals = m_depth = m_max = area;
  return true;
}

// Only emits the code; the caller adjusts m_vars, m_locals and m_depth. EndScope does so, while
// DestroyDeeperThan leaves them alone because parsing goes on inside the same scopes.
bool CompileSession::EmitDestroy(uint16_t type) {
  if (type & kScriptRefFlag) {
    EmitId(OP_CALL, m_host.UnptrId());
    return true;
  }
  const ScriptTypeRecord* t = Type(type);
  if (!t || !t->destroy) return Fail("Value of type %s can not be destroyed.", TypeName(type));
  EmitCallOp(t->destroy, -static_cast<int32_t>(t->size));
  return true;
}

void CompileSession::DestroyDeeperThan(int16_t scope) {
  // Stopping at the first variable that isn't deeper works because m_vars is ordered by scope,
  // with the innermost scope at the back.
  for (auto it = m_vars.rbegin(); it != m_vars.rend() && it->scope > scope; ++it) EmitDestroy(it->type);
}

bool CompileSession::EndScope() {
  while (!m_vars.empty() && m_vars.back().scope >= m_scope && m_vars.back().scope >= 0) {
    // Copied because pop_back ends the element's life while its type is still needed for the sizes
    // below.
    const CompilerVariable v = m_vars.back();
    if (!EmitDestroy(v.type)) return false;
    m_vars.pop_back();
    m_locals -= static_cast<int32_t>(Size(v.type));
    m_depth -= static_cast<int32_t>(Size(v.type));
  }
  return true;
}

bool CompileSession::Declaration(uint16_t type) {
  if (!Next()) return false;
  EmitSrcLine(Line());
  for (;;) {
    if (!DeclareOne(type)) return false;
    if (m_tok == kTokSemicolon) return Next();
    if (m_tok != kTokComma) return Fail("Comma or semicolon expected.");
    if (!Next()) return Fail("Variable name expected after comma.");
  }
}

bool CompileSession::DeclareOne(uint16_t type) {
  if (m_tok != kTokIdent) return Fail("Identifier expected");
  const char* name = TokenIdentText(m_rec);
  if (std::strlen(name) >= kScriptNameSize) return Fail("Too long variable name: %s", name);
  const CompilerVariable* old = FindVariable(name);
  // Only a clash within the same scope is an error. A variable at scope 0 may hide a parameter,
  // whose scope is -1.
  if (old && old->scope >= m_scope) return Fail("Variable already declared: %s", name);
  const ScriptTypeRecord* t = Type(type);
  if (!t->destroy) return Fail("Variable of type %s hasn't destructor.", t->name);
  // Bounds every depth the compiler adds up, long before it could overflow.
  if (m_locals + t->size > kScriptMaxStackSize) {
    return Fail("The script needs more than %d bytes of stack.", kScriptMaxStackSize);
  }
  CompilerVariable v{};
  std::memcpy(v.name, name, std::strlen(name) + 1);
  v.type = type;
  v.offset = m_locals;
  v.scope = m_scope;
  // The name and offset are fixed before the initializer is compiled. With m_locals at 8 and a
  // size of 4, the variable sits at offset 8 and the next one at 12. The copy in v.name matters
  // too: Next refills m_rec, where `name` was read from.
  m_vars.push_back(v);
  m_locals += t->size;
  if (!Next()) return Fail("Unexpected end of file.");
  if (m_tok != m_ctx.m_assignCode) {
    if (!t->defaultConstruct) return Fail("Variable of type %s hasn't void constructor.", t->name);
    EmitId(OP_CONS_V, t->defaultConstruct);
    Grow(t->size);
    return true;
  }
  if (!Next()) return false;
  if (!IsLiteralToken()) return Fail("Constant expected after %s=", v.name);
  uint16_t literal = 0;
  const int32_t r = Constant(type, &literal);
  // Only -1 gets a message here, since -2 means that Constant has already reported its failure.
  if (r == -1) return Fail("Type %s can not be constructed with this constant", t->name);
  return r == 1;
}

// --- The compile unit --------------------------------------------------------------

uint8_t* CompileSession::Run(const ScriptSignature& signature, uint32_t* sizeOut) {
  CodeBuffer& code = m_ctx.m_code;
  code.Release();
  m_ctx.m_options = 3;
  // Runs on every way out of Run, so the options and the code buffer never outlive the
  // compilation. The result must therefore be copied into its own block before returning.
  struct OptionsReset {
    ScriptCompiler& ctx;
    ~OptionsReset() {
      ctx.m_options = 0;
      ctx.m_code.Release();
    }
  } reset{m_ctx};

  ScriptCodeHeader header;
  if (!AddParameters(signature)) {
    static const char kText[] = "Params info incorrect.\n";
    std::fputs(kText, stdout);
    m_ctx.AddMessage(kText, m_output, false);
    return nullptr;
  }
  header.argSize = m_locals;
  if (signature.returnType) {
    // An ordinary return holds a reference to the caller's result; an OUT
    // return holds the value itself.
    header.returnType = static_cast<uint16_t>(signature.returnType | (signature.returnOut ? kScriptOutFlag : kScriptRefFlag));
  }
  header.paramCount = signature.paramCount;
  for (uint16_t i = 0; i < signature.paramCount; ++i) {
    header.params[i] = static_cast<uint16_t>(signature.params[i].type | (signature.params[i].out ? kScriptOutFlag : 0));
  }
  if (!m_ctx.TokenTable() || !m_gen->SetTokenTable(m_ctx.TokenTable())) return nullptr;
  // Checked once up front because EmitDestroy, CompileReturn and the empty `for` condition write
  // these ids into the code without testing them for 0.
  if (!m_host.PtrId() || !m_host.UnptrId() || !m_host.ConsBoolId()) {
    Fail("The script host has no reference functions.");
    return nullptr;
  }
  if (!Next() || !Body()) return nullptr;

  if (m_codeFailed) {
    Fail("Memory allocation fail.");
    return nullptr;
  }
  if (m_lastOp < 0 || m_lastOp + 1 != Pos() || code.Data()[m_lastOp] != OP_END) EmitOp(OP_END);
  if (m_codeFailed) {
    Fail("Memory allocation fail.");
    return nullptr;
  }
  // DeclareOne limits the variables alone; this check also covers temporaries, which m_max
  // includes.
  if (m_max > kScriptMaxStackSize) {
    Fail("The script needs more than %d bytes of stack.", kScriptMaxStackSize);
    return nullptr;
  }
  // Every handler the code names must exist: each step refuses what would
  // name none, and the loads of variables that cannot be copied are either
  // turned into addresses or dropped.
  if (m_placeholders != 0) {
    Fail("Internal error: the compiled code is malformed.");
    return nullptr;
  }
  header.stackSize = m_max;
  header.codeSize = static_cast<int32_t>(code.Used());
  header.latent = m_latent;
  // Header and code share one allocation, with the code kScriptHeaderSize bytes in. The block is
  // separate from the session's buffer and is handed to the caller.
  uint8_t* block = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(kScriptHeaderSize + code.Used()));
  if (!block) {
    Fail("Memory allocation fail.");
    return nullptr;
  }
  WriteScriptHeader(block, header);
  std::memcpy(block + kScriptHeaderSize, code.Data(), code.Used());
  if (sizeOut) *sizeOut = kScriptHeaderSize + code.Used();
  NoteCompiledScriptBlock(block);
  return block;
}
