#include "foundation/file_service.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/mem_allocator.h"
#include "foundation/multi_fs.h"
#include "foundation/ptr_list.h"
#include "foundation/trans_fs.h"

namespace {

// A service that records the last call and serves files from a map.
class FakeService : public CFileService {
 public:
  explicit FakeService(std::string name = "") : name(std::move(name)) {}

  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    Note("Open", path);
    lastMode = mode;
    auto it = files.find(path);
    if (it == files.end()) {
      if (errorOut) *errorOut = ERR_FILENOTFOUND;
      return nullptr;
    }
    return new CBufFile(it->second.data(), int32_t(it->second.size()));
  }
  bool Exists(const char* path) override { return Note("Exists", path), files.count(path) > 0; }
  const char* Delete(const char* path) override { return Note("Delete", path), nullptr; }
  const char* Rename(const char* a, const char* b) override {
    return Note("Rename", std::string(a) + ">" + b), nullptr;
  }
  const char* MakeDir(const char* d, const char* n) override {
    return Note("MakeDir", std::string(d) + "|" + n), nullptr;
  }
  const char* RemoveDir(const char* d, const char* n) override {
    return Note("RemoveDir", std::string(d) + "|" + n), nullptr;
  }
  const char* FindFirst(FileFindData* r, const char* d) override {
    Note("FindFirst", d);
    r->service = this;
    r->name = "first";
    return nullptr;
  }
  const char* FindNext(FileFindData*) override { return Note("FindNext", ""), ERR_NOMOREFILES; }
  const char* FindClose(FileFindData*) override { return Note("FindClose", ""), nullptr; }
  const char* GetInfo(const char* p, uint32_t, void*) override {
    return Note("GetInfo", p), nullptr;
  }
  const char* SetInfo(const char* p, uint32_t, const void*) override {
    return Note("SetInfo", p), nullptr;
  }

  void Note(const char* op, const std::string& path) { last = std::string(op) + ":" + path; }

  std::string name;
  std::string last;
  uint16_t lastMode = 0;
  std::map<std::string, std::string> files;
};

class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { FileMountTableInit(32); }
  void TearDown() override {
    FileMountTableFree();
    FileHooksReset();
    CMemAllocator::FailAllocation(0);
  }
  // Mounts a new fake (the table owns it).
  FakeService* Mount(const char* prefix, const char* name) {
    auto* s = new FakeService(name);
    EXPECT_EQ(FileMount(prefix, s, 0), nullptr);
    return s;
  }
  static std::string Routed(const char* path, CFileService** service) {
    const char* rest = path;
    *service = FileFindService(&rest, nullptr, nullptr);
    return *service ? rest : "<none>";
  }
};

TEST_F(FileServiceTest, BaseServiceFailsEverything) {
  CFileService s;
  const char* err = ERR_EOF;
  FileFindData record;
  EXPECT_EQ(s.GetClassName(), CFileService::s_className);
  EXPECT_EQ(s.Open("x", FILE_MODE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_EOF);
  EXPECT_FALSE(s.Exists("x"));
  EXPECT_EQ(s.Delete("x"), ERR_NOTIMPL);
  EXPECT_EQ(s.Rename("x", "y"), ERR_NOTIMPL);
  EXPECT_EQ(s.MakeDir("x", "y"), ERR_NOTIMPL);
  EXPECT_EQ(s.RemoveDir("x", "y"), ERR_NOTIMPL);
  EXPECT_EQ(s.FindFirst(&record, "x"), ERR_NOTIMPL);
  EXPECT_EQ(s.FindNext(&record), ERR_NOTIMPL);
  EXPECT_EQ(s.FindClose(&record), ERR_NOTIMPL);
  EXPECT_EQ(s.GetInfo("x", FILE_INFO_FULLPATH, nullptr), ERR_NOTIMPL);
  EXPECT_EQ(s.SetInfo("x", FILE_INFO_FULLPATH, nullptr), ERR_NOTIMPL);
  EXPECT_EQ(s.GetEntryOffset("x", &err), 0u);
  EXPECT_EQ(err, nullptr);
  static_assert(sizeof(record.handle) == sizeof(void*) && sizeof(record.data) == sizeof(void*));
}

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
  limit = 3;
  start = 0;
  EXPECT_EQ(FileFindService(&path, &limit, &start), a);
  EXPECT_STREQ(path, "b/c");
  path = "a/b/c";
  limit = 0xFFFF;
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
  delete first;
  Routed("data/x", &service);
  EXPECT_EQ(service, second);
}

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
  FakeService extra;
  EXPECT_EQ(FileMount("c/", &extra, 0), ERR_OUTOFRANGE);
  EXPECT_EQ(FileMountCount(), 2u);
  EXPECT_EQ(FileMountLine("d/", "Multi, a/"), ERR_OUTOFRANGE);  // nothing leaks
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
  FakeService stale;
  FileFindData record;
  record.service = &stale;
  EXPECT_EQ(FileFindFirst(&record, "x"), ERR_FILE);
  EXPECT_EQ(record.service, nullptr);
  EXPECT_EQ(FileFindNext(&record), ERR_FILE);
  EXPECT_EQ(FileFindClose(&record), ERR_FILE);
}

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
  CMemAllocator::Get()->Free(all);
  EXPECT_EQ(calls, 2);
  FileHooksReset();
  EXPECT_EQ(FileOpen, &FileRouteOpen);
}

