// Expressions, calls and overload resolution. Everything is a call: an
// operator is the native registered under its symbol, a method the native
// named "Type::Method" (tried up the type's base chain), an index the native
// named by the opening bracket. Overloads are chosen by the summed cost of
// the conversions their parameters need.
#include <cstring>

#include "script/bytecode.h"
#include "script/compiler_session.h"
#include "script/script_stack.h"

namespace {

// Bound on base-type chains, which registration could make circular.
constexpr int kMaxBaseSteps = 64;
constexpr size_t kMaxCachedCalls = 1u << 16;

// Cuts the symbol at kScriptNameSize - 1 characters and ends it with a NUL, so `out` must hold
// kScriptNameSize bytes.
void CopySymbol(char* out, const char* symbol) {
  const size_t n = strnlen(symbol, kScriptNameSize - 1);
  std::memcpy(out, symbol, n);
  out[n] = 0;
}

// An operator's symbol field: 8 bytes holding its NUL.
void CopyOperatorSymbol(char* out, const OperatorRecord& op) {
  // The whole field is copied, including what follows its first NUL. An index operator keeps its
  // closing symbol there, which Postfix reads from the record itself.
  std::memcpy(out, op.symbol, sizeof op.symbol);
  out[sizeof op.symbol - 1] = 0;
}

}  // namespace

// Restarts the peak at the current depth, so that m_max then describes just the code emitted from
// here on. The returned outer peak must be handed to EndMeasure, or it is lost.
int32_t CompileSession::BeginMeasure() {
  const int32_t saved = m_max;
  m_max = m_depth;
  return saved;
}

// Returns the peak of the measured piece and leaves m_max at the larger of the two. With an outer
// peak of 20 and a piece that reached 16, it returns 16 and m_max is 20 again.
int32_t CompileSession::EndMeasure(int32_t saved) {
  const int32_t measured = m_max;
  if (saved > m_max) m_max = saved;
  return measured;
}

// Callers use kind 1 for prefix, 2 for infix, 3 for postfix and 4 for the opening symbol of an
// index operator, which is looked up at level 0. A negative result means the token is no such
// operator.
int32_t CompileSession::FindOperator(int32_t token, uint8_t kind, int32_t level) const {
  return m_ctx.FindOperator(token, kind, level);
}

// Starts again at m_level, whatever level the surrounding expression is at; brackets, call
// arguments and index operands come through here. The nesting count bounds the native recursion
// that nested source text can cause.
bool CompileSession::ExpressionTop(uint16_t* type) {
  if (m_exprNesting >= kMaxNesting) return Fail("Expression nested too deeply.");
  ++m_exprNesting;
  const bool ok = Expression(m_level, type);
  --m_exprNesting;
  return ok;
}

// Expression(n) is Unary(n), then the postfix chain, then the infix
// operators of level n; Unary(n) is an optional prefix operator of level n,
// Expression(n - 1) and an optional postfix operator of level n. Levels with
// nothing to do for the current token are passed in a loop instead of a
// recursion: down to the highest level whose prefix operator the token is
// (or to the factor), then back up through the tails of the levels.
bool CompileSession::Expression(int32_t level, uint16_t* type) {
  // Ends the recursion: Unary at level 1 asks for Expression(0), which is a plain factor.
  if (level <= 0) return Factor(type);
  const int32_t start = Pos();
  const int32_t depthBefore = m_depth;
  const int32_t saved = BeginMeasure();  // m_max: the peak since `start`
  // Merges the outer peak back on each way out of the function, including the failing ones.
  struct Restore {
    CompileSession* s;
    int32_t saved;
    ~Restore() { s->EndMeasure(saved); }
  } restore{this, saved};

  int32_t n = 0;
  if (IsOperatorToken()) {
    // Leaves n at the highest level, not above `level`, where the token is a prefix operator, or
    // at 0 when there is none.
    for (n = level; n > 0 && FindOperator(m_tok, 1, n) < 0; --n) {
    }
  }
  if (n > 0 ? !Unary(n, type) : !Factor(type)) return false;
  // Climbs from n to `level`. Take a + b * c with * at level 3 and + at level 5: the factor a is
  // read, the climb jumps to level 5, and LevelTail there takes the +. Its right operand is
  // Unary(5), which reads Expression(4) and so consumes b * c before the call for + is emitted.
  for (;;) {
    if (n > 0 && !LevelTail(n, type, start, depthBefore)) return false;
    if (n == level) return true;
    if (m_tok == kTokDot || FindOperator(m_tok, 4, 0) >= 0) {
      ++n;  // the postfix chain may continue at every level
    } else {
      // Only an infix or postfix operator continues the operand, at the
      // levels where it is one.
      n = IsOperatorToken() ? m_ctx.NextOperatorLevel(m_tok, n + 1) : level + 1;
      // The token belongs to an operator above `level`, or to no operator; the caller that works
      // at a higher level deals with it.
      if (n > level) return true;
    }
    // At each new level the postfix operator comes before the infix tail, the same order that
    // Unary followed by LevelTail would give.
    if (FindOperator(m_tok, 3, n) >= 0 && !ApplyUnary(n, false, type, start, depthBefore)) return false;
  }
}

