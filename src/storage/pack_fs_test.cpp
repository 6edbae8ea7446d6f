/*
 * Tests the pack format from both ends: a typical case builds a pack in memory, with the writer or
 * byte by byte, opens it through a CPackFS over that buffer, and compares lookups, listings and
 * reads with what went in. Two cases put a pack on disk and mount it beside the Win32 service,
 * which needs the mount table set up first and freed last. Expected errors are matched as
 * pointers, because EXPECT_EQ does not compare the text of C strings, so a call has to return the
 * very ERR_ constant.
 */
#include "storage/pack_fs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "storage/mount_lines.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "storage/pack_writer.h"
#include "testsupport/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Files = std::vector<std::pair<std::string, std::string>>;

Bytes PackOf(const Files& files) {
  CPackWriter writer;
  for (const auto& [name, data] : files) {
    EXPECT_EQ(writer.Add(name.c_str(), data.data(), uint32_t(data.size())), nullptr) << name;
  }
  Bytes bytes;
  EXPECT_EQ(writer.Build(&bytes), nullptr);
  return bytes;
}

void PackFsPutLE32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// A pack written by hand with no front coding (P = 0 everywhere), each entry
// holding its own name as data, in the order given.
Bytes UncodedPack(const std::vector<std::string>& names) {
  Bytes dir;
  uint32_t dirSize = 0;
  // Besides the name an entry takes 10 bytes: one for the name length, one for the shared prefix,
  // four for the offset and four for the size.
  for (const auto& n : names) dirSize += uint32_t(n.size()) + 10;
  // Offsets count from the start of the pack, so one entry named A puts the first data at 40 + 11
  // = 51.
  uint32_t offset = 40 + dirSize;
  for (const auto& n : names) {
    dir.push_back(uint8_t(n.size()));
    dir.push_back(0);
    dir.insert(dir.end(), n.begin(), n.end());
    PackFsPutLE32(dir, offset);
    PackFsPutLE32(dir, uint32_t(n.size()));
    offset += uint32_t(n.size());
  }
  Bytes pack(18);
  // The literal has 17 characters, so copying 18 takes its terminating zero too; a pack whose byte
  // 17 is not zero is refused.
  std::copy_n("BRKSYS PackFile\n\x1A", 18, pack.begin());
  pack.resize(32, 0);
  PackFsPutLE32(pack, uint32_t(names.size()));
  PackFsPutLE32(pack, dirSize);
  pack.insert(pack.end(), dir.begin(), dir.end());
  for (const auto& n : names) pack.insert(pack.end(), n.begin(), n.end());
  return pack;
}

// A pack service over bytes in memory (the bytes must outlive it).
struct MemPack {
  // A failed open does not stop construction: error tells the result, and the service stays
  // callable for tests that probe it after a failure.
  explicit MemPack(Bytes& bytes) : service(new CPackFS) {
    error = service->OpenFile(new CBufFile(bytes.data(), int32_t(bytes.size())));
  }
  ~MemPack() { delete service; }
  CPackFS* service;
  const char* error;
};

std::string ReadEntry(CFileService* fs, const char* path) {
  const char* err = nullptr;
  CFile* file = fs->Open(path, FILE_MODE_READ, &err);
  if (!file) return std::string("<") + (err ? err : "null") + ">";
  std::string data(file->GetSize(), '\0');
  // With a null count pointer a read has to deliver every byte asked for. An empty entry starts at
  // its end, so even a read of 0 bytes gives ERR_EOF.
  EXPECT_EQ(file->Read(data.data(), uint32_t(data.size()), nullptr), data.empty() ? ERR_EOF : nullptr);
  delete file;
  return data;
}

// Lists a folder: "NAME" for files, "NAME/" for sub-folders.
std::vector<std::string> List(CFileService* fs, const char* path) {
  std::vector<std::string> items;
  FileFindData record;
  const char* err = fs->FindFirst(&record, path);
  // The listing ends through an error: FindNext past the last item, or FindFirst on an unknown
  // folder, gives ERR_FILENOTFOUND. A different error fails the check after the loop.
  while (!err) {
    EXPECT_EQ(record.service, fs);
    bool folder = record.attributes == (FILE_ATTR_READONLY | FILE_ATTR_DIRECTORY);
    EXPECT_TRUE(folder || record.attributes == FILE_ATTR_READONLY);
    items.push_back(std::string(record.name) + (folder ? "/" : ""));
    err = fs->FindNext(&record);
  }
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  fs->FindClose(&record);
  return items;
}

