// File objects.
//
// CFile implements the whole-range operations (CopyRange, LoadBlock) over
// ReadAt and WriteAt, which themselves are Seek followed by Read or Write, so
// a kind of file needs only the primitive operations. CBufFile works inside a
// caller's buffer that never grows. CShadowFile keeps a sorted table of
// extents that say which byte ranges of the file live in the shadow file;
// everything else is read from the base file, which stays untouched until
// Commit copies the extents into it.
#include "foundation/file.h"

#include <mutex>
#include <string>

#include "foundation/file_failure.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/sort_search.h"

DM_DEFINE_CLASS(CFile)
DM_DEFINE_CLASS(CBufFile)
DM_DEFINE_CLASS(CShadowFile)

static uint32_t Min32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// With ownsBase set, the destructor deletes the base, so the caller must not delete it as well.
CFile::CFile(CFile* base, bool ownsBase) : m_base(base), m_ownsBase(ownsBase) {}

CFile::~CFile() {
  if (m_ownsBase && m_base) delete m_base;
}

// Null means success and an error string means failure. These default primitives succeed without
// touching the buffer or the count.
const char* CFile::Read(void*, uint32_t, uint32_t*) { return nullptr; }

const char* CFile::ReadAt(void* buffer, uint32_t position, uint32_t count, uint32_t* countOut) {
  // The file position stays moved afterwards, and a failed Seek means that nothing is read.
  if (const char* err = Seek(static_cast<int32_t>(position), FILE_SEEK_SET)) return err;
  return Read(buffer, count, countOut);
}

const char* CFile::Write(const void*, uint32_t, uint32_t*) { return nullptr; }

const char* CFile::WriteAt(const void* buffer, uint32_t position, uint32_t count,
                           uint32_t* countOut) {
  if (const char* err = Seek(static_cast<int32_t>(position), FILE_SEEK_SET)) return err;
  return Write(buffer, count, countOut);
}

const char* CFile::Seek(int32_t, uint16_t) { return nullptr; }
uint32_t CFile::GetSize() { return 0; }
uint32_t CFile::Tell() { return 0; }
const char* CFile::Flush() { return nullptr; }
const char* CFile::Truncate() { return nullptr; }

// Chunks run backwards when the source lies below the destination, so that an
// overlapping range is read before it is overwritten.
static const char* CopyChunks(CFile* file, uint32_t destination, uint32_t source, uint32_t count,
                              uint32_t bufferSize, void* buffer) {
  // Copying 10 bytes from 0 to 2 through a 4-byte buffer moves 6..9 to 8..11, then 2..5 to 4..7,
  // then 0..1 to 2..3. Going forwards, the first chunk would overwrite bytes 4 and 5 before they
  // were read.
  bool backwards = source < destination;
  uint32_t src = backwards ? source + count : source;
  uint32_t dst = backwards ? destination + count : destination;
  while (count > 0) {
    uint32_t chunk = Min32(bufferSize, count);
    if (backwards) {
      src -= chunk;
      dst -= chunk;
    }
    if (const char* err = file->ReadAt(buffer, src, chunk, nullptr)) return err;
    if (const char* err = file->WriteAt(buffer, dst, chunk, nullptr)) return err;
    if (!backwards) {
      src += chunk;
      dst += chunk;
    }
    count -= chunk;
  }
  return nullptr;
}

const char* CFile::CopyRange(uint32_t destination, uint32_t source, uint32_t count,
                             uint32_t bufferSize, void* buffer) {
  uint32_t size = GetSize();
  if (source > size) return nullptr;
  // The range is clipped to the file's end: with size 100, source 90 and count 20, only 10 bytes
  // are copied. A source past the end is a successful no-op.
  count = Min32(count, size - source);
  if (count == 0) return nullptr;
  // A zero buffer size would give chunks of 0 bytes, and the copy loop would never end.
  if (bufferSize == 0) return buffer ? ERR_BADPARAMS : ERR_NOTENOUGHMEM;
  // Remembers only a buffer allocated here, so that the caller's own buffer is not freed below.
  void* owned = nullptr;
  if (!buffer) {
    owned = buffer = CMemAllocator::Get()->Alloc(bufferSize);
    if (!buffer) return ERR_NOTENOUGHMEM;
  }
  const char* err = CopyChunks(this, destination, source, count, bufferSize, buffer);
  if (owned) CMemAllocator::Get()->Free(owned);
  return err;
}

