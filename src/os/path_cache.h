// Internal to the os layer: case-insensitive resolution of paths against the
// disk, through a cache of folder listings.
//
// A path is made absolute (from the working folder), '\' becomes '/', empty
// and "." elements are dropped and ".." removes the element before it, as
// text. Then every element is looked up in the listing of the folder that
// holds it: the exact name first, else a name equal to it ignoring ASCII
// case (the smallest such name by bytes when several differ only in case).
// An element that is not found, and everything after it, keeps the case
// given.
//
// Listings are cached by absolute folder path, each entry of a listing
// leading on to the listing of the folder it names once a walk went there,
// so a path resolved again walks its listings without looking folders up
// by path. The cache trusts itself (Mode::Cached) until told otherwise: the
// file functions drop the affected folders after every create, rename or
// delete of this program, and when an operation on a cached resolution
// fails with "not found" they resolve again in Mode::Validate, where every
// folder on the way is checked against the disk (identity and change time)
// and listed again when it changed. Operations that create something
// resolve in Mode::Validate from the start, so that an existing name in
// another case is found.
//
// Most names a game opens are already in the case the disk has, so the
// operations on existing things resolve in Mode::ExactFirst: as Mode::Cached
// where the cache holds the listings, but a folder the cache holds no
// listing of is not listed: the element in it keeps the case given, and the
// walk goes on to the next folder's listing if the cache holds that one
// (Resolved::asGiven tells it happened). When the path exists it is the one
// the listings would give (the exact name comes first among those equal
// ignoring case); when the system says it does not, the caller resolves
// again in Mode::Cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os::paths {

// A path as resolved on disk.
struct Resolved {
  std::string abs;       // absolute, '/' separated, no trailing '/' (root is "/")
  size_t baseLen = 0;    // length of the working-folder part of abs, 0 for an absolute input
  // Mode::ExactFirst only: some elements were kept as given because the
  // cache held no listing of their folder.
  bool asGiven = false;
  // The form to hand to the system: relative to the working folder when the
  // input was relative and stayed below it ("." for the working folder
  // itself), else abs.
  const char* Sys() const;
};

enum class Mode { Cached, ExactFirst, Validate };

// False with *sysErr (an errno value) when the working folder cannot be read
// or the path is longer than the system allows.
//
// Resolve does it in one scan of the path, matching each element as it is
// read; ResolvePlain does it step by step as described above (the whole path
// normalised as text, then walked). Both give the same result: Resolve hands
// paths with a ".." element, and any that might be too long, to the plain
// way, and the tests hold the two to each other. The plain way always
// lists (Mode::ExactFirst is Mode::Cached there): it applies ".." as text,
// which the system would not do through a symbolic link.
bool Resolve(const char* path, Mode mode, Resolved* out, int* sysErr);
bool ResolvePlain(const char* path, Mode mode, Resolved* out, int* sysErr);

// Drop the listing of one folder (something inside it was created, renamed
// or deleted), or of a folder and everything below it (it was removed or
// renamed).
void ForgetFolder(const std::string& absFolder);
void ForgetTree(const std::string& absPath);
void ForgetAll();

// The number of folder listings read from disk so far.
uint64_t ListingsRead();
// The number of resolutions so far that kept elements as given for want of
// a listing (Resolved::asGiven).
uint64_t ResolvedAsGiven();

// The folder part of an absolute path ("/" for "/x" and for "/").
std::string ParentOf(const std::string& absPath);
// The last element of an absolute path ("" for "/").
std::string NameOf(const std::string& absPath);

}  // namespace os::paths
