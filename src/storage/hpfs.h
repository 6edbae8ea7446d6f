// Block-file directories: a tree of named files and folders laid over a
// `CHandlePool` with stable handles (a block file, or a pool file seen
// through its index), served as a `CFileService` that can be mounted under a
// prefix.
//
// Every directory is an object of the pool holding its entries back to back,
// in the order they were added: {object handle (32 bits), flags (16 bits:
// bit 0 directory, bit 1 fixed), name length n (16 bits), n name bytes}. The
// root directory's handle is the pool's root value. Names are compared
// ignoring ASCII case; '/' and '\' both separate path elements. Entries read
// from the container are checked against the directory's size, and a
// directory above 16 MiB is taken for damage ("INVALIDFORMAT").
//
// Errors: "NOTFOUND" (a missing element), the generic "Unknown error" (a
// path through a file, opening a directory, a sharing conflict, deleting a
// directory or an open file, renaming a fixed entry, a name that exists, a
// non-empty directory, a failed resize), "BUFFERTOOSMALL" (a name longer
// than 252 bytes), "NOMOREFILES" (end of a listing), "WHATAMESS" (a file
// whose service is gone), and the pool's own errors unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/handle_pool.h"

class CHPFS;

// Longest name an entry can have.
constexpr uint32_t kHpfsMaxName = 252;

// A file over one object of a `CHandlePool` (not owned). Writes past the end
// grow the object; reads past the end are cut (with a count-out) or refused
// (without one: "Unknown error"). Seek never fails (a negative position
// becomes 0). Flush flushes the whole pool.
class CHPFile : public CFile {
  DM_DECLARE_CLASS(CHPFile, CFile)

 public:
  CHPFile(CHandlePool* pool, PoolHandle handle, uint16_t mode);

  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override;
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override;
  const char* Seek(int32_t offset, uint16_t mode) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;
  const char* Flush() override;
  // Cuts the object at the current position.
  const char* Truncate() override;

  PoolHandle GetHandle() const { return m_handle; }

 protected:
  CHandlePool* m_pool;
  PoolHandle m_handle;
  uint32_t m_position = 0;
  uint32_t m_size;
};

// A `CHPFile` opened through a `CHPFS`; it leaves the service's list of open
// files when deleted. A file still open when its service is deleted is cut
// loose: its operations then give "WHATAMESS".
// A read that fails (damage in the pool below, or a read past the end
// without a count-out) is noted with the file's path, its service's mount
// prefix before it (NoteFileReadFailure).
class CHPFSFile : public CHPFile {
  DM_DECLARE_CLASS(CHPFSFile, CHPFile)

 public:
  CHPFSFile(CHPFS* service, CHandlePool* pool, PoolHandle handle, uint16_t mode);
  ~CHPFSFile() override;

  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override;

 private:
  friend class CHPFS;
  CHPFSFile* m_next = nullptr;
  CHPFS* m_service;
  std::string m_path;
};

class CHPFS : public CFileService {
  DM_DECLARE_CLASS(CHPFS, CFileService)

 public:
  // Takes ownership of `pool`. A pool without a root value gets a new empty
  // root directory (GetOpenError tells when that failed).
  explicit CHPFS(CHandlePool* pool);
  // Releases the directory cache, cuts loose files still open, and deletes
  // the pool (which writes every change back).
  ~CHPFS() override;

  // Mode bits FILE_MODE_*: with FILE_MODE_CREATE a missing file is created
  // (its folder must exist); FILE_MODE_CREATE or FILE_MODE_ALWAYS empties an
  // existing one. Two opens of one file must allow each other's access
  // through the share bits.
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override;
  // True for a file or a folder.
  bool Exists(const char* path) override;
  const char* Delete(const char* path) override;
  // Fails when the new path exists; a failure leaves the old name in place.
  const char* Rename(const char* oldPath, const char* newPath) override;
  // name must not hold a separator ("BADPARAMS").
  const char* MakeDir(const char* dirPath, const char* name) override;
  const char* RemoveDir(const char* dirPath, const char* name) override;
  // Lists a folder in stored order (attributes FILE_ATTR_DIRECTORY or 0).
  // An empty folder gives "NOMOREFILES" at once. Close every listing whose
  // FindFirst set record->service.
  const char* FindFirst(FileFindData* record, const char* dirPath) override;
  const char* FindNext(FileFindData* record) override;
  const char* FindClose(FileFindData* record) override;

  const char* GetOpenError() const { return m_openError; }
  CHandlePool* GetPool() const { return m_pool; }
  // The service frees `prefix` (a CMemAllocator block) when deleted: for a
  // mount prefix that must live as long as the mount.
  void TakePrefix(char* prefix) { m_prefix = prefix; }

 private:
  friend class CHPFSFile;
  struct Entry {
    PoolHandle handle;
    uint16_t flags;
    uint16_t nameLength;
  };
  struct CacheEntry {
    PoolHandle directory;  // 0: empty
    uint32_t useCount;
    char prefix[80];
  };

  const char* ResolvePath(const char* path, uint32_t length, Entry* entry, PoolHandle* dir,
                          uint32_t* offset);
  const char* FindInDir(PoolHandle dir, const char* name, uint32_t length, Entry* entry,
                        uint32_t* offset);
  void CacheDirectory(PoolHandle dir, const char* prefix, uint32_t length);
  void ReleaseCached(PoolHandle dir);
  const char* AddEntry(PoolHandle dir, const char* name, uint32_t length, PoolHandle handle,
                       uint16_t flags);
  const char* CreateEntry(const char* path, PoolHandle handle, uint16_t flags);
  const char* RemoveEntry(PoolHandle dir, uint32_t offset, const Entry& entry);
  const char* ReportEntry(FileFindData* record, uint32_t offset);
  bool IsOpen(PoolHandle handle) const;
  const char* PoolError() const;

  CHandlePool* m_pool;
  PoolHandle m_root = 0;
  CHPFSFile* m_files = nullptr;  // newest first
  CacheEntry* m_cache = nullptr;
  uint32_t m_cacheCount = 0;
  const char* m_openError = nullptr;
  char* m_prefix = nullptr;
};

// The directory service of a block file ("HPFS") or a pool file ("POOL",
// through a `CPoolHandleIndex`) held in `file`, which is always taken (and
// deleted on failure). Other contents give null and *serviceOut null: not a
// container, not an error. Errors: the block or pool file's opening error.
const char* HpfsServiceFromFile(CFile* file, CFileService** serviceOut);
// Opens path (FileOpen mode 0xC3) and mounts its directory service under a
// copy of prefix; a file that is neither a block nor a pool file mounts
// nothing and gives null. Errors: the open's, HpfsServiceFromFile's,
// FileMount's, "ALLOCFAIL".
const char* MountHpfsFile(const char* prefix, const char* path);
// Unmounts and deletes the service mounted under exactly prefix, writing its
// container back. "NOTFOUND" when nothing is mounted there.
const char* UnmountHpfsFile(const char* prefix);
