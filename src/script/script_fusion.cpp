/*
 * Finds the places in verified bytecode where the interpreter may run several instructions as one
 * step, and holds the switches and the epoch that prepared code depends on. ComputeScriptFusion
 * tries every instruction start; Classify matches the instructions from there on through Reader
 * and gives the kind for the map. The scan also goes on inside a matched group, so groups may
 * overlap. The fusion switch is read while a map is made, so changing it leaves finished maps as
 * they are and advances the epoch.
 */
#include "script/script_fusion.h"

#include <cstring>

#include "script/builtin_types.h"
#include "script/bytecode.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

bool g_fusionEnabled = true;
bool g_preDecodingEnabled = true;

// Each type has five handler ids in a row: the copy is at 1, the destroy at 2 and the test at 3.
constexpr uint16_t kCopyInt = 5 * kScriptInt + 1;
constexpr uint16_t kDestroyInt = 5 * kScriptInt + 2;
constexpr uint16_t kTestBool = 5 * kScriptBool + 3;
constexpr uint16_t kCopyStr = 5 * kScriptStr + 1;

struct Reader {
  const uint8_t* code;
  int32_t size;
  const std::vector<bool>& starts;

  // The opcode (mark removed) at an instruction start, or 0 past the code.
  uint8_t Op(int32_t at) const { return at < size && starts[static_cast<size_t>(at)] ? code[at] & 0x7F : 0; }
  // Reads without a check, so Op must first have shown an instruction with an id at this offset.
  uint16_t Id(int32_t at) const { return GetLE16(code + at + 1); }
  int32_t I32(int32_t at) const { return static_cast<int32_t>(GetLE32(code + at)); }
  bool IsCall(int32_t at, uint16_t id) const {
    const uint8_t op = Op(at);
    return (op == OP_CALL || op == OP_DBG_CALL) && Id(at) == id;
  }
  // Opcode and id take 3 bytes, and OP_DBG_CALL has 4 more. Ask only at a call: any other opcode
  // gives 7 too.
  int32_t CallLength(int32_t at) const { return Op(at) == OP_CALL ? 3 : 7; }
  // CONS_A of an int variable or an int constant.
  bool IsIntOperand(const ScriptHost& host, int32_t at) const {
    const uint8_t op = Op(at);
    return (op == OP_CONS_A && Id(at) == kCopyInt) || (op == OP_CONS_I && Id(at) == host.ConsIntId());
  }
  // The length of a CONS_A of a str variable or of a str constant no
  // longer than a string can be, else 0.
  int32_t StrOperand(const ScriptHost& host, int32_t at) const {
    const uint8_t op = Op(at);
    if (op == OP_CONS_A && Id(at) == kCopyStr) return 7;
    if (op != OP_CONS_S || Id(at) != host.ConsStrId() ||
        host.Handlers()[host.ConsStrId()].kind != ScriptHandlerKind::kConsStr) {
      return 0;
    }
    // The text follows the opcode and the id and ends with a zero: "abc" takes 3 + 3 + 1 = 7
    // bytes.
    const size_t length = std::strlen(reinterpret_cast<const char*>(code + at + 3));
    return length <= kScriptStringMaxLength ? static_cast<int32_t>(length) + 4 : 0;
  }
};

// Every id in this range counts as a compare, so no other handler may get an id between the two.
bool IsIntCompare(uint16_t id) { return id >= kBuiltinIntEq && id <= kBuiltinIntGe; }
bool IsIntBinary(uint16_t id) {
  return id == kBuiltinIntAdd || id == kBuiltinIntSub || id == kBuiltinIntMul || id == kBuiltinIntDiv ||
         id == kBuiltinIntMod;
}

