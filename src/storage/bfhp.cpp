// Block files.
//
// Design: a block file is a `CHandlePool` whose objects are trees of blocks.
// Only the blocks that describe trees pass through memory: a cache of seven
// slots holds the free-list head (slot 0), the root of the current object
// (slot 1) and the index blocks of levels 1 to 5 on the path to its current
// data block (slots 2 to 6). Data moves directly between the caller's buffer
// and the file, and runs of consecutive block numbers go in one transfer.
// `m_index` is the path: which word of the root and of each index block leads
// to the current data block.
//
// Invariants kept by this file:
// - a slot holds a block in use (or the free-list head) or nothing: a block
//   that is released or handed out as a data block is dropped from the cache,
//   so a stale copy is never written back over it;
// - a failed write-back leaves the slot holding its block, dirty, and the
//   error goes to the caller;
// - every block number read from the file lies in [first block, count) before
//   it is followed, and a tree grows only after all the blocks one step needs
//   have been taken, so no tree ever stores block number 0;
// - every block below the count starts inside the file once the header
//   naming that count is written: a flush first extends a file whose last
//   blocks were taken but never written. An opened file must show the same,
//   so a damaged count cannot make the first allocation reach far past the
//   end and grow the file to match.
#include "storage/bfhp.h"

#include "foundation/byte_order.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CBFHP)