const char* CFile::LoadBlock(uint32_t position, uint32_t count, void** blockOut) {
  void* block = CMemAllocator::Get()->Alloc(count);
  *blockOut = nullptr;
  if (!block) return ERR_NOTENOUGHMEM;
  // The output pointer is already null here, so a failed read leaves the caller no pointer to the
  // freed block.
  if (const char* err = ReadAt(block, position, count, nullptr)) {
    CMemAllocator::Get()->Free(block);
    return err;
  }
  *blockOut = block;
  // Counts blocks handed out successfully; FreeBlock lowers the count again and stops at 0.
  m_blockCount++;
  return nullptr;
}

const char* CFile::FreeBlock(void* block) {
  if (!block) return nullptr;
  CMemAllocator::Get()->Free(block);
  if (m_blockCount > 0) m_blockCount--;
  return nullptr;
}

const char* CFile::GetProperty(uint32_t, uintptr_t*, uintptr_t) { return ERR_UNKNOWNPID; }
const char* CFile::SetProperty(uint32_t, uintptr_t, uintptr_t) { return ERR_UNKNOWNPID; }

// ---- CBufFile ----

CBufFile::CBufFile(void* buffer, int32_t size)
    : CFile(nullptr, true),
      m_buffer(static_cast<uint8_t*>(buffer)),
      m_size(buffer && size > 0 ? size : 0) {}

const char* CBufFile::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  // Seek and the transfers keep the position at or below the size, so this subtraction cannot
  // wrap.
  uint32_t available = static_cast<uint32_t>(m_size - m_position);
  // With a count-out the read may be partial and moves the position. At position 8 of 10, asking
  // for 5 delivers 2 bytes; if m_endIsEof is set, ERR_EOF comes back along with those bytes.
  if (countOut) {
    uint32_t n = Min32(count, available);
    MemCopy(buffer, m_buffer + m_position, n);
    m_position += static_cast<int32_t>(n);
    *countOut = n;
    return m_endIsEof && n < count ? ERR_EOF : nullptr;
  }
  // Without a count-out the read is all or nothing, and the position stays where it was.
  if (count > available) return m_endIsEof ? ERR_EOF : ERR_READFAIL;
  MemCopy(buffer, m_buffer + m_position, count);
  return nullptr;
}

const char* CBufFile::Write(const void* buffer, uint32_t count, uint32_t* countOut) {
  uint32_t available = static_cast<uint32_t>(m_size - m_position);
  // A write cut short by the buffer's end still returns success here, so the caller has to compare
  // the count-out with the request.
  if (countOut) {
    uint32_t n = Min32(count, available);
    MemCopy(m_buffer + m_position, buffer, n);
    m_position += static_cast<int32_t>(n);
    *countOut = n;
    return nullptr;
  }
  if (count > available) return ERR_WRITEFAIL;
  MemCopy(m_buffer + m_position, buffer, count);
  return nullptr;
}

// Reachable positions are 0 .. size - 1; a relative move may not leave the
// buffer in either direction.
const char* CBufFile::Seek(int32_t offset, uint16_t mode) {
  int64_t target;
  switch (mode) {
    case FILE_SEEK_SET:
      target = offset;
      break;
    case FILE_SEEK_CUR:
      target = static_cast<int64_t>(m_position) + offset;
      // Transfers can leave the position equal to the size, one past what the final check accepts.
      // Moves of 0 or backwards therefore test only the lower bound: at 10 of 10, an offset of 0
      // stays and -3 goes to 7.
      if (offset <= 0) {
        if (target < 0) return ERR_SEEKFAIL;
        m_position = static_cast<int32_t>(target);
        return nullptr;
      }
      break;
    case FILE_SEEK_END:
      // The offset counts backwards from the last byte: with size 10, offset 0 gives position 9
      // and offset 9 gives 0.
      if (offset < 0 || offset >= m_size) return ERR_SEEKFAIL;
      target = static_cast<int64_t>(m_size) - offset - 1;
      break;
    default:
      // An unknown mode succeeds without moving.
      return nullptr;
  }
  if (target < 0 || target >= m_size) return ERR_SEEKFAIL;
  m_position = static_cast<int32_t>(target);
  return nullptr;
}

