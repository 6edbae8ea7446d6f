// How the script language's run-time fits together.
//
// The host (script_host.h) owns the handler table: every native, type
// handler, conversion and constant constructor has a 16-bit id, and each
// entry records how many stack bytes its native pops and pushes. Bytecode
// (bytecode.h) names handlers by id; it is verified once when it is attached
// to an interpreter, so the run loop below trusts its opcodes, operand
// lengths, id kinds, stack offsets and jump targets, and checks only what
// code cannot promise: that the stack holds what the next native pops and
// has room for what it pushes, and what a reference resolves to. Verified
// code is then translated once into a pre-decoded form (PrepareFusion), which
// the run loop executes by direct threading; every instruction without a
// handler of its own is stepped as bytecode, so both ways give the same
// result at every budget. Groups come in two layers: byte patterns the
// fusion map finds (script_fusion.h) and value groups formed over the
// single ops (int operands and operators, tests with their jumps and the
// int statement a test guards, statements of up to three int operators,
// points built, copied, added and compared; a field of a point variable is
// an int operand like a variable). The int and point built-ins run in the
// loop itself, without a native call. The verification and the pre-decoded form
// (a Prepared record) depend on the code alone: a block the compiler handed
// out keeps one for all its interpreters, found by the block's address, so
// a script run for a moment pays neither again; a short script's stack
// lies inside the interpreter, so attaching allocates nothing.
//
// Strings are ids into the shared block table (script_string.h); values that
// own something are chained on the stack (script_stack.h) so that Reset can
// destroy them and Persist can save what they own. A saved interpreter is
// read into a side record, verified as a whole (code, offsets, the chain)
// and only then replaces the live state.
#include "script/script_interpreter.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iterator>
#include <cstring>
#include <unordered_map>
#include <string_view>
#include <utility>

#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "persist/object_handle_table.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/builtin_types.h"
#include "script/script_fusion.h"
#include "script/script_compiler.h"
#include "script/script_host.h"

DM_DEFINE_CLASS(ScriptInterpreter)
DM_DEFINE_CLASS(CScriptStackObject)

ScriptInterpreter* RunningInterpreter = nullptr;
const ScriptCodeHeader ScriptInterpreter::kNoScriptHeader;
int32_t* ScriptWaitTarget = nullptr;
const char kScriptAtomicWarning[] = "WARNING: Atomic section instruction limit exceeded! Breaking atomic section!!";

// Bodies that a run to completion takes inline (each is also an ordinary
// member): a short script called again and again pays for no calls there.
#if defined(__GNUC__)
#define DM_ALWAYS_INLINE __attribute__((always_inline)) inline
#define DM_NOINLINE __attribute__((noinline))
// The run loop starts on a cache line of its own, so that where its
// handlers fall against line and fetch boundaries depends on the loop
// alone, not on the size of the code before it.
#define DM_HOT_ALIGN __attribute__((aligned(64)))
#else
#define DM_ALWAYS_INLINE inline
#define DM_NOINLINE
#define DM_HOT_ALIGN
#endif

namespace {

struct FieldResolver {
  const char* className;
  ScriptFieldResolver resolve;
};
std::vector<FieldResolver>& Resolvers() {
  static std::vector<FieldResolver> list;
  return list;
}

// What a reference's target class is to the interpreter, found once per
// class (by its name's address, the class identity) and kept in a small
// direct-mapped cache that every registration empties: references into the
// same kind of object (the computer player's result cells, an army's list)
// then cost one virtual call instead of a walk up the class chain for the
// stack kind and for every registered resolver.
struct ClassRoute {
  const char* className = nullptr;
  bool stack = false;                   // a CScriptStackObject
  ScriptFieldResolver resolve = nullptr;  // else its resolver, or none
};
ClassRoute g_classRoutes[16];
void ForgetClassRoutes() {
  for (ClassRoute& r : g_classRoutes) r = ClassRoute();
}

// Zeroes `size` bytes (a multiple of 8) by plain stores: for the few
// dozen bytes of a short script's stack they are faster than the string
// instruction the compiler would make of a memset.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
DM_ALWAYS_INLINE void ZeroWords(uint8_t* p, uint32_t size) {
  for (uint32_t i = 0; i < size; i += 8) {
    const uint64_t zero = 0;
    std::memcpy(p + i, &zero, 8);
  }
}

// A local's zero default (ConsZero): the usual sizes (int 4, point and
// float 8, rect 16) as plain stores, since a call of memset for a point
// costs more than the rest of the declaration; others through memset.
DM_ALWAYS_INLINE void ZeroDefault(uint8_t* p, int32_t size) {
  const uint64_t zero = 0;
  // An int first, as the plain compare before: ints are most locals.
  if (size == 4) {
    std::memcpy(p, &zero, 4);
  } else if (size == 8) {
    std::memcpy(p, &zero, 8);
  } else if (size == 16) {
    std::memcpy(p, &zero, 8);
    std::memcpy(p + 8, &zero, 8);
  } else {
    std::memset(p, 0, static_cast<size_t>(size));
  }
}

// Zeroes 64 bytes as eight word stores written out: a loop of them, once
// inlined, may still become the string instruction.
DM_ALWAYS_INLINE void ZeroFirst64(uint8_t* p) {
  const uint64_t zero = 0;
  std::memcpy(p, &zero, 8);
  std::memcpy(p + 8, &zero, 8);
  std::memcpy(p + 16, &zero, 8);
  std::memcpy(p + 24, &zero, 8);
  std::memcpy(p + 32, &zero, 8);
  std::memcpy(p + 40, &zero, 8);
  std::memcpy(p + 48, &zero, 8);
  std::memcpy(p + 56, &zero, 8);
}

// Division by a constant divisor d (|d| >= 2) as a multiplication: with
// M = 2^64 / |d| rounded up, |a| / |d| and |a| % |d| are exact for every
// 32-bit |a| (Lemire, Kaser and Kurz, "Faster remainder by direct
// computation"); the signs follow as C's truncating division gives them.
// 0 where the compiler has no 128-bit product: then the run loop divides.
uint64_t DivisionMagic(int32_t d) {
#if defined(__SIZEOF_INT128__)
  const uint32_t m = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
  return m >= 2 ? UINT64_MAX / m + 1 : 0;
#else
  (void)d;
  return 0;
#endif
}
#if defined(__SIZEOF_INT128__)
inline uint32_t MagicQuotient(uint64_t magic, uint32_t a, uint32_t d) {
  const uint32_t n = static_cast<int32_t>(a) < 0 ? 0u - a : a;
  const uint32_t q = static_cast<uint32_t>((static_cast<unsigned __int128>(magic) * n) >> 64);
  return (static_cast<int32_t>(a) < 0) != (static_cast<int32_t>(d) < 0) ? 0u - q : q;
}
inline uint32_t MagicRemainder(uint64_t magic, uint32_t a, uint32_t d) {
  const uint32_t n = static_cast<int32_t>(a) < 0 ? 0u - a : a;
  const uint32_t m = static_cast<int32_t>(d) < 0 ? 0u - d : d;
  const uint32_t r = static_cast<uint32_t>((static_cast<unsigned __int128>(magic * n) * m) >> 64);
  return static_cast<int32_t>(a) < 0 ? 0u - r : r;
}
#else
inline uint32_t MagicQuotient(uint64_t, uint32_t a, uint32_t d) {
  return static_cast<uint32_t>(static_cast<int32_t>(a) / static_cast<int32_t>(d));
}
inline uint32_t MagicRemainder(uint64_t, uint32_t a, uint32_t d) {
  return static_cast<uint32_t>(static_cast<int32_t>(a) % static_cast<int32_t>(d));
}
#endif

// The last header piece starts here: the header's last 16 bytes.
constexpr uint32_t kLastHeaderPiece = kScriptHeaderSize - 16;

// Lays a header out as SameHeader compares it (Prepared::headerPieces).
void KeepHeaderPieces(uint8_t* pieces, const uint8_t* header) {
  static_assert(kScriptHeaderSize > 48 && kScriptHeaderSize <= 64);
  std::memcpy(pieces, header, 48);
  std::memcpy(pieces + 48, header + kLastHeaderPiece, 16);
}

// Whether a compiled function's header equals the one a form kept (laid out
// by KeepHeaderPieces): byte by byte, in 16-byte pieces where the compiler
// has SSE2 (the kept pieces aligned, read in place), else word by word.
DM_ALWAYS_INLINE bool SameHeader(const uint8_t* pieces, const uint8_t* header) {
#if defined(__SSE2__)
  const __m128i* const kept = reinterpret_cast<const __m128i*>(pieces);
  __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(header)), kept[0]);
  same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(header + 16)), kept[1]));
  same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(header + 32)), kept[2]));
  same = _mm_and_si128(same, _mm_cmpeq_epi8(
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(header + kLastHeaderPiece)), kept[3]));
  return _mm_movemask_epi8(same) == 0xffff;
#else
  uint64_t diff = 0;
  for (uint32_t i = 0; i < 64; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, pieces + i, 8);
    std::memcpy(&y, header + (i < 48 ? i : kLastHeaderPiece + (i - 48)), 8);
    diff |= x ^ y;
  }
  return diff == 0;
#endif
}

uint8_t* AllocZeroed(uint32_t size) {
  auto* p = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(size));
  if (p) std::memset(p, 0, size);
  return p;
}

}  // namespace

void CScriptStackObject::Persist(CZNPersistStream*) { throw CZNPersistException(ERR_NOTIMPL); }

void RegisterScriptFieldResolver(const char* className, ScriptFieldResolver resolver) {
  ForgetClassRoutes();
  for (FieldResolver& r : Resolvers()) {
    if (r.className == className) {
      r.resolve = resolver;
      return;
    }
  }
  Resolvers().push_back(FieldResolver{className, resolver});
}

namespace {

// The stack entry of every interpreter that holds a stack handle (always
// an asynchronous one), by handle: set while the interpreter holds it. An
// entry counts only while the handle table names that very object, so a
// reference into another interpreter's stack (the computer player's result
// cells, OUT arguments) is resolved without asking the object its class.
CScriptStackObject* g_stackEntries[0x10000 - kFirstAsyncHandle];

}  // namespace

void ScriptInterpreter::NoteStackEntry(uint16_t handle, CScriptStackObject* entry) {
  if (handle >= kFirstAsyncHandle && handle != kNoHandle) g_stackEntries[handle - kFirstAsyncHandle] = entry;
}

namespace {

// NoteStackEntry for a handle the asynchronous range gave (held by a run
// to completion's stack or cell), which needs no range check.
inline void NoteHeldStackEntry(uint16_t handle, CScriptStackObject* entry) {
  g_stackEntries[handle - kFirstAsyncHandle] = entry;
}

}  // namespace

namespace {

// `size` bytes at `offset` of a stack, or null when they lie outside it.
inline uint8_t* StackPlace(const ScriptStack* st, int32_t offset, uint32_t size) {
  if (!st->base || offset < 0 || int64_t(offset) + size > st->end - st->base) return nullptr;
  return st->base + offset;
}

// A reference into the stack of an interpreter that holds its handle (an
// OUT argument of a run from native code, a result cell): found through
// the noted entry, which counts only while the handle table names it.
inline CScriptStackObject* NotedStackEntry(uint16_t handle) {
  if (handle < kFirstAsyncHandle || handle == kNoHandle) return nullptr;
  CScriptStackObject* const noted = g_stackEntries[handle - kFirstAsyncHandle];
  return noted && handle_table::ObjectAt(handle) == noted ? noted : nullptr;
}

}  // namespace

uint8_t* ResolveScriptRef(ScriptRef ref, uint32_t size) {
  if (CScriptStackObject* noted = NotedStackEntry(ref.handle)) return StackPlace(noted->GetStack(), ref.offset, size);
  CHandleObject* object = handle_table::ObjectAt(ref.handle);
  if (!object) return nullptr;
  const char* const className = object->GetClassName();
  ClassRoute& route = g_classRoutes[(reinterpret_cast<uintptr_t>(className) >> 4) % std::size(g_classRoutes)];
  if (route.className != className) {
    route = ClassRoute();
    route.stack = KindOf<CScriptStackObject>(object) != nullptr;
    for (const FieldResolver& r : Resolvers()) {
      if (route.stack || !object->IsKindOf(r.className)) continue;
      route.resolve = r.resolve;
      break;
    }
    route.className = className;
  }
  if (route.stack) return StackPlace(static_cast<CScriptStackObject*>(object)->GetStack(), ref.offset, size);
  return route.resolve ? route.resolve(object, ref.offset, size) : nullptr;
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
  // A new interpreter has no host of its own to keep.
  if (Attach(function, host ? host : DefaultHost())) return;
  m_error = PushArguments(args, count);
}

ScriptInterpreter::ScriptInterpreter(ScriptHost* host, const uint8_t* function) {
  m_host = host ? host : GetScriptHost();
  m_handlers = m_host->Handlers();
  if (function) Attach(function, m_host);
}

ScriptInterpreter::~ScriptInterpreter() { ReleaseResources(); }

// The one host never moves: its address is asked for once.
ScriptHost* ScriptInterpreter::DefaultHost() {
  static ScriptHost* const host = GetScriptHost();
  return host;
}

// The blocks the compiler handed out, by address. Looked up only, never
// walked, so an address decides nothing but which entry is found. A small
// direct-mapped cache in front of the map answers the blocks that run
// again and again (the computer player's scripts, class methods) without
// hashing; map entries do not move, so the cache keeps their addresses
// until the block is forgotten.
struct CompiledScriptBlocks {
  using Map = std::unordered_map<const uint8_t*, ScriptInterpreter::CompiledBlock>;
  struct Cached {
    const uint8_t* block = nullptr;
    ScriptInterpreter::CompiledBlock* entry = nullptr;
  };
  static constexpr size_t kCacheSize = 64;
  static Map& Get() {
    static Map* const blocks = new Map();  // kept to the end, with the blocks it names
    return *blocks;
  }
  static Cached& Slot(const uint8_t* block) {
    static Cached cache[kCacheSize];
    return cache[(reinterpret_cast<uintptr_t>(block) >> 4) % kCacheSize];
  }
  static ScriptInterpreter::CompiledBlock* Find(const uint8_t* block) {
    Cached& cached = Slot(block);
    if (cached.block == block) return cached.entry;
    Map& map = Get();
    if (map.empty()) return nullptr;
    const auto it = map.find(block);
    if (it == map.end()) return nullptr;
    cached.block = block;
    cached.entry = &it->second;
    return cached.entry;
  }
  // Whether the block's entry holds `form` as its prepared form.
  static bool Holds(const uint8_t* block, const ScriptInterpreter::Prepared* form) {
    const ScriptInterpreter::CompiledBlock* const compiled = Find(block);
    return compiled && compiled->prepared == form;
  }
  static void Forget(const uint8_t* block) {
    Cached& cached = Slot(block);
    if (cached.block == block) cached = Cached();
    Map& map = Get();
    const auto it = map.find(block);
    if (it == map.end()) return;
    if (it->second.prepared) ScriptInterpreter::DropParkedRuns(it->second.prepared);
    ScriptInterpreter::Unref(it->second.prepared);
    map.erase(it);
  }
  static void Note(const uint8_t* block) {
    Forget(block);
    Get().emplace(block, ScriptInterpreter::CompiledBlock());
  }
};

// A new block at an address drops what an earlier block there left (one
// freed without FreeCompiledScript).
void NoteCompiledScriptBlock(const uint8_t* block) {
  if (block) CompiledScriptBlocks::Note(block);
}

void ForgetCompiledScriptBlock(const uint8_t* block) {
  if (block) CompiledScriptBlocks::Forget(block);
}

void ScriptInterpreter::Unref(Prepared* p) {
  if (p && --p->refs == 0) delete p;
}

void ScriptInterpreter::Prepared::ReleaseConstStrings() {
  const uint32_t generation = ScriptStringGeneration();
  for (ConstString& c : constStrings) {
    if (c.id && c.generation == generation) FreeConstantScriptString(c.id);
    c.id = 0;
    c.generation = 0;
  }
}

std::vector<std::pair<int32_t, uint32_t>> ScriptInterpreter::GetGroups() const {
  std::vector<std::pair<int32_t, uint32_t>> groups;
  if (!m_prepared) return groups;
  for (const Op& op : m_prepared->ops) {
    if (op.count > 1) groups.emplace_back(op.at, op.count);
  }
  return groups;
}

bool ScriptInterpreter::SharesPreparedCode() const {
  const CompiledBlock* compiled = m_function ? CompiledScriptBlocks::Find(m_function) : nullptr;
  return compiled && compiled->prepared && compiled->prepared == m_prepared;
}

ScriptInterpreter::Prepared* ScriptInterpreter::Prepare(ScriptHost* host, const uint8_t* function,
                                                        const ScriptCodeHeader& header, std::vector<bool>&& starts,
                                                        bool ownReferences) {
  auto* p = new Prepared();
  p->host = host;
  p->epoch = ScriptPreparationEpoch();
  p->plain = !IsScriptPreDecodingEnabled();
  p->ownReferences = ownReferences;
  p->header = header;
  KeepHeaderPieces(p->headerPieces, function);
  p->starts = std::move(starts);
  uint32_t offset = 0;
  for (uint32_t i = 0; i <= header.paramCount && i < 17; ++i) {
    Prepared::Slot& slot = p->slots[i];
    slot.type = i == 0 ? header.returnType : header.params[i - 1];
    slot.size = host->ValueSize(slot.type);
    slot.offset = offset;
    offset += slot.size;
    slot.record = host->Type(slot.type);
    slot.destroy = (slot.type & kScriptRefFlag) ? host->UnptrId() : (slot.record ? slot.record->destroy : 0);
    slot.plainInt = (slot.type & ~kScriptOutFlag) == kScriptInt && slot.record && !slot.record->toStack && slot.size == 4;
    slot.plainRef = (slot.type & kScriptRefFlag) && slot.record && !slot.record->toStack && slot.size == kScriptRefSize;
  }
  const uint32_t first = (header.returnType & kScriptTypeMask) ? 0 : 1;
  p->argCount = header.paramCount + 1u - first;
  p->plainArguments = header.paramCount < 17;
  for (uint32_t i = first; i <= header.paramCount && i < 17; ++i) {
    const Prepared::Slot& slot = p->slots[i];
    const bool plainPoint = (slot.type & ~kScriptOutFlag) == kScriptPoint && slot.record && !slot.record->toStack &&
                            slot.size == 8;
    p->plainKinds[i - first] = slot.plainInt ? ScriptArg::kInt : plainPoint ? ScriptArg::kPoint : ScriptArg::kRef;
    if (!slot.plainInt && !slot.plainRef && !plainPoint) p->plainArguments = false;
  }
  // A plain reference return slot, then only values an int fills as its 4
  // bytes (PushArgument's int cases), filling the argument area exactly.
  bool intsAfterRef = header.paramCount < 17 && p->slots[0].plainRef &&
                      header.argSize == static_cast<int32_t>(kScriptRefSize + 4u * header.paramCount);
  for (uint32_t i = 1; i <= header.paramCount && i < 17; ++i) {
    const Prepared::Slot& slot = p->slots[i];
    const uint16_t id = slot.type & kScriptTypeMask;
    if ((slot.type & kScriptRefFlag) || !slot.record || slot.record->toStack || slot.size != 4 ||
        (id != kScriptInt && id <= kScriptStr)) {
      intsAfterRef = false;
    }
  }
  p->intArgCount = intsAfterRef ? static_cast<int32_t>(header.paramCount) : -1;
  p->plainCountAfterRef = p->plainArguments && p->argCount && p->plainKinds[0] == ScriptArg::kRef
                              ? static_cast<int32_t>(p->argCount) - 1
                              : -1;
  p->dropOnlyArguments = true;
  for (uint32_t i = 0; i <= header.paramCount && i < 17; ++i) {
    const Prepared::Slot& slot = p->slots[i];
    if (!slot.size) continue;
    const ScriptHandlerEntry& e = host->Handler(slot.destroy);
    if (!slot.destroy || !IsScriptDropHandler(e.fn) || e.pop != slot.size) p->dropOnlyArguments = false;
  }
  PrepareFusion(*p, host, function + kScriptHeaderSize);
  return p;
}

DM_ALWAYS_INLINE uint8_t* ScriptInterpreter::NewStack(uint32_t size) {
  if (size > kScriptInlineStackSize) return AllocZeroed(size);
  // The stack of a short script: the first 64 bytes at a fixed size (a few
  // wide stores, no loop), the bytes past the stack's end being unused.
  static_assert(kScriptInlineStackSize >= 64);
  if (size <= 64) {
    std::memset(m_inlineStack, 0, 64);
  } else {
    ZeroWords(m_inlineStack, (size + 7) & ~7u);
  }
  return m_inlineStack;
}

void ScriptInterpreter::FreeStack() {
  if (m_stack.base && m_stack.base != m_inlineStack) CMemAllocator::Get()->Free(m_stack.base);
  m_stack.base = nullptr;
}

// Destroys what is left on the stack and gives back the stack, its handle,
// the prepared form and owned code; the fields keep stale values.
void ScriptInterpreter::ReleaseResources() { ReleaseResourcesInline(); }

DM_ALWAYS_INLINE void ScriptInterpreter::ReleaseResourcesInline() {
  if (m_stack.base) {
    // Nothing chained and arguments that own nothing: only the rewind.
    if (!m_stack.co && m_prepared->dropOnlyArguments) {
      m_stack.sp = m_stack.base;
      Rewind();
    } else {
      Reset();
    }
  }
  FreeStack();
  if (m_stackEntry.handle != kNoHandle) {
    NoteStackEntry(m_stackEntry.handle, nullptr);
    handle_table::Free(m_stackEntry.handle);
    m_stackEntry.handle = kNoHandle;
  }
  if (m_prepared && --m_prepared->refs == 0) delete m_prepared;
  m_prepared = nullptr;
  if (m_ownCode) FreeCompiledScript(m_function);
}

void ScriptInterpreter::Release() { ReleaseInline(); }

DM_ALWAYS_INLINE void ScriptInterpreter::ReleaseInline() {
  ReleaseResourcesInline();
  m_stack = ScriptStack();
  m_function = m_code = m_ip = m_lastIp = nullptr;
  m_header = &kNoScriptHeader;
  m_srcLine = m_stackSize = m_codeSize = 0;
  m_error = nullptr;
  m_ownCode = 0;
  m_atomicSection = 0;
  m_status = kScriptRunning;
  if (m_hasContext) {
    m_hasContext = false;
    m_context.clear();
  }
  m_runContext = nullptr;
}

// After a run to completion whose attach succeeded: gives back what the run
// took and clears what the next attach does not set itself (the stack's
// fields, the code's place and sizes are set by every attach; the rewind
// cleared the run's position, line, status and atomic section).
DM_ALWAYS_INLINE void ScriptInterpreter::ReleaseAfterRun() {
  ReleaseResourcesInline();
  m_function = m_code = m_ip = nullptr;
  m_header = &kNoScriptHeader;
  m_error = nullptr;
  m_ownCode = 0;
  if (m_hasContext) {
    m_hasContext = false;
    m_context.clear();
  }
  m_runContext = nullptr;
}

const char* ScriptInterpreter::AttachCode(const uint8_t* function, ScriptHost* host) {
  Release();
  return Attach(function, host);
}

// The prepared form a compiled block holds for `host`, when it is still
// the block's: made in this preparation epoch and under the block's header.
DM_ALWAYS_INLINE ScriptInterpreter::Prepared* ScriptInterpreter::SharedForm(CompiledBlock* compiled, const uint8_t* function,
                                                                  const ScriptHost* host) {
  Prepared* prepared = compiled ? compiled->prepared : nullptr;
  if (prepared && (prepared->host != host || prepared->epoch != ScriptPreparationEpoch() ||
                   !SameHeader(prepared->headerPieces, function))) {
    return nullptr;
  }
  return prepared;
}

// Attaches to an interpreter whose fields are clear (new or released).
const char* ScriptInterpreter::Attach(const uint8_t* function, ScriptHost* host) {
  m_host = host ? host : (m_host ? m_host : DefaultHost());
  m_handlers = m_host->Handlers();
  if (!function) return nullptr;
  // A compiled block is verified and prepared by its first interpreter;
  // other code by each. A form made for another host, in another
  // preparation epoch (the host set up again, fusion or pre-decoding
  // switched) or under a header that is no longer the block's is made again.
  CompiledBlock* compiled = CompiledScriptBlocks::Find(function);
  Prepared* prepared = SharedForm(compiled, function, m_host);
  if (prepared) {
    ++prepared->refs;
    return AttachPrepared(function, prepared);
  }
  {
    ScriptCodeHeader h;
    if (!ReadScriptHeader(function, &h)) return m_error = ERR_INVALIDFORMAT;
    std::vector<bool> starts;
    const char* error = VerifyScriptHeader(*m_host, h);
    if (!error) error = VerifyScriptCode(*m_host, function + kScriptHeaderSize, h.codeSize, h.stackSize, false, &starts);
    if (error) return m_error = error;
    prepared = Prepare(m_host, function, h, std::move(starts), true);
    if (compiled) {
      if (compiled->prepared) DropParkedRuns(compiled->prepared);
      Unref(compiled->prepared);
      compiled->prepared = prepared;
      prepared->shared = true;
      ++prepared->refs;
    }
  }
  return AttachPrepared(function, prepared);
}

// Attaches over a prepared form of `function` whose reference the caller
// passes on: a zeroed stack and its handle.
DM_ALWAYS_INLINE const char* ScriptInterpreter::AttachPrepared(const uint8_t* function, Prepared* prepared) {
  m_prepared = prepared;
  const ScriptCodeHeader& h = prepared->header;
  uint8_t* stack = NewStack(static_cast<uint32_t>(h.stackSize) + 1);
  if (!stack) return m_error = ERR_ALLOCFAIL;
  m_stack.base = stack;
  m_stackEntry.handle = handle_table::AllocAsync(&m_stackEntry);
  if (m_stackEntry.handle == kScriptNullHandle) {
    // Without a handle no reference to a script variable could resolve.
    FreeStack();
    return m_error = ERR_ALLOCFAIL;
  }
  m_function = const_cast<uint8_t*>(function);
  m_header = &prepared->header;
  m_code = m_ip = m_function + kScriptHeaderSize;
  m_codeSize = h.codeSize;
  m_stackSize = h.stackSize;
  m_stack.base = m_stack.sp = stack;
  m_stack.end = stack + h.stackSize;
  m_stack.handle = m_stackEntry.handle;
  m_stack.owner = this;
  NoteStackEntry(m_stackEntry.handle, &m_stackEntry);
  return nullptr;
}

