// Compressed files: a file's bytes kept in fixed-size blocks, each compressed
// on its own, behind a header and a table of block offsets, so that any
// position is read or written by decoding one block.
//
// Stored layout (little-endian): magic (4 bytes, "LZSS" or "LZIS"), size S of
// the uncompressed data (4), block size B (4), codec parameter (1), a spare
// byte (1), then n = max(1, ceil(S / B)) block start offsets (4 each), then
// the blocks' stored bytes in block order. A block whose stored length is
// below its uncompressed length is compressed, one of length 0 is all zero
// bytes, any other is stored raw.
//
// `CCompressedFile` is the block cache and layout; `CLzssFile` (lzss_file.h)
// and `CLzisFile` (lzis_file.h) supply the codecs. The open hook installed by
// `InstallCompressedFileHook` makes compressed files open transparently for
// reading through `FileOpen`.
//
// Error names: "INVALIDFORMAT" for an inconsistent header, table or block,
// "NOTENOUGHMEM", "BUFFERTOOSMALL" from the codecs, "NOSUCHBITLENGTHS" for an
// unknown LZSS variant, and the stored file's own read and write errors.
#pragma once

#include <cstdint>

#include "foundation/file.h"

// Largest block size a compressed file accepts; larger values in a header are
// "INVALIDFORMAT".
constexpr uint32_t kCompressedMaxBlockSize = 1u << 24;

class CCompressedFile : public CFile {
  DM_DECLARE_CLASS(CCompressedFile, CFile)

 public:
  ~CCompressedFile() override;

  // Reading past the size gives "EOF"; with a count-out the count is cut at
  // the size instead (0 bytes at the end succeed).
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override;
  // Writing past the size grows the file (a gap reads as zero bytes).
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override;
  // Always succeeds; the position is clamped to 0 .. 0xFFFFFFFF.
  const char* Seek(int32_t offset, uint16_t mode) override;
  uint32_t GetSize() override { return m_size; }
  uint32_t Tell() override { return m_position; }
  // Writes back the cached block and, when it changed, the header and the
  // offset table (moving the block data behind a table that grew or shrank),
  // then flushes the stored file. Every error is returned; the cache and the
  // header stay dirty after a failure so that a later Flush retries.
  const char* Flush() override;
  // Sets the size to the current position.
  const char* Truncate() override;

  virtual const char* SetBlockCount(uint32_t count);
  virtual const char* SetSize(uint32_t size);
  // Makes block `index` the cached block, writing back a dirty one first;
  // with `read` its bytes are loaded (otherwise the caller overwrites it).
  virtual const char* SelectBlock(uint32_t index, bool read);
  // Block codecs: *destLength holds the destination's capacity on entry and
  // the bytes produced on success.
  virtual const char* Compress(const uint8_t* source, uint32_t length, uint8_t* destination,
                               uint32_t* destLength) = 0;
  virtual const char* Decompress(const uint8_t* source, uint32_t length, uint8_t* destination,
                                 uint32_t* destLength) = 0;

  uint32_t GetBlockSize() const { return m_blockSize; }
  uint32_t GetBlockCount() const { return m_blockCountN; }
  uint8_t GetParameter() const { return m_param; }
  // Start of block i's stored bytes (i = block count: the end of the data).
  uint32_t GetBlockOffset(uint32_t i) const { return m_offsets[i]; }
  // The error that left a reading construction unopened (null when open).
  const char* GetOpenError() const { return m_openError; }

  // The work buffer holds B + B / divisor + constant bytes: the block at its
  // start and, while a block is decoded, the stored bytes at its end. The
  // margin is the codec's worst-case growth, so decoding in place never
  // writes over stored bytes that are still to be read.
  struct CodecShape {
    uint32_t divisor;
    uint32_t constant;
  };

 protected:
  // Reading construction: reads and checks the header and offset table of
  // `stored`. On failure the file stays unopened (IsOpen false) with the
  // reason in GetOpenError: the stored file's read error, "INVALIDFORMAT"
  // (wrong magic, block size 0 or above kCompressedMaxBlockSize, a table
  // that does not fit in the file, offsets out of order or outside the file,
  // a stored block longer than B) or "NOTENOUGHMEM".
  CCompressedFile(CFile* stored, bool ownsStored, const char* magic, const CodecShape& shape);
  // Writing construction: empties `stored` and starts a new file of size 0.
  CCompressedFile(CFile* stored, bool ownsStored, const char* magic, const CodecShape& shape,
                  uint32_t blockSize, uint8_t param);
  // The leaf destructors call this while their codec is still reachable.
  void FlushOnDestroy();
  // Leaves the file unopened with `error` (a leaf's own header check).
  void FailOpen(const char* error);

 private:
  const char* ReadHeader();
  const char* CheckTable(uint32_t storedSize);
  const char* AllocWork();
  uint32_t BlockLength(uint32_t index) const;
  const char* WriteBack();
  const char* StoreBlock(const uint8_t* bytes, uint32_t length);
  const char* FetchBlock(uint32_t index);
  const char* MoveData(uint32_t newStart);
  const char* TruncateStored(uint32_t end);
  const char* WriteHeader();

  char m_magic[4];
  uint32_t m_size = 0;       // S
  uint32_t m_blockSize = 0;  // B
  uint8_t m_param = 0;
  uint8_t m_spare = 0;
  bool m_headerDirty = false;
  uint32_t* m_offsets = nullptr;  // m_blockCountN + 1 entries
  uint32_t m_offsetCapacity = 0;
  uint32_t m_blockCountN = 0;
  int64_t m_cached = -1;
  bool m_cacheDirty = false;
  uint32_t m_workSize = 0;
  uint8_t* m_work = nullptr;
  uint8_t* m_packed = nullptr;  // a written block's compressed bytes (B bytes, made on first use)
  uint32_t m_position = 0;
  const char* m_expectedMagic;
  CodecShape m_shape;
  const char* m_openError = nullptr;
};

// Takes an open file: when it was opened with the read bit and its first 4
// bytes are "LZSS" or "LZIS" it comes back as the decompressing file (taking
// ownership); a bad header answers null with the reason in *errorOut (the
// file is closed). A file that already decompresses, or any other, is sought
// back to 0 and returned as it is.
CFile* OpenDecompressing(CFile* file, uint16_t mode, const char** errorOut);
// The FileOpen hook: opens through the hook installed before it; a file
// opened with the read bit whose first 4 bytes are "LZSS" or "LZIS" comes
// back as the decompressing file. When such a file's header is bad the hook
// answers null with the reason in *errorOut (the file is closed). Any other
// file is sought back to 0 and returned as it is.
CFile* CompressedOpenHook(const char* path, uint16_t mode, const char** errorOut);
// Puts CompressedOpenHook in front of the current FileOpen hook; Remove puts
// the kept hook back. Installing twice keeps the first installation.
void InstallCompressedFileHook();
void RemoveCompressedFileHook();
