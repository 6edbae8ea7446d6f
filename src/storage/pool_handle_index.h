// Stable indices over a pool file: `CPoolHandleIndex` hands out small
// numbers (1, 2, ...) that keep naming their block while the pool file moves
// blocks. The index table is one block of the pool, {owner's root value,
// pool handle of index 1, 2, ...}, and the pool's root value names it, so a
// directory tree (`CHPFS`) can be laid over a pool file as over a block file.
#pragma once

#include <cstdint>

#include "foundation/handle_pool.h"

class CFileHandlePool;

// Answers "CHandlePool". Operations take and return indices; an index that
// is 0, above the count or free gives "BADPARAMS" (Write: the generic
// "Unknown error"). Other errors are the pool's, copied as the last error.
class CPoolHandleIndex : public CHandlePool {
 public:
  // Takes ownership of `pool` (an opened pool file), loads the index table
  // named by the pool's root value (none: an empty index) and registers its
  // enumerator with the pool. A table that cannot be read leaves the index
  // empty with GetOpenError set; such an index never writes its table, so
  // the file is not overwritten with an empty one.
  explicit CPoolHandleIndex(CFileHandlePool* pool);
  // Flushes (errors are lost: flush first), then deletes the pool.
  ~CPoolHandleIndex() override;

  // Null, or why the table could not be loaded ("INVALIDFORMAT", "ALLOCFAIL",
  // the pool's error).
  const char* GetOpenError() const { return m_openError; }

  // The lowest free index; 0 on failure ("REALLOCFAIL", the pool's error).
  PoolHandle Alloc(uint32_t size) override;
  PoolHandle Realloc(PoolHandle index, uint32_t size) override;
  void Free(PoolHandle index) override;
  void* Lock(PoolHandle index) override;
  void Unlock(PoolHandle index, bool modified) override;
  void* GetPtr(PoolHandle index) override;
  PoolHandle GetHandle(const void* address) override;
  uint32_t Size(PoolHandle index) override;
  const char* Read(PoolHandle index, void* buffer, uint32_t offset, uint32_t count) override;
  const char* Write(PoolHandle index, const void* buffer, uint32_t offset,
                    uint32_t count) override;
  // One compaction step of the pool, keeping the indices up to date.
  const char* Compact() override;
  // Writes the table when it changed, then flushes the pool.
  const char* Flush() override;
  void SetRoot(PoolHandle value) override;
  PoolHandle GetRoot() override;

  uint32_t GetCount() const { return m_count; }
  CFileHandlePool* GetPool() const { return m_pool; }

 private:
  static PoolHandle Enumerate(uint32_t index, void* user);
  static const char* Moved(PoolHandle oldHandle, PoolHandle newHandle, void* user);
  const char* Load();
  bool Valid(PoolHandle index) const;
  const char* Copy(const char* err);
  const char* Grow(uint32_t capacity);

  uint32_t m_root = 0;
  PoolHandle* m_table = nullptr;  // [0]: the table's own block; [1..count]
  bool m_dirty = false;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
  CFileHandlePool* m_pool;
  const char* m_openError = nullptr;
  uint32_t* m_order = nullptr;  // while compacting: the indices in use, in order
  uint32_t m_orderCount = 0;
};