namespace {

const uint8_t kMagic[4] = {'H', 'P', 'F', 'S'};
const uint32_t kRootHeaderSize = 8;
// Caps tree arithmetic: no block file holds more than 2^28 blocks.
const uint64_t kSaturate = uint64_t(1) << 40;

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// ---- lock copies ----

struct CStoredHandlePool::LockRecord {
  PoolHandle handle;
  uint32_t count;
  uint32_t size;
  bool modified;
  LockRecord* next;
};

// The copy starts this far into its record, keeping the 16-byte alignment.
static const uint32_t kRecordHeader = 32;

static uint8_t* RecordBytes(void* record) { return static_cast<uint8_t*>(record) + kRecordHeader; }

CStoredHandlePool::CStoredHandlePool(CPtrPool* pool, bool ownsPool)
    : m_ownsPool(pool ? ownsPool : true), m_pool(pool ? pool : new CDbgPtrPool) {
  static_assert(sizeof(LockRecord) <= kRecordHeader, "lock record header");
}

CStoredHandlePool::~CStoredHandlePool() {
  DiscardLocks();
  if (m_ownsPool) delete m_pool;
}

void CStoredHandlePool::DiscardLocks() {
  while (m_locks) {
    LockRecord* next = m_locks->next;
    m_pool->Free(m_locks);
    m_locks = next;
  }
}

CStoredHandlePool::LockRecord* CStoredHandlePool::FindRecord(PoolHandle handle) const {
  for (LockRecord* r = m_locks; r; r = r->next)
    if (r->handle == handle) return r;
  return nullptr;
}

const char* CStoredHandlePool::SizeOf(PoolHandle handle, uint32_t* sizeOut) {
  *sizeOut = Size(handle);
  return nullptr;
}

void* CStoredHandlePool::Lock(PoolHandle handle) {
  if (LockRecord* r = FindRecord(handle)) {
    r->count++;
    return RecordBytes(r);
  }
  uint32_t size = 0;
  if (const char* err = SizeOf(handle, &size)) {
    m_lastError = err;
    return nullptr;
  }
  void* block = size <= 0xFFFFFFFFu - kRecordHeader ? m_pool->Alloc(size + kRecordHeader) : nullptr;
  if (!block) {
    m_lastError = ERR_LOCKFAIL;
    return nullptr;
  }
  if (size > 0) {
    if (const char* err = Read(handle, RecordBytes(block), 0, size)) {
      m_pool->Free(block);
      m_lastError = err;
      return nullptr;
    }
  }
  LockRecord* r = static_cast<LockRecord*>(block);
  *r = {handle, 1, size, false, m_locks};
  m_locks = r;
  return RecordBytes(r);
}

void CStoredHandlePool::Unlock(PoolHandle handle, bool modified) {
  LockRecord** link = &m_locks;
  while (*link && (*link)->handle != handle) link = &(*link)->next;
  LockRecord* r = *link;
  if (!r) return;
  r->modified = r->modified || modified;
  if (--r->count > 0) return;
  if (r->modified && r->size > 0) {
    if (const char* err = Write(handle, RecordBytes(r), 0, r->size)) m_lastError = err;
  }
  *link = r->next;
  m_pool->Free(r);
}

void* CStoredHandlePool::GetPtr(PoolHandle handle) {
  LockRecord* r = FindRecord(handle);
  return r ? RecordBytes(r) : nullptr;
}

PoolHandle CStoredHandlePool::GetHandle(const void* address) {
  for (LockRecord* r = m_locks; r; r = r->next)
    if (RecordBytes(r) == address) return r->handle;
  return 0;
}

// ---- set-up ----

CBFHP::CBFHP(CPtrPool* pool, bool ownsPool) : CStoredHandlePool(pool, ownsPool) {}

CBFHP::~CBFHP() {
  if (m_file) Flush();
  Release();
}

const char* CBFHP::Fail(const char* err) {
  if (err) m_lastError = err;
  return err;
}

PoolHandle CBFHP::FailHandle(const char* err) {
  m_lastError = err;
  return 0;
}

void CBFHP::Release() {
  CMemAllocator::Get()->Free(m_cacheBuffers);
  m_cacheBuffers = nullptr;
  for (Slot& s : m_slots) s = {};
  delete m_file;
  m_file = nullptr;
  m_headerDirty = false;
}

static bool BlockSizeValid(uint32_t bs) {
  return bs >= kBfhpMinBlockSize && bs <= kBfhpMaxBlockSize && bs % 4 == 0;
}

// Allocates the cache for the header's block size and takes the file.
const char* CBFHP::AttachCache(CFile* file) {
  uint32_t bs = m_header.blockSize;
  m_cacheBuffers = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(bs * kSlotCount));
  if (!m_cacheBuffers) return ERR_ALLOCFAIL;
  for (int i = 0; i < kSlotCount; ++i) m_slots[i] = {m_cacheBuffers + i * bs, false, 0};
  m_indexWords = bs / 4;
  m_rootWords = (bs - kRootHeaderSize) / 4;
  m_file = file;
  return nullptr;
}

uint32_t CBFHP::FirstBlock() const { return (kBfhpHeaderSize - 1) / m_header.blockSize + 1; }

// Every block must lie below 2 GiB, the reach of a file's signed seek.
uint32_t CBFHP::MaxBlocks() const { return (uint32_t(1) << 31) / m_header.blockSize; }

uint32_t CBFHP::EffectiveLimit() const {
  return m_header.blockLimit < MaxBlocks() ? m_header.blockLimit : MaxBlocks();
}

bool CBFHP::BlockValid(uint32_t block) const {
  return block >= FirstBlock() && block < m_header.blockCount;
}

bool CBFHP::HeaderValid(uint32_t fileSize) const {
  const Header& h = m_header;
  if (!BlockSizeValid(h.blockSize) || h.rootHeader != kRootHeaderSize) return false;
  if (h.blockCount < FirstBlock() || h.blockCount > MaxBlocks()) return false;
  // The last block starts inside the file (it may end past it).
  if (uint64_t(h.blockCount - 1) * h.blockSize >= fileSize) return false;
  if (h.freeCount > h.blockCount - FirstBlock()) return false;
  // The root object (0: none yet) is one of the file's blocks: any other
  // number is damage, not a caller's wrong handle.
  if (h.rootValue != 0 && !BlockValid(h.rootValue)) return false;
  return h.freeCount == 0 || BlockValid(h.freeHead);
}

