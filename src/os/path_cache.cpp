#include "os/path_cache.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace os::paths {

namespace {

// Caches are emptied when they grow past this size (a game touches a few
// hundred folders at most; the bound only stops unbounded growth).
constexpr size_t kMaxFolders = 1024;
// A listing read less than this long after the folder's last change is not
// trusted when validating: a change within the same tick of the file system's
// clock would leave the change time as it was.
constexpr int64_t kRacyWindowNs = 2'000'000'000;

// Each byte with ASCII upper case folded to lower case, by table: every
// name listed and every element resolved passes each of its bytes through
// it, and a load costs less than the two compares and the branch.
struct FoldTable {
  uint8_t to[256];
  constexpr FoldTable() : to() {
    for (int c = 0; c < 256; ++c) to[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
};
constexpr FoldTable kFold;

// The fold table for the scan of a path: 0 for the bytes that end an element
// ('/', '\\' and the terminator), so one load both folds a byte and tells
// whether the element goes on.
struct ElementTable {
  uint8_t to[256];
  constexpr ElementTable() : to() {
    for (int c = 0; c < 256; ++c) to[c] = c == 0 || c == '/' || c == '\\' ? 0 : kFold.to[c];
  }
};
constexpr ElementTable kElement;

// Equal bytes, for the short names of a listing, without a library call:
// words of eight or four bytes, the last one overlapping the one before.
template <class Word>
bool SameWord(const char* a, const char* b) {
  Word x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}
bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (!SameWord<uint64_t>(a + i, b + i)) return false;
    return SameWord<uint64_t>(a + n - 8, b + n - 8);
  }
  if (n >= 4) return SameWord<uint32_t>(a, b) && SameWord<uint32_t>(a + n - 4, b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

uint8_t FoldAscii(char c) { return kFold.to[static_cast<uint8_t>(c)]; }

// FNV-1a over the ASCII-folded bytes: names equal ignoring case hash alike.
constexpr uint32_t kHashStart = 2166136261u;
constexpr uint32_t kHashFactor = 16777619u;
uint32_t HashStep(uint32_t h, char c) { return (h ^ FoldAscii(c)) * kHashFactor; }
uint32_t FoldedHash(std::string_view s) {
  uint32_t h = kHashStart;
  for (char c : s) h = HashStep(h, c);
  return h;
}

// Equal ignoring ASCII case (the sizes already equal).
bool FoldedEqualBytes(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

struct Folder;

// Bumped whenever a folder leaves the cache, so that the links between
// listings (below) never lead to a folder that is gone.
uint64_t g_generation = 1;

// A folder's listing: the names in one block of text, and an open-addressed
// table from the folded name's hash to the entries, so that listing a
// folder allocates a few blocks rather than some for every name. An entry
// of a subfolder remembers that folder's listing once a walk went there.
struct Folder {
  struct Entry {
    uint32_t hash = 0;
    uint32_t offset = 0;  // of the name in `text`
    uint32_t length = 0;
    bool alone = false;     // no other entry is equal to it ignoring case
    Folder* sub = nullptr;  // the listing of this entry as a folder, valid in `subGeneration`
    uint64_t subGeneration = 0;
  };
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t changedNs = 0;  // the folder's change time when it was listed
  int64_t listedNs = 0;   // wall-clock time just before the listing was read
  std::string text;
  std::string folded;  // `text` with ASCII upper case folded, at the same offsets
  std::vector<Entry> entries;
  std::vector<uint32_t> table;  // entry index + 1, 0 empty; a power of two long

  std::string_view Name(const Entry& e) const { return std::string_view(text.data() + e.offset, e.length); }

  void Clear() {
    text.clear();
    folded.clear();
    entries.clear();
    table.clear();
  }
  void Add(std::string_view name) {
    Entry e;
    e.offset = static_cast<uint32_t>(text.size());
    e.length = static_cast<uint32_t>(name.size());
    text.append(name);
    folded.resize(text.size());
    char* low = folded.data() + e.offset;
    uint32_t h = kHashStart;
    for (size_t i = 0; i < name.size(); ++i) {
      low[i] = static_cast<char>(FoldAscii(name[i]));
      h = (h ^ static_cast<uint8_t>(low[i])) * kHashFactor;
    }
    e.hash = h;
    entries.push_back(e);
  }
  void BuildTable() {
    size_t size = 8;
    while (size < 2 * entries.size()) size *= 2;
    table.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
      Entry& e = entries[i];
      size_t slot = e.hash & mask;
      // Every entry that folds alike was placed before it on the same run of
      // slots: both are marked as not alone.
      e.alone = true;
      for (; table[slot]; slot = (slot + 1) & mask) {
        Entry& other = entries[table[slot] - 1];
        if (other.hash == e.hash && other.length == e.length && FoldedEqualBytes(Name(other), Name(e)))
          other.alone = e.alone = false;
      }
      table[slot] = static_cast<uint32_t>(i + 1);
    }
  }

  // The entry named exactly `name`, else the smallest by bytes of those
  // equal to it ignoring ASCII case; null when none.
  Entry* Find(std::string_view name) {
    if (table.empty()) return nullptr;
    const uint32_t hash = FoldedHash(name);
    const size_t mask = table.size() - 1;
    Entry* best = nullptr;
    for (size_t slot = hash & mask; table[slot]; slot = (slot + 1) & mask) {
      Entry& e = entries[table[slot] - 1];
      if (e.hash != hash || e.length != name.size()) continue;
      const std::string_view entryName = Name(e);
      if (entryName == name) return &e;
      if (!FoldedEqualBytes(entryName, name)) continue;
      if (!best || entryName < Name(*best)) best = &e;
    }
    return best;
  }

  // The same, for a name already folded (`foldedName`) and hashed: the
  // folded forms are compared as bytes, and an entry alone in its case class
  // is the answer without comparing the exact names.
  Entry* FindFolded(std::string_view name, const char* foldedName, uint32_t hash) {
    if (table.empty()) return nullptr;
    const size_t mask = table.size() - 1;
    Entry* best = nullptr;
    for (size_t slot = hash & mask; table[slot]; slot = (slot + 1) & mask) {
      Entry& e = entries[table[slot] - 1];
      if (e.hash != hash || e.length != name.size()) continue;
      if (!SameBytes(folded.data() + e.offset, foldedName, name.size())) continue;
      if (e.alone) return &e;
      const std::string_view entryName = Name(e);
      if (SameBytes(entryName.data(), name.data(), name.size())) return &e;
      if (!best || entryName < Name(*best)) best = &e;
    }
    return best;
  }
};

// Folder paths hashed as text, so that a path held in a buffer is looked up
// without making a string of it.
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};

struct Cache {
  std::mutex mutex;
  // Nodes never move while kept.
  std::unordered_map<std::string, Folder, PathHash, std::equal_to<>> folders;
  // The working folder as last read, and the change count it was read at.
  std::string workingFolder;
  uint64_t workingFolderRead = 0;
  // Its listing, valid in `workingGeneration`.
  Folder* working = nullptr;
  uint64_t workingGeneration = 0;
  // The element being resolved, folded (used under the lock).
  char foldedElement[PATH_MAX];
};

// Counts this program's changes of its working folder (chdir and fchdir
// below); 0 is never a count a reading was taken at, so the first open reads
// the folder.
std::atomic<uint64_t> g_workingFolderChanges{1};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: usable until exit
  return *cache;
}

std::atomic<uint64_t> g_listingsRead{0};
std::atomic<uint64_t> g_resolvedAsGiven{0};

// The folder's entries straight from the system into the listing, through
// one buffer kept for every listing (the cache's lock is held).
bool ReadListing(const std::string& path, Folder* f, int* err) {
  g_listingsRead.fetch_add(1, std::memory_order_relaxed);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = errno;
    ::close(fd);
    return false;
  }
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->changedNs = Ns(st.st_mtim);
  f->listedNs = Ns(now);
  f->Clear();
  alignas(8) static char buffer[32768];
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Each record takes at least 24 bytes: room for all of them at once.
    f->text.reserve(f->text.size() + static_cast<size_t>(n));
    f->folded.reserve(f->folded.size() + static_cast<size_t>(n));
    f->entries.reserve(f->entries.size() + static_cast<size_t>(n) / 24);
    for (long at = 0; at < n;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2),
      // type (1), then the name and its terminating zero.
      uint16_t length;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const std::string_view name(buffer + at + 19);
      at += length;
      if (name == "." || name == "..") continue;
      f->Add(name);
    }
  }
  ::close(fd);
  f->BuildTable();
  return true;
}

