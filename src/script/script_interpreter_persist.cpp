// Saving and loading a running interpreter (section "Interpreter").
//
// Binary order: SrcLine, SP, IP, LastIP (-1: no latent call pending), CO (0:
// empty chain), CodeSize, StackSize (i32 each), Status (u8), OwnCode (i32),
// StackHandle (u16), AtomicSection (u16), validcontext (u8), Context (text,
// only when valid); when the code is owned, its 54-byte header and CodeSize
// code bytes; StackSize stack bytes; then, newest first, what each value of
// the constructed-value chain owns (str: "StringRef").
//
// Loading reads everything into a side record, verifies the header, the code
// (strictly: only executed opcodes), every offset and the whole chain, and
// only then releases the current state and installs the new one under the
// saved stack handle. Code that its owner attached beforehand was verified
// and prepared then; its prepared form is checked and kept, not made again
// (a state without stack handle gets a form of its own, made from the same
// instruction starts).
// Any failure leaves the interpreter empty.
#include <cstring>
#include <vector>

#include "foundation/mem_allocator.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"

struct ScriptInterpreter::Loaded {
  int32_t srcLine = 0, sp = 0, ip = 0, lastIp = -1, co = 0, codeSize = 0, stackSize = 0;
  uint8_t status = 0;
  int32_t ownCode = 0;
  uint16_t stackHandle = kScriptNullHandle, atomic = 0;
  uint8_t validContext = 0;
  std::string context;
  uint8_t* function = nullptr;  // owned here while ownsFunction
  bool ownsFunction = false;
  uint8_t* stack = nullptr;  // owned here until installed
  ScriptCodeHeader header;
  std::vector<bool> starts;
  std::vector<uint32_t> links;  // chain link offsets, newest first

  Loaded() = default;
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded() {
    if (ownsFunction) CMemAllocator::Get()->Free(function);
    CMemAllocator::Get()->Free(stack);
  }
};

namespace {

[[noreturn]] void Fail(const char* error) { throw CZNPersistException(error); }

uint8_t* AllocOrThrow(uint32_t size) {
  auto* p = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(size));
  if (!p) Fail(ERR_ALLOCFAIL);
  std::memset(p, 0, size);
  return p;
}

}  // namespace

void ScriptInterpreter::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Interpreter");
  if (stream->IsLoading()) {
    LoadState(stream);
  } else {
    SaveState(stream);
  }
}

void ScriptInterpreter::PersistProperties(CZNPersistStream* stream, Loaded* in) {
  TPersistXmlSection section(stream, "properties");
  stream->PersistLong(&in->srcLine, "SrcLine");
  stream->PersistLong(&in->sp, "SP");
  stream->PersistLong(&in->ip, "IP");
  stream->PersistLong(&in->lastIp, "LastIP");
  stream->PersistLong(&in->co, "CO");
  stream->PersistLong(&in->codeSize, "CodeSize");
  stream->PersistLong(&in->stackSize, "StackSize");
  stream->PersistByte(&in->status, "Status");
  stream->PersistInt(&in->ownCode, "OwnCode");
  stream->PersistHandle(&in->stackHandle, "StackHandle");
  stream->PersistWord(&in->atomic, "AtomicSection");
  stream->PersistByte(&in->validContext, "validcontext");
  if (in->validContext) stream->PersistString(&in->context, "Context");
}

void ScriptInterpreter::SaveState(CZNPersistStream* stream) {
  Loaded out;
  out.srcLine = m_srcLine;
  out.sp = m_stack.base ? GetSPOffset() : 0;
  out.ip = m_code ? GetIPOffset() : 0;
  out.lastIp = m_code ? GetLastIPOffset() : -1;
  out.co = m_stack.co ? static_cast<int32_t>(m_stack.co - m_stack.base) : 0;
  out.codeSize = m_codeSize;
  out.stackSize = m_stackSize;
  out.status = m_status;
  out.ownCode = m_ownCode && m_function ? 1 : 0;
  out.stackHandle = m_stack.handle;
  out.atomic = m_atomicSection;
  const char* context = GetContext();
  out.validContext = context ? 1 : 0;
  if (context) out.context.assign(context, std::strlen(context));
  PersistProperties(stream, &out);
  if (out.ownCode) {
    TPersistXmlSection code(stream, "CodeData");
    stream->PersistMemory(m_function, kScriptHeaderSize, "Header");
    stream->PersistMemory(m_code, static_cast<uint32_t>(m_codeSize), "Code");
  }
  {
    TPersistXmlSection stack(stream, "StackData");
    // The whole stack as it is: the bytes above SP include the arguments of
    // a parked latent call, which natives read while it waits, and saving
    // never changes the running game.
    stream->PersistMemory(m_stack.base, static_cast<uint32_t>(m_stackSize), "Stack");
  }
  PersistChain(stream);
}

