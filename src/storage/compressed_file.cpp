// Compressed files: the block cache and the stored layout.
//
// One uncompressed block lives in the work buffer at a time. Reading a block
// puts its stored bytes at the end of the same buffer and decodes them into
// its start; the buffer's margin past B is the codec's worst-case growth, so
// the decoder's output never overtakes the stored bytes it has yet to read.
// Writing makes the cached block dirty; it is compressed and written back
// when another block is needed and on Flush, moving the later blocks when its
// stored length changed. The header and offset table are rewritten on Flush,
// after moving the block data to just behind a table that grew or shrank, so
// the stored file is consistent after every successful Flush.
//
// Everything read from the stored file is checked once at open (block size,
// table size against the file, offsets in order and inside the file, stored
// lengths up to B), and each block's decoded length must equal its length.
#include "storage/compressed_file.h"

#include "foundation/byte_order.h"
#include "foundation/file_service.h"
#include "storage/lzis_file.h"
#include "storage/lzss_file.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"

DM_DEFINE_CLASS(CCompressedFile)

namespace {

constexpr uint32_t kHeaderSize = 14;
constexpr uint32_t kMoveBufferSize = 32768;

uint64_t BlockCountFor(uint64_t size, uint32_t blockSize) {
  uint64_t n = (size + blockSize - 1) / blockSize;
  return n > 0 ? n : 1;
}

}  // namespace

CCompressedFile::CCompressedFile(CFile* stored, bool ownsStored, const char* magic,
                                 const CodecShape& shape)
    : CFile(stored, ownsStored), m_expectedMagic(magic), m_shape(shape) {
  MemCopy(m_magic, magic, 4);
  m_openError = stored ? ReadHeader() : ERR_BADPARAMS;
  if (!m_openError) m_open = 1;
}

CCompressedFile::CCompressedFile(CFile* stored, bool ownsStored, const char* magic,
                                 const CodecShape& shape, uint32_t blockSize, uint8_t param)
    : CFile(stored, ownsStored), m_expectedMagic(magic), m_shape(shape) {
  MemCopy(m_magic, magic, 4);
  m_blockSize = blockSize;
  m_param = param;
  if (!stored || blockSize == 0 || blockSize > kCompressedMaxBlockSize) {
    m_openError = ERR_BADPARAMS;
    return;
  }
  m_openError = stored->Seek(0, FILE_SEEK_SET);
  if (!m_openError) m_openError = stored->Truncate();
  if (!m_openError) m_openError = AllocWork();
  if (!m_openError) m_openError = SetBlockCount(1);
  if (m_openError) return;
  m_headerDirty = true;
  m_open = 1;
}

CCompressedFile::~CCompressedFile() {
  CMemAllocator::Get()->Free(m_offsets);
  CMemAllocator::Get()->Free(m_work);
  CMemAllocator::Get()->Free(m_packed);
}

void CCompressedFile::FlushOnDestroy() {
  if (IsOpen()) Flush();
}

void CCompressedFile::FailOpen(const char* error) {
  m_open = 0;
  m_openError = error;
}

const char* CCompressedFile::AllocWork() {
  uint64_t size = uint64_t{m_blockSize} + m_blockSize / m_shape.divisor + m_shape.constant;
  m_work = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(static_cast<uint32_t>(size)));
  if (!m_work) return ERR_NOTENOUGHMEM;
  m_workSize = static_cast<uint32_t>(size);
  return nullptr;
}

const char* CCompressedFile::ReadHeader() {
  uint8_t h[kHeaderSize];
  m_base->Seek(0, FILE_SEEK_SET);
  if (const char* err = m_base->ReadAt(h, 0, kHeaderSize, nullptr)) return err;
  if (MemCompare(h, m_expectedMagic, 4) != 0) return ERR_INVALIDFORMAT;
  m_size = GetLE32(h + 4);
  m_blockSize = GetLE32(h + 8);
  m_param = h[12];
  m_spare = h[13];
  if (m_blockSize == 0 || m_blockSize > kCompressedMaxBlockSize) return ERR_INVALIDFORMAT;
  uint64_t n = BlockCountFor(m_size, m_blockSize);
  uint32_t storedSize = m_base->GetSize();
  // The table must fit in the file; this also bounds the allocation below.
  if (kHeaderSize + 4 * n > storedSize) return ERR_INVALIDFORMAT;
  if (const char* err = AllocWork()) return err;
  if (const char* err = SetBlockCount(static_cast<uint32_t>(n))) return err;
  uint8_t* raw = reinterpret_cast<uint8_t*>(m_offsets);
  if (const char* err = m_base->ReadAt(raw, kHeaderSize, static_cast<uint32_t>(4 * n), nullptr)) {
    return err;
  }
  for (uint32_t i = 0; i < n; i++) m_offsets[i] = GetLE32(raw + 4 * i);
  m_offsets[n] = storedSize;
  return CheckTable(storedSize);
}