// True when the cached listing still describes the folder on disk.
bool StillValid(const std::string& path, const Folder& f) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return st.st_dev == f.dev && st.st_ino == f.ino && Ns(st.st_mtim) == f.changedNs &&
         f.listedNs - f.changedNs > kRacyWindowNs;
}

void DropAllFolders(Cache& c) {
  c.folders.clear();
  ++g_generation;
}

// The listing of a folder, or null with *err when it cannot be listed.
Folder* GetFolder(Cache& c, const std::string& path, Mode mode, int* err) {
  auto it = c.folders.find(path);
  if (it != c.folders.end()) {
    if (mode == Mode::Cached || StillValid(path, it->second)) return &it->second;
    if (ReadListing(path, &it->second, err)) return &it->second;
    c.folders.erase(it);
    ++g_generation;
    return nullptr;
  }
  Folder f;
  if (!ReadListing(path, &f, err)) return nullptr;
  if (c.folders.size() >= kMaxFolders) DropAllFolders(c);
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
      c.working = nullptr;
      *err = errno;
      return false;
    }
    if (c.workingFolder != buf) c.working = nullptr;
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
  // Room for the working folder and the path, so appending never grows it.
  out->abs.reserve(c.workingFolder.size() + std::strlen(path) + 2);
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

// The listing of the folder abs[0, end) on a walk: through the link of the
// entry that named it when the cache is trusted and the link holds, else
// by its path (and the link is made).
Folder* WalkInto(Cache& c, std::string* abs, size_t end, Folder::Entry* from, Mode mode, int* err) {
  if (mode == Mode::Cached && from && from->sub && from->subGeneration == g_generation) return from->sub;
  std::string prefix;
  const std::string& path = end == abs->size() ? *abs : (prefix.assign(*abs, 0, end), prefix);
  // The entry is only written while its listing is still cached.
  const uint64_t generation = g_generation;
  Folder* f = GetFolder(c, path, mode, err);
  if (f && from && generation == g_generation) {
    from->sub = f;
    from->subGeneration = generation;
  }
  return f;
}

