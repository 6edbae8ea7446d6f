// File services, the global file hooks and the mount table.
//
// Engine code opens, lists and deletes files only through the eleven hooks
// below (FileOpen ...). Each hook looks the path up in the mount table of
// (prefix, service) entries, strips the longest matching prefix (compared
// case-insensitively, purely textually: mounted prefixes end with "/") and
// hands the rest of the path to that service. The operating-system service is
// mounted under the empty prefix and serves everything else.
//
// The hooks are global function pointers initialised with the routing
// functions (FileRouteOpen ...). A layer may replace one and call the value it
// replaced, for example to open compressed files transparently.
//
// The mount table and the hooks are used from the main thread only.
#pragma once

#include <cstdint>

#include "foundation/file.h"

class CFileService;
class CHashIni;

// Attribute bits of a listing entry.
enum : uint32_t {
  FILE_ATTR_READONLY = 0x01,
  FILE_ATTR_HIDDEN = 0x02,
  FILE_ATTR_SYSTEM = 0x04,
  FILE_ATTR_DIRECTORY = 0x10,
  FILE_ATTR_ARCHIVE = 0x20,
  FILE_ATTR_NORMAL = 0x80,
  FILE_ATTR_TEMPORARY = 0x100,
  FILE_ATTR_COMPRESSED = 0x800,
};

// Information ids of GetInfo.
enum : uint32_t {
  FILE_INFO_FULLPATH = 0x2DF88EF,       // output: char[256], the file's full path
  FILE_INFO_CREATIONTIME = 0x1986E85B,  // output: uint64_t file time
};

// Find record of a directory listing, owned by the caller and filled by the
// services. FileFindNext and FileFindClose dispatch through `service`, which
// the service whose FindFirst succeeded sets (to itself or to a child).
struct FileFindData {
  CFileService* service = nullptr;
  // Private to the owning service (pointer-sized: services keep pointers here).
  uintptr_t handle = 0;
  uintptr_t data = 0;
  uint32_t attributes = 0;  // FILE_ATTR_* bits of the current entry
  // The current entry's name without directory part; valid until the next
  // FindNext or FindClose.
  const char* name = nullptr;
};

// A source of files. Every operation of the base class fails: Open answers
// null (error-out untouched), Exists false, the others "Not implemented yet";
// GetEntryOffset answers 0 with a null error.
class CFileService : public CObject {
  DM_DECLARE_CLASS(CFileService, CObject)

 public:
  CFileService() = default;
  ~CFileService() override = default;
  CFileService(const CFileService&) = delete;
  CFileService& operator=(const CFileService&) = delete;

  // A new file owned by the caller, or null with the reason in *errorOut
  // (errorOut may be null). mode: FILE_MODE_* bits.
  virtual CFile* Open(const char* path, uint16_t mode, const char** errorOut);
  // True when the file can be opened for reading.
  virtual bool Exists(const char* path);
  virtual const char* Delete(const char* path);
  // Both paths relative to this service.
  virtual const char* Rename(const char* oldPath, const char* newPath);
  // Moves oldPath over newPath in one step (an existing newPath is
  // replaced, never missing in between). "Not implemented yet" here.
  virtual const char* Replace(const char* oldPath, const char* newPath);
  virtual const char* MakeDir(const char* dirPath, const char* name);
  virtual const char* RemoveDir(const char* dirPath, const char* name);
  // Starts a listing of dirPath; fills the record with the first entry and
  // sets record->service.
  virtual const char* FindFirst(FileFindData* record, const char* dirPath);
  // Next entry; "NOMOREFILES" at the end.
  virtual const char* FindNext(FileFindData* record);
  virtual const char* FindClose(FileFindData* record);
  virtual const char* GetInfo(const char* path, uint32_t id, void* output);
  virtual const char* SetInfo(const char* path, uint32_t id, const void* input);
  // Byte offset of the entry inside its container (packs only).
  virtual uint32_t GetEntryOffset(const char* path, const char** errorOut);
};

// Hook signatures.
typedef CFile* (*FileOpenFn)(const char* path, uint16_t mode, const char** errorOut);
typedef const char* (*FileDeleteFn)(const char* path);
typedef const char* (*FileRenameFn)(const char* oldPath, const char* newPath);
typedef const char* (*FileFindFirstFn)(FileFindData* record, const char* dirPath);
typedef const char* (*FileFindNextFn)(FileFindData* record);
typedef const char* (*FileFindCloseFn)(FileFindData* record);
typedef const char* (*FileMakeDirFn)(const char* dirPath, const char* name);
typedef const char* (*FileRemoveDirFn)(const char* dirPath, const char* name);
typedef bool (*FileExistsFn)(const char* path);
typedef const char* (*FileGetInfoFn)(const char* path, uint32_t id, void* output);
typedef const char* (*FileSetInfoFn)(const char* path, uint32_t id, const void* input);