const char* CBFHP::Create(const char* path, uint32_t blockSize, uint32_t limit) {
  const char* err = nullptr;
  CFile* file = FileOpen(path, 0xCF, &err);
  if (!file) return Fail(err ? err : ERR_FILE);
  err = CreateFile(file, blockSize, limit);
  if (err) delete file;
  return err;
}

const char* CBFHP::CreateFile(CFile* file, uint32_t blockSize, uint32_t limit) {
  if (!file || !BlockSizeValid(blockSize)) return Fail(ERR_BADPARAMS);
  if (m_file) {
    if (const char* err = Flush()) return err;
  }
  Release();
  m_header = {blockSize, (kBfhpHeaderSize - 1) / blockSize + 1, limit, 0, 0, kRootHeaderSize, 0};
  if (const char* err = AttachCache(file)) return Fail(err);
  // A file that cannot be cut keeps stale bytes past the header's blocks,
  // which no block number reaches.
  if (!file->Seek(0, FILE_SEEK_SET)) file->Truncate();
  m_headerDirty = true;
  return nullptr;
}

const char* CBFHP::Open(const char* path) {
  const char* err = nullptr;
  CFile* file = FileOpen(path, 0xC3, &err);
  if (!file) return Fail(err ? err : ERR_FILE);
  err = OpenFile(file);
  if (err) delete file;
  return err;
}

const char* CBFHP::OpenFile(CFile* file) {
  if (!file) return Fail(ERR_BADPARAMS);
  if (m_file) {
    if (const char* err = Flush()) return err;
  }
  Release();
  uint8_t bytes[kBfhpHeaderSize];
  uint32_t got = 0;
  const char* err = file->ReadAt(bytes, 0, kBfhpHeaderSize, &got);
  if (err && err != ERR_EOF) return Fail(err);
  if (got < kBfhpHeaderSize) return Fail(ERR_EOF);
  if (MemCompare(bytes, kMagic, 4) != 0) return Fail(ERR_INVALIDFORMAT);
  Header& h = m_header;
  h = {GetLE32(bytes + 4),  GetLE32(bytes + 8),  GetLE32(bytes + 12), GetLE32(bytes + 16),
       GetLE32(bytes + 20), GetLE32(bytes + 24), GetLE32(bytes + 28)};
  if (!HeaderValid(file->GetSize())) return Fail(ERR_INVALIDFORMAT);
  return Fail(AttachCache(file));
}

// ---- the block cache ----

uint32_t CBFHP::Word(int slot, uint32_t index) const {
  return GetLE32(m_slots[slot].buffer + 4 * index);
}

void CBFHP::SetWord(int slot, uint32_t index, uint32_t value) {
  PutLE32(m_slots[slot].buffer + 4 * index, value);
  m_slots[slot].dirty = true;
}

const char* CBFHP::WriteBack(Slot& slot) {
  if (!slot.dirty || slot.block == 0) return nullptr;
  uint32_t bs = m_header.blockSize;
  uint32_t done = 0;
  const char* err = m_file->WriteAt(slot.buffer, slot.block * bs, bs, &done);
  if (!err && done != bs) err = ERR_WRITEFAIL;
  if (!err) slot.dirty = false;
  return err;
}

// Makes `slot` hold `block`; with `read` its bytes come from the file,
// without it the caller claims the block and fills the buffer.
const char* CBFHP::LoadBlock(int slot, uint32_t block, bool read) {
  Slot& s = m_slots[slot];
  if (s.block == block && read) return nullptr;
  if (const char* err = WriteBack(s)) return err;
  s.block = block;
  s.dirty = false;
  if (!read || block == 0) return nullptr;
  uint32_t bs = m_header.blockSize;
  if (const char* err = ReadFull(block * bs, s.buffer, bs)) {
    s.block = 0;
    return err;
  }
  return nullptr;
}

