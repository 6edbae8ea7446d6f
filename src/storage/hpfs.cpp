// Block-file directories.
//
// Design: a path is resolved by walking directory objects from the root (or
// from the cached directory whose path prefix begins the path), scanning
// each one's entries for the element's name. The cache keeps the directory
// passed last locked in the pool, so its memory copy serves the next lookups
// in that folder without reading the container. Before a directory object
// changes, every cache entry holding it is released, so a stale copy never
// serves a lookup or is written back.
//
// Entries are parsed in place in the locked copy or the listing buffer, each
// one checked against the directory's size, so names of any stored length
// are read safely; only new names are limited (kHpfsMaxName).
#include "storage/hpfs.h"

#include <new>

#include "foundation/byte_order.h"
#include "foundation/file_failure.h"
#include "storage/bfhp.h"
#include "storage/file_handle_pool.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "storage/pool_handle_index.h"

// Files and folders live in a handle pool as plain objects, and a folder is just an object whose
// bytes are packed entries naming other objects. Path calls on the service go through ResolvePath,
// which yields an entry, the directory holding it and its offset; AddEntry and RemoveEntry then
// edit that directory's bytes. Such an offset holds only until the directory next changes. Opened
// files reach the pool directly by handle and sit on the service's list, which Open uses for
// sharing checks and the destructor uses to detach them. Mounting picks the pool type from the
// container's first four bytes and hands ownership down: service, then pool.
DM_DEFINE_CLASS(CHPFile)
DM_DEFINE_CLASS(CHPFSFile)
DM_DEFINE_CLASS(CHPFS)

namespace {

// Four bytes of handle, two of flags and two of name length; the name follows at once, so the next
// entry starts at offset + 8 + n.
const uint32_t kEntryHeader = 8;
const uint16_t kFlagDirectory = 1;
// Blocks Rename and RemoveDir. The code here never stores it in a new directory or file;
// ResolvePath sets it on the entry it makes up for the root.
const uint16_t kFlagFixed = 2;
// With a single slot, caching another folder always evicts the one before it, though the loops
// over the cache work for any count.
const uint32_t kCacheEntries = 1;
// Larger directories (a million entries) are taken for damage, so that a
// damaged size never makes a lookup or a listing allocate gigabytes.
const uint32_t kMaxDirectorySize = 16u << 20;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Checks the entry at `offset` of a directory of `size` bytes; its name
// length goes to *nameLength.
bool EntryFits(const uint8_t* bytes, uint32_t size, uint32_t offset, uint16_t* nameLength) {
  // The offset is tested before the subtraction because the values are unsigned and would wrap.
  // With size 20 and offset 15, only 5 bytes remain, too few for a header.
  if (offset > size || size - offset < kEntryHeader) return false;
  *nameLength = GetLE16(bytes + offset + 6);
  // A name may end exactly at the directory's end: size 20, offset 10 and length 2 leave 20 - 10 -
  // 8 = 2, which fits.
  return size - offset - kEntryHeader >= *nameLength;
}

}  // namespace

// ---- files ----

CHPFile::CHPFile(CHandlePool* pool, PoolHandle handle, uint16_t mode)
    : m_pool(pool), m_handle(handle), m_size(pool && handle ? pool->Size(handle) : 0) {
  // CHPFS::Open reads this mode back from the files already open to decide whether a further open
  // is allowed.
  m_openMode = mode;
  m_open = 1;
}

// The presence of countOut selects the behaviour at the end of the object. With size 10, position
// 8 and count 4, a caller passing countOut gets 2 bytes, while one without it gets an error and no
// data.
const char* CHPFile::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  if (countOut) *countOut = 0;
  if (!m_handle || !m_pool) return ERR_WHATAMESS;
  if (countOut) {
    if (m_position >= m_size) return nullptr;
    // Cannot wrap, since the line above has returned for a position at or past the end.
    if (count > m_size - m_position) count = m_size - m_position;
  } else if (uint64_t(m_position) + count > m_size) {
    return ERR_UNKNOWN;
  }
  if (count == 0) return nullptr;
  // The position moves and the count is reported only after the pool has succeeded, so a failed
  // read can be repeated from the same place.
  if (const char* err = m_pool->Read(m_handle, buffer, m_position, count)) return err;
  m_position += count;
  if (countOut) *countOut = count;
  return nullptr;
}

