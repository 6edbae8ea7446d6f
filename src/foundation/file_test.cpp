/*
 * Checks the file base class, the file over a fixed buffer, the shadow file that holds changes
 * back until they are committed, and the stream wrapper. An in-memory file stands in for real
 * ones, so tests can compare raw bytes and make writes fail at will. For shadow files one such
 * file is the base and a second one collects the changed ranges. Allocation failures are armed in
 * the shared allocator and have to be disarmed before the next test runs.
 */
#include "foundation/file.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"

namespace {

// A growable in-memory file; writes past the end fill the gap with zeros.
class MemFile : public CFile {
 public:
  // Marked open because CShadowFile refuses a base that is not.
  explicit MemFile(std::string bytes = "") : data(std::move(bytes)) { m_open = 1; }

  // With countOut a short read succeeds and reports its length; without it the same read gives
  // ERR_EOF, although the available bytes are copied and the position moves. The test of pos
  // against the size also keeps the unsigned subtraction from wrapping after a seek past the end.
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    uint32_t n = pos < data.size() ? uint32_t(std::min<size_t>(count, data.size() - pos)) : 0;
    if (n > 0) data.copy(static_cast<char*>(buffer), n, pos);
    pos += n;
    if (countOut) *countOut = n;
    return (!countOut && n < count) ? ERR_EOF : nullptr;
  }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    // Refuses before anything changes, so bytes and position stay as they were.
    if (failWrites) return ERR_WRITEFAIL;
    // With 10 bytes and position 15, writing 3 grows the data to 18, and bytes 10 to 14 become
    // zero.
    if (data.size() < pos + count) data.resize(pos + count, '\0');
    data.replace(pos, count, static_cast<const char*>(buffer), count);
    pos += count;
    if (countOut) *countOut = count;
    return nullptr;
  }
  const char* Seek(int32_t offset, uint16_t mode) override {
    // Computed in 64 bits so that a target before the start shows up as negative instead of
    // wrapping. Modes other than set and current count from the end, and a target past the end is
    // allowed.
    int64_t base = mode == FILE_SEEK_SET ? 0 : mode == FILE_SEEK_CUR ? pos : int64_t(data.size());
    if (base + offset < 0) return ERR_SEEKFAIL;
    pos = uint32_t(base + offset);
    return nullptr;
  }
  uint32_t GetSize() override { return uint32_t(data.size()); }
  uint32_t Tell() override { return pos; }
  const char* Truncate() override {
    // Cuts at the current position, or grows with zeros if the position lies past the end.
    data.resize(pos);
    return nullptr;
  }

  std::string data;
  uint32_t pos = 0;
  bool failWrites = false;
};

// Disarms the allocation failure on scope exit. A failed ASSERT returns early from the test, and
// without this the failure would hit whichever test runs next.
struct NoFaultsAfter {
  ~NoFaultsAfter() { CMemAllocator::FailAllocation(0); }
};

// Byte i is 7 * i + seed modulo 256, so seed 1 starts 1, 8, 15. As 7 is odd, 256 bytes in a row
// all differ before the pattern repeats.
std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + seed) & 0xFF);
  return s;
}

// Reads from the start whatever the position was, and leaves the file positioned after the bytes
// read. Passing a count lets a short read through, and the result is then cut to what arrived.
std::string ReadAll(CFile* f) {
  std::string out(f->GetSize(), '\0');
  f->Seek(0, FILE_SEEK_SET);
  uint32_t got = 0;
  EXPECT_EQ(f->Read(out.data(), uint32_t(out.size()), &got), nullptr);
  out.resize(got);
  return out;
}

// ---- CFile base ----

TEST(File, BaseDefaultsAndIdentity) {
  // A plain CFile can be created and used: it is closed, has size zero and knows no OS handle
  // property.
  CFile f;
  EXPECT_EQ(f.GetClassName(), CFile::s_className);
  EXPECT_EQ(KindOf<CObject>(&f), &f);
  EXPECT_FALSE(f.IsOpen());
  uintptr_t v = 0;
  EXPECT_EQ(f.GetProperty(FILE_PROP_OSHANDLE, &v, 0), ERR_UNKNOWNPID);
  EXPECT_EQ(f.SetProperty(FILE_PROP_OSHANDLE, 1, 0), ERR_UNKNOWNPID);
  EXPECT_EQ(f.GetSize(), 0u);
}

