// Files and folders on POSIX.
//
// Every call resolves its path through the path cache (path_cache.h) and
// hands the resolved form to the system. Calls on existing things take the
// names in folders the cache has not listed as they are given (a load's
// names mostly have the case the disk has) and list those folders only when
// the system does not find that path. A call that fails with "not found" on
// a cached resolution resolves once more against the disk and retries, so
// changes made by other programs are seen where it matters; calls that
// create something resolve against the disk from the start. After this
// program creates, renames or deletes something, the affected folders are
// dropped from the cache.
//
// errno values become the classic operating-system codes of OsError, so the
// file service above can name them the way the game expects.
#include "os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "os/path_cache.h"

namespace os {

namespace {

using paths::Mode;
using paths::Resolved;

int32_t MapErrno(int e) {
  switch (e) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES: case EPERM: case EISDIR:
    case EBADF:  // our descriptors are valid: this is a read on a write-only file or the reverse
      return kErrAccessDenied;
    case EMFILE: case ENFILE: return kErrTooManyOpenFiles;
    case EROFS: return kErrWriteProtected;
    case EEXIST: return kErrAlreadyExists;
    case ENOSPC: case EDQUOT: return kErrDiskFull;
    case ENAMETOOLONG: return kErrFilenameTooLong;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case ENOMEM: return kErrNotEnoughMemory;
    case EBUSY: case ETXTBSY: return kErrSharing;
    default: return kErrGeneric;
  }
}

bool IsDirAt(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Code for a failure on a resolved path: "not found" becomes "path not found"
// when the folder that should hold the object is missing.
int32_t PathError(int e, const Resolved& r) {
  if (e == ENOENT && !IsDirAt(paths::ParentOf(r.abs).c_str())) return kErrPathNotFound;
  return MapErrno(e);
}

bool Fail(int32_t* err, int32_t code) {
  if (err) *err = code;
  return false;
}

bool Ok(int32_t* err) {
  if (err) *err = kErrNone;
  return true;
}

bool NotFound(int e) { return e == ENOENT || e == ENOTDIR; }

// Runs op (which answers 0 or an errno value) on the cached resolution of
// path, with the names of folders not listed yet taken as given; when those
// are not found, on the resolution through their listings; when that is not
// found either, resolves against the disk and, when that gives another path,
// runs op again.
template <class Op>
int WithPath(const char* path, Resolved* r, Op op) {
  int e = 0;
  if (!paths::Resolve(path, Mode::ExactFirst, r, &e)) return e;
  e = op(*r);
  if (!NotFound(e)) return e;
  if (r->asGiven) {
    Resolved listed;
    int e2 = 0;
    if (!paths::Resolve(path, Mode::Cached, &listed, &e2)) return e;
    if (listed.abs != r->abs) {
      std::swap(*r, listed);
      e = op(*r);
      if (!NotFound(e)) return e;
    }
  }
  Resolved fresh;
  int e2 = 0;
  if (!paths::Resolve(path, Mode::Validate, &fresh, &e2) || fresh.abs == r->abs) return e;
  *r = std::move(fresh);
  return op(*r);
}

// For calls that create: resolves against the disk first.
template <class Op>
int WithFreshPath(const char* path, Resolved* r, Op op) {
  int e = 0;
  if (!paths::Resolve(path, Mode::Validate, r, &e)) return e;
  return op(*r);
}

int OpenRetry(const char* path, int flags) {
  int fd;
  do fd = ::open(path, flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// What File::Open hands out: regular files and devices. A folder, a pipe or
// a socket is refused. Opening never waits: files are opened non-blocking
// (which regular files ignore) so that a pipe cannot stall the open, and a
// device gets blocking transfers back afterwards.
bool Openable(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode); }

bool CheckOpened(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !Openable(st)) return false;
  if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return true;
}

int OpenFlags(uint32_t access, Create create) {
  int flags = O_CLOEXEC | O_NONBLOCK;
  if ((access & kAccessRead) && (access & kAccessWrite)) flags |= O_RDWR;
  else if (access & kAccessWrite) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (create == Create::CreateNew) flags |= O_CREAT | O_EXCL;
  if (create == Create::CreateAlways) flags |= O_CREAT | O_TRUNC;
  return flags;
}

void FillEntry(const struct stat& st, std::string name, DirEntry* e) {
  e->name = std::move(name);
  uint32_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  if (!e->name.empty() && e->name[0] == '.') attr |= kAttrHidden;
  e->attributes = attr;
  e->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  e->writeTime = st.st_mtim.tv_sec;
  e->writeTimeNs = static_cast<int32_t>(st.st_mtim.tv_nsec);
  e->creationTime = st.st_ctim.tv_sec;
  e->creationTimeNs = static_cast<int32_t>(st.st_ctim.tv_nsec);
}

bool EmptyPath(const char* path, int32_t* err) {
  if (path && *path) return false;
  Fail(err, kErrPathNotFound);
  return true;
}

}  // namespace

int File::OpenDescriptor(const char* path, uint32_t access, Create create, uint32_t hints, int32_t* err) {
  if (EmptyPath(path, err)) return -1;
  int flags = OpenFlags(access, create);
  int fd = -1;
  auto op = [&](const Resolved& r) { fd = OpenRetry(r.Sys(), flags); return fd < 0 ? errno : 0; };
  // A load opens files one after another: the resolution's text keeps its
  // room from one open to the next instead of being allocated for each.
  thread_local Resolved r;
  int e = create == Create::OpenExisting ? WithPath(path, &r, op) : WithFreshPath(path, &r, op);
  if (e != 0) {
    Fail(err, (e == EEXIST && create == Create::CreateNew) ? kErrFileExists : PathError(e, r));
    return -1;
  }
  if (create != Create::OpenExisting) paths::ForgetFolder(paths::ParentOf(r.abs));
  if (!CheckOpened(fd)) {
    ::close(fd);
    Fail(err, kErrAccessDenied);
    return -1;
  }
  if (hints & kHintSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (hints & kHintRandom) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  Ok(err);
  return fd;
}

File* File::Open(const char* path, uint32_t access, Create create, uint32_t hints, int32_t* err) {
  const int fd = OpenDescriptor(path, access, create, hints, err);
  if (fd < 0) return nullptr;
  File* f = new (std::nothrow) File(fd);
  if (!f) {
    ::close(fd);
    Fail(err, kErrNotEnoughMemory);
    return nullptr;
  }
  return f;
}

bool File::OpenInto(File* out, const char* path, uint32_t access, Create create, uint32_t hints, int32_t* err) {
  out->m_fd = OpenDescriptor(path, access, create, hints, err);
  return out->m_fd >= 0;
}

File::~File() {
  if (m_fd >= 0) ::close(m_fd);
}

bool File::Read(void* buf, uint32_t count, uint32_t* done, int32_t* err) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::read(m_fd, static_cast<char*>(buf) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = total;
      return Fail(err, MapErrno(errno));
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return Ok(err);
}

bool File::Write(const void* buf, uint32_t count, uint32_t* done, int32_t* err) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::write(m_fd, static_cast<const char*>(buf) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done) *done = total;
      return Fail(err, n == 0 ? kErrDiskFull : MapErrno(errno));
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return Ok(err);
}

bool File::ReadAt(void* buf, uint64_t pos, uint32_t count, uint32_t* done, int32_t* err) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::pread(m_fd, static_cast<char*>(buf) + total, count - total,
                        static_cast<off_t>(pos + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = total;
      return Fail(err, MapErrno(errno));
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return Ok(err);
}

bool File::WriteAt(const void* buf, uint64_t pos, uint32_t count, uint32_t* done, int32_t* err) {
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = ::pwrite(m_fd, static_cast<const char*>(buf) + total, count - total,
                         static_cast<off_t>(pos + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done) *done = total;
      return Fail(err, n == 0 ? kErrDiskFull : MapErrno(errno));
    }
    total += static_cast<uint32_t>(n);
  }
  if (done) *done = total;
  return Ok(err);
}

bool File::Seek(int64_t offset, int whence, uint64_t* newPos, int32_t* err) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (whence < 0 || whence > 2) return Fail(err, kErrInvalidParameter);
  off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), kWhence[whence]);
  if (pos < 0) return Fail(err, errno == EINVAL ? kErrNegativeSeek : MapErrno(errno));
  if (newPos) *newPos = static_cast<uint64_t>(pos);
  return Ok(err);
}

