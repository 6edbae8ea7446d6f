// The host's tables and their registration. Handler entries of functions and
// conversions are completed again once every routine has run (Finish), since
// a routine may name parameter types that a later routine registers.
#include "script/script_host.h"

#include <algorithm>
#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "script/builtin_types.h"
#include "script/script_fusion.h"

// Each name listed in DM_SCRIPT_ERRORS becomes an array holding its own name as text, so BADPARAMS
// yields ERR_BADPARAMS = "BADPARAMS". The registration methods below return one of these on
// failure and null on success.
#define DM_DEFINE_SCRIPT_ERROR(name) const char ERR_##name[] = #name;
DM_SCRIPT_ERRORS(DM_DEFINE_SCRIPT_ERROR)
#undef DM_DEFINE_SCRIPT_ERROR

const char* (*g_scriptKeywordBuilder)(ScriptHost* host) = nullptr;

namespace {

ScriptErrorSink g_errorSink = nullptr;
void* g_errorSinkUser = nullptr;

// Accepts a letter or underscore, then letters, digits or underscores, then optional trailing
// spaces: "int  " passes, "a b" fails. Trailing spaces count towards the length limit, which
// leaves room for the terminator.
bool IsIdentifierWithSpaces(const char* name) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!name || !alpha(name[0])) return false;
  size_t i = 1;
  while (alpha(name[i]) || digit(name[i])) ++i;
  while (name[i] == ' ') ++i;
  return name[i] == 0 && i < kScriptNameSize;
}

