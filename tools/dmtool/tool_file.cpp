/*
 * Reads and writes the tool's files through C stdio behind the engine's file interface, with
 * whole-file helpers beside it that use streams. Failures come back as error names, and null means
 * success. Opening without the create flag and whole-file reading share one input check, so both
 * refuse folders and devices alike. The size and truncate calls work on the path, not the handle,
 * so they flush the buffer first.
 */
#include "tool_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

const char* CheckInputFile(const std::string& path, uint64_t* sizeOut) {
  std::error_code ec;
  // Links are followed, so a link to a regular file passes as that file.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return ERR_FILENOTFOUND;
  // Folders, devices and pipes are refused: reading them would fail part-way
  // or never end.
  if (!std::filesystem::is_regular_file(status)) return ERR_ACCESSDENIED;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return ERR_READFAIL;
  if (sizeOut) *sizeOut = size;
  return nullptr;
}

CToolFile* CToolFile::Open(const std::string& path, uint16_t mode, const char** errorOut) {
  std::error_code ec;
  if (!(mode & FILE_MODE_CREATE)) {
    if (const char* err = CheckInputFile(path, nullptr)) {
      if (errorOut) *errorOut = err;
      return nullptr;
    }
  } else if (std::filesystem::is_directory(path, ec)) {
    if (errorOut) *errorOut = ERR_ACCESSDENIED;
    return nullptr;
  }
  // "w+b" empties an existing file, while "r+b" keeps its content and still allows writing.
  const char* how = (mode & FILE_MODE_CREATE) ? "w+b" : (mode & FILE_MODE_WRITE) ? "r+b" : "rb";
  std::FILE* file = std::fopen(path.c_str(), how);
  if (!file) {
    // Saved at once, since later calls may change errno.
    const int why = errno;
    if (errorOut) {
      // Without the create flag the file has just been found to exist, so a failed open is
      // reported as denied access.
      if (!(mode & FILE_MODE_CREATE) || why == EACCES || why == EPERM || why == EROFS) *errorOut = ERR_ACCESSDENIED;
      else if (why == ENOENT || why == ENOTDIR) *errorOut = ERR_PATHNOTFOUND;
      else *errorOut = ERR_OPENFAIL;
    }
    return nullptr;
  }
  CToolFile* result = new CToolFile(file, path);
  result->m_openMode = mode;
  return result;
}

CToolFile::CToolFile(std::FILE* file, const std::string& path) : m_file(file), m_path(path) {
  m_open = 1;
}

// Open constructs an object only after fopen succeeds, so the handle is not null here.
CToolFile::~CToolFile() { std::fclose(m_file); }

const char* CToolFile::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  size_t n = std::fread(buffer, 1, count, m_file);
  if (countOut) *countOut = static_cast<uint32_t>(n);
  // As the game's file layer answers: a read that ends early is "EOF",
  // with the bytes read still counted.
  if (n < count && std::ferror(m_file)) return ERR_READFAIL;
  // A request for 0 bytes succeeds, even at the end of the file.
  return n < count ? ERR_EOF : nullptr;
}

const char* CToolFile::Write(const void* buffer, uint32_t count, uint32_t* countOut) {
  size_t n = std::fwrite(buffer, 1, count, m_file);
  if (countOut) *countOut = static_cast<uint32_t>(n);
  return n < count ? ERR_WRITEFAIL : nullptr;
}

const char* CToolFile::Seek(int32_t offset, uint16_t mode) {
  // Any mode other than current or end counts from the start.
  int whence = mode == FILE_SEEK_CUR ? SEEK_CUR : mode == FILE_SEEK_END ? SEEK_END : SEEK_SET;
  return std::fseek(m_file, offset, whence) == 0 ? nullptr : ERR_SEEKFAIL;
}

uint32_t CToolFile::GetSize() {
  // Bytes still in the buffer would be missing from the size on disk. A failed query gives 0, the
  // same as an empty file.
  std::fflush(m_file);
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(m_path, ec);
  return ec ? 0 : static_cast<uint32_t>(size);
}

uint32_t CToolFile::Tell() { return static_cast<uint32_t>(std::ftell(m_file)); }

const char* CToolFile::Flush() { return std::fflush(m_file) == 0 ? nullptr : ERR_FLUSHFAIL; }

const char* CToolFile::Truncate() {
  // Cuts at the current position: after writing 10 bytes and seeking to 4, 4 remain. The flush
  // must come before the resize, or buffered bytes could be written after the cut.
  uint32_t position = Tell();
  if (std::fflush(m_file) != 0) return ERR_TRUNCFAIL;
  std::error_code ec;
  std::filesystem::resize_file(m_path, position, ec);
  return ec ? ERR_TRUNCFAIL : nullptr;
}

const char* ReadWholeFile(const std::string& path, std::string* bytes, uint64_t maxSize,
                          const char* tooLarge) {
  uint64_t size = 0;
  if (const char* err = CheckInputFile(path, &size)) return err;
  if (size > maxSize) return tooLarge ? tooLarge : ERR_OUTOFRANGE;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ERR_ACCESSDENIED;  // exists, but may not be read
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return ERR_READFAIL;
  // Checked again because the file may have grown since its size was taken.
  if (bytes->size() > maxSize) return tooLarge ? tooLarge : ERR_OUTOFRANGE;
  return nullptr;
}

const char* WriteWholeFile(const std::string& path, const void* bytes, size_t size) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return ERR_ACCESSDENIED;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return ERR_OPENFAIL;
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  // Pushes the bytes out while the stream can still report a failure; an error in the destructor
  // would go unnoticed.
  out.flush();
  return out ? nullptr : ERR_WRITEFAIL;
}
