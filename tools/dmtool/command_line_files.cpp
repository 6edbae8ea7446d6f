/*
 * Gives files named on the command line a game path and serves those paths from disk.
 * CommandLineGamePath appends the file to the mounted service's list and builds the path from the
 * prefix, the list index and the file name. When such a path comes back, every file operation
 * first passes it through Resolve, which expects the prefix already removed and turns the index
 * back into the stored folder. MountCommandLineFiles has to succeed first: until then g_files is
 * null and CommandLineGamePath answers an empty string.
 */
#include "command_line_files.h"

#include <filesystem>
#include <new>
#include <vector>

#include "foundation/file_service.h"
#include "tool_file.h"

namespace {

const char kPrefix[] = "//command-line/";

const char* ErrorOf(const std::error_code& ec, const char* fallback) {
  if (ec == std::errc::no_such_file_or_directory) return ERR_FILENOTFOUND;
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) return ERR_ACCESSDENIED;
  if (ec == std::errc::file_exists) return ERR_ALREADYEXISTS;
  return fallback;
}

class CCommandLineFiles : public CFileService {
 public:
  // "N/NAME" for the file's own name.
  std::string Add(const std::filesystem::path& file) {
    // Entries are only appended, so an index handed out stays valid until unmount. The first file,
    // save.dat, becomes "0/save.dat"; adding it again gives "1/save.dat".
    m_files.push_back(file);
    return std::to_string(m_files.size() - 1) + "/" + file.filename().string();
  }

  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    std::filesystem::path real;
    const char* err = Resolve(path, &real);
    std::error_code ec;
    // Create without FILE_MODE_ALWAYS means a new file only, so an existing one is refused before
    // the open.
    if (!err && (mode & FILE_MODE_CREATE) && !(mode & FILE_MODE_ALWAYS) && std::filesystem::exists(real, ec))
      err = ERR_FILEEXIST;
    CToolFile* file = err ? nullptr : CToolFile::Open(real.string(), mode, &err);
    if (!file && errorOut) *errorOut = err;
    return file;
  }

  bool Exists(const char* path) override {
    std::filesystem::path real;
    std::error_code ec;
    return !Resolve(path, &real) && std::filesystem::is_regular_file(real, ec);
  }

  const char* Delete(const char* path) override {
    std::filesystem::path real;
    if (const char* err = Resolve(path, &real)) return err;
    std::error_code ec;
    // remove() also answers false without an error code when nothing was there, hence the second
    // test.
    if (!std::filesystem::remove(real, ec)) return ec ? ErrorOf(ec, ERR_FILE) : ERR_FILENOTFOUND;
    return nullptr;
  }

  const char* Rename(const char* oldPath, const char* newPath) override {
    std::filesystem::path from, to;
    std::error_code ec;
    if (const char* err = Resolve(oldPath, &from)) return err;
    if (const char* err = Resolve(newPath, &to)) return err;
    // Unlike Replace, Rename refuses an existing target.
    if (std::filesystem::exists(to, ec)) return ERR_ALREADYEXISTS;
    std::filesystem::rename(from, to, ec);
    return ec ? ErrorOf(ec, ERR_FILE) : nullptr;
  }

  // A rename over the old file is one step on this system.
  const char* Replace(const char* oldPath, const char* newPath) override {
    std::filesystem::path from, to;
    std::error_code ec;
    if (const char* err = Resolve(oldPath, &from)) return err;
    if (const char* err = Resolve(newPath, &to)) return err;
    if (std::filesystem::is_directory(to, ec)) return ERR_ACCESSDENIED;
    std::filesystem::rename(from, to, ec);
    return ec ? ErrorOf(ec, ERR_FILE) : nullptr;
  }

 private:
  // "N/NAME..." -> the folder of file N and NAME..., when NAME... is the
  // file's name or its name with more after it (no separator, no "..").
  const char* Resolve(const char* path, std::filesystem::path* real) const {
    if (!path) return ERR_BADPARAMS;
    const std::string text(path);
    // The index must be one to nine digits, which keeps stoul within 32 bits. "12/a.sav" passes
    // because the first non-digit is the slash at 2; in "1x/a.sav" it is at 1, so the path is
    // refused.
    const size_t slash = text.find_first_of("/\\");
    if (slash == 0 || slash == std::string::npos ||
        text.find_first_not_of("0123456789") != slash || slash > 9)
      return ERR_ACCESSDENIED;
    const size_t index = std::stoul(text.substr(0, slash));
    const std::string name = text.substr(slash + 1);
    if (index >= m_files.size()) return ERR_ACCESSDENIED;
    const std::string own = m_files[index].filename().string();
    // For the stored name "a.sav" this accepts "a.sav" and "a.sav.tmp" but refuses "b.sav".
    if (name.compare(0, own.size(), own) != 0 || name.find_first_of("/\\") != std::string::npos)
      return ERR_ACCESSDENIED;
    *real = m_files[index].parent_path() / name;
    return nullptr;
  }

  std::vector<std::filesystem::path> m_files;
};

CCommandLineFiles* g_files = nullptr;

}  // namespace

const char* MountCommandLineFiles() {
  UnmountCommandLineFiles();
  auto* files = new (std::nothrow) CCommandLineFiles;
  if (!files) return ERR_ALLOCFAIL;
  // When mounting fails the service still belongs to this function, and g_files stays null.
  if (const char* err = FileMount(kPrefix, files, 0)) {
    delete files;
    return err;
  }
  g_files = files;
  return nullptr;
}

void UnmountCommandLineFiles() {
  if (!g_files) return;
  // g_files only borrows the service; the pointer handed back by FileUnmount is the one deleted.
  delete FileUnmount(kPrefix);
  g_files = nullptr;
}

std::string CommandLineGamePath(const std::string& absolutePath) {
  if (!g_files) return std::string();
  return kPrefix + g_files->Add(std::filesystem::path(absolutePath));
}
