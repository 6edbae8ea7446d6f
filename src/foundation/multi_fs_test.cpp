/*
 * Checks how the multi file service picks a child, merges listings and reports errors, using
 * in-memory children whose contents and failures the tests set directly. One helper wraps children
 * in a service that owns its list; another walks a whole directory and closes the record. The fake
 * children remember which find records are open, which shows whether a merged walk closed the
 * child listings it started.
 */
#include "foundation/multi_fs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/ptr_list.h"
#include "foundation/trans_fs.h"

namespace {

// An in-memory service: files by path, directory listings by folder.
class ListingService : public CFileService {
 public:
  CFile* Open(const char* path, uint16_t, const char** errorOut) override {
    auto it = files.find(path);
    if (it == files.end()) {
      if (errorOut) *errorOut = openError;
      return nullptr;
    }
    return new CBufFile(it->second.data(), int32_t(it->second.size()));
  }
  bool Exists(const char* path) override { return files.count(path) > 0; }
  const char* Delete(const char* path) override {
    return files.erase(path) ? nullptr : ERR_FILENOTFOUND;
  }
  const char* MakeDir(const char*, const char*) override { return makeDirResult; }
  // The record carries the whole walk: handle is the index of the current name and data points at
  // the vector in dirs. The name points into that vector's strings, so a folder's list must not
  // change while a listing is open. A failed start leaves nothing to close.
  const char* FindFirst(FileFindData* r, const char* dir) override {
    auto it = dirs.find(dir);
    if (it == dirs.end()) return ERR_PATHNOTFOUND;
    if (it->second.empty()) return ERR_NOMOREFILES;
    r->service = this;
    r->handle = 0;
    r->data = reinterpret_cast<uintptr_t>(&it->second);
    r->name = it->second[0].c_str();
    open.insert(r);
    return nullptr;
  }
  const char* FindNext(FileFindData* r) override {
    EXPECT_EQ(r->service, this);  // the multi service puts our owner back
    auto* names = reinterpret_cast<std::vector<std::string>*>(r->data);
    // The index moves before the test: with two names, the first call sees 1 and the second sees
    // 2, the end.
    if (++r->handle >= names->size()) return ERR_NOMOREFILES;
    r->name = (*names)[r->handle].c_str();
    return nullptr;
  }
  const char* FindClose(FileFindData* r) override {
    EXPECT_EQ(r->service, this);
    open.erase(r);
    return nullptr;
  }

  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> dirs;
  std::set<FileFindData*> open;
  const char* openError = ERR_FILENOTFOUND;
  const char* makeDirResult = ERR_ACCESSDENIED;
};

// Names are copied into strings because record.name is replaced at each step. A failed FindFirst
// returns without closing; after a successful one the close follows even though the walk ended
// with an error.
std::vector<std::string> ListAll(CFileService* service, const char* dir, const char** endError) {
  std::vector<std::string> names;
  FileFindData record;
  const char* err = service->FindFirst(&record, dir);
  if (err) {
    *endError = err;
    return names;
  }
  EXPECT_NE(record.service, nullptr);
  do {
    names.push_back(record.name);
    err = record.service->FindNext(&record);
  } while (!err);
  *endError = err;
  EXPECT_EQ(record.service->FindClose(&record), nullptr);
  return names;
}

// Ownership covers the list only: deleting the result frees the list but leaves the children,
// which is why tests can pass the addresses of locals.
CMultiFS* MakeMulti(std::initializer_list<CFileService*> children) {
  auto* list = new CPtrList(false);
  for (CFileService* c : children) ListAppend(list, c);
  return new CMultiFS(list, true);
}

TEST(MultiFS, FirstChildWithTheFileWins) {
  ListingService a, b;
  a.files["x.txt"] = "AA";
  b.files["x.txt"] = "BBB";
  CMultiFS* multi = MakeMulti({&a, &b});
  EXPECT_EQ(multi->GetClassName(), CFileService::s_className);
  CFile* f = multi->Open("x.txt", FILE_MODE_READ, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 2u);
  delete f;
  // Delete stops at the first child that succeeds, so a's copy goes and the next Open falls
  // through to b's 3 bytes.
  EXPECT_EQ(multi->Delete("x.txt"), nullptr);
  EXPECT_EQ(a.files.count("x.txt"), 0u);
  EXPECT_EQ(b.files.count("x.txt"), 1u);
  f = multi->Open("x.txt", FILE_MODE_READ, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), 3u);
  delete f;
  delete multi;
}

