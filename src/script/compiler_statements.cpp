// Statements, blocks and the function body. Jumps whose target is not yet
// known are written with displacement 0 and patched in place; loop records
// keep the breaks to patch and, for a for loop, the post-expression code
// that is cut out of the buffer and appended after the body (and before
// every continue).
#include <cstring>

#include "script/bytecode.h"
#include "script/compiler_session.h"
#include "script/script_stack.h"

// A body may be written with or without braces. In both forms the outermost Block runs with
// m_scope at 0, and Block recognizes the function level by that value.
bool CompileSession::Body() {
  if (m_tok == kTokEnd) return true;  // an empty function
  if (m_tok == kTokLBrace) {
    m_scope = -1;  // the inside of the braces is level 0
    StatementInfo info;
    if (!Statement(&info, false)) return false;
  } else {
    m_scope = 0;
    if (!Block()) return false;
  }
  // A stray closing bracket ] ends the outermost Block without an error there and is caught here.
  if (m_tok != kTokEnd) return Fail("Text after the end of the function body.");
  return true;
}

bool CompileSession::Block() {
  // Declarations are accepted only at the head of a block, so the variables of a scope are
  // constructed before any of its statements runs, and no jump inside the block can skip a
  // constructor.
  while (IsTypeToken()) {
    if (!Declaration(TokenType())) return false;
  }
  // Any closing token ends the block, matching or not; BlockStatement then checks that it is the
  // right kind.
  auto atEnd = [this] { return m_tok == kTokRBrace || IsCloseBracket() || m_tok == kTokEnd; };
  bool lastReturn = false;
  if (m_scope == 0 && !atEnd()) {
    // A body that is one expression returns its value.
    StatementInfo info;
    if (!Statement(&info, true)) return false;
    lastReturn = info.isReturn;
    if (info.isExpression) {
      // The value is the result only if nothing follows it. In the body "a;" it is returned, while
      // in "a; b;" the value of a is dropped and the loop below goes on with b.
      if (m_tok == kTokEnd || m_tok == kTokRBrace) {
        if (m_tok == kTokRBrace && m_braceDepth == 0) return Fail("Closing } without corresponding opening.");
        if (!CompileReturn(false, true, info.type, info.start, info.maxDuring)) return false;
        lastReturn = true;
      } else if (!Discard(info.type, info.start)) {
        return false;
      }
    }
  }
  while (!lastReturn && !atEnd()) {
    StatementInfo info;
    if (!Statement(&info, false)) return false;
    lastReturn = info.isReturn;
  }
  if (lastReturn && !atEnd()) {
    Warn("Code after return operator - skipped.");
    SkipToBlockEnd();
  }
  if (m_tok == kTokRBrace && m_braceDepth == 0) return Fail("Closing } without correspond opening.");
  // After a return the destroy code emitted here is never reached, but the call is still needed:
  // it takes the variables off m_vars and lowers m_locals and m_depth for the code that follows
  // the block.
  if (!EndScope()) return false;
  // Only a return directly in the outermost block counts. A body that ends in an if with a return
  // in both branches is still refused, because IfStatement doesn't pass its branches' isReturn on.
  if (m_scope == 0 && m_hasReturnSlot && !lastReturn) return Fail("Missing return value.");
  return true;
}

// Counts both kinds of brackets in one depth and stops with the unmatched closing one as the
// current token, as Block's caller expects. After a return, the rest "a; { b; } }" goes to depth
// 1, back to 0, and stops at the last brace.
void CompileSession::SkipToBlockEnd() {
  int32_t depth = 0;
  while (m_tok != kTokEnd) {
    if (m_tok == kTokLBrace || IsOpenBracket()) {
      ++depth;
    } else if (m_tok == kTokRBrace || IsCloseBracket()) {
      if (depth == 0) return;
      --depth;
    }
    // Skipped text is not compiled, so its token errors are not reported.
    const char* error = m_gen->NextToken(m_rec, sizeof m_rec);
    m_tok = error == ERR_EOF ? kTokEnd : error ? 0 : TokenCode(m_rec);
  }
}