TEST(File, OwnedBaseIsDeletedWithTheFile) {
  struct Tracked : CFile {
    explicit Tracked(bool* gone) : gone(gone) {}
    ~Tracked() override { *gone = true; }
    bool* gone;
  };
  bool gone = false;
  { CFile outer(new Tracked(&gone), true); }
  EXPECT_TRUE(gone);
  gone = false;
  // Lives on the stack, so the outer file must leave it alone when told that it does not own it.
  Tracked kept(&gone);
  { CFile outer(&kept, false); }
  EXPECT_FALSE(gone);
}

TEST(File, CopyRangeBackwardOverlapInChunks) {
  // Copies 8 bytes from offset 0 to offset 4 in chunks of 3. The target lies above the source, so
  // the copy has to work from the end; front to back it would read bytes it had already
  // overwritten and give "ABCDABCDABCD".
  MemFile f("ABCDEFGHIJKL");
  EXPECT_EQ(f.CopyRange(4, 0, 8, 3, nullptr), nullptr);
  EXPECT_EQ(f.data, "ABCDABCDEFGH");
}

TEST(File, CopyRangeForwardOverlapAndCuts) {
  MemFile f("ABCDEFGHIJKL");
  char buffer[5];
  // Only 8 bytes follow offset 4, so 100 becomes 8. "EFGHIJKL" moves to the front and the last
  // four bytes stay.
  EXPECT_EQ(f.CopyRange(0, 4, 100, sizeof buffer, buffer), nullptr);  // count cut at the end
  EXPECT_EQ(f.data, "EFGHIJKLIJKL");
  EXPECT_EQ(f.CopyRange(0, 13, 4, 4, nullptr), nullptr);  // source beyond the end
  EXPECT_EQ(f.data, "EFGHIJKLIJKL");
  // A chunk size of zero could make no progress and is refused, even with a buffer supplied.
  EXPECT_EQ(f.CopyRange(0, 4, 4, 0, buffer), ERR_BADPARAMS);
}

TEST(File, CopyRangeWithoutMemory) {
  NoFaultsAfter guard;
  MemFile f("ABCDEFGHIJKL");
  // With no buffer passed in, CopyRange has to allocate its own. That fails before any byte has
  // moved.
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(f.CopyRange(4, 0, 8, 16, nullptr), ERR_NOTENOUGHMEM);
  EXPECT_EQ(f.data, "ABCDEFGHIJKL");
}

TEST(File, CopyRangeStopsAtFirstWriteError) {
  MemFile f("ABCDEFGHIJKL");
  f.failWrites = true;
  EXPECT_EQ(f.CopyRange(4, 0, 8, 3, nullptr), ERR_WRITEFAIL);
}

TEST(File, LoadBlockCountsBlocks) {
  MemFile f("0123456789");
  void* block = nullptr;
  // Loads 5 bytes from offset 2 into a new block. The file counts blocks handed out, and FreeBlock
  // takes them off again.
  ASSERT_EQ(f.LoadBlock(2, 5, &block), nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(block), 5), "23456");
  EXPECT_EQ(f.GetLoadedBlockCount(), 1u);
  EXPECT_EQ(f.FreeBlock(block), nullptr);
  EXPECT_EQ(f.GetLoadedBlockCount(), 0u);

  // Any address but null will do: it shows that a failed load clears the pointer. Only 2 of the 5
  // bytes exist at offset 8.
  block = &f;
  EXPECT_EQ(f.LoadBlock(8, 5, &block), ERR_EOF);  // short read, block released
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(f.GetLoadedBlockCount(), 0u);

  NoFaultsAfter guard;
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(f.LoadBlock(0, 5, &block), ERR_NOTENOUGHMEM);
  EXPECT_EQ(block, nullptr);
}

// ---- CBufFile ----

