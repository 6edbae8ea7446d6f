// Copying a file, copying a directory tree and deleting a directory tree
// through the global file hooks, so that they work on whatever services the
// paths are mounted on (folders of the system, block-file directories, or a
// mix of them).
//
// Paths use '/' and directory paths are given without a trailing '/'. Every
// path built (source or destination) holds at most kCopyPathMax - 1 bytes;
// one that would be longer gives "BUFFERTOOSMALL". Results are error names,
// null on success; the errors of the file hooks and file objects come back
// unchanged. A failed copy or delete leaves what was done before the error in
// place. Main thread only.
#pragma once

#include <cstdint>

// Size of a path buffer (per walk level); paths hold at most 1022 bytes.
constexpr uint32_t kCopyPathMax = 1023;
// Directory levels a copy or delete walks below its root at most; a deeper
// tree (a damaged pack can nest directories without end) fails with
// "BUFFERTOOSMALL" instead of exhausting the stack.
constexpr uint32_t kCopyDepthMax = 64;

// Destination of a tree copy, handed by value to every level so that each
// composes its destination paths from the same two roots.
struct DirectoryCopyTarget {
  uint32_t sourceRootLength;       // the source directory path's length as given
  char destination[1024];          // starts with the destination directory path
  uint32_t destinationRootLength;  // that path's length
  uint32_t depth = 0;              // directory levels below the source root
};

// Copies one file through a buffer of the smaller of bufferSize and the
// file's size (none for an empty file). The destination is created or
// replaced. "BADPARAMS" for a buffer size of 0, "ALLOCFAIL" without a buffer,
// "FILE" when no mount serves a path, else the first open, read, write or
// flush error.
const char* FileCopy(const char* source, const char* destination, uint32_t bufferSize);

// Creates the destination directory (its parent must exist) and copies the
// source's files into it; with `recursive`, subdirectories and their
// contents too (existing subdirectories are reused). A missing or empty
// source copies nothing and succeeds. The first error at any depth ends the
// whole copy.
const char* CopyDirectoryTree(const char* source, const char* destination, bool recursive);

// Deletes the directory's files; with `recursive`, its subdirectories with
// their contents; with `removeItself`, finally the directory itself (whose
// removal's result is then the result). A missing directory deletes nothing.
const char* DeleteDirectoryTree(const char* directory, bool removeItself, bool recursive);

// Copies one level of a tree: each entry whose attribute bits all lie inside
// `mask` (a non-recursive walk leaves out FILE_ATTR_DIRECTORY), descending
// into directories when `recursive` is set.
const char* CopyDirectoryLevel(const char* directory, DirectoryCopyTarget target, bool recursive,
                               uint32_t mask);
