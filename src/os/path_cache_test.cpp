#include "os/path_cache.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "os/file.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The resolution rules written out plainly, with the standard library's
// listings and a fold of its own, to hold both resolvers to: the path made
// absolute, '\' taken as '/', empty and "." elements dropped and ".." taking
// away the element before it, as text; then each element below the working
// folder (below the root once the path left it or was absolute) matched in
// its folder on disk: the exact name, else the smallest by bytes of the
// names equal to it ignoring ASCII case. An element not found, and all after
// it, keep the case given.
unsigned char ModelFold(unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch + 32) : ch; }

bool ModelEqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ModelFold(static_cast<unsigned char>(a[i])) != ModelFold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

void ModelPop(std::string* abs) {
  const size_t slash = abs->rfind('/');
  if (slash == std::string::npos) abs->clear();
  else abs->resize(slash == 0 ? 1 : slash);
}

os::paths::Resolved ModelResolve(const std::string& cwd, const std::string& path) {
  os::paths::Resolved r;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    r.abs = "/";
  } else {
    r.abs = cwd;
    r.baseLen = cwd.size();
  }
  std::vector<std::string> elements;
  std::string element;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') {
      element += path[i];
      continue;
    }
    if (element == "..") {
      ModelPop(&r.abs);
      if (r.abs.size() < r.baseLen) r.baseLen = 0;
    } else if (!element.empty() && element != ".") {
      if (r.abs.size() != 1) r.abs += '/';
      r.abs += element;
    }
    element.clear();
  }
  size_t pos = r.baseLen ? r.baseLen : 1;
  while (pos < r.abs.size()) {
    if (r.abs[pos] == '/') ++pos;
    size_t end = r.abs.find('/', pos);
    if (end == std::string::npos) end = r.abs.size();
    const std::string folder = pos == 1 ? "/" : r.abs.substr(0, pos - 1);
    const std::string wanted = r.abs.substr(pos, end - pos);
    std::string best;
    bool exact = false;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name == wanted) exact = true;
      if (ModelEqualIgnoringCase(name, wanted) && (best.empty() || name < best)) best = name;
    }
    if (exact) best = wanted;
    if (best.empty()) break;
    r.abs.replace(pos, best.size(), best);
    pos = end;
  }
  return r;
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Bytes names are made of: every ASCII letter in both cases, the bytes just
// outside the letter ranges (which no fold may touch), and the two bytes of
// "Ä" in UTF-8 with those of "ä" (not ASCII: never equal ignoring case).
const std::string kNameBytes =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{_-0\xC3\x84\xA4";

// A random tree in the working folder: folders and files whose names often
// differ only in case, and a file named with the whole alphabet. The paths
// made, '/' separated, relative.
std::vector<std::string> MakeTree(std::mt19937& rng) {
  std::vector<std::string> made;
  auto randomName = [&] {
    std::string name;
    const int length = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < length; ++i) name += kNameBytes[rng() % kNameBytes.size()];
    return name;
  };
  auto otherCase = [&](std::string name) {
    for (char& ch : name)
      if (rng() % 2 && std::isalpha(static_cast<unsigned char>(ch))) ch = static_cast<char>(ch ^ 0x20);
    return name;
  };
  std::vector<std::string> folders = {""};
  for (size_t f = 0; f < folders.size() && f < 12; ++f) {
    const int count = 2 + static_cast<int>(rng() % 6);
    for (int i = 0; i < count; ++i) {
      std::string name = randomName();
      if (name == "." || name == "..") continue;
      std::vector<std::string> names = {name};
      if (rng() % 2) names.push_back(otherCase(name));  // a sibling equal ignoring case
      if (rng() % 3 == 0) names.push_back(otherCase(name));
      const bool folder = rng() % 3 == 0 && folders[f].size() < 40;
      for (const std::string& n : names) {
        const std::string rel = folders[f].empty() ? n : folders[f] + "/" + n;
        std::error_code ec;
        if (fs::exists(rel, ec)) continue;
        if (folder) {
          fs::create_directory(rel, ec);
          if (!ec) folders.push_back(rel);
        } else {
          std::ofstream(rel) << rel;
        }
        if (!ec) made.push_back(rel);
      }
    }
  }
  const std::string alphabet = folders.back().empty() ? "abcdefghijklmnopqrstuvwxyz"
                                                      : folders.back() + "/abcdefghijklmnopqrstuvwxyz";
  std::ofstream(alphabet) << "abc";
  made.push_back(alphabet);
  return made;
}