// The left operand is already emitted from `start` on, with its type in *type. Each round emits
// one call whose result becomes the next left operand, so a - b - c groups as (a - b) - c. The
// caller must have begun measuring at `start`, because m_max is recorded as the left operand's
// peak.
bool CompileSession::LevelTail(int32_t level, uint16_t* type, int32_t start, int32_t depthBefore) {
  while (m_tok == kTokDot || FindOperator(m_tok, 4, 0) >= 0) {
    if (!Postfix(type, start, depthBefore)) return false;
  }
  for (;;) {
    const int32_t op = FindOperator(m_tok, 2, level);
    if (op < 0) return true;
    const bool right = m_host.Operators()[op].associativity == 2;
    CallRecord c;
    CopyOperatorSymbol(c.name, m_host.Operators()[op]);
    const char* symbol = c.name;
    c.count = 2;
    c.types[0] = *type;
    c.starts[0] = start;
    c.depthBefore[0] = depthBefore;
    c.maxDuring[0] = m_max;
    // Moves past the operator; its symbol was copied into the call record before the token
    // changed.
    if (!Next()) return Fail("Operand expected after %s operator", symbol);
    c.starts[1] = Pos();
    c.depthBefore[1] = m_depth;
    const int32_t s = BeginMeasure();
    bool ok;
    if (right) {
      // a = b = c: the right operand is a whole expression of this level.
      if (m_exprNesting >= kMaxNesting) return Fail("Expression nested too deeply.");
      ++m_exprNesting;
      // The recursion stays at the same level, so in a = b = c the call for b = c is emitted first
      // and its result is the right operand of the outer one.
      ok = Expression(level, &c.types[1]);
      --m_exprNesting;
      c.maxDuring[1] = EndMeasure(s);
      if (!ok) return false;
      if (!c.types[1]) return Fail("Missing operand value for infix operator %s.", symbol);
    } else {
      ok = Unary(level, &c.types[1]);
      c.maxDuring[1] = EndMeasure(s);
      if (!ok) return Fail("Invalid operand after infix operator %s", symbol);
    }
    // One entry past the last operand marks where its code ends; EmitResolved takes the code of
    // operand i as the range from starts[i] to starts[i + 1].
    c.starts[2] = Pos();
    const int32_t r = EmitCall(c, type);
    if (r == -1) return Fail("Infix operator %s can not be applied.", symbol);
    if (r > 0) return Fail("Operand %d of %s operator must be address", r, symbol);
    if (r < 0) return false;
    // The recursive Expression has already consumed the remaining operators of this level.
    if (right) return true;
  }
}

// A prefix operator of this level is held back until its operand has been emitted, as calls follow
// their arguments. The operand is one level lower, so a second prefix operator of the same level
// cannot follow directly without brackets.
bool CompileSession::Unary(int32_t level, uint16_t* type) {
  const int32_t saved = BeginMeasure();
  struct Restore {
    CompileSession* s;
    int32_t saved;
    ~Restore() { s->EndMeasure(saved); }
  } restore{this, saved};

  char pre[kScriptNameSize] = {};
  if (const int32_t op = FindOperator(m_tok, 1, level); op >= 0) {
    CopyOperatorSymbol(pre, m_host.Operators()[op]);
    if (!Next()) return false;
  }
  const int32_t start = Pos();
  const int32_t depthBefore = m_depth;
  if (!Expression(level - 1, type)) return false;
  const bool post = FindOperator(m_tok, 3, level) >= 0;
  // The prefix operator is applied first: with both at one level, the postfix operator works on
  // the result of the prefix one.
  if (pre[0] && !ApplyOperatorTo(pre, true, type, start, depthBefore)) return false;
  return !post || ApplyUnary(level, false, type, start, depthBefore);
}

