/*
 * Runs the cache and the file locator against an in-memory disk: g_files maps file names to sizes,
 * and the fake loader registered for bitmaps turns an entry into a FakeResource that counts live
 * objects. Tests then tell a shared object from a reloaded one by g_loads, and a kept object from
 * a deleted one by FakeResource::alive. These counters are globals, so the fixture resets them
 * before a test and checks for leftover objects after it. The last two tests leave the fixture
 * aside and use real ini files and the global locator chain.
 */
#include "foundation/resource_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

// A loaded resource: its name and the size the policy charges.
class FakeResource : public CObject {
 public:
  FakeResource(std::string n, uint32_t s) : name(std::move(n)), size(s) { alive++; }
  ~FakeResource() override { alive--; }
  std::string name;
  uint32_t size;
  static int alive;
};
int FakeResource::alive = 0;

// What the fake "disk" holds and what happened to it.
std::map<std::string, uint32_t> g_files;
int g_loads = 0;
std::string g_lastLoaded, g_lastSaved;

const char* FakeLoad(const char* path, CObject** out) {
  // Counted before the lookup, so a load that fails on a missing name counts too.
  g_loads++;
  g_lastLoaded = path;
  // The map compares case exactly. A load spelled differently from the g_files key therefore
  // succeeds only if the cache answers it, which is what the mixed-case tests rely on.
  auto it = g_files.find(path);
  if (it == g_files.end()) return ERR_FILENOTFOUND;
  *out = new FakeResource(path, it->second);
  return nullptr;
}
const char* FakeSave(const char* path, CObject*) {
  g_lastSaved = path;
  // Going through std::string compares characters, not the addresses of two C strings.
  return path == std::string("readonly.bmp") ? ERR_WRITEPROTECTED : nullptr;
}
// The unchecked cast holds because the fixture's loader creates only FakeResource objects for
// bitmaps.
uint32_t FakeSize(CObject* object) { return static_cast<FakeResource*>(object)->size; }

// A locator serving type 1 (shared resources) for the cache tests.
class SharedTypeRL : public CRL {
 public:
  const char* Load(uint32_t type, const char* name, CObject** out, int32_t) override {
    // Serves type 1 alone and does not consult a next locator, so it has to stand last in a chain.
    if (type != 1) return ERR_BADPARAMS;
    *out = new FakeResource(name, 1);
    return nullptr;
  }
  const char* Unload(uint32_t, CObject** object) override {
    delete *object;
    *object = nullptr;
    return nullptr;
  }
};

// The locator is a fixture member while the caches are locals of the test bodies. The caches are
// destroyed first and can still unload their released objects through it.
class ResourceCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_files = {{"a.bmp", 400}, {"b.bmp", 400}, {"c.bmp", 400}, {"big.bmp", 1000},
               {"button.bmp", 10}, {"UI\\Ok.bmp", 50}};
    g_loads = 0;
    FakeResource::alive = 0;
    ASSERT_EQ(RegisterResourceLoader(RES_TYPE_BITMAP, {FakeLoad, FakeSave, FakeSize}), nullptr);
  }
  void TearDown() override {
    // The loader table outlives the fixture, so the entry is removed again by registering a null
    // load.
    RegisterResourceLoader(RES_TYPE_BITMAP, {nullptr, nullptr, nullptr});
    // The test's caches are gone by now and have unloaded what was released. An object left locked
    // or never given back shows up here as a count above 0.
    EXPECT_EQ(FakeResource::alive, 0);
  }
  CObject* Load(CRLCache& cache, const char* name, uint32_t type = RES_TYPE_BITMAP) {
    CObject* object = nullptr;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper must
    // return one. After a failed load the caller gets whatever the pointer holds, null unless the
    // load wrote it.
    EXPECT_EQ(cache.Load(type, name, &object, -1), nullptr) << name;
    return object;
  }
  CFileRL files;
};