TEST(BufFile, ReadWithCountOutTransfersWhatFits) {
  char bytes[] = "0123456789";
  // The size of 10 leaves out the literal's terminating zero. The file reads normally although
  // IsOpen is false.
  CBufFile f(bytes, 10);
  EXPECT_FALSE(f.IsOpen());
  ASSERT_EQ(f.Seek(8, FILE_SEEK_SET), nullptr);
  char out[4] = {};
  uint32_t got = 99;
  EXPECT_EQ(f.Read(out, 4, &got), nullptr);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(out, 2), "89");
  EXPECT_EQ(f.Tell(), 10u);
  // At the end a counted read still succeeds with zero bytes, whereas CShadowFile gives ERR_EOF
  // there.
  EXPECT_EQ(f.Read(out, 4, &got), nullptr);
  EXPECT_EQ(got, 0u);
}

TEST(BufFile, ReadWithoutCountOutIsAllOrNothingAndKeepsPosition) {
  char bytes[] = "0123456789";
  CBufFile f(bytes, 10);
  // One byte more than is read, so the text stays terminated. A read without countOut does not
  // move the position, which is why the second one gives "0123" again.
  char out[5] = {};
  EXPECT_EQ(f.Read(out, 4, nullptr), nullptr);
  EXPECT_EQ(std::string(out), "0123");
  EXPECT_EQ(f.Read(out, 4, nullptr), nullptr);
  EXPECT_EQ(std::string(out), "0123");
  EXPECT_EQ(f.Tell(), 0u);
  ASSERT_EQ(f.Seek(8, FILE_SEEK_SET), nullptr);
  char untouched[5] = "xxxx";
  EXPECT_EQ(f.Read(untouched, 4, nullptr), ERR_READFAIL);
  EXPECT_EQ(std::string(untouched), "xxxx");
}

TEST(BufFile, WriteNeverGrows) {
  char bytes[] = "0123456789";
  CBufFile f(bytes, 10);
  ASSERT_EQ(f.Seek(7, FILE_SEEK_SET), nullptr);
  // 7 + 4 is past the 10 bytes, so without a count nothing is written. With a count the same write
  // is cut to the 3 bytes that fit and moves the position.
  EXPECT_EQ(f.Write("abcd", 4, nullptr), ERR_WRITEFAIL);
  EXPECT_EQ(std::string(bytes), "0123456789");
  uint32_t put = 0;
  EXPECT_EQ(f.Write("abcd", 4, &put), nullptr);
  EXPECT_EQ(put, 3u);
  EXPECT_EQ(std::string(bytes), "0123456abc");
  EXPECT_EQ(f.Tell(), 10u);
  EXPECT_EQ(f.Truncate(), ERR_TRUNCFAIL);
  EXPECT_EQ(f.Flush(), nullptr);
}

TEST(BufFile, SeekChecks) {
  // From the end, the offset counts backwards from the last byte: the target is 9 - offset, so 0
  // gives 9, 9 gives 0, and -1 would give 10 and fails. No seek reaches 10, though a read or write
  // can leave the position there. A failed seek keeps the position, and an unknown mode such as 7
  // succeeds without moving.
  struct Case {
    uint32_t from;
    int32_t offset;
    uint16_t mode;
    const char* err;
    uint32_t to;
  } cases[] = {
      {0, 0, FILE_SEEK_END, nullptr, 9},
      {0, 9, FILE_SEEK_END, nullptr, 0},
      {0, 10, FILE_SEEK_END, ERR_SEEKFAIL, 0},
      {5, -1, FILE_SEEK_END, ERR_SEEKFAIL, 5},
      {0, 10, FILE_SEEK_SET, ERR_SEEKFAIL, 0},
      {3, -1, FILE_SEEK_SET, ERR_SEEKFAIL, 3},
      {3, 9, FILE_SEEK_SET, nullptr, 9},
      {8, 1, FILE_SEEK_CUR, nullptr, 9},
      {8, 2, FILE_SEEK_CUR, ERR_SEEKFAIL, 8},
      {8, -5, FILE_SEEK_CUR, nullptr, 3},
      {8, -8, FILE_SEEK_CUR, nullptr, 0},
      {2, -3, FILE_SEEK_CUR, ERR_SEEKFAIL, 2},
      {2, INT32_MIN, FILE_SEEK_CUR, ERR_SEEKFAIL, 2},
      {4, 1, 7, nullptr, 4},
  };
  char bytes[10] = {};
  for (const Case& c : cases) {
    CBufFile f(bytes, 10);
    // Brings each case to its starting position; these all lie inside the buffer, so this seek has
    // to succeed.
    ASSERT_EQ(f.Seek(int32_t(c.from), FILE_SEEK_SET), nullptr);
    EXPECT_EQ(f.Seek(c.offset, c.mode), c.err) << c.from << " " << c.offset << " " << c.mode;
    EXPECT_EQ(f.Tell(), c.to) << c.from << " " << c.offset << " " << c.mode;
  }
}

