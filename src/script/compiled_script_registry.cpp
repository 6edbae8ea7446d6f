// The registry owns every block it holds; an entry is replaced only by a
// successful compilation, so a block that runs somewhere stays valid until a
// forced recompilation or the registry's destruction.
#include "script/compiled_script_registry.h"
#include "script/compiled_script_cache.h"

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/sort_search.h"
#include "script/bytecode.h"
#include "script/script_compiler.h"
#include "script/script_fusion.h"
#include "script/script_interpreter.h"

CompiledScriptRegistry* g_scriptRegistry = nullptr;

// Counts every change of every registry (a name added, a block replaced, a
// registry destroyed); starts at 1, so 0 is never a generation.
uint64_t g_compiledScriptGeneration = 1;

// The length comes from the view, so a stored std::string and a caller's C string with the same
// text hash alike. The copy-free find in FindCompiledScript depends on that.
size_t CompiledScriptRegistry::NameHash::operator()(std::string_view name) const {
  return HashRotBytesMod(name.data(), static_cast<uint32_t>(name.size()), 0xFFFFFFFFu);
}

CompiledScriptRegistry::~CompiledScriptRegistry() {
  // Ends every answer a CompiledScriptCache keeps for this registry. Without it, a new registry
  // made at the same address could match a slot that points to an entry destroyed here.
  ++g_compiledScriptGeneration;
  // The entries hold their blocks as raw pointers, so destroying the map alone would not free
  // them.
  for (auto& [name, entry] : m_scripts) FreeCompiledScript(entry.block);
}

std::string ScriptFileSignature(const char* text) { return GetScriptDescription(text); }

const char* CompiledScriptRegistry::LoadScriptFile(const char* name, const char* path, const char* signature,
                                                   bool force) {
  if (!name || !path) return ERR_BADPARAMS;
  // Checked before the file is touched, so a registered name costs no read, and a file that is
  // missing by now is no error.
  if (!force && m_scripts.count(name)) return nullptr;
  const char* error = nullptr;
  char* text = FileReadAll(path, &error);
  if (!text) return error ? error : ERR_FILENOTFOUND;
  error = CompileAndRegisterScript(name, text, signature, force);
  // The text belongs to this method and is freed whether or not the compilation succeeded.
  CMemAllocator::Get()->Free(text);
  return error;
}

const char* CompiledScriptRegistry::LoadScriptFileOwnSignature(const char* name, const char* path, bool force,
                                                               ScriptSignature* signatureOut) {
  if (!name || !path) return ERR_BADPARAMS;
  // With a null signatureOut there is nothing to answer, so the file of a registered name is still
  // read and its first line parsed. CompileAndRegisterScript then returns without compiling.
  if (!force && signatureOut) {
    if (const ScriptSignature* stored = FindScriptSignature(name)) {
      *signatureOut = *stored;
      return nullptr;
    }
  }
  const char* error = nullptr;
  char* text = FileReadAll(path, &error);
  if (!text) return error ? error : ERR_FILENOTFOUND;
  const std::string signature = ScriptFileSignature(text);
  ScriptSignature own;
  ScriptSignature* record = signatureOut ? signatureOut : &own;
  *record = ScriptSignature();
  // The record was reset just before, so after an error the caller's former signature is gone from
  // *signatureOut.
  if (!ParseSignature(*GetScriptHost(), record, signature.c_str())) {
    GetLog()->Error("Compilation failed for script %s", name);
    error = ERR_INVALIDFORMAT;
  } else {
    error = CompileAndRegisterScript(name, text, signature.c_str(), force);
  }
  CMemAllocator::Get()->Free(text);
  return error;
}

