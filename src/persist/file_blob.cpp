/*
 * Copies a whole file into a persist stream or back out of it, as a dword with the size followed
 * by the bytes in pieces of at most kChunk. The stream's direction decides which way the data
 * goes, and one buffer serves all pieces. Failures of the file are thrown as CZNPersistException,
 * and the smart pointers then release the buffer and the file.
 */
#include "persist/file_blob.h"

#include <memory>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "persist/persist_stream.h"

namespace {

constexpr uint32_t kChunk = 1048576;

// The buffer comes from CMemAllocator, so it must go back there and not to delete.
struct BufferFree {
  void operator()(void* p) const { CMemAllocator::Get()->Free(p); }
};

CFile* OpenOrThrow(const char* name, uint16_t mode) {
  const char* err = nullptr;
  CFile* file = FileOpen(name, mode, &err);
  // A file returned together with an error is deleted too, as the caller never sees it.
  if (!file || err) {
    delete file;
    throw CZNPersistException(err ? err : ERR_FILENOTFOUND);
  }
  return file;
}

void SaveBlob(CZNPersistStream* stream, CFile* file, uint8_t* buffer) {
  uint32_t size = file->GetSize();
  stream->PersistDword(&size, "filesize");
  for (uint32_t left = size; left > 0;) {
    // A file of 2,500,000 bytes goes in pieces of 1048576, 1048576 and 402848. LoadBlob derives
    // the same pieces from the stored size.
    uint32_t n = left < kChunk ? left : kChunk;
    uint32_t got = 0;
    if (file->Read(buffer, n, &got) || got != n) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->PersistMemory(buffer, n, "data");
    left -= n;
  }
}

void LoadBlob(CZNPersistStream* stream, CFile* file, uint8_t* buffer) {
  if (const char* err = file->Seek(0, FILE_SEEK_SET)) throw CZNPersistException(err);
  uint32_t size = 0;
  stream->PersistDword(&size, "filesize");
  stream->CheckCount(size, 1);
  for (uint32_t left = size; left > 0;) {
    uint32_t n = left < kChunk ? left : kChunk;
    stream->PersistMemory(buffer, n, "data");
    uint32_t put = 0;
    const char* err = file->Write(buffer, n, &put);
    if (err || put != n) throw CZNPersistException(err ? err : ERR_INVALIDFORMAT);
    left -= n;
  }
  // Flushed explicitly so that an error can still be thrown; the later deletion of the file
  // reports none.
  if (const char* err = file->Flush()) throw CZNPersistException(err);
}

}  // namespace

void PersistFileBlob(CZNPersistStream* stream, const char* fileName) {
  std::unique_ptr<uint8_t, BufferFree> buffer(
      static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(kChunk)));
  if (!buffer) throw CZNPersistException(ERR_ALLOCFAIL);
  const uint16_t shared = FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_SHARE_READ | FILE_MODE_SHARE_WRITE;
  if (stream->IsLoading()) {
    std::unique_ptr<CFile> file(OpenOrThrow(fileName, shared | FILE_MODE_CREATE | FILE_MODE_ALWAYS));
    LoadBlob(stream, file.get(), buffer.get());
  } else {
    std::unique_ptr<CFile> file(OpenOrThrow(fileName, shared));
    SaveBlob(stream, file.get(), buffer.get());
  }
}
