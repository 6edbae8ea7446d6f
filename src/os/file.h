// Files and folders of the operating system.
//
// Paths: '\' and '/' both separate elements. A relative path is taken from the
// working folder. Each element of a path is resolved case-insensitively
// against what is on disk (exact match first), through a cache of folder
// listings that is refreshed when this program creates, renames or deletes
// something; a new file or folder keeps the case it was given.
//
// Errors: a failing call stores a code in the `err` argument. The codes are the
// numbers the game's file layer maps to its error names (the classic
// operating-system numbering), listed in OsError. No call throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

enum OsError : int32_t {
  kErrNone = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrVolumeNotFound = 15,
  kErrNoMoreFiles = 18,
  kErrWriteProtected = 19,
  kErrNotReady = 21,
  kErrBadVolume = 26,
  kErrSharing = 32,
  kErrHandleEof = 38,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrDiskFull = 112,
  kErrNegativeSeek = 131,
  kErrDirNotEmpty = 145,
  kErrAlreadyExists = 183,
  kErrFilenameTooLong = 206,
  kErrGeneric = 31,  // any other failure
};

// Open flags.
enum : uint32_t { kAccessRead = 1, kAccessWrite = 2 };
enum class Create { OpenExisting, CreateNew, CreateAlways };
// Access hints (advice only).
enum : uint32_t { kHintSequential = 1, kHintRandom = 2 };

// File attribute bits, in the classic numbering the game's listings carry.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
};

struct DirEntry;

class File {
 public:
  // Opens or creates a file; null with `err` set on failure. Opening a
  // folder fails with kErrAccessDenied, and so does a pipe or a socket (an
  // open never waits for a writer).
  static File* Open(const char* path, uint32_t access, Create create, uint32_t hints, int32_t* err);
  // The same into a file kept inside an object of the caller's, so that an
  // open costs the caller's one allocation rather than two: false with `err`
  // set on failure, *out then closed. *out must be closed on entry.
  static bool OpenInto(File* out, const char* path, uint32_t access, Create create, uint32_t hints,
                       int32_t* err);
  File() = default;  // closed
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return m_fd >= 0; }

  // Reads up to count bytes at the current position, looping until done or
  // the end of the file; `done` receives the bytes read.
  bool Read(void* buf, uint32_t count, uint32_t* done, int32_t* err);
  // Writes count bytes at the current position, looping until all are written.
  bool Write(const void* buf, uint32_t count, uint32_t* done, int32_t* err);
  // Positioned forms; they do not move the current position.
  bool ReadAt(void* buf, uint64_t pos, uint32_t count, uint32_t* done, int32_t* err);
  bool WriteAt(const void* buf, uint64_t pos, uint32_t count, uint32_t* done, int32_t* err);
  // whence: 0 start, 1 current, 2 end. A resulting negative position fails
  // with kErrNegativeSeek.
  bool Seek(int64_t offset, int whence, uint64_t* newPos, int32_t* err);
  bool Tell(uint64_t* pos, int32_t* err);
  bool Size(uint64_t* size, int32_t* err);
  // Cuts (or extends) the file at the current position.
  bool Truncate(int32_t* err);
  bool Flush(int32_t* err);
  // Size, times and attributes of the open file (`name` is left empty).
  bool Info(DirEntry* info, int32_t* err);
  // The platform's descriptor, for diagnostics.
  intptr_t NativeHandle() const { return m_fd; }

 private:
  explicit File(int fd) : m_fd(fd) {}
  // An open descriptor, or -1 with `err` set.
  static int OpenDescriptor(const char* path, uint32_t access, Create create, uint32_t hints, int32_t* err);
  int m_fd = -1;
};

// True for an existing regular file that can be opened for reading; false
// for a folder.
bool Exists(const char* path);
bool IsDirectory(const char* path);
bool Delete(const char* path, int32_t* err);
// Renames or moves; fails with kErrAlreadyExists when the target exists.
bool Rename(const char* from, const char* to, int32_t* err);
// Moves a file over another in one step: after it the target names either its
// old content or `from`'s, never nothing. A missing target is created.
// Folders are refused (kErrAccessDenied).
bool ReplaceFile(const char* from, const char* to, int32_t* err);
bool MakeDir(const char* path, int32_t* err);
// Makes a new folder of a unique name: `pattern` ends in "XXXXXX", which is
// replaced in place. False (pattern unchanged) when none could be made.
bool MakeTempFolder(std::string* pattern);
// Removes an empty folder.
bool RemoveDir(const char* path, int32_t* err);

struct DirEntry {
  std::string name;     // no folder part
  uint32_t attributes;  // kAttr* bits
  uint64_t size;
  int64_t writeTime;     // seconds since 1970 UTC
  int64_t creationTime;  // best available (status change time on Linux)
  int32_t writeTimeNs = 0;     // the sub-second part of writeTime, 0-999999999
  int32_t creationTimeNs = 0;  // the sub-second part of creationTime
};

// A listing of one folder, without "." and "..".
class DirList {
 public:
  // Null with `err` set when the folder does not exist.
  static DirList* Open(const char* path, int32_t* err);
  // False at the end (with `err` = kErrNoMoreFiles).
  bool Next(DirEntry* entry, int32_t* err);
  ~DirList() = default;

 private:
  std::vector<DirEntry> m_entries;
  size_t m_next = 0;
};

// Information about a file or folder; false with `err` when it does not exist.
bool Stat(const char* path, DirEntry* info, int32_t* err);
// The absolute, resolved path of a (possibly not yet existing) file.
std::string FullPath(const char* path);
// The path as found on disk (each element resolved case-insensitively), with
// '/' separators; elements that do not exist keep the case given.
std::string ResolvePath(const char* path);
// Drops the cached folder listings (for changes made by other programs).
void ForgetPathCache();
// How many folder listings the path cache has read from disk so far: a
// resolution with a cold cache reads one for every folder it walks unless
// the names, as given, are found on disk.
uint64_t PathCacheListingsRead();
// How many resolutions so far took names as given because the path cache
// held no listing of their folder (an open of an existing file with a cold
// cache does, once).
uint64_t PathCacheResolvedAsGiven();

// The program's working folder.
std::string CurrentDir();

}  // namespace os