// The current token must already be known as an operator of this kind and level, since the lookup
// result is used as an index directly. The symbol is copied before Next replaces the token.
bool CompileSession::ApplyUnary(int32_t level, bool prefix, uint16_t* type, int32_t start, int32_t depthBefore) {
  char symbol[kScriptNameSize];
  CopyOperatorSymbol(symbol, m_host.Operators()[FindOperator(m_tok, prefix ? 1 : 3, level)]);
  if (!Next()) return false;
  return ApplyOperatorTo(symbol, prefix, type, start, depthBefore);
}

bool CompileSession::ApplyOperatorTo(const char* symbol, bool prefix, uint16_t* type, int32_t start,
                                     int32_t depthBefore) {
  const char* kind = prefix ? "Prefix" : "Postfix";
  // Type 0 means the operand left no value, as after a call to a function without a return value.
  if (!*type) {
    return prefix ? Fail("Attempt to apply prefix operator %s on missing value.", symbol)
                  : Fail("Attempt to apply postfix operator %s on missing value.", symbol);
  }
  CallRecord c;
  CopySymbol(c.name, symbol);
  c.count = 1;
  c.types[0] = *type;
  c.starts[0] = start;
  c.starts[1] = Pos();
  c.depthBefore[0] = depthBefore;
  c.maxDuring[0] = m_max;
  const uint16_t operand = *type;
  const int32_t r = EmitCall(c, type);
  if (r == -1) {
    return Fail("%s operator %s can not be applied to %stype %s", kind, symbol,
                (operand & kScriptRefFlag) ? "pointer to " : "", TypeName(operand));
  }
  if (r > 0) return Fail("%s operator %s expects address", kind, symbol);
  return r == 0;
}

bool CompileSession::Factor(uint16_t* type) {
  const bool constant = m_tok >= kTokConstantBase &&
                        m_tok - kTokConstantBase < static_cast<int32_t>(m_host.Constants().size());
  if (IsLiteralToken() || constant) {
    // Target 0 asks for the constant in its own type; conversions are added later, when the
    // overload that takes it is known.
    const int32_t r = Constant(0, type);
    if (r == 0) return Fail("Unexpected starting token for factor.");
    return r == 1;
  }
  if (m_tok == kTokIdent || m_tok == kTokDot) {
    char name[kScriptNameSize] = "this";  // "." stands for the variable this
    const bool dot = m_tok == kTokDot;
    if (!dot) {
      const char* text = TokenIdentText(m_rec);
      const size_t length = strnlen(text, kScriptNameSize);
      if (length >= kScriptNameSize) return Fail("Too long identifier: %s", text);
      std::memcpy(name, text, length + 1);
    }
    const CompilerVariable* found = FindVariable(name);
    // A name that is no variable is treated as a function call, even without brackets. A variable
    // therefore hides a function of the same name.
    if (!found) return Call(type, name, false, 0, 0, 0);
    const CompilerVariable v = *found;
    // After a leading dot the token is left in place, so that the postfix chain reads it as the
    // member access on `this`.
    if (!dot && !Next()) return false;
    // A reference variable loads the reference itself, not the value behind it. EmitResolved adds
    // the dereference if the chosen parameter wants a value.
    if (v.type & kScriptRefFlag) {
      EmitIdI32(OP_CONS_A, m_host.PtrId(), v.offset);
      Grow(static_cast<int32_t>(kScriptRefSize));
    } else {
      // A type without copy-construct still loads with id 0 here: only
      // taking the variable's address (PUSH_A) may consume such a load, and
      // every other consumer refuses it.
      const ScriptTypeRecord* t = Type(v.type);
      // Counts the loads emitted with id 0. The count goes down again when EmitResolved turns such
      // a load into PUSH_A or when Discard removes it.
      if (!t->copyConstruct) ++m_placeholders;
      EmitIdI32(OP_CONS_A, t->copyConstruct, v.offset);
      Grow(t->size);
    }
    *type = v.type;
    return true;
  }
  if (m_tok == kTokLParen) {
    ++m_parenDepth;
    if (!Next() || !ExpressionTop(type)) return false;
    if (m_tok != kTokRParen) return Fail("Missing right bracket.");
    --m_parenDepth;
    return Next();
  }
  return Fail("Unexpected starting token for factor.");
}