// Matches the elements of a normalised path against the disk, in place: a
// name matched ignoring ASCII case has the length of the one asked for.
void Walk(Cache& c, Mode mode, Resolved* r) {
  std::string& abs = r->abs;
  const size_t start = r->baseLen ? r->baseLen : 1;
  if (start >= abs.size()) return;
  // The folder the walk starts in; the working folder's listing is kept.
  Folder* folder = nullptr;
  int err = 0;
  const bool fromWorking = r->baseLen != 0;
  if (fromWorking && mode == Mode::Cached && c.working && c.workingGeneration == g_generation) {
    folder = c.working;
  } else {
    folder = WalkInto(c, &abs, start, nullptr, mode, &err);
    if (fromWorking && folder) {
      c.working = folder;
      c.workingGeneration = g_generation;
    }
  }
  size_t pos = start;
  while (pos < abs.size()) {
    if (abs[pos] == '/') ++pos;
    size_t end = abs.find('/', pos);
    if (end == std::string::npos) end = abs.size();
    Folder::Entry* found = folder ? folder->Find(std::string_view(abs).substr(pos, end - pos)) : nullptr;
    if (!found) {
      // Past a missing element nothing can match; an unreadable folder may
      // still hold readable folders below it.
      if (folder || err != EACCES) return;
      pos = end;
      if (pos < abs.size()) folder = WalkInto(c, &abs, end, nullptr, mode, &err);
      continue;
    }
    const std::string_view name = folder->Name(*found);
    std::memcpy(&abs[pos], name.data(), name.size());
    pos = end;
    if (pos < abs.size()) folder = WalkInto(c, &abs, end, found, mode, &err);
  }
}