// A random way of naming one of the paths (or something near it): letters in
// any case, either separator, doubled separators, "." and ".." elements,
// missing elements, from the root now and then.
std::string RandomSpelling(std::mt19937& rng, const std::vector<std::string>& made, const std::string& cwd) {
  std::string target = made[rng() % made.size()];
  if (rng() % 8 == 0) target += "/missing" + std::to_string(rng() % 3);
  if (rng() % 10 == 0) target = "Nope/" + target;
  std::vector<std::string> elements;
  size_t start = 0;
  for (size_t slash; (slash = target.find('/', start)) != std::string::npos; start = slash + 1)
    elements.push_back(target.substr(start, slash - start));
  elements.push_back(target.substr(start));
  std::string out;
  if (rng() % 6 == 0) out = cwd + "/";
  else if (rng() % 6 == 0) out = "./";
  static const char* const kSeparators[] = {"/", "\\", "//", "\\\\", "/./", "\\.\\", "/"};
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += kSeparators[rng() % 7];
    if (rng() % 12 == 0) out += "x/../";
    if (rng() % 16 == 0) out += "../" + fs::path(cwd).filename().string() + "/";
    for (char ch : elements[i])
      out += rng() % 2 && std::isalpha(static_cast<unsigned char>(ch)) ? static_cast<char>(ch ^ 0x20) : ch;
  }
  if (rng() % 8 == 0) out += rng() % 2 ? "/" : "\\.";
  if (out[0] == '/' && rng() % 2) out[0] = '\\';
  return out;
}

class PathCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { os::ForgetPathCache(); }
  void TearDown() override { os::ForgetPathCache(); }
  TempDir tmp;
};

// The one-pass resolver and the plain one, cached and validating, give what
// the rules give on random trees and random spellings.
TEST_F(PathCacheTest, BothResolversFollowTheRulesOnRandomTrees) {
  using os::paths::Mode;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    TempDir t;
    ScopedChdir cd(t.Path());
    os::ForgetPathCache();
    std::mt19937 rng(seed);
    const std::vector<std::string> made = MakeTree(rng);
    const std::string cwd = CurrentFolder();
    for (int i = 0; i < 400; ++i) {
      const std::string path = RandomSpelling(rng, made, cwd);
      const os::paths::Resolved want = ModelResolve(cwd, path);
      if (rng() % 50 == 0) os::ForgetPathCache();
      for (Mode mode : {Mode::Cached, Mode::Validate}) {
        for (auto resolve : {&os::paths::Resolve, &os::paths::ResolvePlain}) {
          os::paths::Resolved got;
          int err = 0;
          ASSERT_TRUE(resolve(path.c_str(), mode, &got, &err)) << path << " err " << err;
          ASSERT_EQ(got.abs, want.abs) << "seed " << seed << " path " << path
                                      << (resolve == &os::paths::Resolve ? " one pass" : " plain")
                                      << (mode == Mode::Cached ? " cached" : " validating");
          ASSERT_EQ(got.baseLen, want.baseLen) << path;
        }
      }
    }
  }
}

