// How the script language's run-time fits together.
//
// The host (script_host.h) owns the handler table: every native, type
// handler, conversion and constant constructor has a 16-bit id, and each
// entry records how many stack bytes its native pops and pushes. Bytecode
// (bytecode.h) names handlers by id; it is verified once when it is attached
// to an interpreter, so the run loop below trusts its opcodes, operand
// lengths, id kinds, stack offsets and jump targets, and checks only what
// code cannot promise: that the stack holds what the next native pops and
// has room for what it pushes, and what a reference resolves to.
//
// Strings are ids into the shared block table (script_string.h); values that
// own something are chained on the stack (script_stack.h) so that Reset can
// destroy them and Persist can save what they own. A saved interpreter is
// read into a side record, verified as a whole (code, offsets, the chain)
// and only then replaces the live state.
#include "script/script_interpreter.h"

#include <cstring>
#include <utility>

#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/builtin_types.h"
#include "script/script_fusion.h"
#include "script/script_host.h"

DM_DEFINE_CLASS(ScriptInterpreter)
DM_DEFINE_CLASS(CScriptStackObject)

ScriptInterpreter* RunningInterpreter = nullptr;
int32_t* ScriptWaitTarget = nullptr;
const char kScriptAtomicWarning[] = "WARNING: Atomic section instruction limit exceeded! Breaking atomic section!!";

namespace {

struct FieldResolver {
  const char* className;
  ScriptFieldResolver resolve;
};
std::vector<FieldResolver>& Resolvers() {
  static std::vector<FieldResolver> list;
  return list;
}

uint8_t* AllocZeroed(uint32_t size) {
  auto* p = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(size));
  if (p) std::memset(p, 0, size);
  return p;
}

}  // namespace

void CScriptStackObject::Persist(CZNPersistStream*) { throw CZNPersistException(ERR_NOTIMPL); }

void RegisterScriptFieldResolver(const char* className, ScriptFieldResolver resolver) {
  for (FieldResolver& r : Resolvers()) {
    if (r.className == className) {
      r.resolve = resolver;
      return;
    }
  }
  Resolvers().push_back(FieldResolver{className, resolver});
}

uint8_t* ResolveScriptRef(ScriptRef ref, uint32_t size) {
  CHandleObject* object = GetObjectByHandle(ref.handle);
  if (!object) return nullptr;
  if (CScriptStackObject* so = KindOf<CScriptStackObject>(object)) {
    ScriptStack* st = so->GetStack();
    if (!st->base || ref.offset < 0 || int64_t(ref.offset) + size > st->end - st->base) return nullptr;
    return st->base + ref.offset;
  }
  for (const FieldResolver& r : Resolvers()) {
    if (object->IsKindOf(r.className)) return r.resolve(object, ref.offset, size);
  }
  return nullptr;
}

ScriptInterpreter::ScriptInterpreter(const uint8_t* function, std::initializer_list<ScriptArg> args,
                                     ScriptHost* host)
    : ScriptInterpreter(function, args.begin(), static_cast<uint32_t>(args.size()), host) {}

ScriptInterpreter::ScriptInterpreter(const uint8_t* function, const ScriptArg* args, uint32_t count,
                                     ScriptHost* host) {
  if (!function) {
    m_error = ERR_BADPARAMS;
    return;
  }
  if (AttachCode(function, host)) return;
  ScriptRunningScope running(this);
  m_error = PushArguments(args, count);
}

ScriptInterpreter::ScriptInterpreter(ScriptHost* host, const uint8_t* function) {
  m_host = host ? host : GetScriptHost();
  m_handlers = m_host->Handlers();
  if (function) AttachCode(function, m_host);
}

ScriptInterpreter::~ScriptInterpreter() { Release(); }