bool ResolvePlainLocked(Cache& c, const char* path, Mode mode, Resolved* out, int* sysErr) {
  if (mode == Mode::ExactFirst) mode = Mode::Cached;
  out->asGiven = false;
  if (!Normalise(c, path, mode, out, sysErr)) {
    *out = Resolved();
    return false;
  }
  Walk(c, mode, out);
  return true;
}

bool IsSlash(char ch) { return ch == '/' || ch == '\\'; }
bool IsElementEnd(char ch) { return ch == 0 || IsSlash(ch); }

// The listing of a folder if the cache holds it, never read from disk.
Folder* CachedFolder(Cache& c, std::string_view absFolder) {
  if (c.folders.empty()) return nullptr;
  const auto it = c.folders.find(absFolder);
  return it == c.folders.end() ? nullptr : &it->second;
}

// The listing the next element of a one-pass walk is looked up in, at
// text[0, length): the working folder's or the link of the entry that named
// the folder when the cache is trusted, else by its path. In
// Mode::ExactFirst a folder is never listed: *unlisted tells that the cache
// has no listing of it.
Folder* NextFolder(Cache& c, char* text, size_t length, bool atWorking, Folder::Entry* from, Mode mode,
                   bool* unlisted, int* err) {
  *unlisted = false;
  const bool trusted = mode != Mode::Validate;
  if (trusted && atWorking && c.working && c.workingGeneration == g_generation) return c.working;
  if (trusted && from && from->sub && from->subGeneration == g_generation) return from->sub;
  Folder* folder;
  if (mode == Mode::ExactFirst) {
    folder = CachedFolder(c, std::string_view(text, length));
    *unlisted = folder == nullptr;
    if (folder && from) {
      from->sub = folder;
      from->subGeneration = g_generation;
    }
  } else {
    std::string folderPath(text, length);
    folder = WalkInto(c, &folderPath, length, from, mode, err);
  }
  if (atWorking && folder) {
    c.working = folder;
    c.workingGeneration = g_generation;
  }
  return folder;
}

