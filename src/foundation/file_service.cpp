// File hooks and the mount table.
//
// The table is an array of (flags, prefix, service) entries kept sorted by
// prefix under StrICompare, equal prefixes in mounting order. Because every
// prefix of a path sorts before the longer prefixes that extend it, one walk
// that keeps the longest match finds the longest mounted prefix that begins
// the path, and of equal prefixes the first mounted. The hooks route through
// FileFindService; the [mount] line parser builds services and mounts them
// under prefix copies that the table owns and frees on unmount.
#include "foundation/file_service.h"

#include <new>

#include "foundation/hash_ini.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/multi_fs.h"
#include "foundation/ptr_list.h"
#include "foundation/trans_fs.h"

DM_DEFINE_CLASS(CFileService)

CFile* CFileService::Open(const char*, uint16_t, const char**) { return nullptr; }
bool CFileService::Exists(const char*) { return false; }
const char* CFileService::Delete(const char*) { return ERR_NOTIMPL; }
const char* CFileService::Rename(const char*, const char*) { return ERR_NOTIMPL; }
const char* CFileService::Replace(const char*, const char*) { return ERR_NOTIMPL; }
const char* CFileService::MakeDir(const char*, const char*) { return ERR_NOTIMPL; }
const char* CFileService::RemoveDir(const char*, const char*) { return ERR_NOTIMPL; }
const char* CFileService::FindFirst(FileFindData*, const char*) { return ERR_NOTIMPL; }
const char* CFileService::FindNext(FileFindData*) { return ERR_NOTIMPL; }
const char* CFileService::FindClose(FileFindData*) { return ERR_NOTIMPL; }
const char* CFileService::GetInfo(const char*, uint32_t, void*) { return ERR_NOTIMPL; }
const char* CFileService::SetInfo(const char*, uint32_t, const void*) { return ERR_NOTIMPL; }
uint32_t CFileService::GetEntryOffset(const char*, const char** errorOut) {
  if (errorOut) *errorOut = nullptr;
  return 0;
}

namespace {

struct MountEntry {
  uint32_t flags;
  // Either borrowed from the caller of FileMount or, with ownsPrefix, a copy that FreePrefix
  // deletes.
  const char* prefix;
  CFileService* service;
  bool ownsPrefix;  // prefix is a heap copy made by this file
};

// The first `count` entries are in use and stay sorted by prefix, which routing depends on. The
// array is allocated once for `capacity` entries and never grows.
struct MountTable {
  MountEntry* entries;
  uint16_t capacity;
  uint16_t count;
};

// Null while no table exists; routing then finds nothing and mounting fails with ERR_BADPARAMS.
MountTable* g_mounts = nullptr;
// Raised by each FileMountTableInit and left alone when a table is freed.
uint32_t g_mountGeneration = 0;

}  // namespace

// ---- routing ----

CFileService* FileFindService(const char** path, uint16_t* lengthLimit, uint16_t* startEntry) {
  if (!g_mounts || !path || !*path) return nullptr;
  uint16_t limit = lengthLimit ? *lengthLimit : 0xFFFF;
  uint16_t start = startEntry ? *startEntry : 0;
  // Starting the length at -1 lets the empty prefix, of length 0, count as a match.
  int32_t best = -1;
  int32_t bestLength = -1;
  for (uint32_t i = start; i < g_mounts->count; ++i) {
    const MountEntry& e = g_mounts->entries[i];
    uint32_t length = StrLength(e.prefix);
    // An empty prefix begins every path, so it skips the comparison.
    if (length > 0 && StrNICompare(e.prefix, *path, length) != 0) continue;
    // Equal prefixes stand in mounting order, and refusing a match of the same length keeps the
    // first of them.
    if (static_cast<int32_t>(length) <= bestLength) continue;
    // Matching prefixes of one path come in growing length, so once one exceeds the limit no later
    // one can fit. With "", "data/" and "data/maps/" mounted, "data/maps/a.txt" gives the third
    // entry and leaves "a.txt"; a limit of 9 stops there and answers "data/" with "maps/a.txt"
    // left.
    if (length > limit) break;
    best = static_cast<int32_t>(i);
    bestLength = static_cast<int32_t>(length);
  }
  if (best < 0) return nullptr;
  // With these two outputs a caller can go on searching: starting at the index plus one with the
  // same limit finds the next entry of an equal prefix, or nothing.
  if (startEntry) *startEntry = static_cast<uint16_t>(best);
  if (lengthLimit) *lengthLimit = static_cast<uint16_t>(bestLength);
  *path += bestLength;
  return g_mounts->entries[best].service;
}