void CBFHP::DropBlock(uint32_t block) {
  for (Slot& s : m_slots) {
    if (s.block == block) {
      s.block = 0;
      s.dirty = false;
    }
  }
}

// Blocks taken but never written lie past the end of the file; their bytes
// are undefined and read as zeros.
const char* CBFHP::ReadFull(uint32_t position, void* buffer, uint32_t count) {
  uint32_t got = 0;
  const char* err = m_file->ReadAt(buffer, position, count, &got);
  if (err && err != ERR_EOF) return err;
  if (got < count) MemFill(static_cast<uint8_t*>(buffer) + got, 0, count - got);
  return nullptr;
}

// ---- taking and releasing blocks ----

const char* CBFHP::AllocBlock(uint32_t* blockOut) {
  Header& h = m_header;
  if (h.freeCount == 0) {
    if (h.blockCount >= EffectiveLimit()) return ERR_OVERMAXSIZE;
    *blockOut = h.blockCount++;
    m_headerDirty = true;
    return nullptr;
  }
  uint32_t k = (h.freeCount - 1) % m_indexWords;
  if (const char* err = LoadBlock(kSlotFree, h.freeHead, true)) return err;
  uint32_t block = k > 0 ? Word(kSlotFree, k) : h.freeHead;
  if (k == 0 && h.freeCount > 1) {
    uint32_t next = Word(kSlotFree, 0);
    if (!BlockValid(next)) return ERR_INVALIDFORMAT;
    h.freeHead = next;
  }
  // A free block is cached only as the free-list head; any other cached copy
  // means the free list names a block in use.
  for (int i = 1; i < kSlotCount; ++i)
    if (m_slots[i].block == block) return ERR_INVALIDFORMAT;
  if (!BlockValid(block)) return ERR_INVALIDFORMAT;
  if (k == 0) DropBlock(block);
  h.freeCount--;
  m_headerDirty = true;
  *blockOut = block;
  return nullptr;
}

const char* CBFHP::FreeBlock(uint32_t block) {
  Header& h = m_header;
  if (block < FirstBlock() || block >= h.blockCount) return nullptr;
  DropBlock(block);
  m_headerDirty = true;
  if (block == h.blockCount - 1) {
    // The file shrinks with the count; a file that cannot be cut only keeps
    // bytes that no block number reaches.
    h.blockCount--;
    if (!m_file->Seek(int32_t(h.blockCount * h.blockSize), FILE_SEEK_SET)) m_file->Truncate();
    return nullptr;
  }
  if (h.freeCount == 0) {
    h.freeHead = block;
    h.freeCount = 1;
    return nullptr;
  }
  uint32_t k = (h.freeCount - 1) % m_indexWords;
  if (k == m_indexWords - 1) {
    if (const char* err = LoadBlock(kSlotFree, block, false)) return err;
    SetWord(kSlotFree, 0, h.freeHead);
    h.freeHead = block;
  } else {
    if (const char* err = LoadBlock(kSlotFree, h.freeHead, true)) return err;
    SetWord(kSlotFree, k + 1, block);
  }
  h.freeCount++;
  return nullptr;
}

// ---- object trees ----

int32_t CBFHP::RootDepth() const {
  const uint8_t* p = m_slots[kSlotRoot].buffer + 4;
  return int16_t(uint16_t(p[0] | p[1] << 8));
}

void CBFHP::SetRootSize(uint32_t size) { SetWord(kSlotRoot, 0, size); }

void CBFHP::SetRootDepth(int32_t depth) {
  SetWord(kSlotRoot, 1, uint32_t(uint16_t(depth)));
  m_depth = depth;
}

// Data blocks an object of this depth can hold: R * P^depth.
uint64_t CBFHP::Capacity(int32_t depth) const {
  uint64_t c = m_rootWords;
  for (int32_t i = 0; i < depth && c < kSaturate; ++i) c *= m_indexWords;
  return c;
}