const char* CHPFile::Write(const void* buffer, uint32_t count, uint32_t* countOut) {
  if (countOut) *countOut = 0;
  if (!m_handle || !m_pool) return ERR_WHATAMESS;
  if (count == 0) return nullptr;
  // Summed in 64 bits so that a write crossing the 4 GiB limit is refused instead of wrapping to a
  // small end.
  uint64_t end = uint64_t(m_position) + count;
  if (end > 0xFFFFFFFFu) return ERR_OVERMAXSIZE;
  if (end > m_size) {
    PoolHandle handle = m_pool->Realloc(m_handle, uint32_t(end));
    if (!handle) return m_pool->GetLastError() ? m_pool->GetLastError() : ERR_UNKNOWN;
    // The handle is taken from the pool's answer, so this class also works over a pool whose
    // Realloc moves objects. Directory code, by contrast, insists on an unchanged handle.
    m_handle = handle;
    m_size = m_pool->Size(handle);
  }
  if (const char* err = m_pool->Write(m_handle, buffer, m_position, count)) return err;
  m_position += count;
  if (countOut) *countOut = count;
  return nullptr;
}

// Works in 64 bits and clamps to the 32-bit range: position 5 with offset -8 gives 0. An unknown
// mode yields base -1 and leaves the position alone. Positions past the end are kept; a later
// write there grows the object.
const char* CHPFile::Seek(int32_t offset, uint16_t mode) {
  int64_t base = mode == FILE_SEEK_SET   ? 0
                 : mode == FILE_SEEK_CUR ? int64_t(m_position)
                 : mode == FILE_SEEK_END ? int64_t(m_size)
                                         : -1;
  if (base < 0) return nullptr;
  int64_t position = base + offset;
  m_position = position < 0 ? 0 : position > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(position);
  return nullptr;
}

uint32_t CHPFile::GetSize() { return m_size; }
uint32_t CHPFile::Tell() { return m_position; }

const char* CHPFile::Flush() {
  if (!m_handle || !m_pool) return ERR_WHATAMESS;
  return m_pool->Flush();
}

const char* CHPFile::Truncate() {
  if (!m_handle || !m_pool) return ERR_WHATAMESS;
  // The pool is resized before m_size changes, so on failure the file still reports its old size.
  PoolHandle handle = m_pool->Realloc(m_handle, m_position);
  if (!handle) return m_pool->GetLastError() ? m_pool->GetLastError() : ERR_UNKNOWN;
  m_handle = handle;
  m_size = m_position;
  return nullptr;
}

CHPFSFile::CHPFSFile(CHPFS* service, CHandlePool* pool, PoolHandle handle, uint16_t mode)
    : CHPFile(pool, handle, mode), m_service(service) {}

const char* CHPFSFile::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  const char* err = CHPFile::Read(buffer, count, countOut);
  // A file cut loose from its service has a null m_service, so its failures are returned but not
  // noted. Reads shortened at the end succeed and are not noted either.
  if (err && m_service) NoteFileReadFailure(m_path.c_str(), err);
  return err;
}

CHPFSFile::~CHPFSFile() {
  if (!m_service) return;
  // Walks the links rather than the files, so unlinking the head of the list and unlinking a later
  // file are the same assignment.
  CHPFSFile** link = &m_service->m_files;
  while (*link && *link != this) link = &(*link)->m_next;
  if (*link) *link = m_next;
}

// ---- the service ----

CHPFS::CHPFS(CHandlePool* pool) : m_pool(pool) {
  m_root = pool->GetRoot();
  if (!m_root) {
    // A zero-length object is already a valid empty directory, as a directory has no header of its
    // own.
    m_root = pool->Alloc(0);
    if (m_root) pool->SetRoot(m_root);
    else m_openError = PoolError();
  }
  // Running without a cache is allowed: if this allocation fails, m_cacheCount stays 0, the cache
  // loops do nothing and every lookup walks from the root.
  void* cache = CMemAllocator::Get()->Alloc(kCacheEntries * sizeof(CacheEntry));
  if (cache) {
    MemFill(cache, 0, kCacheEntries * sizeof(CacheEntry));
    m_cache = static_cast<CacheEntry*>(cache);
    m_cacheCount = kCacheEntries;
  }
}

