/*
 * Provides the byte streams that the sound loader reads: a plain file, and an Ogg Vorbis file
 * presented as the 16-bit WAV image it decodes to. CSoundStream keeps its own position and brings
 * the underlying store to it before each transfer, leaving the raw operations to its subclass.
 * COggSoundStream builds the WAV header once in OpenDecoder and then serves header bytes from
 * memory and sample bytes from the decoder. Its Read and Seek must keep m_position and the decoder
 * in step, and both work under MemoryLock.
 */
#include "sound/sound_stream.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>

#include "foundation/crit_sec.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_str.h"
#include "os/debug.h"
#include "sound/sound_result.h"

DM_DEFINE_CLASS(ISoundStream)
DM_DEFINE_CLASS(CSoundStream)
DM_DEFINE_CLASS(CFileSoundStream)
DM_DEFINE_CLASS(COggSoundStream)

namespace {

// The destination must hold 260 bytes. The last byte is set explicitly, so a name of 259 or more
// characters is cut but still terminated; a null name gives an empty string.
void CopyName(char* dst, const char* name) {
  dst[0] = 0;
  if (name) StrNCopy(dst, name, 259);
  dst[259] = 0;
}

// Writes the low byte first, as WAV headers require, whatever the byte order of the machine. Put32
// of 4036 (0x0FC4) gives C4 0F 00 00.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace

CSoundStream::CSoundStream(const char* name, uint16_t mode) : m_mode(mode) {
  CopyName(m_name, name);
}

uint32_t CSoundStream::AddRef() { return ++m_refCount; }

// The test for zero keeps the count from wrapping around. An object that never got a reference is
// deleted by its first Release, and the count is held in a local because the object may be gone by
// the return.
uint32_t CSoundStream::Release() {
  const uint32_t count = m_refCount ? --m_refCount : 0;
  if (count == 0) delete this;
  return count;
}

// The store may have been moved since the last call, so it is put back to the saved position
// first. Afterwards the position is asked from the store instead of adding count, which keeps it
// right after a short read.
int32_t CSoundStream::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  RawSeek(static_cast<int32_t>(m_position), SOUND_SEEK_SET);
  const int32_t result = RawRead(buffer, count, countOut);
  m_position = RawSeek(0, SOUND_SEEK_CUR);
  return result == SOUND_OK ? SOUND_OK : SOUND_E_FAIL;
}

int32_t CSoundStream::Write(const void* buffer, uint32_t count, uint32_t* countOut) {
  RawSeek(static_cast<int32_t>(m_position), SOUND_SEEK_SET);
  const int32_t result = RawWrite(buffer, count, countOut);
  m_position = RawSeek(0, SOUND_SEEK_CUR);
  return result == SOUND_OK ? SOUND_OK : SOUND_E_FAIL;
}

// SOUND_OK only says that the origin was valid. Callers that need to know whether the move worked
// compare the new position with the one they wanted, as CPcmStreamSource::Fill does.
int32_t CSoundStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  if (origin > SOUND_SEEK_END) return SOUND_E_INVALIDARG;
  if (origin == SOUND_SEEK_CUR) {
    // The store may stand elsewhere (another clone): move from the saved
    // position, not from the store's.
    RawSeek(static_cast<int32_t>(m_position), SOUND_SEEK_SET);
  }
  // Only the low 32 bits of the offset count; the detour through unsigned keeps small negative
  // moves intact, so -4 stays -4.
  m_position = RawSeek(static_cast<int32_t>(static_cast<uint32_t>(offset)), origin);
  if (newPosition) *newPosition = m_position;
  return SOUND_OK;
}

// The size is set by cutting at the current position, so the seek has to come first. The stream is
// left standing at its new end.
int32_t CSoundStream::SetSize(uint64_t size) {
  m_position = RawSeek(static_cast<int32_t>(static_cast<uint32_t>(size)), SOUND_SEEK_SET);
  return Truncate();
}

CFileSoundStream::CFileSoundStream(const char* name, uint16_t mode)
    : CSoundStream(name, mode), m_file(new CFileStream()) {
  // A null m_file marks a stream that did not open; the raw operations test for it and answer 0 or
  // an error.
  if (!m_file->Open(name, mode)) {
    delete m_file;
    m_file = nullptr;
  }
}

CFileSoundStream::CFileSoundStream(CFile* file, const char* name)
    : CSoundStream(name, file ? file->GetOpenMode() : 0),
      m_file(file ? new CFileStream(file) : nullptr) {}

CFileSoundStream::~CFileSoundStream() { delete m_file; }

