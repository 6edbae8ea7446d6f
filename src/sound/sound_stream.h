// Sound streams: the byte streams through which the sound loader reads
// sound files.
//
// `ISoundStream` is the stream interface (reference counted: a stream
// deletes itself when its last reference is released; a new stream has
// none). `CSoundStream` is the base of streams over a seekable store and
// `CFileSoundStream` the one over a file of the file hooks (".wav" files).
// `COggSoundStream` presents an Ogg Vorbis file as the image of a 16-bit PCM
// ".wav" file: a 44-byte RIFF header followed by the samples, decoded on
// demand as the image is read, so that the loader reads both kinds alike.
//
// Result codes are those of sound_result.h (0 success). Seek origins: 0 from
// the start, 1 from the current position, 2 back from the end (size minus
// the offset). Positions and sizes are 32-bit; the high half of a 64-bit
// position is 0.
//
// Threads: a stream is used by one thread at a time (the sound device's lock
// serialises them); `COggSoundStream` also runs each operation inside the
// memory lock, which the file layer's positioned reads take as well.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CFile;
class CFileStream;

enum : uint32_t { SOUND_SEEK_SET = 0, SOUND_SEEK_CUR = 1, SOUND_SEEK_END = 2 };

class ISoundStream : public CObject {
  DM_DECLARE_CLASS(ISoundStream, CObject)

 public:
  // Reference count + 1 and - 1; both answer the new count. Release deletes
  // the stream at 0.
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // Up to `count` bytes from the position; *countOut (optional) gets the
  // bytes delivered and the position advances by them.
  virtual int32_t Read(void* buffer, uint32_t count, uint32_t* countOut) = 0;
  virtual int32_t Write(const void* buffer, uint32_t count, uint32_t* countOut) = 0;
  // *newPosition (optional) gets the position that results.
  virtual int32_t Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
  virtual int32_t SetSize(uint64_t size) = 0;
  // A new stream on the same data at the same position, with one reference.
  virtual int32_t Clone(ISoundStream** out) = 0;
  virtual uint32_t GetSize() = 0;
  virtual bool IsOpen() = 0;

 protected:
  ISoundStream() = default;
  ~ISoundStream() override = default;
};

// A stream over a store with its own position: every Read and Write first
// puts the store at the stream's saved position, so clones share a store
// safely.
class CSoundStream : public ISoundStream {
  DM_DECLARE_CLASS(CSoundStream, ISoundStream)

 public:
  uint32_t AddRef() override;
  uint32_t Release() override;
  // E_FAIL when the raw transfer fails.
  int32_t Read(void* buffer, uint32_t count, uint32_t* countOut) override;
  int32_t Write(const void* buffer, uint32_t count, uint32_t* countOut) override;
  // Always succeeds; E_INVALIDARG only for an origin above 2.
  int32_t Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  // Moves to the size and cuts the store there.
  int32_t SetSize(uint64_t size) override;

  const char* GetName() const { return m_name; }
  uint16_t GetMode() const { return m_mode; }

 protected:
  CSoundStream(const char* name, uint16_t mode);
  ~CSoundStream() override = default;

  virtual int32_t RawRead(void* buffer, uint32_t count, uint32_t* countOut) = 0;
  virtual int32_t RawWrite(const void* buffer, uint32_t count, uint32_t* countOut) = 0;
  // Moves the store (origin as Seek) and answers the new position.
  virtual uint32_t RawSeek(int32_t offset, uint32_t origin) = 0;
  virtual int32_t Truncate() = 0;

  uint32_t m_refCount = 0;
  char m_name[260];
  uint32_t m_position = 0;  // the saved position
  uint16_t m_mode;
};

class CFileSoundStream : public CSoundStream {
  DM_DECLARE_CLASS(CFileSoundStream, CSoundStream)

 public:
  // Opens the file through the file hooks with `mode` (FILE_MODE_* bits);
  // IsOpen tells whether that worked.
  CFileSoundStream(const char* name, uint16_t mode);
  // Over a file already open (owned from now on); `name` is for clones.
  CFileSoundStream(CFile* file, const char* name);

  int32_t Clone(ISoundStream** out) override;
  uint32_t GetSize() override;
  bool IsOpen() override;

 protected:
  ~CFileSoundStream() override;
  int32_t RawRead(void* buffer, uint32_t count, uint32_t* countOut) override;
  int32_t RawWrite(const void* buffer, uint32_t count, uint32_t* countOut) override;
  uint32_t RawSeek(int32_t offset, uint32_t origin) override;
  int32_t Truncate() override;

 private:
  CFileStream* m_file;  // null when the file did not open
};

// Decoder state of libvorbisfile, kept out of this header.
struct OggDecoder;

class COggSoundStream : public ISoundStream {
  DM_DECLARE_CLASS(COggSoundStream, ISoundStream)

 public:
  static constexpr uint32_t kHeaderSize = 44;

  // Opens the file through the file hooks with `mode` and the decoder on
  // it. The stream holds no file (IsOpen false) when the file does not open,
  // the decoder refuses it, the links of a chained file differ in channels
  // or rate, or the image would not fit in 32 bits.
  COggSoundStream(const char* name, uint16_t mode);
  // Over a file already open (owned from now on).
  COggSoundStream(CFile* file, const char* name);

  uint32_t AddRef() override;
  uint32_t Release() override;
  // At or past the end: 0 bytes and E_FAIL. Inside the header: header bytes.
  // Then decoded samples until the count is met; fewer gives E_FAIL.
  int32_t Read(void* buffer, uint32_t count, uint32_t* countOut) override;
  // Positions up to the image size; beyond it, or origin above 2, E_FAIL
  // with the position kept. A position inside the header rewinds the
  // decoder (when the samples are next read); one in the samples seeks it
  // to that frame.
  int32_t Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  // Not writable: E_FAIL.
  int32_t Write(const void* buffer, uint32_t count, uint32_t* countOut) override;
  int32_t SetSize(uint64_t size) override;
  // Only a stream with a file clones; E_FAIL otherwise.
  int32_t Clone(ISoundStream** out) override;
  // 44 + data size.
  uint32_t GetSize() override;
  bool IsOpen() override { return m_decoder != nullptr; }

  const uint8_t* GetHeader() const { return m_header; }
  uint16_t GetChannels() const;
  uint32_t GetPosition() const { return m_position; }

 protected:
  ~COggSoundStream() override;

 private:
  void OpenDecoder(CFile* file);

  OggDecoder* m_decoder = nullptr;  // null when the stream holds no file
  uint32_t m_refCount = 0;
  char m_name[260];
  uint16_t m_mode;
  uint8_t m_header[kHeaderSize];
  uint32_t m_position = 0;
  uint32_t m_blockAlign = 0;
  uint32_t m_totalFrames = 0;
  bool m_rewindPending = false;  // the decoder must go back to sample 0
};
