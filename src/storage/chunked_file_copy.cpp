// Chunked file copy. The file read is either the source as opened or, for a
// raw copy of a compressed file, the stored file beneath it; reads are
// positioned (ReadAt) so that the compressed layer's own use of the stored
// file cannot move the copy's place.
#include "storage/chunked_file_copy.h"

#include "storage/compressed_file.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"

namespace {

constexpr uint16_t kSourceMode =
    FILE_MODE_READ | FILE_MODE_SEQUENTIAL | FILE_MODE_SHARE_READ | FILE_MODE_SHARE_WRITE;  // 0xD1
constexpr uint16_t kDestinationMode = FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE |
                                      FILE_MODE_ALWAYS | FILE_MODE_SHARE_READ |
                                      FILE_MODE_SHARE_WRITE;  // 0xCF

}  // namespace

CChunkedCopy::CChunkedCopy(const char* destination, const char* source, uint32_t chunkSize, void* buffer,
                           bool raw)
    : m_bufferSize(chunkSize ? chunkSize : kDefaultChunk) {
  if (buffer) {
    m_buffer = static_cast<uint8_t*>(buffer);
  } else {
    m_buffer = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(m_bufferSize));
    m_ownsBuffer = m_buffer != nullptr;
    if (!m_buffer) {
      m_error = ERR_NOTENOUGHMEM;
      return;
    }
  }
  if (!source || !destination) {
    m_error = ERR_BADPARAMS;
    return;
  }
  m_error = ERR_FILE;  // stays when no mount serves the path
  m_source = FileOpen(source, kSourceMode, &m_error);
  if (!m_source) return;
  m_error = nullptr;
  m_readFile = m_source;
  CCompressedFile* compressed = KindOf<CCompressedFile>(m_source);
  if (raw && compressed && compressed->GetBase()) m_readFile = compressed->GetBase();
  m_error = ERR_FILE;
  m_destination = FileOpen(destination, kDestinationMode, &m_error);
  if (!m_destination) return;
  m_error = nullptr;
  m_position = 0;
  m_total = m_readFile->GetSize();
}

CChunkedCopy::~CChunkedCopy() {
  if (m_ownsBuffer) CMemAllocator::Get()->Free(m_buffer);
  if (m_ownsFiles) {
    delete m_destination;
    delete m_source;  // deletes the stored file under it too
  }
}

bool CChunkedCopy::Step() {
  if (m_error || !m_readFile || !m_destination || m_position >= m_total) return false;
  const uint32_t left = m_total - m_position;
  const uint32_t n = left < m_bufferSize ? left : m_bufferSize;
  m_error = m_readFile->ReadAt(m_buffer, m_position, n, nullptr);
  if (!m_error) m_error = m_destination->Write(m_buffer, n, nullptr);
  if (m_error) return false;
  m_position += n;
  if (m_position < m_total) return true;
  m_error = m_destination->Flush();
  return false;
}