const char* CCompressedFile::CheckTable(uint32_t storedSize) {
  uint32_t n = m_blockCountN;
  if (m_offsets[0] < kHeaderSize + 4 * n) return ERR_INVALIDFORMAT;
  for (uint32_t i = 0; i < n; i++) {
    if (m_offsets[i] > m_offsets[i + 1] || m_offsets[i + 1] > storedSize) return ERR_INVALIDFORMAT;
    if (m_offsets[i + 1] - m_offsets[i] > m_blockSize) return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

uint32_t CCompressedFile::BlockLength(uint32_t index) const {
  if (index + 1 < m_blockCountN) return m_blockSize;
  return m_size - (m_blockCountN - 1) * m_blockSize;
}

const char* CCompressedFile::SetBlockCount(uint32_t count) {
  uint64_t capacity = (uint64_t{count} / 16 + 1) * 16;
  if (capacity * 4 > 0xFFFFFFFFu) return ERR_NOTENOUGHMEM;
  if (capacity != m_offsetCapacity) {
    void* table = CMemAllocator::Get()->Realloc(m_offsets, static_cast<uint32_t>(capacity * 4));
    if (!table) return ERR_NOTENOUGHMEM;
    m_offsets = static_cast<uint32_t*>(table);
    m_offsetCapacity = static_cast<uint32_t>(capacity);
  }
  if (m_blockCountN == 0) {
    m_offsets[0] = kHeaderSize + 4;  // an empty table: one empty block at 18
    m_offsets[1] = m_offsets[0];
    m_blockCountN = 1;
  }
  for (uint32_t i = m_blockCountN + 1; i <= count; i++) m_offsets[i] = m_offsets[m_blockCountN];
  // While no block holds stored bytes the data starts right behind the
  // grown table, so that the first Flush has no data to move there (a file
  // written in one pass sets its size before its first block is stored).
  const uint64_t dataStart = kHeaderSize + uint64_t{4} * count;
  if (count > m_blockCountN && m_offsets[0] == m_offsets[m_blockCountN] && m_offsets[0] < dataStart &&
      dataStart <= 0xFFFFFFFFu) {
    for (uint32_t i = 0; i <= count; i++) m_offsets[i] = static_cast<uint32_t>(dataStart);
  }
  m_blockCountN = count;
  return nullptr;
}

const char* CCompressedFile::SelectBlock(uint32_t index, bool read) {
  if (!IsOpen()) return ERR_FILE;
  if (index >= m_blockCountN) return ERR_INDEXOUTOFRANGE;
  if (m_cached == index) return nullptr;
  if (m_cacheDirty) {
    if (const char* err = WriteBack()) return err;
  }
  m_cached = -1;
  if (read) {
    if (const char* err = FetchBlock(index)) return err;
  } else {
    uint32_t length = BlockLength(index);
    MemFill(m_work + length, 0, m_blockSize - length);
  }
  m_cached = index;
  return nullptr;
}

const char* CCompressedFile::FetchBlock(uint32_t index) {
  uint32_t length = BlockLength(index);
  uint32_t start = m_offsets[index];
  uint32_t stored = m_offsets[index + 1] - start;
  if (m_offsets[index + 1] < start || stored > m_blockSize) return ERR_INVALIDFORMAT;
  if (stored == 0) {
    length = 0;
  } else if (stored < length) {
    uint8_t* packed = m_work + m_workSize - stored;
    if (const char* err = m_base->ReadAt(packed, start, stored, nullptr)) return err;
    uint32_t produced = length;
    const char* err = Decompress(packed, stored, m_work, &produced);
    if (err == ERR_BUFFERTOOSMALL || (!err && produced != length)) return ERR_INVALIDFORMAT;
    if (err) return err;
  } else if (length > 0) {
    if (const char* err = m_base->ReadAt(m_work, start, length, nullptr)) return err;
  }
  MemFill(m_work + length, 0, m_blockSize - length);
  return nullptr;
}

const char* CCompressedFile::WriteBack() {
  uint32_t length = BlockLength(static_cast<uint32_t>(m_cached));
  // Only a result shorter than the block is worth keeping, so the codec gets
  // length - 1 bytes of room; anything else is stored raw.
  // The buffer for the result is kept for the file's later blocks.
  uint8_t* packed = nullptr;
  uint32_t packedLength = 0;
  if (length > 1) {
    if (!m_packed) m_packed = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(m_blockSize));
    if (!m_packed) return ERR_NOTENOUGHMEM;
    packed = m_packed;
    packedLength = length - 1;
    const char* err = Compress(m_work, length, packed, &packedLength);
    if (err && err != ERR_BUFFERTOOSMALL) return err;
    if (err) packedLength = length;
  }
  const char* err = packed && packedLength < length ? StoreBlock(packed, packedLength)
                                                    : StoreBlock(m_work, length);
  if (!err) m_cacheDirty = false;
  return err;
}

const char* CCompressedFile::StoreBlock(const uint8_t* bytes, uint32_t length) {
  uint32_t i = static_cast<uint32_t>(m_cached);
  uint32_t start = m_offsets[i];
  uint32_t next = m_offsets[i + 1];
  uint32_t oldLength = next - start;
  if (length != oldLength) {
    int64_t delta = int64_t{length} - oldLength;
    if (m_offsets[m_blockCountN] + delta > 0xFFFFFFFFll) return ERR_WRITEFAIL;
    uint32_t fileEnd = m_base->GetSize();
    if (next < fileEnd) {
      const char* err =
          m_base->CopyRange(start + length, next, fileEnd - next, kMoveBufferSize, nullptr);
      if (err) return err;
    }
    for (uint32_t k = i + 1; k <= m_blockCountN; k++) {
      m_offsets[k] = static_cast<uint32_t>(m_offsets[k] + delta);
    }
    m_headerDirty = true;
    if (delta < 0) {
      uint32_t newEnd = next < fileEnd ? static_cast<uint32_t>(fileEnd + delta) : start + length;
      if (const char* err = TruncateStored(newEnd)) return err;
    }
  }
  if (length == 0) return nullptr;
  return m_base->WriteAt(bytes, start, length, nullptr);
}

const char* CCompressedFile::TruncateStored(uint32_t end) {
  if (m_base->GetSize() <= end) return nullptr;
  if (const char* err = m_base->Seek(static_cast<int32_t>(end), FILE_SEEK_SET)) return err;
  return m_base->Truncate();
}

const char* CCompressedFile::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  if (countOut) *countOut = 0;
  if (!IsOpen()) return ERR_FILE;
  if (m_position > m_size) return ERR_EOF;
  if (count > m_size - m_position) {
    if (!countOut) return ERR_EOF;
    count = m_size - m_position;
  }
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t index = m_position / m_blockSize;
    uint32_t offset = m_position % m_blockSize;
    if (m_cached != index) {
      if (const char* err = SelectBlock(index, true)) return err;
    }
    uint32_t n = m_blockSize - offset;
    if (n > count - done) n = count - done;
    MemCopy(dst + done, m_work + offset, n);
    m_position += n;
    done += n;
    if (countOut) *countOut = done;
  }
  return nullptr;
}