// The current token must be a dot or the opening symbol of an index operator. The value on the
// left, whose code begins at `start`, becomes the first argument of the emitted call.
bool CompileSession::Postfix(uint16_t* type, int32_t start, int32_t depthBefore) {
  if (m_tok == kTokDot) {
    if (!Next()) return false;
    if (m_tok != kTokIdent) return Fail("Identifier expected after '.'");
    const char* text = TokenIdentText(m_rec);
    if (std::strlen(text) >= kScriptNameSize) return Fail("Too long identifier");
    char name[kScriptNameSize];
    std::strcpy(name, text);
    return Call(type, name, true, *type, start, depthBefore);
  }
  const int32_t op = FindOperator(m_tok, 4, 0);
  const OperatorRecord& rec = m_host.Operators()[op];
  char symbol[kScriptNameSize];
  CopyOperatorSymbol(symbol, rec);
  // The record's symbol field holds the opening symbol, a NUL and then the closing symbol. A
  // closing "]" may also arrive as the plain bracket token, so that form is accepted below.
  const bool closesWithBracket = std::strcmp(rec.symbol + std::strlen(rec.symbol) + 1, "]") == 0;
  CallRecord c;
  CopySymbol(c.name, symbol);
  c.count = 2;
  c.types[0] = *type;
  c.starts[0] = start;
  c.depthBefore[0] = depthBefore;
  c.maxDuring[0] = m_max;
  if (!Next()) return Fail("Operand expected after opening %s operator", symbol);
  c.starts[1] = Pos();
  c.depthBefore[1] = m_depth;
  const int32_t s = BeginMeasure();
  const bool ok = ExpressionTop(&c.types[1]);
  c.maxDuring[1] = EndMeasure(s);
  if (!ok) return false;
  // The closing token carries the operator's index, so one index operator cannot be closed by the
  // symbol of another.
  if (m_tok != kTokCloseBase + op && !(closesWithBracket && m_tok == kTokRBracket)) {
    return Fail("Can't find closing symbol of %s operator.", symbol);
  }
  if (!Next()) return false;
  if (!c.types[0] || !c.types[1]) return Fail("Missing operand value for index operator %s.", symbol);
  c.starts[2] = Pos();
  const int32_t r = EmitCall(c, type);
  if (r == -1) return Fail("Index operator %s can not be applied.", symbol);
  if (r > 0) return Fail("Operand %d of %s operator must be address", r, symbol);
  return r == 0;
}

// Parses the optional argument list, then resolves and emits the call. For a method the object is
// already on the stack and becomes argument 0, so p.f(a) looks for "T::f" with the arguments p and
// a, T being the type of p.
bool CompileSession::Call(uint16_t* type, const char* name, bool method, uint16_t objectType, int32_t objectStart,
                          int32_t objectDepth) {
  char written[kScriptNameSize];
  CopySymbol(written, name);
  if (m_tok == kTokIdent && !Next()) return false;
  CallRecord c;
  if (method) {
    c.types[0] = objectType;
    c.starts[0] = objectStart;
    c.depthBefore[0] = objectDepth;
    c.maxDuring[0] = m_max;
    c.count = 1;
  }
  // Without brackets the call has no written arguments, which lets p.x work as a call with p as
  // its single argument.
  if (m_tok == kTokLParen) {
    if (!Next()) return false;
    if (m_tok != kTokRParen) {
      // The limit includes the object of a method call, as it takes the first slot.
      while (c.count < kScriptMaxParams) {
        const uint16_t i = c.count;
        c.starts[i] = Pos();
        c.depthBefore[i] = m_depth;
        const int32_t s = BeginMeasure();
        const bool ok = ExpressionTop(&c.types[i]);
        c.maxDuring[i] = EndMeasure(s);
        if (!ok) return false;
        // The number counts the object too: the first written argument of a method is reported as
        // 2.
        if (!c.types[i]) return Fail("Parm %d of function %s has no value.", i + 1, written);
        ++c.count;
        if (m_tok == kTokComma) {
          if (!Next()) return false;
          continue;
        }
        if (m_tok == kTokRParen) break;
        return Fail("Right bracket or comma expected");
      }
      if (m_tok != kTokRParen) return Fail("Too many parameters for function.");
    }
    if (!Next()) return false;
  }
  c.starts[c.count] = Pos();

  if (!method) {
    CopySymbol(c.name, written);
    const int32_t r = EmitCall(c, type);
    if (r == -1) return Fail("No matching function with name %s", written);
    if (r > 0) return Fail("Param %d of %s type mismatch: address is required.", r, written);
    return r == 0;
  }
  std::string last = written;
  uint16_t t = objectType & kScriptTypeMask;
  // The object's own type is tried before its bases, so a fitting method there hides those further
  // up. An ambiguous match ends the search instead of falling back to a base. A qualified name
  // that is too long is skipped and the walk goes on.
  for (int steps = 0; t && steps < kMaxBaseSteps; ++steps) {
    const ScriptTypeRecord* record = m_host.Type(t);
    if (!record) break;
    const std::string qualified = std::string(record->name) + "::" + written;
    if (qualified.size() < kScriptNameSize) {
      last = qualified;
      CopySymbol(c.name, qualified.c_str());
      Conversion convs[kScriptMaxParams];
      bool ambiguous = false;
      // Resolve is used instead of EmitCall so that a miss at one type reports nothing while bases
      // remain to be tried.
      const NativeFunctionRecord* f = Resolve(c, convs, &ambiguous);
      if (ambiguous) {
        Fail("Cannot resolve function call for %s", c.name);
        return Fail("No matching function with name %s", c.name);
      }
      if (f) {
        const int32_t r = EmitResolved(c, *f, convs, type);
        if (r > 0) return Fail("Param %d of %s type mismatch: address is required.", r, c.name);
        return r == 0;
      }
    }
    t = record->base;
  }
  return Fail("No matching function with name %s", last.c_str());
}

