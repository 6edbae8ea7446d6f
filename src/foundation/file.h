// File objects: the abstract file every file service hands out, and the kinds
// of file that are not bound to a service.
//
// Sizes and positions are 32-bit byte counts. Operations that can fail return
// an error name (null on success). `Read` and `Write` take an optional
// count-out that receives the bytes actually transferred; whether a short
// transfer is an error depends on the kind of file (see each kind).
#pragma once

#include <cstdint>

#include "foundation/object.h"

// Open mode flags (16 bits) of FileOpen and CFileService::Open.
enum : uint16_t {
  FILE_MODE_READ = 0x01,
  FILE_MODE_WRITE = 0x02,
  // With FILE_MODE_ALWAYS: create or replace. Alone: create a new file, fail
  // when it exists. Without FILE_MODE_CREATE an existing file is opened.
  FILE_MODE_CREATE = 0x04,
  FILE_MODE_ALWAYS = 0x08,
  FILE_MODE_SEQUENTIAL = 0x10,  // hint
  FILE_MODE_RANDOM = 0x20,      // hint
  FILE_MODE_SHARE_READ = 0x40,
  FILE_MODE_SHARE_WRITE = 0x80,
};

// Seek modes.
enum : uint16_t { FILE_SEEK_SET = 0, FILE_SEEK_CUR = 1, FILE_SEEK_END = 2 };

// Property id of GetProperty: the operating-system handle of an OS file.
enum : uint32_t { FILE_PROP_OSHANDLE = 0x10000001 };

// An open file. Destroying it closes it; a base file is destroyed with it
// when owned. The base class implements the whole-range operations in terms
// of ReadAt/WriteAt; its primitive operations do nothing and succeed.
class CFile : public CObject {
  DM_DECLARE_CLASS(CFile, CObject)

 public:
  explicit CFile(CFile* base = nullptr, bool ownsBase = false);
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  virtual const char* Read(void* buffer, uint32_t count, uint32_t* countOut);
  // Seek (position, from the start), then Read; a seek error is returned.
  virtual const char* ReadAt(void* buffer, uint32_t position, uint32_t count, uint32_t* countOut);
  virtual const char* Write(const void* buffer, uint32_t count, uint32_t* countOut);
  // Seek (position, from the start), then Write; a seek error is returned.
  virtual const char* WriteAt(const void* buffer, uint32_t position, uint32_t count,
                              uint32_t* countOut);
  // mode: FILE_SEEK_SET, FILE_SEEK_CUR or FILE_SEEK_END.
  virtual const char* Seek(int32_t offset, uint16_t mode);
  virtual uint32_t GetSize();
  virtual uint32_t Tell();
  virtual const char* Flush();
  // Cuts the file at the current position.
  virtual const char* Truncate();
  // Copies count bytes from source to destination inside this file, correct
  // for overlapping ranges. A source beyond the end does nothing; the count is
  // cut at the end of the file. Without a caller buffer, bufferSize bytes are
  // allocated ("NOTENOUGHMEM" when that fails, or when bufferSize is 0).
  virtual const char* CopyRange(uint32_t destination, uint32_t source, uint32_t count,
                                uint32_t bufferSize, void* buffer);
  // Reads count bytes at position into a new block of the program-wide
  // allocator; *blockOut is null on failure. Release it with FreeBlock.
  virtual const char* LoadBlock(uint32_t position, uint32_t count, void** blockOut);
  virtual const char* FreeBlock(void* block);
  // Property channel; the base answers "UNKNOWNPID".
  virtual const char* GetProperty(uint32_t id, uintptr_t* valueOut, uintptr_t extra);
  virtual const char* SetProperty(uint32_t id, uintptr_t value, uintptr_t extra);

  // True once a kind of file has been set up successfully; layers that accept
  // a file refuse one that is not open.
  bool IsOpen() const { return m_open != 0; }
  uint16_t GetOpenMode() const { return m_openMode; }
  uint16_t GetLoadedBlockCount() const { return m_blockCount; }
  CFile* GetBase() const { return m_base; }

 protected:
  uint16_t m_openMode = 0;  // the mode flags the file was opened with, or 0
  uint32_t m_open = 0;      // set to 1 by a kind once it is set up
  uint16_t m_blockCount = 0;
  CFile* m_base;
  bool m_ownsBase;
};

// A file over a caller's memory buffer (network packets). The buffer is
// neither copied, freed nor grown. Its open flag stays 0.
//  - Read/Write with a count-out transfer what fits before the end, advance
//    the position and succeed (also for 0 bytes). Without a count-out they
//    transfer all or nothing ("READFAIL"/"WRITEFAIL") and keep the position.
//  - Seek reaches positions 0 .. size - 1 only; FILE_SEEK_END offset 0 is the
//    last byte. A failed check, including a move before the start, gives
//    "SEEKFAIL" and keeps the position.
//  - Truncate gives "TRUNCFAIL"; CopyRange moves bytes inside the buffer
//    ("READFAIL" when a range passes the end) and ignores the buffer arguments.
//  - A file whose bytes stand for a whole file read into memory (a saved
//    game) reads as that file did: SetEndIsEof makes a read that reaches
//    past the end answer "EOF", the file layer's name for data that ends
//    too early, after transferring what there was (with a count-out).
//    "READFAIL" would say the reading failed, as a disk does.
class CBufFile : public CFile {
  DM_DECLARE_CLASS(CBufFile, CFile)