uint32_t CBufFile::GetSize() { return static_cast<uint32_t>(m_size); }
uint32_t CBufFile::Tell() { return static_cast<uint32_t>(m_position); }
const char* CBufFile::Flush() { return nullptr; }
const char* CBufFile::Truncate() { return ERR_TRUNCFAIL; }

const char* CBufFile::CopyRange(uint32_t destination, uint32_t source, uint32_t count, uint32_t,
                                void*) {
  // The sums need 64 bits: in 32 bits, source 0xFFFFFFF0 plus count 0x20 would wrap to 0x10 and
  // pass the check. Unlike the base class's version, a range that does not fit is refused whole
  // instead of clipped.
  uint64_t size = static_cast<uint32_t>(m_size);
  if (uint64_t(source) + count > size || uint64_t(destination) + count > size) return ERR_READFAIL;
  MemMove(m_buffer + destination, m_buffer + source, count);
  return nullptr;
}

// ---- CShadowFile ----

namespace {

// Counted in table entries, not bytes.
const uint32_t kExtentGrowth = 256;
const uint32_t kCommitBuffer = 32768;

// Added in 64 bits so that an extent near the 4 GiB limit cannot wrap round to a small end.
uint64_t ExtentEnd(const CShadowFile::Extent& e) { return uint64_t(e.baseOffset) + e.length; }

int16_t CompareExtentBase(const void* key, const void* element) {
  uint32_t p = *static_cast<const uint32_t*>(key);
  uint32_t base = static_cast<const CShadowFile::Extent*>(element)->baseOffset;
  return p < base ? -1 : (p > base ? 1 : 0);
}

}  // namespace

CShadowFile::CShadowFile(CFile* shadow, CFile* base, uint32_t alignment, bool ownsBase)
    : CFile(base, ownsBase), m_shadow(shadow), m_alignment(alignment) {
  // Both sizes start at the base's. The current size then follows writes and truncation, while the
  // committed size is what Discard returns to.
  m_committedSize = m_currentSize = base ? base->GetSize() : 0;
  m_position = base ? base->Tell() : 0;
  m_open = (shadow && base) ? 1 : 0;
}

CShadowFile::~CShadowFile() {
  // The shadow file is always owned; the base is left to CFile's destructor, which honours the
  // ownership flag.
  delete m_shadow;
  CMemAllocator::Get()->Free(m_extents);
  CMemAllocator::Get()->Free(m_scratch);
}

// The extent containing position, or else the first extent after it (or the
// extent count).
uint32_t CShadowFile::Locate(uint32_t position) const {
  uint32_t i = BinarySearch(m_extents, sizeof(Extent), m_extentCount, &position, CompareExtentBase);
  // The extent before the found slot may start earlier and still cover the position. With extents
  // 0..99 and 200..299, position 50 finds slot 1 and steps back to 0, while 150 stays at 1, the
  // next extent.
  if (i > 0 && ExtentEnd(m_extents[i - 1]) > position) --i;
  return i;
}

const char* CShadowFile::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  if (!m_base || !m_shadow) return ERR_BADPARAMS;
  uint32_t i = Locate(m_position);
  if (m_currentSize <= m_position) {
    if (countOut) *countOut = 0;
    return ERR_EOF;
  }
  count = Min32(count, m_currentSize - m_position);
  uint8_t* dst = static_cast<uint8_t*>(buffer);
  uint32_t left = count;
  const char* err = nullptr;
  while (left > 0) {
    uint32_t n = 0;
    // Each round reads from one source, up to the point where the source changes. With one extent
    // for bytes 100..199 at shadow offset 0, reading 50 bytes at 80 takes 20 from the base and
    // then 30 from the shadow file.
    if (i >= m_extentCount || m_position < m_extents[i].baseOffset) {
      uint32_t chunk =
          i >= m_extentCount ? left : Min32(left, m_extents[i].baseOffset - m_position);
      err = m_base->ReadAt(dst, m_position, chunk, &n);
      m_stats.baseAccesses++;
    } else {
      const Extent& e = m_extents[i];
      uint32_t chunk =
          static_cast<uint32_t>(Min32(left, static_cast<uint32_t>(ExtentEnd(e) - m_position)));
      err = m_shadow->ReadAt(dst, e.shadowOffset + (m_position - e.baseOffset), chunk, &n);
      m_stats.shadowAccesses++;
    }
    // A source that delivers nothing without an error would otherwise keep this loop running
    // forever.
    if (err || n == 0) break;
    m_position += n;
    dst += n;
    left -= n;
    if (i < m_extentCount && m_position >= ExtentEnd(m_extents[i])) ++i;
  }
  if (countOut) *countOut = count - left;
  m_stats.operations++;
  // Without a count-out a short read cannot be seen by the caller.
  if (!err && left > 0 && !countOut) err = ERR_READFAIL;
  return err;
}

