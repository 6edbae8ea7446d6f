// Stable indices over a pool file. The table in memory mirrors the table
// block; entry 0 is that block's own handle, so the pool's enumerator (index
// i gives entry i) puts the table first when compacting in index order, and
// the move callback keeps every entry, entry 0 included, up to date while a
// compaction step moves blocks.
#include "storage/pool_handle_index.h"

#include "foundation/byte_order.h"
#include "storage/file_handle_pool.h"
#include "foundation/mem_allocator.h"

namespace {

// Number of entries the table grows by, and its smallest capacity: a new index has room for 256
// blocks before it grows.
const uint32_t kGrowth = 256;

}  // namespace

CPoolHandleIndex::CPoolHandleIndex(CFileHandlePool* pool) : m_pool(pool) {
  m_openError = Load();
  if (m_openError) {
    m_lastError = m_openError;
    // With a count of 0 no index passes Valid, so the calls that take an index refuse it.
    m_count = 0;
  }
  m_pool->SetMoveCallback(nullptr);
  m_pool->SetEnumerator(Enumerate, this);
}

CPoolHandleIndex::~CPoolHandleIndex() {
  // Must come first: Flush writes from m_table through m_pool, and both go away next.
  Flush();
  CMemAllocator::Get()->Free(m_table);
  delete m_pool;
}

const char* CPoolHandleIndex::Grow(uint32_t capacity) {
  // One slot more than the capacity, for entry 0: a capacity of 256 takes 257 handles. On failure
  // m_table and m_capacity keep their values.
  void* grown = CMemAllocator::Get()->Realloc(m_table, (capacity + 1) * sizeof(PoolHandle));
  if (!grown) return ERR_REALLOCFAIL;
  m_table = static_cast<PoolHandle*>(grown);
  // Growing from 256 to 512 clears entries 257 to 512. Entry 0 is cleared on the first growth
  // alone; a 0 there means that the table has no block yet.
  for (uint32_t i = m_capacity + 1; i <= capacity; ++i) m_table[i] = 0;
  if (m_capacity == 0) m_table[0] = 0;
  m_capacity = capacity;
  return nullptr;
}

const char* CPoolHandleIndex::Load() {
  PoolHandle block = m_pool->GetRoot();
  uint32_t size = block ? m_pool->Size(block) : 0;
  if (block && size == 0) {
    // A root that names no block of the pool (inside the header, past the
    // used part) comes from the file, not from a caller: the file is damaged.
    const char* err = m_pool->GetLastError();
    return err && err != ERR_BADPARAMS ? err : ERR_INVALIDFORMAT;
  }
  if (block && (size < 4 || size % 4 != 0)) return ERR_INVALIDFORMAT;
  // The block holds the owner's root and then one handle for each index, 4 bytes apiece, so 12
  // bytes give a count of 2.
  uint32_t count = block ? size / 4 - 1 : 0;
  if (Grow(count > kGrowth ? count : kGrowth)) return ERR_ALLOCFAIL;
  if (!block) return nullptr;
  uint8_t* bytes = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(size));
  if (!bytes) return ERR_ALLOCFAIL;
  const char* err = m_pool->Read(block, bytes, 0, size);
  // Nothing is taken over until the whole block has been read, so a failed read leaves the index
  // empty.
  if (!err) {
    m_root = GetLE32(bytes);
    for (uint32_t i = 1; i <= count; ++i) m_table[i] = GetLE32(bytes + 4 * i);
    // In memory entry 0 is the block's handle, while the same place in the file holds the owner's
    // root.
    m_table[0] = block;
    m_count = count;
  }
  CMemAllocator::Get()->Free(bytes);
  return err;
}

// Index i gives entry i; during compaction the free entries are left out,
// so that the pool's allocated count bounds the order.
PoolHandle CPoolHandleIndex::Enumerate(uint32_t index, void* user) {
  CPoolHandleIndex* self = static_cast<CPoolHandleIndex*>(user);
  // With entries 0, 1 and 3 in use, index 2 gives entry 3 and index 3 ends the list with 0.
  if (self->m_order) return index < self->m_orderCount ? self->m_table[self->m_order[index]] : 0;
  return index <= self->m_count ? self->m_table[index] : 0;
}

const char* CPoolHandleIndex::Moved(PoolHandle oldHandle, PoolHandle newHandle, void* user) {
  CPoolHandleIndex* self = static_cast<CPoolHandleIndex*>(user);
  // Starts at 0 because the table's own block can move too. Marking the table dirty makes the next
  // Flush write the new handles.
  for (uint32_t i = 0; i <= self->m_count; ++i) {
    if (self->m_table[i] == oldHandle) {
      self->m_table[i] = newHandle;
      self->m_dirty = true;
      return nullptr;
    }
  }
  return ERR_UNKNOWN;
}

bool CPoolHandleIndex::Valid(PoolHandle index) const {
  // Entry 0 is refused, which keeps callers away from the table's own block.
  return index >= 1 && index <= m_count && m_table[index] != 0;
}

const char* CPoolHandleIndex::Copy(const char* err) {
  // A null err clears the last error, so a successful Read also wipes an earlier failure.
  m_lastError = err;
  return err;
}

