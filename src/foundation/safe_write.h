// Writing a file that the program overwrites: the content goes to
// path + ".tmp" in the same folder, is flushed and closed, and is then moved
// over the old file in one step (FileReplace, an atomic rename), so the path
// names either the old or the new content at every moment. A failed write
// returns its error, deletes the temporary file and leaves the old file as
// it was. Every file the game overwrites (grids, saves, replays,
// thumbnails, adventure files) goes through here.
#pragma once

#include <functional>

class CFile;

// `body` writes the content into the open file and returns its first error.
const char* WriteFileReplacing(const char* path, const std::function<const char*(CFile*)>& body);
