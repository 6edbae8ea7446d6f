// The compiler context and the compiler's entry points. The context is
// built once from the host (token table, function index); each compilation
// runs in a CompileSession over the context's code buffer.
#include "script/script_compiler.h"

#include <cstdio>
#include <cstring>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "script/bytecode.h"
#include "script/compiler_session.h"
#include "script/script_interpreter.h"
#include "script/script_host.h"

// Keeps the compiler's long-lived context and runs compilations over it. InitKeywords turns a
// host's types, constants, operators and functions into a token table and lookup tables, and must
// succeed before anything compiles. CompileScriptText then wraps the text in a token generator,
// CompileWithSignature parses the signature, and CompileUnit hands both to a session. All of them
// share the context's one message list, which each compilation clears first. The growable code
// buffer and the insertion into the cache of resolved calls are also here.
uint32_t g_scriptCompileLine = 0;
uint32_t g_scriptCompileColumn = 0;

namespace {

const TokenTableEntry kFixedTokens[] = {
    {".", kTokDot},        {",", kTokComma},      {";", kTokSemicolon},    {"(", kTokLParen},
    {")", kTokRParen},     {"[", kTokLBracket},   {"]", kTokRBracket},     {"{", kTokLBrace},
    {"}", kTokRBrace},     {"if", kTokIf},        {"then", kTokThen},      {"else", kTokElse},
    {"while", kTokWhile},  {"do", kTokDo},        {"return", kTokReturn},  {"false", kTokFalse},
    {"true", kTokTrue},    {"break", kTokBreak},  {"continue", kTokContinue}, {"for", kTokFor},
};

// The host calls this when it is built; linking the compiler installs it.
const bool kKeywordHookInstalled = (g_scriptKeywordBuilder = &BuildScriptKeywords, true);

}  // namespace

CodeBuffer::~CodeBuffer() { Release(); }

// Leaves an empty buffer that Reserve can grow again.
void CodeBuffer::Release() {
  CMemAllocator::Get()->Free(m_bytes);
  m_bytes = nullptr;
  m_used = m_capacity = 0;
}

const char* CodeBuffer::Reserve(uint32_t n) {
  // Testing n first keeps the subtraction from wrapping below zero. A total of exactly
  // kMaxCodeSize is still allowed.
  if (n > kMaxCodeSize || m_used > kMaxCodeSize - n) return ERR_ALLOCFAIL;
  const uint32_t need = m_used + n;
  if (need <= m_capacity) return nullptr;
  // Grow by half again at least, so long scripts do not copy the code over
  // and over; always a multiple of 1024.
  uint32_t capacity = m_capacity + m_capacity / 2;
  if (capacity < need) capacity = need;
  // Rounds up to the next 1024. With a capacity of 1024 and a need of 1100, half again gives 1536,
  // which becomes 2048.
  capacity = (capacity + 1023) & ~1023u;
  // Held in a local until it is checked, so a failure leaves the members as they were.
  uint8_t* bytes = static_cast<uint8_t*>(CMemAllocator::Get()->Realloc(m_bytes, capacity));
  if (!bytes) return ERR_ALLOCFAIL;
  std::memset(bytes + m_capacity, 0, capacity - m_capacity);
  m_bytes = bytes;
  m_capacity = capacity;
  return nullptr;
}

// The source bytes must not lie in this buffer, since Reserve may move it and the memmove shifts
// its contents. A pos equal to the used size appends.
const char* CodeBuffer::Insert(uint32_t pos, const void* bytes, uint32_t n) {
  if (pos > m_used) return ERR_BADPARAMS;
  if (const char* error = Reserve(n)) return error;
  std::memmove(m_bytes + pos + n, m_bytes + pos, m_used - pos);
  if (n) std::memcpy(m_bytes + pos, bytes, n);
  m_used += n;
  return nullptr;
}

void CodeBuffer::Erase(uint32_t pos, uint32_t n) {
  if (pos >= m_used) return;
  // Clips the count to what is left: with 10 bytes used, erasing 5 at position 8 removes 2.
  // Comparing with the difference avoids overflow in pos + n.
  if (n > m_used - pos) n = m_used - pos;
  std::memmove(m_bytes + pos, m_bytes + pos + n, m_used - pos - n);
  m_used -= n;
}