 public:
  CBufFile(void* buffer, int32_t size);
  void SetEndIsEof(bool on) { m_endIsEof = on; }

  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override;
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override;
  const char* Seek(int32_t offset, uint16_t mode) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;
  const char* Flush() override;
  const char* Truncate() override;
  const char* CopyRange(uint32_t destination, uint32_t source, uint32_t count, uint32_t bufferSize,
                        void* buffer) override;

 private:
  uint8_t* m_buffer;
  int32_t m_size;
  int32_t m_position = 0;
  bool m_endIsEof = false;
};

// A file that leaves its base file untouched: every write goes to a shadow
// file, and an extent table records which byte ranges of the file now live
// where in the shadow file. Reads see the modified file. Commit writes the
// changes through to the base; Discard forgets them. With an alignment of 2
// or more, extents start and end on multiples of it (the bytes around a write
// are copied from the base). The shadow file is owned; the base when asked.
class CShadowFile : public CFile {
  DM_DECLARE_CLASS(CShadowFile, CFile)

 public:
  // Bytes [baseOffset, baseOffset + length) live in the shadow file from
  // shadowOffset on. Extents are sorted by baseOffset and never overlap.
  struct Extent {
    uint32_t baseOffset;
    uint32_t length;
    uint32_t shadowOffset;
  };
  struct Stats {
    uint32_t bytesCopied;  // copied from the base for alignment
    uint32_t operations;
    uint32_t shadowAccesses;
    uint32_t baseAccesses;
  };

  CShadowFile(CFile* shadow, CFile* base, uint32_t alignment, bool ownsBase);
  ~CShadowFile() override;

  // "EOF" when the position is at or past the current size.
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override;
  // Writes past the end extend the file (a gap reads as the base's bytes
  // there, or whatever the shadow holds). "NOTENOUGHMEM" when the extent
  // table cannot grow.
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override;
  // Always succeeds; a negative result becomes 0.
  const char* Seek(int32_t offset, uint16_t mode) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;
  const char* Flush() override;
  const char* Truncate() override;

  // Replaces the base file: "BADPARAMS" for a null file or one that is not
  // open. The old base is deleted when it was owned.
  virtual const char* SetBase(CFile* file, bool ownsFile);
  // Forgets every change: the size becomes the committed size again and the
  // shadow file is emptied. Returns the shadow truncation's result.
  virtual const char* Discard();
  // Writes every change to the base, sets its size, flushes it and empties
  // the shadow file. Stops at the first error ("ALLOCFAIL" without a copy
  // buffer), keeping the unwritten changes so a later Commit resumes.
  virtual const char* Commit();

  uint32_t GetExtentCount() const { return m_extentCount; }
  const Extent& GetExtent(uint32_t index) const { return m_extents[index]; }
  const Stats& GetStats() const { return m_stats; }
  uint32_t GetCommittedSize() const { return m_committedSize; }

 private:
  uint32_t Locate(uint32_t position) const;
  const char* NewExtent(uint32_t at, uint32_t length);
  const char* CopyBaseToShadow(uint32_t baseOffset, uint32_t count, uint32_t shadowOffset);
  const char* AlignExtent(uint32_t* at, uint32_t* length);
  const char* WriteLoop(const uint8_t* src, uint32_t count, uint32_t* done);

  CFile* m_shadow;
  Extent* m_extents = nullptr;
  uint32_t m_extentCount = 0;
  uint32_t m_extentCapacity = 0;
  uint32_t m_committedSize;
  uint32_t m_currentSize;
  uint32_t m_position;
  uint32_t m_shadowEnd = 0;
  uint32_t m_alignment;
  uint8_t* m_scratch = nullptr;
  Stats m_stats = {};
};

// Adaptor that exposes one owned CFile with true/false results (sound streams).
class CFileStream {
 public:
  explicit CFileStream(CFile* file = nullptr);
  virtual ~CFileStream();
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;

  // Opens path through FileOpen, replacing (and deleting) any file held.
  virtual bool Open(const char* path, uint16_t mode);
  virtual bool Read(void* buffer, uint32_t count, uint32_t* countOut);
  virtual bool Write(const void* buffer, uint32_t count, uint32_t* countOut);
  // Seeks (a seek error is ignored) and returns the position that results.
  virtual uint32_t Seek(int32_t offset, uint16_t mode);
  virtual uint32_t GetSize();
  virtual uint32_t Tell();
  virtual bool Flush();
  virtual bool Truncate();

  CFile* GetFile() const { return m_file; }

 private:
  CFile* m_file;
};