CHPFS::~CHPFS() {
  // The cached locks must be given back while the pool still exists.
  for (uint32_t i = 0; i < m_cacheCount; ++i)
    if (m_cache[i].directory) m_pool->Unlock(m_cache[i].directory, false);
  CMemAllocator::Get()->Free(m_cache);
  for (CHPFSFile* f = m_files; f; f = f->m_next) {
    // With m_service null, the file's destructor no longer touches the list of a deleted service;
    // with pool and handle cleared, its reads and writes stop at their first check.
    f->m_service = nullptr;
    f->m_pool = nullptr;
    f->m_handle = 0;
  }
  delete m_pool;
  CMemAllocator::Get()->Free(m_prefix);
}

const char* CHPFS::PoolError() const {
  const char* err = m_pool->GetLastError();
  return err ? err : ERR_UNKNOWN;
}

// Compares handles, not paths, so a file is found however its path was spelled when it was opened.
bool CHPFS::IsOpen(PoolHandle handle) const {
  for (CHPFSFile* f = m_files; f; f = f->m_next)
    if (f->m_handle == handle) return true;
  return false;
}

// Looks `name` up in a directory through a lock (the cached copy when the
// directory is cached).
const char* CHPFS::FindInDir(PoolHandle dir, const char* name, uint32_t length, Entry* entry,
                             uint32_t* offset) {
  if (!dir) return ERR_UNKNOWN;
  // Tested before Lock, so an absurd size is refused without asking the pool for the memory.
  if (m_pool->Size(dir) > kMaxDirectorySize) return ERR_INVALIDFORMAT;
  const uint8_t* bytes = static_cast<const uint8_t*>(m_pool->Lock(dir));
  if (!bytes) return PoolError();
  uint32_t size = m_pool->Size(dir);
  const char* err = ERR_NOTFOUND;
  uint16_t n = 0;
  // EntryFits sets n before the step uses it, and each step is at least 8 bytes, so even damaged
  // data cannot stall the loop.
  for (uint32_t at = 0; at < size; at += kEntryHeader + n) {
    if (!EntryFits(bytes, size, at, &n)) {
      err = ERR_INVALIDFORMAT;
      break;
    }
    // Lengths are compared first, so a name never matches a mere prefix of another. The first
    // match in stored order wins.
    if (n == length && StrNICompare(reinterpret_cast<const char*>(bytes) + at + kEntryHeader, name, n) == 0) {
      *entry = {GetLE32(bytes + at), GetLE16(bytes + at + 4), n};
      *offset = at;
      err = nullptr;
      break;
    }
  }
  // Pairs with the Lock above; a lock held by the cache on the same directory is separate and
  // stays. False says the bytes were not changed.
  m_pool->Unlock(dir, false);
  return err;
}

// A dir of 0 releases every entry, which Rename relies on. Callers must do this before resizing or
// writing a directory.
void CHPFS::ReleaseCached(PoolHandle dir) {
  for (uint32_t i = 0; i < m_cacheCount; ++i) {
    CacheEntry& c = m_cache[i];
    if (c.directory && (c.directory == dir || dir == 0)) {
      m_pool->Unlock(c.directory, false);
      c.directory = 0;
      c.useCount = 0;
      c.prefix[0] = 0;
    }
  }
}