TEST(BufFile, CopyRangeInsideTheBuffer) {
  char bytes[] = "ABCDEFGHIJKL";
  CBufFile f(bytes, 12);
  // The bytes move within the buffer, so a chunk size of zero and no work buffer are fine here,
  // unlike in the base class.
  EXPECT_EQ(f.CopyRange(4, 0, 8, 0, nullptr), nullptr);
  EXPECT_EQ(std::string(bytes), "ABCDABCDEFGH");
  // 5 + 8 is 13, more than the 12 bytes there are. The range is refused as a whole instead of
  // being cut.
  EXPECT_EQ(f.CopyRange(5, 0, 8, 0, nullptr), ERR_READFAIL);
  EXPECT_EQ(f.CopyRange(0, 0xFFFFFFF0u, 0x20, 0, nullptr), ERR_READFAIL);  // no wrap-around
  EXPECT_EQ(std::string(bytes), "ABCDABCDEFGH");
}

TEST(BufFile, NegativeSizeIsEmpty) {
  char bytes[4] = {};
  CBufFile f(bytes, -5);
  EXPECT_EQ(f.GetSize(), 0u);
  uint32_t got = 1;
  EXPECT_EQ(f.Read(bytes, 4, &got), nullptr);
  EXPECT_EQ(got, 0u);
}

// ---- CShadowFile ----

struct Shadowed {
  // Both pointers are declared before the file, so they are set by the time its constructor uses
  // them. The file owns the base, so the base pointer here is dead once SetBase has replaced it.
  explicit Shadowed(std::string baseBytes, uint32_t alignment)
      : base(new MemFile(std::move(baseBytes))),
        shadow(new MemFile),
        file(shadow, base, alignment, true) {}
  MemFile* base;
  MemFile* shadow;
  CShadowFile file;
};

TEST(ShadowFile, AlignedWriteCopiesTheBaseAround) {
  const std::string original = Pattern(5000, 1);
  Shadowed s(original, 1024);
  EXPECT_TRUE(s.file.IsOpen());
  EXPECT_EQ(s.file.GetSize(), 5000u);
  // The write covers 3000 to 3010. Rounded out to units of 1024 that is 2048 to 3072, so 952 bytes
  // before it and 62 after it are copied from the base into the shadow.
  ASSERT_EQ(s.file.Seek(3000, FILE_SEEK_SET), nullptr);
  uint32_t put = 0;
  ASSERT_EQ(s.file.Write("0123456789", 10, &put), nullptr);
  EXPECT_EQ(put, 10u);

  ASSERT_EQ(s.file.GetExtentCount(), 1u);
  EXPECT_EQ(s.file.GetExtent(0).baseOffset, 2048u);
  EXPECT_EQ(s.file.GetExtent(0).length, 1024u);
  EXPECT_EQ(s.file.GetExtent(0).shadowOffset, 0u);
  EXPECT_EQ(s.file.GetStats().bytesCopied, 952u + 62u);
  std::string expected = original;
  expected.replace(3000, 10, "0123456789");
  EXPECT_EQ(s.shadow->data, expected.substr(2048, 1024));

  EXPECT_EQ(ReadAll(&s.file), expected);
  EXPECT_EQ(s.base->data, original);

  // Commit writes the extents into the base, then drops them and empties the shadow, so later
  // reads come from the base alone.
  ASSERT_EQ(s.file.Commit(), nullptr);
  EXPECT_EQ(s.base->data, expected);
  EXPECT_EQ(s.file.GetExtentCount(), 0u);
  EXPECT_EQ(s.shadow->data, "");
  EXPECT_EQ(s.file.GetCommittedSize(), 5000u);
  EXPECT_EQ(ReadAll(&s.file), expected);
}