// Searches the whole table with no limit on the prefix. The hooks pass the address of their own
// path parameter, so the service gets the rest of the path and the caller's pointer stays as it
// was.
static CFileService* Route(const char** path) {
  uint16_t limit = 0xFFFF;
  uint16_t start = 0;
  return FileFindService(path, &limit, &start);
}

CFile* FileRouteOpen(const char* path, uint16_t mode, const char** errorOut) {
  CFileService* service = Route(&path);
  return service ? service->Open(path, mode, errorOut) : nullptr;
}

const char* FileRouteDelete(const char* path) {
  CFileService* service = Route(&path);
  return service ? service->Delete(path) : ERR_FILE;
}

const char* FileRouteRename(const char* oldPath, const char* newPath) {
  CFileService* oldService = Route(&oldPath);
  CFileService* newService = Route(&newPath);
  // A missing new service is caught too, as it differs from a found old one. Both rests are
  // relative to one service, so a move between two services can't be expressed.
  if (!oldService || oldService != newService) return ERR_NOTIMPL;
  return oldService->Rename(oldPath, newPath);
}

// Not one of the replaceable hooks: callers reach the mount table directly, whatever layer has
// been put over FileRename.
const char* FileReplace(const char* oldPath, const char* newPath) {
  CFileService* oldService = Route(&oldPath);
  CFileService* newService = Route(&newPath);
  if (!oldService || oldService != newService) return ERR_NOTIMPL;
  return oldService->Replace(oldPath, newPath);
}

const char* FileRouteFindFirst(FileFindData* record, const char* dirPath) {
  if (!record) return ERR_BADPARAMS;
  // Cleared before routing, so that a record used for an earlier listing can't send a later
  // FindNext or FindClose to its old service when no mount matches.
  record->service = nullptr;
  CFileService* service = Route(&dirPath);
  return service ? service->FindFirst(record, dirPath) : ERR_FILE;
}

const char* FileRouteFindNext(FileFindData* record) {
  if (!record || !record->service) return ERR_FILE;
  // A running listing goes by the record and not by the mount table, so the service has to outlive
  // it even if its prefix is unmounted meanwhile.
  return record->service->FindNext(record);
}

const char* FileRouteFindClose(FileFindData* record) {
  if (!record || !record->service) return ERR_FILE;
  return record->service->FindClose(record);
}

const char* FileRouteMakeDir(const char* dirPath, const char* name) {
  CFileService* service = Route(&dirPath);
  return service ? service->MakeDir(dirPath, name) : ERR_FILE;
}

const char* FileRouteRemoveDir(const char* dirPath, const char* name) {
  CFileService* service = Route(&dirPath);
  return service ? service->RemoveDir(dirPath, name) : ERR_FILE;
}

bool FileRouteExists(const char* path) {
  CFileService* service = Route(&path);
  return service ? service->Exists(path) : false;
}

const char* FileRouteGetInfo(const char* path, uint32_t id, void* output) {
  CFileService* service = Route(&path);
  return service ? service->GetInfo(path, id, output) : ERR_FILE;
}

const char* FileRouteSetInfo(const char* path, uint32_t id, const void* input) {
  CFileService* service = Route(&path);
  return service ? service->SetInfo(path, id, input) : ERR_FILE;
}

// Plain function addresses are set before any constructor of a global object runs, so the hooks
// can be called that early; they find no service until a table is made.
FileOpenFn FileOpen = FileRouteOpen;
FileDeleteFn FileDelete = FileRouteDelete;
FileRenameFn FileRename = FileRouteRename;
FileFindFirstFn FileFindFirst = FileRouteFindFirst;
FileFindNextFn FileFindNext = FileRouteFindNext;
FileFindCloseFn FileFindClose = FileRouteFindClose;
FileMakeDirFn FileMakeDir = FileRouteMakeDir;
FileRemoveDirFn FileRemoveDir = FileRouteRemoveDir;
FileExistsFn FileExists = FileRouteExists;
FileGetInfoFn FileGetInfo = FileRouteGetInfo;
FileSetInfoFn FileSetInfo = FileRouteSetInfo;