// Keeps `dir` locked in the cache under the path prefix that names it.
void CHPFS::CacheDirectory(PoolHandle dir, const char* prefix, uint32_t length) {
  // The prefix needs room for its terminator, so folders whose path is 80 bytes or longer are
  // simply not cached.
  if (!m_cacheCount || !dir || length >= sizeof(m_cache[0].prefix)) return;
  if (m_pool->Size(dir) == 0) return;
  CacheEntry* victim = nullptr;
  for (uint32_t i = 0; i < m_cacheCount; ++i) {
    CacheEntry& c = m_cache[i];
    if (c.directory == dir) return;
    // Ages the counts so that old hits cannot protect an entry for good. With one slot, a count of
    // 5 drops to 4.
    if (c.useCount > 4 * m_cacheCount) c.useCount -= m_cacheCount;
    // An empty slot is preferred; otherwise the least used entry is replaced.
    if (!victim || !c.directory || (victim->directory && c.useCount < victim->useCount)) victim = &c;
  }
  if (victim->directory) m_pool->Unlock(victim->directory, false);
  // If the lock fails the slot is marked empty, and lookups then ignore its prefix.
  victim->directory = m_pool->Lock(dir) ? dir : 0;
  victim->useCount = 0;
  MemCopy(victim->prefix, prefix, length);
  victim->prefix[length] = 0;
}

// Resolves the first `length` bytes of path to the entry of its last element,
// the directory holding it and the entry's offset there. The empty path is
// the root; a separator at the end of a directory's path names the
// directory.
const char* CHPFS::ResolvePath(const char* path, uint32_t length, Entry* entry, PoolHandle* dir,
                               uint32_t* offset) {
  // One leading separator is skipped, so "/a/b" and "a/b" resolve alike and share the same cached
  // prefix.
  uint32_t base = length > 0 && IsSeparator(path[0]) ? 1 : 0;
  uint32_t pos = base;
  // The root has no stored entry, so one is made up. If the path is empty it is returned as is,
  // with holder 0; its flags make Delete, Rename and Open refuse it.
  Entry current = {m_root, kFlagDirectory | kFlagFixed, 0};
  PoolHandle holder = 0;
  uint32_t at = 0;
  CacheEntry* best = nullptr;
  uint32_t bestLength = 0;
  for (uint32_t i = 0; i < m_cacheCount; ++i) {
    CacheEntry& c = m_cache[i];
    uint32_t l = StrLength(c.prefix);
    // At least one character must remain after the prefix and its separator. The walk below then
    // runs at least once, so the returned holder and offset come from a real lookup and not from
    // the cache.
    if (!c.directory || l == 0 || l + 1 >= length - pos || l < bestLength) continue;
    // For "/data/a/b.txt" and the cached prefix "data/a", pos is 1 and l is 6; path[7] is a
    // separator, so the walk resumes at 8 with "b.txt".
    if (IsSeparator(path[pos + l]) && StrNICompare(c.prefix, path + pos, l) == 0) {
      best = &c;
      bestLength = l;
    }
  }
  if (best) {
    best->useCount++;
    current = {best->directory, kFlagDirectory, 0};
    pos += bestLength + 1;
  }
  PoolHandle lastDir = 0;
  uint32_t lastDirEnd = 0;
  while (pos < length) {
    uint32_t end = pos;
    while (end < length && !IsSeparator(path[end])) ++end;
    if (!(current.flags & kFlagDirectory) || !current.handle) return ERR_UNKNOWN;
    Entry found;
    uint32_t foundAt = 0;
    if (const char* err = FindInDir(current.handle, path + pos, end - pos, &found, &foundAt))
      return err;
    holder = current.handle;
    at = foundAt;
    current = found;
    if (end < length) {
      // An element followed by a separator must be a directory, even when the separator ends the
      // path.
      if (!(current.flags & kFlagDirectory)) return ERR_UNKNOWN;
      lastDir = current.handle;
      lastDirEnd = end;
    }
    pos = end + 1;
  }
  // Reached only when the whole path resolved. The folder kept is the deepest one followed by a
  // separator, so siblings of the last element resolve in one scan. If the cache already supplied
  // that folder, lastDir is 0 and nothing changes.
  if (lastDir) CacheDirectory(lastDir, path + base, lastDirEnd - base);
  *entry = current;
  *dir = holder;
  *offset = at;
  return nullptr;
}