TEST(MultiFS, FailuresReportTheLastChild) {
  ListingService a, b;
  b.openError = ERR_SHARING;
  b.files["only-b"] = "";
  CMultiFS* multi = MakeMulti({&a, &b});
  const char* err = nullptr;
  EXPECT_EQ(multi->Open("none", FILE_MODE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_SHARING);
  EXPECT_TRUE(multi->Exists("only-b"));
  EXPECT_FALSE(multi->Exists("none"));
  a.makeDirResult = ERR_DISKFULL;
  b.makeDirResult = ERR_WRITEPROTECTED;
  EXPECT_EQ(multi->MakeDir("d", "n"), ERR_WRITEPROTECTED);
  // Success in a ends the walk, so b's ERR_WRITEPROTECTED is never reached.
  a.makeDirResult = nullptr;
  EXPECT_EQ(multi->MakeDir("d", "n"), nullptr);
  EXPECT_EQ(multi->Rename("a", "b"), ERR_NOTIMPL);  // neither child renames
  delete multi;
}

TEST(MultiFS, ListingMergesChildrenWithoutRepeats) {
  ListingService a, b;
  a.dirs["d"] = {"a", "b"};
  b.dirs["d"] = {"b", "c"};
  CMultiFS* multi = MakeMulti({&a, &b});
  const char* end = nullptr;
  EXPECT_EQ(ListAll(multi, "d", &end), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(end, ERR_NOMOREFILES);
  EXPECT_TRUE(a.open.empty());
  EXPECT_TRUE(b.open.empty());
  delete multi;
}

TEST(MultiFS, ListingSkipsChildrenWithoutTheDirectory) {
  ListingService a, b, c;
  b.dirs["d"] = {"x", "y"};
  c.dirs["d"] = {"y"};
  CMultiFS* multi = MakeMulti({&a, &b, &c});
  const char* end = nullptr;
  // a has no d and is passed over, b gives x and y, and c's only name is a repeat, so the walk
  // ends without returning anything from c.
  EXPECT_EQ(ListAll(multi, "d", &end), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(end, ERR_NOMOREFILES);
  EXPECT_EQ(ListAll(multi, "nope", &end), std::vector<std::string>{});
  EXPECT_EQ(end, ERR_PATHNOTFOUND);
  delete multi;
}

TEST(MultiFS, ListingThroughTheHooksAndNestedServices) {
  ListingService a, b, c;
  a.dirs["local/d"] = {"1", "2"};
  b.dirs["d"] = {"2", "3"};
  c.dirs["d"] = {"3", "4"};
  CTransFS trans("local/", &a);
  CMultiFS* inner = MakeMulti({&b, &c});
  CMultiFS* outer = MakeMulti({&trans, inner});
  FileMountTableInit(4);
  ASSERT_EQ(FileMount("m/", outer, 0), nullptr);
  FileFindData record;
  ASSERT_EQ(FileFindFirst(&record, "m/d"), nullptr);
  std::vector<std::string> names{record.name};
  const char* err;
  while (!(err = FileFindNext(&record))) names.push_back(record.name);
  EXPECT_EQ(err, ERR_NOMOREFILES);
  // The repeats fall at two levels: inner drops c's 3 after b's, and outer drops inner's 2 because
  // a, reached as local/d through trans, gave it already.
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(FileFindClose(&record), nullptr);
  EXPECT_EQ(FileFindClose(&record), ERR_FILE);  // a closed record has no owner
  FileMountTableFree();
  delete inner;
}

TEST(MultiFS, CloseInTheMiddleClosesTheChild) {
  ListingService a, b;
  a.dirs["d"] = {"a"};
  b.dirs["d"] = {"b", "c"};
  CMultiFS* multi = MakeMulti({&a, &b});
  FileFindData record;
  ASSERT_EQ(multi->FindFirst(&record, "d"), nullptr);
  // a has a single name, so this step exhausts it, closes its listing and opens b's.
  ASSERT_EQ(record.service->FindNext(&record), nullptr);
  EXPECT_STREQ(record.name, "b");
  EXPECT_TRUE(a.open.empty());
  EXPECT_EQ(b.open.size(), 1u);
  EXPECT_EQ(record.service->FindClose(&record), nullptr);
  EXPECT_TRUE(b.open.empty());
  delete multi;
}

TEST(MultiFS, TwoListingsAtOnceKeepTheirOwnState) {
  ListingService a, b;
  a.dirs["d"] = {"a1", "a2"};
  a.dirs["e"] = {"e1"};
  b.dirs["d"] = {"b1"};
  b.dirs["e"] = {"a1", "e2"};
  CMultiFS* multi = MakeMulti({&a, &b});
  FileFindData outer, inner;
  std::vector<std::string> seen;
  ASSERT_EQ(multi->FindFirst(&outer, "d"), nullptr);
  do {
    seen.push_back(outer.name);
    ASSERT_EQ(multi->FindFirst(&inner, "e"), nullptr);
    do seen.push_back(std::string("  ") + inner.name);
    while (!inner.service->FindNext(&inner));
    EXPECT_EQ(inner.service->FindClose(&inner), nullptr);
  } while (!outer.service->FindNext(&outer));
  EXPECT_EQ(outer.service->FindClose(&outer), nullptr);
  // a1 shows up under e although the outer listing has returned it: the names already seen belong
  // to one listing, not to the service. Three outer names, each followed by the three of e, make
  // the twelve entries.
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "  e1", "  a1", "  e2", "a2", "  e1", "  a1",
                                            "  e2", "b1", "  e1", "  a1", "  e2"}));
  EXPECT_TRUE(a.open.empty());
  EXPECT_TRUE(b.open.empty());
  delete multi;
}

