/*
 * Drives the mount table and the replaceable file hooks with fakes that record the last call they
 * receive. A path enters through a hook, FileFindService picks the mounted service and strips its
 * prefix, and the service gets the rest. The fixture sets up a fresh table for each test and frees
 * it afterwards, which also deletes the services still mounted. A service taken out with
 * FileUnmount belongs to the test again and has to be deleted there.
 */
#include "foundation/file_service.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/file_service_test_support.h"
#include "foundation/hash_ini.h"
#include "foundation/mem_allocator.h"
#include "foundation/multi_fs.h"
#include "foundation/ptr_list.h"
#include "foundation/trans_fs.h"

namespace {

// A listing keeps a service's own pointers in these fields: they must hold a
// pointer whole on this machine.
static_assert(sizeof(FileFindData::handle) == sizeof(void*) && sizeof(FileFindData::data) == sizeof(void*));

// A prefix matches character by character, with no notion of path parts beyond the slash it
// contains. "a/b/c" fits "", "a/" and "a/b/", and the longest leaves "c". "a/bc" differs from
// "a/b/" at its fourth character, so "a/" takes it. "data" lacks the slash of "data/" and falls to
// the root.
TEST_F(FileServiceTest, LongestPrefixWinsIgnoringCase) {
  FakeService* root = Mount("", "root");
  FakeService* data = Mount("data/", "data");
  FakeService* a = Mount("a/", "a");
  FakeService* ab = Mount("a/b/", "ab");
  struct Case {
    const char* path;
    FakeService* service;
    const char* rest;
  } cases[] = {
      {"DATA/x.txt", data, "x.txt"},
      {"database/y", root, "database/y"},
      {"a/b/c", ab, "c"},
      {"a/bc", a, "bc"},
      {"A/B/", ab, ""},
      {"", root, ""},
      {"data", root, "data"},
  };
  for (const Case& c : cases) {
    CFileService* service = nullptr;
    EXPECT_EQ(Routed(c.path, &service), c.rest) << c.path;
    EXPECT_EQ(service, c.service) << c.path;
  }
  // The hooks hand the rest to the service.
  EXPECT_EQ(FileOpen("DATA/x.txt", 0x41, nullptr), nullptr);
  EXPECT_EQ(data->last, "Open:x.txt");
  EXPECT_EQ(data->lastMode, 0x41);
}

// Limit and start are read and written. On entry they cap the prefix length and name the first
// table entry to look at; on success they return the length of the prefix found (4 for "a/b/") and
// its entry, counted from zero in mount order (2).
TEST_F(FileServiceTest, RoutingHonoursLimitAndStartEntry) {
  Mount("", "root");
  FakeService* a = Mount("a/", "a");
  FakeService* ab = Mount("a/b/", "ab");
  const char* path = "a/b/c";
  uint16_t limit = 0xFFFF, start = 0;
  EXPECT_EQ(FileFindService(&path, &limit, &start), ab);
  EXPECT_EQ(limit, 4u);
  EXPECT_EQ(start, 2u);
  // Asking again for a shorter prefix than the one found finds the next best.
  path = "a/b/c";
  // A limit of 3 rules out "a/b/" with its four characters and leaves "a/".
  limit = 3;
  start = 0;
  EXPECT_EQ(FileFindService(&path, &limit, &start), a);
  EXPECT_STREQ(path, "b/c");
  path = "a/b/c";
  limit = 0xFFFF;
  // Three entries are mounted, so a search from entry 3 has nothing to look at; a miss leaves path
  // and start as they were.
  start = 3;
  EXPECT_EQ(FileFindService(&path, &limit, &start), nullptr);
  EXPECT_EQ(start, 3u);
  EXPECT_STREQ(path, "a/b/c");
}

TEST_F(FileServiceTest, FirstOfEqualPrefixesStaysInCharge) {
  FakeService* first = Mount("data/", "first");
  FakeService* second = Mount("DATA/", "second");
  CFileService* service = nullptr;
  Routed("data/x", &service);
  EXPECT_EQ(service, first);
  EXPECT_EQ(FileUnmount("Data/"), first);
  // Unmounting handed the service back, so the table will not delete this one; the second stays
  // mounted and goes with the table.
  delete first;
  Routed("data/x", &service);
  EXPECT_EQ(service, second);
}

// Unmounting compares whole prefixes, ignoring case, and does not route: "data" is too short and
// "data/x" too long, although the latter would route to this service.
TEST_F(FileServiceTest, UnmountNeedsTheWholePrefix) {
  FakeService* data = Mount("data/", "data");
  EXPECT_EQ(FileUnmount("data"), nullptr);
  EXPECT_EQ(FileUnmount("data/x"), nullptr);
  EXPECT_EQ(FileUnmount("DATA/"), data);
  EXPECT_EQ(FileMountCount(), 0u);
  EXPECT_EQ(FileUnmount("DATA/"), nullptr);
  delete data;
}

TEST_F(FileServiceTest, FullTableRefusesTheMount) {
  FileMountTableInit(2);
  Mount("a/", "a");
  Mount("b/", "b");
  // A refused mount leaves the service with its caller. That is why this one may live on the
  // stack: the table would delete it if it had been accepted.
  FakeService extra;
  EXPECT_EQ(FileMount("c/", &extra, 0), ERR_OUTOFRANGE);
  EXPECT_EQ(FileMountCount(), 2u);
  EXPECT_EQ(FileMountCopy("d/", new FakeService("d")), ERR_OUTOFRANGE);  // nothing leaks
  EXPECT_EQ(FileMountCount(), 2u);
}

TEST_F(FileServiceTest, MountWithoutTableOrArguments) {
  FileMountTableFree();
  FakeService s;
  EXPECT_EQ(FileMount("a/", &s, 0), ERR_BADPARAMS);
  EXPECT_EQ(FileOpen("a/x", 1, nullptr), nullptr);
  FileMountTableInit(4);
  EXPECT_EQ(FileMount(nullptr, &s, 0), ERR_BADPARAMS);
  EXPECT_EQ(FileMount("a/", nullptr, 0), ERR_BADPARAMS);
}

TEST_F(FileServiceTest, UnmatchedPathsGiveEachHooksResult) {
  Mount("data/", "data");
  // Preset to a value the hook would not produce here, to show that FileOpen leaves the error
  // alone when no service matches.
  const char* err = ERR_EOF;
  EXPECT_EQ(FileOpen("x", 1, &err), nullptr);
  EXPECT_EQ(err, ERR_EOF);
  EXPECT_EQ(FileDelete("x"), ERR_FILE);
  EXPECT_EQ(FileRename("x", "y"), ERR_NOTIMPL);
  EXPECT_EQ(FileMakeDir("x", "y"), ERR_FILE);
  EXPECT_EQ(FileRemoveDir("x", "y"), ERR_FILE);
  EXPECT_FALSE(FileExists("x"));
  EXPECT_EQ(FileGetInfo("x", 1, nullptr), ERR_FILE);
  EXPECT_EQ(FileSetInfo("x", 1, nullptr), ERR_FILE);
  // FileFindFirst has to clear an old service from the record. Otherwise the two calls below,
  // which have no path to route by, would reach the stale fake.
  FakeService stale;
  FileFindData record;
  record.service = &stale;
  EXPECT_EQ(FileFindFirst(&record, "x"), ERR_FILE);
  EXPECT_EQ(record.service, nullptr);
  EXPECT_EQ(FileFindNext(&record), ERR_FILE);
  EXPECT_EQ(FileFindClose(&record), ERR_FILE);
}

// Rename strips the prefix from both paths, while the second argument of MakeDir and RemoveDir is
// passed on as it is. FindNext and FindClose go by the service that FindFirst left in the record.
TEST_F(FileServiceTest, HooksRouteEveryOperation) {
  FakeService* data = Mount("data/", "data");
  EXPECT_EQ(FileDelete("data/a"), nullptr);
  EXPECT_EQ(data->last, "Delete:a");
  EXPECT_EQ(FileRename("data/a", "Data/b"), nullptr);
  EXPECT_EQ(data->last, "Rename:a>b");
  EXPECT_EQ(FileMakeDir("data/d", "n"), nullptr);
  EXPECT_EQ(data->last, "MakeDir:d|n");
  EXPECT_EQ(FileRemoveDir("data/d", "n"), nullptr);
  EXPECT_EQ(data->last, "RemoveDir:d|n");
  EXPECT_FALSE(FileExists("data/e"));
  EXPECT_EQ(data->last, "Exists:e");
  EXPECT_EQ(FileGetInfo("data/g", FILE_INFO_CREATIONTIME, nullptr), nullptr);
  EXPECT_EQ(data->last, "GetInfo:g");
  EXPECT_EQ(FileSetInfo("data/s", FILE_INFO_CREATIONTIME, nullptr), nullptr);
  EXPECT_EQ(data->last, "SetInfo:s");
  FileFindData record;
  EXPECT_EQ(FileFindFirst(&record, "data/dir"), nullptr);
  EXPECT_EQ(data->last, "FindFirst:dir");
  EXPECT_EQ(FileFindNext(&record), ERR_NOMOREFILES);
  EXPECT_EQ(data->last, "FindNext:");
  EXPECT_EQ(FileFindClose(&record), nullptr);
  EXPECT_EQ(data->last, "FindClose:");
}

TEST_F(FileServiceTest, RenameAcrossServicesIsNotImplemented) {
  FakeService* assets = Mount("assets/", "assets");
  FakeService* update = Mount("update/", "update");
  EXPECT_EQ(FileRename("assets/a", "update/a"), ERR_NOTIMPL);
  EXPECT_EQ(assets->last, "");
  EXPECT_EQ(update->last, "");
}

TEST_F(FileServiceTest, ReplacedHookChainsToThePreviousOne) {
  FakeService* root = Mount("", "root");
  root->files["x"] = "abc";
  // A lambda without captures is needed to convert to a plain function pointer, so its state is
  // static. Both values are set again below for the case that the test runs repeatedly in one
  // process.
  static FileOpenFn previous;
  static int calls;
  previous = FileOpen;
  calls = 0;
  FileOpen = [](const char* path, uint16_t mode, const char** errorOut) -> CFile* {
    ++calls;
    return previous(path, mode, errorOut);
  };
  CFile* f = FileOpen("x", 0x41, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 3u);
  delete f;
  char* all = FileReadAll("x", nullptr);  // other code reaches the wrapper too
  ASSERT_NE(all, nullptr);
  // The block came from this allocator and has to go back to it, not to delete or free.
  CMemAllocator::Get()->Free(all);
  EXPECT_EQ(calls, 2);
  FileHooksReset();
  EXPECT_EQ(FileOpen, &FileRouteOpen);
}

TEST_F(FileServiceTest, ReadAllAddsAZeroByte) {
  FakeService* root = Mount("", "root");
  root->files["empty"] = "";
  root->files["text"] = "hello";
  // Error and size start with wrong values, so the checks prove that a successful read writes
  // both. An empty file still yields a block, holding just the zero byte.
  const char* err = ERR_EOF;
  uint32_t size = 99;
  char* block = FileReadAll("empty", &err, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(block[0], 0);
  CMemAllocator::Get()->Free(block);

  block = FileReadAll("text", nullptr, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "hello");
  EXPECT_EQ(size, 5u);
  CMemAllocator::Get()->Free(block);

  EXPECT_EQ(FileReadAll("missing", &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);

  // The file is found this time but its block cannot be allocated, which gives a different error
  // from a missing file.
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(FileReadAll("text", &err), nullptr);
  EXPECT_EQ(err, ERR_ALLOCFAIL);
}

TEST_F(FileServiceTest, ServiceMountedTwiceIsDeletedOnce) {
  auto* s = new FakeService("twice");
  ASSERT_EQ(FileMount("a/", s, 0), nullptr);
  ASSERT_EQ(FileMount("b/", s, 0), nullptr);
  // The fixture frees the table once more after the test, so freeing it twice has to be harmless.
  FileMountTableFree();  // a double delete would fail under the sanitizer
  EXPECT_EQ(FileMountCount(), 0u);
}

// ---- [mount] lines ----

}  // namespace
