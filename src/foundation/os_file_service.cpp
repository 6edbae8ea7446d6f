// The operating-system file service over the os layer.
//
// The service keeps no state: every operation checks its path (relative,
// bounded, no drive letter, no "..") and calls the os layer, which resolves
// the path case-insensitively and reports failures as classic system codes.
// One table turns those codes into error names; each operation supplies the
// name for codes the table does not know. A listing keeps an os::DirList in
// the find record's handle word and the current entry in its data word.
#include "foundation/os_file_service.h"

#include <cstring>
#include <new>

#include "foundation/crit_sec.h"
#include "foundation/mem_str.h"
#include "os/file.h"
#include "os/time.h"

namespace {

const char* MapOsError(int32_t code, const char* fallback) {
  switch (code) {
    case os::kErrNone: return nullptr;
    case os::kErrFileNotFound: return ERR_FILENOTFOUND;
    case os::kErrPathNotFound: return ERR_PATHNOTFOUND;
    case os::kErrTooManyOpenFiles: return ERR_TOOMANYOPENFILES;
    case os::kErrAccessDenied: return ERR_ACCESSDENIED;
    case os::kErrVolumeNotFound: return ERR_VOLUMENOTFOUND;
    case os::kErrNoMoreFiles: return ERR_NOMOREFILES;
    case os::kErrWriteProtected: return ERR_WRITEPROTECTED;
    case os::kErrNotReady: return ERR_NOTREADY;
    case os::kErrBadVolume: return ERR_BADVOLUME;
    case os::kErrSharing: return ERR_SHARING;
    case os::kErrFileExists: return ERR_FILEEXIST;
    case os::kErrDiskFull: return ERR_DISKFULL;
    case os::kErrNegativeSeek: return ERR_SEEKFAIL;
    case os::kErrAlreadyExists: return ERR_ALREADYEXISTS;
    default: return fallback;
  }
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Paths from data, scripts, saves and players stay inside the game's folders:
// no absolute path, no drive letter, no ".." element. Null when the path is
// acceptable.
const char* CheckPath(const char* path) {
  if (!path) return ERR_BADPARAMS;
  if (IsSeparator(path[0])) return ERR_ACCESSDENIED;
  if (path[0] != 0 && path[1] == ':') return ERR_ACCESSDENIED;
  const size_t length = std::strlen(path);
  // A ".." element needs two dots in a row: only the dots are looked at
  // (most paths have one, before the extension).
  const char* const end = path + length;
  for (const char* dot = path; (dot = static_cast<const char*>(std::memchr(dot, '.', end - dot))) != nullptr;) {
    if (dot[1] != '.') {
      dot += 1;
      continue;
    }
    const bool startsElement = dot == path || IsSeparator(dot[-1]);
    const bool endsElement = dot[2] == 0 || IsSeparator(dot[2]);
    if (startsElement && endsElement) return ERR_ACCESSDENIED;
    dot += 2;
  }
  if (length >= kOsPathMax) return ERR_PATHNOTFOUND;
  return nullptr;
}

// A file of the operating system around an os::File.
class COsFile : public CFile {
 public:
  explicit COsFile(uint16_t mode) { m_openMode = mode; }
  ~COsFile() override = default;

  // Opens the system file; the object is made first, so that a failed
  // allocation never leaves a file open.
  bool Open(const char* path, uint32_t access, os::Create create, uint32_t hints, int32_t* err) {
    m_open = os::File::OpenInto(&m_file, path, access, create, hints, err) ? 1 : 0;
    return m_open != 0;
  }

  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    uint32_t done = 0;
    int32_t err = os::kErrNone;
    bool ok = m_file.Read(buffer, count, &done, &err);
    if (countOut) *countOut = done;
    if (!ok) return MapOsError(err, ERR_READFAIL);
    return done < count ? ERR_EOF : nullptr;
  }

  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    uint32_t done = 0;
    int32_t err = os::kErrNone;
    bool ok = m_file.Write(buffer, count, &done, &err);
    if (countOut) *countOut = done;
    return ok ? nullptr : MapOsError(err, ERR_WRITEFAIL);
  }

