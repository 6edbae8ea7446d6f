// Handlers of the built-in types and functions. Each pops its arguments (the
// last on top), releases every str it popped and pushes its result; misuse
// goes to ReportScriptError and the handler goes on with its fallback.
// Integer arithmetic wraps in 32 bits (computed in uint32_t).
#include "script/builtin_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/format.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "persist/persist_stream.h"
#include "script/bytecode.h"
#include "script/script_arg.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

// IntSqrt of a sum of squares, saturated to 32 bits.
int32_t ScriptPointLength(int64_t dx, int64_t dy) {
  // Any magnitude above 32 bits saturates before squaring, because its square would not fit in 64
  // bits. The callers in this file pass at most the difference of two 32-bit values, so the
  // negation can't overflow.
  auto sq = [](int64_t v) {
    uint64_t a = static_cast<uint64_t>(v < 0 ? -v : v);
    return a > 0xFFFFFFFFull ? ~0ull : a * a;
  };
  uint64_t s = sq(dx);
  uint64_t t = sq(dy);
  // The comparison detects overflow of the sum before it happens.
  s = (s > ~0ull - t) ? ~0ull : s + t;
  // For (3, 4) the sum is 25 and the length 5. Sums above 0xFFFFFFFF are capped, so every length
  // from 65536 up gives one and the same result.
  return static_cast<int32_t>(IntSqrt(s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(s)));
}