// Copies count base bytes at baseOffset to the shadow file at shadowOffset,
// through the scratch buffer (count is at most the alignment). Bytes beyond
// the base's end read as zero.
const char* CShadowFile::CopyBaseToShadow(uint32_t baseOffset, uint32_t count,
                                          uint32_t shadowOffset) {
  MemFill(m_scratch, 0, count);
  uint32_t got = 0;
  m_base->ReadAt(m_scratch, baseOffset, count, &got);  // a short base is fine
  m_stats.baseAccesses++;
  m_stats.shadowAccesses++;
  m_stats.bytesCopied += count;
  return m_shadow->WriteAt(m_scratch, shadowOffset, count, nullptr);
}

// Widens [*at, *at + *length) to whole alignment units, copying the base's
// bytes around it into the shadow file around the extent's data.
const char* CShadowFile::AlignExtent(uint32_t* at, uint32_t* length) {
  uint32_t a = m_alignment;
  if (!m_scratch) {
    m_scratch = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(a));
    if (!m_scratch) return ERR_NOTENOUGHMEM;
  }
  // With units of 512, a write of 100 bytes at 700 first gains the 188 bytes from 512, then the
  // 224 bytes from 800, and ends up as the unit 512..1023. The gap between the two copies is left
  // for WriteLoop to fill with the caller's data.
  uint32_t c = *at % a;
  if (c != 0) {
    if (const char* err = CopyBaseToShadow(*at - c, c, m_shadowEnd)) return err;
    *at -= c;
    *length += c;
  }
  // Subtracting 1 before the remainder gives 0 for a length that is already whole units; a -
  // length % a would add a full extra unit.
  uint32_t d = a - 1 - ((*length - 1) % a);
  if (d != 0) {
    if (uint64_t(*at) + *length + d > 0xFFFFFFFFull) return ERR_WRITEFAIL;
    if (const char* err = CopyBaseToShadow(*at + *length, d, m_shadowEnd + *length)) return err;
    *length += d;
  }
  return nullptr;
}

// Makes bytes [at, at + length) live in the shadow file from the shadow end
// on: extends the previous extent when both ranges continue it, otherwise
// inserts a new extent.
const char* CShadowFile::NewExtent(uint32_t at, uint32_t length) {
  if (length == 0) return nullptr;
  if (m_alignment >= 2) {
    // The shadow end advances only once an extent is recorded, so a failure here leaves the table
    // unchanged and the next attempt uses the same shadow space.
    if (const char* err = AlignExtent(&at, &length)) return err;
  }
  if (uint64_t(m_shadowEnd) + length > 0xFFFFFFFFull) return ERR_WRITEFAIL;
  uint32_t i = BinarySearch(m_extents, sizeof(Extent), m_extentCount, &at, CompareExtentBase);
  if (i > 0) {
    Extent& prev = m_extents[i - 1];
    // One extent has a single shadow offset, so it can grow only if both ranges are adjacent. An
    // extent for 0..99 at shadow 0 takes in 100..149 while the shadow end is 100; if another
    // extent has since moved that end to 160, a new entry is needed.
    if (ExtentEnd(prev) == at && uint64_t(prev.shadowOffset) + prev.length == m_shadowEnd) {
      prev.length += length;
      m_shadowEnd += length;
      return nullptr;
    }
  }
  if (m_extentCount == m_extentCapacity) {
    uint32_t capacity = m_extentCapacity + kExtentGrowth;
    void* grown = CMemAllocator::Get()->Realloc(m_extents, capacity * uint32_t(sizeof(Extent)));
    if (!grown) return ERR_NOTENOUGHMEM;
    // Assigned only after success, so a failed allocation does not replace the table pointer with
    // null.
    m_extents = static_cast<Extent*>(grown);
    m_extentCapacity = capacity;
  }
  // Later entries shift up to keep the table sorted by base offset, which the binary search
  // depends on. Shadow offsets need not be in order: writing at 500 and then at 100 puts the
  // second extent first in the table.
  MemMove(m_extents + i + 1, m_extents + i, (m_extentCount - i) * uint32_t(sizeof(Extent)));
  m_extents[i] = {at, length, m_shadowEnd};
  m_extentCount++;
  m_shadowEnd += length;
  return nullptr;
}