bool CompileSession::Statement(StatementInfo* info, bool first) {
  // Statements nest by recursion, so this limit bounds the native stack that a script can use.
  // Nest lowers the counter on every return, including failures.
  if (m_stmtNesting >= kMaxNesting) return Fail("Statements nested too deeply.");
  struct Nest {
    int32_t& n;
    explicit Nest(int32_t& c) : n(c) { ++n; }
    ~Nest() { --n; }
  } nest(m_stmtNesting);
  switch (m_tok) {
    case kTokSemicolon:
      return Next();
    case kTokLBrace:
      return BlockStatement(false);
    case kTokIf:
      return IfStatement();
    case kTokWhile:
      return WhileStatement();
    case kTokFor:
      return ForStatement();
    case kTokBreak:
    case kTokContinue:
      return BreakContinue();
    case kTokReturn:
      return ReturnStatement(info);
    default:
      // Tested outside the case labels because the alternative bracket code is set at run time.
      if (IsOpenBracket()) return BlockStatement(true);
      return ExpressionStatement(info, first);
  }
}

bool CompileSession::BlockStatement(bool atomic) {
  if (atomic) {
    EmitOp(OP_ENTERAS);
    ++m_atomic;
  }
  // Counts both kinds of blocks, so that a closing brace inside a bracket block is reported as the
  // wrong bracket and not as one without an opening.
  ++m_braceDepth;
  ++m_scope;
  if (!Next() || !Block()) return false;
  if (atomic ? !IsCloseBracket() : m_tok != kTokRBrace) {
    return atomic ? Fail("Right bracket ] expected.") : Fail("Right bracket } expected.");
  }
  --m_braceDepth;
  --m_scope;
  if (atomic) {
    // Comes after Block, whose EndScope has already emitted the destroy code, so the block's
    // variables are destroyed before OP_LEAVEAS.
    EmitOp(OP_LEAVEAS);
    --m_atomic;
  }
  return Next();
}

// Leaves the value on the stack and in m_depth. The caller takes its size off when it emits the
// OP_JFALSE that names the type's popTest handler.
bool CompileSession::Condition(uint16_t* type, int kind) {
  const int32_t start = Pos();
  if (!ExpressionTop(type)) return kind == 2 ? Fail("Error in 'for' conditional expression") : false;
  if (!*type || (*type & kScriptRefFlag)) {
    return kind == 0   ? Fail("Missing value or pointer in if-then-else.")
           : kind == 1 ? Fail("Missing value or pointer in while-do expression.")
                       : Fail("Missing value or pointer in 'for' conditional expression.");
  }
  const ScriptTypeRecord* t = Type(*type);
  if (!t->popTest) {
    return kind == 0   ? Fail("%s type can not be used in if-then-else", t->name)
           : kind == 1 ? Fail("%s type can not be used in while-do", t->name)
                       : Fail("%s type can not be used as a condition", t->name);
  }
  // A load without a handler can't stay in the code, and a condition offers no place to turn it
  // into an address.
  if (IsUncopyableLoad(start)) return Fail("Value of type %s can not be copied.", t->name);
  return true;
}

bool CompileSession::IfStatement() {
  if (!Next()) return false;
  EmitSrcLine(Line());
  // A parenthesis right after the keyword is taken as enclosing the whole condition, so "if (a) +
  // b then" ends its condition at the closing parenthesis. With parentheses "then" is optional;
  // without them it is required.
  const bool paren = m_tok == kTokLParen;
  if (paren && !Next()) return false;
  uint16_t type = 0;
  if (!Condition(&type, 0)) return false;
  if (paren) {
    if (m_tok != kTokRParen) return Fail("Closing bracket of if expression not found");
    if (!Next()) return false;
  }
  if (m_tok == kTokThen) {
    if (!Next()) return false;
  } else if (!paren) {
    return Fail("then is expected after if expression");
  }
  m_depth -= static_cast<int32_t>(Size(type));
  const int32_t test = EmitForwardJump(OP_JFALSE, Type(type)->popTest);
  StatementInfo info;
  if (!Statement(&info, false)) return false;
  if (m_tok != kTokElse) {
    PatchJump(test, Pos());
    return true;
  }
  if (!Next()) return false;
  // Emitted before the test is patched, so that a false condition lands just behind this jump, at
  // the else branch, while the first branch jumps over it.
  const int32_t skip = EmitForwardJump(OP_JUMP, 0);
  PatchJump(test, Pos());
  if (!Statement(&info, false)) return false;
  PatchJump(skip, Pos());
  return true;
}