namespace {

using OpKind = uint16_t;

// Handlers of the pre-decoded form; the run loop's label table follows this
// order. Kinds from CmpEqV on are fused groups (script_fusion.h), each also
// in a form that starts with the source-line record before it (suffix
// Line), as does PushALine: the compiler puts a record before every
// statement, and the form with the record sets the line in the group's own
// step instead of a step of its own. Block kinds run blocks of int
// statements (Block with any number, Block1 to Block3 with that many,
// BlockAdd1 to BlockAdd3 with that many plain adds; Loop1, LoopAdd1 and
// LoopAddK one statement, a plain add, or x = x + k, and a compare of the
// variable it stores; BlockTree any number, some of them of one to three
// int operators, x = x + i * 3). The value groups
// (Push*, Top*, TopJump*, Jump*, StoreRef) are found over the single ops:
// Push* pushes a op b of two int operands, Top* applies op b to the int on
// top, TopJump* compares the int on top with an operand and jumps, Jump*
// joins the two bools on top and jumps, Join* joins two compares of int
// operands and jumps (`if (v == 1 || v == 3)`), ArithTest* compares an int
// operator's result with an operand and jumps (`if (own > enemy * 2)`,
// `if (i % 3 != 0)`), StoreRef stores an int operand through a reference
// variable (a return, an OUT parameter), StoreRefEnd does and ends the run
// (a `return` with the locals' drops and the end after it). Point value
// groups: PushField pushes a field of a point variable, PushNeg an
// operand negated, StorePoint stores Point(a, b) of two operands (either
// negated) into a variable, CopyPoint v = u, StorePointAdd and
// StorePointSub v = u + w and v = u - w, PointJumpEq and PointJumpNe
// compare two point variables and jump, PointStoreTop stores the point on
// top through the reference below it (`v = Point(e1, e2)` of two computed
// ints). StoreTop* applies its operator to the two ints on top and stores
// the result through the reference below them (`x = x + e`), TopStore*
// the same of the int on top and an operand. StoreTree* stores an
// expression of two or three int operators over operands into a variable
// (L2 (a op b) op c, R2 a op (b op c), L3 ((a op b) op c) op d, M3 a op ((b
// op c) op d), B3 (a op b) op (c op d)), StoreLen the length of Point(a, b),
// StoreLong an expression of four to twelve int operators (LongStatement),
// StorePointLong Point(e1, e2) of two int expressions of one to eleven
// operators between them into a point variable (`off = Point(slot % 3 * 40
// - 40, slot / 3 * 40)`), as one program that leaves both values.
#define DM_SCRIPT_BINARY_OPS(X, P, S) \
  X(P##Add##S) X(P##Sub##S) X(P##Mul##S) X(P##Div##S) X(P##Mod##S) X(P##Eq##S) X(P##Ne##S) X(P##Lt##S) \
  X(P##Gt##S) X(P##Le##S) X(P##Ge##S)
#define DM_SCRIPT_GROUP_KINDS(X, S)                                                           \
  X(CmpEqV##S) X(CmpNeV##S) X(CmpLtV##S) X(CmpGtV##S) X(CmpLeV##S) X(CmpGeV##S)             \
  X(CmpEqC##S) X(CmpNeC##S) X(CmpLtC##S) X(CmpGtC##S) X(CmpLeC##S) X(CmpGeC##S)             \
  X(AddV##S) X(AddC##S) X(SubV##S) X(SubC##S) X(StoreV##S) X(StoreC##S) X(RefV##S) X(RefC##S) \
  X(StoreAdd##S) X(StoreSub##S) X(StoreMul##S) X(StoreDiv##S) X(StoreMod##S) X(StrJoin##S)              \
  DM_SCRIPT_BINARY_OPS(X, Push, S) DM_SCRIPT_BINARY_OPS(X, Top, S) \
  X(TopJumpEq##S) X(TopJumpNe##S) X(TopJumpLt##S) X(TopJumpGt##S) X(TopJumpLe##S) X(TopJumpGe##S)   \
  X(JumpAnd##S) X(JumpOr##S) X(JumpXor##S) X(JoinAnd##S) X(JoinOr##S) X(JoinXor##S)                    \
  X(ArithTestAdd##S) X(ArithTestSub##S) X(ArithTestMul##S) X(ArithTestDiv##S) X(ArithTestMod##S)                 \
  X(PushField##S) X(PushNeg##S) X(StorePoint##S) X(CopyPoint##S) X(StorePointAdd##S) X(StorePointSub##S)          \
  X(PointJumpEq##S) X(PointJumpNe##S) X(PointStoreTop##S) X(StoreTopAdd##S) X(StoreTopSub##S) X(StoreTopMul##S)   \
  X(StoreTopDiv##S) X(StoreTopMod##S) X(TopStoreAdd##S) X(TopStoreSub##S) X(TopStoreMul##S) X(TopStoreDiv##S)     \
  X(TopStoreMod##S) X(StoreTreeL2##S) X(StoreTreeR2##S) X(StoreTreeL3##S) X(StoreTreeM3##S) X(StoreTreeB3##S) X(StoreLen##S) X(StoreLong##S) X(StorePointLong##S) \
  X(StoreRef##S)                                                                                                   \
  X(JoinAndK##S) X(JoinOrK##S) X(JoinXorK##S) X(ArithTestAddK##S) X(ArithTestSubK##S) X(ArithTestMulK##S)    \
  X(ArithTestDivK##S) X(ArithTestModK##S) X(StoreAddVC##S) X(StoreSubVC##S) X(StoreMulVC##S) X(StoreDivVC##S)  \
  X(StoreModVC##S) X(StoreAddVV##S) X(StoreSubVV##S) X(StoreMulVV##S) X(StoreDivVV##S) X(StoreModVV##S) \
  X(ArithTestAddV##S) X(ArithTestSubV##S) X(ArithTestMulV##S) X(ArithTestDivV##S) X(ArithTestModV##S) \
  X(StoreRefEnd##S) X(StoreRefTreeL2##S) X(StoreRefTreeR2##S) X(StoreRefTreeL3##S) X(StoreRefTreeM3##S)     \
  X(StoreRefTreeB3##S) X(StoreRefTreeEndL2##S) X(StoreRefTreeEndR2##S) X(StoreRefTreeEndL3##S)                \
  X(StoreRefTreeEndM3##S) X(StoreRefTreeEndB3##S) X(BoolJump##S) X(BoolStore##S) X(BoolPush##S) X(BoolJumpX##S) X(BoolStoreX##S)     \
  X(BoolPushX##S) X(StrJumpEq##S) X(StrJumpNe##S) X(StrStoreConst##S) X(StrStoreVar##S) X(CallArgs##S)     \
  X(StrLen##S) X(ArithTest2##S)
#define DM_SCRIPT_SINGLE_KINDS(X)                                                             \
  X(Generic) X(Mark) X(EndOfCode) X(PushA) X(ConsIntVar) X(ConsRef) X(ConsIntConst) X(ConsStrConst) \
  X(ConsNative) X(ConsAddr) X(Call) X(DropInt) X(IntAssign) X(IntAddAssign) X(IntSubAssign) \
  X(Jump) X(JFalseBool) X(JFalse) X(End) X(SrcLine) X(Null) X(EnterAs) X(LeaveAs)           \
  X(MarkGroup) X(PushALine) X(MarkBlock) X(Block) X(Block1) X(Block2) X(Block3) X(BlockAdd1) \
  X(BlockAdd2) X(BlockAdd3) X(Loop1) X(LoopAdd1) X(LoopAddK) X(BlockTree) X(IntAdd) X(IntSub) X(IntMul)   \
  X(IntDiv) X(IntMod) X(IntNeg) X(IntEq)                                                      \
  X(IntNe) X(IntLt) X(IntGt) X(IntLe) X(IntGe) X(CmpJumpEq) X(CmpJumpNe) X(CmpJumpLt) X(CmpJumpGt)     \
  X(CmpJumpLe) X(CmpJumpGe) X(BoolAnd) X(BoolOr) X(BoolXor) X(BoolNot) X(ConsPointVar) X(MakePoint)      \
  X(PointX) X(PointY) X(PointAssign) X(PointAdd) X(PointSub) X(PointEq) X(PointNe) X(PointDist)         \
  X(PointLen) X(DropPoint) X(ConsZero) X(ConsZeroLine) X(PointSet)
#define DM_SCRIPT_OP_KINDS(X) DM_SCRIPT_SINGLE_KINDS(X) DM_SCRIPT_GROUP_KINDS(X, ) DM_SCRIPT_GROUP_KINDS(X, Line)

// (An op holds its kind in 16 bits: a list that outgrows it fails here.)
enum : OpKind {
#define DM_OP_KIND_ENUM(name) kOp##name,
  DM_SCRIPT_OP_KINDS(DM_OP_KIND_ENUM)
#undef DM_OP_KIND_ENUM
  kOpKindCount
};

// A group kind with the line record before it, and back.
constexpr OpKind kLineGroupOffset = kOpCmpEqVLine - kOpCmpEqV;
constexpr OpKind GroupWithoutLine(OpKind run) { return run >= kOpCmpEqVLine ? run - kLineGroupOffset : run; }
// (The X forms are those with expression or text compares among their leaves.)
constexpr bool IsBoolGroup(OpKind run) { return run >= kOpBoolJump && run <= kOpBoolPushX; }
// Str compares of a variable with a constant or another variable and their
// jump, and stores of a str constant.
constexpr bool IsStrGroup(OpKind run) { return run >= kOpStrJumpEq && run <= kOpStrStoreVar; }
constexpr bool IsGroupKind(OpKind run) {
  return (run >= kOpCmpEqV && run <= kOpStoreRef) || IsBoolGroup(run) || IsStrGroup(run) || run == kOpCallArgs ||
         run == kOpStrLen || run == kOpArithTest2 ||
         (run >= kOpStoreRefTreeL2 && run <= kOpStoreRefTreeB3);
}
// Value groups (without their line record) that read a StoreBinary record,
// and those that end in a conditional jump.
constexpr bool IsValueGroup(OpKind run) { return run >= kOpPushAdd && run <= kOpStoreRef; }
// x = a op b (Add .. Mod), its operands held as a value group's.
constexpr bool IsStoreBinary(OpKind run) { return run >= kOpStoreAdd && run <= kOpStoreMod; }
constexpr bool IsJumpGroup(OpKind run) {
  return run <= kOpCmpGeC || (run >= kOpTopJumpEq && run <= kOpArithTestMod) || run == kOpArithTest2 ||
         run == kOpPointJumpEq ||
         run == kOpPointJumpNe || run == kOpBoolJump || run == kOpBoolJumpX || run == kOpStrJumpEq ||
         run == kOpStrJumpNe;
}
// Point statements: a point stored into a variable, SP where it was.
constexpr bool IsPointStore(OpKind run) { return run >= kOpStorePoint && run <= kOpStorePointSub; }
// x = an expression of int operators over operands.
constexpr bool IsStoreTree(OpKind run) { return run >= kOpStoreTreeL2 && run <= kOpStoreLong; }
// The same expressions stored through a reference variable (`return e;` of
// a function whose return slot is a reference), alone or, End, with the
// drops of the locals and the end after them; and the StoreTree shape of
// such a group.
constexpr bool IsStoreRefTree(OpKind run) { return run >= kOpStoreRefTreeL2 && run <= kOpStoreRefTreeEndB3; }
constexpr OpKind RefTreeShape(OpKind run) {
  return static_cast<OpKind>(kOpStoreTreeL2 + (run - kOpStoreRefTreeL2) % (kOpStoreRefTreeEndL2 - kOpStoreRefTreeL2));
}
static_assert(kOpStoreTreeB3 - kOpStoreTreeL2 == 4 && kOpStoreRefTreeEndL2 - kOpStoreRefTreeL2 == 5 &&
              kOpStoreRefTreeEndB3 - kOpStoreRefTreeEndL2 == 4);
// Groups that store the int on top, or an operator's result of the two ints
// on top, through the reference below (and pop them).
constexpr bool IsTopStore(OpKind run) { return run >= kOpPointStoreTop && run <= kOpTopStoreMod; }
// The index of an int operator among the binary op kinds (Add .. Ge), or
// -1 for any other single op.
int BinaryIndex(OpKind run) {
  if (run >= kOpIntAdd && run <= kOpIntMod) return run - kOpIntAdd;
  if (run >= kOpIntEq && run <= kOpIntGe) return 5 + (run - kOpIntEq);
  return -1;
}

constexpr bool IsCompareGroup(OpKind run) { return run >= kOpCmpEqV && run <= kOpCmpGeC; }
constexpr bool IsArithTest(OpKind run) { return run >= kOpArithTestAdd && run <= kOpArithTestMod; }
// (a op b) cmp (c op d) of the operators + - * (their indices in opers).
constexpr bool IsPlainArith(int oper) { return oper >= 0 && oper <= 2; }
constexpr bool IsStatementGroup(OpKind run) { return run >= kOpAddV && run <= kOpStoreC; }
constexpr bool HasConstOperand(OpKind run) {
  return (run >= kOpCmpEqC && run <= kOpCmpGeC) || run == kOpAddC || run == kOpSubC || run == kOpStoreC ||
         run == kOpRefC;
}

// The lowest SP offset at which a group (without its line record) runs
// whole: the variables it reads after pushing temporaries must lie below
// SP, where no temporary reaches them.
// Where two pieces run one after the other whole: the SP offsets both
// take, [lo, lo + span] of each met. False when the two stretches do not
// meet (the outputs are then left as they were).
bool MeetWindows(int32_t lo, uint32_t span, int32_t lo2, uint32_t span2, int32_t* outLo, uint32_t* outSpan) {
  const int64_t from = std::max(lo, lo2);
  const int64_t to = std::min(int64_t(lo) + span, int64_t(lo2) + span2);
  if (from > to) return false;
  *outLo = static_cast<int32_t>(from);
  *outSpan = static_cast<uint32_t>(to - from);
  return true;
}

int32_t GroupFloor(OpKind run, int32_t a, int32_t b) {
  int32_t floor = 0;
  if (run == kOpAddV || run == kOpSubV || run == kOpAddC || run == kOpSubC) floor = a + 4;
  if (!HasConstOperand(run) && run != kOpPushALine && b + 4 > floor) floor = b + 4;
  return floor;
}

// Outcomes of an int compare (in the order of the compare handlers: ==, !=,
// <, >, <=, >=) that let the loop go on: 1 less, 2 equal, 4 greater.
constexpr uint8_t kCompareMask[6] = {2, 5, 1, 4, 3, 6};

// A compare of an int with a constant k as one unsigned range test: it
// holds when (uint32_t)(x - lo) <= width. Every outcome set is one interval
// of the ints taken round modulo 2^32 (less is [INT_MIN, k - 1], equal
// [k, k], greater [k + 1, INT_MAX], not equal [k + 1, k - 1] going round),
// but for the empty ones (less than INT_MIN, greater than INT_MAX), which
// have no range (`empty`).
// The same for a compare of two ints as a range of their difference
// x - y, computed in 64 bits and taken round modulo 2^64 (less is
// [1 - 2^32, -1], equal [0, 0], greater [1, 2^32 - 1], not equal [1, -1]);
// none of these is empty.
struct DifferenceRange {
  int64_t lo = 0;
  uint64_t width = 0;
};
DifferenceRange RangeOfDifference(uint8_t mask) {
  constexpr int64_t kEnd = 0xFFFFFFFFll;
  DifferenceRange r;
  if (mask == 5) {
    r.lo = 1;
    r.width = UINT64_MAX - 1;
    return r;
  }
  r.lo = (mask & 1) ? -kEnd : (mask & 2) ? 0 : 1;
  const int64_t hi = (mask & 4) ? kEnd : (mask & 2) ? 0 : -1;
  r.width = static_cast<uint64_t>(hi - r.lo);
  return r;
}

struct ConstRange {
  uint32_t lo = 0;
  uint32_t width = 0;
  bool empty = false;
};
ConstRange RangeOfCompare(uint8_t mask, int32_t k) {
  ConstRange r;
  if (mask == 5) {
    r.lo = static_cast<uint32_t>(k) + 1u;
    r.width = UINT32_MAX - 1u;
    return r;
  }
  const int64_t lo = (mask & 1) ? INT32_MIN : (mask & 2) ? int64_t(k) : int64_t(k) + 1;
  const int64_t hi = (mask & 4) ? INT32_MAX : (mask & 2) ? int64_t(k) : int64_t(k) - 1;
  if (hi < lo) {
    r.empty = true;
    return r;
  }
  r.lo = static_cast<uint32_t>(static_cast<int32_t>(lo));
  r.width = static_cast<uint32_t>(hi - lo);
  return r;
}

constexpr uint16_t kCopyIntId = 5 * kScriptInt + 1;
constexpr uint16_t kDestroyIntId = 5 * kScriptInt + 2;
constexpr uint16_t kTestBoolId = 5 * kScriptBool + 3;
constexpr uint16_t kCopyBoolId = 5 * kScriptBool + 1;
constexpr uint16_t kCopyStrId = 5 * kScriptStr + 1;
constexpr uint16_t kCopyPointId = 5 * kScriptPoint + 1;
constexpr uint16_t kDestroyPointId = 5 * kScriptPoint + 2;

// The handler of a call: the int and point built-ins the run loop executes
// itself (their natives' results, bit for bit), kOpCall for every other
// native.
OpKind CallKind(uint16_t id) {
  switch (id) {
    case kDestroyIntId: return kOpDropInt;
    case kBuiltinIntAssign: return kOpIntAssign;
    case kBuiltinIntAddAssign: return kOpIntAddAssign;
    case kBuiltinIntSubAssign: return kOpIntSubAssign;
    case kBuiltinIntAdd: return kOpIntAdd;
    case kBuiltinIntSub: return kOpIntSub;
    case kBuiltinIntMul: return kOpIntMul;
    case kBuiltinIntDiv: return kOpIntDiv;
    case kBuiltinIntMod: return kOpIntMod;
    case kBuiltinIntNeg: return kOpIntNeg;
    case kBuiltinIntEq: return kOpIntEq;
    case kBuiltinIntNe: return kOpIntNe;
    case kBuiltinIntLt: return kOpIntLt;
    case kBuiltinIntGt: return kOpIntGt;
    case kBuiltinIntLe: return kOpIntLe;
    case kBuiltinIntGe: return kOpIntGe;
    case kBuiltinBoolAnd: return kOpBoolAnd;
    case kBuiltinBoolOr: return kOpBoolOr;
    case kBuiltinBoolXor: return kOpBoolXor;
    case kBuiltinBoolNot: return kOpBoolNot;
    case kDestroyPointId: return kOpDropPoint;
    case kBuiltinMakePoint: return kOpMakePoint;
    case kBuiltinPointX: return kOpPointX;
    case kBuiltinPointY: return kOpPointY;
    case kBuiltinPointAssign: return kOpPointAssign;
    case kBuiltinPointAdd: return kOpPointAdd;
    case kBuiltinPointSub: return kOpPointSub;
    case kBuiltinPointEq: return kOpPointEq;
    case kBuiltinPointNe: return kOpPointNe;
    case kBuiltinPointDist:
    case kBuiltinPointDistM: return kOpPointDist;
    case kBuiltinPointLen: return kOpPointLen;
    case kBuiltinPointSet: return kOpPointSet;
    default: return kOpCall;
  }
}


int32_t ScriptInterpreterI32(const uint8_t* p) { return static_cast<int32_t>(GetLE32(p)); }

// Native-order access to stack words and handles (the stack is
// little-endian).
template <class T>
DM_ALWAYS_INLINE T LoadStackValue(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
#else
  if constexpr (sizeof(T) == 2) {
    return GetLE16(p);
  } else {
    return GetLE32(p);
  }
#endif
}
DM_ALWAYS_INLINE uint32_t Load32(const uint8_t* p) { return LoadStackValue<uint32_t>(p); }
DM_ALWAYS_INLINE uint16_t Load16(const uint8_t* p) { return LoadStackValue<uint16_t>(p); }
inline void Store32(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(p, &v, 4);
#else
  PutLE32(p, v);
#endif
}

// The shared block of a str constant (its text in the code), made on its
// first use as the constant's own op makes it; 0 when it cannot be made.
template <class Entry>
ScriptStringId SharedConstantBlock(Entry& c, const uint8_t* text) {
  const uint32_t generation = ScriptStringGeneration();
  if (c.generation != generation || !c.id) {
    const char* const chars = reinterpret_cast<const char*>(text);
    c.id = MakeConstantScriptString(chars, static_cast<uint32_t>(std::strlen(chars)));
    c.generation = generation;
  }
  return c.id;
}

// The value of a bool expression (ScriptInterpreter::BoolTest): each
// leaf's truth a bit of the index into its truth table. A constant
// operand is kept in its stack layout in the leaf itself.
// The truth bits of the leaves before `end`: bool variables, range tests
// and compares of operands.
template <class Test>
DM_ALWAYS_INLINE uint32_t PlainLeafBits(const Test& t, const uint8_t* base, uint32_t end) {
  uint32_t index = 0;
  uint32_t i = 0;
  for (; i < t.bools; ++i) index |= static_cast<uint32_t>(base[t.leaves[i].x] != 0) << t.leaves[i].bit;
  for (const uint32_t ranges = t.bools + t.ranges; i < ranges; ++i) {
    const auto& leaf = t.leaves[i];
    index |= static_cast<uint32_t>(Load32(base + leaf.x) - static_cast<uint32_t>(leaf.y) <= leaf.width) << leaf.bit;
  }
  for (; i < end; ++i) {
    const auto& leaf = t.leaves[i];
    const int32_t u = static_cast<int32_t>(
        Load32((leaf.constants & 1) ? reinterpret_cast<const uint8_t*>(&leaf.x) : base + leaf.x));
    const int32_t v = static_cast<int32_t>(
        Load32((leaf.constants & 2) ? reinterpret_cast<const uint8_t*>(&leaf.y) : base + leaf.y));
    index |= ((leaf.mask >> ((u > v) - (u < v) + 1)) & 1u) << leaf.bit;
  }
  return index;
}
template <class Test>
inline bool EvaluateBoolTest(const Test& t, const uint8_t* base) {
  return (t.table >> PlainLeafBits(t, base, t.count)) & 1u;
}
// A block statement's source: its variable, or its own constant.
template <typename Step>
inline uint32_t BlockSource(const Step& step, const uint8_t* base) {
  return (Load32(base + step.srcAt) & step.srcMask) + step.srcAdd;
}
// Sets a step's branch-free source from its offset or constant.
template <typename Step>
void CompleteStep(Step* step) {
  const bool constant = step->srcOffset < 0;
  step->srcAt = constant ? 0 : step->srcOffset;
  step->srcMask = constant ? 0u : ~0u;
  step->srcAdd = constant ? static_cast<uint32_t>(step->value) : 0u;
}
inline void StoreRefAt(uint8_t* p, uint16_t handle, int32_t offset) {
  PutLE16(p, handle);
  Store32(p + 2, static_cast<uint32_t>(offset));
}
// An int operator (0 + 1 - 2 * 3 / 4 %) as its native gives it; false for a
// zero divisor (the native reports it). `magic` divides by a constant.
// `magic` is read only for a division or remainder (the divisor's
// reciprocal when it is the operator that divides by multiplying, else 0).
template <class Magic>
DM_ALWAYS_INLINE bool ApplyIntOperator(uint8_t op, uint32_t u, uint32_t v, Magic magicOf, uint32_t* r) {
  switch (op) {
    case 0: *r = u + v; return true;
    case 1: *r = u - v; return true;
    case 2: *r = u * v; return true;
    default: break;
  }
  if (const uint64_t magic = magicOf()) {
    *r = op == 3 ? MagicQuotient(magic, u, v) : MagicRemainder(magic, u, v);
    return true;
  }
  if (v == 0) return false;
  const int32_t a = static_cast<int32_t>(u), b = static_cast<int32_t>(v);
  if (op == 3) {
    *r = b == -1 ? 0u - u : static_cast<uint32_t>(a / b);
  } else {
    *r = b == -1 ? 0u : static_cast<uint32_t>(a % b);
  }
  return true;
}
// x + y, x - y or x * y (kOper 0, 1, 2).
template <int kOper>
DM_ALWAYS_INLINE uint32_t PlainArith(uint32_t x, uint32_t y) {
  return kOper == 0 ? x + y : kOper == 1 ? x - y : x * y;
}
// The value of a block statement of int operators (BlockStep::operators);
// its divisors are constants other than zero, so every operator gives a
// value.
template <typename Step>
DM_ALWAYS_INLINE uint32_t TreeValue(const Step& s, const uint8_t* base) {
  auto operand = [&s, base](int i) { return (Load32(base + s.operandAt[i]) & s.operandMask[i]) + s.operandAdd[i]; };
  // The common forms of + - and * straight, each in a case of its own
  // (BlockStep::shape), so that a statement runs no select and no test of
  // its operators; the other forms pay one test.
  if (s.shape) switch (s.shape) {
#define DM_TREE_ONE(o) \
  case 1 + (o):        \
    return PlainArith<o>(operand(0), operand(1));
#define DM_TREE_TWO(o0, o1)                                                      \
  case 4 + 3 * (o0) + (o1):                                                     \
    return PlainArith<o1>(PlainArith<o0>(operand(0), operand(1)), operand(2));   \
  case 13 + 3 * (o0) + (o1):                                                    \
    return PlainArith<o1>(operand(0), PlainArith<o0>(operand(1), operand(2)));
#define DM_TREE_TWO_ALL(o0) DM_TREE_TWO(o0, 0) DM_TREE_TWO(o0, 1) DM_TREE_TWO(o0, 2)
    DM_TREE_ONE(0)
    DM_TREE_ONE(1)
    DM_TREE_ONE(2)
    DM_TREE_TWO_ALL(0)
    DM_TREE_TWO_ALL(1)
    DM_TREE_TWO_ALL(2)
    case Step::kLoneOperandShape:
      return operand(0);
#undef DM_TREE_TWO_ALL
#undef DM_TREE_TWO
#undef DM_TREE_ONE
    default:
      break;
  }
  // + - and * by selects (a subtraction adds the negated operand); a
  // division or remainder on a way of its own.
  auto apply = [&s](int k, uint32_t x, uint32_t y) {
    const uint8_t oper = s.opers[k];
    if (__builtin_expect(oper >= 3, 0)) {
      uint32_t r = 0;
      ApplyIntOperator(oper, x, y, [&s, k] { return s.magic[k]; }, &r);
      return r;
    }
    const uint32_t negate = oper == 1 ? ~0u : 0u;
    const uint32_t sum = x + ((y ^ negate) - negate), product = x * y;
    return oper == 2 ? product : sum;
  };
  const uint32_t first = operand(0), second = operand(1);
  if (s.nested == 2) return apply(2, apply(0, first, second), apply(1, operand(2), operand(3)));
  if (!s.nested) {
    uint32_t t = apply(0, first, second);
    if (s.operators > 1) {
      t = apply(1, t, operand(2));
      if (s.operators > 2) t = apply(2, t, operand(3));
    }
    return t;
  }
  uint32_t t = apply(0, second, operand(2));
  if (s.operators > 2) t = apply(1, t, operand(3));
  return apply(s.operators - 1, first, t);
}
// The straight form of a step of one to three operators (BlockStep::shape).
template <typename Step>
void SetTreeShape(Step* t) {
  t->shape = 0;
  if (t->operators == 1 && t->opers[0] <= 2) t->shape = static_cast<uint8_t>(1 + t->opers[0]);
  if (t->operators == 2 && t->nested <= 1 && t->opers[0] <= 2 && t->opers[1] <= 2) {
    t->shape = static_cast<uint8_t>(4 + 9 * t->nested + 3 * t->opers[0] + t->opers[1]);
  }
}
// Whether a compare of two sides held as block steps holds (1) or not.
template <class Leaf, class Step>
DM_ALWAYS_INLINE uint32_t TreeLeafHolds(const Leaf& leaf, const Step* sides, const uint8_t* base) {
  const int32_t a = static_cast<int32_t>(TreeValue(sides[0], base));
  const int32_t b = static_cast<int32_t>(TreeValue(sides[1], base));
  return (leaf.mask >> ((a > b) - (a < b) + 1)) & 1u;
}
// The value of a bool expression whose expression leaves' sides are block
// steps (BoolTest::trees; two a leaf, in the leaves' order, from `trees`):
// none of them can fail, so the leaves joined by || alone or && alone are
// valued up to the first that decides (BoolTest::decide).
template <class Test, class Step>
DM_NOINLINE bool TreeTestValue(const Test& t, const Step* trees, const uint8_t* base) {
  const uint32_t first = t.count - t.complex;
  uint32_t index = PlainLeafBits(t, base, first);
  if (t.decide) {
    const uint32_t decider = t.decide == 1 ? 1u : 0u;
    if (decider ? index != 0 : index != t.plainBits) return decider;
    for (uint32_t i = first; i < t.count; ++i, trees += 2) {
      if (TreeLeafHolds(t.leaves[i], trees, base) == decider) return decider;
    }
    return !decider;
  }
  for (uint32_t i = first; i < t.count; ++i, trees += 2) {
    index |= TreeLeafHolds(t.leaves[i], trees, base) << t.leaves[i].bit;
  }
  return (t.table >> index) & 1u;
}
// Whether text-compare leaf `i` of a bool expression holds; false when a
// str constant's shared block cannot be made (nothing is compared then).
template <class Test, class Constants>
DM_ALWAYS_INLINE bool TextLeafHolds(const Test& t, uint32_t i, const uint8_t* base, const uint8_t* code,
                                    Constants& constants, bool* holds) {
  const auto& leaf = t.leaves[i];
  const ScriptStringId u = Load32(base + leaf.x);
  bool equal;
  if (leaf.y >= 0) {
    equal = ScriptStringsEqual(u, Load32(base + leaf.y));
  } else {
    const int32_t at = t.sides[i].y2;
    auto& k = constants[static_cast<size_t>(t.sides[i].x2)];
    const ScriptStringId id = SharedConstantBlock(k, code + at);
    if (!id) return false;
    equal = u == id || ScriptStringEqualsText(u, reinterpret_cast<const char*>(code + at), k.length);
  }
  *holds = equal == (leaf.mask == 2);
  return true;
}
// The long sides' programs (Prepared::longs) and their evaluator.
template <class Program>
struct LongSidesOf {
  const Program* programs;
  bool (*value)(const Program&, const uint8_t*, uint32_t*);
};
// Whether expression-compare leaf `i` holds, its sides of one operator at
// most (kLong false) or, kLong, either of them a long side valued by
// `longs`.
template <bool kLong, class Test, class... LongValue>
DM_ALWAYS_INLINE bool LeafHolds(const Test& t, uint32_t i, const uint8_t* base, bool* holds,
                                const LongValue&... longs) {
  auto side = [&](uint8_t oper, int32_t a, int32_t b, uint8_t constA, uint8_t constB, uint32_t* r) {
    if constexpr (kLong) {
      if (oper == Test::kLongSideOper) {
        return [&](const auto& l) { return l.value(l.programs[b], base, r); }(longs...);
      }
    }
    const uint32_t u = constA ? static_cast<uint32_t>(a) : Load32(base + a);
    if (oper > 4) {  // a lone operand
      *r = u;
      return true;
    }
    const uint32_t v = constB ? static_cast<uint32_t>(b) : Load32(base + b);
    return ApplyIntOperator(oper, u, v, [] { return uint64_t{0}; }, r);
  };
  const auto& leaf = t.leaves[i];
  const auto& sides = t.sides[i];
  uint32_t u, v;
  if (!side(sides.opers[0], leaf.x, sides.x2, leaf.constants & 1, leaf.constants & 4, &u) ||
      !side(sides.opers[1], leaf.y, sides.y2, leaf.constants & 2, leaf.constants & 8, &v)) {
    return false;
  }
  const int32_t a = static_cast<int32_t>(u), b = static_cast<int32_t>(v);
  *holds = (leaf.mask >> ((a > b) - (a < b) + 1)) & 1u;
  return true;
}
// Whether expression-compare leaf `i` of a bool expression holds; false for
// a zero divisor (the stepped divide reports it). kLong: a test with long
// sides (BoolTest::longSides); the others' leaves do not ask.
template <bool kLong, class Test, class... LongValue>
DM_ALWAYS_INLINE bool ExpressionLeafHolds(const Test& t, uint32_t i, const uint8_t* base, bool* holds,
                                          const LongValue&... longs) {
  if constexpr (kLong) {
    if (t.sides[i].longSides != 0) return LeafHolds<true>(t, i, base, holds, longs...);
  }
  return LeafHolds<false>(t, i, base, holds);
}
// The truth-table bits of a bool expression's text-compare leaves, from
// leaf `from` to its last, added to *index; false when a str constant's
// shared block cannot be made (nothing is compared then).
template <class Test, class Constants>
DM_ALWAYS_INLINE bool TextLeafBits(const Test& t, uint32_t from, const uint8_t* base, const uint8_t* code,
                                   Constants& constants, uint32_t* index) {
  for (uint32_t i = from; i < t.count; ++i) {
    bool holds;
    if (!TextLeafHolds(t, i, base, code, constants, &holds)) return false;
    *index |= static_cast<uint32_t>(holds) << t.leaves[i].bit;
  }
  return true;
}
// The value of a bool expression with expression or text compares among
// its leaves; false when it cannot be found here and the group is to be
// stepped: a zero divisor (the stepped divide reports it; every divisor
// is looked at before any text, so nothing was done), or a str constant
// whose shared block cannot be made. The texts are compared as the
// compare's native compares them, without the copies the stepped pushes
// make (each adds a reference that the compare drops again).
template <bool kLong, class Test, class Constants, class... LongValue>
inline bool EvaluateComplexBoolTest(const Test& t, const uint8_t* base, const uint8_t* code, Constants& constants,
                                    bool* value, const LongValue&... longValue) {
  const uint32_t first = t.count - t.complex;
  uint32_t index = PlainLeafBits(t, base, first);
  uint32_t i = first;
  for (; i < t.count && !t.leaves[i].text; ++i) {
    bool holds;
    if (!ExpressionLeafHolds<kLong>(t, i, base, &holds, longValue...)) return false;
    index |= static_cast<uint32_t>(holds) << t.leaves[i].bit;
  }
  if (!TextLeafBits(t, i, base, code, constants, &index)) return false;
  *value = (t.table >> index) & 1u;
  return true;
}
// The same for leaves joined by || alone or && alone (BoolTest::decide):
// valued in turn up to the first that decides, as a Lua or C programmer's
// `a || b` stops at a true `a`.
template <bool kLong, class Test, class Constants, class... LongValue>
inline bool DecidedComplexBoolTest(const Test& t, const uint8_t* base, const uint8_t* code, Constants& constants,
                                   bool* value, const LongValue&... longValue) {
  const bool decider = t.decide == 1;  // the truth of a leaf that decides the whole
  const uint32_t first = t.count - t.complex;
  const uint32_t plain = PlainLeafBits(t, base, first);
  if (decider ? plain != 0 : plain != t.plainBits) {
    *value = decider;
    return true;
  }
  for (uint32_t i = first; i < t.count; ++i) {
    bool holds;
    if (!(t.leaves[i].text ? TextLeafHolds(t, i, base, code, constants, &holds)
                           : ExpressionLeafHolds<kLong>(t, i, base, &holds, longValue...))) {
      return false;
    }
    if (holds == decider) {
      *value = decider;
      return true;
    }
  }
  *value = !decider;
  return true;
}
// The value of a bool expression with long sides among its leaves, as
// the two above find it: out of the run loop, so that the tests without
// them run the code they ran before.
template <class Test, class Constants, class LongValue>
DM_NOINLINE bool LongSidedBoolTest(const Test& t, const uint8_t* base, const uint8_t* code, Constants& constants,
                                   const LongValue& longValue, bool* value) {
  return t.decide ? DecidedComplexBoolTest<true>(t, base, code, constants, value, longValue)
                  : EvaluateComplexBoolTest<true>(t, base, code, constants, value, longValue);
}
// The value of a bool expression whose leaves all compare texts (the
// common `if (order == "attack" || order == "defend")`), as
// EvaluateComplexBoolTest finds it, without the passes over other leaves:
// inline in the run loop.
template <class Test, class Constants>
DM_ALWAYS_INLINE bool TextTestValue(const Test& t, const uint8_t* base, const uint8_t* code, Constants& constants,
                                    bool* value) {
  uint32_t index = 0;
  if (!TextLeafBits(t, 0, base, code, constants, &index)) return false;
  *value = (t.table >> index) & 1u;
  return true;
}
// The same for a bool expression of plain leaves and text compares, with no
// expression leaves (`while (order != "idle" && j < 6)`): the plain leaves'
// bits, then the texts', as EvaluateComplexBoolTest finds them.
template <class Test, class Constants>
DM_ALWAYS_INLINE bool PlainAndTextTestValue(const Test& t, const uint8_t* base, const uint8_t* code,
                                            Constants& constants, bool* value) {
  const uint32_t first = t.count - t.complex;
  uint32_t index = PlainLeafBits(t, base, first);
  if (!TextLeafBits(t, first, base, code, constants, &index)) return false;
  *value = (t.table >> index) & 1u;
  return true;
}
// The `size` bytes the reference at `ref` designates, resolved as the
// assignment natives resolve it: into the running stack (its handle, its
// bottom and its length in bytes), into another interpreter's, or through
// the handle table; null when it designates nothing (the native reports it).
inline uint8_t* RefTarget(const uint8_t* ref, uint16_t handle, uint8_t* base, int64_t length, uint32_t size) {
  const ScriptRef r{GetLE16(ref), static_cast<int32_t>(Load32(ref + 2))};
  if (r.handle == handle && handle != kScriptNullHandle) {
    return r.offset >= 0 && static_cast<int64_t>(r.offset) + size <= length ? base + r.offset : nullptr;
  }
  if (CScriptStackObject* const noted = NotedStackEntry(r.handle)) return StackPlace(noted->GetStack(), r.offset, size);
  return ResolveScriptRef(r, size);
}

// BoolTest::decide for a test of two leaves or more: 1 when its table is
// the || of its leaves, 2 when it is their &&, 0 otherwise or when a leaf
// divides by a variable or by 0 (valuing that leaf may fail, and the
// stepped code, which values every leaf, then reports the error).
template <class Test>
uint8_t DecidingLeafValue(const Test& t) {
  if (t.count < 2) return 0;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (t.leaves[i].text) continue;
    const auto& sides = t.sides[i];
    if (sides.mayFail) return 0;
    const int32_t divisors[2] = {sides.x2, sides.y2};
    for (int s = 0; s < 2; ++s) {
      const bool divides = sides.opers[s] == 3 || sides.opers[s] == 4;
      const bool constant = (t.leaves[i].constants & (4 << s)) != 0;
      if (divides && (!constant || divisors[s] == 0)) return 0;
    }
  }
  const uint32_t indices = 1u << t.count;  // truth-table entries in use
  const uint64_t used = indices == 64 ? ~uint64_t{0} : (uint64_t{1} << indices) - 1;
  const uint64_t table = t.table & used;
  if (table == (used & ~uint64_t{1})) return 1;
  if (table == uint64_t{1} << (indices - 1)) return 2;
  return 0;
}

}  // namespace

// Translates the verified code once into the op array the run loop executes:
// one op per instruction (operands read, handlers and jump targets resolved,
// common built-ins given handlers of their own), the first instruction of a
// fusable group replaced by the group's op, the first group of a run of int
// statements replaced by the run's block, and an end op after the last.
// A single instruction's op starts as kOpMark, which sets its executed mark
// the first time it runs; a group or a block marks its opcodes on its first
// whole run.
void ScriptInterpreter::PrepareFusion(Prepared& pr, ScriptHost* host, const uint8_t* const code) {
  const int32_t size = pr.header.codeSize;
  const int32_t stackSize = pr.header.stackSize;
  const std::vector<bool>& starts = pr.starts;
  const ScriptHandlerEntry* const handlers = host->Handlers();
  const std::vector<uint8_t> fuse = ComputeScriptFusion(*host, code, size, stackSize, pr.ownReferences, starts);
  pr.opIndex.assign(static_cast<size_t>(size) + 1, 0);
  uint32_t count = 0;
  for (int32_t at = 0; at <= size; ++at) {
    if (starts[static_cast<size_t>(at)] || at == size) pr.opIndex[static_cast<size_t>(at)] = count++;
  }
  pr.ops.assign(count, Op());
  // The entry in constStrings of the str constant at `p`, or -1 where the
  // constant is not the plain one or is too long (such a constant is cut
  // and reported on every run). Constants of one text share one entry, so
  // that a variable given the text by one instruction and compared with it
  // by another holds the very block it is compared with.
  std::unordered_map<std::string_view, int32_t> constantOf;
  auto constantEntry = [&](int32_t p) {
    if (GetLE16(code + p + 1) != host->ConsStrId() || handlers[host->ConsStrId()].kind != ScriptHandlerKind::kConsStr) {
      return -1;
    }
    const size_t length = std::strlen(reinterpret_cast<const char*>(code + p + 3));
    if (length > kScriptStringMaxLength) return -1;
    const std::string_view text(reinterpret_cast<const char*>(code + p + 3), length);
    const auto seen = constantOf.try_emplace(text, static_cast<int32_t>(pr.constStrings.size()));
    if (seen.second) {
      pr.constStrings.push_back(ConstString());
      pr.constStrings.back().length = static_cast<uint32_t>(length);
      pr.constStrings.back().at = p;
    }
    return seen.first->second;
  };
  // Jumps are kept relative to their own op (pc + target).
  auto target = [&](int32_t from, int32_t offset) {
    return static_cast<int32_t>(pr.opIndex[static_cast<size_t>(offset)]) -
           static_cast<int32_t>(pr.opIndex[static_cast<size_t>(from)]);
  };
  auto callLength = [&](int32_t at) { return (code[at] & 0x7F) == OP_CALL ? 3 : 7; };
  const bool plain = !IsScriptPreDecodingEnabled();
  const bool fusion = !plain && IsScriptFusionEnabled();  // asked once, not on every pass's every op
  for (int32_t p = 0; p < size; ++p) {
    if (!starts[static_cast<size_t>(p)]) continue;
    Op& op = pr.ops[pr.opIndex[static_cast<size_t>(p)]];
    op.at = p;
    op.kind = kOpGeneric;
    if (plain) {
      if ((code[p] & 0x7F) == OP_CONS_S) constantEntry(p);  // stepped, it shares the blocks too
      continue;
    }
    const uint8_t o = code[p] & 0x7F;
    const uint8_t group = fuse[static_cast<size_t>(p)] & 0x7F;
    if (group == kFuseStrJoin) {
      // Its operands, each but the first followed by its join, up to the
      // assignment (the fusion map saw the whole pattern).
      static_assert(StrJoin::kParts == kFuseStrJoinParts);
      StrJoin join;
      int32_t q = p + 5;
      for (int i = 0; i < StrJoin::kParts; ++i) {
        if ((code[q] & 0x7F) == OP_CONS_A) {
          join.var[i] = ScriptInterpreterI32(code + q + 3);
          q += 7;
        } else {
          join.at[i] = q;
          join.text[i] = q + 3;
          join.length[i] = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(code + q + 3)));
          q += static_cast<int32_t>(join.length[i]) + 4;
        }
        join.count = static_cast<uint32_t>(i) + 1;
        if (i == 0) continue;
        q += callLength(q);  // the join
        const uint8_t next = code[q] & 0x7F;
        if ((next == OP_CALL || next == OP_DBG_CALL) && GetLE16(code + q + 1) == kBuiltinStrAssign) break;
      }
      op.a = ScriptInterpreterI32(code + p + 1);
      op.b = static_cast<int32_t>(pr.joins.size());  // the record, until the ops are complete
      pr.joins.push_back(join);
      op.count = 2 * join.count + 1;
      op.run = kOpStrJoin;
      op.kind = kOpMarkGroup;
      continue;
    }
    if (group == kFuseStrLen) {
      op.a = ScriptInterpreterI32(code + p + 3);
      op.count = kFuseLength[group];
      op.run = kOpStrLen;
      op.kind = kOpMarkGroup;
      continue;
    }
    if (group == kFuseStoreBinary) {
      // The operands as a value group's (a constant in its stack layout).
      int32_t q = p + 5;
      for (int i = 0; i < 2; ++i, q += 7) {
        int32_t& field = i == 0 ? op.a : op.b;
        std::memcpy(&field, code + q + 3, 4);
        if ((code[q] & 0x7F) == OP_CONS_A) {
          field = ScriptInterpreterI32(code + q + 3);
        } else {
          op.constants = static_cast<uint8_t>(op.constants | (1 << i));
        }
      }
      const uint16_t id = GetLE16(code + q + 1);
      op.c = ScriptInterpreterI32(code + p + 1);
      op.count = kFuseLength[group];
      op.run = static_cast<OpKind>(kOpStoreAdd + BinaryIndex(CallKind(id)));
      op.kind = kOpMarkGroup;
      continue;
    }
    if (group != kFuseNone) {
      // The group's second instruction: an int variable or constant.
      const int32_t q = group == kFuseCompareJump ? p + 7 : p + 5;
      const bool constant = (code[q] & 0x7F) == OP_CONS_I;
      op.count = kFuseLength[group];
      op.b = ScriptInterpreterI32(code + q + 3);
      const int32_t call = q + 7;
      if (group == kFuseCompareJump) {
        op.a = ScriptInterpreterI32(code + p + 3);
        const int32_t test = call + callLength(call);
        op.target = target(p, test + 7 + ScriptInterpreterI32(code + test + 3));
        op.run = static_cast<OpKind>((constant ? kOpCmpEqC : kOpCmpEqV) + (GetLE16(code + call + 1) - kBuiltinIntEq));
      } else {
        op.a = ScriptInterpreterI32(code + p + 1);
        if (group == kFuseModify) {
          const bool add = GetLE16(code + call + 1) == kBuiltinIntAddAssign;
          op.run = add ? (constant ? kOpAddC : kOpAddV) : (constant ? kOpSubC : kOpSubV);
        } else if (group == kFuseStore) {
          op.run = constant ? kOpStoreC : kOpStoreV;
        } else {
          op.run = constant ? kOpRefC : kOpRefV;
        }
      }
      op.kind = kOpMarkGroup;
      continue;
    }
    // Only opcodes with an id operand read it (a one-byte instruction may end the code).
    const bool hasId = o != OP_PUSH_A && o != OP_JUMP && o != OP_END && o != OP_SRC_LINE && o != OP_NULL_INSTR &&
                       o != OP_ENTERAS && o != OP_LEAVEAS && IsExecutedOpcode(o);
    const uint16_t id = hasId ? GetLE16(code + p + 1) : 0;
    switch (o) {
      case OP_PUSH_A:
        op.run = kOpPushA;
        op.a = ScriptInterpreterI32(code + p + 1);
        break;
      case OP_CONS_A:
        op.e = &handlers[id];
        op.a = ScriptInterpreterI32(code + p + 3);
        op.run = id == kCopyIntId     ? kOpConsIntVar
                 : id == kCopyPointId ? kOpConsPointVar
                 : id == host->PtrId() ? kOpConsRef
                                       : kOpConsAddr;
        break;
      case OP_CONS_I:
      case OP_CONS_S:
      case OP_CONS_V:
      case OP_CONS_F:
      case OP_CONS_B:
        op.e = &handlers[id];
        op.run = kOpConsNative;
        op.a = o == OP_CONS_V ? -1 : p + 3;
        if (o == OP_CONS_V && ScriptZeroDefaultSize(op.e->fn)) {
          op.run = kOpConsZero;
          op.a = static_cast<int32_t>(ScriptZeroDefaultSize(op.e->fn));
        } else if (o == OP_CONS_I && id == host->ConsIntId()) {
          op.run = kOpConsIntConst;
          op.a = ScriptInterpreterI32(code + p + 3);
        } else if (o == OP_CONS_S) {
          const int32_t entry = constantEntry(p);
          if (entry >= 0) {
            op.run = kOpConsStrConst;
            op.target = static_cast<int32_t>(pr.constStrings[static_cast<size_t>(entry)].length);
            op.b = entry;
          }
        }
        break;
      case OP_CALL:
      case OP_DBG_CALL:
        op.e = &handlers[id];
        op.run = CallKind(id);
        break;
      case OP_JUMP:
        op.run = kOpJump;
        op.target = target(p, p + 5 + ScriptInterpreterI32(code + p + 1));
        break;
      case OP_JFALSE:
        op.e = &handlers[id];
        op.run = id == kTestBoolId ? kOpJFalseBool : kOpJFalse;
        op.target = target(p, p + 7 + ScriptInterpreterI32(code + p + 3));
        break;
      case OP_END: op.run = kOpEnd; break;
      case OP_SRC_LINE:
        op.run = kOpSrcLine;
        op.a = ScriptInterpreterI32(code + p + 1);
        break;
      case OP_NULL_INSTR: op.run = kOpNull; break;
      case OP_ENTERAS: op.run = kOpEnterAs; break;
      case OP_LEAVEAS: op.run = kOpLeaveAs; break;
      default: break;  // latent calls, DEREF and bytes that stop a run
    }
    if (op.run != kOpGeneric) op.kind = kOpMark;
  }
  // Bool expressions (BoolTest) of bool variables, int compares of
  // operands or of one operator over two (`a * 2 > b + 3`) and str == and
  // != of a variable with a constant or another variable, found before the value groups (which then stay on the ops
  // inside, for the steps of a group that has no room): with the
  // conditional jump on their value, stored into a bool variable through
  // PUSH_A, or pushed where at least one operator joins them.
  if (fusion) {
    std::vector<Op>& ops = pr.ops;
    const size_t n = ops.size();
    auto single = [&](size_t j, OpKind run) { return j < n && ops[j].kind == kOpMark && ops[j].run == run; };
    auto call = [&](size_t j, uint16_t id) { return single(j, kOpCall) && ops[j].e == &handlers[id]; };
    // Leaf i's truth over all 64 indexes (bit i of the index).
    constexpr uint64_t kLeafTable[kMaxBoolLeaves] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull,
                                                     0xF0F0F0F0F0F0F0F0ull, 0xFF00FF00FF00FF00ull,
                                                     0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    // An int side is an operand, one operator (`oper`) over two, or a
    // program of more (`program`, postfix as LongStatementValue runs it,
    // `programDepth` the values it holds at most, `mayFail` when it
    // divides by a variable or by 0); a text a str variable (`value`) or a
    // constant (value -1, `second` its prepared index, `textAt` its text in
    // the code).
    struct Item {
      bool isBool = false;
      bool text = false;
      uint64_t table = 0;  // a bool's
      int32_t value = 0;   // an int operand's offset or constant
      bool constant = false;
      uint8_t oper = kNoOperator;
      int32_t second = 0;  // the operator's second operand
      bool secondConstant = false;
      int32_t textAt = 0;
      std::vector<LongEntry> program;
      int programOperators = 0;
      int programDepth = 0;
      bool mayFail = false;
    };
    constexpr uint32_t kProgramEntries = sizeof(LongStatement::entries) / sizeof(LongStatement::entries[0]);
    // The entry applying operator `oper` to the value on top and the
    // operand `value` (a constant, or a variable's offset).
    auto applyTo = [](uint8_t oper, int32_t value, bool constant) {
      LongEntry e;
      e.code = static_cast<uint8_t>(kLongApply + 3 * oper + (constant ? 1 : 0));
      e.at = constant ? 0 : value;
      e.value = constant ? static_cast<uint32_t>(value) : 0u;
      if (constant && oper >= 3) e.magic = DivisionMagic(value);
      return e;
    };
    auto divides = [](uint8_t oper, int32_t divisor, bool constant) {
      return (oper == 3 || oper == 4) && (!constant || divisor == 0);
    };
    // An int item as a program: its own, or its operand pushed and its
    // operator applied.
    auto asProgram = [&](const Item& it) {
      Item p = it;
      if (!it.program.empty()) return p;
      LongEntry push;
      push.code = it.constant ? kLongPushConst : kLongPushVar;
      push.at = it.constant ? 0 : it.value;
      push.value = it.constant ? static_cast<uint32_t>(it.value) : 0u;
      p.program.push_back(push);
      p.programDepth = 1;
      p.programOperators = 0;
      p.mayFail = false;
      if (it.oper != kNoOperator) {
        p.program.push_back(applyTo(it.oper, it.second, it.secondConstant));
        p.programOperators = 1;
        p.mayFail = divides(it.oper, it.second, it.secondConstant);
      }
      return p;
    };
    // a op b where either is more than an operand: a program of both, or
    // false when it would be longer than a long program may be.
    auto combine = [&](const Item& a, const Item& b, uint8_t oper, Item* out) {
      Item p = asProgram(a);
      const bool operand = b.program.empty() && b.oper == kNoOperator;
      if (operand) {
        p.program.push_back(applyTo(oper, b.value, b.constant));
        p.mayFail = p.mayFail || divides(oper, b.value, b.constant);
      } else {
        const Item q = asProgram(b);
        p.program.insert(p.program.end(), q.program.begin(), q.program.end());
        LongEntry e;
        e.code = static_cast<uint8_t>(kLongApply + 3 * oper + 2);
        p.program.push_back(e);
        p.programDepth = std::max(p.programDepth, 1 + q.programDepth);
        p.programOperators += q.programOperators;
        p.mayFail = p.mayFail || q.mayFail || oper == 3 || oper == 4;
      }
      ++p.programOperators;
      // Room for the end entry, and for the values on the evaluator's stack.
      if (p.programOperators > kMaxLongOperators || p.program.size() + 1 > kProgramEntries ||
          p.programDepth > kMaxLongOperators + 1) {
        return false;
      }
      p.oper = kNoOperator;
      p.constant = false;
      *out = std::move(p);
      return true;
    };
    // An int side as a block step (TreeValue): a lone operand, one
    // operator over two, or a program of two or three operators in one of
    // the forms a step holds (left to right; the right operand's operators
    // first; two pairs joined); false for the others and for a division by
    // a variable, by a computed value or by 0, which may fail.
    auto sideTree = [&](const Item& it, BlockStep* t) {
      *t = BlockStep();
      auto operandAt = [t](int i, int32_t value, bool constant) {
        t->operandAt[i] = constant ? 0 : value;
        t->operandMask[i] = constant ? 0u : ~0u;
        t->operandAdd[i] = constant ? static_cast<uint32_t>(value) : 0u;
      };
      if (it.program.empty()) {
        operandAt(0, it.value, it.constant);
        if (it.oper == kNoOperator) {
          t->shape = BlockStep::kLoneOperandShape;
          return true;
        }
        if (divides(it.oper, it.second, it.secondConstant)) return false;
        operandAt(1, it.second, it.secondConstant);
        t->operators = 1;
        t->opers[0] = it.oper;
        if (it.oper >= 3) t->magic[0] = DivisionMagic(it.second);
        SetTreeShape(t);
        return true;
      }
      char form[8] = {};
      if (it.program.size() >= sizeof form) return false;
      int operands = 0, operators = 0;
      for (size_t e = 0; e < it.program.size(); ++e) {
        const LongEntry& entry = it.program[e];
        const bool push = entry.code <= kLongPushConst;
        const int way = push ? 0 : (entry.code - kLongApply) % 3;  // 0 a variable, 1 a constant, 2 the top
        const uint8_t oper = push ? 0 : static_cast<uint8_t>((entry.code - kLongApply) / 3);
        form[e] = push ? 'P' : way == 2 ? 'T' : 'A';
        if (push || way != 2) {
          const bool constant = push ? entry.code == kLongPushConst : way == 1;
          if (operands == 4) return false;
          operandAt(operands++, constant ? static_cast<int32_t>(entry.value) : entry.at, constant);
        }
        if (!push) {
          if (operators == 3) return false;
          if (oper >= 3 && (way != 1 || entry.value == 0)) return false;
          if (oper >= 3) t->magic[operators] = DivisionMagic(static_cast<int32_t>(entry.value));
          t->opers[operators++] = oper;
        }
      }
      const std::string f(form);
      if (f == "PAA" || f == "PAAA") {
        t->nested = 0;
      } else if (f == "PPAT" || f == "PPAAT") {
        t->nested = 1;
      } else if (f == "PAPAT") {
        t->nested = 2;
      } else {
        return false;
      }
      t->operators = static_cast<uint8_t>(operators);
      SetTreeShape(t);
      return true;
    };
    // The longest expression from op s that leaves one bool: its end (the
    // op after it; s when none), and at that end its leaves, the bytes it
    // pushes at most (from `depth`), the lowest SP at which every variable
    // it reads lies below, and its operators.
    struct Scan {
      size_t end = 0;
      BoolTest test;
      std::vector<LongStatement> programs;  // its long sides' (BoolSides::x2, y2)
      // Each expression leaf's sides as block steps, by the leaf's index
      // (made only once an expression leaf is met, so that the scans of
      // other code make none); treesOK while every expression leaf's
      // sides are such steps.
      std::vector<std::array<BlockStep, 2>> trees;
      bool treesOK = true;
      int32_t peak = 0;
      int32_t floor = 0;
      uint32_t operators = 0;
    };
    auto scan = [&](size_t s, int32_t depth) {
      Scan best;
      best.end = s;
      BoolTest t;
      std::vector<LongStatement> programs;
      std::vector<std::array<BlockStep, 2>> trees;
      bool treesOK = true;
      Item items[2 * kMaxBoolLeaves + 2];
      int top = 0;
      int32_t peak = depth, floor = 0;
      uint32_t operators = 0;
      for (size_t k = s; k < n && k - s < 200; ++k) {
        const Op& o = ops[k];
        auto isInt = [&](int at) { return !items[at].isBool && !items[at].text; };
        if (single(k, kOpConsIntVar) || single(k, kOpConsIntConst)) {
          const bool constant = o.run == kOpConsIntConst;
          if (top == static_cast<int>(std::size(items)) || (!constant && o.a < 0)) break;
          items[top] = Item();
          items[top].value = o.a;
          items[top++].constant = constant;
          if (!constant) floor = std::max(floor, o.a + 4);
          depth += 4;
        } else if ((single(k, kOpConsAddr) && o.e == &handlers[kCopyStrId]) || single(k, kOpConsStrConst)) {
          const bool constant = o.run == kOpConsStrConst;
          if (top == static_cast<int>(std::size(items)) || (!constant && o.a < 0)) break;
          items[top] = Item();
          items[top].text = true;
          items[top].value = constant ? -1 : o.a;
          items[top].second = constant ? o.b : 0;
          items[top++].textAt = constant ? o.a : 0;
          if (!constant) floor = std::max(floor, o.a + 8);
          depth += 8;
        } else if (single(k, kOpIntNeg) && top > 0 && items[top - 1].constant && items[top - 1].oper == kNoOperator) {
          // A negative constant, which the compiler writes as its magnitude negated.
          items[top - 1].value = static_cast<int32_t>(0u - static_cast<uint32_t>(items[top - 1].value));
        } else if (o.kind == kOpMark && o.run >= kOpIntAdd && o.run <= kOpIntMod) {
          // An operator over two operands, or over more: a side of a compare.
          if (top < 2 || !isInt(top - 1) || !isInt(top - 2)) break;
          Item& side = items[top - 2];
          const Item& second = items[top - 1];
          const uint8_t oper = static_cast<uint8_t>(o.run - kOpIntAdd);
          if (side.oper == kNoOperator && second.oper == kNoOperator && side.program.empty() &&
              second.program.empty()) {
            side.oper = oper;
            side.second = second.value;
            side.secondConstant = second.constant;
          } else if (!combine(side, second, oper, &side)) {
            break;
          }
          --top;
          depth -= 4;
        } else if (call(k, kBuiltinStrEq) || call(k, kBuiltinStrNe)) {
          if (top < 2 || !items[top - 1].text || !items[top - 2].text || t.count == kMaxBoolLeaves) break;
          // The variable first (== and != are the same either way round).
          const bool turned = items[top - 2].value < 0;
          const Item& s1 = items[top - (turned ? 1 : 2)];
          const Item& s2 = items[top - (turned ? 2 : 1)];
          if (s1.value < 0) break;  // two constants
          BoolLeaf& leaf = t.leaves[t.count];
          leaf = BoolLeaf();
          t.sides[t.count] = BoolSides();
          leaf.text = true;
          leaf.constants = turned ? 1 : 0;  // the constant came first
          leaf.mask = call(k, kBuiltinStrEq) ? 2 : 5;
          leaf.x = s1.value;
          leaf.y = s2.value;
          t.sides[t.count].x2 = s2.second;
          t.sides[t.count].y2 = s2.textAt;
          top -= 2;
          items[top] = Item();
          items[top].isBool = true;
          items[top++].table = kLeafTable[t.count++];
          depth -= 15;
        } else if (single(k, kOpConsNative) && (code[o.at] & 0x7F) == OP_CONS_B &&
                   o.e == &handlers[host->ConsBoolId()] && o.e->kind == ScriptHandlerKind::kConsBool) {
          // A bool constant (`for (;;)`, `done = false`): a value of no leaf.
          if (top == static_cast<int>(std::size(items))) break;
          items[top] = Item();
          items[top].isBool = true;
          items[top++].table = code[o.a] != 0 ? ~uint64_t{0} : 0;
          depth += 1;
        } else if (single(k, kOpConsAddr) && o.e == &handlers[kCopyBoolId]) {
          if (t.count == kMaxBoolLeaves || top == static_cast<int>(std::size(items)) || o.a < 0) break;
          t.leaves[t.count] = BoolLeaf();
          t.sides[t.count] = BoolSides();
          t.leaves[t.count].x = o.a;
          items[top] = Item();
          items[top].isBool = true;
          items[top++].table = kLeafTable[t.count++];
          floor = std::max(floor, o.a + 1);
          depth += 1;
        } else if (o.kind == kOpMark && o.run >= kOpIntEq && o.run <= kOpIntGe) {
          if (top < 2 || !isInt(top - 1) || !isInt(top - 2) || t.count == kMaxBoolLeaves) break;
          BoolLeaf& leaf = t.leaves[t.count];
          BoolSides& sides = t.sides[t.count];
          leaf = BoolLeaf();
          sides = BoolSides();
          leaf.mask = kCompareMask[o.run - kOpIntEq];
          leaf.constants = 0;
          int32_t* const fields[2] = {&leaf.x, &leaf.y};
          int32_t* const seconds[2] = {&sides.x2, &sides.y2};
          const bool expression = items[top - 2].oper != kNoOperator || items[top - 1].oper != kNoOperator ||
                                  !items[top - 2].program.empty() || !items[top - 1].program.empty();
          if (expression && treesOK) {
            trees.resize(t.count + 1);
            treesOK = sideTree(items[top - 2], &trees[t.count][0]) && sideTree(items[top - 1], &trees[t.count][1]);
          }
          for (int i = 0; i < 2; ++i) {
            const Item& it = items[top - 2 + i];
            if (!it.program.empty()) {
              LongStatement ls;
              std::copy(it.program.begin(), it.program.end(), ls.entries);
              ls.count = static_cast<uint32_t>(it.program.size());
              ls.entries[ls.count].code = kLongEnd;
              *fields[i] = 0;
              sides.opers[i] = kLongSide;
              sides.longSides = static_cast<uint8_t>(sides.longSides | (1 << i));
              *seconds[i] = static_cast<int32_t>(programs.size());
              if (it.mayFail) sides.mayFail = static_cast<uint8_t>(sides.mayFail | (1 << i));
              programs.push_back(ls);
              continue;
            }
            *fields[i] = it.value;
            if (it.constant) {
              // A plain compare keeps its constant in its stack layout.
              if (!expression) PutLE32(reinterpret_cast<uint8_t*>(fields[i]), static_cast<uint32_t>(it.value));
              leaf.constants = static_cast<uint8_t>(leaf.constants | (1 << i));
            }
            sides.opers[i] = it.oper;
            *seconds[i] = it.second;
            if (it.oper != kNoOperator && it.secondConstant) {
              leaf.constants = static_cast<uint8_t>(leaf.constants | (4 << i));
            }
          }
          top -= 2;
          items[top] = Item();
          items[top].isBool = true;
          items[top++].table = kLeafTable[t.count++];
          depth -= 7;
        } else if (single(k, kOpBoolAnd) || single(k, kOpBoolOr) || single(k, kOpBoolXor)) {
          if (top < 2 || !items[top - 1].isBool || !items[top - 2].isBool) break;
          const uint64_t a = items[top - 2].table, b = items[top - 1].table;
          items[top - 2].table = o.run == kOpBoolAnd ? (a & b) : o.run == kOpBoolOr ? (a | b) : (a ^ b);
          --top;
          ++operators;
          depth -= 1;
        } else if (single(k, kOpBoolNot)) {
          if (top < 1 || !items[top - 1].isBool) break;
          items[top - 1].table = ~items[top - 1].table;
          ++operators;
        } else {
          break;
        }
        peak = std::max(peak, depth);
        if (top == 1 && items[0].isBool) {
          best.end = k + 1;
          best.test = t;
          best.programs = programs;
          best.trees = trees;
          best.treesOK = treesOK;
          best.test.table = items[0].table;
          best.peak = peak;
          best.floor = floor;
          best.operators = operators;
        }
      }
      return best;
    };
    for (size_t j = 0; j < n; ++j) {
      Op& op = ops[j];
      const bool pushA = single(j, kOpPushA) || (op.kind == kOpMarkGroup && (op.run == kOpRefV || op.run == kOpRefC));
      Scan found;
      OpKind run = 0;
      if (pushA) {
        // x = e: the reference pushed first, the store through it last (a
        // variable inside the stack, as the native then finds it).
        found = scan(j + 1, static_cast<int32_t>(kScriptRefSize));
        // A lone compare with a long side is the value groups' (they store
        // its value as they jump on it).
        const bool loneLong = found.test.count == 1 && found.operators == 0 && found.test.sides[0].longSides;
        if (found.end > j + 1 && call(found.end, kBuiltinBoolAssign) && pr.ownReferences && op.a >= 0 &&
            op.a <= stackSize - 1 && !loneLong) {
          run = kOpBoolStore;
          found.test.store = op.a;
          found.end += 1;
        }
      } else if (op.kind == kOpMark) {
        found = scan(j, 0);
        // A compare of operands, or two joined, with the jump are the value
        // groups' (range tests, guarded statements), as is a compare of an
        // operator's result with an operand, and a lone compare with a side
        // of two operators or more; a text compare of a variable with what
        // follows it, with the jump, is the str compare group's: left to
        // them.
        uint32_t compares = 0;
        for (uint32_t i = 0; i < found.test.count; ++i) {
          const BoolLeaf& leaf = found.test.leaves[i];
          const BoolSides& sides = found.test.sides[i];
          compares += leaf.mask && !leaf.text && sides.opers[0] == kNoOperator && sides.opers[1] == kNoOperator ? 1 : 0;
        }
        const BoolLeaf& only = found.test.leaves[0];
        const BoolSides& onlySides = found.test.sides[0];
        const bool alone = found.test.count == 1 && found.operators == 0;
        const bool valueGroup =
            (compares == found.test.count &&
             ((compares == 1 && found.operators == 0) || (compares == 2 && found.operators == 1))) ||
            (alone && ((only.text && !only.constants) || onlySides.longSides ||
                       (!only.text && (onlySides.opers[0] == kNoOperator) != (onlySides.opers[1] == kNoOperator)) ||
                       (!only.text && IsPlainArith(onlySides.opers[0]) && IsPlainArith(onlySides.opers[1]))));
        if (found.end > j && single(found.end, kOpJFalseBool) && !valueGroup) {
          run = kOpBoolJump;
          op.target = static_cast<int32_t>(found.end - j) + ops[found.end].target;
          found.end += 1;
        } else if (found.end > j && found.operators && !single(found.end, kOpJFalseBool)) {
          run = kOpBoolPush;
        }
      }
      if (!run || found.end - j > 250) continue;
      op.run = run;
      op.kind = kOpMarkGroup;
      op.count = static_cast<uint8_t>(found.end - j);
      op.dst = found.floor;
      op.peak = static_cast<uint8_t>(found.peak);
      // The leaves in the order they are evaluated: bool variables, range
      // tests, the other compares (a compare of a constant with a
      // variable turned round; one that no int meets stays general).
      BoolTest& test = found.test;
      BoolLeaf sorted[5][kMaxBoolLeaves];
      BoolSides sortedSides[5][kMaxBoolLeaves];
      uint32_t sizes[5] = {0, 0, 0, 0, 0};
      for (uint32_t i = 0; i < test.count; ++i) {
        BoolLeaf leaf = test.leaves[i];
        leaf.bit = static_cast<uint8_t>(i);
        const BoolSides& sides = test.sides[i];
        const bool expression = sides.opers[0] != kNoOperator || sides.opers[1] != kNoOperator;
        int kind = leaf.text ? 4 : expression ? 3 : leaf.mask ? 2 : 0;
        if (kind == 2 && (leaf.constants == 1 || leaf.constants == 2)) {
          const bool turned = leaf.constants == 1;
          const uint8_t m = leaf.mask;
          const uint8_t mask = turned ? static_cast<uint8_t>(((m & 1) << 2) | (m & 2) | ((m & 4) >> 2)) : m;
          const int32_t k = static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(turned ? &leaf.x : &leaf.y)));
          const ConstRange r = RangeOfCompare(mask, k);
          if (!r.empty) {
            leaf.x = turned ? leaf.y : leaf.x;
            leaf.y = static_cast<int32_t>(r.lo);
            leaf.width = r.width;
            kind = 1;
          }
        }
        sortedSides[kind][sizes[kind]] = sides;
        sorted[kind][sizes[kind]++] = leaf;
      }
      uint32_t at = 0;
      for (int kind = 0; kind < 5; ++kind) {
        for (uint32_t i = 0; i < sizes[kind]; ++i, ++at) {
          test.leaves[at] = sorted[kind][i];
          test.sides[at] = sortedSides[kind][i];
        }
      }
      // Long sides index the test's own programs: moved to the form's.
      for (uint32_t i = 0; i < test.count; ++i) {
        BoolSides& sides = test.sides[i];
        if (sides.opers[0] == kLongSide) sides.x2 += static_cast<int32_t>(pr.longs.size());
        if (sides.opers[1] == kLongSide) sides.y2 += static_cast<int32_t>(pr.longs.size());
      }
      pr.longs.insert(pr.longs.end(), found.programs.begin(), found.programs.end());
      test.longSides = !found.programs.empty();
      test.trees = -1;
      if (test.longSides && found.treesOK && sizes[4] == 0 && stackSize >= 4) {
        // Constant operands read the stack's first bytes (masked off).
        test.trees = static_cast<int32_t>(pr.sideTrees.size());
        for (uint32_t at = test.count - sizes[3]; at < test.count; ++at) {
          const std::array<BlockStep, 2>& sides = found.trees[test.leaves[at].bit];
          pr.sideTrees.push_back(sides[0]);
          pr.sideTrees.push_back(sides[1]);
        }
      }
      test.bools = static_cast<uint8_t>(sizes[0]);
      test.ranges = static_cast<uint8_t>(sizes[1]);
      test.complex = static_cast<uint8_t>(sizes[3] + sizes[4]);
      test.texts = sizes[4] != 0;
      test.textsOnly = sizes[4] == test.count;
      test.plainAndTexts = sizes[4] != 0 && sizes[3] == 0 && !test.textsOnly;
      test.decide = test.complex && !test.textsOnly && !test.plainAndTexts ? DecidingLeafValue(test) : 0;
      test.plainBits = 0;
      for (uint32_t i = 0; i < test.count - test.complex; ++i) {
        test.plainBits = static_cast<uint8_t>(test.plainBits | (1u << test.leaves[i].bit));
      }
      if (test.complex) op.run = static_cast<OpKind>(op.run + (kOpBoolJumpX - kOpBoolJump));
      op.b = static_cast<int32_t>(pr.boolTests.size());  // the record, until the ops are complete
      pr.boolTests.push_back(test);
      j = found.end - 1;
    }
    // s == t and s != t of a str variable s and a constant or a str
    // variable t, with the conditional jump (`a` s, `b` t or -1 for the
    // constant, `c` the constant's shared block, `d` its text in the code);
    // s = "text" (`a` s, `c` and `d` the constant's). The shared block is
    // made as the constant's own op makes it; a variable is read where it
    // lies below SP (Op::dst), and s is stored where it lies in the stack;
    // s = t of two variables (`a` s, `b` t), both below SP.
    auto strVar = [&](size_t j) { return single(j, kOpConsAddr) && ops[j].e == &handlers[kCopyStrId] && ops[j].a >= 0; };
    for (size_t j = 0; j + 3 < n; ++j) {
      Op& op = ops[j];
      if (strVar(j) && (strVar(j + 1) || single(j + 1, kOpConsStrConst)) &&
          (call(j + 2, kBuiltinStrEq) || call(j + 2, kBuiltinStrNe)) && single(j + 3, kOpJFalseBool)) {
        const Op& second = ops[j + 1];
        op.dst = op.a + 8;
        op.b = -1;
        if (second.run == kOpConsAddr) {
          op.b = second.a;
          op.dst = std::max(op.dst, second.a + 8);
        } else {
          op.c = second.b;
          op.d = second.a;
        }
        op.run = call(j + 2, kBuiltinStrEq) ? kOpStrJumpEq : kOpStrJumpNe;
        op.target = 3 + ops[j + 3].target;
        op.count = 4;
        op.peak = 16;
      } else if (single(j, kOpPushA) && single(j + 1, kOpConsStrConst) && call(j + 2, kBuiltinStrAssign) &&
                 pr.ownReferences && op.a >= 0 && op.a <= stackSize - 8) {
        op.c = ops[j + 1].b;
        op.d = ops[j + 1].a;
        op.dst = 0;
        op.run = kOpStrStoreConst;
        op.count = 3;
        op.peak = static_cast<uint8_t>(kScriptRefSize + 8);
      } else if (single(j, kOpPushA) && strVar(j + 1) && call(j + 2, kBuiltinStrAssign) && pr.ownReferences &&
                 op.a >= 0 && op.a <= stackSize - 8) {
        op.b = ops[j + 1].a;  // s = t: both below SP
        op.dst = std::max(op.a, op.b) + 8;
        op.run = kOpStrStoreVar;
        op.count = 3;
        op.peak = static_cast<uint8_t>(kScriptRefSize + 8);
      } else {
        continue;
      }
      op.kind = kOpMarkGroup;
      j += op.count - 1;
    }
  }
  if (fusion) {
    FormValueGroups(pr);
    FormCallArgGroups(pr);
  }
  // Each str join finds the shared blocks of its constants (their own
  // ops have them).
  for (Op& op : pr.ops) {
    if (op.run != kOpStrJoin) continue;
    StrJoin& join = pr.joins[static_cast<size_t>(op.b)];
    for (uint32_t i = 0; i < join.count; ++i) {
      if (join.var[i] < 0) join.constant[i] = pr.ops[pr.opIndex[static_cast<size_t>(join.at[i])]].b;
    }
    op.join = &join;
  }
  for (Op& op : pr.ops) {
    if (IsBoolGroup(op.run)) op.test = &pr.boolTests[static_cast<size_t>(op.b)];
    if (op.run == kOpCallArgs) op.callArgs = &pr.callArgs[static_cast<size_t>(op.b)];
    if (op.run == kOpStoreLong || op.run == kOpStorePointLong) op.longStmt = &pr.longs[static_cast<size_t>(op.b)];
  }
  // A source-line record followed by a group or a PUSH_A becomes the group
  // with the record in front: the record's op takes the next op's operands,
  // covers one instruction more and jumps relative to itself. The next op
  // stays as it was for jumps that land on it.
  for (size_t j = 0; !plain && j + 1 < pr.ops.size(); ++j) {
    Op& op = pr.ops[j];
    const Op& next = pr.ops[j + 1];
    if (op.run != kOpSrcLine) continue;
    if (next.kind == kOpMarkGroup && IsGroupKind(next.run)) {
      const int32_t at = op.at, line = op.a;
      op = next;
      op.at = at;
      op.line = line;
      op.count = static_cast<uint8_t>(next.count + 1);
      op.run = static_cast<OpKind>(next.run + kLineGroupOffset);
      if (IsJumpGroup(GroupWithoutLine(op.run))) op.target = next.target + 1;
    } else if (next.run == kOpPushA) {
      op.line = op.a;
      op.a = next.a;
      op.count = 2;
      op.run = kOpPushALine;
      op.kind = kOpMarkGroup;
    } else if (fusion && next.kind == kOpMark && next.run == kOpConsZero) {
      // A declaration's line and its first local (`int need;`).
      op.line = op.a;
      op.a = next.a;
      op.e = next.e;
      op.count = 2;
      op.run = kOpConsZeroLine;
      op.kind = kOpMarkGroup;
    }
  }
  // The SP window of each group (Op::lo, Op::span); a group that can never
  // run whole gets an empty window below the stack bottom.
  auto window = [&](int32_t floor, int32_t peak, int32_t* lo, uint32_t* span) {
    const int32_t room = stackSize - peak - floor;
    *lo = room < 0 ? stackSize + 1 : floor;
    *span = room < 0 ? 0 : static_cast<uint32_t>(room);
  };
  // The peak a group's operands give it (Op::peak) counts where it is more.
  auto windowOf = [&](Op& op, int32_t floor, int32_t peak) {
    window(floor, std::max<int32_t>(peak, op.peak), &op.lo, &op.span);
  };
  for (Op& op : pr.ops) {
    if (op.kind != kOpMarkGroup) continue;
    const OpKind run = GroupWithoutLine(op.run);
    if (run == kOpCallArgs) continue;  // its window was found with it
    if (run == kOpConsZeroLine) {  // room for the zeros, as the push's own test asks
      windowOf(op, 0, static_cast<int32_t>(std::max<uint32_t>(static_cast<uint32_t>(op.a), op.e->push)));
      continue;
    }
    if (IsBoolGroup(run) || IsStrGroup(run)) {  // its floor and peak were found with it
      windowOf(op, op.dst, 0);
      continue;
    }
    // Point groups and stores of the top: what each reads after pushing
    // (the copy of a point reads 8 bytes), and the bytes on the stack a
    // store of the top pops (the reference and one or two ints).
    if (run >= kOpPushField && run <= kOpTopStoreMod) {
      int32_t floor = 0;
      if (run == kOpStorePoint) {
        if (!(op.constants & 1)) floor = op.a + 4;
        if (!(op.constants & 2)) floor = std::max(floor, op.b + 4);
      } else if (run == kOpCopyPoint) {
        floor = op.a + 8;
      } else if (run == kOpStorePointAdd || run == kOpStorePointSub) {
        floor = std::max(op.a, op.b) + 8;
      } else if (run == kOpPointJumpEq || run == kOpPointJumpNe) {
        floor = op.b + 8;
      } else if (run == kOpPointStoreTop || (run >= kOpStoreTopAdd && run <= kOpStoreTopMod)) {
        floor = static_cast<int32_t>(kScriptRefSize) + 8;
      } else if (run >= kOpTopStoreAdd) {
        floor = static_cast<int32_t>(kScriptRefSize) + 4;
        if (!(op.constants & 2)) floor = std::max(floor, op.b + 4);
      }
      windowOf(op, floor, 0);
      continue;
    }
    if (run == kOpStoreLong || run == kOpStorePointLong) {
      // Every variable is read after the reference is pushed.
      int32_t floor = 0;
      const LongStatement& ls = pr.longs[static_cast<size_t>(op.b)];
      for (uint32_t i = 0; i < ls.count; ++i) {
        const LongEntry& e = ls.entries[i];
        const bool variable = e.code == kLongPushVar || (e.code >= kLongApply && (e.code - kLongApply) % 3 == 0);
        if (variable) floor = std::max(floor, e.at + 4);
      }
      windowOf(op, floor, 0);
      continue;
    }
    if (IsStoreTree(run) || IsStoreRefTree(run)) {
      // Every operand is read after the reference is pushed (a reference
      // variable's copy is read before).
      const OpKind shape = IsStoreRefTree(run) ? RefTreeShape(run) : run;
      int32_t floor = 0;
      const int32_t fields[4] = {op.a, op.b, op.c, op.d};
      const int operands = shape == kOpStoreLen                                                          ? 2
                           : shape == kOpStoreTreeL3 || shape == kOpStoreTreeM3 || shape == kOpStoreTreeB3 ? 4
                                                                                                           : 3;
      for (int i = 0; i < operands; ++i) {
        if (!(op.constants & (1 << i))) floor = std::max(floor, fields[i] + 4);
      }
      windowOf(op, floor, 0);
      continue;
    }
    if (run == kOpArithTest2) {
      // b after a is pushed, c after a op b, d after c: 12 bytes at most.
      int32_t floor = 0;
      const int32_t fields[4] = {op.a, op.b, op.c, op.d};
      for (int i = 1; i < 4; ++i) {
        if (!(op.constants & (1 << i))) floor = std::max(floor, fields[i] + 4);
      }
      windowOf(op, floor, 12);
      continue;
    }
    if (IsValueGroup(run)) {
      // Push*: the second operand is read after the first is pushed;
      // StoreRef: the operand after the reference. Top* and TopJump* pop
      // the int on top, Jump* the two bools.
      const int32_t second = (op.constants & 2) ? 0 : op.b + 4;
      if (run >= kOpJoinAnd && run <= kOpJoinXor) {
        // b after one int is pushed, c after the first bool, d after c.
        int32_t floor = second;
        if (!(op.constants & 4) && op.c + 4 > floor) floor = op.c + 4;
        if (!(op.constants & 8) && op.d + 4 > floor) floor = op.d + 4;
        windowOf(op, floor, 9);
      } else if (run >= kOpPushAdd && run <= kOpPushGe) {
        windowOf(op, second, 8);
      } else if (IsArithTest(run)) {
        // (a op b) cmp c: b after a is pushed, c after the result; a cmp
        // (b op c) (held as b op c against a): b and c after a, the compared
        // operand before anything is pushed.
        const bool right = op.mask[1] != 0;
        int32_t floor = second;
        if (!(op.constants & 1) && right) floor = std::max(floor, op.a + 4);
        if (!(op.constants & 4) && !right) floor = std::max(floor, op.c + 4);
        windowOf(op, floor, right ? 12 : 8);
      } else if (run == kOpStoreRef) {
        windowOf(op, second, static_cast<int32_t>(kScriptRefSize) + 4);
      } else if (run >= kOpJumpAnd) {
        windowOf(op, 2, 0);
      } else {
        windowOf(op, 4, 4);
      }
      continue;
    }
    if (IsStoreBinary(run)) {
      // Both operands are read after the reference is pushed.
      int32_t floor = 0;
      if (!(op.constants & 1)) floor = op.a + 4;
      if (!(op.constants & 2) && op.b + 4 > floor) floor = op.b + 4;
      windowOf(op, floor, kFuseStoreBinaryPeak);
      continue;
    }
    if (run == kOpStrLen) {  // reads its variable, as the join reads its parts
      windowOf(op, op.a + 4, kFuseStrLenPeak);
      continue;
    }
    if (run != kOpStrJoin) {
      windowOf(op, GroupFloor(run, op.a, op.b), kFuseStackPeak);
      continue;
    }
    // The join reads its variables after pushing temporaries and replaces
    // the value of its target, all below SP.
    int32_t floor = op.a + 8;
    for (uint32_t i = 0; i < op.join->count; ++i) floor = std::max(floor, op.join->var[i] + 4);
    windowOf(op, floor, kFuseStrJoinPeak);
  }
  // Blocks: from each modify or store group, the statements that follow it
  // straight on (through unconditional jumps), up to a compare group that
  // ends the block. Every statement and the compare also read or write
  // only variables below SP, so the block's effect on the live stack is the
  // steps' own; the dead stack above SP misses only the temporaries, as
  // with single groups.
  // x = a + b and x = a - b (a a variable; b a variable or a constant, and
  // for + either way round) are block statements too.
  auto binaryStep = [](const Op& op, BlockStep* step) {
    const OpKind run = GroupWithoutLine(op.run);
    if (op.kind != kOpMarkGroup || (run != kOpStoreAdd && run != kOpStoreSub)) return false;
    const bool sub = run == kOpStoreSub;
    const int first = (op.constants & 1) ? 1 : 0;
    if ((op.constants & (1 << first)) || (first == 1 && sub)) return false;
    const int32_t firstField = first == 0 ? op.a : op.b;
    const int32_t otherField = first == 0 ? op.b : op.a;
    const bool otherConstant = (op.constants & (1 << (1 - first))) != 0;
    step->dstOffset = op.c;
    step->firstOffset = firstField;
    step->keep = ~0u;
    step->srcOffset = otherConstant ? -1 : otherField;
    step->neg = sub && !otherConstant ? ~0u : 0u;
    const uint32_t value = otherConstant ? GetLE32(reinterpret_cast<const uint8_t*>(&otherField)) : 0u;
    step->value = static_cast<int32_t>(sub ? 0u - value : value);
    return true;
  };
  // A statement group as a block step.
  auto statementStep = [&](const Op& op, BlockStep* step) {
    if (binaryStep(op, step)) return true;
    const OpKind run = GroupWithoutLine(op.run);
    if (op.kind != kOpMarkGroup || !IsStatementGroup(run)) return false;
    step->dstOffset = op.a;
    step->firstOffset = op.a;
    const bool constant = HasConstOperand(run);
    step->srcOffset = constant ? -1 : op.b;
    step->value = run == kOpSubC ? static_cast<int32_t>(0u - static_cast<uint32_t>(op.b)) : op.b;
    step->keep = run == kOpStoreV || run == kOpStoreC ? 0u : ~0u;
    step->neg = run == kOpSubV ? ~0u : 0u;
    return true;
  };
  // x = an expression of one to three int operators that the steps above
  // cannot hold (x = a * b, x = x + i * 3) as a block step, when every
  // divisor is a constant other than zero: such a step gives a value
  // whatever its variables hold, so a block never stops half done. (A
  // divide by a variable or by a computed value stays a group of its own,
  // which steps when the divisor is zero, so that the native reports it.)
  auto treeStep = [](const Op& op, BlockStep* step) {
    if (op.kind != kOpMarkGroup) return false;
    const OpKind run = GroupWithoutLine(op.run);
    const int32_t fields[4] = {op.a, op.b, op.c, op.d};
    BlockStep t;
    if (IsStoreBinary(run)) {
      t.operators = 1;
      t.opers[0] = static_cast<uint8_t>(run - kOpStoreAdd);
      t.dstOffset = op.c;
    } else if (run >= kOpStoreTreeL2 && run <= kOpStoreTreeB3) {
      t.operators = run == kOpStoreTreeL2 || run == kOpStoreTreeR2 ? 2 : 3;
      t.nested = run == kOpStoreTreeR2 || run == kOpStoreTreeM3 ? 1 : run == kOpStoreTreeB3 ? 2 : 0;
      std::copy(op.opers, op.opers + 3, t.opers);
      t.dstOffset = op.dst;
    } else {
      return false;
    }
    for (int i = 0; i <= t.operators; ++i) {
      const bool constant = (op.constants & (1 << i)) != 0;
      t.operandAt[i] = constant ? 0 : fields[i];
      t.operandMask[i] = constant ? 0u : ~0u;
      t.operandAdd[i] = constant ? GetLE32(reinterpret_cast<const uint8_t*>(&fields[i])) : 0u;
    }
    for (int k = 0; k < t.operators; ++k) {
      if (t.opers[k] < 3) continue;
      // The operator's right operand (-1: a value computed before it).
      const int right = t.nested == 0 ? k + 1
                        : k == t.operators - 1 ? -1
                        : t.nested == 2 ? (k == 0 ? 1 : 3)
                        : k == 0 ? 2 : 3;
      if (right < 0 || !(op.constants & (1 << right))) return false;
      const int32_t divisor = static_cast<int32_t>(t.operandAdd[right]);
      if (divisor == 0) return false;
      t.magic[k] = DivisionMagic(divisor);
    }
    SetTreeShape(&t);
    t.firstOffset = t.dstOffset;
    *step = t;
    return true;
  };
  // Guarded statements: a test whose way on is one int statement that
  // ends where the test jumps to (no jump after the statement, which would
  // join it). The statement keeps its own op (and starts no block), for
  // the runs that do not take the test's way.
  std::vector<bool> guarded(pr.ops.size(), false);
  for (size_t j = 0; fusion && j < pr.ops.size(); ++j) {
    Op& test = pr.ops[j];
    const OpKind run = test.kind == kOpMarkGroup ? GroupWithoutLine(test.run) : 0;
    if (!IsCompareGroup(run) && !(run >= kOpTopJumpEq && run <= kOpTopJumpGe) && !(run >= kOpJoinAnd && run <= kOpJoinXor) &&
        !IsArithTest(run) && run != kOpArithTest2) {
      continue;
    }
    const size_t at = j + test.count;
    if (at >= pr.ops.size()) continue;
    const Op& statement = pr.ops[at];
    Guard guard;
    if (!statementStep(statement, &guard.step) || test.target != static_cast<int32_t>(test.count + statement.count)) {
      continue;
    }
    const size_t after = at + statement.count;
    if (after < pr.ops.size() && pr.ops[after].kind == kOpMark && pr.ops[after].run == kOpJump) continue;
    guard.count = statement.count;
    guard.hasLine = statement.run >= kOpCmpEqVLine;
    guard.line = statement.line;
    pr.guards.push_back(guard);
    test.guard = static_cast<int32_t>(pr.guards.size());
    guarded[at] = true;
  }
  // A test that always lets the run go on: a constant true with its jump
  // (the test of `for (;;)`), not guarding a statement.
  auto alwaysGoesOn = [](const Op& op) {
    return op.kind == kOpMarkGroup && GroupWithoutLine(op.run) == kOpBoolJump && op.guard == 0 &&
           op.test->count == 0 && (op.test->table & 1u) != 0;
  };
  std::vector<std::pair<size_t, Block>> blocks;
  for (size_t j = 0; !plain && j < pr.ops.size(); ++j) {
    BlockStep probe;
    if (guarded[j]) continue;
    if (pr.ops[j].kind != kOpMarkGroup ||
        (!IsStatementGroup(GroupWithoutLine(pr.ops[j].run)) && !binaryStep(pr.ops[j], &probe) &&
         !treeStep(pr.ops[j], &probe))) {
      continue;
    }
    Block bk;
    int32_t floor = 0;
    int32_t peak = kFuseStackPeak;
    int jumps = 0;
    size_t k = j;
    auto reads = [&floor](int32_t offset) { floor = offset + 4 > floor ? offset + 4 : floor; };
    auto cover = [&](const Op& op) {
      peak = std::max<int32_t>(peak, op.peak);
      if (op.run >= kOpCmpEqVLine) {
        bk.hasLine = true;
        bk.line = op.line;
      }
      bk.count += op.count;
      bk.marks.emplace_back(static_cast<uint32_t>(k), op.count);
    };
    for (;;) {
      const Op& op = pr.ops[k];
      const OpKind run = op.kind == kOpMarkGroup ? GroupWithoutLine(op.run) : 0;
      if (bk.stepCount < kMaxBlockSteps && binaryStep(op, &bk.steps[bk.stepCount])) {
        const BlockStep& step = bk.steps[bk.stepCount++];
        reads(step.dstOffset);
        reads(step.firstOffset);
        if (step.srcOffset >= 0) reads(step.srcOffset);
        peak = std::max(peak, kFuseStoreBinaryPeak);
        cover(op);
        k += op.count;
      } else if (bk.stepCount < kMaxBlockSteps && treeStep(op, &bk.steps[bk.stepCount])) {
        const BlockStep& step = bk.steps[bk.stepCount++];
        reads(step.dstOffset);
        for (int i = 0; i <= step.operators; ++i) {
          if (step.operandMask[i]) reads(step.operandAt[i]);
        }
        peak = std::max(peak, kFuseStoreBinaryPeak);
        bk.trees = true;
        cover(op);
        k += op.count;
      } else if (op.kind == kOpMarkGroup && IsStatementGroup(run) && bk.stepCount < kMaxBlockSteps) {
        BlockStep& step = bk.steps[bk.stepCount++];
        step.dstOffset = op.a;
        step.firstOffset = op.a;
        const bool constant = HasConstOperand(run);
        step.srcOffset = constant ? -1 : op.b;
        step.value = run == kOpSubC ? static_cast<int32_t>(0u - static_cast<uint32_t>(op.b)) : op.b;
        step.keep = run == kOpStoreV || run == kOpStoreC ? 0u : ~0u;
        step.neg = run == kOpSubV ? ~0u : 0u;
        reads(op.a);
        if (!constant) reads(op.b);
        cover(op);
        k += op.count;
      } else if (op.kind == kOpMark && op.run == kOpJump && jumps < 2) {
        ++jumps;
        ++bk.count;
        bk.marks.emplace_back(static_cast<uint32_t>(k), 1u);
        k = static_cast<size_t>(static_cast<int64_t>(k) + op.target);
        if (k == j) break;
      } else if (k != j && alwaysGoesOn(op)) {
        // The test of `for (;;)` (a constant true and its jump), which the
        // loop's jump back leads to: it only counts its instructions.
        cover(op);
        k += op.count;
        if (k == j) break;
      } else if (op.kind == kOpMarkGroup && IsCompareGroup(run)) {
        bk.test = true;
        const bool constant = HasConstOperand(run);
        bk.mask = kCompareMask[(run - kOpCmpEqV) % 6];
        bk.ta = op.a;
        bk.tb = constant ? -1 : op.b;
        bk.tbValue = op.b;
        reads(op.a);
        if (!constant) reads(op.b);
        cover(op);
        bk.next = static_cast<int32_t>(k + op.count - j);
        bk.other = static_cast<int32_t>(static_cast<int64_t>(k) + op.target - static_cast<int64_t>(j));
        break;
      } else {
        break;
      }
    }
    if (!bk.test) bk.next = static_cast<int32_t>(static_cast<int64_t>(k) - static_cast<int64_t>(j));
    window(floor, peak, &bk.lo, &bk.span);
    if (bk.stepCount + (bk.test ? 1 : 0) < 2 || bk.lo > stackSize) continue;
    // Statements of operators join a block only where its test leads back
    // to its first statement (a loop that is one block goes round with no
    // dispatch); elsewhere their own groups run them faster than a block's
    // general step does.
    if (bk.trees && bk.next != 0) continue;
    blocks.emplace_back(j, std::move(bk));
  }
  // A modify or store group followed by an unconditional jump (the last
  // statement of a loop) takes the jump too: it covers one instruction more
  // and moves on to the jump's target. The jump's op stays for jumps that
  // land on it. A store through a reference variable followed by the end
  // (`return x;` as the compiler ends a function) covers the end too and
  // finishes the run itself, with no dispatch to the end's op (which stays
  // for jumps that land on it).
  for (size_t j = 0; j < pr.ops.size(); ++j) {
    Op& op = pr.ops[j];
    op.step = op.count;
    const OpKind run = GroupWithoutLine(op.run);
    if (plain || op.kind != kOpMarkGroup) continue;
    // The drops of the locals between a `return` and the end go with it
    // (they need the bytes they pop below SP): true, with the group's new
    // end `k`, the bytes dropped and the met window, when only drops of at
    // most `most` bytes lie between the group and the end.
    auto dropsToTheEnd = [&](int32_t most, size_t* k, int32_t* dropped, int32_t* lo, uint32_t* span) {
      *k = j + op.count;
      *dropped = 0;
      while (*k < pr.ops.size() && *k - j < 250 && pr.ops[*k].kind == kOpMark &&
             (pr.ops[*k].run == kOpDropInt || pr.ops[*k].run == kOpDropPoint)) {
        *dropped += pr.ops[*k].run == kOpDropInt ? 4 : 8;
        ++*k;
      }
      return *k < pr.ops.size() && pr.ops[*k].kind == kOpMark && pr.ops[*k].run == kOpEnd && *dropped <= stackSize &&
             *dropped <= most &&
             MeetWindows(op.lo, op.span, *dropped, static_cast<uint32_t>(stackSize - *dropped), lo, span);
    };
    size_t k = 0;
    int32_t dropped = 0, lo = 0;
    uint32_t span = 0;
    if (run == kOpStoreRef) {
      if (dropsToTheEnd(stackSize, &k, &dropped, &lo, &span)) {
        op.run = static_cast<OpKind>(op.run + (kOpStoreRefEnd - kOpStoreRef));
        op.count = static_cast<uint8_t>(k + 1 - j);
        op.step = op.count;
        op.d = dropped;
        op.lo = lo;
        op.span = span;
      }
      continue;
    }
    if (run >= kOpStoreRefTreeL2 && run <= kOpStoreRefTreeB3) {
      // As a StoreRef, the drops' bytes (at most 255) in `negate`, as its
      // operands fill the other fields.
      if (dropsToTheEnd(255, &k, &dropped, &lo, &span)) {
        op.run = static_cast<OpKind>(op.run + (kOpStoreRefTreeEndL2 - kOpStoreRefTreeL2));
        op.count = static_cast<uint8_t>(k + 1 - j);
        op.step = op.count;
        op.negate = static_cast<uint8_t>(dropped);
        op.lo = lo;
        op.span = span;
      }
      continue;
    }
    if ((run < kOpAddV || run > kOpStoreC) && !IsStoreBinary(run) && !IsPointStore(run) && !IsStoreTree(run) &&
        run != kOpStorePointLong) {
      continue;
    }
    const size_t after = j + op.count;
    if (after < pr.ops.size() && pr.ops[after].run == kOpJump) {
      op.step = static_cast<int32_t>(op.count) + pr.ops[after].target;
      op.count = static_cast<uint8_t>(op.count + 1);
    }
  }
  for (Guard& gd : pr.guards) {
    CompleteStep(&gd.step);
    const BlockStep& st = gd.step;
    gd.addsConstant = st.srcMask == 0 && st.keep == ~0u && st.neg == 0 && st.firstOffset == st.dstOffset;
  }
  pr.blocks.clear();
  pr.blocks.reserve(blocks.size());
  for (auto& [j, found] : blocks) {
    pr.blocks.push_back(std::move(found));  // in place: the ops point at their blocks
    Block& bk = pr.blocks.back();
    for (int32_t i = 0; i < bk.stepCount; ++i) {
      if (!bk.steps[i].operators) CompleteStep(&bk.steps[i]);
    }
    bk.fit = bk.count;
    bk.xIsLast = bk.test && bk.stepCount > 0 && bk.steps[bk.stepCount - 1].dstOffset == bk.ta;
    const DifferenceRange range = RangeOfDifference(bk.mask);
    bk.diffLo = range.lo;
    bk.diffWidth = range.width;
    bk.tbAt = bk.tb < 0 ? 0 : bk.tb;  // a constant adds to a masked read of the stack bottom
    bk.tbMask = bk.tb < 0 ? 0u : ~0u;
    bk.tbAdd = bk.tb < 0 ? static_cast<uint32_t>(bk.tbValue) : 0u;
    bk.adds = true;
    for (int32_t i = 0; i < bk.stepCount; ++i) {
      bk.adds = bk.adds && bk.steps[i].keep == ~0u && !bk.steps[i].neg && !bk.steps[i].operators;
    }
    Op& op = pr.ops[j];
    op.block = &bk;
    op.kind = kOpMarkBlock;
    // Up to three statements run unrolled, plain adds on a way of their own.
    const OpKind first = bk.adds ? kOpBlockAdd1 : kOpBlock1;
    op.run = bk.stepCount > 3 ? static_cast<OpKind>(kOpBlock) : static_cast<OpKind>(first + bk.stepCount - 1);
    // One statement and a compare of the variable it stores (a loop's step
    // and test): the compare reads the value just stored; x = x + k (or
    // x = x - k) adds its constant to x alone.
    if (bk.stepCount == 1 && bk.xIsLast) {
      const BlockStep& st = bk.steps[0];
      const bool addsConstant = bk.adds && st.srcOffset < 0 && st.firstOffset == st.dstOffset;
      op.run = addsConstant ? kOpLoopAddK : bk.adds ? kOpLoopAdd1 : kOpLoop1;
    }
    // Statements of int operators run on a way of their own.
    if (bk.trees) op.run = kOpBlockTree;
  }
  // An int compare of two computed values followed by the bool test of a
  // conditional jump: one op that compares and jumps (the compare's own
  // op, which jumps into the pair land on; the test's stays for jumps that
  // land on it). It needs the compare's operands below SP.
  for (size_t j = 0; fusion && j + 1 < pr.ops.size(); ++j) {
    Op& op = pr.ops[j];
    if (op.kind != kOpMark || op.run < kOpIntEq || op.run > kOpIntGe || pr.ops[j + 1].kind != kOpMark ||
        pr.ops[j + 1].run != kOpJFalseBool) {
      continue;
    }
    op.run = static_cast<OpKind>(kOpCmpJumpEq + (op.run - kOpIntEq));
    op.kind = kOpMarkGroup;
    op.count = 2;
    op.step = 2;
    op.target = 1 + pr.ops[j + 1].target;
    op.lo = static_cast<int32_t>(op.e->pop);
    op.span = stackSize >= op.lo ? static_cast<uint32_t>(stackSize - op.lo) : 0;
    if (stackSize < op.lo) op.lo = stackSize + 1;
  }
  // Constant divisors of value groups and stores divide by multiplying.
  for (Op& op : pr.ops) {
    const OpKind run = op.kind == kOpMarkGroup ? GroupWithoutLine(op.run) : 0;
    const bool divides = run == kOpPushDiv || run == kOpPushMod || run == kOpTopDiv || run == kOpTopMod ||
                         run == kOpStoreDiv || run == kOpStoreMod || run == kOpArithTestDiv || run == kOpArithTestMod ||
                         run == kOpTopStoreDiv || run == kOpTopStoreMod;
    if (divides && (op.constants & 2)) {
      op.magic = DivisionMagic(static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(&op.b))));
    }
    const OpKind shape = IsStoreRefTree(run) ? RefTreeShape(run) : run;
    if (IsStoreTree(shape) && shape != kOpStoreLen && shape != kOpStoreLong) {
      // Each operator's right operand (-1: a result), by shape; the first
      // that divides by a constant divides by multiplying.
      const bool left = shape == kOpStoreTreeL2 || shape == kOpStoreTreeL3 || shape == kOpStoreTreeB3;
      const int right[3] = {left ? 1 : 2, shape == kOpStoreTreeB3 || shape == kOpStoreTreeM3 ? 3 : left ? 2 : -1,
                            shape == kOpStoreTreeL3 ? 3 : -1};
      const int32_t fields[4] = {op.a, op.b, op.c, op.d};
      const int operators = shape == kOpStoreTreeL2 || shape == kOpStoreTreeR2 ? 2 : 3;
      for (int k = 0; k < operators && op.magicAt == 3; ++k) {
        if (op.opers[k] < 3 || right[k] < 0 || !(op.constants & (1 << right[k]))) continue;
        op.magic = DivisionMagic(static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(&fields[right[k]]))));
        if (op.magic) op.magicAt = static_cast<uint8_t>(k);
      }
    }
  }
  // A test runs its guarded statement only when the budget and the stack
  // take both whole, checked once on entry: the statement's instructions
  // are added to the test's and the test's window narrows to the stretch the
  // statement's shares (with none shared, the statement stays an op of its
  // own). Where the test alone would fit but not both, it is stepped.
  for (size_t j = 0; j < pr.ops.size(); ++j) {
    Op& test = pr.ops[j];
    test.fit = test.count;
    if (!test.guard) continue;
    const Guard& gd = pr.guards[static_cast<size_t>(test.guard - 1)];
    const Op& s = pr.ops[j + test.count];
    int32_t lo = 0;
    uint32_t span = 0;
    // The statement runs on the stack the test leaves: a test of the int on
    // top pops it first, so measured from the test's start the statement's
    // window lies that much higher (without the shift every such pair was
    // refused its room and its test stepped op by op).
    const OpKind testRun = GroupWithoutLine(test.run);
    const int32_t popped = testRun >= kOpTopJumpEq && testRun <= kOpTopJumpGe ? 4 : 0;
    if (test.count + gd.count <= 255 && !test.block &&
        MeetWindows(test.lo, test.span, s.lo + popped, s.span, &lo, &span)) {
      test.guarded = &gd;  // the vector is complete: its records stay where they are
      test.fit = test.count + gd.count;
      test.lo = lo;
      test.span = span;
      test.guard = -test.guard;  // armed once the statement carries its marks
    } else {
      test.guard = 0;
    }
  }
  // Value groups whose operands are of known kinds get handlers of their
  // own that test no kind at run time: x = a op b of a variable and a
  // constant or of two variables; an operator's result of a variable and
  // a constant compared with a constant, or of a variable and an operand
  // compared with a variable; two compares of a variable with a
  // constant joined. A compare with a constant becomes one range test
  // (RangeOfCompare): `c` or `b` and `d` hold the ranges' starts, `d` or
  // `magic` their widths (a compare that no int meets keeps its general
  // kind). Done last: the passes above know only the general kinds.
  for (Op& op : pr.ops) {
    if (plain || op.kind != kOpMarkGroup) continue;
    const OpKind run = GroupWithoutLine(op.run);
    const OpKind line = static_cast<OpKind>(op.run - run);
    auto constant = [](const int32_t& field) {
      return static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(&field)));
    };
    if (IsStoreBinary(run) && !(op.constants & 1)) {
      const OpKind first = (op.constants & 2) ? kOpStoreAddVC : kOpStoreAddVV;
      op.run = static_cast<OpKind>(first + (run - kOpStoreAdd) + line);
    } else if (IsArithTest(run) && !(op.constants & (1 | 4))) {
      // A variable's result compared with a variable (`own > enemy * 2`,
      // `own + ally > enemy`): both read without a select.
      op.run = static_cast<OpKind>(kOpArithTestAddV + (run - kOpArithTestAdd) + line);
    } else if (IsArithTest(run) && op.constants == (2 | 4)) {
      const ConstRange r = RangeOfCompare(op.mask[0], constant(op.c));
      if (r.empty) continue;
      op.c = static_cast<int32_t>(r.lo);
      op.d = static_cast<int32_t>(r.width);
      op.run = static_cast<OpKind>(kOpArithTestAddK + (run - kOpArithTestAdd) + line);
    } else if (run >= kOpJoinAnd && run <= kOpJoinXor && op.constants == (2 | 8)) {
      const ConstRange first = RangeOfCompare(op.mask[0], constant(op.b));
      const ConstRange second = RangeOfCompare(op.mask[1], constant(op.d));
      if (first.empty || second.empty) continue;
      op.b = static_cast<int32_t>(first.lo);
      op.d = static_cast<int32_t>(second.lo);
      op.magic = first.width | (uint64_t{second.width} << 32);
      op.run = static_cast<OpKind>(kOpJoinAndK + (run - kOpJoinAnd) + line);
    }
  }
  // The arguments of a native call enter the call without its check.
  for (size_t j = 0; !pr.callArgs.empty() && j < pr.ops.size(); ++j) {
    Op& op = pr.ops[j];
    if (op.kind == kOpMarkGroup && GroupWithoutLine(op.run) == kOpCallArgs) op.fit = op.count + 1u;
  }
  // Straight runs of groups that keep SP where it is (statements and tests
  // with their jumps) are checked once, on entry: a group that goes on
  // straight (a statement after its step, a test when it lets the run go
  // on, a guarded test always) to a later group of the kind, or to a
  // `return` that ends the run, adds that group's instructions to its own,
  // narrows its window to the stretch they share, and enters the later
  // group without its check. A test does the same for the later group its
  // jump leads to (its budget then the longer way's). Every other way into
  // a group checks. A run's budget is kept short (kMaxStraightRun
  // instructions), so that near a slice's end only so many are stepped.
  if (fusion) {
    constexpr uint32_t kMaxStraightRun = 64;
    const size_t n = pr.ops.size();
    auto keepsSP = [&](const Op& op) {
      if (op.kind != kOpMarkGroup) return false;
      const OpKind r = GroupWithoutLine(op.run);
      return IsCompareGroup(r) || (r >= kOpJoinAnd && r <= kOpJoinXor) || IsArithTest(r) || r == kOpArithTest2 ||
             IsStatementGroup(r) ||
             IsStoreBinary(r) || (r >= kOpJoinAndK && r <= kOpArithTestModV) || IsPointStore(r) || IsStoreTree(r) ||
             r == kOpStorePointLong ||
             r == kOpPointJumpEq || r == kOpPointJumpNe || r == kOpBoolJump || r == kOpBoolStore || r == kOpBoolJumpX ||
             r == kOpBoolStoreX || IsStrGroup(r);
    };
    // A `return` that ends the run (its drops and the end in the group)
    // goes on to nothing, but may be entered so too.
    auto endsRun = [&](const Op& op) {
      if (op.kind != kOpMarkGroup) return false;
      const OpKind r = GroupWithoutLine(op.run);
      return r == kOpStoreRefEnd || (r >= kOpStoreRefTreeEndL2 && r <= kOpStoreRefTreeEndB3);
    };
    // Tests whose failed compare jumps to their target (DM_TEST_END).
    auto jumps = [&](const Op& op) {
      const OpKind r = GroupWithoutLine(op.run);
      return IsCompareGroup(r) || (r >= kOpJoinAnd && r <= kOpJoinXor) || IsArithTest(r) || r == kOpArithTest2 ||
             (r >= kOpJoinAndK && r <= kOpArithTestModV) || r == kOpPointJumpEq || r == kOpPointJumpNe ||
             r == kOpBoolJump || r == kOpBoolJumpX;
    };
    auto straightOn = [&](size_t j) {
      const Op& op = pr.ops[j];
      return static_cast<int64_t>(j) + (op.guard ? op.target : op.step);
    };
    // The later group at `next` when the group at j (of `own` instructions)
    // may enter it without its check: the window they share in *lo, *span.
    auto laterGroup = [&](size_t j, int64_t next, uint32_t own, int32_t* lo, uint32_t* span) -> const Op* {
      if (next <= static_cast<int64_t>(j) || next >= static_cast<int64_t>(n)) return nullptr;
      const Op& op = pr.ops[j];
      const Op& to = pr.ops[static_cast<size_t>(next)];
      if (!(keepsSP(to) || endsRun(to)) || own + to.fit > kMaxStraightRun) return nullptr;
      return MeetWindows(op.lo, op.span, to.lo, to.span, lo, span) ? &to : nullptr;
    };
    for (size_t j = n; j-- > 0;) {
      Op& op = pr.ops[j];
      if (!keepsSP(op)) continue;
      const uint32_t own = op.fit;
      int32_t lo = 0;
      uint32_t span = 0;
      if (const Op* to = laterGroup(j, straightOn(j), own, &lo, &span)) {
        op.lo = lo;
        op.span = span;
        op.fit = own + to->fit;
        op.onLabel = kFastLabelAt;
      }
      // A test's jump the same way: its budget covers the longer of the
      // two ways on, its window both.
      if (op.guard || !jumps(op)) continue;
      if (const Op* to = laterGroup(j, static_cast<int64_t>(j) + op.target, own, &lo, &span)) {
        op.lo = lo;
        op.span = span;
        op.fit = std::max(op.fit, own + to->fit);
        op.offLabel = kFastLabelAt;
      }
    }
    // A block goes on the same way to the group its `next` move enters
    // (the statement after a loop's test, say), unless it leads back to
    // itself.
    for (size_t j = 0; j < n; ++j) {
      const Op& op = pr.ops[j];
      if (op.kind != kOpMarkBlock) continue;
      Block& bk = pr.blocks[static_cast<size_t>(op.block - pr.blocks.data())];
      const int64_t next = static_cast<int64_t>(j) + bk.next;
      if (bk.next == 0 || next < 0 || next >= static_cast<int64_t>(n)) continue;
      const Op& to = pr.ops[static_cast<size_t>(next)];
      if (!keepsSP(to) || bk.count + to.fit > kMaxStraightRun) continue;
      if (!MeetWindows(bk.lo, bk.span, to.lo, to.span, &bk.lo, &bk.span)) continue;
      bk.fit += to.fit;
      bk.onMove = bk.next;
    }
    for (Op& op : pr.ops) op.fastOK = keepsSP(op) || endsRun(op) ? 1 : 0;
  }
  // The ops the moves lead to, as addresses: the run loop's next op is
  // then one load away, with no addition after it. A block's moves are its
  // op's own, as a test's are (`step` on a met compare or without one,
  // entered at `onLabel`; `target` on a failed one), so that the run loop
  // finds the next op without first reading the block. (The ops never move
  // once made; a move that leaves the code's ops is never taken.)
  Op* const firstOp = pr.ops.data();
  const int64_t opCount = static_cast<int64_t>(pr.ops.size());
  for (int64_t j = 0; j < opCount; ++j) {
    Op& op = firstOp[j];
    if (op.kind == kOpMarkBlock) {
      const Block& bk = *op.block;
      op.step = bk.next;
      op.target = bk.other;
      op.onLabel = bk.onMove != 1 && bk.onMove == bk.next ? kFastLabelAt : kHandlerAt;  // 1: goes on to none
    }
    const int64_t step = j + op.step, target = j + op.target;
    op.stepTo = step >= 0 && step < opCount ? firstOp + step : nullptr;
    // A str constant's target is its text's length.
    op.targetTo = op.run != kOpConsStrConst && target >= 0 && target < opCount ? firstOp + target : nullptr;
  }
  Op& last = pr.ops.back();
  last.at = size;
  last.kind = last.run = kOpEndOfCode;
  pr.threaded = false;
}

// Value groups over the single ops (each op's `kind` kOpMark means it is
// still a single instruction of its own): int operands and operators,
// compares with their conditional jump, bool joins with theirs, stores
// through a reference variable, int and point statements and point
// compares. A group replaces its first op; the ops it covers stay for jumps
// that land on them. Its operands are `a` and `b` (and `c`, `d`), each a
// variable's offset or a constant (Op::constants); a field of a point
// variable (its copy and the field's native, two instructions) is an int
// operand too, the field's own offset, which its copy pushes as the whole
// point (Op::peak).
void ScriptInterpreter::FormValueGroups(Prepared& pr) {
  std::vector<Op>& ops = pr.ops;
  const size_t n = ops.size();
  const int32_t stackSize = pr.header.stackSize;
  auto single = [&](size_t j, OpKind run) { return j < n && ops[j].kind == kOpMark && ops[j].run == run; };
  auto binary = [&](size_t j) { return j < n && ops[j].kind == kOpMark ? BinaryIndex(ops[j].run) : -1; };
  // An int operand at j: `length` instructions (0: none), `peak` the bytes
  // they push at most.
  struct Operand {
    uint32_t length = 0;
    int32_t field = 0;
    bool constant = false;
    int32_t peak = 4;
  };
  auto operand = [&](size_t j) {
    Operand o;
    if (single(j, kOpConsIntVar) || single(j, kOpConsIntConst)) {
      o.length = 1;
      o.field = ops[j].a;
      o.constant = ops[j].run == kOpConsIntConst;
      if (o.constant && single(j + 1, kOpIntNeg)) {  // a negative constant: its magnitude negated
        o.length = 2;
        o.field = static_cast<int32_t>(0u - static_cast<uint32_t>(o.field));
      }
    } else if (single(j, kOpConsPointVar) && (single(j + 1, kOpPointX) || single(j + 1, kOpPointY))) {
      o.length = 2;
      o.field = ops[j].a + (ops[j + 1].run == kOpPointY ? 4 : 0);
      o.peak = 8;
    }
    return o;
  };
  // A point variable's copy at j: its offset, or -1.
  auto pointVar = [&](size_t j) { return single(j, kOpConsPointVar) ? ops[j].a : -1; };
  // A store through PUSH_A at j resolves into the stack (the variable lies
  // inside it) and is fused only then; others are stepped, as the native
  // refuses them.
  auto storesTo = [&](size_t j, int32_t size) {
    return pr.ownReferences && single(j, kOpPushA) && ops[j].a >= 0 && ops[j].a <= stackSize - size;
  };
  // x = e of two or three int operators over operands, in the four shapes
  // the compiler writes them (postfix): L2 a b op c op, R2 a b c op op,
  // L3 a b op c op d op, M3 a b c op d op op; `operands` in the order they
  // are pushed, `opers` in the order they apply.
  struct Tree {
    OpKind run = 0;
    Operand operands[4];
    uint8_t opers[3] = {0, 0, 0};
    uint32_t count = 0;
    int32_t peak = 0;
  };
  auto arith = [&](size_t k) { return binary(k) >= 0 && binary(k) < 5; };
  auto tree = [&](size_t j, bool one = false) {
    Tree t;
    size_t k = j + 1;
    Operand o[4];
    for (int i = 0; i < 2; ++i) {
      o[i] = operand(k);
      if (!o[i].length) return t;
      k += o[i].length;
    }
    const int32_t ref = static_cast<int32_t>(kScriptRefSize);
    if (one && arith(k) && single(k + 1, kOpIntAssign)) {
      // a op b alone, valued as (a op b) + 0
      t.run = kOpStoreTreeL2;
      t.opers[0] = static_cast<uint8_t>(binary(k));
      t.opers[1] = 0;
      o[2].constant = true;
      o[2].field = 0;
      o[2].length = 0;
      t.peak = std::max({ref + o[0].peak, ref + 4 + o[1].peak});
      for (int i = 0; i < 4; ++i) t.operands[i] = o[i];
      t.count = static_cast<uint32_t>(k + 2 - j);
      return t;
    }
    if (arith(k)) {  // a op b, then op c (L2), op c op d (L3) or (c op d) op (B3)
      const uint8_t first = static_cast<uint8_t>(binary(k++));
      o[2] = operand(k);
      if (!o[2].length) return t;
      if (!arith(k + o[2].length)) {
        o[3] = operand(k + o[2].length);
        const size_t inner = k + o[2].length + o[3].length;
        if (!o[3].length || !arith(inner) || !arith(inner + 1) || !single(inner + 2, kOpIntAssign)) return t;
        t.run = kOpStoreTreeB3;
        t.opers[0] = first;
        t.opers[1] = static_cast<uint8_t>(binary(inner));
        t.opers[2] = static_cast<uint8_t>(binary(inner + 1));
        t.peak = std::max({ref + o[0].peak, ref + 4 + o[1].peak, ref + 4 + o[2].peak, ref + 8 + o[3].peak});
        k = inner + 2;
        for (int i = 0; i < 4; ++i) t.operands[i] = o[i];
        t.count = static_cast<uint32_t>(k + 1 - j);
        return t;
      }
      k += o[2].length;
      const uint8_t second = static_cast<uint8_t>(binary(k++));
      if (single(k, kOpIntAssign)) {
        t.run = kOpStoreTreeL2;
        t.opers[0] = first;
        t.opers[1] = second;
        t.peak = std::max({ref + o[0].peak, ref + 4 + o[1].peak, ref + 4 + o[2].peak});
      } else {
        o[3] = operand(k);
        if (!o[3].length || !arith(k + o[3].length) || !single(k + o[3].length + 1, kOpIntAssign)) return t;
        k += o[3].length;
        t.run = kOpStoreTreeL3;
        t.opers[0] = first;
        t.opers[1] = second;
        t.opers[2] = static_cast<uint8_t>(binary(k++));
        t.peak = std::max({ref + o[0].peak, ref + 4 + o[1].peak, ref + 4 + o[2].peak, ref + 4 + o[3].peak});
      }
    } else {  // a (b op c) op (R2) or a ((b op c) op d) op (M3)
      o[2] = operand(k);
      if (!o[2].length || !arith(k + o[2].length)) return t;
      k += o[2].length;
      const uint8_t inner = static_cast<uint8_t>(binary(k++));
      if (arith(k) && single(k + 1, kOpIntAssign)) {
        t.run = kOpStoreTreeR2;
        t.opers[0] = inner;
        t.opers[1] = static_cast<uint8_t>(binary(k++));
        t.peak = std::max({ref + o[0].peak, ref + 4 + o[1].peak, ref + 8 + o[2].peak});
      } else {
        o[3] = operand(k);
        if (!o[3].length || !arith(k + o[3].length) || !arith(k + o[3].length + 1) ||
            !single(k + o[3].length + 2, kOpIntAssign)) {
          return t;
        }
        k += o[3].length;
        t.run = kOpStoreTreeM3;
        t.opers[0] = inner;
        t.opers[1] = static_cast<uint8_t>(binary(k++));
        t.opers[2] = static_cast<uint8_t>(binary(k++));
        t.peak = std::max({ref + o[0].peak, ref + 4 + o[1].peak, ref + 8 + o[2].peak, ref + 8 + o[3].peak});
      }
    }
    for (int i = 0; i < 4; ++i) t.operands[i] = o[i];
    t.count = static_cast<uint32_t>(k + 1 - j);
    return t;
  };
  // The program of int operands and operators from k on (postfix, as the
  // compiler writes them) that leaves `values` values (1 or 2) on the
  // stack after the reference pushed at k - 1: the operators it holds
  // (-1: none such), in *end the first instruction after it and in `peak`
  // the bytes its steps push at most. An operator right after a leaf takes
  // that leaf as its right operand.
  auto longProgram = [&](size_t k, int32_t values, LongStatement* program, int32_t* peak, size_t* end) -> int {
    const int32_t ref = static_cast<int32_t>(kScriptRefSize);
    constexpr uint32_t kEntries = sizeof program->entries / sizeof program->entries[0];
    LongStatement ls;
    int32_t depth = 0;  // values pushed after the reference
    int operators = 0;
    int32_t most = 0;
    bool leafLast = false;  // the last entry pushes a leaf
    while (k < n) {
      const Operand o = operand(k);
      if (o.length) {
        // Room for this entry and the end, and for the value on the
        // evaluator's stack (kMaxLongOperators + 1).
        if (ls.count + 2 > kEntries || depth > kMaxLongOperators) return -1;
        LongEntry& e = ls.entries[ls.count++];
        e.code = o.constant ? kLongPushConst : kLongPushVar;
        e.at = o.constant ? 0 : o.field;
        e.value = o.constant ? static_cast<uint32_t>(o.field) : 0u;
        most = std::max(most, ref + 4 * depth + o.peak);
        ++depth;
        k += o.length;
        leafLast = true;
      } else if (arith(k)) {
        if (depth < 2 || operators == kMaxLongOperators) return -1;
        const int oper = binary(k);
        LongEntry* e = &ls.entries[ls.count - 1];
        if (leafLast) {  // the leaf just pushed is the right operand
          e->code = static_cast<uint8_t>(kLongApply + 3 * oper + (e->code == kLongPushConst ? 1 : 0));
          if (oper >= 3 && e->code == kLongApply + 3 * oper + 1) e->magic = DivisionMagic(static_cast<int32_t>(e->value));
        } else {
          if (ls.count + 2 > kEntries) return -1;
          e = &ls.entries[ls.count++];
          e->code = static_cast<uint8_t>(kLongApply + 3 * oper + 2);
        }
        --depth;
        ++operators;
        ++k;
        leafLast = false;
      } else {
        break;
      }
    }
    if (depth != values) return -1;
    ls.entries[ls.count].code = values == 2 ? kLongEndPair : kLongEnd;
    *program = ls;
    *peak = most;
    *end = k;
    return operators;
  };
  // x = e of four to twelve int operators over operands at j (PUSH_A or a
  // reference value group): its program in `program`, the instructions it
  // covers (0: none) and in `peak` the bytes its steps push at most.
  auto longStatement = [&](size_t j, LongStatement* program, int32_t* peak) -> uint32_t {
    size_t k = 0;
    if (longProgram(j + 1, 1, program, peak, &k) < 4 || !single(k, kOpIntAssign)) return 0;
    return static_cast<uint32_t>(k + 1 - j);
  };
  // Whether PUSH_A at j starts x = Point(a, b).Len().
  auto LenStatement = [&](size_t j) {
    const Operand v = operand(j + 1);
    const Operand w = v.length ? operand(j + 1 + v.length) : Operand();
    const size_t k = j + 1 + v.length + w.length;
    return w.length && single(k, kOpMakePoint) && single(k + 1, kOpPointLen) && single(k + 2, kOpIntAssign);
  };
  // Whether PUSH_A at j starts x = a, x = a op b or x += a / x -= a.
  auto IntStatement = [&](size_t j) {
    const Operand v = operand(j + 1);
    if (!v.length) return false;
    const size_t k = j + 1 + v.length;
    const Operand w = operand(k);
    const bool modify = (single(k, kOpIntAddAssign) || single(k, kOpIntSubAssign)) && single(k + 1, kOpDropInt);
    const bool binaryStore =
        w.length && binary(k + w.length) >= 0 && binary(k + w.length) < 5 && single(k + w.length + 1, kOpIntAssign);
    return single(k, kOpIntAssign) || modify || binaryStore;
  };
  uint8_t constants = 0;
  // A constant is kept in its stack layout, so that the run loop loads it
  // as it loads a variable.
  auto take = [&](int32_t* to, int i, const Operand& from) {
    *to = from.field;
    if (from.constant) {
      PutLE32(reinterpret_cast<uint8_t*>(to), static_cast<uint32_t>(from.field));
      constants = static_cast<uint8_t>(constants | (1 << i));
    }
  };
  // The op becomes the group `run` of the expression tree: the stored-to
  // variable (or reference) as `dst`, the operands in a to d.
  auto groupTree = [&](Op& op, const Tree& tr, OpKind run) {
    constants = 0;
    op.dst = op.a;
    take(&op.a, 0, tr.operands[0]);
    take(&op.b, 1, tr.operands[1]);
    take(&op.c, 2, tr.operands[2]);
    if (tr.operands[3].length) {
      take(&op.d, 3, tr.operands[3]);
    } else {
      op.d = 0;
    }
    std::copy(tr.opers, tr.opers + 3, op.opers);
    op.run = run;
    op.kind = kOpMarkGroup;
    op.count = static_cast<uint8_t>(tr.count);
    op.target = 0;
    op.constants = constants;
    op.negate = 0;
    op.peak = static_cast<uint8_t>(tr.peak);
  };
  // The op becomes the group `run` of a long program (StoreLong,
  // StorePointLong) stored into the variable PUSH_A at the op names.
  auto groupLong = [&](Op& op, const LongStatement& program, OpKind run, uint32_t count, int32_t programPeak) {
    op.dst = op.a;
    op.b = static_cast<int32_t>(pr.longs.size());
    pr.longs.push_back(program);
    op.run = run;
    op.kind = kOpMarkGroup;
    op.count = static_cast<uint8_t>(count);
    op.target = 0;
    op.constants = 0;
    op.negate = 0;
    op.peak = static_cast<uint8_t>(programPeak);
  };
  // (a op b) cmp (c op d) of + - * and its jump, from the operands o1 and
  // o2 at j: the index of the second operator, else 0.
  auto twoSided = [&](size_t j, const Operand& o1, const Operand& o2) -> size_t {
    if (!o1.length || !o2.length) return 0;
    const size_t j3 = j + o1.length + o2.length;
    if (!IsPlainArith(binary(j3))) return 0;
    const Operand c = operand(j3 + 1);
    const Operand d = c.length ? operand(j3 + 1 + c.length) : Operand();
    if (!d.length) return 0;
    const size_t k2 = j3 + 1 + c.length + d.length;
    return IsPlainArith(binary(k2)) && binary(k2 + 1) >= 5 && single(k2 + 2, kOpJFalseBool) ? k2 : 0;
  };
  for (size_t j = 0; j < n; ++j) {
    Op& op = ops[j];
    // x = e of two or three operators, where a byte pattern found only the
    // reference and the first operand (a reference value group).
    const bool refValue = op.kind == kOpMarkGroup && (op.run == kOpRefV || op.run == kOpRefC);
    if ((op.kind == kOpMark || refValue) && pr.ownReferences && (single(j, kOpPushA) || refValue) && op.a >= 0 &&
        op.a <= stackSize - 4) {
      const Tree t = tree(j);
      if (t.run) {
        groupTree(op, t, t.run);
        continue;
      }
      LongStatement program;
      int32_t longPeak = 0;
      if (const uint32_t count = longStatement(j, &program, &longPeak)) {
        groupLong(op, program, kOpStoreLong, count, longPeak);
        continue;
      }
    }
    // v = Point(e1, e2) of int expressions, one of an operator at least
    // (two operands alone are StorePoint's): one program leaves both.
    if ((op.kind == kOpMark || refValue) && pr.ownReferences && (single(j, kOpPushA) || refValue) && op.a >= 0 &&
        op.a <= stackSize - 8) {
      LongStatement program;
      int32_t programPeak = 0;
      size_t end = 0;
      if (longProgram(j + 1, 2, &program, &programPeak, &end) >= 1 && single(end, kOpMakePoint) &&
          single(end + 1, kOpPointAssign)) {
        groupLong(op, program, kOpStorePointLong, static_cast<uint32_t>(end + 2 - j), programPeak);
        continue;
      }
    }
    // The same expressions stored through a reference variable's copy:
    // `return e;` where the return slot is a reference (the result cell of
    // a decision script's run). The reference is resolved as the
    // assignment resolves it; `dst` is the reference variable.
    if (single(j, kOpConsRef)) {
      const Tree t = tree(j, true);
      if (t.run) {
        groupTree(op, t, static_cast<OpKind>(kOpStoreRefTreeL2 + (t.run - kOpStoreTreeL2)));
        continue;
      }
    }
    if (op.kind != kOpMark) continue;
    int32_t a = 0, b = 0;
    constants = 0;
    OpKind run = 0;
    int32_t target = 0;
    int32_t peak = 0;
    uint8_t negate = 0;
    uint32_t count = 0;
    const Operand o1 = operand(j);
    const size_t j2 = j + o1.length;
    const Operand o2 = o1.length ? operand(j2) : Operand();
    const size_t j3 = j2 + o2.length;  // after two operands
    const Operand o3 = o2.length ? operand(j3) : Operand();
    // Two compares of operands joined: o1 o2 cmp o3' o4' cmp join JFALSE.
    const Operand c1 = o2.length && binary(j3) >= 5 ? operand(j3 + 1) : Operand();
    const Operand c2 = c1.length ? operand(j3 + 1 + c1.length) : Operand();
    const size_t jc = j3 + 1 + c1.length + c2.length;  // the second compare
    const int join = c2.length && binary(jc) >= 5 && jc + 1 < n && ops[jc + 1].kind == kOpMark
                         ? ops[jc + 1].run - kOpBoolAnd
                         : -1;
    if (join >= 0 && join <= 2 && single(jc + 2, kOpJFalseBool)) {
      take(&a, 0, o1);
      take(&b, 1, o2);
      take(&op.c, 2, c1);
      take(&op.d, 3, c2);
      op.mask[0] = kCompareMask[binary(j3) - 5];
      op.mask[1] = kCompareMask[binary(jc) - 5];
      run = static_cast<OpKind>(kOpJoinAnd + join);
      count = static_cast<uint32_t>(jc + 3 - j);
      target = static_cast<int32_t>(jc + 2 - j) + ops[jc + 2].target;
      peak = std::max({o1.peak, 4 + o2.peak, 1 + c1.peak, 5 + c2.peak});
    } else if (const size_t k2 = twoSided(j, o1, o2)) {
      // (a op b) cmp (c op d) of + - *: o1 o2 op o3 o4 op cmp JFALSE.
      const Operand c3 = operand(j3 + 1);
      const Operand c4 = operand(j3 + 1 + c3.length);
      take(&a, 0, o1);
      take(&b, 1, o2);
      take(&op.c, 2, c3);
      take(&op.d, 3, c4);
      op.opers[0] = static_cast<uint8_t>(binary(j3));
      op.opers[1] = static_cast<uint8_t>(binary(k2));
      op.mask[0] = kCompareMask[binary(k2 + 1) - 5];
      run = kOpArithTest2;
      count = static_cast<uint32_t>(k2 + 3 - j);
      target = static_cast<int32_t>(k2 + 2 - j) + ops[k2 + 2].target;
      peak = std::max({o1.peak, 4 + o2.peak, 4 + c3.peak, 8 + c4.peak});
    } else if (o2.length && binary(j3) >= 0 && binary(j3) < 5 && operand(j3 + 1).length &&
               binary(j3 + 1 + operand(j3 + 1).length) >= 5 &&
               single(j3 + 2 + operand(j3 + 1).length, kOpJFalseBool)) {
      // (a op b) cmp c
      const Operand c = operand(j3 + 1);
      const size_t cmp = j3 + 1 + c.length;
      take(&a, 0, o1);
      take(&b, 1, o2);
      take(&op.c, 2, c);
      op.mask[0] = kCompareMask[binary(cmp) - 5];
      op.mask[1] = 0;
      run = static_cast<OpKind>(kOpArithTestAdd + binary(j3));
      count = static_cast<uint32_t>(cmp + 2 - j);
      target = static_cast<int32_t>(cmp + 1 - j) + ops[cmp + 1].target;
      peak = std::max({o1.peak, 4 + o2.peak, 4 + c.peak});
    } else if (o3.length && binary(j3 + o3.length) >= 0 && binary(j3 + o3.length) < 5 &&
               binary(j3 + o3.length + 1) >= 5 && single(j3 + o3.length + 2, kOpJFalseBool)) {
      // a cmp (b op c), held as (b op c) against a: the outcomes mirrored
      // (less and greater change places).
      const size_t cmp = j3 + o3.length + 1;
      take(&a, 0, o2);
      take(&b, 1, o3);
      take(&op.c, 2, o1);
      const uint8_t m = kCompareMask[binary(cmp) - 5];
      op.mask[0] = static_cast<uint8_t>(((m & 1) << 2) | (m & 2) | ((m & 4) >> 2));
      op.mask[1] = 1;
      run = static_cast<OpKind>(kOpArithTestAdd + binary(cmp - 1));
      count = static_cast<uint32_t>(cmp + 2 - j);
      target = static_cast<int32_t>(cmp + 1 - j) + ops[cmp + 1].target;
      peak = std::max({o1.peak, 4 + o2.peak, 8 + o3.peak});
    } else if (o2.length && !o1.constant && binary(j3) >= 5 && single(j3 + 1, kOpJFalseBool)) {
      // A compare of an operand that is no plain variable (a point field)
      // with another, and its jump (plain variables are found as byte
      // patterns): a compare group of the first operand's offset. Its
      // constant is kept as a plain int, as those groups keep it.
      a = o1.field;
      b = o2.field;
      run = static_cast<OpKind>((o2.constant ? kOpCmpEqC : kOpCmpEqV) + (binary(j3) - 5));
      count = static_cast<uint32_t>(j3 + 2 - j);
      target = static_cast<int32_t>(j3 + 1 - j) + ops[j3 + 1].target;
      peak = std::max(o1.peak, 4 + o2.peak);
    } else if (o2.length && binary(j3) >= 0) {
      take(&a, 0, o1);
      take(&b, 1, o2);
      run = static_cast<OpKind>(kOpPushAdd + binary(j3));
      count = static_cast<uint32_t>(j3 + 1 - j);
      peak = std::max(o1.peak, 4 + o2.peak);
    } else if (o1.length && binary(j2) >= 5 && single(j2 + 1, kOpJFalseBool)) {
      take(&b, 1, o1);
      run = static_cast<OpKind>(kOpTopJumpEq + binary(j2) - 5);
      count = static_cast<uint32_t>(j2 + 2 - j);
      target = static_cast<int32_t>(j2 + 1 - j) + ops[j2 + 1].target;
      peak = o1.peak;
    } else if (o1.length && binary(j2) >= 0 && binary(j2) < 5 && single(j2 + 1, kOpIntAssign)) {
      take(&b, 1, o1);
      run = static_cast<OpKind>(kOpTopStoreAdd + binary(j2));
      count = static_cast<uint32_t>(j2 + 2 - j);
      peak = o1.peak;
    } else if (o1.length && binary(j2) >= 0) {
      take(&b, 1, o1);
      run = static_cast<OpKind>(kOpTopAdd + binary(j2));
      count = static_cast<uint32_t>(j2 + 1 - j);
      peak = o1.peak;
    } else if (o1.length && single(j2, kOpIntNeg)) {
      take(&b, 1, o1);
      run = kOpPushNeg;
      count = static_cast<uint32_t>(j2 + 1 - j);
      peak = o1.peak;
    } else if (o1.length == 2 && o1.constant) {
      b = ops[j].a;  // a negative constant alone: its magnitude pushed negated
      PutLE32(reinterpret_cast<uint8_t*>(&b), static_cast<uint32_t>(ops[j].a));
      constants = 2;
      run = kOpPushNeg;
      count = 2;
      peak = 4;
    } else if (o1.length == 2) {
      a = o1.field;
      run = kOpPushField;
      count = 2;
      peak = 8;
    } else if ((op.run == kOpBoolAnd || op.run == kOpBoolOr || op.run == kOpBoolXor) &&
               single(j + 1, kOpJFalseBool)) {
      run = static_cast<OpKind>(kOpJumpAnd + (op.run - kOpBoolAnd));
      count = 2;
      target = 1 + ops[j + 1].target;
    } else if (op.run == kOpConsRef && operand(j + 1).length && single(j + 1 + operand(j + 1).length, kOpIntAssign)) {
      const Operand v = operand(j + 1);
      a = op.a;  // the reference variable
      take(&b, 1, v);
      run = kOpStoreRef;
      count = 2 + v.length;
      peak = static_cast<int32_t>(kScriptRefSize) + v.peak;
    } else if (storesTo(j, 4) && LenStatement(j)) {
      // x = Point(a, b).Len()
      const Operand v = operand(j + 1), w = operand(j + 1 + v.length);
      op.dst = op.a;
      take(&a, 0, v);
      take(&b, 1, w);
      run = kOpStoreLen;
      count = 1 + v.length + w.length + 3;
      peak = std::max(static_cast<int32_t>(kScriptRefSize) + v.peak, static_cast<int32_t>(kScriptRefSize) + 4 + w.peak);
    } else if (storesTo(j, 4) && IntStatement(j)) {
      // x = a, x = a op b, x += a and x -= a with an operand that is no
      // plain variable (a point field): the store and modify groups of the
      // byte patterns.
      const Operand v = operand(j + 1);
      const size_t k = j + 1 + v.length;
      const Operand w = operand(k);
      if (single(k, kOpIntAssign)) {
        a = op.a;
        b = v.field;
        run = v.constant ? kOpStoreC : kOpStoreV;
        count = static_cast<uint32_t>(k + 1 - j);
        peak = static_cast<int32_t>(kScriptRefSize) + v.peak;
      } else if ((single(k, kOpIntAddAssign) || single(k, kOpIntSubAssign)) && single(k + 1, kOpDropInt)) {
        const bool add = ops[k].run == kOpIntAddAssign;
        a = op.a;
        b = v.field;
        run = add ? (v.constant ? kOpAddC : kOpAddV) : (v.constant ? kOpSubC : kOpSubV);
        count = static_cast<uint32_t>(k + 2 - j);
        peak = static_cast<int32_t>(kScriptRefSize) + v.peak;
      } else if (w.length && binary(k + w.length) >= 0 && binary(k + w.length) < 5 &&
                 single(k + w.length + 1, kOpIntAssign)) {
        take(&a, 0, v);
        take(&b, 1, w);
        op.c = op.a;
        run = static_cast<OpKind>(kOpStoreAdd + binary(k + w.length));
        count = static_cast<uint32_t>(k + w.length + 2 - j);
        peak = std::max(static_cast<int32_t>(kScriptRefSize) + v.peak,
                        static_cast<int32_t>(kScriptRefSize) + 4 + w.peak);
      }
    } else if (storesTo(j, 8)) {
      // Point statements: v = Point(a, b) of operands (each may be
      // negated), v = u, v = u + w and v = u - w.
      size_t k = j + 1;
      Operand parts[2];
      bool built = true;
      for (int i = 0; i < 2 && built; ++i) {
        parts[i] = operand(k);
        built = parts[i].length != 0;
        k += parts[i].length;
        if (built && single(k, kOpIntNeg)) {
          negate = static_cast<uint8_t>(negate | (1 << i));
          ++k;
        }
      }
      const int32_t u = pointVar(j + 1), w = pointVar(j + 2);
      if (built && single(k, kOpMakePoint) && single(k + 1, kOpPointAssign)) {
        take(&a, 0, parts[0]);
        take(&b, 1, parts[1]);
        op.c = op.a;
        run = kOpStorePoint;
        count = static_cast<uint32_t>(k + 2 - j);
        peak = std::max(static_cast<int32_t>(kScriptRefSize) + parts[0].peak,
                        static_cast<int32_t>(kScriptRefSize) + 4 + parts[1].peak);
      } else if (u >= 0 && single(j + 2, kOpPointAssign)) {
        a = u;
        op.c = op.a;
        run = kOpCopyPoint;
        count = 3;
        peak = static_cast<int32_t>(kScriptRefSize) + 8;
      } else if (u >= 0 && w >= 0 && (single(j + 3, kOpPointAdd) || single(j + 3, kOpPointSub)) &&
                 single(j + 4, kOpPointAssign)) {
        a = u;
        b = w;
        op.c = op.a;
        run = ops[j + 3].run == kOpPointAdd ? kOpStorePointAdd : kOpStorePointSub;
        count = 5;
        peak = static_cast<int32_t>(kScriptRefSize) + 16;
      } else {
        continue;
      }
    } else if (pointVar(j) >= 0 && pointVar(j + 1) >= 0 && (single(j + 2, kOpPointEq) || single(j + 2, kOpPointNe)) &&
               single(j + 3, kOpJFalseBool)) {
      a = pointVar(j);
      b = pointVar(j + 1);
      run = ops[j + 2].run == kOpPointEq ? kOpPointJumpEq : kOpPointJumpNe;
      count = 4;
      target = 3 + ops[j + 3].target;
      peak = 16;
    } else if (op.run == kOpMakePoint && single(j + 1, kOpPointAssign)) {
      run = kOpPointStoreTop;
      count = 2;
    } else if (BinaryIndex(op.run) >= 0 && BinaryIndex(op.run) < 5 && single(j + 1, kOpIntAssign)) {
      run = static_cast<OpKind>(kOpStoreTopAdd + BinaryIndex(op.run));
      count = 2;
    } else {
      continue;
    }
    op.run = run;
    op.kind = kOpMarkGroup;
    op.count = static_cast<uint8_t>(count);
    op.target = target;
    op.a = a;
    op.b = b;
    op.constants = constants;
    op.negate = negate;
    op.peak = static_cast<uint8_t>(peak);
  }
}

// Out of the run loop, so that its registers stay the other groups'.
DM_NOINLINE bool ScriptInterpreter::LongStatementValue(const LongStatement& ls, const uint8_t* base,
                                                       uint32_t* result) {
  // Each entry goes on to the next through a jump of its own, so that the
  // branch predictor learns every statement's order.
  static const void* const kLabels[] = {
      &&L_PushVar, &&L_PushConst, &&L_AddVar, &&L_AddConst, &&L_AddTop, &&L_SubVar, &&L_SubConst, &&L_SubTop,
      &&L_MulVar,  &&L_MulConst,  &&L_MulTop, &&L_DivVar, &&L_DivConst, &&L_DivTop, &&L_ModVar, &&L_ModConst, &&L_ModTop,
      &&L_End, &&L_EndPair};
  static_assert(sizeof kLabels / sizeof kLabels[0] == kLongEndPair + 1, "one label per entry code");
  uint32_t values[kMaxLongOperators + 1];
  uint32_t* top = values;
  const LongEntry* e = ls.entries;
  uint32_t v;
  uint8_t oper;
#define DM_LONG_NEXT() \
  do {                 \
    ++e;               \
    goto* kLabels[e->code]; \
  } while (0)
  goto* kLabels[e->code];
L_PushVar:
  *top++ = Load32(base + e->at);
  DM_LONG_NEXT();
L_PushConst:
  *top++ = e->value;
  DM_LONG_NEXT();
L_AddVar:
  top[-1] += Load32(base + e->at);
  DM_LONG_NEXT();
L_AddConst:
  top[-1] += e->value;
  DM_LONG_NEXT();
L_AddTop:
  --top;
  top[-1] += top[0];
  DM_LONG_NEXT();
L_SubVar:
  top[-1] -= Load32(base + e->at);
  DM_LONG_NEXT();
L_SubConst:
  top[-1] -= e->value;
  DM_LONG_NEXT();
L_SubTop:
  --top;
  top[-1] -= top[0];
  DM_LONG_NEXT();
L_MulVar:
  top[-1] *= Load32(base + e->at);
  DM_LONG_NEXT();
L_MulConst:
  top[-1] *= e->value;
  DM_LONG_NEXT();
L_MulTop:
  --top;
  top[-1] *= top[0];
  DM_LONG_NEXT();
L_DivVar:
  oper = 3;
  v = Load32(base + e->at);
  goto L_Divide;
L_DivConst:
  oper = 3;
  v = e->value;
  goto L_Divide;
L_DivTop:
  oper = 3;
  v = *--top;
  goto L_Divide;
L_ModVar:
  oper = 4;
  v = Load32(base + e->at);
  goto L_Divide;
L_ModConst:
  oper = 4;
  v = e->value;
  goto L_Divide;
L_ModTop:
  oper = 4;
  v = *--top;
L_Divide:
  if (!ApplyIntOperator(oper, top[-1], v, [e]() -> uint64_t { return e->magic; }, &top[-1])) return false;
  DM_LONG_NEXT();
#undef DM_LONG_NEXT
L_End:
  *result = values[0];
  return true;
L_EndPair:
  result[0] = values[0];
  result[1] = values[1];
  return true;
}

namespace {
// How a native call's argument is valued (CallArg::shape): a variable, a
// constant, x op y of two operands, a division or remainder by a constant
// that divides by multiplying, and one by a variable or zero, which steps
// the group when the divisor is zero. The `then` shapes apply a second
// operator to the value just pushed (v) and the leaf z: v + z, v - z, v *
// z, v / z and v % z (by multiplying, or checked for zero), and with z
// pushed first z - v, z / v and z % v (z + v and z * v are v + z and v * z).
enum CallArgShape : uint8_t {
  kArgVar, kArgConst, kArgAdd, kArgSub, kArgMul, kArgDivMagic, kArgModMagic, kArgDiv, kArgMod,
  kArgThenAdd, kArgThenSub, kArgThenMul, kArgThenDivMagic, kArgThenModMagic, kArgThenDiv, kArgThenMod,
  kArgThenSubFrom, kArgThenDivInto, kArgThenModInto, kArgRef, kArgRefValue,
};
}  // namespace

// The int arguments pushed right before a native call (CallArgs): a run of
// pushes of leaves (int variables, int constants, point fields), of one
// int operator over two of them, each a single op or a value group (Push*,
// PushField, PushNeg), and of two operators over three (a Push group and a
// Top group: (x op y) op z; a leaf, a Push group and an operator's op: z op
// (x op y)), ending at a call of a native; at most its last kMaxCallArgs,
// two of them at least of several instructions. A run whose first leaf a
// reference value group pushed after its reference (`s = f(20 + i % 81,
// ...)`) starts at that group: the group pushes the reference first.
// The group replaces the first push's op (the ops it covers stay, for the
// steps of a group that has no room and for jumps that land on them) and
// covers the pushes only: the call is its own op, entered straight after.
// It pushes each argument as it is valued, so a read of a variable above
// SP finds what the steps find there; only an operand the steps read after
// pushing part of its argument (an operator's second operand, the leaf of
// a second operator, the first operand after a z pushed first) must lie
// below SP. It runs whole when SP lies so and the stack has room for the
// most the pushes would use stepped.
void ScriptInterpreter::FormCallArgGroups(Prepared& pr) {
  std::vector<Op>& ops = pr.ops;
  const size_t n = ops.size();
  const int32_t stackSize = pr.header.stackSize;
  // The argument pushed at j: its instructions (0: none), the bytes they
  // use at most when stepped, how it is valued and, for two operators, the
  // entry of the second (`then`).
  struct Found {
    uint32_t length = 0;
    int32_t peak = 4;
    CallArg arg;
    bool hasThen = false;
    CallArg then;
  };
  auto leaf = [](int32_t field, bool constant, int32_t* at, uint32_t* mask, uint32_t* add) {
    *at = constant ? 0 : field;
    *mask = constant ? 0u : ~0u;
    *add = constant ? static_cast<uint32_t>(field) : 0u;
  };
  // Whether the op at j pushes an argument (found() then says how).
  auto pushes = [&](size_t j) {
    const Op& op = ops[j];
    if (op.kind == kOpMark) return op.run == kOpConsIntVar || op.run == kOpConsIntConst;
    return op.kind == kOpMarkGroup &&
           ((op.run >= kOpPushAdd && op.run <= kOpPushMod) || op.run == kOpPushField || op.run == kOpPushNeg);
  };
  auto pushGroup = [&](size_t j) {
    return j < n && ops[j].kind == kOpMarkGroup && ops[j].run >= kOpPushAdd && ops[j].run <= kOpPushMod;
  };
  auto leafOp = [&](size_t j) {
    return j < n && ops[j].kind == kOpMark && (ops[j].run == kOpConsIntVar || ops[j].run == kOpConsIntConst);
  };
  // A Push group's operator of two operands into `arg`.
  auto pushed = [&](const Op& op, CallArg* arg) {
    // Constants lie in the fields in their stack layout.
    const int32_t a = static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(&op.a)));
    const int32_t b = static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(&op.b)));
    const int oper = op.run - kOpPushAdd;
    leaf(a, (op.constants & 1) != 0, &arg->xAt, &arg->xMask, &arg->xAdd);
    leaf(b, (op.constants & 2) != 0, &arg->yAt, &arg->yMask, &arg->yAdd);
    // A variable divided by a constant divides by multiplying (and reads
    // the variable as a leaf); anything else that divides checks for zero.
    arg->magic = oper >= 3 && (op.constants & 2) && !(op.constants & 1) ? DivisionMagic(b) : 0;
    static constexpr uint8_t kShapes[5] = {kArgAdd, kArgSub, kArgMul, kArgDiv, kArgMod};
    arg->shape = kShapes[oper];
    if (arg->magic) arg->shape = oper == 3 ? kArgDivMagic : kArgModMagic;
  };
  // The second operator `oper` of a value and the leaf z (`field`, a
  // constant when `constant`), z pushed first when `zFirst`.
  auto then = [&](int oper, int32_t field, bool constant, bool zFirst, CallArg* arg) {
    leaf(field, constant, &arg->xAt, &arg->xMask, &arg->xAdd);
    arg->magic = !zFirst && oper >= 3 && constant ? DivisionMagic(field) : 0;
    static constexpr uint8_t kAfter[5] = {kArgThenAdd, kArgThenSub, kArgThenMul, kArgThenDiv, kArgThenMod};
    static constexpr uint8_t kBefore[5] = {kArgThenAdd, kArgThenSubFrom, kArgThenMul, kArgThenDivInto,
                                           kArgThenModInto};
    arg->shape = zFirst ? kBefore[oper] : kAfter[oper];
    if (arg->magic) arg->shape = oper == 3 ? kArgThenDivMagic : kArgThenModMagic;
  };
  auto found = [&](size_t j) {
    Found f;
    const Op& op = ops[j];
    CallArg& arg = f.arg;
    // (x op y) op z: a Push group and a Top group.
    if (pushGroup(j)) {
      const size_t t = j + op.count;
      if (t < n && ops[t].kind == kOpMarkGroup && ops[t].run >= kOpTopAdd && ops[t].run <= kOpTopMod) {
        pushed(op, &arg);
        const Op& top = ops[t];
        then(top.run - kOpTopAdd, static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(&top.b))),
             (top.constants & 2) != 0, false, &f.then);
        f.hasThen = true;
        f.length = op.count + top.count;
        f.peak = std::max<int32_t>({op.peak, 8, 4 + top.peak});
        return f;
      }
    }
    // z op (x op y): a leaf, a Push group and an operator.
    if (leafOp(j) && pushGroup(j + 1)) {
      const size_t k = j + 1 + ops[j + 1].count;
      const int oper = k < n && ops[k].kind == kOpMark ? BinaryIndex(ops[k].run) : -1;
      if (oper >= 0 && oper < 5) {
        pushed(ops[j + 1], &arg);
        then(oper, op.a, op.run == kOpConsIntConst, true, &f.then);
        f.hasThen = true;
        f.length = static_cast<uint32_t>(k + 1 - j);
        f.peak = std::max<int32_t>(4 + ops[j + 1].peak, 12);
        return f;
      }
    }
    if (leafOp(j)) {
      f.length = 1;
      arg.shape = op.run == kOpConsIntConst ? kArgConst : kArgVar;
      leaf(op.a, op.run == kOpConsIntConst, &arg.xAt, &arg.xMask, &arg.xAdd);
      return f;
    }
    if (op.kind != kOpMarkGroup) return f;
    const int32_t b = static_cast<int32_t>(GetLE32(reinterpret_cast<const uint8_t*>(&op.b)));
    if (op.run >= kOpPushAdd && op.run <= kOpPushMod) {
      pushed(op, &arg);
      f.peak = std::max<int32_t>(op.peak, 8);
    } else if (op.run == kOpPushField) {
      arg.shape = kArgVar;
      leaf(op.a, false, &arg.xAt, &arg.xMask, &arg.xAdd);
      f.peak = 8;
    } else if (op.run == kOpPushNeg) {
      arg.shape = kArgSub;  // 0 - b
      leaf(0, true, &arg.xAt, &arg.xMask, &arg.xAdd);
      leaf(b, (op.constants & 2) != 0, &arg.yAt, &arg.yMask, &arg.yAdd);
      f.peak = std::max<int32_t>(op.peak, 4);
    } else {
      return f;
    }
    f.length = op.count;
    return f;
  };
  // The run's last kMaxCallArgs arguments, by their number in the run
  // modulo kMaxCallArgs (a run may be longer), with their op indexes.
  Found last[kMaxCallArgs];
  size_t lastAt[kMaxCallArgs];
  for (size_t j = 0; j < n; ++j) {
    // A reference value group whose leaf starts an argument of two
    // operators: its reference, then a run from its leaf. (A leaf alone
    // costs the group about what the reference value group costs.)
    const bool refGroup = ops[j].kind == kOpMarkGroup && (ops[j].run == kOpRefC || ops[j].run == kOpRefV) &&
                          ops[j].count == 2 && j + 1 < n;
    const bool lead = refGroup && pushes(j + 1) && found(j + 1).length > 1;
    // A reference value group whose value is the left operand of an int
    // operator applied to a call's result (`x = y + f(...)`): its reference
    // and value, then the run of the call's arguments after it.
    const bool leadValue = refGroup && !lead && j + 2 < n && pushes(j + 2);
    size_t count = 0, k = lead ? j + 1 : leadValue ? j + 2 : j;
    while (k < n && pushes(k)) {
      const Found f = found(k);
      last[count % kMaxCallArgs] = f;
      lastAt[count % kMaxCallArgs] = k;
      ++count;
      k += f.length;
    }
    if (!count) {
      // Another group: its inner ops start no run of their own.
      if (ops[j].kind == kOpMarkGroup) j += ops[j].count - 1;
      continue;
    }
    const bool call = k < n && ops[k].kind == kOpMark && ops[k].run == kOpCall;
    const size_t first = count > kMaxCallArgs ? count - kMaxCallArgs : 0;
    // The reference goes in only in front of the run's first argument.
    const bool withLead = (lead || leadValue) && first == 0;
    // Worth a group when two arguments or more are of several instructions
    // (an operator, a point field): a leaf alone costs a single op about as
    // much as its place in the group.
    uint32_t compound = 0;
    for (size_t i = first; i < count; ++i) compound += last[i % kMaxCallArgs].length > 1 ? 1 : 0;
    // The reference only for `x = f(...)`: every value the run pushes is
    // one of the native's arguments.
    // The reference and value only for `x = y op f(...)` whose operator and
    // assignment are the group right after the call (StoreTopAdd, Sub or
    // Mul, which the call then runs itself: see native_call_assign).
    const Op* const after = call && k + 1 < n ? &ops[k + 1] : nullptr;
    const bool topStore = after && after->kind == kOpMarkGroup && after->run >= kOpStoreTopAdd &&
                          after->run <= kOpStoreTopMul && after->count == 2 && ops[k].e->push == 4 &&
                          ops[j].a >= 0 && int64_t{ops[j].a} + 4 <= int64_t{stackSize};
    if ((lead || leadValue) && !(call && compound >= 2 && withLead && ops[k].e->pop == 4 * count &&
                                 (lead || topStore))) {
      // No group from the reference: the runs after its group are found
      // as they would be without it.
      j += ops[j].count - 1;
      continue;
    }
    if (call && compound >= 2) {
      CallArgs group;
      const int32_t leadBytes = !withLead ? 0 : static_cast<int32_t>(kScriptRefSize) + (leadValue ? 4 : 0);
      if (withLead && leadValue) {
        // The reference value group's reference (xAt its offset in this
        // stack) and then its value (a variable or a constant, read as the
        // y leaf after the reference is written, as the steps read it).
        CallArg& arg = group.args[group.count++];
        arg.shape = kArgRefValue;
        arg.xAt = ops[j].a;
        leaf(ops[j].b, ops[j].run == kOpRefC, &arg.yAt, &arg.yMask, &arg.yAdd);
        group.assignTo = ops[j].a;
        group.assignTop = true;
      } else if (withLead) {
        // The reference value group's reference, into this stack (xAt its offset).
        group.args[group.count].shape = kArgRef;
        group.args[group.count++].xAt = ops[j].a;
        // `x = f(...)` of an int: the single assignment right after the
        // call pops the reference and the result (10 bytes, nothing
        // pushed), so the call may store the result when the reference
        // below it is the one pushed (see native_call_assign).
        const Op* const assign = k + 1 < n ? &ops[k + 1] : nullptr;
        if (assign && assign->kind == kOpMark && assign->run == kOpIntAssign && assign->e &&
            assign->e->pop == 10 && assign->e->push == 0 && ops[k].e->push == 4 && ops[j].a >= 0 &&
            int64_t{ops[j].a} + 4 <= int64_t{stackSize}) {
          group.assignTo = ops[j].a;
        }
      }
      int32_t floor = 0, peak = leadBytes;
      for (size_t i = first; i < count; ++i) {
        const Found& f = last[i % kMaxCallArgs];
        const int32_t at = leadBytes + 4 * static_cast<int32_t>(i - first);
        peak = std::max(peak, at + f.peak);
        // Read after part of the argument is pushed: y always; with a
        // second operator its leaf and, when that leaf is pushed first, x.
        if (f.arg.yMask) floor = std::max(floor, f.arg.yAt + 4);
        group.args[group.count++] = f.arg;
        if (f.hasThen) {
          if (f.then.xMask) floor = std::max(floor, f.then.xAt + 4);
          const bool zFirst = ops[lastAt[i % kMaxCallArgs]].kind == kOpMark;  // a leaf before the Push group
          if (zFirst && f.arg.xMask) floor = std::max(floor, f.arg.xAt + 4);
          group.args[group.count++] = f.then;
        }
      }
      // The call's own room goes into the window, so that the group enters
      // the native without the call's check: it pops what lies below SP
      // once the arguments are pushed (some may lie below the group's) and
      // pushes its result where they were.
      const int64_t args = 4 * static_cast<int64_t>(count - first) + leadBytes;
      const ScriptHandlerEntry& callee = *ops[k].e;
      const int64_t below = static_cast<int64_t>(callee.pop) - args;
      const int64_t above = args + static_cast<int64_t>(callee.push) - static_cast<int64_t>(callee.pop);
      floor = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(floor, below), int64_t{stackSize} + 1));
      peak = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(peak, above), int64_t{stackSize} + 1));
      const size_t head = withLead ? j : lastAt[first % kMaxCallArgs];
      Op& op = ops[head];
      op.kind = kOpMarkGroup;
      op.run = kOpCallArgs;
      op.count = static_cast<uint8_t>(k - head);
      op.b = static_cast<int32_t>(pr.callArgs.size());
      const int32_t room = stackSize - peak - floor;
      op.lo = room < 0 ? stackSize + 1 : floor;
      op.span = room < 0 ? 0 : static_cast<uint32_t>(room);
      pr.callArgs.push_back(group);
    }
    j = k - 1;  // the run's ops start no other
  }
}

// Stores plain arguments at *sp, each an int or a reference as `kinds`
// says, and moves *sp past them; false at the first of another kind.
static DM_ALWAYS_INLINE bool StorePlainArguments(uint8_t** sp, const ScriptArg* args, uint32_t count,
                                                 const uint8_t* kinds) {
  uint8_t* at = *sp;
  for (uint32_t k = 0; k < count; ++k) {
    const ScriptArg& a = args[k];
    if (a.kind != kinds[k]) return false;
    if (a.kind == ScriptArg::kInt) {
      Store32(at, static_cast<uint32_t>(a.i));
      at += 4;
    } else if (a.kind == ScriptArg::kPoint) {
      Store32(at, static_cast<uint32_t>(a.point.x));
      Store32(at + 4, static_cast<uint32_t>(a.point.y));
      at += 8;
    } else {
      StoreRefAt(at, a.ref.handle, a.ref.offset);
      at += kScriptRefSize;
    }
  }
  *sp = at;
  return true;
}

// StorePlainArguments for arguments whose kinds were seen to be the ones
// the code takes (ParkedForArgs): each goes in as its kind says.
static DM_ALWAYS_INLINE void StoreSeenArguments(uint8_t** sp, const ScriptArg* args, uint32_t count) {
  uint8_t* at = *sp;
  for (const ScriptArg* a = args; a != args + count; ++a) {
    if (a->kind == ScriptArg::kInt) {
      Store32(at, static_cast<uint32_t>(a->i));
      at += 4;
    } else if (a->kind == ScriptArg::kPoint) {
      Store32(at, static_cast<uint32_t>(a->point.x));
      Store32(at + 4, static_cast<uint32_t>(a->point.y));
      at += 8;
    } else {
      StoreRefAt(at, a->ref.handle, a->ref.offset);
      at += kScriptRefSize;
    }
  }
  *sp = at;
}

// Only plain ints and references, on a stack with room for the whole
// argument area (the sum of their sizes): each goes in as its bytes. False,
// with nothing pushed, when an argument is of another kind or the code
// takes others (PushArguments then pushes them, or says why not).
DM_ALWAYS_INLINE bool ScriptInterpreter::PushPlainArguments(const ScriptArg* args, uint32_t count) {
  const Prepared& p = *m_prepared;
  uint8_t* sp = m_stack.sp;
  if (!p.plainArguments || count != p.argCount || (count && !args) || m_stack.end - sp < m_header->argSize) {
    return false;
  }
  if (!StorePlainArguments(&sp, args, count, p.plainKinds)) return false;
  m_stack.sp = sp;
  return true;
}

// As PushPlainArguments, with `lead` (a reference) before the arguments.
DM_ALWAYS_INLINE bool ScriptInterpreter::PushPlainArgumentsAfter(ScriptRef lead, const ScriptArg* args,
                                                                 uint32_t count) {
  const Prepared& p = *m_prepared;
  uint8_t* sp = m_stack.sp;
  if (!p.plainArguments || count + 1 != p.argCount || p.plainKinds[0] != ScriptArg::kRef || (count && !args) ||
      m_stack.end - sp < m_header->argSize) {
    return false;
  }
  // The bytes go in as the kinds are checked: a mismatch leaves SP where it
  // was, and the area above SP is written again by whatever is pushed next.
  StoreRefAt(sp, lead.handle, lead.offset);
  sp += kScriptRefSize;
  if (!StorePlainArguments(&sp, args, count, p.plainKinds + 1)) return false;
  m_stack.sp = sp;
  return true;
}

// As PushArguments, with `lead` (a reference) before the arguments.
DM_NOINLINE const char* ScriptInterpreter::PushArgumentsAfter(ScriptRef lead, const ScriptArg* args,
                                                              uint32_t count) {
  if (count >= 17 || (count && !args)) return ERR_BADPARAMS;
  const ScriptArg z = ScriptArg::Int(0);
  ScriptArg all[17] = {ScriptArg::Ref(lead), z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z};
  for (uint32_t k = 0; k < count; ++k) all[k + 1] = args[k];
  return PushArguments(all, count + 1);
}

const char* ScriptInterpreter::PushArguments(const ScriptArg* args, uint32_t count) {
  if (PushPlainArguments(args, count)) return nullptr;
  const Prepared& p = *m_prepared;
  if (count != p.argCount || (count && !args)) return ERR_BADPARAMS;
  uint8_t* sp = m_stack.sp;
  uint8_t* const end = m_stack.end;
  const Prepared::Slot* slot = p.slots + ((m_header->returnType & kScriptTypeMask) ? 0 : 1);
  for (uint32_t k = 0; k < count; ++k, ++slot) {
    const ScriptArg& a = args[k];
    // The common cases, as PushArgument would push them.
    if (slot->plainInt && a.kind == ScriptArg::kInt && end - sp >= 4) {
      Store32(sp, static_cast<uint32_t>(a.i));
      sp += 4;
      continue;
    }
    if (slot->plainRef && a.kind == ScriptArg::kRef && end - sp >= int64_t(kScriptRefSize)) {
      StoreRefAt(sp, a.ref.handle, a.ref.offset);
      sp += kScriptRefSize;
      continue;
    }
    // A type's own push may call natives that ask for the running
    // interpreter; the plain cases above call nothing.
    m_stack.sp = sp;
    ScriptRunningScope running(this);
    if (const char* e = PushArgument(*slot, a)) return e;
    sp = m_stack.sp;
  }
  m_stack.sp = sp;
  return m_stack.sp == m_stack.base + m_header->argSize ? nullptr : ERR_BADPARAMS;
}

const char* ScriptInterpreter::PushArgument(const Prepared::Slot& slot, const ScriptArg& a) {
  const uint16_t type = slot.type;
  const ScriptTypeRecord* t = slot.record;
  if (!t) return ERR_BADPARAMS;
  const uint32_t size = slot.size;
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
  // Nothing chained and arguments that own nothing: no handler to call.
  if (!m_stack.co && m_prepared->dropOnlyArguments) {
    m_stack.sp = m_stack.base;
    Rewind();
    return;
  }
  ScriptRunningScope running(this);
  uint8_t* argEnd = m_stack.base + m_header->argSize;
  // Each step moves the chain head strictly down, so this ends.
  while (m_stack.co && m_stack.co >= argEnd) {
    uint8_t* link = m_stack.co;
    DestroyLink(link);
    if (m_stack.co >= link) m_stack.co = nullptr;
  }
  m_stack.sp = argEnd;
  for (int32_t i = m_header->paramCount; i >= 0; --i) {
    const Prepared::Slot& slot = m_prepared->slots[i];
    const uint32_t size = slot.size;
    if (!size) continue;
    const uint16_t id = slot.destroy;
    const ScriptHandlerEntry& e = m_handlers[id];
    uint8_t* expected = m_stack.sp - size;
    if (id && e.fn && e.pop == size && RoomFor(e)) e.fn(&m_stack, nullptr);
    m_stack.sp = expected;
  }
  m_stack.sp = m_stack.base;
  Rewind();
}

void ScriptInterpreter::Rewind() {
  m_stack.co = nullptr;
  // An interpreter's own form gives its constants' blocks back; a shared
  // one keeps them for the block's other runs.
  if (m_prepared && !m_prepared->shared) m_prepared->ReleaseConstStrings();
  m_ip = m_code;
  m_lastIp = nullptr;
  m_srcLine = 0;
  m_status = kScriptRunning;
  m_atomicSection = 0;
}

bool ScriptInterpreter::SetIPOffset(int32_t offset) {
  if (!m_prepared || offset < 0 || offset > m_codeSize || !m_prepared->starts[static_cast<size_t>(offset)]) return false;
  m_ip = m_code + offset;
  return true;
}

namespace {
enum : int32_t { kStepNext, kStepEnd, kStepStackLimits, kStepInvalid, kStepStopped };
}  // namespace

// A str constant of the pre-decoded form stepped alone (the first
// instruction of a group that steps) pushes the entry's shared block, as
// its op does, so that the run holds the block it holds everywhere else;
// false where the form does not share the constant (its native makes a
// block of its own then). Entries have distinct texts, each found at the
// entry's first constant.
DM_NOINLINE bool ScriptInterpreter::PushSharedConstant(uint8_t* at) {
  const uint16_t id = GetLE16(at + 1);
  if (id != m_host->ConsStrId() || m_handlers[id].kind != ScriptHandlerKind::kConsStr) return false;
  const char* const text = reinterpret_cast<const char*>(at + 3);
  const size_t length = std::strlen(text);
  for (ConstString& c : m_prepared->constStrings) {
    if (c.length != length || std::memcmp(m_code + c.at + 3, text, length) != 0) continue;
    const ScriptStringId block = SharedConstantBlock(c, at + 3);
    if (!block) return false;
    m_stack.PushStr(AddRefScriptString(block));
    m_ip = at + 4 + length;
    return true;
  }
  return false;
}

// Executes the one instruction at `at` as bytecode (the run loop's way for
// instructions without a handler of their own, and for fused groups the
// budget or the stack cannot take whole). Sets its executed mark and m_ip;
// a latent native that is not done ends the slice through `n`.
int32_t ScriptInterpreter::Step(uint8_t* at, uint64_t* n, uint64_t executed) {
  const ScriptHandlerEntry* const handlers = m_handlers;
  const uint8_t* const end = m_code + m_codeSize;
  const uint8_t op = *at & 0x7F;
  switch (op) {
    case OP_CALL:
    case OP_DBG_CALL: {
      *at = op | kScriptExecutedBit;
      const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
      if (!RoomFor(e)) return kStepStackLimits;
      const int32_t r = e.fn(&m_stack, nullptr);
      if (r == 2) return kStepStopped;
      if (r != 1) {
        m_ip = at + (op == OP_CALL ? 3 : 7);
      } else if (m_ip < m_code || m_ip > end || !m_prepared->starts[static_cast<size_t>(m_ip - m_code)]) {
        m_ip = at;
        return kStepInvalid;
      }
      return kStepNext;
    }
    case OP_PUSH_A:
      *at = op | kScriptExecutedBit;
      if (m_stack.end - m_stack.sp < static_cast<int64_t>(kScriptRefSize)) return kStepStackLimits;
      m_stack.PushRef(ScriptRef{m_stack.handle, static_cast<int32_t>(GetLE32(at + 1))});
      m_ip = at + 5;
      return kStepNext;
    case OP_CONS_V:
    case OP_CONS_I:
    case OP_CONS_F:
    case OP_CONS_S:
    case OP_CONS_B:
    case OP_CONS_A: {
      *at = op | kScriptExecutedBit;
      const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
      if (!RoomFor(e)) return kStepStackLimits;
      if (op == OP_CONS_S && m_prepared && PushSharedConstant(at)) return kStepNext;
      const uint8_t* arg = op == OP_CONS_V   ? nullptr
                           : op == OP_CONS_A ? m_stack.base + GetLE32(at + 3)
                                             : at + 3;
      if (e.fn(&m_stack, arg) == 2) return kStepStopped;
      m_ip = at + (op == OP_CONS_V   ? 3
                   : op == OP_CONS_B ? 4
                   : op == OP_CONS_F ? 11
                   : op == OP_CONS_S ? 4 + std::strlen(reinterpret_cast<const char*>(at + 3))
                                     : 7);
      return kStepNext;
    }
    case OP_JUMP:
      *at = op | kScriptExecutedBit;
      m_ip = at + 5 + static_cast<int32_t>(GetLE32(at + 1));
      return kStepNext;
    case OP_JFALSE: {
      *at = op | kScriptExecutedBit;
      const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
      if (!RoomFor(e)) return kStepStackLimits;
      m_ip = at + 7;
      if (e.fn(&m_stack, nullptr) == 0) m_ip += static_cast<int32_t>(GetLE32(at + 3));
      return kStepNext;
    }
    case OP_END:
      *at = op | kScriptExecutedBit;
      return kStepEnd;
    case OP_SRC_LINE:
      *at = op | kScriptExecutedBit;
      m_srcLine = static_cast<int32_t>(GetLE32(at + 1));
      m_ip = at + 5;
      return kStepNext;
    case OP_DEREF: {
      *at = op | kScriptExecutedBit;
      const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
      if (m_stack.sp - m_stack.base < static_cast<int64_t>(kScriptRefSize)) return kStepStackLimits;
      const uint8_t* src = m_stack.Resolve(m_stack.PopRef(), e.operand);
      if (!src) return kStepStopped;
      if (!RoomFor(e)) {
        m_stack.sp += kScriptRefSize;
        return kStepStackLimits;
      }
      if (e.fn(&m_stack, src) == 2) return kStepStopped;
      m_ip = at + 3;
      return kStepNext;
    }
    case OP_NULL_INSTR:
      *at = op | kScriptExecutedBit;
      m_ip = at + 1;
      return kStepNext;
    case OP_ENTERAS:
      *at = op | kScriptExecutedBit;
      if (m_atomicSection < 0xFFFF) ++m_atomicSection;
      m_ip = at + 1;
      return kStepNext;
    case OP_LEAVEAS:
      *at = op | kScriptExecutedBit;
      if (m_atomicSection) --m_atomicSection;
      m_ip = at + 1;
      return kStepNext;
    case OP_LATENT_CALL: {
      *at = op | kScriptExecutedBit;
      const ScriptHandlerEntry& e = handlers[GetLE16(at + 1)];
      const uint16_t block = e.type;
      const bool first = m_lastIp != at;
      if (first) {
        if (m_stack.end - m_stack.sp < block) return kStepStackLimits;
        std::memset(m_stack.Reserve(block), 0, block);
        m_lastIp = at;
      }
      if (!RoomFor(e)) return kStepStackLimits;
      m_stack.sp[-1] = first ? 1 : 0;
      uint8_t* const co = m_stack.co;
      const int32_t r = e.fn(&m_stack, nullptr);
      if (r == 1) {
        m_stack.co = co;
        if (m_atomicSection == 0) *n = executed;  // ends the slice after this instruction
        return kStepNext;
      }
      m_lastIp = nullptr;
      if (r == 2) return kStepStopped;
      m_ip = at + 5;
      if (r == 3) {
        SetScriptWait(-1);
        if (m_atomicSection == 0) *n = executed;
      }
      return kStepNext;
    }
    default:
      return kStepInvalid;
  }
}

// The run loop: direct threading over the op array (script_interpreter.h).
// The op pointer, stack pointer and instruction count live in locals; the
// stack pointer and m_ip are written back around every native call and on
// every way out, so natives, saves and callers see the state the bytecode
// would leave. Each single op's handler starts with one comparison against
// `stopAt` that decides whether the slice's budget or the atomic limit
// needs a closer look (inside an atomic section `stopAt` is one past the
// limit: one more instruction may run past the limit before the limit
// error), so every handler ends in a jump of its own to the next. A fused
// group or a block runs whole only when all its instructions fit below
// `stopAt` and SP lies in its window, as script_fusion.h describes; else
// its first instruction is stepped (and stepping checks the budget).
// The op of the instruction at `ip` (an instruction start).
#define DM_OP_AT(ip) (m_prepared->ops.data() + m_prepared->opIndex[static_cast<size_t>((ip) - code)])
uint32_t ScriptInterpreter::RunInterpreter(uint32_t budget, int32_t* wait) {
  m_error = nullptr;
  if (!m_code || m_status == kScriptFinished || m_status == kScriptStopped) return 0;
  m_status = kScriptRunning;
  return RunLoop(budget, wait);
}

// RunInterpreter's run, on an interpreter with code, no error and the status
// running (a parked run to completion starts it so, without the checks).
// A fused str join's parts joined into the variable at `target` (the
// run loop's StrJoin group): false, with nothing changed, when a constant's
// block cannot be made or the join fails (the group then steps, and its
// natives report what they report). Out of the run loop: a join allocates
// and copies, and its code there would only push the loop's other handlers
// apart.
DM_NOINLINE bool ScriptInterpreter::JoinIntoVariable(const StrJoin& join, uint8_t* target, const uint8_t* base,
                                                     const uint8_t* code) {
  // A part: a variable's string, or a constant's text once its block is
  // there.
  auto partOf = [&](uint32_t i, ScriptStringPart* part) {
    if (join.var[i] >= 0) {
      part->id = Load32(base + join.var[i]);
      return true;
    }
    ConstString& c = m_prepared->constStrings[static_cast<size_t>(join.constant[i])];
    const uint32_t generation = ScriptStringGeneration();
    if (c.generation != generation || !c.id) {
      c.id = MakeConstantScriptString(reinterpret_cast<const char*>(code + join.text[i]), join.length[i]);
      c.generation = generation;
    }
    part->text = reinterpret_cast<const char*>(code + join.text[i]);
    part->length = join.length[i];
    return c.id != 0;
  };
  ScriptStringId joined = 0;
  if (join.count == 2) {
    ScriptStringPart a, b;
    if (partOf(0, &a) && partOf(1, &b)) joined = JoinIntoScriptString(Load32(target), a, b);
  } else {
    ScriptStringPart parts[StrJoin::kParts];
    bool made = true;
    for (uint32_t i = 0; made && i < join.count; ++i) made = partOf(i, &parts[i]);
    if (made) joined = JoinIntoScriptString(Load32(target), parts, join.count);
  }
  if (!joined) return false;
  Store32(target, joined);
  return true;
}

DM_NOINLINE DM_HOT_ALIGN uint32_t ScriptInterpreter::RunLoop(uint32_t budget, int32_t* wait) {
  static const void* const kLabels[] = {
#define DM_OP_LABEL(name) &&L_##name,
      DM_SCRIPT_OP_KINDS(DM_OP_LABEL)
#undef DM_OP_LABEL
  };
  // Groups entered without their check (Op::fastOK); single ops have
  // only their checked entry.
  static const void* const kFastLabels[] = {
#define DM_OP_LABEL(name) &&L_##name,
#define DM_FAST_LABEL(name) &&F_##name,
      DM_SCRIPT_SINGLE_KINDS(DM_OP_LABEL) DM_SCRIPT_GROUP_KINDS(DM_FAST_LABEL, )
          DM_SCRIPT_GROUP_KINDS(DM_FAST_LABEL, Line)
#undef DM_OP_LABEL
#undef DM_FAST_LABEL
  };
  // Read back only on the way out: kept in memory (volatile), so that no
  // register holds them across the handlers and no native call saves them.
  ScriptInterpreter* volatile const savedRunning = RunningInterpreter;
  int32_t* volatile const savedWait = ScriptWaitTarget;
  RunningInterpreter = this;
  ScriptWaitTarget = wait;

  uint64_t n = budget;
  const uint64_t limit = 10ull * budget + 10;
  uint64_t executed = 0;
  uint64_t stopAt = 0;
  bool guardGo = false;  // a guarded test's outcome
  int32_t callAssignTo = -1;  // CallArgs::assignTo of the call being entered
  uint8_t* const code = m_code;
  // The prepared form's arrays are read through m_prepared on the ways
  // that need them (none of them hot), so that no register holds them
  // across the handlers: the compiler then saves fewer around native calls.
  Prepared& prepared = *m_prepared;
  uint8_t* const base = m_stack.base;
  uint8_t* const stackEnd = m_stack.end;
  const uint16_t handle = m_stack.handle;
  uint8_t* sp = m_stack.sp;
  Op* pc = m_ip == code ? prepared.ops.data() : DM_OP_AT(m_ip);  // a fresh run starts at the first op
  if (!prepared.threaded) {  // the label addresses exist only here: filled on the first run
    for (Op& op : prepared.ops) {
      op.handler = kLabels[op.kind];
      op.fast = op.fastOK ? kFastLabels[op.kind] : op.handler;
    }
    prepared.threaded = true;
  }

#define DM_LIMITS()                                   \
  do {                                                \
    stopAt = m_atomicSection ? limit + 1 : n;         \
  } while (0)
#define DM_CHECK()                                          \
  do {                                                      \
    if (__builtin_expect(executed >= stopAt, 0)) goto slow; \
  } while (0)
#define DM_DISPATCH() goto* pc->handler
// Moves on to the group a statement or test goes on to straight (`to`):
// at its entry without the check when this group checked room for it
// (Op::onLabel).
#define DM_GO_ON(to)                              \
  do {                                            \
    const uint32_t on_ = pc->onLabel;             \
    DM_MOVE(to);                                  \
    DM_ENTER(on_);                                \
  } while (0)
// Dispatches through the label at byte `at` of the op (kFastLabelAt or
// kHandlerAt).
#define DM_ENTER(at) goto** reinterpret_cast<const void* const*>(reinterpret_cast<const char*>(pc) + (at))
// Moves pc to the op a step or jump leads to (Op::stepTo, Op::targetTo).
#define DM_MOVE(to) (pc = (to))
#define DM_ROOM(e)                                                   \
  (static_cast<uint64_t>(sp - base) >= (e)->pop &&                   \
   (e)->push <= static_cast<uint64_t>(stackEnd - sp) + (e)->pop)
#define DM_FAIL(label)          \
  do {                          \
    m_ip = code + pc->at;       \
    goto label;                 \
  } while (0)
// Whether `k` instructions fit the budget and SP lies in the window from
// `lo` to `lo + span` bytes above the stack bottom.
#define DM_FITS(k, lo, span) \
  (executed + (k) <= stopAt && static_cast<uint64_t>((sp - base) - (lo)) <= (span))
// A fused group runs whole only when it fits, else its first instruction
// is stepped.
#define DM_FUSED()                                               \
  do {                                                           \
    if (!DM_FITS(pc->fit, pc->lo, pc->span)) goto L_Generic;     \
  } while (0)
// Before anything that may look the stack's or the cell's handle up (a
// native, a stepped instruction): a parked run's handles, only named so far,
// are taken.
#define DM_TAKE_HANDLES()                                          \
  do {                                                             \
    if (__builtin_expect(m_namedHandles, 0)) TakeNamedHandles();   \
  } while (0)

  DM_LIMITS();
  DM_DISPATCH();

slow:
  if (pc->kind == kOpEndOfCode) goto at_end;
  if (executed > limit) DM_FAIL(instr_limits);
  if (m_atomicSection == 0 && executed >= n) DM_FAIL(slice_end);
  DM_LIMITS();
  DM_DISPATCH();

L_Generic: {
  DM_CHECK();
  m_stack.sp = sp;
  uint8_t* const at = code + pc->at;
  m_ip = at;
  DM_TAKE_HANDLES();
  const int32_t r = Step(at, &n, executed);
  sp = m_stack.sp;
  switch (r) {
    case kStepEnd: ++executed; goto finished;
    case kStepStackLimits: goto stack_limits;
    case kStepInvalid: goto invalid;
    case kStepStopped: goto stopped;
    default: break;
  }
  ++executed;
  pc = DM_OP_AT(m_ip);
  DM_LIMITS();
  DM_DISPATCH();
}

L_Mark:  // the first run of a single instruction
  DM_CHECK();
  code[pc->at] |= kScriptExecutedBit;
  pc->kind = pc->run;
  pc->handler = pc->fast = kLabels[pc->run];
  DM_DISPATCH();

L_EndOfCode:
  goto at_end;

L_MarkGroup:  // a group's first whole run marks all its opcodes
  DM_CHECK();
  DM_FUSED();
  for (uint32_t j = 0; j < pc->count; ++j) code[pc[j].at] |= kScriptExecutedBit;
  pc->kind = pc->run;
  pc->handler = kLabels[pc->run];
  pc->fast = pc->fastOK ? kFastLabels[pc->run] : pc->handler;
  DM_DISPATCH();

L_MarkBlock: {  // a block's first whole run marks all its opcodes
  DM_CHECK();
  const Block* const bk = pc->block;
  if (!DM_FITS(bk->count, bk->lo, bk->span)) goto L_Generic;
  for (const auto& [first, count] : bk->marks) {
    for (uint32_t j = 0; j < count; ++j) code[m_prepared->ops[first + j].at] |= kScriptExecutedBit;
  }
  pc->kind = pc->run;
  pc->handler = pc->fast = kLabels[pc->run];
  DM_DISPATCH();
}

// A block of one, two or three statements runs them unrolled (plain adds
// on a shorter way); longer ones loop. Every address is resolved, constants
// included, so no branch depends on the kind of a statement. `last` keeps
// the last value stored, which the compare reads when it tests that
// variable (no reload of what was just stored). The moves are read from
// the op (Op::stepTo, Op::targetTo), not the block: the next op's address
// then waits on one load, not two.
#define DM_BLOCK_STEP(s)                                                   \
  do {                                                                     \
    const BlockStep& step = (s);                                           \
    const uint32_t v = BlockSource(step, base);                            \
    last = (Load32(base + step.firstOffset) & step.keep) + ((v ^ step.neg) - step.neg); \
    Store32(base + step.dstOffset, last);                                  \
  } while (0)
#define DM_BLOCK_ADD(s)                              \
  do {                                               \
    const BlockStep& step = (s);                     \
    last = Load32(base + step.firstOffset) + BlockSource(step, base); \
    Store32(base + step.dstOffset, last);            \
  } while (0)
#define DM_BLOCK_ADD_CONSTANT(s)                          \
  do {                                                    \
    const BlockStep& step = (s);                          \
    last = Load32(base + step.dstOffset) + step.srcAdd;   \
    Store32(base + step.dstOffset, last);                 \
  } while (0)
// The budget check also covers DM_CHECK: a block that does not fit is
// stepped, and stepping checks. A block whose met compare leads back to
// itself (a loop of int statements) goes round again at once while the
// budget has room: SP has not moved, so its window still holds. The line
// is set when the block is left (nothing reads it in between). A block
// that checked room for the group it goes on to (Block::onMove, then
// Op::onLabel) enters it without that group's check. TESTED and X_IS_LAST
// are the block's test and xIsLast, constants in the kinds made for them.
#define DM_BLOCK(name, statements, TESTED, X_IS_LAST)                                                     \
  L_##name : {                                                                                            \
    const Block* const bk = pc->block;                                                                    \
    if (!(executed + bk->fit <= stopAt && static_cast<uint64_t>((sp - base) - bk->lo) <= bk->span)) {     \
      goto L_Generic;                                                                                     \
    }                                                                                                     \
    for (;;) {                                                                                            \
      uint32_t last = 0;                                                                                  \
      statements;                                                                                         \
      executed += bk->count;                                                                              \
      if (!(TESTED)) break;                                                                               \
      const int32_t x = static_cast<int32_t>((X_IS_LAST) ? last : Load32(base + bk->ta));                 \
      const int32_t y = static_cast<int32_t>((Load32(base + bk->tbAt) & bk->tbMask) + bk->tbAdd);         \
      const uint64_t d = static_cast<uint64_t>(int64_t{x} - int64_t{y} - bk->diffLo);                    \
      if (d > bk->diffWidth) {                                                                            \
        if (bk->hasLine) m_srcLine = bk->line;                                                            \
        DM_MOVE(pc->targetTo);                                                                            \
        DM_DISPATCH();                                                                                    \
      }                                                                                                   \
      if (pc->stepTo != pc || executed + bk->count > stopAt) break;                                       \
    }                                                                                                     \
    if (bk->hasLine) m_srcLine = bk->line;                                                                \
    DM_GO_ON(pc->stepTo);                                                                                 \
  }
  DM_BLOCK(BlockAdd1, DM_BLOCK_ADD(bk->steps[0]), bk->test, bk->xIsLast)
  DM_BLOCK(BlockAdd2, DM_BLOCK_ADD(bk->steps[0]); DM_BLOCK_ADD(bk->steps[1]), bk->test, bk->xIsLast)
  DM_BLOCK(BlockAdd3, DM_BLOCK_ADD(bk->steps[0]); DM_BLOCK_ADD(bk->steps[1]); DM_BLOCK_ADD(bk->steps[2]), bk->test,
           bk->xIsLast)
  DM_BLOCK(Block1, DM_BLOCK_STEP(bk->steps[0]), bk->test, bk->xIsLast)
  DM_BLOCK(Block2, DM_BLOCK_STEP(bk->steps[0]); DM_BLOCK_STEP(bk->steps[1]), bk->test, bk->xIsLast)
  DM_BLOCK(Block3, DM_BLOCK_STEP(bk->steps[0]); DM_BLOCK_STEP(bk->steps[1]); DM_BLOCK_STEP(bk->steps[2]), bk->test,
           bk->xIsLast)
  DM_BLOCK(Block, for (const BlockStep *s = bk->steps, *const e = s + bk->stepCount; s != e; ++s) DM_BLOCK_STEP(*s),
           bk->test, bk->xIsLast)
  DM_BLOCK(LoopAdd1, DM_BLOCK_ADD(bk->steps[0]), true, true)
  DM_BLOCK(LoopAddK, DM_BLOCK_ADD_CONSTANT(bk->steps[0]), true, true)
  DM_BLOCK(Loop1, DM_BLOCK_STEP(bk->steps[0]), true, true)
  DM_BLOCK(BlockTree, for (const BlockStep *s = bk->steps, *const e = s + bk->stepCount; s != e; ++s) {
    if (s->operators) {
      last = TreeValue(*s, base);
      Store32(base + s->dstOffset, last);
    } else {
      DM_BLOCK_STEP(*s);
    }
  }, bk->test, bk->xIsLast)
#undef DM_BLOCK
#undef DM_BLOCK_STEP
#undef DM_BLOCK_ADD
#undef DM_BLOCK_ADD_CONSTANT

L_PushALine:  // the line record and PUSH_A: both fit, with room for the reference
  DM_CHECK();
  DM_FUSED();
  m_srcLine = pc->line;
  goto push_a;
L_PushA:
  DM_CHECK();
push_a:
  if (stackEnd - sp < static_cast<int64_t>(kScriptRefSize)) DM_FAIL(stack_limits);
  StoreRefAt(sp, handle, pc->a);
  sp += kScriptRefSize;
  executed += pc->count;
  DM_MOVE(pc->stepTo);
  DM_DISPATCH();

L_ConsIntVar:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  Store32(sp, Load32(base + pc->a));
  sp += 4;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_ConsRef: {  // ptr(): a copy of a reference variable
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  // Read whole before the store (the variable lies below SP): two moves,
  // not a library call for six bytes.
  const uint8_t* const from = base + pc->a;
  uint32_t low;
  uint16_t high;
  std::memcpy(&low, from, 4);
  std::memcpy(&high, from + 4, 2);
  std::memcpy(sp, &low, 4);
  std::memcpy(sp + 4, &high, 2);
  sp += kScriptRefSize;
  ++executed;
  ++pc;
  DM_DISPATCH();
}

L_ConsIntConst:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  Store32(sp, static_cast<uint32_t>(pc->a));
  sp += 4;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_ConsStrConst: {
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  // The block is made on first use and shared by every later run of the
  // constant (a constant block is copied before anything writes to it).
  ConstString& c = m_prepared->constStrings[static_cast<size_t>(pc->b)];
  const uint32_t generation = ScriptStringGeneration();
  if (c.generation != generation || !c.id) {
    c.id = MakeConstantScriptString(reinterpret_cast<const char*>(code + pc->a), static_cast<uint32_t>(pc->target));
    c.generation = generation;
  }
  m_stack.sp = sp;
  m_stack.PushStr(AddRefScriptString(c.id));
  sp = m_stack.sp;
  ++executed;
  ++pc;
  DM_DISPATCH();
}

L_ConsZeroLine:  // the line record and a local's zeros: both fit, with room for the zeros
  DM_CHECK();
  DM_FUSED();
  m_srcLine = pc->line;
  ZeroDefault(sp, pc->a);
  sp += pc->a;
  executed += 2;
  DM_MOVE(pc->stepTo);
  DM_DISPATCH();

L_ConsZero:  // a default of zero bytes (int, bool, float, point, rect)
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  ZeroDefault(sp, pc->a);
  sp += pc->a;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_ConsNative:
L_ConsAddr: {
  DM_CHECK();
  const ScriptHandlerEntry* const e = pc->e;
  if (!DM_ROOM(e)) DM_FAIL(stack_limits);
  const uint8_t* const arg = pc->kind == kOpConsAddr ? base + pc->a : pc->a < 0 ? nullptr : code + pc->a;
  m_stack.sp = sp;
  m_ip = code + pc->at;
  DM_TAKE_HANDLES();
  const int32_t r = e->fn(&m_stack, arg);
  sp = m_stack.sp;
  if (r == 2) goto stopped;
  ++executed;
  ++pc;
  DM_DISPATCH();
}

// A native call: SP and IP stored for the native, its result taken; the
// native may stop the script or move IP. The call's own op tests the
// stack's room first; the arguments' group (CallArgs) enters after the
// test, which its window holds (a copy of its own, so that the call's op
// keeps its code as it was). DM_NATIVE_CALL_RUN runs the native: one that
// stopped the script ends the run, one that moved IP goes on there;
// otherwise the call is counted and pc is the op after it.
#define DM_NATIVE_CALL_RUN()                                                                               \
  const ScriptHandlerEntry* const e = pc->e;                                                               \
  m_stack.sp = sp;                                                                                         \
  m_ip = code + pc->at;                                                                                    \
  DM_TAKE_HANDLES();                                                                                       \
  const int32_t r = e->fn(&m_stack, nullptr);                                                              \
  sp = m_stack.sp;                                                                                         \
  if (r == 2) goto stopped;                                                                                \
  if (r == 1) {                                                                                            \
    /* The native moved the instruction pointer. */                                                        \
    if (m_ip < code || m_ip > code + m_codeSize || !m_prepared->starts[static_cast<size_t>(m_ip - code)]) { \
      DM_FAIL(invalid);                                                                                    \
    }                                                                                                      \
    pc = DM_OP_AT(m_ip);                                                                                   \
    ++executed;                                                                                            \
    DM_DISPATCH();                                                                                         \
  }                                                                                                        \
  ++executed;                                                                                              \
  ++pc;
#define DM_NATIVE_CALL_BODY()                                                                              \
  DM_NATIVE_CALL_RUN()                                                                                     \
  DM_DISPATCH();
L_Call:
  DM_CHECK();
native_call: {
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  DM_NATIVE_CALL_BODY()
}
native_call_with_room: {
  DM_NATIVE_CALL_BODY()
}
// The call of `x = f(...)` from its arguments' group (room checked there),
// and the int assignment after it when it comes next as its own op
// (marked), fits the budget, and the reference below the result is still
// the one the group pushed (this stack's handle, the variable's offset,
// which lies inside the stack): as L_IntAssign would store it. Anything
// else goes on to the assignment's op.
native_call_assign: {
  DM_NATIVE_CALL_RUN()
  if (pc->kind == kOpIntAssign && executed < stopAt && static_cast<uint64_t>(sp - base) >= 10 &&
      GetLE16(sp - 10) == handle && handle != kScriptNullHandle &&
      static_cast<int32_t>(Load32(sp - 8)) == callAssignTo) {
    Store32(base + callAssignTo, Load32(sp - 4));
    sp -= 10;
    ++executed;
    ++pc;
  }
  DM_DISPATCH();
}
// The same for `x = y + f(...)` (- or *), whose group of the operator and
// the assignment (two instructions) comes next, with y between the
// reference and the result: run whole as that group runs, y op the result
// stored into x and all three popped.
native_call_top: {
  DM_NATIVE_CALL_RUN()
  const uint32_t oper = static_cast<uint32_t>(pc->kind) - kOpStoreTopAdd;  // 0 +, 1 -, 2 *
  if (oper <= 2 && executed + 2 <= stopAt && static_cast<uint64_t>(sp - base) >= 14 && Load16(sp - 14) == handle &&
      handle != kScriptNullHandle && static_cast<int32_t>(Load32(sp - 12)) == callAssignTo) {
    const uint32_t u = Load32(sp - 8), v = Load32(sp - 4);
    Store32(base + callAssignTo, oper == 0 ? u + v : oper == 1 ? u - v : u * v);
    sp -= 14;
    executed += 2;
    DM_MOVE(pc->stepTo);
  }
  DM_DISPATCH();
}
#undef DM_NATIVE_CALL_BODY
#undef DM_NATIVE_CALL_RUN

// The int operators: two ints popped (one for the negation), the result
// pushed, as their natives do. Arithmetic wraps in 32 bits; a division or
// remainder by -1 gives the negation (INT_MIN for INT_MIN) or 0, and a zero
// divisor goes through the native, which reports the script error.
#define DM_INT_BINARY(name, result)           \
  L_##name : {                                \
    DM_CHECK();                               \
    if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits); \
    const uint32_t b = Load32(sp - 4);        \
    const uint32_t a = Load32(sp - 8);        \
    sp -= 4;                                  \
    Store32(sp - 4, result);                  \
    ++executed;                               \
    ++pc;                                     \
    DM_DISPATCH();                            \
  }