// Sends count bytes at the position to the shadow file, making extents for
// every part that has none; *done receives the bytes written.
const char* CShadowFile::WriteLoop(const uint8_t* src, uint32_t count, uint32_t* done) {
  // Each round either creates the extent that the position lacks or writes data into the one that
  // covers it, so data goes only to ranges already in the table.
  uint32_t left = count;
  const char* err = nullptr;
  uint32_t i = Locate(m_position);
  while (left > 0) {
    if (i >= m_extentCount) {
      uint32_t lastEnd =
          m_extentCount ? static_cast<uint32_t>(ExtentEnd(m_extents[m_extentCount - 1])) : 0;
      bool gap = m_position > m_currentSize;
      // A write past the current end also covers the gap before it, because the base has no bytes
      // there. With size 100 and no extents, writing 10 bytes at 150 asks for an extent of 60
      // bytes from 100. An aligned last extent may already reach past the size; the new one then
      // starts at its end.
      uint32_t start = gap ? (lastEnd > m_currentSize ? lastEnd : m_currentSize) : m_position;
      err = NewExtent(start, m_position - start + left);
      if (err) break;
      i = Locate(m_position);
      continue;
    }
    const Extent& e = m_extents[i];
    if (m_position < e.baseOffset) {
      // Stops at the next extent, whose shadow space is then overwritten in place. With an extent
      // for 100..199 and no alignment, 50 bytes at 80 make a new extent of 20 and put the other 30
      // into the old one.
      err = NewExtent(m_position, Min32(left, e.baseOffset - m_position));
      if (err) break;
      // NewExtent may have moved the table, shifted its entries or merged the range into the
      // previous one, so the index is looked up again and the reference e must not be used any
      // more.
      i = Locate(m_position);
      continue;
    }
    uint32_t chunk = Min32(left, static_cast<uint32_t>(ExtentEnd(e) - m_position));
    uint32_t n = 0;
    err = m_shadow->WriteAt(src, e.shadowOffset + (m_position - e.baseOffset), chunk, &n);
    m_stats.shadowAccesses++;
    if (err || n == 0) break;
    m_position += n;
    src += n;
    left -= n;
    if (m_position >= ExtentEnd(m_extents[i])) ++i;
  }
  *done = count - left;
  return err;
}

const char* CShadowFile::Write(const void* buffer, uint32_t count, uint32_t* countOut) {
  if (!m_base || !m_shadow) return ERR_BADPARAMS;
  // Offsets are 32 bits wide, so a write that would end beyond them is refused before anything is
  // stored.
  if (uint64_t(m_position) + count > 0xFFFFFFFFull) return ERR_WRITEFAIL;
  uint32_t done = 0;
  const char* err = WriteLoop(static_cast<const uint8_t*>(buffer), count, &done);
  if (countOut) *countOut = done;
  if (!err && done < count && !countOut) err = ERR_WRITEFAIL;
  m_stats.operations++;
  // Also done after an error, since the position has already moved over the bytes that did get
  // written.
  if (m_position > m_currentSize) m_currentSize = m_position;
  return err;
}

