// Compiled functions: a 54-byte header followed by flat bytecode, every value
// little-endian and unaligned (read and written field by field).
//
//   0 u8 marker 255 | 1 u8 0 | 2 i32 argument area size | 6 i32 stack size
//   10 i32 code size | 14 i32 latent flag | 18 u16 return type
//   20 u16 x 16 parameter types | 52 u16 parameter count | 54 code
//
// An instruction is an opcode byte and its operands: an id is a u16 index
// into the host's handler table, an offset an i32 from the stack bottom, a
// displacement an i32 from the end of the instruction. The interpreter sets
// bit 7 of an opcode it has executed; the marked form means the same.
//
// Code that comes from outside (a save) is verified before it runs
// (VerifyScriptCode): every instruction decodes inside the code, every id
// names a registered handler of the kind its opcode calls, every offset lies
// in the stack, every jump lands on an instruction or the end, every text is
// terminated, and the header agrees with its parameter types.
#pragma once

#include <cstdint>
#include <vector>

class ScriptHost;

constexpr uint32_t kScriptHeaderSize = 54;
constexpr uint8_t kScriptCodeMarker = 255;
constexpr uint8_t kScriptExecutedBit = 0x80;
// Interpreter stacks are at most this large, so every distance of the
// constructed-value chain fits its 16-bit field.
constexpr int32_t kScriptMaxStackSize = 0x10000;

// Operand layouts of the opcodes.
enum class ScriptOperands : uint8_t {
  kNone,
  kId,         // u16 id
  kIdI32,      // u16 id, i32 (DBG_CALL: the call's stack effect)
  kOffset,     // i32 stack offset
  kIndex,      // u16 index
  kIdI32Const, // u16 id, i32 value
  kIdF64,      // u16 id, f64 value
  kIdText,     // u16 id, NUL-terminated text
  kIdOffset,   // u16 id, i32 stack offset
  kIdIndex,    // u16 id, u16 index
  kDisp,       // i32 displacement
  kIdDisp,     // u16 id, i32 displacement
  kLine,       // i32 source line
  kIdU8,       // u16 id, u8 value
  kIdU16,      // u16 id, u16 latent block size
};

// The opcode table: name, number, operand layout, disassembly text (null:
// none). Every list of opcodes in the program is generated from it.
#define DM_SCRIPT_OPCODES(X)                                              \
  X(CALL, 10, kId, "CALL\t\tf:%d\n")                                      \
  X(DBG_CALL, 11, kIdI32, "DBG_CALL\t\tf:%d, st:%d\n")                    \
  X(PUSH_A, 12, kOffset, "PUSH_A\t\tst:%d\n")                             \
  X(PUSH_E, 13, kIndex, "PUSH_E\t\tidx:%d\n")                             \
  X(CONS_V, 14, kId, "CONS_V\t\tf:%d\n")                                  \
  X(CONS_I, 15, kIdI32Const, "CONS_I\t\tf:%d, %d\n")                      \
  X(CONS_F, 16, kIdF64, "CONS_F\t\tf:%d, %f\n")                           \
  X(CONS_S, 17, kIdText, "CONS_S\t\tf:%d, \"%s\"\n")                      \
  X(CONS_A, 18, kIdOffset, "CONS_A\t\tf:%d, st:%d\n")                     \
  X(CONS_E, 19, kIdIndex, "CONS_E\t\tf:%d, idx:%d\n")                     \
  X(JUMP, 20, kDisp, "JUMP\t\tcodeoff:%d\n")                              \
  X(JFALSE, 21, kIdDisp, "JFALSE\t\tf:%d, codeoff:%d\n")                  \
  X(END, 22, kNone, "END\n")                                              \
  X(SRC_LINE, 23, kLine, "\n\tSRC_LINE - %d\n")                           \
  X(CONS_B, 24, kIdU8, "CONS_B\t\tf:%d, %s\n")                            \
  X(DEREF, 26, kId, "DEREF\t\tf:%d\n")                                    \
  X(NULL_INSTR, 27, kNone, "NULL_INSTR\n")                                \
  X(ENTERAS, 28, kNone, "ENTERAS\n")                                      \
  X(LEAVEAS, 29, kNone, "LEAVEAS\n")                                      \
  X(LATENT_CALL, 30, kIdU16, nullptr)

enum ScriptOpcode : uint8_t {
#define DM_OPCODE_ENUM(name, code, operands, text) OP_##name = code,
  DM_SCRIPT_OPCODES(DM_OPCODE_ENUM)
#undef DM_OPCODE_ENUM
};

// The whole length of the instruction at `at` (bit 7 ignored; a CONS_S with
// its text), or 0 when the byte is no opcode or the instruction does not fit
// in the `available` bytes (an unterminated text included).
uint32_t ScriptInstructionLength(const uint8_t* at, uint32_t available);
// Whether the opcode (bit 7 ignored) is executed; PUSH_E and CONS_E have a
// text but stop a run like an unknown byte.
bool IsExecutedOpcode(uint8_t opcode);

struct ScriptCodeHeader {
  int32_t argSize = 0;
  int32_t stackSize = 0;
  int32_t codeSize = 0;
  int32_t latent = 0;
  uint16_t returnType = 0;
  uint16_t params[16] = {};
  uint16_t paramCount = 0;
};

// Field by field; no check beyond the marker bytes (ReadScriptHeader false
// when they are wrong).
bool ReadScriptHeader(const uint8_t* block, ScriptCodeHeader* header);
void WriteScriptHeader(uint8_t* block, const ScriptCodeHeader& header);

// Checks a header against the host: marker, sizes in range (stack at most
// kScriptMaxStackSize), registered parameter types, a parameter count of at
// most 16 and an argument size equal to the return slot plus the parameters.
// Null or "INVALIDFORMAT" ("STACK_LIMITS" for a stack that is too large).
const char* VerifyScriptHeader(const ScriptHost& host, const ScriptCodeHeader& header);

// Verifies `size` bytes of code for a stack of `stackSize` bytes (above).
// With `strict`, bytes that are no executed opcode are refused too; without
// it they count as one-byte instructions that stop a run when reached. On
// success `starts` (when given) receives a flag per code byte: an
// instruction starts there. Null or "INVALIDFORMAT".
const char* VerifyScriptCode(const ScriptHost& host, const uint8_t* code, int32_t size, int32_t stackSize,
                             bool strict, std::vector<bool>* starts);
// How many times code has been verified since the program started. Code is
// verified before its prepared form is made, so the count shows when
// preparation happens (tests check that none does during play).
uint64_t ScriptCodeVerificationCount();

// Writes one line describing the instruction into `text` (capacity bytes)
// and returns its length in the code, or 0 when the opcode (bit 7 ignored)
// has no text. `available` bounds the bytes read at `at`.
uint32_t DisassembleInstruction(const uint8_t* at, uint32_t available, char* text, uint32_t capacity);