FileServiceHooks FileHooksGet() {
  // The order must be that of the fields in FileServiceHooks. The compiler wouldn't notice some
  // swaps, since findNext and findClose share one signature, as do makeDir and removeDir.
  return {FileOpen,    FileDelete,    FileRename, FileFindFirst, FileFindNext, FileFindClose,
          FileMakeDir, FileRemoveDir, FileExists, FileGetInfo,   FileSetInfo};
}

void FileHooksSet(const FileServiceHooks& h) {
  FileOpen = h.open;
  FileDelete = h.del;
  FileRename = h.rename;
  FileFindFirst = h.findFirst;
  FileFindNext = h.findNext;
  FileFindClose = h.findClose;
  FileMakeDir = h.makeDir;
  FileRemoveDir = h.removeDir;
  FileExists = h.exists;
  FileGetInfo = h.getInfo;
  FileSetInfo = h.setInfo;
}

void FileHooksReset() {
  // Drops every layer at once, whichever order they were put in. The order of the fields matters
  // here as in FileHooksGet.
  FileHooksSet({FileRouteOpen, FileRouteDelete, FileRouteRename, FileRouteFindFirst,
                FileRouteFindNext, FileRouteFindClose, FileRouteMakeDir, FileRouteRemoveDir,
                FileRouteExists, FileRouteGetInfo, FileRouteSetInfo});
}

// ---- mount table ----

static void FreePrefix(const MountEntry& e) {
  // A borrowed prefix still belongs to whoever mounted it, and may be a string literal.
  if (e.ownsPrefix) delete[] const_cast<char*>(e.prefix);
}

uint32_t FileMountTableGeneration() { return g_mountGeneration; }

void FileMountTableInit(uint16_t capacity) {
  // Services still mounted in the old table are deleted here, so pointers to them are dead
  // afterwards.
  FileMountTableFree();
  ++g_mountGeneration;
  MountTable* table = new MountTable;
  // A capacity of 0 still gets an array of one, but the stored capacity stays 0, so every mount is
  // refused with ERR_OUTOFRANGE.
  table->entries = new MountEntry[capacity ? capacity : 1];
  table->capacity = capacity;
  table->count = 0;
  g_mounts = table;
}

void FileMountTableFree() {
  MountTable* table = g_mounts;
  if (!table) return;
  g_mounts = nullptr;  // services deleted below must not see a half-freed table
  for (uint32_t i = 0; i < table->count; ++i) {
    // A service mounted under several prefixes is deleted once.
    bool seen = false;
    // Compares pointers only, because the earlier services are already deleted. For services A, B,
    // A the third round finds A at index 0 and doesn't delete it again.
    for (uint32_t j = 0; j < i && !seen; ++j)
      seen = table->entries[j].service == table->entries[i].service;
    if (!seen) delete table->entries[i].service;
    FreePrefix(table->entries[i]);
  }
  delete[] table->entries;
  delete table;
}

uint16_t FileMountCount() { return g_mounts ? g_mounts->count : 0; }

// Mounts with the table taking the prefix copy when ownsPrefix is set.
static const char* MountEntryAdd(const char* prefix, CFileService* service, uint32_t flags,
                                 bool ownsPrefix) {
  if (!g_mounts || !prefix || !service) return ERR_BADPARAMS;
  if (g_mounts->count >= g_mounts->capacity) return ERR_OUTOFRANGE;
  // Passes every prefix that sorts before or equal to the new one, so the new entry lands behind
  // its equals. Mounting "a/" into "" and "data/" gives position 1, and "data/" moves to 2.
  // StrICompare ignores case just as the comparison in routing does.
  uint32_t at = 0;
  while (at < g_mounts->count && StrICompare(g_mounts->entries[at].prefix, prefix) <= 0) ++at;
  // Runs from the end downwards, so each entry is copied before its place is overwritten.
  for (uint32_t i = g_mounts->count; i > at; --i) g_mounts->entries[i] = g_mounts->entries[i - 1];
  g_mounts->entries[at] = {flags, prefix, service, ownsPrefix};
  g_mounts->count++;
  return nullptr;
}