const char* CShadowFile::Seek(int32_t offset, uint16_t mode) {
  int64_t target;
  switch (mode) {
    case FILE_SEEK_SET:
      target = offset;
      break;
    case FILE_SEEK_CUR:
      target = int64_t(m_position) + offset;
      break;
    case FILE_SEEK_END:
      // The offset is added to the end, so -10 with size 100 gives 90; CBufFile counts the other
      // way.
      target = int64_t(m_currentSize) + offset;
      break;
    default:
      return nullptr;
  }
  // Out-of-range targets are clamped, not refused. Positions past the end are allowed, and a later
  // write there covers the gap.
  if (target < 0) target = 0;
  if (target > 0xFFFFFFFFll) target = 0xFFFFFFFFll;
  m_position = static_cast<uint32_t>(target);
  return nullptr;
}

uint32_t CShadowFile::GetSize() { return m_currentSize; }
uint32_t CShadowFile::Tell() { return m_position; }
const char* CShadowFile::Flush() { return m_shadow ? m_shadow->Flush() : nullptr; }

// Extents wholly at or past the position are dropped; one that contains it
// keeps its head, still in whole alignment units. Their shadow space is not
// reused.
const char* CShadowFile::Truncate() {
  uint32_t i = Locate(m_position);
  if (i < m_extentCount) {
    Extent& e = m_extents[i];
    // Locate may also return an extent that starts at or after the position; that one is dropped
    // whole by the new count below.
    if (e.baseOffset < m_position && m_position < ExtentEnd(e)) {
      uint32_t length = m_position - e.baseOffset;
      // With units of 512 and a cut 700 bytes into an extent of 1536, the kept head is rounded up
      // to 1024. The check below stops the rounding from lengthening an extent.
      if (m_alignment >= 2 && length % m_alignment) length += m_alignment - length % m_alignment;
      if (length < e.length) e.length = length;
      ++i;
    }
    m_extentCount = i;
  }
  m_currentSize = m_position;
  return nullptr;
}

const char* CShadowFile::SetBase(CFile* file, bool ownsFile) {
  if (!file || !file->IsOpen()) return ERR_BADPARAMS;
  // With no extents and an unchanged size there is nothing pending, so the sizes come from the new
  // base. Otherwise the pending state is kept and will apply to the new base.
  if (m_extentCount == 0 && m_currentSize == m_committedSize) {
    m_committedSize = m_currentSize = file->GetSize();
  }
  // Passing the current base again changes only its ownership; deleting it here would leave m_base
  // dangling.
  if (m_ownsBase && m_base && m_base != file) delete m_base;
  m_base = file;
  m_ownsBase = ownsFile;
  if (m_shadow) m_open = 1;
  return nullptr;
}

const char* CShadowFile::Discard() {
  // Without extents, reads come from the base again. The position is not reset, so it may lie past
  // the restored size.
  m_currentSize = m_committedSize;
  m_extentCount = 0;
  m_shadowEnd = 0;
  if (!m_shadow) return nullptr;
  m_shadow->Seek(0, FILE_SEEK_SET);
  return m_shadow->Truncate();
}

// Writes one extent through to the base, advancing it as it goes so that a
// failed commit can resume.
static const char* CommitExtent(CFile* shadow, CFile* base, CShadowFile::Extent* e, uint8_t* buf) {
  while (e->length > 0) {
    uint32_t n = Min32(e->length, kCommitBuffer);
    // n goes in as the wanted size and comes back as the bytes actually read, and only those are
    // written and counted. An extent of 40000 bytes takes 32768 and then 7232 when the reads are
    // full.
    if (const char* err = shadow->ReadAt(buf, e->shadowOffset, n, &n)) return err;
    if (n == 0) return ERR_READFAIL;  // a shadow shorter than its extents
    if (const char* err = base->WriteAt(buf, e->baseOffset, n, nullptr)) return err;
    // All three fields advance together, so what remains is still a valid extent if the next step
    // fails.
    e->baseOffset += n;
    e->shadowOffset += n;
    e->length -= n;
  }
  return nullptr;
}