// The same result as ResolvePlainLocked in one scan of the path: each
// element is copied into place with '\\' made '/', hashed ignoring case as
// it is copied when its folder's listing is at hand and looked up in it
// right away, so nothing is scanned twice and nothing is allocated once the
// listings are cached. A ".." element (it moves back up the walk) and a path
// that might not fit the system's limit take the plain way.
bool ResolveOnePass(Cache& c, const char* path, Mode mode, Resolved* out, int* sysErr) {
  std::string& abs = out->abs;
  out->asGiven = false;
  const bool absolute = IsSlash(path[0]);
  if (absolute) {
    abs.assign(1, '/');
    out->baseLen = 0;
  } else {
    if (!WorkingFolder(c, mode, &abs, sysErr)) {
      *out = Resolved();
      return false;
    }
    out->baseLen = abs.size();
  }
  const size_t start = abs.size();
  // Each element adds at most itself and one '/': below the limit, the
  // result is too.
  const size_t room = start + std::strlen(path) + 1;
  if (room >= PATH_MAX) return ResolvePlainLocked(c, path, mode, out, sysErr);
  abs.resize(room);
  char* const text = abs.data();
  size_t length = start;  // of the path resolved so far

  // The listing of the folder the next element lies in, once needed; the
  // entry that named that folder, for the link to its listing.
  Folder* folder = nullptr;
  bool folderKnown = false;
  bool unlisted = false;  // the folder has no listing in the cache (Mode::ExactFirst)
  Folder::Entry* from = nullptr;
  bool matching = true;  // false once an element was not found
  int err = 0;

  const char* p = path;
  for (;;) {
    while (IsSlash(*p)) ++p;
    if (!*p) break;
    if (p[0] == '.' && IsElementEnd(p[1])) {
      ++p;
      continue;
    }
    if (p[0] == '.' && p[1] == '.' && IsElementEnd(p[2])) return ResolvePlainLocked(c, path, mode, out, sysErr);
    // The listing the element is looked up in, known before it is read:
    // without one the element is only copied.
    if (matching && !folderKnown) {
      const bool atWorking = length == start && !absolute;
      folder = NextFolder(c, text, length, atWorking, length == start ? nullptr : from, mode, &unlisted, &err);
      folderKnown = true;
    }
    const bool lookUp = matching && folder;
    const size_t at = length == 1 ? 1 : length + 1;
    text[length] = '/';  // overwritten by the element when the path is "/"
    char* o = text + at;
    char* f = c.foldedElement;
    const char* const element = p;
    // Copied up to the next separator or the end, and folded and hashed
    // when it is to be looked up.
    uint32_t hash = kHashStart;
    if (lookUp) {
      for (uint8_t low; (low = kElement.to[static_cast<uint8_t>(*p)]) != 0; ++p) {
        *o++ = *p;
        *f++ = static_cast<char>(low);
        hash = (hash ^ low) * kHashFactor;
      }
    } else {
      for (; !IsElementEnd(*p); ++p) *o++ = *p;
    }
    const size_t size = static_cast<size_t>(p - element);
    if (matching) {
      Folder::Entry* found =
          lookUp ? folder->FindFolded(std::string_view(text + at, size), c.foldedElement, hash) : nullptr;
      if (found) {
        std::memcpy(text + at, folder->Name(*found).data(), size);
        from = found;
        folderKnown = false;
      } else if (!folder && (unlisted || err == EACCES)) {
        // Kept as given. Below an unlisted folder the next one may be
        // listed; an unreadable folder may still hold readable folders: the
        // next one is looked up by its path.
        out->asGiven |= unlisted;
        from = nullptr;
        folderKnown = false;
      } else {
        matching = false;  // past a missing element nothing can match
      }
    }
    length = at + size;
  }
  abs.resize(length);
  // Counted under the lock: a plain load and store, no locked add.
  if (out->asGiven)
    g_resolvedAsGiven.store(g_resolvedAsGiven.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return true;
}

}  // namespace

const char* Resolved::Sys() const {
  if (baseLen == 0) return abs.c_str();
  if (abs.size() <= baseLen) return ".";
  return abs.c_str() + (baseLen == 1 ? 1 : baseLen + 1);
}

bool ResolvePlain(const char* path, Mode mode, Resolved* out, int* sysErr) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return ResolvePlainLocked(c, path, mode, out, sysErr);
}

bool Resolve(const char* path, Mode mode, Resolved* out, int* sysErr) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return ResolveOnePass(c, path, mode, out, sysErr);
}

void ForgetFolder(const std::string& absFolder) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.folders.erase(absFolder)) ++g_generation;
}

void ForgetTree(const std::string& absPath) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  std::string below = absPath == "/" ? absPath : absPath + "/";
  for (auto it = c.folders.begin(); it != c.folders.end();) {
    bool inside = it->first == absPath || it->first.compare(0, below.size(), below) == 0;
    it = inside ? c.folders.erase(it) : std::next(it);
  }
  ++g_generation;
}

void ForgetAll() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lock(c.mutex);
  DropAllFolders(c);
  c.workingFolderRead = 0;
  c.working = nullptr;
}

uint64_t ListingsRead() { return g_listingsRead.load(std::memory_order_relaxed); }

uint64_t ResolvedAsGiven() { return g_resolvedAsGiven.load(std::memory_order_relaxed); }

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
