#include "os/path_cache.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace os::paths {

namespace {

// Caches are emptied when they grow past these sizes (a game touches a few
// hundred folders at most; the bounds only stop unbounded growth).
constexpr size_t kMaxFolders = 1024;
constexpr size_t kMaxResolutions = 16384;
// A listing read less than this long after the folder's last change is not
// trusted when validating: a change within the same tick of the file system's
// clock would leave the change time as it was.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

struct Folder {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t changedNs = 0;  // the folder's change time when it was listed
  int64_t listedNs = 0;   // wall-clock time just before the listing was read
  // Folded name -> the names on disk with that folding, sorted by bytes.
  std::unordered_map<std::string, std::vector<std::string>> names;

  const std::string* Find(const std::string& name) const {
    auto it = names.find(Fold(name));
    if (it == names.end()) return nullptr;
    for (const std::string& n : it->second)
      if (n == name) return &n;
    return &it->second.front();
  }
};

struct Cache {
  std::mutex mutex;
  std::unordered_map<std::string, Folder> folders;
  std::unordered_map<std::string, Resolved> resolutions;
  // The working folder as last read, and the change count it was read at.
  std::string workingFolder;
  uint64_t workingFolderRead = 0;
};

// Counts this program's changes of its working folder (chdir and fchdir
// below); 0 is never a count a reading was taken at, so the first open reads
// the folder.
std::atomic<uint64_t> g_workingFolderChanges{1};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: usable until exit
  return *cache;
}

bool ReadListing(const std::string& path, Folder* f, int* err) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  DIR* d = opendir(path.c_str());
  if (!d) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (fstat(dirfd(d), &st) != 0) {
    *err = errno;
    closedir(d);
    return false;
  }
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->changedNs = Ns(st.st_mtim);
  f->listedNs = Ns(now);
  f->names.clear();
  while (dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    f->names[Fold(n)].emplace_back(n);
  }
  closedir(d);
  for (auto& [key, list] : f->names) std::sort(list.begin(), list.end());
  return true;
}

// True when the cached listing still describes the folder on disk.
bool StillValid(const std::string& path, const Folder& f) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return st.st_dev == f.dev && st.st_ino == f.ino && Ns(st.st_mtim) == f.changedNs &&
         f.listedNs - f.changedNs > kRacyWindowNs;
}

// The listing of a folder, or null with *err when it cannot be listed.
const Folder* GetFolder(Cache& c, const std::string& path, Mode mode, int* err) {
  auto it = c.folders.find(path);
  if (it != c.folders.end()) {
    if (mode == Mode::Cached || StillValid(path, it->second)) return &it->second;
    if (ReadListing(path, &it->second, err)) return &it->second;
    c.folders.erase(it);
    return nullptr;
  }
  Folder f;
  if (!ReadListing(path, &f, err)) return nullptr;
  return &c.folders.emplace(path, std::move(f)).first->second;
}

void Append(std::string* abs, std::string_view name) {
  if (abs->size() != 1) abs->push_back('/');
  abs->append(name);
}

void Pop(std::string* abs) {
  const size_t slash = abs->rfind('/');
  if (slash == std::string::npos) {
    abs->clear();  // nothing left to go up from
    return;
  }
  abs->resize(slash == 0 ? 1 : slash);
}

// The working folder. Only a chdir of this process moves it, and every one
// passes through the wrappers below, so the folder is read from the system
// once per change instead of at every open; a validating resolution reads
// it again (the folder itself may have been renamed from outside).
bool WorkingFolder(Cache& c, Mode mode, std::string* out, int* err) {
  const uint64_t changes = g_workingFolderChanges.load(std::memory_order_acquire);
  if (mode == Mode::Validate || c.workingFolderRead != changes) {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) {
      c.workingFolderRead = 0;
      *err = errno;
      return false;
    }
    c.workingFolder.assign(buf);
    c.workingFolderRead = changes;
  }
  out->assign(c.workingFolder);
  return true;
}