// Call this before raising m_scope for the body: break and continue destroy what is deeper than
// the recorded scope and leave the atomic blocks entered since.
void CompileSession::OpenLoop(int32_t continueTarget, std::vector<uint8_t> post) {
  LoopRecord loop;
  loop.scope = m_scope;
  loop.atomic = m_atomic;
  loop.post = std::move(post);
  loop.continueTarget = continueTarget;
  m_loops.push_back(std::move(loop));
}

// Call this after the jump back to the loop's start has been emitted; otherwise the breaks would
// land on that jump and the loop would go on.
void CompileSession::CloseLoop() {
  for (int32_t at : m_loops.back().breaks) PatchJump(at, Pos());
  m_loops.pop_back();
}

bool CompileSession::WhileStatement() {
  if (!Next()) return false;
  EmitSrcLine(Line());
  if (m_loops.size() >= kMaxLoops) return Fail("Too much nested loops");
  // The continue target lies before the condition, so both continue and the end of the body test
  // it again.
  OpenLoop(Pos(), {});
  const bool paren = m_tok == kTokLParen;
  if (paren && !Next()) return false;
  uint16_t type = 0;
  if (!Condition(&type, 1)) return false;
  if (paren) {
    if (m_tok != kTokRParen) return Fail("Closing bracket of while expression not found");
    if (!Next()) return false;
  }
  if (m_tok == kTokDo) {
    if (!Next()) return false;
  } else if (!paren) {
    return Fail("do is expected after while expression");
  }
  m_depth -= static_cast<int32_t>(Size(type));
  const int32_t test = EmitForwardJump(OP_JFALSE, Type(type)->popTest);
  ++m_scope;
  StatementInfo info;
  if (!Statement(&info, false)) return false;
  --m_scope;
  EmitJump(OP_JUMP, 0, m_loops.back().continueTarget);
  PatchJump(test, Pos());
  CloseLoop();
  return true;
}