TEST_F(ResourceCacheTest, OneObjectPerNameWithLockCountsIgnoringCase) {
  CRLCache cache(&files, 100, 1000, RLCachePolicy);
  CObject* first = Load(cache, "UI\\Ok.bmp");
  ASSERT_NE(first, nullptr);
  CObject* second = Load(cache, "ui\\ok.bmp");
  EXPECT_EQ(second, first);
  EXPECT_EQ(g_loads, 1);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "UI\\OK.BMP"), 2);

  // Unload clears the pointer it is given, so a copy is passed; first and second keep the address
  // for the later comparisons.
  CObject* held = first;
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP, &held), nullptr);
  EXPECT_EQ(held, nullptr);  // the caller's pointer is cleared at every release
  // The lock count went from 2 to 1, so the object is still in use and not yet on the release
  // list.
  EXPECT_EQ(cache.GetReleasedCount(), 0u);
  held = second;
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP, &held), nullptr);
  EXPECT_EQ(cache.GetReleasedCount(), 1u);
  EXPECT_EQ(cache.GetCachedBytes(), 50u);
  EXPECT_EQ(FakeResource::alive, 1);  // kept while released

  // A second release of the same object is refused and changes nothing.
  held = second;
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP, &held), ERR_NOTLOCKED);
  EXPECT_EQ(cache.GetCachedBytes(), 50u);

  CObject* third = Load(cache, "ui\\OK.bmp");
  EXPECT_EQ(third, first);
  EXPECT_EQ(g_loads, 1);  // taken back without reading the file
  // The byte total covers released entries only: relocking takes the object's 50 bytes out again.
  EXPECT_EQ(cache.GetCachedBytes(), 0u);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "ui\\ok.bmp"), 1);
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP, &third), nullptr);
}

TEST_F(ResourceCacheTest, BudgetDropsTheLeastRecentlyReleasedFirst) {
  CRLCache cache(&files, 7, 1000, RLCachePolicy);
  CObject* a = Load(cache, "a.bmp");
  CObject* b = Load(cache, "b.bmp");
  CObject* c = Load(cache, "c.bmp");
  EXPECT_EQ(FakeResource::alive, 3);
  cache.Unload(RES_TYPE_BITMAP, &a);
  cache.Unload(RES_TYPE_BITMAP, &b);
  // Two released objects of 400 bytes are charged; c is loaded as well but still locked, so it
  // does not count.
  EXPECT_EQ(cache.GetCachedBytes(), 800u);
  cache.Unload(RES_TYPE_BITMAP, &c);  // 1,200 bytes would not fit: a goes
  EXPECT_EQ(FakeResource::alive, 2);
  EXPECT_EQ(cache.GetCachedBytes(), 800u);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "a.bmp"), -1);

  // Locking b again takes its 400 bytes off the release list and leaves c alone there. Releasing a
  // then makes 800, which fits, so nothing is dropped until b returns.
  b = Load(cache, "b.bmp");  // still cached: no load
  EXPECT_EQ(g_loads, 3);
  a = Load(cache, "a.bmp");  // dropped: loaded again
  EXPECT_EQ(g_loads, 4);
  cache.Unload(RES_TYPE_BITMAP, &a);  // c (released before a) is now the oldest
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "c.bmp"), 0);
  cache.Unload(RES_TYPE_BITMAP, &b);  // a + c + b > 1,000: c goes
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "c.bmp"), -1);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "a.bmp"), 0);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "b.bmp"), 0);
}

TEST_F(ResourceCacheTest, ObjectNotBelowTheBudgetIsUnloadedAtItsLastRelease) {
  CRLCache cache(&files, 100, 1000, RLCachePolicy);
  // 1,000 bytes against a budget of 1,000 tests the boundary: a size equal to the budget is
  // already too large to keep.
  CObject* big = Load(cache, "big.bmp");
  CObject* again = Load(cache, "BIG.bmp");
  EXPECT_EQ(again, big);
  cache.Unload(RES_TYPE_BITMAP, &again);
  EXPECT_EQ(FakeResource::alive, 1);
  cache.Unload(RES_TYPE_BITMAP, &big);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(FakeResource::alive, 0);
  EXPECT_EQ(cache.GetCachedBytes(), 0u);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "big.bmp"), -1);
}

TEST_F(ResourceCacheTest, ParameterNamesLoadTheFileEveryTimeUncached) {
  CRLCache cache(&files, 100, 1000, RLCachePolicy);
  CObject* one = Load(cache, "button.bmp,3", RES_TYPE_BITMAP_PARAMS);
  EXPECT_EQ(g_lastLoaded, "button.bmp");
  // Both separators must cut the name to "button.bmp"; uncut, the name is not in g_files and the
  // load would fail.
  CObject* two = Load(cache, "button.bmp;x", RES_TYPE_BITMAP_PARAMS);
  EXPECT_NE(one, two);
  EXPECT_EQ(g_loads, 2);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP_PARAMS, "button.bmp,3"), -1);
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP_PARAMS, &one), nullptr);  // deleted by the file locator
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP_PARAMS, &two), nullptr);
  EXPECT_EQ(one, nullptr);
}