void ScriptInterpreter::Release() {
  if (m_stack.base) Reset();
  CMemAllocator::Get()->Free(m_stack.base);
  delete m_stackObject;  // gives the handle back
  m_stackObject = nullptr;
  if (m_ownCode) CMemAllocator::Get()->Free(m_function);
  m_stack = ScriptStack();
  m_function = m_code = m_ip = m_lastIp = nullptr;
  m_header = ScriptCodeHeader();
  m_starts.clear();
  m_fuse.clear();
  m_srcLine = m_stackSize = m_codeSize = 0;
  m_error = nullptr;
  m_ownCode = 0;
  m_atomicSection = 0;
  m_status = kScriptRunning;
  m_hasContext = false;
  m_context.clear();
}

const char* ScriptInterpreter::AttachCode(const uint8_t* function, ScriptHost* host) {
  Release();
  m_host = host ? host : (m_host ? m_host : GetScriptHost());
  m_handlers = m_host->Handlers();
  if (!function) return nullptr;
  ScriptCodeHeader h;
  if (!ReadScriptHeader(function, &h)) return m_error = ERR_INVALIDFORMAT;
  const char* error = VerifyScriptHeader(*m_host, h);
  if (!error) error = VerifyScriptCode(*m_host, function + kScriptHeaderSize, h.codeSize, h.stackSize, false, &m_starts);
  if (error) return m_error = error;
  uint8_t* stack = AllocZeroed(static_cast<uint32_t>(h.stackSize) + 1);
  if (!stack) return m_error = ERR_ALLOCFAIL;
  m_stackObject = new CScriptStackObject(&m_stack);
  m_stackObject->handle = AllocAsyncHandle(m_stackObject);
  if (m_stackObject->handle == kScriptNullHandle) {
    // Without a handle no reference to a script variable could resolve.
    CMemAllocator::Get()->Free(stack);
    delete m_stackObject;
    m_stackObject = nullptr;
    return m_error = ERR_ALLOCFAIL;
  }
  m_function = const_cast<uint8_t*>(function);
  m_header = h;
  m_code = m_ip = m_function + kScriptHeaderSize;
  m_codeSize = h.codeSize;
  m_stackSize = h.stackSize;
  m_stack.base = m_stack.sp = stack;
  m_stack.end = stack + h.stackSize;
  m_stack.handle = m_stackObject->handle;
  m_stack.owner = this;
  PrepareFusion();
  return nullptr;
}

void ScriptInterpreter::PrepareFusion() {
  m_fuse = ComputeScriptFusion(*m_host, m_code, m_codeSize, m_stackSize, m_stack.handle != kScriptNullHandle,
                               m_starts);
}

namespace {

int32_t IntAt(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }
int32_t CallLength(const uint8_t* at) { return (*at & 0x7F) == OP_CALL ? 3 : 7; }

bool Compare(uint16_t id, int32_t a, int32_t b) {
  switch (id) {
    case kBuiltinIntEq: return a == b;
    case kBuiltinIntNe: return a != b;
    case kBuiltinIntLt: return a < b;
    case kBuiltinIntGt: return a > b;
    case kBuiltinIntLe: return a <= b;
    default: return a >= b;
  }
}

}  // namespace

// Sets the executed mark of every opcode of the group at `at`, once.
void ScriptInterpreter::MarkFused(uint8_t* at, uint8_t kind) {
  uint8_t* p = at;
  for (uint8_t i = 0; i < kFuseLength[kind & 0x7F]; ++i) {
    *p |= kScriptExecutedBit;
    p += ScriptInstructionLength(p, static_cast<uint32_t>(m_code + m_codeSize - p));
  }
  m_fuse[static_cast<size_t>(at - m_code)] = kind & 0x7F;
}