TEST(ShadowFile, ConsecutiveAlignedBlocksMergeIntoOneExtent) {
  Shadowed s(Pattern(5000, 2), 1024);
  // The writes touch the units at 0 and 1024. They adjoin in the base and, written one after the
  // other, in the shadow too, so one extent of 2048 describes both.
  s.file.Seek(10, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("a", 1, nullptr), nullptr);
  s.file.Seek(1030, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("b", 1, nullptr), nullptr);
  ASSERT_EQ(s.file.GetExtentCount(), 1u);
  EXPECT_EQ(s.file.GetExtent(0).baseOffset, 0u);
  EXPECT_EQ(s.file.GetExtent(0).length, 2048u);
}

TEST(ShadowFile, ExtentsStaySortedAndAWriteSpansThem) {
  const std::string original = Pattern(100, 3);
  Shadowed s(original, 1);
  // With an alignment of 1 nothing around the write is copied. This write takes shadow bytes 0 and
  // 1, the next one 2 and 3, so the order by base offset is not the order in the shadow.
  s.file.Seek(50, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("XX", 2, nullptr), nullptr);
  s.file.Seek(10, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("YY", 2, nullptr), nullptr);
  ASSERT_EQ(s.file.GetExtentCount(), 2u);
  EXPECT_EQ(s.file.GetExtent(0).baseOffset, 10u);
  EXPECT_EQ(s.file.GetExtent(0).shadowOffset, 2u);
  EXPECT_EQ(s.file.GetExtent(1).baseOffset, 50u);
  // One write across both extents and the holes around them.
  const std::string run(60, 'z');
  s.file.Seek(5, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write(run.data(), 60, nullptr), nullptr);
  std::string expected = original;
  expected.replace(5, 60, run);
  EXPECT_EQ(ReadAll(&s.file), expected);
  EXPECT_EQ(s.base->data, original);
  // Extents must not overlap: each ends at or before the start of the next.
  for (uint32_t i = 1; i < s.file.GetExtentCount(); ++i) {
    const auto& a = s.file.GetExtent(i - 1);
    EXPECT_LE(a.baseOffset + a.length, s.file.GetExtent(i).baseOffset);
  }
  ASSERT_EQ(s.file.Commit(), nullptr);
  EXPECT_EQ(s.base->data, expected);
}

TEST(ShadowFile, WritePastTheEndJoinsTheGap) {
  Shadowed s("0123456789", 1);
  // The base ends at 10, so the extent begins there and not at 15: 5 zero bytes and 3 written ones
  // make 8.
  s.file.Seek(15, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("abc", 3, nullptr), nullptr);
  EXPECT_EQ(s.file.GetSize(), 18u);
  ASSERT_EQ(s.file.GetExtentCount(), 1u);
  EXPECT_EQ(s.file.GetExtent(0).baseOffset, 10u);
  EXPECT_EQ(s.file.GetExtent(0).length, 8u);
  // The explicit length is needed, as the string would otherwise end at the first zero byte.
  EXPECT_EQ(ReadAll(&s.file), std::string("0123456789\0\0\0\0\0abc", 18));
  ASSERT_EQ(s.file.Commit(), nullptr);
  EXPECT_EQ(s.base->data, std::string("0123456789\0\0\0\0\0abc", 18));
}

TEST(ShadowFile, ReadAtTheEndGivesEof) {
  Shadowed s("0123456789", 1);
  s.file.Seek(10, FILE_SEEK_SET);
  char out[4];
  uint32_t got = 7;
  // Nothing left to read is an error even with a count, but the partial read below succeeds with 2
  // bytes.
  EXPECT_EQ(s.file.Read(out, 4, &got), ERR_EOF);
  EXPECT_EQ(got, 0u);
  s.file.Seek(8, FILE_SEEK_SET);
  EXPECT_EQ(s.file.Read(out, 4, &got), nullptr);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(s.file.Tell(), 10u);
}

TEST(ShadowFile, SeekClampsAtZero) {
  Shadowed s("0123456789", 1);
  // The offset is added to the size, 10 - 3 = 7, where CBufFile counts back from its last byte. A
  // target before the start becomes 0 instead of failing.
  EXPECT_EQ(s.file.Seek(-3, FILE_SEEK_END), nullptr);
  EXPECT_EQ(s.file.Tell(), 7u);
  EXPECT_EQ(s.file.Seek(-30, FILE_SEEK_CUR), nullptr);
  EXPECT_EQ(s.file.Tell(), 0u);
  EXPECT_EQ(s.file.Seek(4, 9), nullptr);
  EXPECT_EQ(s.file.Tell(), 0u);
}