namespace script_builtins {
namespace {

const char kDivisionByZero[] = "Division by zero";
const char kInvalidReference[] = "Invalid reference";
const char kIndexOutOfRange[] = "Index out of range";
constexpr int32_t kIntMin = INT32_MIN;

int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }

// Truncation toward zero that never leaves the int range (NaN gives 0).
int32_t DoubleToInt(double d) {
  // NaN is the one value unequal to itself. It and out-of-range values must be caught before the
  // cast, which is undefined for them.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Division by zero is reported and yields the dividend. INT32_MIN / -1 does not fit in 32 bits and
// traps on some processors, so it yields INT32_MIN, the wrapped result.
int32_t DivInt(int32_t a, int32_t b) {
  if (b == 0) {
    ReportScriptError(kDivisionByZero);
    return a;
  }
  return (a == kIntMin && b == -1) ? kIntMin : a / b;
}

int32_t LengthOf(int64_t dx, int64_t dy) { return ScriptPointLength(dx, dy); }

ScriptPoint LoadPoint(const uint8_t* p) { return LoadScriptPoint(p); }
void StorePoint(uint8_t* p, ScriptPoint v) { StoreScriptPoint(p, v); }

// Resolves a reference, reporting one that does not resolve.
uint8_t* Target(ScriptStack* s, ScriptRef ref, uint32_t size) {
  // On failure the error is already reported and the result is null. Callers must test it and
  // still leave the stack and string references as they do on success.
  uint8_t* p = s->Resolve(ref, size);
  if (!p) ReportScriptError(kInvalidReference);
  return p;
}

// A pstr is a length byte followed by up to 255 characters. The length is passed on explicitly, so
// no NUL is needed after the text.
std::string PstrText(const uint8_t* v) {
  return std::string(reinterpret_cast<const char*>(v + 1), v[0]);
}

// The length must be at most 255, checked by the caller: with the length byte that fills the 256
// bytes exactly. Clearing first gives the unused tail a defined content.
void StorePstr(uint8_t* v, const char* text, uint32_t len) {
  std::memset(v, 0, 256);
  v[0] = static_cast<uint8_t>(len);
  std::memcpy(v + 1, text, len);
}

}  // namespace

// Reference values and the constant constructors.
int32_t RefDefault(ScriptStack* s, const uint8_t*) {
  // For most handlers the return value steers the interpreter: 0 here, 1 from Sleep when it sets a
  // wait, 2 from KillScript and from handlers that could not create a string. The test handlers
  // return a truth value instead.
  s->PushRef(ScriptRef());
  return 0;
}
int32_t RefCopy(ScriptStack* s, const uint8_t* src) {
  std::memmove(s->sp, src, kScriptRefSize);
  s->sp += kScriptRefSize;
  return 0;
}
int32_t RefDestroy(ScriptStack* s, const uint8_t*) {
  s->Drop(kScriptRefSize);
  return 0;
}
// The constant constructors read their value from the bytes at v and push it: an int as 32 bits, a
// float as a double, a str as NUL-terminated text, a bool as one byte.
int32_t ConsInt(ScriptStack* s, const uint8_t* v) {
  s->PushInt(static_cast<int32_t>(GetLE32(v)));
  return 0;
}
int32_t ConsFloat(ScriptStack* s, const uint8_t* v) {
  s->PushFloat(LoadDouble(v));
  return 0;
}
int32_t ConsStr(ScriptStack* s, const uint8_t* v) {
  s->PushStr(MakeScriptString(reinterpret_cast<const char*>(v)));
  return 0;
}
int32_t ConsBool(ScriptStack* s, const uint8_t* v) {
  s->PushBool(*v != 0);
  return 0;
}

// Type handlers. Default values are zero for every type, float and bool
// included, so a stack never holds bytes left from earlier values.
template <uint32_t N>
int32_t ZeroDefault(ScriptStack* s, const uint8_t*) {
  std::memset(s->Reserve(N), 0, N);
  return 0;
}
// The source may lie on the same stack, so memmove is used, which allows overlap.
template <uint32_t N>
int32_t BytesCopy(ScriptStack* s, const uint8_t* src) {
  std::memmove(s->Reserve(N), src, N);
  return 0;
}
template <uint32_t N>
int32_t BytesDestroy(ScriptStack* s, const uint8_t*) {
  s->Drop(N);
  return 0;
}
// Pops the value and returns its truth as the handler's result; nothing is pushed.
int32_t IntTest(ScriptStack* s, const uint8_t*) { return s->PopInt() != 0; }
// Any nonzero source byte becomes true, instead of being copied as it is.
int32_t BoolCopy(ScriptStack* s, const uint8_t* src) {
  s->PushBool(*src != 0);
  return 0;
}
int32_t BoolTest(ScriptStack* s, const uint8_t*) { return s->PopBool(); }
// A str takes 8 bytes on the stack, of which the handlers read and write the id in the first 4. Id
// 0 is the null string.
int32_t StrDefault(ScriptStack* s, const uint8_t*) {
  s->PushStr(0);
  return 0;
}
// The copy is a second owner of the block, so it takes a reference of its own, which StrDestroy or
// the consuming handler gives back.
int32_t StrCopy(ScriptStack* s, const uint8_t* src) {
  s->PushStr(AddRefScriptString(GetLE32(src)));
  return 0;
}
int32_t StrDestroy(ScriptStack* s, const uint8_t*) {
  ReleaseScriptString(s->PopStr());
  return 0;
}

// "StringRef": the block size (0 for the null string) and its text with NUL.
// Loading makes a block of its own for every value.
const char* StrPersist(uint8_t* valueEnd, CZNPersistStream* stream) {
  TPersistSection section(stream, "StringRef");
  // The pointer passed in is the end of the value, so the 8-byte slot begins before it.
  uint8_t* value = valueEnd - 8;
  if (!stream->IsLoading()) {
    ScriptStringId id = GetLE32(value);
    uint16_t size = static_cast<uint16_t>(ScriptStringSize(id));
    stream->PersistWord(&size, "size");
    // The block size counts 6 bytes beyond the text, of which one is the NUL. For "abc" the size
    // is 9 and 9 - 5 = 4 bytes go out, the text and its NUL.
    if (size) stream->PersistMemory(ScriptStringBuffer(id), size - 5u, "data");
    return nullptr;
  }
  // Set to the null string first, so that an error or an exception below leaves a valid value in
  // the slot.
  PutLE32(value, 0);
  uint16_t size = 0;
  stream->PersistWord(&size, "size");
  if (size == 0) return nullptr;
  // Size 6 is the smallest real block, an empty text with just its NUL. A smaller one would make
  // size - 6 below wrap or index before the buffer.
  if (size < 6) return ERR_INVALIDFORMAT;
  // The count is checked before memory is allocated for it.
  stream->CheckCount(size - 5u, 1);
  ScriptStringId id = MakeWritableScriptString(0, size);
  if (!id) return ERR_ALLOCFAIL;
  try {
    stream->PersistMemory(ScriptStringBuffer(id), size - 5u, "data");
  } catch (...) {
    // The slot still holds 0 at this point, so nobody else would release the new block when the
    // read throws.
    ReleaseScriptString(id);
    throw;
  }
  // The last byte read must be the NUL, at index 3 for a size of 9, because the other handlers run
  // strlen, strcmp and strchr over the text.
  if (ScriptStringBuffer(id)[size - 6] != 0) {
    ReleaseScriptString(id);
    return ERR_INVALIDFORMAT;
  }
  PutLE32(value, id);
  return nullptr;
}

// Refuses a wrong kind, a null text or more than 255 characters before it touches the stack; a
// long text is not cut. StrToStack, by contrast, takes a null text as the null string.
bool PstrToStack(ScriptStack* s, const ScriptArg& a) {
  if (a.kind != ScriptArg::kText || !a.text) return false;
  size_t len = std::strlen(a.text);
  if (len > 255) return false;
  StorePstr(s->Reserve(256), a.text, static_cast<uint32_t>(len));
  return true;
}
bool PstrFromStack(const uint8_t* v, std::string* out) {
  *out = PstrText(v);
  return true;
}
bool StrToStack(ScriptStack* s, const ScriptArg& a) {
  if (a.kind != ScriptArg::kText) return false;
  s->PushStr(a.text ? MakeScriptString(a.text) : 0);
  return true;
}
bool StrFromStack(const uint8_t* v, std::string* out) {
  *out = ScriptStringText(GetLE32(v));
  return true;
}

// Built-in functions, in table order.
int32_t Sleep(ScriptStack* s, const uint8_t*) {
  // The state byte lies on top and the int argument below it, 5 bytes together. While the byte is
  // nonzero the handler sets the wait and returns 1 with both left on the stack; once it is zero
  // they are dropped and the script goes on.
  if (s->sp[-1]) {
    SetScriptWait(static_cast<int32_t>(GetLE32(s->sp - 5)));
    return 1;
  }
  s->Drop(5);
  return 0;
}
int32_t KillScript(ScriptStack*, const uint8_t*) { return 2; }
int32_t IntToFloat(ScriptStack* s, const uint8_t*) {
  s->PushFloat(s->PopInt());
  return 0;
}

// Serves += and -=. The new value is stored and also pushed, so the assignment can be used as an
// expression.
template <bool kSubtract>
int32_t IntModifyAssign(ScriptStack* s, const uint8_t*) {
  uint32_t v = static_cast<uint32_t>(s->PopInt());
  uint8_t* p = Target(s, s->PopRef(), 4);
  if (!p) {
    // The operator has a result, so a 0 is pushed even without a target; otherwise the stack would
    // be one int short.
    s->PushInt(0);
    return 0;
  }
  uint32_t r = kSubtract ? GetLE32(p) - v : GetLE32(p) + v;
  PutLE32(p, r);
  s->PushInt(Wrap(r));
  return 0;
}
int32_t IntAddAssign(ScriptStack* s, const uint8_t* a) { return IntModifyAssign<false>(s, a); }
int32_t IntSubAssign(ScriptStack* s, const uint8_t* a) { return IntModifyAssign<true>(s, a); }

// The right operand lies on top and is popped first. Working in uint32_t makes overflow defined:
// 2147483647 + 1 gives -2147483648.
#define DM_INT_BINARY(name, expr)                           \
  int32_t name(ScriptStack* s, const uint8_t*) {           \
    uint32_t b = static_cast<uint32_t>(s->PopInt());       \
    uint32_t a = static_cast<uint32_t>(s->PopInt());       \
    s->PushInt(Wrap(expr));                                \
    return 0;                                              \
  }
DM_INT_BINARY(IntAdd, a + b)
DM_INT_BINARY(IntSub, a - b)
DM_INT_BINARY(IntMul, a * b)
#undef DM_INT_BINARY

int32_t IntNeg(ScriptStack* s, const uint8_t*) {
  s->PushInt(Wrap(0u - static_cast<uint32_t>(s->PopInt())));
  return 0;
}
// Unlike += and -=, plain assignment pushes no result, and this holds for the other types' assign
// handlers too.
int32_t IntAssign(ScriptStack* s, const uint8_t*) {
  int32_t v = s->PopInt();
  if (uint8_t* p = Target(s, s->PopRef(), 4)) PutLE32(p, static_cast<uint32_t>(v));
  return 0;
}
int32_t IntDiv(ScriptStack* s, const uint8_t*) {
  int32_t b = s->PopInt();
  int32_t a = s->PopInt();
  s->PushInt(DivInt(a, b));
  return 0;
}
int32_t IntMod(ScriptStack* s, const uint8_t*) {
  int32_t b = s->PopInt();
  int32_t a = s->PopInt();
  // Modulo by zero is reported and gives 0, where division gives the dividend. A divisor of -1
  // gets its 0 without dividing, since INT32_MIN % -1 overflows. The sign follows the dividend: -7
  // % 3 is -1.
  if (b == 0) ReportScriptError(kDivisionByZero);
  s->PushInt((b == 0 || b == -1) ? 0 : a % b);
  return 0;
}

// Both operands are popped before the expression runs, so a short-circuited && or || can't leave
// one behind on the stack.
#define DM_COMPARE(name, pop, op)                  \
  int32_t name(ScriptStack* s, const uint8_t*) {  \
    auto b = s->pop();                            \
    auto a = s->pop();                            \
    s->PushBool(op);                              \
    return 0;                                     \
  }
// With a NaN operand FloatLt yields true, because it negates >=, while FloatGt yields false.
DM_COMPARE(IntEq, PopInt, a == b)
DM_COMPARE(IntNe, PopInt, a != b)
DM_COMPARE(IntLt, PopInt, a < b)
DM_COMPARE(IntGt, PopInt, a > b)
DM_COMPARE(IntLe, PopInt, a <= b)
DM_COMPARE(IntGe, PopInt, a >= b)
DM_COMPARE(FloatEq, PopFloat, a == b)
DM_COMPARE(FloatNe, PopFloat, a != b)
DM_COMPARE(FloatLt, PopFloat, !(a >= b))
DM_COMPARE(FloatGt, PopFloat, a > b)
DM_COMPARE(BoolAnd, PopBool, a && b)
DM_COMPARE(BoolOr, PopBool, a || b)
DM_COMPARE(BoolXor, PopBool, a != b)
#undef DM_COMPARE

int32_t IntAbs(ScriptStack* s, const uint8_t*) {
  int32_t v = s->PopInt();
  // Negated in unsigned arithmetic, so INT32_MIN, which has no positive counterpart, comes back
  // unchanged.
  s->PushInt(v < 0 ? Wrap(0u - static_cast<uint32_t>(v)) : v);
  return 0;
}
int32_t IntWrite(ScriptStack* s, const uint8_t*) {
  DebugTrace("%ld", s->PopInt());
  return 0;
}

// FloatDiv makes no check for zero and reports nothing; the quotient is the IEEE result, an
// infinity or NaN.
#define DM_FLOAT_BINARY(name, op)                 \
  int32_t name(ScriptStack* s, const uint8_t*) { \
    double b = s->PopFloat();                     \
    double a = s->PopFloat();                     \
    s->PushFloat(a op b);                         \
    return 0;                                     \
  }
DM_FLOAT_BINARY(FloatAdd, +)
DM_FLOAT_BINARY(FloatSub, -)
DM_FLOAT_BINARY(FloatMul, *)
DM_FLOAT_BINARY(FloatDiv, /)
#undef DM_FLOAT_BINARY

int32_t FloatNeg(ScriptStack* s, const uint8_t*) {
  s->PushFloat(-s->PopFloat());
  return 0;
}
int32_t FloatAssign(ScriptStack* s, const uint8_t*) {
  double v = s->PopFloat();
  if (uint8_t* p = Target(s, s->PopRef(), 8)) StoreDouble(p, v);
  return 0;
}
int32_t FloatSqrt(ScriptStack* s, const uint8_t*) {
  // A negative argument gives NaN, which FloatInt would turn into 0.
  s->PushFloat(std::sqrt(s->PopFloat()));
  return 0;
}
int32_t FloatInt(ScriptStack* s, const uint8_t*) {
  s->PushInt(DoubleToInt(s->PopFloat()));
  return 0;
}
int32_t FloatWrite(ScriptStack* s, const uint8_t*) {
  DebugTrace("%f", s->PopFloat());
  return 0;
}
int32_t BoolToPstr(ScriptStack* s, const uint8_t*) {
  const char* t = s->PopBool() ? "true" : "false";
  StorePstr(s->Reserve(256), t, static_cast<uint32_t>(std::strlen(t)));
  return 0;
}
int32_t BoolToInt(ScriptStack* s, const uint8_t*) {
  s->sp -= 1;
  // The byte is read as the call's argument before the push overwrites the same place with four
  // bytes.
  s->PushInt(*s->sp);
  return 0;
}
int32_t IntToStr(ScriptStack* s, const uint8_t*) {
  ScriptStringId id = MakeScriptStringOfInt(s->PopInt());
  // Without a string there is nothing to push, so the script is ended with the same code as
  // KillScript.
  if (!id) return 2;
  s->PushStr(id);
  return 0;
}
int32_t BoolAssign(ScriptStack* s, const uint8_t*) {
  bool v = s->PopBool();
  if (uint8_t* p = Target(s, s->PopRef(), 1)) *p = v ? 1 : 0;
  return 0;
}
int32_t BoolNot(ScriptStack* s, const uint8_t*) {
  s->PushBool(!s->PopBool());
  return 0;
}
int32_t PstrToStr(ScriptStack* s, const uint8_t*) {
  s->Drop(256);
  // The dropped bytes stay readable just above the new top until something is pushed. The string
  // is therefore made from them before PushStr writes there.
  s->PushStr(MakeScriptString(reinterpret_cast<const char*>(s->sp + 1), s->sp[0]));
  return 0;
}
int32_t PstrWrite(ScriptStack* s, const uint8_t*) {
  s->Drop(256);
  DebugTrace("%s", PstrText(s->sp).c_str());
  return 0;
}
int32_t StrWrite(ScriptStack* s, const uint8_t*) {
  ScriptStringId id = s->PopStr();
  // The text belongs to the block, so it is printed before the reference is given up.
  DebugTrace("%s", ScriptStringText(id));
  ReleaseScriptString(id);
  return 0;
}
int32_t PstrAssign(ScriptStack* s, const uint8_t*) {
  s->Drop(256);
  // Points into the dropped value above the top. Popping the reference only moves further down, so
  // these bytes stay intact.
  const uint8_t* v = s->sp;
  if (uint8_t* p = Target(s, s->PopRef(), 256)) {
    // Copies only the used part and a NUL behind it if there is room: for a length of 3, four
    // bytes and a NUL at index 4. The rest of the variable keeps its old bytes.
    std::memmove(p, v, 1u + v[0]);
    if (v[0] < 255) p[1 + v[0]] = 0;
  }
  return 0;
}
int32_t StrAssign(ScriptStack* s, const uint8_t*) {
  ScriptStringId id = s->PopStr();
  uint8_t* p = Target(s, s->PopRef(), 8);
  if (!p) {
    // Without a variable to take it over, the popped reference has to be released here.
    ReleaseScriptString(id);
    return 0;
  }
  ScriptStringId old = GetLE32(p);
  // The popped reference moves into the variable without a new count. The old string is released
  // only after the slot holds the new id, so the variable never names a released block.
  PutLE32(p, id);
  ReleaseScriptString(old);
  return 0;
}
int32_t StrCmp(ScriptStack* s, const uint8_t*) {
  ScriptStringId b = s->PopStr();
  ScriptStringId a = s->PopStr();
  int c = std::strcmp(ScriptStringText(a), ScriptStringText(b));
  // strcmp promises only the sign of its result; reducing it to -1, 0 or 1 gives scripts the same
  // number on every platform.
  s->PushInt(c < 0 ? -1 : (c > 0 ? 1 : 0));
  ReleaseScriptString(a);
  ReleaseScriptString(b);
  return 0;
}
int32_t StrCat(ScriptStack* s, const uint8_t*) {
  ScriptStringId b = s->PopStr();
  uint8_t* p = Target(s, s->PopRef(), 8);
  if (p) {
    ScriptStringId old = GetLE32(p);
    uint32_t la = ScriptStringLength(old);
    uint32_t lb = ScriptStringLength(b);
    // Too long a result is reported and the right-hand side is cut, so the variable ends up with
    // exactly the maximum length.
    if (la + lb > kScriptStringMaxLength) {
      ReportScriptError(kScriptStringTooLong);
      lb = kScriptStringMaxLength - la;
    }
    // When the variable's string is also the right-hand side, making it
    // writable can release that block: the text is taken first.
    std::string same;
    if (b == old) same.assign(ScriptStringText(b), lb);
    // Text length plus 6 is the block size, the same relation StrPersist relies on.
    ScriptStringId w = MakeWritableScriptString(old, la + lb + 6);
    if (w) {  // else the variable keeps its string
      char* out = ScriptStringBuffer(w);
      // Starts at the old NUL and overwrites it; the new one is written after the joined text.
      std::memcpy(out + la, b == old ? same.data() : ScriptStringText(b), lb);
      out[la + lb] = 0;
      PutLE32(p, w);
    }
  }
  ReleaseScriptString(b);
  return 0;
}
int32_t ParseStr(ScriptStack* s, const uint8_t*) {
  // Takes the first item off a comma-separated list: the item is pushed and the remainder goes
  // into the variable. " a , b" gives "a" and leaves " b", whose leading space the next call
  // skips. Without a comma the whole text is the item and the variable becomes empty.
  ScriptRef ref = s->PopRef();
  ScriptStringId a = s->PopStr();
  const char* t = ScriptStringText(a);
  while (*t == ' ') ++t;
  const char* comma = std::strchr(t, ',');
  const char* itemEnd = comma ? comma : t + std::strlen(t);
  while (itemEnd > t && itemEnd[-1] == ' ') --itemEnd;
  // Both pieces are cut out while the source string is still held; it is released further down.
  ScriptStringId item = MakeScriptString(t, static_cast<uint32_t>(itemEnd - t));
  ScriptStringId rest = MakeScriptString(comma ? comma + 1 : "");
  if (uint8_t* p = Target(s, ref, 8)) {
    ScriptStringId old = GetLE32(p);
    PutLE32(p, rest);
    ReleaseScriptString(old);
  } else {
    ReleaseScriptString(rest);
  }
  ReleaseScriptString(a);
  // The item is pushed even if the reference did not resolve.
  s->PushStr(item);
  return 0;
}
int32_t StrAdd(ScriptStack* s, const uint8_t*) {
  ScriptStringId b = s->PopStr();
  ScriptStringId a = s->PopStr();
  ScriptStringId r = JoinScriptStrings(a, b);
  if (!r) return 2;
  s->PushStr(r);
  return 0;
}
int32_t FindChrPos(ScriptStack* s, const uint8_t*) {
  // Only the low byte of the code is used. For 0, strchr finds the terminator, so the result is
  // the length of the text.
  char c = static_cast<char>(s->PopInt());
  ScriptStringId a = s->PopStr();
  const char* t = ScriptStringText(a);
  const char* at = std::strchr(t, c);
  s->PushInt(at ? static_cast<int32_t>(at - t) : -1);
  ReleaseScriptString(a);
  return 0;
}
int32_t GetChr(ScriptStack* s, const uint8_t*) {
  int32_t i = s->PopInt();
  ScriptStringId a = s->PopStr();
  int32_t len = static_cast<int32_t>(ScriptStringLength(a));
  int32_t c = 0;
  // An index equal to the length is allowed and reads the terminating NUL, giving 0 without an
  // error.
  if (i < 0 || i > len) {
    ReportScriptError(kIndexOutOfRange);
  } else {
    // Characters are sign-extended: byte 0xE9 comes out as -23, not 233.
    c = static_cast<int8_t>(ScriptStringText(a)[i]);
  }
  s->PushInt(c);
  ReleaseScriptString(a);
  return 0;
}
int32_t IsNull(ScriptStack* s, const uint8_t*) {
  ScriptStringId a = s->PopStr();
  // Tested before the release, which could otherwise end the block being asked about.
  s->PushBool(!IsScriptStringLive(a));
  ReleaseScriptString(a);
  return 0;
}
int32_t StrLen(ScriptStack* s, const uint8_t*) {
  ScriptStringId a = s->PopStr();
  s->PushInt(static_cast<int32_t>(ScriptStringLength(a)));
  ReleaseScriptString(a);
  return 0;
}
int32_t StrMid(ScriptStack* s, const uint8_t*) {
  int32_t count = s->PopInt();
  int32_t start = s->PopInt();
  ScriptStringId a = s->PopStr();
  int32_t len = static_cast<int32_t>(ScriptStringLength(a));
  // Only a negative start is reported. One past the end gives an empty string, and so does a
  // negative count.
  if (start < 0) {
    ReportScriptError(kIndexOutOfRange);
    start = 0;
  }
  if (start > len) start = len;
  // Once start lies within 0 to len, len - start can't be negative. Comparing against it avoids
  // start + count, which would overflow for a huge count: start 4 and count 10 in "abcdef" give
  // "ef".
  if (count > len - start) count = len - start;
  if (count < 0) count = 0;
  ScriptStringId r = MakeScriptString(ScriptStringText(a) + start, static_cast<uint32_t>(count));
  ReleaseScriptString(a);
  if (!r) return 2;
  s->PushStr(r);
  return 0;
}
int32_t Str2Int(ScriptStack* s, const uint8_t*) {
  ScriptStringId a = s->PopStr();
  const char* t = ScriptStringText(a);
  while (*t == ' ' || (*t >= '\t' && *t <= '\r')) ++t;
  bool negative = *t == '-';
  // One sign at most is taken, and reading stops at the first character that is no digit: "-12ab"
  // gives -12, and a text without leading digits gives 0.
  if (*t == '-' || *t == '+') ++t;
  uint32_t v = 0;
  while (*t >= '0' && *t <= '9') v = v * 10u + static_cast<uint32_t>(*t++ - '0');
  s->PushInt(Wrap(negative ? 0u - v : v));
  ReleaseScriptString(a);
  return 0;
}
template <bool kEqual>
int32_t StrCompareEq(ScriptStack* s, const uint8_t*) {
  ScriptStringId b = s->PopStr();
  ScriptStringId a = s->PopStr();
  bool same = std::strcmp(ScriptStringText(a), ScriptStringText(b)) == 0;
  s->PushBool(same == kEqual);
  ReleaseScriptString(a);
  ReleaseScriptString(b);
  return 0;
}
int32_t StrEq(ScriptStack* s, const uint8_t* a) { return StrCompareEq<true>(s, a); }
int32_t StrNe(ScriptStack* s, const uint8_t* a) { return StrCompareEq<false>(s, a); }

int32_t MakePoint(ScriptStack* s, const uint8_t*) {
  // Arguments come off in reverse order, the last one first.
  int32_t y = s->PopInt();
  int32_t x = s->PopInt();
  s->PushPoint(ScriptPoint{x, y});
  return 0;
}
// A reference to a member: the same target, the member's offset added.
template <uint32_t kOffset>
int32_t MemberRef(ScriptStack* s, const uint8_t*) {
  ScriptRef r = s->PopRef();
  // The reference is not resolved here. A bad one is reported when a later handler passes it to
  // Target.
  r.offset = Wrap(static_cast<uint32_t>(r.offset) + kOffset);
  s->PushRef(r);
  return 0;
}
int32_t PointXRef(ScriptStack* s, const uint8_t* a) { return MemberRef<0>(s, a); }
// x lies at byte 0 and y at byte 4 of the 8-byte point.
int32_t PointYRef(ScriptStack* s, const uint8_t* a) { return MemberRef<4>(s, a); }
int32_t PointX(ScriptStack* s, const uint8_t*) {
  s->PushInt(s->PopPoint().x);
  return 0;
}
int32_t PointY(ScriptStack* s, const uint8_t*) {
  s->PushInt(s->PopPoint().y);
  return 0;
}
int32_t PointSet(ScriptStack* s, const uint8_t*) {
  int32_t y = s->PopInt();
  int32_t x = s->PopInt();
  if (uint8_t* p = Target(s, s->PopRef(), 8)) StorePoint(p, ScriptPoint{x, y});
  // The point is pushed whether or not the reference resolved.
  s->PushPoint(ScriptPoint{x, y});
  return 0;
}
int32_t PointSetLen(ScriptStack* s, const uint8_t*) {
  int32_t length = s->PopInt();
  uint8_t* p = Target(s, s->PopRef(), 8);
  if (!p) return 0;
  ScriptPoint v = LoadPoint(p);
  int32_t l = LengthOf(v.x, v.y);
  if (l) {
    // Scales each coordinate by length / l: (3, 4) with length 10 has l = 5 and becomes (6, 8).
    v = ScriptPoint{MulDiv64(length, v.x, l), MulDiv64(length, v.y, l)};
  } else {
    // The zero vector has no direction to keep, so the length goes along positive y.
    v = ScriptPoint{0, length};
  }
  StorePoint(p, v);
  return 0;
}
int32_t PointLen(ScriptStack* s, const uint8_t*) {
  ScriptPoint v = s->PopPoint();
  s->PushInt(LengthOf(v.x, v.y));
  return 0;
}
int32_t PointRot(ScriptStack* s, const uint8_t*) {
  int32_t degrees = s->PopInt();
  uint8_t* p = Target(s, s->PopRef(), 8);
  if (!p) return 0;
  ScriptPoint v = LoadPoint(p);
  // Degrees to radians, with a factor close to pi / 180. The products below are truncated, so
  // other digits here could shift a result by one.
  double a = degrees * 0.017453292519444445;
  // The language defines a point's rotation through the host's cosine and
  // sine (the names in parentheses pass the determinism guard): the same on
  // every machine with our C library, see docs/architecture.md.
  double c = (std::cos)(a);
  double n = (std::sin)(a);
  // (10, 0) turned by 90 becomes (0, -10). Truncation toward zero makes points shrink: by 45 it
  // becomes (7, -7), and repeated turns add up the loss.
  StorePoint(p, ScriptPoint{DoubleToInt(v.x * c + v.y * n), DoubleToInt(v.y * c - v.x * n)});
  return 0;
}
int32_t PointInRect(ScriptStack* s, const uint8_t*) {
  ScriptRect r = s->PopRect();
  ScriptPoint v = s->PopPoint();
  // All four edges belong to the rectangle, in line with the + 1 in RectWidth and RectHeight.
  s->PushBool(r.left <= v.x && v.x <= r.right && r.top <= v.y && v.y <= r.bottom);
  return 0;
}
int32_t PointIntoRect(ScriptStack* s, const uint8_t*) {
  ScriptRect r = s->PopRect();
  uint8_t* p = Target(s, s->PopRef(), 8);
  if (!p) return 0;
  ScriptPoint v = LoadPoint(p);
  // The right and bottom limits are applied last, so in a rectangle with right < left the point
  // ends up at right.
  if (v.x < r.left) v.x = r.left;
  if (v.x > r.right) v.x = r.right;
  if (v.y < r.top) v.y = r.top;
  if (v.y > r.bottom) v.y = r.bottom;
  StorePoint(p, v);
  return 0;
}
int32_t PointDistM(ScriptStack* s, const uint8_t*) {
  ScriptPoint b = s->PopPoint();
  ScriptPoint a = s->PopPoint();
  // The differences are taken in 64 bits, since two 32-bit coordinates can lie further apart than
  // an int32_t holds.
  s->PushInt(LengthOf(int64_t(a.x) - b.x, int64_t(a.y) - b.y));
  return 0;
}
int32_t PointDist(ScriptStack* s, const uint8_t* arg) { return PointDistM(s, arg); }
int32_t PointAdd(ScriptStack* s, const uint8_t*) {
  ScriptPoint b = s->PopPoint();
  ScriptPoint a = s->PopPoint();
  s->PushPoint(ScriptPoint{Wrap(uint32_t(a.x) + uint32_t(b.x)), Wrap(uint32_t(a.y) + uint32_t(b.y))});
  return 0;
}
int32_t PointSub(ScriptStack* s, const uint8_t*) {
  ScriptPoint b = s->PopPoint();
  ScriptPoint a = s->PopPoint();
  s->PushPoint(ScriptPoint{Wrap(uint32_t(a.x) - uint32_t(b.x)), Wrap(uint32_t(a.y) - uint32_t(b.y))});
  return 0;
}
int32_t PointMul(ScriptStack* s, const uint8_t*) {
  uint32_t k = static_cast<uint32_t>(s->PopInt());
  ScriptPoint a = s->PopPoint();
  s->PushPoint(ScriptPoint{Wrap(uint32_t(a.x) * k), Wrap(uint32_t(a.y) * k)});
  return 0;
}
// Division by 0 is reported once and keeps the point.
int32_t PointDiv(ScriptStack* s, const uint8_t*) {
  int32_t k = s->PopInt();
  ScriptPoint a = s->PopPoint();
  // Tested here rather than left to DivInt, which would report the error once for each coordinate.
  if (k == 0) {
    ReportScriptError(kDivisionByZero);
    s->PushPoint(a);
    return 0;
  }
  s->PushPoint(ScriptPoint{DivInt(a.x, k), DivInt(a.y, k)});
  return 0;
}
int32_t PointAssign(ScriptStack* s, const uint8_t*) {
  ScriptPoint v = s->PopPoint();
  if (uint8_t* p = Target(s, s->PopRef(), 8)) StorePoint(p, v);
  return 0;
}
template <bool kEqual>
int32_t PointCompare(ScriptStack* s, const uint8_t*) {
  ScriptPoint b = s->PopPoint();
  ScriptPoint a = s->PopPoint();
  s->PushBool((a.x == b.x && a.y == b.y) == kEqual);
  return 0;
}
int32_t PointEq(ScriptStack* s, const uint8_t* a) { return PointCompare<true>(s, a); }
int32_t PointNe(ScriptStack* s, const uint8_t* a) { return PointCompare<false>(s, a); }

template <int kMember>
int32_t RectMember(ScriptStack* s, const uint8_t*) {
  ScriptRect r = s->PopRect();
  // The order matches the layout in memory, where the members lie at bytes 0, 4, 8 and 12, the
  // offsets the reference handlers below add.
  const int32_t m[4] = {r.left, r.top, r.right, r.bottom};
  s->PushInt(m[kMember]);
  return 0;
}
int32_t RectLeft(ScriptStack* s, const uint8_t* a) { return RectMember<0>(s, a); }
int32_t RectTop(ScriptStack* s, const uint8_t* a) { return RectMember<1>(s, a); }
int32_t RectRight(ScriptStack* s, const uint8_t* a) { return RectMember<2>(s, a); }
int32_t RectBottom(ScriptStack* s, const uint8_t* a) { return RectMember<3>(s, a); }
int32_t RectWidth(ScriptStack* s, const uint8_t*) {
  ScriptRect r = s->PopRect();
  // The edges are inclusive: left 2 and right 5 make a width of 4, and right = left - 1 makes 0.
  s->PushInt(Wrap(uint32_t(r.right) - uint32_t(r.left) + 1u));
  return 0;
}
int32_t RectHeight(ScriptStack* s, const uint8_t*) {
  ScriptRect r = s->PopRect();
  s->PushInt(Wrap(uint32_t(r.bottom) - uint32_t(r.top) + 1u));
  return 0;
}
int32_t RectLeftRef(ScriptStack* s, const uint8_t* a) { return MemberRef<0>(s, a); }
int32_t RectTopRef(ScriptStack* s, const uint8_t* a) { return MemberRef<4>(s, a); }
int32_t RectRightRef(ScriptStack* s, const uint8_t* a) { return MemberRef<8>(s, a); }
int32_t RectBottomRef(ScriptStack* s, const uint8_t* a) { return MemberRef<12>(s, a); }
int32_t RectSet(ScriptStack* s, const uint8_t*) {
  ScriptRect r;
  r.bottom = s->PopInt();
  r.right = s->PopInt();
  r.top = s->PopInt();
  r.left = s->PopInt();
  if (uint8_t* p = Target(s, s->PopRef(), 16)) {
    uint8_t* old = s->sp;
    // Points the stack pointer at the variable for a moment, so that PushRect writes the 16 bytes
    // there in the stack's own layout. It must be restored before anything else uses the stack.
    s->sp = p;
    s->PushRect(r);
    s->sp = old;
  }
  return 0;
}
int32_t RectCenter(ScriptStack* s, const uint8_t*) {
  ScriptRect r = s->PopRect();
  // Summed in 64 bits so that large coordinates can't overflow. The division truncates toward
  // zero: -3 and 0 give -1.
  s->PushPoint(ScriptPoint{static_cast<int32_t>((int64_t(r.left) + r.right) / 2),
                           static_cast<int32_t>((int64_t(r.top) + r.bottom) / 2)});
  return 0;
}
int32_t IntersectRects(ScriptStack* s, const uint8_t*) {
  ScriptRect b = s->PopRect();
  ScriptRect a = s->PopRect();
  // Rectangles that do not meet give right < left or bottom < top: columns 0 to 2 with 5 to 9 give
  // left 5 and right 2. AddRects recognises this form as empty.
  s->PushRect(ScriptRect{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                         a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom});
  return 0;
}
int32_t AddRects(ScriptStack* s, const uint8_t*) {
  ScriptRect b = s->PopRect();
  ScriptRect a = s->PopRect();
  // With inclusive edges right == left is still one column wide, so only a smaller right or bottom
  // counts as empty. An empty operand must not stretch the union.
  auto empty = [](const ScriptRect& r) { return r.right < r.left || r.bottom < r.top; };
  if (empty(b)) {
    s->PushRect(a);
  } else if (empty(a)) {
    s->PushRect(b);
  } else {
    s->PushRect(ScriptRect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                           a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom});
  }
  return 0;
}
int32_t RectAssign(ScriptStack* s, const uint8_t*) {
  s->Drop(16);
  const uint8_t* v = s->sp;
  if (uint8_t* p = Target(s, s->PopRef(), 16)) std::memmove(p, v, 16);
  return 0;
}
template <bool kEqual>
int32_t RectCompare(ScriptStack* s, const uint8_t*) {
  s->Drop(32);
  // After the drop the left operand lies at the top and the right one 16 bytes above it. Both are
  // compared before the pushed bool overwrites the first byte.
  s->PushBool((std::memcmp(s->sp, s->sp + 16, 16) == 0) == kEqual);
  return 0;
}
int32_t RectEq(ScriptStack* s, const uint8_t* a) { return RectCompare<true>(s, a); }
int32_t RectNe(ScriptStack* s, const uint8_t* a) { return RectCompare<false>(s, a); }