PoolHandle CPoolHandleIndex::Alloc(uint32_t size) {
  if (m_openError) return Copy(m_openError), 0;
  uint32_t index = 1;
  while (index <= m_count && m_table[index] != 0) ++index;
  // The search stops at m_count + 1 at the latest. The table grows before the pool allocates, so a
  // failed growth leaves no block without an index.
  if (index > m_capacity) {
    if (const char* err = Grow(m_capacity + kGrowth)) return Copy(err), 0;
  }
  PoolHandle handle = m_pool->Alloc(size);
  if (!handle) return Copy(m_pool->GetLastError()), 0;
  m_table[index] = handle;
  if (index > m_count) m_count = index;
  m_dirty = true;
  return index;
}

PoolHandle CPoolHandleIndex::Realloc(PoolHandle index, uint32_t size) {
  if (!Valid(index)) return Copy(ERR_BADPARAMS), 0;
  PoolHandle handle = m_pool->Realloc(m_table[index], size);
  if (!handle) return Copy(m_pool->GetLastError()), 0;
  if (handle != m_table[index]) {
    m_table[index] = handle;
    m_dirty = true;
  }
  return index;
}

void CPoolHandleIndex::Free(PoolHandle index) {
  if (!Valid(index)) {
    Copy(ERR_BADPARAMS);
    return;
  }
  m_pool->Free(m_table[index]);
  // The count is not lowered: the slot stays as a gap for Alloc to reuse, and the indices behind
  // it keep their meaning.
  m_table[index] = 0;
  m_dirty = true;
  m_lastError = m_pool->GetLastError();
}

void* CPoolHandleIndex::Lock(PoolHandle index) {
  if (!Valid(index)) return Copy(ERR_BADPARAMS), nullptr;
  void* copy = m_pool->Lock(m_table[index]);
  if (!copy) Copy(m_pool->GetLastError());
  return copy;
}

void CPoolHandleIndex::Unlock(PoolHandle index, bool modified) {
  if (!Valid(index)) {
    Copy(ERR_BADPARAMS);
    return;
  }
  m_pool->Unlock(m_table[index], modified);
  m_lastError = m_pool->GetLastError();
}

void* CPoolHandleIndex::GetPtr(PoolHandle index) {
  return Valid(index) ? m_pool->GetPtr(m_table[index]) : nullptr;
}

PoolHandle CPoolHandleIndex::GetHandle(const void* address) {
  PoolHandle handle = m_pool->GetHandle(address);
  for (uint32_t i = 1; handle && i <= m_count; ++i)
    if (m_table[i] == handle) return i;
  return 0;
}

uint32_t CPoolHandleIndex::Size(PoolHandle index) {
  if (!Valid(index)) return Copy(ERR_BADPARAMS), 0;
  return m_pool->Size(m_table[index]);
}

const char* CPoolHandleIndex::Read(PoolHandle index, void* buffer, uint32_t offset,
                                   uint32_t count) {
  if (!Valid(index)) return Copy(ERR_BADPARAMS);
  return Copy(m_pool->Read(m_table[index], buffer, offset, count));
}

const char* CPoolHandleIndex::Write(PoolHandle index, const void* buffer, uint32_t offset,
                                    uint32_t count) {
  if (!Valid(index)) return Copy(ERR_UNKNOWN);
  return Copy(m_pool->Write(m_table[index], buffer, offset, count));
}

const char* CPoolHandleIndex::Compact() {
  CMemAllocator* mem = CMemAllocator::Get();
  m_order = static_cast<uint32_t*>(mem->Alloc((m_count + 1) * sizeof(uint32_t)));
  if (!m_order) return Copy(ERR_ALLOCFAIL);
  m_orderCount = 0;
  // m_order holds indices and not handles, so Enumerate reads m_table afresh and sees what Moved
  // has already changed.
  for (uint32_t i = 0; i <= m_count; ++i)
    if (m_table[i]) m_order[m_orderCount++] = i;
  m_pool->SetMoveCallback(Moved);
  const char* err = m_pool->Compact();
  m_pool->SetMoveCallback(nullptr);
  mem->Free(m_order);
  m_order = nullptr;
  return err;
}

const char* CPoolHandleIndex::Flush() {
  if (m_dirty && !m_openError) {
    uint32_t size = m_count * 4 + 4;
    // The new handle goes into entry 0 before the write, so after a later failure the next Flush
    // starts from it, with m_dirty still set.
    PoolHandle block = m_table[0] ? m_pool->Realloc(m_table[0], size) : m_pool->Alloc(size);
    if (!block) return Copy(m_pool->GetLastError());
    m_table[0] = block;
    uint8_t* bytes = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(size));
    if (!bytes) return Copy(ERR_ALLOCFAIL);
    PutLE32(bytes, m_root);
    for (uint32_t i = 1; i <= m_count; ++i) PutLE32(bytes + 4 * i, uint32_t(m_table[i]));
    const char* err = m_pool->Write(block, bytes, 0, size);
    CMemAllocator::Get()->Free(bytes);
    if (err) return Copy(err);
    m_pool->SetRoot(block);
    m_dirty = false;
  }
  // The pool is flushed last, so that the table and the root value set above go out with it.
  return Copy(m_pool->Flush());
}

void CPoolHandleIndex::SetRoot(PoolHandle value) {
  // Kept in the table block, since the pool's own root value names that block.
  m_root = uint32_t(value);
  m_dirty = true;
}

PoolHandle CPoolHandleIndex::GetRoot() { return m_root; }