TEST(ShadowFile, DiscardForgetsEverything) {
  const std::string original = Pattern(3000, 4);
  Shadowed s(original, 1024);
  // 2990 + 16 is 3006, so the write also lengthens the file, and Discard has to take the size back
  // as well as the bytes.
  s.file.Seek(2990, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("0123456789ABCDEF", 16, nullptr), nullptr);
  EXPECT_EQ(s.file.GetSize(), 3006u);
  EXPECT_EQ(s.file.Discard(), nullptr);
  EXPECT_EQ(s.file.GetSize(), 3000u);
  EXPECT_EQ(s.file.GetExtentCount(), 0u);
  EXPECT_EQ(s.shadow->data, "");
  EXPECT_EQ(ReadAll(&s.file), original);
  EXPECT_EQ(s.base->data, original);
}

TEST(ShadowFile, TruncateKeepsTheHeadOfTheExtentInWholeUnits) {
  const std::string original = Pattern(5000, 5);
  Shadowed s(original, 1024);
  s.file.Seek(3000, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("0123456789", 10, nullptr), nullptr);
  s.file.Seek(4500, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("x", 1, nullptr), nullptr);
  ASSERT_EQ(s.file.GetExtentCount(), 2u);
  // The cut falls inside the extent from 2048 to 3072 and before the one at 4096, which goes. The
  // first needs just 452 bytes, but rounded up to a whole unit it keeps 1024; the file size of
  // 2500 limits what is read and committed.
  s.file.Seek(2500, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Truncate(), nullptr);
  EXPECT_EQ(s.file.GetSize(), 2500u);
  ASSERT_EQ(s.file.GetExtentCount(), 1u);
  EXPECT_EQ(s.file.GetExtent(0).length, 1024u);
  EXPECT_EQ(ReadAll(&s.file), original.substr(0, 2500));
  ASSERT_EQ(s.file.Commit(), nullptr);
  EXPECT_EQ(s.base->data, original.substr(0, 2500));
}

TEST(ShadowFile, SetBaseRefusesFilesThatAreNotOpen) {
  Shadowed s("0123456789", 1);
  char bytes[4] = {};
  // A CBufFile reports that it is not open, so it cannot serve as a base. A refused call keeps the
  // old one.
  CBufFile buf(bytes, 4);
  EXPECT_EQ(s.file.SetBase(&buf, false), ERR_BADPARAMS);
  EXPECT_EQ(s.file.SetBase(nullptr, false), ERR_BADPARAMS);
  EXPECT_EQ(s.file.GetBase(), s.base);

  // A clean file takes the new base's size; the owned old base is deleted.
  ASSERT_EQ(s.file.SetBase(new MemFile("abc"), true), nullptr);
  EXPECT_EQ(s.file.GetSize(), 3u);
  EXPECT_EQ(ReadAll(&s.file), "abc");

  // A modified file keeps its sizes.
  s.file.Seek(3, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("d", 1, nullptr), nullptr);
  // The new base has 10 bytes but the size stays 4: "012" now comes from the new base and "d" from
  // the shadow.
  ASSERT_EQ(s.file.SetBase(new MemFile("0123456789"), true), nullptr);
  EXPECT_EQ(s.file.GetSize(), 4u);
  EXPECT_EQ(ReadAll(&s.file), "012d");
}

