/*
 * Decodes, checks and prints script bytecode from one opcode table that the DM_SCRIPT_OPCODES list
 * fills. ScriptInstructionLength turns that table into instruction lengths, and both
 * VerifyScriptCode and DisassembleInstruction depend on it to stay inside the bytes they are
 * given. A function is checked in order: ReadScriptHeader, then VerifyScriptHeader, then
 * VerifyScriptCode with the sizes the header check has accepted.
 */
#include "script/bytecode.h"

#include <cstring>

#include "foundation/format.h"
#include "script/script_host.h"
#include "script/script_stack.h"

namespace {

struct OpInfo {
  ScriptOperands operands = ScriptOperands::kNone;
  const char* text = nullptr;
  bool known = false;
};

// Indexed directly by opcode number, so numbers missing from the list, such as 25, keep the
// default entry with known false.
struct OpTable {
  OpInfo ops[128];
  OpTable() {
#define DM_OPCODE_INFO(name, code, layout, txt) ops[code] = OpInfo{ScriptOperands::layout, txt, true};
    DM_SCRIPT_OPCODES(DM_OPCODE_INFO)
#undef DM_OPCODE_INFO
  }
};

// The mask makes an executed opcode find its unmarked entry (0x8A gives 10) and keeps the index
// within the 128 entries. The table is built on the first call.
const OpInfo& Info(uint8_t opcode) {
  static const OpTable table;
  return table.ops[opcode & 0x7F];
}

// Fixed length of a layout (CONS_S: without its text and NUL).
uint32_t FixedLength(ScriptOperands o) {
  // Lengths include the opcode byte: kIdF64 is 1 + 2 + 8 = 11.
  switch (o) {
    case ScriptOperands::kNone: return 1;
    case ScriptOperands::kId: return 3;
    case ScriptOperands::kIndex: return 3;
    case ScriptOperands::kIdU8: return 4;
    case ScriptOperands::kIdText: return 3;
    case ScriptOperands::kOffset: return 5;
    case ScriptOperands::kDisp: return 5;
    case ScriptOperands::kLine: return 5;
    case ScriptOperands::kIdIndex: return 5;
    case ScriptOperands::kIdU16: return 5;
    case ScriptOperands::kIdI32: return 7;
    case ScriptOperands::kIdI32Const: return 7;
    case ScriptOperands::kIdOffset: return 7;
    case ScriptOperands::kIdDisp: return 7;
    case ScriptOperands::kIdF64: return 11;
  }
  return 1;
}

int32_t BytecodeI32(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }

}  // namespace

uint32_t ScriptInstructionLength(const uint8_t* at, uint32_t available) {
  if (available == 0) return 0;
  const OpInfo& info = Info(at[0]);
  if (!info.known) return 0;
  uint32_t n = FixedLength(info.operands);
  // Must come before the text search, because a shorter rest would make available - 3 wrap around.
  if (n > available) return 0;
  if (info.operands == ScriptOperands::kIdText) {
    const void* nul = std::memchr(at + 3, 0, available - 3);
    if (!nul) return 0;
    // Distance to the NUL plus the NUL itself: for the text "hi" it lies at byte 5, so the length
    // is 6.
    n = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - at) + 1;
  }
  return n;
}

bool IsExecutedOpcode(uint8_t opcode) {
  // PUSH_E and CONS_E are compared by number, so the mark has to be removed first.
  uint8_t op = opcode & 0x7F;
  return Info(op).known && op != OP_PUSH_E && op != OP_CONS_E;
}

// The caller must supply kScriptHeaderSize readable bytes. With a wrong marker, h is left
// unchanged.
bool ReadScriptHeader(const uint8_t* block, ScriptCodeHeader* h) {
  if (block[0] != kScriptCodeMarker || block[1] != 0) return false;
  h->argSize = BytecodeI32(block + 2);
  h->stackSize = BytecodeI32(block + 6);
  h->codeSize = BytecodeI32(block + 10);
  h->latent = BytecodeI32(block + 14);
  h->returnType = GetLE16(block + 18);
  // Copies all 16 slots whatever the count says, so unused slots survive a read and write. The
  // count itself may still exceed 16 here; VerifyScriptHeader has to accept it before it is used
  // as a loop bound.
  for (int i = 0; i < 16; ++i) h->params[i] = GetLE16(block + 20 + 2 * i);
  h->paramCount = GetLE16(block + 52);
  return true;
}