TEST_F(ResourceCacheTest, SavingALockedResourceMakesItStaleAndItsLastReleaseDiscardsIt) {
  CRLCache cache(&files, 100, 1000, RLCachePolicy);
  CObject* held = Load(cache, "a.bmp");
  EXPECT_EQ(cache.Save(RES_TYPE_BITMAP, "a.bmp", held, 0), nullptr);
  EXPECT_EQ(g_lastSaved, "a.bmp");
  CObject* fresh = Load(cache, "a.bmp");  // reads the saved file again
  EXPECT_NE(fresh, held);
  EXPECT_EQ(g_loads, 2);
  // The name now leads to the fresh entry with its single lock, not to the stale one that is still
  // held.
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "a.bmp"), 1);

  // Release finds the entry by object, not by name, so the stale copy is the one dropped although
  // both were loaded as "a.bmp".
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP, &held), nullptr);
  EXPECT_EQ(FakeResource::alive, 1);  // the stale copy is gone, not kept
  EXPECT_EQ(cache.GetCachedBytes(), 0u);
  EXPECT_EQ(cache.GetReleasedCount(), 0u);
  cache.Unload(RES_TYPE_BITMAP, &fresh);
  EXPECT_EQ(cache.GetCachedBytes(), 400u);
}

TEST_F(ResourceCacheTest, SavingAReleasedResourceDropsTheCachedCopy) {
  CRLCache cache(&files, 100, 1000, RLCachePolicy);
  CObject* object = Load(cache, "a.bmp");
  // A stack object the cache has never seen: saving it shows that the cached copy is dropped by
  // type and name, whichever object is written. It also adds one to the live count.
  FakeResource other("x", 1);
  cache.Unload(RES_TYPE_BITMAP, &object);
  EXPECT_EQ(FakeResource::alive, 2);
  EXPECT_EQ(cache.Save(RES_TYPE_BITMAP, "A.BMP", &other, 0), nullptr);
  // Only the stack object is left; the cached copy was deleted even though the save spelled its
  // name in capitals.
  EXPECT_EQ(FakeResource::alive, 1);
  EXPECT_EQ(cache.GetCachedBytes(), 0u);
  EXPECT_EQ(cache.Save(RES_TYPE_BITMAP, "readonly.bmp", &other, 0), ERR_WRITEPROTECTED);
}

// Answering nonzero makes every object cacheable, here at 10 bytes whatever its real size.
int32_t ExclusivePolicy(uint32_t, CObject*, int32_t* size, uint16_t* flags) {
  *size = 10;
  *flags = RL_FLAG_EXCLUSIVE;
  return 1;
}

TEST_F(ResourceCacheTest, ExclusiveEntriesHandOutFreshObjectsWhileLocked) {
  CRLCache cache(&files, 100, 1000, ExclusivePolicy);
  CObject* first = Load(cache, "a.bmp");
  CObject* second = Load(cache, "a.bmp");
  EXPECT_NE(first, second);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "a.bmp"), 1);
  cache.Unload(RES_TYPE_BITMAP, &second);  // not cached: deleted at once
  EXPECT_EQ(FakeResource::alive, 1);
  cache.Unload(RES_TYPE_BITMAP, &first);
  CObject* third = Load(cache, "a.bmp");  // released: shared again
  // Two loads in all: first and second each read the file, while third is the released first
  // object handed out again.
  EXPECT_EQ(g_loads, 2);
  cache.Unload(RES_TYPE_BITMAP, &third);
}

TEST_F(ResourceCacheTest, SharedTypesGoStraightToTheReleaseList) {
  SharedTypeRL shared;
  // Type 1 has no registered loader, so a request passes from the cache through this locator to
  // its fallback.
  CFileRL chain(&shared);
  CRLCache cache(&chain, 100, 1000, RLCachePolicy);
  CObject* one = Load(cache, "cursor", 1);
  EXPECT_EQ(cache.GetLockCount(1, "cursor"), 0);
  EXPECT_EQ(cache.GetReleasedCount(), 1u);
  EXPECT_EQ(cache.GetCachedBytes(), 1u);
  // Neither load is paired with an Unload. A shared entry holds no lock, so the cache's destructor
  // finds it on the release list and deletes it.
  EXPECT_EQ(Load(cache, "CURSOR", 1), one);
  EXPECT_EQ(cache.GetLockCount(1, "cursor"), 0);
}