const char* FileMount(const char* prefix, CFileService* service, uint32_t flags) {
  return MountEntryAdd(prefix, service, flags, false);
}

// Removes the entry mounted under exactly `prefix`; answers its service and
// hands back the entry through *removed.
static CFileService* UnmountEntry(const char* prefix, MountEntry* removed) {
  if (!prefix) return nullptr;
  const char* rest = prefix;
  uint16_t limit = 0xFFFF;
  uint16_t index = 0;
  CFileService* service = FileFindService(&rest, &limit, &index);
  // The longest match is the wanted entry only if it uses up the whole text. With "data/" mounted,
  // unmounting "data/map" leaves "map" over and removes nothing.
  if (!service || *rest != 0) return nullptr;
  *removed = g_mounts->entries[index];
  // Closing the gap by shifting keeps the order; moving the last entry into it would break the
  // sorting.
  for (uint32_t i = index; i + 1 < g_mounts->count; ++i)
    g_mounts->entries[i] = g_mounts->entries[i + 1];
  g_mounts->count--;
  return service;
}

CFileService* FileUnmount(const char* prefix) {
  MountEntry removed;
  CFileService* service = UnmountEntry(prefix, &removed);
  // `removed` is filled in only when a service was found, so it mustn't be read otherwise.
  if (service) FreePrefix(removed);
  return service;
}

// ---- mount helpers for services made elsewhere ----

const char* FileMountCopy(const char* prefix, CFileService* service) {
  // Lets a caller pass the result of a nothrow new straight in and get the fitting error.
  if (!service) return ERR_ALLOCFAIL;
  if (!prefix) {
    delete service;
    return ERR_BADPARAMS;
  }
  uint32_t length = StrLength(prefix);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) StrCopy(copy, prefix);
  const char* err = copy ? MountEntryAdd(copy, service, 0, true) : ERR_ALLOCFAIL;
  // Nothing was stored in the table, so both objects are still held here and have to go. After an
  // error the caller must not touch the service again. If the copy itself failed, deleting the
  // null pointer does nothing.
  if (err) {
    delete[] copy;
    delete service;
  }
  return err;
}

CFileService* FileRouteService(const char** path) { return Route(path); }

void FileDetachService(CFileService* gone) {
  // While FileMountTableFree deletes the services the table is already unhooked, so a call made
  // from a destructor ends here.
  if (!g_mounts) return;
  for (uint32_t i = 0; i < g_mounts->count; ++i) {
    CFileService* s = g_mounts->entries[i].service;
    // Only references held by other services are cut. The entry under which `gone` itself is
    // mounted stays until FileUnmount removes it.
    if (CTransFS* trans = KindOf<CTransFS>(s)) {
      if (trans->GetTarget() == gone) trans->SetTarget(nullptr);
    } else if (CMultiFS* multi = KindOf<CMultiFS>(s)) {
      multi->ForgetChild(gone);
    }
  }
}

// ---- whole-file read ----

char* FileReadAll(const char* path, const char** errorOut, uint32_t* sizeOut) {
  const char* localError = nullptr;
  // Later steps can then write the error without testing for null.
  if (!errorOut) errorOut = &localError;
  CFile* file = FileOpen(path, FILE_MODE_READ | FILE_MODE_SHARE_READ, errorOut);
  if (!file) return nullptr;
  uint32_t size = file->GetSize();
  // A size of 0xFFFFFFFF would wrap to 0 when the terminator is added, so it's treated as a failed
  // allocation. A file of 4 bytes takes a block of 5, with the zero at index 4.
  char* block =
      size < 0xFFFFFFFFu ? static_cast<char*>(CMemAllocator::Get()->Alloc(size + 1)) : nullptr;
  if (!block) {
    delete file;
    *errorOut = ERR_ALLOCFAIL;
    return nullptr;
  }
  const char* err = file->Read(block, size, nullptr);
  block[size] = 0;
  delete file;
  *errorOut = err;
  // A failed read gives no partial content: the block is freed and *sizeOut stays unwritten.
  if (err) {
    CMemAllocator::Get()->Free(block);
    return nullptr;
  }
  if (sizeOut) *sizeOut = size;
  return block;
}
