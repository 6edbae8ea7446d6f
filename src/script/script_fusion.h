// Instruction groups the interpreter runs as one step. Verified bytecode is
// scanned once when it is attached; where one of the patterns below starts,
// the interpreter's pre-decoded form holds one op for the group (operands
// resolved), and the run loop executes the whole group at once when the slice's budget (or the atomic
// limit) leaves room for all its instructions and the stack has room for the
// temporaries the group would push. Otherwise it steps through the group
// instruction by instruction, so budgets, errors, marks and the instruction
// pointer come out exactly as without fusion. Only built-in handlers whose
// effect is fixed (int copies, comparisons, assignments, the int destroy and
// the bool test, the str copy, join and assignment and the constant str
// constructor) are ever fused; a group's temporaries are not written to the
// dead stack above SP.
#pragma once

#include <cstdint>
#include <vector>

class ScriptHost;

enum : uint8_t {
  kFuseNone = 0,
  // CONS_A int a; CONS_A int b | CONS_I c; CALL int compare; JFALSE bool test
  kFuseCompareJump = 1,
  // PUSH_A x; CONS_A int y | CONS_I c; CALL += | -=; CALL ~int
  kFuseModify = 2,
  // PUSH_A x; CONS_A int y | CONS_I c; CALL int =
  kFuseStore = 3,
  // PUSH_A x; CONS_A int y | CONS_I c (the arguments of a call)
  kFuseRefValue = 4,
  // PUSH_A s; CONS_A str a | CONS_S "a"; CONS_A str b | CONS_S "b"; CALL str +;
  // [CONS_A str c | CONS_S "c"; CALL str +; ...] CALL str =
  // (two to kFuseStrJoinParts operands: 2 * parts + 1 instructions)
  kFuseStrJoin = 5,
  // PUSH_A x; CONS_A int a | CONS_I c; CONS_A int b | CONS_I d; CALL int + - * / %; CALL int =
  // (x = a op b; a variable divisor may be zero and is then stepped)
  kFuseStoreBinary = 6,
  // CONS_A str s; CALL StrLen (the length of a str variable pushed)
  kFuseStrLen = 7,
  kFuseUnmarked = 0x80,  // the group's opcodes still lack their executed mark
};

// Instructions in a group of each kind (a str join of two operands; one
// of more has two instructions more for each operand past the second).
constexpr uint8_t kFuseLength[8] = {0, 4, 4, 3, 2, 5, 5, 2};
// The most operands a fused str join holds.
constexpr int32_t kFuseStrJoinParts = 8;
// Bytes above SP the unfused group would use at most: the int groups, a
// str join (a reference and two str values) and an int store of a binary
// operation (a reference and two ints); a str length, the str value.
constexpr int32_t kFuseStackPeak = 10;
constexpr int32_t kFuseStrJoinPeak = 22;
constexpr int32_t kFuseStoreBinaryPeak = 14;
constexpr int32_t kFuseStrLenPeak = 8;

// Whether interpreters attached from now on fuse groups (default on); tests
// compare runs with and without.
void SetScriptFusionEnabled(bool enabled);
bool IsScriptFusionEnabled();
// Whether interpreters attached from now on run the pre-decoded form's own
// handlers (default on); off, every instruction is stepped as bytecode, the
// reference the tests compare the pre-decoded form with.
void SetScriptPreDecodingEnabled(bool enabled);
bool IsScriptPreDecodingEnabled();

// Changes whenever something that prepared code depends on changes: the
// host is set up or freed (its handler table), fusion or pre-decoding is
// switched. A prepared form made under another epoch is made again.
extern uint32_t g_scriptPreparationEpoch;
inline uint32_t ScriptPreparationEpoch() { return g_scriptPreparationEpoch; }
void BumpScriptPreparationEpoch();

// The fusion map of verified code: one kind per code byte (kFuseNone except
// at group starts). `ownReferences`: PUSH_A references resolve to the stack
// (it has a handle), so stores through them can be fused.
std::vector<uint8_t> ComputeScriptFusion(const ScriptHost& host, const uint8_t* code, int32_t size,
                                         int32_t stackSize, bool ownReferences, const std::vector<bool>& starts);