// Cuts an overlong name to kScriptNameSize - 1 characters so the terminator fits. The callers here
// check the length first, so they never lose characters.
void CopyName(char* dst, const char* src) {
  size_t n = std::strlen(src);
  if (n >= kScriptNameSize) n = kScriptNameSize - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

// Without a sink the text is dropped.
void ReportScriptError(const char* text) {
  if (g_errorSink) g_errorSink(text, g_errorSinkUser);
}

// Hands back the old sink and its user pointer before overwriting them, so a caller can install
// its own pair temporarily and restore the earlier one.
void SetScriptErrorSink(ScriptErrorSink sink, void* user, ScriptErrorSink* previous, void** previousUser) {
  if (previous) *previous = g_errorSink;
  if (previousUser) *previousUser = g_errorSinkUser;
  g_errorSink = sink;
  g_errorSinkUser = user;
}

ScriptHost::ScriptHost() { Clear(); }

ScriptHost* GetScriptHost() {
  static ScriptHost host;
  return &host;
}

// Sizes the name and type tables as well as emptying them, so the constructor must run it before
// any lookup indexes them. The error and the stats file are left alone; InitScriptHost handles
// those itself.
void ScriptHost::Clear() {
  for (ScriptHandlerEntry& e : m_handlers) e = ScriptHandlerEntry();
  m_nextId = kScriptFirstFunctionId;
  m_names.assign(kScriptHandlerCount, std::string());
  m_types.assign(256, ScriptTypeRecord());
  m_functions.clear();
  m_operators.clear();
  m_constants.clear();
  m_maxPrecedence = 0;
  m_consInt = m_consFloat = m_consStr = m_consBool = m_ptr = m_unptr = 0;
}

// Reference and OUT flags are masked off, so a flagged id finds its plain type. An empty name
// marks a free slot, and id 0 yields null because RegisterType refuses it.
const ScriptTypeRecord* ScriptHost::Type(uint16_t id) const {
  const ScriptTypeRecord& t = m_types[id & kScriptTypeMask];
  return t.name[0] ? &t : nullptr;
}

const ScriptTypeRecord* ScriptHost::FindType(const char* name) const {
  for (const ScriptTypeRecord& t : m_types) {
    if (t.name[0] && std::strcmp(t.name, name) == 0) return &t;
  }
  return nullptr;
}

// A reference takes 6 bytes whatever it refers to, even if that type is unregistered. Void and
// unknown types count as 0, which is why sizes computed during registration may still be
// provisional.
uint32_t ScriptHost::ValueSize(uint16_t typeId) const {
  if (typeId & kScriptRefFlag) return 6;
  const ScriptTypeRecord* t = Type(typeId);
  return t ? t->size : 0;
}

// Flags are not shown in the result; callers add their own mark for references. An unregistered
// type reads "?" until Finish rebuilds the texts.
const char* ScriptHost::TypeName(uint16_t id) const {
  if ((id & kScriptTypeMask) == 0) return "void";
  const ScriptTypeRecord* t = Type(id);
  return t ? t->name : "?";
}

const std::string& ScriptHost::HandlerName(uint16_t id) const { return m_names[id & 0xFFF]; }

// A type owns five consecutive handler slots starting at 5 * id: default construct, copy, destroy,
// bool test and persist. Type 3 therefore uses 15 to 19. An id or name already taken is refused,
// and so is id 0, which stands for void.
const char* ScriptHost::RegisterType(const char* name, uint16_t id, uint16_t size,
                                     ScriptHandler defaultConstruct, ScriptHandler copyConstruct,
                                     ScriptHandler destroy, ScriptHandler popTest,
                                     ScriptPersistHandler persist) {
  if (id == 0 || id > kScriptMaxTypeId || !IsIdentifierWithSpaces(name) || FindType(name) ||
      m_types[id].name[0]) {
    return ERR_BADPARAMS;
  }
  ScriptTypeRecord& t = m_types[id];
  uint16_t keepBase = t.base;
  t = ScriptTypeRecord();
  CopyName(t.name, name);
  t.id = id;
  t.size = size;
  t.base = keepBase;
  t.persist = persist;
  const uint16_t slot = static_cast<uint16_t>(5 * id);
  const ScriptHandler fns[4] = {defaultConstruct, copyConstruct, destroy, popTest};
  const ScriptHandlerKind kinds[4] = {ScriptHandlerKind::kDefault, ScriptHandlerKind::kCopy,
                                      ScriptHandlerKind::kDestroy, ScriptHandlerKind::kTest};
  uint16_t* ids[4] = {&t.defaultConstruct, &t.copyConstruct, &t.destroy, &t.popTest};
  const std::string n(name);
  const std::string texts[5] = {n + "()", n + "(" + n + "&)", "~" + n, n + " -> bool", n + "::Persist"};
  // The first slot is named even when the type has no default constructor, so each registered type
  // contributes to Fingerprint.
  m_names[slot] = texts[0];
  for (int k = 0; k < 4; ++k) {
    ScriptHandlerEntry& e = m_handlers[slot + k];
    e = ScriptHandlerEntry();
    // A missing handler leaves its entry empty and the matching id in the type record at its
    // default.
    if (!fns[k]) continue;
    *ids[k] = static_cast<uint16_t>(slot + k);
    e.fn = fns[k];
    e.kind = kinds[k];
    e.type = id;
    // For a 4-byte type, default construction pushes 4; copying pushes 4 and also has a 4-byte
    // operand; destroy and test each pop 4. The test's bool result is not counted as a push.
    e.push = (k == 0 || k == 1) ? size : 0;
    e.pop = (k == 2 || k == 3) ? size : 0;
    e.operand = k == 1 ? size : 0;
    m_names[slot + k] = texts[k];
  }
  m_handlers[slot + 4] = ScriptHandlerEntry();
  // The persist entry carries only a kind and a type; the function itself is kept in the type
  // record.
  if (persist) {
    m_handlers[slot + 4].kind = ScriptHandlerKind::kPersist;
    m_handlers[slot + 4].type = id;
    m_names[slot + 4] = texts[4];
  }
  return nullptr;
}

// Both types must already be registered, except that base 0 is accepted and removes the base.
const char* ScriptHost::SetTypeBase(uint16_t type, uint16_t base) {
  if (!Type(type) || (base && !Type(base))) return ERR_BADPARAMS;
  m_types[type & kScriptTypeMask].base = base;
  return nullptr;
}

const char* ScriptHost::SetTypeNativeAccess(uint16_t type, ScriptToStack toStack, ScriptFromStack fromStack) {
  if (!Type(type)) return ERR_BADPARAMS;
  m_types[type & kScriptTypeMask].toStack = toStack;
  m_types[type & kScriptTypeMask].fromStack = fromStack;
  return nullptr;
}

// The source must be registered already, but the target may come later: its size and name are
// provisional here and Finish computes them again. All checks precede the id being taken, so a
// refused call uses up no id.
const char* ScriptHost::RegisterConversion(uint16_t from, uint16_t to, ScriptHandler handler, uint16_t cost) {
  if (m_nextId >= kScriptHandlerCount) return ERR_UNKNOWN;
  const ScriptTypeRecord* src = Type(from);
  // Flags on the source are refused because the id indexes m_types unmasked just below.
  if (!src || (from & ~kScriptTypeMask)) return ERR_BADPARAMS;
  ScriptTypeRecord& t = m_types[from];
  if (t.conversionCount >= 16) return ERR_UNKNOWN;
  const uint16_t id = m_nextId++;
  t.conversions[t.conversionCount++] = ScriptConversion{to, id, cost};
  ScriptHandlerEntry& e = m_handlers[id];
  e = ScriptHandlerEntry();
  e.fn = handler;
  e.kind = ScriptHandlerKind::kConversion;
  e.pop = t.size;
  e.push = ValueSize(to);
  e.type = to;
  m_names[id] = std::string(t.name) + " -> " + TypeName(to);
  return nullptr;
}

// Returns the handler id, or -1 if there is none. The target must match exactly, flags included,
// and the earliest registration wins if a pair was registered twice.
int32_t ScriptHost::FindConversion(uint16_t from, uint16_t to) const {
  const ScriptTypeRecord* t = Type(from);
  if (!t) return -1;
  for (uint16_t i = 0; i < t->conversionCount; ++i) {
    if (t->conversions[i].to == to) return t->conversions[i].id;
  }
  return -1;
}

// For kind 4 the symbol is two zero-terminated strings back to back, and the caller must supply
// both. With "[" and "]", open is 1 and total is 1 + 1 + 1 + 1 = 4, so both terminators are copied
// too.
const char* ScriptHost::RegisterOperator(const char* symbol, uint8_t precedence, uint8_t kind,
                                         uint8_t associativity) {
  if (!symbol) return ERR_BADPARAMS;
  OperatorRecord r;
  size_t open = std::strlen(symbol);
  size_t total = open + 1;
  if (kind == 4) total += std::strlen(symbol + open + 1) + 1;
  if (open > 7 || total > sizeof r.symbol) return ERR_BADPARAMS;
  if (m_operators.size() >= kScriptMaxOperators) return ERR_UNKNOWN;
  std::memcpy(r.symbol, symbol, total);
  r.precedence = precedence;
  r.kind = kind;
  r.associativity = associativity;
  m_operators.push_back(r);
  if (precedence > m_maxPrecedence) m_maxPrecedence = precedence;
  return nullptr;
}

// Builds text such as "void Foo(int, int*)". The star marks a reference; an OUT flag leaves no
// trace in the text.
std::string ScriptHost::FunctionText(const NativeFunctionRecord& f) const {
  std::string s = TypeName(f.returnType);
  if (f.returnType & kScriptRefFlag) s += "*";
  s += " ";
  s += f.name;
  s += "(";
  for (uint16_t i = 0; i < f.paramCount; ++i) {
    if (i) s += ", ";
    s += TypeName(f.params[i]);
    if (f.params[i] & kScriptRefFlag) s += "*";
  }
  return s + ")";
}

// Derives everything but the function pointer, so it can run again in Finish without losing the
// handler. Parameters of 4 and 6 bytes with a latent block of 9 give a pop of 19. For functions
// the type field holds the latent block size, not a type id.
void ScriptHost::ComputeEntry(const NativeFunctionRecord& f) {
  ScriptHandlerEntry& e = m_handlers[f.id];
  uint32_t params = 0;
  for (uint16_t i = 0; i < f.paramCount; ++i) params += ValueSize(f.params[i]);
  e.pop = params + f.latentBlockSize;
  e.push = ValueSize(f.returnType);
  e.type = f.latentBlockSize;
  e.kind = f.latent ? ScriptHandlerKind::kLatent : ScriptHandlerKind::kFunction;
  m_names[f.id] = FunctionText(f);
}

// The return type must be void or already registered, while parameter types are left for Finish to
// check. A latentBlock of 0 means an ordinary function.
const char* ScriptHost::AddFunction(ScriptHandler handler, const char* name, uint16_t returnType,
                                    const uint16_t* params, uint32_t count, uint16_t latentBlock) {
  if (m_nextId >= kScriptHandlerCount) return ERR_UNKNOWN;
  if (!name || std::strlen(name) >= kScriptNameSize || count > kScriptMaxParams) return ERR_BADPARAMS;
  if ((returnType & kScriptTypeMask) && !Type(returnType)) return ERR_BADPARAMS;
  NativeFunctionRecord f;
  CopyName(f.name, name);
  f.paramCount = static_cast<uint16_t>(count);
  for (uint32_t i = 0; i < count; ++i) f.params[i] = params[i];
  f.returnType = returnType;
  f.latent = latentBlock ? 1 : 0;
  f.latentBlockSize = latentBlock;
  f.id = m_nextId++;
  // Net change in stack bytes: a 4-byte result with parameters of 8 and 6 gives 4 - 14 = -10. The
  // casts keep the arithmetic signed, since the sizes are unsigned.
  int32_t effect = static_cast<int32_t>(ValueSize(returnType)) - latentBlock;
  for (uint32_t i = 0; i < count; ++i) effect -= static_cast<int32_t>(ValueSize(params[i]));
  f.stackEffect = effect;
  m_functions.push_back(f);
  m_handlers[f.id] = ScriptHandlerEntry();
  m_handlers[f.id].fn = handler;
  ComputeEntry(f);
  return nullptr;
}

const char* ScriptHost::RegisterFunction(ScriptHandler handler, const char* name, uint16_t returnType,
                                         std::initializer_list<uint16_t> params) {
  return AddFunction(handler, name, returnType, params.begin(), static_cast<uint32_t>(params.size()), 0);
}

const char* ScriptHost::RegisterLatentFunction(ScriptHandler handler, const char* name, uint16_t stateSize,
                                               uint16_t returnType, std::initializer_list<uint16_t> params) {
  // The block is one byte larger than the state, so a state size of 0 still gives a nonzero block
  // and stays latent. 0xFFFF would wrap to 0, which AddFunction takes as not latent.
  if (stateSize == 0xFFFF) return ERR_BADPARAMS;
  return AddFunction(handler, name, returnType, params.begin(), static_cast<uint32_t>(params.size()),
                     static_cast<uint16_t>(stateSize + 1));
}

namespace {

// The parameter types a signature gives a native: by reference with 0x100,
// OUT with 0x200.
uint32_t SignatureParams(const ScriptSignature& sig, uint16_t* out) {
  for (uint16_t i = 0; i < sig.paramCount; ++i) {
    out[i] = static_cast<uint16_t>(sig.params[i].type | (sig.params[i].out ? kScriptOutFlag : 0));
  }
  return sig.paramCount;
}

}  // namespace

const char* ScriptHost::RegisterFunctionBySignature(ScriptHandler handler, const char* name,
                                                    const char* signature) {
  ScriptSignature sig;
  // A signature that does not parse is refused before any id is taken.
  if (!ParseSignature(*this, &sig, signature)) return ERR_BADPARAMS;
  uint16_t params[kScriptMaxParams];
  uint32_t count = SignatureParams(sig, params);
  return AddFunction(handler, name, sig.returnType, params, count, 0);
}

const char* ScriptHost::RegisterLatentFunctionBySignature(ScriptHandler handler, const char* name,
                                                          uint16_t stateSize, const char* signature) {
  ScriptSignature sig;
  if (stateSize == 0xFFFF || !ParseSignature(*this, &sig, signature)) return ERR_BADPARAMS;
  uint16_t params[kScriptMaxParams];
  uint32_t count = SignatureParams(sig, params);
  return AddFunction(handler, name, sig.returnType, params, count, static_cast<uint16_t>(stateSize + 1));
}

// Constants are appended without a search for duplicates, so a repeated name adds a second entry.
const char* ScriptHost::RegisterConstant(const char* name, int32_t value) {
  if (!name || std::strlen(name) >= kScriptNameSize) return ERR_BADPARAMS;
  ScriptConstant c;
  CopyName(c.name, name);
  c.value = value;
  m_constants.push_back(c);
  return nullptr;
}

// Moves the next id forwards only, since going back would hand out ids already in use. If the next
// id is 500, reserving 600 leaves 500 to 599 empty and the next registration gets 600.
const char* ScriptHost::ReserveFunctionIds(uint16_t id) {
  if (id < m_nextId || id >= kScriptHandlerCount) return ERR_BADPARAMS;
  m_nextId = id;
  return nullptr;
}

// Does not check for a free id: callers must make sure there is room first. The 6 bytes match the
// size ValueSize gives a reference.
const char* ScriptHost::TakeSpecialId(ScriptHandler handler, ScriptHandlerKind kind, const char* name,
                                      uint32_t push, uint16_t* idOut) {
  const uint16_t id = m_nextId++;
  ScriptHandlerEntry& e = m_handlers[id];
  e = ScriptHandlerEntry();
  e.fn = handler;
  e.kind = kind;
  e.push = push;
  e.pop = kind == ScriptHandlerKind::kUnptr ? 6 : 0;
  e.operand = kind == ScriptHandlerKind::kPtr ? 6 : 0;
  m_names[id] = name;
  *idOut = id;
  return nullptr;
}

const char* ScriptHost::RegisterConversionFunctions(ScriptHandler consInt, ScriptHandler consFloat,
                                                    ScriptHandler consStr, ScriptHandler consBool) {
  // Room for all four is checked up front, so either all are registered or none. The failure also
  // goes into m_error, where InitScriptHost sees it even if the caller ignores the return value.
  if (m_nextId + 4u > kScriptHandlerCount) {
    m_error = ERR_UNKNOWN;
    return ERR_UNKNOWN;
  }
  TakeSpecialId(consInt, ScriptHandlerKind::kConsInt, "int()", 4, &m_consInt);
  TakeSpecialId(consFloat, ScriptHandlerKind::kConsFloat, "float()", 8, &m_consFloat);
  TakeSpecialId(consStr, ScriptHandlerKind::kConsStr, "str()", 8, &m_consStr);
  TakeSpecialId(consBool, ScriptHandlerKind::kConsBool, "bool()", 1, &m_consBool);
  return nullptr;
}

const char* ScriptHost::RegisterPointerFunctions(ScriptHandler ptr, ScriptHandler unptr) {
  if (m_nextId + 2u > kScriptHandlerCount) {
    m_error = ERR_UNKNOWN;
    return ERR_UNKNOWN;
  }
  TakeSpecialId(ptr, ScriptHandlerKind::kPtr, "ptr()", 6, &m_ptr);
  TakeSpecialId(unptr, ScriptHandlerKind::kUnptr, "~ptr()", 0, &m_unptr);
  return nullptr;
}

// Parameter types must match exactly, flags included. The counts are compared first so that
// std::equal stays within the parameters the record really has.
int32_t ScriptHost::FindFunction(const char* name, std::initializer_list<uint16_t> params) const {
  for (const NativeFunctionRecord& f : m_functions) {
    if (std::strcmp(f.name, name) != 0 || f.paramCount != params.size()) continue;
    if (std::equal(params.begin(), params.end(), f.params)) return f.id;
  }
  return -1;
}

// Must run after the last registration. If a function named a type before that type was registered
// with size 12, the parameter counted as 0 bytes and read "?"; here the pop grows by 12 and the
// text gets the real name.
void ScriptHost::Finish() {
  for (const NativeFunctionRecord& f : m_functions) {
    ComputeEntry(f);
    for (uint16_t i = 0; i < f.paramCount; ++i) {
      // This has to follow ComputeEntry, which sets the kind and would undo kNone. A void
      // parameter is caught as well, since type 0 has no record.
      if (!Type(f.params[i])) {
        // A parameter type nobody registered: the native cannot be called.
        GetLog()->Error("Script function %s: unknown parameter type %d", f.name, f.params[i]);
        m_handlers[f.id].kind = ScriptHandlerKind::kNone;
      }
    }
  }
  for (const ScriptTypeRecord& t : m_types) {
    for (uint16_t i = 0; i < t.conversionCount; ++i) {
      ScriptHandlerEntry& e = m_handlers[t.conversions[i].id];
      e.push = ValueSize(t.conversions[i].to);
      m_names[t.conversions[i].id] = std::string(t.name) + " -> " + TypeName(t.conversions[i].to);
    }
  }
  // Sorted by the first string of each symbol; the stable sort keeps operators with equal symbols
  // in registration order.
  std::stable_sort(m_operators.begin(), m_operators.end(), [](const OperatorRecord& a, const OperatorRecord& b) {
    return std::strcmp(a.symbol, b.symbol) < 0;
  });
}

// Covers the ids and texts of named handlers, so a moved id or a changed parameter type alters the
// result. Type sizes, operators and constants are not included. Take it after Finish, when the
// texts are final.
uint32_t ScriptHost::Fingerprint() const {
  uint32_t h = 2166136261u;  // FNV-1a
  auto mix = [&h](uint8_t b) {
    h ^= b;
    h *= 16777619u;
  };
  for (uint32_t id = 0; id < kScriptHandlerCount; ++id) {
    if (m_names[id].empty()) continue;
    mix(static_cast<uint8_t>(id));
    mix(static_cast<uint8_t>(id >> 8));
    for (char c : m_names[id]) mix(static_cast<uint8_t>(c));
    // The zero byte ends each name, keeping it apart from the id bytes that follow.
    mix(0);
  }
  return h;
}

// An entry without a function is left as it is, and null tells the caller that nothing was
// replaced. The epoch is bumped only after a real swap.
ScriptHandler ScriptHost::ReplaceHandlerFunction(uint16_t id, ScriptHandler fn) {
  ScriptHandlerEntry& entry = m_handlers[id & 0xFFF];
  if (!entry.fn) return nullptr;
  const ScriptHandler old = entry.fn;
  entry.fn = fn;
  BumpScriptPreparationEpoch();
  return old;
}

// Takes ownership of statsFile on every path: it is deleted on failure and kept by the host on
// success. Builtins come first so the routines can use their types, and the keyword builder comes
// last so it sees the finished tables.
const char* InitScriptHost(const ScriptRegistration* routines, uint32_t count, CFile* statsFile) {
  ScriptHost* host = GetScriptHost();
  BumpScriptPreparationEpoch();
  delete host->m_statsFile;
  host->m_statsFile = nullptr;
  host->Clear();
  host->m_error = nullptr;
  RegisterBuiltins(host);
  if (host->m_error) {
    delete statsFile;
    return host->m_error;
  }
  // Nothing is taken from the routines directly; a failure stops the start-up only if it was
  // stored in m_error.
  for (uint32_t i = 0; i < count; ++i) routines[i](host);
  host->Finish();
  if (!host->m_error && g_scriptKeywordBuilder) host->m_error = g_scriptKeywordBuilder(host);
  if (host->m_error) {
    delete statsFile;
    return host->m_error;
  }
  host->m_statsFile = statsFile;
  return nullptr;
}

void FreeScriptHost() {
  ScriptHost* host = GetScriptHost();
  BumpScriptPreparationEpoch();
  delete host->m_statsFile;
  host->m_statsFile = nullptr;
  // The names are blanked but the table keeps its full size, so HandlerName can still index it.
  // Types and handler entries stay in place until the next Clear.
  host->m_names.assign(kScriptHandlerCount, std::string());
  host->m_functions.clear();
  host->m_operators.clear();
  host->m_constants.clear();
  host->m_error = ERR_NOINIT;
}

namespace {

// Only the value is escaped; indent and name go in as given. Working through the source characters
// once keeps the ampersands of inserted entities from being escaped again, so "a<b" becomes
// "a&lt;b".
std::string XmlAttr(const char* indent, const char* name, const char* value) {
  std::string s = std::string(indent) + name + "=\"";
  for (const char* p = value; *p; ++p) {
    switch (*p) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += *p;
    }
  }
  return s + "\"\r\n";
}

}  // namespace