int32_t DumpStack(ScriptStack* s, const uint8_t*) {
  std::string text = "Stack content:\n";
  char item[8];
  // Only reads from the base up to the top, so the stack is unchanged. The text goes to stdout,
  // not to the debug trace the write functions use.
  for (const uint8_t* p = s->base; p < s->sp; ++p) {
    Format(item, sizeof item, "%x  ", *p);
    text += item;
  }
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Disassembles from the current instruction (this call) into the debug trace.
int32_t DumpCode(ScriptStack* s, const uint8_t*) {
  int32_t count = s->PopInt();
  ScriptInterpreter* in = RunningInterpreter;
  // The count is popped before this test, so the stack is right even when there is nothing to
  // dump.
  if (!in || !in->GetCode()) return 0;
  const uint8_t* code = in->GetCode();
  uint32_t pos = static_cast<uint32_t>(in->GetIPOffset());
  const uint32_t size = static_cast<uint32_t>(in->GetCodeSize());
  std::string out;
  char line[512];
  Format(line, sizeof line, "Code at offset %d:\n", pos);
  out += line;
  int32_t dumped = 0;
  bool invalid = false;
  while (dumped < count && pos < size) {
    char text[320];
    uint32_t len = DisassembleInstruction(code + pos, size - pos, text, sizeof text);
    if (!len) {
      // pos is not advanced here, so it still lies inside the code when the offending byte is
      // printed below.
      invalid = true;
      break;
    }
    Format(line, sizeof line, "%lu: %s", pos, text);
    out += line;
    pos += len;
    ++dumped;
  }
  Format(line, sizeof line, "Instructions dumped: %ld.\n", dumped);
  out += line;
  if (invalid) {
    Format(line, sizeof line, "Invalid instruction code found:%u.\n", code[pos]);
    out += line;
  }
  DebugTrace("%s", out.c_str());
  return 0;
}

}  // namespace script_builtins

