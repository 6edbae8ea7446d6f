// A small assembler of compiled functions, for tests, benchmarks and fuzz
// seeds that need bytecode before (or without) the compiler: emit
// instructions one by one, bind labels for jumps, and Build a block of the
// 54-byte header and the code. Header fields follow from the signature given
// (the argument area from the host's type sizes) and the stack size given.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "foundation/mem_allocator.h"
#include "script/bytecode.h"
#include "script/script_host.h"
#include "script/script_stack.h"

class ScriptAssembler {
 public:
  explicit ScriptAssembler(const ScriptHost* host) : m_host(host) {}

  // Handler slots of a type: default-construct, copy, destroy, pop-and-test.
  static uint16_t Default(uint16_t type) { return static_cast<uint16_t>(5 * type); }
  static uint16_t Copy(uint16_t type) { return static_cast<uint16_t>(5 * type + 1); }
  static uint16_t Destroy(uint16_t type) { return static_cast<uint16_t>(5 * type + 2); }
  static uint16_t Test(uint16_t type) { return static_cast<uint16_t>(5 * type + 3); }

  // Return type (with its 0x100 / 0x200 flag, 0 for void) and parameters.
  ScriptAssembler& Signature(uint16_t returnType, std::initializer_list<uint16_t> params) {
    m_header.returnType = returnType;
    m_header.paramCount = static_cast<uint16_t>(params.size());
    uint16_t i = 0;
    for (uint16_t p : params) m_header.params[i++] = p;
    return *this;
  }
  ScriptAssembler& StackSize(int32_t size) {
    m_header.stackSize = size;
    return *this;
  }
  int32_t ArgSize() const {
    int32_t n = static_cast<int32_t>(m_host->ValueSize(m_header.returnType));
    for (uint16_t i = 0; i < m_header.paramCount; ++i) n += static_cast<int32_t>(m_host->ValueSize(m_header.params[i]));
    return n;
  }

  ScriptAssembler& Call(uint16_t id) { return Op(OP_CALL).U16(id); }
  ScriptAssembler& DbgCall(uint16_t id, int32_t effect) { return Op(OP_DBG_CALL).U16(id).I32(effect); }
  ScriptAssembler& PushA(int32_t offset) { return Op(OP_PUSH_A).I32(offset); }
  ScriptAssembler& ConsV(uint16_t id) { return Op(OP_CONS_V).U16(id); }
  ScriptAssembler& ConsI(int32_t v) { return Op(OP_CONS_I).U16(m_host->ConsIntId()).I32(v); }
  ScriptAssembler& ConsF(double v) {
    Op(OP_CONS_F).U16(m_host->ConsFloatId());
    uint8_t b[8];
    StoreDouble(b, v);
    m_code.insert(m_code.end(), b, b + 8);
    return *this;
  }
  ScriptAssembler& ConsS(const char* text) {
    Op(OP_CONS_S).U16(m_host->ConsStrId());
    m_code.insert(m_code.end(), text, text + std::strlen(text) + 1);
    return *this;
  }
  ScriptAssembler& ConsB(bool v) { return Op(OP_CONS_B).U16(m_host->ConsBoolId()).U8(v ? 1 : 0); }
  ScriptAssembler& ConsA(uint16_t id, int32_t offset) { return Op(OP_CONS_A).U16(id).I32(offset); }
  // Copies the variable of a type at a stack offset.
  ScriptAssembler& Load(uint16_t type, int32_t offset) { return ConsA(Copy(type), offset); }
  ScriptAssembler& Deref(uint16_t id) { return Op(OP_DEREF).U16(id); }
  ScriptAssembler& End() { return Op(OP_END); }
  ScriptAssembler& SrcLine(int32_t line) { return Op(OP_SRC_LINE).I32(line); }
  ScriptAssembler& Null() { return Op(OP_NULL_INSTR); }
  ScriptAssembler& EnterAtomic() { return Op(OP_ENTERAS); }
  ScriptAssembler& LeaveAtomic() { return Op(OP_LEAVEAS); }
  ScriptAssembler& Latent(uint16_t id) { return Op(OP_LATENT_CALL).U16(id).U16(m_host->Handler(id).type); }
  ScriptAssembler& Byte(uint8_t b) { return U8(b); }

  // Labels: a jump to a label not yet bound is patched when it is bound.
  int NewLabel() {
    m_labels.push_back(-1);
    return static_cast<int>(m_labels.size()) - 1;
  }
  ScriptAssembler& Bind(int label) {
    m_labels[label] = static_cast<int32_t>(m_code.size());
    return *this;
  }
  ScriptAssembler& Jump(int label) {
    Op(OP_JUMP);
    return Fixup(label);
  }
  ScriptAssembler& JumpFalse(uint16_t testId, int label) {
    Op(OP_JFALSE).U16(testId);
    return Fixup(label);
  }
  // Raw displacement forms (for edge cases).
  ScriptAssembler& JumpBy(int32_t disp) { return Op(OP_JUMP).I32(disp); }
  ScriptAssembler& JumpFalseBy(uint16_t testId, int32_t disp) { return Op(OP_JFALSE).U16(testId).I32(disp); }

  int32_t Offset() const { return static_cast<int32_t>(m_code.size()); }

  // The header and code.
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> code = m_code;
    for (const auto& f : m_fixups) {
      int32_t disp = m_labels[f.label] - (f.at + 4);
      PutLE32(code.data() + f.at, static_cast<uint32_t>(disp));
    }
    ScriptCodeHeader h = m_header;
    h.argSize = ArgSize();
    h.codeSize = static_cast<int32_t>(code.size());
    h.latent = m_latent ? 1 : 0;
    std::vector<uint8_t> block(kScriptHeaderSize + code.size());
    WriteScriptHeader(block.data(), h);
    std::memcpy(block.data() + kScriptHeaderSize, code.data(), code.size());
    return block;
  }
  // The same in a block of the program-wide allocator (for an interpreter
  // that owns its code, or a caller that frees it with CMemAllocator).
  uint8_t* BuildBlock() const {
    std::vector<uint8_t> b = Build();
    auto* p = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(static_cast<uint32_t>(b.size())));
    if (p) std::memcpy(p, b.data(), b.size());
    return p;
  }

 private:
  struct Fix {
    int label;
    int32_t at;
  };
  ScriptAssembler& Op(uint8_t op) {
    if (op == OP_LATENT_CALL) m_latent = true;
    return U8(op);
  }
  ScriptAssembler& U8(uint8_t v) {
    m_code.push_back(v);
    return *this;
  }
  ScriptAssembler& U16(uint16_t v) {
    uint8_t b[2];
    PutLE16(b, v);
    m_code.insert(m_code.end(), b, b + 2);
    return *this;
  }
  ScriptAssembler& I32(int32_t v) {
    uint8_t b[4];
    PutLE32(b, static_cast<uint32_t>(v));
    m_code.insert(m_code.end(), b, b + 4);
    return *this;
  }
  ScriptAssembler& Fixup(int label) {
    m_fixups.push_back(Fix{label, static_cast<int32_t>(m_code.size())});
    return I32(0);
  }

  const ScriptHost* m_host;
  ScriptCodeHeader m_header;
  std::vector<uint8_t> m_code;
  std::vector<int32_t> m_labels;
  std::vector<Fix> m_fixups;
  bool m_latent = false;
};
