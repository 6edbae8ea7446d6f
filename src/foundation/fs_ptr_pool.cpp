// Fixed-size block pool. Design: chunks are kept in an array that grows by
// 16 entries; the free list links free blocks through their first word, in
// LIFO order, so a freed block is the next one handed out. Compaction walks
// the chunks with a cursor: the chunk under it has its free blocks moved to
// the back of the free list (allocations then prefer other chunks), its used
// blocks optionally relocated by the owner, and it is released once wholly
// free.
#include "foundation/fs_ptr_pool.h"

#include <cstring>

#include "foundation/log.h"

namespace {

constexpr uint32_t kAlign = 16;
constexpr uint32_t kMinBlocksPerChunk = 16;
constexpr uint32_t kChunkArrayStep = 16;
constexpr uint32_t kNoPass = 0xFFFFFFFFu;

void* NextOf(const void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

}  // namespace

// A singly linked list of free blocks with its tail, built in order.
struct CFSPtrPool::BlockList {
  void* head = nullptr;
  void* tail = nullptr;
  uint32_t count = 0;

  void Append(void* block) {
    SetNext(block, nullptr);
    if (tail)
      SetNext(tail, block);
    else
      head = block;
    tail = block;
    ++count;
  }
  // This list followed by `rest`; answers the head.
  void* Then(const BlockList& rest) {
    if (!tail) return rest.head;
    SetNext(tail, rest.head);
    return head;
  }
};

CFSPtrPool::~CFSPtrPool() {
  CMemAllocator* heap = CMemAllocator::Get();
  for (uint32_t i = m_chunkCount; i-- > 0;) heap->Free(m_chunks[i]);
  heap->Free(m_chunks);
  const uint64_t maxBlocks = m_blockSize ? m_peakBytesInUse / m_blockSize : 0;
  DebugTrace("\nFSPtrPool %08x, block size %d, max blocks %d, max mem %d\n",
             reinterpret_cast<uintptr_t>(this), m_blockSize, maxBlocks, m_peakBytesInUse);
}

void CFSPtrPool::SetBlockSize(uint32_t blockSize, uint32_t blocksPerChunk) {
  if (m_chunkCount) return;
  uint64_t size = (uint64_t{blockSize} + kAlign - 1) & ~uint64_t{kAlign - 1};
  if (size < kAlign) size = kAlign;
  if (size > UINT32_MAX) size = UINT32_MAX & ~(kAlign - 1);
  m_blockSize = static_cast<uint32_t>(size);
  m_blocksPerChunk = blocksPerChunk < kMinBlocksPerChunk ? kMinBlocksPerChunk : blocksPerChunk;
}

const void* CFSPtrPool::ChunkAt(uint32_t index) const {
  return index < m_chunkCount ? m_chunks[index] : nullptr;
}

bool CFSPtrPool::InChunk(const void* block, uint32_t chunk) const {
  const uintptr_t start = reinterpret_cast<uintptr_t>(m_chunks[chunk]);
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  return at >= start && at - start < uint64_t{m_blockSize} * m_blocksPerChunk;
}

bool CFSPtrPool::AddChunk() {
  CMemAllocator* heap = CMemAllocator::Get();
  if (m_chunkCount == m_chunkCapacity) {
    const uint64_t capacity = uint64_t{m_chunkCapacity} + kChunkArrayStep;
    const uint64_t bytes = capacity * sizeof(void*);
    void* grown =
        bytes <= UINT32_MAX ? heap->Realloc(m_chunks, static_cast<uint32_t>(bytes)) : nullptr;
    if (!grown) {
      m_lastError = ERR_ALLOCFAIL;
      return false;
    }
    m_chunks = static_cast<void**>(grown);
    m_chunkCapacity = static_cast<uint32_t>(capacity);
  }
  const uint64_t bytes = uint64_t{m_blockSize} * m_blocksPerChunk;
  char* chunk =
      bytes <= UINT32_MAX ? static_cast<char*>(heap->Alloc(static_cast<uint32_t>(bytes))) : nullptr;
  if (!chunk) {
    m_lastError = ERR_ALLOCFAIL;
    return false;
  }
  m_chunks[m_chunkCount++] = chunk;
  // Threaded in address order, so a new chunk is handed out lowest first.
  for (uint32_t i = 0; i + 1 < m_blocksPerChunk; ++i)
    SetNext(chunk + uint64_t{i} * m_blockSize, chunk + uint64_t{i + 1} * m_blockSize);
  SetNext(chunk + uint64_t{m_blocksPerChunk - 1} * m_blockSize, m_freeHead);
  m_freeHead = chunk;
  return true;
}

void* CFSPtrPool::Alloc(uint32_t size) {
  if (m_blockSize == 0) {
    m_lastError = ERR_NOTCREATED;
    return nullptr;
  }
  if (size > m_blockSize) {
    m_lastError = ERR_OVERMAXSIZE;
    return nullptr;
  }
  if (!m_freeHead && !AddChunk()) return nullptr;
  void* block = m_freeHead;
  m_freeHead = NextOf(block);
  m_bytesInUse += m_blockSize;
  if (m_bytesInUse > m_peakBytesInUse) m_peakBytesInUse = m_bytesInUse;
  return block;
}

void* CFSPtrPool::Realloc(void* block, uint32_t size) {
  if (size == 0xFFFFFFFFu || size <= m_blockSize) return block;
  m_lastError = ERR_OVERMAXSIZE;
  return nullptr;
}

void CFSPtrPool::Free(void* block) {
  if (!block) return;
  SetNext(block, m_freeHead);
  m_freeHead = block;
  m_cursor = 0;
  m_bytesInUse = m_bytesInUse >= m_blockSize ? m_bytesInUse - m_blockSize : 0;
}

uint32_t CFSPtrPool::Size(const void*) { return m_blockSize; }

uint32_t CFSPtrPool::FreeBlockCount() const {
  uint32_t n = 0;
  for (void* b = m_freeHead; b; b = NextOf(b)) ++n;
  return n;
}

void CFSPtrPool::ReleaseChunk(uint32_t chunk) {
  CMemAllocator::Get()->Free(m_chunks[chunk]);
  m_chunks[chunk] = m_chunks[--m_chunkCount];
}

const char* CFSPtrPool::Compact(PtrPoolRelocateFn relocate, void* user) {
  if (m_cursor >= m_chunkCount) {
    m_cursor = kNoPass;
    return ERR_COMPACTED;
  }
  // Each step either moves the cursor on or releases a chunk (whose place
  // the last chunk takes, to be examined next), so a pass ends after at most
  // as many steps as there are chunks.
  if (m_chunkCount <= 1 || !m_freeHead || !CompactChunk(m_cursor, relocate, user)) ++m_cursor;
  return nullptr;
}

const char* CFSPtrPool::CompactAll(PtrPoolRelocateFn relocate, void* user) {
  const char* err;
  while (!(err = Compact(relocate, user))) {
  }
  return err == ERR_COMPACTED ? nullptr : err;
}

// Answers true when the chunk was released.
bool CFSPtrPool::CompactChunk(uint32_t chunk, PtrPoolRelocateFn relocate, void* user) {
  BlockList inside, outside;
  for (void* b = m_freeHead; b;) {
    void* next = NextOf(b);
    (InChunk(b, chunk) ? inside : outside).Append(b);
    b = next;
  }
  if (inside.count == m_blocksPerChunk) {
    ReleaseChunk(chunk);
    m_freeHead = outside.head;
    return true;
  }
  m_freeHead = outside.Then(inside);
  const uint32_t used = m_blocksPerChunk - inside.count;
  const uint64_t room =
      (uint64_t{m_blocksPerChunk} * m_chunkCount - outside.count) / m_blocksPerChunk;
  if (!relocate || used > outside.count || used > room) return false;
  return MoveBlocksOut(chunk, outside, inside, relocate, user);
}

// Offers the chunk's used blocks, in address order, to the callback with the
// next outside free block as destination. Answers true when all moved and the
// chunk was released; otherwise the free list holds the outside blocks not
// used followed by the inside blocks, the vacated ones included.
bool CFSPtrPool::MoveBlocksOut(uint32_t chunk, BlockList& outside, BlockList& inside,
                               PtrPoolRelocateFn relocate, void* user) {
  char* start = static_cast<char*>(m_chunks[chunk]);
  uint8_t* used = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(m_blocksPerChunk));
  if (!used) return false;
  std::memset(used, 1, m_blocksPerChunk);
  for (void* b = inside.head; b; b = NextOf(b))
    used[(static_cast<char*>(b) - start) / m_blockSize] = 0;
  // There are at least as many outside blocks as used ones, so a
  // destination is there for every used block.
  void* dest = outside.head;
  uint32_t taken = 0;
  bool refused = false;
  for (uint32_t i = 0; i < m_blocksPerChunk; ++i) {
    if (!used[i]) continue;
    char* source = start + uint64_t{i} * m_blockSize;
    void* next = NextOf(dest);  // read before the callback overwrites it
    refused = relocate(source, dest, user) != 0;
    if (refused) break;
    dest = ++taken < outside.count ? next : nullptr;
    inside.Append(source);
  }
  CMemAllocator::Get()->Free(used);
  // `dest` heads the outside blocks not used as destinations, which still
  // link up to the outside list's tail.
  BlockList rest;
  if (dest) {
    rest.head = dest;
    rest.tail = outside.tail;
  }
  if (refused) {
    m_freeHead = rest.Then(inside);
    return false;
  }
  if (rest.tail) SetNext(rest.tail, nullptr);
  ReleaseChunk(chunk);
  m_freeHead = rest.head;
  return true;
}
