/*
 * Exercises the shared bitmap cache through real BMP files written to a temporary directory. The
 * fixture mounts the file service, makes that directory current and empties the cache, because the
 * cache outlives each test. The tests then acquire and release entries and check reference counts,
 * pointer identity and the number of cached entries. Every reference taken has to be given back
 * before a test ends, or the flush in TearDown leaves an entry behind and its check fails.
 */
#include "gfx/shared_bitmap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "gfx/bitmap.h"
#include "testsupport/temp_dir.h"

namespace {

class SharedBitmapTest : public ::testing::Test {
 protected:
  SharedBitmapTest() : m_chdir(m_dir.Path()) {}
  void SetUp() override {
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    FlushSharedBitmaps();
    ASSERT_EQ(SharedBitmapCount(), 0u);
  }
  // The flush comes first, while the mounted file service still exists; the count then exposes any
  // reference a test forgot to release.
  void TearDown() override {
    FlushSharedBitmaps();
    EXPECT_EQ(SharedBitmapCount(), 0u);
    FileMountTableFree();
  }
  static void MakeBmp(const char* path, int16_t width) {
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(width, 2, 3, nullptr, 1, 0), nullptr);
    ASSERT_EQ(SaveBitmapFile(path, &bitmap, 0), nullptr);
  }

  // The order of these two members matters: m_chdir is built from the path of m_dir, and it is
  // destroyed before it.
  TempDir m_dir;
  ScopedChdir m_chdir;
};

TEST_F(SharedBitmapTest, SameNameSharesOneEntry) {
  MakeBmp("a.bmp", 3);
  const char* err = ERR_UNKNOWN;
  SharedBitmap* first = AcquireSharedBitmap("a.bmp", &err);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(err, nullptr);  // cleared
  EXPECT_EQ(first->refCount, 1);
  ASSERT_NE(first->bitmap, nullptr);
  SharedBitmap* second = AcquireSharedBitmap("a.bmp", nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->refCount, 2);
  ReleaseSharedBitmap(second);
  ReleaseSharedBitmap(first);
  EXPECT_EQ(first->refCount, 0);
  EXPECT_EQ(SharedBitmapCount(), 1u);
  // Still cached: acquired again without the file.
  std::remove("a.bmp");
  EXPECT_EQ(AcquireSharedBitmap("a.bmp", nullptr), first);
  EXPECT_EQ(first->refCount, 1);
  ReleaseSharedBitmap(first);
  ReleaseSharedBitmap(first);  // no references left: ignored
  EXPECT_EQ(first->refCount, 0);
}

TEST_F(SharedBitmapTest, TheReleaseAfterTheLimitFreesEveryUnusedEntry) {
  MakeBmp("a.bmp", 3);
  MakeBmp("kept.bmp", 4);
  MakeBmp("idle.bmp", 5);
  SharedBitmap* kept = AcquireSharedBitmap("kept.bmp", nullptr);
  ReleaseSharedBitmap(AcquireSharedBitmap("idle.bmp", nullptr));  // release 1
  SharedBitmap* a = nullptr;
  // Each round takes the count of a.bmp from 0 to 1 and back, which adds one unused release. With
  // idle.bmp as the first, rounds 2 to 200 bring the total to exactly 200.
  for (uint32_t i = 2; i <= kSharedBitmapPurgeLimit; ++i) {
    a = AcquireSharedBitmap("a.bmp", nullptr);
    ReleaseSharedBitmap(a);
  }
  EXPECT_EQ(SharedBitmapCount(), 3u);  // the 200th release keeps everything
  a = AcquireSharedBitmap("a.bmp", nullptr);
  ReleaseSharedBitmap(a);  // the 201st
  EXPECT_EQ(SharedBitmapCount(), 1u);
  EXPECT_EQ(kept->refCount, 1);
  // `a` dangles here, so only its address may be used; the cache looks it up without reading
  // through it.
  ReleaseSharedBitmap(a);  // already freed: ignored
  EXPECT_EQ(SharedBitmapCount(), 1u);
  // The counter started again: the next unused release frees nothing.
  ReleaseSharedBitmap(kept);
  EXPECT_EQ(SharedBitmapCount(), 1u);
}

TEST_F(SharedBitmapTest, NamesAreExactBytes) {
  MakeBmp("a.bmp", 3);
  SharedBitmap* lower = AcquireSharedBitmap("a.bmp", nullptr);
  SharedBitmap* upper = AcquireSharedBitmap("A.bmp", nullptr);  // the same file, found ignoring case
  ASSERT_NE(lower, nullptr);
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(lower, upper);
  EXPECT_EQ(SharedBitmapCount(), 2u);
  ReleaseSharedBitmap(lower);
  ReleaseSharedBitmap(upper);
}

TEST_F(SharedBitmapTest, FailedLoadsCacheNothing) {
  const char* err = nullptr;
  EXPECT_EQ(AcquireSharedBitmap("", &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_EQ(AcquireSharedBitmap(nullptr, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_EQ(AcquireSharedBitmap("late.bmp", &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  m_dir.Write("bad.bmp", "not a bitmap at all");
  EXPECT_EQ(AcquireSharedBitmap("bad.bmp", &err), nullptr);
  EXPECT_NE(err, nullptr);
  EXPECT_EQ(SharedBitmapCount(), 0u);
  MakeBmp("late.bmp", 2);  // the next request tries the file again
  SharedBitmap* late = AcquireSharedBitmap("late.bmp", &err);
  ASSERT_NE(late, nullptr);
  ReleaseSharedBitmap(late);
  ReleaseSharedBitmap(nullptr);
  // The count of 3 is positive, so only the failed address lookup can keep it from being lowered.
  SharedBitmap foreign = {nullptr, 3};
  ReleaseSharedBitmap(&foreign);
  EXPECT_EQ(foreign.refCount, 3);
}

TEST_F(SharedBitmapTest, FlushKeepsReferencedEntries) {
  MakeBmp("a.bmp", 3);
  MakeBmp("b.bmp", 3);
  SharedBitmap* a = AcquireSharedBitmap("a.bmp", nullptr);
  ReleaseSharedBitmap(AcquireSharedBitmap("b.bmp", nullptr));
  FlushSharedBitmaps();
  EXPECT_EQ(SharedBitmapCount(), 1u);
  EXPECT_EQ(AcquireSharedBitmap("a.bmp", nullptr), a);
  // One release for each of the two acquires, so that TearDown can empty the cache.
  ReleaseSharedBitmap(a);
  ReleaseSharedBitmap(a);
}

}  // namespace