// Index blocks of a tree of this depth holding dataBlocks data blocks: a
// level-L block covers P^(depth - L + 1) data blocks.
uint64_t CBFHP::IndexBlocks(uint64_t dataBlocks, int32_t depth) const {
  if (dataBlocks == 0) return 0;
  uint64_t total = 0;
  uint64_t span = m_indexWords;
  for (int32_t level = depth; level >= 1; --level) {
    total += CeilDiv(dataBlocks, span);
    if (span < kSaturate) span *= m_indexWords;
  }
  return total;
}

const char* CBFHP::LoadRoot(PoolHandle handle) {
  if (!m_file) return ERR_NOTCREATED;
  if (handle > 0xFFFFFFFFu || !BlockValid(uint32_t(handle))) return ERR_BADPARAMS;
  if (const char* err = LoadBlock(kSlotRoot, uint32_t(handle), true)) return err;
  int32_t depth = RootDepth();
  if (depth < 0 || depth > kBfhpMaxDepth) return ERR_INVALIDFORMAT;
  // An object holds no more data blocks than its depth allows, nor than the
  // file has.
  uint64_t blocks = CeilDiv(RootSize(), m_header.blockSize);
  if (blocks > Capacity(depth) || blocks > m_header.blockCount) return ERR_INVALIDFORMAT;
  m_depth = depth;
  return nullptr;
}

// The block number stored on the path at `level` (level 0: the root).
uint32_t CBFHP::PathWord(int level) const { return Word(level + 1, m_index[level]); }

// Loads the index blocks of levels fromLevel .. depth along the path.
const char* CBFHP::FollowPath(int fromLevel) {
  for (int level = fromLevel; level <= m_depth; ++level) {
    uint32_t block = PathWord(level - 1);
    if (!BlockValid(block)) return ERR_INVALIDFORMAT;
    if (const char* err = LoadBlock(level + 1, block, true)) return err;
  }
  return nullptr;
}

// Sets the path to the data block holding `offset` of the object whose root
// is loaded.
const char* CBFHP::Locate(uint32_t offset, uint32_t* dataBlock) {
  uint32_t k = offset / m_header.blockSize;
  for (int level = m_depth; level >= 1; --level) {
    m_index[level] = k % m_indexWords;
    k /= m_indexWords;
  }
  if (k >= m_rootWords) return ERR_INVALIDFORMAT;
  m_index[0] = k + 2;
  if (const char* err = FollowPath(1)) return err;
  *dataBlock = PathWord(m_depth);
  return BlockValid(*dataBlock) ? nullptr : ERR_INVALIDFORMAT;
}

// Moves the path to the next data block.
const char* CBFHP::Advance(uint32_t* dataBlock) {
  int level = m_depth;
  while (level >= 1 && m_index[level] == m_indexWords - 1) m_index[level--] = 0;
  if (level == 0 && m_index[0] >= m_indexWords - 1) return ERR_INVALIDFORMAT;
  m_index[level]++;
  if (const char* err = FollowPath(level + 1)) return err;
  *dataBlock = PathWord(m_depth);
  return BlockValid(*dataBlock) ? nullptr : ERR_INVALIDFORMAT;
}

// Blocks the next growth step takes: the data block, a new index block for
// every full level below *topLevel (the level that receives the new
// pointer), and the new level-1 block when the root is full (*topLevel -1).
uint32_t CBFHP::StepBlocksNeeded(int* topLevel) const {
  int level = m_depth;
  while (level >= 1 && m_index[level] == m_indexWords - 1) --level;
  if (level == 0 && m_index[0] == m_indexWords - 1) level = -1;
  *topLevel = level;
  return uint32_t(1 + m_depth - level);
}