std::string NumberedName(int i) {
  char name[32];
  // Five padded digits make byte order equal number order; i = 3 gives DIR\F00006.DAT. The odd
  // numbers stay free for lookups that must miss.
  std::snprintf(name, sizeof(name), "DIR\\F%05d.DAT", i * 2);  // even numbers only
  return name;
}

TEST(PackWriter, ExactBytesOfASmallPack) {
  Bytes pack = PackOf({{"data/b.bin", "xyz"}, {"data/a.txt", "hi"}});
  Bytes expected(18);
  std::copy_n("BRKSYS PackFile\n\x1A", 18, expected.begin());
  expected.resize(32, 0);
  PackFsPutLE32(expected, 2);
  PackFsPutLE32(expected, 20 + 15);  // DATA\A.TXT: 10 + 10; DATA\B.BIN shares 5: 5 + 10
  for (uint8_t b : {10, 0}) expected.push_back(b);
  for (char c : std::string("DATA\\A.TXT")) expected.push_back(uint8_t(c));
  PackFsPutLE32(expected, 75);
  PackFsPutLE32(expected, 2);
  // The first byte is the full name length, 10, not the length of what follows: 5 bytes come from
  // the previous name and 5 are stored.
  for (uint8_t b : {10, 5}) expected.push_back(b);
  for (char c : std::string("B.BIN")) expected.push_back(uint8_t(c));
  PackFsPutLE32(expected, 77);
  PackFsPutLE32(expected, 3);
  for (char c : std::string("hixyz")) expected.push_back(uint8_t(c));
  EXPECT_EQ(pack, expected);
}

TEST(PackWriter, RefusesBadNames) {
  CPackWriter writer;
  for (const char* name : {"", "/a", "a//b", "a/", "../x", "a/./b", "x\\..\\y"}) {
    EXPECT_EQ(writer.Add(name, "x", 1), ERR_BADPARAMS) << name;
  }
  EXPECT_EQ(writer.Add(std::string(128, 'a').c_str(), "x", 1), ERR_BADPARAMS);
  EXPECT_EQ(writer.Add(std::string(127, 'a').c_str(), "x", 1), nullptr);
  EXPECT_EQ(writer.Add("Dir/File", "x", 1), nullptr);
  EXPECT_EQ(writer.Add("DIR\\file", "y", 1), ERR_FILEEXIST);
  Bytes bytes;
  EXPECT_EQ(CPackWriter().Build(&bytes), ERR_BADPARAMS);
}