TEST_F(FileServiceTest, ReadAllAddsAZeroByte) {
  FakeService* root = Mount("", "root");
  root->files["empty"] = "";
  root->files["text"] = "hello";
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

  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(FileReadAll("text", &err), nullptr);
  EXPECT_EQ(err, ERR_ALLOCFAIL);
}

TEST_F(FileServiceTest, ServiceMountedTwiceIsDeletedOnce) {
  auto* s = new FakeService("twice");
  ASSERT_EQ(FileMount("a/", s, 0), nullptr);
  ASSERT_EQ(FileMount("b/", s, 0), nullptr);
  FileMountTableFree();  // a double delete would fail under the sanitizer
  EXPECT_EQ(FileMountCount(), 0u);
}

// ---- [mount] lines ----

class MountLineTest : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    root = Mount("", "root");
    update = Mount("update/", "update");
    assets = Mount("assets/", "assets");
  }
  static CMultiFS* MultiAt(const char* prefix) {
    CFileService* s = nullptr;
    Routed(prefix, &s);
    return KindOf<CMultiFS>(s);
  }
  static std::vector<CFileService*> Children(CMultiFS* m) {
    std::vector<CFileService*> out;
    for (uint32_t i = 0; i < m->GetChildren()->GetCount(); ++i)
      out.push_back(static_cast<CFileService*>(m->GetChildren()->GetAt(i)));
    return out;
  }
  FakeService* root = nullptr;
  FakeService* update = nullptr;
  FakeService* assets = nullptr;
};

TEST_F(MountLineTest, MultiListsServicesOfEachPiece) {
  struct Case {
    const char* value;
    std::vector<int> children;  // 0 root, 1 update, 2 assets
  } cases[] = {
      {"Multi, update/,assets/", {1, 2}},     {"Multi,update/,assets/", {1, 2}},
      {"  multi ,  update/,assets/", {1, 2}}, {"Multi, update/, assets/", {1, 0}},
      {"MultiFS update/,,assets/x", {1, 2}},
  };
  FakeService* byIndex[] = {root, update, assets};
  for (const Case& c : cases) {
    ASSERT_EQ(FileMountLine("extra/", c.value), nullptr) << c.value;
    CMultiFS* m = MultiAt("extra/");
    ASSERT_NE(m, nullptr) << c.value;
    std::vector<CFileService*> expected;
    for (int i : c.children) expected.push_back(byIndex[i]);
    EXPECT_EQ(Children(m), expected) << c.value;
    EXPECT_EQ(FileUnmountLine("extra/", c.value), nullptr);
  }
  EXPECT_EQ(FileMountCount(), 3u);
}

TEST_F(MountLineTest, MultiStopsAtAPieceThatRoutesNowhere) {
  FileUnmount("");
  delete root;
  EXPECT_EQ(FileMountLine("extra/", "Multi, update/,nowhere/,assets/"), ERR_NOTFOUND);
  CMultiFS* m = MultiAt("extra/");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Children(m), std::vector<CFileService*>{update});
  const std::string longPiece = "Multi, update/," + std::string(300, 'x');
  EXPECT_EQ(FileMountLine("long/", longPiece.c_str()), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(FileMountLine("t/", "Trans, nowhere/"), ERR_NOTFOUND);
}

TEST_F(MountLineTest, TransMountsATranslatingService) {
  ASSERT_EQ(FileMountLine("lang/", "trans, assets/local/english/"), nullptr);
  CFileService* s = nullptr;
  Routed("lang/x", &s);
  CTransFS* t = KindOf<CTransFS>(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetTarget(), assets);
  EXPECT_STREQ(t->GetTargetPrefix(), "local/english/");
  EXPECT_FALSE(FileExists("LANG/strings.xml"));
  EXPECT_EQ(assets->last, "Exists:local/english/strings.xml");
  const std::string longTarget = "Trans, " + std::string(300, 'x');
  EXPECT_EQ(FileMountLine("long/", longTarget.c_str()), ERR_BUFFERTOOSMALL);
}