const char* CHPFS::AddEntry(PoolHandle dir, const char* name, uint32_t length, PoolHandle handle,
                            uint16_t flags) {
  if (length == 0 || !dir) return ERR_UNKNOWN;
  if (length > kHpfsMaxName) return ERR_BUFFERTOOSMALL;
  Entry existing;
  uint32_t at = 0;
  const char* err = FindInDir(dir, name, length, &existing, &at);
  // The name is already taken. The scan ignores case, so "A.txt" collides with "a.txt".
  if (!err) return ERR_UNKNOWN;
  // This compares pointers, so it depends on FindInDir returning the ERR_NOTFOUND constant itself.
  // Any other failure means the scan was incomplete and a duplicate could not be ruled out.
  if (err != ERR_NOTFOUND) return err;
  ReleaseCached(dir);
  uint32_t size = m_pool->Size(dir);
  // The handle must stay the same, because the parent directory, or the pool's root value, refers
  // to this directory by it.
  if (m_pool->Realloc(dir, size + kEntryHeader + length) != dir) return PoolError();
  uint8_t bytes[kEntryHeader + kHpfsMaxName];
  PutLE32(bytes, uint32_t(handle));
  PutLE16(bytes + 4, flags);
  PutLE16(bytes + 6, uint16_t(length));
  MemCopy(bytes + kEntryHeader, name, length);
  if ((err = m_pool->Write(dir, bytes, size, kEntryHeader + length))) {
    // Takes back the added space, so the directory does not end in bytes that would be parsed as
    // an entry.
    m_pool->Realloc(dir, size);
    return err;
  }
  return nullptr;
}

// Adds an entry under the folder named by the text of path before its last
// separator (the root when there is none).
const char* CHPFS::CreateEntry(const char* path, PoolHandle handle, uint16_t flags) {
  uint32_t length = StrLength(path);
  uint32_t split = length;
  while (split > 0 && !IsSeparator(path[split - 1])) --split;
  Entry parent;
  PoolHandle holder = 0;
  uint32_t at = 0;
  // Leaves out the separator: "/music/a.wav" has split 7, giving the parent "/music" (6 bytes) and
  // the name "a.wav". A path ending in a separator leaves an empty name, which AddEntry refuses.
  uint32_t parentLength = split > 0 ? split - 1 : 0;
  if (const char* err = ResolvePath(path, parentLength, &parent, &holder, &at)) return err;
  if (!(parent.flags & kFlagDirectory)) return ERR_UNKNOWN;
  return AddEntry(parent.handle, path + split, length - split, handle, flags);
}

// Removes the entry at `offset` by moving the entries after it down and
// shrinking the directory.
const char* CHPFS::RemoveEntry(PoolHandle dir, uint32_t offset, const Entry& entry) {
  ReleaseCached(dir);
  uint32_t size = m_pool->Size(dir);
  uint32_t removed = kEntryHeader + entry.nameLength;
  if (offset > size || size - offset < removed) return ERR_INVALIDFORMAT;
  uint32_t after = size - offset - removed;
  if (after > 0) {
    uint8_t* tail = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(after));
    if (!tail) return ERR_ALLOCFAIL;
    const char* err = m_pool->Read(dir, tail, offset + removed, after);
    if (!err) err = m_pool->Write(dir, tail, offset, after);
    CMemAllocator::Get()->Free(tail);
    if (err) return err;
  }
  return m_pool->Realloc(dir, size - removed) == dir ? nullptr : ERR_UNKNOWN;
}