  // The seek and the transfer happen under the memory lock, so no other
  // positioned access to this file comes between them.
  const char* ReadAt(void* buffer, uint32_t position, uint32_t count, uint32_t* countOut) override {
    CritSecGuard lock(MemoryLock());
    const char* err = Seek(static_cast<int32_t>(position), FILE_SEEK_SET);
    return err ? err : Read(buffer, count, countOut);
  }

  const char* WriteAt(const void* buffer, uint32_t position, uint32_t count,
                      uint32_t* countOut) override {
    CritSecGuard lock(MemoryLock());
    const char* err = Seek(static_cast<int32_t>(position), FILE_SEEK_SET);
    return err ? err : Write(buffer, count, countOut);
  }

  // A position below the start fails ("SEEKFAIL"); modes other than the
  // three fail as well.
  const char* Seek(int32_t offset, uint16_t mode) override {
    int32_t err = os::kErrNone;
    return m_file.Seek(offset, mode, nullptr, &err) ? nullptr : MapOsError(err, ERR_SEEKFAIL);
  }

  uint32_t GetSize() override {
    uint64_t size = 0;
    return m_file.Size(&size, nullptr) ? static_cast<uint32_t>(size) : 0;
  }

  uint32_t Tell() override {
    uint64_t pos = 0;
    return m_file.Tell(&pos, nullptr) ? static_cast<uint32_t>(pos) : 0;
  }

  const char* Flush() override {
    int32_t err = os::kErrNone;
    return m_file.Flush(&err) ? nullptr : MapOsError(err, ERR_FLUSHFAIL);
  }

  const char* Truncate() override {
    int32_t err = os::kErrNone;
    return m_file.Truncate(&err) ? nullptr : MapOsError(err, ERR_TRUNCFAIL);
  }

  const char* GetProperty(uint32_t id, uintptr_t* valueOut, uintptr_t) override {
    if (id != FILE_PROP_OSHANDLE) return ERR_UNKNOWNPID;
    if (!valueOut) return ERR_BADPARAMS;
    *valueOut = static_cast<uintptr_t>(m_file.NativeHandle());
    return nullptr;
  }

  const char* SetProperty(uint32_t, uintptr_t, uintptr_t) override { return ERR_UNKNOWNPID; }

 private:
  os::File m_file;
};

// dirPath, a '\' unless it is empty or ends with one, and name, into a
// kOsPathMax buffer. Errors: "BADPARAMS" (null argument, name with '\' or
// ':'), "PATHNOTFOUND" (too long), or the path check's.
const char* JoinDirName(const char* dirPath, const char* name, char (&out)[kOsPathMax]) {
  if (!dirPath || !name || StrChr(name, '\\') || StrChr(name, ':')) return ERR_BADPARAMS;
  uint32_t dirLength = StrLength(dirPath);
  bool separator = dirLength > 0 && dirPath[dirLength - 1] != '\\';
  if (dirLength + (separator ? 1 : 0) + StrLength(name) >= kOsPathMax) return ERR_PATHNOTFOUND;
  StrCopy(out, dirPath);
  if (separator) StrAppend(out, "\\");
  StrAppend(out, name);
  return CheckPath(out);
}

// The listing state kept in a find record.
os::DirList* ListOf(const FileFindData* r) { return reinterpret_cast<os::DirList*>(r->handle); }
os::DirEntry* EntryOf(const FileFindData* r) { return reinterpret_cast<os::DirEntry*>(r->data); }

// Attribute bits a listing reports: read-only, hidden, system, directory,
// archive, normal, temporary, compressed.
constexpr uint32_t kListedAttributes = 0x9B7;