// Makes the tree one level deeper: the root's pointers move into the new
// level-1 block, which the root then names alone. The slots of the levels
// move down one level; the slot below the deepest level is reused.
const char* CBFHP::Deepen(uint32_t newBlock) {
  if (m_depth >= kBfhpMaxDepth) return ERR_OVERMAXSIZE;
  int d = m_depth;
  Slot spare = m_slots[d + 2];
  if (const char* err = WriteBack(spare)) return err;
  for (int i = d + 2; i > 2; --i) m_slots[i] = m_slots[i - 1];
  for (int level = d; level >= 1; --level) m_index[level + 1] = m_index[level];
  m_slots[2] = {spare.buffer, false, newBlock};
  MemCopy(m_slots[2].buffer, m_slots[kSlotRoot].buffer + kRootHeaderSize, m_rootWords * 4);
  m_slots[2].dirty = true;
  SetWord(kSlotRoot, 2, newBlock);
  m_index[1] = m_rootWords - 1;
  m_index[0] = 2;
  SetRootDepth(d + 1);
  return nullptr;
}

// Appends one data block to the tree whose path stands at its last data
// block. All blocks the step needs are taken first; a failure gives them
// back and leaves the tree as it was.
const char* CBFHP::GrowStep() {
  int top = 0;
  uint32_t needed = StepBlocksNeeded(&top);
  if (top < 0 && m_depth >= kBfhpMaxDepth) return ERR_OVERMAXSIZE;
  uint32_t taken[kBfhpMaxDepth + 2] = {};
  uint32_t count = 0;
  const char* err = nullptr;
  while (count < needed && !err) {
    err = AllocBlock(&taken[count]);
    if (!err) count++;
  }
  uint32_t next = 1;
  uint32_t pointer = taken[0];
  int receiver = top < 0 ? 1 : top;  // after deepening, the new level-1 block
  for (int level = m_depth; !err && level > top && level >= 1; --level) {
    uint32_t block = taken[next++];
    err = LoadBlock(level + 1, block, false);
    if (!err) {
      SetWord(level + 1, 0, pointer);
      pointer = block;
    }
  }
  if (!err && top < 0) err = Deepen(taken[next]);
  if (err) {
    while (count > 0) {
      DropBlock(taken[--count]);
      FreeBlock(taken[count]);
    }
    return err;
  }
  for (int level = receiver + 1; level <= m_depth; ++level) m_index[level] = 0;
  m_index[receiver]++;
  SetWord(receiver + 1, m_index[receiver], pointer);
  return nullptr;
}

// Grows the loaded object from `from` to `to` data blocks; *reached says how
// many it holds when a step fails.
const char* CBFHP::Grow(uint32_t from, uint32_t to, uint32_t* reached) {
  *reached = from;
  if (from == 0) {
    uint32_t block = 0;
    if (const char* err = AllocBlock(&block)) return err;
    SetRootDepth(0);
    SetWord(kSlotRoot, 2, block);
    m_index[0] = 2;
    *reached = 1;
  }
  while (*reached < to) {
    if (const char* err = GrowStep()) return err;
    ++*reached;
  }
  return nullptr;
}

// Shrinks the loaded object, whose path stands at its last data block, from
// `from` to `to` data blocks. Index blocks left empty are released; the depth
// returns to 0 only when the object becomes empty.
const char* CBFHP::Shrink(uint32_t from, uint32_t to, uint32_t* remaining) {
  uint32_t f = from;
  const char* err = nullptr;
  while (f > to && !err) {
    err = FreeBlock(PathWord(m_depth));
    if (err) break;
    f--;
    int level = m_depth;
    while (level >= 1 && m_index[level] == 0 && !err) {
      err = FreeBlock(PathWord(level - 1));
      m_index[level--] = m_indexWords - 1;
    }
    if (err) break;
    if (f == 0) break;
    m_index[level]--;
    if (f > to) err = FollowPath(level + 1);
  }
  if (f == 0) SetRootDepth(0);
  *remaining = f;
  return err;
}