// These wrappers have addresses of their own, which is why IsScriptDropHandler has to compare with
// both forms of the destroy handler.
int32_t ScriptRefDefault(ScriptStack* stack, const uint8_t* arg) { return script_builtins::RefDefault(stack, arg); }
int32_t ScriptRefCopy(ScriptStack* stack, const uint8_t* arg) { return script_builtins::RefCopy(stack, arg); }
int32_t ScriptRefDestroy(ScriptStack* stack, const uint8_t* arg) { return script_builtins::RefDestroy(stack, arg); }

namespace {

using namespace script_builtins;

void RegisterTypes(ScriptHost* h) {
  // The byte count in each template argument must equal the registered size, or the stack gets out
  // of step. Only int and bool have a test handler.
  h->RegisterType("int", kScriptInt, 4, ZeroDefault<4>, BytesCopy<4>, BytesDestroy<4>, IntTest, nullptr);
  h->RegisterType("float", kScriptFloat, 8, ZeroDefault<8>, BytesCopy<8>, BytesDestroy<8>, nullptr, nullptr);
  h->RegisterType("bool", kScriptBool, 1, ZeroDefault<1>, BoolCopy, BytesDestroy<1>, BoolTest, nullptr);
  h->RegisterType("point", kScriptPoint, 8, ZeroDefault<8>, BytesCopy<8>, BytesDestroy<8>, nullptr, nullptr);
  h->RegisterType("rect", kScriptRect, 16, ZeroDefault<16>, BytesCopy<16>, BytesDestroy<16>, nullptr, nullptr);
  h->RegisterType("pstr", kScriptPstr, 256, ZeroDefault<256>, BytesCopy<256>, BytesDestroy<256>, nullptr,
                  nullptr);
  // Only str needs its own copy, destroy and persist handlers: its value is an id that holds a
  // reference, not data that can be copied or saved as bytes.
  h->RegisterType("str", kScriptStr, 8, StrDefault, StrCopy, StrDestroy, nullptr, StrPersist);
  h->SetTypeNativeAccess(kScriptPstr, PstrToStack, PstrFromStack);
  h->SetTypeNativeAccess(kScriptStr, StrToStack, StrFromStack);
}

// Precedence 0 binds tightest; kinds 1 prefix, 2 infix, 4 bracket pair;
// associativity 1 left, 2 right.
void RegisterOperators(ScriptHost* h) {
  struct Op {
    const char* symbol;
    uint8_t precedence, kind, associativity;
  };
  // The bracket pair is one literal holding "[" and "]" with a NUL between them. "+" and "-" are
  // listed twice, as prefix and as infix. "!" binds looser than the comparisons, so !a == b
  // negates the whole comparison.
  static const Op ops[] = {
      {"[\0]", 0, 4, 1}, {"*", 2, 2, 1},  {"/", 2, 2, 1},  {"%", 2, 2, 1},  {"-", 2, 1, 1},  {"+", 2, 1, 1},
      {"+", 3, 2, 1},    {"-", 3, 2, 1},  {"==", 4, 2, 1}, {"!=", 4, 2, 1}, {"<", 4, 2, 1},  {">", 4, 2, 1},
      {"<=", 4, 2, 1},   {">=", 4, 2, 1}, {"!", 5, 1, 1},  {"&&", 6, 2, 1}, {"||", 7, 2, 1}, {"^", 7, 2, 1},
      {"+=", 8, 2, 2},   {"-=", 8, 2, 2}, {"=", 10, 2, 2},
  };
  for (const Op& op : ops) h->RegisterOperator(op.symbol, op.precedence, op.kind, op.associativity);
}

}  // namespace