void ScriptInterpreter::LoadState(CZNPersistStream* stream) {
  Loaded in;
  PersistProperties(stream, &in);
  if (in.status > kScriptStopped || (in.ownCode != 0 && in.ownCode != 1)) Fail(ERR_INVALIDFORMAT);
  if (in.codeSize < 0 || in.stackSize < 0 || in.stackSize > kScriptMaxStackSize) Fail(ERR_INVALIDFORMAT);
  if (in.ownCode) {
    TPersistXmlSection code(stream, "CodeData");
    stream->CheckCount(kScriptHeaderSize + static_cast<uint32_t>(in.codeSize), 1);
    in.function = AllocOrThrow(kScriptHeaderSize + static_cast<uint32_t>(in.codeSize));
    in.ownsFunction = true;
    stream->PersistMemory(in.function, kScriptHeaderSize, "Header");
    stream->PersistMemory(in.function + kScriptHeaderSize, static_cast<uint32_t>(in.codeSize), "Code");
  } else if (m_function) {
    in.function = m_function;  // attached beforehand by the code's owner
  }
  {
    TPersistXmlSection stack(stream, "StackData");
    stream->CheckCount(static_cast<uint32_t>(in.stackSize), 1);
    in.stack = AllocOrThrow(static_cast<uint32_t>(in.stackSize) + 1);
    stream->PersistMemory(in.stack, static_cast<uint32_t>(in.stackSize), "Stack");
  }
  VerifyLoaded(in);
  InstallLoaded(in);
  LoadChain(stream, in.links);
}

// Loads what each chained value owns. On a failure the values loaded so far
// are destroyed and the rest, which still hold ids from another session, are
// dropped unread with the stack.
void ScriptInterpreter::LoadChain(CZNPersistStream* stream, const std::vector<uint32_t>& links) {
  ScriptRunningScope running(this);
  size_t done = 0;
  try {
    for (; done < links.size(); ++done) {
      uint8_t* link = m_stack.base + links[done];
      const ScriptTypeRecord* t = m_host->Type(GetLE16(link + 2));
      if (const char* error = t->persist(link + kScriptLinkSize, stream)) Fail(error);
    }
  } catch (...) {
    for (size_t i = 0; i < done; ++i) DestroyLink(m_stack.base + links[i]);
    FreeStack();
    Release();
    throw;
  }
}

// Everything about the loaded state that the run loop and Reset rely on.
void ScriptInterpreter::VerifyLoaded(Loaded& in) {
  ScriptHost& host = m_host ? *m_host : *GetScriptHost();
  if (!in.function) {
    // An interpreter without code: nothing may be pending.
    if (in.codeSize || in.stackSize || in.sp || in.ip || in.co || in.lastIp != -1) Fail(ERR_INVALIDFORMAT);
    return;
  }
  // Code attached beforehand by its owner was verified and prepared when it
  // was attached: its prepared form answers for it, and only the loaded
  // state is checked against it (the strict rule included: a saved state
  // runs only executed opcodes).
  const bool attached = !in.ownsFunction && in.function == m_function && m_prepared;
  if (attached) {
    in.header = m_prepared->header;
    if (in.header.codeSize != in.codeSize || in.header.stackSize != in.stackSize ||
        !OnlyExecutedOpcodes(*m_prepared, in.function + kScriptHeaderSize)) {
      Fail(ERR_INVALIDFORMAT);
    }
  } else if (!ReadScriptHeader(in.function, &in.header) || in.header.codeSize != in.codeSize ||
             in.header.stackSize != in.stackSize || VerifyScriptHeader(host, in.header) ||
             VerifyScriptCode(host, in.function + kScriptHeaderSize, in.codeSize, in.stackSize, true, &in.starts)) {
    Fail(ERR_INVALIDFORMAT);
  }
  const std::vector<bool>& starts = attached ? m_prepared->starts : in.starts;
  const uint8_t* code = in.function + kScriptHeaderSize;
  if (in.sp < in.header.argSize || in.sp > in.stackSize) Fail(ERR_INVALIDFORMAT);
  if (in.ip < 0 || in.ip > in.codeSize || !starts[static_cast<size_t>(in.ip)]) Fail(ERR_INVALIDFORMAT);
  if (in.lastIp != -1) {
    // A pending latent call: the instruction pointer waits on it and its
    // arguments and block are on the stack.
    if (in.lastIp != in.ip || in.ip == in.codeSize || (code[in.ip] & 0x7F) != OP_LATENT_CALL) {
      Fail(ERR_INVALIDFORMAT);
    }
    if (static_cast<uint32_t>(in.sp) < host.Handler(GetLE16(code + in.ip + 1)).pop) Fail(ERR_INVALIDFORMAT);
  }
  if (in.stackHandle != kScriptNullHandle && in.stackHandle < kFirstAsyncHandle) Fail(ERR_INVALIDFORMAT);
  // The chain: links below SP, strictly descending, values not overlapping,
  // each of a registered type that owns something.
  std::vector<bool> linked(static_cast<size_t>(in.stackSize) + 1, false);
  if (in.co < 0) Fail(ERR_INVALIDFORMAT);  // a head below the stack would be followed by saves
  int64_t link = in.co ? in.co : -1;
  int64_t ceiling = in.sp;
  while (link >= 0) {
    if (link + int64_t(kScriptLinkSize) > ceiling) Fail(ERR_INVALIDFORMAT);
    const ScriptTypeRecord* t = host.Type(GetLE16(in.stack + link + 2));
    if (!t || !t->persist || !t->destroy || t->size < kScriptLinkSize) Fail(ERR_INVALIDFORMAT);
    const int64_t valueStart = link + kScriptLinkSize - t->size;
    if (valueStart < 0) Fail(ERR_INVALIDFORMAT);
    in.links.push_back(static_cast<uint32_t>(link));
    linked[static_cast<size_t>(link)] = true;
    const uint16_t distance = GetLE16(in.stack + link);
    ceiling = valueStart;
    link = distance ? link - distance : -1;
  }
  // Every argument that owns something is in the chain.
  uint32_t offset = 0;
  for (uint32_t i = 0; i <= in.header.paramCount; ++i) {
    const uint16_t type = i == 0 ? in.header.returnType : in.header.params[i - 1];
    offset += host.ValueSize(type);
    const ScriptTypeRecord* t = host.Type(type);
    if ((type & kScriptTypeMask) && !(type & kScriptRefFlag) && t && t->persist &&
        !linked[offset - kScriptLinkSize]) {
      Fail(ERR_INVALIDFORMAT);
    }
  }
}