TEST(MultiFS, EmptyListAndLongPaths) {
  CMultiFS multi(nullptr, false);  // makes and owns an empty list
  ASSERT_NE(multi.GetChildren(), nullptr);
  const char* err = nullptr;
  EXPECT_EQ(multi.Open("x", FILE_MODE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_FALSE(multi.Exists("x"));
  EXPECT_EQ(multi.Delete("x"), ERR_FILENOTFOUND);
  EXPECT_EQ(multi.MakeDir("x", "y"), ERR_PATHNOTFOUND);
  FileFindData record;
  EXPECT_EQ(multi.FindFirst(&record, "d"), ERR_PATHNOTFOUND);
  // The failed FindFirst left no listing for this record, so FindNext gives ERR_FILE while
  // FindClose still succeeds.
  EXPECT_EQ(multi.FindNext(&record), ERR_FILE);
  EXPECT_EQ(multi.FindClose(&record), nullptr);

  ListingService a;
  std::string longDir(256, 'd');
  // Both folders exist in the child, so the error for 256 characters can come only from the length
  // limit, and y shows that the 255-character path arrived whole.
  a.dirs[longDir] = {"x"};
  a.dirs[longDir.substr(0, 255)] = {"y"};
  CMultiFS* withChild = MakeMulti({&a});
  EXPECT_EQ(withChild->FindFirst(&record, longDir.c_str()), ERR_BUFFERTOOSMALL);
  ASSERT_EQ(withChild->FindFirst(&record, longDir.substr(0, 255).c_str()), nullptr);
  EXPECT_STREQ(record.name, "y");
  EXPECT_EQ(withChild->FindNext(&record), ERR_NOMOREFILES);
  EXPECT_EQ(withChild->FindClose(&record), nullptr);
  delete withChild;
}

TEST(MultiFS, ChildIteration) {
  ListingService a, b;
  CMultiFS* multi = MakeMulti({&a, &b});
  EXPECT_EQ(multi->FirstChild(), &a);
  EXPECT_EQ(multi->NextChild(), &b);
  // Past the end the iteration stays at null instead of starting over.
  EXPECT_EQ(multi->NextChild(), nullptr);
  EXPECT_EQ(multi->NextChild(), nullptr);
  delete multi;
}

}  // namespace