#define DM_INT_DIVIDE(name, result)                                                  \
  L_##name : {                                                                       \
    DM_CHECK();                                                                      \
    if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);                                      \
    const int32_t b = static_cast<int32_t>(Load32(sp - 4));                          \
    const int32_t a = static_cast<int32_t>(Load32(sp - 8));                          \
    if (b == 0) goto native_call;                                                    \
    sp -= 4;                                                                         \
    Store32(sp - 4, static_cast<uint32_t>(result));                                  \
    ++executed;                                                                      \
    ++pc;                                                                            \
    DM_DISPATCH();                                                                   \
  }
#define DM_INT_COMPARE(name, cmp)                                   \
  L_##name : {                                                      \
    DM_CHECK();                                                     \
    if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);                     \
    const int32_t b = static_cast<int32_t>(Load32(sp - 4));         \
    const int32_t a = static_cast<int32_t>(Load32(sp - 8));         \
    sp -= 7;                                                        \
    sp[-1] = (a cmp b) ? 1 : 0;                                     \
    ++executed;                                                     \
    ++pc;                                                           \
    DM_DISPATCH();                                                  \
  }
  DM_INT_BINARY(IntAdd, a + b)
  DM_INT_BINARY(IntSub, a - b)
  DM_INT_BINARY(IntMul, a * b)
  DM_INT_DIVIDE(IntDiv, b == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / b)
  DM_INT_DIVIDE(IntMod, b == -1 ? 0 : a % b)
  DM_INT_COMPARE(IntEq, ==)
  DM_INT_COMPARE(IntNe, !=)
  DM_INT_COMPARE(IntLt, <)
  DM_INT_COMPARE(IntGt, >)
  DM_INT_COMPARE(IntLe, <=)
  DM_INT_COMPARE(IntGe, >=)