bool CompileSession::ForStatement() {
  EmitSrcLine(Line());
  if (m_loops.size() >= kMaxLoops) return Fail("Too much nested loops");
  if (!Next() || m_tok != kTokLParen || !Next()) return Fail("Error in 'for' header");
  uint16_t type = 0;
  if (m_tok != kTokSemicolon) {
    const int32_t start = Pos();
    if (!ExpressionTop(&type)) return Fail("Error in 'for' initialization expression");
    if (!Discard(type, start)) return false;
  }
  if (m_tok != kTokSemicolon) return Fail("';' expected");
  if (!Next()) return false;
  const int32_t continueTarget = Pos();
  uint16_t condition = kScriptBool;
  // An empty condition becomes a bool constant of 1, so that the same OP_JFALSE can follow it;
  // "for (;;)" then runs until a break or return.
  if (m_tok == kTokSemicolon) {
    uint8_t b[4] = {OP_CONS_B};
    PutLE16(b + 1, m_host.ConsBoolId());
    b[3] = 1;
    Emit(b, 4);
    Grow(static_cast<int32_t>(Size(kScriptBool)));
    if (!Type(kScriptBool) || !Type(kScriptBool)->popTest) return Fail("bool type can not be used as a condition");
  } else if (!Condition(&condition, 2)) {
    return false;
  }
  if (m_tok != kTokSemicolon) return Fail("';' expected");
  if (!Next()) return false;
  const int32_t postStart = Pos();
  if (m_tok != kTokRParen) {
    if (!ExpressionTop(&type)) return Fail("Error in 'for' post-expression");
    if (!Discard(type, postStart)) return false;
  }
  if (m_tok != kTokRParen) return Fail("'for' closing parenthesis not found");
  if (!Next()) return false;
  // The post-expression is parsed before the body but has to run after it. Its bytes can be
  // repeated at other positions because an expression holds no jumps.
  std::vector<uint8_t> post;
  if (!m_codeFailed) {
    const uint8_t* code = m_ctx.m_code.Data();
    post.assign(code + postStart, code + Pos());
  }
  m_ctx.m_code.Truncate(static_cast<uint32_t>(postStart));
  // The last instruction was just cut away and the start of the one before it isn't known, so -1
  // marks it as unknown until the next emit.
  if (m_lastOp >= postStart) m_lastOp = -1;
  OpenLoop(continueTarget, std::move(post));
  m_depth -= static_cast<int32_t>(Size(condition));
  const int32_t test = EmitForwardJump(OP_JFALSE, Type(condition)->popTest);
  ++m_scope;
  StatementInfo info;
  if (!Statement(&info, false)) return false;
  --m_scope;
  // Fetched only after the body, because nested loops push onto m_loops and may move its records.
  // They have been popped again by now, so back() is this loop.
  const std::vector<uint8_t>& postCode = m_loops.back().post;
  if (!postCode.empty()) Emit(postCode.data(), static_cast<uint32_t>(postCode.size()));
  EmitJump(OP_JUMP, 0, continueTarget);
  PatchJump(test, Pos());
  CloseLoop();
  return true;
}

bool CompileSession::BreakContinue() {
  if (m_loops.empty()) return Fail("break and continue can't be used outside of loop body");
  const bool isBreak = m_tok == kTokBreak;
  if (!Next()) return false;
  if (m_tok != kTokSemicolon) return Fail("Semicolon is expected after break/continue");
  LoopRecord& loop = m_loops.back();
  // Variables go first, then one OP_LEAVEAS for each atomic block entered since the loop began:
  // with loop.atomic at 0 and m_atomic at 2, two are emitted. The counters and m_vars stay as they
  // are, since the text after this statement is still inside those blocks.
  DestroyDeeperThan(loop.scope);
  for (int32_t i = loop.atomic; i < m_atomic; ++i) EmitOp(OP_LEAVEAS);
  if (isBreak) {
    loop.breaks.push_back(EmitForwardJump(OP_JUMP, 0));
  } else {
    // A while loop has no post code, so its continue goes straight to the condition.
    if (!loop.post.empty()) Emit(loop.post.data(), static_cast<uint32_t>(loop.post.size()));
    EmitJump(OP_JUMP, 0, loop.continueTarget);
  }
  return Next();
}

bool CompileSession::ReturnStatement(StatementInfo* info) {
  if (!Next()) return false;
  EmitSrcLine(Line());
  bool hasValue = false;
  uint16_t type = 0;
  const int32_t start = Pos();
  int32_t maxDuring = m_depth;
  if (m_tok != kTokSemicolon) {
    // The peak inside the expression is measured on its own because CompileReturn puts a reference
    // beneath the value, which raises that peak by kScriptRefSize.
    const int32_t saved = BeginMeasure();
    const bool ok = ExpressionTop(&type);
    maxDuring = EndMeasure(saved);
    if (!ok) return false;
    hasValue = true;
  }
  if (!CompileReturn(true, hasValue, type, start, maxDuring)) return false;
  if (m_tok != kTokSemicolon) return Fail("Semicolon not found after expression end.");
  info->isReturn = true;
  return Next();
}

