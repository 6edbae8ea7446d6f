/*
 * Exercises the container file system through the general file calls (FileOpen, FileFindFirst,
 * FileMakeDir and the like), with the container mounted at a path prefix. Apart from the disk
 * test, a container is a byte string: an empty image is built in memory, Mounted puts it behind
 * "box/", and unmounting hands the resulting bytes back so they can be mounted again or damaged.
 * The mount table is global state, so each test sets it up before mounting and frees it at the
 * end. Handles are deleted before unmounting, except where a test is about a handle that outlives
 * its service.
 */
#include "storage/hpfs.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "storage/bfhp.h"
#include "storage/file_handle_pool.h"
#include "storage/hpfs_test_file.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "storage/pool_handle_index.h"
#include "testsupport/temp_dir.h"

namespace {

// Carries the share bit as well, so two handles opened with kRead can exist on one file together;
// SharingRules depends on the difference from plain FILE_MODE_READ.
const uint16_t kRead = FILE_MODE_READ | FILE_MODE_SHARE_READ;
// Creates a missing file and empties an existing one, but does not create missing folders on the
// way.
const uint16_t kCreate = FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS;

// The same seed gives the same bytes, so expected contents can be regenerated instead of stored.
// One number is drawn per character, which makes a shorter pattern a prefix of a longer one with
// the same seed. Size 0 gives an empty string.
std::string HpfsPattern(uint32_t size, uint32_t seed) {
  std::string s(size, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = char('a' + rng() % 26);
  return s;
}

std::string EmptyBlockFile(uint32_t bs) {
  CTestMemFile* file = new CTestMemFile;
  std::string bytes;
  file->SaveOnClose(&bytes);
  {
    // The inner scope matters: `bytes` is filled by the file's destructor, so the pool has to be
    // gone before the return reads it.
    CBFHP pool;
    EXPECT_EQ(pool.CreateFile(file, bs, kBfhpNoLimit), nullptr);
  }
  return bytes;
}

// Here the file stays on the stack and its bytes are read directly, so no save on close is needed.
std::string EmptyPoolFile() {
  CTestMemFile file;
  EXPECT_EQ(PoolFileWriteEmpty(&file, 16, 0), nullptr);
  return file.Bytes();
}

// A container image mounted under "box/" for the length of a test; the
// image's bytes after unmounting are in `closed`.
struct Mounted {
  std::string closed;
  // Not owned here: the pointer is for injecting failures while mounted and dangles once the
  // container has been unmounted.
  CTestMemFile* file;
  CHPFS* service = nullptr;
  explicit Mounted(const std::string& image) : file(new CTestMemFile(image)) {
    file->SaveOnClose(&closed);
    FileMountTableInit(8);
    CFileService* s = nullptr;
    const char* err = HpfsServiceFromFile(file, &s);
    EXPECT_EQ(err, nullptr);
    service = static_cast<CHPFS*>(s);
    // The error can be null while no service was made, which is the answer for bytes that are
    // neither kind of container. EXPECT does not stop the constructor, so the null has to be
    // tested before mounting.
    if (service) {
      EXPECT_EQ(FileMount("box/", service, 0), nullptr);
    }
  }
  // Runs before the members are destroyed, so a file still mounted can write its bytes into
  // `closed` while that string is alive.
  ~Mounted() { FileMountTableFree(); }
  // `closed` gets its bytes when the unmount destroys the file, so the order is unmount first,
  // then read. The service pointer is cleared because its object is gone by then.
  std::string Unmount() {
    EXPECT_EQ(UnmountHpfsFile("box/"), nullptr);
    service = nullptr;
    return closed;
  }
};

// Answers null on success. The handle is deleted before returning, so the file can be opened,
// renamed or deleted straight afterwards; empty `bytes` still leaves an empty file behind.
const char* WriteFile(const std::string& path, const std::string& bytes) {
  const char* err = nullptr;
  CFile* f = FileOpen(path.c_str(), kCreate, &err);
  if (!f) return err;
  uint32_t done = 0;
  err = f->Write(bytes.data(), uint32_t(bytes.size()), &done);
  delete f;
  return err;
}

// Without `errOut` a failed open looks the same as an empty file.
std::string ReadFile(const std::string& path, const char** errOut = nullptr) {
  const char* err = nullptr;
  CFile* f = FileOpen(path.c_str(), kRead, &err);
  std::string s;
  if (f) {
    s.resize(f->GetSize());
    // An empty file is not read at all. Passing no count-out makes a short read an error instead
    // of a silently shorter result.
    if (!s.empty()) err = f->Read(&s[0], uint32_t(s.size()), nullptr);
    delete f;
  }
  if (errOut) *errOut = err;
  return s;
}

// Every path under dir (folders ending in '/') with the bytes of each file;
// bounded so that a damaged container cannot make it loop.
void Walk(const std::string& dir, std::map<std::string, std::string>* out, int depth = 0) {
  // The size limit is tested on entry to a folder, so one entered with 500 paths collected can
  // still add its own entries, up to the 200 the loop allows.
  if (depth > 8 || out->size() > 500) return;
  FileFindData record;
  const char* err = FileFindFirst(&record, dir.c_str());
  for (int n = 0; !err && n < 200; ++n, err = FileFindNext(&record)) {
    // The root comes in as "box/" and subfolders as "box/maps", so a separator is added just where
    // it is missing.
    std::string path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + record.name;
    if (record.attributes & FILE_ATTR_DIRECTORY) {
      (*out)[path + "/"] = "";
      Walk(path, out, depth + 1);
    } else {
      (*out)[path] = ReadFile(path);
    }
  }
  // The loop may stop at its limit with the search still open, so closing depends on the record
  // holding a service, not on the last error.
  if (record.service) FileFindClose(&record);
}

// The map sorts by path, so comparing two trees does not depend on listing order.
std::map<std::string, std::string> Tree() {
  std::map<std::string, std::string> t;
  Walk("box/", &t);
  return t;
}

// Builds the same tree of folders and files in any container, grows and
// shrinks a file, and checks it before and after unmounting and mounting
// the image again.
void TreeRoundTrip(const std::string& empty) {
  std::map<std::string, std::string> expected;
  std::string image;
  {
    Mounted m(empty);
    ASSERT_EQ(FileMakeDir("box/", "maps"), nullptr);
    ASSERT_EQ(FileMakeDir("box/maps", "desert"), nullptr);
    // Spelled in capitals on purpose: the folder must land in the existing "maps", where
    // `expected` looks for it.
    ASSERT_EQ(FileMakeDir("box/MAPS", "empty"), nullptr);
    // Sizes run from 0 bytes (tile0) to 29 * 397 = 11513 (tile29), so the files cover empty ones,
    // ones within a 4096-byte block and ones larger than it.
    for (int i = 0; i < 30; ++i) {
      std::string path = "box/maps/desert/tile" + std::to_string(i) + ".dat";
      ASSERT_EQ(WriteFile(path, HpfsPattern(i * 397, i)), nullptr);
    }
    ASSERT_EQ(WriteFile("box/readme.txt", "hello"), nullptr);
    ASSERT_EQ(WriteFile("box/maps/big.bin", HpfsPattern(300000, 1)), nullptr);
    // Grow one file by appending, shrink another.
    CFile* f = FileOpen("box/readme.txt", FILE_MODE_READ | FILE_MODE_WRITE, nullptr);
    ASSERT_NE(f, nullptr);
    f->Seek(0, FILE_SEEK_END);
    ASSERT_EQ(f->Write(" world", 6, nullptr), nullptr);
    delete f;
    f = FileOpen("box/maps/big.bin", FILE_MODE_READ | FILE_MODE_WRITE, nullptr);
    ASSERT_NE(f, nullptr);
    // Truncate cuts at the current position, so the seek decides the new size: 300000 bytes become
    // 1000.
    f->Seek(1000, FILE_SEEK_SET);
    ASSERT_EQ(f->Truncate(), nullptr);
    EXPECT_EQ(f->GetSize(), 1000u);
    delete f;
    ASSERT_EQ(FileDelete("box/maps/desert/tile3.dat"), nullptr);
    ASSERT_EQ(FileRename("box/maps/desert/tile4.dat", "box/maps/tile4.dat"), nullptr);

    expected["box/maps/"] = "";
    expected["box/maps/desert/"] = "";
    expected["box/maps/empty/"] = "";
    for (int i = 0; i < 30; ++i)
      if (i != 3 && i != 4) expected["box/maps/desert/tile" + std::to_string(i) + ".dat"] = HpfsPattern(i * 397, i);
    expected["box/maps/tile4.dat"] = HpfsPattern(4 * 397, 4);
    expected["box/readme.txt"] = "hello world";
    // Equals the first 1000 bytes of the 300000 written, since both patterns start from seed 1.
    expected["box/maps/big.bin"] = HpfsPattern(1000, 1);
    EXPECT_EQ(Tree(), expected);
    // The image must be taken before the block ends, and the block must end before the next
    // Mounted sets up the mount table again.
    image = m.Unmount();
  }
  Mounted again(image);
  EXPECT_EQ(Tree(), expected);
  // Closing without a change writes nothing different.
  EXPECT_EQ(again.Unmount(), image);
}

TEST(Hpfs, BlockFileTreeRoundTrip) { TreeRoundTrip(EmptyBlockFile(4096)); }
// With 64-byte blocks the 300000-byte file needs thousands of blocks, which stresses block
// chaining far more than 4096-byte blocks do.
TEST(Hpfs, SmallBlockFileTreeRoundTrip) { TreeRoundTrip(EmptyBlockFile(64)); }
TEST(Hpfs, PoolFileTreeRoundTrip) { TreeRoundTrip(EmptyPoolFile()); }

TEST(Hpfs, PathsIgnoreCaseAndSeparatorKind) {
  Mounted m(EmptyBlockFile(256));
  ASSERT_EQ(FileMakeDir("box/", "data"), nullptr);
  ASSERT_EQ(WriteFile("box/data/a.txt", "abc"), nullptr);
  for (const char* path : {"box/DATA/A.TXT", "box/\\data\\a.txt", "box/data\\A.txt"})
    EXPECT_EQ(ReadFile(path), "abc") << path;
  const char* err = nullptr;
  // A missing name answers ERR_NOTFOUND, while a name of the wrong kind (a file used as a folder,
  // or a folder opened as a file) answers ERR_UNKNOWN.
  EXPECT_EQ(FileOpen("box/data/a.txt/", kRead, &err), nullptr);
  EXPECT_EQ(err, ERR_UNKNOWN);
  EXPECT_EQ(FileOpen("box/data/b.txt", kRead, &err), nullptr);
  EXPECT_EQ(err, ERR_NOTFOUND);
  EXPECT_EQ(FileOpen("box/nodir/b.txt", kCreate, &err), nullptr);
  EXPECT_EQ(err, ERR_NOTFOUND);
  EXPECT_EQ(FileOpen("box/data", kRead, &err), nullptr);  // a folder
  EXPECT_EQ(err, ERR_UNKNOWN);
  EXPECT_EQ(FileOpen("box/data/a.txt/x", kRead, &err), nullptr);  // through a file
  EXPECT_EQ(err, ERR_UNKNOWN);
  EXPECT_TRUE(FileExists("box/data/"));
  EXPECT_TRUE(FileExists("box/Data/A.txt"));
  EXPECT_FALSE(FileExists("box/data/a"));
  // Repeated lookups in the cached folder after it changed.
  ASSERT_EQ(WriteFile("box/data/b.txt", "bb"), nullptr);
  EXPECT_EQ(ReadFile("box/data/b.txt"), "bb");
  ASSERT_EQ(FileDelete("box/data/a.txt"), nullptr);
  EXPECT_FALSE(FileExists("box/data/a.txt"));
  EXPECT_EQ(ReadFile("box/data/b.txt"), "bb");
}

TEST(Hpfs, ListingKeepsStoredOrderAndCase) {
  Mounted m(EmptyPoolFile());
  FileFindData record;
  ASSERT_EQ(FileMakeDir("box/", "d"), nullptr);
  // An empty folder reports the end at once, yet the search still has to be closed.
  EXPECT_EQ(FileFindFirst(&record, "box/d"), ERR_NOMOREFILES);
  EXPECT_EQ(FileFindClose(&record), nullptr);
  ASSERT_EQ(WriteFile("box/d/b", ""), nullptr);
  ASSERT_EQ(FileMakeDir("box/d", "A"), nullptr);
  ASSERT_EQ(WriteFile("box/d/c", "1"), nullptr);
  std::string listing;
  const char* err = FileFindFirst(&record, "box/d");
  for (; !err; err = FileFindNext(&record))
    listing += std::string(record.name) + (record.attributes == FILE_ATTR_DIRECTORY ? "/," : ",");
  EXPECT_EQ(err, ERR_NOMOREFILES);
  EXPECT_EQ(FileFindClose(&record), nullptr);
  // This is creation order; sorting would have put A first.
  EXPECT_EQ(listing, "b,A/,c,");
  EXPECT_EQ(FileFindFirst(&record, "box/d/c"), ERR_UNKNOWN);  // not a folder
}

TEST(Hpfs, SharingRules) {
  Mounted m(EmptyBlockFile(512));
  ASSERT_EQ(WriteFile("box/f", "x"), nullptr);
  const char* err = nullptr;
  CFile* a = FileOpen("box/f", FILE_MODE_READ, &err);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FileOpen("box/f", kRead, &err), nullptr);  // a does not share reading
  EXPECT_EQ(err, ERR_UNKNOWN);
  delete a;
  a = FileOpen("box/f", kRead, nullptr);
  CFile* b = FileOpen("box/f", kRead, nullptr);
  EXPECT_NE(b, nullptr);
  // Refused although it shares reading itself, because the two open handles do not share writing.
  EXPECT_EQ(FileOpen("box/f", FILE_MODE_WRITE | FILE_MODE_SHARE_READ, &err), nullptr);
  EXPECT_EQ(FileDelete("box/f"), ERR_UNKNOWN);  // open
  delete a;
  delete b;
  EXPECT_EQ(FileDelete("box/f"), nullptr);
}

TEST(Hpfs, RenameMakeDirRemoveDir) {
  Mounted m(EmptyBlockFile(256));
  ASSERT_EQ(WriteFile("box/a", "A"), nullptr);
  ASSERT_EQ(WriteFile("box/b", "B"), nullptr);
  // "B" names the existing "b", so the rename must fail and leave the source in place.
  EXPECT_EQ(FileRename("box/a", "box/B"), ERR_UNKNOWN);
  EXPECT_EQ(ReadFile("box/a"), "A");
  EXPECT_EQ(FileRename("box/a", "box/missing/a"), ERR_UNKNOWN);
  EXPECT_EQ(ReadFile("box/a"), "A");
  EXPECT_EQ(FileRename("box/", "box/root"), ERR_UNKNOWN);  // the root is fixed
  ASSERT_EQ(FileMakeDir("box/", "d"), nullptr);
  EXPECT_EQ(FileMakeDir("box/", "D"), ERR_UNKNOWN);
  EXPECT_EQ(FileMakeDir("box/a", "x"), ERR_UNKNOWN);  // inside a file
  EXPECT_EQ(FileMakeDir("box/", "x/y"), ERR_BADPARAMS);
  ASSERT_EQ(FileRename("box/a", "box/d/a2"), nullptr);
  EXPECT_EQ(ReadFile("box/d/a2"), "A");
  EXPECT_EQ(FileRemoveDir("box/", "d"), ERR_UNKNOWN);  // not empty
  EXPECT_EQ(FileRemoveDir("box/", "b"), ERR_UNKNOWN);  // a file
  EXPECT_EQ(FileRemoveDir("box/", "zz"), ERR_NOTFOUND);
  ASSERT_EQ(FileDelete("box/d/a2"), nullptr);
  EXPECT_EQ(FileDelete("box/d"), ERR_UNKNOWN);  // a folder
  EXPECT_EQ(FileRemoveDir("box/", "d"), nullptr);
  EXPECT_FALSE(FileExists("box/d"));
  // Names: 252 bytes fit an entry, longer ones are refused.
  std::string name(kHpfsMaxName, 'n');
  EXPECT_EQ(WriteFile("box/" + name, "1"), nullptr);
  EXPECT_EQ(ReadFile("box/" + name), "1");
  EXPECT_EQ(WriteFile("box/" + name + "x", "1"), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(FileMakeDir("box/", (name + "x").c_str()), ERR_BUFFERTOOSMALL);
}

TEST(Hpfs, FilePositionsAndSizes) {
  Mounted m(EmptyBlockFile(64));
  CFile* f = FileOpen("box/f", kCreate, nullptr);
  ASSERT_NE(f, nullptr);
  // Seeking past the end is allowed, and the write then extends the file: 5 + 10 = 15 bytes.
  EXPECT_EQ(f->Seek(5, FILE_SEEK_SET), nullptr);
  uint32_t done = 0;
  ASSERT_EQ(f->Write("0123456789", 10, &done), nullptr);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(f->GetSize(), 15u);
  EXPECT_EQ(f->Seek(-1, FILE_SEEK_END), nullptr);
  EXPECT_EQ(f->Tell(), 14u);
  char c[4];
  EXPECT_EQ(f->Read(c, 4, &done), nullptr);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(c[0], '9');
  EXPECT_EQ(f->Read(c, 4, &done), nullptr);  // at the end: nothing, no error
  EXPECT_EQ(done, 0u);
  f->Seek(12, FILE_SEEK_SET);
  // From position 12 of 15, three bytes remain and four are asked for; without a count-out the
  // shortfall cannot be reported, so it is an error.
  EXPECT_EQ(f->Read(c, 4, nullptr), ERR_UNKNOWN);  // past the end without a count-out
  EXPECT_EQ(f->Read(c, 0, nullptr), nullptr);
  EXPECT_EQ(f->ReadAt(c, 5, 3, nullptr), nullptr);
  EXPECT_EQ(std::string(c, 3), "012");
  // Going back 100 from a position below that stops at 0.
  f->Seek(-100, FILE_SEEK_CUR);
  EXPECT_EQ(f->Tell(), 0u);
  delete f;
  // Opening with create-always empties an existing file.
  f = FileOpen("box/f", kCreate, nullptr);
  EXPECT_EQ(f->GetSize(), 0u);
  delete f;
}

TEST(Hpfs, FlushReportsTheContainersWriteErrors) {
  Mounted m(EmptyBlockFile(256));
  CFile* f = FileOpen("box/f", kCreate, nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->Write("abc", 3, nullptr), nullptr);
  // The earlier Write succeeded without reaching this failure, so the error has to surface in
  // Flush; a later Flush succeeds once writes work again.
  m.file->FailWritesFrom(1);
  EXPECT_EQ(f->Flush(), ERR_WRITEFAIL);
  m.file->FailWritesFrom(0);
  EXPECT_EQ(f->Flush(), nullptr);
  delete f;
  m.file->FailWritesFrom(1);
  EXPECT_EQ(WriteFile("box/g", std::string(1000, 'g')), ERR_WRITEFAIL);
  EXPECT_EQ(UnmountHpfsFile("box/"), ERR_WRITEFAIL);  // the final flush fails too
}

TEST(Hpfs, FilesOutlivingTheirServiceAreCutLoose) {
  std::string image = EmptyBlockFile(256);
  CFile* f = nullptr;
  {
    Mounted m(image);
    ASSERT_EQ(WriteFile("box/f", "abc"), nullptr);
    f = FileOpen("box/f", kRead, nullptr);
    ASSERT_NE(f, nullptr);
  }
  char c;
  EXPECT_EQ(f->Read(&c, 1, nullptr), ERR_WHATAMESS);
  EXPECT_EQ(f->Write(&c, 1, nullptr), ERR_WHATAMESS);
  EXPECT_EQ(f->Flush(), ERR_WHATAMESS);
  // The caller still owns the handle and must be able to delete it after the service is gone.
  delete f;
}

// Every truncation and many corruptions of a small container give error
// names or readable trees, never a crash (the sanitizers watch).
void DamageSweep(const std::string& image) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(11);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = image;
    if (round < 100) {
      // Round r keeps r per cent of the image, from nothing at 0 to 99 per cent at 99.
      bytes.resize(bytes.size() * round / 100);
    } else {
      // Changes one to four bytes: round 100 makes 1 + 0 = 1 change, round 103 makes 1 + 3 = 4.
      // The mask lies in 1 to 255, so no single step leaves its byte as it was.
      for (int k = 0; k < 1 + round % 4; ++k) bytes[rng() % bytes.size()] ^= char(1 + rng() % 255);
    }
    FileMountTableInit(4);
    CFileService* service = nullptr;
    const char* err = HpfsServiceFromFile(new CTestMemFile(bytes), &service);
    if (err || !service) {
      ++refused;
    } else {
      // Results are ignored from here on, since a damaged container may refuse any of these calls;
      // what counts is that they return.
      FileMount("box/", service, 0);
      std::map<std::string, std::string> t;
      Walk("box/", &t);
      WriteFile("box/maps/new.txt", "new");
      FileDelete("box/readme.txt");
    }
    FileMountTableFree();
  }
  EXPECT_GT(refused, 0);
}