PoolHandle CBFHP::Realloc(PoolHandle handle, uint32_t size) {
  if (size == 0xFFFFFFFFu) size = 0;
  if (const char* err = LoadRoot(handle)) return FailHandle(err);
  uint32_t old = RootSize();
  if (size == old) return handle;
  uint32_t bs = m_header.blockSize;
  uint32_t e = uint32_t(CeilDiv(size, bs));
  uint32_t f = uint32_t(CeilDiv(old, bs));
  if (e == f) {
    SetRootSize(size);
    return handle;
  }
  uint32_t dataBlock = 0;
  if (f > 0) {
    if (const char* err = Locate(old - 1, &dataBlock)) return FailHandle(err);
  }
  if (e < f) {
    uint32_t remaining = f;
    const char* err = Shrink(f, e, &remaining);
    SetRootSize(remaining == e ? size : remaining == f ? old : remaining * bs);
    return err ? FailHandle(err) : handle;
  }
  // Growing: check the supply of blocks, index blocks included, first.
  int32_t depth = f > 0 ? m_depth : 0;
  int32_t newDepth = depth;
  while (newDepth <= kBfhpMaxDepth && Capacity(newDepth) < e) ++newDepth;
  if (newDepth > kBfhpMaxDepth) return FailHandle(ERR_OVERMAXSIZE);
  uint64_t needed = (e - f) + IndexBlocks(e, newDepth) - IndexBlocks(f, depth);
  const Header& h = m_header;
  uint32_t limit = EffectiveLimit();
  uint64_t supply = uint64_t(h.freeCount) + (limit > h.blockCount ? limit - h.blockCount : 0);
  if (needed > supply) return FailHandle(ERR_OVERMAXSIZE);
  uint32_t reached = f;
  const char* err = Grow(f, e, &reached);
  if (err) {
    // Give back what was added. When that fails too (the free list needs
    // writes), the blocks stay linked past the object's end, unused.
    uint32_t remaining = reached;
    if (reached > f && !Locate(reached * bs - 1, &dataBlock)) Shrink(reached, f, &remaining);
    SetRootSize(old);
    return FailHandle(err);
  }
  SetRootSize(size);
  return handle;
}

PoolHandle CBFHP::Alloc(uint32_t size) {
  if (!m_file) return FailHandle(ERR_NOTCREATED);
  uint32_t root = 0;
  if (const char* err = AllocBlock(&root)) return FailHandle(err);
  if (const char* err = LoadBlock(kSlotRoot, root, false)) {
    FreeBlock(root);
    return FailHandle(err);
  }
  MemFill(m_slots[kSlotRoot].buffer, 0, m_header.blockSize);
  m_slots[kSlotRoot].dirty = true;
  m_depth = 0;
  if (Realloc(root, size) == 0) {
    FreeBlock(root);
    return 0;
  }
  return root;
}

void CBFHP::Free(PoolHandle handle) {
  if (const char* err = LoadRoot(handle)) {
    Fail(err);
    return;
  }
  Realloc(handle, 0);
  if (const char* err = FreeBlock(uint32_t(handle))) Fail(err);
}

uint32_t CBFHP::Size(PoolHandle handle) {
  if (const char* err = LoadRoot(handle)) return FailHandle(err);
  return RootSize();
}

const char* CBFHP::SizeOf(PoolHandle handle, uint32_t* sizeOut) {
  if (const char* err = LoadRoot(handle)) return Fail(err);
  *sizeOut = RootSize();
  return nullptr;
}

int32_t CBFHP::GetDepth(PoolHandle handle) {
  if (const char* err = LoadRoot(handle)) {
    Fail(err);
    return -1;
  }
  return m_depth;
}

// ---- data ----