CFile* CHPFS::Open(const char* path, uint16_t mode, const char** errorOut) {
  const char* dummy = nullptr;
  const char*& err = errorOut ? *errorOut : dummy;
  if (!path) return err = ERR_BADPARAMS, nullptr;
  Entry entry;
  PoolHandle holder = 0;
  uint32_t at = 0;
  const char* resolved = ResolvePath(path, StrLength(path), &entry, &holder, &at);
  if (!resolved && (entry.flags & kFlagDirectory)) return err = ERR_UNKNOWN, nullptr;
  if (resolved) {
    // Only a missing element leads to creation; damage or a path through a file is reported as it
    // is. A missing folder also gives ERR_NOTFOUND, and CreateEntry then fails with it again.
    if (resolved != ERR_NOTFOUND || !(mode & FILE_MODE_CREATE)) return err = resolved, nullptr;
    // The object is made before its entry, so no entry is written without a valid handle; it is
    // freed again if the entry cannot be added.
    PoolHandle handle = m_pool->Alloc(0);
    if (!handle) return err = PoolError(), nullptr;
    if (const char* created = CreateEntry(path, handle, 0)) {
      m_pool->Free(handle);
      return err = created, nullptr;
    }
    entry = {handle, 0, 0};
  }
  // Gathers the share bits that all open copies of this file have in common and the access bits
  // that at least one of them uses. The new open must fit the first, and its own share bits must
  // permit the second.
  uint16_t allowed = 0xC0, used = 0;
  for (CHPFSFile* f = m_files; f; f = f->m_next) {
    if (f->m_handle != entry.handle) continue;
    allowed &= f->GetOpenMode();
    used |= f->GetOpenMode();
  }
  if (((mode & FILE_MODE_WRITE) && !(allowed & FILE_MODE_SHARE_WRITE)) ||
      ((mode & FILE_MODE_READ) && !(allowed & FILE_MODE_SHARE_READ)) ||
      ((used & FILE_MODE_WRITE) && !(mode & FILE_MODE_SHARE_WRITE)) ||
      ((used & FILE_MODE_READ) && !(mode & FILE_MODE_SHARE_READ)))
    return err = ERR_UNKNOWN, nullptr;
  // Emptying comes after the sharing test, so a refused open leaves the contents untouched.
  if ((mode & (FILE_MODE_CREATE | FILE_MODE_ALWAYS)) && m_pool->Size(entry.handle) != 0 &&
      !m_pool->Realloc(entry.handle, 0))
    return err = PoolError(), nullptr;
  CHPFSFile* file = new (std::nothrow) CHPFSFile(this, m_pool, entry.handle, mode);
  if (!file) return err = ERR_ALLOCFAIL, nullptr;
  file->m_path = std::string(m_prefix ? m_prefix : "") + path;
  file->m_next = m_files;
  m_files = file;
  err = nullptr;
  return file;
}

bool CHPFS::Exists(const char* path) {
  Entry entry;
  PoolHandle holder = 0;
  uint32_t at = 0;
  // Any resolve error counts as absent, including a damaged directory.
  return path && !ResolvePath(path, StrLength(path), &entry, &holder, &at);
}

const char* CHPFS::Delete(const char* path) {
  if (!path) return ERR_BADPARAMS;
  Entry entry;
  PoolHandle holder = 0;
  uint32_t at = 0;
  if (const char* err = ResolvePath(path, StrLength(path), &entry, &holder, &at)) return err;
  if ((entry.flags & kFlagDirectory) || IsOpen(entry.handle)) return ERR_UNKNOWN;
  // The entry goes before the object: if removing it fails, the file is still whole and its name
  // still leads to it.
  if (const char* err = RemoveEntry(holder, at, entry)) return err;
  m_pool->Free(entry.handle);
  return nullptr;
}

const char* CHPFS::Rename(const char* oldPath, const char* newPath) {
  if (!oldPath || !newPath) return ERR_BADPARAMS;
  Entry entry, other;
  PoolHandle holder = 0, otherHolder = 0;
  uint32_t at = 0, otherAt = 0;
  if (const char* err = ResolvePath(oldPath, StrLength(oldPath), &entry, &holder, &at)) return err;
  if (entry.flags & kFlagFixed) return ERR_UNKNOWN;
  // Names are compared without case, so a rename that changes only the case finds the old entry
  // here and is refused.
  if (!ResolvePath(newPath, StrLength(newPath), &other, &otherHolder, &otherAt)) return ERR_UNKNOWN;
  // A folder's cached path prefix would no longer name it.
  ReleaseCached(0);
  // The object is never copied or moved, only its entry, so files open on it keep working. The
  // entry ends up last in its new folder.
  if (const char* err = RemoveEntry(holder, at, entry)) return err;
  if (CreateEntry(newPath, entry.handle, entry.flags)) {
    CreateEntry(oldPath, entry.handle, entry.flags);
    return ERR_UNKNOWN;
  }
  return nullptr;
}