const char* CompiledScriptRegistry::CompileAndRegisterScript(const char* name, const char* text,
                                                             const char* signature, bool force) {
  if (!name || !text || !signature) return ERR_BADPARAMS;
  auto it = m_scripts.find(name);
  if (it != m_scripts.end() && !force) return nullptr;
  uint32_t size = 0;
  // Compiles before either map or the old block is touched, so a failure leaves no new name behind
  // and a registered one keeps running its old block.
  uint8_t* block = CompileScriptText(text, signature, &size);
  if (!block) return ERR_UNKNOWN;
  ScriptCodeHeader header;
  ReadScriptHeader(block, &header);
  // A replaced script keeps its map node, so entry pointers held by callers stay valid and see the
  // new block. Pointers to the old block itself are dead after the next line.
  CompiledScriptEntry& entry = it != m_scripts.end() ? it->second : m_scripts[name];
  FreeCompiledScript(entry.block);
  entry.name = name;
  entry.nameHash = HashRotMod(name, 0xFFFFFFFFu);
  entry.block = block;
  entry.size = size;
  // Keeps the hashed length within the block: with a size of 100, a codeSize of 80 hashes 80
  // bytes, 120 hashes 100 and -1 hashes none.
  const uint32_t hashed = header.codeSize < 0 ? 0 : static_cast<uint32_t>(header.codeSize) < size
                                                        ? static_cast<uint32_t>(header.codeSize)
                                                        : size;
  entry.codeHash = HashRotBytesMod(block, hashed, 0xFFFFFFFFu);
  // The new block has no prepared form yet. Left set, the flag would make PrepareScripts skip it
  // for the rest of the epoch.
  entry.prepared = false;
  ScriptSignature parsed;
  ParseSignature(*GetScriptHost(), &parsed, signature);
  m_signatures[name] = parsed;
  ++m_compileCount;
  // Needed for new names too: a cache may have kept "none" for this name.
  ++g_compiledScriptGeneration;
  return nullptr;
}

uint32_t CompiledScriptRegistry::PrepareScripts() {
  const uint32_t epoch = ScriptPreparationEpoch();
  uint32_t made = 0;
  for (auto& [name, entry] : m_scripts) {
    if (!entry.block || (entry.prepared && entry.preparedEpoch == epoch)) continue;
    // An interpreter attached to a compiled block makes the block's shared
    // form (or finds it); the form outlives the interpreter. A block that
    // fails is marked too, so that it is not tried again in this epoch.
    ScriptInterpreter attached(GetScriptHost(), entry.block);
    entry.prepared = true;
    entry.preparedEpoch = epoch;
    // A failing block is marked but not counted. Two sound new scripts answer 2, and a second call
    // in the same epoch answers 0.
    if (!attached.GetError()) ++made;
  }
  return made;
}

// Entries are never erased, so the pointer holds until the registry is destroyed, though a forced
// recompilation changes what it points to.
const CompiledScriptEntry* CompiledScriptRegistry::FindCompiledScript(const char* name) const {
  if (!name) return nullptr;
  auto it = m_scripts.find(std::string_view(name));
  return it == m_scripts.end() ? nullptr : &it->second;
}

const char* CompiledScriptRegistry::RunScriptVarargs(const char* name, std::initializer_list<ScriptArg> args) const {
  return RunScriptVarargs(name, args.begin(), static_cast<uint32_t>(args.size()));
}

const char* CompiledScriptRegistry::RunScriptVarargs(const char* name, const ScriptArg* args, uint32_t count) const {
  const CompiledScriptEntry* entry = FindCompiledScript(name);
  if (!entry) return ERR_NOTFOUND;
  return RunCodeToCompletion(entry->block, args, count);
}

const ScriptSignature* CompiledScriptRegistry::FindScriptSignature(const char* name) const {
  if (!name) return nullptr;
  auto it = m_signatures.find(name);
  return it == m_signatures.end() ? nullptr : &it->second;
}

// A linear walk that compares block addresses, not contents, so a copy of a block is not found.
const char* CompiledScriptRegistry::ScriptNameOfCode(const uint8_t* block) const {
  for (const auto& [name, entry] : m_scripts) {
    if (entry.block == block) return entry.name.c_str();
  }
  return nullptr;
}

const char* CompiledScriptCache::Store(const CompiledScriptRegistry& registry, uint32_t key, const char* name,
                                       const CompiledScriptEntry* entry, const char* path) {
  if (!name || !path) return path;
  Slot& slot = m_slots[SlotOf(key, name)];
  // Stamps the generation of now, not of the caller's lookup. The entry must therefore be resolved
  // and stored with no registry change in between, or a stale answer would count as current.
  slot.generation = CompiledScriptGeneration();
  slot.registry = &registry;
  slot.address = name;
  slot.key = key;
  slot.name = name;
  slot.path = path;
  slot.entry = entry;
  return slot.path.c_str();
}

// The slot index mixes the key with the name's address, so a key's answers can be anywhere and all
// slots are walked. Generation 0 empties a slot because the global count starts at 1.
void CompiledScriptCache::Forget(uint32_t key) {
  for (Slot& slot : m_slots)
    if (slot.key == key) slot.generation = 0;
}

void CompiledScriptCache::Clear() {
  for (Slot& slot : m_slots) slot.generation = 0;
}
