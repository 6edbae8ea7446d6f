// Pack files.
//
// A `CPackFS` owns the pack's file and a `CPackDirectory`: the directory bytes
// exactly as stored (front-coded names, about L - P + 10 bytes an entry) in a
// movable block, plus a sparse index holding every 100th entry's full name.
// A lookup binary-searches the index for the last point not above the key and
// walks forward from there, rebuilding each full name from the previous one.
// The walk keeps m, the number of key bytes the previous name matches: an
// entry sharing more than m bytes with its predecessor sorts below the key
// without a comparison, so most entries cost one byte test.
//
// The directory is checked once, when it is built: every length, shared
// prefix, order and data range. Later walks can then trust it. Entry files
// are windows onto the pack file that issue one positioned read per request.
#include "storage/pack_fs.h"

#include <new>

#include "foundation/byte_order.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

const char ERR_PFBADMODE[] = "PFBADMODE";

DM_DEFINE_CLASS(CPackFS)

namespace {

const char kPackMagic[18] = "BRKSYS PackFile\n\x1A";  // 17 bytes and the terminator
constexpr uint32_t kRecordSize = 8;                   // data offset and size

// Compares two byte strings; a string that is a prefix of the other sorts
// first. *common receives their common prefix length.
int CompareNames(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength,
                 uint32_t* common) {
  uint32_t n = aLength < bLength ? aLength : bLength;
  uint32_t i = 0;
  while (i < n && a[i] == b[i]) i++;
  *common = i;
  if (i < n) return a[i] < b[i] ? -1 : 1;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// Names ending with the separator are folder entries, not files.
bool IsFolderName(const char* name) {
  uint32_t length = StrLength(name);
  return length > 0 && name[length - 1] == kPackSeparator;
}

bool BeginsWith(const char* text, const char* prefix, uint32_t prefixLength) {
  return MemCompare(text, prefix, prefixLength) == 0 && StrLength(text) >= prefixLength;
}

// A read-only window onto one entry of a pack. It has no class name of its
// own: it is a CFile as far as identity goes.
class CPackEntryFile : public CFile {
 public:
  CPackEntryFile(CFile* pack, uint32_t offset, uint32_t size)
      : CFile(pack, false), m_offset(offset), m_size(size) {
    m_openMode = FILE_MODE_READ;
    m_open = 1;
  }

  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    if (countOut) *countOut = 0;
    if (m_position >= m_size) return ERR_EOF;
    if (count > m_size - m_position) {
      if (!countOut) return ERR_EOF;
      count = m_size - m_position;
    }
    if (const char* err = m_base->ReadAt(buffer, m_offset + m_position, count, nullptr)) return err;
    m_position += count;
    if (countOut) *countOut = count;
    return nullptr;
  }
  const char* Write(const void*, uint32_t, uint32_t* countOut) override {
    if (countOut) *countOut = 0;
    return ERR_NOTIMPL;
  }
  // Any position from 0 on may be set, also past the end (reads there give
  // "EOF"); a negative one fails and keeps the position.
  const char* Seek(int32_t offset, uint16_t mode) override {
    int64_t base = mode == FILE_SEEK_CUR ? m_position : mode == FILE_SEEK_END ? m_size : 0;
    int64_t target = base + offset;
    if (target < 0 || target > 0xFFFFFFFFll) return ERR_UNKNOWN;
    m_position = static_cast<uint32_t>(target);
    return nullptr;
  }
  uint32_t GetSize() override { return m_size; }
  uint32_t Tell() override { return m_position; }
  const char* Flush() override { return m_base->Flush(); }
  const char* Truncate() override { return ERR_NOTIMPL; }

 private:
  uint32_t m_offset;
  uint32_t m_size;
  uint32_t m_position = 0;
};

// Listing state, kept in the find record while a listing is open.
struct PackFindState {
  uint32_t prefixLength;
  uint32_t position;                 // directory position of the current entry
  char prefix[kPackMaxPath + 2];     // folder path with its trailing separator
  char name[kPackMaxName + 1];       // the current entry's full name
  char folder[kPackMaxName + 1];     // the sub-folder being reported
};

}  // namespace