const char* CHPFS::MakeDir(const char* dirPath, const char* name) {
  // A name holding a separator could never be reached, since ResolvePath would split it into two
  // elements.
  if (!dirPath || !name || StrChr(name, '/') || StrChr(name, '\\')) return ERR_BADPARAMS;
  Entry parent;
  PoolHandle holder = 0;
  uint32_t at = 0;
  if (const char* err = ResolvePath(dirPath, StrLength(dirPath), &parent, &holder, &at)) return err;
  if (!(parent.flags & kFlagDirectory)) return ERR_UNKNOWN;
  PoolHandle handle = m_pool->Alloc(0);
  if (!handle) return PoolError();
  if (const char* err = AddEntry(parent.handle, name, StrLength(name), handle, kFlagDirectory)) {
    m_pool->Free(handle);
    return err;
  }
  return nullptr;
}

const char* CHPFS::RemoveDir(const char* dirPath, const char* name) {
  if (!dirPath || !name) return ERR_BADPARAMS;
  Entry parent, entry;
  PoolHandle holder = 0;
  uint32_t at = 0;
  if (const char* err = ResolvePath(dirPath, StrLength(dirPath), &parent, &holder, &at)) return err;
  if (!(parent.flags & kFlagDirectory)) return ERR_UNKNOWN;
  if (const char* err = FindInDir(parent.handle, name, StrLength(name), &entry, &at)) return err;
  if (!(entry.flags & kFlagDirectory) || (entry.flags & kFlagFixed)) return ERR_UNKNOWN;
  // Size 0 is the test for an empty folder, since RemoveEntry shrinks the directory with each
  // removal.
  if (m_pool->Size(entry.handle) != 0) return ERR_UNKNOWN;
  ReleaseCached(entry.handle);
  if (const char* err = RemoveEntry(parent.handle, at, entry)) return err;
  m_pool->Free(entry.handle);
  return nullptr;
}

// ---- listings ----
//
// The record keeps the listing buffer (a copy of the entry list plus one
// byte) in `data` and its size in `handle`; each reported name is terminated
// in place over the first byte of the entry after it.

const char* CHPFS::ReportEntry(FileFindData* record, uint32_t offset) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record->data);
  uint32_t size = uint32_t(record->handle);
  if (offset >= size) return ERR_NOMOREFILES;
  uint16_t n = 0;
  if (!EntryFits(bytes, size, offset, &n)) return ERR_INVALIDFORMAT;
  uint16_t flags = GetLE16(bytes + offset + 4);
  // Needs the spare byte for the last entry. For the others it overwrites the low handle byte of
  // the next entry, which a listing does not use; flags and length there stay intact.
  bytes[offset + kEntryHeader + n] = 0;
  record->attributes = (flags & kFlagDirectory) ? uint32_t(FILE_ATTR_DIRECTORY) : 0u;
  record->name = reinterpret_cast<const char*>(bytes + offset + kEntryHeader);
  return nullptr;
}

const char* CHPFS::FindFirst(FileFindData* record, const char* dirPath) {
  if (!record || !dirPath) return ERR_BADPARAMS;
  Entry entry;
  PoolHandle holder = 0;
  uint32_t at = 0;
  if (const char* err = ResolvePath(dirPath, StrLength(dirPath), &entry, &holder, &at)) return err;
  if (!(entry.flags & kFlagDirectory)) return ERR_UNKNOWN;
  record->service = this;
  // Cleared before the first early return below, so FindClose has defined fields to work on even
  // for an empty folder.
  record->handle = 0;
  record->data = 0;
  record->name = nullptr;
  uint32_t size = m_pool->Size(entry.handle);
  if (size == 0) return ERR_NOMOREFILES;
  if (size > kMaxDirectorySize) return ERR_INVALIDFORMAT;
  uint8_t* bytes = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(size + 1));
  if (!bytes) return ERR_ALLOCFAIL;
  // The listing works on its own copy, so files may be created or deleted while it runs without
  // disturbing it; such changes do not show up in it.
  if (const char* err = m_pool->Read(entry.handle, bytes, 0, size)) {
    CMemAllocator::Get()->Free(bytes);
    return err;
  }
  record->handle = size;
  record->data = reinterpret_cast<uintptr_t>(bytes);
  return ReportEntry(record, 0);
}