TEST_F(ResourceCacheTest, ErrorsPassThroughAndNothingIsCached) {
  CRLCache cache(&files, 100, 1000, RLCachePolicy);
  CObject* object = nullptr;
  EXPECT_EQ(cache.Load(RES_TYPE_BITMAP, "missing.bmp", &object, -1), ERR_FILENOTFOUND);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(cache.GetLockCount(RES_TYPE_BITMAP, "missing.bmp"), -1);
  EXPECT_EQ(cache.Load(RES_TYPE_BITMAP, "a.bmp", nullptr, -1), ERR_BADPARAMS);
  // A name too long for an entry still loads, uncached.
  const std::string longName(300, 'n');
  // The 300-character name is over the 256-byte limit, so the release below goes past the cache
  // and the file locator deletes the object at once.
  g_files[longName] = 5;
  EXPECT_EQ(cache.Load(RES_TYPE_BITMAP, longName.c_str(), &object, -1), nullptr);
  EXPECT_EQ(cache.GetReleasedCount(), 0u);
  EXPECT_EQ(cache.Unload(RES_TYPE_BITMAP, &object), nullptr);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ResourceCacheTest, DestructorUnloadsReleasedAndLeavesLockedObjects) {
  CObject* locked = nullptr;
  {
    CRLCache cache(&files, 100, 1000, RLCachePolicy);
    CObject* released = Load(cache, "a.bmp");
    locked = Load(cache, "b.bmp");
    cache.Unload(RES_TYPE_BITMAP, &released);
    EXPECT_EQ(FakeResource::alive, 2);
  }
  EXPECT_EQ(FakeResource::alive, 1);
  // The cache left the locked object alone, so the test has to delete it for the live count to
  // return to 0 in TearDown.
  delete locked;
}

TEST_F(ResourceCacheTest, FileLocatorRoutesTypesItDoesNotServe) {
  // This address is not a CObject, so a call that deleted or used it would be an error; both calls
  // for type 42 must return without doing so.
  CObject* object = reinterpret_cast<CObject*>(&g_loads);  // must stay untouched
  EXPECT_EQ(files.Load(42, "x", &object, 0), nullptr);      // no fallback: nothing
  EXPECT_EQ(files.Unload(42, &object), ERR_BADPARAMS);
  SharedTypeRL shared;
  CFileRL chain(&shared);
  object = nullptr;
  EXPECT_EQ(chain.Load(1, "x", &object, 0), nullptr);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(chain.Unload(1, &object), nullptr);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(RegisterResourceLoader(RES_TYPE_INI, {FakeLoad, nullptr, nullptr}), ERR_BADPARAMS);
}

TEST(FileRLIni, LoadsAndSavesIniFilesReportingTheSaveError) {
  TempDir dir;
  // The relative paths below resolve inside the temporary folder.
  ScopedChdir chdir(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  dir.Write("data/a.ini", "[s]\nk=v\n");
  CFileRL files;
  CObject* object = nullptr;
  ASSERT_EQ(files.Load(RES_TYPE_INI, "data/a.ini", &object, 0), nullptr);
  CHashIni* ini = KindOf<CHashIni>(object);
  ASSERT_NE(ini, nullptr);
  EXPECT_NE(ini->FindSection("s"), nullptr);
  // A file URL: scheme, host and fragment are removed.
  EXPECT_EQ(files.Save(RES_TYPE_INI, "file://localhost/data/b.ini#top", object, 0), ERR_ACCESSDENIED);
  // With no host part, the name left is the relative data/b.ini, in the folder that already holds
  // a.ini.
  EXPECT_EQ(files.Save(RES_TYPE_INI, "file:data/b.ini#top", object, 0), nullptr);
  EXPECT_TRUE(dir.Exists("data/b.ini"));
  // The save's own failure is reported, not success.
  EXPECT_NE(files.Save(RES_TYPE_INI, "nowhere/c.ini", object, 0), nullptr);
  // The object must be given back before the pointer is reused for the next load, or the first ini
  // would leak.
  EXPECT_EQ(files.Unload(RES_TYPE_INI, &object), nullptr);
  EXPECT_EQ(object, nullptr);
  // A missing ini still gives an (empty) object.
  ASSERT_EQ(files.Load(RES_TYPE_INI, "missing.ini", &object, 0), nullptr);
  EXPECT_NE(object, nullptr);
  files.Unload(RES_TYPE_INI, &object);
  FileMountTableFree();
}

TEST(ResourceLocatorChain, CreateAndDestroyPublishAndRestoreTheGlobal) {
  // Another chain may already be published, so the test compares with the earlier value instead of
  // expecting null.
  CRL* before = g_resourceLocator;
  CreateResourceLocator();
  CRLCache* cache = KindOf<CRLCache>(g_resourceLocator);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->GetBudget(), 524288u);
  // CFileRL declares no class of its own and so inherits CRL's name.
  EXPECT_EQ(cache->GetNext()->GetClassName(), CRL::s_className);
  // This deletes the cache, so the cache pointer must not be used after it.
  DestroyResourceLocator();
  EXPECT_EQ(g_resourceLocator, before);
}

}  // namespace