TEST(PackFS, FolderPackedAndMountedReadsBackThroughTheHooks) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  // The set mixes letter case, an entry longer than 65535 bytes, an empty one, and one with a zero
  // byte inside, whose length is given because a plain C string would stop at BM.
  Files files = {{"data/units/axe.xml", "<unit name=\"axe\"/>"},
                 {"data/units/Bow.xml", std::string(70000, 'b')},
                 {"data/readme.txt", "read me"},
                 {"data/empty.bin", ""},
                 {"logo.bmp", std::string("BM\0\1\2", 5)}};
  for (const auto& [name, data] : files) dir.Write("src/" + name, data);
  // Pack the folder the way the data tool does: every file, by relative path.
  CPackWriter writer;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Sub("src"))) {
    if (!entry.is_regular_file()) continue;
    std::string rel = std::filesystem::relative(entry.path(), dir.Sub("src")).generic_string();
    std::string data = dir.Read("src/" + rel);
    ASSERT_EQ(writer.Add(rel.c_str(), data.data(), uint32_t(data.size())), nullptr);
  }
  Bytes bytes;
  ASSERT_EQ(writer.Build(&bytes), nullptr);
  dir.Write("assets.pak", std::string(bytes.begin(), bytes.end()));

  FileMountTableInit(32);
  // The disk service must be mounted before the pack, because the next FileOpen finds assets.pak
  // through it.
  ASSERT_EQ(MountWin32FileService(), nullptr);
  ASSERT_EQ(MountPack(FileOpen("assets.pak", 0x41, nullptr), "assets/"), nullptr);
  for (const auto& [name, data] : files) {
    std::string path = "assets/" + name;
    const char* err = nullptr;
    CFile* file = FileOpen(path.c_str(), FILE_MODE_READ, &err);
    ASSERT_NE(file, nullptr) << path << " " << err;
    std::string back(file->GetSize(), '\0');
    uint32_t done = 0;
    if (!back.empty()) {
      EXPECT_EQ(file->Read(back.data(), uint32_t(back.size()), &done), nullptr);
    }
    EXPECT_EQ(back, data) << path;
    delete file;
    EXPECT_TRUE(FileExists(path.c_str())) << path;
  }
  const char* err = nullptr;
  EXPECT_EQ(FileOpen("ASSETS/DATA\\README.TXT", FILE_MODE_READ | FILE_MODE_WRITE, &err), nullptr);
  EXPECT_EQ(err, ERR_PFBADMODE);
  EXPECT_EQ(FileOpen("assets/data/missing.txt", FILE_MODE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);

  std::vector<std::string> listed;
  FileFindData record;
  for (err = FileFindFirst(&record, "assets/data/units"); !err; err = FileFindNext(&record)) {
    listed.push_back(record.name);
  }
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  FileFindClose(&record);
  EXPECT_EQ(listed, (std::vector<std::string>{"AXE.XML", "BOW.XML"}));

  UnmountPack("ASSETS/");  // the prefix compares without regard to case
  // The disk holds src/ and assets.pak but no assets folder, so a hit here could come only from a
  // pack still mounted.
  EXPECT_FALSE(FileExists("assets/data/readme.txt"));
  FileMountTableFree();
}

