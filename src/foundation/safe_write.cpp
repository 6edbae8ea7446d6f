#include "foundation/safe_write.h"

#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"

namespace {

// For file services that cannot replace in one step (packs, test services):
// the old file is kept as path + ".bak" until the new one is in place.
const char* ReplaceByRenames(const std::string& temp, const std::string& target) {
  const std::string backup = target + ".bak";
  const bool hadOld = FileExists(target.c_str());
  if (hadOld) {
    FileDelete(backup.c_str());
    if (const char* e = FileRename(target.c_str(), backup.c_str())) return e;
  }
  if (const char* e = FileRename(temp.c_str(), target.c_str())) {
    if (hadOld) FileRename(backup.c_str(), target.c_str());
    return e;
  }
  if (hadOld) FileDelete(backup.c_str());
  return nullptr;
}

}  // namespace

const char* WriteFileReplacing(const char* path, const std::function<const char*(CFile*)>& body) {
  if (!path || !*path) return ERR_BADPARAMS;
  const std::string target(path);
  const std::string temp = target + ".tmp";
  const char* err = ERR_FILE;
  CFile* file = FileOpen(temp.c_str(), FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  if (!file) return err ? err : ERR_FILE;
  err = body(file);
  if (!err) err = file->Flush();
  delete file;
  if (!err) {
    err = FileReplace(temp.c_str(), target.c_str());
    if (err && std::strcmp(err, ERR_NOTIMPL) == 0) err = ReplaceByRenames(temp, target);
  }
  if (err) FileDelete(temp.c_str());
  return err;
}
