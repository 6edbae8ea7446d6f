/*
 * Keeps blocks of script code by id and moves them through a stream together with the interpreters
 * that run them. Interpreters are announced before Persist runs: a save takes blocks from running
 * ones, a load matches each pending id to a block just read. A store filled by saving only borrows
 * its blocks, while a loaded one allocates and frees them, and m_ownsCode tells the two apart.
 */
#include "game/scriptapi/compiled_code_store.h"

#include <algorithm>
#include <cstring>

#include "foundation/mem_allocator.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_xml.h"
#include "script/bytecode.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"

CompiledCodeStore* g_currentCodeStore = nullptr;

CompiledCodeStore::~CompiledCodeStore() { FreeBlocks(); }

void CompiledCodeStore::FreeBlocks() {
  if (m_ownsCode) {
    for (auto& [id, block] : m_blocks) {
      ForgetCompiledScriptBlock(block);
      CMemAllocator::Get()->Free(block);
    }
  }
  m_blocks.clear();
}

void CompiledCodeStore::AddRunningCode(const std::string& codeId, ScriptInterpreter* interpreter) {
  m_announced.emplace_back(interpreter, codeId);
  // Interpreters sharing an id share this one entry, so their code is written once, yet each keeps
  // its own announcement and saves its own state.
  m_blocks[codeId] = const_cast<uint8_t*>(interpreter->GetFunction());
}

void CompiledCodeStore::AddPendingInterpreter(const std::string& codeId, ScriptInterpreter* interpreter) {
  m_announced.emplace_back(interpreter, codeId);
}

void CompiledCodeStore::RemoveInterpreter(const ScriptInterpreter* interpreter) {
  // Only the announcements go; the block stays in m_blocks, since another interpreter may run it.
  m_announced.erase(std::remove_if(m_announced.begin(), m_announced.end(),
                                   [&](const auto& pair) { return pair.first == interpreter; }),
                    m_announced.end());
}

std::string CompiledCodeStore::AnonymousCodeId(const uint8_t* block) {
  auto it = m_anonymous.find(block);
  // The number is the map's size before insertion: the first distinct block gets 0, the next 1,
  // and a block seen again keeps its number.
  const uint32_t n = it != m_anonymous.end() ? it->second : static_cast<uint32_t>(m_anonymous.size());
  if (it == m_anonymous.end()) m_anonymous[block] = n;
  return std::string("\x02") + "code " + std::to_string(n);
}

std::string CompiledCodeStore::ReadableCodeId(const std::string& id) {
  if (IsAnonymousCodeId(id)) return id.substr(1);
  // The count byte is read as unsigned, so 0xC8 shows as 200 and not as a negative number.
  if (id.size() >= 2 && id[0] == '\x01')
    return id.substr(2) + " (load " + std::to_string(static_cast<uint8_t>(id[1])) + ")";
  return id;
}

void CompiledCodeStore::PersistCodeId(CZNPersistStream* stream, std::string* id, const char* tag) {
  if (!KindOf<CZNPersistStreamSaveXML>(stream)) {
    stream->PersistString(id, tag);
    return;
  }
  std::string text = ReadableCodeId(*id);
  stream->PersistString(&text, tag);
}

void CompiledCodeStore::Persist(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    int32_t size = static_cast<int32_t>(m_blocks.size());
    stream->PersistLong(&size, "size");
    for (auto& [id, block] : m_blocks) {
      std::string text = id;
      PersistCodeId(stream, &text, "id");
      ScriptCodeHeader header;
      // The header's size decides how many bytes are read from the block, so it must be valid
      // before anything is copied.
      if (!block || !ReadScriptHeader(block, &header) || header.codeSize < 0) {
        throw CZNPersistException(ERR_WHATAMESS);
      }
      int32_t codeSize = header.codeSize;
      stream->PersistLong(&codeSize, "codesize");
      stream->PersistMemory(block, static_cast<uint32_t>(codeSize) + kScriptHeaderSize, "code");
    }
    for (auto& [interpreter, id] : m_announced) interpreter->Persist(stream);
    return;
  }
  // Must come before m_ownsCode is set, or borrowed blocks would be freed as if owned.
  FreeBlocks();
  m_ownsCode = true;
  int32_t size = 0;
  stream->PersistLong(&size, "size");
  // Each block takes at least its id length, code size and header.
  if (size < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
  stream->CheckCount(static_cast<uint32_t>(size), 8 + kScriptHeaderSize);
  for (int32_t i = 0; i < size; ++i) {
    std::string id;
    stream->PersistString(&id, "id");
    int32_t codeSize = 0;
    stream->PersistLong(&codeSize, "size");
    if (codeSize < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    // Unsigned arithmetic keeps the largest code size from overflowing: 2147483647 + 54 =
    // 2147483701 still fits.
    const uint32_t total = static_cast<uint32_t>(codeSize) + kScriptHeaderSize;
    stream->CheckCount(total, 1);
    auto* block = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(total));
    if (!block) throw CZNPersistException(ERR_ALLOCFAIL);
    // A repeated id replaces the block it names, which is freed.
    auto [it, added] = m_blocks.emplace(id, block);
    if (!added) {
      ForgetCompiledScriptBlock(it->second);
      CMemAllocator::Get()->Free(it->second);
      it->second = block;
    }
    // The block is already in the map, so a throw from here on leaves it to FreeBlocks.
    stream->PersistMemory(block, total, "code");
    ScriptCodeHeader header;
    if (!ReadScriptHeader(block, &header) || header.codeSize != codeSize ||
        VerifyScriptHeader(*GetScriptHost(), header)) {
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    // Noted as a compiled block: its first interpreter verifies and
    // prepares it, every other one shares that form.
    NoteCompiledScriptBlock(block);
  }
  // Runs once all blocks are in, so ids may name them in any order. No id precedes an
  // interpreter's section, so announcements must follow the order of the save.
  for (auto& [interpreter, id] : m_announced) {
    auto it = m_blocks.find(id);
    if (it == m_blocks.end()) throw CZNPersistException(ERR_INVALIDFORMAT);
    // The code is verified and prepared on attaching (once per block); the
    // interpreter's load checks its state against that form before it runs
    // (and refuses it when attaching failed).
    interpreter->AttachCode(it->second, GetScriptHost());
    interpreter->Persist(stream);
  }
}