TEST_F(MountLineTest, OtherTypesAndEmptyKeysMountNothing) {
  const uint16_t before = FileMountCount();
  EXPECT_EQ(FileMountLine("x/", "Folder, update/"), nullptr);
  EXPECT_EQ(FileMountLine("x/", ""), nullptr);
  EXPECT_EQ(FileMountLine("x/", nullptr), nullptr);
  EXPECT_EQ(FileMountLine("x/", "Mult, update/"), nullptr);
  EXPECT_EQ(FileMountLine("", "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountLine(nullptr, "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountCount(), before);
}

TEST_F(MountLineTest, HpfsOpensTheFileAndChecksItsMagic) {
  root->files["plain.bin"] = "JUNKJUNK";
  EXPECT_EQ(FileMountLine("game/", "HPFS, plain.bin"), nullptr);
  EXPECT_EQ(root->last, "Open:plain.bin");
  EXPECT_EQ(root->lastMode, 0xC3);
  EXPECT_EQ(FileMountLine("game/", "HPFS, missing.bfhp"), ERR_FILENOTFOUND);
  EXPECT_EQ(FileMountCount(), 3u);
}

TEST_F(MountLineTest, UnmountLineDeletesTheService) {
  ASSERT_EQ(FileMountLine("extra/", "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountCount(), 4u);
  EXPECT_EQ(FileUnmountLine("EXTRA/", "Multi, update/"), nullptr);
  EXPECT_EQ(FileMountCount(), 3u);
  EXPECT_EQ(FileUnmountLine("extra/", "Multi, update/"), ERR_NOTFOUND);
  EXPECT_EQ(FileUnmountLine("", "Multi"), nullptr);
}

TEST_F(MountLineTest, DeletedServicesAreForgottenByTheirUsers) {
  ASSERT_EQ(FileMountLine("extra/", "Multi, update/,assets/"), nullptr);
  ASSERT_EQ(FileMountLine("lang/", "Trans, extra/local/"), nullptr);
  ASSERT_EQ(FileMountLine("top/", "Multi, extra/"), nullptr);
  ASSERT_EQ(FileUnmountLine("update/", "Multi"), nullptr);  // deletes the update service
  EXPECT_EQ(Children(MultiAt("extra/")), std::vector<CFileService*>{assets});
  ASSERT_EQ(FileUnmountLine("extra/", "Multi"), nullptr);
  EXPECT_EQ(Children(MultiAt("top/")), std::vector<CFileService*>{});
  CFileService* s = nullptr;
  Routed("lang/x", &s);
  ASSERT_NE(KindOf<CTransFS>(s), nullptr);
  EXPECT_EQ(KindOf<CTransFS>(s)->GetTarget(), nullptr);
  EXPECT_EQ(FileDelete("lang/x"), ERR_BADPARAMS);
  EXPECT_FALSE(FileExists("top/x"));
}

TEST_F(MountLineTest, IniSectionMountsEveryLineAndReportsTheLastError) {
  CHashIni ini(8, 8, nullptr, false);
  ASSERT_EQ(ini.SetString("mount", "extra/", "Multi, update/,assets/"), nullptr);
  const std::string tooLong = "Multi, " + std::string(300, 'y');
  ASSERT_EQ(ini.SetString("mount", "bad/", tooLong.c_str()), nullptr);
  ASSERT_EQ(ini.SetString("mount", "lang/", "Trans, assets/local/"), nullptr);
  ASSERT_EQ(ini.SetString("mount", "odd/", "Something else"), nullptr);
  EXPECT_EQ(FileMountFromIni(&ini, "mount"), ERR_BUFFERTOOSMALL);
  EXPECT_NE(MultiAt("extra/"), nullptr);
  CFileService* s = nullptr;
  Routed("lang/x", &s);
  EXPECT_NE(KindOf<CTransFS>(s), nullptr);

  EXPECT_EQ(FileUnmountFromIni(&ini, "mount"), ERR_NOTFOUND);  // odd/ was never mounted
  EXPECT_EQ(FileMountCount(), 3u);
  EXPECT_EQ(FileMountFromIni(nullptr, "mount"), ERR_BADPARAMS);
  EXPECT_EQ(FileMountFromIni(&ini, nullptr), ERR_BADPARAMS);
  EXPECT_EQ(FileUnmountFromIni(nullptr, "mount"), ERR_BADPARAMS);
  EXPECT_EQ(FileMountFromIni(&ini, "nosection"), nullptr);
}

TEST_F(MountLineTest, MountTranslatedForwardsWithTheTargetRest) {
  ASSERT_EQ(MountTranslated("CurrentLang/", "local/english/"), nullptr);
  root->files["local/english/strings.xml"] = "<x/>";
  CFile* f = FileOpen("currentlang/strings.xml", 0x41, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 4u);
  delete f;
  EXPECT_EQ(root->last, "Open:local/english/strings.xml");
  CFileService* s = FileUnmount("CurrentLang/");  // the table frees its prefix copy
  ASSERT_NE(s, nullptr);
  delete s;
  EXPECT_EQ(MountTranslated(nullptr, "x"), ERR_BADPARAMS);
}

}  // namespace
