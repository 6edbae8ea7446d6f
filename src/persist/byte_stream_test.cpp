/*
 * Exercises the output stream on an in-memory file that can be told to fail, then both directions
 * on real files in a temporary directory. The first test needs no file service; the fixture mounts
 * one for the others, because CreateFileOutputStream opens its file through it, while the mapped
 * streams take an operating-system path.
 */
#include "persist/byte_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "storage/hpfs_test_file.h"
#include "foundation/os_file_service.h"
#include "os/file.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(FileOutputStream, ReportsWhereEachBlockLanded) {
  std::string bytes;
  // The stream owns this file and deletes it in Close, so the raw pointer may be used only until
  // then.
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CFileOutputStream out(file);
  std::string hundred(100, 'h');
  EXPECT_EQ(out.Write(hundred.data(), 100), 0);
  EXPECT_EQ(out.Write("twenty bytes of text", 20), 100);
  // An empty block succeeds and reports the current end, 100 + 20 = 120, without moving it.
  EXPECT_EQ(out.Write("", 0), 120);
  file->FailWritesFrom(1);
  EXPECT_EQ(out.Write("x", 1), -1);
  EXPECT_EQ(out.GetPosition(), 120);  // unchanged by the failed write
  file->FailWritesFrom(0);
  file->FailFlush(true);
  EXPECT_EQ(out.Close(), ERR_FLUSHFAIL);
  EXPECT_EQ(out.Write("y", 1), -1);
  EXPECT_EQ(bytes, hundred + "twenty bytes of text");
  CFileOutputStream none(nullptr);
  EXPECT_EQ(none.Write("z", 1), -1);
}

class ByteStreamFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  void TearDown() override { FileMountTableFree(); }
  TempDir dir;
  // Must stay below dir: it is built from dir's path, and members are destroyed in reverse order,
  // so it goes first.
  ScopedChdir cd{dir.Path()};
};

TEST_F(ByteStreamFiles, OutputStreamCreatesItsFile) {
  // The old text is longer than the new one: without truncation the file would read "abc content"
  // afterwards.
  dir.Write("pack.mmp", "old content");
  std::unique_ptr<CFileOutputStream> out(CreateFileOutputStream("Pack.mmp"));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Write("abc", 3), 0);
  EXPECT_EQ(out->Close(), nullptr);
  EXPECT_EQ(dir.Read("pack.mmp"), "abc");
  EXPECT_EQ(CreateFileOutputStream("missing/folder/x.mmp"), nullptr);
}

TEST_F(ByteStreamFiles, MappedStreamResolvesReferencesInsideTheFile) {
  dir.Write("Images.mmp", "0123456789");
  std::unique_ptr<CMappedInputStream> in(CreateMappedInputStream((dir.Path() + "/images.MMP").c_str()));
  ASSERT_NE(in, nullptr);
  const uint8_t* base = in->GetFile()->GetBase();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(in->GetFile()->GetSize(), 10u);
  EXPECT_EQ(in->GetPointer(0, 1), base);
  EXPECT_EQ(*in->GetPointer(0, 1), '0');
  // The file has 10 bytes, so 3+7 ends exactly at its end and 3+8 is one too far. An empty range
  // may start at 10 but not at 11. The last two pairs would both wrap to 1 in 32-bit arithmetic.
  struct Case {
    uint32_t offset, size;
    bool inside;
  } cases[] = {{3, 7, true}, {9, 1, true}, {10, 0, true}, {3, 8, false}, {10, 1, false},
               {11, 0, false}, {0xFFFFFFFF, 2, false}, {2, 0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    const uint8_t* p = in->GetPointer(c.offset, c.size);
    EXPECT_EQ(p, c.inside ? base + c.offset : nullptr) << c.offset << "+" << c.size;
  }
  EXPECT_EQ(CreateMappedInputStream((dir.Path() + "/none.mmp").c_str()), nullptr);
  EXPECT_EQ(CreateMappedFile(nullptr), nullptr);
}

TEST_F(ByteStreamFiles, EmptyFileMapsWithoutData) {
  dir.Write("empty.mmp", "");
  std::unique_ptr<CMappedInputStream> in(CreateMappedInputStream((dir.Path() + "/empty.mmp").c_str()));
  ASSERT_NE(in, nullptr);
  // The range 0+0 would fit a file of size 0; the result is null because there is no base address.
  EXPECT_EQ(in->GetPointer(0, 0), nullptr);
  CMappedInputStream unmapped(nullptr);
  EXPECT_EQ(unmapped.GetPointer(0, 0), nullptr);
}

}  // namespace