const char* CShadowFile::Commit() {
  if (!m_base || !m_shadow) return ERR_BADPARAMS;
  uint8_t* buf = static_cast<uint8_t*>(CMemAllocator::Get()->Alloc(kCommitBuffer));
  if (!buf) return ERR_ALLOCFAIL;
  const char* err = nullptr;
  for (uint32_t i = 0; i < m_extentCount && !err; ++i)
    err = CommitExtent(m_shadow, m_base, &m_extents[i], buf);
  CMemAllocator::Get()->Free(buf);
  // Cutting the base to the current size applies any shrinking and removes alignment padding. With
  // units of 512, 100 bytes written to an empty file go out as 512 and are cut back to 100.
  if (!err) err = m_base->Seek(static_cast<int32_t>(m_currentSize), FILE_SEEK_SET);
  if (!err) err = m_base->Truncate();
  if (!err) err = m_base->Flush();
  if (err) {
    // Keep only what is still unwritten: an empty extent would hide the
    // extent that starts where it ends.
    uint32_t kept = 0;
    // Compacts in place and keeps the order, as kept never passes i. Parts already copied are read
    // from the base from now on, and another Commit continues with the rest.
    for (uint32_t i = 0; i < m_extentCount; ++i) {
      if (m_extents[i].length > 0) m_extents[kept++] = m_extents[i];
    }
    m_extentCount = kept;
    return err;
  }
  // The pending state is cleared only after the base has been flushed, so an earlier failure still
  // has its unwritten data in the shadow file.
  m_committedSize = m_currentSize;
  m_extentCount = 0;
  m_shadowEnd = 0;
  // Failures are ignored here: no extent refers to the old shadow bytes any more.
  m_shadow->Seek(0, FILE_SEEK_SET);
  m_shadow->Truncate();
  return nullptr;
}

// ---- CFileStream ----

CFileStream::CFileStream(CFile* file) : m_file(file) {}

CFileStream::~CFileStream() { delete m_file; }

bool CFileStream::Open(const char* path, uint16_t mode) {
  // The old file goes first, so a failed open leaves the stream without a file, and its other
  // methods then answer false or 0.
  delete m_file;
  m_file = FileOpen(path, mode, nullptr);
  return m_file != nullptr;
}

bool CFileStream::Read(void* buffer, uint32_t count, uint32_t* countOut) {
  // File calls return null on success, hence the negation.
  return m_file && !m_file->Read(buffer, count, countOut);
}

bool CFileStream::Write(const void* buffer, uint32_t count, uint32_t* countOut) {
  return m_file && !m_file->Write(buffer, count, countOut);
}

uint32_t CFileStream::Seek(int32_t offset, uint16_t mode) {
  if (!m_file) return 0;
  // The error is dropped; a caller learns of a failed seek only from the returned position.
  m_file->Seek(offset, mode);
  return m_file->Tell();
}

uint32_t CFileStream::GetSize() { return m_file ? m_file->GetSize() : 0; }
uint32_t CFileStream::Tell() { return m_file ? m_file->Tell() : 0; }
bool CFileStream::Flush() { return m_file && !m_file->Flush(); }
bool CFileStream::Truncate() { return m_file && !m_file->Truncate(); }

// ---- the last failed read ----

namespace {

// Guards the three values below, which describe one failure and have to change together.
std::mutex g_readFailureMutex;
std::string g_readFailure;
const char* g_readFailureError = nullptr;
bool g_readFailureEnded = false;

}  // namespace

void NoteFileReadFailure(const char* path, const char* error, bool ended) {
  std::lock_guard<std::mutex> lock(g_readFailureMutex);
  g_readFailure = path ? path : "";
  // Only the pointer is kept, not the text, so the error string has to outlive the record. A null
  // or empty path clears the record whatever the other arguments say.
  g_readFailureError = g_readFailure.empty() ? nullptr : error;
  g_readFailureEnded = !g_readFailure.empty() && ended;
}

std::string LastFileReadFailure(const char** error, bool* ended) {
  std::lock_guard<std::mutex> lock(g_readFailureMutex);
  if (error) *error = g_readFailureError;
  if (ended) *ended = g_readFailureEnded;
  // The returned copy is made before the lock is released, so another thread cannot change the
  // string halfway through.
  return g_readFailure;
}

void ForgetFileReadFailure() {
  std::lock_guard<std::mutex> lock(g_readFailureMutex);
  g_readFailure.clear();
  g_readFailureError = nullptr;
  g_readFailureEnded = false;
}
