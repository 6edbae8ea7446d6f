// Pack files: many read-only data files in one file, served as a file
// service once mounted under a prefix ("assets/", "update/", ...).
//
// Layout (little-endian): the 16-byte text "BRKSYS PackFile\n", the bytes
// 0x1A and 0, 14 bytes not interpreted (zeros), the entry count N (4 bytes,
// 0: count them), the directory size D (4 bytes), the directory, then the
// entries' data at the offsets the directory gives. Directory entries lie back
// to back in ascending order of their full names: L (1 byte, name length 1 to
// 127), P (1 byte, bytes shared with the previous name), the name's last L - P
// bytes, the data offset (4 bytes) and the data size (4 bytes). Full names are
// paths below the mount prefix with '\' separators and no lower-case letters
// (DATA\UNITS\AXE.XML); names ending with '\' are folder entries.
//
// Paths given to the service may use '/' or '\' and any letter case.
// Error names: "PFBADMODE" (an open for writing), "FILENOTFOUND",
// "INVALIDFORMAT" (a damaged header or directory, found at open), "EOF",
// "ALLOCFAIL", "LOCKFAIL", the generic "Unknown error" (wrong magic, bad seek),
// and the pack file's own read errors.
#pragma once

#include <cstdint>

#include "foundation/file_service.h"
#include "foundation/mem_handle.h"

extern const char ERR_PFBADMODE[];  // "PFBADMODE"

constexpr uint32_t kPackHeaderSize = 40;
constexpr uint32_t kPackMaxName = 127;   // longest stored name
constexpr uint32_t kPackMaxPath = 255;   // longest path a service operation accepts
constexpr char kPackSeparator = '\\';

// Copies a path in stored form: ASCII letters upper case, '/' becomes '\'.
// False (nothing usable in out) when it is longer than kPackMaxPath bytes.
// `out` holds kPackMaxPath + 1 bytes.
bool NormalizePackName(const char* path, char* out);

// The directory of one pack in memory: the directory bytes as stored, in a
// movable block that is locked only while an operation runs, and a sparse
// index of every 100th entry's full name that bounds a lookup to a binary
// search and a walk of at most 100 entries. The block is checked completely
// when the directory is built, so the walks trust its structure.
class CPackDirectory {
 public:
  static constexpr uint32_t kIndexInterval = 100;

  // Takes over `block` (D bytes) when the result is null. Checks every entry
  // ("INVALIDFORMAT": a name length outside 1 to 127, a zero byte in a name,
  // a shared prefix not shorter than the name or longer than the previous
  // name, names not in strictly ascending order, an entry cut by the end of
  // the directory, data outside the pack file of `packSize` bytes, or a count
  // N other than 0 that differs from the entries found); builds the index
  // ("ALLOCFAIL").
  const char* Build(MemHandle block, uint32_t size, uint32_t count, uint32_t packSize);
  CPackDirectory() = default;
  ~CPackDirectory();
  CPackDirectory(const CPackDirectory&) = delete;
  CPackDirectory& operator=(const CPackDirectory&) = delete;

  uint32_t GetCount() const { return m_count; }
  uint32_t GetIndexCount() const { return m_indexCount; }

  // Exact lookup of a stored-form name: true with the data offset and size.
  bool Find(const char* name, uint32_t* offset, uint32_t* size);
  // The first entry whose full name begins with `text` (all entries begin
  // with ""): true with its full name (kPackMaxName + 1 bytes) and directory
  // position.
  bool FindFirstWithPrefix(const char* text, char* nameOut, uint32_t* positionOut = nullptr);
  // The full name of the entry after `name` (null: the first entry); false
  // when `name` is absent or the last entry.
  bool NextName(const char* name, char* nameOut);
  // The entry after the one at `position`, whose full name is `name`: its
  // full name goes to `name` (in place) and its position to *position.
  bool NextAt(uint32_t* position, char* name);