void ShowEntry(FileFindData* record) {
  const os::DirEntry* e = EntryOf(record);
  record->attributes = e->attributes & kListedAttributes;
  record->name = e->name.c_str();
}

void ClearRecord(FileFindData* record) {
  record->service = nullptr;
  record->handle = 0;
  record->data = 0;
  record->attributes = 0;
  record->name = nullptr;
}

}  // namespace

CFile* COsFileService::Open(const char* path, uint16_t mode, const char** errorOut) {
  const char* localErr = nullptr;
  const char*& err = errorOut ? *errorOut : localErr;
  err = CheckPath(path);
  if (err) return nullptr;
  uint32_t access = 0, hints = 0;
  if (mode & FILE_MODE_READ) access |= os::kAccessRead;
  if (mode & FILE_MODE_WRITE) access |= os::kAccessWrite;
  if (mode & FILE_MODE_SEQUENTIAL) hints |= os::kHintSequential;
  if (mode & FILE_MODE_RANDOM) hints |= os::kHintRandom;
  os::Create create = os::Create::OpenExisting;
  if (mode & FILE_MODE_CREATE) create = (mode & FILE_MODE_ALWAYS) ? os::Create::CreateAlways : os::Create::CreateNew;
  COsFile* result = new (std::nothrow) COsFile(mode);
  if (!result) {
    err = ERR_NOTENOUGHMEM;
    return nullptr;
  }
  int32_t code = os::kErrNone;
  if (!result->Open(path, access, create, hints, &code)) {
    delete result;
    err = MapOsError(code, ERR_OPENFAIL);
    return nullptr;
  }
  return result;
}

bool COsFileService::Exists(const char* path) { return !CheckPath(path) && os::Exists(path); }

const char* COsFileService::Delete(const char* path) {
  if (const char* err = CheckPath(path)) return err;
  int32_t code = os::kErrNone;
  return os::Delete(path, &code) ? nullptr : MapOsError(code, ERR_FILE);
}

const char* COsFileService::Rename(const char* oldPath, const char* newPath) {
  if (const char* err = CheckPath(oldPath)) return err;
  if (const char* err = CheckPath(newPath)) return err;
  int32_t code = os::kErrNone;
  return os::Rename(oldPath, newPath, &code) ? nullptr : MapOsError(code, ERR_FILE);
}

const char* COsFileService::Replace(const char* oldPath, const char* newPath) {
  if (const char* err = CheckPath(oldPath)) return err;
  if (const char* err = CheckPath(newPath)) return err;
  int32_t code = os::kErrNone;
  return os::ReplaceFile(oldPath, newPath, &code) ? nullptr : MapOsError(code, ERR_FILE);
}

const char* COsFileService::MakeDir(const char* dirPath, const char* name) {
  char full[kOsPathMax];
  if (const char* err = JoinDirName(dirPath, name, full)) return err;
  int32_t code = os::kErrNone;
  return os::MakeDir(full, &code) ? nullptr : MapOsError(code, ERR_FILE);
}

const char* COsFileService::RemoveDir(const char* dirPath, const char* name) {
  char full[kOsPathMax];
  if (const char* err = JoinDirName(dirPath, name, full)) return err;
  int32_t code = os::kErrNone;
  return os::RemoveDir(full, &code) ? nullptr : MapOsError(code, ERR_FILE);
}

const char* COsFileService::FindFirst(FileFindData* record, const char* dirPath) {
  if (!record || !dirPath) return ERR_BADPARAMS;
  ClearRecord(record);
  if (const char* err = CheckPath(dirPath)) return err;
  int32_t code = os::kErrNone;
  os::DirList* list = os::DirList::Open(dirPath, &code);
  if (!list) return MapOsError(code, ERR_FILE);
  os::DirEntry* entry = new (std::nothrow) os::DirEntry();
  if (!entry) {
    delete list;
    return ERR_NOTENOUGHMEM;
  }
  record->service = this;
  record->handle = reinterpret_cast<uintptr_t>(list);
  record->data = reinterpret_cast<uintptr_t>(entry);
  return FindNext(record);
}

