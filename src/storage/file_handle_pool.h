// Pool files ("POOL"): a heap kept in a file, served as a `CHandlePool`
// whose handles are file offsets. `CPoolHandleIndex` (pool_handle_index.h)
// lays stable small numbers over it.
//
// File layout (little-endian, 32-bit fields): a 36-byte header {"POOL", free
// table offset, free table entries N, allocated blocks, compaction cursor,
// compaction frontier, default block size, allocation unit u, root value},
// then blocks and free regions. A block is its 4-byte size s followed by the
// s bytes; it occupies s + 4 rounded up to a multiple of u (its footprint).
// A handle is the block's offset + 4. The free table lists {offset, size}
// sorted by offset, neighbours merged; its last entry is the tail, where the
// used part of the file ends (size 0xFFFFFFFF). The table itself is stored in
// a free region when flushed.
//
// Validation: the header, the free table (sorted, inside the file, ending
// with the tail) and every block a handle names (inside the used part, not
// overlapping a free region) are checked before use. The file holds at most
// 2 GiB.
#pragma once

#include <cstdint>

#include "foundation/handle_pool.h"

class CFile;

constexpr uint32_t kPoolHeaderSize = 36;
constexpr uint32_t kPoolTail = 0xFFFFFFFFu;
constexpr uint32_t kPoolMaxUnit = 65536;

// Announces that the block at oldHandle moves to newHandle (before its bytes
// are copied); an error name refuses the move.
typedef const char* (*PoolMoveFn)(PoolHandle oldHandle, PoolHandle newHandle, void* user);
// The handle of the block with this index in the owner's order, or 0.
typedef PoolHandle (*PoolEnumFn)(uint32_t index, void* user);

class CFileHandlePool : public CHandlePool {
  DM_DECLARE_CLASS(CFileHandlePool, CHandlePool)

 public:
  struct Region {
    uint32_t offset;
    uint32_t size;  // kPoolTail for the tail
    bool operator==(const Region&) const = default;
  };

  // No file: read-only, every operation fails ("NOTCREATED").
  CFileHandlePool();
  // Flushes (errors are lost: flush first to see them), deletes the file and
  // frees every lock copy without writing it.
  ~CFileHandlePool() override;

  // Takes `file` on success (a file held before is flushed and released);
  // on failure the caller keeps it. Errors: "BADPARAMS" (null), "EOF"
  // (shorter than the header or the table), "NOTPOOLFILE" (magic, or an
  // allocation unit of 0 or above 65536), "INVALIDFORMAT" (table offset,
  // entries or order), the generic "Unknown error" (no tail entry),
  // "ALLOCFAIL", a read error, or the flush error of the file held before.
  const char* OpenFile(CFile* file, PoolMoveFn move, PoolEnumFn enumerator, bool readOnly);

  // Size -1 means the default block size. 0 on failure (last error:
  // "NOTCREATED", "WRITEPROTECTED", "OVERMAXSIZE", a file error).
  PoolHandle Alloc(uint32_t size) override;
  // The handle (a new one when the block had to move), or 0 with the block
  // unchanged.
  PoolHandle Realloc(PoolHandle handle, uint32_t size) override;
  void Free(PoolHandle handle) override;
  // A memory copy of the block (nested locks share it).
  void* Lock(PoolHandle handle) override;
  // The last unlock writes the copy back whole unless read-only. "NOTFOUND"
  // (last error) when the handle is not locked.
  void Unlock(PoolHandle handle, bool modified) override;
  void* GetPtr(PoolHandle handle) override;
  PoolHandle GetHandle(const void* address) override;
  // The locked copy's size, else the stored size (0 on error).
  uint32_t Size(PoolHandle handle) override;
  // On the locked copy when locked, else on the file. An offset past the
  // size gives "OUTOFRANGE"; a count running past the end is cut, the bytes
  // inside are transferred and "OUTOFRANGE" returned. Count kPoolCountToEnd:
  // to the end. Errors also "NOTCREATED", "WRITEPROTECTED" (Write).
  const char* Read(PoolHandle handle, void* buffer, uint32_t offset, uint32_t count) override;
  const char* Write(PoolHandle handle, const void* buffer, uint32_t offset,
                    uint32_t count) override;
  // One bounded compaction step (at most 64 blocks, 1024 bytes): null after
  // progress, "COMPACTED" when nothing is left to do, or an error. Blocks
  // are put in the enumerator's order when there is one (moving blocks in
  // the way to free space further on, possibly the tail); then free regions
  // are moved up by sliding the blocks after the first one down.
  const char* Compact() override;
  // Writes the header and the free table when dirty, then cuts the file.
  // Lock copies are not written.
  const char* Flush() override;
  void SetRoot(PoolHandle value) override;
  PoolHandle GetRoot() override;
  // Restarts index-ordered compaction from the first index.
  virtual void ResetCompaction();

