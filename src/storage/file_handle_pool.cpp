// Pool files.
//
// Design: the free-region table is the whole allocation state; it lives in
// memory while the file is open and is written back (into a free region)
// with the header on Flush. Allocation is first fit over the table; freeing
// merges with both neighbours so that no two entries touch. Block bytes are
// read and written in place in the file; a lock takes a memory copy.
//
// Every handle is checked against the table before its block is touched: the
// block must lie between the header and the tail and must not overlap a free
// region, so a damaged index or directory cannot make the pool write over
// its neighbours or corrupt the table.
//
// Compaction works in bounded steps. With an enumerator it puts blocks in
// index order: blocks at indices below the cursor lie packed below the
// frontier; a step moves the cursor's block (with the blocks of the following
// indices that already follow it) to the frontier, first moving the blocks
// in the way up into free space further on. Each such step either advances
// the frontier or grows the free region at the frontier towards the cursor's
// block, so the index order is reached. Then (or without an enumerator) a
// step slides the blocks after the first free region down into it, until
// only the tail is free: "COMPACTED".
#include "storage/file_handle_pool.h"

#include "foundation/byte_order.h"
#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CFileHandlePool)

namespace {

const uint8_t kFileHandlePoolMagic[4] = {'P', 'O', 'O', 'L'};
const uint32_t kMaxFileSize = 0x80000000u;  // reach of a file's signed seek
const uint32_t kCopyBuffer = 32768;
const uint32_t kRunBlocks = 64;
const uint32_t kRunBytes = 1024;
const uint32_t kNoCursor = 0xFFFFFFFFu;
const uint32_t kRegionGrowth = 64;
const uint32_t kLockGrowth = 32;

}  // namespace

CFileHandlePool::CFileHandlePool() = default;

CFileHandlePool::~CFileHandlePool() {
  Flush();
  Release();
}

PoolHandle CFileHandlePool::FailHandle(const char* err) {
  m_lastError = err;
  return 0;
}

const char* CFileHandlePool::Fail(const char* err) {
  if (err) m_lastError = err;
  return err;
}

void CFileHandlePool::Release() {
  CMemAllocator* mem = CMemAllocator::Get();
  for (uint32_t i = 0; i < m_lockCount; ++i) mem->Free(m_locks[i].copy);
  mem->Free(m_locks);
  m_locks = nullptr;
  m_lockCount = m_lockCapacity = 0;
  mem->Free(m_regions);
  m_regions = nullptr;
  m_regionCount = m_regionCapacity = 0;
  delete m_file;
  m_file = nullptr;
  m_readOnly = true;
  m_dirty = false;
}

CFile* CFileHandlePool::DetachFile() {
  CFile* file = m_file;
  m_file = nullptr;
  Release();
  return file;
}

uint64_t CFileHandlePool::Footprint(uint32_t size) const {
  return uint64_t(m_unit) * ((uint64_t(size) + m_unit + 3) / m_unit);
}

// ---- opening ----

const char* CFileHandlePool::ReadHeader(CFile* file, uint32_t* tableOffset, uint32_t* entries) {
  uint8_t h[kPoolHeaderSize];
  uint32_t got = 0;
  const char* err = file->ReadAt(h, 0, kPoolHeaderSize, &got);
  if (err && err != ERR_EOF) return err;
  if (got < kPoolHeaderSize) return ERR_EOF;
  if (MemCompare(h, kFileHandlePoolMagic, 4) != 0) return ERR_NOTPOOLFILE;
  uint32_t unit = GetLE32(h + 28);
  if (unit == 0 || unit > kPoolMaxUnit) return ERR_NOTPOOLFILE;
  *tableOffset = GetLE32(h + 4);
  *entries = GetLE32(h + 8);
  if (*entries == 0 || *tableOffset < kPoolHeaderSize) return ERR_INVALIDFORMAT;
  uint32_t size = file->GetSize();
  if (*tableOffset > size || *entries > (size - *tableOffset) / 8) return ERR_EOF;
  m_allocated = GetLE32(h + 12);
  m_cursor = GetLE32(h + 16);
  m_frontier = GetLE32(h + 20);
  m_defaultSize = GetLE32(h + 24);
  m_unit = unit;
  m_root = GetLE32(h + 32);
  return nullptr;
}

