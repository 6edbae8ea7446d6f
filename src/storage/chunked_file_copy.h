// Copying one file into another through the file hooks, one chunk per call,
// so that a caller can spread a large copy over several steps or loop until
// it is done. A compressed file can be copied as it is stored instead of as
// its decompressed contents.
//
// Use: construct, call Step until it answers false, check GetError, destroy.
// Every failure ends up in GetError (the first error name); the destination
// may then hold a partial copy.
#pragma once

#include <cstdint>

class CFile;

class CChunkedCopy {
 public:
  static constexpr uint32_t kDefaultChunk = 32768;

  // chunkSize 0 means kDefaultChunk. Without a caller's buffer (which must
  // hold chunkSize bytes and outlive the copy) one is allocated:
  // "NOTENOUGHMEM" when that fails, and nothing is opened. The source is
  // opened for shared sequential reading; with `raw`, a compressed source is
  // read as its stored bytes. Only when the source opened is the destination
  // created (or replaced).
  CChunkedCopy(const char* destination, const char* source, uint32_t chunkSize, void* buffer, bool raw);
  // Frees an allocated buffer and closes both files.
  virtual ~CChunkedCopy();
  CChunkedCopy(const CChunkedCopy&) = delete;
  CChunkedCopy& operator=(const CChunkedCopy&) = delete;

  // Copies the next chunk. False once an error is set or everything is
  // copied; true while bytes remain. The step that copies the last bytes
  // also flushes the destination (its error is kept).
  bool Step();

  const char* GetError() const { return m_error; }
  uint32_t GetPosition() const { return m_position; }
  uint32_t GetTotal() const { return m_total; }

 private:
  uint8_t* m_buffer = nullptr;
  uint32_t m_bufferSize;
  bool m_ownsBuffer = false;
  CFile* m_source = nullptr;
  CFile* m_readFile = nullptr;  // m_source, or the stored file under it
  CFile* m_destination = nullptr;
  bool m_ownsFiles = true;
  const char* m_error = nullptr;
  uint32_t m_position = 0;
  uint32_t m_total = 0;
};
