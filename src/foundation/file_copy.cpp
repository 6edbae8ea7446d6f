// File and directory-tree copies over the file hooks.
//
// A tree copy walks the source one level at a time; each level owns one
// listing (FileFindFirst to FileFindClose) and one work path, the source
// directory followed by '/' and the current entry's name. The destination of
// an entry is the destination root followed by the entry's path relative to
// the source root, composed in the DirectoryCopyTarget that every level gets
// by value. Both paths are measured before anything is written into them.
#include "foundation/file_copy.h"

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

namespace {

constexpr uint32_t kTreeCopyBuffer = 0x100000;
constexpr uint16_t kSourceMode = FILE_MODE_READ | FILE_MODE_SHARE_READ;  // 0x41
constexpr uint16_t kDestinationMode =
    FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS;  // 0x0F
constexpr uint32_t kAllEntries = 0xFFFFFFFFu;

// The directory followed by '/' (unless empty or already ending with one)
// in `work`; false when the directory is too long.
bool StartWorkPath(const char* directory, char* work, uint32_t* length) {
  uint32_t n = StrLength(directory);
  if (n >= kCopyPathMax) return false;
  MemCopy(work, directory, n);
  if (n && work[n - 1] != '/') work[n++] = '/';
  work[n] = 0;
  *length = n;
  return true;
}

// Splits a path of fewer than kCopyPathMax bytes at its last '/'.
void SplitLast(const char* path, char* parent, const char** name) {
  const char* slash = StrRChr(path, '/');
  if (!slash) {
    parent[0] = 0;
    *name = path;
    return;
  }
  uint32_t n = static_cast<uint32_t>(slash - path);
  MemCopy(parent, path, n);
  parent[n] = 0;
  *name = slash + 1;
}

// Entries that name the folder itself or its parent are never walked.
bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Appends the entry's name to the work path at `base`.
const char* AppendName(char* work, uint32_t base, const char* name) {
  uint32_t n = StrLength(name);
  if (base + n + 1 >= kCopyPathMax) return ERR_BUFFERTOOSMALL;
  MemCopy(work + base, name, n + 1);
  return nullptr;
}

// The destination of the work path: the destination root, a '/', and the
// work path relative to the source root.
const char* ComposeDestination(const char* work, DirectoryCopyTarget& target) {
  const char* relative = work + target.sourceRootLength;
  if (*relative == '/') ++relative;
  uint32_t at = target.destinationRootLength;
  const bool separator = at > 0 && target.destination[at - 1] != '/';
  const uint32_t n = StrLength(relative);
  if (at + (separator ? 1 : 0) + n >= kCopyPathMax) return ERR_BUFFERTOOSMALL;
  if (separator) target.destination[at++] = '/';
  MemCopy(target.destination + at, relative, n + 1);
  return nullptr;
}

// Creates a directory given by its full path; an existing one is reused.
void MakeDirAt(const char* path) {
  char parent[kCopyPathMax + 1];
  const char* name;
  SplitLast(path, parent, &name);
  FileMakeDir(parent, name);
}

const char* CopyBytes(CFile* in, CFile* out, uint32_t size, uint32_t bufferSize) {
  CPtrPool* heap = CMemAllocator::Get();
  uint8_t* buffer = static_cast<uint8_t*>(heap->Alloc(bufferSize));
  if (!buffer) return ERR_ALLOCFAIL;
  const char* err = nullptr;
  for (uint32_t remaining = size; remaining && !err;) {
    const uint32_t chunk = remaining < bufferSize ? remaining : bufferSize;
    err = in->Read(buffer, chunk, nullptr);
    if (!err) err = out->Write(buffer, chunk, nullptr);
    remaining -= chunk;
  }
  heap->Free(buffer);
  return err;
}

const char* CopyEntry(char* work, uint32_t base, const FileFindData& record, DirectoryCopyTarget& target,
                      bool recursive, uint32_t mask) {
  const char* name = record.name ? record.name : "";
  if (IsDotEntry(name)) return nullptr;
  const char* err = AppendName(work, base, name);
  if (err) return err;
  const bool isDirectory = (record.attributes & FILE_ATTR_DIRECTORY) != 0;
  if ((record.attributes & ~mask) == 0) {
    err = ComposeDestination(work, target);
    if (err) return err;
    if (isDirectory) {
      MakeDirAt(target.destination);
    } else {
      err = FileCopy(work, target.destination, kTreeCopyBuffer);
      if (err) return err;
    }
  }
  if (recursive && isDirectory) {
    if (target.depth >= kCopyDepthMax) return ERR_BUFFERTOOSMALL;
    DirectoryCopyTarget below = target;
    ++below.depth;
    return CopyDirectoryLevel(work, below, recursive, mask);
  }
  return nullptr;
}

const char* DeleteTreeAt(const char* directory, bool removeItself, bool recursive, uint32_t depth);

const char* DeleteEntry(char* work, uint32_t base, const FileFindData& record, uint32_t mask, uint32_t depth) {
  const char* name = record.name ? record.name : "";
  if (IsDotEntry(name)) return nullptr;
  const char* err = AppendName(work, base, name);
  if (err) return err;
  if ((record.attributes & ~mask) != 0) return nullptr;
  if (record.attributes & FILE_ATTR_DIRECTORY) {
    if (depth >= kCopyDepthMax) return ERR_BUFFERTOOSMALL;
    return DeleteTreeAt(work, true, true, depth + 1);
  }
  return FileDelete(work);
}

const char* DeleteTreeAt(const char* directory, bool removeItself, bool recursive, uint32_t depth) {
  if (!directory) return ERR_BADPARAMS;
  char work[kCopyPathMax + 1];
  uint32_t base;
  if (!StartWorkPath(directory, work, &base)) return ERR_BUFFERTOOSMALL;
  const uint32_t mask = recursive ? kAllEntries : ~uint32_t{FILE_ATTR_DIRECTORY};
  FileFindData record;
  const char* err = nullptr;
  if (!FileFindFirst(&record, directory)) {
    do {
      err = DeleteEntry(work, base, record, mask, depth);
    } while (!err && !FileFindNext(&record));
  }
  FileFindClose(&record);
  if (err || !removeItself) return err;
  char parent[kCopyPathMax + 1];
  const char* name;
  SplitLast(directory, parent, &name);
  return FileRemoveDir(parent, name);
}

}  // namespace