bool File::Tell(uint64_t* pos, int32_t* err) { return Seek(0, 1, pos, err); }

bool File::Size(uint64_t* size, int32_t* err) {
  struct stat st;
  if (fstat(m_fd, &st) != 0) return Fail(err, MapErrno(errno));
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return Ok(err);
}

bool File::Truncate(int32_t* err) {
  off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
  if (pos < 0) return Fail(err, MapErrno(errno));
  int r;
  do r = ::ftruncate(m_fd, pos);
  while (r != 0 && errno == EINTR);
  return r == 0 ? Ok(err) : Fail(err, MapErrno(errno));
}

bool File::Flush(int32_t* err) {
  // EINVAL: the descriptor does not support syncing (a pipe, a device); its
  // data has nowhere further to go.
  if (::fdatasync(m_fd) != 0 && errno != EINVAL) return Fail(err, MapErrno(errno));
  return Ok(err);
}

bool File::Info(DirEntry* info, int32_t* err) {
  struct stat st;
  if (fstat(m_fd, &st) != 0) return Fail(err, MapErrno(errno));
  if (info) FillEntry(st, std::string(), info);
  return Ok(err);
}

bool Exists(const char* path) {
  if (!path || !*path) return false;
  bool isFile = false;
  Resolved r;
  int e = WithPath(path, &r, [&](const Resolved& p) {
    int fd = OpenRetry(p.Sys(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st;
    isFile = fstat(fd, &st) == 0 && Openable(st);
    ::close(fd);
    return 0;
  });
  return e == 0 && isFile;
}

bool IsDirectory(const char* path) {
  DirEntry info;
  return Stat(path ? path : "", &info, nullptr) && (info.attributes & kAttrDirectory);
}

bool Stat(const char* path, DirEntry* info, int32_t* err) {
  if (!path) return Fail(err, kErrPathNotFound);
  struct stat st;
  Resolved r;
  int e = WithPath(path, &r, [&](const Resolved& p) { return ::stat(p.Sys(), &st) == 0 ? 0 : errno; });
  if (e != 0) return Fail(err, PathError(e, r));
  if (info) FillEntry(st, paths::NameOf(r.abs), info);
  return Ok(err);
}

bool Delete(const char* path, int32_t* err) {
  if (EmptyPath(path, err)) return false;
  Resolved r;
  int e = WithPath(path, &r, [](const Resolved& p) { return ::unlink(p.Sys()) == 0 ? 0 : errno; });
  if (e != 0) return Fail(err, PathError(e, r));
  paths::ForgetFolder(paths::ParentOf(r.abs));
  return Ok(err);
}

bool MakeTempFolder(std::string* pattern) {
  std::string name = *pattern;
  if (!mkdtemp(name.data())) return false;
  *pattern = name;
  return true;
}

bool MakeDir(const char* path, int32_t* err) {
  if (EmptyPath(path, err)) return false;
  Resolved r;
  int e = WithFreshPath(path, &r, [](const Resolved& p) { return ::mkdir(p.Sys(), 0777) == 0 ? 0 : errno; });
  if (e != 0) return Fail(err, PathError(e, r));
  paths::ForgetFolder(paths::ParentOf(r.abs));
  return Ok(err);
}

bool RemoveDir(const char* path, int32_t* err) {
  if (EmptyPath(path, err)) return false;
  Resolved r;
  int e = WithPath(path, &r, [](const Resolved& p) { return ::rmdir(p.Sys()) == 0 ? 0 : errno; });
  // Some systems report a folder that is not empty with EEXIST.
  if (e == EEXIST) e = ENOTEMPTY;
  if (e != 0) return Fail(err, PathError(e, r));
  paths::ForgetTree(r.abs);
  paths::ForgetFolder(paths::ParentOf(r.abs));
  return Ok(err);
}

namespace {

// Renames without replacing: the system's no-replace rename; on file systems
// without it, a hard link then unlink for a file, or a check then a plain
// rename for a folder.
int RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  struct stat st;
  if (::lstat(from, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from, to) == 0) return ::unlink(from) == 0 ? 0 : errno;
    if (errno != EPERM && errno != ENOTSUP) return errno;
  }
  if (::lstat(to, &st) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

// The last element of a path as given (case kept).
std::string LastElement(const char* path) {
  std::string s(path);
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  size_t sep = s.find_last_of("/\\");
  return sep == std::string::npos ? s : s.substr(sep + 1);
}

}  // namespace

bool Rename(const char* from, const char* to, int32_t* err) {
  if (EmptyPath(from, err) || EmptyPath(to, err)) return false;
  Resolved src, dst;
  struct stat st;
  int e = WithPath(from, &src, [&](const Resolved& p) { return ::lstat(p.Sys(), &st) == 0 ? 0 : errno; });
  if (e != 0) return Fail(err, PathError(e, src));
  if (!paths::Resolve(to, Mode::Validate, &dst, &e)) return Fail(err, MapErrno(e));
  if (dst.abs == src.abs && dst.abs.size() > dst.baseLen) {
    // The target names the source itself: only the case of its name changes.
    std::string parent = paths::ParentOf(dst.abs);
    dst.abs = (parent == "/" ? parent : parent + "/") + LastElement(to);
    if (dst.abs == src.abs) return Ok(err);
  }
  e = RenameNoReplace(src.Sys(), dst.Sys());
  if (e == ENOTEMPTY) e = EEXIST;
  if (e != 0) return Fail(err, PathError(e, dst));
  paths::ForgetTree(src.abs);
  paths::ForgetFolder(paths::ParentOf(src.abs));
  paths::ForgetFolder(paths::ParentOf(dst.abs));
  return Ok(err);
}

bool ReplaceFile(const char* from, const char* to, int32_t* err) {
  if (EmptyPath(from, err) || EmptyPath(to, err)) return false;
  Resolved src, dst;
  struct stat st;
  int e = WithPath(from, &src, [&](const Resolved& p) { return ::lstat(p.Sys(), &st) == 0 ? 0 : errno; });
  if (e != 0) return Fail(err, PathError(e, src));
  if (S_ISDIR(st.st_mode)) return Fail(err, MapErrno(EISDIR));
  if (!paths::Resolve(to, Mode::Validate, &dst, &e)) return Fail(err, MapErrno(e));
  struct stat target;
  if (::lstat(dst.Sys(), &target) == 0 && S_ISDIR(target.st_mode)) return Fail(err, MapErrno(EISDIR));
  // rename(2) replaces the target atomically.
  if (::rename(src.Sys(), dst.Sys()) != 0) return Fail(err, PathError(errno, dst));
  paths::ForgetFolder(paths::ParentOf(src.abs));
  paths::ForgetFolder(paths::ParentOf(dst.abs));
  return Ok(err);
}

namespace {

bool NameLess(const DirEntry& a, const DirEntry& b) {
  size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    char x = a.name[i], y = b.name[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

// Entries are read at once and sorted by name ignoring case, so a listing
// comes out in the same order on every machine.
DirList* DirList::Open(const char* path, int32_t* err) {
  if (!path) return Fail(err, kErrPathNotFound), nullptr;
  DIR* d = nullptr;
  Resolved r;
  int e = WithPath(path, &r, [&](const Resolved& p) {
    d = ::opendir(p.Sys());
    return d ? 0 : errno;
  });
  // A missing folder is a missing path, whichever element is missing.
  if (e != 0) return Fail(err, e == ENOENT ? kErrPathNotFound : PathError(e, r)), nullptr;
  DirList* list = new (std::nothrow) DirList;
  if (!list) {
    ::closedir(d);
    return Fail(err, kErrNotEnoughMemory), nullptr;
  }
  while (dirent* de = ::readdir(d)) {
    std::string name(de->d_name);
    if (name == "." || name == "..") continue;
    struct stat st;
    // A dangling link is listed as itself; an entry gone meanwhile is skipped.
    if (::fstatat(dirfd(d), de->d_name, &st, 0) != 0 &&
        ::fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    DirEntry entry;
    FillEntry(st, std::move(name), &entry);
    list->m_entries.push_back(std::move(entry));
  }
  ::closedir(d);
  std::sort(list->m_entries.begin(), list->m_entries.end(), NameLess);
  Ok(err);
  return list;
}

bool DirList::Next(DirEntry* entry, int32_t* err) {
  if (m_next >= m_entries.size()) return Fail(err, kErrNoMoreFiles);
  if (entry) *entry = m_entries[m_next];
  ++m_next;
  return Ok(err);
}

std::string FullPath(const char* path) {
  Resolved r;
  int e = 0;
  if (!path || !paths::Resolve(path, Mode::Validate, &r, &e)) return path ? path : "";
  return r.abs;
}

std::string ResolvePath(const char* path) {
  Resolved r;
  int e = 0;
  if (!path || !paths::Resolve(path, Mode::Validate, &r, &e)) return path ? path : "";
  return r.Sys();
}

void ForgetPathCache() { paths::ForgetAll(); }

uint64_t PathCacheListingsRead() { return paths::ListingsRead(); }

uint64_t PathCacheResolvedAsGiven() { return paths::ResolvedAsGiven(); }

std::string CurrentDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace os