// The whole text is built in memory before the file is opened. TypeName drops the reference flag,
// so a separate ptr attribute carries it.
const char* ScriptHost::DumpFunctionsXml(const char* fileName) const {
  std::string x = "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"scdoc.xsl\"?>\n";
  for (const NativeFunctionRecord& f : m_functions) {
    x += "<func\r\n";
    x += XmlAttr("\t", "name", f.name);
    x += XmlAttr("\t", "returns", TypeName(f.returnType));
    if (f.returnType & kScriptRefFlag) x += XmlAttr("\t", "ptr", "1");
    if (f.latent) x += XmlAttr("\t", "latent", "1");
    x += ">\r\n";
    for (uint16_t i = 0; i < f.paramCount; ++i) {
      x += "\t<param\r\n";
      x += XmlAttr("\t\t", "name", "number");
      x += XmlAttr("\t\t", "type", TypeName(f.params[i]));
      if (f.params[i] & kScriptRefFlag) x += XmlAttr("\t\t", "ptr", "1");
      x += "\t/>\r\n";
    }
    x += "\t<description>\r\n\t</description>\r\n</func>\r\n";
  }
  const char* error = nullptr;
  CFile* file = FileOpen(fileName, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &error);
  if (!file) return error ? error : ERR_FILE;
  uint32_t written = 0;
  error = file->Write(x.data(), static_cast<uint32_t>(x.size()), &written);
  // A write can report no error and still be short, so the byte count is compared too. The first
  // error is the one returned, flushing is skipped after it, and the file is deleted either way.
  if (!error && written != x.size()) error = ERR_WRITEFAIL;
  if (!error) error = file->Flush();
  delete file;
  return error;
}