const char* CBFHP::Transfer(PoolHandle handle, uint8_t* buffer, uint32_t offset, uint32_t count,
                            bool write) {
  if (const char* err = LoadRoot(handle)) return Fail(err);
  uint32_t size = RootSize();
  if (offset >= size) return Fail(ERR_BADPARAMS);
  if (count > size - offset) count = size - offset;
  if (count == 0) return nullptr;
  uint32_t bs = m_header.blockSize;
  uint32_t block = 0;
  if (const char* err = Locate(offset, &block)) return Fail(err);
  uint32_t runStart = block * bs + offset % bs;
  uint64_t run = bs - offset % bs;
  const char* err = nullptr;
  auto move = [&](uint32_t n) {
    if (!write) return ReadFull(runStart, buffer, n);
    uint32_t done = 0;
    const char* e = m_file->WriteAt(buffer, runStart, n, &done);
    return e ? e : done != n ? ERR_WRITEFAIL : nullptr;
  };
  while (count > run) {
    uint32_t next = 0;
    if ((err = Advance(&next))) return Fail(err);
    if (next == block + 1) {
      run += bs;
    } else {
      if ((err = move(uint32_t(run)))) return Fail(err);
      buffer += run;
      count -= uint32_t(run);
      runStart = next * bs;
      run = bs;
    }
    block = next;
  }
  return Fail(move(count));
}

const char* CBFHP::Read(PoolHandle handle, void* buffer, uint32_t offset, uint32_t count) {
  return Transfer(handle, static_cast<uint8_t*>(buffer), offset, count, false);
}

const char* CBFHP::Write(PoolHandle handle, const void* buffer, uint32_t offset, uint32_t count) {
  return Transfer(handle, static_cast<uint8_t*>(const_cast<void*>(buffer)), offset, count, true);
}

// ---- header and flushing ----

// Makes every block below the count start inside the file: a zero byte at the
// end of the last block when the file stops before that block. The header
// about to be written covers the blocks that it overlaps.
const char* CBFHP::CoverBlocks() {
  const uint32_t bs = m_header.blockSize;
  const uint32_t lastStart = (m_header.blockCount - 1) * bs;
  if (lastStart < kBfhpHeaderSize || m_file->GetSize() > lastStart) return nullptr;
  const uint8_t zero = 0;
  uint32_t done = 0;
  const char* err = m_file->WriteAt(&zero, lastStart + bs - 1, 1, &done);
  return err ? err : done != 1 ? ERR_WRITEFAIL : nullptr;
}

const char* CBFHP::Flush() {
  if (!m_file) return Fail(ERR_UNKNOWN);
  const char* first = nullptr;
  // The header names the count only once the file covers its blocks.
  if (m_headerDirty) first = CoverBlocks();
  if (m_headerDirty && !first) {
    const Header& h = m_header;
    uint8_t bytes[kBfhpHeaderSize];
    MemCopy(bytes, kMagic, 4);
    const uint32_t fields[7] = {h.blockSize, h.blockCount, h.blockLimit, h.freeCount,
                                h.freeHead,  h.rootHeader, h.rootValue};
    for (int i = 0; i < 7; ++i) PutLE32(bytes + 4 + 4 * i, fields[i]);
    uint32_t done = 0;
    first = m_file->WriteAt(bytes, 0, kBfhpHeaderSize, &done);
    if (!first && done != kBfhpHeaderSize) first = ERR_WRITEFAIL;
    if (!first) m_headerDirty = false;
  }
  for (Slot& s : m_slots) {
    const char* err = WriteBack(s);
    if (!first) first = err;
  }
  const char* err = m_file->Flush();
  if (!first) first = err;
  return Fail(first);
}

void CBFHP::SetRoot(PoolHandle value) {
  uint32_t v = uint32_t(value);
  if (v == m_header.rootValue) return;
  m_header.rootValue = v;
  m_headerDirty = true;
}

PoolHandle CBFHP::GetRoot() { return m_header.rootValue; }
