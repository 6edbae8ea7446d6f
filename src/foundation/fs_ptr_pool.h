// A `CPtrPool` that hands out blocks of one fixed size from large chunks,
// with no header per block: allocation and release are a pop and a push on a
// free list threaded through the free blocks (each free block's first
// pointer-sized word links to the next). Owners that create many records of
// one kind use it, with the record's size as the block size.
//
// Blocks are aligned to 16 bytes: the block size is at least 16 and a
// multiple of 16, and chunks come from `CMemAllocator`.
//
// Compaction is incremental: each `Compact` step examines one chunk, steers
// later allocations away from it and, when a relocation callback is given,
// moves its used blocks into free blocks of other chunks; a chunk whose
// blocks are all free is released. A pass begins only after a `Free` and
// examines each chunk once.
//
// Not thread-safe: a pool shared between threads is serialised by its owner.
// Answers "CPtrPool" as its class name.
//
// Error names (last error): ERR_ALLOCFAIL (no chunk or chunk array),
// ERR_OVERMAXSIZE (a size above the block size), ERR_NOTCREATED (the sizes
// were never set). `Compact` answers ERR_COMPACTED when a pass has ended.
#pragma once

#include <cstdint>

#include "foundation/mem_allocator.h"

class CFSPtrPool : public CPtrPool {
 public:
  // An empty pool. SetBlockSize must be called before the first Alloc.
  CFSPtrPool() = default;
  // Releases every chunk, allocated blocks included, and writes a statistics
  // line with DebugTrace ("\nFSPtrPool %08x, block size %d, max blocks %d,
  // max mem %d\n").
  ~CFSPtrPool() override;

  // A block of the block size, or null. Asking for more than the block size
  // fails with ERR_OVERMAXSIZE.
  void* Alloc(uint32_t size) override;
  // The same block when `size` is at most the block size (0xFFFFFFFF stands
  // for the block size); otherwise null with ERR_OVERMAXSIZE. Blocks never
  // move.
  void* Realloc(void* block, uint32_t size) override;
  // Returns a block of this pool; the next Alloc hands it out again. Null is
  // ignored.
  void Free(void* block) override;
  // The block size, for any address.
  uint32_t Size(const void* block) override;
  // One compaction step: null after a step, ERR_COMPACTED when a pass has
  // ended. `relocate` (source, destination, user) must copy the block, make
  // every reference to the source point to the destination and answer 0; any
  // other answer refuses the move. A null callback allows no moves.
  const char* Compact(PtrPoolRelocateFn relocate, void* user) override;

  // Block size (raised to 16, rounded up to a multiple of 16) and blocks per
  // chunk (raised to 16). Ignored once the pool has chunks.
  virtual void SetBlockSize(uint32_t blockSize, uint32_t blocksPerChunk);
  // Compact until a pass ends: null, or an error name other than
  // ERR_COMPACTED.
  virtual const char* CompactAll(PtrPoolRelocateFn relocate, void* user);

  uint32_t BlockSize() const { return m_blockSize; }
  uint32_t BlocksPerChunk() const { return m_blocksPerChunk; }
  uint32_t ChunkCount() const { return m_chunkCount; }
  // Start of chunk `index` (0 to ChunkCount() - 1), or null.
  const void* ChunkAt(uint32_t index) const;
  // Allocated blocks times the block size, and the largest value it reached.
  uint64_t BytesInUse() const { return m_bytesInUse; }
  uint64_t PeakBytesInUse() const { return m_peakBytesInUse; }
  // Number of blocks on the free list (walks it).
  uint32_t FreeBlockCount() const;

 private:
  struct BlockList;

  bool AddChunk();
  bool InChunk(const void* block, uint32_t chunk) const;
  void ReleaseChunk(uint32_t chunk);
  bool CompactChunk(uint32_t chunk, PtrPoolRelocateFn relocate, void* user);
  bool MoveBlocksOut(uint32_t chunk, BlockList& outside, BlockList& inside,
                     PtrPoolRelocateFn relocate, void* user);

  void** m_chunks = nullptr;
  uint32_t m_chunkCount = 0;
  uint32_t m_chunkCapacity = 0;
  uint32_t m_blockSize = 0;
  uint32_t m_blocksPerChunk = 0;
  void* m_freeHead = nullptr;
  uint32_t m_cursor = 0xFFFFFFFFu;  // 0xFFFFFFFF: no Free since the last pass
  uint64_t m_bytesInUse = 0;
  uint64_t m_peakBytesInUse = 0;
};