// Runs the group starting at `at` (script_fusion.h) as its instructions
// would, without their temporaries; the caller has checked budget and room.
inline void ScriptInterpreter::RunFused(uint8_t* at, uint8_t kind) {
  const uint8_t* base = m_stack.base;
  if (kind == kFuseCompareJump) {
    const uint8_t* q = at + 7;
    const int32_t a = IntAt(base + GetLE32(at + 3));
    const int32_t b = (*q & 0x7F) == OP_CONS_I ? IntAt(q + 3) : IntAt(base + GetLE32(q + 3));
    const uint8_t* call = q + 7;
    uint8_t* test = const_cast<uint8_t*>(call) + CallLength(call);
    m_ip = test + 7 + (Compare(GetLE16(call + 1), a, b) ? 0 : IntAt(test + 3));
    return;
  }
  const int32_t x = IntAt(at + 1);
  const uint8_t* q = at + 5;
  const int32_t v = (*q & 0x7F) == OP_CONS_I ? IntAt(q + 3) : IntAt(base + GetLE32(q + 3));
  uint8_t* call = const_cast<uint8_t*>(q) + 7;
  uint8_t* target = m_stack.base + x;
  if (kind == kFuseModify) {
    const uint32_t old = GetLE32(target);
    const bool add = GetLE16(call + 1) == kBuiltinIntAddAssign;
    PutLE32(target, add ? old + static_cast<uint32_t>(v) : old - static_cast<uint32_t>(v));
    uint8_t* destroy = call + CallLength(call);
    m_ip = destroy + CallLength(destroy);
  } else if (kind == kFuseStore) {
    PutLE32(target, static_cast<uint32_t>(v));
    m_ip = call + CallLength(call);
  } else {
    m_stack.PushRef(ScriptRef{m_stack.handle, x});
    m_stack.PushInt(v);
    m_ip = call;
  }
}

const char* ScriptInterpreter::PushArguments(const ScriptArg* args, uint32_t count) {
  const bool hasReturn = (m_header.returnType & kScriptTypeMask) != 0;
  if (count != m_header.paramCount + (hasReturn ? 1u : 0u) || (count && !args)) return ERR_BADPARAMS;
  uint32_t k = 0;
  if (hasReturn) {
    if (const char* e = PushArgument(m_header.returnType, args[k++])) return e;
  }
  for (uint16_t i = 0; i < m_header.paramCount; ++i) {
    if (const char* e = PushArgument(m_header.params[i], args[k++])) return e;
  }
  return m_stack.sp == m_stack.base + m_header.argSize ? nullptr : ERR_BADPARAMS;
}

const char* ScriptInterpreter::PushArgument(uint16_t type, const ScriptArg& a) {
  const ScriptTypeRecord* t = m_host->Type(type);
  if (!t) return ERR_BADPARAMS;
  const uint32_t size = m_host->ValueSize(type);
  if (m_stack.end - m_stack.sp < static_cast<int64_t>(size)) return ERR_BADPARAMS;
  if (type & kScriptRefFlag) {
    if (t->toStack || a.kind != ScriptArg::kRef) return ERR_BADPARAMS;
    m_stack.PushRef(a.ref);
    return nullptr;
  }
  if (t->toStack) return t->toStack(&m_stack, a) ? nullptr : ERR_BADPARAMS;
  const uint16_t id = type & kScriptTypeMask;
  auto expect = [&](ScriptArg::Kind kind, uint16_t builtin) {
    return a.kind == kind && (id == builtin || (id > kScriptStr && size == (kind == ScriptArg::kInt ? 4u : 6u)));
  };
  if (expect(ScriptArg::kInt, kScriptInt)) {
    m_stack.PushInt(a.i);
  } else if (a.kind == ScriptArg::kFloat && id == kScriptFloat) {
    m_stack.PushFloat(a.f);
  } else if (a.kind == ScriptArg::kBool && id == kScriptBool) {
    m_stack.PushBool(a.b);
  } else if (a.kind == ScriptArg::kPoint && id == kScriptPoint) {
    m_stack.PushPoint(a.point);
  } else if (a.kind == ScriptArg::kRect && id == kScriptRect) {
    m_stack.PushRect(a.rect);
  } else if (expect(ScriptArg::kRef, 0)) {
    m_stack.PushRef(a.ref);
  } else if (a.kind == ScriptArg::kBytes && a.bytes.size == size && a.bytes.data) {
    std::memcpy(m_stack.Reserve(size), a.bytes.data, size);
  } else {
    return ERR_BADPARAMS;
  }
  return nullptr;
}

