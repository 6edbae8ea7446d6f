// Read-only mappings on POSIX. The descriptor is only needed to create the
// mapping: once mmap has succeeded the file is closed and the mapping keeps
// the content reachable.
#include "os/mapped_file.h"

#include <sys/mman.h>

#include <cerrno>
#include <memory>
#include <new>

#include "os/file.h"

namespace os {

MappedFile* MappedFile::Open(const char* path, int32_t* err) {
  std::unique_ptr<File> file(File::Open(path, kAccessRead, Create::OpenExisting, 0, err));
  if (!file) return nullptr;
  uint64_t size = 0;
  if (!file->Size(&size, err)) return nullptr;
  const uint8_t* data = nullptr;
  if (size > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE,
                     static_cast<int>(file->NativeHandle()), 0);
    if (p == MAP_FAILED) {
      if (err) *err = errno == EACCES ? kErrAccessDenied : kErrNotEnoughMemory;
      return nullptr;
    }
    data = static_cast<const uint8_t*>(p);
  }
  MappedFile* m = new (std::nothrow) MappedFile(data, size);
  if (!m) {
    if (data) ::munmap(const_cast<uint8_t*>(data), static_cast<size_t>(size));
    if (err) *err = kErrNotEnoughMemory;
    return nullptr;
  }
  if (err) *err = kErrNone;
  return m;
}

MappedFile::~MappedFile() {
  if (m_data) ::munmap(const_cast<uint8_t*>(m_data), static_cast<size_t>(m_size));
}

}  // namespace os
