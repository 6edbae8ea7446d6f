// Block files (".bfhp"): many numbered objects of any size in one file cut
// into fixed-size blocks, served as a `CHandlePool`.
//
// File layout (little-endian, 32-bit fields): block n occupies bytes
// n * bs .. n * bs + bs - 1. The 32-byte header at offset 0 holds
// {"HPFS", bs, block count, block limit, free count, free-list head, 8, root
// value}. An object's handle is the number of its root block: {size, depth,
// 0, (bs - 8) / 4 block numbers}; below the root, up to five levels of index
// blocks (bs / 4 block numbers each) lead to the data blocks. Freed blocks
// form a free list kept inside the free blocks themselves.
//
// Validation: the block size (16 .. 1 MiB, a multiple of 4), the counts of the
// header (a file holds at most 2 GiB of blocks, and its last block starts
// inside the file), every depth and every block number read from the file are
// checked before use; bad data gives "INVALIDFORMAT", a handle outside the
// file "BADPARAMS". A flush writes a file that satisfies these checks: blocks
// taken but never written are covered by extending the file to their end.
// A write-back of a cached block that fails is reported to the operation
// that caused it and to `Flush`, and the block stays cached and dirty so a
// later flush can retry.
#pragma once

#include <cstdint>

#include "foundation/handle_pool.h"

class CFile;
class CPtrPool;

// A `CHandlePool` whose objects live outside memory and are copied into
// memory while locked. Lock copies come from a `CPtrPool` (a `CDbgPtrPool`
// created and owned when none is given). Read and Write of the derived class
// go to the storage, never to a lock copy. Answers "CHandlePool".
class CStoredHandlePool : public CHandlePool {
 public:
  // pool: allocator of lock copies (null: an owned CDbgPtrPool). ownsPool:
  // delete `pool` with this object.
  CStoredHandlePool(CPtrPool* pool, bool ownsPool);
  ~CStoredHandlePool() override;

  // Copy of the whole object (null and "LOCKFAIL" without memory, or the read
  // error). Nested locks share one copy.
  void* Lock(PoolHandle handle) override;
  // The last unlock writes a copy reported modified by any unlock back whole
  // (a write error becomes the last error) and frees it. Unknown handles are
  // ignored.
  void Unlock(PoolHandle handle, bool modified) override;
  void* GetPtr(PoolHandle handle) override;
  PoolHandle GetHandle(const void* address) override;

  struct LockRecord;

 protected:
  // Frees every lock copy without writing it back.
  void DiscardLocks();
  // Size of an object for a new lock copy; the error of a bad handle.
  virtual const char* SizeOf(PoolHandle handle, uint32_t* sizeOut);

 private:
  LockRecord* FindRecord(PoolHandle handle) const;

  bool m_ownsPool;
  CPtrPool* m_pool;
  LockRecord* m_locks = nullptr;  // newest first
};

// Block-file header values.
constexpr uint32_t kBfhpHeaderSize = 32;
constexpr uint32_t kBfhpNoLimit = 0xFFFFFFFFu;
constexpr uint32_t kBfhpMinBlockSize = 16;
constexpr uint32_t kBfhpMaxBlockSize = 1u << 20;
constexpr int32_t kBfhpMaxDepth = 5;

// The block file. Handles are root block numbers (0: none). Errors are also
// kept as the last error. Without a file every operation fails ("NOTCREATED";
// Flush the generic "Unknown error").
class CBFHP : public CStoredHandlePool {
  DM_DECLARE_CLASS(CBFHP, CHandlePool)

 public:
  CBFHP(CPtrPool* pool = nullptr, bool ownsPool = false);
  // Flushes (errors are lost: flush first to see them), deletes the file and
  // discards remaining lock copies unwritten.
  ~CBFHP() override;

  // Creates (or empties) the file at path with FileOpen mode 0xCF and makes a
  // new empty block file in it. Errors: the open's, or CreateFile's.
  const char* Create(const char* path, uint32_t blockSize, uint32_t limit);
  // Takes `file` (emptied) as a new block file; nothing is written until a
  // flush. "BADPARAMS" for a null file or a block size outside 16 .. 1 MiB or
  // not a multiple of 4 (the file then stays the caller's); "ALLOCFAIL".
  const char* CreateFile(CFile* file, uint32_t blockSize, uint32_t limit);
  // Opens an existing block file (FileOpen mode 0xC3). Errors: the open's or
  // OpenFile's (the file is closed then).
  const char* Open(const char* path);
  // Takes `file` on success; on failure the caller keeps it. Errors:
  // "BADPARAMS" (null), "EOF" (shorter than the header), "INVALIDFORMAT"
  // (magic, block size, counts or free list inconsistent, or a block count
  // that places blocks past the end of the file), "ALLOCFAIL", the
  // file's read error, or the flush error of a file held before.
  const char* OpenFile(CFile* file);