// Uses EXPECT because ASSERT needs a function returning void.
std::string SmallTree(const std::string& empty) {
  Mounted m(empty);
  EXPECT_EQ(FileMakeDir("box/", "maps"), nullptr);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(WriteFile("box/maps/f" + std::to_string(i), HpfsPattern(i * 150, i)), nullptr);
  EXPECT_EQ(WriteFile("box/readme.txt", "hello"), nullptr);
  return m.Unmount();
}

TEST(Hpfs, DamagedBlockFilesGiveErrorNames) { DamageSweep(SmallTree(EmptyBlockFile(64))); }
TEST(Hpfs, DamagedPoolFilesGiveErrorNames) { DamageSweep(SmallTree(EmptyPoolFile())); }

// Every allocation of mounting, creating, writing, listing and unmounting
// failing in turn gives an error name and leaks nothing.
TEST(Hpfs, AllocationFailures) {
  for (const std::string& empty : {EmptyBlockFile(64), EmptyPoolFile()}) {
    // Each pass fails a later allocation, until n exceeds the number the sequence makes and the
    // pass succeeds. The limit of 200 keeps a sequence that never succeeds from looping forever.
    for (uint32_t n = 1;; ++n) {
      ASSERT_LT(n, 200u);
      FileMountTableInit(4);
      uint64_t before = CMemAllocator::BlocksInUse();
      // Armed after the mount table is set up, so n counts from opening the container.
      CMemAllocator::FailAllocation(n);
      CFileService* service = nullptr;
      const char* err = HpfsServiceFromFile(new CTestMemFile(empty), &service);
      if (!err) err = FileMount("box/", service, 0);
      if (!err) err = FileMakeDir("box/", "d");
      if (!err) err = WriteFile("box/d/f", std::string(500, 'x'));
      FileFindData record;
      if (!err) err = FileFindFirst(&record, "box/d");
      if (record.service) FileFindClose(&record);
      std::string read;
      if (!err) read = ReadFile("box/d/f", &err);
      // Switched off before the teardown, so the cleanup and the checks run with allocation
      // working.
      CMemAllocator::FailAllocation(0);
      FileMountTableFree();
      // The exact name is required just for failures before a service exists; later steps may
      // report the failure under another name.
      if (err && service == nullptr) {
        EXPECT_EQ(err, ERR_ALLOCFAIL) << n;
      }
      EXPECT_EQ(CMemAllocator::BlocksInUse(), before) << n;
      if (!err) {
        EXPECT_EQ(read, std::string(500, 'x'));
        break;
      }
    }
  }
}