// Returns 1 when the constant was emitted and its token consumed, 0 when the token is no constant,
// -1 when no conversion to `target` exists, and -2 after an error was reported. With 0 and -1 no
// code has been emitted and the token is still current.
int32_t CompileSession::Constant(uint16_t target, uint16_t* type) {
  uint16_t id = 0;
  uint16_t literal = 0;
  uint8_t b[12] = {};
  uint32_t n = 0;
  const char* text = nullptr;
  const bool named = m_tok >= kTokConstantBase &&
                     m_tok - kTokConstantBase < static_cast<int32_t>(m_host.Constants().size());
  if (!named && !IsLiteralToken()) return 0;
  if (m_tok == kTokString) {
    text = TokenStringText(m_rec);
    if (std::strlen(text) > kMaxStringConstant) {
      Fail("String constant is longer than %u characters.", kMaxStringConstant);
      return -2;
    }
  }
  if (m_tok == kTokFloat) {
    id = m_host.ConsFloatId();
    literal = kScriptFloat;
    // The instructions share one layout: opcode, two bytes of constructor id (filled in below) and
    // the value from byte 3. That makes 3 + 8 = 11 bytes for a float, 3 + 4 = 7 for an int and 3 +
    // 1 = 4 for a bool.
    b[0] = OP_CONS_F;
    StoreDouble(b + 3, TokenFloat(m_rec));
    n = 11;
  } else if (m_tok == kTokTrue || m_tok == kTokFalse) {
    id = m_host.ConsBoolId();
    literal = kScriptBool;
    b[0] = OP_CONS_B;
    b[3] = m_tok == kTokTrue ? 1 : 0;
    n = 4;
  } else if (m_tok == kTokString) {
    id = m_host.ConsStrId();
    literal = kScriptStr;
    b[0] = OP_CONS_S;
    n = 3;
  } else {
    id = m_host.ConsIntId();
    literal = kScriptInt;
    b[0] = OP_CONS_I;
    const int32_t value =
        m_tok == kTokInt ? TokenInt(m_rec) : m_host.Constants()[static_cast<size_t>(m_tok - kTokConstantBase)].value;
    PutLE32(b + 3, static_cast<uint32_t>(value));
    n = 7;
  }
  if (!id || !Type(literal)) {
    Fail("Constants of type %s can not be constructed.", TypeName(literal));
    return -2;
  }
  int32_t conversion = -1;
  if (target && target != literal) {
    // Looked up before anything is emitted, so that the -1 result leaves the code untouched.
    conversion = m_host.FindConversion(literal, target);
    if (conversion < 0) return -1;
  }
  PutLE16(b + 1, id);
  if (text) {
    Emit(b, 3);
    // The text is emitted as a second piece of the same instruction, so m_lastOp is put back to
    // the opcode afterwards.
    const int32_t at = m_lastOp;
    Emit(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text) + 1));
    m_lastOp = at;
  } else {
    Emit(b, n);
  }
  Grow(static_cast<int32_t>(Size(literal)));
  if (conversion >= 0) {
    EmitId(OP_CALL, static_cast<uint16_t>(conversion));
    // The depth has already grown by the literal's size, so just the difference is added: a 4-byte
    // literal converted to a 12-byte target adds 4 and then 8.
    Grow(static_cast<int32_t>(Size(target)) - static_cast<int32_t>(Size(literal)));
  }
  *type = literal;
  return Next() ? 1 : -2;
}