const char* CCompressedFile::Write(const void* buffer, uint32_t count, uint32_t* countOut) {
  if (countOut) *countOut = 0;
  if (!IsOpen()) return ERR_FILE;
  uint64_t end = uint64_t{m_position} + count;
  if (end > 0xFFFFFFFFu) return ERR_WRITEFAIL;
  if (end > m_size) {
    if (const char* err = SetSize(static_cast<uint32_t>(end))) return err;
  }
  const uint8_t* src = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t index = m_position / m_blockSize;
    uint32_t offset = m_position % m_blockSize;
    uint32_t n = m_blockSize - offset;
    if (n > count - done) n = count - done;
    if (m_cached != index) {
      bool whole = offset == 0 && n == BlockLength(index);
      if (const char* err = SelectBlock(index, !whole)) return err;
    }
    MemCopy(m_work + offset, src + done, n);
    m_cacheDirty = true;
    m_position += n;
    done += n;
    if (countOut) *countOut = done;
  }
  return nullptr;
}

const char* CCompressedFile::Seek(int32_t offset, uint16_t mode) {
  int64_t base = mode == FILE_SEEK_CUR ? m_position : mode == FILE_SEEK_END ? m_size : 0;
  int64_t target = base + offset;
  if (target < 0) target = 0;
  if (target > 0xFFFFFFFFll) target = 0xFFFFFFFFll;
  m_position = static_cast<uint32_t>(target);
  return nullptr;
}