// Adds to an open-addressed table with linear probing, where a slot holds an index into
// shortValues and a negative index marks it free. It does not look for an equal key, so the caller
// has to do that first.
const ResolvedCall* ResolveCache::AddShort(const ShortKey& key, const ResolvedCall& value) {
  // Keeps at least half the slots free, so the probing loops end. 256 slots take 128 values; the
  // 129th makes 258 > 256 and doubles the table.
  if (2 * (shortValues.size() + 1) > shortSlots.size()) {
    std::vector<ShortSlot> old;
    old.swap(shortSlots);
    // Starting at 256 and doubling keeps the size a power of two, which the masking with size - 1
    // needs.
    shortSlots.assign(old.empty() ? 256 : 2 * old.size(), ShortSlot());
    for (const ShortSlot& slot : old) {
      if (slot.value < 0) continue;
      // The mask has grown, so each key needs a new home slot; its index into shortValues stays
      // valid.
      size_t i = Hash(slot.key) & (shortSlots.size() - 1);
      while (shortSlots[i].value >= 0) i = (i + 1) & (shortSlots.size() - 1);
      shortSlots[i] = slot;
    }
  }
  size_t i = Hash(key) & (shortSlots.size() - 1);
  while (shortSlots[i].value >= 0) i = (i + 1) & (shortSlots.size() - 1);
  shortSlots[i].key = key;
  shortSlots[i].value = static_cast<int32_t>(shortValues.size());
  shortValues.push_back(value);
  return &shortValues.back();
}

ScriptCompiler::ScriptCompiler() : m_error(ERR_NOINIT), m_resolved(std::make_unique<ResolveCache>()) {}

// Defined here because ResolveCache is only declared in the header, and unique_ptr needs the
// complete type to delete it.
ScriptCompiler::~ScriptCompiler() = default;

// The returned list belongs to the index and is lost when InitKeywords rebuilds it.
const std::vector<uint32_t>* ScriptCompiler::FunctionsNamed(const char* name) const {
  auto it = m_functionIndex.find(name);
  return it == m_functionIndex.end() ? nullptr : &it->second;
}

// Gathers texts and codes as two parallel lists, then joins them into the table. Calling it again
// replaces everything taken from the previous host.
const char* ScriptCompiler::InitKeywords(const ScriptHost* host) {
  m_host = host;
  m_texts.clear();
  m_table.clear();
  m_assignCode = m_indexOpenCode = m_indexCloseCode = 0;
  std::vector<int32_t> codes;
  for (const TokenTableEntry& e : kFixedTokens) {
    m_texts.push_back(e.text);
    codes.push_back(e.code);
  }
  for (uint16_t id = 1; id < 256; ++id) {
    if (const ScriptTypeRecord* t = host->Type(id); t && t->id == id) {
      std::string name = t->name;
      while (!name.empty() && name.back() == ' ') name.pop_back();  // registration allows trailing blanks
      m_texts.push_back(name);
      // The code carries the type id as its offset from the base, as constants and operators carry
      // their index below.
      codes.push_back(kTokTypeBase + id);
    }
  }
  const std::vector<ScriptConstant>& constants = host->Constants();
  for (size_t i = 0; i < constants.size(); ++i) {
    m_texts.push_back(constants[i].name);
    codes.push_back(kTokConstantBase + static_cast<int32_t>(i));
  }
  const std::vector<OperatorRecord>& ops = host->Operators();
  int32_t first = -1;
  for (size_t i = 0; i < ops.size(); ++i) {
    const OperatorRecord& op = ops[i];
    // Entries with the same symbol must be adjacent, as only a change of symbol starts a new
    // token. With "-", "-", "+" at 0 to 2, the tokens get offsets 0 and 2.
    if (first < 0 || std::strcmp(ops[first].symbol, op.symbol) != 0) {
      first = static_cast<int32_t>(i);
      m_texts.push_back(op.symbol);
      codes.push_back(kTokOperatorBase + first);
      if (std::strcmp(op.symbol, "=") == 0) m_assignCode = kTokOperatorBase + first;
    }
    if (op.kind == 4) {
      // A bracket pair stores its closing text right after the terminator of the opening one, as
      // in "[\0]".
      const char* closing = op.symbol + std::strlen(op.symbol) + 1;
      m_texts.push_back(closing);
      codes.push_back(kTokCloseBase + static_cast<int32_t>(i));
      if (std::strcmp(op.symbol, "[") == 0) {
        m_indexOpenCode = kTokOperatorBase + first;
        m_indexCloseCode = kTokCloseBase + static_cast<int32_t>(i);
      }
    }
  }
  // Done only once m_texts is complete: the table points into its strings, and a further push_back
  // could move them.
  for (size_t i = 0; i < m_texts.size(); ++i) m_table.push_back(TokenTableEntry{m_texts[i].c_str(), codes[i]});
  m_table.push_back(TokenTableEntry{nullptr, 0});

  m_functionIndex.clear();
  // Cached resolutions belong to the earlier set of functions and must not outlive it.
  m_resolved->Clear();
  const std::vector<NativeFunctionRecord>& functions = host->Functions();
  for (size_t i = 0; i < functions.size(); ++i) m_functionIndex[functions[i].name].push_back(static_cast<uint32_t>(i));
  BuildOperatorLookup(ops, host->MaxPrecedence());

  // The tables are already built at this point, but the error kept in m_error stops CompileUnit
  // from using them.
  if (!m_assignCode) {
    std::fputs("Assignment operator must be defined.\n", stdout);
    return m_error = ERR_BADKEYVAL;
  }
  return m_error = nullptr;
}