TEST(Hpfs, MountFromDisk) {
  TempDir dir;
  // The container names below are relative, so they resolve inside the temporary folder.
  ScopedChdir chdir(dir.Path());
  FileMountTableInit(8);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  {
    // The scope closes the new container before it is mounted from disk.
    CBFHP pool;
    ASSERT_EQ(pool.Create("maps.bfhp", 4096, kBfhpNoLimit), nullptr);
  }
  dir.Write("pool.dat", EmptyPoolFile());
  dir.Write("notes.txt", "just some text, neither kind of container");
  EXPECT_EQ(MountHpfsFile("maps/", "maps.bfhp"), nullptr);
  EXPECT_EQ(MountHpfsFile("pool/", "pool.dat"), nullptr);
  EXPECT_EQ(MountHpfsFile("notes/", "notes.txt"), nullptr);
  // Three mounts: the disk service, "maps/" and "pool/".
  EXPECT_EQ(FileMountCount(), 3u);  // the text mounted nothing
  EXPECT_EQ(MountHpfsFile("x/", "missing.bfhp"), ERR_FILENOTFOUND);
  ASSERT_EQ(WriteFile("maps/m1.txt", "one"), nullptr);
  ASSERT_EQ(WriteFile("pool/p1.txt", "two"), nullptr);
  EXPECT_EQ(UnmountHpfsFile("maps/"), nullptr);
  EXPECT_EQ(UnmountHpfsFile("pool/"), nullptr);
  EXPECT_EQ(UnmountHpfsFile("pool/"), ERR_NOTFOUND);
  // The same file under another prefix and in capitals, showing that the contents do not depend on
  // where the container was mounted before.
  EXPECT_EQ(MountHpfsFile("again/", "MAPS.BFHP"), nullptr);
  EXPECT_EQ(MountHpfsFile("pool/", "pool.dat"), nullptr);
  EXPECT_EQ(ReadFile("again/m1.txt"), "one");
  EXPECT_EQ(ReadFile("pool/p1.txt"), "two");
  FileMountTableFree();
}

}  // namespace