bool CompileSession::ExpressionStatement(StatementInfo* info, bool first) {
  EmitSrcLine(Line());
  const int32_t start = Pos();
  uint16_t type = 0;
  const int32_t saved = BeginMeasure();
  const bool ok = ExpressionTop(&type);
  const int32_t maxDuring = EndMeasure(saved);
  if (!ok) return false;
  // The value stays on the stack here; Block must either return it or discard it.
  if (first) {
    // The block decides whether this value is the function's result.
    info->isExpression = true;
    info->type = type;
    info->start = start;
    info->maxDuring = maxDuring;
    if (m_tok == kTokSemicolon) return Next();
    // Only a first expression that ends the whole text may lack its semicolon: "a + b" is a
    // complete body, but "{ a + b }" is refused.
    if (m_tok == kTokEnd) return true;
    return Fail("Semicolon not found after expression end.");
  }
  if (!Discard(type, start)) return false;
  if (m_tok != kTokSemicolon) return Fail("Semicolon not found after expression end.");
  return Next();
}

bool CompileSession::CompileReturn(bool explicitReturn, bool hasValue, uint16_t type, int32_t start,
                                   int32_t maxDuring) {
  const CompilerVariable* slot = FindVariable("");
  if (hasValue && slot) {
    // The value goes through "=" into the slot: a reference to the slot is
    // pushed in front of the value's code.
    const uint16_t slotRef = slot->type | kScriptRefFlag;
    uint8_t ref[7];
    uint32_t n;
    // An ordinary return's slot holds a reference, which is loaded through the PtrId handler; an
    // OUT return's slot is the value, so its address is pushed. The offset is 0 in both cases
    // because AddParameters places the slot first.
    if (slot->type & kScriptRefFlag) {
      ref[0] = OP_CONS_A;
      PutLE16(ref + 1, m_host.PtrId());
      PutLE32(ref + 3, 0);
      n = 7;
    } else {
      ref[0] = OP_PUSH_A;
      PutLE32(ref + 1, 0);
      n = 5;
    }
    CallRecord c;
    std::strcpy(c.name, "=");
    c.count = 2;
    c.types[0] = slotRef;
    c.types[1] = type;
    // Describes the stack as if the reference had been pushed first. With a depth of 20 after a
    // 4-byte value, the reference starts at 16 and the value's code at 16 + kScriptRefSize.
    const int32_t valueDepth = m_depth - static_cast<int32_t>(Size(type));
    c.depthBefore[0] = valueDepth;
    c.maxDuring[0] = valueDepth + static_cast<int32_t>(kScriptRefSize);
    c.depthBefore[1] = valueDepth + static_cast<int32_t>(kScriptRefSize);
    c.maxDuring[1] = maxDuring + static_cast<int32_t>(kScriptRefSize);
    Conversion convs[kScriptMaxParams];
    bool ambiguous = false;
    const NativeFunctionRecord* f = type ? Resolve(c, convs, &ambiguous) : nullptr;
    // The "=" must take the slot's own reference type as its first parameter; one that is
    // reachable only by converting the slot is refused.
    if (!f || (f->params[0] & ~kScriptOutFlag) != slotRef) {
      return Fail("Can not copy return value - no suitable conversion");
    }
    Insert(start, ref, n);
    Grow(static_cast<int32_t>(kScriptRefSize));
    // Set after the insertion, which moved the value's code: with start at 100 and a five-byte
    // push, the arguments begin at 100 and 105.
    c.starts[0] = start;
    c.starts[1] = start + static_cast<int32_t>(n);
    c.starts[2] = Pos();
    uint16_t result = 0;
    const int32_t r = EmitResolved(c, *f, convs, &result);
    if (r > 0) return Fail("Return expression must be address");
    if (r < 0 || !Discard(result, -1)) return false;
  } else if (hasValue) {
    // Without a return slot, a trailing expression is simply dropped, but an explicit return with
    // a value is an error.
    if (explicitReturn) return Fail("Unexpected return value.");
    if (!Discard(type, start)) return false;
  } else if (slot && explicitReturn) {
    return Fail("No value in return statement.");
  }
  // Comes after the assignment because the value's code may still use the locals. Scope -1 covers
  // the variables of all open blocks and leaves the arguments and the return slot in place.
  DestroyDeeperThan(-1);
  EmitOp(OP_END);
  return true;
}