TEST(PackFS, ExistsForEntriesAndFoldersOnly) {
  // CPackWriter refuses the entry that ends in a separator, so this pack is made by hand, with the
  // names already in ascending order.
  Bytes bytes = UncodedPack({"DATA\\AXE.XML", "DATA\\SUB\\", "DATA\\SUB\\B.XML"});
  MemPack p(bytes);
  ASSERT_EQ(p.error, nullptr);
  // A path exists when it names an entry or when an entry continues it after a separator. DATA
  // matches as a folder, while DAT and DATA\A stop inside an element and do not.
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {
      {"DATA\\AXE.XML", true}, {"data/axe.xml", true},  {"DATA\\A", false},
      {"DATA\\AXE", false},    {"DATA", true},          {"DATA/", true},
      {"DATA\\SUB", true},     {"DATA\\SU", false},     {"DAT", false},
      {"", true},              {"DATA\\AXE.XML\\", false}, {"ZZZ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(p.service->Exists(c.path), c.exists) << c.path;
}

// Three entries lie below SUB, yet it is listed once, and DEEP does not show up at the level of
// DATA.
TEST(PackFS, ListsFilesAndEachSubFolderOnce) {
  Bytes bytes = PackOf({{"DATA/A.XML", "1"},
                        {"DATA/SUB/B.XML", "2"},
                        {"DATA/SUB/C.XML", "3"},
                        {"DATA/SUB/DEEP/D.XML", "4"},
                        {"DATA/Z.XML", "5"},
                        {"TOP.TXT", "6"}});
  MemPack p(bytes);
  ASSERT_EQ(p.error, nullptr);
  std::vector<std::string> data = {"A.XML", "SUB/", "Z.XML"};
  EXPECT_EQ(List(p.service, "DATA"), data);
  EXPECT_EQ(List(p.service, "data\\"), data);
  EXPECT_EQ(List(p.service, ""), (std::vector<std::string>{"DATA/", "TOP.TXT"}));
  EXPECT_EQ(List(p.service, "DATA/SUB"), (std::vector<std::string>{"B.XML", "C.XML", "DEEP/"}));
  FileFindData record;
  EXPECT_EQ(p.service->FindFirst(&record, "NOPE"), ERR_FILENOTFOUND);
  EXPECT_EQ(p.service->FindFirst(&record, "DAT"), ERR_FILENOTFOUND);
}

TEST(PackFS, LongPathsAndLongFolderNames) {
  std::string folder(100, 'F');
  Bytes bytes = PackOf({{folder + "/X", "x"}, {"A", "a"}});
  MemPack p(bytes);
  ASSERT_EQ(p.error, nullptr);
  EXPECT_EQ(List(p.service, ""), (std::vector<std::string>{"A", folder + "/"}));
  EXPECT_EQ(List(p.service, folder.c_str()), (std::vector<std::string>{"X"}));
  std::string longPath(300, 'a');
  const char* err = nullptr;
  EXPECT_EQ(p.service->Open(longPath.c_str(), FILE_MODE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_FALSE(p.service->Exists(longPath.c_str()));
  FileFindData record;
  EXPECT_EQ(p.service->FindFirst(&record, longPath.c_str()), ERR_FILENOTFOUND);
  EXPECT_EQ(p.service->FindFirst(&record, std::string(255, 'a').c_str()), ERR_FILENOTFOUND);
}

TEST(PackFS, LookupsWithAndWithoutTheSparseIndex) {
  // The index gets one slot for each full hundred entries, so these counts give 0, 1 and 2: no
  // index, an exact fit, and one with 50 entries left over.
  for (int count : {99, 100, 250}) {
    CPackWriter writer;
    for (int i = 0; i < count; i++) {
      std::string name = NumberedName(i);
      ASSERT_EQ(writer.Add(name.c_str(), name.data(), uint32_t(name.size())), nullptr);
    }
    Bytes bytes;
    ASSERT_EQ(writer.Build(&bytes), nullptr);
    MemPack p(bytes);
    ASSERT_EQ(p.error, nullptr);
    EXPECT_EQ(p.service->GetDirectory()->GetIndexCount(), uint32_t(count / 100)) << count;
    for (int i = 0; i < count; i++) {
      std::string name = NumberedName(i);
      EXPECT_EQ(ReadEntry(p.service, name.c_str()), name);
      char odd[32];
      // Each odd name sorts right behind an existing one, so the misses fall in every gap and, for
      // the last i, past the final entry.
      std::snprintf(odd, sizeof(odd), "DIR\\F%05d.DAT", i * 2 + 1);
      EXPECT_FALSE(p.service->Exists(odd)) << odd;
    }
    EXPECT_FALSE(p.service->Exists("A"));
    EXPECT_FALSE(p.service->Exists("ZZZ"));
  }
}

TEST(PackFS, NamesWithoutFrontCodingAreFound) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; i++) names.push_back(NumberedName(i));
  names.push_back("DIR\\G");
  names.push_back("DIR\\G\\H");
  Bytes bytes = UncodedPack(names);
  MemPack p(bytes);
  ASSERT_EQ(p.error, nullptr);
  for (const auto& name : names) EXPECT_EQ(ReadEntry(p.service, name.c_str()), name);
  EXPECT_TRUE(p.service->Exists("DIR\\G"));
  EXPECT_EQ(List(p.service, "DIR\\G"), (std::vector<std::string>{"H"}));
}

TEST(PackFS, CountOfZeroIsCounted) {
  Bytes bytes = PackOf({{"A", "1"}, {"B", "22"}});
  // Byte 32 is the low byte of the count, and the other three are already 0 for two entries. A
  // count of 0 makes the reader count for itself, whereas a wrong count such as 5 is refused.
  bytes[32] = 0;
  MemPack p(bytes);
  ASSERT_EQ(p.error, nullptr);
  EXPECT_EQ(p.service->GetDirectory()->GetCount(), 2u);
  EXPECT_EQ(ReadEntry(p.service, "B"), "22");
}

TEST(PackFS, StoredLowerCaseNamesAreNeverFound) {
  // Lookups ignore letter case by raising the path to upper case, so this one seeks DATA\X.TXT and
  // misses the stored bytes despite their exact spelling.
  Bytes bytes = UncodedPack({"DATA\\x.txt"});
  MemPack p(bytes);
  ASSERT_EQ(p.error, nullptr);
  EXPECT_EQ(ReadEntry(p.service, "DATA\\x.txt"), "<FILENOTFOUND>");
}

TEST(PackFS, EntryFileReadsAndSeeks) {
  Bytes bytes = PackOf({{"A", "0123456789"}, {"B", "tail"}});
  MemPack p(bytes);
  const char* err = nullptr;
  CFile* file = p.service->Open("a", FILE_MODE_READ, &err);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(file->GetClassName(), CFile::s_className);
  char buf[16] = {};
  uint32_t done = 99;
  ASSERT_EQ(file->Seek(6, FILE_SEEK_SET), nullptr);
  // Four bytes remain. Without a count pointer the short read fails and leaves the position at 6;
  // with one, it succeeds and reports 4.
  EXPECT_EQ(file->Read(buf, 10, nullptr), ERR_EOF);
  EXPECT_EQ(file->Tell(), 6u);
  EXPECT_EQ(file->Read(buf, 10, &done), nullptr);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(file->Read(buf, 1, &done), ERR_EOF);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file->Seek(-1, FILE_SEEK_SET), ERR_UNKNOWN);
  EXPECT_EQ(file->Tell(), 10u);
  ASSERT_EQ(file->Seek(-3, FILE_SEEK_END), nullptr);
  EXPECT_EQ(file->Read(buf, 3, nullptr), nullptr);
  EXPECT_EQ(std::string(buf, 3), "789");
  ASSERT_EQ(file->Seek(5, FILE_SEEK_END), nullptr);  // past the end: reads fail
  EXPECT_EQ(file->Read(buf, 1, &done), ERR_EOF);
  EXPECT_EQ(file->Write("x", 1, nullptr), ERR_NOTIMPL);
  EXPECT_EQ(file->Truncate(), ERR_NOTIMPL);
  delete file;
  // A and B each take 11 directory bytes and A holds 10 bytes of data, so B starts at 72. The 0
  // for the missing C lies inside the header and cannot be mistaken for data.
  EXPECT_EQ(p.service->GetEntryOffset("B", &err), 40u + 11 + 11 + 10);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(p.service->GetEntryOffset("C", &err), 0u);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_EQ(p.service->Open("A", FILE_MODE_READ | FILE_MODE_WRITE, &err), nullptr);
  EXPECT_EQ(err, ERR_PFBADMODE);
  EXPECT_EQ(p.service->Delete("A"), ERR_NOTIMPL);
}

TEST(PackFS, DamagedPacksGiveErrorNames) {
  const Bytes good = PackOf({{"A", "1"}, {"AB", "2"}, {"C", "3"}});
  // Directory: A at 40 (11 bytes), AB at 51 (L 2, P 1: 11 bytes), C at 62.
  struct Case {
    const char* what;
    // Position of the first replaced byte, counted from the start of the pack. For A the length
    // sits at 40, the prefix at 41, the name at 42, the offset at 43 and the size at 47.
    size_t at;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"byte 17 not zero", 17, {1}, ERR_UNKNOWN},
      {"0x1A byte differs", 16, {0x1B}, ERR_UNKNOWN},
      {"directory size 0", 36, {0, 0, 0, 0}, ERR_INVALIDFORMAT},
      {"directory past the end", 36, {0xFF, 0xFF, 0, 0}, ERR_INVALIDFORMAT},
      {"count differs", 32, {5}, ERR_INVALIDFORMAT},
      {"name length 0", 40, {0}, ERR_INVALIDFORMAT},
      {"zero byte in a name", 53, {0}, ERR_INVALIDFORMAT},
      {"name length above 127", 40, {200}, ERR_INVALIDFORMAT},
      {"prefix longer than the previous name", 52, {2}, ERR_INVALIDFORMAT},
      {"prefix on the first entry", 41, {1}, ERR_INVALIDFORMAT},
      {"names out of order", 64, {'0'}, ERR_INVALIDFORMAT},
      {"entry cut by the end of the directory", 62, {50}, ERR_INVALIDFORMAT},
      {"data past the end of the file", 46, {0xF0}, ERR_INVALIDFORMAT},
      {"size past the end of the file", 69, {0xFF, 0xFF}, ERR_INVALIDFORMAT},
  };
  // Each case damages a fresh copy, so the faults do not add up. Byte 46 is the top byte of A's
  // offset: 0xF0 turns 73 into 0xF0000049, far past the pack's 76 bytes.
  for (const Case& c : cases) {
    Bytes bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.at);
    MemPack p(bad);
    EXPECT_EQ(p.error, c.error) << c.what;
  }
  // The cuts leave nothing, one byte less than the header, and a directory that breaks off inside
  // the entry of AB.
  for (size_t cut : {size_t{0}, size_t{39}, size_t{60}}) {
    Bytes bad(good.begin(), good.begin() + cut);
    // Gives the vector storage, so that data() is not null even for the cut at 0.
    bad.reserve(1);
    MemPack p(bad);
    EXPECT_NE(p.error, nullptr) << cut;
    EXPECT_FALSE(p.service->Exists("A"));
  }
}