void ScriptCompiler::BuildOperatorLookup(const std::vector<OperatorRecord>& ops, int32_t maxLevel) {
  // Every operator token names the first entry of its symbol; the lookup
  // answers, per kind and level, the first entry of that symbol that fits.
  m_operatorCount = static_cast<uint32_t>(ops.size());
  // Both limits must be set before the FindOperator calls below, which check their arguments
  // against them.
  m_maxLevel = maxLevel;
  m_operatorLookup.assign(ops.size() * 5 * static_cast<size_t>(maxLevel + 1), -1);
  size_t first = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (std::strcmp(ops[first].symbol, ops[i].symbol) != 0) first = i;
    const OperatorRecord& op = ops[i];
    if (op.kind > 4 || op.precedence > maxLevel) continue;
    // The table is flattened by symbol, kind and level. With a highest level of 9, first entry 3,
    // kind 2 and level 4 land at (3 * 5 + 2) * 10 + 4 = 174.
    int16_t& slot = m_operatorLookup[(first * 5 + op.kind) * static_cast<size_t>(maxLevel + 1) + op.precedence];
    if (slot < 0) slot = static_cast<int16_t>(i);
  }
  const size_t levels = static_cast<size_t>(maxLevel + 1);
  m_nextLevel.assign(ops.size() * levels, static_cast<int16_t>(maxLevel + 1));
  for (size_t i = 0; i < ops.size(); ++i) {
    int16_t next = static_cast<int16_t>(maxLevel + 1);
    // Going down from the top carries the nearest match along. For an infix operator at levels 3
    // and 7 with a highest level of 9, levels 0 to 3 give 3, 4 to 7 give 7, and 8 and 9 give 10,
    // meaning none.
    for (int32_t level = maxLevel; level >= 0; --level) {
      if (FindOperator(kTokOperatorBase + static_cast<int32_t>(i), 2, level) >= 0 ||
          FindOperator(kTokOperatorBase + static_cast<int32_t>(i), 3, level) >= 0) {
        next = static_cast<int16_t>(level);
      }
      m_nextLevel[i * levels + static_cast<size_t>(level)] = next;
    }
  }
}

void ScriptCompiler::AddMessage(const std::string& text, CFile* output, bool lineEnd) {
  m_messages.push_back(text);
  m_lastMessage = text;
  if (output) {
    output->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr);
    // Goes to the output only; the stored message stays without it. Callers pass false for a text
    // that ends its own line.
    if (lineEnd) output->Write("\r\n", 2, nullptr);
  }
}

ScriptCompiler* GetScriptCompiler() {
  static ScriptCompiler compiler;
  return &compiler;
}

const char* BuildScriptKeywords(ScriptHost* host) { return GetScriptCompiler()->InitKeywords(host); }

uint8_t* CompileUnit(ScriptCompiler* compiler, TokenGenerator* generator, uint32_t* sizeOut, CFile* output,
                     const ScriptSignature& signature) {
  compiler->m_messages.clear();
  compiler->m_lastMessage.clear();
  if (sizeOut) *sizeOut = 0;
  // These failures return null without a message, so an empty message list does not mean success.
  if (compiler->m_error || !compiler->m_host || compiler->m_host->GetError() || !generator) return nullptr;
  CompileSession session(*compiler, generator, output);
  return session.Run(signature, sizeOut);
}

uint8_t* CompileWithSignature(ScriptCompiler* compiler, TokenGenerator* generator, uint32_t* sizeOut,
                              CFile* output, const char* signature) {
  // Cleared here as well as in CompileUnit, because the early returns below never get that far.
  compiler->m_messages.clear();
  compiler->m_lastMessage.clear();
  if (sizeOut) *sizeOut = 0;
  if (compiler->m_error || !compiler->m_host || compiler->m_host->GetError()) return nullptr;
  ScriptSignature record;
  if (!signature || !ParseSignature(*compiler->m_host, &record, signature)) {
    static const char kText[] = "Can't parse parameter string.\n";
    std::fputs(kText, stdout);
    compiler->AddMessage(kText, output, false);
    return nullptr;
  }
  return CompileUnit(compiler, generator, sizeOut, output, record);
}

uint8_t* CompileScriptText(const char* text, const char* signature, uint32_t* sizeOut) {
  ScriptHost* host = GetScriptHost();
  ScriptCompiler* compiler = GetScriptCompiler();
  // A host built before the compiler was linked in has no token table yet.
  if (compiler->GetError() == ERR_NOINIT && !host->GetError()) compiler->InitKeywords(host);
  TokenGenerator generator(text, false, 2);
  uint8_t* block = CompileWithSignature(compiler, &generator, sizeOut, host->GetStatsFile(), signature);
  // Taken after failures too, so the globals then show how far the generator had read; it is a
  // local and gone after the return.
  generator.GetPosition(&g_scriptCompileLine, &g_scriptCompileColumn);
  return block;
}

void FreeCompiledScript(uint8_t* block) {
  // Must come before the free: afterwards the allocator may give the same address to another
  // block.
  ForgetCompiledScriptBlock(block);
  CMemAllocator::Get()->Free(block);
}
