/*
 * Implements the output stream that hands back the offset of each block, and the mapped input
 * stream that turns such an offset and size back into an address. A stream owns its file and a
 * mapped file owns its mapping, so deleting the outer object releases everything below it. The
 * Create functions build this chain from the inside out and, when a step fails, delete what they
 * already hold and return null.
 */
#include "persist/byte_stream.h"

#include <new>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "os/mapped_file.h"

CFileOutputStream::CFileOutputStream(CFile* file) : m_file(file), m_position(file ? 0 : -1) {}

CFileOutputStream::~CFileOutputStream() { delete m_file; }

int32_t CFileOutputStream::Write(const void* data, uint32_t count) {
  if (!m_file) return -1;
  // The sum is taken in 64 bits so that a large count cannot wrap. At position 0x7FFFFFF0 a count
  // of 15 ends exactly on the limit and is accepted, while 16 is refused.
  if (static_cast<uint64_t>(m_position) + count > 0x7FFFFFFFu) return -1;
  uint32_t written = 0;
  m_file->Write(data, count, &written);
  if (written != count) return -1;
  int32_t at = m_position;
  m_position += static_cast<int32_t>(count);
  return at;
}

const char* CFileOutputStream::Close() {
  if (!m_file) return nullptr;
  const char* err = m_file->Flush();
  delete m_file;
  m_file = nullptr;
  m_position = -1;
  return err;
}

CFileOutputStream* CreateFileOutputStream(const char* name) {
  const char* err = nullptr;
  CFile* file = FileOpen(name, FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  if (!file || err) {
    delete file;
    return nullptr;
  }
  CFileOutputStream* stream = new (std::nothrow) CFileOutputStream(file);
  if (!stream) delete file;
  return stream;
}

CMappedFile::~CMappedFile() { delete m_map; }

bool CMappedFile::Open(const char* osPath) {
  if (m_map || !osPath) return false;
  os::MappedFile* map = os::MappedFile::Open(osPath, nullptr);
  if (!map) return false;
  // GetSize narrows the size to 32 bits, which loses nothing because larger files are turned away
  // here.
  if (map->Size() > 0xFFFFFFFFu) {
    delete map;
    return false;
  }
  m_map = map;
  return true;
}

const uint8_t* CMappedFile::GetBase() { return m_map ? m_map->Data() : nullptr; }

uint32_t CMappedFile::GetSize() { return m_map ? static_cast<uint32_t>(m_map->Size()) : 0; }

CMappedFile* CreateMappedFile(const char* osPath) {
  CMappedFile* file = new (std::nothrow) CMappedFile();
  if (file && !file->Open(osPath)) {
    delete file;
    return nullptr;
  }
  return file;
}

CMappedInputStream::CMappedInputStream(CMappedFileBase* file) : m_file(file) {}

CMappedInputStream::~CMappedInputStream() { delete m_file; }

const uint8_t* CMappedInputStream::GetPointer(uint32_t offset, uint32_t size) {
  if (!m_file) return nullptr;
  const uint8_t* base = m_file->GetBase();
  if (!base) return nullptr;
  // In 32 bits, offset 0xFFFFFFFF and size 2 would add up to 1 and pass this check.
  if (static_cast<uint64_t>(offset) + size > m_file->GetSize()) return nullptr;
  return base + offset;
}

CMappedInputStream* CreateMappedInputStream(const char* osPath) {
  CMappedFile* file = CreateMappedFile(osPath);
  if (!file) return nullptr;
  CMappedInputStream* stream = new (std::nothrow) CMappedInputStream(file);
  if (!stream) delete file;
  return stream;
}