// Opens the file a second time by name, so the copy has its own CFileStream, and moves it to the
// same position. AddRef creates the one reference that the caller receives.
int32_t CFileSoundStream::Clone(ISoundStream** out) {
  if (!out) return SOUND_E_POINTER;
  auto* copy = new CFileSoundStream(m_name, m_mode);
  copy->AddRef();
  copy->Seek(m_position, SOUND_SEEK_SET, nullptr);
  *out = copy;
  return SOUND_OK;
}

uint32_t CFileSoundStream::GetSize() { return m_file ? m_file->GetSize() : 0; }
bool CFileSoundStream::IsOpen() { return m_file != nullptr; }

int32_t CFileSoundStream::RawRead(void* buffer, uint32_t count, uint32_t* countOut) {
  uint32_t got = 0;
  const bool ok = m_file && m_file->Read(buffer, count, &got);
  if (countOut) *countOut = got;
  return ok ? SOUND_OK : SOUND_E_FAIL;
}

int32_t CFileSoundStream::RawWrite(const void* buffer, uint32_t count, uint32_t* countOut) {
  uint32_t done = 0;
  const bool ok = m_file && m_file->Write(buffer, count, &done);
  if (countOut) *countOut = done;
  return ok ? SOUND_OK : SOUND_E_FAIL;
}

// Offsets from the end count backwards: in a 100-byte file, 10 leads to 90. An offset of 110, or a
// negative one, which turns into a huge unsigned value, gives a target below 0 and leaves the
// position unchanged.
uint32_t CFileSoundStream::RawSeek(int32_t offset, uint32_t origin) {
  if (!m_file) return 0;
  if (origin == SOUND_SEEK_END) {
    // Back from the end, whatever the kind of file counts from there.
    const int64_t target = int64_t(m_file->GetSize()) - uint32_t(offset);
    if (target < 0) return m_file->Tell();
    return m_file->Seek(static_cast<int32_t>(target), FILE_SEEK_SET);
  }
  return m_file->Seek(offset, static_cast<uint16_t>(origin));
}

int32_t CFileSoundStream::Truncate() {
  return m_file && m_file->Truncate() ? SOUND_OK : SOUND_E_FAIL;
}

struct OggDecoder {
  OggVorbis_File vf;
};

namespace {

// Decoder callbacks over a CFile (the data source). Seek answers 0 or -1 as
// the decoder expects, with its origins counted the C library's way.
size_t OggRead(void* buffer, size_t size, size_t count, void* source) {
  // Also keeps the division at the end away from a zero size. The answer counts whole items, as
  // fread does: 10 bytes read with a size of 4 make 2 items.
  if (size == 0 || count == 0) return 0;
  const uint64_t want = uint64_t(size) * count;
  const uint32_t bytes = want > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(want);
  uint32_t got = 0;
  static_cast<CFile*>(source)->Read(buffer, bytes, &got);
  return got / size;
}

// Works out an absolute target for each origin, so the file only sees seeks from its start, and
// refuses targets beyond a signed 32-bit offset. A non-zero answer from CFile::Seek is taken as
// failure, unlike that of CFileStream, which RawSeek passes on as a position.
int OggSeek(void* source, ogg_int64_t offset, int whence) {
  CFile* file = static_cast<CFile*>(source);
  int64_t target = offset;
  if (whence == SEEK_CUR) target += file->Tell();
  if (whence == SEEK_END) target += file->GetSize();
  if (target < 0 || target > 0x7FFFFFFF) return -1;
  return file->Seek(static_cast<int32_t>(target), FILE_SEEK_SET) ? -1 : 0;
}

// Runs from ov_clear. Once the decoder has opened successfully, it owns the CFile and nobody else
// may delete it.
int OggClose(void* source) {
  delete static_cast<CFile*>(source);
  return 0;
}

long OggTell(void* source) { return static_cast<long>(static_cast<CFile*>(source)->Tell()); }

const ov_callbacks kOggCallbacks = {&OggRead, &OggSeek, &OggClose, &OggTell};

void DebugPrint(const char* text) { os::DebugOutput(text); }

}  // namespace

COggSoundStream::COggSoundStream(const char* name, uint16_t mode) : m_mode(mode) {
  CritSecGuard lock(MemoryLock());
  CopyName(m_name, name);
  // A zeroed header makes GetChannels answer 0 for a stream that did not open.
  MemFill(m_header, 0, kHeaderSize);
  CFile* file = name ? FileOpen(name, mode, nullptr) : nullptr;
  if (file) OpenDecoder(file);
}