TEST(PackFS, MountPackRefusesAndCleansUp) {
  FileMountTableInit(4);
  // Taken after the table is set up, so that whatever the table allocates belongs to the baseline.
  uint64_t before = CMemAllocator::BlocksInUse();
  EXPECT_EQ(MountPack(nullptr, "x/"), ERR_UNKNOWN);
  Bytes junk(64, 0);
  EXPECT_EQ(MountPack(new CBufFile(junk.data(), 64), "x/"), ERR_UNKNOWN);  // not open
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
  EXPECT_EQ(FileMountCount(), 0u);
  UnmountPack("x/");  // nothing mounted: nothing happens
  FileMountTableFree();
}

TEST(PackFS, AllocationFailuresGiveCleanErrors) {
  CPackWriter writer;
  for (int i = 0; i < 250; i++) {
    std::string name = NumberedName(i);
    writer.Add(name.c_str(), "x", 1);
  }
  Bytes bytes;
  ASSERT_EQ(writer.Build(&bytes), nullptr);
  // Makes the first, second and later allocations of an open fail in turn, until an open meets no
  // failure and ends the loop. The bound of 50 stops a loop that would not get there.
  for (uint32_t n = 1;; n++) {
    ASSERT_LT(n, 50u);
    uint64_t before = CMemAllocator::BlocksInUse();
    // Declared outside the block because p has to be destroyed before the blocks are counted.
    const char* err;
    {
      CMemAllocator::FailAllocation(n);
      MemPack p(bytes);
      CMemAllocator::FailAllocation(0);
      err = p.error;
    }
    EXPECT_EQ(CMemAllocator::BlocksInUse(), before) << n;
    if (!err) break;
    EXPECT_EQ(err, ERR_ALLOCFAIL) << n;
  }
}

}  // namespace

TEST(PackFS, MountLineOfTypePackMountsAndUnmountsThePack) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  CPackWriter writer;
  ASSERT_EQ(writer.Add("data/a.txt", "alpha", 5), nullptr);
  Bytes bytes;
  ASSERT_EQ(writer.Build(&bytes), nullptr);
  dir.Write("extra.pak", std::string(bytes.begin(), bytes.end()));

  FileMountTableInit(32);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  // A failed line must leave the prefix free, since the next line mounts under the same one.
  EXPECT_EQ(FileMountLine("extra/", "Pack, missing.pak"), ERR_FILENOTFOUND);
  ASSERT_EQ(FileMountLine("extra/", "Pack, extra.pak"), nullptr);
  char* text = static_cast<char*>(FileReadAll("extra/DATA/A.TXT", nullptr));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "alpha");
  // The buffer of FileReadAll comes from CMemAllocator, so it goes back there.
  CMemAllocator::Get()->Free(text);
  EXPECT_EQ(FileUnmountLine("extra/", "Pack, extra.pak"), nullptr);
  EXPECT_FALSE(FileExists("extra/data/a.txt"));
  FileMountTableFree();
}
