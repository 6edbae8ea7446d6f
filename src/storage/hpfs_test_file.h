// Test helper for the block and pool file tests and fuzz entry points: a
// growable file in memory that behaves like an operating-system file (seeks
// past the end are allowed, a short read gives "EOF" with the count stored,
// writes past the end extend the file with zeros) and can be told to fail.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/mem_str.h"

class CTestMemFile : public CFile {
 public:
  explicit CTestMemFile(std::string bytes = std::string()) : m_bytes(std::move(bytes)) {
    m_open = 1;
  }
  ~CTestMemFile() override {
    if (m_saveTo) *m_saveTo = m_bytes;
  }

  // When the file is deleted (by its owner), its bytes are copied to *out.
  void SaveOnClose(std::string* out) { m_saveTo = out; }

  // The n-th write from now (1 = the next) and every later one fail with
  // "WRITEFAIL"; 0 turns this off.
  void FailWritesFrom(uint32_t n) { m_failWritesAt = n ? m_writes + n : 0; }
  void FailFlush(bool fail) { m_failFlush = fail; }
  // The n-th read from now (1 = the next) and every later one fail.
  void FailReadsFrom(uint32_t n) { m_failReadsAt = n ? m_reads + n : 0; }

  const std::string& Bytes() const { return m_bytes; }
  std::string& Bytes() { return m_bytes; }

  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    if (countOut) *countOut = 0;
    if (m_failReadsAt && ++m_reads >= m_failReadsAt) return ERR_READFAIL;
    uint64_t size = m_bytes.size();
    uint32_t n = m_pos >= size ? 0 : uint32_t(size - m_pos < count ? size - m_pos : count);
    if (n) MemCopy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (countOut) *countOut = n;
    return n < count ? ERR_EOF : nullptr;
  }

  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    if (countOut) *countOut = 0;
    ++m_writes;
    if (m_failWritesAt && m_writes >= m_failWritesAt) return ERR_WRITEFAIL;
    if (m_pos + count > m_bytes.size()) m_bytes.resize(m_pos + count, '\0');
    if (count) MemCopy(&m_bytes[m_pos], buffer, count);
    m_pos += count;
    if (countOut) *countOut = count;
    return nullptr;
  }

  const char* Seek(int32_t offset, uint16_t mode) override {
    int64_t base = mode == FILE_SEEK_CUR ? int64_t(m_pos)
                   : mode == FILE_SEEK_END ? int64_t(m_bytes.size())
                                           : 0;
    if (base + offset < 0) return ERR_SEEKFAIL;
    m_pos = uint64_t(base + offset);
    return nullptr;
  }

  uint32_t GetSize() override { return uint32_t(m_bytes.size()); }
  uint32_t Tell() override { return uint32_t(m_pos); }
  const char* Flush() override { return m_failFlush ? ERR_FLUSHFAIL : nullptr; }
  const char* Truncate() override {
    m_bytes.resize(m_pos);
    return nullptr;
  }

 private:
  std::string m_bytes;
  uint64_t m_pos = 0;
  uint32_t m_writes = 0;
  uint32_t m_failWritesAt = 0;
  uint32_t m_reads = 0;
  uint32_t m_failReadsAt = 0;
  bool m_failFlush = false;
  std::string* m_saveTo = nullptr;
};