// Looks at the bases of `type`, not at `type` itself, so callers that also accept the same type
// test for equality separately. Flags on either argument are ignored.
bool CompileSession::IsBaseOf(uint16_t base, uint16_t type) const {
  base &= kScriptTypeMask;
  const ScriptTypeRecord* t = m_host.Type(type & kScriptTypeMask);
  for (int steps = 0; t && t->base && steps < kMaxBaseSteps; ++steps) {
    if (t->base == base) return true;
    t = m_host.Type(t->base);
  }
  return false;
}

// Finds the one step that makes an argument of type `from` fit a parameter of type `to`, with its
// cost for overload choice. Steps are not chained: a reference is not dereferenced and then passed
// through a conversion handler.
Conversion CompileSession::Convert(uint16_t from, uint16_t to) const {
  to &= ~kScriptOutFlag;
  if (!(from & kScriptTypeMask)) return {};
  if (from == to) return {ConvKind::kNothing, 0, 0};
  const bool fromRef = from & kScriptRefFlag;
  const bool toRef = to & kScriptRefFlag;
  const uint16_t ft = from & kScriptTypeMask;
  const uint16_t tt = to & kScriptTypeMask;
  const bool ownOrBase = tt == ft || IsBaseOf(tt, ft);
  if (fromRef) {
    // A reference to a derived type serves unchanged as a reference to its base; the reverse
    // direction has no conversion.
    if (toRef && IsBaseOf(tt, ft)) return {ConvKind::kNothing, 0, 0};
    if (!toRef && ownOrBase) return {ConvKind::kDeref, 10, 0};
    return {};
  }
  // Only the types are judged here. Whether the argument is a variable that has an address is
  // checked in EmitResolved, after the overload has been chosen.
  if (toRef) return ownOrBase ? Conversion{ConvKind::kAddress, 10, 0} : Conversion{};
  // A value passes as its base type unchanged only if both have the same size; otherwise a
  // registered conversion is needed.
  if (IsBaseOf(tt, ft) && Size(tt) == Size(ft)) return {ConvKind::kNothing, 0, 0};
  if (const ScriptTypeRecord* t = m_host.Type(ft)) {
    for (uint16_t i = 0; i < t->conversionCount && i < 16; ++i) {
      if (t->conversions[i].to == to) return {ConvKind::kHandler, t->conversions[i].cost, t->conversions[i].id};
    }
  }
  return {};
}

// Looks up the overload by name and argument types, computing it on the first request. Null with
// *ambiguous set means a tie, null without it means nothing fits. `convs` is filled only when a
// function is returned, and then for rec.count entries.
const NativeFunctionRecord* CompileSession::Resolve(const CallRecord& rec, Conversion* convs, bool* ambiguous) const {
  // Names that match nothing are cached too, so a stream of hostile names
  // could grow the cache without end: it starts over when it is large.
  if (m_ctx.m_resolved->shortValues.size() + m_ctx.m_resolved->calls.size() >= kMaxCachedCalls) {
    // Clearing comes before the lookup, so it cannot drop the entry that `found` points to below.
    m_ctx.m_resolved->Clear();
  }
  auto resolve = [&] {
    ResolvedCall r;
    const NativeFunctionRecord* f = ResolveUncached(rec, r.convs, &r.ambiguous);
    // The function is cached as an index into the host's table, with -1 for no match or a tie.
    r.function = f ? static_cast<int32_t>(f - m_host.Functions().data()) : -1;
    return r;
  };
  const ResolvedCall* found;
  size_t length = 0;
  uint64_t word = 0;
  // Packs the name with its first character in the lowest byte: "ab" gives 0x6261. Running on to
  // length 9 tells a name of exactly 8 characters from a longer one.
  for (; length <= 8 && rec.name[length]; ++length) {
    if (length < 8) word |= static_cast<uint64_t>(static_cast<uint8_t>(rec.name[length])) << (8 * length);
  }
  if (length <= 8 && rec.count <= 3) {
    ResolveCache::ShortKey key{word, rec.count};
    // The types go to bits 16, 32 and 48, so three of them fill the word above its low 16 bits;
    // calls with more arguments use the string key.
    for (uint16_t i = 0; i < rec.count; ++i) key.args |= static_cast<uint64_t>(rec.types[i]) << (16 * i + 16);
    found = m_ctx.m_resolved->FindShort(key);
    if (!found) found = m_ctx.m_resolved->AddShort(key, resolve());
  } else {
    length = strnlen(rec.name, kScriptNameSize);
    std::string key(rec.name, length);
    // The NUL separates the name from the raw type bytes, so that two different calls cannot
    // produce the same key.
    key.push_back(0);
    key.append(reinterpret_cast<const char*>(rec.types), sizeof(uint16_t) * rec.count);
    auto& cache = m_ctx.m_resolved->calls;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(std::move(key), resolve()).first;
    found = &it->second;
  }
  const ResolvedCall& r = *found;
  *ambiguous = r.ambiguous;
  if (r.function < 0) return nullptr;
  std::memcpy(convs, r.convs, sizeof(Conversion) * rec.count);
  return &m_host.Functions()[static_cast<size_t>(r.function)];
}