// The first opcode picks the candidates, and each match fixes where the next instruction lies:
// PUSH_A takes 5 bytes and an int operand 7, so operands are sought at p + 5 and p + 12 and the
// operator at p + 19.
uint8_t Classify(const ScriptHost& host, const Reader& r, int32_t p, int32_t stackSize, bool ownReferences) {
  const uint8_t op = r.Op(p);
  if (op == OP_CONS_A && r.Id(p) == kCopyInt && r.IsIntOperand(host, p + 7)) {
    const int32_t call = p + 14;
    const uint8_t cop = r.Op(call);
    if ((cop == OP_CALL || cop == OP_DBG_CALL) && IsIntCompare(r.Id(call)) &&
        r.Op(call + r.CallLength(call)) == OP_JFALSE && r.Id(call + r.CallLength(call)) == kTestBool) {
      return kFuseCompareJump;
    }
    return kFuseNone;
  }
  if (op == OP_CONS_A && r.Id(p) == kCopyStr) {
    const int32_t s = r.I32(p + 3);
    // The whole 8-byte str must lie in the stack; subtracting from stackSize avoids the overflow
    // that s + 8 could meet.
    return s >= 0 && s <= stackSize - 8 && r.IsCall(p + 7, kBuiltinStrLen) ? kFuseStrLen : kFuseNone;
  }
  if (op != OP_PUSH_A || !ownReferences) return kFuseNone;
  const int32_t x = r.I32(p + 1);
  if (const int32_t first = r.StrOperand(host, p + 5)) {
    // Two to kFuseStrJoinParts operands joined left to right (`t = a + b`,
    // `t = t + "," + name`), each join right after the operand it adds.
    int32_t at = p + 5 + first;
    int32_t parts = 1;
    // For t = t + "," + s with plain calls, `at` goes from p + 12 past "," and its join (5 + 3) to
    // p + 20, then past s and its join (7 + 3) to p + 30, where the assignment must stand. With
    // nine operands the loop stops at eight, finds an operand there instead, and nothing fuses.
    while (parts < kFuseStrJoinParts) {
      const int32_t next = r.StrOperand(host, at);
      if (!next || !r.IsCall(at + next, kBuiltinStrAdd)) break;
      at += next + r.CallLength(at + next);
      ++parts;
    }
    if (parts >= 2 && x >= 0 && x <= stackSize - 8 && r.IsCall(at, kBuiltinStrAssign)) return kFuseStrJoin;
    return kFuseNone;
  }
  if (!r.IsIntOperand(host, p + 5)) return kFuseNone;
  if (x < 0 || x > stackSize - 4) return kFuseNone;  // the store would be refused
  if (r.IsIntOperand(host, p + 12)) {
    const int32_t binary = p + 19;
    const uint8_t bop = r.Op(binary);
    if ((bop == OP_CALL || bop == OP_DBG_CALL) && IsIntBinary(r.Id(binary)) &&
        r.IsCall(binary + r.CallLength(binary), kBuiltinIntAssign)) {
      return kFuseStoreBinary;
    }
    return kFuseRefValue;
  }
  const int32_t call = p + 12;
  if (r.IsCall(call, kBuiltinIntAddAssign) || r.IsCall(call, kBuiltinIntSubAssign)) {
    // Without the destroy right behind it, only the reference and the operand are grouped and the
    // call stays separate.
    return r.IsCall(call + r.CallLength(call), kDestroyInt) ? kFuseModify : kFuseRefValue;
  }
  return r.IsCall(call, kBuiltinIntAssign) ? kFuseStore : kFuseRefValue;
}

}  // namespace

uint32_t g_scriptPreparationEpoch = 0;

std::vector<uint8_t> ComputeScriptFusion(const ScriptHost& host, const uint8_t* code, int32_t size,
                                         int32_t stackSize, bool ownReferences, const std::vector<bool>& starts) {
  std::vector<uint8_t> map(static_cast<size_t>(size) + 1, kFuseNone);
  if (!g_fusionEnabled) return map;
  const Reader r{code, size, starts};
  for (int32_t p = 0; p < size; ++p) {
    if (!starts[static_cast<size_t>(p)]) continue;
    const uint8_t kind = Classify(host, r, p, stackSize, ownReferences);
    if (kind != kFuseNone) map[static_cast<size_t>(p)] = kind | kFuseUnmarked;
  }
  return map;
}

void SetScriptFusionEnabled(bool enabled) {
  // Compared before the assignment, so setting the same value again keeps prepared forms valid.
  if (g_fusionEnabled != enabled) ++g_scriptPreparationEpoch;
  g_fusionEnabled = enabled;
}
void SetScriptPreDecodingEnabled(bool enabled) {
  if (g_preDecodingEnabled != enabled) ++g_scriptPreparationEpoch;
  g_preDecodingEnabled = enabled;
}
bool IsScriptPreDecodingEnabled() { return g_preDecodingEnabled; }
bool IsScriptFusionEnabled() { return g_fusionEnabled; }
void BumpScriptPreparationEpoch() { ++g_scriptPreparationEpoch; }
