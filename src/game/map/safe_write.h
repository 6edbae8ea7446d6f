// Writing a file that the program overwrites: the content goes to
// path + ".tmp" in the same folder, is flushed and closed, and is then
// renamed over the old file (which is kept as path + ".bak" until the new
// one is in place). A failed write returns its error and leaves the old
// file as it was.
#pragma once

#include <functional>

class CFile;

// `body` writes the content into the open file and returns its first error.
const char* WriteFileReplacing(const char* path, const std::function<const char*(CFile*)>& body);