void WriteScriptHeader(uint8_t* block, const ScriptCodeHeader& h) {
  block[0] = kScriptCodeMarker;
  block[1] = 0;
  PutLE32(block + 2, static_cast<uint32_t>(h.argSize));
  PutLE32(block + 6, static_cast<uint32_t>(h.stackSize));
  PutLE32(block + 10, static_cast<uint32_t>(h.codeSize));
  PutLE32(block + 14, static_cast<uint32_t>(h.latent));
  PutLE16(block + 18, h.returnType);
  for (int i = 0; i < 16; ++i) PutLE16(block + 20 + 2 * i, h.params[i]);
  PutLE16(block + 52, h.paramCount);
}

const char* VerifyScriptHeader(const ScriptHost& host, const ScriptCodeHeader& h) {
  // Tested first so that an oversized stack gets its own error rather than the general one.
  if (h.stackSize > kScriptMaxStackSize) return ERR_STACK_LIMITS;
  if (h.argSize < 0 || h.stackSize < h.argSize || h.codeSize < 0 || h.paramCount > 16) {
    return ERR_INVALIDFORMAT;
  }
  const uint16_t flags = kScriptRefFlag | kScriptOutFlag;
  int64_t args = 0;
  // Zero means no return value and adds no slot. Flags without a type are refused by the else
  // branch.
  if (h.returnType & kScriptTypeMask) {
    if ((h.returnType & ~(kScriptTypeMask | flags)) || !host.Type(h.returnType)) return ERR_INVALIDFORMAT;
    args += host.ValueSize(h.returnType);
  } else if (h.returnType) {
    return ERR_INVALIDFORMAT;
  }
  for (uint16_t i = 0; i < h.paramCount; ++i) {
    uint16_t t = h.params[i];
    if (!(t & kScriptTypeMask) || (t & ~(kScriptTypeMask | flags)) || !host.Type(t)) return ERR_INVALIDFORMAT;
    args += host.ValueSize(t);
  }
  // The sum is 64-bit and must match exactly: a str return slot with int and point parameters
  // gives 8 + 4 + 6 = 18.
  return args == h.argSize ? nullptr : ERR_INVALIDFORMAT;
}

namespace {

bool KindIs(const ScriptHandlerEntry& e, std::initializer_list<ScriptHandlerKind> kinds) {
  // A handler entry without a function matches no kind, so ids of empty slots are refused here.
  if (!e.fn) return false;
  for (ScriptHandlerKind k : kinds) {
    if (e.kind == k) return true;
  }
  return false;
}

// Checks the id and offset operands of one executed instruction.
bool VerifyOperands(const ScriptHost& host, const uint8_t* at, int32_t stackSize) {
  using K = ScriptHandlerKind;
  const uint8_t op = at[0] & 0x7F;
  // PUSH_A is handled before the id is read because its operand is a stack offset. The last
  // accepted value is stackSize - 1.
  if (op == OP_PUSH_A) return BytecodeI32(at + 1) >= 0 && BytecodeI32(at + 1) < stackSize;
  const ScriptOperands layout = Info(op).operands;
  // These layouts carry no id. A JUMP displacement can't be judged from one instruction, so
  // VerifyScriptCode checks it later.
  if (layout == ScriptOperands::kNone || layout == ScriptOperands::kDisp || layout == ScriptOperands::kLine) {
    return true;
  }
  const uint16_t id = GetLE16(at + 1);
  if (id >= kScriptHandlerCount) return false;
  const ScriptHandlerEntry& e = host.Handler(id);
  switch (op) {
    case OP_CALL:
    case OP_DBG_CALL:
      return KindIs(e, {K::kFunction, K::kConversion, K::kDestroy, K::kUnptr, K::kDefault});
    case OP_CONS_V: return KindIs(e, {K::kDefault});
    case OP_CONS_I: return KindIs(e, {K::kConsInt});
    case OP_CONS_F: return KindIs(e, {K::kConsFloat});
    case OP_CONS_S: return KindIs(e, {K::kConsStr});
    case OP_CONS_B: return KindIs(e, {K::kConsBool});
    case OP_CONS_A: {
      // Widened to 64 bits so that adding the operand can't overflow. With a stack of 32 and an
      // operand of 4, offset 28 is the last that fits.
      int64_t off = BytecodeI32(at + 3);
      return KindIs(e, {K::kCopy, K::kPtr}) && off >= 0 && off + e.operand <= stackSize;
    }
    case OP_DEREF: return KindIs(e, {K::kCopy, K::kPtr});
    case OP_JFALSE: return KindIs(e, {K::kTest});
    // The block size stored in the code must equal the one registered with the handler.
    case OP_LATENT_CALL: return KindIs(e, {K::kLatent}) && GetLE16(at + 3) == e.type;
    default: return true;
  }
}

}  // namespace