const NativeFunctionRecord* CompileSession::ResolveUncached(const CallRecord& rec, Conversion* convs,
                                                            bool* ambiguous) const {
  *ambiguous = false;
  const std::vector<uint32_t>* named = m_ctx.FunctionsNamed(rec.name);
  if (!named) return nullptr;
  const std::vector<NativeFunctionRecord>& functions = m_host.Functions();
  const NativeFunctionRecord* best = nullptr;
  int64_t bestCost = 0;
  int64_t runnerUp = -1;
  Conversion trial[kScriptMaxParams];
  for (uint32_t index : *named) {
    if (index >= functions.size()) continue;
    const NativeFunctionRecord& f = functions[index];
    // There are no default arguments: the count must match exactly, and a function whose handler
    // is not set is passed over.
    if (f.paramCount != rec.count || m_host.Handler(f.id).kind == ScriptHandlerKind::kNone) continue;
    int64_t cost = 0;
    bool ok = true;
    for (uint16_t i = 0; i < rec.count && ok; ++i) {
      trial[i] = Convert(rec.types[i], f.params[i]);
      ok = trial[i].kind != ConvKind::kNone;
      cost += trial[i].cost;
    }
    if (!ok) continue;
    // Equal cost also replaces the best, which makes runnerUp equal to bestCost and so marks a
    // tie. Costs 10, 10 end ambiguous; 10, 10, 0 do not, because the last one leaves runnerUp at
    // 10 and bestCost at 0. A dearer candidate after the best changes nothing.
    if (!best || cost <= bestCost) {
      if (best) runnerUp = bestCost;
      best = &f;
      bestCost = cost;
      std::memcpy(convs, trial, sizeof(Conversion) * rec.count);
    }
  }
  if (best && runnerUp == bestCost) {
    *ambiguous = true;
    return nullptr;
  }
  return best;
}

// Returns 0 when the call was emitted, -1 when no single overload fits, -2 after an error was
// reported, or the 1-based number of an argument that must be an address. Callers word their own
// messages for -1 and the positive results.
int32_t CompileSession::EmitCall(CallRecord& rec, uint16_t* type) {
  Conversion convs[kScriptMaxParams];
  bool ambiguous = false;
  const NativeFunctionRecord* f = Resolve(rec, convs, &ambiguous);
  if (ambiguous) {
    Fail("Cannot resolve function call for %s", rec.name);
    return -1;
  }
  if (!f) return -1;
  return EmitResolved(rec, *f, convs, type);
}