bool ScriptInterpreter::RoomFor(const ScriptHandlerEntry& e) const {
  const uint64_t used = static_cast<uint64_t>(m_stack.sp - m_stack.base);
  const uint64_t free = static_cast<uint64_t>(m_stack.end - m_stack.sp);
  return used >= e.pop && e.push <= free + e.pop;
}

// Destroys the value whose link is at `link` through its type's destroy
// handler, as if it were on top of the stack.
void ScriptInterpreter::DestroyLink(uint8_t* link) {
  const ScriptTypeRecord* t = m_host->Type(GetLE16(link + 2));
  m_stack.sp = link + kScriptLinkSize;
  const ScriptHandlerEntry* e = t && t->destroy ? &m_handlers[t->destroy] : nullptr;
  if (e && e->fn && RoomFor(*e)) e->fn(&m_stack, nullptr);
  if (m_stack.co == link) m_stack.Unlink(link);  // a handler that did not unlink
}

void ScriptInterpreter::Reset() {
  if (!m_stack.base) return;
  ScriptRunningScope running(this);
  uint8_t* argEnd = m_stack.base + m_header.argSize;
  // Each step moves the chain head strictly down, so this ends.
  while (m_stack.co && m_stack.co >= argEnd) {
    uint8_t* link = m_stack.co;
    DestroyLink(link);
    if (m_stack.co >= link) m_stack.co = nullptr;
  }
  m_stack.sp = argEnd;
  for (int32_t i = m_header.paramCount; i >= 0; --i) {
    const uint16_t type = i == 0 ? m_header.returnType : m_header.params[i - 1];
    const uint32_t size = m_host->ValueSize(type);
    if (!size) continue;
    const ScriptTypeRecord* t = m_host->Type(type);
    uint16_t id = (type & kScriptRefFlag) ? m_host->UnptrId() : (t ? t->destroy : 0);
    const ScriptHandlerEntry& e = m_handlers[id];
    uint8_t* expected = m_stack.sp - size;
    if (id && e.fn && e.pop == size && RoomFor(e)) e.fn(&m_stack, nullptr);
    m_stack.sp = expected;
  }
  m_stack.sp = m_stack.base;
  m_stack.co = nullptr;
  m_ip = m_code;
  m_lastIp = nullptr;
  m_srcLine = 0;
  m_status = kScriptRunning;
  m_atomicSection = 0;
}

bool ScriptInterpreter::SetIPOffset(int32_t offset) {
  if (offset < 0 || offset > m_codeSize || !m_starts[static_cast<size_t>(offset)]) return false;
  m_ip = m_code + offset;
  return true;
}