#undef DM_INT_BINARY
#undef DM_INT_DIVIDE
#undef DM_INT_COMPARE

// A compare and the conditional jump on its result, fused: the two ints
// popped, no bool pushed.
#define DM_CMP_JUMP(name, cmp)                                   \
  L_##name : {                                                   \
    DM_CHECK();                                                  \
    DM_FUSED();                                                  \
    const int32_t b = static_cast<int32_t>(Load32(sp - 4));      \
    const int32_t a = static_cast<int32_t>(Load32(sp - 8));      \
    sp -= 8;                                                     \
    executed += 2;                                               \
    DM_MOVE((a cmp b) ? pc->stepTo : pc->targetTo);              \
    DM_DISPATCH();                                               \
  }
  DM_CMP_JUMP(CmpJumpEq, ==)
  DM_CMP_JUMP(CmpJumpNe, !=)
  DM_CMP_JUMP(CmpJumpLt, <)
  DM_CMP_JUMP(CmpJumpGt, >)
  DM_CMP_JUMP(CmpJumpLe, <=)
  DM_CMP_JUMP(CmpJumpGe, >=)
#undef DM_CMP_JUMP

// The bool operators: bools are one byte, any value but 0 true.
#define DM_BOOL_BINARY(name, expr)                \
  L_##name : {                                    \
    DM_CHECK();                                   \
    if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);   \
    const bool b = sp[-1] != 0;                   \
    const bool a = sp[-2] != 0;                   \
    --sp;                                         \
    sp[-1] = (expr) ? 1 : 0;                      \
    ++executed;                                   \
    ++pc;                                         \
    DM_DISPATCH();                                \
  }
  DM_BOOL_BINARY(BoolAnd, a && b)
  DM_BOOL_BINARY(BoolOr, a || b)
  DM_BOOL_BINARY(BoolXor, a != b)