const char* FileCopy(const char* source, const char* destination, uint32_t bufferSize) {
  if (!source || !destination || bufferSize == 0) return ERR_BADPARAMS;
  const char* err = ERR_FILE;  // stays when no mount serves the path
  CFile* in = FileOpen(source, kSourceMode, &err);
  if (!in) return err;
  err = ERR_FILE;
  CFile* out = FileOpen(destination, kDestinationMode, &err);
  if (!out) {
    delete in;
    return err;
  }
  const uint32_t size = in->GetSize();
  err = size ? CopyBytes(in, out, size, size < bufferSize ? size : bufferSize) : nullptr;
  const char* flushErr = out->Flush();  // a lost write-back is a failed copy
  if (!err) err = flushErr;
  delete out;
  delete in;
  return err;
}

const char* CopyDirectoryTree(const char* source, const char* destination, bool recursive) {
  if (!source || !destination) return ERR_BADPARAMS;
  const uint32_t length = StrLength(destination);
  if (length >= kCopyPathMax) return ERR_BUFFERTOOSMALL;
  char parent[kCopyPathMax + 1];
  const char* name;
  SplitLast(destination, parent, &name);
  const char* err = FileMakeDir(parent, name);
  if (err) return err;
  DirectoryCopyTarget target;
  target.sourceRootLength = StrLength(source);
  MemCopy(target.destination, destination, length + 1);
  target.destinationRootLength = length;
  return CopyDirectoryLevel(source, target, recursive, recursive ? kAllEntries : ~uint32_t{FILE_ATTR_DIRECTORY});
}

const char* CopyDirectoryLevel(const char* directory, DirectoryCopyTarget target, bool recursive,
                               uint32_t mask) {
  if (!directory) return ERR_BADPARAMS;
  char work[kCopyPathMax + 1];
  uint32_t base;
  if (!StartWorkPath(directory, work, &base)) return ERR_BUFFERTOOSMALL;
  // The roots must describe this walk: the directory lies below the source
  // root, and the destination root fits its buffer.
  if (target.sourceRootLength > base || target.destinationRootLength >= kCopyPathMax) return ERR_BADPARAMS;
  FileFindData record;
  const char* err = nullptr;
  if (!FileFindFirst(&record, directory)) {
    do {
      err = CopyEntry(work, base, record, target, recursive, mask);
    } while (!err && !FileFindNext(&record));
  }
  FileFindClose(&record);
  return err;
}

const char* DeleteDirectoryTree(const char* directory, bool removeItself, bool recursive) {
  return DeleteTreeAt(directory, removeItself, recursive, 0);
}