COggSoundStream::COggSoundStream(CFile* file, const char* name)
    : m_mode(file ? file->GetOpenMode() : 0) {
  CritSecGuard lock(MemoryLock());
  CopyName(m_name, name);
  MemFill(m_header, 0, kHeaderSize);
  if (file) OpenDecoder(file);
}

// Takes over the file on every path: it is either kept by the decoder or closed here. m_decoder is
// set only after all checks have passed, so the other methods can take a non-null pointer as proof
// of a complete header and a known format.
void COggSoundStream::OpenDecoder(CFile* file) {
  auto* decoder = new OggDecoder();
  if (ov_open_callbacks(file, &decoder->vf, nullptr, 0, kOggCallbacks) != 0) {
    // A refused file stays ours to close.
    delete decoder;
    delete file;
    return;
  }
  vorbis_info* info = ov_info(&decoder->vf, -1);
  // Negative for a file that cannot be seeked, whose length is unknown; it is refused, because the
  // header must state the data size in advance.
  const ogg_int64_t total = ov_pcm_total(&decoder->vf, -1);
  bool usable = info && total >= 0 && info->channels >= 1 && info->rate >= 1 &&
                info->rate <= 0x7FFFFFFF;
  // Every link of a chained file must share the format of the first, or the
  // image would change its layout in the middle.
  for (long link = 0; usable && link < ov_streams(&decoder->vf); ++link) {
    vorbis_info* other = ov_info(&decoder->vf, static_cast<int>(link));
    usable = other && other->channels == info->channels && other->rate == info->rate;
  }
  const uint64_t blockAlign = usable ? uint64_t(info->channels) * 2 : 0;
  const uint64_t dataSize = usable ? uint64_t(total) * blockAlign : 0;
  // WAV keeps the block size in 16 bits and its sizes in 32 bits, so a longer sound could not be
  // described by the header.
  if (!usable || blockAlign > 0xFFFF || kHeaderSize + dataSize > 0xFFFFFFFFu) {
    ov_clear(&decoder->vf);  // closes the file
    delete decoder;
    return;
  }
  m_decoder = decoder;
  m_blockAlign = static_cast<uint32_t>(blockAlign);
  m_totalFrames = static_cast<uint32_t>(total);
  const uint32_t rate = static_cast<uint32_t>(info->rate);
  const uint32_t data = static_cast<uint32_t>(dataSize);
  MemCopy(m_header, "RIFF", 4);
  // The RIFF size leaves out its own 8-byte start. For 1000 stereo frames the data is 4000 bytes,
  // this field 4036 and the whole image 4044, which is how GetSize gets its answer by adding 8.
  Put32(m_header + 4, data + 36);
  MemCopy(m_header + 8, "WAVEfmt ", 8);
  Put32(m_header + 16, 16);
  // Format tag 1 is plain PCM. Together with the 16 bits per sample below, it has to match the
  // format that Read requests from ov_read.
  Put16(m_header + 20, 1);
  Put16(m_header + 22, static_cast<uint32_t>(info->channels));
  Put32(m_header + 24, rate);
  Put32(m_header + 28, rate * m_blockAlign);
  Put16(m_header + 32, m_blockAlign);
  Put16(m_header + 34, 16);
  MemCopy(m_header + 36, "data", 4);
  Put32(m_header + 40, data);
  m_position = 0;
}

COggSoundStream::~COggSoundStream() {
  CritSecGuard lock(MemoryLock());
  if (m_decoder) {
    // Closes the file through OggClose, so the CFile needs no delete of its own.
    ov_clear(&m_decoder->vf);
    delete m_decoder;
  }
}

uint32_t COggSoundStream::AddRef() {
  CritSecGuard lock(MemoryLock());
  return ++m_refCount;
}

uint32_t COggSoundStream::Release() {
  uint32_t count;
  {
    // The inner block releases the lock before the object is deleted; the destructor takes it
    // again by itself.
    CritSecGuard lock(MemoryLock());
    count = m_refCount ? --m_refCount : 0;
  }
  if (count == 0) delete this;
  return count;
}

uint16_t COggSoundStream::GetChannels() const {
  return static_cast<uint16_t>(m_header[22] | (m_header[23] << 8));
}

uint32_t COggSoundStream::GetSize() {
  const uint32_t data = uint32_t(m_header[4]) | (uint32_t(m_header[5]) << 8) |
                        (uint32_t(m_header[6]) << 16) | (uint32_t(m_header[7]) << 24);
  return m_decoder ? data + 8 : 0;
}