#undef DM_BOOL_BINARY
L_BoolNot:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  sp[-1] = sp[-1] ? 0 : 1;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_IntNeg:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  Store32(sp - 4, 0u - Load32(sp - 4));
  ++executed;
  ++pc;
  DM_DISPATCH();

// The point built-ins: a point is its x and then its y, 4 bytes each, so
// the two ints Point(x, y) pops are the point it pushes. Arithmetic wraps
// in 32 bits; lengths are ScriptPointLength, as the natives give them.
L_ConsPointVar:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  std::memmove(sp, base + pc->a, 8);
  sp += 8;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_MakePoint:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  ++executed;
  ++pc;
  DM_DISPATCH();

L_PointX:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  sp -= 4;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_PointY:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  Store32(sp - 8, Load32(sp - 4));
  sp -= 4;
  ++executed;
  ++pc;
  DM_DISPATCH();

// The offset of the reference below a value of `size` bytes on top of the
// stack, when it points into this very stack with room for the value; any
// other reference goes through the native, which resolves and reports it.
#define DM_OWN_REF_OFFSET(offset, size)                                                    \
  const int32_t offset = static_cast<int32_t>(Load32(sp - (size) - 4));                    \
  if (GetLE16(sp - (size) - 6) != handle || handle == kScriptNullHandle || offset < 0 ||    \
      static_cast<int64_t>(offset) + (size) > stackEnd - base) {                           \
    goto native_call;                                                                      \
  }