const char* COsFileService::FindNext(FileFindData* record) {
  if (!record || !record->data) return ERR_BADPARAMS;
  int32_t code = os::kErrNone;
  if (!ListOf(record)->Next(EntryOf(record), &code)) return MapOsError(code, ERR_FILE);
  ShowEntry(record);
  return nullptr;
}

const char* COsFileService::FindClose(FileFindData* record) {
  if (!record || !record->data) return ERR_BADPARAMS;
  delete ListOf(record);
  delete EntryOf(record);
  ClearRecord(record);
  return nullptr;
}

namespace {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

const char* FullPathInfo(const char* path, char* output) {
  std::string full = os::FullPath(path);
  const uint32_t kBuffer = 256;
  if (full.size() + 1 > kBuffer) return ERR_UNKNOWN;
  std::memcpy(output, full.c_str(), full.size() + 1);
  return nullptr;
}

const char* CreationTimeInfo(const char* path, void* output) {
  int32_t code = os::kErrNone;
  os::File* file = os::File::Open(path, os::kAccessRead, os::Create::OpenExisting, 0, &code);
  if (!file) return ERR_NOTFOUND;
  os::DirEntry info;
  bool ok = file->Info(&info, &code);
  delete file;
  if (!ok || info.creationTime < -11644473600) return ERR_UNKNOWN;
  uint64_t fileTime = static_cast<uint64_t>(info.creationTime) * 10000000ull + kFileTimeUnixEpoch +
                      static_cast<uint64_t>(info.creationTimeNs) / 100;
  std::memcpy(output, &fileTime, sizeof fileTime);
  return nullptr;
}

}  // namespace

const char* COsFileService::GetInfo(const char* path, uint32_t id, void* output) {
  if (const char* err = CheckPath(path)) return err;
  if (!output) return ERR_BADPARAMS;
  switch (id) {
    case FILE_INFO_FULLPATH: return FullPathInfo(path, static_cast<char*>(output));
    case FILE_INFO_CREATIONTIME: return CreationTimeInfo(path, output);
    default: return ERR_NOTIMPL;
  }
}

const char* MountWin32FileService() {
  // The service lives under the empty prefix, a static text.
  static const char kPrefix[] = "";
  COsFileService* service = new (std::nothrow) COsFileService;
  if (!service) return ERR_ALLOCFAIL;
  const char* err = FileMount(kPrefix, service, 0);
  if (err) delete service;
  return err;
}

void UnmountWin32FileService() { delete FileUnmount(""); }

const char* GetFileWriteTime(const char* path, SystemTime* timeOut) {
  os::DirEntry info;
  int32_t code = os::kErrNone;
  if (!path || !timeOut || !os::Stat(path, &info, &code)) return ERR_UNKNOWN;
  if (info.writeTime == 0 && info.writeTimeNs == 0) return ERR_UNKNOWN;
  os::LocalTime local;
  if (!os::ToLocalTime(info.writeTime, info.writeTimeNs / 1000000, &local)) return ERR_UNKNOWN;
  if (local.year < 1601 || local.year > 30827) return ERR_UNKNOWN;  // outside the record's range
  timeOut->year = static_cast<uint16_t>(local.year);
  timeOut->month = static_cast<uint16_t>(local.month);
  timeOut->dayOfWeek = static_cast<uint16_t>(local.dayOfWeek);
  timeOut->day = static_cast<uint16_t>(local.day);
  timeOut->hour = static_cast<uint16_t>(local.hour);
  timeOut->minute = static_cast<uint16_t>(local.minute);
  timeOut->second = static_cast<uint16_t>(local.second);
  timeOut->millisecond = static_cast<uint16_t>(local.millisecond);
  return nullptr;
}