// The absolute form of a path with separators unified and "." and ".."
// applied as text, not yet matched against the disk.
bool Normalise(Cache& c, const char* path, Mode mode, Resolved* out, int* err) {
  out->abs.clear();
  out->baseLen = 0;
  if (path[0] == '/' || path[0] == '\\') {
    out->abs.assign(1, '/');
  } else {
    if (!WorkingFolder(c, mode, &out->abs, err)) return false;
    out->baseLen = out->abs.size();
  }
  const char* p = path;
  while (*p) {
    const char* start = p;
    while (*p && *p != '/' && *p != '\\') ++p;
    std::string_view element(start, static_cast<size_t>(p - start));
    if (*p) ++p;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      Pop(&out->abs);
      if (out->abs.size() < out->baseLen) out->baseLen = 0;  // left the working folder
      continue;
    }
    Append(&out->abs, element);
  }
  if (out->abs.size() >= PATH_MAX) {
    *err = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Matches the elements of a normalised path against the disk.
void Walk(Cache& c, const Resolved& given, Mode mode, Resolved* out) {
  size_t start = given.baseLen ? given.baseLen : 1;
  out->baseLen = given.baseLen;
  out->abs.assign(given.abs, 0, start);
  bool resolving = true;
  size_t pos = start;
  while (pos < given.abs.size()) {
    if (given.abs[pos] == '/') ++pos;
    size_t end = given.abs.find('/', pos);
    if (end == std::string::npos) end = given.abs.size();
    std::string element = given.abs.substr(pos, end - pos);
    pos = end;
    if (resolving) {
      int err = 0;
      const Folder* f = GetFolder(c, out->abs, mode, &err);
      const std::string* found = f ? f->Find(element) : nullptr;
      if (found) {
        Append(&out->abs, *found);
        continue;
      }
      // Past a missing element nothing can match; an unreadable folder may
      // still hold readable folders below it.
      if (f || err != EACCES) resolving = false;
    }
    Append(&out->abs, element);
  }
}

}  // namespace

const char* Resolved::Sys() const {
  if (baseLen == 0) return abs.c_str();
  if (abs.size() <= baseLen) return ".";
  return abs.c_str() + (baseLen == 1 ? 1 : baseLen + 1);
}

bool Resolve(const char* path, Mode mode, Resolved* out, int* sysErr) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Normalised straight into *out, so that a cached answer is copied into
  // the buffer the working folder was copied into (no allocation).
  if (!Normalise(c, path, mode, out, sysErr)) {
    *out = Resolved();
    return false;
  }
  if (mode == Mode::Cached) {
    auto it = c.resolutions.find(out->abs);
    if (it != c.resolutions.end()) {
      out->abs.assign(it->second.abs);
      out->baseLen = it->second.baseLen;
      return true;
    }
  }
  const Resolved given = *out;
  if (c.folders.size() > kMaxFolders) c.folders.clear();
  if (c.resolutions.size() > kMaxResolutions) c.resolutions.clear();
  Walk(c, given, mode, out);
  c.resolutions[given.abs] = *out;
  return true;
}

void ForgetFolder(const std::string& absFolder) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.folders.erase(absFolder);
  c.resolutions.clear();
}

void ForgetTree(const std::string& absPath) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::string below = absPath == "/" ? absPath : absPath + "/";
  for (auto it = c.folders.begin(); it != c.folders.end();) {
    bool inside = it->first == absPath || it->first.compare(0, below.size(), below) == 0;
    it = inside ? c.folders.erase(it) : std::next(it);
  }
  c.resolutions.clear();
}

void ForgetAll() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.folders.clear();
  c.resolutions.clear();
  c.workingFolderRead = 0;
}

std::string ParentOf(const std::string& absPath) {
  std::string parent = absPath;
  Pop(&parent);
  return parent;
}

std::string NameOf(const std::string& absPath) {
  size_t slash = absPath.rfind('/');
  return slash == std::string::npos ? absPath : absPath.substr(slash + 1);
}

}  // namespace os::paths

// This process's changes of working folder. Defined here, they take the
// place of the C library's for the whole program, the C++ library's
// std::filesystem::current_path included, and count each change before
// passing the call to the kernel.
extern "C" int chdir(const char* path) {
  const long result = syscall(SYS_chdir, path);
  os::paths::g_workingFolderChanges.fetch_add(1, std::memory_order_acq_rel);
  return static_cast<int>(result);
}

extern "C" int fchdir(int fd) {
  const long result = syscall(SYS_fchdir, fd);
  os::paths::g_workingFolderChanges.fetch_add(1, std::memory_order_acq_rel);
  return static_cast<int>(result);
}