L_PointAssign: {
  DM_CHECK();
  // As an int assignment: a reference into this stack takes the short way.
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  DM_OWN_REF_OFFSET(offset, 8)
  std::memmove(base + offset, sp - 8, 8);
  sp -= 14;
  ++executed;
  ++pc;
  DM_DISPATCH();
}

#define DM_POINT_BINARY(name, op)                        \
  L_##name : {                                           \
    DM_CHECK();                                          \
    if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);          \
    Store32(sp - 16, Load32(sp - 16) op Load32(sp - 8)); \
    Store32(sp - 12, Load32(sp - 12) op Load32(sp - 4)); \
    sp -= 8;                                             \
    ++executed;                                          \
    ++pc;                                                \
    DM_DISPATCH();                                       \
  }
  DM_POINT_BINARY(PointAdd, +)
  DM_POINT_BINARY(PointSub, -)
#undef DM_POINT_BINARY

L_PointEq:
L_PointNe: {
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  const bool same = Load32(sp - 16) == Load32(sp - 8) && Load32(sp - 12) == Load32(sp - 4);
  sp -= 16;
  *sp++ = same == (pc->kind == kOpPointEq) ? 1 : 0;
  ++executed;
  ++pc;
  DM_DISPATCH();
}

L_PointDist: {
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  const int32_t ax = static_cast<int32_t>(Load32(sp - 16)), ay = static_cast<int32_t>(Load32(sp - 12));
  const int32_t bx = static_cast<int32_t>(Load32(sp - 8)), by = static_cast<int32_t>(Load32(sp - 4));
  Store32(sp - 16, static_cast<uint32_t>(ScriptPointLength(int64_t{ax} - bx, int64_t{ay} - by)));
  sp -= 12;
  ++executed;
  ++pc;
  DM_DISPATCH();
}