  // Size -1 means 0. Out of blocks (the limit, or an object deeper than five
  // index levels): 0 with "OVERMAXSIZE", nothing changed.
  PoolHandle Alloc(uint32_t size) override;
  PoolHandle Realloc(PoolHandle handle, uint32_t size) override;
  void Free(PoolHandle handle) override;
  uint32_t Size(PoolHandle handle) override;
  // Offset at or past the size: "BADPARAMS". A count past the end is cut;
  // count kPoolCountToEnd reads/writes to the end. Writing never resizes.
  const char* Read(PoolHandle handle, void* buffer, uint32_t offset, uint32_t count) override;
  const char* Write(PoolHandle handle, const void* buffer, uint32_t offset,
                    uint32_t count) override;
  // Extends the file over blocks taken but never written, writes the header
  // and every dirty cached block, then flushes the file.
  // The first error is returned; what failed stays dirty.
  const char* Flush() override;
  void SetRoot(PoolHandle value) override;
  PoolHandle GetRoot() override;

  // Header values (for tests and tools).
  uint32_t GetBlockSize() const { return m_header.blockSize; }
  uint32_t GetBlockCount() const { return m_header.blockCount; }
  uint32_t GetFreeCount() const { return m_header.freeCount; }
  // Depth of an object's tree (-1 with the error as last error).
  int32_t GetDepth(PoolHandle handle);
  CFile* GetFile() const { return m_file; }

 private:
  struct Header {
    uint32_t blockSize, blockCount, blockLimit, freeCount, freeHead, rootHeader, rootValue;
  };
  struct Slot {
    uint8_t* buffer;
    bool dirty;
    uint32_t block;  // 0: empty
  };
  enum { kSlotFree = 0, kSlotRoot = 1, kSlotCount = 7 };

  const char* Fail(const char* err);
  PoolHandle FailHandle(const char* err);
  const char* SizeOf(PoolHandle handle, uint32_t* sizeOut) override;
  void Release();
  const char* AttachCache(CFile* file);
  bool HeaderValid(uint32_t fileSize) const;
  const char* CoverBlocks();
  uint32_t FirstBlock() const;
  uint32_t MaxBlocks() const;
  uint32_t EffectiveLimit() const;
  bool BlockValid(uint32_t block) const;

  // Cache.
  uint32_t Word(int slot, uint32_t index) const;
  void SetWord(int slot, uint32_t index, uint32_t value);
  const char* WriteBack(Slot& slot);
  const char* LoadBlock(int slot, uint32_t block, bool read);
  void DropBlock(uint32_t block);
  const char* ReadFull(uint32_t position, void* buffer, uint32_t count);

  // Blocks.
  const char* AllocBlock(uint32_t* blockOut);
  const char* FreeBlock(uint32_t block);

  // Object trees.
  const char* LoadRoot(PoolHandle handle);
  uint32_t RootSize() const { return Word(kSlotRoot, 0); }
  int32_t RootDepth() const;
  void SetRootSize(uint32_t size);
  void SetRootDepth(int32_t depth);
  uint64_t Capacity(int32_t depth) const;
  uint64_t IndexBlocks(uint64_t dataBlocks, int32_t depth) const;
  uint32_t PathWord(int level) const;
  const char* FollowPath(int fromLevel);
  const char* Locate(uint32_t offset, uint32_t* dataBlock);
  const char* Advance(uint32_t* dataBlock);
  uint32_t StepBlocksNeeded(int* topLevel) const;
  const char* GrowStep();
  const char* Grow(uint32_t from, uint32_t to, uint32_t* reached);
  const char* Deepen(uint32_t newBlock);
  const char* Shrink(uint32_t from, uint32_t to, uint32_t* remaining);
  const char* Transfer(PoolHandle handle, uint8_t* buffer, uint32_t offset, uint32_t count,
                       bool write);

  Slot m_slots[kSlotCount] = {};
  uint8_t* m_cacheBuffers = nullptr;
  Header m_header = {};
  bool m_headerDirty = false;
  CFile* m_file = nullptr;
  uint32_t m_rootWords = 0;   // R: block numbers in a root block
  uint32_t m_indexWords = 0;  // P: block numbers in an index block
  // The path to the current data block: m_index[0] is the root word
  // (2 .. P - 1), m_index[L] the word of the level-L index block.
  uint32_t m_index[kBfhpMaxDepth + 1] = {};
  int32_t m_depth = 0;  // depth of the object whose root is in the root slot
};