// Whether every instruction of the prepared code is an executed opcode,
// found on the first question and kept with the form.
bool ScriptInterpreter::OnlyExecutedOpcodes(Prepared& p, const uint8_t* code) {
  if (p.onlyExecuted < 0) {
    p.onlyExecuted = 1;
    for (int32_t at = 0; at < p.header.codeSize; ++at) {
      if (p.starts[static_cast<size_t>(at)] && !IsExecutedOpcode(code[at])) {
        p.onlyExecuted = 0;
        break;
      }
    }
  }
  return p.onlyExecuted != 0;
}

void ScriptInterpreter::InstallLoaded(Loaded& in) {
  ScriptHost* host = m_host ? m_host : GetScriptHost();
  const bool keepFunction = in.function && !in.ownsFunction;
  const uint32_t keepOwn = m_ownCode;
  if (keepFunction) m_ownCode = 0;  // Release must not free the attached code
  // The attached code's prepared form serves the loaded state unless the
  // state has no stack handle (its references then resolve elsewhere, and
  // the form must not fuse them).
  Prepared* kept = keepFunction && in.stackHandle != kScriptNullHandle && m_prepared && m_prepared->ownReferences
                       ? m_prepared
                       : nullptr;
  if (kept) ++kept->refs;
  // Otherwise a new form is prepared below, from the instruction starts
  // that the attached code's form holds (verification read them there).
  if (!kept && keepFunction && in.starts.empty() && m_prepared) in.starts = m_prepared->starts;
  Release();
  m_host = host;
  m_handlers = host->Handlers();
  if (!in.function) return;
  m_function = in.function;
  m_ownCode = in.ownsFunction ? 1 : (keepFunction ? keepOwn : 0);
  in.ownsFunction = false;
  // Before the stack: Reset, on a failure below, reads the argument slots.
  m_prepared = kept ? kept
                    : Prepare(host, m_function, in.header, std::move(in.starts), in.stackHandle != kScriptNullHandle);
  m_header = &m_prepared->header;
  m_code = m_function + kScriptHeaderSize;
  m_codeSize = in.codeSize;
  m_stackSize = in.stackSize;
  m_stack.base = in.stack;
  in.stack = nullptr;
  m_stack.end = m_stack.base + m_stackSize;
  m_stack.sp = m_stack.base + in.sp;
  m_stack.co = in.co ? m_stack.base + in.co : nullptr;
  m_stack.owner = this;
  m_ip = m_code + in.ip;
  m_lastIp = in.lastIp >= 0 ? m_code + in.lastIp : nullptr;
  m_srcLine = in.srcLine;
  m_status = in.status;
  m_atomicSection = in.atomic;
  m_hasContext = in.validContext != 0;
  m_context = in.context;
  m_runContext = nullptr;
  if (in.stackHandle != kScriptNullHandle) {
    if (const char* error = BindHandle(&m_stackEntry, in.stackHandle)) {
      Release();
      Fail(error);
    }
    m_stackEntry.handle = in.stackHandle;
    NoteStackEntry(in.stackHandle, &m_stackEntry);
  }
  m_stack.handle = in.stackHandle;
}

// Saves what each chained value owns, newest first.
void ScriptInterpreter::PersistChain(CZNPersistStream* stream) {
  if (!m_stack.base) return;
  ScriptRunningScope running(this);
  for (uint8_t* link = m_stack.co; link;) {
    const ScriptTypeRecord* t = m_host->Type(GetLE16(link + 2));
    if (!t || !t->persist) Fail(ERR_NOTIMPL);
    if (const char* error = t->persist(link + kScriptLinkSize, stream)) Fail(error);
    const uint16_t distance = GetLE16(link);
    link = (distance && link - m_stack.base >= distance) ? link - distance : nullptr;
  }
}