uint32_t ScriptInterpreter::RunInterpreter(uint32_t budget, int32_t* wait) {
  ScriptInterpreter* const savedRunning = RunningInterpreter;
  int32_t* const savedWait = ScriptWaitTarget;
  RunningInterpreter = this;
  ScriptWaitTarget = wait;
  uint64_t n = budget;
  const uint64_t limit = 10ull * budget + 10;
  uint64_t executed = 0;
  const ScriptHandlerEntry* const handlers = m_handlers;
  const uint8_t* const end = m_code + m_codeSize;
  const uint8_t* const fuse = m_fuse.data();
  bool finished = false;
  m_error = nullptr;
  if (!m_code || m_status == kScriptFinished || m_status == kScriptStopped) goto done;
  m_status = kScriptRunning;
  finished = m_ip >= end;
  while (!finished) {
    if (executed >= n && m_atomicSection == 0) break;
    uint8_t* const at = m_ip;
    if (const uint8_t kind = fuse[at - m_code]) {
      const uint64_t k = kFuseLength[kind & 0x7F];
      if ((m_atomicSection ? executed + k <= limit : executed + k <= n) &&
          m_stack.end - m_stack.sp >= kFuseStackPeak) {
        if (kind & kFuseUnmarked) MarkFused(at, kind);
        RunFused(at, kind & 0x7F);
        executed += k;
        if (m_ip >= end) finished = true;
        continue;
      }
    }
    const uint8_t op = *at & 0x7F;
    switch (op) {
      case OP_CALL:
      case OP_DBG_CALL: {
        *at = op | kScriptExecutedBit;
        const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
        if (!RoomFor(e)) goto stack_limits;
        const int32_t r = e.fn(&m_stack, nullptr);
        if (r == 2) goto stopped;
        if (r != 1) {
          m_ip = at + (op == OP_CALL ? 3 : 7);
        } else if (m_ip < m_code || m_ip > end || !m_starts[static_cast<size_t>(m_ip - m_code)]) {
          m_ip = at;
          goto invalid;
        }
        break;
      }
      case OP_PUSH_A:
        *at = op | kScriptExecutedBit;
        if (m_stack.end - m_stack.sp < static_cast<int64_t>(kScriptRefSize)) goto stack_limits;
        m_stack.PushRef(ScriptRef{m_stack.handle, static_cast<int32_t>(GetLE32(at + 1))});
        m_ip = at + 5;
        break;
      case OP_CONS_V:
      case OP_CONS_I:
      case OP_CONS_F:
      case OP_CONS_S:
      case OP_CONS_B:
      case OP_CONS_A: {
        *at = op | kScriptExecutedBit;
        const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
        if (!RoomFor(e)) goto stack_limits;
        const uint8_t* arg = op == OP_CONS_V   ? nullptr
                             : op == OP_CONS_A ? m_stack.base + GetLE32(at + 3)
                                               : at + 3;
        if (e.fn(&m_stack, arg) == 2) goto stopped;
        m_ip = at + (op == OP_CONS_V   ? 3
                     : op == OP_CONS_B ? 4
                     : op == OP_CONS_F ? 11
                     : op == OP_CONS_S ? 4 + std::strlen(reinterpret_cast<const char*>(at + 3))
                                       : 7);
        break;
      }
      case OP_JUMP:
        *at = op | kScriptExecutedBit;
        m_ip = at + 5 + static_cast<int32_t>(GetLE32(at + 1));
        break;
      case OP_JFALSE: {
        *at = op | kScriptExecutedBit;
        const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
        if (!RoomFor(e)) goto stack_limits;
        m_ip = at + 7;
        if (e.fn(&m_stack, nullptr) == 0) m_ip += static_cast<int32_t>(GetLE32(at + 3));
        break;
      }
      case OP_END:
        *at = op | kScriptExecutedBit;
        finished = true;
        break;
      case OP_SRC_LINE:
        *at = op | kScriptExecutedBit;
        m_srcLine = static_cast<int32_t>(GetLE32(at + 1));
        m_ip = at + 5;
        break;
      case OP_DEREF: {
        *at = op | kScriptExecutedBit;
        const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
        if (m_stack.sp - m_stack.base < static_cast<int64_t>(kScriptRefSize)) goto stack_limits;
        const uint8_t* src = m_stack.Resolve(m_stack.PopRef(), e.operand);
        if (!src) goto stopped;
        if (!RoomFor(e)) {
          m_stack.sp += kScriptRefSize;
          goto stack_limits;
        }
        if (e.fn(&m_stack, src) == 2) goto stopped;
        m_ip = at + 3;
        break;
      }
      case OP_NULL_INSTR:
        *at = op | kScriptExecutedBit;
        m_ip = at + 1;
        break;
      case OP_ENTERAS:
        *at = op | kScriptExecutedBit;
        if (m_atomicSection < 0xFFFF) ++m_atomicSection;
        m_ip = at + 1;
        break;
      case OP_LEAVEAS:
        *at = op | kScriptExecutedBit;
        if (m_atomicSection) --m_atomicSection;
        m_ip = at + 1;
        break;
      case OP_LATENT_CALL: {
        *at = op | kScriptExecutedBit;
        const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
        const uint16_t block = e.type;
        const bool first = m_lastIp != at;
        if (first) {
          if (m_stack.end - m_stack.sp < block) goto stack_limits;
          std::memset(m_stack.Reserve(block), 0, block);
          m_lastIp = at;
        }
        if (!RoomFor(e)) goto stack_limits;
        m_stack.sp[-1] = first ? 1 : 0;
        uint8_t* const co = m_stack.co;
        const int32_t r = e.fn(&m_stack, nullptr);
        if (r == 1) {
          m_stack.co = co;
          if (m_atomicSection == 0) n = executed;  // ends the slice after this instruction
          break;
        }
        m_lastIp = nullptr;
        if (r == 2) goto stopped;
        m_ip = at + 5;
        if (r == 3) {
          SetScriptWait(-1);
          if (m_atomicSection == 0) n = executed;
        }
        break;
      }
      default:
        goto invalid;
    }
    ++executed;
    if (!finished && executed > limit) {
      DebugTrace("%s", kScriptAtomicWarning);
      m_error = ERR_INSTR_LIMITS;
      m_atomicSection = 0;
      m_status = kScriptFailed;
      goto done;
    }
    if (m_ip >= end) finished = true;
  }
  m_status = finished ? kScriptFinished : kScriptRunning;
  goto done;
invalid:
  m_error = ERR_INVALID_COP;
  m_status = kScriptFailed;
  goto done;
stack_limits:
  m_error = ERR_STACK_LIMITS;
  m_status = kScriptFailed;
  goto done;
stopped:
  ++executed;
  m_status = kScriptStopped;
done:
  RunningInterpreter = savedRunning;
  ScriptWaitTarget = savedWait;
  return static_cast<uint32_t>(executed);
}