namespace {
uint64_t g_verifications = 0;
}  // namespace

uint64_t ScriptCodeVerificationCount() { return g_verifications; }

const char* VerifyScriptCode(const ScriptHost& host, const uint8_t* code, int32_t size, int32_t stackSize,
                             bool strict, std::vector<bool>* startsOut) {
  // Counted before any check, so refused code counts too.
  ++g_verifications;
  if (size < 0) return ERR_INVALIDFORMAT;
  // One flag more than there are bytes, since the end of the code is also a valid jump target.
  std::vector<bool> starts(static_cast<size_t>(size) + 1, false);
  // Targets are collected and checked after the loop, because a forward jump points at
  // instructions not yet decoded. They are 64-bit so that position plus displacement can't
  // overflow.
  std::vector<int64_t> targets;
  int32_t pos = 0;
  while (pos < size) {
    const uint8_t* at = code + pos;
    starts[pos] = true;
    uint32_t len = ScriptInstructionLength(at, static_cast<uint32_t>(size - pos));
    if (!IsExecutedOpcode(at[0])) {
      if (strict) return ERR_INVALIDFORMAT;
      // PUSH_E and CONS_E are skipped with their operands when they fit; an unknown or cut one
      // advances by a single byte.
      pos += len ? static_cast<int32_t>(len) : 1;
      continue;
    }
    // The length test has to come first: it proves that the operands VerifyOperands reads lie
    // inside the code.
    if (!len || !VerifyOperands(host, at, stackSize)) return ERR_INVALIDFORMAT;
    const uint8_t op = at[0] & 0x7F;
    // Displacements count from the end of the instruction: a 5-byte JUMP at 7 with -12 goes to 7 +
    // 5 - 12 = 0. JFALSE has its id first, so its displacement sits two bytes further on.
    if (op == OP_JUMP) targets.push_back(int64_t(pos) + len + BytecodeI32(at + 1));
    if (op == OP_JFALSE) targets.push_back(int64_t(pos) + len + BytecodeI32(at + 3));
    pos += static_cast<int32_t>(len);
  }
  starts[size] = true;
  for (int64_t t : targets) {
    // The range is tested before the value is used as an index. A target inside an instruction's
    // operands has no start flag and is refused.
    if (t < 0 || t > size || !starts[static_cast<size_t>(t)]) return ERR_INVALIDFORMAT;
  }
  // Written only on success; after an error the caller's vector keeps its old contents.
  if (startsOut) *startsOut = std::move(starts);
  return nullptr;
}

uint32_t DisassembleInstruction(const uint8_t* at, uint32_t available, char* text, uint32_t capacity) {
  // Reads the opcode at once, so at least one byte must be available.
  const OpInfo& info = Info(at[0]);
  uint32_t len = ScriptInstructionLength(at, available);
  // LATENT_CALL has a length but no text and returns 0 here, so 0 doesn't by itself mean
  // undecodable bytes.
  if (!info.text || !len) return 0;
  const int32_t id = len >= 3 ? GetLE16(at + 1) : 0;  // only layouts with an id read it
  switch (info.operands) {
    case ScriptOperands::kNone: Format(text, capacity, info.text); break;
    case ScriptOperands::kId: Format(text, capacity, info.text, id); break;
    case ScriptOperands::kIndex: Format(text, capacity, info.text, id); break;
    case ScriptOperands::kIdI32:
    case ScriptOperands::kIdI32Const:
    case ScriptOperands::kIdOffset:
    case ScriptOperands::kIdDisp: Format(text, capacity, info.text, id, BytecodeI32(at + 3)); break;
    case ScriptOperands::kIdIndex: Format(text, capacity, info.text, id, int32_t(GetLE16(at + 3))); break;
    case ScriptOperands::kIdF64: Format(text, capacity, info.text, id, LoadDouble(at + 3)); break;
    case ScriptOperands::kIdText:
      // Can be passed as a C string because a nonzero length proves that a NUL was found within
      // the available bytes.
      Format(text, capacity, info.text, id, reinterpret_cast<const char*>(at + 3));
      break;
    case ScriptOperands::kIdU8: Format(text, capacity, info.text, id, at[3] ? "true" : "false"); break;
    case ScriptOperands::kOffset:
    case ScriptOperands::kDisp:
    case ScriptOperands::kLine: Format(text, capacity, info.text, BytecodeI32(at + 1)); break;
    case ScriptOperands::kIdU16: return 0;
  }
  return len;
}