int32_t RegisterBuiltins(ScriptHost* host) {
  const char* error = host->RegisterPointerFunctions(RefCopy, RefDestroy);
  if (!error) error = host->RegisterConversionFunctions(ConsInt, ConsFloat, ConsStr, ConsBool);
  if (error) {
    host->SetError(error);
    return 0;
  }
  RegisterTypes(host);
  RegisterOperators(host);
// Each table entry expands to a registration guarded by the error test, so the first error is kept
// and the remaining entries are skipped.
#define DM_REG_F(handler, name, ret, ...) \
  if (!error) error = host->RegisterFunction(handler, name, ret, {__VA_ARGS__});
#define DM_REG_L(handler, name, state, ret, ...) \
  if (!error) error = host->RegisterLatentFunction(handler, name, state, ret, {__VA_ARGS__});
#define DM_REG_C(handler, from, to, cost) \
  if (!error) error = host->RegisterConversion(from, to, handler, cost);
  // The order of the table fixes the ids. Afterwards the next free id must equal kBuiltinEnd,
  // which catches a table and id list that no longer agree.
  DM_SCRIPT_BUILTINS(DM_REG_F, DM_REG_L, DM_REG_C)
#undef DM_REG_F
#undef DM_REG_L
#undef DM_REG_C
  if (!error && host->NextId() != kBuiltinEnd) error = ERR_UNKNOWN;
  // The return value is 0 on success and failure alike; an error is passed on only through
  // SetError.
  if (error) host->SetError(error);
  return 0;
}

uint32_t ScriptZeroDefaultSize(int32_t (*fn)(ScriptStack*, const uint8_t*)) {
  using namespace script_builtins;
  // Recognises the handler by its address and returns how many zero bytes it pushes. 0 means any
  // other handler, and that includes the 256-byte default of pstr.
  if (fn == ZeroDefault<1>) return 1;
  if (fn == ZeroDefault<4>) return 4;
  if (fn == ZeroDefault<8>) return 8;
  return fn == ZeroDefault<16> ? 16 : 0;
}

bool IsScriptDropHandler(int32_t (*fn)(ScriptStack*, const uint8_t*)) {
  using namespace script_builtins;
  // True for handlers that do nothing but lower the stack pointer. StrDestroy must stay out of
  // this list, because skipping its call would lose the release of a reference.
  return fn == BytesDestroy<1> || fn == BytesDestroy<4> || fn == BytesDestroy<8> || fn == BytesDestroy<16> ||
         fn == BytesDestroy<256> || fn == RefDestroy || fn == ScriptRefDestroy;
}