// Names that differ only in case, and only outside the ASCII letters: the
// exact name first, else the smallest variant; bytes next to the letter
// ranges and non-ASCII letters never match another.
TEST_F(PathCacheTest, CaseVariantsResolveToTheExactNameElseTheSmallest) {
  // The last two hash alike ignoring case and share their first eight bytes.
  for (const char* name : {"ab", "AB", "aB", "[x", "{X", "@q", "`Q", "\xC3\x84z", "Qz", "longname48qdo3", "LongName2wse6j"})
    tmp.Write(std::string("d/") + name, name);
  ScopedChdir cd(tmp.Path());
  struct Case {
    const char* path;
    const char* resolved;
  };
  const Case cases[] = {
      {"D/ab", "d/ab"},  {"d/AB", "d/AB"},  {"d/aB", "d/aB"}, {"d/Ab", "d/AB"},  // "AB" < "aB" < "ab"
      {"d/[X", "d/[x"},  {"d/{x", "d/{X"},  {"d/[x", "d/[x"}, {"d/{X", "d/{X"},  // '[' and '{' stay apart
      {"d/@Q", "d/@q"},  {"d/`q", "d/`Q"},  {"d/qZ", "d/Qz"},
      {"d/\xC3\xA4z", "d/\xC3\xA4z"},  // "ä" is not "Ä" ignoring ASCII case
      {"d/\xC3\x84Z", "d/\xC3\x84z"},
      {"d/LONGNAME48QDO3", "d/longname48qdo3"}, {"d/LONGNAME2WSE6J", "d/LongName2wse6j"},
  };
  for (const Case& c : cases) {
    for (bool forget : {true, false}) {
      if (forget) os::ForgetPathCache();
      EXPECT_EQ(os::ResolvePath(c.path), c.resolved) << c.path;
      os::paths::Resolved r;
      int err = 0;
      ASSERT_TRUE(os::paths::Resolve(c.path, os::paths::Mode::Cached, &r, &err));
      EXPECT_STREQ(r.Sys(), c.resolved) << c.path;
    }
  }
}

// Paths near the system's limit: the one-pass resolver hands them on and the
// result is the same; one past the limit is refused with ENAMETOOLONG.
TEST_F(PathCacheTest, LongPathsResolveOrFailAlike) {
  ScopedChdir cd(tmp.Path());
  const std::string cwd = CurrentFolder();
  for (size_t extra : {size_t{0}, size_t{1}, size_t{2}, size_t{40}}) {
    // A relative path whose absolute form is PATH_MAX - 2 + extra long.
    std::string path;
    while (cwd.size() + 1 + path.size() < PATH_MAX - 2 + extra) path += path.size() % 100 == 99 ? '/' : 'a';
    path.back() = 'b';
    for (auto resolve : {&os::paths::Resolve, &os::paths::ResolvePlain}) {
      os::paths::Resolved r;
      int err = 0;
      const bool ok = resolve(path.c_str(), os::paths::Mode::Cached, &r, &err);
      EXPECT_EQ(ok, cwd.size() + 1 + path.size() < PATH_MAX) << extra;
      if (!ok) EXPECT_EQ(err, ENAMETOOLONG) << extra;
      else EXPECT_EQ(r.abs, cwd + "/" + path) << extra;
    }
  }
}

// Every create, rename and delete of this program shows in cached
// resolutions at once: the folders it changed are listed again, so a name
// asked for in another case finds what was made and no longer finds what is
// gone, without a failed open first.
TEST_F(PathCacheTest, OwnChangesShowInCachedResolutionsAtOnce) {
  struct Change {
    const char* what;
    std::function<bool(int32_t*)> change;
    const char* asked;
    const char* resolved;
  };
  const Change changes[] = {
      {"create new", [](int32_t* e) { delete os::File::Open("d/New.txt", os::kAccessWrite, os::Create::CreateNew, 0, e); return *e == 0; },
       "D/NEW.TXT", "d/New.txt"},
      {"create always", [](int32_t* e) { delete os::File::Open("d/Always.txt", os::kAccessWrite, os::Create::CreateAlways, 0, e); return *e == 0; },
       "d/always.TXT", "d/Always.txt"},
      {"make folder", [](int32_t* e) { return os::MakeDir("d/NewDir", e); }, "D/newdir", "d/NewDir"},
      {"rename in place", [](int32_t* e) { return os::Rename("d/old.txt", "d/Renamed.txt", e); }, "d/RENAMED.txt", "d/Renamed.txt"},
      {"rename away", [](int32_t* e) { return os::Rename("d/old.txt", "e/Moved.txt", e); }, "d/OLD.TXT", "d/OLD.TXT"},
      {"rename into", [](int32_t* e) { return os::Rename("d/old.txt", "e/Moved.txt", e); }, "E/MOVED.TXT", "e/Moved.txt"},
      {"replace into", [](int32_t* e) { return os::ReplaceFile("d/old.txt", "e/Replaced.txt", e); }, "e/replaced.txt", "e/Replaced.txt"},
      {"replace away", [](int32_t* e) { return os::ReplaceFile("d/old.txt", "e/Replaced.txt", e); }, "D/Old.txt", "d/Old.txt"},
      {"delete", [](int32_t* e) { return os::Delete("d/old.txt", e); }, "d/OLD.TXT", "d/OLD.TXT"},
      {"remove folder", [](int32_t* e) { return os::RemoveDir("d/Sub", e); }, "D/SUB/x", "d/SUB/x"},
      {"create below", [](int32_t* e) { delete os::File::Open("d/Sub/Made.txt", os::kAccessWrite, os::Create::CreateNew, 0, e); return *e == 0; },
       "D/SUB/MADE.TXT", "d/Sub/Made.txt"},
  };
  for (const Change& c : changes) {
    TempDir t;
    t.Write("d/old.txt", "x");
    t.Write("e/keep.txt", "x");
    fs::create_directory(t.Sub("d/Sub"));
    ScopedChdir cd(t.Path());
    os::ForgetPathCache();
    os::paths::Resolved r;
    int err = 0;
    // Both folders listed and cached before the change.
    for (const char* warm : {c.asked, "D/OLD.TXT", "E/KEEP.TXT", "d/sub/x"})
      ASSERT_TRUE(os::paths::Resolve(warm, os::paths::Mode::Cached, &r, &err));
    int32_t code = -1;
    ASSERT_TRUE(c.change(&code)) << c.what << " " << code;
    ASSERT_TRUE(os::paths::Resolve(c.asked, os::paths::Mode::Cached, &r, &err));
    EXPECT_STREQ(r.Sys(), c.resolved) << c.what;
  }
}