// The hooks. Results when no mount matches the path: FileOpen null (error-out
// untouched), FileExists false, FileRename "Not implemented yet" (also when
// the two paths resolve to different services), the others "FILE".
// FileFindFirst clears record->service before routing; FileFindNext and
// FileFindClose give "FILE" for a record without a service.
extern FileOpenFn FileOpen;
extern FileDeleteFn FileDelete;
extern FileRenameFn FileRename;
extern FileFindFirstFn FileFindFirst;
extern FileFindNextFn FileFindNext;
extern FileFindCloseFn FileFindClose;
extern FileMakeDirFn FileMakeDir;
extern FileRemoveDirFn FileRemoveDir;
extern FileExistsFn FileExists;
extern FileGetInfoFn FileGetInfo;
extern FileSetInfoFn FileSetInfo;

// The routing functions the hooks start with.
CFile* FileRouteOpen(const char* path, uint16_t mode, const char** errorOut);
const char* FileRouteDelete(const char* path);
const char* FileRouteRename(const char* oldPath, const char* newPath);
// Routes CFileService::Replace: "Not implemented yet" when no mount matches
// or the paths resolve to different services.
const char* FileReplace(const char* oldPath, const char* newPath);
const char* FileRouteFindFirst(FileFindData* record, const char* dirPath);
const char* FileRouteFindNext(FileFindData* record);
const char* FileRouteFindClose(FileFindData* record);
const char* FileRouteMakeDir(const char* dirPath, const char* name);
const char* FileRouteRemoveDir(const char* dirPath, const char* name);
bool FileRouteExists(const char* path);
const char* FileRouteGetInfo(const char* path, uint32_t id, void* output);
const char* FileRouteSetInfo(const char* path, uint32_t id, const void* input);

// A copy of the eleven hooks, to save and restore them around a replacement.
struct FileServiceHooks {
  FileOpenFn open;
  FileDeleteFn del;
  FileRenameFn rename;
  FileFindFirstFn findFirst;
  FileFindNextFn findNext;
  FileFindCloseFn findClose;
  FileMakeDirFn makeDir;
  FileRemoveDirFn removeDir;
  FileExistsFn exists;
  FileGetInfoFn getInfo;
  FileSetInfoFn setInfo;
};
FileServiceHooks FileHooksGet();
void FileHooksSet(const FileServiceHooks& hooks);
// Puts the routing functions back into every hook.
void FileHooksReset();

// Mount table.
//
// Creates the empty table for `capacity` entries (an existing table is freed
// first, as by FileMountTableFree).
void FileMountTableInit(uint16_t capacity);
// Counts the tables FileMountTableInit made: a cache of file contents kept
// across a new table (a program sets one up once, each test its own) may be
// stale, and compares this number to know.
uint32_t FileMountTableGeneration();
// Deletes every mounted service (each object once), then the table.
void FileMountTableFree();
// Mounts service under prefix, behind every entry with an equal prefix, so the
// first of equal prefixes stays in charge. The table keeps the prefix pointer,
// not a copy: the text must live as long as the mount. The service stays the
// caller's until the mount succeeds. flags are stored, not interpreted.
// Errors: "BADPARAMS" (no table, null prefix or service), "OUTOFRANGE" (full).
const char* FileMount(const char* prefix, CFileService* service, uint32_t flags);
// Removes the entry whose prefix equals `prefix` (ignoring case; the first of
// equal ones) and answers its service, which is not deleted; null when none.
CFileService* FileUnmount(const char* prefix);
// The routing step. Finds the longest mounted prefix that begins *path among
// the entries from *startEntry on, not longer than *lengthLimit; on a match
// advances *path past the prefix, sets *lengthLimit to the prefix length and
// *startEntry to the entry's index, and answers the service. Null when
// nothing matches (outputs unchanged). Null lengthLimit/startEntry mean
// 0xFFFF and 0.
CFileService* FileFindService(const char** path, uint16_t* lengthLimit, uint16_t* startEntry);
// Number of entries mounted (0 without a table).
uint16_t FileMountCount();

// Mounts service under a table-owned copy of prefix; on any failure the
// service is deleted and nothing is mounted. Errors: "BADPARAMS" (no
// prefix), "ALLOCFAIL" (no service or no copy), or FileMount's.
const char* FileMountCopy(const char* prefix, CFileService* service);
// The service a path routes to, with *path advanced past its prefix; null
// when nothing matches.
CFileService* FileRouteService(const char** path);
// Mounted multi and translating services forget `gone` (about to be deleted),
// so that they never reach a deleted object.
void FileDetachService(CFileService* gone);

// The whole file followed by a zero byte, in a new CMemAllocator block that
// the caller frees; null on failure with the reason in *errorOut ("ALLOCFAIL"
// when no block, else the open or read error). *sizeOut receives the file's
// size without the zero byte.
char* FileReadAll(const char* path, const char** errorOut, uint32_t* sizeOut = nullptr);