// Reads and checks the table: offsets past the header, increasing, regions
// not overlapping, the last one the tail, everything below 2 GiB.
const char* CFileHandlePool::ReadTable(CFile* file, uint32_t tableOffset, uint32_t entries) {
  uint32_t capacity = (entries + kRegionGrowth - 1) / kRegionGrowth * kRegionGrowth;
  uint8_t* bytes = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(entries * 8));
  m_regions = static_cast<Region*>(CMemAllocator::Get()->Alloc(capacity * sizeof(Region)));
  if (!bytes || !m_regions) {
    CMemAllocator::Get()->Free(bytes);
    return ERR_ALLOCFAIL;
  }
  m_regionCapacity = capacity;
  uint32_t got = 0;
  const char* err = file->ReadAt(bytes, tableOffset, entries * 8, &got);
  if (!err && got != entries * 8) err = ERR_EOF;
  uint32_t end = kPoolHeaderSize;
  for (uint32_t i = 0; i < entries && !err; ++i) {
    Region r = {GetLE32(bytes + 8 * i), GetLE32(bytes + 8 * i + 4)};
    bool last = i + 1 == entries;
    if (last && r.size != kPoolTail) err = ERR_UNKNOWN;
    else if (r.offset < end || r.offset >= kMaxFileSize) err = ERR_INVALIDFORMAT;
    else if (!last && (r.size == 0 || r.size > kMaxFileSize - r.offset)) err = ERR_INVALIDFORMAT;
    m_regions[i] = r;
    end = last ? 0 : r.offset + r.size;
  }
  CMemAllocator::Get()->Free(bytes);
  if (!err) m_regionCount = entries;
  return err;
}

const char* CFileHandlePool::OpenFile(CFile* file, PoolMoveFn move, PoolEnumFn enumerator,
                                      bool readOnly) {
  if (!file) return Fail(ERR_BADPARAMS);
  if (m_file) {
    if (const char* err = Flush()) return err;
  }
  Release();
  uint32_t tableOffset = 0, entries = 0;
  const char* err = ReadHeader(file, &tableOffset, &entries);
  if (!err) err = ReadTable(file, tableOffset, entries);
  // The used part of the file ends at the tail, so the file reaches it.
  if (!err && TailOffset() > file->GetSize()) err = ERR_INVALIDFORMAT;
  if (!err && (m_frontier < kPoolHeaderSize || m_frontier > TailOffset())) {
    m_frontier = kPoolHeaderSize;
    m_cursor = kNoCursor;
  }
  if (err) {
    CMemAllocator::Get()->Free(m_regions);
    m_regions = nullptr;
    m_regionCount = m_regionCapacity = 0;
    return Fail(err);
  }
  m_file = file;
  m_move = move;
  m_enumerator = enumerator;
  m_readOnly = readOnly;
  m_dirty = true;
  return nullptr;
}

const char* PoolFileWriteEmpty(CFile* file, uint32_t unit, uint32_t defaultSize) {
  if (!file || unit == 0 || unit > kPoolMaxUnit) return ERR_BADPARAMS;
  uint8_t bytes[kPoolHeaderSize + 8];
  const uint32_t fields[10] = {0, kPoolHeaderSize, 1, 0, 0, kPoolHeaderSize, defaultSize, unit, 0,
                               kPoolHeaderSize};
  for (int i = 0; i < 10; ++i) PutLE32(bytes + 4 * i, fields[i]);
  MemCopy(bytes, kFileHandlePoolMagic, 4);
  PutLE32(bytes + 40, kPoolTail);
  if (const char* err = file->Seek(0, 0)) return err;
  if (const char* err = file->Truncate()) return err;
  uint32_t done = 0;
  const char* err = file->WriteAt(bytes, 0, sizeof(bytes), &done);
  return err ? err : done != sizeof(bytes) ? ERR_WRITEFAIL : nullptr;
}

// ---- the free table ----