  // Hands the file back without writing anything; the pool has no file then.
  CFile* DetachFile();

  void SetMoveCallback(PoolMoveFn move) { m_move = move; }
  void SetEnumerator(PoolEnumFn enumerator, void* user) {
    m_enumerator = enumerator;
    m_user = user;
  }
  void* GetUser() const { return m_user; }
  uint32_t GetUnit() const { return m_unit; }
  uint32_t GetAllocatedCount() const { return m_allocated; }
  uint32_t GetRegionCount() const { return m_regionCount; }
  const Region& GetRegion(uint32_t i) const { return m_regions[i]; }
  CFile* GetFile() const { return m_file; }
  // Footprint in the file of a block of `size` bytes (64-bit: no overflow).
  uint64_t Footprint(uint32_t size) const;

 private:
  struct LockEntry {
    PoolHandle handle;
    uint8_t* copy;
    uint32_t count;
    uint32_t size;
  };
  struct Run {
    uint32_t start;
    uint32_t bytes;
    uint32_t count;
    PoolHandle handles[64];
  };

  PoolHandle FailHandle(const char* err);
  const char* Fail(const char* err);
  void Release();
  const char* ReadHeader(CFile* file, uint32_t* tableOffset, uint32_t* entries);
  const char* ReadTable(CFile* file, uint32_t tableOffset, uint32_t entries);
  uint32_t TailOffset() const { return m_regions[m_regionCount - 1].offset; }
  bool IsTail(uint32_t i) const { return i + 1 == m_regionCount; }
  uint32_t FirstRegionAtOrAfter(uint32_t offset) const;
  const char* InsertRegion(uint32_t at, Region region);
  void RemoveRegion(uint32_t at);
  void MergeAfter(uint32_t i);
  void AddFreeRegion(uint32_t offset, uint32_t length);
  void TakeFromRegion(uint32_t i, uint32_t bytes);
  const char* WriteSize(uint32_t blockOffset, uint32_t size);
  const char* Extend(uint32_t end);
  const char* ReadBlockSize(PoolHandle handle, uint32_t* sizeOut);
  const char* CheckBlock(PoolHandle handle, uint32_t* sizeOut);
  LockEntry* FindLock(PoolHandle handle);
  void MovedHandle(PoolHandle oldHandle, PoolHandle newHandle);
  const char* Transfer(PoolHandle handle, uint8_t* buffer, uint32_t offset, uint32_t count,
                       bool write);
  const char* CollectRun(uint32_t start, uint32_t stop, uint32_t maxBytes, Run* run);
  const char* MoveRun(uint32_t region, const Run& run);
  bool MakeRoom(uint32_t region, bool regionAtFrontier, uint32_t blockStart, const char** err);
  bool CursorStep(const char** err);
  uint32_t RecomputeCursor();

  void* m_user = nullptr;
  uint32_t m_defaultSize = 0;
  PoolMoveFn m_move = nullptr;
  PoolEnumFn m_enumerator = nullptr;
  CFile* m_file = nullptr;
  bool m_readOnly = true;
  bool m_dirty = false;
  Region* m_regions = nullptr;
  uint32_t m_regionCapacity = 0;
  uint32_t m_regionCount = 0;
  uint32_t m_headerSize = kPoolHeaderSize;
  uint32_t m_unit = 0;
  uint32_t m_allocated = 0;
  uint32_t m_root = 0;
  uint32_t m_cursor = 0;
  uint32_t m_frontier = kPoolHeaderSize;
  LockEntry* m_locks = nullptr;
  uint32_t m_lockCount = 0;
  uint32_t m_lockCapacity = 0;
};

// Writes a new empty pool file into `file` (emptied first): the header with
// N = 1 and the table {36, tail} stored at offset 36, so the file is 44
// bytes. unit: allocation unit (1 .. 65536). Errors: "BADPARAMS", a write
// error.
const char* PoolFileWriteEmpty(CFile* file, uint32_t unit, uint32_t defaultSize);