// The inode of what a path names on disk, following links; 0 when it is not
// a regular file.
ino_t FileInode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_ino : 0;
}

ino_t OpenedInode(const os::File& f) {
  struct stat st;
  return ::fstat(static_cast<int>(f.NativeHandle()), &st) == 0 ? st.st_ino : 0;
}

// Resolving with the names of unlisted folders taken as given, and opening
// through it, reaches what the rules reach on random trees and spellings,
// while files are created (in any case, beside names equal ignoring case)
// and deleted through the os layer between opens: a resolution kept as given
// is the rules' own whenever it exists, one made through listings always
// is, and every open opens the file the rules name, or fails when they name
// none.
TEST_F(PathCacheTest, ExactNamesFirstReachWhatTheRulesReachOnRandomTrees) {
  using os::paths::Mode;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    TempDir t;
    ScopedChdir cd(t.Path());
    os::ForgetPathCache();
    std::mt19937 rng(seed);
    std::vector<std::string> made = MakeTree(rng);
    const std::string cwd = CurrentFolder();
    int asGiven = 0, listed = 0;
    for (int i = 0; i < 300; ++i) {
      const uint32_t change = rng() % 10;
      int32_t code = 0;
      if (change == 0) {
        os::ForgetPathCache();
      } else if (change == 1) {
        // A new file, often equal ignoring case to one there.
        std::string name = made[rng() % made.size()];
        for (char& ch : name)
          if (rng() % 3 == 0 && std::isalpha(static_cast<unsigned char>(ch))) ch = static_cast<char>(ch ^ 0x20);
        if (rng() % 3 == 0) name += "N";
        delete os::File::Open(name.c_str(), os::kAccessWrite,
                              rng() % 2 ? os::Create::CreateNew : os::Create::CreateAlways, 0, &code);
        if (code == 0) made.push_back(name);
      } else if (change == 2) {
        os::Delete(RandomSpelling(rng, made, cwd).c_str(), &code);
      }
      const std::string path = RandomSpelling(rng, made, cwd);
      const os::paths::Resolved want = ModelResolve(cwd, path);
      os::paths::Resolved got;
      int err = 0;
      ASSERT_TRUE(os::paths::Resolve(path.c_str(), Mode::ExactFirst, &got, &err)) << path;
      struct stat st;
      if (!got.asGiven || ::stat(got.abs.c_str(), &st) == 0) {
        ASSERT_EQ(got.abs, want.abs) << "seed " << seed << " path " << path << (got.asGiven ? " as given" : "");
        ASSERT_EQ(got.baseLen, want.baseLen) << path;
      }
      (got.asGiven ? asGiven : listed) += 1;
      if (rng() % 2) os::ForgetPathCache();  // the open starts as cold as the resolution did, or warmer
      const ino_t wantInode = FileInode(want.abs);
      std::unique_ptr<os::File> f(os::File::Open(path.c_str(), os::kAccessRead, os::Create::OpenExisting, 0, &code));
      ASSERT_EQ(f != nullptr, wantInode != 0) << "seed " << seed << " path " << path << " code " << code;
      if (f) {
        ASSERT_EQ(OpenedInode(*f), wantInode) << "seed " << seed << " path " << path;
      }
    }
    // Both ways were taken.
    EXPECT_GT(asGiven, 20) << seed;
    EXPECT_GT(listed, 20) << seed;
  }
}