bool NormalizePackName(const char* path, char* out) {
  uint32_t i = 0;
  for (; path[i]; i++) {
    if (i >= kPackMaxPath) return false;
    char c = path[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = kPackSeparator;
    out[i] = c;
  }
  out[i] = 0;
  return true;
}

// ---- CPackDirectory ----

CPackDirectory::~CPackDirectory() {
  FreeIndex();
  if (m_block) MemHandleFree(m_block);
}

const uint8_t* CPackDirectory::Lock() {
  if (m_lockCount == 0) {
    m_locked = static_cast<const uint8_t*>(MemHandleLock(m_block));
    if (!m_locked) return nullptr;
  }
  m_lockCount++;
  return m_locked;
}

void CPackDirectory::Unlock() {
  if (m_lockCount == 0) return;
  if (--m_lockCount == 0) {
    MemHandleUnlock(m_block);
    m_locked = nullptr;
  }
}

CPackDirectory::Entry CPackDirectory::Decode(const uint8_t* dir, uint32_t position) const {
  Entry e;
  e.length = dir[position];
  e.shared = dir[position + 1];
  e.suffix = dir + position + 2;
  e.next = position + 2 + (e.length - e.shared) + kRecordSize;
  return e;
}

const char* CPackDirectory::Build(MemHandle block, uint32_t size, uint32_t count,
                                  uint32_t packSize) {
  m_block = block;
  m_size = size;
  const char* err = nullptr;
  const uint8_t* dir = Lock();
  uint32_t found = 0;
  if (!dir) {
    err = ERR_LOCKFAIL;
  } else {
    err = Check(dir, packSize, &found);
    if (!err && count != 0 && count != found) err = ERR_INVALIDFORMAT;
    m_count = found;
    if (!err) err = BuildIndex(dir);
    Unlock();
  }
  if (err) {
    FreeIndex();
    m_block = 0;  // stays the caller's
    m_count = 0;
  }
  return err;
}

const char* CPackDirectory::Check(const uint8_t* dir, uint32_t packSize, uint32_t* countOut) const {
  uint8_t names[2][kPackMaxName];
  uint32_t prevLength = 0, count = 0, position = 0;
  while (position < m_size) {
    if (m_size - position < 2) return ERR_INVALIDFORMAT;
    uint32_t length = dir[position], shared = dir[position + 1];
    if (length < 1 || length > kPackMaxName || shared >= length || shared > prevLength) {
      return ERR_INVALIDFORMAT;
    }
    uint64_t record = uint64_t{position} + 2 + (length - shared);
    if (record + kRecordSize > m_size) return ERR_INVALIDFORMAT;
    const uint8_t* prev = names[count & 1];
    uint8_t* name = names[(count + 1) & 1];
    MemCopy(name, prev, shared);
    MemCopy(name + shared, dir + position + 2, length - shared);
    for (uint32_t i = shared; i < length; i++) {
      if (name[i] == 0) return ERR_INVALIDFORMAT;  // names are zero-terminated texts
    }
    uint32_t common;
    if (count > 0 && CompareNames(name, length, prev, prevLength, &common) <= 0) {
      return ERR_INVALIDFORMAT;
    }
    uint64_t offset = GetLE32(dir + record), dataSize = GetLE32(dir + record + 4);
    if (offset + dataSize > packSize) return ERR_INVALIDFORMAT;
    prevLength = length;
    position = static_cast<uint32_t>(record + kRecordSize);
    count++;
  }
  *countOut = count;
  return nullptr;
}

const char* CPackDirectory::BuildIndex(const uint8_t* dir) {
  if (m_count < kIndexInterval) return nullptr;
  uint32_t points = m_count / kIndexInterval;
  m_index = MemHandleAlloc(points * sizeof(IndexPoint));
  IndexPoint* index = m_index ? static_cast<IndexPoint*>(MemHandleLock(m_index)) : nullptr;
  if (!index) return ERR_ALLOCFAIL;
  const char* err = nullptr;
  char name[kPackMaxName + 1];
  uint32_t position = 0;
  for (uint32_t ordinal = 0; m_indexCount < points; ordinal++) {
    Entry e = Decode(dir, position);
    MemCopy(name + e.shared, e.suffix, e.length - e.shared);
    name[e.length] = 0;
    if (ordinal % kIndexInterval == 0) {
      char* copy = static_cast<char*>(CMemAllocator::Get()->Alloc(e.length + 1));
      if (!copy) {
        err = ERR_ALLOCFAIL;
        break;
      }
      MemCopy(copy, name, e.length + 1);
      index[m_indexCount++] = IndexPoint{position, copy};
    }
    position = e.next;
  }
  MemHandleUnlock(m_index);
  return err;
}

void CPackDirectory::FreeIndex() {
  if (!m_index) return;
  IndexPoint* index = static_cast<IndexPoint*>(MemHandleLock(m_index));
  for (uint32_t i = 0; index && i < m_indexCount; i++) CMemAllocator::Get()->Free(index[i].name);
  MemHandleUnlock(m_index);
  MemHandleFree(m_index);
  m_index = 0;
  m_indexCount = 0;
}

// Where a walk for `key` starts with an index: the last index point whose
// name is not above the key (point 0 when the key sorts below all of them).
// Compares the key with that entry: kFound, kAbsent, or kWalk with the next
// position, the point's name in `name` and m the bytes it shares with the key.
CPackDirectory::Start CPackDirectory::StartAtIndex(const uint8_t* dir, const uint8_t* key,
                                                   uint32_t keyLength, bool prefix,
                                                   uint32_t* position, uint8_t* name,
                                                   uint32_t* m) {
  const IndexPoint* index = static_cast<const IndexPoint*>(MemHandleLock(m_index));
  if (!index) return kAbsent;
  uint32_t low = 0, high = m_indexCount, common;
  while (high - low > 1) {
    uint32_t mid = (low + high) / 2;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(index[mid].name);
    if (CompareNames(key, keyLength, p, StrLength(index[mid].name), &common) < 0) {
      high = mid;
    } else {
      low = mid;
    }
  }
  uint32_t length = StrLength(index[low].name);
  MemCopy(name, index[low].name, length);
  *position = index[low].position;
  MemHandleUnlock(m_index);
  int c = CompareNames(key, keyLength, name, length, m);
  if (c == 0 || (prefix && *m == keyLength)) return kFound;
  if (c < 0) return kAbsent;
  *position = Decode(dir, *position).next;
  return kWalk;
}

// The walk of an exact (or, with `prefix`, a prefix) lookup, keeping in m the
// number of key bytes the previous full name matches. On success the entry's
// position and full name are given.
bool CPackDirectory::Locate(const uint8_t* key, uint32_t keyLength, bool prefix,
                            uint32_t* positionOut, char* nameOut) {
  const uint8_t* dir = Lock();
  if (!dir) return false;
  uint8_t name[kPackMaxName + 1];
  uint32_t position = 0, m = 0;
  Start start = m_indexCount > 0
                    ? StartAtIndex(dir, key, keyLength, prefix, &position, name, &m)
                    : kWalk;
  bool found = start == kFound;
  while (start == kWalk && position < m_size) {
    Entry e = Decode(dir, position);
    uint32_t suffixLength = e.length - e.shared;
    MemCopy(name + e.shared, e.suffix, suffixLength);
    if (e.shared > m) {
      position = e.next;  // equal to the previous name beyond m: below the key
      continue;
    }
    // The name's first e.shared bytes equal the key's: compare the rest.
    uint32_t span = keyLength - e.shared < suffixLength ? keyLength - e.shared : suffixLength;
    uint32_t k = 0;
    while (k < span && key[e.shared + k] == e.suffix[k]) k++;
    if (k < span) {
      if (key[e.shared + k] < e.suffix[k]) break;
      m = e.shared + k;
    } else if (keyLength == e.length || (prefix && keyLength < e.length)) {
      found = true;
      break;
    } else if (keyLength < e.length) {
      break;
    } else {
      m = e.length;
    }
    position = e.next;
  }
  if (found) {
    uint32_t length = dir[position];
    MemCopy(nameOut, name, length);
    nameOut[length] = 0;
    *positionOut = position;
  }
  Unlock();
  return found;
}

bool CPackDirectory::Find(const char* name, uint32_t* offset, uint32_t* size) {
  uint32_t length = StrLength(name);
  if (length == 0 || length > kPackMaxName || !m_block) return false;
  uint32_t position;
  char full[kPackMaxName + 1];
  if (!Locate(reinterpret_cast<const uint8_t*>(name), length, false, &position, full)) return false;
  const uint8_t* dir = Lock();
  if (!dir) return false;
  Entry e = Decode(dir, position);
  const uint8_t* record = e.suffix + (e.length - e.shared);
  *offset = GetLE32(record);
  *size = GetLE32(record + 4);
  Unlock();
  return true;
}

bool CPackDirectory::FindFirstWithPrefix(const char* text, char* nameOut, uint32_t* positionOut) {
  uint32_t length = StrLength(text);
  if (length > kPackMaxName || !m_block) return false;
  uint32_t position = 0;
  if (length == 0) {
    if (!NextName(nullptr, nameOut)) return false;
  } else if (!Locate(reinterpret_cast<const uint8_t*>(text), length, true, &position, nameOut)) {
    return false;
  }
  if (positionOut) *positionOut = position;
  return true;
}

bool CPackDirectory::NextAt(uint32_t* position, char* name) {
  const uint8_t* dir = Lock();
  if (!dir) return false;
  uint32_t next = Decode(dir, *position).next;
  bool ok = next < m_size;
  if (ok) {
    Entry e = Decode(dir, next);
    MemCopy(name + e.shared, e.suffix, e.length - e.shared);
    name[e.length] = 0;
    *position = next;
  }
  Unlock();
  return ok;
}

bool CPackDirectory::NextName(const char* name, char* nameOut) {
  if (!m_block) return false;
  if (!name) {
    const uint8_t* dir = Lock();
    if (!dir) return false;
    Entry e = Decode(dir, 0);
    MemCopy(nameOut, e.suffix, e.length);
    nameOut[e.length] = 0;
    Unlock();
    return true;
  }
  uint32_t length = StrLength(name);
  if (length == 0 || length > kPackMaxName) return false;
  uint32_t position;
  if (!Locate(reinterpret_cast<const uint8_t*>(name), length, false, &position, nameOut)) {
    return false;
  }
  return NextAt(&position, nameOut);
}

// ---- CPackFS ----

CPackFS::~CPackFS() {
  Release();
  CMemAllocator::Get()->Free(m_mountPrefix);
}

void CPackFS::Release() {
  delete m_directory;
  m_directory = nullptr;
  delete m_pack;
  m_pack = nullptr;
}

const char* CPackFS::OpenFile(CFile* pack) {
  Release();
  m_pack = pack;
  if (!pack) return ERR_BADPARAMS;
  uint8_t header[kPackHeaderSize];
  if (const char* err = pack->ReadAt(header, 0, kPackHeaderSize, nullptr)) return err;
  if (MemCompare(header, kPackMagic, sizeof(kPackMagic)) != 0) return ERR_UNKNOWN;
  uint32_t count = GetLE32(header + 32);
  uint32_t size = GetLE32(header + 36);
  uint32_t packSize = pack->GetSize();
  if (size == 0 || uint64_t{kPackHeaderSize} + size > packSize) return ERR_INVALIDFORMAT;
  MemHandle block = MemHandleAlloc(size);
  if (!block) return ERR_ALLOCFAIL;
  void* bytes = MemHandleLock(block);
  if (!bytes) {
    MemHandleFree(block);
    return ERR_LOCKFAIL;
  }
  const char* err = pack->ReadAt(bytes, kPackHeaderSize, size, nullptr);
  MemHandleUnlock(block);
  CPackDirectory* directory = nullptr;
  if (!err) {
    directory = new (std::nothrow) CPackDirectory;
    err = directory ? directory->Build(block, size, count, packSize) : ERR_ALLOCFAIL;
  }
  if (err) {
    delete directory;
    MemHandleFree(block);
    return err;
  }
  m_directory = directory;
  return nullptr;
}

CFile* CPackFS::Open(const char* path, uint16_t mode, const char** errorOut) {
  const char* err = ERR_FILENOTFOUND;
  char name[kPackMaxPath + 1];
  uint32_t offset = 0, size = 0;
  CFile* file = nullptr;
  if (mode & FILE_MODE_WRITE) {
    err = ERR_PFBADMODE;
  } else if (m_directory && NormalizePackName(path, name) && !IsFolderName(name) &&
             m_directory->Find(name, &offset, &size)) {
    file = new (std::nothrow) CPackEntryFile(m_pack, offset, size);
    err = file ? nullptr : ERR_ALLOCFAIL;
  }
  if (errorOut) *errorOut = err;
  return file;
}

bool CPackFS::Exists(const char* path) {
  char name[kPackMaxPath + 2];
  if (!m_directory || !NormalizePackName(path, name)) return false;
  uint32_t length = StrLength(name);
  if (length == 0) return m_directory->GetCount() > 0;
  uint32_t offset, size;
  if (name[length - 1] != kPackSeparator) {
    if (m_directory->Find(name, &offset, &size)) return true;
    name[length++] = kPackSeparator;
    name[length] = 0;
  }
  // A folder: some entry continues with the path and a separator.
  char found[kPackMaxName + 1];
  return m_directory->FindFirstWithPrefix(name, found);
}

uint32_t CPackFS::GetEntryOffset(const char* path, const char** errorOut) {
  char name[kPackMaxPath + 1];
  uint32_t offset = 0, size = 0;
  bool found = m_directory && NormalizePackName(path, name) && m_directory->Find(name, &offset, &size);
  if (errorOut) *errorOut = found ? nullptr : ERR_FILENOTFOUND;
  return found ? offset : 0;
}

// Reports the entry in the state's name: a file directly under the folder,
// or a sub-folder, which is reported once (the listing moves on to its last
// entry). A folder entry naming the listed folder itself is passed over.
const char* CPackFS::ReportItem(FileFindData* record) {
  PackFindState* state = reinterpret_cast<PackFindState*>(record->handle);
  for (;;) {
    if (!BeginsWith(state->name, state->prefix, state->prefixLength)) return ERR_FILENOTFOUND;
    const char* rest = state->name + state->prefixLength;
    if (*rest == 0) {
      if (!m_directory->NextAt(&state->position, state->name)) return ERR_FILENOTFOUND;
      continue;
    }
    const char* separator = StrChr(rest, kPackSeparator);
    if (!separator) {
      record->attributes = FILE_ATTR_READONLY;
      record->name = rest;
      return nullptr;
    }
    uint32_t folderEnd = static_cast<uint32_t>(separator - state->name) + 1;
    char next[kPackMaxName + 1];
    MemCopy(next, state->name, kPackMaxName + 1);
    uint32_t position = state->position;
    while (m_directory->NextAt(&position, next) && BeginsWith(next, state->name, folderEnd)) {
      MemCopy(state->name, next, kPackMaxName + 1);
      state->position = position;
    }
    uint32_t folderLength = folderEnd - 1 - state->prefixLength;
    MemCopy(state->folder, rest, folderLength);
    state->folder[folderLength] = 0;
    record->attributes = FILE_ATTR_READONLY | FILE_ATTR_DIRECTORY;
    record->name = state->folder;
    return nullptr;
  }
}

const char* CPackFS::FindFirst(FileFindData* record, const char* dirPath) {
  char prefix[kPackMaxPath + 2];
  if (!m_directory || !NormalizePackName(dirPath, prefix)) return ERR_FILENOTFOUND;
  uint32_t length = StrLength(prefix);
  if (length > 0 && prefix[length - 1] != kPackSeparator) {
    prefix[length++] = kPackSeparator;
    prefix[length] = 0;
  }
  if (length >= kPackMaxName) return ERR_FILENOTFOUND;  // no stored name lies below it
  PackFindState* state =
      static_cast<PackFindState*>(CMemAllocator::Get()->Alloc(sizeof(PackFindState)));
  if (!state) return ERR_ALLOCFAIL;
  MemCopy(state->prefix, prefix, length + 1);
  state->prefixLength = length;
  record->handle = reinterpret_cast<uintptr_t>(state);
  const char* err = ERR_FILENOTFOUND;
  if (m_directory->FindFirstWithPrefix(prefix, state->name, &state->position)) {
    err = ReportItem(record);
  }
  if (err) {
    CMemAllocator::Get()->Free(state);
    record->handle = 0;
    return err;
  }
  record->service = this;
  return nullptr;
}

const char* CPackFS::FindNext(FileFindData* record) {
  PackFindState* state = reinterpret_cast<PackFindState*>(record->handle);
  if (!state) return ERR_ALLOCFAIL;
  if (!m_directory->NextAt(&state->position, state->name)) return ERR_FILENOTFOUND;
  return ReportItem(record);
}

const char* CPackFS::FindClose(FileFindData* record) {
  CMemAllocator::Get()->Free(reinterpret_cast<void*>(record->handle));
  record->handle = 0;
  record->name = nullptr;
  return nullptr;
}

// ---- mounting ----

const char* MountPack(CFile* pack, const char* prefix) {
  if (!pack || !pack->IsOpen()) {
    delete pack;
    return ERR_UNKNOWN;
  }
  CPackFS* service = new (std::nothrow) CPackFS;
  if (!service) {
    delete pack;
    return ERR_ALLOCFAIL;
  }
  const char* err = service->OpenFile(pack);
  if (!err) {
    uint32_t length = StrLength(prefix);
    service->m_mountPrefix = static_cast<char*>(CMemAllocator::Get()->Alloc(length + 1));
    err = service->m_mountPrefix ? nullptr : ERR_ALLOCFAIL;
    if (!err) {
      MemCopy(service->m_mountPrefix, prefix, length + 1);
      err = FileMount(service->m_mountPrefix, service, 0);
    }
  }
  if (err) delete service;
  return err;
}

void UnmountPack(const char* prefix) {
  const char* rest = prefix;
  uint16_t limit = 0xFFFF, start = 0;
  CFileService* service = FileFindService(&rest, &limit, &start);
  if (!service || *rest != 0 || limit != StrLength(prefix)) return;
  CPackFS* pack = KindOf<CPackFS>(service);
  if (!pack) return;
  if (FileUnmount(prefix) == service) delete pack;
}