// Copies what is left of the header, then decodes samples directly into the caller's buffer. A
// read that runs past the end delivers what there is and still answers SOUND_E_FAIL, so callers go
// by the count: at byte 4040 of a 4044-byte image, a request for 100 gives 4 bytes and an error.
int32_t COggSoundStream::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  CritSecGuard lock(MemoryLock());
  if (countOut) *countOut = 0;
  if (!m_decoder) {
    DebugPrint("Bug\n");
    return SOUND_E_FAIL;
  }
  if (m_position >= GetSize()) return SOUND_E_FAIL;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  if (m_position < kHeaderSize) {
    const uint32_t inHeader = kHeaderSize - m_position;
    const uint32_t n = count < inHeader ? count : inHeader;
    MemCopy(out, m_header + m_position, n);
    m_position += n;
    done = n;
  }
  if (done < count && m_rewindPending) {
    // A seek into the header left the decoder to be rewound before the
    // first sample is read.
    if (ov_pcm_seek(&m_decoder->vf, 0) != 0) {
      if (countOut) *countOut = done;
      DebugPrint("BUg\n");
      return SOUND_E_FAIL;
    }
    m_rewindPending = false;
  }
  while (done < count) {
    // ov_read usually returns far less than asked, hence the loop. Its arguments ask for
    // little-endian, 2-byte, signed samples, as the header promises. Zero (the end) and negative
    // results (errors) both stop it.
    const uint32_t want = count - done > 0x10000 ? 0x10000 : count - done;
    int bitstream = 0;
    const long got = ov_read(&m_decoder->vf, reinterpret_cast<char*>(out + done),
                             static_cast<int>(want), 0, 2, 1, &bitstream);
    if (got < 1) break;
    done += static_cast<uint32_t>(got);
    m_position += static_cast<uint32_t>(got);
  }
  if (countOut) *countOut = done;
  if (done < count) {
    DebugPrint("BUg\n");
    return SOUND_E_FAIL;
  }
  return SOUND_OK;
}

int32_t COggSoundStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  CritSecGuard lock(MemoryLock());
  if (!m_decoder) {
    DebugPrint("Bug\n");
    return SOUND_E_FAIL;
  }
  // The target is computed in 64 bits so that a move below zero or beyond 32 bits is noticed
  // before m_position changes. As in the file stream, offsets from the end count backwards.
  int64_t target;
  switch (origin) {
    case SOUND_SEEK_SET: target = offset; break;
    case SOUND_SEEK_CUR: target = int64_t(m_position) + offset; break;
    case SOUND_SEEK_END: target = int64_t(GetSize()) - offset; break;
    default: return SOUND_E_FAIL;
  }
  if (target < 0 || target > int64_t(0xFFFFFFFFu)) return SOUND_E_FAIL;
  if (target >= kHeaderSize) {
    const uint64_t frame = uint64_t(target - kHeaderSize) / m_blockAlign;
    if (frame > m_totalFrames) return SOUND_E_FAIL;
    // The position just after the last frame is valid but needs no decoder seek, because Read
    // refuses at the end before it touches the decoder.
    if (frame < m_totalFrames && ov_pcm_seek(&m_decoder->vf, ogg_int64_t(frame)) != 0) {
      return SOUND_E_FAIL;
    }
    m_rewindPending = false;
  } else {
    // The header comes from the stored image; the decoder is rewound when
    // the samples are reached, so that a file the decoder cannot seek still
    // shows its header.
    m_rewindPending = true;
  }
  m_position = static_cast<uint32_t>(target);
  if (newPosition) *newPosition = m_position;
  return SOUND_OK;
}

int32_t COggSoundStream::Write(const void*, uint32_t, uint32_t* countOut) {
  if (countOut) *countOut = 0;
  return SOUND_E_FAIL;
}

int32_t COggSoundStream::SetSize(uint64_t) { return SOUND_E_FAIL; }

int32_t COggSoundStream::Clone(ISoundStream** out) {
  if (!out) return SOUND_E_POINTER;
  *out = nullptr;
  // The constructor, Seek, AddRef and Release below take this lock again on the same thread, so it
  // has to be re-entrant.
  CritSecGuard lock(MemoryLock());
  if (!m_decoder) return SOUND_E_FAIL;
  auto* copy = new COggSoundStream(m_name, m_mode);
  if (!copy->IsOpen() || copy->Seek(m_position, SOUND_SEEK_SET, nullptr) != SOUND_OK) {
    // A new object has no reference yet; taking one and releasing it destroys the failed copy
    // through the usual path, which also closes its decoder.
    copy->AddRef();
    copy->Release();
    return SOUND_E_FAIL;
  }
  copy->AddRef();
  *out = copy;
  return SOUND_OK;
}
