// Raw byte streams for the pack of converted images.
//
// Output: an append-only stream over a file that reports the offset at which
// each block landed (`CreateFileOutputStream`). Input: a read-only view of a
// whole memory-mapped file that turns an (offset, size) reference into an
// address, after checking that the range lies inside the file
// (`CreateMappedInputStream`).
//
// Mapped files are opened directly through the operating system (os::
// MappedFile), not through the file hooks: mounts and packs do not apply and
// the name is an operating-system path (resolved case-insensitively).
// Offsets and sizes are 32-bit byte counts.
#pragma once

#include <cstdint>

class CFile;
namespace os {
class MappedFile;
}

// Append-only byte sink.
class COutputByteStream {
 public:
  COutputByteStream() = default;
  COutputByteStream(const COutputByteStream&) = delete;
  COutputByteStream& operator=(const COutputByteStream&) = delete;
  virtual ~COutputByteStream() = default;

  // Appends `count` bytes; the offset at which they were written, or -1 when
  // nothing could be written completely (the position is then unchanged).
  virtual int32_t Write(const void* data, uint32_t count) = 0;
};

// Output stream over a file it owns.
class CFileOutputStream : public COutputByteStream {
 public:
  // Takes ownership of `file` (null: every Write fails).
  explicit CFileOutputStream(CFile* file);
  // Deletes the file (a flush error is lost there: call Close to see it).
  ~CFileOutputStream() override;

  // One Write of the file. -1 without a file, on a short or failed write,
  // and when the end would pass 2^31 - 1 (offsets are signed 32-bit).
  int32_t Write(const void* data, uint32_t count) override;
  // Flushes and deletes the file: the flush's error name, or null. Later
  // Writes fail.
  const char* Close();
  // Bytes written so far; -1 without a file.
  int32_t GetPosition() const { return m_position; }

 private:
  CFile* m_file;
  int32_t m_position;
};

// Opens `name` through FileOpen for writing (create always): a new stream
// owned by the caller, or null when the file cannot be opened.
CFileOutputStream* CreateFileOutputStream(const char* name);

// A read-only view of a whole file in memory.
class CMappedFileBase {
 public:
  CMappedFileBase() = default;
  CMappedFileBase(const CMappedFileBase&) = delete;
  CMappedFileBase& operator=(const CMappedFileBase&) = delete;
  virtual ~CMappedFileBase() = default;

  // Address of the first byte, or null (nothing mapped, or an empty file).
  virtual const uint8_t* GetBase() = 0;
  // Size in bytes.
  virtual uint32_t GetSize() = 0;
};

// A file mapped by the operating system.
class CMappedFile : public CMappedFileBase {
 public:
  // Nothing mapped: base null, size 0.
  CMappedFile() = default;
  // Unmaps the view.
  ~CMappedFile() override;

  // Maps the whole file read-only. False when it cannot be opened or mapped,
  // or is 4 GiB or larger; the object then stays unmapped. An empty file
  // opens with base null and size 0.
  bool Open(const char* osPath);
  const uint8_t* GetBase() override;
  uint32_t GetSize() override;

 private:
  os::MappedFile* m_map = nullptr;
};

// A new mapped file owned by the caller, or null when it cannot be mapped.
CMappedFile* CreateMappedFile(const char* osPath);

// Byte source that resolves references into memory.
class CInputByteStream {
 public:
  CInputByteStream() = default;
  CInputByteStream(const CInputByteStream&) = delete;
  CInputByteStream& operator=(const CInputByteStream&) = delete;
  virtual ~CInputByteStream() = default;

  // Address of the `size` bytes at `offset`, or null when they do not all lie
  // inside the stream.
  virtual const uint8_t* GetPointer(uint32_t offset, uint32_t size) = 0;
};

// Input stream over a mapped file it owns.
class CMappedInputStream : public CInputByteStream {
 public:
  // Takes ownership of `file` (null: every reference fails).
  explicit CMappedInputStream(CMappedFileBase* file);
  ~CMappedInputStream() override;

  // Null without a file or base, or when offset + size passes the file's
  // end. A size of 0 needs an offset inside the file or at its end.
  const uint8_t* GetPointer(uint32_t offset, uint32_t size) override;
  CMappedFileBase* GetFile() const { return m_file; }

 private:
  CMappedFileBase* m_file;
};

// A new stream over the mapped file `osPath`, owned by the caller, or null
// when the file cannot be mapped.
CMappedInputStream* CreateMappedInputStream(const char* osPath);
