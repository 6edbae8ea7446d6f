// Read-only memory-mapped files.
//
// The path is resolved like os::File's (each element case-insensitively, '\'
// or '/' separators): the file is opened through os::File and its whole
// content mapped read-only. The mapping stays valid, and unchanged for this
// program, until the object is destroyed.
//
// An empty file opens successfully with Data() null and Size() 0 (there is
// nothing to map). Errors: the codes of os::OsError in `err` (the open's own
// code; kErrNotEnoughMemory when the mapping cannot be made).
#pragma once

#include <cstdint>

namespace os {

class MappedFile {
 public:
  // Null with `err` set on failure (err may be null).
  static MappedFile* Open(const char* path, int32_t* err);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // First byte of the file, or null for an empty file.
  const uint8_t* Data() const { return m_data; }
  uint64_t Size() const { return m_size; }

 private:
  MappedFile(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
  const uint8_t* m_data;
  uint64_t m_size;
};

}  // namespace os