TEST(ShadowFile, FullExtentTableThatCannotGrowFailsTheWrite) {
  NoFaultsAfter guard;
  Shadowed s(std::string(1000, '.'), 1);
  for (uint32_t i = 0; i < 256; ++i) {
    // Writing every second byte keeps the extents apart, so none merge and 256 of them fill the
    // table. Offset 600 lies clear of the last one at 510 and needs entry 257.
    s.file.Seek(int32_t(i * 2), FILE_SEEK_SET);
    ASSERT_EQ(s.file.Write("x", 1, nullptr), nullptr);
  }
  ASSERT_EQ(s.file.GetExtentCount(), 256u);
  CMemAllocator::FailAllocation(1);
  s.file.Seek(600, FILE_SEEK_SET);
  uint32_t put = 9;
  EXPECT_EQ(s.file.Write("y", 1, &put), ERR_NOTENOUGHMEM);
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(s.file.GetExtentCount(), 256u);
  CMemAllocator::FailAllocation(0);
  s.file.Seek(600, FILE_SEEK_SET);
  EXPECT_EQ(s.file.Write("y", 1, nullptr), nullptr);
  EXPECT_EQ(s.file.GetExtentCount(), 257u);
}

TEST(ShadowFile, FailedCommitResumes) {
  const std::string original = Pattern(4096, 6);
  Shadowed s(original, 1024);
  s.file.Seek(100, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("AAAA", 4, nullptr), nullptr);
  s.file.Seek(3000, FILE_SEEK_SET);
  ASSERT_EQ(s.file.Write("BBBB", 4, nullptr), nullptr);
  std::string expected = original;
  expected.replace(100, 4, "AAAA");
  expected.replace(3000, 4, "BBBB");

  s.base->failWrites = true;
  // A failed commit keeps its extents, so reads still show the changes and a later commit can
  // finish the job.
  EXPECT_EQ(s.file.Commit(), ERR_WRITEFAIL);
  EXPECT_EQ(s.base->data, original);
  EXPECT_EQ(ReadAll(&s.file), expected);

  NoFaultsAfter guard;
  // Commit needs working memory of its own; failing to get it leaves the changes pending too.
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(s.file.Commit(), ERR_ALLOCFAIL);
  CMemAllocator::FailAllocation(0);

  s.base->failWrites = false;
  ASSERT_EQ(s.file.Commit(), nullptr);
  EXPECT_EQ(s.base->data, expected);
  EXPECT_EQ(s.file.GetExtentCount(), 0u);
}

// ---- CFileStream ----

TEST(FileStream, WrapsAFileWithTrueFalseResults) {
  CFileStream stream(new MemFile("0123456789"));
  char out[4] = {};
  uint32_t got = 0;
  EXPECT_TRUE(stream.Read(out, 4, &got));
  EXPECT_EQ(got, 4u);
  // Seek returns the position it ends at instead of an error. 10 - 2 is 8, and from there -20
  // would be negative, which the file refuses.
  EXPECT_EQ(stream.Seek(-2, FILE_SEEK_END), 8u);
  EXPECT_EQ(stream.Seek(-20, FILE_SEEK_CUR), 8u);  // a failed seek leaves the position
  EXPECT_TRUE(stream.Write("ab", 2, nullptr));
  EXPECT_EQ(stream.GetSize(), 10u);
  EXPECT_EQ(stream.Tell(), 10u);
  // The position is at the end and no count is passed, so the file gives ERR_EOF and the stream
  // turns that into false.
  EXPECT_FALSE(stream.Read(out, 4, nullptr));
  EXPECT_TRUE(stream.Flush());
  EXPECT_TRUE(stream.Truncate());
  EXPECT_EQ(static_cast<MemFile*>(stream.GetFile())->data, "01234567ab");
}

TEST(FileStream, OpenGoesThroughTheHook) {
  // The hooks are global and no fixture resets them here, so they are saved and put back at the
  // end.
  FileServiceHooks saved = FileHooksGet();
  static std::string lastPath;
  FileOpen = [](const char* path, uint16_t mode, const char**) -> CFile* {
    lastPath = path;
    return mode == FILE_MODE_READ ? new MemFile("xyz") : nullptr;
  };
  CFileStream stream;
  // Without a file even a read of zero bytes fails. The hook then returns null for the write mode,
  // and the same stream can still be opened afterwards.
  EXPECT_FALSE(stream.Read(nullptr, 0, nullptr));
  EXPECT_FALSE(stream.Open("sound/a.ogg", FILE_MODE_WRITE));
  EXPECT_TRUE(stream.Open("sound/b.ogg", FILE_MODE_READ));
  EXPECT_EQ(lastPath, "sound/b.ogg");
  EXPECT_EQ(stream.GetSize(), 3u);
  FileHooksSet(saved);
}

}  // namespace