L_PointLen:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  Store32(sp - 8, static_cast<uint32_t>(ScriptPointLength(static_cast<int32_t>(Load32(sp - 8)),
                                                           static_cast<int32_t>(Load32(sp - 4)))));
  sp -= 4;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_PointSet: {
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  DM_OWN_REF_OFFSET(offset, 8)
  uint8_t xy[8];
  std::memcpy(xy, sp - 8, 8);
  std::memcpy(base + offset, xy, 8);
  std::memcpy(sp - 14, xy, 8);
  sp -= 6;
  ++executed;
  ++pc;
  DM_DISPATCH();
}

L_DropPoint:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  sp -= 8;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_DropInt:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  sp -= 4;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_IntAssign:
L_IntAddAssign:
L_IntSubAssign: {
  DM_CHECK();
  // A reference into this stack takes the short way; any other goes
  // through the native (which resolves and reports it).
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  DM_OWN_REF_OFFSET(offset, 4)
  uint8_t* const target = base + offset;
  const uint32_t v = Load32(sp - 4);
  if (pc->kind == kOpIntAssign) {
    Store32(target, v);
    sp -= 10;
  } else {
    const uint32_t r = pc->kind == kOpIntAddAssign ? Load32(target) + v : Load32(target) - v;
    Store32(target, r);
    sp -= 6;
    Store32(sp - 4, r);
  }
  ++executed;
  ++pc;
  DM_DISPATCH();
}

L_Jump:
  DM_CHECK();
  DM_MOVE(pc->targetTo);
  ++executed;
  DM_DISPATCH();

L_JFalseBool:
  DM_CHECK();
  if (!DM_ROOM(pc->e)) DM_FAIL(stack_limits);
  --sp;
  DM_MOVE(*sp ? pc + 1 : pc->targetTo);
  ++executed;
  DM_DISPATCH();

L_JFalse: {
  DM_CHECK();
  const ScriptHandlerEntry* const e = pc->e;
  if (!DM_ROOM(e)) DM_FAIL(stack_limits);
  m_stack.sp = sp;
  m_ip = code + pc->at;
  DM_TAKE_HANDLES();
  const int32_t r = e->fn(&m_stack, nullptr);
  sp = m_stack.sp;
  DM_MOVE(r == 0 ? pc->targetTo : pc + 1);
  ++executed;
  DM_DISPATCH();
}

L_End:
  DM_CHECK();
  ++executed;
  m_ip = code + pc->at;
  goto finished;

L_SrcLine:
  DM_CHECK();
  m_srcLine = pc->a;
  ++executed;
  ++pc;
  DM_DISPATCH();

L_Null:
  DM_CHECK();
  ++executed;
  ++pc;
  DM_DISPATCH();

L_EnterAs:
  DM_CHECK();
  if (m_atomicSection < 0xFFFF) ++m_atomicSection;
  ++executed;
  ++pc;
  DM_LIMITS();
  DM_DISPATCH();

L_LeaveAs:
  DM_CHECK();
  if (m_atomicSection) --m_atomicSection;
  ++executed;
  ++pc;
  DM_LIMITS();
  DM_DISPATCH();

// Each group handler is entered at its Line form when the source-line
// record comes first: that form sets the line once the group is sure to
// run whole. Counts and steps come from the op (the group's length, one
// more with the record, one more with a jump taken after a modify or
// store).
#define DM_GROUP_ENTRY(name)  \
  L_##name##Line:             \
  DM_FUSED();                 \
  F_##name##Line:             \
  m_srcLine = pc->line;       \
  goto name##_body;           \
  L_##name:                   \
  DM_FUSED();                 \
  F_##name:                   \
  name##_body:
// The end of a test: on to the next op or to the jump's target, or through
// the test's guarded statement.
#define DM_TEST_END(cond)                                         \
  do {                                                            \
    const bool go = (cond);                                       \
    if (pc->guard) {                                              \
      guardGo = go;                                               \
      goto guarded;                                               \
    }                                                             \
    executed += pc->count;                                        \
    const uint32_t on_ = go ? pc->onLabel : pc->offLabel;         \
    DM_MOVE(go ? pc->stepTo : pc->targetTo);                      \
    DM_ENTER(on_);                                                \
  } while (0)
#define DM_COMPARE_OP(name, cmp, second)                          \
  DM_GROUP_ENTRY(name) {                                          \
    const int32_t x = static_cast<int32_t>(Load32(base + pc->a)); \
    const int32_t y = second;                                     \
    DM_TEST_END(x cmp y);                                         \
  }                                                               \
  DM_DISPATCH();
#define DM_VAR static_cast<int32_t>(Load32(base + pc->b))
#define DM_CONST pc->b
  DM_COMPARE_OP(CmpEqV, ==, DM_VAR)
  DM_COMPARE_OP(CmpNeV, !=, DM_VAR)
  DM_COMPARE_OP(CmpLtV, <, DM_VAR)
  DM_COMPARE_OP(CmpGtV, >, DM_VAR)
  DM_COMPARE_OP(CmpLeV, <=, DM_VAR)
  DM_COMPARE_OP(CmpGeV, >=, DM_VAR)
  DM_COMPARE_OP(CmpEqC, ==, DM_CONST)
  DM_COMPARE_OP(CmpNeC, !=, DM_CONST)
  DM_COMPARE_OP(CmpLtC, <, DM_CONST)
  DM_COMPARE_OP(CmpGtC, >, DM_CONST)
  DM_COMPARE_OP(CmpLeC, <=, DM_CONST)
  DM_COMPARE_OP(CmpGeC, >=, DM_CONST)
#undef DM_COMPARE_OP

#define DM_MODIFY_OP(name, op, second)                      \
  DM_GROUP_ENTRY(name) {                                    \
    uint8_t* const x = base + pc->a;                        \
    Store32(x, Load32(x) op static_cast<uint32_t>(second)); \
  }                                                         \
  executed += pc->count;                                    \
  DM_GO_ON(pc->stepTo);
  DM_MODIFY_OP(AddV, +, DM_VAR)
  DM_MODIFY_OP(AddC, +, DM_CONST)
  DM_MODIFY_OP(SubV, -, DM_VAR)
  DM_MODIFY_OP(SubC, -, DM_CONST)
#undef DM_MODIFY_OP

  DM_GROUP_ENTRY(StoreV)
  Store32(base + pc->a, Load32(base + pc->b));
  executed += pc->count;
  DM_GO_ON(pc->stepTo);
  DM_GROUP_ENTRY(StoreC)
  Store32(base + pc->a, static_cast<uint32_t>(pc->b));
  executed += pc->count;
  DM_GO_ON(pc->stepTo);
  DM_GROUP_ENTRY(RefV)
  StoreRefAt(sp, handle, pc->a);
  Store32(sp + kScriptRefSize, Load32(base + pc->b));
  sp += kScriptRefSize + 4;
  executed += pc->count;
  DM_MOVE(pc->stepTo);
  DM_DISPATCH();
  DM_GROUP_ENTRY(RefC)
  StoreRefAt(sp, handle, pc->a);
  Store32(sp + kScriptRefSize, static_cast<uint32_t>(pc->b));
  sp += kScriptRefSize + 4;
  executed += pc->count;
  DM_MOVE(pc->stepTo);
  DM_DISPATCH();
  // t = a + b: the result replaces t's string (in its own block when
  // nothing else holds it). The values the stepped group would push and pop
  // leave no trace; a chain head at or above SP (which their links would
  // reset), a constant without its block, a result too long or an
  // allocation that fails make it step instead.
  DM_GROUP_ENTRY(StrJoin) {
    if (m_stack.co >= sp || !JoinIntoVariable(*pc->join, base + pc->a, base, code)) goto L_Generic;
    executed += pc->count;
    DM_MOVE(pc->stepTo);
  }
  DM_DISPATCH();
  // Value groups: operands are variables or constants (var -1); the int
  // operators give their natives' results, and a zero divisor steps the
  // group so that the native reports it.
// The address of a value group's operand: its variable, or the op's own
// field that holds the constant (a select, not a branch).
#define DM_OPERAND(field, bit) \
  Load32((pc->constants & (bit)) ? reinterpret_cast<const uint8_t*>(&pc->field) : base + pc->field)
#define DM_ARITH(P, S, LOAD, STORE)                                                              \
  DM_GROUP_ENTRY(P##Add##S) { LOAD; STORE(u + v); }                                              \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Sub##S) { LOAD; STORE(u - v); }                                              \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Mul##S) { LOAD; STORE(u * v); }                                              \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Div##S) {                                                                    \
    LOAD;                                                                                        \
    const int32_t a = static_cast<int32_t>(u), b = static_cast<int32_t>(v);                      \
    if (pc->magic) {                                                                             \
      STORE(MagicQuotient(pc->magic, u, v));                                                     \
    } else {                                                                                     \
      if (b == 0) goto L_Generic;                                                                \
      STORE(b == -1 ? 0u - u : static_cast<uint32_t>(a / b));                                    \
    }                                                                                            \
  }                                                                                              \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Mod##S) {                                                                    \
    LOAD;                                                                                        \
    const int32_t a = static_cast<int32_t>(u), b = static_cast<int32_t>(v);                      \
    if (pc->magic) {                                                                             \
      STORE(MagicRemainder(pc->magic, u, v));                                                    \
    } else {                                                                                     \
      if (b == 0) goto L_Generic;                                                                \
      STORE(b == -1 ? 0u : static_cast<uint32_t>(a % b));                                        \
    }                                                                                            \
  }                                                                                              \
  DM_DISPATCH();
