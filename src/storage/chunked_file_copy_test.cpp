/*
 * Checks CChunkedCopy by stepping it to completion and comparing step results, totals, errors and
 * destination bytes. The fixture gives each test a temporary working directory and a mounted file
 * service, so the relative paths passed to the copy and the names passed to m_dir mean the same
 * files. Failures injected through CMemAllocator and the FileOpen hook are global state, which the
 * fixture's destructor resets.
 */
#include "storage/chunked_file_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/compressed_file.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "storage/lzss_file.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

class ChunkedCopyTest : public ::testing::Test {
 protected:
  ChunkedCopyTest() : m_chdir(m_dir.Path()) {
    FileMountTableInit(4);
    EXPECT_EQ(MountWin32FileService(), nullptr);
  }
  ~ChunkedCopyTest() override {
    // Does nothing when the hook is not installed, so it suits every test and also covers one that
    // an ASSERT ends early.
    RemoveCompressedFileHook();
    CMemAllocator::FailAllocation(0);
    FileMountTableFree();
  }
  // Steps until done; the results of the steps in order.
  static std::string Run(CChunkedCopy& copy) {
    std::string steps;
    // The bound turns a copy that never finishes into a failed comparison instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
      const bool more = copy.Step();
      steps += more ? 'T' : 'F';
      if (!more) break;
    }
    return steps;
  }

  TempDir m_dir;
  // Built from m_dir's path, so it must be declared after m_dir; it is also destroyed first.
  ScopedChdir m_chdir;
};

std::string ChunkedFileCopyPattern(size_t n) {
  std::string s(n, '\0');
  // The shifted term makes successive 256-byte runs differ: byte 0 is 0x00, byte 256 is 0x02.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 7));
  return s;
}

TEST_F(ChunkedCopyTest, CopiesInChunkSizedSteps) {
  const std::string data = ChunkedFileCopyPattern(100000);
  m_dir.Write("src.bin", data);
  CChunkedCopy copy("dst.bin", "src.bin", 32768, nullptr, false);
  EXPECT_EQ(copy.GetError(), nullptr);
  EXPECT_EQ(copy.GetTotal(), 100000u);
  // Three steps copy 98,304 bytes; the fourth copies the last 1,696 and already answers false.
  EXPECT_EQ(Run(copy), "TTTF");
  EXPECT_EQ(copy.GetError(), nullptr);
  EXPECT_EQ(copy.GetPosition(), 100000u);
  EXPECT_FALSE(copy.Step());  // done stays done
  EXPECT_EQ(m_dir.Read("dst.bin"), data);
}

TEST_F(ChunkedCopyTest, DefaultChunkAndCallersBuffer) {
  const std::string data = ChunkedFileCopyPattern(65536);
  m_dir.Write("src.bin", data);
  {
    CChunkedCopy copy("a.bin", "src.bin", 0, nullptr, false);  // 32,768 bytes a step
    // An exact multiple of the chunk size takes no extra empty step.
    EXPECT_EQ(Run(copy), "TF");
  }
  EXPECT_EQ(m_dir.Read("a.bin"), data);
  uint8_t buffer[1000];
  CMemAllocator::FailAllocation(1);  // a caller's buffer needs no allocation
  CChunkedCopy copy("b.bin", "src.bin", sizeof buffer, buffer, false);
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(copy.GetError(), nullptr);
  // 65 full steps of 1,000 bytes, then one of 536.
  EXPECT_EQ(Run(copy).size(), 66u);
  EXPECT_EQ(m_dir.Read("b.bin"), data);
}

TEST_F(ChunkedCopyTest, EmptySourceMakesAnEmptyDestination) {
  m_dir.Write("empty", "");
  m_dir.Write("dst", "old contents");
  CChunkedCopy copy("dst", "empty", 16, nullptr, false);
  EXPECT_FALSE(copy.Step());
  EXPECT_EQ(copy.GetError(), nullptr);
  EXPECT_TRUE(m_dir.Exists("dst"));
  EXPECT_EQ(m_dir.Read("dst"), "");
}

TEST_F(ChunkedCopyTest, FailuresEndUpInTheError) {
  m_dir.Write("dst", "kept");
  {
    CChunkedCopy copy("dst", "missing", 16, nullptr, false);
    EXPECT_EQ(copy.GetError(), ERR_FILENOTFOUND);
    // False means finished or failed alike; only GetError tells them apart.
    EXPECT_FALSE(copy.Step());
  }
  EXPECT_EQ(m_dir.Read("dst"), "kept");  // not touched when the source failed
  m_dir.Write("src", "data");
  {
    CChunkedCopy copy("no/such/dir/dst", "src", 16, nullptr, false);
    EXPECT_EQ(copy.GetError(), ERR_PATHNOTFOUND);
    EXPECT_FALSE(copy.Step());
  }
  CMemAllocator::FailAllocation(1);
  CChunkedCopy copy("dst2", "src", 16, nullptr, false);
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(copy.GetError(), ERR_NOTENOUGHMEM);
  EXPECT_FALSE(copy.Step());
  // The buffer is allocated before the destination is created, so this failure leaves no file
  // behind.
  EXPECT_FALSE(m_dir.Exists("dst2"));
}

TEST_F(ChunkedCopyTest, RawCopyKeepsCompressedBytes) {
  // 23,000 bytes fill six blocks of 4,096; the long run of one letter compresses well.
  const std::string plain = ChunkedFileCopyPattern(3000) + std::string(20000, 'z');
  {
    const char* err = nullptr;
    CFile* stored = FileOpen("packed.lz", FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
    ASSERT_NE(stored, nullptr);
    CLzssFile lz(stored, 4096, kLzssDefaultParam, true);
    ASSERT_TRUE(lz.IsOpen());
    ASSERT_EQ(lz.Write(plain.data(), static_cast<uint32_t>(plain.size()), nullptr), nullptr);
    // Stores the last cached block, then the header and offset table that a later open needs.
    ASSERT_EQ(lz.Flush(), nullptr);
  }
  const std::string stored = m_dir.Read("packed.lz");
  ASSERT_EQ(stored.substr(0, 4), "LZSS");
  // Different sizes let GetTotal show which form of the file was opened.
  ASSERT_LT(stored.size(), plain.size());
  InstallCompressedFileHook();
  {
    // The raw flag bypasses the installed hook, so the total is the stored size.
    CChunkedCopy raw("raw.lz", "packed.lz", 1000, nullptr, true);
    EXPECT_EQ(raw.GetTotal(), stored.size());
    Run(raw);
    EXPECT_EQ(raw.GetError(), nullptr);
  }
  {
    CChunkedCopy unpacked("plain.bin", "packed.lz", 1000, nullptr, false);
    EXPECT_EQ(unpacked.GetTotal(), plain.size());
    Run(unpacked);
    EXPECT_EQ(unpacked.GetError(), nullptr);
  }
  RemoveCompressedFileHook();
  EXPECT_EQ(m_dir.Read("raw.lz"), stored);
  EXPECT_EQ(m_dir.Read("plain.bin"), plain);
}

}  // namespace