const char* CHPFS::FindNext(FileFindData* record) {
  if (!record || !record->data || !record->name) return ERR_NOMOREFILES;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record->data);
  // The record stores no offset; it is recovered from the name pointer, so callers must leave
  // record->name alone. The length sits 2 bytes before the name: a 2-byte name at 8 has its length
  // at 6, and the next entry starts at 10.
  uint32_t nameAt = uint32_t(reinterpret_cast<const uint8_t*>(record->name) - bytes);
  uint32_t next = nameAt + GetLE16(bytes + nameAt - 2);
  return ReportEntry(record, next);
}

const char* CHPFS::FindClose(FileFindData* record) {
  if (!record) return ERR_BADPARAMS;
  CMemAllocator::Get()->Free(reinterpret_cast<void*>(record->data));
  record->data = 0;
  record->handle = 0;
  record->name = nullptr;
  return nullptr;
}

// ---- mounting ----

const char* HpfsServiceFromFile(CFile* file, CFileService** serviceOut) {
  *serviceOut = nullptr;
  if (!file) return ERR_BADPARAMS;
  char magic[4] = {};
  uint32_t got = 0;
  file->ReadAt(magic, 0, 4, &got);
  CHandlePool* pool = nullptr;
  const char* err = nullptr;
  // A file shorter than four bytes matches neither kind and is treated as not being a container.
  if (got == 4 && MemCompare(magic, "HPFS", 4) == 0) {
    CBFHP* blocks = new (std::nothrow) CBFHP;
    err = blocks ? blocks->OpenFile(file) : ERR_ALLOCFAIL;
    if (err) delete blocks;
    else pool = blocks;
  } else if (got == 4 && MemCompare(magic, "POOL", 4) == 0) {
    CFileHandlePool* heap = new (std::nothrow) CFileHandlePool;
    err = heap ? heap->OpenFile(file, nullptr, nullptr, false) : ERR_ALLOCFAIL;
    CPoolHandleIndex* index = err ? nullptr : new (std::nothrow) CPoolHandleIndex(heap);
    if (!err && !index) err = ERR_ALLOCFAIL;
    if (!err && (err = index->GetOpenError())) {
      heap->DetachFile();  // a damaged file is left as it is
      delete index;
      index = nullptr;
      heap = nullptr;
    }
    if (err) delete heap;
    else pool = index;
  }
  // Covers both failures and unrecognised contents; in the second case err is still null, so the
  // caller must test the service as well as the error.
  if (!pool) {
    delete file;
    return err;
  }
  CHPFS* service = new (std::nothrow) CHPFS(pool);
  if (!service) {
    delete pool;
    return ERR_ALLOCFAIL;
  }
  if ((err = service->GetOpenError())) {
    // The service already owns the pool, so deleting it releases the pool too.
    delete service;
    return err;
  }
  *serviceOut = service;
  return nullptr;
}

const char* MountHpfsFile(const char* prefix, const char* path) {
  if (!prefix || !path) return ERR_BADPARAMS;
  const char* err = nullptr;
  CFile* file = FileOpen(path, 0xC3, &err);
  if (!file) return err ? err : ERR_FILE;
  CFileService* service = nullptr;
  // A null service with a null error is passed on as success: the file was no container and
  // nothing is mounted.
  if ((err = HpfsServiceFromFile(file, &service)) || !service) return err;
  uint32_t length = StrLength(prefix);
  char* copy = static_cast<char*>(CMemAllocator::Get()->Alloc(length + 1));
  if (!copy) {
    delete service;
    return ERR_ALLOCFAIL;
  }
  StrCopy(copy, prefix);
  // Handed over before mounting, so the service frees the copy on every later path, including the
  // failed mount below. Open also puts it before the paths used in read failure notes.
  static_cast<CHPFS*>(service)->TakePrefix(copy);
  if ((err = FileMount(copy, service, 0))) delete service;
  return err;
}

const char* UnmountHpfsFile(const char* prefix) {
  CFileService* service = prefix ? FileUnmount(prefix) : nullptr;
  if (!service) return ERR_NOTFOUND;
  CHPFS* hpfs = KindOf<CHPFS>(service);
  // Flushed explicitly because the destructor, which runs next, cannot return an error. The
  // service is deleted even when the flush fails.
  const char* err = hpfs ? hpfs->GetPool()->Flush() : nullptr;
  delete service;
  return err;
}