// Where a folder is listed, its listing decides, as given or not: a name
// made in another case by another program is not seen until the cache is
// told, and the folder is not asked for again. Where it is not listed, the
// name as given is taken without reading a listing when it exists; when it
// does not, only the folders not listed yet are listed.
TEST_F(PathCacheTest, NamesAreTakenAsGivenOnlyWhereNoListingIsCached) {
  using os::paths::Mode;
  tmp.Write("d/Abc", "Abc");
  tmp.Write("d/sub/x", "x");
  ScopedChdir cd(tmp.Path());
  const std::string cwd = CurrentFolder();
  os::paths::Resolved r;
  int err = 0;
  struct Case {
    const char* what;
    std::function<void()> before;
    const char* path;
    const char* resolved;
    bool asGiven;
    uint64_t listings;  // read by the resolution
  };
  const Case cases[] = {
      {"cold, exact", [] {}, "d/Abc", "d/Abc", true, 0},
      {"cold, other case", [] {}, "D/aBC", "D/aBC", true, 0},
      {"cold, '\\' and '.'", [] {}, "d\\.\\Abc", "d/Abc", true, 0},
      {"listed", [&] { os::paths::Resolve("d/abc", Mode::Cached, &r, &err); }, "D/aBC", "d/Abc", false, 0},
      {"listed, then made in another case outside",
       [&] {
         os::paths::Resolve("d/abc", Mode::Cached, &r, &err);
         tmp.Write("d/abc", "abc");
       },
       "d/abc", "d/Abc", false, 0},
      {"a folder listed below one that is not",
       [&] {
         os::paths::Resolve("d/sub/x", Mode::Cached, &r, &err);
         os::paths::ForgetFolder(cwd + "/d");
       },
       "d/sub/X", "d/sub/x", true, 0},
      {"listed folders before the unlisted one", [&] { os::paths::Resolve("d/abc", Mode::Cached, &r, &err); },
       "D/SUB/X", "d/sub/X", true, 0},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove("d/abc", ec);
    os::ForgetPathCache();
    c.before();
    const uint64_t listings = os::PathCacheListingsRead();
    ASSERT_TRUE(os::paths::Resolve(c.path, Mode::ExactFirst, &r, &err)) << c.what;
    EXPECT_STREQ(r.Sys(), c.resolved) << c.what;
    EXPECT_EQ(r.asGiven, c.asGiven) << c.what;
    EXPECT_EQ(os::PathCacheListingsRead() - listings, c.listings) << c.what;
  }

  // Opening: the listed folder's answer wins over a name made outside.
  os::ForgetPathCache();
  ASSERT_TRUE(os::paths::Resolve("d/ABC", Mode::Cached, &r, &err));
  tmp.Write("d/abc", "abc");
  int32_t code = 0;
  std::unique_ptr<os::File> f(os::File::Open("d/abc", os::kAccessRead, os::Create::OpenExisting, 0, &code));
  ASSERT_TRUE(f);
  EXPECT_EQ(OpenedInode(*f), FileInode("d/Abc"));

  // Not there as given: the folders already listed are not read again, the
  // one that is not is read once.
  fs::remove("d/abc");
  os::ForgetPathCache();
  ASSERT_TRUE(os::paths::Resolve("d/sub/x", Mode::Cached, &r, &err));
  os::paths::ForgetFolder(cwd + "/d/sub");
  const uint64_t listings = os::PathCacheListingsRead();
  f.reset(os::File::Open("D/Sub/X", os::kAccessRead, os::Create::OpenExisting, 0, &code));
  ASSERT_TRUE(f);
  EXPECT_EQ(OpenedInode(*f), FileInode("d/sub/x"));
  EXPECT_EQ(os::PathCacheListingsRead() - listings, 1u);
}

}  // namespace