#define DM_COMPARES(P, S, LOAD, STORE)                                                           \
  DM_GROUP_ENTRY(P##Eq##S) { LOAD; STORE(static_cast<int32_t>(u) == static_cast<int32_t>(v)); }  \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Ne##S) { LOAD; STORE(static_cast<int32_t>(u) != static_cast<int32_t>(v)); }  \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Lt##S) { LOAD; STORE(static_cast<int32_t>(u) < static_cast<int32_t>(v)); }   \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Gt##S) { LOAD; STORE(static_cast<int32_t>(u) > static_cast<int32_t>(v)); }   \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Le##S) { LOAD; STORE(static_cast<int32_t>(u) <= static_cast<int32_t>(v)); }  \
  DM_DISPATCH();                                                                                 \
  DM_GROUP_ENTRY(P##Ge##S) { LOAD; STORE(static_cast<int32_t>(u) >= static_cast<int32_t>(v)); }  \
  DM_DISPATCH();
// Push*: both operands; Top*: the int on top and the operand.
#define DM_LOAD_PUSH                  \
  const uint32_t u = DM_OPERAND(a, 1); \
  const uint32_t v = DM_OPERAND(b, 2)
#define DM_LOAD_TOP                   \
  const uint32_t u = Load32(sp - 4);    \
  const uint32_t v = DM_OPERAND(b, 2)
#define DM_PUSH_INT(r)  \
  Store32(sp, (r));     \
  sp += 4;              \
  executed += pc->count; \
  DM_MOVE(pc->stepTo)
#define DM_PUSH_BOOL(r)     \
  *sp++ = (r) ? 1 : 0;      \
  executed += pc->count;    \
  DM_MOVE(pc->stepTo)
#define DM_TOP_INT(r)   \
  Store32(sp - 4, (r)); \
  executed += pc->count; \
  DM_MOVE(pc->stepTo)
#define DM_TOP_BOOL(r)      \
  sp -= 4;                  \
  *sp++ = (r) ? 1 : 0;      \
  executed += pc->count;    \
  DM_MOVE(pc->stepTo)
#define DM_STORE_VAR(r)          \
  Store32(base + pc->c, (r));   \
  executed += pc->count;        \
  DM_GO_ON(pc->stepTo)
#define DM_TOP_JUMP(r) \
  sp -= 4;             \
  DM_TEST_END(r)
  DM_ARITH(Push, , DM_LOAD_PUSH, DM_PUSH_INT)
  DM_COMPARES(Push, , DM_LOAD_PUSH, DM_PUSH_BOOL)
  DM_ARITH(Top, , DM_LOAD_TOP, DM_TOP_INT)
  DM_ARITH(Store, , DM_LOAD_PUSH, DM_STORE_VAR)
  // x = a op b of a variable and a constant, and of two variables.
#define DM_LOAD_VC                        \
  const uint32_t u = Load32(base + pc->a); \
  const uint32_t v = Load32(reinterpret_cast<const uint8_t*>(&pc->b))
#define DM_LOAD_VV                        \
  const uint32_t u = Load32(base + pc->a); \
  const uint32_t v = Load32(base + pc->b)
  DM_ARITH(Store, VC, DM_LOAD_VC, DM_STORE_VAR)
  DM_ARITH(Store, VV, DM_LOAD_VV, DM_STORE_VAR)
  DM_COMPARES(Top, , DM_LOAD_TOP, DM_TOP_BOOL)
  DM_COMPARES(TopJump, , DM_LOAD_TOP, DM_TOP_JUMP)
#undef DM_ARITH
#undef DM_COMPARES
#undef DM_LOAD_PUSH
#undef DM_LOAD_TOP
#undef DM_PUSH_INT
#undef DM_PUSH_BOOL
#undef DM_TOP_INT
#undef DM_TOP_BOOL
#undef DM_TOP_JUMP
#undef DM_STORE_VAR
  // The two bools on top joined, and the conditional jump on the result.
#define DM_BOOL_JUMP(name, expr)                                  \
  DM_GROUP_ENTRY(name) {                                          \
    const bool b = sp[-1] != 0;                                   \
    const bool a = sp[-2] != 0;                                   \
    sp -= 2;                                                      \
    executed += pc->count;                                        \
    DM_MOVE((expr) ? pc->stepTo : pc->targetTo);                  \
  }                                                               \
  DM_DISPATCH();
  DM_BOOL_JUMP(JumpAnd, a && b)
  DM_BOOL_JUMP(JumpOr, a || b)
  DM_BOOL_JUMP(JumpXor, a != b)
#undef DM_BOOL_JUMP
  // Two compares of int operands joined, and the conditional jump on the
  // result: each compare holds when its outcome is in its mask.
#define DM_OUTCOME(x, y) \
  (1u << ((static_cast<int32_t>(x) > static_cast<int32_t>(y)) - (static_cast<int32_t>(x) < static_cast<int32_t>(y)) + 1))
#define DM_JOIN(name, expr)                                                  \
  DM_GROUP_ENTRY(name) {                                                     \
    const bool first = (pc->mask[0] & DM_OUTCOME(DM_OPERAND(a, 1), DM_OPERAND(b, 2))) != 0; \
    const bool second = (pc->mask[1] & DM_OUTCOME(DM_OPERAND(c, 4), DM_OPERAND(d, 8))) != 0; \
    DM_TEST_END(expr);                                                       \
  }                                                                          \
  DM_DISPATCH();
  DM_JOIN(JoinAnd, first && second)
  DM_JOIN(JoinOr, first || second)
  DM_JOIN(JoinXor, first != second)
#undef DM_JOIN
  // An int operator's result compared with an operand, and the conditional
  // jump: r = a op b, held when its outcome against c is in the mask.
#define DM_ARITH_TEST(name, RESULT)                                                     \
  DM_GROUP_ENTRY(name) {                                                                \
    const uint32_t u = DM_OPERAND(a, 1);                                                \
    const uint32_t v = DM_OPERAND(b, 2);                                                \
    uint32_t r;                                                                         \
    RESULT;                                                                             \
    DM_TEST_END((pc->mask[0] & DM_OUTCOME(r, DM_OPERAND(c, 4))) != 0);                  \
  }                                                                                     \
  DM_DISPATCH();
  // Quotient and remainder of an arithmetic test: by a constant divisor
  // through its magic multiplier; by a variable one plainly, a zero divisor
  // stepped so that it fails as plain stepping does.
#define DM_DIV_RESULT                                                                                \
  if (pc->magic) {                                                                                  \
    r = MagicQuotient(pc->magic, u, v);                                                             \
  } else {                                                                                          \
    if (v == 0) goto L_Generic;                                                                     \
    r = static_cast<int32_t>(v) == -1 ? 0u - u                                                      \
                                      : static_cast<uint32_t>(static_cast<int32_t>(u) / static_cast<int32_t>(v)); \
  }
#define DM_MOD_RESULT                                                                                \
  if (pc->magic) {                                                                                  \
    r = MagicRemainder(pc->magic, u, v);                                                            \
  } else {                                                                                          \
    if (v == 0) goto L_Generic;                                                                     \
    r = static_cast<int32_t>(v) == -1 ? 0u : static_cast<uint32_t>(static_cast<int32_t>(u) % static_cast<int32_t>(v)); \
  }
  // The five operators of the arithmetic tests, each form (suffix S) made
  // from one list.
#define DM_ARITH_TEST_OPS(FORM, S)             \
  FORM(ArithTestAdd##S, r = u + v)             \
  FORM(ArithTestSub##S, r = u - v)             \
  FORM(ArithTestMul##S, r = u * v)             \
  FORM(ArithTestDiv##S, DM_DIV_RESULT)         \
  FORM(ArithTestMod##S, DM_MOD_RESULT)
  DM_ARITH_TEST_OPS(DM_ARITH_TEST, )
#undef DM_ARITH_TEST
  // The same with a variable first and a variable compared: only the
  // second operand may be a constant.
#define DM_ARITH_TEST_V(name, RESULT)                                                   \
  DM_GROUP_ENTRY(name) {                                                                \
    const uint32_t u = Load32(base + pc->a);                                            \
    const uint32_t v = DM_OPERAND(b, 2);                                                \
    uint32_t r;                                                                         \
    RESULT;                                                                             \
    DM_TEST_END((pc->mask[0] & DM_OUTCOME(r, Load32(base + pc->c))) != 0);              \
  }                                                                                     \
  DM_DISPATCH();
  DM_ARITH_TEST_OPS(DM_ARITH_TEST_V, V)
#undef DM_ARITH_TEST_V
  // The same of a variable and a constant against a constant: one range
  // test (RangeOfCompare; `c` the start, `d` the width).
#define DM_IN_RANGE(x, lo, width) ((static_cast<uint32_t>(x) - static_cast<uint32_t>(lo)) <= static_cast<uint32_t>(width))
#define DM_ARITH_TEST_K(name, RESULT)                                \
  DM_GROUP_ENTRY(name) {                                             \
    DM_LOAD_VC;                                                      \
    uint32_t r;                                                      \
    RESULT;                                                          \
    DM_TEST_END(DM_IN_RANGE(r, pc->c, pc->d));                       \
  }                                                                  \
  DM_DISPATCH();
  DM_ARITH_TEST_OPS(DM_ARITH_TEST_K, K)
#undef DM_ARITH_TEST_K
#undef DM_ARITH_TEST_OPS
#undef DM_DIV_RESULT
#undef DM_MOD_RESULT
  // Two compares of a variable with a constant joined: two range tests
  // (`b` and `d` the starts, `magic` the widths).
#define DM_JOIN_K(name, expr)                                                                          \
  DM_GROUP_ENTRY(name) {                                                                              \
    const bool first = DM_IN_RANGE(Load32(base + pc->a), pc->b, pc->magic);                           \
    const bool second = DM_IN_RANGE(Load32(base + pc->c), pc->d, pc->magic >> 32);                    \
    DM_TEST_END(expr);                                                                                \
  }                                                                                                   \
  DM_DISPATCH();
  DM_JOIN_K(JoinAndK, first & second)
  DM_JOIN_K(JoinOrK, first | second)
  DM_JOIN_K(JoinXorK, first != second)
#undef DM_JOIN_K
  // Point groups. A field is read at its own offset; a point built of two
  // operands reads both before it stores (`off = Point(-off.y, off.x)`).
  DM_GROUP_ENTRY(PushField)
  Store32(sp, Load32(base + pc->a));
  sp += 4;
  executed += pc->count;
  DM_MOVE(pc->stepTo);
  DM_DISPATCH();
  DM_GROUP_ENTRY(PushNeg)
  Store32(sp, 0u - DM_OPERAND(b, 2));
  sp += 4;
  executed += pc->count;
  DM_MOVE(pc->stepTo);
  DM_DISPATCH();
  // A native call's int arguments (after the assignment's reference when
  // the group starts with one), pushed as they are valued; the call's
  // op follows at once (the group's budget covers it). A zero divisor
  // steps the group (the operator's native reports it) with SP where the
  // group found it: the arguments before it were written where the steps
  // write them again. (A switch, not labels of their own: a label whose
  // address is taken counts as reached from every dispatch, which costs
  // the other handlers.)
  DM_GROUP_ENTRY(CallArgs) {
    const CallArgs& ca = *pc->callArgs;
    uint8_t* to = sp;
    for (const CallArg *arg = ca.args, *const end = arg + ca.count; arg != end; ++arg) {
#define DM_ARG_X ((Load32(base + arg->xAt) & arg->xMask) + arg->xAdd)
#define DM_ARG_Y ((Load32(base + arg->yAt) & arg->yMask) + arg->yAdd)
      uint32_t r;
      switch (arg->shape) {
        case kArgVar: r = Load32(base + arg->xAt); break;
        case kArgConst: r = arg->xAdd; break;
        case kArgAdd: r = DM_ARG_X + DM_ARG_Y; break;
        case kArgSub: r = DM_ARG_X - DM_ARG_Y; break;
        case kArgMul: r = DM_ARG_X * DM_ARG_Y; break;
        case kArgDivMagic: r = MagicQuotient(arg->magic, Load32(base + arg->xAt), arg->yAdd); break;
        case kArgModMagic: r = MagicRemainder(arg->magic, Load32(base + arg->xAt), arg->yAdd); break;
        case kArgDiv:
        case kArgMod: {
          const int32_t y = static_cast<int32_t>(DM_ARG_Y);
          if (y == 0) goto L_Generic;
          const int32_t x = static_cast<int32_t>(DM_ARG_X);
          if (arg->shape == kArgDiv) {
            r = y == -1 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x / y);
          } else {
            r = y == -1 ? 0u : static_cast<uint32_t>(x % y);
          }
          break;
        }
        case kArgRef:  // the assignment's reference, before the arguments: its handle, then its offset as r
          PutLE16(to, handle);
          to += kScriptRefSize - 4;
          r = static_cast<uint32_t>(arg->xAt);
          break;
        case kArgRefValue:  // the reference and the left operand of `x = y op f(...)`
          StoreRefAt(to, handle, arg->xAt);
          to += kScriptRefSize;
          r = DM_ARG_Y;
          break;
        // A second operator: v, the value just pushed, and the leaf z
        // (read as x); the result replaces v.
#define DM_ARG_THEN(shape, value)  \
  case shape: {                    \
    to -= 4;                       \
    const uint32_t v = Load32(to); \
    r = value;                     \
    break;                         \
  }
        DM_ARG_THEN(kArgThenAdd, v + DM_ARG_X)
        DM_ARG_THEN(kArgThenSub, v - DM_ARG_X)
        DM_ARG_THEN(kArgThenMul, v * DM_ARG_X)
        DM_ARG_THEN(kArgThenDivMagic, MagicQuotient(arg->magic, v, arg->xAdd))
        DM_ARG_THEN(kArgThenModMagic, MagicRemainder(arg->magic, v, arg->xAdd))
        DM_ARG_THEN(kArgThenSubFrom, DM_ARG_X - v)
#undef DM_ARG_THEN
        case kArgThenDiv:
        case kArgThenMod:
        case kArgThenDivInto:
        case kArgThenModInto: {
          const bool into = arg->shape >= kArgThenDivInto;
          to -= 4;
          const uint32_t v = Load32(to), z = DM_ARG_X;
          const int32_t x = static_cast<int32_t>(into ? z : v);
          const int32_t y = static_cast<int32_t>(into ? v : z);
          if (y == 0) goto L_Generic;
          const bool divide = arg->shape == kArgThenDiv || arg->shape == kArgThenDivInto;
          if (divide) {
            r = y == -1 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x / y);
          } else {
            r = y == -1 ? 0u : static_cast<uint32_t>(x % y);
          }
          break;
        }
        // Every shape is one of the above (FormCallArgGroups): no range
        // test before the jump.
        default: __builtin_unreachable();
      }
#undef DM_ARG_X
#undef DM_ARG_Y
      Store32(to, r);
      to += 4;
    }
    sp = to;
    executed += pc->count;
    callAssignTo = ca.assignTo;
    DM_MOVE(pc->stepTo);
    // The group's window holds the call's room too (FormCallArgGroups).
    if (pc->kind == kOpCall) {
      if (callAssignTo >= 0) {
        if (ca.assignTop) goto native_call_top;
        goto native_call_assign;
      }
      goto native_call_with_room;
    }
  }
  DM_DISPATCH();
  DM_GROUP_ENTRY(StorePoint) {
    const uint32_t na = 0u - (pc->negate & 1u), nb = 0u - ((pc->negate >> 1) & 1u);
    const uint32_t x = (DM_OPERAND(a, 1) ^ na) - na;
    const uint32_t y = (DM_OPERAND(b, 2) ^ nb) - nb;
    Store32(base + pc->c, x);
    Store32(base + pc->c + 4, y);
  }
  executed += pc->count;
  DM_GO_ON(pc->stepTo);
  DM_GROUP_ENTRY(CopyPoint)
  std::memmove(base + pc->c, base + pc->a, 8);
  executed += pc->count;
  DM_GO_ON(pc->stepTo);
#define DM_POINT_STORE(name, op)                                    \
  DM_GROUP_ENTRY(name) {                                            \
    const uint32_t x = Load32(base + pc->a) op Load32(base + pc->b); \
    const uint32_t y = Load32(base + pc->a + 4) op Load32(base + pc->b + 4); \
    Store32(base + pc->c, x);                                       \
    Store32(base + pc->c + 4, y);                                   \
  }                                                                 \
  executed += pc->count;                                            \
  DM_GO_ON(pc->stepTo);
  DM_POINT_STORE(StorePointAdd, +)
  DM_POINT_STORE(StorePointSub, -)
#undef DM_POINT_STORE
#define DM_POINT_JUMP(name, equal)                                                                          \
  DM_GROUP_ENTRY(name) {                                                                                    \
    const bool same = Load32(base + pc->a) == Load32(base + pc->b) &&                                       \
                      Load32(base + pc->a + 4) == Load32(base + pc->b + 4);                                 \
    DM_TEST_END(same == (equal));                                                                           \
  }                                                                                                         \
  DM_DISPATCH();
  DM_POINT_JUMP(PointJumpEq, true)
  DM_POINT_JUMP(PointJumpNe, false)
#undef DM_POINT_JUMP
  // Stores of the top through the reference below it, resolved as the
  // assignment native resolves it; one that resolves to nothing steps the
  // group, so that the native reports it.
  DM_GROUP_ENTRY(PointStoreTop) {
    uint8_t* const target = RefTarget(sp - 14, handle, base, stackEnd - base, 8);
    if (!target) goto L_Generic;
    std::memmove(target, sp - 8, 8);
    sp -= 14;
    executed += pc->count;
    DM_MOVE(pc->stepTo);
  }
  DM_DISPATCH();
  // StoreTop: the two ints on top (reference at sp - 14); TopStore: the int
  // on top and an operand (reference at sp - 10). A zero divisor steps the
  // group, so that the native reports it.
#define DM_TOP_STORE_OPS(FORM, P)                                                                       \
  FORM(P##Add, r = u + v)                                                                               \
  FORM(P##Sub, r = u - v)                                                                               \
  FORM(P##Mul, r = u * v)                                                                               \
  FORM(P##Div, if (v == 0) goto L_Generic;                                                              \
       r = pc->magic ? MagicQuotient(pc->magic, u, v)                                                   \
           : static_cast<int32_t>(v) == -1 ? 0u - u                                                     \
                                           : static_cast<uint32_t>(static_cast<int32_t>(u) / static_cast<int32_t>(v))) \
  FORM(P##Mod, if (v == 0) goto L_Generic;                                                              \
       r = pc->magic ? MagicRemainder(pc->magic, u, v)                                                  \
           : static_cast<int32_t>(v) == -1 ? 0u                                                         \
                                           : static_cast<uint32_t>(static_cast<int32_t>(u) % static_cast<int32_t>(v)))
#define DM_STORE_TOP(name, RESULT)                                                 \
  DM_GROUP_ENTRY(name) {                                                           \
    const uint32_t u = Load32(sp - 8), v = Load32(sp - 4);                         \
    uint32_t r;                                                                    \
    RESULT;                                                                        \
    uint8_t* const target = RefTarget(sp - 14, handle, base, stackEnd - base, 4);  \
    if (!target) goto L_Generic;                                                   \
    Store32(target, r);                                                            \
    sp -= 14;                                                                      \
    executed += pc->count;                                                         \
    DM_MOVE(pc->stepTo);                                                           \
  }                                                                                \
  DM_DISPATCH();
#define DM_TOP_STORE(name, RESULT)                                                 \
  DM_GROUP_ENTRY(name) {                                                           \
    const uint32_t u = Load32(sp - 4), v = DM_OPERAND(b, 2);                       \
    uint32_t r;                                                                    \
    RESULT;                                                                        \
    uint8_t* const target = RefTarget(sp - 10, handle, base, stackEnd - base, 4);  \
    if (!target) goto L_Generic;                                                   \
    Store32(target, r);                                                            \
    sp -= 10;                                                                      \
    executed += pc->count;                                                         \
    DM_MOVE(pc->stepTo);                                                           \
  }                                                                                \
  DM_DISPATCH();
  // x = e of two or three operators: each applied in turn (one divides
  // by multiplying, Op::magicAt); a zero divisor steps the group before
  // anything is stored, so that its native reports it.
#define DM_APPLY(k, u, v, r) \
  if (!ApplyIntOperator(                                                              \
          pc->opers[k], u, v, [pc]() -> uint64_t { return pc->magicAt == (k) ? pc->magic : 0; }, &(r))) \
  goto L_Generic
#define DM_STORE_TREE(name, EVAL)     \
  DM_GROUP_ENTRY(name) {              \
    uint32_t r, t;                    \
    EVAL;                             \
    (void)t;                          \
    Store32(base + pc->dst, r);       \
  }                                   \
  executed += pc->count;              \
  DM_GO_ON(pc->stepTo);
  DM_STORE_TREE(StoreTreeL2, DM_APPLY(0, DM_OPERAND(a, 1), DM_OPERAND(b, 2), t);
                DM_APPLY(1, t, DM_OPERAND(c, 4), r))
  DM_STORE_TREE(StoreTreeR2, DM_APPLY(0, DM_OPERAND(b, 2), DM_OPERAND(c, 4), t);
                DM_APPLY(1, DM_OPERAND(a, 1), t, r))
  DM_STORE_TREE(StoreTreeL3, DM_APPLY(0, DM_OPERAND(a, 1), DM_OPERAND(b, 2), t);
                DM_APPLY(1, t, DM_OPERAND(c, 4), t); DM_APPLY(2, t, DM_OPERAND(d, 8), r))
  DM_STORE_TREE(StoreTreeB3, uint32_t t2; DM_APPLY(0, DM_OPERAND(a, 1), DM_OPERAND(b, 2), t);
                DM_APPLY(1, DM_OPERAND(c, 4), DM_OPERAND(d, 8), t2); DM_APPLY(2, t, t2, r))
  DM_STORE_TREE(StoreTreeM3, DM_APPLY(0, DM_OPERAND(b, 2), DM_OPERAND(c, 4), t);
                DM_APPLY(1, t, DM_OPERAND(d, 8), t); DM_APPLY(2, DM_OPERAND(a, 1), t, r))
  DM_STORE_TREE(StoreLen, r = static_cast<uint32_t>(ScriptPointLength(static_cast<int32_t>(DM_OPERAND(a, 1)),
                                                                     static_cast<int32_t>(DM_OPERAND(b, 2)))))
#undef DM_STORE_TREE
  // The 4 bytes a reference variable at REF names, resolved as the store
  // native resolves them, into TARGET; null when it names none.
#define DM_REF_TARGET(REF, TARGET)                                                                        \
  do {                                                                                                    \
    const ScriptRef rr_{GetLE16(REF), static_cast<int32_t>(Load32((REF) + 2))};                           \
    if (rr_.handle == handle && handle != kScriptNullHandle) {                                            \
      TARGET = rr_.offset >= 0 && static_cast<int64_t>(rr_.offset) + 4 <= stackEnd - base ? base + rr_.offset \
                                                                                           : nullptr;     \
    } else if (rr_.handle == m_cellStack.handle &&                                                       \
               (m_namedHandles || handle_table::ObjectAt(rr_.handle) == &m_cellEntry)) {                   \
      /* This interpreter's own result cell, held for the run: its 4 bytes */                             \
      /* as its noted entry resolves them, without the lookup. */                                         \
      TARGET = rr_.offset == 0 ? m_cell : nullptr;                                                        \
    } else if (CScriptStackObject* const noted_ = NotedStackEntry(rr_.handle)) {                          \
      TARGET = StackPlace(noted_->GetStack(), rr_.offset, 4);                                             \
    } else {                                                                                              \
      TARGET = ResolveScriptRef(rr_, 4);                                                                  \
    }                                                                                                     \
  } while (0)
  // The same through a reference variable, resolved as StoreRef resolves
  // it, before anything is valued; an unresolvable one or a zero divisor
  // steps the group, so that the natives report them.
#define DM_STORE_REF_TREE(name, EVAL, AFTER)                                                            \
  DM_GROUP_ENTRY(name) {                                                                                \
    uint8_t* target;                                                                                    \
    DM_REF_TARGET(base + pc->dst, target);                                                              \
    if (!target) goto L_Generic;                                                                        \
    uint32_t r, t;                                                                                      \
    EVAL;                                                                                               \
    (void)t;                                                                                            \
    Store32(target, r);                                                                                 \
    executed += pc->count;                                                                              \
    AFTER;                                                                                              \
  }
#define DM_REF_TREE_SHAPES(P, AFTER)                                                                    \
  DM_STORE_REF_TREE(P##L2, DM_APPLY(0, DM_OPERAND(a, 1), DM_OPERAND(b, 2), t);                          \
                    DM_APPLY(1, t, DM_OPERAND(c, 4), r), AFTER)                                         \
  DM_STORE_REF_TREE(P##R2, DM_APPLY(0, DM_OPERAND(b, 2), DM_OPERAND(c, 4), t);                          \
                    DM_APPLY(1, DM_OPERAND(a, 1), t, r), AFTER)                                         \
  DM_STORE_REF_TREE(P##L3, DM_APPLY(0, DM_OPERAND(a, 1), DM_OPERAND(b, 2), t);                          \
                    DM_APPLY(1, t, DM_OPERAND(c, 4), t); DM_APPLY(2, t, DM_OPERAND(d, 8), r), AFTER)    \
  DM_STORE_REF_TREE(P##M3, DM_APPLY(0, DM_OPERAND(b, 2), DM_OPERAND(c, 4), t);                          \
                    DM_APPLY(1, t, DM_OPERAND(d, 8), t); DM_APPLY(2, DM_OPERAND(a, 1), t, r), AFTER)    \
  DM_STORE_REF_TREE(P##B3, uint32_t t2; DM_APPLY(0, DM_OPERAND(a, 1), DM_OPERAND(b, 2), t);             \
                    DM_APPLY(1, DM_OPERAND(c, 4), DM_OPERAND(d, 8), t2); DM_APPLY(2, t, t2, r), AFTER)
  DM_REF_TREE_SHAPES(StoreRefTree, DM_MOVE(pc->stepTo); DM_DISPATCH())
  // With the drops and the end it covers (`negate` bytes dropped): the run
  // finishes at the end's instruction, the group's last.
  DM_REF_TREE_SHAPES(StoreRefTreeEnd, sp -= pc->negate; m_ip = code + pc[pc->count - 1].at; goto finished)
#undef DM_REF_TREE_SHAPES
#undef DM_STORE_REF_TREE
#undef DM_APPLY
  // x = e of four to twelve operators: its program valued on a stack of its
  // own; a zero divisor steps the group before anything is stored, so that
  // its native reports it.
  DM_GROUP_ENTRY(StoreLong) {
    uint32_t r;
    if (!LongStatementValue(*pc->longStmt, base, &r)) goto L_Generic;
    Store32(base + pc->dst, r);
  }
  executed += pc->count;
  DM_GO_ON(pc->stepTo);
  DM_GROUP_ENTRY(StorePointLong) {
    uint32_t xy[2];
    if (!LongStatementValue(*pc->longStmt, base, xy)) goto L_Generic;
    Store32(base + pc->dst, xy[0]);
    Store32(base + pc->dst + 4, xy[1]);
  }
  executed += pc->count;
  DM_GO_ON(pc->stepTo);
  DM_TOP_STORE_OPS(DM_STORE_TOP, StoreTop)
  DM_TOP_STORE_OPS(DM_TOP_STORE, TopStore)
#undef DM_STORE_TOP
#undef DM_TOP_STORE
#undef DM_TOP_STORE_OPS
#undef DM_IN_RANGE
#undef DM_LOAD_VC
#undef DM_LOAD_VV
  // Bool expressions: with the conditional jump on the value, stored into
  // a variable of this stack, or pushed.
  DM_GROUP_ENTRY(BoolJump) { DM_TEST_END(EvaluateBoolTest(*pc->test, base)); }
  DM_DISPATCH();
  DM_GROUP_ENTRY(BoolStore) {
    base[pc->test->store] = EvaluateBoolTest(*pc->test, base) ? 1 : 0;
    executed += pc->count;
    DM_GO_ON(pc->stepTo);
  }
  DM_GROUP_ENTRY(BoolPush) {
    *sp++ = EvaluateBoolTest(*pc->test, base) ? 1 : 0;
    executed += pc->count;
    DM_MOVE(pc->stepTo);
  }
  DM_DISPATCH();
  // The same with expression or text compares among the leaves: stepped
  // where the value cannot be found whole (EvaluateComplexBoolTest), and
  // with texts where a chain head lies at or above SP (as a str compare
  // group).
#define DM_COMPLEX_VALUE(value)                                                                           \
  bool value;                                                                                             \
  if (pc->test->texts && m_stack.co >= sp) goto L_Generic;                                                \
  if (pc->test->textsOnly) {                                                                              \
    if (!TextTestValue(*pc->test, base, code, m_prepared->constStrings, &value)) goto L_Generic;           \
  } else if (pc->test->plainAndTexts) {                                                                   \
    if (!PlainAndTextTestValue(*pc->test, base, code, m_prepared->constStrings, &value)) goto L_Generic;   \
  } else if (pc->test->longSides) {                                                                       \
    if (pc->test->trees >= 0) {                                                                           \
      value = TreeTestValue(*pc->test, m_prepared->sideTrees.data() + pc->test->trees, base);             \
    } else {                                                                                              \
      const LongSidesOf<LongStatement> longs{m_prepared->longs.data(), &LongStatementValue};               \
      if (!LongSidedBoolTest(*pc->test, base, code, m_prepared->constStrings, longs, &value)) {           \
        goto L_Generic;                                                                                   \
      }                                                                                                   \
    }                                                                                                     \
  } else if (!(pc->test->decide                                                                          \
                   ? DecidedComplexBoolTest<false>(*pc->test, base, code, m_prepared->constStrings, &value) \
                   : EvaluateComplexBoolTest<false>(*pc->test, base, code, m_prepared->constStrings, &value))) { \
    goto L_Generic;                                                                                       \
  }
  DM_GROUP_ENTRY(BoolJumpX) {
    DM_COMPLEX_VALUE(value)
    DM_TEST_END(value);
  }
  DM_DISPATCH();
  DM_GROUP_ENTRY(BoolStoreX) {
    DM_COMPLEX_VALUE(value)
    base[pc->test->store] = value ? 1 : 0;
    executed += pc->count;
    DM_GO_ON(pc->stepTo);
  }
  DM_GROUP_ENTRY(BoolPushX) {
    DM_COMPLEX_VALUE(value)
    *sp++ = value ? 1 : 0;
    executed += pc->count;
    DM_MOVE(pc->stepTo);
  }
  DM_DISPATCH();
#undef DM_COMPLEX_VALUE
  // A str variable compared with a constant or another, and the jump: on
  // the texts, with the answer the compare's native finds (copies of the
  // values and the constant's shared block, which is made here as its op
  // makes it, add and drop a reference each). The lengths are compared
  // first (a block's kept one, the constant's known from the code), then
  // the first characters, and one block is equal to itself. A chain head
  // at or above SP (which the stepped pushes would reset) or a constant
  // without its block make it step.
#define DM_STR_EQUAL(equal)                                                                   \
  if (m_stack.co >= sp) goto L_Generic;                                                      \
  const ScriptStringId u = Load32(base + pc->a);                                             \
  if (pc->b >= 0) {                                                                          \
    equal = ScriptStringsEqual(u, Load32(base + pc->b));                                     \
  } else {                                                                                   \
    ConstString& k = m_prepared->constStrings[static_cast<size_t>(pc->c)];                   \
    const ScriptStringId id = SharedConstantBlock(k, code + pc->d);                         \
    if (!id) goto L_Generic;                                                                   \
    equal = u == id || ScriptStringEqualsText(u, reinterpret_cast<const char*>(code + pc->d), k.length); \
  }
  DM_GROUP_ENTRY(StrJumpEq) {
    bool equal;
    DM_STR_EQUAL(equal)
    DM_TEST_END(equal);
  }
  DM_DISPATCH();
  DM_GROUP_ENTRY(StrJumpNe) {
    bool equal;
    DM_STR_EQUAL(equal)
    DM_TEST_END(!equal);
  }
  DM_DISPATCH();
#undef DM_STR_EQUAL
  // s = "text": the constant's shared block gains a reference and takes
  // the place of s's string, which loses one.
  DM_GROUP_ENTRY(StrStoreConst) {
    if (m_stack.co >= sp) goto L_Generic;
    const ScriptStringId id = SharedConstantBlock(m_prepared->constStrings[static_cast<size_t>(pc->c)], code + pc->d);
    if (!id) goto L_Generic;
    uint8_t* const target = base + pc->a;
    const ScriptStringId old = Load32(target);
    if (old != id) {  // the same block again gains and loses one: its count stays
      Store32(target, AddRefScriptString(id));
      ReleaseScriptString(old);
    }
    executed += pc->count;
    DM_GO_ON(pc->stepTo);
  }
  // s = t of two str variables: t's string gains a reference and takes the
  // place of s's, which loses one (the same string: its count stays).
  DM_GROUP_ENTRY(StrStoreVar) {
    if (m_stack.co >= sp) goto L_Generic;
    uint8_t* const target = base + pc->a;
    const ScriptStringId id = AddRefScriptString(Load32(base + pc->b));
    const ScriptStringId old = Load32(target);
    Store32(target, id);
    ReleaseScriptString(old);
    executed += pc->count;
    DM_GO_ON(pc->stepTo);
  }
  // (a op b) cmp (c op d) of + - *, and the conditional jump: each side's
  // operator chosen by selects, not by a jump.
  DM_GROUP_ENTRY(ArithTest2) {
    const uint32_t u = DM_OPERAND(a, 1), v = DM_OPERAND(b, 2);
    const uint32_t w = DM_OPERAND(c, 4), x = DM_OPERAND(d, 8);
    const uint8_t l = pc->opers[0], r = pc->opers[1];
    const uint32_t left = l == 0 ? u + v : l == 1 ? u - v : u * v;
    const uint32_t right = r == 0 ? w + x : r == 1 ? w - x : w * x;
    DM_TEST_END((pc->mask[0] & DM_OUTCOME(left, right)) != 0);
  }
  DM_DISPATCH();
  // StrLen(s) of a str variable: the length the native would push, without
  // the copy it would be handed and give back (a chain head at or above SP,
  // which the copy's link would reset, makes it step, as a join does).
  DM_GROUP_ENTRY(StrLen) {
    if (m_stack.co >= sp) goto L_Generic;
    Store32(sp, ScriptStringLength(Load32(base + pc->a)));
    sp += 4;
    executed += pc->count;
    DM_MOVE(pc->stepTo);
  }
  DM_DISPATCH();
#undef DM_OUTCOME
#undef DM_TEST_END
  // A test's guarded statement, once it has run as a group (so its opcodes
  // carry their marks; the test's entry found the budget and the stack
  // taking both whole): the statement runs, with its count and line, when
  // the test lets the run go on. A branch, not a result computed and then
  // kept or dropped: the processor predicts it from the test's history,
  // where the dropped result made every pass wait for the test's operands
  // and cost twice the instructions. Otherwise the test ends as it would
  // alone.
guarded: {
  if (__builtin_expect(pc->guard < 0, 0)) {
    // Not armed: the statement has not yet run whole. Skipped, it needs
    // no marks; run, it is marked as its own first whole run would mark
    // it (the test's entry found room for it), and the guard is armed.
    if (!guardGo) {
      executed += pc->count;
      DM_GO_ON(pc->targetTo);
    }
    Op* const s = pc + pc->count;
    for (uint32_t j = 0; j < s->count; ++j) code[s[j].at] |= kScriptExecutedBit;
    s->kind = s->run;
    s->handler = kLabels[s->run];
    s->fast = s->fastOK ? kFastLabels[s->run] : s->handler;
    pc->guard = -pc->guard;
  }
  if (guardGo) {
    const Guard& gd = *pc->guarded;
    const BlockStep& st = gd.step;
    uint8_t* const dst = base + st.dstOffset;
    if (gd.addsConstant) {
      Store32(dst, Load32(dst) + st.srcAdd);
    } else {
      const uint32_t v = BlockSource(st, base);
      Store32(dst, (Load32(base + st.firstOffset) & st.keep) + ((v ^ st.neg) - st.neg));
    }
    if (gd.hasLine) m_srcLine = gd.line;
    executed += gd.count;
  }
  executed += pc->count;
  DM_GO_ON(pc->targetTo);
}
  // An int stored through a reference variable, resolved as the native
  // resolves it; one that does not resolve steps the group, so that the
  // native reports it.
#define DM_STORE_REF(name, AFTER)                                                                    \
  DM_GROUP_ENTRY(name) {                                                                             \
    uint8_t* target;                                                                                 \
    DM_REF_TARGET(base + pc->a, target);                                                             \
    if (!target) goto L_Generic;                                                                     \
    Store32(target, DM_OPERAND(b, 2));                                                               \
    executed += pc->count;                                                                           \
    AFTER;                                                                                           \
  }
  DM_STORE_REF(StoreRef, DM_MOVE(pc->stepTo); DM_DISPATCH())
  // With the drops and the end it covers: the run finishes at the end's
  // instruction, the group's last.
  DM_STORE_REF(StoreRefEnd, sp -= pc->d; m_ip = code + pc[pc->count - 1].at; goto finished)
#undef DM_STORE_REF
#undef DM_REF_TARGET
#undef DM_OPERAND
#undef DM_GROUP_ENTRY
#undef DM_VAR
#undef DM_CONST
#undef DM_LIMITS
#undef DM_CHECK
#undef DM_DISPATCH
#undef DM_GO_ON
#undef DM_ENTER
#undef DM_OP_AT
#undef DM_MOVE
#undef DM_ROOM
#undef DM_OWN_REF_OFFSET
#undef DM_FAIL
#undef DM_FITS
#undef DM_FUSED
#undef DM_TAKE_HANDLES

at_end:
  m_ip = code + m_codeSize;
  if (executed > limit) goto instr_limits;
finished:
  m_status = kScriptFinished;
  goto done;
slice_end:
  m_status = kScriptRunning;
  goto done;
instr_limits:
  DebugTrace("%s", kScriptAtomicWarning);
  m_error = ERR_INSTR_LIMITS;
  m_atomicSection = 0;
  m_status = kScriptFailed;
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
  m_stack.sp = sp;
  RunningInterpreter = savedRunning;
  ScriptWaitTarget = savedWait;
  return static_cast<uint32_t>(executed);
}

uint32_t ScriptInterpreter::ArgumentOffset(uint32_t index, uint16_t* typeOut) const {
  uint32_t offset = 0;
  if (m_prepared && index < 17) {
    *typeOut = m_prepared->slots[index].type;
    return m_prepared->slots[index].offset;
  }
  for (uint32_t i = 0; i < index; ++i) {
    offset += m_host->ValueSize(i == 0 ? m_header->returnType : m_header->params[i - 1]);
  }
  *typeOut = index == 0 ? m_header->returnType : m_header->params[index - 1];
  return offset;
}

// The entry as the host gave it when the code was attached: whether it may
// be copied out as `size` bytes.
inline bool ScriptInterpreter::CopiesOut(const Prepared::Slot& slot, const void* destination, uint32_t size) {
  return (slot.type & kScriptOutFlag) && slot.record && !slot.record->fromStack && destination && size == slot.size;
}

const char* ScriptInterpreter::GetOutParam(uint32_t index, void* destination, uint32_t size) {
  // A 4-byte entry (an int result) is copied here, the rest on the general
  // way: a caller reading one result after each short run pays no more.
  if (size == 4 && m_prepared && m_stack.base && index <= m_header->paramCount && index < 17 &&
      CopiesOut(m_prepared->slots[index], destination, 4)) {
    std::memcpy(destination, m_stack.base + m_prepared->slots[index].offset, 4);
    return nullptr;
  }
  return CopyOutParam(index, destination, size);
}

DM_NOINLINE const char* ScriptInterpreter::CopyOutParam(uint32_t index, void* destination, uint32_t size) {
  if (!m_stack.base || index > m_header->paramCount) return ERR_BADPARAMS;
  if (m_prepared && index < 17) {
    const Prepared::Slot& slot = m_prepared->slots[index];
    if (!CopiesOut(slot, destination, size)) return ERR_BADPARAMS;
    std::memcpy(destination, m_stack.base + slot.offset, size);
    return nullptr;
  }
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
  if (!m_stack.base || index > m_header->paramCount) return ERR_BADPARAMS;
  uint16_t type;
  const uint32_t offset = ArgumentOffset(index, &type);
  const ScriptTypeRecord* t = m_host->Type(type);
  if (!(type & kScriptOutFlag) || (type & kScriptRefFlag) || !t || !t->fromStack || !text) return ERR_BADPARAMS;
  return t->fromStack(m_stack.base + offset, text) ? nullptr : ERR_UNKNOWN;
}

void ScriptInterpreter::SetContext(const char* text) {
  m_runContext = nullptr;
  m_hasContext = text != nullptr;
  m_context = text ? text : "";
}

const char* RunCodeToCompletion(const uint8_t* function, std::initializer_list<ScriptArg> args) {
  return RunCodeToCompletion(function, args.begin(), static_cast<uint32_t>(args.size()));
}

const char* RunCodeToCompletion(const uint8_t* function, const ScriptArg* args, uint32_t count) {
  const ScriptCompletion run = RunScriptToCompletion(function, args, count);
  return run.started ? nullptr : run.error;
}

namespace {

// Released interpreters for runs to completion, taken by the outermost run
// first; a nested run finds the one below it taken and uses the next. Runs
// nested deeper than the kept ones make and delete their own.
constexpr uint32_t kSpareRuns = 16;
ScriptInterpreter* g_spareRuns[kSpareRuns];
uint32_t g_spareRunCount = 0;
// Calls of DropParkedRuns so far (see ParkAfterRun).
uint32_t g_parkDrops = 0;

}  // namespace

// Takes the handle of the result cell (kNoHandle when none is left) and
// readies the cell: 0, resolvable through its noted entry.
DM_ALWAYS_INLINE uint16_t ScriptInterpreter::TakeResultCell() {
  const uint16_t h = handle_table::AllocAsync(&m_cellEntry);
  m_cellEntry.handle = h;
  if (h == kNoHandle) return h;
  std::memset(m_cell, 0, sizeof m_cell);
  m_cellStack.handle = h;
  NoteHeldStackEntry(h, &m_cellEntry);
  return h;
}

// Copies the cell out and gives its handle back.
DM_ALWAYS_INLINE void ScriptInterpreter::GiveBackResultCell(int32_t* result) {
  *result = static_cast<int32_t>(GetLE32(m_cell));
  NoteHeldStackEntry(m_cellEntry.handle, nullptr);
  handle_table::FreeAsync(m_cellEntry.handle);
  m_cellEntry.handle = m_cellStack.handle = kNoHandle;
}

// A kept interpreter stays parked after a run of a compiled block whose
// shared form it attached (and a stack inside it): released as
// ReleaseAfterRun would, but for the form's reference, the code's place and
// sizes, so that a run of the same block on it (AttachForRun) sets up only
// the stack and its handle. Parked, the stack base is null: nothing lies on
// the stack and Reset or a release has nothing to destroy; IP is at the
// code and SP, the end and the owner are the inline stack's, as the next
// run of the block starts them.
DM_ALWAYS_INLINE void ScriptInterpreter::ParkAfterRun() {
  if (!MayPark()) {
    ReleaseAfterRun();
    return;
  }
  RewindToPark();
  NoteHeldStackEntry(m_stackEntry.handle, nullptr);
  handle_table::FreeAsync(m_stackEntry.handle);
  m_stackEntry.handle = kNoHandle;
}

DM_ALWAYS_INLINE bool ScriptInterpreter::MayPark() const {
  const Prepared* const form = m_prepared;
  // The block holds the form still unless DropParkedRuns was called since
  // the attach (the block forgotten, its form made again): then it is asked.
  return form->shared && m_stack.base == m_inlineStack && !m_ownCode &&
         (m_parkDrops == g_parkDrops || CompiledScriptBlocks::Holds(m_function, form));
}

// As ReleaseResourcesInline, in the same order, keeping the form.
DM_ALWAYS_INLINE void ScriptInterpreter::RewindToPark() {
  if (!m_stack.co && m_prepared->dropOnlyArguments) {
    RewindToParkUnchained();
    return;
  }
  Reset();
  LeaveParked();
}

// RewindToPark when no value is chained and every argument only drops its
// bytes: a Reset would call nothing.
DM_ALWAYS_INLINE void ScriptInterpreter::RewindToParkUnchained() {
  RewindToStart();
  m_lastIp = nullptr;
  LeaveParked();
}

// RewindToParkUnchained after a parked run in which no native ran: only a
// latent native sets the last IP and only a native sets a context, so both
// are still as the park left them (no last IP, no context).
DM_ALWAYS_INLINE void ScriptInterpreter::RewindAfterParkedRun() {
  RewindToStart();
  ClearRunState();
}

// The rewind to the code's start, for a shared form (whose constants'
// blocks stay).
DM_ALWAYS_INLINE void ScriptInterpreter::RewindToStart() {
  m_stack.sp = m_stack.base;
  m_ip = m_code;
  m_srcLine = 0;
  m_status = kScriptRunning;
  m_atomicSection = 0;
}

// What RewindToPark clears after the stack's rewind.
DM_ALWAYS_INLINE void ScriptInterpreter::LeaveParked() {
  ClearRunState();
  if (m_hasContext) {
    m_hasContext = false;
    m_context.clear();
  }
}

// The stack, error and run context a parked interpreter holds none of.
DM_ALWAYS_INLINE void ScriptInterpreter::ClearRunState() {
  m_stack.base = nullptr;
  m_error = nullptr;
  m_runContext = nullptr;
}

// A parked interpreter's attach (its code, header and sizes kept): a zeroed
// stack and its handle, as AttachPrepared makes them.
DM_ALWAYS_INLINE const char* ScriptInterpreter::Unpark() {
  const int32_t size = m_stackSize;
  uint8_t* const stack = NewStack(static_cast<uint32_t>(size) + 1);  // inside: no allocation
  const uint16_t h = handle_table::AllocAsync(&m_stackEntry);
  m_stackEntry.handle = h;
  if (h == kScriptNullHandle) return m_error = ERR_ALLOCFAIL;
  m_ip = m_code;
  m_stack.base = m_stack.sp = stack;
  m_stack.end = stack + size;
  m_stack.handle = h;
  m_stack.owner = this;
  NoteHeldStackEntry(h, &m_stackEntry);
  return nullptr;
}

DM_ALWAYS_INLINE const char* ScriptInterpreter::AttachForRun(const uint8_t* function, ScriptHost* host) {
  m_parkDrops = g_parkDrops;
  Prepared* const shared = SharedForm(CompiledScriptBlocks::Find(function), function, host);
  if (m_prepared) {
    // Parked: on this very form (it is the block's) or released first.
    if (shared == m_prepared) return Unpark();
    ReleaseInline();
  }
  if (shared) {
    // A compiled block's form is taken as Attach takes it, without the call.
    ++shared->refs;
    return AttachPrepared(function, shared);
  }
  return Attach(function, host);
}

void ScriptInterpreter::DropParkedRuns(const Prepared* form) {
  ++g_parkDrops;
  for (uint32_t i = 0; i < g_spareRunCount; ++i) {
    ScriptInterpreter* const in = g_spareRuns[i];
    if (in->m_prepared == form) in->ReleaseInline();
  }
}

DM_ALWAYS_INLINE bool ScriptInterpreter::PushIntsAfter(uint16_t cell, const int32_t* ints, uint32_t count) {
  const Prepared& p = *m_prepared;
  uint8_t* sp = m_stack.sp;
  if (static_cast<int32_t>(count) != p.intArgCount || (count && !ints) || m_stack.end - sp < m_header->argSize) {
    return false;
  }
  StoreIntsAfter(cell, ints, count);
  return true;
}

DM_ALWAYS_INLINE void ScriptInterpreter::StoreIntsAfter(uint16_t cell, const int32_t* ints, uint32_t count) {
  uint8_t* sp = m_stack.sp;
  StoreRefAt(sp, cell, 0);
  sp += kScriptRefSize;
  // At most 16 (a verified header's parameters), stored without a loop.
  switch (count) {
#define DM_INT_ARG(k) \
  case (k) + 1:       \
    Store32(sp + 4 * (k), static_cast<uint32_t>(ints[k])); \
    [[fallthrough]];
    DM_INT_ARG(15) DM_INT_ARG(14) DM_INT_ARG(13) DM_INT_ARG(12) DM_INT_ARG(11) DM_INT_ARG(10) DM_INT_ARG(9)
    DM_INT_ARG(8) DM_INT_ARG(7) DM_INT_ARG(6) DM_INT_ARG(5) DM_INT_ARG(4) DM_INT_ARG(3) DM_INT_ARG(2)
    DM_INT_ARG(1) DM_INT_ARG(0)
#undef DM_INT_ARG
    default: break;
  }
  m_stack.sp = sp + 4 * count;
}

DM_NOINLINE const char* ScriptInterpreter::PushIntArgumentsAfter(uint16_t cell, const int32_t* ints, uint32_t count) {
  if (count >= 17 || (count && !ints)) return ERR_BADPARAMS;
  ScriptArg args[16] = {ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0),
                        ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0),
                        ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0),
                        ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0), ScriptArg::Int(0)};
  for (uint32_t k = 0; k < count; ++k) args[k] = ScriptArg::Int(ints[k]);
  if (PushPlainArgumentsAfter(ScriptRef{cell, 0}, args, count)) return nullptr;
  return PushArgumentsAfter(ScriptRef{cell, 0}, args, count);
}

template <bool kInts>
DM_ALWAYS_INLINE ScriptCompletion ScriptInterpreter::CompleteRun(const uint8_t* function, const void* args,
                                                                 uint32_t count, const char* context,
                                                                 int32_t* result) {
  ScriptCompletion out;
  if (result) *result = 0;
  if (!function) {
    out.error = ERR_BADPARAMS;
    return out;
  }
  ScriptInterpreter* const in = g_spareRunCount ? g_spareRuns[--g_spareRunCount]
                                                : new ScriptInterpreter(ScriptInterpreter::DefaultHost());
  ScriptHost* const host = ScriptInterpreter::DefaultHost();
  in->m_host = host;
  in->m_handlers = host->Handlers();
  const char* error = nullptr;
  // The cell's handle is taken before the stack's, as a cell made by the
  // caller before the run would be.
  const uint16_t cell = result ? in->TakeResultCell() : kNoHandle;
  if (result && cell == kNoHandle) {
    error = ERR_ALLOCFAIL;
  } else {
    error = in->AttachForRun(function, host);
  }
  if (!error) {
    if constexpr (kInts) {
      if (!in->PushIntsAfter(cell, static_cast<const int32_t*>(args), count)) {
        error = in->m_error = in->PushIntArgumentsAfter(cell, static_cast<const int32_t*>(args), count);
      }
    } else {
      const ScriptArg* const a = static_cast<const ScriptArg*>(args);
      if (!result) {
        if (!in->PushPlainArguments(a, count)) error = in->m_error = in->PushArguments(a, count);
      } else if (!in->PushPlainArgumentsAfter(ScriptRef{cell, 0}, a, count)) {
        error = in->m_error = in->PushArgumentsAfter(ScriptRef{cell, 0}, a, count);
      }
    }
  }
  if (error) {
    out.error = error;
    in->ReleaseInline();
  } else {
    in->m_runContext = context;
    in->RunInterpreter(kScriptCompletionBudget, nullptr);
    out.started = true;
    out.status = in->m_status;
    out.error = in->m_error;
    in->ParkAfterRun();
  }
  if (cell != kNoHandle) in->GiveBackResultCell(result);
  if (g_spareRunCount < kSpareRuns) {
    g_spareRuns[g_spareRunCount++] = in;
  } else {
    delete in;
  }
  return out;
}

ScriptCompletion RunScriptToCompletion(const uint8_t* function, const ScriptArg* args, uint32_t count,
                                       const char* context) {
  return ScriptInterpreter::CompleteRun<false>(function, args, count, context, nullptr);
}

ScriptCompletion RunScriptToCompletion(const uint8_t* function, const ScriptArg* args, uint32_t count,
                                       const char* context, int32_t* result) {
  if (result && g_spareRunCount) {
    ScriptInterpreter* const in = g_spareRuns[g_spareRunCount - 1];
    // A kept interpreter's host is the default one (CompleteRun sets it).
    if (in->ParkedForArgs(function, args, count)) return in->RunParked<false>(args, count, context, result);
  }
  return ScriptInterpreter::CompleteArgsRun(function, args, count, context, result);
}

DM_ALWAYS_INLINE bool ScriptInterpreter::ParkedFor(const uint8_t* function, const int32_t* ints,
                                                   uint32_t count) const {
  const Prepared* const form = m_prepared;
  // A kept interpreter holding a form is parked (a released one holds
  // none), and the form is still its block's: the block forgotten or its
  // form made again, DropParkedRuns releases every kept interpreter parked
  // on the old form (a running one asks at its park). Its header, verified,
  // holds the argument area inside the stack.
  // Its host is the one the form was made or taken for (an attach takes
  // only a form of its host), so only the epoch is asked.
  return form && m_function == function && static_cast<int32_t>(count) == form->intArgCount &&
         (ints || !count) && form->epoch == ScriptPreparationEpoch() && SameHeader(form->headerPieces, function);
}

DM_ALWAYS_INLINE bool ScriptInterpreter::ParkedForArgs(const uint8_t* function, const ScriptArg* args,
                                                       uint32_t count) const {
  const Prepared* const form = m_prepared;
  // As ParkedFor, for arguments that go in as their bytes behind the cell's
  // reference (PushPlainArgumentsAfter would take them).
  if (!form || m_function != function || static_cast<int64_t>(count) != form->plainCountAfterRef ||
      (count && !args)) {
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    if (args[k].kind != form->plainKinds[k + 1]) return false;
  }
  return form->epoch == ScriptPreparationEpoch() && SameHeader(form->headerPieces, function);
}

template <bool kInts>
DM_NOINLINE ScriptCompletion ScriptInterpreter::RunParked(const void* args, uint32_t count, const char* context,
                                                         int32_t* result) {
  // The cell's handle first, then the stack's, as TakeResultCell and Unpark
  // take them: named here and taken only when something may look them up
  // (TakeNamedHandles), since a short script mostly runs to its end without
  // anything that could. When the free list cannot hand out both at its
  // head the run is the plain one, nothing changed yet. (Named here rather
  // than by the caller, which then holds nothing across its checks.)
  uint16_t cell, stackHandle;
  if (!handle_table::PeekAsyncPair(&cell, &stackHandle)) {
    if constexpr (kInts) {
      return CompleteIntRun(m_function, static_cast<const int32_t*>(args), count, context, result);
    } else {
      return CompleteArgsRun(m_function, static_cast<const ScriptArg*>(args), count, context, result);
    }
  }
  --g_spareRunCount;
  *result = 0;
  // The host and its handler table are those of the run that parked it;
  // its form is its block's now (ParkedFor), as AttachForRun notes.
  m_parkDrops = g_parkDrops;
  std::memset(m_cell, 0, sizeof m_cell);
  m_cellStack.handle = cell;
  // The stack is the inline one (a parked stack is), zeroed as NewStack
  // zeroes it, by plain stores.
  uint8_t* const stack = m_inlineStack;
  if (static_cast<uint32_t>(m_stackSize) + 1 <= 64) {
    ZeroFirst64(stack);
  } else {
    ZeroWords(stack, (static_cast<uint32_t>(m_stackSize) + 1 + 7) & ~7u);
  }
  // The park left IP at the code, SP, the end and the owner on the inline
  // stack: only its base and handle are set again.
  m_stack.base = stack;
  m_stack.handle = stackHandle;
  m_namedHandles = true;
  if constexpr (kInts) {
    StoreIntsAfter(cell, static_cast<const int32_t*>(args), count);  // ParkedFor saw that they fit
  } else {
    // ParkedForArgs saw their kinds; the verified header holds the area.
    uint8_t* sp = m_stack.sp;
    StoreRefAt(sp, cell, 0);
    sp += kScriptRefSize;
    StoreSeenArguments(&sp, static_cast<const ScriptArg*>(args), count);
    m_stack.sp = sp;
  }
  m_runContext = context;
  // Parked, it has its code, no error and the status running (RewindToPark).
  RunLoop(kScriptCompletionBudget, nullptr);
  // (With no place left among the kept interpreters it is deleted there,
  // so that nothing here is held across a call.)
  // Handles still only named mean that no native ran (one is always
  // preceded by taking them), so no run nested in this one took or put back
  // a kept interpreter: the place this one left is still free.
  if (__builtin_expect(!m_namedHandles || m_stack.co || !m_prepared->dropOnlyArguments, 0)) {
    return PutAwayParkedRun(result);
  }
  // Nothing that could look the handles up ran, so nothing could drop the
  // form, move the stack or give the code away either, and nothing is left
  // to destroy: the run parks as the one before it did (MayPark holds,
  // RewindToPark rewinds without a Reset), and its two handles move on the
  // free list as taking and giving them back would move them. Neither
  // handle was changed since it was set above; only the interpreter and
  // `result` are held across the run, the rest is read back from it.
  ScriptCompletion out;
  out.started = true;
  out.status = m_status;
  out.error = m_error;
  handle_table::CycleAsyncPair(m_cellStack.handle, m_stack.handle);
  m_namedHandles = false;
  m_cellStack.handle = kNoHandle;
  *result = static_cast<int32_t>(GetLE32(m_cell));
  RewindAfterParkedRun();
  g_spareRuns[g_spareRunCount++] = this;
  return out;
}

// The end of a parked run that took its handles, left values to destroy or
// finds no place among the kept interpreters: as CompleteRun ends a run.
DM_NOINLINE ScriptCompletion ScriptInterpreter::PutAwayParkedRun(int32_t* result) {
  ScriptCompletion out;
  out.started = true;
  out.status = m_status;
  out.error = m_error;
  // Destroying values left on the stack calls their natives: the handles
  // are taken first, as they were held while the old way destroyed them.
  if (m_namedHandles) TakeNamedHandles();
  if (MayPark()) {
    // ParkAfterRun and GiveBackResultCell, the two handles given back in
    // the same order at once.
    RewindToPark();
    *result = static_cast<int32_t>(GetLE32(m_cell));
    const uint16_t stackHeld = m_stackEntry.handle;
    const uint16_t cellHeld = m_cellEntry.handle;
    NoteHeldStackEntry(stackHeld, nullptr);
    NoteHeldStackEntry(cellHeld, nullptr);
    handle_table::FreeAsyncPair(stackHeld, cellHeld);
    m_stackEntry.handle = kNoHandle;
    m_cellEntry.handle = m_cellStack.handle = kNoHandle;
  } else {
    ReleaseAfterRun();
    GiveBackResultCell(result);
  }
  if (g_spareRunCount < kSpareRuns) {
    g_spareRuns[g_spareRunCount++] = this;
  } else {
    delete this;
  }
  return out;
}

DM_NOINLINE void ScriptInterpreter::TakeNamedHandles() {
  m_namedHandles = false;
  uint16_t cell = kNoHandle, stackHandle = kNoHandle;
  // Nothing was taken or given back since PeekAsyncPair named them, so the
  // pair taken is the pair named.
  handle_table::AllocAsyncPair(&m_cellEntry, &m_stackEntry, &cell, &stackHandle);
  m_cellEntry.handle = cell;
  NoteHeldStackEntry(cell, &m_cellEntry);
  m_stackEntry.handle = stackHandle;
  NoteHeldStackEntry(stackHandle, &m_stackEntry);
}

// Out of line, as RunParked: RunIntScriptToCompletion and
// RunScriptToCompletion only check and pass on, saving no registers.
DM_NOINLINE ScriptCompletion ScriptInterpreter::CompleteIntRun(const uint8_t* function, const int32_t* ints,
                                                               uint32_t count, const char* context, int32_t* result) {
  // Without a result the run has its cell all the same, read into a local.
  int32_t cell = 0;
  return CompleteRun<true>(function, ints, count, context, result ? result : &cell);
}

DM_NOINLINE ScriptCompletion ScriptInterpreter::CompleteArgsRun(const uint8_t* function, const ScriptArg* args,
                                                                uint32_t count, const char* context, int32_t* result) {
  return CompleteRun<false>(function, args, count, context, result);
}

ScriptCompletion RunIntScriptToCompletion(const uint8_t* function, const int32_t* ints, uint32_t count,
                                          const char* context, int32_t* result) {
  if (result && g_spareRunCount) {
    ScriptInterpreter* const in = g_spareRuns[g_spareRunCount - 1];
    // A kept interpreter's host is the default one (CompleteRun sets it).
    if (in->ParkedFor(function, ints, count)) return in->RunParked<true>(ints, count, context, result);
  }
  return ScriptInterpreter::CompleteIntRun(function, ints, count, context, result);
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