uint32_t ScriptInterpreter::ArgumentOffset(uint32_t index, uint16_t* typeOut) const {
  uint32_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) {
    offset += m_host->ValueSize(i == 0 ? m_header.returnType : m_header.params[i - 1]);
  }
  *typeOut = index == 0 ? m_header.returnType : m_header.params[index - 1];
  return offset;
}

const char* ScriptInterpreter::GetOutParam(uint32_t index, void* destination, uint32_t size) {
  if (!m_stack.base || index > m_header.paramCount) return ERR_BADPARAMS;
  uint16_t type;
  const uint32_t offset = ArgumentOffset(index, &type);
  const ScriptTypeRecord* t = m_host->Type(type);
  if (!(type & kScriptOutFlag) || !t || t->fromStack || !destination || size != m_host->ValueSize(type)) {
    return ERR_BADPARAMS;
  }
  std::memcpy(destination, m_stack.base + offset, size);
  return nullptr;
}

const char* ScriptInterpreter::GetOutParam(uint32_t index, std::string* text) {
  if (!m_stack.base || index > m_header.paramCount) return ERR_BADPARAMS;
  uint16_t type;
  const uint32_t offset = ArgumentOffset(index, &type);
  const ScriptTypeRecord* t = m_host->Type(type);
  if (!(type & kScriptOutFlag) || (type & kScriptRefFlag) || !t || !t->fromStack || !text) return ERR_BADPARAMS;
  return t->fromStack(m_stack.base + offset, text) ? nullptr : ERR_UNKNOWN;
}

void ScriptInterpreter::SetContext(const char* text) {
  m_hasContext = text != nullptr;
  m_context = text ? text : "";
}

const char* RunCodeToCompletion(const uint8_t* function, std::initializer_list<ScriptArg> args) {
  return RunCodeToCompletion(function, args.begin(), static_cast<uint32_t>(args.size()));
}

const char* RunCodeToCompletion(const uint8_t* function, const ScriptArg* args, uint32_t count) {
  ScriptInterpreter in(function, args, count);
  if (in.GetError()) return in.GetError();
  in.RunInterpreter(kScriptCompletionBudget, nullptr);
  return nullptr;
}

std::string GetScriptDescription(const char* source) {
  if (!source) return std::string();
  const char* p = source;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (p[0] != '/' || p[1] != '/') return std::string();
  p += 2;
  const char* e = p;
  while (*e && *e != '\r' && *e != '\n') ++e;
  return std::string(p, e);
}