const char* CCompressedFile::SetSize(uint32_t size) {
  if (!IsOpen()) return ERR_FILE;
  if (size == m_size) return nullptr;
  bool grow = size > m_size;
  uint32_t newCount = static_cast<uint32_t>(BlockCountFor(size, m_blockSize));
  uint32_t target = grow ? m_blockCountN - 1 : newCount - 1;
  if (m_cached != target) {
    if (const char* err = SelectBlock(target, true)) return err;
  }
  if (const char* err = SetBlockCount(newCount)) return err;
  m_cacheDirty = true;
  m_headerDirty = true;
  m_size = size;
  if (grow) return nullptr;
  // Bytes past the new end read as zeros if the file grows again.
  uint32_t length = BlockLength(target);
  MemFill(m_work + length, 0, m_blockSize - length);
  return TruncateStored(m_offsets[newCount]);
}

const char* CCompressedFile::Truncate() { return SetSize(m_position); }

const char* CCompressedFile::MoveData(uint32_t newStart) {
  uint32_t oldStart = m_offsets[0];
  uint32_t end = m_offsets[m_blockCountN];
  int64_t delta = int64_t{newStart} - oldStart;
  if (end + delta > 0xFFFFFFFFll) return ERR_WRITEFAIL;
  if (end > oldStart) {
    const char* err = m_base->CopyRange(newStart, oldStart, end - oldStart, kMoveBufferSize, nullptr);
    if (err) return err;
  }
  for (uint32_t k = 0; k <= m_blockCountN; k++) {
    m_offsets[k] = static_cast<uint32_t>(m_offsets[k] + delta);
  }
  return nullptr;
}

const char* CCompressedFile::WriteHeader() {
  uint32_t size = kHeaderSize + 4 * m_blockCountN;
  uint8_t* bytes = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(size));
  if (!bytes) return ERR_NOTENOUGHMEM;
  MemCopy(bytes, m_magic, 4);
  PutLE32(bytes + 4, m_size);
  PutLE32(bytes + 8, m_blockSize);
  bytes[12] = m_param;
  bytes[13] = m_spare;
  for (uint32_t i = 0; i < m_blockCountN; i++) PutLE32(bytes + kHeaderSize + 4 * i, m_offsets[i]);
  const char* err = m_base->WriteAt(bytes, 0, size, nullptr);
  CMemAllocator::Get()->Free(bytes);
  return err;
}

const char* CCompressedFile::Flush() {
  if (!IsOpen()) return ERR_FILE;
  if (m_cacheDirty) {
    if (const char* err = WriteBack()) return err;
  }
  if (m_headerDirty) {
    uint64_t dataStart = kHeaderSize + uint64_t{4} * m_blockCountN;
    if (dataStart > 0xFFFFFFFFu) return ERR_WRITEFAIL;
    if (m_offsets[0] != dataStart) {
      if (const char* err = MoveData(static_cast<uint32_t>(dataStart))) return err;
    }
    if (const char* err = TruncateStored(m_offsets[m_blockCountN])) return err;
    if (const char* err = WriteHeader()) return err;
    m_headerDirty = false;
  }
  return m_base->Flush();
}

// ---- the open hook ----

static FileOpenFn s_previousOpen = nullptr;
static bool s_hookInstalled = false;

CFile* OpenDecompressing(CFile* file, uint16_t mode, const char** errorOut) {
  if (!file) return nullptr;
  if (KindOf<CCompressedFile>(file)) return file;
  uint8_t magic[4];
  if ((mode & FILE_MODE_READ) && file->GetSize() >= 4 && !file->ReadAt(magic, 0, 4, nullptr)) {
    CCompressedFile* compressed = nullptr;
    if (MemCompare(magic, "LZSS", 4) == 0) {
      compressed = new CLzssFile(file, true);
    } else if (MemCompare(magic, "LZIS", 4) == 0) {
      compressed = new CLzisFile(file, true);
    }
    if (compressed) {
      if (compressed->IsOpen()) return compressed;
      if (errorOut) *errorOut = compressed->GetOpenError();
      delete compressed;  // closes the stored file
      return nullptr;
    }
  }
  file->Seek(0, FILE_SEEK_SET);
  return file;
}

CFile* CompressedOpenHook(const char* path, uint16_t mode, const char** errorOut) {
  FileOpenFn open = s_previousOpen ? s_previousOpen : FileRouteOpen;
  return OpenDecompressing(open(path, mode, errorOut), mode, errorOut);
}

void InstallCompressedFileHook() {
  if (s_hookInstalled) return;
  s_previousOpen = FileOpen;
  FileOpen = CompressedOpenHook;
  s_hookInstalled = true;
}

void RemoveCompressedFileHook() {
  if (!s_hookInstalled) return;
  FileOpen = s_previousOpen;
  s_previousOpen = nullptr;
  s_hookInstalled = false;
}