 private:
  struct IndexPoint {
    uint32_t position;
    char* name;
  };
  struct Entry {
    uint32_t length;  // L
    uint32_t shared;  // P
    const uint8_t* suffix;
    uint32_t next;    // position of the following entry
  };
  const uint8_t* Lock();
  void Unlock();
  Entry Decode(const uint8_t* dir, uint32_t position) const;
  const char* Check(const uint8_t* dir, uint32_t packSize, uint32_t* countOut) const;
  const char* BuildIndex(const uint8_t* dir);
  void FreeIndex();
  enum Start { kWalk, kFound, kAbsent };
  Start StartAtIndex(const uint8_t* dir, const uint8_t* key, uint32_t keyLength, bool prefix,
                     uint32_t* position, uint8_t* name, uint32_t* m);
  bool Locate(const uint8_t* key, uint32_t keyLength, bool prefix, uint32_t* position,
              char* nameOut);

  MemHandle m_block = 0;
  uint32_t m_count = 0;
  uint32_t m_size = 0;  // D: allocated and used
  MemHandle m_index = 0;
  uint32_t m_indexCount = 0;
  const uint8_t* m_locked = nullptr;
  uint32_t m_lockCount = 0;
};

// The file service of one pack.
class CPackFS : public CFileService {
  DM_DECLARE_CLASS(CPackFS, CFileService)

 public:
  // A service with no pack yet.
  CPackFS() = default;
  // Deletes the pack's file, the directory and the mount prefix copy.
  ~CPackFS() override;

  // Releases what the service held, takes ownership of `pack` (an open file)
  // and reads its header and directory. Errors: the file's read error
  // (normally "EOF") for a header shorter than 40 bytes, "Unknown error" for
  // a wrong magic, "INVALIDFORMAT" for a directory size of 0, one that passes
  // the end of the file, or a damaged directory, "ALLOCFAIL", "LOCKFAIL".
  // The file stays owned by the service after a failure too.
  const char* OpenFile(CFile* pack);

  // A read-only entry file: "PFBADMODE" with the write bit, "FILENOTFOUND"
  // for a missing entry (or a folder name). Entry files use the pack's file
  // without owning it: close them before the service is deleted.
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override;
  // True for a stored file entry or a folder (an entry name continuing with
  // the path and '\'); "DATA\A" is false when only DATA\AXE.XML is stored.
  // The empty path is the pack's top folder.
  bool Exists(const char* path) override;
  // Lists the files and sub-folders directly under a folder: files with
  // attribute 0x01, each sub-folder once with 0x11; "FILENOTFOUND" when the
  // folder holds nothing and at the end of the listing. The record's name
  // points into a work buffer that FindClose releases.
  const char* FindFirst(FileFindData* record, const char* dirPath) override;
  const char* FindNext(FileFindData* record) override;
  const char* FindClose(FileFindData* record) override;
  // The entry's data offset inside the pack file; 0 and "FILENOTFOUND" when
  // there is no such entry.
  uint32_t GetEntryOffset(const char* path, const char** errorOut) override;

  CPackDirectory* GetDirectory() const { return m_directory; }
  CFile* GetPackFile() const { return m_pack; }

 private:
  friend const char* MountPack(CFile* pack, const char* prefix);
  friend void UnmountPack(const char* prefix);
  void Release();
  const char* ReportItem(FileFindData* record);

  CFile* m_pack = nullptr;
  CPackDirectory* m_directory = nullptr;
  char* m_mountPrefix = nullptr;  // the copy MountPack mounted this service under
};

// Creates a pack service over `pack` (owned from here on) and mounts it under
// a copy of `prefix`. Errors: "Unknown error" for a null file or one that is
// not open (the file is deleted), the OpenFile error (service and file are
// deleted), "ALLOCFAIL", or the mount's error.
const char* MountPack(CFile* pack, const char* prefix);
// Unmounts and deletes the pack service mounted under exactly `prefix`
// (ignoring case); anything else mounted there is left alone.
void UnmountPack(const char* prefix);