// Expects the arguments' code back to back as recorded in rec.starts, and `convs` as Resolve
// filled it for this same function.
int32_t CompileSession::EmitResolved(CallRecord& rec, const NativeFunctionRecord& f, const Conversion* convs,
                                     uint16_t* type) {
  // Conversions from the last argument to the first, so that the code of
  // the earlier arguments stays where it was recorded.
  for (int32_t i = rec.count - 1; i >= 0; --i) {
    const int32_t start = rec.starts[i];
    const int32_t end = rec.starts[i + 1];
    const uint16_t param = f.params[i] & ~kScriptOutFlag;
    const uint8_t* code = m_ctx.m_code.Data();
    // A lone variable load is exactly 7 bytes: opcode, 2-byte id, 4-byte offset. The length
    // matters as well as the opcode, since a longer expression may begin with the same load.
    const bool loadsVariable = !m_codeFailed && end - start == 7 && code[start] == OP_CONS_A;
    if (convs[i].kind != ConvKind::kAddress && loadsVariable && GetLE16(code + start + 1) == 0) {
      Fail("Value of type %s can not be copied.", TypeName(rec.types[i]));
      return -2;
    }
    switch (convs[i].kind) {
      case ConvKind::kAddress: {
        // A computed value or a literal has no place to refer to.
        if (!loadsVariable) return i + 1;
        uint8_t* at = m_ctx.m_code.Data() + start;
        if (GetLE16(at + 1) == 0) --m_placeholders;
        // The offset is read first, because writing it at byte 1 overlaps its old position at byte
        // 3.
        const uint32_t offset = GetLE32(at + 3);
        at[0] = OP_PUSH_A;
        PutLE32(at + 1, offset);
        // The load shrinks from 7 to 5 bytes. The code behind it moves down by 2, which affects
        // just the arguments already handled.
        m_ctx.m_code.Erase(static_cast<uint32_t>(start + 5), 2);
        if (m_lastOp > start) m_lastOp -= 2;
        break;
      }
      case ConvKind::kDeref: {
        // The copy is made as the parameter's type, so a reference to a derived object yields a
        // value of the base when that is what the function takes.
        const ScriptTypeRecord* t = Type(param);
        if (!t || !t->copyConstruct) {
          Fail("Value of type %s can not be copied.", TypeName(param));
          return -2;
        }
        uint8_t b[3] = {OP_DEREF};
        PutLE16(b + 1, t->copyConstruct);
        Insert(end, b, 3);
        break;
      }
      case ConvKind::kHandler: {
        // The change in stack size, which the debug form of the call carries in its last four
        // bytes and the plain form omits.
        const int32_t effect = static_cast<int32_t>(Size(param)) - static_cast<int32_t>(Size(rec.types[i]));
        uint8_t b[7] = {OP_DBG_CALL};
        PutLE16(b + 1, convs[i].handler);
        uint32_t n = 7;
        if (m_ctx.m_options & 1) {
          PutLE32(b + 3, static_cast<uint32_t>(effect));
        } else {
          b[0] = OP_CALL;
          n = 3;
        }
        Insert(end, b, n);
        break;
      }
      default:
        break;
    }
  }
  // The true peak: each argument ran with the earlier ones already
  // converted to their parameter sizes.
  int32_t delta = 0;
  int32_t peak = m_max;
  for (uint16_t i = 0; i < rec.count; ++i) {
    const int32_t argSize = static_cast<int32_t>(Size(rec.types[i]));
    // Take two 4-byte arguments whose parameters have 12 and 4 bytes, with measured peaks of 4 and
    // 8. Converting the first adds 8, so the second really peaked at 8 + 8 = 16, which is also the
    // final depth.
    if (rec.maxDuring[i] + delta > peak) peak = rec.maxDuring[i] + delta;
    delta += static_cast<int32_t>(Size(f.params[i])) - argSize;
    if (rec.depthBefore[i] + argSize + delta > peak) peak = rec.depthBefore[i] + argSize + delta;
  }
  m_depth += delta;
  if (peak > m_max) m_max = peak;
  if (f.latent) {
    m_latent = 1;
    // The block is added before the call's own stack effect, so that the peak covers the arguments
    // and the block together.
    Grow(f.latentBlockSize);
    uint8_t b[5] = {OP_LATENT_CALL};
    PutLE16(b + 1, f.id);
    PutLE16(b + 3, f.latentBlockSize);
    Emit(b, 5);
  } else {
    EmitCallOp(f.id, f.stackEffect);
  }
  Grow(f.stackEffect);
  *type = f.returnType;
  return 0;
}

// Drops the value an expression left on the stack; type 0 left none. A negative `start` skips the
// check for a lone load and emits the destroy.
bool CompileSession::Discard(uint16_t type, int32_t start) {
  if (!type) return true;
  if (start >= 0 && IsUncopyableLoad(start)) {
    // A lone variable that cannot be copied: loading and dropping it is
    // nothing, so its load goes away.
    m_ctx.m_code.Truncate(static_cast<uint32_t>(start));
    --m_placeholders;
    // The instruction m_lastOp pointed to has been cut off, so no last instruction is known any
    // more.
    if (m_lastOp >= start) m_lastOp = -1;
    m_depth -= static_cast<int32_t>(Size(type));
    return true;
  }
  if (!EmitDestroy(type)) return false;
  m_depth -= static_cast<int32_t>(Size(type));
  return true;
}
