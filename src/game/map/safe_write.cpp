/*
 * Writes the new content to a second file and swaps it in by renames. Each step runs only if those
 * before it succeeded, and a failure after the open deletes the temporary file.
 */
#include "game/map/safe_write.h"

#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"

const char* WriteFileReplacing(const char* path, const std::function<const char*(CFile*)>& body) {
  if (!path || !*path) return ERR_BADPARAMS;
  const std::string target(path);
  const std::string temp = target + ".tmp";
  const std::string backup = target + ".bak";
  const char* err = ERR_FILE;
  CFile* file = FileOpen(temp.c_str(), FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  if (!file) return err ? err : ERR_FILE;
  err = body(file);
  if (!err) err = file->Flush();
  // Closes the file on success and failure alike, before the delete or rename below.
  delete file;
  if (err) {
    FileDelete(temp.c_str());
    return err;
  }
  bool hadOld = FileExists(target.c_str());
  if (hadOld) {
    FileDelete(backup.c_str());
    if (const char* e = FileRename(target.c_str(), backup.c_str())) {
      FileDelete(temp.c_str());
      return e;
    }
  }
  if (const char* e = FileRename(temp.c_str(), target.c_str())) {
    // The target's name is free here, so the old file can return to it.
    if (hadOld) FileRename(backup.c_str(), target.c_str());
    FileDelete(temp.c_str());
    return e;
  }
  if (hadOld) FileDelete(backup.c_str());
  return nullptr;
}