uint32_t CFileHandlePool::FirstRegionAtOrAfter(uint32_t offset) const {
  uint32_t lo = 0, hi = m_regionCount;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (m_regions[mid].offset < offset) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const char* CFileHandlePool::InsertRegion(uint32_t at, Region region) {
  if (m_regionCount == m_regionCapacity) {
    uint32_t capacity = m_regionCapacity + kRegionGrowth;
    void* grown = CMemAllocator::Get()->Realloc(m_regions, capacity * sizeof(Region));
    if (!grown) return ERR_REALLOCFAIL;
    m_regions = static_cast<Region*>(grown);
    m_regionCapacity = capacity;
  }
  MemMove(m_regions + at + 1, m_regions + at, (m_regionCount - at) * sizeof(Region));
  m_regions[at] = region;
  m_regionCount++;
  return nullptr;
}

void CFileHandlePool::RemoveRegion(uint32_t at) {
  MemMove(m_regions + at, m_regions + at + 1, (m_regionCount - at - 1) * sizeof(Region));
  m_regionCount--;
}

// Merges region i with region i + 1 when they touch.
void CFileHandlePool::MergeAfter(uint32_t i) {
  if (i + 1 >= m_regionCount || IsTail(i)) return;
  Region& r = m_regions[i];
  if (r.offset + r.size != m_regions[i + 1].offset) return;
  r.size = IsTail(i + 1) ? kPoolTail : r.size + m_regions[i + 1].size;
  RemoveRegion(i + 1);
}

void CFileHandlePool::AddFreeRegion(uint32_t offset, uint32_t length) {
  m_dirty = true;
  if (offset < m_frontier) {
    m_frontier = offset;
    m_cursor = kNoCursor;
  }
  uint32_t i = FirstRegionAtOrAfter(offset);
  if (i < m_regionCount && offset + length == m_regions[i].offset) {
    m_regions[i].offset = offset;
    if (!IsTail(i)) m_regions[i].size += length;
    if (i > 0) MergeAfter(i - 1);
  } else if (i > 0 && m_regions[i - 1].offset + m_regions[i - 1].size == offset) {
    m_regions[i - 1].size += length;
    MergeAfter(i - 1);
  } else if (const char* err = InsertRegion(i, {offset, length})) {
    m_lastError = err;  // the space is lost until the file is rebuilt
  }
}

// Takes `bytes` from the front of region i (the tail only moves).
void CFileHandlePool::TakeFromRegion(uint32_t i, uint32_t bytes) {
  m_regions[i].offset += bytes;
  if (IsTail(i)) return;
  m_regions[i].size -= bytes;
  if (m_regions[i].size == 0) RemoveRegion(i);
}

// ---- blocks ----

const char* CFileHandlePool::WriteSize(uint32_t blockOffset, uint32_t size) {
  uint8_t bytes[4];
  PutLE32(bytes, size);
  uint32_t done = 0;
  const char* err = m_file->WriteAt(bytes, blockOffset, 4, &done);
  return err ? err : done != 4 ? ERR_WRITEFAIL : nullptr;
}

// Makes the file reach `end`, so every byte of a block can be read back.
const char* CFileHandlePool::Extend(uint32_t end) {
  if (m_file->GetSize() >= end) return nullptr;
  uint8_t zero = 0;
  uint32_t done = 0;
  const char* err = m_file->WriteAt(&zero, end - 1, 1, &done);
  return err ? err : done != 1 ? ERR_WRITEFAIL : nullptr;
}

const char* CFileHandlePool::ReadBlockSize(PoolHandle handle, uint32_t* sizeOut) {
  uint8_t bytes[4];
  uint32_t got = 0;
  const char* err = m_file->ReadAt(bytes, uint32_t(handle - 4), 4, &got);
  if (err && err != ERR_EOF) return err;
  if (got != 4) return ERR_INVALIDFORMAT;
  *sizeOut = GetLE32(bytes);
  return nullptr;
}

// The stored size of the block at `handle`, once the block is known to lie
// in the used part of the file without overlapping a free region.
const char* CFileHandlePool::CheckBlock(PoolHandle handle, uint32_t* sizeOut) {
  if (!m_file) return ERR_NOTCREATED;
  if (handle < kPoolHeaderSize + 4 || handle - 4 >= TailOffset()) return ERR_BADPARAMS;
  uint32_t start = uint32_t(handle - 4);
  uint32_t size = 0;
  if (const char* err = ReadBlockSize(handle, &size)) return err;
  uint64_t end = start + Footprint(size);
  uint32_t i = FirstRegionAtOrAfter(start);
  if (end > m_regions[i].offset) return ERR_INVALIDFORMAT;
  if (i > 0 && m_regions[i - 1].offset + uint64_t(m_regions[i - 1].size) > start)
    return ERR_INVALIDFORMAT;
  *sizeOut = size;
  return nullptr;
}

PoolHandle CFileHandlePool::Alloc(uint32_t size) {
  if (!m_file) return FailHandle(ERR_NOTCREATED);
  if (m_readOnly) return FailHandle(ERR_WRITEPROTECTED);
  if (size == 0xFFFFFFFFu) size = m_defaultSize;
  m_dirty = true;
  uint64_t fp = Footprint(size);
  uint32_t i = 0;
  while (!IsTail(i) && m_regions[i].size < fp) ++i;
  uint32_t offset = m_regions[i].offset;
  if (offset + fp > kMaxFileSize) return FailHandle(ERR_OVERMAXSIZE);
  if (IsTail(i)) {
    if (const char* err = Extend(uint32_t(offset + fp))) return FailHandle(err);
  }
  if (const char* err = WriteSize(offset, size)) return FailHandle(err);
  TakeFromRegion(i, uint32_t(fp));
  m_allocated++;
  ResetCompaction();
  return offset + 4;
}

PoolHandle CFileHandlePool::Realloc(PoolHandle handle, uint32_t size) {
  if (!m_file) return FailHandle(ERR_NOTCREATED);
  if (m_readOnly) return FailHandle(ERR_WRITEPROTECTED);
  if (size == 0xFFFFFFFFu) size = m_defaultSize;
  m_dirty = true;
  uint32_t old = 0;
  if (const char* err = CheckBlock(handle, &old)) return FailHandle(err);
  if (size == old) return handle;
  uint32_t start = uint32_t(handle - 4);
  uint32_t oldFp = uint32_t(Footprint(old));
  uint64_t newFp = Footprint(size);
  if (newFp != oldFp && start < m_frontier) {
    m_frontier = start;
    m_cursor = kNoCursor;
  }
  if (newFp <= oldFp) {
    if (const char* err = WriteSize(start, size)) return FailHandle(err);
    if (newFp < oldFp) AddFreeRegion(start + uint32_t(newFp), oldFp - uint32_t(newFp));
    return handle;
  }
  uint32_t grow = uint32_t(newFp - oldFp);
  uint32_t i = FirstRegionAtOrAfter(start + oldFp);
  if (i < m_regionCount && m_regions[i].offset == start + oldFp &&
      (IsTail(i) ? start + newFp <= kMaxFileSize : m_regions[i].size >= grow)) {
    if (IsTail(i)) {
      if (const char* err = Extend(uint32_t(start + newFp))) return FailHandle(err);
    }
    if (const char* err = WriteSize(start, size)) return FailHandle(err);
    TakeFromRegion(i, grow);
    return handle;
  }
  PoolHandle moved = Alloc(size);
  if (!moved) return 0;
  const char* err = m_move ? m_move(handle, moved, m_user) : nullptr;
  if (!err) err = m_file->CopyRange(uint32_t(moved), uint32_t(handle), oldFp - 4, kCopyBuffer, nullptr);
  if (err) {
    Free(moved);
    return FailHandle(err);
  }
  MovedHandle(handle, moved);
  Free(handle);
  return moved;
}

void CFileHandlePool::Free(PoolHandle handle) {
  if (!m_file || m_readOnly) {
    Fail(m_file ? ERR_WRITEPROTECTED : ERR_NOTCREATED);
    return;
  }
  m_dirty = true;
  uint32_t size = 0;
  if (const char* err = CheckBlock(handle, &size)) {
    Fail(err);
    return;
  }
  // A lock copy of a freed block must never be written back over its space.
  if (LockEntry* e = FindLock(handle)) {
    CMemAllocator::Get()->Free(e->copy);
    *e = m_locks[--m_lockCount];
  }
  if (m_allocated > 0) m_allocated--;
  AddFreeRegion(uint32_t(handle - 4), uint32_t(Footprint(size)));
}

uint32_t CFileHandlePool::Size(PoolHandle handle) {
  if (LockEntry* e = FindLock(handle)) return e->size;
  uint32_t size = 0;
  if (const char* err = CheckBlock(handle, &size)) {
    Fail(err);
    return 0;
  }
  return size;
}

// ---- locks ----

CFileHandlePool::LockEntry* CFileHandlePool::FindLock(PoolHandle handle) {
  for (uint32_t i = 0; i < m_lockCount; ++i)
    if (m_locks[i].handle == handle) return &m_locks[i];
  return nullptr;
}

// A block moved: its lock copy now belongs to the new handle.
void CFileHandlePool::MovedHandle(PoolHandle oldHandle, PoolHandle newHandle) {
  if (LockEntry* e = FindLock(oldHandle)) e->handle = newHandle;
}

void* CFileHandlePool::Lock(PoolHandle handle) {
  if (LockEntry* e = FindLock(handle)) {
    e->count++;
    return e->copy;
  }
  uint32_t size = 0;
  const char* err = CheckBlock(handle, &size);
  CMemAllocator* mem = CMemAllocator::Get();
  if (!err && m_lockCount == m_lockCapacity) {
    void* grown = mem->Realloc(m_locks, (m_lockCapacity + kLockGrowth) * sizeof(LockEntry));
    if (grown) {
      m_locks = static_cast<LockEntry*>(grown);
      m_lockCapacity += kLockGrowth;
    } else {
      err = ERR_ALLOCFAIL;
    }
  }
  uint8_t* copy = err ? nullptr : static_cast<uint8_t*>(mem->Alloc(size));
  if (!err && !copy) err = ERR_ALLOCFAIL;
  uint32_t got = 0;
  if (!err && size) err = m_file->ReadAt(copy, uint32_t(handle), size, &got);
  if (!err && got != size) err = ERR_EOF;
  if (err) {
    mem->Free(copy);
    Fail(err);
    return nullptr;
  }
  m_locks[m_lockCount++] = {handle, copy, 1, size};
  return copy;
}

void CFileHandlePool::Unlock(PoolHandle handle, bool) {
  LockEntry* e = FindLock(handle);
  if (!e) {
    Fail(ERR_NOTFOUND);
    return;
  }
  if (--e->count > 0) return;
  if (!m_readOnly && e->size > 0) {
    uint32_t done = 0;
    const char* err = m_file->WriteAt(e->copy, uint32_t(handle), e->size, &done);
    if (!err && done != e->size) err = ERR_WRITEFAIL;
    Fail(err);
  }
  CMemAllocator::Get()->Free(e->copy);
  *e = m_locks[--m_lockCount];
  if (m_lockCapacity - m_lockCount >= 2 * kLockGrowth) {
    uint32_t capacity = (m_lockCount + kLockGrowth) / kLockGrowth * kLockGrowth;
    if (void* shrunk = CMemAllocator::Get()->Realloc(m_locks, capacity * sizeof(LockEntry))) {
      m_locks = static_cast<LockEntry*>(shrunk);
      m_lockCapacity = capacity;
    }
  }
}

void* CFileHandlePool::GetPtr(PoolHandle handle) {
  LockEntry* e = FindLock(handle);
  return e ? e->copy : nullptr;
}

PoolHandle CFileHandlePool::GetHandle(const void* address) {
  for (uint32_t i = 0; i < m_lockCount; ++i)
    if (m_locks[i].copy == address) return m_locks[i].handle;
  return 0;
}

// ---- data ----

const char* CFileHandlePool::Transfer(PoolHandle handle, uint8_t* buffer, uint32_t offset,
                                      uint32_t count, bool write) {
  if (!m_file) return Fail(ERR_NOTCREATED);
  if (write && m_readOnly) return Fail(ERR_WRITEPROTECTED);
  if (write && count == 0) return nullptr;
  LockEntry* e = FindLock(handle);
  uint32_t size = 0;
  if (e) size = e->size;
  else if (const char* err = CheckBlock(handle, &size)) return Fail(err);
  if (offset > size) return Fail(ERR_OUTOFRANGE);
  const char* cut = nullptr;
  if (count == kPoolCountToEnd) {
    count = size - offset;
  } else if (count > size - offset) {
    count = size - offset;
    cut = ERR_OUTOFRANGE;
  }
  if (e) {
    if (write) MemCopy(e->copy + offset, buffer, count);
    else MemCopy(buffer, e->copy + offset, count);
    return Fail(cut);
  }
  if (count == 0) return Fail(cut);
  uint32_t done = 0;
  uint32_t at = uint32_t(handle) + offset;
  const char* err = write ? m_file->WriteAt(buffer, at, count, &done)
                          : m_file->ReadAt(buffer, at, count, &done);
  if (!err && done != count) err = write ? ERR_WRITEFAIL : ERR_EOF;
  return Fail(err ? err : cut);
}

const char* CFileHandlePool::Read(PoolHandle handle, void* buffer, uint32_t offset,
                                  uint32_t count) {
  return Transfer(handle, static_cast<uint8_t*>(buffer), offset, count, false);
}

const char* CFileHandlePool::Write(PoolHandle handle, const void* buffer, uint32_t offset,
                                   uint32_t count) {
  return Transfer(handle, static_cast<uint8_t*>(const_cast<void*>(buffer)), offset, count, true);
}

// ---- compaction ----

void CFileHandlePool::ResetCompaction() {
  m_cursor = 0;
  m_frontier = kPoolHeaderSize;
  m_dirty = true;
}

// Collects consecutive blocks from `start`, stopping at `stop` (a free region
// or another limit), at 64 blocks or at maxBytes (the first block is always
// taken).
const char* CFileHandlePool::CollectRun(uint32_t start, uint32_t stop, uint32_t maxBytes,
                                        Run* run) {
  run->start = start;
  run->bytes = 0;
  run->count = 0;
  uint32_t at = start;
  while (run->count < kRunBlocks && at < stop) {
    uint32_t size = 0;
    if (const char* err = CheckBlock(at + 4, &size)) return err;
    uint32_t fp = uint32_t(Footprint(size));
    if (run->count > 0 && run->bytes + fp > maxBytes) break;
    run->handles[run->count++] = at + 4;
    run->bytes += fp;
    at += fp;
  }
  return run->count ? nullptr : ERR_INVALIDFORMAT;
}

// Moves a run of blocks to the start of free region `region` (below the
// run): the move callback hears of every block first, and a failure undoes
// what was announced.
const char* CFileHandlePool::MoveRun(uint32_t region, const Run& run) {
  uint32_t target = m_regions[region].offset;
  uint32_t announced = 0;
  const char* err = nullptr;
  for (; m_move && announced < run.count && !err; ++announced)
    err = m_move(run.handles[announced], run.handles[announced] - run.start + target, m_user);
  if (err) --announced;
  if (!err) err = m_file->CopyRange(target, run.start, run.bytes, kCopyBuffer, nullptr);
  if (err) {
    while (announced > 0) {
      --announced;
      m_move(run.handles[announced] - run.start + target, run.handles[announced], m_user);
    }
    return err;
  }
  for (uint32_t i = 0; i < run.count; ++i)
    MovedHandle(run.handles[i], run.handles[i] - run.start + target);
  Region& r = m_regions[region];
  if (r.offset + r.size == run.start) {
    r.offset += run.bytes;
    MergeAfter(region);
  } else {
    TakeFromRegion(region, run.bytes);
    AddFreeRegion(run.start, run.bytes);
  }
  return nullptr;
}

// First index whose block does not lie packed below the frontier.
uint32_t CFileHandlePool::RecomputeCursor() {
  uint32_t lo = 0, hi = m_allocated;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    PoolHandle h = m_enumerator(mid, m_user);
    if (h >= 4 && h - 4 < m_frontier) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Makes room at the frontier for the cursor's block (which starts at
// `blockStart`): the blocks that follow the frontier (or the free region
// there) move up into the first free region past them that holds them, and
// their old place joins the free space at the frontier.
bool CFileHandlePool::MakeRoom(uint32_t region, bool regionAtFrontier, uint32_t blockStart,
                               const char** err) {
  uint32_t from = regionAtFrontier ? m_frontier + m_regions[region].size : m_frontier;
  uint32_t stop = m_regions[FirstRegionAtOrAfter(from)].offset;
  if (stop > blockStart) stop = blockStart;
  Run run;
  if (from >= stop || CollectRun(from, stop, kRunBytes, &run)) return false;
  uint32_t target = FirstRegionAtOrAfter(from + run.bytes);
  while (!IsTail(target) && m_regions[target].size < run.bytes) ++target;
  if (IsTail(target) && uint64_t(m_regions[target].offset) + run.bytes > kMaxFileSize) return false;
  *err = MoveRun(target, run);
  return true;
}

// One index-ordered step; false when it can do nothing for the cursor.
bool CFileHandlePool::CursorStep(const char** err) {
  if (!m_enumerator || m_cursor >= m_allocated) return false;
  PoolHandle h = m_enumerator(m_cursor, m_user);
  uint32_t size = 0;
  if (!h || CheckBlock(h, &size) || h - 4 < m_frontier) return false;
  uint32_t start = uint32_t(h - 4);
  uint32_t i = FirstRegionAtOrAfter(m_frontier);
  bool inPlace = start == m_frontier;
  bool atFrontier = !inPlace && !IsTail(i) && m_regions[i].offset == m_frontier;
  bool slides = atFrontier && m_regions[i].offset + m_regions[i].size == start;
  if (!inPlace && !slides && !(atFrontier && m_regions[i].size >= Footprint(size)))
    return MakeRoom(i, atFrontier, start, err);
  // The cursor's block and the blocks of the following indices that already
  // follow it in the file.
  uint32_t room = inPlace || slides ? kRunBytes : m_regions[i].size;
  Run run = {start, 0, 0, {}};
  uint32_t at = start;
  while (run.count < kRunBlocks && m_cursor + run.count < m_allocated) {
    PoolHandle next = run.count == 0 ? h : m_enumerator(m_cursor + run.count, m_user);
    if (next != at + 4 || CheckBlock(next, &size)) break;
    uint32_t fp = uint32_t(Footprint(size));
    if (run.count > 0 && (run.bytes + fp > room || run.bytes + fp > kRunBytes)) break;
    run.handles[run.count++] = next;
    run.bytes += fp;
    at += fp;
  }
  if (!inPlace) *err = MoveRun(i, run);
  if (!*err) {
    m_cursor += run.count;
    m_frontier += run.bytes;
  }
  return true;
}

const char* CFileHandlePool::Compact() {
  if (!m_file) return Fail(ERR_NOTCREATED);
  if (m_readOnly || m_allocated == 0) return ERR_COMPACTED;
  m_dirty = true;
  if (!m_enumerator) m_cursor = kNoCursor;
  else if (m_cursor == kNoCursor) m_cursor = RecomputeCursor();
  const char* err = nullptr;
  if (CursorStep(&err)) return Fail(err);
  if (m_regionCount == 1) return ERR_COMPACTED;
  // Slide the blocks after the first free region down into it.
  const Region& first = m_regions[0];
  Run run;
  if ((err = CollectRun(first.offset + first.size, m_regions[1].offset, kRunBytes, &run)))
    return Fail(err);
  return Fail(MoveRun(0, run));
}

// ---- flushing ----

const char* CFileHandlePool::Flush() {
  if (!m_file || !m_dirty || m_readOnly) return nullptr;
  uint32_t bytes = m_regionCount * 8;
  uint32_t i = 0;
  while (!IsTail(i) && m_regions[i].size < bytes) ++i;
  uint32_t table = m_regions[i].offset;
  uint8_t h[kPoolHeaderSize];
  const uint32_t fields[9] = {0, table, m_regionCount, m_allocated, m_cursor,
                              m_frontier, m_defaultSize, m_unit, m_root};
  for (int f = 0; f < 9; ++f) PutLE32(h + 4 * f, fields[f]);
  MemCopy(h, kFileHandlePoolMagic, 4);
  uint8_t* t = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(bytes));
  if (!t) return Fail(ERR_ALLOCFAIL);
  for (uint32_t r = 0; r < m_regionCount; ++r) {
    PutLE32(t + 8 * r, m_regions[r].offset);
    PutLE32(t + 8 * r + 4, m_regions[r].size);
  }
  uint32_t done = 0;
  const char* err = m_file->WriteAt(h, 0, kPoolHeaderSize, &done);
  if (!err && done != kPoolHeaderSize) err = ERR_WRITEFAIL;
  if (!err) err = m_file->WriteAt(t, table, bytes, &done);
  if (!err && done != bytes) err = ERR_WRITEFAIL;
  CMemAllocator::Get()->Free(t);
  uint32_t end = IsTail(i) ? table + bytes : TailOffset();
  if (!err) err = m_file->Seek(int32_t(end), 0);
  if (!err) err = m_file->Truncate();
  if (!err) err = m_file->Flush();
  if (!err) m_dirty = false;
  return Fail(err);
}

void CFileHandlePool::SetRoot(PoolHandle value) {
  m_root = uint32_t(value);
  m_dirty = true;
}

PoolHandle CFileHandlePool::GetRoot() { return m_root; }
