// The operating-system file service: the CFileService that reaches real files
// and folders, mounted under the empty prefix so that every path no other
// mount claims is a path relative to the working folder.
//
// Paths are relative: an absolute path, a drive letter ("C:") or a ".."
// element is refused with "ACCESSDENIED" before the disk is touched. Either
// '\' or '/' separates; letter case does not matter (the os layer resolves
// each element case-insensitively). A path of kOsPathMax bytes or more gives
// "PATHNOTFOUND".
//
// Failures of the system become the file group's error names: "FILENOTFOUND",
// "PATHNOTFOUND", "TOOMANYOPENFILES", "ACCESSDENIED", "VOLUMENOTFOUND",
// "NOMOREFILES", "WRITEPROTECTED", "NOTREADY", "BADVOLUME", "SHARING",
// "FILEEXIST", "DISKFULL", "SEEKFAIL", "ALREADYEXISTS"; anything else gives
// the operation's own name ("READFAIL", "WRITEFAIL", "SEEKFAIL", "FLUSHFAIL",
// "TRUNCFAIL", "OPENFAIL", and "FILE" for folder, delete, rename and listing
// operations).
//
// The service and its files answer GetClassName with "CFileService" and
// "CFile": they are those classes as far as identity goes.
#pragma once

#include <cstdint>

#include "foundation/file_service.h"

// Longest path (with its terminator) the service accepts.
constexpr uint32_t kOsPathMax = 260;

// A file time in local time, 16-bit fields (the system-time record).
struct SystemTime {
  uint16_t year;
  uint16_t month;      // 1-12
  uint16_t dayOfWeek;  // 0 Sunday
  uint16_t day;        // 1-31
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;
};

class COsFileService : public CFileService {
 public:
  // Mode bits: FILE_MODE_READ/WRITE give the access; FILE_MODE_CREATE alone
  // creates a new file ("FILEEXIST" when it exists), with FILE_MODE_ALWAYS it
  // creates or empties one; otherwise an existing file is opened. The hints
  // are passed on as advice; the share bits are recorded in the file's open
  // mode but not enforced (other programs are not locked out).
  // The file's Read gives "EOF" when fewer bytes than asked remain (the count
  // is still stored); its GetProperty(FILE_PROP_OSHANDLE) gives the system's
  // descriptor; ReadAt and WriteAt seek and transfer inside the memory lock.
  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override;
  // True for a file that can be opened for reading; false for a folder.
  bool Exists(const char* path) override;
  const char* Delete(const char* path) override;
  // Never replaces: "ALREADYEXISTS" when the new path exists.
  const char* Rename(const char* oldPath, const char* newPath) override;
  const char* Replace(const char* oldPath, const char* newPath) override;
  // dirPath '\' name; "BADPARAMS" for a null argument or a name holding '\'
  // or ':'.
  const char* MakeDir(const char* dirPath, const char* name) override;
  const char* RemoveDir(const char* dirPath, const char* name) override;
  // Lists dirPath without "." and "..", sorted by name ignoring case. An
  // empty folder answers "NOMOREFILES" at once (the record is still open and
  // must be closed). Attributes are FILE_ATTR_* bits.
  const char* FindFirst(FileFindData* record, const char* dirPath) override;
  const char* FindNext(FileFindData* record) override;
  const char* FindClose(FileFindData* record) override;
  // FILE_INFO_FULLPATH: the absolute path, as found on disk, into a 256-byte
  // buffer ("Unknown error" when it does not fit). FILE_INFO_CREATIONTIME: the
  // file's creation time as a uint64_t count of 100 ns since 1601 UTC (the
  // best time the system keeps); "NOTFOUND" when the file cannot be opened for
  // reading. Other ids: "Not implemented yet".
  const char* GetInfo(const char* path, uint32_t id, void* output) override;
};

// Creates the service and mounts it under the empty prefix. Errors: the
// mount's ("BADPARAMS" without a mount table, "OUTOFRANGE" when full) or
// "ALLOCFAIL"; nothing is mounted then.
const char* MountWin32FileService();
// Unmounts the service of the empty prefix and deletes it.
void UnmountWin32FileService();

// The last-write time of a file or folder, in local time. The path is a
// system path (not routed through the mount table). "Unknown error" when it
// cannot be found or its time cannot be converted; *timeOut is then unchanged.
const char* GetFileWriteTime(const char* path, SystemTime* timeOut);

// Whether the system is of the Windows 95 family, whose file names need
// rewriting. Never here.
inline bool IsWin9x() { return false; }
